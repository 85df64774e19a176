// The game's own 3 x 3 and 4 x 4 float matrix routines and their conversions to the console's
// fixed-point matrix (FixedMtx, sdk_matrix.h).
//
// Mtx3f: 9 f32 row-major; Mtx4f: 16 f32 row-major, rows 0-2 the rotation, row 3 the
// translation. Vectors are rows: v x M turns v, so row r is the image of axis r, and A x B
// applies A first. Results must not overlap inputs unless a routine says otherwise.
#pragma once

#include "quorix_game/game_function.h"
#include "quorix_game/sdk_matrix.h"

namespace quorix::game {

namespace Mtx3f {
inline constexpr uint32_t kSize = 36;
constexpr uint32_t at(int r, int c) { return static_cast<uint32_t>(4 * (3 * r + c)); }
} // namespace Mtx3f

// Vec3f: three f32 (x, y, z).
namespace Vec3f {
inline constexpr uint32_t kX = 0, kY = 4, kZ = 8, kSize = 12;
}

// Constant direction vectors of the game's data (reference axes).
inline constexpr uint32_t kReferenceAxisA = 0x800AF788;  // also the spin axis of animation states
inline constexpr uint32_t kReferenceAxisB = 0x800AF77C;

} // namespace quorix::game

// Products and transforms
DECLARE_GAME_FUNCTION(mtx3f_concat);            // a0 B, a1 A, a2 out = A x B
DECLARE_GAME_FUNCTION(mtx4f_concat);            // a0 B, a1 A, a2 out = A x B
DECLARE_GAME_FUNCTION(func_800576E0);           // a0 A, a1 B, a2 out = transpose(A) x B
DECLARE_GAME_FUNCTION(func_80057708);           // a0 P, a1 Q, a2 out = transpose(Q) x P
DECLARE_GAME_FUNCTION(func_80057778);           // a0 A, a1 B, a2 out = B x transpose(A)
DECLARE_GAME_FUNCTION(mtx3f_transpose);         // a0 M, a1 out
DECLARE_GAME_FUNCTION(vec3f_rotate);            // a0 Mtx3f, a1 v, a2 out = v x M
DECLARE_GAME_FUNCTION(vec3f_transpose_rotate);  // a0 Mtx3f, a1 v, a2 out = v x transpose(M)
DECLARE_GAME_FUNCTION(vec3f_transform);         // a0 Mtx4f, a1 v, a2 w bits, a3 out = (v, w) x M
DECLARE_GAME_FUNCTION(func_80056D44);           // a0 n, a1 A (n x n), a2 x, a3 out = x x A
// Construction, comparison, conversion
DECLARE_GAME_FUNCTION(func_80056BD0);           // a0 Mtx3f identity
DECLARE_GAME_FUNCTION(func_80056C10);           // a0 Mtx4f identity
DECLARE_GAME_FUNCTION(mtx4f_compose);           // a0 T, a1 R, a2 out
DECLARE_GAME_FUNCTION(mtx4f_decompose);         // a0 M, a1 T or 0, a2 R or 0
DECLARE_GAME_FUNCTION(func_80056F50);           // a0 A, a1 B -> v0 1 when equal within the tolerance
DECLARE_GAME_FUNCTION(mtxf_to_mtx);             // a0 Mtx4f, a1 FixedMtx (the game's own scale)
DECLARE_GAME_FUNCTION(func_80057AC0);           // a0 FixedMtx, a1 Mtx4f
DECLARE_GAME_FUNCTION(func_800577E8);           // a0 T, a1 R, a2 scale bits, a3 FixedMtx
DECLARE_GAME_FUNCTION(func_800578C0);           // f12 scale, a1 FixedMtx, a2 T out, a3 R out
DECLARE_GAME_FUNCTION(func_80057970);           // a0 R, a1 FixedMtx (rotation only)
// Rotations and orientations
DECLARE_GAME_FUNCTION(mtx3f_rotate_axis);       // f12 angle, a1 unit axis, a2 out
DECLARE_GAME_FUNCTION(mtx3f_axis_angle);        // a0 rotation vector, a1 out
DECLARE_GAME_FUNCTION(func_80057280);           // a0 M -> f0 cosine of its angle, clamped
DECLARE_GAME_FUNCTION(func_800572D8);           // a0 M, a1 f32 angle out, a2 unit axis out
DECLARE_GAME_FUNCTION(func_8005759C);           // a0 M, a1 rotation vector out
DECLARE_GAME_FUNCTION(func_800575DC);           // a0 M orthonormalised in place, row 0 kept
DECLARE_GAME_FUNCTION(func_80057B38);           // a0 v, a1 f32 heading out, a2 f32 elevation out
DECLARE_GAME_FUNCTION(func_80057BAC);           // f12 a, f14 b, a2 out
DECLARE_GAME_FUNCTION(func_80057C6C);           // a0 v, a1 out (row 0 along v)
DECLARE_GAME_FUNCTION(func_80057D28);           // a0 M, a1 tilt or 0, a2 rest or 0
DECLARE_GAME_FUNCTION(func_80057EA4);           // a0 v, a1 x bits, a2 y bits, a3 out

// Vector and angle services of the camera and math code that these routines call.
DECLARE_GAME_FUNCTION(sincosf_mivora);          // f12 angle, a1 sine out, a2 cosine out
DECLARE_GAME_FUNCTION(func_800995F8);           // f12 -> f0 arc cosine
DECLARE_GAME_FUNCTION(func_8009990C);           // f12 y, f14 x -> f0 angle of (x, y)
DECLARE_GAME_FUNCTION(clampf_abs);              // f12 value, f14 limit -> f0
DECLARE_GAME_FUNCTION(vec3f_magnitude);         // a0 -> f0
DECLARE_GAME_FUNCTION(vec3f_scale);             // f12 factor, a1 source, a2 destination
DECLARE_GAME_FUNCTION(vec3f_normalize);         // a0 in place, no zero test
DECLARE_GAME_FUNCTION(vec3f_safe_normalize);    // a0 in place, a1 fallback -> f0 old length
DECLARE_GAME_FUNCTION(vec3f_cross_product);     // a0 a, a1 b, a2 result
DECLARE_GAME_FUNCTION(set_vec3f_components);    // a0 v, a1-a3 x y z bits
DECLARE_GAME_FUNCTION(func_8009AC68);           // a0 unit n, a1 two perpendicular unit vectors out
