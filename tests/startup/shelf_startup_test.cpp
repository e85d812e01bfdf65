// Tests of a shelf's start-up and resident life on the PC model: faults, DOS's file table, removal.
#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>
#include "platform/host/pcmodel.h"
#include "platform/intcall.h"
#include "program.h"
#include "tests/working_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string Banner =
    "Corvane subset Popup program V1.1\r\n"
    "Memory-resident hypertext help. Alt-/ pops it up, Esc puts it away.\r\n"
    "\r\n";

class ShelfStartupTest : public WorkingFolderTest {
protected:
    ShelfStartupTest() : WorkingFolderTest("tavik-shelf-") {}
    // The full name the copy reports for a file of the folder, as DOS's AH=60h gives it.
    std::string full(const std::string& name) {
        std::string s = "C:" + (fs::canonical(dir) / name).string();
        for (char& c : s)
            if (c == '/') c = '\\';
        return s;
    }
    // The entries of DOS's file table in use, by name.
    static std::vector<std::string> inUse(PcModel& m) {
        std::vector<std::string> names;
        for (const PcModel::DosFile& f : m.dosFiles())
            if (f.users != 0) names.push_back(f.name);
        return names;
    }
};

// A fault anywhere on the shelf ends the start-up with status 1 and leaves nothing behind.
TEST_F(ShelfStartupTest, FaultsOfABookEndTheStartWithNothingResident) {
    write("GOOD.HLP", ".FRAME Good\n");
    write("EMPTY.HLP", "no frame in here\n");
    write("BACK.HLP", ".FRAME Back\n.REMARK INCLUDE SHELF.HLP\n");
    std::string frames;
    for (int i = 0; i < 600; ++i) frames += ".FRAME F" + std::to_string(i) + "\n";
    write("BIG1.HLP", frames);
    write("BIG2.HLP", frames);
    std::string many;
    for (int i = 0; i < 16; ++i) {
        write("B" + std::to_string(i) + ".HLP", ".FRAME B" + std::to_string(i) + "\n");
        many += ".REMARK INCLUDE B" + std::to_string(i) + ".HLP\n";
    }
    struct Case {
        const char* what;
        std::string shelf;
        std::string out, err;
        int status;
    } cases[] = {
        {"a book not there", ".REMARK INCLUDE GOOD.HLP\n.REMARK INCLUDE NOPE.HLP\n.FRAME S\n",
         "Cannot open file " + full("NOPE.HLP") + "\r\n", "", 1},
        {"a device", ".REMARK INCLUDE NUL\n.FRAME S\n", "Cannot open file " + full("NUL") + "\r\n", "", 1},
        {"a book without frames", ".REMARK INCLUDE EMPTY.HLP\n.FRAME S\n",
         "Cannot open file " + full("EMPTY.HLP") + "\r\n", "", 1},
        {"too many frames over the shelf", ".FRAME S\n.REMARK INCLUDE BIG1.HLP\n.REMARK INCLUDE BIG2.HLP\n", "",
         "Too many frames\r\n", 1},
        {"a 17th file", many + ".FRAME S\n", "Too many help files: 16 at most\r\n", "", 1},
        {"a circle is taken once", ".REMARK INCLUDE BACK.HLP\n.FRAME S\n",
         "Tavik is now resident with SHELF.HLP. Press Alt-/ to Pop up", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("SHELF.HLP", c.shelf);
        PcModel m;
        std::vector<std::string> before = inUse(m);
        ModelCopy& copy = m.load("SHELF.HLP");
        EXPECT_EQ(m.run(copy), c.status);
        EXPECT_EQ(copy.out, Banner + c.out);
        EXPECT_EQ(copy.err, c.err);
        EXPECT_EQ(copy.resident, c.status == 0);
        if (c.status != 0) {
            EXPECT_TRUE(farIsNull(m.vector(0x60))) << "no control vector claimed";
            EXPECT_EQ(inUse(m), before) << "no file left open";
        }
    }
}

// At FILES=8 (three entries DOS's own) a shelf of four books keeps one entry at rest and takes
// a second only while a pop-up reads a book, so programs still start; removal gives it back.
TEST_F(ShelfStartupTest, AtFilesEightAShelfOfFourBooksLeavesRoomForPrograms) {
    std::string shelf = ".FRAME Shelf\nthe books\n";
    for (int b = 1; b <= 4; ++b) {
        std::string n = std::to_string(b);
        write("BOOK" + n + ".HLP", ".FRAME Book " + n + "\ntext of book " + n + "\n");
        shelf += ".REMARK INCLUDE BOOK" + n + ".HLP\n";
    }
    write("SHELF.HLP", shelf);
    PcModel m;
    const std::vector<std::string> boot = inUse(m);
    ASSERT_EQ(m.dosFiles().size(), 8u);
    ASSERT_EQ(m.shell("TAVIK SHELF.HLP"), 0);
    ModelCopy& copy = *m.copies.back();
    ASSERT_TRUE(copy.resident);
    std::vector<std::string> atRest = boot;
    atRest.push_back("SHELF.HLP");
    EXPECT_EQ(inUse(m), atRest);
    EXPECT_EQ(m.shell("MEM"), 0) << "a program starts";

    // A pop-up that reads every book: the search for the last one's text, then PgUp through
    // the others. At each key the copy holds the shelf and at most one book.
    const std::vector<uint16_t> keys = {0x3E00, 0x3062, 0x186F, 0x186F, 0x256B, 0x3920, 0x0534,  // F4 "book 4"
                                        0x1C0D, 0x4900, 0x4900, 0x4900, 0x5100, 0x5100, 0x5100, 0x011B};
    size_t next = 0;
    std::vector<size_t> held;
    std::vector<std::string> headers;
    m.setVideoMode(3);
    FarPtr idle = m.vector(0x28);  // the copy's: given back before the removal
    m.setVector(0x28, m.addRoutine(0xC800, [&](Regs&) {
        size_t files = 0;
        for (uint8_t entry : m.jobFileTable(copy.psp))
            if (entry != 0xFF) ++files;
        held.push_back(files);
        headers.push_back(m.screenText().substr(0, 10));
        if (next < keys.size()) m.queueKey((uint8_t)keys[next], (uint8_t)(keys[next] >> 8)), ++next;
    }));
    m.pressKey(0x35, BiosAlt);
    m.tick();
    m.setVector(0x28, idle);
    ASSERT_EQ(next, keys.size()) << "the pop-up took every key";
    for (size_t k = 0; k < held.size(); ++k) EXPECT_LE(held[k], 2u) << "key " << k;
    EXPECT_NE(std::find(headers.begin(), headers.end(), " 2: Book 1"), headers.end());
    for (int b = 2; b <= 4; ++b)
        EXPECT_NE(
            std::find(headers.begin(), headers.end(), " " + std::to_string(b + 1) + ": Book " + std::to_string(b)),
            headers.end())
            << b;
    EXPECT_EQ(inUse(m), atRest);
    EXPECT_EQ(m.shell("MEM"), 0) << "a program starts after the pop-up";

    EXPECT_EQ(m.shell("TAVIK -u"), 1);
    EXPECT_EQ(inUse(m), boot);
}

}  // namespace
