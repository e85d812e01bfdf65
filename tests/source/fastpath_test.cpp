// The fast readers (the start-up's and the pop-up's) against the straightforward ones, on crafted and random files; TAVIK.COM's routines under them against their C++ bodies.
#include <random>
#include "source/hyperfile_impl.h"
#include "viewer/viewer.h"
#include "tests/platform/asm_twin.h"
#include "tests/source/source_fixture.h"
#include "tools/squeezer.h"

namespace {

class FastPathTest : public SourceTest {
protected:
    // Every call of the hand-written routines below runs TAVIK.COM's own as well (asm_twin.h).
    asmtwin::Check twin;
    void TearDown() override {
        EXPECT_GT(twin.calls(), 0u) << "no call reached TAVIK.COM's routines";
        SourceTest::TearDown();
    }

    // Reads the file through the straightforward reader and the fast ones, each on a handle of
    // its own: the bytes read one at a time (plain) or the tree walked bit by bit (squeezed)
    // against hyperReadLine (the pop-up's run-at-a-time reader or table loop, on the file's own
    // buffer) and the start-up's reader (on the borrowed buffer, with the look-up table of a
    // squeezed file). The squeezed start-up reader gives every line, the plain one only the
    // lines that begin with '.': each of those, the position after it and the end must agree;
    // the pop-up's reader must agree on every line, also after seeks.
    void expectSameLines(const std::string& path, const std::string& what) {
        HyperFile* a = hyperOpen(path.c_str());
        HyperFile* b = hyperOpen(path.c_str());
        HyperFile* c = hyperOpen(path.c_str());
        ASSERT_EQ(a == nullptr, b == nullptr) << what;
        if (a == nullptr) return;
        uint8_t* own = borrowStartupBuffer(b);
        EXPECT_NE(own, nullptr) << what;
        bool squeezed = a->kind == HyperSqueezed;
        auto reference = [&](char* buf) {
            return squeezed ? readSqueezedLineByTree(buf, *a->squeeze) : readPlainLineByBytes(buf, a);
        };
        auto fast = [&](char* buf) {
            return squeezed ? readSqueezedLineFast(buf, *b->squeeze) != nullptr : readDirectiveLine(buf, b) >= 0;
        };
        char bufA[LineBufferSize], bufB[LineBufferSize], bufC[LineBufferSize];
        std::vector<FramePos> marks;
        for (int line = 0;; ++line) {
            if (line % 7 == 3) marks.push_back(hyperTell(a));
            char* la = reference(bufA);
            ASSERT_EQ(la != nullptr, hyperReadLine(bufC, c) != nullptr) << what << ", line " << line;
            ASSERT_EQ(hyperTell(a), hyperTell(c)) << what << ", after line " << line;
            if (la != nullptr) { ASSERT_EQ(std::string(bufA), std::string(bufC)) << what << ", line " << line; }
            bool dot = la != nullptr && bufA[0] == '.';
            if (!squeezed && !dot && la != nullptr) continue;
            bool gotB = fast(bufB);
            ASSERT_EQ(la != nullptr, gotB) << what << ", line " << line;
            ASSERT_EQ(hyperTell(a), hyperTell(b)) << what << ", after line " << line;
            if (la == nullptr) break;
            ASSERT_EQ(std::string(bufA), std::string(bufB)) << what << ", line " << line;
        }
        // Read again after the end: still nothing, at the same place.
        EXPECT_EQ(reference(bufA), nullptr);
        EXPECT_EQ(hyperReadLine(bufC, c), nullptr) << what;
        EXPECT_EQ(fast(bufB), false) << what;
        EXPECT_EQ(hyperTell(a), hyperTell(b)) << what;
        EXPECT_EQ(hyperTell(a), hyperTell(c)) << what;
        // The pop-up reads a frame after a seek to its position.
        for (FramePos p : marks) {
            ASSERT_EQ(hyperSeek(a, p), hyperSeek(c, p)) << what;
            for (int k = 0; k < 3; ++k) {
                char* la = reference(bufA);
                ASSERT_EQ(la != nullptr, hyperReadLine(bufC, c) != nullptr) << what << ", after a seek";
                ASSERT_EQ(hyperTell(a), hyperTell(c)) << what << ", after a seek";
                if (la != nullptr) { ASSERT_EQ(std::string(bufA), std::string(bufC)) << what << ", after a seek"; }
            }
        }
        returnStartupBuffer(b, own);
        hyperClose(c);
        hyperClose(b);
        hyperClose(a);
        if (squeezed) expectSameDirectiveLines(path, what);
    }

