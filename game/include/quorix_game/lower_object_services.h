// Game functions of the player, actor and effect code that the lower object types call (the
// grab beam's, whose record is the segmented body of the bubble and the creature, come with its
// own header). Their own subsystems define them.
#pragma once

#include "quorix_game/game_function.h"
#include "quorix_game/grab_beam.h"

// ---- Player ----
DECLARE_GAME_FUNCTION(func_8002A86C);   // a0 s32 change, a1 s32 reaction state: the health counter
DECLARE_GAME_FUNCTION(func_8002A7B4);   // a0 s32 change -> v0 1 when func_8002A86C would take it
DECLARE_GAME_FUNCTION(func_80058EC0);   // a0 player, a1 sequence, a2 kind: starts a sequence
DECLARE_GAME_FUNCTION(func_80058F68);   // a0 player: stops its sequence
// ---- Controllable actors, effects and placement ----
DECLARE_GAME_FUNCTION(func_8006C7F4);   // -> v0 the controlled actor or 0
DECLARE_GAME_FUNCTION(func_8006C090);   // a0 actor, a1, a2: the controllable-actor constructor
DECLARE_GAME_FUNCTION(func_8006C39C);   // a0 actor, a1 ControllerState, a2 f32 dt: the actor's input base
DECLARE_GAME_FUNCTION(func_8006C1E4);   // a0 actor, a1 gained 1 / lost 0, a2 other: control change
DECLARE_GAME_FUNCTION(func_8006C0E4);   // a0 actor, a1 message, a2 argument: the actor message handler
DECLARE_GAME_FUNCTION(func_8006C518);   // a0 actor, a1 f32 dt, a2 CameraSetup: the camera set-up base
DECLARE_GAME_FUNCTION(func_80070A64);   // a0 world, a1 effect type -> v0 an EffectRecord
DECLARE_GAME_FUNCTION(func_80072AD8);   // a0 effect, a1 mode (1 trail, 2 follow), a2 followed
DECLARE_GAME_FUNCTION(func_80084AC4);   // a0 PlayerModeRecord, a1 mode: player mode change
DECLARE_GAME_FUNCTION(func_80084E14);   // a0 PlayerModeRecord, a1 f32 dt: mount service
DECLARE_GAME_FUNCTION(func_80085094);   // a0 PlayerModeRecord, a1.. passed through: mounting
DECLARE_GAME_FUNCTION(func_8009E1B0);   // a0 start record, a1 object, a2 s32 id: places the object
// ---- Anchors and model looks ----
DECLARE_GAME_FUNCTION(func_8006B430);   // a0 anchor, a1 Vec3f out: its point in the world
DECLARE_GAME_FUNCTION(func_8006B4B0);   // a0 position -> v0 1 when the player (or the controlled actor) is near, else 0
DECLARE_GAME_FUNCTION(func_80068E40);   // a0 model object, a1 -1, a2 look, a3 f32 1.0

// The records of those subsystems as the lower object types see them (their own headers describe
// them in full; this nested namespace keeps the two descriptions apart).
namespace quorix::game::neighbour {

// A point fixed to an object: its parent and its point in the parent's frame (and, for start
// records, the rotation in the parent's frame and an id to mount).
namespace AnchorPoint {
inline constexpr uint32_t kParent = 0x10, kPoint = 0x18, kRotation = 0x24, kMountId = 0x5C;
}

// The pooled effect instance of the effect system (168 bytes); its class's first slot
// initialises it with (effect, position, a2, a3).
namespace EffectRecord {
inline constexpr uint32_t kClass = 0x00, kWord08 = 0x08, kModel = 0x0C, kWord14 = 0x14, kAcceleration = 0x20,
                          kPosition = 0x50, kVelocity = 0x68, kWord80 = 0x80, kTarget = 0xA0, kShownValue = 0xA4,
                          kAppliedValue = 0xA6, kSize = 168;
inline constexpr uint32_t kInitialise = 0x00;
}

// The record whose first word is the player mode, embedded in rideable objects (the mount record
// of the actors' code): +0x08 the host it is embedded in, +0x0C the attachment link whose first
// word is the host again.
namespace PlayerModeRecord {
inline constexpr uint32_t kMode = 0x00, kHost = 0x08, kLink = 0x0C, kId = 0x10, kWord14 = 0x14,
                          kWord18 = 0x18, kFirstPart = 0x1C, kSecondPart = 0x20, kOffset = 0x24, kBound = 0x30;
inline constexpr int32_t kModeSeated = 3, kModeGetUp = 4;
}

// Player object fields the object types read.
namespace PlayerFields {
inline constexpr uint32_t kFollowedObject = 0x274, kActionState = 0x2B0, kLookYaw = 0x2D8, kLookPitch = 0x2DC,
                          kCarried = 0x3A8, kCarryMode = 0x3AC, kCarryModeTime = 0x3B4, kFirstPerson = 0x50C,
                          kIdleSequence = 0x834;
}

} // namespace quorix::game::neighbour
