// Tests of the pop-up over a shelf: the word, links, F2, the search, F3 and Home across books.
#include <filesystem>
#include "source/shelf.h"
#include "tests/viewer/viewer_fixture.h"
#include "tools/squeezer.h"

namespace {

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ShelfViewerTest : public ViewerTest {
protected:
    std::vector<std::string> books;
    void TearDown() override {
        for (const std::string& b : books) std::remove(b.c_str());
        ViewerTest::TearDown();
    }
    // A book beside the shelf, squeezed or not: the name its INCLUDE line gives.
    std::string book(const std::string& suffix, const std::string& text, bool squeezed) {
        std::string file = path + suffix;
        std::vector<uint8_t> bytes(text.begin(), text.end());
        if (squeezed) bytes = squeezer::squeeze(bytes, "B.HLP");
        std::ofstream(file, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        books.push_back(file);
        return std::filesystem::path(file).filename().string();
    }
    // The help files the copy holds open.
    size_t openHelpFiles() {
        size_t n = 0;
        for (uint8_t entry : model.jobFileTable(model.currentPsp()))
            if (entry != 0xFF && model.dosFiles().at(entry).name.find("tavik_viewer_") != std::string::npos) ++n;
        return n;
    }
};

// Frames: 0 Books (the shelf), 1 Contents and 2 XMS (a plain book), 3 Contents, 4 XMS and
// 5 Only two (a squeezed one, named Book two). Each book's links mean its own frames first.
TEST_F(ShelfViewerTest, OnePopupWalksTheBooksAsOneFile) {
    std::string one = book(".one.hlp", ".FRAME Contents\nOne: ~FXMS~E\n.FRAME XMS\nOne xms, needle1\n", false);
    std::string two = book(".two.hqp",
                           ".FRAME Contents\nTwo: ~FXMS~E ~FBooks~E\n.FRAME XMS\nTwo xms\n"
                           ".FRAME Only two\nonly in two, needle2\n",
                           true);
    model.putText(1, 1, "C>xms");
    model.setCursor(6, 1);
    std::vector<size_t> open;
    std::string shelf = ".REMARK INCLUDE " + one + "\n.REMARK INCLUDE " + two +
                        "  Book two \n.FRAME Books\n~FContents~E ~FOnly two~E ~Fbook TWO~E\n";
    const std::vector<uint16_t> search = {F4,          letter('n'), letter('e'), letter('e'), letter('d'),
                                          letter('l'), letter('e'), letter('1'), Enter};
    withHelp(shelf, [&] {
        keys(std::vector<uint16_t>{PgDn, Enter, F3, Tab, Enter, Tab, Enter, Home, Tab, Tab, Enter, Home} + search +
             std::vector<uint16_t>{F2, Esc, Esc});
        // The screen is taken at each key wait: the files open then, too.
        FarPtr idle = model.vector(0x28);
        model.setVector(0x28, model.addRoutine(0xC900, [&](Regs& r) {
            open.push_back(openHelpFiles());
            model.callFar(idle, r);
        }));
        runPopup();
        EXPECT_EQ(openHelpFiles(), 1u) << "the book closed when the pop-up ended";
    });
    std::vector<std::pair<std::string, std::string>> want = {
        {" 3: XMS", "One xms, needle1"},              // the word: the first book that has the name
        {" 4: Contents", "Two: XMS Books"},           // PgDn into the squeezed book
        {" 5: XMS", "Two xms"},                       // its own XMS, not the first book's
        {" 4: Contents", "Two: XMS Books"},           // F3
        {" 4: Contents", "Two: XMS Books"},           // Tab
        {" 1: Books", "Contents Only two Book two"},  // a link to the shelf
        {" 1: Books", "Contents Only two Book two"},  // Tab
        {" 6: Only two", "only in two, needle2"},
        {" 1: Books", "Contents Only two Book two"},  // Home
        {" 1: Books", "Contents Only two Book two"},  // Tab
        {" 1: Books", "Contents Only two Book two"},  // Tab
        {" 4: Contents", "Two: XMS Books"},           // the book's name opens its first frame
        {" 1: Books", "Contents Only two Book two"},  // Home
    };
    ASSERT_EQ(shots.size(), 24u);
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(shots[k].row(1).substr(0, want[k].first.size()), want[k].first) << k;
        EXPECT_EQ(shots[k].row(3), pad(want[k].second)) << k;
    }
    // The search from Books finds the first book's text; F2 lists all six frames.
    const Shot& found = shots[shots.size() - 3];
    EXPECT_EQ(found.row(1).substr(0, 7), " 3: XMS");
    const Shot& index = shots[shots.size() - 2];
    EXPECT_EQ(index.row(1).substr(0, 18), " Index: 6 frames  ");
    std::vector<std::string> rows;
    for (int r = 3; r <= 8; ++r) rows.push_back(index.row(r).substr(0, 12));
    EXPECT_EQ(rows, (std::vector<std::string>{" Books      ", " Contents   ", " Contents   ", " Only two   ",
                                              " XMS        ", " XMS        "}));
    ASSERT_EQ(open.size(), shots.size());
    for (size_t k = 0; k < open.size(); ++k) EXPECT_LE(open[k], 2u) << "key wait " << k;
}

// Every book's aliases count: an alias names the frame of its own book first, and of a word
// that two books alias the first book's line counts, as the first book's frame of a name does.
TEST_F(ShelfViewerTest, AliasesOfEveryBookNameTheirOwnBooksFrames) {
    std::string one =
        book(".one.hlp", ".REMARK ALIAS EMB XMS\n.REMARK ALIAS ONE XMS\n.FRAME XMS\none\n.FRAME Contents\nc1\n", false);
    std::string two = book(".two.hqp",
                           ".FRAME Contents\nc2\n.FRAME XMS\ntwo\n.REMARK ALIAS EMB XMS\n.REMARK ALIAS TWO XMS\n"
                           ".REMARK ALIAS TOC Contents\n",
                           true);
    withHelp(".REMARK INCLUDE " + one + "\n.REMARK INCLUDE " + two + "\n.FRAME Shelf\ns\n", [&] {
        // Frames: 0 Shelf, 1 XMS and 2 Contents of the first book, 3 Contents and 4 XMS of the second.
        const std::pair<const char*, int16_t> words[] = {{"one", 1}, {"two", 4}, {"emb", 1},
                                                         {"toc", 3}, {"xms", 1}, {"contents", 2}};
        for (const auto& [word, frame] : words) {
            clearScreen();
            placeCursor(1, 1);
            writeText(word);
            EXPECT_EQ(pickFrame(0, 1), frame) << word;
        }
    });
}

// A book that no longer opens at a pop-up shows its frames' headers and nothing of another
// file's text; the other books read on.
TEST_F(ShelfViewerTest, ABookGoneAfterTheStartShowsEmptyFrames) {
    std::string one = book(".one.hlp", ".FRAME One\nfirst book\n", false);
    std::string gone = book(".gone.hlp", ".FRAME Gone\ngone text\n", false);
    withHelp(".REMARK INCLUDE " + one + "\n.REMARK INCLUDE " + gone + "\n.FRAME Shelf\nshelf text\n", [&] {
        std::remove(books[1].c_str());
        keys({Esc, Esc, Esc, Esc, Esc});
        for (int16_t frame : {1, 2, 0, 2, 1}) {
            show(frame);
            Shot s = now();
            EXPECT_EQ(s.row(3), pad(frame == 0 ? "shelf text" : frame == 1 ? "first book" : "")) << frame;
        }
        closeBook();
        EXPECT_EQ(openHelpFiles(), 1u);
    });
}

}  // namespace
