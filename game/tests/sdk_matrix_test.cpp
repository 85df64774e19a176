// The SDK's matrix routines: the fixed-point layout, conversions both ways, products with
// aliasing, transforms, the projection with its normalisation value, and guRandom.
#include <gtest/gtest.h>

#include <cmath>

#include "quorix_game/sdk_matrix.h"
#include "quorix_game/support.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

// The float matrices are 16 floats (0x40 bytes) apart. Each fixed-point matrix also spans 0x40
// bytes: 32 bytes of integer halves, then 32 bytes of fraction halves.
constexpr uint32_t kA = 0x80200000, kB = 0x80200040, kC = 0x80200080, kFixed = 0x80200100, kFixed2 = 0x80200140;

// Call passes only words, so float arguments travel as their raw bit patterns.
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// Writes the 16 floats in order, four bytes apart, into a float matrix that the routines read.
void set_matrix(ConsoleRam& ram, uint32_t m, const float (&v)[16]) {
    for (int i = 0; i < 16; i++) {
        ram.set_f32(m + 4 * i, v[i]);
    }
}
// Mtx4f::at gives the byte offset of row r and column c.
float at(ConsoleRam& ram, uint32_t m, int r, int c) { return ram.f32(m + Mtx4f::at(r, c)); }

// The same constant table is written at both bases: five values eight bytes apart, then more words
// up to base + 0x48. The perspective test plants it before calling guPerspectiveF.
void plant_trig_constants(ConsoleRam& ram) {
    const uint64_t coefficients[5] = {0x3FF0000000000000, 0xBFC55554BC83656D, 0x3F8110ED3804C2A0,
                                      0xBF29F6FFEEA56814, 0x3EC5DBDF0E314BFE};
    for (uint32_t base : {0x80000818u, 0x800009A8u}) {
        for (uint32_t i = 0; i < 5; i++) {
            mivora::write_u64(ram, base + 8 * i, coefficients[i]);
        }
        mivora::write_u64(ram, base + 0x28, 0x3FD45F306DC9C883);
        mivora::write_u64(ram, base + 0x30, 0x400921FB50000000);
        mivora::write_u64(ram, base + 0x38, 0x3E6110B4611A6263);
        ram.set_f32(base + 0x48, 0.0f);
        mivora::write_f64(ram, base + 0x40, 0.5);
    }
}

// The published projection constants, planted for both compiled copies.
void plant_perspective_constants(ConsoleRam& ram) {
    for (uint32_t base : {0x800007D0u, 0x800007F0u}) {
        mivora::write_f64(ram, base, 3.1415926 / 180.0);
        mivora::write_f64(ram, base + 8, 2.0);
        // This constant is the numerator of the normalisation value checked below: 131072 / (near
        // + far).
        mivora::write_f64(ram, base + 16, 131072.0);
        mivora::write_f64(ram, base + 24, 2147483648.0);
    }
}

// Each element splits into a 16-bit integer half and a 16-bit fraction half. 1.5 gives integer 1
// and fraction 0x8000; -0.5 gives integer 0xFFFF (-1) and fraction 0x8000, which is -1 + 0.5.
// Elements 0 and 1 therefore pack as 0x0001FFFF in the integer block and 0x80008000 in the
// fraction block at +0x20.
TEST(FixedPoint, SplitsIntegerAndFractionHalves) {
    ConsoleRam ram;
    float m[16] = {};
    m[0] = 1.5f;
    m[1] = -0.5f;
    set_matrix(ram, kA, m);
    Call(ram).args({kA, kFixed}).run(guMtxF2L);
    EXPECT_EQ(ram.word(kFixed), 0x0001FFFFu);
    EXPECT_EQ(ram.word(kFixed + 0x20), 0x80008000u);
    for (uint32_t w = 1; w < 8; w++) {
        EXPECT_EQ(ram.word(kFixed + 4 * w), 0u);
        EXPECT_EQ(ram.word(kFixed + 0x20 + 4 * w), 0u);
    }
}

