// Sample-bank relocation on a bank planted in console RAM: tables and wave records become
// console addresses once, shared wave records once only, second-handle sample addresses keep
// their value, and each wave's pitch word becomes its pitch in semitones.
#include <gtest/gtest.h>

#include "quorix_game/audio.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {

using namespace quorix::game;
using quorix_test::BigEndianRecord;
using quorix_test::Call;
using quorix_test::ConsoleRam;

constexpr uint32_t kBank = 0x800E73D0;
constexpr uint32_t kWaveData = 0xB09C01A0;
constexpr double kFineTuneDivisor = 100.0;

// A bank of four waves: waves 0 and 3 share one record; wave 1's samples sit behind the second
// PI handle and it has no loop; wave 2 is not ADPCM.
struct Wave {
    int8_t fine_tune;
    uint8_t base_note;
};
constexpr Wave kWaves[4] = {{0, 60}, {0, 40}, {50, 48}, {-25, 255}};

BigEndianRecord make_bank() {
    BigEndianRecord bank(0x200);
    bank.put_u32(PtrBank::kFlags, 0x00000005);
    bank.put_u32(PtrBank::kWaveCount, 4);
    bank.put_u32(PtrBank::kBaseNotes, 0x40);
    bank.put_u32(PtrBank::kPitches, 0x50);
    bank.put_u32(PtrBank::kWaves, 0x60);
    for (uint32_t i = 0; i < 4; i++) {
        bank.put_u8(0x40 + i, kWaves[i].base_note);
        bank.put_u32(0x50 + 4 * i, static_cast<uint32_t>(static_cast<uint8_t>(kWaves[i].fine_tune)) << 24 | 0x00ABCDEF);
    }
    const uint32_t records[4] = {0x80, 0xA0, 0xC0, 0x80};
    for (uint32_t i = 0; i < 4; i++) bank.put_u32(0x60 + 4 * i, records[i]);
    // Record at 0x80: ADPCM, loop and book.
    bank.put_u32(0x80 + WaveRecord::kData, 0x1000).put_u32(0x80 + WaveRecord::kLength, 900);
    bank.put_u8(0x80 + WaveRecord::kType, 0).put_u32(0x80 + WaveRecord::kLoop, 0x100).put_u32(0x80 + WaveRecord::kBook, 0x140);
    // Record at 0xA0: second-handle data, no loop.
    bank.put_u32(0xA0 + WaveRecord::kData, 0xFF002000).put_u8(0xA0 + WaveRecord::kType, 0).put_u32(0xA0 + WaveRecord::kBook, 0x160);
    // Record at 0xC0: another type keeps its book word.
    bank.put_u32(0xC0 + WaveRecord::kData, 0x3000).put_u8(0xC0 + WaveRecord::kType, 1).put_u32(0xC0 + WaveRecord::kBook, 0x77);
    return bank;
}

class AudioBanks : public ::testing::Test {
protected:
    void SetUp() override {
        mivora::write_f64(ram, 0x800005E8, kFineTuneDivisor);
        make_bank().place(ram, kBank);
    }
    void relocate() { Call(ram).args({kBank, kWaveData}).run(__MusIntRemapPtrBank_00008008); }
    ConsoleRam ram;
};

TEST_F(AudioBanks, TablesWaveListAndRecordsBecomeConsoleAddresses) {
    relocate();
    EXPECT_EQ(ram.word(kBank + PtrBank::kFlags), 0x80000005u);
    EXPECT_EQ(ram.word(kBank + PtrBank::kBaseNotes), kBank + 0x40);
    EXPECT_EQ(ram.word(kBank + PtrBank::kPitches), kBank + 0x50);
    EXPECT_EQ(ram.word(kBank + PtrBank::kWaves), kBank + 0x60);
    EXPECT_EQ(ram.word(kBank + 0x60), kBank + 0x80);
    EXPECT_EQ(ram.word(kBank + 0x6C), kBank + 0x80);

    const uint32_t shared = kBank + 0x80, second = kBank + 0xA0, other = kBank + 0xC0;
    EXPECT_EQ(ram.word(shared + WaveRecord::kData), kWaveData + 0x1000) << "relocated once though two waves share it";
    EXPECT_EQ(ram.word(shared + WaveRecord::kLoop), kBank + 0x100);
    EXPECT_EQ(ram.word(shared + WaveRecord::kBook), kBank + 0x140);
    EXPECT_EQ(ram.byte(shared + WaveRecord::kRelocated), 1);
    EXPECT_EQ(ram.word(second + WaveRecord::kData), 0xFF002000u);
    EXPECT_EQ(ram.word(second + WaveRecord::kLoop), 0u);
    EXPECT_EQ(ram.word(second + WaveRecord::kBook), kBank + 0x160);
    EXPECT_EQ(ram.word(other + WaveRecord::kData), kWaveData + 0x3000);
    EXPECT_EQ(ram.word(other + WaveRecord::kBook), 0x77u);
    EXPECT_EQ(ram.word(shared + WaveRecord::kLength), 900u);
}

TEST_F(AudioBanks, PitchWordsBecomeSemitonesFromNote48PlusFineTune) {
    relocate();
    const float expected[4] = {12.0f, -8.0f, static_cast<float>(50.0 / kFineTuneDivisor),
                               // base note 255 - 48 = 207 taken as a signed byte: -49
                               -49.0f + static_cast<float>(-25.0 / kFineTuneDivisor)};
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(ram.f32(kBank + 0x50 + 4 * i), expected[i]) << i;
    }
}

TEST_F(AudioBanks, ASecondInitialisationChangesNothing) {
    relocate();
    const auto once = ram.bytes(kBank, 0x200);
    relocate();
    EXPECT_EQ(ram.bytes(kBank, 0x200), once);
}

TEST(AudioRemap, NonZeroWordsGainTheBaseAndZeroWordsStay) {
    ConsoleRam ram;
    ram.set_words(0x80340000, {0x10, 0, 0xFFFFFFF0, 0x20, 0x30});
    Call(ram).args({0x80340000, 0x80100000, 4}).run(__MusIntRemapPtrs_00008510);
    EXPECT_EQ(ram.word(0x80340000), 0x80100010u);
    EXPECT_EQ(ram.word(0x80340004), 0u);
    EXPECT_EQ(ram.word(0x80340008), 0x800FFFF0u);
    EXPECT_EQ(ram.word(0x8034000C), 0x80100020u);
    EXPECT_EQ(ram.word(0x80340010), 0x30u) << "beyond the count";
}

} // namespace
