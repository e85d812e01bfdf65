// Tests of the PC model's DOS memory: the MCB chain a program walks, allocating, freeing and resizing.
#include "tests/platform/dos_model_fixture.h"

namespace {

TEST_F(DosModelTest, ChainIsWalkableAndCoversConventionalMemory) {
    auto check = [](const std::vector<Block>& chain) {
        ASSERT_FALSE(chain.empty());
        for (size_t i = 0; i + 1 < chain.size(); ++i) EXPECT_EQ(chain[i].type, 'M');
        EXPECT_EQ(chain.back().type, 'Z');
        EXPECT_EQ(chain.back().segment + chain.back().size + 1, 0xA000);
    };
    check(walkChain());
    EXPECT_EQ(walkChain().front().segment, DosFirstMcbSegment);
    ASSERT_EQ(blocksOwnedBy(DosShellPsp).size(), 1u);
    EXPECT_EQ(blocksOwnedBy(DosShellPsp)[0].segment + 1, DosShellPsp);

    ModelCopy& a = m.load("");
    ModelCopy& b = m.load("");
    check(walkChain());
    for (ModelCopy* c : {&a, &b}) {
        std::vector<Block> owned = blocksOwnedBy(c->psp);
        ASSERT_EQ(owned.size(), 2u) << "environment and program";
        EXPECT_EQ(owned[0].segment + 1, c->environment);
        EXPECT_EQ(owned[1].segment + 1, c->psp);
        EXPECT_EQ(owned[1].size, c->paragraphs);
        EXPECT_GE(c->paragraphs, 0x1000) << "a .COM gets at least 64 KiB";
    }
    EXPECT_GT(b.psp, a.psp + a.paragraphs);
}

TEST_F(DosModelTest, AllocateFreeAndResize) {
    auto call = [](uint8_t ah, uint16_t bx, uint16_t es = 0) {
        Regs r = {};
        r.ah = ah;
        r.bx = bx;
        r.es = es;
        return dosCall(r);
    };
    Regs a = call(0x48, 0x0100);
    ASSERT_FALSE(a.flags & FlagCarry);
    uint16_t first = a.ax;
    EXPECT_EQ(peek16(farAt((uint16_t)(first - 1), 1)), DosShellPsp) << "owned by the current PSP";
    EXPECT_EQ(peek16(farAt((uint16_t)(first - 1), 3)), 0x0100);
    Regs b = call(0x48, 0x0200);
    ASSERT_FALSE(b.flags & FlagCarry);
    EXPECT_EQ(b.ax, first + 0x0101) << "first fit, right after the first block";

    Regs big = call(0x48, 0xFFFF);
    EXPECT_TRUE(big.flags & FlagCarry);
    EXPECT_EQ(big.ax, 8);
    Regs fits = call(0x48, big.bx);
    EXPECT_FALSE(fits.flags & FlagCarry) << "BX gave the largest block";
    EXPECT_FALSE(call(0x49, 0, fits.ax).flags & FlagCarry);

    dosFreeBlock(first);
    EXPECT_EQ(peek16(farAt((uint16_t)(first - 1), 1)), 0);
    EXPECT_EQ(peek16(farAt((uint16_t)(first - 1), 3)), 0x0100) << "freeing only marks the block";
    Regs again = call(0x48, 0x0080);
    EXPECT_EQ(again.ax, first) << "the freed block is reused";

    Regs bogus = call(0x49, 0, 0x7000);
    EXPECT_TRUE(bogus.flags & FlagCarry);
    EXPECT_EQ(bogus.ax, 9);

    EXPECT_FALSE(call(0x4A, 0x0010, b.ax).flags & FlagCarry);
    EXPECT_EQ(peek16(farAt((uint16_t)(b.ax - 1), 3)), 0x0010);
    EXPECT_FALSE(call(0x4A, 0x0400, b.ax).flags & FlagCarry) << "grows into the free rest";
    EXPECT_EQ(peek16(farAt((uint16_t)(b.ax - 1), 3)), 0x0400);
    Regs tooBig = call(0x4A, 0xFFFF, again.ax);
    EXPECT_TRUE(tooBig.flags & FlagCarry);
    EXPECT_EQ(tooBig.ax, 8);
    EXPECT_EQ(tooBig.bx, 0x0100) << "its own size and the free 80h+1 after it";
    for (const Block& blk : walkChain()) EXPECT_TRUE(blk.type == 'M' || blk.type == 'Z');
    EXPECT_EQ(walkChain().back().segment + walkChain().back().size + 1, 0xA000);
}

}  // namespace
