// Marks for code and constant texts that only the start-up uses, so going resident can leave them behind.
#pragma once

// StartupOnly before a function definition, StartupOnlyText before a constant array. Nothing
// marked may be reached once the program is resident: in TAVIK.COM the marked code runs from
// memory above the heap that DOS takes back on going resident, and the DOS link refuses any
// reference to it from code or data that stays.
#include "startup_only_impl.h"  // body chosen by include path: platform/dos or platform/host
