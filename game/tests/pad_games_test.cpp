// The pad mini-games on a world fixture: the challenge pad's contact rules and common setter
// (member releases by counter, replays, leaving), the trial reward's awards and its level set-up
// initialisation, the board game's pattern lookup, turn judging and board clearing, and the board
// cells' start marks and index limits. The world, transforms, math and the sound start are the
// game's own; texts, timelines, songs, the contact tests and the body base routines are
// recorders.
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/functions.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/menu.h"
#include "quorix_game/minigames.h"
#include "quorix_game/object.h"
#include "quorix_game/puzzles.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"
#include "quorix_test/call.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/level_games.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ClassBuilder;
namespace P = ChallengePad;
namespace R = TrialReward;
namespace G = BoardGame;

// Recorders shared by every test in the document; SetUp clears all of them, so each test sees only
// its own calls. texts collects the r5 of each func_8007A2BC call, and tests compare it against
// exact text numbers, including -1.
std::vector<int32_t> texts;
// The r4 of each MusStartEffect2 call, in order; tests often clear it just before the step they
// check, so earlier starts don't count.
std::vector<uint32_t> sounds;
// Each r5 handed to the pad class's kSetStateAC slot through record_request; the contact-rules
// test reads an empty vector as no request.
std::vector<int32_t> requests;
// played holds the r4 of func_800249EC calls and sought those of func_80024A7C; the trial tests
// expect the door object in them.
std::vector<uint32_t> played, sought;
// Call counts of func_800913F0 and func_800912A4; the pad test expects one drop when game over
// meets a pushed song, and the target test one push on start.
int song_drops = 0, song_pushes = 0;
// Switches read by the fakes: touching feeds func_800830D0, in_contact feeds func_800831C8, and
// level_flag_2 makes func_80042A28 answer 1, but only when asked about 2.
bool touching = false, in_contact = false, level_flag_2 = false;
// Does nothing; it fills the class slots the code under test may call through, so dispatch reaches
// a handler with no effect.
void quiet(uint8_t*, mivora_context*) {}
// Registered only on the pad class's kSetStateAC slot, so state requests the pad makes of itself
// end up in requests.
void record_request(uint8_t*, mivora_context* ctx) { requests.push_back(static_cast<int32_t>(ctx->r5)); }

} // namespace

QUORIX_TEST_FAKE void func_80091C98(uint8_t*, mivora_context*) {}
// Records the requested sound from r4 and always reports 1 in r2, so a caller checking the result
// sees a started sound.
QUORIX_TEST_FAKE void MusStartEffect2(uint8_t*, mivora_context* ctx) {
    sounds.push_back(static_cast<uint32_t>(ctx->r4));
    ctx->r2 = 1;
}
// Records the text number from r5, not r4.
QUORIX_TEST_FAKE void func_8007A2BC(uint8_t*, mivora_context* ctx) { texts.push_back(static_cast<int32_t>(ctx->r5)); }
QUORIX_TEST_FAKE void func_800249EC(uint8_t*, mivora_context* ctx) { played.push_back(static_cast<uint32_t>(ctx->r4)); }
QUORIX_TEST_FAKE void func_80024A7C(uint8_t*, mivora_context* ctx) { sought.push_back(static_cast<uint32_t>(ctx->r4)); }
// Gives 1 only for r4 == 2 with level_flag_2 set; every other query reads as 0. The level set-up
// test uses this to choose between mask 0 and mask 7.
QUORIX_TEST_FAKE void func_80042A28(uint8_t*, mivora_context* ctx) { ctx->r2 = (ctx->r4 == 2 && level_flag_2) ? 1 : 0; }
QUORIX_TEST_FAKE void func_800830D0(uint8_t*, mivora_context* ctx) { ctx->r2 = touching ? 1 : 0; }
QUORIX_TEST_FAKE void func_800831C8(uint8_t*, mivora_context* ctx) { ctx->r2 = in_contact ? 1 : 0; }
QUORIX_TEST_FAKE void func_800913F0(uint8_t*, mivora_context*) { song_drops++; }
QUORIX_TEST_FAKE void func_800912A4(uint8_t*, mivora_context*) { song_pushes++; }
QUORIX_TEST_FAKE void func_80080E80(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80083734(uint8_t*, mivora_context*) {}

namespace {

// Fixed RAM addresses for the class records the fixture builds. kFunctions is the address given
// with the no-op handler, and the recording handlers get their own offsets from it (+0x10 and
// +0x20).
constexpr uint32_t kBaseClass = 0x80740000, kBodyBase = 0x80740100, kBodyClass = 0x80740200, kPadClass = 0x80740300,
                   kFunctions = 0x80741000;
// The two pattern tables read by the game's line checks; plant_lines fills eight entries in each.
constexpr uint32_t kPlayerLines = board_data::kPlayerLines, kOpponentLines = board_data::kOpponentLines;

class PadGamesTest : public ::testing::Test, public quorix_test::WorldFixture {
protected:
    // Builds a class chain. The base class has the any-object id and 0x130-byte instances. The
    // body base sits under it with the body flag. The body class (id 20) and pad class (id 60) sit
    // under the body base, with 0x300-byte instances and physics slots. The player is a body with
    // id 1 stored at kPlayerObject, and the game clock starts at 50 s.
    void SetUp() override {
        texts.clear();
        sounds.clear();
        requests.clear();
        played.clear();
        sought.clear();
        song_drops = song_pushes = 0;
        touching = in_contact = level_flag_2 = false;
        ClassBuilder(ram, kBaseClass).id(ObjectClass::kAnyObjectId).instance_size(0x130).slot(ObjectClass::kMessage, quiet, kFunctions);
        ClassBuilder(ram, kBodyBase).parent(kBaseClass).id(ObjectClass::kAnyBodyId).flags(ObjectClass::kFlagBody);
        for (uint32_t at : {kBodyClass, kPadClass}) {
            ClassBuilder b(ram, at);
            // Only the pad class gets record_request in kSetStateAC; apart from that, both classes
            // get the same chain of slots.
            if (at == kPadClass) b.slot(level_slots::kSetStateAC, record_request, kFunctions + 0x10);
            b
                .parent(kBodyBase)
                .id(at == kPadClass ? 60 : 20)
                .flags(ObjectClass::kFlagBody)
                .instance_size(0x300)
                .slot(ObjectClass::kMessage, quiet, kFunctions)
                .slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4)
                .slot(ObjectClass::kUnfreeze, quiet, kFunctions)
                .slot(ObjectClass::kSetPosition, quiet, kFunctions)
                .slot(ObjectClass::kSetRotation, quiet, kFunctions)
                .slot(ObjectClass::kSetVelocity, quiet, kFunctions)
                .slot(ObjectClass::kSetAngularVelocity, quiet, kFunctions);
        }
        // The contact-rules cases change outcome with kPlayerLeaveAborts written on this object,
        // so it must be stored at kPlayerObject before any pad runs.
        player = body(1);
        ram.set_word(menu_words::kPlayerObject, player);
        // Game time 50 s is the baseline the tests offset from; for example, the clearing test
        // runs its clock from 50 + 2.05.
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 50.0f);
    }
    // Creates an object of cls with the given id and parent 0, then attaches it to the world.
    // Plain new_object, used for members and the opponent's ball, leaves the object out of the
    // world.
    uint32_t body(int32_t id, uint32_t cls = kBodyClass) {
        const uint32_t b = new_object(cls, 0, id);
        attach(b);
        return b;
    }
    // True when func_800830C0 returns nonzero for o; the release and leave checks rely on it.
    bool in_world(uint32_t o) { return Call(ram).args({o}).run(func_800830C0).v0u() != 0; }
    // Calls func_80063C84 with 0 and the bit; the trial tests pass 1, 2 and 4.
    void award(uint32_t bit) { Call(ram).args({0, bit}).run(func_80063C84); }
    // Asks func_8006409C to move the pad to state n.
    void set_pad(uint32_t pad, int32_t n) { Call(ram).args({pad, static_cast<uint32_t>(n)}).run(func_8006409C); }
    // A pattern table entry {mask, pattern, result}.
    void pattern(uint32_t table, int i, uint32_t mask, uint32_t bits, int32_t result) {
        // Entries lie 12 bytes apart, with the three words in order, so entry 2 of a table starts
        // at table + 24.
        ram.set_words(table + 12 * static_cast<uint32_t>(i), {mask, bits, static_cast<uint32_t>(result)});
    }
    // Each cell owns three bits, with cell 0 lowest. For example, mark(2, 5) = 5 << 6 = 0x140, and
    // nine cells use bits 0..26.
    static uint32_t mark(int cell, uint32_t m) { return m << (3 * cell); }
    // The eight lines of three (rows, columns, diagonals) of each side's marks, result = line.
    void plant_lines() {
        // Cells are numbered row by row, with 0..2 as the first row.
        const int lines[8][3] = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {0, 3, 6}, {1, 4, 7}, {2, 5, 8}, {0, 4, 8}, {2, 4, 6}};
        for (int i = 0; i < 8; i++) {
            // For each line, mask 7 covers every cell of the line, the player's pattern has 5
            // there and the opponent's has 6. The first row gives mask 0x1FF, player pattern 0x16D
            // and opponent pattern 0x1B6.
            uint32_t m = 0, player_bits = 0, opponent_bits = 0;
            for (int c : lines[i]) {
                m |= mark(c, 7);
                player_bits |= mark(c, 5);
                opponent_bits |= mark(c, 6);
            }
            // The result is the line's index, so a lookup tells which line matched.
            pattern(kPlayerLines, i, m, player_bits, i);
            pattern(kOpponentLines, i, m, opponent_bits, i);
        }
    }

    uint32_t player = 0;
};

