// Exit gates on the real memory map: gates loaded by their own load slot from the toolkit's gate
// record (a box region as a node graph), the controlled actor walked around them, the scene
// transition, camera requests and the save's progress field the game's own. Timeline starts and
// the kind-24 key question are recorders; so are sounds and the controlled-actor query (a
// sibling's).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/camera.h"
#include "quorix_game/engine.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/level_flow.h"
#include "quorix_game/memory.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/save.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/level_flow_data.h"
#include "world_services_fakes.h"

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace G = quorix::game::ExitGate;
namespace v = quorix_test::level_flow_values;

namespace {

uint32_t r(uint64_t reg) { return static_cast<uint32_t>(reg); }
// The actor the game treats as controlled. The fake func_8006C7F4 returns it, so a test changes
// which actor a gate checks by assigning this variable.
uint32_t g_actor = 0;                      // the controlled actor
// sounds holds the r4 argument of each play_sound call. started holds the r4 argument of each
// func_80024508 call, in call order.
std::vector<uint32_t> sounds, started;     // play_sound, func_80024508
// The float each func_80024508 call finds at stack offset 0x10, taken as the timeline's start
// rate.
std::vector<float> start_rates;            // func_80024508's rates
// Pairs the r4 argument with r7 read as raw float bits. A zero word reads 0.0f.
std::vector<std::pair<uint32_t, float>> rated;  // func_800249EC
std::vector<uint32_t> finished;            // func_80024A7C
// Is read only by the fake func_80024D74. An address listed here answers 1, and any other address
// answers 0.
std::vector<uint32_t> scene_keys;          // definitions answering "has a kind-24 key"

} // namespace

// Answers the controlled-actor query in r2, sign-extended to the 64-bit register width so a 0x80…
// address keeps the form the game code compares against.
QUORIX_TEST_FAKE void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = quorix_test::sign_extend(g_actor); }
QUORIX_TEST_FAKE void play_sound(uint8_t*, mivora_context* ctx) { sounds.push_back(r(ctx->r4)); }
QUORIX_TEST_FAKE void func_80024508(uint8_t* rdram, mivora_context* ctx) {
    started.push_back(r(ctx->r4));
    // The rate is not in a register but on the stack, at r29 + 0x10.
    start_rates.push_back(mivora::read_f32(rdram, r(ctx->r29) + 0x10));
}
// The float argument arrives in r7 as raw bits, so it is bit-cast rather than converted.
QUORIX_TEST_FAKE void func_800249EC(uint8_t*, mivora_context* ctx) { rated.emplace_back(r(ctx->r4), ctx->r7 == 0 ? 0.0f : std::bit_cast<float>(r(ctx->r7))); }
QUORIX_TEST_FAKE void func_80024A7C(uint8_t*, mivora_context* ctx) { finished.push_back(r(ctx->r4)); }
QUORIX_TEST_FAKE void func_80024D74(uint8_t*, mivora_context* ctx) {
    ctx->r2 = std::find(scene_keys.begin(), scene_keys.end(), r(ctx->r4)) != scene_keys.end() ? 1 : 0;
}
// Does nothing and records nothing. Calls to it only need to return.
QUORIX_TEST_FAKE void func_80062408(uint8_t*, mivora_context*) {}

