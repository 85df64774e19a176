// The roaming follower: the player's distance (a constant without a player), roaming decisions
// only once due, the flag overrides every frame, the capped follow target, the controlled actor's
// flag (clear without one), drag that stops at zero, touching the player, side-on contacts, the
// volume message and the idle push. The parent type's routines, the random draw, the timelines,
// the launch solver, the fluid query and the effects are recorders; the math and the body
// integration are the game's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/follower.h"
#include "quorix_game/fluids.h"
#include "quorix_game/input.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/contacts.h"
#include "quorix_test/game_data.h"
#include "quorix_test/game_objects.h"

namespace {

// Shared log that the recording routines append to. SetUp clears it, and tests compare whole
// sequences, so both the order and the count of entries matter.
std::vector<std::string> events;
// Values handed back by the recording routines: `controlled` is returned as the controlled actor
// (0 means none), `inside_flow` is written through the flow query's flag pointer, and
// `surface_hit` is written as the surface query's hit record. SetUp resets all three.
uint32_t controlled = 0, inside_flow = 0, surface_hit = 0;
// Depth returned by the surface query in f0. The 0.5 default is the depth the drag test's worked
// numbers assume.
float depth = 0.5f;
// Counts calls to the random draw, so tests can tell whether a decision or a push ran at all.
int draws = 0;
// Keeps the low 32 bits and prints them as signed, so addresses with the top bit set print
// negative. Expected strings must be built through this same helper to match.
std::string num(uint64_t v) { return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(v))); }

// The volume's flow: still water; inside the flow when the test says so.
void still_flow(uint8_t* rdram, mivora_context* ctx) {
    // The first vector pointer arrives in r7; the second vector and the inside flag are pointers
    // read from the stack words at sp + 16 and sp + 20.
    const uint32_t u = static_cast<uint32_t>(ctx->r7), sp = static_cast<uint32_t>(ctx->r29);
    // Both three-float vectors are zeroed, which is what makes the water still.
    for (uint32_t k = 0; k < 3; k++) {
        mivora::write_f32(rdram, u + 4 * k, 0.0f);
        mivora::write_f32(rdram, mivora::read_u32(rdram, sp + 16) + 4 * k, 0.0f);
    }
    // The inside flag is whatever the test put in `inside_flow`, 0 unless a test sets it.
    mivora::write_u32(rdram, mivora::read_u32(rdram, sp + 20), inside_flow);
}

} // namespace

