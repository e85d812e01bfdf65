// The IsrState field offsets for isr.S: compiled to assembly only, never linked; the build
// turns each "->NAME value" line of the output into a #define of isr_offsets.h.
#include <stddef.h>
#include "platform/isr.h"

#define OFFSET(name, field) asm volatile("\n.ascii \"->" #name " %c0\"" : : "i"(offsetof(IsrState, field)))

void isrOffsets() {
    OFFSET(IS_POPUP_PENDING, popupPending);
    OFFSET(IS_DISK_BUSY, diskBusy);
    OFFSET(IS_DOS_BUSY, dosBusy);
    OFFSET(IS_CAPTURED_FLAGS, capturedFlags);
    OFFSET(IS_PREVIOUS_TIMER, previousTimer);
    OFFSET(IS_PREVIOUS_IDLE, previousIdle);
    OFFSET(IS_PREVIOUS_KEYBOARD, previousKeyboard);
    OFFSET(IS_PREVIOUS_DISK, previousDisk);
    OFFSET(IS_PREVIOUS_DOS, previousDos);
    OFFSET(IS_POPUP_STACK_SEGMENT, popupStackSegment);
    OFFSET(IS_POPUP_STACK_TOP, popupStackTop);
    OFFSET(IS_INTERRUPTED_STACK, interruptedStack);
}
