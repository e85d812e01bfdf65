// Typing a paste into the interrupted program: one key at a time into the BIOS's keyboard buffer (its keys: viewer/paste.cpp).
#include "platform/cpu.h"
#include "platform/intcall.h"
#include "platform/isr.h"
#include "platform/resident_stub.h"
#include "resident/resident.h"
#include "program.h"
#include "viewer/viewer.h"

// The stub, with interrupts off and the keyboard's buffer empty: the next key comes from the
// mapped part, by a hand-over while neither a pop-up nor another hand-over holds its stack, nor
// an EMS driver's call is in progress (the hand-over maps the copy's pages), and goes into the
// buffer through the BIOS (INT 16h AH=05h, which the INT 16h hook passes on while popupActive
// is set) unless a key the user pressed meanwhile ended the paste.
extern "C" ResidentStub void keysHandlerBody() {
    StubState& r = stubState();
    if (r.isr.pasteActive == 0 || (r.popupActive | r.isr.popupPending | r.isr.emsBusy) != 0) return;
    r.popupActive = 1;  // no pop-up starts while the hand-over has the pop-up stack
    uint16_t key = handOver(PasteEntry, 0);
    interruptsOff();
    if (key == 0) r.isr.pasteActive = 0;  // the paste's end; a refused hand-over tries again later
    if (key != HandOverRefused && r.isr.pasteActive != 0) intCallAxCx<0x16>(0x0500, key);
    r.popupActive = 0;
}
