// The compiler's and the SDK's support routines: 64-bit arithmetic on register pairs, the SDK's
// sine and cosine with their constants planted in console RAM, memory clearing and copying.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "quorix_game/support.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {

using quorix_test::Call;
using quorix_test::ConsoleRam;

// Splits a 64-bit value into the two 32-bit words the routines take as a register pair, high word
// first: high() keeps bits 63..32 and low() keeps bits 31..0.
uint32_t high(uint64_t v) { return static_cast<uint32_t>(v >> 32); }
uint32_t low(uint64_t v) { return static_cast<uint32_t>(v); }
// Rebuilds a 64-bit result from its register pair. v0 holds the high word and v1 the low, so v0 =
// 1 and v1 = 2 read back as 0x0000000100000002.
uint64_t result64(const Call& c) { return (static_cast<uint64_t>(c.v0u()) << 32) | static_cast<uint32_t>(c.v1()); }

// The SDK's published sine and cosine constants, planted where the game keeps them.
void plant_trig_constants(ConsoleRam& ram) {
    // Five polynomial coefficients as raw doubles. Each table takes the same five at offsets 0
    // through 0x20.
    const uint64_t coefficients[5] = {0x3FF0000000000000, 0xBFC55554BC83656D, 0x3F8110ED3804C2A0,
                                      0xBF29F6FFEEA56814, 0x3EC5DBDF0E314BFE};
    // The sine's table is at 0x80000818 and the cosine's at 0x800009A8, with the same layout. The
    // Trig tests below change 0x80000820 (the sine's second coefficient) and 0x800009F0 (the
    // cosine's +0x48) to show that each routine reads its own table.
    for (uint32_t base : {0x80000818u, 0x800009A8u}) {
        for (uint32_t i = 0; i < 5; i++) {
            mivora::write_u64(ram, base + 8 * i, coefficients[i]);
        }
        mivora::write_u64(ram, base + 0x28, 0x3FD45F306DC9C883);  // 1/pi
        mivora::write_u64(ram, base + 0x30, 0x400921FB50000000);  // pi, high part
        mivora::write_u64(ram, base + 0x38, 0x3E6110B4611A6263);  // pi, low part
        // The f32 at +0x48 is what a routine returns for an argument beyond its range.
        // ReadsItsConstantsFromTheGamesData plants 7.0 there and gets 7.0 back.
        ram.set_f32(base + 0x48, 0.0f);
        mivora::write_f64(ram, base + 0x40, 0.5);
    }
    // Matches the bit pattern that the NaN checks below expect from both routines.
    ram.set_word(0x80000A10, 0x7FBFFFFF);
}

TEST(Int64, CompareGivesBelowEqualAbove) {
    ConsoleRam ram;
    // expected is 0 when a is below b, 1 when they are equal and 2 when a is above.
    struct Case { int64_t a, b; int32_t expected; };
    // The high words compare signed and the low words unsigned. -1 vs 0 is below because high word
    // 0xFFFFFFFF is -1. 0x180000000 vs 0x100000000 ties on high word 1 and is above on low word
    // 0x80000000 vs 0.
    const Case cases[] = {
        {-1, 0, 0}, {0x100000000, 0xFFFFFFFF, 2}, {42, 42, 1}, {0xFFFFFFFF, 0x100000000, 0},
        {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 0}, {-5, -6, 2},
        {0x180000000, 0x100000000, 2},
    };
    for (const Case& c : cases) {
        Call call(ram);
        // a goes in the first register pair and b in the second, each high word first.
        call.args({high(c.a), low(c.a), high(c.b), low(c.b)}).run(__cmpdi2);
        EXPECT_EQ(call.v0(), c.expected) << c.a << " vs " << c.b;
    }
}

TEST(Int64, DivideWithAndWithoutRemainder) {
    ConsoleRam ram;
    struct Case { uint64_t n, d; };
    // The cases cover a quotient of 0 (5 / 9), a zero dividend, a divisor wider than 32 bits, and
    // all-ones and top-bit dividends that need the full unsigned range.
    const Case cases[] = {{10, 3}, {0xFFFFFFFFFFFFFFFF, 7}, {0x123456789ABCDEF0, 0x100000001}, {5, 9}, {0, 1},
                          {0x8000000000000000, 0xFFFFFFFF}};
    // __udivmoddi4 stores the 64-bit remainder at this address, which is passed as its fifth
    // argument.
    const uint32_t remainder = 0x80300000;
    for (const Case& c : cases) {
        Call with(ram);
        with.args({high(c.n), low(c.n), high(c.d), low(c.d), remainder}).run(__udivmoddi4);
        EXPECT_EQ(result64(with), c.n / c.d);
        EXPECT_EQ(mivora::read_u64(ram, remainder), c.n % c.d);

        // Puts a marker over the remainder slot. __udivdi3_mivora takes no remainder address, so
        // the marker must survive the call.
        ram.set_word(remainder, 0xAAAAAAAA);
        Call without(ram);
        without.args({high(c.n), low(c.n), high(c.d), low(c.d)}).run(__udivdi3_mivora);
        EXPECT_EQ(result64(without), c.n / c.d);
        // The stack pointer must come back to the test stack's top, so any frame the routine uses
        // is popped before it returns.
        EXPECT_EQ(without.sp(), quorix_test::kTestStackTop);
        EXPECT_EQ(ram.word(remainder), 0xAAAAAAAAu);
    }
}

