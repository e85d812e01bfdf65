// tavik-lint: each finding on the smallest help file that shows it, and the bundled samples clean.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <fstream>
#include <regex>
#include <string>
#include "tools/lib/lint.h"

namespace {

class LintTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char pattern[] = "/tmp/tavik-lint-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { (void)system(("rm -rf '" + dir + "'").c_str()); }

    std::string write(const std::string& text) {
        std::string path = dir + "/F.HLP";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The findings for "F", without the memory figures every clean file gets as a note.
    std::string lint(const std::string& text, int* status = nullptr) {
        LintResult r = lintHelpFile(write(text));
        if (status) *status = lintExitStatus(r);
        std::string out, all = formatFindings("F", r);
        for (size_t at = 0; at < all.size();) {
            size_t end = all.find('\n', at) + 1;
            std::string line = all.substr(at, end - at);
            if (line.find("note: the file needs") == std::string::npos) out += line;
            at = end;
        }
        return out;
    }
};

std::string lines(int n, const std::string& stem) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += stem + std::to_string(i) + "\n";
    return s;
}

struct Case {
    const char* what;
    std::string file;
    std::string findings;
    int status;
};

TEST_F(LintTest, EachFindingOnItsOwnFixture) {
    const std::string wide(80, 'w');
    const Case cases[] = {
        {"clean: links both ways", ".FRAME A\nsee ~FB~E\n.FRAME B\nback to ~Fa~E\n", "", 0},
        {"link to no frame", ".FRAME A\nsee ~FB~E here\n",
         "F:2: error: link 'B' names no frame: it shows as plain text\n", 1},
        {"~F without ~E", ".FRAME A\nsee ~FA and more\n",
         "F:2: error: '~F' without '~E' on its line: the rest of the line is plain text\n", 1},
        {"same name twice", ".FRAME A\n~FB~E\n.FRAME B\nx\n.FRAME B\ny\n",
         "F:5: error: frame 'B' has the same name as frame 2 (line 3): links and the word under the cursor reach only "
         "the first; PgUp and PgDn alone reach this one\n",
         1},
        {"names differing in case", ".FRAME A\n~FCopy~E\n.FRAME Copy\nx\n.FRAME COPY\ny\n",
         "F:5: warning: frame names 'COPY' and 'Copy' (line 3) differ only in letter case: links and the word"
         " under the cursor reach only the first\n"
         "F:5: note: no link points to frame 'COPY': only PgUp, PgDn and the word under the cursor reach it\n",
         1},
        {"no link points to a frame: a note only", ".FRAME A\nx\n.FRAME B\n~FA~E\n",
         "F:3: note: no link points to frame 'B': only PgUp, PgDn and the word under the cursor reach it\n", 0},
        {"a self-link does not count", ".FRAME A\n~FB~E\n.FRAME B\n~FA~E\n.FRAME C\n~FC~E\n",
         "F:5: note: no link points to frame 'C': only PgUp, PgDn and the word under the cursor reach it\n", 0},
        {"22 lines fit", ".FRAME A\n" + lines(22, "l"), "", 0},
        // Lines past the 22nd show on the next page (Space), and a link there reaches its frame.
        {"a 23rd line shows on the next page", ".FRAME A\n.TITLE T\n" + lines(24, "l") + "~FB~E\n.FRAME B\n~FA~E\n", "",
         0},
        {"a wide line pushes the 22nd off", ".FRAME A\n" + wide + "\n" + lines(21, "l"),
         "F:2: warning: text line is 80 characters wide on the screen: past column 79 it wraps\n"
         "F:23: warning: frame 'A' shows 21 of the 22 text lines of a page: this line and the 0 after it on"
         " the page never appear (a line wider than 79 characters takes more rows)\n",
         1},
        {"a wide line on the second page pushes that page's last line off",
         ".FRAME A\n" + lines(22, "l") + wide + "\n" + lines(22, "m"),
         "F:24: warning: text line is 80 characters wide on the screen: past column 79 it wraps\n"
         "F:45: warning: frame 'A' shows 21 of the 22 text lines of a page: this line and the 0 after it on"
         " the page never appear (a line wider than 79 characters takes more rows)\n",
         1},
        {"width counts the line as shown, without markers", ".FRAME A\n" + std::string(74, 'x') + "~FA~E\n", "", 0},
        {"empty frame name", ".FRAME\nx\n.FRAME B\n~F~E\n",
         "F:1: error: frame 1 has an empty name: only an empty link '~F~E' reaches it\n"
         "F:3: note: no link points to frame 'B': only PgUp, PgDn and the word under the cursor reach it\n",
         1},
        {"blank at the end of a name", ".FRAME A\n~FB~E\n.FRAME B \nx\n",
         "F:2: error: link 'B' names no frame: it shows as plain text\n"
         "F:3: warning: frame name 'B ' begins or ends with a blank, which is part of the name\n"
         "F:3: note: no link points to frame 'B ': only PgUp, PgDn and the word under the cursor reach it\n",
         1},
        {".TITLE not first", ".FRAME A\ntext\n.TITLE late\nlost\n",
         "F:3: warning: '.TITLE' is not the first line of frame 'A': it is no title and ends the frame's text here\n"
         "F:3: warning: 1 lines of text after this line never appear: a line that begins with '.' ends frame 'A'\n",
         1},
        {"a directive inside a frame hides the rest", ".FRAME A\ntext\n.REMARK x\nlost\n\nlost too\n",
         "F:3: warning: 2 lines of text after this line never appear: a line that begins with '.' ends frame 'A'\n", 1},
        {"empty frame shows the next frame line", ".FRAME A\n.FRAME B\n~FA~E\n",
         "F:2: warning: frame 'A' has no text of its own: the pop-up shows this line '.FRAME B' and what follows"
         " as its text\n"
         "F:2: note: no link points to frame 'B': only PgUp, PgDn and the word under the cursor reach it\n",
         1},
        {"~E closes at the first one on the line", ".FRAME A\nsee ~FA and ~FA~E\n",
         "F:2: error: link 'A and ~FA' names no frame: it shows as plain text\n"
         "F:2: error: '~F' without '~E' on its line: the rest of the line is plain text\n",
         1},
        {"long title wraps", ".FRAME A\n.TITLE " + std::string(40, 't') + "\nx\n",
         "F:2: warning: title is 41 characters from column 40: it wraps and pushes the text down a row\n", 1},
        {"no frame at all", "text\n.REMARK AUTO\n",
         "F:1: warning: the file holds no frame: TAVIK.COM loads it with 'No frames in FILE - Please uninstall'"
         " and has nothing to show\n",
         1},
        {"a remark ending the file without a line end", ".FRAME A\nx\n.REMARK", "", 0},
        {"automatic links listed, markup shown as it is",
         ".REMARK AUTO\n.FRAME COPY\nsee XCOPY and DIR, COPY\n.FRAME XCOPY\nuse COPY or ~FDIR~E\n.FRAME DIR\nDIRS\n",
         "F:2: note: automatic links in frame 'COPY': 'XCOPY', 'DIR'\n"
         "F:4: note: automatic links in frame 'XCOPY': 'COPY'\n"
         "F:5: warning: with AUTO on, the markup '~F' ... '~E' is shown as it is\n",
         1},
        {"a tab", ".FRAME A\nkey\tmeaning\tmore\n",
         "F:2: warning: a tab shows on the screen as a small circle, not as blanks: write blanks instead\n", 1},
        // The link after the NUL is cut off, so B is reached by nothing; the lines after keep their numbers.
        {"a NUL cuts the line", std::string(".FRAME A\nsee") + '\0' + " ~FB~E\n.FRAME B\nx\n",
         "F:2: warning: a NUL byte after 'see' cuts the line: TAVIK.COM sees nothing of it after the NUL\n"
         "F:3: note: no link points to frame 'B': only PgUp, PgDn and the word under the cursor reach it\n",
         1},
        {"a NUL after 255 characters", ".FRAME A\n" + std::string(255, 'x') + '\0' + "y\nsee ~FZ~E\n",
         "F:2: warning: a NUL byte cuts the line: TAVIK.COM sees nothing of it after the NUL\n"
         "F:2: warning: text line is 255 characters wide on the screen: past column 79 it wraps\n"
         "F:3: error: link 'Z' names no frame: it shows as plain text\n",
         1},
        {"HOTKEY that matches its key", ".REMARK HOTKEY Q 16\n.REMARK HOTKEY ? 53\n.REMARK HOTKEY q 16\n.FRAME A\nx\n",
         "", 0},
        {"HOTKEY without values", ".REMARK HOTKEY\n.REMARK HOTKEY Q\n.FRAME A\nx\n",
         "F:1: warning: '.REMARK HOTKEY' needs its key's character at column 16 and its scan code from column 18"
         " (as in '.REMARK HOTKEY Q 16'): this one sets scan code 0, which no key gives\n"
         "F:2: warning: '.REMARK HOTKEY' needs its key's character at column 16 and its scan code from column 18"
         " (as in '.REMARK HOTKEY Q 16'): this one sets scan code 0, which no key gives\n",
         1},
        {"HOTKEY above FFh", ".REMARK HOTKEY Q 272\n.REMARK HOTKEY Q 65552\n.FRAME A\nx\n",
         "F:1: warning: scan code 272 is above FFh: no key gives it, so the pop-up can never open\n"
         "F:2: warning: scan code 65552 is above FFh: no key gives it, so the pop-up can never open\n",
         1},
        {"HOTKEY character of another key", ".REMARK HOTKEY W 16\n.FRAME A\nx\n",
         "F:1: warning: scan code 16 is the key 'Q', not 'W': the start-up message names the hotkey Alt-W\n", 1},
        {"HOTKEY of no key, of Alt itself, of a shift or lock key",
         ".REMARK HOTKEY A 0\n.REMARK HOTKEY A 56\n.REMARK HOTKEY A 29\n.REMARK HOTKEY A 42\n"
         ".REMARK HOTKEY A 54\n.REMARK HOTKEY A 58\n.REMARK HOTKEY A 69\n.REMARK HOTKEY A 70\n.FRAME A\nx\n",
         "F:1: warning: scan code 0 is no key's: the pop-up can never open\n" +
             [] {
                 std::string out;
                 const char* keys[] = {"Alt itself", "Ctrl",     "the left Shift", "the right Shift",
                                       "Caps Lock",  "Num Lock", "Scroll Lock"};
                 const char* codes[] = {"56", "29", "42", "54", "58", "69", "70"};
                 for (int i = 0; i < 7; ++i)
                     out +=
                         "F:" + std::to_string(i + 2) + ": warning: scan code " + codes[i] + " is " + keys[i] +
                         ", which the BIOS keeps as a shift state, not a key to press with Alt: choose another key\n";
                 return out;
             }(),
         1},
        // TAVIK.COM reads a plain file up to its first 0x1A; 0x1A bytes after it, as padding, lose nothing.
        {"text after a 0x1A", ".FRAME A\n~FB~E\n\x1a more\n.FRAME B\nb\n",
         "F:2: error: link 'B' names no frame: it shows as plain text\n"
         "F:3: warning: a 0x1A byte (the DOS end-of-file mark) ends the file here for TAVIK.COM: the text after it is"
         " never read (12 characters on 3 lines; .FRAME lines among them: 1)\n",
         1},
        {"0x1A padding at the end", ".FRAME A\nx\n\x1a\x1a\x1a\x1a", "", 0},
        {"MEMORY ignored or wrapped",
         ".REMARK MEMORY 36000\n.REMARK MEMORY 70000\n.REMARK MEMORY -1\n"
         ".REMARK MEMORY\n.FRAME A\nx\n",
         "F:1: warning: MEMORY 36000 is 36000 bytes or less and is ignored: the resident memory stays 65520 bytes\n"
         "F:2: warning: MEMORY 70000 is read modulo 65536 as 4464, which is ignored: the resident memory stays"
         " 65520 bytes\n"
         "F:3: warning: MEMORY -1 is read modulo 65536 as 65535, which keeps 65520 bytes: the largest size is 65535\n"
         "F:4: warning: '.REMARK MEMORY' without a size from column 16 is ignored: the resident memory stays 65520"
         " bytes\n",
         1},
        {"MEMORY that counts", ".REMARK MEMORY 40000\n.REMARK MEMORY 65535\n.FRAME A\nx\n", "", 0},
    };
    for (const Case& c : cases) {
        int status = -1;
        EXPECT_EQ(lint(c.file, &status), c.findings) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
    }
}

