// The whole game's synthetic data set against the code that reads it on the way from power-on:
// the start-up check of the function tables passes on it, and reads nothing the data set's
// writers did not write; the check of unwritten reads finds a read of a table left out, by its
// console address.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "game_test_support.h"
#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "mivora/rom.h"
#include "quorix/generated.h"
#include "quorix_test/game_objects.h"
#include "quorix_test/own_process.h"
#include "tessaline/ultra.h"
#include "quorix_game/engine.h"
#include "quorix_game/function_tables.h"
#include "quorix_game/hud.h"
#include "quorix_game/functions.h"
#include "quorix_game/music.h"
#include "quorix_test/whole_game.h"
#include "quorix_test/game_streams.h"
#include "quorix_test/whole_game_hud.h"
#include "quorix_test/whole_game_level.h"
#include "quorix_test/whole_game_text.h"
#include "quorix_test/whole_game_menu.h"
#include "quorix_test/whole_game_title_scene.h"
#include "quorix_game/collectibles.h"
#include "quorix_game/data.h"
#include "quorix_game/effects.h"
#include "quorix_game/input.h"
#include "quorix_game/level_flow.h"
#include "quorix_game/object.h"
#include "quorix_game/props.h"
#include "quorix_game/world.h"
#include "quorix_game/levels.h"
#include "quorix_game/menu.h"
#include "quorix_game/save.h"
#include "quorix_test/whole_game_boot.h"
#include "whole_game_hooks.h"

