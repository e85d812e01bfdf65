// Text screen and keyboard services: cells in video memory, the cursor through INT 10h, keys through INT 16h.
#include "platform/screen.h"
#include <string.h>
#include "platform/far.h"
#include "platform/intcall.h"
#include "platform/pc_layout.h"
#include "platform/startup_only.h"
#include "platform/platform_state.h"
#include "platform/program_access.h"

namespace {

// The page's cursor, 0-based, kept locally while a text is written and handed to the BIOS once.
using Cursor = TextCursor;

// The address of a cell of the page in use. The rows are 80 columns of 2 bytes; on a screen
// of 43 or 50 rows only the top 25 are used, so nothing below row 25 is ever written.
FarPtr cell(uint8_t column, uint8_t row) {
    return farAt(platformState().screen.videoSegment, (uint16_t)((row * ScreenColumns + column) * 2));
}

uint16_t blankCell() { return (uint16_t)(0x20 | platformState().screen.attribute << 8); }

Cursor cursorNow() {
    int16_t column, row;
    getCursorPos(&column, &row);
    // A cursor below row 25 (a 43- or 50-row screen) writes on row 25 instead.
    if (row >= ScreenRows) row = ScreenRows - 1;
    if (column >= ScreenColumns) column = ScreenColumns - 1;
    return Cursor{(uint8_t)column, (uint8_t)row};
}

__attribute__((noinline)) void scrollUp() {
    farMove16(cell(0, 0), cell(0, 1), ScreenColumns * (ScreenRows - 1));
    farFill16(cell(0, ScreenRows - 1), blankCell(), ScreenColumns);
}

void nextRow(Cursor& c) {
    if (c.row + 1 < ScreenRows)
        ++c.row;
    else
        scrollUp();
}

}  // namespace

bool cursorStep(uint8_t& column, uint8_t byte) {
    switch (byte) {
    case '\r': column = 0; return false;
    case '\b':
        if (column > 0) --column;
        return false;
    case '\a': return false;
    case '\n': return true;
    default:
        if (++column < ScreenColumns) return false;
        column = 0;
        return true;
    }
}

uint16_t writeTextAt(TextCursor& cursor, const char* text, uint16_t n, uint8_t stopRow) {
    uint8_t attribute = platformState().screen.attribute;
    uint16_t done = 0;
    for (; done < n; ++done) {
        uint8_t b = (uint8_t)text[done];
        // A character and those of 20h and up after it go in one far write, to the end of the
        // row at most; CR, LF, BS and BEL move the cursor as cursorStep says.
        if (putsCharacter(b)) {
            if (cursor.row >= stopRow) break;
            uint16_t room = (uint16_t)(ScreenColumns - cursor.column);
            uint16_t run = farPutCells(cell(cursor.column, cursor.row), text + done,
                                       (uint16_t)(n - done < room ? n - done : room), attribute);
            done = (uint16_t)(done + run - 1);
            cursor.column = (uint8_t)(cursor.column + run);
            if (cursor.column < ScreenColumns) continue;
            cursor.column = 0;
        } else {
            if (b == '\n' && cursor.row >= stopRow) break;
            if (b == '\a') beep();
            if (!cursorStep(cursor.column, b)) continue;
        }
        nextRow(cursor);
    }
    return done;
}

namespace {

bool inRect(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    return left >= 1 && top >= 1 && right <= ScreenColumns && bottom <= ScreenRows && left <= right && top <= bottom;
}

Regs videoCall(uint8_t ah) {
    Regs r = {};
    r.ah = ah;
    return r;
}

// The video mode, and the screen set to its video memory and to the page displayed now:
// INT 10h AH=0Fh gives the page in BH, and 0040h:004Eh where that page starts (the BIOS
// keeps it with the page it shows, AH=05h). A page of 80-column rows starts at a multiple
// of 160 bytes, so the start folds into the segment and a cell's offset stays as on page 0.
uint8_t useDisplayedPage() {
    Regs r = videoCall(0x0F);  // INT 10h AH=0Fh: AL mode (bit 7 = memory kept at the last set)
    intCall<0x10>(r);
    uint8_t mode = r.al & 0x7F;
    ScreenState& s = platformState().screen;
    s.videoSegment = (uint16_t)((mode == 7 ? 0xB000 : 0xB800) + (peek16(farAt(BiosDataSegment, BdaPageStart)) >> 4));
    s.page = r.bh;
    return mode;
}

Regs pageCall(uint8_t ah) {
    Regs r = videoCall(ah);
    r.bh = platformState().screen.page;
    return r;
}

}  // namespace

StartupFirst void screenInit() {
    useDisplayedPage();
    Regs r = pageCall(0x08);  // INT 10h AH=08h BH=page: AL character, AH attribute at the cursor
    intCall<0x10>(r);
    platformState().screen.attribute = r.ah;
}

