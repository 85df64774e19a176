// Progress queries and updates on console-RAM fixtures: level selection and groups, collecting
// with its values, saves and the full-group reward, flags and flag-byte bits, the time counter,
// bonus bits and the packed field.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "mivora/overlays.h"
#include "quorix_game/save.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {
// Counts calls to the save fake.
int saves = 0;
std::vector<std::string> trace;
// Prints the low 32 bits in lowercase hex with no prefix, the form the expected trace strings use.
std::string hex(uint64_t v) {
    char text[24];
    snprintf(text, sizeof(text), "%x", static_cast<uint32_t>(v));
    return text;
}
} // namespace

QUORIX_TEST_FAKE void func_80043EF0(uint8_t*, mivora_context* ctx) {
    saves++;
    // Reports success to the caller.
    ctx->r2 = 1;
}
QUORIX_TEST_FAKE void func_8002A780(uint8_t* rdram, mivora_context*) {
    // Max health is 3 plus the number of set bits from bit 23 up of 0x800A5970; the bit-25 test
    // gives 4.
    mivora::write_s32(rdram, 0x8009F704, 3 + std::popcount(mivora::read_u32(rdram, 0x800A5970) >> 23));
}
QUORIX_TEST_FAKE void func_8002A86C(uint8_t* rdram, mivora_context* ctx) {
    trace.push_back("health " + std::to_string(static_cast<int32_t>(ctx->r4)) + "," + std::to_string(static_cast<int32_t>(ctx->r5)));
    // Adds r4 to the health at 0x8009F700, capped at the max at 0x8009F704, so 1 + 4 with max 4
    // gives 4.
    const int32_t health = mivora::read_s32(rdram, 0x8009F700) + static_cast<int32_t>(ctx->r4);
    mivora::write_s32(rdram, 0x8009F700, std::min(health, mivora::read_s32(rdram, 0x8009F704)));
}
QUORIX_TEST_FAKE void func_8008C148(uint8_t*, mivora_context* ctx) { trace.push_back("attach " + hex(ctx->r4) + "," + hex(ctx->r5)); }
QUORIX_TEST_FAKE void func_8006B76C(uint8_t*, mivora_context* ctx) { trace.push_back("state " + hex(ctx->r4) + "," + hex(ctx->r5)); }

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

constexpr uint32_t kLevelTable = 0x80300000;
constexpr uint32_t kHudClass = 0x80301000, kObjectClass = 0x80301100;
constexpr uint32_t kNoticeSlot = 0x80700000, kRewardSlot = 0x80700100;
constexpr uint32_t kPlayer = 0x80302000, kReward = 0x80303000, kWorld = 0x80304000;

class Progress : public ::testing::Test {
protected:
    void SetUp() override {
        saves = 0;
        trace.clear();
        mivora::overlays::add_loaded_function(static_cast<int32_t>(kNoticeSlot), [](uint8_t*, mivora_context* ctx) {
            trace.push_back("notice " + hex(ctx->r4) + "," + hex(ctx->r5));
        });
        mivora::overlays::add_loaded_function(static_cast<int32_t>(kRewardSlot), [](uint8_t*, mivora_context* ctx) {
            trace.push_back("rewarded " + hex(ctx->r4));
        });
        // All four HUD element words point to one class, whose +0x10 slot is the notice, so each
        // notice logs its element's address.
        ram.set_word(kHudClass + 0x10, kNoticeSlot);
        for (uint32_t element : {0x800ABD50u, 0x800ABBF0u, 0x800ABD00u, 0x800ABC40u}) {
            ram.set_word(element, kHudClass);
        }
        // Level table: index i holds level levels[i].
        const int32_t levels[] = {1, 5, 14, 20, 44, 46, 35, 99};
        // Table entries are 8 bytes apart, with the level number in their first word.
        for (uint32_t i = 0; i < 8; i++) {
            ram.set_word(kLevelTable + 8 * i, static_cast<uint32_t>(levels[i]));
        }
        ram.set_word(0x800ADAC8, kLevelTable);
        ram.set_word(0x800ADACC, 7);
        ram.set_f32(0x8001B2E0, 0.5f);  // time unit
        ram.set_f32(0x8001B2E4, 0.25f); // total-time factor
        // Each test starts with level 1 selected; as level 1 is neither 5 nor 46, nothing is
        // saved.
        select(0);
    }
    void select(uint32_t index) { Call(ram).args({index}).run(func_80042188); }
    // Returns v0 as a signed value.
    int32_t run(mivora_func_t* f, std::initializer_list<uint32_t> args = {}) { return Call(ram).args(args).run(f).v0(); }
    int32_t word(uint32_t a) const { return static_cast<int32_t>(ram.word(a)); }
    ConsoleRam ram;
};

