// Text scanning, DOS body: REPNE SCASB inline; takeLine and skipLines in textscan.S.
#pragma once
#include <stdint.h>

inline uint16_t scanFor(const uint8_t* p, uint8_t c, uint16_t n) {
    uint16_t left = n;
    bool hit;
    // Stops one past the match (ZF set, CX counting what was left after it) or after n bytes;
    // compiled code keeps the direction flag clear (the interrupt entry clears it).
    asm("repne scasb" : "+D"(p), "+c"(left), "=@ccz"(hit) : "a"(c), "m"(*(const uint8_t(*)[0xFFFF])p));
    return (uint16_t)(n - left - (hit ? 1 : 0));
}
