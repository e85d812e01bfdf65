// TAVIK.COM's hand-written routines (platform/dos/*.S) run on the emulated 386 out of the built image, against their C++ bodies (platform/host) on the same state.
#pragma once
#include <stdint.h>
#include <string>
#include "platform/tablerun.h"
#include "platform/textscan.h"

namespace asmtwin {

// While one lives, every call of takeLine, skipLines, passLines, passLine, tableRun, tableReadLine and readPlainLine that host code
// makes (the test executable is linked with --wrap for them) runs TAVIK.COM's routine as well,
// from the same state: a difference in anything either gives back or writes fails the test
// that made the call, naming the routine, its input and both results. The host body's results
// stand, so the caller goes on as without the check.
class Check {
public:
    Check();
    ~Check();
    Check(const Check&) = delete;
    Check& operator=(const Check&) = delete;
    // The calls compared since this check began.
    unsigned calls() const;

private:
    unsigned start_;
};

// The DOS routines alone, on the emulated 386: the state given in, the results written back to
// it as the C++ body would leave them. fault is empty, or says what went wrong in the emulator
// (no return, a register the caller keeps changed, a write past the line).
uint16_t dosTakeLine(LineTake& t, const uint8_t* p, uint16_t n, std::string& fault);
uint16_t dosSkipLines(const uint8_t* p, uint16_t n, std::string& fault);
// s.p, s.hit (s.from) and s.lines as the routine leaves them; at most 8192 bytes of input and
// 31 characters of text.
void dosPassLines(LineSieve& s, std::string& fault, bool one = false);  // one: passLine
// run.out..run.outEnd and run.line (when it lies in that room) are written; at most 1024 bytes
// of room and 8192 of input.
uint16_t dosTableRun(TableRun& run, std::string& fault);

}  // namespace asmtwin