    // The squeezed start-up reader passes over lines that do not begin with '.': each line it
    // gives, its count and the position after it are those of the next such line that the
    // straightforward reader gives, and both end together.
    void expectSameDirectiveLines(const std::string& path, const std::string& what) {
        HyperFile* a = hyperOpen(path.c_str());
        HyperFile* b = hyperOpen(path.c_str());
        ASSERT_NE(b, nullptr) << what;
        uint8_t* own = borrowStartupBuffer(b);
        char bufA[LineBufferSize], bufB[LineBufferSize];
        for (int line = 0;; ++line) {
            char* la;
            do { la = readSqueezedLineByTree(bufA, *a->squeeze); } while (la != nullptr && bufA[0] != '.');
            int16_t n = readDirectiveLine(bufB, b);
            ASSERT_EQ(la != nullptr, n >= 0) << what << ", directive line " << line;
            ASSERT_EQ(hyperTell(a), hyperTell(b)) << what << ", after directive line " << line;
            if (la == nullptr) break;
            ASSERT_EQ(std::string(bufA), std::string(bufB)) << what << ", directive line " << line;
            ASSERT_EQ(bufB[n], '\0') << what << ", directive line " << line;
            ASSERT_GE((size_t)n, strlen(bufB)) << what << ", directive line " << line;
        }
        EXPECT_EQ(readDirectiveLine(bufB, b), -1) << what;
        returnStartupBuffer(b, own);
        hyperClose(b);
        hyperClose(a);
    }
};

// A line of n characters cycling through the alphabet.
std::string letters(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += (char)('a' + i % 26);
    return s;
}

// Crafted plain files for what the run-at-a-time reader must get exactly right: lines cut at
// 255 characters with and without CRs among them, CRs before and inside lines, 0x1A, NULs,
// and lines across the 256-byte and the borrowed buffer's boundaries.
TEST_F(FastPathTest, CraftedPlainFiles) {
    std::string across;
    for (int i = 0; i < 400; ++i) across += (i % 7 == 0 ? ".FRAME F" : "text ") + std::to_string(i) + "\r\n";
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"no line end", ".FRAME A"},
        {"CR LF and lone CRs", ".FRAME A\r\nx\ry\r\n\r\r.REMARK AUTO\r\n\r\n.x\r"},
        {"255 characters and LF", "." + letters(254) + "\n.FRAME B\n"},
        {"256 characters: the last one starts a line", letters(255) + ".FRAME C\n"},
        {"CRs among the first 255 do not count", letters(100) + "\r\r\r" + letters(155) + ".X\n"},
        {"CR right after 255 characters", letters(255) + "\r.FRAME D\r\n"},
        {"600 characters", "." + letters(599) + "\n" + letters(600) + "\n"},
        {"0x1A in a line ends the file", ".FRAME E\nab\x1A.FRAME F\n"},
        {"0x1A first", std::string("\x1A.FRAME G\n")},
        {"NUL in a directive line", std::string(".REMARK\0AUTO\n.FRAME H\0I\n", 24)},
        {"frames across buffer ends", across},
        {"CR before the 0x1A", ".FRAME J\r\x1A"},
        {"254 characters and CR LF: one line", letters(254) + "\r\n.FRAME K\n" + letters(254) + "\r\r\n.L\n"},
        {"255 bytes with the LF", "." + letters(253) + "\n" + letters(254) + "\n.FRAME M\n"},
        {"CRs inside lines to keep", ".FRAME A\rb\n.FRAME C\r\rd\r\n.E\rf\r\n.\r\n.G\r\r\n"},
        {"CRs before a dot line and CR-only lines", "text\r\n\r\r.FRAME N\r\n\r\n\r\r\n\r.O\r\r"},
    };
    for (const auto& c : cases) {
        expectSameLines(write("c.hlp", c.second), c.first);
        expectSameLines(write("c.hqp", squeezer::squeeze(bytesOf(c.second), "C.HLP")),
                        std::string("squeezed: ") + c.first);
    }
}

