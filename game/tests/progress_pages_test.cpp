// Progress pages on console-RAM fixtures, with test forms of the HUD services: counters placed
// as digits followed by their icon, refreshes only on change, the total's count-up, the flag
// grid, the seven-icon draw, the health pips and the world screen's level icons.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "mivora/overlays.h"
#include "quorix_game/save.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {
// Collects one line for each fake or slot call in call order, so tests can check both which calls
// were made and their sequence; SetUp clears it.
std::vector<std::string> trace;
// Counts calls to the func_80075884 fake, which lets tests tell a refresh that rebuilt the counter
// from one that left it alone.
int layouts = 0;
// Indexes the context's registers as an array starting at r0, so reg 4 is the first argument and
// reg 5 the second; only the low 32 bits are kept.
uint32_t u(const mivora_context* ctx, int reg) { return static_cast<uint32_t>((&ctx->r0)[reg]); }
// Image sizes of the test's HUD image table: an image is a material whose word +0x24 names its
// array of texture records, frame 0 first, whose u16 +0x00 is the width.
uint16_t image_width(uint8_t* rdram, int32_t image) {
    // The image table at 0x800AC1C8 holds one 4-byte material address per image index.
    const uint32_t material = mivora::read_u32(rdram, 0x800AC1C8 + 4 * image);
    // The innermost read gives the texture array, the next gives frame 0's texture record and the
    // outer u16 read gives its width; with the fixture, image 2 yields 8.
    return mivora::read_u16(rdram, mivora::read_u32(rdram, mivora::read_u32(rdram, material + 0x24)));
}
} // namespace

// Fills r5 consecutive 16-byte entries starting at r4 with image -1, position (0, 0) and the +12
// word set to 1, which is the entry's on word in the other fakes and the tests.
QUORIX_TEST_FAKE void func_80075348(uint8_t* rdram, mivora_context* ctx) {
    for (uint32_t i = 0; i < u(ctx, 5); i++) {
        const uint32_t e = u(ctx, 4) + 16 * i;
        mivora::write_s32(rdram, e, -1);
        mivora::write_s32(rdram, e + 4, 0);
        mivora::write_s32(rdram, e + 8, 0);
        mivora::write_s32(rdram, e + 12, 1);
    }
}
// Only counts the call, so any entry contents checked after a layout come from the code under test
// and the other fakes.
QUORIX_TEST_FAKE void func_80075884(uint8_t*, mivora_context*) { layouts++; }
// Digits are images 0-9.
QUORIX_TEST_FAKE void func_80075940(uint8_t* rdram, mivora_context* ctx) {
    // Spells the signed value in r6 in decimal, for example 205 as "205", one entry per character.
    const std::string digits = std::to_string(static_cast<int32_t>(u(ctx, 6)));
    // The digits start at entry r5 and reuse that entry's current x and y as the pen position.
    uint32_t e = u(ctx, 5);
    int32_t x = mivora::read_s32(rdram, e + 4);
    const int32_t y = mivora::read_s32(rdram, e + 8);
    for (char d : digits) {
        mivora::write_s32(rdram, e, d - '0');
        mivora::write_s32(rdram, e + 4, x);
        mivora::write_s32(rdram, e + 8, y);
        mivora::write_s32(rdram, e + 12, 1);
        // The pen moves right by each digit's own width, so with the fixture's 8-wide digits, 205
        // starting at x 0 lands at x 0, 8 and 16.
        x += image_width(rdram, d - '0');
        e += 16;
    }
    // Returns the entry after the last digit in r2, sign-extended as a 32-bit address in a 64-bit
    // register.
    ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(e)));
}
// Logs each call so a test can count how many refreshes reached it.
QUORIX_TEST_FAKE void func_80076EB0(uint8_t*, mivora_context*) { trace.push_back("common"); }
// Logs the new state from r5 and stores it at +0x30 of the object in r4, the word the tests read
// and set as the page state.
QUORIX_TEST_FAKE void func_800775A0(uint8_t* rdram, mivora_context* ctx) {
    trace.push_back("state " + std::to_string(static_cast<int32_t>(u(ctx, 5))));
    mivora::write_u32(rdram, u(ctx, 4) + 0x30, u(ctx, 5));
}
// Logs the drawn entry's index, which is its offset from the page's entry base at +0x0C divided by
// the 16-byte entry size, together with its on word.
QUORIX_TEST_FAKE void func_800753B4(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t e = u(ctx, 5);
    trace.push_back("draw " + std::to_string((e - mivora::read_u32(rdram, u(ctx, 4) + 0x0C)) / 16) + " on " +
                    std::to_string(mivora::read_s32(rdram, e + 12)));
}
// Logs the value passed in r5, which the world-screen test expects as "cursor 2".
QUORIX_TEST_FAKE void func_80076C64(uint8_t*, mivora_context* ctx) {
    trace.push_back("cursor " + std::to_string(u(ctx, 5)));
}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

