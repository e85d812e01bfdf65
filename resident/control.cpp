// The control channel between copies: finding a resident copy, its requests, and removal.
#include "platform/dosapi.h"
#include "platform/far.h"
#include "platform/intcall.h"
#include "platform/isr.h"
#include "platform/pc_layout.h"
#include "platform/resident_stub.h"
#include "platform/upper.h"
#include "platform/startup_only.h"
#include "resident/resident.h"
#include "source/hyperfile.h"
#include "program.h"

// Copies of one build lay out code and data alike: the data segment lies d paragraphs above
// the code segment, and the signature at the same offset there.
StartupFirst static bool carriesSignature(FarPtr vector, const char* signature) {
    uint16_t d = (uint16_t)(readDS() - readCS());
    FarPtr at = farAt((uint16_t)(vector.segment + d), dataOffset(signature));
    for (uint16_t i = 0; signature[i] != '\0'; ++i)
        if (peek8(farAt(at.segment, (uint16_t)(at.offset + i))) != (uint8_t)signature[i]) return false;
    return true;
}

StartupFirst uint16_t findResidentCopy(const char* signature) {
    uint16_t firstFree = 0;
    for (uint16_t v = FirstUserVector; v <= LastUserVector; ++v) {
        FarPtr target = dosGetVector((uint8_t)v);  // INT 21h AH=35h
        if (farIsNull(target)) {
            if (firstFree == 0) firstFree = v;
            continue;
        }
        if (carriesSignature(target, signature)) return v;
    }
    // Claimed only on going resident: until then DOS may still end the run (Ctrl-C, a
    // critical error), and a vector claimed here would be left pointing into freed memory.
    program().resident.controlVector = firstFree;
    return 0;
}

StartupFirstText static const char RemovingText[] = "Removing from memory\r\n";
StartupFirstText static const char AlreadyResidentText[] = "\r\nTavik is already resident";
StartupFirstText static const char RefusedText[] =
    "Another program has hooked an interrupt after Tavik, so Tavik stays resident\r\n"
    "with its hotkey disabled (tavik -r enables it again). Remove that program first,\r\n"
    "then tavik -u can remove Tavik.\r\n";

StartupFirst static void raiseControl(uint16_t vector, uint16_t request, Regs& r) {
    r = Regs{};
    r.ax = request;
    callFar(dosGetVector((uint8_t)vector), r);
}

