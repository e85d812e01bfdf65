// The twins of namescan.S: markNames and nextLink, the automatic links' rule, against their C++ bodies.
#include <gtest/gtest.h>
#include <string.h>
#include <sstream>
#include <vector>
#include "platform/namescan.h"
#include "tests/platform/asm_twin_impl.h"
#include "asm_offsets.h"

// The host bodies, under the names the linker's --wrap gives them.
extern "C" {
void __real_markNames(NameScan* s);
int16_t __real_nextLink(NameScan* s);
}

namespace asmtwin {
namespace {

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
    im.cpu.wr16(xi + NI_ODD, (uint16_t)x.oddNames);
    im.cpu.wr32(sc + NS_INDEX, e.index);
    im.cpu.wr32(sc + NS_LINE, e.line);
    im.cpu.wr16(sc + NS_OWN, (uint16_t)s.own);
    im.cpu.wr32(sc + NS_END, (uint32_t)(e.line + (s.end != nullptr ? s.end - s.line : 0)));
    im.cpu.wr32(sc + NS_SCAN, (uint32_t)(e.line + (s.scan != nullptr ? s.scan - s.line : 0)));
    im.cpu.wr16(sc + NS_PLACE, (uint16_t)s.place);
    im.cpu.wr32(sc + NS_SUMMARY, s.summary);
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
    s.summary = im.cpu.rd32(sc + NS_SUMMARY);
    im.cpu.read(sc + NS_BITS, s.bits, sizeof s.bits);
}

bool sameScan(const NameScan& a, const NameScan& b) {
    return a.end == b.end && a.scan == b.scan && a.place == b.place && a.summary == b.summary &&
           memcmp(a.bits, b.bits, sizeof a.bits) == 0;
}

std::string shownScan(const NameScan& s) {
    std::ostringstream o;
    o << "end +" << (s.end - s.line) << ", scan +" << (s.scan - s.line) << ", place " << s.place << ", summary "
      << std::hex << s.summary << std::dec << ", bits";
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

}  // namespace
}  // namespace asmtwin

using namespace asmtwin;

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
