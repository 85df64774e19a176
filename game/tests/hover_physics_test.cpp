// The hover vehicle's update and world-step pass on the real memory map: the body's own update, the
// follow steering, the mount decision, the power's rise and decay by state, the spin it drives and
// the arm's turn by its ramp; the pass's body pass and early stop at rest, the drive by the state's
// gain triple and climb share, the spring probe's push (its share of the pass, its quadratic
// damping, a surface's flow, the power over its divisor, its turn about the probe point, its reach
// below the vehicle), and the turn towards the wanted heading: the lean of the drive, the bank the
// heading error adds while upright, and the drive's gain curve. The body routines, motion control,
// orientation drive, collision trees, the objects-within-reach search (pair partners and the
// world's z sweep), the mount modes and the actor base are the game's own; the ground's flow slot
// is the test's (it answers the flow a case sets), and only the music channels' reset of the
// world's creation is an empty stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "actor_fixture.h"
#include "game_test_support.h"
#include "quorix_game/riding.h"
#include "quorix_test/collision.h"
#include "quorix_test/game_bodies.h"
#include "quorix_test/game_data.h"

namespace {

using namespace quorix::game;
using namespace actor_fixture;
using quorix_test::Call;
namespace H = HoverVehicle;
namespace D = hover_data;
using Vec = std::array<float, 3>;

constexpr uint32_t kVehicleClass = 0x80620400, kGroundClass = 0x80620700, kTrees = 0x80690000, kPlanes = 0x80691000,
                   kGroupSlot = 0x806A0000, kPair = 0x806A0010, kFlowSlot = 0x806B0000,
                   kNearby = 0x806B0100;
// Power decay and rise per second, the bank's gain and bounds, the tilt divisor (the speed that
// gives k = 1).
constexpr float kDecay = 2.0f, kRise = 4.0f, kBankGain = 1.0f, kTiltDivisor = 2.0f;
// The share of the vertical velocity the drive keeps.
constexpr float kClimb = 0.5f;

// The ground's flow slot (a surface's own motion at a point): answers the flow the case sets.
std::array<float, 3> g_flow{};
void flow_slot(uint8_t* rdram, mivora_context* ctx) {
    for (uint32_t k = 0; k < 3; k++) mivora::write_f32(rdram, static_cast<uint32_t>(ctx->r7) + 4 * k, g_flow[k]);
}

class HoverPhysics : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        plant(ram);
        quorix_test::collision_data::plant(ram);
        quorix_test::plant_body_motion(ram);
        for (const auto& [at, v] : std::vector<std::pair<uint32_t, float>>{
                 {D::kPowerDecay, kDecay}, {D::kPowerRise, kRise}, {D::kProbeScale, 1.0f}, {D::kProbeReach, 1.0f},
                 {D::kRestParameter, 0.5f}, {D::kSpringSquare, 0.0f}, {D::kDamping, 0.0f}, {D::kDampingSquare, 0.25f},
                 {D::kPowerDivisor, 1.0f}, {D::kReachReduction, 0.0f}, {D::kTiltDivisor, kTiltDivisor},
                 {D::kTiltScale, 1.0f}, {D::kBankGain, kBankGain}, {D::kBankLow, -1.0f}, {D::kBankHigh, 1.0f},
                 {D::kTurnRate, 1.0f}, {D::kClimbFactor, kClimb}, {D::kTurnGainCurve, 1.0f},
                 {D::kTurnGainCurve + 4, 0.0f}, {D::kTurnGainCurve + 8, 0.0f}}) {
            ram.set_f32(at, v);
        }
        mivora::write_f64(ram, D::kUprightBound, 0.5);
        // Motion control without thresholds; the orientation drive's own constants.
        for (const uint32_t at : {body_data::kLinearSpringDamper, body_data::kAngularSpringDamper}) {
            ram.set_f32(at, 0.0f);
            ram.set_f32(at + 4, 0.0f);
            ram.set_f32(at + 8, 1000.0f);
        }
        for (const auto& [at, v] : std::vector<std::pair<uint32_t, float>>{
                 {body_data::kTurnOverspeedGain, 1.0f}, {body_data::kTurnOverspeedRest, 1e-4f},
                 {body_data::kTurnLookahead, 1.0f}, {body_data::kTurnGain, 1.0f}, {body_data::kTurnRest, 1e-4f}}) {
            ram.set_f32(at, v);
        }
        for (uint32_t k = 0; k < 3; k++) ram.set_f32(world + GameWorld::kGravity + 4 * k, 0.0f);
        actor_class(ram, kVehicleClass, 102);
        actor_class(ram, kGroundClass, 22).slot(ObjectClass::kFluidFlow, flow_slot, kFlowSlot);
        vehicle = new_object(kVehicleClass);
        Call(ram).args({vehicle, world, 0}).run(func_8004D0A4);
        ram.set_f32(vehicle + PhysicsBody::kMass, 1.0f);
        set_vec(ram, vehicle + PhysicsBody::kInertia, 1.0f, 1.0f, 1.0f);
        for (const uint32_t m : {vehicle + GameObject::kLocalRotation, vehicle + GameObject::kWorldRotation}) {
            for (uint32_t i = 0; i < 9; i++) ram.set_f32(m + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        }
        set_vec(ram, vehicle + H::kProbes, 0, 0, 0);
        ram.set_word(vehicle + H::kProbeCount, 0);
        ram.set_f32(vehicle + H::kPower, 1.0f);
        // The ground: the plane z = 0, solid below, the one partner in the vehicle's pair list.
        ground = new_object(kGroundClass);
        Call(ram).args({ground, world, 0}).run(func_8007F580);
        quorix_test::PlaneTree(ram, kTrees, kPlanes).node(0, 0.0f, 0.0f, 1.0f, 0.0f, quorix_test::PlaneTree::kSolid,
                                                          quorix_test::PlaneTree::kEmpty);
        ram.set_word(ground + PhysicsBody::kGeometryNodes, kTrees);
        ram.set_words(kGroupSlot, {kPair, vehicle, 0, 0});
        ram.set_words(kPair, {0, 0, 0, ground});
        ram.set_word(vehicle + PhysicsBody::kGroupSlot, kGroupSlot);
        // Drive gains {0, 1, 0} (the push is the velocity error), hover gains none.
        gains(D::kDriveGains, 1.0f);
        gains(D::kHoverGains, 0.0f);
    }
    void gains(uint32_t at, float c1) { set_vec(ram, at, 0.0f, c1, 0.0f); }
    // The arm part: a body child of the vehicle at rest (identity rotations) whose angular
    // velocity setter is the body's own.
    uint32_t add_arm() {
        constexpr uint32_t kArmClass = 0x80620A00;
        quorix_test::ClassBuilder(ram, kArmClass)
            .parent(actor_fixture::kBodyBase)
            .id(40)
            .flags(ObjectClass::kFlagBody)
            .instance_size(0x400)
            .slot(ObjectClass::kSetAngularVelocity, func_80081D60, function_address::func_80081D60);
        const uint32_t arm = new_object(kArmClass, vehicle);
        for (const uint32_t m : {arm + GameObject::kLocalRotation, arm + GameObject::kWorldRotation}) {
            for (uint32_t i = 0; i < 9; i++) ram.set_f32(m + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        }
        ram.set_word(vehicle + H::kArm, arm);
        return arm;
    }
    void place(float height, const Vec& velocity) {
        set_vec(ram, vehicle + GameObject::kWorldPosition, 0, 0, height);
        set_vec(ram, vehicle + GameObject::kLocalPosition, 0, 0, height);
        set_vec(ram, vehicle + GameObject::kVelocity, velocity[0], velocity[1], velocity[2]);
        set_vec(ram, vehicle + PhysicsBody::kLinearAcceleration, 0, 0, 0);
        set_vec(ram, vehicle + PhysicsBody::kAngularAcceleration, 0, 0, 0);
    }
    void pass(int32_t state) {
        ram.set_word(vehicle + H::kState, static_cast<uint32_t>(state));
        Call(ram).args({vehicle, bits(1.0f / 30.0f)}).run(func_8004CC38);
    }
    Vec linear() const { return vec(vehicle + PhysicsBody::kLinearAcceleration); }
    Vec angular() const { return vec(vehicle + PhysicsBody::kAngularAcceleration); }
    Vec vec(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }

    uint32_t vehicle = 0, ground = 0;
};

// The update with decay 2, rise 4 and dt 0.25: the power falls at rest and powering down (not
// below 0), rises in the other states (not above the rise), and the spin gains dt times the new
// power.
TEST_F(HoverPhysics, TheUpdateRampsThePowerByStateAndSpinsByTheNewPower) {
    struct Case {
        int32_t state;
        float power, after;
    };
    const Case cases[] = {{H::kRest, 1.0f, 0.5f},    {H::kPowerDown, 1.0f, 0.5f}, {H::kRest, 0.25f, 0.0f},
                          {H::kPowerUp, 0.0f, 1.0f}, {H::kDriving, 3.5f, 4.0f},   {H::kHovering, 2.0f, 3.0f},
                          {H::kAiming, 2.0f, 3.0f}};
    for (const Case& c : cases) {
        ram.set_word(vehicle + H::kState, static_cast<uint32_t>(c.state));
        ram.set_f32(vehicle + H::kPower, c.power);
        ram.set_f32(vehicle + H::kSpin, 1.0f);
        Call(ram).args({vehicle, bits(0.25f)}).run(func_8004D720);
        EXPECT_EQ(ram.f32(vehicle + H::kPower), c.after) << "state " << c.state << " power " << c.power;
        EXPECT_EQ(ram.f32(vehicle + H::kSpin), 1.0f + 0.25f * c.after) << "state " << c.state << " power " << c.power;
    }
}

// The update's follow steering: a driver whose flags' top bits are 01 steers the vehicle (the follow
// steering writes the wanted heading and drive: towards the driver 5 away along y, at the planted
// top speed 3) and the settled bit 31 of the body flags is cleared; any other driver state
// leaves both alone.
TEST_F(HoverPhysics, TheUpdateFollowsASteeringDriverAndUnsettlesTheVehicle) {
    constexpr uint32_t kDriver = 0x806B0200;
    struct Case {
        const char* what;
        uint32_t driver, flags;
        bool steers;
    };
    const Case cases[] = {{"no driver", 0, 0, false},
                          {"a driver in state 1", kDriver, 0x40000000u, true},
                          {"a driver in state 0", kDriver, 0, false},
                          {"a driver in state 2", kDriver, 0x80000000u, false},
                          {"a driver in state 3", kDriver, 0xC0000000u, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t k = 0; k < 0x80; k += 4) ram.set_word(kDriver + k, 0);
        set_vec(ram, kDriver + MotionTarget::kPosition, 0.0f, 5.0f, 0.0f);
        ram.set_word(kDriver + MotionTarget::kFlags, c.flags);
        ram.set_word(vehicle + PhysicsBody::kMotionTarget, c.driver);
        ram.set_word(vehicle + ControllableActor::kFollowState, 0);
        ram.set_word(vehicle + H::kState, static_cast<uint32_t>(H::kHovering));
        ram.set_f32(vehicle + H::kWantedHeading, 0.25f);
        ram.set_f32(vehicle + H::kDrive, 0.0f);
        ram.set_word(vehicle + PhysicsBody::kSolverFlags, PhysicsBody::kFlagSettled);
        Call(ram).args({vehicle, bits(0.25f)}).run(func_8004D720);
        EXPECT_EQ(ram.word(vehicle + PhysicsBody::kSolverFlags) & PhysicsBody::kFlagSettled,
                  c.steers ? 0u : PhysicsBody::kFlagSettled);
        EXPECT_FLOAT_EQ(ram.f32(vehicle + H::kWantedHeading), c.steers ? 1.5707964f : 0.25f);
        EXPECT_FLOAT_EQ(ram.f32(vehicle + H::kDrive), c.steers ? kPlanted.follow_high : 0.0f);
    }
}

// The update runs the mount decision of the vehicle's own record: a record cooling down past the
// cool-down time goes back to mode 0 and lets the rider go.
TEST_F(HoverPhysics, TheUpdateRunsTheMountDecision) {
    constexpr uint32_t kRiderClass = 0x80620800, kMarkerClass = 0x80620900;
    actor_class(ram, kRiderClass, 72);
    marker_class(ram, kMarkerClass);
    const uint32_t rider = new_object(kRiderClass);
    Call(ram).args({rider, world, 0}).run(func_8006C090);
    ram.set_word(MountedPlayer::kObjectWord, rider);
    const uint32_t approach = new_object(kMarkerClass, vehicle), seat = new_object(kMarkerClass, vehicle);
    const uint32_t record = vehicle + H::kMount;
    Call(ram).args({record, vehicle, approach, seat}).stack_word(16, math_data::kZeroVector).run(func_80084A00);
    ram.set_word(record + MountRecord::kMode, static_cast<uint32_t>(MountRecord::kCoolingDown));
    ram.set_f32(record + MountRecord::kChangeTime, 0.0f);
    ram.set_word(rider + MountedPlayer::kOwner, record);
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 10.0f);
    ram.set_word(vehicle + H::kState, static_cast<uint32_t>(H::kRest));
    Call(ram).args({vehicle, bits(0.25f)}).run(func_8004D720);
    EXPECT_EQ(ram.word(record + MountRecord::kMode), static_cast<uint32_t>(MountRecord::kFree));
    EXPECT_EQ(ram.f32(record + MountRecord::kChangeTime), 10.0f);
    EXPECT_EQ(ram.word(rider + MountedPlayer::kOwner), 0u);
}

