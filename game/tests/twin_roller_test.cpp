// The twin-roller vehicle and its rollers on the real memory map, with planted curves: the drive
// states the buttons choose (A over B, Z toggling the alternative state, the Z release's least
// time, reversing when slow), the engine speed's ranges with and without roller contact, the
// contact pass (pairs without a roller skipped, the grip's cap, braking spins), roller
// registration by index, the suspension anchor without a root, and the control notice. The
// actor base, mount record, body routines, timelines and sound emitters are real; sounds
// themselves, the player's look and health are recorders.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "actor_fixture.h"
#include "game_test_support.h"
#include "quorix_game/animation.h"
#include "quorix_game/riding.h"
#include "quorix_test/controller_script.h"
#include "quorix_test/game_data.h"

namespace {

using namespace quorix::game;
using namespace actor_fixture;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace V = TwinRollerVehicle;
namespace D = twin_roller_data;
namespace WR = quorix::game::TwinRoller;

// Log shared by the recording routines below; SetUp clears it, and the draw test expects exactly
// its two entries in order.
std::vector<std::string> trace;
// Returns argument register n (0 to 3 map to r4 to r7), cut to its low 32 bits; any other n reads
// past the array.
uint32_t reg(const mivora_context* ctx, int n) {
    const uint64_t r[] = {ctx->r4, ctx->r5, ctx->r6, ctx->r7};
    return static_cast<uint32_t>(r[n]);
}

} // namespace

