// Table decoding of Huffman-coded bytes: the inner loop of the squeezed-file reader.
#pragma once
#include <stdint.h>
#include "platform/textscan.h"

// A table of 256 entries, indexed by the next 8 bits of the stream (first bit in bit 0), each
// giving the character those bits begin with and the length of its code, or for a longer code
// the node the 8 bits lead to. 0 means the loop does not decode it (a run marker, the end, a
// damaged tree's leaf).
constexpr uint16_t TableIndexBits = 8;
constexpr uint16_t TableEntries = 1u << TableIndexBits;
// An entry: the character in bits 0..7, the code's length (1..8) in bits 8..12, and
// TableLineChar set for CR and LF, which the loop does not simply store; or TableDeep with
// the node in bits 0..7.
constexpr uint16_t TableLengthShift = 8;
constexpr uint16_t TableLengthMask = 0x1F;
constexpr uint16_t TableLineChar = 0x8000;
constexpr uint16_t TableDeep = 0xC000;

// Characters a line holds at most (before its NUL).
constexpr uint16_t TableLineChars = 255;

// A squeezed file's decoding state, as the decoder keeps it between characters, and where its
// input stands (the file's buffer, the index of the next byte in it, the bytes in it).
struct TableCursor {
    const uint16_t* lookup;  // TableEntries entries, or nullptr: no table
    uint8_t* const* buffer;
    uint16_t* next;
    const uint16_t* fill;
    int16_t bitIndex;     // bit of currentByte last used, 0..7; above 7: fetch a byte
    int16_t currentByte;  // buffer[next - 1] shifted so its bit 0 is the bit last used; -1
                          // past the end
    int16_t repeatCount;  // further copies of lastValue before decoding again
    int16_t lastValue;
    const int16_t* nodes;  // the tree, for codes longer than the table's (as TableRun.nodes)
    uint8_t escape;        // a value the walk leaves to the slow way (as TableRun.escape)
};

// The pop-up's line reader: the next line (at most TableLineChars characters, LF kept, CRs
// dropped) into line, NUL-terminated; gives line, or nullptr at the end. Characters whose code
// the table gives, or the tree with the bits at hand, are decoded in a loop as tableRun's:
// no run pending, the next bits in the buffer's bytes before its last TableRunReadBytes; the
// cursor and its next index follow the bits used. Each other character comes from
// tableSlowChar(state). With a sieve (or nullptr), the lines it passes over (passLines of
// platform/textscan.h, a line at a time) are not given, but counted in its lines.
constexpr uint16_t TableLineRoom = 9;  // a code takes at least 1 bit: 8 between two checks
extern "C" char* tableReadLine(TableCursor& cursor, char* line, void* state, LineSieve* sieve);
// Defined by the squeezed reader: the next character decoded the straightforward way (a run,
// the tree walked bit by bit, the buffer read again), or -1 at the end.
extern "C" int16_t tableSlowChar(void* state);

// What the start-up's loop runs on. The bit buffer holds count unused bits of the stream, the
// next one in bit 0; in points at the first byte not yet taken into it.
struct TableRun {
    const uint8_t* in;
    const uint8_t* inEnd;  // bytes from here on are not read
    char* out;             // where the next character goes
    char* outEnd;          // the loop stops at least TableRunRoom characters before it
    const char* line;      // where the line begins: a LF ends it when '.' stands there,
                           // else the next line goes over it (see tableRun)
    const uint16_t* table;
    uint32_t bits;
    uint8_t count;         // at most 7 on entry
    uint8_t last;          // the last character decoded
    uint8_t escape;        // a value the walk in the tree leaves to the caller (a coding's run marker)
    const int16_t* nodes;  // the tree, for codes the table does not give: node i's children
                           // on a 0 and a 1 bit at 2i and 2i+1; a leaf is -(value + 1)
};

// Characters the loop may store between two checks of out against outEnd, and one more: a read
// leaves at most 31 bits, and it reads again below 8, so at most 24 codes of one bit come between.
constexpr uint16_t TableRunRoom = 25;
// Bytes the loop reads at a time: in + TableRunReadBytes <= inEnd before each read. It takes
// 24 bits of them into the buffer; the rest stand above count and are the stream's own bits.
constexpr uint16_t TableRunReadBytes = 4;

// The start-up's loop: decodes characters into out while it can. CRs are dropped; a LF ends a
// line that begins with '.' and starts the next one over any other (from line on); a reader
// that passes over no line points line at a '.' of its own. A code longer than 8 bits is
// walked in the tree with the bits in the buffer. It stops before an entry of 0, before a
// character the walk does not give (escape, a value above 255, a code longer than the bits at
// hand), when fewer than TableRunReadBytes bytes are left to read, or when out comes
// within TableRunRoom of outEnd; then 0. Gives 1 when it stopped after a line's LF.
extern "C" uint16_t tableRun(TableRun& run);
