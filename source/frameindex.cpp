// The frame index: one pass over the file for its .FRAME lines and .REMARK directives.
#include "source/frameindex.h"
#include <string.h>
#include "platform/heap.h"
#include "platform/startup_only.h"
#include "program.h"
#include "source/hyperfile_impl.h"

// The word stands at column 'at' of a line of 'length' characters; a column past the end
// holds nothing, so a word there does not match.
StartupOnly static bool wordAt(const char* line, uint16_t length, uint16_t at, const char* word) {
    uint16_t n = (uint16_t)strlen(word);
    return at + n <= length && memcmp(line + at, word, n) == 0;
}

StartupOnly static bool isNumberSpace(char c) {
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

StartupOnly bool isFrameLine(const char* line, uint16_t length) { return wordAt(line, length, 0, ".FRAME"); }
StartupOnly bool isRemarkLine(const char* line, uint16_t length) { return wordAt(line, length, 0, ".REMARK"); }

StartupOnly RemarkParse parseRemark(const char* line, uint16_t length) {
    RemarkParse r = {RemarkKeyword::None, 0, '\0', false, 0, 0, 0, 0};
    if (wordAt(line, length, KeywordColumn, "AUTO")) {
        r.keyword = RemarkKeyword::Auto;
    } else if (wordAt(line, length, KeywordColumn, "MEMORY")) {
        r.keyword = RemarkKeyword::Memory;
        r.number = numberAt(line, length, MemoryNumberColumn);
        r.memoryTaken = r.number > MemoryFloorBytes;
    } else if (wordAt(line, length, KeywordColumn, "HOTKEY")) {
        r.keyword = RemarkKeyword::Hotkey;
        r.displayChar = HotkeyCharColumn < length ? line[HotkeyCharColumn] : '\0';
        r.number = numberAt(line, length, HotkeyNumberColumn);
    } else if (wordAt(line, length, KeywordColumn, "ALIAS")) {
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
    } else if (wordAt(line, length, KeywordColumn, "LOW")) {
        r.keyword = RemarkKeyword::Low;
    }
    return r;
}

namespace {

// The ALIAS lines of the pass, kept until it ends, since a name may be a frame's further on:
// records of the word and the name, each with its NUL, lent from the top of the heap, the
// latest one lowest (the latest line of a word counts, as the latest frame of a name does).
struct KeptAliases {
    uint8_t* low = nullptr;  // the latest record
    uint16_t bytes = 0;
};

}  // namespace

StartupOnly static bool keepAlias(KeptAliases& kept, const char* line, const RemarkParse& r) {
    uint16_t n = (uint16_t)(r.wordLength + r.nameLength + 2);
    uint8_t* at = (uint8_t*)heapLend(n);
    if (at == nullptr) return false;
    memcpy(at, line + r.wordStart, r.wordLength);
    at[r.wordLength] = 0;
    memcpy(at + r.wordLength + 1, line + r.nameStart, r.nameLength);
    at[n - 1] = 0;
    kept.low = at;
    kept.bytes = (uint16_t)(kept.bytes + n);
    return true;
}

// The index's buffer, lent before the aliases, has gone back to the heap: the loan that stays
// begins higher, and the aliases move up to where it begins.
StartupOnly static void followLoan(KeptAliases& kept) {
    uint8_t* start = (uint8_t*)heapLoanStart();
    if (kept.bytes == 0 || start == kept.low) return;
    memmove(start, kept.low, kept.bytes);
    kept.low = start;
}

// Each kept alias whose name is a frame's, in any letter case, becomes a record of the aliases
// that stay resident: the frame's number and the word. The records are written from the next
// free byte of the heap up, over the kept ones as these are read (a record never grows, so
// none is overwritten before it is read), and then handed out for good once the loan ends.
StartupOnly static void settleAliases(SourceState& s, KeptAliases& kept) {
    uint8_t* first = (uint8_t*)heapNextFree();
    uint8_t* to = first;
    int16_t count = 0;
    uint8_t* end = kept.low + kept.bytes;
    for (uint8_t* from = kept.low; from < end;) {
        uint16_t word = (uint16_t)(strlen((char*)from) + 1);
        const char* name = (char*)from + word;
        uint16_t next = (uint16_t)(word + strlen(name) + 1);
        int16_t frame = findFrameNoCase(name);
        if (frame >= 0) {
            memmove(to + 2, from, word);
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

// False when an alias finds no room on the heap.
StartupOnly static bool applyRemark(SourceState& s, const char* line, uint16_t length, KeptAliases& kept) {
    RemarkParse r = parseRemark(line, length);
    if (r.keyword == RemarkKeyword::Auto) {
        s.autoLinks = 1;
    } else if (r.memoryTaken) {
        s.residentParagraphs = (uint16_t)(r.number / 16);
    } else if (r.keyword == RemarkKeyword::Hotkey) {
        s.hotkey.displayChar = r.displayChar;
        s.hotkey.scanCode = r.number;
    } else if (r.keyword == RemarkKeyword::Alias && r.wordLength != 0 && r.nameLength != 0) {
        return keepAlias(kept, line, r);
    } else if (r.keyword == RemarkKeyword::Low) {
        s.keepLow = 1;
    }
    return true;
}

// Gives the borrowed buffer back to the heap, when there is one, for a name or an alias that
// finds no room without it: the file reads on in its own buffer. False when none was lent.
StartupOnly static bool returnLoan(SourceState& s, uint8_t*& ownBuffer, KeptAliases& kept) {
    if (ownBuffer == nullptr) return false;
    returnStartupBuffer(s.sourceFile, ownBuffer);
    ownBuffer = nullptr;
    followLoan(kept);
    return true;
}

// The line loop of buildFrameIndex, on the borrowed buffer while ownBuffer is set.
StartupOnly static LoadResult indexLines(SourceState& s, uint8_t*& ownBuffer, KeptAliases& kept) {
    char line[LineBufferSize];
    // Only lines that begin with '.' can be directives; the reader gives no others.
    while (readDirectiveLine(line, s.sourceFile) >= 0) {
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
            if (!setFrameName(entry, name) && !(returnLoan(s, ownBuffer, kept) && setFrameName(entry, name))) {
                --s.frameCount;  // every row in the table keeps a name
                return LoadResult::OutOfMemory;
            }
            entry->position = hyperTell(s.sourceFile);
        } else if (line[1] == 'R' && isRemarkLine(line, length)) {
            if (!applyRemark(s, line, length, kept) &&
                !(returnLoan(s, ownBuffer, kept) && applyRemark(s, line, length, kept)))
                return LoadResult::OutOfMemory;
        }
    }
    return LoadResult::Loaded;
}

StartupOnly LoadResult buildFrameIndex() {
    SourceState& s = program().source;
    KeptAliases kept;
    uint8_t* ownBuffer = borrowStartupBuffer(s.sourceFile);
    LoadResult result = indexLines(s, ownBuffer, kept);
    (void)returnLoan(s, ownBuffer, kept);
    settleAliases(s, kept);
    if (result == LoadResult::Loaded) (void)hyperRewind(s.sourceFile);
    return result;
}

StartupOnly FrameEntry* addFrame() {
    SourceState& s = program().source;
    if (s.frameCount >= MaxFrames) return nullptr;
    return &s.frames[s.frameCount++];
}

StartupOnly bool setFrameName(FrameEntry* entry, const char* name) {
    uint16_t n = (uint16_t)strlen(name);
    char* copy = (char*)heapAllocForever((uint16_t)(n + 1));  // names are never released
    if (copy == nullptr) return false;
    memcpy(copy, name, n + 1);
    entry->name = copy;
    return true;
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
