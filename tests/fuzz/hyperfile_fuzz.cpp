// Fuzz target: arbitrary bytes as a help file, through open, read, tell, seek, rewind and indexing.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>
#include "platform/host/pcmodel.h"
#include "source/frameindex.h"
#include "source/hyperfile.h"
#include "source/hyperfile_impl.h"
#include "program.h"
#include "viewer/viewer.h"

namespace {

// A fault the sanitizers cannot see: a broken promise of the reading interface.
void check(bool ok) {
    if (!ok) __builtin_trap();
}

const std::string& inputPath() {
    static const std::string path = "/tmp/tavik-fuzz-" + std::to_string(getpid()) + ".hlp";
    return path;
}

// One line as delivered: NUL-terminated within the buffer, at most 255 characters; a plain
// file never gives a CR, and a LF only as the last character.
size_t checkLine(const char* buf, bool plain) {
    const char* nul = (const char*)memchr(buf, 0, LineBufferSize);
    check(nul != nullptr);
    size_t n = (size_t)(nul - buf);
    check(n <= 255);
    if (plain) {
        for (size_t i = 0; i < n; ++i) check(buf[i] != '\r' && (buf[i] != '\n' || i == n - 1));
    }
    return n;
}

void exercise(HyperFile* f, const uint8_t* data, size_t size, bool plain) {
    char buf[LineBufferSize];
    struct Mark {
        FramePos pos;
        std::string line;  // the line read right after the position
        bool had;
    };
    std::vector<Mark> marks;
    bool ended = false;
    for (int lines = 0; lines < 20000 && !ended; ++lines) {
        FramePos p = hyperTell(f);
        char* got = hyperReadLine(buf, f);
        if (marks.size() < 64 && lines % 3 == 0)
            marks.push_back({p, got ? std::string(buf, checkLine(buf, plain)) : "", got != nullptr});
        ended = got == nullptr;
        if (got) checkLine(buf, plain);
    }
    if (ended) check(hyperReadLine(buf, f) == nullptr);  // the end lasts
    for (const Mark& m : marks) {
        check(hyperSeek(f, m.pos) == 0);
        char* got = hyperReadLine(buf, f);
        if (got) checkLine(buf, plain);
        // A plain file returns exactly; a squeezed one restores a pending run as LF, which a
        // damaged file may have had otherwise.
        if (plain) check((got != nullptr) == m.had && (!got || m.line == buf));
    }
    check(hyperRewind(f) == 0);
    if (hyperReadLine(buf, f)) checkLine(buf, plain);
    // Positions no tell gave: still no fault, whatever they read.
    for (size_t i = 0; i + 4 <= size && i < 32; i += 4) {
        FramePos p;
        memcpy(&p, data + i, 4);
        (void)hyperSeek(f, p);
        if (hyperReadLine(buf, f)) checkLine(buf, plain);
    }
}

// The start-up's reader (the borrowed buffer, the look-up table, plain lines skimmed, squeezed
// lines that are no directives passed over) against
// hyperReadLine on a second handle: the same lines where it stores them, the same positions,
// the same end. Gives the frames the straightforward reading finds: name and position; complete
// tells whether it reached the end of the data (a damaged squeezed file can expand to more
// lines than are compared).
std::vector<std::pair<std::string, FramePos>> compareFastReading(const char* name, bool& complete) {
    std::vector<std::pair<std::string, FramePos>> frames;
    complete = false;
    HyperFile* a = hyperOpen(name);
    HyperFile* b = hyperOpen(name);
    check((a == nullptr) == (b == nullptr));
    if (a == nullptr) return frames;
    uint8_t* own = borrowStartupBuffer(b);
    char bufA[LineBufferSize], bufB[LineBufferSize];
    // The start-up reader gives only the lines that begin with '.': a goes on to the next of
    // those before each comparison. The pop-up's reader (hyperReadLine: for a squeezed file the
    // table loop on the file's own buffer, for a plain one the run-at-a-time reader) goes along
    // on a third handle against the tree walked bit by bit or the bytes read one at a time.
    bool squeezed = a->kind == HyperSqueezed;
    HyperFile* c = hyperOpen(name);
    char bufC[LineBufferSize];
    for (int lines = 0; lines < 40000; ++lines) {
        char* la = squeezed ? readSqueezedLineByTree(bufA, *a->squeeze) : readPlainLineByBytes(bufA, a);
        if (c != nullptr) {
            char* lc = hyperReadLine(bufC, c);
            check((la != nullptr) == (lc != nullptr) && hyperTell(a) == hyperTell(c));
            check(la == nullptr || strcmp(bufA, bufC) == 0);
        }
        if (la != nullptr && bufA[0] != '.') continue;
        bool gotB = readDirectiveLine(bufB, b) >= 0;
        check((la != nullptr) == gotB);
        check(hyperTell(a) == hyperTell(b));
        if (la == nullptr) {
            complete = true;
            break;
        }
        check(strcmp(bufA, bufB) == 0);
        if (strncmp(bufA, ".FRAME", 6) == 0) {
            std::string line = bufA;
            if (!line.empty() && line.back() == '\n') line.pop_back();
            size_t blank = line.find(' ');
            frames.push_back({blank == std::string::npos ? "" : line.substr(blank + 1), hyperTell(a)});
        }
    }
    returnStartupBuffer(b, own);
    if (c != nullptr) (void)hyperClose(c);
    (void)hyperClose(b);
    (void)hyperClose(a);
    return frames;
}

// Whether the line, as the search reads it (up to a NUL, link markers dropped or not), holds
// text with letters folded.
bool holds(const char* line, const char* text, bool markers) {
    char copy[LineBufferSize];
    strcpy(copy, line);
    if (markers) dropMarkup(copy);
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; };
    for (const char* at = copy; *at != 0; ++at) {
        size_t k = 0;
        while (text[k] != 0 && fold(at[k]) == fold(text[k])) ++k;
        if (text[k] == 0) return true;
    }
    return false;
}