TEST(FixedPoint, RoundTripKeepsSixteenthsAndTruncatesTheRest) {
    ConsoleRam ram;
    // These values are all exact multiples of 1/65536 within the signed 16-bit integer range,
    // including both ends, 32767 and -32768. They must come back bit for bit.
    const float exact[16] = {1.0f, -1.0f, 0.5f, 32767.0f, -32768.0f, 1.0f / 65536, -3.0f / 65536, 100.25f,
                             0.0f, 2.0f, -7.75f, 12.0f, 1234.5f, -0.125f, 3.0f, 1.0f};
    set_matrix(ram, kA, exact);
    Call(ram).args({kA, kFixed}).run(guMtxF2L);
    Call(ram).args({kB, kFixed}).run(guMtxL2F);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(ram.f32(kB + 4 * i), exact[i]) << i;
    }
    const float inexact[16] = {0.1f, -0.1f, 1.0f / 3, -2.0f / 3, 1e-6f, -1e-6f, 3.14159f, -3.14159f,
                               0, 0, 0, 0, 0, 0, 0, 0};
    set_matrix(ram, kA, inexact);
    Call(ram).args({kA, kFixed}).run(guMtxF2L);
    Call(ram).args({kB, kFixed}).run(guMtxL2F);
    for (int i = 0; i < 8; i++) {
        // Conversion truncates toward zero. 0.1 × 65536 = 6553.6 keeps 6553, so 0.1 returns as
        // 6553/65536, and -0.1 as -6553/65536.
        const double expected = std::trunc(static_cast<double>(inexact[i] * 65536.0f)) / 65536.0;
        EXPECT_EQ(ram.f32(kB + 4 * i), static_cast<float>(expected)) << i;
    }
}

TEST(FixedPoint, IdentityTranslationAndScale) {
    ConsoleRam ram;
    Call(ram).args({kFixed}).run(guMtxIdent);
    Call(ram).args({kA, kFixed}).run(guMtxL2F);
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_EQ(at(ram, kA, r, c), r == c ? 1.0f : 0.0f);
        }
    }
    // Identity integer words: element [0][0] upper half of word 0, [1][1] lower half of word 2.
    EXPECT_EQ(ram.word(kFixed), 0x00010000u);
    EXPECT_EQ(ram.word(kFixed + 8), 0x00000001u);

    Call translate(ram);
    translate.args({kFixed, bits(10.5f), bits(-2.0f), bits(0.25f)}).run(guTranslate);
    // The stack pointer is back at its starting value after guTranslate, so the routine's frame
    // was popped.
    EXPECT_EQ(translate.sp(), quorix_test::kTestStackTop);
    Call(ram).args({kA, kFixed}).run(guMtxL2F);
    // The translation lands in row 3, with row 3 column 3 and the diagonal staying 1.
    EXPECT_EQ(at(ram, kA, 3, 0), 10.5f);
    EXPECT_EQ(at(ram, kA, 3, 1), -2.0f);
    EXPECT_EQ(at(ram, kA, 3, 2), 0.25f);
    EXPECT_EQ(at(ram, kA, 3, 3), 1.0f);
    EXPECT_EQ(at(ram, kA, 0, 0), 1.0f);

    // guScale rebuilds the whole matrix, so the translation left in row 3 by guTranslate reads 0
    // again.
    Call(ram).args({kFixed, bits(2.0f), bits(3.0f), bits(-4.0f)}).run(guScale);
    Call(ram).args({kA, kFixed}).run(guMtxL2F);
    EXPECT_EQ(at(ram, kA, 0, 0), 2.0f);
    EXPECT_EQ(at(ram, kA, 1, 1), 3.0f);
    EXPECT_EQ(at(ram, kA, 2, 2), -4.0f);
    EXPECT_EQ(at(ram, kA, 3, 3), 1.0f);
    EXPECT_EQ(at(ram, kA, 3, 0), 0.0f);
}

TEST(Product, ResultMayAliasAnOperand) {
    ConsoleRam ram;
    float m[16], n[16];
    for (int i = 0; i < 16; i++) {
        m[i] = static_cast<float>(i + 1) * 0.5f;
        n[i] = static_cast<float>(16 - i) - 3.0f;
    }
    set_matrix(ram, kA, m);
    set_matrix(ram, kB, n);
    Call(ram).args({kA, kB, kC}).run(guMtxCatF);
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            float sum = 0.0f;
            for (int k = 0; k < 4; k++) {
                // The expected product is row-major: row i of m dotted with column j of n, summed
                // in k order as a float.
                sum += m[4 * i + k] * n[4 * k + j];
            }
            EXPECT_EQ(at(ram, kC, i, j), sum);
        }
    }
    // The result aliases the first operand. It matches the unaliased result in kC only if no
    // element of kA is overwritten before its last read.
    Call(ram).args({kA, kB, kA}).run(guMtxCatF);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(ram.f32(kA + 4 * i), ram.f32(kC + 4 * i));
    }
}

TEST(Product, FixedPointProductTranslatesThenScales) {
    ConsoleRam ram;
    Call(ram).args({kFixed, bits(1.0f), bits(2.0f), bits(3.0f)}).run(guTranslate);
    Call(ram).args({kFixed2, bits(2.0f), bits(2.0f), bits(2.0f)}).run(guScale);
    // The product is written in place over kFixed, the first operand, with the translation first
    // and the scale second.
    Call(ram).args({kFixed, kFixed2, kFixed}).run(guMtxCatL);
    // The point (1, 1, 1): translated to (2, 3, 4), then scaled to (4, 6, 8).
    const uint32_t out = 0x80200200;
    // The arguments are the fixed-point matrix, x, y and z as float bits, and three output
    // addresses.
    Call(ram).args({kFixed, bits(1.0f), bits(1.0f), bits(1.0f), out, out + 4, out + 8}).run(guMtxXFML);
    EXPECT_EQ(ram.f32(out), 4.0f);
    EXPECT_EQ(ram.f32(out + 4), 6.0f);
    EXPECT_EQ(ram.f32(out + 8), 8.0f);
}

