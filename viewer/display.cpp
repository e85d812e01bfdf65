// Frame display: the bars, the title, the text lines with their links, then the navigation.
#include <string.h>
#include "platform/format.h"
#include "platform/isr.h"
#include "platform/platform_state.h"
#include "platform/startup_only.h"
#include "platform/screen.h"
#include "source/frameindex.h"
#include "source/hyperfile.h"
#include "source/shelf.h"
#include "program.h"
#include "viewer/markup.h"
#include "viewer/viewer.h"

namespace {

// The cursor of the display, 1-based. The text goes straight into video memory from here and
// the BIOS cursor is placed once, where the frame's drawing ends. Text never goes onto the
// status row: a write stops before its first byte that would land there, so the screen
// never scrolls.
struct Pen {
    int16_t column = 1;
    int16_t row = 1;
    bool full = false;  // the cursor has reached the status row; nothing more is drawn

    void place(int16_t c, int16_t r) {
        column = c;
        row = r;
    }

    // How many of the n bytes of text fit above the status row; moves the pen over them.
    uint16_t fit(const char* text, uint16_t n) {
        uint16_t done = cursorAfterText(column, row, text, n);
        full = row >= StatusRow;
        return done;
    }

    // Writes as much of the n bytes of text as fits; false when not all of it did.
    bool draw(const char* text, uint16_t n) {
        TextCursor at{(uint8_t)(column - 1), (uint8_t)(row - 1)};
        uint16_t count = writeTextAt(at, text, n, StatusRow - 1);
        column = (int16_t)(at.column + 1);
        row = (int16_t)(at.row + 1);
        full = row >= StatusRow;
        return count == n;
    }
};

// The whole of a link fits when drawing it leaves the cursor above the status row or just
// at its first column (the last character at column 80 of row 24).
bool linkFits(const Pen& pen, const char* name, uint16_t n) {
    // A name holds no LF (nor CR): from row 23 up it cannot pass the first cell of the status
    // row, one row's worth of characters long at most.
    if (pen.row < StatusRow - 1 && n <= ScreenColumns) return true;
    Pen probe = pen;
    uint16_t count = probe.fit(name, n);
    return count == n && (probe.row < StatusRow || (probe.row == StatusRow && probe.column == 1));
}

struct Display {
    Pen pen;
    LinkTable* links;
    char* line;        // the line being drawn
    int16_t scan = 0;  // offset of the first byte not yet written
};

// Writes the line from the scan position up to place as text, then the frame's name as a
// link recorded where it is really drawn. Once the table is full, or when the whole name
// does not fit above the status row, the name is drawn as plain text and not recorded. Gives
// the name's length, or 0 once the pen is full (nothing more is drawn then).
uint16_t emitLink(Display& d, int16_t place, int16_t frame) {
    if (d.pen.full) return 0;
    const char* name = program().source.frames[frame].name;
    if (!d.pen.draw(d.line + d.scan, (uint16_t)(place - d.scan))) return 0;
    uint16_t length = (uint16_t)strlen(name);
    bool record = d.links->count < program().viewer.linkLimit && linkFits(d.pen, name, length);
    if (record) {
        LinkEntry& entry = d.links->entries[d.links->count++];
        entry.column = (uint8_t)d.pen.column;
        entry.place = (uint16_t)(d.pen.row << 11 | frame);
        setTextAttribute(LinkAttribute);
    }
    // The name is written from the FrameTable, not from the line, so it keeps its spelling.
    d.pen.draw(name, length);
    setTextAttribute(TextAttribute);
    return length;
}

void emitAutoLink(void* context, int16_t place, int16_t frame) {
    Display& d = *static_cast<Display*>(context);
    d.scan = (int16_t)(place + emitLink(d, place, frame));
}

// "~F" name "~E": a name that is a frame's becomes a link, drawn after the text before it;
// markup without "~E" or naming no frame stays plain text, drawn with the rest of the line.
void markupLinks(Display& d, int16_t own) {
    scanMarkup(d.line, own, [&d](int16_t open, int16_t close, int16_t frame) {
        if (frame < 0) return true;
        emitLink(d, open, frame);
        d.scan = close;
        return !d.pen.full;
    });
}

// The search match in line, drawn from where start stood: its place on the screen kept and
// painted, and for a new match the link that holds its first character made the current one.
void markMatch(Pen start, const char* line, const LinkTable& links, bool newMatch) {
    ViewerState& v = program().viewer;
    cursorAfterText(start.column, start.row, line, (uint16_t)v.match.offset);
    if (start.row >= StatusRow) return;
    v.matchColumn = (uint8_t)start.column;
    v.matchRow = (uint8_t)start.row;
    if (newMatch) {
        int16_t k = linkAt(links, (uint8_t)start.column, (uint8_t)start.row);
        if (k >= 0) v.firstLink = k;
    }
    paintMatch();
}

}  // namespace

