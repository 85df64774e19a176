// The track puzzle (its pool, stages, laying, crossings, closing and the route), the train on its
// route, the sequence markers and the rolling creature, on a world of real bodies, pieces cloned
// from real templates and the landed route routines, the game's sound layer (the train's sounds
// real emitters on the world's list) and message box over the recorded music library; the
// controllable actor's parent slots, mounting and the segmented body are recorders.
#include <cmath>

#include "lower_object_fakes.h"
#include "puzzle_world.h"
#include "quorix_game/hud.h"
#include "quorix_game/menu.h"
#include "quorix_game/vehicles.h"

namespace {

using namespace puzzle_test;
namespace R = quorix::game::RollingCreature;
namespace Mount = quorix::game::neighbour::PlayerModeRecord;

constexpr float kDt = 1.0f / 30.0f;

// ---- The puzzle ----

class Puzzles : public PuzzleWorld {};

TEST_F(Puzzles, TheLoadBuildsAPoolOfThirtyNineAndSortsItsChildren) {
    build();
    EXPECT_EQ(s32(puzzle + P::kColumns), 6);
    EXPECT_EQ(s32(puzzle + P::kRows), 4);
    for (int32_t i = 0; i < 39; i++) {
        EXPECT_EQ(ram.word(record(i) + GameObject::kClass), TrackPiece::kClass) << i;
        EXPECT_EQ(s32(record(i) + Piece::kWaypointCount), 0) << i;
        EXPECT_FALSE(listed(record(i))) << i;
    }
    const uint32_t templates_at = ram.word(puzzle + P::kTemplates);
    for (int32_t i = 0; i < 20; i++) {
        EXPECT_EQ(ram.word(templates_at + 4u * static_cast<uint32_t>(i)), templates[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(s32(templates[static_cast<size_t>(i)] + Piece::kTemplate), i);
        EXPECT_FALSE(listed(templates[static_cast<size_t>(i)])) << "templates leave the world";
    }
    EXPECT_EQ(s32(puzzle_data::kLargestWaypoints), 5) << "the quarter circles";
    EXPECT_EQ(ram.word(puzzle + P::kTrain), train);
    EXPECT_EQ(ram.word(train + T::kPuzzle), puzzle);
    EXPECT_EQ(s32(puzzle + P::kMarkerCount), 3);
    uint32_t m = ram.word(puzzle + P::kMarkers);
    for (int32_t i = 0; i < 3; i++, m = ram.word(m + Marker::kNext)) {
        ASSERT_EQ(m, markers[static_cast<size_t>(i)]) << "by ascending id";
        EXPECT_EQ(s32(m + Marker::kIndex), i);
        EXPECT_NE(ram.word(m + GameObject::kFlags) & GameObject::kFlagHidden, 0u);
    }
    EXPECT_EQ(stage(), 1);
    EXPECT_FALSE(in_world(train)) << "stage 1 keeps the train out of the world";
    EXPECT_EQ(ram.word(puzzle + P::kFirst), 0u) << "no track before stage 2";
}

TEST_F(Puzzles, WithEveryRecordBusyTheRingSearchGivesTheOneAtTheCursor) {
    build();
    for (int32_t i = 0; i < 39; i++) set_s32(record(i) + Piece::kWaypointCount, 3);
    set_s32(puzzle + P::kPoolCursor, 5);
    EXPECT_EQ(Call(ram).args({puzzle}).run(func_800324A8).v0u(), record(5));
    EXPECT_EQ(s32(puzzle + P::kPoolCursor), 5);
    // One free record ahead of the cursor is found and the cursor stays on it.
    set_s32(record(9) + Piece::kWaypointCount, 0);
    EXPECT_EQ(Call(ram).args({puzzle}).run(func_800324A8).v0u(), record(9));
    EXPECT_EQ(s32(puzzle + P::kPoolCursor), 9);
}

TEST_F(Puzzles, SavedPartsGiveStageTwoBeforeAnyUpdate) {
    plant_parts(4, 0xFu << 26);
    build();
    EXPECT_EQ(stage(), 2);
    EXPECT_EQ(s32(puzzle_data::kPartsPlaced), 4);
    for (size_t k = 0; k < 4; k++) {
        const uint32_t slot = kSlots + 0x40u * static_cast<uint32_t>(k);
        EXPECT_EQ(ram.word(slot + PartSlot::kOccupant), parts[k]) << "slots taken in number order";
        EXPECT_EQ(s32(parts[k] + PuzzlePart::kPlacedValue), PuzzlePart::kPlaced);
        EXPECT_EQ(vec(parts[k] + GameObject::kWorldPosition)[0], 10.0f + static_cast<float>(k));
    }
    EXPECT_EQ(chain(), (std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {3, 0}})) << "the start of the track";
    EXPECT_EQ(s32(puzzle + P::kColumn), 4);
    EXPECT_TRUE(in_world(train));
}

TEST_F(Puzzles, FlagSevenGivesStageFourWithTheMarkersHidden) {
    set_flag(7);
    build();
    EXPECT_EQ(stage(), 4);
    for (uint32_t m : markers) EXPECT_NE(ram.word(m + GameObject::kFlags) & GameObject::kFlagHidden, 0u);
    EXPECT_EQ(chain().size(), 2u);
}

TEST_F(Puzzles, PartNumbersOutsideOneToFourAreSkippedAndPlacingStopsWithoutSlots) {
    plant_parts(2, 0xFu << 26, {1, 7, 2, 3});
    build();
    EXPECT_EQ(s32(puzzle_data::kPartsPlaced), 2) << "two slots for three placed parts";
    EXPECT_EQ(s32(parts[1] + PuzzlePart::kPlacedValue), 0) << "number 7 has no entry";
    EXPECT_EQ(ram.word(kSlots + PartSlot::kOccupant), parts[0]);
    EXPECT_EQ(ram.word(kSlots + 0x40 + PartSlot::kOccupant), parts[2]);
    EXPECT_EQ(s32(parts[3] + PuzzlePart::kPlacedValue), 0);
    EXPECT_EQ(stage(), 1);
}

TEST_F(Puzzles, StagesNeverFallAndStopAtFour) {
    plant_parts(4, 0xFu << 26);
    build();
    for (uint32_t s : {0u, 1u, 2u, 5u, 0xFFFFFFFFu}) {
        Call(ram).args({puzzle, s}).run(func_80032A20);
        EXPECT_EQ(stage(), 2) << s;
    }
    Call(ram).args({puzzle, 3}).run(func_80032A20);
    EXPECT_EQ(stage(), 3);
    for (uint32_t m : markers) EXPECT_EQ(ram.word(m + GameObject::kFlags) & GameObject::kFlagHidden, 0u);
    // The update raises stage 3 from 2 once flag 6 is set, and nothing lowers it.
    Call(ram).args({puzzle, 2}).run(func_80032A20);
    EXPECT_EQ(stage(), 3);
}

TEST_F(Puzzles, TheUpdateRaisesStageTwoWhenTheFourthPartIsPlaced) {
    plant_parts(4, 0);
    build();
    ASSERT_EQ(stage(), 1);
    for (size_t k = 0; k < 4; k++) {
        ram.set_word(kSlots + 0x40u * static_cast<uint32_t>(k) + PartSlot::kOccupant, parts[k]);
        Call(ram).args({puzzle, std::bit_cast<uint32_t>(kDt)}).run(func_80033FFC);
        EXPECT_EQ(stage(), k == 3 ? 2 : 1) << k;
    }
    EXPECT_EQ(ram.word(prop_progress::kUnlockWord), 0xFu << 26) << "bits 26..29, the console's shift";
    set_flag(6);
    Call(ram).args({puzzle, std::bit_cast<uint32_t>(kDt)}).run(func_80033FFC);
    EXPECT_EQ(stage(), 3);
}

TEST_F(Puzzles, GainingAndLosingControlRestoresEveryMarkerScaleExactly) {
    Options o;
    o.markers = 9;
    build(o);
    for (size_t k = 0; k < 9; k++) ram.set_half(markers[k] + Marker::kScale, static_cast<uint16_t>(1000 + 7 * k));
    Call(ram).args({puzzle, 1, 0}).run(func_80033958);
    for (size_t k = 0; k < 8; k++) EXPECT_EQ(ram.half(markers[k] + Marker::kScale), (1000 + 7 * k) / 6) << k;
    EXPECT_EQ(ram.half(markers[8] + Marker::kScale), 1000 + 7 * 8) << "eight values are saved: the ninth is left";
    EXPECT_EQ(ram.word(puzzle_data::kSavedScales + 16), 0u) << "the word after the eight slots is untouched";
    Call(ram).args({puzzle, 0, 0}).run(func_80033958);
    for (size_t k = 0; k < 9; k++) EXPECT_EQ(ram.half(markers[k] + Marker::kScale), 1000 + 7 * k) << k;
}

// ---- Laying ----

class Laying : public PuzzleWorld {
protected:
    void SetUp() override {
        PuzzleWorld::SetUp();
        plant_parts(4, 0xFu << 26);
        build();
        ram.set_word(menu_words::kPlayerObject, 0);
    }
    // Steps once towards e at a time past the repeat delay.
    void step(int32_t e, uint16_t held = 0) {
        set_time(time() + 1.0f);
        steer(e, held);
    }
};

TEST_F(Laying, AStepOffTheGridDoesNothingAndKeepsTheRepeatTime) {
    steer(3);   // from (4, 0) downwards: off the grid
    EXPECT_EQ(chain().size(), 2u);
    EXPECT_EQ(ram.f32(puzzle + P::kStepTime), time()) << "the first deflection's time stays";
    steer(3);
    EXPECT_EQ(ram.f32(puzzle + P::kStepTime), time());
    steer(0);
    EXPECT_EQ(chain().size(), 3u);
    EXPECT_EQ(ram.f32(puzzle + P::kStepTime), time() + 0.25f);
    steer(0);
    EXPECT_EQ(chain().size(), 3u) << "within the repeat delay";
    steer(-1);
    EXPECT_EQ(ram.f32(puzzle + P::kStepTime), -1.0f) << "the stick at rest";
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{59}));
}

