// The heap: blocks handed out upwards, released from the top down.
#include "platform/heap.h"
#include <stddef.h>
#include <string.h>
#include "platform/startup_only.h"
#include "platform/platform_state.h"
#include "platform/program_access.h"

// A releasable block is framed by its size: a header word before it, and a trailer word after
// it with bit 0 set once it is free, so the top block can be found from the top going down.
// Blocks that are never released carry no frame; the floor stops the walk at them.
static const uint16_t FrameBytes = 4;

static uint16_t readWord(const uint8_t* at) { return (uint16_t)(at[0] | (at[1] << 8)); }
static void writeWord(uint8_t* at, uint16_t v) {
    at[0] = (uint8_t)v;
    at[1] = (uint8_t)(v >> 8);
}

StartupOnly void heapInit(void* start, void* limit) {
    HeapState& h = platformState().heap;
    h.start = static_cast<uint8_t*>(start);
    h.limit = static_cast<uint8_t*>(limit);
    h.top = h.start;
    h.floor = h.start;
    h.highWater = h.start;
    h.ceiling = h.limit;
    h.spare = nullptr;
}

StartupOnly void heapSetSpare(void* end) { platformState().heap.spare = static_cast<uint8_t*>(end); }

StartupOnly bool heapSpareKept() { return platformState().heap.spare != nullptr; }

StartupOnly uint16_t heapTakeSpare() {
    HeapState& h = platformState().heap;
    if (h.spare == nullptr) return 0;
    uint16_t shift = (uint16_t)(h.spare - h.ceiling);
    memmove(h.limit + shift, h.limit, (size_t)(h.ceiling - h.limit));
    h.limit += shift;
    h.ceiling = h.spare;
    h.spare = nullptr;
    return shift;
}

StartupOnly static uint8_t* take(uint32_t bytes) {
    HeapState& h = platformState().heap;
    if (h.top == nullptr || (uint32_t)(h.limit - h.top) < bytes) return nullptr;
    uint8_t* block = h.top;
    h.top += bytes;
    if (h.top > h.highWater) h.highWater = h.top;
    return block;
}

StartupOnly void* heapAlloc(uint16_t n) {
    HeapState& h = platformState().heap;
    // Word alignment for the header, whatever byte-sized permanent blocks came before.
    if (((uintptr_t)h.top & 1) != 0 && take(1) == nullptr) return nullptr;
    uint16_t size = (uint16_t)((n + 1u) & ~1u);
    if (size < n) return nullptr;  // n of FFFFh
    uint8_t* block = take((uint32_t)size + FrameBytes);
    if (block == nullptr) return nullptr;
    writeWord(block, size);
    writeWord(block + 2 + size, (uint16_t)(size & ~1u));
    return block + 2;
}

StartupOnly void* heapAllocForever(uint16_t n) {
    HeapState& h = platformState().heap;
    uint8_t* block = take(n);
    if (block != nullptr) h.floor = h.top;
    return block;
}

void heapFree(void* p) {
    if (p == nullptr) return;
    HeapState& h = platformState().heap;
    uint8_t* block = static_cast<uint8_t*>(p);
    uint16_t size = readWord(block - 2);
    writeWord(block + size, (uint16_t)(size | 1u));
    // Give back every free block at the top, down to the floor.
    while (h.top - h.floor >= (ptrdiff_t)FrameBytes) {
        uint16_t trailer = readWord(h.top - 2);
        if ((trailer & 1u) == 0) return;
        h.top -= (trailer & ~1u) + FrameBytes;
    }
}

StartupOnly void* heapLend(uint16_t n) {
    HeapState& h = platformState().heap;
    if (h.top == nullptr || (uint32_t)(h.limit - h.top) < n) return nullptr;
    h.limit -= n;
    return h.limit;
}

StartupOnly void heapEndLoan(uint16_t n) { platformState().heap.limit += n; }

StartupOnly void* heapLoanStart() { return platformState().heap.limit; }

StartupOnly void* heapNextFree() { return platformState().heap.top; }

StartupOnly uint16_t heapHighWater() {
    HeapState& h = platformState().heap;
    return (uint16_t)(h.highWater - h.start);
}
