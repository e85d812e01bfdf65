// Automatic links: frame names found as words of their own in a text line.
#include <string.h>
#include "platform/heap.h"
#include "platform/startup_only.h"
#include "source/frameindex.h"
#include "program.h"
#include "viewer/viewer.h"

// Bucket of a name, from its last two characters, or of the end of a word in a line, from the
// two characters before it. The last characters spread names that share a stem (copy, copy1,
// copy2) better than the first ones, and a line has far fewer word ends than places.
static inline uint8_t bucketOf(uint8_t first, uint8_t second) {
    return (uint8_t)(first * 31u + second);
}

StartupOnly void buildLinkIndex() {
    Program& p = program();
    int16_t count = p.source.frameCount;
    LinkIndex* index = p.viewer.linkIndex;
    if (index == nullptr || index->capacity < count) {
        // One spare byte to put the table on a word boundary: the frame names before it are
        // taken byte by byte.
        uint16_t bytes = (uint16_t)(sizeof(LinkIndex) + (uint16_t)count * sizeof(int16_t) + 1);
        uint8_t* block = (uint8_t*)heapAllocForever(bytes);
        if (block == nullptr) return;  // the display then runs the rule over every frame
        index = (LinkIndex*)(block + ((uintptr_t)block & 1));
        index->capacity = count;
        p.viewer.linkIndex = index;
    }
    int16_t* next = index->next();
    for (int16_t b = 0; b < LinkIndexBuckets; ++b) index->heads[b] = -1;
    index->shortNames = -1;
    // Pushed from the last frame down, so each chain runs in table order.
    for (int16_t i = (int16_t)(count - 1); i >= 0; --i) {
        const uint8_t* name = (const uint8_t*)p.source.frames[i].name.get();
        if (name[0] == 0 || name[1] == 0) {
            next[i] = index->shortNames;
            index->shortNames = i;
        } else {
            size_t length = strlen((const char*)name);
            uint8_t b = bucketOf(name[length - 2], name[length - 1]);
            next[i] = index->heads[b];
            index->heads[b] = i;
        }
    }
    index->builtFor = count;
}

static inline bool separates(uint8_t c) { return isSpaceChar(c) || isPunctChar(c); }

RegCall bool standsAt(const char* text, const char* word) {
    while (*word != 0) {
        if (*text != *word) return false;
        ++text;
        ++word;
    }
    return true;
}

RegCall const char* findText(const char* text, const char* word) {
    for (;; ++text) {
        if (standsAt(text, word)) return text;
        if (*text == 0) return nullptr;
    }
}

void findAutoLinks(const char* line, int16_t ownFrame, AutoLinkSink sink, void* context) {
    Program& p = program();
    LinkIndex* index = p.viewer.linkIndex;
    FrameEntry* frames = p.source.frames;
    int16_t count = p.source.frameCount;

    // Candidates, as bits by frame number: the frames whose names occur in the line followed
    // by a space, a punctuation character or the line's end. The rule links a frame only at
    // such an occurrence, so leaving out the others keeps its result; the rule itself then
    // runs as written on the candidates. Without an index every frame is a candidate.
    uint8_t occurs[MaxFrames / 8];
    if (index == nullptr || index->builtFor != count) {
        memset(occurs, 0xFF, sizeof occurs);
    } else {
        memset(occurs, 0, sizeof occurs);
        int16_t* next = index->next();
        for (int16_t i = index->shortNames; i >= 0; i = next[i]) occurs[i >> 3] |= (uint8_t)(1 << (i & 7));
        const uint8_t* text = (const uint8_t*)line;
        for (uint16_t end = 2; text[end - 1] != 0 && text[end - 2] != 0; ++end) {
            if (text[end] != 0 && !separates(text[end])) continue;
            for (int16_t i = index->heads[bucketOf(text[end - 2], text[end - 1])]; i >= 0; i = next[i]) {
                uint8_t bit = (uint8_t)(1 << (i & 7));
                if ((occurs[i >> 3] & bit) != 0) continue;
                const char* name = frames[i].name;
                size_t length = strlen(name);
                if (length <= end && standsAt(line + end - length, name)) occurs[i >> 3] |= bit;
            }
            if (text[end] == 0) break;
        }
    }

    const char* scan = line;
    for (int16_t byte = 0; byte < (int16_t)sizeof occurs && byte * 8 < count; ++byte) {
        if (occurs[byte] == 0) continue;
        for (int16_t bit = 0; bit < 8; ++bit) {
            int16_t i = (int16_t)(byte * 8 + bit);
            if (i >= count) break;
            if ((occurs[byte] & (1 << bit)) == 0) continue;
            const char* name = frames[i].name;
            const char* found = findText(scan, name);
            if (found == nullptr || i == ownFrame) continue;
            if (found != scan && !separates((uint8_t)found[-1])) continue;
            size_t length = strlen(name);
            uint8_t behind = (uint8_t)found[length];
            if (behind != 0 && !separates(behind)) continue;
            sink(context, (int16_t)(found - line), i);
            scan = found + length;
        }
    }
}
