// The squeezed side of the hypertext file access: header, Huffman and run-length decoding.
#include <string.h>
#include "platform/dosapi.h"
#include "platform/heap.h"
#include "platform/startup_only.h"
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
        heapFree(f->plain.buffer);
        heapFree(f->block);
        return nullptr;
    }
    s->block = block;
    s->file = f->plain;
    s->bitIndex = 7;
    f->kind = HyperSqueezed;
    f->squeeze = s;

    (void)readWord(s->file);  // checksum, never compared
    while (rawGet(s->file) > 0) {
    }  // the stored file name, up to and including its NUL
    s->nodeCount = readWord(s->file);
    if (s->nodeCount < 0 || s->nodeCount > 256) {
        (void)hyperClose(f);
        return nullptr;
    }
    s->nodes[0][0] = -(EndSymbol + 1);
    s->nodes[0][1] = -(EndSymbol + 1);
    for (int16_t i = 0; i < s->nodeCount; ++i) {
        for (int16_t b = 0; b < 2; ++b) {
            // A child beyond the 256 nodes is damage: it ends the data as the end symbol does.
            int16_t child = readWord(s->file);
            s->nodes[i][b] = child > 255 ? (int16_t)-(EndSymbol + 1) : child;
        }
    }
    s->dataStart = squeezedTell(*s);
    return f;
}

// Each of the 2^LookupBits bit patterns (first bit in bit 0) walked from the root: the
// character it ends at and after how many bits. The rest stays 0, for decodeSymbol: longer
// codes, the run marker, the end symbol and a damaged table's leaves beyond it.
StartupOnly void buildLookup(SqueezeState& s, uint16_t* lookup) {
    s.lookup = lookup;
    for (uint16_t pattern = 0; pattern < (1u << LookupBits); ++pattern) {
        const int16_t* node = s.nodes[0];
        uint16_t entry = 0;
        for (uint16_t length = 1; length <= LookupBits; ++length) {
            int16_t child = node[(pattern >> (length - 1)) & 1];
            if (child < 0) {
                int16_t value = (int16_t)(-(child + 1));
                if (value >= 0 && value < EndSymbol && value != RunMarker)
                    entry = (uint16_t)((uint16_t)value | (length << LookupLengthShift));
                break;
            }
            node = s.nodes[child];
        }
        lookup[pattern] = entry;
    }
}

int16_t decodeSymbol(SqueezeState& s) {
    const int16_t* node = s.nodes[0];
    int16_t bit = s.bitIndex;
    int16_t byte = s.currentByte;
    int16_t child;
    // A valid tree ends every walk within 256 steps; a longer one goes round a cycle of a
    // damaged tree and is taken as the end.
    uint16_t steps = MaxWalk;
    do {
        if (++bit > 7) {
            byte = rawGet(s.file);
            if (byte < 0) {
                s.currentByte = -1;
                s.bitIndex = 8;  // stays past the byte: every later call reads again
                return -1;
            }
            bit = 0;
        } else {
            byte >>= 1;
        }
        child = node[byte & 1];
        if (child < 0) {
            s.bitIndex = bit;
            s.currentByte = byte;
            int16_t value = (int16_t)(-(child + 1));
            return value == EndSymbol ? -1 : value;
        }
        node = s.nodes[child];
    } while (--steps != 0);
    s.bitIndex = bit;
    s.currentByte = byte;
    return -1;
}

