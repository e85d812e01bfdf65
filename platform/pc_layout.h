// The PC's fixed layout: interrupt vector numbers, the BIOS data area, a program's PSP, DOS's memory control blocks.
#pragma once
#include <stdint.h>
#include "platform/far.h"

// Interrupt vectors (the table at 0000:0000, four bytes each, offset word first).
enum InterruptVector : uint8_t {
    VectorKeyboard = 0x09,       // IRQ 1
    VectorDisk = 0x13,           // BIOS disk services
    VectorTimerTick = 0x1C,      // raised by the BIOS from IRQ 0
    VectorDos = 0x21,            // DOS services
    VectorBreak = 0x23,          // DOS: Ctrl-C and Ctrl-Break
    VectorCriticalError = 0x24,  // DOS: Abort, Retry, Ignore, Fail
    VectorDosIdle = 0x28,        // DOS: waiting for a key
    FirstUserVector = 0x60,      // 60h..67h are left to programs
    LastUserVector = 0x67,
};

// The BIOS data area.
constexpr Segment BiosDataSegment = 0x0040;
constexpr uint16_t BiosShiftState = 0x0017;  // bit 3 Alt, bit 2 Ctrl, bits 1 and 0 Shift

// A program's PSP, at the start of its memory block.
constexpr uint16_t PspEnvironment = 0x002C;    // segment of its environment block, 0 for none
constexpr uint16_t PspHandleCount = 0x0032;    // entries of its job file table (20 from EXEC)
constexpr uint16_t PspHandlePointer = 0x0034;  // far address of that table (PSP:0018h from EXEC)
constexpr uint16_t PspCommandTail = 0x0080;    // a count byte, the text, CR
constexpr uint8_t JobFileUnused = 0xFF;        // a job file table entry of no open handle

// DOS's memory control blocks: one paragraph before each block's memory, in a chain whose
// first segment is the word before the list of lists (INT 21h AH=52h ES:BX).
constexpr uint16_t McbType = 0;   // McbMore, or McbLast for the final block
constexpr uint16_t McbOwner = 1;  // the owner's PSP, 0 for a free block
constexpr uint16_t McbSize = 3;   // paragraphs, not counting the control block
constexpr uint8_t McbMore = 'M';
constexpr uint8_t McbLast = 'Z';
inline FarPtr firstMcbWord(FarPtr listOfLists) {
    return farAt(listOfLists.segment, (uint16_t)(listOfLists.offset - 2));
}
