// The frame index: one pass over the file for its .FRAME lines and .REMARK directives.
#include "source/frameindex.h"
#include <string.h>
#include "platform/heap.h"
#include "platform/startup_only.h"
#include "program.h"
#include "source/hyperfile_impl.h"
#include "source/shelf.h"

// The word stands at column 'at' of a line of 'length' characters; a column past the end
// holds nothing, so a word there does not match.
StartupOnly static bool wordAt(const char* line, uint16_t length, uint16_t at, const char* word) {
    uint16_t n = (uint16_t)strlen(word);
    return at + n <= length && memcmp(line + at, word, n) == 0;
}

[[gnu::always_inline]] StartupOnly static inline bool isNumberSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// White space, a sign, decimal digits; taken modulo 65536. Past the end of the line: 0.
StartupOnly static uint16_t numberAt(const char* line, uint16_t length, uint16_t at) {
    if (at >= length) return 0;
    const char* p = line + at;
    while (isNumberSpace(*p)) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    uint16_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = (uint16_t)(value * 10u + (uint16_t)(*p - '0'));
    return negative ? (uint16_t)(0u - value) : value;
}

// The directives' words: texts of the start-up's index pass, left behind with it.
StartupOnlyText static const char FrameWord[] = ".FRAME";
StartupOnlyText static const char RemarkWord[] = ".REMARK";
StartupOnlyText static const char AutoWord[] = "AUTO";
StartupOnlyText static const char MemoryWord[] = "MEMORY";
StartupOnlyText static const char HotkeyWord[] = "HOTKEY";
StartupOnlyText static const char AliasWord[] = "ALIAS";
StartupOnlyText static const char LowWord[] = "LOW";
StartupOnlyText static const char IncludeWord[] = "INCLUDE";

StartupOnly bool isFrameLine(const char* line, uint16_t length) { return wordAt(line, length, 0, FrameWord); }
StartupOnly bool isRemarkLine(const char* line, uint16_t length) { return wordAt(line, length, 0, RemarkWord); }

StartupOnly RemarkParse parseRemark(const char* line, uint16_t length) {
    RemarkParse r = {RemarkKeyword::None, 0, '\0', false, 0, 0, 0, 0};
    if (wordAt(line, length, KeywordColumn, AutoWord)) {
        r.keyword = RemarkKeyword::Auto;
    } else if (wordAt(line, length, KeywordColumn, MemoryWord)) {
        r.keyword = RemarkKeyword::Memory;
        r.number = numberAt(line, length, MemoryNumberColumn);
        r.memoryTaken = r.number > MemoryFloorBytes;
    } else if (wordAt(line, length, KeywordColumn, HotkeyWord)) {
        r.keyword = RemarkKeyword::Hotkey;
        r.displayChar = HotkeyCharColumn < length ? line[HotkeyCharColumn] : '\0';
        r.number = numberAt(line, length, HotkeyNumberColumn);
    } else if (wordAt(line, length, KeywordColumn, AliasWord)) {
        r.keyword = RemarkKeyword::Alias;
        // The word after the blanks, up to the next blank; the name from the next text on,
        // the blanks at the end of the line left out.
        uint16_t end = length;
        if (end > 0 && line[end - 1] == '\n') --end;
        uint16_t at = AliasWordColumn;
        if (at >= end || line[at] != ' ') return r;  // no word, or ALIAS goes on in a longer keyword
        while (at < end && line[at] == ' ') ++at;
        r.wordStart = (uint8_t)at;
        while (at < end && line[at] != ' ') ++at;
        r.wordLength = (uint8_t)(at - r.wordStart);
        while (at < end && line[at] == ' ') ++at;
        while (end > at && line[end - 1] == ' ') --end;
        r.nameStart = (uint8_t)at;
        r.nameLength = (uint8_t)(end - at);
    } else if (wordAt(line, length, KeywordColumn, LowWord)) {
        r.keyword = RemarkKeyword::Low;
    } else if (wordAt(line, length, KeywordColumn, IncludeWord)) {
        r.keyword = RemarkKeyword::Include;
    }
    return r;
}

ShelfStartupOnly IncludeParse parseInclude(const char* line, uint16_t length) {
    IncludeParse r;
    // The file's name: white space before it skipped, up to the next white space.
    uint16_t at = IncludeNameColumn;
    while (at < length && isNumberSpace(line[at])) ++at;
    uint16_t end = at;
    while (end < length && !isNumberSpace(line[end])) ++end;
    r.fileStart = (uint8_t)at;
    r.fileLength = (uint8_t)(end - at);
    // The book's name: the rest of the line, white space around it dropped.
    for (at = end; at < length && isNumberSpace(line[at]);) ++at;
    for (end = length; end > at && isNumberSpace(line[end - 1]);) --end;
    r.bookStart = (uint8_t)at;
    r.bookLength = (uint8_t)(end - at);
    return r;
}

