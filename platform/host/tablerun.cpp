// Table decoding of Huffman-coded bytes, host body: the loop of platform/dos/tablerun.S in C++.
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
            if (child >= 0 || value > 255 || value == 0x90) break;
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
