// The emulated PC: unicorn's 386 in real mode, and the profiler's MS-DOS 5 and BIOS served from its interrupt hook.
#include "bench/profile/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pc_layout.h"

namespace {

uint8_t hi(uint16_t v) { return (uint8_t)(v >> 8); }
uint8_t lo(uint16_t v) { return (uint8_t)v; }

std::string upper(std::string s) {
    for (char& c : s) c = (char)toupper((unsigned char)c);
    return s;
}

}  // namespace

// ---- Cpu ----

Cpu::Cpu() {
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) != UC_ERR_OK ||
        uc_mem_map(uc_, 0, MemoryBytes, UC_PROT_ALL) != UC_ERR_OK) {
        fprintf(stderr, "unicorn: no 16-bit x86 emulator\n");
        abort();
    }
    uc_hook h;
    uc_hook_add(
        uc_, &h, UC_HOOK_INTR,
        (void*)+[](uc_engine*, uint32_t n, void* self) {
            Cpu& cpu = *(Cpu*)self;
            if (cpu.onInterrupt)
                cpu.onInterrupt((uint8_t)n);
            else
                cpu.stop("INT " + std::to_string(n) + " with no service");
        },
        this, 1, 0);
    hooks_.push_back(h);
    uc_hook_add(
        uc_, &h, UC_HOOK_INSN,
        (void*)+[](uc_engine*, uint32_t port, int, void* self) -> uint32_t {
            Cpu& cpu = *(Cpu*)self;
            return cpu.onIn ? cpu.onIn((uint16_t)port) : 0xFF;
        },
        this, 1, 0, UC_X86_INS_IN);
    hooks_.push_back(h);
    uc_hook_add(
        uc_, &h, UC_HOOK_INSN,
        (void*)+[](uc_engine*, uint32_t port, int, uint32_t value, void* self) {
            Cpu& cpu = *(Cpu*)self;
            if (cpu.onOut) cpu.onOut((uint16_t)port, (uint8_t)value);
        },
        this, 1, 0, UC_X86_INS_OUT);
    hooks_.push_back(h);
}

Cpu::~Cpu() { uc_close(uc_); }

uint8_t Cpu::rd8(uint32_t a) const {
    uint8_t v = 0;
    uc_mem_read(uc_, a, &v, 1);
    return v;
}
uint16_t Cpu::rd16(uint32_t a) const { return (uint16_t)(rd8(a) | rd8(a + 1) << 8); }
uint32_t Cpu::rd32(uint32_t a) const { return rd16(a) | (uint32_t)rd16(a + 2) << 16; }
void Cpu::wr8(uint32_t a, uint8_t v) { uc_mem_write(uc_, a, &v, 1); }
void Cpu::wr16(uint32_t a, uint16_t v) {
    wr8(a, lo(v));
    wr8(a + 1, hi(v));
}
void Cpu::wr32(uint32_t a, uint32_t v) {
    wr16(a, (uint16_t)v);
    wr16(a + 2, (uint16_t)(v >> 16));
}
void Cpu::read(uint32_t a, void* to, size_t n) const {
    if (n > 0) uc_mem_read(uc_, a, to, n);
}
void Cpu::write(uint32_t a, const void* from, size_t n) {
    if (n > 0) uc_mem_write(uc_, a, from, n);
}

uint32_t Cpu::reg(int r) const {
    uint64_t v = 0;
    uc_reg_read(uc_, r, &v);
    return (uint32_t)v;
}
void Cpu::setReg(int r, uint32_t v) {
    uint64_t w = v;
    uc_reg_write(uc_, r, &w);
}
void Cpu::setFlag(uint32_t flag, bool on) {
    uint32_t f = reg(UC_X86_REG_EFLAGS);
    setReg(UC_X86_REG_EFLAGS, on ? (f | flag) : (f & ~flag));
}

