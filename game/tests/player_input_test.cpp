// The player's input slot, carry step and control hand-over on the real memory map: the
// controller record is written per case, support comes from contacts written under the lower
// body, and the jump sounds follow the game's own random generator.
#include <gtest/gtest.h>

#include <cmath>

#include "player_fixture.h"
#include "quorix_game/vector_math.h"
#include "quorix_test/controller_script.h"

namespace {

using namespace player_test;
namespace S = PlayerState;
namespace I = player_data::input;
namespace B = PlayerButton;
using player_fakes::calls;

// One frame at 30 Hz. It is the dt the input slot gets by default and the step the expected aim
// rates are multiplied by.
constexpr float kDt = 1.0f / 30.0f;

class PlayerInput : public ::testing::Test, public PlayerFixture {
protected:
    PlayerInput() {
        // The body solver's support query: side A above a normal z of 0.5, side B below -0.5.
        ram.set_f32(body_data::kSupportStartHeight, 1e9f);
        mivora::write_f64(ram, body_data::kSupportSideA, 0.5);
        mivora::write_f64(ram, body_data::kSupportSideB, -0.5);
        // Gives the player a contact list, which stand() fills and air() empties to switch support
        // on and off.
        contacts.slot(player);
        floor = part();
        // All four abilities.
        ram.set_word(player_words::kProgressFlags, 0xF0);
        // The camera looks along x.
        vec(CameraRecord::kAddress + CameraRecord::kForward, {1.0f, 0.0f, 0.0f});
    }
    // The lower body on the floor (a contact of the player's compound).
    void stand() {
        // The list is cleared first, so a test that calls stand() in a loop always leaves exactly
        // one contact.
        contacts.clear(player);
        quorix_test::ContactSpec c;
        // The contact pairs the player's lower body with the floor part. This is what makes the
        // player count as supported.
        c.a = {player, lower, {0.0f, 0.0f, 0.0f}};
        c.b = {floor, floor, {0.0f, 0.0f, 0.0f}};
        contacts.chain(player, {c});
    }
    void air() { contacts.clear(player); }
    void pad(float x, float y, uint16_t held, uint16_t pressed, uint16_t released = 0) {
        ram.set_f32(kController + ControllerState::kStickX, x);
        ram.set_f32(kController + ControllerState::kStickY, y);
        // The magnitude is the stick's length: for (0.6, 0.6) it is about 0.849.
        ram.set_f32(kController + ControllerState::kMagnitude, std::sqrt(x * x + y * y));
        ram.set_half(kController + ControllerState::kHeld, held);
        ram.set_half(kController + ControllerState::kPressed, pressed);
        ram.set_half(kController + ControllerState::kReleased, released);
    }
    // The third argument register gets dt as its float bit pattern.
    void input(float dt = kDt) { run(func_8005AAE0, {player, kController, std::bit_cast<uint32_t>(dt)}); }
    // Writes the state word directly, without any transition, so a case can start in any state.
    void force_state(int32_t s) { ram.set_word(player + P::kState, static_cast<uint32_t>(s)); }
    uint32_t floor = 0;
};

TEST_F(PlayerInput, SeekAndTongueTogetherSeek) {
    stand();
    // The seek and tongue buttons are both held and newly pressed in the same frame.
    pad(0, 0, B::kSeek | B::kTongue, B::kSeek | B::kTongue);
    input();
    EXPECT_EQ(state(), S::kSeek);
    // Only the seek buttons were cleared from the pressed word.
    EXPECT_EQ(ram.half(kController + ControllerState::kPressed), static_cast<uint16_t>((B::kSeek | B::kTongue) & ~B::kSeek));
}

TEST_F(PlayerInput, AJumpOffALedgeStillJumpsWithinTheGraceTime) {
    const double grace = mivora::read_f64(ram, I::kGroundGrace);
    struct Case {
        double since;  // time since the last support
        int32_t state;
    };
    const Case cases[] = {{grace * 0.9, S::kJump}, {grace * 1.1, S::kFalling}};
    for (const Case& c : cases) {
        force_state(S::kGround);
        air();
        // With the time at 5 and the support time at 5 - since, the time since support is exactly
        // `since`: 0.9 and 1.1 times the grace time fall on either side of it.
        set_time(5.0f);
        ram.set_f32(player + P::kSupportTime, static_cast<float>(5.0 - c.since));
        vec(player + GameObject::kVelocity, {0.0f, 0.0f, 0.0f});
        pad(0, 0, B::kJump, B::kJump);
        input();
        EXPECT_EQ(state(), c.state) << c.since;
        if (c.state == S::kJump) {
            // A jump that is taken sets the vertical velocity to the jump speed.
            EXPECT_EQ(f32(player, GameObject::kVelocity + 8), ram.f32(I::kJumpSpeed));
        }
    }
}

TEST_F(PlayerInput, LettingGoWhileRisingSlowlyDoesNotCutTheJump) {
    const float minimum = ram.f32(I::kCutMinimum);
    struct Case {
        float vz;
        int32_t state;
    };
    // At exactly the minimum vz the jump state stays. Just above it the jump is cut to rising. A
    // negative vz means falling.
    const Case cases[] = {{minimum, S::kJump}, {std::nextafter(minimum, 100.0f), S::kRising}, {-0.5f, S::kFalling}};
    for (const Case& c : cases) {
        force_state(S::kJump);
        air();
        vec(player + GameObject::kVelocity, {0.0f, 0.0f, c.vz});
        // The take-off is preset to -1, so the test can see when the cut rewrites it.
        ram.set_f32(player + P::kTakeOff, -1.0f);
        pad(0, 0, 0, 0, B::kJump);
        input();
        EXPECT_EQ(state(), c.state) << c.vz;
        if (c.state == S::kRising) {
            const float z = c.vz / ram.f32(I::kCutDivisor);
            const uint32_t k = I::kCutCurve;
            // The expected take-off is the quadratic in z = vz / divisor with coefficients at
            // curve +0, +4 and +8. It is evaluated in the same Horner order so that EXPECT_EQ can
            // match exactly.
            EXPECT_EQ(f32(player, P::kTakeOff), (z * ram.f32(k + 8) + ram.f32(k + 4)) * z + ram.f32(k));
        }
    }
}

// The jump sound: a draw of 0 or 1 moved past the last one, so the same sound never plays twice
// in a row.
TEST_F(PlayerInput, JumpSoundsNeverRepeatTheLastOne) {
    const uint32_t sounds[3] = {ram.word(I::kJumpSounds), ram.word(I::kJumpSounds + 4), ram.word(I::kJumpSounds + 8)};
    for (uint32_t seed = 1; seed < 40; seed++) {
        for (int32_t last = 0; last < 3; last++) {
            // The generator's next value, from a copy of its state.
            ram.set_word(math_data::kRandomSeed, seed);
            const uint32_t r = Call(ram).run(func_80099A34).v0u();
            ram.set_word(math_data::kRandomSeed, seed);
            // Bit 8 gives 0 or 1, which is bumped past the last sound. After sound 1, a draw of 0
            // stays 0 and a draw of 1 becomes 2. After sound 2, the result is 0 or 1.
            int32_t expected = static_cast<int32_t>((r >> 8) & 1);
            if (expected >= last) expected++;
            force_state(S::kGround);
            stand();
            ram.set_word(player + P::kJumpSound, static_cast<uint32_t>(last));
            calls.clear();
            pad(0, 0, B::kJump, B::kJump);
            input();
            ASSERT_EQ(state(), S::kJump);
            EXPECT_EQ(s32(player, P::kJumpSound), expected) << "seed " << seed << " last " << last;
            EXPECT_NE(expected, last);
            EXPECT_TRUE(last != 2 || expected < 2) << "after the third sound the first two";
            // The sound fake records "sound <id>", and exactly one jump sound plays.
            EXPECT_EQ(player_fakes::with("sound " + std::to_string(sounds[expected])).size(), 1u);
        }
    }
}

TEST_F(PlayerInput, TheThirdBounceInARowFreesTheRide) {
    const uint32_t ridden = part();
    ram.set_word(player + P::kRidden, ridden);
    // The ridden part starts with both modes locked, so the test can see the third bounce reset
    // them to 0.
    ram.set_word(ridden + PhysicsBody::kLinearMode, PhysicsBody::kModeLocked);
    ram.set_word(ridden + PhysicsBody::kAngularMode, PhysicsBody::kModeLocked);
    stand();
    ram.set_f32(player + P::kStateTime, game_time_of(ram));
    for (int bounce = 0; bounce < 3; bounce++) {
        force_state(S::kJump);  // landed again: dispatched as on the ground
        calls.clear();
        // Each bounce comes 0.1 s after the last.
        advance(0.1f);
        pad(0, 0, B::kJump, B::kJump);
        input();
        ASSERT_EQ(state(), S::kJump);
        // Each bounce's take-off speed comes from a table of 4-byte floats indexed by the bounce
        // count: 0, 1, 2.
        EXPECT_EQ(f32(player, GameObject::kVelocity + 8), ram.f32(I::kBounceSpeeds + 4 * static_cast<uint32_t>(bounce)));
        // The first two bounces count up, keep the ride and play sound 101.
        if (bounce < 2) {
            EXPECT_EQ(s32(player, P::kBounces), bounce + 1);
            EXPECT_EQ(ram.word(player + P::kRidden), ridden);
            EXPECT_EQ(player_fakes::with("sound 101").size(), 1u);
        }
    }
    // The third bounce clears the ridden part and the count and plays sound 102. The holder fake
    // sees (ridden, 0) and the interaction fake sees (ridden, 6). Both modes go back to 0.
    EXPECT_EQ(ram.word(player + P::kRidden), 0u);
    EXPECT_EQ(s32(player, P::kBounces), 0);
    EXPECT_EQ(player_fakes::with("sound 102").size(), 1u);
    EXPECT_EQ(player_fakes::with("holder " + player_fakes::hex(ridden) + " 0").size(), 1u);
    EXPECT_EQ(player_fakes::with("interaction " + player_fakes::hex(ridden) + " 6").size(), 1u);
    EXPECT_EQ(s32(ridden, PhysicsBody::kLinearMode), 0);
    EXPECT_EQ(s32(ridden, PhysicsBody::kAngularMode), 0);
}

// In state 8 the stick steers the tongue: the heading when |x| is larger, else the pitch.
TEST_F(PlayerInput, TheTongueAimSteersThePitchWhenTheStickIsDiagonal) {
    namespace T = player_data::tongue;
    // The expected rate is the quadratic from the curve at v, clamped to [low, high].
    const auto rate = [&](uint32_t curve, uint32_t low, uint32_t high, float v) {
        float k = (v * ram.f32(curve + 8) + ram.f32(curve + 4)) * v + ram.f32(curve);
        k = k < ram.f32(low) ? ram.f32(low) : (k > ram.f32(high) ? ram.f32(high) : k);
        return k;
    };
    struct Case {
        float x, y;
        bool heading;
    };
    // At equal |x| and |y| the pitch is steered, because the heading needs |x| strictly larger.
    // The sign of the stick sets the sign of the rate.
    const Case cases[] = {{0.6f, 0.6f, false}, {0.7f, 0.2f, true}, {-0.7f, 0.2f, true}, {0.2f, -0.7f, false}};
    for (const Case& c : cases) {
        force_state(S::kTongue);
        stand();
        ram.set_f32(player + P::kTargetHeading, 0.5f);
        ram.set_f32(player + P::kDrivePitch, 0.1f);
        pad(c.x, c.y, 0, 0);
        input();
        if (c.heading) {
            const float k = std::copysign(rate(T::kYawCurve, T::kYawLow, T::kYawHigh, std::fabs(c.x)), c.x);
            // A positive x turns the heading down by k × dt, e.g. 0.5 - k / 30. The pitch stays at
            // its preset value.
            EXPECT_NEAR(f32(player, P::kTargetHeading), 0.5f - k * kDt, 1e-6f) << c.x << " " << c.y;
            EXPECT_EQ(f32(player, P::kDrivePitch), 0.1f);
        } else {
            const float k = std::copysign(rate(T::kPitchCurve, T::kPitchRateLow, T::kPitchRateHigh, std::fabs(c.y)), c.y);
            EXPECT_EQ(f32(player, P::kDrivePitch), 0.1f + k * kDt) << c.x << " " << c.y;
            EXPECT_EQ(f32(player, P::kTargetHeading), 0.5f);
        }
        // The camera's request count goes back to 0 after each case, so every case starts with
        // none.
        ram.set_word(CameraRecord::kAddress + CameraRecord::kRequestCount, 0);
    }
}

// Aiming: the power is the square root of the aim length's fraction of [lo, hi].
TEST_F(PlayerInput, AimPowerIsTheRootOfTheLengthFraction) {
    namespace C = player_data::carry;
    const float lo = ram.f32(C::kAimLow), hi = ram.f32(C::kAimHigh);
    const uint32_t crate = part();
    struct Case {
        float length;
        float power;
    };
    // The midpoint is the fraction 0.5, which gives a power of sqrt(0.5) ≈ 0.707. Lengths outside
    // [lo, hi] give 0 or 1.
    const Case cases[] = {{lo, 0.0f}, {hi, 1.0f}, {(lo + hi) / 2, std::sqrt(0.5f)}, {lo * 0.5f, 0.0f}, {hi * 2.0f, 1.0f}};
    for (const Case& c : cases) {
        force_state(S::kGround);
        stand();
        ram.set_word(player + P::kCarryMode, static_cast<uint32_t>(CarryMode::kAiming));
        ram.set_word(player + P::kCarried, crate);
        ram.set_f32(player + P::kCarryModeTime, game_time_of(ram));
        vec(player + P::kAimVector, {c.length, 0.0f, 0.0f});
        // With a zero aim velocity, the aim vector changes only by the clamp to [lo, hi] checked
        // below.
        vec(player + P::kAimVelocity, {0.0f, 0.0f, 0.0f});
        pad(0, 0, 0, 0);
        input();
        ASSERT_EQ(s32(player, P::kCarryMode), CarryMode::kAiming);
        EXPECT_NEAR(f32(player, P::kThrowPower), c.power, 1e-6f) << c.length;
        EXPECT_NEAR(f32(player, P::kAimVector), c.length < lo ? lo : (c.length > hi ? hi : c.length), 1e-5f);
    }
}

TEST_F(PlayerInput, AThrowOfPowerZeroEndsOnTheFirstFrameWithTimePassed) {
    const uint32_t crate = part();
    stand();
    force_state(S::kGround);
    ram.set_word(player + P::kCarryMode, static_cast<uint32_t>(CarryMode::kThrown));
    ram.set_word(player + P::kCarried, crate);
    ram.set_f32(player + P::kThrowPower, 0.0f);
    ram.set_f32(player + P::kCarryModeTime, game_time_of(ram));
    pad(0, 0, 0, 0);
    input();
    // The throw ends once power × throw time is strictly less than the time since the throw. With
    // power 0 and no time passed, 0 < 0 is false, so the throw stays.
    EXPECT_EQ(s32(player, P::kCarryMode), CarryMode::kThrown) << "no time has passed";
    advance(1e-3f);
    input();
    // After 1 ms, 0 < 0.001 holds, so the carry ends and the carried object is cleared.
    EXPECT_EQ(s32(player, P::kCarryMode), CarryMode::kEmpty);
    EXPECT_EQ(ram.word(player + P::kCarried), 0u);
}

TEST_F(PlayerInput, LosingControlKeepsAnAimedObjectAndDropsAReach) {
    const uint32_t crate = part();
    struct Case {
        int32_t mode;
        int32_t after;
        uint32_t object;
    };
    // Losing control turns aiming into carrying and keeps the crate. A reach or a throw drops to
    // empty with no object. Holding is kept.
    const Case cases[] = {{CarryMode::kAiming, CarryMode::kCarrying, crate}, {CarryMode::kReaching, CarryMode::kEmpty, 0},
                          {CarryMode::kHolding, CarryMode::kHolding, crate}, {CarryMode::kThrown, CarryMode::kEmpty, 0}};
    for (const Case& c : cases) {
        ram.set_word(player + P::kCarryMode, static_cast<uint32_t>(c.mode));
        ram.set_word(player + P::kCarried, crate);
        ram.set_f32(player + P::kRequestedSpeed, 0.7f);
        ram.set_f32(player + P::kHeading, 1.25f);
        // After func_80059F14 with (player, 0, 0), every case also zeroes the requested speed,
        // copies the heading into the target heading and leaves the player on the ground.
        run(func_80059F14, {player, 0, 0});
        EXPECT_EQ(s32(player, P::kCarryMode), c.after) << c.mode;
        EXPECT_EQ(ram.word(player + P::kCarried), c.object) << c.mode;
        EXPECT_EQ(f32(player, P::kRequestedSpeed), 0.0f);
        EXPECT_EQ(f32(player, P::kTargetHeading), 1.25f);
        EXPECT_EQ(state(), S::kGround);
    }
}

} // namespace
