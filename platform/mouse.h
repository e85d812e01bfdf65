// The mouse through its driver's INT 33h: lent to the pop-up, the interrupted program's state kept and given back.
#pragma once
#include <stdint.h>
#include "platform/far.h"
#include "platform/near.h"
#include "platform/screen.h"

// The most driver state the pop-up keeps for the interrupted program (INT 33h AX=0015h); a
// driver that needs more is left alone, as if there were none. DOSBox's needs 496 bytes.
constexpr uint16_t MouseSaveBytes = 512;

struct MouseState {
    bool present = false;  // between mouseBegin and mouseEnd: the pop-up has the mouse
    bool wheel = false;    // the driver counts the wheel in AX=0003h's BH (AX=0011h said so)
    bool shown = false;    // the mouse moved or was pressed in this pop-up: its pointer may show
    bool pointer = false;  // the pointer is on the screen now
    FarPtr driver;         // where INT 33h leads
    uint16_t savedBytes = 0;
    Near<uint8_t> saved;  // the interrupted program's driver state, MouseSaveBytes
    uint8_t column = 0;   // the cell of the last left click (KeyMouseClick), 1-based
    uint8_t row = 0;
};

// Where INT 33h leads when a mouse driver is there; null when the vector is null or leads to
// a bare IRET (DOS's and many BIOSes' default). For the start-up only.
FarPtr mouseDriver();
// At the start of a pop-up, once the screen is set to its text page, with saveArea the
// MouseSaveBytes where the interrupted program's driver state is kept: when a driver answers
// at INT 33h (AX=0015h gives the size of its state) and
// that state fits, saves it (AX=0016h), takes the driver for the pop-up (AX=0021h, and an
// event mask of 0 where the driver lacks the reset: no program's handler runs meanwhile),
// confines the pointer to the 25 rows on the pop-up's text page and learns whether the wheel
// counts (AX=0011h). The pointer stays hidden until the mouse moves. True when the pop-up has
// the mouse.
bool mouseBegin(uint8_t* saveArea);
// At the end of the pop-up: gives the interrupted program its driver state back (AX=0021h,
// then AX=0017h), cursor, position, ranges and event handler as they were.
void mouseEnd();
// The pointer off (AX=0002h) where mousePoll showed it (AX=0001h): before anything draws on
// the screen, since the driver puts back the cell it saved under the pointer when it moves.
void mouseHide();
// What the mouse did since the last look, as readKey gives it, or 0 for nothing: a press of
// the left button (AX=0005h) on the header's left or right half as KeyPgUp or KeyPgDn, on the
// status bar (row 25) as KeyMouseBack, elsewhere as KeyMouseClick with its cell in column and
// row; of the right button KeyMouseBack; the wheel (AX=0003h BH) KeyWheelDown towards the
// user, KeyWheelUp away. Shows the pointer once the mouse has moved or been pressed in this pop-up.
KeyCode mousePoll();