// Passes a dividend of 10 (high 0, low 10) over a divisor that is 0 in both words.
TEST(Int64, DivisionByZeroStopsAtTheBreakTrap) {
    ConsoleRam ram;
    // The trap prints its message on stdout and ends the process with status 1.
    EXPECT_EXIT(Call(ram).args({0, 10, 0, 0}).run(__udivmoddi4), ::testing::ExitedWithCode(1), "");
}

TEST(Int64, ConvertsToFloatAndDouble) {
    ConsoleRam ram;
    struct Case { int64_t value; float as_f32; double as_f64; };
    // Each int64 is converted to f32 by __floatdisf and to f64 by __floatdidf, and both results
    // are read from f0. 0x7FFFFFFF needs 31 bits, more than the 24 an f32 keeps, so it rounds up
    // to 2^31.
    const Case cases[] = {
        {(int64_t{1} << 53) + 1, 9007199254740992.0f, 9007199254740993.0},
        {-1, -1.0f, -1.0},
        {0, 0.0f, 0.0},
        {0x7FFFFFFF, 2147483648.0f, 2147483647.0},
        // 2^24 + 1 rounds to even in f32.
        {16777217, 16777216.0f, 16777217.0},
        {std::numeric_limits<int64_t>::min(), -9223372036854775808.0f, -9223372036854775808.0},
        // Just above a tie between two f32 values: the sticky bit keeps it above.
        {(int64_t{1} << 60) + (int64_t{1} << 36) + 1, 1152921642045800448.0f, 1152921573326323712.0},
    };
    for (const Case& c : cases) {
        Call f(ram);
        f.args({high(static_cast<uint64_t>(c.value)), low(static_cast<uint64_t>(c.value))}).run(__floatdisf);
        EXPECT_EQ(f.f0(), c.as_f32) << c.value;
        Call d(ram);
        d.args({high(static_cast<uint64_t>(c.value)), low(static_cast<uint64_t>(c.value))}).run(__floatdidf);
        EXPECT_EQ(d.f0d(), c.as_f64) << c.value;
    }
}

TEST(Int64, ConvertsFloatToUnsigned) {
    ConsoleRam ram;
    struct Case { float value; uint64_t expected; };
    // Negative inputs give 0 and fractions are dropped. 4294967295.0f is already 2^32 as an f32,
    // so it gives 4294967296. 1.5e19f lies above the largest int64 but below 2^64, and comes back
    // as its exact f32 value.
    const Case cases[] = {
        {-3.5f, 0}, {0.0f, 0}, {0.75f, 0}, {1099511627776.75f, 1099511627776},
        {4294967295.0f, 4294967296}, {12345.9f, 12345}, {1.5e19f, 15000000520515485696ull},
    };
    for (const Case& c : cases) {
        Call call(ram);
        // The float goes in f12 and the result comes back in the v0/v1 pair.
        call.f12(c.value).run(__fixunssfdi);
        EXPECT_EQ(result64(call), c.expected) << c.value;
    }
}

