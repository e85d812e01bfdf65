// tavik_profile: runs the real TAVIK.COM's start-up in an emulated PC and counts instructions per function.
//
//     tavik_profile TAVIK.COM TAVIK.ELF HELPFILE [TOP]
//
// The processor is Debian's libunicorn in 16-bit mode; DOS and the BIOS are the few services
// the start-up asks for, answered here: INT 21h file functions over host files, vectors,
// version, exit and stay-resident, INT 10h/16h/1Ah enough to be asked. Every instruction's
// address is mapped to the function of tavik.elf (nm) that holds it; the run ends at the
// program's INT 21h AH=31h (resident) or AH=4Ch. It prints the functions by instructions, the
// INT 21h calls, and an estimate of DOSBox's cycles: instructions plus about 830 cycles per
// INT 21h call, and the BIOS ticks that makes at cycles=fixed 3000.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unicorn/unicorn.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint32_t Psp = 0x1000;  // segment of the program's PSP
constexpr uint32_t Base = Psp << 4;
constexpr double CyclesPerDosCall = 830;
constexpr double CyclesPerTick = 3000 * 54.9254;

struct Symbol {
    uint32_t at;
    std::string name;
};

std::vector<Symbol> symbols;
std::vector<uint64_t> counts;
uint64_t outside = 0, total = 0, dosCalls = 0;
std::map<int, FILE*> files;
std::string output;
bool ended = false;
int status = -1;

int symbolAt(uint32_t offset) {
    auto it = std::upper_bound(symbols.begin(), symbols.end(), offset,
                               [](uint32_t v, const Symbol& s) { return v < s.at; });
    return it == symbols.begin() ? -1 : (int)(it - symbols.begin() - 1);
}

void onCode(uc_engine*, uint64_t address, uint32_t, void*) {
    ++total;
    uint64_t offset = address - Base;
    int i = offset < 0x10000 ? symbolAt((uint32_t)offset) : -1;
    if (i < 0) ++outside;
    else ++counts[(size_t)i];
}

uint16_t reg(uc_engine* uc, int r) {
    uint32_t v = 0;
    uc_reg_read(uc, r, &v);
    return (uint16_t)v;
}
void setReg(uc_engine* uc, int r, uint32_t v) { uc_reg_write(uc, r, &v); }
uint32_t linear(uint16_t seg, uint16_t off) { return ((uint32_t)seg << 4) + off; }

void setCarry(uc_engine* uc, bool carry) {
    uint32_t flags = 0;
    uc_reg_read(uc, UC_X86_REG_EFLAGS, &flags);
    flags = carry ? (flags | 1u) : (flags & ~1u);
    uc_reg_write(uc, UC_X86_REG_EFLAGS, &flags);
}
void setZero(uc_engine* uc, bool zero) {
    uint32_t flags = 0;
    uc_reg_read(uc, UC_X86_REG_EFLAGS, &flags);
    flags = zero ? (flags | 0x40u) : (flags & ~0x40u);
    uc_reg_write(uc, UC_X86_REG_EFLAGS, &flags);
}

std::string nameAt(uc_engine* uc, uint32_t at) {
    std::string s;
    char c;
    while (uc_mem_read(uc, at++, &c, 1) == UC_ERR_OK && c != 0) s += c;
    return s;
}

