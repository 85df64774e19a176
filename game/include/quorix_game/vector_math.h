// The game's vector, scalar, angle, random-number and geometry routines: the math library all
// game code calls. Every numeric constant is game data read from its console address at run
// time (the addresses below); every formula is single precision with one rounding per
// operation unless a routine says it widens to double.
#pragma once

#include "quorix_game/game_function.h"

namespace quorix::game::math_data {

// Vector and scalar routines.
inline constexpr uint32_t kZeroVector = 0x800AF794;         // Vec3f source of set_vec3f_zero
// The bounds of the game's quadratic distance values (a camera region's speed scale, a shadow's
// fade): f32 low and high, in this order.
inline constexpr uint32_t kDistanceValueLow = 0x800AF758, kDistanceValueHigh = 0x800AF75C;
inline constexpr uint32_t kSafeMinLength = 0x8001DCD0;      // vec3f_safe_normalize: below it, the fallback
inline constexpr uint32_t kSafeTargetLength = 0x8001DCD4;   // vec3f_safe_normalize: the length it scales to
inline constexpr uint32_t kUnitSquaredLength = 0x8001DCD8;  // func_8009AA68
inline constexpr uint32_t kUnitTolerance = 0x8001DCDC;      // func_8009AA68
inline constexpr uint32_t kLerpBase = 0x8001DCE8;           // vec3f_lerp: b weighs (K - t)
inline constexpr uint32_t kNearlyEqualTolerance = 0x8001DB48;  // func_80098F28
inline constexpr uint32_t kRoundNegative = 0x8001DB4C;     // func_80098F54
inline constexpr uint32_t kRoundPositive = 0x8001DB50;     // func_80098F54

// Cosine from sine: D1 (f64), L (f32), D2 (f64) of each of the three routines.
struct CosineConstants {
    uint32_t d1, l, d2;
};
inline constexpr CosineConstants kCosine{0x8001DB68, 0x8001DB70, 0x8001DB78};
inline constexpr CosineConstants kSinCos{0x8001DB80, 0x8001DB88, 0x8001DB90};
// The tangent keeps L first, then D1 and D2 (the same roles in the same routine order).
inline constexpr CosineConstants kTangent{0x8001DBA0, 0x8001DB98, 0x8001DBA8};

// The Newton root finder.
inline constexpr uint32_t kNewtonSmallStart = 0x8001DBB0, kNewtonSmallTolerance = 0x8001DBB4,
                          kNewtonRelativeTolerance = 0x8001DBB8 /* f64 */, kNewtonFlatDerivative = 0x8001DBC0 /* f64 */;
// Arc sine.
inline constexpr uint32_t kAsinEndThreshold = 0x8001DBC8 /* f64 */, kAsinEndClamp = 0x8001DBD0,
                          kAsinEndBase = 0x8001DBD8 /* f64 */, kAsinQuarterTurn = 0x8001DBE0,
                          kAsinZeroThreshold = 0x8001DBE8 /* f64 */, kAsinNegativeOffset = 0x8001DBF0,
                          kAsinGuessScale1 = 0x8001DBF4, kAsinGuessScale2 = 0x8001DBF8, kAsinSmallGuess = 0x8001DBFC,
                          kAsinSmallTolerance = 0x8001DC00, kAsinRelativeTolerance = 0x8001DC08 /* f64 */,
                          kAsinFlatDerivative = 0x8001DC10 /* f64 */;
// Arc cosine.
inline constexpr uint32_t kAcosEndThreshold = 0x8001DC18 /* f64 */, kAcosEndClamp = 0x8001DC20,
                          kAcosEndBase = 0x8001DC28 /* f64 */, kAcosHalfTurn = 0x8001DC30,
                          kAcosZeroThreshold = 0x8001DC38 /* f64 */, kAcosQuarterTurn = 0x8001DC40,
                          kAcosGuessBase = 0x8001DC44, kAcosGuessScale1 = 0x8001DC48, kAcosGuessScale2 = 0x8001DC4C,
                          kAcosSmallTolerance = 0x8001DC50, kAcosRelativeTolerance = 0x8001DC58 /* f64 */,
                          kAcosFlatDerivative = 0x8001DC60 /* f64 */;
// Arc tangent (all f64).
inline constexpr uint32_t kAtanOne = 0x8001DC68, kAtanAsinThreshold = 0x8001DC70, kAtanTolerance = 0x8001DC78,
                          kAtanRelativeTolerance = 0x8001DC80, kAtanFirstDenominator = 0x8001DC88,
                          kAtanDenominatorStep = 0x8001DC90, kAtanQuarterTurn = 0x8001DC98;
// Two-argument arc tangent (f32).
inline constexpr uint32_t kAtan2NegativeQuarter = 0x8001DCA0, kAtan2PositiveQuarter = 0x8001DCA4,
                          kAtan2HalfTurnUp = 0x8001DCA8, kAtan2HalfTurnDown = 0x8001DCAC;
// Angle wrap: in-range bounds, offset O and period P.
inline constexpr uint32_t kWrapLow = 0x8001DB10, kWrapHigh = 0x8001DB14, kWrapOffset = 0x8001DB18,
                          kWrapPeriod = 0x8001DB1C;

// Random numbers: the generator's words and the float divisor.
inline constexpr uint32_t kRandomModulus = 0x800AF760, kRandomMultiplier = 0x800AF764, kRandomIncrement = 0x800AF768,
                          kRandomSeed = 0x800AF76C;
inline constexpr uint32_t kRandomFloatDivisor = 0x8001DB44;

// Geometry routines.
inline constexpr uint32_t kBasisAxisComponent = 0x8001DCE0, kBasisParallelLimit = 0x8001DCE4;
inline constexpr uint32_t kAxisSuccessor = 0x800AF7AC;      // three s32: the axis after each axis
inline constexpr uint32_t kAngleParallelLimit = 0x8001DCEC;
inline constexpr uint32_t kLinesParallelLimit = 0x8001DCF0, kLinesParallelParameter = 0x8001DCF4,
                          kLinesParallelWeightQ = 0x8001DCF8, kLinesShortDirection = 0x8001DCFC,
                          kLinesSignPositive = 0x8001DD00, kLinesSignNegative = 0x8001DD04;

} // namespace quorix::game::math_data

