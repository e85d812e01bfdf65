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
    RemarkParse r = {RemarkKeyword::None, 0, '\0', false};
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
    }
    return r;
}

StartupOnly static void applyRemark(SourceState& s, const char* line, uint16_t length) {
    RemarkParse r = parseRemark(line, length);
    if (r.keyword == RemarkKeyword::Auto) {
        s.autoLinks = 1;
    } else if (r.memoryTaken) {
        s.residentParagraphs = (uint16_t)(r.number / 16);
    } else if (r.keyword == RemarkKeyword::Hotkey) {
        s.hotkey.displayChar = r.displayChar;
        s.hotkey.scanCode = r.number;
    }
}

// The line loop of buildFrameIndex, on the borrowed buffer while ownBuffer is set.
StartupOnly static LoadResult indexLines(SourceState& s, uint8_t*& ownBuffer) {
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
            bool named = setFrameName(entry, name);
            if (!named && ownBuffer != nullptr) {
                // The name needs the room of the borrowed buffer: the file reads on in its own.
                returnStartupBuffer(s.sourceFile, ownBuffer);
                ownBuffer = nullptr;
                named = setFrameName(entry, name);
            }
            if (!named) {
                --s.frameCount;  // every row in the table keeps a name
                return LoadResult::OutOfMemory;
            }
            entry->position = hyperTell(s.sourceFile);
        } else if (line[1] == 'R' && isRemarkLine(line, length)) {
            applyRemark(s, line, length);
        }
    }
    return LoadResult::Loaded;
}

StartupOnly LoadResult buildFrameIndex() {
    SourceState& s = program().source;
    uint8_t* ownBuffer = borrowStartupBuffer(s.sourceFile);
    LoadResult result = indexLines(s, ownBuffer);
    returnStartupBuffer(s.sourceFile, ownBuffer);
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