// ---- Challenge pad ----

TEST_F(PadGamesTest, ContactRulesRequestStatesThroughThePadsSetter) {
    // Made with the pad class, so its own state requests reach record_request.
    const uint32_t pad = body(300, kPadClass);
    struct Case {
        int32_t state;
        bool touching, aborts_on_leave, in_contact;
        int32_t request;  // -1: none
    };
    // By state: 0 asks for 1 only when touched. 1 always asks for 2. 2 asks for 5 only when
    // untouched with the leave flag set. 3 asks for 4 when untouched. 4 asks for 2 when touched,
    // or 5 when untouched while in contact, and nothing without contact. 5 asks for 0 when
    // touched. 6 asks for nothing even with every input on.
    const Case cases[] = {
        {0, false, false, false, -1}, {0, true, false, false, 1},  {1, false, false, false, 2}, {2, true, true, false, -1},
        {2, false, false, false, -1}, {2, false, true, false, 5},  {3, true, false, false, -1}, {3, false, false, false, 4},
        {4, true, false, true, 2},    {4, false, false, true, 5},  {4, false, false, false, -1}, {5, true, false, false, 0},
        {6, true, true, true, -1},
    };
    for (const Case& c : cases) {
        // Cleared per case, so a request from an earlier case cannot satisfy this one.
        requests.clear();
        touching = c.touching;
        in_contact = c.in_contact;
        ram.set_word(player + pad_data::kPlayerLeaveAborts, c.aborts_on_leave ? 1 : 0);
        // The state is written straight into the pad, so only the update below can add a request.
        ram.set_word(pad + P::kState, static_cast<uint32_t>(c.state));
        // func_80063E0C gets the pad and a 1/30 s step as float bits.
        Call(ram).args({pad, f32_bits(1.0f / 30.0f)}).run(func_80063E0C);
        if (c.request < 0) {
            EXPECT_TRUE(requests.empty()) << "state " << c.state;
        } else {
            EXPECT_EQ(requests, (std::vector<int32_t>{c.request})) << "state " << c.state;
        }
    }
}

TEST_F(PadGamesTest, RunningReleasesMembersByTheCounterAndLeavingTakesThemOut) {
    const uint32_t pad = body(300, kPadClass);
    // Kept in list order: each registration puts the member at the head, so after the loop
    // members[0] is the last one registered.
    std::vector<uint32_t> members;
    for (int i = 0; i < 4; i++) {
        // Members are not attached, so they start outside the world. Each member's kOwner must
        // name the pad before it registers.
        const uint32_t m = new_object(kBodyClass, 0, 310 + i);
        ram.set_word(m + ChallengeMember::kOwner, pad);
        Call(ram).args({m}).run(func_80064294);  // each joins at the head of the list
        members.insert(members.begin(), m);
    }
    struct Case {
        int32_t counter, released, left;
    };
    // The cases fit this rule: walking from the head, each member decrements the counter and is
    // released, unless the counter was already 0, where the walk stops. A counter of 0 releases
    // none and leaves -1. A counter of 2 releases two, and the third member takes it from 0 to -1.
    // A counter of -1 never meets 0, so all four are released and it ends at -5.
    for (const Case& c : {Case{0, 0, -1}, Case{2, 2, -1}, Case{-1, 4, -5}}) {
        // Takes out any members released by the previous case, so each counter starts with none in
        // the world.
        for (uint32_t m : members) {
            if (in_world(m)) detach(m);
        }
        // Back to state 0 first, so setting kRunning is a move from another state.
        ram.set_word(pad + P::kState, 0);
        ram.set_word(pad + P::kToRelease, static_cast<uint32_t>(c.counter));
        set_pad(pad, P::kRunning);
        int released = 0;
        for (size_t i = 0; i < members.size(); i++) {
            const bool expected = static_cast<int32_t>(i) < c.released;
            EXPECT_EQ(in_world(members[i]), expected) << "counter " << c.counter << " member " << i;
            released += in_world(members[i]);
        }
        EXPECT_EQ(released, c.released);
        EXPECT_EQ(static_cast<int32_t>(ram.word(pad + P::kToRelease)), c.left);
    }
    // Game over drops a pushed song; leaving takes the members out and closes the message box.
    ram.set_word(pad + P::kSongPushed, 1);
    // With kSongPushed set, entering the over state drops the song once.
    set_pad(pad, P::kOver);
    EXPECT_EQ(song_drops, 1);
    // The stamp comes from the first entry at game time 50; the clock then moves to 60 before the
    // repeat.
    const float stamp = ram.f32(pad + P::kStateTime);
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 60.0f);
    set_pad(pad, P::kOver);  // the same state again: no new time stamp
    EXPECT_EQ(ram.f32(pad + P::kStateTime), stamp);
    // Leaving takes every member out of the world and shows text -1. song_drops staying at 1 means
    // leaving does not drop the song again.
    set_pad(pad, P::kOverAndLeft);
    for (uint32_t m : members) EXPECT_FALSE(in_world(m));
    EXPECT_EQ(texts, (std::vector<int32_t>{-1}));
    EXPECT_EQ(song_drops, 1);
    // Stepping on it again replays: 4 -> 2 releases again.
    ram.set_word(pad + P::kToRelease, 1);
    // With the counter at 1, only the head member, members[0], is expected back.
    set_pad(pad, P::kRunning);
    EXPECT_TRUE(in_world(members[0]));
}

// ---- Trial reward ----