TEST_F(Progress, LevelNumbersMapToTheirGroupsAndFirstLevels) {
    const struct {
        int32_t level, group, first;
    } cases[] = {{14, 1, 14}, {17, 1, 14}, {18, 2, 18}, {21, 2, 18}, {22, 3, 22}, {28, 3, 22}, {29, 6, 29},
                 {33, 6, 29}, {34, 5, 35}, {39, 5, 35}, {40, 4, 40}, {43, 4, 40}, {1, 0, 5},   {13, 0, 5},
                 {44, 0, 5},  {45, 0, 5},  {0, 0, 0},   {46, 0, 46},  {-3, 0, -3},  {99, 0, 99}};
    for (const auto& c : cases) {
        EXPECT_EQ(run(func_800423B4, {static_cast<uint32_t>(c.level)}), c.group) << c.level;
        EXPECT_EQ(run(func_80042348, {static_cast<uint32_t>(c.level)}), c.first) << c.level;
    }
}

TEST_F(Progress, SelectingALevelPicksItsGroupsRecordAndFlagByte) {
    // Group 2 already holds collectibles 3 (1) and 97 (10).
    mivora::write_u64(ram, 0x800A5910, 1ull << 3);
    // Collectibles from 64 up use the record's second u64 at +8, shifted by 28, so 97 is bit 61.
    mivora::write_u64(ram, 0x800A5918, 1ull << (97 - 64 + 28));
    select(3); // level 20
    EXPECT_EQ(word(progress::kLastLevelIndex), 3);
    EXPECT_EQ(word(progress::kCurrentLevel), 20);
    EXPECT_EQ(word(progress::kCurrentGroup), 2);
    EXPECT_EQ(ram.word(progress::kCurrentRecordWord), 0x800A5910u);
    // Flag bytes are one per group from 0x800A5960, so group 2's is at 0x800A5962.
    EXPECT_EQ(ram.word(progress::kCurrentFlagByteWord), 0x800A5962u);
    // 1 + 10 from the two collectibles already held.
    EXPECT_EQ(word(progress::kGroupValue), 11);
    select(4); // level 44
    EXPECT_EQ(word(progress::kCurrentGroup), 0);
    EXPECT_EQ(ram.word(progress::kCurrentRecordWord), 0x800A58F0u);
    // Index 8 and index -1 both give level and group -1 with group 0's record and flag byte, and a
    // value of 0.
    for (uint32_t index : {8u, 0xFFFFFFFFu}) {
        select(3);
        select(index);
        EXPECT_EQ(word(progress::kLastLevelIndex), static_cast<int32_t>(index));
        EXPECT_EQ(word(progress::kCurrentLevel), -1);
        EXPECT_EQ(word(progress::kCurrentGroup), -1);
        EXPECT_EQ(ram.word(progress::kCurrentRecordWord), 0x800A58F0u);
        EXPECT_EQ(ram.word(progress::kCurrentFlagByteWord), 0x800A5960u);
        EXPECT_EQ(word(progress::kGroupValue), 0);
    }
    // Levels 20 and 44 set no mark, so nothing was saved.
    EXPECT_EQ(saves, 0);
}

