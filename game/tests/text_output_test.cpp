// The text layer: number escapes, word wrap by stretching spaces, the glyph limit, the reveal
// counter, the end position, the width and number helpers, and a whole print bracket with the
// display-list cursor handling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/engine.h"
#include "quorix_game/memory.h"
#include "quorix_game/text.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

// Test-only text renderer: 88 bytes of state commands on begin, one command per record plus an
// end-of-list on render, two closing commands on end; setters store what they are given.
namespace {
constexpr uint32_t kEndOfList = 0xDF000000;
uint32_t u(uint64_t r) { return static_cast<uint32_t>(r); }
} // namespace
QUORIX_TEST_FAKE void func_80089D5C(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t word = u(ctx->r4);
    mivora::write_u32(rdram, word, mivora::read_u32(rdram, word) + 88);
}
QUORIX_TEST_FAKE void func_8008AAEC(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t word = u(ctx->r4), at = mivora::read_u32(rdram, u(ctx->r4));
    mivora::write_u32(rdram, at, 0xE7000000);
    mivora::write_u32(rdram, at + 8, kEndOfList);
    mivora::write_u32(rdram, word, at + 16);
}
QUORIX_TEST_FAKE void func_80089F18(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t block = u(ctx->r4);
    uint32_t at = mivora::read_u32(rdram, block + 0x3C);
    const uint32_t count = mivora::read_u16(rdram, block + 0x28);
    for (uint32_t i = 0; i < count; i++, at += 8) mivora::write_u32(rdram, at, 0xE4000000 | i);
    mivora::write_u32(rdram, at, kEndOfList);
    mivora::write_u32(rdram, block + 0x3C, at + 8);
}
QUORIX_TEST_FAKE void func_80088988(uint8_t* rdram, mivora_context* ctx) {
    mivora::write_u16(rdram, u(ctx->r4), static_cast<uint16_t>(ctx->r5));
    mivora::write_u16(rdram, u(ctx->r4) + 2, static_cast<uint16_t>(ctx->r6));
}
QUORIX_TEST_FAKE void func_8008ABE4(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t block = u(ctx->r4);
    mivora::write_u8(rdram, block + 0x18, static_cast<uint8_t>(ctx->r5));
    mivora::write_u8(rdram, block + 0x19, static_cast<uint8_t>(ctx->r6));
    mivora::write_u8(rdram, block + 0x1A, static_cast<uint8_t>(ctx->r7));
    mivora::write_u8(rdram, block + 0x1B, static_cast<uint8_t>(mivora::read_u32(rdram, u(ctx->r29) + 16)));
}
QUORIX_TEST_FAKE void func_8008ABFC(uint8_t* rdram, mivora_context* ctx) {
    mivora::write_u32(rdram, u(ctx->r4) + 8, u(ctx->r5));
    mivora::write_u32(rdram, u(ctx->r4) + 12, u(ctx->r6));
}
QUORIX_TEST_FAKE void func_8008ABB4(uint8_t* rdram, mivora_context* ctx) {
    mivora::write_u16(rdram, u(ctx->r4) + 0x14, static_cast<uint16_t>(mivora::read_u16(rdram, u(ctx->r4) + 0x14) | u(ctx->r5)));
}
QUORIX_TEST_FAKE void func_8008ABA0(uint8_t* rdram, mivora_context* ctx) {
    mivora::write_u16(rdram, u(ctx->r4) + 0x14, static_cast<uint16_t>(mivora::read_u16(rdram, u(ctx->r4) + 0x14) & ~u(ctx->r5)));
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

constexpr uint32_t kCountWord = 0x80300000, kIndexTable = 0x80300010, kGlyphs = 0x80300800;
constexpr uint32_t kBuffer = 0x80310000, kText = 0x80320000, kEnd = 0x80320F00, kCounter = 0x80320F04,
                   kNumbers = 0x80320F10;
constexpr uint32_t kBlock = TextBlock::kAddress;

// A font of 128 codes: upper-case letters 8 wide, digits 7, space 4, '%' 9, codes 25, 21 and 31
// 5 wide, the rest absent. Glyph i's image word is 0x1000 + i; glyph 0 is the space. Every word
// of a glyph record differs from glyph to glyph (the half at +2 and the upper half at +0xC too),
// so a record copied short shows.
struct TextRam : ConsoleRam {
    std::vector<int> index_of = std::vector<int>(128, -1);
    TextRam() {
        set_word(FontDescriptor::kAddress, kCountWord);
        set_word(FontDescriptor::kAddress + 4, kIndexTable);
        set_word(FontDescriptor::kAddress + 8, kGlyphs);
        set_word(kCountWord, 128);
        int next = 0;
        auto add = [&](int code, int16_t width) {
            index_of[code] = next;
            const uint32_t g = kGlyphs + 16 * next;
            set_half(g, static_cast<uint16_t>(width));
            set_half(g + 2, static_cast<uint16_t>(0x7700 | next));
            set_word(g + 8, 0x1000 + next);
            set_word(g + 4, 0xAB000000 | code);
            set_word(g + 12, static_cast<uint32_t>(0xC000 | next) << 16);
            next++;
        };
        add(' ', 4);
        for (int c = 'A'; c <= 'Z'; c++) add(c, 8);
        for (int c = '0'; c <= '9'; c++) add(c, 7);
        add('%', 9);
        add(25, 5);
        add(21, 5);
        add(31, 5);
        for (int c = 0; c < 128; c++) set_word(kIndexTable + 4 * c, static_cast<uint32_t>(index_of[c]));
        set_word(kBlock + TextBlock::kBuffer, kBuffer);
    }
    int32_t layout(const std::string& text, int32_t width, int32_t lines, bool end = false, bool counter = false,
                   std::vector<int32_t> numbers = {}) {
        set_string(kText, text);
        for (size_t i = 0; i < numbers.size(); i++) set_word(kNumbers + 4 * i, static_cast<uint32_t>(numbers[i]));
        return Call(*this)
            .args({kBlock, kText, FontDescriptor::kAddress, static_cast<uint32_t>(width), static_cast<uint32_t>(lines),
                   end ? kEnd : 0, counter ? kCounter : 0, numbers.empty() ? 0 : kNumbers})
            .run(func_8004667C)
            .v0();
    }
    int count() const { return static_cast<int16_t>(half(kBlock + TextBlock::kCount)); }
    uint32_t buffer() const { return word(kBlock + TextBlock::kBuffer); }
    int16_t width(int i) const { return static_cast<int16_t>(half(buffer() + 16 * i)); }
    // The 16 bytes of laid-out record i, and of the font's glyph for a code.
    std::vector<uint8_t> record(int i) const { return bytes(buffer() + 16 * static_cast<uint32_t>(i), 16); }
    std::vector<uint8_t> glyph(int code) const { return bytes(kGlyphs + 16 * static_cast<uint32_t>(index_of[code]), 16); }
    uint32_t image(int i) const { return word(buffer() + 16 * i + 8); }
    // The byte code a record was copied from (0 for records of glyph 0).
    char code(int i) const { return static_cast<char>(word(buffer() + 16 * i + 4) & 0xFF); }
    std::string codes() const {
        std::string s;
        for (int i = 0; i < count(); i++) s += code(i);
        return s;
    }
    std::vector<int> widths() const {
        std::vector<int> w;
        for (int i = 0; i < count(); i++) w.push_back(width(i));
        return w;
    }
};

TEST(TextLayout, EscapesInsertNumbersAndPercent) {
    struct Case { std::string text; std::vector<int32_t> numbers; std::string expected; };
    const std::vector<Case> cases = {
        {"A%A", {7}, "A7"},
        {"%%", {}, "%"},
        {"AB%", {}, "AB"},
        {"%A", {0}, "0"},
        {"X%B%C%D%E", {1, 20, 305, 999, 10}, "X2030599910"},
        {"%Q", {}, "Q"},
    };
    for (const Case& c : cases) {
        TextRam ram;
        EXPECT_EQ(ram.layout(c.text, 1000, 1, false, false, c.numbers), 1) << c.text;
        EXPECT_EQ(ram.codes(), c.expected) << c.text;
        EXPECT_EQ(ram.width(ram.count()), -1) << c.text;  // the end record, not counted
    }
    // Without a numbers array an escape inserts nothing.
    TextRam ram;
    ram.layout("A%AB", 1000, 1);
    EXPECT_EQ(ram.codes(), "AB");
}

TEST(TextLayout, NumberHelperWritesDigitsWithoutLeadingZeros) {
    TextRam ram;
    for (auto [value, expected] : std::vector<std::pair<int32_t, std::string>>{{0, "0"}, {7, "7"}, {10, "10"}, {305, "305"}, {999, "999"}}) {
        ram.set_string(kText, "xxxxxx");
        Call(ram).args({kText, static_cast<uint32_t>(value)}).run(func_80046578);
        EXPECT_EQ(ram.string(kText), expected);
    }
}

TEST(TextLayout, OverflowingSpaceDisappears) {
    TextRam ram;
    // Width 24: "ABC" fills the line; the space overflows by its own width and goes.
    EXPECT_EQ(ram.layout("ABC DEF", 24, 4, true), 2);
    EXPECT_EQ(ram.codes(), "ABCDEF");
    EXPECT_EQ(ram.word(kEnd), kText + 7);
    // Width 26: the space shrinks to 2 and ends the line exactly.
    ram.layout("ABC DEF", 26, 4);
    EXPECT_EQ(ram.codes(), "ABC DEF");
    EXPECT_EQ(ram.width(3), 2);
}

TEST(TextLayout, WordWrapStretchesTheSpaceBeforeTheWord) {
    TextRam ram;
    EXPECT_EQ(ram.layout("AB CDEF", 40, 4), 2);
    EXPECT_EQ(ram.codes(), "AB CDEF");
    EXPECT_EQ(ram.widths(), (std::vector<int>{8, 8, 24, 8, 8, 8, 8}));
    for (int i = 3; i < 7; i++) EXPECT_NE(ram.image(i), 0u);
}

TEST(TextLayout, NumberThatOverflowsMovesToTheNextLine) {
    TextRam ram;
    // "ABC " is 28 wide; the first digit overflows 32, the digits are taken back and the space
    // grows to end the line at 32.
    EXPECT_EQ(ram.layout("ABC %A", 32, 4, false, false, {123}), 2);
    EXPECT_EQ(ram.codes(), "ABC 123");
    EXPECT_EQ(ram.widths(), (std::vector<int>{8, 8, 8, 8, 7, 7, 7}));
}

TEST(TextLayout, StopsAfterTheLastLineAndReportsWhereTheNextWordStarts) {
    TextRam ram;
    EXPECT_EQ(ram.layout("AB CDEF GH", 40, 1, true), 1);
    EXPECT_EQ(ram.codes(), "AB ");
    EXPECT_EQ(ram.word(kEnd), kText + 3);
    EXPECT_EQ(ram.half(kBlock + TextBlock::kBoxHeight), 16);
    EXPECT_EQ(ram.half(kBlock + TextBlock::kBoxWidth), 40);
    EXPECT_NE(ram.width(3), -1);  // no end record after a stop
}

TEST(TextLayout, NoLinesLaysOutNothing) {
    TextRam ram;
    ram.set_word(kCounter, 5);
    EXPECT_EQ(ram.layout("ABC", 40, 0, true, true), 0);
    EXPECT_EQ(ram.count(), 0);
    EXPECT_EQ(ram.word(kEnd), kText);
    EXPECT_EQ(ram.word(kCounter), 5u);
}

TEST(TextLayout, BytesWithoutGlyphAreBlankAndSixWide) {
    TextRam ram;
    ram.layout("AbC", 100, 1);
    EXPECT_EQ(ram.widths(), (std::vector<int>{8, 6, 8}));
    EXPECT_EQ(ram.image(1), 0u);
    EXPECT_NE(ram.image(2), 0u);
}

TEST(TextLayout, RevealCounterShowsOneGlyphMoreAtATime) {
    struct Case { int32_t counter; int32_t after; int visible; };
    const Case cases[] = {{3, 0, 3}, {10, 5, 5}, {5, 0, 5}, {0, 0, 0}, {-1, -1, 5}};
    for (const Case& c : cases) {
        TextRam ram;
        ram.set_word(kCounter, static_cast<uint32_t>(c.counter));
        ram.layout("ABCDE", 100, 1, false, true);
        EXPECT_EQ(static_cast<int32_t>(ram.word(kCounter)), c.after) << c.counter;
        for (int i = 0; i < 5; i++) EXPECT_EQ(ram.image(i) != 0, i < c.visible) << c.counter << " " << i;
    }
    // Blank records (no glyph) are not revealed glyphs.
    TextRam ram;
    ram.set_word(kCounter, 2);
    ram.layout("AbCD", 100, 1, false, true);
    EXPECT_NE(ram.image(0), 0u);
    EXPECT_NE(ram.image(2), 0u);
    EXPECT_EQ(ram.image(3), 0u);
}

TEST(TextLayout, StopsAtTheBuffersCapacity) {
    TextRam ram;
    ram.set_word(kBuffer + 960 * 16, 0x5A5A5A5A);
    EXPECT_EQ(ram.layout(std::string(1000, 'A'), 30000, 1, true), 1);
    EXPECT_EQ(ram.count(), 960);
    EXPECT_EQ(ram.word(kEnd), kText + 960);
    EXPECT_EQ(ram.word(kBuffer + 960 * 16), 0x5A5A5A5Au);
    // A text of exactly 960 glyphs ends without writing an end record past the buffer.
    ram.layout(std::string(960, 'B'), 30000, 1);
    EXPECT_EQ(ram.count(), 960);
    EXPECT_EQ(ram.word(kBuffer + 960 * 16), 0x5A5A5A5Au);
}

TEST(TextLayout, WordWithoutASpaceBreaksWhereItOverflows) {
    TextRam ram;
    ram.layout("ABCDEFGH", 20, 10);
    std::string letters;
    int line = 0;
    for (int i = 0; i < ram.count(); i++) {
        if (ram.image(i) != 0) letters += ram.code(i);
        line += ram.width(i);
        EXPECT_LE(line, 20);
        if (line == 20) line = 0;
    }
    EXPECT_EQ(letters, "ABCDEFGH");
    EXPECT_EQ(line, 16);  // the last line: G and H
}

TEST(TextHelpers, WidthsAndMarkers) {
    TextRam ram;
    struct Case { uint32_t code; int32_t width; };
    for (const Case& c : {Case{'A', 8}, Case{' ', 4}, Case{'7', 7}, Case{'a', 6}, Case{200, 6}}) {
        EXPECT_EQ(Call(ram).args({c.code}).run(func_800464AC).v0(), c.width) << c.code;
    }
    ram.set_string(kText, "AB 1b");
    EXPECT_EQ(Call(ram).args({kText}).run(func_80046500).v0(), 8 + 8 + 4 + 7 + 6);
    EXPECT_EQ(Call(ram).args({0}).run(func_80046500).v0(), 0);
    ram.set_string(kText, "");
    EXPECT_EQ(Call(ram).args({kText}).run(func_80046500).v0(), 0);

    Call(ram).run(func_80046200);
    EXPECT_EQ(ram.half(kGlyphs + 16 * ram.index_of[25] + 0x0E), 7);  // code 25 -> 32 - 25
    EXPECT_EQ(ram.half(kGlyphs + 16 * ram.index_of['A'] + 0x0E), 0);

    ram.set_half(kBlock + TextBlock::kFlags, 0x10);
    Call(ram).args({1}).run(func_80046370);
    EXPECT_EQ(ram.half(kBlock + TextBlock::kFlags), 0x13);
    Call(ram).args({0}).run(func_80046370);
    EXPECT_EQ(ram.half(kBlock + TextBlock::kFlags), 0x10);
}

// A record is the whole 16-byte glyph record, changed only where the layout must: a stretched
// space's width; a byte without a glyph, a line's filler and the end record are glyph 0 with
// their own width (and, but for the end record, no image).
TEST(TextLayout, RecordsAreWholeGlyphRecords) {
    const auto with = [](std::vector<uint8_t> record, int16_t width, bool keep_image) {
        record[0] = static_cast<uint8_t>(static_cast<uint16_t>(width) >> 8);
        record[1] = static_cast<uint8_t>(width);
        if (!keep_image) {
            std::fill(record.begin() + 8, record.begin() + 12, 0);
        }
        return record;
    };
    struct Case { std::string text; int32_t width; std::vector<int32_t> numbers; };
    const Case cases[] = {{"AB b%A", 1000, {5}}, {"AB CDEF", 40, {}}, {"ABCDEFGH", 20, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextRam ram;
        ram.layout(c.text, c.width, 10, false, false, c.numbers);
        for (int i = 0; i <= ram.count(); i++) {
            std::vector<uint8_t> expected;
            const char code = ram.code(i);
            if (i == ram.count()) {
                expected = with(ram.glyph(' '), -1, true);
            } else if (ram.image(i) == 0) {
                expected = with(ram.glyph(' '), ram.width(i), false);
            } else {
                expected = with(ram.glyph(code), code == ' ' ? ram.width(i) : ram.glyph(code)[1], true);
            }
            EXPECT_EQ(ram.record(i), expected) << "record " << i;
        }
    }
}

// A code equal to the font's glyph count is past its index table: it has no glyph, whatever
// the word after the table holds.
TEST(TextLayout, ACodeEqualToTheGlyphCountHasNoGlyph) {
    TextRam ram;
    ram.set_word(kCountWord, 'C');
    ram.set_word(kIndexTable + 4 * 'C', static_cast<uint32_t>(ram.index_of['A']));
    ram.layout("BC", 100, 1);
    EXPECT_EQ(ram.widths(), (std::vector<int>{8, 6}));
    EXPECT_EQ(ram.image(1), 0u);
    EXPECT_EQ(Call(ram).args({'C'}).run(func_800464AC).v0(), 6);
    EXPECT_EQ(Call(ram).args({'B'}).run(func_800464AC).v0(), 8);
}

// The space that overflows a line and goes still counts as a revealed glyph (the game's own
// count): "ABC DEF" at width 24 lays out six records but counts seven.
TEST(TextLayout, ADroppedSpaceStillCountsForTheReveal) {
    struct Case { int32_t counter; int32_t after; int visible; };
    for (const Case& c : {Case{10, 3, 6}, Case{5, 0, 4}, Case{7, 0, 6}}) {
        TextRam ram;
        ram.set_word(kCounter, static_cast<uint32_t>(c.counter));
        ram.layout("ABC DEF", 24, 4, false, true);
        ASSERT_EQ(ram.codes(), "ABCDEF");
        EXPECT_EQ(static_cast<int32_t>(ram.word(kCounter)), c.after) << c.counter;
        for (int i = 0; i < 6; i++) EXPECT_EQ(ram.image(i) != 0, i < c.visible) << c.counter << " " << i;
    }
}

// Two numbers written together form one word without a space: when the second overflows, it
// goes to the next line whole and the line ends after the first, a blank filler making up the
// width.
TEST(TextLayout, ANumberOverflowingInsideAWordStartsTheNextLine) {
    TextRam ram;
    EXPECT_EQ(ram.layout("%A%B", 30, 4, true, false, {123, 45}), 2);
    EXPECT_EQ(ram.codes(), "123 45");
    EXPECT_EQ(ram.widths(), (std::vector<int>{7, 7, 7, 9, 7, 7}));
    EXPECT_EQ(ram.image(3), 0u);
    EXPECT_EQ(ram.word(kEnd), kText + 4);
}

// The markers run from code 31 (1) down to code 21 (11), both ends included.
TEST(TextHelpers, MarkersCoverCodes31DownTo21) {
    TextRam ram;
    Call(ram).run(func_80046200);
    struct Case { int code; uint16_t marker; };
    for (const Case& c : {Case{31, 1}, Case{25, 7}, Case{21, 11}, Case{'A', 0}, Case{' ', 0}}) {
        EXPECT_EQ(ram.half(kGlyphs + 16 * static_cast<uint32_t>(ram.index_of[c.code]) + 0x0E), c.marker) << c.code;
    }
}

TEST(TextPrint, BracketKeepsTheDisplayListContinuous) {
    TextRam ram;
    // Pools: the second heap below the framebuffers, the main pool far below it.
    ram.set_word(HeapState::kSecondTop, 0x803B5000);
    ram.set_word(HeapState::kMainCurrent, 0x80200000);
    ram.set_f32(0x8001B420, 0.75f);
    const uint32_t list = 0x80500000;
    ram.set_word(DisplayListHead::kWriteCursor, list);
    ram.set_word(DisplayListHead::kMatrixCursor, list + 0x1000);

    Call(ram).args({DisplayListHead::kWriteCursor}).run(func_80046268);
    EXPECT_EQ(ram.word(DisplayListHead::kWriteCursor), list + 88);
    EXPECT_EQ(ram.word(kBlock + TextBlock::kBuffer), 0x803B5000u - 15360);
    const uint32_t s = TextSettings::kAddress;
    EXPECT_EQ(ram.word(s), 20u);
    EXPECT_EQ(ram.word(s + 4), 20u);
    EXPECT_EQ(ram.word(s + 8), 20u);
    EXPECT_EQ(ram.word(s + 12), 1u);
    EXPECT_EQ(ram.f32(s + 16), 0.75f);
    EXPECT_EQ(ram.f32(s + 20), 0.75f);
    EXPECT_EQ(ram.word(s + 24), 0xFFFFFFFFu);

    EXPECT_EQ(Call(ram).args({30, 40}).run(func_8004632C).v0u(), s);
    EXPECT_EQ(Call(ram).args({100, 2}).run(func_80046318).v0u(), s);
    EXPECT_EQ(Call(ram).args({10, 20, 30, 40}).run(func_80046354).v0u(), s);
    EXPECT_EQ(Call(ram).f12(2.0f).f14(3.0f).run(func_80046340).v0u(), s);

    ram.set_string(kText, "AB%A");
    ram.set_word(kNumbers, 42);
    const uint32_t cursor = ram.word(DisplayListHead::kWriteCursor);
    EXPECT_EQ(Call(ram).args({DisplayListHead::kAreaSize, kText, 0, 0, kNumbers}).run(func_800463B4).v0(), 1);
    EXPECT_EQ(ram.word(kBlock + TextBlock::kCommandStart), cursor);
    EXPECT_EQ(ram.half(kBlock + TextBlock::kFreeSlots), (list + 0x1000 - cursor) / 8);
    EXPECT_EQ(ram.half(kBlock), 30);
    EXPECT_EQ(ram.half(kBlock + 2), 40);
    EXPECT_EQ(ram.byte(kBlock + 0x18), 10);
    EXPECT_EQ(ram.byte(kBlock + 0x1B), 40);
    EXPECT_EQ(ram.f32(kBlock + 8), 2.0f);
    EXPECT_EQ(ram.f32(kBlock + 12), 3.0f);
    EXPECT_EQ(ram.codes(), "AB42");
    // Four glyph commands; the cursor sits on the renderer's end-of-list, to be overwritten.
    const uint32_t after_print = ram.word(DisplayListHead::kWriteCursor);
    EXPECT_EQ(after_print, cursor + 4 * 8);
    EXPECT_EQ(ram.word(after_print), kEndOfList);

    Call(ram).args({DisplayListHead::kWriteCursor}).run(func_800462E4);
    EXPECT_EQ(ram.word(DisplayListHead::kWriteCursor), after_print + 8);
    EXPECT_EQ(ram.word(after_print), 0xE7000000u);
}

} // namespace