QUORIX_TEST_FAKE void func_80091C98(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_800271DC(uint8_t*, mivora_context*) {}
// Tests count this entry to see a state ending through the parent's routine.
QUORIX_TEST_FAKE void func_800273EC(uint8_t*, mivora_context*) { events.push_back("parent routine"); }
// Logs the message number from r5, so the volume-message test can check that each message reaches
// the parent, in order.
QUORIX_TEST_FAKE void func_80027124(uint8_t*, mivora_context* ctx) { events.push_back("parent message " + num(ctx->r5)); }
QUORIX_TEST_FAKE void func_8002716C(uint8_t*, mivora_context*) {}
// The controlled actor is returned in r2; 0 stands for no controlled actor.
QUORIX_TEST_FAKE void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = controlled; }
// The draw: the middle of the range, counted.
QUORIX_TEST_FAKE void func_80098ED4(uint8_t*, mivora_context* ctx) {
    draws++;
    // Returns the midpoint of the range f12..f14; a range 0..2 gives 1, which the speed curve then
    // turns into a speed of 2.
    ctx->f0.fl = ctx->f12.fl + (ctx->f14.fl - ctx->f12.fl) * 0.5f;
}
QUORIX_TEST_FAKE void func_80024938(uint8_t* rdram, mivora_context* ctx) {
    // Logs the animation from r4 and the rate read from the stack word at sp + 16.
    events.push_back("rate " + num(ctx->r4) + " " + std::to_string(mivora::read_f32(rdram, static_cast<uint32_t>(ctx->r29) + 16)));
}
QUORIX_TEST_FAKE void func_80024C80(uint8_t* rdram, mivora_context* ctx) {
    // Besides logging, stores the animation into the word pointed to by sp + 20. The next update
    // then logs only a rate instead of another switch.
    events.push_back("switch " + num(ctx->r4) + " " + std::to_string(mivora::read_f32(rdram, static_cast<uint32_t>(ctx->r29) + 16)));
    mivora::write_u32(rdram, mivora::read_u32(rdram, static_cast<uint32_t>(ctx->r29) + 20), static_cast<uint32_t>(ctx->r4));
}
// Returns 0 in r2.
QUORIX_TEST_FAKE void func_8007B884(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
QUORIX_TEST_FAKE void func_8009D764(uint8_t* rdram, mivora_context* ctx) {
    // The hit record goes through the pointer in r7 and the depth is returned in f0. The lift test
    // varies both.
    mivora::write_u32(rdram, static_cast<uint32_t>(ctx->r7), surface_hit);
    ctx->f0.fl = depth;
}
QUORIX_TEST_FAKE void func_80071518(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t sp = static_cast<uint32_t>(ctx->r29);
    // Logs the size argument from sp + 24; the lift test expects 3, from its 2 by 4 bounds.
    events.push_back("effect " + std::to_string(mivora::read_f32(rdram, sp + 24)));
}
QUORIX_TEST_FAKE void func_800875E8(uint8_t*, mivora_context*) { events.push_back("model"); }
QUORIX_TEST_FAKE void func_80080684(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8001E69C(uint8_t* rdram, mivora_context* ctx) {
    // Copies nine words, the 3 × 3 world rotation, from the body into the output buffer.
    const uint32_t body = static_cast<uint32_t>(ctx->r4), out = static_cast<uint32_t>(ctx->r6);
    for (uint32_t i = 0; i < 9; i++)
        mivora::write_u32(rdram, out + 4 * i, mivora::read_u32(rdram, body + quorix::game::GameObject::kWorldRotation + 4 * i));
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace F = RoamingFollower;
namespace D = follower_data;

// Fixed console-RAM addresses for the three class records and the slot-function table. They are
// only used as addresses.
constexpr uint32_t kFollowerClass = 0x80740000, kPlainClass = 0x80740100, kVolumeClass = 0x80740200, kFunctions = 0x80741000;
// Animation definitions are compared by address only, through the switch and rate log entries.
constexpr uint32_t kMove = 0x80750000, kIdleDef = 0x80750100, kFace = 0x80750200;
// Base of the contact list. The volume-message argument sits at + 0x2000 and the lift test's hit
// record at + 0x3000.
constexpr uint32_t kContacts = 0x80760000;
// Game time for every test; state times are written as kNow minus the seconds already spent in the
// state.
constexpr float kNow = 50.0f;

// Five floats: two coefficients, a zero third term, and a low and high limit. The tests read a
// curve as c0 + c1 × x kept between lo and hi, for example the speed curve 0 + 2 × 1 = 2.
void curve(quorix_test::ConsoleRam& ram, uint32_t at, float c0, float c1, float lo, float hi) {
    ram.set_f32(at, c0);
    ram.set_f32(at + 4, c1);
    ram.set_f32(at + 8, 0.0f);
    ram.set_f32(at + 12, lo);
    ram.set_f32(at + 16, hi);
}

class FollowerTest : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    // Some tests call SetUp again inside their case loops, so every global the recording routines
    // use is reset here too.
    void SetUp() override {
        events.clear();
        controlled = 0;
        inside_flow = 0;
        surface_hit = 0;
        depth = 0.5f;
        draws = 0;
        quorix_test::game_data::plant_math(ram);
        quorix_test::game_data::plant_matrix(ram);
        // The follower class is sized by the follower's own layout; the other two classes only
        // need room for the fields the tests touch.
        ClassBuilder(ram, kFollowerClass).id(40).instance_size(F::kSize);
        ClassBuilder(ram, kPlainClass).id(41).instance_size(0x900);
        // The volume's fluid-flow slot is `still_flow`, so the motion pass sees still water.
        ClassBuilder(ram, kVolumeClass).id(42).instance_size(0x300).slot(ObjectClass::kFluidFlow, still_flow, kFunctions);
        follower = new_object(kFollowerClass, 0, 0);
        hero = new_object(kPlainClass, 0, 0);
        volume = new_object(kVolumeClass, 0, 0);
        // The hero is registered as the player; writing 0 here is how tests remove the player.
        ram.set_word(menu_words::kPlayerObject, hero);
        // Only the in-volume flag is set, so the idle override stays off and the default roaming
        // state survives an update.
        ram.set_word(follower + GameObject::kFlags, F::kFlagInVolume);
        // Ones at byte offsets 0, 16 and 32 are the diagonal of a 3 × 3 float matrix, giving the
        // identity rotation. Forward is therefore +x, which the contact test relies on.
        for (uint32_t i = 0; i < 3; i++) ram.set_f32(follower + GameObject::kWorldRotation + 16 * i, 1.0f);
        const std::pair<uint32_t, float> fields[] = {
            {F::kFollowScale, 1.0f},      {F::kApproachLimit, 3.0f},   {F::kNoticeDistance, 20.0f},
            {F::kGiveUpDistance, 30.0f},  {F::kApproachDistance, 8.0f}, {F::kReleaseDistance, 12.0f},
            {F::kHeightOffset, 1.0f},     {F::kFaceTime, 4.0f},        {F::kCloseDistance, 2.0f},
            {F::kCloseRelease, 3.0f},     {F::kIdleTime, 6.0f}};
        for (const auto& [field, value] : fields) ram.set_f32(follower + field, value);
        ram.set_f32(follower + F::kHeadingCoefficients, 1.0f);    // heading factor 1
        ram.set_f32(follower + F::kDistanceCoefficients, 1.0f);   // distance factor 1
        ram.set_f32(math_data::kDistanceValueLow, 0.0f);
        ram.set_f32(math_data::kDistanceValueHigh, 10.0f);
        ram.set_word(follower + F::kMoveAnimation, kMove);
        ram.set_word(follower + F::kIdleAnimation, kIdleDef);
        ram.set_word(follower + F::kFaceAnimation, kFace);
        // Larger than the give-up distance 30, so the no-player case roams by default.
        ram.set_f32(D::kNoPlayerDistance, 1000.0f);
        ram.set_f32(D::kNoticeTime, 1.0f);
        ram.set_f32(D::kFollowGiveUpTime, 5.0f);
        ram.set_f32(D::kSpeedDrawHigh, 2.0f);
        ram.set_f32(D::kDecisionDrawHigh, 2.0f);
        // A decision at time t sets the next one to t + 3; deciding at kNow + 100 gives kNow +
        // 103.
        ram.set_f32(D::kDecisionCoefficients, 3.0f);   // next decision 3 s later
        curve(ram, D::kWanderCurve, 0.5f, 0.0f, 0.0f, 1.0f);
        curve(ram, D::kPitchLowCurve, -0.25f, 0.0f, -1.0f, 1.0f);
        curve(ram, D::kPitchHighCurve, 0.25f, 0.0f, -1.0f, 1.0f);
        curve(ram, D::kSpeedCurve, 0.0f, 2.0f, 0.0f, 5.0f);   // speed 2 x the draw
        curve(ram, D::kMoveRateCurve, 0.0f, 1.0f, 0.0f, 5.0f);
        // At x = 100 the hero is past both the notice distance 20 and the give-up distance 30, so
        // roaming does not turn into following.
        place(hero, 100.0f, 0.0f, 0.0f);
        set_time(kNow);
        // The follower has roamed for 10 s, and its next decision is 100 s away, so an ordinary
        // update makes no decision.
        ram.set_word(follower + F::kState, F::kRoam);
        ram.set_f32(follower + F::kStateTime, kNow - 10.0f);
        ram.set_f32(follower + F::kNextDecision, kNow + 100.0f);
    }
    void set_time(float t) { ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t); }
    void place(uint32_t o, float x, float y, float z) {
        ram.set_f32(o + GameObject::kWorldPosition, x);
        ram.set_f32(o + GameObject::kWorldPosition + 4, y);
        ram.set_f32(o + GameObject::kWorldPosition + 8, z);
    }
    // Runs one frame with dt = 1/30.
    void update() { Call(ram).args({follower, f32_bits(1.0f / 30.0f)}).run(func_800442F4); }
    int32_t state() const { return static_cast<int32_t>(ram.word(follower + F::kState)); }
    // Sets the state and backdates its start, so `since` seconds have passed at kNow.
    void put(int32_t s, float since) {
        ram.set_word(follower + F::kState, static_cast<uint32_t>(s));
        ram.set_f32(follower + F::kStateTime, kNow - since);
    }
    void set_flags(uint32_t flags) { ram.set_word(follower + GameObject::kFlags, flags); }
    // Writes the high word first, matching how the game reads a double from two words.
    void set_f64(uint32_t at, double v) {
        const auto bits = std::bit_cast<uint64_t>(v);
        ram.set_words(at, {static_cast<uint32_t>(bits >> 32), static_cast<uint32_t>(bits)});
    }
    uint32_t follower = 0, hero = 0, volume = 0;
};

TEST_F(FollowerTest, WithoutAPlayerTheDistanceIsTheConstant) {
    struct Case {
        float constant;
        int32_t next;
    };
    // A constant of 1000 lies beyond the notice distance 20 and keeps it roaming; 10 lies within
    // it and starts following.
    for (const Case c : {Case{1000.0f, F::kRoam}, Case{10.0f, F::kFollow}}) {
        SetUp();
        ram.set_word(menu_words::kPlayerObject, 0);
        ram.set_f32(D::kNoPlayerDistance, c.constant);
        update();
        EXPECT_EQ(state(), c.next) << c.constant;
    }
    // Following without a player: the constant beyond the give-up distance sends it roaming.
    ram.set_f32(D::kNoPlayerDistance, 1000.0f);
    // This runs on the state left by the last case, with the player still removed.
    put(F::kFollow, 0.0f);
    update();
    EXPECT_EQ(state(), F::kRoam);
}

TEST_F(FollowerTest, RoamingDecidesOnlyOnceItsTimeHasPassed) {
    ram.set_f32(follower + F::kSpeed, 0.75f);
    const uint32_t before = ram.word(follower + F::kTarget);
    // At kNow + 99, one second before the decision is due, no draw happens and the speed and
    // target stay as they were.
    set_time(kNow + 99.0f);
    update();
    EXPECT_EQ(draws, 0);
    EXPECT_EQ(ram.f32(follower + F::kSpeed), 0.75f);
    EXPECT_EQ(ram.word(follower + F::kTarget), before);
    // Exactly at the due time the decision runs, so reaching the time is enough.
    set_time(kNow + 100.0f);
    update();
    EXPECT_EQ(draws, 4);   // turn, pitch, speed, wait
    EXPECT_EQ(ram.f32(follower + F::kSpeed), 2.0f);   // speed curve of the middle draw 1
    EXPECT_EQ(ram.f32(follower + F::kNextDecision), kNow + 103.0f);
    // After the decision the next one is three seconds away, so one second later nothing is drawn.
    set_time(kNow + 101.0f);
    update();
    EXPECT_EQ(draws, 4);
}

// With the held flag, every state except 5 and 6 becomes held; without the in-volume flag, the
// listed states become idle. Held wins when both flags are set.
TEST_F(FollowerTest, FlagsForceTheStateEveryFrameOutsideFiveAndSix) {
    struct Case {
        int32_t from;
        uint32_t flags;
        int32_t after;
    };
    // The player between the close distance and its release, little time in state: no
    // transition follows the override.
    const Case cases[] = {
        {F::kRoam, F::kFlagHeld | F::kFlagInVolume, F::kHeld}, {F::kFollow, F::kFlagHeld, F::kHeld},
        {F::kApproach, F::kFlagHeld, F::kHeld},                {F::kIdle, F::kFlagHeld, F::kHeld},
        {F::kHeld, F::kFlagHeld, F::kHeld},                    {F::kClose, F::kFlagHeld, F::kClose},
        {F::kTooLong, F::kFlagHeld, F::kTooLong},              {F::kRoam, 0, F::kIdle},
        {F::kFollow, 0, F::kIdle},                             {F::kHeld, 0, F::kIdle},
    };
    for (const Case& c : cases) {
        SetUp();
        // The hero at 2.5 lies between the close distance 2 and its release 3, and only 0.5 s has
        // passed in the state, so nothing else moves the state.
        place(hero, 2.5f, 0.0f, 0.0f);   // between the close and its release distance
        put(c.from, 0.5f);
        set_flags(c.flags);
        // Three frames show that the override holds on every frame, not only the first.
        for (int frame = 0; frame < 3; frame++) {
            update();
            EXPECT_EQ(state(), c.after) << c.from << " " << c.flags << " frame " << frame;
        }
    }
}

TEST_F(FollowerTest, HeldStateTimesOutThroughTheParentRoutine) {
    set_flags(F::kFlagHeld);
    // After 3 s the held state stays; after 5 s it ends.
    put(F::kHeld, 3.0f);
    update();
    EXPECT_EQ(state(), F::kHeld);
    EXPECT_TRUE(std::find(events.begin(), events.end(), "parent routine") == events.end());
    put(F::kHeld, 5.0f);
    update();
    EXPECT_EQ(state(), F::kRoam);
    EXPECT_EQ(std::count(events.begin(), events.end(), "parent routine"), 1);
    // The held flag is still set, so the next frame forces the held state again.
    update();   // the flag forces 4 again next frame
    EXPECT_EQ(state(), F::kHeld);
}

TEST_F(FollowerTest, FollowTargetNeverAboveTheVolumeLevel) {
    ram.set_word(follower + F::kVolume, volume);
    // With the height offset 1, the cap is 5. With the hero at x = 12, z = 12, the target's z/x is
    // 5/12; at z = 3, below the cap, it stays 3/12.
    ram.set_f32(volume + F::kVolumeLevel, 4.0f);   // cap at 4 + 1
    struct Case {
        float player_z, target_z;
    };
    for (const Case c : {Case{12.0f, 5.0f}, Case{3.0f, 3.0f}}) {
        place(hero, 12.0f, 0.0f, c.player_z);
        put(F::kFollow, 0.0f);
        update();
        ASSERT_EQ(state(), F::kFollow);
        const float x = ram.f32(follower + F::kTarget), z = ram.f32(follower + F::kTarget + 8);
        // Only the ratio of z to x is checked, so the target's length does not matter.
        EXPECT_NEAR(z / x, c.target_z / 12.0f, 1e-6f) << c.player_z;
    }
    // Before the volume message there is no level to cap at (the game read one through 0).
    ram.set_word(follower + F::kVolume, 0);
    place(hero, 12.0f, 0.0f, 12.0f);
    update();
    EXPECT_NEAR(ram.f32(follower + F::kTarget + 8) / ram.f32(follower + F::kTarget), 1.0f, 1e-6f);
}

// Without a player a facing state keeps its orientation target (the game read the player
// through 0) and still stops.
TEST_F(FollowerTest, FacingWithoutAPlayerKeepsTheTargetAndStops) {
    ram.set_word(menu_words::kPlayerObject, 0);
    // Held and in the volume, so the follower enters the facing state without a player to face.
    set_flags(F::kFlagHeld | F::kFlagInVolume);
    ram.set_f32(follower + F::kSpeed, 2.0f);
    ram.set_f32(follower + F::kTarget, 0.25f);
    update();
    EXPECT_EQ(state(), F::kHeld);
    EXPECT_EQ(ram.f32(follower + F::kTarget), 0.25f);
    EXPECT_EQ(ram.f32(follower + F::kSpeed), 0.0f);
}

TEST_F(FollowerTest, NoControlledActorCountsItsFlagAsClear) {
    // The hero at 5 is inside the approach distance 8.
    place(hero, 5.0f, 0.0f, 0.0f);   // nearer than the approach distance 8
    struct Case {
        bool actor, in_volume;
        float since;
        int32_t next;
    };
    // A single actor is reused for all cases; only the value returned as the controlled actor and
    // its flags change.
    const uint32_t actor = new_object(kPlainClass, 0, 0);
    // With no actor, or with an actor outside the volume, the follower approaches. An actor in the
    // volume keeps it following until 6 s exceeds the follow give-up time 5, when it roams.
    for (const Case c : {Case{false, false, 0.0f, F::kApproach}, Case{true, false, 0.0f, F::kApproach},
                         Case{true, true, 0.0f, F::kFollow}, Case{true, true, 6.0f, F::kRoam}}) {
        controlled = c.actor ? actor : 0;
        ram.set_word(actor + GameObject::kFlags, c.in_volume ? F::kFlagInVolume : 0);
        put(F::kFollow, c.since);
        update();
        EXPECT_EQ(state(), c.next) << c.actor << c.in_volume << c.since;
    }
}

TEST_F(FollowerTest, AnimationSwitchesOnceThenOnlyItsRateChanges) {
    ram.set_f32(follower + F::kSpeed, 0.75f);
    // Only the top bit is expected to be cleared by the switch; the low bit stays.
    ram.set_word(follower + PhysicsBody::kSolverFlags, 0x80000001u);
    // The rate is speed over follow scale: 0.75 / 1.
    update();   // roaming: the move animation at the rate of speed / scale
    EXPECT_EQ(events, std::vector<std::string>{"switch " + num(kMove) + " 0.750000"});
    EXPECT_EQ(ram.word(follower + PhysicsBody::kSolverFlags), 1u);
    events.clear();
    update();
    EXPECT_EQ(events, std::vector<std::string>{"rate " + num(kMove) + " 0.750000"});
    events.clear();
    set_flags(0);   // out of the volume: idle, its own animation at the idle curve's rate
    // The idle rate curve is planted before the update that switches, so the switch logs its 0.5.
    curve(ram, D::kIdleRateCurve, 0.5f, 0.0f, 0.0f, 1.0f);
    update();
    EXPECT_EQ(state(), F::kIdle);
    EXPECT_EQ(events, std::vector<std::string>{"switch " + num(kIdleDef) + " 0.500000"});
}

// The drag of the motion pass on a still body in still water with no wanted speed, read as the
// velocity change the pass hands to the body.
TEST_F(FollowerTest, DragStopsAtZeroAndNeverTurnsAComponentOver) {
    // Fluid factor 1 and zero vertical gravity, so no lift mixes into the velocity change.
    ram.set_f32(follower + PhysicsBody::kFluidFactor, 1.0f);
    ram.set_f32(world + GameWorld::kGravity + 8, 0.0f);   // no lift to mix in
    ram.set_f32(D::kLeastDepth, 0.0f);
    ram.set_f32(D::kForwardBand, 100.0f);
    ram.set_f32(D::kVelocityBlend, 1.0f);
    // A zero effect depth keeps the splash from firing in this test.
    ram.set_words(D::kEffectDepth, {0, 0});   // f64 0: no splash effect
    struct Case {
        float coefficient, v, expected;
    };
    // depth 0.5, dt 0.1: the drag takes 0.05 x c of each component.
    for (const Case c : {Case{1000.0f, 3.0f, 0.0f}, Case{1000.0f, -3.0f, 0.0f}, Case{10.0f, 3.0f, 2.5f}, Case{10.0f, -3.0f, -2.5f}}) {
        for (uint32_t k = 0; k < 3; k++) {
            // The three drag rows lie 12 bytes apart; every row, and the outer drag, get the same
            // coefficient.
            ram.set_f32(follower + F::kForwardDrag + 12 * k, c.coefficient);
            ram.set_f32(follower + GameObject::kVelocity + 4 * k, c.v);
        }
        ram.set_f32(follower + F::kOuterDrag, c.coefficient);
        // Acceleration is cleared so each case reads only what this pass produced.
        for (uint32_t k = 0; k < 3; k++) ram.set_f32(follower + PhysicsBody::kLinearAcceleration + 4 * k, 0.0f);
        Call(ram).args({follower, volume, f32_bits(0.1f)}).run(func_80044D78);
        for (uint32_t k = 0; k < 3; k++) {
            // The velocity plus the change the pass produced is the resulting velocity on that
            // axis.
            EXPECT_NEAR(c.v + ram.f32(follower + PhysicsBody::kLinearAcceleration + 4 * k), c.expected, 1e-5f)
                << c.coefficient << " " << c.v << " axis " << k;
        }
    }
}

// The lift of the motion pass: depth x mass against gravity, as far as the constraint allows; and
// the splash effect only while breaking the surface fast enough.
TEST_F(FollowerTest, LiftThroughTheConstraintAndTheSplashWhileBreakingTheSurface) {
    // Fluid factor 2 serves as the mass in the lift: depth × 2 × gravity 10. Depth 0.25 gives 5,
    // and depth 0.75 gives 15.
    ram.set_f32(follower + PhysicsBody::kFluidFactor, 2.0f);
    ram.set_f32(world + GameWorld::kGravity + 8, -10.0f);
    ram.set_f32(D::kLeastDepth, 0.0f);
    ram.set_f32(D::kVelocityBlend, 1.0f);
    // Effect thresholds: a depth of 0.5 and a splash value of 1. The effect size scale is 0.5.
    set_f64(D::kEffectDepth, 0.5);
    set_f64(D::kEffectSplash, 1.0);
    set_f64(D::kEffectSize, 0.5);
    ram.set_f32(follower + PhysicsBody::kBoundsHigh, 2.0f);       // box 2 x 4: size (2 + 4) / 2
    ram.set_f32(follower + PhysicsBody::kBoundsHigh + 4, 4.0f);
    const uint32_t hit = 0x80760000 + 0x3000;
    struct Case {
        uint32_t mode;
        float depth, splash;
        float lift;
        bool effect;
    };
    // depth 0.25, mass 2: (0, 0, 5) kept by a free constraint, removed by a locked one.
    for (const Case c : {Case{PhysicsBody::kModeFree, 0.25f, 2.0f, 5.0f, true}, Case{PhysicsBody::kModeLocked, 0.25f, 2.0f, 0.0f, true},
                         Case{PhysicsBody::kModeFree, 0.25f, 0.5f, 5.0f, false}, Case{PhysicsBody::kModeFree, 0.75f, 2.0f, 15.0f, false}}) {
        events.clear();
        depth = c.depth;
        surface_hit = hit;
        ram.set_f32(hit + FluidSurfaceHit::kSplashValue, c.splash);
        ram.set_word(follower + PhysicsBody::kLinearMode, c.mode);
        for (uint32_t k = 0; k < 3; k++) ram.set_f32(follower + PhysicsBody::kLinearAcceleration + 4 * k, 0.0f);
        Call(ram).args({follower, volume, f32_bits(0.1f)}).run(func_80044D78);
        EXPECT_EQ(ram.f32(follower + PhysicsBody::kLinearAcceleration + 8), c.lift) << c.mode << " " << c.depth;
        // Lift only acts on z, so x stays 0.
        EXPECT_EQ(ram.f32(follower + PhysicsBody::kLinearAcceleration), 0.0f);
        EXPECT_EQ(events, c.effect ? std::vector<std::string>{"effect 3.000000"} : std::vector<std::string>{}) << c.splash << " " << c.depth;
    }
}

class FollowerContactTest : public FollowerTest {
protected:
    // Side 0 puts the follower's root on half a and the other root on half b; side 1 swaps them.
    uint32_t contact(uint32_t own_root, uint32_t other_root, int side, std::array<float, 3> normal) {
        quorix_test::ContactSpec fields;
        (side == 0 ? fields.a : fields.b).root = own_root;
        (side == 0 ? fields.b : fields.a).root = other_root;
        fields.normal = normal;
        return quorix_test::ContactListWriter(ram, kContacts, 0x1000).record(fields);
    }
    // Runs the contact callback with the follower's half index as the third argument.
    void touch(uint32_t record, int side) { Call(ram).args({follower, record, static_cast<uint32_t>(side)}).run(func_80045250); }
};

TEST_F(FollowerContactTest, TouchingThePlayerGivesSixWithItsTimeUsedUp) {
    // Without the volume flag and without the held flag, touching the player moves the state to 6.
    ram.set_f32(D::kPlayerTouchExtra, 0.5f);
    set_flags(0);
    put(F::kRoam, 2.0f);
    // With 2 s already spent, the state time moves back to 4.5 s ago.
    touch(contact(follower, hero, 1, {0, 0, 1}), 1);
    EXPECT_EQ(state(), F::kTooLong);
    EXPECT_EQ(ram.f32(follower + F::kStateTime), kNow - 4.5f);
    // From 4.5 s ago, a second touch moves it to 9 s ago.
    touch(contact(follower, hero, 0, {0, 0, 1}), 0);   // a second touch moves it further back
    EXPECT_EQ(state(), F::kTooLong);
    EXPECT_EQ(ram.f32(follower + F::kStateTime), kNow - 9.0f);
    // The next update ends state 6 through the parent's routine.
    set_flags(F::kFlagInVolume);
    update();
    EXPECT_EQ(state(), F::kRoam);
    EXPECT_EQ(std::count(events.begin(), events.end(), "parent routine"), 1);
}

TEST_F(FollowerContactTest, HeldOrInAVolumeTheTouchDoesNotEndTheState) {
    // With either flag set, the touch leaves both the idle state and its start time as they were.
    for (const uint32_t flags : {F::kFlagInVolume, F::kFlagHeld}) {
        set_flags(flags);
        put(F::kIdle, 2.0f);
        touch(contact(follower, hero, 0, {0, 0, 1}), 0);
        EXPECT_EQ(state(), F::kIdle);
        EXPECT_EQ(ram.f32(follower + F::kStateTime), kNow - 2.0f);
    }
}

TEST_F(FollowerContactTest, ContactAheadWhileRoamingMakesTheDecisionDue) {
    const uint32_t rock = new_object(kPlainClass, 0, 0);
    struct Case {
        int side;
        float normal_x;
        bool due;
    };
    // Forward is +x; f = normal . forward. Side-on (f = 0) only for half 1.
    for (const Case c : {Case{0, 0.0f, false}, Case{1, 0.0f, true}, Case{0, -1.0f, true}, Case{1, -1.0f, false},
                         Case{0, 1.0f, false}, Case{1, 1.0f, true}}) {
        ram.set_f32(follower + F::kNextDecision, kNow + 100.0f);
        // Where the x part is 0, a y of 1 keeps the normal at unit length.
        touch(contact(follower, rock, c.side, {c.normal_x, c.normal_x == 0.0f ? 1.0f : 0.0f, 0.0f}), c.side);
        EXPECT_EQ(ram.f32(follower + F::kNextDecision), c.due ? kNow : kNow + 100.0f) << c.side << " " << c.normal_x;
    }
    // The same side-on contact does nothing outside roaming.
    put(F::kFollow, 0.0f);   // only while roaming
    ram.set_f32(follower + F::kNextDecision, kNow + 100.0f);
    touch(contact(follower, rock, 1, {0, 1, 0}), 1);
    EXPECT_EQ(ram.f32(follower + F::kNextDecision), kNow + 100.0f);
}

TEST_F(FollowerContactTest, VolumeMessageNamingThisFollowerOnly) {
    // The argument holds the volume in its first word and the named object in its second.
    const uint32_t argument = kContacts + 0x2000, other = new_object(kPlainClass, 0, 0);
    ram.set_word(argument, volume);
    ram.set_word(argument + 4, other);
    // Message 20 naming another object stores nothing. Message 19 stores nothing even when it
    // names the follower. Only message 20 naming the follower stores the volume, and every message
    // also goes to the parent.
    Call(ram).args({follower, F::kVolumeMessage, argument}).run(func_800451F0);
    EXPECT_EQ(ram.word(follower + F::kVolume), 0u);
    ram.set_word(argument + 4, follower);
    Call(ram).args({follower, 19, argument}).run(func_800451F0);
    EXPECT_EQ(ram.word(follower + F::kVolume), 0u);
    Call(ram).args({follower, F::kVolumeMessage, argument}).run(func_800451F0);
    EXPECT_EQ(ram.word(follower + F::kVolume), volume);
    EXPECT_EQ(events, (std::vector<std::string>{"parent message 20", "parent message 19", "parent message 20"}));
}

TEST_F(FollowerContactTest, IdlePushAlongTheContactFrameOnlyInStateThree) {
    ram.set_f32(D::kPushLow, -2.0f);
    // The middle draw of −2..4 is 1; a = b = 1 and c = −1, per the existing comment.
    ram.set_f32(D::kPushHigh, 4.0f);   // middle draws: a = b = 1, c = -1
    const uint32_t rock = new_object(kPlainClass, 0, 0);
    for (const int side : {0, 1}) {
        put(F::kIdle, 0.0f);
        draws = 0;
        const uint32_t record = contact(follower, rock, side, {0, 0, 1});
        // In the idle state, three draws are taken.
        Call(ram).args({follower, record, static_cast<uint32_t>(side)}).run(func_80045370);
        EXPECT_EQ(draws, 3);
        // Each half of the record is 0x30 bytes, so the follower's point velocity is found by its
        // side.
        const uint32_t own = record + 0x30 * static_cast<uint32_t>(side) + ContactRecord::kPointVelocity;
        // n is the normal seen from the follower's half; c pushes against it, a and b across.
        const float n = side == 0 ? 1.0f : -1.0f;
        EXPECT_NEAR(ram.f32(own + 8), -n, 1e-6f) << side;
        const float across = ram.f32(own) * ram.f32(own) + ram.f32(own + 4) * ram.f32(own + 4);
        // The squares of the two components across the normal add up to a² + b² = 2.
        EXPECT_NEAR(across, 2.0f, 1e-5f) << side;
        put(F::kRoam, 0.0f);
        draws = 0;
        // While roaming, nothing is drawn.
        Call(ram).args({follower, record, static_cast<uint32_t>(side)}).run(func_80045370);
        EXPECT_EQ(draws, 0);
    }
}

TEST_F(FollowerTest, LoadCopiesTheTuningAndEntersRoaming) {
    const uint32_t fresh = new_object(kFollowerClass, 0, 0);
    ram.set_f32(D::kFollowScale, 1.5f);
    ram.set_f32(D::kReleaseDistance, 7.0f);
    ram.set_f32(D::kVerticalDrag + 8, 0.25f);
    // Bindings of ids no object has, so nothing is bound.
    for (uint32_t i = 0; i < 3; i++) ram.set_words(D::kBindings + 16 * i, {0, 9999, 0, F::kMoveAnimation + 4 * i});
    Call(ram).args({fresh, 0, 0}).run(func_80044190);
    EXPECT_EQ(ram.word(fresh + F::kWord230), 3u);
    EXPECT_EQ(ram.f32(fresh + F::kFollowScale), 1.5f);
    // The expectations pair these loaded fields with planted data values: approach distance with
    // the planted follow scale and idle time with the planted release distance.
    EXPECT_EQ(ram.f32(fresh + F::kApproachDistance), 1.5f);
    EXPECT_EQ(ram.f32(fresh + F::kReleaseDistance), 7.0f);
    EXPECT_EQ(ram.f32(fresh + F::kIdleTime), 7.0f);
    EXPECT_EQ(ram.f32(fresh + F::kVerticalDrag + 8), 0.25f);
    EXPECT_EQ(static_cast<int32_t>(ram.word(fresh + F::kState)), F::kRoam);
    // Loading starts roaming with the state time set to now.
    EXPECT_EQ(ram.f32(fresh + F::kStateTime), kNow);
    // Of the logging routines, only the model call runs during the load.
    EXPECT_EQ(events, std::vector<std::string>{"model"});
}

} // namespace
