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

// PtrBank: a sample bank, relocated once (flag bit 31).
namespace PtrBank {
inline constexpr uint32_t kFlags = 0x10;      // u32, bit 31 once relocated
inline constexpr uint32_t kWaveCount = 0x20;  // s32
inline constexpr uint32_t kBaseNotes = 0x24;  // u32, one byte per wave
inline constexpr uint32_t kPitches = 0x28;    // u32, one word per wave: fine-tune byte, then f32 semitones
inline constexpr uint32_t kWaves = 0x2C;      // u32, one WaveRecord address per wave
inline constexpr uint32_t kRelocated = 0x80000000;
} // namespace PtrBank

// WaveRecord: one compressed sample as the synthesizer plays it.
namespace WaveRecord {
inline constexpr uint32_t kData = 0x00;      // u32, sample data (cartridge) address
inline constexpr uint32_t kLength = 0x04;    // s32, bytes
inline constexpr uint32_t kType = 0x08;      // u8, 0 = ADPCM with a codebook
inline constexpr uint32_t kRelocated = 0x09; // u8
inline constexpr uint32_t kLoop = 0x0C;      // u32, loop record or 0
inline constexpr uint32_t kBook = 0x10;      // u32, ADPCM codebook (type 0)
inline constexpr uint32_t kTypeAdpcm = 0;
// A data address whose top byte is this is served by the second PI handle and is not relocated.
inline constexpr uint32_t kSecondHandleTag = 0xFF;
} // namespace WaveRecord

} // namespace quorix::game

DECLARE_GAME_FUNCTION(__MusIntRemapPtrs_00008510);     // a0 first word, a1 base, a2 count
DECLARE_GAME_FUNCTION(__MusIntRemapPtrBank_00008008);  // a0 PtrBank, a1 wave data address
DECLARE_GAME_FUNCTION(alHeapInit);       // a0 heap, a1 base, a2 length
DECLARE_GAME_FUNCTION(alHeapDBAlloc);    // a2 heap, a3 count, sp+16 element size -> v0 block
DECLARE_GAME_FUNCTION(alLink);           // a0 element, a1 element to insert after
DECLARE_GAME_FUNCTION(alUnlink);         // a0 element
DECLARE_GAME_FUNCTION(__divdi3_mivora);  // a0:a1 a, a2:a3 b (signed) -> v0:v1 a / b toward zero
DECLARE_GAME_FUNCTION(_frexpf);          // f12 f64 x, a2 exponent address -> f0 f64 mantissa
DECLARE_GAME_FUNCTION(_ldexpf);          // f12 f64 x, a2 n -> f0 f64