StartupOnly uint16_t placePopupMemory(uint16_t offset, uint16_t stackBytes) {
    ViewerState& v = program().viewer;
    uint8_t* at =
        static_cast<uint8_t*>(residentBlock(offset, (uint16_t)(sizeof(LinkTable) + ScreenSaveBytes + sizeof(History))));
    v.links = reinterpret_cast<LinkTable*>(at);
    v.screenSave = at + sizeof(LinkTable);
    v.history = reinterpret_cast<History*>(at + sizeof(LinkTable) + ScreenSaveBytes);
    // Below the pop-up stack, the memory that nothing uses becomes the file's read buffer when
    // there is enough of it: a frame shown, and above all a search, takes fewer DOS reads.
    uint8_t* spare;
    uint16_t bytes = spareResidentRoom(offset, stackBytes, &spare), used = 0;
    if (bytes >= GrownBufferMin) {
        used = bytes < GrownBufferMax ? bytes : GrownBufferMax;
        hyperGrowBuffer(program().source.sourceFile, spare, used);
    }
    return used;
}

void removeTwoCharacters(char* text) {
    do { text[0] = text[2]; } while (*text++ != 0);
}

uint16_t cursorAfterText(int16_t& column, int16_t& row, const char* text, uint16_t n) {
    uint16_t done = 0;
    for (; done < n; ++done) {
        uint8_t c = (uint8_t)text[done];
        if ((putsCharacter(c) || c == '\n') && row >= StatusRow) break;
        uint8_t at = (uint8_t)(column - 1);
        if (cursorStep(at, c)) ++row;
        column = (int16_t)(at + 1);
    }
    return done;
}

void paintMatch() {
    const ViewerState& v = program().viewer;
    // The match's characters are those searched for, each in one cell, wrapping at column 80.
    uint8_t attribute =
        program().platform.screen.videoSegment < 0xB800 ? MatchMonoAttribute : MatchColourAttribute;  // B000h: mode 7
    int16_t column = v.matchColumn, row = v.matchRow;
    for (uint16_t k = (uint16_t)strlen(v.searchText); k > 0 && row != 0 && row < StatusRow; --k) {
        paintCells(column, column, row, attribute);
        if (++column > ScreenColumns) {
            column = 1;
            ++row;
        }
    }
}

void drawBar(int16_t row, const char* text) {
    setTextAttribute(BarAttribute);
    clearRowFrom(0, (uint8_t)(row - 1));
    writeClippedFrom(TextCursor{0, (uint8_t)(row - 1)}, text);  // no wrap, no scroll
}

void drawStatusBar() {
    Program& p = program();
    char text[ScreenColumns + 48];
    formatInto(text, sizeof text, " %s [Tab/BackTab, PgUp/PgDn, Home. F3=Backtrack (%d), ESC/F10=exit]",
               p.viewer.titleText, p.viewer.history->count);
    drawBar(StatusRow, text);
}

void drawPart(int16_t page, int16_t pages) {
    char text[16];
    uint16_t n = formatInto(text, sizeof text, "(%d/%d)", page + 1, pages);
    setTextAttribute(BarAttribute);
    placeCursor((int16_t)(ScreenColumns + 1 - n), 1);
    writeText(text);
}

bool readFrameLine(int16_t frame, char* line) {
    HyperFile* file = frameFile(frame);
    return file != nullptr && hyperSeek(file, framePosition(program().source.frames[frame])) == 0 &&
           hyperReadLine(line, file) != nullptr;
}

