// Tests of going resident on the PC model: what DOS is recorded, the vectors hooked, the size kept.
#include "tests/resident/resident_fixture.h"

namespace {

TEST_F(ResidentTest, GoingResidentRecordsDosAndHooksItsVectors) {
    FarPtr before[HookedCount];
    for (int i = 0; i < HookedCount; ++i) before[i] = m.vector(HookedVectors[i]);
    ModelCopy& copy = install();
    StubState& r = state(copy);
    EXPECT_TRUE(copy.resident);
    EXPECT_EQ(copy.exitStatus, 0);
    EXPECT_EQ(copy.paragraphs, 3072);
    EXPECT_EQ(r.isr.popupStackSegment, copy.psp);
    EXPECT_EQ(r.isr.popupStackTop, 3072 * 16 - PopupTopBytes);  // the pop-up memory above
    EXPECT_TRUE(farEqual(r.inDosFlag, farAt(DosDataSegment, DosInDosOffset)));
    EXPECT_EQ(r.ownPsp, copy.psp);
    EXPECT_TRUE(farEqual(resident(copy).ownDta, farAt(copy.psp, 0x80)));
    const FarPtr* saved[] = {&r.isr.previousKeyboard, &r.isr.previousDisk, &r.isr.previousTimer,
                             &r.isr.previousIdle,     &r.isr.previousDos,  &r.isr.previousKeys};
    for (int i = 0; i < HookedCount; ++i) {
        EXPECT_TRUE(farEqual(*saved[i], before[i])) << std::hex << (int)HookedVectors[i];
        EXPECT_EQ(m.vector(HookedVectors[i]).segment, copy.psp);
        EXPECT_TRUE(m.hasRoutine(m.vector(HookedVectors[i])));
    }
    EXPECT_EQ(resident(copy).controlVector, 0x60);
    EXPECT_TRUE(farEqual(m.vector(0x60), entry(copy, ControlEntry)));
}

// The model's DTA segment word at +0Eh equals a .COM's PSP at start but does not follow
// AH=50h: it must never be taken for a PSP slot.
TEST_F(ResidentTest, PspSlotsAreTheWordsThatFollowTheCurrentProcess) {
    struct Case {
        std::vector<uint16_t> dosSlots;
        std::vector<uint16_t> found;
    } cases[] = {
        {{0x10}, {0x10}},
        {{0x10, 0x30}, {0x10, 0x30}},
        {{0x30, 0x10, 0x20}, {0x10, 0x20}},  // the two lowest offsets, in ascending order
    };
    for (const Case& c : cases) {
        PcModel fresh;
        fresh.dosPspSlots = c.dosSlots;
        uint16_t currentAfter = 0;
        fresh.entryPoint = [&] {
            findPspSlots();
            currentAfter = fresh.currentPsp();
            dosExit(0);
        };
        ModelCopy& copy = fresh.load("");
        uint16_t psp = copy.psp;
        copy.program->resident.inDosFlag = farAt(DosDataSegment, DosInDosOffset);
        fresh.run(copy);
        ResidentState& r = copy.program->resident;
        ASSERT_EQ(r.pspSlotCount, c.found.size());
        for (size_t i = 0; i < c.found.size(); ++i) EXPECT_EQ(r.pspSlots[i], c.found[i]);
        EXPECT_EQ(r.ownPsp, psp);
        EXPECT_EQ(currentAfter, psp) << "the current process is the copy again";
    }
}

TEST_F(ResidentTest, ResidentSizeMustHoldImageHeapAndPopupStackInOneSegment) {
    // 0 stands for the exact figure the check asks for, 1 for one paragraph less.
    struct Case {
        uint16_t paragraphs;
        ResidentFit fit;
    } cases[] = {{3072, ResidentFit::Fits},   {4096, ResidentFit::Fits}, {4097, ResidentFit::BeyondMaximum},
                 {64, ResidentFit::TooSmall}, {0, ResidentFit::Fits},    {1, ResidentFit::TooSmall}};
    for (const Case& c : cases) {
        PcModel fresh;
        ResidentSizeCheck check;
        uint16_t exact = 0;
        fresh.entryPoint = [&] {
            exact = (uint16_t)((residentBytesNeeded() + 15) / 16);
            program().source.residentParagraphs = c.paragraphs > 1 ? c.paragraphs : (uint16_t)(exact - c.paragraphs);
            check = checkResidentSize();
        };
        ModelCopy& copy = fresh.load("HELP.HLP");
        EXPECT_EQ(fresh.run(copy), 0) << "the check ends nothing";
        EXPECT_EQ(check.fit, c.fit) << c.paragraphs;
        // The directive takes bytes: the size named is the exact need rounded to a paragraph.
        EXPECT_EQ(check.neededBytes, exact * 16u);
        EXPECT_EQ(check.keptBytes, copy.program->source.residentParagraphs * 16u);
        EXPECT_EQ(copy.out, "");
    }
}

}  // namespace