TEST(Trig, SmallAnglesComeBackUnchangedAndHugeOnesGiveZero) {
    ConsoleRam ram;
    plant_trig_constants(ram);
    // An argument this small is returned unchanged as its own sine. At 3e8 both routines return
    // the zero planted in their table.
    EXPECT_EQ(Call(ram).f12(1e-5f).run(__sinf_mivora).f0(), 1e-5f);
    EXPECT_EQ(Call(ram).f12(-2e-4f).run(__sinf_mivora).f0(), -2e-4f);
    EXPECT_EQ(Call(ram).f12(3e8f).run(__sinf_mivora).f0(), 0.0f);
    EXPECT_EQ(Call(ram).f12(3e8f).run(__cosf_mivora).f0(), 0.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN never equals itself, so the bits are compared instead.
    EXPECT_EQ(std::bit_cast<uint32_t>(Call(ram).f12(nan).run(__sinf_mivora).f0()), 0x7FBFFFFFu);
    EXPECT_EQ(std::bit_cast<uint32_t>(Call(ram).f12(nan).run(__cosf_mivora).f0()), 0x7FBFFFFFu);
}

TEST(Trig, FollowsTheSineAndCosineAcrossTheRange) {
    ConsoleRam ram;
    plant_trig_constants(ram);
    // The angles include negative ones and ones far beyond pi. Each result must be within 2e-6 of
    // the double-precision library value.
    const float angles[] = {0.001f, 0.5f, 1.0f, 1.4f, 1.5f, 1.5707964f, 2.0f, 3.1415927f, -1.0f, -4.0f, 10.0f, 100.0f, 1000.0f,
                            -12345.0f};
    for (float x : angles) {
        EXPECT_NEAR(Call(ram).f12(x).run(__sinf_mivora).f0(), std::sin(static_cast<double>(x)), 2e-6) << x;
        EXPECT_NEAR(Call(ram).f12(x).run(__cosf_mivora).f0(), std::cos(static_cast<double>(x)), 2e-6) << x;
    }
    // cos(0) must come out as exactly 1, not only within the tolerance.
    EXPECT_EQ(Call(ram).f12(0.0f).run(__cosf_mivora).f0(), 1.0f);
}

TEST(Trig, ReadsItsConstantsFromTheGamesData) {
    ConsoleRam ram;
    plant_trig_constants(ram);
    // Takes a reference value with the full table, to compare with after one coefficient is
    // zeroed.
    const float before = Call(ram).f12(1.0f).run(__sinf_mivora).f0();
    mivora::write_u64(ram, 0x80000820, 0);  // the cubic term of the sine's polynomial
    const float after = Call(ram).f12(1.0f).run(__sinf_mivora).f0();
    // A different answer shows that the coefficient is read from console RAM after the table
    // changes, not held by the routine.
    EXPECT_NE(before, after);
    ram.set_f32(0x800009F0, 7.0f);  // the cosine's zero, returned beyond its range
    // 1e9 is beyond the cosine's range, so the planted 7.0 comes back unchanged.
    EXPECT_EQ(Call(ram).f12(1e9f).run(__cosf_mivora).f0(), 7.0f);
}

TEST(Memory, BzeroClearsExactlyTheRange) {
    ConsoleRam ram;
    struct Case { uint32_t start; int32_t count; };
    // The starts cover each byte offset within a word, and the counts leave partial heads and
    // tails. Counts 0 and -4 must clear nothing.
    const Case cases[] = {{0x80200001, 3}, {0x80200002, 11}, {0x80200003, 12}, {0x80200000, 64}, {0x80200005, 101},
                          {0x80200004, 0}, {0x80200004, -4}};
    for (const Case& c : cases) {
        // Refills a 256-byte window around 0x80200000 before each case. i | 1 makes every byte
        // non-zero, so any zero byte afterwards was written by bzero.
        for (uint32_t i = 0; i < 256; i++) {
            ram.set_byte(0x801FFF80 + i, static_cast<uint8_t>(i | 1));
        }
        Call(ram).args({c.start, static_cast<uint32_t>(c.count)}).run(bzero_mivora);
        for (uint32_t a = 0x801FFF80; a < 0x80200080; a++) {
            // count > 0 is tested first because -4 cast to uint32_t would wrap to a huge range.
            const bool inside = c.count > 0 && a >= c.start && a < c.start + static_cast<uint32_t>(c.count);
            EXPECT_EQ(ram.byte(a) == 0, inside) << std::hex << c.start << " " << a;
        }
    }
}

TEST(Memory, BcopyHandlesOverlapInBothDirections) {
    ConsoleRam ram;
    const uint32_t base = 0x80200000;
    auto fill = [&] {
        for (uint32_t i = 0; i < 16; i++) {
            ram.set_byte(base + i, static_cast<uint8_t>('a' + i));
        }
    };
    fill();
    // bcopy takes source, destination and length. Copying 6 bytes from base to base + 2 overlaps
    // forward, and "ababcdefij" shows the source bytes were read before being overwritten. v0
    // returns the destination.
    EXPECT_EQ(Call(ram).args({base, base + 2, 6}).run(bcopy_mivora).v0u(), base + 2);
    EXPECT_EQ(ram.string(base, 16).substr(0, 10), "ababcdefij");
    fill();
    // Overlap the other way: bytes 2..7 ("cdefgh") move down to 0..5, leaving "ghij" after them.
    Call(ram).args({base + 2, base, 6}).run(bcopy_mivora);
    EXPECT_EQ(ram.string(base, 16).substr(0, 10), "cdefghghij");
    fill();
    Call(ram).args({base, base + 8, 8}).run(bcopy_mivora);
    EXPECT_EQ(ram.string(base, 16), "abcdefghabcdefgh");
    fill();
    // Copying onto the same address, and copying a zero length, must both leave the buffer as
    // filled.
    Call(ram).args({base, base, 8}).run(bcopy_mivora);
    Call(ram).args({base, base + 4, 0}).run(bcopy_mivora);
    EXPECT_EQ(ram.string(base, 16), "abcdefghijklmnop");
}

TEST(Memory, AssertChangesNothing) {
    ConsoleRam ram;
    ram.set_string(0x80200000, "x != 0");
    Call call(ram);
    call.args({0x80200000, 0x80200000, 12});
    // Takes a snapshot of every register before the call; the memcmp afterwards proves that none
    // of them changed.
    const mivora_context before = call.ctx;
    call.run(__assert_mivora);
    EXPECT_EQ(std::memcmp(&before, &call.ctx, sizeof before), 0);
    EXPECT_EQ(ram.string(0x80200000), "x != 0");
}

} // namespace
