// The DOS routines of platform/dos/*.S run out of the built tavik.elf on the emulated 386, and the --wrap checks that hold each host call of them to its twin.
#include "tests/platform/asm_twin.h"

#include <gtest/gtest.h>
#include <string.h>
#include <memory>
#include <sstream>
#include <vector>

#include "bench/profile/machine.h"
#include "bench/profile/symbols.h"
#include "platform/dosapi.h"
#include "platform/namescan.h"
#include "source/hyperfile_impl.h"
// The layouts the routines address, as the DOS build wrote them (build/dos/asm_offsets.h).
#include "asm_offsets.h"

// The host bodies, under the names the linker's --wrap gives them.
extern "C" {
uint16_t __real_takeLine(LineTake* t, const uint8_t* p, uint16_t n);
uint16_t __real_skipLines(const uint8_t* p, uint16_t n);
void __real_passLines(LineSieve* s);
void __real_passLine(LineSieve* s);
uint16_t __real_tableRun(TableRun& run);
char* __real_tableReadLine(TableCursor& c, char* line, void* state, LineSieve* sieve);
char* __real_readPlainLine(char* buf, PlainText* t, LineSieve* sieve);
void __real_markNames(NameScan* s);
int16_t __real_nextLink(NameScan* s);
}

namespace asmtwin {
namespace {

// The copy's segment; the routines' data lies in its heap room above .bss, their stack at the top.
constexpr uint16_t Segment = 0x1000;
constexpr uint16_t StackTop = 0xFFF0;
// tableSlowChar's first bytes in the image become INT F0h; RETL: the test serves the call with
// the host's own, on the state the emulated loop works on.
constexpr uint8_t SlowCharInt = 0xF0;
// rawRefill's likewise INT F1h: the host's own on the file the emulated reader works on.
constexpr uint8_t RefillInt = 0xF1;
constexpr uint16_t LineRoom = LineBufferSize;
constexpr uint16_t OutRoom = 1024;
constexpr uint16_t InputRoom = 8192;
constexpr uint16_t GuardBytes = 32;
constexpr uint8_t GuardByte = 0xA5;
// After an input, bytes a routine that read too far would act on.
constexpr char Beyond[] = "\n.\r\x1A\n\r.\x1A";
constexpr uint32_t StateToken = 0x00005157;  // the state argument tableReadLine passes on

unsigned gChecks = 0;    // Checks alive
unsigned gCompared = 0;  // calls compared so far
unsigned gDiffered = 0;  // of them, those that differed
// A fault in a routine makes most calls differ: the first few are shown, the rest counted.
constexpr unsigned ShownDifferences = 8;

// Counts a difference; true when it is to be shown.
bool show() { return ++gDiffered <= ShownDifferences; }

struct Image {
    Cpu cpu;
    std::string error;  // why the image cannot be used
    uint16_t takeLine = 0, skipLines = 0, passLines = 0, passLine = 0, tableRun = 0, tableReadLine = 0,
             readPlainLine = 0, markNames = 0, nextLink = 0;
    uint16_t structAt = 0, cellsAt = 0, lineAt = 0, dotAt = 0, tableAt = 0, nodesAt = 0, outAt = 0, inputAt = 0;
    SqueezeState* slowState = nullptr;  // whose tableSlowChar the emulated call stands for
    HyperFile* refillFile = nullptr;    // whose rawRefill the emulated call stands for
    std::string slowFault;