TEST_F(Laying, OnlyTheLayIntoColumnOneRowZeroWithEntryAndKindZeroClosesTheRoute) {
    const int32_t loop[12] = {0, 1, 1, 2, 2, 2, 2, 2, 3, 3, 0, 0};
    for (int32_t i = 0; i < 11; i++) {
        step(loop[i]);
        ASSERT_EQ(chain().size(), static_cast<size_t>(3 + i)) << i;
        EXPECT_EQ(closed(), 0) << i;
    }
    // Into (1, 0) upwards instead: laid at (1, 0) with entry 1.
    step(1);
    ASSERT_EQ(chain().size(), 14u);
    EXPECT_EQ(closed(), 0);
    step(3);   // back the way it came: taken up
    ASSERT_EQ(chain().size(), 13u);
    EXPECT_EQ(s32(puzzle + P::kColumn), 1);
    step(0);
    ASSERT_EQ(chain().size(), 14u);
    EXPECT_EQ(closed(), 1);
    EXPECT_EQ(chain().back(), (std::pair<int32_t, int32_t>{1, 0}));
    EXPECT_EQ(s32(puzzle + P::kColumn), 2);
    // The route runs through every cell once: 10 straights and 4 quarter circles of radius 2.
    const float expected = 10 * kCell + 4 * 8 * 2.0f * std::sin(std::numbers::pi_v<float> / 16);
    EXPECT_NEAR(ram.f32(route() + TrackPath::kTotal), expected, 1e-3f);
    // A take-up by the button opens it again; the route is rebuilt at once.
    quorix_test::lower::write_controller(ram, controller, 0, 0, 0x2000, 0x2000);
    Call(ram).args({puzzle, controller, std::bit_cast<uint32_t>(kDt)}).run(func_80033A24);
    EXPECT_EQ(closed(), 0);
    EXPECT_EQ(chain().size(), 13u);
    EXPECT_EQ(sounds().back(), 60u);
    EXPECT_LT(ram.f32(route() + TrackPath::kTotal), expected);
    // All three buttons: back to the two start pieces.
    quorix_test::lower::write_controller(ram, controller, 0, 0, 0xE000, 0x8000);
    Call(ram).args({puzzle, controller, std::bit_cast<uint32_t>(kDt)}).run(func_80033A24);
    EXPECT_EQ(chain().size(), 2u);
    EXPECT_EQ(s32(puzzle + P::kColumn), 4);
    int32_t in_use = 0;
    for (int32_t i = 0; i < 39; i++) in_use += s32(record(i) + Piece::kWaypointCount) != 0 ? 1 : 0;
    EXPECT_EQ(in_use, 2);
}

