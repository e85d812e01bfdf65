// Host tests of the pop-up on the PC model: the word it opens on, the screen, cursor and pages it gives back, its history, the screens it refuses.
#include <algorithm>
#include <cstring>
#include <random>
#include "source/hyperfile.h"
#include "viewer_fixture.h"

namespace {

class PopupTest : public ViewerTest {};

// --- Pop-up run ----------------------------------------------------------------------------

TEST_F(PopupTest, ContainsIgnoreCaseFindsTheWordInAnyCase) {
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

TEST_F(PopupTest, PickFrameTakesTheWordUnderTheCursor) {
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

TEST_F(PopupTest, PopupRestoresScreenCursorAndShape) {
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

TEST_F(PopupTest, PopupGivesBackTheProgramsCursorShape) {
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

TEST_F(PopupTest, PopupShowsOnTheDisplayedPageAndLeavesTheOthers) {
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

TEST_F(PopupTest, HistoryStepsBackAlongTheWayTaken) {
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

TEST_F(PopupTest, BackFromTheFirstLinkFollowedIsTheFrameOpenedOn) {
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

TEST_F(PopupTest, HistoryKeepsNinetyNineFrames) {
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

TEST_F(PopupTest, PopupNeedsFramesAndAnEightyColumnTextMode) {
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

TEST_F(PopupTest, FiftyRowScreenUsesTheTopRowsAndRestoresThem) {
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

}  // namespace