TEST_F(Progress, EnteringLevelsFiveAndFortySixMarksABitAndSaves) {
    select(1);
    // Level 5 sets bit 0 of 0x800A596C.
    EXPECT_EQ(ram.word(0x800A596C), 0x1u);
    EXPECT_EQ(saves, 1);
    select(1); // already marked: nothing to save
    EXPECT_EQ(saves, 1);
    select(5);
    // Level 46 (index 5) sets bit 22 of 0x800A5970.
    EXPECT_EQ(ram.word(0x800A5970), 0x400000u);
    EXPECT_EQ(saves, 2);
}

TEST_F(Progress, CollectingAddsTheCollectiblesValue) {
    select(2); // level 14, group 1
    run(func_80042710, {79});
    run(func_80042710, {80});
    EXPECT_EQ(word(progress::kGroupValue), 6);
    run(func_80042710, {96});
    EXPECT_EQ(word(progress::kGroupValue), 16);
    EXPECT_EQ(word(progress::kTotalValue), 16);
    EXPECT_EQ(saves, 1); // the tens changed once (6 -> 16)
    // Group 1's record is at 0x800A5900, so these bits sit in its second u64.
    EXPECT_EQ(mivora::read_u64(ram, 0x800A5908), (1ull << (79 - 64 + 28)) | (1ull << (80 - 64 + 28)) | (1ull << (96 - 64 + 28)));
    EXPECT_EQ(run(func_80042AA0, {96}), 1);
    EXPECT_EQ(run(func_80042AA0, {95}), 0);
    // A collectible collected again still adds its value.
    run(func_80042710, {96});
    EXPECT_EQ(word(progress::kGroupValue), 26);
    // Each of the four collects sends one notice.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "notice 800abd00,40a00000"), 4);
}

TEST_F(Progress, ReachingTwoHundredHandsThePlayersRewardToTheWorld) {
    ram.set_word(0x800AAF5C, kPlayer);
    ram.set_word(kPlayer + 0x984, kReward);
    ram.set_word(kReward, kObjectClass);
    ram.set_word(kObjectClass + 0x74, kRewardSlot);
    ram.set_word(0x8009F094, kWorld);
    ram.set_word(progress::kGroupValue, 195);
    run(func_80042710, {85});
    EXPECT_EQ(word(progress::kGroupValue), 200);
    EXPECT_EQ(saves, 1); // tens 19 -> 20
    // The order runs from attaching the reward to the world, through its state 1 and its slot
    // call, to the two notices.
    EXPECT_EQ(trace, (std::vector<std::string>{"attach 80304000,80303000", "state 80303000,1", "rewarded 80303000",
                                               "notice 800abc40,40a00000", "notice 800abd00,40a00000"}));
    // It repeats for every further collectible; without a reward object only the notice stays.
    trace.clear();
    ram.set_word(kPlayer + 0x984, 0);
    run(func_80042710, {0});
    EXPECT_EQ(trace, (std::vector<std::string>{"notice 800abd00,40a00000"}));
}

TEST_F(Progress, FlagsAndFlagByteBits) {
    select(3); // group 2
    run(func_80042640, {4});
    // Counts both calls into the flag total and saves on each.
    run(func_80042640, {4}); // already set: the total still rises
    EXPECT_EQ(word(progress::kFlagTotal), 2);
    EXPECT_EQ(ram.half(0x800A591C), 0x0010);
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(run(func_80042A28, {4}), 0x10);
    EXPECT_EQ(run(func_80042A28, {5}), 0);
    // With group 0's record passed explicitly, flag 4 reads 0.
    EXPECT_EQ(run(func_80042A50, {4, 0x800A58F0}), 0);
    // Collectible 64 shares the halfword (bit 12) but is no flag.
    run(func_80042710, {64});
    EXPECT_EQ(run(func_80042A28, {12}), 0);
    EXPECT_EQ(run(func_80042AA0, {64}), 1);

    run(func_8004296C, {0});
    run(func_8004296C, {6});
    // Bits 0 and 6 of group 2's flag byte.
    EXPECT_EQ(ram.byte(0x800A5962), 0x41);
    EXPECT_EQ(run(func_80042BA0, {6}), 0x40);
    EXPECT_EQ(run(func_80042BA0, {1}), 0);
    // Returns 2, the count of set bits in 0x41; after all eight are set it returns 8.
    EXPECT_EQ(run(func_80042BD8), 2);
    EXPECT_EQ(run(func_80042BBC), 0);
    ram.set_byte(0x800A5962, 0x7F);
    // Returns 1 once the low seven bits are all set.
    EXPECT_EQ(run(func_80042BBC), 1);
    EXPECT_EQ(run(func_80042C04), 0);
    const int before = saves;
    // Sets bit 7 and saves.
    run(func_80042C18);
    EXPECT_EQ(run(func_80042C04), 0x80);
    EXPECT_EQ(run(func_80042BD8), 8);
    EXPECT_EQ(saves, before + 1);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "notice 800abd50,40a00000"), 2);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "notice 800abbf0,40a00000"), 2);
}

