// CMD_DECODE_ADPCM: turns a voice's 9-byte compressed frames into 16 samples each, predicting
// from the two samples before every group of 8 with the codebook loaded at the table area. The
// last 16 samples go back to console RAM so the next audio frame continues without a seam.
#include "commands.h"
#include "dmem_access.h"
#include "dmem_layout.h"
#include "vector_lanes.h"

namespace quorix::rsp {
namespace {

constexpr uint32_t kFrameBytes = 9;
constexpr uint32_t kFrameSamples = 16;
constexpr uint32_t kHistoryBytes = 32;
constexpr uint32_t kCodebookEntryBytes = 32;

// The task data's unpacking and scaling constants.
struct AdpcmConstants {
    uint16_t mask[4];
    int16_t multiplier[4];
    int32_t output_scale;   // K1
    int32_t residual_weight; // K3

    static AdpcmConstants load() {
        AdpcmConstants k{};
        for (uint32_t j = 0; j < 4; j++) {
            k.mask[j] = load_u16(layout::kAdpcmMasks + 2 * j);
            k.multiplier[j] = load_s16(layout::kAdpcmMultipliers + 2 * j);
        }
        k.output_scale = load_s16(layout::kAdpcmOutputScale);
        k.residual_weight = load_s16(layout::kAdpcmResidualWeight);
        return k;
    }
};

// The 16 residuals of the frame at `in`: each nibble brought to the top of its lane by the
// mask-and-multiply, then, for scales below 12, scaled down so the lane holds nibble x 2^scale.
void unpack_residuals(const AdpcmConstants& k, uint32_t in, int32_t residual[kFrameSamples]) {
    const uint32_t scale = load_u8(in) >> 4;
    const uint32_t shift_multiplier = scale < 12 ? (0x8000u >> (11 - scale)) : 0;
    for (uint32_t q = 0; q < 4; q++) {
        const uint32_t data = (static_cast<uint32_t>(load_u8(in + 1 + 2 * q)) << 8) | load_u8(in + 2 + 2 * q);
        for (uint32_t j = 0; j < 4; j++) {
            // Unsigned by signed, low 16 bits of the product.
            auto lane = static_cast<int16_t>(static_cast<uint32_t>(static_cast<int32_t>(data & k.mask[j]) * k.multiplier[j]));
            if (scale < 12) {
                lane = static_cast<int16_t>((static_cast<int32_t>(lane) * static_cast<int32_t>(shift_multiplier)) >> 16);
            }
            residual[4 * q + j] = lane;
        }
    }
}

} // namespace

void cmd_decode_adpcm(uint8_t* rdram, AudioCommand cmd) {
    const uint32_t state = cmd.w0 & kRamAddressMask;
    const bool init = (cmd.w1 >> 28) & 1;
    const bool loop = (cmd.w1 >> 29) & 1;
    const uint32_t count = (cmd.w1 >> 16) & 0xFFF;
    const uint32_t input = layout::kBufferBase + ((cmd.w1 >> 12) & 0xF);
    const uint32_t output = layout::kBufferBase + (cmd.w1 & 0xFFF);
    const AdpcmConstants k = AdpcmConstants::load();

    // Starting history: silence for a new voice (init wins over loop), the loop point's state
    // when the voice loops, else what the previous call saved.
    if (init) {
        for (uint32_t b = 0; b < kHistoryBytes; b += 2) {
            store_u16(output + b, 0);
        }
    } else {
        const uint32_t from = loop ? load_u32(layout::kLoopStateAddress) : state;
        dma_to_dmem(rdram, from, output, kHistoryBytes);
    }
    int32_t y2 = load_s16(output + kHistoryBytes - 4);
    int32_t y1 = load_s16(output + kHistoryBytes - 2);

    const uint32_t frames = (count + 31) / 32;
    for (uint32_t f = 0; f < frames; f++) {
        const uint32_t in = input + kFrameBytes * f;
        const uint32_t codebook = layout::kTableArea + kCodebookEntryBytes * (load_u8(in) & 0xF);
        int32_t c1[8], c2[8];
        for (uint32_t i = 0; i < 8; i++) {
            c1[i] = load_s16(codebook + 2 * i);
            c2[i] = load_s16(codebook + 16 + 2 * i);
        }
        int32_t residual[kFrameSamples];
        unpack_residuals(k, in, residual);

        const uint32_t out = output + kHistoryBytes + kHistoryBytes * f;
        for (uint32_t group = 0; group < 2; group++) {
            const int32_t* r = residual + 8 * group;
            // The whole sum stays in the accumulator (at most ten products of 16-bit values, far
            // inside its 48 bits); only the scaled result is clamped. Residual j feeds every
            // later lane i through c2[i - 1 - j].
            int64_t sum[8];
            for (uint32_t i = 0; i < 8; i++) {
                sum[i] = static_cast<int64_t>(r[i]) * k.residual_weight + static_cast<int64_t>(c1[i]) * y2 +
                         static_cast<int64_t>(c2[i]) * y1;
            }
            for (uint32_t j = 0; j < 7; j++) {
                for (uint32_t i = j + 1; i < 8; i++) {
                    sum[i] += static_cast<int64_t>(c2[i - 1 - j]) * r[j];
                }
            }
            int32_t samples[8];
            for (uint32_t i = 0; i < 8; i++) {
                samples[i] = sat16((sum[i] * k.output_scale) >> 16);
            }
            for (uint32_t i = 0; i < 8; i++) {
                store_s16(out + 16 * group + 2 * i, static_cast<int16_t>(samples[i]));
            }
            y2 = samples[6];
            y1 = samples[7];
        }
    }

    // The last 16 samples (the history itself when nothing was decoded) are the saved state.
    dma_from_dmem(rdram, state, output + kHistoryBytes * frames, kHistoryBytes);
}

} // namespace quorix::rsp
