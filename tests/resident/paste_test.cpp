// Host tests of a paste typed into the interrupted program: through DOS and the BIOS, a key of the user's, a flush, a slow reader.
#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "platform/far.h"
#include "platform/host/pcmodel.h"
#include "platform/intcall.h"
#include "platform/pc_layout.h"
#include "resident/resident.h"
#include "program.h"
#include "tests/working_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t F5 = 0x3F00, Up = 0x4800, Down = 0x5000, Enter = 0x1C0D, Esc = 0x011B;

class PasteTest : public WorkingFolderTest {
public:
    PcModel m;
    ModelCopy* copy = nullptr;

    PasteTest() : WorkingFolderTest("tavik-paste-") {}
    // TAVIK HELP.HLP, resident over the prompt.
    void install(const std::string& help) {
        write("HELP.HLP", help);
        copy = &m.load(" HELP.HLP");
        m.run(*copy);
        ASSERT_TRUE(copy->resident);
    }
    // Alt-/ over the prompt, then the pop-up's keys (the marking and Enter): the pop-up comes
    // from the next tick and reads them all.
    void popUp(const std::vector<uint16_t>& keys) {
        m.putText(1, 1, "C>help");
        m.setCursor(7, 1);
        for (uint16_t k : keys) m.pendingKeys.push_back(k);
        m.pressKey(0x35, BiosAlt);
        m.tick();
        EXPECT_TRUE(m.pendingKeys.empty()) << "the pop-up read its keys";
    }
    uint16_t bda(uint16_t offset) { return m.word(farAt(BiosDataSegment, offset)); }
    // Keys waiting in the BIOS's buffer.
    unsigned waiting() {
        uint16_t n = (uint16_t)(bda(BdaKeyTail) - bda(BdaKeyHead));
        if ((int16_t)n < 0) n = (uint16_t)(n + bda(BdaRingEnd) - bda(BdaRingStart));
        return n / 2;
    }
    bool pasting() { return copy->stub->isr.pasteActive != 0; }
    uint16_t bios(uint8_t ah) {
        Regs r{};
        r.ah = ah;
        m.raise(0x16, r);
        return r.ax;
    }
    // INT 16h AH=01h: a key waits (the paste's next one goes into the buffer as the call begins).
    bool ready() {
        Regs r{};
        r.ah = 0x01;
        m.raise(0x16, r);
        return (r.flags & FlagZero) == 0;
    }
    uint8_t dos(uint8_t ah, uint8_t al = 0) {
        Regs r{};
        r.ah = ah;
        r.al = al;
        intCall<0x21>(r);
        return r.al;
    }
    // INT 21h AH=0Ah (or AX=0C0Ah): the line DOS reads, without its CR.
    std::string dosLine(uint16_t ax = 0x0A00) {
        uint8_t buf[130] = {128};
        Regs r{};
        r.ax = ax;
        r.dx = dataOffset(buf);
        intCall<0x21>(r);
        return std::string(reinterpret_cast<char*>(buf + 2), buf[1]);
    }
};

const char* const TwoLines =
    ".FRAME HELP\n"
    "dir /w ~FHELP~E\n"
    "copy HELP B:\n";

// The same two lines, as each way of reading keys gets them: the lines joined by Enter, none
// after the last, each character with the scan code of its key on a US keyboard.
struct ReadCase {
    const char* what;
    std::string (*read)(PasteTest&);
    const char* expected;
};

class ReadingTest : public PasteTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadingTest, GetsTheLinesInOrder) {
    install(TwoLines);
    // The mark begins on the current link's line, the first; Down takes the second too.
    popUp({F5, Down, Enter});
    EXPECT_TRUE(pasting());
    EXPECT_EQ(GetParam().read(*this), GetParam().expected);
}

std::string dosLines(PasteTest& t) {
    std::string first = t.dosLine();
    // The second line stays typed but not entered: DOS waits for its Enter, which the user
    // gives once the paste has no key left.
    t.m.consoleIdleHook = [&t](unsigned) {
        if (!t.pasting() && t.waiting() == 0) t.m.pendingKeys.push_back(Enter);
    };
    std::string second = t.dosLine();
    t.m.consoleIdleHook = nullptr;
    return first + "|" + second;
}

// Nothing after the last line: no Enter, no key waiting as DOS asks (AH=0Bh), the paste over.
std::string more(PasteTest& t) { return t.dos(0x0B) != 0 || t.waiting() != 0 || t.pasting() ? "+more" : ""; }

std::string dosChars(PasteTest& t) {
    std::string s;
    for (int i = 0; i < 24; ++i) s += (char)t.dos(0x08);
    return s + more(t);
}

