// The launcher, the two mounts and the summon pad on a world of real bodies and timelines, with
// the game's sound layer (its emitters on the world's list) and message box over the recorded
// music library; the controlled actor, mounting, the player's health and the effect system are
// recorders.
#include <cmath>

#include "lower_object_fakes.h"
#include "lower_world.h"
#include "quorix_game/animation.h"
#include "quorix_game/hud.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/menu.h"
#include "quorix_game/props.h"
#include "quorix_game/save.h"
#include "quorix_game/vector_math.h"

namespace {

using namespace lower_test;
namespace L = quorix::game::Launcher;
namespace H = quorix::game::HoverCraft;
namespace SP = quorix::game::SummonPad;
namespace Mount = quorix::game::neighbour::PlayerModeRecord;

// Builds on the lower world and adds timeline definitions handed out from a cursor in scratch RAM,
// so a test can give each launcher, craft or pad field its own definition.
class Timelined : public LowerWorld {
protected:
    // A timeline definition of this world that starts no objects.
    uint32_t definition() {
        // Each call returns the current cursor and moves it on by 0x100, so two definitions from
        // one fixture never share bytes; the first 0x44 bytes are cleared before the few fields
        // below are written.
        const uint32_t at = next_definition_;
        next_definition_ += 0x100;
        for (uint32_t i = 0; i < 0x44; i += 4) ram.set_word(at + i, 0);
        ram.set_word(at + 0x0C, world);
        ram.set_word(at + TimelineDefinition::kStartId, static_cast<uint32_t>(-1));
        // A four-second duration; none of the tests here wait for it, they send the timeline-ended
        // message themselves.
        ram.set_f32(at + TimelineDefinition::kDuration, 4.0f);
        return at;
    }

private:
    // The cursor starts 0x4000 past kScratch, which keeps definitions clear of the words the tests
    // write at kScratch itself: the ballistic output, the arrival anchor and the stray timeline
    // id.
    uint32_t next_definition_ = kScratch + 0x4000;
};

// ---- The launcher ----

class Launchers : public Timelined {
protected:
    // The launcher's shared tables are written before any object is made, so both its set-up and
    // its first update read these values.
    void SetUp() override {
        Timelined::SetUp();
        ram.set_f32(launcher_data::kSpeedLimit, 0.5f);
        ram.set_f32(launcher_data::kRate, 1.0f);
        ram.set_f32(launcher_data::kSleepRate, -1.0f);
        ram.set_f32(launcher_data::kFireLimit, 0.5f);
        ram.set_f32(launcher_data::kDefaultSpeed, 7.0f);
        // Its sounds carry 100 from the launcher.
        for (uint32_t far : {launcher_data::kFireFar, launcher_data::kWakeFar}) ram.set_f32(far, 100.0f);
        for (uint32_t near : {launcher_data::kFireNear, launcher_data::kFireBase, launcher_data::kWakeNear, launcher_data::kWakeBase}) {
            ram.set_f32(near, 1.0f);
        }
        // The launcher class sends its message slot and its activation slot to the game's
        // handlers, so timeline-ended messages and activation reach the real code; the round class
        // gets the holder slot.
        launcher_class = body_class(0, 130).slot(ObjectClass::kMessage, func_8002EF54, function_address::func_8002EF54)
                             .slot(Container::kActivationSlot, func_8002F60C, function_address::func_8002F60C);
        round_class = body_class(1, 131).slot(prop_slots::kHolder, func_800508FC, function_address::func_800508FC);
        launcher = make(launcher_class, func_8002B5A0);
        // The barrel is the launcher itself.
        ram.set_word(launcher + L::kBarrel, launcher);
        // Each range is a pair of floats, low then high: waking 0 to 10, active 0 to 20, aiming 0
        // to 100. The first update test puts the actor at 5, inside all three, and then at 30,
        // outside the active range.
        ram.set_f32(launcher + L::kWakeRange, 0.0f);
        ram.set_f32(launcher + L::kWakeRange + 4, 10.0f);
        ram.set_f32(launcher + L::kActiveRange, 0.0f);
        ram.set_f32(launcher + L::kActiveRange + 4, 20.0f);
        ram.set_f32(launcher + L::kAimRange, 0.0f);
        ram.set_f32(launcher + L::kAimRange + 4, 100.0f);
        // Every test starts from the asleep state; set_state below runs the state setter with its
        // entry actions when a test needs another.
        ram.set_word(launcher + L::kState, L::kAsleep);
        // The actor is a round-class body and is named to the recorders as the controlled actor,
        // so the launcher's range and aim checks measure to it.
        actor = body(round_class);
        lower_fakes::actor = actor;
    }
    int32_t state() { return static_cast<int32_t>(ram.word(launcher + L::kState)); }
    // Runs the state setter, entry actions included, rather than writing the state word.
    void set_state(int32_t s) { Call(ram).args({launcher, static_cast<uint32_t>(s)}).run(func_8002F0C0); }
    // One frame of 1/30 s passed as float bits.
    void update() { Call(ram).args({launcher, std::bit_cast<uint32_t>(1.0f / 30.0f)}).run(func_8002EB48); }
    // Names the launcher's own running timeline as the one that ended; the last check of the
    // timeline test shows any other timeline leaves the state alone.
    void timeline_ended() { Call(ram).args({launcher, PropMessage::kTimelineEnded, ram.word(launcher + L::kTimeline)}).run(func_8002EF54); }
    uint32_t launcher_class = 0, round_class = 0, launcher = 0, actor = 0;
};

// Each case passes x in f12 and h in f14, then t, g, the default 7 and the output address; the
// routine returns 1 and writes sqrt(x g x / (2 (h - x t))) only when that is a real speed, and
// otherwise returns 0 and writes the default. x equal to the 0.5 limit is refused like x below it.
// With x 2, h -1, t 0 and g 9.8 the radicand is 2 x 9.8 x 2 / (2 x -1) = -19.6, so no speed.
TEST_F(Launchers, TheBallisticSpeedUsesOneFusedMultiplyAdd) {
    struct Case {
        const char* what;
        float x, h, t, g;
        bool found;
    };
    const Case cases[] = {
        {"at the limit", 0.5f, -1.0f, 0.0f, -9.8f, false},
        {"below the limit", 0.25f, -1.0f, 0.0f, -9.8f, false},
        {"h - x t of g's sign", 2.0f, -1.0f, 0.0f, 9.8f, false},
        {"h - x t of g's sign, slope", 2.0f, 1.0f, 1.0f, 9.8f, false},
        {"a real speed", 0.513000011f, 0.132740021f, 0.980000079f, -9.8f, true},
    };
    // The real case works out near sqrt(0.513 x -9.8 x 0.513 / (2 x (0.13274 - 0.50274))) =
    // sqrt(2.579 / 0.74), about 1.867.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Call call(ram);
        call.f12(c.x).f14(c.h).args({0, 0, std::bit_cast<uint32_t>(c.t), std::bit_cast<uint32_t>(c.g),
                                      std::bit_cast<uint32_t>(7.0f), kScratch});
        call.run(func_8002EAD8);
        EXPECT_EQ(call.v0(), c.found ? 1 : 0);
        if (!c.found) {
            EXPECT_EQ(ram.f32(kScratch), 7.0f) << "the default";
            continue;
        }
        // The expected value takes h - x t as one fused multiply-add; the volatile product forces
        // a separately rounded x t, and the assertion proves these inputs round differently, so
        // the check below can only pass if the routine fuses too.
        const float fused = std::sqrt(c.x * c.g * c.x / (2.0f * std::fma(-c.x, c.t, c.h)));
        volatile float product = c.x * c.t;
        const float separate = std::sqrt(c.x * c.g * c.x / (2.0f * (c.h - product)));
        ASSERT_NE(fused, separate) << "the case tells the two apart";
        EXPECT_EQ(ram.f32(kScratch), fused);
    }
}