// Records the sound id and answers 0x100 plus it in r2, so each id gets its own nonzero handle:
// sound 7 gives 0x107.
QUORIX_TEST_FAKE void play_sound(uint8_t*, mivora_context* ctx) {
    trace.push_back("sound " + std::to_string(reg(ctx, 0)));
    ctx->r2 = 0x100 + reg(ctx, 0);
}
// Records its first argument under the label stop.
QUORIX_TEST_FAKE void func_80091AA8(uint8_t*, mivora_context* ctx) { trace.push_back("stop " + std::to_string(reg(ctx, 0))); }
// Records the first argument as signed, since it may be negative, and the second as unsigned,
// under the label health.
QUORIX_TEST_FAKE void func_8002A86C(uint8_t*, mivora_context* ctx) {
    trace.push_back("health " + std::to_string(static_cast<int32_t>(reg(ctx, 0))) + " " + std::to_string(reg(ctx, 1)));
}
// These routines do nothing and leave r2 as it was.
QUORIX_TEST_FAKE void func_8007A2BC(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8005A9F8(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80048DA4(uint8_t*, mivora_context*) {}
// The draws: visibility answers `visible`; the hook and the model draw are recorded.
bool visible = true;
// The answer goes back in r2: 1 when `visible` is set, 0 otherwise.
QUORIX_TEST_FAKE void func_8001E824(uint8_t*, mivora_context* ctx) { ctx->r2 = visible ? 1 : 0; }
// Formats callee and site as eight hex digits each, so the entry is 22 characters and fits the
// buffer; the draw test expects "site 8001ECEC 8003F4A0".
QUORIX_TEST_FAKE void quorix_presentation_callsite(mivora_context*, uint32_t callee, uint32_t site) {
    char text[40];
    std::snprintf(text, sizeof text, "site %08X %08X", callee, site);
    trace.push_back(text);
}
// Reads its arguments from the stack: the word at sp+20 points at the spin record, whose float at
// +8 is logged as sin, and the float at sp+24 is logged as scale.
QUORIX_TEST_FAKE void func_8001ECEC(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t sp = static_cast<uint32_t>(ctx->r29), spin = mivora::read_u32(rdram, sp + 20);
    trace.push_back("model sin " + std::to_string(mivora::read_f32(rdram, spin + 8)) + " scale " +
                    std::to_string(mivora::read_f32(rdram, sp + 24)));
}

namespace {

// Fixed addresses in the planted memory map: four class records, the contact records' area and the
// suspension vector that every roller points at.
constexpr uint32_t kVehicleClass = 0x80620400, kRollerClass = 0x80620500, kFloorClass = 0x80620600,
                   kDefinitionClass = 0x80620700, kContacts = 0x80680000, kSuspension = 0x80690000;
// kRadius is each roller's radius and divides every drive spin; kDt is one frame at 30 per second,
// passed to the routines as float bits.
constexpr float kRadius = 0.5f, kDt = 1.0f / 30.0f;

class TwinRollers : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    // The order matters: the memory map and constants are planted first, then the classes. The
    // vehicle is built before its timeline and rollers, which take it as parent, and the state is
    // forced to braking last.
    void SetUp() override {
        trace.clear();
        plant(ram);
        // Curves: steering and lean 1, roll 0.5, yaw 2, pitch coefficients 1 (down) and 0.5 (up).
        plant_poly(ram, D::kPitchDown, 1.0f);
        plant_poly(ram, D::kPitchUp, 0.5f);
        ram.set_f32(D::kPitchLow, -10.0f);
        ram.set_f32(D::kPitchHigh, 10.0f);
        plant_curve(ram, D::kYawCurve, 2.0f);
        plant_curve(ram, D::kRollCurve, 0.5f);
        plant_curve(ram, D::kSteerCurve, 1.0f);
        plant_curve(ram, D::kLeanCurve, 1.0f);
        for (const auto& [at, v] : std::vector<std::pair<uint32_t, float>>{
                 {D::kSetter.drive_spin, 3.0f}, {D::kSetter.reverse_spin, -1.5f}, {D::kInput.drive_spin, 4.0f},
                 {D::kInput.reverse_spin, -2.0f}, {D::kFollow.drive_spin, 5.0f}, {D::kFollow.reverse_spin, -2.5f},
                 {D::kZRelease, 0.5f}, {D::kBrakeSpeed, 1.0f}, {D::kPullBack, -0.5f}, {D::kPitchFactor, 1.0f},
                 {D::kOffsetFactor, 0.25f}, {D::kHurtBelow, 5.0f}, {D::kEngineDivisor, 1.0f}, {D::kEngineBoundValue, 50.0f},
                 {D::kDriveRate, 3000.0f}, {D::kBrakeRate, 1500.0f}, {D::kCoastRate, 600.0f}, {D::kTargetFactor, 100.0f},
                 {D::kRiseRate, 900.0f}, {D::kFallRate, 1200.0f}, {D::kSecondDivisor, 1000.0f},
                 {D::kSpinDamping, 1.0f}, {D::kGripMinimum, 0.01f}, {D::kGripDecay, 1.0f}, {D::kGripScale, 1.0f},
                 {D::kAnchorScale, 1.0f}}) {
            ram.set_f32(at, v);
        }
        // The engine bound is the one constant stored as a double; the engine test's row at speed
        // 45 relies on it being 40.
        mivora::write_f64(ram, D::kEngineBound, 40.0);
        // The vehicle class carries the control notice and lookup slots that the notice test and
        // the input routine reach through the class.
        actor_class(ram, kVehicleClass, 100)
            .slot(actor_slots::kControlNotice, func_8003D9C8, function_address::func_8003D9C8)
            .slot(ObjectClass::kLookup, func_80080038, function_address::func_80080038);
        // Rollers share the floor class's body flag and parent but have their own class id and
        // message, pair-exclusion and angular-velocity slots; the contact tests tell rollers from
        // plain bodies by these classes.
        ClassBuilder(ram, kRollerClass)
            .parent(kBodyBase)
            .id(WR::kClassId)
            .flags(ObjectClass::kFlagBody)
            .instance_size(0x300)
            .slot(ObjectClass::kMessage, func_80084704, function_address::func_80084704)
            .slot(ObjectClass::kPairExclusion, func_800508A4, function_address::func_800508A4)
            .slot(ObjectClass::kSetAngularVelocity, func_80081D60, function_address::func_80081D60);
        // A plain body class with id 21, used for floors, for the mounted player and for the other
        // side of contacts.
        ClassBuilder(ram, kFloorClass).parent(kBodyBase).id(21).flags(ObjectClass::kFlagBody).instance_size(0x300);
        ClassBuilder(ram, kDefinitionClass).parent(kObjectBase).id(40).instance_size(0x140)
            .slot(ObjectClass::kMessage, func_80084894, function_address::func_80084894);

        // Creates the vehicle and runs its setup with the world before any field is written, so
        // the writes below are not overwritten.
        vehicle = new_object(kVehicleClass);
        Call(ram).args({vehicle, world, 0}).run(func_8006C090);
        // Mass 2 feeds the grip cap (-2 × mass × g_z) and the roller load in the tests below.
        ram.set_f32(vehicle + PhysicsBody::kMass, 2.0f);
        // The body timeline: a definition with nothing in it, its record started paused.
        timeline = new_object(kDefinitionClass);
        ram.set_word(vehicle + V::kTimeline, timeline);
        ram.set_word(vehicle + V::kTimelineScope, vehicle);
        // Starts the timeline record for this vehicle paused, so its rate reads 0 until a state
        // change sets it.
        Call(ram).args({timeline, vehicle, static_cast<uint32_t>(-1), 0, 0}).run(func_80024508);
        set_vec(ram, kSuspension, 0.0f, 1.0f, 0.0f);   // a length equal to the load
        // Indices 0 and 1 are the only ones the vehicle registers, as steered and driven roller
        // respectively.
        for (int32_t i = 0; i < 2; i++) {
            rollers[i] = roller(i);
        }
        // Every test starts from braking unless it sets another state.
        ram.set_word(vehicle + V::kState, V::kBrake);
    }
    // Builds roller `index` under the vehicle with id 200 + index. Index, radius, mass, suspension
    // and position are written before func_8003F39C runs last, which produces the anchor and the
    // registration the roller tests check; index 0 sits at x = +1 and the others at x = -1, all at
    // z = -0.25.
    uint32_t roller(int32_t index) {
        const uint32_t w = new_object(kRollerClass, vehicle, 200 + index);
        Call(ram).args({w, world, vehicle}).run(func_8007F580);
        ram.set_word(w + WR::kIndex, static_cast<uint32_t>(index));
        ram.set_f32(w + WR::kRadius, kRadius);
        ram.set_f32(w + PhysicsBody::kMass, 0.5f);
        ram.set_word(w + WR::kSuspension, kSuspension);
        set_vec(ram, w + GameObject::kLocalPosition, index == 0 ? 1.0f : -1.0f, 0.0f, -0.25f);
        Call(ram).args({w}).run(func_8003F39C);
        return w;
    }
    // The state word, read as signed so it compares with the V:: constants.
    int32_t state() const { return static_cast<int32_t>(ram.word(vehicle + V::kState)); }
    // func_8002490C returns the address of the timeline's record for this vehicle in v0; the rate
    // is read from that record.
    float timeline_rate() { return ram.f32(Call(ram).args({timeline, vehicle}).run(func_8002490C).v0u() + TimelineRecord::kRate); }
    // One input frame from a state entered `since` seconds ago at forward speed fwd.
    void input(int32_t from, uint16_t down, uint16_t now, uint16_t up, float y, float fwd, float since = 1.0f) {
        // One input frame. Game time is fixed at 10 and the state time at 10 - since, so the
        // state's age is `since`. The velocity is fwd along x, and the stick has only a y part,
        // with magnitude |y|.
        ram.set_word(vehicle + V::kState, static_cast<uint32_t>(from));
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 10.0f);
        ram.set_f32(vehicle + V::kStateTime, 10.0f - since);
        set_vec(ram, vehicle + GameObject::kVelocity, fwd, 0, 0);
        quorix_test::write_controller_state(ram, input::kLiveController, 0.0f, y, std::fabs(y), down, now, up);
        Call(ram).args({vehicle, input::kLiveController, bits(kDt)}).run(func_8003DA7C);
    }
    // The pressed mask after the frame: buttons the input routine takes are cleared from it, and
    // the rows say which ones.
    uint16_t pressed_after() const { return ram.half(input::kLiveController + ControllerState::kPressed); }

    // Filled by SetUp; rollers[0] is index 0, rollers[1] index 1.
    uint32_t vehicle = 0, timeline = 0, rollers[2] = {};
};

// One row: the state to start from, held, pressed and released masks, stick y, forward speed, the
// age of the state, and the expected state and pressed mask afterwards.
struct StateCase {
    const char* what;
    int32_t from;
    uint16_t held, pressed, released;
    float y, fwd, since;
    int32_t to;
    uint16_t pressed_after;
};

TEST_F(TwinRollers, TheButtonsChooseTheDriveState) {
    // Button masks as they appear in the controller state's held, pressed and released words.
    constexpr uint16_t A = 0x8000, B = 0x4000, Z = 0x2000;
    // The thresholds come from SetUp. A Z release at age 0.4 is below the least time 0.5 and keeps
    // the state, while 0.6 ends it. Speed 1.0 reaches the brake speed 1.0 and brakes, while 0.5 is
    // slow. Stick -0.6 is past the pull-back value -0.5.
    const std::vector<StateCase> rows = {
        {"A with B drives", 2, A | B, B, 0, 0, 0, 1, V::kDrive, B},
        {"neither A nor B coasts", 0, 0, 0, 0, 0, 5, 1, V::kCoast, 0},
        {"a Z press enters the alternative state", 0, A | Z, Z, 0, 0, 0, 1, V::kAlternative, 0},
        {"a Z press in the alternative state wins over A", 4, A | Z, A | Z, 0, 0, 0, 1, V::kCoast, A},
        {"a Z release within the least time keeps it", 4, 0, 0, Z, 0, 0, 0.4f, V::kAlternative, 0},
        {"a Z release after the least time ends it", 4, 0, 0, Z, 0, 0, 0.6f, V::kCoast, 0},
        {"B at speed brakes", 0, B, B, 0, 0, 1.0f, 1, V::kBrake, B},
        {"B slow with the stick pulled back reverses", 1, B, 0, 0, -0.6f, 0.5f, 1, V::kReverse, 0},
        {"B newly pressed while slow reverses and is taken", 2, B, B, 0, 0, 0.5f, 1, V::kReverse, 0},
        {"B slow, already reversing, stays", 3, B, 0, 0, 0, 0.5f, 1, V::kReverse, 0},
        {"B slow otherwise brakes", 1, B, 0, 0, 0, 0.5f, 1, V::kBrake, 0},
    };
    for (const StateCase& row : rows) {
        SCOPED_TRACE(row.what);
        input(row.from, row.held, row.pressed, row.released, row.y, row.fwd, row.since);
        EXPECT_EQ(state(), row.to);
        EXPECT_EQ(pressed_after(), row.pressed_after);
        // A change stamps the state time with the game time 10; an unchanged state keeps its old
        // time, so the check is skipped.
        if (row.to != row.from) {
            EXPECT_EQ(ram.f32(vehicle + V::kStateTime), 10.0f);
        }
        // The input set's spins divided by the radius: drive 4 / 0.5 = 8, reverse -2 / 0.5 = -4,
        // and 0 for every other state.
        const float spin = row.to == V::kDrive ? 4.0f / kRadius : (row.to == V::kReverse ? -2.0f / kRadius : 0.0f);
        if (row.to != row.from) {
            EXPECT_EQ(ram.f32(vehicle + V::kDriveSpin), spin);
        }
    }
}

TEST_F(TwinRollers, EnteringAndLeavingTheAlternativeStateSetsTheBodyTimelinesRate) {
    for (const auto& [at, v] : std::vector<std::pair<uint32_t, float>>{{D::kInput.enter_alternative_rate, 2.0f},
                                                                        {D::kInput.leave_alternative_rate, 1.0f},
                                                                        {D::kInput.contact_delay, 0.3f}}) {
        ram.set_f32(at, v);
    }
    // Still paused from SetUp.
    EXPECT_EQ(timeline_rate(), 0.0f);
    // With contact, entering the alternative state also pushes the touch time to game time plus
    // the contact delay: 10 + 0.3 = 10.3.
    ram.set_word(vehicle + V::kTouching, 1);
    input(0, 0x2000, 0x2000, 0, 0, 0);
    EXPECT_EQ(timeline_rate(), 2.0f);
    EXPECT_FLOAT_EQ(ram.f32(vehicle + V::kTouchTime), 10.3f);
    EXPECT_EQ(ram.f32(vehicle + V::kSteering), 0.0f);
    // A Z press from state 4 leaves the alternative state and sets the leaving rate.
    input(4, 0x2000, 0x2000, 0, 0, 0);
    EXPECT_EQ(timeline_rate(), 1.0f);
}

struct EngineCase {
    const char* what;
    int32_t touching;
    uint16_t held;   // keeps the state
    // Chosen so the frame keeps the row's state; nothing is newly pressed.
    int32_t state;
    int32_t before;
    float speed;     // the vehicle's speed (the divisor is 1)
    int32_t after;
};

// With the planted rates the rows trace as follows. Without contact, driving gives 3350 + 3000/30
// = 3450, capped at 3400, and coasting gives 810 - 600/30 = 790, raised to 800. With contact the
// target is speed × 100: speed 30 gives 3000, so driving rises 900/30 = 30 to 2030. Speed 45
// exceeds the bound 40 and counts as 50, so the target 5000 stops the rise from 4990.
TEST_F(TwinRollers, EngineSpeedStaysWithinItsRangesWithAndWithoutRollerContact) {
    const std::vector<EngineCase> rows = {
        {"no contact, driving: up by the rate, at most 3400", 0, 0x8000, 0, 3350, 0, 3400},
        {"no contact, coasting: down by the rate, at least 800", 0, 0, 2, 810, 0, 800},
        {"no contact, braking: down by its rate", 0, 0x4000, 1, 2000, 5, 2000 - static_cast<int32_t>(kDt * 1500.0f)},
        {"contact, coasting: the target is at most 1750", 1, 0, 2, 1745, 30, 1750},
        {"contact, driving: no upper limit, by the rise rate", 1, 0x8000, 0, 2000, 30, static_cast<int32_t>(2000.0f + 900.0f * kDt)},
        {"contact, slow: the target is at least 800, by the fall rate", 1, 0, 2, 900, 1, static_cast<int32_t>(900.0f - kDt * 1200.0f)},
        {"contact, the speed above the bound counts as its replacement", 1, 0x8000, 0, 4990, 45, 5000},
    };
    for (const EngineCase& row : rows) {
        SCOPED_TRACE(row.what);
        ram.set_word(vehicle + V::kTouching, static_cast<uint32_t>(row.touching));
        ram.set_word(vehicle + V::kEngineSpeed, static_cast<uint32_t>(row.before));
        // Nothing is newly pressed, so the state cannot change and the assertion guards the row
        // before its engine value is read.
        const uint16_t pressed = 0;
        input(row.state, row.held, pressed, 0, 0, row.speed);
        ASSERT_EQ(state(), row.state);
        EXPECT_EQ(static_cast<int32_t>(ram.word(vehicle + V::kEngineSpeed)), row.after);
    }
    // The first engine sound starts on the first frame without contact, the second once the
    // engine speed is not 0; both are emitters of the world's pool.
    EXPECT_NE(ram.word(vehicle + V::kFirstEngine), 0u);
    EXPECT_NE(ram.word(vehicle + V::kSecondEngine), 0u);
}

TEST_F(TwinRollers, SteeringFromTheStickUnlessThePlayerLooksAround) {
    // A floor-class object serves as the mounted player, whose look flag the routine checks before
    // steering.
    const uint32_t rider = new_object(kFloorClass);
    ram.set_word(MountedPlayer::kObjectWord, rider);
    // Stick x 0.5 with y 0: steering is the negated x through the curve of 1, so -0.5, and the
    // seat offset is -0.5 × 0.25.
    quorix_test::write_controller_state(ram, input::kLiveController, 0.5f, 0, 0.5f, 0, 0, 0);
    Call(ram).args({vehicle, input::kLiveController, bits(kDt)}).run(func_8003DA7C);
    EXPECT_EQ(ram.f32(vehicle + V::kSteering), -0.5f);
    EXPECT_EQ(ram.f32(vehicle + V::kLean), 0.5f);
    EXPECT_EQ(ram.f32(vehicle + V::kSeatOffset), -0.5f * 0.25f);
    // While the player looks around, steering and seat offset fall back to 0 on the next frame.
    ram.set_word(rider + MountedPlayer::kLookActive, 1);
    Call(ram).args({vehicle, input::kLiveController, bits(kDt)}).run(func_8003DA7C);
    EXPECT_EQ(ram.f32(vehicle + V::kSteering), 0.0f);
    EXPECT_EQ(ram.f32(vehicle + V::kSeatOffset), 0.0f);
}

// ---- Contact pass ----

TEST_F(TwinRollers, ContactPassSkipsPairsWithoutARollerAndCapsTheGrip) {
    const uint32_t floor = new_object(kFloorClass);
    // Two contact records at kContacts, listed from the vehicle; their links are set below.
    const std::vector<uint32_t> k = plant_contacts(ram, vehicle, kContacts, 2);
    // First contact: the floor against another plain body, no roller on either side.
    ram.set_word(k[0] + ContactRecord::kSideA + ContactRecord::kRoot, vehicle);
    ram.set_word(k[0] + ContactRecord::kSideA + ContactRecord::kBody, floor);
    ram.set_word(k[0] + ContactRecord::kSideB + ContactRecord::kBody, floor);
    // Only the first record is listed, and it has no roller, so roller 0 only decays: 3 × (1 - kDt
    // × damping 1).
    ram.set_f32(rollers[0] + WR::kSpinRate, 3.0f);
    ram.set_word(vehicle + V::kState, V::kCoast);
    ram.set_word(k[0] + ContactRecord::kNext, 0);
    Call(ram).args({vehicle, bits(kDt)}).run(func_8003E464);
    EXPECT_EQ(ram.word(vehicle + V::kTouching), 0u);
    EXPECT_FLOAT_EQ(ram.f32(rollers[0] + WR::kSpinRate), 3.0f * (1.0f - kDt));

    // Second contact: the driven roller on side B sliding sideways fast, with a large normal value.
    ram.set_word(k[0] + ContactRecord::kNext, k[1]);
    ram.set_word(k[1] + ContactRecord::kSideA + ContactRecord::kBody, floor);
    ram.set_word(k[1] + ContactRecord::kSideB + ContactRecord::kBody, rollers[1]);
    set_vec(ram, k[1] + ContactRecord::kNormal, 0, 0, 1);
    set_vec(ram, k[1] + riding_contact::kRelativeVelocity, 10.0f, 0, 0);
    ram.set_f32(k[1] + riding_contact::kNormalValue, 100.0f);
    ram.set_word(vehicle + V::kState, V::kDrive);
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 7.0f);
    Call(ram).args({vehicle, bits(kDt)}).run(func_8003E464);
    // The grip cap is -2 × mass × g_z, applied as an acceleration by dividing by the mass; the
    // large normal value and fast slide make the grip reach this cap.
    const float mass = 2.0f, limit = -2.0f * mass * ram.f32(world + GameWorld::kGravity + 8);
    const float grip = std::sqrt(std::pow(ram.f32(vehicle + V::kGrip), 2.0f) + std::pow(ram.f32(vehicle + V::kGrip + 4), 2.0f) +
                                 std::pow(ram.f32(vehicle + V::kGrip + 8), 2.0f));
    EXPECT_NEAR(grip, limit * 1.0f / mass, 1e-4f);
    EXPECT_GT(ram.f32(vehicle + V::kGrip), 0.0f) << "the side-B drift is negated before the grip opposes it";
    EXPECT_EQ(ram.word(vehicle + V::kTouching), 1u);
    // The touch time becomes the current game time 7.
    EXPECT_EQ(ram.f32(vehicle + V::kTouchTime), 7.0f);
    EXPECT_EQ(ram.f32(rollers[1] + WR::kSpinRate), 0.0f) << "driving: the driven roller's spin is the drive's";
}

