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

// The standard synthesizer's command set: its commands name their buffers through a separate
// set-buffer command (w0 bits 0-15 input, w1 output << 16 | byte count; with the aux flag the
// envelope mixer's right, aux-left and aux-right buffers instead).
namespace standard {
inline constexpr uint32_t kAdpcm = 0x01000000, kClear = 0x02000000, kEnvMixer = 0x03000000, kLoadBuffer = 0x04000000,
                          kResample = 0x05000000, kSaveBuffer = 0x06000000, kSetBuffer = 0x08000000,
                          kSetVolume = 0x09000000, kMove = 0x0A000000, kLoadAdpcm = 0x0B000000, kMix = 0x0C000000,
                          kInterleave = 0x0D000000, kPoleFilter = 0x0E000000, kSetLoop = 0x0F000000;
// Flags in w0 bits 16-23: init (first command of a state), loop, left and volume (set-volume),
// aux (set-buffer).
inline constexpr uint32_t kInit = 0x01, kLoop = 0x02, kLeft = 0x02, kVolume = 0x04, kAux = 0x08;
// The data-memory buffers: decoder input and resampler output at 0, decoder output at 320, a
// scratch buffer at 640, main left and right, aux left and right (160 samples each).
inline constexpr uint32_t kDecoderIn = 0, kResamplerOut = 0, kDecoderOut = 320, kScratch = 640, kMainLeft = 0x440,
                          kMainRight = 0x580, kAuxLeft = 0x6C0, kAuxRight = 0x800;
} // namespace standard

// Writes a command at ptr and returns the address of the next one.
inline uint32_t emit(uint8_t* rdram, uint32_t ptr, uint32_t w0, uint32_t w1) {
    write_u32(rdram, ptr, w0);
    write_u32(rdram, ptr + 4, w1);
    return ptr + 8;
}

// A standard set-buffer command.
inline uint32_t set_buffer(uint8_t* rdram, uint32_t ptr, uint32_t flags, uint32_t in, uint32_t out, uint32_t count) {
    return emit(rdram, ptr, standard::kSetBuffer | (flags & 0xFF) << 16 | (in & 0xFFFF), (out & 0xFFFF) << 16 | (count & 0xFFFF));
}

} // namespace quorix::game::audio_commands
