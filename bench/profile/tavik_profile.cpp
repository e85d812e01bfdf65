// Instruction counts per function of the real TAVIK.COM, run on the unicorn x86 emulator under a small DOS and BIOS of this file's own.
//
// tavik_profile [--popup KEYS] [--word WORD] [--screen] TAVIK.COM tavik.elf HELPFILE [TOP]
//
// The start-up runs from PSP:0100h until TAVIK.COM keeps itself resident (INT 21h AH=31h) or
// exits (AH=4Ch). With --popup the resident copy is then woken as a PC would: Alt held in
// 0040h:0017h, the scan code 35h on port 60h and INT 09h entered through its vector, then
// timer ticks (the INT 1Ch vector) until the pop-up has run, reading KEYS (comma separated:
// esc, tab, enter, f3, pgdn, pgup, home or a single character) from INT 16h; --screen prints
// the text page as the pop-up reads its first key.
// Every instruction is counted at its linear address and charged to the nearest preceding
// function symbol of tavik.elf (linear address = PSP * 16 + symbol value); the TOP functions
// (25 unless given) are printed, with the total and an estimate of DOSBox's ticks.
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Where things lie in the emulated megabyte.
constexpr uint16_t IvtStubSegment = 0xF000;  // F000:n*8 holds INT n; RETF 2 for every vector
constexpr uint16_t SentinelOffset = 0xFFF0;  // F000:FFF0, a HLT the hand-raised interrupts return to
constexpr uint16_t DosDataSegment = 0x0070;  // InDOS at 0070:0010, the current PSP at 0070:0020
constexpr uint16_t InDosOffset = 0x0010;
constexpr uint16_t CurrentPspOffset = 0x0020;
constexpr uint16_t ListOfListsOffset = 0x0040;  // the word before it is the first MCB's segment
constexpr uint16_t FirstMcb = 0x0100;
constexpr uint16_t ShellPsp = 0x0200;           // the parent (a command shell that is not there)
constexpr uint16_t ShellStackSegment = 0x0300;  // the stack the hand-raised interrupts interrupt
constexpr uint16_t ProgramPsp = 0x1000;
constexpr uint16_t MemoryTop = 0xA000;
constexpr uint16_t VideoSegment = 0xB800;
// In the key script: no key is typed until the pop-up next waits for one (INT 28h between its
// INT 16h AH=01h polls), so a search that polls for a key to stop it reads every frame.
constexpr uint16_t IdleKey = 0;

constexpr uint32_t MemoryBytes = 0x110000;
// DOSBox charges about this many cycles for an INT 21h call besides the instructions run.
constexpr double DosboxCyclesPerInt21 = 830.0;
constexpr double CyclesPerTick = 3000.0 * 54.925;  // cycles=fixed 3000: 3000 per ms

struct Symbol {
    uint32_t linear;
    std::string name;
};

struct Machine {
    uc_engine* uc = nullptr;
    std::string hostFile;  // the help file's host path
    std::string dosName;   // the name on the command tail
    std::map<uint16_t, FILE*> handles;
    std::vector<uint64_t> counts = std::vector<uint64_t>(MemoryBytes, 0);
    uint64_t instructions = 0;
    uint64_t limit = 4000000000ULL;
    std::map<uint8_t, uint64_t> int21;  // calls by AH
    uint64_t bytesRead = 0;             // delivered by AH=3Fh
    bool squeezed = false;              // the help file begins with the squeeze mark 76h FFh
    std::map<uint8_t, uint64_t> otherInts;
    std::string output;  // what TAVIK.COM wrote to handles 1 and 2
    bool stopped = false;
    int status = -1;  // 4Ch status, or -2 for resident
    uint16_t keptParagraphs = 0;
    uint8_t port60 = 0, port61 = 0, inService = 0;
    bool readInService = false;
    std::vector<uint16_t> keys;  // INT 16h AH=00h words, in order
    size_t keysRead = 0;
    bool keysRanOut = false;
    std::string fault;
    std::string firstScreen;  // the text page at the pop-up's first key read
};

uint16_t reg16(uc_engine* uc, int r) {
    uint64_t v = 0;
    uc_reg_read(uc, r, &v);
    return (uint16_t)v;
}
void setReg16(uc_engine* uc, int r, uint16_t v) {
    uint64_t w = v;
    uc_reg_write(uc, r, &w);
}
uint8_t hi(uint16_t v) { return (uint8_t)(v >> 8); }
uint8_t lo(uint16_t v) { return (uint8_t)v; }

