// The automatic links' name scan, host body: the steps of platform/dos/namescan.S in C++.
#include "platform/namescan.h"
#include <string.h>

namespace {

const char* nameOf(const NameIndex* x, int16_t i) {
    const char* name;
    memcpy(&name, x->names + (size_t)i * x->stride, sizeof name);
    return name;
}

void mark(NameScan* s, int16_t i) {
    s->bits[i >> 5] |= 1u << (i & 31);
    s->summary |= 1u << (i >> 5);
}

// The first place at or behind text where word stands (text itself for an empty word).
const char* findWord(const char* text, const char* word) {
    if (*word == 0) return text;
    for (;; ++text) {
        if (*text == *word && strncmp(text, word, strlen(word)) == 0) return text;
        if (*text == 0) return nullptr;
    }
}

}  // namespace

void markNames(NameScan* s) {
    const NameIndex* x = s->index;
    s->scan = s->line;
    s->end = s->line + strlen(s->line);
    if (x->heads == nullptr) {
        memset(s->bits, 0xFF, sizeof s->bits);
        s->summary = 0xFFFFFFFFu;
        return;
    }
    memset(s->bits, 0, sizeof s->bits);
    s->summary = 0;
    for (LinkWord w = x->shortNames; w != LinkEnd; w = x->next[linkFrame(w)]) mark(s, linkFrame(w));
    const uint8_t* text = (const uint8_t*)s->line;
    // The words: each separator or the NUL ends one, which begins behind the separator before.
    for (uint16_t start = 0, end = 0;; ++end) {
        uint8_t c = text[end];
        if (!endsWord(c)) continue;
        // The names without separators that are this word: those of its bucket and length.
        uint16_t length = (uint16_t)(end - start);
        LinkWord chain =
            length >= 2
                ? x->heads[wordBucket(text[start], text[start + 1], text[end - 2], text[end - 1], length, x->mask)]
                : LinkEnd;
        for (; chain != LinkEnd; chain = x->next[linkFrame(chain)]) {
            if ((chain >> 11) != (length < 32 ? length : 0)) continue;
            const char* name = nameOf(x, linkFrame(chain));
            if (strncmp(name, s->line + start, length) == 0 && name[length] == 0) mark(s, linkFrame(chain));
        }
        // The chain of the names with a separator that could end here.
        LinkWord w =
            x->oddNames != 0 && end >= 2 ? x->heads[nameBucket(text[end - 2], text[end - 1], x->mask)] : LinkEnd;
        for (; w != LinkEnd; w = x->next[linkFrame(w)]) {
            int16_t i = linkFrame(w);
            const char* name = nameOf(x, i);
            uint16_t length = (uint16_t)(w >> 11);
            if (length == 0) length = (uint16_t)strlen(name);
            if (length > end) continue;
            if (strncmp(s->line + end - length, name, length) == 0) mark(s, i);
        }
        if (c == 0) break;
        start = (uint16_t)(end + 1);
    }
}

int16_t nextLink(NameScan* s) {
    const NameIndex* x = s->index;
    // The double words that may hold candidates from the lowest, each candidate taken off as
    // it is tried, each double word found empty taken off the summary.
    while (s->summary != 0) {
        uint16_t w = (uint16_t)__builtin_ctzl(s->summary);
        uint32_t left = s->bits[w];
        if (left == 0) {
            s->summary &= s->summary - 1;
            continue;
        }
        int16_t i = (int16_t)(w * 32 + __builtin_ctzl(left));
        s->bits[w] = left & (left - 1);
        if (i >= x->count) {  // past the table (every name a candidate): none left
            s->summary = 0;
            break;
        }
        const char* name = nameOf(x, i);
        const char* found = findWord(s->scan, name);
        if (found == nullptr || i == s->own) continue;
        if (found != s->scan && !separates((uint8_t)found[-1])) continue;
        size_t length = strlen(name);
        uint8_t behind = (uint8_t)found[length];
        if (behind != 0 && !separates(behind)) continue;
        s->place = (int16_t)(found - s->line);
        s->scan = found + length;
        return i;
    }
    return -1;
}
