// The squeezed side of the hypertext file access: header, Huffman and run-length decoding.
#include <string.h>
#include "platform/dosapi.h"
#include "platform/heap.h"
#include "platform/startup_only.h"
#include "platform/tablerun.h"
#include "source/hyperfile_impl.h"

constexpr int16_t RunMarker = 0x90;
constexpr int16_t EndSymbol = 256;
constexpr int16_t EndRepeat = 30000;  // reads that give the end again without decoding
constexpr int16_t Lf = 10;
constexpr int16_t Cr = 13;
// A position holds the file offset in its low 20 bits; coded data must lie below 1 MiB.
constexpr int32_t OffsetMask = 0xFFFFF;
constexpr int32_t OffsetLimit = 0x100000;
// The longest code a tree of 257 leaves can give; a longer walk means a damaged tree.
constexpr uint16_t MaxWalk = 256;
// Position handed out once the end of the data has been met. Offset 0 holds the magic word,
// so no coded bit stands there; a seek to it puts the decoder back at the end.
constexpr FramePos EndOfData = 0;

// A word cut off by the end of the file reads as -1.
StartupOnly static int16_t readWord(RawFile& f) {
    int16_t lo = rawGet(f);
    if (lo < 0) return -1;
    int16_t hi = rawGet(f);
    if (hi < 0) return -1;
    return (int16_t)(lo | (hi << 8));
}

// True when the file has a byte at offset 0xFFFFF, that is when it is 1 MiB or longer.
StartupOnly static bool tooLong(DosHandle h) {
    uint8_t probe;
    return dosSeek(h, OffsetLimit - 1, 0) == OffsetLimit - 1 && dosRead(h, &probe, 1) == 1;
}

StartupOnly HyperFile* openSqueezed(HyperFile* f) {
    void* block;
    SqueezeState* s = (SqueezeState*)alignedAlloc(sizeof(SqueezeState), alignof(SqueezeState), &block);
    if (s == nullptr || tooLong(f->plain.handle) || rawReset(f->plain, 2) != 0) {
        (void)dosClose(f->plain.handle);
        if (s) heapFree(block);
        if (!f->sharedBuffer) heapFree(f->plain.buffer);
        heapFree(f->block);
        return nullptr;
    }
    s->block = block;
    s->file = f->plain;
    s->cursor.buffer = &s->file.buffer;
    s->cursor.next = &s->file.next;
    s->cursor.fill = &s->file.fill;
    s->cursor.bitIndex = 7;
    s->cursor.nodes = s->nodes[0];
    s->cursor.escape = (uint8_t)RunMarker;
    f->kind = HyperSqueezed;
    f->squeeze = s;

    (void)readWord(s->file);        // checksum, never compared
    while (rawGet(s->file) > 0) {}  // the stored file name, up to and including its NUL
    s->nodeCount = readWord(s->file);
    if (s->nodeCount < 0 || s->nodeCount > 256) {
        (void)hyperClose(f);
        return nullptr;
    }
    s->nodes[0][0] = -(EndSymbol + 1);
    s->nodes[0][1] = -(EndSymbol + 1);
    bool intact = true;  // no child leads past the tree's nodes
    for (int16_t i = 0; i < s->nodeCount; ++i) {
        for (int16_t b = 0; b < 2; ++b) {
            // A child beyond the 256 nodes is damage: it ends the data as the end symbol does.
            int16_t child = readWord(s->file);
            if (child > 255) child = (int16_t) - (EndSymbol + 1);
            if (child >= s->nodeCount) intact = false;
            s->nodes[i][b] = child;
        }
    }
    s->dataStart = squeezedTell(*s);
    // The tree takes nodes[0..nodeCount-1]; when the rest of the 256 has room for the table and
    // no child leads there (a damaged tree reads those zero-filled nodes), the table goes there:
    // it costs no memory, the start-up needs no table of its own in the borrowed buffer, and
    // the pop-up reads through it.
    if (intact && s->nodeCount <= 256 - (int16_t)(TableEntries * sizeof(uint16_t) / sizeof(s->nodes[0])))
        buildLookup(*s, (uint16_t*)s->nodes[s->nodeCount]);
    return f;
}

