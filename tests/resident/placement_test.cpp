// Tests of where the resident copy lives on the PC model: upper memory, EMS pages, conventional memory, and the ways between.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include "platform/dosapi.h"
#include "platform/far.h"
#include "platform/host/pcmodel.h"
#include "platform/intcall.h"
#include "resident/resident.h"
#include "program.h"
#include "tests/working_folder.h"

namespace {

namespace fs = std::filesystem;

const uint8_t Hooked[] = {0x09, 0x13, 0x1C, 0x21, 0x28, 0x67};
constexpr uint16_t UpperMcb = 0xD000;
constexpr uint16_t Frame = 0xE000;

Regs dos(uint16_t ax, uint16_t bx = 0) {
    Regs r = {};
    r.ax = ax;
    r.bx = bx;
    intCall<0x21>(r);
    return r;
}
uint16_t largestFree() { return dos(0x4800, 0xFFFF).bx; }

Regs ems(uint16_t ax, uint16_t bx = 0, uint16_t dx = 0) {
    Regs r = {};
    r.ax = ax;
    r.bx = bx;
    r.dx = dx;
    intCall<0x67>(r);
    return r;
}

class PlacementTest : public WorkingFolderTest {
protected:
    PlacementTest() : WorkingFolderTest("tavik-placement-") {}
    static StubState& stub(ModelCopy& copy) { return *copy.stub; }
    // Alt-/ at the prompt, the next tick pops up: the screen as the pop-up waits for its first
    // key, then Esc.
    static std::string popUp(PcModel& m) {
        std::string screen;
        m.keyPollHook = [&] {
            if (screen.empty()) screen = m.screenText();
        };
        m.pendingKeys.push_back(0x011B);  // Esc
        m.pressKey(ScanSlash, BiosAlt);
        m.tick();
        m.keyPollHook = nullptr;
        return screen;
    }
};

// Each machine the copy may find, where it goes there, and what it leaves a DOS user: the
// conventional memory it holds, the pop-up and the requests working, and after -u every
// block, page and file table entry back as it was.
TEST_F(PlacementTest, EachMachineHasTheCopyWhereItCostsLeastAndGetsEverythingBack) {
    struct Case {
        const char* what;
        std::function<void(PcModel&)> machine;
        const char* remark;
        ResidentPlace place;
    } cases[] = {
        {"neither upper memory nor EMS", [](PcModel&) {}, "", ResidentPlace::Conventional},
        {"a UMB of 64 KB", [](PcModel& m) { m.addUpperMemory(UpperMcb, 0x0FFF); }, "", ResidentPlace::Upper},
        {"a UMB of 64 KB and LOW", [](PcModel& m) { m.addUpperMemory(UpperMcb, 0x0FFF); }, ".REMARK LOW\n",
         ResidentPlace::Conventional},
        {"a UMB of 16 KB, too small, and EMS",
         [](PcModel& m) {
             m.addUpperMemory(UpperMcb, 0x0400);
             m.addEms(Frame, 948);
         },
         "", ResidentPlace::Ems},
        {"a UMB too small and nothing else", [](PcModel& m) { m.addUpperMemory(UpperMcb, 0x0400); }, "",
         ResidentPlace::Conventional},
        {"XMS upper memory, none of DOS's", [](PcModel& m) { m.addXmsUpperMemory(0xC800, 0x1000); }, "",
         ResidentPlace::XmsUpper},
        {"EMS alone", [](PcModel& m) { m.addEms(Frame, 948); }, "", ResidentPlace::Ems},
        {"EMS with 2 pages, for a copy of 3", [](PcModel& m) { m.addEms(Frame, 2); }, "", ResidentPlace::Conventional},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("HELP.TXT", std::string(c.remark) + ".FRAME One\nThe text of frame one.\n.FRAME Two\nmore\n");
        PcModel m;
        c.machine(m);
        uint16_t largest = largestFree();
        unsigned freePages = m.emsFreePages();
        std::vector<PcModel::DosFile> files = m.dosFiles();
        FarPtr before[sizeof Hooked];
        for (size_t i = 0; i < sizeof Hooked; ++i) before[i] = m.vector(Hooked[i]);

        ModelCopy& copy = m.load(" HELP.TXT");
        ASSERT_EQ(m.run(copy), 0);
        ASSERT_TRUE(copy.resident);
        EXPECT_EQ(stub(copy).place, c.place);
        EXPECT_EQ(dos(0x5800).ax, 0) << "the allocation strategy as it was";
        EXPECT_EQ(dos(0x5802).al, 0) << "the UMB link as it was";
        EXPECT_EQ(m.vector(0x09).segment, copy.psp);
        switch (c.place) {
        case ResidentPlace::Upper:
        case ResidentPlace::XmsUpper:
            EXPECT_GE(copy.psp, 0xA000);
            EXPECT_EQ(largestFree(), largest) << "no conventional memory held";
            if (c.place == ResidentPlace::Upper) {
                EXPECT_EQ(m.word(farAt((uint16_t)(copy.psp - 1), 1)), copy.psp) << "the copy owns its UMB";
            } else {
                EXPECT_EQ(m.xmsUpperBlocksInUse(), 1u);
            }
            break;
        case ResidentPlace::Ems: {
            uint16_t held = m.word(farAt((uint16_t)(copy.psp - 1), 3));
            EXPECT_LE((held + 1u) * 16, 4096u) << "the stub with its PSP and control block";
            EXPECT_EQ(m.emsOpenHandles(), 1u);
            EXPECT_EQ(m.emsFreePages(), freePages - 3);
            FarPtr v = m.vector(0x67);
            EXPECT_EQ(std::memcmp(&m.at(farAt(v.segment, 0x000A)), "EMMXXXX0", 8), 0)
                << "programs find the EMS driver's name behind the hook";
            break;
        }
        case ResidentPlace::Conventional:
            EXPECT_LT(copy.psp, 0xA000);
            EXPECT_EQ(copy.paragraphs, 3072);
            break;
        }

        std::string screen = popUp(m);
        EXPECT_NE(screen.find("The text of frame one."), std::string::npos) << screen;
        EXPECT_EQ(stub(copy).popupActive, 0);
        const std::pair<const char*, int> requests[] = {{" -w", 3}, {" -r", 2}};
        for (auto [arg, status] : requests) EXPECT_EQ(m.runProgram(arg), status) << arg;

        EXPECT_EQ(m.runProgram(" -u"), 1);
        EXPECT_EQ(largestFree(), largest);
        for (size_t i = 0; i < sizeof Hooked; ++i)
            EXPECT_TRUE(farEqual(m.vector(Hooked[i]), before[i])) << std::hex << (int)Hooked[i];
        EXPECT_EQ(m.dosFiles(), files) << "the help file is closed";
        EXPECT_EQ(m.emsOpenHandles(), 0u);
        EXPECT_EQ(m.emsFreePages(), freePages);
        EXPECT_EQ(m.xmsUpperBlocksInUse(), 0u);
        if (c.place == ResidentPlace::Upper) {
            EXPECT_EQ(m.word(farAt(UpperMcb, 1)), 0) << "the UMB is free";
            EXPECT_EQ(m.word(farAt(UpperMcb, 3)), 0x0FFF) << "in one piece, as MEM counted it before";
        }
        // Installed again, it goes to the same place.
        ModelCopy& again = m.load(" HELP.TXT");
        ASSERT_EQ(m.run(again), 0);
        EXPECT_EQ(stub(again).place, c.place);
    }
}

// A program that hooks INT 67h after the copy went into EMS pages holds the removal back, as
// one that hooks any other of its vectors does; the pages stay the copy's until it is removed.
TEST_F(PlacementTest, AnEmsHookAfterTheCopyRefusesItsRemoval) {
    write("HELP.TXT", ".FRAME One\nThe text of frame one.\n");
    PcModel m;
    m.addEms(Frame, 948);
    ASSERT_EQ(m.runProgram(" HELP.TXT"), 0);
    ModelCopy& copy = *m.copies.back();
    ASSERT_EQ(stub(copy).place, ResidentPlace::Ems);
    FarPtr ours = m.vector(0x67);
    m.setVector(0x67, m.addRoutine(0x9000, [&m, ours](Regs& r) { m.callFar(ours, r); }));
    EXPECT_EQ(m.runProgram(" -u"), RemovalRefusedStatus);
    EXPECT_EQ(stub(copy).hotkeyDisabled, 1);
    EXPECT_EQ(m.emsOpenHandles(), 1u);
    EXPECT_EQ(m.runProgram(" -r"), 2);
    EXPECT_NE(popUp(m).find("The text of frame one."), std::string::npos) << "through the other hook";
    m.setVector(0x67, ours);
    EXPECT_EQ(m.runProgram(" -u"), 1);
    EXPECT_EQ(m.emsOpenHandles(), 0u);
}

// A program that maps its own EMS pages finds them, and their bytes, as it left them after a
// pop-up; during the pop-up the page frame holds the copy (its signature at 0100h).
TEST_F(PlacementTest, AProgramsEmsPagesAreIntactAfterAPopup) {
    write("HELP.TXT", ".FRAME One\nThe text of frame one.\n");
    PcModel m;
    m.addEms(Frame, 948);
    ASSERT_EQ(m.runProgram(" HELP.TXT"), 0);
    Regs own = ems(0x4300, 2);
    ASSERT_EQ(own.ah, 0);
    ASSERT_EQ(ems(0x4400, 1, own.dx).ah, 0);  // its page 1 in physical page 0,
    ASSERT_EQ(ems(0x4403, 0, own.dx).ah, 0);  // its page 0 in physical page 3
    std::memset(&m.at(farAt(Frame, 0)), 0x5A, 0x4000);
    std::memset(&m.at(farAt(0xEC00, 0)), 0xA5, 0x4000);
    std::string during;
    m.keyPollHook = [&] {
        if (during.empty()) during.assign(reinterpret_cast<const char*>(&m.at(farAt(Frame, 0x0100))), 5);
    };
    m.pendingKeys.push_back(0x011B);
    m.pressKey(ScanSlash, BiosAlt);
    m.tick();
    EXPECT_EQ(during, "TAVIK");
    for (uint32_t i = 0; i < 0x4000; ++i) {
        ASSERT_EQ(m.at(farAt(Frame, (uint16_t)i)), 0x5A) << i;
        ASSERT_EQ(m.at(farAt(0xEC00, (uint16_t)i)), 0xA5) << i;
    }
    // The driver still has them in that order: page 1 back in physical page 0 after page 0.
    ASSERT_EQ(ems(0x4400, 0, own.dx).ah, 0);
    EXPECT_EQ(m.at(farAt(Frame, 0)), 0xA5);
}

// An EMS driver is not reentrant: a pop-up pending while a program is inside INT 67h maps
// nothing until the call has returned, and comes at the next tick after.
TEST_F(PlacementTest, NoPopupMapsPagesWhileAProgramIsInsideTheEmsDriver) {
    write("HELP.TXT", ".FRAME One\nThe text of frame one.\n");
    PcModel m;
    m.addEms(Frame, 948);
    ASSERT_EQ(m.runProgram(" HELP.TXT"), 0);
    ModelCopy& copy = *m.copies.back();
    unsigned popups = 0;
    m.keyPollHook = [&] { ++popups; };
    m.pendingKeys.push_back(0x011B);
    bool inside = false;
    m.emsHook = [&](Regs&) {
        if (inside) return;
        inside = true;
        m.pressKey(ScanSlash, BiosAlt);
        m.tick();
        m.tick();
        EXPECT_EQ(popups, 0u) << "inside the program's INT 67h call";
        EXPECT_EQ(stub(copy).isr.popupPending, 1);
    };
    EXPECT_EQ(ems(0x4200).ah, 0);
    m.emsHook = nullptr;
    EXPECT_EQ(stub(copy).isr.emsBusy, 0);
    m.tick();
    EXPECT_GT(popups, 0u);
    EXPECT_EQ(stub(copy).isr.popupPending, 0);
}

// The hotkey pressed while -u runs, in each place the copy may live: the removal holds the
// mapped part's stack (and, with EMS, the mapping kept under the copy's handle) until it is
// done, so no pop-up starts inside it, and the removal gives everything back.
TEST_F(PlacementTest, TheHotkeyDuringTheRemovalStartsNoPopupInsideIt) {
    const std::pair<const char*, std::function<void(PcModel&)>> machines[] = {
        {"conventional memory", [](PcModel&) {}},
        {"a UMB", [](PcModel& m) { m.addUpperMemory(UpperMcb, 0x0FFF); }},
        {"EMS", [](PcModel& m) { m.addEms(Frame, 948); }},
    };
    write("HELP.TXT", ".FRAME One\nThe text of frame one.\n");
    for (const auto& [what, machine] : machines) {
        SCOPED_TRACE(what);
        PcModel m;
        machine(m);
        uint16_t largest = largestFree();
        FarPtr before[sizeof Hooked];
        for (size_t i = 0; i < sizeof Hooked; ++i) before[i] = m.vector(Hooked[i]);
        ASSERT_EQ(m.runProgram(" HELP.TXT"), 0);
        ModelCopy& copy = *m.copies.back();
        unsigned popups = 0;
        m.keyPollHook = [&] { ++popups; };
        m.pendingKeys.push_back(0x011B);
        // The key comes as the copy closes its help file, its own process current.
        bool pressed = false;
        m.dosHook = [&](Regs& r) {
            if (pressed || r.ah != 0x3E || m.currentPsp() != copy.psp) return;
            pressed = true;
            m.pressKey(ScanSlash, BiosAlt);
        };
        int status = -1;
        EXPECT_NO_THROW(status = m.runProgram(" -u"));
        EXPECT_EQ(status, 1);
        m.dosHook = nullptr;
        EXPECT_TRUE(pressed);
        EXPECT_EQ(popups, 0u);
        EXPECT_EQ(largestFree(), largest);
        for (size_t i = 0; i < sizeof Hooked; ++i)
            EXPECT_TRUE(farEqual(m.vector(Hooked[i]), before[i])) << std::hex << (int)Hooked[i];
        EXPECT_EQ(m.emsOpenHandles(), 0u);
    }
}

// Ctrl-C typed while -u runs, with BREAK ON, so that DOS acts on it at every call: as the copy
// closes its help file (its own process current), as it puts a vector back, as it frees its
// memory with the upper memory linked. The removal goes to its end all the same: the second
// copy's Ctrl-C no longer ends it half done, with vectors into freed memory, the UMB link on,
// or, with EMS, the mapping kept under the copy's handle for good.
TEST_F(PlacementTest, CtrlCDuringTheRemovalLeavesNothingHalfDone) {
    struct Case {
        const char* what;
        bool ems;
        uint8_t call;  // the INT 21h function during which the Ctrl-C comes
    } cases[] = {
        {"a UMB, closing the help file", false, 0x3E},
        {"a UMB, putting a vector back", false, 0x25},
        {"a UMB, freeing the block", false, 0x49},
        {"EMS, closing the help file", true, 0x3E},
    };
    write("HELP.TXT", ".FRAME One\nThe text of frame one.\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PcModel m;
        if (c.ems)
            m.addEms(Frame, 948);
        else
            m.addUpperMemory(UpperMcb, 0x0FFF);
        uint16_t largest = largestFree();
        FarPtr before[sizeof Hooked];
        for (size_t i = 0; i < sizeof Hooked; ++i) before[i] = m.vector(Hooked[i]);
        ASSERT_EQ(m.runProgram(" HELP.TXT"), 0);
        Regs on = {};
        on.ax = 0x3301;
        on.dl = 1;
        intCall<0x21>(on);
        uint16_t resident = m.copies.back()->psp;
        bool typed = false;
        m.dosHook = [&](Regs& r) {
            if (typed || r.ah != c.call) return;
            if (c.call == 0x3E && m.currentPsp() != resident) return;
            if (c.call == 0x25 && r.al != 0x1C) return;  // the first vector the removal puts back
            typed = true;
            m.breakPending = true;
        };
        int status = -1;
        EXPECT_NO_THROW(status = m.runProgram(" -u"));
        m.dosHook = nullptr;
        EXPECT_TRUE(typed);
        EXPECT_EQ(status, 1);
        for (size_t i = 0; i < sizeof Hooked; ++i)
            EXPECT_TRUE(farEqual(m.vector(Hooked[i]), before[i])) << std::hex << (int)Hooked[i];
        EXPECT_EQ(dos(0x5802).al, 0) << "the UMB link as it was";
        EXPECT_EQ(largestFree(), largest);
        EXPECT_EQ(m.emsOpenHandles(), 0u);
        if (!c.ems) {
            EXPECT_EQ(m.word(farAt(UpperMcb, 1)), 0) << "the UMB free";
            EXPECT_EQ(m.word(farAt(UpperMcb, 3)), 0x0FFF) << "in one piece";
        }
    }
}

// A program that goes on in EMS code of its own: AH=55h maps the pages and jumps there, its
// INT 67h never returning; AH=56h calls there, and that code may end the program (AH=4Ch, or
// Ctrl-C) before the call returns. Neither is a call inside the driver for the pop-up to wait
// for: it comes while that code runs, and again once the program has ended.
TEST_F(PlacementTest, EmsCodeEnteredByMapAndJumpOrCallStillGetsThePopup) {
    write("HELP.TXT", ".FRAME One\nThe text of frame one.\n");
    for (uint8_t function : {0x55, 0x56}) {
        SCOPED_TRACE(function == 0x55 ? "AH=55h" : "AH=56h");
        PcModel m;
        m.addEms(Frame, 948);
        ASSERT_EQ(m.runProgram(" HELP.TXT"), 0);
        StubState& resident = stub(*m.copies.back());
        Regs own = ems(0x4300, 1);
        ASSERT_EQ(own.ah, 0);
        // The record at 9000:0000: the target 9000:0100, one page, the list at 9000:0020 (its
        // page 0 into physical page 1); for AH=56h none to map on the way back.
        constexpr uint16_t Data = 0x9000;
        const uint8_t record[] = {0x00, 0x01, 0x00, 0x90, 1, 0x20, 0x00, 0x00, 0x90, 0, 0x20, 0x00, 0x00, 0x90};
        std::memcpy(&m.at(farAt(Data, 0)), record, sizeof record);
        m.setWord(farAt(Data, 0x20), 0);
        m.setWord(farAt(Data, 0x22), 1);
        std::string inside;
        m.setRoutine(farAt(Data, 0x0100), [&](Regs&) {
            inside = popUp(m);
            Regs end = {};
            end.ax = 0x4C00;
            intCall<0x21>(end);
        });
        m.execProgram = [&] {
            Regs r = {};
            r.ah = function;
            r.dx = own.dx;
            r.ds = Data;
            intCall<0x67>(r);
            ADD_FAILURE() << "INT 67h returned: " << std::hex << (int)r.ah;
        };
        Regs exec = {};
        exec.ax = 0x4B00;
        intCall<0x21>(exec);
        EXPECT_NE(inside.find("The text of frame one."), std::string::npos) << "in its EMS code:\n" << inside;
        EXPECT_EQ(resident.isr.emsBusy, 0);
        std::string after = popUp(m);
        EXPECT_NE(after.find("The text of frame one."), std::string::npos) << "after it ended:\n" << after;
    }
}

// A DOS extender under a VCPI server switches to protected mode by INT 67h AX=DE0Ch, and comes
// back to V86 mode through the server's protected-mode entry, landing where it asks, never
// through the INT: each switch, one a DOS call of its program, left emsBusy one higher, and
// once such a program had run the copy never popped up again.
TEST_F(PlacementTest, VcpiSwitchesToProtectedModeLeaveNoEmsCallCounted) {
    write("HELP.TXT", ".FRAME One\nThe text of frame one.\n");
    PcModel m;
    m.addEms(Frame, 948);
    ASSERT_EQ(m.runProgram(" HELP.TXT"), 0);
    StubState& resident = stub(*m.copies.back());
    unsigned switches = 0;
    m.emsHook = [&](Regs& r) {
        if (r.ax != 0xDE0C) return;
        // In protected mode: two DOS calls, each in V86 mode and back, then the program's end.
        if (++switches < 3) {
            Regs version = {};
            version.ah = 0x30;
            intCall<0x21>(version);
            Regs back = {};
            back.ax = 0xDE0C;
            intCall<0x67>(back);
        }
        Regs end = {};
        end.ax = 0x4C00;
        intCall<0x21>(end);
    };
    m.execProgram = [&] {
        Regs r = {};
        r.ax = 0xDE0C;
        intCall<0x67>(r);
        ADD_FAILURE() << "INT 67h AX=DE0Ch returned";
    };
    Regs exec = {};
    exec.ax = 0x4B00;
    intCall<0x21>(exec);
    m.emsHook = nullptr;
    EXPECT_EQ(switches, 3u);
    EXPECT_EQ(resident.isr.emsBusy, 0);
    std::string after = popUp(m);
    EXPECT_NE(after.find("The text of frame one."), std::string::npos) << after;
}

// Ctrl-Break pressed while a program computes, with BREAK ON, and the hotkey before the
// program's next DOS call: DOS acts on it at the next call of anyone's, and the pop-up's first
// calls come first. They leave it to the program: the pop-up runs, its frames are not
// abandoned to DOS's end of the program, and the copy pops up again afterwards.
TEST_F(PlacementTest, APendingCtrlBreakEndsTheProgramNotThePopup) {
    write("HELP.TXT", ".FRAME One\nThe text of frame one.\n");
    PcModel m;
    m.addEms(Frame, 948);
    ASSERT_EQ(m.runProgram(" HELP.TXT"), 0);
    StubState& resident = stub(*m.copies.back());
    Regs on = {};
    on.ax = 0x3301;
    on.dl = 1;
    intCall<0x21>(on);
    std::string inside;
    m.execProgram = [&] {
        m.breakPending = true;
        inside = popUp(m);
        Regs version = {};
        version.ah = 0x30;
        intCall<0x21>(version);
        ADD_FAILURE() << "the program's next DOS call did not end it";
    };
    Regs exec = {};
    exec.ax = 0x4B00;
    EXPECT_NO_THROW(intCall<0x21>(exec));
    EXPECT_NE(inside.find("The text of frame one."), std::string::npos) << inside;
    EXPECT_EQ(resident.popupActive, 0);
    EXPECT_EQ(m.emsOpenHandles(), 1u);
    std::string after = popUp(m);
    EXPECT_NE(after.find("The text of frame one."), std::string::npos) << after;
}

}  // namespace
