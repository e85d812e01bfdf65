// Tests of the start-up sequence: messages byte for byte, exit statuses, arguments, title.
#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include "platform/heap.h"
#include "platform/host/pcmodel.h"
#include "program.h"
#include "tests/working_folder.h"
#include "startup/startup.h"

namespace {

namespace fs = std::filesystem;

const std::string Banner =
    "Corvane subset Popup program V1.1\r\n"
    "Memory-resident hypertext help. Alt-/ pops it up, Esc puts it away.\r\n"
    "\r\n";

class StartupTest : public WorkingFolderTest {
protected:
    StartupTest() : WorkingFolderTest("tavik-startup-") {}
    // Runs one copy with the command tail and gives it back for inspection. Each copy gets a
    // PC of its own: a copy that went resident would answer the next one instead.
    ModelCopy& run(const std::string& tail) {
        models.push_back(std::make_unique<PcModel>());
        ModelCopy& copy = models.back()->load(tail);
        models.back()->run(copy);
        return copy;
    }

    std::vector<std::unique_ptr<PcModel>> models;
};

TEST_F(StartupTest, MessagesAndStatusesForEachWayOut) {
    write("HELP.TXT", ".FRAME One\ntext\n.FRAME Two\nmore\n");
    write("EMPTY.TXT", "no frames here\n");
    write("REFUSED.TXT", std::string("\xAB\xFF rest", 7));
    std::string longNames;
    for (int i = 0; i < 400; ++i) longNames += ".FRAME " + std::string(200, (char)('a' + i % 26)) + "\n";
    write("LONG.TXT", longNames);
    struct Case {
        const char* tail;
        std::string out;
        int status;
    } cases[] = {
        {"", Banner + "Usage: tavik filename\r\n(tavik -u to uninstall)\r\n", 1},
        {"   \t ", Banner + "Usage: tavik filename\r\n(tavik -u to uninstall)\r\n", 1},
        {" MISSING.TXT", Banner + "Cannot open file MISSING.TXT\r\n", 1},
        {" REFUSED.TXT", Banner + "Cannot open file REFUSED.TXT\r\n", 1},
        // An option with no copy resident is tried as a file name, after the check.
        {" -u", Banner + "Cannot open file -u\r\n", 1},
        {" /U", Banner + "Cannot open file /U\r\n", 1},
        {" EMPTY.TXT",
         Banner + "\aNo frames in EMPTY.TXT - Please uninstall\r\n\r\n" +
             "Tavik is now resident with EMPTY.TXT. Press Alt-/ to Pop up",
         0},
        {" HELP.TXT", Banner + "Tavik is now resident with HELP.TXT. Press Alt-/ to Pop up", 0},
        // The names fill the heap during indexing.
        {" LONG.TXT", Banner + "Out of memory\r\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        ModelCopy& copy = run(c.tail);
        EXPECT_EQ(copy.out, c.out);
        EXPECT_EQ(copy.err, "");
        EXPECT_EQ(copy.exitStatus, c.status);
        // The control vector 60h, claimed at the resident-copy check, points at a copy that
        // went resident and is null again after every other way out.
        FarPtr control = models.back()->vector(0x60);
        if (copy.resident)
            EXPECT_EQ(control.segment, copy.psp);
        else
            EXPECT_TRUE(farIsNull(control)) << std::hex << control.segment << ":" << control.offset;
        EXPECT_EQ(copy.resident, c.status == 0);
        // On DOS's console every line begins in column 1, and after a message that ends its
        // line the prompt does too, in the cursor and in DOS's own column count; the
        // confirmation ends without a line end.
        PcModel& m = *models.back();
        std::vector<std::string> lines{""};
        for (char ch : c.out) {
            if (ch == '\n')
                lines.push_back("");
            else if (ch != '\r' && ch != '\a')
                lines.back() += ch;
        }
        for (size_t r = 0; r < lines.size(); ++r) {
            std::string shown = m.screenLine((int)r + 1);
            EXPECT_EQ(shown.substr(0, shown.find_last_not_of(' ') + 1), lines[r]) << "row " << r + 1;
        }
        int column = (int)lines.back().size();
        EXPECT_EQ(m.cursorRow(), (int)lines.size());
        EXPECT_EQ(m.cursorColumn(), column + 1);
        EXPECT_EQ(m.dosConsoleColumn, column);
    }
}

// TAVIK /? (or -?) is one screen: with the banner at most 24 lines, each of at most 79
// columns and ended by CR LF, then the prompt; it names the command line, the keys and the
// exit statuses, opens nothing, claims nothing and talks to no resident copy.
TEST_F(StartupTest, HelpSwitchIsOneScreenAndEndsWithStatusZero) {
    write("HELP.TXT", ".FRAME One\ntext\n");
    std::string help;
    for (const char* tail : {" /?", " -?", " /? HELP.TXT"}) {
        SCOPED_TRACE(tail);
        ModelCopy& copy = run(tail);
        EXPECT_EQ(copy.exitStatus, 0);
        EXPECT_FALSE(copy.resident);
        EXPECT_TRUE(farIsNull(models.back()->vector(0x60)));
        ASSERT_EQ(copy.out.rfind(Banner, 0), 0u);
        if (help.empty()) help = copy.out;
        EXPECT_EQ(copy.out, help) << "the same text for each spelling";
    }
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = help.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(help.substr(at, end - at));
    EXPECT_EQ(at, help.size()) << "the last line ends with CR LF";
    EXPECT_LE(lines.size(), 24u);
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 79u) << line;
        EXPECT_EQ(line.find_first_of("\r\n\t"), std::string::npos) << line;
    }
    for (const char* word : {"TAVIK file", "-u", "-w", "-r", "/u", "Tab", "Enter", "F3", "Esc", "Exit status", "26"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    // With a copy resident the help is all the same, and the copy is left alone.
    PcModel& m = *models.back();
    ModelCopy& resident = m.load(" HELP.TXT");
    ASSERT_EQ(m.run(resident), 0);
    ModelCopy& again = m.load(" /?");
    EXPECT_EQ(m.run(again), 0);
    EXPECT_EQ(again.out, help);
    EXPECT_EQ(m.vector(0x60).segment, resident.psp);
    EXPECT_EQ(resident.stub->hotkeyDisabled, 0);
}

TEST_F(StartupTest, ADeviceIsNoHelpFile) {
    // DOS opens a device by its name under any extension and in any directory; a file beside
    // them is not one.
    fs::create_directories(dir / "SUB");
    write("NULL.HLP", ".FRAME One\n");
    for (const char* name : {"NUL", "NUL.HLP", "nul", "SUB\\NUL", "PRN", "AUX", "CON"}) {
        SCOPED_TRACE(name);
        ModelCopy& copy = run(std::string(" ") + name);
        EXPECT_EQ(copy.out, Banner + "Cannot open file " + name + "\r\n");
        EXPECT_EQ(copy.exitStatus, 1);
        EXPECT_FALSE(copy.resident);
    }
    EXPECT_EQ(run(" NULL.HLP").exitStatus, 0);
}

TEST_F(StartupTest, IndexesTheFileAndSetsTheFirstFrame) {
    write("HELP.TXT", ".FRAME One\ntext\n.FRAME Two\nmore\n");
    ModelCopy& copy = run(" HELP.TXT");
    const Program& p = *copy.program;
    ASSERT_EQ(p.source.frameCount, 2);
    EXPECT_STREQ(p.source.frames[1].name, "Two");
    EXPECT_EQ(p.viewer.currentFrame, 0);
    EXPECT_STREQ(p.viewer.titleText, "Tavik V1.1");
}

TEST_F(StartupTest, TitleFromTheSecondArgumentIsCutAt39) {
    write("H.TXT", ".FRAME One\n");
    const std::string t39(39, 'x');
    struct Case {
        std::string tail;
        std::string title;
    } cases[] = {
        {" H.TXT " + t39, t39},
        {" H.TXT " + t39 + "YZ", t39},
        {" H.TXT \"My own title\" third", "My own title"},
        {"\tH.TXT\tTab", "Tab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        ModelCopy& copy = run(c.tail);
        EXPECT_EQ(copy.exitStatus, 0);
        EXPECT_EQ(std::string(copy.program->viewer.titleText), c.title);
    }
}

TEST_F(StartupTest, QuotedFileNameAndHotkeyInTheMessage) {
    write("Q.TXT", ".REMARK HOTKEY Q 16\n.FRAME One\n");
    ModelCopy& copy = run(" \"Q.TXT\"");
    EXPECT_EQ(copy.out, Banner + "Tavik is now resident with Q.TXT. Press Alt-Q to Pop up");
    EXPECT_EQ(copy.program->source.hotkey.scanCode, 16);
}

TEST_F(StartupTest, HotkeyWithoutCharacterWritesANulByte) {
    write("N.TXT", ".REMARK HOTKEY\n.FRAME One\n");
    ModelCopy& copy = run(" N.TXT");
    EXPECT_EQ(copy.out, Banner + std::string("Tavik is now resident with N.TXT. Press Alt-\0 to Pop up", 55));
}

TEST_F(StartupTest, TooManyFramesEndsWithStatusOneOnStandardError) {
    std::string text;
    for (int i = 0; i < 1025; ++i) text += ".FRAME F" + std::to_string(i) + "\n";
    write("MANY.TXT", text);
    ModelCopy& copy = run(" MANY.TXT");
    EXPECT_EQ(copy.err, "Too many frames\r\n");
    EXPECT_EQ(copy.out, Banner);
    EXPECT_EQ(copy.exitStatus, 1);  // not resident, so not success
    EXPECT_FALSE(copy.resident);
    EXPECT_TRUE(farIsNull(models.back()->vector(0x60)));  // the control vector given back

    text.resize(text.rfind(".FRAME"));  // exactly 1024 frames load
    write("MANY.TXT", text);
    ModelCopy& ok = run(" MANY.TXT");
    EXPECT_EQ(ok.exitStatus, 0);
    EXPECT_EQ(ok.program->source.frameCount, 1024);
}

TEST_F(StartupTest, TooLittleResidentMemoryIsRefusedWithTheSizeThatFits) {
    // Frame names that fill the heap past what the default 49152 bytes hold, or past the
    // 65520 that any MEMORY directive can keep.
    auto names = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += ".FRAME " + std::string(200, (char)('a' + i % 26)) + std::to_string(i) + "\n";
        return text;
    };
    auto expectNothingLeft = [this](const ModelCopy& copy) {
        EXPECT_EQ(copy.exitStatus, 1);
        EXPECT_FALSE(copy.resident);
        EXPECT_TRUE(farIsNull(models.back()->vector(0x60)));
        EXPECT_NE(models.back()->vector(0x09).segment, copy.psp);
    };
    write("BIG.TXT", names(120));
    ModelCopy& refused = run(" BIG.TXT");
    expectNothingLeft(refused);
    // Nothing says it went resident; the refusal's lines fit 79 columns.
    const std::string advice = "Not enough resident memory for this file: add the line\r\n.REMARK MEMORY ";
    ASSERT_EQ(refused.out.substr(0, Banner.size() + advice.size()), Banner + advice);
    unsigned size = (unsigned)std::stoul(refused.out.substr(Banner.size() + advice.size()));
    EXPECT_EQ(refused.out, Banner + advice + std::to_string(size) + " to it (49152 bytes are kept now).\r\n");
    EXPECT_EQ(size % 16, 0u);

    // The size named fits to the paragraph.
    write("BIG.TXT", ".REMARK MEMORY " + std::to_string(size) + "\n" + names(120));
    EXPECT_EQ(run(" BIG.TXT").exitStatus, 0);
    write("BIG.TXT", ".REMARK MEMORY " + std::to_string(size - 16) + "\n" + names(120));
    expectNothingLeft(run(" BIG.TXT"));

    // A heap larger than the model gives a copy, so the names can outgrow any MEMORY size.
    write("HUGE.TXT", names(300));
    models.push_back(std::make_unique<PcModel>());
    PcModel& m = *models.back();
    ModelCopy& huge = m.load(" HUGE.TXT");
    huge.heapArena.assign(70000, 0);
    m.active = huge.program.get();
    heapInit(huge.heapArena.data(), huge.heapArena.data() + huge.heapArena.size());
    m.active = nullptr;
    m.run(huge);
    expectNothingLeft(huge);
    EXPECT_EQ(huge.out, Banner +
                            "This file needs more resident memory than Tavik can keep (65520 bytes):\r\n"
                            "use fewer frames or shorter frame names.\r\n");
    for (const std::string& out : {refused.out, huge.out})
        for (size_t from = 0, end; (end = out.find("\r\n", from)) != std::string::npos; from = end + 2)
            EXPECT_LE(end - from, 79u) << out.substr(from, end - from);
}

// Puts a filter in front of the model's INT 21h, as a resident program that hooks it would.
void filterDos(PcModel& m, std::function<void(Regs&)> before) {
    FarPtr dos = m.vector(0x21);
    m.setVector(0x21, m.addRoutine(0xC000, [&m, dos, before](Regs& r) {
        before(r);
        m.callFar(dos, r);
    }));
}

bool isControlVector(uint8_t v) { return v >= 0x60 && v <= 0x67; }

// After a start-up that DOS ended: vectors 60h..66h are free again (67h is taken at boot),
// the start-up's INT 23h is gone, and the next start goes resident on 60h.
void expectNothingLeftAndANewStartWorks(PcModel& m, ModelCopy& ended, FarPtr shellBreak) {
    EXPECT_FALSE(ended.resident);
    for (uint8_t v = 0x60; v <= 0x66; ++v) EXPECT_TRUE(farIsNull(m.vector(v))) << std::hex << (int)v;
    for (uint8_t v : {0x09, 0x13, 0x1C, 0x28}) EXPECT_NE(m.vector(v).segment, ended.psp) << std::hex << (int)v;
    EXPECT_TRUE(farEqual(m.vector(0x23), shellBreak));
    ModelCopy& next = m.load(" HELP.TXT");
    EXPECT_EQ(m.run(next), 0) << next.out;
    EXPECT_TRUE(next.resident);
    EXPECT_EQ(m.vector(0x60).segment, next.psp);
}

TEST_F(StartupTest, NothingEndsTheRunAfterTheControlVectorIsClaimed) {
    write("HELP.TXT", ".FRAME One\ntext\n.FRAME Two\nmore\n");
    // A program that ends the next one (AH=4Ch) at its first file read after it set a vector
    // of 60h..67h: a claim before the last file read would be left behind.
    {
        PcModel m;
        bool armed = false;
        filterDos(m, [&](Regs& r) {
            if (r.ah == 0x25 && isControlVector(r.al)) armed = true;
            if (r.ah == 0x3F && armed) throw ProgramEnded{7, false};
        });
        ModelCopy& copy = m.load(" HELP.TXT");
        EXPECT_EQ(m.run(copy), 0);
        EXPECT_TRUE(copy.resident);
        EXPECT_EQ(m.vector(0x60).segment, copy.psp);
        armed = false;
        ModelCopy& remove = m.load(" -u");
        EXPECT_EQ(m.run(remove), 1);
        EXPECT_TRUE(farIsNull(m.vector(0x60)));
    }
    // Ctrl-C typed while the file is indexed: DOS acts on it at the next console write, the
    // confirmation, and ends the run.
    {
        PcModel m;
        FarPtr shellBreak = m.vector(0x23);
        bool typed = false;
        filterDos(m, [&](Regs& r) {
            if (r.ah == 0x3F && r.bx > 4 && !typed) typed = m.breakPending = true;
        });
        ModelCopy& copy = m.load(" HELP.TXT");
        EXPECT_EQ(m.run(copy), 0);
        EXPECT_TRUE(typed);
        EXPECT_EQ(copy.out.find("Tavik is now resident"), std::string::npos) << copy.out;
        expectNothingLeftAndANewStartWorks(m, copy, shellBreak);
    }
    // Ctrl-C typed as the control vector is claimed, with BREAK on, so that DOS acts on it at
    // the very next call: the start-up's INT 23h lets it go on, and the shell's is back after.
    {
        PcModel m;
        FarPtr shellBreak = m.vector(0x23);
        Regs on{};
        on.ax = 0x3301;
        on.dl = 1;
        m.raise(0x21, on);
        bool typed = false;
        filterDos(m, [&](Regs& r) {
            if (r.ah == 0x25 && isControlVector(r.al)) typed = m.breakPending = true;
        });
        ModelCopy& copy = m.load(" HELP.TXT");
        EXPECT_EQ(m.run(copy), 0);
        EXPECT_TRUE(typed);
        EXPECT_FALSE(m.breakPending) << "DOS acted on it";
        EXPECT_TRUE(copy.resident);
        EXPECT_EQ(m.vector(0x60).segment, copy.psp);
        EXPECT_EQ(m.vector(0x09).segment, copy.psp);
        EXPECT_TRUE(farEqual(m.vector(0x23), shellBreak));
    }
}

// Batch files load and remove Tavik all day with their output redirected. AX=3100h closes no
// handle and the shell's redirection is inherited, so a copy that kept its handles would
// keep one entry of DOS's file table for good at each install (at FILES=8 the third leaves
// EXEC none), and its output file would never get its size into the directory.
TEST_F(StartupTest, RedirectedInstallAndRemovalCyclesLeaveDosFileTableAsItWas) {
    write("HELP.TXT", ".FRAME One\ntext\n");
    auto contents = [&](const char* name) {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    PcModel m;
    const std::vector<PcModel::DosFile> before = m.dosFiles();
    ASSERT_EQ(before.size(), 8u);
    for (int cycle = 1; cycle <= 20; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_EQ(m.shell("TAVIK HELP.TXT >LOG"), 0);
        ModelCopy& copy = *m.copies.back();
        ASSERT_TRUE(copy.resident);
        // While the copy is resident, LOG holds the start-up's lines, and the copy's job file
        // table the help file alone.
        EXPECT_EQ(contents("LOG"), Banner + "Tavik is now resident with HELP.TXT. Press Alt-/ to Pop up");
        std::vector<std::string> open;
        for (uint8_t entry : m.jobFileTable(copy.psp))
            if (entry != 0xFF) open.push_back(m.dosFiles().at(entry).name);
        EXPECT_EQ(open, std::vector<std::string>{"HELP.TXT"});
        // Its environment went back to DOS, and PSP:2Ch says it has none.
        EXPECT_EQ(m.word(farAt(copy.psp, 0x2C)), 0);
        EXPECT_EQ(m.at(farAt((uint16_t)(copy.environment - 1), 0)), 'M');
        EXPECT_EQ(m.word(farAt((uint16_t)(copy.environment - 1), 1)), 0) << "a free block";
        ASSERT_EQ(m.shell("TAVIK -u >OUT"), 1);
        EXPECT_EQ(contents("OUT"), Banner + "Removing from memory\r\n");
        EXPECT_EQ(m.dosFiles(), before);
    }
    EXPECT_EQ(m.shell("MEM"), 0) << "a program still starts";
    EXPECT_EQ(m.dosFiles(), before);
}

TEST(CommandTail, SplitsAtBlanksAndTabsAndGroupsQuotes) {
    struct Case {
        std::string text;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {" a b", {"a", "b"}},
        {"\ta\t\t\"b c\"  d", {"a", "b c", "d"}},
        {" \"\" x", {"", "x"}},
        {" x\"y z\"w", {"xy zw"}},
        {" \"open quote", {"open quote"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t tail[128] = {};
        tail[0] = (uint8_t)c.text.size();
        memcpy(tail + 1, c.text.data(), c.text.size());
        tail[1 + c.text.size()] = '\r';
        StartupState s;
        parseCommandTail(tail, s);
        ASSERT_EQ(s.argCount, c.args.size());
        for (size_t i = 0; i < c.args.size(); ++i) EXPECT_EQ(s.args[i], c.args[i]);
    }
}

}  // namespace
