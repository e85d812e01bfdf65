// Tests of the shelf: INCLUDE lines, the books' frames in one table, their files read one at a time.
#include <filesystem>
#include "startup/loader.h"
#include "source/shelf.h"
#include "tests/source/source_fixture.h"
#include "tools/squeezer.h"
#include "viewer/viewer.h"

namespace {

class ShelfTest : public SourceTest {
protected:
    void SetUp() override {
        SourceTest::SetUp();
        std::filesystem::create_directory(dir / "SUB");
    }
    std::string squeezed(const std::string& name, const std::string& text) {
        return write(name, squeezer::squeeze(bytesOf(text), name));
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (int16_t i = 0; i < prog().source.frameCount; ++i) out.push_back(prog().source.frames[i].name.get());
        return out;
    }
    // The help files the copy holds open (names as opened), DOS's own devices left out.
    std::vector<std::string> openHelpFiles() {
        std::vector<std::string> open;
        for (uint8_t entry : model.jobFileTable(model.currentPsp())) {
            if (entry == 0xFF) continue;
            std::string name = model.dosFiles().at(entry).name;
            if (name.find(".H") != std::string::npos || name.find(".h") != std::string::npos) open.push_back(name);
        }
        return open;
    }
    static std::string firstLine(int16_t frame) {
        char line[LineBufferSize];
        return readFrameLine(frame, line) ? std::string(line) : "(none)";
    }
};

// The books come after the file started, in the order named, breadth first; each file once
// however it is spelled (letter case, a folder and back, a circle back to the shelf); names
// are relative to the folder of the file that names them; only the shelf's directives count.
TEST_F(ShelfTest, BooksJoinTheTableInTheOrderNamedEachFileOnce) {
    std::string shelf = write("SHELF.HLP",
                              ".REMARK HOTKEY Q 16\n"
                              ".REMARK INCLUDE PLAIN.HLP\n"
                              ".FRAME Books\n"
                              "shelf text\n"
                              ".REMARK INCLUDE  sub\\deep.hlp\n"
                              ".REMARK INCLUDE SQ.HQP\n"
                              ".REMARK INCLUDE plain.hlp\n"
                              ".REMARK INCLUDE\n");
    write("PLAIN.HLP",
          ".REMARK AUTO\n.REMARK MEMORY 60000\n.REMARK HOTKEY Z 44\n"
          ".FRAME Contents\nplain contents\n.FRAME XMS\nplain xms\n.REMARK INCLUDE SHELF.HLP\n");
    write("SUB/DEEP.HLP", ".FRAME Deep\ndeep text\n.REMARK INCLUDE ..\\SQ.HQP\n.REMARK INCLUDE LAST.HLP\n");
    squeezed("SQ.HQP", ".FRAME Contents\nsq contents\n.FRAME XMS\nsq xms\n");
    write("SUB/LAST.HLP", ".FRAME Last\nlast text\n");

    ASSERT_EQ(loadHelpFile(shelf.c_str()), LoadResult::Loaded);
    SourceState& s = prog().source;
    EXPECT_EQ(names(), (std::vector<std::string>{"Books", "Contents", "XMS", "Deep", "Contents", "XMS", "Last"}));
    ASSERT_NE(s.shelf, nullptr);
    EXPECT_EQ(s.shelf->count, 5);
    EXPECT_EQ(s.autoLinks, 0);
    EXPECT_EQ(s.residentParagraphs, DefaultResidentParagraphs);
    EXPECT_EQ(s.hotkey.displayChar, 'Q');
    EXPECT_EQ(s.hotkey.scanCode, 16);
    const int16_t books[] = {0, 1, 1, 2, 3, 3, 4};
    for (int16_t i = 0; i < s.frameCount; ++i) EXPECT_EQ(bookOf(i), books[i]) << i;
    // At rest the shelf alone is open, and the shelf's first line is the next one read.
    EXPECT_EQ(openHelpFiles(), std::vector<std::string>{shelf});
    char line[LineBufferSize];
    ASSERT_NE(hyperReadLine(line, s.sourceFile), nullptr);
    EXPECT_STREQ(line, ".REMARK HOTKEY Q 16\n");

    // Each frame's text from its own file, in an order that goes back and forth between the
    // plain and the squeezed books and the shelf; never more than one book open beside it.
    const std::vector<std::pair<int16_t, std::string>> reads = {
        {6, "last text\n"}, {0, "shelf text\n"}, {4, "sq contents\n"}, {1, "plain contents\n"}, {5, "sq xms\n"},
        {3, "deep text\n"}, {0, "shelf text\n"}, {2, "plain xms\n"},   {4, "sq contents\n"},    {5, "sq xms\n"},
    };
    for (const auto& [frame, text] : reads) {
        EXPECT_EQ(firstLine(frame), text) << "frame " << frame;
        EXPECT_LE(openHelpFiles().size(), 2u);
    }
    closeBook();
    EXPECT_EQ(openHelpFiles(), std::vector<std::string>{shelf});
    EXPECT_EQ(firstLine(0), "shelf text\n");
}

// Every way a shelf fails to load stops it with the book that did not open named.
TEST_F(ShelfTest, AFaultInAnyBookStopsTheLoadAndNamesTheBook) {
    std::string frames600;
    for (int i = 0; i < 600; ++i) frames600 += ".FRAME F" + std::to_string(i) + "\n";
    write("BIG1.HLP", frames600);
    write("BIG2.HLP", frames600);
    write("REST.HLP", frames600.substr(0, frames600.find(".FRAME F423\n")));  // 423 frames: 1024 in all
    write("EMPTY.HLP", "text, but no frame\n");
    write("GOOD.HLP", ".FRAME Good\n");
    std::string many;
    for (int i = 0; i < 16; ++i) {
        write("B" + std::to_string(i) + ".HLP", ".FRAME B" + std::to_string(i) + "\n");
        many += ".REMARK INCLUDE B" + std::to_string(i) + ".HLP\n";
    }
    struct Case {
        const char* what;
        std::string includes;
        LoadResult result;
        std::string failed;  // the end of the name given back, "" for none
    } cases[] = {
        {"a book that is not there", "GOOD.HLP\n.REMARK INCLUDE NOPE.HLP", LoadResult::CannotOpen, "NOPE.HLP"},
        {"a folder that is not there", "NODIR\\X.HLP", LoadResult::CannotOpen, "X.HLP"},
        {"a device", "NUL", LoadResult::CannotOpen, "NUL"},
        {"a device in a folder", "SUB\\CON.HLP", LoadResult::CannotOpen, "CON.HLP"},
        {"a book without frames", "EMPTY.HLP", LoadResult::CannotOpen, "EMPTY.HLP"},
        {"1025 frames over the shelf", "BIG1.HLP\n.REMARK INCLUDE BIG2.HLP", LoadResult::TooManyFrames, ""},
        {"1024 frames and a book's name", "BIG1.HLP The big one\n.REMARK INCLUDE REST.HLP", LoadResult::TooManyFrames,
         ""},
        {"1024 frames", "BIG1.HLP\n.REMARK INCLUDE REST.HLP", LoadResult::Loaded, ""},
        {"a 17th file", many.substr(16), LoadResult::TooManyBooks, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string shelf = write("SHELF.HLP", ".FRAME Shelf\n.REMARK INCLUDE " + c.includes + "\n");
        prog().source = SourceState{};
        const char* failed = nullptr;
        EXPECT_EQ(loadHelpFile(shelf.c_str(), &failed), c.result);
        if (!c.failed.empty()) {
            ASSERT_NE(failed, nullptr);
            std::string name = failed;
            EXPECT_EQ(name.substr(0, 3), "C:\\") << name;
            EXPECT_EQ(name.substr(name.size() - c.failed.size()), c.failed) << name;
        }
        closeBook();
        if (prog().source.sourceFile != nullptr) hyperClose(prog().source.sourceFile);
    }
}

// The INCLUDE keyword as the other directives read theirs: from column 8, the name after
// white space, up to the next; the book's name the rest of the line.
TEST(IncludeDirective, NameAndBookAfterTheKeyword) {
    struct Case {
        const char* line;
        RemarkKeyword keyword;
        std::string name, book;
    } cases[] = {
        {".REMARK INCLUDE DOS.HLP\n", RemarkKeyword::Include, "DOS.HLP", ""},
        {".REMARK INCLUDE \t C:\\HELP\\BIOS.HQP  The BIOS \n", RemarkKeyword::Include, "C:\\HELP\\BIOS.HQP",
         "The BIOS"},
        {".REMARK INCLUDE\n", RemarkKeyword::Include, "", ""},
        {".REMARK INCLUDE", RemarkKeyword::Include, "", ""},
        {".REMARK  INCLUDE DOS.HLP\n", RemarkKeyword::None, "", ""},
        {".REMARK include DOS.HLP\n", RemarkKeyword::None, "", ""},
    };
    for (const Case& c : cases) {
        RemarkParse r = parseRemark(c.line, (uint16_t)strlen(c.line));
        EXPECT_EQ(r.keyword, c.keyword) << c.line;
        IncludeParse names = r.keyword == RemarkKeyword::Include ? parseInclude(c.line, (uint16_t)strlen(c.line))
                                                                 : IncludeParse{0, 0, 0, 0};
        EXPECT_EQ(std::string(c.line + names.fileStart, names.fileLength), c.name) << c.line;
        EXPECT_EQ(std::string(c.line + names.bookStart, names.bookLength), c.book) << c.line;
    }
}

}  // namespace
