// Readers of the game's data: the LZ block decompressor, the chunk format of the ROM's level data
// (tag, size including the 8-byte header, payload), the unaligned value readers, and the object
// properties through which an object record sets fields or calls setters of a new object.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

// One record of the game's decompression parameter table (only three fields are used).
namespace LzParams {
inline constexpr uint32_t kBias = 0x02, kShift = 0x08, kMask = 0x0E, kSize = 16;  // u16, s32, u16
inline constexpr uint32_t kTable = 0x800AF720;
} // namespace LzParams

namespace Chunk {
inline constexpr uint32_t kTag = 0x0, kSize = 0x4, kHeaderSize = 8;
}

// One entry of the property descriptor table, indexed by property index.
namespace PropertyDescriptor {
inline constexpr uint32_t kKind = 0x0, kOffset = 0x4, kHandler = 0x8, kSize = 12;
inline constexpr uint32_t kTable = 0x800ACA24;
} // namespace PropertyDescriptor

} // namespace quorix::game

DECLARE_GAME_FUNCTION(decompress);           // a0 LzParams, a1 source length, a2 source, a3 output length, sp+16 output
DECLARE_GAME_FUNCTION(read_vec3f);           // a0 cursor word, a1 Vec3f out
DECLARE_GAME_FUNCTION(read_s16_unaligned_);  // a0 cursor word -> v0 0..65535
DECLARE_GAME_FUNCTION(read_f32_unaligned);   // a0 cursor word -> f0
DECLARE_GAME_FUNCTION(read_s32_unaligned);   // a0 cursor word -> v0
DECLARE_GAME_FUNCTION(func_80085D04);        // a0 cursor word, a1 position out, a2 rotation out
DECLARE_GAME_FUNCTION(func_80085D94);        // a0 cursor word, a1 count out, a2 array out, sp+16 scratch flag
DECLARE_GAME_FUNCTION(func_80085530);        // a0 ROM cursor word -> v0 new position (skips a chunk)
DECLARE_GAME_FUNCTION(func_80085584);        // a0 ROM cursor word, a1 payload out (second heap)
DECLARE_GAME_FUNCTION(func_8008561C);        // a0 from ROM, a1 cursor word, a2 tag -> v0 1 when it matched
DECLARE_GAME_FUNCTION(func_80085978);        // a0 property index, a1 cursor word, a2 object -> v0 1
DECLARE_GAME_FUNCTION(func_80085C68);        // a0 cursor word, a1 object: a property chunk
DECLARE_GAME_FUNCTION(func_80087554);        // load slots: a0 object, a1 ROM cursor word, a2 record
DECLARE_GAME_FUNCTION(func_80087E88);
DECLARE_GAME_FUNCTION(func_80087D4C);
DECLARE_GAME_FUNCTION(func_80087BF8);
