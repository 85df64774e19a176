// Motion drives and the fluid response over console-RAM bodies with the real push routines and
// math: the position drive braking towards the stored zero vector at the target, heading for the
// target within the speed limit and the slow-down zone, the acceleration limit; the orientation
// drive braking at its target by at most maxAccel and braking overspeed; buoyancy within the
// linear constraint, drag towards the flow, the righting torque, the splash and the sounds let
// go. The fluid's depth test, its flow slot, the splash and the sound release are fakes.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "quorix_game/camera.h"
#include "quorix_game/object.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

namespace {
std::vector<std::string> calls;
float submerged = 0;
uint32_t surface_hit = 0;
std::string f(float v) { return std::to_string(v); }
} // namespace

extern "C" void func_8009D764(uint8_t* rdram, mivora_context* ctx) {
    const auto point = static_cast<uint32_t>(ctx->r6), hit = static_cast<uint32_t>(ctx->r7);
    mivora::write_f32(rdram, point, 7.0f);
    mivora::write_f32(rdram, point + 4, 8.0f);
    mivora::write_f32(rdram, point + 8, 9.0f);
    mivora::write_u32(rdram, hit, surface_hit);
    ctx->f0.fl = submerged;
}
extern "C" void func_80071518(uint8_t* rdram, mivora_context* ctx) {
    const auto sp = static_cast<uint32_t>(ctx->r29);
    const uint32_t point = mivora::read_u32(rdram, sp + 16);
    calls.push_back("splash dt " + f(std::bit_cast<float>(static_cast<uint32_t>(ctx->r6))) + " at " +
                    f(mivora::read_f32(rdram, point + 8)) + " arg " + f(mivora::read_f32(rdram, sp + 20)) + " size " +
                    f(mivora::read_f32(rdram, sp + 24)));
}
extern "C" void func_800904E4(uint8_t*, mivora_context* ctx) {
    calls.push_back("release " + std::to_string(static_cast<uint32_t>(ctx->r4) & 0xFFF));
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
using quorix_test::ConsoleRam;
namespace B = PhysicsBody;
namespace D = body_data;
using V = std::array<float, 3>;

constexpr uint32_t kWorld = 0x80400000, kBody = 0x80410000, kFluid = 0x80411000, kBodyClass = 0x80420000,
                   kFluidClass = 0x80420100, kRecorders = 0x80421000, kVectors = 0x80430000, kHit = 0x80431000;

class Drives : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        submerged = 0;
        surface_hit = 0;
        quorix_test::game_data::plant_all(ram);
        // Push routines' rest thresholds (squared lengths).
        for (const uint32_t at : {D::kLinearPushRest, D::kAngularPushRest}) {
            ram.set_f32(at, 1e-6f);
        }
        ram.set_f32(D::kDriveStopSpeed, 0.5f);
        ram.set_f32(D::kDriveSlowZone, 1.0f);
        ram.set_f32(D::kDriveGain, 1.0f);
        ram.set_f32(D::kDriveRest, 1e-4f);
        ram.set_f32(D::kTurnOverspeedGain, 1.0f);
        ram.set_f32(D::kTurnOverspeedRest, 1e-4f);
        ram.set_f32(D::kTurnLookahead, 1.0f);
        ram.set_f32(D::kTurnGain, 1.0f);
        ram.set_f32(D::kTurnRest, 1e-4f);
        ram.set_word(kBody + GameObject::kWorld, kWorld);
        ram.set_word(kBody + GameObject::kClass, kBodyClass);
        identity(kBody + GameObject::kLocalRotation);
    }
    void vec(uint32_t at, const V& v) {
        for (uint32_t k = 0; k < 3; k++) {
            ram.set_f32(at + 4 * k, v[k]);
        }
    }
    V vec(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    void identity(uint32_t at) {
        for (uint32_t k = 0; k < 9; k++) {
            ram.set_f32(at + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        }
    }
    static void expect_near(const V& expected, const V& got, float tolerance = 1e-5f) {
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(expected[k], got[k], tolerance) << k;
        }
    }
    bool resting() const { return (ram.word(kBody + B::kSolverFlags) & B::kFlagBodyResting) != 0; }
    void position_drive(float dt, float slow, float max_speed, float max_accel) {
        Call(ram).args({kBody, f32_bits(dt), kVectors, f32_bits(slow)}).stack_word(16, f32_bits(max_speed)).stack_word(20, f32_bits(max_accel)).run(func_80082DE0);
    }
    void turn_drive(float dt, float slow_angle, float max_speed, float max_accel) {
        Call(ram).args({kBody, f32_bits(dt), kVectors, f32_bits(slow_angle)}).stack_word(16, f32_bits(max_speed)).stack_word(20, f32_bits(max_accel)).run(func_80082A78);
    }

    ConsoleRam ram;
};