// The page's first word points to its class, and the class words +0x10 and +0x20 point to the two
// slot functions registered in SetUp.
constexpr uint32_t kPage = 0x80300000;
constexpr uint32_t kPageClass = 0x80300100;
constexpr uint32_t kSlotFunctions = 0x80700000;

class ProgressPages : public ::testing::Test {
protected:
    void SetUp() override {
        trace.clear();
        layouts = 0;
        // The notice slot logs f12 and the bits of r5 read as a float; the total's count-up test
        // expects "0.000000 5.000000".
        mivora::overlays::add_loaded_function(static_cast<int32_t>(kSlotFunctions), [](uint8_t*, mivora_context* ctx) {
            trace.push_back("notice " + std::to_string(ctx->f12.fl) + " " + std::to_string(std::bit_cast<float>(u(ctx, 5))));
        });
        // The open slot logs r5; opening the flag grid logs "open 0".
        mivora::overlays::add_loaded_function(static_cast<int32_t>(kSlotFunctions + 0x100), [](uint8_t*, mivora_context* ctx) {
            trace.push_back("open " + std::to_string(u(ctx, 5)));
        });
        ram.set_word(kPage, kPageClass);
        ram.set_word(kPageClass + 0x10, kSlotFunctions);
        ram.set_word(kPageClass + 0x20, kSlotFunctions + 0x100);
        // Images: digits 8 x 10, flags 13-24 16 x 12, pip 32 6 x 6, counter icons 12 x 12,
        // health icon 41 20 x 14, level images 42 and 43 10 x 9 and 14 x 11.
        // Each a material (record) with a one-frame texture array and the frame's texture record
        // (its u16 width and height first).
        auto image = [&](int32_t i, uint16_t w, uint16_t h) {
            // Each image gets its own material, texture array and texture record, spaced 0x40, 4
            // and 0x20 bytes apart, so no two images up to index 43 overlap.
            const uint32_t record = 0x80340000 + 0x40 * static_cast<uint32_t>(i);
            const uint32_t textures = 0x80350000 + 4 * static_cast<uint32_t>(i);
            const uint32_t texture = 0x80360000 + 0x20 * static_cast<uint32_t>(i);
            ram.set_word(0x800AC1C8 + 4 * static_cast<uint32_t>(i), record);
            ram.set_word(record + 0x24, textures);
            ram.set_word(textures, texture);
            ram.set_half(texture, w);
            ram.set_half(texture + 2, h);
        };
        for (int32_t i = 0; i < 10; i++) image(i, 8, 10);
        for (int32_t i = 13; i <= 24; i++) image(i, 16, 12);
        // Images 25-31 are the seven icons, 9 x 9, which the existing list leaves out.
        for (int32_t i = 25; i <= 31; i++) image(i, 9, 9);
        image(32, 6, 6);
        for (int32_t i = 37; i <= 39; i++) image(i, 12, 12);
        image(41, 20, 14);
        image(42, 10, 9);
        image(43, 14, 11);
    }
    // The page address always goes in as argument 0, and any further values fill arguments 1, 2
    // and so on in order.
    void run(mivora_func_t* f, std::initializer_list<uint32_t> rest = {}) {
        Call c(ram);
        c.a(0, kPage);
        int i = 1;
        for (uint32_t v : rest) c.a(i++, v);
        c.run(f);
    }
    int32_t word(uint32_t a) const { return static_cast<int32_t>(ram.word(a)); }
    // Entries are 16 bytes starting at the address held in page +0x0C; field 0 is the image, 4 x,
    // 8 y and 12 the on word.
    int32_t entry(uint32_t index, uint32_t field) const { return word(ram.word(kPage + 0x0C) + 16 * index + field); }
    std::vector<int32_t> images(uint32_t first, uint32_t n) const {
        std::vector<int32_t> out;
        for (uint32_t i = first; i < first + n; i++) out.push_back(entry(i, 0));
        return out;
    }
    ConsoleRam ram;
};

