// The watercraft on the real memory map: the drive states from A (a press in the driving state
// bursts and is taken, the burst's length), thrust and turn kept when near the stored values,
// the nose-down state left on being put somewhere (message 6), the surface probe through the
// liquid on the attachment list (more surfaces than its sixteen hit records), and the
// world-step pass in a liquid (a flow region below its ratio noses down in the same step; a
// level nose turns a quarter turn about +y). The actor
// base, body routines, timelines, collision trees and emitters are real; the depth query, the
// liquid's flow and sounds are recorders.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "actor_fixture.h"
#include "game_test_support.h"
#include "quorix_game/riding.h"
#include "quorix_test/collision.h"
#include "quorix_test/controller_script.h"
#include "quorix_test/game_data.h"

namespace {

using namespace quorix::game;
using namespace actor_fixture;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace C = Watercraft;
namespace D = watercraft_data;

// Holds one "sound N" entry per call to the play_sound fake; SetUp clears it at its start and
// again at its end, so sounds played while the craft is built and first entered never reach a
// test's counts.
std::vector<std::string> trace;
// Returned in f0 by the depth-query fake; reset to 0 in SetUp, and the world-step test sets it to
// 1.
float depth_answer = 0.0f;
// Region and ratio handed back by the flow recorder; SetUp resets them to 0 and 1, and the
// world-step test plants them before each pass.
uint32_t region_answer = 0;
float ratio_answer = 1.0f;

// The liquid's flow: none, with the planted region and ratio.
void flow(uint8_t* rdram, mivora_context* ctx) {
    // The out-pointers at sp + 16, sp + 20 and sp + 24 are read from the caller's stack, while r7
    // carries another out-pointer in a register.
    const uint32_t sp = static_cast<uint32_t>(ctx->r29);
    // k takes 0, 4 and 8, so twelve bytes (three words) are zeroed at r7 and at the pointer stored
    // at sp + 16.
    for (uint32_t k = 0; k < 12; k += 4) {
        mivora::write_u32(rdram, static_cast<uint32_t>(ctx->r7) + k, 0);
        mivora::write_u32(rdram, mivora::read_u32(rdram, sp + 16) + k, 0);
    }
    // The region goes out as a word and the ratio as a float; the world-step test plants a region
    // whose divisor gives a ratio of 1 / 2.
    mivora::write_u32(rdram, mivora::read_u32(rdram, sp + 20), region_answer);
    mivora::write_f32(rdram, mivora::read_u32(rdram, sp + 24), ratio_answer);
}

} // namespace

