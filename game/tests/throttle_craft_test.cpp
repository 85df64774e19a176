// The throttle craft on the real memory map: the state the buttons choose (A over B), the
// throttle's rise, decay to exactly 0 and reverse, the engine speed only while controlled, the
// volume messages (21 for another volume ignored), the state animations switched when the
// running one reports, and the world-step pass's lift by depth. The actor base, body routines,
// timelines and emitters are real; the depth query and sounds are recorders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor_fixture.h"
#include "game_test_support.h"
#include "quorix_game/animation.h"
#include "quorix_game/riding.h"
#include "quorix_test/controller_script.h"

namespace {

using namespace quorix::game;
using namespace actor_fixture;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace C = ThrottleCraft;
namespace D = throttle_data;

// Lines recorded by the notify slot; SetUp clears it before and after the craft's setup, so each
// test sees only its own notifications.
std::vector<std::string> trace;
// Answer of the faked depth query, returned in f0; 0.5 makes the craft's stored depth 0.5.
float depth_answer = 0.0f;
// Picks argument register n from r4 to r7 as 32 bits, so reg(ctx, 1) is r5 and reg(ctx, 3) is r7.
uint32_t reg(const mivora_context* ctx, int n) {
    const uint64_t r[] = {ctx->r4, ctx->r5, ctx->r6, ctx->r7};
    return static_cast<uint32_t>(r[n]);
}
// Records r5 as "notify N"; a state change with no animation running gives "notify 10".
void notify(uint8_t*, mivora_context* ctx) { trace.push_back("notify " + std::to_string(reg(ctx, 1))); }
// The volume's flow: none.
void flow(uint8_t* rdram, mivora_context* ctx) {
    // Zeroes three words at r7's address, three at the pointer stored at sp + 16 and one at the
    // pointer stored at sp + 20, so every output the flow call fills reads as zero.
    for (uint32_t k = 0; k < 12; k += 4) mivora::write_u32(rdram, reg(ctx, 3) + k, 0);
    const uint32_t sp = static_cast<uint32_t>(ctx->r29);
    for (uint32_t k = 0; k < 12; k += 4) mivora::write_u32(rdram, mivora::read_u32(rdram, sp + 16) + k, 0);
    mivora::write_u32(rdram, mivora::read_u32(rdram, sp + 20), 0);
}

} // namespace

