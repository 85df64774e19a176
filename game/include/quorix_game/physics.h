// The game's physics routines that stand on the world alone: the dense and bounded
// complementarity solvers, rate-ramp profiles, the collision-tree segment query and contact
// generation, with the game-data constants they read.
#pragma once

#include <cstdint>
#include <vector>

#include "quorix_game/game_function.h"
#include "quorix_game/world.h"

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

// A contact between two bodies, one node of the world's contact pool. Side A's fields, then side
// B's the same at +0x30; the normal points from B towards A.
namespace ContactRecord {
inline constexpr uint32_t kSideA = 0x00, kSideB = 0x30;
// Within a side.
inline constexpr uint32_t kRoot = 0x00, kBody = 0x04, kMaterial = 0x08, kPoint = 0x0C, kPointVelocity = 0x18,
                          kSecondTerm = 0x24;
inline constexpr uint32_t kSeparation = 0x60, kNormal = 0x64, kFirstCoefficient = 0x70, kSecondCoefficient = 0x74;
// Feature fields, written by the creating test by kind: a face number, a vertex number or the
// first 8 bytes of an edge.
inline constexpr uint32_t kFeature0 = 0x78, kFeature1 = 0x7C, kFeature2 = 0x80;
inline constexpr uint32_t kKind = 0x88, kVelocityDifference = 0x8C, kSecondTermDifference = 0x98;
inline constexpr uint32_t kSolverWords = 0xA4;   // three f32, the solver's own
inline constexpr uint32_t kNormalImpulse = 0xAC;  // the last of them: the impulse along the normal
inline constexpr uint32_t kNext = world_data::kContactChainLink;
inline constexpr uint32_t kSize = 0xB4;
// The contact solver's names for the pair coefficients and its three words: the approach speed
// of the velocity pass, the resting pass's total normal value and the velocity pass's impulse.
inline constexpr uint32_t kFriction = kFirstCoefficient, kRestitution = kSecondCoefficient;
inline constexpr uint32_t kApproachSpeed = kSolverWords, kRestingValue = 0xA8;
// Kinds: mesh against mesh (1 vertex through face, 2 edge through face, 3 edge across edge),
// sphere against a mesh vertex, edge, face, sphere against sphere, motion through a face, swept
// point against a sphere.
inline constexpr int32_t kVertexFace = 1, kEdgeFace = 2, kEdgeEdge = 3, kSphereVertex = 4, kSphereEdge = 5,
                         kSphereFace = 6, kSphereSphere = 7, kMotionFace = 8, kSweptSphere = 9;
} // namespace ContactRecord

// How a unit impulse along a direction at a contact changes one body's velocities (world axes):
// the rows a side owner's class writes through its slot +0x74.
namespace ResponseRow {
inline constexpr uint32_t kBody = 0x00, kLinear = 0x04, kAngular = 0x10, kSize = 28;
// The rows of all contacts of one system share this many entries.
inline constexpr int32_t kCapacity = 128;
// The most rows one side may write: a chain is never longer than the world's body list.
inline constexpr int32_t kSideLimit = 256;
} // namespace ResponseRow

// The contact solver's class slots: response rows (owner, side, Vec3f* direction, rows out) ->
// row count; the friction hook of a side owner (owner, contact, side, flags, f32 dt, f32 normal
// value, Vec3f* tangent, f32* right-hand side, f32* limit); the resting hook (body, f32 dt).
namespace solver_slots {
inline constexpr uint32_t kResponseRows = 0x74, kFriction = 0x84, kResting = 0x44;
}

namespace contact_solver_data {
// f32: the position pass's gap trigger, the velocity pass's approach trigger, the position
// target offset, the initial position budget and the budget's overlap offset, the resting
// form's velocity weight, the restitution jitter divisor and offset, the restitution base, the
// resting friction's velocity weight, the sliding threshold and the tangent direction scale.
inline constexpr uint32_t kGapTrigger = 0x8001D740, kApproachTrigger = 0x8001D744, kPositionTarget = 0x8001D748,
                          kPositionBudget = 0x8001D74C, kBudgetOverlap = 0x8001D750, kRestingVelocityWeight = 0x8001D754,
                          kJitterDivisor = 0x8001D758, kJitterOffset = 0x8001D75C, kRestitutionBase = 0x8001D760,
                          kRestingFrictionWeight = 0x8001D764, kSlidingThreshold = 0x8001D768,
                          kTangentScale = 0x8001D76C;
// Pass flags: the resting form, the velocity pass, the position pass.
inline constexpr uint32_t kResting = 1, kVelocity = 2, kPosition = 4;
// Contacts gathered for one island at most, and the count from which an island is split.
inline constexpr int32_t kGatherLimit = 64, kSplitFrom = 16;
// The fixed-contact key of the island ordering counts up to this.
inline constexpr int32_t kFixedKeyLimit = 4;
// The restitution jitter draws r mod this.
inline constexpr int32_t kJitterModulus = 100;
} // namespace contact_solver_data

