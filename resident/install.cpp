// Going resident: the resident size check, the DOS addresses the handlers need, the hooks, TSR.
#include "platform/dosapi.h"
#include "platform/far.h"
#include "platform/heap.h"
#include "platform/isr.h"
#include "platform/pc_layout.h"
#include "platform/startup_only.h"
#include "resident/resident.h"
#include "source/hyperfile.h"
#include "program.h"

StartupOnly uint32_t residentBytesNeeded() {
    return (uint32_t)residentImageBytes() + heapHighWater() + PopupStackBytes + PopupTopBytes;
}

StartupOnly void findPspSlots() {
    ResidentState& r = program().resident;
    r.ownPsp = dosGetPsp();                                     // INT 21h AH=51h
    Segment firstMcb = peek16(firstMcbWord(dosListOfLists()));  // INT 21h AH=52h
    uint16_t dosData = r.inDosFlag.segment;
    uint32_t mcbLinear = (uint32_t)firstMcb << 4;
    // Only words that follow AH=50h count: a word that holds ownPsp by chance (the DTA
    // segment of a .COM, say) keeps its value when the current PSP changes.
    for (uint32_t o = 0;; ++o) {
        if (r.pspSlotCount >= 2) break;
        if ((((uint32_t)dosData << 4) + o) >= mcbLinear) break;
        if (o > 0xFFFE) break;
        FarPtr at = farAt(dosData, (uint16_t)o);
        if (peek16(at) != r.ownPsp) continue;
        dosSetPsp((uint16_t)(r.ownPsp + 1));
        if (peek16(at) == (uint16_t)(r.ownPsp + 1)) r.pspSlots[r.pspSlotCount++] = (uint16_t)o;
        dosSetPsp(r.ownPsp);
    }
}

// AX=3100h closes no handle, so every handle the copy inherited (0 to 4, and whatever else
// its parent had open, a redirection's file among them) would hold its entry of DOS's system
// file table for the copy's resident life, and a file written never gets its size into the
// directory. The copy is still the current process here: AH=3Eh closes its own handles, and
// fails, changing nothing, on one that is not open.
StartupOnly static void closeInheritedHandles(Segment psp, DosHandle keep) {
    uint16_t count = peek16(farAt(psp, PspHandleCount));
    for (uint16_t h = 0; h < count; ++h)
        if ((DosHandle)h != keep) (void)dosClose((DosHandle)h);
}

// Nothing resident reads the environment: its block goes back to DOS, and PSP:2Ch says so.
StartupOnly static void releaseEnvironment(Segment psp) {
    Segment environment = peek16(farAt(psp, PspEnvironment));
    if (environment == 0) return;
    dosFreeBlock(environment);  // INT 21h AH=49h
    poke16(farAt(psp, PspEnvironment), 0);
}

// The memory kept must hold the image, the heap in use and a pop-up stack deep enough. The
// MEMORY directive gives bytes, at most 65535, so at most 4095 paragraphs can be asked for.
StartupOnly ResidentSizeCheck checkResidentSize() {
    ResidentSizeCheck check;
    check.keptBytes = (uint32_t)program().source.residentParagraphs * 16;
    uint32_t needed = residentBytesNeeded();
    check.neededBytes = (needed + 15) & ~(uint32_t)15;
    if (check.keptBytes >= needed && check.keptBytes <= 0x10000)  // the stack top must stay in the segment
        check.fit = ResidentFit::Fits;
    else if (check.neededBytes > MaxResidentBytes || check.keptBytes > 0x10000)
        check.fit = ResidentFit::BeyondMaximum;
    else
        check.fit = ResidentFit::TooSmall;
    return check;
}

StartupOnly void goResident() {
    Program& p = program();
    ResidentState& r = p.resident;
    StubState& stub = stubState();
    IsrState& isr = stub.isr;

    uint16_t codeSegment = readCS();
    uint16_t dataSegment = readDS();
    isr.popupStackSegment = readSS();
    isr.mappedSegment = codeSegment;
    r.stubSegment = codeSegment;
    r.inDosFlag = dosInDosAddress();  // INT 21h AH=34h
    r.ownDta = dosGetDta();           // INT 21h AH=2Fh
    findPspSlots();
    isr.previousTimer = dosGetVector(VectorTimerTick);
    isr.previousIdle = dosGetVector(VectorDosIdle);
    isr.previousKeyboard = dosGetVector(VectorKeyboard);
    isr.previousDisk = dosGetVector(VectorDisk);
    isr.previousDos = dosGetVector(VectorDos);
    isr.popupStackTop =
        popupStackTopAt((uint16_t)(p.source.residentParagraphs - (uint16_t)(dataSegment - codeSegment)));
    placePopupMemory(isr.popupStackTop);
    // What the stub's handlers test, from the settings and the DOS addresses above.
    stub.hotkey = p.source.hotkey;
    stub.inDosFlag = r.inDosFlag;
    stub.ownPsp = r.ownPsp;
    stub.pspSlots[0] = r.pspSlots[0];
    stub.pspSlots[1] = r.pspSlots[1];
    stub.pspSlotCount = r.pspSlotCount;
    // All the free memory from the heap's top to popupStackTop: the start-up's size check
    // (checkResidentSize) keeps PopupStackBytes of it at least, and a pop-up that ran deeper
    // leaves its mark below them. The stack's words lie at even offsets (popupStackTop is
    // even), so the paint begins on one whatever the byte-sized names left the heap's top at.
    uint16_t heapTop = (uint16_t)((residentImageBytes() + heapHighWater() + 1u) & ~1u);
    paintStack(farAt(isr.popupStackSegment, heapTop), (uint16_t)(isr.popupStackTop - heapTop), PopupStackCanary);

    // A close may write a file's directory entry: before the first vector is claimed, so a
    // disk error's Abort or a Ctrl-C there still ends the run with nothing left behind.
    closeInheritedHandles(r.ownPsp, hyperHandle(p.source.sourceFile));
    releaseEnvironment(r.ownPsp);

    // Nothing may end the run from the first vector claimed to AX=3100h: no disk is touched
    // there, and Ctrl-C, which DOS may act on at any of these calls, is ignored.
    dosIgnoreBreak();
    // Each handler is live from its vector on: everything it reads is set above.
    bindHandlers(isr);
    if (stub.controlVector != 0) dosSetVector((uint8_t)stub.controlVector, handlerAddress(ControlEntry));
    dosSetVector(VectorTimerTick, handlerAddress(TimerEntry));
    dosSetVector(VectorKeyboard, handlerAddress(KeyboardEntry));
    dosSetVector(VectorDosIdle, handlerAddress(IdleEntry));
    dosSetVector(VectorDisk, handlerAddress(DiskEntry));
    dosSetVector(VectorDos, handlerAddress(DosEntry));  // from here on every DOS call passes the hook
    dosKeepResident(p.source.residentParagraphs);       // INT 21h AX=3100h

    // DOS refused to keep the program: it ends, so nothing may point into it.
    dosSetVector(VectorDos, isr.previousDos);
    dosSetVector(VectorTimerTick, isr.previousTimer);
    dosSetVector(VectorKeyboard, isr.previousKeyboard);
    dosSetVector(VectorDosIdle, isr.previousIdle);
    dosSetVector(VectorDisk, isr.previousDisk);
    if (stub.controlVector != 0) dosSetVector((uint8_t)stub.controlVector, FarPtr{});
}