// No wake timeline is set, so the setter passes through waking and aiming at once and one update
// ends in aiming with no sound started.
TEST_F(Launchers, WithoutAWakingTimelineItGoesFrom0To3InOneUpdate) {
    place(actor, {5, 0, 0});
    update();
    EXPECT_EQ(state(), L::kAiming);
    EXPECT_TRUE(emitter_effects().empty()) << "no waking sound without the timeline";
    EXPECT_TRUE(sounds().empty());
    // Out of the active range it sleeps, and without the timeline at once.
    place(actor, {30, 0, 0});
    update();
    EXPECT_EQ(state(), L::kAsleep);
    // Asleep again, the activation flags hold the message flag and nothing else.
    EXPECT_EQ(ram.word(launcher + Container::kActivationFlags), Container::kFlagMessage);
}

// One round is listed as ammunition. While it is still in the world, entering loading finds
// nothing to load, falls back to aiming and restarts the aim timeline; func_8002F044 answers 1 for
// this all-out case.
TEST_F(Launchers, LoadingWithEveryRoundOutGoesBackToAiming) {
    const uint32_t aim = definition();
    ram.set_word(launcher + L::kAimTimeline, aim);
    ram.set_word(launcher + L::kLoadTimeline, definition());
    const uint32_t round = body(round_class);
    ram.set_word(launcher + L::kAmmunitionCount, 1);
    ram.set_word(launcher + L::kAmmunition, round);
    // Aiming first, so the later check that the aim definition runs again shows loading restarted
    // it.
    set_state(L::kAiming);
    set_state(L::kLoading);
    EXPECT_EQ(state(), L::kAiming) << "its only round is in the world";
    EXPECT_EQ(ram.word(launcher + L::kTimeline), aim);
    EXPECT_EQ(Call(ram).args({launcher}).run(func_8002F044).v0(), 1) << "all rounds are out";
    // A round out of the world is loaded at the muzzle and held.
    detach(round);
    // The muzzle position the loaded round is expected to take.
    set_vec(launcher + L::kMuzzlePosition, {0, 0, 2});
    set_state(L::kLoading);
    EXPECT_EQ(state(), L::kLoading);
    EXPECT_EQ(ram.word(launcher + L::kLoaded), round);
    EXPECT_TRUE(in_world(round));
    EXPECT_EQ(vec(round + GameObject::kLocalPosition), (Vec{0, 0, 2}));
    // The held round's body state, compared with the raw value the routine writes.
    EXPECT_EQ(ram.word(round + PhysicsBody::kState), 4u);
}

