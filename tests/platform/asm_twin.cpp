// The assembly twins' core: TAVIK.COM's image out of the built tavik.elf on the emulated 386, its rooms and guards, and the Check that holds host calls to the routines (asm_twin_text.cpp, asm_twin_table.cpp, asm_twin_names.cpp).
#include "tests/platform/asm_twin.h"
#include <gtest/gtest.h>
#include <string.h>
#include <memory>
#include <sstream>
#include "bench/profile/symbols.h"
#include "tests/platform/asm_twin_impl.h"
// The layouts the routines address, as the DOS build wrote them (build/dos/asm_offsets.h).
#include "asm_offsets.h"

namespace asmtwin {

unsigned gChecks = 0;    // Checks alive
unsigned gCompared = 0;  // calls compared so far
unsigned gDiffered = 0;  // of them, those that differed

bool show() { return ++gDiffered <= ShownDifferences; }

namespace {

std::unique_ptr<Image> loadImage() {
    auto im = std::make_unique<Image>();
    ElfImage elf;
    if (!readElf(TAVIK_DOS_ELF, elf, im->error)) return im;
    uint16_t* routines[] = {&im->takeLine,      &im->skipLines,     &im->passLines, &im->passLine, &im->tableRun,
                            &im->tableReadLine, &im->readPlainLine, &im->markNames, &im->nextLink};
    const char* names[] = {"takeLine",      "skipLines",     "passLines", "passLine", "tableRun",
                           "tableReadLine", "readPlainLine", "markNames", "nextLink"};
    for (int i = 0; i < 9; ++i) {
        int64_t v = elf.find(names[i]);
        if (v < 0) im->error = std::string("no ") + names[i] + " in " TAVIK_DOS_ELF;
        *routines[i] = (uint16_t)v;
    }
    int64_t slow = elf.find("tableSlowChar"), refill = elf.find("rawRefill"), bssEnd = elf.find("__bss_end"),
            ceiling = elf.find("__startup_only_start");
    if (slow < 0 || refill < 0 || bssEnd < 0 || ceiling < 0)
        im->error = "no tableSlowChar, rawRefill, __bss_end or __startup_only_start";
    if (!im->error.empty()) return im;
    im->cpu.load(elf, Segment);
    uint8_t patch[] = {0xCD, SlowCharInt, 0x66, 0xC3};
    im->cpu.write(im->at((uint16_t)slow), patch, sizeof patch);
    patch[1] = RefillInt;
    im->cpu.write(im->at((uint16_t)refill), patch, sizeof patch);
    uint16_t base = (uint16_t)((bssEnd + 15) & ~15);
    im->structAt = base;
    im->cellsAt = (uint16_t)(base + 0x40);
    im->lineAt = (uint16_t)(base + 0x80);
    im->dotAt = (uint16_t)(base + 0x1C0);
    im->tableAt = (uint16_t)(base + 0x200);
    im->nodesAt = (uint16_t)(base + 0x400);
    im->outAt = (uint16_t)(base + 0x800);
    im->inputAt = (uint16_t)(im->outAt + OutRoom + GuardBytes);
    if ((int64_t)(im->inputAt + InputRoom + sizeof Beyond) > ceiling) im->error = "no room for the inputs above .bss";
    Image* self = im.get();
    im->cpu.onInterrupt = [self](uint8_t n) {
        if (n == RefillInt && self->refillFile != nullptr) return refillFor(*self);
        if (n != SlowCharInt || self->slowState == nullptr) return self->cpu.stop("INT " + std::to_string(n));
        SqueezeState& s = *self->slowState;
        if (self->cpu.reg(UC_X86_REG_EAX) != StateToken) self->slowFault = "tableSlowChar not given the state in EAX";
        getCursor(*self, s.cursor);
        int16_t c = tableSlowChar(&s);
        if (*s.cursor.fill > InputRoom) self->slowFault = "the buffer holds more than the test's room";
        putCursor(*self, s.cursor);
        self->cpu.setReg(UC_X86_REG_EAX, (uint16_t)c);
    };
    return im;
}

}  // namespace

Image& image() {
    static std::unique_ptr<Image> im = loadImage();
    return *im;
}

void putGuard(Image& im, uint16_t offset) {
    uint8_t guard[GuardBytes];
    memset(guard, GuardByte, sizeof guard);
    im.cpu.write(im.at(offset), guard, sizeof guard);
}
bool guardIntact(const Image& im, uint16_t offset) {
    uint8_t guard[GuardBytes];
    im.cpu.read(im.at(offset), guard, sizeof guard);
    for (uint8_t b : guard)
        if (b != GuardByte) return false;
    return true;
}
void putInput(Image& im, const uint8_t* p, uint16_t n) {
    im.cpu.write(im.at(im.inputAt), p, n);
    im.cpu.write(im.at((uint16_t)(im.inputAt + n)), Beyond, sizeof Beyond);
}

std::string shown(const void* data, size_t n, size_t limit) {
    std::ostringstream o;
    const uint8_t* p = (const uint8_t*)data;
    o << '"';
    for (size_t i = 0; i < n && i < limit; ++i) {
        if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '"' && p[i] != '\\')
            o << (char)p[i];
        else
            o << "\\x" << std::hex << (int)(p[i] >> 4) << (int)(p[i] & 15) << std::dec;
    }
    o << (n > limit ? "\"..." : "\"") << " (" << n << " bytes)";
    return o.str();
}

namespace {

static_assert(SieveTextOffset >= SV_AT + 4, "the text lies past TAVIK.COM's LineSieve");

// A place of the host's sieve as the emulated one holds it: p is at, and the bytes from p on
// lie at input; a place before p only needs to lie before it.
uint32_t emulatedPlace(const uint8_t* place, const uint8_t* p, uint16_t input) {
    if (place == nullptr || p == nullptr) return 0;
    return place >= p ? (uint32_t)(input + (place - p)) : (uint32_t)(input - 1);
}

}  // namespace

bool putSieve(Image& im, uint16_t sieveAt, const LineSieve& s, const uint8_t* base, uint16_t baseAt,
              std::string& fault) {
    size_t text = strlen(s.text) + 1;
    if (text > 0x40 - SieveTextOffset) {
        fault = "more text than the test's room";
        return false;
    }
    uint32_t at = im.at(sieveAt);
    im.cpu.write(at + SieveTextOffset, s.text, text);
    im.cpu.wr32(at + SV_P, emulatedPlace(s.p, base, baseAt));
    im.cpu.wr32(at + SV_END, emulatedPlace(s.end, base, baseAt));
    im.cpu.wr32(at + SV_TEXT, (uint32_t)(sieveAt + SieveTextOffset));
    im.cpu.wr16(at + SV_LINES, s.lines);
    im.cpu.wr32(at + SV_FROM, emulatedPlace(s.from, base, baseAt));
    im.cpu.wr32(at + SV_HIT, emulatedPlace(s.hit, base, baseAt));
    im.cpu.wr32(at + SV_AT, (uint32_t)s.at);
    return true;
}

Check::Check() : start_(gCompared) {
    if (gChecks++ == 0) gDiffered = 0;
}
Check::~Check() {
    if (--gChecks == 0 && gDiffered > ShownDifferences)
        ADD_FAILURE() << gDiffered - ShownDifferences << " more calls differed from their C++ bodies";
}
unsigned Check::calls() const { return gCompared - start_; }

}  // namespace asmtwin
