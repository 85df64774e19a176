// The colour puzzles on a world fixture: the five-dial puzzle (members registered by slot and
// tinted through the real vertex tint, best-count cues, indicators by alignment, the reward once,
// a level already solved), the four-piece puzzle (bests that never fall, the level flag) and the
// colour gate (messages by level, once per approach, the shared near word). Timelines, sounds,
// texts, the level flags and the body base routines are recorders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/hud.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/paint.h"
#include "quorix_game/save.h"
#include "quorix_game/sound.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/paint.h"

namespace {

// Every fake appends one line here, and take() drains it. It is cleared in SetUp because it lives
// at namespace scope and would otherwise carry over from one test to the next.
std::vector<std::string> events;
// Each bit stands for one level flag, and the func_80042A28 fake answers bit r4. For example, 1u
// << 3 makes flag 3 read as set and every other flag read as clear.
uint32_t level_flags = 0;
// Bump pointer for the positional-sound fake. SetUp resets it to kEmitters, and each call moves it
// on by SoundEmitter::kSize, so every emitter gets its own block.
uint32_t next_emitter = 0;
void quiet(uint8_t*, mivora_context*) {}
// Prints the low 32 bits as a signed number, so an argument of 0xFFFFFFFF prints as -1. Expected
// strings built with num(reward) go through the same conversion, so they compare equal.
std::string num(uint64_t v) { return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(v))); }

} // namespace

