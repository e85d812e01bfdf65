// The names of a table found in a line as words of their own: the automatic links' rule, with the platform's string instructions.
#pragma once
#include <stdint.h>

// At most this many names in a table (bits of NameScan.bits).
constexpr int16_t NameScanMax = 1024;

// A chain word of a name index: the name's number plus 1 in bits 0-10 (0 ends the chain) and
// the length of the name in bits 11-15 (0 for names of 32 characters or more, measured when
// needed), so following a chain takes no strlen.
typedef uint16_t LinkWord;
constexpr LinkWord LinkEnd = 0;
constexpr LinkWord linkWord(int16_t name, uint16_t length) {
    return (LinkWord)((name + 1) | (length < 32 ? length << 11 : 0));
}
constexpr int16_t linkFrame(LinkWord word) { return (int16_t)((word & 0x7FF) - 1); }

// The bucket of a name of two characters or more that holds a separator (endsWord), or of a
// word end in a line, from the last two characters before it; mask is the count of buckets
// less 1 (a power of two).
constexpr uint16_t nameBucket(uint8_t beforeLast, uint8_t last, uint16_t mask) {
    return (uint16_t)((beforeLast * 31u + last) & mask);
}
// The bucket of a name of two characters or more that holds none, or of a word of the line:
// from its first two and last two characters and its length. Such a name is linked only where
// it is a whole word of the line, so the scan looks at each word's bucket alone.
constexpr uint16_t wordBucket(uint8_t first, uint8_t second, uint8_t beforeLast, uint8_t last, uint16_t length,
                              uint16_t mask) {
    return (uint16_t)(((((first * 31u + second) * 31u + beforeLast) * 31u + last) + length) & mask);
}

// Spaces and punctuation, a bit for each byte 0 to 255 (none from 80h on); bit 0 is the NUL,
// which also ends a word but separates nothing.
extern const uint8_t SeparatorBits[32];
inline bool endsWord(uint8_t c) { return (SeparatorBits[c >> 3] >> (c & 7) & 1) != 0; }
inline bool separates(uint8_t c) { return c != 0 && endsWord(c); }

// What the scan reads of a table of names and its index.
struct NameIndex {
    // The names: name i's near address lies at names + i * stride (the table's own rows).
    const uint8_t* names;
    uint16_t stride;
    int16_t count;
    // Buckets of chains: a name without separators by wordBucket, one with a separator by its
    // last two characters (nameBucket); then the chain word after each name. heads 0: no index,
    // every name is a candidate.
    const LinkWord* heads;
    const LinkWord* next;
    uint16_t mask;
    LinkWord shortNames;  // names of 0 or 1 characters, chained like a bucket
    int16_t oddNames;     // names of 2 characters or more with a separator: none spares a look
                          // at each word end
};

// One line's automatic links: the caller gives the index, the line and the own name, then
// calls markNames once and nextLink for each link in turn.
struct NameScan {
    const NameIndex* index;
    const char* line;
    int16_t own;       // never linked
    const char* end;   // the line's NUL, found by markNames
    const char* scan;  // the rule's scan position
    int16_t place;     // the offset in line of the link nextLink gave last
    uint32_t summary;  // bit w: bits[w] may hold candidates (clear: it holds none)
    uint32_t bits[NameScanMax / 32];
};

// markNames(s): the candidates in s->bits, one bit a name: each name without separators that
// is a whole word of the line (between separators or the line's ends), each name with one that
// occurs in the line followed by a space, a punctuation character or the line's end (found by
// their chains at each word end), and the short ones; the rule links a name only at such an
// occurrence. Every name when there is no index. Also sets end, scan and summary for nextLink.
//
// nextLink(s): the rule over the candidates, in table order, each once: its first occurrence
// from the scan position on (letter case counts), not the own name, after a separator unless
// at the scan position, and followed by a separator or the line's end, becomes a link; the
// scan position moves behind it. Gives the name's number, its place in s->place, or -1 when
// no candidate is left.
extern "C" void markNames(NameScan* s);
extern "C" int16_t nextLink(NameScan* s);
