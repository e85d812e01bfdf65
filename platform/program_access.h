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
// The resident kernel's stub state of that copy (resident/resident.h): in DOS the one instance
// in the stub, after the PSP; in the host model the copy's own.
struct StubState;
StubState& stubState();

// The program's start-up sequence, which the platform's start-up code enters once its own
// set-up is done (platform/dos/start.cpp; the PC model's run of a copy). It ends the run
// through DOS, by going resident or by an exit.
[[noreturn]] void tavikMain();

#include "program_impl.h"  // body chosen by include path
