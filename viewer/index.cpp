// The index (F2): every frame name in alphabetical order, a page at a time, with type-ahead.
#include <string.h>
#include "platform/format.h"
#include "platform/heap.h"
#include "platform/platform_state.h"
#include "platform/screen.h"
#include "platform/startup_only.h"
#include "source/frameindex.h"
#include "source/hyperfile.h"
#include "source/shelf.h"
#include "program.h"
#include "viewer/viewer.h"

namespace {

// Typed characters more than this many BIOS ticks (18.2 a second) apart start a new name.
constexpr uint16_t TypeAheadTicks = 18;

// An entry of nameOrder: a frame's number, or the complement of an alias's offset in
// SourceState.aliases, so that an alias is listed by its word beside its frame.
const char* aliasOf(int16_t entry) { return program().source.aliases + (uint16_t)~entry; }
int16_t frameOf(int16_t entry) { return entry >= 0 ? entry : aliasFrame(aliasOf(entry)); }
const char* nameOf(int16_t entry) {
    return entry >= 0 ? program().source.frames[entry].name : aliasWord(aliasOf(entry));
}

// Names in alphabetical order, letters folded; names equal so are kept in table order.
// Bytes that are equal as they stand need no folding, as in the common stems of many names.
// x is the name of a, which the sort looks up once for all its comparisons.
StartupOnly bool comesBefore(const uint8_t* x, int16_t a, int16_t b) {
    const uint8_t* y = (const uint8_t*)nameOf(b);
    for (;; ++x, ++y) {
        uint8_t cx = *x, cy = *y;
        if (cx != cy) {
            cx = foldUpper(cx);
            cy = foldUpper(cy);
            if (cx != cy) return cx < cy;
        }
        if (cx == 0) return (uint16_t)a < (uint16_t)b;  // a frame before an alias of its name
    }
}

// True when the name begins with prefix, letters folded.
bool beginsWith(const char* name, const char* prefix) {
    for (; *prefix != 0; ++name, ++prefix)
        if (foldUpper((uint8_t)*name) != foldUpper((uint8_t)*prefix)) return false;
    return true;
}

}  // namespace

// On a shelf (a shelf's code, platform/startup_only.h).
ShelfOnly static int16_t shelfLinkTarget(const char* name, int16_t fromFrame) {
    SourceState& s = program().source;
    int16_t book = bookOf(fromFrame), first = -1;
    uint16_t length = (uint16_t)strlen(name);
    // One pass over the frames and the books' names behind them: the first of the name in the
    // link's own book ends it.
    for (int16_t i = 0; i < MaxFrames && s.frames[i].name != nullptr; ++i) {
        const char* row = s.frames[i].name;
        if (!beginsWith(row, name) || row[length] != 0) continue;
        if (first < 0) first = i;
        if (bookOf(i) == book) return i;
    }
    return first;
}

int16_t findLinkTarget(const char* name, int16_t fromFrame) {
    return program().source.shelf != nullptr ? shelfLinkTarget(name, fromFrame) : findFrameNoCase(name);
}

namespace {

constexpr int16_t FirstRow = 3;

// The index on screen; one pop-up shows one index at a time.
struct IndexView {
    int16_t at;     // the highlighted entry
    int16_t shown;  // the page on screen
    uint16_t typedLength;
    uint16_t lastTick;
    char typed[SearchTextMax + 1];
} view;

// One entry: its name from column 2 (an alias as "WORD -> NAME"), the title of its frame (if
// it has one) from column 40 or two columns after a longer name, cut at column 80.
void drawEntry(int16_t entry, int16_t row) {
    char line[LineBufferSize];
    int16_t frame = frameOf(entry);
    placeCursor(2, row);
    int16_t column =
        (int16_t)(3 + formatInto(line, sizeof line, entry < 0 ? "%s -> %s" : "%s", nameOf(entry), nameOf(frame)));
    writeTextClipped(line);
    if (column < 40) column = 40;
    if (column > ScreenColumns || !readFrameLine(frame, line) || !standsAt(line, ".TITLE")) return;
    // The title as the header shows it, from the 7th character on, without its line end.
    uint16_t n = (uint16_t)strlen(line);
    if (line[n - 1] == '\n') line[n - 1] = 0;
    placeCursor((int16_t)(column - 1), row);
    writeTextClipped(line + 6);
}

void drawPage(int16_t count, const int16_t* order) {
    char text[ScreenColumns];
    int16_t page = (int16_t)((uint16_t)view.at / PageLines);
    view.shown = page;
    setTextAttribute(TextAttribute);
    clearScreen();
    formatInto(text, sizeof text, " Index: %d frames", program().source.frameCount);
    drawBar(1, text);
    drawPart(page, (int16_t)((uint16_t)(count + PageLines - 1) / PageLines));
    setTextAttribute(TextAttribute);
    for (int16_t k = 0, at = (int16_t)(page * PageLines); k < PageLines && at < count; ++k, ++at)
        drawEntry(order[at], (int16_t)(FirstRow + k));
}

// The first entry whose name begins with what was typed, or -1.
int16_t firstBeginning(int16_t count, const int16_t* order) {
    for (int16_t k = 0; k < count; ++k)
        if (beginsWith(nameOf(order[k]), view.typed)) return k;
    return -1;
}

}  // namespace

