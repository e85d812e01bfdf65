// The PC model's DOS: INT 21h, the memory control block chain, PSPs and program copies.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include "platform/heap.h"
#include "platform/host/pcmodel.h"
#include "resident/resident.h"
#include "program.h"

namespace {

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

// PSP layout, offsets from the PSP segment.
enum : uint16_t {
    PspInt20 = 0x00,
    PspMemoryTop = 0x02,
    PspTerminate = 0x0A,  // saved INT 22h, 23h, 24h
    PspParent = 0x16,
    PspHandles = 0x18,  // job file table: 20 bytes, FFh = unused
    PspEnvironment = 0x2C,
    PspHandleCount = 0x32,
    PspHandlePointer = 0x34,
    PspDosCall = 0x50,
    PspFcb1 = 0x5C,
    PspFcb2 = 0x6C,
    PspTail = 0x80,
};
constexpr uint8_t HandleCount = 20;
constexpr uint8_t NoEntry = 0xFF;

// System file table entries: handles of every PSP point here.
enum class Device { Input, Output, Error, Null, File };
struct OpenFile {
    Device device = Device::Null;
    int fd = -1;
    unsigned users = 0;  // job file table entries that point here
};
constexpr unsigned SystemFiles = 20;

void succeed(Regs& r) { r.flags &= (uint16_t)~FlagCarry; }
void fail(Regs& r, uint16_t code) {
    r.flags |= FlagCarry;
    r.ax = code;
}

struct Mcb {
    uint16_t segment;
    uint8_t type;  // 'M' more follow, 'Z' last
    uint16_t owner;
    uint16_t size;  // paragraphs, not counting the control block
};

struct ModelDos : PcModel::Part {
    PcModel& m;
    OpenFile files[SystemFiles];
    uint8_t pendingScan = 0;  // AH=08h gives an extended key as 0, then its scan code

    explicit ModelDos(PcModel& model) : m(model) {
        files[0].device = Device::Input;
        files[1].device = Device::Output;
        files[2].device = Device::Error;
        files[3].device = Device::Null;                       // AUX
        files[4].device = Device::Null;                       // PRN
        for (unsigned i = 0; i < 5; ++i) files[i].users = 1;  // devices stay open
    }
    ~ModelDos() override {
        for (OpenFile& f : files)
            if (f.device == Device::File && f.fd >= 0) ::close(f.fd);
    }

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
    uint16_t ownSegment(uint16_t seg) const {
        if (seg != 0) return seg;
        ModelCopy* copy = m.active ? m.copyOf(m.active) : nullptr;
        return copy ? copy->psp : 0;
    }

