// The whole state of one copy of the program, one part per subsystem.
#pragma once
#include "startup/startup.h"
#include "source/frameindex.h"
#include "viewer/viewer.h"
#include "resident/resident.h"
#include "platform/screen.h"
#include "platform/heap_state.h"

struct Program {
    StartupState startup;
    SourceState source;
    ViewerState viewer;
    ResidentState resident;
    ScreenState screen;
    HeapState heap;
};

#include "platform/program_access.h"
