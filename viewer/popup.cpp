// The pop-up run: screen save and restore, the word under the cursor, the history.
#include <string.h>
#include "platform/mouse.h"
#include "platform/screen.h"
#include "platform/startup_only.h"
#include "source/frameindex.h"
#include "source/shelf.h"
#include "program.h"
#include "viewer/viewer.h"

namespace {

constexpr uint16_t PopupCursorShape = 0x0E00;

// The classes of the cells around the cursor, a bit each; each holds the one before. Letters
// and digits make the word of the exact and the containment rule; a token takes the other
// characters of DOS file names too (. _ - $ ~ ! # % & @), a path those between its parts.
constexpr uint8_t WordClass = 1;
constexpr uint8_t TokenClass = 2;
constexpr uint8_t PathClass = 4;

// Two bits a character from 20h to 7Fh: 3 letters and digits, 2 the other characters of DOS
// names, 1 those between a path's parts, 0 any other.
constexpr uint8_t classCode(uint8_t c) {
    for (const char* m = "._-$~!#%&@"; *m != 0; ++m)
        if (c == (uint8_t)*m) return 2;
    return isLetterChar(c) || isDigitChar(c) ? 3 : c == '\\' || c == '/' || c == ':' ? 1 : 0;
}
struct ClassTable {
    uint8_t bits[24] = {};
    constexpr ClassTable() {
        for (uint8_t k = 0; k < 96; ++k) bits[k >> 2] |= (uint8_t)(classCode((uint8_t)(k + 0x20)) << ((k & 3) * 2));
    }
};
constexpr ClassTable Classes;

// The classes that hold c: 3 gives all three, 0 none.
uint8_t classesOf(uint8_t c) {
    uint8_t k = (uint8_t)(c - 0x20);
    if (k >= 96) return 0;
    return (uint8_t)((7 << (3 - ((Classes.bits[k >> 2] >> ((k & 3) * 2)) & 3))) & 7);
}

// The cells of a class around the cursor's column, letters in capitals (the comparisons fold
// them), into out: from the first cell of the run that ends just left of the cursor, or from
// the cursor's cell when the cell to its left is not in the class, rightwards while they are.
void runAt(const uint8_t* cells, int16_t column, uint8_t mask, char* out) {
    int16_t start = column;
    while (start > 0 && (classesOf(cells[(start - 1) * 2]) & mask) != 0) --start;
    for (int16_t at = start; at < ScreenColumns && (classesOf(cells[at * 2]) & mask) != 0; ++at)
        *out++ = (char)foldUpper(cells[at * 2]);
    *out = 0;
}

// Below 0, 0 or above 0 as name comes before word, equals it or comes after it, letters folded
// (the order of nameOrder); word is in capitals already.
int16_t compareFolded(const char* name, const char* word) {
    for (;; ++name, ++word) {
        uint8_t x = foldUpper((uint8_t)*name), y = (uint8_t)*word;
        if (x != y) return (int16_t)(x - y);
        if (x == 0) return 0;
    }
}

// On a shelf, the frame whose whole name is the word (in capitals), letters folded: of the first
// book (in shelf order) that has one, its latest; or -1 (a shelf's code, platform/startup_only.h).
ShelfOnly static int16_t shelfNamed(const char* word) {
    Program& p = program();
    const FrameEntry* frames = p.source.frames;
    int16_t found = -1;
    for (int16_t i = 0; i < p.source.frameCount; ++i) {
        const char* name = frames[i].name;
        if (foldUpper((uint8_t)*name) == (uint8_t)*word && compareFolded(name, word) == 0 &&
            (found < 0 || bookOf(i) == bookOf(found)))
            found = i;
    }
    return found;
}

// The latest frame whose whole name is the word (in capitals), letters folded, or -1; on a
// shelf shelfNamed's. Most names differ from the word in their first letter, which is compared
// before the call.
int16_t latestNamed(const char* word) {
    Program& p = program();
    if (p.source.shelf != nullptr) return shelfNamed(word);
    const FrameEntry* frames = p.source.frames;
    for (int16_t i = (int16_t)(p.source.frameCount - 1); i >= 0; --i) {
        const char* name = frames[i].name;
        if (foldUpper((uint8_t)*name) == (uint8_t)*word && compareFolded(name, word) == 0) return i;
    }
    return -1;
}

// The frame of the latest alias line whose word is text (in capitals), letters folded, or -1;
// on a shelf the first book's (its lines come first). Kept a function of its own, so that the
// benchmark finds its bytes.
[[gnu::noinline]] int16_t aliasNamed(const char* text) {
    const SourceState& s = program().source;
    const char* end = s.aliases + s.aliasBytes;
    for (const char* at = s.aliases; at < end; at += 3 + strlen(aliasWord(at)))
        if (compareFolded(aliasWord(at), text) == 0) return aliasFrame(at);
    return -1;
}

// The frame named text (in capitals) as latestNamed finds it, else the frame of an alias of
// that word, letters folded, or -1; step says to pickFrame's caller how the frame was found.
int16_t namedFrame(const char* text, uint8_t step) {
    int16_t frame = latestNamed(text);
    if (frame < 0) {
        frame = aliasNamed(text);
        step |= PickAlias;
    }
    program().viewer.pickStep = step;
    return frame;
}

// The first place where c stands in text and the word agrees, letters folded; the
// terminating NUL counts as a place, so an empty word is found at the text's end.
const char* findFolded(const char* text, const char* word, uint16_t length, char c) {
    for (const char* at = text;; ++at) {
        if (*at == c) {
            uint16_t k = 0;
            while (k < length && foldUpper((uint8_t)at[k]) == foldUpper((uint8_t)word[k])) ++k;
            if (k == length) return at;
        }
        if (*at == 0) return nullptr;
    }
}

}  // namespace

