// Quadratic roots and the profiles of a linear rate ramp: distances, positions and completion
// fractions for motions whose rate changes linearly over a duration. Body motion control and
// the camera's paths use them.
#pragma once

#include <cstdint>

#include "quorix_game/game_function.h"

namespace quorix::game {

// f32 constants of the game's data the routines read at each use.
namespace ramp_data {
// The roots of a x^2 + b x + c: a coefficient below scale x (|a| + |b| + |c|) is negligible;
// the discriminant is b^2 - c (a x factor).
inline constexpr uint32_t kRootsScale = 0x8001DB54, kRootsDiscriminantFactor = 0x8001DB58;
inline constexpr uint32_t kPolynomialRootsScale = 0x8001DB5C, kPolynomialRootsDiscriminantFactor = 0x8001DB60;
// The three-sample fit's divisor offset (the fit is exact when it is 1).
inline constexpr uint32_t kFitSampleOffset = 0x8001DCB0;
// Factor and margin of the profile step's first test, per profile function.
inline constexpr uint32_t kDistanceFactor = 0x8001DB20, kDistanceMargin = 0x8001DB24;
inline constexpr uint32_t kPositionFactor = 0x8001DB28, kPositionMargin = 0x8001DB2C;
// The completion fractions: the starting least value, the negligible-value threshold (also the
// profile's margin), the fraction of a negligible group, the profile factor and the full fraction.
inline constexpr uint32_t kFractionStart = 0x8001DB30, kFractionThreshold = 0x8001DB34,
                          kFractionNegligible = 0x8001DB38, kFractionFactor = 0x8001DB3C, kFractionFull = 0x8001DB40;
// The completion fractions keep one output per group in a table of this many entries.
inline constexpr int32_t kFractionGroupLimit = 8;
} // namespace ramp_data

} // namespace quorix::game

DECLARE_GAME_FUNCTION(func_80098F94);   // f12 a, f14 b, a2 c bits, a3 roots -> v0 count
DECLARE_GAME_FUNCTION(func_8009904C);   // a0 coefficients, a1 value bits, a2 roots -> v0 count
DECLARE_GAME_FUNCTION(func_80099B8C);   // f12 x0, f14 x1, a2 t, a3 xt, sp+16 out -> f0 c2
DECLARE_GAME_FUNCTION(func_800989C0);   // f12 x, f14 elapsed, a2 J, a3 K, sp+16 L -> f0 distance
DECLARE_GAME_FUNCTION(func_80098AE0);   // f12 a, f14 b, a2 elapsed, a3 J, sp+16 K, sp+20 L -> f0
DECLARE_GAME_FUNCTION(func_80098C10);   // a0 count, a1 p1, a2 p2, groups from sp+16
