// Save data, progress and the EEPROM: the SaveProgress words and blocks at fixed console
// addresses, the LevelProgress record, the EEPROM layout of the three slots, and the game
// functions that load, save and query progress. Everything here runs on the game thread.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

namespace progress {
inline constexpr uint32_t kLastLevelIndex = 0x800A5870;    // s32
inline constexpr uint32_t kCurrentLevel = 0x800A5874;      // s32, -1 when none
inline constexpr uint32_t kCurrentGroup = 0x800A5878;      // s32 0-6, -1 when none
inline constexpr uint32_t kGroupLevelMasks = 0x800A587C;   // 7 x u32 (game data)
inline constexpr uint32_t kMaskBitImages = 0x800A5898;     // image index per mask bit (game data)
inline constexpr uint32_t kSevenIconPositions = 0x800A58B8; // 7 x (x, y) (game data)
inline constexpr uint32_t kBlock = 0x800A58F0;             // the stored 160-byte progress block
inline constexpr uint32_t kBlockSize = 160;
inline constexpr uint32_t kCurrentRecordWord = 0x800A5990; // address of the current LevelProgress
inline constexpr uint32_t kCurrentFlagByteWord = 0x800A5994;
inline constexpr uint32_t kGroupValue = 0x800A5998;        // s32
inline constexpr uint32_t kTotalValue = 0x800A599C;        // s32
inline constexpr uint32_t kFlagTotal = 0x800A59A0;         // s32
inline constexpr uint32_t kSlotImage = 0x800A59A8;         // the block as the current slot holds it
inline constexpr uint32_t kCurrentSlot = 0x800A5A48;       // s32 0-2
inline constexpr uint32_t kHeaderImage = 0x800A5A4C;       // 8 bytes, EEPROM block 0
inline constexpr uint32_t kCheckKeys = 0x800A5A58;         // 2 x u32 (game data)
inline constexpr uint32_t kTimeUnit = 0x8001B2E0;          // f32: seconds of play per count of a group's time counter
inline constexpr uint32_t kTotalTimeFactor = 0x8001B2E4;   // f32: the counters' sum to the total play time
// Bits 18-25: destinations unlocked, shown as the level icons (the controllable actors keep their
// seen bits there too); bits 30-31: a variant of the player's parts.
inline constexpr uint32_t kUnlockBits = 0x800A5968;
inline constexpr uint32_t kLevelIconBits = kUnlockBits;

// Offsets in the progress block (and the slot image).
inline constexpr uint32_t kGroupCount = 7;
inline constexpr uint32_t kFlagBytes = 0x70;   // 7 x u8, one per group
inline constexpr uint32_t kBitsWord64 = 0x74;  // the word whose low byte is block byte +0x77
inline constexpr uint32_t kBitsWord68 = 0x78;
inline constexpr uint32_t kBitsWord6C = 0x7C;  // bit 0x1: level 5 entered
inline constexpr uint32_t kPackedWord = 0x80;  // bits 23-31 bonus bits, bits 11-22 a 12-bit field
inline constexpr uint32_t kNewGameBytes = 136; // what a new game clears

inline constexpr uint32_t kBonusShift = 23, kFieldShift = 11;

// The player's health words (the player code's).
inline constexpr uint32_t kHealth = 0x8009F700, kMaxHealth = 0x8009F704;
inline constexpr int32_t kFreshHealth = 3;

// Collectibles: n < 80 is worth 1, 80-95 worth 5, 96-99 worth 10; a group holds 200 at most.
inline constexpr int32_t kCollectibles = 100, kFlags = 12, kFullGroupValue = 200;
inline int32_t collectible_value(int32_t n) { return n < 80 ? 1 : (n < 96 ? 5 : 10); }
} // namespace progress

// A group's 16-byte progress record.
namespace LevelProgress {
inline constexpr uint32_t kLow = 0x00;     // u64: collectibles 0-63
inline constexpr uint32_t kHigh = 0x08;    // u32: collectibles 68-99 (bit n - 68)
inline constexpr uint32_t kFlags = 0x0C;   // u16: bits 12-15 collectibles 64-67, bits 0-11 flags
inline constexpr uint32_t kTime = 0x0E;    // u16: saturating time counter
inline constexpr uint32_t kSize = 0x10;
inline constexpr uint16_t kFlagMask = 0x0FFF;
} // namespace LevelProgress

// The 4-Kbit EEPROM: 64 blocks of 8 bytes.
namespace eeprom {
inline constexpr uint32_t kBlockBytes = 8;
inline constexpr uint32_t kHeaderBlock = 0;
inline constexpr uint32_t kSignature = 0x4B574C54;
inline constexpr uint32_t kSignatureOffset = 4; // in the header
inline constexpr uint8_t kSlotUsed = 0x1;
inline constexpr uint32_t kSlots = 3;
inline constexpr uint32_t kBlocksPerSlot = 20;
inline constexpr uint32_t check_block(uint32_t slot) { return 1 + slot; }
inline constexpr uint32_t data_block(uint32_t slot) { return 4 + kBlocksPerSlot * slot; }
// 15 ms of the console's 46.875 MHz OS clock between serial accesses.
inline constexpr uint64_t kAccessGapTicks = 703125;
} // namespace eeprom

} // namespace quorix::game

