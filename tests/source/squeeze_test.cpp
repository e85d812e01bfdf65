// Tests of the squeezed side: crafted files for the format's edge cases and the damaged ones.
#include "source/hyperfile_impl.h"
#include "tests/source/source_fixture.h"
#include "tools/squeezer.h"

namespace {

using SqueezeTest = SourceTest;
using Lines = std::vector<std::string>;
using squeezer::RunMarker;

constexpr int16_t End = -257;  // leaf of the end symbol
constexpr int16_t leaf(int v) { return (int16_t) - (v + 1); }

// A squeezed file with a hand-made node table and coded bytes.
Bytes crafted(int16_t count, std::vector<std::array<int16_t, 2>> nodes, Bytes data, const std::string& name = "X.TXT") {
    Bytes out = {0x76, 0xFF, 0x12, 0x34};
    for (char c : name) out.push_back((uint8_t)c);
    out.push_back(0);
    squeezer::putWord(out, (uint16_t)count);
    for (auto n : nodes) {
        squeezer::putWord(out, (uint16_t)n[0]);
        squeezer::putWord(out, (uint16_t)n[1]);
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Values of the run-length layer straight into a file (runs the encoder would never write).
Bytes fromValues(std::vector<int> values, const std::string& name = "V.TXT") {
    return squeezer::squeezeValues(std::move(values), 0, name);
}

// Tree "A on 0, then LF on 10, end on 11": A is one bit, LF and the end two (first bit lowest).
const std::vector<std::array<int16_t, 2>> ALfTree = {{leaf('A'), 1}, {leaf('\n'), End}};

TEST_F(SqueezeTest, CraftedFiles) {
    std::string l300;
    for (int i = 0; i < 300; ++i) l300 += (char)('a' + i % 26);
    struct Case {
        const char* what;
        Bytes file;
        bool opens;
        Lines lines;
    };
    Bytes full = squeezer::squeeze(bytesOf("AB\nCD\n"), "F.TXT");
    const Case cases[] = {
        {"node count 0", crafted(0, {}, {0x00, 0x00}), true, {}},
        {"node count 256", crafted(256, std::vector<std::array<int16_t, 2>>(256, {End, End}), {0}), true, {}},
        {"node count 257", crafted(257, {}, {}), false, {}},
        {"node count -1", crafted(-1, {}, {}), false, {}},
        {"end inside the name", Bytes{0x76, 0xFF, 0, 0, 'N', 'A'}, false, {}},
        {"end inside the node table", Bytes(full.begin(), full.begin() + 15), true, {}},
        {"CR LF and lone CR", squeezer::squeeze(bytesOf("A\r\nB\rC\r\n"), "C"), true, {"A\n", "BC\n"}},
        {"0x1A and 0x90 are text", squeezer::squeeze(bytesOf("a\x1A\x90\x90 b\n"), "Z"), true, {"a\x1A\x90\x90 b\n"}},
        {"run of 200",
         squeezer::squeeze(bytesOf(std::string(200, 'r') + "\n"), "R"),
         true,
         {std::string(200, 'r') + "\n"}},
        {"300 characters",
         squeezer::squeeze(bytesOf(l300 + "\n"), "L"),
         true,
         {l300.substr(0, 255), l300.substr(255) + "\n"}},
        {"run across a cut line",
         squeezer::squeeze(bytesOf(std::string(300, 's') + "\n"), "S"),
         true,
         {std::string(255, 's'), std::string(45, 's') + "\n"}},
        {"run count 1 acts as 2", fromValues({'Q', RunMarker, 1, '\n'}), true, {"QQ\n"}},
        {"run count 2", fromValues({'Q', RunMarker, 2, '\n'}), true, {"QQ\n"}},
        {"empty text", squeezer::squeeze({}, "E"), true, {}},
        {"empty stored name", squeezer::squeeze(bytesOf("n\n"), ""), true, {"n\n"}},
        {"non-printable name", squeezer::squeeze(bytesOf("n\n"), "\x01\xFE"), true, {"n\n"}},
        // Last line without LF at the end of the data: given without LF.
        {"final line without LF", squeezer::squeeze(bytesOf("A\nB"), "F"), true, {"A\n", "B"}},
        // Seven A bits, then a two-bit symbol cut by the end of the file.
        {"end inside a symbol", crafted(2, ALfTree, {0x80}), true, {"AAAAAAA"}},
        // A child index beyond the table is the end of the data: 'A', then bit 1 to node 300.
        {"child index above 255", crafted(1, {{leaf('A'), 300}}, {0x02, 0x00}), true, {"A"}},
        {"leaf above 256 is passed on",
         crafted(1, {{(int16_t) - (0x10A + 1), End}}, {0x00, 0xFF}),
         true,
         {std::string(8, '\x0A')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HyperFile* f = hyperOpen(write("c.hqp", c.file).c_str());
        ASSERT_EQ(f != nullptr, c.opens);
        if (!f) continue;
        EXPECT_EQ(readAll(f), c.lines);
        EXPECT_EQ(hyperRewind(f), 0);
        EXPECT_EQ(readAll(f), c.lines) << "after rewind";
        EXPECT_EQ(hyperClose(f), 0);
    }
}

TEST_F(SqueezeTest, OldAndNewMagicGiveTheSameLinesAndPositions) {
    Bytes a = squeezer::squeeze(bytesOf("one\r\ntwo\n\n\n\nthree\n"), "T.TXT");
    Bytes b = a;
    b[0] = 0x67;
    HyperFile* fa = hyperOpen(write("a.hqp", a).c_str());
    HyperFile* fb = hyperOpen(write("b.hqp", b).c_str());
    ASSERT_TRUE(fa && fb);
    char la[LineBufferSize], lb[LineBufferSize];
    for (;;) {
        EXPECT_EQ(hyperTell(fa), hyperTell(fb));
        char* ra = hyperReadLine(la, fa);
        char* rb = hyperReadLine(lb, fb);
        ASSERT_EQ(ra == nullptr, rb == nullptr);
        if (!ra) break;
        EXPECT_STREQ(la, lb);
    }
    hyperClose(fb);
    hyperClose(fa);
}

TEST_F(SqueezeTest, PositionsRoundTrip) {
    // CR LF ends, runs of LF (pending repeat counts in positions), 0x90, a cut line, no final LF.
    std::string text =
        "first\r\n\r\n\r\n" + std::string(270, '=') + "\r\nx\x90y\n\n\n\n\n\n\nrun\n" + std::string(40, '\n') + "end";
    expectPositionsRoundTrip(write("r.hqp", squeezer::squeeze(bytesOf(text), "R.TXT")));
    // A run count of 1 leaves the repeat count at -1 in the next position; one of 200 line
    // feeds gives positions with repeat counts up to 197, and a run of LF ends the data.
    expectPositionsRoundTrip(write("n1.hqp", fromValues({'a', '\n', '\n', RunMarker, 1, 'b', '\n', 'c', '\n'})));
    expectPositionsRoundTrip(write("n200.hqp", fromValues({'x', '\n', RunMarker, 200, 'y', '\n', '\n', RunMarker, 9})));
}

// A seek to a position with no repeat pending sets the last value to LF, so a run marker right
// after it repeats LF and not what the decoder gave last.
TEST_F(SqueezeTest, RunMarkerRightAfterAPositionRepeatsLf) {
    HyperFile* f = hyperOpen(write("m.hqp", squeezer::squeeze(bytesOf("A\n\n\n\nQ\n"), "M")).c_str());
    ASSERT_NE(f, nullptr);
    char buf[LineBufferSize];
    ASSERT_NE(hyperReadLine(buf, f), nullptr);
    FramePos p = hyperTell(f);  // A, LF given; the marker 90 04 comes next
    EXPECT_EQ((p >> 20) >> 3, 0);
    EXPECT_EQ(readAll(f), (Lines{"\n", "\n", "\n", "Q\n"}));  // the end leaves last value -1
    ASSERT_EQ(hyperSeek(f, p), 0);
    EXPECT_EQ(readAll(f), (Lines{"\n", "\n", "\n", "Q\n"}));
    hyperClose(f);
}

TEST_F(SqueezeTest, PositionAfterTheEndStaysAtTheEnd) {
    // The last line has no LF, so a position is taken after the end of the data has been met.
    HyperFile* f = hyperOpen(write("e.hqp", squeezer::squeeze(bytesOf("A\n.FRAME last"), "E")).c_str());
    ASSERT_NE(f, nullptr);
    readAll(f);
    FramePos end = hyperTell(f);
    ASSERT_EQ(hyperRewind(f), 0);
    EXPECT_EQ(readAll(f).size(), 2u);
    ASSERT_EQ(hyperSeek(f, end), 0);
    EXPECT_EQ(readAll(f), Lines{});
    hyperClose(f);
}

// A tree with a cycle: after eight A bits every 1 bit walks node 1 to itself. The walk stops
// after 256 steps instead of running through the rest of the file.
TEST_F(SqueezeTest, CyclicTreeEndsAfter256Steps) {
    Bytes data(1, 0x00);
    data.resize(4097, 0xFF);
    HyperFile* f = hyperOpen(write("cy.hqp", crafted(2, {{leaf('A'), 1}, {1, 1}}, data)).c_str());
    ASSERT_NE(f, nullptr);
    SqueezeState& s = *f->squeeze;
    int32_t start = rawTell(s.file);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(readExpanded(s), 'A');
    EXPECT_EQ(readExpanded(s), -1);
    EXPECT_LE(rawTell(s.file) - start, 1 + 256 / 8 + 1);
    EXPECT_EQ(readExpanded(s), -1);
    hyperClose(f);
}

TEST_F(SqueezeTest, FilesOfOneMebibyteOrMoreAreRefused) {
    for (size_t size : {(size_t)0xFFFFF, (size_t)0x100000}) {
        Bytes file = squeezer::squeeze(bytesOf("big\n"), "B");
        file.resize(size, 0x1A);
        HyperFile* f = hyperOpen(write("big.hqp", file).c_str());
        EXPECT_EQ(f != nullptr, size < 0x100000) << size;
        if (f) {
            EXPECT_EQ(readAll(f), Lines{"big\n"});
            hyperClose(f);
        }
    }
}

// The bundled sample and its squeezed copy: the same lines, the same frames, and each frame's
// position brings back the same text.
TEST_F(SqueezeTest, SqueezedSampleMatchesThePlainOne) {
    std::string plain = TAVIK_SOURCE_DIR "/samples/TAVIK.HLP";
    std::string squeezed = TAVIK_SOURCE_DIR "/samples/TAVIK.HQP";
    Lines lines = linesOfFile(plain);
    ASSERT_GT(lines.size(), 20u);
    EXPECT_EQ(linesOfFile(squeezed), lines);
    expectPositionsRoundTrip(squeezed);

    struct Indexed {
        std::vector<std::string> names;
        std::vector<Lines> texts;
    };
    auto index = [&](const std::string& path) {
        PcModel m;
        ModelCopy& c = m.load("");
        m.active = c.program.get();
        SourceState& s = c.program->source;
        s.sourceFile = hyperOpen(path.c_str());
        Indexed out;
        if (s.sourceFile == nullptr) return out;
        buildFrameIndex();
        char buf[LineBufferSize];
        for (int16_t i = 0; i < s.frameCount; ++i) {
            out.names.push_back(s.frames[i].name.get());
            hyperSeek(s.sourceFile, framePosition(s.frames[i]));
            Lines text;
            for (int n = 0; n < 5 && hyperReadLine(buf, s.sourceFile); ++n) text.push_back(buf);
            out.texts.push_back(text);
        }
        hyperClose(s.sourceFile);
        m.active = nullptr;
        return out;
    };
    Indexed a = index(plain), b = index(squeezed);
    EXPECT_GT(a.names.size(), 5u);
    EXPECT_EQ(a.names, b.names);
    EXPECT_EQ(a.texts, b.texts);
}

}  // namespace
