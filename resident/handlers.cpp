// The hotkey and activation handlers (the stub's) and the pop-up context switch (the mapped part's).
#include "platform/cpu.h"
#include "platform/dosapi.h"
#include "platform/far.h"
#include "platform/isr.h"
#include "platform/pc_layout.h"
#include "platform/resident_stub.h"
#include "resident/resident.h"
#include "program.h"
#include "viewer/viewer.h"

ResidentStub IsrState& isrState() { return stubState().isr; }

// Port 60h still holds the byte for a chained handler: reading it does not consume it.
extern "C" ResidentStub uint16_t keyboardHandlerBody() {
    StubState& r = stubState();
    uint8_t scan = inPort8(PortKeyboardData);
    if (scan != r.hotkey.scanCode) return 0;  // a scan code above FFh never matches
    uint8_t shift = peek8(farAt(BiosDataSegment, BdaShiftState));
    if (r.hotkeyDisabled != 0) return 0;
    if ((shift & r.hotkey.shiftMask) != r.hotkey.shiftMask) return 0;
    // Acknowledge the key to the keyboard: pulse bit 7 of port 61h.
    uint8_t v = inPort8(PortKeyboardControl);
    outPort8(PortKeyboardControl, (uint8_t)(v | KeyboardAcknowledge));
    outPort8(PortKeyboardControl, v);
    interruptsOff();
    outPort8(PortPicCommand, PicEndOfInterrupt);
    interruptsOn();
    if (r.popupActive == 0) r.isr.popupPending = 1;
    return 1;
}

// The handlers are live from their vectors on, before DOS has kept the program (INT 21h
// AX=3100h). Until then the program is still DOS's current process, and its start-up code and
// stack, at the top of the segment, may lie where the pop-up stack runs: a pending pop-up
// waits for the first tick or idle call after DOS has made the parent current again.
ResidentStub static bool stillStartingUp(const StubState& r) {
    return r.pspSlotCount > 0 && peek16(farAt(r.inDosFlag.segment, r.pspSlots[0])) == r.ownPsp && r.popupActive == 0;
}

// DOS itself is free when InDOS is 0, but DOSBox keeps that byte at 0 throughout, so a call
// still counted in dosBusy (a program reading a line through AH=3Fh, say) holds the pop-up back too.
// An EMS driver is not reentrant: a pop-up maps its pages only while no INT 67h call is in
// progress (counted only while the copy lives in EMS pages).
ResidentStub static bool dosAndDiskFree(const StubState& r) {
    return peek8(r.inDosFlag) == 0 && r.isr.diskBusy == 0 && r.isr.dosBusy == 0 && r.isr.emsBusy == 0;
}

extern "C" ResidentStub void timerHandlerBody() {
    StubState& r = stubState();
    if (r.isr.popupPending == 0) return;
    if (!dosAndDiskFree(r)) return;
    if (stillStartingUp(r)) return;
    // INT 1Ch runs inside IRQ 0 before the BIOS's end of interrupt: send it now, so the timer
    // and the keyboard are served while the pop-up runs.
    outPort8(PortPicCommand, PicEndOfInterrupt);
    r.isr.popupPending = 0;
    popupSwitch();
}

// DOS raises INT 28h while it waits for console input, InDOS at 1: DOS functions above 0Ch
// may be used then, unless the console wait is nested in a DOS call of a program's (an
// interrupt handler's call, say) that the pop-up must not run inside.
extern "C" ResidentStub void idleHandlerBody() {
    StubState& r = stubState();
    if (r.isr.popupPending != 0 && peek8(r.inDosFlag) != 0 && r.isr.dosBusy == 0 && r.isr.emsBusy == 0 &&
        !stillStartingUp(r)) {
        r.isr.popupPending = 0;
        popupSwitch();
    }
}

