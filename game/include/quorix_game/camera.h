// Camera requests and the frustum test: the fields of the camera record this code reads and
// writes, the CameraRequest entries kept sorted on it, and the game functions offered. All run
// on the game thread.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

// Fields of the camera record (the camera code's own record) used here.
namespace CameraRecord {
inline constexpr uint32_t kAddress = 0x8009F098;
inline constexpr uint32_t kEye = 0x00, kForward = 0x0C;
inline constexpr uint32_t kPlanes[4] = {0x94, 0x88, 0x7C, 0x70}; // side-plane normals, in test order
inline constexpr uint32_t kRequestFlag = 0xD8, kSourceFlag = 0xDC, kSource = 0xE0;
inline constexpr uint32_t kHeadChangeTime = 0x1D4, kRequestCount = 0x1D8, kRequests = 0x1DC;
// The view: orientation rows (forward, left, up), the view matrix, lens and near clearance.
inline constexpr uint32_t kLeft = 0x18, kUp = 0x24, kViewMatrix = 0x30, kViewTranslation = 0x60;
inline constexpr uint32_t kFieldOfView = 0xA0, kAspect = 0xA4, kNear = 0xA8, kFar = 0xAC, kNearClearance = 0xB0,
                          kAspectTangent = 0xB4, kHalfFovTangent = 0xB8;
// Scene flags word: bit 31 is last frame's bit 30; bit 28 calls the music scene hook with bit 30
// as its argument; bits 29 and 30 together draw the colour band; the low bytes are its colour.
inline constexpr uint32_t kSceneFlags = 0xBC, kBandColour = 0xBD, kBandAlpha = 0xC0, kBandTop = 0xC4,
                          kBandBottom = 0xC8, kRoomMask = 0xCC, kVisibleRoomMask = 0xD0, kPendingCut = 0xD4;
inline constexpr uint32_t kFlagSceneHook = 0x10000000, kFlagBand = 0x20000000, kFlagSceneBit = 0x40000000,
                          kFlagSceneBitLastFrame = 0x80000000;
} // namespace CameraRecord

// One request on the camera (16 bytes), kept in descending priority, earlier first among equals.
namespace CameraRequest {
inline constexpr uint32_t kPriority = 0x0, kHandler = 0x4, kKey = 0x8, kValue = 0xC, kSize = 0x10;
}

// The callback table a request's handler object points at (first word); a zero word is no
// callback; each is called with a0 = the handler.
namespace CameraHandler {
inline constexpr uint32_t kBecameHead = 0x0, kStoppedBeingHead = 0x4, kAdded = 0x8, kRemoved = 0xC;
}

// Match flags of the request removal.
namespace camera_match {
inline constexpr uint32_t kPriority = 0x1, kHandler = 0x2, kKey = 0x4, kValue = 0x8;
}

// Results of the frustum test.
namespace frustum {
inline constexpr uint32_t kVisible = 0, kBeyondDistance = 1, kOutsidePlane = 2;
}

} // namespace quorix::game

DECLARE_GAME_FUNCTION(func_8003C434); // a0 camera, a1 priority, a2 handler, a3 key, 5th value: inserts
DECLARE_GAME_FUNCTION(func_8003C584); // a0 camera, a1 match flags, a2 priority, a3 handler, 5th key, 6th value
DECLARE_GAME_FUNCTION(func_8003C3C8); // a0 camera, a1-a3 and 5th: v0 1 when an equal request exists
DECLARE_GAME_FUNCTION(func_8003CA8C); // a0 camera, a1 source or 0: sets the request flags
DECLARE_GAME_FUNCTION(frustum_test);  // a0 camera, a1 position, a2 radius, a3 render distance, 5th depth out, 6th fade out
DECLARE_GAME_FUNCTION(func_8003C364); // a0 camera, a1 2-D vector, a2 angle out
DECLARE_GAME_FUNCTION(func_8003C8EC); // a0, a1 points; a2 heading, a3 horizontal distance, 5th height outs
DECLARE_GAME_FUNCTION(func_8003C9A4); // a0, a1 points; a2 heading, a3 pitch, 5th distance outs
DECLARE_GAME_FUNCTION(func_8003CAAC); // a0 start, a1 end, a2 count, a3 objects -> f0 smallest hit parameter
DECLARE_GAME_FUNCTION(func_8003CBD0); // a0 object
DECLARE_GAME_FUNCTION(func_8003CC04); // a0 object, a1 record, a2 side
