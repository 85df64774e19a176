// The catchable hopper's load, set-up, state setter, update, world-step pass, message slot and
// pair filter on the real world, bodies, pair bookkeeping, motion control, timelines, leash and
// math: the fields the load takes from the game's data, the home taken at set-up, each state's
// timeline and rate, the notice hop, the pair bookkeeping redone entering flee and leaving stop,
// the roaming jump kept home by the leash, the body update and the delayed rebound that end each
// update, the body's own pass and the orientation and position control of each state's pass,
// message 8 moving the states on and stopping the timeline (the first carry shown once), and the
// pair with the object of id 2 ignored only while fleeing. The model loader is a recorder; the
// game's sound layer, song requests and message box run over the recorded music library, the
// first carry's text loading through the real cartridge queue from a small cartridge.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "music_library_recorder.h"
#include "quorix_game/animation.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/creatures.h"
#include "quorix_game/functions.h"
#include "quorix_game/hud.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/vehicles.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/lower_objects.h"
#include "quorix_test/message_texts.h"

namespace {

std::vector<uint32_t> loaded;   // the objects the model loader was handed

} // namespace

QUORIX_TEST_FAKE void func_800875E8(uint8_t*, mivora_context* ctx) { loaded.push_back(static_cast<uint32_t>(ctx->r4)); }

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace H = CatchableHopper;
namespace D = hopper_data;
namespace R = ReboundBody;
namespace F = quorix::game::function_address;
using Vec = std::array<float, 3>;

constexpr uint32_t kAnyObject = 0x80740000, kAnyBody = 0x80740040, kHopperClass = 0x80740100, kPlainClass = 0x80740200,
                   kDefinitionClass = 0x80740300, kGains = 0x80750000, kRecord = 0x80751000;
constexpr float kDt = 0.1f;
// The gain triples the hopper's pass hands on: position spring, velocity damper, rotation spring,
// angular damper, each {c0, c1, c2} of the spring law c0 + c1 x + c2 x^2 (the dampers' law is
// c0 / x + c1 + c2 x): with c0 = c2 = 0 the push is c1 times the error.
constexpr float kPositionGain = 2.0f, kVelocityGain = 0.5f, kRotationGain = 3.0f, kAngularGain = 1.0f;

