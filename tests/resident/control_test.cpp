// Tests of a second copy controlling the resident one on the PC model: -w, -r and -u, the removal and its refusals, the control vector.
#include "tests/resident/resident_fixture.h"

namespace {

TEST_F(ResidentTest, SecondCopyControlsTheResidentOne) {
    struct Case {
        const char* arg;
        int status;
        const char* out;
        uint16_t disabledAfter;
    } cases[] = {
        {"-w", 3, "", 1},
        {"-r", 2, "", 0},
        {"-w", 3, "", 1},
        {"-x", 26, "\r\nTavik is already resident", 1},
        {"-U", 26, "\r\nTavik is already resident", 1},
        {"HELP.HLP", 26, "\r\nTavik is already resident", 1},
        {"-r", 2, "", 0},
        // As DOS users type switches: '/', in either case.
        {"/W", 3, "", 1},
        {"/r", 2, "", 0},
        {"/w", 3, "", 1},
        {"/R", 2, "", 0},
        {"-W", 26, "\r\nTavik is already resident", 0},
        {"/x", 26, "\r\nTavik is already resident", 0},
        {"/ww", 26, "\r\nTavik is already resident", 0},
        {"/", 26, "\r\nTavik is already resident", 0},
    };
    ModelCopy& copy = install();
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(control(c.arg, &out), c.status) << c.arg;
        EXPECT_EQ(out, c.out) << c.arg;
        EXPECT_EQ(state(copy).hotkeyDisabled, c.disabledAfter) << c.arg;
    }
    m.pressKey(0x35, BiosAlt);
    EXPECT_EQ(state(copy).isr.popupPending, 1);
    // The request is all of AX: codes whose low byte is a request do nothing, and every
    // register comes back as it went in.
    for (uint16_t code : {0x0103, 0x0101, 0xFF03, 0x0000, 0x0004}) {
        Regs q{};
        q.ax = code;
        q.bx = 0x1234;
        m.raise(0x60, q);
        EXPECT_EQ(q.ax, code);
        EXPECT_EQ(q.bx, 0x1234);
        EXPECT_EQ(state(copy).hotkeyDisabled, 0) << std::hex << code;
        EXPECT_TRUE(copy.resident);
        EXPECT_EQ(m.vector(0x60).segment, copy.psp) << std::hex << code;
    }
}

TEST_F(ResidentTest, RemovalGivesBackVectorsAndMemory) {
    FarPtr before[HookedCount];
    for (int i = 0; i < HookedCount; ++i) before[i] = m.vector(HookedVectors[i]);
    Regs free1{};
    free1.ah = 0x48;
    free1.bx = 0xFFFF;
    intCall<0x21>(free1);
    uint16_t largestBefore = free1.bx;
    std::vector<PcModel::DosFile> filesBefore = m.dosFiles();
    ModelCopy& copy = install();
    // Going resident closed every handle the copy inherited (it has no help file here).
    for (uint8_t entry : m.jobFileTable(copy.psp)) EXPECT_EQ(entry, 0xFF);
    EXPECT_EQ(m.dosFiles(), filesBefore);
    // A handle the copy holds besides its help file is closed with it, as the copy's own.
    dosSetPsp(copy.psp);
    ASSERT_EQ(dosOpenRead("NUL"), 0);
    dosSetPsp(DosShellPsp);
    ASSERT_NE(m.dosFiles(), filesBefore);
    std::string out;
    EXPECT_EQ(control("-u", &out), 1);
    EXPECT_EQ(out, "Removing from memory\r\n");
    EXPECT_EQ(m.dosFiles(), filesBefore) << "no entry keeps a reference of the copy's";
    for (int i = 0; i < HookedCount; ++i) EXPECT_TRUE(farEqual(m.vector(HookedVectors[i]), before[i]));
    EXPECT_TRUE(farIsNull(m.vector(0x60)));
    FarPtr lists = dosListOfLists();
    uint16_t mcb = peek16(farAt(lists.segment, (uint16_t)(lists.offset - 2)));
    for (int guard = 0; guard < 100 && peek8(farAt(mcb, 0)) == 'M'; ++guard) {
        EXPECT_NE(peek16(farAt(mcb, 1)), copy.psp) << "block at " << std::hex << mcb;
        mcb = (uint16_t)(mcb + peek16(farAt(mcb, 3)) + 1);
    }
    Regs free2{};
    free2.ah = 0x48;
    free2.bx = 0xFFFF;
    intCall<0x21>(free2);
    EXPECT_EQ(free2.bx, largestBefore);
    // The next start installs afresh on the lowest free vector.
    ModelCopy& again = install();
    EXPECT_TRUE(again.resident);
    EXPECT_EQ(resident(again).controlVector, 0x60);
}

TEST_F(ResidentTest, SlashURemovesAsMinusUDoes) {
    for (const char* arg : {"/u", "/U"}) {
        ModelCopy& copy = install();
        std::string out;
        EXPECT_EQ(control(arg, &out), 1) << arg;
        EXPECT_EQ(out, "Removing from memory\r\n") << arg;
        EXPECT_TRUE(farIsNull(m.vector(0x60))) << arg;
        EXPECT_NE(m.vector(0x09).segment, copy.psp) << arg;
    }
}