uint32_t linear(uint16_t seg, uint16_t off) { return ((uint32_t)seg << 4) + off; }
uint8_t rd8(Machine& m, uint32_t a) {
    uint8_t v = 0;
    uc_mem_read(m.uc, a, &v, 1);
    return v;
}
uint16_t rd16(Machine& m, uint32_t a) { return (uint16_t)(rd8(m, a) | rd8(m, a + 1) << 8); }
void wr8(Machine& m, uint32_t a, uint8_t v) { uc_mem_write(m.uc, a, &v, 1); }
void wr16(Machine& m, uint32_t a, uint16_t v) {
    wr8(m, a, lo(v));
    wr8(m, a + 1, hi(v));
}

constexpr uint32_t FlagCarry = 0x0001, FlagZero = 0x0040, FlagInterrupt = 0x0200, FlagTrap = 0x0100;

void setFlag(Machine& m, uint32_t flag, bool on) {
    uint64_t f = 0;
    uc_reg_read(m.uc, UC_X86_REG_EFLAGS, &f);
    f = on ? (f | flag) : (f & ~(uint64_t)flag);
    uc_reg_write(m.uc, UC_X86_REG_EFLAGS, &f);
}

void fail(Machine& m, uint16_t code) {
    setReg16(m.uc, UC_X86_REG_AX, code);
    setFlag(m, FlagCarry, true);
}

void stop(Machine& m) {
    m.stopped = true;
    uc_emu_stop(m.uc);
}

std::string readString(Machine& m, uint32_t a) {
    std::string s;
    for (uint8_t c; (c = rd8(m, a)) != 0 && s.size() < 128; ++a) s += (char)c;
    return s;
}

std::string upper(std::string s) {
    for (char& c : s) c = (char)toupper((unsigned char)c);
    return s;
}

// The DOS functions TAVIK.COM calls, answered as MS-DOS 5 would.
void dos(Machine& m) {
    uc_engine* uc = m.uc;
    uint16_t ax = reg16(uc, UC_X86_REG_AX), bx = reg16(uc, UC_X86_REG_BX), cx = reg16(uc, UC_X86_REG_CX),
             dx = reg16(uc, UC_X86_REG_DX), ds = reg16(uc, UC_X86_REG_DS);
    ++m.int21[hi(ax)];
    setFlag(m, FlagCarry, false);
    switch (hi(ax)) {
    case 0x25: {  // set vector AL to DS:DX
        wr16(m, lo(ax) * 4u, dx);
        wr16(m, lo(ax) * 4u + 2, ds);
        return;
    }
    case 0x35:  // get vector AL into ES:BX
        setReg16(uc, UC_X86_REG_BX, rd16(m, lo(ax) * 4u));
        setReg16(uc, UC_X86_REG_ES, rd16(m, lo(ax) * 4u + 2));
        return;
    case 0x30:
        setReg16(uc, UC_X86_REG_AX, 0x0005);
        setReg16(uc, UC_X86_REG_BX, 0);
        return;                                                                     // DOS 5.0
    case 0x19: setReg16(uc, UC_X86_REG_AX, (uint16_t)((ax & 0xFF00) | 2)); return;  // drive C:
    case 0x33:  // Ctrl-C checking: AL=0 get into DL, AL=1 set from DL
        if (lo(ax) == 0)
            setReg16(uc, UC_X86_REG_DX, (uint16_t)((dx & 0xFF00) | rd8(m, linear(DosDataSegment, 0x30))));
        else if (lo(ax) == 1)
            wr8(m, linear(DosDataSegment, 0x30), lo(dx));
        return;
    case 0x34:
        setReg16(uc, UC_X86_REG_ES, DosDataSegment);
        setReg16(uc, UC_X86_REG_BX, InDosOffset);
        return;
    case 0x2F:
        setReg16(uc, UC_X86_REG_ES, rd16(m, linear(DosDataSegment, 0x24)));
        setReg16(uc, UC_X86_REG_BX, rd16(m, linear(DosDataSegment, 0x22)));
        return;
    case 0x1A:
        wr16(m, linear(DosDataSegment, 0x22), dx);
        wr16(m, linear(DosDataSegment, 0x24), ds);
        return;
    case 0x50: wr16(m, linear(DosDataSegment, CurrentPspOffset), bx); return;
    case 0x51:
    case 0x62: setReg16(uc, UC_X86_REG_BX, rd16(m, linear(DosDataSegment, CurrentPspOffset))); return;
    case 0x52:
        setReg16(uc, UC_X86_REG_ES, DosDataSegment);
        setReg16(uc, UC_X86_REG_BX, ListOfListsOffset);
        return;
    case 0x3D: {  // open DS:DX
        std::string name = upper(readString(m, linear(ds, dx)));
        size_t slash = name.find_last_of("\\:");
        if (slash != std::string::npos) name = name.substr(slash + 1);
        if (name != upper(m.dosName)) return fail(m, 2);  // file not found
        FILE* f = fopen(m.hostFile.c_str(), "rb");
        if (f == nullptr) return fail(m, 2);
        uint16_t h = 5;
        while (m.handles.count(h)) ++h;
        m.handles[h] = f;
        setReg16(uc, UC_X86_REG_AX, h);
        return;
    }
    case 0x3E: {
        auto it = m.handles.find(bx);
        if (it == m.handles.end()) return fail(m, 6);
        fclose(it->second);
        m.handles.erase(it);
        return;
    }
    case 0x3F: {  // read CX bytes into DS:DX
        auto it = m.handles.find(bx);
        if (it == m.handles.end()) return fail(m, 6);
        std::vector<uint8_t> buf(cx);
        size_t n = fread(buf.data(), 1, cx, it->second);
        if (n > 0) uc_mem_write(uc, linear(ds, dx), buf.data(), n);
        m.bytesRead += n;
        setReg16(uc, UC_X86_REG_AX, (uint16_t)n);
        return;
    }
    case 0x40: {  // write CX bytes from DS:DX
        if (bx == 1 || bx == 2) {
            std::vector<char> buf(cx);
            if (cx > 0) uc_mem_read(uc, linear(ds, dx), buf.data(), cx);
            m.output.append(buf.data(), cx);
            setReg16(uc, UC_X86_REG_AX, cx);
            return;
        }
        return fail(m, 5);
    }
    case 0x42: {  // seek to CX:DX from AL (0 start, 1 here, 2 end)
        auto it = m.handles.find(bx);
        if (it == m.handles.end()) return fail(m, 6);
        int32_t offset = (int32_t)((uint32_t)cx << 16 | dx);
        if (fseek(it->second, offset, lo(ax) == 0 ? SEEK_SET : lo(ax) == 1 ? SEEK_CUR : SEEK_END) != 0)
            return fail(m, 0x19);
        long at = ftell(it->second);
        setReg16(uc, UC_X86_REG_AX, (uint16_t)at);
        setReg16(uc, UC_X86_REG_DX, (uint16_t)(at >> 16));
        return;
    }
    case 0x44:  // IOCTL AL=0: device information; a file has bit 7 clear (drive C: in bits 0-5)
        if (lo(ax) != 0) return fail(m, 1);
        if (bx <= 4)
            setReg16(uc, UC_X86_REG_DX, 0x80D3);
        else if (m.handles.count(bx))
            setReg16(uc, UC_X86_REG_DX, 0x0002);
        else
            return fail(m, 6);
        return;
    case 0x48:
        fail(m, 8);
        setReg16(uc, UC_X86_REG_BX, 0);
        return;  // no free memory beyond the program
    case 0x49:
    case 0x4A: return;
    case 0x31:  // keep DX paragraphs resident; the parent is current again
        m.keptParagraphs = dx;
        m.status = -2;
        wr16(m, linear(DosDataSegment, CurrentPspOffset), ShellPsp);
        wr16(m, linear(ProgramPsp - 1, 3), dx);
        return stop(m);
    case 0x4C: m.status = lo(ax); return stop(m);
    default: fprintf(stderr, "tavik_profile: INT 21h AH=%02Xh not served\n", hi(ax)); return fail(m, 1);
    }
}

