// The keys screen (F1): every key of a frame, of the index and of the search, on one screen.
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
    for (const char* line = KeyLines; *line != 0;) {
        if (*line == '\f') {
            at = TextCursor{RightHalf, FirstKeyRow};
            ++line;
            continue;
        }
        const uint8_t column = at.column;
        // The keys (or the heading) bright, as links are; what they do as text.
        setTextAttribute(LinkAttribute);
        for (;;) {
            const char* end = line;
            while (*end != '\t' && *end != '\n') ++end;
            writeTextAt(at, line, (uint16_t)(end - line), StatusRow - 1);
            line = end + 1;
            if (*end == '\n') break;
            setTextAttribute(TextAttribute);
            at.column = (uint8_t)(column + KeyWidth);
        }
        at = TextCursor{column, (uint8_t)(at.row + 1)};
    }
    (void)readKey();
}