// After a removal the control vector is null; whatever lies at 0000h plus the signature's
// offset (here the vector table, in DOS the kernel's low memory) is no sign of a refusal.
TEST_F(ResidentTest, RemovalIsToldByTheClearedVectorNotByLowMemory) {
    install();
    const char text[] = "TAVIK";
    for (uint16_t i = 0; i < 5; ++i) m.at(farAt(0, (uint16_t)(dataOffset(residentSignature) + i))) = (uint8_t)text[i];
    std::string out;
    EXPECT_EQ(control("-u", &out), 1);
    EXPECT_EQ(out, "Removing from memory\r\n");
    EXPECT_TRUE(farIsNull(m.vector(0x60)));
    ModelCopy& again = install();
    EXPECT_TRUE(again.resident);
    EXPECT_EQ(resident(again).controlVector, 0x60);
}

TEST_F(ResidentTest, RemovalRefusedWhenAnotherProgramHookedInAfter) {
    ModelCopy& copy = install();
    for (uint8_t vector : {0x09, 0x21, 0x16}) {
        FarPtr ours = m.vector(vector);
        m.setVector(vector, m.addRoutine(0x9000, [this, ours](Regs& r) { m.callFar(ours, r); }));
        std::string out;
        EXPECT_EQ(control("-u", &out), RemovalRefusedStatus) << std::hex << (int)vector;
        EXPECT_EQ(out.rfind("Removing from memory\r\n", 0), 0u) << out;
        EXPECT_NE(out.find("hooked an interrupt after Tavik"), std::string::npos) << out;
        EXPECT_NE(out.find("hotkey disabled"), std::string::npos) << out;
        EXPECT_EQ(state(copy).hotkeyDisabled, 1);
        EXPECT_EQ(m.vector(0x60).segment, copy.psp);
        EXPECT_EQ(control("-r"), 2);
        m.pressKey(0x35, BiosAlt);  // through the other program's hook
        EXPECT_EQ(state(copy).isr.popupPending, 1);
        state(copy).isr.popupPending = 0;
        m.setVector(vector, ours);
    }
}

// INT 33h is hooked over a driver that is there at going resident, and counts the calls in
// progress: a pop-up that starts inside one (here the driver presses the hotkey and the timer
// ticks while it works) leaves the mouse alone. Removal gives the vector back, and is refused
// while another program hooked it after the copy.
TEST_F(ResidentTest, MouseDriverCallsInProgressKeepThePopupOffTheMouse) {
    FarPtr driver = m.addRoutine(0x9000, [this](Regs& r) {
        if (r.ax != 0x7777) return;
        hotkey();
        tick();
    });
    m.setVector(0x33, driver);
    probePopups();
    ModelCopy& copy = install();
    EXPECT_TRUE(farEqual(m.vector(0x33), entry(copy, MouseEntry)));
    EXPECT_TRUE(farEqual(state(copy).isr.previousMouse, driver));
    hotkey();
    tick();
    Regs call{};
    call.ax = 0x7777;
    m.raise(0x33, call);
    EXPECT_EQ(state(copy).isr.mouseBusy, 0);
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_TRUE(popups[0].mouseFree);
    EXPECT_FALSE(popups[1].mouseFree);

    m.setVector(0x33, m.addRoutine(0x9100, [this, ours = m.vector(0x33)](Regs& r) { m.callFar(ours, r); }));
    EXPECT_EQ(control("-u"), RemovalRefusedStatus);
    m.setVector(0x33, entry(copy, MouseEntry));
    EXPECT_EQ(control("-u"), 1);
    EXPECT_TRUE(farEqual(m.vector(0x33), driver));
}

// Without a driver at going resident (a null vector, or one that leads to an IRET) INT 33h
// stays as it is, and no pop-up calls it.
TEST_F(ResidentTest, WithoutAMouseDriverInt33hIsLeftAlone) {
    FarPtr iret = m.addRoutine(0x9000, [](Regs&) {});
    m.at(iret) = 0xCF;
    probePopups();
    for (FarPtr before : {FarPtr{}, iret}) {
        m.setVector(0x33, before);
        popups.clear();
        ModelCopy& copy = install();
        EXPECT_TRUE(farEqual(m.vector(0x33), before));
        hotkey();
        tick();
        ASSERT_EQ(popups.size(), 1u);
        EXPECT_FALSE(popups[0].mouseFree);
        EXPECT_EQ(control("-u"), 1);
        EXPECT_TRUE(farEqual(m.vector(0x33), before));
        (void)copy;
    }
}

TEST_F(ResidentTest, ControlVectorIsTheLowestFreeOneAndTheSearchCoversAllEight) {
    FarPtr foreign = m.addRoutine(0x9000, [](Regs&) {});
    // 60h taken by another program: the copy claims 61h, and a second copy finds it there.
    m.setVector(0x60, foreign);
    ModelCopy& first = install();
    EXPECT_EQ(resident(first).controlVector, 0x61);
    EXPECT_EQ(control("-w"), 3);
    // 60h free again below the copy on 61h: a second copy finds the copy and claims nothing.
    m.setVector(0x60, FarPtr{});
    EXPECT_EQ(control("HELP.HLP"), 26);
    EXPECT_TRUE(farIsNull(m.vector(0x60)));
}

TEST_F(ResidentTest, WithoutAFreeVectorTheCopyHasNoControlChannel) {
    FarPtr foreign = m.addRoutine(0x9000, [](Regs&) {});
    for (uint8_t v = 0x60; v <= 0x67; ++v) m.setVector(v, foreign);
    ModelCopy& copy = install();
    EXPECT_TRUE(copy.resident);
    EXPECT_EQ(resident(copy).controlVector, 0);
    EXPECT_EQ(control("-u"), 99) << "no copy is found";
}

}  // namespace
