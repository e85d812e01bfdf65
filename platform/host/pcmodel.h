// The PC model: an in-process, scriptable IBM PC with DOS, on which the host build runs.
#pragma once
#include <stdint.h>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>
#include "platform/far.h"
#include "platform/intcall.h"

struct Program;
struct StubState;

// Where the model's DOS keeps what programs find by address (model_dos.cpp). The swappable
// data area, as MS-DOS lays it out: InDOS at +1, the current DTA at +0Ch (so the word at +0Eh
// holds the DTA segment and equals a .COM's PSP at start, a decoy), the current PSP at +10h.
constexpr uint16_t DosDataSegment = 0x00B2;
constexpr uint16_t DosInDosOffset = 0x0001;
constexpr uint16_t DosDtaOffset = 0x000C;
constexpr uint16_t DosCurrentPspOffset = 0x0010;
constexpr uint16_t DosFirstMcbSegment = 0x0100;  // the chain runs from here to A000h
constexpr uint16_t DosShellPsp = 0x0112;         // the command shell, current process at boot
// Offset, in every copy's data segment (= its PSP segment in the model), of the first datum
// that copies share (PcModel::shareData).
constexpr uint16_t ModelSharedDataOffset = 0x0100;

// The BIOS shift-state bits of 0040h:0017h that PcModel::pressKey holds down.
constexpr uint8_t BiosShift = 0x02;  // left Shift
constexpr uint8_t BiosCtrl = 0x04;
constexpr uint8_t BiosAlt = 0x08;
// Make codes (scan code set 1) of the keys the pop-up uses.
constexpr uint8_t ScanEsc = 0x01;
constexpr uint8_t ScanBackspace = 0x0E;
constexpr uint8_t ScanTab = 0x0F;
constexpr uint8_t ScanEnter = 0x1C;
constexpr uint8_t ScanSlash = 0x35;
constexpr uint8_t ScanF1 = 0x3B;  // F2 to F10 follow: 3Ch..44h
constexpr uint8_t ScanF10 = 0x44;
constexpr uint8_t ScanHome = 0x47;
constexpr uint8_t ScanUp = 0x48;
constexpr uint8_t ScanPgUp = 0x49;
constexpr uint8_t ScanLeft = 0x4B;
constexpr uint8_t ScanRight = 0x4D;
constexpr uint8_t ScanEnd = 0x4F;
constexpr uint8_t ScanDown = 0x50;
constexpr uint8_t ScanPgDn = 0x51;

// The host address behind DS:off for len bytes. DS = 0 is the program's own data: a host
// pointer registered by dataOffset(), else the running copy's segment in model memory.
// nullptr when the range is not there.
void* modelDataPointer(uint16_t ds, uint16_t off, uint32_t len);

// Unwinds a program's start-up run when it ends (INT 21h AH=4Ch) or stays resident (AX=3100h).
struct ProgramEnded {
    uint8_t status;
    bool resident;
};

// Code in the model is native C++: a routine at a segment:offset address, entered by INT n
// (through the vector table) or by a far call. owner is the copy whose data segment the
// routine loads (nullptr for BIOS and DOS code).
struct ModelRoutine {
    std::function<void(Regs&)> body;
    Program* owner = nullptr;
};

// One copy of the program loaded into the model: its state and its memory block.
struct ModelCopy {
    std::unique_ptr<Program> program;
    std::unique_ptr<StubState> stub;     // the state of its resident stub
    uint16_t psp = 0;                    // segment of its PSP (= its code and data segment)
    uint16_t paragraphs = 0;             // size of its memory block
    uint16_t environment = 0;            // segment of its environment block (owned by its PSP)
    std::vector<uint8_t> heapArena;      // the heap region of this copy
    std::vector<uint8_t> residentBlock;  // the block above its pop-up stack (residentBlock)
    std::string out, err;                // bytes written to handles 1 and 2
    int exitStatus = -1;
    bool resident = false;
};