uint32_t bda(uint16_t off) { return linear(0x0040, off); }

void teletype(Machine& m, uint8_t c) {
    uint8_t page = rd8(m, bda(0x62));
    uint16_t pos = rd16(m, bda(0x50 + page * 2));
    uint8_t col = lo(pos), row = hi(pos);
    if (c == 7) return;
    if (c == 13)
        col = 0;
    else if (c == 10)
        ++row;
    else if (c == 8) {
        if (col > 0) --col;
    } else {
        wr8(m, linear(VideoSegment, (uint16_t)(page * 0x1000 + (row * 80 + col) * 2)), c);
        if (++col == 80) {
            col = 0;
            ++row;
        }
    }
    if (row == 25) {  // scroll the page up one row
        std::vector<uint8_t> screen(4000);
        uint32_t base = linear(VideoSegment, (uint16_t)(page * 0x1000));
        uc_mem_read(m.uc, base + 160, screen.data(), 3840);
        for (int i = 3840; i < 4000; i += 2) screen[i] = ' ', screen[i + 1] = 0x07;
        uc_mem_write(m.uc, base, screen.data(), 4000);
        row = 24;
    }
    wr16(m, bda(0x50 + page * 2), (uint16_t)(row << 8 | col));
}

void video(Machine& m) {
    uc_engine* uc = m.uc;
    uint16_t ax = reg16(uc, UC_X86_REG_AX), bx = reg16(uc, UC_X86_REG_BX);
    uint8_t page = hi(bx) & 7;
    switch (hi(ax)) {
    case 0x01: wr16(m, bda(0x60), reg16(uc, UC_X86_REG_CX)); return;
    case 0x02: wr16(m, bda(0x50 + page * 2), reg16(uc, UC_X86_REG_DX)); return;
    case 0x03:
        setReg16(uc, UC_X86_REG_DX, rd16(m, bda(0x50 + page * 2)));
        setReg16(uc, UC_X86_REG_CX, rd16(m, bda(0x60)));
        return;
    case 0x05:
        wr8(m, bda(0x62), lo(ax) & 7);
        wr16(m, bda(0x4E), (uint16_t)((lo(ax) & 7) * 0x1000));
        return;
    case 0x08: {
        uint16_t pos = rd16(m, bda(0x50 + page * 2));
        setReg16(uc, UC_X86_REG_AX,
                 rd16(m, linear(VideoSegment, (uint16_t)(page * 0x1000 + (hi(pos) * 80 + lo(pos)) * 2))));
        return;
    }
    case 0x0E: teletype(m, lo(ax)); return;
    case 0x0F:
        setReg16(uc, UC_X86_REG_AX, (uint16_t)(80 << 8 | rd8(m, bda(0x49))));
        setReg16(uc, UC_X86_REG_BX, (uint16_t)(rd8(m, bda(0x62)) << 8 | lo(bx)));
        return;
    default: fprintf(stderr, "tavik_profile: INT 10h AH=%02Xh not served\n", hi(ax));
    }
}

