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

}  // namespace