TEST_F(TwinRollers, BrakingStopsBothRollersWhateverTheContactsGave) {
    const uint32_t floor = new_object(kFloorClass);
    const std::vector<uint32_t> k = plant_contacts(ram, vehicle, kContacts, 1);
    ram.set_word(k[0] + ContactRecord::kSideA + ContactRecord::kBody, rollers[0]);
    ram.set_word(k[0] + ContactRecord::kSideB + ContactRecord::kBody, floor);
    set_vec(ram, k[0] + ContactRecord::kNormal, 0, 0, 1);
    set_vec(ram, k[0] + riding_contact::kRelativeVelocity, 3.0f, 0, 0);
    ram.set_word(vehicle + V::kState, V::kCoast);
    // The roller's axle is y and the normal z, and their cross product is x, so the slide 3 along
    // x gives a spin of 3 / 0.5 = 6.
    Call(ram).args({vehicle, bits(kDt)}).run(func_8003E464);
    // Coasting: the roller spins with the ground: (v . (axle x n)) / r.
    EXPECT_FLOAT_EQ(ram.f32(rollers[0] + WR::kSpinRate), 3.0f / kRadius);
    ram.set_word(vehicle + V::kState, V::kBrake);
    // Braking zeroes both rollers' spins, including roller 1, which has no contact at all.
    Call(ram).args({vehicle, bits(kDt)}).run(func_8003E464);
    EXPECT_EQ(ram.f32(rollers[0] + WR::kSpinRate), 0.0f);
    EXPECT_EQ(ram.f32(rollers[1] + WR::kSpinRate), 0.0f);
}

