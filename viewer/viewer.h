// The pop-up viewer: frame display, link navigation and the pop-up run.
#pragma once
#include <stdint.h>
#include "platform/mouse.h"
#include "platform/namescan.h"
#include "platform/near.h"
#include "platform/screen.h"
#include "platform/textscan.h"

// The viewer's three attributes: text, links, and the bars (the highlighted link is drawn
// in the bars' attribute).
constexpr uint8_t TextAttribute = 0x07;
constexpr uint8_t LinkAttribute = 0x0F;
constexpr uint8_t BarAttribute = 0x70;
constexpr uint8_t HighlightAttribute = BarAttribute;
// A search match, unlike all three: yellow on blue on a colour screen; bright and underlined on
// the monochrome one (mode 7), which shows an attribute only as underline, bright or reverse.
constexpr uint8_t MatchColourAttribute = 0x1E;
constexpr uint8_t MatchMonoAttribute = 0x09;

constexpr int16_t MaxLinks = 1024;
constexpr int16_t HistorySlots = 100;

// A link on screen in 3 bytes, as a table of 1024 of them stays resident: the column of its
// first character (1-based), and in place the row (1-based) in bits 11-15 and the row of the
// frame table whose name it shows in bits 0-10.
struct LinkEntry {
    uint8_t column;
    uint16_t place __attribute__((packed));
    uint8_t row() const { return (uint8_t)(place >> 11); }
    int16_t frame() const { return (int16_t)(place & 0x7FF); }
};
static_assert(MaxLinks <= 0x800, "a row of the frame table fits a link's 11 bits");

struct LinkTable {
    int16_t count;
    LinkEntry entries[MaxLinks];
};
// The link table's size: what the resident memory keeps for it.
constexpr uint16_t LinkTableBytes = 2 + MaxLinks * 3;
// While a pop-up has the mouse, the top of the link table keeps the mouse driver's state for
// the interrupted program (MouseSaveBytes), and a frame's links beyond this many are drawn as
// text: a page shows far fewer links than that.
constexpr int16_t LinksWithMouse = (int16_t)(MaxLinks - (MouseSaveBytes + sizeof(LinkEntry) - 1) / sizeof(LinkEntry));
static_assert(sizeof(LinkEntry) * (MaxLinks - LinksWithMouse) >= MouseSaveBytes,
              "the mouse's state fits the table's top");
// The text page a pop-up covers, kept to be given back: 80 x 25 cells of character and attribute.
constexpr uint16_t ScreenSaveBytes = 80 * 25 * 2;

struct History {
    int16_t count = 0;
    int16_t slots[HistorySlots] = {};
};

// The memory only pop-ups use: the link table, the saved screen, then the History of the
// pop-up (begun anew by each).
constexpr uint16_t PopupMemoryBytes = (uint16_t)(LinkTableBytes + ScreenSaveBytes + sizeof(History));

// Frames grouped by their names (a name without separators by its first and last characters
// and its length, one with a separator by its last two), so the automatic link rule looks only
// at frames whose names occur in a line (platform/namescan.h). Taken from the heap after
// indexing, and only for a file with automatic links: a file without them keeps none of it
// resident.
constexpr uint16_t LinkIndexBuckets = 256;

struct LinkIndex {
    NameIndex names;   // heads and next point into this block, after it
    int16_t builtFor;  // frameCount it was built for
    int16_t capacity;  // frames the chain words have room for
    // Followed by LinkWord heads[LinkIndexBuckets] and LinkWord next[capacity].
};

constexpr uint16_t TitleSize = 40;

// The lines of a frame that one screen shows (rows 3 to 24); a longer frame is shown a page
// of this many lines at a time.
constexpr int16_t PageLines = 22;
// The most text lines of one frame the pop-up shows and searches: its line and page counts are
// 16-bit, and a frame of 32767 lines already has 1490 pages. The lines after never appear.
constexpr int16_t MaxFrameLines = 32767;