// Random text whose bytes favour what the readers treat specially.
std::string randomText(std::mt19937& rnd, size_t size, bool ctrlZ) {
    static const char special[] = {'.', '\r', '\n', '\n', ' ', '\0'};
    std::string s;
    std::uniform_int_distribution<int> pick(0, 99);
    while (s.size() < size) {
        int r = pick(rnd);
        if (r < 3)
            s += special[rnd() % sizeof special];
        else if (r < 5)
            s += "\n.FRAME n" + std::to_string(rnd() % 50);
        else if (r < 6)
            s += std::string(rnd() % 300, 'w');
        else if (r == 6 && ctrlZ && rnd() % 20 == 0)
            s += '\x1A';
        else
            s += (char)('a' + rnd() % 26);
    }
    return s;
}

TEST_F(FastPathTest, RandomPlainFiles) {
    std::mt19937 rnd(7);
    for (int i = 0; i < 150; ++i) {
        std::string text = randomText(rnd, 100 + rnd() % 12000, i % 3 == 0);
        expectSameLines(write("r.hlp", text), "random plain file " + std::to_string(i));
    }
}

// A tree by hand: 'a' on a 0 bit, the end on a 1 bit, then 100 zero bytes: 800 characters of
// one bit each, more than the table loop stores between two checks of the line's room.
TEST_F(FastPathTest, OneBitCodesPastTheLineRoom) {
    Bytes file = {0x76, 0xFF, 0, 0, 'X', 0, 1, 0, (uint8_t)-98, 0xFF, 0xFF, 0xFE};
    file.insert(file.end(), 100, 0x00);
    file.push_back(0xFF);
    expectSameLines(write("a.hqp", file), "one-bit codes");
}

// Squeezed files: random texts, skewed ones whose rare bytes get codes longer than the 8 bits
// of the look-up table (CR and LF among them), texts of all 256 byte values (a tree of more
// than 128 nodes leaves no room for the table in the state), and the same files damaged by
// changed or cut bytes.
TEST_F(FastPathTest, RandomAndDamagedSqueezedFiles) {
    std::mt19937 rnd(11);
    for (int i = 0; i < 120; ++i) {
        std::string text;
        if (i % 2 == 0) {
            text = randomText(rnd, 50 + rnd() % 8000, true);
        } else if (i % 5 == 1) {
            for (size_t n = 50 + rnd() % 8000; n > 0; --n) text += (char)(rnd() % 8 ? rnd() % 256 : '.');
        } else {
            std::geometric_distribution<int> skew(0.25);
            for (size_t n = 50 + rnd() % 8000; n > 0; --n) text += (char)(skew(rnd) % 256);
        }
        Bytes file = squeezer::squeeze(bytesOf(text), "R.HLP");
        expectSameLines(write("r.hqp", file), "squeezed file " + std::to_string(i));
        Bytes damaged = file;
        for (int k = 0; k < 1 + i % 4; ++k) damaged[4 + rnd() % (damaged.size() - 4)] ^= (uint8_t)(1 + rnd() % 255);
        if (i % 3 == 0) damaged.resize(4 + rnd() % (damaged.size() - 4));
        expectSameLines(write("d.hqp", damaged), "damaged squeezed file " + std::to_string(i));
    }
}

// The frame index as the straightforward reading gives it: every line read byte by byte or
// with the tree walked bit by bit,
// .FRAME lines named from after their first blank.
struct Index {
    std::vector<std::pair<std::string, FramePos>> frames;
    uint16_t autoLinks, paragraphs, scanCode;
    char hotkeyChar;
    bool operator==(const Index& o) const {
        return frames == o.frames && autoLinks == o.autoLinks && paragraphs == o.paragraphs && scanCode == o.scanCode &&
               hotkeyChar == o.hotkeyChar;
    }
};