// How the model's mouse driver is made (PcModel::addMouse).
struct MouseSetup {
    bool wheel = true;
    bool softwareReset = true;
    uint16_t stateBytes = 496;
};

class PcModel;
void installModelDos(PcModel& m);
void installModelBios(PcModel& m);

class PcModel {
public:
    PcModel();
    ~PcModel();
    PcModel(const PcModel&) = delete;
    PcModel& operator=(const PcModel&) = delete;

    // The model the platform layer talks to (one at a time; tests make fresh ones).
    static PcModel& current();

    // Data of the program's that another copy reads through a far pointer, as a copy in DOS
    // reads a resident one's signature at the same offset of that copy's segment. The model
    // keeps a copy's data in host memory, so each datum registered here gets an offset of its
    // own from ModelSharedDataOffset up: load() writes its bytes there in every copy's
    // segment, and dataOffset() gives that offset for it. The layers above the platform
    // register theirs (tools/lib: shareProgramData) before copies are loaded.
    static void shareData(const void* data, uint16_t bytes);
    struct SharedDatum {
        const void* data;
        uint16_t bytes;
        uint16_t offset;
    };
    static const std::vector<SharedDatum>& sharedData();

    // 1 MiB of memory, wrapping at 20 bits as a real-mode address does.
    uint8_t mem[1 << 20] = {};
    uint8_t& at(uint32_t linear) { return mem[linear & 0xFFFFF]; }
    uint8_t& at(FarPtr p) { return at(farLinear(p)); }
    uint16_t word(FarPtr p) const;
    void setWord(FarPtr p, uint16_t v);

    // Native code at an address; the vector table points at such addresses.
    void setRoutine(FarPtr address, std::function<void(Regs&)> body, Program* owner = nullptr);
    // Allocates a fresh address in a given segment for a routine and returns it.
    FarPtr addRoutine(uint16_t segment, std::function<void(Regs&)> body, Program* owner = nullptr);
    bool hasRoutine(FarPtr address) const;
    // INT n: enters the routine the vector points at. A vector pointing at no routine acts as IRET.
    void raise(uint8_t vector, Regs& r);
    // pushf + call far: enters the routine at target.
    void callFar(FarPtr target, Regs& r);
    // callFar from inside a routine, with the data segment of the code that entered that
    // routine: a hook passing a call on to DOS, which takes DS = 0 as the caller's own data.
    void chain(FarPtr target, Regs& r);
    FarPtr vector(uint8_t n) const;
    void setVector(uint8_t n, FarPtr p);

    // I/O ports. Reads of a port no device serves give FFh; writes are logged.
    std::function<uint8_t(uint16_t)> portIn;
    std::function<void(uint16_t, uint8_t)> portOut;
    std::vector<std::pair<uint16_t, uint8_t>> portWrites;
    bool interruptsEnabled = true;

    // Copies of the program.
    ModelCopy& load(const std::string& commandTail);  // a new copy, not yet run
    int run(ModelCopy& copy);                         // runs its start-up; the exit status
    int runProgram(const std::string& commandTail);   // load + run; the exit status
    std::vector<std::unique_ptr<ModelCopy>> copies;
    ModelCopy* running = nullptr;  // the copy whose start-up runs now
    Program* active = nullptr;     // the copy whose code runs now (its "DS")
    Program* caller = nullptr;     // active as it was when the running routine was entered
    ModelCopy* copyOf(const Program* p);
    // What run() enters as a copy's start-up; empty means tavikMain(). A body that returns
    // ends the copy with status 0, as a .COM's RET to PSP:0000 (INT 20h) does.
    std::function<void()> entryPoint;
    // Runs body as the foreground program: no copy running, no copy's data segment loaded.
    void foreground(const std::function<void()>& body);

