// Access to the state of the running copy of the program (its data segment).
#pragma once

struct Program;
// The copy whose code is running: in DOS the one instance in the data segment; in the
// host model the copy the model has entered (as an interrupt stub loads DS).
Program& program();

#include "program_impl.h"  // body chosen by include path