TEST_F(LintTest, LinesAreCountedAsInTheFileWithCrLfAndLongLines) {
    // A CR LF file numbers its lines as an editor does; a line of 300 characters is one line.
    std::string file = ".FRAME A\r\n" + std::string(300, 'x') + "\r\nsee ~FZ~E\r\n";
    EXPECT_EQ(lint(file),
              "F:2: warning: text line is 300 characters wide on the screen: past column 79 it wraps\n"
              "F:3: error: link 'Z' names no frame: it shows as plain text\n");
}

TEST_F(LintTest, LinesPastTheLastOneThePopupCountsNeverAppear) {
    // 32767 text lines are all shown; from the 32768th on nothing is, nor found by the search.
    std::string frame = ".FRAME A\n.TITLE T\n";
    for (int i = 0; i < 32767; ++i) frame += "x\n";
    EXPECT_EQ(lint(frame), "");
    EXPECT_EQ(lint(frame + "~FB~E\nlast\n.FRAME B\nb\n"),
              "F:32770: warning: frame 'A' has 32769 text lines: the pop-up shows and searches only the first 32767,"
              " so this line and the 1 after it never appear\n"
              "F:32772: note: no link points to frame 'B': only PgUp, PgDn and the word under the cursor reach it\n");
}

TEST_F(LintTest, A1025thFrameStopsTheFileFromLoading) {
    std::string file;
    for (int i = 0; i < 1025; ++i) file += ".FRAME F" + std::to_string(i) + "\n";
    int status = -1;
    EXPECT_EQ(lint(file, &status),
              "F:1025: error: frame 1025: the file will not load, since it may hold 1024 frames at most\n");
    EXPECT_EQ(status, 1);
    file.resize(file.rfind(".FRAME"));
    EXPECT_EQ(lint(file).find("will not load"), std::string::npos);
}

