// The text by which one copy of the program recognises another in memory.
#include "platform/resident_stub.h"
#include "resident/resident.h"

// Alone in its file: the PC model's loader puts these bytes into every copy it loads. In the
// stub, since the stub is all that stays in conventional memory of a copy in EMS pages.
ResidentStubConst const char residentSignature[6] = "TAVIK";
