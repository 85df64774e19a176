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

// A collision tree: 12-byte nodes in one array, the root first, each naming its plane; a
// missing back child is solid space, a missing front child empty space.
namespace CollisionNode {
inline constexpr uint32_t kPlane = 0x0, kBack = 0x4, kFront = 0x8, kSize = 12;
}
// The signed distance of P is n . P - d (x, y, z in order, the offset last).
namespace CollisionPlane {
inline constexpr uint32_t kOffset = 0x0, kNormal = 0x4;
}
// One solid stretch of a queried segment.
namespace SegmentHit {
inline constexpr uint32_t kEntryPoint = 0x00, kExitPoint = 0x0C, kEntryPlane = 0x18, kExitPlane = 0x1C,
                          kEntryParameter = 0x20, kExitParameter = 0x24, kSurface = 0x28, kOwner = 0x2C,
                          kCallerWords = 0x30, kSize = 0x38;
}

namespace tree_data {
// f32: the nearest-solid-plane search's starting best, the segment parameter at the end point
// (E), the point classification's threshold and the band test's lower and upper bounds.
inline constexpr uint32_t kNearestStart = 0x8001A690, kSegmentEnd = 0x8001A694, kSolidThreshold = 0x8001A698,
                          kBandLower = 0x8001A69C, kBandUpper = 0x8001A6A0;
// The fixed nodes a pruned tree uses for empty space behind a plane and solid space in front.
inline constexpr uint32_t kEmptyNode = 0x8009F7F0, kSolidNode = 0x8009F7FC;
// The segment query's work stack: the bottom entry and at most 31 pending far parts.
inline constexpr int32_t kSegmentStackEntries = 32;
} // namespace tree_data

// The bounded complementarity solve behind func_8003F4C0 (a0 n, a1 A, a2 b, a3 hi or 0, the
// fifth argument x). `abandoned`, when given, receives the variables the solve gave up after
// the pivot limit, in the order it gave them up; the game's routine reports nothing.
void solve_bounded_complementarity(uint8_t* rdram, mivora_context* ctx, int32_t n, uint32_t matrix,
                                   uint32_t rhs, uint32_t bounds, uint32_t out,
                                   std::vector<int32_t>* abandoned = nullptr);

} // namespace quorix::game

// ---- Collision trees ----
DECLARE_GAME_FUNCTION(func_8002D050);   // a0 root or 0, a1 A, a2 B, a3 s16 surfaces or 0, sp+16 cursor word
// The same with sp+20 the end of the hit buffer (one past its last byte): a record that would
// pass it is not written and the query ends there. Every caller of this build passes its buffer's
// end; the game's own entry point above has no bound.
DECLARE_GAME_FUNCTION(segment_query_bounded);
DECLARE_GAME_FUNCTION(func_8002D42C);   // a0 node, a1 centre, a2 radius bits, a3 node cursor word -> v0 0/1/2
DECLARE_GAME_FUNCTION(func_8002D6AC);   // a0 P, a1 root -> v0 node holding P behind it, or 0
DECLARE_GAME_FUNCTION(func_8002D7A0);   // a0 P, a1 node or 0 -> v0 node of a band hit, or 0
DECLARE_GAME_FUNCTION(func_8002D724);   // a0 count, a1 points, a2 root -> v0 1 when all are solid
DECLARE_GAME_FUNCTION(func_8002CFA0);   // a0 root or 0, a1 P, a2 node to skip -> v0 nearest solid plane's node
DECLARE_GAME_FUNCTION(func_8002D678);   // a0 count, a1 nodes, a3 old base, sp+16 new base
// ---- Solvers ----
DECLARE_GAME_FUNCTION(func_8003D310);   // a0 n, a1 A, a2 LU (written): factors without pivoting
DECLARE_GAME_FUNCTION(func_8003D604);   // a0 n, a1 LU, a2 b, a3 x: solves (L U)^T x = b
DECLARE_GAME_FUNCTION(func_8003F4C0);   // a0 n, a1 A, a2 b, a3 hi or 0, sp+16 x