// The update turns the arm towards its pitch about the y axis: from the arm's rest pose its
// angular velocity lies along y, with the pitch's sign, and covers at most the whole turn in the
// step (the ramp eases it); no pitch, no turn.
TEST_F(HoverPhysics, TheUpdateTurnsTheArmTowardsItsPitchAboutY) {
    const uint32_t arm = add_arm();
    // The turn's ramp: rate 4 easing to rate 1 over the last half second.
    ram.set_f32(D::kArmRate, 1.0f);
    ram.set_f32(D::kArmEase, 0.5f);
    for (const float pitch : {0.5f, -0.5f, 0.0f}) {
        set_vec(ram, arm + GameObject::kAngularVelocity, 0.0f, 0.0f, 0.0f);
        ram.set_f32(vehicle + H::kArmPitch, pitch);
        ram.set_word(vehicle + H::kState, static_cast<uint32_t>(H::kRest));
        Call(ram).args({vehicle, bits(0.25f)}).run(func_8004D720);
        const Vec w = vec(arm + GameObject::kAngularVelocity);
        EXPECT_EQ(w[0], 0.0f) << pitch;
        EXPECT_EQ(w[2], 0.0f) << pitch;
        if (pitch == 0.0f) {
            EXPECT_EQ(w[1], 0.0f);
        } else {
            EXPECT_GT(w[1] * pitch, 0.0f) << pitch;
            EXPECT_LE(std::fabs(w[1]), std::fabs(pitch) / 0.25f) << "no more than the whole turn in the step";
        }
    }
}