class HopperSlots : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        loaded.clear();
        music_library::reset(ram);
        quorix_test::MessageTexts{{static_cast<int32_t>(H::kFirstCarryMessage)}}.load(ram);
        quorix_test::lower::plant_timeline_scene(ram, kAnyObject, kAnyBody, kDefinitionClass);
        quorix_test::lower::body_class(ram, kHopperClass, kAnyBody, 30, 0, 0x320)
            .slot(ObjectClass::kMessage, func_80056AE8, F::func_80056AE8)
            .slot(ObjectClass::kPairExclusion, func_80056B88, F::func_80056B88);
        quorix_test::lower::body_class(ram, kPlainClass, kAnyBody, 31, 0, 0x900);
        // The motion-control limits: no thresholds, dampers' limits far above their answers.
        for (const uint32_t at : {body_data::kLinearSpringDamper, body_data::kAngularSpringDamper}) {
            ram.set_f32(at, 0.0f);
            ram.set_f32(at + 4, 0.0f);
            ram.set_f32(at + 8, 1000.0f);
        }
        for (uint32_t k = 0; k < 3; k++) ram.set_f32(world + GameWorld::kGravity + 4 * k, 0.0f);
        const float gains[4] = {kPositionGain, kVelocityGain, kRotationGain, kAngularGain};
        for (uint32_t i = 0; i < 4; i++) ram.set_words(kGains + 12 * i, {0, f32_bits(gains[i]), 0});
        // The tilt curve of the vertical speed: 0.1 v, within [-0.3, 0.3].
        const float tilt[5] = {0.0f, 0.1f, 0.0f, -0.3f, 0.3f};
        for (uint32_t i = 0; i < 5; i++) ram.set_f32(D::kTiltCurve + 4 * i, tilt[i]);
        for (const auto& [at, rate] : {std::pair{D::kNoticeRate, 1.0f}, std::pair{D::kStopRate, 1.0f},
                                       std::pair{D::kFleeRecoverRate, 1.0f}, std::pair{D::kHandRate, 2.0f},
                                       std::pair{D::kCarryRate, 0.5f}}) {
            ram.set_f32(at, rate);
        }
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 10.0f);
        ram.set_word(menu_words::kPlayerObject, 0);
        for (int i = 0; i < 4; i++) {
            definitions[i] = new_object(kDefinitionClass, 0, 500 + i);
            ram.set_f32(definitions[i] + TimelineDefinition::kDuration, 1.0f);
            ram.set_word(definitions[i] + TimelineDefinition::kStartId, static_cast<uint32_t>(TimelineDefinition::kNoStartObject));
            attach(definitions[i]);
        }
    }
    uint32_t hopper(int32_t state = H::kIdle) {
        const uint32_t h = new_object(kHopperClass, 0, 60);
        identity(h + GameObject::kLocalRotation);
        identity(h + GameObject::kWorldRotation);
        attach(h);
        ram.set_word(h + H::kState, static_cast<uint32_t>(state));
        for (uint32_t i = 0; i < 4; i++) ram.set_word(h + PhysicsBody::kPositionSpring + 4 * i, kGains + 12 * i);
        return h;
    }
    void identity(uint32_t m) {
        for (uint32_t i = 0; i < 9; i++) ram.set_f32(m + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    }
    // Rotation about z by a as the game's rows hold it (row vectors turned by the matrix).
    void about_z(uint32_t m, float a) {
        identity(m);
        ram.set_f32(m + 0, std::cos(a));
        ram.set_f32(m + 4, std::sin(a));
        ram.set_f32(m + 12, -std::sin(a));
        ram.set_f32(m + 16, std::cos(a));
    }
    Vec vec(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    void set_vec(uint32_t at, const Vec& v) {
        for (uint32_t k = 0; k < 3; k++) ram.set_f32(at + 4 * k, v[k]);
    }
    void pass(uint32_t h) { Call(ram).args({h, f32_bits(kDt)}).run(func_800568DC); }
    void update(uint32_t h, float dt) { Call(ram).args({h, f32_bits(dt)}).run(func_800561D4); }
    void set_state(uint32_t h, int32_t s) { Call(ram).args({h, static_cast<uint32_t>(s)}).run(func_80055F14); }
    void message(uint32_t h, uint32_t m, uint32_t argument = 0) { Call(ram).args({h, m, argument}).run(func_80056AE8); }
    int32_t state(uint32_t h) const { return static_cast<int32_t>(ram.word(h + H::kState)); }
    uint32_t running_record(uint32_t definition) const { return ram.word(definition + TimelineDefinition::kRecords); }
    // Makes the definition the hopper's current one and starts its timeline at rate 1.
    void play(uint32_t h, uint32_t definition) {
        ram.set_word(h + H::kCurrent, definition);
        Call(ram).args({definition, h, static_cast<uint32_t>(-1), f32_bits(0.0f), f32_bits(1.0f)}).run(func_80024508);
    }
    // The hopper's current definition is `expected` (0: none), and only its timeline runs.
    void expect_only_running(uint32_t h, uint32_t expected) const {
        EXPECT_EQ(ram.word(h + H::kCurrent), expected);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(running_record(definitions[i]) != 0, definitions[i] == expected) << "definition " << i;
        }
    }

    uint32_t definitions[4]{};
};

// The load sets state 0, no timeline and the tuning fields from their constants, copies the
// rebound curves, loads the model and binds the four timelines; the set-up runs the body's own
// and takes the position as home.
TEST_F(HopperSlots, LoadTakesItsTuningCurvesAndTimelinesAndSetUpTakesHome) {
    struct Field {
        uint32_t offset, constant;
    };
    const Field tuning[] = {{H::kHomeRadius, 0x8001B908}, {H::kIdleTime, 0x8001B90C},       {H::kRecoverTime, 0x8001B908},
                            {H::kHopSpeed, 0x8001B910},   {H::kNoticeDistance, 0x8001B914}, {H::kRollTime, 0x8001B918},
                            {H::kRollSpeed, 0x8001B91C},  {H::kCarryAngle, 0x8001B920}};
    for (uint32_t i = 0; i < 8; i++) ram.set_f32(tuning[i].constant, 1.5f + static_cast<float>(i));
    // The rebound curves' data: five words each, two of them with the shared limits.
    for (uint32_t a = 0x800AA810; a < 0x800AA864; a += 4) ram.set_f32(a, static_cast<float>(a - 0x800AA800));
    ram.set_f32(0x800AF758, -7.0f);
    ram.set_f32(0x800AF75C, 7.0f);
    for (int i = 0; i < 4; i++) {
        quorix_test::lower::write_binding(ram, D::kBindings, i, 1, 500 + i, H::kNoticeTimeline + 4 * static_cast<uint32_t>(i));
    }
    const uint32_t h = hopper(H::kFlee);
    ram.set_word(h + H::kCurrent, definitions[0]);
    Call(ram).args({h, kRecord}).run(func_80055D14);

    EXPECT_EQ(state(h), H::kIdle);
    EXPECT_EQ(ram.word(h + H::kCurrent), 0u);
    for (const Field& f : tuning) EXPECT_EQ(ram.f32(h + f.offset), ram.f32(f.constant)) << std::hex << f.offset;
    EXPECT_EQ(ram.word(h + H::kRunChance), 50u);
    EXPECT_EQ(ram.word(h + H::kGoOnChance), 15u);
    struct Curve {
        uint32_t offset, coefficients;
        bool shared_limits;
    };
    const Curve curves[] = {{R::kDelayCurve, 0x800AA830, false}, {R::kSquashAlongCurve, 0x800AA810, false},
                            {R::kSquashAcrossCurve, 0x800AA824, true}, {R::kStretchAcrossCurve, 0x800AA844, false},
                            {R::kStretchAlongCurve, 0x800AA858, true}};
    for (const Curve& c : curves) {
        for (uint32_t k = 0; k < 3; k++) EXPECT_EQ(ram.word(h + c.offset + 4 * k), ram.word(c.coefficients + 4 * k)) << std::hex << c.offset;
        EXPECT_EQ(ram.word(h + c.offset + 12), ram.word(c.shared_limits ? 0x800AF758 : c.coefficients + 12));
        EXPECT_EQ(ram.word(h + c.offset + 16), ram.word(c.shared_limits ? 0x800AF75C : c.coefficients + 16));
    }
    EXPECT_EQ(loaded, (std::vector<uint32_t>{h}));
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(ram.word(h + H::kNoticeTimeline + 4 * i), definitions[i]) << i;

    set_vec(h + GameObject::kWorldPosition, {3.0f, -2.0f, 0.5f});
    Call(ram).args({h}).run(func_80055ED4);
    EXPECT_EQ(vec(h + H::kHome), (Vec{3.0f, -2.0f, 0.5f}));
}

