// Tests of the text screen and keyboard services on the PC model's BIOS, video memory and keyboard.
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include "platform/host/pcmodel.h"
#include "platform/intcall.h"
#include "platform/screen.h"
#include "program.h"

namespace {

class ScreenTest : public ::testing::Test {
protected:
    PcModel m;
    std::unique_ptr<Program> copy = std::make_unique<Program>();

    void SetUp() override {
        m.active = copy.get();
        screenInit();
    }

    // Fills every row with its own text so a scroll shows which row went where.
    void fillRows(int rows = 25) {
        for (int row = 1; row <= rows; ++row) m.putText(1, row, "row " + std::to_string(row));
    }
    std::string cells(int column, int row, int count) {
        return m.screenLine(row).substr((size_t)(column - 1), (size_t)count);
    }
};

struct WriteCase {
    const char* name;
    int column, row;  // where the cursor starts
    const char* text;
    int checkColumn, checkRow;
    std::string expected;  // the cells from the check place on
    int cursorColumn, cursorRow;
    unsigned bells;
};

TEST_F(ScreenTest, WriteTextFollowsTheControlCharacterRules) {
    const WriteCase cases[] = {
        {"plain", 1, 1, "abc", 1, 1, "abc ", 4, 1, 0},
        {"line feed keeps the column", 3, 2, "ab\ncd", 3, 3, "  cd ", 7, 3, 0},
        {"carriage return goes to column 1", 5, 4, "abc\rX", 1, 4, "X   abc", 2, 4, 0},
        {"backspace steps left", 1, 5, "abc\b\bX", 1, 5, "aXc", 3, 5, 0},
        {"backspace stops at column 1", 2, 6, "\b\b\bX", 1, 6, "X", 2, 6, 0},
        {"bell beeps and moves nothing", 1, 7, "a\a\ab", 1, 7, "ab ", 3, 7, 2},
        {"tab is shown", 1, 8, "a\tb", 1, 8, "a\tb", 4, 8, 0},
        {"after column 80 the next row", 79, 9, "xyz", 1, 10, "z", 2, 10, 0},
        {"column 80 filled: cursor at column 1 below", 80, 11, "q", 80, 11, "q", 1, 12, 0},
        {"high bytes are characters", 1, 13, "\xB0\xDB\xFF", 1, 13, "\xB0\xDB\xFF", 4, 13, 0},
        // Runs of characters go in one write to the row's end; a low byte drawn is one of them.
        {"a run with a low byte to the row's end", 78, 14,
         "ab\x01"
         "cd",
         78, 14, "ab\x01", 3, 15, 0},
        {"and on into the next row", 78, 16,
         "ab\x01"
         "cd",
         1, 17, "cd ", 3, 17, 0},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        placeCursor((int16_t)c.column, (int16_t)c.row);
        unsigned bellsBefore = m.bells;
        writeText(c.text);
        EXPECT_EQ(cells(c.checkColumn, c.checkRow, (int)c.expected.size()), c.expected);
        EXPECT_EQ(m.cursorColumn(), c.cursorColumn);
        EXPECT_EQ(m.cursorRow(), c.cursorRow);
        EXPECT_EQ(m.bells - bellsBefore, c.bells);
    }
}

// A writer's own cursor: the BIOS cursor stays, and nothing is put on the stop row.
TEST_F(ScreenTest, WriteTextAtStopsBeforeTheStopRowAndLeavesTheBiosCursor) {
    struct Case {
        const char* name;
        uint8_t column, row;  // 0-based start
        const char* text;
        uint16_t taken;
        uint8_t endColumn, endRow;
    } cases[] = {
        {"all above the stop row", 0, 20, "ab\ncd", 5, 4, 21},
        {"a wrap onto the stop row, then no character", 78, 22, "xyz", 2, 0, 23},
        {"no line feed from the stop row", 5, 23, "\nq", 0, 5, 23},
        {"CR, BS and BEL still count there", 5, 23, "\r\b\aq", 3, 0, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fillRows();
        placeCursor(7, 3);
        std::string stopRow = m.screenLine(24);
        TextCursor at{c.column, c.row};
        EXPECT_EQ(writeTextAt(at, c.text, (uint16_t)strlen(c.text), 23), c.taken);
        EXPECT_EQ(at.column, c.endColumn);
        EXPECT_EQ(at.row, c.endRow);
        EXPECT_EQ(m.screenLine(24), stopRow);
        EXPECT_EQ(m.screenLine(1), std::string("row 1") + std::string(75, ' '));  // no scroll
        EXPECT_EQ(m.cursorColumn(), 7);
        EXPECT_EQ(m.cursorRow(), 3);
    }
}

TEST_F(ScreenTest, WritesUseTheCurrentAttribute) {
    placeCursor(10, 3);
    setTextAttribute(0x0F);
    writeText("link");
    setTextAttribute(0x70);
    writeText("bar");
    EXPECT_EQ(m.screenAttrs().substr(2 * 81 + 9, 8), "####===.");
}

TEST_F(ScreenTest, BelowRow25TheScreenScrollsUpWithABlankBottomRow) {
    struct Case {
        const char* name;
        int column;
        const char* text;
        std::string row24;  // its start
    } cases[] = {
        {"line feed", 5, "\n", "row 25"},
        {"wrap at column 80", 80, "Z", "row 25"},
        {"two line feeds", 1, "A\n\rB\n", "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fillRows();
        setTextAttribute(0x70);
        placeCursor((int16_t)c.column, 25);
        writeText(c.text);
        setTextAttribute(0x07);
        EXPECT_EQ(m.cursorRow(), 25);
        EXPECT_EQ(cells(1, 24, (int)c.row24.size()), c.row24);
        EXPECT_EQ(m.screenLine(25), std::string(80, ' '));
        for (int col = 1; col <= 80; ++col) ASSERT_EQ(m.cellAttr(col, 25), 0x70) << col;
    }
    // The wrap case left the Z in column 80 of row 24 and the cursor at column 1.
    fillRows();
    placeCursor(80, 25);
    writeText("Z");
    EXPECT_EQ(m.cellChar(80, 24), 'Z');
    EXPECT_EQ(cells(1, 1, 5), "row 2");
    EXPECT_EQ(m.cursorColumn(), 1);
}

TEST_F(ScreenTest, OnA50RowScreenOnlyTheTop25RowsAreUsed) {
    m.setVideoMode(3, 50);
    screenInit();
    fillRows(50);
    placeCursor(1, 25);
    writeText("\n");
    EXPECT_EQ(cells(1, 24, 6), "row 25");
    EXPECT_EQ(m.screenLine(25), std::string(80, ' '));
    for (int row = 26; row <= 50; ++row) EXPECT_EQ(cells(1, row, 6), "row " + std::to_string(row)) << row;
    clearScreen();
    EXPECT_EQ(cells(1, 26, 6), "row 26");
}

TEST_F(ScreenTest, PlaceCursorIgnoresPlacesOffTheScreen) {
    placeCursor(7, 9);
    const int16_t outside[][2] = {{0, 5}, {81, 5}, {5, 0}, {5, 26}, {-1, -1}, {200, 300}};
    for (auto& p : outside) {
        placeCursor(p[0], p[1]);
        EXPECT_EQ(m.cursorColumn(), 7) << p[0] << "," << p[1];
        EXPECT_EQ(m.cursorRow(), 9) << p[0] << "," << p[1];
    }
    placeCursor(80, 25);
    EXPECT_EQ(m.cursorColumn(), 80);
    EXPECT_EQ(m.cursorRow(), 25);
    int16_t column, row;
    getCursorPos(&column, &row);  // the BIOS counts from 0
    EXPECT_EQ(column, 79);
    EXPECT_EQ(row, 24);
}

TEST_F(ScreenTest, ClearsBlankInTheCurrentAttribute) {
    fillRows();
    setTextAttribute(0x70);
    clearRowFrom(3, 9);  // 0-based: from column 4 of row 10
    EXPECT_EQ(m.screenLine(10), "row" + std::string(77, ' '));
    EXPECT_EQ(m.cellAttr(3, 10), 0x07);
    EXPECT_EQ(m.cellAttr(4, 10), 0x70);
    EXPECT_EQ(m.cellAttr(80, 10), 0x70);
    EXPECT_EQ(cells(1, 11, 6), "row 11");

    setTextAttribute(0x1E);
    clearScreen();
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            ASSERT_EQ(m.cellChar(col, row), ' ');
            ASSERT_EQ(m.cellAttr(col, row), 0x1E);
        }
}

TEST_F(ScreenTest, SaveRectCopiesCellsRowByRowAndRestoreRectPutsThemBack) {
    m.putText(10, 5, "abcd", 0x07);
    m.putText(10, 6, "efgh", 0x0F);
    uint8_t saved[2 * 3 * 2 + 2] = {};
    saved[12] = 0xEE;  // a guard byte after the rectangle's 12 bytes
    saveRect(11, 5, 13, 6, saved);
    const uint8_t expected[] = {'b', 0x07, 'c', 0x07, 'd', 0x07, 'f', 0x0F, 'g', 0x0F, 'h', 0x0F, 0xEE};
    EXPECT_EQ(std::vector<uint8_t>(saved, saved + 13), std::vector<uint8_t>(expected, expected + 13));

    setTextAttribute(0x70);
    clearScreen();
    restoreRect(11, 5, 13, 6, saved);
    EXPECT_EQ(cells(10, 5, 5), " bcd ");
    EXPECT_EQ(cells(10, 6, 5), " fgh ");
    EXPECT_EQ(m.cellAttr(12, 6), 0x0F);
    EXPECT_EQ(m.cellAttr(14, 6), 0x70);

    // The whole screen, as the pop-up saves it, comes back byte for byte.
    fillRows();
    std::string before = m.screenText();
    std::vector<uint8_t> whole(80 * 25 * 2);
    saveRect(1, 1, 80, 25, whole.data());
    clearScreen();
    restoreRect(1, 1, 80, 25, whole.data());
    EXPECT_EQ(m.screenText(), before);
}

TEST_F(ScreenTest, WriteTextClippedStopsAtColumn80WithoutScrolling) {
    fillRows();
    placeCursor(75, 25);
    writeTextClipped("0123456789\n");
    EXPECT_EQ(cells(75, 25, 6), "012345");
    EXPECT_EQ(cells(1, 24, 6), "row 24");  // nothing scrolled
    EXPECT_EQ(m.cursorColumn(), 80);
    EXPECT_EQ(m.cursorRow(), 25);
    placeCursor(1, 1);
    writeTextClipped("a\nb");
    EXPECT_EQ(cells(1, 1, 3), "a\nb");
    EXPECT_EQ(m.cursorColumn(), 4);
}

TEST_F(ScreenTest, ScreenInitTakesTheModeAndTheAttributeUnderTheCursor) {
    m.putText(30, 8, "x", 0x1F);
    m.setCursor(30, 8);
    screenInit();
    placeCursor(1, 1);
    writeText("y");
    EXPECT_EQ(m.cellAttr(1, 1), 0x1F);

    // Mode 7 has its video memory at B000h.
    m.setVideoMode(7);
    screenInit();
    writeText("mono");
    EXPECT_EQ(m.mem[0xB0000], 'm');
    EXPECT_EQ(m.mem[0xB0001], 0x07);
    EXPECT_EQ(m.screenLine(1).substr(0, 4), "mono");
}

TEST_F(ScreenTest, OnlyThe80ColumnTextModesAreUsable) {
    const std::pair<uint8_t, bool> modes[] = {{0, false}, {1, false}, {2, true},     {3, true},    {4, false},
                                              {6, false}, {7, true},  {0x0D, false}, {0x13, false}};
    for (auto [mode, usable] : modes) {
        m.setVideoMode(mode);
        EXPECT_EQ(screenUsable(), usable) << (int)mode;
    }
    m.setVideoMode(0x83);  // mode 3, video memory kept: bit 7 is no part of the mode
    EXPECT_TRUE(screenUsable());

    // Set up in mode 3, used in mode 7 and back: the writes follow the mode of the moment.
    m.setVideoMode(3);
    screenInit();
    for (auto [mode, linear] : {std::pair<uint8_t, uint32_t>{7, 0xB0000}, {3, 0xB8000}}) {
        m.setVideoMode(mode);
        ASSERT_TRUE(screenUsable());
        placeCursor(1, 1);
        writeText("m");
        EXPECT_EQ(m.mem[linear], 'm') << (int)mode;
    }
}

TEST_F(ScreenTest, CursorShapeAndBellGoThroughTheBios) {
    setCursorShape(0x0E00);
    EXPECT_EQ(m.cursorShape(), 0x0E00);
    setCursorPos(12, 20);
    EXPECT_EQ(m.cursorColumn(), 13);
    EXPECT_EQ(m.cursorRow(), 21);
    beep();
    EXPECT_EQ(m.bells, 1u);
    EXPECT_EQ(m.cursorColumn(), 13);
}

TEST_F(ScreenTest, ReadKeyGivesAsciiOrTheScanCodeWithBit7) {
    struct Case {
        uint8_t ascii, scan;
        KeyCode expected;
    } cases[] = {
        {'a', 0x1E, 'a'},   {0x0D, 0x1C, 0x0D}, {0x1B, 0x01, 0x1B}, {0x00, 0x3B, 0xBB},  // F1
        {0x00, 0x0F, 0x8F},                                                              // Shift-Tab
        {0x00, 0x48, 0xC8},                                                              // Up
        {0xC8, 0x00, 0xC8},  // a character 0xC8 (Alt-keypad entry): the same KeyCode as Up
        {0x82, 0x00, 0x82},
    };
    for (const Case& c : cases) ASSERT_TRUE(m.queueKey(c.ascii, c.scan));
    for (const Case& c : cases) EXPECT_EQ(readKey(), c.expected) << (int)c.ascii << "/" << (int)c.scan;
}

TEST_F(ScreenTest, ReadKeyRaisesTheIdleInterruptWhileNoKeyWaits) {
    unsigned idleCalls = 0;
    m.setVector(0x28, m.addRoutine(0x0300, [&](Regs&) {
        if (++idleCalls == 3) m.queueKey('q', 0x10);
    }));
    EXPECT_EQ(readKey(), 'q');
    EXPECT_EQ(idleCalls, 3u);
    // A key already waiting is read without an idle call.
    m.queueKey('w', 0x11);
    EXPECT_EQ(readKey(), 'w');
    EXPECT_EQ(idleCalls, 3u);
}

TEST_F(ScreenTest, ReadKeyWithNoKeyEverTypedStopsTheTest) {
    m.keyPollLimit = 50;
    EXPECT_THROW(readKey(), std::runtime_error);
}

TEST_F(ScreenTest, ScanCodesThroughTheKeyboardInterruptReachReadKey) {
    struct Case {
        const char* name;
        uint8_t scan, shiftKeys;
        bool grey;
        KeyCode expected;
    } cases[] = {
        {"a", 0x1E, 0, false, 'a'},
        {"Shift-a", 0x1E, BiosShift, false, 'A'},
        {"Ctrl-a", 0x1E, BiosCtrl, false, 0x01},
        {"Alt-a", 0x1E, BiosAlt, false, 0x9E},
        {"/", ScanSlash, 0, false, '/'},
        {"Shift-/", ScanSlash, BiosShift, false, '?'},
        {"1", 0x02, 0, false, '1'},
        {"Shift-1", 0x02, BiosShift, false, '!'},
        {"Enter", ScanEnter, 0, false, 0x0D},
        {"Esc", ScanEsc, 0, false, 0x1B},
        {"Backspace", ScanBackspace, 0, false, 0x08},
        {"Tab", ScanTab, 0, false, 0x09},
        {"Shift-Tab", ScanTab, BiosShift, false, 0x8F},
        {"F1", ScanF1, 0, false, 0xBB},
        {"F3", ScanF1 + 2, 0, false, 0xBD},
        {"F10", ScanF10, 0, false, 0xC4},
        {"keypad Home", ScanHome, 0, false, 0xC7},
        {"keypad End", ScanEnd, 0, false, 0xCF},
        {"keypad PgUp", ScanPgUp, 0, false, 0xC9},
        {"keypad PgDn", ScanPgDn, 0, false, 0xD1},
        {"keypad Left", ScanLeft, 0, false, 0xCB},
        {"keypad Right", ScanRight, 0, false, 0xCD},
        {"keypad Up", ScanUp, 0, false, 0xC8},
        {"keypad Down", ScanDown, 0, false, 0xD0},
        {"Shift keypad Up is the digit", ScanUp, BiosShift, false, '8'},
        {"grey Home", ScanHome, 0, true, 0xC7},
        {"grey PgDn", ScanPgDn, 0, true, 0xD1},
        {"grey Down", ScanDown, 0, true, 0xD0},
        {"grey Up with Shift stays Up", ScanUp, BiosShift, true, 0xC8},
        {"keypad Enter", ScanEnter, 0, true, 0x0D},
        {"keypad /", ScanSlash, 0, true, '/'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.grey)
            m.pressGreyKey(c.scan, c.shiftKeys);
        else
            m.pressKey(c.scan, c.shiftKeys);
        EXPECT_EQ(readKey(), c.expected);
        EXPECT_EQ(m.at(farAt(0x40, 0x17)), 0);  // every shift key let go again
    }
}

TEST_F(ScreenTest, TypeKeysAndTheLocks) {
    m.typeKeys("Copy /u 42!\r");
    std::string got;
    for (int i = 0; i < 12; ++i) got += (char)readKey();
    EXPECT_EQ(got, "Copy /u 42!\r");

    m.pressKey(0x3A);  // Caps Lock: letters shifted, Shift inverts it again, digits unchanged
    m.typeKeys("aB1");
    EXPECT_EQ(readKey(), 'A');
    EXPECT_EQ(readKey(), 'b');
    EXPECT_EQ(readKey(), '1');
    EXPECT_EQ(m.at(farAt(0x40, 0x17)), 0x40);
}

TEST_F(ScreenTest, KeyboardInterruptKeepsTheShiftStateAndEndsEachInterrupt) {
    const uint8_t alt = 0x38, ctrl = 0x1D, leftShift = 0x2A, rightShift = 0x36;
    struct Step {
        uint8_t code;
        uint8_t shiftState;
    } steps[] = {
        {alt, 0x08},        {ctrl, 0x0C},        {leftShift, 0x0E},        {rightShift, 0x0F},
        {0xE0, 0x0F},       {leftShift, 0x0F},  // E0h 2Ah: the grey keys' fake Shift, no change
        {alt | 0x80, 0x07}, {ctrl | 0x80, 0x03}, {leftShift | 0x80, 0x01}, {rightShift | 0x80, 0x00},
        {0xE0, 0x00},       {alt, 0x08},  // right Alt
        {0xE0, 0x08},       {alt | 0x80, 0x00},
    };
    unsigned eoiBefore = m.eoiCount();
    for (const Step& s : steps) {
        m.pressScan(s.code);
        EXPECT_EQ(m.at(farAt(0x40, 0x17)), s.shiftState) << std::hex << (int)s.code;
    }
    EXPECT_EQ(m.eoiCount() - eoiBefore, sizeof steps / sizeof steps[0]);
    // Port 60h keeps the last code for every reader; nothing was typed.
    EXPECT_EQ(m.portIn(0x60), alt | 0x80);
    EXPECT_EQ(m.portIn(0x60), alt | 0x80);
    Regs poll{};
    poll.ah = 0x01;
    intCall<0x16>(poll);
    EXPECT_TRUE(poll.flags & FlagZero);
}

TEST_F(ScreenTest, TheBiosRingHolds15KeysAndPendingKeysFollowWhenItEmpties) {
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(m.queueKey((uint8_t)('a' + i), 0x1E)) << i;
    EXPECT_FALSE(m.queueKey('z', 0x2C));
    m.pressKey(0x2C);  // a key typed into the full ring is lost
    for (int i = 0; i < 15; ++i) EXPECT_EQ(readKey(), 'a' + i);
    m.pendingKeys = {0x2C7A, 0x3B00};
    EXPECT_EQ(readKey(), 'z');
    EXPECT_EQ(readKey(), 0xBB);
    EXPECT_TRUE(m.pendingKeys.empty());
}

TEST_F(ScreenTest, TimerTicksRaiseTheUserTickBeforeTheEndOfInterrupt) {
    std::vector<unsigned> eoisSeenByUserTick;
    FarPtr biosUserTick = m.vector(0x1C);
    ASSERT_FALSE(farIsNull(biosUserTick));
    ASSERT_TRUE(m.hasRoutine(biosUserTick));
    m.setVector(0x1C, m.addRoutine(0x0300, [&](Regs& r) {
        eoisSeenByUserTick.push_back(m.eoiCount());
        callFar(biosUserTick, r);  // chaining to the BIOS's IRET must work
    }));
    m.tick(3);
    EXPECT_EQ(m.ticks(), 3u);
    EXPECT_EQ(eoisSeenByUserTick, (std::vector<unsigned>{0, 1, 2}));
    EXPECT_EQ(m.eoiCount(), 3u);
}

TEST_F(ScreenTest, DiskServiceRunsTheHookDuringTheCall) {
    Regs params{};
    params.ah = 0x08;
    params.dl = 0x00;
    intCall<0x13>(params);  // no hook: one 1.44 MB drive
    EXPECT_FALSE(params.flags & FlagCarry);
    EXPECT_EQ(params.bl, 4);
    EXPECT_EQ(params.cx, 0x4F12);

    bool hookRan = false;
    m.diskHook = [&](Regs& r) {
        hookRan = true;
        EXPECT_EQ(r.ah, 0x02);
        m.tick();     // a timer tick while the disk call is in progress
        r.ah = 0x80;  // time-out
        r.flags |= FlagCarry;
    };
    Regs read{};
    read.ah = 0x02;
    intCall<0x13>(read);
    EXPECT_TRUE(hookRan);
    EXPECT_TRUE(read.flags & FlagCarry);
    EXPECT_EQ(read.ah, 0x80);
    EXPECT_EQ(m.diskCalls, 2u);
    EXPECT_EQ(m.ticks(), 1u);
}

}  // namespace
