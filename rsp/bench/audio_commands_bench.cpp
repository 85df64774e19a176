// The microcode's heavy voice commands (ADPCM decoding, resampling, envelope mixing), each run
// as a one-command audio task on dmem, against plain int16 loops of the same arithmetic on
// host arrays. Goal: the microcode takes at most twice as long as its host loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "mivora/rdram.h"
#include "mivora/rsp.h"
#include "quorix_rsp/asp_main.h"

namespace {

// Console RAM address where run_one writes its one-command list; kState is the state address the
// commands are given.
constexpr uint32_t kList = 0x80200000;
constexpr uint32_t kState = 0x80210000;
// Data-memory offset that the commands' buffer offsets count from; the ADPCM input, the
// resampler's samples and the four buses are all planted relative to it.
constexpr uint32_t kBufferBase = 0x4F0;
// Samples each resample and envelope run produces (23 groups of 8), and the length of each bus.
constexpr int kOutputs = 184;
constexpr int kAdpcmFrames = 12; // 192 samples, what one frame of a voice at pitch 1 decodes

// Stores v big-endian at byte address a: the XOR with 3 finds each byte inside its 32-bit word as
// dmem stores it, and the & 0xFFF wraps addresses to 4 KiB.
void dm_set_s16(uint32_t a, int32_t v) {
    dmem[(a & 0xFFF) ^ 3] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> 8);
    dmem[((a + 1) & 0xFFF) ^ 3] = static_cast<uint8_t>(v);
}

int16_t clamp16(int64_t x) { return static_cast<int16_t>(std::clamp<int64_t>(x, -32768, 32767)); }
// Rounded Q15 product, clamped: (2ab + 0x8000) >> 16, so 0x4000 times 0x4000 (a half times a half)
// gives 0x2000.
int32_t frac_mul(int32_t a, int32_t b) { return clamp16((2 * static_cast<int64_t>(a) * b + 0x8000) >> 16); }

struct Fixture {
    uint8_t* rdram = mivora::reserve_console_ram();
    std::mt19937 random{2027};

    // Eight codebook entries of 16 coefficients; the first 8 weight the older history sample, the
    // last 8 the newer one and the group's earlier residuals.
    std::array<std::array<int16_t, 16>, 8> book{};
    std::vector<uint8_t> compressed = std::vector<uint8_t>(9 * kAdpcmFrames);
    // 64 resampling phases of four taps each, indexed by the top six bits of the 16-bit phase.
    std::array<std::array<int16_t, 4>, 64> taps{};
    // Four leading history samples, then room for 184 outputs advancing up to two input samples
    // each, plus slack for the last taps.
    std::vector<int16_t> samples = std::vector<int16_t>(4 + 2 * kOutputs + 8);
    std::array<std::vector<int16_t>, 4> buses;

    Fixture() {
        std::uniform_int_distribution<int32_t> any16(-32768, 32767), coefficient(-0x1000, 0x1000);
        for (auto& e : book)
            for (auto& c : e) c = static_cast<int16_t>(coefficient(random));
        for (size_t f = 0; f < kAdpcmFrames; f++) {
            // High nibble is the scale (0 to 11, so the decoder's shift path always applies), low
            // nibble the codebook entry (0 to 7, within the eight planted).
            compressed[9 * f] = static_cast<uint8_t>(((f % 12) << 4) | (f % 8));
            for (int b = 1; b < 9; b++) compressed[9 * f + b] = static_cast<uint8_t>(random());
        }
        for (auto& e : taps)
            for (auto& c : e) c = static_cast<int16_t>(coefficient(random));
        for (auto& s : samples) s = static_cast<int16_t>(any16(random));
        for (auto& bus : buses) {
            bus.resize(kOutputs);
            // Quartered, so bus values stay within -8192..8191 and leave headroom for the mix.
            for (auto& s : bus) s = static_cast<int16_t>(any16(random) / 4);
        }
        plant_task_data();
    }
    ~Fixture() { mivora::release_console_ram(rdram); }

