// The resident kernel's interrupt routines in the PC model: native routines owned by the copy.
#include "platform/host/model_isr.h"
#include <algorithm>
#include <iterator>
#include <cstring>
#include <stdexcept>
#include "platform/host/pcmodel.h"
#include "platform/dosapi.h"
#include "platform/platform_state.h"
#include "platform/startup_only.h"
#include "platform/intcall.h"
#include "platform/pc_layout.h"
#include "platform/isr.h"
#include "platform/program_access.h"

// Where a copy's entry points lie in its code segment (its PSP segment in the model). The
// model's own routines are handed out from offset 0100h up; these stay clear of them.
static constexpr uint16_t HandlerBaseOffset = 0x0800;
// The image of the DOS build from the PSP to the heap, as a model copy is taken to have it.
static constexpr uint16_t ModelImageBytes = 0x6000;
// Its resident stub, from the PSP up, as DOS would keep it of a copy in EMS pages.
static constexpr uint16_t ModelStubBytes = 0x0D00;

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
            // The stub's pasteKeyPressed: a make code of no shift or lock key ends a paste and
            // empties the buffer of its key.
            uint8_t scan = inPort8(PortKeyboardData);
            const uint8_t shifts[] = {0x1D, 0x2A, 0x36, 0x38, 0x3A, 0x45};
            if (isrState().pasteActive != 0 && scan < 0x80 &&
                std::find(std::begin(shifts), std::end(shifts), scan) == std::end(shifts)) {
                isrState().pasteActive = 0;
                poke16(farAt(BiosDataSegment, BdaKeyHead), peek16(farAt(BiosDataSegment, BdaKeyTail)));
            }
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
            // AH=0Ch while a paste is typed: its input function alone goes on to DOS, or nothing.
            if (r.ah == 0x0C && s.pasteActive != 0) {
                if (r.al > 0x0A || !((0x05C2 >> r.al) & 1)) return;
                r.ah = r.al;
            }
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
        at(MouseEntry),
        [](Regs& r) {
            IsrState& s = isrState();
            s.mouseBusy = (uint16_t)(s.mouseBusy + 1);
            PcModel::current().chain(s.previousMouse, r);
            s.mouseBusy = (uint16_t)(s.mouseBusy - 1);
        },
        &p);
    // The stub's C++ runs with interrupts off, as INT 16h enters it, when the buffer is empty.
    m.setRoutine(
        at(KeysEntry),
        [](Regs& r) {
            IsrState& s = isrState();
            if (s.pasteActive == 0) return PcModel::current().chain(s.previousKeys, r);
            auto feed = [] {
                if (peek16(farAt(BiosDataSegment, BdaKeyHead)) != peek16(farAt(BiosDataSegment, BdaKeyTail))) return;
                interruptsOff();
                keysHandlerBody();
                interruptsOn();
            };
            feed();
            bool takes = (r.ah & 0xEF) == 0;
            PcModel::current().chain(s.previousKeys, r);
            if (takes) feed();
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
        farAt((Segment)(segment + 0x10), 0x0012),
        [](Regs& r) {
            IsrState& s = isrState();
            // Map and jump, map and call, and VCPI's switch to protected mode: the program's
            // own code runs on inside them.
            if (r.ah == 0x55 || r.ah == 0x56 || r.ax == 0xDE0C) return PcModel::current().chain(s.previousEms, r);
            s.emsBusy = (uint16_t)(s.emsBusy + 1);
            PcModel::current().chain(s.previousEms, r);  // with the caller's DS, as DOS's hook
            s.emsBusy = (uint16_t)(s.emsBusy - 1);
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
// The EMS hook lies behind the driver's name at offset 0Ah of a segment 10h paragraphs above
// the stub's, as in TAVIK.COM, whose image holds the name there.
FarPtr handlerIn(Segment stub, Handler h) {
    PcModel& m = PcModel::current();
    installHandlers(m, program(), stub);
    if (h == EmsEntry) {
        Segment device = (Segment)(stub + 0x10);
        std::memcpy(&m.at(farAt(device, 0x000A)), "EMMXXXX0", 8);
        return farAt(device, 0x0012);
    }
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

// The EMS driver as the INT 67h hook chains to it: AX, BX and DX in; the status in AH.
static uint8_t emsCall(uint16_t ax, uint16_t bx) {
    IsrState& r = isrState();
    Regs e = {};
    e.ax = ax;
    e.bx = bx;
    e.dx = r.emsHandle;
    callFar(r.previousEms, e);
    return e.ah;
}

// The mapped part's entries run on the pop-up stack at mappedSegment:popupStackTop, the EMS
// pages mapped first as isr.S maps them. isr.S starts every entry at popupStackTop: an entry
// handed over while another runs there would build its frames over that one's live frames
// (and keep its stack in interruptedStack in place of the one to go back to), so the model
// refuses to go on.
static bool gHandedOver = false;

uint16_t handOver(MappedEntry entry, uint16_t argument) {
    IsrState& r = isrState();
    if (r.emsPages != 0) {
        if (emsCall(0x4700, 0) != 0) return HandOverRefused;
        for (uint16_t page = 0; page < r.emsPages; ++page) {
            if (emsCall((uint16_t)(0x4400 | page), page) != 0) {
                (void)emsCall(0x4800, 0);
                return HandOverRefused;
            }
        }
    }
    if (gHandedOver) throw std::logic_error("PC model: a hand-over while another runs on the mapped part's stack");
    struct Running {
        Running() { gHandedOver = true; }
        ~Running() { gHandedOver = false; }
    } running;
    interruptsOff();
    r.interruptedStack = gStack;
    gStack = farAt(r.mappedSegment, r.popupStackTop);
    interruptsOn();
    uint16_t result = entry == PopupEntry     ? popupOnOwnStack(argument)
                      : entry == RemovalEntry ? removalOnOwnStack(argument)
                                              : pasteOnOwnStack(argument);
    interruptsOff();
    gStack = r.interruptedStack;
    interruptsOn();
    if (r.emsPages != 0) (void)emsCall(0x4800, 0);
    return result;
}

void releaseMappedPages() { (void)emsCall(0x4500, 0); }

uint16_t residentImageBytes() { return ModelImageBytes; }
uint16_t residentStubBytes() { return ModelStubBytes; }

void adoptResidentSegment(Segment to) {
    PcModel& m = PcModel::current();
    ModelCopy* copy = m.copyOf(&program());
    copy->psp = to;
}

void* residentBlock(uint16_t, uint16_t bytes) {
    ModelCopy* copy = PcModel::current().copyOf(&program());
    copy->residentBlock.assign(bytes, 0);
    return copy->residentBlock.data();
}

uint16_t spareResidentRoom(uint16_t, uint16_t, uint8_t**) { return 0; }

// The model keeps no start-up code in the PC's memory: the whole room is free.
void paintStack(FarPtr lowest, uint16_t bytes, uint16_t canary) {
    for (uint32_t o = 0; o + 2 <= bytes; o += 2) poke16(farAt(lowest.segment, (uint16_t)(lowest.offset + o)), canary);
}

// The model's code is all there: the heap goes back to mark, and the shelf's code takes none of it.
bool loadShelfCode(void* mark) {
    HeapState& h = platformState().heap;
    h.top = h.floor = h.highWater = static_cast<uint8_t*>(mark);
    h.limit = h.ceiling;
    return true;
}

// A routine of the copy's own that does nothing: returning without carry lets DOS go on.
void dosIgnoreBreak() {
    PcModel& m = PcModel::current();
    Program* p = &program();
    dosSetVector(VectorBreak, m.addRoutine(
                                  m.copyOf(p)->psp, [](Regs&) {}, p));
}
