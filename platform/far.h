// Far-memory access: the one place that reads and writes segment:offset memory.
#pragma once
#include <stdint.h>

// A real-mode address, laid out as an interrupt vector is (offset word, then segment word).
struct FarPtr {
    uint16_t offset;
    uint16_t segment;
};
static_assert(sizeof(FarPtr) == 4, "FarPtr must match the vector-table layout");

inline FarPtr farAt(uint16_t segment, uint16_t offset) { return FarPtr{offset, segment}; }
inline bool farIsNull(FarPtr p) { return p.segment == 0 && p.offset == 0; }
inline bool farEqual(FarPtr a, FarPtr b) { return a.segment == b.segment && a.offset == b.offset; }
// 20-bit linear address of a far pointer (segment * 16 + offset).
inline uint32_t farLinear(FarPtr p) { return ((uint32_t)p.segment << 4) + p.offset; }

uint8_t peek8(FarPtr p);
uint16_t peek16(FarPtr p);
void poke8(FarPtr p, uint8_t v);
void poke16(FarPtr p, uint16_t v);
// Copies n bytes between far memory and the program's own data.
void farCopyIn(void* dst, FarPtr src, uint16_t n);
void farCopyOut(FarPtr dst, const void* src, uint16_t n);

#include "far_impl.h"  // body chosen by include path: platform/dos or platform/host
