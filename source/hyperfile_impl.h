// Inside the hypertext file access: the buffered byte reader and the squeezed decoder state.
#pragma once
#include <stdint.h>
#include "platform/dosapi.h"
#include "platform/rawfile.h"
#include "platform/tablerun.h"
#include "platform/textscan.h"
#include "source/hyperfile.h"

// Bytes fetched per DOS read (INT 21h AH=3Fh). Kept small: it stays resident with the file.
constexpr uint16_t RawBufferSize = 256;
// While the index is built the reader borrows a larger buffer from the free heap (about four
// DOS reads per KB become fewer than one): this many bytes, when that much is free.
constexpr uint16_t StartupBufferSize = 3488;
// The decoding state of a squeezed file (zero-filled at open).
struct SqueezeState {
    RawFile file;
    int16_t nodes[256][2];  // children on a 0 bit and on a 1 bit; negative: leaf -(value+1)
    int16_t nodeCount;
    // The bit last used, the pending run, the look-up table (TableEntries entries in the room
    // of nodes the tree leaves free, or while the index is built in the borrowed buffer):
    // what platform/tablerun.h's loops read and advance.
    TableCursor cursor;
    FramePos dataStart;
    void* block;  // the heap block holding this state
};

// The plain side's state (ended, error, the stream plain, textEnd) is PlainText's
// (platform/textscan.h), which the plain reader works on.
struct HyperFile : PlainText {
    HyperFileKind kind;
    uint8_t sharedBuffer;  // the read buffer is another file's (a book's, the shelf's): never freed here
    SqueezeState* squeeze;
    void* block;  // the heap block holding this HyperFile
};

// The heap hands out word-aligned blocks; these structures hold 32-bit fields and pointers,
// so they are placed at a suitably aligned address inside a slightly larger block.
void* alignedAlloc(uint16_t size, uint16_t align, void** block);

// The squeezed side. openSqueezed takes f with f->plain standing right after the magic word;
// on failure it closes the file and releases f.
HyperFile* openSqueezed(HyperFile* f);
// The next line, every character through readExpanded, the tree walked bit by bit.
char* readSqueezedLineByTree(char* buf, SqueezeState& s);
// The same line, in the same state, most characters decoded by platform/tablerun.h's loops
// when the state has a look-up table: readSqueezedLine the pop-up's (tableReadLine),
// readSqueezedLineFast with tableRun, the start-up's loop, for the differential tests (the
// start-up itself reads through readSqueezedLineSkipping). A search's sieve passes over lines.
inline char* readSqueezedLine(char* buf, SqueezeState& s, LineSieve* sieve = nullptr) {
    return tableReadLine(s.cursor, buf, &s, sieve);
}
char* readSqueezedLineFast(char* buf, SqueezeState& s);
FramePos squeezedTell(SqueezeState& s);
int16_t squeezedSeek(SqueezeState& s, FramePos p);
int16_t readExpanded(SqueezeState& s);
int16_t decodeSymbol(SqueezeState& s);
// The start-up's reader: the next line that begins with '.' (those before it are passed over)
// as readSqueezedLineFast reads it, and the count of its characters, or -1 at the end.
int16_t readSqueezedLineSkipping(char* buf, SqueezeState& s);
// Fills a look-up table of TableEntries entries from the tree and makes it s's, unless s has
// one already (in its own nodes). The start-up lends it room while the index is built; the end
// of the loan takes a table there away again.
void buildLookup(SqueezeState& s, uint16_t* lookup);
inline void endLookupLoan(SqueezeState& s, const uint16_t* room) {
    if (s.cursor.lookup == room) s.cursor.lookup = nullptr;
}
// What hyperReadLine gives for a plain file, read a byte at a time: the reference it and the
// start-up's reader are tested against.
char* readPlainLineByBytes(char* buf, HyperFile* f);
// Gives the length of the next line that begins with '.' (as hyperReadLine reads it), the line
// in buf, or -1 at the end: the frame index needs no other line, and the lines before it are
// passed over.
// Between borrowStartupBuffer and the last of these reads nothing else reads or seeks the file.
int16_t readDirectiveLine(char* buf, HyperFile* f);
// The index's buffer: a loan of StartupBufferSize bytes from the free top of the heap
// (heapLend) for the file's reads, with the look-up table of a squeezed file above them.
// borrow gives the file's own buffer, or nullptr when nothing was lent; return puts the file
// back on its own buffer, at the same position, and gives the heap its room back. The frame
// index returns the loan when a frame name finds no room without it, and at its end.
uint8_t* borrowStartupBuffer(HyperFile* f);
void returnStartupBuffer(HyperFile* f, uint8_t* own);
