// Shared set-up of the audio microcode tests: console RAM, a routine table and constant vectors
// planted in dmem as an audio task's data would bring them, command lists written to console
// RAM, and dmem readers of the tests' own (independent of the microcode's accessors).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "mivora/rsp.h"
#include "quorix_rsp/asp_main.h"
#include "quorix_test/console_ram.h"

namespace audio_test {

// The routine entries of the command set.
inline constexpr uint16_t kNopEntry = 0x10EC, kNopEntryToo = 0x17D4, kZeroEntry = 0x119C, kDmaInEntry = 0x11C8,
                          kDmaOutEntry = 0x1208, kLoadTableEntry = 0x1248, kSetGainEntry = 0x127C,
                          kRightStepLowEntry = 0x12B0, kInterleaveEntry = 0x12D4, kCopyEntry = 0x1348,
                          kLoopStateEntry = 0x1384, kAdpcmEntry = 0x139C, kResampleEntry = 0x17EC,
                          kEnvMixEntry = 0x1A64, kMixEntry = 0x1C84;

// Opcodes as the synthesizer writes them.
enum Opcode : uint32_t {
    kOpNop = 0,
    kOpAdpcm = 1,
    kOpZero = 2,
    kOpEnvMix = 3,
    kOpDmaIn = 4,
    kOpResample = 5,
    kOpDmaOut = 6,
    kOpSetGain = 9,
    kOpCopy = 10,
    kOpLoadTable = 11,
    kOpMix = 12,
    kOpInterleave = 13,
    kOpPoleFilter = 14,
    kOpSetLoopState = 15,
};

inline constexpr uint32_t kBufferBase = 0x4F0;
inline constexpr uint32_t kAudioMicrocode = 0x80001560;

struct Cmd {
    uint32_t w0;
    uint32_t w1;
};
inline Cmd cmd(uint32_t opcode, uint32_t w0_fields, uint32_t w1) { return {(opcode << 24) | w0_fields, w1}; }

// dmem as the tests read it: byte A at A ^ 3, big-endian halfwords.
inline uint8_t dm_u8(uint32_t a) { return dmem[(a & 0xFFF) ^ 3]; }
inline void dm_set_u8(uint32_t a, uint8_t v) { dmem[(a & 0xFFF) ^ 3] = v; }
inline int16_t dm_s16(uint32_t a) { return static_cast<int16_t>((dm_u8(a) << 8) | dm_u8(a + 1)); }
inline void dm_set_s16(uint32_t a, int32_t v) {
    dm_set_u8(a, static_cast<uint8_t>(static_cast<uint32_t>(v) >> 8));
    dm_set_u8(a + 1, static_cast<uint8_t>(v));
}
inline uint32_t dm_u32(uint32_t a) {
    return (static_cast<uint32_t>(static_cast<uint16_t>(dm_s16(a))) << 16) | static_cast<uint16_t>(dm_s16(a + 2));
}
inline void dm_set_u32(uint32_t a, uint32_t v) {
    dm_set_s16(a, static_cast<int32_t>(v >> 16));
    dm_set_s16(a + 2, static_cast<int32_t>(v & 0xFFFF));
}
inline std::vector<uint8_t> dm_snapshot() {
    std::vector<uint8_t> out(0x1000);
    for (uint32_t a = 0; a < 0x1000; a++) out[a] = dm_u8(a);
    return out;
}

// dmem addresses that differ from `before`, leaving out the command buffer (0x2B0-0x3EF),
// which every run refills.
inline std::vector<uint32_t> changed_outside_command_buffer(const std::vector<uint8_t>& before) {
    std::vector<uint32_t> changed;
    for (uint32_t a = 0; a < 0x1000; a++) {
        if ((a < 0x2B0 || a >= 0x3F0) && dm_u8(a) != before[a]) changed.push_back(a);
    }
    return changed;
}

// A sample buffer at an offset from the buffer base.
inline int16_t sample(uint32_t offset, uint32_t i) { return dm_s16(kBufferBase + offset + 2 * i); }
inline void set_sample(uint32_t offset, uint32_t i, int32_t v) { dm_set_s16(kBufferBase + offset + 2 * i, v); }

// The tests' own arithmetic, from the formulas: clamp to 16 bits, the fractional multiply and
// the bus mix rule.
inline int32_t clamp16(int64_t x) { return static_cast<int32_t>(x < -32768 ? -32768 : (x > 32767 ? 32767 : x)); }
inline int32_t frac_mul(int32_t a, int32_t b) { return clamp16((2 * static_cast<int64_t>(a) * b + 0x8000) >> 16); }
inline int16_t bus_mix(int32_t bus, int32_t k, int32_t source, int32_t gain) {
    int64_t acc = 2 * static_cast<int64_t>(bus) * k + 0x8000;
    acc += 2 * static_cast<int64_t>(source) * gain;
    return static_cast<int16_t>(clamp16(acc >> 16));
}

// The constant vectors of the task data in the form the Parts of the audio path describe, so
// that the reduced formulas hold: ADPCM masks and multipliers that bring each nibble to the top
// of its lane, output scale 0x20 and residual weight 0x800 (codebook in 1.11), resampler lanes
// A = 2, 4, .., 16, B = 1, C0 = 0, C2 = 2, C4 = 8 and one-hot selectors, envelope lanes U = 1 and
// F = 0x2000 i, and a bus factor K.
struct TaskConstants {
    uint16_t masks[4] = {0xF000, 0x0F00, 0x00F0, 0x000F};
    int16_t multipliers[4] = {1, 16, 256, 4096};
    int16_t vector050[8] = {0, 0x20, 2, 0x800, 8, 0x7FFF, 0, 0};
    int16_t lane_a[8] = {2, 4, 6, 8, 10, 12, 14, 16};
    int16_t lane_b[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint16_t selectors[4][8] = {{1, 0, 0, 0, 1, 0, 0, 0}, {0, 1, 0, 0, 0, 1, 0, 0},
                                {0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 0, 1, 0, 0, 0, 1}};
    uint16_t envelope_f[8] = {0, 0x2000, 0x4000, 0x6000, 0x8000, 0xA000, 0xC000, 0xE000};

    void plant() const {
        for (uint32_t j = 0; j < 4; j++) {
            dm_set_s16(0x020 + 2 * j, masks[j]);
            dm_set_s16(0x028 + 2 * j, multipliers[j]);
        }
        for (uint32_t i = 0; i < 8; i++) {
            dm_set_s16(0x030 + 2 * i, lane_a[i]);
            dm_set_s16(0x040 + 2 * i, lane_b[i]);
            dm_set_s16(0x050 + 2 * i, vector050[i]);
            for (uint32_t s = 0; s < 4; s++) dm_set_s16(0x060 + 16 * s + 2 * i, selectors[s][i]);
            dm_set_s16(0x0A0 + 2 * i, envelope_f[i]);
        }
    }
    int32_t k1() const { return vector050[1]; }
    int32_t k3() const { return vector050[3]; }
    int32_t bus_factor() const { return vector050[5]; }
};

// The routine table of the task data: every opcode of the synthesizer routed to its routine,
// opcode 0 to the no-op at 0x10EC and the pole filter to an entry that names no routine.
inline void plant_routine_table() {
    const uint16_t table[16] = {kNopEntry, kAdpcmEntry, kZeroEntry, kEnvMixEntry, kDmaInEntry, kResampleEntry,
                                kDmaOutEntry, 0, 0, kSetGainEntry, kCopyEntry, kLoadTableEntry,
                                kMixEntry, kInterleaveEntry, 0x1000, kLoopStateEntry};
    for (uint32_t op = 0; op < 16; op++) dm_set_s16(2 * op, table[op]);
}
inline void set_table_entry(uint32_t opcode, uint16_t entry) { dm_set_s16(2 * opcode, entry); }

class AudioTaskTest : public testing::Test {
protected:
    static constexpr uint32_t kList = 0x80200000;