    // Memory control blocks.
    Mcb mcb(uint16_t seg) const {
        return Mcb{seg, m.mem[(uint32_t)seg << 4], m.word(farAt(seg, 1)), m.word(farAt(seg, 3))};
    }
    void setMcb(const Mcb& b) {
        m.at(farAt(b.segment, 0)) = b.type;
        m.setWord(farAt(b.segment, 1), b.owner);
        m.setWord(farAt(b.segment, 3), b.size);
    }
    static bool valid(const Mcb& b) { return b.type == 'M' || b.type == 'Z'; }
    static uint16_t next(const Mcb& b) { return (uint16_t)(b.segment + b.size + 1); }
    // Joins the free blocks that follow a free block b into it.
    void mergeFree(Mcb& b) {
        while (b.type == 'M') {
            Mcb n = mcb(next(b));
            if (!valid(n) || n.owner != 0) break;
            b.size = (uint16_t)(b.size + n.size + 1);
            b.type = n.type;
        }
        setMcb(b);
    }
    // Cuts b down to size paragraphs; the rest becomes a free block of b's type.
    void split(Mcb& b, uint16_t size) {
        if (b.size <= size) return;
        Mcb rest{(uint16_t)(b.segment + size + 1), b.type, 0, (uint16_t)(b.size - size - 1)};
        setMcb(rest);
        b.type = 'M';
        b.size = size;
        setMcb(b);
    }
    // AH=48h, first fit: the segment of the block's memory, or 0 with the error and the
    // largest free block.
    uint16_t allocate(uint16_t paragraphs, uint16_t owner, uint16_t& error, uint16_t& largest) {
        largest = 0;
        uint16_t seg = DosFirstMcbSegment;
        for (;;) {
            Mcb b = mcb(seg);
            if (!valid(b)) {
                error = ErrMcbDestroyed;
                return 0;
            }
            if (b.owner == 0) {
                mergeFree(b);
                if (b.size >= paragraphs) {
                    split(b, paragraphs);
                    b.owner = owner;
                    setMcb(b);
                    return (uint16_t)(b.segment + 1);
                }
                if (b.size > largest) largest = b.size;
            }
            if (b.type == 'Z') break;
            seg = next(b);
        }
        error = ErrNoMemory;
        return 0;
    }
    // AH=49h.
    uint16_t release(uint16_t memory) {
        Mcb b = mcb((uint16_t)(memory - 1));
        if (!valid(b)) return ErrInvalidBlock;
        b.owner = 0;  // only the mark: the memory and the chain stay as they are
        setMcb(b);
        return 0;
    }
    // AH=4Ah: 0, or the error with the largest size the block could have.
    uint16_t resize(uint16_t memory, uint16_t paragraphs, uint16_t& largest) {
        Mcb b = mcb((uint16_t)(memory - 1));
        largest = b.size;
        if (!valid(b)) return ErrInvalidBlock;
        if (paragraphs > b.size) {
            uint16_t owner = b.owner;
            b.owner = 0;
            mergeFree(b);
            b.owner = owner;
            setMcb(b);
            largest = b.size;
            if (paragraphs > b.size) return ErrNoMemory;
        }
        split(b, paragraphs);
        return 0;
    }
    void releaseOwnedBy(uint16_t psp) {
        for (uint16_t seg = DosFirstMcbSegment;;) {
            Mcb b = mcb(seg);
            if (!valid(b)) return;
            if (b.owner == psp) release((uint16_t)(seg + 1));
            if (b.type == 'Z') return;
            seg = next(b);
        }
    }

    // Handles: the current PSP's job file table maps a handle to a system file table entry.
    uint8_t* handleTable(uint16_t psp) { return &m.at(farAt(psp, PspHandles)); }
    OpenFile* fileOf(uint16_t handle) {
        if (handle >= HandleCount) return nullptr;
        uint8_t entry = handleTable(m.currentPsp())[handle];
        if (entry >= SystemFiles || files[entry].users == 0) return nullptr;
        return &files[entry];
    }
    void dropEntry(uint8_t entry) {
        if (entry >= SystemFiles || files[entry].users == 0) return;
        OpenFile& f = files[entry];
        if (--f.users == 0 && f.device == Device::File) {
            ::close(f.fd);
            f = OpenFile{};
        }
    }
    void closeAll(uint16_t psp) {
        uint8_t* table = handleTable(psp);
        for (uint8_t h = 0; h < HandleCount; ++h) {
            dropEntry(table[h]);
            table[h] = NoEntry;
        }
    }

    // Program data named by DS:DX.
    std::string text(uint16_t ds, uint16_t off, char end, size_t limit) {
        std::string s;
        const uint8_t* p = static_cast<const uint8_t*>(modelDataPointer(ds, off, 1));
        if (!p) return s;
        bool inModel = p >= m.mem && p < m.mem + sizeof m.mem;
        uint16_t seg = ownSegment(ds);
        for (size_t i = 0; i < limit; ++i) {
            char c = inModel ? (char)m.at(farAt(seg, (uint16_t)(off + i))) : (char)p[i];
            if (c == end) break;
            s += c;
        }
        return s;
    }
    void output(Device d, const uint8_t* p, size_t n) {
        if (d == Device::Null) return;
        ModelCopy* copy = m.running ? m.running : (m.active ? m.copyOf(m.active) : nullptr);
        std::string& sink = !copy ? m.consoleOut : d == Device::Error ? copy->err : copy->out;
        sink.append(reinterpret_cast<const char*>(p), n);
        for (size_t i = 0; i < n; ++i) consoleByte(p[i]);
    }
    // CON as MS-DOS drives it: each byte through the BIOS teletype (INT 10h AH=0Eh) on the
    // displayed page, which moves down one row on LF in the same column and to column 1 on
    // CR, and never adds a CR of its own. DOS counts the column itself, from the last CR: a
    // Tab is spaces to the next multiple of 8 of that count.
    void consoleByte(uint8_t c) {
        if (c == '\t') {
            do consoleByte(' ');
            while (m.dosConsoleColumn % 8 != 0);
            return;
        }
        Regs t = {};
        t.ah = 0x0E;
        t.al = c;
        t.bh = m.at(farAt(0x0040, 0x0062));  // the displayed page
        m.raise(0x10, t);
        if (c == '\r')
            m.dosConsoleColumn = 0;
        else if (c == '\b')
            m.dosConsoleColumn = (uint8_t)(m.dosConsoleColumn - (m.dosConsoleColumn > 0));
        else if (c >= 0x20)
            ++m.dosConsoleColumn;
    }
    void outputChar(char c) { output(Device::Output, reinterpret_cast<const uint8_t*>(&c), 1); }