// The pass after the body's own: fleeing spins towards the roll vector (the angular damper alone);
// picked up or carried, both motions are freed, the position is pulled to the holder's origin and
// brought to rest, the orientation steered to the player's turned by the carry angle about y (the
// identity without a player), and both motions are locked again; any other state steers towards
// the heading tilted by the clamped quadratic of the vertical speed.
TEST_F(HopperSlots, ThePassSteersEachStateTowardsItsOwnOrientation) {
    struct Case {
        const char* what;
        int32_t state;
        bool player;
        float turned;     // the hopper's own turn about z
        float heading, vz, carry;
        Vec position, velocity, spin, roll;
        // The expected pushes: linear, and angular as an axis and an angle error (the rotation
        // spring's push is the gain times the angle about that axis) plus the damper's.
        Vec linear, axis;
        float angle;
    };
    const Vec zero{0.0f, 0.0f, 0.0f};
    const Case cases[] = {
        {"fleeing", H::kFlee, false, 0.0f, 0.0f, 0.0f, 0.0f, zero, zero, {0.5f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f}, zero, zero, 0.0f},
        {"idle, heading 0.4", H::kIdle, false, 0.0f, 0.4f, 0.0f, 0.0f, zero, zero, zero, zero, zero, {0, 0, 1}, 0.4f},
        {"idle, heading -0.4", H::kIdle, false, 0.0f, -0.4f, 0.0f, 0.0f, zero, zero, zero, zero, zero, {0, 0, -1}, 0.4f},
        // The tilt b turns by -b about y: 0.1 x 2 = 0.2, and -0.5 clamped to -0.3.
        {"idle, tilted by the speed", H::kIdle, false, 0.0f, 0.0f, 2.0f, 0.0f, zero, zero, zero, zero, zero, {0, -1, 0}, 0.2f},
        {"idle, the tilt clamped", H::kIdle, false, 0.0f, 0.0f, -5.0f, 0.0f, zero, zero, zero, zero, zero, {0, 1, 0}, 0.3f},
        {"picked up, no player", H::kPickedUp, false, 0.3f, 0.0f, 0.0f, 0.0f, {1.0f, 0.0f, -0.5f}, {0.0f, 2.0f, 0.0f}, zero, zero,
         {-1.0f * kPositionGain, -2.0f * kVelocityGain, 0.5f * kPositionGain}, {0, 0, -1}, 0.3f},
        {"carried by an unturned player", H::kCarried, true, 0.0f, 0.0f, 0.0f, 0.5f, zero, zero, zero, zero, zero, {0, 1, 0}, 0.5f},
        // The damper brings a carried hopper's spin to rest, whatever roll is left from fleeing.
        {"carried, spinning, a roll left", H::kCarried, true, 0.0f, 0.0f, 0.0f, 0.5f, zero, zero, {0.3f, 0.0f, -0.2f},
         {0.0f, 2.0f, 0.0f}, zero, {0, 1, 0}, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t h = hopper(c.state);
        about_z(h + GameObject::kLocalRotation, c.turned);
        about_z(h + GameObject::kWorldRotation, c.turned);
        ram.set_f32(h + H::kHeading, c.heading);
        ram.set_f32(h + H::kCarryAngle, c.carry);
        set_vec(h + GameObject::kLocalPosition, c.position);
        set_vec(h + GameObject::kWorldPosition, c.position);
        Vec v = c.velocity;
        v[2] = c.vz;
        set_vec(h + GameObject::kVelocity, v);
        set_vec(h + GameObject::kAngularVelocity, c.spin);
        set_vec(h + H::kRoll, c.roll);
        uint32_t player = 0;
        if (c.player) {
            player = new_object(kPlainClass, 0, 1);
            identity(player + GameObject::kWorldRotation);
        }
        ram.set_word(menu_words::kPlayerObject, player);
        pass(h);

        const Vec linear = c.linear;
        const Vec got_linear = vec(h + PhysicsBody::kLinearAcceleration), got_angular = vec(h + PhysicsBody::kAngularAcceleration);
        for (int k = 0; k < 3; k++) {
            // The damper pulls the spin towards the roll vector (fleeing) or towards rest.
            const float damper = ((c.state == H::kFlee ? c.roll[k] : 0.0f) - c.spin[k]) * kAngularGain;
            EXPECT_NEAR(got_linear[k], linear[k], 1e-5f) << k;
            // Off the axis the game's axis-angle reading leaves a few thousandths (its axis comes
            // from square roots of the diagonal's differences).
            const float tolerance = c.axis[k] == 0.0f && c.angle != 0.0f ? 3e-3f : 1e-4f;
            EXPECT_NEAR(got_angular[k], c.axis[k] * c.angle * kRotationGain + damper, tolerance) << k;
        }
        const bool held = c.state == H::kPickedUp || c.state == H::kCarried;
        EXPECT_EQ(ram.word(h + PhysicsBody::kLinearMode), held ? PhysicsBody::kModeLocked : 0u);
        EXPECT_EQ(ram.word(h + PhysicsBody::kAngularMode), held ? PhysicsBody::kModeLocked : 0u);
        detach(h);
    }
}

// The pass starts with the body's own pass in every state: a free body without a parent gets the
// world's gravity and is no longer resting.
TEST_F(HopperSlots, ThePassRunsTheBodysOwnPassFirstInEveryState) {
    const Vec gravity{0.0f, 0.0f, -4.0f};
    set_vec(world + GameWorld::kGravity, gravity);
    for (const int32_t s : {H::kIdle, H::kRoam, H::kNotice, H::kFlee, H::kStop, H::kRecover, H::kPickedUp, H::kCarried}) {
        SCOPED_TRACE("state " + std::to_string(s));
        const uint32_t h = hopper(s);
        ram.set_word(h + PhysicsBody::kSolverFlags, PhysicsBody::kFlagBodyResting);
        pass(h);
        const Vec got = vec(h + PhysicsBody::kLinearAcceleration);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(got[k], gravity[k], 1e-6f) << k;
        EXPECT_EQ(ram.word(h + PhysicsBody::kSolverFlags) & PhysicsBody::kFlagBodyResting, 0u);
        detach(h);
    }
}

// Message 8 (a timeline ended) after the body's handler: notice -> flee (the same timeline, now
// still), stop -> recover (no timeline from there), picked up -> carried (the carry timeline);
// recovering or carried it stops the running timeline and forgets it; other states and other
// messages change nothing.
TEST_F(HopperSlots, MessageEightMovesTheStatesOnAndStopsTheTimelineWhenRecoveringOrCarried) {
    struct Case {
        int32_t state;
        uint32_t message;
        int32_t after;
        int current;   // the definition the hopper runs afterwards: -1 none, else its index
        bool rate_zero;
    };
    const Case cases[] = {
        {H::kNotice, TimelineMessage::kStopped, H::kFlee, 0, true},    {H::kStop, TimelineMessage::kStopped, H::kRecover, -1, false},
        {H::kPickedUp, TimelineMessage::kStopped, H::kCarried, 3, false}, {H::kRecover, TimelineMessage::kStopped, H::kRecover, -1, false},
        {H::kCarried, TimelineMessage::kStopped, H::kCarried, -1, false}, {H::kIdle, TimelineMessage::kStopped, H::kIdle, 2, false},
        {H::kFlee, TimelineMessage::kStopped, H::kFlee, 2, false},     {H::kNotice, TimelineMessage::kWrapped, H::kNotice, 0, false},
    };
    ram.set_word(menu_words::kPackedProgress, H::kFirstCarryShown);
    for (const Case& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state) + " message " + std::to_string(c.message));
        const uint32_t h = hopper(c.state);
        for (uint32_t i = 0; i < 4; i++) ram.set_word(h + H::kNoticeTimeline + 4 * i, definitions[i]);
        // The state's timeline is running: the notice timeline for notice and stop, any other
        // (the drop timeline here) for the rest.
        const uint32_t playing = c.state == H::kNotice || c.state == H::kStop ? definitions[0] : definitions[2];
        play(h, playing);
        message(h, c.message, playing);
        EXPECT_EQ(state(h), c.after);
        const uint32_t expected = c.current < 0 ? 0u : definitions[c.current];
        expect_only_running(h, expected);
        if (expected != 0) {
            EXPECT_EQ(ram.f32(running_record(expected) + TimelineRecord::kRate) == 0.0f, c.rate_zero);
        }
        EXPECT_EQ(quorix_test::message_loading(ram), -1) << "the first carry's message was shown before";
        for (int i = 0; i < 4; i++) {
            if (running_record(definitions[i]) != 0) Call(ram).args({definitions[i], 0}).run(func_80024BF8);
        }
        detach(h);
    }
}