TEST_F(LintTest, NamesBeyondTheHeapStopTheFileFromLoading) {
    // 400 names of 200 characters: more than any heap of one segment holds.
    std::string file;
    for (int i = 0; i < 400; ++i) file += ".FRAME " + std::string(200, (char)('a' + i % 26)) + std::to_string(i) + "\n";
    int status = -1;
    EXPECT_EQ(lint(file, &status), "F:1: error: the frame names do not fit in memory: the file will not load\n");
    EXPECT_EQ(status, 1);
}

TEST_F(LintTest, MemoryTooSmallNamesASizeThatFits) {
    // Frames whose names fill the heap past the default 49152 bytes, yet within 65520.
    auto manyFrames = [](int count, size_t stem = 26) {
        std::string file = ".FRAME Index\n";
        for (int i = 0; i < count; ++i)
            file += "~F" + std::string(stem, 'n') + std::to_string(i) + "~E\n.FRAME " + std::string(stem, 'n') +
                    std::to_string(i) + "\nx\n";
        return file;
    };
    std::string file = manyFrames(600);
    LintResult r = lintHelpFile(write(file));
    EXPECT_GT(r.bytesNeeded, r.bytesKept);
    EXPECT_EQ(r.bytesKept, 49152u);
    std::string out = formatFindings("F", r);
    size_t at = out.find("F:1: error: the file needs " + std::to_string(r.bytesNeeded) +
                         " bytes of resident memory but the default keeps only 49152: put '.REMARK MEMORY ");
    ASSERT_NE(at, std::string::npos) << out;
    unsigned long size = std::stoul(out.substr(out.find("MEMORY ", at) + 7));
    EXPECT_GE(size, r.bytesNeeded);
    EXPECT_LT(size, r.bytesNeeded + 16);

    // The size it names is enough, and the directive is what the figures are then blamed on.
    LintResult fixed = lintHelpFile(write(file + ".REMARK MEMORY " + std::to_string(size) + "\n"));
    EXPECT_EQ(lintExitStatus(fixed), 0) << formatFindings("F", fixed);
    EXPECT_EQ(fixed.bytesKept, size);
    EXPECT_NE(formatFindings("F", fixed)
                  .find("note: the file needs " + std::to_string(fixed.bytesNeeded) +
                        " bytes of resident memory; its MEMORY directive keeps "),
              std::string::npos);

    // More than any MEMORY directive can keep.
    LintResult huge = lintHelpFile(write(manyFrames(1000, 40)));
    EXPECT_GT(huge.bytesNeeded, 65520u);
    EXPECT_NE(formatFindings("F", huge).find("F:1: error: the file needs " + std::to_string(huge.bytesNeeded) +
                                             " bytes of resident memory, more than the 65520 that '.REMARK MEMORY'"
                                             " can keep: use fewer frames or shorter names"),
              std::string::npos);
}

