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

namespace quorix::game {

// Default rates of the track-link setters and the rest thresholds of the local-velocity setters.
namespace setter_data {
inline constexpr uint32_t kLocalVelocityRest = 0x8001A038, kLocalAngularRest = 0x8001A03C;
inline constexpr uint32_t kLinkRateEnsure = 0x8001A040, kLinkRateId = 0x8001A044, kLinkRateTime = 0x8001A048,
                          kLinkRateRate = 0x8001A04C, kLinkRateFresh = 0x8001A050;
inline constexpr uint32_t kTrackLinkSize = 20;
} // namespace setter_data

// A body whose model shows an animated material on one slot (fields after the PhysicsBody's).
namespace MaterialBody {
inline constexpr uint32_t kSlot = 0x230, kMaterial = 0x234, kInstanceList = 0x23C, kState = 0x240,
                          kPendingTime = 0x244, kPending = 0x248, kLinkId = 0x25C, kLinked = 0x260,
                          kPhaseRate = 0x25C, kRate10 = 0x260, kRate14 = 0x264, kRate18 = 0x268;
inline constexpr uint32_t kPendingWords = 5;
inline constexpr uint32_t kFrozen = 0x00400000;   // PhysicsBody::kSolverFlags bit 22
// The material instance's animation state.
inline constexpr uint32_t kStateFrame = 0x08, kStatePhase = 0x0C, kState10 = 0x10, kState14 = 0x14, kState18 = 0x18;
inline constexpr uint32_t kFrameCount = 0x15;     // u8 of the material record
inline constexpr uint32_t kDisplayListCall = 0xDE000000;
} // namespace MaterialBody

namespace material_body_data {
inline constexpr uint32_t kLinkedFirstChange = 0x8001A060, kStepsTime = 0x8009F420, kFrameZeroDrawTop = 0x8001A064,
                          kFrameZeroThreshold = 0x8001A068, kPauseLow = 0x8001A06C, kPauseHigh = 0x8001A070,
                          kScrollModulus = 0x8001A074;
} // namespace material_body_data

} // namespace quorix::game

// ---- Object setters ----
DECLARE_GAME_FUNCTION(func_80020730);   // a0 object, a1 driving track instance
DECLARE_GAME_FUNCTION(func_80020738);   // a0 object, a1 cell-mask mode
DECLARE_GAME_FUNCTION(func_8002075C);   // a0 object, a1 visibility mode
DECLARE_GAME_FUNCTION(func_80020780);   // a0 object: visibility 1, cell-mask 0
DECLARE_GAME_FUNCTION(func_800207AC);   // a0 object, a1 local velocity
DECLARE_GAME_FUNCTION(func_8002085C);   // a0 object, a1 local angular velocity
DECLARE_GAME_FUNCTION(func_8002090C);   // a0 object -> v0 its TrackLink (made when missing)
DECLARE_GAME_FUNCTION(func_8002095C);   // a0 object, a1 id
DECLARE_GAME_FUNCTION(func_800209BC);   // a0 object, a1 start time bits
DECLARE_GAME_FUNCTION(func_80020A20);   // a0 object, a1 rate bits
DECLARE_GAME_FUNCTION(func_80020A84);   // a0 object: start from the position
DECLARE_GAME_FUNCTION(func_80020A94);   // a0 object, a1 id: a fresh link
// ---- Animated-material bodies ----
DECLARE_GAME_FUNCTION(func_80020C20);
DECLARE_GAME_FUNCTION(func_80020C50);
DECLARE_GAME_FUNCTION(func_80020B6C);
DECLARE_GAME_FUNCTION(func_80020CC8);
DECLARE_GAME_FUNCTION(func_80020EBC);
DECLARE_GAME_FUNCTION(func_80020F88);   // a0 body, a1 dt bits: scrolling
DECLARE_GAME_FUNCTION(func_80020AF0);   // a0 object, a1 slot, a2 list address
// ---- Body routines of the simulation these call first ----
DECLARE_GAME_FUNCTION(func_8007F580);   // base body constructor
DECLARE_GAME_FUNCTION(func_80083734);   // body set-up
DECLARE_GAME_FUNCTION(func_80080E80);   // body step

