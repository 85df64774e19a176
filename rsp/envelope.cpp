// CMD_ENV_MIX: adds one voice (184 samples at the voice buffer) into the four mix buses. Left
// and right volumes ramp towards their targets by a 16.16 step every 8 samples, lanes staggered
// by the task data's lane constants; the dry gain feeds the main buses, the wet gain the
// auxiliary ones. Volumes, fractions and parameters go back to console RAM for the next frame.
#include <initializer_list>

#include "commands.h"
#include "dmem_access.h"
#include "dmem_layout.h"
#include "vector_lanes.h"

namespace quorix::rsp {
namespace {

constexpr uint32_t kLanes = layout::kLanes;
constexpr uint32_t kStateBytes = 80;
// The saved state inside the state area.
constexpr uint32_t kLeftVolumes = layout::kStateArea + 0x00;
constexpr uint32_t kLeftFractions = layout::kStateArea + 0x10;
constexpr uint32_t kRightVolumes = layout::kStateArea + 0x20;
constexpr uint32_t kRightFractions = layout::kStateArea + 0x30;

struct Side {
    int32_t target;
    int32_t step_high; // signed
    uint32_t step_low;
    int32_t volume[kLanes];
    uint32_t fraction[kLanes];

    void load_parameters(uint32_t target_cell, uint32_t high_cell, uint32_t low_cell) {
        target = load_s16(target_cell);
        step_high = load_s16(high_cell);
        step_low = load_u16(low_cell);
    }
    // The ramp never passes the target: upwards for a non-negative step, downwards otherwise.
    void clamp() {
        for (uint32_t i = 0; i < kLanes; i++) {
            if (step_high >= 0) {
                volume[i] = volume[i] < target ? volume[i] : target;
            } else {
                volume[i] = volume[i] > target ? volume[i] : target;
            }
        }
    }
    // A new voice: each lane starts its share of a step from the initial volume.
    void start(int32_t initial, const uint32_t lane_steps[kLanes], const int32_t lane_weights[kLanes]) {
        for (uint32_t i = 0; i < kLanes; i++) {
            const int64_t acc = wrap48(((static_cast<int64_t>(lane_steps[i]) * step_low) >> 16) +
                                       static_cast<int64_t>(lane_steps[i]) * step_high +
                                       static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(lane_weights[i]) * initial) << 16));
            volume[i] = sat16(acc >> 16);
            fraction[i] = acc_low(acc);
        }
        clamp();
    }
    void advance() {
        for (uint32_t i = 0; i < kLanes; i++) {
            const uint32_t sum = fraction[i] + step_low;
            const int32_t carry = sum > 0xFFFF ? 1 : 0;
            volume[i] = sat16(static_cast<int64_t>(volume[i]) + step_high + carry);
            fraction[i] = sum & 0xFFFF;
        }
        clamp();
    }
    void load_state(uint32_t volumes, uint32_t fractions) {
        for (uint32_t i = 0; i < kLanes; i++) {
            volume[i] = load_s16(volumes + 2 * i);
            fraction[i] = load_u16(fractions + 2 * i);
        }
    }
    void store_state(uint32_t volumes, uint32_t fractions) const {
        for (uint32_t i = 0; i < kLanes; i++) {
            store_s16(volumes + 2 * i, static_cast<int16_t>(volume[i]));
            store_u16(fractions + 2 * i, static_cast<uint16_t>(fraction[i]));
        }
    }
};

// Mixes one group of 8 voice samples into a bus with per-lane gains.
void mix_group(uint32_t bus, const int16_t voice[kLanes], const int32_t gain[kLanes], int32_t bus_factor) {
    int16_t lanes[kLanes];
    load_lanes(bus, lanes);
    if (mix_fits_32_bits(bus_factor)) {
        for (uint32_t i = 0; i < kLanes; i++) {
            lanes[i] = mix_sample32(lanes[i], bus_factor, voice[i], gain[i]);
        }
    } else {
        for (uint32_t i = 0; i < kLanes; i++) {
            lanes[i] = mix_sample(lanes[i], bus_factor, voice[i], gain[i]);
        }
    }
    store_lanes(bus, lanes);
}

