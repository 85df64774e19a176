// CMD_ENV_MIX against a model written in the test: each lane's volume is a 16.16 position
// that gains the 32-bit step once per group of 8 samples, its whole part clamped to 16 bits and
// held at the target; gains are fractional products of volume and dry or wet gain, and the
// buses follow the CMD_MIX rule.
#include <gmock/gmock.h>

#include <array>
#include <random>

#include "audio_models.h"

namespace audio_test {
namespace {

constexpr uint32_t kBuses[4] = {0x4E0, 0x650, 0x7C0, 0x930}; // main L, main R, aux L, aux R

struct Params {
    int16_t left_target, right_target;
    int32_t left_step, right_step; // 16.16
    int16_t dry, wet;
};

// Parameters as they sit in dmem 0xFE0-0xFEF.
void plant_params(const Params& p) {
    dm_set_s16(0xFE0, p.left_target);
    dm_set_u32(0xFE2, static_cast<uint32_t>(p.left_step));
    dm_set_s16(0xFE6, p.right_target);
    dm_set_u32(0xFE8, static_cast<uint32_t>(p.right_step));
    dm_set_s16(0xFEC, p.dry);
    dm_set_s16(0xFEE, p.wet);
}

class AudioEnvelope : public AudioTaskTest {
protected:
    static constexpr uint32_t kState = 0x80245000;

    void plant_voice_and_buses(std::mt19937& random) {
        std::uniform_int_distribution<int32_t> any16(-32768, 32767);
        voice.assign(184, 0);
        for (uint32_t j = 0; j < 184; j++) {
            voice[j] = static_cast<int16_t>(any16(random));
            set_sample(0, j, voice[j]);
        }
        for (int b = 0; b < 4; b++) {
            buses[b].assign(184, 0);
            for (uint32_t j = 0; j < 184; j++) {
                buses[b][j] = static_cast<int16_t>(any16(random));
                set_sample(kBuses[b], j, buses[b][j]);
            }
        }
    }
    // The synthesizer's first frame of a voice: the three gain sets, then the mix with init.
    int first_frame(const Params& p, int16_t left_volume, int16_t right_volume) {
        return run({cmd(kOpSetGain, (0 << 16) | static_cast<uint16_t>(p.left_target), static_cast<uint32_t>(p.left_step)),
                    cmd(kOpSetGain, (6 << 16) | static_cast<uint16_t>(left_volume),
                        (static_cast<uint32_t>(static_cast<uint16_t>(p.dry)) << 16) | static_cast<uint16_t>(p.wet)),
                    cmd(kOpSetGain, (4 << 16) | static_cast<uint16_t>(p.right_target), static_cast<uint32_t>(p.right_step)),
                    cmd(kOpEnvMix, 0x10000 | static_cast<uint16_t>(right_volume), kState & 0xFFFFFF)});
    }
    int later_frame() { return run({cmd(kOpEnvMix, 0, kState & 0xFFFFFF)}); }

