// Access to the state of the running copy of the program (its data segment).
#pragma once

struct Program;
// The copy whose code is running: in DOS the one instance in the data segment; in the
// host model the copy the model has entered (as an interrupt stub loads DS).
Program& program();
// The platform's own part of that copy (platform/platform_state.h): the first member of
// Program, so the heap and the screen services reach it without seeing the subsystems above.
struct PlatformState;
PlatformState& platformState();

#include "program_impl.h"  // body chosen by include path