// The depth query answers with the planted float in f0 and reads no arguments.
QUORIX_TEST_FAKE void func_8009D764(uint8_t*, mivora_context* ctx) { ctx->f0.fl = depth_answer; }
// Records the sound number from r4 and returns 0x100 + r4 in r2; sound 83 returns 0x153.
QUORIX_TEST_FAKE void play_sound(uint8_t*, mivora_context* ctx) {
    trace.push_back("sound " + std::to_string(ctx->r4));
    ctx->r2 = 0x100 + ctx->r4;
}
// These fakes do nothing, so calls to them leave memory and registers untouched.
QUORIX_TEST_FAKE void func_80091AA8(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8007A2BC(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8005A9F8(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80048DA4(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_800875E8(uint8_t*, mivora_context*) {}

namespace {

// Class records, plane-tree buffers, the attachment list and the flow region all sit in free test
// RAM; kLink holds the list entry naming the liquid, and kRegion is the region the flow recorder
// can return.
constexpr uint32_t kCraftClass = 0x80620400, kLiquidClass = 0x80620500, kDefinitionClass = 0x80620700,
                   kTrees = 0x80690000, kPlanes = 0x80691000, kLink = 0x806A0000, kRegion = 0x806A0100;
// One thirtieth of a second, passed to the routines as float bits through bits().
constexpr float kDt = 1.0f / 30.0f;

class WatercraftTest : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    // The recorders are reset before anything runs; the memory map and collision data are planted
    // before the constants and classes that rest on them, and the craft is built by func_8006C090
    // before its mass, fluid factor and animation objects are set.
    void SetUp() override {
        trace.clear();
        depth_answer = 0.0f;
        region_answer = 0;
        ratio_answer = 1.0f;
        plant(ram);
        quorix_test::collision_data::plant(ram);
        // The burst length of 0.5 is the cut the burst rows test: 0.5 s since entry stays in the
        // burst, 0.6 s leaves it. The attitude gain of 2 scales the quarter turn of the nose-down
        // test.
        for (const auto& [at, v] : std::vector<std::pair<uint32_t, float>>{
                 {D::kStickThrust, 1.0f}, {D::kStickTurn, 1.0f}, {D::kBurstLength, 0.5f}, {D::kProbeDepth, 2.0f},
                 {D::kUpdatePath.rate, 1.0f}, {D::kMessagePath.rate, 1.0f}, {D::kAttitudeGain, 2.0f},
                 {D::kDrivePush, 4.0f}, {D::kBurstPush, 6.0f}, {D::kLeastDrift, 0.01f}, {D::kLeastSideDrift, 0.01f},
                 {D::kForwardCap, 100.0f}, {D::kSideCap, 100.0f}, {math_data::kNearlyEqualTolerance, 1e-3f}}) {
            ram.set_f32(at, v);
        }
        // The drag vector points along +y; the probe start vector is (1, 1, 1).
        set_vec(ram, D::kProbeStarts, 1.0f, 1.0f, 1.0f);
        set_vec(ram, D::kDrag, 0.0f, 1.0f, 0.0f);
        // The craft class (id 106) routes control notices and messages to the real watercraft
        // routines, so both input and messages reach them.
        actor_class(ram, kCraftClass, 106)
            .slot(actor_slots::kControlNotice, func_8006CEC0, function_address::func_8006CEC0)
            .slot(ObjectClass::kMessage, func_8006D090, function_address::func_8006D090);
        // The liquid derives from the object base and carries the flow-surface flag and 0x200-byte
        // instances; its message handler is real, but its fluid-flow slot is the flow recorder.
        ClassBuilder(ram, kLiquidClass).parent(kObjectBase).id(31).flags(kFlowSurfaceClass).instance_size(0x200)
            .slot(ObjectClass::kMessage, func_80084894, function_address::func_80084894)
            .slot(ObjectClass::kFluidFlow, flow, kRecorderSlots);
        marker_class(ram, kDefinitionClass, 40);
        craft = new_object(kCraftClass);
        Call(ram).args({craft, world, 0}).run(func_8006C090);
        ram.set_f32(craft + PhysicsBody::kMass, 1.0f);
        ram.set_f32(craft + PhysicsBody::kFluidFactor, 1.0f);
        // Each of the three animation fields gets its own marker object, so tests can tell the
        // running animation apart by address.
        for (uint32_t field : {C::kIdleAnimation, C::kDriveAnimation, C::kBurstAnimation}) {
            ram.set_word(craft + field, new_object(kDefinitionClass));
        }
        // The state is stored as kUnset before func_8006CF0C enters state 0.
        ram.set_word(craft + C::kState, static_cast<uint32_t>(C::kUnset));
        Call(ram).args({craft, 0}).run(func_8006CF0C);
        liquid = new_object(kLiquidClass);
        // One plane node at the origin with normal (0, 0, 1); the probe rows expect a surface
        // height of 0 from above it and no surface from inside it.
        quorix_test::PlaneTree(ram, kTrees, kPlanes).node(0, 0, 0, 1, 0, quorix_test::PlaneTree::kSolid,
                                                          quorix_test::PlaneTree::kEmpty);
        ram.set_word(liquid + PhysicsBody::kGeometryNodes, kTrees);
        trace.clear();
    }
    int32_t state() const { return static_cast<int32_t>(ram.word(craft + C::kState)); }
    // Writes the stick's y and its magnitude, with the held buttons (down) and new presses (now),
    // into the live controller, then runs one input step of kDt.
    void input(uint16_t down, uint16_t now, float y = 0.0f) {
        quorix_test::write_controller_state(ram, input::kLiveController, 0, y, std::fabs(y), down, now, 0);
        Call(ram).args({craft, input::kLiveController, bits(kDt)}).run(func_8006D22C);
    }
    void enter(int32_t s) { Call(ram).args({craft, static_cast<uint32_t>(s)}).run(func_8006CF0C); }
    // Sets the game time the state timer is measured against.
    void at_time(float t) { ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t); }
    uint32_t craft = 0, liquid = 0;
};

// Each row stores the state and a state time of 10 - since with the clock at 10, so the elapsed
// time equals since; pressed_after 0 means the press was cleared from the controller.
TEST_F(WatercraftTest, APressOfAWhileDrivingBurstsAndIsTakenTheBurstThenFollowsA) {
    struct Row {
        const char* what;
        int32_t from;
        float since;
        uint16_t held, pressed;
        int32_t to;
        uint16_t pressed_after;
    };
    const std::vector<Row> rows = {
        {"A pressed while driving: burst, the press taken", C::kDriving, 1.0f, 0x8000, 0x8000, C::kBurst, 0},
        {"A pressed at idle: burst", C::kIdle, 1.0f, 0x8000, 0x8000, C::kBurst, 0},
        {"A held: driving", C::kIdle, 1.0f, 0x8000, 0, C::kDriving, 0},
        {"nothing: idle", C::kDriving, 1.0f, 0, 0, C::kIdle, 0},
        {"in the burst, within its length: stays", C::kBurst, 0.5f, 0, 0x8000, C::kBurst, 0x8000},
        {"the burst over with A held: driving", C::kBurst, 0.6f, 0x8000, 0, C::kDriving, 0},
        {"the burst over: idle", C::kBurst, 0.6f, 0, 0, C::kIdle, 0},
        {"nose-down ignores input", C::kNoseDown, 1.0f, 0x8000, 0x8000, C::kNoseDown, 0x8000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        at_time(10.0f - row.since);
        ram.set_word(craft + C::kState, static_cast<uint32_t>(row.from));
        ram.set_f32(craft + C::kStateTime, 10.0f - row.since);
        at_time(10.0f);
        input(row.held, row.pressed);
        EXPECT_EQ(state(), row.to);
        // Reads back the pressed half-word to see whether the press was taken or left for others.
        EXPECT_EQ(ram.half(input::kLiveController + ControllerState::kPressed), row.pressed_after);
    }
}

// With a tolerance of 1e-3, a stick at 0.5004 counts as the stored 0.5: nothing is written and the
// settled bit stays; 0.6 differs by 0.1, so it is stored and the settled bit is cleared.
TEST_F(WatercraftTest, AThrustNearTheStoredOneChangesNothingAndKeepsTheSettledBit) {
    ram.set_f32(craft + C::kThrust, 0.5f);
    ram.set_word(craft + PhysicsBody::kSolverFlags, PhysicsBody::kFlagSettled);
    input(0, 0, 0.5004f);
    EXPECT_EQ(ram.f32(craft + C::kThrust), 0.5f);
    EXPECT_EQ(ram.word(craft + PhysicsBody::kSolverFlags) & PhysicsBody::kFlagSettled, PhysicsBody::kFlagSettled);
    input(0, 0, 0.6f);
    EXPECT_EQ(ram.f32(craft + C::kThrust), 0.6f);
    EXPECT_EQ(ram.word(craft + PhysicsBody::kSolverFlags) & PhysicsBody::kFlagSettled, 0u);
}

// Entering nose-down zeroes the thrust; a position-set message whose argument block names the
// craft brings it back to idle and clears the surface result.
TEST_F(WatercraftTest, BeingPutSomewhereEndsNoseDownAndResetsTheProbe) {
    enter(C::kDriving);
    ram.set_f32(craft + C::kThrust, 0.5f);
    enter(C::kNoseDown);
    EXPECT_EQ(ram.f32(craft + C::kThrust), 0.0f) << "nose-down stops thrust and turn";
    ram.set_word(craft + C::kSurface, C::kSurfaceHit);
    // The argument block sits in free RAM, and its first word holds the craft.
    const uint32_t argument = 0x806A0200;
    ram.set_words(argument, {craft});
    Call(ram).args({craft, ObjectMessage::kPositionSet, argument}).run(func_8006D090);
    EXPECT_EQ(state(), C::kIdle);
    EXPECT_EQ(ram.word(craft + C::kSurface), 0u);
}

// Entering the burst starts its animation with one sound 83; entering driving while that animation
// runs starts nothing, and the timeline-ended message for the burst then switches to the drive
// animation with one more sound 83.
TEST_F(WatercraftTest, TheStateAnimationsStartWithTheEngineSound) {
    enter(C::kBurst);
    const uint32_t burst = ram.word(craft + C::kBurstAnimation);
    EXPECT_EQ(ram.word(craft + C::kRunningAnimation), burst);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "sound 83"), 1);
    // Driving while the burst's animation runs: nothing new until it reports its end.
    trace.clear();
    enter(C::kDriving);
    EXPECT_EQ(ram.word(craft + C::kRunningAnimation), burst);
    EXPECT_TRUE(trace.empty());
    Call(ram).args({craft, actor_messages::kTimelineEnded, burst}).run(func_8006D090);
    EXPECT_EQ(ram.word(craft + C::kRunningAnimation), ram.word(craft + C::kDriveAnimation));
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "sound 83"), 1);
}