TEST_F(ProgressPages, ACounterShowsDigitsThenItsIcon) {
    // 205 has three digits, so the counter needs four entries: the icon and then the digits.
    ram.set_word(progress::kGroupValue, 205);
    run(func_8004345C);
    // Page +0x08 holds the entry count and +0x0C the entry base; +0x4C holds the address being
    // watched and +0x48 the value now shown.
    EXPECT_EQ(word(kPage + 0x08), 8);
    EXPECT_EQ(ram.word(kPage + 0x0C), 0x800C0220u);
    EXPECT_EQ(ram.word(kPage + 0x4C), progress::kGroupValue);
    EXPECT_EQ(images(0, 4), (std::vector<int32_t>{39, 2, 0, 5}));
    // The digits sit at x 0, 8 and 16, and the icon goes in entry 0 at x 24, which is three digits
    // times width 8.
    EXPECT_EQ(entry(3, 4), 16);
    EXPECT_EQ(entry(0, 4), 24); // behind the last digit
    EXPECT_EQ(entry(0, 8), 0);
    EXPECT_EQ(entry(0, 12), 1);
    EXPECT_EQ(word(kPage + 0x48), 205);
    EXPECT_EQ(layouts, 1);
}

TEST_F(ProgressPages, ARefreshRedrawsOnlyOnChangeWhileShown) {
    ram.set_word(progress::kGroupValue, 7);
    run(func_8004345C);
    // At state 1 with an unchanged value the refresh must not lay the counter out again.
    ram.set_word(kPage + 0x30, 1);
    run(func_8004371C);
    EXPECT_EQ(layouts, 1);
    ram.set_word(progress::kGroupValue, 12);
    // States 0, 3 and 4 leave a changed value undrawn; only state 2 below redraws it.
    for (uint32_t state : {0u, 3u, 4u}) {
        ram.set_word(kPage + 0x30, state);
        run(func_8004371C);
    }
    EXPECT_EQ(layouts, 1);
    ram.set_word(kPage + 0x30, 2);
    run(func_8004371C);
    EXPECT_EQ(layouts, 2);
    EXPECT_EQ(images(0, 3), (std::vector<int32_t>{39, 1, 2}));
    // Five refresh calls were made (1 + 3 + 1), and each reached the common call, whether it
    // redrew or not.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "common"), 5);
    // -1 forces a redraw of the same value.
    ram.set_word(kPage + 0x48, static_cast<uint32_t>(-1));
    run(func_8004371C);
    EXPECT_EQ(layouts, 3);
    // The state change back to 0 watches the group value again, forcing a redraw if needed.
    ram.set_word(kPage + 0x4C, 0x800C02A0);
    // The argument after the page, 0, is the new state.
    run(func_800436D0, {0});
    EXPECT_EQ(ram.word(kPage + 0x4C), progress::kGroupValue);
    EXPECT_EQ(word(kPage + 0x48), -1);
    EXPECT_EQ(trace.back(), "state 0");
}

TEST_F(ProgressPages, TheTotalCountsUpOneStepPerCall) {
    ram.set_word(progress::kTotalValue, 5);
    // The total page starts out showing the real total, 5.
    run(func_8004388C);
    EXPECT_EQ(word(kPage + 0x48), 5);
    ram.set_word(kPage + 0x48, 3);
    ram.set_word(kPage + 0x30, 2);
    // In state 2 each call moves the shown total one step, from 3 to 4, and redraws its digit into
    // entry 1.
    run(func_80043A3C);
    EXPECT_EQ(word(kPage + 0x48), 4);
    EXPECT_EQ(images(1, 1), (std::vector<int32_t>{4}));
    EXPECT_EQ(trace.back(), "notice 0.000000 5.000000");
    run(func_80043A3C);
    run(func_80043A3C);
    // Three calls from 3 stop at 5, so the count-up never passes the real total.
    EXPECT_EQ(word(kPage + 0x48), 5);
    // The refresh draws the real total only after the shown one was made negative.
    ram.set_word(progress::kTotalValue, 9);
    ram.set_word(kPage + 0x30, 1);
    // At state 1 a changed total of 9 stays undrawn while the shown value is 5.
    run(func_8004396C);
    EXPECT_EQ(word(kPage + 0x48), 5);
    ram.set_word(kPage + 0x48, static_cast<uint32_t>(-1));
    run(func_8004396C);
    EXPECT_EQ(word(kPage + 0x48), 9);
}