// The memory note says what the memory kept costs where the copy goes: an upper memory block
// of that size, or EMS pages and the stub's conventional memory, or all of it with its control
// block in conventional memory; LOW keeps it there.
TEST_F(LintTest, TheMemoryNoteSaysWhatEachPlaceCosts) {
    struct Case {
        std::string remarks;
        std::string keeps;
        std::string places;  // a pattern
    } cases[] = {
        {"", "the default keeps 49152",
         ": in upper memory a block of that size and no conventional memory, else with EMS 3 pages of 16 KB and "
         "(\\d+) bytes of conventional memory \\(the stub\\), else 49168 bytes of conventional memory$"},
        {".REMARK MEMORY 65520\n", "its MEMORY directive keeps 65520",
         "else with EMS 4 pages of 16 KB and (\\d+) bytes .* else 65536 bytes of conventional memory$"},
        {".REMARK LOW\n", "the default keeps 49152",
         ", in conventional memory \\(LOW\\): 49168 bytes of conventional memory$"},
    };
    for (const Case& c : cases) {
        LintResult r = lintHelpFile(write(c.remarks + ".FRAME One\nx\n"));
        std::string out = formatFindings("F", r);
        size_t at = out.find("note: the file needs");
        ASSERT_NE(at, std::string::npos) << out;
        std::string note = out.substr(at, out.find('\n', at) - at);
        EXPECT_NE(note.find(c.keeps), std::string::npos) << note;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(note, m, std::regex(c.places))) << note;
        if (m.size() > 1 && m[1].matched) {
            EXPECT_LE(std::stoul(m[1]), 4096u) << "the stub, its PSP and control block";
        }
    }
}

