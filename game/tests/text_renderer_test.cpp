// The text renderer: set-up and closing lists, a block's render-state changes, glyph layout with
// wrapping, clipping against the scissor, image loads, the box mode, and the bound of the free
// command slots a block is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "quorix_game/display_list.h"
#include "quorix_game/engine.h"
#include "quorix_game/text.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "quorix_test/display_list.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;
using quorix_test::GfxCommand;

// The one block address every test fills through block() and hands to the renderer; each test
// builds a fresh TextRam, so no block state carries over between tests, while the caches in
// text_render do carry over between draws within one test.
constexpr uint32_t kBlock = TextBlock::kAddress;
// kList is the command area, kGlyphs the glyph records, and kHead the list-head record; nothing is
// written at kImage, and the tests only compare the addresses that the load commands carry.
constexpr uint32_t kList = 0x80200000, kGlyphs = 0x80210000, kImage = 0x80220000, kHead = 0x80230000;
// Every word of the command area starts as this value, so a test can tell whether the renderer
// wrote a word or left it alone, for example past a hidden block or past the free slots.
constexpr uint32_t kSentinel = 0xDEADBEEF;
// The end-of-list command that ends each drawn block's commands; a hidden block must not write it.
constexpr uint32_t kEndList = 0xDF000000;

// Console memory with the float constants the renderer reads, a command area filled with the
// sentinel, and helpers that build one block and its 16-byte glyph records and then read back what
// a draw wrote.
struct TextRam : ConsoleRam {
    TextRam() {
        set_f32(0x8001D700, 1.0f);     // unit scale
        set_f32(0x8001D704, 1024.0f);  // texture step numerator
        set_f32(0x8001D708, 0.5f);
        set_f32(0x8001D70C, 0.5f);
        set_f32(0x8001D710, 0.5f);
        set_f32(0x8001D714, 1.0f);
        set_f32(0x8001D718, 1.0f);
        // The sentinel covers 0x2000 bytes, which is enough for the block starts the tests use
        // (0x000, 0x400, 0x800, 0xC00, 0x1000) and for the set-up list at 0x1800.
        for (uint32_t a = kList; a < kList + 0x2000; a += 4) set_word(a, kSentinel);
        // The frame's text set-up opens the scissor; the colour cache starts on an index no glyph uses.
        set_word(kHead + DisplayListHeadRecord::kCursor, kList + 0x1800);
        set_word(kHead + DisplayListHeadRecord::kEnd, kList + 0x2000);
        // Running the set-up list once leaves the scissor at 0, 0, 320, 240 and the applied flags
        // at 0, so each test starts from those values; its 0x58 bytes land at kList + 0x1800, away
        // from the block areas.
        Call(*this).args({kHead + DisplayListHeadRecord::kCursor}).run(func_80089D5C);
        // Because 99 is in the cache, the first glyph's colour index (0 by default) differs from
        // it and brings its own colour command, as the second colour command in
        // OneGlyphBlockWordByWord shows.
        set_word(text_render::kColourIndex, 99);
        // Each TextRam starts with a visible block that has no glyph records.
        block(0);
    }
    // A block at (10, 20), colour 0xFF8000FF, wrap 200, height limit 64, line height 16, 16-bit
    // RGBA glyphs 16 texels high, commands from kList with room for 200 of them.
    void block(uint16_t flags, int glyph_count = 0) {
        using namespace TextBlock;
        set_half(kBlock + kX, 10);
        set_half(kBlock + kY, 20);
        // The wrap width: a glyph whose right edge would pass X + 200 starts a new line, and one
        // that ends exactly at that edge stays on the line.
        set_half(kBlock + kBoxWidth, 200);
        // A new line whose bottom would pass Y + 64 ends the block.
        set_half(kBlock + kBoxHeight, 64);
        set_half(kBlock + kFlags, flags);
        set_half(kBlock + kGlyphGap, 0);
        set_half(kBlock + kLineGap, 0);
        set_word(kBlock + kColour, 0xFF8000FF);
        // The number of glyph records the renderer walks; a record whose advance is 0 ends the
        // block earlier.
        set_half(kBlock + kCount, static_cast<uint16_t>(glyph_count));
        // The line height: a first line at Y 20 spans 20 to 36, and a wrapped line moves down by
        // 16 plus the line gap.
        set_half(kBlock + kLineUnits, 16);
        set_half(kBlock + kImageHeight, 16);
        set_byte(kBlock + kFormat, 0);
        // Size code 2; other tests set 0, 1 and 3 and get their own load and render words.
        set_byte(kBlock + kTexelSize, 2);
        // A buffer of 0 turns the block into a filled box with no glyphs, as
        // BoxIsClippedToTheScissor uses.
        set_word(kBlock + kBuffer, kGlyphs);
        start_at(kList, 200);
    }
    // Puts both command cursors on `at` and limits the block to `free_slots` commands of 8 bytes
    // each; the draw then moves the end cursor, which commands() reads.
    void start_at(uint32_t at, uint16_t free_slots) {
        set_word(kBlock + TextBlock::kCommandStart, at);
        set_word(kBlock + TextBlock::kCommandEnd, at);
        set_half(kBlock + TextBlock::kFreeSlots, free_slots);
    }
    // Builds glyph record i: `advance` moves the pen, `width` is the image width in texels, which
    // is also the drawn width, an image of 0 moves the pen without drawing, and `colour` is an
    // index into the colour table.
    void glyph(int i, int16_t advance, uint32_t image, int16_t width = 8, int16_t colour = 0) {
        const uint32_t g = kGlyphs + 16 * static_cast<uint32_t>(i);
        set_half(g + GlyphRecord::kWidth, static_cast<uint16_t>(advance));
        set_half(g + GlyphRecord::kImageWidth, static_cast<uint16_t>(width));
        set_half(g + GlyphRecord::kOffsetS, 0);
        set_half(g + GlyphRecord::kOffsetT, 0);
        set_word(g + GlyphRecord::kImage, image);
        set_half(g + GlyphRecord::kHeight, 0);
        set_half(g + GlyphRecord::kColourIndex, static_cast<uint16_t>(colour));
    }
    // Returns where the block's commands start (kList in OneGlyphBlockWordByWord), or 0 for a
    // hidden block.
    uint32_t draw() { return Call(*this).args({kBlock}).run(func_80089F18).v0u(); }
    // Reads the commands from `from` up to the end cursor the draw left, so it works for any start
    // set with start_at.
    std::vector<GfxCommand> commands(uint32_t from) const {
        return quorix_test::read_display_list(*this, from, word(kBlock + TextBlock::kCommandEnd));
    }
    // The texture rectangles of a list, as their two words.
    static std::vector<GfxCommand> rectangles(const std::vector<GfxCommand>& list) {
        std::vector<GfxCommand> out;
        for (const GfxCommand& c : list) {
            if ((c.w0 >> 24) == 0xE4) out.push_back(c);
        }
        return out;
    }
    // Counts commands whose first word matches `w0` exactly, whatever their second word is.
    static int count_of(const std::vector<GfxCommand>& list, uint32_t w0) {
        int n = 0;
        for (const GfxCommand& c : list) n += c.w0 == w0;
        return n;
    }
};