// The search's sieved reading against the straightforward one: each line it gives is the
// reference's line of its number, with the position after it; each it passes over begins with
// no '.' and cannot hold the text.
void compareSievedReading(const char* name, const char* text) {
    HyperFile* a = hyperOpen(name);
    HyperFile* b = hyperOpen(name);
    check((a == nullptr) == (b == nullptr));
    if (a == nullptr) return;
    bool squeezed = a->kind == HyperSqueezed;
    LineSieve sieve = {nullptr, nullptr, text, 0, nullptr, nullptr, -1};
    char bufA[LineBufferSize], bufB[LineBufferSize];
    uint16_t line = 0;
    bool pending = false;  // b has given the line numbered sieve.lines, not yet met by a
    bool ended = false;    // b has met the end: every line left is passed over
    for (int lines = 0; lines < 40000 && line < 60000; ++lines) {
        if (!pending && !ended) {
            sieve.lines = line;
            pending = hyperReadLine(bufB, b, &sieve) != nullptr;
            ended = !pending;
            if (ended) sieve.lines = 0xFFFF;
        }
        char* la = squeezed ? readSqueezedLineByTree(bufA, *a->squeeze) : readPlainLineByBytes(bufA, a);
        if (la == nullptr) {
            check(!pending);
            break;
        }
        if (line < sieve.lines) {
            check(bufA[0] != '.' && !holds(bufA, text, false) && !holds(bufA, text, true));
        } else {
            check(pending && line == sieve.lines && strcmp(bufA, bufB) == 0 && hyperTell(a) == hyperTell(b));
            pending = false;
        }
        ++line;
    }
    (void)hyperClose(b);
    (void)hyperClose(a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* out = fopen(inputPath().c_str(), "wb");
    if (!out) return 0;
    fwrite(data, 1, size, out);
    fclose(out);

    auto model = std::make_unique<PcModel>();
    ModelCopy& copy = model->load("");
    model->entryPoint = [&] {
        const char* name = inputPath().c_str();
        HyperFile* f = hyperOpen(name);
        if (f == nullptr) return;
        bool plain = size < 2 || !(data[1] == 0xFF && (data[0] == 0x76 || data[0] == 0x67));
        exercise(f, data, size, plain);
        check(hyperClose(f) == 0);

        // A search text of one to three characters from the input itself, none a control one.
        char text[4] = {'e', 0, 0, 0};
        for (size_t i = 0; i < 3 && i < size && data[i] >= 0x20 && data[i] < 0x7F; ++i) text[i] = (char)data[i];
        compareSievedReading(name, text);

        bool complete;
        std::vector<std::pair<std::string, FramePos>> expected = compareFastReading(name, complete);
        SourceState& s = program().source;
        s.sourceFile = hyperOpen(name);
        check(s.sourceFile != nullptr);
        LoadResult indexed = buildFrameIndex();  // may stop early: too many frames, no memory
        int16_t frames = s.frameCount;
        // The table the fast readers built is the straightforward reading's, as far as it got.
        if (indexed == LoadResult::Loaded && complete) check(expected.size() == (size_t)frames);
        check(expected.size() <= (size_t)frames || indexed != LoadResult::Loaded);
        for (int16_t i = 0; i < frames && (size_t)i < expected.size(); ++i)
            check(expected[(size_t)i].first == s.frames[i].name.get() &&
                  expected[(size_t)i].second == framePosition(s.frames[i]));
        check(frames >= 0 && frames <= MaxFrames);
        check(indexed != LoadResult::TooManyFrames || frames == MaxFrames);
        for (int16_t i = 0; i < frames; ++i) {
            check(s.frames[i].name != nullptr && strlen(s.frames[i].name) < 255);
            check(findFrameNoCase(s.frames[i].name) <= i);
            check(findFrameExact(s.frames[i].name) <= &s.frames[i]);
        }
        (void)hyperClose(s.sourceFile);
    };
    model->run(copy);
    return 0;
}
