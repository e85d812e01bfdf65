// The whole state of one copy of the program that stays resident, one part per subsystem.
#pragma once
// The start-up's own state (the command line split into arguments) is not part of it: it lives
// on the start-up's stack for the length of the run, and nothing resident refers to it.
#include "source/frameindex.h"
#include "viewer/viewer.h"
#include "resident/resident.h"
#include <stddef.h>
#include "platform/platform_state.h"

struct Program {
    PlatformState platform;  // first: the platform reaches it as platformState()
    SourceState source;
    ViewerState viewer;
    ResidentState resident;
};
static_assert(__is_standard_layout(Program) && offsetof(Program, platform) == 0,
              "platformState() takes the Program's address as its PlatformState's");

#include "platform/program_access.h"
