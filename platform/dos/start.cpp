// The C++ side of the DOS start-up: the one Program of this copy, the heap, then tavikMain.
#include "platform/heap.h"
#include "startup/program.h"
#include "startup/startup.h"

// Constant-initialised, so it lies in .data with its defaults and needs no constructor run.
constinit Program gProgram;

// Set by the linker script: the end of .bss, where the heap begins.
extern "C" char __bss_end[];

// The heap ends well below the start-up stack, which DOS puts at FFFEh for a .COM; the linker
// script checks that .bss ends below this ceiling.
static char* const heapCeiling = reinterpret_cast<char*>(0xF000);

// Entered from crt0.S with .bss cleared and the constructors run, by a 32-bit near call.
extern "C" [[noreturn]] void dosStart() {
    heapInit(__bss_end, heapCeiling);
    tavikMain();
}