namespace {

// Fixed addresses for the class records, the slot code area and the gate record buffer, placed
// away from the level-flow data that plant_level_flow writes.
constexpr uint32_t kBase = 0x80600000, kBodyBase = 0x80600100, kGateClass = 0x80600200, kProgressClass = 0x80600300,
                   kActorClass = 0x80600400, kTriggerClass = 0x80600500, kSlots = 0x80700000, kRecord = 0x80680000;
constexpr uint32_t kCamera = CameraRecord::kAddress;
// The arming time that gate() writes into every gate. arm() waits kArm + 0.5 so that the wait is
// strictly longer than this value.
constexpr float kArm = 1.0f;

// The message handler for every class. Messages sent during a test have no effect.
void quiet(uint8_t*, mivora_context*) {}

class Gates : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    // The recorders are namespace globals shared by every test, so each test clears them first.
    // The camera record, scene request, per-bit set-this-run words and packed progress are zeroed
    // because several tests check them against zero.
    void SetUp() override {
        sounds.clear();
        started.clear();
        start_rates.clear();
        rated.clear();
        finished.clear();
        scene_keys.clear();
        quorix_test::plant_level_flow(ram);
        // Zeroes 0x240 bytes of the camera record, so the request count starts at 0 before
        // func_8003C434 adds requests.
        for (uint32_t a = kCamera; a < kCamera + 0x240; a += 4) ram.set_word(a, 0);
        for (uint32_t a = SceneRequest::kAddress; a < SceneRequest::kAddress + 0x40; a += 4) ram.set_word(a, 0);
        // One word per progress bit 0..11. For example, bit 4 lives at kSetThisRun + 16.
        for (uint32_t i = 0; i < 12; i++) ram.set_word(gate_data::kSetThisRun + 4 * i, 0);
        ram.set_word(menu_words::kPackedProgress, 0);
        ClassBuilder(ram, kBase).id(ObjectClass::kAnyObjectId).instance_size(0x80).slot(ObjectClass::kMessage, quiet, kSlots);
        ClassBuilder(ram, kBodyBase).parent(kBase).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody).instance_size(0x1000);
        // The gate class runs the game's func_8009E86C as its fire slot. The progress class below
        // derives from it and replaces that slot with func_8009EE60, which is how the two kinds
        // differ when they fire.
        ClassBuilder(ram, kGateClass).parent(kBase).id(G::kClassId).instance_size(0x80).slot(ObjectClass::kMessage, kSlots)
            .slot(G::kFireSlot, quorix_test::place_function(function_address::func_8009E86C, func_8009E86C));
        ClassBuilder(ram, kProgressClass).parent(kGateClass).id(G::kProgressClassId).instance_size(0x80).slot(ObjectClass::kMessage, kSlots)
            .slot(G::kFireSlot, quorix_test::place_function(function_address::func_8009EE60, func_8009EE60));
        // Actor class id 40 is a body. Its pair-exclusion slot answers 0 for every pair.
        ClassBuilder(ram, kActorClass).parent(kBodyBase).id(40).flags(ObjectClass::kFlagBody).instance_size(0x1000)
            .slot(ObjectClass::kMessage, kSlots)
            .slot(ObjectClass::kPairExclusion, [](uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }, kSlots + 8);
        ClassBuilder(ram, kTriggerClass).parent(kBase).id(70).instance_size(0x80).slot(ObjectClass::kMessage, kSlots);
        // The player is actor id 1. It is both the menu's player object and the controlled actor
        // until a test reassigns g_actor.
        player = actor(1);
        ram.set_word(menu_words::kPlayerObject, player);
        g_actor = player;
        // x = 10 lies outside every gate's [-1, 1] box, so gates start with nobody inside.
        at(player, 10.0f);
        set_time(1.0f);
    }
    void set_time(float t) { ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t); }
    float now() const { return ram.f32(FrameClock::kAddress + FrameClock::kGameTime); }
    uint32_t actor(int32_t id) {
        const uint32_t a = new_object(kActorClass, 0, id);
        attach(a);
        return a;
    }
    // Sets only the x coordinate. Every containment test in this file moves objects along x.
    void at(uint32_t object, float x) { ram.set_f32(object + GameObject::kWorldPosition, x); }
    // The gate loaded through its own load slot from a record whose region is the box [-1, 1]^3.
    void load(uint32_t g) {
        // The box region parses into six planes and six nodes, as the load test checks.
        const auto record = quorix_test::gate_record(0, quorix_test::box_region({-1, -1, -1}, {1, 1, 1}));
        ram.set_bytes(kRecord, record);
        Call(ram).run(push_second_heap_state);
        // Calls the load slot with the gate, 0 and the record address. The heap state pushed just
        // before is in place during the load.
        Call(ram).args({g, 0, kRecord}).run(func_8009E6D4);
    }
    // A gate over the box [-1, 1]^3 loaded through its own load slot, leading to level 3,
    // entrance 7.
    uint32_t gate(uint32_t gate_class = kGateClass, int32_t id = 60) {
        const uint32_t g = new_object(gate_class, 0, id);
        load(g);
        ram.set_word(g + G::kLevel, 3);
        ram.set_word(g + G::kEntrance, 7);
        ram.set_f32(g + G::kArmTime, kArm);
        // The gate is attached only once it is fully configured.
        attach(g);
        return g;
    }
    // Runs one frame of the gate's update, func_8009EA40, which checks the controlled actor
    // against the region and drives the state machine.
    void update(uint32_t g) { Call(ram).args({g}).run(func_8009EA40); }
    int32_t state(uint32_t g) const { return static_cast<int32_t>(ram.word(g + G::kState)); }
    // Walks the actor out, waits past the arming time and back in.
    void arm(uint32_t g) {
        at(g_actor, 10.0f);
        update(g);
        set_time(now() + kArm + 0.5f);
        update(g);
        ASSERT_EQ(state(g), G::kReady);
    }
    // Reads four consecutive words from kKind: kind, level, entrance and mount. A player firing of
    // the default gate reads {1, 3, 7, -1}.
    std::vector<uint32_t> scene_request() const {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < 4; i++) out.push_back(ram.word(SceneRequest::kAddress + SceneRequest::kKind + 4 * i));
        return out;
    }
    uint32_t player = 0;
};

