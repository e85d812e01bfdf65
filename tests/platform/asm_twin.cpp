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
#include "source/hyperfile_impl.h"
// The layouts the routines address, as the DOS build wrote them (build/dos/asm_offsets.h).
#include "asm_offsets.h"

// The host bodies, under the names the linker's --wrap gives them.
extern "C" {
uint16_t __real_takeLine(LineTake* t, const uint8_t* p, uint16_t n);
uint16_t __real_skipLines(const uint8_t* p, uint16_t n);
uint16_t __real_tableRun(TableRun& run);
char* __real_tableReadLine(TableCursor& c, char* line, void* state);
}

namespace asmtwin {
namespace {

// The copy's segment; the routines' data lies in its heap room above .bss, their stack at the top.
constexpr uint16_t Segment = 0x1000;
constexpr uint16_t StackTop = 0xFFF0;
// tableSlowChar's first bytes in the image become INT F0h; RETL: the test serves the call with
// the host's own, on the state the emulated loop works on.
constexpr uint8_t SlowCharInt = 0xF0;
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
    uint16_t takeLine = 0, skipLines = 0, tableRun = 0, tableReadLine = 0;
    uint16_t structAt = 0, cellsAt = 0, lineAt = 0, dotAt = 0, tableAt = 0, nodesAt = 0, outAt = 0, inputAt = 0;
    SqueezeState* slowState = nullptr;  // whose tableSlowChar the emulated call stands for
    std::string slowFault;

    uint32_t at(uint16_t offset) const { return linear(Segment, offset); }
};

void putCursor(Image& im, const TableCursor& c);
void getCursor(Image& im, TableCursor& c);

std::unique_ptr<Image> loadImage() {
    auto im = std::make_unique<Image>();
    ElfImage elf;
    if (!readElf(TAVIK_DOS_ELF, elf, im->error)) return im;
    uint16_t* routines[] = {&im->takeLine, &im->skipLines, &im->tableRun, &im->tableReadLine};
    const char* names[] = {"takeLine", "skipLines", "tableRun", "tableReadLine"};
    for (int i = 0; i < 4; ++i) {
        int64_t v = elf.find(names[i]);
        if (v < 0) im->error = std::string("no ") + names[i] + " in " TAVIK_DOS_ELF;
        *routines[i] = (uint16_t)v;
    }
    int64_t slow = elf.find("tableSlowChar"), bssEnd = elf.find("__bss_end"),
            ceiling = elf.find("__startup_only_start");
    if (slow < 0 || bssEnd < 0 || ceiling < 0) im->error = "no tableSlowChar, __bss_end or __startup_only_start";
    if (!im->error.empty()) return im;
    im->cpu.load(elf, Segment);
    uint8_t patch[] = {0xCD, SlowCharInt, 0x66, 0xC3};
    im->cpu.write(im->at((uint16_t)slow), patch, sizeof patch);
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
    o << "used " << used << ", count " << t.count << ", keep " << (int)t.keep << ", complete " << (int)t.complete
      << ", ended " << (int)t.ended;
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
    im.cpu.wr8(s + T_ENDED, t.ended);
    im.cpu.write(im.at(im.lineAt), t.line, LineRoom);
    putGuard(im, (uint16_t)(im.lineAt + LineRoom));
    putInput(im, p, n);
    uint32_t used = im.cpu.callNear(Segment, im.takeLine, StackTop, {im.structAt, im.inputAt, n}, {}, fault);
    t.count = im.cpu.rd16(s + T_COUNT);
    t.keep = im.cpu.rd8(s + T_KEEP);
    t.complete = im.cpu.rd8(s + T_COMPLETE);
    t.ended = im.cpu.rd8(s + T_ENDED);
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
char* dosTableReadLine(TableCursor& c, char* line, SqueezeState& s, std::string& fault) {
    Image& im = image();
    if (!(fault = im.error).empty()) return nullptr;
    if (&s.cursor != &c || *c.fill > InputRoom) {
        fault = "a cursor the test does not know";
        return nullptr;
    }
    putCursor(im, c);
    im.cpu.write(im.at(im.lineAt), line, LineRoom);
    putGuard(im, (uint16_t)(im.lineAt + LineRoom));
    im.slowState = &s;
    im.slowFault.clear();
    uint32_t got =
        im.cpu.callNear(Segment, im.tableReadLine, StackTop, {im.structAt, im.lineAt, StateToken}, {}, fault);
    im.slowState = nullptr;
    getCursor(im, c);
    im.cpu.read(im.at(im.lineAt), line, LineRoom);
    if (fault.empty()) fault = im.slowFault;
    if (fault.empty() && !guardIntact(im, (uint16_t)(im.lineAt + LineRoom))) fault = "wrote past the line's room";
    if (fault.empty() && got != 0 && got != im.lineAt) fault = "gave neither the line nor 0";
    return got == 0 ? nullptr : line;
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
        dos.complete != t->complete || dos.ended != t->ended || memcmp(line, t->line, LineRoom) != 0) {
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

extern "C" char* __wrap_tableReadLine(TableCursor& c, char* line, void* state) {
    if (gChecks == 0) return __real_tableReadLine(c, line, state);
    SqueezeState& s = *(SqueezeState*)state;
    SqueezeSnapshot before(s, line);
    std::string from = shownCursor(c);
    char* got = __real_tableReadLine(c, line, state);
    SqueezeSnapshot host(s, line);
    before.restore(s, line);
    std::string fault;
    char* dosGot = dosTableReadLine(c, line, s, fault);
    SqueezeSnapshot dos(s, line);
    ++gCompared;
    if ((!fault.empty() || (got == nullptr) != (dosGot == nullptr) || !(dos == host)) && show())
        ADD_FAILURE() << "tableReadLine of TAVIK.COM differs from its C++ body" << (fault.empty() ? "" : ": " + fault)
                      << "\n  from " << from << "\n  C++:       " << (got ? "a line, " : "none, ") << host.text()
                      << "\n  TAVIK.COM: " << (dosGot ? "a line, " : "none, ") << dos.text();
    host.restore(s, line);
    return got;
}
