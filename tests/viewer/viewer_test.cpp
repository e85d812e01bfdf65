// Host tests of the pop-up viewer on the PC model: frames on screen, links, keys, the pop-up run.
#include <algorithm>
#include <cstring>
#include <random>
#include "source/hyperfile.h"
#include "viewer_fixture.h"

namespace {

// --- Frame display ---------------------------------------------------------------------

TEST_F(ViewerTest, DrawsBarsTitleTextAndMarkupLinks) {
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

TEST_F(ViewerTest, FrameTextEndsAtTheNextDirectiveButNotAtItsFirstLine) {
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
TEST_F(ViewerTest, TheCursorStandsWhereTheFrameDrawingEnded) {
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
        withHelp(c.help, [&] { ASSERT_EQ(showFrame(program().source.frames[0].name), 0); });
        EXPECT_EQ(model.cursorColumn(), c.column);
        EXPECT_EQ(model.cursorRow(), c.row);
    }
}

// The resident copy has closed its standard handles: a name that no frame has gets -1 and
// nothing else, no write to a handle and no cell of the screen.
TEST_F(ViewerTest, UnknownFrameNameIsRefusedWithoutAWordAndLeavesTheScreen) {
    model.putText(1, 5, "foreground");
    model.setCursor(7, 3);
    Shot before = now();
    withHelp(".FRAME Intro\ntext\n", [&] { EXPECT_EQ(showFrame("intro"), -1); });
    EXPECT_EQ(copy->err, "");
    EXPECT_EQ(copy->out, "");
    Shot after = now();
    EXPECT_EQ(after.text, before.text);
    EXPECT_EQ(after.attrs, before.attrs);
    EXPECT_EQ(model.cursorColumn(), 7);
    EXPECT_EQ(model.cursorRow(), 3);
}

TEST_F(ViewerTest, MarkupShowsTheTableSpellingAndFollowsTheFirstFrameOfThatName) {
    withHelp(".FRAME Top\nsee ~FDUP~E\n.FRAME Dup\n.FRAME DUP\n", [&] {
        keys({Enter});
        EXPECT_EQ(show(0), 1);
    });
    EXPECT_EQ(shots.at(0).row(3), pad("see Dup"));
}

TEST_F(ViewerTest, AutomaticLinksAreWholeWordsOncePerFrameAndLine) {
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

// --- Link navigation ---------------------------------------------------------------------

struct KeyCase {
    std::vector<uint16_t> keys;
    int16_t result;
};

TEST_F(ViewerTest, KeyTableOnAFrameWithThreeLinks) {
    const char* help =
        ".FRAME Start\n"
        "~FAlpha~E ~FBeta~E ~Fapple~E\n"
        ".FRAME Alpha\n"
        ".FRAME Beta\n"
        ".FRAME apple\n";
    std::vector<KeyCase> cases = {
        {{Enter}, 1},
        {{CtrlEnter}, 1},
        {{0x320D}, 1},  // Ctrl-M
        {{Tab, Enter}, 2},
        {{0x1709, Enter}, 2},  // Ctrl-I
        {{Tab, Tab, Tab, Enter}, 1},
        {{ShiftTab, Enter}, 3},
        {{Left, Enter}, 3},
        {{Right, Right, Enter}, 3},
        {{Down, Enter}, 3},
        {{Down, Down, Enter}, 3},
        {{Down, Up, Enter}, 1},
        {{Up, Enter}, 1},
        {{letter('a'), Enter}, 3},
        {{letter('B'), Enter}, 2},
        {{letter('b'), Enter}, 2},
        {{Tab, letter('b'), Enter}, 1},  // nothing behind Beta: the first link
        {{Tab, letter('z'), Enter}, 1},
        {{Down, letter('a'), Enter}, 1},
        {{letter('1'), 0x4300, Enter}, 1},  // a digit and F9 do nothing
        {{Esc}, -1},
        {{F10}, -1},
        {{0x1A1B}, -1},  // Ctrl-[
        {{PgUp, Esc}, -1},
        {{PgDn}, 1},
        {{0x00D1}, 1},  // a character of code D1h acts as PgDn
        {{Home}, 0},
    };
    for (const auto& c : cases) {
        withHelp(help, [&] {
            keys(c.keys);
            program().viewer.history->count = 5;
            EXPECT_EQ(show(0), c.result) << "script of " << c.keys.size() << " keys, first " << std::hex << c.keys[0];
            if (c.keys[0] == Home) { EXPECT_EQ(program().viewer.history->count, 0); }
        });
        EXPECT_EQ(nextKey, c.keys.size());
    }
}

TEST_F(ViewerTest, HighlightMovesAndTheLeftAttributeTellsHowTheFrameWasLeft) {
    withHelp(".FRAME Start\n~FAlpha~E ~FBeta~E\n.FRAME Alpha\n.FRAME Beta\n", [&] {
        keys({Tab, PgDn});
        EXPECT_EQ(show(0), 1);
        EXPECT_EQ(program().platform.screen.attribute, 0x0F);
        keys({Esc});
        EXPECT_EQ(show(0), -1);
        EXPECT_EQ(program().platform.screen.attribute, 0x07);
    });
    // The second display cleared the screen in the 0Fh that PgDn left: blanks are bright too.
    EXPECT_EQ(shots.at(0).attrRow(3).substr(0, 12), "=====.######");
    ASSERT_EQ(shots.size(), 1u);
}

TEST_F(ViewerTest, FrameWithoutLinksIgnoresLinkKeysAndPagesAtTheEnds) {
    const char* help = ".FRAME One\nplain\n.FRAME Two\nplain\n";
    withHelp(help, [&] {
        keys({Tab, ShiftTab, Up, Down, Left, Right, letter('p'), Enter, CtrlEnter, F3, PgDn, Esc});
        EXPECT_EQ(show(1), -1);
        keys({PgUp});
        EXPECT_EQ(show(1), 0);
    });
    EXPECT_EQ(shots.at(0).attrRow(3), std::string(80, '.'));
    EXPECT_EQ(shots.back().attrRow(3), std::string(80, '.'));
}

// --- Mends ---------------------------------------------------------------------------------

TEST_F(ViewerTest, LinksBeyondTheTableAreDrawnPlain) {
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

TEST_F(ViewerTest, LongStatusBarIsCutAtColumn80) {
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

TEST_F(ViewerTest, LongLinesWrapAndLinksAreRecordedWhereDrawn) {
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

TEST_F(ViewerTest, WrappedLinesStopBeforeTheStatusRow) {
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

TEST_F(ViewerTest, AutomaticLinkIndexGivesTheRulesResult) {
    uint32_t seed = 12345;
    auto rnd = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const std::string alphabet = "abAB  -.1\x84\t";
    asProgram([&] {
        Program& p = program();
        for (int round = 0; round < 40; ++round) {
            std::vector<std::string> names;
            int count = round == 0 ? 1024 : 1 + (int)rnd(60);
            static char storage[1024][40];
            for (int i = 0; i < count; ++i) {
                // Empty and one-character names too; in some rounds names past the 31
                // characters whose length the index keeps.
                int length = round % 4 == 3 && rnd(3) == 0 ? 20 + (int)rnd(17) : (int)rnd(4);
                std::string name;
                for (int k = 0; k < length; ++k) name += alphabet[rnd(alphabet.size())];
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

// --- Pop-up run ----------------------------------------------------------------------------

TEST_F(ViewerTest, ContainsIgnoreCaseFindsTheWordInAnyCase) {
    const char* text = "xCoPy";
    EXPECT_EQ(containsIgnoreCase(text, "copy"), text + 1);
    EXPECT_EQ(containsIgnoreCase(text, "COPY"), text + 1);
    EXPECT_EQ(containsIgnoreCase(text, ""), text + 5);
    EXPECT_EQ(containsIgnoreCase(text, "copyx"), nullptr);
    EXPECT_EQ(containsIgnoreCase("a@b", "`b"), nullptr);  // @ and ` are no letters
}

struct PickCase {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::string> rows;  // rows 1, 2, ... of the screen
    int16_t column, row;            // 0-based column, 1-based row
    int16_t frame;
};

TEST_F(ViewerTest, PickFrameTakesTheWordUnderTheCursor) {
    std::vector<PickCase> cases = {
        {"blank behind a word", {"XCOPY", "COPY"}, {"C>copy"}, 6, 1, 1},
        {"contained: the earliest", {"COPY", "XCOPY"}, {"C>opy"}, 3, 1, 0},
        {"whole names: the latest", {"Copy", "COPY", "cOPYx"}, {"copy"}, 0, 1, 1},
        {"first letter of the word", {"Z", "dir", "dirt"}, {"  dir  "}, 2, 1, 1},
        {"inside the word", {"Z", "dir", "dirt"}, {"  dir  "}, 3, 1, 1},
        {"blank between blanks", {"Z", "dir"}, {"dir   "}, 4, 1, 0},
        {"punctuation after a blank", {"Z", "dir"}, {"x .dir"}, 2, 1, 0},
        {"column 0 on the next row", {"Z", "dir", "abcdir"}, {std::string(77, ' ') + "abc", "dir"}, 0, 2, 1},
        {"right edge ends the word", {"Z", "XDIR", "DIR"}, {std::string(78, ' ') + "DI", "R"}, 79, 1, 1},
        {"hyphen ends the word", {"Z", "dir", "list"}, {"dir-list"}, 5, 1, 2},
        {"bytes 80h and up end it",
         {"Z", "dir", "xdir"},
         {"\x84"
          "dir"},
         2,
         1,
         1},
        {"row below 25", {"Z", "dir"}, {}, 0, 30, 0},
    };
    for (const auto& c : cases) {
        model.setVideoMode(3, c.row > 25 ? 50 : 25);
        for (size_t r = 0; r < c.rows.size(); ++r) model.putText(1, (int)r + 1, c.rows[r]);
        if (c.row > 25) std::memcpy(model.mem + 0xB8000 + (c.row - 1) * 160, "d\7i\7r\7", 6);
        std::vector<std::string> names = c.names;
        asProgram([&] {
            Program& p = program();
            for (size_t i = 0; i < names.size(); ++i) p.source.frames[i].name = names[i].data();
            p.source.frameCount = (int16_t)names.size();
            EXPECT_EQ(pickFrame(c.column, c.row), c.frame) << c.what;
        });
    }
}

TEST_F(ViewerTest, PopupRestoresScreenCursorAndShape) {
    for (int r = 1; r <= 25; ++r) model.putText(1, r, "row " + std::to_string(r) + " C>copy", (uint8_t)(0x10 + r));
    model.putText(75, 25, "edge!", 0x4E);
    model.setCursor(13, 3);  // on the blank behind "copy"
    Shot before = now();
    withHelp(".FRAME Index\n.FRAME copy\nCopies\n", [&] {
        setCursorShape(0x2000);
        keys({PgUp, PgDn, Esc});
        runPopup();
        EXPECT_EQ(program().viewer.currentFrame, -1);
    });
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(shots[0].row(1), pad(" 2: copy"));
    EXPECT_EQ(shots[1].row(1), pad(" 1: Index"));
    EXPECT_EQ(now().text, before.text);
    EXPECT_EQ(now().attrs, before.attrs);
    EXPECT_EQ(model.cursorColumn(), 13);
    EXPECT_EQ(model.cursorRow(), 3);
    EXPECT_EQ(model.cursorShape(), 0x2000);
}

TEST_F(ViewerTest, PopupGivesBackTheProgramsCursorShape) {
    struct Case {
        uint8_t mode;
        uint16_t shape;
    } cases[] = {{3, 0x2000}, {3, 0x0007}, {3, 0x0607}, {7, 0x0B0C}, {7, 0x2000}};
    for (const Case& c : cases) {
        model.setVideoMode(c.mode);
        uint16_t during = 0;
        withHelp(".FRAME A\n", [&] {
            setCursorShape(c.shape);
            keys({Esc});
            FarPtr idle = model.vector(0x28);
            model.setVector(0x28, model.addRoutine(0xC900, [&, idle](Regs& r) {
                during = model.cursorShape();
                model.callFar(idle, r);
            }));
            runPopup();
        });
        EXPECT_EQ(during, 0x0E00) << (int)c.mode << " " << std::hex << c.shape;
        EXPECT_EQ(model.cursorShape(), c.shape) << (int)c.mode;
    }
}

TEST_F(ViewerTest, PopupShowsOnTheDisplayedPageAndLeavesTheOthers) {
    // All eight pages of B800h patterned; page 0 has "dir" under its cursor, page 1 "copy".
    for (uint32_t i = 0; i < 0x8000; i += 2) {
        model.mem[0xB8000 + i] = (uint8_t)('a' + (i / 2) % 26);
        model.mem[0xB8000 + i + 1] = (uint8_t)(0x10 + (i / 2) % 7);
    }
    model.putText(1, 5, "C>dir ");
    model.setCursor(6, 5);
    std::memcpy(model.mem + 0xB9000, "C\7>\7c\7o\7p\7y\7 \7", 14);
    model.showPage(1);
    Regs place{};
    place.ah = 0x02;
    place.bh = 1;
    place.dx = 0x0006;  // row 0, column 6: the blank behind "copy"
    model.raise(0x10, place);
    std::vector<uint8_t> before(model.mem + 0xB8000, model.mem + 0xC0000);
    std::vector<uint8_t> during;
    withHelp(".FRAME Index\n.FRAME copy\n.FRAME dir\n", [&] {
        keys({Esc});
        FarPtr idle = model.vector(0x28);
        model.setVector(0x28, model.addRoutine(0xC900, [&, idle](Regs& r) {
            during.assign(model.mem + 0xB8000, model.mem + 0xC0000);
            model.callFar(idle, r);
        }));
        runPopup();
    });
    ASSERT_EQ(during.size(), before.size());
    std::string row1;
    for (int c = 0; c < 80; ++c) row1 += (char)during[0x1000 + c * 2];
    EXPECT_EQ(row1, pad(" 2: copy"));
    for (uint32_t at = 0; at < during.size(); ++at) {
        if (at >= 0x1000 && at < 0x1000 + 4000) continue;
        ASSERT_EQ(during[at], before[at]) << "byte " << std::hex << at << " beside page 1";
    }
    EXPECT_TRUE(std::equal(before.begin(), before.end(), model.mem + 0xB8000)) << "every page after Esc";
    EXPECT_EQ(model.cursorColumn(1), 7);
    EXPECT_EQ(model.cursorRow(1), 1);
    EXPECT_EQ(model.cursorColumn(0), 6);
    EXPECT_EQ(model.cursorRow(0), 5);
}

struct HistoryCase {
    const char* what;
    std::vector<uint16_t> keys;
    std::vector<int> frames;  // the frame on screen at each key, numbered from 0
    std::vector<int> counts;  // the backtrack count in the status bar at each key
};

TEST_F(ViewerTest, HistoryStepsBackAlongTheWayTaken) {
    std::string help;
    for (int i = 0; i < 8; ++i) help += ".FRAME P" + std::to_string(i) + "\n";
    std::vector<HistoryCase> cases = {
        {"back to the start",
         {PgDn, PgDn, PgDn, F3, F3, F3, F3, Esc},
         {3, 4, 5, 6, 5, 4, 3, 3},
         {0, 1, 2, 3, 2, 1, 1, 1}},
        {"nothing to go back to", {F3, Esc}, {3, 3}, {0, 0}},
        {"one entry gives the frame opened on", {PgDn, F3, F3, Esc}, {3, 4, 3, 3}, {0, 1, 1, 1}},
        {"home starts again", {PgDn, Home, PgDn, F3, Esc}, {3, 4, 0, 1, 0}, {0, 1, 1, 2, 1}},
        {"home is the new start", {PgDn, Home, F3, Esc}, {3, 4, 0, 0}, {0, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        model.setVideoMode(3);
        model.putText(1, 1, "P3");
        model.setCursor(3, 1);
        withHelp(help, [&] {
            keys(c.keys);
            runPopup();
        });
        ASSERT_EQ(shots.size(), c.frames.size()) << c.what;
        for (size_t k = 0; k < shots.size(); ++k) {
            EXPECT_EQ(shots[k].row(1).substr(0, 3), " " + std::to_string(c.frames[k] + 1) + ":")
                << c.what << ", key " << k;
            EXPECT_NE(shots[k].row(25).find("(" + std::to_string(c.counts[k]) + ")"), std::string::npos)
                << c.what << ", key " << k;
        }
    }
}

TEST_F(ViewerTest, BackFromTheFirstLinkFollowedIsTheFrameOpenedOn) {
    model.putText(1, 1, "C>copy");
    model.setCursor(6, 1);
    withHelp(".FRAME Contents\n~FCOPY~E\n.FRAME COPY\nSee ~FXCOPY~E.\n.FRAME XCOPY\n", [&] {
        keys({Tab, Enter, F3, Esc});
        runPopup();
    });
    ASSERT_EQ(shots.size(), 4u);
    EXPECT_EQ(shots[2].row(1), pad(" 3: XCOPY"));
    EXPECT_EQ(shots[3].row(1), pad(" 2: COPY"));
    EXPECT_NE(shots[3].row(25).find("(1)"), std::string::npos);
}

TEST_F(ViewerTest, HistoryKeepsNinetyNineFrames) {
    std::vector<uint16_t> script;
    for (int i = 0; i < 60; ++i) {
        script.push_back(PgDn);
        script.push_back(PgUp);
    }
    script.push_back(F3);
    script.push_back(Esc);
    withHelp(".FRAME P0\n.FRAME P1\n", [&] {
        keys(script);
        runPopup();
    });
    ASSERT_EQ(shots.size(), 122u);
    EXPECT_NE(shots[120].row(25).find("(99)"), std::string::npos);
    // Slot 98 holds frame 0 (even slots), whatever was visited after slot 99 filled.
    EXPECT_EQ(shots[121].row(1).substr(0, 4), " 1: ");
    EXPECT_NE(shots[121].row(25).find("(98)"), std::string::npos);
}

TEST_F(ViewerTest, PopupNeedsFramesAndAnEightyColumnTextMode) {
    withHelp("no frames here\n", [&] {
        keys({Esc});
        setCursorShape(0x2000);
        runPopup();
    });
    EXPECT_TRUE(shots.empty());
    EXPECT_EQ(model.cursorShape(), 0x2000);

    for (uint8_t mode : {0x04, 0x13, 0x01}) {
        model.setVideoMode(mode);
        std::vector<uint8_t> video(model.mem + 0xA0000, model.mem + 0xC0000);
        unsigned bells = model.bells;
        withHelp(".FRAME A\ntext\n", [&] {
            keys({Esc});
            setCursorShape(0x2000);
            runPopup();
        });
        EXPECT_TRUE(shots.empty()) << "mode " << (int)mode;
        EXPECT_EQ(model.bells, bells + 1) << "mode " << (int)mode;
        EXPECT_EQ(model.cursorShape(), 0x2000) << "mode " << (int)mode;
        EXPECT_TRUE(std::equal(video.begin(), video.end(), model.mem + 0xA0000)) << "mode " << (int)mode;
    }

    model.setVideoMode(7);
    model.putText(1, 1, "monochrome");
    Shot before = now();
    withHelp(".FRAME A\ntext\n", [&] {
        keys({Esc});
        runPopup();
    });
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].row(3), pad("text"));
    EXPECT_EQ(now().text, before.text);
}

TEST_F(ViewerTest, FiftyRowScreenUsesTheTopRowsAndRestoresThem) {
    model.setVideoMode(3, 50);
    for (int r = 1; r <= 50; ++r) {
        std::string text = "dir " + std::to_string(r);
        for (size_t i = 0; i < text.size(); ++i) {
            model.mem[0xB8000 + (r - 1) * 160 + i * 2] = (uint8_t)text[i];
            model.mem[0xB8000 + (r - 1) * 160 + i * 2 + 1] = (uint8_t)r;
        }
    }
    std::vector<uint8_t> video(model.mem + 0xB8000, model.mem + 0xB8000 + 50 * 160);
    model.setCursor(4, 40);  // behind "dir" on row 40
    withHelp(".FRAME Index\n.FRAME dir\n", [&] {
        keys({Esc});
        runPopup();
    });
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0].row(1), pad(" 1: Index"));
    EXPECT_TRUE(std::equal(video.begin(), video.end(), model.mem + 0xB8000));
    EXPECT_EQ(model.cursorRow(), 40);
}

// --- Long frames, the index, the search ------------------------------------------------

// Keys typed as the BIOS gives them: the character and its scan code (any scan code will do).
std::vector<uint16_t> typed(const std::string& text) {
    std::vector<uint16_t> k;
    for (char c : text) k.push_back(letter(c));
    return k;
}
std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A frame of n text lines "Name line k" (k from 1), the given line holding a link to Other.
std::string longFrame(const std::string& name, int n, int linkLine) {
    std::string help = ".FRAME " + name + "\n.TITLE A long one\n";
    for (int k = 1; k <= n; ++k)
        help += name + " line " + std::to_string(k) + (k == linkLine ? " see ~FOther~E" : "") + "\n";
    return help;
}

TEST_F(ViewerTest, LongFramesShowAPageAtATimeWithTheirOwnLinks) {
    std::string help = longFrame("Long", 50, 30) + ".FRAME Other\nshort\n" + longFrame("Exact", 22, 5);
    withHelp(help, [&] {
        keys({Space, Tab, Space, Space, CtrlPgDn, Backspace, CtrlPgUp, Backspace, Space, Enter, F3, PgDn, PgDn, Space,
              Esc});
        runPopup();
    });
    ASSERT_EQ(shots.size(), 15u);
    const Shot& first = shots[0];
    EXPECT_EQ(first.row(1), " 1: Long" + std::string(31, ' ') + " A long one" + std::string(25, ' ') + "(1/3)");
    EXPECT_EQ(first.attrRow(1), std::string(80, '='));
    EXPECT_EQ(first.row(3), pad("Long line 1"));
    EXPECT_EQ(first.row(24), pad("Long line 22"));
    const Shot& second = shots[1];
    EXPECT_EQ(second.row(1).substr(75), "(2/3)");
    EXPECT_EQ(second.row(3), pad("Long line 23"));
    EXPECT_EQ(second.row(10), pad("Long line 30 see Other"));
    // The link of line 30 is the one on screen, highlighted at once, and Tab keeps it.
    EXPECT_EQ(second.attrRow(10).substr(17, 5), "=====");
    EXPECT_EQ(shots[2].attrRow(10).substr(17, 5), "=====");
    EXPECT_EQ(second.row(24), pad("Long line 44"));
    const Shot& third = shots[3];
    EXPECT_EQ(third.row(1).substr(75), "(3/3)");
    EXPECT_EQ(third.row(3), pad("Long line 45"));
    EXPECT_EQ(third.row(8), pad("Long line 50"));
    EXPECT_EQ(third.row(9), pad(""));
    EXPECT_EQ(shots[4].row(3), pad("Long line 45")) << "Space on the last page does nothing";
    EXPECT_EQ(shots[5].row(3), pad("Long line 45")) << "nor Ctrl-PgDn";
    EXPECT_EQ(shots[6].row(3), pad("Long line 23"));
    EXPECT_EQ(shots[7].row(3), pad("Long line 1"));
    EXPECT_EQ(shots[8].row(3), pad("Long line 1")) << "Backspace on the first page does nothing";
    // Paging is not a step of the way: F3 from Other comes back to Long, on its first page.
    EXPECT_EQ(shots[10].row(1), pad(" 2: Other"));
    EXPECT_NE(shots[10].row(25).find("(1)"), std::string::npos);
    EXPECT_EQ(shots[11].row(1).substr(0, 8), " 1: Long");
    EXPECT_EQ(shots[11].row(3), pad("Long line 1"));
    // A frame of exactly 22 lines is one page: no part in the header, Space does nothing.
    EXPECT_EQ(shots[13].row(1), pad(" 3: Exact" + std::string(30, ' ') + " A long one"));
    EXPECT_EQ(shots[14].text, shots[13].text);
}

// Frames whose names sort differently from their order in the file, two differing only in case.
const char* const IndexHelp =
    ".FRAME copy\n.TITLE Copy files\ncopy text\n"
    ".FRAME Dir\n.TITLE List a directory\n"
    ".FRAME COPY\n"
    ".FRAME attrib\n.TITLE Attributes\n"
    ".FRAME CD\n"
    ".FRAME A20\n";

TEST_F(ViewerTest, IndexListsTheNamesSortedAndTypeAheadFindsOne) {
    model.putText(1, 1, "C>dir");
    model.setCursor(5, 1);
    unsigned bells = model.bells;
    withHelp(IndexHelp, [&] {
        keys(std::vector<uint16_t>{F2} + typed("co") + std::vector<uint16_t>{Backspace} + typed("dx") +
             std::vector<uint16_t>{Pause} + typed("a") + std::vector<uint16_t>{Down, Enter, F3, Esc});
        runPopup();
    });
    ASSERT_EQ(shots.size(), 11u);
    const Shot& index = shots[1];
    EXPECT_EQ(index.row(1), " Index: 6 frames" + std::string(59, ' ') + "(1/1)");
    EXPECT_EQ(index.attrRow(1), std::string(80, '='));
    std::vector<std::string> rows = {pad(" A20"),  pad(" attrib" + std::string(32, ' ') + "Attributes"),
                                     pad(" CD"),   pad(" copy" + std::string(34, ' ') + "Copy files"),
                                     pad(" COPY"), pad(" Dir" + std::string(35, ' ') + "List a directory")};
    for (size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(index.row(3 + (int)k), rows[k]) << "entry " << k;
    EXPECT_EQ(index.row(9), pad(""));
    // The index opens on the frame on screen, highlighted over the whole row.
    EXPECT_EQ(index.attrRow(8), std::string(80, '='));
    EXPECT_EQ(index.attrRow(3), std::string(80, '.'));
    EXPECT_EQ(index.row(25).substr(0, 9), " Name: _ ");
    EXPECT_EQ(index.attrRow(25), std::string(80, '='));
    // Each shot: the status bar's typed name and the highlighted row after the key before it.
    struct Step {
        const char* typed;
        int row;
    };
    std::vector<Step> steps = {
        {"c", 5},              // the first name beginning with c, letters folded: CD
        {"co", 6},             // copy before COPY, as in the file
        {"c", 5},              // Backspace takes one back
        {"cd", 5}, {"cd", 5},  // no name begins with cdx: a beep, the x is dropped
        {"a", 3},              // after a pause a letter starts afresh
        {"", 4},               // Down moves on, and a key that is no letter or digit starts afresh
    };
    for (size_t k = 0; k < steps.size(); ++k) {
        const Shot& shot = shots[2 + k];
        EXPECT_EQ(shot.row(25).substr(0, 9 + strlen(steps[k].typed)), std::string(" Name: ") + steps[k].typed + "_ ")
            << "step " << k;
        EXPECT_EQ(shot.attrRow(steps[k].row), std::string(80, '=')) << "step " << k;
    }
    EXPECT_EQ(model.bells, bells + 1);
    // Enter shows attrib as a link would: it enters the History and F3 comes back to Dir.
    EXPECT_EQ(shots[9].row(1).substr(0, 12), " 4: attrib  ");
    EXPECT_NE(shots[9].row(25).find("(1)"), std::string::npos);
    EXPECT_EQ(shots[10].row(1).substr(0, 7), " 2: Dir");
}

// The index's order for names that stress it: letters folded ('_' and '`' sort after 'Z',
// so "a_" comes before "A`" and after "AZ"), prefixes, empty names, bytes above 7Fh, and
// names equal when folded, which keep their table order; in files written at random, in
// order and in reverse.
TEST_F(ViewerTest, NameOrderFoldsLettersAndKeepsEqualNamesInTableOrder) {
    static const char alphabet[] = "aAzZ_`{0\xE4";
    std::mt19937 rnd(3);
    std::vector<std::string> names;
    for (int i = 0; i < 700; ++i) {
        std::string n;
        for (int k = (int)(rnd() % 5); k > 0; --k) n += alphabet[rnd() % (sizeof alphabet - 1)];
        names.push_back(n);
    }
    auto folded = [](const std::string& n) {
        std::string f = n;
        for (char& c : f) c = (char)foldUpper((uint8_t)c);
        return f;
    };
    std::vector<std::string> sorted = names;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const std::string& a, const std::string& b) { return folded(a) < folded(b); });
    std::vector<std::string> reversed(sorted.rbegin(), sorted.rend());
    for (const auto* order : {&names, &sorted, &reversed}) {
        std::string help;
        for (const std::string& n : *order) help += ".FRAME " + n + "\n";
        std::vector<int> expected(order->size());
        for (size_t i = 0; i < expected.size(); ++i) expected[i] = (int)i;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](int a, int b) { return folded((*order)[a]) < folded((*order)[b]); });
        withHelp(help, [&] {
            Program& p = program();
            ASSERT_EQ(p.source.frameCount, (int16_t)order->size());
            const int16_t* got = p.viewer.nameOrder.get();
            EXPECT_EQ(std::vector<int>(got, got + p.source.frameCount), expected);
        });
    }
}

TEST_F(ViewerTest, IndexKeysPageAndLeave) {
    // 1024 frames named from F1023 down to F0000: the sort turns them round.
    std::string help;
    for (int i = 1023; i >= 0; --i) {
        char name[8];
        snprintf(name, sizeof name, "F%04d", i);
        help += std::string(".FRAME ") + name + "\n";
    }
    struct Case {
        const char* what;
        std::vector<uint16_t> keys;
        std::string header, first, highlighted;  // on the last screen of the index
        int row;                                 // of the highlight
    };
    std::vector<Case> cases = {
        {"PgDn pages", {PgDn, PgDn}, "(3/47)", " F0044", " F0044", 3},
        {"End and Home", {End}, "(47/47)", " F1012", " F1023", 14},
        {"Home", {End, Home}, "(1/47)", " F0000", " F0000", 3},
        {"PgUp stops at the first", {Down, PgUp}, "(1/47)", " F0000", " F0000", 3},
        {"Up stops at the first", {Up, ShiftTab, Left}, "(1/47)", " F0000", " F0000", 3},
        {"Tab, Right and Down move on", {Tab, Right, Down}, "(1/47)", " F0000", " F0003", 6},
        {"digits type ahead", typed("F05"), "(23/47)", " F0484", " F0500", 19},
    };
    for (const Case& c : cases) {
        withHelp(help, [&] {
            // Frame F0000 is the last in the file: the pop-up opens on frame 0, F1023, so Home first.
            keys(std::vector<uint16_t>{F2, Home} + c.keys + std::vector<uint16_t>{Esc, Esc});
            runPopup();
        });
        ASSERT_GE(shots.size(), 3u) << c.what;
        const Shot& s = shots[shots.size() - 2];
        EXPECT_EQ(s.row(1).substr(80 - c.header.size()), c.header) << c.what;
        EXPECT_EQ(s.row(3).substr(0, 6), c.first) << c.what;
        EXPECT_EQ(s.row(c.row).substr(0, 6), c.highlighted) << c.what;
        EXPECT_EQ(s.attrRow(c.row), std::string(80, '=')) << c.what;
        // Esc goes back to the frame the index was opened on.
        EXPECT_EQ(shots.back().row(1), pad(" 1: F1023")) << c.what;
    }
    withHelp(help, [&] {
        keys({F2, F10});
        runPopup();
    });
    EXPECT_EQ(shots.size(), 2u) << "F10 leaves the pop-up from the index";
}

// The search over four frames; the pop-up opens on the first.
const char* const SearchHelp =
    ".FRAME Start\nNothing here.\n"
    ".FRAME Copy\n.TITLE Copying\nThe ~FXcopy~E command copies trees.\n"
    ".FRAME Xcopy\nXCOPY copies files and trees.\n"
    ".FRAME Last\nOnly the last frame says zebra.\n";

TEST_F(ViewerTest, SearchFindsTheNextFrameThatHoldsTheText) {
    struct Case {
        const char* what;
        std::vector<uint16_t> keys;
        std::string header;  // of the frame shown after the search
        std::string marks;   // the attributes of row 3 there, up to the last highlighted cell
        std::string status;  // the status bar begins so
    };
    const std::string normal = " Tavik V1.1 [Tab";
    const std::vector<uint16_t> enter = {Enter};
    // "The Xcopy command copies trees.": the link Xcopy is current (=) unless a match says otherwise.
    std::vector<Case> cases = {
        {"letters folded, from the frame after the current one", typed("TREES") + enter, " 2: Copy",
         "....=====................=====", normal},
        {"a match that begins in a link makes it current", typed("copy c") + enter, " 2: Copy", "....=======", normal},
        {"nothing typed finds the next match", typed("trees") + std::vector<uint16_t>{Enter, F4, Enter}, " 3: Xcopy",
         ".......................=====", normal},
        {"a match in the last frame", typed("zebra") + enter, " 4: Last", ".........................=====", normal},
        {"nothing found: a beep", typed("giraffe") + enter, " 1: Start", "", " Not found: giraffe"},
        {"an empty search with none before does nothing", enter, " 1: Start", "", normal},
        {"Esc cancels", typed("zebra") + std::vector<uint16_t>{Esc}, " 1: Start", "", normal},
        {"Backspace takes one back", typed("zebrx") + std::vector<uint16_t>{Backspace} + typed("a") + enter, " 4: Last",
         ".........................=====", normal},
    };
    for (const Case& c : cases) {
        unsigned bells = model.bells;
        withHelp(SearchHelp, [&] {
            keys(std::vector<uint16_t>{F4} + c.keys + std::vector<uint16_t>{Esc});
            runPopup();
        });
        ASSERT_GE(shots.size(), 2u) << c.what;
        const Shot& s = shots.back();
        EXPECT_EQ(s.row(1).substr(0, c.header.size()), c.header) << c.what;
        EXPECT_EQ(s.row(25).substr(0, c.status.size()), c.status) << c.what;
        std::string row = s.attrRow(3);
        EXPECT_EQ(row.substr(0, c.marks.size()), c.marks) << c.what;
        EXPECT_EQ(row.find('=', c.marks.size()), std::string::npos) << c.what;
        EXPECT_EQ(model.bells, bells + (c.status == normal ? 0u : 1u)) << c.what;
    }
    // The prompt on the status bar while the text is typed.
    withHelp(SearchHelp, [&] {
        keys({Slash, letter('x'), Esc, Esc});
        runPopup();
    });
    ASSERT_EQ(shots.size(), 4u);
    EXPECT_EQ(shots[2].row(25), pad(" Search for: x_  [Enter=search, ESC=cancel]"));
    EXPECT_EQ(shots[2].attrRow(25), std::string(80, '='));
}

TEST_F(ViewerTest, SearchWrapsToTheFirstFrameAndFindsLongFramesPages) {
    std::string help = longFrame("Long", 50, 30) + ".FRAME Other\nshort\n.FRAME Next\nnothing\n";
    withHelp(help, [&] {
        // From Next the search wraps to Long, the match on line 30 on its second page; Enter
        // follows the link the match lies in.
        keys({PgDn, PgDn, Slash, letter('o'), letter('t'), letter('h'), Enter, Enter, Esc});
        runPopup();
    });
    ASSERT_EQ(shots.size(), 9u);
    const Shot& found = shots[7];
    EXPECT_EQ(found.row(1).substr(0, 8), " 1: Long");
    EXPECT_EQ(found.row(1).substr(75), "(2/3)");
    EXPECT_EQ(found.row(10), pad("Long line 30 see Other"));
    EXPECT_EQ(found.attrRow(10).substr(17, 5), "=====");
    EXPECT_EQ(shots[8].row(1), pad(" 2: Other"));
}

TEST_F(ViewerTest, AFrameShowsAndSearchesItsFirst32767LinesOnly) {
    // 40000 lines: counted on, the 16-bit line count would wrap and give 1819 pages, the last
    // ones showing lines from the start; the pop-up stops at line 32767, on page 1490.
    std::string help = ".FRAME Huge\n";
    for (int k = 1; k <= 40000; ++k) help += k == 32767 ? "needle one\n" : k == 32768 ? "needle two\n" : "x\n";
    withHelp(help, [&] {
        keys(std::vector<uint16_t>{Slash} + typed("one") + std::vector<uint16_t>{Enter, Slash} + typed("two") +
             std::vector<uint16_t>{Enter, Esc});
        runPopup();
    });
    ASSERT_EQ(shots.size(), 11u);
    EXPECT_EQ(shots[0].row(1).substr(72), "(1/1490)");
    // Line 32767 is the 9th of page 1490: row 11.
    EXPECT_EQ(shots[5].row(1).substr(69), "(1490/1490)");
    EXPECT_EQ(shots[5].row(11), pad("needle one"));
    EXPECT_EQ(shots[5].row(12), pad(""));
    EXPECT_EQ(shots[10].row(25), pad(" Not found: two"));
}

TEST_F(ViewerTest, ALongSearchShowsHowFarItHasGotAndAKeyStopsIt) {
    // 300 frames, the text only in the last: the search reads them all unless a key stops it.
    std::string help;
    for (int n = 0; n < 300; ++n) help += ".FRAME F" + std::to_string(n) + "\nnothing to see\n";
    help += ".FRAME Z\nthe needle\n";
    struct Case {
        const char* what;
        uint16_t key;        // typed once the search has shown its progress twice, 0 none
        std::string header;  // of the frame on screen after the search
        std::string status;  // the status bar then
        unsigned bells;
    };
    std::vector<Case> cases = {
        {"no key: the search runs to the match", 0, " 301: Z", " Tavik V1.1 [Tab", 0},
        {"Esc stops it on the frame it started on", Esc, " 1: F0", pad(" Search stopped: needle"), 0},
        {"so does any other key, which is taken", letter('q'), " 1: F0", pad(" Search stopped: needle"), 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> progress;
        bool typedKey = false;
        unsigned bells = model.bells;
        model.keyPollHook = [&] {
            std::string status = model.screenText().substr(24 * 81, 80);
            if (status.compare(0, 11, " Searching:") != 0) return;
            if (progress.empty() || progress.back() != status) progress.push_back(status);
            if (progress.size() == 2 && c.key != 0 && !typedKey)
                typedKey = model.queueKey((uint8_t)c.key, (uint8_t)(c.key >> 8));
        };
        withHelp(help, [&] {
            keys(std::vector<uint16_t>{F4} + typed("needle") + std::vector<uint16_t>{Enter, Esc});
            runPopup();
        });
        model.keyPollHook = nullptr;
        ASSERT_GE(shots.size(), 2u) << c.what;
        const Shot& s = shots.back();
        EXPECT_EQ(s.row(1).substr(0, c.header.size() + 1), c.header + " ") << c.what;
        EXPECT_EQ(s.row(25).substr(0, c.status.size()), c.status) << c.what;
        EXPECT_EQ(s.attrRow(25), std::string(80, '=')) << c.what;
        EXPECT_EQ(model.bells, bells + c.bells) << c.what;
        ASSERT_GE(progress.size(), 2u) << c.what;
        EXPECT_EQ(progress[0], pad(" Searching: needle  8 of 301 frames  [any key=stop]")) << c.what;
        EXPECT_EQ(progress[1], pad(" Searching: needle  16 of 301 frames  [any key=stop]")) << c.what;
        // The last look for a key, before frame 296, sees the bar drawn before frame 288.
        if (c.key == 0)
            EXPECT_EQ(progress.back(), pad(" Searching: needle  288 of 301 frames  [any key=stop]"));
        else
            EXPECT_EQ(progress.size(), 2u) << c.what << ": stopped at the next look for a key";
    }
}

}  // namespace