    // The model's DOS (model_dos.cpp).
    // Offsets in DosDataSegment of the current-PSP words: AH=50h writes each, AH=51h reads the
    // first. A test may add a second slot to model a DOS that keeps two.
    std::vector<uint16_t> dosPspSlots{DosCurrentPspOffset};
    uint16_t currentPsp() const { return word(farAt(DosDataSegment, dosPspSlots.front())); }
    uint8_t inDos() const { return mem[(DosDataSegment << 4) + DosInDosOffset]; }
    // DOS's console wait (INT 21h AH=01h, 07h, 08h, 0Ah): while INT 16h AH=01h reports no key
    // it raises INT 28h and then calls this hook (a test injects keys or ticks here), at most
    // consoleWaitLimit times before it gives up with an exception.
    std::function<void(unsigned poll)> consoleIdleHook;
    unsigned consoleWaitLimit = 100000;
    // Called as each INT 21h call begins, inside DOS (InDOS raised), before DOS acts on it or
    // checks for Ctrl-C: a test types a key or a Ctrl-C while that call is in progress.
    std::function<void(Regs&)> dosHook;
    // The program INT 21h AX=4B00h (EXEC) runs, whatever file it names; none: EXEC fails.
    std::function<void()> execProgram;
    // DOS's system file table (model_dos_files.cpp): FILES entries, 8 as MS-DOS has without a
    // CONFIG.SYS, of which AUX, CON and PRN take three at boot. Every handle of every PSP
    // points at one, and an entry is free only when no handle does: EXEC (load) needs a free
    // one for the program's file and adds a user to the entry of each handle the program
    // inherits (all of its parent's), AH=3Eh closes through the current PSP's job file table
    // (its pointer at PSP:34h, its size at PSP:32h), AH=4Ch closes every handle of the
    // program, AX=3100h none. A file written through a handle gets its size into the
    // directory, and so its bytes into the host file, only when its last handle closes.
    struct DosFile {
        std::string name;  // as opened: "CON", "HELP.TXT"
        unsigned users;
        bool operator==(const DosFile& o) const { return name == o.name && users == o.users; }
        friend std::ostream& operator<<(std::ostream& os, const DosFile& f) {
            return os << (f.users ? f.name : "free") << "*" << f.users;
        }
    };
    void setDosFiles(unsigned count);                 // CONFIG.SYS FILES=count; entries in use stay
    std::vector<DosFile> dosFiles();                  // every entry, free ones with no name and 0 users
    std::vector<uint8_t> jobFileTable(uint16_t psp);  // each handle's entry, FFh for none
    // COMMAND.COM running one command line, "NAME arguments", where ">FILE" anywhere sends the
    // program's standard output to FILE (created empty): the shell opens FILE in its own PSP
    // as handle 1, the program inherits it, and the shell closes it when the program has
    // ended or stayed resident. TAVIK (or TAVIK.COM) is a new copy of the program; any other
    // name a program that ends at once with status 0. The exit status, or one of these:
    static constexpr int ShellCannotRedirect = -2;  // no free file table entry for FILE
    static constexpr int ShellCannotExecute = -1;   // none for the program's file ("Cannot execute")
    int shell(const std::string& commandLine);
    // Bytes written to handles 1 and 2 while no copy of the program runs.
    std::string consoleOut;
    // A Ctrl-C or Ctrl-Break typed and not yet acted on. DOS acts on it at its next check: the
    // console functions 01h..0Ch and a handle read or write of the console always, every other
    // call while BREAK is on (AX=3301h). It raises INT 23h: a handler that returns with carry
    // set (the shell's) ends the program, one that only returns (an IRET) lets the call go on.
    bool breakPending = false;
    // Everything written to the console (handles 1 and 2, AH=02h, 09h and the echo of the
    // console input) is also drawn on the screen by the BIOS teletype, as MS-DOS's CON does:
    // a bare LF moves one row down in the same column. DOS's own count of the console
    // column, 0 after a CR; a bare LF leaves it as it was.
    uint8_t dosConsoleColumn = 0;

