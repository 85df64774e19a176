// The creatures: bodies that react and move on their own. The rebound body collects hard impacts
// and kicks itself back after a delay, drawn squashed while the rebound is pending and stretched
// while it flies. Everything runs on the game thread.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

// A tuning curve of five f32 {c0, c1, c2, lo, hi}: c0 + x (c1 + x c2), raised to lo, else
// lowered to hi.
namespace ClampedQuadratic {
inline constexpr uint32_t kC0 = 0x00, kC1 = 0x04, kC2 = 0x08, kLow = 0x0C, kHigh = 0x10, kSize = 20;
}

// ---- Rebound body (a PhysicsBody, then these fields) ----
namespace ReboundBody {
inline constexpr uint32_t kFactor = 0x230;
inline constexpr uint32_t kDelayCurve = 0x234, kSquashAlongCurve = 0x248, kSquashAcrossCurve = 0x25C,
                          kStretchAcrossCurve = 0x270, kStretchAlongCurve = 0x284;
inline constexpr uint32_t kStrength = 0x298, kDirection = 0x29C, kImpactTime = 0x2A8, kDelay = 0x2AC;
inline constexpr uint32_t kRecordFactor = 0x74;   // of the load record handed to func_80055B2C
// Shadow modes: bits 28-29 of the body's solver flags.
inline constexpr uint32_t kShadowModeMask = 0x30000000, kShadowAlways = 0x20000000, kShadowUnlessResting = 0x10000000;
inline constexpr uint32_t kRestMask = 0x4800, kResting = 0x4000;   // GameObject::kFlags
} // namespace ReboundBody
namespace rebound_data {
inline constexpr uint32_t kDelayCurve = 0x800AA830, kSquashAlongCurve = 0x800AA810, kSquashAcrossCoefficients = 0x800AA824,
                          kStretchAcrossCurve = 0x800AA844, kStretchAlongCoefficients = 0x800AA858;
inline constexpr uint32_t kSquashEnvelope = 0x800AA864;   // k0, k1, k2
inline constexpr uint32_t kShadowCurve = 0x800AA870;
inline constexpr uint32_t kSquashMinimum = 0x8001B8D0, kStretchSpeed = 0x8001B8D4, kStretchScale = 0x8001B8D8,
                          kStretchAlongBase = 0x8001B8DC, kStretchAcrossBase = 0x8001B8E0, kEnvelopeLimit = 0x8001B8E8,
                          kEnvelopeAbove = 0x8001B8F0, kSquashBase = 0x8001B8F4, kDrawScale = 0x8001B8F8,
                          kShadowScale = 0x8001B8FC, kSameSideA = 0x8001B900, kSameSideB = 0x8001B904;
inline constexpr uint32_t kDrawSite = 0x80055A20;   // return address of the model draw call
} // namespace rebound_data

// ---- Catchable hopper (a ReboundBody, then these fields) ----
namespace CatchableHopper {
inline constexpr uint32_t kCurrent = 0x2B0, kNoticeTimeline = 0x2B4, kPickUpTimeline = 0x2B8, kDropTimeline = 0x2BC,
                          kCarryTimeline = 0x2C0, kHome = 0x2C4, kState = 0x2D0, kStateTime = 0x2D4, kHeading = 0x2D8,
                          kHomeRadius = 0x2DC, kRoll = 0x2E0, kIdleTime = 0x2EC, kRecoverTime = 0x2F0, kNextAmbient = 0x2F4,
                          kRunChance = 0x2F8, kGoOnChance = 0x2FC, kHopSpeed = 0x300, kNoticeDistance = 0x304,
                          kRollTime = 0x308, kRollSpeed = 0x30C, kCarryAngle = 0x310;
inline constexpr int32_t kIdle = 0, kRoam = 1, kNotice = 2, kFlee = 3, kStop = 4, kHalt = 5, kRecover = 6, kPickedUp = 7,
                         kCarried = 8;
inline constexpr int32_t kInitialRunChance = 50, kInitialGoOnChance = 15, kBindingCount = 4, kIgnoredId = 2;
inline constexpr uint32_t kNoticeSound = 100, kHopSound = 101, kAmbientSound = 99, kFirstCarryMessage = 226;
inline constexpr uint32_t kFirstCarryShown = 0x10;   // bit of the packed progress word
inline constexpr float kHopLift = 2.5f;
} // namespace CatchableHopper
namespace hopper_data {
inline constexpr uint32_t kBindings = 0x800AA884;
inline constexpr uint32_t kTiltCurve = 0x800AA8C4;   // a ClampedQuadratic of the vertical velocity
inline constexpr uint32_t kHomeRadius = 0x8001B908, kIdleTime = 0x8001B90C, kHopSpeed = 0x8001B910,
                          kNoticeDistance = 0x8001B914, kRollTime = 0x8001B918, kRollSpeed = 0x8001B91C,
                          kCarryAngle = 0x8001B920, kCarryRate = 0x8001B944, kNoticeFar = 0x8001B948,
                          kNoticeNear = 0x8001B94C, kNoticeAmbientDelay = 0x8001B950 /* f64 */, kNoticeRate = 0x8001B958,
                          kStopRate = 0x8001B95C, kFleeRecoverRate = 0x8001B960, kHandRate = 0x8001B964,
                          kFarAway = 0x8001B968, kHopFar = 0x8001B994, kHopNear = 0x8001B998,
                          kHopAmbientDelay = 0x8001B9A0 /* f64 */, kTurnLow = 0x8001B9A8, kTurnHigh = 0x8001B9AC,
                          kJumpTurnHigh = 0x8001B9B0, kJumpTurnLow = 0x8001B9B4, kJumpSpeedLow = 0x8001B9B8,
                          kJumpLiftLow = 0x8001B9BC, kJumpLiftHigh = 0x8001B9C0, kFlightFactor = 0x8001B9C4,
                          kRollMinimum = 0x8001B9C8, kAmbientFar = 0x8001B9CC, kAmbientNear = 0x8001B9D0,
                          kAmbientLow = 0x8001B9D4, kAmbientHigh = 0x8001B9D8;
} // namespace hopper_data

namespace creatures {
// The rebound body's shared steps (the catchable hopper runs them too).
void load_curves(uint8_t* rdram, uint32_t body);
void rebound_step(uint8_t* rdram, mivora_context* ctx, uint32_t body, float dt);
} // namespace creatures

DECLARE_GAME_FUNCTION(func_80055460);   // rebound load: a0 object, a1 record
DECLARE_GAME_FUNCTION(func_80055B2C);   // a0 object, a1 record: takes the rebound factor
DECLARE_GAME_FUNCTION(func_80055B3C);   // contact: a0 object, a1 ContactRecord, a2 side
DECLARE_GAME_FUNCTION(func_80055594);   // update: a0 object, a1 dt bits
DECLARE_GAME_FUNCTION(func_80055690);   // draw: a0 object, a1 camera
DECLARE_GAME_FUNCTION(func_80055D14);   // hopper load: a0 object, a1 record
DECLARE_GAME_FUNCTION(func_80055ED4);   // hopper set-up
DECLARE_GAME_FUNCTION(func_80055F14);   // a0 hopper, a1 state (also the player's code)
DECLARE_GAME_FUNCTION(func_800561D4);   // hopper update: a0, a1 dt bits
DECLARE_GAME_FUNCTION(func_800568DC);   // hopper world-step pass: a0, a1 dt bits
DECLARE_GAME_FUNCTION(func_80056AE8);   // hopper messages
DECLARE_GAME_FUNCTION(func_80056B88);   // a0 hopper, a1 other -> v0 1: pair ignored

} // namespace quorix::game