// Depth query fake: returns depth_answer in f0.
QUORIX_TEST_FAKE void func_8009D764(uint8_t*, mivora_context* ctx) { ctx->f0.fl = depth_answer; }
// Returns 0x100 plus the sound id, never 0, so the craft's engine handle reads non-zero once a
// sound starts.
QUORIX_TEST_FAKE void play_sound(uint8_t*, mivora_context* ctx) { ctx->r2 = 0x100 + ctx->r4; }
// These routines do nothing here, so their effects never reach the craft under test.
QUORIX_TEST_FAKE void func_80091AA8(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8007A2BC(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8005A9F8(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80048DA4(uint8_t*, mivora_context*) {}

namespace {

// Class records planted at fixed addresses in the fixture RAM.
constexpr uint32_t kCraftClass = 0x80620400, kVolumeClass = 0x80620500, kDefinitionClass = 0x80620700;
constexpr float kDt = 1.0f / 30.0f;

class ThrottleCraftTest : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    // Tunables are written before the craft is built, and the trace is cleared last so
    // notifications raised during setup do not count.
    void SetUp() override {
        trace.clear();
        depth_answer = 0.0f;
        plant(ram);
        // With a decay of 3 per second, an idle throttle of 1.0 drops to 1.0 - 0.1 = 0.9 in one
        // update.
        for (const auto& [at, v] : std::vector<std::pair<uint32_t, float>>{
                 {D::kForwardRate, 2.0f}, {D::kReverseRate, -1.5f}, {D::kReverseLimit, -1.0f}, {D::kDecayDown, 3.0f},
                 {D::kDecayUp, 3.0f}, {D::kForwardEngine, 900.0f}, {D::kIdleEngine, 300.0f}, {D::kReverseEngine, 600.0f},
                 {D::kSpeedDivisor, 1.0f}, {D::kTargetFactor, 100.0f}, {D::kRiseRate, 600.0f}, {D::kFallRate, 600.0f},
                 {D::kSoundDivisor, 1000.0f}, {D::kAnimationRate, 1.0f}, {D::kOffsetFactor, 0.5f}}) {
            ram.set_f32(at, v);
        }
        // The speed bound is stored as a double, not a float.
        mivora::write_f64(ram, D::kSpeedBound, 100.0);
        plant_poly(ram, D::kSteering, 1.0f);
        // Craft class 101 with the real control-notice and message routines and the notify
        // recorder.
        actor_class(ram, kCraftClass, 101)
            .slot(actor_slots::kControlNotice, func_800406E8, function_address::func_800406E8)
            .slot(ObjectClass::kMessage, func_800410F4, function_address::func_800410F4)
            .slot(actor_slots::kNotify, notify, kRecorderSlots);
        ClassBuilder(ram, kVolumeClass).parent(kObjectBase).id(30).instance_size(0x140)
            .slot(ObjectClass::kMessage, func_80084894, function_address::func_80084894)
            .slot(ObjectClass::kFluidFlow, flow, kRecorderSlots + 0x10);
        ClassBuilder(ram, kDefinitionClass).parent(kObjectBase).id(40).instance_size(0x140)
            .slot(ObjectClass::kMessage, func_80084894, function_address::func_80084894);
        craft = new_object(kCraftClass);
        Call(ram).args({craft, world, 0}).run(func_8006C090);
        // Mass and fluid factor 1 keep the world-step lift a plain multiple of gravity.
        ram.set_f32(craft + PhysicsBody::kMass, 1.0f);
        ram.set_f32(craft + PhysicsBody::kFluidFactor, 1.0f);
        // One animation definition per state; the tests show forward using slot 1 and reverse slot
        // 2.
        for (uint32_t s = 0; s < 3; s++) {
            animations[s] = new_object(kDefinitionClass);
            ram.set_word(craft + C::kAnimations + 4 * s, animations[s]);
        }
        volume = new_object(kVolumeClass);
        // The state starts unset before the control notice runs.
        ram.set_word(craft + C::kState, static_cast<uint32_t>(C::kUnset));
        Call(ram).args({craft, 0}).run(func_80040744);
        trace.clear();
    }
    int32_t state() const { return static_cast<int32_t>(ram.word(craft + C::kState)); }
    // Writes the held buttons and stick x to the live controller, then runs the control routine
    // for one frame.
    void input(uint16_t down, float x = 0.0f) {
        quorix_test::write_controller_state(ram, input::kLiveController, x, 0, 0, down, 0, 0);
        Call(ram).args({craft, input::kLiveController, bits(kDt)}).run(func_800407A4);
    }
    // One per-frame update of throttle, engine speed and depth.
    void update() { Call(ram).args({craft, bits(kDt)}).run(func_800402CC); }
    float throttle() const { return ram.f32(craft + C::kThrottle); }
    void animation_message(uint32_t id, uint32_t definition) {
        Call(ram).args({craft, id, definition}).run(func_800410F4);
    }
    // Both message words go to a fixed scratch address, and that address is passed as the
    // argument.
    void message(uint32_t id, uint32_t first, uint32_t second) {
        const uint32_t argument = 0x806A0000;
        ram.set_words(argument, {first, second});
        Call(ram).args({craft, id, argument}).run(func_800410F4);
    }
    uint32_t craft = 0, volume = 0, animations[3] = {};
};

TEST_F(ThrottleCraftTest, ButtonsChooseTheStateAWinningOverB) {
    struct Row {
        uint16_t held;
        int32_t state;
    };
    // 0xC000 holds both buttons and still gives forward, so 0x8000 outranks 0x4000.
    for (const Row& row : {Row{0xC000, C::kForward}, Row{0x4000, C::kReverse}, Row{0, C::kIdle}, Row{0x8000, C::kForward}}) {
        input(row.held);
        EXPECT_EQ(state(), row.state) << row.held;
    }
    // The seat offset follows the stick.
    input(0, 0.4f);
    // The offset is -x times the offset factor: -0.4 x 0.5 = -0.2.
    EXPECT_FLOAT_EQ(ram.f32(craft + C::kSeatOffset), -0.4f * 0.5f);
}

TEST_F(ThrottleCraftTest, ThrottleRisesDecaysToExactlyZeroAndClearsAStillNegativeValueAtOnce) {
    struct Row {
        const char* what;
        int32_t state;
        float before, after;
    };
    const float up = 2.0f * kDt;
    // 1.99 + 0.0667 is capped at 2.0; 0.05 is below one frame's decay of 0.1, so it lands on
    // exactly 0 instead of crossing zero.
    const std::vector<Row> rows = {
        {"forward from rest: up by the rate", C::kForward, 0.0f, up},
        {"forward, capped at the rate itself", C::kForward, 1.99f, 2.0f},
        {"forward from reverse: a still negative throttle becomes 0", C::kForward, -0.5f, 0.0f},
        {"idle decays a small forward throttle to exactly 0", C::kIdle, 0.05f, 0.0f},
        {"idle decays a small reverse throttle to exactly 0", C::kIdle, -0.05f, 0.0f},
        {"idle decays a larger one by the rate", C::kIdle, 1.0f, 1.0f - kDt * 3.0f},
        {"reverse, held at its limit", C::kReverse, -0.99f, -1.0f},
        {"reverse from forward: a still positive throttle becomes 0", C::kReverse, 0.5f, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // State and throttle are set directly, bypassing the controller.
        ram.set_word(craft + C::kState, static_cast<uint32_t>(row.state));
        ram.set_f32(craft + C::kThrottle, row.before);
        update();
        EXPECT_EQ(throttle(), row.after);
    }
}

TEST_F(ThrottleCraftTest, EngineSpeedRunsOnlyWhileTheCraftIsControlled) {
    ram.set_word(craft + C::kState, C::kForward);
    update();
    // Before control is taken the engine speed stays 0 even in forward.
    EXPECT_EQ(ram.word(craft + C::kEngineSpeed), 0u);
    Call(ram).args({craft}).run(func_8006CAF8);
    update();
    // After control, the speed is kDt x 900 = 30, stored as an integer word.
    EXPECT_EQ(static_cast<int32_t>(ram.word(craft + C::kEngineSpeed)), static_cast<int32_t>(kDt * 900.0f));
    EXPECT_NE(ram.word(craft + C::kEngine), 0u) << "the sound starts once the speed is not 0";
    // In the volume (some depth) the speed approaches the target from the craft's speed, at
    // least 500 driving forward.
    ram.set_word(craft + C::kVolume, volume);
    depth_answer = 0.5f;
    // 490 is below the forward minimum, so the update raises it to 500.
    ram.set_word(craft + C::kEngineSpeed, 490);
    update();
    EXPECT_EQ(ram.f32(craft + C::kDepth), 0.5f);
    EXPECT_EQ(static_cast<int32_t>(ram.word(craft + C::kEngineSpeed)), 500);
    // Losing control idles, silences and clears.
    Call(ram).run(func_8006CA6C);
    EXPECT_EQ(state(), C::kIdle);
    EXPECT_EQ(ram.word(craft + C::kEngineSpeed), 0u);
    EXPECT_EQ(ram.word(craft + C::kEngine), 0u);
    EXPECT_EQ(throttle(), 0.0f);
}

TEST_F(ThrottleCraftTest, VolumeMessagesAndAMessage21ForAnotherVolumeIgnored) {
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 4.0f);
    // The second word is not the craft's address, so the entry is ignored.
    message(actor_messages::kEnteredVolume, volume, craft + 8);
    EXPECT_EQ(ram.word(craft + C::kVolume), 0u) << "another target";
    message(actor_messages::kEnteredVolume, volume, craft);
    EXPECT_EQ(ram.word(craft + C::kVolume), volume);
    message(actor_messages::kLeftVolume, volume + 0x100, craft);
    EXPECT_EQ(ram.word(craft + C::kVolume), volume) << "another volume";
    // The leave time is stamped only when the craft's own volume is left; here it gets game time
    // 4.0.
    EXPECT_EQ(ram.f32(craft + C::kLeftTime), 0.0f);
    message(actor_messages::kLeftVolume, volume, craft);
    EXPECT_EQ(ram.word(craft + C::kVolume), 0u);
    EXPECT_EQ(ram.f32(craft + C::kLeftTime), 4.0f);
}

TEST_F(ThrottleCraftTest, StateAnimationsSwitchWhenTheRunningOneReports) {
    // No animation runs: a state change tells the listener slot (10, 0).
    input(0x8000);
    EXPECT_EQ(trace, (std::vector<std::string>{"notify 10"}));
    // The notice starts the current state's animation.
    animation_message(C::kAnimationNotice, 0);
    EXPECT_EQ(ram.word(craft + C::kRunningAnimation), animations[1]);
    // A non-zero result means the forward animation is running for the craft.
    EXPECT_NE(Call(ram).args({animations[1], craft}).run(func_8002490C).v0u(), 0u);
    // With one running a state change does not tell the slot; a report from another animation
    // changes nothing; the running one's end switches to the new state's.
    trace.clear();
    input(0x4000);
    EXPECT_TRUE(trace.empty());
    animation_message(actor_messages::kTimelineEnded, animations[0]);
    EXPECT_EQ(ram.word(craft + C::kRunningAnimation), animations[1]);
    animation_message(actor_messages::kTimelineEnded, animations[1]);
    EXPECT_EQ(ram.word(craft + C::kRunningAnimation), animations[2]);
    EXPECT_EQ(Call(ram).args({animations[1], craft}).run(func_8002490C).v0u(), 0u) << "the old one stopped";
}

TEST_F(ThrottleCraftTest, WorldStepLiftsByTheDepthOnlyInAVolumeAndByItsPolynomialInStateOne) {
    // Lift polynomial 0 + 2 x depth: depth 0.5 gives a factor of 1.
    plant_poly(ram, D::kLift, 0.0f, 2.0f);   // state 1: f = 2 depth
    // Clears the linear acceleration, runs one world step and returns its z part, so each call
    // measures one step.
    auto lift = [&](int32_t s, uint32_t v, float depth) {
        ram.set_word(craft + C::kState, static_cast<uint32_t>(s));
        ram.set_word(craft + C::kVolume, v);
        ram.set_f32(craft + C::kDepth, depth);
        set_vec(ram, craft + PhysicsBody::kLinearAcceleration, 0, 0, 0);
        Call(ram).args({craft, bits(kDt)}).run(func_80040A0C);
        return ram.f32(craft + PhysicsBody::kLinearAcceleration + 8);
    };
    const float g = ram.f32(world + GameWorld::kGravity + 8);
    // With no volume and depth 0, the result is the base the other cases are measured against.
    const float base = lift(C::kIdle, 0, 0.0f);
    EXPECT_FLOAT_EQ(lift(C::kIdle, volume, 0.5f) - base, -0.5f * g);
    EXPECT_FLOAT_EQ(lift(C::kForward, volume, 0.5f) - base, -1.0f * g);
    // Even with no volume, depth 0.5 still shifts the lift by -0.5 g; only the polynomial factor
    // needs the volume.
    EXPECT_FLOAT_EQ(lift(C::kForward, 0, 0.5f) - base, -0.5f * g) << "out of the volume the polynomial does not apply";
}

} // namespace
