// The game's sound layer: effects started by id through play_sound, the table of held effects
// their owners release later, and the per-frame service that stops released ones.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"
#include "quorix_game/object.h"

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

// A sound placed in the world (64 bytes): a node of the world's emitter pool, on the list whose
// head is kListHead of the world.
namespace SoundEmitter {
inline constexpr uint32_t kSize = 64;
inline constexpr uint32_t kNext = 0x00;
inline constexpr uint32_t kBaseVolume = 0x04;   // f32
inline constexpr uint32_t kHandle = 0x08;       // u32 music handle, 0 none
inline constexpr uint32_t kEffect = 0x0C;       // s32 effect id
inline constexpr uint32_t kPoint = 0x10;        // Vec3f, the source when kFollowed is 0
inline constexpr uint32_t kFollowed = 0x1C;     // u32 GameObject or 0
inline constexpr uint32_t kFar = 0x20;          // f32
inline constexpr uint32_t kNear = 0x24;         // f32
inline constexpr uint32_t kStartTime = 0x28;    // f32 game time
inline constexpr uint32_t kFlags = 0x2C;
inline constexpr uint32_t kVolume = 0x30;       // s32
inline constexpr uint32_t kPan = 0x34;          // s32
inline constexpr uint32_t kFrequency = 0x38;    // f32 semitones
inline constexpr uint32_t kFadeStep = 0x3C;     // f32, 0 none
inline constexpr uint32_t kLoop = 0x80000000, kRestart = 0x40000000, kStarted = 0x20000000, kStopRequested = 0x10000000;
// The world's list head (GameWorld +0x158) and the silence flag.
inline constexpr uint32_t kListHead = 0x158;
inline constexpr uint32_t kSilence = 0x800AF3FC; // s32, non-zero: every emitter counts as out of range
// The message a followed object gets when its emitter's effect has ended.
inline constexpr uint32_t kEndedMessage = 12;
} // namespace SoundEmitter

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
DECLARE_GAME_FUNCTION(func_8008FEB4);  // a0 Vec3f -> f0 distance from the listener
DECLARE_GAME_FUNCTION(func_8008FD18);  // f12 distance, a1 source, a2 volume out, a3 pan out, sp+16 base, sp+20 far, sp+24 near
DECLARE_GAME_FUNCTION(func_8008FF30);  // a0 source, a1 volume out, a2 pan out, a3 f32 base, sp+16 far, sp+20 near
DECLARE_GAME_FUNCTION(func_800901D4);  // a0 node or 0, a1 source, a2 id, a3 loop, sp+16 far, sp+20 near, sp+24 base
DECLARE_GAME_FUNCTION(func_80090134);  // a0 world -> v0 zeroed node at the list head, or 0
DECLARE_GAME_FUNCTION(func_8009018C);  // a0 node, a1 world: releases it into the pool
DECLARE_GAME_FUNCTION(func_8009067C);  // a0 world, a1 id, a2 loop, a3 object, sp+16 far, sp+20 near, sp+24 base -> v0 node or 0
DECLARE_GAME_FUNCTION(func_80090538);  // a0 world, a1 id, a2 loop, a3 point, sp+16 far, sp+20 near, sp+24 base -> v0 node or 0
DECLARE_GAME_FUNCTION(func_80090494);  // a0 holder word, a1 steps: fade out and let go
DECLARE_GAME_FUNCTION(func_800904E4);  // a0 holder word: stop now and let go
DECLARE_GAME_FUNCTION(func_80091068);  // a0 node, a1 f32 bits: base volume
DECLARE_GAME_FUNCTION(func_80091060);  // a0 node, a1 f32 bits: frequency offset
DECLARE_GAME_FUNCTION(func_80091024);  // silences every emitter
DECLARE_GAME_FUNCTION(func_80091054);  // ends the silence
DECLARE_GAME_FUNCTION(func_8009099C);  // a0 world: the per-step sound tick
DECLARE_GAME_FUNCTION(func_800914DC);  // a0 world: the impact sounds of the step's contacts
DECLARE_GAME_FUNCTION(func_800911B0);  // a0 contact-sound index -> v0 effect id
DECLARE_GAME_FUNCTION(func_8008FA88);  // the sound layer's start-up
DECLARE_GAME_FUNCTION(play_sound);     // a0 id, a1 hold, a2 volume, a3 pan -> v0 handle or 0
DECLARE_GAME_FUNCTION(func_80091AA8);  // a0 handle, a1 fade speed: releases its held entries
DECLARE_GAME_FUNCTION(func_8008FC1C);  // the per-frame service
DECLARE_GAME_FUNCTION(func_8008FD0C);  // a0 mute word
DECLARE_GAME_FUNCTION(func_8008FC14);  // a0: nothing
DECLARE_GAME_FUNCTION(func_8008F9D0);  // a0 (start, end) pair, a1 word with the destination, a3 done word or 0 -> v0 bytes
DECLARE_GAME_FUNCTION(func_8008FA24);  // a0 ROM range index, a1, a3 as func_8008F9D0 -> v0 bytes

namespace quorix::game {

// Starts a positional sound (func_8009067C): effect `id` in `world`, looping (1) or played once
// (0), following `object`, with its audible range and two parameters as f32 bits. Returns the
// emitter, or 0 when the world's emitter pool is empty.
inline uint32_t positional_sound(uint8_t* rdram, mivora_context* ctx, uint32_t world, uint32_t id, uint32_t looping,
                                 uint32_t object, uint32_t range, uint32_t first, uint32_t second) {
    return call_with_stack(rdram, ctx, func_8009067C, {world, id, looping, object, range, first, second});
}
// The same at an object in its own world, with the range and both parameters read from the
// game's data at the three addresses given.
inline uint32_t object_sound(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t id, uint32_t looping,
                             uint32_t range_at, uint32_t first_at, uint32_t second_at) {
    return positional_sound(rdram, ctx, read_u32(rdram, object + GameObject::kWorld), id, looping, object,
                            read_u32(rdram, range_at), read_u32(rdram, first_at), read_u32(rdram, second_at));
}

} // namespace quorix::game