Index indexOf(const SourceState& s) {
    Index x{{}, s.autoLinks, s.residentParagraphs, s.hotkey.scanCode, s.hotkey.displayChar};
    for (int16_t i = 0; i < s.frameCount; ++i) x.frames.push_back({s.frames[i].name.get(), framePosition(s.frames[i])});
    return x;
}

uint16_t numberAt(const std::string& line, size_t at) {
    if (at >= line.size()) return 0;
    return (uint16_t)strtol(line.c_str() + at, nullptr, 10);
}

Index referenceIndex(HyperFile* f) {
    Index x{{}, 0, 3072, 0x35, '/'};
    char buf[LineBufferSize];
    auto next = [&] {
        return f->kind == HyperSqueezed ? readSqueezedLineByTree(buf, *f->squeeze) : readPlainLineByBytes(buf, f);
    };
    while (next() != nullptr) {
        std::string line = buf;  // up to a NUL, as the directives see it
        auto at = [&](size_t col, const char* word) { return line.compare(col, strlen(word), word) == 0; };
        if (at(0, ".FRAME")) {
            if (!line.empty() && line.back() == '\n') line.pop_back();
            size_t blank = line.find(' ');
            x.frames.push_back({blank == std::string::npos ? "" : line.substr(blank + 1), hyperTell(f)});
        } else if (at(0, ".REMARK") && line.size() >= 8) {
            if (at(8, "AUTO")) {
                x.autoLinks = 1;
            } else if (at(8, "MEMORY")) {
                uint16_t bytes = numberAt(line, 15);
                if (bytes > 36000) x.paragraphs = bytes / 16;
            } else if (at(8, "HOTKEY")) {
                x.hotkeyChar = line.size() > 15 ? line[15] : '\0';
                x.scanCode = numberAt(line, 17);
            }
        }
    }
    return x;
}

// A text of frames and directives, with CRs, long lines and odd numbers among them.
std::string randomHelpText(std::mt19937& rnd) {
    static const char* const directives[] = {".REMARK AUTO",       ".REMARK MEMORY 50000",
                                             ".REMARK MEMORY  -7", ".REMARK HOTKEY k 37",
                                             ".REMARK HOTKEY",     ".REMARK MEMORY 99999",
                                             ".REMARKAUTO",        ".FRAME",
                                             ".FRAMEX y",          ".TITLE t"};
    std::string s;
    for (int lines = 20 + rnd() % 400; lines > 0; --lines) {
        switch (rnd() % 8) {
        case 0: s += ".FRAME name " + std::to_string(rnd() % 2000); break;
        case 1: s += directives[rnd() % 10]; break;
        case 2: s += letters(rnd() % 700); break;
        default: s += "some text " + std::to_string(rnd()); break;
        }
        s += rnd() % 3 == 0 ? "\r\n" : "\n";
    }
    return s;
}

TEST_F(FastPathTest, FrameIndexMatchesTheStraightforwardReading) {
    std::mt19937 rnd(5);
    for (int i = 0; i < 80; ++i) {
        std::string text = randomHelpText(rnd);
        bool squeezed = i % 2 == 1;
        std::string path = squeezed ? write("x.hqp", squeezer::squeeze(bytesOf(text), "X.HLP")) : write("x.hlp", text);
        // A fresh state each time, on the heap as it was.
        HeapState heap = platformState().heap;
        program().source = SourceState{};
        HyperFile* f = hyperOpen(path.c_str());
        ASSERT_NE(f, nullptr);
        Index expected = referenceIndex(f);
        hyperClose(f);
        SourceState& s = program().source;
        s.sourceFile = hyperOpen(path.c_str());
        ASSERT_NE(s.sourceFile, nullptr);
        EXPECT_EQ(buildFrameIndex(), LoadResult::Loaded);
        EXPECT_TRUE(indexOf(s) == expected) << "file " << i << (squeezed ? " (squeezed)" : "");
        hyperClose(s.sourceFile);
        platformState().heap = heap;
    }
}

