// The console SDK's graphics-utility matrix routines (the gu family) as the game carries them,
// and the layout of the console's fixed-point matrix that display lists load.
//
// Float matrices are 16 f32, row-major (element [r][c] at byte 4 x (4r + c)); points are row
// vectors, so a translation sits in row 3. A float argument after a pointer travels as its bit
// pattern in an integer register.
#pragma once

#include "quorix_game/game_function.h"

namespace quorix::game {

// FixedMtx: 64 bytes. Each element is a signed 16.16 value e; words 0-7 hold the integer halves
// (e >> 16) and words 8-15 the fraction halves (e & 0xFFFF), two elements per word in row-major
// order, the even column in the upper 16 bits.
namespace FixedMtx {
inline constexpr uint32_t kIntegerWords = 0x00, kFractionWords = 0x20, kSize = 0x40;
// Offset of the word holding the integer half of element [r][c] (add kFractionWords for its
// fraction half); the even column sits in the upper halfword.
constexpr uint32_t word_of(int r, int c) { return static_cast<uint32_t>(4 * (2 * r + c / 2)); }
} // namespace FixedMtx

namespace Mtx4f {
inline constexpr uint32_t kSize = 0x40;
constexpr uint32_t at(int r, int c) { return static_cast<uint32_t>(4 * (4 * r + c)); }
} // namespace Mtx4f

// Seed of guRandom (game data; its starting value comes from the ROM).
inline constexpr uint32_t kGuRandomSeed = 0x800188C0;

} // namespace quorix::game

DECLARE_GAME_FUNCTION(guMtxIdentF);     // a0 float matrix
DECLARE_GAME_FUNCTION(guMtxIdent);      // a0 FixedMtx
DECLARE_GAME_FUNCTION(guMtxF2L);        // a0 float source, a1 FixedMtx destination
DECLARE_GAME_FUNCTION(guMtxL2F);        // a0 float destination, a1 FixedMtx source
DECLARE_GAME_FUNCTION(guMtxCatF);       // a0 m, a1 n, a2 result = m x n (result may be m or n)
DECLARE_GAME_FUNCTION(guMtxCatL);       // the same on FixedMtx
DECLARE_GAME_FUNCTION(guMtxXFMF);       // a0 matrix, a1-a3 x y z bits, sp+0x10..0x18 result addresses
DECLARE_GAME_FUNCTION(guMtxXFML);       // the same with a FixedMtx
DECLARE_GAME_FUNCTION(guTranslateF);    // a0 float matrix, a1-a3 x y z bits
DECLARE_GAME_FUNCTION(guTranslate);     // a0 FixedMtx, a1-a3 x y z bits
DECLARE_GAME_FUNCTION(guScaleF);        // a0 float matrix, a1-a3 x y z bits
DECLARE_GAME_FUNCTION(guScale);         // a0 FixedMtx, a1-a3 x y z bits
DECLARE_GAME_FUNCTION(guPerspectiveF);  // a0 matrix, a1 u16 norm address or 0, a2 fovy, a3 aspect, sp near far scale
DECLARE_GAME_FUNCTION(guPerspective);   // the same into a FixedMtx
DECLARE_GAME_FUNCTION(guRandom);        // -> v0 next pseudo-random u32