std::string dosHandleRead(PasteTest&) {
    char buf[64] = {};
    Regs r{};
    r.ah = 0x3F;
    r.cx = sizeof buf;
    r.dx = dataOffset(buf);
    intCall<0x21>(r);
    return std::string(buf, r.ax);
}

std::string flushedLine(PasteTest& t) { return t.dosLine(0x0C0A); }

std::string biosWords(PasteTest& t) {
    std::string s;
    for (int i = 0; i < 15; ++i) {
        char word[8];
        snprintf(word, sizeof word, "%04X ", t.bios(0x00));
        s += word;
    }
    return s;
}

std::string biosPolled(PasteTest& t) {
    std::string s;
    for (int i = 0; i < 24; ++i) {
        uint16_t peeked = t.bios(0x11);
        uint16_t key = t.bios(0x10);
        if (peeked != key) return "AH=11h showed another key";
        s += (char)key;
    }
    return s + more(t);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, ReadingTest,
    ::testing::Values(ReadCase{"dos line read: the first line ends at Enter, the second waits", dosLines,
                               "dir /w HELP|copy HELP B:"},
                      ReadCase{"dos AH=08h", dosChars, "dir /w HELP\rcopy HELP B:"},
                      ReadCase{"dos AH=3Fh on the console", dosHandleRead, "dir /w HELP\r\n"},
                      ReadCase{"dos AX=0C0Ah: the flush does not take the paste away", flushedLine, "dir /w HELP"},
                      ReadCase{"bios AH=00h", biosWords,
                               "2064 1769 1372 3920 352F 1177 3920 2348 1245 264C 1950 1C0D 2E63 186F 1970 "},
                      ReadCase{"bios AH=10h polled with AH=11h", biosPolled, "dir /w HELP\rcopy HELP B:"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) {
        std::string name = info.param.what;
        std::string out;
        for (char c : name.substr(0, name.find(':')))
            if (isalnum((unsigned char)c)) out += c;
        return out;
    });

}  // namespace

namespace {

// A key the user presses ends the paste there: the paste's key waiting goes, the user's comes
// next and nothing of the paste after it. Shift alone types nothing and leaves the paste going.
TEST_F(PasteTest, AKeyPressedDuringThePasteEndsItThere) {
    install(TwoLines);
    popUp({F5, Down, Enter});
    EXPECT_EQ(dos(0x08), 'd');
    EXPECT_EQ(dos(0x08), 'i');
    m.pressKey(0x2A);  // left Shift, down and up
    EXPECT_TRUE(pasting());
    EXPECT_EQ(dos(0x08), 'r');
    m.pressKey(0x2D);  // x
    EXPECT_FALSE(pasting());
    EXPECT_EQ(waiting(), 1u);
    EXPECT_EQ(dos(0x08), 'x');
    EXPECT_EQ(waiting(), 0u);
}

// A page of lines of 79 characters, 1759 keys, read one at a time a tick apart: never more
// than the one key in the BIOS's buffer, all of them in order. The mark takes 22 lines at most.
TEST_F(PasteTest, ALongPasteIntoASlowReaderOverflowsNothing) {
    std::string help = ".FRAME HELP\n", expected;
    for (int i = 0; i < 30; ++i) {
        std::string line(79, (char)('a' + i % 26));
        line.replace(0, 2, std::to_string(10 + i));
        help += line + "\n";
        if (i < 22) expected += (i ? "\r" : "") + line;
    }
    install(help);
    std::vector<uint16_t> keys = {F5};
    for (int i = 0; i < 25; ++i) keys.push_back(Down);
    keys.push_back(Enter);
    popUp(keys);
    std::string got;
    unsigned most = 0;
    while (ready()) {
        most = std::max(most, waiting());
        got += (char)bios(0x00);
        m.tick();
    }
    EXPECT_FALSE(pasting());
    EXPECT_EQ(most, 1u);
    EXPECT_EQ(got.size(), 22u * 79 + 21);
    EXPECT_EQ(got, expected);
}

// Esc drops the mark and the pop-up stays; leaving then types nothing. A pop-up during a
// paste ends it: the hotkey is a key like any other.
TEST_F(PasteTest, NothingIsTypedWithoutEnterAndAPopupEndsThePaste) {
    install(TwoLines);
    popUp({F5, Esc, Esc});
    EXPECT_FALSE(pasting());
    EXPECT_EQ(waiting(), 0u);
    popUp({F5, Enter});
    EXPECT_TRUE(pasting());
    EXPECT_EQ(dos(0x08), 'd');
    popUp({Esc});
    EXPECT_FALSE(pasting());
    EXPECT_EQ(waiting(), 0u);
}

}  // namespace
