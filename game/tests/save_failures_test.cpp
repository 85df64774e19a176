// Saves against a test EEPROM that records every access and can be told to fail: the gap of
// at least 15 ms before each access, and the failure paths (a failed header read, a failed
// slot read making the slot fresh, a failed write during a save leaving the slot image so the
// next save writes those blocks again).
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <string>
#include <vector>

#include "game_test_support.h"
#include "quorix_game/input.h"
#include "quorix_game/save.h"
#include "quorix_game/sdk.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct Access {
    std::string kind;
    uint32_t block, bytes;
    clock_type::time_point when;
};
std::vector<Access> accesses;
std::array<uint8_t, 512> eeprom{};
int fail_at = -1; // index of the access that fails (-1: none)
bool present = true;

int32_t record(const char* kind, uint32_t block, uint32_t bytes) {
    accesses.push_back({kind, block, bytes, clock_type::now()});
    return static_cast<int>(accesses.size()) - 1 == fail_at ? -1 : 0;
}
void set_result(mivora_context* ctx, int32_t r) { ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(r)); }
uint32_t reg(const mivora_context* ctx, int n) { return static_cast<uint32_t>((&ctx->r0)[n]); }
void read_into(uint8_t* rdram, uint32_t block, uint32_t address, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; i++) mivora::write_u8(rdram, address + i, eeprom[8 * block + i]);
}
void write_from(const uint8_t* rdram, uint32_t block, uint32_t address, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; i++) eeprom[8 * block + i] = mivora::read_u8(rdram, address + i);
}

} // namespace

QUORIX_TEST_FAKE void osEepromProbe_mivora(uint8_t*, mivora_context* ctx) {
    record("probe", 0, 0);
    set_result(ctx, present ? 1 : 0);
}
QUORIX_TEST_FAKE void osEepromRead_mivora(uint8_t* rdram, mivora_context* ctx) {
    const int32_t r = record("read", reg(ctx, 5), 8);
    if (r == 0) read_into(rdram, reg(ctx, 5), reg(ctx, 6), 8);
    set_result(ctx, r);
}
QUORIX_TEST_FAKE void osEepromLongRead_mivora(uint8_t* rdram, mivora_context* ctx) {
    const int32_t r = record("long read", reg(ctx, 5), reg(ctx, 7));
    if (r == 0) read_into(rdram, reg(ctx, 5), reg(ctx, 6), reg(ctx, 7));
    set_result(ctx, r);
}
QUORIX_TEST_FAKE void osEepromWrite_mivora(uint8_t* rdram, mivora_context* ctx) {
    const int32_t r = record("write", reg(ctx, 5), 8);
    if (r == 0) write_from(rdram, reg(ctx, 5), reg(ctx, 6), 8);
    set_result(ctx, r);
}
QUORIX_TEST_FAKE void osEepromLongWrite_mivora(uint8_t* rdram, mivora_context* ctx) {
    const int32_t r = record("long write", reg(ctx, 5), reg(ctx, 7));
    if (r == 0) write_from(rdram, reg(ctx, 5), reg(ctx, 6), reg(ctx, 7));
    set_result(ctx, r);
}
QUORIX_TEST_FAKE void func_8002A780(uint8_t* rdram, mivora_context*) { mivora::write_s32(rdram, 0x8009F704, 3); }
QUORIX_TEST_FAKE void func_8007A158(uint8_t*, mivora_context*) {}

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

std::vector<std::string> summary() {
    std::vector<std::string> out;
    for (const Access& a : accesses) out.push_back(a.kind + " " + std::to_string(a.block) + " " + std::to_string(a.bytes));
    return out;
}

class SaveFailures : public ::testing::Test {
protected:
    void SetUp() override {
        accesses.clear();
        eeprom.fill(0);
        fail_at = -1;
        present = true;
        ram.set_word(progress::kCheckKeys, 0x11111111);
        ram.set_word(progress::kCheckKeys + 4, 0x22222222);
        ram.set_word(0x800ABCD8, 4);
    }
    int32_t run(mivora_func_t* f, std::initializer_list<uint32_t> args = {}) { return Call(ram).args(args).run(f).v0(); }
    // A started game: header read, slot 0 fresh, accesses forgotten.
    void start() {
        ASSERT_EQ(run(func_80041908), 1);
        ASSERT_EQ(run(func_80041AD0, {0}), 1);
        accesses.clear();
    }
    ConsoleRam ram;
};

