// The PC model's DOS, shared by its parts: memory (model_dos_memory.cpp), files
// (model_dos_files.cpp), console (model_dos_console.cpp), processes (model_dos_process.cpp)
// and the INT 21h dispatch and boot (model_dos.cpp).
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>
#include "platform/host/pcmodel.h"
#include "platform/pc_layout.h"

namespace modeldos {

// Segment of the model's DOS code (its routines); its data is at DosDataSegment.
constexpr uint16_t DosCodeSegment = 0x0070;
// The list of lists (SysVars) sits in the DOS data segment; the word before it is the first MCB.
constexpr uint16_t ListOfListsOffset = 0x0102;
constexpr uint16_t BreakFlagOffset = 0x0040;  // Ctrl-Break checking, 0 off, 1 on
constexpr uint16_t MemoryTop = 0xA000;        // 640 KiB of conventional memory
constexpr uint16_t DosOwner = 0x0008;         // owner word of blocks DOS keeps for itself

// A copy's blocks: a .COM's program block is at least 64 KiB. DOS would give it all free
// memory; the model gives 64 KiB so that tests can hold several copies side by side.
constexpr uint16_t ProgramParagraphs = 0x1000;
constexpr uint16_t EnvironmentParagraphs = 0x0010;
constexpr uint16_t ShellParagraphs = 0x00FF;
constexpr size_t HeapArenaBytes = 40000;

// DOS error codes (AX with carry set).
enum : uint16_t {
    ErrInvalidFunction = 1,
    ErrFileNotFound = 2,
    ErrPathNotFound = 3,
    ErrTooManyOpenFiles = 4,
    ErrAccessDenied = 5,
    ErrInvalidHandle = 6,
    ErrMcbDestroyed = 7,
    ErrNoMemory = 8,
    ErrInvalidBlock = 9,
    ErrInvalidAccess = 0x0C,
    ErrSeek = 0x19,
};

constexpr uint8_t HandleCount = 20;  // the job file table EXEC gives a program

// System file table entries: the handles of every PSP point here. CON serves handles 0, 1
// and 2 of the shell and of every program that inherits them.
enum class Device { Con, Null, File };
struct OpenFile {
    Device device = Device::Null;
    std::string name;  // as it was opened
    int fd = -1;       // a file opened for reading
    // A file opened for writing (the shell's redirection): DOS writes its size into the
    // directory only when its last handle closes, so its bytes reach the host file then.
    bool writes = false;
    std::string path, written;
    unsigned users = 0;  // job file table entries that point here; the entry is free at 0
};
// The system file table: FILES entries, 8 without a CONFIG.SYS, as in MS-DOS; at boot AUX,
// CON and PRN take three.
constexpr unsigned DefaultFiles = 8;
constexpr uint8_t AuxEntry = 0, ConEntry = 1, PrnEntry = 2;

inline void succeed(Regs& r) { r.flags &= (uint16_t)~FlagCarry; }
inline void fail(Regs& r, uint16_t code) {
    r.flags |= FlagCarry;
    r.ax = code;
}

struct Mcb {
    uint16_t segment;
    uint8_t type;  // McbMore, or McbLast for the final block
    uint16_t owner;
    uint16_t size;  // paragraphs, not counting the control block
};

struct ModelDos : PcModel::Part {
    PcModel& m;
    std::vector<OpenFile> files;  // FILES entries
    uint8_t pendingScan = 0;      // AH=08h gives an extended key as 0, then its scan code
    // A handle read of the console keeps the rest of its line here (readConsole).
    std::string consoleLine;
    uint8_t childStatus = 0;  // AH=4Dh: the status of the last program EXEC ran

    explicit ModelDos(PcModel& model);
    ~ModelDos() override;