// Shell sort with the gaps 1, 4, 13, 40, ...: in place, and quick enough for 1024 names.
StartupOnly static void shellSortNames(int16_t* order, int16_t count) {
    int16_t gap = 1;
    while (gap < count / 3) gap = (int16_t)(gap * 3 + 1);
    for (; gap > 0; gap = (int16_t)(gap / 3)) {
        for (int16_t i = gap; i < count; ++i) {
            int16_t frame = order[i];
            const uint8_t* name = (const uint8_t*)nameOf(frame);
            int16_t j = i;
            for (; j >= gap && comesBefore(name, frame, order[j - gap]); j = (int16_t)(j - gap))
                order[j] = order[j - gap];
            order[j] = frame;
        }
    }
}

StartupOnly void buildNameOrder() {
    Program& p = program();
    const SourceState& s = p.source;
    int16_t count = (int16_t)(s.frameCount + s.aliasCount);
    int16_t* order = p.viewer.nameOrder;
    if (order == nullptr) {
        // One spare byte to put the table on a word boundary behind the byte-sized names.
        uint8_t* block = (uint8_t*)heapAllocForever((uint16_t)(count * 2 + 1));
        if (block == nullptr) return;  // without it F2 does nothing
        order = (int16_t*)(block + ((uintptr_t)block & 1));
        p.viewer.nameOrder = order;
    }
    int16_t k = 0;
    for (; k < s.frameCount; ++k) order[k] = k;
    for (uint16_t at = 0; at < s.aliasBytes; at = (uint16_t)(at + 3 + strlen(aliasWord(s.aliases + at))))
        order[k++] = (int16_t)~at;
    shellSortNames(order, count);
}

int16_t runIndex() {
    Program& p = program();
    const int16_t count = (int16_t)(p.source.frameCount + p.source.aliasCount);
    const int16_t* order = p.viewer.nameOrder;
    if (order == nullptr) return ShowAgain;
    view.at = 0;
    view.shown = -1;
    view.typedLength = 0;
    view.typed[0] = 0;
    for (int16_t k = 0; k < count; ++k)
        if (order[k] == p.viewer.currentFrame) view.at = k;
    for (;;) {
        char text[ScreenColumns + 48];
        if ((uint16_t)view.at / PageLines != (uint16_t)view.shown) drawPage(count, order);
        int16_t row = (int16_t)(FirstRow + (uint16_t)view.at % PageLines);
        paintCells(1, ScreenColumns, row, HighlightAttribute);
        formatInto(text, sizeof text, " Name: %s_  [Enter=show, ESC/F2=back, F10=exit, F1=keys]", view.typed);
        drawBar(StatusRow, text);
        KeyCode key = readKey();
        paintCells(1, ScreenColumns, row, TextAttribute);
        int16_t at = view.at;
        uint16_t typed = 0;  // the length of the name typed after the key
        switch (key) {
        case KeyUp:
        case KeyLeft:
        case KeyShiftTab: --at; break;
        case KeyDown:
        case KeyRight:
        case KeyTab: ++at; break;
        case KeyPgUp:
        case KeyWheelUp: at = (int16_t)(at - PageLines); break;
        case KeyPgDn:
        case KeyWheelDown: at = (int16_t)(at + PageLines); break;
        case KeyHome: at = 0; break;
        case KeyEnd: at = (int16_t)(count - 1); break;
        case KeyMouseClick: {
            // A click on a name picks it, one on a row without a name does nothing.
            const MouseState& m = platformState().mouse;
            at = (int16_t)(view.shown * PageLines + m.row - FirstRow);
            if (m.row < FirstRow || at >= count) {
                at = view.at;
                break;
            }
        }
            [[fallthrough]];
        case KeyEnter: return frameOf(order[at]);
        case KeyEsc:
        case KeyMouseBack:
        case KeyF2: return ShowAgain;
        case KeyF10: return -1;
        case KeyF1:
            showKeys();
            view.shown = -1;  // the page again
            break;
        case KeyBackspace:
            if (view.typedLength > 0) typed = (uint16_t)(view.typedLength - 1);
            break;
        default:
            if (isLetterChar(key) || isDigitChar(key)) {
                // Typed after a pause of about a second, a letter begins a new name.
                uint16_t now = biosTicks();
                typed = (uint16_t)(now - view.lastTick) > TypeAheadTicks ? 0 : view.typedLength;
                view.lastTick = now;
                if (typed < SearchTextMax) view.typed[typed++] = (char)key;
            }
            break;
        }
        // What was typed so far chooses the entry; a name no entry begins with beeps and the
        // key is dropped. Any other key starts afresh.
        view.typed[typed] = 0;
        if (typed > 0) {
            int16_t k = firstBeginning(count, order);
            if (k >= 0) {
                at = k;
            } else {
                beep();
                view.typed[--typed] = 0;
            }
        }
        view.typedLength = typed;
        if (at < 0) at = 0;
        if (at >= count) at = (int16_t)(count - 1);
        view.at = at;
    }
}
