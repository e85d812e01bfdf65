// The PC model's DOS test fixture: a model, a folder of files, a copy run with a body of the test's own; the MCB chain as a program walks it.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "platform/cpu.h"
#include "platform/dosapi.h"
#include "platform/heap.h"
#include "platform/host/pcmodel.h"
#include "platform/intcall.h"
#include "resident/resident.h"
#include "program.h"

namespace fs = std::filesystem;

inline Regs dosCall(Regs r) {
    intCall<0x21>(r);
    return r;
}

struct Block {
    uint16_t segment;  // of the control block
    char type;
    uint16_t owner;
    uint16_t size;
};

// The chain as a program walks it: from the word at ES:(BX-2) of AH=52h to the 'Z' block.
inline std::vector<Block> walkChain() {
    std::vector<Block> chain;
    FarPtr lists = dosListOfLists();
    uint16_t seg = peek16(farAt(lists.segment, (uint16_t)(lists.offset - 2)));
    for (int guard = 0; guard < 1000; ++guard) {
        Block b{seg, (char)peek8(farAt(seg, 0)), peek16(farAt(seg, 1)), peek16(farAt(seg, 3))};
        chain.push_back(b);
        if (b.type != 'M') break;
        seg = (uint16_t)(seg + b.size + 1);
    }
    return chain;
}

inline std::vector<Block> blocksOwnedBy(uint16_t psp) {
    std::vector<Block> owned;
    for (const Block& b : walkChain())
        if (b.owner == psp) owned.push_back(b);
    return owned;
}

class DosModelTest : public ::testing::Test {
protected:
    PcModel m;
    fs::path dir;

    void SetUp() override {
        char pattern[] = "/tmp/dosmodel-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        std::ofstream(dir / "sample.hlp", std::ios::binary) << "0123456789ABCDEF";
        fs::create_directory(dir / "sub");
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }

    // Runs body as the start-up of a fresh copy; its exit status.
    int runAs(std::function<void()> body, const std::string& tail = "") {
        m.entryPoint = std::move(body);
        return m.runProgram(tail);
    }
};
