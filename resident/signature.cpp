// The text by which one copy of the program recognises another in memory.
#include "resident/resident.h"

// Alone in its file: the PC model's loader puts these bytes into every copy it loads.
const char residentSignature[6] = "TAVIK";
