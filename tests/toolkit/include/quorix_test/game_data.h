// The game-data constants game code reads from console RAM, planted with values that fit their
// roles (a unit length of 1.0, a quarter turn of pi/2, small tolerances). No ROM exists here:
// tests compute their expected results from these planted values (read back from RAM or from
// the names below), never from a guessed ROM value.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "quorix_test/console_ram.h"

namespace quorix_test::game_data {

inline constexpr float kPi = 3.14159265f;
inline constexpr float kHalfPi = 1.57079633f;
inline constexpr double kPiD = 3.14159265358979323846;

// Planted values the tests name.
inline constexpr float kTimeStep = 1.0f / 60.0f;     // clock step per retrace
inline constexpr float kGravity = -9.8f, kGravityAlternative = -4.9f;
inline constexpr uint32_t kRandomModulus = 65537, kRandomMultiplier = 75, kRandomIncrement = 74, kRandomSeed = 1;
inline constexpr float kRandomDivisor = 32767.0f;
// The solvers' thresholds: one pivot tolerance for all three pivots, the complementarity
// solver's positive and negative thresholds, and a ratio test that starts from the full step.
inline constexpr float kPivotTolerance = 1e-6f;
inline constexpr float kSolverPositiveEpsilon = 1e-6f, kSolverNegativeEpsilon = -1e-6f;
inline constexpr float kSolverStepMax = 1.0f, kSolverStepUnit = 1.0f;
// Rate ramps: negligible coefficients below 1e-6 of the sum, the discriminant b^2 - 4ac, an
// exact three-sample fit, a ramp's distance (K + J) L / 2 with no margin, and fractions from 1
// with values below 1e-4 negligible.
inline constexpr float kRootsScale = 1e-6f, kRampAreaFactor = 0.5f, kRampNegligible = 1e-4f;

// The contact solver: the position pass runs below a zero gap and drives every gap to at least
// -kContactPositionTarget, with a budget of 0.1 plus the overlaps; the velocity pass runs below
// an approach of -1e-3 and bounces with 1 + (0.5 + (r mod 100) / 100) x restitution; the
// resting form weighs the relative velocity fully; sliding starts at a tangent speed of 1e-3 and
// the sliding direction opposes it.
inline constexpr float kContactGapTrigger = 0.0f, kContactApproachTrigger = -1e-3f, kContactPositionTarget = 0.01f,
                       kContactPositionBudget = 0.1f, kContactBudgetOverlap = 0.0f, kContactRestingWeight = 1.0f,
                       kContactJitterDivisor = 100.0f, kContactJitterOffset = 0.5f, kContactRestitutionBase = 1.0f,
                       kContactRestingFrictionWeight = 1.0f, kContactSlidingThreshold = -1e-3f, kContactTangentScale = 1.0f;

// The SDK sine's and cosine's coefficients and reductions.
void plant_sdk_trig(ConsoleRam& ram);
// The vector, scalar, angle, random and geometry constants of the math library, with the SDK
// trig constants the math library stands on.
void plant_math(ConsoleRam& ram);
// The 3 x 3 matrix routines' unit values, tolerances and half turn (rotation from an axis and
// angle or a rotation vector, angle and axis of a rotation).
void plant_matrix(ConsoleRam& ram);
// The dense and complementarity solvers' tolerances, thresholds and steps.
void plant_solvers(ConsoleRam& ram);
// The quadratic roots' and rate-ramp profiles' factors, margins and fractions.
void plant_rate_ramps(ConsoleRam& ram);
// The contact solver's triggers, targets, budget, restitution jitter and friction constants.
void plant_contact_solver(ConsoleRam& ram);
// The HUD's constants: easing 2p - p^2 (c0 0, c1 2, c2 -1), seconds of 1,000,000 microseconds,
// "one" and the clamps 1.0, a fade alpha of 255 x progress; the countdown's short form below
// 10 s in tenths, a rewrite window of 0.5 s after it starts, an idle close after 3 s (at once
// for the reset time -1); the transition's fade-in twice the fade-out, a default armed
// duration of 1 s, a full-black dark state.
inline constexpr float kHudStartedRewrite = 0.5f, kHudIdleClose = 3.0f, kHudResetEventTime = -1.0f,
                       kHudFixedDuration = 0.25f, kHudTotalDivisor = 60.0f, kHudLevelDivisor = 30.0f;
inline constexpr float kSceneFadeInFactor = 2.0f, kSceneArmDuration = 1.0f;
// The same values as big-endian words by console address, for a cartridge's game data.
std::vector<std::pair<uint32_t, uint32_t>> hud_words();
void plant_hud(ConsoleRam& ram);
// The sound emitters' volume and pan laws (given distance, listener, start, the step's and
// restart's): pan 64 - 64 s at the near distance (s the source's direction along the camera's
// left row) easing to 1 at the far one, full volume kSoundLawGain x base within the near distance
// and falling linearly to 0 at the far one; a fade from base 0 starts at kSoundFadeFromZero.
inline constexpr float kSoundLawGain = 128.0f, kSoundFadeFromZero = 1.0f;
void plant_sound_law(ConsoleRam& ram);
// The clock step, the gravity pair, the solvers', contact solver's and ramps' constants and everything plant_math and
// plant_matrix plant.
void plant_all(ConsoleRam& ram);

} // namespace quorix_test::game_data
