// Near pointers: a pointer into the program's own data, stored as small as the platform allows.
#pragma once

// Near<T> behaves as a T* (assignment, conversion, comparison with nullptr). In DOS it holds
// the 16-bit offset in the program's one data segment, half the room of a 32-bit pointer,
// which matters in tables of 1024 rows that must stay resident.
#include "near_impl.h"  // body chosen by include path
