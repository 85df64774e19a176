// The mod heap inside console RAM, and the exports built on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "mivora/heap.h"
#include "mivora/rdram.h"

namespace {

// Only reserves console RAM. Each test calls init_heap with the start it needs and captures the
// line it prints.
class ModHeap : public ::testing::Test {
protected:
    void SetUp() override {
        rdram = mivora::reserve_console_ram();
        ASSERT_NE(rdram, nullptr);
    }
    void TearDown() override { mivora::release_console_ram(rdram); }
    uint8_t* rdram = nullptr;
};

TEST_F(ModHeap, OneByteGivesAnAlignedBlockInsideTheHeap) {
    ::testing::internal::CaptureStdout();
    // The start 0x81000505 is raised to the next 16-byte boundary, 0x81000510. The printed offset
    // drops the 0x80000000 base, and the size runs to 0xA0000000: 0xA0000000 - 0x81000510 =
    // 0x1EFFFAF0.
    mivora::init_heap(rdram, 0x81000505);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Initializing mivora heap at offset 0x01000510 with size 0x1EFFFAF0\n");
    void* block = mivora::alloc(rdram, 1);
    ASSERT_NE(block, nullptr);
    // Turns the host pointer back into the console address that a mod would see.
    const uint32_t address = mivora::heap_console_address(rdram, block);
    EXPECT_EQ(address % 16, 0u);
    EXPECT_GE(address, 0x81000510u);
    EXPECT_LT(address, 0xA0000000u);
    EXPECT_EQ(mivora::alloc(rdram, 0), nullptr) << "zero bytes are refused";
}

TEST_F(ModHeap, BlocksDoNotOverlapAndFreedSpaceMergesBack) {
    ::testing::internal::CaptureStdout();
    mivora::init_heap(rdram, 0x81000000);
    ::testing::internal::GetCapturedStdout();
    const size_t initially_free = mivora::heap_free_bytes(rdram);
    std::vector<uint8_t*> blocks;
    // Sizes just below, at and above 16 bytes, plus large ones. memset proves that each block is
    // writable over its whole length.
    for (size_t size : {1u, 15u, 16u, 100u, 4096u, 70000u}) {
        auto* b = static_cast<uint8_t*>(mivora::alloc(rdram, size));
        ASSERT_NE(b, nullptr);
        std::memset(b, 0xAB, size);
        for (uint8_t* other : blocks) {
            EXPECT_NE(other, b);
        }
        blocks.push_back(b);
    }
    // Even-indexed blocks are freed first, leaving holes. The odd ones then have free space on
    // both sides, which must merge.
    for (size_t i = 0; i < blocks.size(); i += 2) {
        mivora::free(rdram, blocks[i]);
    }
    mivora::free(rdram, blocks[0]); // a second release is ignored
    for (size_t i = 1; i < blocks.size(); i += 2) {
        mivora::free(rdram, blocks[i]);
    }
    EXPECT_EQ(mivora::heap_free_bytes(rdram), initially_free) << "every fragment merged back";
    // A pointer into console RAM below the heap start is no heap block, so the free-byte count
    // must not change.
    mivora::free(rdram, rdram + 0x100); // not a heap block: ignored
    EXPECT_EQ(mivora::heap_free_bytes(rdram), initially_free);
}

TEST_F(ModHeap, ExhaustionReturnsNull) {
    ::testing::internal::CaptureStdout();
    // 0x20000 bytes (128 KiB) cannot fit. At most 65 blocks of 1000 bytes fit in 64 KiB, so the
    // limit of 100 only stops a loop that never fails.
    mivora::init_heap(rdram, 0xA0000000 - 0x10000); // a 64 KiB heap
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(mivora::alloc(rdram, 0x20000), nullptr);
    std::vector<void*> blocks;
    while (void* b = mivora::alloc(rdram, 1000)) {
        blocks.push_back(b);
        ASSERT_LT(blocks.size(), 100u);
    }
    EXPECT_FALSE(blocks.empty());
    EXPECT_EQ(mivora::alloc(rdram, 1000), nullptr);
    mivora::free(rdram, blocks.back());
    EXPECT_NE(mivora::alloc(rdram, 1000), nullptr) << "a released block serves again";
}

TEST_F(ModHeap, AStartPastTheWindowLeavesNoHeap) {
    ::testing::internal::CaptureStdout();
    // A start at the window's end leaves a heap of size zero.
    mivora::init_heap(rdram, 0xA0000000);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(mivora::alloc(rdram, 16), nullptr);
}

TEST_F(ModHeap, RandomTrafficNeverOverlapsAndFreesEverythingBack) {
    ::testing::internal::CaptureStdout();
    // 0xA0000000 - 0x9F000000 = 0x01000000 bytes.
    mivora::init_heap(rdram, 0x9F000000); // 16 MiB, so exhaustion is reached too
    ::testing::internal::GetCapturedStdout();
    const size_t initially_free = mivora::heap_free_bytes(rdram);
    // A fixed seed makes every failing step repeat with the same sizes.
    std::mt19937 rng(1234);
    struct Block {
        uint8_t* ptr;
        size_t size;
        uint8_t fill;
    };
    std::vector<Block> live;
    for (int step = 0; step < 20000; step++) {
        // Allocates on two steps of three, and always when nothing is live, so live blocks pile up
        // until the heap runs out.
        if (live.empty() || rng() % 3 != 0) {
            // One allocation in eight asks for up to 1,000,000 bytes, so the 16 MiB heap runs out
            // and the null case below is exercised.
            const size_t size = 1 + rng() % ((rng() % 8 == 0) ? 1000000 : 2000);
            auto* p = static_cast<uint8_t*>(mivora::alloc(rdram, size));
            if (p == nullptr) {
                continue;
            }
            // Checks the host pointer, not the console address, for 16-byte alignment.
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
            const uint8_t fill = static_cast<uint8_t>(rng());
            std::memset(p, fill, size);
            live.push_back({p, size, fill});
        } else {
            const size_t i = rng() % live.size();
            const Block b = live[i];
            // The block still holds what was written: no other block overlapped it.
            ASSERT_TRUE(std::all_of(b.ptr, b.ptr + b.size, [&](uint8_t v) { return v == b.fill; })) << step;
            mivora::free(rdram, b.ptr);
            // Swap with the last entry and pop, so removal does not shift the rest of the vector.
            live[i] = live.back();
            live.pop_back();
        }
    }
    for (const Block& b : live) {
        ASSERT_TRUE(std::all_of(b.ptr, b.ptr + b.size, [&](uint8_t v) { return v == b.fill; }));
        mivora::free(rdram, b.ptr);
    }
    EXPECT_EQ(mivora::heap_free_bytes(rdram), initially_free);
    // A 4 MiB block fits only if the freed fragments merged back into one contiguous range.
    EXPECT_NE(mivora::alloc(rdram, 4u << 20), nullptr) << "the arena is one fragment again";
}

} // namespace
