// The perching creatures: small bodies that roam a home circle, run from the player and from
// thrown objects, walk up to objects lying still and jump onto free perches, where they stay. A
// puzzle controller counts the occupied perches, keeps them in the save's progress word, plays one
// indicator timeline per occupied perch and, on a reload, puts the creatures back on their perches.
// Everything runs on the game thread.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"
#include "quorix_game/object.h"
#include "quorix_game/world.h"

namespace quorix::game {

// ---- Perching creature (a PhysicsBody, then these fields) ----
namespace PerchingCreature {
inline constexpr uint32_t kRequestedUpright = 0x38;   // f32 element of the requested rotation
inline constexpr uint32_t kUpright = 0x68;            // f32 element of the world rotation: upright above a threshold
inline constexpr uint32_t kNumber = 0x230;            // s32 perch number 1..4 from the level data, 0 none
inline constexpr uint32_t kFoot = 0x234;              // s32 index of the lowest point of the point list
// The point list the model loader fills: count and local points (12 bytes each); the world
// points are PhysicsBody::kVertices.
inline constexpr uint32_t kPointCount = PhysicsBody::kLocalVertexCount, kLocalPoints = PhysicsBody::kLocalGeometry + 4;
inline constexpr uint32_t kSteering = 0x238;          // Vec3f of the current plan
inline constexpr uint32_t kNextDecision = 0x244, kHeading = 0x248, kTilt = 0x24C, kHomeRadius = 0x250;
inline constexpr uint32_t kHomePoint = 0x254;         // Vec3f, written by the foot contact
inline constexpr uint32_t kState = 0x260, kTarget = 0x264, kPerch = 0x268, kJumpRequest = 0x26C, kNext = 0x270,
                          kFootstepTime = 0x274, kText = 0x278, kMaterial = 0x27C, kHoldRecord = 0x288,
                          kSoundLatch = 0x28C;
inline constexpr uint32_t kHoldRecordWord = 0x08;     // of the optional record at kHoldRecord
// GameObject::kFlags: held still by other code (the "hold" flag); a random call; resting.
inline constexpr uint32_t kFlagHold = 0x800, kFlagCall = 0x2000, kFlagResting = 0x4000, kRestMask = 0x4800;
// The held button (ControllerState::kHeld) that keeps the hold record's word at 0.
inline constexpr uint16_t kReleaseButton = 0x2000;
// PhysicsBody::kSolverFlags bits the states drive.
inline constexpr uint32_t kBodyFree = 0x4000, kBodyRoaming = 0x20000000, kBodyRoamingOther = 0x10000000,
                          kBodyPlanned = 0x80000000;
inline constexpr int32_t kIdle = 0, kWander = 1, kApproach = 2, kFlee = 3, kToPerch = 4, kInspect = 5, kAlert = 6,
                         kHeld = 7, kSink = 8, kRise = 9, kPerched = 10;
inline constexpr int32_t kFirstFixedState = 8;   // states from here fix the body and move it by velocities
inline constexpr uint32_t kFleeSound = 70, kSinkSound = 54, kRiseSound = 55, kFootstepSound = 53, kPerchSound = 18,
                          kLastPerchSound = 21;
inline constexpr int32_t kCallSounds = 14;
inline constexpr uint32_t kSoundVolume = 128, kSoundPan = 128;
inline constexpr float kSinkSpeed = -1.0f, kSinkSpin = -15.0f, kRiseSpin = 15.0f;
inline constexpr int32_t kWanderChance = 75, kKeepTargetFrom = 10, kLeaveInspectBelow = 20, kPercent = 100;
inline constexpr int32_t kFootContactKind = 1;   // ContactRecord::kKind of a foot contact
inline constexpr uint32_t kContactPointIndex = 0x7C;
inline constexpr uint32_t kDisplayListCall = 0xDE000000;   // first word of the material hook's command
inline constexpr uint32_t kMessageShowText = 2, kMessageCloseText = 3, kMessageJoin = 4, kMessageLeave = 5;
} // namespace PerchingCreature

// ---- Perch (a small object; only these fields) ----
namespace CreaturePerch {
inline constexpr uint32_t kPosition = 0x18, kOccupant = 0x24, kNext = 0x28;
}

// ---- Perch puzzle controller ----
namespace PerchPuzzleController {
inline constexpr uint32_t kIndicators = 0x114;   // four timeline definitions from the binding table
inline constexpr uint32_t kOccupied = 0x124, kStarted = 0x128, kPlaying = 0x12C;
inline constexpr int32_t kIndicatorCount = 4;
inline constexpr uint32_t kFlagHidden = 0x40000;
// Progress bits of the save's unlock word: bit kFirstPerchBit + n - 1 for perch number n (1..4).
inline constexpr int32_t kFirstPerchBit = 10, kPerchNumbers = 4;
inline constexpr uint32_t kPerchBits = 0xFu << kFirstPerchBit;
} // namespace PerchPuzzleController

namespace percher_data {
// Lists: creatures through PerchingCreature::kNext, perches through CreaturePerch::kNext (the
// world clears both words at level change).
inline constexpr uint32_t kCreatureList = world_data::kActorList, kPerchList = world_data::kActorListCompanion;
inline constexpr uint32_t kIndicatorBindings = 0x800AC320;   // 4 binding entries
inline constexpr uint32_t kCallSounds = 0x8001D11C;          // 14 s32 sound ids
// Load.
inline constexpr uint32_t kFirstDecision = 0x8001CF50, kHomeRadius = 0x8001CF54, kInertiaScale = 0x8001CF58;
// Orientation force.
inline constexpr uint32_t kGravityUpright = 0x8001CF5C, kGravityFactor = 0x8001CF60, kTurnSlow = 0x8001CF64,
                          kTurnFast = 0x8001CF68;
// Target picker.
inline constexpr uint32_t kNearestStart = 0x8001CF6C, kStillSpeed = 0x8001CF70, kMovingReach = 0x8001CF74;
// Positional sounds of the states (the rise speed is also the rise sound's near and base).
inline constexpr uint32_t kRiseSpeed = 0x8001CFA0, kRiseSoundFar = 0x8001CFA4, kSoundFar = 0x8001CFA8, kSoundNear = 0x8001CFAC;
// Player distance and alert.
inline constexpr uint32_t kHeightLimit = 0x8001CFB0, kAboveDistance = 0x8001CFB4, kNoPlayerDistance = 0x8001CFB8,
                          kAlertNear = 0x8001CFBC, kAlertFar = 0x8001CFC0, kAlertNoPerch = 0x8001CFC4;
inline constexpr uint32_t kHomeUpright = 0x8001CFE4, kHomeReach = 0x8001CFE8, kSettleRate = 0x8001CFEC,
                          kSinkFloor = 0x8001CFF0;
// The jump onto a perch.
inline constexpr uint32_t kJumpReach = 0x8001CFF4, kJumpNearSpeed = 0x8001CFF8, kJumpFarSpeed = 0x8001CFFC,
                          kJumpMinimumTime = 0x8001D000, kJumpGravity = 0x8001D004;
inline constexpr uint32_t kPerchUpright = 0x8001D008, kPerchReach = 0x8001D00C, kFleeDistance = 0x8001D010,
                          kPerchSearch = 0x8001D014, kHomeDrift = 0x8001D018, kInspectMargin = 0x8001D04C,
                          kIntervalLow = 0x8001D050, kIntervalHigh = 0x8001D054;
// Plans.
inline constexpr uint32_t kIdleHeadingLow = 0x8001D084, kIdleHeadingHigh = 0x8001D088, kWanderTurnLow = 0x8001D08C,
                          kWanderTurnHigh = 0x8001D090, kWanderSpeedLow = 0x8001D094, kWanderSpeedHigh = 0x8001D098,
                          kTiltLow = 0x8001D09C, kTiltHigh = 0x8001D0A0, kApproachMinimum = 0x8001D0A4,
                          kApproachSpeedLow = 0x8001D0A8, kApproachSpeedHigh = 0x8001D0AC, kFleeSpeed = 0x8001D0B0,
                          kPerchSpeed = 0x8001D0B4;
inline constexpr uint32_t kTiltPerSpeed = 0x8001D0E4, kTiltSpeedLimit = 0x8001D0E8, kTiltScale = 0x8001D0EC;
// Foot contact.
inline constexpr uint32_t kContactUpright = 0x8001D0F0, kWalkPush = 0x8001D0F4, kFootstepInterval = 0x8001D0F8,
                          kFootstepFar = 0x8001D0FC, kFootstepNear = 0x8001D100, kPerchContactNear = 0x8001D104,
                          kPerchContactFar = 0x8001D108, kApproachThreshold = 0x8001D10C, kPerchPush = 0x8001D110,
                          kHomeDepth = 0x8001D114, kHomeScale = 0x8001D118;
} // namespace percher_data

} // namespace quorix::game

