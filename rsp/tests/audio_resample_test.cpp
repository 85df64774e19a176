// CMD_RESAMPLE against the reduced sequence that the task data's lane constants give: per
// output, four samples from the read position, the four taps of coefficient entry phase >> 10,
// fractional products summed in pairs with clamps; then the phase gains 2 x pitch.
#include <gmock/gmock.h>

#include <array>
#include <random>

#include "audio_models.h"

namespace audio_test {
namespace {

// Fixture for CMD_RESAMPLE: the saved state lives in console RAM, input samples sit in dmem at
// input_offset from the buffer base, and each run's outputs are compared with model_resample.
class AudioResample : public AudioTaskTest {
protected:
    // Console address of the saved state: history at byte 0, phase at byte 8, caller bytes at
    // 10..15. The command carries only its low 24 bits.
    static constexpr uint32_t kState = 0x80244000;
    static constexpr uint32_t kInputOffset = 0x400;

    void SetUp() override {
        AudioTaskTest::SetUp();
        // A fixed seed keeps the taps, and every expectation built from them, the same on each
        // run.
        std::mt19937 random(154);
        std::uniform_int_distribution<int32_t> tap(-0x6000, 0x6000);
        for (auto& entry : taps)
            for (auto& c : entry) c = static_cast<int16_t>(tap(random));
        plant_taps();
    }
    // 64 entries of four taps take 8 bytes each, filling dmem 0x0B0..0x2AF just below the command
    // buffer at 0x2B0.
    void plant_taps() {
        for (uint32_t e = 0; e < 64; e++)
            for (uint32_t k = 0; k < 4; k++) dm_set_s16(0x0B0 + 8 * e + 2 * k, taps[e][k]);
    }
    // Saved state: history, phase, then six bytes of the caller's.
    void plant_state(const std::array<int16_t, 4>& history, uint16_t phase) {
        for (uint32_t k = 0; k < 4; k++) ram.set_half(kState + 2 * k, static_cast<uint16_t>(history[k]));
        ram.set_half(kState + 8, phase);
        // Marker bytes 0xBA..0xBF, which the tail-byte tests look for after a run.
        for (uint32_t b = 10; b < 16; b++) ram.set_byte(kState + b, static_cast<uint8_t>(0xB0 + b));
    }
    // 380 samples reach past the farthest read. At pitch 0xFFFF and phase 0xFFFF, the saved
    // history after 184 outputs starts at joined position 368, which is input index 364.
    std::vector<int16_t> plant_input(std::mt19937& random, size_t n = 380) {
        std::uniform_int_distribution<int32_t> any16(-32768, 32767);
        std::vector<int16_t> input(n);
        for (uint32_t i = 0; i < n; i++) {
            input[i] = static_cast<int16_t>(any16(random));
            set_sample(input_offset, i, input[i]);
        }
        return input;
    }
    int resample(bool init, uint32_t pitch, uint32_t select) {
        // Word 1 holds init at bit 30, pitch from bit 14, input offset from bit 2 (0x401 gives
        // 0x1004) and the output select in bits 0-1.
        return run({cmd(kOpResample, kState & 0xFFFFFF,
                        (init ? 1u << 30 : 0u) | (pitch << 14) | (input_offset << 2) | select)});
    }
    std::vector<int16_t> outputs(uint32_t offset) const {
        std::vector<int16_t> out(184);
        for (uint32_t i = 0; i < 184; i++) out[i] = sample(offset, i);
        return out;
    }
    void expect_saved(const ModelResult& m) {
        EXPECT_EQ(ram_samples(kState, 4), std::vector<int16_t>(m.history.begin(), m.history.end()));
        EXPECT_EQ(ram.half(kState + 8), m.phase);
    }

