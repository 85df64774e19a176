// Saves through the runtime's real EEPROM calls and saving thread: the start-up probe, a fresh
// slot on a blank EEPROM (checked in the save file on disk), loading and recounting, damaged
// slots, the incremental save that writes only changed blocks, the check words, and the 15 ms
// serial-access gap that first collects a pending controller read. The saving thread is
// process-wide, so every case runs in its own process (one CTest entry each).
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "game_test_support.h"
#include "mivora/game_registry.h"
#include "mivora/runtime.h"
#include "mivora/save.h"
#include "quorix_game/input.h"
#include "quorix_game/save.h"
#include "quorix_game/sdk.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "tessaline/callbacks.h"
#include "tessaline/runtime_state.h"

namespace {
int remap_resets = 0;
}

// The player code's maximum-health rule: 3 plus the bonus bits set.
QUORIX_TEST_FAKE void func_8002A780(uint8_t* rdram, mivora_context*) {
    const uint32_t packed = mivora::read_u32(rdram, 0x800A5970);
    mivora::write_s32(rdram, 0x8009F704, 3 + std::popcount(packed >> 23));
}
QUORIX_TEST_FAKE void func_8007A158(uint8_t*, mivora_context*) { remap_resets++; }

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

constexpr uint32_t kKey0 = 0x12345678, kKey1 = 0x9ABCDEF0;
constexpr uint32_t kGameModeWord = 0x800ABCD8;
constexpr uint32_t kScratch = 0x80300000;
constexpr size_t kEepromBytes = 512;

std::vector<uint8_t> file_contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
std::vector<uint8_t> block_bytes(std::vector<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<uint8_t>(w >> shift));
        }
    }
    return out;
}

class SaveData : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "quorix-game-save-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        save_file = dir / "saves" / "quorix.xbqa.us.bin";
        mivora::register_config_path(dir);
        mivora::GameEntry entry;
        entry.game_id = u8"quorix.xbqa.us";
        entry.save_type = mivora::SaveType::Eep4k;
        mivora::register_game(entry);
        {
            auto lock = mivora::lock_current_game();
            mivora::current_game() = entry.game_id;
        }
        mivora::set_save_type(mivora::SaveType::Eep4k);
        tessaline::init_saving(ram);

        ram.set_word(progress::kCheckKeys, kKey0);
        ram.set_word(progress::kCheckKeys + 4, kKey1);
        ram.set_word(kGameModeWord, 4); // playing
    }
    // The saving thread ends through the runtime's exit flag, as at quit; once it is joined the
    // flag is cleared, so that the next case's console calls and saving thread run.
    void TearDown() override {
        tessaline::set_exited();
        tessaline::join_saving_thread();
        tessaline::clear_exited();
        fs::remove_all(dir);
    }
    int32_t run(mivora_func_t* f, std::initializer_list<uint32_t> args = {}) { return Call(ram).args(args).run(f).v0(); }
    // The EEPROM as the game would read it now.
    std::vector<uint8_t> eeprom() {
        Call(ram).args({input::kSiQueue, 0, kScratch, kEepromBytes}).run(osEepromLongRead_mivora);
        return ram.bytes(kScratch, kEepromBytes);
    }
    std::vector<uint8_t> eeprom_block(uint32_t block) {
        const std::vector<uint8_t> all = eeprom();
        return {all.begin() + 8 * block, all.begin() + 8 * block + 8};
    }
    // Writes one block behind the game's back.
    void poke_block(uint32_t block, uint8_t fill) {
        ram.set_bytes(kScratch, std::vector<uint8_t>(8, fill));
        Call(ram).args({input::kSiQueue, block, kScratch}).run(osEepromWrite_mivora);
    }
    // Check words the game's rule gives for the progress block as it stands.
    std::vector<uint8_t> expected_check_block(uint32_t block) {
        uint32_t w0 = kKey0, w1 = kKey1;
        for (uint32_t o = 0; o < 160; o += 8) {
            w0 ^= ram.word(block + o);
            w1 ^= ram.word(block + o + 4);
        }
        return block_bytes({w0, w1});
    }

    ConsoleRam ram;
    fs::path dir;
    fs::path save_file;
};

