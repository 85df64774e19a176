// Keyed motion: the channels of keys inside a timeline definition's motion tracks, their key
// layouts, the pair search and the interpolation of each channel kind, and the definition the
// loader builds from level data (tracks, value channels and time-sorted events).
#pragma once

#include "quorix_game/game_function.h"

namespace quorix::game {

// A channel is three words of its owner: kind, key count, keys. The distance between keys comes
// from a per-channel table of the game's data, indexed by kind.
struct KeyChannel {
    uint32_t kind, count, keys, key_sizes;
};

namespace animation_data {
inline constexpr uint32_t kPositionKeySizes = 0x8009F430, kRotationKeySizes = 0x8009F440, kShapeKeySizes = 0x8009F450,
                          kValueKeySizes = 0x8009F458;
inline constexpr uint32_t kPositionUnit = 0x8001A140, kPositionCubic = 0x8001A144;
inline constexpr uint32_t kRotationUnit = 0x8001A148, kRotationCubic = 0x8001A14C, kOutgoingThreshold = 0x8001A150,
                          kIncomingThreshold = 0x8001A154, kIncomingUnit = 0x8001A158, kIncomingDivisor = 0x8001A15C;
inline constexpr uint32_t kShapeUnit = 0x8001A160;
inline constexpr uint32_t kValueCubic = 0x8001A170, kValueUnit = 0x8001A174;
// The loader's open-path distances (f64) and the automatic start's rate (f32).
inline constexpr uint32_t kOpenPositionPath = 0x8001A080, kOpenRotationPath = 0x8001A088;
inline constexpr uint32_t kAutomaticStartRate = 0x8001A13C;
} // namespace animation_data

// MotionTrack (52 bytes): one target's keyed position, rotation and shape and its value channels.
namespace MotionTrack {
inline constexpr uint32_t kTargetId = 0x00, kPositionKind = 0x04, kPositionCount = 0x08, kPositionKeys = 0x0C,
                          kRotationKind = 0x10, kRotationCount = 0x14, kRotationKeys = 0x18, kShapeKind = 0x1C,
                          kShapeCount = 0x20, kShapeKeys = 0x24, kValueCount = 0x28, kValueTracks = 0x2C,
                          kFlags = 0x30, kSize = 52;
inline constexpr uint32_t kOpenPosition = 0x80000000u, kOpenRotation = 0x40000000u;
inline constexpr int32_t kCameraPath = -2, kCameraLookAt = -3, kControlledActor = 2;
inline constexpr KeyChannel kPosition{kPositionKind, kPositionCount, kPositionKeys, animation_data::kPositionKeySizes};
inline constexpr KeyChannel kRotation{kRotationKind, kRotationCount, kRotationKeys, animation_data::kRotationKeySizes};
inline constexpr KeyChannel kShape{kShapeKind, kShapeCount, kShapeKeys, animation_data::kShapeKeySizes};
} // namespace MotionTrack

// ValueTrack (20 bytes): a scalar channel that blends one object's vertices.
namespace ValueTrack {
inline constexpr uint32_t kObjectId = 0x00, kObject = 0x04, kKind = 0x08, kCount = 0x0C, kKeys = 0x10, kSize = 20;
inline constexpr KeyChannel kChannel{kKind, kCount, kKeys, animation_data::kValueKeySizes};
} // namespace ValueTrack

// Key fields: every key starts with its time.
namespace Key {
inline constexpr uint32_t kTime = 0x00, kVector = 0x04, kIncoming = 0x10, kOutgoing = 0x1C, kStep = 0x10,
                          kExtra = 0x10, kMatrix = 0x04, kValue = 0x04, kValueIncoming = 0x08, kValueOutgoing = 0x0C;
inline constexpr int32_t kLinear = 1, kCubic = 2, kHeld = 3;
inline constexpr int kExtraWords = 5;
} // namespace Key

// TimelineDefinition: a data-only object; its fields from +0x18 on.
namespace TimelineDefinition {
inline constexpr uint32_t kDuration = 0x18, kTrackCount = 0x1C, kTracks = 0x20, kStartId = 0x24, kEndMode = 0x28,
                          kAutoStart = 0x2C, kHomeFrame = 0x2D, kInputLock = 0x2E, kEventCount = 0x30,
                          kEvents = 0x34, kStartEventCount = 0x38, kActivityMask = 0x3C, kRecords = 0x40;
inline constexpr int32_t kNoStartObject = -1;
inline constexpr int32_t kEndHold = 0, kEndWrap = 1, kEndReflect = 2, kEndHoldStill = 3;
} // namespace TimelineDefinition

// TimelineEvent (16 bytes): time, kind, eight bytes of arguments laid out by kind.
namespace TimelineEvent {
inline constexpr uint32_t kTime = 0x00, kKind = 0x04, kArg0 = 0x08, kArg1 = 0x0C, kSize = 16;
// Argument halfwords within the first argument word, and within the second.
inline constexpr uint32_t kHalf0 = 0x08, kHalf1 = 0x0A, kHalf2 = 0x0C, kHalf3 = 0x0E;
inline constexpr int32_t kKindCount = 43;
} // namespace TimelineEvent

} // namespace quorix::game

// ---- Keys and interpolation ----
DECLARE_GAME_FUNCTION(func_80021F10);   // a0 track, a1 t bits, a2 earlier key out, a3 later key out -> v0 later
DECLARE_GAME_FUNCTION(func_80021FC8);   // the same for the rotation channel
DECLARE_GAME_FUNCTION(func_80022080);   // the same for the shape channel
DECLARE_GAME_FUNCTION(func_80022138);   // the same for a ValueTrack
DECLARE_GAME_FUNCTION(func_800221F0);   // a0 track, a1 t bits, a2 Vec3f out: position at t
DECLARE_GAME_FUNCTION(func_8002243C);   // a0 track, a1 t bits, a2 Mtx3f out: rotation at t
DECLARE_GAME_FUNCTION(func_800227FC);   // a0 track, a1 t bits, a2 nine f32 out: shape at t
DECLARE_GAME_FUNCTION(func_80022928);   // a0 definition, a1 object, a2 Vec3f: from the home frame
DECLARE_GAME_FUNCTION(func_800229A0);   // a0 definition, a1 object, a2 Mtx3f: from the home frame
// ---- Definition loader ----
DECLARE_GAME_FUNCTION(func_80021174);   // a0 definition, a2 decompressed data
DECLARE_GAME_FUNCTION(func_80021138);   // a0 cursor, a1 index, a2 count, a3 last value, sp+16 out word
DECLARE_GAME_FUNCTION(func_80021CEC);   // a0 definition: binds value channels, queues the automatic start
DECLARE_GAME_FUNCTION(func_80021DCC);   // a0 definition: the automatic start
