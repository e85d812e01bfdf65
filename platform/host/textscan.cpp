// Text scanning, host body of takeLine: the steps of textscan.S in C, memchr for REPNE SCASB.
#include "platform/textscan.h"
#include <string.h>

namespace {

constexpr uint8_t Cr = 0x0D;
constexpr uint8_t Lf = 0x0A;
constexpr uint8_t CtrlZ = 0x1A;
constexpr uint8_t Tilde = '~';

constexpr uint8_t fold(uint8_t c) { return c >= 'a' && c <= 'z' ? (uint8_t)(c - 0x20) : c; }

// The first place from p on, before end, where the text may stand (see passLines), or end.
const uint8_t* firstPlace(const uint8_t* p, const uint8_t* end, const char* text) {
    uint8_t upper = fold((uint8_t)text[0]);
    uint8_t lower = upper >= 'A' && upper <= 'Z' ? (uint8_t)(upper | 0x20) : upper;
    for (; p < end; ++p) {
        if (*p != upper && *p != lower) continue;
        const uint8_t* at = p + 1;
        const char* k = text + 1;
        for (; *k != 0 && at < end && *at != Cr && *at != Tilde; ++k, ++at)
            if (fold(*at) != fold((uint8_t)*k)) break;
        if (*k == 0 || at == end || *at == Cr || *at == Tilde) return p;
    }
    return end;
}

// n characters from p: stored when the line is kept, counted either way.
void takeCharacters(LineTake* t, const uint8_t* p, uint16_t n) {
    if (t->keep) memcpy(t->line + t->count, p, n);
    t->count = (uint16_t)(t->count + n);
}

}  // namespace

uint16_t takeLine(LineTake* t, const uint8_t* p, uint16_t n) {
    const uint8_t* start = p;
    const uint8_t* end = p + n;
    while (p < end) {
        if (t->count == 0) {
            if (*p == Cr) {  // CRs before the first character
                ++p;
                continue;
            }
            if (*p == '.') t->keep = 1;
        }
        uint16_t run = (uint16_t)(end - p);
        if (run > LineTakeMax - t->count) run = (uint16_t)(LineTakeMax - t->count);
        uint16_t take = scanFor(p, Lf, run);
        bool lf = take < run;
        take = (uint16_t)(take + lf);
        if (!t->keep && lf) {  // a line not kept: its CRs do not matter once its LF is found
            t->count = (uint16_t)(t->count + take);
            t->complete = 1;
            return (uint16_t)(p + take - start);
        }
        uint16_t cr = scanFor(p, Cr, take);
        if (cr < take) {
            // The characters before the CR, the CR passed over; CR LF ends the line.
            bool crLf = lf && cr + 2 == take;
            takeCharacters(t, p, cr);
            p += cr + 1;
            if (crLf) {
                takeCharacters(t, p, 1);
                t->complete = 1;
                return (uint16_t)(p + 1 - start);
            }
            continue;
        }
        takeCharacters(t, p, take);
        p += take;
        if (lf || t->count == LineTakeMax) {
            t->complete = 1;
            break;
        }
    }
    return (uint16_t)(p - start);
}

uint16_t skipLines(const uint8_t* p, uint16_t n) {
    const uint8_t* start = p;
    const uint8_t* end = p + n;
    for (;;) {
        const uint8_t* first = p;
        while (first < end && *first == Cr) ++first;
        if (first == end || *first == '.') break;
        uint16_t run = (uint16_t)(end - first);
        if (run > LineTakeMax) run = LineTakeMax;
        uint16_t lf = scanFor(first, Lf, run);
        if (lf == run) break;
        p = first + lf + 1;
    }
    return (uint16_t)(p - start);
}

void passLines(LineSieve* s) {
    const uint8_t* p = s->p;
    if (p < s->from || p > s->hit) {
        s->from = p;
        s->hit = firstPlace(p, s->end, s->text);
    }
    for (;;) {
        const uint8_t* first = p;
        while (first < s->end && *first == Cr) ++first;
        if (first == s->end || *first == '.') break;
        uint16_t lf = scanFor(first, Lf, (uint16_t)(s->end - first));
        const uint8_t* next = first + lf + 1;
        if (first + lf == s->end || next > s->hit || next - p > LineTakeMax) break;
        if (s->lines != 0xFFFF) ++s->lines;  // a count that stops at FFFFh
        p = next;
    }
    s->p = p;
}

void passLine(LineSieve* s) {
    if (s->p == s->end || *s->p == '.' || firstPlace(s->p, s->end, s->text) != s->end) return;
    s->p = s->end;
    if (s->lines != 0xFFFF) ++s->lines;
}

// The steps of plainRefill in textscan.S.
uint16_t plainRefill(PlainText* f) {
    RawFile& r = f->plain;
    int16_t c = rawRefill(r);
    r.next = 0;  // the byte just read comes again
    if (c == RawError) f->error = 1;
    if (c != RawError && f->textEnd == TextEndUnknown) {
        uint16_t k = r.fill == 0 ? 0 : scanFor(r.buffer, CtrlZ, r.fill);
        if (k < r.fill || r.fill == 0) f->textEnd = r.bufferStart + k;
    }
    return r.fill;
}

// The steps of readPlainLine in textscan.S.
char* readPlainLine(char* buf, PlainText* f, LineSieve* sieve) {
    RawFile& r = f->plain;
    LineTake t = {buf, 0, 1, 0};
    while (!(f->ended | f->error)) {
        int32_t text = f->textEnd - r.bufferStart;
        uint16_t end = (uint32_t)text < r.fill ? (uint16_t)text : r.fill;
        if (r.next >= end) {
            if (end < r.fill) {
                f->ended = 1;  // the text ends in the buffer
                continue;
            }
            if (plainRefill(f) == 0) f->ended = 1;
            continue;
        }
        if (sieve != nullptr && t.count == 0) {
            if (sieve->at != r.bufferStart) {  // other bytes than its place was found in
                sieve->at = r.bufferStart;
                sieve->hit = nullptr;
            }
            sieve->p = r.buffer + r.next;
            sieve->end = r.buffer + end;
            passLines(sieve);
            r.next = (uint16_t)(sieve->p - r.buffer);
            if (sieve->p == sieve->end) continue;
        }
        r.next = (uint16_t)(r.next + takeLine(&t, r.buffer + r.next, (uint16_t)(end - r.next)));
        if (t.complete) break;
    }
    if (f->error || t.count == 0) return nullptr;
    buf[t.count] = '\0';
    return buf;
}