namespace {

// The ALIAS lines of the pass, kept until it ends, since a name may be a frame's further on (on
// a shelf, of a later book): records of the book, the word and the name, each with its NUL,
// lent from the top of the heap, the latest one lowest (the latest line of a word counts, as
// the latest frame of a name does); each book's, once read, goes above those of the books
// before it, so that the first book's come first.
struct KeptAliases {
    uint8_t* low = nullptr;  // the latest record
    uint16_t bytes = 0;
    uint16_t book = 0;       // of them the bytes of the book being read
    uint16_t sinceLoan = 0;  // of those the bytes kept since its buffer was lent (below it)
};

}  // namespace

StartupOnly static bool keepAlias(KeptAliases& kept, int16_t book, const char* line, const RemarkParse& r) {
    uint16_t n = (uint16_t)(r.wordLength + r.nameLength + 3);
    uint8_t* at = (uint8_t*)heapLend(n);
    if (at == nullptr) return false;
    at[0] = (uint8_t)book;
    memcpy(at + 1, line + r.wordStart, r.wordLength);
    at[r.wordLength + 1] = 0;
    memcpy(at + r.wordLength + 2, line + r.nameStart, r.nameLength);
    at[n - 1] = 0;
    kept.low = at;
    kept.bytes = (uint16_t)(kept.bytes + n);
    kept.book = (uint16_t)(kept.book + n);
    kept.sinceLoan = (uint16_t)(kept.sinceLoan + n);
    return true;
}

// The index's buffer, lent before the book's aliases, has gone back to the heap: the loan that
// stays begins higher, and the aliases kept since move up to where it begins, beside the older.
StartupOnly static void followLoan(KeptAliases& kept) {
    uint8_t* start = (uint8_t*)heapLoanStart();
    if (kept.sinceLoan != 0 && start != kept.low) memmove(start, kept.low, kept.sinceLoan);
    if (kept.sinceLoan != 0) kept.low = start;
    kept.sinceLoan = 0;
}

ShelfStartupOnly static void reverse(uint8_t* p, uint16_t n) {
    for (uint8_t *a = p, *b = p + n; a < b;) {
        uint8_t c = *a;
        *a++ = *--b;
        *b = c;
    }
}

// A book read: its aliases, the lowest, go above those of the books before it (a rotation).
ShelfStartupOnly static void endBookAliases(KeptAliases& kept) {
    if (kept.book != 0 && kept.book != kept.bytes) {
        reverse(kept.low, kept.book);
        reverse(kept.low + kept.book, (uint16_t)(kept.bytes - kept.book));
        reverse(kept.low, kept.bytes);
    }
    kept.book = 0;
}

// Each kept alias whose name is a frame's, in any letter case (in its own book first, then on
// the shelf), becomes a record of the aliases that stay resident: the frame's number and the
// word. The records are written from the next free byte of the heap up, over the kept ones as
// these are read (a record never grows, so none is overwritten before it is read), and then
// handed out for good once the loan ends.
StartupOnly static void settleAliases(SourceState& s, KeptAliases& kept) {
    uint8_t* first = (uint8_t*)heapNextFree();
    uint8_t* to = first;
    int16_t count = 0;
    uint8_t* end = kept.low + kept.bytes;
    for (uint8_t* from = kept.low; from < end;) {
        uint16_t word = (uint16_t)(strlen((char*)from + 1) + 1);
        const char* name = (char*)from + 1 + word;
        uint16_t next = (uint16_t)(1 + word + strlen(name) + 1);
        int16_t frame = s.shelf != nullptr ? findInBookFirst(name, from[0]) : findFrameNoCase(name);
        if (frame >= 0) {
            memmove(to + 2, from + 1, word);
            to[0] = (uint8_t)frame;
            to[1] = (uint8_t)(frame >> 8);
            to += word + 2;
            ++count;
        }
        from += next;
    }
    heapEndLoan(kept.bytes);
    if (count == 0 || heapAllocForever((uint16_t)(to - first)) != first) return;
    s.aliases = (char*)first;
    s.aliasBytes = (uint16_t)(to - first);
    s.aliasCount = count;
}