    // The task data as the reduced formulas describe it, plus the voice's inputs in dmem.
    void plant_task_data() {
        std::memset(dmem, 0, sizeof(dmem));
        // Routine table, one 16-bit entry per opcode at the start of data memory; opcodes 7, 8 and
        // 14 get zero.
        const uint16_t table[16] = {0x10EC, 0x139C, 0x119C, 0x1A64, 0x11C8, 0x17EC, 0x1208, 0, 0,
                                    0x127C, 0x1348, 0x1248, 0x1C84, 0x12D4, 0, 0x1384};
        for (uint32_t op = 0; op < 16; op++) dm_set_s16(2 * op, table[op]);
        // Masked and multiplied, these bring each nibble of a 16-bit word to the top of its lane:
        // 0x0F00 times 16 moves the second nibble to 0xF000.
        const int16_t masks[4] = {static_cast<int16_t>(0xF000), 0x0F00, 0x00F0, 0x000F};
        const int16_t multipliers[4] = {1, 16, 256, 4096};
        const int16_t v050[8] = {0, 0x20, 2, 0x800, 8, 0x7FFF, 0, 0};
        for (uint32_t j = 0; j < 4; j++) {
            dm_set_s16(0x020 + 2 * j, masks[j]);
            dm_set_s16(0x028 + 2 * j, multipliers[j]);
        }
        for (uint32_t i = 0; i < 8; i++) {
            dm_set_s16(0x030 + 2 * i, 2 * static_cast<int32_t>(i + 1));
            dm_set_s16(0x040 + 2 * i, 1);
            dm_set_s16(0x050 + 2 * i, v050[i]);
            for (uint32_t s = 0; s < 4; s++) dm_set_s16(0x060 + 16 * s + 2 * i, (i % 4) == s ? 1 : 0);
            // Per-lane offsets 0, 0x2000, ..., 0xE000, the eighths of a step by which the host
            // envelope staggers its eight lanes.
            dm_set_s16(0x0A0 + 2 * i, static_cast<int32_t>(0x2000 * i));
        }
        for (uint32_t e = 0; e < 64; e++)
            for (uint32_t k = 0; k < 4; k++) dm_set_s16(0x0B0 + 8 * e + 2 * k, taps[e][k]);
        // 32 bytes per codebook entry, so the eight entries fill 0x3F0 to 0x4EF and end right
        // where the buffer area starts.
        for (uint32_t p = 0; p < 8; p++)
            for (uint32_t k = 0; k < 16; k++) dm_set_s16(0x3F0 + 32 * p + 2 * k, book[p][k]);
        // Compressed frames go at buffer offset 0, the input offset field that BM_MicrocodeAdpcm
        // leaves at zero.
        for (uint32_t b = 0; b < compressed.size(); b++) dmem[(kBufferBase + b) ^ 3] = compressed[b];
        for (uint32_t i = 4; i < samples.size(); i++) dm_set_s16(kBufferBase + 0x400 + 2 * (i - 4), samples[i]);
        for (uint32_t b = 0; b < 4; b++) {
            // 0x170 bytes apart, exactly 184 samples, so the four buses lie end to end.
            const uint32_t offsets[4] = {0x4E0, 0x650, 0x7C0, 0x930};
            for (uint32_t j = 0; j < kOutputs; j++) dm_set_s16(kBufferBase + offsets[b] + 2 * j, buses[b][j]);
        }
        // Envelope parameters: both sides ramping towards targets, dry and wet gains.
        dm_set_s16(0xFE0, 20000);
        // Side 0's target and integer and fractional steps (20000, 3, 0x4000, i.e. 3.25 per
        // group), then side 1's (100, -2, 0x8000, i.e. -1.5), then dry and wet gains, the host
        // loop's constants.
        dm_set_s16(0xFE2, 3);
        dm_set_s16(0xFE4, 0x4000);
        dm_set_s16(0xFE6, 100);
        dm_set_s16(0xFE8, -2);
        dm_set_s16(0xFEA, 0x8000);
        dm_set_s16(0xFEC, 0x6000);
        dm_set_s16(0xFEE, 0x2000);
        dm_set_s16(0xFF0, 1000);
    }

    // Writes the command pair to console RAM, puts the list address at 0xFF0 and its byte size (8,
    // one command) at 0xFF4 in host order, then runs the microcode.
    int run_one(uint32_t w0, uint32_t w1) {
        mivora::write_u32(rdram, kList, w0);
        mivora::write_u32(rdram, kList + 4, w1);
        std::memcpy(dmem + 0xFF0, &kList, 4);
        const uint32_t size = 8;
        std::memcpy(dmem + 0xFF4, &size, 4);
        return quorixAspMain(rdram, 0x80001560);
    }
};

// Built once on first use, so setup stays out of every timing and all benchmarks share the same
// seeded data.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// --- ADPCM ---------------------------------------------------------------------------------