// The list is 11 commands, 0x58 bytes, and has no end-of-list; it resets a left edge of 40 and
// applied flags of 0x83 to the full 320 by 240 scissor and to 0.
TEST(TextRenderer, SetUpListIsElevenStateCommandsAndOpensTheScissor) {
    TextRam ram;
    ram.set_word(text_render::kScissorLeft, 40);
    ram.set_half(text_render::kAppliedFlags, 0x83);
    const uint32_t at = kList + 0x1000;
    ram.set_word(kHead + DisplayListHeadRecord::kCursor, at);
    Call(ram).args({kHead + DisplayListHeadRecord::kCursor}).run(func_80089D5C);
    const std::vector<GfxCommand> expected = {
        {0xE7000000, 0},          {0xE3000A01, 0},          {0xD7000002, 0x80008000}, {0xE2001E01, 0},
        {0xE3000C00, 0},          {0xE3001201, 0x2000},     {0xE3001402, 0x0C00},     {0xE3000D01, 0},
        {0xE3000F00, 0},          {0xE3001001, 0},          {0xE200001C, 0x0F0A7008},
    };
    EXPECT_EQ(ram.word(kHead + DisplayListHeadRecord::kCursor), at + 0x58);
    EXPECT_EQ(quorix_test::display_list_diff(expected, quorix_test::read_display_list(ram, at, at + 0x58)), "");
    EXPECT_EQ(ram.word(at + 0x58), kSentinel) << "no end-of-list";
    EXPECT_EQ(ram.half(text_render::kAppliedFlags), 0);
    EXPECT_EQ(ram.word(text_render::kScissorLeft), 0u);
    EXPECT_EQ(ram.word(text_render::kScissorTop), 0u);
    EXPECT_EQ(ram.word(text_render::kScissorRight), 320u);
    EXPECT_EQ(ram.word(text_render::kScissorBottom), 240u);
}

// With no modes applied, the closing list has three commands; applied flags 3 add two mode words
// before the end-of-list.
TEST(TextRenderer, ClosingListUndoesTranslucencyAndAlphaCompareLeftOn) {
    struct Case {
        uint16_t applied;
        std::vector<GfxCommand> expected;
    };
    const Case cases[] = {
        {0, {{0xD7000000, 0x80008000}, {0xFCFFFFFF, 0xFFFE793C}, {kEndList, 0}}},
        {0x3,
         {{0xD7000000, 0x80008000}, {0xFCFFFFFF, 0xFFFE793C}, {0xE200001C, 0x0F0A4000}, {0xE2001E01, 0}, {kEndList, 0}}},
    };
    for (const Case& c : cases) {
        TextRam ram;
        ram.set_half(text_render::kAppliedFlags, c.applied);
        ram.set_word(kHead + DisplayListHeadRecord::kCursor, kList);
        Call(ram).args({kHead + DisplayListHeadRecord::kCursor}).run(func_8008AAEC);
        const uint32_t end = ram.word(kHead + DisplayListHeadRecord::kCursor);
        EXPECT_EQ(quorix_test::display_list_diff(c.expected, quorix_test::read_display_list(ram, kList, end)), "")
            << "applied flags " << c.applied;
    }
}