// With little free heap the buffer is not lent at all, or a name finds no room without its
// room while the index is built: the file goes back to its own buffer and the index stays the
// same; afterwards the heap has all its room again.
TEST_F(FastPathTest, IndexWhenTheHeapNeedsTheBorrowedRoom) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += ".FRAME a frame name of some length " + std::to_string(i) + "\r\nline\r\n";
    for (bool squeezed : {false, true}) {
        std::string path = squeezed ? write("h.hqp", squeezer::squeeze(bytesOf(text), "H.HLP")) : write("h.hlp", text);
        for (uint16_t spare : {0, 100, 3000, 20000}) {
            HeapState heap = platformState().heap;
            program().source = SourceState{};
            SourceState& s = program().source;
            s.sourceFile = hyperOpen(path.c_str());
            ASSERT_NE(s.sourceFile, nullptr);
            Index expected = referenceIndex(s.sourceFile);
            hyperRewind(s.sourceFile);
            // Leave the names' room (about 12 KB) plus spare bytes free.
            HeapState& h = platformState().heap;
            uint8_t* limit = h.limit;
            uint32_t names = 300 * 40;
            ASSERT_NE(heapAlloc((uint16_t)(h.limit - h.top - names - spare - 8)), nullptr);
            EXPECT_EQ(buildFrameIndex(), LoadResult::Loaded) << "spare " << spare;
            EXPECT_EQ(s.frameCount, 300);
            EXPECT_TRUE(indexOf(s) == expected) << "spare " << spare << (squeezed ? " (squeezed)" : "");
            EXPECT_EQ(h.limit, limit);
            hyperClose(s.sourceFile);
            platformState().heap = heap;
        }
    }
}

// The line as the search looks at it (link markers dropped, or not) holds text, letters folded.
bool holdsFolded(std::string line, const std::string& text, bool markers) {
    line = line.substr(0, strlen(line.c_str()));  // up to a NUL, as the search reads it
    if (markers) {
        std::vector<char> copy(line.begin(), line.end());
        copy.push_back(0);
        dropMarkup(copy.data());
        line = copy.data();
    }
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; };
    for (size_t at = 0; at + text.size() <= line.size(); ++at) {
        size_t k = 0;
        while (k < text.size() && fold(line[at + k]) == fold(text[k])) ++k;
        if (k == text.size()) return true;
    }
    return false;
}

class SieveTest : public FastPathTest {
protected:
    // The file's lines as the straightforward reader gives them, each with the position
    // before it.
    struct Reference {
        std::vector<std::string> lines;
        std::vector<FramePos> before;
    };
    Reference reference(const std::string& path) {
        Reference r;
        HyperFile* a = hyperOpen(path.c_str());
        if (a == nullptr) return r;
        char buf[LineBufferSize];
        for (;;) {
            r.before.push_back(hyperTell(a));
            char* got =
                a->kind == HyperSqueezed ? readSqueezedLineByTree(buf, *a->squeeze) : readPlainLineByBytes(buf, a);
            if (got == nullptr) break;
            r.lines.push_back(std::string(buf, LineBufferSize));
        }
        hyperClose(a);
        return r;
    }

    // Reads the file with the sieve of text from line `from` on (a seek to its position first
    // when seek is set): every line it gives is the next one that begins with '.' or may hold
    // the text, numbered by sieve.lines, with the position after it; every line it passes over
    // begins with no '.' and does not hold the text, with the link markers dropped or kept.
    void expectSieved(HyperFile* f, const Reference& r, const std::string& text, size_t from, bool seek,
                      const std::string& what) {
        if (seek) { ASSERT_EQ(hyperSeek(f, r.before[from]), 0) << what; }
        LineSieve sieve = {nullptr, nullptr, text.c_str(), (uint16_t)from, nullptr, nullptr, -1};
        char buf[LineBufferSize];
        for (size_t next = from;;) {
            char* got = hyperReadLine(buf, f, &sieve);
            size_t at = got != nullptr ? sieve.lines : r.lines.size();
            ASSERT_LE(at, r.lines.size()) << what;
            ASSERT_GE(at, next) << what;
            for (size_t k = next; k < at; ++k) {
                ASSERT_NE(r.lines[k][0], '.') << what << ", line " << k << " passed";
                ASSERT_FALSE(holdsFolded(r.lines[k], text, false) || holdsFolded(r.lines[k], text, true))
                    << what << ", line " << k << " passed: " << r.lines[k];
            }
            if (got == nullptr) {
                ASSERT_EQ(sieve.lines, r.lines.size()) << what << ": the lines passed before the end";
                break;
            }
            ASSERT_EQ(std::string(buf, strlen(buf)), r.lines[at].substr(0, strlen(r.lines[at].c_str())))
                << what << ", line " << at;
            ASSERT_EQ(hyperTell(f), r.before[at + 1]) << what << ", after line " << at;
            next = at + 1;
            sieve.lines = (uint16_t)next;
        }
    }

