// The level's puzzles on a world fixture: the digit code lock (code split, opening once, opened
// again after a set-up that found it open, dials without a running timeline), the toggle grid
// (rows from the row table, touches through contacts planted in the light's real contact list,
// the press interval, the solved timeline, the start list and its limits), the four-state
// watcher and the blink pattern. Binding tables and row tables are written as game data; the
// world and its binding are the game's own; timelines and the body base routines are recorders.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <set>
#include <tuple>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/animation.h"
#include "quorix_game/functions.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/puzzles.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/level_games.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;

// One call captured by the recorder at 45: its three argument registers r4, r5 and r6, which the
// tests read as the timeline definition, the object it plays on and the self id (425 for grid
// toggles).
struct Played {
    uint32_t definition, scope;
    int32_t self;
};
// Every call recorded by func_800249EC, in call order; it is global, so each fixture's SetUp
// clears it before a test runs.
std::vector<Played> played;
// The r4 of each call to func_80024B0C; the found-open code-lock test expects the opening timeline
// to appear here once, during set-up.
std::vector<uint32_t> finished;
// Handler that does nothing, bound to class slots whose effect these tests do not check.
void quiet(uint8_t*, mivora_context*) {}

} // namespace

QUORIX_TEST_FAKE void func_80091C98(uint8_t*, mivora_context*) {}
// Records the three argument registers so tests can check which definition was played, on which
// object and with what self id.
QUORIX_TEST_FAKE void func_800249EC(uint8_t*, mivora_context* ctx) {
    played.push_back({static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5), static_cast<int32_t>(ctx->r6)});
}
// Records only r4, the first argument.
QUORIX_TEST_FAKE void func_80024B0C(uint8_t*, mivora_context* ctx) { finished.push_back(static_cast<uint32_t>(ctx->r4)); }
QUORIX_TEST_FAKE void func_80080E80(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80083734(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80020B6C(uint8_t*, mivora_context*) {}

namespace {

// Fixed guest addresses for the class records, the slot function target and the scratch areas;
// show() spaces the timeline definitions and records 0x100 apart per dial, and the contact
// planters write into kArena.
constexpr uint32_t kBaseClass = 0x80740000, kBodyBase = 0x80740100, kBodyClass = 0x80740200, kFunctions = 0x80741000;
constexpr uint32_t kTimelines = 0x80760000, kRecords = 0x80761000, kArena = 0x80770000;

// Combines gtest with the world fixture, which supplies ram, world, new_object and attach to every
// test below.
class PuzzlesTest : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    // Builds a three-level class chain: any object, then body base, then the concrete body class
    // id 20. All bodies in the tests are made from the concrete class.
    void SetUp() override {
        // The recorders are file-scope globals shared by all tests, so they are emptied first.
        played.clear();
        finished.clear();
        // Root class with an instance size of 0x130; the tests that check a part or target stays
        // untouched compare exactly 0x130 bytes.
        ClassBuilder(ram, kBaseClass).id(ObjectClass::kAnyObjectId).instance_size(0x130).slot(ObjectClass::kMessage, quiet, kFunctions);
        ClassBuilder(ram, kBodyBase).parent(kBaseClass).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody);
        // The pair-exclusion slot points at the game's own func_800508A4 at its real address, so
        // contact pairs go through game code; the other slots are bound to the do-nothing handler.
        ClassBuilder(ram, kBodyClass)
            .parent(kBodyBase)
            .id(20)
            .flags(ObjectClass::kFlagBody)
            .instance_size(0x360)
            .slot(ObjectClass::kMessage, quiet, kFunctions)
            .slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4)
            .slot(ObjectClass::kUnfreeze, quiet, kFunctions)
            .slot(level_slots::kReparent, quiet, kFunctions);
        // Time starts at 100 s, so a deadline set on the first step is 100 plus a duration: 110
        // for the panel's limit of 10 and 105 for a switch's on-time of 5.
        set_time(100.0f);
    }
    // Writes the game time as a float into the frame clock in guest RAM; the routines under test
    // read the current time from there.
    void set_time(float t) { ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, t); }
    // Creates a body of the concrete class with the given id and attaches it to the world;
    // id-based bindings can only find an object after it has been attached.
    uint32_t body(int32_t id) {
        const uint32_t b = new_object(kBodyClass, 0, id);
        attach(b);
        return b;
    }
    // A binding entry {flags, id, 0, field} of a table written as game data; flag 1 searches the
    // whole object array (a body otherwise searches only its own subtree).
    void binding(uint32_t table, int n, int32_t id, uint32_t field, uint32_t flags = 1) {
        // Each entry takes 16 bytes, so entry n starts at table + 16n; for example, entry 4 is at
        // table + 64.
        ram.set_words(table + 16 * static_cast<uint32_t>(n), {flags, static_cast<uint32_t>(id), 0, field});
    }
};

// ---- Digit code lock ----

class CodeLockTest : public PuzzlesTest {
protected:
    // The order matters: the binding table and every bound body must exist, and the code must be
    // stored, before set-up runs func_8003CD50, because set-up resolves the bindings and splits
    // the code into digits.
    void build(int32_t code) {
        namespace L = DigitCodeLock;
        // Dial k (id 440 + k) is bound to the word at kDials + 4k; the opening timeline (id 444)
        // is bound to kOpeningTimeline.
        for (int k = 0; k < 4; k++) binding(code_lock_data::kBindings, k, 440 + k, L::kDials + 4 * static_cast<uint32_t>(k));
        binding(code_lock_data::kBindings, 4, 444, L::kOpeningTimeline);
        lock = body(439);
        for (int k = 0; k < 4; k++) dials[k] = body(440 + k);
        opening = body(444);
        ram.set_word(lock + L::kCode, static_cast<uint32_t>(code));
        Call(ram).args({lock}).run(func_8003CD50);
    }
    // Dial k shows digit d: its timeline definition's first record at key index d.
    void show(int k, int32_t d) {
        // Each dial gets its own definition and record, spaced 0x100 apart; dial 2 uses kTimelines
        // + 0x200 and kRecords + 0x200, which is what the missing-dial test clears.
        const uint32_t def = kTimelines + 0x100 * static_cast<uint32_t>(k), record = kRecords + 0x100 * static_cast<uint32_t>(k);
        ram.set_word(dials[k] + DigitCodeLock::kDialTimeline, def);
        ram.set_word(def + TimelineDefinition::kRecords, record);
        // The digit a dial shows is read as the event index of its definition's first record.
        ram.set_word(record + TimelineRecord::kEventIndex, static_cast<uint32_t>(d));
    }
    // Runs one lock update with a step of 1/30 s.
    void update() { Call(ram).args({lock, f32_bits(1.0f / 30.0f)}).run(func_8003CF04); }
    uint32_t lock = 0, opening = 0, dials[4] = {};
};

TEST_F(CodeLockTest, CodeSplitsIntoFourDigits) {
    struct Case {
        int32_t code;
        int16_t digits[4];
    };
    // The last three digits are single digits and the first one takes everything above them: 12345
    // splits into 12, 3, 4, 5, and 7 splits into 0, 0, 0, 7.
    for (const Case& c : {Case{1234, {1, 2, 3, 4}}, Case{12345, {12, 3, 4, 5}}, Case{7, {0, 0, 0, 7}}}) {
        build(c.code);
        for (uint32_t k = 0; k < 4; k++) {
            EXPECT_EQ(static_cast<int16_t>(ram.half(lock + DigitCodeLock::kDigits + 2 * k)), c.digits[k]) << c.code << " digit " << k;
        }
        // After set-up, with no match seen yet, the state is -1.
        EXPECT_EQ(static_cast<int32_t>(ram.word(lock + DigitCodeLock::kState)), -1);
    }
}