TEST_F(Laying, CrossingsMatchTheTableInEitherOrder) {
    auto cross = [&](int32_t s, int32_t a, int32_t b) { return Call(ram).args({static_cast<uint32_t>(s), static_cast<uint32_t>(a), static_cast<uint32_t>(b)}).run(func_80031FB0).v0(); };
    EXPECT_EQ(cross(1, kShort, kStraight), 1) << "as listed";
    EXPECT_EQ(cross(3, kStraight, kShort), 1) << "the other way round: -S with a and b swapped";
    EXPECT_EQ(cross(1, kStraight, kShort), 0);
    EXPECT_EQ(cross(3, kShort, kStraight), 0);
    EXPECT_EQ(cross(0, kStraight, kStraight), 0);
    // On the grid: a straight across a straight is laid; a straight into a curve's cell is not.
    for (int32_t e : {1, 1, 2, 3}) step(e);
    ASSERT_EQ(chain().size(), 6u);
    ASSERT_EQ(s32(puzzle + P::kColumn), 3);
    ASSERT_EQ(s32(puzzle + P::kRow), 1);
    step(0);   // a left turn at (3, 1) towards (4, 1), which holds the straight laid upwards
    ASSERT_EQ(chain().size(), 7u);
    step(0);   // a straight across it
    EXPECT_EQ(chain().size(), 8u);
    EXPECT_EQ(chain().back(), (std::pair<int32_t, int32_t>{4, 1}));
    step(3);   // a right turn at (5, 1) down to (5, 0)
    step(2);   // a right turn at (5, 0) towards (4, 0), which holds the first left turn
    ASSERT_EQ(chain().size(), 10u);
    step(2);
    EXPECT_EQ(chain().size(), 10u) << "no crossing entry for a straight over a turn";
}

