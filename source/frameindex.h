// The frame index and the settings that the file's .REMARK directives give.
#pragma once
#include <stdint.h>
#include "hyperfile.h"
#include "platform/near.h"
#include "source/shelf.h"

constexpr int16_t MaxFrames = 1024;

struct FrameEntry {
    Near<char> name;  // NUL-terminated, on the heap, never released
    // Where the line after the .FRAME line is (framePosition), in 3 bytes, low byte first, so
    // a row takes 5 bytes in DOS, where the table of 1024 rows stays resident. With bit 23 set
    // they hold bits 0-22 only, and bits 23-31 are the two bytes behind the name's NUL (low
    // byte first): a plain file past 8 MB, or a squeezed position with a run of line feeds
    // pending.
    uint8_t place[3];
};

struct HotkeyConfig {
    uint16_t scanCode = 0x35;  // the "/" key
    uint16_t shiftMask = 8;    // Alt bit of the shift state at 0040h:0017h
    char displayChar = '/';
};

// Paragraphs kept resident when no MEMORY directive says otherwise: 48 KB.
constexpr uint16_t DefaultResidentParagraphs = 3072;

struct SourceState {
    HyperFile* sourceFile = nullptr;
    FrameEntry frames[MaxFrames] = {};
    int16_t frameCount = 0;
    // The aliases of the file (.REMARK ALIAS WORD NAME), on the heap: aliasBytes bytes of
    // records, each the frame number (2 bytes, low byte first) and the word with its NUL, the
    // latest line of the file first. Only aliases of frames that exist are kept.
    Near<char> aliases;
    uint16_t aliasBytes = 0;
    int16_t aliasCount = 0;
    uint16_t autoLinks = 0;
    uint16_t residentParagraphs = DefaultResidentParagraphs;
    HotkeyConfig hotkey;
    // LOW: the copy stays in conventional memory even where upper memory or EMS would take it.
    uint16_t keepLow = 0;
    Near<Shelf> shelf;  // only for a file that includes others
    // The shelf's code is loaded (platform/startup_only.h): an INCLUDE line adds its book.
    uint8_t shelfLoaded = 0;
    // The file the frame last read (shown, searched) is read from: sourceFile, or on a shelf
    // the book frameFile opened.
    Near<HyperFile> reading;
};

// The frame a row that findLinkTarget gave opens: a frame's own, or the one a book's name
// stands for (-1 stays -1).
// The low 16 bits of a row's place.
inline uint16_t placeLow(const FrameEntry& entry) {
    uint16_t low;
    __builtin_memcpy(&low, entry.place, 2);
    return low;
}
inline int16_t linkedFrame(const SourceState& s, int16_t row) {
    return row < s.frameCount ? row : (int16_t)placeLow(s.frames[row]);
}
// The position a frame's row keeps, for hyperSeek.
FramePos framePosition(const FrameEntry& entry);

// What loading a help file came to. Only the start-up turns a failure into its message and
// exit status; the tools report it their own way.
// TooManyBooks: a 17th file named by INCLUDE lines. ShelfWanted stays inside openHelpFile: the
// file started includes others, and is indexed again once the shelf's code is loaded.
enum class LoadResult : uint8_t { Loaded, CannotOpen, TooManyFrames, OutOfMemory, TooManyBooks, ShelfWanted };

// Columns of the directives, counted from 0.
constexpr uint16_t KeywordColumn = 8;
constexpr uint16_t MemoryNumberColumn = 15;
constexpr uint16_t HotkeyCharColumn = 15;
constexpr uint16_t HotkeyNumberColumn = 17;
// MEMORY sizes of this many bytes or fewer leave the resident size alone.
constexpr uint16_t MemoryFloorBytes = 36000;
// The most a MEMORY size can keep: 65535 bytes, of which whole paragraphs count.
constexpr uint16_t MaxResidentParagraphs = 0xFFFF / 16;

// ALIAS is followed by a blank at this column, then the word.
constexpr uint16_t AliasWordColumn = 13;

enum class RemarkKeyword : uint8_t { None, Auto, Memory, Hotkey, Alias, Low, Include };

// What a .REMARK line sets, as the index pass reads it.
struct RemarkParse {
    RemarkKeyword keyword;
    uint16_t number;   // MEMORY's size or HOTKEY's scan code, modulo 65536 as read
    char displayChar;  // HOTKEY's character, NUL when the line ends before it
    bool memoryTaken;  // MEMORY's size is above the floor and sets the resident size
    // ALIAS: the word, the first text after ALIAS and its blanks up to a blank, and the frame's
    // name, the rest of the line without the blanks around it (frame names may hold blanks);
    // offsets into the line, lengths 0 when the line ends before them.
    uint8_t wordStart, wordLength, nameStart, nameLength;
};
// An INCLUDE line's file name and the book's name after it, offsets and lengths as for ALIAS.
struct IncludeParse {
    uint8_t fileStart, fileLength, bookStart, bookLength;
};
// True for a .FRAME line; the pass's own tests, for the author tools too.
bool isFrameLine(const char* line, uint16_t length);
bool isRemarkLine(const char* line, uint16_t length);
// The directive of a .REMARK line of length characters (up to its first NUL). An INCLUDE line's
// names are parseInclude's.
RemarkParse parseRemark(const char* line, uint16_t length);
// The file's and the book's names of an INCLUDE line (a shelf's start-up code).
IncludeParse parseInclude(const char* line, uint16_t length);

// Indexes sourceFile from its first line, applies the directives and rewinds. With the name
// sourceFile was opened by, the files its INCLUDE lines name (and theirs, each file once) are
// indexed after it, in the order named, into the same table; only sourceFile's AUTO, MEMORY,
// HOTKEY and LOW count, every book's aliases. On a failure it stops at once: the frames
// indexed so far stay in the table and the file where it stood; a file that cannot be opened
// or has no frames gives CannotOpen, with its full name in failed. Until shelfLoaded is set,
// sourceFile's first INCLUDE line ends the pass with ShelfWanted: its frames stay counted, its
// settings set, no alias kept; indexed again with frameCount 0, it gives what one pass would.
LoadResult buildFrameIndex(const char* name = nullptr, const char** failed = nullptr);

// The record of an alias in SourceState.aliases: its frame and its word.
inline int16_t aliasFrame(const char* record) { return (int16_t)((uint8_t)record[0] | (uint8_t)record[1] << 8); }
inline const char* aliasWord(const char* record) { return record + 2; }
FrameEntry* findFrameExact(const char* name);
int16_t findFrameNoCase(const char* name);
FrameEntry* addFrame();
// Names the row and keeps position in it (a frame number for a book's name); false when the
// heap has no room for the name.
bool setFrameName(FrameEntry* entry, const char* name, FramePos position);