    // A DOS name as a Linux path: backslashes become slashes and a drive letter is dropped;
    // each part of the path that is not there as written is matched without regard to case.
    static std::string hostPath(const std::string& dosName) {
        std::string path = dosName;
        for (char& c : path)
            if (c == '\\') c = '/';
        if (path.size() >= 2 && path[1] == ':') path.erase(0, 2);
        std::string resolved = path.empty() || path[0] != '/' ? "" : "/";
        size_t at = resolved.size();
        while (at <= path.size()) {
            size_t slash = path.find('/', at);
            if (slash == std::string::npos) slash = path.size();
            std::string part = path.substr(at, slash - at);
            at = slash + 1;
            if (part.empty()) continue;
            std::string dir = resolved.empty() ? "." : resolved;
            std::string exact = resolved + part;
            struct stat st;
            if (part != "." && part != ".." && ::stat(exact.c_str(), &st) != 0) {
                if (DIR* d = ::opendir(dir.c_str())) {
                    while (dirent* e = ::readdir(d)) {
                        if (::strcasecmp(e->d_name, part.c_str()) == 0) {
                            exact = resolved + e->d_name;
                            break;
                        }
                    }
                    ::closedir(d);
                }
            }
            resolved = exact + (slash < path.size() ? "/" : "");
        }
        return resolved;
    }