TEST_F(Laying, TemplatesTakeTwentyKeysAtMostAndAPathlessOneHasNoWaypoints) {
    // A fresh template with 22 keys, and one without its path.
    const uint32_t t = make(template_class, func_8007F580, puzzle, 118);
    const uint32_t path = plain(plain_class, t, 138);
    const uint32_t array = Call(ram).args({36}).run(main_alloc_bzero).v0u();
    set_vec(array + 12, {1, 0, 0});
    set_vec(array + 24, {2, 0, 0});
    ram.set_word(path + PathRecord::kCount, 3);
    ram.set_word(path + PathRecord::kPoints, array);
    for (int32_t k = 0; k < 22; k++) {
        const uint32_t key = plain(key_class, t, 900 + k);
        set_vec(key + neighbour::AnchorPoint::kPoint, {k == 0 ? 2.2f : 1.1f, 0, 0});
    }
    Call(ram).args({t}).run(func_80034294);
    EXPECT_EQ(s32(t + Piece::kKeyCount), 20);
    EXPECT_EQ(s32(t + Piece::kWaypointCount), 3);
    EXPECT_EQ(s32(ram.word(t + Piece::kKeyPoints)), 2) << "nearest waypoint within 0.5";
    EXPECT_EQ(s32(ram.word(t + Piece::kKeyPoints) + 4), 1);
    const uint32_t bare = make(template_class, func_8007F580, puzzle, 119);
    plain(plain_class, bare, 140);   // not its path (139)
    Call(ram).args({bare}).run(func_80034294);
    EXPECT_EQ(s32(bare + Piece::kWaypointCount), 0);
    EXPECT_EQ(ram.word(bare + Piece::kWaypoints), 0u);
    // A child of another id is no template.
    const uint32_t other = make(template_class, func_8007F580, 0, 140);
    EXPECT_EQ(s32(other + Piece::kWaypointCount), 0);
}

TEST_F(Puzzles, AChildOutsideTheTemplateIdsTakesNoTemplateSlot) {
    Options o;
    o.extra_children = {99, 140};
    build(o);
    const uint32_t templates_at = ram.word(puzzle + P::kTemplates);
    EXPECT_NE(ram.word(templates_at - 4 * 19), extras[0]) << "id 99 would have been index -19";
    for (uint32_t i = 0; i < 20; i++) {
        EXPECT_NE(ram.word(templates_at + 4 * i), extras[0]) << i;
        EXPECT_NE(ram.word(templates_at + 4 * i), extras[1]) << i;
    }
    EXPECT_TRUE(listed(extras[0])) << "left in the world";
    EXPECT_TRUE(listed(extras[1]));
    EXPECT_EQ(ram.word(extras[1] + Piece::kPuzzle), 0u);
}

// ---- The train ----