namespace contact_data {
// Material tables: 8 bytes per material number, {f32 weight, f32 weighted value}.
inline constexpr uint32_t kFirstCoefficientTable = 0x800AA760, kSecondCoefficientTable = 0x800AA7B8;
// The point on B = scale x point on A - separation x normal.
inline constexpr uint32_t kPointScale = 0x8001B864;
// The first coefficient's factor while the game's flag 2 is set; the second's cap (f64) and the
// value above the cap (f32).
inline constexpr uint32_t kFirstCoefficientFactor = 0x8001B868, kSecondCoefficientCap = 0x8001B870,
                          kSecondCoefficientCapped = 0x8001B878;
// The same three for the stand-alone coefficient routines.
inline constexpr uint32_t kLoneFirstCoefficientFactor = 0x8001B850, kLoneSecondCoefficientCap = 0x8001B858,
                          kLoneSecondCoefficientCapped = 0x8001B860;
inline constexpr uint32_t kFirstCoefficientFlag = 0x2;   // in the game's flags word (input::kEffectWord)
} // namespace contact_data

// A body's collision mesh: 24-byte faces {f32 d, Vec3f outward normal, first edge, u16 marks,
// s16 first point} (the first 16 bytes are the plane the geometry nodes name) and 12-byte edges
// {s16 vertex, s16 vertex, s16 owning face, s16 other face, next edge of the owning face}.
namespace CollisionFace {
inline constexpr uint32_t kOffset = 0x00, kNormal = 0x04, kFirstEdge = 0x10, kMarks = 0x14, kFirstPoint = 0x16,
                          kSize = 24;
}
namespace CollisionEdge {
inline constexpr uint32_t kFirstVertex = 0x0, kSecondVertex = 0x2, kFace = 0x4, kOtherFace = 0x6, kNext = 0x8,
                          kSize = 12;
}

namespace pair_data {
// f32: the driver's sphere-sphere normal scale and minimum squared centre distance, and the
// same two of the stand-alone sphere test.
inline constexpr uint32_t kSphereNormalScale = 0x8001B8C8, kSphereMinimumDistance = 0x8001B8CC;
inline constexpr uint32_t kLoneSphereNormalScale = 0x8001B8A0, kLoneSphereMinimumDistance = 0x8001B8A4;
// The motion test's support scale and face offset adjustment.
inline constexpr uint32_t kMotionSupportScale = 0x8001B8B0, kMotionOffsetAdjustment = 0x8001B8B4;
// The swept test's discriminant factor and threshold, unit step and plane offset adjustment.
inline constexpr uint32_t kSweptDiscriminantFactor = 0x8001B8B8, kSweptDiscriminantThreshold = 0x8001B8BC,
                          kSweptUnit = 0x8001B8C0, kSweptOffsetAdjustment = 0x8001B8C4;
// The support query's scale and offset adjustment.
inline constexpr uint32_t kSupportScale = 0x8001B8A8, kSupportOffsetAdjustment = 0x8001B8AC;
// The closest point on a segment: degenerate squared length and upper parameter bound.
inline constexpr uint32_t kSegmentDegenerate = 0x8001B87C, kSegmentParameterLimit = 0x8001B880;
// The motion test's segment query buffer.
inline constexpr uint32_t kMotionHits = 32;
} // namespace pair_data

namespace sphere_mesh_data {
// f32: the centre's scale in the face probes' end points (and the probe hit's face choice), the
// centre's scale in a face contact's point, the normal and centre scale of edge and vertex
// contacts, the edge parameter's lower and upper thresholds and the edge start's scale in its
// interior point.
inline constexpr uint32_t kProbeScale = 0x8001B888, kFacePointScale = 0x8001B88C, kEdgeScale = 0x8001B890,
                          kEdgeLower = 0x8001B894, kEdgeUpper = 0x8001B898, kEdgeInteriorScale = 0x8001B89C;
// Face marks of one call: candidate, probed, made a face contact, edges examined.
inline constexpr uint16_t kMarkCandidate = 0x10, kMarkProbed = 0x40, kMarkFaceContact = 0x80, kMarkEdgesDone = 0x20;
// The face probe's hit buffer and the vertex records of one call.
inline constexpr uint32_t kProbeHits = 16;
inline constexpr int32_t kVertexRecords = 48;
} // namespace sphere_mesh_data

