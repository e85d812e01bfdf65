// Hypertext file access: storage recognition, the buffered reader and the plain side.
#include "source/hyperfile.h"
#include <string.h>
#include "platform/dosapi.h"
#include "platform/heap.h"
#include "platform/textscan.h"
#include "platform/startup_only.h"
#include "source/hyperfile_impl.h"

// First words (little-endian) that mark the storage of a file.
constexpr uint16_t MagicSqueezed = 0xFF76;
constexpr uint16_t MagicSqueezedOld = 0xFF67;
constexpr uint16_t MagicRefused = 0xFFAB;

constexpr uint8_t CtrlZ = 0x1A;  // ends a text file
constexpr uint8_t Cr = 0x0D;
constexpr uint8_t Lf = 0x0A;

StartupOnly void* alignedAlloc(uint16_t size, uint16_t align, void** block) {
    uint8_t* raw = (uint8_t*)heapAlloc((uint16_t)(size + align - 1));
    *block = raw;
    if (raw == nullptr) return nullptr;
    uintptr_t at = ((uintptr_t)raw + align - 1) & ~(uintptr_t)(align - 1);
    memset((void*)at, 0, size);
    return (void*)at;
}

// Releases what hyperOpen took, latest first, so the heap gets it back.
static void releaseFile(HyperFile* f) {
    if (f->squeeze) heapFree(f->squeeze->block);
    if (!f->sharedBuffer) heapFree(f->plain.buffer);
    heapFree(f->block);
}

StartupOnly static HyperFile* openOn(const char* name, uint8_t* shared) {
    DosHandle h = dosOpenRead(name);
    if (h == NoHandle) return nullptr;
    // NUL, CON, AUX, PRN open under any extension and in any directory: a help file is a
    // file, and a device would read endless zeros or wait for keys.
    if (dosIsDevice(h)) {
        (void)dosClose(h);
        return nullptr;
    }
    void* block;
    HyperFile* f = (HyperFile*)alignedAlloc(sizeof(HyperFile), alignof(HyperFile), &block);
    uint8_t* buffer = f == nullptr ? nullptr : shared != nullptr ? shared : (uint8_t*)heapAlloc(RawBufferSize);
    if (buffer == nullptr) {
        if (f) heapFree(block);
        (void)dosClose(h);
        return nullptr;
    }
    f->block = block;
    f->sharedBuffer = shared != nullptr;
    f->plain.handle = h;
    f->plain.buffer = buffer;
    f->plain.capacity = RawBufferSize;

    // A file shorter than two bytes reads as FFFFh, which is plain text.
    int16_t lo = rawGet(f->plain);
    int16_t hi = lo < 0 ? lo : rawGet(f->plain);
    uint16_t magic = (lo < 0 || hi < 0) ? 0xFFFF : (uint16_t)(lo | (hi << 8));
    if (magic == MagicSqueezed || magic == MagicSqueezedOld) return openSqueezed(f);

    (void)dosClose(h);
    if (magic != MagicRefused) {
        f->plain.handle = dosOpenRead(name);
        if (f->plain.handle != NoHandle) {
            f->kind = HyperPlain;
            f->plain.bufferStart = 0;
            f->plain.fill = 0;
            f->plain.next = 0;
            f->textEnd = TextEndUnknown;
            return f;
        }
    }
    releaseFile(f);
    return nullptr;
}

StartupOnly HyperFile* hyperOpen(const char* name) { return openOn(name, nullptr); }

ShelfStartupOnly HyperFile* hyperOpenShared(const char* name, uint8_t* buffer) { return openOn(name, buffer); }

// The same, a byte at a time: the reference the differential tests hold both readers to.
char* readPlainLineByBytes(char* buf, HyperFile* f) {
    if (f->ended || f->error) return nullptr;
    uint16_t n = 0;
    while (n < LineBufferSize - 1) {
        int16_t c = rawGet(f->plain);
        if (c == RawError) {
            f->error = 1;
            return nullptr;
        }
        if (c == RawEnd || c == CtrlZ) {
            if (c == CtrlZ) --f->plain.next;  // the file stays ended at the 0x1A
            f->ended = 1;
            break;
        }
        if (c == Cr) continue;
        buf[n++] = (char)c;
        if (c == Lf) break;
    }
    if (n == 0) return nullptr;
    buf[n] = '\0';
    return buf;
}

// The bytes from next on that the buffer holds of the text, read from DOS when it is used up
// (as readPlainLine takes them): their count, or 0 at the end (the file then stays ended) or
// after a failed read.
StartupOnly static uint16_t plainRun(HyperFile* f) {
    RawFile& r = f->plain;
    for (;;) {
        if (f->ended | f->error) return 0;
        int32_t text = f->textEnd - r.bufferStart;
        uint16_t end = (uint32_t)text < r.fill ? (uint16_t)text : r.fill;
        if (r.next < end) return (uint16_t)(end - r.next);
        if (end < r.fill || plainRefill(f) == 0) f->ended = 1;
    }
}

