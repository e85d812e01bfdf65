// The resident kernel: going resident, the handlers, the pop-up context switch, control and removal.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "platform/far.h"
#include "platform/isr.h"
#include "source/frameindex.h"
#include "viewer/viewer.h"

enum ControlRequest : uint16_t { RequestRemove = 1, RequestEnable = 2, RequestDisable = 3 };

// Exit status of a second copy whose "-u" the resident copy refused (a vector was taken over).
constexpr uint8_t RemovalRefusedStatus = 4;

// The pop-up stack needed below popupStackTop: the deepest pop-up run measured with
// -fstack-usage, plus the handlers that nest on it (see docs/memory-map.md).
constexpr uint16_t PopupStackBytes = 1740;
// The top of the resident memory, from popupStackTop up to its end: the memory only pop-ups
// use (the viewer's link table, saved screen and History), each of a size fixed here. Nothing
// is written above it, and nothing below popupStackTop but the stack.
constexpr uint16_t PopupTopBytes = PopupMemoryBytes;
// popupStackTop for a resident memory that ends this many paragraphs above the data segment,
// in 16-bit arithmetic as the stack pointer takes it; the pop-up memory begins there.
constexpr uint16_t popupStackTopAt(uint16_t paragraphsFromData) {
    return (uint16_t)(paragraphsFromData * 16u - PopupTopBytes);
}
// Fills the free memory below popupStackTop at going resident: the lowest word a pop-up
// changed shows how deep it ran, against PopupStackBytes (a DOSBox test reads them back).
constexpr uint16_t PopupStackCanary = 0x5AA5;

// The vectors the copy hooks besides its control vector, in the order it hooks them: the DOS
// hook last, so that the start-up's own calls up to it go straight to DOS. The EMS hook only
// while the copy lives in EMS pages, the mouse's only over a driver there at going resident.
enum HookIndex : uint8_t {
    HookTimer,
    HookKeyboard,
    HookIdle,
    HookDisk,
    HookEms,
    HookKeys,
    HookMouse,
    HookDos,
    HookCount
};
struct HookEntry {
    uint8_t vector;
    Handler handler;
};
extern const HookEntry residentHooks[HookCount];

// Where going resident put the copy.
enum class ResidentPlace : uint8_t {
    Conventional,  // all of it where DOS loaded it (none of the others to be had, or LOW)
    Upper,         // all of it in an upper memory block of DOS's, its PSP at the block's start
    XmsUpper,      // the same in an XMS driver's upper memory block, outside DOS's chain
    Ems,           // the stub where DOS loaded it, the rest in EMS pages of the copy's own
};

// The state the stub reads and writes: the interrupt entries' own, the flags, what the handlers
// test. It lies in the stub, which stays in conventional memory in every mode; the mapped
// part of the copy never touches it (with the copy in EMS it would see a stale copy of these
// bytes) and keeps its own copies, in ResidentState, of what it needs.
struct StubState {
    // The interrupt entry state (platform/isr.h): popupPending, diskBusy and dosBusy, the
    // saved vectors, the pop-up stack, the mapped part's segment.
    IsrState isr;
    // The flags the handlers test: 16-bit words changed by single instructions.
    volatile uint16_t hotkeyDisabled = 0;
    volatile uint16_t popupActive = 0;

    // Set at going resident, read by the handlers.
    HotkeyConfig hotkey = {};
    FarPtr inDosFlag = {};
    Segment ownPsp = 0;
    uint16_t pspSlots[2] = {};
    uint16_t pspSlotCount = 0;

    // Where the copy lives (in EMS, IsrState has the pages the hand-over maps).
    ResidentPlace place = ResidentPlace::Conventional;
};

// The mapped part's own state of the resident kernel.
struct ResidentState {
    uint16_t controlVector = 0;
    // The stub's values the mapped part needs, copied at going resident: the current-process
    // words DOS keeps, the copy's own PSP, the stub's segment (its handlers' addresses), where
    // the copy lives (and the XMS driver of its block), the vectors the removal puts back.
    FarPtr inDosFlag = {};
    Segment ownPsp = 0;
    uint16_t pspSlots[2] = {};
    uint16_t pspSlotCount = 0;
    Segment stubSegment = 0;
    ResidentPlace place = ResidentPlace::Conventional;
    FarPtr xmsDriver = {};
    FarPtr previous[HookCount] = {};  // by HookIndex
    uint8_t hookedMask = 0;           // bit i: residentHooks[i] is hooked (hooked)
    FarPtr ownDta = {};

    // Meaningful only while a pop-up runs.
    FarPtr previousCriticalError = {};
    uint16_t savedBreakState = 0;
    FarPtr interruptedDta = {};
    Segment interruptedPsp = 0;
};

// The text a second copy looks for, at the same data offset in every copy.
extern const char residentSignature[6];

// Gives the vector of a resident copy, or 0 with the first free vector of 60h..67h kept in
// controlVector (0 when none is free) for goResident to claim.
uint16_t findResidentCopy(const char* signature);
// Whether a command-line argument is the option letter (lower case): "-u" exactly, or as DOS
// users type switches, "/u" or "/U". "-U" is no option.
bool isOption(const char* arg, char letter);
// Before the file is opened for good: talks to a resident copy and ends the run, or returns
// when there is none.
void residentCopyCheck(const char* firstArg);
// The start-up's last step, after checkResidentSize said Fits: records the DOS addresses,
// claims the control vector, hooks the vectors, stays resident. From the claim on Ctrl-C is
// ignored, so nothing ends the run before DOS keeps the program. Returns only if DOS refused
// to keep it, with every vector given back.
void goResident();
void findPspSlots();
// Bytes the resident memory must hold from the PSP up: the image, the heap in use, the
// pop-up stack and the margin above its top.
uint32_t residentBytesNeeded();
// The most a MEMORY directive can keep: 4095 paragraphs (the directive's byte count is 16-bit).
constexpr uint32_t MaxResidentBytes = 4095u * 16u;

enum class ResidentFit : uint8_t {
    Fits,
    TooSmall,       // a MEMORY directive of neededBytes would do
    BeyondMaximum,  // more than any MEMORY directive can keep
};
struct ResidentSizeCheck {
    ResidentFit fit = ResidentFit::Fits;
    uint32_t neededBytes = 0;  // residentBytesNeeded() rounded up to whole paragraphs
    uint32_t keptBytes = 0;    // residentParagraphs * 16
};
// Whether the memory that residentParagraphs keeps holds what residentBytesNeeded() counts.
ResidentSizeCheck checkResidentSize();

// The stub's: lends the machine to a pop-up in the mapped part.
void popupSwitch();

// The mapped part's: the current process switch (the pop-up's, and the removal's closes).
void switchToOwnPsp();
void restoreInterruptedPsp();
// Whether residentHooks[i] is hooked where the copy lives (INT 67h only with the copy in EMS
// pages, INT 33h only over a mouse driver): set as the copy goes resident.
inline bool hooked(const ResidentState& r, uint8_t i) { return (r.hookedMask >> i & 1) != 0; }
// The mapped part's (the removal entry of the hand-over): removes the copy unless a program
// hooked one of its vectors since; false then. The stub gives the EMS pages back after.
bool tryRemoval();
void removeFromMemory();
void closeHyperFileAsOwner();
