// Texture colour copies and colour regions on console-RAM fixtures: RGBA 5551 blocks planted in
// the level texture table through the toolkit, the brightness curve and its limits, the repaint
// of a tint with the saved alpha bit, the byte-exact restore, and the region rule on a one-plane
// region tree (the game's own point classification) with the two masks kept in SaveProgress.
#include <gtest/gtest.h>

#include <vector>

#include "game_test_support.h"
#include "quorix_game/graphics.h"
#include "quorix_game/memory.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/paint.h"
#include "quorix_game/physics.h"
#include "quorix_game/save.h"
#include "quorix_test/paint.h"

namespace {

std::vector<uint32_t> region_updates;

} // namespace


QUORIX_TEST_FAKE void func_8009CFF4(uint8_t*, mivora_context* ctx) { region_updates.push_back(static_cast<uint32_t>(ctx->r4)); }

namespace {

using namespace quorix::game;
namespace D = texture_colour_data;
namespace R = TextureColourRecord;
namespace C = TextureColourCopy;
namespace P = quorix_test::paint;
using P::rgba5551;

constexpr uint32_t kTable = 0x80700000, kTints = 0x80700400, kRecords = 0x80700800, kArena = 0x80710000;
constexpr uint32_t kPool = 0x80780000, kRegion = 0x80701000, kTested = 0x80702000, kTree = 0x80703000;
constexpr uint32_t kPlayer = 0x80704000, kMaskWord = 0x80705000, kStack = 0x801FFF00;

class TextureColoursTest : public ::testing::Test {
protected:
    void SetUp() override {
        region_updates.clear();
        ram.set_word(HeapState::kMainCurrent, kPool);
        ram.set_word(HeapState::kSecondTop, 0x80800000);
        ram.set_word(texture_words::kLevelTable, kTable);
        ram.set_word(D::kTintTableWord, kTints);
        // Tint 3: (248, 128, 64); tint 5: (40, 40, 40).
        const uint8_t tints[8][3] = {{0, 0, 0}, {8, 8, 8}, {16, 16, 16}, {248, 128, 64}, {1, 2, 3}, {40, 40, 40}, {5, 5, 5}, {9, 9, 9}};
        for (uint32_t t = 0; t < 8; t++)
            for (uint32_t k = 0; k < 3; k++) ram.set_byte(kTints + 3 * t + k, tints[t][k]);
        // L = R / 31; brightness = 2L - 1 by default, limited to 0.9 (0.8 above).
        ram.set_f32(D::kLumaRed, 1.0f);
        ram.set_f32(D::kLumaGreen, 0.0f);
        ram.set_f32(D::kLumaBlue, 0.0f);
        ram.set_f32(D::kLumaScale, 1.0f / 31.0f);
        curve(-1.0f, 2.0f, 0.0f);
        mivora::write_f64(ram, D::kBrightnessLimit, 0.9);
        ram.set_f32(D::kBrightnessAbove, 0.8f);
        ram.set_f32(D::kUnsignedBias, 2147483648.0f);
        // The region: solid below z = 10.
        ram.set_f32(tree_data::kSolidThreshold, 0.0f);
        ram.set_word(kTree + CollisionNode::kPlane, kTree + 0x20);
        ram.set_word(kTree + CollisionNode::kBack, 0);
        ram.set_word(kTree + CollisionNode::kFront, 0);
        ram.set_f32(kTree + 0x20 + CollisionPlane::kOffset, 10.0f);
        ram.set_f32(kTree + 0x20 + CollisionPlane::kNormal, 0.0f);
        ram.set_f32(kTree + 0x20 + CollisionPlane::kNormal + 4, 0.0f);
        ram.set_f32(kTree + 0x20 + CollisionPlane::kNormal + 8, 1.0f);
        ram.set_word(kRegion + ColourRegion::kTree, kTree);
        ram.set_word(kRegion + GameObject::kFlags, 0);
    }
    void curve(float c0, float c1, float c2) {
        ram.set_f32(D::kCurve, c0);
        ram.set_f32(D::kCurve + 4, c1);
        ram.set_f32(D::kCurve + 8, c2);
    }
    mivora_context context() {
        mivora_context ctx{};
        ctx.r29 = kStack;
        return ctx;
    }
    // Record 0 uses texture 2 (given blocks), record 1 is empty, record 2 texture 4 (one block).
    void build(const std::vector<std::vector<uint16_t>>& blocks, uint32_t records = kRecords) {
        data = P::write_texture_blocks(ram, arena, kTable, 2, blocks);
        other = P::write_texture_blocks(ram, arena, kTable, 4, {{rgba5551(31, 0, 0, 1)}})[0];
        mivora_context ctx = context();
        ctx.r4 = 3;
        ctx.r5 = records;
        func_8006A654(ram, &ctx);
        EXPECT_EQ(static_cast<int32_t>(ram.word(records + R::kSize + R::kTexture)), R::kEmpty);
        ram.set_word(records + R::kTexture, 2);
        ram.set_word(records + 2 * R::kSize + R::kTexture, 4);
        ctx.r4 = 3;
        ctx.r5 = records;
        func_8006A67C(ram, &ctx);
    }
    void repaint(uint32_t tint, uint32_t records = kRecords) {
        mivora_context ctx = context();
        ctx.r4 = tint;
        ctx.r5 = 3;
        ctx.r6 = records;
        func_8006A8C0(ram, &ctx);
    }
    void region_rule(uint32_t bits, uint32_t mask_word) {
        mivora_context ctx = context();
        ram.set_word(kStack + 16, 3);
        ram.set_word(kStack + 20, kRecords);
        ctx.r4 = kRegion;
        ctx.r5 = bits;
        ctx.r6 = kTested;
        ctx.r7 = mask_word;
        func_8006AAE4(ram, &ctx);
    }
    void place(uint32_t object, float z) {
        ram.set_f32(object + GameObject::kWorldPosition, 1.0f);
        ram.set_f32(object + GameObject::kWorldPosition + 4, 2.0f);
        ram.set_f32(object + GameObject::kWorldPosition + 8, z);
    }
    uint32_t copy(uint32_t b) const { return ram.word(kRecords + R::kCopies) + C::kSize * b; }