class Trains : public PuzzleWorld {
protected:
    void SetUp() override {
        PuzzleWorld::SetUp();
        plant_parts(4, 0xFu << 26);
    }
    int32_t update() {
        set_time(time() + kDt);
        Call(ram).args({train, std::bit_cast<uint32_t>(kDt)}).run(func_80034A00);
        return s32(train + T::kState);
    }
    float distance() const { return ram.f32(train + T::kDistance); }
    void ride() { set_s32(train + T::kMount + Mount::kMode, Mount::kModeSeated); }
};

TEST_F(Trains, AnOpenRouteEndsInStateThreeAndTheTrainComesBackAtRestAtTwo) {
    ram.set_f32(train_data::kStopDistance, 100.0f);   // never reached
    build();
    ASSERT_EQ(stage(), 2);
    EXPECT_EQ(distance(), 2.0f);
    EXPECT_EQ(update(), T::kWaiting);
    EXPECT_EQ(ram.word(train + T::kMountBound), 1u);
    ride();
    EXPECT_EQ(update(), T::kRunning);
    int32_t s = T::kRunning;
    for (int i = 0; i < 300 && s == T::kRunning; i++) {
        s = update();
        EXPECT_TRUE(std::isfinite(distance())) << "equal heights: q is 0, not 0/0";
    }
    ASSERT_EQ(s, T::kOffRoute);
    EXPECT_GT(distance(), ram.f32(route() + TrackPath::kTotal));
    EXPECT_EQ(ram.word(train + PhysicsBody::kLinearMode), 0u) << "a free body off the route";
    // The rider is made to leave after the delay.
    for (int i = 0; i < 40; i++) update();
    EXPECT_EQ(s32(train + T::kMount + Mount::kMode), Mount::kModeGetUp);
    // Resting with nobody on it: back at 2.0, waiting.
    set_s32(train + T::kMount + Mount::kMode, 0);
    ram.set_word(train + GameObject::kFlags, ram.word(train + GameObject::kFlags) | GameObject::kFlagResting);
    EXPECT_EQ(update(), T::kWaiting);
    EXPECT_EQ(distance(), 2.0f);
    EXPECT_EQ(ram.word(train + PhysicsBody::kLinearMode), PhysicsBody::kModeLocked) << "fixed again";
}

TEST_F(Trains, OnAClosedRouteItNeverPassesTheStopPointInOneStep) {
    build();
    ram.set_word(route() + TrackPath::kLooped, 1);
    ride();
    update();
    update();
    int32_t s = T::kRunning;
    float before = distance();
    int steps = 0;
    for (; steps < 300 && s == T::kRunning; steps++) {
        s = update();
        if (s == T::kRunning) {
            EXPECT_LE(distance(), 6.0f + 1e-4f) << steps;
            EXPECT_GE(distance(), before) << steps;
        }
        before = distance();
    }
    EXPECT_EQ(s, T::kStopped);
    EXPECT_NEAR(distance(), 6.0f, 1e-4f);
    // Stage 2's first stop: flag 6 clear, so the one-shot word clears (no host to start here).
    EXPECT_EQ(s32(train + T::kStopPending), 0);
}