TEST_F(Progress, TheTimeCounterSaturatesAndSumsUp) {
    select(3);
    Call(ram).f12(10.9f).run(func_80042474); // 21.8 units, truncated
    // 10.9 / 0.5 is 21.8, and the stored value is 21.
    EXPECT_EQ(ram.half(0x800A591E), 21);
    ram.set_half(0x800A591E, 0xFFF0);
    Call(ram).f12(16.0f).run(func_80042474); // 0x20 units
    // 0xFFF0 + 0x20 overflows a halfword, so the count stops at 0xFFFF.
    EXPECT_EQ(ram.half(0x800A591E), 0xFFFF);
    ram.set_half(0x800A58FE, 3);
    // The sum of the counters at 0x800A58FE and 0x800A591E, scaled by 0.25.
    EXPECT_FLOAT_EQ(Call(ram).run(func_800424B0).f0(), (0xFFFF + 3) * 0.25f);
}

TEST_F(Progress, AnyProgressIgnoresTheTimeCounters) {
    // A nonzero count at 0x800A592E, group 3's +0xE, does not count as progress.
    ram.set_half(0x800A592E, 500);
    EXPECT_EQ(run(func_800425B4), 0);
    const uint32_t fields[] = {0x800A5950, 0x800A5958, 0x800A595C};
    for (uint32_t field : fields) {
        // For 0x800A595C only the upper halfword is set.
        ram.set_word(field, field == 0x800A595C ? 0x00010000 : 0x1);
        EXPECT_EQ(run(func_800425B4), 1) << std::hex << field;
        ram.set_word(field, 0);
    }
}

TEST_F(Progress, BonusBitsRaiseTheMaximumAndRefillTheHealth) {
    ram.set_word(progress::kHealth, 1);
    ram.set_word(progress::kMaxHealth, 3);
    run(func_800429C0, {2});
    // Bonus bit n sets bit 23 + n, so 2 sets bit 25.
    EXPECT_EQ(ram.word(0x800A5970), 1u << 25);
    EXPECT_EQ(word(progress::kMaxHealth), 4);
    EXPECT_EQ(word(progress::kHealth), 4);
    EXPECT_EQ(trace, (std::vector<std::string>{"health 4,0"}));
    EXPECT_EQ(saves, 1);
    // 23 + 9 is 32, past the word, so nothing changes.
    run(func_800429C0, {9}); // shifted out above bit 31: lost
    EXPECT_EQ(ram.word(0x800A5970), 1u << 25);
}

TEST_F(Progress, ThePackedFieldIsSetWithoutSaving) {
    run(func_80042C68, {3});
    run(func_80042C68, {11});
    // Field bit n is bit 11 + n: 3 sets bit 14 and 11 sets bit 22.
    EXPECT_EQ(ram.word(0x800A5970), (1u << 14) | (1u << 22));
    // The query returns 1 << n.
    EXPECT_EQ(run(func_80042C48, {3}), 0x8);
    EXPECT_EQ(run(func_80042C48, {11}), 0x800);
    EXPECT_EQ(run(func_80042C48, {4}), 0);
    EXPECT_EQ(saves, 0);
}

} // namespace
