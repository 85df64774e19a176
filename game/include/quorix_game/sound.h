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
inline constexpr uint32_t kEffectBank = 0x800E5FE0;  // 5,104 bytes copied from ROM range 0
inline constexpr uint32_t kPointerBank = 0x800E73D0; // 35,312 bytes copied from ROM range 1
inline constexpr uint32_t kSampleData = 0xB09C01A0;  // the samples stay on the cartridge
} // namespace SoundLayer

// A request for a song (16 bytes); a stack of five, entry 0 at the bottom.
namespace MusicRequest {
inline constexpr uint32_t kStack = 0x800E5F90;
inline constexpr uint32_t kPlaces = 5;
inline constexpr uint32_t kSize = 16;
inline constexpr uint32_t kRomRange = 0x00; // s32 index into the ROM range table (song + 2)
inline constexpr uint32_t kHandle = 0x04;   // u32 library handle once started
inline constexpr uint32_t kId = 0x08;       // s32
inline constexpr uint32_t kMarker = 0x0C;   // s32, negative = from the beginning
} // namespace MusicRequest

namespace SongState {
inline constexpr uint32_t kCount = 0x800AF320;        // s32 requests on the stack
inline constexpr uint32_t kNextId = 0x800AF324;       // s32
inline constexpr uint32_t kState = 0x800AF3F4;        // s32: 0 started, 1 stopping, 2 loading, 3 reload, 4 change
inline constexpr uint32_t kHandle = 0x800AF3F8;       // u32 current song
inline constexpr uint32_t kSongBuffer = 0x800EFDC0;   // 27,800 bytes
inline constexpr uint32_t kCopyDone = 0x800F6A58;     // s32 done word of the song copy
inline constexpr uint32_t kWaveOn = 0x800E5990;       // s32[192]
inline constexpr uint32_t kWaveLevel = 0x800E5C90;    // s32[192]: 0 silent, 128 full, negative falling
inline constexpr uint32_t kRememberedMix = 0x800AF310; // u32 WaveMixRecord
inline constexpr uint32_t kWaves = 192;
inline constexpr int32_t kStarted = 0, kStopping = 1, kLoading = 2, kReload = 3, kChange = 4;
} // namespace SongState

// Which waves of a song are brought in or muted (0x61C bytes).
namespace WaveMixRecord {
inline constexpr uint32_t kSize = 0x61C;
inline constexpr uint32_t kEnable = 0x018;  // s32[192]
inline constexpr uint32_t kDisable = 0x318; // s32[192]
inline constexpr uint32_t kSong = 0x618;    // s32
} // namespace WaveMixRecord

} // namespace quorix::game

DECLARE_GAME_FUNCTION(func_80091220);  // a0 song, a1 marker -> v0 request id
DECLARE_GAME_FUNCTION(func_800912A4);  // a0 song, a1 marker
DECLARE_GAME_FUNCTION(func_80091304);  // a0 request id (negative: the top)
DECLARE_GAME_FUNCTION(func_800913F0);  // removes the top request
DECLARE_GAME_FUNCTION(func_800911CC);  // a0 request id -> v0 stack index or -1
DECLARE_GAME_FUNCTION(func_800907B0);  // a0 requested song state
DECLARE_GAME_FUNCTION(func_80091410);  // f12 fraction: the song's volume
DECLARE_GAME_FUNCTION(func_80091474);  // f12 fraction: effects master volume
DECLARE_GAME_FUNCTION(func_800914A8);  // f12 fraction: songs and effects master volume
DECLARE_GAME_FUNCTION(func_80091C98);  // every wave's volume scale to unity
DECLARE_GAME_FUNCTION(func_80091BFC);  // a0 WaveMixRecord: applies its flags
DECLARE_GAME_FUNCTION(func_80091CD8);  // a0 WaveMixRecord: the per-frame fade step
DECLARE_GAME_FUNCTION(func_80091DD8);  // a0 WaveMixRecord: set-up
DECLARE_GAME_FUNCTION(func_80091BD4);  // a0 WaveMixRecord, a1 wave: enable
DECLARE_GAME_FUNCTION(func_80091BE8);  // a0 WaveMixRecord, a1 wave: disable
DECLARE_GAME_FUNCTION(func_80091F2C);  // as func_80091BD4
DECLARE_GAME_FUNCTION(func_80091F40);  // as func_80091BE8
DECLARE_GAME_FUNCTION(func_80091F54);  // a0 mode (0 or -1)
DECLARE_GAME_FUNCTION(func_8008FA88);  // the sound layer's start-up
DECLARE_GAME_FUNCTION(play_sound);     // a0 id, a1 hold, a2 volume, a3 pan -> v0 handle or 0
DECLARE_GAME_FUNCTION(func_80091AA8);  // a0 handle, a1 fade speed: releases its held entries
DECLARE_GAME_FUNCTION(func_8008FC1C);  // the per-frame service
DECLARE_GAME_FUNCTION(func_8008FD0C);  // a0 mute word
DECLARE_GAME_FUNCTION(func_8008FC14);  // a0: nothing
DECLARE_GAME_FUNCTION(func_8008F9D0);  // a0 (start, end) pair, a1 word with the destination, a3 done word or 0 -> v0 bytes
DECLARE_GAME_FUNCTION(func_8008FA24);  // a0 ROM range index, a1, a3 as func_8008F9D0 -> v0 bytes