void dos(uc_engine* uc) {
    ++dosCalls;
    uint16_t ax = reg(uc, UC_X86_REG_AX), bx = reg(uc, UC_X86_REG_BX), cx = reg(uc, UC_X86_REG_CX);
    uint16_t dx = reg(uc, UC_X86_REG_DX), ds = reg(uc, UC_X86_REG_DS);
    uint8_t ah = (uint8_t)(ax >> 8), al = (uint8_t)ax;
    bool carry = false;
    switch (ah) {
    case 0x25: {  // set vector AL to DS:DX
        uint16_t v[2] = {dx, ds};
        uc_mem_write(uc, al * 4u, v, 4);
        break;
    }
    case 0x35: {  // get vector AL in ES:BX
        uint16_t v[2];
        uc_mem_read(uc, al * 4u, v, 4);
        setReg(uc, UC_X86_REG_BX, v[0]);
        setReg(uc, UC_X86_REG_ES, v[1]);
        break;
    }
    case 0x30: setReg(uc, UC_X86_REG_AX, 0x0005); break;  // DOS 5.0
    case 0x19: setReg(uc, UC_X86_REG_AX, (ax & 0xFF00) | 2); break;
    case 0x34: setReg(uc, UC_X86_REG_ES, 0x0070); setReg(uc, UC_X86_REG_BX, 0x0100); break;  // InDOS flag
    case 0x51:
    case 0x62: setReg(uc, UC_X86_REG_BX, Psp); break;
    case 0x3D: {  // open DS:DX
        FILE* f = fopen(nameAt(uc, linear(ds, dx)).c_str(), "rb");
        if (f == nullptr) {
            carry = true;
            setReg(uc, UC_X86_REG_AX, 2);
            break;
        }
        int h = 5;
        while (files.count(h)) ++h;
        files[h] = f;
        setReg(uc, UC_X86_REG_AX, (uint32_t)h);
        break;
    }
    case 0x3E:
        if (files.count(bx)) {
            fclose(files[bx]);
            files.erase(bx);
        }
        break;
    case 0x3F: {  // read CX bytes to DS:DX
        if (!files.count(bx)) {
            setReg(uc, UC_X86_REG_AX, 0);
            break;
        }
        std::vector<uint8_t> data(cx);
        size_t n = fread(data.data(), 1, cx, files[bx]);
        uc_mem_write(uc, linear(ds, dx), data.data(), n);
        setReg(uc, UC_X86_REG_AX, (uint32_t)n);
        break;
    }
    case 0x40: {  // write CX bytes from DS:DX
        std::vector<char> data(cx);
        uc_mem_read(uc, linear(ds, dx), data.data(), cx);
        if (bx == 1 || bx == 2) output.append(data.data(), cx);
        setReg(uc, UC_X86_REG_AX, cx);
        break;
    }
    case 0x42: {  // seek to CX:DX from AL
        if (!files.count(bx)) {
            carry = true;
            break;
        }
        long to = (long)(((uint32_t)cx << 16) | dx);
        if (al == 1 || al == 2) to = (long)(int32_t)(((uint32_t)cx << 16) | dx);
        fseek(files[bx], to, al == 0 ? SEEK_SET : al == 1 ? SEEK_CUR : SEEK_END);
        long at = ftell(files[bx]);
        setReg(uc, UC_X86_REG_AX, (uint32_t)at & 0xFFFF);
        setReg(uc, UC_X86_REG_DX, (uint32_t)at >> 16);
        break;
    }
    case 0x44: setReg(uc, UC_X86_REG_DX, bx <= 2 ? 0x80D3 : 0x0002); break;  // a disk file
    case 0x48: carry = true; setReg(uc, UC_X86_REG_AX, 8); setReg(uc, UC_X86_REG_BX, 0); break;
    case 0x49:
    case 0x4A: break;
    case 0x31:
    case 0x4C:
        ended = true;
        status = ah == 0x31 ? 0 : al;
        uc_emu_stop(uc);
        break;
    default:
        fprintf(stderr, "tavik_profile: INT 21h AH=%02Xh answered with nothing\n", ah);
        break;
    }
    setCarry(uc, carry);
}

void onInterrupt(uc_engine* uc, uint32_t number, void*) {
    uint16_t ax = reg(uc, UC_X86_REG_AX);
    switch (number) {
    case 0x21: dos(uc); return;
    case 0x10:
        if ((ax >> 8) == 0x0F) setReg(uc, UC_X86_REG_AX, 0x5003), setReg(uc, UC_X86_REG_BX, 0);
        return;
    case 0x16:
        if ((ax >> 8) == 0x01 || (ax >> 8) == 0x11) setZero(uc, true);  // no key waiting
        else if ((ax >> 8) == 0x02 || (ax >> 8) == 0x12) setReg(uc, UC_X86_REG_AX, 0);
        return;
    case 0x1A: setReg(uc, UC_X86_REG_CX, 0), setReg(uc, UC_X86_REG_DX, 0); return;
    case 0x12: setReg(uc, UC_X86_REG_AX, 640); return;
    default: setCarry(uc, true); return;  // nothing installed there
    }
}