// The first carry (picked up, then carried once its timeline ends) shows its message and marks it
// shown in the packed progress word; a later first carry shows nothing.
TEST_F(HopperSlots, TheFirstCarryShowsItsMessageOnce) {
    ram.set_word(menu_words::kPackedProgress, 0);
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "the first carry" : "a later one");
        const uint32_t h = hopper(H::kPickedUp);
        for (uint32_t i = 0; i < 4; i++) ram.set_word(h + H::kNoticeTimeline + 4 * i, definitions[i]);
        message(h, TimelineMessage::kStopped, 0);
        EXPECT_EQ(state(h), H::kCarried);
        EXPECT_EQ(quorix_test::message_loading(ram), first ? static_cast<int32_t>(H::kFirstCarryMessage) : -1);
        EXPECT_NE(ram.word(menu_words::kPackedProgress) & H::kFirstCarryShown, 0u);
        Call(ram).args({hud::kMessageBox}).run(func_8007A23C);   // the text is done with
        Call(ram).args({definitions[3], 0}).run(func_80024BF8);
        detach(h);
    }
}

// The pair filter: while fleeing the object with id 2 is ignored; every other pair gets the body
// filter's answer (1 when both bodies are fixed).
TEST_F(HopperSlots, ThePairWithObjectTwoIsIgnoredOnlyWhileFleeing) {
    struct Case {
        int32_t state, other_id;
        bool both_fixed;
        uint32_t ignored;
    };
    const Case cases[] = {{H::kFlee, 2, false, 1},  {H::kFlee, 3, false, 0},   {H::kFlee, 3, true, 1},
                          {H::kIdle, 2, false, 0},  {H::kCarried, 2, true, 1}, {H::kStop, 2, false, 0}};
    for (const Case& c : cases) {
        const uint32_t h = hopper(c.state), other = new_object(kPlainClass, 0, c.other_id);
        const uint32_t mode = c.both_fixed ? PhysicsBody::kModeLocked : 0u;
        for (const uint32_t b : {h, other}) {
            ram.set_word(b + PhysicsBody::kLinearMode, mode);
            ram.set_word(b + PhysicsBody::kAngularMode, mode);
        }
        EXPECT_EQ(Call(ram).args({h, other}).run(func_80056B88).v0u(), c.ignored)
            << "state " << c.state << " id " << c.other_id << " fixed " << c.both_fixed;
        detach(h);
    }
}

