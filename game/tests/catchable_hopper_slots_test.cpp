// The catchable hopper's load, set-up, world-step pass, message slot and pair filter on the real
// world, bodies, motion control, timelines and math: the fields the load takes from the game's
// data, the home taken at set-up, the body's own pass and the orientation and position control
// of each state's pass, message 8 moving the states on and stopping the timeline (the first carry
// shown once), and the pair with the object of id 2 ignored only while fleeing. The model loader
// is a recorder; the game's sound layer, song requests and message box run over the recorded
// music library, the first carry's text loading through the real cartridge queue from a small
// cartridge.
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
    void message(uint32_t h, uint32_t m, uint32_t argument = 0) { Call(ram).args({h, m, argument}).run(func_80056AE8); }
    int32_t state(uint32_t h) const { return static_cast<int32_t>(ram.word(h + H::kState)); }
    uint32_t running_record(uint32_t definition) const { return ram.word(definition + TimelineDefinition::kRecords); }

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
        ram.set_word(h + H::kCurrent, playing);
        Call(ram).args({playing, h, static_cast<uint32_t>(-1), f32_bits(0.0f), f32_bits(1.0f)}).run(func_80024508);
        message(h, c.message, playing);
        EXPECT_EQ(state(h), c.after);
        const uint32_t expected = c.current < 0 ? 0u : definitions[c.current];
        EXPECT_EQ(ram.word(h + H::kCurrent), expected);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(running_record(definitions[i]) != 0, definitions[i] == expected) << "definition " << i;
        }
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

} // namespace