    ModelEnvelope model_for(const Params& p) const {
        ModelEnvelope m{};
        m.left.target = p.left_target;
        m.left.step = p.left_step;
        m.right.target = p.right_target;
        m.right.step = p.right_step;
        m.dry = p.dry;
        m.wet = p.wet;
        m.k = constants.bus_factor();
        return m;
    }
    void start(ModelEnvelope& m, int16_t left_volume, int16_t right_volume) const {
        std::array<uint16_t, 8> f{};
        std::array<int16_t, 8> u{};
        for (int i = 0; i < 8; i++) {
            f[i] = constants.envelope_f[i];
            u[i] = constants.lane_b[i];
        }
        m.left.start(left_volume, f, u);
        m.right.start(right_volume, f, u);
    }
    void expect_buses() const {
        for (int b = 0; b < 4; b++) {
            for (uint32_t j = 0; j < 184; j++) {
                ASSERT_EQ(sample(kBuses[b], j), buses[b][j]) << "bus " << b << " sample " << j;
            }
        }
    }
    void expect_saved(const ModelEnvelope& m, const Params& p) const {
        for (uint32_t i = 0; i < 8; i++) {
            EXPECT_EQ(static_cast<int16_t>(ram.half(kState + 0x00 + 2 * i)), m.left.volume[i]) << i;
            EXPECT_EQ(ram.half(kState + 0x10 + 2 * i), m.left.fraction[i]) << i;
            EXPECT_EQ(static_cast<int16_t>(ram.half(kState + 0x20 + 2 * i)), m.right.volume[i]) << i;
            EXPECT_EQ(ram.half(kState + 0x30 + 2 * i), m.right.fraction[i]) << i;
        }
        EXPECT_EQ(static_cast<int16_t>(ram.half(kState + 0x40)), p.left_target);
        EXPECT_EQ(ram.word(kState + 0x42 - 2) & 0xFFFF, static_cast<uint32_t>(p.left_step) >> 16);
        EXPECT_EQ(ram.half(kState + 0x44), static_cast<uint32_t>(p.left_step) & 0xFFFF);
        EXPECT_EQ(static_cast<int16_t>(ram.half(kState + 0x46)), p.right_target);
        EXPECT_EQ(static_cast<int16_t>(ram.half(kState + 0x4C)), p.dry);
        EXPECT_EQ(static_cast<int16_t>(ram.half(kState + 0x4E)), p.wet);
    }

    std::vector<int16_t> voice;
    std::array<std::vector<int16_t>, 4> buses;
};

TEST_F(AudioEnvelope, SeededVoicesRampAndMixLikeTheModelAcrossFrames) {
    std::mt19937 random(155);
    std::uniform_int_distribution<int32_t> any16(-32768, 32767);
    std::uniform_int_distribution<int32_t> step_of(-0x01000000, 0x01000000);
    for (int round = 0; round < 12; round++) {
        SetUp();
        // Rounds 1 and 2 take the bus factor -32768, which the routine mixes in 64 bits.
        constants.vector050[5] = static_cast<int16_t>(round % 3 == 0 ? 0x7FFF : (round < 3 ? -32768 : any16(random)));
        constants.plant();
        const Params p{static_cast<int16_t>(any16(random)), static_cast<int16_t>(any16(random)), step_of(random),
                       step_of(random), static_cast<int16_t>(any16(random)), static_cast<int16_t>(any16(random))};
        const auto left_volume = static_cast<int16_t>(any16(random)), right_volume = static_cast<int16_t>(any16(random));
        SCOPED_TRACE(testing::Message() << "round " << round << " steps " << p.left_step << ", " << p.right_step);

        plant_voice_and_buses(random);
        ASSERT_EQ(first_frame(p, left_volume, right_volume), 1);
        ModelEnvelope m = model_for(p);
        start(m, left_volume, right_volume);
        m.mix(voice, buses, true);
        expect_buses();
        expect_saved(m, p);

        // The next frame continues from the saved state, whatever the gain cells hold now.
        plant_params(Params{1, 2, 3, 4, 5, 6});
        plant_voice_and_buses(random);
        ASSERT_EQ(later_frame(), 1);
        m.mix(voice, buses, false);
        expect_buses();
        expect_saved(m, p);
    }
}

TEST_F(AudioEnvelope, FractionOnlyStepRisesByCarries) {
    std::mt19937 random(1);
    plant_voice_and_buses(random);
    const Params p{32767, 32767, 0x2000, 0x2000, 0x7FFF, 0x4000};
    ASSERT_EQ(first_frame(p, 100, 100), 1);
    // Lane i starts at 100 + i/8 of a step (fraction 0x400 i) and gains 0x2000 per group; after
    // the 22 steps of one frame the fraction has carried twice.
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(static_cast<int16_t>(ram.half(kState + 2 * i)), 102) << i;
        EXPECT_EQ(ram.half(kState + 0x10 + 2 * i), 0xC000 + 0x400 * i) << i;
    }
    ModelEnvelope m = model_for(p);
    start(m, 100, 100);
    m.mix(voice, buses, true);
    expect_buses();
}

TEST_F(AudioEnvelope, NegativeStepJumpsToATargetAboveAndTheFractionKeepsCounting) {
    std::mt19937 random(2);
    plant_voice_and_buses(random);
    const Params p{5000, -3000, static_cast<int32_t>(0xFFFF3000), static_cast<int32_t>(0xFFFF3000), 0x7FFF, 0x7FFF};
    ASSERT_EQ(first_frame(p, 100, 100), 1);
    // The left side (target above) is held there; the right one (target below) ramps down.
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(static_cast<int16_t>(ram.half(kState + 2 * i)), 5000) << "left lane " << i;
        EXPECT_LT(static_cast<int16_t>(ram.half(kState + 0x20 + 2 * i)), 100) << "right lane " << i;
    }
    // Group 0 already plays at the target.
    EXPECT_EQ(sample(0x4E0, 0), bus_mix(buses[0][0], constants.bus_factor(), voice[0], frac_mul(5000, 0x7FFF)));
    ModelEnvelope m = model_for(p);
    start(m, 100, 100);
    m.mix(voice, buses, true);
    expect_buses();
    expect_saved(m, p);
    EXPECT_NE(m.left.fraction, (std::array<uint32_t, 8>{})) << "the held side's fraction still counts";
}

