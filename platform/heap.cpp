// The heap: a stack of blocks with a two-byte size header, handed out upwards.
#include "platform/heap.h"
#include "startup/program.h"

// Each block is preceded by a header word: its size in bytes, bit 15 set while it is free.
static const uint16_t FreeBit = 0x8000;

void heapInit(void* start, void* limit) {
    HeapState& h = program().heap;
    h.start = static_cast<uint8_t*>(start);
    h.limit = static_cast<uint8_t*>(limit);
    h.top = h.start;
    h.highWater = h.start;
}

void* heapAlloc(uint16_t n) {
    HeapState& h = program().heap;
    if (n >= FreeBit - 2) return nullptr;
    uint16_t size = (uint16_t)((n + 1) & ~1u);  // keep blocks word-aligned
    if (h.top == nullptr || (uint32_t)(h.limit - h.top) < (uint32_t)size + 2u) return nullptr;
    uint8_t* block = h.top;
    block[0] = (uint8_t)size;
    block[1] = (uint8_t)(size >> 8);
    h.top = block + 2 + size;
    if (h.top > h.highWater) h.highWater = h.top;
    return block + 2;
}

static uint16_t headerOf(const uint8_t* block) {
    return (uint16_t)(block[-2] | (block[-1] << 8));
}

void heapFree(void* p) {
    if (p == nullptr) return;
    HeapState& h = program().heap;
    uint8_t* block = static_cast<uint8_t*>(p);
    uint16_t header = headerOf(block) | FreeBit;
    block[-2] = (uint8_t)header;
    block[-1] = (uint8_t)(header >> 8);
    // Give back every free block at the top; free blocks further down wait for those above.
    for (;;) {
        if (h.top == h.start) return;
        // Walk from the start to find the last block (blocks are few: a handful at start-up).
        uint8_t* last = nullptr;
        for (uint8_t* b = h.start + 2; b - 2 < h.top; b += (headerOf(b) & ~FreeBit) + 2) last = b;
        if (last == nullptr || !(headerOf(last) & FreeBit)) return;
        h.top = last - 2;
    }
}

uint16_t heapHighWater() {
    HeapState& h = program().heap;
    return (uint16_t)(h.highWater - h.start);
}
