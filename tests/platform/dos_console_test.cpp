// Tests of the PC model's DOS console: the break flag, the console wait on the BIOS keyboard with its idle calls, lines read.
#include "tests/platform/dos_model_fixture.h"

namespace {

TEST_F(DosModelTest, BreakFlag) {
    EXPECT_EQ(dosGetBreak(), 0);
    for (uint8_t on : {1, 0, 1}) {
        dosSetBreak(on);
        EXPECT_EQ(dosGetBreak(), on);
    }
}

// The console wait on the model's own BIOS keyboard: a key typed while DOS waits ends it.
TEST_F(DosModelTest, ConsoleWaitReadsTheBiosKeyboard) {
    unsigned idles = 0;
    m.consoleIdleHook = [&](unsigned poll) {
        ++idles;
        if (poll == 4) m.typeKeys("q");
    };
    Regs r = {};
    r.ah = 0x08;
    m.foreground([&] { intCall<0x21>(r); });
    EXPECT_EQ(r.al, 'q');
    EXPECT_EQ(idles, 5u);
    EXPECT_EQ(m.inDos(), 0);
}

// A keyboard behind INT 16h AH=00h/01h, so the console wait can be driven key by key.
class ConsoleWaitTest : public DosModelTest {
protected:
    std::deque<uint16_t> keys;  // scan code << 8 | character
    std::vector<uint8_t> inDosAtIdle;

    void SetUp() override {
        DosModelTest::SetUp();
        m.setVector(0x16, m.addRoutine(0xF000, [this](Regs& r) {
            if (r.ah == 0x01) {
                if (keys.empty())
                    r.flags |= FlagZero;
                else
                    r.flags &= (uint16_t)~FlagZero, r.ax = keys.front();
            } else if (r.ah == 0x00 && !keys.empty()) {
                r.ax = keys.front();
                keys.pop_front();
            }
        }));
        m.setVector(0x28, m.addRoutine(0x9000, [this](Regs&) { inDosAtIdle.push_back(m.inDos()); }));
    }
    // Runs one INT 21h console function as the foreground program; the keys come after
    // idlePolls rounds of the wait.
    Regs console(Regs r, std::vector<uint16_t> typed, unsigned idlePolls) {
        m.consoleIdleHook = [&, typed, idlePolls](unsigned poll) {
            if (poll + 1 == idlePolls) keys.insert(keys.end(), typed.begin(), typed.end());
        };
        if (idlePolls == 0) keys.insert(keys.end(), typed.begin(), typed.end());
        m.foreground([&] {
            EXPECT_EQ(m.active, nullptr);
            intCall<0x21>(r);
        });
        return r;
    }
};

TEST_F(ConsoleWaitTest, RaisesIdleWithInDosSetUntilAKeyComes) {
    Regs r = {};
    r.ah = 0x08;
    r = console(r, {0x1E61}, 3);
    EXPECT_EQ(r.al, 'a');
    EXPECT_EQ(inDosAtIdle, (std::vector<uint8_t>{1, 1, 1}));
    EXPECT_EQ(m.inDos(), 0);

    inDosAtIdle.clear();
    r = Regs{};
    r.ah = 0x08;
    r = console(r, {0x1E61}, 0);
    EXPECT_EQ(r.al, 'a');
    EXPECT_TRUE(inDosAtIdle.empty()) << "no wait when a key is there";
}

TEST_F(ConsoleWaitTest, ExtendedKeyComesAsZeroThenItsScanCode) {
    Regs r = {};
    r.ah = 0x07;
    EXPECT_EQ(console(r, {0x3B00}, 1).al, 0);
    EXPECT_EQ(console(r, {}, 0).al, 0x3B) << "without waiting again";
}

TEST_F(ConsoleWaitTest, EchoAndBufferedLine) {
    Regs r = {};
    r.ah = 0x01;
    EXPECT_EQ(console(r, {0x2D78}, 2).al, 'x');
    uint8_t line[6] = {4};
    r = Regs{};
    r.ah = 0x0A;
    r.dx = dataOffset(line);
    console(r, {'a', 'b', 0x08, 'c', 'd', 'e', '\r'}, 1);
    EXPECT_EQ(line[1], 3) << "a full buffer keeps room for the CR";
    EXPECT_EQ(std::string((char*)line + 2, 4), "acd\r");
    EXPECT_EQ(m.consoleOut, "xab\b \bcd\r");
}

// A handle read of the console is a DOS call like any other: InDOS 1, no INT 28h, the line
// echoed as it is typed and handed out with CR LF, CX bytes a read.
TEST_F(ConsoleWaitTest, HandleReadOfTheConsoleTakesALineWithoutIdleCalls) {
    std::vector<uint8_t> inDosWhileWaiting;
    char buf[8] = {};
    Regs r = {};
    r.ah = 0x3F;
    r.bx = 0;
    r.cx = 4;
    r.dx = dataOffset(buf);
    m.consoleIdleHook = [&](unsigned poll) {
        inDosWhileWaiting.push_back(m.inDos());
        if (poll == 2) keys.insert(keys.end(), {'a', 'x', 0x08, 'b', 0x3B00, 'c', '\r'});
    };
    m.foreground([&] { intCall<0x21>(r); });
    EXPECT_EQ(r.flags & FlagCarry, 0);
    EXPECT_EQ(r.ax, 4);
    EXPECT_EQ(std::string(buf, 4), "abc\r");
    EXPECT_EQ(inDosWhileWaiting, (std::vector<uint8_t>{1, 1, 1}));
    EXPECT_TRUE(inDosAtIdle.empty()) << "no INT 28h during a handle read";
    EXPECT_EQ(m.consoleOut, "ax\b \bbc\r\n");
    r.ah = 0x3F;
    r.cx = 8;
    r.dx = dataOffset(buf);
    m.foreground([&] { intCall<0x21>(r); });
    EXPECT_EQ(r.ax, 1) << "the rest of the line, without waiting";
    EXPECT_EQ(buf[0], '\n');
    EXPECT_EQ(m.inDos(), 0);
}

TEST_F(ConsoleWaitTest, WaitWithoutKeysIsBounded) {
    m.consoleWaitLimit = 50;
    Regs r = {};
    r.ah = 0x08;
    EXPECT_THROW(console(r, {}, 0), std::runtime_error);
    EXPECT_EQ(inDosAtIdle.size(), 50u);
    EXPECT_EQ(m.inDos(), 0);
}

}  // namespace