// A hidden block returns 0, its first command words keep the sentinel, and the end cursor stays at
// the start.
TEST(TextRenderer, HiddenBlockWritesNothingNotEvenTheEndOfList) {
    TextRam ram;
    ram.block(TextBlock::kHidden, 1);
    ram.glyph(0, 8, kImage);
    EXPECT_EQ(ram.draw(), 0u);
    EXPECT_EQ(ram.word(kList), kSentinel);
    EXPECT_EQ(ram.word(kList + 4), kSentinel);
    EXPECT_EQ(ram.word(kBlock + TextBlock::kCommandEnd), kList);
}

// The rectangle's words work out to left 10, top 20, right 18, bottom 36: X plus the advance of 8,
// and Y plus the image height of 16. Each edge is stored times 4.
TEST(TextRenderer, OneGlyphBlockWordByWord) {
    TextRam ram;
    ram.block(0, 2);
    ram.glyph(0, 8, kImage);
    // Because of this zero advance, only glyph 0 is drawn even though the count is 2.
    ram.glyph(1, 0, kImage + 0x100);  // advance 0 ends the block
    EXPECT_EQ(ram.draw(), kList);
    const std::vector<GfxCommand> expected = {
        {0xFA000000, 0xFF8000FF}, {0xFC11FE23, 0xFFFFF3F9},  // colour, texel x primitive with texel alpha
        {0xFA000000, 0xFF8000FF},                            // the glyph's colour index 0 differs from the cache
        {0xFD100000, kImage},     {0xF5100000, 0x07080200}, {0xE6000000, 0},
        {0xF3000000, 0x0707F400}, {0xE7000000, 0},          {0xF5100400, 0x00080200},
        {0xF2000000, 0x0001C03C},
        {0xE4048090, 0x00028050}, {0xE1000000, 0},          {0xF1000000, 0x04000400}, {0xE7000000, 0},
        {kEndList, 0},
    };
    EXPECT_EQ(quorix_test::display_list_diff(expected, ram.commands(kList)), "");
    // After the draw, the caches hold the last image loaded and the last colour index used; later
    // draws compare against them.
    EXPECT_EQ(ram.word(text_render::kLoadedImage), kImage);
    EXPECT_EQ(ram.word(text_render::kColourIndex), 0u);
}

TEST(TextRenderer, EqualFlagsEmitNoModeCommandsInTheSecondBlock) {
    // Turning on three of the mode flags together produces four mode commands in the first draw.
    constexpr uint16_t kModes = TextBlock::kTranslucent | TextBlock::kAlphaCompare | TextBlock::kAverageFilter;
    const std::vector<GfxCommand> all_on = {
        {0xE200001C, 0x00504240}, {0xF9000000, 0xFFFFFF01}, {0xE2001E01, 1}, {0xE3001201, 0x3000}};
    // Picks out the mode words by their exact first word, so the glyph commands between them don't
    // matter.
    auto mode_commands = [](const std::vector<GfxCommand>& list) {
        std::vector<GfxCommand> out;
        for (const GfxCommand& c : list) {
            if (c.w0 == 0xE200001C || c.w0 == 0xE2001E01 || c.w0 == 0xE3001201 || c.w0 == 0xF9000000) out.push_back(c);
        }
        return out;
    };
    TextRam ram;
    ram.block(kModes);
    ram.draw();
    EXPECT_EQ(quorix_test::display_list_diff(all_on, mode_commands(ram.commands(kList))), "");
    // A second block with the same flags finds the applied flags already equal and writes no mode
    // word.
    ram.start_at(kList + 0x400, 200);
    ram.draw();
    EXPECT_TRUE(mode_commands(ram.commands(kList + 0x400)).empty());

    // A block that keeps the state emits none; the next emits each in its own form.
    ram.block(kModes | TextBlock::kKeepState);
    ram.start_at(kList + 0x800, 200);
    ram.draw();
    EXPECT_TRUE(mode_commands(ram.commands(kList + 0x800)).empty());
    ram.block(0);
    ram.start_at(kList + 0xC00, 200);
    ram.draw();
    const std::vector<GfxCommand> all_off = {{0xE200001C, 0x0F0A7008}, {0xE2001E01, 0}, {0xE3001201, 0x2000}};
    EXPECT_EQ(quorix_test::display_list_diff(all_off, mode_commands(ram.commands(kList + 0xC00))), "");
    // Once the modes are turned off, the applied flags return to 0.
    EXPECT_EQ(ram.half(text_render::kAppliedFlags), 0);
}