// Lines marked (F5) and taken (Enter), typed into the interrupted program once the pop-up has
// closed: the characters that a key types, the lines joined by CR (Enter), none after the
// last, each given as the key word INT 16h gives for it on a US keyboard (usKey) as it is
// typed. At most a page of lines of at most 79 characters. The text lies over the link table, which the pop-up no
// longer needs once it is taken, below the mouse driver's saved state, which the pop-up still
// gives back after it.
constexpr int16_t MarkLinesMax = PageLines;
constexpr int16_t PasteLineMax = 79;
constexpr uint16_t PasteKeysMax = MarkLinesMax * PasteLineMax + MarkLinesMax - 1;
struct PasteText {
    uint16_t count;
    uint8_t chars[PasteKeysMax];
};
static_assert(sizeof(PasteText) <= LinksWithMouse * sizeof(LinkEntry) + 2, "the paste text lies below the mouse state");

// navigateLinks's result when the frame on screen is to be drawn again (another page of it,
// or back from the index): shown again, not recorded in the History.
constexpr int16_t ShowAgain = -2;

// The longest text the search takes.
constexpr int16_t SearchTextMax = 30;

// A place in a frame's text: the text line (0 the first, the title not counted) and the
// offset of a match in it as the line is shown (link markers removed).
struct TextPlace {
    int16_t frame = -1;  // -1 none
    int16_t line = 0;
    int16_t offset = 0;
};

struct ViewerState {
    // The status bar's title: the second argument at start-up, cut to 39 characters.
    char titleText[TitleSize] = "Tavik V1.1";
    int16_t currentFrame = 0;  // the frame on screen; -1 between pop-ups
    Near<History> history;     // placed with the links (placePopupMemory)
    Near<uint8_t> screenSave;  // ScreenSaveBytes, placed with the links (placePopupMemory)
    // Whether this pop-up may call the mouse driver: not when it interrupted the driver itself.
    bool mouseFree = true;
    // The links a frame records: fewer while the mouse driver's state lies at the table's top.
    int16_t linkLimit = MaxLinks;
    // The links of the frame on screen, filled by showFrame. Neither static nor on the pop-up
    // stack: placePopupMemory puts the table in memory that only pop-ups use (see there).
    Near<LinkTable> links;
    Near<LinkIndex> linkIndex;  // none until buildLinkIndex
    // The frame numbers in the order of their names, letters folded: built at start-up.
    Near<int16_t> nameOrder;
    // The page of the frame on screen (0 the first) and how many pages it has.
    int16_t page = 0;
    int16_t pages = 1;
    // The last text searched for and where its last match lies; a match the next showFrame
    // highlights while pendingMatch is set (a MatchMark), and where it stands on the screen
    // (1-based; row 0 when none is shown).
    char searchText[SearchTextMax + 1] = {};
    TextPlace match;
    uint8_t pendingMatch = 0;
    uint8_t matchColumn = 0;
    uint8_t matchRow = 0;
    // How the last pickFrame chose its frame (a PickStep), for the author tools.
    uint8_t pickStep = 0;
    // The link the next navigateLinks starts on: 0, the one that holds a match, or the one
    // current when the keys screen (F1) was asked for.
    int16_t firstLink = 0;
    // The rows where the page's text lines begin on screen (the status row for one not drawn);
    // the frame's text lines in all. Filled by showFrame.
    uint8_t lineRows[PageLines] = {};
    int16_t textLines = 0;
    // The marked lines (F5), counted in the frame's text from 0: markFrom the first, markTo the
    // last, which Up and Down move; markFrom -1 while nothing is marked.
    int16_t markFrom = -1;
    int16_t markTo = 0;
    // A paste taken in this pop-up, and the next of its keys the stub has not fetched yet.
    bool pasteTaken = false;
    uint16_t pasteNext = 0;
};

