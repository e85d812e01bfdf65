// Marks for the resident stub: the code and data that stay in conventional memory when the rest of the copy lives in EMS pages.
#pragma once

// ResidentStub before a function definition, ResidentStubData before a variable the stub
// writes, ResidentStubConst before a constant it reads. In TAVIK.COM these lie right after the
// PSP, where going resident in EMS keeps them (docs/memory-map.md): the interrupt entries, the
// busy counts, the hotkey and the hand-over to the mapped part. The DOS link refuses a stub
// reference to anything else but through the hand-over, and a reference from the mapped part
// to data the stub writes (the mapped part sees its own stale copy of those bytes).
#include "resident_stub_impl.h"  // body chosen by include path: platform/dos or platform/host
