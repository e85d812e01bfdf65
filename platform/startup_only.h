// Marks for code and constant texts that only the start-up uses, so going resident can leave them behind.
#pragma once

// StartupOnly before a function definition, StartupOnlyText before a constant array. Nothing
// marked may be reached once the program is resident: in TAVIK.COM the marked code runs from
// memory above the heap that DOS takes back on going resident, and the DOS link refuses any
// reference to it from code or data that stays.
//
// StartupFirst and StartupFirstText mark code and texts that only the start-up's first steps
// use, before the help file is indexed: up to then the heap has handed out nothing but the
// probe's open of the file (its structures and buffers, a few hundred bytes at the heap's start,
// given back). TAVIK.COM leaves them in memory that the heap takes later, at least 4 KB above
// the heap's start, so they cost no heap room either.
//
// ShelfOnly and ShelfStartupOnly (with their Text marks) mark what only a file that includes
// others (a shelf) runs, resident and at start-up: TAVIK.COM has that code in memory only for
// a shelf, so a file alone pays nothing for it. Only a shelf's own paths may reach it, once the
// shelf's code is loaded (SourceState::shelf set). The start-up's part waits in memory the heap
// may take for a file alone when nothing else is left; loadShelfCode keeps it there and puts
// the resident part at the heap's first bytes.
#include "startup_only_impl.h"  // body chosen by include path: platform/dos or platform/host

// Makes the shelf's code ready, once the file started is found to include others: the heap
// goes back to mark (the first byte the loading took; all it took is dropped), and in TAVIK.COM
// the resident part is copied to the heap's first bytes and kept there for good, the heap's
// ceiling lowered below the start-up's part. False when the heap has taken that room already
// (the file alone needs all the memory a shelf would) or mark is not the heap's start.
bool loadShelfCode(void* mark);
