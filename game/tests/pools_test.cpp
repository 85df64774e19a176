// The memory pools on console-RAM fixtures: the memory map set-up, the three allocators, the
// second heap's saved states, the two copy routines, the exhaustion checks of this build, and
// the release notices host-side notes on main-pool blocks watch.
#include <gtest/gtest.h>

#include <vector>

#include "game_test_support.h"
#include "quorix_game/memory.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

QUORIX_TEST_FAKE_BZERO

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

// Each test gets a fresh console RAM on which the memory map set-up has already run, so every test
// starts from the pool pointers that SetUpFixesTheMemoryMap checks.
class MemoryPools : public ::testing::Test {
protected:
    void SetUp() override {
        // Non-zero buffers, so that the set-up's clearing shows.
        ram.set_word(memory_map::kDepthBuffer + 0x100, 0xDEADBEEF);
        ram.set_word(0x8011C2C0 + 0x40, 0xDEADBEEF);
        // The set-up runs after the two words are planted, so only its clearing can turn them back
        // to zero.
        Call(ram).run(func_80061300);
    }
    // A fresh Call is built for each invocation, and the routine's first result register is
    // returned as unsigned; allocators return their block address through it.
    uint32_t run(mivora_func_t* f, std::initializer_list<uint32_t> args = {}) { return Call(ram).args(args).run(f).v0u(); }
    // Snapshots every word from kMainBase up to and including kSavedDepth, 4 bytes at a time, so a
    // test can compare the whole heap state before and after a call.
    std::vector<uint32_t> heap_words() const {
        std::vector<uint32_t> words;
        for (uint32_t a = HeapState::kMainBase; a <= HeapState::kSavedDepth; a += 4) {
            words.push_back(ram.word(a));
        }
        return words;
    }
    ConsoleRam ram;
};

// The main pool's current, base, copy and mark words all start at the pool bottom, and the second
// heap's top starts at its initial top; a saved depth of -1 means no state is saved.
TEST_F(MemoryPools, SetUpFixesTheMemoryMap) {
    EXPECT_EQ(ram.word(HeapState::kMainCurrent), 0x80155AC0u);
    EXPECT_EQ(ram.word(HeapState::kMainBase), 0x80155AC0u);
    EXPECT_EQ(ram.word(HeapState::kMainBaseCopy), 0x80155AC0u);
    EXPECT_EQ(ram.word(HeapState::kMainMark), 0x80155AC0u);
    EXPECT_EQ(ram.word(HeapState::kSecondTop), 0x803B5000u);
    EXPECT_EQ(ram.word(HeapState::kSecondInitialTop), 0x803B5000u);
    EXPECT_EQ(static_cast<int32_t>(ram.word(HeapState::kSavedDepth)), -1);
    EXPECT_EQ(ram.word(0x800AAF68), 0x800F6AC0u);
    EXPECT_EQ(ram.word(0x800AAF74), 0x8011C2C0u);
    EXPECT_EQ(ram.word(0x800AAF6C), 0x803B5000u);
    EXPECT_EQ(ram.word(0x800AAF70), 0x803DA800u);
    EXPECT_EQ(ram.word(0x800E4DA0), 0x800E4990u);
    EXPECT_EQ(ram.word(memory_map::kDepthBuffer + 0x100), 0u);
    EXPECT_EQ(ram.word(0x8011C2C0 + 0x40), 0u);
}

// Every allocator must return 0 for a size of zero and leave every heap word alone;
// main_alloc_copy also takes a source address, which is never read here.
TEST_F(MemoryPools, ZeroSizedRequestsReturnZeroAndChangeNothing) {
    const auto before = heap_words();
    for (mivora_func_t* f : {main_alloc_nozero, main_alloc_bzero, alloc_second_heap, func_800613F8}) {
        EXPECT_EQ(run(f, {0}), 0u);
    }
    EXPECT_EQ(run(main_alloc_copy, {0, 0x80200000}), 0u);
    EXPECT_EQ(heap_words(), before);
}