// ---- Vectors (Vec3f: three f32) ----
DECLARE_GAME_FUNCTION(set_vec3f_zero);          // a0 out
DECLARE_GAME_FUNCTION(set_vec3f_scalar);        // a0 out, a1 v bits
DECLARE_GAME_FUNCTION(set_vec3f_components);    // a0 out, a1-a3 x y z bits
DECLARE_GAME_FUNCTION(vec3f_magnitude);         // a0 v -> f0
DECLARE_GAME_FUNCTION(vec3f_normalize);         // a0 v in place -> f0 length (no zero test)
DECLARE_GAME_FUNCTION(vec3f_safe_normalize);    // a0 v, a1 fallback -> f0 length
DECLARE_GAME_FUNCTION(func_8009AA68);           // a0 v -> v0 1 when of unit length
DECLARE_GAME_FUNCTION(vec3f_dist);              // a0 a, a1 b -> f0
DECLARE_GAME_FUNCTION(vec3f_dist_sq);           // a0 a, a1 b -> f0
DECLARE_GAME_FUNCTION(vec3f_xy_dist);           // a0 a, a1 b -> f0 (z ignored)
DECLARE_GAME_FUNCTION(vec2f_magnitude);         // a0 two floats -> f0
DECLARE_GAME_FUNCTION(vec3f_scale);             // f12 s, a1 in, a2 out
DECLARE_GAME_FUNCTION(vec3f_scale_add);         // f12 s1, a1 a, a2 s2 bits, a3 b, sp+16 out
DECLARE_GAME_FUNCTION(vec3f_lerp);              // f12 t, a1 a, a2 b, a3 out
DECLARE_GAME_FUNCTION(vec3f_cross_product);     // a0 a, a1 b, a2 out (distinct from a and b)
DECLARE_GAME_FUNCTION(func_8009AEC8);           // a0 v, a1 unit d, a2 out = (v.d) d
DECLARE_GAME_FUNCTION(func_8009AF20);           // a0 v, a1 unit d, a2 out = v - (v.d) d
// ---- Scalars ----
DECLARE_GAME_FUNCTION(clampf_abs);              // f12 x, f14 limit -> f0
DECLARE_GAME_FUNCTION(func_80098F28);           // f12 a, f14 b -> v0 1 when nearly equal
DECLARE_GAME_FUNCTION(func_80098F54);           // f12 x -> v0 rounded
DECLARE_GAME_FUNCTION(func_80099BCC);           // a0 range, a1 x bits -> v0 1 when strictly inside
DECLARE_GAME_FUNCTION(func_80099C00);           // a0 range, a1 x bits -> f0 clamped
DECLARE_GAME_FUNCTION(func_80099A9C);           // f12 a, f14 b -> f0 remainder with a's sign
DECLARE_GAME_FUNCTION(positive_fmodf);          // f12 a, f14 b -> f0 in [0, b)
DECLARE_GAME_FUNCTION(func_800999D4);           // f12 x (sp+4 low word) -> v0 0 for an infinity
// ---- Angles and trigonometry (radians) ----
DECLARE_GAME_FUNCTION(func_8009911C);           // f12 -> f0 sine
DECLARE_GAME_FUNCTION(func_800995D8);           // f12 -> f0 negated sine
DECLARE_GAME_FUNCTION(func_8009913C);           // f12 -> f0 cosine (from the sine)
DECLARE_GAME_FUNCTION(sincosf_mivora);          // f12 angle, a1 sine out, a2 cosine out
DECLARE_GAME_FUNCTION(func_80099264);           // f12 -> f0 tangent
DECLARE_GAME_FUNCTION(func_80099408);           // f12 -> f0 arc sine
DECLARE_GAME_FUNCTION(func_800995F8);           // f12 -> f0 arc cosine
DECLARE_GAME_FUNCTION(func_800997BC);           // f12 -> f0 arc tangent
DECLARE_GAME_FUNCTION(func_8009990C);           // f12 a, f14 b -> f0 arc tangent of a over b
DECLARE_GAME_FUNCTION(func_80098900);           // f12 -> f0 wrapped into one period
DECLARE_GAME_FUNCTION(func_8009A85C);           // a0 out, a1 angle, a2 r, a3 z (bits): polar vector
DECLARE_GAME_FUNCTION(func_8009A8C4);           // a0 out, a1 azimuth, a2 elevation, a3 r (bits)
DECLARE_GAME_FUNCTION(func_800992F4);           // f12 x0, f14 target, a2 f, a3 df, sp+16 steps -> f0 root
// ---- Random numbers ----
DECLARE_GAME_FUNCTION(func_80099A34);           // -> v0 0..32766
DECLARE_GAME_FUNCTION(func_80098E68);           // a0 lo, a1 hi -> v0 in lo..hi
DECLARE_GAME_FUNCTION(func_80098ED4);           // f12 lo, f14 hi -> f0
// ---- Geometry ----
DECLARE_GAME_FUNCTION(func_8009AC68);           // a0 unit n, a1 two perpendicular unit vectors out
DECLARE_GAME_FUNCTION(func_8009AFB4);           // f12 angle, a1 axis, a2 in, a3 out
DECLARE_GAME_FUNCTION(func_8009B138);           // a0 axis (found when zero), a1 a, a2 b -> f0 angle
DECLARE_GAME_FUNCTION(func_8009B3B4);           // a0 p0, a1 p1, a2 q0, a3 q1, sp+16 st, sp+20 dir
