// Springs, dampers and the per-step body controller over console-RAM bodies, with the real push
// routines: gravity (zero gravity still wakes a body) only for a free top-level body whose target
// does not drive its position, a body without springs or target left alone, strict thresholds,
// the damper's L / dt limit, the home spring yielding to a position target, and the rotation
// spring along the axis of the rotation error; the target follower through the real constraint
// split; the smooth turn's ramp values passed on in order, and the aim at a point (against a
// parent's rotation, part of the way for a small blend).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

namespace {
// Log for the follower's recording setters, compared whole in order.
std::vector<std::string> calls;
// Formats the three floats at v with std::to_string's six decimals, the form the follower's
// expected strings spell out.
std::string vtext(const uint8_t* rdram, uint32_t v) {
    return std::to_string(mivora::read_f32(rdram, v)) + " " + std::to_string(mivora::read_f32(rdram, v + 4)) + " " +
           std::to_string(mivora::read_f32(rdram, v + 8));
}
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;
namespace B = PhysicsBody;
using V = std::array<float, 3>;

constexpr uint32_t kWorld = 0x80400000, kBody = 0x80410000, kTarget = 0x80411000, kTriples = 0x80412000,
                   kVectors = 0x80413000;

class MotionControl : public ::testing::Test {
protected:
    void SetUp() override {
        quorix_test::game_data::plant_all(ram);
        // Each of the six triples holds a spring threshold, a damper threshold and the damper
        // limit L, all read by the real push routines.
        for (const uint32_t at : {body_data::kLinearSpringDamper, body_data::kAngularSpringDamper, body_data::kHomeLinear,
                                  body_data::kHomeAngular, body_data::kTargetLinear, body_data::kTargetAngular}) {
            ram.set_f32(at, 0.5f);       // spring threshold
            ram.set_f32(at + 4, 0.5f);   // damper threshold
            ram.set_f32(at + 8, 1.0f);   // L
        }
        ram.set_word(kBody + GameObject::kWorld, kWorld);
        // An identity local rotation, so rotation errors start from none.
        for (uint32_t k = 0; k < 9; k++) {
            ram.set_f32(kBody + GameObject::kLocalRotation + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        }
    }
    void vec(uint32_t at, const V& v) {
        for (uint32_t k = 0; k < 3; k++) {
            ram.set_f32(at + 4 * k, v[k]);
        }
    }
    V vec(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    // Runs the per-step controller with the body and dt as float bits.
    void controller(float dt) { Call(ram).args({kBody, f32_bits(dt)}).run(func_8008080C); }

    ConsoleRam ram;
};

TEST_F(MotionControl, GravityOnlyForAFreeTopLevelBodyWhoseTargetDoesNotDriveItsPosition) {
    struct Case {
        const char* name;
        uint32_t parent, linear_mode, target_flags;
        bool has_target, gravity;
    };
    // The top two bits of the target flags form the state that the case names spell as 00 to 11.
    // Among the position-driven cases, only state 01 leaves gravity in; a rotation-only target
    // also leaves it in.
    const Case cases[] = {
        {"free top-level body", 0, 0, 0, false, true},
        {"under a parent", 0x80420000, 0, 0, false, false},
        {"constrained along an axis", 0, 1, 0, false, false},
        {"position driven, state 00", 0, 0, MotionTarget::kFlagPosition, true, false},
        {"position driven, state 01", 0, 0, MotionTarget::kFlagPosition | 0x40000000u, true, true},
        {"position driven, state 10", 0, 0, MotionTarget::kFlagPosition | 0x80000000u, true, false},
        {"position driven, state 11", 0, 0, MotionTarget::kFlagPosition | 0xC0000000u, true, false},
        {"rotation driven only", 0, 0, MotionTarget::kFlagRotation, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // World gravity lands in the linear acceleration as is, not scaled by dt = 0.5.
        vec(kWorld + GameWorld::kGravity, {0, 0, -9.5f});
        vec(kBody + B::kLinearAcceleration, {0, 0, 0});
        ram.set_word(kBody + GameObject::kParent, c.parent);
        ram.set_word(kBody + B::kLinearMode, c.linear_mode);
        ram.set_word(kBody + B::kMotionTarget, c.has_target ? kTarget : 0u);
        ram.set_word(kTarget + MotionTarget::kFlags, c.target_flags);
        // The resting bit starts set. A case with gravity must clear it, and a case without
        // gravity must keep it.
        ram.set_word(kBody + B::kSolverFlags, B::kFlagBodyResting);
        controller(0.5f);
        EXPECT_EQ((c.gravity ? V{0, 0, -9.5f} : V{0, 0, 0}), vec(kBody + B::kLinearAcceleration));
        EXPECT_EQ(c.gravity ? 0u : B::kFlagBodyResting, ram.word(kBody + B::kSolverFlags));
    }
    // Zero gravity still wakes the body.
    vec(kWorld + GameWorld::kGravity, {0, 0, 0});
    // The body is put back into the free top-level setup. With a zero gravity vector, nothing is
    // added, but the resting bit must still go.
    ram.set_word(kBody + GameObject::kParent, 0);
    ram.set_word(kBody + B::kLinearMode, 0);
    ram.set_word(kBody + B::kMotionTarget, 0);
    ram.set_word(kBody + B::kSolverFlags, B::kFlagBodyResting);
    controller(0.5f);
    EXPECT_EQ(0u, ram.word(kBody + B::kSolverFlags));
}

// The home flags are set, but no spring record is planted and there is no target. Under a parent
// the body gets no push, and its flags stay as they were.
TEST_F(MotionControl, BodyWithoutSpringsOrTargetUnderAParentIsLeftAlone) {
    ram.set_word(kBody + GameObject::kParent, 0x80420000);
    ram.set_word(kBody + B::kSolverFlags, B::kFlagBodyResting | B::kFlagLinearHome | B::kFlagAngularHome);
    vec(kBody + GameObject::kHomePosition, {5, 5, 5});
    vec(kBody + GameObject::kVelocity, {1, 2, 3});
    controller(0.5f);
    EXPECT_EQ((V{0, 0, 0}), vec(kBody + B::kLinearAcceleration));
    EXPECT_EQ((V{0, 0, 0}), vec(kBody + B::kAngularAcceleration));
    EXPECT_EQ(B::kFlagBodyResting | B::kFlagLinearHome | B::kFlagAngularHome, ram.word(kBody + B::kSolverFlags));
}

TEST_F(MotionControl, SpringAndDamperActAboveTheirThresholdsAndTheDamperIsLimited) {
    // Spring {c0 1, c1 2, c2 0}; damper {0, 1000, 0}: its factor is held to L / dt = 2.
    ram.set_words(kTriples, {f32_bits(1), f32_bits(2), f32_bits(0)});
    // The damper triple is {0, 1000, 0}. Its factor of 1000 exceeds L / dt = 1 / 0.5 = 2, so 2 is
    // used.
    ram.set_words(kTriples + 12, {f32_bits(0), f32_bits(1000), f32_bits(0)});
    struct Case {
        const char* name;
        V position_error, velocity_error, expected;
    };
    // In the first case the error length of 0.5 equals both 0.5 thresholds, so neither the spring
    // nor the damper pushes: the thresholds are strict.
    const Case cases[] = {
        {"both at exactly their thresholds", {0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0}},
        // Spring: e (c0 / x + c1) = (2, 0, 0) x 2.5; damper (0, 0, 3) x 2.
        {"both beyond", {2, 0, 0}, {0, 0, 3}, {5, 0, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vec(kBody + B::kLinearAcceleration, {0, 0, 0});
        vec(kBody + GameObject::kLocalPosition, {1, 1, 1});
        // The target position is the body's position plus the case's error, so the spring sees
        // exactly that error.
        vec(kVectors, {1 + c.position_error[0], 1 + c.position_error[1], 1 + c.position_error[2]});
        vec(kBody + GameObject::kVelocity, {0, 0, 0});
        vec(kVectors + 0x10, c.velocity_error);
        // The arguments are the body, the target position, the spring triple, the target velocity,
        // the damper triple and dt as float bits.
        Call(ram).args({kBody, kVectors, kTriples, kVectors + 0x10, kTriples + 12, f32_bits(0.5f)}).run(func_80080500);
        EXPECT_EQ(c.expected, vec(kBody + B::kLinearAcceleration));
    }
}

TEST_F(MotionControl, HomeSpringYieldsToAPositionTarget) {
    // Spring {0, 1, 0} pushes by the error itself: with x = |e|, e (0 / x + 1) = e.
    ram.set_words(kTriples, {f32_bits(0), f32_bits(1), f32_bits(0)});
    ram.set_word(kBody + B::kPositionSpring, kTriples);
    ram.set_word(kBody + GameObject::kParent, 0x80420000);
    ram.set_word(kBody + B::kSolverFlags, B::kFlagLinearHome);
    vec(kBody + GameObject::kHomePosition, {3, 0, 0});
    vec(kTarget + MotionTarget::kPosition, {0, 4, 0});
    struct Case {
        const char* name;
        uint32_t target, flags, linear_mode;
        V expected;
    };
    // A state-00 target with the position flag replaces the home spring. Any other state turns off
    // both springs, and linear mode 3 leaves no push at all.
    const Case cases[] = {
        {"home spring", 0, 0, 0, {3, 0, 0}},
        {"target drives the position", kTarget, MotionTarget::kFlagPosition, 0, {0, 4, 0}},
        {"target state not 00: neither", kTarget, MotionTarget::kFlagPosition | 0x80000000u, 0, {0, 0, 0}},
        {"fixed linear mode: no target spring", kTarget, MotionTarget::kFlagPosition, 3, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vec(kBody + B::kLinearAcceleration, {0, 0, 0});
        ram.set_word(kBody + B::kMotionTarget, c.target);
        ram.set_word(kTarget + MotionTarget::kFlags, c.flags);
        ram.set_word(kBody + B::kLinearMode, c.linear_mode);
        controller(0.5f);
        EXPECT_EQ(c.expected, vec(kBody + B::kLinearAcceleration));
    }
}

TEST_F(MotionControl, RotationSpringPushesAlongTheErrorAxis) {
    // Spring {1, 0, 0}: an angular acceleration of length 1 along z for a quarter turn about z.
    ram.set_words(kTriples, {f32_bits(1), f32_bits(0), f32_bits(0)});
    // Target rotation with rows (0, 1, 0), (-1, 0, 0) and (0, 0, 1): a quarter turn about z.
    const std::array<float, 9> quarter{0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (uint32_t k = 0; k < 9; k++) {
        ram.set_f32(kVectors + 4 * k, quarter[k]);
    }
    // The spring is c0 = 1 with c1 = c2 = 0. As with the linear spring's e (c0 / x + c1), this
    // gives a push of length c0 = 1 whatever the size of the error, along z, the axis of the
    // error.
    Call(ram).args({kBody, kVectors, kTriples, 0, 0, f32_bits(0.5f)}).run(func_80080684);
    const V w = vec(kBody + B::kAngularAcceleration);
    EXPECT_EQ(0.0f, w[0]);
    EXPECT_EQ(0.0f, w[1]);
    // The x and y parts are exactly zero. Only z's magnitude is compared, so the sign is not
    // pinned down.
    EXPECT_NEAR(1.0f, std::fabs(w[2]), 1e-5);
    // No rotation error: nothing.
    vec(kBody + B::kAngularAcceleration, {0, 0, 0});
    // Passing the body's own rotation as the target leaves no error and so no push.
    Call(ram).args({kBody, kBody + GameObject::kLocalRotation, kTriples, 0, 0, f32_bits(0.5f)}).run(func_80080684);
    EXPECT_EQ((V{0, 0, 0}), vec(kBody + B::kAngularAcceleration));
}

class Follower : public MotionControl {
protected:
    // The follower fixture adds recording setters. The position and both velocity setters log
    // three floats, and the rotation setter logs element 1 of the matrix, which the target sets to
    // 0.5.
    void SetUp() override {
        MotionControl::SetUp();
        calls.clear();
        auto set_position = [](uint8_t* rdram, mivora_context* ctx) {
            calls.push_back("position " + vtext(rdram, static_cast<uint32_t>(ctx->r5)));
        };
        auto set_rotation = [](uint8_t* rdram, mivora_context* ctx) {
            calls.push_back("rotation " + std::to_string(mivora::read_f32(rdram, static_cast<uint32_t>(ctx->r5) + 4)));
        };
        auto set_velocity = [](uint8_t* rdram, mivora_context* ctx) {
            calls.push_back("velocity " + vtext(rdram, static_cast<uint32_t>(ctx->r5)));
        };
        auto set_angular = [](uint8_t* rdram, mivora_context* ctx) {
            calls.push_back("angular " + vtext(rdram, static_cast<uint32_t>(ctx->r5)));
        };
        quorix_test::ClassBuilder(ram, kClass)
            .flags(ObjectClass::kFlagBody)
            .slot(ObjectClass::kSetPosition, set_position, kRecorders)
            .slot(ObjectClass::kSetRotation, set_rotation, kRecorders + 0x10)
            .slot(ObjectClass::kSetVelocity, set_velocity, kRecorders + 0x20)
            .slot(ObjectClass::kSetAngularVelocity, set_angular, kRecorders + 0x30);
        ram.set_word(kBody + GameObject::kClass, kClass);
        ram.set_word(kBody + B::kMotionTarget, kTarget);
        vec(kTarget + MotionTarget::kPosition, {3, 4, 5});
        for (uint32_t k = 0; k < 9; k++) {
            ram.set_f32(kTarget + MotionTarget::kRotation + 4 * k, k == 1 ? 0.5f : 0.0f);
        }
        // Follow tuning. 0.5 scales the allowed velocity and the axis-wise error removal, 0.75
        // scales the fixed-mode error, and kFollowSpeedBelow = 1 is the speed below which the
        // target-velocity bit is cleared.
        ram.set_f32(body_data::kFollowLinear, 0.5f);
        ram.set_f32(body_data::kFollowLinear + 4, 0.25f);
        ram.set_f32(body_data::kFollowLinear + 8, 0.75f);
        ram.set_f32(body_data::kFollowSpeedBelow, 1.0f);
    }
    // Runs the target follower with the body and dt as float bits.
    void follow(float dt) { Call(ram).args({kBody, f32_bits(dt)}).run(func_80080E80); }

    static constexpr uint32_t kClass = 0x80430000, kRecorders = 0x80431000;
};

TEST_F(Follower, PlainObjectIsPutOnTheTargetPose) {
    struct Case {
        const char* name;
        uint32_t object_flags;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"moving", 0,
         {"position 3.000000 4.000000 5.000000", "velocity 0.000000 0.000000 0.000000", "rotation 0.500000",
          "angular 0.000000 0.000000 0.000000"}},
        {"resting", GameObject::kFlagResting, {"position 3.000000 4.000000 5.000000", "rotation 0.500000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        ram.set_word(kBody + GameObject::kFlags, c.object_flags);
        // Position and rotation flags in state 00, the state that is followed.
        ram.set_word(kTarget + MotionTarget::kFlags, MotionTarget::kFlagPosition | MotionTarget::kFlagRotation);
        follow(0.5f);
        // A moving object gets its position, a zero velocity, its rotation and a zero angular
        // velocity, in that order. A resting object gets only the two pose setters.
        EXPECT_EQ(c.expected, calls);
    }
    // A target in another state is not followed.
    calls.clear();
    // With the position flag in state 01, no setter is called.
    ram.set_word(kTarget + MotionTarget::kFlags, MotionTarget::kFlagPosition | 0x40000000u);
    follow(0.5f);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Follower, BodyWithAShapeIsDrivenThroughItsLinearMode) {
    // The sphere flag gives the body a shape. The settled bit starts set so the free cases can
    // show whether it goes.
    ram.set_word(kBody + B::kSolverFlags, B::kFlagSphere | B::kFlagSettled);
    ram.set_word(kTarget + MotionTarget::kFlags, MotionTarget::kFlagPosition);
    vec(kBody + B::kLinearAxis, {1, 0, 0});
    // The error is (3, 4, 5) - (1, 1, 1) = (2, 3, 4), and the current velocity (8, 8, 8) has parts
    // both along and across the axis (1, 0, 0).
    vec(kBody + GameObject::kLocalPosition, {1, 1, 1});   // error (2, 3, 4)
    vec(kBody + GameObject::kVelocity, {8, 8, 8});
    struct Case {
        const char* name;
        uint32_t mode;
        V target_velocity;
        std::vector<std::string> expected;
        bool settled;
    };
    // Each constrained mode makes one velocity call: the allowed part of the current velocity
    // scaled by 0.5, plus the removed error over dt. Free mode sets no velocity and only decides
    // the settled bit: a target velocity of (0, 0.125, 0) keeps it, while (0, 0, -0.25) clears it.
    const Case cases[] = {
        // Allowed velocity (8, 0, 0) x 0.5; removed error (0, 3, 4) x 0.5 / 0.5.
        {"along an axis", 1, {0, 0, 0}, {"velocity 4.000000 3.000000 4.000000"}, true},
        // Allowed velocity (0, 8, 8) x 0.5; removed error (2, 0, 0) x 0.5 / 0.5.
        {"normal to an axis", 2, {0, 0, 0}, {"velocity 2.000000 4.000000 4.000000"}, true},
        // The whole error x 0.75 / 0.5.
        {"fixed", 3, {0, 0, 0}, {"velocity 3.000000 4.500000 6.000000"}, true},
        {"free, target nearly still", 0, {0, 0.125f, 0}, {}, true},
        {"free, target moving", 0, {0, 0, -0.25f}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        // The flags are reset in every case, because a free case may clear the settled bit.
        ram.set_word(kBody + B::kSolverFlags, B::kFlagSphere | B::kFlagSettled);
        ram.set_word(kBody + B::kLinearMode, c.mode);
        vec(kTarget + MotionTarget::kVelocity, c.target_velocity);
        follow(0.5f);
        EXPECT_EQ(c.expected, calls);
        EXPECT_EQ(c.settled, (ram.word(kBody + B::kSolverFlags) & B::kFlagSettled) != 0);
    }
}

TEST_F(Follower, TargetVelocityBitIsClearedOnceTheBodyIsSlow) {
    // With no target, only the speed rule acts.
    ram.set_word(kBody + B::kMotionTarget, 0);
    for (const auto& [speed, kept] : {std::pair{0.5f, false}, std::pair{1.0f, true}}) {
        ram.set_word(kBody + GameObject::kFlags, B::kFlagTargetVelocity | 1u);
        vec(kBody + GameObject::kVelocity, {speed, 0, 0});
        follow(0.5f);
        // A speed of 0.5 is below 1 and clears kFlagTargetVelocity, while exactly 1.0 keeps it.
        // Bit 1 survives both.
        EXPECT_EQ(kept ? (B::kFlagTargetVelocity | 1u) : 1u, ram.word(kBody + GameObject::kFlags)) << speed;
    }
}

} // namespace

namespace {

class Orientation : public MotionControl {
protected:
    void SetUp() override {
        MotionControl::SetUp();
        // The captured velocity is static, so it is cleared before each test.
        angular_velocity = {};
        auto set_angular = [](uint8_t* rdram, mivora_context* ctx) {
            const auto v = static_cast<uint32_t>(ctx->r5);
            // The setter's vector is captured instead of logged, so the tests can do arithmetic on
            // it.
            angular_velocity = {mivora::read_f32(rdram, v), mivora::read_f32(rdram, v + 4), mivora::read_f32(rdram, v + 8)};
        };
        quorix_test::ClassBuilder(ram, kClass).flags(ObjectClass::kFlagBody).slot(ObjectClass::kSetAngularVelocity, set_angular, kRecorders);
        ram.set_word(kBody + GameObject::kClass, kClass);
        vec(kReferenceAxisB, {0, 1, 0});
        // With a full aim blend of 1, a blend of 1 aims all the way and 0.5 turns half of the way.
        ram.set_f32(body_data::kFullAimBlend, 1.0f);
    }
    void rotation(uint32_t at, const std::array<float, 9>& m) {
        for (uint32_t k = 0; k < 9; k++) {
            ram.set_f32(at + 4 * k, m[k]);
        }
    }
    // Row-major turn by a about z. Element 1 is sin a, which the sign check below compares.
    static std::array<float, 9> about_z(float a) {
        return {std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1};
    }
    // Row 0 of a matrix: where the body's x axis points.
    V row0(uint32_t m) const { return vec(m); }
    static void expect_near(const V& expected, const V& got) {
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(expected[k], got[k], 1e-5) << k;
        }
    }

    // Static inline so the capture-less lambda, which has to become a plain function, can store
    // into it.
    static inline V angular_velocity{};
    static constexpr uint32_t kClass = 0x80430000, kRecorders = 0x80431000, kOut = 0x80414000, kParentBody = 0x80415000;
};

// The remaining turn after one ramp step, as the ramp's two regimes give it (area factor 0.5, no
// margin): far from the end the turn runs at the rate J; near it the time left on the ramp from
// K towards J over L is shortened by dt.
float remaining_turn(float m, float dt, float j, float k, float l) {
    // The full-rate regime applies when the ramp's area (k + j) x l x 0.5 is below the turn m. For
    // example, m = 1.5, j = 1, k = 0.5 and l = 0.25 give 0.1875 < 1.5, so 1.5 - 0.05 x 1 = 1.45
    // remains and the rate is exactly j.
    if ((k + j) * l * 0.5f < m) {
        return m - dt * j;
    }
    // With a = (j - k) / 2l, t solves a t^2 + k t = m, which is the time left on the ramp. The
    // remaining turn is a x^2 + k x at x = t - dt, clamped at 0. For m = 0.1: a = 1, t ≈ 0.1531, x
    // ≈ 0.1031, about 0.0622 remains, and the rate is ≈ 0.756.
    const float a = (j - k) / (l + l);
    const float t = (std::sqrt(k * k + 4 * a * m) - k) / (a + a);
    const float x = std::max(0.0f, t - dt);
    return x * (j - k) * x / (l + l) + x * k;
}

TEST_F(Orientation, SmoothTurnPassesItsThreeRampValuesInOrder) {
    struct Case {
        const char* name;
        float angle;
    };
    const Case cases[] = {{"far from the target: full rate", 1.5f}, {"near the target: easing", 0.1f}};
    const float dt = 0.05f, p = 1.0f, q = 0.5f, r = 0.25f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rotation(kVectors, about_z(c.angle));
        // The body and dt go in the first two arguments and the target rotation in the third. p
        // goes in the fourth argument, and q and r in stack words 16 and 20, the order the test
        // name refers to.
        Call(ram).args({kBody, f32_bits(dt), kVectors, f32_bits(p)}).stack_word(16, f32_bits(q)).stack_word(20, f32_bits(r)).run(func_800829B0);
        // The expected rate is the turn covered in this step divided by dt.
        const float rate = (c.angle - remaining_turn(c.angle, dt, p, q, r)) / dt;
        EXPECT_NEAR(0.0f, angular_velocity[0], 1e-3);   // the axis routine works from the diagonal
        EXPECT_NEAR(0.0f, angular_velocity[1], 1e-3);
        EXPECT_NEAR(rate, std::fabs(angular_velocity[2]), 1e-3);
        // Applied for dt, the angular velocity turns the body the same way as the target is turned.
        const float turn = angular_velocity[2] * dt;
        // Element 1 of about_z(turn) is sin(turn). A positive product with the target's sin(angle)
        // means the body turns the same way.
        rotation(kVectors + 0x40, about_z(turn));
        EXPECT_GT(ram.f32(kVectors + 0x40 + 4) * ram.f32(kVectors + 4), 0.0f);
    }
    // Far from the end the body turns at exactly the first rate.
    rotation(kVectors, about_z(1.5f));
    Call(ram).args({kBody, f32_bits(dt), kVectors, f32_bits(p)}).stack_word(16, f32_bits(q)).stack_word(20, f32_bits(r)).run(func_800829B0);
    // For 1.5 radians, the far regime applies and the rate equals p = 1.
    EXPECT_NEAR(p, std::fabs(angular_velocity[2]), 1e-4);
}

TEST_F(Orientation, AimPointsTheBodysXAxisAtThePoint) {
    vec(kBody + GameObject::kWorldPosition, {1, 1, 1});
    const V points[] = {{1, 6, 1}, {4, 5, 6}, {-2, 1, 1}, {1, 1, 4}};
    for (const V& point : points) {
        SCOPED_TRACE(point[0] * 100 + point[1] * 10 + point[2]);
        vec(kVectors, point);
        // A blend of 1 equals the full aim blend, so the body aims all the way and kOut receives
        // the rotation.
        Call(ram).args({kBody, kVectors, f32_bits(1.0f), kOut}).run(func_80082838);
        V d{point[0] - 1, point[1] - 1, point[2] - 1};
        const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // For example, (4, 5, 6) gives d = (3, 4, 5) and n = √50, so row 0 is about (0.424, 0.566,
        // 0.707).
        expect_near({d[0] / n, d[1] / n, d[2] / n}, row0(kOut));
    }
    // No point: the identity.
    Call(ram).args({kBody, 0, f32_bits(1.0f), kOut}).run(func_80082838);
    for (uint32_t k = 0; k < 9; k++) {
        // A null point pointer yields the identity in kOut.
        EXPECT_NEAR(k % 4 == 0 ? 1.0f : 0.0f, ram.f32(kOut + 4 * k), 1e-6);
    }
}

TEST_F(Orientation, AimOfAChildIsAgainstItsParentAndABlendTurnsPartOfTheWay) {
    // The parent is turned a quarter about z; the child's aim, applied under it, still points at
    // the point (world rotation = local x parent's world rotation).
    ram.set_word(kBody + GameObject::kParent, kParentBody);
    // The parent's world rotation is a turn of 1.2 radians about z.
    rotation(kParentBody + GameObject::kWorldRotation, about_z(1.2f));
    vec(kVectors, {0, 5, 0});
    Call(ram).args({kBody, kVectors, f32_bits(1.0f), kOut}).run(func_80082838);
    const V local = row0(kOut);
    const auto pr = about_z(1.2f);
    // Row 0 of the local rotation times the parent's world rotation gives the body's world x axis.
    const V world{local[0] * pr[0] + local[1] * pr[3] + local[2] * pr[6], local[0] * pr[1] + local[1] * pr[4] + local[2] * pr[7],
                  local[0] * pr[2] + local[1] * pr[5] + local[2] * pr[8]};
    expect_near({0, 1, 0}, world);

    // Half the blend bound: half the quarter turn from x towards y.
    ram.set_word(kBody + GameObject::kParent, 0);
    // A blend of 0.5 against the full blend of 1 turns half of the 90° from x towards y, that is
    // 45°, giving (√½, √½, 0).
    Call(ram).args({kBody, kVectors, f32_bits(0.5f), kOut}).run(func_80082838);
    expect_near({std::sqrt(0.5f), std::sqrt(0.5f), 0}, row0(kOut));
    // A blend exactly at the bound aims all the way.
    Call(ram).args({kBody, kVectors, f32_bits(1.0f), kOut}).run(func_80082838);
    expect_near({0, 1, 0}, row0(kOut));
}

} // namespace