// A block that only keeps the state (flags 0x400, every mode off) leaves the next block to set
// every mode again: the block after it with flags 0 writes all three render-mode words, in
// their "off" forms, though no mode changed.
TEST(TextRenderer, TheBlockAfterAKeptStateBlockWritesAllThreeModeWords) {
    auto mode_commands = [](const std::vector<GfxCommand>& list) {
        std::vector<GfxCommand> out;
        for (const GfxCommand& c : list) {
            if (c.w0 == 0xE200001C || c.w0 == 0xE2001E01 || c.w0 == 0xE3001201 || c.w0 == 0xF9000000) out.push_back(c);
        }
        return out;
    };
    TextRam ram;
    // Only kKeepState is set, so no mode word is written and the next block has to write all
    // three.
    ram.block(TextBlock::kKeepState);
    ram.draw();
    EXPECT_TRUE(mode_commands(ram.commands(kList)).empty());
    ram.block(0);
    ram.start_at(kList + 0x400, 200);
    ram.draw();
    const std::vector<GfxCommand> all_off = {{0xE200001C, 0x0F0A7008}, {0xE2001E01, 0}, {0xE3001201, 0x2000}};
    EXPECT_EQ(quorix_test::display_list_diff(all_off, mode_commands(ram.commands(kList + 0x400))), "");
}

// The block's combine follows the colour's alpha byte (the lowest), not its red byte: opaque
// alpha multiplies texel by primitive with texel alpha, any other alpha takes the primitive's.
TEST(TextRenderer, TheCombineFollowsTheAlphaByteOfTheColour) {
    struct Case {
        uint32_t colour;
        GfxCommand combine;
    };
    // Two colours with the same red byte but different alpha bytes, or different red bytes with
    // the same alpha, show which byte picks the combine.
    const Case cases[] = {
        {0xFF800080, {0xFC119623, 0xFF2FFFFF}},
        {0x80FF00FF, {0xFC11FE23, 0xFFFFF3F9}},
    };
    for (const Case& c : cases) {
        TextRam ram;
        ram.block(0, 1);
        ram.set_word(kBlock + TextBlock::kColour, c.colour);
        ram.glyph(0, 8, kImage);
        ram.draw();
        const std::vector<GfxCommand> list = ram.commands(kList);
        ASSERT_GE(list.size(), 2u);
        // The first command carries the block colour unchanged, whichever combine follows.
        EXPECT_EQ(list[0], (GfxCommand{0xFA000000, c.colour})) << std::hex << c.colour;
        EXPECT_EQ(list[1], c.combine) << std::hex << c.colour;
    }
}

// A line is full only when the next glyph would pass the box's width, and the block ends only
// when a new line would pass its height: glyphs that end exactly at either edge are drawn.
TEST(TextRenderer, GlyphsEndingExactlyAtTheBoxEdgesAreDrawn) {
    // Builds the 0xE4 command from pixel edges: the right and bottom edges go into the first word
    // and the left and top edges into the second, each times 4.
    auto rect = [](int left, int top, int right, int bottom) {
        return GfxCommand{0xE4000000 | static_cast<uint32_t>(right * 4) << 12 | static_cast<uint32_t>(bottom * 4),
                          static_cast<uint32_t>(left * 4) << 12 | static_cast<uint32_t>(top * 4)};
    };
    {
        TextRam ram;
        ram.block(0, 2);
        // Two glyphs 40 wide in a box 80 wide: the second ends at 10 + 80 = 90, exactly on the
        // edge, so it stays on the first line.
        ram.set_half(kBlock + TextBlock::kBoxWidth, 80);
        for (int i = 0; i < 2; i++) ram.glyph(i, 40, kImage, 40);
        ram.draw();
        const std::vector<GfxCommand> rects = TextRam::rectangles(ram.commands(kList));
        ASSERT_EQ(rects.size(), 2u);
        EXPECT_EQ(rects[0], rect(10, 20, 50, 36));
        EXPECT_EQ(rects[1], rect(50, 20, 90, 36)) << "the second glyph fills the line to its width";
    }
    {
        TextRam ram;
        ram.block(0, 3);
        ram.set_half(kBlock + TextBlock::kBoxWidth, 40);
        // A box 40 wide puts one glyph on each line; the lines cover 20 to 36 and 36 to 52 = 20 +
        // 32, and a third line would reach 68.
        ram.set_half(kBlock + TextBlock::kBoxHeight, 32);
        for (int i = 0; i < 3; i++) ram.glyph(i, 40, kImage, 40);
        ram.draw();
        const std::vector<GfxCommand> rects = TextRam::rectangles(ram.commands(kList));
        ASSERT_EQ(rects.size(), 2u) << "the third line would pass the height of 32";
        EXPECT_EQ(rects[0], rect(10, 20, 50, 36));
        EXPECT_EQ(rects[1], rect(10, 36, 50, 52)) << "the second line ends exactly at the height";
    }
}