    uint32_t at(uint16_t offset) const { return linear(Segment, offset); }
};

void putCursor(Image& im, const TableCursor& c);
void getCursor(Image& im, TableCursor& c);
void refillFor(Image& im);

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

void putCursor(Image& im, const TableCursor& c) {
    uint32_t s = im.at(im.structAt);
    im.cpu.wr32(s + CUR_LOOKUP, c.lookup != nullptr ? im.tableAt : 0);
    im.cpu.wr32(s + CUR_BUFFER, im.cellsAt);
    im.cpu.wr32(s + CUR_NEXT, im.cellsAt + 4u);
    im.cpu.wr32(s + CUR_FILL, im.cellsAt + 6u);
    im.cpu.wr16(s + CUR_BIT_INDEX, (uint16_t)c.bitIndex);
    im.cpu.wr16(s + CUR_CURRENT, (uint16_t)c.currentByte);
    im.cpu.wr16(s + CUR_REPEAT, (uint16_t)c.repeatCount);
    im.cpu.wr16(s + CUR_LAST, (uint16_t)c.lastValue);
    im.cpu.wr32(s + CUR_NODES, c.nodes != nullptr ? im.nodesAt : 0);
    im.cpu.wr8(s + CUR_ESCAPE, c.escape);
    if (c.nodes != nullptr) im.cpu.write(im.at(im.nodesAt), c.nodes, 512 * sizeof(int16_t));
    im.cpu.wr32(im.at(im.cellsAt), im.inputAt);
    im.cpu.wr16(im.at(im.cellsAt) + 4, *c.next);
    im.cpu.wr16(im.at(im.cellsAt) + 6, *c.fill);
    putInput(im, *c.buffer, *c.fill);
    if (c.lookup != nullptr) im.cpu.write(im.at(im.tableAt), c.lookup, TableEntries * sizeof(uint16_t));
}

void getCursor(Image& im, TableCursor& c) {
    uint32_t s = im.at(im.structAt);
    c.bitIndex = (int16_t)im.cpu.rd16(s + CUR_BIT_INDEX);
    c.currentByte = (int16_t)im.cpu.rd16(s + CUR_CURRENT);
    c.repeatCount = (int16_t)im.cpu.rd16(s + CUR_REPEAT);
    c.lastValue = (int16_t)im.cpu.rd16(s + CUR_LAST);
    *c.next = im.cpu.rd16(im.at(im.cellsAt) + 4);
    if (im.cpu.rd16(im.at(im.cellsAt) + 6) != *c.fill) im.slowFault = "the buffer's fill changed";
}

// Where a run's room begins: at its line when that lies in the room before out.
char* roomStart(const TableRun& run) {
    bool lineInRoom = run.line <= run.out && run.out - run.line <= OutRoom;
    return lineInRoom ? const_cast<char*>(run.line) : run.out;
}

std::string shown(const void* data, size_t n, size_t limit = 48) {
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

std::string shownTake(const LineTake& t, uint16_t used) {
    std::ostringstream o;
    o << "used " << used << ", count " << t.count << ", keep " << (int)t.keep << ", complete " << (int)t.complete;
    return o.str();
}

std::string shownRun(const TableRun& run, const char* room, uint16_t ended) {
    std::ostringstream o;
    o << "ended " << ended << ", out +" << (run.out - room) << ", bits " << std::hex << run.bits << std::dec
      << ", count " << (int)run.count << ", last " << (int)run.last;
    return o.str();
}

std::string shownCursor(const TableCursor& c) {
    std::ostringstream o;
    o << "bit " << c.bitIndex << ", byte " << c.currentByte << ", repeat " << c.repeatCount << ", last " << c.lastValue
      << ", next " << *c.next << ", fill " << *c.fill;
    return o.str();
}

}  // namespace

Check::Check() : start_(gCompared) {
    if (gChecks++ == 0) gDiffered = 0;
}
Check::~Check() {
    if (--gChecks == 0 && gDiffered > ShownDifferences)
        ADD_FAILURE() << gDiffered - ShownDifferences << " more calls differed from their C++ bodies";
}
unsigned Check::calls() const { return gCompared - start_; }

uint16_t dosTakeLine(LineTake& t, const uint8_t* p, uint16_t n, std::string& fault) {
    Image& im = image();
    if (!(fault = im.error).empty()) return 0;
    if (n > InputRoom) {
        fault = "more input than the test's room";
        return 0;
    }
    uint32_t s = im.at(im.structAt);
    im.cpu.wr32(s + T_LINE, im.lineAt);
    im.cpu.wr16(s + T_COUNT, t.count);
    im.cpu.wr8(s + T_KEEP, t.keep);
    im.cpu.wr8(s + T_COMPLETE, t.complete);
    im.cpu.write(im.at(im.lineAt), t.line, LineRoom);
    putGuard(im, (uint16_t)(im.lineAt + LineRoom));
    putInput(im, p, n);
    uint32_t used = im.cpu.callNear(Segment, im.takeLine, StackTop, {im.structAt, im.inputAt, n}, {}, fault);
    t.count = im.cpu.rd16(s + T_COUNT);
    t.keep = im.cpu.rd8(s + T_KEEP);
    t.complete = im.cpu.rd8(s + T_COMPLETE);
    im.cpu.read(im.at(im.lineAt), t.line, LineRoom);
    if (fault.empty() && !guardIntact(im, (uint16_t)(im.lineAt + LineRoom))) fault = "wrote past the line's room";
    return (uint16_t)used;
}

uint16_t dosSkipLines(const uint8_t* p, uint16_t n, std::string& fault) {
    Image& im = image();
    if (!(fault = im.error).empty()) return 0;
    if (n > InputRoom) {
        fault = "more input than the test's room";
        return 0;
    }
    putInput(im, p, n);
    return (uint16_t)im.cpu.callNear(Segment, im.skipLines, StackTop, {im.inputAt, n}, {}, fault);
}

namespace {

// Where the sieve (its text after it) lies for the routines: in the room tableRun's '.' takes.
constexpr uint16_t SieveTextOffset = 32;
static_assert(SieveTextOffset >= SV_AT + 4, "the text lies past TAVIK.COM's LineSieve");

// A place of the host's sieve as the emulated one holds it: p is at, and the bytes from p on
// lie at input; a place before p only needs to lie before it.
uint32_t emulatedPlace(const uint8_t* place, const uint8_t* p, uint16_t input) {
    if (place == nullptr || p == nullptr) return 0;
    return place >= p ? (uint32_t)(input + (place - p)) : (uint32_t)(input - 1);
}

// Puts the sieve s (its text included) at sieveAt for a call, the bytes from base on at baseAt.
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

}  // namespace

void dosPassLines(LineSieve& s, std::string& fault, bool one) {
    Image& im = image();
    if (!(fault = im.error).empty()) return;
    size_t n = (size_t)(s.end - s.p);
    if (n > InputRoom) {
        fault = "more input than the test's room";
        return;
    }
    putInput(im, s.p, (uint16_t)n);
    if (!putSieve(im, im.dotAt, s, s.p, im.inputAt, fault)) return;
    (void)im.cpu.callNear(Segment, one ? im.passLine : im.passLines, StackTop, {im.dotAt}, {}, fault);
    uint32_t st = im.at(im.dotAt);
    uint32_t p = im.cpu.rd32(st + SV_P) - im.inputAt, from = im.cpu.rd32(st + SV_FROM),
             hit = im.cpu.rd32(st + SV_HIT) - im.inputAt;
    if (fault.empty() && (p > n || im.cpu.rd32(st + SV_END) != im.inputAt + n ||
                          im.cpu.rd32(st + SV_TEXT) != (uint32_t)(im.dotAt + SieveTextOffset)))
        fault = "p out of bounds, or end or text changed";
    if (!fault.empty()) return;
    // Back in the host's terms: the places from the p it was given.
    const uint8_t* start = s.p;
    s.p = start + p;
    s.hit = start + hit;
    if (from >= im.inputAt) s.from = start + (from - im.inputAt);
    s.lines = im.cpu.rd16(st + SV_LINES);
}

uint16_t dosTableRun(TableRun& run, std::string& fault) {
    Image& im = image();
    if (!(fault = im.error).empty()) return 0;
    char* room = roomStart(run);
    size_t roomBytes = (size_t)(run.outEnd - room), inBytes = (size_t)(run.inEnd - run.in);
    if (roomBytes > OutRoom || inBytes > InputRoom) {
        fault = "more room or input than the test's";
        return 0;
    }
    bool lineInRoom = room == run.line;
    im.cpu.write(im.at(im.outAt), room, roomBytes);
    putGuard(im, (uint16_t)(im.outAt + roomBytes));
    if (!lineInRoom) im.cpu.wr8(im.at(im.dotAt), (uint8_t)run.line[0]);
    putInput(im, run.in, (uint16_t)inBytes);
    im.cpu.write(im.at(im.tableAt), run.table, TableEntries * sizeof(uint16_t));
    im.cpu.write(im.at(im.nodesAt), run.nodes, 512 * sizeof(int16_t));
    uint32_t s = im.at(im.structAt);
    im.cpu.wr32(s + RUN_IN, im.inputAt);
    im.cpu.wr32(s + RUN_IN_END, (uint32_t)(im.inputAt + inBytes));
    im.cpu.wr32(s + RUN_OUT, (uint32_t)(im.outAt + (run.out - room)));
    im.cpu.wr32(s + RUN_OUT_END, (uint32_t)(im.outAt + roomBytes));
    im.cpu.wr32(s + RUN_LINE, lineInRoom ? im.outAt : im.dotAt);
    im.cpu.wr32(s + RUN_TABLE, im.tableAt);
    im.cpu.wr32(s + RUN_BITS, run.bits);
    im.cpu.wr8(s + RUN_COUNT, run.count);
    im.cpu.wr8(s + RUN_LAST, run.last);
    im.cpu.wr8(s + RUN_ESCAPE, run.escape);
    im.cpu.wr32(s + RUN_NODES, im.nodesAt);
    uint32_t ended = im.cpu.callNear(Segment, im.tableRun, StackTop, {im.structAt}, {}, fault);
    uint32_t in = im.cpu.rd32(s + RUN_IN) - im.inputAt, out = im.cpu.rd32(s + RUN_OUT) - im.outAt;
    if (fault.empty() && (in > inBytes || out > roomBytes)) fault = "in or out moved out of bounds";
    if (!fault.empty()) return 0;
    run.in += in;
    run.out = room + out;
    run.bits = im.cpu.rd32(s + RUN_BITS);
    run.count = im.cpu.rd8(s + RUN_COUNT);
    run.last = im.cpu.rd8(s + RUN_LAST);
    im.cpu.read(im.at(im.outAt), room, roomBytes);
    if (!guardIntact(im, (uint16_t)(im.outAt + roomBytes))) fault = "wrote at or past outEnd";
    return (uint16_t)ended;
}

namespace {

// The pop-up's loop on the state's own cursor; the slow characters come from the host's
// tableSlowChar on that state, so the file is read as the host reads it.
char* dosTableReadLine(TableCursor& c, char* line, SqueezeState& s, LineSieve* sieve, std::string& fault) {
    Image& im = image();
    if (!(fault = im.error).empty()) return nullptr;
    if (&s.cursor != &c || *c.fill > InputRoom) {
        fault = "a cursor the test does not know";
        return nullptr;
    }
    putCursor(im, c);
    im.cpu.write(im.at(im.lineAt), line, LineRoom);
    putGuard(im, (uint16_t)(im.lineAt + LineRoom));
    if (sieve != nullptr && !putSieve(im, im.dotAt, *sieve, nullptr, 0, fault)) return nullptr;
    im.slowState = &s;
    im.slowFault.clear();
    uint32_t got = im.cpu.callNear(Segment, im.tableReadLine, StackTop, {im.structAt, im.lineAt, StateToken},
                                   {sieve != nullptr ? im.dotAt : 0u}, fault);
    im.slowState = nullptr;
    if (sieve != nullptr) sieve->lines = im.cpu.rd16(im.at(im.dotAt) + SV_LINES);
    getCursor(im, c);
    im.cpu.read(im.at(im.lineAt), line, LineRoom);
    if (fault.empty()) fault = im.slowFault;
    if (fault.empty() && !guardIntact(im, (uint16_t)(im.lineAt + LineRoom))) fault = "wrote past the line's room";
    if (fault.empty() && got != 0 && got != im.lineAt) fault = "gave neither the line nor 0";
    return got == 0 ? nullptr : line;
}

// The plain file's fields the reader and plainRefill use, to and from the emulated copy at
// structAt, its buffer at inputAt.
void putPlain(Image& im, const HyperFile& f) {
    uint32_t h = im.at(im.structAt);
    im.cpu.wr8(h + HF_ENDED, f.ended);
    im.cpu.wr8(h + HF_ERROR, f.error);
    im.cpu.wr32(h + HF_TEXT_END, (uint32_t)f.textEnd);
    im.cpu.wr16(h + HF_FILL, f.plain.fill);
    im.cpu.wr16(h + HF_NEXT, f.plain.next);
    im.cpu.wr32(h + HF_START, (uint32_t)f.plain.bufferStart);
    im.cpu.wr32(h + HF_BUFFER, im.inputAt);
    putInput(im, f.plain.buffer, f.plain.fill);
}
void getPlain(Image& im, HyperFile& f) {
    uint32_t h = im.at(im.structAt);
    f.ended = im.cpu.rd8(h + HF_ENDED);
    f.error = im.cpu.rd8(h + HF_ERROR);
    f.textEnd = (int32_t)im.cpu.rd32(h + HF_TEXT_END);
    f.plain.fill = im.cpu.rd16(h + HF_FILL);
    f.plain.next = im.cpu.rd16(h + HF_NEXT);
    f.plain.bufferStart = (int32_t)im.cpu.rd32(h + HF_START);
    if (im.cpu.rd32(h + HF_BUFFER) != im.inputAt) im.slowFault = "the buffer moved";
}

// rawRefill for the emulated reader: the host's own on the host's file, its buffer copied over.
void refillFor(Image& im) {
    HyperFile& f = *im.refillFile;
    if (im.cpu.reg(UC_X86_REG_EAX) != (uint32_t)(im.structAt + HF_PLAIN))
        im.slowFault = "rawRefill not given the file in EAX";
    getPlain(im, f);
    int16_t c = rawRefill(f.plain);
    if (f.plain.fill > InputRoom) im.slowFault = "the buffer holds more than the test's room";
    putPlain(im, f);
    im.cpu.setReg(UC_X86_REG_EAX, (uint16_t)c);
}

// The plain reader on the file's own state; its reads from DOS are the host's (refillFor).
char* dosReadPlainLine(char* buf, HyperFile& f, LineSieve* sieve, std::string& fault) {
    Image& im = image();
    if (!(fault = im.error).empty()) return nullptr;
    if (f.plain.capacity > InputRoom) {
        fault = "a buffer larger than the test's room";
        return nullptr;
    }
    putPlain(im, f);
    im.cpu.write(im.at(im.lineAt), buf, LineRoom);
    putGuard(im, (uint16_t)(im.lineAt + LineRoom));
    if (sieve != nullptr && !putSieve(im, im.dotAt, *sieve, f.plain.buffer, im.inputAt, fault)) return nullptr;
    im.refillFile = &f;
    im.slowFault.clear();
    uint32_t got = im.cpu.callNear(Segment, im.readPlainLine, StackTop,
                                   {im.lineAt, im.structAt, sieve != nullptr ? im.dotAt : 0u}, {}, fault);
    im.refillFile = nullptr;
    getPlain(im, f);
    im.cpu.read(im.at(im.lineAt), buf, LineRoom);
    if (sieve != nullptr) {
        uint32_t st = im.at(im.dotAt);
        auto hostPlace = [&](uint32_t at) {
            return at == 0 ? nullptr : f.plain.buffer + ((int32_t)at - (int32_t)im.inputAt);
        };
        sieve->lines = im.cpu.rd16(st + SV_LINES);
        sieve->p = hostPlace(im.cpu.rd32(st + SV_P));
        sieve->end = hostPlace(im.cpu.rd32(st + SV_END));
        sieve->hit = hostPlace(im.cpu.rd32(st + SV_HIT));
        sieve->at = (int32_t)im.cpu.rd32(st + SV_AT);
    }
    if (fault.empty()) fault = im.slowFault;
    if (fault.empty() && !guardIntact(im, (uint16_t)(im.lineAt + LineRoom))) fault = "wrote past the line's room";
    if (fault.empty() && got != 0 && got != im.lineAt) fault = "gave neither the line nor 0";
    return got == 0 ? nullptr : buf;
}

// What a plain read changes: the file's state, its buffer, where DOS stands, the line, the sieve.
struct PlainSnapshot {
    uint8_t ended, error;
    int32_t textEnd;
    RawFile file;
    std::vector<uint8_t> buffer;
    int32_t dosPosition;
    std::vector<char> line;
    LineSieve sieve;

