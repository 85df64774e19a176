// Paths: polylines of points that platforms, rail cameras and followers travel along. A cursor
// on a path is (segment, distance into that segment); at the ends of an open path the distance
// may be negative or beyond the segment, and the evaluators extrapolate along the end segment.
// Most operations exist on a path record and on the bare arrays (count, points, lengths).
#pragma once

#include "quorix_game/camera.h"
#include "quorix_game/game_function.h"
#include "quorix_game/matrix.h"

namespace quorix::game {

// The path object's record (after the common object header).
namespace PathRecord {
inline constexpr uint32_t kWorld = 0x0C, kParent = 0x10, kLoop = 0x18, kCount = 0x1C, kPoints = 0x20,
                          kTotal = 0x24, kLengths = 0x28;
}

// A level marker that gives a value to its nearest path point: its position; the value lies at
// an offset the path object chooses.
namespace PathMarker {
inline constexpr uint32_t kPosition = 0x18;
}

namespace path_data {
// Per-function constants, in the order each function uses them.
inline constexpr uint32_t kArrayEvaluate[3] = {0x8001D200, 0x8001D204, 0x8001D208};
inline constexpr uint32_t kRecordEvaluate[3] = {0x8001D20C, 0x8001D210, 0x8001D214};
inline constexpr uint32_t kClosestBound = 0x8001D218, kClosestQueryScale = 0x8001D21C,
                          kClosestPointWeight = 0x8001D220, kClosestDirectionScale = 0x8001D224;
inline constexpr uint32_t kTrackPointWeight = 0x8001D228, kTrackDirectionScale = 0x8001D22C;
inline constexpr uint32_t kValueLerpBase = 0x8001D230, kMarkerBound = 0x8001D234, kValueReadLimit = 0x8001D238;
inline constexpr uint32_t kSphereMaxStart = 0x8001D23C, kSphereMinStart = 0x8001D240, kSphereHalf = 0x8001D244;
inline constexpr uint32_t kArrayFrameScale = 0x8001D248, kRecordFrameScale = 0x8001D24C;
// Vec3f: the direction of a one-point path, the fallback of a failed normalisation, world up.
// The same game data serves the camera and the matrix routines, so the addresses live there.
inline constexpr uint32_t kSinglePointDirection = camera_data::kBillboardFallback;
inline constexpr uint32_t kFrameFallback = kReferenceAxisB, kWorldUp = kReferenceAxisA;
} // namespace path_data

// Paths with an orientation at every vertex, which object code builds from level points and key
// orientations, and the followers that keep a physics body on one. Distances wrap only on a
// looped path, and only a negative one (once), except where a routine says otherwise.
namespace TrackPath {
inline constexpr uint32_t kCount = 0x00, kCapacity = 0x04, kElements = 0x08, kTotal = 0x0C, kSpeedGain = 0x10,
                          kBaseSpeed = 0x14, kLooped = 0x18;
}
// One kept vertex of a track path (48 bytes).
namespace TrackElement {
inline constexpr uint32_t kDistance = 0x00, kLength = 0x04, kVertex = 0x08, kDirection = 0x14, kRotation = 0x20,
                          kInterpolated = 0x2C, kSize = 0x30;
}
namespace PathFollower {
inline constexpr uint32_t kPath = 0x00, kBody = 0x04, kDistance = 0x08;
}

namespace track_data {
inline constexpr uint32_t kMinimumSpacing = 0x8001B800;  // f64
inline constexpr uint32_t kDirectionScale = 0x8001B808;
// The scale each routine gives the vertex in a position evaluation.
inline constexpr uint32_t kPositionScale = 0x8001B80C, kProjectionScale = 0x8001B810, kUpdateScale = 0x8001B814,
                          kDriveScale = 0x8001B81C, kAttachScale = 0x8001B824;
inline constexpr uint32_t kLookAhead = 0x8001B818, kVelocityCorrection = 0x8001B820;
} // namespace track_data

} // namespace quorix::game
