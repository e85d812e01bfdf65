// The twins of textscan.S: takeLine, skipLines, passLines, passLine and readPlainLine (with plainRefill) against their C++ bodies.
#include <gtest/gtest.h>
#include <string.h>
#include <sstream>
#include <vector>
#include "platform/dosapi.h"
#include "tests/platform/asm_twin_impl.h"
#include "asm_offsets.h"

// The host bodies, under the names the linker's --wrap gives them.
extern "C" {
uint16_t __real_takeLine(LineTake* t, const uint8_t* p, uint16_t n);
uint16_t __real_skipLines(const uint8_t* p, uint16_t n);
void __real_passLines(LineSieve* s);
void __real_passLine(LineSieve* s);
char* __real_readPlainLine(char* buf, PlainText* t, LineSieve* sieve);
}

namespace asmtwin {
namespace {

std::string shownTake(const LineTake& t, uint16_t used) {
    std::ostringstream o;
    o << "used " << used << ", count " << t.count << ", keep " << (int)t.keep << ", complete " << (int)t.complete;
    return o.str();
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

}  // namespace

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

namespace {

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