DECLARE_GAME_FUNCTION(func_80079D6C);   // creature update: a0 creature, a1 dt bits
DECLARE_GAME_FUNCTION(func_800789A8);   // behaviour step: a0 creature, a1 dt bits
DECLARE_GAME_FUNCTION(func_80078790);   // enter a state: a0 creature, a1 state, a2 target
DECLARE_GAME_FUNCTION(func_8007855C);   // pick a target: a0 creature, a1 object out, a2 moving flag out
DECLARE_GAME_FUNCTION(func_800782D0);   // load: a0 creature, a1 level record
DECLARE_GAME_FUNCTION(func_800783A0);   // messages, plain variant: a0 creature, a1 message, a2 argument
DECLARE_GAME_FUNCTION(func_80079B98);   // messages, talking variant
DECLARE_GAME_FUNCTION(func_8007844C);   // orientation force: a0 creature, a1 dt bits
DECLARE_GAME_FUNCTION(func_800795B8);   // contact: a0 creature, a1 ContactRecord, a2 side
DECLARE_GAME_FUNCTION(func_8007982C);   // position-setter guard: the arguments of func_8008392C
DECLARE_GAME_FUNCTION(func_80079CA0);   // material hook: a0 creature, a1 material index, a2 command out
DECLARE_GAME_FUNCTION(func_8007985C);   // perch messages: a0 perch, a1 message, a2 argument
DECLARE_GAME_FUNCTION(func_800798D0);   // controller set-up: a0 controller
DECLARE_GAME_FUNCTION(func_80079AA4);   // controller update: a0 controller, a1 dt bits
DECLARE_GAME_FUNCTION(func_80079B84);   // controller messages: a0 controller, a1 message
