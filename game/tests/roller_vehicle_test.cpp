// The roller vehicle and its rollers on the real memory map: the segmented body's modes from B
// and the trigger, thrust or turning from the stick (Z turns), the jump only with an upward roller
// contact, the engine level without an emitter, roller registration up to six, and the rollers'
// steering (reversing past the limit with a negative spin, no rotation call below the least
// change). The actor base, body routines and emitters are real; the segmented body, sounds and
// the roller's rotation slot are recorders.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "actor_fixture.h"
#include "game_test_support.h"
#include "quorix_game/riding.h"
#include "quorix_test/controller_script.h"
#include "quorix_test/game_data.h"

namespace {

using namespace quorix::game;
using namespace actor_fixture;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace R = RollerVehicle;
namespace W = VehicleRoller;
namespace D = roller_data;

// Log shared by the recording routines; it is cleared after construction, so tests see only their
// own calls.
std::vector<std::string> trace;
// Index 0 to 3 selects r4 to r7, cut to 32 bits.
uint32_t reg(const mivora_context* ctx, int n) {
    const uint64_t r[] = {ctx->r4, ctx->r5, ctx->r6, ctx->r7};
    return static_cast<uint32_t>(r[n]);
}
// Logs the roller whose rotation is set; tests count these entries per roller.
void set_rotation(uint8_t*, mivora_context* ctx) { trace.push_back("rotation " + std::to_string(reg(ctx, 0))); }

} // namespace