// One side's volumes and fractions as vectors in dmem's lane order (pairs swapped, like the
// samples and buses), for the vector steps.
struct VectorSide {
    __m128i volume, fraction, target, step_low, step_high;
    bool upwards;

    explicit VectorSide(const Side& side) {
        alignas(16) int16_t volumes[kLanes], fractions[kLanes];
        for (uint32_t i = 0; i < kLanes; i++) {
            volumes[i ^ 1] = static_cast<int16_t>(side.volume[i]);
            fractions[i ^ 1] = static_cast<int16_t>(side.fraction[i]);
        }
        volume = _mm_load_si128(reinterpret_cast<const __m128i*>(volumes));
        fraction = _mm_load_si128(reinterpret_cast<const __m128i*>(fractions));
        target = _mm_set1_epi16(static_cast<int16_t>(side.target));
        step_low = _mm_set1_epi16(static_cast<int16_t>(side.step_low));
        step_high = _mm_set1_epi32(side.step_high);
        upwards = side.step_high >= 0;
    }
    void write_back(Side& side) const {
        alignas(16) int16_t volumes[kLanes], fractions[kLanes];
        _mm_store_si128(reinterpret_cast<__m128i*>(volumes), volume);
        _mm_store_si128(reinterpret_cast<__m128i*>(fractions), fraction);
        for (uint32_t i = 0; i < kLanes; i++) {
            side.volume[i] = volumes[i ^ 1];
            side.fraction[i] = static_cast<uint16_t>(fractions[i ^ 1]);
        }
    }
    // Side::advance on 8 lanes: the fraction's carry (an unsigned compare, by flipping the sign
    // bits), the volume summed in 32 bits and packed with the clamp, then held at the target.
    void advance() {
        const __m128i sign = _mm_set1_epi16(static_cast<int16_t>(0x8000));
        const __m128i sum = _mm_add_epi16(fraction, step_low);
        const __m128i carry = _mm_srli_epi16(_mm_cmplt_epi16(_mm_xor_si128(sum, sign), _mm_xor_si128(fraction, sign)), 15);
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo = _mm_add_epi32(_mm_add_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(volume, volume), 16), step_high),
                                         _mm_unpacklo_epi16(carry, zero));
        const __m128i hi = _mm_add_epi32(_mm_add_epi32(_mm_srai_epi32(_mm_unpackhi_epi16(volume, volume), 16), step_high),
                                         _mm_unpackhi_epi16(carry, zero));
        volume = _mm_packs_epi32(lo, hi);
        fraction = sum;
        volume = upwards ? _mm_min_epi16(volume, target) : _mm_max_epi16(volume, target);
    }
};

} // namespace