    quorix_test::ConsoleRam ram;
    P::Arena arena{kArena};
    std::vector<uint32_t> data;
    uint32_t other = 0;
};

TEST_F(TextureColoursTest, CopiesKeepUnpaintedColoursAndLimitedBrightness) {
    const std::vector<uint16_t> block0{rgba5551(0, 5, 5, 1), rgba5551(31, 0, 0, 0), rgba5551(20, 31, 31, 1)};
    build({block0, {rgba5551(31, 31, 31, 0)}});
    EXPECT_EQ(ram.word(kRecords + R::kCopyCount), 2u);
    EXPECT_EQ(ram.word(kRecords + R::kSize + R::kCopyCount), 0u);   // the empty record is skipped
    EXPECT_EQ(ram.word(copy(0) + C::kBytes), 6u);
    EXPECT_EQ(ram.word(copy(0) + C::kColours), data[0]);
    const uint32_t saved = ram.word(copy(0) + C::kSaved), brightness = ram.word(copy(0) + C::kBrightness);
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(ram.half(saved + 2 * i), block0[i]);
    EXPECT_EQ(ram.f32(brightness), 0.0f);           // 2 x 0 - 1 below 0
    EXPECT_EQ(ram.f32(brightness + 4), 0.8f);       // 1.0 above the limit 0.9
    EXPECT_EQ(ram.f32(brightness + 8), 2.0f * (20.0f * (1.0f / 31.0f)) - 1.0f);
    // Black below zero: repainted in tint 3 only the alpha bit survives.
    repaint(3);
    EXPECT_EQ(ram.half(data[0]), 1u);
}

TEST_F(TextureColoursTest, RepaintTakesTheTintByBrightnessWithTheSavedAlphaAndRestoresExactly) {
    curve(0.5f, 0.0f, 0.0f);   // every colour's brightness 0.5
    const std::vector<uint16_t> block{rgba5551(3, 7, 9, 1), rgba5551(30, 1, 2, 0)};
    build({block});
    repaint(3);
    // (124 << 8) & 0xF800 | (64 << 3) & 0x07C0 | (32 >> 2) & 0x003E = 0x7800 | 0x0200 | 0x0008.
    EXPECT_EQ(ram.half(data[0]), 0x7A08u | 1u);
    EXPECT_EQ(ram.half(data[0] + 2), 0x7A08u);
    EXPECT_EQ(ram.half(other), 0x7A08u | 1u);   // the third record repainted too
    repaint(0);
    EXPECT_EQ(ram.half(data[0]), block[0]);
    EXPECT_EQ(ram.half(data[0] + 2), block[1]);
    EXPECT_EQ(ram.half(other), rgba5551(31, 0, 0, 1));
}

TEST_F(TextureColoursTest, TintOutsideTheTableLeavesTexturesAlone) {
    curve(0.5f, 0.0f, 0.0f);
    build({{rgba5551(3, 7, 9, 1)}});
    repaint(8);
    EXPECT_EQ(ram.half(data[0]), rgba5551(3, 7, 9, 1));
}

TEST_F(TextureColoursTest, RegionRuleAddsOrClearsBitsOnlyInside) {
    curve(0.5f, 0.0f, 0.0f);
    build({{rgba5551(3, 7, 9, 1)}});
    struct Case {
        uint32_t mask, bits;
        float z;
        uint32_t flags;
        float raise;
        uint32_t after;
        bool painted;
    };
    const Case cases[] = {
        {0, 3, 9.5f, 0, 0, 3, true},                       // inside: bits added, painted in tint 3
        {0, 3, 10.5f, 0, 0, 0, false},                     // outside
        {1, 3, 9.5f, 0, 0, 1, false},                      // a bit already held skips the update
        {2, 1, 9.5f, 0, 0, 3, true},                       // no common bit: added
        {3, 0, 9.5f, 0, 0, 0, false},                      // bits 0 clear a non-zero mask (restore)
        {0, 0, 9.5f, 0, 0, 0, false},                      // and leave a zero mask alone
        {0, 3, 9.5f, ColourRegion::kRaisedPointFlag, 1.0f, 0, false},  // raised to 10.5: outside
        {0, 3, 8.5f, ColourRegion::kRaisedPointFlag, 1.0f, 3, true},   // raised to 9.5: inside
    };
    for (const Case& c : cases) {
        repaint(5);
        const uint16_t tint5 = ram.half(data[0]);
        ram.set_word(kMaskWord, c.mask);
        place(kTested, c.z);
        ram.set_word(kRegion + GameObject::kFlags, c.flags);
        ram.set_f32(kTested + ColourRegion::kRaise, c.raise);
        region_rule(c.bits, kMaskWord);
        EXPECT_EQ(ram.word(kMaskWord), c.after) << c.mask << " + " << c.bits << " at " << c.z;
        if (c.painted) {
            EXPECT_EQ(ram.half(data[0]), 0x7A08u | 1u);
        } else if (c.after == 0 && c.mask != 0 && c.bits == 0) {
            EXPECT_EQ(ram.half(data[0]), rgba5551(3, 7, 9, 1));
        } else {
            EXPECT_EQ(ram.half(data[0]), tint5) << c.mask << " + " << c.bits << " at " << c.z;
        }
    }
}

// The colour-region actor: both masks read from and stored back into SaveProgress, other bits
// kept, each applied to its own part of the player and its own record array.
TEST_F(TextureColoursTest, RegionActorKeepsBothMasksInSaveProgress) {
    curve(0.5f, 0.0f, 0.0f);
    build({{rgba5551(3, 7, 9, 1)}}, kPlayer + D::kPlayerRecordsA);
    const uint32_t a = data[0];
    build({{rgba5551(4, 4, 4, 0)}}, kPlayer + D::kPlayerRecordsB);
    const uint32_t b = data[0];
    ram.set_word(menu_words::kPlayerObject, kPlayer);
    ram.set_word(kPlayer + D::kPlayerPartA, kTested);
    ram.set_word(kPlayer + D::kPlayerPartB, kTested + 0x400);
    place(kTested, 9.5f);           // the first part inside
    place(kTested + 0x400, 9.0f);   // the second too
    // First mask 0; second mask 0b010 (bit 2 in bit 0 of the progress word: 0; bits 1-0 = 10).
    ram.set_word(menu_words::kProgressBits, 0xABCDEF00u);
    ram.set_word(progress::kUnlockBits, 0x80000000u | 0x12345678u);
    ram.set_word(kRegion + ColourRegion::kColourBits, 5);
    mivora_context ctx = context();
    ctx.r4 = kRegion;
    ctx.r5 = f32_bits(1.0f / 30.0f);
    func_8006ABB4(ram, &ctx);
    EXPECT_EQ(region_updates, std::vector<uint32_t>{kRegion});
    EXPECT_EQ(colour_masks::first(ram), 5u);
    EXPECT_EQ(colour_masks::second(ram), 7u);
    EXPECT_EQ(ram.word(menu_words::kProgressBits), 0xABCDEF00u | (5u << 1) | 1u);
    EXPECT_EQ(ram.word(progress::kUnlockBits), 0xC0000000u | 0x12345678u);
    // Tint 5 (40, 40, 40) x 0.5 = 20 on both; tint 7 (9, 9, 9) x 0.5 = 4 on the second.
    EXPECT_EQ(ram.half(a), static_cast<uint16_t>(((20u << 8) & 0xF800u) | ((20u << 3) & 0x07C0u) | ((20u >> 2) & 0x3Eu) | 1u));
    EXPECT_EQ(ram.half(b), static_cast<uint16_t>(((4u << 8) & 0xF800u) | ((4u << 3) & 0x07C0u) | ((4u >> 2) & 0x3Eu)));
    // No player: only the actor update runs.
    ram.set_word(menu_words::kPlayerObject, 0);
    ram.set_word(kRegion + ColourRegion::kColourBits, 0);
    func_8006ABB4(ram, &ctx);
    EXPECT_EQ(colour_masks::first(ram), 5u);
    EXPECT_EQ(region_updates.size(), 2u);
}

} // namespace
