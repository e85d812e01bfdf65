// The resident kernel's interrupt routines in the PC model: native routines owned by the copy.
#include "platform/host/model_isr.h"
#include "platform/host/pcmodel.h"
#include "platform/dosapi.h"
#include "platform/intcall.h"
#include "platform/pc_layout.h"
#include "platform/isr.h"
#include "platform/program_access.h"

// Where a copy's entry points lie in its code segment (its PSP segment in the model). The
// model's own routines are handed out from offset 0100h up; these stay clear of them.
static constexpr uint16_t HandlerBaseOffset = 0x0800;
// The image of the DOS build from the PSP to the heap, as a model copy is taken to have it.
static constexpr uint16_t ModelImageBytes = 0x6000;

static FarPtr gStack = farAt(0, 0xFFFE);

FarPtr modelStack() { return gStack; }
void setModelStack(FarPtr stack) { gStack = stack; }

// The stub's CLI before returnHandlerBody; the caller's IRET gives IF back.
static void returnAsFromInterrupt() {
    interruptsOff();
    returnHandlerBody();
}

static void installHandlers(PcModel& m, Program& p, uint16_t segment) {
    auto at = [&](Handler h) { return farAt(segment, (uint16_t)(HandlerBaseOffset + 0x10 * h)); };
    // Each routine runs with its owner as the active copy ("DS loaded"); previous handlers it
    // chains to are entered as if by an interrupt.
    m.setRoutine(
        at(TimerEntry),
        [](Regs& r) {
            callFar(isrState().previousTimer, r);
            timerHandlerBody();
        },
        &p);
    m.setRoutine(
        at(KeyboardEntry),
        [](Regs& r) {
            if (keyboardHandlerBody() == 0) callFar(isrState().previousKeyboard, r);
        },
        &p);
    m.setRoutine(
        at(IdleEntry),
        [](Regs& r) {
            callFar(isrState().previousIdle, r);
            idleHandlerBody();
        },
        &p);
    m.setRoutine(
        at(DiskEntry),
        [](Regs& r) {
            IsrState& s = isrState();
            s.diskBusy = (uint16_t)(s.diskBusy + 1);
            callFar(s.previousDisk, r);
            // Capture the returned flags through the flag-capture routine; its AX = 0 is not kept.
            Regs capture = r;
            callFar(handlerAddress(FlagCaptureEntry), capture);
            r.flags = s.capturedFlags;
            s.diskBusy = (uint16_t)(s.diskBusy - 1);
            if (s.diskBusy == 0 && s.popupPending != 0) returnAsFromInterrupt();
        },
        &p);
    // DOS is entered with the caller's data segment, as the stub restores it before chaining.
    m.setRoutine(
        at(DosEntry),
        [](Regs& r) {
            IsrState& s = isrState();
            if (r.ah <= 0x0C || r.ah == 0x31 || r.ah == 0x4C) return PcModel::current().chain(s.previousDos, r);
            if (r.ah == 0x4B) {
                uint16_t before = s.dosBusy;  // on the EXEC caller's stack in the DOS build
                PcModel::current().chain(s.previousDos, r);
                s.dosBusy = before;
                return;
            }
            s.dosBusy = (uint16_t)(s.dosBusy + 1);
            PcModel::current().chain(s.previousDos, r);
            s.dosBusy = (uint16_t)(s.dosBusy - 1);
            if (s.dosBusy == 0 && s.popupPending != 0) returnAsFromInterrupt();
        },
        &p);
    m.setRoutine(
        at(ControlEntry),
        [](Regs& r) {
            Regs saved = r;
            controlHandlerBody(r.ax);
            r = saved;
        },
        &p);
    m.setRoutine(
        at(FlagCaptureEntry),
        [](Regs& r) {
            isrState().capturedFlags = r.flags;
            r.ax = 0;
        },
        &p);
}

// Installed afresh on every look-up, so a copy loaded where a removed one lay owns its routines.
FarPtr handlerIn(Segment stub, Handler h) {
    installHandlers(PcModel::current(), program(), stub);
    return farAt(stub, (uint16_t)(HandlerBaseOffset + 0x10 * h));
}

void bindHandlers(IsrState&) {}

void runOnPopupStack(void (*body)()) {
    IsrState& r = isrState();
    interruptsOff();
    r.interruptedStack = gStack;
    gStack = farAt(r.popupStackSegment, r.popupStackTop);
    interruptsOn();
    body();
    interruptsOff();
    gStack = r.interruptedStack;
    interruptsOn();
}

// The mapped part's entries run on the pop-up stack at mappedSegment:popupStackTop.
void handOver(MappedEntry entry) {
    IsrState& r = isrState();
    interruptsOff();
    r.interruptedStack = gStack;
    gStack = farAt(r.mappedSegment, r.popupStackTop);
    interruptsOn();
    if (entry == PopupEntry)
        popupOnOwnStack();
    else
        closeOnOwnStack();
    interruptsOff();
    gStack = r.interruptedStack;
    interruptsOn();
}

uint16_t residentImageBytes() { return ModelImageBytes; }

void* residentBlock(uint16_t, uint16_t bytes) {
    ModelCopy* copy = PcModel::current().copyOf(&program());
    copy->residentBlock.assign(bytes, 0);
    return copy->residentBlock.data();
}

// The model keeps no start-up code in the PC's memory: the whole room is free.
void paintStack(FarPtr lowest, uint16_t bytes, uint16_t canary) {
    for (uint32_t o = 0; o + 2 <= bytes; o += 2) poke16(farAt(lowest.segment, (uint16_t)(lowest.offset + o)), canary);
}

// A routine of the copy's own that does nothing: returning without carry lets DOS go on.
void dosIgnoreBreak() {
    PcModel& m = PcModel::current();
    Program* p = &program();
    dosSetVector(VectorBreak, m.addRoutine(
                                  m.copyOf(p)->psp, [](Regs&) {}, p));
}