// The status row: frame text never goes there.
constexpr int16_t StatusRow = 25;
// Where writeText leaves the cursor (1-based column and row): LF down, CR to column 1, BS left
// but not past column 1, BEL nowhere, any other byte one column right and on to the next row
// after column 80. Moves column and row over the bytes of text that still land above the
// status row and gives how many they are; CR, BS and BEL put nothing on the screen and count
// on the status row too.
uint16_t cursorAfterText(int16_t& column, int16_t& row, const char* text, uint16_t n);
// The column of the header row where a frame's title begins (the blank after ".TITLE" first).
constexpr int16_t TitleColumn = 40;

// Places the link table, the saved screen and the History at offset in the data segment, where the memory
// from offset up (PopupMemoryBytes in TAVIK.COM) is used by nothing else once pop-ups run. A
// copy going resident puts them just above its pop-up stack, at the top of the memory it keeps,
// where the start-up-only code and stack may still lie while it starts: so they never take heap
// room from the start-up.
// The pop-up stack grows down from offset, stackBytes at most: the memory below it that nothing
// uses (spareResidentRoom of platform/isr.h) becomes the source file's read buffer. Gives the
// bytes above the heap's top taken so.
uint16_t placePopupMemory(uint16_t offset, uint16_t stackBytes);

// Draws the frame and fills links with the links drawn: 0, or -1 (the screen untouched) for a
// number out of the table. With pasteTaken set it reads the frame for the marked lines
// (takeLine), draws none of its text and gives -1: the pop-up ends.
int16_t showFrame(int16_t frame);
// The keys over the frame on screen: the frame to show next, ShowAgain, or -1 to leave the
// pop-up.
int16_t navigateLinks(LinkTable& links);
// NewMatch: a match the search found, whose link becomes the current one; KeepMatch: the match
// on screen drawn again with the frame, the current link kept.
enum MatchMark : uint8_t { NoMatch, NewMatch, KeepMatch };
// Paints the search match on screen, if there is one, in its attribute (again, after a link
// over it was drawn).
void paintMatch();
// The status bar of the frame display.
void drawStatusBar();
// Writes text over a whole row in the bars' attribute, cut at column 80.
void drawBar(int16_t row, const char* text);
// Which of pages is on screen, "(2/3)", at the right end of the header.
void drawPart(int16_t page, int16_t pages);
// Reads the first line of the frame at position from its file (a book of a shelf opened for
// it); false at the end of the file or when the file cannot be opened.
bool readFrameLine(int16_t frame, char* line);
// Reads the next line of a frame's text, after a readFrameLine that gave true; false at the
// end of the file or of the frame's text (a line that begins with a dot).
bool readTextLine(char* line);
// The row of the frame table a link names, letters folded: the first frame of that name in the
// book of fromFrame if it has one, else the first of the shelf, else a book's name (the rows
// behind the frames, to the first without a name); -1 for none. A row from frameCount on is a
// book's name, whose position is the frame it opens (linkedFrame).
int16_t findLinkTarget(const char* name, int16_t fromFrame);
// The name a link shows: its frame table row's.
const char* linkName(const LinkEntry& link);
// The link drawn over the cell at column and row (1-based; a name that runs past column 80
// goes on at the next row), or -1.
int16_t linkAt(const LinkTable& links, uint8_t column, uint8_t row);
// Removes the link markers from a line as the display does: each "~F", and the first "~E"
// behind it. What remains is the line as it is shown, but for the spelling of link names.
void dropMarkup(char* line);