    // The device a DOS name opens, as DOS finds one: by its base name (NUL, CON, AUX, PRN,
    // COM1..4, LPT1..3) under any extension, in any directory that exists.
    static bool deviceName(const std::string& path, Device& device) {
        size_t slash = path.rfind('/');
        std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
        base = base.substr(0, base.find('.'));
        for (char& c : base) c = (char)toupper((unsigned char)c);
        static const char* const names[] = {"NUL",  "CON",  "AUX",  "PRN",  "COM1", "COM2",
                                            "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
        for (const char* n : names) {
            if (base != n) continue;
            struct stat st;
            std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
            if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
            device = base == "CON" ? Device::Input : Device::Null;
            return true;
        }
        return false;
    }

    // INT 21h functions.
    void open(Regs& r) {
        if ((r.al & 0x07) != 0) return fail(r, ErrInvalidAccess);  // only read access is modelled
        std::string name = text(r.ds, r.dx, '\0', 128);
        if (name.empty()) return fail(r, ErrFileNotFound);
        uint8_t* table = handleTable(m.currentPsp());
        uint8_t handle = 0;
        while (handle < HandleCount && table[handle] != NoEntry) ++handle;
        unsigned entry = 0;
        while (entry < SystemFiles && files[entry].users != 0) ++entry;
        if (handle == HandleCount || entry == SystemFiles) return fail(r, ErrTooManyOpenFiles);
        std::string path = hostPath(name);
        Device device;
        if (deviceName(path, device)) {
            files[entry] = OpenFile{device, -1, 1};
            table[handle] = (uint8_t)entry;
            r.ax = handle;
            return succeed(r);
        }
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(r, ErrAccessDenied);
        int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) {
            if (errno != ENOENT && errno != ENOTDIR) return fail(r, ErrAccessDenied);
            size_t slash = path.rfind('/');
            std::string dir = slash == std::string::npos || slash == 0 ? "" : path.substr(0, slash);
            bool dirMissing = !dir.empty() && ::stat(dir.c_str(), &st) != 0;
            return fail(r, dirMissing ? ErrPathNotFound : ErrFileNotFound);
        }
        files[entry] = OpenFile{Device::File, fd, 1};
        table[handle] = (uint8_t)entry;
        r.ax = handle;
        succeed(r);
    }
    void close(Regs& r) {
        if (!fileOf(r.bx)) return fail(r, ErrInvalidHandle);
        uint8_t* table = handleTable(m.currentPsp());
        dropEntry(table[r.bx]);
        table[r.bx] = NoEntry;
        succeed(r);
    }
    void read(Regs& r) {
        OpenFile* f = fileOf(r.bx);
        if (!f) return fail(r, ErrInvalidHandle);
        uint8_t* buf = static_cast<uint8_t*>(modelDataPointer(r.ds, r.dx, r.cx));
        if (!buf && r.cx) return fail(r, ErrAccessDenied);
        if (f->device == Device::Input) return readConsole(r, buf);
        if (f->device != Device::File) {  // the other devices give end of file
            r.ax = 0;
            return succeed(r);
        }
        ssize_t n = r.cx ? ::read(f->fd, buf, r.cx) : 0;
        if (n < 0) return fail(r, ErrAccessDenied);
        r.ax = (uint16_t)n;
        succeed(r);
    }
    // A handle read of the console in cooked mode: DOS reads and echoes a whole line, with
    // InDOS at 1 and without INT 28h (unlike the console functions 01h..0Ch), and then hands
    // it out, CR LF included, CX bytes at a time.
    std::string consoleLine;
    void readConsole(Regs& r, uint8_t* buf) {
        while (consoleLine.empty() || consoleLine.back() != '\n') {
            uint8_t c = consoleKey();
            if (c == 0) continue;  // an extended key: not part of a line
            if (c == '\r') {
                consoleLine += "\r\n";
                output(Device::Output, reinterpret_cast<const uint8_t*>("\r\n"), 2);
            } else if (c == 0x08) {
                if (consoleLine.empty()) continue;
                consoleLine.pop_back();
                output(Device::Output, reinterpret_cast<const uint8_t*>("\b \b"), 3);
            } else if (consoleLine.size() < 126) {
                consoleLine += (char)c;
                outputChar((char)c);
            }
        }
        size_t n = consoleLine.size() < r.cx ? consoleLine.size() : r.cx;
        std::memcpy(buf, consoleLine.data(), n);
        consoleLine.erase(0, n);
        r.ax = (uint16_t)n;
        succeed(r);
    }
    // The next key from the BIOS (INT 16h AH=01h polled, then AH=00h), the test's idle hook
    // called between polls and, with raiseIdle, INT 28h before it; failure names the wait when
    // no key comes.
    Regs biosKey(bool raiseIdle, const char* failure) {
        for (unsigned poll = 0;; ++poll) {
            Regs k = {};
            k.ah = 0x01;
            m.raise(0x16, k);
            if (!(k.flags & FlagZero)) break;
            if (poll >= m.consoleWaitLimit) throw std::runtime_error(failure);
            if (raiseIdle) {
                Regs idle = {};
                m.raise(0x28, idle);
            }
            if (m.consoleIdleHook) m.consoleIdleHook(poll);
        }
        Regs k = {};
        k.ah = 0x00;
        m.raise(0x16, k);
        return k;
    }
    // One key for readConsole: no INT 28h is raised.
    uint8_t consoleKey() { return biosKey(false, "DOS console read: no key came").al; }
    // AH=4Bh: the program is the test's execProgram, run as the foreground program with InDOS
    // at 0, as DOS runs a child. Its end, by AH=4Ch or by DOS ending it inside any call (a
    // ProgramEnded thrown there), ends the EXEC; AH=4Dh gives its status.
    uint8_t childStatus = 0;
    void exec(Regs& r) {
        if (r.al != 0 || !m.execProgram) return fail(r, ErrFileNotFound);
        childStatus = 0;
        try {
            m.foreground(m.execProgram);
        } catch (const ProgramEnded& e) { childStatus = e.status; }
        succeed(r);
    }