const char* containsIgnoreCase(const char* text, const char* word) {
    uint16_t length = (uint16_t)strlen(word);
    const char* found = findFolded(text, word, length, word[0]);
    if (found == nullptr) found = findFolded(text, word, length, (char)(word[0] ^ 0x20));
    return found;
}

int16_t pickFrame(int16_t column, int16_t row) {
    Program& p = program();
    uint8_t cells[ScreenColumns * 2] = {};
    // A cursor beyond the 25 rows the pop-up uses (43- and 50-line modes) or off the row
    // gives an empty word, as a cursor on blanks does; nothing outside the row is read.
    if (row >= 1 && row <= ScreenRows && column >= 0 && column < ScreenColumns) {
        saveRect(1, row, ScreenColumns, row, cells);
    } else {
        column = 0;
    }

    // The latest frame named the word; else the word a user means: the whole token under the
    // cursor, then the last part of the path it stands in, with and without its extension,
    // each looked for when it is not the text before; else the earliest frame whose name
    // contains the word. The token and the path are taken only when the word names nothing.
    char word[ScreenColumns + 1], token[ScreenColumns + 1], path[ScreenColumns + 1];
    runAt(cells, column, WordClass, word);
    int16_t named = namedFrame(word, PickWord);
    if (named >= 0) return named;
    runAt(cells, column, TokenClass, token);
    runAt(cells, column, PathClass, path);
    if (strcmp(token, word) != 0 && (named = namedFrame(token, PickToken)) >= 0) return named;
    char* last = path;
    char* dot = nullptr;
    for (char* c = path; *c != 0; ++c) {
        if (classesOf((uint8_t)*c) == PathClass) last = c + 1;  // a \, / or :
        if (*c == '.') dot = c;
    }
    if (*last != 0 && strcmp(last, token) != 0 && (named = namedFrame(last, PickLastPart)) >= 0) return named;
    if (dot > last) {
        *dot = 0;
        if ((named = namedFrame(last, PickStem)) >= 0) return named;
    }
    p.viewer.pickStep = PickContained;
    int16_t count = p.source.frameCount;
    for (int16_t i = 0; i < count; ++i)
        if (containsIgnoreCase(p.source.frames[i].name, word) != nullptr) return i;
    p.viewer.pickStep = PickFirst;
    return 0;
}

void runPopup() {
    Program& p = program();
    if (p.source.frameCount == 0) return;
    // Only the 80-column text modes 2, 3 and 7 can hold the pop-up; in any other mode it
    // only beeps and leaves the screen alone.
    if (!screenUsable()) {
        beep();
        return;
    }
    ViewerState& v = p.viewer;
    int16_t column, row;
    // The program's own shape goes back after the run: hidden (2000h), a block, or the
    // monochrome underline 0B0Ch all stay what they were.
    uint16_t shape;
    getCursorPos(&column, &row, &shape);
    saveRect(1, 1, ScreenColumns, ScreenRows, v.screenSave);
    v.linkLimit = MaxLinks;
    if (v.mouseFree && mouseBegin(reinterpret_cast<uint8_t*>(&v.links->entries[LinksWithMouse])))
        v.linkLimit = LinksWithMouse;
    setCursorShape(PopupCursorShape);
    v.currentFrame = pickFrame(column, (int16_t)(row + 1));
    // Slot 0 is where the way began, so F3 from the first frame followed comes back here.
    v.history->count = 0;
    v.history->slots[0] = v.currentFrame;
    v.page = 0;
    v.pendingMatch = NoMatch;
    v.markFrom = -1;
    for (;;) {
        int16_t next = showFrame(v.currentFrame);
        // A frame of the table: always drawn. While lines are marked to paste, the keys move
        // the mark.
        if (next == 0) next = v.markFrom >= 0 ? markLines() : navigateLinks(*v.links);
        if (next == ShowAgain) continue;  // another page of the same frame, or back from the index
        v.currentFrame = next;
        if (next == -1) break;
        v.page = 0;
        if (v.history->count < HistorySlots - 1) v.history->slots[++v.history->count] = next;
    }
    mouseEnd();
    // A book of a shelf is open only while a pop-up reads it.
    closeBook();
    restoreRect(1, 1, ScreenColumns, ScreenRows, v.screenSave);
    setCursorShape(shape);
    setCursorPos(column, row);
}
