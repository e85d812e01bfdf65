// The program's heap: frame names, file buffers and decoding state, taken before going resident.
#pragma once
#include <stdint.h>

// Only the start-up allocates: heapInit, heapAlloc, heapAllocForever and heapHighWater are
// start-up-only code (platform/startup_only.h); heapFree stays, since the removal frees the file.

// Sets the region the heap hands out (set up once by the platform's start-up).
void heapInit(void* start, void* limit);
// A word-aligned block of n bytes, or nullptr when none is left. Freed blocks are reused
// once every block above them is free too.
void* heapAlloc(uint16_t n);
// n bytes that are never released (frame names): no bookkeeping bytes, no alignment.
void* heapAllocForever(uint16_t n);
void heapFree(void* block);
// Lends the n bytes just below the limit, or gives nullptr when less is free: the limit moves
// below them until heapEndLoan(n) gives them back. Allocations meanwhile find less room.
void* heapLend(uint16_t n);
void heapEndLoan(uint16_t n);
// The lowest byte lent now (the limit of what is handed out), and the next byte to hand out.
void* heapLoanStart();
void* heapNextFree();
// Highest address handed out so far, as a byte count from the heap's start.
uint16_t heapHighWater();
// Spare room from the limit up to end, for heapTakeSpare.
void heapSetSpare(void* end);
// Adds the spare room to the heap: what is lent moves up by its size, which is given (0 when
// there is none, or it was taken). Whoever holds lent bytes adds that to their address.
uint16_t heapTakeSpare();
// True while the spare room is still spare.
bool heapSpareKept();
