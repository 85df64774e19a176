// The rebound body: impacts collected by direction and strength, the delay from the body's own
// curve, the kick after the delay through the linear constraint and the velocity slot, and the
// dropped rebound of a zero delay. The constraint filter and the body update are recorders.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/creatures.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/vector_math.h"
#include "quorix_test/call.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

namespace {

struct Kick {
    float x, y, z;
};
std::vector<Kick> kicks;
int constraint_calls = 0;
void set_velocity(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t v = static_cast<uint32_t>(ctx->r5);
    kicks.push_back({mivora::read_f32(rdram, v), mivora::read_f32(rdram, v + 4), mivora::read_f32(rdram, v + 8)});
}

} // namespace

QUORIX_TEST_FAKE void func_80080E80(uint8_t*, mivora_context*) {}
// Drawing: the visibility test passes; the model draw keeps the matrix it was given.
std::vector<float> drawn_matrix;
QUORIX_TEST_FAKE void func_8001E824(uint8_t*, mivora_context* ctx) { ctx->r2 = 1; }
QUORIX_TEST_FAKE void func_8001ECEC(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t m = mivora::read_u32(rdram, static_cast<uint32_t>(ctx->r29) + 16);
    drawn_matrix.clear();
    for (uint32_t i = 0; m != 0 && i < 9; i++) drawn_matrix.push_back(mivora::read_f32(rdram, m + 4 * i));
}
QUORIX_TEST_FAKE void func_8007C2BC(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80026334(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void quorix_presentation_callsite(mivora_context*, uint32_t, uint32_t) {}
// The constraint allows only x and y (a body kept on the ground plane).
QUORIX_TEST_FAKE void func_800834F4(uint8_t* rdram, mivora_context* ctx) {
    constraint_calls++;
    const uint32_t in = static_cast<uint32_t>(ctx->r6), out = static_cast<uint32_t>(ctx->r7);
    mivora::write_f32(rdram, out, mivora::read_f32(rdram, in));
    mivora::write_f32(rdram, out + 4, mivora::read_f32(rdram, in + 4));
    mivora::write_f32(rdram, out + 8, 0.0f);
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
namespace R = ReboundBody;
namespace D = rebound_data;

constexpr uint32_t kClass = 0x80700000, kBody = 0x80701000, kContact = 0x80702000, kRecord = 0x80703000, kFunctions = 0x80704000;

class ReboundBodyTest : public ::testing::Test {
protected:
    void SetUp() override {
        kicks.clear();
        constraint_calls = 0;
        quorix_test::ClassBuilder(ram, kClass).id(40).slot(ObjectClass::kSetVelocity, set_velocity, kFunctions);
        for (uint32_t k = 0; k < 0x300; k += 4) ram.set_word(kBody + k, 0);
        ram.set_word(kBody + GameObject::kClass, kClass);
        ram.set_f32(kBody + PhysicsBody::kMass, 2.0f);
        // Delay curve 0.1 + 0.05 x, limited to [0, 1]; factor 0.5 from the load record.
        const float delay[5] = {0.1f, 0.05f, 0.0f, 0.0f, 1.0f};
        for (uint32_t k = 0; k < 5; k++) ram.set_f32(D::kDelayCurve + 4 * k, delay[k]);
        ram.set_f32(math_data::kDistanceValueLow, -5.0f);
        ram.set_f32(math_data::kDistanceValueHigh, 5.0f);
        ram.set_f32(D::kSameSideA, 0.5f);
        ram.set_f32(D::kSameSideB, -0.5f);
        creatures::load_curves(ram, kBody);
        ram.set_f32(kRecord + R::kRecordFactor, 0.5f);
        Call(ram).args({kBody, kRecord}).run(func_80055B2C);
        set_time(10.0f);
    }
    void set_time(float t) { ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t); }
    void impact(float impulse, float nx, float ny, uint32_t side) {
        ram.set_f32(kContact + ContactRecord::kNormalImpulse, impulse);
        ram.set_f32(kContact + ContactRecord::kNormal, nx);
        ram.set_f32(kContact + ContactRecord::kNormal + 4, ny);
        ram.set_f32(kContact + ContactRecord::kNormal + 8, 0.0f);
        Call(ram).args({kBody, kContact, side}).run(func_80055B3C);
    }
    void update(float dt) { Call(ram).args({kBody, f32_bits(dt)}).run(func_80055594); }
    float f(uint32_t field) const { return ram.f32(kBody + field); }
    quorix_test::ConsoleRam ram;
};

TEST_F(ReboundBodyTest, LoadTakesCurvesAndTheFactor) {
    EXPECT_EQ(f(R::kFactor), 0.5f);
    EXPECT_EQ(ram.word(kRecord + R::kRecordFactor), 0u);
    EXPECT_EQ(f(R::kSquashAcrossCurve + ClampedQuadratic::kLow), -5.0f);
    EXPECT_EQ(f(R::kStretchAlongCurve + ClampedQuadratic::kHigh), 5.0f);
}

TEST_F(ReboundBodyTest, SameDirectionAddsWeakerOtherIgnoredStrongerReplaces) {
    impact(4.0f, 1.0f, 0.0f, 0);   // m = 2
    EXPECT_EQ(f(R::kStrength), 2.0f);
    EXPECT_EQ(f(R::kDelay), 0.1f + 0.05f * 2.0f);
    set_time(10.1f);
    impact(2.0f, 0.9f, 0.1f, 0);   // same side: +1, delay of 3, time and direction kept
    EXPECT_EQ(f(R::kStrength), 3.0f);
    EXPECT_EQ(f(R::kDelay), 0.1f + 0.05f * 3.0f);
    EXPECT_EQ(f(R::kImpactTime), 10.0f);
    EXPECT_EQ(f(R::kDirection), 1.0f);
    impact(2.0f, 0.0f, 1.0f, 0);   // another direction, weaker: ignored
    EXPECT_EQ(f(R::kStrength), 3.0f);
    impact(-2.0f, 1.0f, 0.0f, 1);  // side 1, p = 1 not below -0.5, and weaker: ignored
    EXPECT_EQ(f(R::kStrength), 3.0f);
    impact(2.0f, -1.0f, 0.0f, 1);  // side 1 with p below -0.5: adds
    EXPECT_EQ(f(R::kStrength), 4.0f);
    impact(10.0f, 0.0f, 1.0f, 1);  // stronger from another direction: replaces, negated, new time
    EXPECT_EQ(f(R::kStrength), 5.0f);
    EXPECT_EQ(f(R::kDirection + 4), -1.0f);
    EXPECT_EQ(f(R::kImpactTime), 10.1f);
}

TEST_F(ReboundBodyTest, KickAfterTheDelayThroughTheConstraint) {
    ram.set_f32(kBody + GameObject::kVelocity, 1.0f);
    ram.set_f32(kBody + GameObject::kVelocity + 8, 3.0f);
    impact(8.0f, 0.6f, 0.0f, 0);   // m = 4, delay 0.3
    ram.set_f32(kBody + R::kDirection + 8, 0.8f);
    set_time(10.2f);
    update(0.05f);                 // 10.3 is not before 10.25
    EXPECT_TRUE(kicks.empty());
    update(0.15f);
    ASSERT_EQ(kicks.size(), 1u);
    // k = (0.6, 0, 0.8) x (4 x 0.5), z removed by the constraint, plus the velocity.
    EXPECT_EQ(kicks[0].x, 0.6f * 2.0f + 1.0f);
    EXPECT_EQ(kicks[0].z, 3.0f);
    EXPECT_EQ(f(R::kStrength), 0.0f);
}

TEST_F(ReboundBodyTest, ZeroDelayClearsWithoutKick) {
    ram.set_f32(D::kDelayCurve, 0.0f);
    ram.set_f32(D::kDelayCurve + 4, 0.0f);
    creatures::load_curves(ram, kBody);
    impact(8.0f, 1.0f, 0.0f, 0);
    EXPECT_EQ(f(R::kDelay), 0.0f);
    update(0.1f);
    EXPECT_TRUE(kicks.empty());
    EXPECT_EQ(constraint_calls, 0);
    EXPECT_EQ(f(R::kStrength), 0.0f);
}

// The stretched draw: the deformation along the world velocity after the body's rotation, that
// is the draw matrix is the rotation times the deformation (rows as vectors), not the reverse.
TEST_F(ReboundBodyTest, StretchDrawRotatesThenDeformsAlongTheVelocity) {
    quorix_test::game_data::plant_math(ram);
    quorix_test::game_data::plant_matrix(ram);
    ram.set_f32(D::kSquashMinimum, 0.5f);   // no rebound pending: no squash
    ram.set_f32(D::kStretchSpeed, 1.0f);
    ram.set_f32(D::kStretchScale, 1.0f);
    ram.set_f32(D::kStretchAlongBase, 2.0f);    // along the velocity: 2 (curve 0)
    ram.set_f32(D::kStretchAcrossBase, 0.5f);   // across: 0.5
    for (uint32_t k = 0; k < 5; k++) {
        ram.set_f32(kBody + R::kStretchAlongCurve + 4 * k, 0.0f);
        ram.set_f32(kBody + R::kStretchAcrossCurve + 4 * k, 0.0f);
    }
    // Velocity along x + y; the body turned a quarter about z.
    ram.set_f32(kBody + GameObject::kVelocity, 3.0f);
    ram.set_f32(kBody + GameObject::kVelocity + 4, 3.0f);
    const float rotation[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (uint32_t i = 0; i < 9; i++) ram.set_f32(kBody + GameObject::kWorldRotation + 4 * i, rotation[i]);
    Call(ram).args({kBody, 0}).run(func_80055690);
    ASSERT_EQ(drawn_matrix.size(), 9u);
    // The deformation the game's routine builds for that direction, then rotation x deformation.
    const float h = 1.0f / std::sqrt(2.0f);
    ram.set_f32(kRecord, h);
    ram.set_f32(kRecord + 4, h);
    ram.set_f32(kRecord + 8, 0.0f);
    Call(ram).args({kRecord, f32_bits(2.0f), f32_bits(0.5f), kRecord + 0x20}).run(func_80057EA4);
    float deform[9];
    for (uint32_t i = 0; i < 9; i++) deform[i] = ram.f32(kRecord + 0x20 + 4 * i);
    float product[9], reverse[9];
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            product[3 * r + c] = reverse[3 * r + c] = 0.0f;
            for (int k = 0; k < 3; k++) {
                product[3 * r + c] += rotation[3 * r + k] * deform[3 * k + c];
                reverse[3 * r + c] += deform[3 * r + k] * rotation[3 * k + c];
            }
        }
    }
    float apart = 0.0f;
    for (int i = 0; i < 9; i++) {
        EXPECT_NEAR(drawn_matrix[i], product[i], 1e-5f) << i;
        apart += std::fabs(product[i] - reverse[i]);
    }
    EXPECT_GT(apart, 0.5f) << "the two orders must differ for the check to mean anything";
    // A model x axis (forward) ends along the velocity's diagonal stretched: (1,0,0) x M.
    EXPECT_NEAR(drawn_matrix[0] * drawn_matrix[0] + drawn_matrix[1] * drawn_matrix[1], 0.5f * 4.0f + 0.5f * 0.25f, 1e-4f);
}

} // namespace