// A definition for each of the four timed states, so every state below starts a timeline whose end
// it can be sent. The round is detached so loading can take it, and the aim distance 10 and slope
// 0.5 give the firing step an arc to launch it on.
TEST_F(Launchers, TheEndOfTheRunningTimelineMovesTheStateOn) {
    for (uint32_t field : {L::kLoadTimeline, L::kFireTimeline, L::kAimTimeline, L::kWakeTimeline}) {
        ram.set_word(launcher + field, definition());
    }
    const uint32_t round = body(round_class);
    detach(round);
    ram.set_word(launcher + L::kAmmunitionCount, 1);
    ram.set_word(launcher + L::kAmmunition, round);
    ram.set_f32(launcher + L::kAimDistance, 10.0f);
    ram.set_f32(launcher + L::kSlope, 0.5f);
    struct Case {
        int32_t from, to;
    };
    // The transitions checked: waking to aiming, sleeping to asleep, loading to firing, firing to
    // aiming. Each case enters its state with the setter first, so its own timeline is the running
    // one.
    for (const Case c : {Case{L::kWaking, L::kAiming}, Case{L::kSleeping, L::kAsleep}, Case{L::kLoading, L::kFiring},
                         Case{L::kFiring, L::kAiming}}) {
        set_state(c.from);
        ASSERT_EQ(state(), c.from);
        timeline_ended();
        EXPECT_EQ(state(), c.to) << c.from;
    }
    // Leaving the loading state fired the round on its arc, with the firing sound.
    EXPECT_EQ(ram.word(launcher + L::kLoaded), 0u);
    // A positive x velocity shows the round was sent on its way from the firing step.
    EXPECT_GT(ram.f32(round + GameObject::kVelocity), 0.0f);
    // The three sounds play at the launcher, each started once in the music library.
    const std::vector<uint32_t> emitters = emitter_effects();
    // Each sound is counted in both places, so a sound started twice or only listed would fail.
    for (int32_t id : {launcher_data::kFireSound, launcher_data::kWakeSound, launcher_data::kSleepSound}) {
        EXPECT_EQ(std::count(emitters.begin(), emitters.end(), static_cast<uint32_t>(id)), 1) << id;
        const std::vector<uint32_t> played = sounds();
        EXPECT_EQ(std::count(played.begin(), played.end(), static_cast<uint32_t>(id)), 1) << id;
    }
    // Walks the world's emitter list from its head; every emitter left on it follows the launcher.
    for (uint32_t node = ram.word(world + SoundEmitter::kListHead); node != 0; node = ram.word(node + SoundEmitter::kNext)) {
        EXPECT_EQ(ram.word(node + SoundEmitter::kFollowed), launcher);
    }
    // Another timeline's end changes nothing.
    Call(ram).args({launcher, PropMessage::kTimelineEnded, kScratch}).run(func_8002EF54);
    EXPECT_EQ(state(), L::kAiming);
}

