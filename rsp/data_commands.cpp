// The audio commands that move bytes or store parameters: zero-fill, transfers to and from
// console RAM, the table load, the envelope parameter cells, the block copy and the loop-state
// address. None checks its fields; every address wraps inside dmem.
#include "commands.h"
#include "dmem_access.h"
#include "dmem_layout.h"

namespace quorix::rsp {
namespace {

constexpr uint32_t kBlockBytes = 16;

uint32_t buffer_address(uint32_t offset) { return layout::kBufferBase + offset; }

// The block routines work in 16-byte steps: always one, then more while the count, less 16 per
// step, stays above 0 (so counts 0 to 16 give one step, 17 gives two).
template <typename Step>
void for_each_block(uint32_t count, Step step) {
    int32_t left = static_cast<int32_t>(count);
    uint32_t done = 0;
    do {
        step(done);
        done += kBlockBytes;
        left -= static_cast<int32_t>(kBlockBytes);
    } while (left > 0);
}

} // namespace

void cmd_zero(AudioCommand cmd) {
    const uint32_t start = buffer_address(cmd.w0 & 0xFFFF);
    for_each_block(cmd.w1 & 0xFFFF, [&](uint32_t done) {
        for (uint32_t k = 0; k < kBlockBytes; k++) {
            store_u8(start + done + k, 0);
        }
    });
}

void cmd_dma_in(const uint8_t* rdram, AudioCommand cmd) {
    dma_to_dmem(rdram, cmd.w1, buffer_address(cmd.w0 & 0xFFF), (cmd.w0 >> 12) & 0xFFF);
}

void cmd_dma_out(uint8_t* rdram, AudioCommand cmd) {
    dma_from_dmem(rdram, cmd.w1, buffer_address(cmd.w0 & 0xFFF), (cmd.w0 >> 12) & 0xFFF);
}

void cmd_load_table(const uint8_t* rdram, AudioCommand cmd) {
    dma_to_dmem(rdram, cmd.w1, layout::kTableArea, cmd.w0 & 0xFFFF);
}

void cmd_set_gain(AudioCommand cmd) {
    const uint32_t set = (cmd.w0 >> 16) & 0xFF;
    const auto value = static_cast<uint16_t>(cmd.w0);
    const auto high = static_cast<uint16_t>(cmd.w1 >> 16);
    const auto low = static_cast<uint16_t>(cmd.w1);
    if ((set & 4) == 0) {
        store_u16(layout::kLeftTarget, value);
        store_u16(layout::kLeftStepHigh, high);
        store_u16(layout::kLeftStepLow, low);
    } else if ((set & 2) == 0) {
        store_u16(layout::kRightTarget, value);
        store_u16(layout::kRightStepHigh, high);
        store_u16(layout::kRightStepLow, low);
    } else {
        store_u16(layout::kInitialLeftVolume, value);
        store_u16(layout::kDryGain, high);
        store_u16(layout::kWetGain, low);
    }
}

void cmd_set_right_step_low(AudioCommand cmd) { store_u16(layout::kRightStepLow, static_cast<uint16_t>(cmd.w1)); }

void cmd_copy(AudioCommand cmd) {
    const uint32_t source = buffer_address(cmd.w0 & 0xFFFF);
    const uint32_t destination = buffer_address(cmd.w1 >> 16);
    // Each step reads its 16 bytes before writing them, ascending, so an overlapping copy
    // re-reads what the step before wrote; the audio effects rely on nothing else.
    for_each_block(cmd.w1 & 0xFFFF, [&](uint32_t done) {
        uint8_t block[kBlockBytes];
        for (uint32_t k = 0; k < kBlockBytes; k++) {
            block[k] = load_u8(source + done + k);
        }
        for (uint32_t k = 0; k < kBlockBytes; k++) {
            store_u8(destination + done + k, block[k]);
        }
    });
}

void cmd_set_loop_state(AudioCommand cmd) { store_u32(layout::kLoopStateAddress, cmd.w1 & kRamAddressMask); }

} // namespace quorix::rsp