TEST_F(SaveFailures, EveryAccessComesAtLeastFifteenMillisecondsAfterTheLast) {
    const auto start_time = clock_type::now();
    ASSERT_EQ(run(func_80041908), 1);
    ASSERT_EQ(run(func_80041AD0, {2}), 1);
    EXPECT_EQ(summary(), (std::vector<std::string>{"probe 0 0", "read 0 8", "long write 44 160", "write 3 8", "write 0 8"}));
    // Console time counts whole microseconds, so a console timer set just after an access can
    // fire up to a microsecond (and a counter tick) before 15 ms of host time have passed.
    const auto least_gap = std::chrono::milliseconds(15) - std::chrono::microseconds(5);
    auto previous = start_time;
    for (const Access& a : accesses) {
        EXPECT_GE(a.when - previous, least_gap) << a.kind << " " << a.block;
        previous = a.when;
    }
}

TEST_F(SaveFailures, NoEepromOrAFailedHeaderReadReportsZero) {
    present = false;
    EXPECT_EQ(run(func_80041908), 0);
    EXPECT_EQ(summary(), (std::vector<std::string>{"probe 0 0"}));
    present = true;
    accesses.clear();
    fail_at = 1;
    ram.set_word(progress::kHeaderImage + 4, 0x12345678);
    EXPECT_EQ(run(func_80041908), 0);
    EXPECT_EQ(ram.word(progress::kHeaderImage + 4), 0x12345678u);
}

TEST_F(SaveFailures, AFailedSlotReadMakesTheSlotFresh) {
    start();
    ram.set_byte(progress::kBlock + 3, 9);
    ASSERT_EQ(run(func_80043EF0), 1);
    accesses.clear();
    fail_at = 1; // the long read of the data
    EXPECT_EQ(run(func_80041AD0, {0}), 1);
    EXPECT_EQ(summary(), (std::vector<std::string>{"read 1 8", "long read 4 160", "long write 4 160", "write 1 8", "write 0 8"}));
    EXPECT_EQ(ram.byte(progress::kBlock + 3), 0);
    EXPECT_EQ(eeprom[8 * 4 + 3], 0);
}

TEST_F(SaveFailures, AFailedFreshWriteReportsZeroAndLeavesTheSlotUnused) {
    ASSERT_EQ(run(func_80041908), 1);
    accesses.clear();
    fail_at = 1; // the check block
    EXPECT_EQ(run(func_80041F08, {1}), 0);
    EXPECT_EQ(summary(), (std::vector<std::string>{"long write 24 160", "write 2 8"}));
    EXPECT_EQ(ram.byte(progress::kHeaderImage + 1), 0);
}

TEST_F(SaveFailures, AFailedSaveWriteKeepsTheSlotImageSoTheNextSaveWritesAgain) {
    start();
    ram.set_byte(progress::kBlock + 0x00, 1); // run of block 0
    ram.set_byte(progress::kBlock + 0x40, 2); // run of block 8
    fail_at = 1;
    EXPECT_EQ(run(func_80043EF0), 0);
    EXPECT_EQ(summary(), (std::vector<std::string>{"long write 4 8", "long write 12 8"}));
    EXPECT_EQ(ram.byte(progress::kSlotImage + 0x00), 0);
    EXPECT_EQ(ram.byte(progress::kSlotImage + 0x40), 0);
    accesses.clear();
    fail_at = -1;
    EXPECT_EQ(run(func_80043EF0), 1);
    EXPECT_EQ(summary(), (std::vector<std::string>{"long write 4 8", "long write 12 8", "write 1 8"}));
    EXPECT_EQ(ram.byte(progress::kSlotImage + 0x40), 2);
    // A failed check-block write also keeps the slot image.
    ram.set_byte(progress::kBlock + 0x9F, 3);
    accesses.clear();
    fail_at = 1;
    EXPECT_EQ(run(func_80043EF0), 0);
    EXPECT_EQ(summary(), (std::vector<std::string>{"long write 23 8", "write 1 8"}));
    EXPECT_EQ(ram.byte(progress::kSlotImage + 0x9F), 0);
}

} // namespace