TEST_F(SaveData, ABlankEepromGetsAFreshSlotOnLoad) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(func_80041908), 1);
    EXPECT_EQ(ram.bytes(progress::kHeaderImage, 8), (std::vector<uint8_t>{0, 0, 0, 0, 0x4B, 0x57, 0x4C, 0x54}));
    EXPECT_EQ(file_contents(save_file).size(), 0u); // the probe writes nothing

    ram.set_word(progress::kBlock + 0x10, 0xFFFFFFFF); // leftovers are cleared
    EXPECT_EQ(run(func_80041AD0, {1}), 1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Probe, header read, then data, check and header writes: five accesses 15 ms apart.
    EXPECT_GE(elapsed, 75ms);
    EXPECT_EQ(ram.word(progress::kCurrentSlot), 1u);
    EXPECT_EQ(ram.word(progress::kBlock + 0x10), 0u);
    EXPECT_EQ(ram.word(progress::kHealth), 3u);
    EXPECT_EQ(ram.word(progress::kMaxHealth), 3u);

    // The saving thread writes the file after a short quiet window; a loaded machine may take
    // longer, so wait for the header write to arrive.
    std::vector<uint8_t> file;
    for (int i = 0; i < 200; i++) {
        std::this_thread::sleep_for(50ms);
        file = file_contents(save_file);
        if (file.size() == kEepromBytes && file[1] == 1) {
            break;
        }
    }
    ASSERT_EQ(file.size(), kEepromBytes);
    const std::vector<uint8_t> header(file.begin(), file.begin() + 8);
    EXPECT_EQ(header, (std::vector<uint8_t>{0, 1, 0, 0, 0x4B, 0x57, 0x4C, 0x54}));
    // The check of an all-zero block is the key words themselves.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 16, file.begin() + 24), block_bytes({kKey0, kKey1}));
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 8, file.begin() + 16), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 24 * 8, file.begin() + 44 * 8), std::vector<uint8_t>(160, 0));
}

TEST_F(SaveData, AHeaderWithItsSignatureIsKept) {
    ram.set_bytes(kScratch, std::vector<uint8_t>{1, 0, 1, 0, 0x4B, 0x57, 0x4C, 0x54});
    Call(ram).args({input::kSiQueue, 0, kScratch}).run(osEepromWrite_mivora);
    EXPECT_EQ(run(func_80041908), 1);
    EXPECT_EQ(ram.bytes(progress::kHeaderImage, 8), (std::vector<uint8_t>{1, 0, 1, 0, 0x4B, 0x57, 0x4C, 0x54}));
}

TEST_F(SaveData, WithoutAnEepromTheProbeFails) {
    mivora::set_save_type(mivora::SaveType::None);
    ram.set_word(progress::kHeaderImage, 0x01000000);
    EXPECT_EQ(run(func_80041908), 0);
    EXPECT_EQ(ram.word(progress::kHeaderImage), 0x01000000u); // the game's initial data stays
}

TEST_F(SaveData, ASaveWritesOnlyTheChangedRunsAndTheCheckBlock) {
    ASSERT_EQ(run(func_80041908), 1);
    ASSERT_EQ(run(func_80041AD0, {1}), 1);
    // Blocks the save must not touch, changed behind the game's back.
    const uint32_t data = eeprom::data_block(1);
    poke_block(data + 6, 0xAA);
    poke_block(data + 3, 0xBB);

    ram.set_byte(progress::kBlock + 0x20 + 3, 0x40);  // block 4 (a LevelProgress byte)
    ram.set_byte(progress::kBlock + 0x28, 0x01);      // block 5: same run
    ram.set_byte(progress::kBlock + 0x48 + 7, 0x02);  // block 9: a run of its own
    EXPECT_EQ(run(func_80043EF0), 1);

    EXPECT_EQ(eeprom_block(data + 4), (std::vector<uint8_t>{0, 0, 0, 0x40, 0, 0, 0, 0}));
    EXPECT_EQ(eeprom_block(data + 5), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(eeprom_block(data + 9), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 2}));
    EXPECT_EQ(eeprom_block(data + 6), std::vector<uint8_t>(8, 0xAA));
    EXPECT_EQ(eeprom_block(data + 3), std::vector<uint8_t>(8, 0xBB));
    EXPECT_EQ(eeprom_block(eeprom::check_block(1)), expected_check_block(progress::kBlock));
    EXPECT_EQ(ram.bytes(progress::kSlotImage, 160), ram.bytes(progress::kBlock, 160));

    // Nothing changed: nothing written, not even the check block.
    poke_block(eeprom::check_block(1), 0xCC);
    EXPECT_EQ(run(func_80043EF0), 1);
    EXPECT_EQ(eeprom_block(eeprom::check_block(1)), std::vector<uint8_t>(8, 0xCC));
}

