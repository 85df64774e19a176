// The catchable hopper: the state setter (same state, shared timeline rate, message 226 once),
// the idle decision on the game's strict draw test, the return home, the player on a parent,
// catching and carrying through the player's take-and-drop routine (a stand-in that sets states
// 7 and 6 as the player's code does), the picked-up state without a timeline, and the carried
// orientation its world-step pass builds with the real matrix routines (the body's steering
// routines it hands that orientation to are recorders).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "game_test_support.h"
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
std::string num(uint64_t v) { return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(v))); }
void quiet(uint8_t*, mivora_context*) {}

} // namespace

QUORIX_TEST_FAKE void func_80080E80(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80091C98(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80084704(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80098E68(uint8_t*, mivora_context* ctx) { ctx->r2 = draw; }
QUORIX_TEST_FAKE void func_80098ED4(uint8_t*, mivora_context* ctx) { ctx->f0.fl = ctx->f12.fl; }
QUORIX_TEST_FAKE void func_800848A4(uint8_t*, mivora_context* ctx) { ctx->r2 = supported; }
QUORIX_TEST_FAKE void func_80081B10(uint8_t*, mivora_context*) { events.push_back("home"); }
QUORIX_TEST_FAKE void func_8009067C(uint8_t*, mivora_context* ctx) { events.push_back("at " + num(ctx->r5)); }
QUORIX_TEST_FAKE void obj_set_velocity_xyz(uint8_t*, mivora_context*) { events.push_back("velocity"); }
QUORIX_TEST_FAKE void set_vec3f_components(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t out = static_cast<uint32_t>(ctx->r4);
    mivora::write_u32(rdram, out, static_cast<uint32_t>(ctx->r5));
    mivora::write_u32(rdram, out + 4, static_cast<uint32_t>(ctx->r6));
    mivora::write_u32(rdram, out + 8, static_cast<uint32_t>(ctx->r7));
}
QUORIX_TEST_FAKE void vec3f_safe_normalize(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80038468(uint8_t*, mivora_context*) { events.push_back("landing"); }
QUORIX_TEST_FAKE void func_80024508(uint8_t*, mivora_context* ctx) { events.push_back("start " + num(ctx->r4)); }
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
    void update() { Call(ram).args({hopper, f32_bits(1.0f / 30.0f)}).run(func_800561D4); }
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

} // namespace