// ---- Rollers ----

TEST_F(TwinRollers, RollersRegisterByIndexOnlyForZeroAndOneAndAnchorAtTheirLoad) {
    // Registration happened in SetUp through roller(0) and roller(1).
    EXPECT_EQ(ram.word(vehicle + V::kSteeredRoller), rollers[0]);
    EXPECT_EQ(ram.word(vehicle + V::kDrivenRoller), rollers[1]);
    // Load = -(g_z x vehicle mass) / (2 x roller mass); with {0, 1, 0} the length equals it.
    const float load = -(ram.f32(world + GameWorld::kGravity + 8) * 2.0f) / (2.0f * 0.5f);
    EXPECT_FLOAT_EQ(ram.f32(rollers[0] + WR::kAnchor + 8), -0.25f - load);
    EXPECT_FLOAT_EQ(ram.f32(rollers[0] + WR::kAnchor), 1.0f);

    // A third roller only logs to stderr; capturing it lets the test find the message.
    testing::internal::CaptureStderr();
    const uint32_t third = roller(2);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("only rollers 0 and 1"), std::string::npos) << log;
    EXPECT_EQ(ram.word(vehicle + V::kSteeredRoller), rollers[0]);
    EXPECT_EQ(ram.word(vehicle + V::kDrivenRoller), rollers[1]);
    EXPECT_EQ(ram.word(vehicle + V::kExtraModel), 0u) << "the word after the two slots";

    // A suspension without a root (c1 = c2 = 0): the length is 0 and the anchor the position.
    set_vec(ram, kSuspension, 1.0f, 0.0f, 0.0f);
    Call(ram).args({third}).run(func_8003F39C);
    EXPECT_EQ(ram.f32(third + WR::kAnchor + 8), -0.25f);
}

