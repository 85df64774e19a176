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

} // namespace quorix::game