namespace {

using quorix_test::UnwrittenRead;
using quorix_test::WholeGameImage;

// The start-up entry that does nothing: the sound layer's placeholder.
constexpr uint32_t kFiller = quorix::game::function_address::func_8008FC14;

constexpr uint32_t kMinimum = quorix::game::frame_pacing::kMinimumRetraces;

// The check before play: the placement of the functions the data reaches, then the start-up
// check of the function tables.
std::string check_on(uint8_t* rdram) { return quorix::game::cartridge_data_problem(rdram); }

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

// The check is byte-exact: in a page that holds written data, the read of a word beside it that
// no writer wrote is found (once, however often it is read), while a word the code itself wrote
// before reading it, and the written data, are not.
TEST_F(WholeGameData, TheCheckFindsAnUnwrittenWordBesideWrittenDataOnceAndNotTheCodesOwnState) {
    WholeGameImage image;
    image.frame_pacing(2, 1.0f / 60.0f);
    uint32_t values[3] = {};
    const auto reads = quorix_test::unwritten_reads(image, [&](uint8_t* rdram) {
        values[0] = mivora::read_u32(rdram, kMinimum);
        values[1] = mivora::read_u32(rdram, kMinimum - 4);
        values[1] = mivora::read_u32(rdram, kMinimum - 4);
        mivora::write_u32(rdram, kMinimum - 8, 7);
        values[2] = mivora::read_u32(rdram, kMinimum - 8);
    });
    EXPECT_EQ(values[0], 2u);
    EXPECT_EQ(values[1], 0xA5A5A5A5u) << "the marker, never a silent zero";
    EXPECT_EQ(values[2], 7u);
    ASSERT_EQ(reads.size(), 1u) << quorix_test::describe_unwritten_reads(reads);
    EXPECT_EQ(reads.front().address, kMinimum - 4);
}

// The check under threads at once (console threads and the runtime's own touch console RAM from
// several host threads): four threads write their own words into two pages nobody wrote and read
// each back at once, interleaved in the same pages, so that their steps open and shut the pages
// under one another. No handler faults or hangs, every thread reads what it wrote, and no word
// written before its read (then or after all threads are done) is reported, whichever thread's
// step had the page open when it was written; a word nobody wrote, read afterwards, is.
TEST_F(WholeGameData, ThreadsWritingAndReadingTheSamePagesGetNoFalseRead) {
    constexpr uint32_t kPages = 0x80040000;
    constexpr uint32_t kNobodys = kPages + 0x1000 - 4;
    constexpr uint32_t kThreads = 4, kRounds = 2000;
    WholeGameImage image;
    image.frame_pacing(2, 1.0f / 60.0f);
    std::atomic<uint32_t> wrong{0};
    uint32_t nobodys = 0;
    const auto reads = quorix_test::unwritten_reads(image, [&](uint8_t* rdram) {
        std::vector<std::thread> threads;
        for (uint32_t t = 0; t < kThreads; t++) {
            threads.emplace_back([&, t] {
                for (uint32_t i = 0; i < kRounds; i++) {
                    // Even values below 0x4000: no byte of the marker's value, whose write the
                    // check cannot tell from none.
                    const uint32_t at = kPages + (i % 2) * 0x1000 + (i % 63) * 64 + t * 8;
                    const uint32_t value = (i * kThreads + t) * 2;
                    mivora::write_u32(rdram, at, value);
                    if (mivora::read_u32(rdram, at) != value) wrong++;
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        // Every written word again, now that the pages are shut: none of them is the marker's.
        for (uint32_t i = 0; i < 2 * 63; i++) {
            for (uint32_t t = 0; t < kThreads; t++) {
                if (mivora::read_u32(rdram, kPages + (i % 2) * 0x1000 + (i % 63) * 64 + t * 8) == 0xA5A5A5A5u) wrong++;
            }
        }
        nobodys = mivora::read_u32(rdram, kNobodys);
    });
    EXPECT_EQ(wrong.load(), 0u);
    EXPECT_EQ(nobodys, 0xA5A5A5A5u) << "the marker";
    ASSERT_EQ(reads.size(), 1u) << quorix_test::describe_unwritten_reads(reads);
    EXPECT_EQ(reads.front().address, kNobodys);
}

// Cartridge reads carry the writers' map into console RAM: a byte a cartridge read brought from a
// cartridge byte no writer wrote is unwritten wherever it lands (outside the boot image too), and
// its read names the cartridge offset; one it brought from a written byte is written, even over
// an unwritten word of the boot image; a hole brought but never read reports nothing.
TEST_F(WholeGameData, CartridgeReadsCarryTheWritersMapIntoConsoleRam) {
    constexpr uint32_t kBlock = 0x200000, kBlockSize = 32, kHole = kBlock + 16, kHoleSize = 8;
    WholeGameImage image;
    image.frame_pacing(2, 1.0f / 60.0f);
    std::vector<uint8_t> block(kBlockSize);
    for (uint32_t i = 0; i < kBlockSize; i++) block[i] = static_cast<uint8_t>(0x10 + i);
    image.rom_bytes(kBlock, block, "a block of the cartridge").unwrite_rom(kHole, kHoleSize);
    const struct {
        const char* name;
        uint32_t rom, dest, size; // the cartridge read
        uint32_t read;            // the console word read after it
        bool reported;
    } cases[] = {
        {"the hole, read where it landed", kBlock, 0x80300000, kBlockSize, 0x80300000 + (kHole - kBlock), true},
        {"the hole's second word", kBlock, 0x80300000, kBlockSize, 0x80300000 + (kHole - kBlock) + 4, true},
        {"written bytes beside the hole", kBlock, 0x80300000, kBlockSize, 0x80300000 + kBlockSize - 4, false},
        {"the hole brought into the boot image", kHole, kMinimum - 4, 4, kMinimum - 4, true},
        {"written bytes over an unwritten boot image word", kBlock, kMinimum - 4, 4, kMinimum - 4, false},
    };
    mivora::set_rom_contents(std::vector<uint8_t>(image.cartridge().bytes()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t value = 0;
        const auto reads = quorix_test::unwritten_reads(image, [&](uint8_t* rdram) {
            mivora::do_rom_read(rdram, static_cast<int32_t>(c.dest), 0x10000000 + c.rom, c.size);
            value = mivora::read_u32(rdram, c.read);
        });
        const uint32_t rom = c.rom + (c.read - c.dest);
        const quorix_test::CartridgeImage cartridge = image.cartridge();
        const auto& bytes = cartridge.bytes();
        EXPECT_EQ(value, static_cast<uint32_t>(bytes[rom]) << 24 | bytes[rom + 1] << 16 | bytes[rom + 2] << 8 | bytes[rom + 3])
            << "the cartridge's bytes landed";
        if (!c.reported) {
            EXPECT_TRUE(reads.empty()) << quorix_test::describe_unwritten_reads(reads);
            continue;
        }
        ASSERT_EQ(reads.size(), 1u) << quorix_test::describe_unwritten_reads(reads);
        EXPECT_EQ(reads.front().address, c.read);
        EXPECT_EQ(reads.front().cartridge_offset, rom);
        char line[128];
        std::snprintf(line, sizeof line, "the data set writes nothing at cartridge offset 0x%08X (read at 0x%08X", rom, c.read);
        EXPECT_NE(quorix_test::describe_unwritten_reads(reads).find(line), std::string::npos)
            << quorix_test::describe_unwritten_reads(reads);
    }
    mivora::set_rom_contents({});
}

// A writer of the shared toolkit planting console RAM becomes a named writer: each byte it wrote
// is taken under its name, a byte it wrote with the marker's value included; bytes it left alone
// stay unwritten, and a write outside the boot image is refused.
TEST_F(WholeGameData, AConsoleRamWriterBecomesANamedWriter) {
    constexpr uint32_t kAt = 0x80031000;
    WholeGameImage image;
    image.from_console("a planted record", [](quorix_test::ConsoleRam& ram) {
        ram.set_word(kAt, 0x12345678);
        ram.set_byte(kAt + 5, quorix_test::kUnwrittenByte);
    });
    EXPECT_EQ(image.writer_of(kAt), "a planted record");
    EXPECT_EQ(image.writer_of(kAt + 3), "a planted record");
    EXPECT_EQ(image.writer_of(kAt + 5), "a planted record");
    EXPECT_FALSE(image.written(kAt + 4));
    EXPECT_FALSE(image.written(kAt + 6));
    const auto ram = image.console_ram();
    EXPECT_EQ(mivora::read_u32(ram.data(), kAt), 0x12345678u);
    EXPECT_THROW(image.from_console("a stray write", [](quorix_test::ConsoleRam& r) { r.set_word(0x80200000, 1); }),
                 std::logic_error);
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

// The level's writers: the game data header lists the common block and the level at the ROM
// offsets where their blocks lie (each block's header counting its objects), the class registry
// names a descriptor of each level class's own id, and the request record asks for the level;
// what the header held before (another writer's texture slots and messages) stays.
TEST_F(WholeGameData, TheLevelWritersListTheBlocksAndRegisterTheClasses) {
    namespace qg = quorix::game;
    WholeGameImage image;
    image.synthetic_game(kFiller);
    quorix_test::write_synthetic_level(image);
    quorix_test::request_level_at_power_on(image, quorix_test::kSyntheticLevelId);
    const auto rom = image.cartridge().bytes();
    const auto u16 = [&](size_t at) { return static_cast<uint32_t>(rom.at(at) << 8 | rom.at(at + 1)); };
    const auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };

    constexpr size_t kHeader = quorix_test::kGameDataHeaderRomOffset + 8;  // after the chunk's tag and size
    EXPECT_EQ(image.writer_of(qg::kGameImageEnd + 4), "the game data header");
    ASSERT_EQ(u16(kHeader + 8), 2u) << "levels in the table";
    const size_t levels = kHeader + 16 + 4 * u16(kHeader + 4) + 8 * u16(kHeader + 6);
    const struct {
        int32_t id;
        uint32_t objects;
    } expected[] = {{0, 1 + static_cast<uint32_t>(qg::CollectibleToken::kKinds)},
                    // the floor, the start marker, the player (its parts follow as its children),
                    // the crate, the switch, the token, the object that loads the HUD's digits,
                    // the post, the beacon and the timeline that moves it
                    {quorix_test::kSyntheticLevelId, 10}};
    for (size_t i = 0; i < 2; i++) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(static_cast<int32_t>(u32(levels + 8 * i)), expected[i].id);
        const size_t block = quorix_test::kGameDataRomOffset + u32(levels + 8 * i + 4);
        EXPECT_GE(block, quorix_test::kLevelBlocksRom);
        EXPECT_EQ(u32(block), 0x4C564C48u) << "the block's header chunk";
        EXPECT_EQ(u32(block + 8), expected[i].objects);
    }

    const auto ram = image.console_ram();
    for (int32_t id : {quorix_test::kFloorClassId, quorix_test::kCrateClassId, quorix_test::kSwitchClassId,
                       quorix_test::kTokenClassId, qg::StartMarker::kClassId, quorix_test::kMessageSignClassId}) {
        const uint32_t descriptor = mivora::read_u32(ram.data(), qg::class_registry::kTable + 4 * static_cast<uint32_t>(id));
        ASSERT_TRUE(image.written(descriptor)) << "class " << id;
        EXPECT_EQ(mivora::read_s32(ram.data(), descriptor + qg::ObjectClass::kClassId), id);
        EXPECT_NE(mivora::read_u32(ram.data(), descriptor + qg::ObjectClass::kMessage), 0u) << "class " << id << " answers messages";
    }
    EXPECT_EQ(mivora::read_s32(ram.data(), qg::LevelRequest::kLevel), quorix_test::kSyntheticLevelId);
    EXPECT_EQ(mivora::read_s32(ram.data(), qg::LevelRequest::kKind), qg::LevelRequest::kPlain);

    // What the header held before (a message of another writer) stays; the level's three plain
    // colours take the first texture slots, which its models name, and the HUD's digits the
    // slots after them.
    const auto header_holding = [&](const std::vector<uint32_t>& texture_slots) {
        quorix_test::GameDataHeaderWriter before;
        before.texture_slots = texture_slots;
        before.messages = {{7, 40, 0x2000}};
        WholeGameImage with;
        with.synthetic_game(kFiller).unwrite(qg::kGameImageEnd + 4, static_cast<uint32_t>(quorix_test::GameDataHeaderWriter{}.bytes().size()));
        with.rom_bytes(static_cast<uint32_t>(quorix_test::kGameDataHeaderRomOffset), before.bytes(), "the game data header");
        return with;
    };
    WholeGameImage with_message = header_holding({});
    quorix_test::write_synthetic_level(with_message);
    const auto kept = with_message.cartridge().bytes();
    const auto k16 = [&](size_t at) { return static_cast<uint32_t>(kept.at(at) << 8 | kept.at(at + 1)); };
    constexpr uint32_t kSlots = 3 + quorix_test::kHudDigitCount;
    EXPECT_EQ(k16(kHeader + 4), kSlots) << "texture slots";
    EXPECT_EQ(k16(kHeader + 6), 1u) << "messages";
    EXPECT_EQ(k16(kHeader + 8), 2u) << "levels";
    EXPECT_EQ(k16(kHeader + 16 + 4 * kSlots), 7u) << "the message's value";
    // With its message, the level's own joins the header after it (the table sorted by value).
    WholeGameImage with_both = header_holding({});
    quorix_test::write_synthetic_level_with_message(with_both);
    const auto both = with_both.cartridge().bytes();
    const auto b16 = [&](size_t at) { return static_cast<uint32_t>(both.at(at) << 8 | both.at(at + 1)); };
    ASSERT_EQ(b16(kHeader + 6), 2u) << "messages";
    EXPECT_EQ(b16(kHeader + 16 + 4 * kSlots), 7u) << "the other writer's message's value";
    EXPECT_EQ(b16(kHeader + 16 + 4 * kSlots + 8), quorix_test::kLevelMessageId) << "the level's message's value";
    // Another writer's texture slot would move the level's colours off the slots its models name.
    WholeGameImage with_slot = header_holding({0x80336699});
    EXPECT_THROW(quorix_test::write_synthetic_level(with_slot), std::logic_error);
}

// The title scene's writer: the level table gains level 2 after the levels written before (the
// common block and the level stay where they were), its block lies at its own ROM offset with
// one object, the timeline definition, whose class the registry names with the timeline loader
// and set-up as its load and set-up slots.
TEST_F(WholeGameData, TheTitleSceneJoinsTheLevelTableAndItsTimelineClassIsRegistered) {
    namespace qg = quorix::game;
    WholeGameImage image;
    image.synthetic_game(kFiller);
    quorix_test::write_synthetic_level(image);
    const auto before = image.cartridge().bytes();
    quorix_test::write_title_scene(image);
    const auto rom = image.cartridge().bytes();
    const auto u16 = [&](size_t at) { return static_cast<uint32_t>(rom.at(at) << 8 | rom.at(at + 1)); };
    const auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };

    constexpr size_t kHeader = quorix_test::kGameDataHeaderRomOffset + 8;
    ASSERT_EQ(u16(kHeader + 8), 3u) << "levels in the table";
    const size_t levels = kHeader + 16 + 4 * u16(kHeader + 4) + 8 * u16(kHeader + 6);
    for (size_t at = levels; at < levels + 16; at++) EXPECT_EQ(rom[at], before[at]) << "the levels written before";
    EXPECT_EQ(static_cast<int32_t>(u32(levels + 16)), quorix_test::kTitleSceneLevelId);
    const size_t block = quorix_test::kGameDataRomOffset + u32(levels + 20);
    EXPECT_EQ(block, quorix_test::kTitleSceneRom);
    EXPECT_EQ(u32(block), 0x4C564C48u) << "the block's header chunk";
    EXPECT_EQ(u32(block + 8), 1u) << "objects";
    constexpr size_t kFirstObject = 20;  // after the header chunk of a block that carries no values
    EXPECT_EQ(static_cast<int32_t>(u32(block + kFirstObject + 8)), quorix_test::kTimelineClassId);
    EXPECT_EQ(u32(block + kFirstObject + 12), quorix_test::kTitleTimelineId);

    const auto ram = image.console_ram();
    const uint32_t descriptor =
        mivora::read_u32(ram.data(), qg::class_registry::kTable + 4 * static_cast<uint32_t>(quorix_test::kTimelineClassId));
    ASSERT_TRUE(image.written(descriptor));
    EXPECT_EQ(mivora::read_s32(ram.data(), descriptor + qg::ObjectClass::kClassId), quorix_test::kTimelineClassId);
    EXPECT_EQ(mivora::read_u32(ram.data(), descriptor + qg::ObjectClass::kLoad), qg::function_address::func_80021174);
    EXPECT_EQ(mivora::read_u32(ram.data(), descriptor + qg::ObjectClass::kSetUp), qg::function_address::func_80021CEC);
}

// The menu's title flow opens on the title scene: the menu's image lists level 2 once, at the
// title scene's block (the other scenes of the flow share the empty one), the first two intro
// levels' time-outs are the title scene's (its writer wrote them, the menu only the last one's),
// and the title scene written again over the menu's image changes no byte.
TEST_F(WholeGameData, TheMenusTitleFlowOpensOnTheTitleSceneWrittenOnce) {
    namespace qg = quorix::game;
    WholeGameImage image;
    image.synthetic_game(kFiller);
    quorix_test::write_synthetic_level(image);
    quorix_test::write_menu(image);
    const auto rom = image.cartridge().bytes();
    const auto u16 = [&](size_t at) { return static_cast<uint32_t>(rom.at(at) << 8 | rom.at(at + 1)); };
    const auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
    constexpr size_t kHeader = quorix_test::kGameDataHeaderRomOffset + 8;
    const size_t levels = kHeader + 16 + 4 * u16(kHeader + 4) + 8 * u16(kHeader + 6);
    std::vector<std::pair<int32_t, size_t>> table;
    for (uint32_t i = 0; i < u16(kHeader + 8); i++) {
        table.emplace_back(static_cast<int32_t>(u32(levels + 8 * i)), quorix_test::kGameDataRomOffset + u32(levels + 8 * i + 4));
    }
    const auto blocks_of = [&](int32_t id) {
        std::vector<size_t> found;
        for (const auto& [level, block] : table) {
            if (level == id) found.push_back(block);
        }
        return found;
    };
    EXPECT_EQ(blocks_of(quorix_test::kFirstIntroLevel), std::vector<size_t>{quorix_test::kTitleSceneRom});
    const std::vector<size_t> empty = blocks_of(quorix_test::kIntroLevelThen);
    ASSERT_EQ(empty.size(), 1u);
    for (int32_t id : {quorix_test::kLastIntroLevel, quorix_test::kPressStartLevel, quorix_test::kFileSelectLevel}) {
        EXPECT_EQ(blocks_of(id), empty) << "level " << id;
    }

    const auto ram = image.console_ram();
    const struct {
        uint32_t address;
        double seconds;
        const char* writer;
    } timeouts[] = {
        {qg::menu_data::kIntroTimeout, quorix_test::kTitleSceneSeconds, "the title page's time-outs"},
        {qg::menu_data::kIntroTimeoutHeld, quorix_test::kTitleSceneSecondsHeld, "the title page's time-outs"},
        {qg::menu_data::kLastIntroTimeout, quorix_test::kLastIntroSeconds, "the game modes' timing"},
    };
    for (const auto& t : timeouts) {
        EXPECT_EQ(mivora::read_f64(ram.data(), t.address), t.seconds) << std::hex << t.address;
        EXPECT_EQ(image.writer_of(t.address), t.writer) << std::hex << t.address;
    }

    quorix_test::write_title_scene(image);
    EXPECT_TRUE(image.cartridge().bytes() == rom) << "the title scene written a second time changed the image";
}

// ---- The boot of the whole game in this process, with the check of unwritten reads ----
//
// The game's real boot chain, pacer, scheduler and game thread run on the runtime's console
// threads with every game function real; the renderer takes the lists and draws nothing (the
// program's own tests draw). The check guards the runtime's console RAM from the moment the
// boot image is placed, so one run lists every read of data the set does not hold.

using namespace std::chrono_literals;

// What the run observes; written on runtime threads.
std::atomic<int> buffers_queued{0};
std::atomic<int32_t> page_seen{-2}; // the menu panel's page (the game mode) in the latest list's copy
std::atomic<int> level_lists{0}; // lists drawn while the synthetic level is the current one

// The level's objects as a list of frame kSnapshotList in the level found them (the renderer's
// thread reads the run's own records, which the check leaves alone).
constexpr int kSnapshotList = 60;
struct LevelObject {
    int32_t id = 0, class_id = 0;
    uint32_t words[2] = {};           // a token's state word, a switch's state
    float position[3] = {};           // a body's world position
};
std::mutex snapshot_mutex;
std::vector<LevelObject> level_objects;
int token_templates = 0;  // the world's token models bound from the common block

void take_level_snapshot(const uint8_t* rdram) {
    namespace qg = quorix::game;
    const uint32_t world = mivora::read_u32(rdram, qg::world::kCurrentWorldWord);
    const int32_t count = mivora::read_s32(rdram, world + qg::GameWorld::kObjects + qg::ListRecord::kCount);
    const uint32_t array = mivora::read_u32(rdram, world + qg::GameWorld::kObjects + qg::ListRecord::kArray);
    std::vector<LevelObject> objects;
    for (int32_t i = 0; i < count; i++) {
        const uint32_t object = mivora::read_u32(rdram, array + 4 * static_cast<uint32_t>(i));
        LevelObject o;
        o.id = mivora::read_s32(rdram, object + qg::GameObject::kId);
        o.class_id = mivora::read_s32(rdram, mivora::read_u32(rdram, object + qg::GameObject::kClass) + qg::ObjectClass::kClassId);
        for (uint32_t k = 0; k < 3; k++) o.position[k] = mivora::read_f32(rdram, object + qg::GameObject::kWorldPosition + 4 * k);
        o.words[0] = mivora::read_u32(rdram, object + qg::CollectibleToken::kState);
        o.words[1] = mivora::read_u32(rdram, object + qg::Switch::kState);
        objects.push_back(o);
    }
    int templates = 0;
    for (uint32_t kind = 0; kind < static_cast<uint32_t>(qg::CollectibleToken::kKinds); kind++) {
        templates += mivora::read_u32(rdram, world + qg::kWorldTokenModels + 4 * kind) != 0;
    }
    std::lock_guard lock(snapshot_mutex);
    level_objects = std::move(objects);
    token_templates = templates;
}

// At each display list (the renderer's copy point): the menu page, and the level's snapshot.
void on_list(const uint8_t* rdram) {
    page_seen = mivora::read_s32(rdram, quorix::game::MenuPanel::kAddress + quorix::game::MenuPanel::kPage);
    if (mivora::read_s32(rdram, quorix::game::progress::kCurrentLevel) == quorix_test::kSyntheticLevelId &&
        ++level_lists == kSnapshotList) {
        take_level_snapshot(rdram);
    }
}

// Boots `image` with no controller (as the front end without one) and runs until `done` holds
// (given the display lists so far) or the time is up; the lists seen and the unwritten reads.
// A fatal end of the game prints the reads so far on its way out.
struct BootResult {
    int lists = 0, audio_tasks = 0;
    std::vector<UnwrittenRead> reads;
};
BootResult boot_whole_game(const WholeGameImage& image, const std::function<bool(int lists)>& done,
                           std::chrono::seconds timeout) {
    mivora::overlays::register_overlays(quorix::generated::section_table(), quorix::generated::overlay_table());
    quorix_test::WholeGameBoot boot(image, {on_list});
    quorix_test::WholeGameBoot::RunHooks hooks;
    hooks.on_samples = [](const int16_t*, size_t) { buffers_queued++; };
    boot.set_run_hooks(hooks);
    boot.set_connected(false);
    boot.start();
    boot.wait_until([&](const uint8_t*) { return done(boot.lists()); }, timeout);
    BootResult result;
    result.reads = boot.stop();
    result.lists = boot.lists();
    result.audio_tasks = boot.audio_tasks();
    return result;
}

} // namespace

namespace {

// Power-on in this process: the boot threads come up, the start-up list runs (memory, graphics,
// the HUD's initialisation, the message remaps, the camera and clock start, the sound start-up on
// the set's banks, the game data header), the game thread enters the first game mode (the
// title page) and its request for the title's level finds no level in the table, and the frame
// loop runs on: 60 frames, the audio thread runs audio tasks and queues their buffers, and
// nothing the run reads lies outside the data set's writers.
TEST(WholeGameBoot, TheBootRunsFramesOfTheFirstGameModeOnWrittenDataOnly) {
    quorix_test::run_in_own_process([] {
        WholeGameImage image;
        image.synthetic_game(kFiller);
        constexpr int kFrames = 60;
        const auto run = boot_whole_game(image, [](int lists) { return lists >= kFrames + 1; }, 240s);
        EXPECT_GE(run.lists, kFrames + 1) << "the initialisation's list and the frames' lists";
        EXPECT_EQ(page_seen.load(), quorix::game::MenuPanel::kTitle) << "the first game mode is the title";
        EXPECT_GT(run.audio_tasks, 0) << "the sound start-up's audio thread runs audio tasks";
        EXPECT_GT(buffers_queued.load(), 0) << "and queues their buffers";
        EXPECT_TRUE(run.reads.empty()) << quorix_test::describe_unwritten_reads(run.reads);
    });
}

// The level of the data set, reached from the boot: the request posted before the first frame
// (as the game's level-change request leaves it) is performed by the first level change, which
// loads the common block and the level from the cartridge and sets them up; frames then run in
// the level, and nothing the run reads lies outside the data set's writers. (The run may end while
// the game thread is inside a frame's world step: the runtime keeps console RAM until that
// thread has left game code.) The check of unwritten reads takes a fault for every access to a
// page a cartridge read left a hole in, so on a loaded machine the frames come slowly: the run
// waits up to four minutes for them, and ends as soon as they are there.
TEST(WholeGameBoot, TheLevelLoadsSetsUpAndRunsFramesOnWrittenDataOnly) {
    quorix_test::run_in_own_process([] {
        WholeGameImage image;
        image.synthetic_game(kFiller);
        quorix_test::write_synthetic_level(image);
        quorix_test::request_level_at_power_on(image, quorix_test::kSyntheticLevelId);
        constexpr int kFrames = 60;
        const auto run = boot_whole_game(image, [](int) { return level_lists.load() >= kFrames; }, 240s);
        EXPECT_GE(level_lists.load(), kFrames) << "frames drawn in the level, of " << run.lists << " lists";
        EXPECT_TRUE(run.reads.empty()) << quorix_test::describe_unwritten_reads(run.reads);

        // The level's objects of the cartridge's block, each of its class: the floor, the crate
        // resting on it where the level put it (its centre one half-size above the floor, after
        // two seconds of the world's gravity and contacts), the switch up (nothing presses it)
        // and the token in the world (not collected).
        std::lock_guard lock(snapshot_mutex);
        const auto find = [&](uint32_t id) -> const LevelObject* {
            for (const LevelObject& o : level_objects) {
                if (o.id == static_cast<int32_t>(id)) return &o;
            }
            return nullptr;
        };
        const LevelObject* floor = find(quorix_test::kFloorId);
        const LevelObject* crate = find(quorix_test::kCrateId);
        const LevelObject* plate = find(quorix_test::kSwitchId);
        const LevelObject* token = find(quorix_test::kTokenId);
        ASSERT_TRUE(floor && crate && plate && token) << level_objects.size() << " objects in the level";
        EXPECT_EQ(floor->class_id, quorix_test::kFloorClassId);
        EXPECT_EQ(crate->class_id, quorix_test::kCrateClassId);
        EXPECT_EQ(plate->class_id, quorix_test::kSwitchClassId);
        EXPECT_EQ(token->class_id, quorix_test::kTokenClassId);
        for (uint32_t k = 0; k < 3; k++) EXPECT_NEAR(crate->position[k], quorix_test::kCratePoint[k], 0.05f) << "axis " << k;
        EXPECT_EQ(plate->words[1], static_cast<uint32_t>(quorix::game::Switch::kUp));
        EXPECT_EQ(token->words[0], 0u) << "the token is in the world, not collected";
        EXPECT_EQ(token_templates, quorix::game::CollectibleToken::kKinds) << "the level start bound the tokens' templates";
    });
}

// A hole in a level block: the loader reads the level's block from the cartridge, so a hole in
// its bytes (the crate's place, taken back from the block's writer) is reported with the hole's
// cartridge offset and the console address the read found it at; the same hole in a copy of the
// block that the table lists under a level the run never loads is never read and reports nothing.
TEST(WholeGameBoot, AHoleInALevelBlockTheLoaderReadsIsReportedByCartridgeOffset) {
    constexpr int32_t kUnloadedLevel = 99;
    constexpr uint32_t kHoleSize = 12; // the crate's point: three floats
    const struct {
        const char* name;
        bool in_the_loaded_block;
    } cases[] = {{"the level's own block", true}, {"a block of a level never loaded", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quorix_test::run_in_own_process([&] {
            WholeGameImage image;
            image.synthetic_game(kFiller);
            quorix_test::write_synthetic_level(image);
            quorix_test::request_level_at_power_on(image, quorix_test::kSyntheticLevelId);

            // The level's block as its writer placed it, and the crate's point in it.
            const auto rom = image.cartridge().bytes();
            const std::string kBlock = "the synthetic level's block";
            uint32_t block = quorix_test::kLevelBlocksRom;
            while (block < rom.size() && image.writer_of_rom(block) != kBlock) block++;
            uint32_t block_end = block;
            while (block_end < rom.size() && image.writer_of_rom(block_end) == kBlock) block_end++;
            ASSERT_LT(block, block_end) << "the level's block is on the cartridge";
            std::vector<uint8_t> point;
            for (float v : quorix_test::kCratePoint) {
                const uint32_t bits = std::bit_cast<uint32_t>(v);
                for (int i = 0; i < 4; i++) point.push_back(static_cast<uint8_t>(bits >> (24 - 8 * i)));
            }
            const auto found = std::search(rom.begin() + block, rom.begin() + block_end, point.begin(), point.end());
            ASSERT_NE(found, rom.begin() + block_end) << "the crate's point lies in the level's block";
            uint32_t hole = static_cast<uint32_t>(found - rom.begin());
            if (!c.in_the_loaded_block) {
                const std::vector<uint8_t> copy(rom.begin() + block, rom.begin() + block_end);
                const uint32_t at = quorix_test::free_rom(image, quorix_test::kLevelBlocksRom, copy.size());
                quorix_test::add_level_block(image, kUnloadedLevel, at, copy, "a copy of the level's block");
                hole = hole - block + at;
            }
            image.unwrite_rom(hole, kHoleSize);

            const auto run = boot_whole_game(image, [](int) { return level_lists.load() >= 5; }, 240s);
            EXPECT_GE(level_lists.load(), 5) << "the level loaded and ran, of " << run.lists << " lists";
            const auto in_hole = [&](const UnwrittenRead& r) {
                return r.from_cartridge() && r.cartridge_offset >= hole && r.cartridge_offset < hole + kHoleSize;
            };
            if (c.in_the_loaded_block) {
                ASSERT_FALSE(run.reads.empty()) << "the hole's read is reported";
                for (const UnwrittenRead& r : run.reads) {
                    EXPECT_TRUE(in_hole(r)) << quorix_test::describe_unwritten_reads(run.reads);
                    EXPECT_TRUE(r.address >= 0x80000000u && r.address < 0x80800000u) << "a console address";
                }
                const std::string text = quorix_test::describe_unwritten_reads(run.reads);
                char offset[16];
                std::snprintf(offset, sizeof offset, "0x%08X", run.reads.front().cartridge_offset);
                EXPECT_NE(text.find(std::string("at cartridge offset ") + offset), std::string::npos) << text;
            } else {
                EXPECT_TRUE(run.reads.empty()) << quorix_test::describe_unwritten_reads(run.reads);
            }
        });
    }
}

} // namespace