TEST_F(WatercraftTest, TheSurfaceProbeReadsTheLiquidOnTheAttachmentList) {
    struct Row {
        const char* what;
        bool linked;
        float height;
        int32_t surface;
    };
    // Heights are the craft's z over the plane at z = 0: 0.5 lies above it and -1.5 inside the
    // solid side.
    for (const Row& row : {Row{"no liquid: no surface", false, 0.5f, C::kNoSurface},
                           Row{"above the surface: a hit with its height", true, 0.5f, C::kSurfaceHit},
                           Row{"inside: a hit without a surface", true, -1.5f, C::kHitWithoutSurface}}) {
        SCOPED_TRACE(row.what);
        // The list entry names the liquid followed by two zero words; the attachment pointer alone
        // decides whether the craft is linked.
        ram.set_words(kLink, {liquid, 0, 0});
        ram.set_word(craft + PhysicsBody::kAttachments, row.linked ? kLink : 0u);
        set_vec(ram, craft + GameObject::kWorldPosition, 0, 0, row.height);
        ram.set_word(craft + C::kSurface, 0);
        Call(ram).args({craft, bits(kDt)}).run(func_8006CC34);
        EXPECT_EQ(static_cast<int32_t>(ram.word(craft + C::kSurface)), row.surface);
        EXPECT_EQ(ram.word(craft + C::kLiquid), row.linked ? liquid : 0u);
        if (row.surface == C::kSurfaceHit) {
            EXPECT_EQ(ram.f32(craft + C::kSurfaceHeight), 0.0f);
        }
    }
}