void Cpu::traceEach(std::function<void(uint32_t)> step) {
    step_ = std::move(step);
    uc_hook h;
    uc_hook_add(
        uc_, &h, UC_HOOK_CODE,
        (void*)+[](uc_engine*, uint64_t address, uint32_t, void* self) { ((Cpu*)self)->step_((uint32_t)address); },
        this, 1, 0);
    hooks_.push_back(h);
}

std::string Cpu::run(uint16_t cs, uint16_t ip, uint32_t until, uint64_t instructionLimit) {
    setReg(UC_X86_REG_CS, cs);
    stopped_ = false;
    fault_.clear();
    uc_err e = uc_emu_start(uc_, linear(cs, ip), until, 0, instructionLimit);
    char at[16];
    snprintf(at, sizeof at, " at %04X:%04X", reg(UC_X86_REG_CS) & 0xFFFF, reg(UC_X86_REG_IP) & 0xFFFF);
    if (e != UC_ERR_OK) return std::string("emulation stopped") + at + ": " + uc_strerror(e);
    if (!fault_.empty()) return fault_ + at;
    return "";
}

void Cpu::stop(const std::string& fault) {
    stopped_ = true;
    if (fault_.empty()) fault_ = fault;
    uc_emu_stop(uc_);
}

void Cpu::load(const ElfImage& image, uint16_t segment) {
    for (const ElfSegment& s : image.segments) {
        std::vector<uint8_t> bytes = s.bytes;
        bytes.resize(std::max<size_t>(bytes.size(), s.memoryBytes), 0);
        write(linear(segment, 0) + s.address, bytes.data(), bytes.size());
    }
}