    PlainSnapshot(const HyperFile& f, const char* l, const LineSieve* s)
        : ended(f.ended),
          error(f.error),
          textEnd(f.textEnd),
          file(f.plain),
          buffer(f.plain.buffer, f.plain.buffer + f.plain.capacity),
          dosPosition(dosSeek(f.plain.handle, 0, 1)),
          line(l, l + LineRoom),
          sieve(s != nullptr ? *s : LineSieve{}) {}
    void restore(HyperFile& f, char* l, LineSieve* s) const {
        f.ended = ended;
        f.error = error;
        f.textEnd = textEnd;
        f.plain = file;
        memcpy(f.plain.buffer, buffer.data(), buffer.size());
        (void)dosSeek(f.plain.handle, dosPosition, 0);
        memcpy(l, line.data(), line.size());
        if (s != nullptr) *s = sieve;
    }
    std::string text() const {
        std::ostringstream o;
        o << "ended " << (int)ended << ", error " << (int)error << ", text end " << textEnd << ", next " << file.next
          << ", fill " << file.fill << ", at " << file.bufferStart << ", DOS at " << dosPosition << ", lines "
          << sieve.lines << ", line " << shown(line.data(), strnlen(line.data(), line.size()));
        return o.str();
    }
    bool operator==(const PlainSnapshot& o) const {
        return ended == o.ended && error == o.error && textEnd == o.textEnd && file.next == o.file.next &&
               file.fill == o.file.fill && file.bufferStart == o.file.bufferStart && buffer == o.buffer &&
               dosPosition == o.dosPosition && line == o.line && sieve.lines == o.sieve.lines && sieve.p == o.sieve.p &&
               sieve.hit == o.sieve.hit && sieve.at == o.sieve.at;
    }
};

// A name scan in the emulated copy's memory, from inputAt on: the names as a table of near
// addresses (stride 2) and their texts, the index's chains, the line, the NameIndex and the
// NameScan; the places of the host's scan in the emulated line and back.
struct EmulatedScan {
    uint16_t scan = 0, index = 0, line = 0;
    std::string fault;
};

EmulatedScan putScan(Image& im, const NameScan& s) {
    EmulatedScan e;
    const NameIndex& x = *s.index;
    std::vector<uint8_t> mem;
    auto place = [&](const void* p, size_t n) {
        uint16_t at = (uint16_t)(im.inputAt + mem.size());
        mem.insert(mem.end(), (const uint8_t*)p, (const uint8_t*)p + n);
        if (mem.size() & 1) mem.push_back(0);
        return at;
    };
    std::vector<uint16_t> table((size_t)x.count);
    for (int16_t i = 0; i < x.count; ++i) {
        const char* name;
        memcpy(&name, x.names + (size_t)i * x.stride, sizeof name);
        table[(size_t)i] = place(name, strlen(name) + 1);
    }
    uint16_t names = place(table.data(), table.size() * 2);
    uint16_t heads = 0, next = 0;
    if (x.heads != nullptr) {
        heads = place(x.heads, ((size_t)x.mask + 1) * 2);
        next = place(x.next, (size_t)x.count * 2);
    }
    e.line = place(s.line, strlen(s.line) + 1);
    e.index = (uint16_t)(im.inputAt + mem.size());
    mem.resize(mem.size() + 0x20);
    e.scan = (uint16_t)(im.inputAt + mem.size());
    mem.resize(mem.size() + NS_BITS + sizeof s.bits);
    if ((int64_t)im.inputAt + (int64_t)mem.size() > 0xFF00 - 0x400) {
        e.fault = "a table larger than the test's room";
        return e;
    }
    im.cpu.write(im.at(im.inputAt), mem.data(), mem.size());
    uint32_t xi = im.at(e.index), sc = im.at(e.scan);
    im.cpu.wr32(xi + NI_NAMES, names);
    im.cpu.wr16(xi + NI_STRIDE, 2);
    im.cpu.wr16(xi + NI_COUNT, (uint16_t)x.count);
    im.cpu.wr32(xi + NI_HEADS, heads);
    im.cpu.wr32(xi + NI_NEXT, next);
    im.cpu.wr16(xi + NI_MASK, x.mask);
    im.cpu.wr16(xi + NI_SHORT, x.shortNames);
    im.cpu.wr16(xi + NI_PAIRS, (uint16_t)x.pairNames);
    im.cpu.wr32(sc + NS_INDEX, e.index);
    im.cpu.wr32(sc + NS_LINE, e.line);
    im.cpu.wr16(sc + NS_OWN, (uint16_t)s.own);
    im.cpu.wr32(sc + NS_END, (uint32_t)(e.line + (s.end != nullptr ? s.end - s.line : 0)));
    im.cpu.wr32(sc + NS_SCAN, (uint32_t)(e.line + (s.scan != nullptr ? s.scan - s.line : 0)));
    im.cpu.wr16(sc + NS_PLACE, (uint16_t)s.place);
    im.cpu.wr16(sc + NS_WORD, s.word);
    im.cpu.write(sc + NS_BITS, s.bits, sizeof s.bits);
    return e;
}

// The emulated scan's state into a copy of the host's, its places in the host's line.
void getScan(Image& im, const EmulatedScan& e, NameScan& s) {
    uint32_t sc = im.at(e.scan);
    // Near addresses: the routines write their low halves (compiled code never reads these).
    s.end = s.line + ((int32_t)im.cpu.rd16(sc + NS_END) - e.line);
    s.scan = s.line + ((int32_t)im.cpu.rd16(sc + NS_SCAN) - e.line);
    s.place = (int16_t)im.cpu.rd16(sc + NS_PLACE);
    s.word = im.cpu.rd16(sc + NS_WORD);
    im.cpu.read(sc + NS_BITS, s.bits, sizeof s.bits);
}

bool sameScan(const NameScan& a, const NameScan& b) {
    return a.end == b.end && a.scan == b.scan && a.place == b.place && a.word == b.word &&
           memcmp(a.bits, b.bits, sizeof a.bits) == 0;
}

std::string shownScan(const NameScan& s) {
    std::ostringstream o;
    o << "end +" << (s.end - s.line) << ", scan +" << (s.scan - s.line) << ", place " << s.place << ", word " << s.word
      << ", bits";
    for (int w = 0; w < 4; ++w) o << " " << std::hex << s.bits[w] << std::dec;
    return o.str();
}

// The scan on the emulated copy from the state given, into dos; the routine's result.
int16_t dosScan(const NameScan& from, bool mark, NameScan& dos, std::string& fault) {
    Image& im = image();
    dos = from;
    if (!(fault = im.error).empty()) return 0;
    EmulatedScan e = putScan(im, from);
    if (!(fault = e.fault).empty()) return 0;
    uint32_t got = im.cpu.callNear(Segment, mark ? im.markNames : im.nextLink, StackTop, {e.scan}, {}, fault);
    if (fault.empty()) getScan(im, e, dos);
    return (int16_t)got;
}

// What a squeezed read changes: the cursor, the file's buffer and where DOS stands in it.
struct SqueezeSnapshot {
    int16_t bitIndex, currentByte, repeatCount, lastValue;
    RawFile file;
    std::vector<uint8_t> buffer;
    int32_t dosPosition;
    std::vector<char> line;