TEST_F(WatercraftTest, ThirtySurfacesUnderTheHullFillOnlyTheProbesSixteenRecords) {
    // Sixty slabs of 0.02 from z = -1.3 give thirty hits on the probe's segment (z 1.5 to -1.5);
    // the query stops at the buffer's end: nothing above the probe's frame changes, and the
    // surface is the topmost solid slab's top.
    constexpr uint32_t kCombNodes = 0x80692000, kCombPlanes = 0x80693000;
    // The expected height -1.3 + 59 x 0.02 = -0.12 is the top of the sixtieth slab.
    quorix_test::PlaneTree comb(ram, kCombNodes, kCombPlanes);
    quorix_test::write_slab_comb(comb, 0, 0, 1, -1.3f, 0.02f, 60);
    ram.set_word(liquid + PhysicsBody::kGeometryNodes, kCombNodes);
    ram.set_words(kLink, {liquid, 0, 0});
    ram.set_word(craft + PhysicsBody::kAttachments, kLink);
    set_vec(ram, craft + GameObject::kWorldPosition, 0, 0, 0.5f);
    ram.set_word(craft + C::kSurface, 0);
    constexpr uint32_t kGuard = 0xA5A5A5A5u, kGuardWords = 0x100;
    // Fills 0x100 guard words at the test stack top; any record written past the probe's sixteen
    // would overwrite one, and the ASSERT names which.
    for (uint32_t k = 0; k < kGuardWords; k++) ram.set_word(quorix_test::kTestStackTop + 4 * k, kGuard);
    Call(ram).args({craft, bits(kDt)}).run(func_8006CC34);
    for (uint32_t k = 0; k < kGuardWords; k++) ASSERT_EQ(ram.word(quorix_test::kTestStackTop + 4 * k), kGuard) << k;
    EXPECT_EQ(static_cast<int32_t>(ram.word(craft + C::kSurface)), C::kSurfaceHit);
    EXPECT_NEAR(ram.f32(craft + C::kSurfaceHeight), -1.3f + 59.0f * 0.02f, 1e-5f);
}