TEST_F(Gates, TheLoadReadsTheRegionAndTheDefaults) {
    // The gate object is created directly rather than through gate(), so that stale values can be
    // planted before the load.
    const uint32_t g = new_object(kGateClass, 0, 60);
    // Words a record left behind: the load sets every default.
    ram.set_word(g + G::kState, G::kReady);
    for (const uint32_t field : {G::kLevel, G::kEntrance, G::kActorId}) ram.set_word(g + field, 9);
    load(g);
    // The load resets each planted word: state to kWaiting, level and entrance to -1, and the
    // actor id to kNoActor.
    EXPECT_EQ(state(g), G::kWaiting);
    EXPECT_EQ(static_cast<int32_t>(ram.word(g + G::kLevel)), -1) << "no target level";
    EXPECT_EQ(static_cast<int32_t>(ram.word(g + G::kEntrance)), -1) << "no target entrance";
    EXPECT_EQ(static_cast<int32_t>(ram.word(g + G::kActorId)), G::kNoActor);
    EXPECT_EQ(ram.f32(g + G::kTransitionLength), v::kTransition);
    // A box has six faces, which gives six planes and six nodes in the node graph.
    EXPECT_EQ(ram.word(g + G::kPlaneCount), 6u);
    EXPECT_EQ(ram.word(g + G::kNodeCount), 6u);
    const uint32_t inside = 0x807E0000;
    // The region test func_800970B8 answers 1 for 0.5 and -0.9, both inside [-1, 1], and 0 for
    // 1.5.
    for (const auto& [x, expected] : {std::pair{0.5f, 1u}, std::pair{1.5f, 0u}, std::pair{-0.9f, 1u}}) {
        ram.set_f32(inside, x);
        EXPECT_EQ(Call(ram).args({ram.word(g + G::kRegion), inside}).run(func_800970B8).v0u(), expected) << x;
    }
}

// The set-up notice drops a positive carried health change of the level data and keeps a
// negative one (and none).
TEST_F(Gates, TheSetUpNoticeDropsOnlyAPositiveHealthChange) {
    // Runs the set-up notice func_8009E7CC on a fresh gate per case. A change of -2 stays -2, 0
    // stays 0, and +3 becomes 0.
    for (const auto& [change, kept] : {std::pair{-2, -2}, std::pair{0, 0}, std::pair{3, 0}}) {
        const uint32_t g = gate();
        ram.set_word(g + G::kHealthChange, static_cast<uint32_t>(change));
        Call(ram).args({g}).run(func_8009E7CC);
        EXPECT_EQ(static_cast<int32_t>(ram.word(g + G::kHealthChange)), kept) << change;
    }
}

TEST_F(Gates, AGateArmsOnlyAfterTheActorStayedOutsideLongerThanItsTime) {
    const uint32_t g = gate();
    // Each step advances the clock by dt, moves the player to x, runs one update and checks the
    // resulting state.
    struct Step {
        float x, dt;
        int32_t expected;
    };
    // Traced from time 1.0: at 1.1 inside, waiting. At 1.2 outside, arming from 1.2. At 1.3
    // inside, waiting. At 1.4 outside, arming from 1.4. At 2.4, 1.0 has passed and the gate is
    // still arming. At 2.5 it is ready.
    const Step steps[] = {
        {0.0f, 0.1f, G::kWaiting},   // placed inside: waits
        {5.0f, 0.1f, G::kArming},    // outside: arming from now
        {0.0f, 0.1f, G::kWaiting},   // back in before the time: waiting again
        {5.0f, 0.1f, G::kArming},
        {5.0f, kArm, G::kArming},    // exactly the arming time: not longer
        {5.0f, 0.1f, G::kReady},
    };
    for (const Step& s : steps) {
        set_time(now() + s.dt);
        at(player, s.x);
        update(g);
        EXPECT_EQ(state(g), s.expected) << "x " << s.x << " at " << now();
    }
}