TEST_F(CodeLockTest, OpensOnceWhenTheDialsMatch) {
    // The open bit is cleared so set-up does not find the lock already open.
    ram.set_word(menu_words::kPackedProgress, 0);
    build(1234);
    EXPECT_EQ(ram.word(lock + DigitCodeLock::kOpeningTimeline), opening);
    // Nothing is finished because the lock was not found open.
    EXPECT_TRUE(finished.empty());
    show(0, 1);
    show(1, 2);
    show(2, 3);
    // Dial 3 shows 5 while the code's last digit is 4, so the first update must not play anything.
    show(3, 5);
    update();
    EXPECT_TRUE(played.empty());
    show(3, 4);
    update();
    // The second update after the match must not play again: the lock opens only once, and
    // afterwards its state is 0 and the open bit is set in the packed progress word.
    update();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].definition, opening);
    EXPECT_NE(ram.word(menu_words::kPackedProgress) & code_lock_data::kOpenBit, 0u);
    EXPECT_EQ(ram.word(lock + DigitCodeLock::kState), 0u);
}

TEST_F(CodeLockTest, FoundOpenAtSetUpShowsTheEndAndOpensAgainOnAMatch) {
    // With the open bit already set, set-up finishes the opening timeline right away, which the
    // test reads from finished. A later match still plays it one more time.
    ram.set_word(menu_words::kPackedProgress, code_lock_data::kOpenBit);
    build(1234);
    EXPECT_EQ(finished, (std::vector<uint32_t>{opening}));
    for (int k = 0; k < 4; k++) show(k, k + 1);
    update();
    EXPECT_EQ(played.size(), 1u);
}

TEST_F(CodeLockTest, AMissingDialOrOneWithoutARunningTimelineShowsNoDigit) {
    // Code 0 splits into 0, 0, 0, 0, so dials that all show 0 would match. The test then takes
    // away one dial's reading at a time and expects no play in either case.
    build(0);
    for (int k = 0; k < 4; k++) show(k, 0);
    ram.set_word(kRecords + 0x200 + 0, 0);
    // Dial 2's definition has no records pointer, so that dial reads as showing no digit.
    ram.set_word(kTimelines + 0x200 + TimelineDefinition::kRecords, 0);  // dial 2's timeline is not running
    update();
    EXPECT_TRUE(played.empty());
    // Puts dial 2's definition and record back, so that only the cleared dial 1 below blocks the
    // match.
    show(2, 0);
    ram.set_word(lock + DigitCodeLock::kDials + 4, 0);  // dial 1 missing
    update();
    EXPECT_TRUE(played.empty());
}

// ---- Toggle grid ----

class ToggleGridTest : public PuzzlesTest {
protected:
    // Binds nine lights, the solved timeline and the toggle timeline. It writes one 20-byte row
    // per light, sets the press interval and creates the grid as a plain object rather than a
    // body.
    void SetUp() override {
        PuzzlesTest::SetUp();
        namespace G = ToggleGridPuzzle;
        // Light i's binding fills the kLight field of its 12-byte entry at kLights + 12i; for
        // example, light 3 is at kLights + 36.
        for (int i = 0; i < 9; i++) binding(toggle_grid_data::kBindings, i, 450 + i, G::kLights + 12 * static_cast<uint32_t>(i) + G::kLight);
        binding(toggle_grid_data::kBindings, 9, 460, G::kSolvedTimeline);
        binding(toggle_grid_data::kBindings, 10, 461, G::kToggleTimeline);
        // Row i toggles light i and its right neighbour; row 4 is empty (a negative first entry).
        for (uint32_t i = 0; i < 9; i++) {
            const uint32_t row = toggle_grid_data::kRows + 20 * i;
            // Row i is {i, (i+1) mod 9, -1}, and the -1 ends the row; row 8 is {8, 0, -1}, so it
            // wraps around to light 0.
            ram.set_words(row, {i, (i + 1) % 9, 0xFFFFFFFFu, 0, 0});
        }
        // Row 4 begins with a negative entry, so pressing it toggles nothing, even though the
        // words after it name lights.
        ram.set_words(toggle_grid_data::kRows + 20 * 4, {0xFFFFFFFFu, 1, 2, 3, 5});
        // The press interval is stored as a double of 0.5 s.
        mivora::write_f64(ram, toggle_grid_data::kPressInterval, 0.5);
        grid = new_object(kBaseClass, 0, 449);
        attach(grid);
        for (int i = 0; i < 9; i++) lights[i] = body(450 + i);
        solved = body(460);
        toggle_timeline = body(461);
    }
    // Adds a light index to the start list through func_8003CFD0 and, when asked, returns v0 and
    // v1; the tenth add is refused and returns grid + 36 and 9.
    void append(int32_t index, uint32_t* v0 = nullptr, int32_t* v1 = nullptr) {
        Call c(ram);
        c.args({grid, static_cast<uint32_t>(index)}).run(func_8003CFD0);
        if (v0) *v0 = c.v0u();
        if (v1) *v1 = c.v1();
    }
    // Runs func_8003CFEC, which applies the start list.
    void set_up() { Call(ram).args({grid}).run(func_8003CFEC); }
    // A light counts as lit when the kLit word of its 12-byte entry is non-zero.
    bool lit(int i) const { return ram.word(grid + ToggleGridPuzzle::kLights + 12 * static_cast<uint32_t>(i) + ToggleGridPuzzle::kLit) != 0; }
    // Plants a contact between light i and the player body in the light's own contact list, where
    // the grid's update looks for touches.
    void touch(int i) { planter.plant(lights[i], lights[i], player_body, player_body); }
    void update() { Call(ram).args({grid}).run(func_8003D15C); }
    // Counts only the recorded plays whose definition is the solved body.
    int solved_plays() const {
        int n = 0;
        for (const Played& p : played) n += p.definition == solved;
        return n;
    }

    quorix_test::level_games::ContactPlanter planter{ram, kArena};
    // player_body is a bare address: it is never created as an object and is only written into
    // planted contacts.
    uint32_t grid = 0, solved = 0, toggle_timeline = 0, player_body = 0x80780000, lights[9] = {};
};

TEST_F(ToggleGridTest, StartListTogglesInOrderAndATenthIndexIsRefused) {
    uint32_t v0 = 0;
    int32_t v1 = 0;
    // Start-list set-up toggles single lights, not rows. Light 0 is named twice and ends up off,
    // light 7 is never named and stays off, and each of the nine toggles records one play.
    for (int32_t i : {0, 3, 0, 8, 1, 2, 4, 5, 6}) append(i);
    append(7, &v0, &v1);
    // The refused tenth add returns grid + 4 × 9 in v0 and the count 9 in v1, and kStartCount
    // stays at 9.
    EXPECT_EQ(v0, grid + 4 * 9);
    EXPECT_EQ(v1, 9);
    EXPECT_EQ(ram.word(grid + ToggleGridPuzzle::kStartCount), 9u);
    set_up();
    EXPECT_FALSE(lit(0));  // named twice
    for (int i : {1, 2, 3, 4, 5, 6, 8}) EXPECT_TRUE(lit(i)) << i;
    EXPECT_FALSE(lit(7));
    // Each toggle plays the toggle timeline on its light with self id 425.
    ASSERT_EQ(played.size(), 9u);
    EXPECT_EQ(played[0].definition, toggle_timeline);
    EXPECT_EQ(played[0].scope, lights[0]);
    EXPECT_EQ(played[0].self, 425);
}

TEST_F(ToggleGridTest, LightsOutsideTheNineAreSkipped) {
    // -2 and 9 fall outside lights 0 to 8, so only 4 is toggled and only one play is recorded.
    for (int32_t i : {-2, 9, 4}) append(i);
    set_up();
    EXPECT_TRUE(lit(4));
    EXPECT_EQ(played.size(), 1u);
    // Row 2 becomes {2, 12, -16, 3, -1}. Pressing it toggles light 2, skips 12 because it is out
    // of range, and stops at -16, so light 3 is never reached.
    ram.set_words(toggle_grid_data::kRows + 20 * 2, {2, 12, 0xFFFFFFF0u, 3, 0xFFFFFFFFu});
    // func_8003D064 presses one row, given by its index.
    Call(ram).args({grid, 2}).run(func_8003D064);
    EXPECT_TRUE(lit(2));
    EXPECT_FALSE(lit(3));  // the negative entry ended the row
}