// Entering notice, the hopper hops towards the player: the horizontal unit direction from it to
// the player (the unit x vector when the player is straight above), with the hop's vertical speed
// +0x300; the next ambient sound moves later by the game's double, and the notice timeline starts.
TEST_F(HopperSlots, NoticeHopsTowardsThePlayerInTheHorizontalPlane) {
    struct Case {
        const char* what;
        Vec player;
        Vec velocity;
    };
    constexpr float kHop = 2.5f;
    const Case cases[] = {
        // From (1, 1, 2): (3, 4) across and 7 up, so only (3, 4) / 5 counts.
        {"ahead and above", {4.0f, 5.0f, 9.0f}, {0.6f, 0.8f, kHop}},
        {"behind and below", {-11.0f, 6.0f, -3.0f}, {-12.0f / 13.0f, 5.0f / 13.0f, kHop}},
        {"straight above", {1.0f, 1.0f, 9.0f}, {1.0f, 0.0f, kHop}},
    };
    mivora::write_f64(ram, D::kNoticeAmbientDelay, 2.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t h = hopper(H::kIdle);
        for (uint32_t i = 0; i < 4; i++) ram.set_word(h + H::kNoticeTimeline + 4 * i, definitions[i]);
        set_vec(h + GameObject::kLocalPosition, {1.0f, 1.0f, 2.0f});
        set_vec(h + GameObject::kWorldPosition, {1.0f, 1.0f, 2.0f});
        ram.set_f32(h + H::kHopSpeed, kHop);
        ram.set_f32(h + H::kNextAmbient, 100.0f);
        const uint32_t player = new_object(kPlainClass, 0, 1);
        set_vec(player + GameObject::kWorldPosition, c.player);
        ram.set_word(menu_words::kPlayerObject, player);
        set_state(h, H::kNotice);
        EXPECT_EQ(state(h), H::kNotice);
        const Vec got = vec(h + GameObject::kVelocity);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(got[k], c.velocity[k], 1e-6f) << k;
        EXPECT_EQ(ram.f32(h + H::kNextAmbient), 102.5f);
        EXPECT_EQ(ram.word(h + H::kCurrent), definitions[0]);
        ASSERT_NE(running_record(definitions[0]), 0u);
        Call(ram).args({definitions[0], 0}).run(func_80024BF8);
        detach(h);
    }
}

