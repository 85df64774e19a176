// The rideable vehicle on the real memory map: its set-up over markers 263 and 264 and its engine
// emitter, the engine's pitch and volume from the speed (none without an emitter or while it
// restarts), A and turning over getting the player off, and losing control. The actor base,
// mount modes, body routines and emitters are real; sounds are recorders.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "actor_fixture.h"
#include "game_test_support.h"
#include "quorix_game/riding.h"
#include "quorix_game/sound.h"
#include "quorix_test/controller_script.h"

namespace {

using namespace quorix::game;
using namespace actor_fixture;
using quorix_test::Call;
namespace V = RideableVehicle;
namespace D = rideable_data;

// Each sound id the play_sound fake receives is appended here in call order; SetUp clears it, and
// the seated A-press test clears it again so only the getting-off sound is compared.
std::vector<std::string> trace;

} // namespace

// Logs the id from r4 and returns 0x100 plus that id, so every call gets a non-zero result that
// differs for each id.
QUORIX_TEST_FAKE void play_sound(uint8_t*, mivora_context* ctx) {
    trace.push_back("sound " + std::to_string(ctx->r4));
    ctx->r2 = 0x100 + ctx->r4;
}
// These do nothing, so calls into them leave RAM and the trace untouched.
QUORIX_TEST_FAKE void func_80091AA8(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8007A2BC(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8005A9F8(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80048DA4(uint8_t*, mivora_context*) {}

namespace {

// Separate class records for the vehicle, the player and the markers, so each object's slots come
// from its own table.
constexpr uint32_t kVehicleClass = 0x80620400, kPlayerClass = 0x80620500, kMarkerClass = 0x80620600;
// One frame at 30 Hz; it is passed to the routines as raw float bits through bits().
constexpr float kDt = 1.0f / 30.0f;

class RideableVehicleTest : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    // The order matters: the vehicle and its two markers exist, and the player word is set, before
    // func_80085220 runs, because the set-up test expects the record's markers to be these objects
    // and the engine sound to be played once.
    void SetUp() override {
        trace.clear();
        plant(ram);
        // Engine data traced in the engine test: pitch offset 1 and divisor 2, speed divisor 4,
        // and a volume curve of 0.5 + 0.25 b + 0 b², limited to [0.4, 0.9].
        for (const auto& [at, v] : std::vector<std::pair<uint32_t, float>>{
                 {D::kPitchOffset, 1.0f}, {D::kPitchDivisor, 2.0f}, {D::kSpeedDivisor, 4.0f}, {D::kVolumeCurve, 0.5f},
                 {D::kVolumeCurve + 4, 0.25f}, {D::kVolumeCurve + 8, 0.0f}, {D::kVolumeCurve + 12, 0.4f},
                 {D::kVolumeCurve + 16, 0.9f}}) {
            ram.set_f32(at, v);
        }
        // Scale and bias are doubles, so the expected frequency is computed in double and then
        // cast to float to match exactly.
        mivora::write_f64(ram, D::kPitchScale, 3.0);
        mivora::write_f64(ram, D::kPitchBias, 0.5);
        actor_class(ram, kVehicleClass, 107)
            .slot(actor_slots::kControlNotice, func_800854F0, function_address::func_800854F0)
            .slot(ObjectClass::kAttachmentCallback, func_800852EC, function_address::func_800852EC)
            .slot(actor_slots::kInteraction, func_8008530C, function_address::func_8008530C);
        actor_class(ram, kPlayerClass, 108)
            .slot(actor_slots::kReparent, func_800824A0, function_address::func_800824A0)
            .slot(ObjectClass::kSetPosition, func_80081728, function_address::func_80081728)
            .slot(ObjectClass::kSetVelocity, func_80081CA0, function_address::func_80081CA0)
            .slot(ObjectClass::kSetAngularVelocity, func_80081D60, function_address::func_80081D60);
        marker_class(ram, kMarkerClass);
        vehicle = new_object(kVehicleClass);
        Call(ram).args({vehicle, world, 0}).run(func_8006C090);
        // Local points: the approach marker at (0, -2, 0.5) and the seat marker at (0, 0, 0.5) in
        // the vehicle's frame.
        for (int32_t id : {V::kApproachMarkerId, V::kSeatMarkerId}) {
            const uint32_t m = new_object(kMarkerClass, vehicle, id);
            set_vec(ram, m + PointObject::kPoint, 0.0f, id == V::kApproachMarkerId ? -2.0f : 0.0f, 0.5f);
            attach(m);
        }
        player = new_object(kPlayerClass);
        Call(ram).args({player, world, 0}).run(func_8006C090);
        ram.set_word(MountedPlayer::kObjectWord, player);
        Call(ram).args({vehicle}).run(func_80085220);
        // The mount record lives inside the vehicle at V::kMount; the set-up test checks that the
        // actor's mount word points to this address.
        record = vehicle + V::kMount;
    }
    int32_t mode() const { return static_cast<int32_t>(ram.word(record + MountRecord::kMode)); }
    // Forces modes 1, 2 and 3 in order, reaching the seated state without a walk through the
    // radii.
    void seat() {
        for (uint32_t m = 1; m <= 3; m++) Call(ram).args({record, m}).run(func_80084AC4);
    }
    // Writes the same bits into two of the controller's fields and runs the vehicle's control
    // input for one frame; 0x8000 is the bit these tests use for A.
    void input(uint16_t now) {
        quorix_test::write_controller_state(ram, input::kLiveController, 0, 0, 0, now, now, 0);
        Call(ram).args({vehicle, input::kLiveController, bits(kDt)}).run(func_8008546C);
    }
    uint32_t vehicle = 0, player = 0, record = 0;
};

TEST_F(RideableVehicleTest, SetUpMountsOverMarkers263And264AndStartsTheEngine) {
    EXPECT_EQ(ram.word(vehicle + ControllableActor::kMount), record);
    EXPECT_EQ(ram.word(record + MountRecord::kHost), vehicle);
    EXPECT_EQ(static_cast<int32_t>(ram.word(ram.word(record + MountRecord::kApproachMarker) + GameObject::kId)),
              V::kApproachMarkerId);
    EXPECT_EQ(static_cast<int32_t>(ram.word(ram.word(record + MountRecord::kSeatMarker) + GameObject::kId)), V::kSeatMarkerId);
    EXPECT_EQ(ram.word(vehicle + ControllableActor::kWord24C), 1u);
    EXPECT_NE(ram.word(vehicle + PhysicsBody::kSolverFlags) & PhysicsBody::kFlagSelfActive, 0u);
    EXPECT_NE(ram.word(vehicle + V::kEngine), 0u);
    EXPECT_EQ(trace, (std::vector<std::string>{"sound 51"}));
}

TEST_F(RideableVehicleTest, TheEngineFollowsTheSpeedUnlessItRestartsOrThereIsNone) {
    const uint32_t engine = ram.word(vehicle + V::kEngine);
    set_vec(ram, vehicle + GameObject::kVelocity, 3.0f, 4.0f, 0.0f);   // speed 5
    Call(ram).args({vehicle, bits(kDt)}).run(func_8008532C);
    // Speed 5 gives p = (5 - 1) / 2 = 2, so the frequency is 2 × 3 - 0.5 = 5.5.
    const float p = (5.0f - 1.0f) / 2.0f;
    EXPECT_EQ(ram.f32(engine + SoundEmitter::kFrequency), static_cast<float>(static_cast<double>(p) * 3.0 - 0.5));
    // b = 1.25 gives 1.25 × 0.25 + 0.5 = 0.8125, which lies inside [0.4, 0.9].
    const float b = 5.0f / 4.0f;
    EXPECT_EQ(ram.f32(engine + SoundEmitter::kBaseVolume), std::min(0.9f, std::max(0.4f, b * (b * 0.0f + 0.25f) + 0.5f)));
    // At speed 20, b = 5 gives 1.75, which is limited to the 0.9 upper bound.
    set_vec(ram, vehicle + GameObject::kVelocity, 20.0f, 0.0f, 0.0f);
    Call(ram).args({vehicle, bits(kDt)}).run(func_8008532C);
    EXPECT_EQ(ram.f32(engine + SoundEmitter::kBaseVolume), 0.9f) << "above the upper bound";
    // While the emitter restarts nothing is written to it.
    ram.set_word(engine + SoundEmitter::kFlags, ram.word(engine + SoundEmitter::kFlags) | SoundEmitter::kRestart);
    ram.set_f32(engine + SoundEmitter::kBaseVolume, 0.123f);
    Call(ram).args({vehicle, bits(kDt)}).run(func_8008532C);
    EXPECT_EQ(ram.f32(engine + SoundEmitter::kBaseVolume), 0.123f);
    // Without an emitter the update runs the decision and the body's update alone.
    ram.set_word(vehicle + V::kEngine, 0);
    // With the player placed near the approach marker, the decision alone moves the mode to
    // drawn-in.
    set_vec(ram, player + GameObject::kWorldPosition, 0.0f, -2.5f, 0.5f);
    Call(ram).args({vehicle, bits(kDt)}).run(func_8008532C);
    EXPECT_EQ(mode(), MountRecord::kDrawnIn);
}

// The first A arrives while only approaching: the pressed field is cleared and the mode stays 1.
TEST_F(RideableVehicleTest, APressOfANotSeatedOnlyClearsItWhileSeatedGetsThePlayerOff) {
    Call(ram).args({record, 1}).run(func_80084AC4);
    input(0x8000);
    EXPECT_EQ(ram.half(input::kLiveController + ControllerState::kPressed), 0u);
    EXPECT_EQ(mode(), MountRecord::kApproaching);
    Call(ram).args({record, 2}).run(func_80084AC4);
    Call(ram).args({record, 3}).run(func_80084AC4);
    trace.clear();
    input(0x8000);
    EXPECT_EQ(mode(), MountRecord::kGettingOff);
    EXPECT_EQ(trace, (std::vector<std::string>{"sound 8"}));
}

TEST_F(RideableVehicleTest, AVehicleTurnedOverAsksForGettingOffEveryFrame) {
    seat();
    // A negative z in the up row counts as turned over, so getting off is requested with no button
    // pressed.
    ram.set_f32(vehicle + body_rows::kUpZ, -0.5f);
    input(0);
    EXPECT_EQ(mode(), MountRecord::kGettingOff);
    const float changed = ram.f32(record + MountRecord::kChangeTime);
    // Moving the clock means a re-entry of the mode would show as a new change time.
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 3.0f);
    input(0);
    EXPECT_EQ(mode(), MountRecord::kGettingOff);
    EXPECT_EQ(ram.f32(record + MountRecord::kChangeTime), changed) << "asking the current mode changes nothing";
}

TEST_F(RideableVehicleTest, LosingControlClearsTheSeatRotationsThirdWord) {
    ram.set_f32(vehicle + V::kSeatRotationZ, 0.7f);
    // A gained notice (1) keeps the seat rotation's z, while a lost notice (0) sets it to zero.
    Call(ram).args({vehicle, 1, 0}).run(func_800854F0);
    EXPECT_EQ(ram.f32(vehicle + V::kSeatRotationZ), 0.7f);
    Call(ram).args({vehicle, 0, 0}).run(func_800854F0);
    EXPECT_EQ(ram.f32(vehicle + V::kSeatRotationZ), 0.0f);
    // The attachment force and the interaction query go to the record.
    Call(ram).args({record, 1}).run(func_80084AC4);
    // Once the mode is 1, the interaction query answers 1 for the player and 0 for the vehicle
    // itself.
    EXPECT_EQ(Call(ram).args({vehicle, player}).run(func_8008530C).v0u(), 1u);
    EXPECT_EQ(Call(ram).args({vehicle, vehicle}).run(func_8008530C).v0u(), 0u);
}

} // namespace
