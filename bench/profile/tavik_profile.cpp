// Instruction counts per function of the real TAVIK.COM, run on the unicorn x86 emulator under a small DOS and BIOS of the profiler's own.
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
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/profile/machine.h"
#include "bench/profile/report.h"
#include "bench/profile/symbols.h"
#include "tools/squeezer.h"

namespace {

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

std::vector<uint16_t> parseKeys(const std::string& text) {
    static const std::map<std::string, uint16_t> named = {
        {"esc", 0x011B},  {"tab", 0x0F09},  {"enter", 0x1C0D}, {"f3", 0x3D00},  {"f2", 0x3C00},       {"pgdn", 0x5100},
        {"pgup", 0x4900}, {"home", 0x4700}, {"space", 0x3920}, {"f10", 0x4400}, {"idle", Pc::IdleKey}};
    std::vector<uint16_t> keys;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string k = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        auto it = named.find(k);
        if (it != named.end()) {
            keys.push_back(it->second);
        } else if (k.size() == 1) {
            keys.push_back((uint16_t)(unsigned char)k[0]);
        } else if (!k.empty()) {
            fprintf(stderr, "tavik_profile: unknown key %s\n", k.c_str());
            exit(2);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return keys;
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
        } else if (a == "--word" && i + 1 < argc) {
            word = argv[++i];
        } else if (a == "--screen") {
            showScreen = true;
        } else {
            args.push_back(a);
        }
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
    ElfImage elf;
    std::string error;
    if (!readElf(args[1], elf, error)) {
        fprintf(stderr, "tavik_profile: %s\n", error.c_str());
        return 2;
    }
    const uint32_t base = linear(Pc::ProgramPsp, 0);

    auto pc = std::make_unique<Pc>();
    Cpu& cpu = pc->cpu;
    pc->hostFile = args[2];
    size_t slash = args[2].find_last_of('/');
    pc->dosName = args[2].substr(slash == std::string::npos ? 0 : slash + 1);
    std::vector<uint8_t> input = readFile(args[2]);
    long inputBytes = (long)input.size();
    pc->squeezed = input.size() >= 2 && input[0] == 0x76 && input[1] == 0xFF;
    pc->fileBytes = input.size();
    pc->textBytes = input.size();
    if (pc->squeezed) {
        std::vector<uint8_t> text;
        std::string name, why;
        if (squeezer::unsqueeze(input, text, name, why)) pc->textBytes = text.size();
    }
    pc->build(image, " " + pc->dosName);

    for (int r : {UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) cpu.setReg(r, Pc::ProgramPsp);
    cpu.setReg(UC_X86_REG_SP, 0xFFFE);
    cpu.wr16(linear(Pc::ProgramPsp, 0xFFFE), 0);  // a RET would reach PSP:0000h, INT 20h
    if (pc->run(Pc::ProgramPsp, 0x0100, 0) != 0) return 1;
    if (!pc->output.empty() && pc->output.back() != '\n') pc->output += "\n";
    printf("TAVIK.COM %s said:\n%s", pc->dosName.c_str(), pc->output.c_str());
    if (pc->status == -2)
        printf("(resident, %u paragraphs)\n", pc->keptParagraphs);
    else
        printf("(exit status %d)\n", pc->status);
    report(*pc, elf, base, "Start-up", top);
    printf("  %.1f instructions per input byte (%ld bytes)\n",
           (double)pc->instructions / (double)std::max(inputBytes, 1L), inputBytes);
    if (!popup) return 0;
    if (pc->status != -2) {
        fprintf(stderr, "tavik_profile: not resident, no pop-up\n");
        return 1;
    }

    // A prompt with the word typed, the cursor just after it.
    std::string prompt = "C:\\>" + word;
    for (size_t i = 0; i < prompt.size(); ++i) cpu.wr8(linear(Pc::VideoSegment, (uint16_t)(i * 2)), (uint8_t)prompt[i]);
    cpu.wr16(pc->bda(BdaCursorPos), (uint16_t)prompt.size());
    pc->keys = parseKeys(popupKeys);
    pc->clearCounts();
    pc->output.clear();
    cpu.wr8(pc->bda(BdaShiftState), 0x08);  // Alt held
    pc->port60 = 0x35;                      // the make code of '/'
    pc->inService = 0x02;                   // IRQ 1
    if (pc->raise(0x09) != 0) return 1;
    pc->inService = 0;
    cpu.wr8(pc->bda(BdaShiftState), 0x00);
    pc->port60 = 0xB5;  // and its release
    int ticks = 0;
    for (; ticks < 100 && pc->keysRead == 0 && !pc->keysRanOut; ++ticks) {
        cpu.wr16(pc->bda(BdaTicks), (uint16_t)(cpu.rd16(pc->bda(BdaTicks)) + 1));
        pc->inService = 0x01;  // IRQ 0
        if (pc->raise(0x1C) != 0) return 1;
        pc->inService = 0;
    }
    if (pc->keysRead == 0 && !pc->keysRanOut) {
        fprintf(stderr, "tavik_profile: no pop-up after %d ticks\n", ticks);
        return 1;
    }
    if (pc->keysRead < pc->keys.size() || pc->keysRanOut)
        fprintf(stderr, "tavik_profile: the pop-up read %zu of %zu keys%s\n", pc->keysRead, pc->keys.size(),
                pc->keysRanOut ? " and asked for more" : "");
    printf("Pop-up over '%s' with keys %s, from the hotkey over %d tick(s):\n", word.c_str(), popupKeys.c_str(), ticks);
    if (showScreen) printf("The screen at the first key:\n%s", pc->firstScreen.c_str());
    report(*pc, elf, base, "Pop-up", top);
    return 0;
}