// Each state entered plays its own timeline at its own rate: notice the notice timeline, flee the
// same one frozen (only its rate changes), stop it again, recover it from flee and the drop
// timeline from carried, picked up and carried their own; every other entry stops the timeline
// that was playing and plays none.
TEST_F(HopperSlots, EachStateEntersItsTimelineAtItsRate) {
    struct Case {
        int32_t from, to;
        int playing, entered;   // definition indexes (notice, pick-up, drop, carry); -1 none
        float rate;
    };
    constexpr float kNoticeRate = 1.25f, kStopRate = 1.5f, kFleeRecoverRate = 1.75f, kHandRate = 2.0f, kCarryRate = 0.5f;
    const Case cases[] = {
        {H::kIdle, H::kNotice, -1, 0, kNoticeRate},       {H::kNotice, H::kFlee, 0, 0, 0.0f},
        {H::kFlee, H::kStop, 0, 0, kStopRate},            {H::kFlee, H::kRecover, 0, 0, kFleeRecoverRate},
        {H::kStop, H::kRecover, 0, -1, 0.0f},             {H::kCarried, H::kRecover, 3, 2, kHandRate},
        {H::kIdle, H::kPickedUp, -1, 1, kHandRate},       {H::kPickedUp, H::kCarried, 1, 3, kCarryRate},
        {H::kRecover, H::kIdle, 2, -1, 0.0f},             {H::kIdle, H::kRoam, -1, -1, 0.0f},
        {H::kIdle, H::kHalt, -1, -1, 0.0f},
    };
    for (const auto& [at, rate] : {std::pair{D::kNoticeRate, kNoticeRate}, std::pair{D::kStopRate, kStopRate},
                                   std::pair{D::kFleeRecoverRate, kFleeRecoverRate}, std::pair{D::kHandRate, kHandRate},
                                   std::pair{D::kCarryRate, kCarryRate}}) {
        ram.set_f32(at, rate);
    }
    ram.set_word(menu_words::kPackedProgress, H::kFirstCarryShown);
    const uint32_t player = new_object(kPlainClass, 0, 1);
    set_vec(player + GameObject::kWorldPosition, {3.0f, 4.0f, 0.0f});
    ram.set_word(menu_words::kPlayerObject, player);
    for (const Case& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " to " + std::to_string(c.to));
        const uint32_t h = hopper(c.from);
        for (uint32_t i = 0; i < 4; i++) ram.set_word(h + H::kNoticeTimeline + 4 * i, definitions[i]);
        if (c.playing >= 0) play(h, definitions[c.playing]);
        set_state(h, c.to);
        EXPECT_EQ(state(h), c.to);
        const uint32_t expected = c.entered < 0 ? 0u : definitions[c.entered];
        expect_only_running(h, expected);
        if (expected != 0) {
            ASSERT_NE(running_record(expected), 0u);
            EXPECT_EQ(ram.f32(running_record(expected) + TimelineRecord::kRate), c.rate);
            Call(ram).args({expected, 0}).run(func_80024BF8);
        }
        detach(h);
    }
}

