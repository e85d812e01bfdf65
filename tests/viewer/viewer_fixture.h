// The viewer tests' fixture: a copy of the program on the PC model, help text, keys typed, screens taken.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include "platform/host/pcmodel.h"
#include "platform/screen.h"
#include "source/frameindex.h"
#include "startup/loader.h"
#include "program.h"
#include "viewer/viewer.h"

namespace {

// Keys as INT 16h AH=00h gives them: AH scan code, AL character.
enum : uint16_t {
    Tab = 0x0F09,
    ShiftTab = 0x0F00,
    Enter = 0x1C0D,
    CtrlEnter = 0x1C0A,
    Esc = 0x011B,
    F3 = 0x3D00,
    F10 = 0x4400,
    Home = 0x4700,
    Up = 0x4800,
    PgUp = 0x4900,
    Left = 0x4B00,
    Right = 0x4D00,
    Down = 0x5000,
    PgDn = 0x5100,
    F1 = 0x3B00,
    F2 = 0x3C00,
    F4 = 0x3E00,
    End = 0x4F00,
    Space = 0x3920,
    Backspace = 0x0E08,
    Slash = 0x352F,
    CtrlPgUp = 0x8400,
    CtrlPgDn = 0x7600,
    Pause = 0xFFFF,  // not a key: 20 BIOS ticks (over a second) pass before the next key
};
inline uint16_t letter(char c) { return (uint16_t)(0x1E00 | (uint8_t)c); }

// One thing the user does while the viewer waits: a key, or with the model's mouse driver a
// press of a button over a cell (1-based), or notches of the wheel.
struct Step {
    uint16_t key = 0;
    int button = -1;  // 0 left, 1 right
    int column = 0, row = 0;
    int wheel = 0;
    Step(uint16_t k) : key(k) {}
    Step() = default;
};
[[maybe_unused]] Step click(int column, int row, int button = 0) {
    Step s;
    s.button = button;
    s.column = column;
    s.row = row;
    return s;
}
[[maybe_unused]] Step rightClick(int column, int row) { return click(column, row, 1); }
[[maybe_unused]] Step wheel(int notches) {
    Step s;
    s.wheel = notches;
    return s;
}

inline std::string pad(const std::string& s) { return (s + std::string(80, ' ')).substr(0, 80); }

// A screen as 25 rows of text and 25 rows of attribute marks ('.' 0x07, '#' 0x0F, '=' 0x70).
struct Shot {
    std::string text, attrs;
    std::string row(int r) const { return text.substr((r - 1) * 81, 80); }
    std::string attrRow(int r) const { return attrs.substr((r - 1) * 81, 80); }
};

class ViewerTest : public ::testing::Test {
protected:
    PcModel model;
    ModelCopy* copy = nullptr;
    std::string path;
    std::vector<Step> script;
    size_t nextKey = 0;
    std::vector<Shot> shots;  // the screen each time the viewer waited for a key

    void SetUp() override {
        static int serial = 0;
        path =
            testing::TempDir() + "tavik_viewer_" + std::to_string(getpid()) + "_" + std::to_string(serial++) + ".hlp";
        model.setVideoMode(3);
    }
    void TearDown() override { std::remove(path.c_str()); }

    // Runs body as a fresh copy of the program.
    void asProgram(const std::function<void()>& body) {
        copy = &model.load("");
        model.entryPoint = body;
        model.run(*copy);
    }

    // Runs body as a fresh copy of the program, with the help text loaded as the start-up
    // loads it (the automatic-link index included).
    void withHelp(const std::string& help, const std::function<void()>& body) {
        {
            std::ofstream out(path, std::ios::binary);
            out << help;
        }
        asProgram([&] {
            ASSERT_EQ(loadHelpFile(path.c_str()), LoadResult::Loaded);
            screenInit();
            body();
        });
    }

    // The keys the user presses, one each time the viewer waits for a key: readKey raises
    // INT 28h while no key is waiting, and there the screen is taken and the next key typed.
    template <class Key>
    void keys(const std::vector<Key>& k) {
        keys(std::vector<Step>(k.begin(), k.end()));
    }
    void keys(std::vector<Step> k) {
        script = std::move(k);
        nextKey = 0;
        shots.clear();
        FarPtr idle = model.addRoutine(0xC800, [this](Regs&) {
            shots.push_back(Shot{model.screenText(), model.screenAttrs()});
            if (nextKey < script.size() && script[nextKey].key == Pause) {
                model.tick(20);
                ++nextKey;
            }
            if (nextKey < script.size()) {
                const Step& step = script[nextKey++];
                if (step.button >= 0)
                    model.mouseClick(step.button, step.column, step.row);
                else if (step.wheel != 0)
                    model.mouseWheel(step.wheel);
                else
                    model.queueKey((uint8_t)step.key, (uint8_t)(step.key >> 8));
            }
        });
        model.setVector(0x28, idle);
    }

    Shot now() const { return Shot{model.screenText(), model.screenAttrs()}; }

    static int16_t show(int16_t frame) {
        program().viewer.currentFrame = frame;
        if (showFrame(frame) != 0) return -1;
        return navigateLinks(*program().viewer.links);
    }
};

}  // namespace
