// The C++ side of the DOS start-up: the one Program of this copy, the heap, then tavikMain.
#include <stdint.h>
#include <string.h>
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

// Set by the linker script: the end of .bss, where the heap begins; below the start-up stack
// (which DOS puts at FFFEh for a .COM), from the top down: the start-up-only code that every
// start runs (from __shelf_startup_end), the shelf's start-up code below it (from
// __startup_only_start), and below that the stored copy of the shelf's resident code
// (__shelf_image, __shelf_code_bytes long), which runs from __bss_end. The linker script
// checks that .bss ends below them.
extern "C" char __bss_end[];
extern "C" char __startup_only_start[];
extern "C" char __shelf_startup_end[];
extern "C" char __shelf_image[];
extern "C" char __shelf_code_bytes[];  // an absolute symbol: its address is the figure

// Entered from crt0.S with .bss cleared and the constructors run, by a 32-bit near call. The
// heap ends below the shelf's code; a file alone takes that room too when it needs it.
extern "C" [[noreturn]] StartupOnly void dosStart() {
    heapInit(__bss_end, __shelf_image);
    heapSetSpare(__shelf_startup_end);
    tavikMain();
}

// The copy and the heap's new bounds: a shelf's start-up code, run only once it is known to be there.
ShelfStartupOnly static bool placeShelfCode() {
    uint16_t bytes = (uint16_t)(uintptr_t)__shelf_code_bytes;
    heapInit(__bss_end, __startup_only_start);
    // The first bytes handed out: at __bss_end, where the code is linked to run.
    void* code = heapAllocForever(bytes);
    memcpy(code, __shelf_image, bytes);
    return code == __bss_end;
}

StartupOnly bool loadShelfCode(void* mark) { return heapSpareKept() && mark == __bss_end && placeShelfCode(); }

// The start-up-only code every start runs and, above it, the start-up stack run from
// __shelf_startup_end up, as long as the start-up does.
StartupOnly void paintStack(FarPtr lowest, uint16_t bytes, uint16_t canary) {
    uint32_t end = (uint32_t)lowest.offset + bytes;
    uint16_t startupOnly = (uint16_t)(uintptr_t)__shelf_startup_end;
    if (end > startupOnly) end = startupOnly;
    for (uint32_t o = lowest.offset; o + 2 <= end; o += 2) poke16(farAt(lowest.segment, (uint16_t)o), canary);
}

StartupOnly uint16_t spareResidentRoom(uint16_t stackTop, uint16_t stackBytes, uint8_t** at) {
    HeapState& h = platformState().heap;
    uint16_t top = (uint16_t)(uintptr_t)h.top, end = (uint16_t)(uintptr_t)h.limit;
    if (stackTop - 2u * stackBytes < end) end = (uint16_t)(stackTop - 2u * stackBytes);
    *at = h.top;
    return end > top && stackTop > 2u * stackBytes ? (uint16_t)(end - top) : 0;
}

// The data segment is the copy's own memory: the offset is the block.
StartupOnly void* residentBlock(uint16_t offset, uint16_t) { return reinterpret_cast<void*>((uintptr_t)offset); }

// The start-up's code runs on where it is until the run ends; the copy's new place needs nothing here.
StartupOnly void adoptResidentSegment(Segment) {}