TEST_F(SaveData, NothingIsSavedBeforePlay) {
    ASSERT_EQ(run(func_80041908), 1);
    ASSERT_EQ(run(func_80041AD0, {0}), 1);
    const std::vector<uint8_t> before = eeprom();
    for (uint32_t mode : {0u, 1u, 2u}) {
        ram.set_word(kGameModeWord, mode);
        ram.set_byte(progress::kBlock + 5, 0x11);
        EXPECT_EQ(run(func_80043EF0), 1);
    }
    EXPECT_EQ(eeprom(), before);
    EXPECT_EQ(ram.byte(progress::kSlotImage + 5), 0);
}

TEST_F(SaveData, ALoadRestoresTheBlockAndRecountsTotalsAndHealth) {
    ASSERT_EQ(run(func_80041908), 1);
    ASSERT_EQ(run(func_80041AD0, {2}), 1);
    // Group 0: collectibles 0, 80 and 96 (1 + 5 + 10) and flags 0 and 11; group 6: collectible
    // 99 (10) and flag 3; bonus bits 0 and 4.
    mivora::write_u64(ram, progress::kBlock + 0x00, 0x1);
    mivora::write_u64(ram, progress::kBlock + 0x08, (uint64_t{1} << (80 - 64 + 28)) | (uint64_t{1} << (96 - 64 + 28)) | (0x801ull << 16));
    mivora::write_u64(ram, progress::kBlock + 0x68, (uint64_t{1} << 63) | (0x8ull << 16));
    ram.set_word(progress::kBlock + progress::kPackedWord, (1u << 23) | (1u << 27));
    ram.set_byte(progress::kBlock + 0x9F, 0x5A); // the unused tail is stored too
    ASSERT_EQ(run(func_80043EF0), 1);

    const std::vector<uint8_t> saved = ram.bytes(progress::kBlock, 160);
    for (uint32_t o = 0; o < 160; o += 4) {
        ram.set_word(progress::kBlock + o, 0);
        ram.set_word(progress::kSlotImage + o, 0);
    }
    ram.set_word(progress::kCurrentSlot, 0);
    ram.set_word(progress::kCurrentRecordWord, 0x800A5910);
    ram.set_word(progress::kCurrentGroup, 2);
    EXPECT_EQ(run(func_80041AD0, {2}), 1);
    EXPECT_EQ(ram.bytes(progress::kBlock, 160), saved);
    EXPECT_EQ(ram.word(progress::kTotalValue), 26u);
    EXPECT_EQ(ram.word(progress::kFlagTotal), 3u);
    EXPECT_EQ(ram.word(progress::kMaxHealth), 5u);
    EXPECT_EQ(ram.word(progress::kHealth), 5u);
    EXPECT_EQ(ram.word(progress::kCurrentRecordWord), 0x800A5910u);
    EXPECT_EQ(ram.word(progress::kCurrentGroup), 2u);
    // Any other slot value loads the current slot.
    EXPECT_EQ(run(func_80041AD0, {7}), 1);
    EXPECT_EQ(ram.word(progress::kCurrentSlot), 2u);
    EXPECT_EQ(ram.bytes(progress::kBlock, 160), saved);
}