// The lead factor 1 and limit 100 let leading act; the tolerance -1 keeps the launcher aiming
// every frame. The actor at 6 on +x gives aim distance 6 and heading 0 while it stands.
TEST_F(Launchers, AStandingActorIsNotLed) {
    ram.set_f32(launcher_data::kLeadFrom, 1.0f);
    ram.set_f32(launcher + L::kLeadLimit, 100.0f);
    ram.set_f32(launcher + L::kSlope, 0.5f);
    ram.set_f32(launcher + L::kTargetHeight, 0.0f);
    ram.set_f32(launcher + L::kTolerance, -1.0f);   // never steady: stays aiming
    ram.set_word(launcher + L::kAimTimeline, definition());
    set_state(L::kAiming);
    ram.set_f32(launcher + L::kHeadingOffset, 0.0f);
    ram.set_f32(launcher + L::kAimOffset, 0.0f);
    place(actor, {6, 0, 0});
    update();
    EXPECT_FLOAT_EQ(ram.f32(launcher + L::kAimDistance), 6.0f);
    EXPECT_FLOAT_EQ(ram.f32(launcher + L::kHeading), 0.0f);
    // Moving along +y, the actor is aimed ahead of, and the heading turns positive.
    set_vec(actor + GameObject::kVelocity, {0, 1, 0});
    update();
    EXPECT_GT(ram.f32(launcher + L::kHeading), 0.0f) << "a sideways mover is led";
}

// ---- Mounts ----

class Mounts : public Timelined {
protected:
    // Hint distance 3, so the hint test's player at distance 1 is within it; the seated rate and
    // hover timeline rate are 1.
    void SetUp() override {
        Timelined::SetUp();
        ram.set_f32(seat_data::kHintDistance, 3.0f);
        ram.set_f32(seat_data::kSeatedRate, 1.0f);
        ram.set_f32(hover_data::kTimelineRate, 1.0f);
        seat_class = body_class(0, 140);
        seat = body(seat_class);
        // The player is a plain seat-class body named as the menu's player object, which the seat
        // reads for its hint distance.
        player = body(seat_class);
        ram.set_word(menu_words::kPlayerObject, player);
    }
    uint32_t seat_class = 0, seat = 0, player = 0;
};