// The lines that begin with '.', each given whole, as readPlainLine reads them; whole lines
// that do not are passed over a REPNE SCASB each (skipLines), the rest taken a run at a time
// (takeLine).
StartupOnly static int16_t readDotLine(char* buf, HyperFile* f) {
    RawFile& r = f->plain;
    LineTake t = {buf, 0, 0, 0};
    for (uint16_t run; (run = plainRun(f)) != 0;) {
        const uint8_t* p = r.buffer + r.next;
        if (t.count == 0) {
            uint16_t skipped = skipLines(p, run);
            r.next = (uint16_t)(r.next + skipped);
            if (skipped == run) continue;
            p += skipped;
            run = (uint16_t)(run - skipped);
        }
        r.next = (uint16_t)(r.next + takeLine(&t, p, run));
        if (t.complete) {
            if (t.keep) break;
            t.count = 0;  // a line not kept, longer or across the buffer's end: the next one
            t.complete = 0;
        }
    }
    // At the end, what was left ends no line that begins with '.', or the one it holds.
    if (f->error | !t.keep) return -1;
    buf[t.count] = '\0';
    return (int16_t)t.count;
}

StartupOnly int16_t readDirectiveLine(char* buf, HyperFile* f) {
    if (f->kind == HyperPlain) return readDotLine(buf, f);
    return readSqueezedLineSkipping(buf, *f->squeeze);
}

StartupOnly static RawFile& activeRaw(HyperFile* f) { return f->kind == HyperSqueezed ? f->squeeze->file : f->plain; }

StartupOnly DosHandle hyperHandle(HyperFile* f) { return f == nullptr ? (DosHandle)NoHandle : activeRaw(f).handle; }

// Puts r on another buffer at the same file position; the position is read again from DOS.
StartupOnly static void switchBuffer(HyperFile* f, uint8_t* buffer, uint16_t capacity) {
    RawFile& r = activeRaw(f);
    int32_t at = rawTell(r);
    r.buffer = buffer;
    r.capacity = capacity;
    if (rawReset(r, at) != 0) f->error = 1;
}

constexpr uint16_t LoanBytes = StartupBufferSize + TableEntries * sizeof(uint16_t);

StartupOnly uint8_t* borrowStartupBuffer(HyperFile* f) {
    uint8_t* own = activeRaw(f).buffer;
    uint8_t* loan = (uint8_t*)heapLend(LoanBytes);
    if (loan == nullptr) return nullptr;
    switchBuffer(f, loan, StartupBufferSize);
    if (f->kind == HyperSqueezed) buildLookup(*f->squeeze, (uint16_t*)(loan + StartupBufferSize));
    return own;
}

StartupOnly void hyperGrowBuffer(HyperFile* f, uint8_t* buffer, uint16_t bytes) { switchBuffer(f, buffer, bytes); }

StartupOnly void returnStartupBuffer(HyperFile* f, uint8_t* own) {
    if (own == nullptr) return;
    heapEndLoan(LoanBytes);
    if (f->kind == HyperSqueezed) endLookupLoan(*f->squeeze, (uint16_t*)(activeRaw(f).buffer + StartupBufferSize));
    switchBuffer(f, own, RawBufferSize);
}

char* hyperReadLine(char* buf, HyperFile* f, LineSieve* sieve) {
    if (f->kind == HyperSqueezed) return readSqueezedLine(buf, *f->squeeze, sieve);
    return readPlainLine(buf, f, sieve);
}

StartupOnly FramePos hyperTell(HyperFile* f) {
    if (f->kind == HyperSqueezed) return squeezedTell(*f->squeeze);
    return rawTell(f->plain);
}

int16_t hyperSeek(HyperFile* f, FramePos p) {
    if (f->kind == HyperSqueezed) return squeezedSeek(*f->squeeze, p);
    if (rawSeek(f->plain, p) != 0) return -1;
    f->ended = 0;
    return 0;
}

StartupOnly int16_t hyperRewind(HyperFile* f) {
    if (f->kind == HyperSqueezed) return squeezedSeek(*f->squeeze, f->squeeze->dataStart);
    (void)rawSeek(f->plain, 0);
    f->ended = 0;
    f->error = 0;
    return 0;
}

int16_t hyperClose(HyperFile* f) {
    if (f == nullptr) return -1;
    int16_t result = dosClose(f->kind == HyperSqueezed ? f->squeeze->file.handle : f->plain.handle);
    releaseFile(f);
    return result;
}