void keyboard(Machine& m) {
    uc_engine* uc = m.uc;
    uint8_t ah = hi(reg16(uc, UC_X86_REG_AX));
    switch (ah) {
    case 0x00:
    case 0x10:
        if (m.keysRead < m.keys.size() && m.keys[m.keysRead] == IdleKey) ++m.keysRead;
        if (m.keysRead == m.keys.size()) {  // a pop-up that never ends would wait here for good
            m.keysRanOut = true;
            setReg16(uc, UC_X86_REG_AX, 0x011B);
            return stop(m);
        }
        if (m.keysRead == 0) {  // the pop-up as it stands when it reads its first key
            std::vector<uint8_t> cells(4000);
            uc_mem_read(uc, linear(VideoSegment, rd16(m, bda(0x4E))), cells.data(), cells.size());
            for (int row = 0; row < 25; ++row) {
                std::string line;
                for (int col = 0; col < 80; ++col)
                    line += (char)(cells[(row * 80 + col) * 2] ? cells[(row * 80 + col) * 2] : ' ');
                while (!line.empty() && line.back() == ' ') line.pop_back();
                m.firstScreen += line + "\n";
            }
        }
        setReg16(uc, UC_X86_REG_AX, m.keys[m.keysRead++]);
        return;
    case 0x01:
    case 0x11:
        if (m.keysRead == m.keys.size()) {
            m.keysRanOut = true;
            setFlag(m, FlagZero, true);
            return stop(m);
        }
        setReg16(uc, UC_X86_REG_AX, m.keys[m.keysRead]);
        return setFlag(m, FlagZero, m.keys[m.keysRead] == IdleKey);
    case 0x02: setReg16(uc, UC_X86_REG_AX, (uint16_t)((reg16(uc, UC_X86_REG_AX) & 0xFF00) | rd8(m, bda(0x17)))); return;
    default: fprintf(stderr, "tavik_profile: INT 16h AH=%02Xh not served\n", ah);
    }
}

void serve(Machine& m, uint8_t n) {
    switch (n) {
    case 0x21: dos(m); return;
    case 0x10:
        ++m.otherInts[n];
        video(m);
        return;
    case 0x16:
        ++m.otherInts[n];
        keyboard(m);
        return;
    case 0x12:
        ++m.otherInts[n];
        setReg16(m.uc, UC_X86_REG_AX, 640);
        return;  // KB of conventional memory
    case 0x1A:   // AH=00h: the BIOS tick count in CX:DX
        ++m.otherInts[n];
        if (hi(reg16(m.uc, UC_X86_REG_AX)) == 0) {
            setReg16(m.uc, UC_X86_REG_CX, rd16(m, bda(0x6E)));
            setReg16(m.uc, UC_X86_REG_DX, rd16(m, bda(0x6C)));
            setReg16(m.uc, UC_X86_REG_AX, 0);
        }
        return;
    case 0x28:  // the pop-up waits for a key: an idle mark in the script is over
        ++m.otherInts[n];
        if (m.keysRead < m.keys.size() && m.keys[m.keysRead] == IdleKey) ++m.keysRead;
        return;
    default: ++m.otherInts[n]; return;  // the rest: nothing to do
    }
}

