/*
 * Writes the constant tables that the quorix::game routines read from console memory into a
 * ConsoleRam. Each plant_* function covers one area, at addresses named in the quorix_game headers
 * or, for the matrix and sound law data, at raw addresses. Floats go in through set_f32 and
 * doubles through write_f64; exact bit patterns go through write_u64 or set_word. plant_all runs
 * the math, matrix, solver, rate ramp and contact solver helpers, then writes the world time step
 * and gravity. plant_sound_law and plant_hud sit outside it and must be called separately.
 * hud_words builds its table as address and word pairs, which plant_hud then stores.
 */
#include "quorix_test/game_data.h"

#include <bit>

#include "quorix_game/hud.h"
#include "quorix_game/support.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/matrix.h"
#include "quorix_game/physics.h"
#include "quorix_game/rate_ramps.h"
#include "quorix_game/world.h"

namespace quorix_test::game_data {
namespace {
using namespace quorix::game::math_data;

// Shorthand so double writes line up with the set_f32 calls around them; it only forwards to
// mivora::write_f64.
void f64(ConsoleRam& ram, uint32_t addr, double v) { mivora::write_f64(ram, addr, v); }
} // namespace

// Gives the sine and cosine constant blocks identical contents: five coefficients in consecutive
// 8-byte slots, inverse_pi, pi as a high and a low part, one half and an f32 zero. plant_math
// calls this before anything else.
void plant_sdk_trig(ConsoleRam& ram) {
    namespace support = quorix::game::support;
    // Kept as raw 64-bit patterns and written with write_u64, so RAM receives these exact bits
    // with no rounding through a double literal.
    const uint64_t coefficients[5] = {0x3FF0000000000000, 0xBFC55554BC83656D, 0x3F8110ED3804C2A0, 0xBF29F6FFEEA56814,
                                      0x3EC5DBDF0E314BFE};
    for (const auto& k : {support::kSineConstants, support::kCosineConstants}) {
        for (uint32_t i = 0; i < 5; i++) {
            // Coefficient i lands at coefficients + 8 * i, so the fifth one (i = 4) sits at +32,
            // closing a 40-byte run.
            mivora::write_u64(ram, k.coefficients + 8 * i, coefficients[i]);
        }
        mivora::write_u64(ram, k.inverse_pi, 0x3FD45F306DC9C883);
        mivora::write_u64(ram, k.pi_high, 0x400921FB50000000);
        mivora::write_u64(ram, k.pi_low, 0x3E6110B4611A6263);
        f64(ram, k.half, 0.5);
        // zero is the one f32 in the block, 4 bytes wide where the others take 8.
        ram.set_f32(k.zero, 0.0f);
    }
    // Written with set_word rather than set_f32, so the bits stay exactly as given.
    ram.set_word(support::kQuietNanF32, 0x7FBFFFFF);
}

// Plants the shared math constants: the trig blocks first, then vector lengths and tolerances, the
// cosine-from-sine reduction, the Newton, arc sine, arc cosine and arc tangent tables, angle
// wrapping, the random generator, and the basis and line values.
void plant_math(ConsoleRam& ram) {
    plant_sdk_trig(ram);
    // i takes 0, 4 and 8, so three f32 zeros fill the 12 bytes of kZeroVector.
    for (uint32_t i = 0; i < 12; i += 4) {
        ram.set_f32(kZeroVector + i, 0.0f);
    }
    ram.set_f32(kSafeMinLength, 1e-6f);
    ram.set_f32(kSafeTargetLength, 1.0f);
    ram.set_f32(kUnitSquaredLength, 1.0f);
    ram.set_f32(kUnitTolerance, 1e-3f);
    ram.set_f32(kLerpBase, 1.0f);
    ram.set_f32(kNearlyEqualTolerance, 1e-4f);
    ram.set_f32(kRoundNegative, 0.5f);
    ram.set_f32(kRoundPositive, 0.5f);
    // Cosine from sine: D1 = 1, L = pi, D2 = 1/2, so the half-turn count is odd exactly where
    // the cosine is negative.
    for (const auto& k : {kCosine, kSinCos, kTangent}) {
        f64(ram, k.d1, 1.0);
        ram.set_f32(k.l, kPi);
        f64(ram, k.d2, 0.5);
    }
    // Widths are mixed: the start value and small tolerance are f32, while the relative tolerance
    // and flat-derivative limit are f64 and take 8 bytes each.
    ram.set_f32(kNewtonSmallStart, 1.0f);
    ram.set_f32(kNewtonSmallTolerance, 1e-6f);
    f64(ram, kNewtonRelativeTolerance, 1e-6);
    f64(ram, kNewtonFlatDerivative, 1e-8);
    // Arc sine: near +-1, pi/2 - sqrt(2 - 2|x|); near 0, x itself.
    f64(ram, kAsinEndThreshold, 0.999);
    ram.set_f32(kAsinEndClamp, 1.0f);
    f64(ram, kAsinEndBase, 2.0);
    ram.set_f32(kAsinQuarterTurn, kHalfPi);
    f64(ram, kAsinZeroThreshold, 1e-4);
    ram.set_f32(kAsinNegativeOffset, 0.0f);
    ram.set_f32(kAsinGuessScale1, 1.0f);
    ram.set_f32(kAsinGuessScale2, 1.0f);
    ram.set_f32(kAsinSmallGuess, 1.0f);
    ram.set_f32(kAsinSmallTolerance, 1e-7f);
    f64(ram, kAsinRelativeTolerance, 1e-7);
    f64(ram, kAsinFlatDerivative, 1e-8);
    // Arc cosine: near +1, sqrt(2 - 2|x|); near -1, pi minus that; near 0, pi/2 - x.
    f64(ram, kAcosEndThreshold, 0.999);
    ram.set_f32(kAcosEndClamp, 1.0f);
    f64(ram, kAcosEndBase, 2.0);
    ram.set_f32(kAcosHalfTurn, kPi);
    f64(ram, kAcosZeroThreshold, 1e-4);
    ram.set_f32(kAcosQuarterTurn, kHalfPi);
    ram.set_f32(kAcosGuessBase, 1.0f);
    ram.set_f32(kAcosGuessScale1, kHalfPi);
    ram.set_f32(kAcosGuessScale2, 1.0f);
    ram.set_f32(kAcosSmallTolerance, 1e-7f);
    f64(ram, kAcosRelativeTolerance, 1e-7);
    f64(ram, kAcosFlatDerivative, 1e-8);
    // Arc tangent: the arc sine form from 0.4 up, the series below; pi/2 minus for inverted.
    f64(ram, kAtanOne, 1.0);
    f64(ram, kAtanAsinThreshold, 0.4);
    f64(ram, kAtanTolerance, 1e-9);
    f64(ram, kAtanRelativeTolerance, 1e-9);
    f64(ram, kAtanFirstDenominator, 1.0);
    f64(ram, kAtanDenominatorStep, 2.0);
    // Built from the double kPiD, not the f32 kHalfPi used at the other quarter turns, because
    // this slot is written as an f64.
    f64(ram, kAtanQuarterTurn, kPiD / 2);
    ram.set_f32(kAtan2NegativeQuarter, -kHalfPi);
    ram.set_f32(kAtan2PositiveQuarter, kHalfPi);
    ram.set_f32(kAtan2HalfTurnUp, -kPi);    // a < 0, b < 0: atan(a/b) - pi
    ram.set_f32(kAtan2HalfTurnDown, -kPi);  // a >= 0, b < 0: atan(a/b) + pi
    ram.set_f32(kWrapLow, -kPi);
    ram.set_f32(kWrapHigh, kPi);
    ram.set_f32(kWrapOffset, kPi);
    // The wrap range runs from -pi to pi, so the period is its full width, 2 pi.
    ram.set_f32(kWrapPeriod, 2.0f * kPi);
    // Each address and its value share a name: the address comes from quorix::game::math_data and
    // the value from game_data, so both sides are qualified to keep them apart.
    ram.set_word(quorix::game::math_data::kRandomModulus, game_data::kRandomModulus);
    ram.set_word(quorix::game::math_data::kRandomMultiplier, game_data::kRandomMultiplier);
    ram.set_word(quorix::game::math_data::kRandomIncrement, game_data::kRandomIncrement);
    ram.set_word(quorix::game::math_data::kRandomSeed, game_data::kRandomSeed);
    ram.set_f32(quorix::game::math_data::kRandomFloatDivisor, game_data::kRandomDivisor);
    ram.set_f32(kBasisAxisComponent, 1.0f);
    ram.set_f32(kBasisParallelLimit, 1e-4f);
    // Three consecutive words map each axis to the next one cyclically: entry 0 holds 1, entry 1
    // holds 2, and entry 2 wraps back to 0.
    ram.set_words(kAxisSuccessor, {1, 2, 0});
    ram.set_f32(kAngleParallelLimit, 1e-6f);
    ram.set_f32(kLinesParallelLimit, 1e-8f);
    ram.set_f32(kLinesParallelParameter, 0.5f);
    ram.set_f32(kLinesParallelWeightQ, 0.5f);
    ram.set_f32(kLinesShortDirection, 1e-8f);
    ram.set_f32(kLinesSignPositive, 1.0f);
    ram.set_f32(kLinesSignNegative, -1.0f);
    // kReferenceAxisA becomes the unit vector (0, 0, 1). plant_rest in the player data writes the
    // same three values there.
    ram.set_f32(quorix::game::kReferenceAxisA, 0.0f);
    ram.set_f32(quorix::game::kReferenceAxisA + 4, 0.0f);
    ram.set_f32(quorix::game::kReferenceAxisA + 8, 1.0f);
}

// Writes to raw addresses in one region starting at 0x8001BA00. f32 entries take 4 bytes and f64
// entries take 8, so 0x8001BA20 and 0x8001BA28 are back-to-back doubles. Moving any entry by 4
// bytes would overwrite a neighbour.
void plant_matrix(ConsoleRam& ram) {
    // Unit values, tolerances and the half turn of the 3 x 3 and 4 x 4 routines.
    for (uint32_t a : {0x8001BA00u, 0x8001BA04u, 0x8001BA0Cu, 0x8001BA14u, 0x8001BA18u, 0x8001BA1Cu, 0x8001BA30u,
                       0x8001BA7Cu, 0x8001BA80u, 0x8001BA88u, 0x8001BA90u, 0x8001BA94u}) {
        ram.set_f32(a, 1.0f);
    }
    ram.set_f32(0x8001BA08, 1e-4f);
    ram.set_f32(0x8001BA10, 1e-6f);
    ram.set_f32(0x8001BA78, 1e-6f);
    ram.set_f32(0x8001BA84, 0.99999f);
    ram.set_f32(0x8001BA8C, 1e-6f);
    mivora::write_f64(ram, 0x8001BA20, 1.0);
    mivora::write_f64(ram, 0x8001BA28, 0.5);
    mivora::write_f64(ram, 0x8001BA38, 1.0);
    mivora::write_f64(ram, 0x8001BA40, 0.5);
    mivora::write_f64(ram, 0x8001BA48, 0.99999999);
    mivora::write_f64(ram, 0x8001BA50, -0.9999);
    ram.set_f32(0x8001BA58, kPi);
}

void plant_solvers(ConsoleRam& ram) {
    namespace solver = quorix::game::solver_data;
    // The first, interior and last pivots all get the same kPivotTolerance.
    ram.set_f32(solver::kFirstPivotTolerance, kPivotTolerance);
    ram.set_f32(solver::kInteriorPivotTolerance, kPivotTolerance);
    ram.set_f32(solver::kLastPivotTolerance, kPivotTolerance);
    ram.set_f32(solver::kPositiveEpsilon, kSolverPositiveEpsilon);
    ram.set_f32(solver::kNegativeEpsilon, kSolverNegativeEpsilon);
    ram.set_f32(solver::kStepMax, kSolverStepMax);
    ram.set_f32(solver::kStepUnit, kSolverStepUnit);
}

// Not called from plant_all. The first three laws are 0x20 apart: 24 bytes of doubles followed by
// two f32 gains. For example, the law at 0x8001D770 ends its doubles at 0x8001D787, and its gains
// sit at 0x8001D788 and 0x8001D78C.
void plant_sound_law(ConsoleRam& ram) {
    // Each law: f64 D1, D2, D3, then (for the first three) f32 K and K'.
    for (const uint32_t law : {0x8001D770u, 0x8001D790u, 0x8001D7B0u, 0x8001D7D8u, 0x8001D7F0u}) {
        mivora::write_f64(ram, law, 64.0);
        mivora::write_f64(ram, law + 8, 64.0);
        mivora::write_f64(ram, law + 16, 1.0);
    }
    for (const uint32_t gains : {0x8001D788u, 0x8001D7A8u, 0x8001D7C8u}) {
        ram.set_f32(gains, kSoundLawGain);
        ram.set_f32(gains + 4, kSoundLawGain);
    }
    // These two f32 values fill the gap between the third law's gains, which end at 0x8001D7CF,
    // and the fourth law at 0x8001D7D8.
    ram.set_f32(0x8001D7D0, kSoundFadeFromZero);
    ram.set_f32(0x8001D7D4, kSoundLawGain);
}

void plant_rate_ramps(ConsoleRam& ram) {
    namespace ramp = quorix::game::ramp_data;
    // The plain and polynomial root routines get the same scale, and the next loop gives both the
    // same discriminant factor.
    for (uint32_t a : {ramp::kRootsScale, ramp::kPolynomialRootsScale}) {
        ram.set_f32(a, kRootsScale);
    }
    for (uint32_t a : {ramp::kRootsDiscriminantFactor, ramp::kPolynomialRootsDiscriminantFactor}) {
        ram.set_f32(a, 4.0f);
    }
    ram.set_f32(ramp::kFitSampleOffset, 1.0f);
    // Distance, position and fraction share kRampAreaFactor; both margins that follow are zero.
    for (uint32_t a : {ramp::kDistanceFactor, ramp::kPositionFactor, ramp::kFractionFactor}) {
        ram.set_f32(a, kRampAreaFactor);
    }
    ram.set_f32(ramp::kDistanceMargin, 0.0f);
    ram.set_f32(ramp::kPositionMargin, 0.0f);
    ram.set_f32(ramp::kFractionStart, 1.0f);
    ram.set_f32(ramp::kFractionThreshold, kRampNegligible);
    ram.set_f32(ramp::kFractionNegligible, 1.0f);
    ram.set_f32(ramp::kFractionFull, 1.0f);
}

void plant_contact_solver(ConsoleRam& ram) {
    namespace k = quorix::game::contact_solver_data;
    ram.set_f32(k::kGapTrigger, kContactGapTrigger);
    ram.set_f32(k::kApproachTrigger, kContactApproachTrigger);
    ram.set_f32(k::kPositionTarget, kContactPositionTarget);
    ram.set_f32(k::kPositionBudget, kContactPositionBudget);
    ram.set_f32(k::kBudgetOverlap, kContactBudgetOverlap);
    ram.set_f32(k::kRestingVelocityWeight, kContactRestingWeight);
    ram.set_f32(k::kJitterDivisor, kContactJitterDivisor);
    ram.set_f32(k::kJitterOffset, kContactJitterOffset);
    ram.set_f32(k::kRestitutionBase, kContactRestitutionBase);
    ram.set_f32(k::kRestingFrictionWeight, kContactRestingFrictionWeight);
    ram.set_f32(k::kSlidingThreshold, kContactSlidingThreshold);
    ram.set_f32(k::kTangentScale, kContactTangentScale);
}

// Returns the HUD constants as address and 32-bit word pairs instead of writing them, so the list
// can be inspected before plant_hud stores it. An f32 becomes one pair. An f64 becomes two pairs,
// high half at addr and low half at addr + 4: 1.0 gives (addr, 0x3FF00000) and (addr + 4, 0).
std::vector<std::pair<uint32_t, uint32_t>> hud_words() {
    namespace hud = quorix::game::hud_data;
    std::vector<std::pair<uint32_t, uint32_t>> words;
    const auto f32 = [&](uint32_t addr, float v) { words.emplace_back(addr, std::bit_cast<uint32_t>(v)); };
    const auto f64 = [&](uint32_t addr, double v) {
        const uint64_t bits = std::bit_cast<uint64_t>(v);
        words.emplace_back(addr, static_cast<uint32_t>(bits >> 32));
        words.emplace_back(addr + 4, static_cast<uint32_t>(bits));
    };
    f32(hud::kEaseC0, 0.0f);
    f32(hud::kEaseC1, 2.0f);
    f32(hud::kEaseC2, -1.0f);
    f64(hud::kFadeAlphaScale1, 255.0);
    f64(hud::kFadeAlphaScale2, 1.0);
    // 2147483648.0 is 2 to the 31st as a double.
    f64(hud::kUnsignedBound, 2147483648.0);
    f32(hud::kMicrosPerSecond, 1e6f);
    f64(hud::kRatioClamp, 1.0);
    f32(hud::kRatioAboveClamp, 1.0f);
    f64(hud::kAnimationOne, 1.0);
    f32(hud::kSecondsToMicros, 1e6f);
    f64(hud::kSetStateOne, 1.0);
    f32(hud::kShownProgress, 1.0f);
    f32(hud::kViewK1, 284.0f);
    f32(hud::kViewK2, 1.0f);
    f32(hud::kViewK3, 212.0f);
    f32(hud::kResetTime, 0.0f);
    f32(hud::kTenthsScale, 10.0f);
    f64(hud::kShortFormBelow, 10.0);
    f32(hud::kShortFormScale, 10.0f);
    f32(hud::kStartedRewrite, kHudStartedRewrite);
    f64(hud::kIdleClose, kHudIdleClose);
    // kCloseAtOnce reuses kHudResetEventTime, the same value kResetEventTime gets on the next
    // line.
    f32(hud::kCloseAtOnce, kHudResetEventTime);
    f32(hud::kResetEventTime, kHudResetEventTime);
    f32(hud::kTotalDivisor, kHudTotalDivisor);
    f32(hud::kLevelDivisor, kHudLevelDivisor);
    f64(hud::kLowestFinal, 0.0);
    f32(hud::kFinalInstead, 0.0f);
    f32(hud::kFixedDuration, kHudFixedDuration);
    f32(hud::kArmDuration, kSceneArmDuration);
    f32(hud::kStepMicros, 1e6f);
    f32(hud::kDrawMicros, 1e6f);
    f64(hud::kFadeClamp, 1.0);
    f32(hud::kFadeAboveClamp, 1.0f);
    f32(hud::kFadeNoDuration, 1.0f);
    f64(hud::kFadeOne, 1.0);
    f32(hud::kDarkFactor, 1.0f);
    f32(hud::kOverlayAlphaScale, 255.0f);
    f32(hud::kFadeInFactor, kSceneFadeInFactor);
    return words;
}

// Stores the pairs in the order hud_words lists them, one set_word each.
void plant_hud(ConsoleRam& ram) {
    for (const auto& [addr, word] : hud_words()) {
        ram.set_word(addr, word);
    }
}

// Runs the math helpers first, then matrix, solvers, rate ramps and contact solver, and finally
// sets the world time step and both gravity values.
void plant_all(ConsoleRam& ram) {
    namespace world = quorix::game::world_data;
    plant_math(ram);
    plant_matrix(ram);
    plant_solvers(ram);
    plant_rate_ramps(ram);
    plant_contact_solver(ram);
    ram.set_f32(world::kTimeStepPerRetrace, game_data::kTimeStep);
    ram.set_f32(world::kGravity, game_data::kGravity);
    ram.set_f32(world::kGravityAlternative, game_data::kGravityAlternative);
}

} // namespace quorix_test::game_data
