// The audio heap, the voice lists and the audio group's arithmetic routines: allocations in
// 16-byte units, the end of the heap and its fatal path, list insertion and removal, the
// signed 64-bit division and the two float routines with their constants planted.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quorix_game/audio.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

constexpr uint32_t kHeap = 0x80300000;
constexpr uint32_t kBuffer = 0x80310000;

class AudioHeapTest : public ::testing::Test {
protected:
    void init(uint32_t base, uint32_t length) { Call(ram).args({kHeap, base, length}).run(alHeapInit); }
    uint32_t alloc(uint32_t count, uint32_t size) {
        // a0 and a1 carry a file and line the routine does not read.
        return Call(ram).args({0xDEADBEEF, 0xDEADBEEF, kHeap, count, size}).run(alHeapDBAlloc).v0u();
    }
    uint32_t next_free() const { return ram.word(kHeap + AudioHeap::kNext); }
    ConsoleRam ram;
};

TEST_F(AudioHeapTest, InitOnAMultipleOf16KeepsBaseAndLength) {
    ram.set_word(kHeap + AudioHeap::kCount, 77);
    init(kBuffer, 235520);
    EXPECT_EQ(ram.word(kHeap + AudioHeap::kStart), kBuffer);
    EXPECT_EQ(next_free(), kBuffer);
    EXPECT_EQ(ram.word(kHeap + AudioHeap::kLength), 235520u);
    EXPECT_EQ(ram.word(kHeap + AudioHeap::kCount), 0u);
}

// An unaligned base rounds up to 16 and the rounding comes off the length, so the heap still
// ends where the caller's buffer does.
TEST_F(AudioHeapTest, UnalignedBaseShortensTheHeapByItsRounding) {
    init(kBuffer + 3, 0x1000);
    EXPECT_EQ(ram.word(kHeap + AudioHeap::kStart), kBuffer + 16);
    EXPECT_EQ(ram.word(kHeap + AudioHeap::kLength), 0x1000u - 13);
    EXPECT_EQ(alloc(1, 0x1000 - 13 - 15), kBuffer + 16) << "the whole rounded-down remainder fits";
    EXPECT_LE(next_free(), kBuffer + 3 + 0x1000);
}

TEST_F(AudioHeapTest, AllocationsTakeWholeSixteenByteUnitsAndAreNotCleared) {
    init(kBuffer, 0x1000);
    ram.set_word(kBuffer + 0x40, 0x12345678);
    struct Case {
        uint32_t count, size, taken;
    };
    const Case cases[] = {{1, 1, 16}, {1, 16, 16}, {1, 17, 32}, {4, 4, 16}, {3, 7, 32}, {0, 100, 0}};
    uint32_t expected = kBuffer;
    for (const Case& c : cases) {
        EXPECT_EQ(alloc(c.count, c.size), expected) << c.count << " x " << c.size;
        expected += c.taken;
        EXPECT_EQ(next_free(), expected) << c.count << " x " << c.size;
    }
    EXPECT_EQ(ram.word(kBuffer + 0x40), 0x12345678u);
}

TEST_F(AudioHeapTest, AnAllocationEndingAtTheHeapEndFits) {
    init(kBuffer, 0x100);
    EXPECT_EQ(alloc(1, 0xF0), kBuffer);
    EXPECT_EQ(alloc(1, 0x10), kBuffer + 0xF0);
    EXPECT_EQ(next_free(), kBuffer + 0x100);
}

// The game used the 0 of a failed allocation as an address; this build ends naming the heap.
TEST_F(AudioHeapTest, ExhaustionEndsThroughTheFatalPathNamingTheHeap) {
    init(kBuffer, 0x100);
    alloc(1, 0xF0);
    EXPECT_EXIT(alloc(1, 0x11), ::testing::ExitedWithCode(1), "The audio heap at 0x80300000 is exhausted: 32 bytes requested");
    // A product that wraps 32 bits is still too large.
    EXPECT_EXIT(alloc(0x10000, 0x10000), ::testing::ExitedWithCode(1), "audio heap at 0x80300000 is exhausted");
}

class AudioLists : public ::testing::Test {
protected:
    static constexpr uint32_t kHead = 0x80320000, kA = 0x80320100, kB = 0x80320200, kC = 0x80320300;
    void link(uint32_t element, uint32_t after) { Call(ram).args({element, after}).run(alLink); }
    void unlink(uint32_t element) { Call(ram).args({element}).run(alUnlink); }
    uint32_t next(uint32_t e) const { return ram.word(e + ListLink::kNext); }
    uint32_t prev(uint32_t e) const { return ram.word(e + ListLink::kPrev); }
    ConsoleRam ram;
};

