// Text scanning, host body: memchr; takeLine and skipLines in C (textscan.cpp).
#pragma once
#include <stdint.h>
#include <string.h>

inline uint16_t scanFor(const uint8_t* p, uint8_t c, uint16_t n) {
    const void* at = memchr(p, c, n);
    return at != nullptr ? (uint16_t)((const uint8_t*)at - p) : n;
}