TEST_F(PadGamesTest, TrialAwardsShowProgressAndTheThirdOpensTheDoor) {
    // Door body with the id the trial reward looks for; this test writes it directly into
    // R::kDoor.
    const uint32_t door = body(R::kDoorId);
    ram.set_word(R::kMask, 0);
    ram.set_word(R::kDoor, door);
    // Traced: bit 1 is new, giving text 172 and sound 20. Bit 1 again gives text 176 and no sound.
    // Bit 4 gives text 173 and sound 20. Bit 2 completes mask 7, and the door is played with no
    // text or sound.
    award(1);
    EXPECT_EQ(texts, (std::vector<int32_t>{172}));
    award(1);
    EXPECT_EQ(texts.back(), 176);
    award(4);
    EXPECT_EQ(texts.back(), 173);
    EXPECT_EQ(sounds, (std::vector<uint32_t>{20, 20}));
    EXPECT_TRUE(played.empty());
    award(2);
    EXPECT_EQ(played, (std::vector<uint32_t>{door}));
    EXPECT_EQ(texts.size(), 3u);  // the completing award shows nothing
    EXPECT_EQ(sounds.size(), 2u);
    EXPECT_EQ(ram.word(R::kMask), 7u);
    // An award after the mask is full shows 175.
    award(2);
    EXPECT_EQ(texts.back(), 175);

    // In the other order; and without a door the third award opens nothing.
    texts.clear();
    played.clear();
    ram.set_word(R::kMask, 0);
    // With no door stored, the completing award plays nothing, yet the mask still fills to 7.
    ram.set_word(R::kDoor, 0);
    award(2);
    award(1);
    award(4);
    // The text follows how many bits are set, not which bit: 2 then 1 give 172 then 173, just as 1
    // then 4 did above.
    EXPECT_EQ(texts, (std::vector<int32_t>{172, 173}));
    EXPECT_TRUE(played.empty());
    EXPECT_EQ(ram.word(R::kMask), 7u);
}

TEST_F(PadGamesTest, LevelSetUpInitialisesTheMaskFromLevelFlag2) {
    const uint32_t door = body(R::kDoorId);
    const uint32_t opponent = body(320);
    // A leftover mask of 5 shows that the set-up overwrites the mask rather than adding bits.
    ram.set_word(R::kMask, 5);
    // func_80065544 runs for an object other than the door, yet it finds the door by id and stores
    // it in R::kDoor.
    Call(ram).args({opponent}).run(func_80065544);
    EXPECT_EQ(ram.word(R::kMask), 0u);
    EXPECT_EQ(ram.word(R::kDoor), door);
    EXPECT_TRUE(played.empty());
    // With func_80042A28 now answering 1 for 2, the set-up fills the mask to 7 and plays and seeks
    // the door once each.
    level_flag_2 = true;
    Call(ram).args({opponent}).run(func_80065544);
    EXPECT_EQ(ram.word(R::kMask), 7u);
    EXPECT_EQ(played, (std::vector<uint32_t>{door}));
    EXPECT_EQ(sought, (std::vector<uint32_t>{door}));
}

// ---- Board game ----

TEST_F(PadGamesTest, PatternLookupGivesTheFirstMatchOrMinusOne) {
    // Scratch table address used only by this test.
    constexpr uint32_t kTable = 0x80780000;
    pattern(kTable, 0, 0x7, 0x5, 10);
    pattern(kTable, 1, 0x38, 0x28, 11);
    pattern(kTable, 2, 0x0, 0x0, 12);  // matches everything
    struct Case {
        uint32_t key;
        int32_t count, result;
    };
    // 0x2D has low bits 5 and bits 3..5 equal to 0x28, so it matches entries 0 and 1, and the
    // first wins with 10. 0x28 fails entry 0 (0x28 & 7 = 0) and matches entry 1, giving 11. 0
    // matches only the all-zero entry, giving 12, but a count of 2 stops before it and gives -1. A
    // count of 0 checks nothing and gives -1.
    for (const Case& c : {Case{0x5, 3, 10}, Case{0x2D, 3, 10}, Case{0x28, 3, 11}, Case{0x0, 3, 12}, Case{0x0, 2, -1},
                          Case{0x5, 0, -1}}) {
        // func_80064A48 takes the key, the table and the entry count, and returns the result word
        // in v0.
        EXPECT_EQ(Call(ram).args({c.key, kTable, static_cast<uint32_t>(c.count)}).run(func_80064A48).v0(), c.result)
            << std::hex << c.key << " count " << c.count;
    }
}

TEST_F(PadGamesTest, TurnJudgingPutsThePlayersLinesFirstAndAWinBeforeAFullBoard) {
    // A pad-class body with id 330 serves as the board game object.
    const uint32_t game = body(330, kPadClass);
    plant_lines();
    struct Case {
        const char* name;
        uint32_t board;
        int32_t turn;
        std::vector<int32_t> texts;
    };
    // Cells 0..2 hold the player's mark 5, so the first row is a player line even though every
    // cell is filled.
    const uint32_t full_win = mark(0, 5) | mark(1, 5) | mark(2, 5) | mark(3, 6) | mark(4, 6) | mark(5, 5) | mark(6, 6) |
                              mark(7, 5) | mark(8, 6);
    // The rows read 5 6 5 / 5 6 6 / 6 5 5. No row, column or diagonal holds three equal marks, and
    // every cell is filled.
    const uint32_t full_draw = mark(0, 5) | mark(1, 6) | mark(2, 5) | mark(3, 5) | mark(4, 6) | mark(5, 6) | mark(6, 6) |
                               mark(7, 5) | mark(8, 5);
    // The second case holds the player's first row and the opponent's second row. The player's
    // tables are checked first, so the case counts as the player's win.
    const Case cases[] = {
        {"player's line on a full board", full_win, G::kPlayerWon, {172}},
        {"both sides' lines: the player's first", mark(0, 5) | mark(1, 5) | mark(2, 5) | mark(3, 6) | mark(4, 6) | mark(5, 6),
         G::kPlayerWon, {172}},
        {"opponent's line", mark(0, 6) | mark(1, 6) | mark(2, 6), G::kOpponentWon, {161}},
        {"full board without a line", full_draw, G::kDraw, {162}},
    };
    for (const Case& c : cases) {
        texts.clear();
        ram.set_word(R::kMask, 0);
        // Each case starts on the player's turn in the running state, then asks func_80064E48 to
        // pass the turn to the opponent. Judging replaces that turn with the outcome.
        ram.set_word(game + G::kTurn, static_cast<uint32_t>(G::kPlayersTurn));
        ram.set_word(game + P::kState, static_cast<uint32_t>(P::kRunning));
        ram.set_word(game + G::kBoard, c.board);
        Call(ram).args({game, static_cast<uint32_t>(G::kOpponentsTurn)}).run(func_80064E48);
        EXPECT_EQ(static_cast<int32_t>(ram.word(game + G::kTurn)), c.turn) << c.name;
        EXPECT_EQ(texts, c.texts) << c.name;
        // Every outcome, the draw included, ends the pad in kOver.
        EXPECT_EQ(static_cast<int32_t>(ram.word(game + P::kState)), P::kOver) << c.name;
    }
}

TEST_F(PadGamesTest, CellsStartWithSixOnEvenAndFiveOnOddIndicesAndRefuseOthers) {
    const uint32_t game = body(330, kPadClass);
    std::vector<uint32_t> cells;
    // Indices -1 through 9: the two ends fall outside 0..8 and must be refused. The ids run from
    // 340 to 350.
    for (int32_t i = -1; i <= 9; i++) {
        const uint32_t c = body(340 + i + 1);
        ram.set_word(c + BoardCell::kIndex, static_cast<uint32_t>(i));
        ram.set_word(c + BoardCell::kGame, game);
        // func_80065194 registers the cell with its game by kIndex.
        Call(ram).args({c}).run(func_80065194);
        cells.push_back(c);
    }
    uint32_t expected = 0;
    for (int i = 0; i < 9; i++) {
        // Start marks alternate: even cells get 6 and odd cells 5, so cells 0 and 1 alone give 6 |
        // 5 << 3 = 46.
        expected |= mark(i, (i & 1) == 0 ? 6 : 5);
        // cells[i + 1] is used because cells[0] holds index -1.
        EXPECT_EQ(ram.word(game + G::kCells + 4 * static_cast<uint32_t>(i)), cells[static_cast<size_t>(i + 1)]) << i;
    }
    EXPECT_EQ(ram.word(game + G::kBoard), expected);
    // The refused cells at -1 and 9 keep mark 0.
    EXPECT_EQ(ram.word(cells.front() + BoardCell::kMark), 0u);
    EXPECT_EQ(ram.word(cells.back() + BoardCell::kMark), 0u);
}