namespace quorix::game {

// Group object: ids listed, then the objects found.
namespace GroupObject {
inline constexpr uint32_t kIdCount = 0x18, kIds = 0x1C, kFoundCount = 0x3C, kFound = 0x40;
inline constexpr int32_t kIdCapacity = 8;
} // namespace GroupObject

// A body that interacts with one named object or class only (mode 0) or with all but it.
namespace FilteredBody {
inline constexpr uint32_t kMode = 0x230, kObjectId = 0x234, kClassId = 0x238;
}

// A body that catches a touching body and keeps it at its hold point.
namespace HolderBody {
inline constexpr uint32_t kArmed = 0x23C, kHoldPoint = 0x240, kCaught = 0x24C, kReleased = 0x250;
inline constexpr int32_t kHoldMarkerClass = 25;
inline constexpr uint32_t kCatchExtent = 0x174;      // f32 of a body: half the release distance
inline constexpr uint32_t kNeverCaught = 0x00000800; // flags bit of bodies a holder leaves alone
} // namespace HolderBody

namespace stock_data {
inline constexpr uint32_t kStaticBody = 0x00100000;   // PhysicsBody::kSolverFlags bit 20
inline constexpr uint32_t kAnimatedChildClassFlag = 0x40;
inline constexpr int32_t kRemovedChildClass = 83;
} // namespace stock_data

} // namespace quorix::game

// ---- Stock class routines ----
DECLARE_GAME_FUNCTION(func_8002603C);   // empty
DECLARE_GAME_FUNCTION(func_8002643C);   // -> v0 0
DECLARE_GAME_FUNCTION(func_80026334);   // a0 object, a1 camera: children draw
DECLARE_GAME_FUNCTION(func_80026050);   // a0 object, a1-a3: model load with an animated child
DECLARE_GAME_FUNCTION(func_800261B0);   // a0 group, a1 id
DECLARE_GAME_FUNCTION(func_8002611C);   // a0 group: resolves the ids
DECLARE_GAME_FUNCTION(func_800260F4);   // a0 group: activation
DECLARE_GAME_FUNCTION(func_800263B4);   // static-body constructor
DECLARE_GAME_FUNCTION(func_800263F8);   // the same
DECLARE_GAME_FUNCTION(func_80026450);   // filtered static-body constructor
DECLARE_GAME_FUNCTION(func_80026588);   // a0 filtered body, a1 other -> v0 1 never interact
DECLARE_GAME_FUNCTION(func_80026484);   // holder set-up
DECLARE_GAME_FUNCTION(func_80026504);   // holder step
DECLARE_GAME_FUNCTION(func_80026644);   // a0 holder, a1 contact, a2 side
// ---- Services of later subsystems ----
DECLARE_GAME_FUNCTION(func_800875E8);   // model loader
DECLARE_GAME_FUNCTION(func_80084820);   // a0 body: removes it
DECLARE_GAME_FUNCTION(func_8009A464);   // a0 count, a1 objects: activation pass
DECLARE_GAME_FUNCTION(func_800800F0);   // a0, a1 bodies -> v0 1 when both fixed

namespace quorix::game {

// Model instances: the vertex-data record's attributes changed by the last blend (the record's
// other fields are ModelStorage's, graphics.h).
namespace VertexBlend {
inline constexpr uint32_t kChanged = 0x2C;
inline constexpr uint32_t kPositions = 0x1, kColours = 0x2, kCoordinates = 0x4;
inline constexpr uint32_t kRecordSize = 48;
} // namespace VertexBlend

// The console vertex (16 bytes) and the display-list commands the copy looks at.
namespace ConsoleVertex {
inline constexpr uint32_t kPosition = 0x0, kColourIndex = 0x6, kCoordinates = 0x8, kColour = 0xC, kSize = 16;
}
namespace DisplayCommand {
inline constexpr uint32_t kSize = 8;
inline constexpr uint8_t kLoadVertices = 0x01, kEnd = 0xDF;
} // namespace DisplayCommand

namespace model_load_data {
inline constexpr uint32_t kScratchBytes = 20480;
}

} // namespace quorix::game

DECLARE_GAME_FUNCTION(func_8001E044);              // a0 object, a2 level record: model instance load
DECLARE_GAME_FUNCTION(alloc_vertex_data_storage);  // a0 object -> v0 its vertex-data record
DECLARE_GAME_FUNCTION(func_8001F36C);              // a0 copy, a1 source: model instance copy
DECLARE_GAME_FUNCTION(func_8006DBCC);              // a0 target, a1 weight bits, a2 record, a3 sp+16 sp+20 buffer words