bool readTextLine(char* line) { return hyperReadLine(line, program().source.reading) != nullptr && line[0] != '.'; }

void dropMarkup(char* line) {
    // A byte loop rather than findText: the search runs this over every line of the file.
    // After "~F" goes, the link text that now begins there is looked at again.
    for (char* open = line; *open != 0;) {
        if (open[0] != '~' || open[1] != 'F') {
            ++open;
            continue;
        }
        removeTwoCharacters(open);
        for (char* close = open; *close != 0; ++close)
            if (close[0] == '~' && close[1] == 'E') {
                removeTwoCharacters(close);
                break;
            }
    }
}

int16_t showFrame(int16_t frame) {
    Program& p = program();
    ViewerState& v = p.viewer;
    // Only frames of the table come here. The resident copy has closed its standard handles,
    // so a number out of the table is refused without a word.
    if (frame < 0 || frame >= p.source.frameCount) return -1;
    const char* name = p.source.frames[frame].name;
    clearScreen();

    LinkTable& links = *v.links;
    links.count = 0;
    Display d;
    d.links = &links;
    char line[LineBufferSize];
    d.line = line;

    drawStatusBar();

    // The header is formatted in the line buffer before the frame's first line is read into
    // it: one buffer of the deepest pop-up path less.
    d.pen.place(1, 1);
    clearRowFrom(0, 0);
    d.pen.draw(line, formatInto(line, sizeof line, " %d: %s", p.viewer.currentFrame + 1, name));

    bool haveLine = readFrameLine(frame, line);
    if (!haveLine) line[0] = 0;

    char newline[] = "\r\n";
    if (haveLine && standsAt(line, ".TITLE")) {
        // The title line's own LF takes the cursor to row 2, the CR to its column 1.
        d.pen.place(TitleColumn, 1);
        d.pen.draw(line + 6, (uint16_t)strlen(line + 6));
        d.pen.draw(newline, 1);
        haveLine = readTextLine(line);
    } else {
        d.pen.draw(newline + 1, 1);
    }
    d.pen.draw(newline, 2);
    setTextAttribute(TextAttribute);

    // A search match to highlight on this page, and the link under it to start on.
    uint8_t marking = v.match.frame == p.viewer.currentFrame ? v.pendingMatch : (uint8_t)NoMatch;
    v.pendingMatch = NoMatch;
    v.matchRow = 0;
    if (marking) v.page = (int16_t)((uint16_t)v.match.line / PageLines);
    int16_t first = (int16_t)(v.page * PageLines);

    // Each line starts where the cursor really stands, so a line that wrapped past column 80
    // pushes the following lines and their links down; drawing stops at the status row. The
    // lines of the pages before and after the one on screen are only counted.
    int16_t lines = 0;
    for (; haveLine && lines < MaxFrameLines; ++lines) {
        // The row each line of the page begins on (the status row for one not drawn), which
        // the mark of lines to paste paints.
        if ((uint16_t)(lines - first) < PageLines) v.lineRows[lines - first] = (uint8_t)d.pen.row;
        if (v.pasteTaken) {
            takeLine(line, lines);  // the marked lines to paste: nothing of the page is drawn
        } else if (lines >= first && !d.pen.full) {
            Pen start = d.pen;
            d.scan = 0;
            if (p.source.autoLinks != 0) {
                findAutoLinks(line, frame, emitAutoLink, &d);
            } else {
                markupLinks(d, frame);
            }
            if (!d.pen.full) {
                d.pen.draw(line + d.scan, (uint16_t)strlen(line + d.scan));
                d.pen.draw(newline, 1);
            }
            if (marking != NoMatch && lines == v.match.line) markMatch(start, line, links, marking == NewMatch);
        }
        haveLine = readTextLine(line);
    }
    v.textLines = lines;
    v.pages = (int16_t)((uint16_t)(lines + PageLines - 1) / PageLines);
    // The marked lines read into the paste text: the pop-up ends (-1), the text attribute set
    // as every other way out leaves it.
    if (v.pasteTaken) return -1;
    placeCursor(d.pen.column, d.pen.row);
    if (v.pages > 1) drawPart(v.page, v.pages);
    return 0;
}
