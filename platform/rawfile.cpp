// A DOS file read as raw bytes through one buffer: refill, seek and reset.
#include "platform/rawfile.h"

extern "C" int16_t rawRefill(RawFile& f) {
    f.bufferStart += f.fill;
    f.fill = 0;
    f.next = 0;
    int16_t n = dosRead(f.handle, f.buffer, f.capacity);
    if (n < 0) return RawError;
    if (n == 0) return RawEnd;
    f.fill = (uint16_t)n;
    return f.buffer[f.next++];
}

int16_t rawReset(RawFile& f, int32_t offset) {
    if (offset < 0 || dosSeek(f.handle, offset, 0) < 0) return -1;  // AH=42h AL=0
    f.bufferStart = offset;
    f.fill = 0;
    f.next = 0;
    return 0;
}

int16_t rawSeek(RawFile& f, int32_t offset) {
    if (offset >= f.bufferStart && offset <= f.bufferStart + f.fill) {
        f.next = (uint16_t)(offset - f.bufferStart);
        return 0;
    }
    return rawReset(f, offset);
}
