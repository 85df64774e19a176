// The player's action-state routine on the real memory map: exit and entry actions through the
// real camera requests, sound layer (the music library recorded), timelines, physics setters and
// math; actors, effects and the carrying body are recorders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "player_fixture.h"
#include "quorix_game/animation.h"
#include "quorix_game/sound.h"

namespace {

using namespace player_test;
namespace S = PlayerState;
namespace D = player_data::state;
using player_fakes::calls;

class PlayerStates : public ::testing::Test, public PlayerFixture {
protected:
    int32_t camera_requests() const { return s32(CameraRecord::kAddress, CameraRecord::kRequestCount); }
    uint32_t request_handler(int i) const {
        return ram.word(CameraRecord::kAddress + CameraRecord::kRequests + CameraRequest::kSize * static_cast<uint32_t>(i) +
                        CameraRequest::kHandler);
    }
    bool played(int id) const { return std::count(calls.begin(), calls.end(), "sound " + std::to_string(id)) > 0; }
    void carry(int32_t mode, uint32_t object) {
        ram.set_word(player + P::kCarryMode, static_cast<uint32_t>(mode));
        ram.set_word(player + P::kCarried, object);
    }
    uint32_t pole_with_kind(uint32_t kind) {
        const uint32_t pole = part();
        identity(pole + GameObject::kWorldRotation);
        ram.set_word(pole + PhysicsBody::kSolverFlags, kind << PhysicsBody::kSmallFieldAShift);
        return pole;
    }
    // The take-off value the ground's exit stores for a vertical velocity: the quadratic of the
    // planted curve over the planted divisor.
    float take_off_for(float vz) const {
        const float d = vz / ram.f32(D::kTakeOffDivisor);
        const uint32_t c = D::kTakeOffCurve;
        return (d * ram.f32(c + 8) + ram.f32(c + 4)) * d + ram.f32(c);
    }
};

TEST_F(PlayerStates, TheSameStateAgainChangesNothing) {
    set_state(S::kSeek);
    const float stamp = f32(player, P::kStateTime);
    calls.clear();
    advance(0.5f);
    set_state(S::kSeek);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(f32(player, P::kStateTime), stamp);
    EXPECT_EQ(state(), S::kSeek);
}

TEST_F(PlayerStates, TongueOutThenFiredKeepsTheCameraRequestAndStartsTheChain) {
    set_state(S::kTongue);
    ASSERT_EQ(camera_requests(), 1);
    EXPECT_EQ(request_handler(0), player_words::kTongueCameraHandler);
    EXPECT_NE(ram.word(player + P::kTongueSound), 0u);
    EXPECT_EQ(ram.f32(ram.word(player + P::kTongueSound) + SoundEmitter::kFrequency), -5.0f)
        << "the tongue loop is tuned 5 semitones down";
    const uint32_t latched = part();
    ram.set_word(player + P::kLatched, latched);
    ram.set_word(player + P::kLatchEffect, player_fakes::effect_area);
    ram.set_word(player + P::kChainCount, 5);
    calls.clear();
    set_state(S::kTongueFired);
    EXPECT_EQ(camera_requests(), 1) << "8 to 9 keeps the tongue's camera request";
    EXPECT_TRUE(played(112));
    EXPECT_EQ(s32(player, P::kChainCount), 0);
    EXPECT_EQ(ram.word(player + P::kTongueSound), 0u) << "the tongue loop stops";
    EXPECT_EQ(ram.word(player + P::kLatched), 0u) << "the tongue's object is let go";
    EXPECT_EQ(player_fakes::with("look " + player_fakes::hex(tongue_line) + " 4").size(), 1u);
    EXPECT_EQ(player_fakes::with("effect phase " + player_fakes::hex(player_fakes::effect_area) + " 2").size(), 1u);

    set_state(S::kGround);
    EXPECT_EQ(camera_requests(), 0) << "9 to 0 removes it";
}

TEST_F(PlayerStates, LeavingTheThrowThrowsOnlyWhatIsCarriedInModeThree) {
    const uint32_t crate = part();
    struct Case {
        const char* what;
        int32_t mode;
        uint32_t object;
        bool throws;
    };
    const Case cases[] = {
        {"mode 3 with an object", CarryMode::kCarrying, crate, true},
        {"mode 3 with nothing", CarryMode::kCarrying, 0, false},
        {"mode 2 with an object", CarryMode::kHolding, crate, false},
    };
    for (const Case& c : cases) {
        ram.set_word(player + P::kState, static_cast<uint32_t>(S::kThrow));
        carry(c.mode, c.object);
        identity(player + GameObject::kHomeRotation);
        vec(crate + GameObject::kVelocity, {0.0f, 0.0f, 0.0f});
        ram.set_word(crate + GameObject::kFlags, 0);
        calls.clear();
        set_state(S::kGround);
        const bool threw = !player_fakes::with("effect 11").empty();
        EXPECT_EQ(threw, c.throws) << c.what;
        if (c.throws) {
            EXPECT_EQ(vec_at(crate + GameObject::kVelocity), vec_at(D::kThrowVelocity)) << c.what;
            EXPECT_EQ(vec_at(player + GameObject::kVelocity), vec_at(D::kThrowRecoil)) << c.what;
            EXPECT_NE(ram.word(crate + GameObject::kFlags) & PhysicsBody::kFlagTargetVelocity, 0u) << c.what;
            EXPECT_EQ(player_fakes::with("effect follow").size(), 1u) << c.what;
            // The trail is the effect just made, attached in mode 2 to follow the thrown object.
            const uint32_t trail = player_fakes::effect_area + 168 * (player_fakes::next_effect - 1);
            EXPECT_EQ(player_fakes::with("effect follow " + player_fakes::hex(trail) + " 2 " + player_fakes::hex(crate)).size(), 1u)
                << c.what;
            EXPECT_EQ(player_fakes::with("carry 0 0").size(), 1u) << c.what;
        } else {
            EXPECT_TRUE(player_fakes::with("carry").empty()) << c.what;
        }
    }
}

TEST_F(PlayerStates, LeavingTheGroundStoresTheTakeOffValueOrTheValueAboveItsBound) {
    const double bound = mivora::read_f64(ram, D::kTakeOffBound);
    struct Case {
        float vz;
        float expected;
    };
    // The planted curve is linear (u = vz / divisor): below 0, within, and past the bound.
    const float divisor = ram.f32(D::kTakeOffDivisor);
    const float past = static_cast<float>(bound) * divisor * 1.5f;
    const Case cases[] = {{-2.0f, 0.0f}, {2.0f, take_off_for(2.0f)}, {past, ram.f32(D::kTakeOffAboveBound)}};
    ASSERT_GT(static_cast<double>(take_off_for(past)), bound);
    ASSERT_NE(ram.f32(D::kTakeOffAboveBound), static_cast<float>(bound));
    for (const Case& c : cases) {
        ram.set_word(player + P::kState, static_cast<uint32_t>(S::kGround));
        vec(player + GameObject::kVelocity, {0.0f, 0.0f, c.vz});
        set_state(S::kFalling);
        EXPECT_EQ(f32(player, P::kTakeOff), c.expected) << c.vz;
    }
}

TEST_F(PlayerStates, RecoveryAndTheTongueToSpecialStatesDropTheCarry) {
    const uint32_t crate = part();
    for (int32_t s = S::kGround; s <= S::kSpecial; s++) {
        ram.set_word(player + P::kState, static_cast<uint32_t>(s == S::kGround ? S::kFalling : S::kGround));
        carry(CarryMode::kCarrying, crate);
        calls.clear();
        set_state(s);
        const bool drops = s == S::kRecovery || s >= S::kTongue;
        EXPECT_EQ(!player_fakes::with("carry 0 0").empty(), drops) << "state " << s;
        // Leave the tongue states without their camera request for the next case.
        ram.set_word(CameraRecord::kAddress + CameraRecord::kRequestCount, 0);
    }
}

TEST_F(PlayerStates, HurtStopsARunningSequenceAndStartsTheHurtOne) {
    const uint32_t running = host();
    run(func_80058EC0, {player, running, static_cast<uint32_t>(P::kScripted)});
    ASSERT_EQ(ram.word(player + P::kSequence), running);
    ASSERT_NE(ram.word(running + TimelineDefinition::kRecords), 0u);
    set_time(3.0f);
    calls.clear();
    set_state(S::kHurt);
    const uint32_t hurt = ram.word(player + P::kHurtSequence);
    EXPECT_EQ(ram.word(running + TimelineDefinition::kRecords), 0u) << "the running sequence's timeline stopped";
    EXPECT_EQ(ram.word(player + P::kSequence), hurt);
    EXPECT_EQ(s32(player, P::kSequenceKind), P::kScripted);
    const uint32_t record = ram.word(hurt + TimelineDefinition::kRecords);
    ASSERT_NE(record, 0u);
    EXPECT_EQ(ram.word(record + TimelineRecord::kTarget), player);
    EXPECT_EQ(ram.f32(record + TimelineRecord::kRate), ram.f32(D::kHurtRate));
    EXPECT_TRUE(played(104));
    EXPECT_EQ(ram.word(player + P::kHurtModel), ram.word(world + PlayerWorld::kHurtModel));
    EXPECT_EQ(f32(player, P::kHurtTime), 3.0f);
}

// The pole's reference heading and axis from its kind bits: kind 2 always flips, kinds 3 and 4
// flip past the planted angle, kinds 0 and 1 never, and kinds 5 to 7 (no rule) never either.
TEST_F(PlayerStates, ThePoleFlipsByItsKind) {
    const float flip_angle = ram.f32(D::kPoleFlipAngle), offset = ram.f32(D::kPoleHeadingOffset);
    struct Case {
        uint32_t kind;
        float target;  // the player's target heading
        bool flips;
    };
    // A kind-0 pole takes the target heading itself (never more than the flip angle away), a
    // kinded pole a heading of its axis (the pole's row 0 crossed with the vertical: (0, 1, 0),
    // turned back by the planted offset: 0).
    const Case cases[] = {
        {0, 2.5f, false}, {1, 2.5f, false}, {2, 0.0f, true},  {3, 0.1f, false}, {3, flip_angle + 0.1f, true},
        {4, 0.1f, false}, {4, flip_angle + 0.1f, true},    {5, 2.5f, false}, {7, 2.5f, false},
    };
    for (const Case& c : cases) {
        const uint32_t pole = pole_with_kind(c.kind);
        if (c.kind == 4) {
            vec(pole + GameObject::kWorldRotation + 12, {0.0f, 1.0f, 0.7f});
        }
        ram.set_word(player + P::kState, static_cast<uint32_t>(S::kGround));
        carry(CarryMode::kHolding, pole);
        ram.set_f32(player + P::kTargetHeading, c.target);
        vec(player + P::kPoleAxis, {0.0f, 1.0f, 0.0f});
        set_state(S::kPole);
        const float heading = f32(player, P::kPoleHeading);
        const Vec axis = vec_at(player + P::kPoleAxis);
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " target " + std::to_string(c.target));
        if (c.kind == 0) {
            EXPECT_FLOAT_EQ(heading, c.flips ? c.target - 3.14159265f : c.target);
            continue;
        }
        EXPECT_NEAR(axis[1], c.flips ? -1.0f : 1.0f, 1e-5f);
        EXPECT_NEAR(axis[2], 0.0f, 1e-6f) << "the axis is horizontal";
        const float unflipped = 1.57079633f - offset;
        EXPECT_NEAR(std::fabs(std::remainder(heading - unflipped, 6.2831853f)), c.flips ? 3.14159265f : 0.0f, 1e-4f);
    }
}

