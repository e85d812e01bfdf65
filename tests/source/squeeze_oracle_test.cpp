// The squeeze encoder and Tavik's decoder checked against an independent unsqueezer (unar).
#include <stdio.h>
#include <stdlib.h>
#include <random>
#include "tests/source/source_fixture.h"
#include "tools/squeezer.h"

namespace {

class OracleTest : public SourceTest {
protected:
    void SetUp() override {
        SourceTest::SetUp();
        if (system("command -v unar >/dev/null 2>&1") != 0) GTEST_SKIP() << "unar is not installed";
    }
    // What unar makes of a squeezed file: the unsqueezed bytes, or false.
    bool unar(const std::string& squeezed, const std::string& storedName, Bytes& text) {
        std::filesystem::path out = dir / "unar-out";
        std::filesystem::remove_all(out);
        std::string cmd = "unar -q -f -o '" + out.string() + "' '" + squeezed + "' >/dev/null 2>&1";
        if (system(cmd.c_str()) != 0) return false;
        std::ifstream in(out / storedName, std::ios::binary);
        if (!in) return false;
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return true;
    }
};

// unar wants a few bytes after the stop code: pad with 1Ah to a multiple of 128, as old tools did.
Bytes padded(Bytes b) {
    while (b.size() % 128 != 0) b.push_back(0x1A);
    return b;
}

std::vector<std::pair<std::string, Bytes>> oracleTexts() {
    std::mt19937 rng(7);
    Bytes random(20000), words, runs;
    for (uint8_t& b : random) b = (uint8_t)rng();
    for (int i = 0; i < 3000; ++i) {
        static const char* w[] = {"copy ", "DIR ", "~Ftype~E ", "\r\n", "\n", "\x90", "   "};
        std::string s = w[rng() % 7];
        words.insert(words.end(), s.begin(), s.end());
    }
    for (int len : {3, 4, 200, 255, 256, 300, 1000, 2, 1})
        for (uint8_t b : {(uint8_t)'a', (uint8_t)0x90, (uint8_t)'\n', (uint8_t)0})
            runs.insert(runs.end(), (size_t)len, b), runs.push_back('.');
    Bytes skewed;  // Fibonacci counts: a plain Huffman tree would need codes above 16 bits
    uint64_t a = 1, b = 1;
    for (int v = 0; v < 26; ++v, b = a + b, a = b - a) skewed.insert(skewed.end(), a, (uint8_t)('A' + v));
    std::shuffle(skewed.begin(), skewed.end(), rng);
    std::ifstream sample(TAVIK_SOURCE_DIR "/samples/TAVIK.HLP", std::ios::binary);
    Bytes sampleText((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
    return {{"sample", sampleText}, {"random bytes", random},  {"words", words},
            {"runs", runs},         {"skewed counts", skewed}, {"one byte", bytesOf("x")}};
}

TEST_F(OracleTest, UnarUnsqueezesWhatTheEncoderWrites) {
    for (auto& [what, text] : oracleTexts()) {
        SCOPED_TRACE(what);
        std::string path = write("oracle.sqz", padded(squeezer::squeeze(text, "ORACLE.TXT")));
        Bytes back;
        ASSERT_TRUE(unar(path, "ORACLE.TXT", back));
        EXPECT_TRUE(back == text) << back.size() << " bytes back of " << text.size();
    }
}

// Files unar has checked read the same through Tavik's decoder as the unar output does
// through the plain side (texts without 1Ah, which ends a plain file).
TEST_F(OracleTest, TavikReadsUnarCheckedFilesAsTheirText) {
    for (auto& [what, text] : oracleTexts()) {
        if (std::find(text.begin(), text.end(), 0x1A) != text.end()) continue;
        SCOPED_TRACE(what);
        std::string path = write("checked.sqz", padded(squeezer::squeeze(text, "CHECKED.TXT")));
        Bytes back;
        ASSERT_TRUE(unar(path, "CHECKED.TXT", back));
        EXPECT_EQ(linesOfFile(path), linesOfFile(write("checked.txt", back)));
    }
}

// The tool as an author runs it: its output goes through unar unchanged.
TEST_F(OracleTest, TheToolsOutputUnsqueezesToTheOriginal) {
    std::string tool = TAVIK_BINARY_DIR "/tavik-sq";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "tavik-sq is not built";
    std::string in = write("NOTES.TXT", "Some notes\r\n\r\n" + std::string(500, '-') + "\r\n");
    std::string out = (dir / "NOTES.SQ").string();
    ASSERT_EQ(system(("'" + tool + "' -p -o '" + out + "' '" + in + "' >/dev/null").c_str()), 0);
    Bytes back;
    ASSERT_TRUE(unar(out, "NOTES.TXT", back));
    std::ifstream orig(in, std::ios::binary);
    EXPECT_TRUE(back == Bytes((std::istreambuf_iterator<char>(orig)), std::istreambuf_iterator<char>()));
    std::string again = (dir / "again.txt").string();
    ASSERT_EQ(system(("'" + tool + "' -u -o '" + again + "' '" + out + "' >/dev/null").c_str()), 0);
    EXPECT_EQ(linesOfFile(again), linesOfFile(in));
}

}  // namespace
