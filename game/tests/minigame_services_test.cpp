// The mini-games through the game's own timelines, song requests, countdown and sound layer (one
// case for each game that starts, plays, finishes or stops a timeline, asks for or drops a song,
// or runs the countdown): the board game's song and the challenge pad dropping it at the game's
// end, the trial reward's door, the target range's song, the timed collection's song and
// countdown, the path course's song, the delivery game's gauge animations. (The ring sequence runs
// on all of them in its level test.) Timeline definitions are objects of the world; what a game
// started is read from their running records, the songs from the request stack, the countdown
// from its element's step. The world, the bodies, the HUD's countdown element (its class and
// records) and the sound layer are the game's own; below it the music library is recorded; the
// level flags, the companion's path following (level flow's and the vehicles') and the state slots
// the level's classes give the games (quiet here) are stand-ins.
#include <gtest/gtest.h>

#include <vector>

#include "game_test_support.h"
#include "quorix_game/functions.h"
#include "quorix_game/minigames.h"
#include "quorix_game/physics.h"
#include "quorix_game/puzzles.h"
#include "quorix_test/hud_records.h"
#include "quorix_test/level_games.h"
#include "service_world.h"

namespace {

bool level_flag_2 = false;

} // namespace

QUORIX_TEST_FAKE void func_80042A28(uint8_t*, mivora_context* ctx) { ctx->r2 = (ctx->r4 == 2 && level_flag_2) ? 1 : 0; }
QUORIX_TEST_FAKE void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = 0; }
QUORIX_TEST_FAKE void func_80030874(uint8_t*, mivora_context*) {}