// Departing, the train's start and run sounds (effects 50 and 51) are looping emitters of the
// world that follow it. Past the start ramp the start sound is let go with a fade over 100 steps:
// each sound tick takes a hundredth of its base volume off, and the tick that takes it below 0
// releases it (the tick counted here with the same float steps). Putting the train back at rest
// stops the run sound too.
TEST_F(Trains, ItsSoundsAreWorldEmittersTheStartOneFadesOutAndPuttingItBackFreesBoth) {
    ram.set_f32(train_data::kStopDistance, 100.0f);   // never reached
    ram.set_f32(train_data::kStartFar, 200.0f);
    ram.set_f32(train_data::kRunFar, 200.0f);
    // The running sound's volume curve: 1 at every speed.
    ram.set_f32(train_data::kVolumeCurve, 1.0f);
    ram.set_f32(train_data::kVolumeLimits, 0.0f);
    ram.set_f32(train_data::kVolumeLimits + 4, 1.0f);
    set_f64(train_data::kRunVolumeScale, 1.0);
    build();
    ride();
    ASSERT_EQ(update(), T::kRunning);
    EXPECT_TRUE(emitter_effects().empty()) << "the step that changes the state plays nothing";
    update();
    const uint32_t start = ram.word(train + T::kStartSound), run = ram.word(train + T::kRunSound);
    ASSERT_NE(start, 0u);
    ASSERT_NE(run, 0u);
    EXPECT_EQ(emitter_effects(), (std::vector<uint32_t>{T::kRunEffect, T::kStartEffect}));
    for (uint32_t node : {start, run}) {
        EXPECT_EQ(ram.word(node + SoundEmitter::kFollowed), train);
        EXPECT_NE(ram.word(node + SoundEmitter::kFlags) & SoundEmitter::kLoop, 0u);
    }
    // The run sound starts silent (its base volume is set after it is made): the library plays it
    // from the next sound tick on.
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{T::kStartEffect}));
    EXPECT_EQ(ram.f32(run + SoundEmitter::kBaseVolume), 1.0f);
    sound_tick();
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{T::kStartEffect, T::kRunEffect}));
    // Through the ramp (1 s) the start sound is held; the first step past it lets it fade.
    const float base = ram.f32(start + SoundEmitter::kBaseVolume);
    ASSERT_EQ(base, 1.0f);
    int steps = 0;
    while (ram.word(train + T::kStartSound) != 0 && steps < 60) {
        EXPECT_EQ(ram.f32(start + SoundEmitter::kFadeStep), 0.0f);
        update();
        steps++;
    }
    ASSERT_EQ(ram.word(train + T::kStartSound), 0u);
    EXPECT_EQ(ram.f32(start + SoundEmitter::kFadeStep), base / 100.0f);
    int ticks = 0;
    for (float b = base; b >= 0.0f; b -= base / 100.0f) ticks++;
    ASSERT_GE(ticks, 100);
    for (int t = 1; t < ticks; t++) {
        sound_tick();
        ASSERT_TRUE(emitter_listed(start)) << "tick " << t;
    }
    EXPECT_GT(ram.f32(start + SoundEmitter::kBaseVolume), -base / 100.0f);
    sound_tick();
    EXPECT_FALSE(emitter_listed(start)) << "released on tick " << ticks;
    EXPECT_TRUE(emitter_listed(run));
    // Back at rest: the run sound is stopped and goes at the next tick; the service stops both
    // effects in the library.
    Call(ram).args({train, std::bit_cast<uint32_t>(2.0f)}).run(func_800352E8);
    EXPECT_EQ(ram.word(train + T::kRunSound), 0u);
    EXPECT_EQ(s32(train + T::kState), T::kWaiting);
    sound_tick();
    EXPECT_TRUE(emitter_effects().empty());
    for (int i = 0; i < 4; i++) Call(ram).run(func_8008FC1C);
    EXPECT_EQ(music_library::stopped.size(), 2u);
    EXPECT_TRUE(music_library::playing.empty());
}

TEST_F(Trains, NothingButTheBodyUpdateBelowStageTwo) {
    Options o;
    build(o);
    ram.set_word(puzzle_data::kFirstSlot, 0);
    set_s32(puzzle + P::kStage, 1);
    ride();
    set_s32(train + T::kMountBound, 7);
    const float d = distance();
    for (int i = 0; i < 5; i++) EXPECT_EQ(update(), T::kWaiting);
    EXPECT_EQ(s32(train + T::kMountBound), 7);
    EXPECT_EQ(distance(), d);
}

// ---- The markers ----

class Markers : public PuzzleWorld {
protected:
    void SetUp() override {
        PuzzleWorld::SetUp();
        set_flag(6);
        build();
        player = body(part_class, 0, 1);
        ram.set_word(menu_words::kPlayerObject, player);
        for (size_t k = 0; k < markers.size(); k++) place(markers[k], {static_cast<float>(10 * k), 50, 0});
        set_s32(train + T::kState, T::kRunning);
        Call(ram).args({markers[0], 0}).run(func_80032974);
        take_text();
    }
    void touch(size_t k) {
        place(player, vec(markers[k] + GameObject::kWorldPosition));
        Call(ram).args({markers[k], std::bit_cast<uint32_t>(kDt)}).run(func_80032C74);
    }
    uint32_t player = 0;
};

TEST_F(Markers, AWrongMarkerGivesMessage119AndSound19OnlyOnce) {
    ASSERT_EQ(stage(), 3);
    std::vector<int32_t> asked;
    for (size_t k : {2, 2, 1}) {
        touch(k);
        asked.push_back(take_text());
    }
    EXPECT_EQ(asked, (std::vector<int32_t>{119, -1, -1}));
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{19}));
    EXPECT_LT(s32(puzzle + P::kRunResult), 0);
    touch(0);
    EXPECT_EQ(sounds().size(), 1u) << "a spoilt run counts nothing";
}

