// Plain text taken from a read buffer a run at a time, with the platform's string instructions.
#pragma once
#include <stdint.h>

// One line being taken, across as many runs of a buffer as it spans.
struct LineTake {
    char* line;        // its characters go to line[count] on, when kept
    uint16_t count;    // its characters so far (CRs are none)
    uint8_t keep;      // set: characters are stored; a first character '.' sets it
    uint8_t complete;  // set once its LF is taken or it holds LineTakeMax characters
    uint8_t ended;     // set at a 0x1A, which ends a text file: the line ends before it
};

// A line holds at most this many characters (and then a NUL, which takeLine does not write).
constexpr uint16_t LineTakeMax = 255;

// scanFor(p, c, n): the index of the first of the n bytes at p equal to c, or n when none is;
// n must be above 0. In DOS one REPNE SCASB, inline.
//
// takeLine(t, p, n): takes what belongs to the line t from the n bytes at p (n above 0, t not
// complete) and gives the count of bytes used. CRs are passed over wherever they stand; the
// line ends after its LF or its LineTakeMax-th character, or goes on in the next run; at a
// 0x1A it ends with t ended, the 0x1A not used. The bytes
// are searched a run at a time: LF once per line, CR once for a line that is kept or has no LF
// in the run, 0x1A once over the line; a line not kept is found by its LF alone.
//
// skipLines(p, n): the count of bytes at the start of the n bytes at p (p at the start of a
// line) that are whole lines not to keep: each ends in an LF within LineTakeMax bytes of its
// first byte that is not a CR, and that byte is not '.'. One REPNE SCASB a line in DOS. What
// follows is for takeLine: a line to keep, a longer one, or one that runs past the n bytes.
extern "C" uint16_t takeLine(LineTake* t, const uint8_t* p, uint16_t n);
extern "C" uint16_t skipLines(const uint8_t* p, uint16_t n);

#include "textscan_impl.h"  // body chosen by include path: platform/dos or platform/host
