// popup_script: the model's pictures of a pop-up run over the prepared screen, for the DOSBox check.
// popup_script [--mono] HELPFILE OUTFILE KEY...: OUTFILE gets the 4000 screen bytes (character,
// attribute) each time the pop-up waits for a key, then once more after it has ended. Keys are
// xdotool names; --mono runs it in the monochrome text mode 7.
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include "platform/host/pcmodel.h"
#include "platform/screen.h"
#include "source/frameindex.h"
#include "source/hyperfile.h"
#include "startup/loader.h"
#include "program.h"
#include "viewer/viewer.h"
#include "popup_scene.h"

int main(int argc, char** argv) {
    bool mono = argc > 1 && std::string(argv[1]) == "--mono";
    if (mono) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: popup_script [--mono] HELPFILE OUTFILE KEY...\n");
        return 2;
    }
    // INT 16h AH=00h results: AH scan code, AL character.
    const std::map<std::string, uint16_t> named = {
        {"Tab", 0x0F09},   {"shift+Tab", 0x0F00}, {"Return", 0x1C0D}, {"Escape", 0x011B},    {"F3", 0x3D00},
        {"F10", 0x4400},   {"Home", 0x4700},      {"Up", 0x4800},     {"Prior", 0x4900},     {"Left", 0x4B00},
        {"Right", 0x4D00}, {"Down", 0x5000},      {"Next", 0x5100},   {"End", 0x4F00},       {"F1", 0x3B00},
        {"F2", 0x3C00},    {"F4", 0x3E00},        {"space", 0x3920},  {"BackSpace", 0x0E08}, {"slash", 0x352F},
    };
    std::vector<uint16_t> keys;
    for (int i = 3; i < argc; ++i) {
        std::string k = argv[i];
        if (named.count(k)) {
            keys.push_back(named.at(k));
        } else if (k.size() == 1) {
            keys.push_back((uint16_t)(0x1E00 | (uint8_t)k[0]));
        } else {
            std::fprintf(stderr, "unknown key %s\n", k.c_str());
            return 2;
        }
    }
    PcModel model;
    model.setVideoMode(mono ? 7 : 3);
    std::string pictures;
    const uint32_t page = mono ? 0xB0000 : 0xB8000;
    auto picture = [&] { pictures.append(reinterpret_cast<const char*>(model.mem + page), 4000); };
    ModelCopy& copy = model.load("");
    // readKey raises INT 28h while no key waits: there the picture is taken and a key typed.
    size_t next = 0;
    model.setVector(0x28, model.addRoutine(0xC800, [&](Regs&) {
        picture();
        if (next < keys.size()) {
            uint16_t key = keys[next++];
            model.queueKey((uint8_t)key, (uint8_t)(key >> 8));
        }
    }));
    bool loaded = false;
    model.entryPoint = [&] {
        if (loadHelpFile(argv[1]) != LoadResult::Loaded) return;
        loaded = true;
        screenInit();
        preparePopupScene();
        runPopup();
        picture();
    };
    model.run(copy);
    if (!loaded) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    std::ofstream(argv[2], std::ios::binary) << pictures;
    return 0;
}
