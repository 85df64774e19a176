// The tether hunter on a world fixture: load and set-up, every state change with its exit and
// entry actions (the throw without a launch velocity mended), the messages, every state of the
// state machine (a mounted player never grabbed), the ground-following movement over a real
// collision tree (a gap turns a chase into a return in the same frame, a second failure bursts;
// no collision holder means no ground; a probe through more planes than its buffer holds), the
// aiming of the tether, the trail (a full trail takes nothing until its oldest point expires),
// its bounds and its draw. Timelines, sound emitters, messages, the body routines, the collision
// tree and the math are real; the segmented body's mode change, the launch solver, the effect
// system, the model draws, the frustum and room-tree tests, the model loader and the sound
// layer under the emitters are recorders.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/animation.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/camera.h"
#include "quorix_game/effects.h"
#include "quorix_game/matrix.h"
#include "quorix_game/memory.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/player.h"
#include "quorix_game/puzzles.h"
#include "quorix_game/sound.h"
#include "quorix_game/tether_hunter.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/collision.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/lower_objects.h"
#include "quorix_test/tether_hunter.h"

namespace {

using Vec = std::array<float, 3>;
// Runs the tether hunter's routines inside a world fixture and checks RAM and a shared string log.
// The QUORIX_TEST_FAKE routines answer the game's calls to routines of those names: they append
// short strings to events, write planted results (launch velocity, effect record, fade, room mask)
// and copy their arguments into model_draws, callsites, effect_inits and frustum_args.
// HunterTest::SetUp resets all of these, plants data and classes, builds the hunter with its
// linked objects over a flat collision tree, enters the wait state and clears the log. Tests then
// drive the state change, update, movement, message, load and draw routines and compare the log,
// taken with take(), with expected sequences.
std::vector<std::string> events;
// Whether the launch routine finds a launch: when false it writes no velocity and returns 0.
bool launch_found = true;
// The velocity written for a found launch; the throw test derives the player's spin from its first
// two parts.
Vec launch_velocity{3.0f, 4.0f, 5.0f};
// Returned by the frustum routine: the draw test shows that 1 and 2 both skip the points and only
// 2 sets the culled-in-reach flag, while 0 lets them be drawn.
uint32_t frustum_result = 0;
std::array<uint32_t, 4> frustum_args{};   // camera, centre, radius bits, render distance bits
constexpr uint32_t kFade = 0x3F400000;   // 0.75, the frustum test's second output
// Written by the room-tree routine through its fourth argument; the bounds test expects it as the
// new camera mask.
constexpr uint32_t kRoomMask = 0x00000060;
// One call of the model draw routine: its four register arguments, the three stack words after the
// basis pointer, and the nine floats that pointer leads to.
struct ModelDraw {
    uint32_t model, reference, camera, position, extra, scale, fade;
    std::array<float, 9> basis;
};
std::vector<ModelDraw> model_draws;
// Each reported (callee, site) pair, in call order.
std::vector<std::pair<uint32_t, uint32_t>> callsites;
// One call of the effect type's initialiser: the record, the position read through the second
// argument, the third argument's bits as the scale, and the fourth argument.
struct EffectInit {
    uint32_t record;
    Vec position;
    float scale;
    uint32_t last;
};
std::vector<EffectInit> effect_inits;
// The effect routine returns kEffectRecord typed as kEffectType, whose init slot SetUp points at
// effect_init placed at kEffectInit, so a burst ends in effect_init.
constexpr uint32_t kEffectRecord = 0x80770000, kEffectType = 0x80770100, kEffectInit = 0x80771000;

// Formats the low 32 bits as a signed decimal, so a zero prints 0 and an address above 0x7FFFFFFF
// prints negative, the same way num(hero) does in the expectations.
std::string num(uint64_t v) { return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(v))); }
// Registers hold 64 bits; addresses and ids are their low word.
uint32_t reg(uint64_t r) { return static_cast<uint32_t>(r); }

void effect_init(uint8_t* rdram, mivora_context* ctx) {
    // The position argument is a pointer, so its three floats are copied at call time.
    const uint32_t p = reg(ctx->r5);
    effect_inits.push_back({reg(ctx->r4),
                            {mivora::read_f32(rdram, p), mivora::read_f32(rdram, p + 4), mivora::read_f32(rdram, p + 8)},
                            std::bit_cast<float>(reg(ctx->r6)),
                            reg(ctx->r7)});
}

} // namespace

