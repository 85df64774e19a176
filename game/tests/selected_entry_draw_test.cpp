// The HUD selected-entry draw: entries are re-marked only when the selection changes, only in
// display states 2 to 4, and the last selection is one word shared by every group.
#include <gtest/gtest.h>

#include <vector>

#include "game_test_support.h"
#include "quorix_game/hud.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {
std::vector<uint32_t> drawn;  // groups handed to the sprite drawer, in order
}

// The draw hands its group to this drawer as a0 on every call, whether or not it marked anything.
QUORIX_TEST_FAKE void func_800771E4(uint8_t*, mivora_context* ctx) { drawn.push_back(static_cast<uint32_t>(ctx->r4)); }

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

// kLast is one shared word holding the last selection seen. SetUp plants -1 so that even selection
// 0 counts as a change on the first draw.
constexpr uint32_t kLast = 0x800AAF90;
constexpr uint32_t kGroupA = 0x80200000, kGroupB = 0x80200100, kSpritesA = 0x80201000, kSpritesB = 0x80202000;

struct Fixture : ::testing::Test {
    ConsoleRam ram;
    void SetUp() override {
        drawn.clear();
        ram.set_word(kLast, static_cast<uint32_t>(-1));
        // Group A has three sprites in state 2 with selection 0. Group B has four sprites in state
        // 3 with selection 2.
        make(kGroupA, kSpritesA, 3, 2, 0);
        make(kGroupB, kSpritesB, 4, 3, 2);
    }
    void make(uint32_t group, uint32_t sprites, int32_t count, int32_t state, int32_t selected) {
        ram.set_word(group + HudSpriteGroup::kCount, static_cast<uint32_t>(count));
        ram.set_word(group + HudSpriteGroup::kSprites, sprites);
        ram.set_word(group + HudSpriteGroup::kState, static_cast<uint32_t>(state));
        ram.set_word(group + HudSpriteGroup::kSelected, static_cast<uint32_t>(selected));
        // Every lit word starts at 7, a value marking never writes, so any sprite the draw left
        // alone shows 7.
        set_lit(sprites, count, 7);
    }
    void set_lit(uint32_t sprites, int32_t count, uint32_t value) {
        // Sprite records are 16 bytes apart.
        for (int32_t i = 0; i < count; i++) ram.set_word(sprites + 16 * i + HudSprite::kLit, value);
    }
    std::vector<uint32_t> lit(uint32_t sprites, int32_t count) {
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < count; i++) out.push_back(ram.word(sprites + 16 * i + HudSprite::kLit));
        return out;
    }
    void draw(uint32_t group) { Call(ram).args({group}).run(func_80061CE0); }
};

TEST_F(Fixture, MarksOnlyWhenTheSelectionChanges) {
    draw(kGroupA);
    // Marking writes 1 to the selected sprite and 0 to every other sprite, then stores the
    // selection in kLast.
    EXPECT_EQ(lit(kSpritesA, 3), (std::vector<uint32_t>{1, 0, 0}));
    EXPECT_EQ(ram.word(kLast), 0u);
    set_lit(kSpritesA, 3, 7);
    // The selection equals kLast now, so the reset 7s stay unmarked, yet the drawer is still
    // called.
    draw(kGroupA);
    EXPECT_EQ(lit(kSpritesA, 3), (std::vector<uint32_t>{7, 7, 7}));
    EXPECT_EQ(drawn, (std::vector<uint32_t>{kGroupA, kGroupA}));
}

TEST_F(Fixture, EmptyGroupStillRecordsItsSelection) {
    // A group with no sprites has nothing to mark, but its selection 5 still reaches kLast.
    make(kGroupA, kSpritesA, 0, 3, 5);
    draw(kGroupA);
    EXPECT_EQ(ram.word(kLast), 5u);
    EXPECT_EQ(drawn.size(), 1u);
}

TEST_F(Fixture, ChangeOutsideStatesTwoToFourIsRecordedWithoutMarking) {
    for (int32_t state : {0, 1, 5}) {
        make(kGroupA, kSpritesA, 3, state, 1);
        // kLast is set to 0 so that selection 1 differs from it.
        ram.set_word(kLast, 0);
        draw(kGroupA);
        EXPECT_EQ(lit(kSpritesA, 3), (std::vector<uint32_t>{7, 7, 7})) << state;
        EXPECT_EQ(ram.word(kLast), 1u);
        // Back in a marking state with the same selection: still not marked.
        ram.set_word(kGroupA + HudSpriteGroup::kState, 2);
        // kLast already holds 1 from the draw above, so returning to state 2 finds no change and
        // marks nothing.
        draw(kGroupA);
        EXPECT_EQ(lit(kSpritesA, 3), (std::vector<uint32_t>{7, 7, 7}));
    }
    for (int32_t state : {2, 3, 4}) {
        make(kGroupA, kSpritesA, 3, state, 2);
        ram.set_word(kLast, 0);
        draw(kGroupA);
        EXPECT_EQ(lit(kSpritesA, 3), (std::vector<uint32_t>{0, 0, 1})) << state;
    }
}

TEST_F(Fixture, AlternatingGroupsShareTheLastSelection) {
    // A stores 0 and B stores 2 in the one shared word. Each later draw then sees the other
    // group's selection in kLast, so both groups re-mark every time.
    draw(kGroupA);
    draw(kGroupB);
    EXPECT_EQ(lit(kSpritesB, 4), (std::vector<uint32_t>{0, 0, 1, 0}));
    set_lit(kSpritesA, 3, 7);
    set_lit(kSpritesB, 4, 7);
    draw(kGroupA);
    draw(kGroupB);
    EXPECT_EQ(lit(kSpritesA, 3), (std::vector<uint32_t>{1, 0, 0}));
    EXPECT_EQ(lit(kSpritesB, 4), (std::vector<uint32_t>{0, 0, 1, 0}));
    EXPECT_EQ(drawn, (std::vector<uint32_t>{kGroupA, kGroupB, kGroupA, kGroupB}));
}

} // namespace
