// Automatic links: frame names found as words of their own in a text line.
#include <string.h>
#include "platform/heap.h"
#include "platform/startup_only.h"
#include "source/frameindex.h"
#include "program.h"
#include "viewer/viewer.h"

// Bucket of a name from its last three characters (its two for a name of two), or of the end
// of a word in a line, from the three and from the two characters before it, both of which
// are looked at. The last characters spread names that share a stem (copy, copy1, copy2)
// better than the first ones, three spread names that share an ending (copy12, dir12), and a
// line has far fewer word ends than places.
static inline uint8_t bucketOf(uint8_t first, uint8_t second) { return (uint8_t)(first * 31u + second); }
static inline uint8_t bucketOf(uint8_t first, uint8_t second, uint8_t third) {
    return (uint8_t)(bucketOf(first, second) * 31u + third + 1u);
}

StartupOnly void buildLinkIndex() {
    Program& p = program();
    int16_t count = p.source.frameCount;
    LinkIndex* index = p.viewer.linkIndex;
    if (index == nullptr || index->capacity < count) {
        // One spare byte to put the table on a word boundary: the frame names before it are
        // taken byte by byte.
        uint16_t bytes = (uint16_t)(sizeof(LinkIndex) + (uint16_t)count * sizeof(LinkWord) + 1);
        uint8_t* block = (uint8_t*)heapAllocForever(bytes);
        if (block == nullptr) return;  // the display then runs the rule over every frame
        index = (LinkIndex*)(block + ((uintptr_t)block & 1));
        index->capacity = count;
        p.viewer.linkIndex = index;
    }
    LinkWord* next = index->next();
    for (int16_t b = 0; b < LinkIndexBuckets; ++b) index->heads[b] = LinkEnd;
    index->shortNames = LinkEnd;
    index->pairNames = 0;
    // Pushed from the last frame down, so each chain runs in table order.
    for (int16_t i = (int16_t)(count - 1); i >= 0; --i) {
        const uint8_t* name = (const uint8_t*)p.source.frames[i].name.get();
        uint16_t length = (uint16_t)strlen((const char*)name);
        LinkWord* head = &index->shortNames;
        if (length == 2) {
            head = &index->heads[bucketOf(name[0], name[1])];
            ++index->pairNames;
        }
        if (length > 2) head = &index->heads[bucketOf(name[length - 3], name[length - 2], name[length - 1])];
        next[i] = *head;
        *head = linkWord(i, length);
    }
    index->builtFor = count;
}

// Spaces and punctuation, as isSpaceChar and isPunctChar, a bit for each of bytes 0 to 127;
// bit 0 is the NUL, which also ends a word but separates nothing.
static const uint8_t SeparatorBits[16] = {0x01, 0x3E, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFC,
                                          0x01, 0x00, 0x00, 0xF8, 0x01, 0x00, 0x00, 0x78};
__attribute__((always_inline)) static inline bool endsWord(uint8_t c) {
    return c < 0x80 && (SeparatorBits[c >> 3] >> (c & 7) & 1) != 0;
}
__attribute__((always_inline)) static inline bool separates(uint8_t c) { return c != 0 && endsWord(c); }

bool standsAt(const char* text, const char* word) {
    while (*word != 0) {
        if (*text != *word) return false;
        ++text;
        ++word;
    }
    return true;
}

const char* findText(const char* text, const char* word) {
    if (*word == 0) return text;
    // The first character is compared here: most places differ in it, and then cost no call.
    for (;; ++text) {
        if (*text == *word && standsAt(text, word)) return text;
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
    // Kept in double words so that the frames none of them holds go 32 at a time.
    uint32_t occurs[MaxFrames / 32];
    uint8_t* bits = (uint8_t*)occurs;
    if (index == nullptr || index->builtFor != count) {
        memset(occurs, 0xFF, sizeof occurs);
    } else {
        memset(occurs, 0, sizeof occurs);
        const LinkWord* next = index->next();
        for (LinkWord w = index->shortNames; w != LinkEnd; w = next[linkFrame(w)])
            bits[linkFrame(w) >> 3] = (uint8_t)(bits[linkFrame(w) >> 3] | 1 << (linkFrame(w) & 7));
        const uint8_t* text = (const uint8_t*)line;
        // The word ends: each separator or the NUL from the third byte on.
        for (const uint8_t* stop = text + 2; text[0] != 0 && text[1] != 0; ++stop) {
            while (!endsWord(*stop)) ++stop;
            uint16_t end = (uint16_t)(stop - text);
            // The chains of the names of two characters and of those of three or more that
            // could end here.
            LinkWord chains[2] = {
                index->pairNames != 0 ? index->heads[bucketOf(text[end - 2], text[end - 1])] : LinkEnd,
                end >= 3 ? index->heads[bucketOf(text[end - 3], text[end - 2], text[end - 1])] : LinkEnd};
            // A name found again only sets its bit again: cheaper than testing it first.
            for (LinkWord w : chains) {
                for (; w != LinkEnd; w = next[linkFrame(w)]) {
                    int16_t i = linkFrame(w);
                    const char* name = frames[i].name;
                    uint16_t length = (uint16_t)(w >> 11);
                    if (length == 0) length = (uint16_t)strlen(name);
                    if (length > end) continue;
                    const char* at = line + end - length;
                    if (*at == *name && standsAt(at, name)) bits[i >> 3] = (uint8_t)(bits[i >> 3] | 1 << (i & 7));
                }
            }
            if (*stop == 0) break;
        }
    }

    const char* scan = line;
    for (int16_t word = 0; word < (int16_t)(sizeof occurs / 4) && word * 32 < count; ++word) {
        // The candidates of this double word from the lowest: BSF finds each set bit.
        for (uint32_t left = occurs[word]; left != 0; left &= left - 1) {
            int16_t i = (int16_t)(word * 32 + __builtin_ctzl(left));
            if (i >= count) break;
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