// The vector's own handler when a program has hooked it (the CPU's push of FLAGS, CS, IP and
// the jump), else the service here at once, as the stub INT n; RETF 2 it points at would.
void onInterrupt(uc_engine* uc, uint32_t intno, void* user) {
    Machine& m = *(Machine*)user;
    uint8_t n = (uint8_t)intno;
    uint16_t cs = reg16(uc, UC_X86_REG_CS), ip = reg16(uc, UC_X86_REG_IP);
    uint16_t vOff = rd16(m, n * 4u), vSeg = rd16(m, n * 4u + 2);
    bool ours = vSeg == IvtStubSegment && vOff == n * 8u;
    if (cs == IvtStubSegment || ours) return serve(m, n);
    if (vSeg == 0 && vOff == 0) {
        m.fault = "INT " + std::to_string(n) + " through a null vector";
        return stop(m);
    }
    uint64_t flags = 0;
    uc_reg_read(uc, UC_X86_REG_EFLAGS, &flags);
    uint16_t ss = reg16(uc, UC_X86_REG_SS), sp = reg16(uc, UC_X86_REG_SP);
    sp = (uint16_t)(sp - 2);
    wr16(m, linear(ss, sp), (uint16_t)flags);
    sp = (uint16_t)(sp - 2);
    wr16(m, linear(ss, sp), cs);
    sp = (uint16_t)(sp - 2);
    wr16(m, linear(ss, sp), ip);
    setReg16(uc, UC_X86_REG_SP, sp);
    flags &= ~(uint64_t)(FlagInterrupt | FlagTrap);
    uc_reg_write(uc, UC_X86_REG_EFLAGS, &flags);
    setReg16(uc, UC_X86_REG_CS, vSeg);
    setReg16(uc, UC_X86_REG_IP, vOff);
}

void onCode(uc_engine* uc, uint64_t address, uint32_t, void* user) {
    Machine& m = *(Machine*)user;
    if (address < MemoryBytes) ++m.counts[address];
    if (++m.instructions >= m.limit) {
        m.fault = "instruction limit reached";
        m.stopped = true;
        uc_emu_stop(uc);
    }
}

// Port 60h: the scan code of the key pressed; 61h: the keyboard acknowledge bit; 20h/21h the
// interrupt controller, whose in-service register an OCW3 of 0Bh makes readable at 20h.
uint32_t onIn(uc_engine*, uint32_t port, int, void* user) {
    Machine& m = *(Machine*)user;
    switch (port) {
    case 0x60: return m.port60;
    case 0x61: return m.port61;
    case 0x20: return m.readInService ? m.inService : 0;
    default: return 0xFF;
    }
}

void onOut(uc_engine*, uint32_t port, int, uint32_t value, void* user) {
    Machine& m = *(Machine*)user;
    if (port == 0x61) m.port61 = (uint8_t)value;
    if (port != 0x20) return;
    if (value == 0x20) {  // non-specific end of interrupt: the highest priority in service
        for (int b = 0; b < 8; ++b)
            if (m.inService & (1 << b)) {
                m.inService &= (uint8_t) ~(1 << b);
                break;
            }
    } else if (value == 0x0B)
        m.readInService = true;
    else if (value == 0x0A)
        m.readInService = false;
}

std::vector<uint8_t> readFile(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        fprintf(stderr, "tavik_profile: cannot open %s\n", path.c_str());
        exit(2);
    }
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) data.insert(data.end(), buf, buf + n);
    fclose(f);
    return data;
}

// The code symbols of tavik.elf by address, demangled, through binutils' nm.
std::vector<Symbol> readSymbols(const std::string& elf, uint32_t base) {
    std::string cmd = "nm -n -C --defined-only '" + elf + "'";
    FILE* p = popen(cmd.c_str(), "r");
    std::vector<Symbol> out;
    if (p == nullptr) return out;
    char line[4096];
    while (fgets(line, sizeof line, p)) {
        unsigned long value = 0;
        char type = 0;
        int used = 0;
        if (sscanf(line, "%lx %c %n", &value, &type, &used) < 2) continue;
        if (strchr("TtWw", type) == nullptr) continue;
        std::string name = line + used;
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        out.push_back({base + (uint32_t)value, name});
    }
    pclose(p);
    std::stable_sort(out.begin(), out.end(), [](const Symbol& a, const Symbol& b) { return a.linear < b.linear; });
    return out;
}

struct Row {
    std::string name;
    uint64_t count;
};