// The segmented body keeps the mode and object it is asked for.
QUORIX_TEST_FAKE void func_80048DA4(uint8_t* rdram, mivora_context* ctx) {
    // Stores the mode at record + 8 and the object at record + 4, then logs the mode.
    const uint32_t record = reg(ctx, 0);
    mivora::write_u32(rdram, record + 8, reg(ctx, 1));
    mivora::write_u32(rdram, record + 4, reg(ctx, 2));
    trace.push_back("segmented " + std::to_string(reg(ctx, 1)));
}
QUORIX_TEST_FAKE void func_80047C30(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8004C2A8(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8004C268(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8004BB64(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8004B420(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8002A86C(uint8_t*, mivora_context*) { trace.push_back("health"); }
// Returns a nonzero handle built from the sound id.
QUORIX_TEST_FAKE void play_sound(uint8_t*, mivora_context* ctx) { ctx->r2 = 0x100 + ctx->r4; }
// Logs the second argument, the fade amount; tests look for 30.
QUORIX_TEST_FAKE void func_80091AA8(uint8_t*, mivora_context* ctx) { trace.push_back("fade " + std::to_string(reg(ctx, 1))); }
QUORIX_TEST_FAKE void func_8007A2BC(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8005A9F8(uint8_t*, mivora_context*) {}

namespace {

constexpr uint32_t kVehicleClass = 0x80620400, kRollerClass = 0x80620500;
// A roller's drive spin is its ground speed over this radius.
constexpr float kDt = 1.0f / 30.0f, kRadius = 0.25f;

class RollerVehicleTest : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        trace.clear();
        plant(ram);
        for (const auto& [at, v] : std::vector<std::pair<uint32_t, float>>{
                 {D::kTurnGain, 2.0f}, {D::kThrustGain, 3.0f}, {D::kHoldingTurn, 0.5f}, {D::kJumpSpeed, 5.0f},
                 {D::kRollerJumpSpeed, 6.0f}, {D::kEngineLowValue, 0.1f}, {D::kEngineHighValue, 9.0f},
                 {D::kSteerSpeed, 0.01f}, {D::kReverseAngle, 1.6f}, {D::kHalfTurn, quorix_test::game_data::kPi},
                 {D::kLeastSteer, 0.01f}, {D::kSteerEase, 0.1f}, {D::kRollKeep, 1.0f}}) {
            ram.set_f32(at, v);
        }
        for (const auto& [at, v] : std::vector<std::pair<uint32_t, double>>{
                 {D::kTurnEngine, 1.0}, {D::kEngineRateBelow, -1.0}, {D::kEngineRateAbove, 2.0}, {D::kEngineLow, 0.1},
                 {D::kEngineHigh, 9.0}}) {
            mivora::write_f64(ram, at, v);
        }
        // A reduction polynomial of 1 leaves values unscaled.
        plant_poly(ram, D::kReduction, 1.0f);
        ram.set_f32(math_data::kDistanceValueLow, 0.0f);
        ram.set_f32(math_data::kDistanceValueHigh, 10.0f);
        // The vehicle's control, message and velocity slots are the game's own routines; the
        // roller's rotation slot only logs.
        actor_class(ram, kVehicleClass, 104)
            .slot(actor_slots::kControlNotice, func_80050318, function_address::func_80050318)
            .slot(ObjectClass::kMessage, func_800503B8, function_address::func_800503B8)
            .slot(ObjectClass::kSetVelocity, func_80081CA0, function_address::func_80081CA0);
        actor_class(ram, kRollerClass, 105)
            .slot(ObjectClass::kSetVelocity, func_80081CA0, function_address::func_80081CA0)
            .slot(ObjectClass::kSetRotation, set_rotation, kRecorderSlots);
        vehicle = new_object(kVehicleClass);
        // Sets the vehicle up in the world before mass and rollers are added.
        Call(ram).args({vehicle, world, 0}).run(func_8006C090);
        ram.set_f32(vehicle + PhysicsBody::kMass, 3.0f);
        for (int i = 0; i < 2; i++) {
            // Two rollers, at x = +1 and x = −1.
            rollers.push_back(roller(i == 0 ? 1.0f : -1.0f));
        }
        // Cleared after construction so roller setup does not show in test logs.
        trace.clear();
    }
    uint32_t roller(float x) {
        const uint32_t w = new_object(kRollerClass, vehicle);
        Call(ram).args({w, world, vehicle}).run(func_8007F580);
        // Each roller gets the roller id before registration with the vehicle runs.
        ram.set_word(w + GameObject::kId, static_cast<uint32_t>(R::kRollerId));
        ram.set_f32(w + W::kRadius, kRadius);
        set_vec(ram, w + W::kHome, x, 0.5f, 0.0f);
        Call(ram).args({w}).run(func_800506D4);
        return w;
    }
    void input(float x, float y, uint16_t down, uint16_t now) {
        // Writes the stick and buttons, with the stick magnitude, then runs the vehicle's input
        // handler for one frame.
        quorix_test::write_controller_state(ram, input::kLiveController, x, y, std::sqrt(x * x + y * y), down, now, 0);
        Call(ram).args({vehicle, input::kLiveController, bits(kDt)}).run(func_8004F930);
    }
    std::array<float, 3> thrust() const {
        return {ram.f32(vehicle + R::kThrust), ram.f32(vehicle + R::kThrust + 4), ram.f32(vehicle + R::kThrust + 8)};
    }
    // The pressed bits left after the handler show whether a press was taken.
    uint16_t pressed_after() const { return ram.half(input::kLiveController + ControllerState::kPressed); }
    uint32_t vehicle = 0;
    std::vector<uint32_t> rollers;
};

TEST_F(RollerVehicleTest, ZHeldTurnsInsteadOfThrusting) {
    // The stick (0.6, 0.8) has magnitude 1, so the thrust length equals the thrust gain 3 and
    // there is no vertical part.
    input(0.6f, 0.8f, 0, 0);
    EXPECT_EQ(ram.f32(vehicle + R::kTurning), 0.0f);
    const auto t = thrust();
    EXPECT_NEAR(std::sqrt(t[0] * t[0] + t[1] * t[1]), 3.0f, 1e-5f);
    EXPECT_EQ(t[2], 0.0f);
    input(0.6f, 0.8f, 0x2000, 0);
    // With Z (0x2000) the stick's x turns instead: −0.6 × turn gain 2 = −1.2, and there is no
    // thrust.
    EXPECT_EQ(ram.f32(vehicle + R::kTurning), -0.6f * 2.0f);
    EXPECT_EQ(thrust(), (std::array<float, 3>{0, 0, 0}));
    // While it holds something the turning is scaled.
    ram.set_word(vehicle + R::kSegmentedMode, R::kGripHold);
    input(0.6f, 0.8f, 0x2000, 0);
    // While holding, the turn is also scaled by the holding turn 0.5.
    EXPECT_EQ(ram.f32(vehicle + R::kTurning), -0.6f * 2.0f * 0.5f);
    // Releasing Z thrusts again at once; the player's look stops both.
    ram.set_word(vehicle + R::kSegmentedMode, R::kGripRest);
    input(0.6f, 0.8f, 0, 0);
    EXPECT_EQ(ram.f32(vehicle + R::kTurning), 0.0f);
    EXPECT_NE(thrust(), (std::array<float, 3>{0, 0, 0}));
    const uint32_t rider = new_object(kRollerClass);
    ram.set_word(MountedPlayer::kObjectWord, rider);
    // An active look on the mounted player zeroes both turning and thrust.
    ram.set_word(rider + MountedPlayer::kLookActive, 1);
    input(0.6f, 0.8f, 0x2000, 0);
    EXPECT_EQ(ram.f32(vehicle + R::kTurning), 0.0f);
    EXPECT_EQ(thrust(), (std::array<float, 3>{0, 0, 0}));
}

TEST_F(RollerVehicleTest, AJumpPressWithoutAnUpwardContactStaysPressed) {
    // A press (0x8000) with no upward contact leaves all velocity unchanged.
    input(0, 0, 0x8000, 0x8000);
    EXPECT_EQ(pressed_after(), 0x8000);
    EXPECT_EQ(ram.f32(vehicle + GameObject::kVelocity + 8), 0.0f);
    ram.set_word(vehicle + R::kUpContact, 1);
    input(0, 0, 0x8000, 0x8000);
    EXPECT_EQ(pressed_after(), 0x8000) << "the jump does not take the press";
    // With an upward contact the vehicle gets jump speed 5 and every roller 6.
    EXPECT_EQ(ram.f32(vehicle + GameObject::kVelocity + 8), 5.0f);
    for (uint32_t w : rollers) {
        EXPECT_EQ(ram.f32(w + GameObject::kVelocity + 8), 6.0f);
    }
}

TEST_F(RollerVehicleTest, BHoldsTheSeizingSearchAndLetsGoOfWhatItHolds) {
    struct Row {
        const char* what;
        int32_t mode;
        uint16_t held, pressed;
        int32_t after;
        uint16_t pressed_after;
    };
    // B is 0x4000, the trigger 0x0010 and Z 0x2000. The seized object is cleared exactly when the
    // mode ends at rest.
    const std::vector<Row> rows = {
        {"B pressed at rest: the search, the press taken", R::kGripRest, 0x4000, 0x4000, R::kGripSearch, 0},
        {"B let go while searching: rest", R::kGripSearch, 0, 0, R::kGripRest, 0},
        {"B held while searching: on", R::kGripSearch, 0x4000, 0, R::kGripSearch, 0},
        {"B pressed while holding: let go", R::kGripHold, 0x4000, 0x4000, R::kGripRest, 0},
        {"the trigger while holding: let go", R::kGripHold, 0x0010, 0x0010, R::kGripRest, 0},
        {"the trigger with Z held: kept", R::kGripHold, 0x2010, 0x0010, R::kGripHold, 0x0010},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ram.set_word(vehicle + R::kSegmentedMode, static_cast<uint32_t>(row.mode));
        ram.set_word(vehicle + R::kSeized, 0x80123450);
        input(0, 0, row.held, row.pressed);
        EXPECT_EQ(static_cast<int32_t>(ram.word(vehicle + R::kSegmentedMode)), row.after);
        EXPECT_EQ(pressed_after() & 0x4010, row.pressed_after);
        EXPECT_EQ(ram.word(vehicle + R::kSeized), row.after == R::kGripRest ? 0u : 0x80123450u);
    }
}

TEST_F(RollerVehicleTest, WithoutAnEngineEmitterTheLevelRunsAndNothingIsWrittenThroughIt) {
    ram.set_f32(vehicle + R::kEngineLevel, 1.0f);
    input(0, 0, 0, 0);
    // Not faster than the level: n = 1 + 0 + dt x (-1).
    EXPECT_FLOAT_EQ(ram.f32(vehicle + R::kEngineLevel), static_cast<float>(1.0 + static_cast<double>(kDt) * -1.0));
    ram.set_f32(vehicle + R::kEngineLevel, 0.05f);
    input(0, 0, 0, 0);
    // A level below the lower bound 0.1 is set to the bound.
    EXPECT_EQ(ram.f32(vehicle + R::kEngineLevel), 0.1f) << "below the lower bound: exactly its value";
    // Losing control without an emitter fades nothing.
    Call(ram).args({vehicle, 0, 0}).run(func_80050318);
    EXPECT_TRUE(std::find(trace.begin(), trace.end(), "fade 30") == trace.end());
    // With one, losing control fades it by 30 and forgets it.
    Call(ram).args({vehicle, 1, 0}).run(func_80050318);
    EXPECT_NE(ram.word(vehicle + R::kEngine), 0u);
    Call(ram).args({vehicle, 0, 0}).run(func_80050318);
    EXPECT_TRUE(std::find(trace.begin(), trace.end(), "fade 30") != trace.end());
    EXPECT_EQ(ram.word(vehicle + R::kEngine), 0u);
}

TEST_F(RollerVehicleTest, RollersRegisterUpToSix) {
    // Two rollers exist already, so this adds four.
    for (int i = 2; i < R::kMaxRollers; i++) rollers.push_back(roller(0.0f));
    EXPECT_EQ(ram.word(vehicle + R::kRollerCount), 6u);
    // A marker in the word after the table shows that the seventh roller writes nothing past six
    // entries.
    ram.set_word(vehicle + R::kReachObject, 0x5A5A5A5A);   // the word after the table
    testing::internal::CaptureStderr();
    const uint32_t seventh = roller(0.0f);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("not registered"), std::string::npos) << log;
    EXPECT_EQ(ram.word(vehicle + R::kRollerCount), 6u);
    EXPECT_EQ(ram.word(vehicle + R::kReachObject), 0x5A5A5A5Au);
    // The seventh roller still records the vehicle even though registration refused it.
    EXPECT_EQ(ram.word(seventh + W::kVehicle), vehicle);
    for (int i = 0; i < 6; i++) {
        // The table keeps rollers in registration order, and each roller stores its own index.
        EXPECT_EQ(ram.word(vehicle + R::kRollers + 4 * static_cast<uint32_t>(i)), rollers[static_cast<size_t>(i)]);
        EXPECT_EQ(static_cast<int32_t>(ram.word(rollers[static_cast<size_t>(i)] + W::kIndex)), i);
    }
}

TEST_F(RollerVehicleTest, ARollerAskedToTurnPastTheLimitReversesAndASmallChangeIsNotApplied) {
    // No host, so the vehicle drives on its own.
    ram.set_word(vehicle + R::kMount + MountRecord::kHost, 0);
    // Thrust backward: each roller faces +x, the direction asked is nearly -x.
    set_vec(ram, vehicle + R::kThrust, -1.0f, 0.1f, 0.0f);
    Call(ram).args({vehicle, bits(kDt)}).run(func_8004FD78);
    // The asked speed is the thrust length over the radius; turning past the reverse angle 1.6
    // gives a negative spin instead.
    const float speed = std::sqrt(1.0f + 0.1f * 0.1f) / kRadius;
    for (uint32_t w : rollers) {
        EXPECT_FLOAT_EQ(ram.f32(w + W::kDriveSpin), -speed);
    }
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "rotation " + std::to_string(rollers[0])), 1);
    // Nearly straight ahead: a change below the least is not applied.
    trace.clear();
    set_vec(ram, vehicle + R::kThrust, 1.0f, 0.001f, 0.0f);
    Call(ram).args({vehicle, bits(kDt)}).run(func_8004FD78);
    // The change from straight ahead is under the least steer 0.01, so no rotation is set, yet the
    // spin still follows the thrust.
    EXPECT_TRUE(trace.empty());
    for (uint32_t w : rollers) {
        EXPECT_FLOAT_EQ(ram.f32(w + W::kDriveSpin), std::sqrt(1.0f + 0.001f * 0.001f) / kRadius);
    }
    // No thrust and no turning: no spin, the steering where it was.
    set_vec(ram, vehicle + R::kThrust, 0, 0, 0);
    // Zero thrust zeroes the spin and leaves the steering alone.
    Call(ram).args({vehicle, bits(kDt)}).run(func_8004FD78);
    EXPECT_TRUE(trace.empty());
    for (uint32_t w : rollers) {
        EXPECT_EQ(ram.f32(w + W::kDriveSpin), 0.0f);
    }
}

TEST_F(RollerVehicleTest, TheContactCallbackMovesOnlyARollersRim) {
    const uint32_t contact = 0x806C0000;
    // The whole record is zeroed so only the fields set below take part.
    for (uint32_t k = 0; k < ContactRecord::kSize; k += 4) ram.set_word(contact + k, 0);
    ram.set_word(contact + ContactRecord::kSideB + ContactRecord::kBody, rollers[0]);
    set_vec(ram, contact + ContactRecord::kSideB + ContactRecord::kPoint, 0, 0, -kRadius);
    ram.set_f32(rollers[0] + W::kDriveSpin, 4.0f);
    Call(ram).args({0, contact, 1}).run(func_800505C8);
    // The axle is +y: omega (0, 4, 0) x r (0, 0, -0.25) = (-1, 0, 0).
    EXPECT_EQ(ram.f32(contact + ContactRecord::kSideB + ContactRecord::kPointVelocity), -1.0f);
    ram.set_word(contact + ContactRecord::kSideA + ContactRecord::kBody, vehicle);
    Call(ram).args({0, contact, 0}).run(func_800505C8);
    // With the vehicle on half a, that half's point velocity stays 0.
    EXPECT_EQ(ram.f32(contact + ContactRecord::kSideA + ContactRecord::kPointVelocity), 0.0f);
}

} // namespace
