// Interrupt entry points of the resident kernel, the hand-over to its mapped part, and the pop-up's stack switch.
#pragma once
#include <stdint.h>
#include "cpu.h"
#include "far.h"

// What the interrupt entry stubs share with the C++ halves (the resident kernel embeds it in
// the state of its stub, which stays in conventional memory in every mode).
// platform/dos/isr.S takes the field offsets from this layout at build time.
struct IsrState {
    // Set by the keyboard body, cleared when a pop-up starts: the stubs test it on the way out
    // of DOS and disk calls before they enter C++.
    volatile uint16_t popupPending = 0;
    volatile uint16_t diskBusy = 0;  // BIOS disk calls in progress through DiskEntry
    // INT 21h calls in progress through DosEntry; EXEC, the terminating functions and the
    // console functions 01h..0Ch are not counted.
    volatile uint16_t dosBusy = 0;
    volatile uint16_t capturedFlags = 0;  // the flags FlagCaptureEntry was last entered with
    // INT 67h calls in progress through EmsEntry (hooked while the copy lives in EMS pages):
    // an EMS driver is not reentrant, so no pop-up maps pages while one runs.
    volatile uint16_t emsBusy = 0;
    // INT 33h calls in progress through MouseEntry: a pop-up calls the mouse driver only when
    // it did not interrupt one. 1 for good where INT 33h is not hooked (no driver was there).
    volatile uint16_t mouseBusy = 0;
    // Non-zero while lines taken in a pop-up are typed into the program: INT 16h and INT 21h
    // AH=0Ch go to the paste's C++ then.
    volatile uint16_t pasteActive = 0;

    // The vectors found before the hooks were set, entered by chaining.
    FarPtr previousTimer = {};
    FarPtr previousIdle = {};
    FarPtr previousKeyboard = {};
    FarPtr previousDisk = {};
    FarPtr previousDos = {};
    FarPtr previousEms = {};
    FarPtr previousMouse = {};  // null: no driver was there at going resident, INT 33h not hooked
    FarPtr previousKeys = {};

    // The pop-up's stack, and the stack left behind while a pop-up runs on it.
    uint16_t popupStackSegment = 0;
    uint16_t popupStackTop = 0;
    FarPtr interruptedStack = {};
    // Where the mapped part of the copy runs (CS = DS = ES = SS there): the stub's own segment,
    // or, with the copy in EMS pages, the page frame they are mapped into: then the handle of
    // those pages and how many the hand-over maps, from physical page 0 up (0: none to map).
    uint16_t mappedSegment = 0;
    uint16_t emsHandle = 0;
    uint16_t emsPages = 0;
};

// The state of the copy whose code runs (the one the stubs were bound to, in DOS). Only the
// stub's own code may use it: in EMS the mapped part would reach a stale copy of it.
IsrState& isrState();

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
    EmsEntry,          // INT 67h: counts the call in emsBusy around the previous handler; it lies
                       // behind the name EMMXXXX0 at offset 0Ah of a segment of its own
                       // (handlerIn), where programs look for the EMS driver's name
    MouseEntry,        // INT 33h: counts the call in mouseBusy around the previous handler
    KeysEntry,         // INT 16h: feeds a paste's keys into the BIOS's buffer around the call
    HandlerCount
};

// The C++ halves of the entry stubs, defined by the resident kernel. Each is entered with DS
// the program's data segment and on the program's own stack.
extern "C" uint16_t keyboardHandlerBody();  // non-zero: the key was the hotkey and is taken
extern "C" void timerHandlerBody();         // after the chain to previousTimer
extern "C" void idleHandlerBody();          // after the chain to previousIdle
extern "C" void controlHandlerBody(uint16_t request);
// On the way out of a counted INT 21h call or a disk call, once nothing is in progress any more.
extern "C" void returnHandlerBody();
// While a paste is typed: as an INT 16h call begins, and again after it took a key.
extern "C" void keysHandlerBody();