TEST_F(Drives, PositionDriveWantsTheStoredVectorNearTheTargetAndHeadsForItElsewhere) {
    struct Case {
        const char* name;
        V position, velocity;
        float slow, max_speed, max_accel;
        V acceleration;
        bool resting;
    };
    // Target (10, 0, 0), dt 0.5, gain 1: a = (wanted - v) / 0.5.
    const Case cases[] = {
        // At the target the wanted velocity is the stored vector (planted zero): braking only.
        {"at the target, still", {10, 0, 0}, {0, 0, 0}, 1, 4, 100, {0, 0, 0}, true},
        {"at the target, moving", {10, 0, 0}, {1, 0, 0}, 1, 4, 100, {-2, 0, 0}, false},
        // Far away: wanted (4, 0, 0); slow 0.05 keeps L x slow = 0.5 below the zone bound 1, so the
        // speed limit becomes 4 x 0.5 = 2.
        {"far, full speed", {0, 0, 0}, {0, 0, 0}, 0.5f, 4, 100, {8, 0, 0}, false},
        {"far, inside the slow-down zone", {0, 0, 0}, {0, 0, 0}, 0.05f, 4, 100, {4, 0, 0}, false},
        // Acceleration held to maxAccel along its direction.
        {"limited", {0, 0, 0}, {0, 0, 0}, 0.5f, 4, 3, {3, 0, 0}, false},
    };
    vec(kVectors, {10, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vec(kBody + GameObject::kLocalPosition, c.position);
        vec(kBody + GameObject::kVelocity, c.velocity);
        vec(kBody + B::kLinearAcceleration, {0, 0, 0});
        ram.set_word(kBody + B::kSolverFlags, c.resting ? 0u : B::kFlagBodyResting);
        position_drive(0.5f, c.slow, c.max_speed, c.max_accel);
        expect_near(c.acceleration, vec(kBody + B::kLinearAcceleration));
        EXPECT_EQ(c.resting, resting());
    }
    // The stored vector is what is wanted at the target, whatever it holds.
    vec(math_data::kZeroVector, {0, 1, 0});
    vec(kBody + GameObject::kLocalPosition, {10, 0, 0});
    vec(kBody + GameObject::kVelocity, {0, 0, 0});
    vec(kBody + B::kLinearAcceleration, {0, 0, 0});
    position_drive(0.5f, 1, 4, 100);
    expect_near({0, 2, 0}, vec(kBody + B::kLinearAcceleration));
}

TEST_F(Drives, OrientationDriveAtItsTargetOnlyBrakesByAtMostMaxAccel) {
    identity(kVectors);
    struct Case {
        const char* name;
        V w;
        float max_accel;
        V acceleration;
    };
    // dt 0.5, gain 1: a = -w; applied as -w / dt when maxAccel x dt exceeds |a|, else held to
    // maxAccel.
    const Case cases[] = {
        {"slow spin stopped in one step", {0, 0, 0.5f}, 2, {0, 0, -1}},
        {"fast spin braked by maxAccel", {0, 0, 1.5f}, 2, {0, 0, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vec(kBody + GameObject::kAngularVelocity, c.w);
        vec(kBody + B::kAngularAcceleration, {0, 0, 0});
        turn_drive(0.5f, 1.0f, 10.0f, c.max_accel);
        expect_near(c.acceleration, vec(kBody + B::kAngularAcceleration));
        EXPECT_FALSE(resting());
    }
    // Still at the target: nothing to do, and the body rests.
    vec(kBody + GameObject::kAngularVelocity, {0, 0, 0});
    vec(kBody + B::kAngularAcceleration, {0, 0, 0});
    turn_drive(0.5f, 1.0f, 10.0f, 2);
    expect_near({0, 0, 0}, vec(kBody + B::kAngularAcceleration));
    EXPECT_TRUE(resting());
}

TEST_F(Drives, OrientationDriveTurnsTowardsTheTargetAndBrakesOverspeed) {
    // A quarter turn about z ahead; no spin; slow angle from maxSpeed^2 / (2 maxAccel) = 1.
    const float a = quorix_test::game_data::kHalfPi;
    const std::array<float, 9> quarter{std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1};
    for (uint32_t k = 0; k < 9; k++) {
        ram.set_f32(kVectors + 4 * k, quarter[k]);
    }
    vec(kBody + GameObject::kAngularVelocity, {0, 0, 0});
    vec(kBody + B::kAngularAcceleration, {0, 0, 0});
    turn_drive(0.5f, 0.0f, 2.0f, 2.0f);
    // want = 2 (clamped); rest = pi/2 - 2 x 0.5 = 0.57 < 1: want = 1.14; a = 1.14 along the
    // axis, which maxAccel x dt = 1 does not exceed: held to length 2.
    const V got = vec(kBody + B::kAngularAcceleration);
    EXPECT_NEAR(0.0f, got[0], 1e-3);
    EXPECT_NEAR(0.0f, got[1], 1e-3);
    EXPECT_NEAR(2.0f, std::fabs(got[2]), 1e-3);

    // Overspeed: spinning at 3 about x against a limit of 2 (at the target): the brake adds
    // w (2 - 3) / 3 first; then the spin ahead of the target makes the wanted rate -2.
    identity(kVectors);
    vec(kBody + GameObject::kAngularVelocity, {3, 0, 0});
    vec(kBody + B::kAngularAcceleration, {0, 0, 0});
    turn_drive(0.5f, 1.0f, 2.0f, 100.0f);
    // After the brake +0x9C = (-1, 0, 0); p = w + (+0x9C) dt = (2.5, 0, 0); a = (-2 - 2.5) / dt.
    expect_near({-10, 0, 0}, vec(kBody + B::kAngularAcceleration));
}

class Fluid : public Drives {
protected:
    void SetUp() override {
        Drives::SetUp();
        ram.set_f32(D::kBuoyancyRest, 1e-4f);
        ram.set_f32(D::kSpecialFluidScale, 2.0f);
        ram.set_f32(D::kLinearDragThreshold, 0.5f);
        ram.set_f32(D::kLinearDragLimit, 1.0f);
        ram.set_f32(D::kAngularDragThreshold, 0.1f);
        ram.set_f32(D::kAngularDragLimit, 1.0f);
        ram.set_f32(D::kRightingGain, 1.0f);
        ram.set_f32(D::kRightingRest, 1e-4f);
        ram.set_f32(D::kSplashFraction, 0.5f);
        mivora::write_f64(ram, D::kSplashSpeed, 2.0);
        mivora::write_f64(ram, D::kSplashSizeFactor, 0.25);
        ram.set_f32(D::kSplashArgument, 6.0f);
        // Normal tables {0, 1, 0} (linear in the speed difference), special tables {0, 3, 0}.
        for (const auto& [at, k1] : {std::pair{D::kFluidLinear, 1.0f}, std::pair{D::kFluidAngular, 1.0f},
                                     std::pair{D::kSpecialFluidLinear, 3.0f}, std::pair{D::kSpecialFluidAngular, 3.0f}}) {
            vec(at, {0, k1, 0});
        }
        // The fluid flows at (1, 0, 0) and turns at (0, 0, 0); its special case from `special`.
        auto flow = [](uint8_t* rdram, mivora_context* ctx) {
            const auto sp = static_cast<uint32_t>(ctx->r29);
            const auto out = static_cast<uint32_t>(ctx->r7);
            mivora::write_f32(rdram, out, 1.0f);
            mivora::write_f32(rdram, out + 4, 0.0f);
            mivora::write_f32(rdram, out + 8, 0.0f);
            const uint32_t angular = mivora::read_u32(rdram, sp + 16);
            for (uint32_t k = 0; k < 12; k += 4) {
                mivora::write_f32(rdram, angular + k, 0.0f);
            }
            mivora::write_u32(rdram, mivora::read_u32(rdram, sp + 20), special);
            calls.push_back("flow dt " + f(std::bit_cast<float>(static_cast<uint32_t>(ctx->r6))) + " at " +
                            f(mivora::read_f32(rdram, static_cast<uint32_t>(ctx->r5) + 8)));
        };
        ClassBuilder(ram, kFluidClass).slot(ObjectClass::kFluidFlow, flow, kRecorders);
        ram.set_word(kFluid + GameObject::kClass, kFluidClass);
        ram.set_word(kBodyClass + ObjectClass::kFlags, ObjectClass::kFlagBody);
        vec(kWorld + GameWorld::kGravity, {0, 0, -10});
        ram.set_f32(kBody + B::kFluidFactor, 0.5f);
        vec(kBody + GameObject::kWorldPosition, {0, 0, 4});
        vec(kBody + B::kUprightDirection, {0, 0, 1});
        vec(kBody + B::kBoundsLow, {0, 0, 0});
        vec(kBody + B::kBoundsHigh, {2, 4, 1});
        special = 0;
    }
    void respond(float dt = 0.5f) { Call(ram).args({kBody, kFluid, f32_bits(dt)}).run(func_80083A80); }
    static inline uint32_t special = 0;
};

TEST_F(Fluid, BuoyancyFollowsTheLinearConstraint) {
    // f = 0.25: b = (0, 0, -10) x -(0.5 x 0.25) = (0, 0, 1.25); the flow adds drag (1, 0, 0) x
    // 0.25 x 1 x 0.5 along x.
    submerged = 0.25f;
    vec(kBody + B::kLinearAxis, {0, 0, 1});
    struct Case {
        uint32_t mode;
        float z;
    };
    for (const Case& c : {Case{0, 1.25f}, Case{1, 1.25f}, Case{2, 0}, Case{3, 0}}) {
        SCOPED_TRACE(c.mode);
        ram.set_word(kBody + B::kLinearMode, c.mode);
        vec(kBody + B::kLinearAcceleration, {0, 0, 0});
        respond();
        expect_near({0.125f, 0, c.z}, vec(kBody + B::kLinearAcceleration));
    }
}

TEST_F(Fluid, OutOfTheFluidOnlyTheRightingTorqueActs) {
    // Tilted a quarter about x: the up axis (third row) is (0, -1, 0); upright (0, 0, 1).
    const std::array<float, 9> tilt{1, 0, 0, 0, 0, 1, 0, -1, 0};
    for (uint32_t k = 0; k < 9; k++) {
        ram.set_f32(kBody + GameObject::kLocalRotation + 4 * k, tilt[k]);
    }
    vec(kBody + GameObject::kVelocity, {0, 0, 0});
    respond();
    expect_near({0, 0, 0}, vec(kBody + B::kLinearAcceleration));
    // Axis (0, -1, 0) x (0, 0, 1) = (-1, 0, 0), angle pi/2.
    expect_near({-quorix_test::game_data::kHalfPi, 0, 0}, vec(kBody + B::kAngularAcceleration), 1e-4f);
    EXPECT_FALSE(resting());
    // The class without fluid sounds lets nothing go; one with them does.
    EXPECT_EQ((std::vector<std::string>{"flow dt 0.500000 at 4.000000"}), calls);
    ram.set_word(kBodyClass + ObjectClass::kFlags, ObjectClass::kFlagBody | ObjectClass::kFlagFluidSounds);
    calls.clear();
    respond();
    EXPECT_EQ("release " + std::to_string((kBody + B::kFluidSounds) & 0xFFF), calls.back());
}

TEST_F(Fluid, DragTowardsTheFlowIsHeldToItsLimitAndTheSpecialCaseUsesItsOwnTables) {
    submerged = 1.0f;
    ram.set_word(kBody + B::kLinearMode, 3);   // no buoyancy: only the drag shows
    struct Case {
        const char* name;
        uint32_t special_case;
        float velocity, expected;
    };
    // Normal: k1 = 1 x 1 x 0.5 = 0.5, limit 1 / 0.5 = 2. Special: h = 2 / 0.5 = 4, k1 = 4 x 3 x 0.5 = 6,
    // held to 2.
    const Case cases[] = {
        {"normal", 0, 0, 0.5f},
        {"speed difference at the threshold: none", 0, 0.5f, 0},
        {"special case, held to the limit", 1, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        special = c.special_case;
        vec(kBody + GameObject::kVelocity, {c.velocity, 0, 0});
        vec(kBody + B::kLinearAcceleration, {0, 0, 0});
        respond();
        EXPECT_NEAR(c.expected * (1 - c.velocity), ram.f32(kBody + B::kLinearAcceleration), 1e-5);
    }
}

TEST_F(Fluid, EnteringFastSplashesAndSkipsTheSoundRelease) {
    ram.set_word(kBodyClass + ObjectClass::kFlags, ObjectClass::kFlagBody | ObjectClass::kFlagFluidSounds);
    struct Case {
        const char* name;
        float fraction, hit_value;
        bool hit, splash;
    };
    const Case cases[] = {
        {"entering fast", 0.25f, 2.5f, true, true},
        {"hit value at its bound", 0.25f, 2.0f, true, false},
        {"no hit", 0.25f, 2.5f, false, false},
        {"deep in", 0.5f, 2.5f, true, false},
        {"out", 0.0f, 2.5f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        submerged = c.fraction;
        surface_hit = c.hit ? kHit : 0u;
        ram.set_f32(kHit + FluidSurfaceHit::kSplashValue, c.hit_value);
        respond(0.5f);
        ASSERT_EQ(2u, calls.size());
        // Size: ((2 - 0) + (4 - 0)) x 0.25.
        EXPECT_EQ(c.splash ? "splash dt 0.500000 at 9.000000 arg 6.000000 size 1.500000"
                           : "release " + std::to_string((kBody + B::kFluidSounds) & 0xFFF),
                  calls[1]);
    }
}

} // namespace
