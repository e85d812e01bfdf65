// A DOS file read as raw bytes through one buffer: the byte reader under the hypertext file access.
#pragma once
#include <stdint.h>
#include "platform/dosapi.h"

// rawGet results besides a byte.
constexpr int16_t RawEnd = -1;
constexpr int16_t RawError = -2;

// A DOS file read as raw bytes through one buffer. The file's own position always stands at
// bufferStart + fill, so the offset of the next byte delivered is bufferStart + next.
struct RawFile {
    DosHandle handle;
    uint16_t fill;        // bytes in the buffer
    uint16_t next;        // index of the next byte to deliver
    int32_t bufferStart;  // file offset of buffer[0]
    uint8_t* buffer;
    uint16_t capacity;  // bytes asked for per DOS read
};

// Reads the buffer again from DOS, from where it ends: its first byte (next then 1), or
// RawEnd or RawError with the buffer empty. textscan.S's plainRefill calls it too.
extern "C" int16_t rawRefill(RawFile& f);
inline int16_t rawGet(RawFile& f) { return f.next < f.fill ? f.buffer[f.next++] : rawRefill(f); }
inline int32_t rawTell(const RawFile& f) { return f.bufferStart + f.next; }
// Makes offset the next byte read; within the buffer no DOS call is made. 0, or -1.
int16_t rawSeek(RawFile& f, int32_t offset);
// Drops the buffer and puts the file at offset with INT 21h AH=42h. 0, or -1.
int16_t rawReset(RawFile& f, int32_t offset);