TEST_F(ToggleGridTest, TouchesPressRowsOnceWithinTheIntervalAndSolveOnce) {
    set_up();
    // Light 4's row starts with a negative entry, so the touch plays nothing.
    touch(4);
    update();
    EXPECT_TRUE(played.empty());  // row 4 starts negative
    // Light 4's contact is removed first so that only light 0's touch is pressing.
    planter.clear(lights[4]);
    touch(0);
    // Row 0 toggles lights 0 and 1, and the toggle is stamped with time 100.
    update();
    EXPECT_TRUE(lit(0));
    EXPECT_TRUE(lit(1));
    // 100.4 − 100 = 0.4, which is less than the 0.5 interval, so the contact that is still planted
    // does not press again.
    set_time(100.4f);  // within 0.5 s of light 0's own toggle
    update();
    EXPECT_TRUE(lit(0));
    // 100.6 − 100 = 0.6, which is more than 0.5, so the same contact presses row 0 again and both
    // lights go off.
    set_time(100.6f);
    update();
    EXPECT_FALSE(lit(0));
    EXPECT_FALSE(lit(1));
    // Light all nine but one, then the touch that completes them plays the solved timeline once.
    planter.clear(lights[0]);
    for (int i = 0; i < 9; i++) {
        const uint32_t e = grid + ToggleGridPuzzle::kLights + 12 * static_cast<uint32_t>(i);
        ram.set_word(e + ToggleGridPuzzle::kLit, i == 8 ? 0 : 1);
        // Toggle times of 0 put every light well past the 0.5 s interval at time 100.6.
        ram.set_f32(e + ToggleGridPuzzle::kToggleTime, 0.0f);
    }
    // Row 8 is cut down to {8} so this touch toggles only the last unlit light and does not also
    // toggle light 0.
    ram.set_words(toggle_grid_data::kRows + 20 * 8, {8, 0xFFFFFFFFu, 0, 0, 0});
    touch(8);
    update();
    EXPECT_EQ(solved_plays(), 1);
    // After the solved timeline plays, the grid's kSolvedTimeline field is zeroed; at time 200,
    // with light 8 forced off and its contact still planted, no second solve is played.
    EXPECT_EQ(ram.word(grid + ToggleGridPuzzle::kSolvedTimeline), 0u);
    set_time(200.0f);
    ram.set_word(grid + ToggleGridPuzzle::kLights + 12 * 8 + ToggleGridPuzzle::kLit, 0);
    update();
    EXPECT_EQ(solved_plays(), 1);
}

TEST_F(ToggleGridTest, AContactInWhichTheLightTakesNoPartPressesNothing) {
    set_up();
    // A contact on the light's list whose side A is another body of the same hierarchy.
    const uint32_t other = body(470);
    // Both sides of the contact start as light 0 and another body; side A is then rewritten, so
    // the light takes part on neither side and nothing is pressed.
    planter.plant(lights[0], lights[0], other, other);
    // Follows three words to reach the contact: the light's group slot, then the pair record
    // stored there, then that pair's contact.
    const uint32_t c = ram.word(ram.word(ram.word(lights[0] + PhysicsBody::kGroupSlot)) + PairRecord::kContact);
    ram.set_word(c + ContactRecord::kSideA + ContactRecord::kBody, other);
    update();
    EXPECT_TRUE(played.empty());
}

// ---- Four-state watcher ----

TEST_F(PuzzlesTest, WatcherStartsTheTimelineOnlyForTheFirstThreeInState2) {
    const uint32_t watcher = new_object(kBaseClass, 0, 402);
    attach(watcher);
    uint32_t watched[4];
    for (int k = 0; k < 4; k++) watched[k] = body(403 + k);
    const uint32_t timeline = body(407);
    // Set-up binds watched objects 403 to 406 and timeline 407.
    Call(ram).args({watcher}).run(func_8004612C);
    struct Case {
        int32_t states[4];
        bool starts;
        int32_t counted;
    };
    // The count is the run of watched objects in state 2 counted from the first: {2,2,1,2} gives 2
    // and {0,2,2,2} gives 0. The timeline starts only when that run is exactly three, so all four
    // in state 2 (count 4) starts nothing.
    const Case cases[] = {
        {{2, 2, 2, 0}, true, 3},
        {{0, 2, 2, 2}, false, 0},
        {{2, 2, 2, 2}, false, 4},
        {{2, 2, 1, 2}, false, 2},
    };
    for (const Case& c : cases) {
        played.clear();
        for (int k = 0; k < 4; k++) ram.set_word(watched[k] + QuadStateWatcher::kWatchedState, static_cast<uint32_t>(c.states[k]));
        // The update's v0 is the count.
        EXPECT_EQ(Call(ram).args({watcher}).run(func_80046198).v0(), c.counted);
        EXPECT_EQ(played.size(), c.starts ? 1u : 0u);
        if (c.starts) EXPECT_EQ(played[0].definition, timeline);
    }
    // Without object 407, or with a watched object missing, nothing starts.
    ram.set_word(watcher + QuadStateWatcher::kTimeline, 0);
    for (int k = 0; k < 3; k++) ram.set_word(watched[k] + QuadStateWatcher::kWatchedState, 2);
    ram.set_word(watched[3] + QuadStateWatcher::kWatchedState, 0);
    played.clear();
    EXPECT_EQ(Call(ram).args({watcher}).run(func_80046198).v0(), 3);
    EXPECT_TRUE(played.empty());
    ram.set_word(watcher + QuadStateWatcher::kTimeline, timeline);
    // With the first watched slot empty, counting stops at once and returns 0.
    ram.set_word(watcher + QuadStateWatcher::kWatched, 0);
    EXPECT_EQ(Call(ram).args({watcher}).run(func_80046198).v0(), 0);
    EXPECT_TRUE(played.empty());
}

// ---- Blink pattern ----

TEST_F(PuzzlesTest, BlinkPatternFollowsTheSteadyPart) {
    const uint32_t signal = body(480);
    struct Case {
        int32_t steady;
        std::vector<int> on;
    };
    // Steps 0 to steady + 1 are on, plus 10, 12 and 14. For example, steady 3 gives 0 to 4 and
    // then 10, 12, 14, and steady 0 gives only 0, 1, 10, 12, 14.
    for (const Case& c : {Case{0, {0, 1, 10, 12, 14}}, Case{7, {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14}}, Case{3, {0, 1, 2, 3, 4, 10, 12, 14}}}) {
        ram.set_word(signal + BlinkSignal::kSteady, static_cast<uint32_t>(c.steady));
        ram.set_word(signal + BlinkSignal::kLinked, 0);
        // The step word is reset to -1 before each case, so a case does not begin with the step
        // left over from the case before it.
        ram.set_word(signal + BlinkSignal::kStep, 0xFFFFFFFFu);
        std::vector<int> on;
        for (int s = 0; s < 18; s++) {
            set_time(36.0f + 0.5f * static_cast<float>(s));  // 36 s is a whole pattern (18 steps of 0.5 s) from 0
            Call(ram).args({signal, f32_bits(0.01f)}).run(func_80063BA4);
            // The step follows the time: (36 + 0.5s) / 0.5 = 72 + s, and 72 + s mod 18 = s.
            EXPECT_EQ(static_cast<int32_t>(ram.word(signal + BlinkSignal::kStep)), s);
            if (ram.word(signal + BlinkSignal::kWanted) != 0) on.push_back(s);
        }
        EXPECT_EQ(on, c.on) << "steady " << c.steady;
    }
}

} // namespace

// ---- Timed contact switches and their counter ----

namespace {

// Recorders shared by the switch, panel, plate and tilting tests: sound ids, song pushes and
// drops, and timelines started by counters.
std::vector<uint32_t> switch_sounds;
int song_pushes = 0, song_drops = 0;
std::vector<uint32_t> counter_timelines;

} // namespace