// The file's settings, which only the file started (book 0) sets, and its aliases, which every
// book has. False when an alias finds no room on the heap. Each setting is set, never added to:
// a file that includes others is read twice up to its first INCLUDE line (openHelpFile).
StartupOnly static bool applyRemark(SourceState& s, int16_t book, const char* line, const RemarkParse& r,
                                    KeptAliases& kept) {
    if (r.keyword == RemarkKeyword::Alias && r.wordLength != 0 && r.nameLength != 0)
        return keepAlias(kept, book, line, r);
    if (book != 0) return true;
    if (r.keyword == RemarkKeyword::Auto) {
        s.autoLinks = 1;
    } else if (r.memoryTaken) {
        s.residentParagraphs = (uint16_t)(r.number / 16);
    } else if (r.keyword == RemarkKeyword::Hotkey) {
        s.hotkey.displayChar = r.displayChar;
        s.hotkey.scanCode = r.number;
    } else if (r.keyword == RemarkKeyword::Low) {
        s.keepLow = 1;
    }
    return true;
}

// The file being indexed and its loan (the borrowed buffer while ownBuffer is set), and the
// aliases kept over all the files.
struct Indexing {
    HyperFile* file;
    int16_t book;
    const char* startName;  // the name the file started was opened by, or nullptr: no books
    uint8_t* ownBuffer;
    KeptAliases kept;
};

// Gives the borrowed buffer back to the heap, when there is one: the file reads on in its own
// buffer. False when none was lent.
StartupOnly static bool returnBuffer(Indexing& x) {
    if (x.ownBuffer == nullptr) return false;
    returnStartupBuffer(x.file, x.ownBuffer);
    x.ownBuffer = nullptr;
    followLoan(x.kept);
    return true;
}

// More room for a name or an alias that finds none: the borrowed buffer back to the heap, else
// the heap's spare room (the aliases kept move up into it, with all that is lent). False when
// neither is left.
StartupOnly static bool returnLoan(Indexing& x) {
    if (returnBuffer(x)) return true;
    uint16_t shift = heapTakeSpare();
    if (x.kept.bytes != 0) x.kept.low += shift;
    return shift != 0;
}

// An INCLUDE line: the file it names recorded, in room lent from the top of the heap (below
// the index's own loan and the aliases, and given back at once), or in the room the loan leaves.
ShelfStartupOnly static LoadResult includeLine(Indexing& x, const char* line, uint16_t length) {
    IncludeParse r = parseInclude(line, length);
    for (;;) {
        char* room = (char*)heapLend(2 * PathRoom);
        LoadResult result = LoadResult::OutOfMemory;
        if (room != nullptr) {
            result = addInclude(x.startName, x.book, line + r.fileStart, r.fileLength, line + r.bookStart, r.bookLength,
                                room);
            heapEndLoan(2 * PathRoom);
        }
        if (result != LoadResult::OutOfMemory || !returnLoan(x)) return result;
    }
}

// A .REMARK line: its setting, its alias, or the file it includes. Not inlined: its state
// stays off the stack while the loop reads the file.
[[gnu::noinline]] StartupOnly static LoadResult remarkLine(SourceState& s, Indexing& x, const char* line,
                                                           uint16_t length) {
    RemarkParse r = parseRemark(line, length);
    if (r.keyword == RemarkKeyword::Include) {
        if (x.startName == nullptr) return LoadResult::Loaded;  // no books
        // The file started includes others: indexed again once the shelf's code is loaded.
        return s.shelfLoaded ? includeLine(x, line, length) : LoadResult::ShelfWanted;
    }
    while (!applyRemark(s, x.book, line, r, x.kept))
        if (!returnLoan(x)) return LoadResult::OutOfMemory;
    return LoadResult::Loaded;
}

// The line loop of one file's index, on the borrowed buffer while x.ownBuffer is set.
StartupOnly static LoadResult indexLines(SourceState& s, Indexing& x) {
    char line[LineBufferSize];
    // Only lines that begin with '.' can be directives; the reader gives no others.
    while (readDirectiveLine(line, x.file) >= 0) {
        uint16_t length = (uint16_t)strlen(line);  // a NUL byte ends the line for the directives
        // The second character tells .FRAME and .REMARK from the other lines (.TITLE above all)
        // before any word is compared; a line of one character holds its NUL there.
        if (line[1] == 'F' && isFrameLine(line, length)) {
            FrameEntry* entry = addFrame();
            if (entry == nullptr) return LoadResult::TooManyFrames;
            // The name runs from after the first blank to the end of the line, LF left out.
            if (line[length - 1] == '\n') line[--length] = '\0';
            const char* blank = strchr(line, ' ');
            const char* name = blank != nullptr ? blank + 1 : line + length;
            FramePos position = hyperTell(x.file);
            while (!setFrameName(entry, name, position)) {
                if (returnLoan(x)) continue;
                --s.frameCount;  // every row in the table keeps a name
                return LoadResult::OutOfMemory;
            }
        } else if (line[1] == 'R' && isRemarkLine(line, length)) {
            LoadResult done = remarkLine(s, x, line, length);
            if (done != LoadResult::Loaded) return done;
        }
    }
    return LoadResult::Loaded;
}

