// The hover vehicle's update and world-step pass on the real memory map: the power's rise and
// decay by state and the spin it drives; the pass's early stop at rest, the drive by the state's
// gain triple, the spring probe's push (its share of the pass, and its quadratic damping), and the
// bank that the heading error adds while upright. The body routines, motion control, orientation
// drive, collision trees, the objects-within-reach search and the actor base are the game's own
// (the probe's objects come from the vehicle's pair list); only the music channels' reset of the
// world's creation is an empty stand-in.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "actor_fixture.h"
#include "game_test_support.h"
#include "quorix_game/riding.h"
#include "quorix_test/collision.h"
#include "quorix_test/game_bodies.h"

namespace {

using namespace quorix::game;
using namespace actor_fixture;
using quorix_test::Call;
namespace H = HoverVehicle;
namespace D = hover_data;
using Vec = std::array<float, 3>;

constexpr uint32_t kVehicleClass = 0x80620400, kGroundClass = 0x80620700, kTrees = 0x80690000, kPlanes = 0x80691000,
                   kGroupSlot = 0x806A0000, kPair = 0x806A0010;
// Power decay and rise per second, the bank's gain and bounds, the tilt divisor (the speed that
// gives k = 1).
constexpr float kDecay = 2.0f, kRise = 4.0f, kBankGain = 1.0f, kTiltDivisor = 2.0f;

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
                 {D::kTurnRate, 1.0f}, {D::kClimbFactor, 1.0f}, {D::kTurnGainCurve, 1.0f},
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
        actor_class(ram, kGroundClass, 22);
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

// The pass: at rest it stops after the body's own (no drive, no probe); otherwise the drive pulls
// the velocity towards the wanted one (r cos a, r sin a, vz x climb) by the state's triple (the
// driving state's, or the hover triple for the rest).
TEST_F(HoverPhysics, ThePassDrivesByTheStatesGainsAndStopsAtRest) {
    struct Case {
        const char* what;
        int32_t state;
        float hover_gain, drive;
        Vec velocity, expected;
    };
    const Case cases[] = {
        {"at rest, moving", H::kRest, 1.0f, 0.0f, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {"powering down, moving", H::kPowerDown, 1.0f, 0.0f, {1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}},
        {"driving, the drive triple", H::kDriving, 0.0f, 1.0f, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
        {"powering up, the hover triple", H::kPowerUp, 0.0f, 1.0f, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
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
// closing speed v (the ground's motion less the vehicle's, along the normal) adds 0.25 sinking at
// 1 and takes 0.25 rising at 1.
TEST_F(HoverPhysics, TheProbeAddsItsSpringAndItsQuadraticDampingToThePass) {
    struct Case {
        const char* what;
        int32_t probes;
        float vz, push;
    };
    const Case cases[] = {{"no probe", 0, 0.0f, 0.0f},
                          {"one probe, still", 1, 0.0f, 0.5f},
                          {"one probe, sinking at 1", 1, -1.0f, 0.75f},
                          {"one probe, rising at 1", 1, 1.0f, 0.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ram.set_word(vehicle + H::kProbeCount, static_cast<uint32_t>(c.probes));
        place(0.5f, {0.0f, 0.0f, c.vz});
        pass(H::kHovering);
        EXPECT_EQ(linear()[2], c.push);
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

} // namespace