// The pair bookkeeping follows the pair filter: entering flee it is worked out anew after the state
// is set, so the player (id 2) is no longer a permitted partner; it stays so while stopping (no
// new work-out entering stop) and is worked out again on leaving stop, before the state changes,
// so the player is permitted once more. Each work-out marks the hopper's contacts for a rebuild.
TEST_F(HopperSlots, FleeingExcludesThePlayerFromItsPairsUntilItLeavesStop) {
    const uint32_t h = hopper(H::kNotice);
    const uint32_t player = new_object(kPlainClass, 0, H::kIgnoredId);
    attach(player);
    const auto permitted = [&] {
        const uint32_t base = ram.word(world + GameWorld::kGroupSlots);
        const uint32_t i = (ram.word(h + PhysicsBody::kGroupSlot) - base) / BodyGroupSlot::kSize;
        const uint32_t j = (ram.word(player + PhysicsBody::kGroupSlot) - base) / BodyGroupSlot::kSize;
        const uint32_t columns = ram.word(world + GameWorld::kRootBodies + ListRecord::kCapacity);
        return (ram.byte(ram.word(world + GameWorld::kPairMatrix) + i * columns + j) & PairCell::kPermitted) != 0;
    };
    struct Step {
        int32_t to;
        bool permitted, worked_out;
    };
    const Step steps[] = {{H::kFlee, false, true}, {H::kStop, false, false}, {H::kRecover, true, true}, {H::kIdle, true, false}};
    EXPECT_TRUE(permitted()) << "noticing, the player is a partner";
    for (const Step& s : steps) {
        SCOPED_TRACE("to state " + std::to_string(s.to));
        ram.set_word(h + PhysicsBody::kRefreshState, PhysicsBody::kRefreshNothing);
        set_state(h, s.to);
        ASSERT_EQ(state(h), s.to);
        EXPECT_EQ(permitted(), s.permitted);
        EXPECT_EQ(ram.word(h + PhysicsBody::kRefreshState), s.worked_out ? 0u : PhysicsBody::kRefreshNothing);
    }
}

// A hopper roaming on the ground jumps after each landing: the heading turned by the random turn
// (0x8001B9B4 to 0x8001B9B0), the horizontal speed (0x8001B9B8 to 0x8001B9B0) and the lift
// (0x8001B9BC to 0x8001B9C0), all three ranges one value wide here; the leash keeps the landing
// inside the home circle over the flight time lift x 0x8001B9C4 / gravity; the heading becomes
// the direction of the jump the leash leaves, the velocity that jump, and a pending rebound is
// dropped (one due exactly at the step's end would otherwise wait for the next).
TEST_F(HopperSlots, RoamingJumpsAlongItsHeadingAndTheLeashKeepsTheLandingHome) {
    struct Case {
        const char* what;
        Vec at;
        float strength;
    };
    constexpr float kTurnAndSpeed = 2.0f, kLift = 6.0f, kFactor = -0.5f, kGravity = -10.0f, kRadius = 10.0f;
    constexpr float kHeading = -1.5f, kStep = 0.25f;
    const Case cases[] = {
        {"at home: the landing stays inside", {0.0f, 0.0f, 0.0f}, 0.0f},
        {"near the edge: the leash turns the jump", {9.6f, 0.0f, 0.0f}, 0.0f},
        {"a rebound due at the step's end", {0.0f, 0.0f, 0.0f}, 5.0f},
    };
    for (const auto& [at, value] : {std::pair{D::kJumpTurnHigh, kTurnAndSpeed}, std::pair{D::kJumpTurnLow, kTurnAndSpeed},
                                    std::pair{D::kJumpSpeedLow, kTurnAndSpeed}, std::pair{D::kJumpLiftLow, kLift},
                                    std::pair{D::kJumpLiftHigh, kLift}, std::pair{D::kFlightFactor, kFactor},
                                    std::pair{steering_data::kLeashScale, 1.0f}}) {
        ram.set_f32(at, value);
    }
    ram.set_f32(world + GameWorld::kGravity + 8, kGravity);
    ram.set_f32(body_data::kSupportStartHeight, 1e9f);
    mivora::write_f64(ram, body_data::kSupportSideA, 0.5);
    mivora::write_f64(ram, body_data::kSupportSideB, -0.5);
    const uint32_t ground = new_object(kPlainClass, 0, 40);
    attach(ground);
    constexpr uint32_t kContacts = 0x80760000;
    // The leash where its circles cross (scale 1): the circle the jump covers in the flight time k
    // about the hopper meets the home circle about the origin; the jump heads for the crossing
    // nearer its own direction, reached in the flight time, and keeps its lift.
    const auto leashed = [&](const Vec& v, const Vec& at, float k) -> Vec {
        const float ex = -at[0], ey = -at[1], u = std::hypot(ex, ey), reach = std::hypot(v[0], v[1]) * k;
        const float along = (reach * reach - kRadius * kRadius + u * u) / (2.0f * u);
        const float across = std::sqrt(reach * reach - along * along);
        const Vec first{(ex * along - ey * across) / u, (ey * along + ex * across) / u, 0.0f};
        const Vec second{(ex * along + ey * across) / u, (ey * along - ex * across) / u, 0.0f};
        const bool nearer_first = v[0] * first[0] + v[1] * first[1] > v[0] * second[0] + v[1] * second[1];
        const Vec& crossing = nearer_first ? first : second;
        return {crossing[0] / k, crossing[1] / k, v[2]};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t h = hopper(H::kRoam);
        ram.set_word(h + H::kGoOnChance, 101);   // every draw goes on
        ram.set_f32(h + H::kHomeRadius, kRadius);
        ram.set_f32(h + H::kHeading, kHeading);
        ram.set_f32(h + H::kNextAmbient, 1000.0f);
        set_vec(h + GameObject::kLocalPosition, c.at);
        set_vec(h + GameObject::kWorldPosition, c.at);
        quorix_test::lower::ContactWriter contacts(ram, kContacts);
        contacts.add({h, h, {c.at[0], c.at[1], 0.0f}}, {ground, ground, {c.at[0], c.at[1], 0.0f}});
        ram.set_f32(h + R::kStrength, c.strength);
        ram.set_f32(h + R::kImpactTime, 10.0f);
        ram.set_f32(h + R::kDelay, kStep);   // due at 10 + 0.25, the step's end
        update(h, kStep);

        // The drawn jump; the leash turns it only when its landing, the flight time ahead, lies
        // outside the home circle.
        const float a = kHeading + kTurnAndSpeed, flight = kLift * kFactor / kGravity;
        const Vec drawn{kTurnAndSpeed * std::cos(a), kTurnAndSpeed * std::sin(a), kLift};
        const bool outside = std::hypot(c.at[0] + drawn[0] * flight, c.at[1] + drawn[1] * flight) > kRadius;
        ASSERT_EQ(outside, c.at[0] != 0.0f) << "only the jump from near the edge would land outside";
        const Vec expected = outside ? leashed(drawn, c.at, flight) : drawn;
        EXPECT_EQ(state(h), H::kRoam);
        const Vec got = vec(h + GameObject::kVelocity);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(got[k], expected[k], 1e-5f) << k;
        EXPECT_NEAR(ram.f32(h + H::kHeading), std::atan2(expected[1], expected[0]), 1e-5f);
        EXPECT_EQ(ram.f32(h + R::kStrength), 0.0f);
        contacts.clear(h, ground);
        detach(h);
    }
}