    void write(Regs& r) {
        OpenFile* f = fileOf(r.bx);
        if (!f) return fail(r, ErrInvalidHandle);
        if (f->device == Device::File) return fail(r, ErrAccessDenied);  // opened read-only
        const uint8_t* buf = static_cast<const uint8_t*>(modelDataPointer(r.ds, r.dx, r.cx));
        if (!buf && r.cx) return fail(r, ErrAccessDenied);
        output(f->device, buf, r.cx);
        r.ax = r.cx;
        succeed(r);
    }
    // AX=4400h: DX bit 7 for a character device (with bit 0 console input, bit 1 console
    // output, bit 2 NUL), else the drive of the file (2 = C:) with bit 7 clear.
    void ioctl(Regs& r) {
        if (r.al != 0x00) return fail(r, ErrInvalidFunction);
        OpenFile* f = fileOf(r.bx);
        if (!f) return fail(r, ErrInvalidHandle);
        switch (f->device) {
        case Device::Input:
        case Device::Output:
        case Device::Error: r.dx = 0x80D3; break;
        case Device::Null: r.dx = 0x8084; break;
        case Device::File: r.dx = 0x0002; break;
        }
        succeed(r);
    }
    void seek(Regs& r) {
        OpenFile* f = fileOf(r.bx);
        if (!f) return fail(r, ErrInvalidHandle);
        if (r.al > 2) return fail(r, ErrInvalidFunction);
        if (f->device != Device::File) {
            r.ax = r.dx = 0;
            return succeed(r);
        }
        int32_t offset = (int32_t)(((uint32_t)r.cx << 16) | r.dx);
        static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        off_t at = ::lseek(f->fd, offset, whence[r.al]);
        if (at < 0) return fail(r, ErrSeek);  // a place before the start of the file
        r.ax = (uint16_t)at;
        r.dx = (uint16_t)((uint32_t)at >> 16);
        succeed(r);
    }
    void allocateFn(Regs& r) {
        uint16_t error = 0, largest = 0;
        uint16_t seg = allocate(r.bx, m.currentPsp(), error, largest);
        if (!seg) {
            r.bx = largest;
            return fail(r, error);
        }
        r.ax = seg;
        succeed(r);
    }
    void freeFn(Regs& r) {
        uint16_t error = release(ownSegment(r.es));
        if (error) return fail(r, error);
        succeed(r);
    }
    void resizeFn(Regs& r) {
        uint16_t largest = 0;
        uint16_t error = resize(ownSegment(r.es), r.bx, largest);
        if (error) {
            r.bx = largest;
            return fail(r, error);
        }
        succeed(r);
    }
    void keepResident(Regs& r) {
        uint16_t psp = m.currentPsp();
        uint16_t largest = 0;
        uint16_t paragraphs = r.dx < 6 ? 6 : r.dx;  // DOS keeps at least 6
        resize(psp, paragraphs, largest);
        if (ModelCopy* copy = copyAt(psp)) copy->paragraphs = mcb((uint16_t)(psp - 1)).size;
        throw ProgramEnded{r.al, true};
    }
    // The copy whose PSP is psp: the running one, else the latest loaded there (a copy that
    // has ended leaves its segment to the next).
    ModelCopy* copyAt(uint16_t psp) {
        if (m.running && m.running->psp == psp) return m.running;
        for (auto it = m.copies.rbegin(); it != m.copies.rend(); ++it)
            if ((*it)->psp == psp) return it->get();
        return nullptr;
    }

    // The console wait: InDOS is 1 here, and DOS raises INT 28h while no key is waiting.
    uint8_t waitKey() {
        if (pendingScan) {
            uint8_t scan = pendingScan;
            pendingScan = 0;
            return scan;
        }
        Regs k = biosKey(true, "DOS console wait: no key came");
        if (k.al == 0) pendingScan = k.ah;
        return k.al;
    }
    void bufferedInput(Regs& r) {
        uint8_t* buf = static_cast<uint8_t*>(modelDataPointer(r.ds, r.dx, 2));
        if (!buf || buf[0] == 0) return;
        buf = static_cast<uint8_t*>(modelDataPointer(r.ds, r.dx, (uint32_t)buf[0] + 2));
        if (!buf) return;
        uint8_t count = 0;
        for (;;) {
            uint8_t c = waitKey();
            if (c == 0) {
                waitKey();  // the scan code of an extended key: not part of a line
                continue;
            }
            if (c == '\r') break;
            if (c == 0x08) {
                if (count) {
                    --count;
                    output(Device::Output, reinterpret_cast<const uint8_t*>("\b \b"), 3);
                }
                continue;
            }
            if (count + 1 >= buf[0]) continue;  // room is kept for the CR
            buf[2 + count++] = c;
            outputChar((char)c);
        }
        buf[1] = count;
        buf[2 + count] = '\r';
        outputChar('\r');
    }