    // Memory above 640 KB, as a test sets the machine up before any program loads.
    // DOS 5 upper memory (model_dos_upper.cpp): one block of paragraphs, its control block at
    // mcbSegment, reached through the link block DOS puts at 9FFFh; AH=58h sets the strategy
    // and the link, and AH=48h takes upper memory by it.
    void addUpperMemory(uint16_t mcbSegment, uint16_t paragraphs);
    // An XMS driver (model_xms.cpp; INT 2Fh AX=4300h and 4310h, entered by a far call) that
    // hands out upper memory of its own, outside DOS's chain: AH=10h requests DX paragraphs
    // (AX=1, BX their segment), AH=11h gives the block at DX back.
    void addXmsUpperMemory(uint16_t segment, uint16_t paragraphs);
    unsigned xmsUpperBlocksInUse() const;
    // An EMS 4.0 driver on INT 67h (model_ems.cpp), its device name at the vector's
    // segment:000Ah, with a page frame of four 16 KB pages at frameSegment and that many
    // pages: AH=40h..48h, 4Bh, 4Ch, 4Eh, and 55h and 56h, which map pages and go on in the code
    // there (a jump, or a far call the INT returns from after). emsHook runs as each INT 67h call
    // begins, inside it.
    void addEms(uint16_t frameSegment, uint16_t pages);
    unsigned emsFreePages() const;
    unsigned emsOpenHandles() const;  // the operating system's handle 0 not counted
    std::function<void(Regs&)> emsHook;

    // A mouse driver on INT 33h (model_mouse.cpp), loaded before any program: AX=0000h..0005h,
    // 0007h, 0008h, 000Ah..000Ch, 0011h (the wheel's count in AX=0003h BH, when wheel),
    // 0015h..0017h (stateBytes of state), 001Dh, 0021h (when softwareReset). Its text pointer
    // turns the colours of the cell under it over while it shows (counter 0) and puts the cell
    // back when it hides or moves; the resets hide it, AX=0017h takes the cell it saved as it
    // was saved and draws nothing.
    void addMouse(MouseSetup setup = MouseSetup());
    // The user: a button (0 left, 1 right) pressed with the pointer moved to a cell (1-based),
    // which the driver counts and reports to the program's event handler if its mask asks; the
    // pointer moved to a cell; notches of the wheel (positive towards the user).
    void mouseClick(int button, int column, int row);
    void mouseMove(int column, int row);
    void mouseWheel(int notches);
    struct MouseView {
        int16_t x, y, shown;
        FarPtr handler;
        uint16_t handlerMask, minX, maxX, minY, maxY;
        uint8_t page;
        bool drawn, wheelApi;
        unsigned calls;  // INT 33h calls so far
    };
    MouseView mouse();