// Cases as health, maximum, mode, expected mode: 3 of 4 in mode 3 stays 3, 4 of 4 in mode 3
// becomes 4, 4 of 4 in mode 1 stays 1; only a full-health heal in mode 3 changes the mode.
TEST_F(Mounts, HealingAtFullHealthMakesTheSeatedPlayerGetUp) {
    struct Case {
        int32_t health, maximum, mode, expected_mode;
    };
    for (const Case c : {Case{3, 4, 3, 3}, Case{4, 4, 3, 4}, Case{4, 4, 1, 1}}) {
        // Recorders and the music record are cleared per case, so each case sees only its own
        // sound and log.
        lower_fakes::reset();
        music_library::started.clear();
        ram.set_word(seat + Seat::kMount + Mount::kMode, static_cast<uint32_t>(c.mode));
        ram.set_word(progress::kHealth, static_cast<uint32_t>(c.health));
        ram.set_word(progress::kMaxHealth, static_cast<uint32_t>(c.maximum));
        Call(ram).args({seat, PropMessage::kHealed, kScratch}).run(func_8002B4A0);
        EXPECT_EQ(static_cast<int32_t>(ram.word(seat + Seat::kMount + Mount::kMode)), c.expected_mode) << c.health;
        // The heal sound plays in every case, whether or not the player gets up.
        EXPECT_EQ(sounds(), std::vector<uint32_t>{seat_data::kHealSound});
        EXPECT_EQ(lower_fakes::log.front(), "actor message 10") << "the actor handler first";
        EXPECT_EQ(lower_fakes::log[1], "health 1");
    }
}

// The player at distance 1 is inside the hint distance 3 on all three updates; take_text answers
// -1 when nothing was asked.
TEST_F(Mounts, TheSeatsHintShowsOncePerSave) {
    place(seat, {0, 0, 0});
    place(player, {1, 0, 0});
    std::vector<int32_t> asked;
    for (int i = 0; i < 3; i++) {
        Call(ram).args({seat, std::bit_cast<uint32_t>(1.0f / 30.0f)}).run(func_8002B384);
        asked.push_back(take_text());
    }
    EXPECT_EQ(asked, (std::vector<int32_t>{seat_data::kHintMessage, -1, -1}));
    // The hint bit in the packed progress word is what stops the second and third showings; it
    // lives in the progress words, not on the seat.
    EXPECT_NE(ram.word(prop_progress::kPackedWord) & seat_data::kHintBit, 0u);
}

