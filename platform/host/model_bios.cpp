// The PC model's BIOS and hardware: data area, text screen, keyboard, timer, disk.
#include "platform/host/pcmodel.h"

void installModelBios(PcModel&) {}