// Dying while mounted sets player mode 4 through the mode record; without a record there is no
// mode to change.
TEST_F(PlayerStates, DyingWhileMountedChangesThePlayerModeOnlyThroughARecord) {
    const uint32_t mount = part();
    ram.set_word(player + GameObject::kParent, mount);
    for (const bool with_record : {true, false}) {
        ram.set_word(player + P::kState, static_cast<uint32_t>(S::kHurt));
        ram.set_word(player + P::kModeRecord, with_record ? kModeRecords : 0);
        calls.clear();
        set_state(S::kDying);
        EXPECT_EQ(player_fakes::with("player mode").size(), with_record ? 1u : 0u);
        if (with_record) {
            EXPECT_EQ(player_fakes::with("player mode")[0], "player mode " + player_fakes::hex(kModeRecords) + " 4");
        }
    }
}

// Exit and entry values by the pair of states: the pole's exit stores its take-off value, the
// hover's its own (and clears the settled word); the recovery's entry marks the player and the
// upper body with material 7, its exit with 9.
TEST_F(PlayerStates, ExitsAndEntriesStoreTheirOwnValues) {
    struct Case {
        const char* what;
        int32_t from, to;
        uint32_t take_off;   // the constant +0x2B8 takes, 0 when it is not written
        int32_t material;    // the top byte of +0x110 of the player and the upper body, -1 unchanged
    };
    const Case cases[] = {
        {"pole to falling", S::kPole, S::kFalling, D::kPoleTakeOff, -1},
        {"hover to falling", S::kHover, S::kFalling, D::kHoverTakeOff, -1},
        {"ground to recovery", S::kGround, S::kRecovery, 0, 7},
        {"recovery to ground", S::kRecovery, S::kGround, 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ram.set_word(player + P::kState, static_cast<uint32_t>(c.from));
        vec(player + GameObject::kVelocity, {0.0f, 0.0f, 0.0f});
        ram.set_f32(player + P::kTakeOff, -1.0f);
        ram.set_word(player + P::kSettled, 1);
        ram.set_word(player + GameObject::kFlags, 0x00000010u);
        ram.set_word(upper + GameObject::kFlags, 0x00000020u);
        set_state(c.to);
        if (c.take_off != 0) EXPECT_EQ(f32(player, P::kTakeOff), ram.f32(c.take_off));
        if (c.from == S::kHover) EXPECT_EQ(ram.word(player + P::kSettled), 0u);
        if (c.material >= 0) {
            EXPECT_EQ(ram.word(player + GameObject::kFlags), static_cast<uint32_t>(c.material) << 24 | 0x10u);
            EXPECT_EQ(ram.word(upper + GameObject::kFlags), static_cast<uint32_t>(c.material) << 24 | 0x20u);
        }
    }
}

// The pole's axis from its kind and its turned rotation: kind 1 crosses the vertical with row 0,
// kind 4 takes row 1 flattened, kind 5 keeps the axis it had (all normalised).
TEST_F(PlayerStates, ThePoleAxisFollowsATurnedPoleByItsKind) {
    struct Case {
        uint32_t kind;
        Vec row0, row1, before, axis;
    };
    const Case cases[] = {
        {1, {0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}},
        {4, {1.0f, 0.0f, 0.0f}, {0.6f, 0.8f, 0.7f}, {0.0f, 1.0f, 0.0f}, {0.6f, 0.8f, 0.0f}},
        {5, {0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, {0.6f, 0.8f, 0.0f}, {0.6f, 0.8f, 0.0f}},
    };
    const float offset = ram.f32(D::kPoleHeadingOffset);
    for (const Case& c : cases) {
        const uint32_t pole = pole_with_kind(c.kind);
        vec(pole + GameObject::kWorldRotation, c.row0);
        vec(pole + GameObject::kWorldRotation + 12, c.row1);
        ram.set_word(player + P::kState, static_cast<uint32_t>(S::kGround));
        carry(CarryMode::kHolding, pole);
        // The target heading the pole's own heading: kind 4 does not flip.
        ram.set_f32(player + P::kTargetHeading, std::atan2(c.axis[1], c.axis[0]) - offset);
        vec(player + P::kPoleAxis, c.before);
        set_state(S::kPole);
        const Vec axis = vec_at(player + P::kPoleAxis);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(axis[k], c.axis[k], 1e-6f) << "kind " << c.kind << " component " << k;
    }
}

// Hurt and dying while on a parent: the hurt states (12, 14) leave the player mode, a dying state
// changes it through the mode record; without a parent dying changes nothing.
TEST_F(PlayerStates, OnlyDyingOnAParentChangesThePlayerMode) {
    const uint32_t mount = part();
    struct Case {
        int32_t state;
        bool parent;
        size_t calls;
    };
    const Case cases[] = {{S::kHurt, true, 0}, {S::kHurtOther, true, 0}, {S::kDyingOther, true, 1}, {S::kDying, false, 0}};
    for (const Case& c : cases) {
        ram.set_word(player + P::kState, static_cast<uint32_t>(S::kGround));
        ram.set_word(player + GameObject::kParent, c.parent ? mount : 0);
        ram.set_word(player + P::kModeRecord, kModeRecords);
        calls.clear();
        set_state(c.state);
        EXPECT_EQ(player_fakes::with("player mode").size(), c.calls) << "state " << c.state;
    }
    ram.set_word(player + GameObject::kParent, 0);
}

// Entering the hover starts the hover timeline on the hover part at the rate the option bit 0x20
// chooses.
TEST_F(PlayerStates, TheHoverTimelinesRateFollowsTheOptionBit) {
    for (const bool long_hover : {false, true}) {
        ram.set_word(input::kEffectWord, long_hover ? 0x20u : 0u);
        ram.set_word(player + P::kState, static_cast<uint32_t>(S::kFalling));
        set_state(S::kHover);
        const uint32_t record = ram.word(ram.word(player + P::kHoverTimeline) + TimelineDefinition::kRecords);
        ASSERT_NE(record, 0u);
        EXPECT_EQ(ram.word(record + TimelineRecord::kTarget), hover);
        EXPECT_EQ(ram.f32(record + TimelineRecord::kRate), ram.f32(long_hover ? D::kHoverRateLong : D::kHoverRate)) << long_hover;
        set_state(S::kFalling);
    }
}

} // namespace

// Every change of state by the pair of states: the state and its time stamp (the base of every
// time-out of the input handler) always; then the fields, calls, sounds and sequences each
// exit and entry names. The player rides a mount (so the dying and special states change the
// player mode) and holds a pole; the inertia factors and the world's two hurt models are all
// different, so a swapped factor or model shows.
TEST_F(PlayerStates, EachChangeRecordsItsTimeAndRunsTheExitAndEntryOfItsPair) {
    constexpr float kRecoveryExit = 0.5f, kHurtExit = 0.25f, kRecoveryEntry = 2.0f, kHurtEntry = 4.0f;
    ram.set_f32(D::kRecoveryExitInertia, kRecoveryExit);
    ram.set_f32(D::kHurtExitInertia, kHurtExit);
    ram.set_f32(D::kRecoveryInertia, kRecoveryEntry);
    ram.set_f32(D::kHurtInertia, kHurtEntry);
    constexpr uint32_t kModel = 0x80750000, kOtherModel = 0x80760000;
    ram.set_word(world + PlayerWorld::kHurtModel, kModel);
    ram.set_word(world + PlayerWorld::kOtherHurtModel, kOtherModel);
    ram.set_word(player + GameObject::kParent, part());
    ram.set_word(player + P::kModeRecord, kModeRecords);
    const uint32_t pole = pole_with_kind(0);
    struct Row {
        const char* what;
        int32_t from, to;
        std::vector<int> sounds;                            // played, in order
        std::vector<std::pair<uint32_t, int32_t>> words;    // player words and the values they take
        bool pole_time;                                     // the pole's state time takes the game time
        float inertia;                                      // the factor the inertia is scaled by
        uint32_t sequence;                                  // the player word naming the sequence started, 0 none
        uint32_t model;                                     // the hurt model taken, 0 none
        int32_t linear, angular;                            // the player's body modes afterwards (u: unchanged)
        int32_t sub_linear, sub_angular;                    // the sub-bodies' modes afterwards (u: unchanged)
        size_t player_mode;                                 // calls of player mode 4 through the record
        int hover;                                          // hover timeline on the hover part: 1 runs, 0 stopped, -1 not asked
    };
    constexpr int32_t u = -1;
    constexpr auto kFree = static_cast<int32_t>(PhysicsBody::kModeFree), kAlong = static_cast<int32_t>(PhysicsBody::kModeAlong),
                   kLocked = static_cast<int32_t>(PhysicsBody::kModeLocked);
    const Row rows[] = {
        {"ground to falling", S::kGround, S::kFalling, {}, {}, false, 1.0f, 0, 0, u, u, u, u, 0, -1},
        {"falling to hover", S::kFalling, S::kHover, {15}, {{P::kHoverUsed, 1}}, false, 1.0f, 0, 0, u, u, u, u, 0, 1},
        {"hover to falling", S::kHover, S::kFalling, {}, {{P::kSettled, 0}}, false, 1.0f, 0, 0, u, u, u, u, 0, 0},
        {"ground to throw", S::kGround, S::kThrow, {17}, {}, false, 1.0f, P::kThrowSequence, 0,
         kFree, kLocked, u, u, 0, -1},
        {"ground to pole", S::kGround, S::kPole, {}, {{P::kHoverUsed, 0}, {P::kSettled, 0}}, true, 1.0f, 0, 0, u, u, u, u, 0, -1},
        {"ground to seek", S::kGround, S::kSeek, {109}, {{P::kIdleRow, IdleRow::kSeeking}, {P::kTarget, 0}}, false, 1.0f,
         P::kSeekSequence, 0, u, u, u, u, 0, -1},
        {"ground to recovery", S::kGround, S::kRecovery, {}, {}, false, kRecoveryEntry, 0, 0, u, u, u, u, 0, -1},
        {"recovery to ground", S::kRecovery, S::kGround, {}, {}, false, kRecoveryExit, 0, 0, u, u, u, u, 0, -1},
        {"ground to hurt", S::kGround, S::kHurt, {104}, {}, false, kHurtEntry, P::kHurtSequence, kModel, u, u, kAlong, kLocked, 0, -1},
        {"ground to dying", S::kGround, S::kDying, {104}, {}, false, kHurtEntry, P::kDyingSequence, kModel, u, u, kAlong, kLocked, 1, -1},
        {"ground to the other hurt", S::kGround, S::kHurtOther, {}, {}, false, kHurtEntry, P::kHurtSequence, kOtherModel, u, u,
         kAlong, kLocked, 0, -1},
        {"ground to the other dying", S::kGround, S::kDyingOther, {}, {}, false, kHurtEntry, P::kDyingSequence, kOtherModel, u,
         u, kAlong, kLocked, 1, -1},
        {"ground to special (animation entry 0 starts with its sound)", S::kGround, S::kSpecial,
         {static_cast<int>(animation_state_data::kStartSound)}, {}, false, kHurtEntry, 0, 0, u, u, kAlong, kLocked, 1, -1},
        {"hurt to ground", S::kHurt, S::kGround, {}, {}, false, kHurtExit, 0, 0, u, u, u, u, 0, -1},
        {"dying to ground", S::kDying, S::kGround, {}, {}, false, kHurtExit, 0, 0, u, u, u, u, 0, -1},
        {"other hurt to ground", S::kHurtOther, S::kGround, {}, {}, false, kHurtExit, 0, 0, u, u, u, u, 0, -1},
        {"other dying to ground", S::kDyingOther, S::kGround, {}, {}, false, kHurtExit, 0, 0, u, u, u, u, 0, -1},
        {"special to ground", S::kSpecial, S::kGround, {}, {}, false, kHurtExit, 0, 0, u, u, u, u, 0, -1},
    };
    const auto hover_timeline_runs = [&] {
        const uint32_t record = ram.word(ram.word(player + P::kHoverTimeline) + TimelineDefinition::kRecords);
        return record != 0 && ram.word(record + TimelineRecord::kTarget) == hover;
    };
    float now = 2.0f;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Into the state the row leaves through the routine itself, by way of falling (which has no
        // exit action of its own).
        carry(CarryMode::kHolding, pole);
        set_state(S::kFalling);
        carry(CarryMode::kHolding, pole);
        set_state(row.from);
        ASSERT_EQ(state(), row.from);
        // Values the routine must overwrite.
        vec(player + PhysicsBody::kInertia, {1.0f, 1.0f, 1.0f});
        ram.set_f32(player + P::kStateTime, -1.0f);
        ram.set_f32(player + P::kPoleStateTime, -1.0f);
        ram.set_word(player + P::kHoverUsed, 7);
        ram.set_word(player + P::kIdleRow, 0);
        ram.set_word(player + P::kSettled, 7);
        ram.set_word(player + P::kTarget, 0x80700000);
        ram.set_word(player + P::kHurtModel, 0);
        ram.set_word(player + P::kSequence, 0);
        ram.set_word(player + P::kSequenceKind, 0);
        for (const uint32_t body : {player, upper, lower}) {
            ram.set_word(body + PhysicsBody::kLinearMode, PhysicsBody::kModeNormal);
            ram.set_word(body + PhysicsBody::kAngularMode, PhysicsBody::kModeNormal);
        }
        now += 1.0f;
        set_time(now);
        calls.clear();

        set_state(row.to);

        EXPECT_EQ(state(), row.to);
        EXPECT_EQ(f32(player, P::kStateTime), now) << "the state time is the game time of the change";
        std::vector<int> sounds;
        for (const std::string& c : player_fakes::with("sound ")) sounds.push_back(std::stoi(c.substr(6)));
        EXPECT_EQ(sounds, row.sounds);
        for (const auto& [field, value] : row.words) {
            EXPECT_EQ(s32(player, field), value) << "player word +0x" << std::hex << field;
        }
        EXPECT_EQ(f32(player, P::kPoleStateTime), row.pole_time ? now : -1.0f);
        EXPECT_EQ(vec_at(player + PhysicsBody::kInertia), (Vec{row.inertia, row.inertia, row.inertia}));
        if (row.sequence != 0) {
            const uint32_t started = ram.word(player + row.sequence);
            EXPECT_EQ(ram.word(player + P::kSequence), started);
            const uint32_t record = ram.word(started + TimelineDefinition::kRecords);
            ASSERT_NE(record, 0u);
            EXPECT_EQ(ram.word(record + TimelineRecord::kTarget), player);
        }
        EXPECT_EQ(ram.word(player + P::kHurtModel), row.model);
        const int32_t normal = static_cast<int32_t>(PhysicsBody::kModeNormal);
        EXPECT_EQ(s32(player, PhysicsBody::kLinearMode), row.linear == u ? normal : row.linear);
        EXPECT_EQ(s32(player, PhysicsBody::kAngularMode), row.angular == u ? normal : row.angular);
        for (const uint32_t body : {upper, lower}) {
            EXPECT_EQ(s32(body, PhysicsBody::kLinearMode), row.sub_linear == u ? normal : row.sub_linear);
            EXPECT_EQ(s32(body, PhysicsBody::kAngularMode), row.sub_angular == u ? normal : row.sub_angular);
        }
        EXPECT_EQ(player_fakes::with("player mode " + player_fakes::hex(kModeRecords) + " 4").size(), row.player_mode);
        if (row.hover >= 0) {
            EXPECT_EQ(hover_timeline_runs(), row.hover == 1);
            EXPECT_EQ((ram.word(hover + GameObject::kFlags) & GameObject::kFlagHidden) == 0, row.hover == 1)
                << "the hover part is shown only while hovering";
        }
    }
    ram.set_word(player + GameObject::kParent, 0);
}