TEST_F(TwinRollers, AVehicleWithoutItsRollersHasNoDriveSpinAndSkipsThem) {
    // Clearing both slots takes the rollers away without destroying them.
    ram.set_word(vehicle + V::kSteeredRoller, 0);
    ram.set_word(vehicle + V::kDrivenRoller, 0);
    // From state 2 with A held the state still becomes drive, but with no driven roller the drive
    // spin stays 0.
    input(2, 0x8000, 0, 0, 0, 0);
    EXPECT_EQ(state(), V::kDrive);
    EXPECT_EQ(ram.f32(vehicle + V::kDriveSpin), 0.0f);
    // The update, contact pass and func_8003ED98 must each return without touching a roller; the
    // test has no expectations beyond reaching its end.
    Call(ram).args({vehicle, bits(kDt)}).run(func_8003E750);
    Call(ram).args({vehicle, bits(kDt)}).run(func_8003E464);
    Call(ram).args({vehicle, bits(kDt)}).run(func_8003ED98);
}

TEST_F(TwinRollers, UpdateSpinsTheRollersAndDrivesTheBackOne) {
    ram.set_f32(vehicle + V::kDriveSpin, 6.0f);
    ram.set_f32(rollers[0] + WR::kSpinRate, 2.0f);
    // A turn limit of 1 on the roller update.
    ram.set_f32(D::kRollerTurnLimit, 1.0f);
    Call(ram).args({vehicle, bits(kDt)}).run(func_8003E750);
    // The spin angle advances by spin rate × dt: 2 / 30.
    EXPECT_FLOAT_EQ(ram.f32(rollers[0] + WR::kSpinAngle), 2.0f * kDt);
    // The driven roller turns about the axle direction at the drive spin.
    EXPECT_FLOAT_EQ(ram.f32(rollers[1] + GameObject::kAngularVelocity + 4), 6.0f);
}

