// The level's puzzles through the game's own timelines, song requests and sound layer (one case
// for each puzzle that starts, plays, stops or paces a timeline or asks for a song): the code
// lock's opening and its end when found open, the toggle grid's toggles and its solution, the
// four-state watcher, the contact switches' counter with its song, the switch panel's success,
// the touch-timed switch's tracks, the plate counter, the tilting body's settling and the
// proximity animators' track switch and pacing. Timeline definitions are objects of the world; what
// a puzzle started is read from their running records, the songs from the request stack. The
// world, the bodies, the contact records (planted in the bodies' real lists) and the sound layer
// are the game's own; below it the music library is recorded; the controlled actor and the
// level flags are stand-ins (the actors' and level flow's).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/functions.h"
#include "quorix_game/physics.h"
#include "quorix_game/puzzles.h"
#include "quorix_test/level_games.h"
#include "service_world.h"

namespace {

uint32_t controlled_actor = 0;
bool steady_flag = false;

} // namespace

QUORIX_TEST_FAKE void func_8006C7F4(uint8_t*, mivora_context* ctx) { ctx->r2 = quorix::game::sign_extend(controlled_actor); }
QUORIX_TEST_FAKE void func_80042A28(uint8_t*, mivora_context* ctx) { ctx->r2 = (ctx->r4 == 6 && steady_flag) ? 1 : 0; }

namespace {

using namespace service_world;
constexpr uint32_t kArena = 0x80770000;
constexpr float kStep = 1.0f / 30.0f;

class PuzzleServices : public ServiceWorld {
protected:
    void SetUp() override {
        ServiceWorld::SetUp();
        controlled_actor = 0;
        steady_flag = false;
        ram.set_word(kBodyClass + level_slots::kReparent, kFunctions);
        player = body(1);
        ram.set_word(menu_words::kPlayerObject, player);
    }
    // A binding entry {flags, id, 0, field} of a table written as game data; flag 1 searches the
    // whole object array.
    void binding(uint32_t table, int n, int32_t id, uint32_t field, uint32_t flags = 1) {
        ram.set_words(table + 16 * static_cast<uint32_t>(n), {flags, static_cast<uint32_t>(id), 0, field});
    }
    // The player touches the body (a contact in its list).
    void touch(uint32_t b) { planter.plant(b, b, player, player); }

