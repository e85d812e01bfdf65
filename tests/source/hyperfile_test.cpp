// Tests of the plain side of the hypertext file access and of storage recognition.
#include "tests/source/source_fixture.h"
#include "tools/squeezer.h"

namespace {

using HyperFileTest = SourceTest;
using Lines = std::vector<std::string>;

TEST_F(HyperFileTest, StorageIsRecognisedByTheFirstWord) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool opens;
        Lines lines;
    };
    Bytes squeezedAb = squeezer::squeeze(bytesOf("ab\n"), "AB.TXT");
    Bytes oldMagic = squeezedAb;
    oldMagic[0] = 0x67;
    const Case cases[] = {
        {"empty file", {}, true, {}},
        {"one byte", bytesOf("A"), true, {"A"}},
        {"AB FF refused", bytesOf("\xAB\xFFtext\n"), false, {}},
        {"FF AB is text", bytesOf("\xFF\xABtext\n"), true, {"\xFF\xABtext\n"}},
        {"76 FF squeezed", squeezedAb, true, {"ab\n"}},
        {"67 FF squeezed", oldMagic, true, {"ab\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = write("f.hlp", c.bytes);
        HyperFile* f = hyperOpen(path.c_str());
        ASSERT_EQ(f != nullptr, c.opens);
        if (!f) continue;
        EXPECT_EQ(readAll(f), c.lines);
        EXPECT_EQ(hyperClose(f), 0);
    }
    EXPECT_EQ(hyperOpen((dir / "missing.hlp").c_str()), nullptr);
}

TEST_F(HyperFileTest, TextTranslationAndLineCutting) {
    std::string longLine(300, 'x');
    struct Case {
        const char* what;
        std::string text;
        Lines lines;
    };
    const Case cases[] = {
        {"CR LF and LF ends", "one\r\ntwo\nthree\r\n", {"one\n", "two\n", "three\n"}},
        {"lone CR dropped", "AB\rC\n\r\rD\n", {"ABC\n", "D\n"}},
        {"Ctrl-Z ends the file",
         "a\nb\x1A"
         "c\nd\n",
         {"a\n", "b"}},
        {"last line without LF", "a\nlast", {"a\n", "last"}},
        {"300 characters", longLine + "\n", {std::string(255, 'x'), std::string(45, 'x') + "\n"}},
        {"255 then LF", std::string(255, 'y') + "\n", {std::string(255, 'y'), "\n"}},
        {"empty lines", "\n\n", {"\n", "\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(linesOfFile(write("t.hlp", c.text)), c.lines);
    }
}

TEST_F(HyperFileTest, NulInsideALineIsDelivered) {
    HyperFile* f = hyperOpen(write("n.hlp", std::string("ab\0cd\n", 6)).c_str());
    ASSERT_NE(f, nullptr);
    char buf[LineBufferSize];
    ASSERT_EQ(hyperReadLine(buf, f), buf);
    EXPECT_EQ(std::string(buf, 7), std::string("ab\0cd\n\0", 7));
    hyperClose(f);
}

TEST_F(HyperFileTest, TellIsTheStoredOffsetAndSeekReturnsThere) {
    // Offsets count the dropped CRs, whatever the reader has fetched ahead (lines past 512 bytes).
    std::string text;
    for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + (i % 3 ? "\r\n" : "\n");
    std::string path = write("crlf.hlp", text);
    HyperFile* f = hyperOpen(path.c_str());
    ASSERT_NE(f, nullptr);
    char buf[LineBufferSize];
    size_t offset = 0;
    while (hyperReadLine(buf, f)) {
        offset = text.find('\n', offset) + 1;
        EXPECT_EQ(hyperTell(f), (FramePos)offset);
    }
    hyperClose(f);
    expectPositionsRoundTrip(path);
    expectPositionsRoundTrip(write("lf.hlp", "a\nb\n\n\nc\nlast"));
}

// The reader fetches 256 bytes at a time: CR, LF and 0x1A fall on either side of the first
// and second refill as k shifts the text by one byte; the tells stay the stored offsets.
TEST_F(HyperFileTest, TellAcrossRefillsWithCrAndCtrlZAtTheSeams) {
    for (int k = 0; k <= 6; ++k) {
        SCOPED_TRACE(k);
        std::string a(248 + k, 'a'), c(250, 'c');
        std::string text = a + "\r\nb\r\n" + c + "\r\n\r\n\x1Ahidden\n";
        std::string path = write("seam.hlp", text);
        HyperFile* f = hyperOpen(path.c_str());
        ASSERT_NE(f, nullptr);
        const Lines lines = {a + "\n", "b\n", c + "\n", "\n"};
        const FramePos tells[] = {250 + k, 253 + k, 505 + k, 507 + k};
        char buf[LineBufferSize];
        for (size_t i = 0; i < lines.size(); ++i) {
            ASSERT_NE(hyperReadLine(buf, f), nullptr);
            EXPECT_EQ(lineOf(buf), lines[i]);
            EXPECT_EQ(hyperTell(f), tells[i]);
        }
        EXPECT_EQ(hyperReadLine(buf, f), nullptr);
        EXPECT_EQ(hyperTell(f), (FramePos)text.find('\x1A'));  // the end stands at the 0x1A
        hyperClose(f);
        expectPositionsRoundTrip(path);
    }
}

TEST_F(HyperFileTest, EndLastsUntilSeekOrRewind) {
    HyperFile* f = hyperOpen(write("z.hlp", "first\nsecond\x1Ahidden\n").c_str());
    ASSERT_NE(f, nullptr);
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(readAll(f), (Lines{"first\n", "second"}));
        EXPECT_EQ(hyperRewind(f), 0);
    }
    char buf[LineBufferSize];
    readAll(f);
    ASSERT_EQ(hyperSeek(f, 6), 0);
    ASSERT_NE(hyperReadLine(buf, f), nullptr);
    EXPECT_STREQ(buf, "second");
    EXPECT_EQ(hyperSeek(f, -1), -1);
    hyperClose(f);
}

// Every open gives back its heap blocks at close, and a refused open takes none.
TEST_F(HyperFileTest, HeapIsGivenBackAtCloseAndOnRefusal) {
    void* before = heapAlloc(2);
    heapFree(before);
    Bytes badCount = {0x76, 0xFF, 0, 0, 'N', 0, 0x01, 0x01};  // 257 nodes
    const Bytes files[] = {bytesOf("text\n"), squeezer::squeeze(bytesOf("sq\n"), "S"), bytesOf("\xAB\xFF"), badCount};
    for (const Bytes& b : files) {
        HyperFile* f = hyperOpen(write("h.hlp", b).c_str());
        if (f) hyperClose(f);
        void* after = heapAlloc(2);
        EXPECT_EQ(after, before);
        heapFree(after);
    }
}

}  // namespace
