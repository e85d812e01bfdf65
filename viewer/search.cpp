// Text search (F4 or /): a text asked for on the status bar, found in the frames' text.
#include <string.h>
#include "platform/format.h"
#include "platform/screen.h"
#include "source/frameindex.h"
#include "source/hyperfile.h"
#include "program.h"
#include "viewer/viewer.h"

namespace {

// How often (in frames read, a power of two) the search shows its progress and looks for a key.
constexpr int16_t SearchProgressFrames = 8;

// The first place at or behind from where text stands in line, letters folded, or -1.
int16_t findFoldedAt(const char* line, int16_t from, const char* text) {
    uint8_t first = foldUpper((uint8_t)text[0]);
    uint8_t other = isLetterChar(first) ? (uint8_t)(first | 0x20) : first;
    for (const char* at = line + from; *at != 0; ++at) {
        if ((uint8_t)*at != first && (uint8_t)*at != other) continue;
        uint16_t k = 1;
        while (text[k] != 0 && foldUpper((uint8_t)at[k]) == foldUpper((uint8_t)text[k])) ++k;
        if (text[k] == 0) return (int16_t)(at - line);
    }
    return -1;
}

// Asks for the text on the status bar: false when Esc cancelled.
bool askText(char* typed) {
    char text[ScreenColumns];
    uint16_t length = 0;
    typed[0] = 0;
    for (;;) {
        formatInto(text, sizeof text, " Search for: %s_  [Enter=search, ESC=cancel]", typed);
        drawBar(StatusRow, text);
        KeyCode key = readKey();
        if (key == KeyEsc) return false;
        if (key == KeyEnter) return true;
        if (key == KeyBackspace) {
            if (length > 0) typed[--length] = 0;
        } else if (key >= 0x20 && key < 0x7F && length < SearchTextMax) {
            typed[length++] = (char)key;
            typed[length] = 0;
        }
    }
}

}  // namespace

bool searchFrame(int16_t frame, LineSieve& sieve, int16_t line, int16_t offset, TextPlace& place) {
    Program& p = program();
    char buffer[LineBufferSize];
    // The frame's text as the display reads it: the title line is none of it, and it ends
    // at the next line that begins with a dot. The sieve passes over the lines that cannot
    // hold the text in the file's buffer: the count of lines, sieve.lines, goes on over them.
    sieve.lines = 0;
    // A shelf's books read through one buffer: a place found in one book's bytes says
    // nothing of another's at the same offset, so it is looked for again in each frame.
    if (p.source.shelf != nullptr) sieve.at = -1;
    bool have = readFrameLine(frame, buffer);
    HyperFile* file = p.source.reading;               // the frame's file, as readFrameLine opened it
    bool title = have && standsAt(buffer, ".TITLE");  // none of the frame's lines
    while (have && sieve.lines < MaxFrameLines) {
        int16_t n = (int16_t)sieve.lines;
        if (!title && n >= line) {
            if (p.source.autoLinks == 0) dropMarkup(buffer);
            int16_t at = findFoldedAt(buffer, n == line ? offset : 0, sieve.text);
            if (at >= 0) {
                place.frame = frame;
                place.line = n;
                place.offset = at;
                return true;
            }
        }
        sieve.lines = (uint16_t)(sieve.lines + !title);  // the line looked at
        title = false;
        have = hyperReadLine(buffer, file, &sieve) != nullptr && buffer[0] != '.';
    }
    return false;
}

int16_t runSearch() {
    Program& p = program();
    ViewerState& v = p.viewer;
    int16_t current = p.viewer.currentFrame;
    bool again;
    {
        // In a block of its own: the stack bytes of what is typed serve the status bar's text
        // below while the frames are read (the deepest path of the pop-up stack).
        char typed[SearchTextMax + 1];
        bool asked = askText(typed);
        // Nothing typed: the next match of the text searched before, behind the one on screen.
        again = typed[0] == 0;
        if (!asked || (again && v.searchText[0] == 0)) {
            drawStatusBar();
            return -1;
        }
        if (!again) strcpy(v.searchText, typed);
    }
    bool fromMatch = again && v.match.frame == current;
    LineSieve sieve = {nullptr, nullptr, v.searchText, 0, nullptr, nullptr, -1};
    TextPlace found;
    // From behind the match on screen, or from the frame after the current one, through the
    // end of the file and on from the first, the current frame last.
    bool hit = fromMatch && searchFrame(current, sieve, v.match.line, (int16_t)(v.match.offset + 1), found);
    int16_t frames = p.source.frameCount;
    char text[ScreenColumns];
    const char* outcome = " Not found: %s";
    int16_t k = 1;
    for (; !hit && k <= frames; ++k) {
        // A frame takes milliseconds to read, a large file seconds: every few frames a key
        // stops the search, and the status bar shows how far it has got. Any key, taken from
        // the buffer: a key typed to get out is not left to act on the frame.
        if ((k & (SearchProgressFrames - 1)) == 0) {
            if (keyWaiting()) {
                readKey();
                outcome = " Search stopped: %s";
                break;
            }
            formatInto(text, sizeof text, " Searching: %s  %d of %d frames  [any key=stop]", v.searchText, k, frames);
            drawBar(StatusRow, text);
        }
        hit = searchFrame((int16_t)((current + k) % frames), sieve, 0, 0, found);
    }
    if (!hit) {
        // Stopped, the frame it started on is still on screen; only a search that read every
        // frame in vain beeps.
        if (k > frames) beep();
        formatInto(text, sizeof text, outcome, v.searchText);
        drawBar(StatusRow, text);
        return -1;
    }
    v.match = found;
    v.pendingMatch = NewMatch;
    return found.frame;
}