QUORIX_TEST_FAKE void func_80083734(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80091C98(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80080E80(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80084704(uint8_t*, mivora_context*) {}
// Answers whether the level flag numbered by the first argument is set, as 1 or 0 in r2.
QUORIX_TEST_FAKE void func_80042A28(uint8_t*, mivora_context* ctx) { ctx->r2 = (level_flags >> ctx->r4) & 1u; }
// Reports success in r2 after recording the sound id.
QUORIX_TEST_FAKE void play_sound(uint8_t*, mivora_context* ctx) { events.push_back("sound " + num(ctx->r4)); ctx->r2 = 1; }
// The first argument is recorded as it stands. The tests compare it with num(reward), num(first)
// and num(second).
QUORIX_TEST_FAKE void func_800249EC(uint8_t*, mivora_context* ctx) { events.push_back("play " + num(ctx->r4)); }
QUORIX_TEST_FAKE void func_80024A7C(uint8_t*, mivora_context* ctx) { events.push_back("end " + num(ctx->r4)); }
QUORIX_TEST_FAKE void func_80024508(uint8_t*, mivora_context* ctx) { events.push_back("start " + num(ctx->r4)); }
// Reads the float passed in the stack slot 16 bytes above the stack pointer. std::to_string prints
// it with six decimals, so 2.0f becomes "rate 2.000000".
QUORIX_TEST_FAKE void func_80024938(uint8_t* rdram, mivora_context* ctx) {
    events.push_back("rate " + std::to_string(mivora::read_f32(rdram, static_cast<uint32_t>(ctx->r29) + 16)));
}
// Records the second argument, which the gate tests expect as the message number.
QUORIX_TEST_FAKE void func_8007A2BC(uint8_t*, mivora_context* ctx) { events.push_back("text " + num(ctx->r5)); }
// A positional sound: an emitter that plays, follows the object and stays started.
QUORIX_TEST_FAKE void func_8009067C(uint8_t* rdram, mivora_context* ctx) {
    using namespace quorix::game;
    events.push_back("at " + num(ctx->r5));
    // The emitter is marked started and keeps following the object in r7. Since nothing ever
    // clears kStarted, the game sees its chimes as still playing, and the tests rely on this when
    // they expect no second "at" line.
    const uint32_t emitter = next_emitter;
    next_emitter += SoundEmitter::kSize;
    mivora::write_u32(rdram, emitter + SoundEmitter::kFlags, SoundEmitter::kStarted);
    mivora::write_u32(rdram, emitter + SoundEmitter::kFollowed, static_cast<uint32_t>(ctx->r7));
    ctx->r2 = emitter;
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace Mgr = DialPuzzleManager;
namespace Mem = DialPuzzleMember;
namespace Q = PieceColourPuzzle;
namespace P = quorix_test::paint;

// Fixed addresses for the class records, the handler slots, the arena and the emitters. Each one
// gets a region of its own.
constexpr uint32_t kMemberClass = 0x80740000, kManagerClass = 0x80740100, kPlainClass = 0x80740200, kPieceClass = 0x80740300,
                   kTimelineClass = 0x80740400, kPuzzleClass = 0x80740500, kFunctions = 0x80741000, kArena = 0x80750000,
                   kEmitters = 0x80760000;

// ram, new_object and attach come from WorldFixture. The five-member arrays below match the
// puzzle's five slots.
class ColourPuzzlesTest : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    void SetUp() override {
        // The globals are reset before any class is built, because the fakes read and write them
        // during setup calls.
        events.clear();
        level_flags = 0;
        next_emitter = kEmitters;
        // Only the member and manager classes get real message handlers. Every other class routes
        // its messages to quiet, so messages sent to them have no effect.
        ClassBuilder(ram, kMemberClass).id(60).instance_size(0x260).slot(ObjectClass::kMessage, func_80069D28, 0x80069D28);
        ClassBuilder(ram, kManagerClass).id(61).instance_size(0x280).slot(ObjectClass::kMessage, func_80069EE0, 0x80069EE0);
        ClassBuilder(ram, kPlainClass).id(62).instance_size(0x260).slot(ObjectClass::kMessage, quiet, kFunctions);
        ClassBuilder(ram, kPieceClass).id(Q::kPieceClass).instance_size(0x260).slot(ObjectClass::kMessage, quiet, kFunctions);
        ClassBuilder(ram, kTimelineClass).id(63).flags(paint_class_flags::kTimeline).instance_size(0x100).slot(ObjectClass::kMessage, quiet, kFunctions);
        ClassBuilder(ram, kPuzzleClass).id(64).instance_size(0x260).slot(ObjectClass::kMessage, quiet, kFunctions);
        // Vertex tint: completion at progress 1.
        mivora::write_f64(ram, tint_data::kProgressLimit, 1.0);
        ram.set_f32(tint_data::kProgressAbove, 1.0f);
        ram.set_f32(tint_data::kDoneAt, 1.0f);
        ram.set_f32(tint_data::kPlainBrightness, 1.0f);
        ram.set_f32(tint_data::kUnsignedBias, 2147483648.0f);
        // A dial counts as aligned with a target within 5 units along x. At x = 102, dial 0 is 2
        // from target 1; at x = 50 it is 50 from both target 0 and target 1.
        ram.set_f32(dial_puzzle_data::kAlignment, 5.0f);
        // Dials take 1..5 by slot. Targets take 5..1 when the alternative marker exists, and
        // otherwise the start tints, so then every dial already matches its target.
        ram.set_words(dial_puzzle_data::kStartTints, {1, 2, 3, 4, 5});
        ram.set_words(dial_puzzle_data::kAlternativeTints, {5, 4, 3, 2, 1});
    }
    uint32_t object(uint32_t cls, int32_t id, uint32_t parent = 0) {
        const uint32_t o = new_object(cls, parent, id);
        // Only top-level objects are attached to the world. Children stay reachable only through
        // their parent's child array.
        if (parent == 0) attach(o);
        return o;
    }
    uint32_t member(int32_t slot, float x) {
        const uint32_t m = object(kMemberClass, 0);
        ram.set_word(m + Mem::kSlot, static_cast<uint32_t>(slot));
        ram.set_f32(m + GameObject::kWorldPosition, x);
        // The one-vertex model gives the real vertex tint something to write, so the member's
        // kTint word ends up holding its starting tint.
        ram.set_f32(m + GameObject::kWorldPosition + 8, 3.0f);   // heights do not count
        P::write_tinted_model(ram, arena, m, {{0, {0, 0, 0}}}, nullptr);
        return m;
    }
    // Manager 273, reward 274, alternative-table marker 168; dials at x = 100k + offset, targets
    // at x = 100k, indicators anywhere.
    void build_dials(bool alternative) {
        // The manager and the reward must exist before any member registers, since registering
        // looks up the manager.
        manager = object(kManagerClass, Mgr::kId);
        reward = object(kPlainClass, Mgr::kRewardId);
        if (alternative) object(kPlainClass, Mgr::kAlternativeId);
        for (int k = 0; k < 5; k++) {
            // A dial and its target share x = 100k, so alignment 0 compares each dial with the
            // target of the same slot.
            dials[k] = member(k, 100.0f * k);
            Call(ram).args({dials[k]}).run(func_80069D88);
            targets[k] = member(k, 100.0f * k);
            Call(ram).args({targets[k]}).run(func_80069E50);
            indicators[k] = member(k, 0.0f);
            Call(ram).args({indicators[k]}).run(func_80069DF8);
        }
        // The manager's setup runs last, after all fifteen members are registered, and computes
        // the starting best. With the alternative table only slot 2 matches (3 against 3), so the
        // best is 1.
        Call(ram).args({manager}).run(func_8006A004);
    }
    // Appends a child to the object's child array (made from the arena the first time).
    void add_child(uint32_t parent, uint32_t c) {
        // The 64-byte array is taken on first use and holds sixteen words. Nothing here checks the
        // count against that size.
        if (ram.word(parent + GameObject::kChildren) == 0) ram.set_word(parent + GameObject::kChildren, arena.take(64));
        const uint32_t n = ram.word(parent + GameObject::kChildCount);
        ram.set_word(ram.word(parent + GameObject::kChildren) + 4 * n, c);
        ram.set_word(parent + GameObject::kChildCount, n + 1);
    }
    void paint_dial(int k, int32_t tint) {
        // Repaints the dial, then sends the manager the range-done message. The match recount and
        // the best-count cue happen on that message.
        Call(ram).args({dials[k], static_cast<uint32_t>(-1), static_cast<uint32_t>(tint), f32_bits(1.0f)}).run(func_80068E40);
        Call(ram).args({manager, tint_data::kMessageRangeDone, 0}).run(func_80069EE0);
    }
    // One frame at 1/30 s. Indicators and their chimes change only on this update.
    void update_manager() { Call(ram).args({manager, f32_bits(1.0f / 30.0f)}).run(func_8006A0C0); }
    std::vector<bool> shown() const {
        std::vector<bool> out;
        // An indicator counts as shown while its hidden flag is clear.
        for (uint32_t i : indicators) out.push_back((ram.word(i + GameObject::kFlags) & GameObject::kFlagHidden) == 0);
        return out;
    }
    // Swapping leaves events empty, so a test can call take() to discard setup noise before the
    // events it checks.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    P::Arena arena{kArena};
    uint32_t manager = 0, reward = 0;
    uint32_t dials[5]{}, targets[5]{}, indicators[5]{};
};

using Events = std::vector<std::string>;

TEST_F(ColourPuzzlesTest, MembersRegisterBySlotAndTakeTheirStartingTints) {
    build_dials(true);
    for (int k = 0; k < 5; k++) {
        EXPECT_EQ(ram.word(manager + Mgr::kDials + 4 * k), dials[k]);
        EXPECT_EQ(ram.word(manager + Mgr::kTargets + 4 * k), targets[k]);
        EXPECT_EQ(ram.word(manager + Mgr::kIndicators + 4 * k), indicators[k]);
        EXPECT_EQ(ram.word(dials[k] + Mem::kManager), manager);
        EXPECT_EQ(static_cast<int32_t>(ram.word(dials[k] + Mem::kTint)), k + 1);          // start table
        EXPECT_EQ(static_cast<int32_t>(ram.word(targets[k] + Mem::kTint)), 5 - k);        // alternative table
        EXPECT_FALSE(shown()[k]);
    }
    EXPECT_EQ(ram.word(manager + Mgr::kReward), reward);
    EXPECT_EQ(ram.word(manager + Mgr::kBest), 1u);
}

// Mended: a slot outside 0..4 or a missing manager registers nothing.
TEST_F(ColourPuzzlesTest, SlotsOutsideTheFiveOrNoManagerRegisterNothing) {
    // This member has no manager to register with. It keeps a null back-pointer but still takes
    // slot 2's start tint, 3.
    const uint32_t orphan = member(2, 0.0f);
    Call(ram).args({orphan}).run(func_80069D88);
    EXPECT_EQ(ram.word(orphan + Mem::kManager), 0u);
    EXPECT_EQ(ram.word(orphan + Mem::kTint), 3u);   // still tinted
    manager = object(kManagerClass, Mgr::kId);
    const uint32_t before = ram.word(manager + Mgr::kReward);
    // The slots 5, -1 and 7 each fall outside 0..4, and each is tried both as a dial and as an
    // indicator. Fifteen words from kTargets must stay zero, and the reward word must stay
    // unchanged.
    for (int32_t slot : {5, -1, 7}) {
        const uint32_t m = member(slot, 0.0f);
        Call(ram).args({m}).run(func_80069D88);
        Call(ram).args({m}).run(func_80069DF8);
    }
    for (uint32_t k = 0; k < 15; k++) EXPECT_EQ(ram.word(manager + Mgr::kTargets + 4 * k), 0u);
    EXPECT_EQ(ram.word(manager + Mgr::kReward), before);
}

TEST_F(ColourPuzzlesTest, BestCountCuesAndIndicatorsFollowTheDials) {
    build_dials(true);   // dials 1..5 against targets 5..1: best 1
    take();
    // Dial 0 now shows 5, which matches target 0's 5. Together with slot 2 that makes a best of 2,
    // which is a rise, so sound 18 is cued.
    paint_dial(0, 5);    // alignment 0: slots 0 and 2 match
    EXPECT_EQ(take(), (Events{"sound 18"}));
    EXPECT_EQ(ram.word(manager + Mgr::kBest), 2u);
    paint_dial(1, 6);    // still 2: silent
    EXPECT_EQ(take(), Events{});
    update_manager();    // dial 0 stands by target 0
    EXPECT_EQ(shown(), (std::vector<bool>{true, false, true, false, false}));
    EXPECT_EQ(take(), (Events{"at 78", "at 78"}));
    update_manager();    // the chimes still play: none again
    EXPECT_EQ(take(), Events{});
    // Slots 1 and 3 come right in turn, and each rise cues sound 18. Slot 4 then completes all
    // five, which cues sound 20 instead.
    paint_dial(1, 4);
    paint_dial(3, 2);
    EXPECT_EQ(take(), (Events{"sound 18", "sound 18"}));
    paint_dial(4, 1);
    EXPECT_EQ(take(), (Events{"sound 20"}));
    update_manager();
    EXPECT_EQ(shown(), std::vector<bool>(5, true));
    // Three newly shown indicators start three chimes, and the reward plays once.
    EXPECT_EQ(take(), (Events{"at 78", "at 78", "at 78", "play " + num(reward)}));
    EXPECT_EQ(ram.word(manager + Mgr::kSolved), 1u);
    // An indicator off and on again does not start the reward again.
    paint_dial(4, 7);
    EXPECT_EQ(take(), (Events{"sound 19"}));
    update_manager();
    paint_dial(4, 1);
    update_manager();
    EXPECT_EQ(take(), (Events{"sound 20"}));   // its chime still plays: not started again
    // Turning the ring: dial 0 next to target 1 changes the indicators, plays no cue.
    ram.set_f32(dials[0] + GameObject::kWorldPosition, 102.0f);
    update_manager();
    Call(ram).args({manager, tint_data::kMessageRangeDone, 0}).run(func_80069EE0);
    EXPECT_EQ(shown(), std::vector<bool>(5, false));
    EXPECT_EQ(take(), Events{});
    // Far from every target: no alignment.
    ram.set_f32(dials[0] + GameObject::kWorldPosition, 50.0f);
    update_manager();
    EXPECT_EQ(shown(), std::vector<bool>(5, false));
}

TEST_F(ColourPuzzlesTest, LevelAlreadySolvedStartsAtFiveAndAFirstDropCuesFewer) {
    // With the solved flag set, setup starts at best 5 and marks the puzzle solved. It also plays
    // and ends the reward at once, which gives the last two setup events.
    level_flags = 1u << Mgr::kSolvedLevelFlag;
    build_dials(false);
    EXPECT_EQ(ram.word(manager + Mgr::kBest), 5u);
    EXPECT_EQ(ram.word(manager + Mgr::kSolved), 1u);
    Events e = take();
    EXPECT_EQ(Events(e.end() - 2, e.end()), (Events{"play " + num(reward), "end " + num(reward)}));
    paint_dial(2, 7);
    EXPECT_EQ(take(), (Events{"sound 19"}));
    paint_dial(2, 3);
    update_manager();
    // Going back to five cues sound 20, and the update shows all five indicators. The reward is
    // not played again.
    EXPECT_EQ(take(), (Events{"sound 20", "at 78", "at 78", "at 78", "at 78", "at 78"}));   // no reward again
}

// Mended: a missing dial or target matches nothing (the game read tint words through 0).
TEST_F(ColourPuzzlesTest, MissingDialOrTargetMatchesNothing) {
    build_dials(false);   // every dial matches its target
    take();
    // With the target in slot 3 and the dial in slot 1 cleared, only slots 0, 2 and 4 still match,
    // which gives a best of 3.
    ram.set_word(manager + Mgr::kTargets + 4 * 3, 0);
    ram.set_word(manager + Mgr::kDials + 4 * 1, 0);
    Call(ram).args({manager, tint_data::kMessageRangeDone, 0}).run(func_80069EE0);
    EXPECT_EQ(ram.word(manager + Mgr::kBest), 3u);
    update_manager();
    EXPECT_EQ(shown(), (std::vector<bool>{true, false, true, false, true}));
}

class PiecePuzzleTest : public ColourPuzzlesTest {
protected:
    // Each piece is a child of the puzzle with one tint range starting at the given tint. Its
    // model is kept so set_tint can rewrite that range's tint word directly.
    uint32_t piece(int32_t slot, int32_t tint) {
        const uint32_t p = new_object(kPieceClass, puzzle, 0);
        add_child(puzzle, p);
        ram.set_word(p + Q::kPieceSlot, static_cast<uint32_t>(slot));
        P::ColourSet set;
        set.base_colours = {{1, 2, 3}};
        set.ranges = {{tint, 1, 0, 1}};
        models.push_back(P::write_tinted_model(ram, arena, p, {{0, {0, 0, 0}}}, &set));
        return p;
    }
    void set_tint(size_t i, int32_t tint) { ram.set_word(models[i].ranges + TintRange::kTint, static_cast<uint32_t>(tint)); }
    void update() { Call(ram).args({puzzle, f32_bits(1.0f / 30.0f)}).run(func_8006A430); }
    int32_t state() const { return static_cast<int32_t>(ram.word(puzzle + Q::kState)); }
    int32_t best() const { return static_cast<int32_t>(ram.word(puzzle + Q::kBest)); }
    void build() {
        // The first timeline is found as a top-level object by its id. The second is the
        // timeline-class child added after the four pieces.
        first = object(kPlainClass, Q::kTimelineId);
        puzzle = object(kPuzzleClass, 0);
        // Wanted tints for slots 0..3. Every piece starts at tint 1, so none is right at setup.
        ram.set_words(piece_puzzle_data::kWantedTints, {4, 5, 6, 7});
        for (int32_t k = 0; k < 4; k++) piece(k, 1);
        second = new_object(kTimelineClass, puzzle, 0);
        add_child(puzzle, second);
        Call(ram).args({puzzle}).run(func_8006A394);
        take();
    }
    uint32_t puzzle = 0, first = 0, second = 0;
    std::vector<P::TintedModel> models;
};

TEST_F(PiecePuzzleTest, BestNeverFallsAndFourWaitsForTheLevelFlag) {
    build();
    EXPECT_EQ(ram.word(puzzle + Q::kFirstTimeline), first);
    EXPECT_EQ(ram.word(puzzle + Q::kSecondTimeline), second);
    set_tint(0, 4);
    set_tint(1, 5);
    update();
    EXPECT_EQ(best(), 2);
    EXPECT_EQ(take(), (Events{"sound 18"}));
    // Counting only rises. Here the count drops to 1 (func_8006A2E4 answers 1), but the best stays
    // 2 and nothing is cued.
    set_tint(0, 1);   // wrong again: the best stays
    update();
    EXPECT_EQ(best(), 2);
    EXPECT_EQ(Call(ram).args({puzzle}).run(func_8006A2E4).v0u(), 1u);
    EXPECT_EQ(take(), Events{});
    set_tint(0, 4);
    set_tint(2, 6);
    update();
    EXPECT_EQ(best(), 3);
    set_tint(3, 7);
    // Reaching four with the flag set first moves the puzzle to kWaiting and plays the first
    // timeline. The next frame moves it to kDone and plays the second, and after that it stays
    // quiet.
    level_flags = 1u << Q::kLevelFlag;   // set in the frame the fourth comes right
    update();
    EXPECT_EQ(state(), Q::kWaiting);
    EXPECT_EQ(take(), (Events{"sound 18", "sound 18", "play " + num(first)}));
    update();
    EXPECT_EQ(state(), Q::kDone);
    EXPECT_EQ(take(), (Events{"play " + num(second)}));
    update();
    EXPECT_EQ(take(), Events{});
}

TEST_F(PiecePuzzleTest, LevelFlagAtSetUpShowsBothEndsOnce) {
    // When the flag is set before setup, the puzzle starts done with best 4. Its first update
    // plays and ends both timelines, and later updates stay silent.
    level_flags = 1u << Q::kLevelFlag;
    build();
    EXPECT_EQ(state(), Q::kDone);
    EXPECT_EQ(best(), 4);
    update();
    EXPECT_EQ(take(), (Events{"play " + num(first), "end " + num(first), "play " + num(second), "end " + num(second)}));
    update();
    EXPECT_EQ(take(), Events{});
}

// Mended: a piece without colour set or range array is not correct.
TEST_F(PiecePuzzleTest, PieceWithoutColourSetOrRangesIsNotCorrect) {
    build();
    set_tint(0, 4);
    set_tint(1, 5);
    // Piece 1's tint is right, but its range array is cleared. The child at index 2 also loses its
    // colour set. Only piece 0 is still counted.
    ram.set_word(models[1].colour_set + VertexColourSet::kRanges, 0);
    const uint32_t bare = ram.word(ram.word(puzzle + GameObject::kChildren) + 8);
    ram.set_word(bare + TintedModel::kColourSet, 0);
    EXPECT_EQ(Call(ram).args({puzzle}).run(func_8006A2E4).v0u(), 1u);
}

class ColourGateTest : public ColourPuzzlesTest {
protected:
    // Each gate is a top-level object with a timeline child. Its setup, func_8006ADDC, decides
    // whether the gate starts open.
    uint32_t gate(float x) {
        const uint32_t g = object(kPuzzleClass, 0);
        ram.set_f32(g + GameObject::kWorldPosition, x);
        const uint32_t t = new_object(kTimelineClass, g, 0);
        add_child(g, t);
        Call(ram).args({g}).run(func_8006ADDC);
        return g;
    }
    void player_at(float x) { ram.set_f32(playerobj + GameObject::kWorldPosition, x); }
    void update(uint32_t g) { Call(ram).args({g, f32_bits(1.0f / 30.0f)}).run(func_8006AE88); }
    void SetUp() override {
        ColourPuzzlesTest::SetUp();
        playerobj = object(kPlainClass, 0);
        ram.set_word(menu_words::kPlayerObject, playerobj);
        // The gate reacts within 10 units. Leaving plays at rate 3, success at rate 1 and refusal
        // at rate 2. The near word is shared by every gate and starts at 0.
        ram.set_f32(colour_gate_data::kDistance, 10.0f);
        ram.set_f32(colour_gate_data::kLeaveRate, 3.0f);
        ram.set_f32(colour_gate_data::kSuccessRate, 1.0f);
        ram.set_f32(colour_gate_data::kRefusalRate, 2.0f);
        ram.set_word(colour_gate_data::kPlayerWasNear, 0);
    }
    uint32_t playerobj = 0;
};

TEST_F(ColourGateTest, MessagesByLevelOncePerApproachAndTheSharedNearWord) {
    struct Case {
        int32_t level;
        uint32_t first, second;
        Events approach;
    };
    const Case cases[] = {
        {18, 1, 5, {"text 178", "at 84", "rate 2.000000"}},
        {18, 3, 5, {"text 179", "rate 1.000000"}},
        {4, 3, 4, {"text 180", "at 84", "rate 2.000000"}},
        {4, 3, 5, {"text 181", "rate 1.000000"}},
    };
    for (const Case& c : cases) {
        ram.set_word(progress::kCurrentLevel, static_cast<uint32_t>(c.level));
        // A key object is added for each case, so a level-18 gate looks at the colour masks
        // instead of staying open.
        object(kPlainClass, ColourGate::kKeyId);   // keeps a level-18 gate closed
        colour_masks::store(ram, c.first, c.second);
        ram.set_word(colour_gate_data::kPlayerWasNear, 0);
        const uint32_t g = gate(1000.0f);
        take();
        player_at(1005.0f);
        update(g);
        EXPECT_EQ(take(), c.approach) << c.level;
        EXPECT_EQ(ram.word(colour_gate_data::kPlayerWasNear), 1u);
        update(g);   // still near: nothing
        EXPECT_EQ(take(), Events{});
        player_at(0.0f);
        update(g);
        // A successful approach records the text and rate 1 without the "at 84" sound, so two
        // events mean the gate opened.
        const bool opened = c.approach.size() == 2;
        EXPECT_EQ(take(), opened ? Events{} : Events{"rate 3.000000"}) << c.level;
        // After success the gate tests nothing and the shared word stays 1.
        EXPECT_EQ(ram.word(colour_gate_data::kPlayerWasNear), opened ? 1u : 0u);
        // After a refusal, leaving plays rate 3 and clears the shared word. Coming back shows the
        // same message again.
        if (!opened) {
            player_at(1001.0f);
            update(g);
            EXPECT_EQ(take().front(), c.approach.front());   // shown again on coming back
            player_at(0.0f);
            update(g);
            take();
        }
    }
}

TEST_F(ColourGateTest, GatesShareTheNearWord) {
    ram.set_word(progress::kCurrentLevel, 2);
    colour_masks::store(ram, 0, 0);
    const uint32_t a = gate(1000.0f), b = gate(2000.0f);
    take();
    player_at(1000.0f);
    update(a);
    // Gate a has just set the shared word to 1. Gate b reads it, finds the player 1000 units away,
    // and plays its leave rate, which resets the word to 0.
    update(b);   // b sees the word a wrote: the player counts as leaving b
    EXPECT_EQ(take(), (Events{"text 180", "at 84", "rate 2.000000", "rate 3.000000"}));
    EXPECT_EQ(ram.word(colour_gate_data::kPlayerWasNear), 0u);
}

// At level 18 with no key object, setup leaves the timeline word at 0. Updates then do nothing,
// even with the player standing at the gate.
TEST_F(ColourGateTest, LevelEighteenWithoutKeyObjectIsOpenForGood) {
    ram.set_word(progress::kCurrentLevel, 18);
    const uint32_t g = gate(0.0f);
    EXPECT_EQ(ram.word(g + ColourGate::kTimeline), 0u);
    take();
    player_at(0.0f);
    update(g);
    EXPECT_EQ(take(), Events{});
}

} // namespace
