// Host tests of the keys screen (F1): what it shows, and the screen it goes back to.
#include "viewer_fixture.h"

namespace {

class KeyScreenTest : public ViewerTest {
protected:
    // The frame, shown again as runPopup shows it after a page key or the keys screen.
    static int16_t showOn(int16_t frame) {
        int16_t next = show(frame);
        while (next == ShowAgain) {
            EXPECT_EQ(showFrame(frame), 0);
            next = navigateLinks(*program().viewer.links);
        }
        return next;
    }
};

// Thirty lines with a link on the second page, so that the way back keeps the page and the link.
std::string longFrame() {
    std::string help = ".FRAME Long\n.TITLE Thirty lines\n";
    for (int i = 1; i <= 30; ++i) help += "Line " + std::to_string(i) + (i == 25 ? " ~FOne~E and ~FTwo~E\n" : "\n");
    return help + ".FRAME One\nfirst\n.FRAME Two\nsecond\n";
}

TEST_F(KeyScreenTest, AnyKeyGoesBackToTheFrameAsItWas) {
    withHelp(longFrame(), [&] {
        // Page 2, the second link current; F1; a key; the keys screen again over the same page; Esc.
        keys({Space, Tab, F1, letter('x'), F1, Esc, Esc});
        EXPECT_EQ(showOn(0), -1);
        EXPECT_EQ(program().viewer.page, 1);
        ASSERT_EQ(shots.size(), 7u);
        const Shot &before = shots[2], &keysShown = shots[3], &after = shots[4];
        EXPECT_EQ(before.attrRow(5).substr(0, 19), "........###.....===") << before.row(5);  // Two current
        EXPECT_EQ(after.text, before.text);
        EXPECT_EQ(after.attrs, before.attrs);
        // The keys screen keeps the frame's own status bar; its header says how to get back.
        EXPECT_EQ(keysShown.row(25), before.row(25));
        EXPECT_EQ(keysShown.attrRow(25), before.attrRow(25));
        EXPECT_EQ(keysShown.row(1).substr(0, 38), " Keys: any key goes back to the frame ");
        EXPECT_EQ(shots[5].text, keysShown.text);  // Esc there goes back too, not out
        EXPECT_EQ(shots[6].attrs, before.attrs);
    });
}

TEST_F(KeyScreenTest, EveryEntryFitsItsHalfAndNamesTheKeys) {
    withHelp(".FRAME A\ntext\n", [&] {
        keys({F1, Esc, Esc});
        EXPECT_EQ(showOn(0), -1);
        const Shot& k = shots[1];
        std::string all;
        for (int r = 3; r <= 24; ++r) {
            // Columns 40 and 41 part the halves: an entry too long for its half would reach them.
            EXPECT_EQ(k.row(r).substr(39, 2), "  ") << "row " << r << ": " << k.row(r);
            all += k.row(r) + "\n";
        }
        EXPECT_EQ(k.row(2), pad(""));
        EXPECT_EQ(k.row(3).substr(0, 12), " On a frame ");
        EXPECT_EQ(k.attrRow(3).substr(0, 12), ".##########.");
        // Keys bright from column 2, what they do as text from column 19.
        EXPECT_EQ(k.row(4).substr(0, 28), " Tab Right        next link ");
        EXPECT_EQ(k.attrRow(4).substr(0, 28), ".#########..................");
        for (const char* key :
             {"F1", "F2", "F3", "F4 or /", "Esc F10", "PgUp PgDn", "Home End", "Space Ctrl-PgDn", "BkSp Ctrl-PgUp",
              "Enter Ctrl-Enter", "BackTab Left", "In the index (F2)", "In the search (F4 or /)", "any key"})
            EXPECT_NE(all.find(key), std::string::npos) << key;
    });
}

TEST_F(KeyScreenTest, FromTheIndexItGoesBackToTheIndex) {
    withHelp(".FRAME B\nb\n.FRAME A\na\n", [&] {
        // The index opens on B; Up moves to A, which stays highlighted across the keys screen.
        keys({F2, Up, F1, Esc, Esc});
        EXPECT_EQ(show(0), ShowAgain);  // F2 ... Esc: back to the frame
        ASSERT_EQ(shots.size(), 5u);
        EXPECT_EQ(shots[3].row(1).substr(0, 5), " Keys");
        EXPECT_EQ(shots[4].text, shots[2].text);
        EXPECT_EQ(shots[4].attrs, shots[2].attrs);
        EXPECT_EQ(shots[4].attrRow(3).substr(0, 3), "===");  // A, the first entry
        EXPECT_NE(shots[2].row(25).find("F1=keys"), std::string::npos) << shots[2].row(25);
    });
}

}  // namespace
