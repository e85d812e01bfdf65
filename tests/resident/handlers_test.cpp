// Tests of the resident kernel's handlers on the PC model: the hotkey, when a pending pop-up starts, what it lends and gives back.
#include "tests/resident/resident_fixture.h"

namespace {

TEST_F(ResidentTest, HotkeyIsTakenOnlyWithItsShiftKeysWhileEnabled) {
    struct Case {
        const char* what;
        std::function<void(PcModel&)> press;
        uint16_t disabled, active, scanCode;
        bool pending, reachesBios;
    } cases[] = {
        {"Alt-/", [](PcModel& x) { x.pressKey(0x35, BiosAlt); }, 0, 0, 0x35, true, false},
        {"Ctrl-Alt-/", [](PcModel& x) { x.pressKey(0x35, BiosAlt | BiosCtrl); }, 0, 0, 0x35, true, false},
        {"Shift-Alt-/", [](PcModel& x) { x.pressKey(0x35, BiosAlt | BiosShift); }, 0, 0, 0x35, true, false},
        {"keypad / with Alt", [](PcModel& x) { x.pressGreyKey(0x35, BiosAlt); }, 0, 0, 0x35, true, false},
        {"/ alone", [](PcModel& x) { x.pressKey(0x35); }, 0, 0, 0x35, false, true},
        {"Ctrl-/", [](PcModel& x) { x.pressKey(0x35, BiosCtrl); }, 0, 0, 0x35, false, true},
        {"release only", [](PcModel& x) { x.pressScan(0xB5); }, 0, 0, 0x35, false, false},  // B5h is passed on
        {"disabled", [](PcModel& x) { x.pressKey(0x35, BiosAlt); }, 1, 0, 0x35, false, true},
        {"during a pop-up", [](PcModel& x) { x.pressKey(0x35, BiosAlt); }, 0, 1, 0x35, false, false},
        {"scan code above FFh", [](PcModel& x) { x.pressKey(0x35, BiosAlt); }, 0, 0, 0x135, false, true},
    };
    // The bytes that reach the handler Tavik chains to.
    std::vector<uint8_t> passedOn;
    FarPtr bios = m.vector(0x09);
    m.setVector(0x09, m.addRoutine(0xF100, [this, bios, &passedOn](Regs& r) {
        passedOn.push_back(m.port60);
        m.callFar(bios, r);
    }));
    ModelCopy& copy = install();
    StubState& r = state(copy);
    for (const Case& c : cases) {
        passedOn.clear();
        r.hotkeyDisabled = c.disabled;
        r.popupActive = c.active;
        r.isr.popupPending = 0;
        r.hotkey.scanCode = c.scanCode;
        unsigned eoisBefore = m.eoiCount();
        c.press(m);
        EXPECT_EQ(r.isr.popupPending, c.pending ? 1 : 0) << c.what;
        bool makeCodePassed = false;
        for (uint8_t b : passedOn) makeCodePassed |= b == 0x35;
        EXPECT_EQ(makeCodePassed, c.reachesBios) << c.what;
        if (c.what == std::string("keypad / with Alt")) {
            EXPECT_NE(std::find(passedOn.begin(), passedOn.end(), 0xE0), passedOn.end()) << "E0h is passed on";
        }
        while (keyWaiting()) readBiosKey();
        if (c.pending) {
            EXPECT_GT(m.eoiCount(), eoisBefore) << c.what;
            std::vector<uint8_t> p61 = m.portWritesTo(0x61);
            ASSERT_GE(p61.size(), 2u);
            EXPECT_EQ(p61[p61.size() - 2] & 0x80, 0x80) << "keyboard acknowledged";
            EXPECT_EQ(p61.back() & 0x80, 0) << c.what;
        }
    }
}

TEST_F(ResidentTest, PendingPopupStartsWhenDosAndTheDiskAreFree) {
    struct Case {
        const char* what;
        uint8_t inDos;
        std::function<void(ResidentTest&)> event;
        unsigned popups;
    } cases[] = {
        {"tick, DOS free", 0, [](ResidentTest& t) { t.m.tick(); }, 1},
        {"tick inside DOS", 1, [](ResidentTest& t) { t.m.tick(); }, 0},
        {"INT 28h inside DOS", 1, [](ResidentTest& t) { t.raise28(); }, 1},
        {"INT 28h outside DOS", 0, [](ResidentTest& t) { t.raise28(); }, 0},
        // Before DOS has kept the copy, the copy is still the current process.
        {"tick and INT 28h while still going resident", 0,
         [](ResidentTest& t) {
             uint16_t parent = t.m.currentPsp();
             t.m.setWord(farAt(DosDataSegment, DosCurrentPspOffset), t.m.copies.front()->psp);
             t.m.tick();
             t.setInDos(1);
             t.raise28();
             t.setInDos(0);
             t.m.setWord(farAt(DosDataSegment, DosCurrentPspOffset), parent);
         },
         0},
    };
    ModelCopy& copy = install();
    StubState& r = state(copy);
    probePopups();
    for (const Case& c : cases) {
        popups.clear();
        setInDos(c.inDos);
        m.pressKey(0x35, BiosAlt);
        m.pressKey(0x35, BiosAlt);  // pressed twice: still one pop-up
        c.event(*this);
        EXPECT_EQ(popups.size(), c.popups) << c.what;
        EXPECT_EQ(r.isr.popupPending, c.popups ? 0 : 1) << c.what;
        setInDos(0);
        m.tick();  // a pop-up left waiting starts at the next free tick
        EXPECT_EQ(popups.size(), 1u) << c.what;
        EXPECT_EQ(r.isr.popupPending, 0);
        EXPECT_EQ(r.popupActive, 0);
    }
}

// Where a pop-up held back by a call in progress comes: on the way out of that call, before
// its caller goes on, and never inside a nested call or a hardware interrupt.
TEST_F(ResidentTest, PendingPopupStartsOnTheWayOutOfTheCallThatHeldItBack) {
    using Events = std::vector<std::string>;
    ModelCopy& copy = install();
    StubState& r = state(copy);
    probePopups();
    // A program's own INT 1Ch handler that calls DOS (AH=30h) before it chains on.
    FarPtr ours1C = m.vector(0x1C);
    FarPtr callingHandler = m.addRoutine(0x9000, [this, ours1C](Regs& t) {
        events.push_back("handler calls DOS");
        Regs v{};
        v.ah = 0x30;
        intCall<0x21>(v);
        m.callFar(ours1C, t);
    });
    auto ab = [this] { m.typeKeys("ab\r"); };
    auto dosboxInDos = [this] { setInDos(0); };  // DOSBox keeps InDOS at 0 inside calls
    struct Case {
        const char* what;
        std::function<void()> run;
        Events expected;
    } cases[] = {
        {"line read, InDOS 1 as in MS-DOS",
         [&] {
             EXPECT_EQ(readLine({[&] { hotkey(); }, [&] { tick(); }, [&] { tick(); }, ab}), "ab\r\n");
         },
         {"hotkey", "tick", "tick", "popup", "back"}},
        {"line read, InDOS 0 as in DOSBox",
         [&] {
             readLine({[&] {
                           dosboxInDos();
                           hotkey();
                       },
                       [&] { tick(); }, [&] { tick(); }, ab});
         },
         {"hotkey", "tick", "tick", "popup", "back"}},
        {"a tick handler's DOS call nested in the read",
         [&] {
             m.setVector(0x1C, callingHandler);
             readLine({[&] {
                           dosboxInDos();
                           hotkey();
                       },
                       [&] { tick(); }, ab});
             m.setVector(0x1C, ours1C);
         },
         {"hotkey", "tick", "handler calls DOS", "popup", "back"}},
        // Outside DOS the handler's call ends inside IRQ 0: the timer path starts the pop-up.
        {"a tick handler's DOS call outside DOS",
         [&] {
             m.setVector(0x1C, callingHandler);
             hotkey();
             tick();
             m.setVector(0x1C, ours1C);
         },
         {"hotkey", "tick", "handler calls DOS", "popup"}},
        // The console functions are not counted: DOS's idle interrupt still starts the pop-up.
        {"key wait AH=08h",
         [&] {
             m.consoleIdleHook = [&](unsigned poll) {
                 if (poll == 0) hotkey();
                 if (poll == 1) {
                     events.push_back("key");
                     m.typeKeys("k");
                 }
             };
             Regs q{};
             q.ah = 0x08;
             intCall<0x21>(q);
             m.consoleIdleHook = nullptr;
             events.push_back("back");
             EXPECT_EQ(q.al, 'k');
         },
         {"hotkey", "popup", "key", "back"}},
        // EXEC lasts the child's whole life and is not counted.
        {"a child's read inside EXEC",
         [&] {
             m.execProgram = [&] {
                 readLine({[&] { hotkey(); }, [&] { tick(); }, ab});
                 dosExit(7);
             };
             Regs q{};
             q.ax = 0x4B00;
             intCall<0x21>(q);
             events.push_back("exec back");
             Regs s{};
             s.ah = 0x4D;
             intCall<0x21>(s);
             EXPECT_EQ(s.al, 7);
         },
         {"hotkey", "tick", "popup", "back", "exec back"}},
        // DOS ends the child inside its read (Ctrl-C): the read never returns, EXEC does.
        {"a child ended inside a counted call",
         [&] {
             m.execProgram = [&] { readLine({[] { throw ProgramEnded{0, false}; }}); };
             Regs q{};
             q.ax = 0x4B00;
             intCall<0x21>(q);
             m.consoleIdleHook = nullptr;
             events.push_back("exec back");
             EXPECT_EQ(r.isr.dosBusy, 0);
             hotkey();
             tick();
         },
         {"exec back", "hotkey", "tick", "popup"}},
        {"disk call",
         [&] {
             m.diskHook = [&](Regs& d) {
                 hotkey();
                 tick();
                 tick();
                 d.ax = 0x0100;
                 d.flags |= FlagCarry;
             };
             Regs q{};
             q.ah = 0x02;
             m.raise(0x13, q);
             m.diskHook = nullptr;
             events.push_back("back");
             EXPECT_EQ(q.ax, 0x0100) << "the disk call's result, not the pop-up's";
             EXPECT_NE(q.flags & FlagCarry, 0);
         },
         {"hotkey", "tick", "tick", "popup", "back"}},
    };
    for (const Case& c : cases) {
        popups.clear();
        events.clear();
        setInDos(0);
        c.run();
        EXPECT_EQ(events, c.expected) << c.what;
        for (const PopupContext& p : popups) EXPECT_EQ(p.irqInService, 0) << c.what;
        EXPECT_EQ(r.isr.popupPending, 0) << c.what;
        EXPECT_EQ(r.popupActive, 0) << c.what;
        EXPECT_EQ(r.isr.dosBusy, 0) << c.what;
        EXPECT_EQ(r.isr.diskBusy, 0) << c.what;
        r.isr.popupPending = 0;
    }
}

// A pop-up started on the way out of a DOS call leaves the call's result as DOS gave it.
TEST_F(ResidentTest, PopupOnTheWayOutKeepsTheCallsRegistersAndFlags) {
    ModelCopy& copy = install();
    StubState& r = state(copy);
    probePopups();
    Regs calls[4] = {};
    calls[0].ah = 0x3E;  // close a handle never opened: carry, AX = 6
    calls[0].bx = 0x0013;
    calls[1].ah = 0x30;    // version in AX, BX, CX
    calls[2].ax = 0x3509;  // vector in ES:BX
    calls[3].ax = 0x4400;  // not served by the model: carry, AX = 1
    for (Regs& call : calls) {
        call.si = 0x1234;
        call.di = 0x5678;
        call.dx = 0x9ABC;
        call.flags = FlagInterrupt | FlagZero;
        Regs plain = call;
        intCall<0x21>(plain);
        ASSERT_TRUE(popups.empty());
        // The hotkey came while DOS was busy at the tick: the next call's return starts it.
        setInDos(1);
        m.pressKey(0x35, BiosAlt);
        m.tick();
        setInDos(0);
        ASSERT_EQ(r.isr.popupPending, 1);
        Regs withPopup = call;
        intCall<0x21>(withPopup);
        EXPECT_EQ(popups.size(), 1u) << std::hex << call.ax;
        popups.clear();
        EXPECT_EQ(std::memcmp(&withPopup, &plain, sizeof plain), 0) << std::hex << call.ax;
    }
}

TEST_F(ResidentTest, PopupLendsAndReturnsProcessDtaCriticalErrorBreakAndStack) {
    struct Case {
        uint8_t breakOn;
        uint16_t slots;  // pspSlotCount kept from going resident, or cut to 0
    } cases[] = {{1, 1}, {0, 1}, {1, 0}};
    ModelCopy& copy = install();
    StubState& r = state(copy);
    uint16_t slots = r.pspSlotCount;
    ASSERT_EQ(slots, 1);
    probePopups();
    for (const Case& c : cases) {
        popups.clear();
        r.pspSlotCount = resident(copy).pspSlotCount = c.slots;  // the stub's and the mapped part's
        dosSetBreak(c.breakOn);
        FarPtr foreignDta = farAt(0x5000, 0x0080), foreignStack = farAt(0x5000, 0xFFF0);
        FarPtr foreign24 = farAt(0x5000, 0x1234);
        dosSetDta(foreignDta);
        m.setVector(0x24, foreign24);
        setModelStack(foreignStack);
        uint16_t foregroundPsp = m.currentPsp();
        m.pressKey(0x35, BiosAlt);
        m.tick();
        ASSERT_EQ(popups.size(), 1u);
        const PopupContext& in = popups[0];
        EXPECT_EQ(in.psp, c.slots ? copy.psp : foregroundPsp);
        EXPECT_TRUE(farEqual(in.dta, resident(copy).ownDta));
        EXPECT_TRUE(farEqual(in.criticalError, entry(copy, FlagCaptureEntry)));
        EXPECT_EQ(in.breakState, 0);
        EXPECT_TRUE(farEqual(in.stack, farAt(copy.psp, r.isr.popupStackTop)));
        EXPECT_EQ(in.popupActive, 1);
        EXPECT_EQ(m.currentPsp(), foregroundPsp);
        EXPECT_TRUE(farEqual(dosGetDta(), foreignDta));
        EXPECT_TRUE(farEqual(m.vector(0x24), foreign24));
        EXPECT_EQ(dosGetBreak(), c.breakOn);
        EXPECT_TRUE(farEqual(modelStack(), foreignStack));
        EXPECT_EQ(r.popupActive, 0);
    }
}

TEST_F(ResidentTest, CriticalErrorDuringPopupIsIgnoredAndFlagsCaptured) {
    ModelCopy& copy = install();
    StubState& r = state(copy);
    Regs e{};
    e.ax = 0x3801;  // a failing read of drive B:
    e.flags = FlagCarry | FlagInterrupt;
    m.callFar(entry(copy, FlagCaptureEntry), e);
    EXPECT_EQ(e.ax, 0);
    EXPECT_EQ(r.isr.capturedFlags, FlagCarry | FlagInterrupt);
}

TEST_F(ResidentTest, DiskWrapperCountsTheCallAndPassesResultsAndFlags) {
    ModelCopy& copy = install();
    StubState& r = state(copy);
    struct Case {
        uint16_t ax;
        bool fails;
    } cases[] = {{0x0800, false}, {0x0201, true}};
    for (const Case& c : cases) {
        uint16_t busyInside = 0;
        m.diskHook = [&](Regs& d) {
            busyInside = r.isr.diskBusy;
            EXPECT_EQ(d.ax, c.ax) << "the caller's registers reach the BIOS";
            EXPECT_EQ(d.dx, 0x0080);
            d.bx = 0x0004;
            d.cx = 0x4F12;
            d.dx = 0x0101;
            d.es = 0xF000;
            d.di = 0xEFC7;
            d.ax = c.fails ? 0x8000 : 0x0000;
            if (c.fails)
                d.flags |= FlagCarry;
            else
                d.flags &= (uint16_t)~FlagCarry;
        };
        Regs q{};
        q.ax = c.ax;
        q.dx = 0x0080;
        m.raise(0x13, q);
        EXPECT_EQ(busyInside, 1);
        EXPECT_EQ(r.isr.diskBusy, 0);
        EXPECT_EQ(q.ax, c.fails ? 0x8000 : 0x0000) << "AX comes back, not the capture's 0";
        EXPECT_EQ(q.bx, 0x0004);
        EXPECT_EQ(q.cx, 0x4F12);
        EXPECT_EQ(q.dx, 0x0101);
        EXPECT_EQ(q.es, 0xF000);
        EXPECT_EQ(q.di, 0xEFC7);
        EXPECT_EQ((q.flags & FlagCarry) != 0, c.fails);
        EXPECT_EQ((r.isr.capturedFlags & FlagCarry) != 0, c.fails) << "the flags pass through the capture";
    }
}

}  // namespace