// An 8-bit image loads as 16-bit words, two texels each: an odd count rounds up (5 x 3 = 15
// texels load as 8 words, the last index 7).
TEST(TextRenderer, AnOddEightBitTexelCountRoundsUpInTheBlockLoad) {
    TextRam ram;
    ram.block(0, 1);
    ram.set_byte(kBlock + TextBlock::kTexelSize, 1);
    ram.set_half(kBlock + TextBlock::kImageHeight, 3);
    ram.glyph(0, 8, kImage, 5);
    ram.draw();
    const std::vector<GfxCommand> list = ram.commands(kList);
    const auto load = std::find_if(list.begin(), list.end(), [](const GfxCommand& c) { return (c.w0 >> 24) == 0xF3; });
    ASSERT_NE(load, list.end());
    // The field at bit 12 holds 7, one less than the 8 words that 15 texels round up to.
    EXPECT_EQ(load->w1, 0x07007800u);
}

TEST(TextRenderer, ThirdGlyphOfFortyWrapsToTheNextLineWithTheLineGap) {
    TextRam ram;
    ram.block(0, 3);
    ram.set_half(kBlock + TextBlock::kBoxWidth, 100);
    // Glyphs 40 wide in a box 100 wide: the third would end at 130, past 110, so it wraps to X 10
    // and Y 20 + 16 + 3 = 39.
    ram.set_half(kBlock + TextBlock::kLineGap, 3);
    for (int i = 0; i < 3; i++) ram.glyph(i, 40, kImage, 40);
    ram.draw();
    const std::vector<GfxCommand> rects = TextRam::rectangles(ram.commands(kList));
    ASSERT_EQ(rects.size(), 3u);
    auto rect = [](int left, int top, int right, int bottom) {
        return GfxCommand{0xE4000000 | static_cast<uint32_t>(right * 4) << 12 | static_cast<uint32_t>(bottom * 4),
                          static_cast<uint32_t>(left * 4) << 12 | static_cast<uint32_t>(top * 4)};
    };
    EXPECT_EQ(rects[0], rect(10, 20, 50, 36));
    EXPECT_EQ(rects[1], rect(50, 20, 90, 36));
    EXPECT_EQ(rects[2], rect(10, 20 + 16 + 3, 50, 36 + 16 + 3));
    // All three glyphs share kImage, and the loaded-image cache skips the reload for the second
    // and third.
    EXPECT_EQ(TextRam::count_of(ram.commands(kList), 0xF3000000), 1) << "the same image is loaded once";
}

TEST(TextRenderer, WrapPastTheHeightLimitEndsTheBlock) {
    TextRam ram;
    ram.block(0, 3);
    ram.set_half(kBlock + TextBlock::kBoxWidth, 100);
    // With a height of 16 only the first line fits; the wrap for the third glyph would end at 52,
    // past 36, and the block stops there.
    ram.set_half(kBlock + TextBlock::kBoxHeight, 16);
    for (int i = 0; i < 3; i++) ram.glyph(i, 40, kImage + 0x100 * static_cast<uint32_t>(i), 40);
    ram.draw();
    const std::vector<GfxCommand> list = ram.commands(kList);
    EXPECT_EQ(TextRam::rectangles(list).size(), 2u);
    // Even when the block stops early, its commands still end with the end-of-list.
    EXPECT_EQ(list.back(), (GfxCommand{kEndList, 0}));
}

TEST(TextRenderer, GlyphWithoutImageMovesThePenOnly) {
    TextRam ram;
    ram.block(0, 2);
    ram.glyph(0, 8, 0);
    ram.glyph(1, 8, kImage);
    ram.draw();
    const std::vector<GfxCommand> rects = TextRam::rectangles(ram.commands(kList));
    ASSERT_EQ(rects.size(), 1u);
    // The second word holds the left edge at bit 12 in quarter pixels: 72 / 4 = 18, which is 10
    // plus the first glyph's advance of 8.
    EXPECT_EQ(rects[0].w1 >> 12, 18u * 4) << "second glyph starts 8 to the right";
}

TEST(TextRenderer, GlyphLeftOfTheScissorStartsAtItsEdgeWithSAdvanced) {
    TextRam ram;
    // The scissor's left edge at 14 cuts 4 pixels off a glyph that starts at X 10.
    Call(ram).args({14, 320, 0, 240}).run(set_text_scissor);
    ram.block(0, 1);
    ram.glyph(0, 8, kImage);
    ram.draw();
    const std::vector<GfxCommand> list = ram.commands(kList);
    const std::vector<GfxCommand> rects = TextRam::rectangles(list);
    ASSERT_EQ(rects.size(), 1u);
    // The clipped rectangle starts at the scissor edge, 14, and keeps its top at 20.
    EXPECT_EQ(rects[0].w1, (14u * 4) << 12 | 20u * 4);
    // Four pixels clipped at 1024 per pixel (5.10) make 128 in 10.5.
    const auto half1 = std::find_if(list.begin(), list.end(), [](const GfxCommand& c) { return c.w0 == 0xE1000000; });
    ASSERT_NE(half1, list.end());
    EXPECT_EQ(half1->w1, (4u * 1024 >> 5) << 16);
}

