// The roaming follower: a body living in a fluid volume that roams around its home point, comes
// towards the player when he is near, faces him when he is close, and is pushed about while it
// idles out of the volume. Game thread only.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"
#include "quorix_game/object.h"

namespace quorix::game {

// RoamingFollower: a PhysicsBody, then these fields. The home point is the body's home position
// (GameObject::kHomePosition), set when the body is set up.
namespace RoamingFollower {
inline constexpr uint32_t kConstraint = PhysicsBody::kLinearAxis;   // the lift keeps what it allows
inline constexpr uint32_t kTurnGains = PhysicsBody::kRotationSpring, kSpinGains = PhysicsBody::kAngularDamper;  // pointers
inline constexpr uint32_t kWord230 = 0x230;
inline constexpr uint32_t kState = 0x260, kStateTime = 0x264, kVolume = 0x268, kSpeed = 0x26C, kTarget = 0x270,
                          kNextDecision = 0x294, kFollowScale = 0x298, kApproachLimit = 0x29C, kNoticeDistance = 0x2A0,
                          kGiveUpDistance = 0x2A4, kApproachDistance = 0x2A8, kReleaseDistance = 0x2AC,
                          kHeightOffset = 0x2B0, kHeadingCoefficients = 0x2B4, kDistanceCoefficients = 0x2C0,
                          kForwardDrag = 0x2CC, kOuterDrag = 0x2D8, kVerticalDrag = 0x2E4, kFaceTime = 0x2F0,
                          kCloseDistance = 0x2F4, kCloseRelease = 0x2F8, kIdleTime = 0x2FC, kRunning = 0x300,
                          kMoveAnimation = 0x304, kIdleAnimation = 0x308, kFaceAnimation = 0x30C, kSize = 0x310;
inline constexpr int32_t kWord230Value = 3, kBindingCount = 3, kNoState = -1;
inline constexpr int32_t kRoam = 0, kFollow = 1, kApproach = 2, kIdle = 3, kHeld = 4, kClose = 5, kTooLong = 6;
// Object flags: 0x400 in a fluid volume (else the follower idles), 0x800 held.
inline constexpr uint32_t kFlagInVolume = 0x400, kFlagHeld = 0x800;
// The volume's level that caps the follow target: the top of its bounds.
inline constexpr uint32_t kVolumeLevel = PhysicsBody::kBoundsHigh + 8;
inline constexpr uint32_t kVolumeMessage = 20;   // argument {volume, body}
} // namespace RoamingFollower

namespace follower_data {
// f32 tuning copied at load.
inline constexpr uint32_t kFollowScale = 0x8001B2F0, kNoticeDistance = 0x8001B2F4, kGiveUpDistance = 0x8001B2F8,
                          kApproachLimit = 0x8001B2FC, kReleaseDistance = 0x8001B300, kFaceTime = 0x8001B304,
                          kCloseDistance = 0x8001B308, kCloseRelease = 0x8001B30C, kHeightOffset = 0x8001B310;
inline constexpr uint32_t kApproachCoefficients = 0x8001B314;   // three f32
inline constexpr uint32_t kNoPlayerDistance = 0x8001B320;
inline constexpr uint32_t kFollowGiveUpTime = 0x8001B344, kNoticeTime = 0x8001B34C, kFirstRate = 0x8001B350,
                          kSpeedDrawHigh = 0x8001B374, kDecisionDrawHigh = 0x8001B378, kInsideFlowGain = 0x8001B37C,
                          kLeastDepth = 0x8001B380, kForwardBand = 0x8001B384, kVelocityBlend = 0x8001B388;
inline constexpr uint32_t kEffectDepth = 0x8001B390, kEffectSplash = 0x8001B398, kEffectSize = 0x8001B3A0;   // f64
inline constexpr uint32_t kEffectBias = 0x8001B3A8;
inline constexpr uint32_t kPlayerTouchExtra = 0x8001B3AC, kPushLow = 0x8001B3B0, kPushHigh = 0x8001B3B4;
// Tables and vectors.
inline constexpr uint32_t kBindings = 0x800A5A60;
inline constexpr uint32_t kHeadingCoefficients = 0x800A5A90, kDistanceCoefficients = 0x800A5A9C,
                          kForwardDrag = 0x800A5AA8, kOuterDrag = 0x800A5AB4, kVerticalDrag = 0x800A5AC0;
// ClampedQuadratic curves.
inline constexpr uint32_t kWanderCurve = 0x800A5ACC, kPitchLowCurve = 0x800A5AE0, kPitchHighCurve = 0x800A5AF4,
                          kSpeedCurve = 0x800A5B08, kIdleRateCurve = 0x800A5B28, kFaceRateCurve = 0x800A5B3C,
                          kMoveRateCurve = 0x800A5B50;
inline constexpr uint32_t kDecisionCoefficients = 0x800A5B1C;   // three f32
inline constexpr uint32_t kFlowSpinGains = 0x800A5B70, kFlowTurnGains = 0x800A5B7C;   // Vec3f
} // namespace follower_data

DECLARE_GAME_FUNCTION(func_80044190);   // load: a0 follower, a1 level record, a2 cursor
DECLARE_GAME_FUNCTION(func_800442F4);   // update: a0 follower, a1 dt bits
DECLARE_GAME_FUNCTION(func_80044D78);   // motion pass: a0 follower, a1 volume, a2 dt bits
DECLARE_GAME_FUNCTION(func_800451D0);   // a0 follower, a1 state
DECLARE_GAME_FUNCTION(func_800451F0);   // messages: a0 follower, a1 id, a2 argument
DECLARE_GAME_FUNCTION(func_80045250);   // contact: a0 follower, a1 ContactRecord, a2 own half
DECLARE_GAME_FUNCTION(func_80045370);   // contact in state 3: a0 follower, a1 ContactRecord, a2 own half

} // namespace quorix::game
