// Tests of the aliases of the frame index: .REMARK ALIAS lines read, kept through the pass and settled on the heap.
#include <cstring>
#include <utility>
#include "platform/heap.h"
#include "source/hyperfile_impl.h"
#include "tests/source/source_fixture.h"

namespace {

class AliasTest : public IndexedTest {
protected:
    // The aliases as the pop-up walks them: word and frame number.
    std::vector<std::pair<std::string, int>> aliases() {
        const SourceState& s = prog().source;
        std::vector<std::pair<std::string, int>> out;
        for (const char* at = s.aliases; at != nullptr && at < s.aliases + s.aliasBytes;
             at += 3 + strlen(aliasWord(at)))
            out.emplace_back(aliasWord(at), aliasFrame(at));
        EXPECT_EQ((int)out.size(), s.aliasCount);
        return out;
    }
};

struct ParseCase {
    const char* line;
    const char* word;  // nullptr: no word
    const char* name;  // nullptr: no name
};

TEST_F(AliasTest, TheWordIsTheFirstTextAfterAliasAndTheNameTheRestOfTheLine) {
    std::vector<ParseCase> cases = {
        {".REMARK ALIAS MD MKDIR\n", "MD", "MKDIR"},
        {".REMARK ALIAS 3Dh INT 21h AH=3Dh   \n", "3Dh", "INT 21h AH=3Dh"},  // a name with blanks
        {".REMARK ALIAS   LH    LOADHIGH", "LH", "LOADHIGH"},                // blanks around, no LF
        {".REMARK ALIAS %1 %0-%9\n", "%1", "%0-%9"},
        {".REMARK ALIAS LH\n", "LH", nullptr},
        {".REMARK ALIAS LH   \n", "LH", nullptr},
        {".REMARK ALIAS\n", nullptr, nullptr},
        {".REMARK ALIAS \n", nullptr, nullptr},
        {".REMARK ALIASES MD MKDIR\n", nullptr, nullptr},  // a longer keyword takes no word
    };
    for (const auto& c : cases) {
        RemarkParse r = parseRemark(c.line, (uint16_t)strlen(c.line));
        EXPECT_EQ(r.keyword, RemarkKeyword::Alias) << c.line;
        EXPECT_EQ(std::string(c.line + r.wordStart, r.wordLength), c.word ? c.word : "") << c.line;
        EXPECT_EQ(std::string(c.line + r.nameStart, r.nameLength), c.name ? c.name : "") << c.line;
    }
    EXPECT_EQ(parseRemark(".REMARK alias MD MKDIR\n", 23).keyword, RemarkKeyword::None);
}

TEST_F(AliasTest, AliasesOfFramesAnywhereInTheFileTheLatestFirst) {
    const std::string text =
        ".REMARK ALIAS MD MKDIR\n"              // before its frame
        ".REMARK ALIAS 3Dh INT 21h AH=3Dh  \n"  // a name with blanks
        ".FRAME MKDIR\n"
        "Makes a directory.\n"
        ".REMARK ALIAS NOPE Missing\n"  // no such frame: not kept
        ".FRAME INT 21h AH=3Dh\n"
        ".REMARK ALIAS md mkdir\n"  // letter case aside; the same word again
        ".REMARK ALIAS LH\n";       // no name
    for (bool squeezed : {false, true}) {
        SCOPED_TRACE(squeezed ? "squeezed" : "plain");
        std::string path = squeezed ? write("a.hqp", squeezer::squeeze(bytesOf(text), "A.HLP")) : write("a.hlp", text);
        SourceState& s = prog().source;
        s = SourceState{};
        s.sourceFile = hyperOpen(path.c_str());
        ASSERT_NE(s.sourceFile, nullptr);
        uint8_t* limit = (uint8_t*)heapLoanStart();
        uint16_t heapBefore = heapHighWater();
        EXPECT_EQ(buildFrameIndex(), LoadResult::Loaded);
        std::vector<std::pair<std::string, int>> want = {{"md", 0}, {"3Dh", 1}, {"MD", 0}};
        EXPECT_EQ(aliases(), want);
        EXPECT_EQ(s.aliasBytes, 16);
        // Nothing of the kept lines stays: the loan has ended, and the heap holds the two names
        // and the three records only.
        EXPECT_EQ(heapLoanStart(), limit);
        EXPECT_EQ(heapHighWater() - heapBefore, 6 + 15 + 16);
        EXPECT_EQ(names(), (std::vector<std::string>{"MKDIR", "INT 21h AH=3Dh"}));
        (void)hyperClose(s.sourceFile);
    }
}

TEST_F(AliasTest, KeptAliasesMoveWithTheLoanWhenANameNeedsTheBorrowedBuffer) {
    std::string path = write("a.hlp", ".REMARK ALIAS MD MKDIR\n.REMARK ALIAS RD RMDIR\n.FRAME MKDIR\n.FRAME RMDIR\n");
    SourceState& s = prog().source;
    s.sourceFile = hyperOpen(path.c_str());
    ASSERT_NE(s.sourceFile, nullptr);
    // How much the index borrows; then the heap filled so that, with the buffer and the two
    // kept aliases (18 bytes) lent, "MKDIR" finds no room: the buffer has to go back first.
    uint8_t* limit = (uint8_t*)heapLoanStart();
    uint8_t* own = borrowStartupBuffer(s.sourceFile);
    ASSERT_NE(own, nullptr);
    uint16_t loan = (uint16_t)(limit - (uint8_t*)heapLoanStart());
    returnStartupBuffer(s.sourceFile, own);
    while ((uint8_t*)heapLoanStart() - (uint8_t*)heapNextFree() > loan + 18 + 5)
        ASSERT_NE(heapAllocForever(1), nullptr);
    EXPECT_EQ(buildFrameIndex(), LoadResult::Loaded);
    EXPECT_EQ(names(), (std::vector<std::string>{"MKDIR", "RMDIR"}));
    EXPECT_EQ(aliases(), (std::vector<std::pair<std::string, int>>{{"RD", 1}, {"MD", 0}}));
    EXPECT_EQ(heapLoanStart(), limit);
}

TEST_F(AliasTest, AnAliasWithoutRoomStopsTheIndex) {
    std::string path = write("n.hlp", ".FRAME MKDIR\n.REMARK ALIAS MD MKDIR\n");
    SourceState& s = prog().source;
    s.sourceFile = hyperOpen(path.c_str());
    ASSERT_NE(s.sourceFile, nullptr);
    // Room for the name and nothing more, with or without the borrowed buffer.
    while ((uint8_t*)heapLoanStart() - (uint8_t*)heapNextFree() > 6) ASSERT_NE(heapAllocForever(1), nullptr);
    EXPECT_EQ(buildFrameIndex(), LoadResult::OutOfMemory);
    EXPECT_EQ(s.frameCount, 1);
    EXPECT_EQ(s.aliasCount, 0);
}

}  // namespace
