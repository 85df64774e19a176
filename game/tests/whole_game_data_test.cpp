// The whole game's synthetic data set against the code that reads it on the way from power-on:
// the start-up check of the function tables passes on it, and reads nothing the data set's
// writers did not write; the check of unwritten reads finds a read of a table left out, by its
// console address.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "quorix/generated.h"
#include "quorix_game/engine.h"
#include "quorix_game/function_tables.h"
#include "quorix_game/functions.h"
#include "quorix_game/music.h"
#include "quorix_test/whole_game.h"

namespace {

using quorix_test::UnwrittenRead;
using quorix_test::WholeGameImage;

// The start-up entry that does nothing: the sound layer's placeholder.
constexpr uint32_t kFiller = quorix::game::function_address::func_8008FC14;

constexpr uint32_t kMinimum = quorix::game::frame_pacing::kMinimumRetraces;

std::string check_on(uint8_t* rdram) {
    return quorix::game::function_table_problem(rdram, quorix::game::registered_function, quorix::game::in_game_code);
}

class WholeGameData : public ::testing::Test {
protected:
    void SetUp() override {
        mivora::overlays::register_overlays(quorix::generated::section_table(), quorix::generated::overlay_table());
    }
};

// The data set as far as the boot path goes: the start-up check finds every function, and every
// word it reads was written by a named writer.
TEST_F(WholeGameData, TheStartUpCheckPassesAndReadsOnlyWrittenData) {
    WholeGameImage image;
    image.synthetic_game(kFiller);
    std::string problem = "not run";
    const auto reads = quorix_test::unwritten_reads(image, [&](uint8_t* rdram) { problem = check_on(rdram); });
    EXPECT_EQ(problem, "");
    EXPECT_TRUE(reads.empty()) << quorix_test::describe_unwritten_reads(reads);
    EXPECT_EQ(image.writer_of(quorix::game::startup::kFunctionList), "the start-up function list");
}

// A table left out is found: its first read is reported with the address the code read. The
// audio scheduler hooks' word shares its page with no other data of the set; left out, its
// marker value is no console address and the walk passes over it without a word, so only the
// check of unwritten reads tells. Left out where its page holds other data (the start-up list),
// the marker value is what the start-up check sees (never a silent zero).
TEST_F(WholeGameData, AReadOfATableLeftOutIsReportedByAddress) {
    constexpr uint32_t kHooksWord = quorix::game::MusicLibrary::kSchedulerHooks;
    WholeGameImage image;
    image.synthetic_game(kFiller).unwrite(kHooksWord, 4);
    std::string problem = "not run";
    const auto reads = quorix_test::unwritten_reads(image, [&](uint8_t* rdram) { problem = check_on(rdram); });
    EXPECT_EQ(problem, "");
    ASSERT_EQ(reads.size(), 1u) << quorix_test::describe_unwritten_reads(reads);
    EXPECT_EQ(reads.front().address, kHooksWord);
    EXPECT_EQ(quorix_test::describe_unwritten_reads(reads), "the data set writes nothing at 0x8001988C (read on this path)\n");

    WholeGameImage startless;
    startless.synthetic_game(kFiller).unwrite(quorix::game::startup::kFunctionList, 4 * quorix::game::startup::kFunctionCount);
    quorix_test::unwritten_reads(startless, [&](uint8_t* rdram) { problem = check_on(rdram); });
    EXPECT_NE(problem.find("start-up function 1 at 0x8009F070 holds 0xA5A5A5A5"), std::string::npos) << problem;
}

// The writers keep track of what they wrote: a byte two writers claim is refused with both names,
// and the image's unwritten bytes hold the marker value, in the cartridge and in console RAM.
TEST_F(WholeGameData, WritersNameTheirBytesAndRefuseOverlaps) {
    WholeGameImage image;
    image.frame_pacing(2, 1.0f / 60.0f);
    EXPECT_TRUE(image.written(kMinimum));
    EXPECT_FALSE(image.written(kMinimum - 4));
    EXPECT_EQ(image.writer_of(kMinimum + 3), "the minimum retraces per frame");
    try {
        image.game_u32(kMinimum, 1, "a second writer");
        ADD_FAILURE() << "an overlapping write was accepted";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("the minimum retraces per frame"), std::string::npos) << e.what();
    }
    const auto cartridge = image.cartridge();
    EXPECT_EQ(cartridge.bytes()[kMinimum - 4 - quorix_test::kBootImageAddress + quorix_test::kBootImageRomOffset], quorix_test::kUnwrittenByte);
    EXPECT_EQ(cartridge.bytes()[kMinimum + 3 - quorix_test::kBootImageAddress + quorix_test::kBootImageRomOffset], 2);
    const auto ram = image.console_ram();
    EXPECT_EQ(mivora::read_u32(ram.data(), kMinimum), 2u);
    EXPECT_EQ(mivora::read_u32(ram.data(), kMinimum - 4), 0xA5A5A5A5u);
}

} // namespace
