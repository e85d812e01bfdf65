// The emulated PC that TAVIK.COM's own code runs on outside DOSBox: unicorn's x86 in real mode (Cpu), and the profiler's DOS and BIOS over it (Pc).
#pragma once
#include <unicorn/unicorn.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/profile/symbols.h"
#include "platform/pc_layout.h"

// The first megabyte and the 64 KB above it that a segment of FFFFh reaches.
constexpr uint32_t MemoryBytes = 0x110000;

constexpr uint32_t linear(uint16_t segment, uint16_t offset) { return ((uint32_t)segment << 4) + offset; }

// A 386 in real mode over MemoryBytes of memory. INT n, IN and OUT go to the hooks instead of
// the processor's own vector entry and ports.
class Cpu {
public:
    Cpu();
    ~Cpu();
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    uc_engine* engine() const { return uc_; }
    uint8_t rd8(uint32_t a) const;
    uint16_t rd16(uint32_t a) const;
    uint32_t rd32(uint32_t a) const;
    void wr8(uint32_t a, uint8_t v);
    void wr16(uint32_t a, uint16_t v);
    void wr32(uint32_t a, uint32_t v);
    void read(uint32_t a, void* to, size_t n) const;
    void write(uint32_t a, const void* from, size_t n);
    uint32_t reg(int r) const;  // UC_X86_REG_*
    void setReg(int r, uint32_t v);
    void setFlag(uint32_t flag, bool on);

    std::function<void(uint8_t)> onInterrupt;  // INT n, with the registers as they are
    std::function<uint8_t(uint16_t)> onIn;     // IN AL, port
    std::function<void(uint16_t, uint8_t)> onOut;
    // Called before every instruction with its linear address (slows the emulator down).
    void traceEach(std::function<void(uint32_t)> step);

    // Runs from cs:ip until the instruction at linear address until is next, stop() is called
    // or the emulator fails; gives "" or what went wrong.
    std::string run(uint16_t cs, uint16_t ip, uint32_t until, uint64_t instructionLimit = 0);
    void stop(const std::string& fault = "");
    bool stopped() const { return stopped_; }

    // The image's loadable parts at their run addresses, counted from segment:0000.
    void load(const ElfImage& image, uint16_t segment);

    // Calls the routine at segment:offset as compiled code of the tiny model calls it: CS = DS =
    // ES = SS = segment, the high halves of ESP and of pointers 0, the direction flag clear;
    // registers (EAX, EDX, ECX for regparm(3)) set from registerArgs, stackArgs pushed as
    // double words right to left, then a 32-bit return address (CALLL) to ReturnOffset. Gives
    // EAX once the routine returns there; fault says when it does not.
    uint32_t callNear(uint16_t segment, uint16_t offset, uint16_t stackTop, const std::vector<uint32_t>& registerArgs,
                      const std::vector<uint32_t>& stackArgs, std::string& fault);
    // The offset in the segment that callNear returns to: inside the PSP, never code.
    static constexpr uint16_t ReturnOffset = 0x00F0;

private:
    uc_engine* uc_ = nullptr;
    std::vector<uc_hook> hooks_;
    std::function<void(uint32_t)> step_;
    bool stopped_ = false;
    std::string fault_;
};

// The PC the profiler runs TAVIK.COM on: MS-DOS 5 and a BIOS of its own, served by the
// interrupt hook, memory as MS-DOS leaves it for a .COM, and instruction counts per address.
struct Pc {
    // Where things lie in the emulated megabyte.
    static constexpr uint16_t IvtStubSegment = 0xF000;  // F000:n*8 holds INT n; RETF 2 for every vector
    static constexpr uint16_t SentinelOffset = 0xFFF0;  // F000:FFF0, a HLT the hand-raised interrupts return to
    static constexpr uint16_t DosDataSegment = 0x0070;  // InDOS at 0070:0010, the current PSP at 0070:0020
    static constexpr uint16_t InDosOffset = 0x0010;
    static constexpr uint16_t CurrentPspOffset = 0x0020;
    static constexpr uint16_t ListOfListsOffset = 0x0040;  // the word before it is the first MCB's segment
    static constexpr uint16_t FirstMcb = 0x0100;
    static constexpr uint16_t ShellPsp = 0x0200;           // the parent (a command shell that is not there)
    static constexpr uint16_t ShellStackSegment = 0x0300;  // the stack the hand-raised interrupts interrupt
    static constexpr uint16_t ProgramPsp = 0x1000;
    static constexpr uint16_t MemoryTop = 0xA000;
    static constexpr uint16_t VideoSegment = 0xB800;
    // In the key script: no key is typed until the pop-up next waits for one (INT 28h between
    // its INT 16h AH=01h polls), so a search that polls for a key to stop it reads every frame.
    static constexpr uint16_t IdleKey = 0;

    Cpu cpu;
    std::string hostFile;  // the help file's host path
    std::string dosName;   // the name on the command tail
    std::map<uint16_t, FILE*> handles;
    std::vector<uint64_t> counts = std::vector<uint64_t>(MemoryBytes, 0);
    uint64_t instructions = 0;
    uint64_t limit = 4000000000ULL;
    std::map<uint8_t, uint64_t> int21;      // calls by AH
    uint64_t bytesRead = 0;                 // delivered by AH=3Fh
    bool squeezed = false;                  // the help file begins with the squeeze mark 76h FFh
    uint64_t fileBytes = 0, textBytes = 0;  // the help file's size, and of the text it holds
    std::map<uint8_t, uint64_t> otherInts;
    std::string output;  // what TAVIK.COM wrote to handles 1 and 2
    int status = -1;     // 4Ch status, or -2 for resident
    uint16_t keptParagraphs = 0;
    uint8_t port60 = 0, port61 = 0, inService = 0;
    bool readInService = false;
    std::vector<uint16_t> keys;  // INT 16h AH=00h words, in order
    size_t keysRead = 0;
    bool keysRanOut = false;
    std::string firstScreen;  // the text page at the pop-up's first key read

    Pc();
    ~Pc();
    // The vector table, the BIOS data area, DOS's data with the list of lists and the MCB
    // chain, the parent's PSP and the program's with tail, and image at its 0100h.
    void build(const std::vector<uint8_t>& image, const std::string& tail);
    // Runs from cs:ip until the linear address until; 0, or 1 with the reason on stderr.
    int run(uint16_t cs, uint16_t ip, uint32_t until);
    // Enters vector n as the hardware would, over the shell's stack, returning to the sentinel.
    int raise(uint8_t n);
    void clearCounts();
    uint32_t bda(uint16_t offset) const { return linear(BiosDataSegment, offset); }

private:
    void serve(uint8_t n);
    void interrupt(uint8_t n);
    void dos();
    void video();
    void keyboard();
    void teletype(uint8_t c);
    void fail(uint16_t code);
    void stop() { cpu.stop(); }
    std::string readString(uint32_t a) const;
};
