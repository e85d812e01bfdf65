// The profiler's report: instruction counts per address summed per function of tavik.elf, the biggest first.
#include "bench/profile/report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// DOSBox charges about this many cycles for an INT 21h call besides the instructions run.
constexpr double DosboxCyclesPerInt21 = 830.0;
constexpr double CyclesPerTick = 3000.0 * 54.925;  // cycles=fixed 3000: 3000 per ms

struct Row {
    std::string name;
    uint64_t count;
};

}  // namespace

void report(const Pc& pc, const ElfImage& image, uint32_t base, const char* what, size_t top) {
    // Every address is charged to the nearest code symbol at or below it; the link script's
    // marks (__startup_only_start) name no function.
    std::vector<std::pair<uint32_t, std::string>> functions;
    for (const ElfSymbol& s : image.symbols)
        if (s.code && s.name.compare(0, 2, "__") != 0) functions.push_back({base + s.value, demangle(s.name)});
    std::map<std::string, uint64_t> byName;
    uint64_t total = 0;
    for (uint32_t a = 0; a < MemoryBytes; ++a) {
        uint64_t c = pc.counts[a];
        if (c == 0) continue;
        total += c;
        std::string name;
        if (a >= linear(Pc::IvtStubSegment, 0)) {
            name = "(BIOS and DOS stubs)";
        } else if (a < base) {
            name = "(below the program)";
        } else {
            auto it =
                std::upper_bound(functions.begin(), functions.end(), a,
                                 [](uint32_t v, const std::pair<uint32_t, std::string>& f) { return v < f.first; });
            name = it == functions.begin() ? "(no symbol)" : std::prev(it)->second;
        }
        byName[name] += c;
    }
    std::vector<Row> rows;
    for (auto& [name, c] : byName) rows.push_back({name, c});
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.count > b.count; });
    uint64_t calls = 0;
    for (auto& [ah, c] : pc.int21) calls += c;
    printf("%s: %llu instructions, %llu INT 21h calls", what, (unsigned long long)total, (unsigned long long)calls);
    double cycles = (double)total + DosboxCyclesPerInt21 * (double)calls;
    printf("; DOSBox at cycles=fixed 3000 would take %.0f cycles, %.1f ticks\n", cycles, cycles / CyclesPerTick);
    printf("  %-64s %12s %6s\n", "function (exclusive)", "instructions", "share");
    for (size_t i = 0; i < rows.size() && i < top; ++i)
        printf("  %-64.64s %12llu %5.1f%%\n", rows[i].name.c_str(), (unsigned long long)rows[i].count,
               100.0 * (double)rows[i].count / (double)std::max<uint64_t>(total, 1));
    // The frame readers, the pop-up's and the search's (the sieve that passes over lines which
    // cannot hold the text it looks for among them): their instructions for each byte DOS
    // delivered meanwhile; for a squeezed file also for each byte of the text those hold.
    static const char* const Readers[] = {"hyperReadLine(", "hyperSeek(",    "takeLine",      "rawRefill",
                                          "rawGet(",        "rawSeek(",      "dosRead(",      "tableReadLine",
                                          "tableSlowChar",  "decodeSymbol(", "readExpanded(", "squeezedSeek(",
                                          "readPlainLine",  "plainRefill",   "passLine",      "readSqueezedLine"};
    uint64_t reading = 0;
    for (auto& [name, c] : byName)
        for (const char* r : Readers)
            if (name.compare(0, strlen(r), r) == 0) reading += c;
    if (strcmp(what, "Pop-up") == 0 && pc.bytesRead > 0) {
        printf("  frame reading: %llu instructions for %llu bytes read, %.1f a byte", (unsigned long long)reading,
               (unsigned long long)pc.bytesRead, (double)reading / (double)pc.bytesRead);
        if (pc.squeezed && pc.fileBytes > 0) {
            double text = (double)pc.bytesRead * (double)pc.textBytes / (double)pc.fileBytes;
            printf(", %.1f a byte of the text they hold (goal: at most 21, squeezed)\n", (double)reading / text);
        } else {
            printf(" (goal: at most 5, plain)\n");
        }
    }
    printf("  INT 21h calls by AH:");
    for (auto& [ah, c] : pc.int21) printf(" %02Xh=%llu", ah, (unsigned long long)c);
    printf("\n  other interrupts:");
    for (auto& [n, c] : pc.otherInts) printf(" %02Xh=%llu", n, (unsigned long long)c);
    printf("\n");
}
