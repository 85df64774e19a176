// Collectibles and the objects that keep the save's progress: flag-bound collectibles, numbered
// tokens, the level goal, the three-piece pick-up set, the stage keeper and the progress switch
// with the objects it unlocks. Game thread only.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

// FlagCollectible: a light object bound to one flag of the current level. It carries its drop
// shadow's record (ShadowRecord) at kShadowRecord; kMoved is that record's reusable byte, cleared
// when the object moves so the shadow is placed again.
namespace FlagCollectible {
inline constexpr uint32_t kState = 0x114, kShadowRecord = 0x118, kMoved = 0x149, kFlag = 0x14C, kValue = 0x14E;
inline constexpr int32_t kInWorld = 0, kCollectedNow = 1, kCollectedBefore = 2;
// The collect slot its update runs when the player comes near.
inline constexpr uint32_t kCollectSlot = 0x74;
} // namespace FlagCollectible

// Player fields the collectibles use: the special level's timeline, the three show objects.
namespace CollectPlayer {
inline constexpr uint32_t kSpecialTimeline = 0x824, kShowObject = 0x828, kFullShowObject = 0x82C, kFlagShowObject = 0x830;
}

// CollectibleToken: a point object of one of four kinds. It carries its drop shadow's record
// (ShadowRecord) at kShadowRecord; kPlaced is that record's reusable byte, which the position hook
// clears so the shadow is placed again.
namespace CollectibleToken {
inline constexpr uint32_t kPoint = 0x18, kNumber = 0x24, kKind = 0x28, kCameraMask = 0x2C, kWorldPoint = 0x30,
                          kState = 0x3C, kShadowRecord = 0x40, kPlaced = 0x71;
inline constexpr int32_t kKinds = 4;
// Kind 0 sends a HUD effect; kinds 1 and 2 a spinner worth 5 or 10.
inline constexpr int32_t kHudKind = 0, kSmallSpinner = 1, kLargeSpinner = 2;
inline constexpr int32_t kSmallWorth = 5, kLargeWorth = 10;
} // namespace CollectibleToken

// The placement message a token answers ({excluded object, target}).
inline constexpr uint32_t kPlaceOnGroundMessage = 37;

// LevelGoal: a body closing the level's task.
namespace LevelGoal {
inline constexpr uint32_t kCountShown = 0x230, kRadius = 0x234;
inline constexpr int32_t kGoalTimelineId = 178, kReachedTimelineId = 179;
} // namespace LevelGoal

namespace goal_data {
inline constexpr uint32_t kRadius = 0x8001B830;
inline constexpr uint32_t kFlagCount = 0x800E4830;   // s32, the count text's parameter block
// Objects held back until the goal is reached: the tables and their ids (game data).
inline constexpr uint32_t kHeldFirst = 0x800E4840, kHeldSecond = 0x800E4870;
inline constexpr uint32_t kHeldFirstIds = 0x800AA710, kHeldSecondIds = 0x800AA740;
inline constexpr int32_t kHeldFirstCount = 12, kHeldSecondCount = 6;
} // namespace goal_data

// SetPickUp (ids 266..268) and SetCounter (id 265).
namespace SetPickUp {
inline constexpr uint32_t kDriver = 0xD8, kDefinition = 0x230, kAnnounce = 0x234;
inline constexpr int32_t kFirstId = 266, kLastId = 268, kDefinitionOffset = 3;
inline constexpr uint32_t kFirstBit = 15;
} // namespace SetPickUp
namespace SetCounter {
inline constexpr uint32_t kCarry = 0x1EC, kReward = 0x230, kPlaced = 0x234;
inline constexpr int32_t kId = 265, kRewardId = 272;
} // namespace SetCounter
// The object whose presence makes the pick-ups collectable at all.
inline constexpr int32_t kPickUpGateId = 170;

// StageKeeper: a body tied to one of three entrances.
namespace StageKeeper {
inline constexpr uint32_t kSelector = 0x230, kInactiveIds = 0x234, kInactiveCount = 0x244, kActiveIds = 0x248,
                          kActiveCount = 0x258, kMode = 0x25C, kModeTime = 0x260, kRadius = 0x264, kQueued = 0x268,
                          kGreeting = 0x26C, kGreetingTime = 0x270, kLatch = 0x274, kMarker = 0x278, kCurrent = 0x27C,
                          kGreetingTimeline = 0x280, kIdleTimelines = 0x284, kSpeakingTimeline = 0x294,
                          kDecisionTimeline = 0x298, kAdvanceTimeline = 0x29C, kAmbient = 0x2A0;
inline constexpr int32_t kIdCapacity = 4;
inline constexpr int32_t kNone = -1, kIdle = 0, kGreetingMode = 2, kSpeaking = 3, kDeciding = 4, kAdvancing = 5;
inline constexpr int32_t kFirstEntrance = 456;   // entrances 456, 457, 458 select 1, 2, 3
} // namespace StageKeeper

// The progress switch's save bit and the timelines of the objects it unlocks.
namespace progress_switch {
inline constexpr uint32_t kBit = 0x4000;   // in the word at progress::kBlock + progress::kBitsWord68
inline constexpr int32_t kAnimatorTimelineId = 465, kRemovableTimelineId = 468;
inline constexpr uint32_t kDefinition = 0x230, kCarry = 0x1EC;
} // namespace progress_switch

} // namespace quorix::game

// ---- Tokens and flag collectibles ----
DECLARE_GAME_FUNCTION(func_8006BF3C);   // a0 token, a1 state: leaving 0 takes it out of the hierarchy
DECLARE_GAME_FUNCTION(func_8006BF90);   // a0 token: records and announces it
// ---- Stage keeper ----
DECLARE_GAME_FUNCTION(func_8009476C);   // a0 keeper, a1 mode
DECLARE_GAME_FUNCTION(func_800946A4);   // -> v0 stage 0..5
// ---- Services of other subsystems ----
DECLARE_GAME_FUNCTION(func_8006B76C);   // a0 object, a1 state: its state word (leaving 0 takes it out)
DECLARE_GAME_FUNCTION(func_8006B430);   // a0 point object, a1 Vec3f out: its world position
DECLARE_GAME_FUNCTION(func_80058F68);   // a0 player: drops what it holds
DECLARE_GAME_FUNCTION(func_80058EC0);   // a0 player, a1 object, a2 mode: holds it
DECLARE_GAME_FUNCTION(func_8002ADE4);   // a0 world, a1 point, a2, a3 f32, sp+16 f32, sp+20 excluded, sp+24 out
DECLARE_GAME_FUNCTION(func_80052374);   // a0 world: level-start hook of the level goal