// Records the sound id from r4 and returns 1 in r2.
QUORIX_TEST_FAKE void MusStartEffect2(uint8_t*, mivora_context* ctx) {
    switch_sounds.push_back(static_cast<uint32_t>(ctx->r4));
    ctx->r2 = 1;
}
// Counts only the calls whose r4 is 4.
QUORIX_TEST_FAKE void func_800912A4(uint8_t*, mivora_context* ctx) { song_pushes += ctx->r4 == 4; }
QUORIX_TEST_FAKE void func_800913F0(uint8_t*, mivora_context*) { song_drops++; }
// Records r4, which the counter, plate and tilting tests read as the started timeline.
QUORIX_TEST_FAKE void func_80024508(uint8_t*, mivora_context* ctx) { counter_timelines.push_back(static_cast<uint32_t>(ctx->r4)); }
QUORIX_TEST_FAKE void func_80084704(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_8007F580(uint8_t*, mivora_context*) {}

namespace {

constexpr uint32_t kSwitchClass = 0x80742000, kCounterClass = 0x80742100, kToucherClass = 0x80742200,
                   kDerivedToucher = 0x80742300, kOtherClass = 0x80742400;

class ContactSwitchTest : public PuzzlesTest {
protected:
    void SetUp() override {
        PuzzlesTest::SetUp();
        switch_sounds.clear();
        counter_timelines.clear();
        song_pushes = song_drops = 0;
        // The switch's message slot is the landed broadcast, which reaches the counter's event
        // slot through the listener node the counter's set-up made.
        ClassBuilder(ram, kSwitchClass)
            .parent(kBodyBase)
            .id(95)
            .flags(ObjectClass::kFlagBody)
            .instance_size(0x300)
            .slot(ObjectClass::kMessage, func_80050C58, 0x80050C58)
            .slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4)
            .slot(ObjectClass::kUnfreeze, quiet, kFunctions);
        // The counter receives the switches' broadcasts through its event slot, func_800414C8.
        ClassBuilder(ram, kCounterClass)
            .parent(kBodyBase)
            .id(94)
            .flags(ObjectClass::kFlagBody)
            .instance_size(0x300)
            .slot(ObjectClass::kEvent, func_800414C8, 0x800414C8)
            .slot(ObjectClass::kMessage, quiet, kFunctions)
            .slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4)
            .slot(ObjectClass::kUnfreeze, quiet, kFunctions);
        // kToucherClass carries TimedContactSwitch::kToucherClass as its id, kDerivedToucher has
        // kToucherClass as its parent, and kOtherClass derives only from the body base.
        for (const auto& [at, parent, id] : {std::tuple{kToucherClass, kBodyBase, TimedContactSwitch::kToucherClass},
                                             std::tuple{kDerivedToucher, kToucherClass, 97}, std::tuple{kOtherClass, kBodyBase, 98}}) {
            ClassBuilder(ram, at)
                .parent(parent)
                .id(id)
                .flags(ObjectClass::kFlagBody)
                .instance_size(0x300)
                .slot(ObjectClass::kMessage, quiet, kFunctions)
                .slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4)
                .slot(ObjectClass::kUnfreeze, quiet, kFunctions);
        }
        // A switch stays on for 2 s after its last touch.
        ram.set_f32(contact_switch_data::kOnDuration, 2.0f);
        for (int k = 0; k < 10; k++) {
            switches.push_back(new_object(kSwitchClass, 0, 500 + k));
            attach(switches.back());
            // Each switch runs its set-up, func_80041264, with the world as its argument.
            Call(ram).args({switches.back(), world, 0}).run(func_80041264);
        }
        binding(contact_switch_data::kBindings, 0, 500, SwitchCounter::kSwitches, 1 | 4 | 8);  // every match, kept in the world
        binding(contact_switch_data::kBindings, 1, 520, SwitchCounter::kTimeline);
        counter = new_object(kCounterClass, 0, 519);
        attach(counter);
        timeline = body(520);
        // After creation all ten switch ids are set to 500, so the counter's every-match binding
        // for 500 collects all ten into kSwitches in creation order.
        for (uint32_t sw : switches) ram.set_word(sw + GameObject::kId, 500);
        // Both counter set-ups run before any touch, so the listener is in place when the switches
        // first broadcast.
        Call(ram).args({counter, world, 0}).run(func_80041414);
        Call(ram).args({counter}).run(func_80041444);
    }
    uint32_t toucher(uint32_t cls) {
        const uint32_t t = new_object(cls, 0, 530);
        attach(t);
        return t;
    }
    // Plants a contact between the switch and the toucher, then passes that contact straight to
    // func_8004133C.
    void touch(uint32_t sw, uint32_t by) {
        const uint32_t c = planter.plant(sw, sw, by, by);
        Call(ram).args({sw, c, 0}).run(func_8004133C);
    }
    void update(uint32_t sw) { Call(ram).args({sw, f32_bits(1.0f / 30.0f)}).run(func_80041298); }
    bool on(uint32_t sw) const { return ram.word(sw + TimedContactSwitch::kOn) != 0; }
    int32_t count() const { return static_cast<int32_t>(ram.word(counter + SwitchCounter::kCount)); }

    quorix_test::level_games::ContactPlanter planter{ram, kArena};
    std::vector<uint32_t> switches;
    uint32_t counter = 0, timeline = 0;
};

TEST_F(ContactSwitchTest, OnlyClass96OrDerivedTurnsASwitchOnAndAHeldTouchKeepsItOn) {
    struct Case {
        uint32_t cls;
        bool turns_on;
    };
    // A toucher of an unrelated class leaves the switch off. The toucher class and a class derived
    // from it both turn it on.
    for (const Case& c : {Case{kOtherClass, false}, Case{kToucherClass, true}, Case{kDerivedToucher, true}}) {
        const uint32_t sw = switches[0];
        ram.set_word(sw + TimedContactSwitch::kOn, 0);
        touch(sw, toucher(c.cls));
        EXPECT_EQ(on(sw), c.turns_on) << c.cls;
    }
    // Held: touched every step for longer than the duration, it stays on.
    const uint32_t sw = switches[1], t = toucher(kToucherClass);
    // 150 steps of 1/30 s cover 5 s, more than the 2 s on-time, and the switch stays on because it
    // is touched again every step.
    for (int step = 0; step < 150; step++) {
        set_time(100.0f + static_cast<float>(step) / 30.0f);
        touch(sw, t);
        update(sw);
        ASSERT_TRUE(on(sw)) << step;
    }
    // The last touch was at about 104.97 and this time is 107.1, a gap of about 2.13 s, which is
    // more than 2 s, so the switch goes off.
    set_time(100.0f + 150.0f / 30.0f + 2.1f);
    update(sw);
    EXPECT_FALSE(on(sw));
}

TEST_F(ContactSwitchTest, CounterCountsMessagesWithSongClicksAndTheTenthFinishes) {
    // The counter's switch table holds the ten switches in order.
    for (int k = 0; k < 10; k++) EXPECT_EQ(ram.word(counter + SwitchCounter::kSwitches + 4 * static_cast<uint32_t>(k)), switches[static_cast<size_t>(k)]);
    const uint32_t t = toucher(kToucherClass);
    // The first switch to come on counts 1 and pushes the song once; a second one adds to the
    // count but does not push again.
    touch(switches[0], t);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(song_pushes, 1);
    touch(switches[1], t);
    EXPECT_EQ(song_pushes, 1);
    // Each off clicks (114); the last off ends the song.
    set_time(103.0f);
    switch_sounds.clear();
    update(switches[0]);
    EXPECT_EQ(switch_sounds, (std::vector<uint32_t>{114}));
    EXPECT_EQ(song_drops, 0);
    // The last switch going off brings the count to 0 and drops the song.
    update(switches[1]);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(song_drops, 1);
    // All ten on: the timeline, sound 26, and the counter is deaf from then on.
    switch_sounds.clear();
    // The tenth switch on starts the counter's timeline exactly once and drops the song again.
    for (uint32_t sw : switches) touch(sw, t);
    EXPECT_EQ(count(), 10);
    EXPECT_EQ(counter_timelines, (std::vector<uint32_t>{timeline}));
    // The tenth message sounds 26 inside the switch's change, before the switch's own 18.
    ASSERT_GE(switch_sounds.size(), 2u);
    EXPECT_EQ(switch_sounds[switch_sounds.size() - 2], 26u);
    EXPECT_EQ(switch_sounds.back(), 18u);
    EXPECT_EQ(song_drops, 2);
    set_time(200.0f);
    // Once finished, the counter ignores the switches turning off at time 200: the count stays 10
    // and no second timeline starts.
    for (uint32_t sw : switches) update(sw);
    EXPECT_EQ(count(), 10);
    EXPECT_EQ(counter_timelines.size(), 1u);
}

} // namespace

