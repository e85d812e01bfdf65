// The twins of tablerun.S: tableRun and tableReadLine (with tableSlowChar) against their C++ bodies.
#include <gtest/gtest.h>
#include <string.h>
#include <sstream>
#include <vector>
#include "platform/dosapi.h"
#include "tests/platform/asm_twin_impl.h"
#include "asm_offsets.h"

// The host bodies, under the names the linker's --wrap gives them.
extern "C" {
uint16_t __real_tableRun(TableRun& run);
char* __real_tableReadLine(TableCursor& c, char* line, void* state, LineSieve* sieve);
}

namespace asmtwin {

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

namespace {

// Where a run's room begins: at its line when that lies in the room before out.
char* roomStart(const TableRun& run) {
    bool lineInRoom = run.line <= run.out && run.out - run.line <= OutRoom;
    return lineInRoom ? const_cast<char*>(run.line) : run.out;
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