TEST_F(AudioEnvelope, FirstGroupPlaysTheInitialVolumeWithInitAndOneStepOnWithout) {
    std::mt19937 random(3);
    const Params p{30000, 30000, 10 << 16, 20 << 16, 0x7FFF, 0};
    plant_voice_and_buses(random);
    ASSERT_EQ(first_frame(p, 1000, 2000), 1);
    EXPECT_EQ(sample(0x4E0, 0), bus_mix(buses[0][0], constants.bus_factor(), voice[0], frac_mul(1000, 0x7FFF)));
    EXPECT_EQ(sample(0x650, 0), bus_mix(buses[1][0], constants.bus_factor(), voice[0], frac_mul(2000, 0x7FFF)));

    // Without init: saved volumes 1000 and 2000 in every lane gain their step before group 0.
    for (uint32_t i = 0; i < 8; i++) {
        ram.set_half(kState + 2 * i, 1000);
        ram.set_half(kState + 0x10 + 2 * i, 0);
        ram.set_half(kState + 0x20 + 2 * i, 2000);
        ram.set_half(kState + 0x30 + 2 * i, 0);
    }
    plant_voice_and_buses(random);
    ram.set_word(kState + 0x50, 0x12345678);
    ASSERT_EQ(later_frame(), 1);
    EXPECT_EQ(sample(0x4E0, 0), bus_mix(buses[0][0], constants.bus_factor(), voice[0], frac_mul(1010, 0x7FFF)));
    EXPECT_EQ(sample(0x650, 0), bus_mix(buses[1][0], constants.bus_factor(), voice[0], frac_mul(2020, 0x7FFF)));
    EXPECT_EQ(ram.word(kState + 0x50), 0x12345678u) << "the state is 80 bytes; 0xFF0 is not part of it";
    EXPECT_EQ(dm_s16(0xFE0), 30000) << "the saved parameters replaced the cells";
}

TEST_F(AudioEnvelope, DryGainOfMinus1AtVolumeMinus1IsTheOnlySaturatingProduct) {
    const Params p{-32768, -32768, 0, 0, static_cast<int16_t>(0x8000), 0};
    for (uint32_t j = 0; j < 184; j++) {
        set_sample(0, j, 16384);
        for (uint32_t bus : kBuses) set_sample(bus, j, 0);
    }
    ASSERT_EQ(first_frame(p, -32768, -32768), 1);
    // Gain 32767: (0x8000 + 2 x 16384 x 32767) >> 16 = 16384; a wrapped gain would give -16384.
    for (uint32_t j = 0; j < 184; j++) {
        ASSERT_EQ(sample(0x4E0, j), 16384) << j;
        ASSERT_EQ(sample(0x650, j), 16384) << j;
        ASSERT_EQ(sample(0x7C0, j), 0) << j;
    }
}

} // namespace
} // namespace audio_test
