// The catchable hopper: the state setter (same state, shared timeline rate, message 226 once, the
// stop's heading from the roll vector), the idle decision on the game's strict draw test, the
// return home, the player on a parent, a table of each state's update (its decision, the calls on
// the way and what it writes), the flee's roll, catching and carrying through the player's
// take-and-drop routine (a stand-in that sets states 7 and 6 as the player's code does), the
// picked-up state without a timeline, and the carried orientation its world-step pass builds with
// the real matrix routines (the body's steering routines it hands that orientation to are
// recorders). The random draws, the support query, the sound, the timelines, the velocity setters,
// the leash and the body update are stand-ins here (recorders, or empty where nothing is checked;
// the random floats give their low bounds, or their high ones where a case asks); the slots test
// runs them for real.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/animation.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/creatures.h"
#include "quorix_game/matrix.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/player.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"

namespace {

std::vector<std::string> events;
uint32_t draw = 0, supported = 1;
float lift = 0.0f;   // the vertical speed last handed to obj_set_velocity_xyz
bool draw_high = false;          // the random floats give their high bounds (else their low ones)
float jump_lift = -1.0f;         // the vertical speed of the jump last handed to the leash (-1: none)
std::vector<int32_t> self_ids;   // the self id of every timeline started
std::string num(uint64_t v) { return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(v))); }
void quiet(uint8_t*, mivora_context*) {}

} // namespace