TEST_F(LintTest, AFileThatCannotBeOpenedSaysWhy) {
    struct Refused {
        std::string name;
        std::string bytes;
        const char* why;
    };
    const Refused cases[] = {
        {"MISSING.HLP", "", "No such file or directory"},
        {"nul.txt", ".FRAME A\nx\n",
         "DOS takes the name NUL, under any extension and in any folder, for its device NUL"},
        {"COM1", ".FRAME A\nx\n", "for its device COM1"},
        {"AB.HLP", "\xAB\xFF.FRAME A\n", "its first two bytes, ABh FFh, mark a file that TAVIK.COM refuses to read"},
        {"CUT.HQP", std::string("\x76\xFF\0\0NAME", 8), "its squeezed header is cut short"},
        {"NODES.HQP", std::string("\x76\xFF\0\0N\0\x01\x02", 8),
         "its squeezed header is damaged: it gives 513 decoding nodes"},
    };
    for (const Refused& c : cases) {
        std::string path = dir + "/" + c.name;
        if (!c.bytes.empty()) std::ofstream(path, std::ios::binary) << c.bytes;
        LintResult r = lintHelpFile(path);
        EXPECT_FALSE(r.opened) << c.name;
        EXPECT_EQ(lintExitStatus(r), 1) << c.name;
        std::string said = formatFindings("M", r);
        EXPECT_EQ(said.rfind("M: error: cannot open it as a help file: ", 0), 0u) << said;
        EXPECT_NE(said.find(c.why), std::string::npos) << said;
    }
}

