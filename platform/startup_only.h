// Marks for code and constant texts that only the start-up uses, so going resident can leave them behind.
#pragma once

// StartupOnly before a function definition, StartupOnlyText before a constant array. Nothing
// marked may be reached once the program is resident: in TAVIK.COM the marked code runs from
// memory above the heap that DOS takes back on going resident, and the DOS link refuses any
// reference to it from code or data that stays.
//
// StartupFirst and StartupFirstText mark code and texts that only the start-up's first steps
// use, before anything is taken from the heap: TAVIK.COM leaves them in memory that the heap
// takes later, so they cost no heap room either.
#include "startup_only_impl.h"  // body chosen by include path: platform/dos or platform/host
