// The PC's fixed layout: interrupt vectors, I/O ports, the BIOS data area, a program's PSP, DOS's memory control blocks.
#pragma once
#include <stdint.h>
#include "platform/far.h"

// Bits of the processor's FLAGS word.
enum : uint16_t {
    FlagCarry = 0x0001,
    FlagZero = 0x0040,
    FlagTrap = 0x0100,
    FlagInterrupt = 0x0200,
    FlagDirection = 0x0400,
};

// Interrupt vectors (the table at 0000:0000, four bytes each, offset word first).
enum InterruptVector : uint8_t {
    VectorKeyboard = 0x09,       // IRQ 1
    VectorDisk = 0x13,           // BIOS disk services
    VectorKeys = 0x16,           // BIOS keyboard services
    VectorTimerTick = 0x1C,      // raised by the BIOS from IRQ 0
    VectorDos = 0x21,            // DOS services
    VectorBreak = 0x23,          // DOS: Ctrl-C and Ctrl-Break
    VectorCriticalError = 0x24,  // DOS: Abort, Retry, Ignore, Fail
    VectorDosIdle = 0x28,        // DOS: waiting for a key
    VectorMouse = 0x33,          // the mouse driver
    VectorEms = 0x67,            // the EMS driver
    FirstUserVector = 0x60,      // 60h..67h are left to programs
    LastUserVector = 0x67,
};

// I/O ports.
constexpr uint16_t PortPicCommand = 0x20;    // the master 8259A: OCW2 and OCW3 go here, IRR or ISR come back
constexpr uint8_t PicEndOfInterrupt = 0x20;  // OCW2: non-specific end of interrupt (the highest in service)
constexpr uint8_t PicReadRequest = 0x0A;     // OCW3: reads of port 20h give the request register (the default)
constexpr uint8_t PicReadInService = 0x0B;   // OCW3: reads of port 20h give the in-service register
constexpr uint16_t PortKeyboardData = 0x60;  // the scan code of the last key event; reading leaves it
// The 8255's port B: bits 0 and 1 gate the timer's channel 2 to the speaker; on the XT a pulse
// of bit 7 acknowledges a key to the keyboard (AT BIOSes pulse it too).
constexpr uint16_t PortKeyboardControl = 0x61;
constexpr uint8_t KeyboardAcknowledge = 0x80;

// The BIOS data area, segment 0040h.
constexpr Segment BiosDataSegment = 0x0040;
constexpr uint16_t BdaEquipment = 0x0010;
constexpr uint16_t BdaMemoryKb = 0x0013;     // KB of conventional memory, as INT 12h gives it
constexpr uint16_t BdaShiftState = 0x0017;   // bit 0 right Shift, 1 left Shift, 2 Ctrl, 3 Alt,
                                             // 4 Scroll, 5 Num, 6 Caps Lock, 7 Insert
constexpr uint16_t BdaShiftState2 = 0x0018;  // keys held: bit 0 left Ctrl, 1 left Alt, 4..6 locks
constexpr uint16_t BdaKeyHead = 0x001A;
constexpr uint16_t BdaKeyTail = 0x001C;
constexpr uint16_t BdaKeyRing = 0x001E;  // 16 words up to 003Dh; one slot stays free
constexpr uint16_t BdaKeyRingEnd = 0x003E;
constexpr uint16_t BdaVideoMode = 0x0049;
constexpr uint16_t BdaColumns = 0x004A;
constexpr uint16_t BdaPageSize = 0x004C;
constexpr uint16_t BdaPageStart = 0x004E;  // the active page's offset in video memory
constexpr uint16_t BdaCursorPos = 0x0050;  // 8 pages: column byte, row byte
constexpr uint16_t BdaCursorShape = 0x0060;
constexpr uint16_t BdaActivePage = 0x0062;
constexpr uint16_t BdaCrtcPort = 0x0063;
constexpr uint16_t BdaTicks = 0x006C;  // dword, reset at 1800B0h ticks (24 hours)
constexpr uint16_t BdaMidnight = 0x0070;
constexpr uint16_t BdaRingStart = 0x0080;
constexpr uint16_t BdaRingEnd = 0x0082;
constexpr uint16_t BdaRowsMinusOne = 0x0084;
constexpr uint16_t BdaVideoFlags = 0x0087;      // bit 7: video memory kept at the last mode set
constexpr uint16_t BdaKeyboardFlags3 = 0x0096;  // bit 1: last byte was E0h, bit 4: 101 keys

// A program's PSP, at the start of its memory block: offsets from its segment.
enum : uint16_t {
    PspInt20 = 0x00,      // INT 20h, where a RET from a .COM's entry goes
    PspMemoryTop = 0x02,  // the segment just past the program's memory block
    PspTerminate = 0x0A,  // saved INT 22h, 23h, 24h
    PspParent = 0x16,
    PspHandles = 0x18,        // job file table: 20 bytes from EXEC
    PspEnvironment = 0x2C,    // segment of its environment block, 0 for none
    PspHandleCount = 0x32,    // entries of its job file table (20 from EXEC)
    PspHandlePointer = 0x34,  // far address of that table (PSP:0018h from EXEC)
    PspDosCall = 0x50,
    PspFcb1 = 0x5C,
    PspFcb2 = 0x6C,
    PspCommandTail = 0x80,  // a count byte, the text, CR
};
constexpr uint8_t JobFileUnused = 0xFF;  // a job file table entry of no open handle

// DOS's memory control blocks: one paragraph before each block's memory, in a chain whose
// first segment is the word before the list of lists (INT 21h AH=52h ES:BX).
constexpr uint16_t McbType = 0;   // McbMore, or McbLast for the final block
constexpr uint16_t McbOwner = 1;  // the owner's PSP, 0 for a free block
constexpr uint16_t McbSize = 3;   // paragraphs, not counting the control block
constexpr uint16_t McbName = 8;   // the owner's program name, 8 bytes (DOS 4 and later; MEM shows it)
constexpr uint8_t McbMore = 'M';
constexpr uint8_t McbLast = 'Z';
inline FarPtr firstMcbWord(FarPtr listOfLists) {
    return farAt(listOfLists.segment, (uint16_t)(listOfLists.offset - 2));
}
