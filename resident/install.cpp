// Going resident: the resident size check, the DOS addresses the handlers need, where the copy lives, the hooks, TSR.
#include "platform/dosapi.h"
#include "platform/far.h"
#include "platform/heap.h"
#include "platform/isr.h"
#include "platform/mouse.h"
#include "platform/pc_layout.h"
#include "platform/startup_only.h"
#include "platform/upper.h"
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

// Where the copy goes, the most a DOS user keeps of conventional memory first: an upper
// memory block of DOS's or an XMS driver's that holds all of it, else EMS pages for all but
// the stub, else where DOS loaded it. A LOW directive keeps it there. Nothing is taken that
// does not hold the copy; what is taken is the copy's (DOS gives neither EMS pages nor an XMS
// block back when a program ends, so this comes after the last step DOS could end the run at).
StartupOnly static ResidentPlace placeCopy(StubState& stub, ResidentState& r, uint16_t paragraphs, bool keepLow,
                                           Segment& at) {
    if (keepLow) return ResidentPlace::Conventional;
    if ((at = dosAllocateUpper(paragraphs)) != 0) return ResidentPlace::Upper;
    FarPtr xms = xmsDriver();
    if (!farIsNull(xms) && (at = xmsRequestUpper(xms, paragraphs)) != 0) {
        r.xmsDriver = xms;
        return ResidentPlace::XmsUpper;
    }
    uint16_t pages = (uint16_t)((paragraphs + EmsPageParagraphs - 1) / EmsPageParagraphs);
    if (emsPresent() && (at = emsPageFrame()) != 0 && pages <= EmsFramePages && emsFreePages() >= pages) {
        uint16_t handle = emsAllocate(pages);
        if (handle != EmsNoHandle) {
            stub.isr.emsHandle = handle;
            stub.isr.emsPages = pages;
            return ResidentPlace::Ems;
        }
    }
    return ResidentPlace::Conventional;
}

// The copy's PSP at its new place, where the memory it keeps begins: its block's end, and its
// job file table (the help file's handle) where the PSP now lies.
StartupOnly static void movePsp(Segment from, Segment to, uint16_t paragraphs) {
    poke16(farAt(to, PspMemoryTop), (uint16_t)(to + paragraphs));
    if (peek16(farAt(to, PspHandlePointer + 2)) == from) poke16(farAt(to, PspHandlePointer + 2), to);
}

// The start-up's own PSP gives its handles to the copy's: DOS's end of the start-up then
// closes none of them.
StartupOnly static void forgetHandles(Segment psp) {
    FarPtr table = farAt(peek16(farAt(psp, PspHandlePointer + 2)), peek16(farAt(psp, PspHandlePointer)));
    uint16_t count = peek16(farAt(psp, PspHandleCount));
    for (uint16_t h = 0; h < count; ++h) poke8(farAt(table.segment, (uint16_t)(table.offset + h)), JobFileUnused);
}

StartupOnly static void setHooks(const ResidentState& r, Segment at) {
    if (r.controlVector != 0) dosSetVector((uint8_t)r.controlVector, handlerIn(at, ControlEntry));
    for (uint8_t i = 0; i < HookCount; ++i)
        if (hooked(r, i)) dosSetVector(residentHooks[i].vector, handlerIn(at, residentHooks[i].handler));
}