// ---- Control notice and messages ----

TEST_F(TwinRollers, LosingControlInTheAlternativeStateBrakesAndSilencesTheEngine) {
    // The rate the body timeline gets when control is lost.
    ram.set_f32(D::kLostRate, 0.75f);
    ram.set_word(vehicle + V::kState, V::kAlternative);
    ram.set_f32(vehicle + V::kSteering, 0.3f);
    ram.set_word(vehicle + V::kEngineSpeed, 1200);
    // The control notice with both arguments 0: the state falls to braking, the timeline takes
    // 0.75, and engine speed and steering are cleared.
    Call(ram).args({vehicle, 0, 0}).run(func_8003D9C8);
    EXPECT_EQ(state(), V::kBrake);
    EXPECT_EQ(timeline_rate(), 0.75f);
    EXPECT_EQ(ram.word(vehicle + V::kEngineSpeed), 0u);
    EXPECT_EQ(ram.f32(vehicle + V::kSteering), 0.0f);
}

// ---- The roller's contact callback and draw ----

struct FrictionCase {
    const char* what;
    int32_t state;
    // Flags written onto the other body's class, and flags passed with the contact.
    uint32_t other_class_flags, flags;
    // The expected friction: 2 × the 1.5 passed in, or 0.
    float m;
    bool direction_kept;
};