// ---- Timed switch panel ----

namespace {

// Objects the player is touching; func_800830D0 answers 1 for any r4 in this set.
std::set<uint32_t> touched;  // objects the player touches

} // namespace

QUORIX_TEST_FAKE void func_800830D0(uint8_t*, mivora_context* ctx) { ctx->r2 = touched.count(static_cast<uint32_t>(ctx->r4)) != 0 ? 1 : 0; }
// Each record holds r4 and the word at r29 + 16, which the tests read as float rate bits.
std::vector<std::array<uint32_t, 2>> rate_changes;  // definition, rate bits
QUORIX_TEST_FAKE void func_80024938(uint8_t* rdram, mivora_context* ctx) {
    rate_changes.push_back({static_cast<uint32_t>(ctx->r4), mivora::read_u32(rdram, static_cast<uint32_t>(ctx->r29) + 16)});
}
QUORIX_TEST_FAKE void func_80024BF8(uint8_t*, mivora_context*) {}
// The record answered by func_8002490C, sign-extended into r2; 0 means none.
uint32_t second_record = 0;  // the record the second track's lookup answers, or 0
std::vector<uint32_t> linked_releases;
QUORIX_TEST_FAKE void func_8002490C(uint8_t*, mivora_context* ctx) { ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(second_record))); }
// Records each object released, taken from r4.
QUORIX_TEST_FAKE void func_8009BEB0(uint8_t*, mivora_context* ctx) { linked_releases.push_back(static_cast<uint32_t>(ctx->r4)); }

namespace {

namespace SP = SwitchPanel;
namespace PS = PanelSwitch;

class SwitchPanelTest : public PuzzlesTest {
protected:
    // The idle times and the panel deadline are set to 1e30 so they never come due during a test.
    // Object 382 is never created, so the panel's id run stops after 381.
    void SetUp() override {
        PuzzlesTest::SetUp();
        touched.clear();
        switch_sounds.clear();
        ram.set_f32(panel_data::kIdleAtLoad, 1e30f);
        ram.set_f32(panel_data::kIdleAfterReset, 1e30f);
        ram.set_f32(panel_data::kPressRate, 1.0f);
        ram.set_f32(panel_data::kReleaseRate, -1.0f);
        player = body(1);
        ram.set_word(menu_words::kPlayerObject, player);
        panel = body(379);
        for (int32_t id : {380, 381, 383}) {
            const uint32_t sw = body(id);
            ram.set_word(sw + PS::kState, PS::kUp);
            switches.push_back(sw);
        }
        ram.set_f32(panel + SP::kLimit, 10.0f);
        ram.set_f32(panel + SP::kDeadline, 1e30f);
        success = body(390);
        ram.set_word(panel + SP::kSuccessTimeline, success);
        // Set-up func_800454D8 finds the panel's switches by id and links each found switch back
        // to the panel.
        Call(ram).args({panel}).run(func_800454D8);
    }
    void update_switch(size_t i) { Call(ram).args({switches[i], f32_bits(1.0f / 30.0f)}).run(func_80045A54); }
    void update_panel() { Call(ram).args({panel, f32_bits(1.0f / 30.0f)}).run(func_8004570C); }
    int32_t pressed() const { return static_cast<int32_t>(ram.word(panel + SP::kPressedCount)); }

    uint32_t player = 0, panel = 0, success = 0;
    std::vector<uint32_t> switches;
};

TEST_F(SwitchPanelTest, IdsUpToTheFirstMissingGiveTheSwitchesAndPressesCountOnce) {
    // Ids 380 and 381 are found; 383 comes after the missing 382, so it gets no panel.
    EXPECT_EQ(ram.word(panel + SP::kFound), 2u);
    EXPECT_EQ(ram.word(switches[1] + PS::kPanel), panel);
    EXPECT_EQ(ram.word(switches[2] + PS::kPanel), 0u);  // 383 lies past the missing 382
    touched.insert(switches[0]);
    update_switch(0);
    // A second update with the switch still touched does not count a second press.
    update_switch(0);
    EXPECT_EQ(pressed(), 1);
    EXPECT_EQ(switch_sounds, (std::vector<uint32_t>{18}));
    // The first press starts the limit: 100 + 10 = 110.
    EXPECT_EQ(ram.f32(panel + SP::kDeadline), 110.0f);
    EXPECT_EQ(static_cast<int32_t>(ram.word(switches[0] + PS::kState)), PS::kGoingDown);
    // The switch the panel does not know presses nothing.
    touched.insert(switches[2]);
    update_switch(2);
    EXPECT_EQ(pressed(), 1);
    // The last press sounds 26, not 18, and solves the panel.
    touched.insert(switches[1]);
    played.clear();
    // The second of two found switches is the last press, so it sounds 26, marks the panel solved
    // and plays the success timeline.
    update_switch(1);
    EXPECT_EQ(switch_sounds, (std::vector<uint32_t>{18, 26}));
    EXPECT_EQ(ram.word(panel + SP::kSolved), 1u);
    EXPECT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].definition, success);
    // The limit still runs out: every switch comes back up, the count restarts, solved stays.
    touched.clear();
    // At 109 the limit of 110 has not passed, so the count stays 2.
    set_time(109.0f);
    update_panel();
    EXPECT_EQ(pressed(), 2);
    // At 111 the limit has passed: the count goes back to 0, 114 sounds, the switches start going
    // up and the deadline returns to 1e30, while solved stays 1.
    set_time(111.0f);
    update_panel();
    EXPECT_EQ(pressed(), 0);
    EXPECT_EQ(switch_sounds.back(), 114u);
    EXPECT_EQ(static_cast<int32_t>(ram.word(switches[0] + PS::kState)), PS::kGoingUp);
    EXPECT_EQ(ram.word(panel + SP::kSolved), 1u);
    EXPECT_EQ(ram.f32(panel + SP::kDeadline), 1e30f);
}

TEST_F(SwitchPanelTest, TouchingThePanelWhileTheLimitRunsResetsIt) {
    touched.insert(switches[0]);
    update_switch(0);
    touched.clear();
    // With the limit running, a touch on the panel resets the presses at once.
    touched.insert(panel);
    set_time(101.0f);
    update_panel();
    EXPECT_EQ(pressed(), 0);
    EXPECT_EQ(switch_sounds.back(), 114u);
    // Without a running limit touching it does nothing.
    switch_sounds.clear();
    // The limit is no longer running, so the same touch does nothing.
    update_panel();
    EXPECT_TRUE(switch_sounds.empty());
}

} // namespace

// ---- Touch-timed switch ----

