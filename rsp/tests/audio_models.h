// Models of the audio microcode's arithmetic written from the command formulas, shared by the
// tests that check the microcode and the synthesizer's frames against them.
#pragma once

#include <algorithm>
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

// CMD_RESAMPLE in the reduced form the task data's lane constants give: per output, four samples
// from the read position, the four taps of coefficient entry phase >> 10, fractional products
// summed in pairs with clamps; then the phase gains 2 x pitch.
using Taps = std::array<std::array<int16_t, 4>, 64>;

struct ModelResult {
    std::vector<int16_t> out;
    std::array<int16_t, 4> history;
    uint16_t phase;
    uint32_t read_index; // of the saved history, from the first history sample
};

// `run` is the history followed by the input samples.
ModelResult model_resample(const std::vector<int16_t>& run, uint32_t phase, uint32_t pitch, const Taps& taps) {
    ModelResult r{};
    uint32_t n = 0, f = phase;
    for (int j = 0; j < 184; j++) {
        const auto& c = taps[f >> 10];
        const int32_t a = clamp16(frac_mul(run.at(n), c[0]) + frac_mul(run.at(n + 1), c[1]));
        const int32_t b = clamp16(frac_mul(run.at(n + 2), c[2]) + frac_mul(run.at(n + 3), c[3]));
        r.out.push_back(static_cast<int16_t>(clamp16(a + b)));
        f += 2 * pitch;
        n += f >> 16;
        f &= 0xFFFF;
    }
    for (int k = 0; k < 4; k++) r.history[k] = run.at(n + k);
    r.phase = static_cast<uint16_t>(f);
    r.read_index = n;
    return r;
}

// CMD_ENV_MIX: each lane's volume is a 16.16 position stepped once per group of eight samples
// and held at its target; the voice goes into the four buses through the bus mix rule.
struct ModelSide {
    int32_t target;
    int32_t step;
    std::array<int32_t, 8> volume{};
    std::array<uint32_t, 8> fraction{};

    void hold() {
        for (auto& v : volume) v = (step >> 16) >= 0 ? std::min(v, target) : std::max(v, target);
    }
    void start(int32_t initial, const std::array<uint16_t, 8>& f, const std::array<int16_t, 8>& u) {
        for (int i = 0; i < 8; i++) {
            const int64_t position = (static_cast<int64_t>(u[i]) * initial) * 65536 +
                                     ((static_cast<int64_t>(f[i]) * step) >> 16);
            volume[i] = clamp16(position >> 16);
            fraction[i] = (position >> 16) > 32767 ? 0xFFFF : ((position >> 16) < -32768 ? 0 : position & 0xFFFF);
        }
        hold();
    }
    void advance() {
        for (int i = 0; i < 8; i++) {
            const int64_t position = static_cast<int64_t>(volume[i]) * 65536 + fraction[i] + step;
            volume[i] = clamp16(position >> 16);
            fraction[i] = static_cast<uint32_t>(position & 0xFFFF);
        }
        hold();
    }
};

struct ModelEnvelope {
    ModelSide left, right;
    int32_t dry, wet, k;

    // buses[b][j] in the order of kBuses.
    void mix(const std::vector<int16_t>& voice, std::array<std::vector<int16_t>, 4>& buses, bool first_group_stays) {
        for (int g = 0; g < 23; g++) {
            if (g != 0 || !first_group_stays) {
                left.advance();
                right.advance();
            }
            for (int i = 0; i < 8; i++) {
                const int j = 8 * g + i;
                const int32_t gains[4] = {frac_mul(left.volume[i], dry), frac_mul(right.volume[i], dry),
                                          frac_mul(left.volume[i], wet), frac_mul(right.volume[i], wet)};
                for (int b = 0; b < 4; b++) buses[b][j] = bus_mix(buses[b][j], k, voice[j], gains[b]);
            }
        }
    }
};

} // namespace audio_test
