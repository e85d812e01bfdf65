// The resident kernel's test fixture: a PC model with copies going resident, popping up and controlled by a second copy.
#pragma once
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

const uint8_t HookedVectors[] = {0x09, 0x13, 0x1C, 0x28, 0x21, 0x16};
constexpr int HookedCount = sizeof HookedVectors;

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
    bool mouseFree;        // the stub let the pop-up call the mouse driver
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
                                  m.vector(0x24), b.dl, modelStack(), stubState().popupActive, m.picInService,
                                  program().viewer.mouseFree});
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