TEST_F(PadGamesTest, ClearingRemovesOneOccupiedCellPerPeriodCrossingLowestFirst) {
    const uint32_t game = body(330, kPadClass);
    plant_lines();
    // Intro values of 1 s and 2 s, then one cleared cell per 0.5 s period.
    ram.set_f32(board_data::kIntroFirst, 1.0f);
    ram.set_f32(board_data::kIntroSecond, 2.0f);
    ram.set_f32(board_data::kClearPeriod, 0.5f);
    std::vector<uint32_t> cells;
    // Registering all nine cells fills the board with the alternating start marks, so every cell
    // has something to clear.
    for (int32_t i = 0; i < 9; i++) {
        const uint32_t c = body(340 + i);
        ram.set_word(c + BoardCell::kIndex, static_cast<uint32_t>(i));
        ram.set_word(c + BoardCell::kGame, game);
        Call(ram).args({c}).run(func_80065194);
        cells.push_back(c);
    }
    ram.set_word(game + P::kState, static_cast<uint32_t>(P::kRunning));
    ram.set_word(game + G::kTurn, static_cast<uint32_t>(G::kClearing));
    // Turn time 50 with the clock starting at 52.05, just past the 2.0 s second intro value.
    ram.set_f32(game + G::kTurnTime, 50.0f);
    const float dt = 0.1f;
    std::vector<uint32_t> boards;
    // At 0.1 s per step, nine 0.5 s crossings need about 45 steps. The cap of 80 leaves room, and
    // the loop stops as soon as the turn leaves clearing.
    for (int step = 0; step < 80 && static_cast<int32_t>(ram.word(game + G::kTurn)) == G::kClearing; step++) {
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 50.0f + 2.05f + dt * static_cast<float>(step));
        const uint32_t before = ram.word(game + G::kBoard);
        Call(ram).args({game, f32_bits(dt)}).run(func_80064A90);
        // Only steps that change the board are kept, so boards holds one entry per cleared cell.
        if (ram.word(game + G::kBoard) != before) boards.push_back(ram.word(game + G::kBoard));
    }
    // ASSERT rather than EXPECT, because the checks below index boards up to 8.
    ASSERT_EQ(boards.size(), 9u);
    for (size_t k = 0; k < boards.size(); k++) {
        // Cells 0..k are cleared, the rest still marked.
        for (int i = 0; i < 9; i++) EXPECT_EQ(((boards[k] >> (3 * i)) & 7u) == 0, static_cast<size_t>(i) <= k) << k << " " << i;
    }
    // Once the board is empty, the turn goes to the player.
    EXPECT_EQ(static_cast<int32_t>(ram.word(game + G::kTurn)), G::kPlayersTurn);
}

} // namespace

// ---- Timed collection and pop-up pieces ----

namespace {

std::vector<std::array<uint32_t, 2>> piece_states;  // object, state told through slot +0xA8
// Call counts of func_800766E8 and func_80076708.
int countdown_starts = 0, countdown_stops = 0;
// Handler for slot kSetStateA8; it records the object from r4 and the state from r5.
void record_a8(uint8_t*, mivora_context* ctx) { piece_states.push_back({static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5)}); }

} // namespace

QUORIX_TEST_FAKE void func_800766E8(uint8_t*, mivora_context*) { countdown_starts++; }
QUORIX_TEST_FAKE void func_80076708(uint8_t*, mivora_context*) { countdown_stops++; }
QUORIX_TEST_FAKE void func_80081FB8(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80083A10(uint8_t*, mivora_context*) {}
QUORIX_TEST_FAKE void func_80083A34(uint8_t*, mivora_context*) {}

namespace {

// RAM addresses of the class records this fixture adds.
constexpr uint32_t kGameClass = 0x80742000, kPieceClass = 0x80742100, kBallClass = 0x80742200, kTimerClass = 0x80742300;
namespace T = TimedCollection;
namespace U = PopUpPiece;

class TimedCollectionTest : public PadGamesTest {
protected:
    // Adds game, piece and ball classes under the body base, with ids 61, 62 and
    // P::kPlayerBallClass. Each records kSetStateA8 calls and sends kSetStateAC to func_80066594,
    // the game's own setter. Then a timer element class is stored at kElementDA8, the timing
    // values are planted, and the game and four pieces indexed 0..3 are made and registered.
    void SetUp() override {
        PadGamesTest::SetUp();
        piece_states.clear();
        countdown_starts = countdown_stops = 0;
        for (const auto& [at, id] : {std::pair{kGameClass, 61}, std::pair{kPieceClass, 62}, std::pair{kBallClass, P::kPlayerBallClass}}) {
            ClassBuilder(ram, at)
                .parent(kBodyBase)
                .id(id)
                .flags(ObjectClass::kFlagBody)
                .instance_size(0x300)
                .slot(ObjectClass::kMessage, quiet, kFunctions)
                .slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4)
                .slot(ObjectClass::kUnfreeze, quiet, kFunctions)
                .slot(ObjectClass::kSetPosition, quiet, kFunctions)
                .slot(level_slots::kSetStateA8, record_a8, kFunctions + 0x20)
                .slot(level_slots::kSetStateAC, func_80066594, 0x80066594);
        }
        // A class record holding only kSlotSetValue, so timer value updates go to quiet.
        ClassBuilder(ram, kTimerClass).slot(HudElement::kSlotSetValue, quiet, kFunctions);
        // The HUD element word holds this class address; tests drive kElementDA8 +
        // HudElement::kStep to run or stop the countdown.
        ram.set_word(hud::kElementDA8, kTimerClass);
        ram.set_f32(collection_data::kFirstMoment, 1.0f);
        ram.set_f32(collection_data::kSecondHalf, 1.5f);
        ram.set_f32(collection_data::kRunAt, 5.0f);
        // The boarding cases rely on this 1.0 distance: a ball 1.5 away does not board.
        ram.set_f32(BoardingTrigger::kBoardingDistance, 1.0f);
        game = body(350, kGameClass);
        for (int32_t i = 0; i < 4; i++) {
            const uint32_t p = body(351 + i, kPieceClass);
            ram.set_word(p + U::kIndex, static_cast<uint32_t>(i));
            ram.set_word(p + U::kGame, game);
            // The top of each piece sits at z 2.0, the height the boarding cases are measured
            // against.
            ram.set_f32(p + PhysicsBody::kBoundsHigh + 8, 2.0f);  // its top
            // func_800669AC registers the piece with its game by kIndex.
            Call(ram).args({p}).run(func_800669AC);
            pieces.push_back(p);
        }
    }
    // Sets the clock, then moves the game to running through func_80066594.
    void start(float at) {
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, at);
        Call(ram).args({game, static_cast<uint32_t>(P::kRunning)}).run(func_80066594);
    }
    // Sets the clock to now and runs one game update of dt through func_80066430.
    void update(float now, float dt) {
        ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, now);
        Call(ram).args({game, f32_bits(dt)}).run(func_80066430);
    }
    uint32_t game = 0;
    std::vector<uint32_t> pieces;
};

