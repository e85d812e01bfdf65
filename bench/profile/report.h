// The profiler's report: a run's instructions charged to the functions of tavik.elf, with the DOSBox ticks they forecast.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bench/profile/machine.h"
#include "bench/profile/symbols.h"

// Prints what: the total, the forecast, the top functions (exclusive counts), the frame
// readers' instructions per byte DOS delivered (for the pop-up) and the interrupts called.
// base is the linear address of the program's segment.
void report(const Pc& pc, const ElfImage& image, uint32_t base, const char* what, size_t top);