// The update ends with the body update and then the delayed rebound: the body update clears the
// moving flag 0x2000 of a body slower than the game's bound (the velocity before the kick counts);
// a rebound whose time has come (impact + delay < game time + dt) with a positive delay adds
// direction x strength x factor to the velocity, one with no delay is dropped without a kick, and
// one not yet due waits. A halted hopper decides nothing, so only these steps act.
TEST_F(HopperSlots, TheUpdateEndsWithTheBodyUpdateAndTheDelayedRebound) {
    struct Case {
        const char* what;
        float impact, delay;
        Vec velocity;
        float strength_after;
    };
    constexpr float kStep = 0.25f, kStrength = 4.0f, kFactor = 0.5f;
    const Vec slow{0.1f, 0.0f, 0.0f};
    const Case cases[] = {
        {"due: kicked up by 4 x 0.5", 9.0f, 1.0f, {0.1f, 0.0f, 2.0f}, 0.0f},
        {"due without a delay: dropped", 10.0f, 0.0f, slow, 0.0f},
        {"due exactly at the step's end: waits", 9.25f, 1.0f, slow, kStrength},
        {"not yet due: waits", 10.0f, 1.0f, slow, kStrength},
    };
    ram.set_f32(body_data::kFollowSpeedBelow, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t h = hopper(H::kHalt);
        ram.set_f32(h + H::kNextAmbient, 1000.0f);
        ram.set_word(h + GameObject::kFlags, ram.word(h + GameObject::kFlags) | PhysicsBody::kFlagTargetVelocity);
        set_vec(h + GameObject::kVelocity, slow);
        ram.set_f32(h + R::kFactor, kFactor);
        ram.set_f32(h + R::kStrength, kStrength);
        set_vec(h + R::kDirection, {0.0f, 0.0f, 1.0f});
        ram.set_f32(h + R::kImpactTime, c.impact);
        ram.set_f32(h + R::kDelay, c.delay);
        update(h, kStep);
        EXPECT_EQ(state(h), H::kHalt);
        EXPECT_EQ(ram.word(h + GameObject::kFlags) & PhysicsBody::kFlagTargetVelocity, 0u);
        const Vec got = vec(h + GameObject::kVelocity);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(got[k], c.velocity[k], 1e-6f) << k;
        EXPECT_EQ(ram.f32(h + R::kStrength), c.strength_after);
        detach(h);
    }
}

} // namespace
