// The stage keeper on the real world, bodies, timelines, sound emitters and save words: the set-up
// of the keeper whose entrance the level was entered through and of the others, and the keeper's
// cycle idle -> greeting -> decision -> speaking or advancing, where each chosen mode waits at
// +0x268 while a timeline of the keeper runs and is entered when that timeline ends (message 8)
// or wraps (message 10). The keeper's timeline definitions pass their messages on to their
// listeners (the object graph's own event routine). The model loader is a recorder; the game's
// sound layer, song requests and message box run over the recorded music library, the keeper's
// texts loading through the real cartridge queue from a small cartridge.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "music_library_recorder.h"
#include "quorix_game/animation.h"
#include "quorix_game/collectibles.h"
#include "quorix_game/functions.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/level_flow.h"
#include "quorix_game/levels.h"
#include "quorix_game/menu.h"
#include "quorix_game/messages.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/save.h"
#include "quorix_game/sound.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/lower_objects.h"
#include "quorix_test/message_texts.h"

QUORIX_TEST_FAKE void func_800875E8(uint8_t*, mivora_context*) {}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace K = StageKeeper;
namespace F = quorix::game::function_address;

constexpr uint32_t kAnyObject = 0x80740000, kAnyBody = 0x80740040, kKeeperClass = 0x80740100, kPlainClass = 0x80740200,
                   kDefinitionClass = 0x80740300, kMarkerClass = 0x80740400;
constexpr uint32_t kBindings = 0x800AF510, kRequirements = 0x800AF5A0, kActiveKeeper = 0x800F6A68,
                   kThisRequirement = 0x800F6A60;
constexpr uint32_t kMeetingWord = progress::kBlock + progress::kBitsWord6C, kStageWord = progress::kBlock + progress::kBitsWord64,
                   kKeeperRecord = progress::kBlock + LevelProgress::kSize;
constexpr uint32_t kMetBit = 0x4;
constexpr float kDt = 0.25f, kRadius = 3.0f, kGreetingLength = 1.5f;
// The keeper's objects by id: its marker, greeting, four idle timelines, speaking, decision and
// advance timelines; the first-meeting timeline 459 and the stage timelines 460..463.
constexpr int32_t kMarkerId = 701, kGreetingId = 702, kFirstIdleId = 703, kSpeakingId = 707, kDecisionId = 708,
                  kAdvanceId = 709, kFirstMeetingId = 459, kFirstStageId = 460;
constexpr uint32_t kAmbientSound = 138, kAdvanceSound = 139;
// Requirement rows {requirement, text when enough, text when not}.
constexpr int32_t kRows[6][3] = {{3, 900, 910}, {5, 901, 911}, {10, 902, 912}, {15, 903, 913}, {20, 904, 914}, {25, 905, 915}};