// Each of the TableEntries bit patterns (first bit in bit 0) walked from the root: the
// character it ends at and after how many bits, CR and LF marked, or the node it reaches after
// TableIndexBits bits. The rest stays 0, for decodeSymbol: the run marker, the end symbol and
// a damaged table's leaves.
StartupOnly void buildLookup(SqueezeState& s, uint16_t* lookup) {
    if (s.cursor.lookup != nullptr) return;
    s.cursor.lookup = lookup;
    for (uint16_t pattern = 0; pattern < TableEntries; ++pattern) {
        int16_t child = 0;
        uint16_t entry = 0;
        for (uint16_t length = 1; length <= TableIndexBits; ++length) {
            child = s.nodes[child][(pattern >> (length - 1)) & 1];
            if (child < 0) {
                int16_t value = (int16_t)(-(child + 1));
                if (value >= 0 && value < EndSymbol && value != RunMarker) {
                    entry = (uint16_t)((uint16_t)value | (length << TableLengthShift));
                    if (value == Cr || value == Lf) entry |= TableLineChar;
                }
                break;
            }
        }
        if (child >= 0) entry = (uint16_t)(child | TableDeep);
        lookup[pattern] = entry;
    }
}

int16_t decodeSymbol(SqueezeState& s) {
    const int16_t* node = s.nodes[0];
    int16_t bit = s.cursor.bitIndex;
    int16_t byte = s.cursor.currentByte;
    int16_t child;
    // A valid tree ends every walk within 256 steps; a longer one goes round a cycle of a
    // damaged tree and is taken as the end.
    uint16_t steps = MaxWalk;
    do {
        if (++bit > 7) {
            byte = rawGet(s.file);
            if (byte < 0) {
                s.cursor.currentByte = -1;
                s.cursor.bitIndex = 8;  // stays past the byte: every later call reads again
                return -1;
            }
            bit = 0;
        } else {
            byte >>= 1;
        }
        child = node[byte & 1];
        if (child < 0) {
            s.cursor.bitIndex = bit;
            s.cursor.currentByte = byte;
            int16_t value = (int16_t)(-(child + 1));
            return value == EndSymbol ? -1 : value;
        }
        node = s.nodes[child];
    } while (--steps != 0);
    s.cursor.bitIndex = bit;
    s.cursor.currentByte = byte;
    return -1;
}

// Run-length expansion: 90h n repeats the last value n - 1 more times, 90h 0 is a literal 90h.
int16_t readExpanded(SqueezeState& s) {
    if (s.cursor.repeatCount > 0) {
        --s.cursor.repeatCount;
        return s.cursor.lastValue;
    }
    int16_t c = decodeSymbol(s);
    if (c != RunMarker) {
        s.cursor.lastValue = c;
        if (c == -1) s.cursor.repeatCount = EndRepeat;
        return c;
    }
    int16_t n = decodeSymbol(s);
    s.cursor.repeatCount = n;
    if (n == 0) return RunMarker;  // a literal 0x90
    s.cursor.repeatCount = (int16_t)(s.cursor.repeatCount - 2);
    return s.cursor.lastValue;
}

template <int16_t (*Expand)(SqueezeState&)>
[[gnu::always_inline]] static inline char* squeezedLine(char* buf, SqueezeState& s) {
    uint16_t n = 0;
    while (n < LineBufferSize - 1) {
        int16_t c = Expand(s);
        if (c == -1) {
            // A last line without LF is given as it is, as the plain side does.
            if (n == 0) return nullptr;
            break;
        }
        buf[n] = (char)c;
        if (c == Cr) continue;  // overwritten by the next character
        ++n;
        if (c == Lf) break;
    }
    buf[n] = '\0';
    return buf;
}

// The straightforward reader, for the differential tests. (No caller in TAVIK.COM: the link
// drops it.)
char* readSqueezedLineByTree(char* buf, SqueezeState& s) { return squeezedLine<readExpanded>(buf, s); }

static_assert(LineBufferSize - 1 == TableLineChars, "the table loops' line length");

int16_t tableSlowChar(void* state) { return readExpanded(*(SqueezeState*)state); }

