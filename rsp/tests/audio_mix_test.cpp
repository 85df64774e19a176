// CMD_MIX and CMD_INTERLEAVE against the bus rule computed in the test: the bus keeps K of
// itself, gains the source times the gain, rounds once and clamps only the end result.
#include <gmock/gmock.h>

#include <random>

#include "audio_task_fixture.h"

namespace audio_test {
namespace {

// Each test runs a command list on a freshly set-up fixture, with 184 samples planted at a source
// and a destination offset and, where it matters, the bus factor K planted first. After the run,
// it compares every destination sample with a fixed expectation or with bus_mix, checks that the
// source is unchanged, and checks that no byte outside the written range moved. The interleave
// test does the same for the two main buses and the pairs it writes from offset 0.
class AudioMix : public AudioTaskTest {};

// Byte offsets from kBufferBase. At 368 bytes each, 0x4E0 ends at 0x650, so the two ranges never
// overlap.
constexpr uint32_t kSource = 0x7C0, kDestination = 0x4E0;

struct MixCase {
    int16_t k;
    uint16_t gain;
    int16_t destination;
    int16_t source;
    int16_t expected;
};

// First case: the product is (2 x 32767 x 32767 + 0x8000) >> 16 = 32766. Third case: gain 0x8000
// is -32768, so with K 0 the source is negated.
TEST_F(AudioMix, FractionalGainRoundsOnceAndClampsTheEnd) {
    const MixCase cases[] = {
        {0x7FFF, 0x7FFF, 0, 32767, 32766},
        {0x7FFF, 0x8000, 0, -32768, 32767},
        {0, 0x8000, 0, 20000, -20000},
        {0x7FFF, 0x7FFF, 32767, 32767, 32767},   // the sum clamps
        {0x7FFF, 0x8000, -32768, 32767, -32768}, // and downwards
        {0x4000, 0x4000, 1000, 1000, 1000},
        // Both products 2^30: the sum needs more than 32 bits before the clamp.
        {-32768, 0x8000, -32768, -32768, 32767},
        {-32768, 0x7FFF, 32767, -32768, -32768},
    };
    for (const MixCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "K " << c.k << " gain " << c.gain << " d " << c.destination << " s " << c.source);
        // Resets dmem and the constants so each case starts from the same planted state.
        SetUp();
        // vector050[5] is the entry bus_factor() reads; plant() must follow to copy it into dmem.
        constants.vector050[5] = c.k;
        constants.plant();
        for (uint32_t i = 0; i < 184; i++) {
            set_sample(kSource, i, c.source);
            set_sample(kDestination, i, c.destination);
        }
        // The gain travels in the low 16 bits of the first word; the second word packs the source
        // offset above the destination offset.
        place_list({cmd(kOpMix, c.gain, (kSource << 16) | kDestination)});
        const auto before = dm_snapshot();
        ASSERT_EQ(run_planted(), 1);
        for (uint32_t i = 0; i < 184; i++) {
            ASSERT_EQ(sample(kDestination, i), c.expected) << i;
            ASSERT_EQ(sample(kSource, i), c.source) << i;
        }
        const auto changed = changed_outside_command_buffer(before);
        for (uint32_t a : changed) {
            EXPECT_TRUE(a >= kBufferBase + kDestination && a < kBufferBase + kDestination + 368) << std::hex << a;
        }
    }
}

// The range starts 8 samples before the destination and runs 8 past its end, so a count above 184
// or a shifted start would show. Every planted 7 turns into a value differing in both bytes, hence
// exactly 368 changed bytes.
TEST_F(AudioMix, ChangesExactly184Samples) {
    for (uint32_t i = 0; i < 200; i++) {
        set_sample(kSource, i, 1234);
        set_sample(kDestination - 16, i, 7);
    }
    place_list({cmd(kOpMix, 0x7FFF, (kSource << 16) | kDestination)});
    const auto before = dm_snapshot();
    ASSERT_EQ(run_planted(), 1);
    uint32_t changed_samples = 0;
    for (uint32_t i = 0; i < 200; i++) {
        if (sample(kDestination - 16, i) != 7) changed_samples++;
    }
    EXPECT_EQ(changed_samples, 184u);
    EXPECT_EQ(changed_outside_command_buffer(before).size(), 2u * 184u);
}

TEST_F(AudioMix, SeededBuffersMatchTheBusRule) {
    std::mt19937 random(27);
    std::uniform_int_distribution<int32_t> any16(-32768, 32767);
    for (int round = 0; round < 20; round++) {
        SetUp();
        constants.vector050[5] = static_cast<int16_t>(any16(random));
        constants.plant();
        const auto gain = static_cast<int16_t>(any16(random));
        std::vector<int16_t> src(184), dst(184);
        for (uint32_t i = 0; i < 184; i++) {
            src[i] = static_cast<int16_t>(any16(random));
            dst[i] = static_cast<int16_t>(any16(random));
            set_sample(0x930, i, src[i]);
            set_sample(0x650, i, dst[i]);
        }
        ASSERT_EQ(run({cmd(kOpMix, static_cast<uint16_t>(gain), (0x930 << 16) | 0x650)}), 1);
        for (uint32_t i = 0; i < 184; i++) {
            ASSERT_EQ(sample(0x650, i), bus_mix(dst[i], constants.bus_factor(), src[i], gain)) << "round " << round << " sample " << i;
            ASSERT_EQ(sample(0x930, i), src[i]);
        }
    }
}

// The all-ones words would move any offset they fed, so a correct result shows they are unused.
// Main left and right from 0x4E0 and 0x650 go out as 184 pairs, 736 bytes from offset 0.
TEST_F(AudioMix, InterleaveBuildsLeftRightPairsAndIgnoresItsWords) {
    std::mt19937 random(13);
    std::uniform_int_distribution<int32_t> any16(-32768, 32767);
    std::vector<int16_t> left(184), right(184);
    for (uint32_t i = 0; i < 184; i++) {
        left[i] = static_cast<int16_t>(any16(random));
        right[i] = static_cast<int16_t>(any16(random));
        set_sample(0x4E0, i, left[i]);
        set_sample(0x650, i, right[i]);
    }
    place_list({cmd(kOpInterleave, 0xFFFFFF, 0xFFFFFFFF)});
    const auto before = dm_snapshot();
    ASSERT_EQ(run_planted(), 1);
    for (uint32_t i = 0; i < 184; i++) {
        ASSERT_EQ(sample(0, 2 * i), left[i]) << i;
        ASSERT_EQ(sample(0, 2 * i + 1), right[i]) << i;
    }
    for (uint32_t a : changed_outside_command_buffer(before)) {
        EXPECT_LT(a, kBufferBase + 736) << std::hex << a;
        EXPECT_GE(a, kBufferBase) << std::hex << a;
    }
}

} // namespace
} // namespace audio_test