void report(const Machine& m, const std::vector<Symbol>& symbols, uint32_t base, const char* what, size_t top) {
    std::map<std::string, uint64_t> byName;
    uint64_t total = 0;
    for (uint32_t a = 0; a < MemoryBytes; ++a) {
        uint64_t c = m.counts[a];
        if (c == 0) continue;
        total += c;
        std::string name;
        if (a >= linear(IvtStubSegment, 0))
            name = "(BIOS and DOS stubs)";
        else if (a < base)
            name = "(below the program)";
        else {
            auto it = std::upper_bound(symbols.begin(), symbols.end(), a,
                                       [](uint32_t v, const Symbol& s) { return v < s.linear; });
            name = it == symbols.begin() ? "(no symbol)" : std::prev(it)->name;
        }
        byName[name] += c;
    }
    std::vector<Row> rows;
    for (auto& [name, c] : byName) rows.push_back({name, c});
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.count > b.count; });
    uint64_t calls = 0;
    for (auto& [ah, c] : m.int21) calls += c;
    printf("%s: %llu instructions, %llu INT 21h calls", what, (unsigned long long)total, (unsigned long long)calls);
    double cycles = (double)total + DosboxCyclesPerInt21 * (double)calls;
    printf("; DOSBox at cycles=fixed 3000 would take %.0f cycles, %.1f ticks\n", cycles, cycles / CyclesPerTick);
    printf("  %-64s %12s %6s\n", "function (exclusive)", "instructions", "share");
    for (size_t i = 0; i < rows.size() && i < top; ++i)
        printf("  %-64.64s %12llu %5.1f%%\n", rows[i].name.c_str(), (unsigned long long)rows[i].count,
               100.0 * (double)rows[i].count / (double)std::max<uint64_t>(total, 1));
    // The frame readers, the pop-up's and the search's: their instructions for each byte DOS
    // delivered meanwhile.
    static const char* const Readers[] = {"hyperReadLine(",   "hyperSeek(",    "takeLine",      "rawRefill(",
                                          "rawGet(",          "rawSeek(",      "dosRead(",      "tableReadLine",
                                          "tableSlowChar",    "decodeSymbol(", "readExpanded(", "squeezedSeek(",
                                          "readSqueezedLine", "readPlainLine"};
    uint64_t reading = 0;
    for (auto& [name, c] : byName)
        for (const char* r : Readers)
            if (name.compare(0, strlen(r), r) == 0) reading += c;
    if (strcmp(what, "Pop-up") == 0 && m.bytesRead > 0)
        printf("  frame reading: %llu instructions for %llu bytes read, %.1f a byte (goal: at most %d, %s)\n",
               (unsigned long long)reading, (unsigned long long)m.bytesRead, (double)reading / (double)m.bytesRead,
               m.squeezed ? 30 : 5, m.squeezed ? "squeezed" : "plain");
    printf("  INT 21h calls by AH:");
    for (auto& [ah, c] : m.int21) printf(" %02Xh=%llu", ah, (unsigned long long)c);
    printf("\n  other interrupts:");
    for (auto& [n, c] : m.otherInts) printf(" %02Xh=%llu", n, (unsigned long long)c);
    printf("\n");
}

// Memory as MS-DOS leaves it for a .COM: the vector table, the BIOS data area, DOS's data
// with the list of lists and the MCB chain, the parent's PSP and the program's.
void buildMachine(Machine& m, const std::vector<uint8_t>& image, const std::string& tail) {
    uc_mem_map(m.uc, 0, MemoryBytes, UC_PROT_ALL);
    for (uint32_t n = 0; n < 256; ++n) {
        bool userVector = n >= 0x60 && n <= 0x67;  // free for programs: null
        wr16(m, n * 4, userVector ? 0 : (uint16_t)(n * 8));
        wr16(m, n * 4 + 2, userVector ? 0 : IvtStubSegment);
        uint8_t stub[5] = {0xCD, (uint8_t)n, 0xCA, 0x02, 0x00};  // INT n; RETF 2
        uc_mem_write(m.uc, linear(IvtStubSegment, (uint16_t)(n * 8)), stub, sizeof stub);
    }
    wr8(m, linear(IvtStubSegment, SentinelOffset), 0xF4);
    wr16(m, bda(0x10), 0x0021);  // equipment: colour 80x25
    wr8(m, bda(0x49), 3);
    wr16(m, bda(0x4A), 80);
    wr16(m, bda(0x4C), 4096);
    wr16(m, bda(0x60), 0x0607);
    wr8(m, bda(0x84), 24);
    for (uint32_t i = 0; i < 4000; i += 2) wr16(m, linear(VideoSegment, (uint16_t)i), 0x0720);

    wr16(m, linear(DosDataSegment, CurrentPspOffset), ProgramPsp);
    wr16(m, linear(DosDataSegment, 0x22), 0x0080);
    wr16(m, linear(DosDataSegment, 0x24), ProgramPsp);
    wr16(m, linear(DosDataSegment, ListOfListsOffset - 2), FirstMcb);
    // DOS's own block up to the parent, the parent's, then the program's block to 640 KB.
    auto mcb = [&](uint16_t seg, char type, uint16_t owner, uint16_t size) {
        wr8(m, linear(seg, 0), (uint8_t)type);
        wr16(m, linear(seg, 1), owner);
        wr16(m, linear(seg, 3), size);
    };
    mcb(FirstMcb, 'M', 0x0008, (uint16_t)(ShellPsp - FirstMcb - 2));
    mcb(ShellPsp - 1, 'M', ShellPsp, (uint16_t)(ProgramPsp - ShellPsp - 1));
    mcb(ProgramPsp - 1, 'Z', ProgramPsp, (uint16_t)(MemoryTop - ProgramPsp));
    wr16(m, linear(ShellPsp, 0), 0x20CD);
    wr16(m, linear(ShellPsp, 0x16), ShellPsp);

    uint32_t psp = linear(ProgramPsp, 0);
    wr16(m, psp + 0, 0x20CD);       // INT 20h
    wr16(m, psp + 2, MemoryTop);    // the segment past the block
    wr16(m, psp + 0x16, ShellPsp);  // parent
    wr16(m, psp + 0x2C, 0);         // no environment
    wr8(m, psp + 0x80, (uint8_t)tail.size());
    uc_mem_write(m.uc, psp + 0x81, tail.data(), tail.size());
    wr8(m, psp + 0x81 + tail.size(), 0x0D);
    uc_mem_write(m.uc, psp + 0x100, image.data(), image.size());
}

