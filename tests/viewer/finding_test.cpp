// Host tests of the pop-up viewer on the PC model: long frames page by page, the index of names (F2), the search (F4).
#include <algorithm>
#include <cstring>
#include <random>
#include "source/hyperfile.h"
#include "viewer_fixture.h"

namespace {

class FindingTest : public ViewerTest {};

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

TEST_F(FindingTest, LongFramesShowAPageAtATimeWithTheirOwnLinks) {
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

TEST_F(FindingTest, IndexListsTheNamesSortedAndTypeAheadFindsOne) {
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
TEST_F(FindingTest, NameOrderFoldsLettersAndKeepsEqualNamesInTableOrder) {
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

TEST_F(FindingTest, IndexKeysPageAndLeave) {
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

TEST_F(FindingTest, SearchFindsTheNextFrameThatHoldsTheText) {
    struct Case {
        const char* what;
        std::vector<uint16_t> keys;
        std::string header;  // of the frame shown after the search
        std::string marks;   // the attributes of row 3 there, up to the match's last cell (*)
        std::string status;  // the status bar begins so
    };
    const std::string normal = " Tavik V1.1 [Tab";
    const std::vector<uint16_t> enter = {Enter};
    // "The Xcopy command copies trees.": the link Xcopy is current (=); the match (*) is painted
    // over the link that holds it.
    std::vector<Case> cases = {
        {"letters folded, from the frame after the current one", typed("TREES") + enter, " 2: Copy",
         "....=====................*****", normal},
        {"a match that begins in a link makes it current", typed("copy c") + enter, " 2: Copy", "....=******", normal},
        {"nothing typed finds the next match", typed("trees") + std::vector<uint16_t>{Enter, F4, Enter}, " 3: Xcopy",
         ".......................*****", normal},
        {"a match in the last frame", typed("zebra") + enter, " 4: Last", ".........................*****", normal},
        {"nothing found: a beep", typed("giraffe") + enter, " 1: Start", "", " Not found: giraffe"},
        {"an empty search with none before does nothing", enter, " 1: Start", "", normal},
        {"Esc cancels", typed("zebra") + std::vector<uint16_t>{Esc}, " 1: Start", "", normal},
        {"Backspace takes one back", typed("zebrx") + std::vector<uint16_t>{Backspace} + typed("a") + enter, " 4: Last",
         ".........................*****", normal},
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

TEST_F(FindingTest, SearchWrapsToTheFirstFrameAndFindsLongFramesPages) {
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
    EXPECT_EQ(found.attrRow(10).substr(17, 5), "***==");  // the match over the current link
    EXPECT_EQ(shots[8].row(1), pad(" 2: Other"));
}

TEST_F(FindingTest, AFrameShowsAndSearchesItsFirst32767LinesOnly) {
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

TEST_F(FindingTest, ALongSearchShowsHowFarItHasGotAndAKeyStopsIt) {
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
