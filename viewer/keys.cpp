// The keys screen (F1): every key of a frame, of the index and of the search, on one screen.
#include <string.h>
#include "platform/screen.h"
#include "viewer/viewer.h"

namespace {

// One line a row: the keys, a tab, what they do; a line without a tab is a heading, an empty
// one a blank row. A form feed goes on in the right half. Each half has the 22 rows 3 to 24;
// a key takes at most KeyWidth - 1 columns, what it does the rest of its half.
constexpr char KeyLines[] =
    "On a frame\n"
    "Tab Right\tnext link\n"
    "BackTab Left\tprevious link\n"
    "Up Down\tfirst, last link\n"
    "Enter Ctrl-Enter\tfollow the link\n"
    "a letter\tnext link with it\n"
    "PgUp PgDn\tprevious, next frame\n"
    "Home\tfirst frame\n"
    "F3\tstep back\n"
    "Space Ctrl-PgDn\tnext page\n"
    "BkSp Ctrl-PgUp\tprevious page\n"
    "F2\tall frames by name\n"
    "F4 or /\tsearch for a text\n"
    "F5\tmark lines to paste\n"
    "F1\tthese keys\n"
    "Esc F10\tleave\n"
    "\n"
    "Marked lines (F5)\n"
    "Up Down\tthe last line\n"
    "Enter\ttype them after\n"
    "Esc F5\tdrop the mark\n"
    "\f"
    "In the index (F2)\n"
    "Up Left BackTab\tprevious name\n"
    "Down Right Tab\tnext name\n"
    "PgUp PgDn\tprevious, next page\n"
    "Home End\tfirst, last name\n"
    "letters digits\tgo to a name typed\n"
    "BkSp\terase a letter\n"
    "Enter\tshow the frame\n"
    "Esc F2\tback to the frame\n"
    "F10\tleave\n"
    "\n"
    "In the search (F4 or /)\n"
    "a text, Enter\tnext frame with it\n"
    "Enter alone\tthe next match\n"
    "BkSp\terase a letter\n"
    "Esc\tcancel\n"
    "any key\tstop a long search\n"
    "The mouse\n"
    "click\ta link, a name\n"
    "click a bar\tPgUp PgDn, back\n"
    "right click\tback (F3, Esc)\n"
    "wheel\tpages, frames\n";

// Pieces the lines share, each kept once: in KeyTable, the lines as stored, a byte from 80h up
// stands for the piece of that number here (80h the first), the first that stands there in
// this order. Chosen for the fewest bytes of the two together (the most saved first); no piece
// holds a tab or a line's end, which the screen's layout reads.
constexpr char Words[] =
    " frame\0previous\0 lin\0next\0ter\0 name\0the\0PgUp PgDn\0ack\0 Ctrl-\0search\0"
    "first, last\0erase a let\0page\0Esc\0click\0 a\0 with it\0En\0Tab\0 (F\0ight\0Down\0"
    "BkSp\0 t\0"
    "4 or /\0p \0, \0st\0ark\0leave\0";

// The word of KeyLines that begins at, or 0xFF for none; its length in length.
constexpr uint8_t wordAt(const char* at, uint16_t& length) {
    uint8_t k = 0;
    for (const char* w = Words; *w != 0; ++k) {
        uint16_t n = 0;
        while (w[n] != 0 && w[n] == at[n]) ++n;
        if (w[n] == 0) {
            length = n;
            return k;
        }
        while (*w != 0) ++w;
        ++w;
    }
    return 0xFF;
}

constexpr uint16_t packedSize() {
    uint16_t size = 1;
    for (const char* at = KeyLines; *at != 0; ++size) {
        uint16_t length = 1;
        (void)wordAt(at, length);
        at += length;
    }
    return size;
}

struct PackedLines {
    char text[packedSize()];
};

consteval PackedLines pack() {
    PackedLines packed{};
    uint16_t n = 0;
    for (const char* at = KeyLines; *at != 0; ++n) {
        uint16_t length = 1;
        uint8_t k = wordAt(at, length);
        packed.text[n] = k == 0xFF ? *at : (char)(0x80 + k);
        at += length;
    }
    packed.text[n] = 0;
    return packed;
}

constexpr PackedLines KeyTable = pack();

// KeyTable gives KeyLines back, with no tab or line's end inside a piece.
consteval bool unpacksToKeyLines() {
    const char* at = KeyLines;
    for (const char* p = KeyTable.text; *p != 0; ++p) {
        if ((uint8_t)*p < 0x80) {
            if (*at++ != *p) return false;
            continue;
        }
        const char* w = Words;
        for (uint8_t k = (uint8_t)(*p - 0x80); k > 0; --k) w += __builtin_strlen(w) + 1;
        for (; *w != 0; ++w)
            if (*w == '\t' || *w == '\n' || *w == '\f' || *at++ != *w) return false;
    }
    return *at == 0;
}
static_assert(unpacksToKeyLines(), "KeyTable holds KeyLines");

// The bytes from at up to a tab or a line's end, the words written out, into text; how many.
uint16_t unpack(const char*& at, char* text) {
    uint16_t n = 0;
    for (; *at != '\t' && *at != '\n'; ++at) {
        if ((uint8_t)*at < 0x80) {
            text[n++] = *at;
            continue;
        }
        const char* w = Words;
        for (uint8_t k = (uint8_t)(*at - 0x80); k > 0; --k) w += strlen(w) + 1;
        while (*w != 0) text[n++] = *w++;
    }
    return n;
}

constexpr uint8_t KeyWidth = 17;
constexpr uint8_t FirstKeyRow = 2;  // 0-based: row 3
constexpr uint8_t RightHalf = 41;   // 0-based column of the right half's keys

}  // namespace

void showKeys() {
    // Rows 1 to 24 only: the status bar of the frame stays as it is.
    setTextAttribute(TextAttribute);
    for (uint8_t row = 1; row < StatusRow - 1; ++row) clearRowFrom(0, row);
    drawBar(1, " Keys: any key goes back to the frame");
    TextCursor at{1, FirstKeyRow};
    for (const char* line = KeyTable.text; *line != 0;) {
        if (*line == '\f') {
            at = TextCursor{RightHalf, FirstKeyRow};
            ++line;
            continue;
        }
        const uint8_t column = at.column;
        // The keys (or the heading) bright, as links are; what they do as text.
        setTextAttribute(LinkAttribute);
        for (;;) {
            char text[ScreenColumns];
            writeTextAt(at, text, unpack(line, text), StatusRow - 1);
            if (*line++ == '\n') break;
            setTextAttribute(TextAttribute);
            at.column = (uint8_t)(column + KeyWidth);
        }
        at = TextCursor{column, (uint8_t)(at.row + 1)};
    }
    (void)readKey();
}