namespace {

namespace TS = TouchTimedSwitch;
constexpr uint32_t kSecondRecord = 0x80765000;

class TouchTimedSwitchTest : public PuzzlesTest {
protected:
    // The switch is linked by id 410 and has an on-time of 5 s. Set-up func_80045B88 resolves the
    // linked object and sets its linked word to 1.
    void SetUp() override {
        PuzzlesTest::SetUp();
        touched.clear();
        linked_releases.clear();
        second_record = 0;
        ram.set_f32(touch_switch_data::kOff, 1e30f);
        player = body(1);
        ram.set_word(menu_words::kPlayerObject, player);
        linked = body(410);
        sw = body(411);
        ram.set_word(sw + TS::kLinkedId, 410);
        ram.set_f32(sw + TS::kOnTime, 5.0f);
        ram.set_f32(sw + TS::kDeadline, 1e30f);
        Call(ram).args({sw}).run(func_80045B88);
    }
    void update() { Call(ram).args({sw, f32_bits(1.0f / 30.0f)}).run(func_80045C40); }
    uint32_t player = 0, linked = 0, sw = 0;
};

TEST_F(TouchTimedSwitchTest, ATouchWhileOnDoesNotExtendAndAHoldingSecondTrackKeepsItOn) {
    EXPECT_EQ(ram.word(sw + TS::kLinked), linked);
    EXPECT_EQ(ram.word(linked + TS::kLinkedWord), 1u);
    touched.insert(sw);
    update();
    // A touch at 100 sets the deadline to 105 and clears the linked word.
    EXPECT_EQ(ram.f32(sw + TS::kDeadline), 105.0f);
    EXPECT_EQ(ram.word(linked + TS::kLinkedWord), 0u);
    set_time(103.0f);
    update();
    EXPECT_EQ(ram.f32(sw + TS::kDeadline), 105.0f);  // not extended
    touched.clear();
    // A second track whose record's byte +0x14 is 0 holds the switch on past its time.
    ram.set_word(sw + TS::kSecondTimeline, 0x80766000);
    // The second track's lookup now answers kSecondRecord; while its still byte is 0, the switch
    // stays on at 106, past its deadline of 105.
    second_record = kSecondRecord;
    ram.set_byte(kSecondRecord + TimelineRecord::kStill, 0);
    set_time(106.0f);
    update();
    EXPECT_EQ(ram.f32(sw + TS::kDeadline), 105.0f);
    EXPECT_TRUE(linked_releases.empty());
    // With the still byte at 1 the switch goes off: the deadline is back to 1e30, the linked
    // object is released once and its word returns to 1.
    ram.set_byte(kSecondRecord + TimelineRecord::kStill, 1);
    update();
    EXPECT_EQ(ram.f32(sw + TS::kDeadline), 1e30f);
    EXPECT_EQ(linked_releases, (std::vector<uint32_t>{linked}));
    EXPECT_EQ(ram.word(linked + TS::kLinkedWord), 1u);
}

TEST_F(TouchTimedSwitchTest, WithoutItsLinkedObjectOnlyTheTracksPlay) {
    const uint32_t lone = body(412);
    // No object has id 499, so kLinked stays 0 after set-up.
    ram.set_word(lone + TS::kLinkedId, 499);
    ram.set_f32(lone + TS::kOnTime, 5.0f);
    ram.set_f32(lone + TS::kDeadline, 1e30f);
    ram.set_word(lone + TS::kSecondTimeline, 0x80766000);
    Call(ram).args({lone}).run(func_80045B88);
    EXPECT_EQ(ram.word(lone + TS::kLinked), 0u);
    touched.insert(lone);
    played.clear();
    // The touch still sets the deadline to 100 + 5 = 105 and plays one track.
    Call(ram).args({lone, f32_bits(1.0f / 30.0f)}).run(func_80045C40);
    EXPECT_EQ(ram.f32(lone + TS::kDeadline), 105.0f);
    EXPECT_EQ(played.size(), 1u);
    touched.clear();
    set_time(106.0f);
    // At 106 the switch goes off with no linked release, since second_record is 0 in this test.
    Call(ram).args({lone, f32_bits(1.0f / 30.0f)}).run(func_80045C40);
    EXPECT_EQ(ram.f32(lone + TS::kDeadline), 1e30f);
    EXPECT_TRUE(linked_releases.empty());
}

} // namespace

// ---- Touch plates and their counter ----

namespace {

namespace TP = TouchPlate;
namespace PC = PlateCounter;

TEST_F(PuzzlesTest, PlateCounterClicksChimesOnTheSecondAndFallsSilentOnceFired) {
    switch_sounds.clear();
    counter_timelines.clear();
    // kFired is a shared word and must be 0 for the counter to fire.
    ram.set_word(plate_data::kFired, 0);
    const uint32_t counter = body(420), timeline = body(421);
    ram.set_word(counter + PC::kTimeline, timeline);
    // Sends message m, with argument 0, to the counter's handler func_80068D14.
    auto message = [&](uint32_t m) { Call(ram).args({counter, m, 0}).run(func_80068D14); };
    message(TP::kMessagePressed);
    message(TP::kMessageReleased);
    EXPECT_EQ(switch_sounds, (std::vector<uint32_t>{18, 114}));
    message(TP::kMessagePressed);
    // The second press in a row fires the timeline and sets kFired; it sounds 20 instead of 18.
    message(TP::kMessagePressed);
    EXPECT_EQ(counter_timelines, (std::vector<uint32_t>{timeline}));
    EXPECT_EQ(ram.word(plate_data::kFired), 1u);
    message(TP::kMessagePressed);  // a third at once
    EXPECT_EQ(switch_sounds, (std::vector<uint32_t>{18, 114, 18, 20, 18}));
    // After firing, a release makes no sound but still lowers the count: presses bring it to 3 and
    // this release brings it to 2.
    message(TP::kMessageReleased);
    EXPECT_EQ(switch_sounds.size(), 5u);  // silent once fired
    EXPECT_EQ(static_cast<int32_t>(ram.word(counter + PC::kCount)), 2);
}

TEST_F(PuzzlesTest, APlatePressesForAToucherWhoseGapIsAtMostItsReach) {
    // Radii 1 and 0.5 plus a reach of 0.5 put the edge case at a distance of 2.0: 2.0 presses and
    // 2.01 does not.
    const uint32_t plate = body(422), toucher = body(423);
    ram.set_f32(plate + PhysicsBody::kSphereRadius, 1.0f);
    ram.set_f32(toucher + PhysicsBody::kBoundingRadius, 0.5f);
    ram.set_f32(toucher + TP::kToucherReach, 0.5f);
    ram.set_word(plate + TP::kTimeline, 0x80766000);
    constexpr uint32_t kArgument = 0x80767000;
    // The contact argument is two words: the toucher, then the plate.
    ram.set_words(kArgument, {toucher, plate});
    struct Case {
        float distance;
        bool presses;
    };
    for (const Case& c : {Case{2.01f, false}, Case{2.0f, true}, Case{0.5f, true}}) {
        ram.set_word(plate + TP::kState, TP::kUp);
        // Places the toucher c.distance along x; the state is reset to up before each case.
        ram.set_f32(toucher + GameObject::kWorldPosition, c.distance);
        counter_timelines.clear();
        Call(ram).args({plate, TP::kMessageContact, kArgument}).run(func_80068A94);
        EXPECT_EQ(static_cast<int32_t>(ram.word(plate + TP::kState)), c.presses ? TP::kPressed : TP::kUp) << c.distance;
        EXPECT_EQ(counter_timelines.size(), c.presses ? 1u : 0u);
    }
}

} // namespace

// ---- Tilting body ----

namespace {

std::vector<uint32_t> move_sounds;

} // namespace

// Records the sound id from r5 and returns a fixed handle in r2.
QUORIX_TEST_FAKE void func_8009067C(uint8_t*, mivora_context* ctx) {
    move_sounds.push_back(static_cast<uint32_t>(ctx->r5));
    ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(0x80799000)));
}

