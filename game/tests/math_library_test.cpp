// The game's math library with its constants planted by the shared game-data fixture: vector and
// scalar routines, the cosine built from the sine, inverse functions, angle wrapping, random
// numbers and the geometry routines. Expected values come from the planted constants.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "mivora/overlays.h"
#include "quorix_game/console_float.h"
#include "quorix_game/support.h"
#include "quorix_game/vector_math.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"

namespace {

using namespace quorix::game;
using namespace quorix::game::math_data;
using quorix_test::Call;
using quorix_test::ConsoleRam;
namespace data = quorix_test::game_data;

constexpr uint32_t kA = 0x80300000, kB = 0x80300010, kOut = 0x80300020, kOut2 = 0x80300030;

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

class MathLibrary : public ::testing::Test {
protected:
    void SetUp() override { data::plant_math(ram); }
    // Writes a three-float vector at consecutive 4-byte offsets, so each vector takes 12 bytes and
    // fits inside the 16-byte spacing of kA, kB and kOut.
    void vec(uint32_t at, float x, float y, float z) {
        ram.set_f32(at, x);
        ram.set_f32(at + 4, y);
        ram.set_f32(at + 8, z);
    }
    // Reads the three floats back as a vector so whole results can be compared with EXPECT_EQ in
    // one step.
    std::vector<float> vec(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    // Passes the float argument in Call's f12 slot and returns what the routine leaves in f0. f2
    // adds the second float in f14.
    float f1(mivora_func_t* f, float x) { return Call(ram).f12(x).run(f).f0(); }
    float f2(mivora_func_t* f, float x, float y) { return Call(ram).f12(x).f14(y).run(f).f0(); }
    float sdk_sine(float x) { return f1(__sinf_mivora, x); }
    // The cosine as the game builds it, from the planted D1, L and D2.
    float cosine_from_planted(float x) {
        const float s = sdk_sine(x);
        // The subtraction is done in double and narrowed to float before the square root, so the
        // magnitude matches the game's rounding. The square root loses the sign, and the next two
        // lines put it back.
        const float c = std::sqrt(static_cast<float>(mivora::read_f64(ram, kCosine.d1) - static_cast<double>(s * s)));
        // k is the truncated count of L-sized steps in |x|, offset by D2. An odd count negates the
        // cosine, so at x = L/2 the sum reaches 1, k = 1 and the result turns negative.
        const int32_t k = trunc_w(static_cast<double>(std::fabs(x) / ram.f32(kCosine.l)) + mivora::read_f64(ram, kCosine.d2));
        return (k & 1) != 0 ? -c : c;
    }
    ConsoleRam ram;
};

TEST_F(MathLibrary, RemaindersFollowTheirSignRules) {
    struct Case { float a, b, fmod_positive, fmod_signed; };
    // fmod_positive always lands in [0, b), so -1 mod 4 gives 3. fmod_signed keeps the dividend's
    // sign, so the same inputs give -1. Exact multiples give 0 in both.
    const Case cases[] = {{-1, 4, 3, -1}, {5, 4, 1, 1}, {-5, 4, 3, -1}, {8, 4, 0, 0}, {-8, 4, 0, 0}, {2.5f, 1, 0.5f, 0.5f}};
    for (const Case& c : cases) {
        EXPECT_EQ(f2(positive_fmodf, c.a, c.b), c.fmod_positive) << c.a << " " << c.b;
        EXPECT_EQ(f2(func_80099A9C, c.a, c.b), c.fmod_signed) << c.a << " " << c.b;
    }
}

TEST_F(MathLibrary, ScalarHelpersKeepTheirBoundsAndTolerances) {
    struct Clamp { float x, limit, expected; };
    // clampf_abs limits x to [-limit, limit]. A value already on the bound, such as -2 with limit
    // 2, comes back unchanged.
    for (const Clamp& c : {Clamp{-5, 2, -2}, Clamp{5, 2, 2}, Clamp{1.5f, 2, 1.5f}, Clamp{-2, 2, -2}}) {
        EXPECT_EQ(f2(clampf_abs, c.x, c.limit), c.expected);
    }
    EXPECT_TRUE(std::isnan(f2(clampf_abs, NAN, 2)));
    // func_80098F28 returns 1 when the difference is within the planted tolerance. Half the
    // tolerance passes and twice it fails.
    const float tolerance = ram.f32(kNearlyEqualTolerance);
    EXPECT_EQ(Call(ram).f12(1.0f).f14(1.0f + tolerance * 0.5f).run(func_80098F28).v0(), 1);
    EXPECT_EQ(Call(ram).f12(1.0f).f14(1.0f + tolerance * 2.0f).run(func_80098F28).v0(), 0);
    struct Round { float x; int32_t expected; };
    // Halves round away from zero in both directions: 2.5 gives 3 and -2.5 gives -3.
    for (const Round& r : {Round{2.4f, 2}, Round{2.5f, 3}, Round{-2.5f, -3}, Round{-2.4f, -2}}) {
        EXPECT_EQ(Call(ram).f12(r.x).run(func_80098F54).v0(), r.expected) << r.x;
    }
    // Stores the range [1, 3] at kA. func_80099BCC reports 1 only strictly inside it, so both
    // endpoints give 0. func_80099C00 clamps 0 up to 1 and 4 down to 3.
    ram.set_f32(kA, 1.0f);
    ram.set_f32(kA + 4, 3.0f);
    struct Range { float x; int32_t inside; float clamped; };
    for (const Range& r : {Range{1.0f, 0, 1.0f}, Range{3.0f, 0, 3.0f}, Range{2.0f, 1, 2.0f}, Range{0.0f, 0, 1.0f}, Range{4.0f, 0, 3.0f}}) {
        EXPECT_EQ(Call(ram).args({kA, bits(r.x)}).run(func_80099BCC).v0(), r.inside) << r.x;
        EXPECT_EQ(Call(ram).args({kA, bits(r.x)}).run(func_80099C00).f0(), r.clamped) << r.x;
    }
    // The infinity test reads the following argument slot as the double's low word.
    struct Inf { uint32_t high, low; int32_t finite; };
    // Read as a double's high word, 0x7F800000 is an ordinary finite value. Only an all-ones
    // exponent with a zero mantissa, positive or negative, gives 0. A set low bit or 0x7FF80000 is
    // a NaN pattern and still gives 1.
    for (const Inf& c : {Inf{0x7F800000, 0, 1}, Inf{0x7FF00000, 0, 0}, Inf{0xFFF00000, 0, 0}, Inf{0x7FF00000, 1, 1},
                         Inf{0x7FF80000, 0, 1}}) {
        // The Call is built before the store so that its stack pointer is known when the low word
        // is planted.
        Call call(ram);
        ram.set_word(call.sp() + 4, c.low);
        EXPECT_EQ(call.f12(std::bit_cast<float>(c.high)).run(func_800999D4).v0(), c.finite) << std::hex << c.high;
    }
}

TEST_F(MathLibrary, VectorRoutinesUseThePlantedConstants) {
    vec(kA, 0, 0, 0);
    vec(kB, 3, 4, 100);
    // The xy distance ignores z, giving the 3-4-5 triangle. The squared distance adds 100², so 9 +
    // 16 + 10000 = 10025.
    EXPECT_EQ(Call(ram).args({kA, kB}).run(vec3f_xy_dist).f0(), 5.0f);
    EXPECT_EQ(Call(ram).args({kA, kB}).run(vec3f_dist_sq).f0(), 10025.0f);
    EXPECT_EQ(Call(ram).args({kA, kB}).run(vec3f_dist).f0(), std::sqrt(10025.0f));
    // Too short: the fallback is copied in and the short length returned.
    vec(kA, 1e-7f, 0, 0);
    vec(kB, 0, 0, 1);
    // A length of 1e-7 counts as too short, so kB's (0, 0, 1) replaces kA.
    const float short_length = Call(ram).args({kA, kB}).run(vec3f_safe_normalize).f0();
    EXPECT_EQ(short_length, 1e-7f);
    EXPECT_EQ(vec(kA), (std::vector<float>{0, 0, 1}));
    // Long enough: scaled to the planted target length.
    vec(kA, 3, 0, 4);
    // (3, 0, 4) has length 5. Each component is scaled by target / 5 in that order, so the
    // expected floats round the same way.
    EXPECT_EQ(Call(ram).args({kA, kB}).run(vec3f_safe_normalize).f0(), 5.0f);
    const float target = ram.f32(kSafeTargetLength);
    EXPECT_EQ(vec(kA), (std::vector<float>{3 * (target / 5), 0, 4 * (target / 5)}));
    // Returns 1 for the vector just scaled to the target length, and 0 for (1.1, 0, 0).
    EXPECT_EQ(Call(ram).args({kA}).run(func_8009AA68).v0(), 1);
    vec(kA, 1.1f, 0, 0);
    EXPECT_EQ(Call(ram).args({kA}).run(func_8009AA68).v0(), 0);
    // Interpolation weights the first vector by t and the second by K - t.
    const float k = ram.f32(kLerpBase);
    vec(kA, 2, 4, 6);
    vec(kB, 10, 20, 30);
    // With t = 0 the whole weight K falls on kB, giving (10K, 20K, 30K). With t = K the weight
    // falls on kA.
    Call(ram).f12(0.0f).args({0, kA, kB, kOut}).f12(0.0f).run(vec3f_lerp);
    EXPECT_EQ(vec(kOut), (std::vector<float>{10 * k, 20 * k, 30 * k}));
    Call(ram).args({0, kA, kB, kOut}).f12(k).run(vec3f_lerp);
    EXPECT_EQ(vec(kOut), (std::vector<float>{2 * k, 4 * k, 6 * k}));
    // The float 0.5 travels in an integer argument slot as raw bits and scales kB, while f12's 2
    // scales kA: 2·2 + 0.5·10 = 9.
    Call(ram).args({0, kA, bits(0.5f), kB, kOut}).f12(2.0f).run(vec3f_scale_add);
    EXPECT_EQ(vec(kOut), (std::vector<float>{9, 18, 27}));
    // Projection and rejection on a unit direction; the rejection may write over v.
    vec(kB, 0, 0, 1);
    // Projecting (2, 4, 6) onto the unit z axis keeps only z, giving (0, 0, 6).
    Call(ram).args({kA, kB, kOut}).run(func_8009AEC8);
    EXPECT_EQ(vec(kOut), (std::vector<float>{0, 0, 6}));
    // The output is kA itself, so the rejection must read each component before it writes over it.
    Call(ram).args({kA, kB, kA}).run(func_8009AF20);
    EXPECT_EQ(vec(kA), (std::vector<float>{2, 4, 0}));
    Call(ram).args({kOut}).run(set_vec3f_zero);
    EXPECT_EQ(vec(kOut), (std::vector<float>{0, 0, 0}));
    // The scalar is passed as raw float bits in the second integer slot.
    Call(ram).args({kOut, bits(7.0f)}).run(set_vec3f_scalar);
    EXPECT_EQ(vec(kOut), (std::vector<float>{7, 7, 7}));
}

TEST_F(MathLibrary, LengthsAndSettersKeepTheGamesOperationOrder) {
    Call(ram).args({kA, bits(1.0f), bits(2.0f), bits(2.0f)}).run(set_vec3f_components);
    EXPECT_EQ(vec(kA), (std::vector<float>{1, 2, 2}));
    // (1, 2, 2) has length 3. The 2D magnitude uses only x and y: sqrt(1 + 4) = sqrt(5).
    EXPECT_EQ(Call(ram).args({kA}).run(vec3f_magnitude).f0(), 3.0f);
    EXPECT_EQ(Call(ram).args({kA}).run(vec2f_magnitude).f0(), std::sqrt(5.0f));
    // vec3f_normalize returns the length before it divides, which is 3, and leaves the unit vector
    // in place.
    EXPECT_EQ(Call(ram).args({kA}).run(vec3f_normalize).f0(), 3.0f);
    EXPECT_EQ(vec(kA), (std::vector<float>{1.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f}));
    Call(ram).args({0, kA, kOut}).f12(3.0f).run(vec3f_scale);
    // The expected values repeat the same two roundings, division by 3 and then multiplication by
    // 3, instead of using 1, 2, 2.
    EXPECT_EQ(vec(kOut), (std::vector<float>{(1.0f / 3.0f) * 3.0f, (2.0f / 3.0f) * 3.0f, (2.0f / 3.0f) * 3.0f}));
    vec(kA, 0, 0, 0);
    Call(ram).args({kA}).run(vec3f_normalize);
    // A zero vector divides 0 by 0, so a NaN is written.
    EXPECT_TRUE(std::isnan(ram.f32(kA)));  // no zero test, as in the game
}

// With multiply-add contraction a*b - a*b keeps the rounding error of one product; the game's
// separate roundings give exactly 0.
TEST_F(MathLibrary, CrossProductOfAVectorWithItselfIsExactlyZeroWithoutContraction) {
    const float x = 0.7f, y = 0.1f, z = 0.3f;
    // If these components gave an exact fused result, the test could not tell a contracting build
    // apart, so it stops here.
    ASSERT_NE(std::fma(y, z, -(z * y)), 0.0f);  // the case a contracting build gets wrong
    vec(kA, x, y, z);
    // Both inputs point at the same vector. Comparing bits rejects -0 as well as any leftover
    // rounding error.
    Call(ram).args({kA, kA, kOut}).run(vec3f_cross_product);
    for (float c : vec(kOut)) {
        EXPECT_EQ(bits(c), 0u);
    }
}

TEST_F(MathLibrary, CosineSignFollowsTheTruncatedHalfTurnCount) {
    const float l = ram.f32(kCosine.l);
    // nextafter puts one case just below the sign change and the boundary itself just on it.
    const float boundary = l * 0.5f;  // |x| / L + D2 reaches 1 exactly here
    const float cases[] = {0.0f, 1.0f, 1.5f, std::nextafter(boundary, 0.0f), boundary, 1.6f, 3.0f, 4.6f, 4.8f, -1.6f, -4.8f, 7.0f};
    for (float x : cases) {
        const float expected = cosine_from_planted(x);
        // Both the standalone cosine and sincosf_mivora's second output, written at kOut + 4, must
        // match the reconstruction bit for bit. The sine goes to kOut.
        EXPECT_EQ(bits(f1(func_8009913C, x)), bits(expected)) << x;
        Call both(ram);
        both.args({0, kOut, kOut + 4}).f12(x).run(sincosf_mivora);
        EXPECT_EQ(ram.f32(kOut), sdk_sine(x)) << x;
        EXPECT_EQ(bits(ram.f32(kOut + 4)), bits(expected)) << x;
        // Near a zero of the cosine, sqrt(D1 - s²) magnifies rounding, so only points away from
        // zero are checked against std::cos.
        if (std::fabs(std::cos(x)) > 1e-3f) {
            EXPECT_NEAR(expected, std::cos(x), 1e-5f) << x;  // the planted constants give a real cosine
        }
    }
    EXPECT_TRUE(std::signbit(f1(func_8009913C, boundary)));
    EXPECT_FALSE(std::signbit(f1(func_8009913C, 1.5f)));
    // func_80099264 is expected to equal the SDK sine divided by the reconstructed cosine, with no
    // separate rounding path.
    EXPECT_EQ(f1(func_80099264, 0.5f), sdk_sine(0.5f) / cosine_from_planted(0.5f));
    // func_800995D8 at 0.5 gives the SDK sine with only the sign bit flipped.
    EXPECT_EQ(bits(f1(func_800995D8, 0.5f)), bits(sdk_sine(0.5f)) ^ 0x80000000u);
}

TEST_F(MathLibrary, InverseFunctionsTakeTheEndFormulaWithoutNewton) {
    // A flat-derivative threshold no derivative passes: Newton would return its first guess.
    mivora::write_f64(ram, kAsinFlatDerivative, 1e30);
    mivora::write_f64(ram, kAcosFlatDerivative, 1e30);
    for (float x : {0.9995f, 1.5f, -0.9995f, -3.0f}) {
        // |x| is capped at the planted clamp, so 1.5 and -3.0 use the same h as values at the
        // clamp. Then r = sqrt(base - 2h).
        const float h = std::fmin(std::fabs(x), ram.f32(kAsinEndClamp));
        const float r = std::sqrt(static_cast<float>(mivora::read_f64(ram, kAsinEndBase) - 2.0 * static_cast<double>(h)));
        // asin mirrors its result for negative x. acos instead takes the half turn minus r for
        // negative x and r itself for positive x.
        const float asin_expected = x < 0 ? -(ram.f32(kAsinQuarterTurn) - r) : ram.f32(kAsinQuarterTurn) - r;
        EXPECT_EQ(f1(func_80099408, x), asin_expected) << x;
        const float acos_expected = x < 0 ? ram.f32(kAcosHalfTurn) - r : r;
        EXPECT_EQ(f1(func_800995F8, x), acos_expected) << x;
    }
    // A tiny x is returned unchanged by asin, and acos returns the quarter turn minus x.
    EXPECT_EQ(f1(func_80099408, 1e-5f), 1e-5f);
    EXPECT_EQ(f1(func_800995F8, 1e-5f), ram.f32(kAcosQuarterTurn) - 1e-5f);
    // In the middle Newton runs; with the flat threshold it stops at its first guess.
    EXPECT_EQ(f1(func_80099408, 0.5f), 0.5f * ram.f32(kAsinGuessScale1) * ram.f32(kAsinGuessScale2));
}

TEST_F(MathLibrary, InverseAndTwoArgumentTangentsMatchTheirAnglesWithPlantedConstants) {
    for (float x : {-0.9f, -0.5f, 0.2f, 0.7f}) {
        // The planted constants are left as planted here, so the Newton refinement runs in the
        // middle range.
        EXPECT_NEAR(f1(func_80099408, x), std::asin(x), 2e-6f) << x;
        EXPECT_NEAR(f1(func_800995F8, x), std::acos(x), 2e-6f) << x;
    }
    for (float x : {-20.0f, -1.0f, -0.3f, 0.0f, 0.1f, 0.45f, 2.0f, 1000.0f}) {
        EXPECT_NEAR(f1(func_800997BC, x), std::atan(x), 2e-6f) << x;
    }
    struct Case { float a, b, expected; };
    // With b = 0, the sign of a picks between the two planted quarter turns, and a = 0 gives 0.
    const Case at_zero[] = {{0, 0, 0}, {-2, 0, ram.f32(kAtan2NegativeQuarter)}, {3, 0, ram.f32(kAtan2PositiveQuarter)}};
    for (const Case& c : at_zero) {
        EXPECT_EQ(f2(func_8009990C, c.a, c.b), c.expected) << c.a;
    }
    // The expected field is unused here. These cases cover all four quadrants against std::atan2.
    for (const Case& c : {Case{1, 1, 0}, Case{1, -1, 0}, Case{-1, -1, 0}, Case{-1, 2, 0}}) {
        EXPECT_NEAR(f2(func_8009990C, c.a, c.b), std::atan2(c.a, c.b), 4e-6f) << c.a << " " << c.b;
    }
}

TEST_F(MathLibrary, WrapLeavesInRangeAnglesBitForBit) {
    // Values already in [-pi, pi], including -0 and the tiny 1e-30, must come back with identical
    // bits.
    for (float a : {-0.0f, 0.0f, 1e-30f, -data::kPi, data::kPi, 2.5f, -3.0f}) {
        EXPECT_EQ(bits(f1(func_80098900, a)), bits(a)) << a;
    }
    const float offset = ram.f32(kWrapOffset), period = ram.f32(kWrapPeriod);
    for (float a : {4.0f, -4.0f, 20.0f}) {
        // Out-of-range angles are shifted by the offset, reduced with the signed remainder, moved
        // into [0, period) when negative, then shifted back.
        float r = f2(func_80099A9C, a + offset, period);
        if (r < 0) {
            r += period;
        }
        EXPECT_EQ(f1(func_80098900, a), r - offset) << a;
    }
}

TEST_F(MathLibrary, NewtonStopsOnAFlatDerivativeAndHonoursItsStepCount) {
    // f = sine, df = cosine, through the function table.
    mivora::overlays::add_loaded_function(static_cast<int32_t>(0x80700000), func_8009911C);
    mivora::overlays::add_loaded_function(static_cast<int32_t>(0x80700010), func_8009913C);
    auto run = [&](float x0, float target, int32_t steps) {
        // The start point goes in f12 and the target in f14. The two function addresses and the
        // step count go in the third to fifth argument slots.
        return Call(ram).args({0, 0, 0x80700000, 0x80700010, static_cast<uint32_t>(steps)}).f12(x0).f14(target).run(func_800992F4).f0();
    };
    // With zero steps the start guess is returned untouched. Twenty steps from 0.3 reach
    // asin(0.5).
    EXPECT_EQ(run(0.3f, 0.5f, 0), 0.3f);
    EXPECT_NEAR(run(0.3f, 0.5f, 20), std::asin(0.5f), 1e-6f);
    // At pi/2 the cosine is (nearly) 0: flat, so x0 comes back.
    mivora::write_f64(ram, kNewtonFlatDerivative, 1e-3);
    EXPECT_EQ(run(data::kHalfPi, 0.5f, 20), data::kHalfPi);
}

TEST_F(MathLibrary, RandomNumbersStepTheSharedSeed) {
    uint32_t seed = data::kRandomSeed;
    // Models one step of the linear-congruential seed, then scales the new seed by 32767 over the
    // modulus.
    auto next = [&] {
        seed = (seed * data::kRandomMultiplier + data::kRandomIncrement) % data::kRandomModulus;
        return static_cast<int32_t>((seed * 32767u) / data::kRandomModulus);
    };
    EXPECT_EQ(Call(ram).run(func_80099A34).v0(), next());
    // A range with lo = hi still steps the seed once, so the model is advanced once to stay in
    // step.
    EXPECT_EQ(Call(ram).args({3, 3}).run(func_80098E68).v0(), 3);
    next();
    EXPECT_EQ(ram.word(kRandomSeed), seed);
    // hi < lo: the seed still steps and lo comes back (the game trapped on a zero divisor).
    EXPECT_EQ(Call(ram).args({5, 4}).run(func_80098E68).v0(), 5);
    EXPECT_EQ(Call(ram).args({5, 0}).run(func_80098E68).v0(), 5);
    next();
    next();
    EXPECT_EQ(ram.word(kRandomSeed), seed);
    const int32_t r = next();
    // [-10, 10] holds 21 integers, so the result is -10 plus the raw value modulo 21.
    EXPECT_EQ(Call(ram).args({static_cast<uint32_t>(-10), 10}).run(func_80098E68).v0(), -10 + r % 21);
    const int32_t rf = next();
    // The float range maps the raw value as lo + (hi - lo)·r / divisor, here 2 + 4r / divisor.
    EXPECT_EQ(f2(func_80098ED4, 2.0f, 6.0f), 2.0f + (4.0f * static_cast<float>(rf)) / data::kRandomDivisor);
}

TEST_F(MathLibrary, PolarAndSphericalVectorsUseTheGameCosine) {
    // The arguments are angle 0.5, radius 2 and z 7, all passed as raw bits. The expected result
    // is (r·cos, r·sin, z) using the game's cosine.
    Call(ram).args({kOut, bits(0.5f), bits(2.0f), bits(7.0f)}).run(func_8009A85C);
    EXPECT_EQ(vec(kOut), (std::vector<float>{2.0f * cosine_from_planted(0.5f), 2.0f * sdk_sine(0.5f), 7.0f}));
    Call(ram).args({kOut, bits(0.5f), bits(0.25f), bits(2.0f)}).run(func_8009A8C4);
    // h is the radius projected onto the xy plane by the second angle, and the z part uses the
    // sine of that same angle.
    const float h = 2.0f * cosine_from_planted(0.25f);
    EXPECT_EQ(vec(kOut), (std::vector<float>{h * cosine_from_planted(0.5f), h * sdk_sine(0.5f), 2.0f * sdk_sine(0.25f)}));
}

TEST_F(MathLibrary, GeometryRoutines) {
    // A basis perpendicular to n; along the reference axis the fallback is taken.
    for (const auto& n : {std::vector<float>{0, 0, 1}, std::vector<float>{1, 0, 0}, std::vector<float>{0.6f, 0.8f, 0}}) {
        vec(kA, n[0], n[1], n[2]);
        // Two vectors are written, u at kOut and w at kOut + 12. Each is checked for being
        // perpendicular to n and of unit length.
        Call(ram).args({kA, kOut}).run(func_8009AC68);
        const auto u = vec(kOut), w = vec(kOut + 12);
        EXPECT_NEAR(u[0] * n[0] + u[1] * n[1] + u[2] * n[2], 0.0f, 1e-6f);
        EXPECT_NEAR(w[0] * n[0] + w[1] * n[1] + w[2] * n[2], 0.0f, 1e-6f);
        EXPECT_NEAR(u[0] * u[0] + u[1] * u[1] + u[2] * u[2], 1.0f, 1e-6f);
        EXPECT_NEAR(w[0] * w[0] + w[1] * w[1] + w[2] * w[2], 1.0f, 1e-6f);
    }
    vec(kA, 1, 0, 0);
    Call(ram).args({kA, kOut}).run(func_8009AC68);
    EXPECT_EQ(vec(kOut), (std::vector<float>{0, -1, 0}));  // (ny, -K nx, 0), K = 1
    // Rotation about (0, 0, -1) turns by the negated angle; about 0 it copies.
    vec(kA, 0, 0, -1);
    vec(kB, 1, 0, 5);
    // About the negative z axis, a quarter turn acts as a turn of -pi/2 about z. The point's x of
    // 1 maps to (c, s) and z stays 5.
    Call(ram).args({0, kA, kB, kOut}).f12(data::kHalfPi).run(func_8009AFB4);
    const float s = sdk_sine(-data::kHalfPi), c = cosine_from_planted(-data::kHalfPi);
    EXPECT_EQ(vec(kOut), (std::vector<float>{1 * c - 0 * s, 1 * s + 0 * c, 5}));
    vec(kA, 0, 0, 0);
    // A zero axis leaves kB copied unchanged into kOut.
    Call(ram).args({0, kA, kB, kOut}).f12(1.0f).run(func_8009AFB4);
    EXPECT_EQ(vec(kOut), (std::vector<float>{1, 0, 5}));
    // The angle about a given axis is signed; the axis stays.
    vec(kA, 0, 0, 1);
    vec(kB, 1, 0, 0);
    vec(kOut, 0, 1, 0);
    // Going from x to y about +z gives +pi/2, and swapping the two vectors flips the sign. The
    // axis at kA is left as it was.
    EXPECT_NEAR(Call(ram).args({kA, kB, kOut}).run(func_8009B138).f0(), data::kHalfPi, 1e-6f);
    EXPECT_NEAR(Call(ram).args({kA, kOut, kB}).run(func_8009B138).f0(), -data::kHalfPi, 1e-6f);
    EXPECT_EQ(vec(kA), (std::vector<float>{0, 0, 1}));
    // A zero axis with opposite vectors gives 0 and a perpendicular axis.
    vec(kA, 0, 0, 0);
    vec(kOut, -1, 0, 0);
    // (1, 0, 0) and (-1, 0, 0) are opposite, so the angle is 0 and a perpendicular axis is written
    // into kA.
    EXPECT_EQ(Call(ram).args({kA, kB, kOut}).run(func_8009B138).f0(), 0.0f);
    EXPECT_EQ(vec(kA), (std::vector<float>{0, 0, -1}));  // (az, 0, -ax): |ay| is not above the others
}

TEST_F(MathLibrary, ClosestApproachOfLines) {
    const uint32_t p0 = 0x80301000, p1 = 0x80301010, q0 = 0x80301020, q1 = 0x80301030, st = 0x80301040, dir = 0x80301050;
    vec(p0, 0, 0, 0);
    vec(p1, 1, 0, 0);
    vec(q0, 2, -1, 3);
    vec(q1, 2, 1, 3);
    // The first line runs along x and the second along y at x = 2, z = 3. The nearest points are
    // at s = 2 and t = 0.5, and the unit vector between them is (0, 0, 1).
    Call(ram).args({p0, p1, q0, q1, st, dir}).run(func_8009B3B4);
    EXPECT_EQ(ram.f32(st), 2.0f);
    EXPECT_EQ(ram.f32(st + 4), 0.5f);
    EXPECT_EQ(vec(dir), (std::vector<float>{0, 0, 1}));
    // Parallel lines: both parameters the planted value, the direction between the weighted sums.
    vec(q0, 0, 0, 2);
    // The second line now runs along x at z = 2, parallel to the first, so the planted parameter
    // is written for both s and t.
    vec(q1, 1, 0, 2);
    Call(ram).args({p0, p1, q0, q1, st, dir}).run(func_8009B3B4);
    EXPECT_EQ(ram.f32(st), ram.f32(kLinesParallelParameter));
    EXPECT_EQ(ram.f32(st + 4), ram.f32(kLinesParallelParameter));
    EXPECT_EQ(vec(dir), (std::vector<float>{0, 0, 1}));
}

} // namespace
