// Writing audio commands into the command list: two big-endian words per command at a console
// address, shared by the synthesizer's stages.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game::audio_commands {

inline constexpr uint32_t kDecodeAdpcm = 0x01000000, kZero = 0x02000000, kEnvMix = 0x03000000, kDmaIn = 0x04000000,
                          kResample = 0x05000000, kDmaOut = 0x06000000, kSetGain = 0x09000000, kCopy = 0x0A000000,
                          kLoadTable = 0x0B000000, kMix = 0x0C000000, kInterleave = 0x0D000000,
                          kSetLoopState = 0x0F000000;

// Writes a command at ptr and returns the address of the next one.
inline uint32_t emit(uint8_t* rdram, uint32_t ptr, uint32_t w0, uint32_t w1) {
    write_u32(rdram, ptr, w0);
    write_u32(rdram, ptr + 4, w1);
    return ptr + 8;
}

} // namespace quorix::game::audio_commands
