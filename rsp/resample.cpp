// CMD_RESAMPLE: changes a voice's pitch. 184 outputs in groups of 8 lanes; each lane finds its
// read position and phase with the lane constants of the task data, gathers four samples and
// the four filter taps its phase selects, and sums their fractional products. The four samples
// at the next read position and its phase go back to console RAM for the next audio frame.
#include "commands.h"
#include "dmem_access.h"
#include "dmem_layout.h"
#include "vector_lanes.h"

namespace quorix::rsp {
namespace {

constexpr uint32_t kStateBytes = 16;
constexpr uint32_t kHistorySamples = 4;
constexpr uint32_t kPhaseOffset = 8;
constexpr uint32_t kLanes = layout::kLanes;

// The task data's lane constants, element i = lane i.
struct ResampleConstants {
    int32_t a[kLanes];
    int32_t b[kLanes];
    uint32_t b_unsigned[kLanes];
    int32_t c0, c2, c4;
    uint32_t selector[4][kLanes];

    static ResampleConstants load() {
        ResampleConstants k{};
        for (uint32_t i = 0; i < kLanes; i++) {
            k.a[i] = load_s16(layout::kResampleA + 2 * i);
            k.b[i] = load_s16(layout::kLaneWeights + 2 * i);
            k.b_unsigned[i] = load_u16(layout::kLaneWeights + 2 * i);
            for (uint32_t s = 0; s < 4; s++) {
                k.selector[s][i] = load_u16(layout::kResampleSelectors + 16 * s + 2 * i);
            }
        }
        k.c0 = load_s16(layout::kResampleC0);
        k.c2 = load_s16(layout::kResampleC2);
        k.c4 = load_s16(layout::kResampleC4);
        return k;
    }
};

// One group's read positions: integer part and fraction per lane.
struct Positions {
    int32_t whole[kLanes];
    uint16_t fraction[kLanes];
};

Positions group_positions(const ResampleConstants& k, int64_t const base[kLanes]) {
    Positions p{};
    for (uint32_t i = 0; i < kLanes; i++) {
        const int64_t acc = wrap48(base[i]);
        p.whole[i] = sat16(acc >> 16);
        p.fraction[i] = acc_low(acc + static_cast<int64_t>(k.b_unsigned[i]) * k.c0);
    }
    return p;
}

// The first group starts from the saved phase; each later one from lane 7 of the group before.
Positions first_group(const ResampleConstants& k, uint32_t phase, uint32_t pitch) {
    int64_t acc[kLanes];
    for (uint32_t i = 0; i < kLanes; i++) {
        acc[i] = static_cast<int64_t>(k.b[i]) * phase + static_cast<int64_t>(k.a[i] - 2 * k.b[i]) * pitch;
    }
    return group_positions(k, acc);
}

Positions next_group(const ResampleConstants& k, const Positions& before, uint32_t pitch) {
    const int64_t n7 = before.whole[kLanes - 1];
    const int64_t f7 = before.fraction[kLanes - 1];
    int64_t acc[kLanes];
    for (uint32_t i = 0; i < kLanes; i++) {
        acc[i] = k.b[i] * f7 + static_cast<int64_t>(static_cast<uint64_t>(k.b[i] * n7) << 16) +
                 static_cast<int64_t>(k.a[i]) * pitch;
    }
    return group_positions(k, acc);
}

uint32_t sample_address(const ResampleConstants& k, const Positions& p, uint32_t lane, uint32_t history) {
    return acc_low(static_cast<int64_t>(k.b_unsigned[lane]) * history +
                   static_cast<int64_t>(static_cast<uint16_t>(p.whole[lane])) * k.c2);
}

uint32_t coefficient_address(const ResampleConstants& k, const Positions& p, uint32_t lane) {
    const auto entry = static_cast<uint16_t>((static_cast<uint32_t>(p.fraction[lane]) * 0x40) >> 16);
    return acc_low(static_cast<int64_t>(entry) * k.c4 +
                   static_cast<int64_t>(k.b_unsigned[lane]) * layout::kResampleCoefficients);
}

} // namespace

void cmd_resample(uint8_t* rdram, AudioCommand cmd) {
    const uint32_t state = cmd.w0 & kRamAddressMask;
    const bool init = (cmd.w1 >> 30) != 0;
    const uint32_t pitch = (cmd.w1 >> 14) & 0xFFFF;
    const uint32_t input_offset = (cmd.w1 >> 2) & 0xFFF;
    const uint32_t output = layout::kBufferBase + ((cmd.w1 & 3) != 0 ? layout::kResampleAltOutput : layout::kVoiceBuffer);
    // The history sits in the 8 bytes before the input, so history and input read as one run.
    const uint32_t history = (layout::kBufferBase - 8 + input_offset) & 0xFFFF;
    const ResampleConstants k = ResampleConstants::load();

    // A new voice starts from silence at phase 0; the state area's bytes +10..+15 are then
    // left as dmem holds them, and saved so.
    uint32_t phase = 0;
    if (init) {
        for (uint32_t s = 0; s < kHistorySamples; s++) {
            store_u16(history + 2 * s, 0);
        }
    } else {
        dma_to_dmem(rdram, state, layout::kStateArea, kStateBytes);
        for (uint32_t s = 0; s < kHistorySamples; s++) {
            store_u16(history + 2 * s, load_u16(layout::kStateArea + 2 * s));
        }
        phase = load_u16(layout::kStateArea + kPhaseOffset);
    }

    Positions p = first_group(k, phase, pitch);
    for (uint32_t group = 0;; group++) {
        uint32_t coefficients[kLanes], samples[kLanes];
        for (uint32_t i = 0; i < kLanes; i++) {
            coefficients[i] = coefficient_address(k, p, i);
            samples[i] = sample_address(k, p, i, history);
            store_u16(layout::kResampleScratch + 2 * i, static_cast<uint16_t>(coefficients[i]));
            store_u16(layout::kResampleScratch + 16 + 2 * i, static_cast<uint16_t>(samples[i]));
        }
        if (group == layout::kGroupsPerBuffer) {
            // The group after the last: its lane 0 is where the next frame reads on.
            for (uint32_t s = 0; s < kHistorySamples; s++) {
                store_u16(layout::kStateArea + 2 * s, load_u16(samples[0] + 2 * s));
            }
            store_u16(layout::kStateArea + kPhaseOffset, p.fraction[0]);
            break;
        }
        int32_t sum[kLanes];
        for (uint32_t i = 0; i < kLanes; i++) {
            int32_t r[4];
            for (uint32_t t = 0; t < 4; t++) {
                r[t] = vmulf(load_s16(samples[i] + 2 * t), load_s16(coefficients[i] + 2 * t));
            }
            sum[i] = sat16(sat16(r[0] + r[1]) + sat16(r[2] + r[3]));
        }
        for (uint32_t i = 0; i < kLanes; i++) {
            const uint32_t j = i < 4 ? 0 : 4;
            int64_t acc = 0;
            for (uint32_t s = 0; s < 4; s++) {
                acc += static_cast<int64_t>(k.selector[s][i]) * sum[s + j];
            }
            store_u16(output + 16 * group + 2 * i, acc_low(acc));
        }
        p = next_group(k, p, pitch);
    }
    dma_from_dmem(rdram, state, layout::kStateArea, kStateBytes);
}

} // namespace quorix::rsp