TEST_F(TwinRollers, TheContactCallbackShapesTheRollersFriction) {
    // Output words are distinct scratch addresses, so each can be checked on its own.
    const uint32_t other_class = 0x80620800, other = new_object(kFloorClass), contact = kContacts, direction = 0x806B0000,
                   s_out = 0x806B0010, m_out = 0x806B0014;
    // Its flags are rewritten for each row, and `other` is switched onto this class.
    ClassBuilder(ram, other_class).parent(kBodyBase).id(23).flags(ObjectClass::kFlagBody).instance_size(0x300);
    const std::vector<FrictionCase> rows = {
        {"braking: full friction, the direction as it was", V::kBrake, 0, 0, 2.0f * 1.5f, true},
        {"against a class without friction: none, braking or not", V::kBrake, D::kNoFrictionClass, 0, 0.0f, true},
        {"a contact that takes none: none", V::kDrive, 0, D::kNoFrictionContact, 0.0f, true},
        {"otherwise along the rolling direction", V::kDrive, 0, 0, 2.0f * 1.5f, false},
    };
    for (const FrictionCase& row : rows) {
        SCOPED_TRACE(row.what);
        ram.set_word(other_class + ObjectClass::kFlags, ObjectClass::kFlagBody | row.other_class_flags);
        ram.set_word(other + GameObject::kClass, other_class);
        // Clears the whole record for each row, so nothing from an earlier row carries over.
        for (uint32_t k = 0; k < ContactRecord::kSize; k += 4) ram.set_word(contact + k, 0);
        ram.set_word(contact + ContactRecord::kSideA + ContactRecord::kRoot, other);
        ram.set_word(contact + ContactRecord::kSideB + ContactRecord::kBody, rollers[0]);
        set_vec(ram, contact + ContactRecord::kNormal, 0, 0, 1);
        // The contact slides 0.5 along y, the roller's axle.
        set_vec(ram, contact + riding_contact::kRelativeVelocity, 0, 0.5f, 0);
        // A unit direction that is neither axle nor normal, so it reads 0.6 only when it is left
        // alone.
        set_vec(ram, direction, 0.6f, 0.8f, 0.0f);
        ram.set_word(vehicle + V::kState, static_cast<uint32_t>(row.state));
        // -1 marks an output the callback did not write.
        ram.set_f32(m_out, -1.0f);
        // The 1.5 passed as float bits is the base friction that the rows expect doubled.
        Call(ram).args({0, contact, 1, row.flags, 0, bits(1.5f), direction, s_out, m_out}).run(func_8003F214);
        EXPECT_EQ(ram.f32(m_out), row.m);
        if (row.direction_kept) {
            EXPECT_EQ(ram.f32(direction), 0.6f);
        } else {
            // The axle (+y) without its part along the normal: the direction becomes +-y, the
            // contact's speed along it 0.5.
            EXPECT_EQ(ram.f32(direction), 0.0f);
            EXPECT_EQ(std::fabs(ram.f32(direction + 4)), 1.0f);
            EXPECT_EQ(std::fabs(ram.f32(s_out)), 0.5f);
        }
    }
    // A side that is not a roller: nothing at all.
    ram.set_word(contact + ContactRecord::kSideB + ContactRecord::kBody, other);
    // With no roller on side B the callback must leave m_out at -1.
    ram.set_f32(m_out, -1.0f);
    Call(ram).args({0, contact, 1, 0, 0, bits(1.5f), direction, s_out, m_out}).run(func_8003F214);
    EXPECT_EQ(ram.f32(m_out), -1.0f);
}