TEST_F(AudioLists, LinkInsertsAfterItsNeighbour) {
    link(kA, kHead);
    EXPECT_EQ(next(kHead), kA);
    EXPECT_EQ(next(kA), 0u);
    EXPECT_EQ(prev(kA), kHead);

    link(kB, kHead); // head B A
    link(kC, kB);    // head B C A
    EXPECT_EQ(next(kHead), kB);
    EXPECT_EQ(next(kB), kC);
    EXPECT_EQ(next(kC), kA);
    EXPECT_EQ(next(kA), 0u);
    EXPECT_EQ(prev(kA), kC);
    EXPECT_EQ(prev(kC), kB);
    EXPECT_EQ(prev(kB), kHead);
}

TEST_F(AudioLists, UnlinkJoinsTheNeighboursAndLeavesTheElementsLinks) {
    link(kA, kHead);
    link(kB, kA);
    link(kC, kB); // head A B C
    unlink(kB);
    EXPECT_EQ(next(kA), kC);
    EXPECT_EQ(prev(kC), kA);
    EXPECT_EQ(next(kB), kC);
    EXPECT_EQ(prev(kB), kA);

    unlink(kC); // the last element
    EXPECT_EQ(next(kA), 0u);

    unlink(kA); // the only element: the head is its prev
    EXPECT_EQ(next(kHead), 0u);
}

uint32_t high(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32); }
uint32_t low(int64_t v) { return static_cast<uint32_t>(v); }

TEST(AudioArithmetic, SignedDivisionTruncatesTowardZero) {
    ConsoleRam ram;
    struct Case {
        int64_t a, b, expected;
    };
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    const Case cases[] = {
        {-7, 2, -3}, {7, -2, -3}, {-7, -2, 3}, {7, 2, 3}, {0, -5, 0},
        {int64_t{0x123456789AB} * 184 + 92, 184, 0x123456789AB}, {-(int64_t{1} << 40), 3, -366503875925},
        {kMin, 1, kMin}, {kMin, -1, kMin}, // the two-word negation of 2^63 wraps back
    };
    for (const Case& c : cases) {
        Call call(ram);
        call.args({high(c.a), low(c.a), high(c.b), low(c.b)}).run(__divdi3_mivora);
        const int64_t got = static_cast<int64_t>((static_cast<uint64_t>(call.v0u()) << 32) | static_cast<uint32_t>(call.v1()));
        EXPECT_EQ(got, c.expected) << c.a << " / " << c.b;
        EXPECT_EQ(call.sp(), quorix_test::kTestStackTop);
    }
}

TEST(AudioArithmetic, SignedDivisionByZeroStopsAtTheBreakTrap) {
    ConsoleRam ram;
    EXPECT_EXIT(Call(ram).args({0xFFFFFFFF, 0xFFFFFFF9, 0, 0}).run(__divdi3_mivora), ::testing::ExitedWithCode(1), "");
}

TEST(AudioArithmetic, FrexpSplitsWithTheGamesBounds) {
    ConsoleRam ram;
    mivora::write_f64(ram, 0x80000CD8, 1.0);
    mivora::write_f64(ram, 0x80000CE0, 0.5);
    mivora::write_f64(ram, 0x80000CE8, 0.5);
    constexpr uint32_t kExponent = 0x80330000;
    struct Case {
        double x, mantissa;
        int32_t exponent;
    };
    const Case cases[] = {{8.0, 0.5, 4}, {-3.0, -0.75, 2}, {0.1, 0.8, -3}, {0.5, 0.5, 0}, {0.0, 0.0, 0}};
    for (const Case& c : cases) {
        ram.set_word(kExponent, 0x55555555);
        Call call(ram);
        call.f12d(c.x).args({0, 0, kExponent}).run(_frexpf);
        EXPECT_DOUBLE_EQ(call.f0d(), c.mantissa) << c.x;
        EXPECT_EQ(static_cast<int32_t>(ram.word(kExponent)), c.exponent) << c.x;
    }
    // Other bounds in the game's data change the split.
    mivora::write_f64(ram, 0x80000CD8, 2.0);
    mivora::write_f64(ram, 0x80000CE8, 1.0);
    Call call(ram);
    call.f12d(12.0).args({0, 0, kExponent}).run(_frexpf);
    EXPECT_DOUBLE_EQ(call.f0d(), 1.5);
    EXPECT_EQ(ram.word(kExponent), 3u);
}

TEST(AudioArithmetic, LdexpMultipliesByTheSigned32BitPowerOfTwo) {
    ConsoleRam ram;
    struct Case {
        double x;
        int32_t n;
        double expected;
    };
    const Case cases[] = {{1.5, 0, 1.5}, {1.5, 3, 12.0}, {-2.0, 30, -2147483648.0}, {1.0, 31, -2147483648.0},
                          {1.0, 33, 2.0}, {1.0, -1, -2147483648.0}};
    for (const Case& c : cases) {
        Call call(ram);
        call.f12d(c.x).args({0, 0, static_cast<uint32_t>(c.n)}).run(_ldexpf);
        EXPECT_DOUBLE_EQ(call.f0d(), c.expected) << c.x << " " << c.n;
    }
}

} // namespace
