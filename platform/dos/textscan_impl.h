// Text scanning, DOS body: REPNE SCASB inline; takeLine in textscan.S, on this layout.
#pragma once
#include <stddef.h>
#include <stdint.h>

inline uint16_t scanFor(const uint8_t* p, uint8_t c, uint16_t n) {
    uint16_t left = n;
    bool hit;
    // Stops one past the match (ZF set, CX counting what was left after it) or after n bytes;
    // compiled code keeps the direction flag clear (the interrupt entry clears it).
    asm("repne scasb" : "+D"(p), "+c"(left), "=@ccz"(hit) : "a"(c), "m"(*(const uint8_t(*)[0xFFFF])p));
    return (uint16_t)(n - left - (hit ? 1 : 0));
}

// textscan.S addresses these fields by offset.
static_assert(offsetof(LineTake, line) == 0 && offsetof(LineTake, count) == 4 && offsetof(LineTake, keep) == 6 &&
                  offsetof(LineTake, complete) == 7 && offsetof(LineTake, ended) == 8 && LineTakeMax == 255,
              "textscan.S's offsets of LineTake");

extern "C" RegCall uint16_t takeLine(LineTake* t, const uint8_t* p, uint16_t n);
extern "C" RegCall uint16_t skipLines(const uint8_t* p, uint16_t n);
