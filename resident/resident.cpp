// Resident kernel plug-in points until the resident copy is built: no copy is ever found,
// and going resident ends the run with status 0.
#include "resident/resident.h"
#include "platform/dosapi.h"

const char residentSignature[6] = "TAVIK";

void residentCopyCheck(const char*) {}

void goResident() { dosExit(0); }
