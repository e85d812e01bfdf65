// Hypertext file access: one line-reading interface over plain and squeezed files.
#pragma once
#include <stdint.h>
#include "platform/dosapi.h"
#include "platform/textscan.h"

// Position token from hyperTell, handed back to hyperSeek on the same file.
// Plain file: byte offset as stored. Squeezed file: packed decoder state.
typedef int32_t FramePos;

enum HyperFileKind : uint8_t { HyperPlain = 1, HyperSqueezed = 2 };

// Lines are read into buffers of this size: at most 255 characters and a NUL.
constexpr uint16_t LineBufferSize = 256;

struct HyperFile;  // defined by the file-access code; callers hold it by pointer

// Opens name for reading: the open file, or nullptr (also for a character device such as NUL).
// DOS has no text mode; the reader itself takes CR LF and LF line ends.
HyperFile* hyperOpen(const char* name);
// The same for a book of a shelf, read through buffer (RawBufferSize bytes, another file's):
// the file's own structures are taken from the heap, the buffer is not.
HyperFile* hyperOpenShared(const char* name, uint8_t* buffer);
// Gives buf holding the next line (NUL-terminated, LF kept, no CR), or nullptr at the end.
// With a sieve (a search's), the next line that may hold the sieve's text: the lines before it,
// which cannot (passLines of platform/textscan.h says which), are not given but added to
// sieve->lines. A line that begins with '.' is always given.
char* hyperReadLine(char* buf, HyperFile* f, LineSieve* sieve = nullptr);
FramePos hyperTell(HyperFile* f);
// 0 when the file stands at p; -1 when a plain file cannot be positioned.
int16_t hyperSeek(HyperFile* f, FramePos p);
int16_t hyperRewind(HyperFile* f);
// Puts f on a larger read buffer, bytes long, at the same place and for good: the memory a
// resident copy keeps that nothing uses. Worth it from GrownBufferMin bytes on, when a frame
// or a search takes fewer DOS reads; more than GrownBufferMax would read ahead too much from
// a slow disk for a frame shown.
void hyperGrowBuffer(HyperFile* f, uint8_t* buffer, uint16_t bytes);
constexpr uint16_t GrownBufferMin = 1024;
constexpr uint16_t GrownBufferMax = 4096;
// The DOS handle the file is read through; NoHandle for none.
DosHandle hyperHandle(HyperFile* f);
// 0 when closed, -1 when the close failed; f is released either way.
int16_t hyperClose(HyperFile* f);
