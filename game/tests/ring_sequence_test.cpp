// The ring sequence on a world fixture: the group's set-up over the world's updated objects, the
// progress steps with their displays in pass and touch mode, right and wrong rings with the
// sound, song and countdown they start or stop, the crossing of a ring's opening, the deadline,
// the mount change that fails a run, the display-state table with its transitions, and a flown
// run of six rings from start to reward. The world, transforms, math and the sound start are the
// game's own; timelines, music requests, the countdown widget, the body base routines and the
// controlled actor (another issue's roster) are recorders.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <tuple>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/functions.h"
#include "quorix_game/hud.h"
#include "quorix_game/menu.h"
#include "quorix_game/minigames.h"
#include "quorix_game/object.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace G = RingSequence;
namespace S = SequenceRing;

struct TimelineCall {
    char kind;  // 's' start, 'p' play, 'x' stop
    uint32_t definition, scope;
    float start, rate;
};
std::vector<TimelineCall> timelines;
std::vector<uint32_t> sounds;
std::vector<int32_t> songs_pushed;
std::vector<uint32_t> songs_removed;
std::vector<float> timer_values;
int timer_starts = 0, timer_stops = 0;
uint32_t controlled = 0;
constexpr uint32_t kSongHandle = 0x5A;

void quiet(uint8_t*, mivora_context*) {}
void record_timer_value(uint8_t*, mivora_context* ctx) { timer_values.push_back(ctx->r5 == 0 ? 0.0f : std::bit_cast<float>(static_cast<uint32_t>(ctx->r5))); }

} // namespace

