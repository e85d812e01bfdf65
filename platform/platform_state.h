// The platform's part of a copy's state: the heap's bookkeeping, the screen's settings, the mouse.
#pragma once
#include "platform/heap_state.h"
#include "platform/mouse.h"
#include "platform/screen.h"

struct PlatformState {
    HeapState heap;
    ScreenState screen;
    MouseState mouse;
};
