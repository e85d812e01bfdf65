// The PC model's DOS: INT 21h, the memory control block chain, PSPs and program copies.
#include "platform/host/pcmodel.h"

void installModelDos(PcModel&) {}