uint32_t Cpu::callNear(uint16_t segment, uint16_t offset, uint16_t stackTop, const std::vector<uint32_t>& registerArgs,
                       const std::vector<uint32_t>& stackArgs, std::string& fault) {
    for (int r : {UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS, UC_X86_REG_FS, UC_X86_REG_GS}) setReg(r, segment);
    uint16_t sp = stackTop;
    for (auto a = stackArgs.rbegin(); a != stackArgs.rend(); ++a) {
        sp = (uint16_t)(sp - 4);
        wr32(linear(segment, sp), *a);
    }
    sp = (uint16_t)(sp - 4);
    wr32(linear(segment, sp), ReturnOffset);
    wr8(linear(segment, ReturnOffset), 0xF4);  // HLT, should the stop at it be missed
    // What the routine must give back as it found it: the registers compiled code keeps
    // across a call, with high halves it must not touch.
    static const int kept[] = {UC_X86_REG_EBX, UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP};
    static const uint32_t keptValues[] = {0x3B3B0B0B, 0x3E3E0E0E, 0x3D3D0D0D, 0x3F3F0F0F};
    for (int i = 0; i < 4; ++i) setReg(kept[i], keptValues[i]);
    static const int passed[] = {UC_X86_REG_EAX, UC_X86_REG_EDX, UC_X86_REG_ECX};
    for (size_t i = 0; i < 3; ++i)
        setReg(passed[i], i < registerArgs.size() ? registerArgs[i] : 0xDEAD0000u + (uint32_t)i);
    setReg(UC_X86_REG_ESP, sp);
    setReg(UC_X86_REG_EFLAGS, 0x0002);
    fault = run(segment, offset, linear(segment, ReturnOffset), 50000000);
    if (!fault.empty()) return 0;
    if ((reg(UC_X86_REG_IP) & 0xFFFF) != ReturnOffset || reg(UC_X86_REG_CS) != segment) {
        fault = "did not return (instruction limit)";
        return 0;
    }
    char text[96];
    if (reg(UC_X86_REG_ESP) != (uint32_t)sp + 4u) {
        snprintf(text, sizeof text, "returned with ESP %08X, not %08X", reg(UC_X86_REG_ESP), sp + 4u);
        fault = text;
    }
    for (int i = 0; i < 4; ++i)
        if (reg(kept[i]) != keptValues[i]) fault = "did not keep EBX, ESI, EDI and EBP";
    for (int r : {UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
        if (reg(r) != segment) fault = "changed a segment register";
    if (reg(UC_X86_REG_EFLAGS) & FlagDirection) fault = "returned with the direction flag set";
    return reg(UC_X86_REG_EAX);
}

// ---- Pc ----

Pc::Pc() {
    cpu.onInterrupt = [this](uint8_t n) { interrupt(n); };
    // Port 60h: the scan code of the key pressed; 61h: the keyboard acknowledge bit; 20h the
    // interrupt controller, whose in-service register an OCW3 makes readable there.
    cpu.onIn = [this](uint16_t port) -> uint8_t {
        switch (port) {
        case PortKeyboardData: return port60;
        case PortKeyboardControl: return port61;
        case PortPicCommand: return readInService ? inService : 0;
        default: return 0xFF;
        }
    };
    cpu.onOut = [this](uint16_t port, uint8_t value) {
        if (port == PortKeyboardControl) port61 = value;
        if (port != PortPicCommand) return;
        if (value == PicEndOfInterrupt) {  // non-specific: the highest priority in service
            for (int b = 0; b < 8; ++b)
                if (inService & (1 << b)) {
                    inService &= (uint8_t) ~(1 << b);
                    break;
                }
        } else if (value == PicReadInService) {
            readInService = true;
        } else if (value == PicReadRequest) {
            readInService = false;
        }
    };
    cpu.traceEach([this](uint32_t address) {
        if (address < MemoryBytes) ++counts[address];
        if (++instructions >= limit) cpu.stop("instruction limit reached");
    });
}

Pc::~Pc() {
    for (auto& [h, f] : handles) fclose(f);
}

void Pc::fail(uint16_t code) {
    cpu.setReg(UC_X86_REG_AX, code);
    cpu.setFlag(FlagCarry, true);
}

std::string Pc::readString(uint32_t a) const {
    std::string s;
    for (uint8_t c; (c = cpu.rd8(a)) != 0 && s.size() < 128; ++a) s += (char)c;
    return s;
}

// The DOS functions TAVIK.COM calls, answered as MS-DOS 5 would.
void Pc::dos() {
    uint16_t ax = (uint16_t)cpu.reg(UC_X86_REG_AX), bx = (uint16_t)cpu.reg(UC_X86_REG_BX),
             cx = (uint16_t)cpu.reg(UC_X86_REG_CX), dx = (uint16_t)cpu.reg(UC_X86_REG_DX),
             ds = (uint16_t)cpu.reg(UC_X86_REG_DS);
    auto set = [&](int r, uint16_t v) { cpu.setReg(r, v); };
    ++int21[hi(ax)];
    cpu.setFlag(FlagCarry, false);
    switch (hi(ax)) {
    case 0x25:  // set vector AL to DS:DX
        cpu.wr16(lo(ax) * 4u, dx);
        cpu.wr16(lo(ax) * 4u + 2, ds);
        return;
    case 0x35:  // get vector AL into ES:BX
        set(UC_X86_REG_BX, cpu.rd16(lo(ax) * 4u));
        set(UC_X86_REG_ES, cpu.rd16(lo(ax) * 4u + 2));
        return;
    case 0x30:  // DOS 5.0
        set(UC_X86_REG_AX, 0x0005);
        set(UC_X86_REG_BX, 0);
        return;
    case 0x19: set(UC_X86_REG_AX, (uint16_t)((ax & 0xFF00) | 2)); return;  // drive C:
    case 0x33:  // Ctrl-C checking: AL=0 get into DL, AL=1 set from DL
        if (lo(ax) == 0)
            set(UC_X86_REG_DX, (uint16_t)((dx & 0xFF00) | cpu.rd8(linear(DosDataSegment, 0x30))));
        else if (lo(ax) == 1)
            cpu.wr8(linear(DosDataSegment, 0x30), lo(dx));
        return;
    case 0x34:
        set(UC_X86_REG_ES, DosDataSegment);
        set(UC_X86_REG_BX, InDosOffset);
        return;
    case 0x2F:
        set(UC_X86_REG_ES, cpu.rd16(linear(DosDataSegment, 0x24)));
        set(UC_X86_REG_BX, cpu.rd16(linear(DosDataSegment, 0x22)));
        return;
    case 0x1A:
        cpu.wr16(linear(DosDataSegment, 0x22), dx);
        cpu.wr16(linear(DosDataSegment, 0x24), ds);
        return;
    case 0x50: cpu.wr16(linear(DosDataSegment, CurrentPspOffset), bx); return;
    case 0x51:
    case 0x62: set(UC_X86_REG_BX, cpu.rd16(linear(DosDataSegment, CurrentPspOffset))); return;
    case 0x52:
        set(UC_X86_REG_ES, DosDataSegment);
        set(UC_X86_REG_BX, ListOfListsOffset);
        return;
    case 0x3D: {  // open DS:DX
        std::string name = upper(readString(linear(ds, dx)));
        size_t slash = name.find_last_of("\\:");
        if (slash != std::string::npos) name = name.substr(slash + 1);
        if (name != upper(dosName)) return fail(2);  // file not found
        FILE* f = fopen(hostFile.c_str(), "rb");
        if (f == nullptr) return fail(2);
        uint16_t h = 5;
        while (handles.count(h)) ++h;
        handles[h] = f;
        set(UC_X86_REG_AX, h);
        return;
    }
    case 0x3E: {
        auto it = handles.find(bx);
        if (it == handles.end()) return fail(6);
        fclose(it->second);
        handles.erase(it);
        return;
    }
    case 0x3F: {  // read CX bytes into DS:DX
        auto it = handles.find(bx);
        if (it == handles.end()) return fail(6);
        std::vector<uint8_t> buf(cx);
        size_t n = fread(buf.data(), 1, cx, it->second);
        cpu.write(linear(ds, dx), buf.data(), n);
        bytesRead += n;
        set(UC_X86_REG_AX, (uint16_t)n);
        return;
    }
    case 0x40: {  // write CX bytes from DS:DX
        if (bx != 1 && bx != 2) return fail(5);
        std::vector<char> buf(cx);
        cpu.read(linear(ds, dx), buf.data(), cx);
        output.append(buf.data(), cx);
        set(UC_X86_REG_AX, cx);
        return;
    }
    case 0x42: {  // seek to CX:DX from AL (0 start, 1 here, 2 end)
        auto it = handles.find(bx);
        if (it == handles.end()) return fail(6);
        int32_t offset = (int32_t)((uint32_t)cx << 16 | dx);
        if (fseek(it->second, offset, lo(ax) == 0 ? SEEK_SET : lo(ax) == 1 ? SEEK_CUR : SEEK_END) != 0)
            return fail(0x19);
        long at = ftell(it->second);
        set(UC_X86_REG_AX, (uint16_t)at);
        set(UC_X86_REG_DX, (uint16_t)(at >> 16));
        return;
    }
    case 0x44:  // IOCTL AL=0: device information; a file has bit 7 clear (drive C: in bits 0-5)
        if (lo(ax) != 0) return fail(1);
        if (bx <= 4)
            set(UC_X86_REG_DX, 0x80D3);
        else if (handles.count(bx))
            set(UC_X86_REG_DX, 0x0002);
        else
            return fail(6);
        return;
    case 0x48:  // no free memory beyond the program
        fail(8);
        set(UC_X86_REG_BX, 0);
        return;
    case 0x49:
    case 0x4A: return;
    case 0x31:  // keep DX paragraphs resident; the parent is current again
        keptParagraphs = dx;
        status = -2;
        cpu.wr16(linear(DosDataSegment, CurrentPspOffset), ShellPsp);
        cpu.wr16(linear(ProgramPsp - 1, McbSize), dx);
        return stop();
    case 0x4C: status = lo(ax); return stop();
    default: fprintf(stderr, "tavik_profile: INT 21h AH=%02Xh not served\n", hi(ax)); return fail(1);
    }
}

void Pc::teletype(uint8_t c) {
    uint8_t page = cpu.rd8(bda(BdaActivePage));
    uint16_t pos = cpu.rd16(bda(BdaCursorPos + page * 2));
    uint8_t col = lo(pos), row = hi(pos);
    if (c == 7) return;
    if (c == 13) {
        col = 0;
    } else if (c == 10) {
        ++row;
    } else if (c == 8) {
        if (col > 0) --col;
    } else {
        cpu.wr8(linear(VideoSegment, (uint16_t)(page * 0x1000 + (row * 80 + col) * 2)), c);
        if (++col == 80) {
            col = 0;
            ++row;
        }
    }
    if (row == 25) {  // scroll the page up one row
        std::vector<uint8_t> screen(4000);
        uint32_t base = linear(VideoSegment, (uint16_t)(page * 0x1000));
        cpu.read(base + 160, screen.data(), 3840);
        for (int i = 3840; i < 4000; i += 2) screen[i] = ' ', screen[i + 1] = 0x07;
        cpu.write(base, screen.data(), 4000);
        row = 24;
    }
    cpu.wr16(bda(BdaCursorPos + page * 2), (uint16_t)(row << 8 | col));
}

void Pc::video() {
    uint16_t ax = (uint16_t)cpu.reg(UC_X86_REG_AX), bx = (uint16_t)cpu.reg(UC_X86_REG_BX);
    uint8_t page = hi(bx) & 7;
    switch (hi(ax)) {
    case 0x01: cpu.wr16(bda(BdaCursorShape), (uint16_t)cpu.reg(UC_X86_REG_CX)); return;
    case 0x02: cpu.wr16(bda(BdaCursorPos + page * 2), (uint16_t)cpu.reg(UC_X86_REG_DX)); return;
    case 0x03:
        cpu.setReg(UC_X86_REG_DX, cpu.rd16(bda(BdaCursorPos + page * 2)));
        cpu.setReg(UC_X86_REG_CX, cpu.rd16(bda(BdaCursorShape)));
        return;
    case 0x05:
        cpu.wr8(bda(BdaActivePage), lo(ax) & 7);
        cpu.wr16(bda(BdaPageStart), (uint16_t)((lo(ax) & 7) * 0x1000));
        return;
    case 0x08: {
        uint16_t pos = cpu.rd16(bda(BdaCursorPos + page * 2));
        cpu.setReg(UC_X86_REG_AX,
                   cpu.rd16(linear(VideoSegment, (uint16_t)(page * 0x1000 + (hi(pos) * 80 + lo(pos)) * 2))));
        return;
    }
    case 0x0E: teletype(lo(ax)); return;
    case 0x0F:
        cpu.setReg(UC_X86_REG_AX, (uint16_t)(80 << 8 | cpu.rd8(bda(BdaVideoMode))));
        cpu.setReg(UC_X86_REG_BX, (uint16_t)(cpu.rd8(bda(BdaActivePage)) << 8 | lo(bx)));
        return;
    default: fprintf(stderr, "tavik_profile: INT 10h AH=%02Xh not served\n", hi(ax));
    }
}

void Pc::keyboard() {
    uint16_t ax = (uint16_t)cpu.reg(UC_X86_REG_AX);
    switch (hi(ax)) {
    case 0x00:
    case 0x10:
        if (keysRead < keys.size() && keys[keysRead] == IdleKey) ++keysRead;
        if (keysRead == keys.size()) {  // a pop-up that never ends would wait here for good
            keysRanOut = true;
            cpu.setReg(UC_X86_REG_AX, 0x011B);
            return stop();
        }
        if (keysRead == 0) {  // the pop-up as it stands when it reads its first key
            std::vector<uint8_t> cells(4000);
            cpu.read(linear(VideoSegment, cpu.rd16(bda(BdaPageStart))), cells.data(), cells.size());
            for (int row = 0; row < 25; ++row) {
                std::string line;
                for (int col = 0; col < 80; ++col)
                    line += (char)(cells[(row * 80 + col) * 2] ? cells[(row * 80 + col) * 2] : ' ');
                while (!line.empty() && line.back() == ' ') line.pop_back();
                firstScreen += line + "\n";
            }
        }
        cpu.setReg(UC_X86_REG_AX, keys[keysRead++]);
        return;
    case 0x01:
    case 0x11:
        if (keysRead == keys.size()) {
            keysRanOut = true;
            cpu.setFlag(FlagZero, true);
            return stop();
        }
        cpu.setReg(UC_X86_REG_AX, keys[keysRead]);
        return cpu.setFlag(FlagZero, keys[keysRead] == IdleKey);
    case 0x02: cpu.setReg(UC_X86_REG_AX, (uint16_t)((ax & 0xFF00) | cpu.rd8(bda(BdaShiftState)))); return;
    default: fprintf(stderr, "tavik_profile: INT 16h AH=%02Xh not served\n", hi(ax));
    }
}

void Pc::serve(uint8_t n) {
    if (n == 0x21) return dos();
    ++otherInts[n];
    switch (n) {
    case 0x10: return video();
    case 0x16: return keyboard();
    case 0x12: cpu.setReg(UC_X86_REG_AX, 640); return;  // KB of conventional memory
    case 0x1A:                                          // AH=00h: the BIOS tick count in CX:DX
        if (hi((uint16_t)cpu.reg(UC_X86_REG_AX)) == 0) {
            cpu.setReg(UC_X86_REG_CX, cpu.rd16(bda(BdaTicks + 2)));
            cpu.setReg(UC_X86_REG_DX, cpu.rd16(bda(BdaTicks)));
            cpu.setReg(UC_X86_REG_AX, 0);
        }
        return;
    case 0x28:  // the pop-up waits for a key: an idle mark in the script is over
        if (keysRead < keys.size() && keys[keysRead] == IdleKey) ++keysRead;
        return;
    default: return;  // the rest: nothing to do
    }
}

// The vector's own handler when a program has hooked it (the CPU's push of FLAGS, CS, IP and
// the jump), else the service here at once, as the stub INT n; RETF 2 it points at would.
void Pc::interrupt(uint8_t n) {
    uint16_t cs = (uint16_t)cpu.reg(UC_X86_REG_CS), ip = (uint16_t)cpu.reg(UC_X86_REG_IP);
    uint16_t vOff = cpu.rd16(n * 4u), vSeg = cpu.rd16(n * 4u + 2);
    bool ours = vSeg == IvtStubSegment && vOff == n * 8u;
    if (cs == IvtStubSegment || ours) return serve(n);
    if (vSeg == 0 && vOff == 0) return cpu.stop("INT " + std::to_string(n) + " through a null vector");
    uint32_t flags = cpu.reg(UC_X86_REG_EFLAGS);
    uint16_t ss = (uint16_t)cpu.reg(UC_X86_REG_SS), sp = (uint16_t)cpu.reg(UC_X86_REG_SP);
    for (uint16_t word : {(uint16_t)flags, cs, ip}) {
        sp = (uint16_t)(sp - 2);
        cpu.wr16(linear(ss, sp), word);
    }
    cpu.setReg(UC_X86_REG_SP, sp);
    cpu.setReg(UC_X86_REG_EFLAGS, flags & ~(FlagInterrupt | FlagTrap));
    cpu.setReg(UC_X86_REG_CS, vSeg);
    cpu.setReg(UC_X86_REG_IP, vOff);
}

void Pc::build(const std::vector<uint8_t>& image, const std::string& tail) {
    for (uint32_t n = 0; n < 256; ++n) {
        bool userVector = n >= FirstUserVector && n <= LastUserVector;  // free for programs: null
        cpu.wr16(n * 4, userVector ? 0 : (uint16_t)(n * 8));
        cpu.wr16(n * 4 + 2, userVector ? 0 : IvtStubSegment);
        uint8_t stub[5] = {0xCD, (uint8_t)n, 0xCA, 0x02, 0x00};  // INT n; RETF 2
        cpu.write(linear(IvtStubSegment, (uint16_t)(n * 8)), stub, sizeof stub);
    }
    cpu.wr8(linear(IvtStubSegment, SentinelOffset), 0xF4);
    cpu.wr16(bda(BdaEquipment), 0x0021);  // equipment: colour 80x25
    cpu.wr8(bda(BdaVideoMode), 3);
    cpu.wr16(bda(BdaColumns), 80);
    cpu.wr16(bda(BdaPageSize), 4096);
    cpu.wr16(bda(BdaCursorShape), 0x0607);
    cpu.wr8(bda(BdaRowsMinusOne), 24);
    for (uint32_t i = 0; i < 4000; i += 2) cpu.wr16(linear(VideoSegment, (uint16_t)i), 0x0720);

    cpu.wr16(linear(DosDataSegment, CurrentPspOffset), ProgramPsp);
    cpu.wr16(linear(DosDataSegment, 0x22), PspCommandTail);
    cpu.wr16(linear(DosDataSegment, 0x24), ProgramPsp);
    cpu.wr16(linear(DosDataSegment, ListOfListsOffset - 2), FirstMcb);
    // DOS's own block up to the parent, the parent's, then the program's block to 640 KB.
    auto mcb = [&](uint16_t seg, uint8_t type, uint16_t owner, uint16_t size) {
        cpu.wr8(linear(seg, McbType), type);
        cpu.wr16(linear(seg, McbOwner), owner);
        cpu.wr16(linear(seg, McbSize), size);
    };
    mcb(FirstMcb, McbMore, 0x0008, (uint16_t)(ShellPsp - FirstMcb - 2));
    mcb(ShellPsp - 1, McbMore, ShellPsp, (uint16_t)(ProgramPsp - ShellPsp - 1));
    mcb(ProgramPsp - 1, McbLast, ProgramPsp, (uint16_t)(MemoryTop - ProgramPsp));
    cpu.wr16(linear(ShellPsp, PspInt20), 0x20CD);
    cpu.wr16(linear(ShellPsp, PspParent), ShellPsp);

    uint32_t psp = linear(ProgramPsp, 0);
    cpu.wr16(psp + PspInt20, 0x20CD);
    cpu.wr16(psp + PspMemoryTop, MemoryTop);
    cpu.wr16(psp + PspParent, ShellPsp);
    cpu.wr16(psp + PspEnvironment, 0);  // no environment
    cpu.wr8(psp + PspCommandTail, (uint8_t)tail.size());
    cpu.write(psp + PspCommandTail + 1, tail.data(), tail.size());
    cpu.wr8(psp + PspCommandTail + 1 + tail.size(), 0x0D);
    cpu.write(psp + 0x100, image.data(), image.size());
}

int Pc::run(uint16_t cs, uint16_t ip, uint32_t until) {
    std::string fault = cpu.run(cs, ip, until);
    if (fault.empty()) return 0;
    fprintf(stderr, "tavik_profile: %s\n", fault.c_str());
    return 1;
}

int Pc::raise(uint8_t n) {
    uint16_t sp = 0x0400;
    cpu.setReg(UC_X86_REG_SS, ShellStackSegment);
    for (uint16_t word : {(uint16_t)0x0202, IvtStubSegment, SentinelOffset}) {  // IF set
        sp = (uint16_t)(sp - 2);
        cpu.wr16(linear(ShellStackSegment, sp), word);
    }
    cpu.setReg(UC_X86_REG_SP, sp);
    for (int r : {UC_X86_REG_DS, UC_X86_REG_ES}) cpu.setReg(r, ShellPsp);
    cpu.setReg(UC_X86_REG_EFLAGS, 0x0002);
    return run(cpu.rd16(n * 4u + 2), cpu.rd16(n * 4u), linear(IvtStubSegment, SentinelOffset));
}

void Pc::clearCounts() {
    std::fill(counts.begin(), counts.end(), 0);
    instructions = 0;
    int21.clear();
    otherInts.clear();
    bytesRead = 0;
}