// The sound layer under the real emitters.
QUORIX_TEST_FAKE void play_sound(uint8_t*, mivora_context* ctx) {
    events.push_back("sound " + num(ctx->r4));
    // Returns 0x100 plus the sound id in r2, non-zero for every id used here.
    ctx->r2 = 0x100 + ctx->r4;
}
QUORIX_TEST_FAKE void func_80091AA8(uint8_t*, mivora_context*) {}
// The world's creation resets the music channels.
QUORIX_TEST_FAKE void func_80091C98(uint8_t*, mivora_context*) {}
// No actor is under control: the listener is the camera's eye.
QUORIX_TEST_FAKE void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
// The segmented body's mode change.
QUORIX_TEST_FAKE void func_80048DA4(uint8_t*, mivora_context* ctx) {
    // Logs the second and third arguments as signed decimals, so "segmented 1" followed by
    // num(hero) names the mode and the player.
    events.push_back("segmented " + num(ctx->r5) + " " + num(ctx->r6));
}
// The launch solver: the planted velocity when a launch exists, else nothing written.
QUORIX_TEST_FAKE void func_8007B884(uint8_t* rdram, mivora_context* ctx) {
    events.push_back("launch");
    if (launch_found) {
        for (uint32_t k = 0; k < 3; k++) mivora::write_f32(rdram, reg(ctx->r7) + 4 * k, launch_velocity[k]);
    }
    ctx->r2 = launch_found ? 1 : 0;
}
// The effect system: one record of a type whose initialiser is recorded.
QUORIX_TEST_FAKE void func_80070A64(uint8_t* rdram, mivora_context* ctx) {
    events.push_back("effect " + num(ctx->r5));
    // Typing the record is what leads the game to effect_init through kEffectType's init slot.
    mivora::write_u32(rdram, kEffectRecord + quorix::game::EffectRecord::kType, kEffectType);
    ctx->r2 = kEffectRecord;
}
// Logs each call of the model loader; the load test expects exactly one.
QUORIX_TEST_FAKE void func_800875E8(uint8_t*, mivora_context*) { events.push_back("model"); }
// Logs each call; the draw test expects it first on every draw, before any frustum check.
QUORIX_TEST_FAKE void func_800261D0(uint8_t*, mivora_context*) { events.push_back("draw"); }
QUORIX_TEST_FAKE void quorix_presentation_callsite(mivora_context*, uint32_t callee, uint32_t site) {
    // Every report is kept, so the draw test can check one report per drawn point.
    callsites.emplace_back(callee, site);
}
QUORIX_TEST_FAKE void func_8001ECEC(uint8_t* rdram, mivora_context* ctx) {
    // Past the four register arguments, the stack arguments start 16 bytes above sp: the basis
    // pointer, then three more words.
    const uint32_t sp = reg(ctx->r29), basis = mivora::read_u32(rdram, sp + 16);
    ModelDraw d{reg(ctx->r4), reg(ctx->r5), reg(ctx->r6), reg(ctx->r7), mivora::read_u32(rdram, sp + 20),
                mivora::read_u32(rdram, sp + 24), mivora::read_u32(rdram, sp + 28), {}};
    // The basis is copied now, so each recorded draw keeps its own nine values.
    for (uint32_t i = 0; i < 9; i++) d.basis[i] = mivora::read_f32(rdram, basis + 4 * i);
    model_draws.push_back(d);
}
QUORIX_TEST_FAKE void frustum_test(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t sp = reg(ctx->r29);
    events.push_back("frustum");
    // Camera, centre pointer, and radius and render distance as float bits.
    frustum_args = {reg(ctx->r4), reg(ctx->r5), reg(ctx->r6), reg(ctx->r7)};
    // The fade goes out through the pointer in the sixth argument slot, at sp + 20.
    mivora::write_u32(rdram, mivora::read_u32(rdram, sp + 20), kFade);
    ctx->r2 = frustum_result;
}
QUORIX_TEST_FAKE void func_8009C5C8(uint8_t* rdram, mivora_context* ctx) {
    events.push_back("rooms");
    // The mask goes out through the pointer in the fourth argument.
    mivora::write_u32(rdram, reg(ctx->r7), kRoomMask);
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace T = TetherHunter;
namespace D = tether_hunter_data;
namespace TH = quorix_test::tether_hunter;

// Addresses for the base objects and the four classes built in SetUp.
constexpr uint32_t kAnyObject = 0x80700000, kAnyBody = 0x80700100, kHunterClass = 0x80700200, kBodyClass = 0x80700300,
                   kDefinitionClass = 0x80700400, kHolderClass = 0x80700500;
// Fixed RAM for the plane tree, a camera record and the contact message's argument record.
constexpr uint32_t kTreeNodes = 0x80780000, kTreePlanes = 0x80781000, kCamera = 0x80782000, kContactArgument = 0x80783000;
// Passed as the bindings' mode in the load test.
constexpr uint32_t kFromStart = 1;
// Game time during SetUp, so every state entered there is timed at 10.
constexpr float kNow = 10.0f;

class HunterTest : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        // These globals outlive each test, so every one is reset before the fixture is built.
        events.clear();
        model_draws.clear();
        callsites.clear();
        effect_inits.clear();
        launch_found = true;
        frustum_result = 0;
        // Collision data, axes, base classes and the hunter's data with default tuning are planted
        // before any object is made.
        quorix_test::collision_data::plant(ram);
        quorix_test::lower::plant_axes(ram);
        quorix_test::lower::plant_base_classes(ram, kAnyObject, kAnyBody);
        TH::plant(ram);
        // The effect type's init slot gets effect_init's placed address.
        ram.set_word(kEffectType + EffectType::kInit, quorix_test::place_function(kEffectInit, effect_init));
        // The hunter class answers messages with the hunter's message routine; the holder and
        // definition classes use func_80084894.
        quorix_test::lower::body_class(ram, kHunterClass, kAnyBody, 50, 0, 0x500)
            .slot(ObjectClass::kMessage, func_80068654, function_address::func_80068654);
        quorix_test::lower::body_class(ram, kBodyClass, kAnyBody, 51, 0, 0x900);
        ClassBuilder(ram, kDefinitionClass).parent(kAnyObject).id(52).instance_size(0x140)
            .slot(ObjectClass::kMessage, func_80084894, function_address::func_80084894);
        ClassBuilder(ram, kHolderClass).parent(kAnyObject).id(53).instance_size(0x200)
            .slot(ObjectClass::kMessage, func_80084894, function_address::func_80084894);
        set_time(kNow);

        hunter = body(kHunterClass, 20);
        attachment = body(kBodyClass, 21);
        partner = body(kBodyClass, 22);
        hero = body(kBodyClass, 23);
        // The holder carries the ground id set-up searches for, and its collision tree is the one
        // movement probes.
        holder = new_object(kHolderClass, 0, T::kGroundId);
        // Wait timeline 4 s, tether timeline 2.5 s; retracting starts the tether timeline at its
        // 2.5 end and runs it backwards.
        wait_timeline = definition(4.0f);
        tether_timeline = definition(2.5f);
        trail_model = new_object(kHolderClass, 0, 24);
        // Only hunter, holder and hero join the world; the attachment, partner, timelines and
        // trail model stay out unless a test attaches them.
        attach(hunter);
        attach(holder);
        attach(hero);
        // The hunter measures distances to, grabs and throws the object in this word, the hero.
        ram.set_word(menu_words::kPlayerObject, hero);
        // Links written by hand in the fields the load's bindings fill.
        ram.set_word(hunter + T::kAttachment, attachment);
        ram.set_word(attachment + SegmentedBodyObject::kPartner, partner);
        ram.set_word(hunter + T::kTrailModel, trail_model);
        ram.set_word(hunter + T::kWaitTimeline, wait_timeline);
        ram.set_word(hunter + T::kTetherTimeline, tether_timeline);
        ram.set_word(hunter + T::kGround, holder);
        // Tuning the state and movement expectations rely on: top speed 6, spacing 1, chase radius
        // 15, leash 30, longest chase 20.
        ram.set_word(hunter + T::kCameraMask, GameObject::kAllCells);
        ram.set_f32(hunter + T::kTopSpeed, 6.0f);
        ram.set_f32(hunter + T::kTrailSpacing, 1.0f);
        set_vec(hunter + T::kTurn, {1000.0f, 1.0f, 1.0f});
        ram.set_f32(hunter + T::kChaseRadius, 15.0f);
        ram.set_f32(hunter + T::kLeashRadius, 30.0f);
        ram.set_f32(hunter + T::kLongestChase, 20.0f);
        // The throw aims at this point, which the aim tests pass to angles_of.
        set_vec(hunter + T::kThrowTarget, {0.0f, 40.0f, 10.0f});
        // Identity rotations make local and world axes agree, so expected vectors can be written
        // in world terms.
        for (const uint32_t o : {hunter, attachment, partner, hero}) identity(o);
        place(hunter, {0.0f, 0.0f, 0.0f});
        place(hero, {10.0f, 0.0f, 0.0f});
        floor_everywhere();
        // Entering wait through the state change routine starts the wait timeline; the log is
        // cleared afterwards so tests see only their own events.
        set_state(T::kWait);
        events.clear();
    }

    // Allocates a zeroed instance of the class's instance size, sets its class and passes it with
    // the world to func_8007F580 before writing its id.
    uint32_t body(uint32_t object_class, int32_t id) {
        const uint32_t size = ram.word(object_class + ObjectClass::kInstanceSize);
        const uint32_t o = Call(ram).args({size}).run(main_alloc_bzero).v0u();
        ram.set_word(o + GameObject::kClass, object_class);
        Call(ram).args({o, world, 0}).run(func_8007F580);
        ram.set_word(o + GameObject::kId, static_cast<uint32_t>(id));
        return o;
    }
    // A timeline definition object whose duration is given in seconds.
    uint32_t definition(float duration) {
        const uint32_t d = new_object(kDefinitionClass);
        ram.set_f32(d + TimelineDefinition::kDuration, duration);
        return d;
    }
    // Ground at z = 0 everywhere, or only where x < edge.
    void floor_everywhere() {
        // One node on the plane z = 0, solid on one side and empty on the other.
        quorix_test::PlaneTree(ram, kTreeNodes, kTreePlanes).node(0, 0, 0, 1, 0, quorix_test::PlaneTree::kSolid, quorix_test::PlaneTree::kEmpty);
        ram.set_word(holder + T::kHolderTree, kTreeNodes);
    }
    void floor_before(float edge) {
        // The first node splits at x = edge: one side goes on to the floor node, the other is
        // empty, so there is no ground past the edge.
        quorix_test::PlaneTree(ram, kTreeNodes, kTreePlanes)
            .node(0, 1, 0, 0, edge, 1, quorix_test::PlaneTree::kEmpty)
            .node(1, 0, 0, 1, 0, quorix_test::PlaneTree::kSolid, quorix_test::PlaneTree::kEmpty);
        // The holder points at the tree, so probes see the nodes just written.
        ram.set_word(holder + T::kHolderTree, kTreeNodes);
    }

    void set_time(float t) { ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t); }
    void set_vec(uint32_t at, const Vec& v) {
        for (uint32_t k = 0; k < 3; k++) ram.set_f32(at + 4 * k, v[k]);
    }
    Vec vec(uint32_t at) const { return {ram.f32(at), ram.f32(at + 4), ram.f32(at + 8)}; }
    // Local and world positions are kept equal so routines reading either agree.
    void place(uint32_t o, const Vec& p) {
        set_vec(o + GameObject::kLocalPosition, p);
        set_vec(o + GameObject::kWorldPosition, p);
    }
    void identity(uint32_t o) {
        for (uint32_t r = 0; r < 3; r++) {
            for (uint32_t c = 0; c < 3; c++) {
                ram.set_f32(o + GameObject::kWorldRotation + 12 * r + 4 * c, r == c ? 1.0f : 0.0f);
                ram.set_f32(o + GameObject::kLocalRotation + 12 * r + 4 * c, r == c ? 1.0f : 0.0f);
            }
        }
    }
    // A local rotation about z by `angle`.
    void turn_local(uint32_t o, float angle) {
        const float c = std::cos(angle), s = std::sin(angle);
        // Rows of a rotation about z; the first row is (cos, sin, 0).
        const float m[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
        for (uint32_t i = 0; i < 9; i++) ram.set_f32(o + GameObject::kLocalRotation + 4 * i, m[i]);
    }
    // Goes through the state change routine, so exit and entry actions run and the state time
    // becomes the current game time.
    void set_state(int32_t s) { Call(ram).args({hunter, static_cast<uint32_t>(s)}).run(func_800675B0); }
    // The state as the state machine finds it: written directly, entered at `since` seconds ago.
    void force_state(int32_t s, float since = 0.0f) {
        ram.set_word(hunter + T::kState, static_cast<uint32_t>(s));
        ram.set_f32(hunter + T::kStateTime, kNow - since);
    }
    // One frame of the full update, with dt passed as float bits; it decides the state, moves,
    // lays trail points and refreshes the bounds.
    void update(float dt = 1.0f / 30.0f) { Call(ram).args({hunter, f32_bits(dt)}).run(func_80067D30); }
    // Movement alone, with no state decision before it.
    void move(float dt) { Call(ram).args({hunter, f32_bits(dt)}).run(func_80067894); }
    void message(uint32_t id, uint32_t argument) { Call(ram).args({hunter, id, argument}).run(func_80068654); }
    int32_t state() const { return static_cast<int32_t>(ram.word(hunter + T::kState)); }
    int32_t count() const { return static_cast<int32_t>(ram.word(hunter + T::kTrailCount)); }
    int32_t newest() const { return static_cast<int32_t>(ram.word(hunter + T::kTrailNewest)); }
    uint32_t point(int32_t index) const { return hunter + T::kTrail + T::kPointSize * static_cast<uint32_t>(index); }
    // The running timeline record of a definition on the hunter, or 0 when none runs.
    uint32_t record_of(uint32_t definition) { return Call(ram).args({definition, hunter}).run(func_8002490C).v0u(); }
    bool in_world(uint32_t o) { return Call(ram).args({o}).run(func_800830C0).v0() != 0; }
    // Hands back the log and leaves it empty.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }

    uint32_t hunter = 0, attachment = 0, partner = 0, hero = 0, holder = 0, wait_timeline = 0, tether_timeline = 0,
             trail_model = 0;
};
using Events = std::vector<std::string>;

