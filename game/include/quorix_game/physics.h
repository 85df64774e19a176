// The game's physics routines that stand on the world alone: the dense and bounded
// complementarity solvers, rate-ramp profiles, the collision-tree segment query and contact
// generation, with the game-data constants they read.
#pragma once

#include <cstdint>
#include <vector>

#include "quorix_game/game_function.h"

namespace quorix::game {

// f32 constants of the game's data the solvers read at each use.
namespace solver_data {
// Pivot tolerances of the dense factorisation: first, interior and last pivot.
inline constexpr uint32_t kFirstPivotTolerance = 0x8001AEB0, kInteriorPivotTolerance = 0x8001AEB4,
                          kLastPivotTolerance = 0x8001AEB8;
// The complementarity solver's thresholds: positive (diagonals, bounds, increasing changes),
// negative (residuals and changes below it count as negative), the ratio test's starting step
// and the full step.
inline constexpr uint32_t kPositiveEpsilon = 0x8001B020, kNegativeEpsilon = 0x8001B024, kStepMax = 0x8001B028,
                          kStepUnit = 0x8001B02C;
// A variable that keeps pivoting is given up after this many pivots.
inline constexpr int32_t kPivotLimit = 10;
} // namespace solver_data

// The bounded complementarity solve behind func_8003F4C0 (a0 n, a1 A, a2 b, a3 hi or 0, the
// fifth argument x). `abandoned`, when given, receives the variables the solve gave up after
// the pivot limit, in the order it gave them up; the game's routine reports nothing.
void solve_bounded_complementarity(uint8_t* rdram, mivora_context* ctx, int32_t n, uint32_t matrix,
                                   uint32_t rhs, uint32_t bounds, uint32_t out,
                                   std::vector<int32_t>* abandoned = nullptr);

} // namespace quorix::game

DECLARE_GAME_FUNCTION(func_8003D310);   // a0 n, a1 A, a2 LU (written): factors without pivoting
DECLARE_GAME_FUNCTION(func_8003D604);   // a0 n, a1 LU, a2 b, a3 x: solves (L U)^T x = b
DECLARE_GAME_FUNCTION(func_8003F4C0);   // a0 n, a1 A, a2 b, a3 hi or 0, sp+16 x
