// Quadratic roots, the three-sample fit and the rate-ramp profiles, with their constants planted
// by the shared fixture. Profile results are checked against the ramp's own meaning, computed
// here in double precision: the time a ramp from rate K to rate J over L needs to cover a
// distance, and the distance it still covers in the time left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "quorix_game/game_function.h"
#include "quorix_game/rate_ramps.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;
namespace data = quorix_test::game_data;

constexpr uint32_t kRoots = 0x80300000, kCoefficients = 0x80300010, kFit = 0x80300020, kRates = 0x80300100,
                   kOutputs = 0x80300200;
constexpr float kSentinel = -777.0f;

uint32_t bits(float v) { return f32_bits(v); }

class RateRamps : public ::testing::Test {
protected:
    void SetUp() override { data::plant_rate_ramps(ram); }
    ConsoleRam ram;
};

// The remaining distance of the profile step, from the ramp's meaning: when the ramp covers M
// within its duration (area factor 1/2, no margin), the first time t the covered distance
// a t^2 + K t (a = (J - K) / 2L) reaches M, the time left X = t - e, and the distance covered
// in X; otherwise the distance left at rate J.
double expected_step(double m, double e, double j, double k, double l) {
    if ((k + j) * l * 0.5 < m) {
        return std::max(m - e * j, 0.0);
    }
    const double a = (j - k) / (2 * l);
    double t = 0;
    if (std::fabs(a) < 1e-12) {
        t = m / k;
    } else {
        const double r = std::sqrt(k * k + 4 * a * m);
        const double t1 = (-k + r) / (2 * a), t2 = (-k - r) / (2 * a);
        t = (t1 >= 0 && (t1 <= t2 || t2 < 0)) ? t1 : t2;
    }
    const double x = std::max(t - e, 0.0);
    return a * x * x + k * x;
}

