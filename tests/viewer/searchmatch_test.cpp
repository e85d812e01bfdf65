// Host tests of the search match's attribute: its own on colour and monochrome screens, kept under links and F1.
#include "viewer_fixture.h"

namespace {

class SearchMatchTest : public ViewerTest {
protected:
    // The frame, shown again as runPopup shows it after the keys screen.
    static int16_t showOn(int16_t frame) {
        int16_t next = show(frame);
        while (next == ShowAgain) {
            EXPECT_EQ(showFrame(frame), 0);
            next = navigateLinks(*program().viewer.links);
        }
        return next;
    }
    // The attributes of row r from column c on, n cells, as they are in video memory.
    std::vector<uint8_t> attributes(int c, int r, int n) const {
        std::vector<uint8_t> out;
        for (int k = 0; k < n; ++k) out.push_back(model.cellAttr(c + k, r));
        return out;
    }
};

// Frame 2, row 3: "See Xcopy for trees, Start too.": links Xcopy (columns 5 to 9) and Start (22 to 26).
const char* const MatchHelp =
    ".FRAME Start\nNothing.\n"
    ".FRAME Copy\nSee ~FXcopy~E for trees, ~FStart~E too.\n"
    ".FRAME Xcopy\nx\n";

TEST_F(SearchMatchTest, TheMatchHasItsOwnAttributeOnColourAndMonochromeScreens) {
    struct Screen {
        uint8_t mode;
        uint8_t match;
    };
    for (Screen screen : {Screen{3, MatchColourAttribute}, Screen{7, MatchMonoAttribute}}) {
        SCOPED_TRACE((int)screen.mode);
        model.setVideoMode(screen.mode);
        const uint8_t m = screen.match;
        withHelp(MatchHelp, [&] {
            // "xco" lies in the link Xcopy, which becomes current; Tab makes Start current.
            keys({F4, letter('x'), letter('c'), letter('o'), Enter, Tab, Esc});
            EXPECT_EQ(show(0), 1);
            EXPECT_EQ(show(1), -1);
            ASSERT_EQ(shots.size(), 7u);
            // The match over the current link: its cells in the match's attribute, the rest of
            // the link in the highlight's; then the link an ordinary one again, the match still
            // shown.
            EXPECT_EQ(shots[5].attrRow(3).substr(3, 24), ".***==............#####.");
            EXPECT_EQ(shots[6].attrRow(3).substr(3, 24), ".***##............=====.");
            EXPECT_EQ(attributes(5, 3, 6),
                      (std::vector<uint8_t>{m, m, m, LinkAttribute, LinkAttribute, TextAttribute}));
        });
        EXPECT_NE(m, TextAttribute);
        EXPECT_NE(m, LinkAttribute);
        EXPECT_NE(m, HighlightAttribute);
    }
}

TEST_F(SearchMatchTest, TheKeysScreenGivesTheMatchBackWithTheLinkThatWasCurrent) {
    withHelp(MatchHelp, [&] {
        keys({F4, letter('t'), letter('r'), letter('e'), letter('e'), Enter, Tab, F1, letter('x'), Esc});
        EXPECT_EQ(show(0), 1);
        EXPECT_EQ(showOn(1), -1);
        ASSERT_EQ(shots.size(), 10u);
        // The match "tree" in no link, Xcopy current; Tab makes Start current; after F1 and a
        // key, the same screen.
        EXPECT_EQ(shots[6].attrRow(3).substr(3, 24), ".=====.....****...#####.");
        EXPECT_EQ(shots[7].attrRow(3).substr(3, 24), ".#####.....****...=====.");
        EXPECT_EQ(shots[8].row(1).substr(0, 5), " Keys");
        EXPECT_EQ(shots[9].text, shots[7].text);
        EXPECT_EQ(shots[9].attrs, shots[7].attrs);
    });
}

}  // namespace