// The craft starts from state -1 and is put into driving with the state setter, with its running,
// mounting and dismounting timelines each set to a definition.
TEST_F(Mounts, ACraftLosingControlDismountsSilently) {
    const uint32_t craft_class = body_class(1, 141);
    const uint32_t craft = body(craft_class);
    ram.set_word(craft + H::kState, static_cast<uint32_t>(-1));
    ram.set_word(craft + H::kTimeline, definition());
    ram.set_word(craft + H::kMountTimeline, definition());
    ram.set_word(craft + H::kDismountTimeline, definition());
    Call(ram).args({craft, H::kDriving}).run(func_8002FC9C);
    // Its running engine: a looping emitter on the craft.
    place(craft, {0, 0, 0});
    // Starts a looping engine emitter following the craft: the world, the engine sound, then 1,
    // the craft, 50 and two ones as the call takes them.
    const uint32_t engine = Call(ram)
                                .args({world, static_cast<uint32_t>(hover_data::kEngineSound), 1, craft, std::bit_cast<uint32_t>(50.0f),
                                       std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(1.0f)})
                                .run(func_8009067C)
                                .v0u();
    ASSERT_NE(engine, 0u);
    ram.set_word(craft + H::kEngine, engine);
    ASSERT_EQ(sounds(), std::vector<uint32_t>{static_cast<uint32_t>(hover_data::kEngineSound)});
    // The library handle is kept so the stop can be checked after the emitter is gone.
    const uint32_t handle = ram.word(engine + SoundEmitter::kHandle);
    // Non-zero controls, so the zero vector read at kTurn shows the loss of control cleared them.
    ram.set_f32(craft + H::kTurn, 1.0f);
    ram.set_f32(craft + H::kPitch, 2.0f);
    ram.set_f32(craft + H::kRoll, 3.0f);
    // Second argument 0 is losing control; it moves driving to dismounting, drops the engine and
    // runs the dismount timeline.
    Call(ram).args({craft, 0, 0}).run(func_8002FC2C);
    EXPECT_EQ(ram.word(craft + H::kState), static_cast<uint32_t>(H::kDismounting));
    EXPECT_EQ(ram.word(craft + H::kEngine), 0u);
    EXPECT_EQ(vec(craft + H::kTurn), (Vec{0, 0, 0}));
    // The engine emitter is let go: the next sound tick takes it off the world's list, and the
    // sound layer's service stops its effect in the library once its start count has run out.
    EXPECT_TRUE(emitter_listed(engine));
    sound_tick();
    EXPECT_FALSE(emitter_listed(engine));
    EXPECT_TRUE(emitter_effects().empty());
    // The sound service run four times; the stopped record must hold the handle exactly once.
    for (int i = 0; i < 4; i++) Call(ram).run(func_8008FC1C);
    EXPECT_EQ(music_library::stopped, std::vector<uint32_t>{handle});
    EXPECT_EQ(ram.word(craft + H::kRunning), ram.word(craft + H::kDismountTimeline));
    // Without a dismounting timeline the craft rests at once.
    ram.set_word(craft + H::kDismountTimeline, 0);
    // Second argument 1 starts mounting; with no dismount timeline the next 0 goes straight to
    // resting.
    Call(ram).args({craft, 1, 0}).run(func_8002FC2C);
    EXPECT_EQ(ram.word(craft + H::kState), static_cast<uint32_t>(H::kMounting));
    Call(ram).args({craft, 0, 0}).run(func_8002FC2C);
    EXPECT_EQ(ram.word(craft + H::kState), static_cast<uint32_t>(H::kResting));
    // Message 8 ends mounting and dismounting.
    Call(ram).args({craft, H::kMounting}).run(func_8002FC9C);
    Call(ram).args({craft, PropMessage::kTimelineEnded, kScratch}).run(func_8002FBAC);
    EXPECT_EQ(ram.word(craft + H::kState), static_cast<uint32_t>(H::kDriving));
}