TEST(TextRenderer, GlyphOutsideTheScissorDrawsNothing) {
    TextRam ram;
    // The scissor ends at X 10, where the glyph begins, so none of the glyph is inside it.
    Call(ram).args({0, 10, 0, 240}).run(set_text_scissor);
    ram.block(0, 1);
    ram.glyph(0, 8, kImage);
    ram.draw();
    const std::vector<GfxCommand> list = ram.commands(kList);
    EXPECT_TRUE(TextRam::rectangles(list).empty());
    // A glyph that is clipped away entirely doesn't load its image.
    EXPECT_EQ(TextRam::count_of(list, 0xFD100000), 0);
}

TEST(TextRenderer, BoxIsClippedToTheScissor) {
    TextRam ram;
    ram.block(0);
    // A buffer of 0 selects the box mode: the block's colour fills its box, clipped to the
    // scissor.
    ram.set_word(kBlock + TextBlock::kBuffer, 0);
    ram.set_half(kBlock + TextBlock::kX, 10);
    ram.set_half(kBlock + TextBlock::kY, 10);
    ram.set_half(kBlock + TextBlock::kBoxWidth, 400);
    ram.set_half(kBlock + TextBlock::kBoxHeight, 20);
    ram.set_word(kBlock + TextBlock::kColour, 0xFF8040FF);
    ram.draw();
    // The colour 0xFF8040FF packed 5:5:5:1 with the low bit set gives 0xF800 | 0x400 | 0x10 | 1 =
    // 0xFC11, and the fill command repeats it in both halves.
    const uint32_t c16 = 0xF800 | (0x80 << 3 & 0x7C0) | (0x40 >> 2 & 0x3E) | 1;
    const std::vector<GfxCommand> expected = {
        {0xFA000000, 0xFF8040FF}, {0xFC11FE23, 0xFFFFF3F9},
        {0xD7000000, 0x80008000}, {0xE3000A01, 0x00300000}, {0xF7000000, c16 << 16 | c16},
        {0xF6000000 | 319u << 14 | 29u << 2, 10u << 14 | 10u << 2},
        {0xE3000A01, 0},          {0xD7000002, 0x80008000}, {kEndList, 0},
    };
    // The fill edges are inclusive: the bottom is 10 + 20 - 1 = 29, and the right edge 10 + 400 is
    // clipped to 320, giving 319.
    EXPECT_EQ(quorix_test::display_list_diff(expected, ram.commands(kList)), "");
}

TEST(TextRenderer, FourBitGlyphsLoadWithTheirOwnLineAndStep) {
    struct Case {
        uint8_t size;
        int16_t width;
        uint32_t load_word, render_word, texels_minus_one, dxt;
    };
    // 16 high: 4-bit 16 wide = 64 texels counted, 1 word a row; 8-bit 8 wide = 64, 1 word; 32-bit 4 wide = 64, 2 words.
    const Case cases[] = {
        {0, 16, 0xFD100000, 0xF5000000 | 1u << 9, 63, 0x800},
        {1, 8, 0xFD100000, 0xF5080000 | 1u << 9, 63, 0x800},
        {3, 4, 0xFD180000, 0xF5180000 | 1u << 9, 63, 0x400},
    };
    for (const Case& c : cases) {
        TextRam ram;
        ram.block(0, 1);
        ram.set_byte(kBlock + TextBlock::kTexelSize, c.size);
        ram.glyph(0, 8, kImage, c.width);
        ram.draw();
        const std::vector<GfxCommand> list = ram.commands(kList);
        auto find = [&](uint32_t top) {
            for (const GfxCommand& g : list) {
                if ((g.w0 >> 24) == top) return g;
            }
            return GfxCommand{0, 0};
        };
        EXPECT_EQ(find(0xFD).w0, c.load_word) << int(c.size);
        // The load's second word holds the texel count minus one at bit 12 and the step in the low
        // 12 bits.
        EXPECT_EQ(find(0xF3).w1, 0x07000000 | c.texels_minus_one << 12 | c.dxt) << int(c.size);
        // The render-tile word for each size appears exactly once.
        EXPECT_EQ(TextRam::count_of(list, c.render_word), 1) << int(c.size);
    }
}

TEST(TextRenderer, InterleavedImagesLoadWithZeroStep) {
    TextRam ram;
    ram.block(TextBlock::kInterleaved, 1);
    ram.glyph(0, 8, kImage);
    ram.draw();
    for (const GfxCommand& c : ram.commands(kList)) {
        if ((c.w0 >> 24) == 0xF3) {
            // An interleaved image loads with a step of 0 in the low 12 bits.
            EXPECT_EQ(c.w1 & 0xFFF, 0u);
        }
    }
}