    // The sieve over the whole file, from a few told positions on, and again through a buffer
    // of 4 KB (the grown one of a resident copy).
    void expectSieves(const std::string& path, const std::string& text, const std::string& what) {
        Reference r = reference(path);
        if (r.lines.empty()) return;
        HyperFile* f = hyperOpen(path.c_str());
        ASSERT_NE(f, nullptr);
        std::vector<uint8_t> grown(GrownBufferMax);
        for (int pass = 0; pass < 2; ++pass) {
            std::string how = what + (pass ? ", 4 KB buffer" : "") + ", text '" + text + "'";
            expectSieved(f, r, text, 0, true, how);
            // Positions are told after whole lines: within a line cut at 255 characters a
            // squeezed file's position would lose a pending run.
            for (size_t from = 1; from < r.lines.size(); from += 1 + r.lines.size() / 5)
                if (strchr(r.lines[from - 1].c_str(), '\n') != nullptr)
                    expectSieved(f, r, text, from, true, how + ", from line " + std::to_string(from));
            if (pass == 0) hyperGrowBuffer(f, grown.data(), GrownBufferMax);
        }
        hyperClose(f);
    }
};

// Lines where a text nearly stands: cut by CRs and link markers, at a buffer's end, before a
// NUL or a 0x1A, in long lines and in lines after a long one, in both letter cases.
TEST_F(SieveTest, CraftedPlainAndSqueezedFiles) {
    std::string buffers;
    for (int i = 0; i < 300; ++i) buffers += (i % 9 == 0 ? "giraffe " : "a line ") + std::to_string(i) + "\r\n";
    const std::pair<const char*, std::string> cases[] = {
        {"CR LF lines", ".FRAME A\r\nno here\r\nGiRaFfE yes\r\ngiraf\r\nfe\r\n\r\n.FRAME B\r\n"},
        {"cut by a CR", "x gir\raffe\r\ngi\r\rraffe\r\ngiraffe\n"},
        {"cut by markers", "x ~Fgir~Eaffe\ngi~Fr~Eaffe\ngir~affe\n~Fgiraffe~E\n"},
        {"at the end without LF", "one\ntwo giraffe"},
        {"a NUL before it", std::string("gi\0raffe\nabc\ngiraffe\0\nlast\n", 28)},
        {"0x1A after it", "giraffe\nmore\n\x1Agiraffe\n"},
        {"long lines", letters(300) + "giraffe\n" + letters(250) + "\r\r\r\r\rgiraffe\n" + letters(254) + "\n.\n"},
        {"dots and CRs first", "\r\r.giraffe\n\r.x\n.\ngiraffe.\n"},
        {"across buffers", buffers},
    };
    for (const auto& c : cases) {
        for (const char* text : {"giraffe", "GIR", "g", "~", "e\r"}) {
            if (strchr(text, '\r') != nullptr) continue;  // a search text holds no CR
            expectSieves(write("s.hlp", c.second), text, c.first);
            expectSieves(write("s.hqp", squeezer::squeeze(bytesOf(c.second), "S.HLP")), text,
                         std::string("squeezed: ") + c.first);
        }
    }
}