    SqueezeSnapshot(const SqueezeState& s, const char* l)
        : bitIndex(s.cursor.bitIndex),
          currentByte(s.cursor.currentByte),
          repeatCount(s.cursor.repeatCount),
          lastValue(s.cursor.lastValue),
          file(s.file),
          buffer(s.file.buffer, s.file.buffer + s.file.capacity),
          dosPosition(dosSeek(s.file.handle, 0, 1)),
          line(l, l + LineRoom) {}
    void restore(SqueezeState& s, char* l) const {
        s.cursor.bitIndex = bitIndex;
        s.cursor.currentByte = currentByte;
        s.cursor.repeatCount = repeatCount;
        s.cursor.lastValue = lastValue;
        s.file = file;
        memcpy(s.file.buffer, buffer.data(), buffer.size());
        (void)dosSeek(s.file.handle, dosPosition, 0);
        memcpy(l, line.data(), line.size());
    }
    std::string text() const {
        std::ostringstream o;
        o << "bit " << bitIndex << ", byte " << currentByte << ", repeat " << repeatCount << ", last " << lastValue
          << ", next " << file.next << ", fill " << file.fill << ", at " << file.bufferStart << ", DOS at "
          << dosPosition << ", line " << shown(line.data(), strnlen(line.data(), line.size()));
        return o.str();
    }
    bool operator==(const SqueezeSnapshot& o) const {
        return bitIndex == o.bitIndex && currentByte == o.currentByte && repeatCount == o.repeatCount &&
               lastValue == o.lastValue && file.next == o.file.next && file.fill == o.file.fill &&
               file.bufferStart == o.file.bufferStart && buffer == o.buffer && dosPosition == o.dosPosition &&
               line == o.line;
    }
};

}  // namespace
}  // namespace asmtwin

using namespace asmtwin;

extern "C" uint16_t __wrap_takeLine(LineTake* t, const uint8_t* p, uint16_t n) {
    if (gChecks == 0) return __real_takeLine(t, p, n);
    LineTake before = *t;
    char line[LineRoom];
    memcpy(line, t->line, LineRoom);
    uint16_t used = __real_takeLine(t, p, n);
    LineTake dos = before;
    dos.line = line;
    std::string fault;
    uint16_t dosUsed = dosTakeLine(dos, p, n, fault);
    ++gCompared;
    if (!fault.empty() || dosUsed != used || dos.count != t->count || dos.keep != t->keep ||
        dos.complete != t->complete || memcmp(line, t->line, LineRoom) != 0) {
        if (show())
            ADD_FAILURE() << "takeLine of TAVIK.COM differs from its C++ body" << (fault.empty() ? "" : ": " + fault)
                          << "\n  from " << shownTake(before, 0) << " on " << shown(p, n)
                          << "\n  C++:       " << shownTake(*t, used) << ", line " << shown(t->line, t->count)
                          << "\n  TAVIK.COM: " << shownTake(dos, dosUsed) << ", line " << shown(line, dos.count);
    }
    return used;
}

extern "C" uint16_t __wrap_skipLines(const uint8_t* p, uint16_t n) {
    uint16_t skipped = __real_skipLines(p, n);
    if (gChecks == 0) return skipped;
    std::string fault;
    uint16_t dosSkipped = dosSkipLines(p, n, fault);
    ++gCompared;
    if ((!fault.empty() || dosSkipped != skipped) && show())
        ADD_FAILURE() << "skipLines of TAVIK.COM differs from its C++ body" << (fault.empty() ? "" : ": " + fault)
                      << "\n  on " << shown(p, n) << "\n  C++ skips " << skipped << ", TAVIK.COM's " << dosSkipped;
    return skipped;
}

static void checkPassLines(LineSieve* s, bool one) {
    LineSieve before = *s;
    if (one)
        __real_passLine(s);
    else
        __real_passLines(s);
    if (gChecks == 0) return;
    LineSieve dos = before;
    std::string fault;
    dosPassLines(dos, fault, one);
    if (one) dos.hit = s->hit;  // not used
    ++gCompared;
    if ((!fault.empty() || dos.p != s->p || dos.lines != s->lines || dos.hit != s->hit) && show()) {
        ADD_FAILURE() << (one ? "passLine" : "passLines") << " of TAVIK.COM differs from its C++ body"
                      << (fault.empty() ? "" : ": " + fault) << "\n  text " << before.text << ", lines " << before.lines
                      << ", on " << shown(before.p, (size_t)(before.end - before.p)) << "\n  C++ passes "
                      << (s->p - before.p) << " bytes, " << s->lines - before.lines << " lines; TAVIK.COM's "
                      << (dos.p - before.p) << " bytes, " << dos.lines - before.lines << " lines";
    }
}

extern "C" void __wrap_passLines(LineSieve* s) { checkPassLines(s, false); }
extern "C" void __wrap_passLine(LineSieve* s) { checkPassLines(s, true); }

extern "C" uint16_t __wrap_tableRun(TableRun& run) {
    if (gChecks == 0) return __real_tableRun(run);
    TableRun before = run;
    char* room = roomStart(run);
    std::vector<char> dosRoom(room, run.outEnd);
    uint16_t ended = __real_tableRun(run);
    TableRun dos = before;
    dos.out = dosRoom.data() + (before.out - room);
    dos.outEnd = dosRoom.data() + dosRoom.size();
    if (room == before.line) dos.line = dosRoom.data();
    std::string fault;
    uint16_t dosEnded = dosTableRun(dos, fault);
    ++gCompared;
    if (!fault.empty() || dosEnded != ended || dos.in != run.in || dos.out - dosRoom.data() != run.out - room ||
        dos.bits != run.bits || dos.count != run.count || dos.last != run.last ||
        memcmp(dosRoom.data(), room, dosRoom.size()) != 0) {
        if (show())
            ADD_FAILURE() << "tableRun of TAVIK.COM differs from its C++ body" << (fault.empty() ? "" : ": " + fault)
                          << "\n  from " << shownRun(before, room, 0) << ", line at out -" << (before.out - before.line)
                          << " on " << shown(before.in, (size_t)(before.inEnd - before.in))
                          << "\n  C++:       " << shownRun(run, room, ended) << ", in +" << (run.in - before.in)
                          << ", room " << shown(room, (size_t)(run.out - room))
                          << "\n  TAVIK.COM: " << shownRun(dos, dosRoom.data(), dosEnded) << ", in +"
                          << (dos.in - before.in) << ", room "
                          << shown(dosRoom.data(), (size_t)(dos.out - dosRoom.data()));
    }
    return ended;
}

extern "C" void __wrap_markNames(NameScan* s) {
    NameScan before = *s;
    __real_markNames(s);
    if (gChecks == 0) return;
    NameScan dos;
    std::string fault;
    (void)dosScan(before, true, dos, fault);
    ++gCompared;
    if ((!fault.empty() || !sameScan(dos, *s)) && show())
        ADD_FAILURE() << "markNames of TAVIK.COM differs from its C++ body" << (fault.empty() ? "" : ": " + fault)
                      << "\n  line " << shown(s->line, strlen(s->line)) << "\n  C++:       " << shownScan(*s)
                      << "\n  TAVIK.COM: " << shownScan(dos);
}

extern "C" int16_t __wrap_nextLink(NameScan* s) {
    NameScan before = *s;
    int16_t got = __real_nextLink(s);
    if (gChecks == 0) return got;
    NameScan dos;
    std::string fault;
    int16_t dosGot = dosScan(before, false, dos, fault);
    ++gCompared;
    if ((!fault.empty() || dosGot != got || !sameScan(dos, *s)) && show())
        ADD_FAILURE() << "nextLink of TAVIK.COM differs from its C++ body" << (fault.empty() ? "" : ": " + fault)
                      << "\n  line " << shown(s->line, strlen(s->line)) << ", from " << shownScan(before)
                      << "\n  C++:       " << got << ", " << shownScan(*s) << "\n  TAVIK.COM: " << dosGot << ", "
                      << shownScan(dos);
    return got;
}

extern "C" char* __wrap_readPlainLine(char* buf, PlainText* t, LineSieve* sieve) {
    HyperFile* f = static_cast<HyperFile*>(t);
    if (gChecks == 0) return __real_readPlainLine(buf, f, sieve);
    PlainSnapshot before(*f, buf, sieve);
    char* got = __real_readPlainLine(buf, f, sieve);
    PlainSnapshot host(*f, buf, sieve);
    before.restore(*f, buf, sieve);
    std::string fault;
    char* dosGot = dosReadPlainLine(buf, *f, sieve, fault);
    PlainSnapshot dos(*f, buf, sieve);
    ++gCompared;
    if ((!fault.empty() || (got == nullptr) != (dosGot == nullptr) || !(dos == host)) && show())
        ADD_FAILURE() << "readPlainLine of TAVIK.COM differs from its C++ body" << (fault.empty() ? "" : ": " + fault)
                      << "\n  from " << before.text() << (sieve ? ", a sieve for " + std::string(sieve->text) : "")
                      << "\n  C++:       " << (got ? "a line, " : "none, ") << host.text()
                      << "\n  TAVIK.COM: " << (dosGot ? "a line, " : "none, ") << dos.text();
    host.restore(*f, buf, sieve);
    return got;
}

extern "C" char* __wrap_tableReadLine(TableCursor& c, char* line, void* state, LineSieve* sieve) {
    if (gChecks == 0) return __real_tableReadLine(c, line, state, sieve);
    SqueezeState& s = *(SqueezeState*)state;
    SqueezeSnapshot before(s, line);
    LineSieve sieveBefore = sieve != nullptr ? *sieve : LineSieve{};
    std::string from = shownCursor(c);
    char* got = __real_tableReadLine(c, line, state, sieve);
    SqueezeSnapshot host(s, line);
    LineSieve sieveHost = sieve != nullptr ? *sieve : LineSieve{};
    before.restore(s, line);
    if (sieve != nullptr) *sieve = sieveBefore;
    std::string fault;
    char* dosGot = dosTableReadLine(c, line, s, sieve, fault);
    SqueezeSnapshot dos(s, line);
    ++gCompared;
    bool sameLines = sieve == nullptr || sieve->lines == sieveHost.lines;
    if ((!fault.empty() || (got == nullptr) != (dosGot == nullptr) || !(dos == host) || !sameLines) && show())
        ADD_FAILURE() << "tableReadLine of TAVIK.COM differs from its C++ body" << (fault.empty() ? "" : ": " + fault)
                      << "\n  from " << from << (sieve ? ", a sieve for " + std::string(sieve->text) : "")
                      << "\n  C++:       " << (got ? "a line, " : "none, ") << host.text() << ", lines "
                      << sieveHost.lines << "\n  TAVIK.COM: " << (dosGot ? "a line, " : "none, ") << dos.text()
                      << ", lines " << (sieve ? sieve->lines : 0);
    host.restore(s, line);
    if (sieve != nullptr) *sieve = sieveHost;
    return got;
}