    bool checksBreak(const Regs& r) {
        if ((r.ah >= 0x01 && r.ah <= 0x0C) || dosByte(BreakFlagOffset) != 0) return true;
        if (r.ah != 0x3F && r.ah != 0x40) return false;
        const OpenFile* f = fileOf(r.bx);
        return f && (f->device == Device::Input || f->device == Device::Output || f->device == Device::Error);
    }

    void int21(Regs& r) {
        m.interruptsEnabled = true;  // DOS's INT 21h entry runs STI; the IRET restores IF
        // As in MS-DOS, 33h, 50h, 51h and 62h are served without entering DOS (InDOS stays).
        // EXEC leaves InDOS at 0 while its program runs.
        bool entersDos = r.ah != 0x33 && r.ah != 0x50 && r.ah != 0x51 && r.ah != 0x62 && r.ah != 0x4B;
        struct InDos {
            uint8_t* flag;
            explicit InDos(uint8_t* f) : flag(f) {
                if (flag) ++*flag;
            }
            ~InDos() {
                if (flag && *flag) --*flag;
            }
        } inDos(entersDos ? &dosByte(DosInDosOffset) : nullptr);
        if (m.breakPending && entersDos && checksBreak(r)) {
            m.breakPending = false;
            Regs handler = r;
            handler.flags &= (uint16_t)~FlagCarry;
            m.raise(0x23, handler);
            if (handler.flags & FlagCarry) throw ProgramEnded{0, false};  // as AX=4C00h
        }
        switch (r.ah) {
        case 0x01:
            r.al = waitKey();
            outputChar((char)r.al);
            break;
        case 0x02:
            outputChar((char)r.dl);
            r.al = r.dl;
            break;
        case 0x07:
        case 0x08: r.al = waitKey(); break;
        case 0x09: {
            std::string s = text(r.ds, r.dx, '$', 0x10000);
            output(Device::Output, reinterpret_cast<const uint8_t*>(s.data()), s.size());
            r.al = '$';
            break;
        }
        case 0x0A: bufferedInput(r); break;
        case 0x1A: setDta(farAt(ownSegment(r.ds), r.dx)); break;
        case 0x25: m.setVector(r.al, farAt(ownSegment(r.ds), r.dx)); break;
        case 0x2F:
            r.es = dta().segment;
            r.bx = dta().offset;
            break;
        case 0x30:
            r.ax = 0x0005;
            r.bx = 0;
            r.cx = 0;
            break;  // version 5.0
        case 0x31: keepResident(r); break;
        case 0x33:
            if (r.al == 0)
                r.dl = dosByte(BreakFlagOffset);
            else if (r.al == 1)
                dosByte(BreakFlagOffset) = r.dl & 1;
            else
                r.al = 0xFF;
            break;
        case 0x34:
            r.es = DosDataSegment;
            r.bx = DosInDosOffset;
            break;
        case 0x35:
            r.es = m.vector(r.al).segment;
            r.bx = m.vector(r.al).offset;
            break;
        case 0x3D: return open(r);
        case 0x3E: return close(r);
        case 0x3F: return read(r);
        case 0x40: return write(r);
        case 0x42: return seek(r);
        case 0x44: return ioctl(r);
        case 0x48: return allocateFn(r);
        case 0x49: return freeFn(r);
        case 0x4A: return resizeFn(r);
        case 0x4B: return exec(r);
        case 0x4C: throw ProgramEnded{r.al, false};
        case 0x4D: r.ax = childStatus; break;
        case 0x50: setCurrentPsp(r.bx); break;
        case 0x51:
        case 0x62: r.bx = m.currentPsp(); break;
        case 0x52:
            r.es = DosDataSegment;
            r.bx = ListOfListsOffset;
            break;
        default: return fail(r, ErrInvalidFunction);
        }
        succeed(r);
    }

