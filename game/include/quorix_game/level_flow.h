// How the player arrives in a level and leaves it: start markers and the placement at them, exit
// gates with their plane-tree regions (the node graphs of the level data), the zone tree that
// masks what the camera sees, message trigger boxes, and small record callbacks. Game thread only.
#pragma once

#include <cstdint>

#include "quorix_game/camera.h"
#include "quorix_game/game_function.h"
#include "quorix_game/player.h"

namespace quorix::game {

// StartMarker (class id 21 or derived): a light object of the level data.
namespace StartMarker {
inline constexpr uint32_t kPoint = 0x18, kOrientation = 0x24, kForward = 0x24, kVelocity = 0x48, kDefault = 0x54,
                          kNoGroundSnap = 0x55, kHeadingOffset = 0x58, kMountId = 0x5C, kDefinitionCount = 0x60,
                          kDefinitions = 0x64;
inline constexpr int32_t kClassId = 21;
inline constexpr int32_t kNoMount = -1, kDefaultEntrance = -1;
} // namespace StartMarker

// The game data and words of the placement.
namespace placement_data {
inline constexpr uint32_t kDefaultHeadingOffset = 0x8001DDC0, kProbeLift = 0x8001DDC4, kProbeDepth = 0x8001DDC8,
                          kSnapBelow = 0x8001DDD0 /* f64 */, kTimelineRate = 0x8001DDD8;
// Half extents of the box searched below a marker for the ground (three f32).
inline constexpr uint32_t kProbeBox = 0x800AF854;
// The health change a gate carries to the next placement (s32).
inline constexpr uint32_t kCarriedHealth = 0x800AF850;
} // namespace placement_data

// Player fields the level flow reads and writes.
namespace FlowPlayer {
inline constexpr uint32_t kActionState = 0x2B0, kMount = 0x510, kPendingHealth = 0x970;
// Action states that block exit gates and fluid exits.
inline constexpr int32_t kBlocking[] = {13, 15, 16};
} // namespace FlowPlayer

// Whether the player is in an action state that holds exits back.
inline bool player_blocks_exits(const uint8_t* rdram) {
    const uint32_t player = player_object(rdram);
    if (player == 0) {
        return false;
    }
    const int32_t state = read_s32(rdram, player + FlowPlayer::kActionState);
    for (const int32_t blocking : FlowPlayer::kBlocking) {
        if (state == blocking) {
            return true;
        }
    }
    return false;
}

// The records that tie a segmented body to its owner (list head world_data::kSegmentedObjects).
namespace SegmentedRecord {
inline constexpr uint32_t kOwner = 0x00, kDragged = 0x04, kNext = 0x144;
}

// ExitGate (class id 22) and ProgressGate (class id 23).
namespace ExitGate {
inline constexpr uint32_t kState = 0x18, kStateTime = 0x1C, kPlaneCount = 0x20, kPlanes = 0x24, kNodeCount = 0x28,
                          kRegion = 0x2C, kLevel = 0x30, kEntrance = 0x34, kActorId = 0x38, kDefinitionCount = 0x3C,
                          kDefinitions = 0x40, kTransitionWord = 0x44, kDeadline = 0x48, kTransitionLength = 0x4C,
                          kHealthChange = 0x50, kReloads = 0x54, kArmTime = 0x58, kProgressRole = 0x5C,
                          kProgressBit = 0x60, kOpening = 0x64, kOpeningRequest = 0x68;
inline constexpr int32_t kClassId = 22, kProgressClassId = 23;
inline constexpr int32_t kWaiting = 0, kArming = 1, kClosed = 2, kReady = 3, kFired = 4;
inline constexpr int32_t kNoActor = -1;
// The definition a progress gate takes as its opening timeline.
inline constexpr int32_t kOpeningId = 474;
inline constexpr uint32_t kPlaneSize = 16, kNodeSize = 12;
// The class slot that fires a gate (gate, actor).
inline constexpr uint32_t kFireSlot = 0x58;
} // namespace ExitGate

// A gate bound by a trigger that fires it while the controlled actor is in a fluid.
namespace VolumeGateTrigger {
inline constexpr uint32_t kGate = 0x18;
}

namespace gate_data {
inline constexpr uint32_t kTransitionLength = 0x8001DDDC, kFireRate = 0x8001DDE0, kProgressFireRate = 0x8001DDFC;
// One s32 per progress bit: 1 while a gate set the bit during this run (BSS).
inline constexpr uint32_t kSetThisRun = 0x800F6A70;
inline constexpr int32_t kProgressBits = 12;
// The camera request a firing gate removes, and the trigger's binding table.
inline constexpr uint32_t kCameraRequest = camera_handlers::kFirstPerson, kTriggerBindings = 0x800AF838;
inline constexpr uint32_t kDenied = 19;   // sound
} // namespace gate_data

// The four request words a gate hands to the scene transition.
namespace GateRequest {
inline constexpr uint32_t kKind = 0x0, kLevel = 0x4, kEntrance = 0x8, kMount = 0xC, kSize = 16;
}

// A node graph read from level data: 16-byte nodes {s32 word, Vec3f} (a plane {d, normal} for
// regions) and 12-byte links {node, link, link} (a plane-tree node: plane, behind, front).
namespace GraphNode {
inline constexpr uint32_t kWord = 0x0, kVector = 0x4, kSize = 16;
}
namespace GraphLink {
inline constexpr uint32_t kNode = 0x0, kFirst = 0x4, kSecond = 0x8, kSize = 12;
}

// CameraPathObject: the camera region record (CameraRegion in camera.h) as the level data builds
// it: the node graph, the point path and the constructor's defaults.
namespace CameraPathObject {
inline constexpr uint32_t kClosed = 0x18, kWord1C = 0x1C, kWord20 = 0x20, kNodeCount = 0x28, kNodes = 0x2C,
                          kLinkCount = 0x30, kLinks = 0x34, kPointCount = 0x38, kPoints = 0x3C, kLengths = 0x40,
                          kTotal = 0x44, kWord54 = 0x54, kNext = 0x5C, kByte62 = 0x62, kRegister = 0x63;
inline constexpr uint32_t kDefaultFloats[] = {0x6C, 0xC4, 0xD0, 0xDC};
inline constexpr uint32_t kDefaultPairs[] = {0xA4, 0xAC, 0xB4, 0xE4, 0xEC, 0xF4};
inline constexpr uint32_t kPathFloatA = 0x7C, kPathFloatB = 0x98, kWord100 = 0x100, kWord104 = 0x104;
} // namespace CameraPathObject

// ZoneTree: a plane tree whose leaves are zone masks, and the zones seen from each zone.
namespace ZoneTree {
inline constexpr uint32_t kNodeCount = 0x18, kNodes = 0x1C, kZoneCount = 0x20, kVisible = 0x24;
inline constexpr uint32_t kNormal = 0x00, kOffset = 0x0C, kBack = 0x10, kFront = 0x14, kNodeSize = 24;
// A query without a tree answers this bit: everything counts as visible.
inline constexpr uint32_t kNoTree = 0x40000000;
inline constexpr uint32_t kLeafMask = 0x7FFFFFFF;
} // namespace ZoneTree

// MessageTriggerBox: shows a text while the controlled actor is inside.
namespace MessageTriggerBox {
inline constexpr uint32_t kTextId = 0x48, kBlocking = 0x4C, kMinimum = 0x50, kMaximum = 0x5C, kShown = 0x68;
inline constexpr int32_t kNoText = -1;
// A parent with this id is not named as the speaker.
inline constexpr int32_t kSilentParentId = 1;
} // namespace MessageTriggerBox

} // namespace quorix::game

