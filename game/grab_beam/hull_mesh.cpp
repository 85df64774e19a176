// Work on a finished hull's triangle list: one pass of edge subdivision that keeps a closed mesh
// closed, and the writer that installs a hull as a body's collision mesh (points, face planes,
// edges with the faces on both sides, and the plane tree, a chain for a convex hull).
#include <array>

#include "grab_beam/beam_private.h"
#include "quorix_game/functions.h"
#include "quorix_game/memory.h"
#include "quorix_game/physics.h"

namespace quorix::game {
namespace {

using namespace beam_detail;
namespace B = PhysicsBody;
using Tri = std::array<int32_t, 3>;

// A split edge: its two points and the midpoint made for it.
namespace SplitRecord {
inline constexpr uint32_t kFirst = 0x0, kSecond = 0x4, kMidpoint = 0x8, kSize = 12;
}

// The collision mesh's local arrays (the first three words of PhysicsBody::kLocalGeometry are
// the point count and array; faces and edges follow).
inline constexpr uint32_t kFaceCount = 0x148, kFaceArray = 0x14C, kEdgeCountWord = 0x150, kEdgeArray = 0x154;
inline constexpr uint32_t kCurrentFaceCount = 0x160;

uint32_t point_at(uint32_t points, int32_t i) { return points + 12u * static_cast<uint32_t>(i); }
uint32_t triangle_at(uint32_t triangles, int32_t t) { return triangles + 12u * static_cast<uint32_t>(t); }
Tri load_tri(const uint8_t* rdram, uint32_t at) { return {read_s32(rdram, at), read_s32(rdram, at + 4), read_s32(rdram, at + 8)}; }
void store_tri(uint8_t* rdram, uint32_t at, const Tri& t) {
    for (uint32_t k = 0; k < 3; k++) write_s32(rdram, at + 4 * k, t[k]);
}
// |A - B|^2 summed x, y, z in single precision.
float distance_squared(const uint8_t* rdram, uint32_t points, int32_t a, int32_t b) {
    const Vec3 d = sub(load_vec3(rdram, point_at(points, a)), load_vec3(rdram, point_at(points, b)));
    return dot(d, d);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::beam_detail;
namespace B = PhysicsBody;

// One pass of edge subdivision (f12 the edge length limit L; a1 the point count word, a2 the
// point capacity, a3 the points; stack: the triangle count word, the triangle capacity, the
// triangles). Every edge longer than L gets a midpoint, shared with the neighbour across it, and
// each triangle is cut into two, three or four with its winding kept; the midpoints and the
// triangles stay within both capacities. Triangles made in the pass are not visited again.
GAME_FUNCTION(0x80049D08, func_80049D08) {
    const float limit_length = f12(ctx);
    const uint32_t point_count_word = a1(ctx);
    const auto point_capacity = static_cast<int32_t>(a2(ctx));
    const uint32_t points = a3(ctx);
    const uint32_t triangle_count_word = stack_arg(rdram, ctx, 0x10);
    const auto triangle_capacity = static_cast<int32_t>(stack_arg(rdram, ctx, 0x14));
    const uint32_t triangles = stack_arg(rdram, ctx, 0x18);

    const int32_t at_entry = read_s32(rdram, triangle_count_word);
    if (at_entry >= triangle_capacity) return;
    call(rdram, ctx, push_second_heap_state);
    int32_t point_count = read_s32(rdram, point_count_word);
    const int32_t room_points = point_capacity - point_count, room_pairs = (triangle_capacity - at_entry) / 2;
    int32_t limit = room_points < room_pairs ? room_points : room_pairs;
    if (limit < 0) limit = 0;  // more points than the capacity: no room for midpoints
    const uint32_t records = call(rdram, ctx, alloc_second_heap, {static_cast<uint32_t>(limit) * SplitRecord::kSize});
    int32_t record_count = 0;
    const float limit_squared = limit_length * limit_length;
    const float midpoint_factor = read_f32(rdram, beam_data::kMidpointFactor);

    auto midpoint = [&](int32_t a, int32_t b) -> int32_t {
        if (!(distance_squared(rdram, points, a, b) > limit_squared)) return -1;
        for (int32_t r = 0; r < record_count; r++) {
            const uint32_t record = records + SplitRecord::kSize * static_cast<uint32_t>(r);
            if (read_s32(rdram, record + SplitRecord::kFirst) == b && read_s32(rdram, record + SplitRecord::kSecond) == a) {
                return read_s32(rdram, record + SplitRecord::kMidpoint);
            }
        }
        if (record_count >= limit) return -1;
        const int32_t m = point_count++;
        const Vec3 pa = load_vec3(rdram, point_at(points, a)), pb = load_vec3(rdram, point_at(points, b));
        store_vec3(rdram, point_at(points, m), sub(scale(pa, midpoint_factor), scale(sub(pa, pb), 0.5f)));
        const uint32_t record = records + SplitRecord::kSize * static_cast<uint32_t>(record_count++);
        write_s32(rdram, record + SplitRecord::kFirst, a);
        write_s32(rdram, record + SplitRecord::kSecond, b);
        write_s32(rdram, record + SplitRecord::kMidpoint, m);
        return m;
    };

    int32_t cursor = at_entry;
    for (int32_t t = 0; t < at_entry; t++) {
        const uint32_t at = triangle_at(triangles, t);
        const Tri tri = load_tri(rdram, at);
        std::array<int32_t, 3> mid{};
        int split = 0;
        for (int k = 0; k < 3; k++) {
            mid[static_cast<size_t>(k)] = midpoint(tri[static_cast<size_t>(k)], tri[static_cast<size_t>((k + 1) % 3)]);
            if (mid[static_cast<size_t>(k)] >= 0) split++;
        }
        if (split == 0) continue;
        if (cursor + split > triangle_capacity) break;
        auto append = [&](const Tri& n) { store_tri(rdram, triangle_at(triangles, cursor++), n); };
        if (split == 1) {
            int k = 0;
            while (mid[static_cast<size_t>(k)] < 0) k++;
            const int32_t a = tri[static_cast<size_t>(k)], b = tri[static_cast<size_t>((k + 1) % 3)], c = tri[static_cast<size_t>((k + 2) % 3)];
            const int32_t m = mid[static_cast<size_t>(k)];
            append({b, c, m});
            store_tri(rdram, at, {c, a, m});
        } else if (split == 2) {
            int k = 0;  // the whole edge, from q to p
            while (mid[static_cast<size_t>(k)] >= 0) k++;
            const int32_t q = tri[static_cast<size_t>(k)], p = tri[static_cast<size_t>((k + 1) % 3)], v = tri[static_cast<size_t>((k + 2) % 3)];
            const int32_t m1 = mid[static_cast<size_t>((k + 1) % 3)], m2 = mid[static_cast<size_t>((k + 2) % 3)];
            append({m1, v, m2});
            if (distance_squared(rdram, points, p, m2) < distance_squared(rdram, points, q, m1)) {
                append({m1, m2, p});
                store_tri(rdram, at, {p, m2, q});
            } else {
                append({m1, m2, q});
                store_tri(rdram, at, {p, m1, q});
            }
        } else {
            append({tri[0], mid[0], mid[2]});
            append({tri[1], mid[1], mid[0]});
            append({tri[2], mid[2], mid[1]});
            store_tri(rdram, at, {mid[0], mid[1], mid[2]});
        }
    }
    write_s32(rdram, point_count_word, point_count);
    write_s32(rdram, triangle_count_word, cursor);
    call(rdram, ctx, pop_second_heap_state);
}

// Installs a hull (a1 point count, a2 points, a3 triangle count, stack: the triangles) as the
// body's collision mesh in the blocks its set-up provided: points, one face plane per triangle,
// each edge once (lower point first) with the faces on both sides, and a chain of plane-tree
// nodes. At most 150 edges are written, the room the blocks have (an open hull can have more);
// an edge without a neighbouring triangle names its own face on both sides.
GAME_FUNCTION(0x80047DF8, func_80047DF8) {
    const uint32_t body = a0(ctx);
    const auto point_count = static_cast<int32_t>(a1(ctx));
    const uint32_t points = a2(ctx);
    const auto triangle_count = static_cast<int32_t>(a3(ctx));
    const uint32_t triangles = stack_arg(rdram, ctx, 0x10);

    const uint32_t local_points = read_u32(rdram, body + B::kLocalVertexCount + 4);
    copy_words(rdram, local_points, points, 3 * static_cast<uint32_t>(point_count));
    write_s32(rdram, body + B::kLocalVertexCount, point_count);

    const uint32_t faces = read_u32(rdram, body + kFaceArray);
    const uint32_t edges = read_u32(rdram, body + kEdgeArray);
    const uint32_t nodes = read_u32(rdram, body + B::kGeometryNodes);
    const uint32_t current_faces = read_u32(rdram, body + B::kFaces);
    int32_t edge_count = 0;
    for (int32_t i = 0; i < triangle_count; i++) {
        const Tri t = load_tri(rdram, triangle_at(triangles, i));
        const uint32_t face = faces + CollisionFace::kSize * static_cast<uint32_t>(i);
        const Vec3 p0 = load_vec3(rdram, point_at(points, t[0]));
        const Vec3 normal = normalize(cross(sub(load_vec3(rdram, point_at(points, t[1])), p0), sub(load_vec3(rdram, point_at(points, t[2])), p0)));
        write_f32(rdram, face + CollisionFace::kOffset, dot(normal, p0));
        store_vec3(rdram, face + CollisionFace::kNormal, normal);
        write_u32(rdram, face + CollisionFace::kFirstEdge, 0);
        write_u16(rdram, face + CollisionFace::kMarks, 0);
        write_u16(rdram, face + CollisionFace::kFirstPoint, static_cast<uint16_t>(t[0]));

        const uint32_t node = nodes + CollisionNode::kSize * static_cast<uint32_t>(i);
        write_u32(rdram, node + CollisionNode::kPlane, current_faces + CollisionFace::kSize * static_cast<uint32_t>(i));
        write_u32(rdram, node + CollisionNode::kBack, i + 1 < triangle_count ? node + CollisionNode::kSize : 0);

        for (int k = 0; k < 3; k++) {
            const int32_t a = t[static_cast<size_t>(k)], b = t[static_cast<size_t>((k + 1) % 3)];
            if (a >= b || edge_count >= hull_limits::kEdges) continue;
            const uint32_t edge = edges + CollisionEdge::kSize * static_cast<uint32_t>(edge_count++);
            write_u16(rdram, edge + CollisionEdge::kFirstVertex, static_cast<uint16_t>(a));
            write_u16(rdram, edge + CollisionEdge::kSecondVertex, static_cast<uint16_t>(b));
            write_u32(rdram, edge + CollisionEdge::kNext, read_u32(rdram, face + CollisionFace::kFirstEdge));
            write_u32(rdram, face + CollisionFace::kFirstEdge, edge);
        }
    }
    write_s32(rdram, body + kFaceCount, triangle_count);
    write_s32(rdram, body + B::kNodeCount, triangle_count);
    write_s32(rdram, body + B::kNodeCapacity, triangle_count);
    write_s32(rdram, body + kEdgeCountWord, edge_count);

    for (int32_t i = 0; i < triangle_count; i++) {
        const uint32_t face = faces + CollisionFace::kSize * static_cast<uint32_t>(i);
        for (uint32_t edge = read_u32(rdram, face + CollisionFace::kFirstEdge); edge != 0; edge = read_u32(rdram, edge + CollisionEdge::kNext)) {
            // Stored lower point first: the neighbour runs the edge the other way round from the
            // face that owns it, which ran it from lower to higher.
            const int32_t a = read_u16(rdram, edge + CollisionEdge::kFirstVertex), b = read_u16(rdram, edge + CollisionEdge::kSecondVertex);
            int32_t other = i;
            bool found = false;
            for (int32_t j = 0; j < triangle_count && !found; j++) {
                const Tri t = load_tri(rdram, triangle_at(triangles, j));
                for (int k = 0; k < 3 && !found; k++) {
                    found = t[static_cast<size_t>(k)] == b && t[static_cast<size_t>((k + 1) % 3)] == a;
                    if (found) other = j;
                }
            }
            write_u16(rdram, edge + CollisionEdge::kFace, static_cast<uint16_t>(i));
            write_u16(rdram, edge + CollisionEdge::kOtherFace, static_cast<uint16_t>(other));
        }
    }

    copy_words(rdram, read_u32(rdram, body + B::kVertices), local_points, 3 * static_cast<uint32_t>(point_count));
    copy_words(rdram, current_faces, faces, CollisionFace::kSize / 4 * static_cast<uint32_t>(triangle_count));
    write_u32(rdram, body + B::kVertexCount, read_u32(rdram, body + B::kLocalVertexCount));
    write_u32(rdram, body + kCurrentFaceCount, read_u32(rdram, body + kFaceCount));
    write_u32(rdram, body + B::kEdges, read_u32(rdram, body + kEdgeArray));
    write_u32(rdram, body + B::kEdgeCount, read_u32(rdram, body + kEdgeCountWord));
    write_u32(rdram, body + B::kSolverFlags, read_u32(rdram, body + B::kSolverFlags) & ~B::kFlagGeometryCurrent);

    float largest = 0.0f;
    for (int32_t i = 0; i < point_count; i++) {
        const Vec3 p = load_vec3(rdram, point_at(points, i));
        const float squared = dot(p, p);
        if (squared > largest) largest = squared;
    }
    const float radius = std::sqrt(largest);
    write_f32(rdram, body + GameObject::kRadius, radius);
    write_f32(rdram, body + B::kBoundingRadius, radius);
    write_f32(rdram, body + B::kSphereRadius, radius);
}
