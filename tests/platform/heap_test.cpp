// Tests of the heap: release from the top down, blocks that are never released, exhaustion.
#include <gtest/gtest.h>
#include <cstdint>
#include <memory>
#include "platform/heap.h"
#include "platform/host/pcmodel.h"
#include "program.h"

namespace {

class HeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        model.active = &prog;
        heapInit(arena, arena + sizeof arena);
    }
    uint8_t* top() const { return prog.platform.heap.top; }

    PcModel model;
    Program prog;
    alignas(2) uint8_t arena[64];
};

TEST_F(HeapTest, FreedBlocksAreReusedOnceEverythingAboveIsFree) {
    void* a = heapAlloc(3);
    void* b = heapAlloc(4);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ((uintptr_t)b % 2, 0u);
    uint8_t* afterB = top();
    heapFree(a);  // not the top: its room waits for b
    EXPECT_EQ(top(), afterB);
    void* c = heapAlloc(0);
    EXPECT_GT((uint8_t*)c, (uint8_t*)b);
    heapFree(c);
    EXPECT_EQ(top(), afterB);
    heapFree(b);  // b and the free a below it go together
    EXPECT_EQ(top(), arena);
    EXPECT_EQ(heapAlloc(4), a);
}

TEST_F(HeapTest, PermanentBlocksTakeExactlyTheirSizeAndStopTheRelease) {
    void* buffer = heapAlloc(8);
    uint8_t* mark = top();
    char* name = static_cast<char*>(heapAllocForever(3));
    EXPECT_EQ((uint8_t*)name, mark);
    EXPECT_EQ(top(), mark + 3);
    heapFree(buffer);  // below a permanent block: never handed out again
    void* next = heapAlloc(2);
    ASSERT_NE(next, nullptr);
    EXPECT_GT((uint8_t*)next, (uint8_t*)name);
    EXPECT_EQ((uintptr_t)next % 2, 0u);
    heapFree(next);
    EXPECT_GE(top(), mark + 3);  // the release stops at the permanent block
    EXPECT_EQ(heapHighWater(), (uint16_t)(mark + 3 + 1 + 6 - arena));
}

TEST_F(HeapTest, ExhaustionGivesNullAndLosesNothing) {
    std::vector<void*> blocks;
    while (void* b = heapAlloc(10)) blocks.push_back(b);
    EXPECT_EQ(blocks.size(), sizeof arena / 14);
    EXPECT_EQ(heapAllocForever(sizeof arena), nullptr);
    EXPECT_EQ(heapAlloc(0xFFFF), nullptr);
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) heapFree(*it);
    EXPECT_EQ(top(), arena);
}

// A loan of the free top: allocations meanwhile find only the room below it, and the high
// water mark does not count it; ending it gives the room back; no loan when too little is free.
TEST_F(HeapTest, ALoanTakesTheTopUntilGivenBack) {
    uint8_t* loan = static_cast<uint8_t*>(heapLend(20));
    ASSERT_EQ(loan, arena + sizeof arena - 20);
    void* a = heapAlloc(20);  // 24 bytes with its frame: below the loan
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(heapAlloc(20), nullptr);  // would reach into the loan
    EXPECT_EQ(heapHighWater(), 24);
    EXPECT_EQ(heapLend(40), nullptr);
    heapEndLoan(20);
    void* b = heapAlloc(20);
    EXPECT_EQ(b, static_cast<uint8_t*>(a) + 24);
    heapFree(b);
    heapFree(a);
    EXPECT_EQ(top(), arena);
}

}  // namespace
