// Host tests of the pop-up viewer on the PC model: the keys between a frame's links and out of the frame.
#include <algorithm>
#include <cstring>
#include <random>
#include "source/hyperfile.h"
#include "viewer_fixture.h"

namespace {

class LinksTest : public ViewerTest {};

// --- Link navigation ---------------------------------------------------------------------

struct KeyCase {
    std::vector<uint16_t> keys;
    int16_t result;
};

TEST_F(LinksTest, KeyTableOnAFrameWithThreeLinks) {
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

TEST_F(LinksTest, HighlightMovesAndTheLeftAttributeTellsHowTheFrameWasLeft) {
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

TEST_F(LinksTest, FrameWithoutLinksIgnoresLinkKeysAndPagesAtTheEnds) {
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

}  // namespace