StartupFirst bool isOption(const char* arg, char letter) {
    if ((arg[0] != '-' && arg[0] != '/') || arg[1] == '\0' || arg[2] != '\0') return false;
    char c = arg[1];
    if (arg[0] == '/' && c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return c == letter;
}

StartupFirst void residentCopyCheck(const char* firstArg) {
    uint16_t v = findResidentCopy(residentSignature);
    if (v == 0) return;
    uint16_t request = 0;
    if (isOption(firstArg, 'u')) {
        request = RequestRemove;
        dosWriteText(StdOut, RemovingText);
    } else if (isOption(firstArg, 'r')) {
        request = RequestEnable;
    } else if (isOption(firstArg, 'w')) {
        request = RequestDisable;
    }
    if (request == 0) {
        dosWriteText(StdOut, AlreadyResidentText);
        dosExit(26);
    }
    // The removal's DOS calls run as this copy's (some as the resident copy's, its PSP current):
    // a Ctrl-C that DOS acts on there (at any call with BREAK ON) would end the run inside
    // them, the removal half done and the resident copy's stack never left. DOS puts INT 23h
    // back when this copy ends.
    dosIgnoreBreak();
    Regs r;
    raiseControl(v, request, r);
    // A removal that took place cleared the vector; one still carrying the copy was refused.
    // A null vector is free, as in the search: its segment 0 plus d is the vector table and
    // DOS's low memory, whose bytes say nothing about the copy.
    FarPtr after = dosGetVector((uint8_t)v);
    if (request == RequestRemove && !farIsNull(after) && carriesSignature(after, residentSignature)) {
        dosWriteText(StdOut, RefusedText);
        dosExit(RemovalRefusedStatus);
    }
    dosExit((uint8_t)r.ax);
}

// A removal runs in the mapped part, which closes the files, puts the vectors back and frees
// the memory; the stub then gives the EMS pages back, from memory already freed (its contents
// stay until DOS gives it out again). A removal refused, by a vector taken over or by the
// EMS driver, disables the hotkey instead: the copy stays, silent.
extern "C" ResidentStub void controlHandlerBody(uint16_t request) {
    StubState& r = stubState();
    if (request == RequestEnable) {
        r.hotkeyDisabled = 0;
    } else if (request == RequestDisable) {
        r.hotkeyDisabled = 1;
    } else if (request == RequestRemove) {
        // The removal runs where a pop-up runs: from popupStackTop down, and with EMS pages
        // under the mapping kept for the copy's handle. A pop-up started inside it (as one of
        // its DOS calls ends, or at a tick) would run over its frames, so it counts as one.
        r.popupActive = 1;
        r.isr.popupPending = 0;
        uint16_t removed = handOver(RemovalEntry, 0);
        r.popupActive = 0;
        if (removed != 1)
            r.hotkeyDisabled = 1;  // a vector taken over, or no pages mapped
        else if (r.isr.emsPages != 0)
            releaseMappedPages();  // INT 67h AH=45h: the pages and the handle
    }
}

const HookEntry residentHooks[HookCount] = {
    {VectorTimerTick, TimerEntry}, {VectorKeyboard, KeyboardEntry}, {VectorDosIdle, IdleEntry}, {VectorDisk, DiskEntry},
    {VectorEms, EmsEntry},         {VectorKeys, KeysEntry},         {VectorMouse, MouseEntry},  {VectorDos, DosEntry}};

bool tryRemoval() {
    ResidentState& r = program().resident;
    for (uint8_t i = 0; i < HookCount; ++i)
        if (hooked(r, i) &&
            !farEqual(dosGetVector(residentHooks[i].vector), handlerIn(r.stubSegment, residentHooks[i].handler)))
            return false;
    removeFromMemory();
    return true;
}

void closeHyperFileAsOwner() {
    SourceState& s = program().source;
    switchToOwnPsp();  // the close acts on this copy's handle, not the second copy's
    if (s.sourceFile != nullptr) {
        (void)hyperClose(s.sourceFile);
        s.sourceFile = nullptr;
    }
    restoreInterruptedPsp();
}

// Going resident left only the help file open; whatever else the copy's job file table
// holds is closed too (AH=3Eh on a handle not open fails and changes nothing), so that no
// entry of DOS's file table keeps a reference of the copy's once its memory is free.
[[gnu::noinline]] static void closeOwnHandles() {
    switchToOwnPsp();
    uint16_t count = peek16(farAt(program().resident.ownPsp, PspHandleCount));
    for (uint16_t h = 0; h < count; ++h) (void)dosClose((DosHandle)h);
    restoreInterruptedPsp();
}

// The removal entry, in the mapped part on the pop-up stack.
extern "C" uint16_t removalOnOwnStack(uint16_t) { return tryRemoval() ? 1 : 0; }

void removeFromMemory() {
    ResidentState& r = program().resident;
    closeHyperFileAsOwner();
    closeOwnHandles();
    for (uint8_t i = 0; i < HookCount; ++i)
        if (hooked(r, i)) dosSetVector(residentHooks[i].vector, r.previous[i]);
    dosSetVector((uint8_t)r.controlVector, FarPtr{});
    // The walk goes on into upper memory while the chain is linked, to the last block, which
    // may be the copy's own there. Freeing leaves the contents in place, so this walk, the stub
    // and the interrupt return still run from the freed block. An XMS driver's block has no
    // control block of DOS's.
    uint8_t link = dosLinkUpper(1);
    Segment mcb = peek16(firstMcbWord(dosListOfLists()));  // INT 21h AH=52h
    for (;;) {
        if (peek16(farAt(mcb, McbOwner)) == r.ownPsp) dosFreeBlock((Segment)(mcb + 1));  // INT 21h AH=49h
        if (peek8(farAt(mcb, McbType)) != McbMore) break;
        mcb = (Segment)(mcb + peek16(farAt(mcb, McbSize)) + 1);
    }
    if (r.place == ResidentPlace::XmsUpper) xmsReleaseUpper(r.xmsDriver, r.ownPsp);  // AH=11h
    dosJoinFreeBlocks();  // the free memory in one piece again, as before the copy came
    if (link != NoUpperLink) (void)dosLinkUpper(link);
}