    // The model's BIOS and hardware (model_bios.cpp): the data area at 0040h, the text screen
    // at B800h (B000h in mode 7), INT 08h, 09h, 10h, 13h, 16h and ports 20h, 60h and 61h.
    // Keyboard. pressScan puts one byte on port 60h and raises INT 09h, as the keyboard
    // controller does (whatever IF is). pressKey sends the make code and the break code
    // (scan | 80h), held down inside the given shift keys (BiosShift, BiosCtrl, BiosAlt);
    // pressGreyKey does the same with the E0h prefix of the keys beside the keypad.
    void pressScan(uint8_t scan);
    void pressKey(uint8_t scan, uint8_t shiftKeys = 0);
    void pressGreyKey(uint8_t scan, uint8_t shiftKeys = 0);
    // Types the printable ASCII text on the US layout, with Shift where a character needs it;
    // '\r' is Enter, '\t' Tab, '\b' Backspace, '\x1b' Esc.
    void typeKeys(const std::string& text);
    // Puts AH=scan AL=ascii straight into the BIOS ring at 0040h:001Eh; false when it is full.
    bool queueKey(uint8_t ascii, uint8_t scan);
    // Keys the user types later (AH<<8 | AL): one enters the BIOS ring whenever INT 16h finds
    // it empty, so a test can script more keys than the ring holds.
    std::deque<uint16_t> pendingKeys;
    // INT 16h polls (AH=01h/11h) that may find no key in a row, and INT 16h AH=00h/10h on an
    // empty ring, end with an exception: a test that ran out of keys stops instead of hanging.
    unsigned keyPollLimit = 1000000;
    // Called as each INT 16h AH=01h/11h begins, before it looks at the ring: a test sees the
    // screen of a program that only checks for a key (no INT 28h) and may queue one there.
    std::function<void()> keyPollHook;
    uint8_t port60 = 0;  // the last scan code; reads leave it
    // The interrupt controller's in-service register: IRQ 0 (tick) and IRQ 1 (pressScan) are
    // in service from their interrupt to the end of interrupt (20h to port 20h), which ends
    // the lowest one. After OCW3 0Bh a read of port 20h gives it; after 0Ah (the default),
    // the request register, 0 here.
    uint8_t picInService = 0;
    bool picReadsInService = false;
    uint8_t port61 = 0x30;  // the last byte written to port 61h
    // Timer: raises INT 08h n times; the BIOS count at 0040h:006Ch.
    void tick(unsigned n = 1);
    uint32_t ticks() const;
    // Disk: INT 13h calls diskHook, which runs "while the disk call is in progress" and sets
    // the results in r (AH, carry, and for AH=08h BL, CX, DH, DL, ES:DI). Without a hook every
    // function succeeds with AH=0.
    std::function<void(Regs&)> diskHook;
    unsigned diskCalls = 0;
    // Video. setVideoMode sets the mode by INT 10h AH=00h (clearing the screen) and then the
    // rows-1 byte at 0040h:0084h, as an EGA or VGA character-set load does for 43 or 50 rows.
    void setVideoMode(uint8_t mode, uint8_t rows = 25);
    uint8_t videoMode() const;
    unsigned bells = 0;  // INT 10h AH=0Eh AL=07h
    // Screen contents of page 0, 1-based column 1..80 and row 1..25 as the screen services
    // count. screenText: the top 25 rows of 80 characters joined by '\n'. screenAttrs: the same
    // shape, one mark a cell: '.' 0x07, '#' 0x0F, '=' 0x70, '*' 0x1E or 0x09, '?' any other attribute.
    std::string screenText() const;
    std::string screenAttrs() const;
    std::string screenLine(int row) const;
    uint8_t cellChar(int column, int row) const;
    uint8_t cellAttr(int column, int row) const;
    // Writes text into the cells from (column, row) on, as a foreground program would.
    void putText(int column, int row, const std::string& text, uint8_t attribute = 0x07);
    // The cursor of a page (0040h:0050h + 2 * page), 1-based; the shape word of 0040h:0060h.
    int cursorColumn(int page = 0) const;
    int cursorRow(int page = 0) const;
    // Shows another text page by INT 10h AH=05h; the pages lie 0040h:004Ch bytes apart.
    void showPage(uint8_t page);
    void setCursor(int column, int row);
    uint16_t cursorShape() const;
    // Bytes written to one port, in order; writes of 20h to port 20h (end of interrupt).
    std::vector<uint8_t> portWritesTo(uint16_t port) const;
    unsigned eoiCount() const;

    // Hooks for further parts of the model (DOS, BIOS): each installs its routines.
    struct Part {
        virtual ~Part() = default;
    };
    std::vector<std::unique_ptr<Part>> parts;

    // Installed by the constructor: the model's DOS (model_dos.cpp) and BIOS and hardware
    // (model_bios.cpp).
    friend void installModelDos(PcModel&);
    friend void installModelBios(PcModel&);

private:
    std::map<uint32_t, ModelRoutine> routines_;
    std::map<uint16_t, uint16_t> nextRoutineOffset_;
};