// One file's pass, on a buffer borrowed from the free top of the heap.
[[gnu::noinline]] StartupOnly static LoadResult indexFile(SourceState& s, Indexing& x, HyperFile* f, int16_t book) {
    x.file = f;
    x.book = book;
    x.ownBuffer = borrowStartupBuffer(f);
    x.kept.sinceLoan = 0;
    LoadResult result = indexLines(s, x);
    (void)returnBuffer(x);
    if (s.shelf != nullptr) endBookAliases(x.kept);
    return result;
}

// The books in the order named, after the file started; each one's INCLUDE lines add books
// behind the last.
ShelfStartupOnly static LoadResult indexBooks(SourceState& s, Indexing& x, const char** failed) {
    LoadResult result = LoadResult::Loaded;
    int16_t k = 1;
    for (; result == LoadResult::Loaded && k < s.shelf->count; ++k) {
        HyperFile* book = openBook(k);
        result = book == nullptr ? LoadResult::CannotOpen : indexFile(s, x, book, k);
        // A book without frames is no help file: most likely a wrong name.
        if (result == LoadResult::Loaded && s.frameCount == s.shelf->first[k]) result = LoadResult::CannotOpen;
        if (result == LoadResult::CannotOpen && failed != nullptr) *failed = s.shelf->books[k].path;
        closeBook();
    }
    endBooks((int16_t)(k - 1));
    return result == LoadResult::Loaded ? addBookNames() : result;
}

StartupOnly LoadResult buildFrameIndex(const char* name, const char** failed) {
    SourceState& s = program().source;
    s.reading = s.sourceFile;
    Indexing x = {};
    x.startName = name;
    LoadResult result = indexFile(s, x, s.sourceFile, 0);
    if (result == LoadResult::ShelfWanted) return result;
    if (s.shelf != nullptr && result == LoadResult::Loaded) result = indexBooks(s, x, failed);
    settleAliases(s, x.kept);
    if (result == LoadResult::Loaded) (void)hyperRewind(s.sourceFile);
    return result;
}

StartupOnly FrameEntry* addFrame() {
    SourceState& s = program().source;
    if (s.frameCount >= MaxFrames) return nullptr;
    return &s.frames[s.frameCount++];
}

// Positions from this one on keep their bits 23-31 behind the name (FrameEntry.place).
constexpr uint32_t PlaceHigh = 0x800000;

StartupOnly bool setFrameName(FrameEntry* entry, const char* name, FramePos position) {
    uint16_t n = (uint16_t)strlen(name);
    uint32_t p = (uint32_t)position;
    bool high = p >= PlaceHigh;
    // Bits 23-31 are 9: two bytes behind the NUL (a squeezed position's top bits hold the
    // pending run of line feeds, which reaches bit 31 from 256 of them).
    char* copy = (char*)heapAllocForever((uint16_t)(n + 1 + 2 * high));  // names are never released
    if (copy == nullptr) return false;
    memcpy(copy, name, n + 1);
    if (high) {
        uint16_t top = (uint16_t)(p >> 23);
        __builtin_memcpy(copy + n + 1, &top, 2);
        p = (p & (PlaceHigh - 1)) | PlaceHigh;
    }
    entry->name = copy;
    entry->place[0] = (uint8_t)p;
    entry->place[1] = (uint8_t)(p >> 8);
    entry->place[2] = (uint8_t)(p >> 16);
    return true;
}

FramePos framePosition(const FrameEntry& entry) {
    uint32_t p = placeLow(entry) | (uint32_t)entry.place[2] << 16;
    if (p >= PlaceHigh) {
        const char* name = entry.name;
        uint16_t top;
        __builtin_memcpy(&top, name + strlen(name) + 1, 2);
        p = (p ^ PlaceHigh) | (uint32_t)top << 23;
    }
    return (FramePos)p;
}

FrameEntry* findFrameExact(const char* name) {
    SourceState& s = program().source;
    for (int16_t i = 0; i < s.frameCount; ++i)
        if (strcmp(s.frames[i].name, name) == 0) return &s.frames[i];
    return nullptr;
}

static char upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

int16_t findFrameNoCase(const char* name) {
    SourceState& s = program().source;
    for (int16_t i = 0; i < s.frameCount; ++i) {
        const char* a = s.frames[i].name;
        const char* b = name;
        while (*a != '\0' && upper(*a) == upper(*b)) ++a, ++b;
        if (*a == '\0' && *b == '\0') return i;
    }
    return -1;
}