TEST_F(TimedCollectionTest, SetUpRegistersPiecesAsCountedWithoutCounting) {
    // Registration fills the four kPieces words by index.
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(ram.word(game + T::kPieces + 4 * i), pieces[i]);
    // Registered pieces start in the counted state, yet the kCounted byte stays 0 and no text
    // shows.
    for (uint32_t p : pieces) EXPECT_EQ(static_cast<int32_t>(ram.word(p + U::kState)), U::kCounted);
    EXPECT_EQ(ram.byte(game + T::kCounted), 0u);
    EXPECT_TRUE(texts.empty());
    // A piece numbered outside 0..3 registers nothing.
    const uint32_t stray = body(359, kPieceClass);
    ram.set_word(stray + U::kIndex, 4);
    ram.set_word(stray + U::kGame, game);
    // Index 4 is outside 0..3; the whole kCounted word staying 0 shows nothing was written.
    Call(ram).args({stray}).run(func_800669AC);
    EXPECT_EQ(ram.word(game + T::kCounted), 0u);
}

TEST_F(TimedCollectionTest, AnnouncementTextsShowInExactlyTheStepHoldingTheirMoment) {
    // Starting at 50.1 puts the game in the announcing phase, shows text 163 and sets kToRelease
    // to T::kReleased.
    start(50.1f);
    EXPECT_EQ(static_cast<int32_t>(ram.word(game + T::kPhase)), T::kAnnouncing);
    EXPECT_EQ(texts, (std::vector<int32_t>{163}));
    EXPECT_EQ(ram.word(game + P::kToRelease), static_cast<uint32_t>(T::kReleased));  // no members listed: none released
    ram.set_word(hud::kElementDA8 + HudElement::kStep, 1);  // the countdown runs
    // Moments 51.1 (164) and 53.1 (165); steps of 0.25 s from 50.
    std::vector<std::pair<int, int32_t>> shown;
    // Step k runs at clock 50 + 0.25k. The expected steps 4, 12 and 20 cover 51.0, 53.0 and 55.0
    // plus 0.25 s, which hold 51.1, 53.1 and 55.1. The last of these is 5.0 s (kRunAt) after the
    // start.
    for (int k = 0; k < 24; k++) {
        const size_t before = texts.size();
        update(50.0f + 0.25f * static_cast<float>(k), 0.25f);
        for (size_t i = before; i < texts.size(); i++) shown.push_back({k, texts[i]});
    }
    EXPECT_EQ(shown, (std::vector<std::pair<int, int32_t>>{{4, 164}, {12, 165}, {20, 166}}));
    // The countdown starts exactly once over the whole announcement, and the phase ends in
    // running.
    EXPECT_EQ(countdown_starts, 1);
    EXPECT_EQ(static_cast<int32_t>(ram.word(game + T::kPhase)), T::kRunning);
}

TEST_F(TimedCollectionTest, RunningOutAfterThreeCountedTimesOut) {
    // The phase is forced to running right after start, skipping the announcement; the recorders
    // are cleared so only the counting shows.
    start(50.0f);
    ram.set_word(game + T::kPhase, T::kRunning);
    sounds.clear();
    texts.clear();
    piece_states.clear();
    // func_80066884 counts piece i: each count gives text 167 + i and sound 18 and sets bit i, so
    // three counts give 7.
    for (int i = 0; i < 3; i++) Call(ram).args({game, pieces[static_cast<size_t>(i)]}).run(func_80066884);
    EXPECT_EQ(texts, (std::vector<int32_t>{167, 168, 169}));
    EXPECT_EQ(sounds, (std::vector<uint32_t>{18, 18, 18}));
    EXPECT_EQ(ram.byte(game + T::kCounted), 7u);
    // A piece numbered outside 0..3 counts nothing.
    const uint32_t stray = body(359, kPieceClass);
    ram.set_word(stray + U::kIndex, 6);
    // Index 6 sets no bit and shows no text.
    Call(ram).args({game, stray}).run(func_80066884);
    EXPECT_EQ(ram.byte(game + T::kCounted), 7u);
    EXPECT_EQ(texts.size(), 3u);
    piece_states.clear();
    texts.clear();
    // Countdown step 0 with the clock at 80 ends the run: sound 33, text 171 first, pad state
    // kOver and phase kTimeOut.
    ram.set_word(hud::kElementDA8 + HudElement::kStep, 0);
    update(80.0f, 1.0f / 30.0f);
    EXPECT_EQ(sounds.back(), 33u);
    EXPECT_EQ(texts.front(), 171);
    EXPECT_EQ(static_cast<int32_t>(ram.word(game + P::kState)), P::kOver);
    EXPECT_EQ(static_cast<int32_t>(ram.word(game + T::kPhase)), T::kTimeOut);
    // Every piece was told 2 through its slot +0xA8, and the countdown stopped.
    std::vector<std::array<uint32_t, 2>> expected;
    // In registration order, each piece receives state 2 through kSetStateA8.
    for (uint32_t p : pieces) expected.push_back({p, 2});
    EXPECT_EQ(piece_states, expected);
    EXPECT_GE(countdown_stops, 1);
}

TEST_F(TimedCollectionTest, BoardingTouchesHoldOnlyFromAboveNearTheCentre) {
    // Sensor body with the game as its manager and slot 1, so its contacts reach pieces[1].
    const uint32_t sensor = body(360);
    ram.set_word(sensor + BoardingTrigger::kManager, game);
    ram.set_word(sensor + BoardingTrigger::kSlot, 1);
    ram.set_word(game + T::kPhase, T::kRunning);
    const uint32_t ball = body(361, kBallClass);
    // ContactPlanter writes its contact records from 0x80770000 onward.
    quorix_test::level_games::ContactPlanter planter(ram, 0x80770000);
    struct Case {
        const char* name;
        float x, z;
        int32_t state;
        bool holds;
    };
    // With the top at 2.0 and a boarding distance of 1.0, the ball at x 0.5, z 2.0 holds. The ball
    // at x 1.5 is beyond that distance, and z 1.9 is under the top; both leave the piece rising
    // without the ball.
    for (const Case& c : {Case{"on top, centred", 0.5f, 2.0f, U::kHolding, true}, Case{"off-centre", 1.5f, 2.5f, U::kRising, false},
                          Case{"from below", 0.0f, 1.9f, U::kRising, false}}) {
        // Each case resets pieces[1] to at-base with no ball.
        ram.set_word(pieces[1] + U::kState, U::kAtBase);
        ram.set_word(pieces[1] + U::kBall, 0);
        ram.set_f32(ball + GameObject::kWorldPosition, c.x);
        ram.set_f32(ball + GameObject::kWorldPosition + 8, c.z);
        const uint32_t contact = planter.plant(sensor, sensor, ball, ball);
        // func_8006712C gets the sensor, the contact and 0.
        Call(ram).args({sensor, contact, 0}).run(func_8006712C);
        EXPECT_EQ(static_cast<int32_t>(ram.word(pieces[1] + U::kState)), c.state) << c.name;
        EXPECT_EQ(ram.word(pieces[1] + U::kBall) == ball, c.holds) << c.name;
    }
    // A slot outside 0..3, or no manager, does nothing.
    for (const auto& [slot, manager] : {std::pair{4u, game}, std::pair{0xFFFFFFFFu, game}, std::pair{1u, 0u}}) {
        ram.set_word(pieces[1] + U::kState, U::kAtBase);
        ram.set_word(sensor + BoardingTrigger::kSlot, slot);
        ram.set_word(sensor + BoardingTrigger::kManager, manager);
        const uint32_t contact = planter.plant(sensor, sensor, ball, ball);
        Call(ram).args({sensor, contact, 0}).run(func_8006712C);
        EXPECT_EQ(static_cast<int32_t>(ram.word(pieces[1] + U::kState)), U::kAtBase);
    }
}

} // namespace

// ---- Target practice ----