TEST_F(TwinRollers, ARollerIsDrawnTurnedBySpinAfterItsCallSiteOnlyWhenVisible) {
    ram.set_f32(D::kRollerDrawScale, 2.0f);
    // A spin angle of half pi, so the logged sin is 1.
    ram.set_f32(rollers[0] + WR::kSpinAngle, quorix_test::game_data::kHalfPi);
    visible = false;
    // Hidden: neither the call site nor the model draw is reached.
    Call(ram).args({rollers[0], 0x80600000}).run(func_8003F440);
    EXPECT_TRUE(trace.empty());
    visible = true;
    Call(ram).args({rollers[0], 0x80600000}).run(func_8003F440);
    // Visible: the call site is recorded before the model draw, with the scale taken from the
    // planted draw scale of 2.
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0], "site 8001ECEC 8003F4A0");
    EXPECT_EQ(trace[1].substr(0, 10), "model sin ");
    EXPECT_EQ(trace[1].substr(trace[1].find("scale")), "scale 2.000000");
}

TEST_F(TwinRollers, VolumeMessagesNameTheirTarget) {
    const uint32_t argument = 0x806A0000, volume = 0x806A0100;
    // The argument holds the volume, then the target; vehicle + 4 is a different target, so the
    // vehicle ignores it.
    ram.set_words(argument, {volume, vehicle + 4});
    Call(ram).args({vehicle, actor_messages::kEnteredVolume, argument}).run(func_8003E404);
    EXPECT_EQ(ram.word(vehicle + V::kVolume), 0u) << "another target";
    ram.set_words(argument, {volume, vehicle});
    Call(ram).args({vehicle, actor_messages::kEnteredVolume, argument}).run(func_8003E404);
    EXPECT_EQ(ram.word(vehicle + V::kVolume), volume);
    // Leaving names a different volume, yet the stored one is still cleared.
    ram.set_words(argument, {volume + 0x40, vehicle});
    Call(ram).args({vehicle, actor_messages::kLeftVolume, argument}).run(func_8003E404);
    EXPECT_EQ(ram.word(vehicle + V::kVolume), 0u) << "21 clears whatever volume it names";
}

} // namespace
