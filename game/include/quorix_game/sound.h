// The game's sound layer: effects started by id through play_sound, the table of held effects
// their owners release later, and the per-frame service that stops released ones.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

// A held effect (16 bytes); 144 of them from kTable.
namespace SoundHandle {
inline constexpr uint32_t kTable = 0x800E5090;
inline constexpr uint32_t kCount = 144;
inline constexpr uint32_t kSize = 16;
inline constexpr uint32_t kCountdown = 0x00; // s32, 3 at the start, down to 0
inline constexpr uint32_t kHandle = 0x04;    // u32 music handle, 0 = free
inline constexpr uint32_t kRelease = 0x08;   // s32, -1 held, else the fade of its stop
inline constexpr uint32_t kNextFree = 0x0C;  // s32, -1 ends the free list
} // namespace SoundHandle

namespace SoundLayer {
inline constexpr uint32_t kReleasedCount = 0x800AF314; // s32 released entries not yet stopped
inline constexpr uint32_t kStartingCount = 0x800AF318; // s32 entries whose countdown runs
inline constexpr uint32_t kFreeHead = 0x800AF31C;      // s32, -1 = table full
inline constexpr uint32_t kMute = 0x800AF3F0;          // s32, non-zero: play_sound starts nothing
inline constexpr uint32_t kRomRanges = 0x800AF328;     // (start, end) cartridge address pairs
inline constexpr uint32_t kLastEffect = 161;
} // namespace SoundLayer

} // namespace quorix::game

DECLARE_GAME_FUNCTION(play_sound);     // a0 id, a1 hold, a2 volume, a3 pan -> v0 handle or 0
DECLARE_GAME_FUNCTION(func_80091AA8);  // a0 handle, a1 fade speed: releases its held entries
DECLARE_GAME_FUNCTION(func_8008FC1C);  // the per-frame service
DECLARE_GAME_FUNCTION(func_8008FD0C);  // a0 mute word
DECLARE_GAME_FUNCTION(func_8008FC14);  // a0: nothing
DECLARE_GAME_FUNCTION(func_8008F9D0);  // a0 (start, end) pair, a1 word with the destination, a3 done word or 0 -> v0 bytes
DECLARE_GAME_FUNCTION(func_8008FA24);  // a0 ROM range index, a1, a3 as func_8008F9D0 -> v0 bytes