TEST_F(RateRamps, QuadraticRoots) {
    struct Case {
        const char* name;
        float a, b, c;
        int32_t count;
        std::vector<float> roots;
    };
    const Case cases[] = {
        {"negligible a and b: none, nothing written", 1e-9f, 1e-9f, 1.0f, 0, {kSentinel, kSentinel}},
        {"negligible a: the linear root", 1e-9f, 2.0f, -4.0f, 1, {2.0f, kSentinel}},
        {"two roots, larger first for a > 0", 1.0f, -3.0f, 2.0f, 2, {2.0f, 1.0f}},
        {"negative discriminant: none", 1.0f, 0.0f, 1.0f, 0, {kSentinel, kSentinel}},
        {"a double root", 1.0f, -4.0f, 4.0f, 2, {2.0f, 2.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ram.set_f32(kRoots, kSentinel);
        ram.set_f32(kRoots + 4, kSentinel);
        Call call(ram);
        call.f12(c.a).f14(c.b).a(2, bits(c.c)).a(3, kRoots).run(func_80098F94);
        EXPECT_EQ(c.count, call.v0());
        EXPECT_FLOAT_EQ(c.roots[0], ram.f32(kRoots));
        EXPECT_FLOAT_EQ(c.roots[1], ram.f32(kRoots + 4));
    }
}

TEST_F(RateRamps, PolynomialReachesAValue) {
    // 2 - 3t + t^2 reaches 0 at t = 2 and 1, and 2 at t = 3 and 0.
    ram.set_f32(kCoefficients, 2.0f);
    ram.set_f32(kCoefficients + 4, -3.0f);
    ram.set_f32(kCoefficients + 8, 1.0f);
    for (const auto& [value, first, second] : {std::tuple{0.0f, 2.0f, 1.0f}, std::tuple{2.0f, 3.0f, 0.0f}}) {
        Call call(ram);
        call.args({kCoefficients, bits(value), kRoots}).run(func_8009904C);
        EXPECT_EQ(2, call.v0());
        EXPECT_FLOAT_EQ(first, ram.f32(kRoots));
        EXPECT_FLOAT_EQ(second, ram.f32(kRoots + 4));
    }
    // Below its minimum (-0.25 at t = 1.5) it never reaches -1.
    EXPECT_EQ(0, Call(ram).args({kCoefficients, bits(-1.0f), kRoots}).run(func_8009904C).v0());
}

TEST_F(RateRamps, ThreeSampleFitPassesThroughItsSamples) {
    Call call(ram);
    call.f12(1.0f).f14(4.0f).a(2, bits(3.0f)).a(3, bits(16.0f)).stack_word(16, kFit).run(func_80099B8C);
    const float c0 = ram.f32(kFit), c1 = ram.f32(kFit + 4), c2 = ram.f32(kFit + 8);
    EXPECT_EQ(c2, call.f0());
    for (const auto& [s, x] : {std::pair{0.0f, 1.0f}, std::pair{1.0f, 4.0f}, std::pair{3.0f, 16.0f}}) {
        EXPECT_FLOAT_EQ(x, c0 + c1 * s + c2 * s * s) << "s = " << s;
    }
    // A third sample at the divisor offset leaves the fit undefined.
    Call(ram).f12(1.0f).f14(4.0f).a(2, bits(ram.f32(ramp_data::kFitSampleOffset))).a(3, bits(16.0f)).stack_word(16, kFit).run(
        func_80099B8C);
    EXPECT_FALSE(std::isfinite(ram.f32(kFit + 8)));
    EXPECT_FALSE(std::isfinite(ram.f32(kFit + 4)));
}

struct Ramp {
    const char* name;
    float m, e, j, k, l;
};
constexpr Ramp kRamps[] = {
    {"beyond the ramp: the distance left at rate J", 10.0f, 1.0f, 2.0f, 1.0f, 2.0f},
    {"beyond the ramp, elapsed past the end: 0", 10.0f, 8.0f, 2.0f, 1.0f, 2.0f},
    {"within an accelerating ramp", 3.0f, 0.5f, 3.0f, 1.0f, 2.0f},
    {"within a decelerating ramp", 3.0f, 0.5f, 1.0f, 3.0f, 2.0f},
    {"within a constant rate", 2.0f, 0.25f, 2.0f, 2.0f, 4.0f},
    {"within a ramp, elapsed past the root: 0", 3.0f, 5.0f, 3.0f, 1.0f, 2.0f},
};

TEST_F(RateRamps, SignedDistanceIsOddAndFollowsTheRamp) {
    for (const Ramp& r : kRamps) {
        SCOPED_TRACE(r.name);
        for (float sign : {1.0f, -1.0f}) {
            Call call(ram);
            call.f12(sign * r.m).f14(r.e).a(2, bits(r.j)).a(3, bits(r.k)).stack_word(16, bits(r.l)).run(func_800989C0);
            EXPECT_NEAR(sign * expected_step(r.m, r.e, r.j, r.k, r.l), call.f0(), 1e-5) << "sign " << sign;
        }
    }
}

TEST_F(RateRamps, PositionApproachesTheEnd) {
    for (const Ramp& r : kRamps) {
        SCOPED_TRACE(r.name);
        for (const auto& [from, to] : {std::pair{5.0f, 5.0f + r.m}, std::pair{5.0f + r.m, 5.0f}}) {
            Call call(ram);
            call.f12(from).f14(to).a(2, bits(r.e)).a(3, bits(r.j)).stack_word(16, bits(r.k)).stack_word(20, bits(r.l));
            call.run(func_80098AE0);
            const double left = expected_step(r.m, r.e, r.j, r.k, r.l);
            EXPECT_NEAR(to >= from ? to - left : to + left, call.f0(), 1e-5);
        }
    }
}

// The distance factor planted at 2 lets a decelerating ramp claim a distance it never reaches:
// its quadratic has no real root, and the step covers nothing instead of reading a stale slot.
TEST_F(RateRamps, ProfileStepWithoutARealRootCoversNothing) {
    ram.set_f32(ramp_data::kDistanceFactor, 2.0f);
    // The slot the step's roots would be written to (its frame of 24 bytes below the caller's).
    ram.set_f32(quorix_test::kTestStackTop - 24 + 16, 100.0f);
    Call call(ram);
    call.f12(5.0f).f14(0.0f).a(2, bits(1.0f)).a(3, bits(3.0f)).stack_word(16, bits(2.0f)).run(func_800989C0);
    EXPECT_EQ(0.0f, call.f0());
}

class Fractions : public RateRamps {
protected:
    struct Group {
        double value;
        float j, k, l;
    };
    // Runs the completion fractions over the groups, each with its own rates and output (the
    // outputs planted with the sentinel first).
    void run(float p1, float p2, const std::vector<Group>& groups) {
        Call call(ram);
        call.args({static_cast<uint32_t>(groups.size()), bits(p1), bits(p2)});
        for (size_t i = 0; i < groups.size(); i++) {
            const auto at = static_cast<uint32_t>(i);
            const uint32_t rates = kRates + 12 * at, out = kOutputs + 4 * at;
            ram.set_f32(rates, groups[i].j);
            ram.set_f32(rates + 4, groups[i].k);
            ram.set_f32(rates + 8, groups[i].l);
            ram.set_f32(out, kSentinel);
            mivora::write_f64(ram, call.sp() + 0x10 + 16 * at, groups[i].value);
            call.stack_word(0x18 + 16 * at, rates).stack_word(0x1C + 16 * at, out);
        }
        call.run(func_80098C10);
    }
    float output(int i) const { return ram.f32(kOutputs + 4 * static_cast<uint32_t>(i)); }
    // The fraction left of a group: 1 - (signed remaining distance) / value.
    static float fraction(double v, float p1, const Group& g) {
        return static_cast<float>(1.0 - expected_step(std::fabs(v), p1, g.j, g.k, g.l) / std::fabs(v));
    }
};

TEST_F(Fractions, SlowestGroupPacesTheOthers) {
    const float p1 = 0.5f;
    // Group 1 covers 4 at rate 2 (beyond its ramp); group 2 covers 2 backwards within a ramp.
    const std::vector<Group> groups = {{1e-5, 2, 2, 1}, {4.0, 2, 2, 1}, {-2.0, 2, 2, 4}};
    run(p1, 2.5f, groups);
    const float s1 = fraction(4.0, p1, groups[1]), s2 = fraction(-2.0, p1, groups[2]);
    ASSERT_LT(s1, s2);
    EXPECT_FLOAT_EQ(ram.f32(ramp_data::kFractionNegligible), output(0)) << "negligible and above least x p2";
    EXPECT_FLOAT_EQ(s1, output(1));
    EXPECT_FLOAT_EQ(s1, output(2)) << "below least x p2, raised to the least";
}

TEST_F(Fractions, NegligibleGroupDoesNotPullTheLeastDown) {
    ram.set_f32(ramp_data::kFractionNegligible, 0.1f);
    const std::vector<Group> groups = {{-1e-5, 2, 2, 1}, {4.0, 2, 2, 1}};
    run(0.5f, 1.0f, groups);
    const float s1 = fraction(4.0, 0.5f, groups[1]);
    EXPECT_FLOAT_EQ(s1, output(1));
    EXPECT_FLOAT_EQ(s1, output(0)) << "the least is group 1's fraction, not the negligible group's 0.1";
}

TEST_F(Fractions, GroupsPastTheTableOfEightAreLeftAlone) {
    std::vector<Group> groups(9, Group{4.0, 2, 2, 1});
    groups[8].value = 1.0;   // the ninth would be the least
    run(0.5f, 1.0f, groups);
    for (int i = 0; i < 8; i++) {
        EXPECT_FLOAT_EQ(fraction(4.0, 0.5f, groups[0]), output(i)) << "group " << i;
    }
    EXPECT_EQ(kSentinel, output(8));
}

} // namespace
