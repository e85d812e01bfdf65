// Plain text taken from a read buffer a run at a time, with the platform's string instructions.
#pragma once
#include <stdint.h>
#include "platform/rawfile.h"

// One line being taken, across as many runs of a buffer as it spans.
struct LineTake {
    char* line;        // its characters go to line[count] on, when kept
    uint16_t count;    // its characters so far (CRs are none)
    uint8_t keep;      // set: characters are stored; a first character '.' sets it
    uint8_t complete;  // set once its LF is taken or it holds LineTakeMax characters
};

// A line holds at most this many characters (and then a NUL, which takeLine does not write).
constexpr uint16_t LineTakeMax = 255;

// scanFor(p, c, n): the index of the first of the n bytes at p equal to c, or n when none is;
// n must be above 0. In DOS one REPNE SCASB, inline.
//
// takeLine(t, p, n): takes what belongs to the line t from the n bytes at p (n above 0, t not
// complete) and gives the count of bytes used. CRs are passed over wherever they stand; the
// line ends after its LF or its LineTakeMax-th character, or goes on in the next run. The
// bytes are searched a run at a time: LF once per line, CR once for a line that is kept or has
// no LF in the run; a line not kept is found by its LF alone. The runs hold no 0x1A: the
// readers end them before one (it ends a text file).
//
// skipLines(p, n): the count of bytes at the start of the n bytes at p (p at the start of a
// line) that are whole lines not to keep: each ends in an LF within LineTakeMax bytes of its
// first byte that is not a CR, and that byte is not '.'. One REPNE SCASB a line in DOS. What
// follows is for takeLine: a line to keep, a longer one, or one that runs past the n bytes.
extern "C" uint16_t takeLine(LineTake* t, const uint8_t* p, uint16_t n);
extern "C" uint16_t skipLines(const uint8_t* p, uint16_t n);

// Lines that a text looked for cannot stand in, passed over the way skipLines passes over
// those that are no directives.
struct LineSieve {
    const uint8_t* p;    // the first byte of the next line, moved on over the lines passed
    const uint8_t* end;  // the bytes from here on are not looked at
    const char* text;    // the text: letters in either case, no CR, LF or NUL in it
    uint16_t lines;      // lines passed: passLines adds to it, and stops at FFFFh
    // The first place from from on, before end, where the text may stand, or end: kept from
    // one call to the next. 0 whenever the bytes from from on may have changed: readPlainLine
    // looks for it again when its buffer holds other bytes of the file than at (the offset of
    // the buffer's first byte when it was found).
    const uint8_t* from;
    const uint8_t* hit;
    int32_t at;
};

// passLines(s): passes over the lines from s->p that are whole (each ends in an LF before s->end
// and holds LineTakeMax bytes at most), whose first byte that is not a CR is not '.', and that
// hold no place where the text may stand: a byte that is its first character, in either case,
// from which the bytes agree with the text, letters folded, to its end, or up to a CR or a '~'
// (a reader drops CRs, the display link markers) or s->end. Per line one REPNE SCASB for its
// LF; the places are looked for a REPNE SCASB for each case of the first character at a time.
// s->p then stands at the line that stopped it (or at s->end).
extern "C" void passLines(LineSieve* s);
// passLine(s): the one line from s->p to s->end, which a reader has whole (a squeezed file's
// decoded line, whatever bytes it holds), passed over as passLines would pass a line: unless
// its first byte is '.' or a place where the text may stand lies in it. Then s->p = s->end and
// one more line counted. from and hit are not used.
extern "C" void passLine(LineSieve* s);

// A plain text file read through a RawFile: a 0x1A ends its text, and the readers deliver no
// CR.
struct PlainText {
    uint8_t ended;  // the end of the file or of the text met: reads give nothing until a seek
    uint8_t error;  // a read failed
    RawFile plain;
    // The offset where the text ends (its first 0x1A, or the end of the file) once a read has
    // met it, TextEndUnknown before. The readers take no byte from there on, and no buffer is
    // searched for a 0x1A again.
    int32_t textEnd;
};
constexpr int32_t TextEndUnknown = 0x7FFFFFFF;

// readPlainLine(buf, t, sieve): the next line of t into buf (at most LineTakeMax characters, LF
// kept, CRs dropped, NUL-terminated), or nullptr at the end or after a failed read; with a
// sieve (or nullptr) the lines it passes over first are not given but counted. plainRefill(t)
// reads the buffer again (next 0) and notes the text's end once met (a 0x1A in the buffer, or
// the end of the file): the bytes now in the buffer, 0 at the end or after a failed read
// (error set).
extern "C" char* readPlainLine(char* buf, PlainText* t, LineSieve* sieve);
extern "C" uint16_t plainRefill(PlainText* t);

#include "textscan_impl.h"  // body chosen by include path: platform/dos or platform/host