TEST_F(SieveTest, RandomFilesAndTexts) {
    std::mt19937 rnd(13);
    static const char* const texts[] = {"a", "ab", "ZY", "w w", "~", ".", "qqq", "n1", "frame"};
    for (int i = 0; i < 60; ++i) {
        std::string text = randomText(rnd, 100 + rnd() % 9000, i % 4 == 0);
        bool squeezed = i % 3 == 2;
        std::string path = squeezed ? write("r.hqp", squeezer::squeeze(bytesOf(text), "R.HLP")) : write("r.hlp", text);
        expectSieves(path, texts[rnd() % 9], "random file " + std::to_string(i));
    }
}

// The search through every frame of random help files finds what the straightforward reading
// of each frame's text finds: the frame, the line and the offset, with or without automatic
// links (link markers dropped or kept), from a frame's first line or from a match on.
TEST_F(SieveTest, SearchFindsWhatTheStraightforwardReadingFinds) {
    std::mt19937 rnd(17);
    static const char* const texts[] = {"frame", "some", "TEXT", "e 1", "~F", "abc", "name 1", "qz"};
    for (int i = 0; i < 40; ++i) {
        std::string help = randomHelpText(rnd);
        for (int k = 0; k < 30; ++k) help += (rnd() % 2 ? "~Fsome~E text\r\n" : "x abc~F~Eqz\n");
        bool squeezed = i % 2 == 1;
        std::string path = squeezed ? write("f.hqp", squeezer::squeeze(bytesOf(help), "F.HLP")) : write("f.hlp", help);
        HeapState heap = platformState().heap;
        program().source = SourceState{};
        SourceState& s = program().source;
        s.sourceFile = hyperOpen(path.c_str());
        ASSERT_NE(s.sourceFile, nullptr);
        ASSERT_EQ(buildFrameIndex(), LoadResult::Loaded);
        s.autoLinks = (uint16_t)(i % 4 < 2);
        Reference r = reference(path);
        for (const char* text : texts) {
            LineSieve sieve = {nullptr, nullptr, text, 0, nullptr, nullptr, -1};
            for (int16_t frame = 0; frame < s.frameCount; ++frame) {
                // The frame's text as the display reads it, from its position on.
                size_t first = 0;
                while (first < r.before.size() && r.before[first] != framePosition(s.frames[frame])) ++first;
                ASSERT_LT(first, r.before.size());
                int16_t wantLine = -1, wantOffset = 0;
                size_t k = first;
                if (k < r.lines.size() && r.lines[k].compare(0, 6, ".TITLE") == 0) ++k;
                for (int16_t n = 0; k < r.lines.size() && (n == 0 && k == first ? true : r.lines[k][0] != '.');
                     ++k, ++n) {
                    std::vector<char> line(r.lines[k].begin(), r.lines[k].end());
                    line.push_back(0);
                    if (s.autoLinks == 0) dropMarkup(line.data());
                    std::string shown = line.data();
                    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; };
                    for (size_t at = 0; wantLine < 0 && at + strlen(text) <= shown.size(); ++at) {
                        size_t m = 0;
                        while (text[m] != 0 && fold(shown[at + m]) == fold(text[m])) ++m;
                        if (text[m] == 0) {
                            wantLine = n;
                            wantOffset = (int16_t)at;
                        }
                    }
                    if (wantLine >= 0) break;
                }
                TextPlace place;
                bool found = searchFrame(frame, sieve, 0, 0, place);
                std::string what =
                    "file " + std::to_string(i) + ", frame " + std::to_string(frame) + ", '" + text + "'";
                ASSERT_EQ(found, wantLine >= 0) << what;
                if (!found) continue;
                EXPECT_EQ(place.line, wantLine) << what;
                EXPECT_EQ(place.offset, wantOffset) << what;
                // On from the match: the next one lies behind it, as the same search finds it.
                TextPlace again;
                if (searchFrame(frame, sieve, place.line, (int16_t)(place.offset + 1), again)) {
                    EXPECT_TRUE(again.line > place.line || (again.line == place.line && again.offset > place.offset))
                        << what;
                }
            }
        }
        hyperClose(s.sourceFile);
        platformState().heap = heap;
    }
}

}  // namespace