// ---- Start markers and placement ----
DECLARE_GAME_FUNCTION(func_8009E1B0);   // a0 marker, a1 object, a2 mount id or -1: places the object at it
DECLARE_GAME_FUNCTION(func_8009DEF8);   // a0 placement point, a1 world point, a2 out: the point in its frame
// ---- Exit gates ----
DECLARE_GAME_FUNCTION(func_8009E84C);   // a0 gate, a1 state (time stamp on a change)
DECLARE_GAME_FUNCTION(func_8009E86C);   // a0 gate: fire
DECLARE_GAME_FUNCTION(func_8009E9B4);   // a0 gate: posts its level change now
DECLARE_GAME_FUNCTION(func_8009EA40);   // a0 gate: update
// ---- Node graphs and zone trees ----
DECLARE_GAME_FUNCTION(func_80096CE8);   // a0 cursor word, a1 node count out, a2 nodes out, a3 link count out, sp+16 links out
DECLARE_GAME_FUNCTION(func_8009C4C8);   // a0 node, a1 centre, a2 radius bits, a3 mask out (OR-ed)
DECLARE_GAME_FUNCTION(func_8009C6D8);   // a0 tree or 0, a1 mask, a2 out: the zones visible from it
// ---- Services of other subsystems ----
DECLARE_GAME_FUNCTION(func_80084AC4);   // a0 mount record, a1 mode: mount mode change (control hand-over)
DECLARE_GAME_FUNCTION(func_8006C7F4);   // -> v0 the controlled actor or 0