void expect_vec(const Vec& got, const Vec& want, float tolerance = 1e-5f) {
    // The tolerance applies per component; 0 demands exact values.
    for (size_t k = 0; k < 3; k++) EXPECT_NEAR(got[k], want[k], tolerance) << "component " << k;
}

// ---- Load, set-up ----

TEST_F(HunterTest, LoadTakesItsTuningAndBindsItsFields) {
    TH::Tuning tuning;
    tuning.top_speed = 7.5f;
    tuning.trail_spacing = 0.75f;
    tuning.turn = {3.0f, 0.25f, 0.125f};
    TH::plant(ram, tuning);
    // Four bindings that fill the trail model, attachment and both timelines by object id when the
    // load runs.
    quorix_test::lower::write_binding(ram, D::kBindings, 0, kFromStart, 24, T::kTrailModel);
    quorix_test::lower::write_binding(ram, D::kBindings, 1, kFromStart, 21, T::kAttachment);
    quorix_test::lower::write_binding(ram, D::kBindings, 2, kFromStart, 25, T::kWaitTimeline);
    quorix_test::lower::write_binding(ram, D::kBindings, 3, kFromStart, 26, T::kTetherTimeline);
    // Each bound object is attached so the lookup by id finds it; the timelines get the ids the
    // bindings name.
    attach(trail_model);
    attach(attachment);
    ram.set_word(wait_timeline + GameObject::kId, 25);
    ram.set_word(tether_timeline + GameObject::kId, 26);
    attach(wait_timeline);
    attach(tether_timeline);
    // Zeroed first, so the checks show the load wrote each field.
    for (const uint32_t field : {T::kTrailModel, T::kAttachment, T::kWaitTimeline, T::kTetherTimeline, T::kCameraMask}) {
        ram.set_word(hunter + field, 0);
    }
    Call(ram).args({hunter, 0x80790000}).run(func_80067230);
    EXPECT_EQ(state(), T::kChase);
    EXPECT_EQ(ram.word(hunter + T::kCameraMask), 0x7FFFFFFFu);
    EXPECT_EQ(ram.f32(hunter + T::kTopSpeed), 7.5f);
    EXPECT_EQ(ram.f32(hunter + T::kTrailSpacing), 0.75f);
    expect_vec(vec(hunter + T::kTurn), {3.0f, 0.25f, 0.125f}, 0.0f);
    // The model loader runs once during the load.
    EXPECT_EQ(take(), Events{"model"});
    EXPECT_EQ(ram.word(hunter + T::kTrailModel), trail_model);
    EXPECT_EQ(ram.word(hunter + T::kAttachment), attachment);
    EXPECT_EQ(ram.word(hunter + T::kWaitTimeline), wait_timeline);
    EXPECT_EQ(ram.word(hunter + T::kTetherTimeline), tether_timeline);
}

TEST_F(HunterTest, SetUpFindsTheHolderWaitsAtHomeAndTakesTheTetherOut) {
    attach(attachment);
    // Ground, current timeline and state cleared or changed so set-up must find and start each
    // again.
    ram.set_word(hunter + T::kGround, 0);
    ram.set_word(hunter + T::kCurrent, 0);
    ram.set_word(hunter + T::kState, 7);
    Call(ram).args({hunter}).run(func_800672B4);
    EXPECT_EQ(ram.word(hunter + T::kGround), holder);
    EXPECT_EQ(state(), T::kWait);
    EXPECT_EQ(ram.f32(hunter + T::kStateTime), kNow);
    EXPECT_EQ(ram.word(hunter + T::kCurrent), wait_timeline);
    const uint32_t record = record_of(wait_timeline);
    ASSERT_NE(record, 0u);
    EXPECT_EQ(ram.f32(record + TimelineRecord::kRate), 1.0f);
    // Set-up takes the tether out of the world.
    EXPECT_FALSE(in_world(attachment));
    EXPECT_TRUE(take().empty());   // from -1: no tether to release, no entry sound
}

TEST_F(HunterTest, SetUpWithoutAnObjectOneLeavesNoGround) {
    detach(holder);
    Call(ram).args({hunter}).run(func_800672B4);
    EXPECT_EQ(ram.word(hunter + T::kGround), 0u);
}

// ---- State changes ----

TEST_F(HunterTest, ChangingToTheCurrentStateRestartsNothingAndStopsNothing) {
    const uint32_t record = record_of(wait_timeline);
    ASSERT_NE(record, 0u);
    // A timeline time mid-way, a velocity and a later clock: a real re-entry would reset all
    // three.
    ram.set_f32(record + TimelineRecord::kTime, 1.5f);
    set_vec(hunter + GameObject::kVelocity, {1.0f, 2.0f, 3.0f});
    set_time(kNow + 1.0f);
    set_state(T::kWait);
    EXPECT_EQ(record_of(wait_timeline), record);
    EXPECT_EQ(ram.f32(record + TimelineRecord::kTime), 1.5f);
    expect_vec(vec(hunter + GameObject::kVelocity), {1.0f, 2.0f, 3.0f}, 0.0f);
    // The state time keeps its first entry at kNow.
    EXPECT_EQ(ram.f32(hunter + T::kStateTime), kNow);
    EXPECT_TRUE(take().empty());
}