    // Boot: the DOS data, the chain (DOS's own block, the shell, the free rest) and vectors.
    void install() {
        setDosWord(ListOfListsOffset - 2, DosFirstMcbSegment);
        dosByte(BreakFlagOffset) = 0;
        uint16_t shellMcb = (uint16_t)(DosShellPsp - 1);
        setMcb(Mcb{DosFirstMcbSegment, 'M', DosOwner, (uint16_t)(shellMcb - DosFirstMcbSegment - 1)});
        setMcb(Mcb{shellMcb, 'M', DosShellPsp, ShellParagraphs});
        uint16_t freeMcb = (uint16_t)(DosShellPsp + ShellParagraphs);
        setMcb(Mcb{freeMcb, 'Z', 0, (uint16_t)(MemoryTop - freeMcb - 1)});
        writePsp(DosShellPsp, DosShellPsp, (uint16_t)(DosShellPsp + ShellParagraphs), 0);
        uint8_t* table = handleTable(DosShellPsp);
        for (uint8_t h = 0; h < 5; ++h) table[h] = h;
        setCurrentPsp(DosShellPsp);
        setDta(farAt(DosShellPsp, PspTail));

        auto iret = [](Regs&) {};
        m.setVector(0x20, m.addRoutine(DosCodeSegment, [](Regs&) { throw ProgramEnded{0, false}; }));
        m.setVector(0x21, m.addRoutine(DosCodeSegment, [this](Regs& r) { int21(r); }));
        m.setVector(0x22, m.addRoutine(DosCodeSegment, iret));
        // The shell's Ctrl-C handler ends the program (it returns with carry set).
        m.setVector(0x23, m.addRoutine(DosCodeSegment, [](Regs& r) { r.flags |= FlagCarry; }));
        // The shell's critical-error handler answers fail (AL=3) without asking.
        m.setVector(0x24, m.addRoutine(DosCodeSegment, [](Regs& r) { r.al = 3; }));
        m.setVector(0x28, m.addRoutine(DosCodeSegment, iret));
        m.setVector(0x2F, m.addRoutine(DosCodeSegment, iret));
        // 60h..66h stay free; 67h points at the BIOS's bare IRET and is taken.
        if (farIsNull(m.vector(0x67))) {
            FarPtr biosIret = farAt(0xF000, 0xFF53);
            if (!m.hasRoutine(biosIret)) m.setRoutine(biosIret, iret);
            m.setVector(0x67, biosIret);
        }
    }

    // A PSP as DOS builds it for a .COM: INT 20h at 0, the top of its memory, the parent, the
    // handles, the environment, a blank FCB pair and an empty command tail.
    void writePsp(uint16_t psp, uint16_t parent, uint16_t top, uint16_t environment) {
        std::memset(&m.at(farAt(psp, 0)), 0, 0x100);
        m.at(farAt(psp, PspInt20)) = 0xCD;
        m.at(farAt(psp, PspInt20 + 1)) = 0x20;
        m.setWord(farAt(psp, PspMemoryTop), top);
        for (uint8_t i = 0; i < 3; ++i) {
            FarPtr v = m.vector((uint8_t)(0x22 + i));
            m.setWord(farAt(psp, (uint16_t)(PspTerminate + 4 * i)), v.offset);
            m.setWord(farAt(psp, (uint16_t)(PspTerminate + 4 * i + 2)), v.segment);
        }
        m.setWord(farAt(psp, PspParent), parent);
        std::memset(handleTable(psp), NoEntry, HandleCount);
        m.setWord(farAt(psp, PspEnvironment), environment);
        m.setWord(farAt(psp, PspHandleCount), HandleCount);
        m.setWord(farAt(psp, PspHandlePointer), PspHandles);
        m.setWord(farAt(psp, PspHandlePointer + 2), psp);
        m.at(farAt(psp, PspDosCall)) = 0xCD;  // INT 21h, RETF
        m.at(farAt(psp, PspDosCall + 1)) = 0x21;
        m.at(farAt(psp, PspDosCall + 2)) = 0xCB;
        std::memset(&m.at(farAt(psp, PspFcb1 + 1)), ' ', 11);
        std::memset(&m.at(farAt(psp, PspFcb2 + 1)), ' ', 11);
        m.at(farAt(psp, PspTail + 1)) = '\r';
    }
};

ModelDos& dosOf(PcModel& m) {
    for (auto& part : m.parts)
        if (auto* dos = dynamic_cast<ModelDos*>(part.get())) return *dos;
    throw std::logic_error("the PC model has no DOS");
}

}  // namespace

