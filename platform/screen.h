// Text screen and keyboard services: the displayed page of an 80-column text mode, the BIOS cursor, keys.
#pragma once
#include <stdint.h>

// A key as readKey gives it: the ASCII code, or the scan code with bit 7 set when AL is 0.
// So a character of 80h or above acts as the extended key of that code.
typedef uint8_t KeyCode;

enum : KeyCode {
    KeyBackspace = 0x08,
    KeyTab = 0x09,
    KeyCtrlEnter = 0x0A,
    KeyEnter = 0x0D,
    KeyEsc = 0x1B,
    KeySpace = 0x20,
    KeySlash = 0x2F,
    KeyMouseClick = 0x82,  // the mouse's (mousePoll), as scan codes 02h, 03h, 05h and 06h,
    KeyMouseBack = 0x83,   // which no BIOS gives with AL 0
    KeyCtrlPgUp = 0x84,    // scan code 84h
    KeyWheelUp = 0x85,
    KeyWheelDown = 0x86,
    KeyShiftTab = 0x8F,  // scan code 0Fh
    KeyF1 = 0xBB,        // scan code 3Bh
    KeyF2 = 0xBC,        // scan code 3Ch
    KeyF3 = 0xBD,        // scan code 3Dh
    KeyF4 = 0xBE,        // scan code 3Eh
    KeyF5 = 0xBF,        // scan code 3Fh
    KeyF10 = 0xC4,       // scan code 44h
    KeyHome = 0xC7,      // scan code 47h
    KeyUp = 0xC8,        // scan code 48h
    KeyPgUp = 0xC9,      // scan code 49h
    KeyLeft = 0xCB,      // scan code 4Bh
    KeyRight = 0xCD,     // scan code 4Dh
    KeyEnd = 0xCF,       // scan code 4Fh
    KeyDown = 0xD0,      // scan code 50h
    KeyPgDn = 0xD1,      // scan code 51h
    KeyCtrlPgDn = 0xF6,  // scan code 76h
};

constexpr uint8_t ScreenColumns = 80;
constexpr uint8_t ScreenRows = 25;

// Where writeText moves the cursor over one byte, column 0-based: CR to column 0, BS one left
// but not past column 0, BEL nowhere, LF down a row; any other byte is put in the cell under
// the cursor (putsCharacter) and moves it one right, to column 0 of the next row after the
// last column. True when the cursor goes down a row.
inline bool putsCharacter(uint8_t byte) { return byte != '\r' && byte != '\n' && byte != '\b' && byte != '\a'; }
bool cursorStep(uint8_t& column, uint8_t byte);

// A cursor that a writer keeps itself (0-based), so that a run of writes costs no BIOS
// cursor calls: the writer places the BIOS cursor once when it is done.
struct TextCursor {
    uint8_t column;
    uint8_t row;
};
// Writes the n bytes of text from cursor as writeText does, moving cursor
// but not the BIOS cursor, and gives how many it took. It stops before the first byte that
// would put a character on row stopRow or take the cursor down from it; CR, BS and BEL go on
// there. A write that reaches the last row with stopRow beyond it scrolls as writeText does.
uint16_t writeTextAt(TextCursor& cursor, const char* text, uint16_t n, uint8_t stopRow);
// Blanks the cells from column to the end of row (0-based) in the attribute in use.
void clearRowFrom(uint8_t column, uint8_t row);

struct ScreenState {
    uint8_t attribute = 0x07;        // used by writes and clears
    uint16_t videoSegment = 0xB800;  // of the page in use: B800h (B000h in mode 7) + its start
    uint8_t page = 0;                // the displayed page: its cells and its cursor are used
};

// Sets the screen up for the video mode in force; the first attribute is the one under the cursor.
void screenInit();
// True when the current video mode is an 80-column text mode (2, 3 or 7) the pop-up can use;
// then the writes go to that mode's video memory (B000h for mode 7), whatever the mode was
// at start-up, on the page displayed now, and the cursor calls use that page's cursor.
bool screenUsable();
void clearScreen();
void setTextAttribute(uint8_t attribute);
void placeCursor(int16_t column, int16_t row);  // 1-based; outside the screen is ignored
void writeText(const char* text);
// Writes every byte as its character from the cursor to column 80 of its row and stops there:
// no wrap, no scroll (a full-width status line on row 25). The cursor ends after the last
// character written, or on column 80.
void writeTextClipped(const char* text);
// writeTextClipped from c (0-based) instead of the BIOS cursor.
void writeClippedFrom(TextCursor c, const char* text);
// Cells (character byte, attribute byte) of a 1-based inclusive rectangle, row by row.
void saveRect(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t* buffer);
void restoreRect(int16_t left, int16_t top, int16_t right, int16_t bottom, const uint8_t* buffer);
// Sets the attribute of the cells of columns left to right (1-based) of one row, keeping their
// characters; nothing outside the screen is touched.
void paintCells(int16_t left, int16_t right, int16_t row, uint8_t attribute);
// The cursor of the page in use (page 0 until screenUsable finds another displayed).
// INT 10h AH=03h, 0-based; with shape, also the cursor shape CX as the program last set it.
void getCursorPos(int16_t* column, int16_t* row, uint16_t* shape = nullptr);
void setCursorPos(int16_t column, int16_t row);  // INT 10h AH=02h, 0-based
void setCursorShape(uint16_t shape);             // INT 10h AH=01h
void beep();                                     // INT 10h AH=0Eh AL=07h
// Waits for a key (raising INT 28h while none is there) and takes it: INT 16h AH=00h. While a
// pop-up has the mouse (mouseBegin), the mouse's pointer shows meanwhile, hidden again before
// anything is drawn, and what the mouse does comes as keys of its own (mousePoll).
KeyCode readKey();
// True when a key waits to be read, without waiting or taking it (INT 16h AH=01h).
bool keyWaiting();
// The low word of the BIOS tick count at 0040h:006Ch (18.2 ticks a second).
uint16_t biosTicks();