namespace {

namespace TB = TiltingBody;

class TiltingBodyTest : public PuzzlesTest {
protected:
    void SetUp() override {
        PuzzlesTest::SetUp();
        switch_sounds.clear();
        counter_timelines.clear();
        move_sounds.clear();
        mivora::write_f64(ram, tilting_data::kVerticalSpeed, 0.1);
        mivora::write_f64(ram, tilting_data::kTiltBound, 1.0);
        ram.set_f32(tilting_data::kTiltLimit, 1.0f);
        ram.set_f32(tilting_data::kSettleTolerance, 0.05f);
        ram.set_word(tilting_data::kAtRest, 1);
        ram.set_word(tilting_data::kMovingFrameCount, 0);
        object = body(430);
        container = body(431);
        ram.set_word(object + TB::kContainer, container);
        ram.set_word(object + TB::kTimeline, 0x80766000);
        ram.set_f32(object + TB::kGain, 0.5f);
        ram.set_f32(object + TB::kReferenceHeight, 10.0f);
        ram.set_f32(container + TB::kContainerHeight, 4.0f);
        // Sets the 3×3 world rotation to identity: elements 0, 4 and 8 are 1, since k mod 4 is 0
        // only for those.
        for (uint32_t k = 0; k < 9; k++) ram.set_f32(object + GameObject::kWorldRotation + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
    }
    // One frame at height z with vertical velocity vz; a zero vz also sets both resting flags.
    void frame(float z, float vz) {
        ram.set_f32(object + GameObject::kWorldPosition + 8, z);
        ram.set_f32(object + GameObject::kVelocity + 8, vz);
        const bool resting = vz == 0.0f;
        ram.set_word(object + GameObject::kFlags, resting ? GameObject::kFlagResting : 0);
        ram.set_word(object + PhysicsBody::kSolverFlags, resting ? PhysicsBody::kFlagBodyResting : 0);
        Call(ram).args({object, f32_bits(1.0f / 30.0f)}).run(func_80074DF4);
    }
    uint32_t object = 0, container = 0;
};

TEST_F(TiltingBodyTest, MoveSoundAfterMoreThanThreeFramesOncePerRestAndSettlingIsFinal) {
    // Moving frames 1 to 4 count up to 4 and stay quiet; the fifth is more than three, so it
    // sounds 94.
    for (int i = 0; i < 4; i++) frame(9.0f, -1.0f);
    EXPECT_TRUE(move_sounds.empty());  // frames 1..4 count up to 4
    frame(9.0f, -1.0f);
    EXPECT_EQ(move_sounds, (std::vector<uint32_t>{94}));
    // Moving on after the sound does not sound 94 again until the body has rested.
    frame(8.0f, -1.0f);
    EXPECT_EQ(move_sounds.size(), 1u);  // once per rest
    // The first rest sounds 19, and resting again makes no further sound.
    frame(8.0f, 0.0f);
    EXPECT_EQ(switch_sounds, (std::vector<uint32_t>{19}));
    frame(8.0f, 0.0f);
    EXPECT_EQ(switch_sounds.size(), 1u);
    // At the container's height: 18 and the timeline, then only the tilt.
    for (int i = 0; i < 5; i++) frame(6.0f, -1.0f);
    EXPECT_EQ(move_sounds.size(), 2u);
    // |4.01 − 4.0| = 0.01 is within the 0.05 tolerance, so the body settles: 18 sounds, the
    // timeline starts and kSettled becomes 1.
    frame(4.01f, 0.0f);
    EXPECT_EQ(switch_sounds, (std::vector<uint32_t>{19, 18}));
    EXPECT_EQ(counter_timelines.size(), 1u);
    EXPECT_EQ(ram.word(object + TB::kSettled), 1u);
    // Once settled, moving and resting make no more sounds.
    for (int i = 0; i < 6; i++) frame(3.0f, -1.0f);
    frame(3.0f, 0.0f);
    EXPECT_EQ(move_sounds.size(), 2u);
    EXPECT_EQ(switch_sounds.size(), 2u);
}

TEST_F(TiltingBodyTest, TheTiltFollowsTheSinkAndWithoutABoundPartNothingIsWritten) {
    const uint32_t part = body(432);
    ram.set_word(object + TB::kPart, part);
    for (uint32_t k = 0; k < 9; k++) ram.set_f32(object + TB::kPartRotation + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
    frame(10.0f, 0.0f);  // at the reference height: no tilt
    EXPECT_FLOAT_EQ(ram.f32(part + GameObject::kHomeRotation), 1.0f);
    // A sink of 10 − 9 = 1 times a gain of 0.5 gives a tilt of 0.5 rad about x, so rotation
    // element 4 (byte offset 16) becomes cos 0.5 ≈ 0.878.
    frame(9.0f, 0.0f);  // 0.5 rad about the object's x axis
    EXPECT_NEAR(ram.f32(part + GameObject::kHomeRotation + 16), std::cos(0.5f), 1e-3f);
    ram.set_word(object + TB::kPart, 0);
    // With kPart cleared, the part's first 0x130 bytes must stay unchanged.
    const std::vector<uint8_t> before = ram.bytes(part, 0x130);
    frame(7.0f, 0.0f);
    EXPECT_EQ(ram.bytes(part, 0x130), before);
}

} // namespace

// ---- Tether anchor ----

namespace {

std::vector<std::array<uint32_t, 3>> beam_modes;

} // namespace

// Returns a fixed beam handle in r2.
QUORIX_TEST_FAKE void func_80047DB8(uint8_t*, mivora_context* ctx) { ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(0x80768000))); }
// Records r4 to r6: the beam and the two arguments passed with it.
QUORIX_TEST_FAKE void func_80048DA4(uint8_t*, mivora_context* ctx) {
    beam_modes.push_back({static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5), static_cast<uint32_t>(ctx->r6)});
}

namespace {

namespace TA = TetherAnchor;

TEST_F(PuzzlesTest, TetherAnchorPullsItsTargetAndLetsGoWhenStretchedTooFar) {
    beam_modes.clear();
    ram.set_f32(tether_data::kStartWeight, 1.0f);
    const uint32_t target = body(441);
    ram.set_f32(target + GameObject::kWorldPosition + 8, 3.0f);
    // Creates an anchor with the given target id and runs set-up func_80041638; the anchor is
    // stretched 1.5 along x, within its maximum length of 4.
    auto anchor_for = [&](int32_t id) {
        const uint32_t a = body(440);
        ram.set_word(a + TA::kTargetId, static_cast<uint32_t>(id));
        ram.set_f32(a + TA::kPullDirection + 8, 1.0f);
        ram.set_f32(a + TA::kPull + 4, 2.0f);  // k = 2 d
        ram.set_f32(a + TA::kLow, 0.0f);
        ram.set_f32(a + TA::kHigh, 5.0f);
        ram.set_f32(a + TA::kMaxLength, 4.0f);
        ram.set_f32(a + GameObject::kWorldPosition, 1.5f);  // stretched 1.5 from its start
        Call(ram).args({a}).run(func_80041638);
        return a;
    };
    const uint32_t anchor = anchor_for(441);
    EXPECT_EQ(ram.word(anchor + TA::kTarget), target);
    Call(ram).args({anchor, f32_bits(1.0f / 30.0f)}).run(func_8004178C);
    // The pull is 2 × 1.5 = 3 along z, so the target's home z goes from 3 to 6.
    EXPECT_FLOAT_EQ(ram.f32(target + GameObject::kHomePosition + 8), 3.0f + 3.0f);
    // Stretched past its length: the beam holding it lets go, nothing is pulled.
    ram.set_f32(anchor + GameObject::kWorldPosition, 4.5f);
    Call(ram).args({anchor, f32_bits(1.0f / 30.0f)}).run(func_8004178C);
    EXPECT_EQ(beam_modes, (std::vector<std::array<uint32_t, 3>>{{0x80768000, 0, 0}}));
    // A target the level lacks is absent: no pull.
    const uint32_t lone = anchor_for(499);
    EXPECT_EQ(ram.word(lone + TA::kTarget), 0u);
    const std::vector<uint8_t> before = ram.bytes(target, 0x130);
    Call(ram).args({lone, f32_bits(1.0f / 30.0f)}).run(func_8004178C);
    EXPECT_EQ(ram.bytes(target, 0x130), before);
}

} // namespace

// ---- Proximity animators ----

namespace {

uint32_t controlled_actor = 0;
bool steady_flag = false;
std::vector<uint32_t> cycler_tracks;

} // namespace

// Returns whichever body the test has stored in controlled_actor.
QUORIX_TEST_FAKE void func_8006C7F4(uint8_t*, mivora_context* ctx) {
    ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(controlled_actor)));
}
// Answers 1 only when asked about flag 6 while steady_flag is set.
QUORIX_TEST_FAKE void func_80042A28(uint8_t*, mivora_context* ctx) { ctx->r2 = (ctx->r4 == 6 && steady_flag) ? 1 : 0; }
QUORIX_TEST_FAKE void func_80024C80(uint8_t*, mivora_context* ctx) { cycler_tracks.push_back(static_cast<uint32_t>(ctx->r4)); }