class StageKeeperTest : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        music_library::reset(ram);
        quorix_test::MessageTexts texts;
        for (const auto& row : kRows) texts.ids.insert(texts.ids.end(), {row[1], row[2]});
        texts.load(ram);
        quorix_test::lower::plant_timeline_scene(ram, kAnyObject, kAnyBody, kDefinitionClass);
        quorix_test::lower::body_class(ram, kKeeperClass, kAnyBody, 150, 0, 0x2B0)
            .slot(ObjectClass::kMessage, func_80094C50, F::func_80094C50)
            .slot(ObjectClass::kEvent, func_80094C50, F::func_80094C50);
        quorix_test::lower::body_class(ram, kPlainClass, kAnyBody, 151, 0, 0x240);
        ClassBuilder(ram, kMarkerClass).parent(kAnyObject).id(44).instance_size(0x80)
            .slot(ObjectClass::kMessage, func_80050C58, F::func_80050C58);
        quorix_test::place_function(F::func_80094574, func_80094574);
        plant_data();
        // The draw picks idle timeline 1 + (draw mod 4).
        ram.set_word(math_data::kRandomModulus, 32767);
        ram.set_word(math_data::kRandomMultiplier, 0);
        ram.set_word(math_data::kRandomIncrement, 1);
        for (uint32_t a = progress::kBlock; a < progress::kBlock + progress::kBlockSize; a += 4) ram.set_word(a, 0);
        ram.set_word(hud::kMessageBox + HudElement::kState, 0);
        ram.set_word(LevelRequest::kEntrance, static_cast<uint32_t>(K::kFirstEntrance + 1));   // selector 2
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 1.0f);

        marker = object(kMarkerClass, kMarkerId);
        ram.set_f32(marker + StartMarker::kPoint, 1.0f);   // the greeting centre, 1 along x from the keeper
        greeting = definition(kGreetingId, 2.0f);
        for (int32_t i = 0; i < 4; i++) idle[i] = definition(kFirstIdleId + i, 1.0f);
        speaking = definition(kSpeakingId, 1.0f, TimelineDefinition::kEndWrap);
        decision = definition(kDecisionId, 1.0f);
        advance = definition(kAdvanceId, 1.0f);
        first_meeting = definition(kFirstMeetingId, 1.0f);
        for (int32_t s = 0; s < 4; s++) stage_timelines[s] = definition(kFirstStageId + s, 1.0f);
        player = object(kPlainClass, 1, true);
        ram.set_word(menu_words::kPlayerObject, player);
        far_away();
    }
    void plant_data() {
        const std::pair<uint32_t, float> values[] = {
            {0x8001D990, kRadius}, {0x8001D994, 1.0f}, {0x8001D998, 1.0f}, {0x8001D99C, 1.0f}, {0x8001D9A0, 1.0f},
            {0x8001D9A4, 1.0f},    {0x8001D9A8, 1.0f}, {0x8001D9C8, 50.0f}, {0x8001D9CC, 1.0f}, {0x8001D9D0, 1.0f},
            {0x8001D9D4, 50.0f},   {0x8001D9D8, 1.0f}, {0x8001D9DC, 1.0f},  {0x8001D9E0, 1.0f}, {0x8001DA00, 1.0f},
            {0x8001DA04, kGreetingLength}, {0x8001DA08, 1.0f}};
        for (const auto& [at, v] : values) ram.set_f32(at, v);
        for (uint32_t r = 0; r < 6; r++) {
            for (uint32_t w = 0; w < 3; w++) ram.set_word(kRequirements + 12 * r + 4 * w, static_cast<uint32_t>(kRows[r][w]));
        }
        const std::pair<int32_t, uint32_t> bound[] = {
            {kMarkerId, K::kMarker},          {kGreetingId, K::kGreetingTimeline},  {kFirstIdleId, K::kIdleTimelines},
            {kFirstIdleId + 1, K::kIdleTimelines + 4}, {kFirstIdleId + 2, K::kIdleTimelines + 8},
            {kFirstIdleId + 3, K::kIdleTimelines + 12}, {kSpeakingId, K::kSpeakingTimeline},
            {kDecisionId, K::kDecisionTimeline}, {kAdvanceId, K::kAdvanceTimeline}};
        constexpr uint32_t kFromStart = 1;
        for (int i = 0; i < 9; i++) quorix_test::lower::write_binding(ram, kBindings, i, kFromStart, bound[i].first, bound[i].second);
    }
    uint32_t object(uint32_t object_class, int32_t id, bool body = false) {
        const uint32_t o = new_object(object_class, 0, id);
        if (body) {
            for (uint32_t i = 0; i < 3; i++) ram.set_f32(o + GameObject::kWorldRotation + 16 * i, 1.0f);
        }
        attach(o);
        return o;
    }
    uint32_t definition(int32_t id, float duration, int32_t end_mode = TimelineDefinition::kEndHold) {
        const uint32_t d = object(kDefinitionClass, id);
        ram.set_f32(d + TimelineDefinition::kDuration, duration);
        ram.set_word(d + TimelineDefinition::kEndMode, static_cast<uint32_t>(end_mode));
        ram.set_word(d + TimelineDefinition::kStartId, static_cast<uint32_t>(TimelineDefinition::kNoStartObject));
        return d;
    }
    // A keeper loaded as the level does (its radius, no active keeper yet).
    uint32_t keeper_with_selector(int32_t selector) {
        const uint32_t k = object(kKeeperClass, 800, true);
        ram.set_word(k + K::kSelector, static_cast<uint32_t>(selector));
        Call(ram).args({k, 0x80760000}).run(func_80094380);
        EXPECT_EQ(ram.f32(k + K::kRadius), kRadius);
        return k;
    }
    void near() { ram.set_f32(player + GameObject::kLocalPosition, 1.5f); }
    void far_away() { ram.set_f32(player + GameObject::kLocalPosition, 20.0f); }
    float now() const { return ram.f32(FrameClock::kAddress + FrameClock::kGameTime); }

    // One frame as the world step runs it: the game time, every running timeline (a removal
    // during the walk moves the cursor, as the step's own walk allows), then the keeper's update.
    void frame(uint32_t keeper) {
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, now() + kDt);
        constexpr uint32_t kCursor = 0x807E0000;
        ram.set_word(world + GameWorld::kTimelineCursor, kCursor);
        for (uint32_t record = ram.word(world + GameWorld::kTimelineHead); record != 0; record = ram.word(kCursor)) {
            ram.set_word(kCursor, ram.word(record + TimelineRecord::kNewer));
            Call(ram).args({record, f32_bits(kDt)}).run(func_8002526C);
        }
        ram.set_word(world + GameWorld::kTimelineCursor, 0);
        Call(ram).args({keeper, f32_bits(kDt), 0}).run(func_80094DDC);
    }
    // Frames until the keeper's mode is `mode` (at most n); the frames run.
    int frames_until(uint32_t keeper, int32_t mode, int n = 40) {
        int frames = 0;
        while (mode_of(keeper) != mode && frames < n) {
            frame(keeper);
            frames++;
        }
        return frames;
    }
    int32_t mode_of(uint32_t keeper) const { return static_cast<int32_t>(ram.word(keeper + K::kMode)); }
    int32_t queued(uint32_t keeper) const { return static_cast<int32_t>(ram.word(keeper + K::kQueued)); }
    bool running(uint32_t definition) const { return ram.word(definition + TimelineDefinition::kRecords) != 0; }
    float time_of(uint32_t definition) const {
        return ram.f32(ram.word(definition + TimelineDefinition::kRecords) + TimelineRecord::kTime);
    }
    bool is_idle(uint32_t definition) const { return std::find(std::begin(idle), std::end(idle), definition) != std::end(idle); }
    // The effect ids of the emitters on the world's list.
    std::vector<uint32_t> emitters() const {
        std::vector<uint32_t> out;
        for (uint32_t e = ram.word(world + SoundEmitter::kListHead); e != 0; e = ram.word(e + SoundEmitter::kNext)) {
            out.push_back(ram.word(e + SoundEmitter::kEffect));
        }
        return out;
    }

    // Takes the last case's keeper and objects out of the world, its timelines and listening and
    // the sounds away, for the next case of a table.
    void start_over(std::initializer_list<uint32_t> objects) {
        for (const uint32_t o : objects) {
            if (in_world(o)) detach(o);
        }
        // The binding took the bound objects out of the world: back for the next keeper.
        for (const uint32_t o : {marker, greeting, speaking, decision, advance, idle[0], idle[1], idle[2], idle[3]}) {
            if (!in_world(o)) attach(o);
        }
        for (const uint32_t d : all_definitions()) ram.set_word(d + GameObject::kListeners, 0);
        while (const uint32_t record = ram.word(world + GameWorld::kTimelineHead)) Call(ram).args({record}).run(func_8002504C);
        ram.set_word(world + SoundEmitter::kListHead, 0);
        Call(ram).args({hud::kMessageBox}).run(func_8007A23C);   // the text asked for is done with
        far_away();
    }
    bool in_world(uint32_t o) {
        return Call(ram).args({world, ram.word(o + GameObject::kId)}).run(func_8008BE8C).v0u() == o;
    }
    std::vector<uint32_t> all_definitions() const {
        std::vector<uint32_t> out{speaking, decision, advance, first_meeting, greeting};
        out.insert(out.end(), std::begin(idle), std::end(idle));
        out.insert(out.end(), std::begin(stage_timelines), std::end(stage_timelines));
        return out;
    }

    uint32_t marker = 0, player = 0, greeting = 0, speaking = 0, decision = 0, advance = 0, first_meeting = 0;
    uint32_t idle[4]{}, stage_timelines[4]{};
};