TEST(Perspective, BuildsTheProjectionAndItsNormalisation) {
    ConsoleRam ram;
    plant_trig_constants(ram);
    plant_perspective_constants(ram);
    const uint32_t norm = 0x80200300;
    // The arguments are the matrix, the normalisation address, fovy 60, aspect 4/3, near 10, far
    // 1000 and scale 1.
    Call(ram).args({kA, norm, bits(60.0f), bits(4.0f / 3.0f), bits(10.0f), bits(1000.0f), bits(1.0f)}).run(guPerspectiveF);
    // The expected cotangent of fovy / 2 uses the same value of pi that
    // plant_perspective_constants writes.
    const double cot = 1.0 / std::tan(30.0 * 3.1415926 / 180.0);
    // Element [0][0] is cot / aspect, and dividing by 4/3 is multiplying by 0.75.
    EXPECT_NEAR(at(ram, kA, 0, 0), cot * 0.75, 1e-5);
    EXPECT_NEAR(at(ram, kA, 1, 1), cot, 1e-5);
    // Element [2][2] is (near + far) / (near - far), and [3][2] is 2 · near · far / (near - far),
    // both in float arithmetic.
    EXPECT_EQ(at(ram, kA, 2, 2), 1010.0f / -990.0f);
    EXPECT_EQ(at(ram, kA, 2, 3), -1.0f);
    EXPECT_EQ(at(ram, kA, 3, 2), 10.0f * 2.0f * 1000.0f / -990.0f);
    EXPECT_EQ(at(ram, kA, 3, 3), 0.0f);
    EXPECT_EQ(ram.half(norm), static_cast<uint16_t>(131072.0 / 1010.0));

    struct Case { float near, far; uint16_t expected; };
    // 131072 / (near + far) is clamped to 1..0xFFFF. 0.5 + 1.5 gives 65536, which clamps to
    // 0xFFFF; 1 + 0.5 gives 87381, also 0xFFFF; 1 + 2 gives 43690; 1 + 200000 gives about 0.66,
    // which clamps up to 1.
    const Case cases[] = {{0.5f, 1.5f, 0xFFFF}, {1.0f, 0.5f, 0xFFFF}, {1.0f, 2.0f, 43690}, {1.0f, 200000.0f, 1}};
    for (const Case& c : cases) {
        // Planting 0x1234 first shows that each call overwrites the value.
        ram.set_half(norm, 0x1234);
        Call(ram).args({kFixed, norm, bits(45.0f), bits(1.0f), bits(c.near), bits(c.far), bits(1.0f)}).run(guPerspective);
        EXPECT_EQ(ram.half(norm), c.expected) << c.near << " " << c.far;
    }
    // Scale multiplies every element; a null normalisation address stores nothing.
    ram.set_half(norm, 0x1234);
    // Scale 2 doubles every element, so [2][3] is -2. A normalisation address of 0 stores nothing.
    Call(ram).args({kB, 0, bits(60.0f), bits(4.0f / 3.0f), bits(10.0f), bits(1000.0f), bits(2.0f)}).run(guPerspectiveF);
    EXPECT_EQ(ram.half(norm), 0x1234);
    EXPECT_EQ(at(ram, kB, 2, 3), -2.0f);
    EXPECT_EQ(at(ram, kB, 1, 1), at(ram, kA, 1, 1) * 2.0f);
}

TEST(Random, FollowsTheSdkSequence) {
    ConsoleRam ram;
    ram.set_word(kGuRandomSeed, 0);
    // From seed 0: x = 0·4 + 2 = 2, and (2 · 3) >> 2 = 1. The next call gives x = 6 and (6 · 7) >>
    // 2 = 10.
    EXPECT_EQ(Call(ram).run(guRandom).v0u(), 1u);
    EXPECT_EQ(ram.word(kGuRandomSeed), 1u);
    EXPECT_EQ(Call(ram).run(guRandom).v0u(), 10u);
    uint32_t seed = 0x12345678;
    ram.set_word(kGuRandomSeed, seed);
    for (int i = 0; i < 5; i++) {
        // The arithmetic wraps modulo 2^32 in uint32_t, the same as the routine's own words.
        uint32_t x = (seed << 2) + 2;
        x = (x * (x + 1)) >> 2;
        seed = x;
        EXPECT_EQ(Call(ram).run(guRandom).v0u(), x);
    }
}

} // namespace