TEST_F(HunterTest, EveryStateEntersWithItsActionsAndTimeline) {
    struct Case {
        int32_t from, to;
        Events events;
        bool tether_timeline;   // else none runs
        float start, rate;
    };
    const std::string player = num(hero);
    const Case cases[] = {
        {T::kChase, T::kWait, {}, false, 0.0f, 0.0f},
        {T::kWait, T::kChase, {}, false, 0.0f, 0.0f},
        {T::kChase, T::kReturn, {}, false, 0.0f, 0.0f},
        {T::kChase, T::kStand, {}, false, 0.0f, 0.0f},
        {T::kChase, T::kDeployed, {"sound 140"}, true, 0.0f, 1.0f},
        {T::kDeployed, T::kRetracting, {"sound 142"}, true, 2.5f, -1.0f},
        {T::kDeployed, T::kCoupling, {"segmented 1 " + player}, false, 0.0f, 0.0f},
        {T::kCoupling, T::kHold, {"segmented 0 0"}, false, 0.0f, 0.0f},
        {T::kCoupling, T::kSwing, {"segmented 3 " + player}, false, 0.0f, 0.0f},
        {T::kSwing, T::kSwingHigh, {}, false, 0.0f, 0.0f},
        {T::kSwingHigh, T::kThrow, {"launch", "segmented 0 0"}, false, 0.0f, 0.0f},
        {T::kChase, 11, {}, false, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        ram.set_word(hunter + T::kState, static_cast<uint32_t>(c.from));
        // Velocity and spin preset to 1 show that every entry zeroes both.
        set_vec(hunter + GameObject::kVelocity, {1.0f, 1.0f, 1.0f});
        set_vec(hunter + GameObject::kAngularVelocity, {1.0f, 1.0f, 1.0f});
        // A clock one second on shows the entry time is rewritten.
        set_time(kNow + 1.0f);
        events.clear();
        set_state(c.to);
        EXPECT_EQ(state(), c.to);
        EXPECT_EQ(ram.f32(hunter + T::kStateTime), kNow + 1.0f);
        EXPECT_EQ(take(), c.events);
        expect_vec(vec(hunter + GameObject::kVelocity), {0, 0, 0}, 0.0f);
        expect_vec(vec(hunter + GameObject::kAngularVelocity), {0, 0, 0}, 0.0f);
        if (c.tether_timeline) {
            EXPECT_EQ(ram.word(hunter + T::kCurrent), tether_timeline);
            const uint32_t record = record_of(tether_timeline);
            ASSERT_NE(record, 0u);
            // Deployed plays the tether timeline forward from 0; retracting starts it at 2.5, its
            // duration, with rate -1.
            EXPECT_EQ(ram.f32(record + TimelineRecord::kTime), c.start);
            EXPECT_EQ(ram.f32(record + TimelineRecord::kRate), c.rate);
        } else {
            EXPECT_EQ(ram.word(hunter + T::kCurrent), c.to == T::kWait ? wait_timeline : 0u);
        }
        // After each entry the wait timeline is running exactly when the new state is wait.
        EXPECT_EQ(record_of(wait_timeline) != 0, c.to == T::kWait);
        // Restores the clock for the next case.
        set_time(kNow);
    }
}

TEST_F(HunterTest, DeployingPutsTheTetherInTheWorldAndStartsSound140AtTheHunter) {
    set_state(T::kChase);
    set_state(T::kDeployed);
    EXPECT_TRUE(in_world(attachment));
    // The emitter is read from the head of the world's emitter list.
    const uint32_t node = ram.word(world + SoundEmitter::kListHead);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(ram.word(node + SoundEmitter::kEffect), 140u);
    EXPECT_EQ(ram.word(node + SoundEmitter::kFollowed), hunter);
    EXPECT_EQ(ram.f32(node + SoundEmitter::kFar), 30.0f);
    EXPECT_EQ(ram.f32(node + SoundEmitter::kNear), 5.0f);
}

TEST_F(HunterTest, LeavingTheTetherStatesStopsAndReleasesIt) {
    set_state(T::kChase);
    set_state(T::kDeployed);
    set_vec(attachment + GameObject::kVelocity, {2.0f, 0.0f, 0.0f});
    set_state(T::kCoupling);   // leaving 4: the tether stops and stays out
    expect_vec(vec(attachment + GameObject::kVelocity), {0, 0, 0}, 0.0f);
    EXPECT_TRUE(in_world(attachment));

    // Leaving 5 releases the tether even when the new state deploys it again.
    ram.set_word(hunter + T::kState, T::kRetracting);
    set_vec(attachment + GameObject::kVelocity, {2.0f, 0.0f, 0.0f});
    // Both rotations are turned away from identity so the release has something to reset.
    turn_local(attachment, 0.5f);
    turn_local(partner, -0.5f);
    for (const uint32_t o : {attachment, partner}) {
        Call(ram).args({o, kit::kUnitZ}).run(obj_set_rotation_axis_angle);
    }
    ASSERT_NE(ram.f32(attachment + GameObject::kLocalRotation), 1.0f);
    std::vector<bool> membership;
    // Leaving retracting resets both rotations to identity and stops the tether before deploying
    // it again.
    set_state(T::kDeployed);
    expect_vec(vec(attachment + GameObject::kVelocity), {0, 0, 0}, 0.0f);
    for (const uint32_t o : {attachment, partner}) {
        for (uint32_t r = 0; r < 3; r++) {
            for (uint32_t c = 0; c < 3; c++) {
                EXPECT_NEAR(ram.f32(o + GameObject::kLocalRotation + 12 * r + 4 * c), r == c ? 1.0f : 0.0f, 1e-6f);
            }
        }
    }
    EXPECT_TRUE(in_world(attachment));   // released, then deployed again

    ram.set_word(hunter + T::kState, T::kRetracting);
    // Left for a state that does not deploy, the released tether stays out of the world.
    set_state(T::kChase);
    EXPECT_FALSE(in_world(attachment));
}

TEST_F(HunterTest, TheThrowLaunchesThePlayerWithASpinAboutTheLaunch) {
    set_vec(hero + GameObject::kVelocity, {0.0f, 0.0f, 0.0f});
    ram.set_word(hunter + T::kState, T::kSwingHigh);
    set_state(T::kThrow);
    expect_vec(vec(hero + GameObject::kVelocity), {3.0f, 4.0f, 5.0f}, 0.0f);
    // The spin is (-vy, vx, 0) × 0.5 of the launch (3, 4, 5): (-2, 1.5, 0).
    expect_vec(vec(hero + GameObject::kAngularVelocity), {-4.0f * 0.5f, 3.0f * 0.5f, 0.0f}, 0.0f);
}

TEST_F(HunterTest, WithoutALaunchVelocityThePlayerIsNotThrown) {
    launch_found = false;
    // Non-zero motion that a throw would overwrite; it must stay as it was.
    set_vec(hero + GameObject::kVelocity, {0.5f, 0.25f, 0.0f});
    set_vec(hero + GameObject::kAngularVelocity, {0.0f, 0.0f, 0.125f});
    ram.set_word(hunter + T::kState, T::kSwingHigh);
    set_state(T::kThrow);
    EXPECT_EQ(state(), T::kThrow);
    EXPECT_EQ(take(), (Events{"launch", "segmented 0 0"}));   // the throw still ends as a hold would
    expect_vec(vec(hero + GameObject::kVelocity), {0.5f, 0.25f, 0.0f}, 0.0f);
    expect_vec(vec(hero + GameObject::kAngularVelocity), {0.0f, 0.0f, 0.125f}, 0.0f);
}

// ---- Messages ----

TEST_F(HunterTest, TheTetherTimelinesEndMoveDeployedToCouplingAndRetractedToChase) {
    struct Case {
        int32_t state;
        int32_t after;
    };
    for (const Case c : {Case{T::kDeployed, T::kCoupling}, Case{T::kRetracting, T::kChase}, Case{T::kWait, T::kWait}}) {
        SCOPED_TRACE(c.state);
        set_state(T::kChase);
        // Reaches the state through its normal entries so the matching timeline is current: wait
        // runs the wait timeline, deployed and retracting the tether one.
        set_state(c.state == T::kWait ? T::kWait : T::kDeployed);
        if (c.state == T::kRetracting) set_state(T::kRetracting);
        const uint32_t current = ram.word(hunter + T::kCurrent);
        ASSERT_NE(current, 0u);
        // The stop message names the definition; the hunter clears its current timeline and the
        // record is gone afterwards.
        message(TimelineMessage::kStopped, current);
        EXPECT_EQ(state(), c.after);
        EXPECT_EQ(ram.word(hunter + T::kCurrent), 0u);
        EXPECT_EQ(record_of(current), 0u);
    }
}

TEST_F(HunterTest, AnotherDefinitionsEndChangesNothing) {
    set_state(T::kChase);
    set_state(T::kDeployed);
    // A stop naming the wait timeline while the tether timeline is current is ignored.
    message(TimelineMessage::kStopped, wait_timeline);
    EXPECT_EQ(state(), T::kDeployed);
    EXPECT_EQ(ram.word(hunter + T::kCurrent), tether_timeline);
    EXPECT_NE(record_of(tether_timeline), 0u);
}

TEST_F(HunterTest, AContactReportNamingTheHunterMakesItStandStill) {
    set_state(T::kChase);
    // The contact record's first word is the hero, its second the object touched; only a second
    // word equal to the hunter stops it.
    ram.set_word(kContactArgument, hero);
    ram.set_word(kContactArgument + 4, partner);
    message(T::kContactMessage, kContactArgument);
    EXPECT_EQ(state(), T::kChase);
    ram.set_word(kContactArgument + 4, hunter);
    message(T::kContactMessage, kContactArgument);
    EXPECT_EQ(state(), T::kStand);
}

// ---- The state machine ----

TEST_F(HunterTest, EveryStateDecidesFromThePlayersDistanceAndTime) {
    struct Case {
        const char* name;
        int32_t from;
        float since;
        Vec player;
        Vec home;
        int32_t want;
    };
    // Catch 2, chase radius 15, leash 30, longest chase 20; least return 1, home reached 0.5;
    // stand 2; swing phases 1, 2, 0.5.
    const Case cases[] = {
        {"chase catches", T::kChase, 0.0f, {1.5f, 0, 0}, {0, 0, 0}, T::kDeployed},
        {"chase goes on", T::kChase, 0.0f, {10, 0, 0}, {0, 0, 0}, T::kChase},
        {"chase too long", T::kChase, 20.5f, {10, 0, 0}, {0, 0, 0}, T::kReturn},
        {"chase too far", T::kChase, 0.0f, {15.5f, 0, 0}, {0, 0, 0}, T::kReturn},
        {"chase off the leash", T::kChase, 0.0f, {10, 0, 0}, {-31, 0, 0}, T::kReturn},
        {"wait notices", T::kWait, 0.0f, {14, 0, 0}, {0, 0, 0}, T::kChase},
        {"wait goes on", T::kWait, 0.0f, {16, 0, 0}, {0, 0, 0}, T::kWait},
        {"return chases again", T::kReturn, 1.5f, {10, 0, 0}, {-5, 0, 0}, T::kChase},
        {"return too soon to chase", T::kReturn, 0.5f, {10, 0, 0}, {-5, 0, 0}, T::kReturn},
        {"return home", T::kReturn, 0.5f, {10, 0, 0}, {0.25f, 0.25f, 9}, T::kWait},
        {"stand goes home", T::kStand, 2.5f, {10, 0, 0}, {0, 0, 0}, T::kReturn},
        {"stand waits", T::kStand, 1.5f, {10, 0, 0}, {0, 0, 0}, T::kStand},
        {"deployed waits", T::kDeployed, 50.0f, {40, 0, 0}, {0, 0, 0}, T::kDeployed},
        {"retracting waits", T::kRetracting, 50.0f, {40, 0, 0}, {0, 0, 0}, T::kRetracting},
        {"coupling loses him", T::kCoupling, 0.0f, {6.5f, 0, 0}, {0, 0, 0}, T::kHold},
        {"coupling grabs", T::kCoupling, 0.0f, {2.5f, 0, 0}, {0, 0, 0}, T::kSwing},
        {"coupling behind", T::kCoupling, 0.0f, {-2.5f, 0, 0}, {0, 0, 0}, T::kCoupling},
        {"coupling out of reach", T::kCoupling, 0.0f, {3.5f, 0, 0}, {0, 0, 0}, T::kCoupling},
        {"hold at rest", T::kHold, 0.0f, {3, 0, 0}, {0, 0, 0}, T::kRetracting},
        {"swing", T::kSwing, 1.5f, {3, 0, 0}, {0, 0, 0}, T::kSwingHigh},
        {"swing goes on", T::kSwing, 0.5f, {3, 0, 0}, {0, 0, 0}, T::kSwing},
        {"swing high", T::kSwingHigh, 2.5f, {3, 0, 0}, {0, 0, 0}, T::kThrow},
        {"throw", T::kThrow, 0.75f, {3, 0, 0}, {0, 0, 0}, T::kHold},
        {"above ten", 11, 100.0f, {1, 0, 0}, {0, 0, 0}, 11},
    };
    // Worked rows: 1.5 is inside the catch distance 2; 20.5 s passes the longest chase 20; a home
    // at (-31, 0, 0) lies 31 away, past the leash 30; 15.5 is past the chase radius 15; "return
    // home" counts only x and y, since (0.25, 0.25) lies 0.35 from the origin though z is 9; a
    // throw older than 0.5 s becomes a hold.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the current timeline so each case starts alike.
        ram.set_word(hunter + T::kCurrent, 0);
        force_state(c.from, c.since);
        place(hero, c.player);
        set_vec(hunter + T::kHome, c.home);
        update();
        EXPECT_EQ(state(), c.want);
    }
}