void cmd_env_mix(uint8_t* rdram, AudioCommand cmd) {
    const bool init = (cmd.w0 >> 16) & 1;
    const uint32_t state = cmd.w1 & kRamAddressMask;
    const int32_t bus_factor = load_s16(layout::kBusFactor);

    // Without init the saved state replaces the parameter cells too, so new CMD_SET_GAIN
    // values only count for a voice's first frame.
    if (!init) {
        dma_to_dmem(rdram, state, layout::kStateArea, kStateBytes);
    }
    Side left{}, right{};
    left.load_parameters(layout::kLeftTarget, layout::kLeftStepHigh, layout::kLeftStepLow);
    right.load_parameters(layout::kRightTarget, layout::kRightStepHigh, layout::kRightStepLow);
    const int32_t dry = load_s16(layout::kDryGain);
    const int32_t wet = load_s16(layout::kWetGain);

    if (init) {
        uint32_t lane_steps[kLanes];
        int32_t lane_weights[kLanes];
        for (uint32_t i = 0; i < kLanes; i++) {
            lane_steps[i] = load_u16(layout::kEnvelopeLaneSteps + 2 * i);
            lane_weights[i] = load_s16(layout::kLaneWeights + 2 * i);
        }
        left.start(load_s16(layout::kInitialLeftVolume), lane_steps, lane_weights);
        right.start(static_cast<int16_t>(cmd.w0), lane_steps, lane_weights);
    } else {
        left.load_state(kLeftVolumes, kLeftFractions);
        right.load_state(kRightVolumes, kRightFractions);
    }

    const uint32_t voice = layout::kBufferBase + layout::kVoiceBuffer;
    const uint32_t main_left = layout::kBufferBase + layout::kMainLeft;
    const uint32_t main_right = layout::kBufferBase + layout::kMainRight;
    const uint32_t aux_left = layout::kBufferBase + layout::kAuxLeft;
    const uint32_t aux_right = layout::kBufferBase + layout::kAuxRight;
    const uint32_t buffer_bytes = 2 * layout::kSamplesPerBuffer;
    bool vector_steps = mix_fits_32_bits(bus_factor);
    for (uint32_t buffer : {voice, main_left, main_right, aux_left, aux_right}) {
        vector_steps = vector_steps && whole_words(buffer, buffer_bytes);
    }
    if (vector_steps) {
        const __m128i factor = _mm_set1_epi16(static_cast<int16_t>(bus_factor));
        const __m128i dry_gains = _mm_set1_epi16(static_cast<int16_t>(dry));
        const __m128i wet_gains = _mm_set1_epi16(static_cast<int16_t>(wet));
        VectorSide vleft(left), vright(right);
        const uint32_t buses[4] = {main_left, main_right, aux_left, aux_right};
        for (uint32_t group = 0; group < layout::kGroupsPerBuffer; group++) {
            // A new voice's first group plays at its initial volumes.
            if (group != 0 || !init) {
                vleft.advance();
                vright.advance();
            }
            const uint32_t at = 16 * group;
            const __m128i gains[4] = {multiply_fraction_eight(vleft.volume, dry_gains),
                                      multiply_fraction_eight(vright.volume, dry_gains),
                                      multiply_fraction_eight(vleft.volume, wet_gains),
                                      multiply_fraction_eight(vright.volume, wet_gains)};
            const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dmem + ((voice + at) & kDmemMask)));
            for (uint32_t b = 0; b < 4; b++) {
                auto* lanes = reinterpret_cast<__m128i*>(dmem + ((buses[b] + at) & kDmemMask));
                _mm_storeu_si128(lanes, mix_eight(_mm_loadu_si128(lanes), factor, samples, gains[b]));
            }
        }
        vleft.write_back(left);
        vright.write_back(right);
        left.store_state(kLeftVolumes, kLeftFractions);
        right.store_state(kRightVolumes, kRightFractions);
        dma_from_dmem(rdram, state, layout::kStateArea, kStateBytes);
        return;
    }
    for (uint32_t group = 0; group < layout::kGroupsPerBuffer; group++) {
        // A new voice's first group plays at its initial volumes.
        if (group != 0 || !init) {
            left.advance();
            right.advance();
        }
        const uint32_t at = 16 * group;
        int32_t dry_left[kLanes], wet_left[kLanes], dry_right[kLanes], wet_right[kLanes];
        int16_t samples[kLanes];
        for (uint32_t i = 0; i < kLanes; i++) {
            dry_left[i] = vmulf(left.volume[i], dry);
            wet_left[i] = vmulf(left.volume[i], wet);
            dry_right[i] = vmulf(right.volume[i], dry);
            wet_right[i] = vmulf(right.volume[i], wet);
        }
        load_lanes(voice + at, samples);
        mix_group(main_left + at, samples, dry_left, bus_factor);
        mix_group(main_right + at, samples, dry_right, bus_factor);
        mix_group(aux_left + at, samples, wet_left, bus_factor);
        mix_group(aux_right + at, samples, wet_right, bus_factor);
    }

    left.store_state(kLeftVolumes, kLeftFractions);
    right.store_state(kRightVolumes, kRightFractions);
    dma_from_dmem(rdram, state, layout::kStateArea, kStateBytes);
}

} // namespace quorix::rsp