// A handler's entry point in the stub that lies at segment stub.
FarPtr handlerIn(Segment stub, Handler h);
// In the stub whose code runs: the stub's own code and the start-up use it.
inline FarPtr handlerAddress(Handler h) { return handlerIn(readCS(), h); }

// Tells the entry points where the saved vectors and the flags live. Called before any
// vector points at them.
extern "C" void bindHandlers(IsrState& state);

// With interrupts off, saves the current stack in interruptedStack and loads
// popupStackSegment:popupStackTop; runs body there; puts the saved stack back the same way.
// For a program that runs the pop-up from its start-up, in one segment.
extern "C" void runOnPopupStack(void (*body)());

// What the stub runs in the mapped part of the copy, defined by the resident kernel: the
// pop-up, the removal (its result: non-zero when the copy was removed) and a paste's next key
// (its result: the key word, 0 after the last). Each takes the stub's one argument: the pop-up's, non-zero
// when it may call the mouse driver (it interrupted none); its result is non-zero when the
// user took lines to paste.
enum MappedEntry : uint8_t { PopupEntry, RemovalEntry, PasteEntry };
extern "C" uint16_t popupOnOwnStack(uint16_t mouseFree);
extern "C" uint16_t removalOnOwnStack(uint16_t);
extern "C" uint16_t pasteOnOwnStack(uint16_t);
// The one way from the stub into the mapped part: with interrupts off, saves the stack in
// interruptedStack and loads mappedSegment:popupStackTop, then runs the entry there with CS, DS
// and ES the mapped segment too, with argument; comes back to the stub's segment and stack the
// same way. With emsPages, the EMS driver (previousEms) first keeps the page frame's mapping
// under emsHandle (AH=47h) and maps the pages (AH=44h), and puts the mapping back after (AH=48h).
// Gives what the entry gave, or HandOverRefused when the driver refused (nothing mapped then).
constexpr uint16_t HandOverRefused = 0xFFFF;
extern "C" uint16_t handOver(MappedEntry entry, uint16_t argument);
// With emsPages: gives the copy's EMS pages back (AH=45h), once the removal is done.
extern "C" void releaseMappedPages();

// Bytes from the PSP to the first byte of the heap: PSP, code, data and the handlers' own stacks.
extern "C" uint16_t residentImageBytes();
// Bytes from the PSP to the end of the resident stub, a whole number of paragraphs.
extern "C" uint16_t residentStubBytes();
// The copy lives at segment to from now on (its PSP, code and data moved there): the PC model,
// which keeps the copy's state outside the PC's memory, takes it for the copy's segment; in DOS
// the start-up's code goes on where it is until the run ends, and nothing changes.
void adoptResidentSegment(Segment to);

// A block of bytes at offset in the data segment that the copy uses only once it is resident
// (above its pop-up stack): on DOS the memory at that offset; the PC model, which keeps no
// image of the copy in the PC's memory, gives a block of the copy's own.
void* residentBlock(uint16_t offset, uint16_t bytes);

// The memory of a resident copy that nothing uses: from the heap's top (at) up to twice
// stackBytes below stackTop, where the pop-up stack begins (it may reach stackBytes down, and
// as much again below stays free, so that a deeper run shows in paintStack's canary), and
// below the heap's limit (the start-up-only code lies above). Its bytes; 0 in the PC model,
// which keeps the pop-up stack apart from the heap.
uint16_t spareResidentRoom(uint16_t stackTop, uint16_t stackBytes, uint8_t** at);

// Fills bytes of free memory from lowest up with the canary word, the room a stack above it
// may grow into, so that a look at them later tells how deep the stack ran (the lowest word
// it changed). Stops where the start-up-only code and the start-up stack lie (a pop-up stack
// high in a large resident memory): both stay in use until DOS keeps the program.
void paintStack(FarPtr lowest, uint16_t bytes, uint16_t canary);