    void SetUp() override {
        std::memset(dmem, 0, sizeof(dmem));
        plant_routine_table();
        constants = TaskConstants{};
        constants.plant();
    }

    // Writes the list at `at` in console RAM and points the task record's copy at it.
    void place_list(const std::vector<Cmd>& list, uint32_t at = kList) {
        for (size_t i = 0; i < list.size(); i++) {
            ram.set_word(at + static_cast<uint32_t>(8 * i), list[i].w0);
            ram.set_word(at + static_cast<uint32_t>(8 * i) + 4, list[i].w1);
        }
        set_task(at, static_cast<uint32_t>(8 * list.size()));
    }
    static void set_task(uint32_t data_ptr, uint32_t data_size) {
        dm_set_u32(0xFF0, data_ptr);
        dm_set_u32(0xFF4, data_size);
    }
    int run(const std::vector<Cmd>& list) {
        place_list(list);
        return quorixAspMain(ram, kAudioMicrocode);
    }
    int run_planted() { return quorixAspMain(ram, kAudioMicrocode); }

    // Big-endian halfwords in console RAM.
    void set_ram_samples(uint32_t addr, const std::vector<int16_t>& v) {
        for (size_t i = 0; i < v.size(); i++) ram.set_half(addr + static_cast<uint32_t>(2 * i), static_cast<uint16_t>(v[i]));
    }
    std::vector<int16_t> ram_samples(uint32_t addr, size_t n) const {
        std::vector<int16_t> out(n);
        for (size_t i = 0; i < n; i++) out[i] = static_cast<int16_t>(ram.half(addr + static_cast<uint32_t>(2 * i)));
        return out;
    }

    quorix_test::ConsoleRam ram;
    TaskConstants constants;
};

} // namespace audio_test
