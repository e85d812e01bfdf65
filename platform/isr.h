// Interrupt entry points of the resident kernel, and the one stack switch of the pop-up.
#pragma once
#include <stdint.h>
#include "cpu.h"
#include "far.h"

struct ResidentState;

// The interrupt routines the resident kernel points vectors at.
enum Handler : uint8_t {
    TimerEntry,        // INT 1Ch: chain, then timerHandlerBody
    KeyboardEntry,     // INT 09h: keyboardHandlerBody, chain unless it took the key
    IdleEntry,         // INT 28h: chain, then idleHandlerBody
    DiskEntry,         // INT 13h: counts the call in diskBusy around the previous handler
    ControlEntry,      // the control vector (60h..67h): controlHandlerBody(AX)
    FlagCaptureEntry,  // entered like an interrupt: records the flags, answers AX = 0
    DosEntry,          // INT 21h: counts the call in dosBusy around the previous handler
                       // (it and DiskEntry may start a pending pop-up on the way out)
    HandlerCount
};

// Offset of a handler's entry point in the program's code segment.
uint16_t handlerOffset(Handler h);
inline FarPtr handlerAddress(Handler h) { return farAt(readCS(), handlerOffset(h)); }

// Tells the entry points where the saved vectors and the flags live. Called before any
// vector points at them.
void bindHandlers(ResidentState& state);

// With interrupts off, saves the current stack in state.interruptedStack and loads
// popupStackSegment:popupStackTop; runs body there; puts the saved stack back the same way.
void runOnPopupStack(void (*body)());

// Bytes from the PSP to the first byte of the heap: PSP, code, data and the handlers' own stacks.
uint16_t residentImageBytes();

// Fills the bytes of a stack's reserved room from bottom up with the canary word, so that a
// look at them later tells how deep the stack ran and whether it ever ran deeper. Stops where
// the start-up-only code and the start-up stack lie (a pop-up stack high in a large resident
// memory): both stay in use until DOS keeps the program.
void paintStack(FarPtr bottom, uint16_t bytes, uint16_t canary);

