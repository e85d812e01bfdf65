// Tests of the PC model's DOS, reached the way the program reaches it: through platform/dosapi.h.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "platform/cpu.h"
#include "platform/dosapi.h"
#include "platform/heap.h"
#include "platform/host/pcmodel.h"
#include "platform/intcall.h"
#include "resident/resident.h"
#include "program.h"

namespace {

namespace fs = std::filesystem;

Regs dosCall(Regs r) {
    intCall<0x21>(r);
    return r;
}

struct Block {
    uint16_t segment;  // of the control block
    char type;
    uint16_t owner;
    uint16_t size;
};

// The chain as a program walks it: from the word at ES:(BX-2) of AH=52h to the 'Z' block.
std::vector<Block> walkChain() {
    std::vector<Block> chain;
    FarPtr lists = dosListOfLists();
    uint16_t seg = peek16(farAt(lists.segment, (uint16_t)(lists.offset - 2)));
    for (int guard = 0; guard < 1000; ++guard) {
        Block b{seg, (char)peek8(farAt(seg, 0)), peek16(farAt(seg, 1)), peek16(farAt(seg, 3))};
        chain.push_back(b);
        if (b.type != 'M') break;
        seg = (uint16_t)(seg + b.size + 1);
    }
    return chain;
}

std::vector<Block> blocksOwnedBy(uint16_t psp) {
    std::vector<Block> owned;
    for (const Block& b : walkChain())
        if (b.owner == psp) owned.push_back(b);
    return owned;
}

class DosModelTest : public ::testing::Test {
protected:
    PcModel m;
    fs::path dir;

    void SetUp() override {
        char pattern[] = "/tmp/dosmodel-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        std::ofstream(dir / "sample.hlp", std::ios::binary) << "0123456789ABCDEF";
        fs::create_directory(dir / "sub");
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }

    // Runs body as the start-up of a fresh copy; its exit status.
    int runAs(std::function<void()> body, const std::string& tail = "") {
        m.entryPoint = std::move(body);
        return m.runProgram(tail);
    }
};

TEST_F(DosModelTest, OpenFindsPresentFilesAndRefusesTheRest) {
    struct Case {
        std::string name;
        bool opens;
        uint16_t error;
    } cases[] = {
        {path("sample.hlp"), true, 0},
        {path("SAMPLE.HLP"), true, 0},  // DOS names have no letter case
        {dir.string() + "\\sample.hlp", true, 0},
        {path("missing.hlp"), false, 2},
        {path("nodir/sample.hlp"), false, 3},
        {path("sub"), false, 5},
        {"", false, 2},
    };
    for (const Case& c : cases) {
        Regs r = {};
        r.ax = 0x3D00;
        r.dx = dataOffset(c.name.c_str());
        r = dosCall(r);
        EXPECT_EQ((r.flags & FlagCarry) == 0, c.opens) << c.name;
        if (c.opens) {
            EXPECT_GE(r.ax, 5) << "handles 0 to 4 are the standard devices";
            EXPECT_EQ(dosClose((DosHandle)r.ax), 0);
        } else {
            EXPECT_EQ(r.ax, c.error) << c.name;
        }
    }
    EXPECT_EQ(dosOpenRead(path("missing.hlp").c_str()), NoHandle);
    Regs write = {};
    write.ax = 0x3D01;  // write access is not served
    write.dx = dataOffset(path("sample.hlp").c_str());
    EXPECT_TRUE(dosCall(write).flags & FlagCarry);
}

TEST_F(DosModelTest, OpenTakesNamesRelativeToTheWorkingDirectory) {
    fs::path saved = fs::current_path();
    fs::current_path(dir);
    DosHandle h = dosOpenRead("C:SUB\\..\\Sample.Hlp");
    fs::current_path(saved);
    ASSERT_NE(h, NoHandle);
    char buf[4] = {};
    EXPECT_EQ(dosRead(h, buf, 3), 3);
    EXPECT_STREQ(buf, "012");
}

TEST_F(DosModelTest, ReadSeekAndClose) {
    DosHandle h = dosOpenRead(path("sample.hlp").c_str());
    ASSERT_NE(h, NoHandle);
    char buf[32] = {};
    EXPECT_EQ(dosRead(h, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    struct Step {
        int32_t offset;
        uint8_t whence;
        int32_t expect;
        const char* next;  // the two bytes read from there ("" at the end)
    } steps[] = {
        {10, 0, 10, "AB"},         {-4, 1, 8, "89"},     {0, 2, 16, ""},      {-1, 2, 15, "F"},
        {0x12345, 0, 0x12345, ""}, {-1, 0, -1, nullptr}, {0, 3, -1, nullptr},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(dosSeek(h, s.offset, s.whence), s.expect) << s.offset << "," << (int)s.whence;
        if (!s.next) continue;
        std::memset(buf, 0, sizeof buf);
        EXPECT_EQ(dosRead(h, buf, 2), (int16_t)std::strlen(s.next));
        EXPECT_STREQ(buf, s.next);
    }
    EXPECT_EQ(dosWrite(h, "x", 1), -1) << "the file is open for reading only";
    EXPECT_EQ(dosClose(h), 0);
    EXPECT_EQ(dosClose(h), -1);
    EXPECT_EQ(dosRead(h, buf, 1), -1);
    EXPECT_EQ(dosSeek(h, 0, 0), -1);
    Regs bad = {};
    bad.ah = 0x3F;
    bad.bx = 19;
    bad = dosCall(bad);
    EXPECT_TRUE(bad.flags & FlagCarry);
    EXPECT_EQ(bad.ax, 6);
}

TEST_F(DosModelTest, HandlesBelongToTheCurrentProcess) {
    ModelCopy& other = m.load("");  // loaded first: it inherits no handle of the file
    DosHandle h = dosOpenRead(path("sample.hlp").c_str());
    ASSERT_NE(h, NoHandle);
    uint16_t shell = dosGetPsp();
    dosSetPsp(other.psp);
    char c;
    EXPECT_EQ(dosRead(h, &c, 1), -1) << "another process has no such handle";
    EXPECT_EQ(dosOpenRead(path("sample.hlp").c_str()), h) << "it numbers its own handles";
    dosSetPsp(shell);
    EXPECT_EQ(dosRead(h, &c, 1), 1);
    EXPECT_EQ(c, '0');
}

TEST_F(DosModelTest, WritesToHandlesOneAndTwoAreCaptured) {
    ModelCopy* copy = nullptr;
    int status = runAs([&] {
        copy = m.copyOf(&program());
        EXPECT_EQ(dosWrite(StdOut, "out", 3), 3);
        dosWriteText(StdErr, "err\n");
        dosWriteText(StdOut, "put");
        EXPECT_EQ(dosWrite(StdOut, "", 0), 0);
        Regs r = {};
        r.ah = 0x09;
        r.dx = dataOffset("!$ignored");
        dosCall(r);
        EXPECT_EQ(dosWrite(7, "x", 1), -1);
    });
    EXPECT_EQ(status, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->out, "output!");
    EXPECT_EQ(copy->err, "err\n");
    dosWriteText(StdOut, "shell");
    EXPECT_EQ(m.consoleOut, "shell");
}

TEST_F(DosModelTest, VectorTableAtBoot) {
    for (uint8_t v = 0x60; v <= 0x66; ++v) EXPECT_TRUE(farIsNull(dosGetVector(v))) << std::hex << (int)v;
    FarPtr ems = dosGetVector(0x67);
    EXPECT_FALSE(farIsNull(ems)) << "67h is taken, as on a real machine";
    EXPECT_TRUE(m.hasRoutine(ems));
    for (uint8_t v : {0x20, 0x21, 0x24, 0x28}) EXPECT_TRUE(m.hasRoutine(dosGetVector(v))) << (int)v;
}

TEST_F(DosModelTest, SetVectorAndGetItBack) {
    struct Case {
        uint8_t vector;
        FarPtr handler;
    } cases[] = {
        {0x60, farAt(0x1234, 0x0056)},
        {0x67, farAt(0xABCD, 0xFFFE)},
        {0x60, farAt(0, 0)},  // freed again
        {0xFF, farAt(0x0001, 0x0002)},
    };
    for (const Case& c : cases) {
        dosSetVector(c.vector, c.handler);
        EXPECT_TRUE(farEqual(dosGetVector(c.vector), c.handler)) << (int)c.vector;
        EXPECT_TRUE(farEqual(m.vector(c.vector), c.handler)) << "stored at 0000:4n";
    }
    // DS = 0 is the running copy's own segment.
    uint16_t psp = 0;
    runAs([&] {
        psp = readDS();
        Regs r = {};
        r.ax = 0x2561;
        r.dx = 0x0200;
        dosCall(r);
    });
    EXPECT_TRUE(farEqual(m.vector(0x61), farAt(psp, 0x0200)));
}

TEST_F(DosModelTest, CurrentPspWordFollowsSetPsp) {
    FarPtr inDos = dosInDosAddress();
    EXPECT_TRUE(farEqual(inDos, farAt(DosDataSegment, DosInDosOffset)));
    EXPECT_EQ(peek8(inDos), 0);
    EXPECT_EQ(dosGetPsp(), DosShellPsp);
    uint16_t decoy = peek16(farAt(inDos.segment, 0x0E));
    for (uint16_t psp : {(uint16_t)0x1234, (uint16_t)0x0001, DosShellPsp}) {
        dosSetPsp(psp);
        EXPECT_EQ(dosGetPsp(), psp);
        EXPECT_EQ(peek16(farAt(inDos.segment, DosCurrentPspOffset)), psp);
        EXPECT_EQ(peek16(farAt(inDos.segment, 0x0E)), decoy) << "the DTA segment does not follow";
    }
    m.dosPspSlots.push_back(0x0030);  // a DOS that keeps the process in two words
    dosSetPsp(0x4321);
    EXPECT_EQ(peek16(farAt(inDos.segment, DosCurrentPspOffset)), 0x4321);
    EXPECT_EQ(peek16(farAt(inDos.segment, 0x0030)), 0x4321);
}

// Scanning DOS's data segment up to the first MCB, as a program looking for the words that hold
// the current process does: only the real slots follow AH=50h, the DTA-segment decoy does not.
TEST_F(DosModelTest, OnlyTheCurrentPspWordsFollowSetPsp) {
    for (bool twoSlots : {false, true}) {
        if (twoSlots) m.dosPspSlots.push_back(0x0350);
        std::vector<uint16_t> equal, following;
        runAs([&] {
            uint16_t own = dosGetPsp();
            FarPtr lists = dosListOfLists();
            uint16_t firstMcb = peek16(farAt(lists.segment, (uint16_t)(lists.offset - 2)));
            uint16_t seg = dosInDosAddress().segment;
            for (uint16_t o = 0; farLinear(farAt(seg, o)) < (uint32_t)firstMcb << 4; ++o) {
                if (peek16(farAt(seg, o)) != own) continue;
                equal.push_back(o);
                dosSetPsp((uint16_t)(own + 1));
                if (peek16(farAt(seg, o)) == own + 1) following.push_back(o);
                dosSetPsp(own);
            }
        });
        std::vector<uint16_t> slots(m.dosPspSlots.begin(), m.dosPspSlots.end());
        EXPECT_EQ(following, slots);
        EXPECT_EQ(equal.front(), 0x000E) << "the DTA segment word equals the PSP of a .COM";
    }
}

TEST_F(DosModelTest, RunMakesTheCopyCurrentAndGivesItsDta) {
    ModelCopy& copy = m.load(" file.hlp \"a title\"");
    EXPECT_EQ(peek8(farAt(copy.psp, 0x80)), 19);
    char tail[21] = {};
    farCopyIn(tail, farAt(copy.psp, 0x81), 20);
    EXPECT_STREQ(tail, " file.hlp \"a title\"\r");
    EXPECT_EQ(peek16(farAt(copy.psp, 0x2C)), copy.environment);
    EXPECT_EQ(peek16(farAt(copy.psp, 0x16)), DosShellPsp) << "parent";
    char signature[6];
    farCopyIn(signature, farAt(copy.psp, dataOffset(residentSignature)), 6);
    EXPECT_EQ(std::memcmp(signature, residentSignature, 6), 0);

    FarPtr shellDta = dosGetDta();
    m.entryPoint = [&] {
        EXPECT_EQ(dosGetPsp(), copy.psp);
        EXPECT_EQ(readDS(), copy.psp);
        EXPECT_TRUE(farEqual(dosGetDta(), farAt(copy.psp, 0x80)));
        EXPECT_EQ(peek16(farAt(DosDataSegment, 0x0E)), copy.psp) << "the decoy equals the PSP";
        void* block = heapAlloc(100);
        ASSERT_NE(block, nullptr);
        EXPECT_GE((uint8_t*)block, copy.heapArena.data());
        EXPECT_LE((uint8_t*)block + 100, copy.heapArena.data() + copy.heapArena.size());
        dosSetDta(farAt(0x5000, 0x0010));
        EXPECT_TRUE(farEqual(dosGetDta(), farAt(0x5000, 0x0010)));
        EXPECT_EQ(peek16(farAt(DosDataSegment, 0x0E)), 0x5000);
    };
    m.run(copy);
    EXPECT_EQ(dosGetPsp(), DosShellPsp);
    EXPECT_TRUE(farEqual(dosGetDta(), shellDta));
    EXPECT_EQ(m.running, nullptr);
    EXPECT_EQ(m.active, nullptr);
}

TEST_F(DosModelTest, ChainIsWalkableAndCoversConventionalMemory) {
    auto check = [](const std::vector<Block>& chain) {
        ASSERT_FALSE(chain.empty());
        for (size_t i = 0; i + 1 < chain.size(); ++i) EXPECT_EQ(chain[i].type, 'M');
        EXPECT_EQ(chain.back().type, 'Z');
        EXPECT_EQ(chain.back().segment + chain.back().size + 1, 0xA000);
    };
    check(walkChain());
    EXPECT_EQ(walkChain().front().segment, DosFirstMcbSegment);
    ASSERT_EQ(blocksOwnedBy(DosShellPsp).size(), 1u);
    EXPECT_EQ(blocksOwnedBy(DosShellPsp)[0].segment + 1, DosShellPsp);

    ModelCopy& a = m.load("");
    ModelCopy& b = m.load("");
    check(walkChain());
    for (ModelCopy* c : {&a, &b}) {
        std::vector<Block> owned = blocksOwnedBy(c->psp);
        ASSERT_EQ(owned.size(), 2u) << "environment and program";
        EXPECT_EQ(owned[0].segment + 1, c->environment);
        EXPECT_EQ(owned[1].segment + 1, c->psp);
        EXPECT_EQ(owned[1].size, c->paragraphs);
        EXPECT_GE(c->paragraphs, 0x1000) << "a .COM gets at least 64 KiB";
    }
    EXPECT_GT(b.psp, a.psp + a.paragraphs);
}

TEST_F(DosModelTest, AllocateFreeAndResize) {
    auto call = [](uint8_t ah, uint16_t bx, uint16_t es = 0) {
        Regs r = {};
        r.ah = ah;
        r.bx = bx;
        r.es = es;
        return dosCall(r);
    };
    Regs a = call(0x48, 0x0100);
    ASSERT_FALSE(a.flags & FlagCarry);
    uint16_t first = a.ax;
    EXPECT_EQ(peek16(farAt((uint16_t)(first - 1), 1)), DosShellPsp) << "owned by the current PSP";
    EXPECT_EQ(peek16(farAt((uint16_t)(first - 1), 3)), 0x0100);
    Regs b = call(0x48, 0x0200);
    ASSERT_FALSE(b.flags & FlagCarry);
    EXPECT_EQ(b.ax, first + 0x0101) << "first fit, right after the first block";

    Regs big = call(0x48, 0xFFFF);
    EXPECT_TRUE(big.flags & FlagCarry);
    EXPECT_EQ(big.ax, 8);
    Regs fits = call(0x48, big.bx);
    EXPECT_FALSE(fits.flags & FlagCarry) << "BX gave the largest block";
    EXPECT_FALSE(call(0x49, 0, fits.ax).flags & FlagCarry);

    dosFreeBlock(first);
    EXPECT_EQ(peek16(farAt((uint16_t)(first - 1), 1)), 0);
    EXPECT_EQ(peek16(farAt((uint16_t)(first - 1), 3)), 0x0100) << "freeing only marks the block";
    Regs again = call(0x48, 0x0080);
    EXPECT_EQ(again.ax, first) << "the freed block is reused";

    Regs bogus = call(0x49, 0, 0x7000);
    EXPECT_TRUE(bogus.flags & FlagCarry);
    EXPECT_EQ(bogus.ax, 9);

    EXPECT_FALSE(call(0x4A, 0x0010, b.ax).flags & FlagCarry);
    EXPECT_EQ(peek16(farAt((uint16_t)(b.ax - 1), 3)), 0x0010);
    EXPECT_FALSE(call(0x4A, 0x0400, b.ax).flags & FlagCarry) << "grows into the free rest";
    EXPECT_EQ(peek16(farAt((uint16_t)(b.ax - 1), 3)), 0x0400);
    Regs tooBig = call(0x4A, 0xFFFF, again.ax);
    EXPECT_TRUE(tooBig.flags & FlagCarry);
    EXPECT_EQ(tooBig.ax, 8);
    EXPECT_EQ(tooBig.bx, 0x0100) << "its own size and the free 80h+1 after it";
    for (const Block& blk : walkChain()) EXPECT_TRUE(blk.type == 'M' || blk.type == 'Z');
    EXPECT_EQ(walkChain().back().segment + walkChain().back().size + 1, 0xA000);
}

TEST_F(DosModelTest, ExitStatusAndKeepResident) {
    struct Case {
        const char* what;
        std::function<void()> body;
        int status;
        bool resident;
    } cases[] = {
        {"AH=4Ch", [] { dosExit(7); }, 7, false},
        {"return", [] {}, 0, false},
        {"INT 20h",
         [] {
             Regs r = {};
             intCall<0x20>(r);
         },
         0, false},
        {"AX=3100h", [] { dosKeepResident(0x0300); }, 0, true},
        {"AX=3105h",
         [] {
             Regs r = {};
             r.ax = 0x3105;
             r.dx = 0x0200;
             intCall<0x21>(r);
         },
         5, true},
    };
    FarPtr criticalError = dosGetVector(0x24);
    for (Case& c : cases) {
        ModelCopy& copy = m.load("");
        m.entryPoint = [&] {
            dosSetVector(0x24, farAt(0x1234, 0x5678));
            c.body();
        };
        EXPECT_EQ(m.run(copy), c.status) << c.what;
        EXPECT_EQ(copy.exitStatus, c.status) << c.what;
        EXPECT_EQ(copy.resident, c.resident) << c.what;
        EXPECT_EQ(dosGetPsp(), DosShellPsp) << c.what;
        EXPECT_EQ(m.inDos(), 0) << c.what;
        EXPECT_TRUE(farEqual(dosGetVector(0x24), criticalError)) << c.what << ": put back from the PSP";
        std::vector<Block> owned = blocksOwnedBy(copy.psp);
        if (!c.resident) {
            EXPECT_TRUE(owned.empty()) << c.what << ": its blocks are freed";
            continue;
        }
        ASSERT_EQ(owned.size(), 2u) << c.what << ": environment and program stay";
        EXPECT_EQ(owned[1].segment + 1, copy.psp);
        EXPECT_EQ(owned[1].size, copy.paragraphs);
        Block after{};
        for (const Block& b : walkChain())
            if (b.segment == owned[1].segment + owned[1].size + 1) after = b;
        EXPECT_EQ(after.owner, 0) << c.what << ": the rest is free again";
    }
    EXPECT_EQ(m.copies[3]->paragraphs, 0x0300);
}

// The system file table at boot, FILES=8 as MS-DOS has without a CONFIG.SYS: AUX, CON (the
// shell's handles 0, 1 and 2) and PRN, the other five free.
std::vector<PcModel::DosFile> bootTable() {
    std::vector<PcModel::DosFile> t{{"AUX", 1}, {"CON", 3}, {"PRN", 1}};
    t.resize(8, PcModel::DosFile{"", 0});
    return t;
}

TEST_F(DosModelTest, ExitClosesTheFilesOfTheCopyButResidentKeepsThem) {
    EXPECT_EQ(m.dosFiles(), bootTable());
    DosHandle kept = NoHandle;
    std::vector<PcModel::DosFile> running;
    runAs([&] {
        ASSERT_NE(dosOpenRead(path("sample.hlp").c_str()), NoHandle);
        running = m.dosFiles();
        dosExit(0);
    });
    // While it ran, its inherited handles counted: CON 3 + 3, AUX and PRN 2.
    std::vector<PcModel::DosFile> expect = bootTable();
    expect[0].users = 2;
    expect[1].users = 6;
    expect[2].users = 2;
    expect[3] = {path("sample.hlp"), 1};
    EXPECT_EQ(running, expect);
    EXPECT_EQ(m.dosFiles(), bootTable()) << "AH=4Ch closes every handle of the program";
    runAs([&] {
        kept = dosOpenRead(path("sample.hlp").c_str());
        dosKeepResident(0x0100);
    });
    EXPECT_EQ(m.dosFiles(), expect) << "AX=3100h closes none";
    ModelCopy& resident = *m.copies.back();
    dosSetPsp(resident.psp);
    char c = 0;
    EXPECT_EQ(dosRead(kept, &c, 1), 1) << "a resident copy's file stays open";
    // AH=3Eh closes through the current PSP's job file table (PSP:34h), wherever it lies.
    uint8_t moved[20];
    std::memset(moved, 0xFF, sizeof moved);
    moved[7] = m.jobFileTable(resident.psp)[kept];
    std::memset(&m.at(farAt(resident.psp, 0x18)), 0xFF, 20);
    std::memcpy(&m.at(farAt(0x9000, 0x0040)), moved, sizeof moved);
    poke16(farAt(resident.psp, 0x34), 0x0040);
    poke16(farAt(resident.psp, 0x36), 0x9000);
    EXPECT_EQ(dosClose(kept), -1);
    EXPECT_EQ(dosRead(7, &c, 1), 1);
    EXPECT_EQ(dosClose(7), 0);
    EXPECT_EQ(m.dosFiles()[3], (PcModel::DosFile{"", 0}));
    dosSetPsp(DosShellPsp);
    // The shell's job file table has room: the table's free entries are what limits it.
    int opened = 0;
    while (dosOpenRead(path("sample.hlp").c_str()) != NoHandle) ++opened;
    EXPECT_EQ(opened, 5);
    m.setDosFiles(20);
    while (dosOpenRead(path("sample.hlp").c_str()) != NoHandle) ++opened;
    EXPECT_EQ(opened, 15) << "the shell's 20 handles are full";
}

// The shell's redirection is an entry of its own while the program runs, inherited as the
// program's handle 1; the file's bytes are in the directory only once no handle is left.
TEST_F(DosModelTest, ShellRedirectsAProgramsOutputAndClosesItsOwnHandleAfter) {
    fs::path saved = fs::current_path();
    fs::current_path(dir);
    struct Case {
        const char* what;
        bool resident;
        std::string fileAfter;
        unsigned usersAfter;
    } cases[] = {{"ended", false, "line\r\n", 0}, {"resident", true, "", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PcModel::DosFile> during;
        m.entryPoint = [&] {
            dosWriteText(StdOut, "line\r\n");
            dosWriteText(StdErr, "to the screen");
            during = m.dosFiles();
            if (c.resident) dosKeepResident(0x0100);
        };
        EXPECT_EQ(m.shell("tavik HELP.TXT >OUT.TXT"), 0);
        ModelCopy& copy = *m.copies.back();
        EXPECT_EQ(copy.out, "");
        EXPECT_EQ(copy.err, "to the screen");
        ASSERT_EQ(during.size(), 8u);
        EXPECT_EQ(during[3], (PcModel::DosFile{"OUT.TXT", 2})) << "the shell's and the program's";
        EXPECT_EQ(during[1].users, c.resident ? 5u : 5u) << "CON: the shell's 0 and 2, the program's 0 and 2, saved 1";
        EXPECT_EQ(m.dosFiles()[3].users, c.usersAfter);
        std::ifstream in(dir / "OUT.TXT", std::ios::binary);
        ASSERT_TRUE(in) << "created at once";
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.fileAfter);
        EXPECT_EQ(m.jobFileTable(DosShellPsp)[1], 1) << "the shell's output is CON again";
    }
    // The resident copy holds OUT.TXT's entry and CON's three: FILES=8 leaves four, and each
    // redirected line needs two while it runs (its file and the program's).
    for (int k = 0; k < 3; ++k) ASSERT_NE(dosOpenRead("sample.hlp"), NoHandle);
    m.entryPoint = [] {};
    EXPECT_EQ(m.shell("TAVIK >NUL"), PcModel::ShellCannotExecute);
    EXPECT_EQ(m.dosFiles()[7].users, 0u) << "the redirection was closed again";
    ASSERT_NE(dosOpenRead("sample.hlp"), NoHandle);
    EXPECT_EQ(m.shell("TAVIK >NUL"), PcModel::ShellCannotRedirect);
    EXPECT_EQ(m.shell("TAVIK"), PcModel::ShellCannotExecute);
    EXPECT_THROW(m.load(""), std::runtime_error);
    fs::current_path(saved);
}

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