namespace {

constexpr uint32_t kRangeClass = 0x80743000, kTargetClass = 0x80743100;
namespace TR = TargetRange;
namespace TT = TipTarget;

class TargetPracticeTest : public PadGamesTest {
protected:
    void SetUp() override {
        PadGamesTest::SetUp();
        // Range id 63, target id 64. kSetStateA8 goes to func_800649C8 and kSetStateAC to
        // func_8006432C, so the game's own setters handle both.
        for (uint32_t at : {kRangeClass, kTargetClass}) {
            ClassBuilder(ram, at)
                .parent(kBodyBase)
                .id(at == kRangeClass ? 63 : 64)
                .flags(ObjectClass::kFlagBody)
                .instance_size(0x300)
                .slot(ObjectClass::kMessage, quiet, kFunctions)
                .slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4)
                .slot(ObjectClass::kUnfreeze, quiet, kFunctions)
                .slot(ObjectClass::kSetRotation, quiet, kFunctions)
                .slot(level_slots::kSetStateA8, func_800649C8, 0x800649C8)
                .slot(level_slots::kSetStateAC, func_8006432C, 0x8006432C);
        }
        // The set-up count is a running total kept in RAM; starting it at 0 lets the lie-down test
        // predict which targets lie down.
        ram.set_word(target_data::kSetUpCount, 0);
        range = body(370, kRangeClass);
        for (int32_t kind = 0; kind < 3; kind++) {
            for (int i = 0; i < 6; i++) {
                // All targets share id 371; kind and owner tell them apart.
                const uint32_t t = body(371, kTargetClass);
                ram.set_word(t + TT::kKind, static_cast<uint32_t>(kind));
                ram.set_word(t + TT::kOwner, range);
                // func_8006477C registers the target with its range and advances the set-up count.
                Call(ram).args({t}).run(func_8006477C);
                targets[kind].push_back(t);
            }
        }
        // The mask is cleared, so the won stage's R::kTargetBit ends up as the only bit.
        ram.set_word(R::kMask, 0);
    }
    // Moves the range to running through func_8006432C.
    void start() { Call(ram).args({range, static_cast<uint32_t>(P::kRunning)}).run(func_8006432C); }
    // Asks func_800649C8 to set t to kDown, the way a hit does.
    void knock(uint32_t t) { Call(ram).args({t, static_cast<uint32_t>(TT::kDown)}).run(func_800649C8); }
    int32_t stage() const { return static_cast<int32_t>(ram.word(range + TR::kStage)); }
    uint32_t range = 0;
    std::vector<uint32_t> targets[3];
};

TEST_F(TargetPracticeTest, StagesNeedThreeFourAndFiveHitsOfTheirKind) {
    start();
    EXPECT_EQ(stage(), TR::kFirst);
    EXPECT_EQ(song_pushes, 1);
    struct Stage {
        int32_t kind, needed, next, text;
    };
    for (const Stage& s : {Stage{0, 3, TR::kSecond, 121}, Stage{1, 4, TR::kThird, 122}, Stage{2, 5, TR::kWon, 172}}) {
        // Every target of the stage's kind is stood up first, because set-up left some lying down
        // (old counts 4 and 11 are kind 0 index 4 and kind 1 index 5).
        for (uint32_t t : targets[s.kind]) ram.set_word(t + TT::kState, TT::kUpright);
        for (int h = 0; h < s.needed; h++) {
            texts.clear();
            // Hits use the first `needed` targets of the kind, in order.
            const uint32_t t = targets[s.kind][static_cast<size_t>(h)];
            knock(t);
            if (h + 1 < s.needed) {
                // The count text of the stage with the hits so far.
                EXPECT_EQ(texts, (std::vector<int32_t>{122 + stage()})) << s.kind << " " << h;  // 123, 124, 125
                EXPECT_EQ(ram.word(target_data::kShownHits), static_cast<uint32_t>(h + 1));
                EXPECT_EQ(static_cast<int32_t>(ram.word(t + TT::kState)), TT::kDown);
            } else {
                // The completing hit shows no count, and its target stays set up (pending).
                EXPECT_EQ(stage(), s.next);
                EXPECT_EQ(texts.front(), s.text);
                EXPECT_EQ(static_cast<int32_t>(ram.word(t + TT::kState)), TT::kSetUp);
            }
        }
    }
    // Winning the last stage leaves R::kMask at exactly R::kTargetBit, since SetUp cleared it.
    EXPECT_EQ(ram.word(R::kMask), R::kTargetBit);
    EXPECT_EQ(static_cast<int32_t>(ram.word(range + P::kState)), P::kOver);
}

TEST_F(TargetPracticeTest, ThreeMissesLose) {
    start();
    // Kind 1 targets are knocked while the first stage wants kind 0, so each knock is a miss:
    // sound 19 each, and the third miss shows 126 and loses.
    for (uint32_t t : targets[1]) ram.set_word(t + TT::kState, TT::kUpright);
    sounds.clear();
    for (int m = 0; m < 3; m++) knock(targets[1][static_cast<size_t>(m)]);
    EXPECT_EQ(sounds, (std::vector<uint32_t>{19, 19, 19}));
    EXPECT_EQ(texts.back(), 126);
    EXPECT_EQ(stage(), TR::kLost);
    EXPECT_EQ(static_cast<int32_t>(ram.word(range + P::kState)), P::kOver);
}

TEST_F(TargetPracticeTest, EverySeventhTargetSetUpStartsLyingDown) {
    // The 18 targets of the set-up had old counts 0..17: 4 and 11 lie down.
    for (int32_t kind = 0; kind < 3; kind++) {
        for (size_t i = 0; i < 6; i++) {
            const int32_t old = kind * 6 + static_cast<int32_t>(i);
            // Old counts 4, 11 and, below, 18 are the ones with remainder 4 mod 7.
            EXPECT_EQ(static_cast<int32_t>(ram.word(targets[kind][i] + TT::kState)), old % 7 == 4 ? TT::kDown : TT::kUpright) << old;
        }
    }
    // The count is never reset: the next one set up (old count 18) lies down too.
    const uint32_t t = body(372, kTargetClass);
    // The 19th set-up has old count 18, and 18 % 7 = 4, so it lies down.
    Call(ram).args({t}).run(func_8006477C);
    EXPECT_EQ(static_cast<int32_t>(ram.word(t + TT::kState)), TT::kDown);
    EXPECT_EQ(ram.word(target_data::kSetUpCount), 19u);
}

} // namespace

// ---- Board opponent and its throw ----

namespace {

std::vector<std::array<uint32_t, 2>> launches;  // from, to

} // namespace

// Records the launch start from r4 and target from r5, reporting 1 in r2.
QUORIX_TEST_FAKE void func_8007B884(uint8_t*, mivora_context* ctx) {
    launches.push_back({static_cast<uint32_t>(ctx->r4), static_cast<uint32_t>(ctx->r5)});
    ctx->r2 = 1;
}

