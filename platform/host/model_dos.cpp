// The PC model's DOS: INT 21h dispatch and boot (the DOS data, the memory chain, the vectors).
#include <unistd.h>
#include <stdexcept>
#include <string>
#include "platform/host/model_dos.h"

namespace modeldos {

ModelDos::ModelDos(PcModel& model) : m(model), files(DefaultFiles) {}
// A file still open when the machine stops never got its size into the directory.
ModelDos::~ModelDos() {
    for (OpenFile& f : files)
        if (f.fd >= 0) ::close(f.fd);
}

uint16_t ModelDos::ownSegment(uint16_t seg) const {
    if (seg != 0) return seg;
    ModelCopy* copy = m.active ? m.copyOf(m.active) : nullptr;
    return copy ? copy->psp : 0;
}

std::string ModelDos::text(uint16_t ds, uint16_t off, char end, size_t limit) {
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

bool ModelDos::checksBreak(const Regs& r) {
    if ((r.ah >= 0x01 && r.ah <= 0x0C) || dosByte(BreakFlagOffset) != 0) return true;
    if (r.ah != 0x3F && r.ah != 0x40) return false;
    const OpenFile* f = fileOf(r.bx);
    return f && f->device == Device::Con;
}

void ModelDos::int21(Regs& r) {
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
    if (m.dosHook) {
        std::function<void(Regs&)> hook = m.dosHook;  // a copy: the hook may replace itself
        hook(r);
    }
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
    case 0x06:
        // Direct console I/O: DL=FFh takes a key if one waits (ZF clear), else ZF set; any
        // other DL is written.
        if (r.dl != 0xFF) {
            outputChar((char)r.dl);
            r.al = r.dl;
        } else if (pendingScan == 0 && !keyReady()) {
            r.al = 0;
            r.flags |= FlagZero;
        } else {
            r.al = waitKey();
            r.flags &= (uint16_t)~FlagZero;
        }
        break;
    case 0x07:
    case 0x08: r.al = waitKey(); break;
    case 0x09: {
        std::string s = text(r.ds, r.dx, '$', 0x10000);
        output(reinterpret_cast<const uint8_t*>(s.data()), s.size());
        r.al = '$';
        break;
    }
    case 0x0A: bufferedInput(r); break;
    case 0x0B: r.al = pendingScan != 0 || keyReady() ? 0xFF : 0x00; break;
    case 0x0C: {
        // The console's type-ahead emptied through the BIOS (INT 16h AH=01h, then AH=00h while
        // a key waits), as CON's input flush does; then the input function AL names.
        pendingScan = 0;
        while (keyReady()) {
            Regs k = {};
            m.raise(0x16, k);
        }
        uint8_t input = r.al;
        if (input != 0x01 && input != 0x06 && input != 0x07 && input != 0x08 && input != 0x0A) break;
        r.ah = input;
        return int21(r);
    }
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
    case 0x58: return strategyFn(r);
    case 0x60: return trueName(r);
    default: return fail(r, ErrInvalidFunction);
    }
    succeed(r);
}

void ModelDos::install() {
    setDosWord(ListOfListsOffset - 2, DosFirstMcbSegment);
    dosByte(BreakFlagOffset) = 0;
    uint16_t shellMcb = (uint16_t)(DosShellPsp - 1);
    setMcb(Mcb{DosFirstMcbSegment, McbMore, DosOwner, (uint16_t)(shellMcb - DosFirstMcbSegment - 1)});
    setMcb(Mcb{shellMcb, McbMore, DosShellPsp, ShellParagraphs});
    uint16_t freeMcb = (uint16_t)(DosShellPsp + ShellParagraphs);
    setMcb(Mcb{freeMcb, McbLast, 0, (uint16_t)(MemoryTop - freeMcb - 1)});
    writePsp(DosShellPsp, DosShellPsp, (uint16_t)(DosShellPsp + ShellParagraphs), 0);
    // The shell's handles: 0, 1 and 2 on CON, 3 on AUX, 4 on PRN.
    files[AuxEntry] = OpenFile{Device::Null, "AUX"};
    files[ConEntry] = OpenFile{Device::Con, "CON"};
    files[PrnEntry] = OpenFile{Device::Null, "PRN"};
    uint16_t size;
    uint8_t* table = handleTable(DosShellPsp, size);
    const uint8_t standard[] = {ConEntry, ConEntry, ConEntry, AuxEntry, PrnEntry};
    for (uint8_t h = 0; h < 5; ++h) {
        table[h] = standard[h];
        takeEntry(standard[h]);
    }
    setCurrentPsp(DosShellPsp);
    setDta(farAt(DosShellPsp, PspCommandTail));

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

ModelDos& dosOf(PcModel& m) {
    for (auto& part : m.parts)
        if (auto* dos = dynamic_cast<ModelDos*>(part.get())) return *dos;
    throw std::logic_error("the PC model has no DOS");
}

}  // namespace modeldos

void installModelDos(PcModel& m) {
    auto dos = std::make_unique<modeldos::ModelDos>(m);
    modeldos::ModelDos* d = dos.get();
    m.parts.push_back(std::move(dos));
    d->install();
}