void installModelDos(PcModel& m) {
    auto dos = std::make_unique<ModelDos>(m);
    ModelDos* d = dos.get();
    m.parts.push_back(std::move(dos));
    d->install();
}

ModelCopy& PcModel::load(const std::string& commandTail) {
    ModelDos& dos = dosOf(*this);
    uint16_t parent = currentPsp();
    uint16_t error = 0, largest = 0;
    // The environment first, then the program block, as DOS loads a program; both get the
    // PSP as owner once it is known.
    uint16_t environment = dos.allocate(EnvironmentParagraphs, DosOwner, error, largest);
    uint16_t psp = environment ? dos.allocate(ProgramParagraphs, DosOwner, error, largest) : 0;
    if (!psp) {
        if (environment) dos.release(environment);
        throw std::runtime_error("PC model: no memory for another copy of the program");
    }
    for (uint16_t seg : {environment, psp}) {
        Mcb b = dos.mcb((uint16_t)(seg - 1));
        b.owner = psp;
        dos.setMcb(b);
    }

    static const char env[] = "COMSPEC=C:\\COMMAND.COM\0PATH=C:\\\0\0\x01\0C:\\TAVIK.COM";
    std::memcpy(&at(farAt(environment, 0)), env, sizeof env);

    dos.writePsp(psp, parent, (uint16_t)(psp + ProgramParagraphs), environment);
    const uint8_t* parentHandles = dos.handleTable(parent);
    uint8_t* handles = dos.handleTable(psp);
    for (uint8_t h = 0; h < 5; ++h) {  // the standard handles are inherited
        handles[h] = parentHandles[h];
        if (handles[h] < SystemFiles) ++dos.files[handles[h]].users;
    }
    size_t n = commandTail.size() > 126 ? 126 : commandTail.size();
    at(farAt(psp, PspTail)) = (uint8_t)n;
    std::memcpy(&at(farAt(psp, PspTail + 1)), commandTail.data(), n);
    at(farAt(psp, (uint16_t)(PspTail + 1 + n))) = '\r';
    std::memcpy(&at(farAt(psp, ModelSignatureOffset)), residentSignature, sizeof residentSignature);

    auto copy = std::make_unique<ModelCopy>();
    copy->program = std::make_unique<Program>();
    copy->psp = psp;
    copy->paragraphs = ProgramParagraphs;
    copy->environment = environment;
    copy->heapArena.assign(HeapArenaBytes, 0);
    Program* saved = active;
    active = copy->program.get();
    heapInit(copy->heapArena.data(), copy->heapArena.data() + copy->heapArena.size());
    active = saved;
    copies.push_back(std::move(copy));
    return *copies.back();
}

int PcModel::run(ModelCopy& copy) {
    ModelDos& dos = dosOf(*this);
    ModelCopy* savedRunning = running;
    Program* savedActive = active;
    uint16_t savedPsp = currentPsp();
    FarPtr savedDta = dos.dta();
    bool savedIf = interruptsEnabled;
    auto restore = [&] {
        running = savedRunning;
        active = savedActive;
        interruptsEnabled = savedIf;
        dos.setCurrentPsp(savedPsp);
        dos.setDta(savedDta);
    };

    running = &copy;
    active = copy.program.get();
    dos.setCurrentPsp(copy.psp);
    dos.setDta(farAt(copy.psp, PspTail));
    ProgramEnded end{0, false};
    try {
        if (entryPoint)
            entryPoint();
        else
            tavikMain();
    } catch (const ProgramEnded& e) { end = e; } catch (...) {
        restore();
        throw;
    }
    // Both ways out put back INT 22h, 23h and 24h as the PSP saved them at load.
    for (uint8_t i = 0; i < 3; ++i)
        setVector((uint8_t)(0x22 + i), farAt(word(farAt(copy.psp, (uint16_t)(PspTerminate + 4 * i + 2))),
                                             word(farAt(copy.psp, (uint16_t)(PspTerminate + 4 * i)))));
    copy.exitStatus = end.status;
    copy.resident = end.resident;
    if (!end.resident) {
        dos.closeAll(copy.psp);
        dos.releaseOwnedBy(copy.psp);
        copy.paragraphs = 0;
    }
    restore();
    return end.status;
}

int PcModel::runProgram(const std::string& commandTail) { return run(load(commandTail)); }