TEST_F(LintTest, AliasesOfFramesThatDoNotExistOrThatNeverOpenTheirFrame) {
    const Case cases[] = {
        {"clean", ".REMARK ALIAS MD MKDIR\n.FRAME MKDIR\nx\n", "", 0},
        {"no such frame", ".REMARK ALIAS MD MAKEDIR\n.FRAME MKDIR\nx\n",
         "F:1: error: alias 'MD' is of 'MAKEDIR', which no frame is named: it is left out\n", 1},
        {"the frame's own name", ".FRAME MKDIR\nx\n.REMARK ALIAS mkdir MKDIR\n",
         "F:3: warning: alias 'mkdir' is the name of its own frame 'MKDIR': it adds nothing\n", 1},
        {"another frame's name", ".FRAME COPY\n~FXCOPY~E\n.FRAME XCOPY\n~FCOPY~E\n.REMARK ALIAS copy XCOPY\n",
         "F:5: warning: alias 'copy' is the name of frame 'COPY' (line 1): the word opens that frame, never 'XCOPY'\n",
         1},
        {"the same word twice",
         ".REMARK ALIAS MD MKDIR\n.REMARK ALIAS md RMDIR\n.FRAME MKDIR\n~FRMDIR~E\n.FRAME RMDIR\n~FMKDIR~E\n",
         "F:2: warning: alias 'md' again (first on line 1): this later line is the one that counts\n", 1},
        {"no name", ".REMARK ALIAS MD\n.FRAME MD\nx\n",
         "F:1: warning: '.REMARK ALIAS' needs a word and a frame's name after a blank, as in '.REMARK ALIAS MD "
         "MKDIR': this line makes no alias\n",
         1},
        // Only the index shows it; --words says what the word opens.
        {"a word the cursor never takes whole", ".REMARK ALIAS >> Redirection\n.FRAME Redirection\nx\n", "", 0},
    };
    for (const Case& c : cases) {
        int status = -1;
        EXPECT_EQ(lint(c.file, &status), c.findings) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
    }
}

TEST_F(LintTest, BundledSamplesAreClean) {
    for (const char* name : {"TAVIK.HLP", "TAVIK.HQP"}) {
        std::string path = std::string(TAVIK_SOURCE_DIR) + "/samples/" + name;
        LintResult r = lintHelpFile(path);
        EXPECT_TRUE(r.opened) << name;
        EXPECT_EQ(lintExitStatus(r), 0) << formatFindings(name, r);
    }
}

}  // namespace

namespace {

TEST(LintWordsTest, EachWordOfANameAndTheFrameItOpens) {
    char pattern[] = "/tmp/tavik-words-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string path = std::string(pattern) + "/W.HLP";
    // No frame is named DIR, so the word finds the first name that holds it: Redirection. A
    // name of one token of more than a word is tried whole too, as a user types it.
    std::ofstream(path, std::ios::binary)
        << ".FRAME Redirection\nx\n.FRAME DIR command\ny\n.FRAME 2nd-try\nz\n.FRAME Batch\nb\n.FRAME AUTOEXEC.BAT\n";
    bool opened = false;
    EXPECT_EQ(frameWords(path, "W", opened),
              "W:1: frame 'Redirection': 'Redirection' opens it\n"
              "W:3: frame 'DIR command': 'DIR' opens 'Redirection' (line 1, a name that holds it); 'command' opens it "
              "(a name that holds it)\n"
              "W:5: frame '2nd-try': '2nd' opens it (a name that holds it); 'try' opens it (a name that holds it); "
              "'2nd-try' opens it (the whole token)\n"
              "W:7: frame 'Batch': 'Batch' opens it\n"
              "W:9: frame 'AUTOEXEC.BAT': 'AUTOEXEC' opens it (a name that holds it); 'BAT' opens 'Batch' (line 7, a "
              "name that holds it); 'AUTOEXEC.BAT' opens it (the whole token)\n");
    EXPECT_TRUE(opened);
    // Aliases after the words of their frame's name; one that is another frame's name opens that.
    std::ofstream(path, std::ios::binary)
        << ".REMARK ALIAS MD MKDIR\n.REMARK ALIAS copy XCOPY\n.FRAME COPY\n.FRAME XCOPY\n.FRAME MKDIR\n";
    EXPECT_EQ(frameWords(path, "W", opened),
              "W:3: frame 'COPY': 'COPY' opens it\n"
              "W:4: frame 'XCOPY': 'XCOPY' opens it; 'copy' opens 'COPY' (line 3)\n"
              "W:5: frame 'MKDIR': 'MKDIR' opens it; 'MD' opens it (an alias)\n");
    (void)frameWords(std::string(pattern) + "/NONE.HLP", "N", opened);
    EXPECT_FALSE(opened);
    (void)system(("rm -rf '" + std::string(pattern) + "'").c_str());
}

}  // namespace

