// The C++ side of the DOS start-up: the one Program of this copy, the heap, then tavikMain.
#include <stdint.h>
#include "platform/cpu.h"
#include "platform/dosapi.h"
#include "platform/far.h"
#include "platform/heap.h"
#include "platform/pc_layout.h"
#include "platform/isr.h"
#include "platform/startup_only.h"
#include "program.h"

// Constant-initialised, so it lies in .data with its defaults and needs no constructor run.
constinit Program gProgram;

// INT 23h while nothing may end the start-up: DOS goes on with the call it was in.
extern "C" [[gnu::naked]] StartupOnly void ignoreBreakEntry() { asm volatile("iretw"); }

StartupOnly void dosIgnoreBreak() {
    dosSetVector(VectorBreak, farAt(readCS(), (uint16_t)(uintptr_t)&ignoreBreakEntry));
}

// Set by the linker script: the end of .bss, where the heap begins, and the run address of
// the start-up-only code, where it ends. The start-up-only code lies just below the start-up
// stack, which DOS puts at FFFEh for a .COM; the linker script checks that .bss ends below it.
extern "C" char __bss_end[];
extern "C" char __startup_only_start[];

// Entered from crt0.S with .bss cleared and the constructors run, by a 32-bit near call.
extern "C" [[noreturn]] StartupOnly void dosStart() {
    heapInit(__bss_end, __startup_only_start);
    tavikMain();
}

// The start-up-only code and, above it, the start-up stack run from __startup_only_start up.
StartupOnly void paintStack(FarPtr lowest, uint16_t bytes, uint16_t canary) {
    uint32_t end = (uint32_t)lowest.offset + bytes;
    uint16_t startupOnly = (uint16_t)(uintptr_t)__startup_only_start;
    if (end > startupOnly) end = startupOnly;
    for (uint32_t o = lowest.offset; o + 2 <= end; o += 2) poke16(farAt(lowest.segment, (uint16_t)o), canary);
}

// The data segment is the copy's own memory: the offset is the block.
StartupOnly void* residentBlock(uint16_t offset, uint16_t) { return reinterpret_cast<void*>((uintptr_t)offset); }

// The start-up's code runs on where it is until the run ends; the copy's new place needs nothing here.
StartupOnly void adoptResidentSegment(Segment) {}
