// The platform's part of a copy's state: the heap's bookkeeping and the screen's settings.
#pragma once
#include "platform/heap_state.h"
#include "platform/screen.h"

struct PlatformState {
    HeapState heap;
    ScreenState screen;
};
