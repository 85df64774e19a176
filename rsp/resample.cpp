// CMD_RESAMPLE: changes a voice's pitch. 184 outputs in groups of 8 lanes; each lane finds its
// read position and phase with the lane constants of the task data, gathers four samples and
// the four filter taps its phase selects, and sums their fractional products. The four samples
// at the next read position and its phase go back to console RAM for the next audio frame.
#include <cstring>
#include <type_traits>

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

// The lane constants the task data normally holds (A = 2, 4, .., 16, B = 1, C0 = 0, C2 = 2,
// C4 = 8, one-hot selectors): then every lane is one step of a single running position. Checked
// on dmem's own bytes, so the usual case costs two comparisons.
bool standard_lanes() {
    struct StandardImage {
        uint8_t lanes[0x20];     // A and B at 0x030-0x04F
        uint8_t selectors[0x40]; // S0..S3 at 0x060-0x09F
        StandardImage() {
            for (uint32_t i = 0; i < kLanes; i++) {
                put(lanes, 2 * i, static_cast<uint16_t>(2 * (i + 1)));
                put(lanes, 0x10 + 2 * i, 1);
                for (uint32_t s = 0; s < 4; s++) put(selectors, 0x10 * s + 2 * i, s == i % 4 ? 1 : 0);
            }
        }
        // In dmem's layout: big-endian halfword at A kept at A ^ 2 in host order.
        static void put(uint8_t* image, uint32_t at, uint16_t value) { std::memcpy(image + (at ^ 2), &value, 2); }
    };
    static const StandardImage image;
    return std::memcmp(dmem + layout::kResampleA, image.lanes, sizeof image.lanes) == 0 &&
           std::memcmp(dmem + layout::kResampleSelectors, image.selectors, sizeof image.selectors) == 0 &&
           load_s16(layout::kResampleC0) == 0 && load_s16(layout::kResampleC2) == 2 && load_s16(layout::kResampleC4) == 8;
}

// Four taps of coefficient entry `entry` (8-byte aligned, so two whole words).
inline void load_taps(uint32_t entry, int32_t taps[4]) {
    const uint32_t at = layout::kResampleCoefficients + 8 * entry;
    uint32_t words[2];
    std::memcpy(words, dmem + at, 8);
    taps[0] = static_cast<int16_t>(words[0] >> 16);
    taps[1] = static_cast<int16_t>(words[0]);
    taps[2] = static_cast<int16_t>(words[1] >> 16);
    taps[3] = static_cast<int16_t>(words[1]);
}

// Samples at an even address never straddle a word: one halfword each (the load still wraps).
inline int16_t load_even_s16(uint32_t addr) {
    int16_t value;
    std::memcpy(&value, dmem + ((addr & kDmemMask) ^ 2), 2);
    return value;
}

// The same groups as the lane arithmetic with the standard constants: a 16.16 read position
// from the first history sample that gains 2 x pitch per output. Each group gathers its samples
// and taps, then filters its 8 outputs at once (fractional products, pair sums and the final
// sum each clamped by saturating adds); it loads before it stores, as the vector routine does.
// Returns the position after the last output.
template <bool kEven>
uint32_t run_standard_lanes(uint32_t history, uint32_t output, uint32_t phase, uint32_t pitch) {
    const auto load = [](uint32_t a) -> int16_t { return kEven ? load_even_s16(a) : load_s16(a); };
    uint32_t position = phase;
    for (uint32_t group = 0; group < layout::kGroupsPerBuffer; group++) {
        // Gathered into vectors lane by lane (inserts, not stores and a wide reload, which would
        // stall on store forwarding).
        __m128i samples[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
        __m128i taps[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
        const auto gather = [&](auto lane) {
            constexpr int i = decltype(lane)::value;
            int32_t entry[4];
            load_taps((position >> 10) & 63, entry);
            const uint32_t at = history + 2 * (position >> 16);
            for (uint32_t k = 0; k < 4; k++) {
                taps[k] = _mm_insert_epi16(taps[k], entry[k], i);
                samples[k] = _mm_insert_epi16(samples[k], load(at + 2 * k), i);
            }
            position += 2 * pitch;
        };
        gather(std::integral_constant<int, 0>{});
        gather(std::integral_constant<int, 1>{});
        gather(std::integral_constant<int, 2>{});
        gather(std::integral_constant<int, 3>{});
        gather(std::integral_constant<int, 4>{});
        gather(std::integral_constant<int, 5>{});
        gather(std::integral_constant<int, 6>{});
        gather(std::integral_constant<int, 7>{});
        __m128i r[4];
        for (uint32_t k = 0; k < 4; k++) {
            r[k] = multiply_fraction_eight(samples[k], taps[k]);
        }
        alignas(16) int16_t out[kLanes];
        _mm_store_si128(reinterpret_cast<__m128i*>(out),
                        _mm_adds_epi16(_mm_adds_epi16(r[0], r[1]), _mm_adds_epi16(r[2], r[3])));
        store_lanes(output + 16 * group, out);
    }
    // The scratch holds the addresses of the group after the last, as the lane routine leaves it.
    for (uint32_t i = 0; i < kLanes; i++) {
        const uint32_t at = position + 2 * pitch * i;
        store_u16(layout::kResampleScratch + 2 * i,
                  static_cast<uint16_t>(layout::kResampleCoefficients + 8 * ((at >> 10) & 63)));
        store_u16(layout::kResampleScratch + 16 + 2 * i, static_cast<uint16_t>(history + 2 * (at >> 16)));
    }
    return position;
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

    if (standard_lanes()) {
        const uint32_t position = (history & 1) == 0 ? run_standard_lanes<true>(history, output, phase, pitch)
                                                     : run_standard_lanes<false>(history, output, phase, pitch);
        const uint32_t next = history + 2 * (position >> 16);
        for (uint32_t s = 0; s < kHistorySamples; s++) {
            store_u16(layout::kStateArea + 2 * s, load_u16(next + 2 * s));
        }
        store_u16(layout::kStateArea + kPhaseOffset, static_cast<uint16_t>(position));
        dma_from_dmem(rdram, state, layout::kStateArea, kStateBytes);
        return;
    }

    const ResampleConstants k = ResampleConstants::load();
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