// Run-length expansion: 90h n repeats the last value n - 1 more times, 90h 0 is a literal 90h.
int16_t readExpanded(SqueezeState& s) {
    if (s.repeatCount > 0) {
        --s.repeatCount;
        return s.lastValue;
    }
    int16_t c = decodeSymbol(s);
    if (c != RunMarker) {
        s.lastValue = c;
        if (c == -1) s.repeatCount = EndRepeat;
        return c;
    }
    int16_t n = decodeSymbol(s);
    s.repeatCount = n;
    if (n == 0) return RunMarker;  // a literal 0x90
    s.repeatCount = (int16_t)(s.repeatCount - 2);
    return s.lastValue;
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

char* readSqueezedLine(char* buf, SqueezeState& s) { return squeezedLine<readExpanded>(buf, s); }

// readSqueezedLine's line, with most characters decoded by one look-up each in a loop that
// keeps the decoder's state in registers: no run pending, a character whose code the table
// gives, the next byte already in the buffer. Anything else (run markers, the end, codes
// longer than LookupBits, the end of the buffer or of the data, no table) goes one character
// at a time through readExpanded, the tree walked bit by bit.
StartupOnly char* readSqueezedLineFast(char* buf, SqueezeState& s) {
    RawFile& r = s.file;
    const uint16_t* lookup = s.lookup;
    uint16_t n = 0;
    while (n < LineBufferSize - 1) {
        if (lookup != nullptr && s.repeatCount <= 0 && (uint16_t)s.bitIndex <= 7) {
            uint16_t bit = (uint16_t)s.bitIndex;
            uint16_t byte = (uint16_t)s.currentByte;
            const uint8_t* at = r.buffer + r.next;
            const uint8_t* end = r.buffer + r.fill;
            bool lineEnd = false;
            char* out = buf + n;
            char* full = buf + (LineBufferSize - 1);
            while (at < end) {
                uint16_t left = (uint16_t)(7 - bit);
                uint16_t entry = lookup[((byte >> 1) | ((uint16_t)*at << left)) & ((1u << LookupBits) - 1)];
                if (entry == 0) break;
                uint16_t length = (uint16_t)(entry >> LookupLengthShift);
                if (length <= left) {
                    bit = (uint16_t)(bit + length);
                    byte = (uint16_t)(byte >> length);
                } else {
                    bit = (uint16_t)(length - left - 1);
                    byte = (uint16_t)(*at++ >> bit);
                }
                char c = (char)entry;
                s.lastValue = (uint8_t)c;
                *out = c;
                if (c == Cr) continue;  // overwritten by the next character
                ++out;
                if (c == Lf || out == full) {
                    lineEnd = true;
                    break;
                }
            }
            n = (uint16_t)(out - buf);
            s.bitIndex = (int16_t)bit;
            s.currentByte = (int16_t)byte;
            r.next = (uint16_t)(at - r.buffer);
            if (lineEnd) break;
        }
        if (n == LineBufferSize - 1) break;
        int16_t c = readExpanded(s);
        if (c == -1) {
            // A last line without LF is given as it is, as the plain side does.
            if (n == 0) return nullptr;
            break;
        }
        buf[n] = (char)c;
        if (c == Cr) continue;
        ++n;
        if (c == Lf) break;
    }
    buf[n] = '\0';
    return buf;
}

FramePos squeezedTell(SqueezeState& s) {
    if (s.lastValue == -1 && s.repeatCount > 0) return EndOfData;
    uint32_t state = (uint32_t)(int32_t)(s.repeatCount * 8 + s.bitIndex);
    return (FramePos)((uint32_t)rawTell(s.file) + (state << 20));
}

int16_t squeezedSeek(SqueezeState& s, FramePos p) {
    if (p == EndOfData) {
        s.repeatCount = EndRepeat;
        s.lastValue = -1;
        s.bitIndex = 8;
        s.currentByte = -1;
        (void)rawReset(s.file, OffsetLimit);  // past any accepted file: decoding stays ended
        return 0;
    }
    int32_t t = p >> 20;
    s.repeatCount = (int16_t)(t >> 3);
    // A pending run can only be one of line feeds, since positions are taken after lines;
    // with no run pending LF is still the value just given, should a run marker follow.
    s.lastValue = Lf;
    s.bitIndex = (int16_t)(t & 7);
    int32_t offset = p & OffsetMask;
    int16_t c = rawSeek(s.file, offset - 1) == 0 ? rawGet(s.file) : (int16_t)-1;
    s.currentByte = (int16_t)(c < 0 ? -1 : (c >> s.bitIndex));
    return 0;
}
