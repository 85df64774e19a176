// CMD_MIX adds one 184-sample buffer, scaled by a gain, into another whose own level is kept
// by the task data's bus factor K; CMD_INTERLEAVE builds the frame's stereo output from the
// main buses.
#include "commands.h"
#include "dmem_access.h"
#include "dmem_layout.h"
#include "vector_lanes.h"

namespace quorix::rsp {

void cmd_mix(AudioCommand cmd) {
    const int32_t gain = static_cast<int16_t>(cmd.w0);
    const int32_t bus_factor = load_s16(layout::kBusFactor);
    const uint32_t source = layout::kBufferBase + (cmd.w1 >> 16);
    const uint32_t destination = layout::kBufferBase + (cmd.w1 & 0xFFFF);
    const bool narrow = mix_fits_32_bits(bus_factor);
    const uint32_t buffer_bytes = 2 * layout::kSamplesPerBuffer;
    if (narrow && whole_words(source, buffer_bytes) && whole_words(destination, buffer_bytes)) {
        const __m128i factor = _mm_set1_epi16(static_cast<int16_t>(bus_factor));
        const __m128i gains = _mm_set1_epi16(static_cast<int16_t>(gain));
        for (uint32_t at = 0; at < buffer_bytes; at += 16) {
            auto* d = reinterpret_cast<__m128i*>(dmem + ((destination + at) & kDmemMask));
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dmem + ((source + at) & kDmemMask)));
            _mm_storeu_si128(d, mix_eight(_mm_loadu_si128(d), factor, s, gains));
        }
        return;
    }
    for (uint32_t group = 0; group < layout::kGroupsPerBuffer; group++) {
        // A vector step loads both operands before it stores.
        int16_t d[layout::kLanes], s[layout::kLanes];
        const uint32_t at = 16 * group;
        load_lanes(destination + at, d);
        load_lanes(source + at, s);
        for (uint32_t i = 0; i < layout::kLanes; i++) {
            d[i] = narrow ? mix_sample32(d[i], bus_factor, s[i], gain) : mix_sample(d[i], bus_factor, s[i], gain);
        }
        store_lanes(destination + at, d);
    }
}

void cmd_interleave(AudioCommand) {
    const uint32_t left = layout::kBufferBase + layout::kMainLeft;
    const uint32_t right = layout::kBufferBase + layout::kMainRight;
    const uint32_t output = layout::kBufferBase + layout::kVoiceBuffer;
    for (uint32_t i = 0; i < layout::kSamplesPerBuffer; i++) {
        store_u16(output + 4 * i, load_u16(left + 2 * i));
        store_u16(output + 4 * i + 2, load_u16(right + 2 * i));
    }
}

} // namespace quorix::rsp
