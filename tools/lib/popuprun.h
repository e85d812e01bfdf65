// The pop-up on the PC model for the tools: a help file indexed as TAVIK.COM indexes it, then
// frames shown by the viewer's own code while the tool plays the user at each key wait.
#pragma once
#include <stdint.h>
#include <functional>
#include <string>
#include <vector>

constexpr unsigned ScreenCells = 80 * 25;

// The text page as the video memory holds it: character byte, attribute byte, row by row.
struct ScreenCellsCopy {
    uint8_t bytes[ScreenCells * 2];
    uint8_t character(int column, int row) const { return bytes[((row - 1) * 80 + column - 1) * 2]; }
    uint8_t attribute(int column, int row) const { return bytes[((row - 1) * 80 + column - 1) * 2 + 1]; }
};

// A key as the BIOS keyboard buffer holds it.
struct BiosKey {
    uint8_t ascii;
    uint8_t scan;
};

// What the tool does each time the pop-up waits for a key: it sees the screen and the cursor
// and gives the next key, or false to press Esc and leave.
using KeyWaitHandler = std::function<bool(const ScreenCellsCopy& screen, BiosKey& key)>;

struct PopupRunResult {
    bool opened = false;   // the file opened as TAVIK.COM opens it
    bool indexed = false;  // the index was built (no "Too many frames" or "Out of memory")
    int16_t frameCount = 0;
    std::string messages;  // what the program wrote (standard output and error)
};

// Indexes the file and runs the pop-up as the hotkey would over a DOS prompt on which word
// was just typed (runPopup picks the frame from it; an empty word gives frame 0).
PopupRunResult runPopupOnFile(const std::string& path, const std::string& word, const KeyWaitHandler& onKeyWait);

// Indexes the file and shows one frame as the pop-up shows it when it opens on that frame:
// its number in the header, an empty history, its first link highlighted. frame is a name
// (letter case first as written, then in any case) or a 1-based number. Gives the screen at
// the first key wait; error tells why not.
bool shootFrame(const std::string& path, const std::string& frame, ScreenCellsCopy& screen, std::string& error);