// A DOS or disk call made from a hardware interrupt's handler ends before that interrupt's
// end of interrupt: a pop-up started there would hold the timer and the keyboard for good.
// OCW3 0Bh makes the next read of port 20h give the in-service register; 0Ah puts back the
// request register, which is what a read of port 20h gives everybody else.
ResidentStub static bool hardwareInterruptInService() {
    outPort8(PortPicCommand, PicReadInService);
    uint8_t inService = inPort8(PortPicCommand);
    outPort8(PortPicCommand, PicReadRequest);
    return inService != 0;
}

// Entered with interrupts off, as the last counted INT 21h call or disk call returns: DOS is
// free at that instant, so a pop-up pending over a program busy in DOS starts here, before
// the program gets its results back (the entry stub keeps them).
extern "C" ResidentStub void returnHandlerBody() {
    StubState& r = stubState();
    if (r.isr.popupPending == 0 || !dosAndDiskFree(r)) return;
    if (stillStartingUp(r) || hardwareInterruptInService()) return;
    r.isr.popupPending = 0;
    popupSwitch();
}

void switchToOwnPsp() {
    ResidentState& r = program().resident;
    uint16_t dosData = r.inDosFlag.segment;
    r.interruptedPsp = peek16(farAt(dosData, r.pspSlots[0]));
    for (uint16_t i = 0; i < r.pspSlotCount; ++i) poke16(farAt(dosData, r.pspSlots[i]), r.ownPsp);
}

void restoreInterruptedPsp() {
    ResidentState& r = program().resident;
    uint16_t dosData = r.inDosFlag.segment;
    for (uint16_t i = 0; i < r.pspSlotCount; ++i) poke16(farAt(dosData, r.pspSlots[i]), r.interruptedPsp);
}

// Runs in the mapped part, on the pop-up stack. Everything needed after it lives in
// ResidentState, none on a stack. BREAK goes off first: with it on, DOS acts on a Ctrl-C or
// Ctrl-Break still pending for the interrupted program at any call but AH=33h (and a few like
// it), and would end that program inside the pop-up, its stack left for good.
extern "C" uint16_t popupOnOwnStack(uint16_t mouseFree) {
    ResidentState& r = program().resident;
    r.savedBreakState = dosGetBreak();
    dosSetBreak(0);
    program().viewer.mouseFree = mouseFree != 0;
    r.previousCriticalError = dosGetVector(VectorCriticalError);
    // The stub's flag capture: AL = 0 answers "ignore".
    dosSetVector(VectorCriticalError, handlerIn(r.stubSegment, FlagCaptureEntry));
    r.interruptedDta = dosGetDta();
    dosSetDta(r.ownDta);
    switchToOwnPsp();
    runPopup();
    restoreInterruptedPsp();
    dosSetDta(r.interruptedDta);
    dosSetVector(VectorCriticalError, r.previousCriticalError);
    dosSetBreak((uint8_t)r.savedBreakState);
    ViewerState& v = program().viewer;
    bool taken = v.pasteTaken;
    v.pasteTaken = false;
    return taken;
}

// With the copy in EMS pages the hand-over maps them, and puts the interrupted program's
// mapping back; a driver that refuses leaves the pop-up out.
ResidentStub void popupSwitch() {
    StubState& r = stubState();
    r.popupActive = 1;
    // The pop-up's link table is where a paste's text lies (the hotkey ended the paste, as any
    // key does).
    r.isr.pasteActive = 0;
    // The mouse driver is the pop-up's only when neither a call of it (INT 33h not hooked
    // counts as one for good) nor an interrupt (the mouse's own, say) is in progress.
    bool mouseFree = r.isr.mouseBusy == 0 && !hardwareInterruptInService();
    uint16_t pasteTaken = handOver(PopupEntry, mouseFree);
    r.popupActive = 0;
    // Lines taken to paste: the first key goes into the buffer now, where the program (often
    // still inside the BIOS's wait for a key) finds it.
    r.isr.pasteActive = pasteTaken != 0 && pasteTaken != HandOverRefused;
    keysHandlerBody();
}