TEST_F(ProgressPages, TheFlagGridFollowsTheRecordsFlags) {
    // Group records are 0x10 bytes apart from 0x800A58F0, so group 2's is at 0x800A5910 and its
    // flag halfword at +0xC, 0x800A591C.
    ram.set_word(progress::kCurrentRecordWord, 0x800A5910); // group 2
    // The level masks are one word per group, so group 2's is at +8.
    ram.set_word(progress::kGroupLevelMasks + 8, 0x24);
    ram.set_half(0x800A591C, 0x0805); // flags 0, 2 and 11
    // The grid uses 12 entries and keeps its level mask at +0x4C and its record at +0x50.
    run(func_80042CA4);
    EXPECT_EQ(word(kPage + 0x08), 12);
    EXPECT_EQ(ram.word(kPage + 0x4C), 0x24u);
    EXPECT_EQ(ram.word(kPage + 0x50), 0x800A5910u);
    EXPECT_EQ(trace, (std::vector<std::string>{"open 0"}));
    ram.set_word(kPage + 0x30, static_cast<uint32_t>(-1));
    // Page state -1 is set first; the call stores the argument 0 as the new state, as the +0x30
    // check below shows.
    run(func_8004303C, {0});
    EXPECT_EQ(images(0, 12), (std::vector<int32_t>{13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}));
    // The 16 x 12 flag images form four columns: entry 5 is row 1, column 1 at (16, 12) and entry
    // 11 is row 2, column 3 at (48, 24).
    EXPECT_EQ(entry(5, 4), 16);
    EXPECT_EQ(entry(5, 8), 12);
    EXPECT_EQ(entry(11, 4), 48);
    EXPECT_EQ(entry(11, 8), 24);
    // Each entry's on word follows its bit in 0x0805: entry 0 is on, entry 1 is off and entry 11
    // is on.
    EXPECT_EQ(entry(0, 12), 1);
    EXPECT_EQ(entry(1, 12), 0);
    EXPECT_EQ(entry(11, 12), 1);
    EXPECT_EQ(word(kPage + 0x48), 0x805);
    EXPECT_EQ(word(kPage + 0x30), 0);
    // A later flag lights its entry at the next refresh.
    ram.set_word(kPage + 0x30, 1);
    // Setting bit 1 gives 0x0807, and the refresh turns entry 1 on and takes 0x807 as the shown
    // value.
    ram.set_half(0x800A591C, 0x0807);
    run(func_80043190);
    EXPECT_EQ(entry(1, 12), 1);
    EXPECT_EQ(word(kPage + 0x48), 0x807);
}

TEST_F(ProgressPages, TheSevenIconsDrawUnsetBitsFirstAndNothingInGroupZero) {
    run(func_80043B10);
    EXPECT_EQ(images(0, 7), (std::vector<int32_t>{25, 26, 27, 28, 29, 30, 31}));
    // Positions are (x, y) word pairs, 8 bytes per icon, so icon 6's pair starts at +48.
    ram.set_word(progress::kSevenIconPositions + 8 * 6, 70);
    ram.set_word(progress::kSevenIconPositions + 8 * 6 + 4, 71);
    run(func_80043B10);
    EXPECT_EQ(entry(6, 4), 70);
    EXPECT_EQ(entry(6, 8), 71);
    trace.clear();
    ram.set_word(progress::kCurrentGroup, 0);
    run(func_80043BA4);
    // With group 0 no draw reaches the log.
    EXPECT_TRUE(trace.empty());
    ram.set_word(progress::kCurrentGroup, 3);
    ram.set_word(progress::kCurrentFlagByteWord, 0x800A5963);
    // Flag byte 0x05 has bits 0 and 2 set: the five clear icons draw first with on 0, then icons 0
    // and 2 draw with on 1.
    ram.set_byte(0x800A5963, 0x05);
    run(func_80043BA4);
    EXPECT_EQ(trace, (std::vector<std::string>{"draw 1 on 0", "draw 3 on 0", "draw 4 on 0", "draw 5 on 0", "draw 6 on 0",
                                               "draw 0 on 1", "draw 2 on 1"}));
}

