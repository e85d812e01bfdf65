// Automatic links: frame names found as words of their own in a text line.
#include <string.h>
#include "platform/heap.h"
#include "platform/namescan.h"
#include "platform/startup_only.h"
#include "source/frameindex.h"
#include "program.h"
#include "viewer/viewer.h"

StartupOnly void buildLinkIndex() {
    Program& p = program();
    int16_t count = p.source.frameCount;
    LinkIndex* index = p.viewer.linkIndex;
    if (index == nullptr || index->capacity < count) {
        // One spare byte to put the block on a word boundary: the frame names before it are
        // taken byte by byte.
        uint16_t bytes = (uint16_t)(sizeof(LinkIndex) + (LinkIndexBuckets + (uint16_t)count) * sizeof(LinkWord) + 1);
        uint8_t* block = (uint8_t*)heapAllocForever(bytes);
        if (block == nullptr) return;  // the display then runs the rule over every frame
        index = (LinkIndex*)(block + ((uintptr_t)block & 1));
        index->capacity = count;
        p.viewer.linkIndex = index;
    }
    NameIndex& x = index->names;
    LinkWord* heads = reinterpret_cast<LinkWord*>(index + 1);
    LinkWord* next = heads + LinkIndexBuckets;
    x.heads = heads;
    x.next = next;
    x.names = reinterpret_cast<const uint8_t*>(&p.source.frames[0].name);
    x.stride = sizeof(FrameEntry);
    x.count = count;
    x.mask = LinkIndexBuckets - 1;
    for (uint16_t b = 0; b < LinkIndexBuckets; ++b) heads[b] = LinkEnd;
    x.shortNames = LinkEnd;
    x.oddNames = 0;
    // Pushed from the last frame down, so each chain runs in table order.
    for (int16_t i = (int16_t)(count - 1); i >= 0; --i) {
        const uint8_t* name = (const uint8_t*)p.source.frames[i].name.get();
        // A separator in it (endsWord) makes it odd: it may be linked across words or inside
        // one. Letters and digits are passed over first: the names are mostly made of them.
        const uint8_t* end = name;
        uint8_t c;
        while ((c = *end) != 0 && ((uint8_t)((c | 0x20) - 'a') < 26 || (uint8_t)(c - '0') < 10)) ++end;
        bool odd = false;
        for (; (c = *end) != 0; ++end) odd |= endsWord(c);
        uint16_t length = (uint16_t)(end - name);
        LinkWord* head = &x.shortNames;
        if (length >= 2 && !odd) {
            head = &heads[wordBucket(name[0], name[1], name[length - 2], name[length - 1], length, x.mask)];
        } else if (length >= 2) {
            head = &heads[nameBucket(name[length - 2], name[length - 1], x.mask)];
            ++x.oddNames;
        }
        next[i] = *head;
        *head = linkWord(i, length);
    }
    index->builtFor = count;
}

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
    NameScan s;
    NameIndex all;  // without an index that fits the table, every frame is a candidate
    s.index = &all;
    if (index != nullptr && index->builtFor == p.source.frameCount) {
        s.index = &index->names;
    } else {
        all.names = reinterpret_cast<const uint8_t*>(&p.source.frames[0].name);
        all.stride = sizeof(FrameEntry);
        all.count = p.source.frameCount;
        all.heads = nullptr;
    }
    s.line = line;
    s.own = ownFrame;
    markNames(&s);
    for (int16_t i; (i = nextLink(&s)) >= 0;) sink(context, s.place, i);
}
