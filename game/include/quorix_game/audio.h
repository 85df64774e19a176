// The audio path's shared records and small routines: the bump allocator every synthesizer and
// music-library block comes from, the doubly linked lists of the synthesizer's voices, and the
// arithmetic routines the synthesizer and the library share.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

// AudioHeap (16 bytes). The music library's own heap is the one at kMusicHeap.
namespace AudioHeap {
inline constexpr uint32_t kStart = 0x00;  // u32, base rounded up to 16
inline constexpr uint32_t kNext = 0x04;   // u32, next free address
inline constexpr uint32_t kLength = 0x08; // s32, usable bytes from kStart
inline constexpr uint32_t kCount = 0x0C;  // s32, always 0
inline constexpr uint32_t kMusicHeap = 0x800BEB20;
} // namespace AudioHeap

// The link at the start of every listed record and of every list head; 0 ends a list.
namespace ListLink {
inline constexpr uint32_t kNext = 0x00;
inline constexpr uint32_t kPrev = 0x04;
} // namespace ListLink

} // namespace quorix::game

DECLARE_GAME_FUNCTION(alHeapInit);       // a0 heap, a1 base, a2 length
DECLARE_GAME_FUNCTION(alHeapDBAlloc);    // a2 heap, a3 count, sp+16 element size -> v0 block
DECLARE_GAME_FUNCTION(alLink);           // a0 element, a1 element to insert after
DECLARE_GAME_FUNCTION(alUnlink);         // a0 element
DECLARE_GAME_FUNCTION(__divdi3_mivora);  // a0:a1 a, a2:a3 b (signed) -> v0:v1 a / b toward zero
DECLARE_GAME_FUNCTION(_frexpf);          // f12 f64 x, a2 exponent address -> f0 f64 mantissa
DECLARE_GAME_FUNCTION(_ldexpf);          // f12 f64 x, a2 n -> f0 f64