TEST_F(Markers, DueMarkersPassTheFlagOnAndTheLastFinishes) {
    touch(0);
    EXPECT_EQ(take_text(), 118);
    EXPECT_EQ(s32(marker_data::kLeft), 2);
    EXPECT_EQ(s32(marker_data::kIndex), 1);
    EXPECT_NE(ram.word(markers[0] + GameObject::kFlags) & GameObject::kFlagHidden, 0u);
    touch(0);
    EXPECT_EQ(sounds().size(), 1u) << "a passed marker never reacts";
    touch(1);
    touch(2);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{18, 18, 18}));
    EXPECT_EQ(stage(), 4);
    for (uint32_t m : markers) EXPECT_NE(ram.word(m + GameObject::kFlags) & GameObject::kFlagHidden, 0u);
}

// ---- The rolling creature ----

class Creatures : public LowerWorld {
protected:
    void SetUp() override {
        LowerWorld::SetUp();
        creature_class = body_class(0, 90)
                             .slot(ObjectClass::kSetUp, func_80037F14, function(func_80037F14))
                             .address();
        part = body_class(1, 91).address();
        ram.set_f32(creature_data::kLooseDistance, 5.0f);
        ram.set_f32(creature_data::kLooseSize, 1.0f);
        ram.set_f32(creature_data::kStray, 20.0f);
        ram.set_f32(creature_data::kNotice, 8.0f);
        ram.set_f32(creature_data::kHomeClose, 1.0f);
        ram.set_f32(creature_data::kScaleToIdle, 1.0f);
        ram.set_f32(creature_data::kScaleFromIdle, 1.0f);
        ram.set_f32(steering_data::kLeashScale, 1.0f);
        player = body(part, 0, 1);
        ram.set_word(player + PhysicsBody::kLinearMode, PhysicsBody::kModeLocked);   // not a loose object
        ram.set_word(menu_words::kPlayerObject, player);
    }
    uint32_t make_creature(const Vec& at) {
        const uint32_t c = body(creature_class, 0, 60);
        place(c, at);
        body(part, c, R::kBallId);
        body(part, c, R::kHeadId);
        body(part, c, R::kBodyPointId);
        set_s32(c + R::kHomeMarkerId, -1);
        return c;
    }
    uint32_t creature_class = 0, part = 0, player = 0;
};

TEST_F(Creatures, ALooseObjectNearbyMakesItStartCarrying) {
    const uint32_t loose = body(part, 0, 70);
    place(loose, {2, 0, 0});
    ram.set_word(loose + PhysicsBody::kLinearMode, 0);
    ram.set_f32(loose + PhysicsBody::kBoundingRadius, 0.5f);
    const uint32_t big = body(part, 0, 71);
    place(big, {1, 0, 0});
    ram.set_word(big + PhysicsBody::kLinearMode, 0);
    ram.set_f32(big + PhysicsBody::kBoundingRadius, 3.0f);
    const uint32_t c = make_creature({0, 0, 0});
    Call(ram).args({c}).run(func_80037F14);
    EXPECT_EQ(s32(c + R::kMode), R::kCarry);
    EXPECT_EQ(ram.word(c + R::kBodyTarget), loose);
    EXPECT_EQ(ram.word(c + R::kBodyMode), 3u);
}

TEST_F(Creatures, StrayingTooFarFromHomeGivesModeFourWhateverTheMode) {
    const uint32_t c = make_creature({0, 0, 0});
    Call(ram).args({c}).run(func_80037F14);
    ASSERT_EQ(s32(c + R::kMode), R::kIdle);
    for (int32_t mode : {R::kIdle, R::kFollow, R::kCarry}) {
        set_s32(c + R::kMode, mode);
        set_vec(c + R::kHome, {0, 0, 0});
        place(c, {30, 0, 0});
        place(player, {30, 1, 0});
        Call(ram).args({c, std::bit_cast<uint32_t>(kDt)}).run(func_800387E8);
        EXPECT_EQ(s32(c + R::kMode), R::kReturn) << mode;
        const Vec v = vec(c + R::kVelocity);
        EXPECT_TRUE(std::isfinite(v[0]) && std::isfinite(v[1])) << mode;
    }
}

} // namespace

extern "C" void func_800875E8(uint8_t*, mivora_context*) { lower_fakes::log.push_back("model load"); }
