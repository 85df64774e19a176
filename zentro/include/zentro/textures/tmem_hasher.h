// The identity of a texture loaded into TMEM. Texture packs store these hashes on disk, keyed by
// the version they were made with, so every version must keep giving the same value bit for bit.
// Only the bytes the texture occupies take part: the same texture hashes alike whatever else
// TMEM holds. Pure; callable from any thread.
#pragma once

#include <cstdint>

#include "zentro/base/draw_call.h"

namespace Zentro {

struct TMEMHasher {
    static constexpr uint32_t kTMEMSize = 4096;
    // The version the interpreter hashes with; packs may name any from 0 up to it.
    static constexpr uint32_t kCurrentVersion = 5;

    // `tmem` holds 4096 bytes as loaded. `tlut` is non-zero for colour-indexed textures that
    // read their colours from the lookup table in the upper half of TMEM.
    // Versions: 0 and 1 hash the texture as one contiguous range; 2 row by row when rows have
    // gaps; 3 treats colour-indexed TMEM as 2048 bytes; 4 takes the last partial word of odd rows
    // from the swapped halves; 5 hashes only the lookup-table entries the texels use.
    static uint64_t hash(const uint8_t* tmem, const LoadTile& tile, uint16_t width, uint16_t height, uint32_t tlut,
                         uint32_t version);
};

} // namespace Zentro