    quorix_test::level_games::ContactPlanter planter{ram, kArena};
    uint32_t player = 0;
};

// Dials show digits by their running timelines' key index; all four matching open the lock: its
// opening plays once. A lock found open at set-up has its opening at its end.
TEST_F(PuzzleServices, TheCodeLockPlaysItsOpeningOnceAndShowsItsEndWhenFoundOpen) {
    namespace L = DigitCodeLock;
    for (const bool found_open : {false, true}) {
        SCOPED_TRACE(found_open ? "found open" : "closed");
        const int32_t base = found_open ? 600 : 500;
        for (int k = 0; k < 4; k++) binding(code_lock_data::kBindings, k, base + 1 + k, L::kDials + 4 * static_cast<uint32_t>(k));
        binding(code_lock_data::kBindings, 4, base + 5, L::kOpeningTimeline);
        const uint32_t lock = body(base);
        uint32_t dials[4];
        for (int k = 0; k < 4; k++) {
            dials[k] = body(base + 1 + k);
            const uint32_t turn = definition(base + 10 + k);
            ram.set_word(dials[k] + L::kDialTimeline, turn);
            Call(ram).args({turn, dials[k], 0xFFFFFFFF, f32_bits(0.0f), f32_bits(0.0f)}).run(func_80024508);
        }
        const uint32_t opening = definition(base + 5, 3.0f);
        ram.set_word(menu_words::kPackedProgress, found_open ? code_lock_data::kOpenBit : 0);
        ram.set_word(lock + L::kCode, 1234);
        Call(ram).args({lock}).run(func_8003CD50);
        if (found_open) {
            ASSERT_EQ(running(opening), 1);
            EXPECT_EQ(timeline_time(opening), 3.0f) << "at its end";
            continue;
        }
        EXPECT_EQ(running(opening), 0);
        const auto show = [&](int k, uint32_t digit) {
            ram.set_word(records(ram.word(dials[k] + L::kDialTimeline)).at(0) + TimelineRecord::kEventIndex, digit);
        };
        const auto update = [&] { Call(ram).args({lock, f32_bits(kStep)}).run(func_8003CF04); };
        for (int k = 0; k < 4; k++) show(k, k == 3 ? 5 : static_cast<uint32_t>(k + 1));
        update();
        EXPECT_EQ(running(opening), 0) << "one dial off";
        show(3, 4);
        update();
        update();
        EXPECT_EQ(running(opening), 1) << "opened once";
        EXPECT_EQ(rate(opening), 1.0f);
        EXPECT_NE(ram.word(menu_words::kPackedProgress) & code_lock_data::kOpenBit, 0u);
    }
}

// The start list toggles its lights, each playing the toggle timeline on its light; the touch
// that lights all nine plays the solved timeline, once.
TEST_F(PuzzleServices, TheToggleGridPlaysEachToggleOnItsLightAndItsSolutionOnce) {
    namespace G = ToggleGridPuzzle;
    for (int i = 0; i < 9; i++) binding(toggle_grid_data::kBindings, i, 450 + i, G::kLights + 12 * static_cast<uint32_t>(i) + G::kLight);
    binding(toggle_grid_data::kBindings, 9, 460, G::kSolvedTimeline);
    binding(toggle_grid_data::kBindings, 10, 461, G::kToggleTimeline);
    for (uint32_t i = 0; i < 9; i++) ram.set_words(toggle_grid_data::kRows + 20 * i, {i, 0xFFFFFFFFu, 0, 0, 0});
    mivora::write_f64(ram, toggle_grid_data::kPressInterval, 0.5);
    const uint32_t grid = new_object(kBaseClass, 0, 449);
    attach(grid);
    uint32_t lights[9];
    for (int i = 0; i < 9; i++) lights[i] = body(450 + i);
    const uint32_t solved = definition(460), toggle = definition(461);
    for (int32_t i : {0, 1, 2, 3, 4, 5, 6, 7}) Call(ram).args({grid, static_cast<uint32_t>(i)}).run(func_8003CFD0);
    Call(ram).args({grid}).run(func_8003CFEC);
    std::vector<uint32_t> toggled = targets(toggle), expected(lights, lights + 8);
    std::sort(toggled.begin(), toggled.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(toggled, expected) << "one record on each toggled light";
    EXPECT_EQ(running(solved), 0);
    touch(lights[8]);
    Call(ram).args({grid}).run(func_8003D15C);
    EXPECT_EQ(running(solved), 1);
    EXPECT_EQ(running(toggle), 9);
    planter.clear(lights[8]);
    set_time(200.0f);
    touch(lights[8]);
    Call(ram).args({grid}).run(func_8003D15C);
    EXPECT_EQ(running(solved), 1) << "solved once";
}

// The watcher plays its timeline when the first three watched objects are in state 2 and the
// fourth is not.
TEST_F(PuzzleServices, TheWatcherPlaysItsTimelineForTheFirstThree) {
    const uint32_t watcher = new_object(kBaseClass, 0, 402);
    attach(watcher);
    uint32_t watched[4];
    for (int k = 0; k < 4; k++) watched[k] = body(QuadStateWatcher::kFirstId + k);
    const uint32_t timeline = definition(QuadStateWatcher::kTimelineId);
    Call(ram).args({watcher}).run(func_8004612C);
    const auto check = [&](std::array<int32_t, 4> states) {
        for (int k = 0; k < 4; k++) ram.set_word(watched[k] + QuadStateWatcher::kWatchedState, static_cast<uint32_t>(states[k]));
        return Call(ram).args({watcher}).run(func_80046198).v0();
    };
    EXPECT_EQ(check({2, 2, 2, 2}), 4);
    EXPECT_EQ(running(timeline), 0);
    EXPECT_EQ(check({2, 2, 2, 0}), 3);
    EXPECT_EQ(running(timeline), 1);
    EXPECT_EQ(rate(timeline), 1.0f);
}

// The first switch turned on asks for song 4, the last turned off drops it; all ten on start the
// counter's timeline, drop the song and sound 26 before the switch's own 18.
TEST_F(PuzzleServices, TheSwitchCounterAsksForItsSongAndStartsItsTimelineAtTen) {
    constexpr uint32_t kSwitchClass = 0x80742000, kCounterClass = 0x80742100, kToucherClass = 0x80742200;
    body_class(kSwitchClass, 95).slot(ObjectClass::kMessage, func_80050C58, function_address::func_80050C58);
    body_class(kCounterClass, 94).slot(ObjectClass::kEvent, func_800414C8, function_address::func_800414C8);
    body_class(kToucherClass, TimedContactSwitch::kToucherClass);
    ram.set_f32(contact_switch_data::kOnDuration, 2.0f);
    ram.set_f32(contact_switch_data::kTimelineRate, 1.0f);
    std::vector<uint32_t> switches;
    // Each made by its constructor (the body's initialiser puts it in the world and clears the id
    // the level's record then gives).
    const auto construct = [&](uint32_t cls, mivora_func_t* constructor, int32_t id) {
        const uint32_t o = new_object(cls);
        Call(ram).args({o, world, 0}).run(constructor);
        ram.set_word(o + GameObject::kId, static_cast<uint32_t>(id));
        return o;
    };
    for (int k = 0; k < 10; k++) switches.push_back(construct(kSwitchClass, func_80041264, 500));
    binding(contact_switch_data::kBindings, 0, 500, SwitchCounter::kSwitches, 1 | 4 | 8);
    binding(contact_switch_data::kBindings, 1, 520, SwitchCounter::kTimeline);
    const uint32_t counter = construct(kCounterClass, func_80041414, 519);
    const uint32_t timeline = definition(520);
    Call(ram).args({counter}).run(func_80041444);
    for (uint32_t k = 0; k < 10; k++) EXPECT_EQ(ram.word(counter + SwitchCounter::kSwitches + 4 * k), switches[k]);
    const uint32_t toucher = body(530, kToucherClass);
    const auto press = [&](uint32_t sw) { Call(ram).args({sw, planter.plant(sw, sw, toucher, toucher), 0}).run(func_8004133C); };
    press(switches[0]);
    press(switches[1]);
    EXPECT_EQ(songs(), (std::vector<int32_t>{SwitchCounter::kSong})) << "asked for once";
    set_time(103.0f);
    for (int k = 0; k < 2; k++) Call(ram).args({switches[static_cast<size_t>(k)], f32_bits(kStep)}).run(func_80041298);
    EXPECT_TRUE(songs().empty());
    music_library::started.clear();
    for (uint32_t sw : switches) press(sw);
    EXPECT_EQ(running(timeline), 1);
    EXPECT_TRUE(songs().empty());
    const std::vector<uint32_t> played = music_library::effects();
    ASSERT_GE(played.size(), 2u);
    EXPECT_EQ(played[played.size() - 2], 26u);
    EXPECT_EQ(played.back(), 18u);
}

// The panel's last press plays its success timeline.
TEST_F(PuzzleServices, TheSwitchPanelsLastPressPlaysItsSuccess) {
    namespace SP = SwitchPanel;
    namespace PS = PanelSwitch;
    ram.set_f32(panel_data::kIdleAtLoad, 1e30f);
    ram.set_f32(panel_data::kIdleAfterReset, 1e30f);
    ram.set_f32(panel_data::kPressRate, 1.0f);
    ram.set_f32(panel_data::kReleaseRate, -1.0f);
    const uint32_t panel = body(379);
    std::vector<uint32_t> switches;
    for (int32_t id : {380, 381}) {
        switches.push_back(body(id));
        ram.set_word(switches.back() + PS::kState, PS::kUp);
    }
    ram.set_f32(panel + SP::kLimit, 10.0f);
    ram.set_f32(panel + SP::kDeadline, 1e30f);
    const uint32_t success = definition(390);
    ram.set_word(panel + SP::kSuccessTimeline, success);
    Call(ram).args({panel}).run(func_800454D8);
    for (size_t i = 0; i < switches.size(); i++) {
        EXPECT_EQ(running(success), 0);
        touch(switches[i]);
        Call(ram).args({switches[i], f32_bits(kStep)}).run(func_80045A54);
    }
    EXPECT_EQ(ram.word(panel + SP::kSolved), 1u);
    EXPECT_EQ(running(success), 1);
    EXPECT_EQ(music_library::effects(), (std::vector<uint32_t>{panel_data::kPressSound, panel_data::kSuccessSound}));
}

// A touch plays the switch-on track forward on the switch and starts the second track; when the
// time is over (the second track no longer running) the on track runs backward from its end.
TEST_F(PuzzleServices, TheTouchTimedSwitchPlaysItsTracksForwardThenBackward) {
    namespace TS = TouchTimedSwitch;
    ram.set_f32(touch_switch_data::kOff, 1e30f);
    ram.set_f32(touch_switch_data::kOnRate, 1.0f);
    ram.set_f32(touch_switch_data::kOffRate, -1.0f);
    const uint32_t linked = body(410), sw = body(411);
    const uint32_t on = definition(412, 2.0f), second = definition(413);
    ram.set_word(sw + TS::kLinkedId, 410);
    ram.set_f32(sw + TS::kOnTime, 5.0f);
    ram.set_f32(sw + TS::kDeadline, 1e30f);
    Call(ram).args({sw}).run(func_80045B88);
    ram.set_word(sw + TS::kOnTimeline, on);
    ram.set_word(sw + TS::kSecondTimeline, second);
    const auto update = [&] { Call(ram).args({sw, f32_bits(kStep)}).run(func_80045C40); };
    touch(sw);
    update();
    ASSERT_EQ(targets(on), std::vector<uint32_t>{sw});
    EXPECT_EQ(rate(on), 1.0f);
    EXPECT_EQ(timeline_time(on), 0.0f);
    EXPECT_EQ(running(second), 1);
    EXPECT_EQ(ram.word(linked + TS::kLinkedWord), 0u);
    planter.clear(sw);
    // Each track's end (message 8 from its record) stops its definition; then the time runs out.
    for (const uint32_t track : {on, second}) {
        Call(ram).args({sw, TimelineMessage::kStopped, track}).run(func_80045BE0);
        EXPECT_EQ(running(track), 0);
    }
    set_time(106.0f);
    update();
    ASSERT_EQ(running(on), 1);
    EXPECT_EQ(rate(on), -1.0f);
    EXPECT_EQ(timeline_time(on), 2.0f) << "from its end";
    EXPECT_EQ(ram.word(linked + TS::kLinkedWord), 1u);
}

// The plate counter starts its timeline on the second press held at once, and only then.
TEST_F(PuzzleServices, ThePlateCounterStartsItsTimelineOnTheSecondPress) {
    namespace TP = TouchPlate;
    namespace PC = PlateCounter;
    ram.set_word(plate_data::kFired, 0);
    ram.set_f32(plate_data::kCounterRate, 1.0f);
    const uint32_t counter = body(420), timeline = definition(421);
    ram.set_word(counter + PC::kTimeline, timeline);
    const auto message = [&](uint32_t m) { Call(ram).args({counter, m, 0}).run(func_80068D14); };
    message(TP::kMessagePressed);
    message(TP::kMessageReleased);
    EXPECT_EQ(running(timeline), 0);
    message(TP::kMessagePressed);
    message(TP::kMessagePressed);
    EXPECT_EQ(running(timeline), 1);
    EXPECT_EQ(ram.word(plate_data::kFired), 1u);
    EXPECT_EQ(music_library::effects(), (std::vector<uint32_t>{18, 114, 18, 20}));
}

// Settling at its container's height, the tilting body starts its timeline once.
TEST_F(PuzzleServices, TheTiltingBodyStartsItsTimelineWhenItSettles) {
    namespace TB = TiltingBody;
    mivora::write_f64(ram, tilting_data::kVerticalSpeed, 0.1);
    mivora::write_f64(ram, tilting_data::kTiltBound, 1.0);
    ram.set_f32(tilting_data::kTiltLimit, 1.0f);
    ram.set_f32(tilting_data::kSettleTolerance, 0.05f);
    ram.set_f32(tilting_data::kTimelineRate, 1.0f);
    ram.set_word(tilting_data::kAtRest, 1);
    ram.set_word(tilting_data::kMovingFrameCount, 0);
    const uint32_t object = body(430), container = body(431), timeline = definition(432);
    ram.set_word(object + TB::kContainer, container);
    ram.set_word(object + TB::kTimeline, timeline);
    ram.set_f32(object + TB::kGain, 0.5f);
    ram.set_f32(object + TB::kReferenceHeight, 10.0f);
    ram.set_f32(container + TB::kContainerHeight, 4.0f);
    for (uint32_t k = 0; k < 9; k++) ram.set_f32(object + GameObject::kWorldRotation + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
    const auto frame = [&](float z, float vz) {
        ram.set_f32(object + GameObject::kWorldPosition + 8, z);
        ram.set_f32(object + GameObject::kVelocity + 8, vz);
        const bool resting = vz == 0.0f;
        ram.set_word(object + GameObject::kFlags, resting ? GameObject::kFlagResting : 0);
        ram.set_word(object + PhysicsBody::kSolverFlags, resting ? PhysicsBody::kFlagBodyResting : 0);
        Call(ram).args({object, f32_bits(kStep)}).run(func_80074DF4);
    };
    for (int i = 0; i < 5; i++) frame(6.0f, -1.0f);
    EXPECT_EQ(running(timeline), 0);
    frame(4.01f, 0.0f);
    EXPECT_EQ(running(timeline), 1);
    EXPECT_EQ(ram.word(object + TB::kSettled), 1u);
    for (int i = 0; i < 6; i++) frame(3.0f, -1.0f);
    frame(3.0f, 0.0f);
    EXPECT_EQ(running(timeline), 1) << "settling is final";
}

// The cycler switches from its away track to its near track at a cycle's end when the actor is
// near (the old one stopped, the new one running on the cycler); the paced animator gives its
// running own timeline the rate of the actor's distance and its second one twice that.
TEST_F(PuzzleServices, TheProximityAnimatorsSwitchAndPaceTheirTimelines) {
    namespace PCY = ProximityCycler;
    namespace PA = DistancePacedAnimator;
    ram.set_f32(animator_data::kNearDistance, 5.0f);
    ram.set_f32(animator_data::kAwayDistance, 8.0f);
    ram.set_f32(animator_data::kTrackRate, 1.0f);
    controlled_actor = body(2);
    const uint32_t cycler = body(450), away = definition(451), near = definition(452);
    ram.set_word(cycler + PCY::kAwayTrack, away);
    ram.set_word(cycler + PCY::kNearTrack, near);
    ram.set_word(cycler + PCY::kState, static_cast<uint32_t>(PCY::kUnset));
    Call(ram).args({cycler, static_cast<uint32_t>(PCY::kAway)}).run(func_80045ED8);
    EXPECT_EQ(targets(away), std::vector<uint32_t>{cycler});
    ram.set_f32(controlled_actor + GameObject::kWorldPosition, 4.0f);
    Call(ram).args({cycler, TimelineMessage::kWrapped, away}).run(func_80045E14);
    EXPECT_EQ(static_cast<int32_t>(ram.word(cycler + PCY::kState)), PCY::kNear);
    EXPECT_EQ(running(away), 0);
    EXPECT_EQ(targets(near), std::vector<uint32_t>{cycler});

    ram.set_f32(animator_data::kSecondOffset, 0.0f);
    ram.set_f32(animator_data::kSecondScale, 2.0f);
    const uint32_t animator = body(453), own = definition(454), second = definition(455);
    ram.set_word(animator + PA::kOwnTimeline, own);
    ram.set_word(animator + PA::kSecondTimeline, second);
    ram.set_f32(animator + PA::kRateC0, 0.5f);
    ram.set_f32(animator + PA::kRateC1, 0.25f);
    ram.set_f32(animator + PA::kLeast, 0.75f);
    ram.set_f32(animator + PA::kGreatest, 2.0f);
    ram.set_f32(animator + PA::kNextSound, 1e30f);
    // Both run (its set-up's part): its own on it, the second on its scope (none here).
    Call(ram).args({own, animator, 0xFFFFFFFF, f32_bits(0.0f), f32_bits(1.0f)}).run(func_80024508);
    Call(ram).args({second, 0, 0xFFFFFFFF, f32_bits(0.0f), f32_bits(1.0f)}).run(func_80024508);
    struct Case {
        float distance;
        bool steady;
        float rate;
    };
    for (const Case& c : {Case{4.0f, false, 1.5f}, Case{20.0f, false, 2.0f}, Case{4.0f, true, 0.75f}}) {
        steady_flag = c.steady;
        ram.set_f32(controlled_actor + GameObject::kWorldPosition, c.distance);
        Call(ram).args({animator, f32_bits(kStep)}).run(func_80045F54);
        ASSERT_EQ(running(own), 1);
        ASSERT_EQ(running(second), 1);
        EXPECT_EQ(rate(own), c.rate) << c.distance;
        EXPECT_EQ(rate(second), 2.0f * c.rate) << c.distance;
    }
}

} // namespace