// The pass: the body's own first (gravity on the free vehicle); at rest it stops there (no drive,
// no probe); otherwise the drive pulls the velocity towards the wanted one (r cos a, r sin a,
// vz x climb) by the state's triple (the driving state's, or the hover triple for the rest).
TEST_F(HoverPhysics, ThePassDrivesByTheStatesGainsAndStopsAtRest) {
    struct Case {
        const char* what;
        int32_t state;
        float hover_gain, drive;
        Vec velocity, expected;
        float gravity = 0.0f;
    };
    const Case cases[] = {
        {"at rest, moving", H::kRest, 1.0f, 0.0f, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {"at rest under gravity: the body's own pass", H::kRest, 1.0f, 0.0f, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -2.0f}, -2.0f},
        {"powering down, moving", H::kPowerDown, 1.0f, 0.0f, {1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}},
        {"driving, the drive triple", H::kDriving, 0.0f, 1.0f, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
        {"driving while climbing at 2: the wanted vz is 2 x climb", H::kDriving, 0.0f, 0.0f, {0.0f, 0.0f, 2.0f},
         {0.0f, 0.0f, 2.0f * kClimb - 2.0f}},
        {"powering up, the hover triple", H::kPowerUp, 0.0f, 1.0f, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ram.set_f32(world + GameWorld::kGravity + 8, c.gravity);
        gains(D::kHoverGains, c.hover_gain);
        ram.set_f32(vehicle + H::kDrive, c.drive);
        place(0.5f, c.velocity);
        pass(c.state);
        const Vec got = linear();
        for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(got[k], c.expected[k]) << k;
        if (c.state == H::kRest) {
            EXPECT_EQ(angular(), (Vec{0.0f, 0.0f, 0.0f}));
        }
    }
}

// The probe's share: over the ground at height 0.5 the probe's segment meets it at the parameter
// 0.25, so the spring gives 2 (0.5 - 0.25) = 0.5 up; the quadratic damping 0.25 v |v| of the
// closing speed v (the ground's motion, with the flow of a flowing surface, less the vehicle's,
// along the normal) adds 0.25 sinking at 1 or under a surface flowing up at 1, and takes 0.25
// rising at 1 or over a surface flowing down at 1. A class without the flow flag has no flow.
// The push is scaled by the power over the power divisor.
TEST_F(HoverPhysics, TheProbeAddsItsSpringAndItsQuadraticDampingToThePass) {
    struct Case {
        const char* what;
        int32_t probes;
        float vz, push;
        float flow = 0.0f;          // the ground's flow, along z
        bool flowing_class = false;  // the ground's class has the flow flag
        float power = 1.0f, divisor = 1.0f;
    };
    const Case cases[] = {{"no probe", 0, 0.0f, 0.0f},
                          {"one probe, still", 1, 0.0f, 0.5f},
                          {"one probe, sinking at 1", 1, -1.0f, 0.75f},
                          {"one probe, rising at 1", 1, 1.0f, 0.25f},
                          {"one probe over a surface flowing down at 1", 1, 0.0f, 0.25f, -1.0f, true},
                          {"one probe over a surface flowing up at 1", 1, 0.0f, 0.75f, 1.0f, true},
                          {"a flow without the class's flow flag", 1, 0.0f, 0.5f, 1.0f, false},
                          {"power 2 over the divisor 4", 1, 0.0f, 0.25f, 0.0f, false, 2.0f, 4.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_flow = {0.0f, 0.0f, c.flow};
        ram.set_word(kGroundClass + ObjectClass::kFlags,
                     ObjectClass::kFlagBody | (c.flowing_class ? kFlowSurfaceClass : 0u));
        ram.set_f32(vehicle + H::kPower, c.power);
        ram.set_f32(D::kPowerDivisor, c.divisor);
        ram.set_word(vehicle + H::kProbeCount, static_cast<uint32_t>(c.probes));
        place(0.5f, {0.0f, 0.0f, c.vz});
        pass(H::kHovering);
        EXPECT_EQ(linear()[2], c.push);
    }
}

// The probes' nearby bodies reach below the vehicle's lowest point by the reduction: a shelf in
// the world whose top lies 0.5 below the vehicle (not a pair partner: the world's z sweep finds
// it) is probed with a reduction of 1 and out of reach with one of 0.25. Over the shelf's top at
// 0.25 the probe from height 1 meets it at the parameter 0.375: a push of 2 (0.5 - 0.375).
TEST_F(HoverPhysics, TheProbesReachBelowTheVehicleByTheReduction) {
    constexpr uint32_t kShelfTrees = 0x80692000, kShelfPlanes = 0x80693000;
    const uint32_t shelf = new_object(kGroundClass);
    Call(ram).args({shelf, world, 0}).run(func_8007F580);
    quorix_test::PlaneTree(ram, kShelfTrees, kShelfPlanes)
        .node(0, 0.0f, 0.0f, 1.0f, 0.25f, quorix_test::PlaneTree::kSolid, quorix_test::PlaneTree::kEmpty);
    ram.set_word(shelf + PhysicsBody::kGeometryNodes, kShelfTrees);
    attach(vehicle);
    attach(shelf);
    place(1.0f, {0.0f, 0.0f, 0.0f});
    set_vec(ram, vehicle + PhysicsBody::kBoundsLow, -0.5f, -0.5f, 0.75f);
    set_vec(ram, vehicle + PhysicsBody::kBoundsHigh, 0.5f, 0.5f, 1.25f);
    set_vec(ram, shelf + PhysicsBody::kBoundsLow, -2.0f, -2.0f, -1.0f);
    set_vec(ram, shelf + PhysicsBody::kBoundsHigh, 2.0f, 2.0f, 0.25f);
    Call(ram).args({world}).run(func_80026B58);
    ram.set_word(vehicle + H::kProbeCount, 1);
    for (const auto& [reduction, push] : {std::pair{1.0f, 0.25f}, std::pair{0.25f, 0.0f}}) {
        ram.set_f32(D::kReachReduction, reduction);
        place(1.0f, {0.0f, 0.0f, 0.0f});
        pass(H::kHovering);
        EXPECT_EQ(linear()[2], push) << "reduction " << reduction;
    }
}

// The probe's push turns the vehicle about the probe point: the torque r x (f x the body's +0x120
// factor), r the probe point turned by the requested rotation (here none), through the inverse
// inertia (here unit) into the angular acceleration. Still at height 0.5 the push f is 0.5 up,
// the factor 2. The probe runs alone here: in the pass the orientation drive answers the turn
// within the same step.
TEST_F(HoverPhysics, TheProbeTurnsTheVehicleAboutItsProbePoint) {
    struct Case {
        Vec probe, angular;
    };
    const Case cases[] = {{{1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}},
                          {{0.0f, -1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}},
                          {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}};
    ram.set_f32(vehicle + PhysicsBody::kMass, 2.0f);
    ram.set_word(kNearby, ground);
    for (const Case& c : cases) {
        set_vec(ram, vehicle + H::kProbes, c.probe[0], c.probe[1], c.probe[2]);
        place(0.5f, {0.0f, 0.0f, 0.0f});
        Call(ram).args({vehicle, 1, kNearby, 0}).run(func_8004C800);
        EXPECT_EQ(linear()[2], 0.5f) << "probe " << c.probe[0] << " " << c.probe[1];
        const Vec got = angular();
        for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(got[k], c.angular[k]) << "probe " << c.probe[0] << " " << c.probe[1] << " axis " << k;
    }
}

// Upright with k = |velocity| / divisor = 1, the heading error e adds a bank b = |e k| e k x gain
// about x to the wanted orientation: no error, no roll; +0.5 and -0.5 roll exactly against each
// other. Past the upright bound no bank is added at all.
TEST_F(HoverPhysics, TheHeadingErrorBanksAnUprightVehicleBothWaysAlike) {
    const auto roll_for = [&](float heading, float upright) {
        ram.set_f32(vehicle + H::kHeading, heading);
        ram.set_f32(vehicle + H::kWantedHeading, 0.0f);
        ram.set_f32(vehicle + GameObject::kWorldRotation + 32, upright);
        place(0.5f, {kTiltDivisor, 0.0f, 0.0f});
        pass(H::kHovering);
        return angular();
    };
    const Vec none = roll_for(0.0f, 1.0f), right = roll_for(0.5f, 1.0f), left = roll_for(-0.5f, 1.0f);
    EXPECT_EQ(none, (Vec{0.0f, 0.0f, 0.0f}));
    EXPECT_NE(right[0], 0.0f);
    EXPECT_EQ(right[0], -left[0]);
    EXPECT_EQ(right[1], 0.0f);
    EXPECT_EQ(right[2], 0.0f);
    EXPECT_EQ(left[1], 0.0f);
    EXPECT_EQ(left[2], 0.0f);
    // At the upright bound (not above it) the error banks nothing.
    EXPECT_EQ(roll_for(0.5f, 0.5f), (Vec{0.0f, 0.0f, 0.0f}));
}

// The update runs the body's own update, whose last step clears the object flag 0x2000 of a body
// slower than the planted speed (squared speed below 1) and keeps it on a faster one.
TEST_F(HoverPhysics, TheUpdateRunsTheBodysOwnUpdate) {
    ram.set_f32(body_data::kFollowSpeedBelow, 1.0f);
    struct Case {
        float speed;
        bool kept;
    };
    const Case cases[] = {{0.0f, false}, {0.5f, false}, {2.0f, true}};
    for (const Case& c : cases) {
        ram.set_word(vehicle + H::kState, static_cast<uint32_t>(H::kHovering));
        place(0.5f, {c.speed, 0.0f, 0.0f});
        ram.set_word(vehicle + GameObject::kFlags, ram.word(vehicle + GameObject::kFlags) | PhysicsBody::kFlagTargetVelocity);
        Call(ram).args({vehicle, bits(0.25f)}).run(func_8004D720);
        EXPECT_EQ(ram.word(vehicle + GameObject::kFlags) & PhysicsBody::kFlagTargetVelocity,
                  c.kept ? PhysicsBody::kFlagTargetVelocity : 0u)
            << "speed " << c.speed;
    }
}

// The profile step of the rate ramp (area factor 1/2, no margin): what remains of a distance m
// after the time e of a ramp from rate k to rate j over l.
double ramp_remaining(double m, double e, double j, double k, double l) {
    if ((k + j) * l * 0.5 < m) {
        return std::max(m - e * j, 0.0);
    }
    const double a = (j - k) / (l + l);
    const double t = (-k + std::sqrt(k * k + 4.0 * a * m)) / (a + a);
    const double x = std::max(t - e, 0.0);
    return x * (j - k) * x / (l + l) + x * k;
}

// The arm turns about y towards its pitch by the ramp of the smooth turn: the angle left after
// the step is the ramp's remaining distance from rate 4 (the turn's own) with the planted arm
// rate and ease as the ramp's second rate and duration, so the angular velocity is (pitch -
// left) / dt along y. Rate and ease differ, so each has its own part.
TEST_F(HoverPhysics, TheArmTurnsByTheRampOfItsRateAndEase) {
    quorix_test::game_data::plant_rate_ramps(ram);
    const uint32_t arm = add_arm();
    struct Case {
        float pitch, rate, ease;
    };
    // The first three end inside the ramp, the last two before it (rate 4 all the way).
    const Case cases[] = {{0.5f, 1.0f, 0.5f}, {-0.5f, 1.0f, 0.5f}, {0.5f, 0.5f, 1.0f}, {2.0f, 1.0f, 0.5f}, {-2.0f, 1.0f, 0.5f}};
    const float dt = 0.25f;
    for (const Case& c : cases) {
        SCOPED_TRACE("pitch " + std::to_string(c.pitch) + " rate " + std::to_string(c.rate) + " ease " + std::to_string(c.ease));
        ram.set_f32(D::kArmRate, c.rate);
        ram.set_f32(D::kArmEase, c.ease);
        set_vec(ram, arm + GameObject::kAngularVelocity, 0.0f, 0.0f, 0.0f);
        ram.set_f32(vehicle + H::kArmPitch, c.pitch);
        ram.set_word(vehicle + H::kState, static_cast<uint32_t>(H::kRest));
        Call(ram).args({vehicle, bits(dt)}).run(func_8004D720);
        const double m = std::fabs(c.pitch);
        const double expected = std::copysign((m - ramp_remaining(m, dt, 4.0, c.rate, c.ease)) / dt, c.pitch);
        const Vec w = vec(arm + GameObject::kAngularVelocity);
        EXPECT_NEAR(w[1], expected, 1e-4);
        // The axis comes from the rotation's diagonal, good to a few ten-thousandths here.
        EXPECT_NEAR(w[0], 0.0f, 1e-3f);
        EXPECT_NEAR(w[2], 0.0f, 1e-3f);
    }
}

// The orientation drive as the body routines define it, for a body that does not turn yet (no
// angular velocity or acceleration): the angular acceleration it adds to reach the rotation
// vector r within the step, with the planted look-ahead and gain of 1.
Vec turn_towards(const Vec& r, double dt, double max_speed, double max_accel) {
    const double angle = std::sqrt(static_cast<double>(r[0]) * r[0] + static_cast<double>(r[1]) * r[1] +
                                   static_cast<double>(r[2]) * r[2]);
    if (angle == 0.0) return {0.0f, 0.0f, 0.0f};
    const double slow = max_speed * max_speed / (2.0 * max_accel);
    double want = std::min(angle / slow * max_speed, max_speed);
    const double rest = angle - want * dt;
    if (rest < slow) want = std::clamp(rest / slow * max_speed, -max_speed, max_speed);
    const double a = max_accel * dt > std::fabs(want) ? want / dt : std::copysign(max_accel, want);
    return {static_cast<float>(r[0] / angle * a), static_cast<float>(r[1] / angle * a), static_cast<float>(r[2] / angle * a)};
}

// The pass turns the vehicle towards the wanted orientation: the heading it wants, leaning back by
// the drive over the tilt divisor, and, upright, banked about its own forward axis by b = |e k| e
// k x gain (e the heading error, k the speed over the same divisor), held within the bank
// bounds; the drive's rate is the planted turn rate and its acceleration the gain curve at the
// uprightness u (+0x68). Each row keeps one of these apart from the others; the vehicle's own
// rotation is the unbanked, unleaned orientation of the wanted heading, so the turn it is given
// is the bank (about that orientation's forward row) or the lean (about y).
TEST_F(HoverPhysics, ThePassTurnsTowardsTheLeanedAndBankedHeading) {
    struct Case {
        const char* what;
        float heading, wanted, drive, speed, upright;
        float c0, c1, c2, turn_rate;
    };
    const float quarter = 1.5707964f;
    const Case cases[] = {
        {"heading left of the wanted one: a bank one way", 0.5f, 0.0f, 0.0f, 2.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f},
        {"heading right of it: the other way", -0.5f, 0.0f, 0.0f, 2.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f},
        {"the same error faster: k = 1.5", 0.5f, 0.0f, 0.0f, 3.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f},
        {"a bank past its upper bound is held at it", 1.5f, 0.0f, 0.0f, 2.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f},
        {"a bank past its lower bound is held at it", -1.5f, 0.0f, 0.0f, 2.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f},
        {"the lean of the drive over the tilt divisor", 0.0f, 0.0f, 0.5f, 0.0f, 1.0f, 100.0f, 0.0f, 0.0f, 10.0f},
        {"a bank at a quarter turn, about the vehicle's own forward axis", quarter + 0.5f, quarter, 0.0f, 2.0f, 1.0f, 1.0f, 0.0f,
         0.0f, 1.0f},
        {"leaning somewhat: the gain curve at u = 0.8", 0.5f, 0.0f, 0.0f, 2.0f, 0.8f, 1.0f, 2.0f, 4.0f, 1.0f},
    };
    constexpr uint32_t kWanted = 0x806B0300;
    const float dt = 1.0f / 30.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ram.set_f32(D::kTurnGainCurve, c.c0);
        ram.set_f32(D::kTurnGainCurve + 4, c.c1);
        ram.set_f32(D::kTurnGainCurve + 8, c.c2);
        ram.set_f32(D::kTurnRate, c.turn_rate);
        // The vehicle faces the wanted heading, upright and unleaned.
        Call(ram).args({0, 0, kWanted}).f12(c.wanted).f14(0.0f).run(func_80057BAC);
        for (uint32_t i = 0; i < 9; i++) {
            ram.set_word(vehicle + GameObject::kLocalRotation + 4 * i, ram.word(kWanted + 4 * i));
            ram.set_word(vehicle + GameObject::kWorldRotation + 4 * i, ram.word(kWanted + 4 * i));
        }
        ram.set_f32(vehicle + GameObject::kWorldRotation + 32, c.upright);
        ram.set_f32(vehicle + H::kHeading, c.heading);
        ram.set_f32(vehicle + H::kWantedHeading, c.wanted);
        ram.set_f32(vehicle + H::kDrive, c.drive);
        set_vec(ram, vehicle + GameObject::kAngularVelocity, 0.0f, 0.0f, 0.0f);
        place(0.5f, {c.speed, 0.0f, 0.0f});
        pass(H::kHovering);

        const float k = c.speed / kTiltDivisor, ek = (c.heading - c.wanted) * k;
        const float bank = std::clamp(std::fabs(ek) * ek * kBankGain, -1.0f, 1.0f);
        const float lean = c.drive / kTiltDivisor;
        const Vec forward = vec(kWanted);
        const Vec turn{bank * forward[0], bank * forward[1] - lean, bank * forward[2]};
        const float u = c.upright, gain = (u * c.c2 + c.c1) * u + c.c0;
        const Vec expected = turn_towards(turn, dt, c.turn_rate, gain);
        // The turn's axis comes from the diagonal of the rotation, good to a few thousandths of its
        // size at these angles.
        const Vec got = angular();
        const float size = std::sqrt(expected[0] * expected[0] + expected[1] * expected[1] + expected[2] * expected[2]);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(got[i], expected[i], 5e-3f * std::max(1.0f, size)) << "axis " << i;
        }
    }
}

} // namespace
