// Benchmark: drawing a 22-line frame with automatic links over 1024 frames against links off.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include "platform/host/pcmodel.h"
#include "platform/screen.h"
#include "source/frameindex.h"
#include "source/hyperfile.h"
#include "startup/loader.h"
#include "program.h"
#include "viewer/viewer.h"

namespace {

// 1024 frame names of help-file shape: commands, capitalised topics, a few short ones.
std::string frameName(int i) {
    static const char* stems[] = {"copy", "Copy", "DIR",  "Format", "mode",  "Path", "set",  "Echo",
                                  "Disk", "file", "Help", "Key",    "print", "Time", "Date", "Type"};
    std::string name = stems[i % 16];
    if (i >= 16) name += std::to_string(i / 16);
    return name;
}

std::string helpFile() {
    std::string help = ".REMARK AUTO\n.FRAME Overview\n.TITLE Benchmark\n";
    static const char* words[] = {"the",  "copy", "of",  "a",    "file", "Format", "to", "disk",
                                  "with", "DIR",  "and", "Path", "set",  "Time7",  "or", "Help"};
    unsigned seed = 7;
    for (int line = 0; line < 22; ++line) {
        std::string text;
        while (text.size() < 66) {
            seed = seed * 1103515245u + 12345u;
            text += words[(seed >> 16) % 16];
            text += (seed >> 8) % 7 == 0 ? ", " : " ";
        }
        help += text + "\n";
    }
    for (int i = 0; i < 1023; ++i) help += ".FRAME " + frameName(i) + "\nText of the frame.\n";
    return help;
}

// Draws the frame n times; Esc leaves each display at once.
__attribute__((noinline)) void drawFrames(PcModel& model, int n) {
    for (int i = 0; i < n; ++i) {
        model.queueKey(0x1B, 0x01);
        program().viewer.currentFrame = 0;
        if (showFrame(0) == 0) navigateLinks(*program().viewer.links);
    }
}
// Separate bodies, so the two are not folded into one function and callgrind tells them apart.
__attribute__((noinline)) void benchAutoLinks(PcModel& model, int n) {
    program().source.autoLinks = 1;
    drawFrames(model, n);
}
__attribute__((noinline)) void benchLinksOff(PcModel& model, int n) {
    program().source.autoLinks = 0;
    drawFrames(model, n);
}

}  // namespace

int main(int argc, char** argv) {
    // viewer_bench [auto|off|both] [draws]: callgrind runs one side at a time.
    std::string which = argc > 1 ? argv[1] : "both";
    int draws = argc > 2 ? std::atoi(argv[2]) : 200;
    std::string path = "/tmp/tavik_viewer_bench_" + std::to_string(getpid()) + ".hlp";
    {
        std::ofstream out(path, std::ios::binary);
        out << helpFile();
    }
    PcModel model;
    model.setVideoMode(3);
    ModelCopy& copy = model.load("");
    model.entryPoint = [&] {
        Program& p = program();
        if (loadHelpFile(path.c_str()) != LoadResult::Loaded) {
            std::fprintf(stderr, "cannot load %s\n", path.c_str());
            return;
        }
        screenInit();
        std::printf("frames %d, draws %d\n", p.source.frameCount, draws);
        for (const char* side : {"auto", "off"}) {
            if (which != "both" && which != side) continue;
            bool on = std::strcmp(side, "auto") == 0;
            p.source.autoLinks = on ? 1 : 0;
            drawFrames(model, 1);  // the file's first read outside the measurement
            auto start = std::chrono::steady_clock::now();
            if (on)
                benchAutoLinks(model, draws);
            else
                benchLinksOff(model, draws);
            double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            std::printf("links %-4s %8.1f us per draw\n", side, us / draws);
        }
    };
    model.run(copy);
    std::remove(path.c_str());
    return 0;
}