TEST(TextRenderer, ColourIndexUsesTheTableAndIsCachedAcrossBlocks) {
    TextRam ram;
    // Colour index 2 reads its colour from the third word of the table.
    ram.set_word(text_render::kColourTable + 4 * 2, 0x11223344);
    ram.block(0, 2);
    ram.glyph(0, 8, kImage, 8, 2);
    ram.glyph(1, 8, kImage, 8, 2);
    ram.draw();
    // Both glyphs use index 2, so the second one matches the cache and brings no colour command.
    EXPECT_EQ(TextRam::count_of(ram.commands(kList), 0xFA000000), 2) << "block colour and index 2 once";
    ram.start_at(kList + 0x400, 200);
    ram.draw();
    // The second draw writes only the block colour, because the cache still holds index 2 from the
    // first draw.
    EXPECT_EQ(TextRam::count_of(ram.commands(kList + 0x400), 0xFA000000), 1) << "the cache outlives the block";
}

TEST(TextRenderer, ColourIndexedGlyphsLoadThePaletteFirstAndResetTheLookupAfter) {
    TextRam ram;
    ram.block(0, 0);
    // The indexed format loads the palette even in a block with no glyphs.
    ram.set_byte(kBlock + TextBlock::kFormat, TextBlock::kFormatIndexed);
    ram.set_half(kBlock + TextBlock::kPaletteSlot, 16);
    // A palette count of 16 gives the 15 << 14 in the palette load command.
    ram.set_half(kBlock + TextBlock::kPaletteCount, 16);
    ram.set_word(kBlock + TextBlock::kPalette, 0x80240000);
    ram.draw();
    const std::vector<GfxCommand> expected = {
        {0xFA000000, 0xFF8000FF}, {0xFC11FE23, 0xFFFFF3F9}, {0xE3001001, 0x8000}, {0xFD100000, 0x80240000},
        {0xE8000000, 0},          {0xF5000110, 0x07000000}, {0xE6000000, 0},      {0xF0000000, 0x07000000 | 15u << 14},
        {0xE7000000, 0},          {0xE3001001, 0},          {kEndList, 0},
    };
    EXPECT_EQ(quorix_test::display_list_diff(expected, ram.commands(kList)), "");
}

TEST(TextRenderer, CopyModeDrawsInTheCopyCycleWithInclusiveEdgesAndFourfoldStep) {
    TextRam ram;
    ram.block(TextBlock::kCopyMode, 1);
    ram.glyph(0, 8, kImage);
    ram.draw();
    const std::vector<GfxCommand> list = ram.commands(kList);
    // The cycle command comes right after the colour and combine commands.
    EXPECT_EQ(list[2], (GfxCommand{0xE3000A01, 0x00200000})) << "copy cycle after the combiner";
    const std::vector<GfxCommand> rects = TextRam::rectangles(list);
    ASSERT_EQ(rects.size(), 1u);
    // Copy mode uses inclusive edges: right 10 + 8 - 1 = 17 and bottom 20 + 16 - 1 = 35.
    EXPECT_EQ(rects[0], (GfxCommand{0xE4000000 | (17u * 4) << 12 | 35u * 4, (10u * 4) << 12 | 20u * 4}));
    EXPECT_EQ(TextRam::count_of(list, 0xF1000000), 1);
    for (const GfxCommand& c : list) {
        if (c.w0 == 0xF1000000) {
            // The S step is 4 times the usual 1024, while the T step stays at 1024.
            EXPECT_EQ(c.w1, (4u * 1024) << 16 | 1024u);
        }
    }
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[list.size() - 2], (GfxCommand{0xE3000A01, 0})) << "back to one cycle";
}

TEST(TextRenderer, YuvGlyphsConvertInTwoCyclesAndLoadPlainImagesInStrips) {
    TextRam ram;
    ram.block(0, 1);
    ram.set_byte(kBlock + TextBlock::kFormat, TextBlock::kFormatYuv);
    ram.set_half(kBlock + TextBlock::kImageHeight, 4);
    // The glyph helper's colour argument serves here as the strip selector.
    ram.glyph(0, 8, kImage, 8, 1);  // strip selector 1
    ram.draw();
    const std::vector<GfxCommand> expected = {
        {0xFA000000, 0xFF8000FF}, {0xFC11FE23, 0xFFFFF3F9},
        {0xE3000A01, 0x00100000}, {0xE3001201, 0x2000}, {0xE3001402, 0x0A00}, {0xEC15FD5D, 0x3B78E42A},
        {0xFC27FFFF, 0x7FFD7E38},
        // No colour for YUV glyphs. The intensity data as 8-bit strips: the whole image, then
        // three strips from the selected half, two rows apart.
        {0xFD880000, kImage},      {0xF5880100, 0x07080200}, {0xE6000000, 0}, {0xF3000000, 0x0701F800},
        {0xE6000000, 0},
        {0xFD880000, kImage + 16}, {0xF5880002, 0x07080200}, {0xE6000000, 0}, {0xF3000000, 0x0700F800},
        {0xE6000000, 0},
        {0xFD880000, kImage + 8},  {0xF5880000, 0x07080200}, {0xE6000000, 0}, {0xF3000000, 0x07017800},
        {0xE6000000, 0},
        {0xFD880000, kImage + 8},  {0xF5880000, 0x07080200}, {0xE6000000, 0}, {0xF3000000, 0x07007800},
        {0xE6000000, 0},
        {0xF5300200, 0x00080200},  {0xF2000000, 0x0001C00C},
        {0xE4048090, 0x00028050},  {0xE1000000, 0},          {0xF1000000, 0x04000400}, {0xE7000000, 0},
        {0xE3000A01, 0},           {0xE3001201, 0x2000},     {0xE3001402, 0x0C00},     {kEndList, 0},
    };
    // The list ends by writing back the cycle and the two mode words exactly as the set-up list
    // writes them (0xE3001201 0x2000 and 0xE3001402 0x0C00).
    EXPECT_EQ(quorix_test::display_list_diff(expected, ram.commands(kList)), "");
}

