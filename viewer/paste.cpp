// Marking lines to paste (F5) and taking them as the keys a US keyboard would type.
#include <string.h>
#include "platform/format.h"
#include "platform/platform_state.h"
#include "platform/screen.h"
#include "source/frameindex.h"
#include "program.h"
#include "viewer/viewer.h"

namespace {

constexpr uint16_t EnterKey = 0x1C0D;  // CR: what joins two lines

// The marked lines' attribute: black on cyan, unlike text, links, the current link and a
// search's match (yellow on blue); on a monochrome screen (mode 7, video memory at B000h)
// reverse video, which no link has while lines are marked.
uint8_t markAttribute() { return platformState().screen.videoSegment < 0xB800 ? BarAttribute : 0x30; }

// The scan code of each character's key on a US keyboard, from the blank to the back quote;
// the small letters and { | } are 20h above the keys they share, the tilde the back quote's.
constexpr uint8_t ScanOf[] = {0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33,
                              0x0C, 0x34, 0x35, 0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                              0x27, 0x27, 0x33, 0x0D, 0x34, 0x35, 0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21,
                              0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F,
                              0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C, 0x29};

// usKey's body, in pasteOnOwnStack too, its one caller in the DOS build.
[[gnu::always_inline]] inline uint16_t keyOf(uint8_t c) {
    if (c == '\t') return 0x0F09;
    if (c == '\r') return EnterKey;
    if (c >= 0x80) return c;
    if (c < 0x20 || c == 0x7F) return 0;
    uint8_t at = (uint8_t)(c == '~' ? '`' - 0x20 : c > '`' ? c - 0x40 : c - 0x20);
    return (uint16_t)(ScanOf[at] << 8 | c);
}

}  // namespace

uint16_t usKey(uint8_t c) { return keyOf(c); }

void takeLine(char* line, int16_t n) {
    Program& p = program();
    ViewerState& v = p.viewer;
    if (n < v.markFrom || n > v.markTo) return;
    PasteText& paste = *reinterpret_cast<PasteText*>(v.links.get());
    uint16_t count = paste.count;
    if (p.source.autoLinks == 0) dropMarkup(line);
    line[PasteLineMax] = 0;  // past the line's NUL when it is shorter
    if (n > v.markFrom) paste.chars[count++] = '\r';
    // The keys up to the last character above the blank: the blanks at the end, and the
    // line's end, are dropped.
    uint16_t kept = count;
    for (const uint8_t* c = (const uint8_t*)line; *c != 0; ++c) {
        if (*c < ' ' ? *c != '\t' : *c == 0x7F) continue;  // no key types it (usKey)
        paste.chars[count++] = *c;
        if (*c > ' ') kept = count;
    }
    paste.count = kept;
}

// In the mapped part: the paste text lies over the link table. The next key, one at a time,
// so that a program emptying the buffer loses one key at most and a slow reader never makes
// it overflow; 0 after the last.
extern "C" uint16_t pasteOnOwnStack(uint16_t) {
    ViewerState& v = program().viewer;
    const PasteText& paste = *reinterpret_cast<const PasteText*>(v.links.get());
    return v.pasteNext < paste.count ? keyOf(paste.chars[v.pasteNext++]) : 0;
}

void markBegin(const LinkTable& links, int16_t current) {
    ViewerState& v = program().viewer;
    int16_t n = (int16_t)(v.page * PageLines);
    if (n >= v.textLines) return;
    // The last line of the page that begins on the link's row or above it (none's row is 0).
    uint8_t row = links.count > 0 ? links.entries[current].row() : 0;
    for (const uint8_t* next = &v.lineRows[1]; n + 1 < v.textLines && next < v.lineRows + PageLines && *next <= row;
         ++next)
        ++n;
    v.markFrom = v.markTo = n;
}

int16_t markLines() {
    ViewerState& v = program().viewer;
    const uint16_t first = (uint16_t)(v.page * PageLines);
    const uint8_t attribute = markAttribute();
    int16_t result = ShowAgain;
    for (;;) {
        // Each line's first row, where what is typed of it (79 characters at most) begins.
        for (uint16_t n = (uint16_t)v.markFrom; n <= (uint16_t)v.markTo; ++n)
            if ((uint16_t)(n - first) < PageLines) paintCells(1, ScreenColumns, v.lineRows[n - first], attribute);
        char text[ScreenColumns];
        static_assert(MarkLinesMax == 22, "the status bar says how many lines a mark holds");
        formatInto(text, sizeof text, " Marked: %d of 22 lines [Up/Down=mark, Enter=paste them, ESC/F5=cancel]",
                   v.markTo - v.markFrom + 1);
        drawBar(StatusRow, text);
        int16_t end = v.markTo;
        switch (readKey()) {
        case KeyDown:
        case KeyWheelDown: ++end; break;
        case KeyUp:
        case KeyWheelUp: --end; break;
        case KeyEnter:
            // The frame is read again for its marked lines (takeLine), and the pop-up ends.
            v.pasteNext = 0;
            v.pasteTaken = true;
            return ShowAgain;
        case KeyF10: result = -1; [[fallthrough]];
        case KeyEsc:
        case KeyF5:
        case KeyMouseBack: v.markFrom = -1; goto done;
        default: continue;
        }
        // From the first line on, within the frame's text and a page of lines at most. Another
        // page is drawn when the last line goes there, the page again when the mark gets shorter.
        if ((uint16_t)(end - v.markFrom) >= (uint16_t)MarkLinesMax || end >= v.textLines) continue;
        bool shorter = end < v.markTo;
        v.markTo = end;
        int16_t page = (int16_t)((uint16_t)end / PageLines);
        if (shorter || page != v.page) {
            v.page = page;
            break;
        }
    }
done:
    // The attribute navigateLinks leaves for a frame drawn again, or for the pop-up's end.
    setTextAttribute(result == -1 ? TextAttribute : LinkAttribute);
    return result;
}
