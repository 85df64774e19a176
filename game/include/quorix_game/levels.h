// Level requests and level changes: the request words game code posts, and the carry-over of
// object state between visits to levels of one group.
#pragma once

#include <cstdint>

#include "quorix_game/engine.h"
#include "quorix_game/game_function.h"

namespace quorix::game {

// LevelRequest: four s32 words; -1 in the first three means none (the first is the engine's
// pending-change word).
namespace LevelRequest {
inline constexpr uint32_t kKind = kLevelRequestWord, kLevel = 0x800AF5F4, kEntrance = 0x800AF5F8, kExtra = 0x800AF5FC;
inline constexpr int32_t kNone = -1, kPlain = 0, kWithinGroup = 1;
} // namespace LevelRequest

namespace level_change {
inline constexpr uint32_t kRedirectFlag = 0x800AB680;       // set by an object behaviour
inline constexpr int32_t kRedirectLevel = 5, kRedirectEntrance = 477;
inline constexpr uint32_t kMasterVolume = 0x8001DA20;       // f32 (game data)
inline constexpr uint32_t kEntranceReloads = 0x69;          // byte of an entrance's start object
inline constexpr uint32_t kPlayerControlRecord = 0x510;     // player: record whose +0x08 is the actor to control
inline constexpr uint32_t kControlledActor = 0x08;
inline constexpr uint32_t kPlayerAnimationMode = 7;
inline constexpr uint32_t kRumbleReset = 4;
} // namespace level_change

// CarryRecord: one offered object state, on the second heap while a change runs.
namespace CarryRecord {
inline constexpr uint32_t kKey = 0x0, kSize = 0x4, kState = 0x8, kNext = 0xC, kBytes = 16;
}

// CarryOverBlock: total size, entry count, 12-byte entries, then the entries' data.
namespace CarryOverBlock {
inline constexpr uint32_t kTotal = 0x0, kCount = 0x4, kEntries = 0x8;
inline constexpr uint32_t kEntryKey = 0x0, kEntrySize = 0x4, kEntryOffset = 0x8, kEntryBytes = 12;
inline constexpr uint32_t kStateKey = 0x0, kStateSize = 0x4, kStateHeader = 8;
inline constexpr int32_t kUsed = -1;
} // namespace CarryOverBlock

// Carry slots of body classes and the body's carry selector.
namespace carry_slots {
inline constexpr uint32_t kSave = 0x94, kRestore = 0x98;
inline constexpr uint32_t kSelector = 0x1EC;  // PhysicsBody: offered in mode 0 unless 0 or 1
} // namespace carry_slots

} // namespace quorix::game

DECLARE_GAME_FUNCTION(func_80088934);   // a0 level: plain change with the music silenced
DECLARE_GAME_FUNCTION(func_800958A0);   // -> v0 CarryRecord list of the current world or 0
DECLARE_GAME_FUNCTION(func_80095930);   // a0 bodies, a1 count, a2 head, a3 all -> v0 new head
DECLARE_GAME_FUNCTION(func_80095A48);   // a0 CarryOverBlock, a1 level id: restores and uses up
DECLARE_GAME_FUNCTION(func_80095B54);   // a0 old block, a1 list, a2 level id -> v0 new block or 0
DECLARE_GAME_FUNCTION(func_80095A08);   // a0 world, a1 key -> v0 first root body with the key
// Services of later issues the change calls.
DECLARE_GAME_FUNCTION(func_8009DF9C);   // a0 entrance -> v0 its start object in the current world
DECLARE_GAME_FUNCTION(func_8006CAF8);   // a0 actor: gives it control
DECLARE_GAME_FUNCTION(func_8006CA6C);   // releases control: no actor of the roster is steered
DECLARE_GAME_FUNCTION(func_8009E5EC);   // a0 world, a1 entrance, a2 player, a3 extra: player placement
