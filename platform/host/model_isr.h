// The PC model's stack pointer, as the resident kernel's stack switch sees it.
#pragma once
#include "platform/far.h"

// SS:SP of whatever runs now; tests set the foreground program's and read it during a pop-up.
FarPtr modelStack();
void setModelStack(FarPtr stack);