// The lift reads the probe hit: probe scale 1 and only the linear coefficient 1, the distance
// curve from 0 to 1000, and a damper with threshold 0 and a limit of 1e6.
TEST_F(Mounts, TheHoverLiftMeasuresTheHitFromTheProbesLowerEnd) {
    const uint32_t craft = body(body_class(1, 141));
    ram.set_f32(hover_data::kProbeScale, 1.0f);
    ram.set_f32(hover_data::kLiftPolynomial + 4, 1.0f);   // lift = r
    set_vec(hover_data::kLiftA, {0, 0, 10});
    set_vec(hover_data::kLiftB, {1, 1, 1});
    ram.set_f32(quorix::game::math_data::kDistanceValueLow, 0.0f);
    ram.set_f32(quorix::game::math_data::kDistanceValueHigh, 1000.0f);
    ram.set_f32(body_data::kLinearSpringDamper + 4, 0.0f);      // damper threshold
    ram.set_f32(body_data::kLinearSpringDamper + 8, 1.0e6f);    // damper limit
    place(craft, {0, 0, 3});   // the probe runs from z 3 down to z 1
    float hit_z = 0.0f;
    // The segment recorder checks that the probe's far end is at z 1, writes the hit point (0, 0,
    // hit_z) and the upward normal after it, and returns the craft as the body hit.
    lower_fakes::segment_hit = [&](uint8_t* rdram, uint32_t, uint32_t to, uint32_t, uint32_t, uint32_t hit) -> uint32_t {
        EXPECT_EQ(mivora::read_f32(rdram, to + 8), 1.0f);
        for (uint32_t k = 0; k < 2; k++) mivora::write_f32(rdram, hit + 4 * k, 0.0f);
        mivora::write_f32(rdram, hit + 8, hit_z);
        // The surface normal sits right after the hit point in the craft's frame.
        for (uint32_t k = 0; k < 3; k++) mivora::write_f32(rdram, hit + 12 + 4 * k, k == 2 ? 1.0f : 0.0f);
        return craft;
    };
    std::vector<float> pushes;
    // Hits at z 1, 1.5 and 2.5 are 0, 0.5 and 1.5 above the probe's end; the z push must grow in
    // that order.
    for (float z : {1.0f, 1.5f, 2.5f}) {
        hit_z = z;
        // Acceleration and velocity are cleared per hit, so each push is that hit's alone.
        set_vec(craft + PhysicsBody::kLinearAcceleration, {0, 0, 0});
        set_vec(craft + GameObject::kVelocity, {0, 0, 0});
        Call(ram).args({craft, std::bit_cast<uint32_t>(1.0f / 30.0f)}).run(func_8002F724);
        pushes.push_back(ram.f32(craft + PhysicsBody::kLinearAcceleration + 8));
        EXPECT_TRUE(std::isfinite(pushes.back())) << z;
    }
    EXPECT_LT(pushes[0], pushes[1]);
    EXPECT_LT(pushes[1], pushes[2]) << "the lift grows from the probe's end towards the craft";
}

// ---- The summon pad ----

class Pads : public Timelined {
protected:
    // Near distance 1, leave strength 2, arrive strength 3 and return 0.5 for the pad; a count
    // high of 0 keeps each burst to its impact effect.
    void SetUp() override {
        Timelined::SetUp();
        ram.set_f32(summon_data::kNear, 1.0f);
        ram.set_f32(summon_data::kLeaveStrength, 2.0f);
        ram.set_f32(summon_data::kArriveStrength, 3.0f);
        ram.set_f32(summon_data::kReturn, 0.5f);
        ram.set_f32(burst_data::kImpactScale, 1.0f);
        ram.set_f32(burst_data::kCountHigh, 0.0f);   // the impact effect alone
        quorix_test::lower::write_burst_record(ram, burst_data::kImpactRecord, {});
        const uint32_t cls = body_class(0, 150);
        pad = body(cls);
        player = body(cls);
        // The target has id 77, radius 4 and mask bit 2; the pad names id 77, and func_8002E480
        // resolves it into the pad's target field.
        target = body(cls, 0, 77);
        place(target, {20, 0, 0});
        ram.set_f32(target + GameObject::kRadius, 4.0f);
        ram.set_word(target + SP::kTargetMask, 1u << 2);
        ram.set_word(pad + SP::kTargetId, 77);
        ram.set_word(pad + SP::kMessage, SP::kLockedMessage);
        // Two binding entries, both flagged 0x1 | 0x8, naming id 9999 and writing to 0x300 and
        // 0x304.
        quorix_test::lower::write_binding(ram, summon_data::kBinding, 0, 0x1 | 0x8, 9999, 0x300);
        quorix_test::lower::write_binding(ram, summon_data::kBinding, 1, 0x1 | 0x8, 9999, 0x304);
        Call(ram).args({pad}).run(func_8002E480);
        // The arrival anchor: (0, 0, 1) above the pad.
        arrival = kScratch;
        for (uint32_t i = 0; i < 0x60; i += 4) ram.set_word(arrival + i, 0);
        ram.set_word(arrival + 0x10, pad);
        set_vec(arrival + 0x18, {0, 0, 1});
        ram.set_word(pad + SP::kArrival, arrival);
        ram.set_word(menu_words::kPlayerObject, player);
        // The pad and the player start in contact, so the first update sees the player on the pad.
        contacts.add({pad, pad}, {player, player});
    }
    // One pad frame of 1/30 s; returns the state it leaves.
    int32_t update() {
        Call(ram).args({pad, std::bit_cast<uint32_t>(1.0f / 30.0f)}).run(func_8002E504);
        return static_cast<int32_t>(ram.word(pad + SP::kState));
    }
    quorix_test::lower::ContactWriter contacts{ram, kContacts};
    uint32_t pad = 0, player = 0, target = 0, arrival = 0;
};