// Only the keeper of the entrance the level was entered through (selector 2 here) stays: it binds
// its nine objects, takes its active list's objects out of the world, idles with its ambient sound
// and an idle timeline, becomes the active keeper, shows the first meeting at its end when it took
// place and queues the replay of the stages won; another keeper takes its inactive list's objects
// and itself out of the world. Both take body flag 0x2000.
TEST_F(StageKeeperTest, SetUpKeepsOnlyTheKeeperOfTheEntranceAndShowsAFirstMeetingDone) {
    struct Case {
        const char* what;
        int32_t selector;
        bool met;
    };
    const Case cases[] = {{"the entrance's keeper", 2, false}, {"the entrance's keeper, met before", 2, true},
                          {"another entrance's keeper", 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ram.set_word(kMeetingWord, c.met ? kMetBit : 0);
        ram.set_word(kActiveKeeper, 0);
        const uint32_t keeper = keeper_with_selector(c.selector);
        const uint32_t on_active = object(kPlainClass, 720, true), on_inactive = object(kPlainClass, 721, true);
        Call(ram).args({keeper, 720}).run(func_80095154);
        Call(ram).args({keeper, 721}).run(func_80095138);
        const bool active = c.selector == 2;
        Call(ram).args({keeper}).run(func_80094404);

        EXPECT_NE(ram.word(keeper + PhysicsBody::kSolverFlags) & PhysicsBody::kFlagSelfActive, 0u);
        EXPECT_EQ(Call(ram).args({world, 800}).run(func_8008BE8C).v0u() == keeper, active) << "the keeper in the world";
        EXPECT_EQ(Call(ram).args({world, 720}).run(func_8008BE8C).v0u() == on_active, !active);
        EXPECT_EQ(Call(ram).args({world, 721}).run(func_8008BE8C).v0u() == on_inactive, active);
        EXPECT_EQ(ram.word(kActiveKeeper), active ? keeper : 0u);
        if (!active) {
            EXPECT_EQ(mode_of(keeper), K::kNone);
            EXPECT_EQ(ram.word(keeper + K::kMarker), 0u) << "nothing bound";
            EXPECT_FALSE(running(first_meeting));
        } else {
            EXPECT_EQ(ram.word(keeper + K::kMarker), marker);
            EXPECT_EQ(ram.word(keeper + K::kAdvanceTimeline), advance);
            EXPECT_EQ(mode_of(keeper), K::kIdle);
            EXPECT_EQ(queued(keeper), K::kNone);
            EXPECT_EQ(ram.word(keeper + K::kCurrent), idle[1]) << "draw 1: the second idle timeline";
            EXPECT_TRUE(running(idle[1]));
            EXPECT_NE(ram.word(keeper + K::kAmbient), 0u);
            EXPECT_EQ(ram.word(ram.word(keeper + K::kAmbient) + SoundEmitter::kEffect), kAmbientSound);
            EXPECT_EQ(running(first_meeting), c.met);
            if (c.met) {
                EXPECT_EQ(time_of(first_meeting), 1.0f) << "at its end at once";
            }
        }
        start_over({keeper, on_active, on_inactive});
    }
}

// The keeper's cycle through the queue: idle re-enters idle when its timeline ends with nothing
// queued; a player within the radius starts the greeting and queues mode 2 behind the idle
// timeline; the greeting's length over queues 4 behind the speaking timeline, entered when that
// timeline wraps (message 10); the decision queues 3 (the count below the stage's requirement, or
// the first meeting) or 5 (the count reached), entered when the decision's timeline ends, which
// queue 0 and 3 in their turn.
TEST_F(StageKeeperTest, EachChosenModeWaitsInTheQueueUntilTheRunningTimelineEndsOrWraps) {
    struct Case {
        const char* what;
        bool met;
        int32_t counter;
        int32_t answer;
    };
    // Met cases are in stage 2 (stage 1 done): requirement 10.
    const Case cases[] = {{"first meeting", false, 0, K::kSpeaking},
                          {"count below the requirement", true, 9, K::kSpeaking},
                          {"count reached", true, 10, K::kAdvancing}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ram.set_word(kMeetingWord, c.met ? kMetBit : 0);
        ram.set_word(kStageWord, c.met ? 0x80 : 0);
        ram.set_word(kKeeperRecord + LevelProgress::kHigh, c.met ? 1 : 0);
        ram.set_word(progress::kTotalValue, static_cast<uint32_t>(c.counter));
        const int32_t stage = c.met ? 2 : 0;
        const uint32_t keeper = keeper_with_selector(2);
        Call(ram).args({keeper}).run(func_80094404);
        const uint32_t ambient = ram.word(keeper + K::kAmbient);
        ASSERT_NE(ambient, 0u);

        // Idle's timeline ends with nothing queued: idle again, a new idle timeline, the same sound.
        const float entered = ram.f32(keeper + K::kModeTime);
        for (int i = 0; i < 6; i++) frame(keeper);
        EXPECT_EQ(mode_of(keeper), K::kIdle);
        EXPECT_GT(ram.f32(keeper + K::kModeTime), entered) << "idle entered again";
        EXPECT_TRUE(is_idle(ram.word(keeper + K::kCurrent)));
        EXPECT_EQ(ram.word(keeper + K::kAmbient), ambient);

        // The player comes near: the greeting starts and mode 2 waits.
        near();
        frame(keeper);
        EXPECT_EQ(mode_of(keeper), K::kIdle);
        EXPECT_EQ(queued(keeper), K::kGreetingMode);
        EXPECT_TRUE(running(ram.word(keeper + K::kGreetingTimeline)));
        EXPECT_EQ(ram.word(keeper + K::kLatch), 1u);
        ASSERT_LE(frames_until(keeper, K::kGreetingMode), 5) << "entered when the idle timeline ends";
        EXPECT_EQ(queued(keeper), K::kNone);
        EXPECT_EQ(ram.word(keeper + K::kCurrent), speaking);
        EXPECT_EQ(ram.word(keeper + K::kAmbient), 0u) << "leaving idle releases the ambient sound";
        EXPECT_EQ(ram.word(kThisRequirement), static_cast<uint32_t>(kRows[stage][0]));
        const int32_t text = c.counter >= kRows[stage][0] ? kRows[stage][1] : kRows[stage][2];
        EXPECT_EQ(quorix_test::message_loading(ram), text);
        EXPECT_EQ(ram.word(hud::kMessageBox + MessageBox::kLoading + MessageSlot::kArgument), kThisRequirement)
            << "the requirement its number";

        // The greeting's length over: 4 waits for the speaking timeline's wrap. Entered in a
        // frame's timeline pass, the decision answers in that frame's update and the answer
        // waits behind the decision's timeline.
        EXPECT_EQ(running(first_meeting), c.met);
        const int greeting_frames = frames_until(keeper, K::kDeciding);
        ASSERT_LE(greeting_frames, 12);
        EXPECT_EQ(ram.word(keeper + K::kCurrent), decision);
        EXPECT_FALSE(running(ram.word(keeper + K::kGreetingTimeline))) << "the greeting is taken away";
        EXPECT_EQ(ram.word(keeper + K::kGreeting), 0u);
        EXPECT_EQ(queued(keeper), c.answer);
        frame(keeper);
        EXPECT_EQ(mode_of(keeper), K::kDeciding);
        EXPECT_EQ(queued(keeper), c.answer);
        ASSERT_LE(frames_until(keeper, c.answer), 5);
        // And its own next mode (speaking goes back to idle, advancing to speaking) waits in turn.
        EXPECT_EQ(queued(keeper), c.answer == K::kSpeaking ? K::kIdle : K::kSpeaking);
        if (c.answer == K::kSpeaking) {
            EXPECT_EQ(ram.word(keeper + K::kCurrent), speaking);
            EXPECT_EQ(ram.word(kStageWord), c.met ? 0x80u : 0u);
        } else {
            EXPECT_EQ(ram.word(keeper + K::kCurrent), advance);
            EXPECT_EQ(ram.word(kStageWord), 0xC0u) << "stage 2 done";
            EXPECT_TRUE(running(stage_timelines[1]));
            const auto sounds = emitters();
            EXPECT_NE(std::find(sounds.begin(), sounds.end(), kAdvanceSound), sounds.end());
        }
        EXPECT_TRUE(running(first_meeting)) << "played at the first meeting, or shown at its end at the set-up";
        EXPECT_NE(ram.word(kMeetingWord) & kMetBit, 0u) << "met from now on";
        start_over({keeper});
    }
}

} // namespace