TEST_F(ProgressPages, HealthPipsFormRowsOfSixOrOneCentredRow) {
    run(func_80043C88);
    ram.set_word(kPage + 0x30, 1);
    // With 8 pips, entries 1-6 form a first row at x 24 in steps of 8, and entries 7-8 a second
    // row at y 6, one pip's height lower.
    ram.set_word(progress::kMaxHealth, 8);
    ram.set_word(progress::kHealth, 7);
    run(func_80043CF0);
    EXPECT_EQ(entry(1, 4), 24);
    EXPECT_EQ(entry(1, 8), 0);
    EXPECT_EQ(entry(6, 4), 24 + 5 * 8);
    EXPECT_EQ(entry(7, 4), 24);
    EXPECT_EQ(entry(7, 8), 6);
    EXPECT_EQ(entry(8, 8), 6);
    // Entry 9 keeps the -1 image from the reset, so only the 8 pips show.
    EXPECT_EQ(images(1, 9), (std::vector<int32_t>{32, 32, 32, 32, 32, 32, 32, 32, -1}));
    // With health 7 the seventh pip, entry 7, is on and the eighth is off.
    EXPECT_EQ(entry(7, 12), 1);
    EXPECT_EQ(entry(8, 12), 0);
    EXPECT_EQ(word(kPage + 0x4C), 8);
    EXPECT_EQ(word(kPage + 0x48), 7);

    // Five pips fit in one row, which is centred against the 14-high health icon.
    ram.set_word(progress::kMaxHealth, 5);
    ram.set_word(progress::kHealth, 3);
    run(func_80043CF0);
    EXPECT_EQ(entry(1, 8), 4); // (14 - 6) / 2
    EXPECT_EQ(entry(5, 8), 4);
    EXPECT_EQ(images(1, 6), (std::vector<int32_t>{32, 32, 32, 32, 32, -1}));
    // With health 3, entries 1-3 are on and entry 4 is off.
    EXPECT_EQ(entry(3, 12), 1);
    EXPECT_EQ(entry(4, 12), 0);
    // A closed page is left alone.
    ram.set_word(kPage + 0x30, 0);
    ram.set_word(progress::kHealth, 5);
    run(func_80043CF0);
    // At state 0 the shown health stays 3 although the real health is now 5.
    EXPECT_EQ(word(kPage + 0x48), 3);
}

TEST_F(ProgressPages, TheWorldScreenPlacesLevelIconsAboveTheGrid) {
    ram.set_word(kPage + 0x0C, 0x800C0100);
    run(func_80042D1C);
    // With the world-screen words still zero, the call makes no layout.
    EXPECT_EQ(layouts, 0); // not on the world screen
    ram.set_word(0x800ABCC0, 1);
    ram.set_word(0x800ABCDC, 5);
    ram.set_word(0x800ABCE4, 1);
    // The mask for group 1 has bits 2, 5 and 7 set; only bits 2 and 5 are given images, and the
    // test expects two level icons.
    ram.set_word(progress::kGroupLevelMasks + 4, (1u << 2) | (1u << 5) | (1u << 7));
    ram.set_word(progress::kMaskBitImages + 4 * 2, 42);
    ram.set_word(progress::kMaskBitImages + 4 * 5, 43);
    // Bit 18 + 2 lights the icon for mask bit 2, so entry 12 is on and entry 13 is off.
    ram.set_word(0x800A5968, 1u << (18 + 2));
    ram.set_half(0x800A5900 + 0xC, 0x0003); // world 1's flags 0 and 1
    run(func_80042D1C);
    // 14 entries: the 12-entry grid plus the two level icons.
    EXPECT_EQ(word(kPage + 0x08), 14);
    EXPECT_EQ(ram.word(kPage + 0x50), 0x800A5900u);
    EXPECT_EQ(images(12, 2), (std::vector<int32_t>{42, 43}));
    EXPECT_EQ(entry(12, 4), 40); // 4 x 16 - (10 + 14)
    // The icons end at the grid's right edge, so the second starts at 40 + 10.
    EXPECT_EQ(entry(13, 4), 50);
    EXPECT_EQ(entry(12, 12), 1);
    EXPECT_EQ(entry(13, 12), 0);
    EXPECT_EQ(entry(0, 8), 11); // lowered by the tallest level image
    // Entry 4 is in row 1, so its y is 12 + 11.
    EXPECT_EQ(entry(4, 8), 23);
    EXPECT_EQ(trace.back(), "cursor 2");

    run(func_8004354C);
    // The call watches 0x800C02A0 and sets the shown value to -1, so the next refresh redraws.
    EXPECT_EQ(ram.word(kPage + 0x4C), 0x800C02A0u);
    EXPECT_EQ(word(kPage + 0x48), -1);
    EXPECT_EQ(word(0x800C02A0), 0);
    mivora::write_u64(ram, 0x800A5900, 0x3);
    run(func_8004354C);
    // With the record's two low bits set, the value written becomes 2.
    EXPECT_EQ(word(0x800C02A0), 2);
}

} // namespace