namespace {

constexpr uint32_t kOpponentClass = 0x80744000;
namespace O = BoardOpponent;
// Generator constants planted in RAM for the game's own random routine; the host copy in the hit
// test uses the same four values.
constexpr uint32_t kModulus = 65537, kMultiplier = 75, kIncrement = 74, kSeed = 4242;

class BoardOpponentTest : public PadGamesTest {
protected:
    void SetUp() override {
        PadGamesTest::SetUp();
        launches.clear();
        ClassBuilder(ram, kOpponentClass)
            .parent(kBodyBase)
            .id(65)
            .flags(ObjectClass::kFlagBody)
            .instance_size(0x300)
            .slot(ObjectClass::kMessage, quiet, kFunctions)
            .slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4)
            .slot(ObjectClass::kUnfreeze, quiet, kFunctions)
            .slot(ObjectClass::kSetPosition, quiet, kFunctions)
            .slot(ObjectClass::kSetRotation, quiet, kFunctions)
            .slot(ObjectClass::kSetVelocity, quiet, kFunctions)
            .slot(ObjectClass::kSetAngularVelocity, quiet, kFunctions);
        ram.set_word(math_data::kRandomModulus, kModulus);
        ram.set_word(math_data::kRandomMultiplier, kMultiplier);
        ram.set_word(math_data::kRandomIncrement, kIncrement);
        ram.set_word(math_data::kRandomSeed, kSeed);
        ram.set_f32(opponent_data::kTurnTimeout, -1.0f);  // every update completes the turn
        ram.set_f32(opponent_data::kTurnTolerance, -1.0f);
        // Candidate list (4k) mod 9 gives 0, 4, 8, 3, 7, 2, 6, 1, 5, so each cell appears once.
        for (uint32_t k = 0; k < 9; k++) ram.set_word(opponent_data::kCandidates + 4 * k, (k * 4) % 9);
        game = body(330, kPadClass);
        for (int32_t i = 0; i < 9; i++) {
            // Cell i sits at world x = i.
            cells[i] = body(340 + i);
            ram.set_f32(cells[i] + GameObject::kWorldPosition, static_cast<float>(i));
            // Cells are stored straight into kCells without registration, so the board starts with
            // no marks.
            ram.set_word(game + G::kCells + 4 * static_cast<uint32_t>(i), cells[i]);
        }
        opponent = body(331, kOpponentClass);
        ram.set_word(opponent + O::kGame, game);
        ram.set_word(game + G::kOpponent, opponent);
        // The ball is made but not attached; it enters the world only when thrown.
        ball = new_object(kBodyClass, 0, 332);
        ram.set_word(ball + OpponentBall::kGame, game);
        ram.set_word(game + G::kBall, ball);
        // The game is set running and lines are planted for judging.
        ram.set_word(game + P::kState, P::kRunning);
        plant_lines();
    }
    // set_state uses func_8006589C, update uses func_80065620, and update_game runs the game's own
    // update func_80064A90.
    void set_state(int32_t n) { Call(ram).args({opponent, static_cast<uint32_t>(n)}).run(func_8006589C); }
    void update() { Call(ram).args({opponent, f32_bits(1.0f / 30.0f)}).run(func_80065620); }
    int32_t state() const { return static_cast<int32_t>(ram.word(opponent + O::kState)); }
    void update_game() { Call(ram).args({game, f32_bits(1.0f / 30.0f)}).run(func_80064A90); }
    uint32_t game = 0, opponent = 0, ball = 0, cells[9] = {};
};

TEST_F(BoardOpponentTest, OpponentsTurnGlancesAimsRestsThenTheBallIsThrown) {
    ram.set_word(game + G::kTurn, G::kOpponentsTurn);
    // Target cell 4 is chosen ahead, so the throw's destination is known.
    ram.set_word(game + G::kTargetCell, 4);
    set_state(O::kGlance);
    std::vector<int32_t> states{state()};
    for (int i = 0; i < 3; i++) {
        update();
        states.push_back(state());
    }
    // Each of the three updates finishes a step at once, because both turn times are -1.
    EXPECT_EQ(states, (std::vector<int32_t>{2, 3, 4, 0}));
    sounds.clear();
    // The game update throws: sound 88, ball flying, ball attached, and a launch toward cells[4]'s
    // world position.
    update_game();
    EXPECT_EQ(sounds, (std::vector<uint32_t>{88}));
    EXPECT_EQ(static_cast<int32_t>(ram.word(ball + OpponentBall::kState)), OpponentBall::kFlying);
    EXPECT_TRUE(in_world(ball));
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0][1], cells[4] + GameObject::kWorldPosition);
    // Once the ball has stopped it leaves the world and the player's turn begins.
    ram.set_word(ball + OpponentBall::kState, OpponentBall::kStopped);
    // A stopped ball is removed from the world, and the turn passes to the player.
    update_game();
    EXPECT_EQ(static_cast<int32_t>(ram.word(game + G::kTurn)), G::kPlayersTurn);
    EXPECT_FALSE(in_world(ball));
}

TEST_F(BoardOpponentTest, AHitInItsTurnShakesItAndAimsAtAShuffledEmptyCell) {
    ram.set_word(game + G::kTurn, G::kOpponentsTurn);
    ram.set_word(game + G::kTargetCell, 2);
    // Cells 0, 3 and 4 are taken, so any pick must avoid them.
    ram.set_word(game + G::kBoard, mark(0, 5) | mark(3, 6) | mark(4, 5));
    const uint32_t player_ball = body(333);
    ClassBuilder(ram, 0x80744100)
        .parent(kBodyBase)
        .id(P::kPlayerBallClass)
        .flags(ObjectClass::kFlagBody)
        .instance_size(0x300)
        .slot(ObjectClass::kMessage, quiet, kFunctions)
        .slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4)
        .slot(ObjectClass::kUnfreeze, quiet, kFunctions);
    // Points the first word of the body at the player-ball class record built above.
    ram.set_word(player_ball, 0x80744100);
    quorix_test::level_games::ContactPlanter planter(ram, 0x80770000);
    sounds.clear();
    // func_80065808 gets the opponent, a planted contact with the player's ball, and 0.
    Call(ram).args({opponent, planter.plant(opponent, opponent, player_ball, player_ball), 0}).run(func_80065808);
    EXPECT_EQ(sounds, (std::vector<uint32_t>{88}));
    EXPECT_EQ(state(), O::kHit);
    // The host's copy of the generator: one draw for state 5, one for 6, then eight swaps.
    uint32_t seed = kSeed;
    // Host copy of the generator: seed = (seed·75 + 74) mod 65537, value = seed·32767 / 65537.
    // From 4242, the first step gives seed 56076 and value 28036.
    auto draw = [&] {
        seed = (seed * kMultiplier + kIncrement) % kModulus;
        return (seed * 32767u) / kModulus;
    };
    // Matches the draw made when the hit state begins.
    draw();
    update();
    EXPECT_EQ(state(), O::kShaken);
    draw();
    draw();  // state 7's own draw before its swaps
    int32_t list[9];
    for (uint32_t k = 0; k < 9; k++) list[k] = static_cast<int32_t>((k * 4) % 9);
    // The host list is the candidates with 2, the previous target, written in the last entry and 8
    // at entry 2; the swaps then mix only entries 0..7.
    list[8] = 2;
    list[2] = 8;
    // Entry i is swapped with entry draw() % 8, for i from 0 to 7.
    for (int i = 0; i < 8; i++) std::swap(list[i], list[draw() % 8]);
    const uint32_t b = ram.word(game + G::kBoard);
    int32_t expected = 9;
    // Takes the first list entry whose cell has no mark, or 9 if none has.
    for (int k = 0; k < 9 && expected == 9; k++) {
        if (((b >> (3 * list[k])) & 7u) == 0) expected = list[k];
    }
    update();
    EXPECT_EQ(state(), O::kRandomAim);
    EXPECT_EQ(static_cast<int32_t>(ram.word(game + G::kTargetCell)), expected);
    // The marked cells 0, 3 and 4 are never chosen.
    EXPECT_NE(expected, 0);
    EXPECT_NE(expected, 3);
    EXPECT_NE(expected, 4);
}

TEST_F(BoardOpponentTest, ATargetOutsideTheCellsAimsAndThrowsAtTheLowestEmptyCellOrSkipsTheSwap) {
    ram.set_word(game + G::kTurn, G::kOpponentsTurn);
    ram.set_word(game + G::kBoard, mark(0, 5) | mark(1, 6));
    // Target -1 is outside 0..8.
    ram.set_word(game + G::kTargetCell, static_cast<uint32_t>(-1));
    update_game();
    ASSERT_EQ(launches.size(), 1u);
    // Cells 0 and 1 are marked, so the lowest empty cell is 2.
    EXPECT_EQ(launches[0][1], cells[2] + GameObject::kWorldPosition);
    // State 7 with a target of 9 (no empty cell found before) leaves the nine-entry list alone.
    ram.set_word(game + G::kTargetCell, 9);
    // set_state runs state 7's pick starting from target 9.
    set_state(O::kRandomAim);
    const int32_t t = static_cast<int32_t>(ram.word(game + G::kTargetCell));
    // Any result lies among the empty cells 2..8.
    EXPECT_GE(t, 2);
    EXPECT_LE(t, 8);
}

} // namespace