int run(Machine& m, uint16_t cs, uint16_t ip, uint32_t until) {
    setReg16(m.uc, UC_X86_REG_CS, cs);
    m.stopped = false;
    uc_err e = uc_emu_start(m.uc, linear(cs, ip), until, 0, 0);
    if (e != UC_ERR_OK) {
        uint16_t c = reg16(m.uc, UC_X86_REG_CS), i = reg16(m.uc, UC_X86_REG_IP);
        fprintf(stderr, "tavik_profile: emulation stopped at %04X:%04X: %s\n", c, i, uc_strerror(e));
        return 1;
    }
    if (!m.fault.empty()) {
        fprintf(stderr, "tavik_profile: %s at %04X:%04X\n", m.fault.c_str(), reg16(m.uc, UC_X86_REG_CS),
                reg16(m.uc, UC_X86_REG_IP));
        return 1;
    }
    return 0;
}

// Enters vector n as the hardware would, over the shell's stack, returning to the sentinel.
int raise(Machine& m, uint8_t n) {
    uc_engine* uc = m.uc;
    uint16_t sp = 0x0400;
    setReg16(uc, UC_X86_REG_SS, ShellStackSegment);
    sp = (uint16_t)(sp - 2);
    wr16(m, linear(ShellStackSegment, sp), 0x0202);  // IF set
    sp = (uint16_t)(sp - 2);
    wr16(m, linear(ShellStackSegment, sp), IvtStubSegment);
    sp = (uint16_t)(sp - 2);
    wr16(m, linear(ShellStackSegment, sp), SentinelOffset);
    setReg16(uc, UC_X86_REG_SP, sp);
    for (int r : {UC_X86_REG_DS, UC_X86_REG_ES}) setReg16(uc, r, ShellPsp);
    uint64_t flags = 0x0002;
    uc_reg_write(uc, UC_X86_REG_EFLAGS, &flags);
    return run(m, rd16(m, n * 4u + 2), rd16(m, n * 4u), linear(IvtStubSegment, SentinelOffset));
}