TEST_F(Gates, AReadyGateFiresForThePlayerOrItsOneActorAndTurnsAnyoneElseAway) {
    struct Case {
        const char* who;
        int32_t allowed, actor_id;
        bool player;
        bool fires;
        int32_t mount;
    };
    // Fields per case: the gate's allowed actor id, the controlled actor's id, whether that actor
    // is the player, whether the gate fires, and the expected mount word.
    const Case cases[] = {
        {"the player", G::kNoActor, 1, true, true, -1},
        {"the gate's actor: its id is the mount", 5, 5, false, true, 5},
        {"another actor", 5, 6, false, false, 0},
        {"any actor of a player-only gate", G::kNoActor, 5, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        // A firing case posts a scene request, so it is cleared before the next case to keep the
        // expected words independent.
        for (uint32_t a = SceneRequest::kAddress; a < SceneRequest::kAddress + 0x40; a += 4) ram.set_word(a, 0);
        sounds.clear();
        const uint32_t g = gate();
        ram.set_word(g + G::kActorId, static_cast<uint32_t>(c.allowed));
        // A carried health change of -2 lets the firing cases check that it reaches
        // kCarriedHealth.
        ram.set_word(g + G::kHealthChange, static_cast<uint32_t>(-2));
        // A non-player case makes a fresh actor with the case's id the controlled actor. The
        // player is then ignored by the gate.
        g_actor = c.player ? player : actor(c.actor_id);
        arm(g);
        at(g_actor, 0.0f);
        update(g);
        if (c.fires) {
            EXPECT_EQ(state(g), G::kFired);
            EXPECT_EQ(static_cast<int32_t>(ram.word(placement_data::kCarriedHealth)), -2);
            // A firing plays no sound. Only a turned-away actor hears kDenied.
            EXPECT_TRUE(sounds.empty());
            set_time(now() + 0.1f);
            // With no definitions, the deadline equals the fire time, so the next update is past
            // it. Posting then resets the deadline to 0.
            update(g);   // no definitions: the change is posted on the next update
            EXPECT_EQ(scene_request(), (std::vector<uint32_t>{1, 3, 7, static_cast<uint32_t>(c.mount)}));
            EXPECT_EQ(ram.f32(g + G::kDeadline), 0.0f);
        } else {
            EXPECT_EQ(state(g), G::kWaiting);
            // A turned-away actor sends the gate back to kWaiting. It must leave and wait out the
            // arming time again before it can pass.
            EXPECT_EQ(sounds, (std::vector<uint32_t>{gate_data::kDenied}));
        }
        // Resets carried health so the next case's check starts from 0.
        ram.set_word(placement_data::kCarriedHealth, 0);
    }
}

TEST_F(Gates, ThePlayersBlockingActionStatesHoldTheGateBack) {
    // Of action states 13 to 16, only 14 lets a ready gate fire with the player inside. The other
    // three keep it at kReady.
    for (const int32_t action : {13, 14, 15, 16}) {
        const uint32_t g = gate();
        arm(g);
        ram.set_word(player + FlowPlayer::kActionState, static_cast<uint32_t>(action));
        at(player, 0.0f);
        update(g);
        EXPECT_EQ(state(g), action == 14 ? G::kFired : G::kReady) << action;
        ram.set_word(player + FlowPlayer::kActionState, 0);
    }
}

TEST_F(Gates, AFiredGatePostsAtItsFirstTimelinesEndLessTheTransitionOnceAndNeverWithASceneKey) {
    const uint32_t definitions = 0x80500000, first = 0x80510000, second = 0x80520000;
    // Each definition's end time is the float at +0x18: 2.0 for the first and 9.0 for the second.
    // Only the first one feeds the deadline.
    ram.set_f32(first + 0x18, 2.0f);
    ram.set_f32(second + 0x18, 9.0f);
    // The camera request the firing removes, and one it leaves (handlers with empty callback tables).
    ram.set_word(gate_data::kCameraRequest, 0x80530100);
    ram.set_word(0x80530000, 0x80530100);
    Call(ram).args({kCamera, 5, gate_data::kCameraRequest, 0, 0}).run(func_8003C434);
    Call(ram).args({kCamera, 4, 0x80530000, 0, 0}).run(func_8003C434);
    const uint32_t g = gate();
    ram.set_word(g + G::kDefinitionCount, 2);
    ram.set_word(g + G::kDefinitions, definitions);
    ram.set_words(definitions, {first, second});
    ram.set_f32(g + G::kTransitionLength, 0.5f);
    arm(g);
    at(player, 0.0f);
    const float fired_at = now();
    update(g);
    EXPECT_EQ(started, (std::vector<uint32_t>{first, second}));
    EXPECT_EQ(ram.word(kCamera + CameraRecord::kRequestCount), 1u);
    EXPECT_EQ(ram.word(kCamera + CameraRecord::kRequests + CameraRequest::kHandler), 0x80530000u);
    // Fire time + 2.0 (first end time) - 0.5 (transition) = fire time + 1.5. The second
    // definition's 9.0 plays no part.
    EXPECT_FLOAT_EQ(ram.f32(g + G::kDeadline), fired_at + 1.5f);
    set_time(fired_at + 1.4f);
    update(g);
    // At 1.4 after firing, the update is short of the 1.5 deadline, so nothing is posted.
    EXPECT_EQ(scene_request(), (std::vector<uint32_t>{0, 0, 0, 0})) << "before the deadline";
    set_time(fired_at + 1.6f);
    update(g);
    EXPECT_EQ(scene_request(), (std::vector<uint32_t>{1, 3, 7, static_cast<uint32_t>(-1)}));
    // The posted duration is the gate's transition length, 0.5.
    EXPECT_EQ(ram.f32(SceneRequest::kAddress + SceneRequest::kDuration), 0.5f);
    // A second gate firing while the transition runs posts nothing new.
    const uint32_t other = gate();
    ram.set_word(other + G::kLevel, 8);
    arm(other);
    at(player, 0.0f);
    update(other);
    set_time(now() + 0.1f);
    update(other);
    EXPECT_EQ(scene_request(), (std::vector<uint32_t>{1, 3, 7, static_cast<uint32_t>(-1)})) << "two firings post once";
    // A definition with a kind-24 key leaves the deadline to its event.
    scene_keys = {second};
    const uint32_t keyed = gate();
    ram.set_word(keyed + G::kDefinitionCount, 2);
    ram.set_word(keyed + G::kDefinitions, definitions);
    ram.set_f32(keyed + G::kDeadline, 0.0f);
    arm(keyed);
    at(player, 0.0f);
    update(keyed);
    EXPECT_EQ(state(keyed), G::kFired);
    EXPECT_EQ(ram.f32(keyed + G::kDeadline), 0.0f);
}

// Each gate kind starts its timelines at its own rate from the game's data.
TEST_F(Gates, EachGateKindStartsItsTimelinesAtItsOwnRate) {
    // The exit gate reads its rate from kFireRate (2.0) and the progress gate from
    // kProgressFireRate (3.0). Different values tell the two fire slots apart.
    ram.set_f32(gate_data::kFireRate, 2.0f);
    ram.set_f32(gate_data::kProgressFireRate, 3.0f);
    const uint32_t definitions = 0x80500000;
    ram.set_f32(0x80510000 + 0x18, 2.0f);
    ram.set_f32(0x80520000 + 0x18, 2.0f);
    ram.set_words(definitions, {0x80510000, 0x80520000});
    struct Case {
        const char* kind;
        uint32_t gate_class;
        float rate;
    };
    // Both kinds share id 65 and the same definitions array, so the rate is the only difference
    // between the cases.
    const Case cases[] = {{"exit gate", kGateClass, 2.0f}, {"progress gate", kProgressClass, 3.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        started.clear();
        start_rates.clear();
        const uint32_t g = gate(c.gate_class, 65);
        ram.set_word(g + G::kDefinitionCount, 2);
        ram.set_word(g + G::kDefinitions, definitions);
        arm(g);
        at(player, 0.0f);
        update(g);
        ASSERT_EQ(state(g), G::kFired);
        EXPECT_EQ(started, (std::vector<uint32_t>{0x80510000, 0x80520000}));
        EXPECT_EQ(start_rates, (std::vector<float>{c.rate, c.rate}));
        // Each case's fired gate is detached from the world before the next case creates its own.
        detach(g);
    }
}

// The deadline a firing sets: the fire time plus the first definition's end time less the
// transition length, or the fire time itself without definitions.
TEST_F(Gates, AFiredGatesDeadlineIsItsFirstDefinitionsEndLessTheTransitionOrTheFireTime) {
    const uint32_t definitions = 0x80500000, only = 0x80510000;
    // One definition ending at 2.0 with a transition of 0.5 gives 2.0 - 0.5 = 1.5 after the fire
    // time. A count of 0 ignores the array and gives the fire time itself.
    ram.set_f32(only + 0x18, 2.0f);
    ram.set_words(definitions, {only});
    struct Case {
        int32_t count;
        float after_fire;
    };
    for (const Case& c : {Case{1, 1.5f}, Case{0, 0.0f}}) {
        const uint32_t g = gate();
        ram.set_word(g + G::kDefinitionCount, static_cast<uint32_t>(c.count));
        ram.set_word(g + G::kDefinitions, definitions);
        ram.set_f32(g + G::kTransitionLength, 0.5f);
        arm(g);
        at(player, 0.0f);
        const float fired_at = now();
        update(g);
        ASSERT_EQ(state(g), G::kFired) << c.count;
        // Compared exactly. The deadline must equal fired_at + 1.5 or fired_at + 0 as the gate
        // computes it.
        EXPECT_EQ(ram.f32(g + G::kDeadline), fired_at + c.after_fire) << c.count;
    }
}

TEST_F(Gates, AProgressGateStaysClosedUntilAGateOfItsBitFiresThenOpensOnItsNextUpdate) {
    const uint32_t opening = 0x80510000, other_definition = 0x80520000, definitions = 0x80500000;
    // Only the definition whose id is kOpeningId is taken as the opening. The other, with id 9,
    // stays an ordinary timeline.
    ram.set_word(opening + GameObject::kId, G::kOpeningId);
    ram.set_word(other_definition + GameObject::kId, 9);
    ram.set_word(opening + GameObject::kClass, kBase);
    ram.set_word(other_definition + GameObject::kClass, kBase);
    const uint32_t follower = gate(kProgressClass, 61);
    ram.set_word(follower + G::kProgressBit, 4);
    ram.set_word(follower + G::kDefinitionCount, 2);
    ram.set_word(follower + G::kDefinitions, definitions);
    ram.set_words(definitions, {other_definition, opening});
    // The progress set-up func_8009EC94 finds the opening, stores it in kOpening and removes it
    // from the array, so the count drops from 2 to 1. With bit 4 clear, the gate starts kClosed.
    Call(ram).args({follower}).run(func_8009EC94);
    EXPECT_EQ(state(follower), G::kClosed);
    EXPECT_EQ(ram.word(follower + G::kOpening), opening);
    EXPECT_EQ(ram.word(follower + G::kDefinitionCount), 1u) << "the opening timeline left the array";
    at(player, 5.0f);
    // Five one-second updates with the player outside would arm an ordinary gate. A closed gate
    // does not arm.
    for (int i = 0; i < 5; i++) {
        set_time(now() + 1.0f);
        Call(ram).args({follower}).run(func_8009EDC8);
    }
    EXPECT_EQ(state(follower), G::kClosed);

    const uint32_t setter = gate(kProgressClass, 62);
    ram.set_word(setter + G::kProgressBit, 4);
    // Role 1 makes this gate set its progress bit when it fires. The follower shares bit 4.
    ram.set_word(setter + G::kProgressRole, 1);
    arm(setter);
    at(player, 0.0f);
    Call(ram).args({setter}).run(func_8009EDC8);
    EXPECT_EQ(state(setter), G::kFired);
    // func_80042C48(4) reports bit 4 set in the save's progress. The set-this-run word for bit 4,
    // at +16, records that the bit was set during this run.
    EXPECT_NE(Call(ram).args({4}).run(func_80042C48).v0u(), 0u);
    EXPECT_EQ(ram.word(gate_data::kSetThisRun + 16), 1u);
    // The setter's firing reaches the follower directly: it turns kReady and gets an opening
    // request before its own next update.
    EXPECT_EQ(state(follower), G::kReady);
    EXPECT_EQ(ram.word(follower + G::kOpeningRequest), 1u);
    at(player, 5.0f);
    Call(ram).args({follower}).run(func_8009EDC8);
    // The follower's next update plays the opening at rate 1.0. It does not finish it, because the
    // bit was set during this run. It then clears both the set-this-run word and the request.
    EXPECT_EQ(rated, (std::vector<std::pair<uint32_t, float>>{{opening, 1.0f}}));
    EXPECT_TRUE(finished.empty()) << "set during this run: the opening plays";
    EXPECT_EQ(ram.word(gate_data::kSetThisRun + 16), 0u);
    EXPECT_EQ(ram.word(follower + G::kOpeningRequest), 0u);

    // Loaded with the bit already set: ready at once, and the opening put at its end.
    rated.clear();
    // This gate is set up after bit 4 is already set, so func_8009EC94 makes it kReady at once.
    // Its one definition word at 0x80540000 names the opening.
    const uint32_t later = gate(kProgressClass, 63);
    ram.set_word(later + G::kProgressBit, 4);
    ram.set_word(later + G::kDefinitionCount, 1);
    ram.set_word(later + G::kDefinitions, 0x80540000);
    ram.set_word(0x80540000, opening);
    Call(ram).args({later}).run(func_8009EC94);
    EXPECT_EQ(state(later), G::kReady);
    Call(ram).args({later}).run(func_8009EDC8);
    EXPECT_EQ(rated.size(), 1u);
    // A bit set before the gate loaded puts the opening at its end through func_80024A7C, in
    // addition to the rate call.
    EXPECT_EQ(finished, (std::vector<uint32_t>{opening}));
}

TEST_F(Gates, AProgressBitOutsideTheFieldLeavesAPlainExitGate) {
    // Bits 12 and -1 both fall outside the twelve-bit field. The set-up treats such a gate as a
    // plain exit gate: not closed, and setting no bit when fired with role 1.
    for (const int32_t bit : {12, -1}) {
        const uint32_t g = gate(kProgressClass, 64);
        ram.set_word(g + G::kProgressBit, static_cast<uint32_t>(bit));
        Call(ram).args({g}).run(func_8009EC94);
        EXPECT_EQ(state(g), G::kWaiting) << bit;
        ram.set_word(g + G::kProgressRole, 1);
        arm(g);
        at(player, 0.0f);
        Call(ram).args({g}).run(func_8009EDC8);
        EXPECT_EQ(state(g), G::kFired) << bit;
        EXPECT_EQ(ram.word(menu_words::kPackedProgress), 0u) << "no bit set";
        // Checks thirteen set-this-run words, up to and including the word where bit 12 would sit,
        // to show no word was written.
        for (uint32_t i = 0; i < 13; i++) EXPECT_EQ(ram.word(gate_data::kSetThisRun + 4 * i), 0u) << i;
    }
}

TEST_F(Gates, AVolumeTriggerFiresItsGateWhileTheActorIsInAFluid) {
    const uint32_t g = gate();
    const uint32_t trigger = new_object(kTriggerClass, 0, 71);
    ram.set_word(trigger + VolumeGateTrigger::kGate, g);
    // With the player's flags clear, the trigger leaves its gate waiting.
    Call(ram).args({trigger}).run(func_8009DE44);
    EXPECT_EQ(state(g), G::kWaiting);
    // Flag 0x400 on the controlled actor makes the trigger fire its gate straight from kWaiting,
    // without the arming the walk-in path needs.
    ram.set_word(player + GameObject::kFlags, 0x400);
    Call(ram).args({trigger}).run(func_8009DE44);
    EXPECT_EQ(state(g), G::kFired);
    ram.set_word(trigger + VolumeGateTrigger::kGate, 0);
    // A zero gate word makes the trigger return without touching any object.
    Call(ram).args({trigger}).run(func_8009DE44);   // no gate bound: nothing
}

// ---- Node graphs ----

TEST_F(Gates, NodeGraphsReadNoneForMinusOneAndForBadLinksAndEndTheirWalks) {
    struct Case {
        const char* what;
        std::vector<quorix_test::NodeGraphWriter::Link> links;
        // Each expected child is a link index that the parsed pointer must equal, or -1 when the
        // pointer must be null.
        std::vector<std::array<int32_t, 2>> children;   // per link: -1 null, else link index
    };
    const Case cases[] = {
        {"-1 reads null", {{0, -1, -1}}, {{-1, -1}}},
        {"an index past the links reads null", {{0, 1, 5}, {0, -1, -1}}, {{1, -1}, {-1, -1}}},
        {"a link back to itself reads null", {{0, 0, -1}}, {{-1, -1}}},
        {"a link back up its path reads null", {{0, 1, -1}, {0, 2, -1}, {0, 0, 1}}, {{1, -1}, {2, -1}, {-1, -1}}},
        {"a shared child is no cycle", {{0, 1, 2}, {0, 2, -1}, {0, -1, -1}}, {{1, 2}, {2, -1}, {-1, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quorix_test::NodeGraphWriter graph;
        // A single plane, x = 0, gives every case a graph with one node.
        graph.plane({1, 0, 0}, 0.0f);
        graph.links = c.links;
        std::vector<uint8_t> bytes;
        graph.append(bytes);
        ram.set_bytes(kRecord, bytes);
        const uint32_t cursor = 0x807E0000, out = 0x807E0010;
        ram.set_word(cursor, kRecord);
        // The parser func_80096CE8 advances the cursor word. It writes the plane count at out, the
        // link count at out + 8 and the link array address at out + 12.
        Call(ram).args({cursor, out, out + 4, out + 8, out + 12}).run(func_80096CE8);
        EXPECT_EQ(ram.word(out), 1u);
        EXPECT_EQ(ram.word(out + 8), c.links.size());
        const uint32_t links = ram.word(out + 12);
        for (size_t i = 0; i < c.children.size(); i++) {
            for (uint32_t s = 0; s < 2; s++) {
                const int32_t k = c.children[i][s];
                // Links are 12 bytes each, with the two child pointers at +4 and +8. A kept child
                // points at links + 12 * its index.
                EXPECT_EQ(ram.word(links + 12 * static_cast<uint32_t>(i) + 4 + 4 * s),
                          k < 0 ? 0u : links + 12 * static_cast<uint32_t>(k)) << i << " " << s;
            }
        }
        EXPECT_EQ(ram.word(cursor), kRecord + bytes.size()) << "the cursor after the last link";
        const uint32_t point = 0x807E0100;
        ram.set_f32(point, -1.0f);
        // The region walk over the dropped links must return. Its answer is not checked.
        Call(ram).args({links, point}).run(func_800970B8);   // ends
    }
    // A link naming a node outside the graph is an empty leaf; negative counts read 0.
    quorix_test::NodeGraphWriter graph;
    graph.plane({1, 0, 0}, 0.0f);
    // Node 3 does not exist in a one-plane graph. The link becomes an empty leaf, so points on
    // both sides of x = 0 read outside.
    graph.links = {{3, -1, -1}};
    std::vector<uint8_t> bytes;
    graph.append(bytes);
    ram.set_bytes(kRecord, bytes);
    const uint32_t cursor = 0x807E0000, out = 0x807E0010, point = 0x807E0100;
    ram.set_word(cursor, kRecord);
    Call(ram).args({cursor, out, out + 4, out + 8, out + 12}).run(func_80096CE8);
    for (const float x : {-5.0f, 5.0f}) {
        ram.set_f32(point, x);
        EXPECT_EQ(Call(ram).args({ram.word(out + 12), point}).run(func_800970B8).v0u(), 0u) << "outside everywhere";
    }
    // A record whose count words are negative parses as zero planes and zero links.
    ram.set_words(kRecord, {0xFFFFFFFE, 0xFFFF0000});
    ram.set_word(cursor, kRecord);
    Call(ram).args({cursor, out, out + 4, out + 8, out + 12}).run(func_80096CE8);
    EXPECT_EQ(ram.word(out), 0u);
    EXPECT_EQ(ram.word(out + 8), 0u);
}

TEST_F(Gates, ACameraPathOfOnePointIsClosedAndOneOfNoneNeverIs) {
    // Zero, one and two path points. Only exactly one point gives a closed path.
    for (const size_t points : {size_t{0}, size_t{1}, size_t{2}}) {
        const uint32_t path = new_object(kTriggerClass, 0, 80);
        Call(ram).args({path, world, 0}).run(func_80096C40);
        std::vector<quorix_test::Vec3> p = {{1, 2, 3}, {4, 2, 3}};
        // Truncates the two sample points to the case's count.
        p.resize(points);
        ram.set_bytes(kRecord, quorix_test::camera_path_record(quorix_test::box_region({0, 0, 0}, {1, 1, 1}), p));
        Call(ram).run(push_second_heap_state);
        Call(ram).args({path, 0, kRecord}).run(func_80096E7C);
        // A nonzero kRegister byte makes func_80096F84 push the path onto the camera search list.
        ram.set_byte(path + CameraPathObject::kRegister, 1);
        ram.set_word(world_data::kCameraSearchObjects, 0x80123450);
        // The push puts the path at the list head and links it to the old head 0x80123450 through
        // kNext.
        Call(ram).args({path}).run(func_80096F84);
        EXPECT_EQ(ram.word(path + CameraPathObject::kPointCount), points);
        EXPECT_EQ(ram.byte(path + CameraPathObject::kClosed), points == 1 ? 1 : 0) << points;
        EXPECT_EQ(ram.word(world_data::kCameraSearchObjects), path);
        EXPECT_EQ(ram.word(path + CameraPathObject::kNext), 0x80123450u);
        // The box region gives six links whatever the point count.
        EXPECT_EQ(ram.word(path + CameraPathObject::kLinkCount), 6u);
    }
}

} // namespace