// ---- Save data and EEPROM ----
DECLARE_GAME_FUNCTION(func_80041890); // waits for a pending controller read and 15 ms
DECLARE_GAME_FUNCTION(func_80041908); // start-up probe -> v0 1 when the header was read
DECLARE_GAME_FUNCTION(func_80041A30); // a0 collectible -> v0 its value
DECLARE_GAME_FUNCTION(func_80041A54); // clears the progress for a new game in memory
DECLARE_GAME_FUNCTION(func_80041A88); // a0 160-byte block -> v0, v1 check words
DECLARE_GAME_FUNCTION(func_80041AD0); // a0 slot (else current) -> v0 1 on success
DECLARE_GAME_FUNCTION(func_80041F08); // a0 slot or -1 -> v0 1 when the fresh slot was written
DECLARE_GAME_FUNCTION(func_80043EF0); // saves the changed blocks -> v0 0 when a write failed
// ---- Progress selection, queries and updates ----
DECLARE_GAME_FUNCTION(func_80042188); // a0 level index: selects level, group, record, flag byte
DECLARE_GAME_FUNCTION(func_80042348); // a0 level number -> v0 first level of its group
DECLARE_GAME_FUNCTION(func_800423B4); // a0 level number -> v0 group
DECLARE_GAME_FUNCTION(func_80042474); // f12 elapsed time
DECLARE_GAME_FUNCTION(func_800424B0); // -> f0 total time
DECLARE_GAME_FUNCTION(func_800425B4); // -> v0 1 when any progress
DECLARE_GAME_FUNCTION(func_80042640); // a0 flag: sets it
DECLARE_GAME_FUNCTION(func_80042710); // a0 collectible: collects it
DECLARE_GAME_FUNCTION(func_8004296C); // a0 flag-byte bit: sets it
DECLARE_GAME_FUNCTION(func_800429C0); // a0 bonus bit: sets it
DECLARE_GAME_FUNCTION(func_80042A28); // a0 flag -> v0 its bit value
DECLARE_GAME_FUNCTION(func_80042A50); // a0 flag, a1 record -> v0 its bit value
DECLARE_GAME_FUNCTION(func_80042AA0); // a0 collectible -> v0 1 when collected
DECLARE_GAME_FUNCTION(func_80042AC8); // a0 collectible, a1 record -> v0 1 when collected
DECLARE_GAME_FUNCTION(func_80042BA0); // a0 flag-byte bit -> v0 its value
DECLARE_GAME_FUNCTION(func_80042BBC); // -> v0 1 when bits 0-6 of the flag byte are set
DECLARE_GAME_FUNCTION(func_80042BD8); // -> v0 number of set bits of the flag byte
DECLARE_GAME_FUNCTION(func_80042C04); // -> v0 bit 0x80 of the flag byte
DECLARE_GAME_FUNCTION(func_80042C18); // sets bit 0x80 of the flag byte
DECLARE_GAME_FUNCTION(func_80042C48); // a0 n -> v0 bit n of the packed word's field
DECLARE_GAME_FUNCTION(func_80042C68); // a0 n: sets bit n of the packed word's field
// ---- Progress pages (class slots and set-up routines of HUD page elements; a0 = the page) ----
DECLARE_GAME_FUNCTION(func_80042CA4); // flag grid set-up
DECLARE_GAME_FUNCTION(func_8004303C); // flag grid state change (a1 state)
DECLARE_GAME_FUNCTION(func_80043190); // flag grid refresh
DECLARE_GAME_FUNCTION(func_80042D1C); // world screen set-up
DECLARE_GAME_FUNCTION(func_8004354C); // world value set-up
DECLARE_GAME_FUNCTION(func_8004328C); // flag total set-up
DECLARE_GAME_FUNCTION(func_800432F0); // flag total refresh
DECLARE_GAME_FUNCTION(func_8004345C); // group value set-up
DECLARE_GAME_FUNCTION(func_800436D0); // group value state change (a1 state)
DECLARE_GAME_FUNCTION(func_8004371C); // watched-word refresh
DECLARE_GAME_FUNCTION(func_800433BC); // shows a1 on a counter page
DECLARE_GAME_FUNCTION(func_800437EC); // shows a1 on a counter page
DECLARE_GAME_FUNCTION(func_8004388C); // total value set-up
DECLARE_GAME_FUNCTION(func_8004396C); // total value refresh
DECLARE_GAME_FUNCTION(func_80043A3C); // total value count-up step
DECLARE_GAME_FUNCTION(func_80043B10); // seven-icon set-up
DECLARE_GAME_FUNCTION(func_80043BA4); // seven-icon draw
DECLARE_GAME_FUNCTION(func_80043C88); // health set-up
DECLARE_GAME_FUNCTION(func_80043CF0); // health refresh