TEST_F(SaveData, AChangedStoredByteMakesTheNextLoadFresh) {
    ASSERT_EQ(run(func_80041908), 1);
    ASSERT_EQ(run(func_80041AD0, {0}), 1);
    ram.set_byte(progress::kBlock + 0x30, 0x7F);
    ASSERT_EQ(run(func_80043EF0), 1);
    poke_block(eeprom::data_block(0) + 19, 0x01);
    EXPECT_EQ(run(func_80041AD0, {0}), 1);
    EXPECT_EQ(ram.byte(progress::kBlock + 0x30), 0);
    EXPECT_EQ(eeprom_block(eeprom::data_block(0) + 6), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(eeprom_block(eeprom::data_block(0) + 19), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(eeprom_block(eeprom::check_block(0)), block_bytes({kKey0, kKey1}));
}

TEST_F(SaveData, AFreshSlotOfTheCurrentSlotKeepsTheSlotWord) {
    ASSERT_EQ(run(func_80041908), 1);
    ram.set_word(progress::kCurrentSlot, 2);
    ram.set_word(progress::kTotalValue, 40);
    EXPECT_EQ(run(func_80041F08, {static_cast<uint32_t>(-1)}), 1);
    EXPECT_EQ(ram.word(progress::kCurrentSlot), 2u);
    EXPECT_EQ(ram.word(progress::kTotalValue), 0u);
    EXPECT_EQ(eeprom_block(0), (std::vector<uint8_t>{0, 0, 1, 0, 0x4B, 0x57, 0x4C, 0x54}));
    EXPECT_EQ(run(func_80041F08, {0}), 1);
    EXPECT_EQ(eeprom_block(0), (std::vector<uint8_t>{1, 0, 1, 0, 0x4B, 0x57, 0x4C, 0x54}));
    EXPECT_EQ(ram.word(progress::kCurrentSlot), 2u);
}

TEST_F(SaveData, ANewGameClearsOnlyTheFirst136Bytes) {
    for (uint32_t o = 0; o < 160; o += 4) {
        ram.set_word(progress::kBlock + o, 0xFFFFFFFF);
    }
    ram.set_word(input::kEffectWord, 0x283);
    const std::vector<uint8_t> before = eeprom();
    Call(ram).run(func_80041A54);
    EXPECT_EQ(ram.bytes(progress::kBlock, 136), std::vector<uint8_t>(136, 0));
    EXPECT_EQ(ram.bytes(progress::kBlock + 136, 24), std::vector<uint8_t>(24, 0xFF));
    EXPECT_EQ(ram.word(input::kEffectWord), 0u);
    EXPECT_EQ(remap_resets, 1);
    EXPECT_EQ(eeprom(), before);
}

TEST_F(SaveData, CheckWordsAndCollectibleValues) {
    for (uint32_t o = 0; o < 160; o += 4) {
        ram.set_word(kScratch + o, 0);
    }
    ram.set_word(kScratch + 0, 0x000000FF);
    ram.set_word(kScratch + 16, 0x0000FF00);
    ram.set_word(kScratch + 156, 0x80000000);
    Call c(ram);
    c.args({kScratch}).run(func_80041A88);
    EXPECT_EQ(c.v0u(), kKey0 ^ 0x0000FFFFu);
    EXPECT_EQ(static_cast<uint32_t>(c.v1()), kKey1 ^ 0x80000000u);
    const struct {
        uint32_t n;
        int32_t value;
    } values[] = {{0, 1}, {79, 1}, {80, 5}, {95, 5}, {96, 10}, {99, 10}};
    for (const auto& v : values) {
        EXPECT_EQ(run(func_80041A30, {v.n}), v.value) << v.n;
    }
}

TEST_F(SaveData, TheAccessGapCollectsAPendingControllerReadAndWaits) {
    tessaline::input::callbacks_t callbacks{};
    callbacks.get_input = [](int controller, uint16_t* buttons, float* x, float* y) {
        *buttons = 0x1000;
        *x = *y = 0.0f;
        return controller == 0;
    };
    tessaline::input::set_callbacks(callbacks);
    Call(ram).run(setup_si_mesg_queue);
    Call(ram).run(func_8004E60C);
    ASSERT_EQ(ram.word(input::kReadPending), 1u);
    const auto start = std::chrono::steady_clock::now();
    Call(ram).run(func_80041890);
    // Console time counts whole microseconds, so the wait's timer can fire up to a microsecond
    // (and a counter tick) before 15 ms of host time have passed.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 15ms - 5us);
    EXPECT_EQ(ram.word(input::kReadPending), 0u);
    EXPECT_EQ(ram.half(input::kLiveController + ControllerState::kHeld), 0x1000);
}

} // namespace