namespace {

namespace PCY = ProximityCycler;
namespace PA = DistancePacedAnimator;

TEST_F(PuzzlesTest, CyclerSwitchesTracksAtCycleEndsWithTwoDistances) {
    cycler_tracks.clear();
    ram.set_f32(animator_data::kNearDistance, 5.0f);
    ram.set_f32(animator_data::kAwayDistance, 8.0f);
    controlled_actor = body(2);
    const uint32_t cycler = body(450);
    ram.set_word(cycler + PCY::kAwayTrack, 0x80769000);
    ram.set_word(cycler + PCY::kNearTrack, 0x80769100);
    ram.set_word(cycler + PCY::kState, static_cast<uint32_t>(PCY::kUnset));
    // Start-up with kAway sets the away state and starts the away track, which is the first entry
    // in cycler_tracks.
    Call(ram).args({cycler, static_cast<uint32_t>(PCY::kAway)}).run(func_80045ED8);
    struct Case {
        float distance;
        uint32_t ended;
        int32_t state;
    };
    // The cycler switches only when the track that just wrapped is the running one. It goes near
    // below 5 and away only above 8, so distances between 5 and 8 keep the current state.
    const Case cases[] = {
        {6.0f, 0x80769000, PCY::kAway},  // between the distances: stays away
        {4.0f, 0x80769100, PCY::kAway},  // near, but the ended track is not the running one's pair
        {4.0f, 0x80769000, PCY::kNear},
        {7.0f, 0x80769100, PCY::kNear},  // not yet past the away distance
        {9.0f, 0x80769100, PCY::kAway},
    };
    for (const Case& c : cases) {
        ram.set_f32(controlled_actor + GameObject::kWorldPosition, c.distance);
        Call(ram).args({cycler, TimelineMessage::kWrapped, c.ended}).run(func_80045E14);
        EXPECT_EQ(static_cast<int32_t>(ram.word(cycler + PCY::kState)), c.state) << c.distance;
    }
    // One track starts at start-up and one at each of the two switches: away, near, away.
    EXPECT_EQ(cycler_tracks, (std::vector<uint32_t>{0x80769000, 0x80769100, 0x80769000}));
    // Cleared so later tests do not get this body from func_8006C7F4.
    controlled_actor = 0;
}

TEST_F(PuzzlesTest, PacedAnimatorRateFollowsTheDistanceOrTheSteadyFlag) {
    rate_changes.clear();
    move_sounds.clear();
    ram.set_f32(animator_data::kSecondOffset, 0.0f);
    ram.set_f32(animator_data::kSecondScale, 2.0f);
    controlled_actor = body(2);
    const uint32_t animator = body(451);
    ram.set_word(animator + PA::kOwnTimeline, 0x80769200);
    ram.set_word(animator + PA::kSecondTimeline, 0x80769300);
    ram.set_f32(animator + PA::kRateC0, 0.5f);
    ram.set_f32(animator + PA::kRateC1, 0.25f);
    ram.set_f32(animator + PA::kLeast, 0.75f);
    ram.set_f32(animator + PA::kGreatest, 2.0f);
    ram.set_f32(animator + PA::kNextSound, 1e30f);
    struct Case {
        float distance;
        bool steady;
        float rate;
    };
    // The rates fit 0.5 + 0.25 × distance limited to 0.75 to 2.0: distance 4 gives 1.5, 0 gives
    // 0.75 and 20 gives 2.0; the steady flag gives 0.75 at distance 4.
    for (const Case& c : {Case{0.0f, false, 0.75f}, Case{4.0f, false, 1.5f}, Case{20.0f, false, 2.0f}, Case{4.0f, true, 0.75f}}) {
        rate_changes.clear();
        steady_flag = c.steady;
        ram.set_f32(controlled_actor + GameObject::kWorldPosition, c.distance);
        Call(ram).args({animator, f32_bits(1.0f / 30.0f)}).run(func_80045F54);
        ASSERT_EQ(rate_changes.size(), 2u);
        EXPECT_EQ(rate_changes[0][0], 0x80769200u);
        EXPECT_EQ(bits_f32(rate_changes[0][1]), c.rate) << c.distance;
        // The second timeline's rate is the first times the second scale of 2, plus an offset of
        // 0.
        EXPECT_EQ(bits_f32(rate_changes[1][1]), 2.0f * c.rate);
    }
    EXPECT_TRUE(move_sounds.empty());
    mivora::write_f64(ram, animator_data::kIntervalBase, 2.0);
    mivora::write_f64(ram, animator_data::kIntervalStep, 1.0);
    mivora::write_f64(ram, animator_data::kIntervalDivisor, 256.0);
    // The next sound time of 99 is already past at time 100, so this update sounds 90 and
    // schedules the next one.
    ram.set_f32(animator + PA::kNextSound, 99.0f);
    Call(ram).args({animator, f32_bits(1.0f / 30.0f)}).run(func_80045F54);
    EXPECT_EQ(move_sounds, (std::vector<uint32_t>{90}));
    // The next sound: now + 2 s + (random mod 256) / 256 s.
    EXPECT_GE(ram.f32(animator + PA::kNextSound), 102.0f);
    EXPECT_LT(ram.f32(animator + PA::kNextSound), 103.0f);
    // Shared flags reset so later tests start clear.
    steady_flag = false;
    controlled_actor = 0;
}

} // namespace

// ---- Segmented-body object ----

namespace {

int releases = 0;
std::vector<float> pitches;

} // namespace

// Counts the releases.
QUORIX_TEST_FAKE void func_800904E4(uint8_t*, mivora_context*) { releases++; }
// Records r5 as float bits, which the tests read as the pitch.
QUORIX_TEST_FAKE void func_80091060(uint8_t*, mivora_context* ctx) { pitches.push_back(std::bit_cast<float>(static_cast<uint32_t>(ctx->r5))); }
QUORIX_TEST_FAKE void func_8004C2A8(uint8_t*, mivora_context*) {}

namespace {

namespace SB = SegmentedBodyObject;

TEST_F(PuzzlesTest, SegmentedBodySoundFollowsItsRecordsMode) {
    const uint32_t object = body(460);
    constexpr uint32_t kNotice = 0x80767100;
    struct Case {
        int32_t previous, mode;
        std::vector<uint32_t> sounds;
        int releases;
        bool pitched;
    };
    const Case cases[] = {
        {0, 2, {1}, 1, true},    // starts running: the loop at pitch 5
        {2, 3, {}, 0, false},    // between running modes: the loop goes on
        {3, 1, {2, 0}, 2, false},  // stops: the stop sound once, then the idle loop
        {1, 0, {}, 1, false},    // silent
        {0, 1, {0}, 1, false},
    };
    for (const Case& c : cases) {
        move_sounds.clear();
        pitches.clear();
        releases = 0;
        // The notice holds a pointer to the segmented record, then the previous mode; the mode
        // change counts only when that pointer is the object's own kSegmented.
        ram.set_words(kNotice, {object + SB::kSegmented, static_cast<uint32_t>(c.previous)});
        ram.set_word(object + SB::kSegmented + SB::kSegmentedMode, static_cast<uint32_t>(c.mode));
        Call(ram).args({object, SB::kModeMessage, kNotice}).run(func_80068858);
        EXPECT_EQ(move_sounds, c.sounds) << c.previous << "->" << c.mode;
        EXPECT_EQ(releases, c.releases) << c.previous << "->" << c.mode;
        EXPECT_EQ(pitches == std::vector<float>{5.0f}, c.pitched) << c.previous << "->" << c.mode;
    }
    // Another record's mode change is not its own.
    move_sounds.clear();
    // A pointer to a record other than the object's own makes no sound.
    ram.set_words(kNotice, {0x80767200, 0});
    ram.set_word(object + SB::kSegmented + SB::kSegmentedMode, 2);
    Call(ram).args({object, SB::kModeMessage, kNotice}).run(func_80068858);
    EXPECT_TRUE(move_sounds.empty());
}

} // namespace