// ---- World-step pass ----

TEST_F(WatercraftTest, AFlowRegionBelowItsRatioNosesDownInTheSameStepWithoutAPush) {
    // The divisor (2, 1, 0) gives the region its ratio of 1 / 2, so 0.5 sits at it and 0.4 below
    // it.
    set_vec(ram, kRegion + D::kRegionDivisor, 2.0f, 1.0f, 0.0f);   // ratio 1 / 2
    set_vec(ram, D::kFlowDrag, 0.0f, 1.0f, 0.0f);
    ram.set_f32(D::kFlowDamping, 1.0f);
    depth_answer = 1.0f;
    // Each pass clears the linear acceleration and runs one world step, so the x it returns is
    // this step's push alone.
    auto pass = [&](uint32_t region, float ratio) {
        region_answer = region;
        ratio_answer = ratio;
        set_vec(ram, craft + PhysicsBody::kLinearAcceleration, 0, 0, 0);
        Call(ram).args({craft, liquid, bits(kDt)}).run(func_8006D478);
        return ram.f32(craft + PhysicsBody::kLinearAcceleration);
    };
    enter(C::kDriving);
    // Region 0 stands for no flow region, so the ratio plays no part and the driving push shows.
    EXPECT_GT(pass(0, 1.0f), 0.0f) << "driving: pushed along the hull";
    enter(C::kDriving);
    EXPECT_GT(pass(kRegion, 0.5f), 0.0f) << "at the ratio: still driving";
    EXPECT_EQ(state(), C::kDriving);
    // Ratio 0.4 < 0.5: the state changes inside this one call, and the x acceleration stays 0.
    EXPECT_EQ(pass(kRegion, 0.4f), 0.0f) << "below it: nose-down at once, no push";
    EXPECT_EQ(state(), C::kNoseDown);
}

TEST_F(WatercraftTest, ALevelNoseInTheNoseDownStateTurnsAQuarterTurnAboutY) {
    enter(C::kNoseDown);
    set_vec(ram, craft + PhysicsBody::kAngularAcceleration, 0, 0, 0);
    Call(ram).args({craft, liquid, bits(kDt)}).run(func_8006D478);
    const uint32_t w = craft + PhysicsBody::kAngularAcceleration;
    EXPECT_EQ(ram.f32(w), 0.0f);
    // The y term is the planted attitude gain of 2 times half pi.
    EXPECT_NEAR(ram.f32(w + 4), 2.0f * quorix_test::game_data::kHalfPi, 1e-4f);
    EXPECT_EQ(ram.f32(w + 8), 0.0f);
    // Nose straight down: no spin from the attitude.
    const uint32_t r = craft + GameObject::kWorldRotation;
    // The rows (0, 0, -1), (0, 1, 0) and (1, 0, 0) form a proper rotation (determinant 1) with the
    // nose along -z.
    set_vec(ram, r, 0, 0, -1);
    set_vec(ram, r + 12, 0, 1, 0);
    set_vec(ram, r + 24, 1, 0, 0);
    // Cleared again so the second reading comes from this call alone.
    set_vec(ram, w, 0, 0, 0);
    Call(ram).args({craft, liquid, bits(kDt)}).run(func_8006D478);
    EXPECT_NEAR(ram.f32(w + 4), 0.0f, 1e-4f);
}

} // namespace
