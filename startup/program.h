// The whole state of one copy of the program, one part per subsystem.
#pragma once
#include "startup/startup.h"
#include "source/frameindex.h"
#include "viewer/viewer.h"
#include "resident/resident.h"
#include <stddef.h>
#include "platform/platform_state.h"

struct Program {
    PlatformState platform;  // first: the platform reaches it as platformState()
    StartupState startup;
    SourceState source;
    ViewerState viewer;
    ResidentState resident;
};
static_assert(__is_standard_layout(Program) && offsetof(Program, platform) == 0,
              "platformState() takes the Program's address as its PlatformState's");

#include "platform/program_access.h"
