// The resident kernel: going resident, the handlers, the pop-up context switch, control and removal.
#pragma once
#include <stdint.h>
#include "platform/far.h"

enum ControlRequest : uint16_t { RequestRemove = 1, RequestEnable = 2, RequestDisable = 3 };

struct ResidentState {
    // ResidentFlags: 16-bit words changed by single instructions.
    volatile uint16_t hotkeyDisabled = 0;
    volatile uint16_t popupActive = 0;
    volatile uint16_t popupPending = 0;
    volatile uint16_t diskBusy = 0;
    volatile uint16_t capturedFlags = 0;

    uint16_t controlVector = 0;

    FarPtr inDosFlag = {};
    uint16_t ownPsp = 0;
    uint16_t PspSlots[2] = {};
    uint16_t pspSlotCount = 0;
    FarPtr ownDta = {};
    uint16_t popupStackSegment = 0;
    uint16_t popupStackTop = 0;
    FarPtr previousTimer = {};
    FarPtr previousIdle = {};
    FarPtr previousKeyboard = {};
    FarPtr previousDisk = {};

    // Meaningful only while a pop-up runs.
    FarPtr interruptedStack = {};
    FarPtr previousCriticalError = {};
    uint16_t savedBreakState = 0;
    FarPtr interruptedDta = {};
    uint16_t interruptedPsp = 0;
};

// The text a second copy looks for, at the same data offset in every copy.
extern const char residentSignature[6];

// Gives the vector of a resident copy, or 0 after claiming a free vector for this copy.
uint16_t findResidentCopy(const char* signature, FarPtr handler);
// Start-up step 4: talks to a resident copy and ends the run, or returns when there is none.
void residentCopyCheck(const char* firstArg);
// Start-up step 11: records the DOS addresses, hooks the vectors, stays resident.
void goResident();
