// Far-memory access: the one place that reads and writes segment:offset memory.
#pragma once
#include <stdint.h>

// A real-mode segment: a paragraph number, segment * 16 being the address it starts at.
using Segment = uint16_t;

// A real-mode address, laid out as an interrupt vector is (offset word, then segment word).
// Made only by farAt(segment, offset), in the order DOS and the BIOS write addresses, or as
// FarPtr{}, the null address 0000:0000.
struct FarPtr {
    uint16_t offset = 0;
    Segment segment = 0;

    constexpr FarPtr() = default;

private:
    constexpr FarPtr(Segment s, uint16_t o) : offset(o), segment(s) {}
    friend constexpr FarPtr farAt(Segment segment, uint16_t offset);
};
static_assert(sizeof(FarPtr) == 4, "FarPtr must match the vector-table layout");

constexpr FarPtr farAt(Segment segment, uint16_t offset) { return FarPtr(segment, offset); }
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
// Moves n words from src to dst in the same segment, lowest first (dst below src may overlap).
void farMove16(FarPtr dst, FarPtr src, uint16_t n);
// Stores value in the n words from dst on (a run of screen cells).
void farFill16(FarPtr dst, uint16_t value, uint16_t n);
// Stores the bytes of text as screen cells (the byte, then attribute) in the words from dst on,
// up to n (above 0) of them: the first whatever it is, then the next ones up to the first byte
// below 20h; gives how many it stored.
uint16_t farPutCells(FarPtr dst, const char* text, uint16_t n, uint8_t attribute);

#include "far_impl.h"  // body chosen by include path: platform/dos or platform/host