void BM_MicrocodeAdpcm(benchmark::State& state) {
    Fixture& f = fixture();
    // Bit 28 is init, so each run starts from silent history and does identical work; count 384
    // gives (384 + 31) / 32 = 12 frames, output at buffer offset 0x400.
    const uint32_t w1 = (1u << 28) | (uint32_t(2 * 16 * kAdpcmFrames) << 16) | 0x400;
    for (auto _ : state) {
        // Opcode 1 in the top byte, the state address in the low 24 bits.
        benchmark::DoNotOptimize(f.run_one((1u << 24) | (kState & 0xFFFFFF), w1));
    }
    state.SetItemsProcessed(state.iterations() * 16 * kAdpcmFrames);
}
BENCHMARK(BM_MicrocodeAdpcm);

void BM_HostAdpcm(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<int16_t> out(16 + 16 * kAdpcmFrames);
    for (auto _ : state) {
        // The 16 leading zeros are the silent history the first group predicts from.
        std::fill(out.begin(), out.begin() + 16, 0);
        for (int fr = 0; fr < kAdpcmFrames; fr++) {
            const uint8_t* in = f.compressed.data() + 9 * fr;
            const int scale = std::min(in[0] >> 4, 12);
            const auto& c = f.book[in[0] & 7];
            int32_t r[16];
            for (int k = 0; k < 16; k++) {
                // Even k takes the high nibble of byte 1 + k/2, odd k the low one.
                const int nibble = (k & 1) ? (in[1 + k / 2] & 0xF) : (in[1 + k / 2] >> 4);
                // XOR 8 then minus 8 sign-extends the nibble: 0xF gives 7 - 8 = -1, 0x7 gives 15 -
                // 8 = 7.
                r[k] = ((nibble ^ 8) - 8) * (1 << scale);
            }
            int16_t* o = out.data() + 16 + 16 * fr;
            for (int g = 0; g < 2; g++) {
                // Frame 0, group 0 reads out[14] and out[15], the zero history; later groups read
                // the previous group's last two samples.
                const int64_t y2 = o[8 * g - 2], y1 = o[8 * g - 1];
                for (int i = 0; i < 8; i++) {
                    // Weighting the residual by 2048 and shifting back by 11 lets it enter at unit
                    // gain, with the coefficients in 2^11 fixed point.
                    int64_t sum = int64_t(r[8 * g + i]) * 2048 + c[i] * y2 + c[8 + i] * y1;
                    // Each earlier residual j feeds lane i through c[8 + i - 1 - j], as in the
                    // microcode's second loop.
                    for (int j = 0; j < i; j++) sum += int64_t(c[8 + i - 1 - j]) * r[8 * g + j];
                    o[8 * g + i] = clamp16(sum >> 11);
                }
            }
        }
        // Keeps the compiler from dropping the loop, whose output is never read.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 16 * kAdpcmFrames);
}
BENCHMARK(BM_HostAdpcm);

// --- Resampling ----------------------------------------------------------------------------

void BM_MicrocodeResample(benchmark::State& state) {
    Fixture& f = fixture();
    const uint32_t pitch = 0xB3A1; // about 1.4 input samples per output
    for (auto _ : state) {
        // Opcode 5 with the state address; w1 packs bit 30, the pitch from bit 14 and 0x400
        // shifted left by 2.
        benchmark::DoNotOptimize(f.run_one((5u << 24) | (kState & 0xFFFFFF), (1u << 30) | (pitch << 14) | (0x400 << 2)));
    }
    state.SetItemsProcessed(state.iterations() * kOutputs);
}
BENCHMARK(BM_MicrocodeResample);

void BM_HostResample(benchmark::State& state) {
    Fixture& f = fixture();
    const uint32_t pitch = 0xB3A1;
    std::vector<int16_t> run = f.samples, out(kOutputs);
    // The four history samples before the input start at zero.
    std::fill(run.begin(), run.begin() + 4, 0);
    std::array<int16_t, 4> history{};
    uint32_t saved_phase = 0;
    for (auto _ : state) {
        uint32_t n = 0, ph = 0;
        for (int j = 0; j < kOutputs; j++) {
            const auto& c = f.taps[ph >> 10];
            const int16_t* s = run.data() + n;
            // Taps are summed in pairs, with a clamp after each pair and again on the total.
            const int32_t a = clamp16(frac_mul(s[0], c[0]) + frac_mul(s[1], c[1]));
            const int32_t b = clamp16(frac_mul(s[2], c[2]) + frac_mul(s[3], c[3]));
            out[j] = clamp16(a + b);
            // The phase advances by 2 x pitch = 0x16742 per output: from 0 the input index steps
            // by 1 (phase 0x6742), then 1 (0xDE84), then 2 (0x245C6 wraps to 0x45C6).
            ph += 2 * pitch;
            n += ph >> 16;
            ph &= 0xFFFF;
        }
        // The four samples from where it stopped and the phase are kept as the next run's state,
        // so the host does the same saving work.
        std::copy(run.begin() + n, run.begin() + n + 4, history.begin());
        saved_phase = ph;
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(history.data());
        benchmark::DoNotOptimize(saved_phase);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kOutputs);
}
BENCHMARK(BM_HostResample);

// --- Envelope mixing -----------------------------------------------------------------------

void BM_MicrocodeEnvelope(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // Opcode 3 with bit 16 set and 2000 in the low half, the start the host uses for side 1;
        // w1 is the state address.
        benchmark::DoNotOptimize(f.run_one((3u << 24) | 0x10000 | 2000, kState & 0xFFFFFF));
    }
    state.SetItemsProcessed(state.iterations() * kOutputs);
}
BENCHMARK(BM_MicrocodeEnvelope);

