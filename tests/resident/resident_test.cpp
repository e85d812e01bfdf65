// Tests of the resident kernel on the PC model: going resident, the handlers, the pop-up switch, control.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "platform/dosapi.h"
#include "platform/far.h"
#include "platform/host/model_isr.h"
#include "platform/host/pcmodel.h"
#include "platform/intcall.h"
#include "platform/isr.h"
#include "resident/resident.h"
#include "program.h"

namespace {

const uint8_t HookedVectors[] = {0x09, 0x13, 0x1C, 0x28, 0x21};

// What the pop-up run saw of the machine: recorded by a probe on INT 10h, which the pop-up
// reaches with its beep when the screen is in a graphics mode.
struct PopupContext {
    uint16_t psp;
    FarPtr dta;
    FarPtr criticalError;
    uint8_t breakState;
    FarPtr stack;
    uint16_t popupActive;
    uint8_t irqInService;  // the interrupt controller's in-service register
};

class ResidentTest : public ::testing::Test {
public:
    PcModel m;
    std::vector<PopupContext> popups;
    std::vector<std::string> events;  // "popup" for each pop-up, and what a test notes

    // A copy that does what the start-up does around the resident kernel: the resident-copy
    // check, then the settings a file would give, then going resident.
    ModelCopy& install(const std::function<void(Program&)>& setup = {}) {
        m.entryPoint = [setup] {
            residentCopyCheck("HELP.HLP");
            program().source.frameCount = 1;  // the pop-up runs, and beeps in a graphics mode
            if (setup) setup(program());
            goResident();
        };
        ModelCopy& copy = m.load("HELP.HLP");
        m.run(copy);
        return copy;
    }
    // A second copy started with the given first argument: its exit status.
    int control(const char* arg, std::string* out = nullptr) {
        m.entryPoint = [arg] {
            residentCopyCheck(arg);
            dosExit(99);  // no copy found
        };
        ModelCopy& copy = m.load(arg);
        int status = m.run(copy);
        if (out) *out = copy.out;
        return status;
    }
    StubState& state(ModelCopy& copy) { return *copy.stub; }
    ResidentState& resident(ModelCopy& copy) { return copy.program->resident; }
    // Where a copy's entry point lies, asked as that copy's own code would ask.
    FarPtr entry(ModelCopy& copy, Handler h) {
        Program* saved = m.active;
        m.active = copy.program.get();
        FarPtr at = handlerAddress(h);
        m.active = saved;
        return at;
    }

    void probePopups() {
        m.setVideoMode(0x04);  // CGA graphics: the pop-up only beeps
        FarPtr bios = m.vector(0x10);
        m.setVector(0x10, m.addRoutine(0xF100, [this, bios](Regs& r) {
            if (r.ah == 0x0E && r.al == 0x07) {
                Regs b{};
                b.ax = 0x3300;
                intCall<0x21>(b);
                popups.push_back({m.currentPsp(),
                                  farAt(m.word(farAt(DosDataSegment, DosDtaOffset + 2)),
                                        m.word(farAt(DosDataSegment, DosDtaOffset))),
                                  m.vector(0x24), b.dl, modelStack(), stubState().popupActive, m.picInService});
                events.push_back("popup");
            }
            m.callFar(bios, r);
        }));
    }
    void setInDos(uint8_t v) { m.mem[(DosDataSegment << 4) + DosInDosOffset] = v; }
    bool keyWaiting() {
        Regs r{};
        r.ah = 0x01;
        m.raise(0x16, r);
        return (r.flags & FlagZero) == 0;
    }
    uint16_t readBiosKey() {
        Regs r{};
        r.ah = 0x00;
        m.raise(0x16, r);
        return r.ax;
    }
    void raise28() {
        Regs r{};
        m.raise(0x28, r);
    }
    void hotkey() {
        events.push_back("hotkey");
        m.pressKey(0x35, BiosAlt);
    }
    void tick() {
        events.push_back("tick");
        m.tick();
    }
    // A line read from standard input, INT 21h AH=3Fh on handle 0; whenever DOS polls for a key
    // the next of steps runs (hotkey, ticks, keys typed), and "back" is noted once DOS returns.
    std::string readLine(std::vector<std::function<void()>> steps) {
        m.consoleIdleHook = [steps](unsigned poll) {
            if (poll < steps.size()) steps[poll]();
        };
        char buf[64] = {};
        Regs q{};
        q.ah = 0x3F;
        q.bx = 0;
        q.cx = sizeof buf;
        q.dx = dataOffset(buf);
        intCall<0x21>(q);
        m.consoleIdleHook = nullptr;
        events.push_back("back");
        EXPECT_EQ(q.flags & FlagCarry, 0);
        return std::string(buf, (q.flags & FlagCarry) ? 0 : q.ax);
    }
};

TEST_F(ResidentTest, GoingResidentRecordsDosAndHooksItsVectors) {
    FarPtr before[5];
    for (int i = 0; i < 5; ++i) before[i] = m.vector(HookedVectors[i]);
    ModelCopy& copy = install();
    StubState& r = state(copy);
    EXPECT_TRUE(copy.resident);
    EXPECT_EQ(copy.exitStatus, 0);
    EXPECT_EQ(copy.paragraphs, 3072);
    EXPECT_EQ(r.isr.popupStackSegment, copy.psp);
    EXPECT_EQ(r.isr.popupStackTop, 3072 * 16 - PopupTopBytes);  // the link table and margin above
    EXPECT_TRUE(farEqual(r.inDosFlag, farAt(DosDataSegment, DosInDosOffset)));
    EXPECT_EQ(r.ownPsp, copy.psp);
    EXPECT_TRUE(farEqual(resident(copy).ownDta, farAt(copy.psp, 0x80)));
    const FarPtr* saved[] = {&r.isr.previousKeyboard, &r.isr.previousDisk, &r.isr.previousTimer, &r.isr.previousIdle,
                             &r.isr.previousDos};
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(farEqual(*saved[i], before[i])) << std::hex << (int)HookedVectors[i];
        EXPECT_EQ(m.vector(HookedVectors[i]).segment, copy.psp);
        EXPECT_TRUE(m.hasRoutine(m.vector(HookedVectors[i])));
    }
    EXPECT_EQ(r.controlVector, 0x60);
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
        for (size_t i = 0; i < c.found.size(); ++i) EXPECT_EQ(r.PspSlots[i], c.found[i]);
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
    FarPtr before[5];
    for (int i = 0; i < 5; ++i) before[i] = m.vector(HookedVectors[i]);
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
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(farEqual(m.vector(HookedVectors[i]), before[i]));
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
    EXPECT_EQ(state(again).controlVector, 0x60);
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
    EXPECT_EQ(state(again).controlVector, 0x60);
}

TEST_F(ResidentTest, RemovalRefusedWhenAnotherProgramHookedInAfter) {
    ModelCopy& copy = install();
    for (uint8_t vector : {0x09, 0x21}) {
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

TEST_F(ResidentTest, ControlVectorIsTheLowestFreeOneAndTheSearchCoversAllEight) {
    FarPtr foreign = m.addRoutine(0x9000, [](Regs&) {});
    // 60h taken by another program: the copy claims 61h, and a second copy finds it there.
    m.setVector(0x60, foreign);
    ModelCopy& first = install();
    EXPECT_EQ(state(first).controlVector, 0x61);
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
    EXPECT_EQ(state(copy).controlVector, 0);
    EXPECT_EQ(control("-u"), 99) << "no copy is found";
}

}  // namespace
