// Tests of the PC model's memory above 640 KB: DOS 5 upper memory, an XMS driver's UMBs, an EMS 4.0 driver.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "platform/far.h"
#include "platform/host/pcmodel.h"
#include "platform/intcall.h"

namespace {

Regs dos(uint16_t ax, uint16_t bx = 0) {
    Regs r = {};
    r.ax = ax;
    r.bx = bx;
    intCall<0x21>(r);
    return r;
}

Regs ems(uint16_t ax, uint16_t bx = 0, uint16_t dx = 0) {
    Regs r = {};
    r.ax = ax;
    r.bx = bx;
    r.dx = dx;
    intCall<0x67>(r);
    return r;
}

bool failed(const Regs& r) { return (r.flags & FlagCarry) != 0; }

// The chain from the first block, as a program walks it: segment and type of each block.
std::vector<std::pair<uint16_t, char>> chain(PcModel& m) {
    std::vector<std::pair<uint16_t, char>> out;
    uint16_t seg = m.word(farAt(0x00B2, 0x0100));
    for (int guard = 0; guard < 100; ++guard) {
        char type = (char)m.at(farAt(seg, 0));
        out.push_back({seg, type});
        if (type != 'M') break;
        seg = (uint16_t)(seg + m.word(farAt(seg, 3)) + 1);
    }
    return out;
}

TEST(UpperMemoryModel, LinkAndStrategyReachTheUpperBlocks) {
    PcModel m;
    EXPECT_TRUE(failed(dos(0x5803, 1))) << "no upper memory: nothing to link";
    m.addUpperMemory(0xD000, 0x0FFF);
    EXPECT_EQ(dos(0x5802).al, 0);
    EXPECT_EQ(chain(m).back().first + 1 + m.word(farAt(chain(m).back().first, 3)), 0x9FFF)
        << "unlinked, the chain ends below the link block";
    ASSERT_FALSE(failed(dos(0x5803, 1)));
    EXPECT_EQ(dos(0x5802).al, 1);
    std::vector<std::pair<uint16_t, char>> linked = chain(m);
    ASSERT_GE(linked.size(), 2u);
    EXPECT_EQ(linked[linked.size() - 2], (std::pair<uint16_t, char>{0x9FFF, 'M'}));
    EXPECT_EQ(linked.back(), (std::pair<uint16_t, char>{0xD000, 'Z'}));

    EXPECT_TRUE(failed(dos(0x5801, 0x0003))) << "no fit beyond last fit";
    ASSERT_FALSE(failed(dos(0x5801, 0x0041)));
    EXPECT_EQ(dos(0x5800).ax, 0x0041);
    Regs high = dos(0x4800, 0x0C00);
    ASSERT_FALSE(failed(high));
    EXPECT_EQ(high.ax, 0xD001);
    Regs more = dos(0x4800, 0x0400);
    EXPECT_TRUE(failed(more)) << "upper memory only: the 3FEh left are too few";
    EXPECT_EQ(more.bx, 0x03FE);
    ASSERT_FALSE(failed(dos(0x5801, 0x0082)));  // upper first, last fit
    Regs top = dos(0x4800, 0x0100);
    EXPECT_EQ(top.ax + 0x0100, 0xE000) << "the top of the upper block";
    Regs low = dos(0x4800, 0x0400);
    ASSERT_FALSE(failed(low));
    EXPECT_LT(low.ax, 0x9FFF) << "upper memory first, then conventional";
    ASSERT_FALSE(failed(dos(0x5803, 0)));
    EXPECT_EQ(chain(m).back().second, 'Z');
}

TEST(UpperMemoryModel, WithoutUpperMemoryUpperOnlyTakesConventionalMemory) {
    PcModel m;
    dos(0x5801, 0x0040);
    Regs r = dos(0x4800, 0x0100);
    ASSERT_FALSE(failed(r));
    EXPECT_LT(r.ax, 0xA000);
}

TEST(UpperMemoryModel, AProgramsUpperBlocksGoWithItWhetherOrNotLinked) {
    PcModel m;
    m.addUpperMemory(0xD000, 0x0FFF);
    uint16_t block = 0;
    m.entryPoint = [&] {
        dos(0x5801, 0x0040);
        block = dos(0x4800, 0x0100).ax;
        dos(0x5801, 0x0000);
    };
    EXPECT_EQ(m.runProgram(""), 0);
    EXPECT_EQ(block, 0xD001);
    EXPECT_EQ(m.word(farAt(0xD000, 1)), 0) << "freed at the program's end";
}

TEST(UpperMemoryModel, XmsHandsOutUpperBlocksOutsideTheChain) {
    PcModel m;
    m.addXmsUpperMemory(0xC800, 0x0800);
    Regs found = {};
    found.ax = 0x4300;
    intCall<0x2F>(found);
    EXPECT_EQ(found.al, 0x80);
    Regs entry = {};
    entry.ax = 0x4310;
    intCall<0x2F>(entry);
    FarPtr xms = farAt(entry.es, entry.bx);
    auto call = [&](uint8_t ah, uint16_t dx) {
        Regs r = {};
        r.ah = ah;
        r.dx = dx;
        callFar(xms, r);
        return r;
    };
    Regs big = call(0x10, 0x0900);
    EXPECT_EQ(big.ax, 0);
    EXPECT_EQ(big.bl, 0xB0);
    EXPECT_EQ(big.dx, 0x0800) << "the largest block there is";
    Regs a = call(0x10, 0x0300);
    EXPECT_EQ(a.ax, 1);
    EXPECT_EQ(a.bx, 0xC800);
    Regs b = call(0x10, 0x0500);
    EXPECT_EQ(b.bx, 0xCB00);
    EXPECT_EQ(call(0x10, 0x0001).bl, 0xB1) << "none left";
    EXPECT_EQ(m.xmsUpperBlocksInUse(), 2u);
    EXPECT_EQ(call(0x11, 0xC900).bl, 0xB2) << "not the start of a block";
    EXPECT_EQ(call(0x11, a.bx).ax, 1);
    EXPECT_EQ(call(0x11, b.bx).ax, 1);
    EXPECT_EQ(m.xmsUpperBlocksInUse(), 0u);
    EXPECT_EQ(call(0x10, 0x0800).bx, 0xC800) << "the halves joined again";
}

TEST(EmsModel, PagesKeepTheirBytesAcrossMappingsAndContextsComeBack) {
    PcModel m;
    m.addEms(0xE000, 8);
    FarPtr v = m.vector(0x67);
    EXPECT_EQ(std::memcmp(&m.at(farAt(v.segment, 0x000A)), "EMMXXXX0", 8), 0);
    EXPECT_EQ(ems(0x4000).ah, 0);
    EXPECT_EQ(ems(0x4100).bx, 0xE000);
    EXPECT_EQ(ems(0x4600).al, 0x40);
    struct Refusal {
        uint16_t pages;
        uint8_t status;
    } refusals[] = {{0, 0x89}, {9, 0x87}};
    for (const Refusal& c : refusals) EXPECT_EQ(ems(0x4300, c.pages).ah, c.status) << c.pages;
    Regs a = ems(0x4300, 3), b = ems(0x4300, 5);
    ASSERT_EQ(a.ah, 0);
    ASSERT_EQ(b.ah, 0);
    EXPECT_EQ(ems(0x4300, 1).ah, 0x88) << "none free";
    EXPECT_EQ(ems(0x4200).bx, 0);
    EXPECT_EQ(ems(0x4B00).bx, 3) << "the system handle and two";
    EXPECT_EQ(ems(0x4C00, 0, b.dx).bx, 5);

    // a's pages 0 and 1 in physical pages 0 and 1, with a pattern each.
    ASSERT_EQ(ems(0x4400, 0, a.dx).ah, 0);
    ASSERT_EQ(ems(0x4401, 1, a.dx).ah, 0);
    m.at(farAt(0xE000, 0x0010)) = 0xA0;
    m.at(farAt(0xE400, 0x0010)) = 0xA1;
    ASSERT_EQ(ems(0x4700, 0, a.dx).ah, 0);
    EXPECT_EQ(ems(0x4700, 0, a.dx).ah, 0x8D) << "one saved context a handle";
    ASSERT_EQ(ems(0x4400, 4, b.dx).ah, 0);
    EXPECT_EQ(m.at(farAt(0xE000, 0x0010)), 0) << "b's page is fresh";
    m.at(farAt(0xE000, 0x0010)) = 0xB4;
    EXPECT_EQ(ems(0x4401, 3, a.dx).ah, 0x8A);
    EXPECT_EQ(ems(0x4404, 0, a.dx).ah, 0x8B);
    EXPECT_EQ(ems(0x4400, 0, 0x0030).ah, 0x83);
    EXPECT_EQ(ems(0x4500, 0, a.dx).ah, 0x86) << "a saved context keeps its handle";
    ASSERT_EQ(ems(0x4800, 0, a.dx).ah, 0);
    EXPECT_EQ(m.at(farAt(0xE000, 0x0010)), 0xA0) << "a's mapping and bytes are back";
    EXPECT_EQ(m.at(farAt(0xE400, 0x0010)), 0xA1);
    EXPECT_EQ(ems(0x4800, 0, a.dx).ah, 0x8E);

    // AH=4Eh: the mapping taken and given back whole.
    uint8_t saved[8];
    Regs size = ems(0x4E03);
    EXPECT_EQ(size.al, sizeof saved);
    Regs get = {};
    get.ax = 0x4E00;
    get.di = dataOffset(saved);
    intCall<0x67>(get);
    ASSERT_EQ(get.ah, 0);
    ASSERT_EQ(ems(0x4400, 4, b.dx).ah, 0);
    EXPECT_EQ(m.at(farAt(0xE000, 0x0010)), 0xB4) << "b's byte stayed on its page";
    Regs set = {};
    set.ax = 0x4E01;
    set.si = dataOffset(saved);
    intCall<0x67>(set);
    ASSERT_EQ(set.ah, 0);
    EXPECT_EQ(m.at(farAt(0xE000, 0x0010)), 0xA0);

    EXPECT_EQ(ems(0x4500, 0, a.dx).ah, 0);
    EXPECT_EQ(ems(0x4500, 0, a.dx).ah, 0x83);
    EXPECT_EQ(m.emsFreePages(), 3u);
    EXPECT_EQ(m.emsOpenHandles(), 1u);
    EXPECT_EQ(m.at(farAt(0xE000, 0x0010)), 0xA0) << "a freed page leaves the frame as it was";
}

TEST(EmsModel, TheHookRunsInsideTheCall) {
    PcModel m;
    m.addEms(0xE000, 4);
    std::vector<uint8_t> seen;
    m.emsHook = [&](Regs& r) { seen.push_back(r.ah); };
    ems(0x4000);
    ems(0x4200);
    EXPECT_EQ(seen, (std::vector<uint8_t>{0x40, 0x42}));
}

}  // namespace