std::vector<uint16_t> parseKeys(const std::string& text) {
    static const std::map<std::string, uint16_t> named = {
        {"esc", 0x011B},  {"tab", 0x0F09},  {"enter", 0x1C0D}, {"f3", 0x3D00},  {"f2", 0x3C00},   {"pgdn", 0x5100},
        {"pgup", 0x4900}, {"home", 0x4700}, {"space", 0x3920}, {"f10", 0x4400}, {"idle", IdleKey}};
    std::vector<uint16_t> keys;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string k = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        auto it = named.find(k);
        if (it != named.end())
            keys.push_back(it->second);
        else if (k.size() == 1)
            keys.push_back((uint16_t)(unsigned char)k[0]);
        else if (!k.empty()) {
            fprintf(stderr, "tavik_profile: unknown key %s\n", k.c_str());
            exit(2);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return keys;
}

void clearCounts(Machine& m) {
    std::fill(m.counts.begin(), m.counts.end(), 0);
    m.instructions = 0;
    m.int21.clear();
    m.otherInts.clear();
    m.bytesRead = 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    std::string popupKeys, word = "copy";
    bool popup = false, showScreen = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--popup" && i + 1 < argc) {
            popup = true;
            popupKeys = argv[++i];
        } else if (a == "--word" && i + 1 < argc)
            word = argv[++i];
        else if (a == "--screen")
            showScreen = true;
        else
            args.push_back(a);
    }
    size_t top = 25;
    if (args.size() == 4) top = (size_t)strtoul(args[3].c_str(), nullptr, 10);
    if (args.size() < 3 || args.size() > 4 || top == 0) {
        fprintf(stderr,
                "usage: tavik_profile [--popup KEYS] [--word WORD] [--screen] TAVIK.COM tavik.elf HELPFILE [TOP]\n");
        return 2;
    }
    std::vector<uint8_t> image = readFile(args[0]);
    if (image.size() > 0xFF00) {
        fprintf(stderr, "tavik_profile: %s is too large for a .COM\n", args[0].c_str());
        return 2;
    }
    uint32_t base = linear(ProgramPsp, 0);
    std::vector<Symbol> symbols = readSymbols(args[1], base);
    if (symbols.empty()) {
        fprintf(stderr, "tavik_profile: no symbols in %s\n", args[1].c_str());
        return 2;
    }

    auto m = std::make_unique<Machine>();
    m->hostFile = args[2];
    size_t slash = args[2].find_last_of('/');
    m->dosName = args[2].substr(slash == std::string::npos ? 0 : slash + 1);
    std::vector<uint8_t> input = readFile(args[2]);
    long inputBytes = (long)input.size();
    m->squeezed = input.size() >= 2 && input[0] == 0x76 && input[1] == 0xFF;
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &m->uc) != UC_ERR_OK) {
        fprintf(stderr, "tavik_profile: no unicorn\n");
        return 1;
    }
    buildMachine(*m, image, " " + m->dosName);
    uc_hook h;
    uc_hook_add(m->uc, &h, UC_HOOK_INTR, (void*)onInterrupt, m.get(), 1, 0);
    uc_hook_add(m->uc, &h, UC_HOOK_CODE, (void*)onCode, m.get(), 1, 0);
    uc_hook_add(m->uc, &h, UC_HOOK_INSN, (void*)onIn, m.get(), 1, 0, UC_X86_INS_IN);
    uc_hook_add(m->uc, &h, UC_HOOK_INSN, (void*)onOut, m.get(), 1, 0, UC_X86_INS_OUT);

    for (int r : {UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) setReg16(m->uc, r, ProgramPsp);
    setReg16(m->uc, UC_X86_REG_SP, 0xFFFE);
    wr16(*m, linear(ProgramPsp, 0xFFFE), 0);  // a RET would reach PSP:0000h, INT 20h
    if (run(*m, ProgramPsp, 0x0100, 0) != 0) return 1;
    if (!m->output.empty() && m->output.back() != '\n') m->output += "\n";
    printf("TAVIK.COM %s said:\n%s", m->dosName.c_str(), m->output.c_str());
    if (m->status == -2)
        printf("(resident, %u paragraphs)\n", m->keptParagraphs);
    else
        printf("(exit status %d)\n", m->status);
    report(*m, symbols, base, "Start-up", top);
    printf("  %.1f instructions per input byte (%ld bytes)\n",
           (double)m->instructions / (double)std::max(inputBytes, 1L), inputBytes);
    if (!popup) return 0;
    if (m->status != -2) {
        fprintf(stderr, "tavik_profile: not resident, no pop-up\n");
        return 1;
    }

    // A prompt with the word typed, the cursor just after it.
    std::string prompt = "C:\\>" + word;
    for (size_t i = 0; i < prompt.size(); ++i) wr8(*m, linear(VideoSegment, (uint16_t)(i * 2)), (uint8_t)prompt[i]);
    wr16(*m, bda(0x50), (uint16_t)prompt.size());
    m->keys = parseKeys(popupKeys);
    clearCounts(*m);
    m->output.clear();
    wr8(*m, bda(0x17), 0x08);  // Alt held
    m->port60 = 0x35;          // the make code of '/'
    m->inService = 0x02;       // IRQ 1
    if (raise(*m, 0x09) != 0) return 1;
    m->inService = 0;
    wr8(*m, bda(0x17), 0x00);
    m->port60 = 0xB5;  // and its release
    int ticks = 0;
    for (; ticks < 100 && m->keysRead == 0 && !m->keysRanOut; ++ticks) {
        wr16(*m, bda(0x6C), (uint16_t)(rd16(*m, bda(0x6C)) + 1));
        m->inService = 0x01;  // IRQ 0
        if (raise(*m, 0x1C) != 0) return 1;
        m->inService = 0;
    }
    if (m->keysRead == 0 && !m->keysRanOut) {
        fprintf(stderr, "tavik_profile: no pop-up after %d ticks\n", ticks);
        return 1;
    }
    if (m->keysRead < m->keys.size() || m->keysRanOut)
        fprintf(stderr, "tavik_profile: the pop-up read %zu of %zu keys%s\n", m->keysRead, m->keys.size(),
                m->keysRanOut ? " and asked for more" : "");
    printf("Pop-up over '%s' with keys %s, from the hotkey over %d tick(s):\n", word.c_str(), popupKeys.c_str(), ticks);
    if (showScreen) printf("The screen at the first key:\n%s", m->firstScreen.c_str());
    report(*m, symbols, base, "Pop-up", top);
    uc_close(m->uc);
    return 0;
}