StartupOnly void goResident() {
    Program& p = program();
    ResidentState& r = p.resident;
    StubState& stub = stubState();
    IsrState& isr = stub.isr;
    uint16_t paragraphs = p.source.residentParagraphs;

    Segment codeSegment = readCS();
    Segment dataSegment = readDS();
    isr.popupStackSegment = readSS();
    r.inDosFlag = dosInDosAddress();  // INT 21h AH=34h
    r.ownDta = dosGetDta();           // INT 21h AH=2Fh
    findPspSlots();
    for (uint8_t i = 0; i < HookCount; ++i) r.previous[i] = dosGetVector(residentHooks[i].vector);
    isr.previousTimer = r.previous[HookTimer];
    isr.previousKeyboard = r.previous[HookKeyboard];
    isr.previousIdle = r.previous[HookIdle];
    isr.previousDisk = r.previous[HookDisk];
    isr.previousEms = r.previous[HookEms];
    isr.previousDos = r.previous[HookDos];
    isr.previousKeys = r.previous[HookKeys];
    // INT 33h is hooked only over a driver that is there now (a null vector, or one that leads
    // to an IRET, is none): a driver loaded later takes the vector for its own without
    // chaining, and the pop-up then leaves the mouse alone, as it does without a driver.
    r.previous[HookMouse] = mouseDriver();
    isr.previousMouse = r.previous[HookMouse];
    isr.mouseBusy = farIsNull(isr.previousMouse);  // no driver: a call in progress for good
    isr.popupStackTop = popupStackTopAt((uint16_t)(paragraphs - (uint16_t)(dataSegment - codeSegment)));
    uint16_t taken = placePopupMemory(isr.popupStackTop, PopupStackBytes);
    // All the free memory from the heap's top (and what the pop-up memory took above it) to
    // popupStackTop: the start-up's size check (checkResidentSize) keeps PopupStackBytes of it
    // at least, and a pop-up that ran deeper leaves its mark below them. The stack's words lie
    // at even offsets (popupStackTop is even), so the paint begins on one whatever the
    // byte-sized names left the heap's top at.
    uint16_t heapTop = (uint16_t)((residentImageBytes() + heapHighWater() + taken + 1u) & ~1u);
    paintStack(farAt(isr.popupStackSegment, heapTop), (uint16_t)(isr.popupStackTop - heapTop), PopupStackCanary);

    // A close may write a file's directory entry: before the first vector is claimed, so a
    // disk error's Abort or a Ctrl-C there still ends the run with nothing left behind.
    Segment startupPsp = r.ownPsp;
    closeInheritedHandles(startupPsp, hyperHandle(p.source.sourceFile));
    releaseEnvironment(startupPsp);

    // Nothing may end the run from here to its end: no disk is touched, and Ctrl-C, which DOS
    // may act on at any of these calls, is ignored.
    dosIgnoreBreak();
    Segment at = 0;
    r.place = stub.place = placeCopy(stub, r, paragraphs, p.source.keepLow != 0, at);
    for (uint8_t i = 0; i < HookCount; ++i)
        if (i == HookEms ? r.place == ResidentPlace::Ems : i != HookMouse || !farIsNull(r.previous[i]))
            r.hookedMask = (uint8_t)(r.hookedMask | 1 << i);
    // The stub runs where its code lies and the rest where it is mapped: all of the copy in an
    // upper block; the stub here and the rest in the page frame with EMS.
    Segment stubSegment = codeSegment;
    if (stub.place == ResidentPlace::Upper || stub.place == ResidentPlace::XmsUpper) {
        stubSegment = at;
        r.ownPsp = at;
        if (r.ownDta.segment == startupPsp) r.ownDta = farAt(at, r.ownDta.offset);
    }
    isr.mappedSegment = stub.place == ResidentPlace::Conventional ? codeSegment : at;
    isr.popupStackSegment = isr.mappedSegment;
    r.stubSegment = stubSegment;
    // What the stub's handlers test, from the settings and the DOS addresses above.
    stub.hotkey = p.source.hotkey;
    stub.inDosFlag = r.inDosFlag;
    stub.ownPsp = r.ownPsp;
    stub.pspSlots[0] = r.pspSlots[0];
    stub.pspSlots[1] = r.pspSlots[1];
    stub.pspSlotCount = r.pspSlotCount;
    // Each handler is live from its vector on: everything it reads is set above, and the copy
    // is in place before the first vector points at it.
    bindHandlers(isr);

    if (stub.place == ResidentPlace::Ems) {
        // The whole memory kept goes into the pages; the stub's own part of it stays unused there.
        (void)emsSaveMap(isr.emsHandle);  // whatever the parent had mapped comes back after
        for (uint16_t page = 0; page < isr.emsPages; ++page) (void)emsMapPage(isr.emsHandle, page, (uint8_t)page);
        farMove16(farAt(at, 0), farAt(dataSegment, 0), (uint16_t)(paragraphs * 8));
        (void)emsRestoreMap(isr.emsHandle);
        setHooks(r, codeSegment);
        dosKeepResident((uint16_t)(residentStubBytes() / 16));  // INT 21h AX=3100h: the stub alone
    } else if (stub.place != ResidentPlace::Conventional) {
        // The PSP goes along, so the handle of the help file and the current-process switch
        // are the copy's there; the start-up then ends, and DOS frees all it had.
        farMove16(farAt(at, 0), farAt(dataSegment, 0), (uint16_t)(paragraphs * 8));
        movePsp(startupPsp, at, paragraphs);
        // DOS's block is the start-up's until the copy takes it; an XMS driver's block has
        // no control block of DOS's, unless the driver takes it from DOS's chain (DOSBox's
        // does), when it too is the start-up's.
        if (peek16(farAt((Segment)(at - 1), McbOwner)) == startupPsp) dosAdoptBlock(at, at, startupPsp);
        adoptResidentSegment(at);
        setHooks(r, at);
        forgetHandles(startupPsp);
        dosExit(0);  // INT 21h AH=4Ch
    } else {
        setHooks(r, codeSegment);
        dosKeepResident(paragraphs);  // INT 21h AX=3100h
    }

    // DOS refused to keep the program: it ends, so nothing may point into it.
    for (uint8_t i = HookCount; i-- > 0;)
        if (hooked(r, i)) dosSetVector(residentHooks[i].vector, r.previous[i]);
    if (r.place == ResidentPlace::Ems) emsRelease(isr.emsHandle);
    if (r.controlVector != 0) dosSetVector((uint8_t)r.controlVector, FarPtr{});
}
