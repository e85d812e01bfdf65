// Tests of the PC model's DOS processes, reached as the program reaches them: the vector table, the current PSP, running a copy, its exit and staying resident.
#include "tests/platform/dos_model_fixture.h"

namespace {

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

}  // namespace
