// Host tests of the word a user means: the whole token, a path's last part and its stem, after the exact rule.
#include <cstring>
#include "viewer_fixture.h"

namespace {

class WordPickTest : public ViewerTest {};

struct WordCase {
    const char* what;
    const char* line;  // row 1 of the screen
    int16_t column;    // 0-based cursor column
    const char* frame;
    uint8_t step;
};

// Batch comes first, so a word that only some names hold finds it by the containment rule.
const std::vector<std::string> Names = {"Batch", "2nd-try-old", "2nd-try", "AUTOEXEC.BAT", "XCOPY",
                                        "COPY",  "COPY.TXT",    "%PATH%",  "ARCHIVE.TAR",  "$~!#&@",
                                        "DOS",   "README",      "Contents"};

TEST_F(WordPickTest, TheWholeTokenThenThePathsLastPartWithAndWithoutItsExtension) {
    std::vector<WordCase> cases = {
        {"a file named at the prompt, cursor behind it", "C>type autoexec.bat", 19, "AUTOEXEC.BAT", PickToken},
        {"inside the token", "C>type autoexec.bat", 9, "AUTOEXEC.BAT", PickToken},
        {"letter case aside", "C>TYPE AutoExec.Bat", 19, "AUTOEXEC.BAT", PickToken},
        {"a program by its path", "C>c:\\dos\\xcopy.exe a: /s", 16, "XCOPY", PickStem},
        {"slashes part a path too", "c:/dos/xcopy.exe", 16, "XCOPY", PickStem},
        {"an early part of the path names the last", "c:\\autoexec.bat", 0, "AUTOEXEC.BAT", PickLastPart},
        {"the last dot cuts the extension", "x:\\archive.tar.gz", 17, "ARCHIVE.TAR", PickStem},
        {"a sentence's full stop", "See XCOPY.", 10, "XCOPY", PickStem},
        {"the hyphens of a name", "run 2nd-try now", 11, "2nd-try", PickToken},
        {"percent signs", "echo %path%", 11, "%PATH%", PickToken},
        {"every other mark of a DOS name", "$~!#&@", 6, "$~!#&@", PickToken},
        {"the exact rule first: nothing changes", "copy.txt", 4, "COPY", PickWord},
        {"the exact rule on a path's part", "c:\\dos\\xcopy.exe", 4, "DOS", PickWord},
        {"other marks end the token", "(autoexec.bat)", 10, "AUTOEXEC.BAT", PickToken},
        {"no name is any of them: the name that holds the word", "bat", 0, "Batch", PickContained},
        {"nothing under the cursor", "(autoexec.bat)", 14, "Batch", PickContained},
        {"no name holds the word", "zzz", 3, "Batch", PickFirst},
    };
    for (const auto& c : cases) {
        model.putText(1, 1, pad(c.line));
        asProgram([&] {
            Program& p = program();
            for (size_t i = 0; i < Names.size(); ++i) p.source.frames[i].name = const_cast<char*>(Names[i].data());
            p.source.frameCount = (int16_t)Names.size();
            int16_t frame = pickFrame(c.column, 1);
            ASSERT_GE(frame, 0) << c.what;
            EXPECT_STREQ(p.source.frames[frame].name, c.frame) << c.what;
            EXPECT_EQ(p.viewer.pickStep, c.step) << c.what;
        });
    }
}

// Aliases stand for their frames' names in every step; a frame's own name wins over an alias.
const char* const AliasHelp =
    ".REMARK ALIAS MD MKDIR\n"
    ".REMARK ALIAS 3Dh INT 21h AH=3Dh\n"
    ".REMARK ALIAS AUTOEXEC.BAT Startup files\n"
    ".REMARK ALIAS COPY XCOPY\n"
    ".FRAME COPY\n"
    "Copies files.\n"
    ".FRAME XCOPY\n"
    ".TITLE XCOPY - copy trees\n"
    ".FRAME MKDIR\n"
    ".TITLE MKDIR - make a directory\n"
    ".FRAME INT 21h AH=3Dh\n"
    ".FRAME Startup files\n";

TEST_F(WordPickTest, AnAliasOpensItsFrameAsIfItWereItsName) {
    std::vector<WordCase> cases = {
        {"the word", "C>md", 4, "MKDIR", PickWord | PickAlias},
        {"the word, in capitals, before a path", "C>MD C:\\DOCS", 2, "MKDIR", PickWord | PickAlias},
        {"digits and letters", "mov ah,3Dh", 10, "INT 21h AH=3Dh", PickWord | PickAlias},
        {"the whole token", "type c:\\autoexec.bat", 20, "Startup files", PickToken | PickAlias},
        {"a path's last part without its extension", "c:\\dos\\md.exe", 13, "MKDIR", PickStem | PickAlias},
        {"a frame's own name wins", "copy", 4, "COPY", PickWord},
    };
    withHelp(AliasHelp, [&] {
        for (const auto& c : cases) {
            model.putText(1, 1, pad(c.line));
            int16_t frame = pickFrame(c.column, 1);
            ASSERT_GE(frame, 0) << c.what;
            EXPECT_STREQ(program().source.frames[frame].name, c.frame) << c.what;
            EXPECT_EQ(program().viewer.pickStep, c.step) << c.what;
        }
    });
}

TEST_F(WordPickTest, TheIndexListsAnAliasBesideItsFrame) {
    withHelp(AliasHelp, [&] {
        // F2 on COPY; MD typed finds the alias; Enter shows MKDIR.
        keys({F2, letter('M'), letter('D'), Enter});
        EXPECT_EQ(show(0), 2);
        ASSERT_EQ(shots.size(), 4u);
        const Shot& index = shots[1];
        EXPECT_EQ(index.row(1).substr(0, 18), " Index: 5 frames  ");
        std::vector<std::string> rows;
        for (int r = 3; r <= 11; ++r) rows.push_back(index.row(r));
        EXPECT_EQ(rows, (std::vector<std::string>{
                            pad(" 3Dh -> INT 21h AH=3Dh"),
                            pad(" AUTOEXEC.BAT -> Startup files"),
                            pad(" COPY"),
                            pad(" COPY -> XCOPY                         XCOPY - copy trees"),
                            pad(" INT 21h AH=3Dh"),
                            pad(" MD -> MKDIR                           MKDIR - make a directory"),
                            pad(" MKDIR                                 MKDIR - make a directory"),
                            pad(" Startup files"),
                            pad(" XCOPY                                 XCOPY - copy trees"),
                        }));
        EXPECT_EQ(shots[3].attrRow(8), std::string(80, '='));  // MD -> MKDIR highlighted
    });
}

}  // namespace