    // DOS data.
    uint16_t dosWord(uint16_t off) const { return m.word(farAt(DosDataSegment, off)); }
    void setDosWord(uint16_t off, uint16_t v) { m.setWord(farAt(DosDataSegment, off), v); }
    uint8_t& dosByte(uint16_t off) { return m.at(farAt(DosDataSegment, off)); }
    void setCurrentPsp(uint16_t psp) {
        for (uint16_t slot : m.dosPspSlots) setDosWord(slot, psp);
    }
    FarPtr dta() const { return farAt(dosWord(DosDtaOffset + 2), dosWord(DosDtaOffset)); }
    void setDta(FarPtr p) {
        setDosWord(DosDtaOffset, p.offset);
        setDosWord(DosDtaOffset + 2, p.segment);
    }
    // DS = 0 on the gateway is the program's own data segment.
    uint16_t ownSegment(uint16_t seg) const;
    // Program data named by DS:DX.
    std::string text(uint16_t ds, uint16_t off, char end, size_t limit);

    // Memory control blocks (model_dos_memory.cpp).
    Mcb mcb(uint16_t seg) const {
        return Mcb{seg, m.mem[((uint32_t)seg << 4) + McbType], m.word(farAt(seg, McbOwner)),
                   m.word(farAt(seg, McbSize))};
    }
    void setMcb(const Mcb& b) {
        m.at(farAt(b.segment, McbType)) = b.type;
        m.setWord(farAt(b.segment, McbOwner), b.owner);
        m.setWord(farAt(b.segment, McbSize), b.size);
    }
    static bool valid(const Mcb& b) { return b.type == McbMore || b.type == McbLast; }
    static uint16_t next(const Mcb& b) { return (uint16_t)(b.segment + b.size + 1); }
    // Joins the free blocks that follow a free block b into it.
    void mergeFree(Mcb& b);
    // Cuts b down to size paragraphs; the rest becomes a free block of b's type.
    void split(Mcb& b, uint16_t size);
    // AH=48h by the allocation strategy (AX=5801h): the segment of the block's memory, or 0
    // with the error and the largest free block.
    uint16_t allocate(uint16_t paragraphs, uint16_t owner, uint16_t& error, uint16_t& largest);
    // The search of allocate, from the control block at start on.
    uint16_t allocateIn(uint16_t start, uint16_t paragraphs, uint16_t owner, uint16_t& error, uint16_t& largest);
    // AH=49h.
    uint16_t release(uint16_t memory);
    // AH=4Ah: 0, or the error with the largest size the block could have.
    uint16_t resize(uint16_t memory, uint16_t paragraphs, uint16_t& largest);
    // AH=4Ch's release: every block the program owns, in upper memory too.
    void releaseOwnedBy(uint16_t psp);
    void allocateFn(Regs& r);
    void freeFn(Regs& r);
    void resizeFn(Regs& r);

    // Upper memory as DOS 5 offers it (model_dos_upper.cpp): a control block owned by DOS at
    // 9FFFh covers the video memory and the ROMs up to the blocks of upper memory; the last
    // block below it is 'M' while the chain is linked (AX=5803h BX=1), else 'Z'.
    uint16_t strategy = 0;    // AX=5800h/5801h: bits 0-1 the fit, bit 6 upper only, bit 7 upper first
    uint16_t umbLinkMcb = 0;  // the control block at 9FFFh; 0: DOS has no upper memory
    bool umbLinked = false;
    void addUpperMemory(uint16_t mcb, uint16_t paragraphs);
    void linkUpperMemory(bool on);
    // AH=58h: AL=00h/01h the allocation strategy, 02h/03h the link.
    void strategyFn(Regs& r);

