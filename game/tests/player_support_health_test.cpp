// The player's support test over written contact lists with the real dense solver, its physics
// pass and drive model in the states that skip them, the impact reaction's countdown, and the
// health counter with its acceptance table. The SDK generator is scripted here (the impact
// countdown takes a signed draw); the rest of the math is the game's.
#include <gtest/gtest.h>

#include <cmath>

#include "player_fixture.h"

namespace player_fakes {
inline uint32_t next_draw = 0;
}
// The SDK generator, scripted: the impact countdown's draw.
QUORIX_TEST_FAKE void guRandom(uint8_t*, mivora_context* ctx) { ctx->r2 = quorix::game::sign_extend(player_fakes::next_draw); }

namespace {

using namespace player_test;
namespace S = PlayerState;
namespace SD = player_data::support;
using player_fakes::calls;

constexpr float kDt = 1.0f / 30.0f;

class PlayerSupport : public ::testing::Test, public PlayerFixture {
protected:
    PlayerSupport() {
        // The angular damper of the body controller: no thresholds, a factor of up to 1 / dt.
        ram.set_f32(body_data::kAngularSpringDamper + 8, 1.0f);
        ram.set_f32(body_data::kSupportStartHeight, 1e9f);
        mivora::write_f64(ram, body_data::kSupportSideA, 0.5);
        mivora::write_f64(ram, body_data::kSupportSideB, -0.5);
        contacts.slot(player);
        other = part();
    }
    // A contact of the player's own body with `other`: point height z, normal as seen from the
    // player (written from the side the player takes).
    quorix_test::ContactSpec touch(float z, Vec normal, bool player_first = true) const {
        quorix_test::ContactSpec c;
        const quorix_test::ContactSide mine{player, player, {0.0f, 0.0f, z}};
        const quorix_test::ContactSide theirs{other, other, {0.0f, 0.0f, z}};
        c.a = player_first ? mine : theirs;
        c.b = player_first ? theirs : mine;
        c.normal = player_first ? normal : Vec{-normal[0], -normal[1], -normal[2]};
        return c;
    }
    uint32_t general(uint32_t& side) {
        const uint32_t side_at = kAnchors + 0x800;
        ram.set_word(side_at, 0xFFFFFFFF);
        const uint32_t chosen = run(func_80059BD8, {player, side_at}).v0u();
        side = ram.word(side_at);
        return chosen;
    }
    uint32_t other = 0;
};

TEST_F(PlayerSupport, APlayerWithAParentIsNeverSupported) {
    contacts.chain(player, {touch(0.0f, {0.0f, 0.0f, 1.0f})});
    ram.set_word(player + P::kSupported, 1);
    ram.set_word(player + GameObject::kParent, other);
    run(func_80059E44, {player});
    EXPECT_EQ(s32(player, P::kSupported), 0);
    ram.set_word(player + GameObject::kParent, 0);
    run(func_80059E44, {player});
    EXPECT_EQ(s32(player, P::kSupported), 1);
}

// Only the normals' vertical parts weigh: a wall alone leaves the sum at its base value.
TEST_F(PlayerSupport, AWallAloneSupportsOnlyByTheBaseValue) {
    const auto wall = contacts.chain(player, {touch(0.5f, {1.0f, 0.0f, 0.0f})});
    const float threshold = ram.f32(SD::kThreshold);
    for (const float base : {threshold - 0.25f, threshold, threshold + 0.25f}) {
        ram.set_f32(SD::kSumBase, base);
        uint32_t side = 0;
        const uint32_t chosen = general(side);
        EXPECT_EQ(chosen, base < threshold ? 0u : wall[0]) << base;
    }
}

TEST_F(PlayerSupport, TheSideComesFromWhereThePlayerStands) {
    const auto c = contacts.chain(player, {touch(0.0f, {0.0f, 0.0f, 1.0f}, false)});
    uint32_t side = 0;
    EXPECT_EQ(general(side), c[0]);
    EXPECT_EQ(side, 1u);
}

// Only the first 16 contacts in list order are weighed and compared; a lower 17th is ignored.
TEST_F(PlayerSupport, SeventeenContactsUseTheFirstSixteen) {
    std::vector<quorix_test::ContactSpec> first, rest;
    for (int i = 0; i < 10; i++) first.push_back(touch(1.0f + 0.1f * static_cast<float>(i), {0.0f, 0.0f, 1.0f}));
    for (int i = 0; i < 6; i++) rest.push_back(touch(2.0f - 0.1f * static_cast<float>(i), {0.0f, 0.0f, 1.0f}));
    rest.push_back(touch(-5.0f, {0.0f, 0.0f, 1.0f}));
    const auto a = contacts.chain(player, first);
    const auto b = contacts.chain(player, rest);
    uint32_t side = 0;
    EXPECT_EQ(general(side), a[0]) << "the 16 lowest is the first; the 17th, lower still, is not looked at";
    // With the 16th the lowest, it is chosen: it is still compared.
    contacts.clear(player);
    first.clear();
    for (int i = 0; i < 15; i++) first.push_back(touch(1.0f, {0.0f, 0.0f, 1.0f}));
    first.push_back(touch(0.5f, {0.0f, 0.0f, 1.0f}));
    first.push_back(touch(-5.0f, {0.0f, 0.0f, 1.0f}));
    const auto c = contacts.chain(player, first);
    EXPECT_EQ(general(side), c[15]);
}

TEST_F(PlayerSupport, EqualHeightsKeepTheFirstContact) {
    const auto c = contacts.chain(player, {touch(0.5f, {0.0f, 0.0f, 1.0f}), touch(0.5f, {0.0f, 0.0f, 1.0f})});
    uint32_t side = 0;
    EXPECT_EQ(general(side), c[0]);
}

// In recovery (state 5) the physics pass runs the fixed angular command instead of the drive and
// no steering: the linear push is the same whatever is requested.
TEST_F(PlayerSupport, RecoveryGetsTheFixedAngularCommandAndNoSteering) {
    namespace O = player_data::orientation;
    const auto pass = [&](int32_t state, float speed, Vec command) {
        ram.set_word(player + P::kState, static_cast<uint32_t>(state));
        ram.set_f32(player + P::kRequestedSpeed, speed);
        ram.set_f32(player + P::kTargetHeading, 0.0f);
        vec(O::kRecoveryCommand, command);
        vec(player + GameObject::kVelocity, {0.5f, 0.0f, 0.0f});
        vec(player + GameObject::kAngularVelocity, {0.0f, 0.0f, 1.0f});
        vec(player + PhysicsBody::kLinearAcceleration, {0.0f, 0.0f, 0.0f});
        vec(player + PhysicsBody::kAngularAcceleration, {0.0f, 0.0f, 0.0f});
        run(func_8005F114, {player, std::bit_cast<uint32_t>(kDt)});
        return std::pair{vec_at(player + PhysicsBody::kLinearAcceleration), vec_at(player + PhysicsBody::kAngularAcceleration)};
    };
    const auto still = pass(S::kRecovery, 0.0f, {0.0f, 0.0f, 0.0f});
    const auto asked = pass(S::kRecovery, 1.0f, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(still.first, asked.first) << "no steering in recovery";
    const auto commanded = pass(S::kRecovery, 0.0f, {3.0f, 3.0f, 3.0f});
    EXPECT_NE(commanded.second, still.second) << "the angular command of the game data is applied";
    EXPECT_EQ(vec_at(player + GameObject::kAngularVelocity), (Vec{0.0f, 0.0f, 1.0f})) << "no orientation drive";
    const auto ground_still = pass(S::kGround, 0.0f, {0.0f, 0.0f, 0.0f});
    const auto ground_asked = pass(S::kGround, 1.0f, {0.0f, 0.0f, 0.0f});
    EXPECT_NE(ground_still.first, ground_asked.first) << "on the ground the request steers";
}

// The drive model: contacts of the player's own body or upper body have no friction in most
// states, keep it in recovery and dying.
TEST_F(PlayerSupport, SelfContactsLoseTheirFrictionInHurtButNotInDying) {
    const uint32_t args = kAnchors + 0x900;
    const uint32_t skid = args + 0x40, magnitude = args + 0x50, coefficient = args + 0x54;
    for (const uint32_t body : {player, upper}) {
        for (int32_t state = S::kGround; state <= S::kSpecial; state++) {
            quorix_test::ContactSpec c = touch(0.0f, {0.0f, 0.0f, 1.0f});
            c.a.body = body;
            const uint32_t contact = contacts.record(c);
            ram.set_word(player + P::kState, static_cast<uint32_t>(state));
            ram.set_f32(coefficient, 0.75f);
            vec(skid, {1.0f, 0.0f, 0.0f});
            ram.set_f32(magnitude, 0.0f);
            Call call(ram);
            call.args({player, contact, 0, 0, 0, std::bit_cast<uint32_t>(1.0f), skid, magnitude, coefficient}).run(func_8005F3CC);
            const bool kept = state == S::kRecovery || state == S::kDying || state == S::kDyingOther || state == S::kSpecial;
            EXPECT_EQ(ram.f32(coefficient), kept ? 0.75f : 0.0f) << "body " << std::hex << body << std::dec << " state " << state;
        }
    }
}

// A hard hit on the player's part with id 7: a sound and a countdown of 15 + (r rem 30), the
// remainder taken toward zero (negative for a negative draw); nothing while the countdown runs.
TEST_F(PlayerSupport, TheImpactCountdownTakesTheSignedRemainder) {
    namespace C = player_data::contact;
    const uint32_t part7 = part(player);
    ram.set_word(part7 + GameObject::kId, 7);
    quorix_test::ContactSpec spec = touch(0.0f, {0.0f, 0.0f, 1.0f});
    spec.a.body = part7;
    spec.impact = ram.f32(C::kImpactStrength) + 1.0f;
    const uint32_t contact = contacts.record(spec);
    struct Case {
        int32_t countdown;
        int32_t draw;
        bool sounds;
        int32_t after;
    };
    const Case cases[] = {
        {0, -47, true, 15 + (-47 % 30)}, {0, 47, true, 15 + 47 % 30}, {-3, 30, true, 15},
        {1, 5, false, 1},                {45, 5, false, 45},          {46, -29, true, 15 - 29},
    };
    for (const Case& c : cases) {
        ram.set_word(player + P::kImpactCountdown, static_cast<uint32_t>(c.countdown));
        ram.set_word(player + P::kSequence, 1);  // a sequence runs: no impact sequence
        player_fakes::next_draw = static_cast<uint32_t>(c.draw);
        calls.clear();
        run(func_8005F28C, {player, contact, 0});
        EXPECT_EQ(s32(player, P::kImpactCountdown), c.after) << c.countdown << " " << c.draw;
        EXPECT_EQ(player_fakes::with("sound 6").size(), c.sounds ? 1u : 0u) << c.countdown;
    }
}

// The pair exclusion: an object with id 2 never pairs with the player (1), others as the base
// test says: a free object pairs (0), two fixed bodies do not (1).
TEST_F(PlayerSupport, AnObjectWithIdTwoNeverPairsWithThePlayer) {
    const uint32_t other = part();
    ram.set_word(other + GameObject::kId, 2);
    EXPECT_EQ(run(func_800611A4, {player, other}).v0u(), 1u);
    ram.set_word(other + GameObject::kId, 5);
    EXPECT_EQ(run(func_800611A4, {player, other}).v0u(), 0u);
    for (const uint32_t body : {player, other}) {
        ram.set_word(body + PhysicsBody::kLinearMode, PhysicsBody::kModeLocked);
        ram.set_word(body + PhysicsBody::kAngularMode, PhysicsBody::kModeLocked);
    }
    EXPECT_EQ(run(func_800611A4, {player, other}).v0u(), 1u);
}

class PlayerHealth : public ::testing::Test, public PlayerFixture {
protected:
    void health(int32_t h, int32_t maximum = 5) {
        ram.set_word(player_words::kHealth, static_cast<uint32_t>(h));
        ram.set_word(player_words::kMaxHealth, static_cast<uint32_t>(maximum));
    }
    int32_t current() const { return static_cast<int32_t>(ram.word(player_words::kHealth)); }
    void change(int32_t amount, int32_t reaction) {
        calls.clear();
        run(func_8002A86C, {static_cast<uint32_t>(amount), static_cast<uint32_t>(reaction)});
    }
    bool would_accept(int32_t amount) { return run(func_8002A7B4, {static_cast<uint32_t>(amount)}).v0() != 0; }
};

// The acceptance table by action state, with and without live play input, for damage and heals;
// the twin predicate agrees with the routine every time.
TEST_F(PlayerHealth, AcceptanceFollowsTheActionStateAndThePredicateAgrees) {
    struct Case {
        int32_t state;
        bool live;
        bool damage, heal;
    };
    const Case cases[] = {
        {S::kThrow, false, true, true},      {S::kThrow, true, true, true},       {S::kGround, true, true, true},
        {S::kGround, false, false, true},    {S::kTongue, false, false, true},    {S::kHeld, true, true, true},
        {S::kHurt, true, false, true},       {S::kHurtOther, true, false, true},  {S::kDying, true, false, false},
        {S::kDyingOther, true, false, false}, {S::kSpecial, true, false, false},  {S::kLast + 3, false, false, true},
    };
    for (const Case& c : cases) {
        for (const int32_t amount : {-1, 1}) {
            health(3);
            ram.set_word(player + P::kState, static_cast<uint32_t>(c.state));
            ram.set_word(input::kInputModeWord, c.live ? player_bits::kPlayInput : 0);
            const bool expected = amount < 0 ? c.damage : c.heal;
            EXPECT_EQ(would_accept(amount), expected) << "state " << c.state << " live " << c.live << " change " << amount;
            change(amount, S::kHurt);
            EXPECT_EQ(current(), expected ? 3 + amount : 3) << "state " << c.state << " live " << c.live << " change " << amount;
            EXPECT_EQ(player_fakes::with("health display").size(), expected ? 1u : 0u);
        }
    }
}

TEST_F(PlayerHealth, AChangeOfZeroIsAHeal) {
    health(3);
    ram.set_word(player + P::kState, static_cast<uint32_t>(S::kHurt));
    change(0, S::kHurt);
    EXPECT_EQ(player_fakes::with("health display"), std::vector<std::string>{"health display 5"});
    EXPECT_EQ(state(), S::kHurt);
    ram.set_word(player + P::kState, static_cast<uint32_t>(S::kDying));
    change(0, S::kHurt);
    EXPECT_TRUE(player_fakes::with("health display").empty());
}

TEST_F(PlayerHealth, DamageWhileTheHurtEffectShowsDoesNothing) {
    health(3);
    ram.set_word(player + P::kHurtModel, 0x80123450);
    change(-1, S::kHurt);
    EXPECT_EQ(current(), 3);
    EXPECT_TRUE(calls.empty()) << "no sound, rumble or display";
}

TEST_F(PlayerHealth, DamageToZeroTurnsTheHurtReactionIntoDying) {
    struct Case {
        int32_t health, damage, reaction, state;
    };
    const Case cases[] = {{2, -3, S::kHurt, S::kDying}, {5, -3, S::kHurt, S::kHurt}, {1, -1, S::kHurtOther, S::kDyingOther},
                          {2, -1, S::kHurtOther, S::kHurtOther}};
    for (const Case& c : cases) {
        health(c.health);
        ram.set_word(player + P::kState, static_cast<uint32_t>(S::kGround));
        change(c.damage, c.reaction);
        EXPECT_EQ(current(), std::max(0, c.health + c.damage));
        EXPECT_EQ(state(), c.state) << c.health << " " << c.damage;
    }
}

TEST_F(PlayerHealth, TheRumblePatternFollowsTheDamage) {
    for (const auto& [damage, pattern] : {std::pair{-2, "rumble 1 0.4"}, std::pair{-5, "rumble 1 0.4"}, std::pair{-1, "rumble 2 0.4"}}) {
        health(5, 9);
        ram.set_word(player + P::kState, static_cast<uint32_t>(S::kGround));
        change(damage, S::kHurt);
        EXPECT_EQ(player_fakes::with("rumble"), std::vector<std::string>{pattern}) << damage;
        EXPECT_EQ(player_fakes::with("sound 144").size() + player_fakes::with("sound 145").size(), 1u) << damage;
    }
}

TEST_F(PlayerHealth, WithoutAPlayerTheCounterStillChanges) {
    ram.set_word(player_words::kPlayerObject, 0);
    health(3);
    change(-1, S::kHurt);
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(calls, std::vector<std::string>{"health display 5"});
    health(4);
    change(9, 0);
    EXPECT_EQ(current(), 5) << "a heal stops at the maximum";
}

TEST_F(PlayerHealth, TheMaximumCountsTheUpgradeBits) {
    struct Case {
        uint32_t bits;
        int32_t maximum;
    };
    const Case cases[] = {{0, 3}, {(1u << 23) | (1u << 24) | (1u << 31), 6}, {0xFF800000u, 12}, {0x007FFFFFu, 3}};
    for (const Case& c : cases) {
        ram.set_word(player_words::kPackedProgress, c.bits);
        EXPECT_EQ(run(func_8002A780, {}).v0(), c.maximum);
        EXPECT_EQ(static_cast<int32_t>(ram.word(player_words::kMaxHealth)), c.maximum);
    }
}

} // namespace
