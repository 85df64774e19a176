// The object lifecycle and the transform interface: the initialiser, the start-up table, the home
// transform with its linked track, the setters that go through the class slots with their stock
// implementations, the resting rule, the kinematic step, the world transform and the conversions
// between two objects' frames. Every constant is game data read from the addresses below.
#pragma once

#include "quorix_game/game_function.h"

namespace quorix::game {

namespace object_data {
inline constexpr uint32_t kInitialRenderDistance = 0x80019FB0;  // f32
inline constexpr uint32_t kRateMarker = 0x80019FB4;        // f32: a track link asking for the default rate
inline constexpr uint32_t kDefaultRate = 0x80019FB8;       // f32
inline constexpr uint32_t kKinematicPositionFactor = 0x80019FBC;
inline constexpr uint32_t kPredictionSecondOrder = 0x80019FC0, kPredictionAngularFactor = 0x80019FC4,
                          kPredictionMinimum = 0x80019FC8;
inline constexpr uint32_t kClampLimit = 0x8001A018, kClampVelocity = 0x8001A01C, kClampAngularVelocity = 0x8001A020,
                          kClampRestThreshold = 0x8001A024;
inline constexpr uint32_t kRestThreshold = 0x8001A028;
} // namespace object_data

// TrackLink: the level data's request that an object's placement start a timeline.
namespace TrackLink {
inline constexpr uint32_t kTarget = 0x00, kTargetId = 0x04, kStartTime = 0x08, kRate = 0x0C, kFindStart = 0x10;
inline constexpr int32_t kNoId = -1;
} // namespace TrackLink

// The definition words a linked-track start reads.
namespace LinkedDefinition {
inline constexpr uint32_t kAliasId = 0x24, kMode = 0x28;
inline constexpr uint32_t kModeStill = 3;   // a definition of this mode starts at rate 0
} // namespace LinkedDefinition

// TrackInstance: a motion track bound to its object (a node of the world's animation pool).
namespace TrackInstance {
inline constexpr uint32_t kDescriptor = 0x00, kObject = 0x04, kPosition = 0x08, kVelocity = 0x14, kRotation = 0x20,
                          kAngularVelocity = 0x44, kShape = 0x50, kFlags = 0x74, kRecord = 0x78, kNext = 0x7C,
                          kTrackIndex = 0x80, kSize = 132;
inline constexpr uint32_t kDrivePosition = 0x20000000, kDriveRotation = 0x10000000, kApplyShape = 0x08000000,
                          kBlendVertices = 0x04000000;
} // namespace TrackInstance

// The world's cell tree, when the level has one.
namespace world_cells {
inline constexpr uint32_t kCellTree = 0x144;
}

} // namespace quorix::game

// ---- Lifecycle ----
DECLARE_GAME_FUNCTION(func_8001DE00);   // start-up: the nine functions of the game's table
DECLARE_GAME_FUNCTION(func_8001DFD0);   // a0 object, a1 world, a2 parent: the initialiser
DECLARE_GAME_FUNCTION(func_8001E198);   // a0 object: home transform, queues the linked track
DECLARE_GAME_FUNCTION(func_8001E248);   // a0 object: the deferred linked-track start
DECLARE_GAME_FUNCTION(func_8001DE50);   // a0 instance, a1 object: instance pose from the object
DECLARE_GAME_FUNCTION(func_8001DED0);   // a0 instance, a1 mode: releases the instance
// ---- Setters through the class slots ----
DECLARE_GAME_FUNCTION(obj_set_position_xyz);           // a0 object, a1-a3 x y z bits
DECLARE_GAME_FUNCTION(obj_translate);                  // a0 object, a1 Vec3f* d
DECLARE_GAME_FUNCTION(obj_translate_xyz);              // a0 object, a1-a3 dx dy dz bits
DECLARE_GAME_FUNCTION(obj_rotate_matrix);              // a0 object, a1 Mtx3f*
DECLARE_GAME_FUNCTION(obj_rotate_axis_angle);          // a0 object, a1 rotation vector
DECLARE_GAME_FUNCTION(obj_rotate_axis_angle_xyz);      // a0 object, a1-a3 bits
DECLARE_GAME_FUNCTION(obj_set_rotation_axis_angle);    // a0 object, a1 rotation vector
DECLARE_GAME_FUNCTION(obj_set_rotation_axis_angle_xyz);  // a0 object, a1-a3 bits
DECLARE_GAME_FUNCTION(obj_set_velocity_xyz);           // a0 object, a1-a3 bits
DECLARE_GAME_FUNCTION(obj_set_angular_velocity_xyz);   // a0 object, a1-a3 bits
// ---- Stock slot routines ----
DECLARE_GAME_FUNCTION(obj_setter_position);            // a0 object, a1 Vec3f*
DECLARE_GAME_FUNCTION(obj_setter_rotation);            // a0 object, a1 Mtx3f*
DECLARE_GAME_FUNCTION(obj_setter_velocity);            // a0 object, a1 Vec3f*
DECLARE_GAME_FUNCTION(obj_setter_angular_velocity);    // a0 object, a1 Vec3f*
// ---- Motion and frames ----
DECLARE_GAME_FUNCTION(obj_update_sleeping);   // a0 object: resting rule
DECLARE_GAME_FUNCTION(func_8001FC1C);         // a0 object: velocity clamp and resting rule
DECLARE_GAME_FUNCTION(func_8001E330);         // a0 object, a1 dt bits: kinematic step
DECLARE_GAME_FUNCTION(func_8001E504);         // a0 object: world transform and cell masks
DECLARE_GAME_FUNCTION(func_8001E69C);         // a0 object, a1 dt bits, a2 Mtx3f out
DECLARE_GAME_FUNCTION(func_8001FDB4);         // a0 from, a1 to, a2 point in, a3 out
DECLARE_GAME_FUNCTION(func_8001FEA0);         // a0 from, a1 to, a2 direction in, a3 out
DECLARE_GAME_FUNCTION(func_8001FF38);         // a0 from, a1 to, a2 Mtx3f in, a3 out

// ---- Services of other subsystems these routines call ----
DECLARE_GAME_FUNCTION(func_8009C5C8);   // a0 cell tree, a1 Vec3f centre, a2 radius bits, a3 u32 mask out
DECLARE_GAME_FUNCTION(func_80024508);   // a0 definition, a1 target, a2 alias id, a3 start bits, sp+16 rate bits
DECLARE_GAME_FUNCTION(func_80024DB8);   // a0 definition, a1 object, a2 point, a3 f32 out, sp+16 Vec3f out
