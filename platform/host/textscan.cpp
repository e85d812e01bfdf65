// Text scanning, host body of takeLine: the steps of textscan.S in C, memchr for REPNE SCASB.
#include "platform/textscan.h"
#include <string.h>

namespace {

constexpr uint8_t Cr = 0x0D;
constexpr uint8_t Lf = 0x0A;
constexpr uint8_t CtrlZ = 0x1A;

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
        uint16_t z = scanFor(p, CtrlZ, take);
        if (z < take) {  // a 0x1A ends the file: the run ends before it
            take = z;
            end = p + z;
            lf = false;
            t->ended = 1;
            if (take == 0) break;
        }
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