// readSqueezedLineByTree's line, in the same state, most characters decoded by tableRun (one
// look-up each, the bit state in registers): whenever no run is pending and the next bit is in
// a byte already read. What the table does not give (run markers, the end, codes longer than
// its 8 bits, the last bytes of the buffer or of the line's room) goes one character at a time
// through readExpanded, the tree walked bit by bit. With skip set, lines that do not begin
// with '.' are passed over and the next one that does is given.
template <bool Skip>
[[gnu::always_inline]] static inline int16_t tableLine(char* buf, SqueezeState& s) {
    constexpr uint8_t skip = Skip;
    RawFile& r = s.file;
    uint16_t n = 0;
    for (;;) {
        if (n == LineBufferSize - 1) {
            // A line of 255 characters is given as it stands; the rest is the next line.
            if (!skip || buf[0] == '.') break;
            n = 0;
        }
        if (s.cursor.lookup != nullptr && s.cursor.repeatCount <= 0 && (uint16_t)s.cursor.bitIndex <= 7) {
            TableRun run;
            uint16_t count = (uint16_t)(7 - s.cursor.bitIndex);
            run.in = r.buffer + r.next;
            run.inEnd = r.buffer + r.fill;
            run.out = buf + n;
            run.outEnd = buf + (LineBufferSize - 1);
            run.line = skip ? buf : ".";
            run.table = s.cursor.lookup;
            run.bits = ((uint16_t)s.cursor.currentByte >> 1) & ((1u << count) - 1);
            run.count = (uint8_t)count;
            run.last = (uint8_t)s.cursor.lastValue;
            run.escape = RunMarker;
            run.nodes = s.nodes[0];
            uint16_t ended = tableRun(run);
            // Back to the byte of the last bit used: the buffer's whole bytes go back to the
            // input, what is left of that byte is currentByte above its bit 0.
            uint16_t next = (uint16_t)(run.in - r.buffer - (run.count >> 3));
            uint16_t left = run.count & 7;
            if (next != r.next || left != count) {
                s.cursor.lastValue = run.last;
                r.next = next;
                s.cursor.bitIndex = (int16_t)(7 - left);
                s.cursor.currentByte = (int16_t)((run.bits & ((1u << left) - 1)) << 1);
            }
            n = (uint16_t)(run.out - buf);  // the loop leaves room: never a full line
            if (ended) break;
        }
        int16_t c = readExpanded(s);
        if (c == -1) {
            // A last line without LF is given as it is, as the plain side does.
            if (n == 0 || (skip && buf[0] != '.')) return -1;
            break;
        }
        buf[n] = (char)c;
        if (c == Cr) continue;  // overwritten by the next character
        ++n;
        if (c == Lf) {
            if (!skip || buf[0] == '.') break;
            n = 0;
        }
    }
    buf[n] = '\0';
    return (int16_t)n;
}

StartupOnly int16_t readSqueezedLineSkipping(char* buf, SqueezeState& s) { return tableLine<true>(buf, s); }

// For the differential tests: the same line by line. (No caller in TAVIK.COM: the link drops it.)
char* readSqueezedLineFast(char* buf, SqueezeState& s) { return tableLine<false>(buf, s) < 0 ? nullptr : buf; }

StartupOnly FramePos squeezedTell(SqueezeState& s) {
    if (s.cursor.lastValue == -1 && s.cursor.repeatCount > 0) return EndOfData;
    uint32_t state = (uint32_t)(int32_t)(s.cursor.repeatCount * 8 + s.cursor.bitIndex);
    return (FramePos)((uint32_t)rawTell(s.file) + (state << 20));
}

int16_t squeezedSeek(SqueezeState& s, FramePos p) {
    if (p == EndOfData) {
        s.cursor.repeatCount = EndRepeat;
        s.cursor.lastValue = -1;
        s.cursor.bitIndex = 8;
        s.cursor.currentByte = -1;
        (void)rawReset(s.file, OffsetLimit);  // past any accepted file: decoding stays ended
        return 0;
    }
    int32_t t = p >> 20;
    s.cursor.repeatCount = (int16_t)(t >> 3);
    // A pending run can only be one of line feeds, since positions are taken after lines;
    // with no run pending LF is still the value just given, should a run marker follow.
    s.cursor.lastValue = Lf;
    s.cursor.bitIndex = (int16_t)(t & 7);
    int32_t offset = p & OffsetMask;
    int16_t c = rawSeek(s.file, offset - 1) == 0 ? rawGet(s.file) : (int16_t)-1;
    s.cursor.currentByte = (int16_t)(c < 0 ? -1 : (c >> s.cursor.bitIndex));
    return 0;
}