TEST(TextRenderer, BlockWritesOnlyItsFreeSlotsAndKeepsTheEndOfList) {
    TextRam ram;
    ram.block(0, 4);
    for (int i = 0; i < 4; i++) ram.glyph(i, 8, kImage + 0x100 * static_cast<uint32_t>(i));
    // Twelve slots are 96 bytes; four glyphs with four different images need more commands than
    // that, so the renderer has to stop early.
    ram.start_at(kList, 12);
    ram.draw();
    const uint32_t end = ram.word(kBlock + TextBlock::kCommandEnd);
    EXPECT_LE(end, kList + 12 * 8);
    // The last word written inside the bound is still the end-of-list.
    EXPECT_EQ(ram.word(end - 8), kEndList);
    EXPECT_EQ(ram.word(kList + 12 * 8), kSentinel) << "nothing past the free slots";
}

TEST(TextRenderer, SettersStoreTheirFieldsAndScaleFlag) {
    TextRam ram;
    // The coordinate is stored as 16 bits, so -5 reads back as -5 when taken as signed.
    Call(ram).args({kBlock, static_cast<uint32_t>(-5), 7}).run(func_80088988);
    EXPECT_EQ(static_cast<int16_t>(ram.half(kBlock + TextBlock::kX)), -5);
    EXPECT_EQ(ram.half(kBlock + TextBlock::kY), 7);
    // The fourth colour byte comes from the stack argument and ends up as the low byte.
    Call(ram).args({kBlock, 1, 2, 3, 4}).run(func_8008ABE4);
    EXPECT_EQ(ram.word(kBlock + TextBlock::kColour), 0x01020304u);
    // Any scale other than 1.0 sets kScaled, and 1.0 in both directions clears it.
    Call(ram).args({kBlock, f32_bits(2.0f), f32_bits(1.0f)}).run(func_8008ABFC);
    EXPECT_TRUE(ram.half(kBlock + TextBlock::kFlags) & TextBlock::kScaled);
    Call(ram).args({kBlock, f32_bits(1.0f), f32_bits(1.0f)}).run(func_8008ABFC);
    EXPECT_FALSE(ram.half(kBlock + TextBlock::kFlags) & TextBlock::kScaled);
    Call(ram).args({kBlock}).run(func_8008ABD4);
    EXPECT_TRUE(ram.half(kBlock + TextBlock::kFlags) & TextBlock::kHidden);
    Call(ram).args({kBlock}).run(func_8008ABC4);
    EXPECT_FALSE(ram.half(kBlock + TextBlock::kFlags) & TextBlock::kHidden);
    // Setting 0x0300 and then clearing 0x0100 leaves 0x0200, since block() had put the flags at 0.
    Call(ram).args({kBlock, 0x0300}).run(func_8008ABB4);
    Call(ram).args({kBlock, 0x0100}).run(func_8008ABA0);
    EXPECT_EQ(ram.half(kBlock + TextBlock::kFlags), 0x0200);
}

TEST(TextRenderer, ScaledBlockStretchesGlyphsAndShrinksTheStep) {
    TextRam ram;
    ram.block(0, 1);
    // Scaling 2 by 2 doubles the drawn size: right 10 + 8 * 2 = 26 and bottom 20 + 16 * 2 = 52.
    Call(ram).args({kBlock, f32_bits(2.0f), f32_bits(2.0f)}).run(func_8008ABFC);
    ram.glyph(0, 8, kImage);
    ram.draw();
    const std::vector<GfxCommand> list = ram.commands(kList);
    const std::vector<GfxCommand> rects = TextRam::rectangles(list);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].w0, 0xE4000000 | (26u * 4) << 12 | 52u * 4);
    EXPECT_EQ(TextRam::count_of(list, 0xF1000000), 1);
    for (const GfxCommand& c : list) {
        if (c.w0 == 0xF1000000) {
            // The step halves to match the scale, 1024 / 2 = 512 in both halves.
            EXPECT_EQ(c.w1, 512u << 16 | 512u);
        }
    }
}

} // namespace
