// The heap's bookkeeping, kept with the rest of a copy's state.
#pragma once
#include <stdint.h>

struct HeapState {
    uint8_t* start = nullptr;
    uint8_t* limit = nullptr;
    uint8_t* top = nullptr;    // next free byte
    uint8_t* floor = nullptr;  // top of the last block that is never released
    uint8_t* highWater = nullptr;
    uint8_t* ceiling = nullptr;  // the limit when nothing is lent
    // The end of the spare room above the ceiling, or nullptr: memory the heap takes only when
    // nothing else is left (TAVIK.COM keeps a shelf's start-up code there until then).
    uint8_t* spare = nullptr;
};
