// Host tests of the pop-up with a mouse driver: clicks on links and bars, the wheel, the index, the driver's state given back.
#include "viewer_fixture.h"

namespace {

class MouseTest : public ViewerTest {
protected:
    // The foreground program's own call of the mouse driver.
    Regs mouse(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t es = 0) {
        Regs r{};
        r.ax = ax;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        r.es = es;
        model.raise(0x33, r);
        return r;
    }
    // The pop-up over the screen, the way the resident copy runs it.
    void popup(const std::string& help, std::vector<Step> steps) {
        withHelp(help, [&] {
            keys(std::move(steps));
            runPopup();
        });
    }
};

const char* const Linked =
    ".FRAME Start\n"
    "See ~FCopy~E and ~FDir~E.\n"
    ".FRAME Copy\n"
    "copy text\n"
    ".FRAME Dir\n"
    "dir text\n";

TEST_F(MouseTest, AClickFollowsALinkAndARightClickGoesBack) {
    model.addMouse();
    // Text that is no link does nothing; Dir is followed, the right click comes back to Start.
    popup(Linked, {click(2, 3), click(15, 3), rightClick(40, 10), Esc});
    ASSERT_EQ(shots.size(), 4u);
    EXPECT_EQ(shots[1].text, shots[0].text);
    EXPECT_EQ(shots[2].row(1).substr(0, 7), " 3: Dir");
    EXPECT_EQ(shots[3].row(1).substr(0, 9), " 1: Start");
}

TEST_F(MouseTest, ClicksOnTheBarsPageAndGoBack) {
    model.addMouse();
    struct Case {
        const char* what;
        Step click;
        const char* header;
    } cases[] = {
        {"the header's right half: the next frame", click(41, 1), " 3: Dir"},
        {"the header's left half: the frame before", click(40, 1), " 1: Start"},
        {"the status bar: back", click(70, 25), " 1: Start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // From Copy, the second frame, reached by following its link.
        popup(Linked, {Enter, c.click, Esc});
        ASSERT_EQ(shots.size(), 3u);
        EXPECT_EQ(shots[1].row(1).substr(0, 8), " 2: Copy");
        EXPECT_EQ(shots[2].row(1).substr(0, strlen(c.header)), c.header);
    }
}

TEST_F(MouseTest, TheWheelPagesALongFrameThenGoesOnToTheNextFrame) {
    model.addMouse();
    std::string help = ".FRAME First\nfirst\n.FRAME Long\n";
    for (int i = 1; i <= 30; ++i) help += "line " + std::to_string(i) + "\n";
    help += ".FRAME Last\nlast\n";
    model.putText(1, 1, "long");
    model.setCursor(5, 1);
    popup(help, {wheel(1), wheel(1), wheel(-1), wheel(-1), wheel(-1), Esc});
    ASSERT_EQ(shots.size(), 6u);
    EXPECT_EQ(shots[0].row(3), pad("line 1"));
    EXPECT_EQ(shots[1].row(3), pad("line 23"));
    EXPECT_EQ(shots[2].row(1).substr(0, 8), " 3: Last");
    EXPECT_EQ(shots[3].row(1).substr(0, 8), " 2: Long");  // the frame before, on its first page
    EXPECT_EQ(shots[3].row(3), pad("line 1"));
    EXPECT_EQ(shots[4].row(1).substr(0, 9), " 1: First");
    EXPECT_EQ(shots[5].text, shots[4].text);  // no frame before the first
}

TEST_F(MouseTest, InTheIndexAClickPicksANameAndTheWheelPages) {
    model.addMouse();
    std::string help;
    for (int i = 0; i < 30; ++i) help += ".FRAME N" + std::to_string(100 + i) + "\ntext\n";
    // Page 2 of the index by the wheel, N123 picked there (rows 3 on: N122, N123...).
    popup(help, {F2, wheel(1), click(5, 4), Esc});
    ASSERT_EQ(shots.size(), 4u);
    EXPECT_EQ(shots[2].row(3), pad(" N122"));
    EXPECT_EQ(shots[3].row(1), pad(" 24: N123"));
}

// The pointer shows from the first move, so that a user of the keys sees the frame as drawn.
TEST_F(MouseTest, ThePointerShowsOnceTheMouseMoves) {
    model.addMouse();
    popup(Linked, {Tab, Esc});
    Shot still = shots[0];
    popup(Linked, {click(30, 10), Esc});
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0].attrs, still.attrs);
    EXPECT_EQ(model.cellAttr(30, 10), 0x07);
    // After the click the pointer stands over column 30 of row 10, its colours turned over.
    EXPECT_NE(shots[1].attrRow(10)[29], still.attrRow(10)[29]);
    EXPECT_EQ(shots[1].text, still.text);
}

// What the interrupted program set up in the driver comes back as it was: the pointer drawn
// where it was, its ranges, its event handler, never called while the pop-up runs.
class DriverStateTest : public MouseTest, public ::testing::WithParamInterface<MouseSetup> {};

TEST_P(DriverStateTest, TheProgramsDriverStateComesBackAndItsHandlerWaits) {
    model.addMouse(GetParam());
    int handled = 0;
    FarPtr handler = model.addRoutine(0xD800, [&handled](Regs&) { ++handled; });
    mouse(0x0000);
    mouse(0x0007, 0, 16, 320);
    mouse(0x0008, 0, 16, 100);
    mouse(0x0004, 0, 80, 48);
    mouse(0x000C, 0, 0x0002, handler.offset, handler.segment);
    mouse(0x0001);
    PcModel::MouseView before = model.mouse();
    std::string screen = model.screenText() + model.screenAttrs();
    ASSERT_TRUE(before.drawn);
    popup(Linked, {click(15, 3), wheel(1), click(2, 5), Esc});
    EXPECT_EQ(shots.at(1).row(1).substr(0, 7), " 3: Dir");
    EXPECT_EQ(handled, 0);
    PcModel::MouseView after = model.mouse();
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(after.shown, before.shown);
    EXPECT_TRUE(farEqual(after.handler, before.handler));
    EXPECT_EQ(after.handlerMask, before.handlerMask);
    EXPECT_EQ(after.minX, 16);
    EXPECT_EQ(after.maxX, 320);
    EXPECT_EQ(after.maxY, 100);
    EXPECT_TRUE(after.drawn);
    EXPECT_FALSE(after.wheelApi);  // the program never asked for the wheel's count
    EXPECT_EQ(model.screenText() + model.screenAttrs(), screen);
    // The program's handler gets its next press; the pointer leaves the cell as it was.
    model.mouseClick(0, 1, 1);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(model.cellAttr(11, 7), 0x07);
}

INSTANTIATE_TEST_SUITE_P(Drivers, DriverStateTest,
                         ::testing::Values(MouseSetup{},                     // the software reset, the wheel
                                           MouseSetup{false, false, 200}));  // neither

TEST_F(MouseTest, ADriverWhoseStateDoesNotFitIsLeftAlone) {
    model.addMouse(MouseSetup{true, true, MouseSaveBytes + 1});
    mouse(0x0004, 0, 80, 48);
    unsigned calls = model.mouse().calls;
    // Enter follows the link: the click on Dir is not seen.
    popup(Linked, {click(15, 3), Enter, Esc});
    EXPECT_EQ(model.mouse().calls, calls + 1);  // AX=0015h alone
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(shots[2].row(1).substr(0, 8), " 2: Copy");
}

}  // namespace
