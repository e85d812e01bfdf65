// Tests of the frame index: frame lines and names, directives, lookups, the frame limit.
#include "tests/source/source_fixture.h"

namespace {

using FrameIndexTest = SourceTest;

TEST_F(IndexedTest, FrameLinesAndTheirNames) {
    const std::string text =
        ".FRAME Copy\n"
        ".FRAMES extra word\n"
        ".FRAME  leading blank\n"
        ".FRAME trailing  \r\n"
        ".FRAME\n"
        ".FRAME \n"
        ".FRAME\tTab Name\n"
        ".frame lower\n"
        " .FRAME indented\n"
        ".FRAM short\n"
        ".FRAME last";
    const std::vector<std::string> expected = {"Copy", "extra word", " leading blank", "trailing  ",
                                               "",     "",           "Name",           "last"};
    for (bool squeezed : {false, true}) {
        SCOPED_TRACE(squeezed ? "squeezed" : "plain");
        prog().source = SourceState{};
        index(text, squeezed);
        EXPECT_EQ(names(), expected);
        hyperClose(prog().source.sourceFile);
    }
}

TEST_F(IndexedTest, PositionsPointAtTheFrameTextAndTheFileIsRewound) {
    for (bool squeezed : {false, true}) {
        SCOPED_TRACE(squeezed ? "squeezed" : "plain");
        prog().source = SourceState{};
        SourceState& s = index("intro\n.FRAME A\na text\n.TITLE t\n.FRAME B\r\nb text\n.FRAME C\n", squeezed);
        ASSERT_EQ(s.frameCount, 3);
        char buf[LineBufferSize];
        ASSERT_NE(hyperReadLine(buf, s.sourceFile), nullptr);
        EXPECT_STREQ(buf, "intro\n");
        for (auto [frame, first] : {std::pair{0, "a text\n"}, {1, "b text\n"}}) {
            hyperSeek(s.sourceFile, framePosition(s.frames[frame]));
            ASSERT_NE(hyperReadLine(buf, s.sourceFile), nullptr);
            EXPECT_STREQ(buf, first);
        }
        hyperSeek(s.sourceFile, framePosition(s.frames[2]));  // the last line: no text
        EXPECT_EQ(hyperReadLine(buf, s.sourceFile), nullptr);
        hyperClose(s.sourceFile);
    }
}

// A row keeps 3 bytes of its position; from 8 MB up bits 23-31 go behind the name's NUL (a
// damaged squeezed file's position may set bit 31).
TEST_F(IndexedTest, PositionsOfEveryWidthComeBack) {
    const FramePos positions[] = {0,
                                  0x7FFFFF,
                                  0x800000,
                                  0x800001,
                                  0xFFFFFF,
                                  0x1234567,
                                  0x7FFFFFFF,
                                  (FramePos)0x80000000u,
                                  (FramePos)0xFAD00104u,
                                  (FramePos)0xFFFFFFFFu};
    for (const char* name : {"", "Name"}) {
        for (FramePos p : positions) {
            FrameEntry entry{};
            ASSERT_TRUE(setFrameName(&entry, name, p));
            EXPECT_STREQ(entry.name.get(), name);
            EXPECT_EQ(framePosition(entry), p) << std::hex << p;
        }
    }
}

TEST_F(IndexedTest, AFramePastEightMegabytesOfAPlainFileIsFound) {
    std::string text = ".FRAME A\na text\n";
    const std::string filler(99, 'x');
    while (text.size() < 0x880000) text += filler + "\n";
    const size_t b = text.size() + 9;
    text += ".FRAME B\nb text\n.FRAME C\nc text\n";
    SourceState& s = index(text);
    ASSERT_EQ(names(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(framePosition(s.frames[1]), (FramePos)b);
    char buf[LineBufferSize];
    for (auto [frame, first] : {std::pair{0, "a text\n"}, {1, "b text\n"}, {2, "c text\n"}}) {
        ASSERT_EQ(hyperSeek(s.sourceFile, framePosition(s.frames[frame])), 0);
        ASSERT_NE(hyperReadLine(buf, s.sourceFile), nullptr);
        EXPECT_STREQ(buf, first);
    }
    hyperClose(s.sourceFile);
}

// The 0x1A ends the pass before the second .FRAME, hence one row. The end of a file lasts until a
// seek or rewind, so without the rewind the read below would give nothing.
TEST_F(IndexedTest, RewoundAfterAPassEndedByCtrlZ) {
    SourceState& s = index("top\n.FRAME A\n\x1A.FRAME hidden\n");
    EXPECT_EQ(s.frameCount, 1);
    char buf[LineBufferSize];
    ASSERT_NE(hyperReadLine(buf, s.sourceFile), nullptr);
    EXPECT_STREQ(buf, "top\n");
    hyperClose(s.sourceFile);
}

// The directives go by fixed columns, counted from 0: the keyword at 8, the number of MEMORY at
// 15, the character of HOTKEY at 15 and its scan code at 17. What stands between is not looked at,
// so ".REMARKXAUTO" counts, while a second blank moves AUTO to column 9 and it is missed. "HOTKEY
// Q16" gives 6, since column 17 holds the '6'.
TEST_F(IndexedTest, Directives) {
    struct Case {
        const char* line;
        uint16_t autoLinks, paragraphs;
        char displayChar;
        uint16_t scanCode;
    };
    // Paragraphs are the 16-bit byte count divided by 16, rounded down, and counts up to 36000
    // leave the 3072 in place. So 36001 gives 2250; 70000 wraps to 4464, which is too small to
    // count; -29000 wraps to 36536 and gives 2283; 4294967296 + 40000 wraps to 40000 and gives
    // 2500.
    const Case cases[] = {
        {".REMARK AUTO", 1, 3072, '/', 0x35},
        {".REMARK AUTOMATIC", 1, 3072, '/', 0x35},
        {".REMARKXAUTO", 1, 3072, '/', 0x35},
        {".REMARK  AUTO", 0, 3072, '/', 0x35},
        {".REMARK auto", 0, 3072, '/', 0x35},
        {".REMARK AUT", 0, 3072, '/', 0x35},
        {".REMARK MEMORY 36000", 0, 3072, '/', 0x35},
        {".REMARK MEMORY 36001", 0, 2250, '/', 0x35},
        {".REMARK MEMORY 40000", 0, 2500, '/', 0x35},
        {".REMARK MEMORY 65535", 0, 4095, '/', 0x35},
        {".REMARK MEMORY -1", 0, 4095, '/', 0x35},
        {".REMARK MEMORY 70000", 0, 3072, '/', 0x35},
        {".REMARK MEMORY  \t 40000 bytes", 0, 2500, '/', 0x35},
        {".REMARK MEMORY +40000", 0, 2500, '/', 0x35},
        {".REMARK MEMORY lots", 0, 3072, '/', 0x35},
        // Numbers: modulo 65536 however long, the sign first, white space only before the sign.
        {".REMARK MEMORY 131071", 0, 4095, '/', 0x35},
        {".REMARK MEMORY 4295007296", 0, 2500, '/', 0x35},
        {".REMARK MEMORY -29000", 0, 2283, '/', 0x35},
        {".REMARK MEMORY\t\v\f40000", 0, 2500, '/', 0x35},
        {".REMARK MEMORY - 40000", 0, 3072, '/', 0x35},
        {".REMARK MEMORY +-40000", 0, 3072, '/', 0x35},
        {".REMARK MEMORY 1 40000", 0, 3072, '/', 0x35},
        {".REMARK MEMORYX40000", 0, 2500, '/', 0x35},
        {".REMARK MEMORY", 0, 3072, '/', 0x35},
        {".REMARK HOTKEY Q 16", 0, 3072, 'Q', 16},
        {".REMARK HOTKEY Q16", 0, 3072, 'Q', 6},
        {".REMARK HOTKEY H 65571", 0, 3072, 'H', 35},
        {".REMARK HOTKEY", 0, 3072, '\0', 0},
        {".REMARK HOTKEY Q", 0, 3072, 'Q', 0},
        {".REMARK HOTKEY Q ", 0, 3072, 'Q', 0},
        {".REMARK HOTKEY Q -65520", 0, 3072, 'Q', 16},
        {".REMARK HOTKEY Q 16\n.REMARK HOTKEY W 17", 0, 3072, 'W', 17},
        {".remark AUTO", 0, 3072, '/', 0x35},
        {".FRAME X\n.REMARK AUTO\n.REMARK MEMORY 48000\n.REMARK HOTKEY Z 44", 1, 3000, 'Z', 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        prog().source = SourceState{};
        // A row may hold several lines, with only the last line end added here. In the row with
        // two HOTKEY lines the later one wins.
        SourceState& s = index(std::string(c.line) + "\n");
        EXPECT_EQ(s.autoLinks, c.autoLinks);
        EXPECT_EQ(s.residentParagraphs, c.paragraphs);
        EXPECT_EQ(s.hotkey.displayChar, c.displayChar);
        EXPECT_EQ(s.hotkey.scanCode, c.scanCode);
        // The directives set the character and the scan code only; the shift mask is the same for
        // every row.
        EXPECT_EQ(s.hotkey.shiftMask, 8);
        hyperClose(s.sourceFile);
    }
}

// The exact lookup gives a pointer to the row or null, the other one the row's number or -1. Rows
// 0 and 3 have the same name and row 0 must win. Rows 4 and 5 differ only in their first byte, C4h
// or E4h, so the answer 5 shows that the pair is not folded while the 'X' after it is.
TEST_F(IndexedTest, LookupsTakeTheFirstMatch) {
    index(".FRAME Copy\n.FRAME COPY\n.FRAME copy\n.FRAME Copy\n.FRAME \xC4x\n.FRAME \xE4x\n");
    SourceState& s = prog().source;
    EXPECT_EQ(findFrameExact("Copy"), &s.frames[0]);
    EXPECT_EQ(findFrameExact("copy"), &s.frames[2]);
    EXPECT_EQ(findFrameExact("Cop"), nullptr);
    EXPECT_EQ(findFrameExact("Copy "), nullptr);
    EXPECT_EQ(findFrameNoCase("cOPY"), 0);
    EXPECT_EQ(findFrameNoCase("\xE4X"), 5);  // bytes from 80h up are compared as they are
    EXPECT_EQ(findFrameNoCase("Cop"), -1);
    EXPECT_EQ(findFrameNoCase("Copyx"), -1);
    hyperClose(s.sourceFile);
}

// The index gives its failures back and writes nothing; the start-up's messages for them are
// tested with the start-up.
struct IndexRun {
    LoadResult result;
    std::string out, err;
    int16_t frames;
};

IndexRun runIndexing(PcModel& m, const std::string& path) {
    ModelCopy& c = m.load("");
    LoadResult result = LoadResult::CannotOpen;
    m.entryPoint = [&] {
        program().source.sourceFile = hyperOpen(path.c_str());
        result = buildFrameIndex();
    };
    EXPECT_EQ(m.run(c), 0);
    return {result, c.out, c.err, c.program->source.frameCount};
}

TEST_F(FrameIndexTest, TheFrameLimitIs1024) {
    std::string text;
    for (int i = 0; i < 1024; ++i) text += ".FRAME F" + std::to_string(i) + "\ntext\n";
    IndexRun ok = runIndexing(model, write("full.hlp", text));
    EXPECT_EQ(ok.result, LoadResult::Loaded);
    EXPECT_EQ(ok.frames, 1024);

    // The text already holds 1024 frames, so this line is the 1025th. The index stops there and
    // keeps the rows it has.
    IndexRun over = runIndexing(model, write("over.hlp", text + ".FRAME one too many\n"));
    EXPECT_EQ(over.result, LoadResult::TooManyFrames);
    EXPECT_EQ(over.out + over.err, "");
    EXPECT_EQ(over.frames, 1024);
}

TEST_F(FrameIndexTest, NoMemoryForANameStopsTheIndex) {
    std::string path = write("m.hlp", ".FRAME first\n.FRAME a longer second name\n");
    ModelCopy& c = model.load("");
    LoadResult result = LoadResult::Loaded;
    model.entryPoint = [&] {
        SourceState& s = program().source;
        s.sourceFile = hyperOpen(path.c_str());
        ASSERT_NE(s.sourceFile, nullptr);
        // The heap is full: the first name finds no memory.
        while (heapAlloc(16) != nullptr) {}
        while (heapAlloc(2) != nullptr) {}
        result = buildFrameIndex();
    };
    EXPECT_EQ(model.run(c), 0);
    EXPECT_EQ(result, LoadResult::OutOfMemory);
    EXPECT_EQ(c.program->source.frameCount, 0);  // no row without a name
    EXPECT_EQ(c.out + c.err, "");
}

}  // namespace