namespace {

TEST_F(PadGamesTest, OpponentArmsRegisterOnlySides0And1) {
    const uint32_t opponent = body(331);
    for (int32_t side : {0, 1, 2, -1}) {
        // Arms are children of the opponent through the parent argument, with sides 0, 1, 2 and
        // -1.
        const uint32_t a = new_object(kBodyClass, opponent, 334 + side);
        ram.set_word(a + OpponentArm::kSide, static_cast<uint32_t>(side));
        // func_80066118 registers the arm by its side.
        Call(ram).args({a}).run(func_80066118);
        // Side 2 would land at kArms + 8 and side -1 at kArms - 4; both words are checked for 0
        // below.
        if (side == 0 || side == 1) EXPECT_EQ(ram.word(opponent + BoardOpponent::kArms + 4 * static_cast<uint32_t>(side)), a);
    }
    // The words past the two arms are left alone.
    EXPECT_EQ(ram.word(opponent + BoardOpponent::kArms + 8), 0u);
    EXPECT_EQ(ram.word(opponent + BoardOpponent::kArms - 4), 0u);
}

} // namespace


namespace {

TEST_F(BoardOpponentTest, AnEmptyCellTakesTheMarkOfTheBallWhoseTurnItIs) {
    // Both ball classes are built here, so a contact can name either side's ball.
    for (const auto& [at, id] : {std::pair{0x80744100u, P::kPlayerBallClass}, std::pair{0x80744200u, P::kOpponentBallClass}}) {
        ClassBuilder(ram, at)
            .parent(kBodyBase)
            .id(id)
            .flags(ObjectClass::kFlagBody)
            .instance_size(0x300)
            .slot(ObjectClass::kMessage, quiet, kFunctions)
            .slot(ObjectClass::kPairExclusion, func_800508A4, 0x800508A4)
            .slot(ObjectClass::kUnfreeze, quiet, kFunctions);
    }
    // The balls are not attached; only their class matters for the contact.
    const uint32_t player_ball = new_object(0x80744100, 0, 333), opponent_ball = new_object(0x80744200, 0, 334);
    quorix_test::level_games::ContactPlanter planter(ram, 0x80770000);
    for (int i = 0; i < 9; i++) {
        // Cells get their index and game here rather than through registration, so they start with
        // mark 0.
        ram.set_word(cells[i] + BoardCell::kIndex, static_cast<uint32_t>(i));
        ram.set_word(cells[i] + BoardCell::kGame, game);
    }
    struct Case {
        int32_t turn;
        uint32_t ball;
        int cell;
        uint32_t mark;
    };
    // Traced: on the player's turn, the opponent's ball leaves cell 0 alone, and the player's ball
    // then marks it 5. On the opponent's turn, its ball marks cell 1 with 6, while cell 0, already
    // 5, keeps its mark. During clearing, cell 2 stays 0.
    const Case cases[] = {
        {G::kPlayersTurn, opponent_ball, 0, 0},  // not its turn
        {G::kPlayersTurn, player_ball, 0, 5},
        {G::kOpponentsTurn, opponent_ball, 1, 6},
        {G::kOpponentsTurn, opponent_ball, 0, 5},  // already marked
        {G::kClearing, player_ball, 2, 0},
    };
    for (const Case& c : cases) {
        sounds.clear();
        ram.set_word(game + G::kTurn, static_cast<uint32_t>(c.turn));
        // Clears the cell's earlier contacts, so func_800651F8 sees only this case's ball.
        planter.clear(cells[c.cell]);
        planter.plant(cells[c.cell], cells[c.cell], c.ball, c.ball);
        const uint32_t before = ram.word(cells[c.cell] + BoardCell::kMark);
        // func_800651F8 gets the cell and two zero words.
        Call(ram).args({cells[c.cell], 0, 0}).run(func_800651F8);
        const uint32_t now = ram.word(cells[c.cell] + BoardCell::kMark);
        // A mark of 0 in a case means the mark is unchanged.
        EXPECT_EQ(now, c.mark == 0 ? before : c.mark) << c.turn << " cell " << c.cell;
        // A sound plays exactly when the mark changes.
        EXPECT_EQ(sounds.empty(), now == before) << c.turn << " cell " << c.cell;
    }
    // The board word mirrors the cell marks: 5 at bits 0..2 and 6 at bits 3..5.
    EXPECT_EQ((ram.word(game + G::kBoard) >> 0) & 7u, 5u);
    EXPECT_EQ((ram.word(game + G::kBoard) >> 3) & 7u, 6u);
}

} // namespace

namespace {

TEST_F(TimedCollectionTest, PieceStatesHoldRiseSinkRestAndCount) {
    // Piece timing: rise to 3.0, hold for 1.0 s, margins of 0.1 at the top and base, rest for 0.5
    // s.
    ram.set_f32(piece_data::kTopRise, 3.0f);
    ram.set_f32(piece_data::kHoldTime, 1.0f);
    ram.set_f32(piece_data::kTopMargin, 0.1f);
    ram.set_f32(piece_data::kRestTime, 0.5f);
    ram.set_f32(piece_data::kBaseMargin, 0.1f);
    // Piece index 2, so its counted bit is 1 << 2.
    const uint32_t p = pieces[2];
    // Starts at 50 and forces the running phase, so the piece updates see a running game.
    start(50.0f);
    ram.set_word(game + T::kPhase, T::kRunning);
    // Places the piece at height z both locally and in the world, sets or clears the resting flag,
    // runs one 1/30 s update with func_80066A50, and returns the new state.
    auto at = [&](float z, bool resting) {
        ram.set_f32(p + GameObject::kLocalPosition + 8, z);
        ram.set_f32(p + GameObject::kWorldPosition + 8, z);
        ram.set_word(p + GameObject::kFlags, resting ? GameObject::kFlagResting : 0);
        Call(ram).args({p, f32_bits(1.0f / 30.0f)}).run(func_80066A50);
        return static_cast<int32_t>(ram.word(p + U::kState));
    };
    // func_80066F24 sets the piece's state; holding begins at game time 50.
    Call(ram).args({p, static_cast<uint32_t>(U::kHolding)}).run(func_80066F24);
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 50.5f);
    // 0.5 s into the 1.0 s hold, the piece is still holding.
    EXPECT_EQ(at(0.0f, true), U::kHolding);
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 51.0f);
    EXPECT_EQ(at(0.0f, true), U::kRising);  // the hold time has passed
    EXPECT_EQ(at(2.95f, false), U::kSinking);  // at the top while the game runs
    EXPECT_EQ(at(1.0f, false), U::kSinking);
    // 0.05 lies within the 0.1 base margin, so sinking ends at base.
    EXPECT_EQ(at(0.05f, false), U::kAtBase);
    // Rising and coming to rest on the way long enough counts the piece.
    texts.clear();
    Call(ram).args({p, static_cast<uint32_t>(U::kRising)}).run(func_80066F24);
    // Resting at 1.5 at time 51.0 starts the rest. 51.6 is 0.6 s later, past the 0.5 s rest time,
    // so the piece counts.
    EXPECT_EQ(at(1.5f, true), U::kRising);
    ram.set_f32(FrameClock::kAddress + FrameClock::kGameTime, 51.6f);
    EXPECT_EQ(at(1.5f, true), U::kCounted);
    EXPECT_EQ(ram.byte(game + T::kCounted), 1u << 2);
    // Text 169 for piece 2 alone matches piece 2's text in the three-piece count, so the text
    // follows the index, not the count.
    EXPECT_EQ(texts, (std::vector<int32_t>{169}));
}

} // namespace