// Traced: two one-byte main blocks land 8 bytes apart. func_800613F8 of 1 returns the old base and
// moves both base and current up by 16. A 12-byte second-heap block is taken downward from
// 0x803B5000, so it starts at 0x803B4FF0.
TEST_F(MemoryPools, BlocksAreRoundedToTheirAlignment) {
    const uint32_t first = run(main_alloc_nozero, {1});
    EXPECT_EQ(run(main_alloc_nozero, {1}), first + 8);
    const uint32_t base = ram.word(HeapState::kMainBase);
    EXPECT_EQ(run(func_800613F8, {1}), base);
    EXPECT_EQ(ram.word(HeapState::kMainBase), base + 16);
    EXPECT_EQ(ram.word(HeapState::kMainCurrent), base + 16);
    EXPECT_EQ(run(alloc_second_heap, {12}), 0x803B4FF0u);
}

TEST_F(MemoryPools, ZeroedAndCopiedBlocks) {
    ram.set_words(0x80200000, {0x11223344, 0x55667788, 0x99AABBCC});
    const uint32_t copy = run(main_alloc_copy, {10, 0x80200000});
    EXPECT_EQ(ram.bytes(copy, 10), ram.bytes(0x80200000, 10));
    // Filling the next allocation address with 0xFF makes the zeroing visible and shows it stops
    // at the ninth byte rather than at the rounded block end.
    ram.set_words(ram.word(HeapState::kMainCurrent), {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
    const uint32_t zeroed = run(main_alloc_bzero, {9});
    EXPECT_EQ(ram.bytes(zeroed, 9), std::vector<uint8_t>(9, 0));
    EXPECT_EQ(ram.byte(zeroed + 9), 0xFF) << "only the requested bytes are cleared";
}

// Each push saves the current second-heap top and each pop restores the latest saved one, so the
// inner pop gives back the inner top and the outer pop the original top; depth ends at -1.
TEST_F(MemoryPools, SavedStatesNest) {
    const uint32_t top = ram.word(HeapState::kSecondTop);
    run(push_second_heap_state);
    run(alloc_second_heap, {40});
    run(push_second_heap_state);
    const uint32_t inner = ram.word(HeapState::kSecondTop);
    run(alloc_second_heap, {8});
    run(alloc_second_heap, {24});
    run(pop_second_heap_state);
    EXPECT_EQ(ram.word(HeapState::kSecondTop), inner);
    run(pop_second_heap_state);
    EXPECT_EQ(ram.word(HeapState::kSecondTop), top);
    EXPECT_EQ(static_cast<int32_t>(ram.word(HeapState::kSavedDepth)), -1);
}

// Traced: func_800613F8 of 100 rounds up to 112, so current sits at bottom + 112. clear_main_pool
// rewinds only to there, while func_80061440 empties down to the bottom and resets the mark too.
TEST_F(MemoryPools, ClearingKeepsPermanentBlocks) {
    run(func_800613F8, {100});
    const uint32_t after_permanent = ram.word(HeapState::kMainCurrent);
    run(main_alloc_nozero, {500});
    run(clear_main_pool);
    EXPECT_EQ(ram.word(HeapState::kMainCurrent), after_permanent);
    EXPECT_EQ(after_permanent, 0x80155AC0u + 112);
    run(func_80061440);
    EXPECT_EQ(ram.word(HeapState::kMainCurrent), 0x80155AC0u);
    EXPECT_EQ(ram.word(HeapState::kMainMark), 0x80155AC0u);
}

// Records each reported address in call order; it is global, so the test clears it after
// registering.
std::vector<uint32_t> g_released;
void note_release(uint32_t from) { g_released.push_back(from); }

// Host-side notes on main-pool blocks hear of every release with the lowest address it gives up:
// the set-up all of them, a level's clear the blocks from the mark, the whole pool's emptying the
// blocks from its bottom, a permanent block the level blocks from its own start. Allocations
// release nothing; watching twice hears once.
TEST_F(MemoryPools, EveryReleaseTellsTheWatchersFromWhereBlocksAreGivenUp) {
    watch_main_pool_release(note_release);
    // Registered twice on purpose: the expected list below has one entry per release, not two.
    watch_main_pool_release(note_release);
    constexpr uint32_t kBottom = 0x80155AC0;
    g_released.clear();
    run(func_800613F8, {100});
    EXPECT_EQ(g_released, (std::vector<uint32_t>{kBottom})) << "a permanent block at the level region's start";
    run(main_alloc_nozero, {500});
    run(main_alloc_bzero, {8});
    run(main_alloc_copy, {8, 0x80200000});
    run(alloc_second_heap, {8});
    run(func_800613F8, {0});
    EXPECT_EQ(g_released.size(), 1u) << "allocations release nothing";
    run(clear_main_pool);
    run(func_80061440);
    Call(ram).run(func_80061300);
    // The order is the permanent block (bottom), the level clear from the mark (bottom + 112), the
    // whole pool (bottom), then the set-up reporting 0.
    EXPECT_EQ(g_released, (std::vector<uint32_t>{kBottom, kBottom + 112, kBottom, 0}));
}

// The first call copies upward over its own source and the second downward; in both results the
// byte outside the destination range is kept.
TEST_F(MemoryPools, MoveHandlesOverlapInBothDirections) {
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
    ram.set_bytes(0x80200000, data);
    run(custom_memmove, {0x80200001, 0x80200000, 7});
    EXPECT_EQ(ram.bytes(0x80200000, 8), (std::vector<uint8_t>{1, 1, 2, 3, 4, 5, 6, 7}));
    ram.set_bytes(0x80200000, data);
    run(custom_memmove, {0x80200000, 0x80200001, 7});
    EXPECT_EQ(ram.bytes(0x80200000, 8), (std::vector<uint8_t>{2, 3, 4, 5, 6, 7, 8, 8}));
}

// The cases cover equal and unequal misalignment, counts that are not multiples of 4, and a count
// of 0. The 0xEE fill around the destination shows that no byte outside the range is written.
TEST_F(MemoryPools, CopyMatchesAByteCopyForEveryAlignment) {
    struct Case { uint32_t dest_offset, source_offset, count; };
    for (const Case c : {Case{2, 2, 100}, Case{0, 0, 257}, Case{1, 3, 150}, Case{3, 3, 99}, Case{1, 1, 0}}) {
        std::vector<uint8_t> source(300);
        for (size_t i = 0; i < source.size(); i++) {
            source[i] = static_cast<uint8_t>(i * 7 + 1);
        }
        ram.set_bytes(0x80200000, source);
        ram.set_bytes(0x80300000, std::vector<uint8_t>(300, 0xEE));
        run(custom_memcpy, {0x80300000 + c.dest_offset, 0x80200000 + c.source_offset, c.count});
        std::vector<uint8_t> expected(300, 0xEE);
        std::copy_n(source.begin() + c.source_offset, c.count, expected.begin() + c.dest_offset);
        EXPECT_EQ(ram.bytes(0x80300000, 300), expected) << "count " << c.count << " at +" << c.dest_offset;
    }
}

// Mended: the game's allocators would hand out memory the other pool holds.
TEST_F(MemoryPools, MainPoolRunningIntoTheSecondHeapIsFatal) {
    run(alloc_second_heap, {0x1000});
    // The gap is measured after a second-heap block exists. A request of exactly that size still
    // succeeds, and one more byte exits with code 1.
    const uint32_t room = ram.word(HeapState::kSecondTop) - ram.word(HeapState::kMainCurrent);
    EXPECT_NE(run(main_alloc_nozero, {room}), 0u) << "the last byte below the second heap may be used";
    EXPECT_EXIT(run(main_alloc_nozero, {1}), ::testing::ExitedWithCode(1), "main pool is exhausted");
}

TEST_F(MemoryPools, SecondHeapRunningIntoTheMainPoolIsFatal) {
    const uint32_t room = ram.word(HeapState::kSecondTop) - ram.word(HeapState::kMainCurrent);
    // A size 8 past the gap and an all-ones size are both reported as exhaustion of the second
    // heap. A permanent block one byte too large is reported against the main pool instead.
    EXPECT_EXIT(run(alloc_second_heap, {room + 8}), ::testing::ExitedWithCode(1), "second heap is exhausted");
    EXPECT_EXIT(run(alloc_second_heap, {0xFFFFFFFF}), ::testing::ExitedWithCode(1), "second heap is exhausted");
    EXPECT_EXIT(run(func_800613F8, {room + 1}), ::testing::ExitedWithCode(1), "main pool is exhausted");
}

// A pop at depth -1 exits. kSavedTopsCapacity pushes succeed, and the next one exits with the
// message naming 52.
TEST_F(MemoryPools, UnbalancedSavedStatesAreFatal) {
    EXPECT_EXIT(run(pop_second_heap_state), ::testing::ExitedWithCode(1), "popped without a saved state");
    for (int i = 0; i < HeapState::kSavedTopsCapacity; i++) {
        run(push_second_heap_state);
    }
    EXPECT_EXIT(run(push_second_heap_state), ::testing::ExitedWithCode(1), "more than 52 saved states");
}

} // namespace