TEST_F(HunterTest, WaitingHunterNoticesThePlayerWithSound141) {
    force_state(T::kWait);
    place(hero, {14.0f, 0.0f, 0.0f});
    update();
    EXPECT_EQ(state(), T::kChase);
    // Only the notice sound is logged; entering the chase itself logs nothing.
    EXPECT_EQ(take(), Events{"sound 141"});
    const uint32_t node = ram.word(world + SoundEmitter::kListHead);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(ram.word(node + SoundEmitter::kEffect), 141u);
    // The notice sound carries farther than the deploy sound's 30 and 5.
    EXPECT_EQ(ram.f32(node + SoundEmitter::kFar), 40.0f);
    EXPECT_EQ(ram.f32(node + SoundEmitter::kNear), 8.0f);
}

TEST_F(HunterTest, HoldWaitsUntilTetherAndPartnerAreBothNearlyAtRest) {
    for (const uint32_t turned : {attachment, partner}) {
        SCOPED_TRACE(turned == attachment ? "tether turned" : "partner turned");
        // Both bodies are reset each pass so only the chosen one is turned.
        identity(attachment);
        identity(partner);
        turn_local(turned, 0.5f);   // cos 0.5 = 0.878 below 0.99
        force_state(T::kHold);
        update();
        EXPECT_EQ(state(), T::kHold);
        // Once the turned body is back at rest, the next update retracts.
        identity(turned);
        update();
        EXPECT_EQ(state(), T::kRetracting);
    }
}

TEST_F(HunterTest, AMountedPlayerIsNeverGrabbed) {
    force_state(T::kCoupling);
    place(hero, {2.5f, 0.0f, 0.0f});   // in reach, in front of the partner
    // Any non-zero mode record blocks the grab: though in reach and in front, coupling stays for
    // five frames and logs nothing.
    ram.set_word(hero + Player::kModeRecord, 0x80790100);
    for (int i = 0; i < 5; i++) {
        update();
        EXPECT_EQ(state(), T::kCoupling);
    }
    EXPECT_TRUE(take().empty());
    // Clearing it lets the same position grab at once.
    ram.set_word(hero + Player::kModeRecord, 0);
    update();
    EXPECT_EQ(state(), T::kSwing);
}

// ---- Movement ----