namespace mesh_mesh_data {
// f32: the best face depth a vertex's search starts from.
inline constexpr uint32_t kBestDepthStart = 0x8001B884;
// Face marks: listed, edges cut, reached by the face-graph search, evaluated for a vertex.
inline constexpr uint16_t kMarkListed = 0x01, kMarkCut = 0x02, kMarkSearched = 0x04, kMarkEvaluated = 0x08;
// Hit record fields this test adds: the edge cut, the swapped flag, the list link.
inline constexpr uint32_t kHitEdge = SegmentHit::kOwner, kHitSwapped = 0x30, kHitLink = 0x34;
// Hits per cutting direction, inside vertices per direction, and the search's queue.
inline constexpr uint32_t kHitsPerDirection = 128;
inline constexpr int32_t kVertices = 64, kSearchQueue = 64;
} // namespace mesh_mesh_data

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
// ---- Contact records ----
DECLARE_GAME_FUNCTION(func_80052938);   // a0 A, a1 B, a2 point on A, a3 normal, sp+16 separation, +20 kind, +24 head -> v0
DECLARE_GAME_FUNCTION(func_80052D0C);   // a1 count, a2 contact addresses: refreshes the motion terms
DECLARE_GAME_FUNCTION(func_80052E3C);   // a0 world, a1 first contact or 0: frees the list
DECLARE_GAME_FUNCTION(func_80052830);   // a0 two s32 materials -> f0 first coefficient
DECLARE_GAME_FUNCTION(func_800528A8);   // a0 two s32 materials -> f0 second coefficient
// ---- Body-pair contacts ----
DECLARE_GAME_FUNCTION(func_80054F20);   // a0 world, a1 pair record {root, root} -> v0 new contact list
DECLARE_GAME_FUNCTION(func_80054700);   // a0 sphere body A, a1 sphere body B, a2 head: kind 7
DECLARE_GAME_FUNCTION(func_8005498C);   // a0 moving T, a1 S, sp+16 node, sp+20 head -> v0 1 with a kind 8
DECLARE_GAME_FUNCTION(func_80054BBC);   // a0 moving T, a1 sphere S, a2 head -> v0 1 with a kind 9
DECLARE_GAME_FUNCTION(func_80053F58);   // sphere against mesh: a0 sphere body, a1 centre, a2 radius, a3 mesh body, sp+16..+36
DECLARE_GAME_FUNCTION(func_800536D8);   // mesh against mesh: a0 T, a1 S, a2 node count, a3 nodes, sp+16 last node, sp+20 head
DECLARE_GAME_FUNCTION(func_800532C8);   // a0 hit count, a1 hits, a2 vertex count out, a3 vertices, sp+16 chains, sp+20 pass-through head
DECLARE_GAME_FUNCTION(func_80053584);   // a0 faces, a1 start face, a2 target face, a3 candidate hits, sp+16 out -> v0 count
DECLARE_GAME_FUNCTION(func_80053020);   // a1 body, a2 node, a3 hit cursor word: cuts every edge
DECLARE_GAME_FUNCTION(func_80053104);   // a0 cutting body, a1 listed body, a2 count, a3 entries, sp+20 hit cursor word
DECLARE_GAME_FUNCTION(func_80054844);   // a2 offset, a3 point out, t0 body, t1 direction, sp+16 value out
DECLARE_GAME_FUNCTION(func_80052E84);   // a0 Q, a1 segment, a2 parameter out, a3 distance out
// ---- Body services the contacts use ----
DECLARE_GAME_FUNCTION(func_8008208C);   // a0 body, a1 world point, a2 point velocity out, a3 second term out or 0
// ---- Solvers ----
DECLARE_GAME_FUNCTION(func_8003D310);   // a0 n, a1 A, a2 LU (written): factors without pivoting
DECLARE_GAME_FUNCTION(func_8003D604);   // a0 n, a1 LU, a2 b, a3 x: solves (L U)^T x = b
DECLARE_GAME_FUNCTION(func_8003F4C0);   // a0 n, a1 A, a2 b, a3 hi or 0, sp+16 x
// ---- Contact solver ----
DECLARE_GAME_FUNCTION(func_8008F690);   // a0 world, a1 dt bits, a2 passes (1 resting, 6 velocity and position)
DECLARE_GAME_FUNCTION(func_8008F348);   // a0 world, a1 n, a2 bodies, a3 dt bits, sp+16 flags: one island
DECLARE_GAME_FUNCTION(func_8008F18C);   // a0 n, a1 bodies: ordered by fixed contacts, fewest first
DECLARE_GAME_FUNCTION(func_8008F0D4);   // a0 body, a1 fix (0 restores the saved modes)
DECLARE_GAME_FUNCTION(func_8008F024);   // a0 seed, a1 out -> v0 island size
DECLARE_GAME_FUNCTION(func_8008EF60);   // a0 n, a1 bodies, a2 max, a3 out -> v0 contacts gathered
DECLARE_GAME_FUNCTION(func_8008DB80);   // a0 world, a1 n, a2 bodies, a3 c, sp+16 contacts, +20 dt bits, +24 flags
DECLARE_GAME_FUNCTION(func_8008D434);   // a0 world, a1 n, a2 bodies, a3 c, sp+16 contacts, +20 dt bits
DECLARE_GAME_FUNCTION(func_8008D9D0);   // a1 c, a3 row starts, sp+16 rows, +20 values, +24 linear, +28 angular offset
DECLARE_GAME_FUNCTION(func_8008D5C0);   // a1 c, a2 contacts, a3 directions, sp+16 row starts, +20 rows, +24 A, +28 M, +32 B or 0
// Services the solver calls.
DECLARE_GAME_FUNCTION(func_8008BD58);   // a0 world, a1 count, a2 roots, a3 dt bits: attachment pass