    // Handles and files (model_dos_files.cpp). A PSP's job file table maps a handle to a
    // system file table entry; DOS finds it through PSP:34h, its size at PSP:32h.
    uint8_t* handleTable(uint16_t psp, uint16_t& size);
    // The current PSP's entry of a handle, nullptr for a handle not open.
    OpenFile* fileOf(uint16_t handle);
    // A free system file table entry, or -1: FILES entries are all in use.
    int freeEntry() const;
    void takeEntry(uint8_t entry) { ++files[entry].users; }
    void dropEntry(uint8_t entry);
    // Every handle of a PSP closed, as AH=4Ch does.
    void closeAll(uint16_t psp);
    void setFiles(unsigned count);
    // Opens a DOS name (a device, or a file for reading, or with writes a file created
    // empty) into a free entry: the entry, or -1 with the DOS error.
    int openEntry(const std::string& name, bool writes, uint16_t& error);
    // A DOS name as a Linux path: backslashes become slashes and a drive letter is dropped;
    // each part of the path that is not there as written is matched without regard to case.
    static std::string hostPath(const std::string& dosName);
    // The device a DOS name opens, as DOS finds one: by its base name (NUL, CON, AUX, PRN,
    // COM1..4, LPT1..3) under any extension, in any directory that exists.
    static bool deviceName(const std::string& path, Device& device);
    void open(Regs& r);
    // AH=60h: the full name of DS:SI into ES:DI, as "C:" and the host's absolute path with
    // backslashes (the folders of a file that is there as the host resolves them, links
    // included; of one that is not, as written): up to 255 characters, where DOS gives 127,
    // since the model's names are host paths. Error 3 for a longer one or an empty name.
    void trueName(Regs& r);
    void close(Regs& r);
    void read(Regs& r);
    void write(Regs& r);
    // AX=4400h: DX bit 7 for a character device (with bit 0 console input, bit 1 console
    // output, bit 2 NUL), else the drive of the file (2 = C:) with bit 7 clear.
    void ioctl(Regs& r);
    void seek(Regs& r);

    // The console (model_dos_console.cpp).
    // Bytes for the console; toError: they went through handle 2 (ModelCopy::err).
    void output(const uint8_t* p, size_t n, bool toError = false);
    // CON as MS-DOS drives it: each byte through the BIOS teletype (INT 10h AH=0Eh) on the
    // displayed page, which moves down one row on LF in the same column and to column 1 on
    // CR, and never adds a CR of its own. DOS counts the column itself, from the last CR: a
    // Tab is spaces to the next multiple of 8 of that count.
    void consoleByte(uint8_t c);
    void outputChar(char c) { output(reinterpret_cast<const uint8_t*>(&c), 1); }
    // A handle read of the console in cooked mode: DOS reads and echoes a whole line, with
    // InDOS at 1 and without INT 28h (unlike the console functions 01h..0Ch), and then hands
    // it out, CR LF included, CX bytes at a time.
    void readConsole(Regs& r, uint8_t* buf);
    // The next key from the BIOS (INT 16h AH=01h polled, then AH=00h), the test's idle hook
    // called between polls and, with raiseIdle, INT 28h before it; failure names the wait when
    // no key comes.
    Regs biosKey(bool raiseIdle, const char* failure);
    // One key for readConsole: no INT 28h is raised.
    uint8_t consoleKey() { return biosKey(false, "DOS console read: no key came").al; }
    // INT 16h AH=01h: a key waits.
    bool keyReady() {
        Regs k = {};
        k.ah = 0x01;
        m.raise(0x16, k);
        return !(k.flags & FlagZero);
    }
    // The console wait: InDOS is 1 here, and DOS raises INT 28h while no key is waiting.
    uint8_t waitKey();
    void bufferedInput(Regs& r);

    // Processes (model_dos_process.cpp).
    // AH=4Bh: the program is the test's execProgram, run as the foreground program with InDOS
    // at 0, as DOS runs a child. Its end, by AH=4Ch or by DOS ending it inside any call (a
    // ProgramEnded thrown there), ends the EXEC; AH=4Dh gives its status.
    void exec(Regs& r);
    void keepResident(Regs& r);
    // The copy whose PSP is psp: the running one, else the latest loaded there (a copy that
    // has ended leaves its segment to the next).
    ModelCopy* copyAt(uint16_t psp);
    // A PSP as DOS builds it for a .COM: INT 20h at 0, the top of its memory, the parent, the
    // handles, the environment, a blank FCB pair and an empty command tail.
    void writePsp(uint16_t psp, uint16_t parent, uint16_t top, uint16_t environment);

    // The dispatch (model_dos.cpp).
    bool checksBreak(const Regs& r);
    void int21(Regs& r);
    // Boot: the DOS data, the chain (DOS's own block, the shell, the free rest) and vectors.
    void install();
};

ModelDos& dosOf(PcModel& m);

}  // namespace modeldos