    Taps taps{};
    // A test may move the input to an odd offset before planting. The scratch check below uses
    // kInputOffset and so assumes the default.
    uint32_t input_offset = kInputOffset;
};

// Lays samples out as the routine sees them: the four history samples occupy the eight bytes
// before the input, so joined position p is input[p - 4] for p >= 4.
std::vector<int16_t> joined(const std::array<int16_t, 4>& history, const std::vector<int16_t>& input) {
    std::vector<int16_t> run(history.begin(), history.end());
    run.insert(run.end(), input.begin(), input.end());
    return run;
}

TEST_F(AudioResample, UnitPitchReadsConsecutivePositionsWithEntry0) {
    std::mt19937 random(1);
    const std::array<int16_t, 4> history = {100, -200, 300, -400};
    plant_state(history, 0);
    const auto input = plant_input(random);
    // Pitch 0x8000 steps the phase by 2 x 0x8000 = 0x10000, one whole sample per output. The phase
    // stays 0, so every output uses entry 0 at positions j..j+3.
    ASSERT_EQ(resample(false, 0x8000, 0), 1);
    const auto all = joined(history, input);
    for (uint32_t j = 0; j < 184; j++) {
        const auto& c = taps[0];
        // Each pair of products is clamped before the two pairs are added and clamped again.
        const int32_t expected = clamp16(clamp16(frac_mul(all[j], c[0]) + frac_mul(all[j + 1], c[1])) +
                                         clamp16(frac_mul(all[j + 2], c[2]) + frac_mul(all[j + 3], c[3])));
        ASSERT_EQ(sample(0, j), expected) << j;
    }
    // The saved history is the four samples at positions 184 .. 187.
    EXPECT_EQ(ram_samples(kState, 4), std::vector<int16_t>(all.begin() + 184, all.begin() + 188));
    EXPECT_EQ(ram.half(kState + 8), 0);
}

TEST_F(AudioResample, PhaseJustBelowOneAdvancesOneSampleAtPitch1) {
    std::mt19937 random(2);
    const std::array<int16_t, 4> history = {11, 22, 33, 44};
    plant_state(history, 0xFFF0);
    const auto input = plant_input(random);
    // Pitch 1 adds 2 per output. 0xFFF0 + 368 = 0x10160 crosses one sample boundary, so the window
    // moves one sample and the phase keeps 0x0160.
    ASSERT_EQ(resample(false, 1, 0), 1);
    EXPECT_EQ(ram_samples(kState, 4), (std::vector<int16_t>{22, 33, 44, input[0]}));
    EXPECT_EQ(ram.half(kState + 8), (0xFFF0 + 2 * 184) & 0xFFFF);
    const auto m = model_resample(joined(history, input), 0xFFF0, 1, taps);
    EXPECT_EQ(outputs(0), m.out);
}

// Both selector layouts: the usual one-hot lanes, and lanes 0/1 and 4/5 swapped, whose outputs
// swap in every group while positions, saved state and the address scratch stay the same.
TEST_F(AudioResample, SeededPitchesAndPhasesMatchTheModel) {
    for (bool swapped : {false, true}) {
        // Reseeded inside the layout loop so both layouts see the same pitches, phases, histories
        // and inputs.
        std::mt19937 random(3);
        std::uniform_int_distribution<uint32_t> pitch_of(1, 0xFFFF), phase_of(0, 0xFFFF);
        std::uniform_int_distribution<int32_t> any16(-32768, 32767);
        for (int round = 0; round < 40; round++) {
            // SetUp clears dmem and rebuilds the constants, so the swapped selectors must be
            // planted again after it in each round.
            SetUp();
            if (swapped) {
                for (uint32_t lane : {0u, 1u, 4u, 5u}) std::swap(constants.selectors[0][lane], constants.selectors[1][lane]);
                constants.plant();
            }
            // Round 0 pins the largest pitch, which reads farthest into the input.
            const uint32_t pitch = round == 0 ? 0xFFFF : pitch_of(random);
            const auto phase = static_cast<uint16_t>(phase_of(random));
            std::array<int16_t, 4> history{};
            for (auto& s : history) s = static_cast<int16_t>(any16(random));
            plant_state(history, phase);
            const auto input = plant_input(random);
            ASSERT_EQ(resample(false, pitch, 0), 1);
            const auto m = model_resample(joined(history, input), phase, pitch, taps);
            auto expected = m.out;
            if (swapped) {
                // Swapping selector rows 0 and 1 in lanes 0, 1, 4 and 5 exchanges outputs 0/1 and
                // 4/5 of each group of eight.
                for (uint32_t g = 0; g < 23; g++) {
                    std::swap(expected[8 * g], expected[8 * g + 1]);
                    std::swap(expected[8 * g + 4], expected[8 * g + 5]);
                }
            }
            ASSERT_EQ(outputs(0), expected) << "pitch " << pitch << " phase " << phase << " swapped " << swapped;
            expect_saved(m);
            // The scratch holds the coefficient and sample addresses of the group after the last.
            const uint32_t position = (m.read_index << 16) | m.phase;
            for (uint32_t i = 0; i < 8; i++) {
                const uint32_t at = position + 2 * pitch * i;
                // The coefficient entry is bits 10-15 of the position, times 8 bytes, from 0x0B0.
                // For example, phase 0x2400 gives entry 9 at 0x0F8.
                EXPECT_EQ(static_cast<uint16_t>(dm_s16(0xFB0 + 2 * i)), 0x0B0 + 8 * ((at >> 10) & 63)) << i;
                // Sample addresses start 8 bytes before the input, where the history lies. Read
                // index 0 gives 0x4F0 - 8 + 0x400 = 0x8E8.
                EXPECT_EQ(static_cast<uint16_t>(dm_s16(0xFC0 + 2 * i)), kBufferBase - 8 + kInputOffset + 2 * (at >> 16)) << i;
            }
        }
    }
}

TEST_F(AudioResample, OddInputOffsetReadsSamplesAcrossWords) {
    std::mt19937 random(8);
    // Offset 0x401 places every sample across a halfword boundary.
    input_offset = 0x401;
    const std::array<int16_t, 4> history = {-5, 6, -7, 8};
    plant_state(history, 0x2345);
    const auto input = plant_input(random);
    ASSERT_EQ(resample(false, 0x9ABC, 0), 1);
    const auto m = model_resample(joined(history, input), 0x2345, 0x9ABC, taps);
    EXPECT_EQ(outputs(0), m.out);
    expect_saved(m);
}

TEST_F(AudioResample, ExtremeSamplesAndTapsClampEachPairAndTheSum) {
    // With every sample and tap at -32768, each product (2 x 2^30 + 0x8000) >> 16 = 32768 clamps
    // to 32767. Each pair sum 65534 clamps to 32767, and so does the total. Identical entries make
    // the pitch irrelevant.
    for (uint32_t e = 0; e < 64; e++) taps[e] = {-32768, -32768, -32768, -32768};
    plant_taps();
    std::vector<int16_t> input(380, -32768);
    for (uint32_t i = 0; i < input.size(); i++) set_sample(kInputOffset, i, input[i]);
    plant_state({-32768, -32768, -32768, -32768}, 0);
    ASSERT_EQ(resample(false, 0x5555, 0), 1);
    EXPECT_EQ(outputs(0), std::vector<int16_t>(184, 32767));
}

TEST_F(AudioResample, InitStartsFromSilenceAndKeepsTheStateAreasOwnTailBytes) {
    std::mt19937 random(4);
    // Under init, this history and phase 0x1234 must be ignored; the model uses zero history and
    // phase 0.
    plant_state({1, 2, 3, 4}, 0x1234);
    // These dmem bytes are what, under init, land in state bytes 10..15 in place of the planted
    // 0xBA..0xBF.
    for (uint32_t b = 0; b < 6; b++) dm_set_u8(0xFAA + b, static_cast<uint8_t>(0x60 + b));
    const auto input = plant_input(random);
    ASSERT_EQ(resample(true, 0x6000, 0), 1);
    const auto m = model_resample(joined({0, 0, 0, 0}, input), 0, 0x6000, taps);
    EXPECT_EQ(outputs(0), m.out);
    expect_saved(m);
    for (uint32_t b = 0; b < 6; b++) EXPECT_EQ(ram.byte(kState + 10 + b), 0x60 + b) << b;
}

TEST_F(AudioResample, SavedStateKeepsItsTailBytesWithoutInit) {
    std::mt19937 random(5);
    plant_state({5, 6, 7, 8}, 0x0100);
    // Without init, the planted 0xBA..0xBF must survive even though these dmem bytes hold 0x60.
    for (uint32_t b = 0; b < 6; b++) dm_set_u8(0xFAA + b, 0x60);
    plant_input(random);
    ASSERT_EQ(resample(false, 0x7000, 0), 1);
    for (uint32_t b = 10; b < 16; b++) EXPECT_EQ(ram.byte(kState + b), 0xB0 + b) << b;
}

TEST_F(AudioResample, OutputSelectsOtherThan0WriteTheSecondBuffer) {
    for (uint32_t select = 0; select < 4; select++) {
        SCOPED_TRACE(select);
        SetUp();
        std::mt19937 random(6);
        const auto input = plant_input(random);
        // Both buffers are prefilled with 0x3333 so the unselected one shows as untouched. 0x170
        // bytes is 184 samples, so the second buffer starts right after the first.
        for (uint32_t i = 0; i < 184; i++) {
            set_sample(0, i, 0x3333);
            set_sample(0x170, i, 0x3333);
        }
        ASSERT_EQ(resample(true, 0x8000, select), 1);
        const auto m = model_resample(joined({0, 0, 0, 0}, input), 0, 0x8000, taps);
        EXPECT_EQ(outputs(select == 0 ? 0 : 0x170), m.out);
        EXPECT_EQ(outputs(select == 0 ? 0x170 : 0), std::vector<int16_t>(184, 0x3333));
    }
}

// With init the four history samples before the input are all cleared, whatever dmem held
// there: at a low pitch every output of the first group reads all four of them.
TEST_F(AudioResample, InitClearsAllFourHistorySamples) {
    std::mt19937 random(7);
    const auto input = plant_input(random);
    // 0x7FFF fills the history slots. Pitch 0x1000 steps 0x2000 per output, so outputs 0..7 stay
    // at position 0 (7 x 0x2000 = 0xE000) and read only history.
    for (uint32_t k = 0; k < 4; k++) dm_set_s16(kBufferBase + input_offset - 8 + 2 * k, 0x7FFF);
    ASSERT_EQ(resample(true, 0x1000, 0), 1);
    const auto m = model_resample(joined({0, 0, 0, 0}, input), 0, 0x1000, taps);
    EXPECT_EQ(outputs(0), m.out);
    const auto kept = model_resample(joined({0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}, input), 0, 0x1000, taps);
    // Confirms that, with these taps, planted history gives different outputs than zeros, so the
    // test can tell them apart.
    EXPECT_NE(m.out, kept.out) << "the case must tell cleared history from the planted one";
}

} // namespace
} // namespace audio_test
