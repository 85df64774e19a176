// Node pools on the real memory map: creation over main-pool and permanent blocks, pop and push
// order, the empty pool, and the fatal path of callers that need a node.
#include <gtest/gtest.h>

#include <vector>

#include "quorix_game/memory.h"
#include "quorix_game/node_pool.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

constexpr uint32_t kPool = 0x80300000;

class NodePools : public ::testing::Test {
protected:
    // Each test starts from the heap state func_80061300 leaves behind. The tests read
    // HeapState::kMainCurrent and kMainBase afterwards to work out where a pool's block must land.
    void SetUp() override { Call(ram).run(func_80061300); }
    // Returns the pool's head node in v0, or 0 once the free list is empty, as the first two tests
    // show.
    uint32_t pop() { return Call(ram).args({kPool}).run(func_8007F524).v0u(); }
    void push(uint32_t node) { Call(ram).args({kPool, node}).run(func_8007F55C); }
    // The creator is one of three functions that differ only in where the block comes from. Count
    // is passed as its unsigned bit pattern in a register.
    void create(mivora_func_t* creator, uint32_t size, int32_t count) {
        Call(ram).args({kPool, size, static_cast<uint32_t>(count)}).run(creator);
    }
    ConsoleRam ram;
};

TEST_F(NodePools, AFreshPoolHandsOutItsNodesInAscendingOrderThenZero) {
    const uint32_t base = ram.word(HeapState::kMainCurrent);
    // Four 20-byte nodes are taken at the main pool's current pointer, which then advances by 4 *
    // 20 = 80 bytes.
    create(func_8007F404, 20, 4);
    EXPECT_EQ(ram.word(kPool + NodePool::kNodeSize), 20u);
    EXPECT_EQ(ram.word(kPool + NodePool::kBlock), base);
    EXPECT_EQ(ram.word(HeapState::kMainCurrent), base + 80);
    std::vector<uint32_t> got;
    for (int i = 0; i < 5; i++) {
        got.push_back(pop());
    }
    // Nodes come out in address order (base, +20, +40, +60); the fifth pop finds the free head at
    // 0 and returns 0.
    EXPECT_EQ(got, (std::vector<uint32_t>{base, base + 20, base + 40, base + 60, 0}));
    EXPECT_EQ(ram.word(kPool + NodePool::kFreeHead), 0u);
}

TEST_F(NodePools, ACountOfOneGivesOneNodeWithAZeroLinkThenZero) {
    create(func_8007F404, 16, 1);
    const uint32_t node = ram.word(kPool + NodePool::kBlock);
    // With one node, its first word, the link, is already 0, so the list ends after a single pop.
    EXPECT_EQ(ram.word(node), 0u);
    EXPECT_EQ(pop(), node);
    EXPECT_EQ(pop(), 0u);
    EXPECT_EQ(Call(ram).args({kPool}).run(func_8007F540).v0u(), 0u);
}

TEST_F(NodePools, PushIsLastInFirstOutAndKeepsTheNodeBeyondItsLink) {
    create(func_8007F404, 16, 3);
    const uint32_t a = pop(), b = pop();
    // All four words are set so that the later reads show that push and pop rewrite only the link
    // word at offset 0.
    ram.set_words(a, {0x11111111, 0x22222222, 0x33333333, 0x44444444});
    push(b);
    // b is pushed before a, so a is the head and comes back first.
    push(a);
    EXPECT_EQ(pop(), a);
    EXPECT_EQ(ram.word(a + 4), 0x22222222u);
    EXPECT_EQ(ram.word(a + 12), 0x44444444u);
    EXPECT_EQ(pop(), b);
}

TEST_F(NodePools, PushingZeroChangesNothing) {
    create(func_8007F404, 16, 2);
    const auto before = ram.bytes(kPool, NodePool::kSize);
    push(0);
    EXPECT_EQ(ram.bytes(kPool, NodePool::kSize), before);
}

TEST_F(NodePools, CreatorsTakeTheirBlockFromTheirSource) {
    // Over a given block.
    ram.set_word(kPool + NodePool::kBlock, 0x80310000);
    // func_8007F3C0 threads the block already stored in kBlock. With 12-byte nodes the links run
    // 0x80310000 to 0x8031000C to 0x80310018 to 0.
    create(func_8007F3C0, 12, 3);
    EXPECT_EQ(ram.word(0x80310000), 0x8031000Cu);
    EXPECT_EQ(ram.word(0x8031000C), 0x80310018u);
    EXPECT_EQ(ram.word(0x80310018), 0u);
    // A permanent block moves the main pool's base, so clearing the pool keeps it.
    const uint32_t base = ram.word(HeapState::kMainBase);
    create(func_8007F494, 12, 3);
    EXPECT_EQ(ram.word(kPool + NodePool::kBlock), base);
    EXPECT_GT(ram.word(HeapState::kMainBase), base);
    Call(ram).run(clear_main_pool);
    // Three 12-byte nodes occupy 36 bytes above the old base, so a cleared pool must restart at
    // base + 36 or later.
    EXPECT_GE(ram.word(HeapState::kMainCurrent), base + 36);
}

TEST_F(NodePools, ACallerThatNeedsANodeStopsOnAnEmptyPoolNamingIt) {
    create(func_8007F404, 16, 1);
    mivora_context ctx{};
    // The helper is called directly, so its context needs a stack pointer; registers hold 64-bit
    // values, hence the sign extension.
    ctx.r29 = quorix_test::sign_extend(quorix_test::kTestStackTop);
    EXPECT_NE(pop_node_or_fail(ram, &ctx, kPool, "pair-record pool"), 0u);
    // The first call consumed the only node, so this call finds the pool empty and the process
    // exits with code 1.
    EXPECT_EXIT(pop_node_or_fail(ram, &ctx, kPool, "pair-record pool"), ::testing::ExitedWithCode(1),
                "pair-record pool is exhausted");
}

} // namespace
