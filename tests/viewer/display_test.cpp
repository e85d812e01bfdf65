// Host tests of the pop-up viewer on the PC model: frames on screen, links drawn and wrapped, the automatic links against their rule.
#include <algorithm>
#include <cstring>
#include <random>
#include "source/hyperfile.h"
#include "tests/platform/asm_twin.h"
#include "viewer_fixture.h"

namespace {

class DisplayTest : public ViewerTest {};

// --- Frame display ---------------------------------------------------------------------

TEST_F(DisplayTest, DrawsBarsTitleTextAndMarkupLinks) {
    const char* help =
        ".FRAME Intro\n"
        ".TITLE Getting started\n"
        "Welcome to ~Fcopy~E and ~Fxcopy~E.\n"
        "~Fnothing~E here, ~Fbroken\n"
        "100% literal %s %d~F~E\n"
        ".FRAME COPY\n"
        "Copies files.\n"
        ".FRAME XCOPY\n";
    withHelp(help, [&] {
        keys({Esc});
        EXPECT_EQ(show(0), -1);
    });
    Shot s = now();
    EXPECT_EQ(s.row(1), pad(" 1: Intro" + std::string(30, ' ') + " Getting started"));
    EXPECT_EQ(s.attrRow(1), std::string(80, '='));
    EXPECT_EQ(s.row(2), pad(""));
    EXPECT_EQ(s.row(3), pad("Welcome to COPY and XCOPY."));
    EXPECT_EQ(s.attrRow(3), pad("...........====.....#####.").replace(26, 54, std::string(54, '.')));
    EXPECT_EQ(s.row(4), pad("nothing here, broken"));
    EXPECT_EQ(s.attrRow(4), std::string(80, '.'));
    EXPECT_EQ(s.row(5), pad("100% literal %s %d"));
    for (int r = 6; r <= 24; ++r) EXPECT_EQ(s.row(r), pad("")) << "row " << r;
    EXPECT_EQ(s.row(25), pad(" Tavik V1.1 [Tab/BackTab, PgUp/PgDn, Home. F3=Backtrack (0), ESC/F10=exit]"));
    EXPECT_EQ(s.attrRow(25), std::string(80, '='));
}

struct FrameTextCase {
    const char* what;
    const char* help;
    int16_t frame;
    std::vector<std::string> rows;  // rows 1, 3, 4, ... as expected
};

TEST_F(DisplayTest, FrameTextEndsAtTheNextDirectiveButNotAtItsFirstLine) {
    std::string thirty;
    for (int i = 1; i <= 30; ++i) thirty += "line " + std::to_string(i) + "\n";
    std::vector<FrameTextCase> cases = {
        {"first line may be a directive",
         ".FRAME A\n.FRAME B\nb text\n.REMARK x\n",
         0,
         {" 1: A", ".FRAME B", "b text", ""}},
        {"a later title line ends the frame", ".FRAME A\none\n.TITLE x\nthree\n", 0, {" 1: A", "one", ""}},
        {"title text from the seventh character",
         ".FRAME A\n.TITLEX Hello\nbody\n",
         0,
         {" 1: A" + std::string(34, ' ') + "X Hello", "body", ""}},
        {"frame at the end of the file", ".FRAME A\nx\n.FRAME B", 1, {" 2: B", ""}},
    };
    for (const auto& c : cases) {
        withHelp(c.help, [&] {
            keys({Esc});
            EXPECT_EQ(show(c.frame), -1) << c.what;
        });
        Shot s = now();
        EXPECT_EQ(s.row(1), pad(c.rows[0])) << c.what;
        for (size_t i = 1; i < c.rows.size(); ++i)
            EXPECT_EQ(s.row((int)i + 2), pad(c.rows[i])) << c.what << ", row " << i + 2;
    }

    for (const std::string& title : {std::string(""), std::string(".TITLE T\n")}) {
        withHelp(".FRAME Long\n" + title + thirty, [&] {
            keys({Esc});
            show(0);
        });
        Shot s = now();
        for (int r = 3; r <= 24; ++r) EXPECT_EQ(s.row(r), pad("line " + std::to_string(r - 2)));
        EXPECT_EQ(s.row(25).substr(0, 11), " Tavik V1.1");
    }
}

// The text goes into video memory without the BIOS cursor, which is placed once at the end:
// where the last text drawn left it, or after the page mark of a longer frame.
TEST_F(DisplayTest, TheCursorStandsWhereTheFrameDrawingEnded) {
    std::string full = ".FRAME Intro\n";
    for (int k = 1; k <= 11; ++k) full += std::string(80, 'f') + "\n";  // two rows each
    full += "end\n";
    std::string pages = ".FRAME Long\n";
    for (int k = 1; k <= 30; ++k) pages += "line " + std::to_string(k) + "\n";
    struct Case {
        const char* name;
        std::string help;
        int column, row;
    } cases[] = {
        {"after the last line", ".FRAME Intro\n.TITLE The title\none\ntwo\b\bX\n", 1, 5},
        {"a wrapped line", ".FRAME Intro\n" + std::string(85, 'w') + "\n", 1, 5},
        {"a line that stops at the status row", full, 1, 25},
        {"the page mark", pages, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        withHelp(c.help, [&] { ASSERT_EQ(showFrame(0), 0); });
        EXPECT_EQ(model.cursorColumn(), c.column);
        EXPECT_EQ(model.cursorRow(), c.row);
    }
}

// The resident copy has closed its standard handles: a frame out of the table gets -1 and
// nothing else, no write to a handle and no cell of the screen.
TEST_F(DisplayTest, UnknownFrameIsRefusedWithoutAWordAndLeavesTheScreen) {
    model.putText(1, 5, "foreground");
    model.setCursor(7, 3);
    Shot before = now();
    withHelp(".FRAME Intro\ntext\n", [&] {
        EXPECT_EQ(showFrame(1), -1);
        EXPECT_EQ(showFrame(-1), -1);
    });
    EXPECT_EQ(copy->err, "");
    EXPECT_EQ(copy->out, "");
    Shot after = now();
    EXPECT_EQ(after.text, before.text);
    EXPECT_EQ(after.attrs, before.attrs);
    EXPECT_EQ(model.cursorColumn(), 7);
    EXPECT_EQ(model.cursorRow(), 3);
}

TEST_F(DisplayTest, MarkupShowsTheTableSpellingAndFollowsTheFirstFrameOfThatName) {
    withHelp(".FRAME Top\nsee ~FDUP~E\n.FRAME Dup\n.FRAME DUP\n", [&] {
        keys({Enter});
        EXPECT_EQ(show(0), 1);
    });
    EXPECT_EQ(shots.at(0).row(3), pad("see Dup"));
}

TEST_F(DisplayTest, AutomaticLinksAreWholeWordsOncePerFrameAndLine) {
    const char* help =
        ".REMARK AUTO\n"
        ".FRAME Main\n"
        "See Copy, Copyright and Copy. Main ~FCopy~E\n"
        "xCopy Copy1 Dir\n"
        "Dir Copy\n"
        ".FRAME Copy\n"
        ".FRAME Dir\n";
    withHelp(help, [&] {
        keys({Esc});
        show(0);
    });
    Shot s = now();
    EXPECT_EQ(s.row(3), pad("See Copy, Copyright and Copy. Main ~FCopy~E"));
    EXPECT_EQ(s.attrRow(3), pad("....====").replace(8, 72, std::string(72, '.')));
    // The first occurrence of Copy fails the word test, so no later one is tried.
    EXPECT_EQ(s.attrRow(4), pad("............###").replace(15, 65, std::string(65, '.')));
    // Copy is tried before Dir and searched from the line's start, Dir only behind Copy.
    EXPECT_EQ(s.attrRow(5), pad("....####").replace(8, 72, std::string(72, '.')));
}

// --- Mends ---------------------------------------------------------------------------------

TEST_F(DisplayTest, LinksBeyondTheTableAreDrawnPlain) {
    std::string help = ".FRAME a\n";
    std::string line;
    for (int i = 0; i < 50; ++i) line += "~Fa~E";
    for (int i = 0; i < 22; ++i) help += line + "\n";  // 1100 links
    withHelp(help, [&] {
        keys({Down, Enter});
        EXPECT_EQ(show(0), 0);
    });
    // Link 1023 is the 24th of the 21st line (row 23); the rest is plain text.
    Shot s = shots.at(1);
    EXPECT_EQ(s.attrRow(22).substr(0, 50), std::string(50, '#'));
    EXPECT_EQ(s.attrRow(23).substr(0, 50), std::string(23, '#') + "=" + std::string(26, '.'));
    EXPECT_EQ(s.attrRow(24).substr(0, 50), std::string(50, '.'));
    EXPECT_EQ(s.row(24).substr(0, 50), std::string(50, 'a'));
}

TEST_F(DisplayTest, LongStatusBarIsCutAtColumn80) {
    std::string title(39, 'T');
    withHelp(".FRAME A\ntext\n", [&] {
        std::snprintf(program().viewer.titleText, TitleSize, "%s", title.c_str());
        keys({Esc});
        show(0);
    });
    std::string status = " " + title + " [Tab/BackTab, PgUp/PgDn, Home. F3=Backtrack (0), ESC/F10=exit]";
    Shot s = now();
    EXPECT_EQ(s.row(25), status.substr(0, 80));
    EXPECT_EQ(s.attrRow(25), std::string(80, '='));
    EXPECT_EQ(s.row(1), pad(" 1: A"));
    EXPECT_EQ(s.row(3), pad("text"));
}

TEST_F(DisplayTest, LongLinesWrapAndLinksAreRecordedWhereDrawn) {
    std::string help = ".FRAME A\n" + std::string(90, 'x') + " ~FLink~E\n~FLink~E end\n.FRAME Link\n";
    withHelp(help, [&] {
        keys({Tab, Tab, Enter});
        EXPECT_EQ(show(0), 1);
    });
    EXPECT_EQ(shots.at(0).attrRow(4).substr(0, 16),
              "..........."
              "===="
              ".");
    EXPECT_EQ(shots.at(1).attrRow(5).substr(0, 5), "====.");
    EXPECT_EQ(shots.at(1).attrRow(4).substr(11, 4), "####");
    EXPECT_EQ(shots.at(1).row(5), pad("Link end"));
}

TEST_F(DisplayTest, WrappedLinesStopBeforeTheStatusRow) {
    std::string help = ".FRAME A\n";
    for (int i = 0; i < 10; ++i) help += std::string(169, (char)('a' + i)) + "\n";  // 3 rows each
    withHelp(help, [&] {
        keys({Esc});
        show(0);
    });
    Shot s = now();
    EXPECT_EQ(s.row(1), pad(" 1: A"));  // nothing scrolled
    EXPECT_EQ(s.row(3), std::string(80, 'a'));
    EXPECT_EQ(s.row(5), pad(std::string(9, 'a')));
    EXPECT_EQ(s.row(24), std::string(80, 'h'));  // the 8th line, cut at the status row
    EXPECT_EQ(s.row(25).substr(0, 11), " Tavik V1.1");
    EXPECT_EQ(s.attrRow(25), std::string(80, '='));
}

// --- Automatic links: the fast rule against the rule as written --------------------------

// The rule as written: every frame in table order, its first occurrence from the scan position.
std::vector<std::pair<int16_t, int16_t>> slowAutoLinks(const std::string& line, const std::vector<std::string>& names,
                                                       int16_t own) {
    auto separates = [](unsigned char c) { return isSpaceChar(c) || isPunctChar(c); };
    std::vector<std::pair<int16_t, int16_t>> links;
    size_t scan = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        size_t q = line.find(names[i], scan);
        if (q == std::string::npos) continue;
        if ((int16_t)i == own) continue;
        if (q != scan && !separates((unsigned char)line[q - 1])) continue;
        size_t end = q + names[i].size();
        if (end < line.size() && !separates((unsigned char)line[end])) continue;
        links.emplace_back((int16_t)q, (int16_t)i);
        scan = end;
    }
    return links;
}

TEST_F(DisplayTest, AutomaticLinkIndexGivesTheRulesResult) {
    asmtwin::Check twin;  // TAVIK.COM's name scan on every line as well
    uint32_t seed = 12345;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const std::string alphabet = "abAB  -.1\x84\t", letters = "abAB1\x84";
    asProgram([&] {
        Program& p = program();
        for (int round = 0; round < 40; ++round) {
            std::vector<std::string> names;
            int count = round % 8 == 0 ? 1024 - (int)rnd(500) : 1 + (int)rnd(60);
            static char storage[1024][40];
            for (int i = 0; i < count; ++i) {
                // Empty and one-character names too; in some rounds names past the 31
                // characters whose length the index keeps, some of them without a separator
                // (whole words of that length).
                int length = round % 4 == 3 && rnd(3) == 0 ? 20 + (int)rnd(17) : (int)rnd(4);
                bool word = round % 8 == 7 && length > 4 && rnd(2) == 0;
                std::string name;
                for (int k = 0; k < length; ++k)
                    name += word ? letters[rnd(letters.size())] : alphabet[rnd(alphabet.size())];
                names.push_back(name);
                std::snprintf(storage[i], sizeof storage[i], "%s", name.c_str());
                p.source.frames[i].name = storage[i];
            }
            p.source.frameCount = (int16_t)count;
            buildLinkIndex();
            for (int k = 0; k < 50; ++k) {
                std::string line;
                int length = (int)rnd(90);
                for (int c = 0; c < length; ++c) {
                    if (rnd(8) == 0)
                        line += names[rnd((uint32_t)count)];  // the longer names occur too
                    else
                        line += alphabet[rnd(alphabet.size())];
                }
                if (rnd(2)) line += '\n';
                int16_t own = (int16_t)rnd((uint32_t)count + 1) - 1;
                auto links = [&] {
                    std::vector<std::pair<int16_t, int16_t>> found;
                    findAutoLinks(
                        line.c_str(), own,
                        [](void* ctx, int16_t place, int16_t frame) {
                            static_cast<std::vector<std::pair<int16_t, int16_t>>*>(ctx)->emplace_back(place, frame);
                        },
                        &found);
                    return found;
                };
                std::vector<std::pair<int16_t, int16_t>> slow = slowAutoLinks(line, names, own);
                ASSERT_EQ(links(), slow) << "round " << round << " line '" << line << "' own " << own;
                // A pop-up that finds no index fitting the table (none built, or built for
                // another count) tries every frame: the same links.
                LinkIndex* index = p.viewer.linkIndex;
                int16_t builtFor = index->builtFor;
                index->builtFor = -1;
                ASSERT_EQ(links(), slow) << "no index, round " << round << " line '" << line << "'";
                index->builtFor = builtFor;
            }
        }
    });
}

}  // namespace