TEST_F(HunterTest, TheChaseMovesOverTheGroundTowardsThePlayer) {
    force_state(T::kChase);
    place(hero, {10.0f, 0.0f, 0.0f});
    // With dt 1 the velocity equals the step itself.
    move(1.0f);
    // Heading 0 towards a target straight ahead: no error, full speed capped at 6.
    expect_vec(vec(hunter + GameObject::kVelocity), {6.0f, 0.0f, 0.0f});
    expect_vec(vec(hunter + GameObject::kAngularVelocity), {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(state(), T::kChase);
}

TEST_F(HunterTest, TheGroundSetsTheHeightAndTheUpAxis) {
    // A ramp: the plane -0.6 x + 0.8 z = 0 below, so z = 0.75 x; the hunter steps to x = 1.
    quorix_test::PlaneTree(ram, kTreeNodes, kTreePlanes).node(0, -0.6f, 0.0f, 0.8f, 0.0f, quorix_test::PlaneTree::kSolid,
                                                             quorix_test::PlaneTree::kEmpty);
    force_state(T::kChase);
    place(hero, {10.0f, 0.0f, 0.0f});
    // Top speed 1 and dt 0.5 give a step of 0.5 along x.
    ram.set_f32(hunter + T::kTopSpeed, 1.0f);
    move(0.5f);
    // p' = (0.5, 0, 0.375); velocity = (p' - p) k / dt.
    expect_vec(vec(hunter + GameObject::kVelocity), {1.0f, 0.0f, 0.75f}, 1e-4f);
    // Up turns from z to the normal (-0.6, 0, 0.8): a turn about y by atan(0.75) in 0.5 s.
    const Vec w = vec(hunter + GameObject::kAngularVelocity);
    EXPECT_NEAR(w[0], 0.0f, 2e-3f);   // the game's angle routines are approximations
    EXPECT_NEAR(std::fabs(w[1]), std::atan(0.75f) / 0.5f, 2e-3f);
    EXPECT_NEAR(w[2], 0.0f, 2e-3f);
}

TEST_F(HunterTest, TooSteepGroundCountsAsNone) {
    quorix_test::PlaneTree(ram, kTreeNodes, kTreePlanes).node(0, -0.8f, 0.0f, 0.6f, 0.0f, quorix_test::PlaneTree::kSolid,
                                                             quorix_test::PlaneTree::kEmpty);
    // The least usable normal z is raised to 0.7, above this plane's 0.6.
    ram.set_f32(D::kLeastNormalZ, 0.7f);
    force_state(T::kChase);
    set_vec(hunter + T::kHome, {-3.0f, 0.0f, 0.0f});
    move(1.0f);
    EXPECT_EQ(state(), T::kWait);   // no usable ground anywhere: chase, return, burst
    // One burst effect.
    EXPECT_EQ(effect_inits.size(), 1u);
}

TEST_F(HunterTest, AGapInTheChaseTurnsItIntoAReturnInTheSameFrame) {
    floor_before(5.0f);
    // A one-point trail at index 4 shows that this failure does not empty the trail.
    force_state(T::kChase, 1.0f);
    place(hero, {10.0f, 0.0f, 0.0f});
    set_vec(hunter + T::kHome, {-3.0f, 0.0f, 0.0f});
    TH::write_trail(ram, hunter, 4, {{kNow, {0, 0, 0}}});
    update(1.0f);   // a step of 6 lands at x = 6, beyond the edge
    EXPECT_EQ(state(), T::kReturn);
    EXPECT_EQ(ram.f32(hunter + T::kStateTime), kNow);
    // ... and went home at once: 3 to the home point in one second.
    expect_vec(vec(hunter + GameObject::kVelocity), {-3.0f, 0.0f, 0.0f}, 1e-4f);
    EXPECT_TRUE(effect_inits.empty());
    // No burst: the trail keeps its single point.
    EXPECT_EQ(count(), 1);
}

TEST_F(HunterTest, ASecondFailureInTheReturnBurstsEmptiesTheTrailAndWaits) {
    floor_before(5.0f);
    place(hunter, {8.0f, 0.0f, 0.0f});   // beyond the edge itself
    set_vec(hunter + T::kHome, {20.0f, 0.0f, 0.0f});
    force_state(T::kReturn, 0.5f);
    // A three-point trail ending at index 7, which the burst empties.
    TH::write_trail(ram, hunter, 7, {{kNow - 1, {6, 0, 0}}, {kNow - 0.5f, {7, 0, 0}}, {kNow, {8, 0, 0}}});
    move(1.0f);
    EXPECT_EQ(take(), Events{"effect 13"});
    ASSERT_EQ(effect_inits.size(), 1u);
    EXPECT_EQ(effect_inits[0].record, kEffectRecord);
    // The burst effect is placed at the hunter with scale 1 and a last argument of 0.
    expect_vec(effect_inits[0].position, {8.0f, 0.0f, 0.0f}, 0.0f);
    EXPECT_EQ(effect_inits[0].scale, 1.0f);
    EXPECT_EQ(effect_inits[0].last, 0u);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(newest(), 0);
    EXPECT_EQ(state(), T::kWait);
    expect_vec(vec(hunter + GameObject::kVelocity), {0, 0, 0}, 0.0f);
}

TEST_F(HunterTest, AChaseWithNoGroundAtAllBurstsInOneFrameAndStartsAFreshTrail) {
    floor_before(5.0f);
    place(hunter, {8.0f, 0.0f, 0.0f});
    place(hero, {12.0f, 0.0f, 0.0f});
    set_vec(hunter + T::kHome, {20.0f, 0.0f, 0.0f});
    force_state(T::kChase);
    TH::write_trail(ram, hunter, 2, {{kNow - 1, {7, 0, 0}}, {kNow, {8, 0, 0}}});
    // The chase fails at x = 8, the return towards 20 fails too, and that second failure bursts
    // within the same update.
    update(1.0f);
    EXPECT_EQ(state(), T::kWait);
    EXPECT_EQ(effect_inits.size(), 1u);
    EXPECT_EQ(count(), 1);   // emptied, then the update's trail step lays the hunter's point
    // Emptying resets newest to 0; the trail step then advances to index 1 for the hunter's point.
    EXPECT_EQ(newest(), 1);
    expect_vec(vec(point(1) + T::kPointPosition), {8.0f, 0.0f, 0.0f}, 0.0f);
}

TEST_F(HunterTest, AReturnPastItsGiveUpTimeBurstsAtTheFirstFailure) {
    floor_before(5.0f);
    set_vec(hunter + T::kHome, {20.0f, 0.0f, 0.0f});   // the way home leads over the edge
    for (const float since : {4.5f, 5.5f}) {
        SCOPED_TRACE(since);
        effect_inits.clear();
        // The hunter stands on ground at x = 4 each pass; only the time since entering the return
        // changes.
        place(hunter, {4.0f, 0.0f, 0.0f});
        force_state(T::kReturn, since);
        move(1.0f);
        // Before the give-up time the retry stands still on the ground it has.
        EXPECT_EQ(state(), since > 5.0f ? T::kWait : T::kReturn);
        EXPECT_EQ(effect_inits.size(), since > 5.0f ? 1u : 0u);
    }
}

TEST_F(HunterTest, WithoutTheCollisionHolderThereIsNoGround) {
    // With no ground even under the hunter the return cannot stand still, so it bursts though its
    // give-up time is far off.
    ram.set_word(hunter + T::kGround, 0);
    force_state(T::kReturn);
    set_vec(hunter + T::kHome, {-3.0f, 0.0f, 0.0f});
    move(1.0f);
    EXPECT_EQ(state(), T::kWait);
    EXPECT_EQ(effect_inits.size(), 1u);
}

TEST_F(HunterTest, AProbeThroughMorePlanesThanItsBufferHoldsKeepsTheGroundItFound) {
    // Flat ground first, then a comb of four solid slabs under the probe whose top is also z = 0:
    // the probe keeps to its two-hit buffer and the step comes out the same.
    force_state(T::kChase);
    place(hero, {10.0f, 0.0f, 0.0f});
    // Turn tuning changed and the heading rotated off the target, so the flat run gives non-zero
    // turning to compare.
    set_vec(hunter + T::kTurn, {0.5f, 1.0f, 1.0f});
    identity(hunter);
    ram.set_f32(hunter + GameObject::kWorldRotation, 0.8f);
    ram.set_f32(hunter + GameObject::kWorldRotation + 4, 0.6f);   // heading off the target
    move(0.5f);
    // The flat-ground result is the reference for the comb.
    const Vec flat_v = vec(hunter + GameObject::kVelocity), flat_w = vec(hunter + GameObject::kAngularVelocity);
    quorix_test::PlaneTree comb(ram, kTreeNodes, kTreePlanes);
    quorix_test::write_slab_comb(comb, 0, 0, 1, -1.75f, 0.25f, 8);
    // Cleared so the second run must write both vectors afresh.
    set_vec(hunter + GameObject::kVelocity, {0, 0, 0});
    set_vec(hunter + GameObject::kAngularVelocity, {0, 0, 0});
    move(0.5f);
    expect_vec(vec(hunter + GameObject::kVelocity), flat_v, 0.0f);
    expect_vec(vec(hunter + GameObject::kAngularVelocity), flat_w, 0.0f);
    EXPECT_EQ(state(), T::kChase);
}

// ---- Aiming ----

class AimTest : public HunterTest {
protected:
    // The angular velocities func_800829B0 gives a body towards M from the given yaw and tilt.
    Vec reference(uint32_t body, float yaw, float tilt, uint32_t easing, float dt) {
        constexpr uint32_t kMatrix = 0x80784000;
        const Vec saved = vec(body + GameObject::kAngularVelocity);
        // func_80057BAC builds the target matrix from the yaw in f12 and the tilt in f14.
        Call(ram).f12(yaw).f14(tilt).a(2, kMatrix).run(func_80057BAC);
        // The aim rate and the given easing are words from the hunter's data; the fifth argument
        // is 0.
        Call(ram).args({body, f32_bits(dt), kMatrix, ram.word(D::kAimRate), f32_bits(0.0f), ram.word(easing)}).run(func_800829B0);
        const Vec w = vec(body + GameObject::kAngularVelocity);
        // The body's spin is put back, so computing an expectation leaves nothing behind for
        // update.
        set_vec(body + GameObject::kAngularVelocity, saved);
        return w;
    }
    // Yaw and pitch of a world point seen from the hunter.
    std::pair<float, float> angles_of(const Vec& target) {
        constexpr uint32_t kPoint = 0x80784100, kLocal = 0x80784110, kYaw = 0x80784120, kPitch = 0x80784124;
        set_vec(kPoint, target);
        // The point goes into the hunter's local frame, then yaw and pitch are taken from the
        // origin towards it.
        Call(ram).args({0, hunter, kPoint, kLocal}).run(func_8001FDB4);
        Call(ram).args({math_data::kZeroVector, kLocal, kYaw, kPitch, 0}).run(func_8003C9A4);
        return {ram.f32(kYaw), ram.f32(kPitch)};
    }
};

TEST_F(AimTest, TheHoldAimsBothAtRest) {
    // Kept off rest so the hold does not end; both bodies are aimed at yaw and tilt 0.
    turn_local(attachment, 0.5f);   // not at rest yet: the hold goes on
    force_state(T::kHold);
    const Vec want_partner = reference(partner, 0.0f, 0.0f, D::kPartnerEasing, 1.0f / 30.0f);
    const Vec want_tether = reference(attachment, 0.0f, 0.0f, D::kAttachmentEasing, 1.0f / 30.0f);
    update();
    ASSERT_EQ(state(), T::kHold);
    expect_vec(vec(partner + GameObject::kAngularVelocity), want_partner, 0.0f);
    expect_vec(vec(attachment + GameObject::kAngularVelocity), want_tether, 0.0f);
}

TEST_F(AimTest, CouplingAimsAtThePlayer) {
    place(hero, {4.0f, 3.0f, 2.0f});
    force_state(T::kCoupling);
    const auto [a, b] = angles_of({4.0f, 3.0f, 2.0f});
    // The partner tilts by the player's pitch and the tether turns by its yaw.
    const Vec want_partner = reference(partner, 0.0f, b, D::kPartnerEasing, 1.0f / 30.0f);
    const Vec want_tether = reference(attachment, a, 0.0f, D::kAttachmentEasing, 1.0f / 30.0f);
    update();
    ASSERT_EQ(state(), T::kCoupling);
    expect_vec(vec(partner + GameObject::kAngularVelocity), want_partner, 0.0f);
    expect_vec(vec(attachment + GameObject::kAngularVelocity), want_tether, 0.0f);
}

TEST_F(AimTest, TheSwingSetsThePoseAndTheHighSwingTurnsItByThePhasePolynomials) {
    place(hero, {3.0f, 0.0f, 0.0f});
    force_state(T::kSwing, 0.5f);
    update();
    ASSERT_EQ(state(), T::kSwing);
    // In the plain swing the attachment pose is (0, 0, 1).
    expect_vec(vec(attachment + T::kAttachmentPose), {0.0f, 0.0f, 1.0f}, 0.0f);

    force_state(T::kSwingHigh, 1.0f);
    const float t = 1.0f;
    // Angles of the throw target (0, 40, 10) seen from the hunter.
    const auto [a, b] = angles_of({0.0f, 40.0f, 10.0f});
    // Polynomials: pose turn 0.5 + 0.25 t, tilt 0.1, yaw 0.2, pitch 0.3, partner yaw 0.4.
    const Vec want_partner = reference(partner, 0.4f, b + 0.3f, D::kPartnerEasing, 1.0f / 30.0f);
    const Vec want_tether = reference(attachment, a + 0.2f, 0.1f, D::kAttachmentEasing, 1.0f / 30.0f);
    update();
    ASSERT_EQ(state(), T::kSwingHigh);
    // The pose (0, 0, 1) turned about the normalised axis x by 0.75.
    constexpr uint32_t kWant = 0x80784200;
    Call(ram).f12(0.5f + 0.25f * t).args({0, kit::kUnitX, D::kPose, kWant}).f12(0.75f).run(func_8009AFB4);
    expect_vec(vec(attachment + T::kAttachmentPose), vec(kWant), 0.0f);
    // Turning (0, 0, 1) by 0.75 about x moves sin 0.75 into the y part; only its size is checked.
    EXPECT_NEAR(std::fabs(ram.f32(attachment + T::kAttachmentPose + 4)), std::sin(0.75f), 1e-5f);
    expect_vec(vec(partner + GameObject::kAngularVelocity), want_partner, 0.0f);
    expect_vec(vec(attachment + GameObject::kAngularVelocity), want_tether, 0.0f);
}

TEST_F(AimTest, TheThrowTiltsTheTetherByItsScaledTime) {
    force_state(T::kThrow, 0.25f);
    const auto [a, b] = angles_of({0.0f, 40.0f, 10.0f});
    // Throw tilt t / 0.5 with t = 0.25.
    const Vec want_partner = reference(partner, 0.0f, b, D::kPartnerEasing, 1.0f / 30.0f);
    const Vec want_tether = reference(attachment, a, 0.5f, D::kAttachmentEasing, 1.0f / 30.0f);
    update();
    ASSERT_EQ(state(), T::kThrow);
    expect_vec(vec(partner + GameObject::kAngularVelocity), want_partner, 0.0f);
    expect_vec(vec(attachment + GameObject::kAngularVelocity), want_tether, 0.0f);
}

// ---- The trail and its bounds ----

TEST_F(HunterTest, TheTrailTakesAPointOnlyPastItsSpacing) {
    force_state(T::kStand);
    // One point at the origin at index 5, one second old.
    TH::write_trail(ram, hunter, 5, {{kNow - 1, {0.0f, 0.0f, 0.0f}}});
    place(hunter, {1.0f, 0.0f, 0.0f});   // exactly the spacing: not farther
    update();
    EXPECT_EQ(count(), 1);
    // Now sqrt(1.25) ≈ 1.118 from that point, past the spacing: a point goes in at index 6 with
    // the current time, position and up row.
    place(hunter, {1.0f, 0.5f, 0.0f});
    set_vec(hunter + T::kUpRow, {0.0f, 0.6f, 0.8f});
    update();
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(newest(), 6);
    EXPECT_EQ(ram.f32(point(6) + T::kPointTime), kNow);
    expect_vec(vec(point(6) + T::kPointPosition), {1.0f, 0.5f, 0.0f}, 0.0f);
    expect_vec(vec(point(6) + T::kPointRow), {0.0f, 0.6f, 0.8f}, 0.0f);
}

TEST_F(HunterTest, AFullTrailTakesNothingUntilItsOldestPointExpires) {
    force_state(T::kStand);
    std::vector<TH::TrailPoint> points;
    // Twenty points with times 8 to 8.95 fill the trail, index 0 oldest and 19 newest.
    for (int i = 0; i < 20; i++) points.push_back({kNow - 2.0f + 0.05f * static_cast<float>(i), {static_cast<float>(i), 0, 0}});
    TH::write_trail(ram, hunter, 19, points);   // oldest at index 0, time 8
    // Far from every point, so only the lack of room keeps a new one out.
    place(hunter, {500.0f, 500.0f, 0.0f});
    for (const float t : {kNow, kNow + 0.5f, kNow + 1.0f}) {   // age of the oldest at most 3
        set_time(t);
        // The state time follows the clock so the stand never times out.
        ram.set_f32(hunter + T::kStateTime, t);
        update();
        EXPECT_EQ(count(), 20) << t;
        EXPECT_EQ(newest(), 19) << t;
    }
    // Past the lifetime of 3 both the oldest and the next have expired: only one leaves.
    set_time(kNow + 1.07f);
    ram.set_f32(hunter + T::kStateTime, kNow + 1.07f);
    update();
    EXPECT_EQ(count(), 19);
    EXPECT_EQ(newest(), 19);
    // Now there is room: the far hunter takes a point at index 0, and the next oldest leaves.
    update();
    EXPECT_EQ(newest(), 0);
    EXPECT_EQ(count(), 19);
    expect_vec(vec(point(0) + T::kPointPosition), {500.0f, 500.0f, 0.0f}, 0.0f);
    EXPECT_EQ(ram.f32(point(0) + T::kPointTime), kNow + 1.07f);
}

TEST_F(HunterTest, TheBoundsEncloseHunterAndTrailAndTheRoomTreeGivesTheMask) {
    force_state(T::kStand);
    place(hunter, {4.0f, 0.0f, 0.0f});
    TH::write_trail(ram, hunter, 0, {{kNow, {0, 0, 0}}, {kNow, {2, 0, 0}}, {kNow, {4, 0, 0}}});
    // With the centre factor 1 the centre is the plain average of the hunter and the three points.
    ram.set_f32(D::kCentreFactor, 1.0f);
    ram.set_word(hunter + T::kCameraMask, 0x5);
    update();
    ASSERT_EQ(count(), 3);
    // (4 + 0 + 2 + 4) / 4 = 2.5; the farthest is the point at 0.
    expect_vec(vec(hunter + T::kBoundsCentre), {2.5f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(ram.f32(hunter + T::kBoundsRadius), 2.5f);
    EXPECT_EQ(ram.word(hunter + T::kCameraMask), 0x5u);   // no room tree: kept
    EXPECT_TRUE(take().empty());
    // With a room tree the room routine runs and its mask replaces the camera mask.
    ram.set_word(world + GameWorld::kRoomTree, 0x80785000);
    update();
    EXPECT_EQ(take(), Events{"rooms"});
    EXPECT_EQ(ram.word(hunter + T::kCameraMask), kRoomMask);
}

// ---- The trail's draw ----

TEST_F(HunterTest, TheTrailIsDrawnOnlyWhenTheCameraSeesItsSphere) {
    // The camera sees rooms in bit 0x2.
    ram.set_word(kCamera + CameraRecord::kVisibleRoomMask, 0x2);
    TH::write_trail(ram, hunter, 0, {{kNow, {-3, 0, 0}}});
    ram.set_f32(hunter + T::kBoundsRadius, 3.5f);
    ram.set_f32(hunter + GameObject::kRenderDistance, 250.0f);
    struct Case {
        const char* name;
        uint32_t mask;
        int32_t count;
        uint32_t result;
        Events events;
        bool culled;
    };
    const Case cases[] = {
        {"no shared camera bit", 0x5, 1, 0, {"draw"}, false},
        {"no points", 0x2, 0, 0, {"draw"}, false},
        {"outside", 0x2, 1, 1, {"draw", "frustum"}, false},
        {"within reach", 0x2, 1, 2, {"draw", "frustum"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Flags cleared so each case shows only this draw's culled flag.
        ram.set_word(hunter + GameObject::kFlags, 0);
        ram.set_word(hunter + T::kCameraMask, c.mask);
        ram.set_word(hunter + T::kTrailCount, static_cast<uint32_t>(c.count));
        frustum_result = c.result;
        model_draws.clear();
        Call(ram).args({hunter, kCamera}).run(func_8006730C);
        EXPECT_EQ(take(), c.events);
        // When the frustum runs it gets the camera, the bounds centre, radius 3.5 and render
        // distance 250.
        if (c.events.size() > 1) {
            EXPECT_EQ(frustum_args, (std::array<uint32_t, 4>{kCamera, hunter + T::kBoundsCentre, f32_bits(3.5f), f32_bits(250.0f)}));
        }
        // No case draws a point: the first two never reach the frustum, and results 1 and 2 both
        // stop the draw.
        EXPECT_TRUE(model_draws.empty());
        EXPECT_EQ((ram.word(hunter + GameObject::kFlags) & GameObject::kFlagCulledInReach) != 0, c.culled);
    }
}

TEST_F(HunterTest, EachPointIsDrawnStretchedToTheHunterNewestFirstWidenedByAge) {
    TH::Tuning tuning;
    tuning.width = {1.0f, 0.5f, 0.0f};   // 1 + age / 2
    // Width clamp and model scale passed to every draw.
    tuning.width_high = 1.75f;
    tuning.trail_scale = 2.0f;
    TH::plant(ram, tuning);
    // Every camera bit visible, and frustum result 0 from SetUp, so the points are drawn.
    ram.set_word(kCamera + CameraRecord::kVisibleRoomMask, 0x7FFFFFFF);
    place(hunter, {0.0f, 0.0f, 1.0f});
    // Oldest first: age 2 (width 2 clamped to 1.75), one straight below (offset along the up row:
    // not drawn), age 0 (width 1) at index 0 after wrapping from 19.
    TH::write_trail(ram, hunter, 0, {{kNow - 2, {-4, 0, 1}}, {kNow - 1, {0, 0, -3}}, {kNow, {0, 2, 1}}});
    Call(ram).args({hunter, kCamera}).run(func_8006730C);
    ASSERT_EQ(model_draws.size(), 2u);
    // Each point's draw is reported from the same site.
    EXPECT_EQ(callsites, (std::vector<std::pair<uint32_t, uint32_t>>{{function_address::func_8001ECEC, D::kTrailDrawSite},
                                                                    {function_address::func_8001ECEC, D::kTrailDrawSite}}));
    struct Want {
        uint32_t position;
        std::array<float, 9> basis;
    };
    // d = hunter - point; a = up x d scaled to w; b = d x a scaled to w.
    const Want want[] = {
        {point(0) + T::kPointPosition, {0, -2, 0, 1, 0, 0, 0, 0, 1}},
        {point(18) + T::kPointPosition, {4, 0, 0, 0, 1.75f, 0, 0, 0, 1.75f}},
    };
    // For point 18, d = (0, 0, 1) - (-4, 0, 1) = (4, 0, 0); up (0, 0, 1) × d = (0, 4, 0), scaled
    // to width 1.75; d × that = (0, 0, 7), also scaled to 1.75. Point 0 gives d = (0, -2, 0), then
    // (1, 0, 0) and (0, 0, 1) at width 1.
    for (size_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const ModelDraw& d = model_draws[i];
        EXPECT_EQ(d.model, trail_model);
        EXPECT_EQ(d.reference, hunter);
        EXPECT_EQ(d.camera, kCamera);
        EXPECT_EQ(d.position, want[i].position);
        EXPECT_EQ(d.extra, 0u);
        // Model scale 2 from the tuning, and the fade the frustum wrote.
        EXPECT_EQ(d.scale, f32_bits(2.0f));
        EXPECT_EQ(d.fade, kFade);
        for (size_t k = 0; k < 9; k++) EXPECT_NEAR(d.basis[k], want[i].basis[k], 1e-6f) << k;
    }
}

} // namespace