bool readSymbols(const char* elf) {
    std::string command = std::string("nm -n --defined-only '") + elf + "'";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return false;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        unsigned long at;
        char type;
        char name[400];
        if (sscanf(line, "%lx %c %399s", &at, &type, name) == 3 && (type == 't' || type == 'T'))
            symbols.push_back({(uint32_t)at, name});
    }
    pclose(p);
    std::stable_sort(symbols.begin(), symbols.end(), [](const Symbol& a, const Symbol& b) { return a.at < b.at; });
    counts.assign(symbols.size(), 0);
    return !symbols.empty();
}

std::string demangled(const std::string& name) {
    std::string command = "c++filt '" + name + "'";
    FILE* p = popen(command.c_str(), "r");
    char line[512] = "";
    if (p != nullptr) {
        if (fgets(line, sizeof line, p) == nullptr) line[0] = 0;
        pclose(p);
    }
    std::string s = line;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s.empty() ? name : s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "Usage: tavik_profile TAVIK.COM TAVIK.ELF HELPFILE [TOP]\n");
        return 2;
    }
    size_t top = argc > 4 ? (size_t)atoi(argv[4]) : 25;
    if (!readSymbols(argv[2])) {
        fprintf(stderr, "tavik_profile: no symbols in %s\n", argv[2]);
        return 1;
    }
    FILE* com = fopen(argv[1], "rb");
    if (com == nullptr) {
        fprintf(stderr, "tavik_profile: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> image(0x10000 - 0x100);
    size_t length = fread(image.data(), 1, image.size(), com);
    fclose(com);

    uc_engine* uc;
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) return 1;
    uc_mem_map(uc, 0, 0x100000, UC_PROT_ALL);
    uint8_t psp[256] = {0xCD, 0x20};
    psp[2] = 0xFF, psp[3] = 0x9F;  // the block ends at 9FFFh: all conventional memory
    std::string tail = std::string(" ") + argv[3];
    psp[0x80] = (uint8_t)tail.size();
    memcpy(psp + 0x81, tail.data(), tail.size());
    psp[0x81 + tail.size()] = 0x0D;
    uc_mem_write(uc, Base, psp, sizeof psp);
    uc_mem_write(uc, Base + 0x100, image.data(), length);
    uint8_t mode = 3, columns = 80, rows = 24;
    uc_mem_write(uc, 0x449, &mode, 1);
    uc_mem_write(uc, 0x44A, &columns, 1);
    uc_mem_write(uc, 0x484, &rows, 1);
    for (int r : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) setReg(uc, r, Psp);
    setReg(uc, UC_X86_REG_ESP, 0xFFFE);
    setReg(uc, UC_X86_REG_EIP, 0x100);

    uc_hook code, intr;
    uc_hook_add(uc, &code, UC_HOOK_CODE, (void*)onCode, nullptr, 1, 0);
    uc_hook_add(uc, &intr, UC_HOOK_INTR, (void*)onInterrupt, nullptr, 1, 0);
    uc_err err = uc_emu_start(uc, Base + 0x100, 0xFFFFFFFF, 0, 0);
    if (err != UC_ERR_OK && !ended) {
        fprintf(stderr, "tavik_profile: the emulation stopped: %s at %04X\n", uc_strerror(err),
                reg(uc, UC_X86_REG_IP));
    }
    uc_close(uc);

    printf("TAVIK.COM %s: %s, status %d\n", argv[3], ended ? "ended" : "did not end", status);
    fwrite(output.data(), 1, output.size(), stdout);
    double cycles = (double)total + CyclesPerDosCall * (double)dosCalls;
    printf("instructions %llu, INT 21h calls %llu; estimated DOSBox cycles %.0f, %.0f ticks at cycles=fixed 3000\n",
           (unsigned long long)total, (unsigned long long)dosCalls, cycles, cycles / CyclesPerTick);
    std::vector<size_t> order(symbols.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [](size_t a, size_t b) { return counts[a] > counts[b]; });
    for (size_t k = 0; k < order.size() && k < top && counts[order[k]] != 0; ++k) {
        size_t i = order[k];
        printf("%12llu %5.1f%%  %s\n", (unsigned long long)counts[i], 100.0 * (double)counts[i] / (double)total,
               demangled(symbols[i].name).c_str());
    }
    if (outside != 0) printf("%12llu %5.1f%%  (outside the program)\n", (unsigned long long)outside,
                             100.0 * (double)outside / (double)total);
    return ended ? 0 : 1;
}