QUORIX_TEST_FAKE void func_80091C98(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void MusStartEffect2(uint8_t*, mivora_context* ctx) {
    sounds.push_back(static_cast<uint32_t>(ctx->r4));
    ctx->r2 = 1;
}
QUORIX_TEST_FAKE void func_80024508(uint8_t* rdram, mivora_context* ctx) {
    const auto sp = static_cast<uint32_t>(ctx->r29);
    timelines.push_back({'s', static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5),
                         std::bit_cast<float>(static_cast<uint32_t>(ctx->r7)), mivora::read_f32(rdram, sp + 16)});
}
QUORIX_TEST_FAKE void func_800249EC(uint8_t*, mivora_context* ctx) {
    timelines.push_back({'p', static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5), 0.0f,
                         std::bit_cast<float>(static_cast<uint32_t>(ctx->r7))});
}
QUORIX_TEST_FAKE void func_80024BF8(uint8_t*, mivora_context* ctx) {
    timelines.push_back({'x', static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5), 0.0f, 0.0f});
}
QUORIX_TEST_FAKE void func_80091220(uint8_t*, mivora_context* ctx) {
    songs_pushed.push_back(static_cast<int32_t>(ctx->r4));
    ctx->r2 = kSongHandle;
}
QUORIX_TEST_FAKE void func_80091304(uint8_t*, mivora_context* ctx) { songs_removed.push_back(static_cast<uint32_t>(ctx->r4)); }
QUORIX_TEST_FAKE void func_800766E8(uint8_t*, mivora_context*) { timer_starts++; }
QUORIX_TEST_FAKE void func_80076708(uint8_t*, mivora_context*) { timer_stops++; }
QUORIX_TEST_FAKE void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(controlled))); }
QUORIX_TEST_FAKE void func_80080E80(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80083734(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80084704(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_800875E8(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80087554(uint8_t*, mivora_context*) {}

namespace {

constexpr uint32_t kBaseClass = 0x80740000, kBodyBase = 0x80740100, kRingClass = 0x80740200, kGroupClass = 0x80740300,
                   kActorClass = 0x80740400, kTimerClass = 0x80740500, kFunctions = 0x80741000;
constexpr uint32_t kDefinitions = 0x80760000;  // transition k of ring n: kDefinitions + 0x100 n + 0x10 k
constexpr uint32_t kNotice = 0x80762000, kMount = 0x80762100;
constexpr float kIdle = 1e30f, kRate = 1.5f, kMargin = 2.0f;
constexpr int32_t kGroupId = 600, kRewardId = 601;

class RingSequenceTest : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        timelines.clear();
        sounds.clear();
        songs_pushed.clear();
        songs_removed.clear();
        timer_values.clear();
        timer_starts = timer_stops = 0;
        ram.set_f32(ring_data::kIdle, kIdle);
        ram.set_f32(ring_data::kTransitionRate, kRate);
        ram.set_f32(ring_data::kMargin, kMargin);
        ClassBuilder(ram, kBaseClass).id(ObjectClass::kAnyObjectId).instance_size(0x130).slot(ObjectClass::kMessage, quiet, kFunctions + 0x10);
        ClassBuilder(ram, kBodyBase).parent(kBaseClass).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody);
        for (const auto& [at, id, size] : {std::tuple{kRingClass, S::kClassId, 0x280u}, std::tuple{kActorClass, 20, 0x240u}}) {
            ClassBuilder(ram, at)
                .parent(kBodyBase)
                .id(id)
                .flags(ObjectClass::kFlagBody)
                .instance_size(size)
                .slot(ObjectClass::kMessage, quiet, kFunctions + 0x10)
                .slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4)
                .slot(ObjectClass::kUnfreeze, quiet, kFunctions + 0x10);
        }
        ClassBuilder(ram, kGroupClass).parent(kBaseClass).id(118).instance_size(0xC0).slot(ObjectClass::kMessage, quiet, kFunctions + 0x10);
        ClassBuilder(ram, kTimerClass).slot(HudElement::kSlotSetValue, record_timer_value, kFunctions);
        ram.set_word(hud::kElementDA8, kTimerClass);
        actor = new_object(kActorClass, 0, 1);
        attach(actor);
        ram.set_word(menu_words::kPlayerObject, actor);
        controlled = actor;
        set_time(10.0f);
    }

    void set_time(float t) { ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t); }
    float now() const { return ram.f32(FrameClock::kAddress + FrameClock::kGameTime); }

    // A group of `count` rings along the x axis, ring n at x = 10 (n + 1), opening facing x, with
    // all seven transitions.
    void build(int32_t count, uint8_t mode = 0, int32_t look_ahead = 2, float limit = 20.0f, bool reward = true,
               std::vector<int32_t> numbers = {}) {
        group = new_object(kGroupClass, 0, kGroupId);
        attach(group);
        ram.set_word(group + G::kCount, static_cast<uint32_t>(count));
        ram.set_word(group + G::kLookAhead, static_cast<uint32_t>(look_ahead));
        ram.set_f32(group + G::kLimit, limit);
        ram.set_byte(group + G::kMode, mode);
        ram.set_word(group + G::kRewardId, static_cast<uint32_t>(G::kNoReward));
        if (reward) {
            reward_object = new_object(kBaseClass, 0, kRewardId);
            attach(reward_object);
            ram.set_word(group + G::kRewardId, kRewardId);
        }
        if (numbers.empty()) {
            for (int32_t n = 0; n < count; n++) numbers.push_back(n);
        }
        rings.clear();
        for (int32_t n : numbers) {
            const uint32_t r = new_object(kRingClass, 0, 700 + n);
            for (uint32_t k = 0; k < 9; k++) ram.set_f32(r + GameObject::kWorldRotation + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
            ram.set_f32(r + GameObject::kWorldPosition, 10.0f * static_cast<float>(n + 1));
            for (uint32_t f : {S::kDisplay, S::kPending, S::kTransition}) ram.set_word(r + f, 0xFFFFFFFFu);
            ram.set_word(r + S::kNumber, static_cast<uint32_t>(n));
            ram.set_word(r + S::kGroupId, kGroupId);
            ram.set_word(r + S::kRadius, 3);
            for (uint32_t k = 0; k < 7; k++) ram.set_word(r + S::kTransitions + 4 * k, definition(n, static_cast<int32_t>(k)));
            attach(r);
            rings.push_back(r);
        }
        Call(ram).args({group}).run(func_8006FD74);
        for (uint32_t r : rings) Call(ram).args({r}).run(func_800702A8);
        Call(ram).args({group}).run(func_8006FE70);
    }
    static uint32_t definition(int32_t ring, int32_t k) { return kDefinitions + 0x100 * static_cast<uint32_t>(ring) + 0x10 * static_cast<uint32_t>(k); }

    void taken(int32_t number) { Call(ram).args({group, 0, 0, static_cast<uint32_t>(number)}).run(func_8006FE94); }
    int32_t progress() const { return static_cast<int32_t>(ram.word(group + G::kProgress)); }
    int32_t display(size_t i) const { return static_cast<int32_t>(ram.word(rings[i] + S::kDisplay)); }
    std::vector<int32_t> displays() const {
        std::vector<int32_t> out;
        for (size_t i = 0; i < rings.size(); i++) out.push_back(display(i));
        return out;
    }
    bool in_world(uint32_t o) const {
        const uint32_t array = ram.word(world + GameWorld::kObjects + ListRecord::kArray);
        for (uint32_t i = 0; i < ram.word(world + GameWorld::kObjects + ListRecord::kCount); i++) {
            if (ram.word(array + 4 * i) == o) return true;
        }
        return false;
    }
    void place_actor(float x0, float y0, float z0, float x1, float y1, float z1) {
        ram.set_f32(actor + PhysicsBody::kPreviousPosition, x0);
        ram.set_f32(actor + PhysicsBody::kPreviousPosition + 4, y0);
        ram.set_f32(actor + PhysicsBody::kPreviousPosition + 8, z0);
        ram.set_f32(actor + GameObject::kWorldPosition, x1);
        ram.set_f32(actor + GameObject::kWorldPosition + 4, y1);
        ram.set_f32(actor + GameObject::kWorldPosition + 8, z1);
    }
    void update_ring(size_t i) { Call(ram).args({rings[i]}).run(func_8007060C); }

    uint32_t group = 0, reward_object = 0, actor = 0;
    std::vector<uint32_t> rings;
};

TEST_F(RingSequenceTest, SetUpGathersNumberedRingsHidesRewardAndShowsFirstDisplays) {
    build(4, 0, 2, 20.0f, true, {0, 1, 2, 3, 32, -1});
    for (int32_t n = 0; n < 4; n++) EXPECT_EQ(ram.word(group + G::kMembers + 4 * static_cast<uint32_t>(n)), rings[static_cast<size_t>(n)]);
    for (uint32_t n = 4; n < 32; n++) EXPECT_EQ(ram.word(group + G::kMembers + 4 * n), 0u) << n;
    EXPECT_EQ(ram.word(group + G::kReward), reward_object);
    EXPECT_FALSE(in_world(reward_object));
    // Ring 0 next; ring 1 within the look-ahead of 2 (n < j < n + 2), ring 2 not.
    EXPECT_EQ(displays(), (std::vector<int32_t>{1, 2, 0, 0, -1, -1}));
    EXPECT_FALSE(in_world(rings[2]));
    EXPECT_TRUE(in_world(rings[0]));
    EXPECT_EQ(ram.f32(group + G::kDeadline), kIdle);
    // The group listens to the player (its mount changes).
    EXPECT_NE(ram.word(actor + GameObject::kListeners), 0u);
}

TEST_F(RingSequenceTest, WrongRingInPassModeSoundsStopsTheRunAndShowsRingZeroNext) {
    build(6);
    taken(0);
    EXPECT_EQ(sounds, (std::vector<uint32_t>{18}));
    EXPECT_EQ(songs_pushed, (std::vector<int32_t>{11}));
    EXPECT_EQ(ram.word(group + G::kMusic), kSongHandle);
    EXPECT_EQ(timer_starts, 1);
    EXPECT_EQ(timer_values, (std::vector<float>{20.0f}));
    EXPECT_EQ(ram.f32(group + G::kDeadline), 30.0f);
    EXPECT_EQ(progress(), 1);
    taken(2);  // ring 1 expected
    EXPECT_EQ(sounds, (std::vector<uint32_t>{18, 19}));
    EXPECT_EQ(songs_removed, (std::vector<uint32_t>{kSongHandle}));
    EXPECT_EQ(timer_stops, 1);
    EXPECT_EQ(progress(), 0);
    EXPECT_EQ(ram.f32(group + G::kDeadline), kIdle);
    EXPECT_EQ(displays(), (std::vector<int32_t>{1, 2, 0, 0, 0, 0}));
}

TEST_F(RingSequenceTest, RingZeroWhenThreeIsExpectedRestartsWithoutDeadlineTimerOrSong) {
    build(6);
    for (int32_t n : {0, 1, 2}) taken(n);
    ASSERT_EQ(progress(), 3);
    const size_t pushed = songs_pushed.size();
    const int starts = timer_starts;
    taken(0);
    EXPECT_EQ(sounds.back(), 19u);
    EXPECT_EQ(progress(), 1);
    EXPECT_EQ(ram.f32(group + G::kDeadline), kIdle);
    EXPECT_EQ(songs_pushed.size(), pushed);
    EXPECT_EQ(timer_starts, starts);
    EXPECT_EQ(displays(), (std::vector<int32_t>{0, 1, 2, 0, 0, 0}));
    // The ring just taken again does not count twice.
    taken(0);
    EXPECT_EQ(progress(), 1);
}

TEST_F(RingSequenceTest, CrossingTheOpeningTakesTheRingOnlyThroughItsRadius) {
    build(3);
    struct Case {
        const char* name;
        std::array<float, 6> path;  // previous x, y, z, then current x, y, z
        int32_t progress;
    };
    const Case cases[] = {
        {"through the centre", {9.0f, 0, 0, 11.0f, 0, 0}, 1},
        {"backward through it", {11.0f, 1, 0, 9.0f, 1, 0}, 1},
        {"outside the radius", {9.0f, 2.5f, 2.5f, 11.0f, 2.5f, 2.5f}, 0},
        {"previous exactly on the plane", {10.0f, 0, 0, 11.0f, 0, 0}, 0},
        {"current exactly on the plane", {9.0f, 0, 0, 10.0f, 0, 0}, 0},
        {"not crossing", {8.0f, 0, 0, 9.0f, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        ram.set_word(group + G::kProgress, 0);
        ram.set_word(rings[0] + S::kDisplay, 1);
        place_actor(c.path[0], c.path[1], c.path[2], c.path[3], c.path[4], c.path[5]);
        update_ring(0);
        EXPECT_EQ(progress(), c.progress) << c.name;
        EXPECT_EQ(ram.word(rings[0] + S::kArmed), 1u) << c.name;
    }
    // Far from the ring the flag clears and nothing is taken.
    place_actor(9.0f, 0, 0, 100.0f, 0, 0);
    update_ring(0);
    EXPECT_EQ(ram.word(rings[0] + S::kArmed), 0u);
}

TEST_F(RingSequenceTest, TouchModeTakesAShownRingOnceUntilTheActorLeavesTheRange) {
    build(3, 1);
    EXPECT_EQ(displays(), (std::vector<int32_t>{1, 1, 1}));
    place_actor(10.0f, 1, 0, 10.0f, 1, 0);
    update_ring(0);
    EXPECT_EQ(progress(), 1);
    EXPECT_EQ(display(0), 3);
    EXPECT_TRUE(sounds.empty());
    EXPECT_TRUE(songs_pushed.empty());
    EXPECT_EQ(timer_starts, 0);
    // Ring 2 out of turn shows wrong and resets the progress.
    place_actor(30.0f, 0, 0, 30.0f, 0, 0);
    update_ring(2);
    EXPECT_EQ(progress(), 0);
    EXPECT_EQ(display(2), 4);
}

TEST_F(RingSequenceTest, DeadlineAndGettingOffAMountFailTheRun) {
    build(4);
    taken(0);
    set_time(29.0f);
    Call(ram).args({group}).run(func_80070190);
    EXPECT_EQ(progress(), 1);
    set_time(30.5f);
    Call(ram).args({group}).run(func_80070190);
    EXPECT_EQ(progress(), 0);
    EXPECT_EQ(timer_stops, 1);
    EXPECT_EQ(songs_removed.size(), 1u);

    // Mode 4 to 5 during a run: the deadline becomes the present; the next later update fails it.
    set_time(40.0f);
    taken(0);
    ram.set_words(kNotice, {kMount, 4});
    ram.set_word(kMount + HolderRecord::kKind, 5);
    struct Case {
        int32_t mode, previous;
        bool fails;
    };
    for (const Case& c : {Case{5, 3, false}, Case{4, 4, false}, Case{5, 4, true}}) {
        ram.set_word(kMount + HolderRecord::kKind, static_cast<uint32_t>(c.mode));
        ram.set_word(kNotice + 4, static_cast<uint32_t>(c.previous));
        Call(ram).args({group, 13, kNotice}).run(func_800701FC);
        EXPECT_EQ(ram.f32(group + G::kDeadline) == 40.0f, c.fails) << c.mode << " " << c.previous;
    }
    Call(ram).args({group}).run(func_80070190);
    EXPECT_EQ(progress(), 1);  // the test is strict
    set_time(40.1f);
    Call(ram).args({group}).run(func_80070190);
    EXPECT_EQ(progress(), 0);
    // Outside a run the message does nothing.
    Call(ram).args({group, 13, kNotice}).run(func_800701FC);
    EXPECT_EQ(ram.f32(group + G::kDeadline), kIdle);
}

TEST_F(RingSequenceTest, CountZeroCompletesAtTheDeferredResetAndAnAboveCapacityCountReads32) {
    build(0);
    ASSERT_FALSE(timelines.empty());
    EXPECT_EQ(timelines.back().kind, 'p');
    EXPECT_EQ(timelines.back().definition, reward_object);
}

TEST_F(RingSequenceTest, ACountAbove32Reads32AndEmptySlotsAreSkipped) {
    // 40 rings declared, 3 present, 32 slots: the run completes after ring 31.
    build(3);
    ram.set_word(group + G::kCount, 40);
    ram.set_word(group + G::kProgress, 31);
    Call(ram).args({group, 1, 31}).run(func_8006FFD4);
    EXPECT_EQ(timelines.back().kind, 'p');
    EXPECT_EQ(timelines.back().definition, reward_object);
}

TEST_F(RingSequenceTest, ARingWithoutItsGroupDoesNothing) {
    build(2);
    ram.set_word(rings[0] + S::kGroup, 0);
    place_actor(9.0f, 0, 0, 11.0f, 0, 0);
    update_ring(0);
    EXPECT_EQ(progress(), 0);
    Call(ram).args({rings[0], 1, 2}).run(func_800702E4);
    EXPECT_EQ(display(0), 1);
}

TEST_F(RingSequenceTest, DisplayStateSetterChoosesTransitionsAsItsTable) {
    build(1, 0, 0, 20.0f, false);
    struct Case {
        int32_t current, running, next;
        int32_t transition, stored;
    };
    const Case cases[] = {
        {1, -1, 0, 1, 0}, {2, -1, 0, 1, 0},  {0, -1, 0, -1, 0}, {3, -1, 0, -1, 0}, {0, -1, 1, 0, 1},  {-1, -1, 1, 2, 1},
        {1, -1, 1, 2, 1}, {2, -1, 1, 2, 1},  {3, -1, 1, -1, 1}, {0, -1, 2, 0, 2},  {1, -1, 2, 3, 2},  {1, -1, 3, 4, 3},
        {3, 4, 3, 5, 3},  {3, -1, 3, -1, 1}, {1, -1, 4, 4, 4},  {4, 4, 4, 6, 4},   {4, -1, 4, -1, 1}, {2, -1, 5, -1, 5},
    };
    for (const Case& c : cases) {
        // A ring shown nowhere is out of the world.
        if (c.current == 0 && in_world(rings[0])) detach(rings[0]);
        if (c.current != 0 && !in_world(rings[0])) attach(rings[0]);
        timelines.clear();
        ram.set_word(rings[0] + S::kDisplay, static_cast<uint32_t>(c.current));
        ram.set_word(rings[0] + S::kTransition, static_cast<uint32_t>(c.running));
        Call(ram).args({rings[0], static_cast<uint32_t>(c.next)}).run(func_80070438);
        EXPECT_EQ(static_cast<int32_t>(ram.word(rings[0] + S::kTransition)), c.transition) << c.current << "->" << c.next;
        EXPECT_EQ(display(0), c.stored) << c.current << "->" << c.next;
        if (c.transition >= 0) {
            ASSERT_EQ(timelines.size(), 1u);
            EXPECT_EQ(timelines[0].definition, definition(0, c.transition));
            EXPECT_EQ(timelines[0].scope, rings[0]);
            EXPECT_EQ(timelines[0].rate, kRate);
        } else {
            EXPECT_TRUE(timelines.empty());
        }
    }
    // Appearing puts the ring into the world; a leave without its timeline takes it out at once.
    if (in_world(rings[0])) detach(rings[0]);
    ram.set_word(rings[0] + S::kDisplay, 0);
    Call(ram).args({rings[0], 1}).run(func_80070438);
    EXPECT_TRUE(in_world(rings[0]));
    ram.set_word(rings[0] + S::kTransitions + 4, 0);
    Call(ram).args({rings[0], 0}).run(func_80070438);
    EXPECT_FALSE(in_world(rings[0]));
}

TEST_F(RingSequenceTest, TimelineEndLoopsTheDisplayOrSetsThePendingState) {
    build(1, 0, 0, 20.0f, false);
    ram.set_byte(group + G::kWaitForAnimation, 1);
    ASSERT_EQ(static_cast<int32_t>(ram.word(rings[0] + S::kTransition)), S::kShow);
    // While a transition runs, a new state waits.
    Call(ram).args({rings[0], 1, 3}).run(func_800702E4);
    EXPECT_EQ(static_cast<int32_t>(ram.word(rings[0] + S::kPending)), 3);
    EXPECT_EQ(display(0), 1);
    timelines.clear();
    Call(ram).args({rings[0], 8, definition(0, S::kShow)}).run(func_8007038C);
    EXPECT_EQ(timelines[0].kind, 'x');
    EXPECT_EQ(display(0), 3);
    EXPECT_EQ(static_cast<int32_t>(ram.word(rings[0] + S::kPending)), -1);
    // Without a pending state the current one replays its transition.
    timelines.clear();
    Call(ram).args({rings[0], 8, definition(0, S::kTake)}).run(func_8007038C);
    EXPECT_EQ(static_cast<int32_t>(ram.word(rings[0] + S::kTransition)), S::kTakeAgain);
}

// A pass-mode run of six rings (look-ahead 2, limit 20 s, reward) flown by the controlled actor
// on a scripted path for 900 steps of 1/30 s: through rings 0, 1, 3 (wrong: back to the start),
// then 0 to 5 in order.
TEST_F(RingSequenceTest, FlownRunThroughSixRings) {
    build(6);
    // The actor flies along +x at 15 units/s a quarter unit off the rings' planes, ring n at
    // x = 10 (n + 1): through rings 0 and 1 (steps 20 and 40), around ring 2 (off the axis), through
    // ring 3 (step 80, wrong); at step 91 it is back at the start and takes ring n at step
    // 91 + 20 (n + 1).
    const float dt = 1.0f / 30.0f;
    struct Event {
        int step;
        uint32_t sound;
    };
    std::vector<Event> heard;
    float x = 0.0f, y = 0.0f;
    std::vector<int> completion_steps;
    for (int step = 1; step <= 900; step++) {
        const float px = x, py = y;
        if (step <= 90) {
            x = 0.5f * static_cast<float>(step) + 0.25f;
            y = (x > 25.0f && x < 35.0f) ? 10.0f : 0.0f;
        } else {
            x = 0.5f * static_cast<float>(step - 91) + 0.25f;
            y = 0.0f;
        }
        place_actor(px, py, 0, x, y, 0);
        set_time(10.0f + dt * static_cast<float>(step));
        const size_t before = sounds.size();
        for (size_t i = 0; i < rings.size(); i++) update_ring(i);
        Call(ram).args({group}).run(func_80070190);
        for (size_t k = before; k < sounds.size(); k++) heard.push_back({step, sounds[k]});
        if (!timelines.empty() && timelines.back().kind == 'p' && completion_steps.empty()) completion_steps.push_back(step);
        if (step == 60) {
            // Mid-run: ring 2 is next, ring 3 highlighted, the deadline 20 s after ring 0.
            EXPECT_EQ(displays(), (std::vector<int32_t>{0, 0, 1, 2, 0, 0}));
            EXPECT_FLOAT_EQ(ram.f32(group + G::kDeadline), 10.0f + dt * 20.0f + 20.0f);
        }
    }
    // Rings 0 and 1 right, 3 wrong, then all six right.
    std::vector<Event> expected{{20, 18}, {40, 18}, {80, 19}};
    for (int n = 0; n < 6; n++) expected.push_back({91 + 20 * (n + 1), 18});
    ASSERT_EQ(heard.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(heard[i].step, expected[i].step) << i;
        EXPECT_EQ(heard[i].sound, expected[i].sound) << i;
    }
    EXPECT_EQ(songs_pushed, (std::vector<int32_t>{11, 11}));
    EXPECT_EQ(songs_removed.size(), 2u);  // the wrong ring and the completion
    EXPECT_EQ(timer_starts, 2);
    EXPECT_EQ(timer_stops, 2);
    ASSERT_EQ(completion_steps.size(), 1u);
    EXPECT_EQ(completion_steps[0], 91 + 120);
    EXPECT_EQ(timelines.back().definition, reward_object);
    EXPECT_EQ(progress(), 6);
    EXPECT_EQ(displays(), (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ram.f32(group + G::kDeadline), kIdle);
}

} // namespace
