// Tests of the PC model's DOS files, reached as the program reaches them (platform/dosapi.h): names, handles, reads and seeks, the system file table, redirection.
#include "tests/platform/dos_model_fixture.h"

namespace {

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

}  // namespace