bool screenUsable() {
    uint8_t mode = useDisplayedPage();
    return mode == 2 || mode == 3 || mode == 7;
}

void clearScreen() {
    farFill16(cell(0, 0), blankCell(), ScreenColumns * ScreenRows);
    setCursorPos(0, 0);
}

void clearRowFrom(uint8_t column, uint8_t row) {
    farFill16(cell(column, row), blankCell(), (uint16_t)(ScreenColumns - column));
}

void setTextAttribute(uint8_t attribute) { platformState().screen.attribute = attribute; }

void placeCursor(int16_t column, int16_t row) {
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) return;
    setCursorPos((int16_t)(column - 1), (int16_t)(row - 1));
}

void writeText(const char* text) {
    Cursor c = cursorNow();
    writeTextAt(c, text, (uint16_t)strlen(text), ScreenRows);
    setCursorPos(c.column, c.row);
}

void writeClippedFrom(TextCursor c, const char* text) {
    uint16_t attribute = (uint16_t)(platformState().screen.attribute << 8);
    for (; *text && c.column < ScreenColumns; ++text, ++c.column)
        poke16(cell(c.column, c.row), (uint16_t)((uint8_t)*text | attribute));
    setCursorPos(c.column < ScreenColumns ? c.column : ScreenColumns - 1, c.row);
}

void writeTextClipped(const char* text) { writeClippedFrom(cursorNow(), text); }

namespace {

// The cells of a rectangle to or from buffer, a row at a time, or all in one copy when the rows
// are whole, since whole rows lie one after the other in video memory.
void copyRect(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t* buffer, bool out) {
    if (!inRect(left, top, right, bottom)) return;
    uint16_t bytes = (uint16_t)((right - left + 1) * 2);
    int16_t rows = (int16_t)(bottom - top + 1);
    if (bytes == ScreenColumns * 2) {
        bytes = (uint16_t)(bytes * rows);
        rows = 1;
    }
    for (; rows > 0; --rows, ++top, buffer += bytes) {
        FarPtr at = cell((uint8_t)(left - 1), (uint8_t)(top - 1));
        if (out)
            farCopyOut(at, buffer, bytes);
        else
            farCopyIn(buffer, at, bytes);
    }
}

}  // namespace

void saveRect(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t* buffer) {
    copyRect(left, top, right, bottom, buffer, false);
}

void restoreRect(int16_t left, int16_t top, int16_t right, int16_t bottom, const uint8_t* buffer) {
    copyRect(left, top, right, bottom, const_cast<uint8_t*>(buffer), true);
}

void paintCells(int16_t left, int16_t right, int16_t row, uint8_t attribute) {
    if (!inRect(left, row, right, row)) return;
    for (int16_t column = left; column <= right; ++column) {
        FarPtr at = cell((uint8_t)(column - 1), (uint8_t)(row - 1));
        ++at.offset;  // the attribute byte follows the character
        poke8(at, attribute);
    }
}

void getCursorPos(int16_t* column, int16_t* row, uint16_t* shape) {
    Regs r = pageCall(0x03);  // INT 10h AH=03h BH=page: DH row, DL column, CX shape
    intCall<0x10>(r);
    *column = r.dl;
    *row = r.dh;
    if (shape != nullptr) *shape = r.cx;
}

void setCursorPos(int16_t column, int16_t row) {
    Regs r = pageCall(0x02);  // INT 10h AH=02h BH=page DH=row DL=column
    r.dh = (uint8_t)row;
    r.dl = (uint8_t)column;
    intCall<0x10>(r);
}

void setCursorShape(uint16_t shape) {
    Regs r = videoCall(0x01);  // INT 10h AH=01h CH start line, CL end line
    r.cx = shape;
    intCall<0x10>(r);
}

void beep() {
    Regs r = videoCall(0x0E);  // INT 10h AH=0Eh AL=07h: the teletype sounds the bell
    r.al = 0x07;
    intCall<0x10>(r);
}

bool keyWaiting() {
    Regs poll = {};
    poll.ah = 0x01;  // INT 16h AH=01h: ZF set while no key waits; the key stays in the buffer
    intCall<0x16>(poll);
    return !(poll.flags & FlagZero);
}

KeyCode readKey() {
    KeyCode got;
    for (;;) {
        if (keyWaiting()) {
            Regs key = {};
            key.ah = 0x00;  // INT 16h AH=00h: AH scan code, AL character
            intCall<0x16>(key);
            got = key.al != 0 ? key.al : (KeyCode)(key.ah | 0x80);
            break;
        }
        got = mousePoll();
        if (got != 0) break;
        Regs idle = {};
        intCall<0x28>(idle);  // DOS idle: lets a resident program run while we wait
    }
    mouseHide();
    return got;
}

uint16_t biosTicks() { return peek16(farAt(BiosDataSegment, BdaTicks)); }