// The unlock word is never set here, so the target stays locked and every try ends refused.
TEST_F(Pads, ALockedTargetShowsItsMessageOnceUntilThePadIsReadyAgain) {
    EXPECT_EQ(ram.word(pad + SP::kTarget), target);
    EXPECT_EQ(update(), SP::kRefused);
    EXPECT_EQ(take_text(), SP::kLockedMessage);
    EXPECT_EQ(update(), SP::kRefused);
    EXPECT_EQ(take_text(), -1) << "asked once";
    // Contact gone, the pad stays refused until the clock has moved on and no message is showing.
    contacts.clear(pad, player);
    EXPECT_EQ(update(), SP::kRefused) << "not long enough";
    set_time(time() + 1.0f);
    ram.set_word(summon_data::kMessageShowing, 1);
    EXPECT_EQ(update(), SP::kRefused) << "not while a message shows";
    ram.set_word(summon_data::kMessageShowing, 0);
    EXPECT_EQ(update(), SP::kReady);
    contacts.add({pad, pad}, {player, player});
    EXPECT_EQ(update(), SP::kRefused);
    EXPECT_EQ(take_text(), SP::kLockedMessage) << "asked again";
    // A refused summon never moves the target from (20, 0, 0).
    EXPECT_EQ(vec(target + GameObject::kWorldPosition), (Vec{20, 0, 0}));
}

// The unlock bit is 18 plus the target's mask bit 2, so bit 20.
TEST_F(Pads, AnUnlockedTargetComesWithTwoBurstsUnlessItIsNearOrThePlayerIsHeld) {
    ram.set_word(prop_progress::kUnlockWord, 1u << (18 + 2));
    // A player whose parent is another body is held and cannot summon.
    const uint32_t holder = body(body_class(1, 151));
    ram.set_word(player + GameObject::kParent, holder);
    EXPECT_EQ(update(), SP::kReady) << "a player held by something never summons";
    ram.set_word(player + GameObject::kParent, 0);
    EXPECT_EQ(update(), SP::kUsed);
    // The target takes the anchor's (0, 0, 1) as its local position.
    EXPECT_EQ(vec(target + GameObject::kLocalPosition), (Vec{0, 0, 1}));
    ASSERT_EQ(lower_fakes::effects.size(), 2u);
    // Each burst is the target's radius times a strength: 4 x 2 = 8 for the leave and 4 x 3 = 12
    // for the arrival.
    EXPECT_EQ(lower_fakes::effects[0].a2, std::bit_cast<uint32_t>(4.0f * 2.0f));
    EXPECT_EQ(lower_fakes::effects[1].a2, std::bit_cast<uint32_t>(4.0f * 3.0f));
    // The leave burst's position at offset 0x50 is the target's old place.
    EXPECT_EQ(vec(lower_fakes::effects[0].address + 0x50), (Vec{20, 0, 0})) << "where it stood";
    // Back to ready, and again: the target is within reach of the arrival point and stays.
    contacts.clear(pad, player);
    set_time(time() + 1.0f);
    EXPECT_EQ(update(), SP::kReady);
    contacts.add({pad, pad}, {player, player});
    lower_fakes::effects.clear();
    EXPECT_EQ(update(), SP::kReady);
    EXPECT_TRUE(lower_fakes::effects.empty());
}

} // namespace

// The model loader is a recorder here, logging only that a load happened.
extern "C" void func_800875E8(uint8_t*, mivora_context*) { lower_fakes::log.push_back("model load"); }
