// The automatic links' name scan, host body: the steps of platform/dos/namescan.S in C++.
#include "platform/namescan.h"
#include <string.h>

namespace {

const char* nameOf(const NameIndex* x, int16_t i) {
    const char* name;
    memcpy(&name, x->names + (size_t)i * x->stride, sizeof name);
    return name;
}

void mark(NameScan* s, int16_t i) { s->bits[i >> 5] |= 1u << (i & 31); }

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
    s->word = 0;
    if (x->heads == nullptr) {
        memset(s->bits, 0xFF, sizeof s->bits);
        return;
    }
    memset(s->bits, 0, sizeof s->bits);
    for (LinkWord w = x->shortNames; w != LinkEnd; w = x->next[linkFrame(w)]) mark(s, linkFrame(w));
    const uint8_t* text = (const uint8_t*)s->line;
    // The word ends: each separator or the NUL from the third byte on.
    for (const uint8_t* stop = text + 2; text[0] != 0 && text[1] != 0; ++stop) {
        while (!endsWord(*stop)) ++stop;
        uint16_t end = (uint16_t)(stop - text);
        // The chains of the names of two characters and of those of three or more that could
        // end here.
        LinkWord chains[2] = {
            x->pairNames != 0 ? x->heads[nameBucket(text[end - 2], text[end - 1], x->mask)] : LinkEnd,
            end >= 3 ? x->heads[nameBucket(text[end - 3], text[end - 2], text[end - 1], x->mask)] : LinkEnd};
        for (LinkWord w : chains) {
            for (; w != LinkEnd; w = x->next[linkFrame(w)]) {
                int16_t i = linkFrame(w);
                const char* name = nameOf(x, i);
                uint16_t length = (uint16_t)(w >> 11);
                if (length == 0) length = (uint16_t)strlen(name);
                if (length > end) continue;
                if (strncmp(s->line + end - length, name, length) == 0) mark(s, i);
            }
        }
        if (*stop == 0) break;
    }
}

int16_t nextLink(NameScan* s) {
    const NameIndex* x = s->index;
    for (; s->word < NameScanMax / 32 && s->word * 32 < x->count; ++s->word) {
        // The candidates of this double word from the lowest, each taken off as it is tried.
        while (s->bits[s->word] != 0) {
            uint32_t left = s->bits[s->word];
            int16_t i = (int16_t)(s->word * 32 + __builtin_ctzl(left));
            s->bits[s->word] = left & (left - 1);
            if (i >= x->count) break;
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
    }
    return -1;
}