namespace {

// A shelf is linted as TAVIK.COM loads it: each book's findings under its own name (as its
// INCLUDE line names it, from the folder of the file that names it), links across books, the
// books' directives only noted, a book that does not load reported at the line that names it.
class ShelfLintTest : public LintTest {
protected:
    void book(const std::string& name, const std::string& text) {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }
    std::string lintShelf(const std::string& shelf, int* status = nullptr) {
        book("SHELF.HLP", shelf);
        LintResult r = lintHelpFile(dir + "/SHELF.HLP");
        if (status) *status = lintExitStatus(r);
        std::string out, all = formatFindings("dir/SHELF.HLP", r);
        for (size_t at = 0; at < all.size();) {
            size_t end = all.find('\n', at) + 1;
            std::string line = all.substr(at, end - at);
            if (line.find("note: the file needs") == std::string::npos) out += line;
            at = end;
        }
        return out;
    }
};

TEST_F(ShelfLintTest, FindingsNameTheirBookAndLinksCrossBooks) {
    (void)system(("mkdir '" + dir + "/SUB'").c_str());
    book("ONE.HLP", ".REMARK AUTO\n.FRAME Contents\nsee ~FXMS~E, ~FOnly two~E and ~FGone~E\n.FRAME XMS\nx\n");
    book("SUB/TWO.HLP",
         ".FRAME Contents\nsee ~FXMS~E\n.FRAME XMS\ny\n.FRAME Only two\n\tz\n.FRAME Lost\nno link here\n"
         ".REMARK INCLUDE\n");
    int status = 0;
    EXPECT_EQ(
        lintShelf(".REMARK INCLUDE ONE.HLP The first book\n.REMARK INCLUDE SUB\\TWO.HLP Contents\n"
                  ".FRAME Shelf\n~FThe first book~E, ~FContents~E\n",
                  &status),
        "dir/SHELF.HLP:2: warning: the book's name 'Contents' is a frame's name too (frame 2): a link that "
        "names it opens that frame, not the book\n"
        "dir/ONE.HLP:1: note: on the shelf only the file started sets AUTO, HOTKEY and LOW: this line counts when "
        "the book is loaded alone\n"
        "dir/ONE.HLP:3: error: link 'Gone' names no frame: it shows as plain text\n"
        "dir/SUB\\TWO.HLP:1: note: no link points to frame 'Contents': only PgUp, PgDn and the word under the "
        "cursor reach it\n"
        "dir/SUB\\TWO.HLP:6: warning: a tab shows on the screen as a small circle, not as blanks: write blanks "
        "instead\n"
        "dir/SUB\\TWO.HLP:7: note: no link points to frame 'Lost': only PgUp, PgDn and the word under the cursor "
        "reach it\n"
        "dir/SUB\\TWO.HLP:9: warning: '.REMARK INCLUDE' without a file's name is ignored\n");
    EXPECT_EQ(status, 1);
}

TEST_F(ShelfLintTest, ABookThatDoesNotLoadIsReportedWhereItIsNamed) {
    book("ONE.HLP", ".FRAME One\nx\n.REMARK INCLUDE NOPE.HLP\n");
    int status = 0;
    std::string said = lintShelf(".REMARK INCLUDE ONE.HLP\n.FRAME Shelf\n~FOne~E\n", &status);
    EXPECT_EQ(said.rfind("dir/ONE.HLP:3: error: book 'NOPE.HLP' does not load: it is not there, is a device or "
                         "holds no frame, and TAVIK.COM stops with 'Cannot open file C:",
                         0),
              0u)
        << said;
    EXPECT_NE(said.find("NOPE.HLP'\n"), std::string::npos) << said;
    EXPECT_EQ(status, 1);
    // The same line of a file linted alone names no book of a shelf.
    std::string many;
    for (int i = 0; i < 16; ++i) {
        book("B" + std::to_string(i) + ".HLP", ".FRAME B" + std::to_string(i) + "\n");
        many += ".REMARK INCLUDE B" + std::to_string(i) + ".HLP\n";
    }
    EXPECT_EQ(lintShelf(many + ".FRAME S\n"),
              "dir/SHELF.HLP:16: error: a 17th file: the shelf will not load, since it may hold 16 files at most "
              "(this one with the books it names)\n");
}

}  // namespace
