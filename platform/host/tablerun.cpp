// Table decoding of Huffman-coded bytes, host body: the loops of platform/dos/tablerun.S in C++.
#include "platform/tablerun.h"

uint16_t tableRun(TableRun& run) {
    const uint8_t* in = run.in;
    char* out = run.out;
    uint32_t bits = run.bits;
    uint16_t count = run.count;
    uint8_t last = run.last;
    uint16_t ended = 0;
    for (;;) {
        if (count < TableIndexBits) {
            if (run.inEnd - in < TableRunReadBytes || run.outEnd - out < TableRunRoom) break;
            uint32_t word = (uint32_t)in[0] | (uint32_t)in[1] << 8 | (uint32_t)in[2] << 16 | (uint32_t)in[3] << 24;
            bits |= word << count;
            in += 3;
            count = (uint16_t)(count + 24);
        }
        uint16_t entry = run.table[bits & (TableEntries - 1)];
        if (entry == 0) break;
        if ((entry & TableDeep) == TableDeep) {
            // On in the tree from the node the first 8 bits lead to, with the bits at hand.
            uint16_t walked = TableIndexBits;
            int16_t child = (int16_t)(entry & 0xFF);
            while (child >= 0 && walked < count) {
                child = run.nodes[2 * child + ((bits >> walked) & 1)];
                ++walked;
            }
            int16_t value = (int16_t)~child;
            if (child >= 0 || value > 255 || value == run.escape) break;
            entry = (uint16_t)((uint16_t)value | (walked << TableLengthShift));
            if (value == '\r' || value == '\n') entry |= TableLineChar;
        }
        uint16_t length = (uint16_t)((entry >> TableLengthShift) & TableLengthMask);
        bits >>= length;
        count = (uint16_t)(count - length);
        last = (uint8_t)entry;
        if (!(entry & TableLineChar)) {
            *out++ = (char)last;
        } else if (last == '\n') {
            *out++ = (char)last;
            if (run.line[0] == '.') {
                ended = 1;
                break;
            }
            out -= out - run.line;  // back to where the line began
        }
    }
    run.in = in;
    run.out = out;
    run.bits = bits;
    run.count = (uint8_t)count;
    run.last = last;
    return ended;
}

// A run of characters from the table: what tableReadLine's loop decodes, from out on. Gives
// the new out; ended is set when a LF ended the line.
static char* tableLineRun(TableCursor& c, char* line, char* out, bool& ended) {
    const uint8_t* buffer = *c.buffer;
    uint16_t next = *c.next;
    // The next bits: bit p (1..8) on of the byte at, the one holding the bit last used.
    if (c.lookup == nullptr || c.repeatCount > 0 || (uint16_t)c.bitIndex > 7 || next == 0 ||
        c.currentByte != buffer[next - 1] >> c.bitIndex)
        return out;
    const uint8_t* at = buffer + next - 1;
    const uint8_t* last = buffer + *c.fill - 1;  // a 16-bit window needs the byte after at
    uint16_t p = (uint16_t)(c.bitIndex + 1);
    bool decoded = false, cr = false;  // cr: the last character decoded is a CR, dropped
    for (;;) {
        if (p > 8) {
            p = (uint16_t)(p - 8);
            ++at;
        }
        if (at >= last || out > line + (TableLineChars - TableLineRoom)) break;
        uint16_t entry = c.lookup[((at[0] | at[1] << 8) >> p) & (TableEntries - 1)];
        if (entry == 0 || (entry & TableDeep) == TableDeep) break;
        char ch = (char)entry;
        p = (uint16_t)(p + ((entry >> TableLengthShift) & TableLengthMask));
        decoded = true;
        cr = (entry & TableLineChar) && ch == '\r';
        if (cr) continue;
        *out++ = ch;
        if (entry & TableLineChar) {
            ended = true;
            break;
        }
    }
    if (decoded) {
        if (p > 8) {
            p = (uint16_t)(p - 8);
            ++at;
        }
        c.lastValue = cr ? '\r' : (uint8_t)out[-1];
        c.bitIndex = (int16_t)(p - 1);
        c.currentByte = (int16_t)(*at >> (p - 1));
        *c.next = (uint16_t)(at + 1 - buffer);
    }
    return out;
}

char* tableReadLine(TableCursor& c, char* line, void* state, LineSieve* sieve) {
    for (;;) {
        char* out = line;
        for (;;) {
            bool ended = false;
            out = tableLineRun(c, line, out, ended);
            if (ended || out == line + TableLineChars) break;
            int16_t ch = tableSlowChar(state);
            if (ch == -1) {
                if (out == line) return nullptr;
                break;
            }
            *out = (char)ch;
            if (ch == '\r') continue;  // overwritten by the next character
            ++out;
            if (ch == '\n') break;
        }
        if (sieve != nullptr) {
            // The next line goes over a line the sieve passes over (one line, even when a
            // damaged tree's value above 255 put a 0Ah byte into it).
            sieve->p = (const uint8_t*)line;
            sieve->end = (const uint8_t*)out;
            passLine(sieve);
            if (sieve->p == sieve->end) continue;
        }
        *out = '\0';
        return line;
    }
}