void BM_HostEnvelope(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<int16_t> voice(f.samples.begin(), f.samples.begin() + kOutputs);
    auto buses = f.buses;
    struct Side {
        int32_t target, high;
        uint32_t low;
        int32_t v[8];
        uint32_t fr[8];
    };
    for (auto _ : state) {
        Side sides[2] = {{20000, 3, 0x4000, {}, {}}, {100, -2, 0x8000, {}, {}}};
        const int32_t initial[2] = {1000, 2000};
        for (int s = 0; s < 2; s++) {
            Side& d = sides[s];
            for (int i = 0; i < 8; i++) {
                // Lane i starts i/8 of a step ahead: side 0's step is 0x34000 (3.25), so lane 4
                // gets 0x8000 x 0x34000 >> 16 = 0x1A000, giving v = 1001 and fr = 0xA000.
                const int64_t pos = (int64_t(initial[s]) << 16) + ((int64_t(0x2000 * i) * ((int64_t(d.high) << 16) + d.low)) >> 16);
                d.v[i] = clamp16(pos >> 16);
                d.fr[i] = uint32_t(pos) & 0xFFFF;
                // A rising side stops at its target and a falling one at its floor.
                d.v[i] = d.high >= 0 ? std::min(d.v[i], d.target) : std::max(d.v[i], d.target);
            }
        }
        for (int g = 0; g < kOutputs / 8; g++) {
            if (g != 0) {
                for (Side& d : sides) {
                    for (int i = 0; i < 8; i++) {
                        // The fraction's carry joins the integer step: side 0, lane 4 has 0xA000 +
                        // 0x4000 = 0xE000, no carry, so 1001 becomes 1004.
                        const uint32_t sum = d.fr[i] + d.low;
                        d.v[i] = clamp16(int64_t(d.v[i]) + d.high + (sum >> 16));
                        d.fr[i] = sum & 0xFFFF;
                        d.v[i] = d.high >= 0 ? std::min(d.v[i], d.target) : std::max(d.v[i], d.target);
                    }
                }
            }
            for (int i = 0; i < 8; i++) {
                const int j = 8 * g + i;
                // Buses 0 and 1 take the two sides at dry gain 0x6000, buses 2 and 3 at wet gain
                // 0x2000.
                const int32_t gains[4] = {frac_mul(sides[0].v[i], 0x6000), frac_mul(sides[1].v[i], 0x6000),
                                          frac_mul(sides[0].v[i], 0x2000), frac_mul(sides[1].v[i], 0x2000)};
                for (int b = 0; b < 4; b++) {
                    // The bus is scaled by 0x7FFF, just under unity, then the voice times its gain
                    // is added, rounded and clamped in one shift.
                    buses[b][j] = clamp16((2 * int64_t(buses[b][j]) * 0x7FFF + 0x8000 + 2 * int64_t(voice[j]) * gains[b]) >> 16);
                }
            }
        }
        benchmark::DoNotOptimize(buses[0].data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kOutputs);
}
BENCHMARK(BM_HostEnvelope);

} // namespace