namespace {

using namespace service_world;
namespace P = ChallengePad;
namespace R = TrialReward;
constexpr float kStep = 1.0f / 30.0f;

class MinigameServices : public ServiceWorld {
protected:
    void SetUp() override {
        ServiceWorld::SetUp();
        level_flag_2 = false;
        // The countdown element with the game's class, laid out and reset as at a level start.
        quorix_test::plant_hud_records(ram);
        quorix_test::place_hud_functions();
        quorix_test::MessageTexts{}.plant(ram);   // the message box's slots again, empty
        Call(ram).args({hud::kElementDA8, 8}).run(func_80075BE8);
        Call(ram).args({hud::kElementDA8}).run(func_80075C24);
        player = body(1);
        ram.set_word(menu_words::kPlayerObject, player);
    }
    uint32_t player = 0;
};

// Starting, the board game asks for song 9; its end (the challenge pad's common setter) drops it.
TEST_F(MinigameServices, TheBoardGameAsksForItsSongAndItsEndDropsIt) {
    constexpr uint32_t kGameClass = 0x80742000;
    body_class(kGameClass, 60).slot(level_slots::kSetStateAC, func_80064DC8, function_address::func_80064DC8);
    const uint32_t game = body(300, kGameClass);
    Call(ram).args({game, static_cast<uint32_t>(P::kRunning)}).run(func_80064DC8);
    EXPECT_EQ(songs(), std::vector<int32_t>{BoardGame::kSong});
    EXPECT_EQ(static_cast<int32_t>(ram.word(game + BoardGame::kTurn)), BoardGame::kClearing);
    Call(ram).args({game, static_cast<uint32_t>(P::kOver)}).run(func_80064DC8);
    EXPECT_TRUE(songs().empty());
    EXPECT_EQ(ram.word(game + P::kSongPushed), 0u);
    Call(ram).args({game, static_cast<uint32_t>(P::kOverAndLeft)}).run(func_8006409C);
    EXPECT_TRUE(songs().empty()) << "dropped once";
}

// The award that completes the three trials plays the door's timeline; a level set-up that finds
// them completed plays it and puts it at its end.
TEST_F(MinigameServices, TheTrialRewardOpensTheDoorByItsTimeline) {
    for (const bool set_up : {false, true}) {
        SCOPED_TRACE(set_up ? "level set-up" : "awards");
        const uint32_t door = definition(R::kDoorId + (set_up ? 0 : 100), 2.0f);
        if (set_up) {
            level_flag_2 = true;
            Call(ram).args({body(320)}).run(func_80065544);
            ASSERT_EQ(ram.word(R::kDoor), door);
            ASSERT_EQ(running(door), 1);
            EXPECT_EQ(timeline_time(door), 2.0f) << "at its end";
            continue;
        }
        ram.set_word(R::kMask, 0);
        ram.set_word(R::kDoor, door);
        for (const uint32_t bit : {R::kTargetBit, R::kBoardBit}) Call(ram).args({0, bit}).run(func_80063C84);
        EXPECT_EQ(running(door), 0);
        Call(ram).args({0, R::kCollectionBit}).run(func_80063C84);
        EXPECT_EQ(running(door), 1);
        EXPECT_EQ(rate(door), 1.0f);
        EXPECT_EQ(ram.word(R::kMask), R::kAll);
    }
}

// The target range asks for song 14 as it starts.
TEST_F(MinigameServices, TheTargetRangeAsksForItsSong) {
    constexpr uint32_t kRangeClass = 0x80743000;
    body_class(kRangeClass, 63).slot(level_slots::kSetStateAC, func_8006432C, function_address::func_8006432C);
    const uint32_t range = body(370, kRangeClass);
    ram.set_word(R::kMask, 0);
    Call(ram).args({range, static_cast<uint32_t>(P::kRunning)}).run(func_8006432C);
    EXPECT_EQ(songs(), std::vector<int32_t>{TargetRange::kSong});
    EXPECT_EQ(static_cast<int32_t>(ram.word(range + TargetRange::kStage)), TargetRange::kFirst);
}

// The timed collection asks for song 4 as it starts announcing, starts the countdown at the
// running moment and resets it when all four pieces are counted.
TEST_F(MinigameServices, TheTimedCollectionRunsTheCountdownAndItsSong) {
    namespace T = TimedCollection;
    namespace U = PopUpPiece;
    constexpr uint32_t kGameClass = 0x80742000, kPieceClass = 0x80742100;
    body_class(kGameClass, 61).slot(level_slots::kSetStateAC, func_80066594, function_address::func_80066594).slot(level_slots::kSetStateA8, quiet, kFunctions);
    body_class(kPieceClass, 62).slot(level_slots::kSetStateA8, quiet, kFunctions);
    ram.set_f32(collection_data::kFirstMoment, 1.0f);
    ram.set_f32(collection_data::kSecondHalf, 1.5f);
    ram.set_f32(collection_data::kRunAt, 5.0f);
    const uint32_t game = body(350, kGameClass);
    std::vector<uint32_t> pieces;
    for (int32_t i = 0; i < 4; i++) {
        const uint32_t p = body(351 + i, kPieceClass);
        ram.set_word(p + U::kIndex, static_cast<uint32_t>(i));
        ram.set_word(p + U::kGame, game);
        Call(ram).args({p}).run(func_800669AC);
        pieces.push_back(p);
    }
    set_time(50.0f);
    Call(ram).args({game, static_cast<uint32_t>(P::kRunning)}).run(func_80066594);
    EXPECT_EQ(songs(), std::vector<int32_t>{T::kSong});
    EXPECT_EQ(countdown_step(), HudTimer::kStarted) << "shown, not yet counting";
    for (int k = 1; k <= 24 && static_cast<int32_t>(ram.word(game + T::kPhase)) != T::kRunning; k++) {
        set_time(50.0f + 0.25f * static_cast<float>(k));
        Call(ram).args({game, f32_bits(0.25f)}).run(func_80066430);
    }
    ASSERT_EQ(static_cast<int32_t>(ram.word(game + T::kPhase)), T::kRunning);
    EXPECT_EQ(countdown_step(), HudTimer::kCounting);
    for (uint32_t p : pieces) Call(ram).args({game, p}).run(func_80066884);
    EXPECT_EQ(static_cast<int32_t>(ram.word(game + T::kPhase)), T::kAllCounted);
    EXPECT_EQ(countdown_step(), HudTimer::kIdle);
    EXPECT_TRUE(songs().empty());
}

// The course's run asks for song 4 and keeps the request's id; closing removes that request.
TEST_F(MinigameServices, ThePathCoursesRunHoldsItsSongUntilItCloses) {
    namespace C = PathCourse;
    constexpr uint32_t kCourseClass = 0x80744000;
    body_class(kCourseClass, 70);
    const uint32_t course = body(90, kCourseClass);
    ram.set_word(course + C::kMusic, static_cast<uint32_t>(C::kNoMusic));
    ram.set_word(course_data::kMusicPushed, 0);
    // Another request below it stays.
    Call(ram).args({2, 0xFFFFFFFF}).run(func_800912A4);
    Call(ram).args({course, static_cast<uint32_t>(C::kRun)}).run(func_8006E370);
    EXPECT_EQ(songs(), (std::vector<int32_t>{2, C::kSong}));
    const uint32_t id = ram.word(course + C::kMusic);
    EXPECT_EQ(ram.word(MusicRequest::kStack + MusicRequest::kSize + MusicRequest::kId), id);
    EXPECT_EQ(ram.word(course_data::kMusicPushed), 1u);
    Call(ram).args({course, static_cast<uint32_t>(C::kClosed)}).run(func_8006E370);
    EXPECT_EQ(songs(), std::vector<int32_t>{2});
    EXPECT_EQ(static_cast<int32_t>(ram.word(course + C::kMusic)), C::kNoMusic);
}

// Each end of a gauge animation stops it and walks the step one animation towards the target:
// below it the next step's animation forward from its start, above it the lower step's animation
// backward from its end, at it the level's animation.
TEST_F(MinigameServices, TheDeliveryGaugeWalksItsStepThroughItsAnimations) {
    namespace K = DeliveryGameGauge;
    namespace D = delivery_data;
    ram.set_f32(D::kStepRate, 1.0f);
    ram.set_f32(D::kStepBackRate, -1.0f);
    ram.set_f32(D::kLevelRate, 0.5f);
    const uint32_t gauge = body(381);
    uint32_t steps[5], levels[6];
    for (uint32_t k = 0; k < 5; k++) {
        steps[k] = definition(K::kFirstStepId + static_cast<int32_t>(k), 1.0f + static_cast<float>(k));
        ram.set_word(gauge + K::kStepTimelines + 4 * k, steps[k]);
    }
    for (uint32_t k = 0; k < 6; k++) {
        levels[k] = definition(K::kFirstLevelId + static_cast<int32_t>(k));
        ram.set_word(gauge + K::kLevelTimelines + 4 * k, levels[k]);
    }
    struct Case {
        int32_t step, target, next_step;
        uint32_t ending, started;
        float time, rate;
    };
    const Case cases[] = {
        {2, 4, 3, levels[2], steps[2], 0.0f, 1.0f},   // below: step animation 2 forward, one up
        {3, 3, 3, steps[2], levels[3], 0.0f, 0.5f},   // at the target: its level animation
        {4, 1, 3, levels[3], steps[3], 4.0f, -1.0f},  // above: one down, step animation 3 from its end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        if (running(c.ending) == 0) Call(ram).args({c.ending, gauge, 0xFFFFFFFF, f32_bits(0.0f), f32_bits(1.0f)}).run(func_80024508);
        ram.set_word(gauge + K::kStep, static_cast<uint32_t>(c.step));
        ram.set_word(gauge + K::kTarget, static_cast<uint32_t>(c.target));
        Call(ram).args({gauge, RingSequence::kTimelineEnded, c.ending}).run(func_80096058);
        EXPECT_EQ(running(c.ending), 0) << "the ended animation stops";
        EXPECT_EQ(static_cast<int32_t>(ram.word(gauge + K::kStep)), c.next_step);
        ASSERT_EQ(targets(c.started), std::vector<uint32_t>{gauge});
        EXPECT_EQ(timeline_time(c.started), c.time);
        EXPECT_EQ(rate(c.started), c.rate);
    }
}

} // namespace
