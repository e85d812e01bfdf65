// Host tests of marking lines to paste (F5): the mark on screen, its keys, the lines it takes.
#include "viewer_fixture.h"

namespace {

constexpr uint16_t F5 = 0x3F00;

class MarkTest : public ViewerTest {
protected:
    // The paste the pop-up took, as text (Enter as '\r', a key of no character as '{scan}').
    std::string pasted() {
        const PasteText& t = *reinterpret_cast<const PasteText*>(program().viewer.links.get());
        std::string s;
        for (uint16_t i = 0; i < t.count; ++i) s += (char)t.chars[i];
        return s;
    }
    std::string run(const std::string& help, std::vector<Step> steps) {
        std::string text;
        withHelp(help, [&] {
            keys(std::move(steps));
            runPopup();
            text = program().viewer.pasteTaken ? pasted() : "(nothing)";
        });
        return text;
    }
};

// Rows 3 to 5 hold the lines; the link on the second makes it where the mark begins.
const char* const Three =
    ".FRAME Start\n"
    "first line\n"
    "second ~FStart~E line\n"
    "third line\n";

TEST_F(MarkTest, TheMarkBeginsOnTheLinksLineAndTheArrowsMoveItsLastLine) {
    EXPECT_EQ(run(Three, {F5, Down, Up, Up, Enter}), "second Start line");
    ASSERT_EQ(shots.size(), 5u);
    // F5: the link's line alone, black on cyan over the whole row, the status bar says so.
    EXPECT_EQ(model.cellAttr(1, 4), 0x07);  // the screen is given back after Enter
    const Shot& marked = shots[1];
    EXPECT_EQ(marked.attrRow(3).substr(0, 10), "..........");  // the frame drawn again for the mark
    EXPECT_EQ(marked.attrRow(4), std::string(80, '?'));
    EXPECT_EQ(marked.attrRow(5).substr(0, 10), "..........");
    EXPECT_EQ(marked.row(25).substr(0, 24), " Marked: 1 of 22 lines [");
    EXPECT_EQ(shots[2].attrRow(5), std::string(80, '?'));  // Down: the third too
    EXPECT_EQ(shots[2].row(25).substr(0, 24), " Marked: 2 of 22 lines [");
    EXPECT_EQ(shots[3].attrRow(5).substr(0, 10), "..........");  // Up: back to one line, drawn anew
    EXPECT_EQ(shots[3].attrRow(4), std::string(80, '?'));
    EXPECT_EQ(shots[4].attrs, shots[3].attrs);  // Up on the mark's first line: it never goes above
}

TEST_F(MarkTest, WithoutALinkTheMarkBeginsOnThePagesFirstLineAndEscDropsIt) {
    const char* help = ".FRAME Plain\nalpha\nbeta\n";
    EXPECT_EQ(run(help, {F5, Esc, Down, F5, Down, Down, Enter}), "alpha\rbeta");
    ASSERT_EQ(shots.size(), 7u);
    EXPECT_EQ(shots[1].attrRow(3), std::string(80, '?'));
    // Esc drops the mark: the frame as before F5 (drawn again), its keys again.
    EXPECT_EQ(shots[2].text, shots[0].text);
    EXPECT_EQ(shots[2].attrRow(3).substr(0, 5), ".....");
    EXPECT_EQ(shots[3].text, shots[0].text);
    EXPECT_EQ(shots[6].attrs, shots[5].attrs);  // Down on the last line: nothing more
    EXPECT_EQ(run(help, {F5, F5, Esc}), "(nothing)");
}

// A long frame: the mark's end goes on to the next page, where the page is shown with the
// marked lines it holds; 22 lines at most.
TEST_F(MarkTest, TheMarkGoesAcrossAPageEndAndHoldsAPageAtMost) {
    std::string help = ".FRAME Long\n";
    for (int i = 1; i <= 50; ++i) help += "line " + std::to_string(i) + "\n";
    std::vector<Step> steps = {Space, F5};  // page 2: lines 23 to 44
    for (int i = 0; i < 21; ++i) steps.push_back(Down);
    steps.push_back(Down);  // a 23rd line: refused
    steps.push_back(Up);
    steps.push_back(Enter);
    std::string text = run(help, steps);
    std::string expected;
    for (int i = 23; i <= 44; ++i) expected += (i > 23 ? "\r" : "") + ("line " + std::to_string(i));
    EXPECT_EQ(text, expected.substr(0, expected.rfind('\r')));
    const Shot& full = shots[23];
    EXPECT_EQ(full.row(1).substr(75), "(2/3)");
    EXPECT_EQ(full.row(25).substr(0, 25), " Marked: 22 of 22 lines [");
    EXPECT_EQ(full.attrRow(24), std::string(80, '?'));
    EXPECT_EQ(shots[24].attrs, full.attrs);

    // Across the end of page 1: from its last line, where a link stands, down onto page 2 and back.
    help.replace(help.find("line 22\n"), 8, "line 22 ~FLong~E\n");
    withHelp(help, [&] {
        keys({F5, Down, Up, Enter});
        runPopup();
    });
    ASSERT_EQ(shots.size(), 4u);
    EXPECT_EQ(shots[1].row(1).substr(75), "(1/3)");
    EXPECT_EQ(shots[1].attrRow(24), std::string(80, '?'));
    EXPECT_EQ(shots[2].row(1).substr(75), "(2/3)");  // line 23 marked, at row 3 of page 2
    EXPECT_EQ(shots[2].attrRow(3), std::string(80, '?'));
    EXPECT_EQ(shots[2].attrRow(4).substr(0, 7), ".......");
    EXPECT_EQ(shots[3].row(1).substr(75), "(1/3)");
    EXPECT_EQ(shots[3].attrRow(24), std::string(80, '?'));
    EXPECT_EQ(shots[3].attrRow(23).substr(0, 7), ".......");
}

// The lines as shown: markers out, cut at 79 characters, no blanks at the end; a tab is the Tab
// key, a character from 80h up comes alone (as Alt and the keypad type it), control
// characters are left out.
TEST_F(MarkTest, TheLinesAreTakenAsShownAndTypable) {
    std::string wide(90, 'w');
    std::string help = ".FRAME Start\n.TITLE Title\n~FStart~E\tgo  \n" + wide + "\n\xB3 box\x01 \n";
    withHelp(help, [&] {
        keys({F5, Down, Down, Enter});
        runPopup();
        // The key words the stub is given, one at a time, 0 after the last.
        std::vector<uint16_t> got;
        for (uint16_t key; (key = pasteOnOwnStack(0)) != 0;) got.push_back(key);
        std::vector<uint16_t> want = {0x1F53, 0x1474, 0x1E61, 0x1372, 0x1474, 0x0F09, 0x2267, 0x186F, 0x1C0D};
        want.insert(want.end(), 79, 0x1177);
        want.insert(want.end(), {0x1C0D, 0x00B3, 0x3920, 0x3062, 0x186F, 0x2D78});
        EXPECT_EQ(got, want);
    });
}

// Every printable character gets the key word the keyboard itself gives for it.
TEST_F(MarkTest, TheKeysAreTheUSKeyboards) {
    for (int c = 0x20; c < 0x7F; ++c) {
        PcModel keyboard;
        keyboard.typeKeys(std::string(1, (char)c));
        uint16_t word = keyboard.word(farAt(0x40, 0x1E));
        EXPECT_EQ(usKey((uint8_t)c), word) << "'" << (char)c << "'";
    }
    EXPECT_EQ(usKey('\t'), 0x0F09);
    EXPECT_EQ(usKey(0xC4), 0x00C4);
    for (uint8_t c : {0x01, 0x0A, 0x1B, 0x7F}) EXPECT_EQ(usKey(c), 0) << (int)c;
}

TEST_F(MarkTest, OnAMonochromeScreenTheMarkIsReverseVideo) {
    model.setVideoMode(7);
    run(Three, {F5, Esc, Esc});
    EXPECT_EQ(shots[1].attrRow(4), std::string(80, '='));
    EXPECT_EQ(shots[1].attrRow(3).substr(0, 10), "..........");
}

}  // namespace