QUORIX_TEST_FAKE void func_80080E80(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80091C98(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80084704(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80098E68(uint8_t*, mivora_context* ctx) { ctx->r2 = draw; }
QUORIX_TEST_FAKE void func_80098ED4(uint8_t*, mivora_context* ctx) { ctx->f0.fl = draw_high ? ctx->f14.fl : ctx->f12.fl; }
QUORIX_TEST_FAKE void func_800848A4(uint8_t*, mivora_context* ctx) { ctx->r2 = supported; }
QUORIX_TEST_FAKE void func_80081B10(uint8_t*, mivora_context*) { events.push_back("home"); }
QUORIX_TEST_FAKE void func_8009067C(uint8_t*, mivora_context* ctx) { events.push_back("at " + num(ctx->r5)); }
QUORIX_TEST_FAKE void obj_set_velocity_xyz(uint8_t*, mivora_context* ctx) {
    events.push_back("velocity");
    lift = std::bit_cast<float>(static_cast<uint32_t>(ctx->r7));
}
QUORIX_TEST_FAKE void set_vec3f_components(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t out = static_cast<uint32_t>(ctx->r4);
    mivora::write_u32(rdram, out, static_cast<uint32_t>(ctx->r5));
    mivora::write_u32(rdram, out + 4, static_cast<uint32_t>(ctx->r6));
    mivora::write_u32(rdram, out + 8, static_cast<uint32_t>(ctx->r7));
}
QUORIX_TEST_FAKE void vec3f_safe_normalize(uint8_t*, mivora_context*) {}
// The leash (home, radius, position, flight time, jump vector on the stack at +16).
QUORIX_TEST_FAKE void func_80038468(uint8_t* rdram, mivora_context* ctx) {
    events.push_back("landing");
    jump_lift = mivora::read_f32(rdram, mivora::read_u32(rdram, static_cast<uint32_t>(ctx->r29) + 16) + 8);
}
QUORIX_TEST_FAKE void func_80024508(uint8_t*, mivora_context* ctx) {
    events.push_back("start " + num(ctx->r4));
    self_ids.push_back(static_cast<int32_t>(static_cast<uint32_t>(ctx->r6)));
}
QUORIX_TEST_FAKE void func_80024BF8(uint8_t*, mivora_context* ctx) { events.push_back("stop " + num(ctx->r4)); }
QUORIX_TEST_FAKE void func_80024938(uint8_t* rdram, mivora_context* ctx) {
    events.push_back("rate " + num(ctx->r4) + " " + std::to_string(mivora::read_f32(rdram, static_cast<uint32_t>(ctx->r29) + 16)));
}
QUORIX_TEST_FAKE void func_8007A2BC(uint8_t*, mivora_context* ctx) { events.push_back("text " + num(ctx->r5)); }
// The body's world-step pass and its position steering; the orientation steering keeps the
// target orientation it was handed.
namespace {
std::vector<float> steered;
} // namespace
QUORIX_TEST_FAKE void func_8008080C(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80080500(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80080684(uint8_t* rdram, mivora_context* ctx) {
    steered.clear();
    const uint32_t target = static_cast<uint32_t>(ctx->r5);
    for (uint32_t k = 0; target != 0 && k < 9; k++) steered.push_back(mivora::read_f32(rdram, target + 4 * k));
}
// The player's take and drop: a hopper taken goes to state 7, dropped to state 6.
QUORIX_TEST_FAKE void func_80059204(uint8_t* rdram, mivora_context* ctx) {
    using namespace quorix::game;
    const uint32_t hero = static_cast<uint32_t>(ctx->r4), object = static_cast<uint32_t>(ctx->r5);
    const uint32_t held = mivora::read_u32(rdram, hero + Player::kRidden);
    events.push_back(object != 0 ? "take" : "drop");
    mivora::write_u32(rdram, hero + Player::kRidden, object);
    call(rdram, ctx, func_80055F14, {object != 0 ? object : held, static_cast<uint32_t>(object != 0 ? 7 : 6)});
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace H = CatchableHopper;
namespace D = hopper_data;

constexpr uint32_t kHopperClass = 0x80740000, kPlainClass = 0x80740100, kFunctions = 0x80741000;
constexpr uint32_t kNotice = 0x80750000, kPick = 0x80750100, kDrop = 0x80750200, kCarry = 0x80750300;

class HopperTest : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        events.clear();
        draw = 0;
        supported = 1;
        draw_high = false;
        jump_lift = -1.0f;
        self_ids.clear();
        ClassBuilder(ram, kHopperClass).id(30).instance_size(0x320).slot(ObjectClass::kMessage, quiet, kFunctions)
            .slot(ObjectClass::kSetVelocity, quiet, kFunctions + 4);
        ClassBuilder(ram, kPlainClass).id(31).instance_size(0x900).slot(ObjectClass::kMessage, quiet, kFunctions);
        hopper = new_object(kHopperClass, 0, 0);
        ram.set_word(hopper + H::kState, 0);
        ram.set_word(hopper + H::kNoticeTimeline, kNotice);
        ram.set_word(hopper + H::kPickUpTimeline, kPick);
        ram.set_word(hopper + H::kDropTimeline, kDrop);
        ram.set_word(hopper + H::kCarryTimeline, kCarry);
        ram.set_f32(hopper + H::kHomeRadius, 10.0f);
        ram.set_f32(hopper + H::kIdleTime, 1.0f);
        ram.set_f32(hopper + H::kRecoverTime, 1.0f);
        ram.set_f32(hopper + H::kNoticeDistance, 8.0f);
        ram.set_f32(hopper + H::kRollTime, 5.0f);
        ram.set_f32(hopper + H::kNextAmbient, 1000.0f);
        ram.set_word(hopper + H::kRunChance, 50);
        ram.set_word(hopper + H::kGoOnChance, 15);
        ram.set_f32(D::kFarAway, 1.0e6f);
        ram.set_f32(D::kNoticeRate, 1.0f);
        ram.set_f32(D::kCarryRate, 0.5f);
        ram.set_f32(D::kHandRate, 2.0f);
        ram.set_f32(world + GameWorld::kGravity + 8, -10.0f);
        hero = new_object(kPlainClass, 0, 0);
        ram.set_word(menu_words::kPlayerObject, hero);
        place(hero, 100.0f, 0.0f);
        set_time(50.0f);
    }
    void set_time(float t) { ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t); }
    void place(uint32_t o, float x, float y) {
        ram.set_f32(o + GameObject::kWorldPosition, x);
        ram.set_f32(o + GameObject::kWorldPosition + 4, y);
    }
    void set_state(int32_t s) { Call(ram).args({hopper, static_cast<uint32_t>(s)}).run(func_80055F14); }
    void update(float dt = 1.0f / 30.0f) { Call(ram).args({hopper, f32_bits(dt)}).run(func_800561D4); }
    void set_vec(uint32_t at, const kit::Vec3& v) {
        for (uint32_t k = 0; k < 3; k++) ram.set_f32(at + 4 * k, v[k]);
    }
    kit::Vec3 vec(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    // The player's holder at (x, y, z) and the two radii (1 each unless a case sets them apart).
    void give_holder(float x, float y, float hopper_radius = 1.0f, float holder_radius = 1.0f, float z = 0.0f) {
        const uint32_t holder = new_object(kPlainClass, 0, 0);
        ram.set_word(hero + Player::kLowerBody, holder);
        ram.set_f32(holder + PhysicsBody::kSphereRadius, holder_radius);
        ram.set_f32(hopper + PhysicsBody::kSphereRadius, hopper_radius);
        place(holder, x, y);
        ram.set_f32(holder + GameObject::kWorldPosition + 8, z);
    }
    int32_t state() const { return static_cast<int32_t>(ram.word(hopper + H::kState)); }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    uint32_t hopper = 0, hero = 0;
};
using Events = std::vector<std::string>;

TEST_F(HopperTest, SameStateDoesNothingAndNoticeThenFleeOnlyChangesTheRate) {
    set_state(H::kIdle);
    EXPECT_TRUE(take().empty());
    set_state(H::kNotice);
    EXPECT_EQ(take(), (Events{"at 100", "velocity", "start " + num(kNotice)}));
    set_time(51.0f);
    set_state(H::kFlee);
    EXPECT_EQ(take(), (Events{"rate " + num(kNotice) + " 0.000000"}));
    EXPECT_EQ(ram.f32(hopper + H::kStateTime), 51.0f);
    set_state(H::kHalt);   // no timeline: the old one stops
    EXPECT_EQ(take(), (Events{"stop " + num(kNotice)}));
    EXPECT_EQ(ram.word(hopper + H::kCurrent), 0u);
}

TEST_F(HopperTest, FirstCarryShowsMessage226Once) {
    ram.set_word(menu_words::kPackedProgress, 0x100);
    set_state(H::kCarried);
    EXPECT_EQ(take(), (Events{"text 226", "start " + num(kCarry)}));
    EXPECT_EQ(ram.word(menu_words::kPackedProgress), 0x110u);
    set_state(H::kRecover);
    take();
    set_state(H::kCarried);
    EXPECT_EQ(take(), (Events{"stop " + num(kDrop), "start " + num(kCarry)}));
}

TEST_F(HopperTest, IdleDrawOfExactlyTheChanceHopsBelowItRuns) {
    struct Case {
        uint32_t draw;
        int32_t state;
    };
    for (const Case& c : {Case{50, H::kIdle}, Case{49, H::kRoam}}) {
        SetUp();
        draw = c.draw;
        set_time(52.0f);   // idle time of 1 passed since 50
        ram.set_f32(hopper + H::kStateTime, 50.0f);
        update();
        EXPECT_EQ(state(), c.state) << c.draw;
        const Events e = take();
        if (c.state == H::kIdle) {
            EXPECT_EQ(e, (Events{"at 101", "velocity"}));
            EXPECT_EQ(ram.f32(hopper + H::kStateTime), 52.0f);
        } else {
            EXPECT_EQ(e, Events{"landing"});   // the first jump of the run
        }
    }
}

TEST_F(HopperTest, DecisionOnlyOnceTheIdleTimePassedAndKnockedFarGoesHome) {
    ram.set_f32(hopper + H::kStateTime, 49.5f);
    update();
    EXPECT_TRUE(take().empty());
    place(hopper, 25.0f, 0.0f);   // beyond twice the home radius
    set_time(60.0f);
    update();
    EXPECT_EQ(take(), Events{"home"});
    EXPECT_EQ(state(), H::kIdle);
}

TEST_F(HopperTest, PlayerOnAParentIsNeverNoticed) {
    place(hero, 3.0f, 0.0f);
    ram.set_word(hero + GameObject::kParent, hopper);
    ram.set_f32(hopper + H::kStateTime, 50.0f);
    update();
    EXPECT_EQ(state(), H::kIdle);
    ram.set_word(hero + GameObject::kParent, 0);
    update();
    EXPECT_EQ(state(), H::kNotice);
}

TEST_F(HopperTest, CaughtWhileFleeingThenDroppedFarFromHome) {
    const uint32_t holder = new_object(kPlainClass, 0, 0);
    ram.set_word(hero + Player::kLowerBody, holder);
    ram.set_f32(holder + PhysicsBody::kSphereRadius, 1.0f);
    ram.set_f32(hopper + PhysicsBody::kSphereRadius, 1.0f);
    set_state(H::kFlee);
    place(holder, 1.5f, 0.0f);
    take();
    update();
    EXPECT_EQ(state(), H::kPickedUp);
    EXPECT_EQ(take().front(), "take");
    // Mended: picked up with no definition counts as ended.
    ram.set_word(hopper + H::kCurrent, 0);
    update();
    EXPECT_EQ(state(), H::kCarried);
    place(hopper, 30.0f, 0.0f);
    update();
    EXPECT_EQ(state(), H::kRecover);
    EXPECT_EQ(ram.word(hero + Player::kRidden), 0u);
}

// Carried, the target orientation is the turn by +0x310 about the reference axis followed by the
// player's rotation (turn x player, row vectors). Both players are turned: an unturned one gives
// the same matrix in either order.
TEST_F(HopperTest, CarriedTheTargetOrientationIsTheTurnThenThePlayersRotation) {
    using M3 = std::array<std::array<double, 3>, 3>;
    const auto product = [](const M3& a, const M3& b) {
        M3 out{};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                for (int k = 0; k < 3; k++) out[i][j] += a[i][k] * b[k][j];
        return out;
    };
    constexpr double kAngle = 0.5;
    ram.set_f32(kReferenceAxisB, 0.0f);
    ram.set_f32(kReferenceAxisB + 4, 1.0f);
    ram.set_f32(kReferenceAxisB + 8, 0.0f);
    // A row vector turned right-handed about y: x goes towards -z.
    const M3 turn{{{std::cos(kAngle), 0, -std::sin(kAngle)}, {0, 1, 0}, {std::sin(kAngle), 0, std::cos(kAngle)}}};
    struct Case {
        const char* what;
        M3 player;
    };
    const Case cases[] = {{"90 degrees about z", {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}},
                          {"90 degrees about x", {{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t i = 0; i < 3; i++)
            for (uint32_t j = 0; j < 3; j++)
                ram.set_f32(hero + GameObject::kWorldRotation + 12 * i + 4 * j, static_cast<float>(c.player[i][j]));
        ram.set_word(hopper + H::kState, H::kCarried);
        ram.set_f32(hopper + H::kCarryAngle, static_cast<float>(kAngle));
        steered.clear();
        Call(ram).args({hopper, f32_bits(1.0f / 30.0f)}).run(func_800568DC);
        ASSERT_EQ(steered.size(), 9u);
        const M3 expected = product(turn, c.player), other = product(c.player, turn);
        double apart = 0.0;
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) {
                EXPECT_NEAR(steered[3 * i + j], expected[i][j], 1e-6) << "row " << i << " column " << j;
                apart = std::max(apart, std::fabs(expected[i][j] - other[i][j]));
            }
        }
        EXPECT_GT(apart, 0.4) << "the two orders differ for this player";
        EXPECT_EQ(ram.word(hopper + PhysicsBody::kLinearMode), 3u);
        EXPECT_EQ(ram.word(hopper + PhysicsBody::kAngularMode), 3u);
    }
}

// One update of each state as its table gives it, a step of 0.5 at game time 52: home at the
// origin, home radius 10, notice distance 8, idle and recover times 1, roll time 5, run chance 50,
// go-on chance 15 (draws of 0 to 100, strictly below the chance), the time in state 2, the
// player's holder far off with the hopper's radius and its own both 1, unless a case says
// otherwise (the cases that set the two times or the two radii apart tell which one a state
// reads). Each case gives the state decided, what the step called on the way (the
// hop or jump, the notice, the put-back home, the take and drop, the ambient sound, the timeline
// of the state entered, always started with the self id -1) and what it wrote: the heading, the
// next ambient time, the hop's vertical speed, the jump's lift and the pending rebound.
TEST_F(HopperTest, EachStateDecidesItsNextStateAsItsTableGives) {
    enum class Holds { kNothing, kThisHopper, kSomethingElse };
    // Heading 1; the random draws give their low bounds: the hop turns by 0.25, the jump by 0.5 at
    // speed 2 (so it heads 1.5) and lifts at 6; the stop heads for the roll (1, 2). The ambient
    // sound is due at 1000; the notice puts it off by 2, the hop by 3, and a sound played sets it 7
    // after now. A case drawing the high bounds turns the jump by 0.75 at speed 0.75 (the turn's and
    // the speed's shared bound) and lifts it at 9.
    constexpr float kHeading = 1.0f, kHopped = 1.25f, kJumped = 1.5f, kAmbient = 1000.0f, kHopSpeed = 3.0f;
    constexpr float kJumpHigh = 0.75f, kLiftLow = 6.0f, kLiftHigh = 9.0f;
    constexpr float kHopLift = 2.5f;   // the idle hop goes straight up at 2.5
    // The heading, the next ambient time, the vertical speed of a hop or notice and that of a jump
    // (-1: none).
    struct Writes {
        float heading = kHeading, next_ambient = kAmbient, lift = -1.0f, jump_lift = -1.0f;
    };
    const Writes hopped{kHopped, kAmbient + 3.0f, kHopLift}, noticed_writes{kHeading, kAmbient + 2.0f, kHopSpeed},
        jumped{.heading = kJumped, .jump_lift = kLiftLow}, jumped_high{.heading = kHeading + kJumpHigh, .jump_lift = kLiftHigh},
        stopped{std::atan2(1.0f, 2.0f)};
    struct Case {
        const char* what;
        int32_t state;
        kit::Vec3 at{0.0f, 0.0f, 0.0f};          // the hopper's position
        kit::Vec3 requested{0.0f, 0.0f, 0.0f};   // its requested position (+0x3C)
        float player_x = 100.0f, player_y = 0.0f, player_z = 0.0f;
        float in_state = 2.0f;
        float idle_time = 1.0f, recover_time = 1.0f;   // +0x2EC and +0x2F0
        uint32_t draw = 0, supported = 1;
        bool high = false;   // the random floats at their high bounds
        Holds holds = Holds::kNothing;
        // The player's holder and the radii (+0x170) of the hopper and of the holder.
        float holder_x = -50.0f, holder_y = -50.0f, holder_z = 0.0f, hopper_radius = 1.0f, holder_radius = 1.0f;
        float first_rate = -1.0f;   // picked up: the rate of the running timeline's first record; -1: none left
        // A pending rebound (strength 0: none) with its impact time and delay, and the strength left.
        float strength = 0.0f, impact = 0.0f, delay = 0.0f, strength_after = 0.0f;
        float ambient = kAmbient;   // when the ambient sound is due
        int32_t after = 0;
        Events events{};
        Writes writes{};
    };
    const std::string notice = num(kNotice), pick = num(kPick), drop = num(kDrop), carry = num(kCarry);
    const Events hop{"at 101", "velocity"}, noticed{"at 100", "velocity", "start " + notice}, jump{"landing"};
    const Case cases[] = {
        // Idle: put back home only beyond twice the radius, measured in 3D.
        {.what = "idle 15 from home (within twice the radius): the hop", .state = H::kIdle, .at = {15.0f, 0.0f, 0.0f},
         .draw = 50, .after = H::kIdle, .events = hop, .writes = hopped},
        {.what = "idle 15 across and 15 up (21.2 > 20): put back home", .state = H::kIdle, .at = {15.0f, 0.0f, 15.0f},
         .after = H::kIdle, .events = {"home"}},
        // The notice: the player near the hopper (d < 8) and inside the home circle (< 10 from home).
        {.what = "idle away from home, the player near it but 20 from home: not noticed", .state = H::kIdle,
         .at = {15.0f, 0.0f, 0.0f}, .player_x = 20.0f, .draw = 50, .after = H::kIdle, .events = hop,
         .writes = hopped},
        {.what = "idle away from home, the player near it and 9 from home: noticed", .state = H::kIdle,
         .at = {15.0f, 0.0f, 0.0f}, .player_x = 9.0f, .after = H::kNotice, .events = noticed, .writes = noticed_writes},
        {.what = "idle away from home, the player 5 from home but 20 from the hopper: not noticed", .state = H::kIdle,
         .at = {15.0f, 0.0f, 0.0f}, .player_x = -5.0f, .draw = 50, .after = H::kIdle, .events = hop,
         .writes = hopped},
        {.what = "idle away from home, the player 6 from home and 9 from it (within the home radius 10, beyond the "
                 "notice distance 8): not noticed",
         .state = H::kIdle, .at = {15.0f, 0.0f, 0.0f}, .player_x = 6.0f, .draw = 50, .after = H::kIdle, .events = hop,
         .writes = hopped},
        // Both distances of the notice are flat: the player's from the hopper and from home.
        {.what = "idle, the player 6 across and 6 above (8.5 in 3D): noticed", .state = H::kIdle, .player_x = 6.0f,
         .player_z = 6.0f, .after = H::kNotice, .events = noticed, .writes = noticed_writes},
        {.what = "idle 3 up, the player 5 across and 4 below home (8.6 from it in 3D): noticed", .state = H::kIdle,
         .at = {0.0f, 0.0f, 3.0f}, .player_x = 5.0f, .player_z = -4.0f, .after = H::kNotice, .events = noticed,
         .writes = noticed_writes},
        {.what = "idle 3 across and 8 up, the player level with it 5 on, 8 across from home (11.3 in 3D): noticed",
         .state = H::kIdle, .at = {3.0f, 0.0f, 8.0f}, .player_x = 8.0f, .player_z = 8.0f, .after = H::kNotice,
         .events = noticed, .writes = noticed_writes},
        {.what = "idle, the idle time not over: nothing", .state = H::kIdle, .in_state = 0.5f, .draw = 50, .after = H::kIdle},
        {.what = "idle in the air: nothing", .state = H::kIdle, .supported = 0, .after = H::kIdle},
        {.what = "idle 1.5, the idle time 1 and the recover wait 2: the hop", .state = H::kIdle, .in_state = 1.5f,
         .recover_time = 2.0f, .draw = 50, .after = H::kIdle, .events = hop, .writes = hopped},
        {.what = "idle, the ambient sound due: played, the next one 7 after now", .state = H::kIdle, .in_state = 0.5f,
         .ambient = 40.0f, .after = H::kIdle, .events = {"at 99"}, .writes = {.next_ambient = 52.0f + 7.0f}},
        // Roam, after each landing: another jump on a draw below 15, else idle.
        {.what = "roaming, a draw of 14: another jump", .state = H::kRoam, .draw = 14, .after = H::kRoam, .events = jump,
         .writes = jumped},
        {.what = "roaming, a draw of 15: the run ends", .state = H::kRoam, .draw = 15, .after = H::kIdle},
        {.what = "roaming, a draw of 85: the run ends", .state = H::kRoam, .draw = 85, .after = H::kIdle},
        {.what = "roaming in the air: no decision, no jump", .state = H::kRoam, .draw = 14, .supported = 0, .after = H::kRoam},
        {.what = "roaming, the random floats at their high bounds: the jump turns by 0.75 and lifts at 9", .state = H::kRoam,
         .draw = 14, .high = true, .after = H::kRoam, .events = jump, .writes = jumped_high},
        {.what = "roaming, the player near and inside the home circle: noticed", .state = H::kRoam, .player_x = 5.0f,
         .draw = 14, .after = H::kNotice, .events = noticed, .writes = noticed_writes},
        {.what = "roaming away from home, the player near it but 20 from home: not noticed", .state = H::kRoam,
         .at = {15.0f, 0.0f, 0.0f}, .player_x = 20.0f, .draw = 85, .after = H::kIdle},
        // A pending rebound whose delay runs past the step's end (impact + delay > now + dt, the
        // step 52 + 0.5) keeps the hopper unsupported; once due it lands, and the jump drops it.
        {.what = "roaming, a rebound due after the step: not supported", .state = H::kRoam, .draw = 14, .strength = 5.0f,
         .impact = 50.0f, .delay = 3.0f, .strength_after = 5.0f, .after = H::kRoam},
        {.what = "roaming, a rebound due exactly at the step's end: supported, the jump drops it", .state = H::kRoam,
         .draw = 14, .strength = 5.0f, .impact = 50.0f, .delay = 2.5f, .after = H::kRoam, .events = jump, .writes = jumped},
        {.what = "roaming, no rebound pending, an impact time ahead: supported", .state = H::kRoam, .draw = 14,
         .impact = 60.0f, .delay = 1.0f, .after = H::kRoam, .events = jump, .writes = jumped},
        // Flee: stops when the player holds something, when the roll time is over, or when rolling
        // outward beyond the home radius.
        {.what = "fleeing outward beyond the home radius: stops", .state = H::kFlee, .at = {12.0f, 0.0f, 0.0f},
         .requested = {13.0f, 0.0f, 0.0f}, .after = H::kStop, .events = {"rate " + notice + " 1.500000"}, .writes = stopped},
        {.what = "fleeing outward inside the home radius: rolls on", .state = H::kFlee, .at = {8.0f, 0.0f, 0.0f},
         .requested = {9.0f, 0.0f, 0.0f}, .after = H::kFlee},
        {.what = "fleeing back inward beyond the home radius: rolls on", .state = H::kFlee, .at = {12.0f, 0.0f, 0.0f},
         .requested = {11.0f, 0.0f, 0.0f}, .after = H::kFlee},
        {.what = "fleeing past the roll time: stops", .state = H::kFlee, .in_state = 6.0f, .after = H::kStop,
         .events = {"rate " + notice + " 1.500000"}, .writes = stopped},
        {.what = "fleeing while the player holds something: stops", .state = H::kFlee, .holds = Holds::kSomethingElse,
         .after = H::kStop, .events = {"rate " + notice + " 1.500000"}, .writes = stopped},
        // Caught when the holder is nearer than the hopper's radius plus the holder's.
        {.what = "fleeing, the holder 2 away, the hopper's radius 0.75 and the holder's 1.5: caught", .state = H::kFlee,
         .holder_x = 2.0f, .holder_y = 0.0f, .hopper_radius = 0.75f, .holder_radius = 1.5f, .after = H::kPickedUp,
         .events = {"take", "stop " + notice, "start " + pick}},
        {.what = "fleeing, the holder 2 away, the hopper's radius 1.5 and the holder's 0.75: caught", .state = H::kFlee,
         .holder_x = 2.0f, .holder_y = 0.0f, .hopper_radius = 1.5f, .holder_radius = 0.75f, .after = H::kPickedUp,
         .events = {"take", "stop " + notice, "start " + pick}},
        {.what = "fleeing, the holder 2.5 away, the radii 0.75 and 1.5 (2.25 together): rolls on", .state = H::kFlee,
         .holder_x = 2.5f, .holder_y = 0.0f, .hopper_radius = 0.75f, .holder_radius = 1.5f, .after = H::kFlee},
        // The reach is measured in 3D: a holder above the hopper.
        {.what = "fleeing, the holder 1.5 across and 1.5 above (2.12 away, 1.5 flat), the radii 1 and 1: rolls on",
         .state = H::kFlee, .holder_x = 1.5f, .holder_y = 0.0f, .holder_z = 1.5f, .after = H::kFlee},
        {.what = "fleeing, the holder 1.5 across and 1 above (1.8 away), the radii 1 and 1: caught", .state = H::kFlee,
         .holder_x = 1.5f, .holder_y = 0.0f, .holder_z = 1.0f, .after = H::kPickedUp,
         .events = {"take", "stop " + notice, "start " + pick}},
        // Recover: back to idle once its wait is over.
        {.what = "recovering past the wait: idle", .state = H::kRecover, .in_state = 1.5f, .after = H::kIdle},
        {.what = "recovering within the wait", .state = H::kRecover, .in_state = 0.5f, .after = H::kRecover},
        {.what = "recovering 1.5, the wait 2 and the idle time 1: still recovering", .state = H::kRecover, .in_state = 1.5f,
         .recover_time = 2.0f, .after = H::kRecover},
        {.what = "recovering 1.5, the wait 1 and the idle time 2: idle", .state = H::kRecover, .in_state = 1.5f,
         .idle_time = 2.0f, .after = H::kIdle},
        // Picked up: carried once the pick-up timeline has ended.
        {.what = "picked up, the timeline running at rate 2", .state = H::kPickedUp, .first_rate = 2.0f, .after = H::kPickedUp},
        {.what = "picked up, the timeline's first record at rate 0: carried", .state = H::kPickedUp, .first_rate = 0.0f,
         .after = H::kCarried, .events = {"stop " + pick, "start " + carry}},
        {.what = "picked up, no record left: carried", .state = H::kPickedUp, .after = H::kCarried,
         .events = {"stop " + pick, "start " + carry}},
        // Carried: dropped by the player holding it beyond twice the radius from home.
        {.what = "carried 25 from home: dropped", .state = H::kCarried, .at = {25.0f, 0.0f, 0.0f}, .holds = Holds::kThisHopper,
         .after = H::kRecover, .events = {"drop", "stop " + carry, "start " + drop}},
        {.what = "carried 15 from home: kept", .state = H::kCarried, .at = {15.0f, 0.0f, 0.0f}, .holds = Holds::kThisHopper,
         .after = H::kCarried},
        {.what = "far from home, the player holding something else: kept", .state = H::kCarried, .at = {25.0f, 0.0f, 0.0f},
         .holds = Holds::kSomethingElse, .after = H::kCarried},
        // Notice, stop and halt decide nothing in the update.
        {.what = "notice", .state = H::kNotice, .player_x = 5.0f, .in_state = 50.0f, .after = H::kNotice},
        {.what = "stop", .state = H::kStop, .in_state = 50.0f, .after = H::kStop},
        {.what = "halt", .state = H::kHalt, .player_x = 5.0f, .in_state = 50.0f, .after = H::kHalt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ram.set_f32(D::kStopRate, 1.5f);
        ram.set_f32(D::kRollMinimum, 0.5f);
        ram.set_word(menu_words::kPackedProgress, H::kFirstCarryShown);
        give_holder(c.holder_x, c.holder_y, c.hopper_radius, c.holder_radius, c.holder_z);
        draw_high = c.high;
        ram.set_f32(hopper + H::kIdleTime, c.idle_time);
        ram.set_f32(hopper + H::kRecoverTime, c.recover_time);
        ram.set_word(hopper + H::kState, static_cast<uint32_t>(c.state));
        const uint32_t playing = c.state == H::kPickedUp   ? kPick
                                 : c.state == H::kCarried  ? kCarry
                                 : c.state == H::kFlee || c.state == H::kNotice || c.state == H::kStop ? kNotice
                                                          : 0u;
        ram.set_word(hopper + H::kCurrent, playing);
        constexpr uint32_t kRecord = 0x80752000;
        ram.set_word(kPick + TimelineDefinition::kRecords, c.first_rate < 0.0f ? 0u : kRecord);
        ram.set_f32(kRecord + TimelineRecord::kRate, c.first_rate);
        set_time(52.0f);
        ram.set_f32(hopper + H::kStateTime, 52.0f - c.in_state);
        set_vec(hopper + GameObject::kWorldPosition, c.at);
        set_vec(hopper + GameObject::kLocalPosition, c.requested);
        place(hero, c.player_x, c.player_y);
        ram.set_f32(hero + GameObject::kWorldPosition + 8, c.player_z);
        ram.set_word(hero + Player::kRidden, c.holds == Holds::kThisHopper ? hopper : c.holds == Holds::kSomethingElse ? hero : 0u);
        for (const auto& [at, value] : {std::pair{D::kTurnLow, kHopped - kHeading}, std::pair{D::kJumpTurnLow, kJumped - kHeading},
                                        std::pair{D::kJumpSpeedLow, 2.0f}, std::pair{D::kJumpTurnHigh, kJumpHigh},
                                        std::pair{D::kJumpLiftLow, kLiftLow}, std::pair{D::kJumpLiftHigh, kLiftHigh},
                                        std::pair{D::kAmbientLow, 7.0f}}) {
            ram.set_f32(at, value);
        }
        mivora::write_f64(ram, D::kNoticeAmbientDelay, 2.0);
        mivora::write_f64(ram, D::kHopAmbientDelay, 3.0);
        ram.set_f32(hopper + H::kHopSpeed, kHopSpeed);
        ram.set_f32(hopper + H::kHeading, kHeading);
        ram.set_f32(hopper + H::kNextAmbient, c.ambient);
        set_vec(hopper + H::kRoll, {1.0f, 2.0f, 0.0f});
        lift = -1.0f;
        ram.set_f32(hopper + ReboundBody::kStrength, c.strength);
        ram.set_f32(hopper + ReboundBody::kImpactTime, c.impact);
        ram.set_f32(hopper + ReboundBody::kDelay, c.delay);
        draw = c.draw;
        supported = c.supported;
        update(0.5f);
        EXPECT_EQ(state(), c.after);
        EXPECT_EQ(ram.f32(hopper + ReboundBody::kStrength), c.strength_after);
        EXPECT_NEAR(ram.f32(hopper + H::kHeading), c.writes.heading, 1e-5f);
        EXPECT_EQ(ram.f32(hopper + H::kNextAmbient), c.writes.next_ambient);
        EXPECT_EQ(lift, c.writes.lift);
        EXPECT_EQ(jump_lift, c.writes.jump_lift);
        const auto starts = std::count_if(c.events.begin(), c.events.end(), [](const std::string& e) { return e.rfind("start ", 0) == 0; });
        EXPECT_EQ(self_ids, std::vector<int32_t>(static_cast<size_t>(starts), -1)) << "timelines start on the hopper as itself";
        EXPECT_EQ(take(), c.events);
        if (c.after != c.state) {
            EXPECT_EQ(ram.f32(hopper + H::kStateTime), 52.0f) << "entered now";
        }
    }
}

// Fleeing, each update takes the roll vector (the target spin) about the horizontal axis at right
// angles to the player's direction v (player minus hopper, z = 0): (-v.y, v.x, 0) x speed / (d x
// radius), the speed that rolls the hopper's radius at the rolling speed; d is that flat distance,
// however high the player stands. Within the least distance the roll is kept; the player on a
// parent counts as far away with v = 0. The pending rebound is dropped in every case.
TEST_F(HopperTest, FleeingRollsAboutTheAxisAcrossThePlayersDirection) {
    struct Case {
        const char* what;
        float player_x, player_y;
        bool on_parent;
        kit::Vec3 roll;
        float player_z = 0.0f;
    };
    constexpr float kSpeed = 3.0f, kRadius = 0.5f;
    const kit::Vec3 kept{7.0f, 8.0f, 9.0f};
    const Case cases[] = {
        // v = (3, 4), d = 5: (-4, 3, 0) x 3 / 2.5.
        {"the player ahead and to the left", 5.0f, 5.0f, false, {-4.0f * 1.2f, 3.0f * 1.2f, 0.0f}},
        // v = (-3, 0), d = 3: (0, -3, 0) x 3 / 1.5.
        {"the player behind", -1.0f, 1.0f, false, {0.0f, -6.0f, 0.0f}},
        // v = (0, -2), d = 2: (2, 0, 0) x 3 / 1.
        {"the player to the right", 2.0f, -1.0f, false, {6.0f, 0.0f, 0.0f}},
        {"the player within the least distance", 2.5f, 1.0f, false, kept},
        {"the player on a parent", 5.0f, 5.0f, true, {0.0f, 0.0f, 0.0f}},
        // v = (3, 4) again, 12 above: d = 5 (13 in 3D).
        {"the player ahead and to the left, 12 above", 5.0f, 5.0f, false, {-4.0f * 1.2f, 3.0f * 1.2f, 0.0f}, 12.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        give_holder(-50.0f, -50.0f);
        ram.set_f32(hopper + PhysicsBody::kSphereRadius, kRadius);
        ram.set_f32(hopper + H::kRollSpeed, kSpeed);
        ram.set_f32(D::kRollMinimum, 1.0f);
        ram.set_word(hopper + H::kState, H::kFlee);
        ram.set_f32(hopper + H::kStateTime, 50.0f);
        set_vec(hopper + GameObject::kWorldPosition, {2.0f, 1.0f, 0.0f});
        set_vec(hopper + GameObject::kLocalPosition, {2.0f, 1.0f, 0.0f});
        set_vec(hopper + H::kRoll, kept);
        place(hero, c.player_x, c.player_y);
        ram.set_f32(hero + GameObject::kWorldPosition + 8, c.player_z);
        ram.set_word(hero + GameObject::kParent, c.on_parent ? hopper : 0u);
        // A rebound pending, not due before the update ends.
        ram.set_f32(hopper + ReboundBody::kStrength, 5.0f);
        ram.set_f32(hopper + ReboundBody::kImpactTime, 50.0f);
        ram.set_f32(hopper + ReboundBody::kDelay, 100.0f);
        update();
        ASSERT_EQ(state(), H::kFlee);
        const kit::Vec3 got = vec(hopper + H::kRoll);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(got[k], c.roll[k], 1e-5f) << k;
        EXPECT_EQ(ram.f32(hopper + ReboundBody::kStrength), 0.0f);
    }
}

// Entering stop, the heading becomes the arc tangent with the roll's x in f12 and its y in f14:
// the angle of the point (roll y, roll x).
TEST_F(HopperTest, EnteringStopTakesTheHeadingOfTheRollVector) {
    const kit::Vec3 rolls[] = {{1.0f, 2.0f, 0.0f}, {-3.0f, -1.0f, 0.0f}, {0.5f, -4.0f, 0.0f}};
    for (const kit::Vec3& roll : rolls) {
        SCOPED_TRACE(std::to_string(roll[0]) + ", " + std::to_string(roll[1]));
        SetUp();
        ram.set_word(hopper + H::kState, H::kFlee);
        set_vec(hopper + H::kRoll, roll);
        set_state(H::kStop);
        EXPECT_NEAR(ram.f32(hopper + H::kHeading), std::atan2(roll[0], roll[1]), 1e-5);
    }
}

} // namespace