// F5 on a frame: the mark of lines to paste begins on the current link's line, or on the
// page's first line when the frame has no link; nothing when the page has no text line.
void markBegin(const LinkTable& links, int16_t current);
// While lines are marked (F5), in place of navigateLinks: Up and Down (and the wheel) move the
// mark's last line, not above its first, Enter takes the lines (-1: the pop-up closes and
// they are typed), Esc, F5 or the mouse's back drops the mark (ShowAgain); ShowAgain too when
// another page or fewer lines are to be drawn.
int16_t markLines();
// The key word a US keyboard gives for a character (INT 16h: scan code high, character low);
// from 80h up the character alone, as the keypad with Alt gives it; 0 for a control character
// other than Tab and CR (Enter), which no key types into a text.
uint16_t usKey(uint8_t c);
// While showFrame reads a frame again for the marked lines (pasteTaken): line n of its text
// (the title none of it), when marked, into the paste text over the link table, whose count
// showFrame set to 0: cut at 79 characters, markers out (as the display reads it), the blanks
// at its end and the control characters but Tab dropped, after a CR (Enter) unless it is the
// mark's first line.
void takeLine(char* line, int16_t n);

// The keys screen (F1) over rows 1 to 24, until any key is pressed or the mouse clicked; the
// caller draws its own screen again.
void showKeys();
// The index (F2): ShowAgain to go back to the frame on screen, -1 to leave the pop-up, or the
// frame chosen.
int16_t runIndex();
// Builds nameOrder, taking 2 bytes a frame from the heap; the start-up calls it after
// indexing, the pop-up never does (it allocates nothing).
void buildNameOrder();
// The search (F4 or /): asks for a text on the status bar and gives the frame that holds the
// next match (match set, pendingMatch raised), or -1 when the user cancelled or nothing was found.
int16_t runSearch();
// The first match of the sieve's text (letters folded) in frame's text from line and offset on,
// into place; the sieve passes over the lines that cannot hold it (platform/textscan.h).
bool searchFrame(int16_t frame, LineSieve& sieve, int16_t line, int16_t offset, TextPlace& place);
void runPopup();
// The frame for the word under the cursor (column 0-based, row 1-based): the latest frame
// whose whole name it is, letters folded, or else the frame of an alias that is the word;
// else the same for the whole token under the cursor (letters, digits and
// . _ - $ ~ ! # % & @), the last part of the path that holds it (after its last \, / or :),
// that part without its extension; else the earliest frame whose name contains the word;
// else frame 0. ViewerState.pickStep says which.
int16_t pickFrame(int16_t column, int16_t row);
// PickAlias is added to the step when the text was an alias's word.
enum PickStep : uint8_t { PickWord, PickToken, PickLastPart, PickStem, PickContained, PickFirst, PickAlias = 8 };
const char* containsIgnoreCase(const char* text, const char* word);

// Character classes over ASCII; bytes 80h to FFh belong to none.
constexpr bool isSpaceChar(uint8_t c) { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }
constexpr bool isDigitChar(uint8_t c) { return c >= 0x30 && c <= 0x39; }
constexpr bool isUpperChar(uint8_t c) { return c >= 0x41 && c <= 0x5A; }
constexpr bool isLowerChar(uint8_t c) { return c >= 0x61 && c <= 0x7A; }
constexpr bool isLetterChar(uint8_t c) { return isUpperChar(c) || isLowerChar(c); }
// A lower-case ASCII letter as its capital; any other byte as it is.
constexpr uint8_t foldUpper(uint8_t c) { return isLowerChar(c) ? (uint8_t)(c - 0x20) : c; }
constexpr bool isPunctChar(uint8_t c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// (Re)builds the LinkIndex over the FrameTable, taking it from the heap the first time (or
// when the table has grown past it). The start-up calls it after indexing when automatic
// links are on; the pop-up never does, since it allocates nothing: without an index that
// fits the FrameTable, the rule runs over every frame, with the same result.
void buildLinkIndex();
// The automatic links of one line in the order the rule makes them: sink(context, place,
// frame) for each, place being the offset of the link in line. ownFrame is never linked.
typedef void (*AutoLinkSink)(void* context, int16_t place, int16_t frame);
void findAutoLinks(const char* line, int16_t ownFrame, AutoLinkSink sink, void* context);
// True when word stands in text from its first character on (letter case counts).
bool standsAt(const char* text, const char* word);
// The first place at or behind text where word stands (text itself for an empty word), or
// nullptr.
const char* findText(const char* text, const char* word);
