// Models of the audio microcode's arithmetic written from the command formulas, shared by the
// tests that check the microcode and the synthesizer's frames against them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "audio_task_fixture.h"

namespace audio_test {

using Codebook = std::array<std::array<int16_t, 16>, 8>; // per predictor: c1[0..7], c2[0..7]
using Frame = std::array<uint8_t, 9>;

struct ModelDecoder {
    int32_t k1;
    int32_t k3;
    const Codebook& book;

    // The 16 starting samples, then 16 per frame.
    std::vector<int16_t> decode(const std::array<int16_t, 16>& history, const std::vector<Frame>& frames) const {
        std::vector<int16_t> out(history.begin(), history.end());
        for (const Frame& frame : frames) {
            const int scale = frame[0] >> 4;
            const auto& c = book[frame[0] & 0xF];
            int64_t r[16];
            for (int k = 0; k < 16; k++) {
                const int byte = frame[1 + k / 2];
                int nibble = (k % 2 == 0) ? (byte >> 4) : (byte & 0xF);
                if (nibble >= 8) nibble -= 16;
                r[k] = static_cast<int64_t>(nibble) << (scale < 12 ? scale : 12);
            }
            for (int g = 0; g < 2; g++) {
                const int64_t y2 = out[out.size() - 2], y1 = out[out.size() - 1];
                for (int i = 0; i < 8; i++) {
                    int64_t sum = r[8 * g + i] * k3 + c[i] * y2 + c[8 + i] * y1;
                    for (int j = 0; j < i; j++) sum += c[8 + i - 1 - j] * r[8 * g + j];
                    out.push_back(static_cast<int16_t>(clamp16((sum * k1) >> 16)));
                }
            }
        }
        return out;
    }
};

} // namespace audio_test
