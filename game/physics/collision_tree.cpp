// Collision trees: the segment query that reports the solid stretches of a segment, the sphere
// pruning that copies the part of a tree a sphere touches, the point tests and the relocation
// of a node array. Camera line-of-sight, ground probes and contact generation stand on these.
#include <array>
#include <cstdio>

#include "quorix_game/physics.h"
#include "quorix_game/vector_math.h"

namespace quorix::game {
namespace {

struct Point {
    float x, y, z;
};

Point load_point(const uint8_t* rdram, uint32_t at) {
    return {read_f32(rdram, at), read_f32(rdram, at + 4), read_f32(rdram, at + 8)};
}

// n . P - d, summed x, y, z, the offset subtracted last.
float plane_distance(const uint8_t* rdram, uint32_t plane, const Point& p) {
    const float nx = read_f32(rdram, plane + CollisionPlane::kNormal);
    const float ny = read_f32(rdram, plane + CollisionPlane::kNormal + 4);
    const float nz = read_f32(rdram, plane + CollisionPlane::kNormal + 8);
    return nx * p.x + ny * p.y + nz * p.z - read_f32(rdram, plane + CollisionPlane::kOffset);
}

float node_distance(const uint8_t* rdram, uint32_t node, const Point& p) {
    return plane_distance(rdram, read_u32(rdram, node + CollisionNode::kPlane), p);
}
uint32_t back_of(const uint8_t* rdram, uint32_t node) { return read_u32(rdram, node + CollisionNode::kBack); }
uint32_t front_of(const uint8_t* rdram, uint32_t node) { return read_u32(rdram, node + CollisionNode::kFront); }

// The segment's point at parameter t: t B + (E - t) A, by the game's interpolation.
void segment_point(uint8_t* rdram, mivora_context* ctx, float t, uint32_t a, uint32_t b, uint32_t out) {
    ctx->f12.fl = t;
    load_word_args<5>(ctx, {b, a, out});
    vec3f_lerp(rdram, ctx);
}

// One pending far part of a split segment.
struct StackEntry {
    uint32_t far_child;
    float split;
    uint32_t solid_node;
    uint32_t plane;
};

// The segment query; `limit` is the end of the hit buffer, 0 for none.
void segment_query(uint8_t* rdram, mivora_context* ctx, uint32_t root, uint32_t a, uint32_t b, uint32_t surfaces,
                   uint32_t cursor_word, uint32_t limit) {
    const Point pa = load_point(rdram, a), pb = load_point(rdram, b);
    const float end = read_f32(rdram, tree_data::kSegmentEnd);
    std::array<StackEntry, tree_data::kSegmentStackEntries> stack;
    int32_t top = 0;
    stack[0] = {0, end, 0, 0};
    auto surface_of = [&](uint32_t node) {
        return read_s16(rdram, surfaces + 2u * ((node - root) / CollisionNode::kSize));
    };

    uint32_t node = root, solid = 0, start_plane = 0, last_record = 0;
    float s = 0.0f;
    for (;;) {
        while (node != 0) {
            const float da = node_distance(rdram, node, pa), db = node_distance(rdram, node, pb);
            if (da <= 0.0f && db <= 0.0f) {
                solid = node;
                node = back_of(rdram, node);
                continue;
            }
            if (da > 0.0f && db > 0.0f) {
                solid = 0;
                node = front_of(rdram, node);
                continue;
            }
            const float t = da / (da - db);
            const float e = stack[top].split;
            const float ds = s * db + (end - s) * da;
            const float de = e * db + (end - e) * da;
            if (s < t && t < e) {
                if (top + 1 == tree_data::kSegmentStackEntries) {
                    // The game's stack held 32 entries and ran on into its frame; this query ends
                    // with what it has found so far.
                    std::fprintf(stderr, "[physics] A segment query left more than %d parts pending; it stops there\n",
                                 tree_data::kSegmentStackEntries - 1);
                    return;
                }
                const uint32_t plane = read_u32(rdram, node + CollisionNode::kPlane);
                stack[++top] = ds <= 0.0f ? StackEntry{front_of(rdram, node), t, 0, plane}
                                          : StackEntry{back_of(rdram, node), t, node, plane};
            }
            if (ds < 0.0f || (ds == 0.0f && de <= 0.0f)) {
                solid = node;
                node = back_of(rdram, node);
            } else {
                solid = 0;
                node = front_of(rdram, node);
            }
        }

        if (solid != 0) {
            const float e = stack[top].split;
            const uint32_t end_plane = stack[top].plane;
            if (last_record != 0 && read_u32(rdram, last_record + SegmentHit::kExitPlane) == start_plane &&
                (surfaces == 0 || read_s16(rdram, last_record + SegmentHit::kSurface) == surface_of(solid))) {
                segment_point(rdram, ctx, e, a, b, last_record + SegmentHit::kExitPoint);
                write_u32(rdram, last_record + SegmentHit::kExitPlane, end_plane);
                write_f32(rdram, last_record + SegmentHit::kExitParameter, e);
            } else {
                const uint32_t record = read_u32(rdram, cursor_word);
                if (limit != 0 && (record > limit || limit - record < SegmentHit::kSize)) {
                    std::fprintf(stderr, "[physics] A segment query's hit buffer is full; later hits are dropped\n");
                    return;
                }
                write_u32(rdram, cursor_word, record + SegmentHit::kSize);
                segment_point(rdram, ctx, s, a, b, record + SegmentHit::kEntryPoint);
                segment_point(rdram, ctx, e, a, b, record + SegmentHit::kExitPoint);
                write_u32(rdram, record + SegmentHit::kEntryPlane, start_plane);
                write_u32(rdram, record + SegmentHit::kExitPlane, end_plane);
                write_f32(rdram, record + SegmentHit::kEntryParameter, s);
                write_f32(rdram, record + SegmentHit::kExitParameter, e);
                if (surfaces != 0) {
                    write_u16(rdram, record + SegmentHit::kSurface, static_cast<uint16_t>(surface_of(solid)));
                }
                for (uint32_t word = SegmentHit::kOwner; word < SegmentHit::kSize; word += 4) {
                    write_u32(rdram, record + word, 0);
                }
                last_record = record;
            }
        }

        if (top == 0) {
            return;
        }
        const StackEntry entry = stack[top--];
        node = entry.far_child;
        s = entry.split;
        solid = entry.solid_node;
        start_plane = entry.plane;
    }
}

// Copies the part of the tree below `node` that the sphere straddles; 0 wholly solid, 1 wholly
// empty, 2 with the copy's root the last node written. Children are written before parents.
int32_t prune(uint8_t* rdram, uint32_t node, const Point& centre, float radius, uint32_t cursor_word) {
    for (;;) {
        const float d = node_distance(rdram, node, centre);
        if (d > radius) {
            node = front_of(rdram, node);
            if (node == 0) {
                return 1;
            }
            continue;
        }
        if (d < -radius) {
            node = back_of(rdram, node);
            if (node == 0) {
                return 0;
            }
            continue;
        }
        const uint32_t back = back_of(rdram, node), front = front_of(rdram, node);
        const int32_t back_result = back != 0 ? prune(rdram, back, centre, radius, cursor_word) : 0;
        const uint32_t back_copy = read_u32(rdram, cursor_word) - CollisionNode::kSize;
        const int32_t front_result = front != 0 ? prune(rdram, front, centre, radius, cursor_word) : 1;
        const uint32_t front_copy = read_u32(rdram, cursor_word) - CollisionNode::kSize;
        if (back_result == front_result && back_result != 2) {
            return back_result;
        }
        const uint32_t copy = read_u32(rdram, cursor_word);
        write_u32(rdram, cursor_word, copy + CollisionNode::kSize);
        write_u32(rdram, copy + CollisionNode::kPlane, read_u32(rdram, node + CollisionNode::kPlane));
        write_u32(rdram, copy + CollisionNode::kBack,
                  back_result == 1 ? tree_data::kEmptyNode : (back_result == 0 ? 0 : back_copy));
        write_u32(rdram, copy + CollisionNode::kFront,
                  front_result == 1 ? 0 : (front_result == 0 ? tree_data::kSolidNode : front_copy));
        return 2;
    }
}

// The band test: a node in whose solid region P lies, with points near a plane tried on both
// sides (front first).
uint32_t band(const uint8_t* rdram, uint32_t node, const Point& p) {
    const float lower = read_f32(rdram, tree_data::kBandLower), upper = read_f32(rdram, tree_data::kBandUpper);
    while (node != 0) {
        const float d = node_distance(rdram, node, p);
        if (d > upper) {
            node = front_of(rdram, node);
            continue;   // a missing front child is empty: the loop ends with 0
        }
        if (!(d < lower)) {
            const uint32_t found = band(rdram, front_of(rdram, node), p);
            if (found != 0) {
                return found;
            }
        }
        const uint32_t back = back_of(rdram, node);
        if (back == 0) {
            return node;
        }
        node = back;
    }
    return 0;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Appends one hit per solid stretch of the segment A-B through the tree, in order from A.
// Stretches that meet at a plane with the same surface (or without a table) merge into one.
GAME_FUNCTION(0x8002D050, func_8002D050) {
    const uint32_t root = a0(ctx);
    const uint32_t a = a1(ctx);
    const uint32_t b = a2(ctx);
    const uint32_t surfaces = a3(ctx);
    const uint32_t cursor_word = stack_arg(rdram, ctx, 16);
    segment_query(rdram, ctx, root, a, b, surfaces, cursor_word, 0);
    set_v0(ctx, 0);
}

// The segment query with the end of its hit buffer (sp+20).
GAME_FUNCTION_UNPLACED(segment_query_bounded) {
    const uint32_t root = a0(ctx);
    const uint32_t a = a1(ctx);
    const uint32_t b = a2(ctx);
    const uint32_t surfaces = a3(ctx);
    const uint32_t cursor_word = stack_arg(rdram, ctx, 16);
    const uint32_t limit = stack_arg(rdram, ctx, 20);
    segment_query(rdram, ctx, root, a, b, surfaces, cursor_word, limit);
    set_v0(ctx, 0);
}

// The part of a tree a sphere touches, as a small tree appended at the node cursor, so later
// queries near the sphere walk only that.
GAME_FUNCTION(0x8002D42C, func_8002D42C) {
    const uint32_t node = a0(ctx);
    const Point centre = load_point(rdram, a1(ctx));
    const float radius = bits_f32(a2(ctx));
    const uint32_t cursor_word = a3(ctx);
    set_v0(ctx, static_cast<uint32_t>(prune(rdram, node, centre, radius, cursor_word)));
}

// The node whose solid back side holds P, or 0 when P is in empty space.
GAME_FUNCTION(0x8002D6AC, func_8002D6AC) {
    const Point p = load_point(rdram, a0(ctx));
    uint32_t node = a1(ctx);
    const float threshold = read_f32(rdram, tree_data::kSolidThreshold);
    uint32_t result = 0;
    for (;;) {
        if (node_distance(rdram, node, p) < threshold) {
            const uint32_t back = back_of(rdram, node);
            if (back == 0) {
                result = node;
                break;
            }
            node = back;
        } else {
            const uint32_t front = front_of(rdram, node);
            if (front == 0) {
                break;
            }
            node = front;
        }
    }
    set_v0(ctx, result);
}

// A node in whose solid region P lies by the band test, or 0.
GAME_FUNCTION(0x8002D7A0, func_8002D7A0) {
    const Point p = load_point(rdram, a0(ctx));
    const uint32_t node = a1(ctx);
    set_v0(ctx, band(rdram, node, p));
}

// 1 when every point is solid by the band test (also for no points), 0 at the first that is not.
GAME_FUNCTION(0x8002D724, func_8002D724) {
    const auto count = static_cast<int32_t>(a0(ctx));
    const uint32_t points = a1(ctx);
    const uint32_t root = a2(ctx);
    uint32_t all = 1;
    for (int32_t i = 0; i < count; i++) {
        if (band(rdram, root, load_point(rdram, points + 12u * static_cast<uint32_t>(i))) == 0) {
            all = 0;
            break;
        }
    }
    set_v0(ctx, all);
}

// Among the planes on P's path with P behind them, the node of the nearest (distance closest
// to 0), the skipped node excluded; 0 when P ends in empty space.
GAME_FUNCTION(0x8002CFA0, func_8002CFA0) {
    uint32_t node = a0(ctx);
    const Point p = load_point(rdram, a1(ctx));
    const uint32_t skip = a2(ctx);
    float best = read_f32(rdram, tree_data::kNearestStart);
    // The game left v1's earlier value when nothing was remembered; callers never rely on it.
    uint32_t remembered = 0;
    float last = 0.0f;
    while (node != 0) {
        last = node_distance(rdram, node, p);
        if (last <= 0.0f) {
            if (last > best && node != skip) {
                remembered = node;
                best = last;
            }
            node = back_of(rdram, node);
        } else {
            node = front_of(rdram, node);
        }
    }
    set_v0(ctx, last > 0.0f ? 0 : remembered);
}

// Moves a node array's plane words from one base address to another.
GAME_FUNCTION(0x8002D678, func_8002D678) {
    const auto count = static_cast<int32_t>(a0(ctx));
    const uint32_t nodes = a1(ctx);
    const uint32_t old_base = a3(ctx);
    const uint32_t new_base = stack_arg(rdram, ctx, 16);
    for (int32_t i = 0; i < count; i++) {
        const uint32_t word = nodes + CollisionNode::kSize * static_cast<uint32_t>(i);
        write_u32(rdram, word, read_u32(rdram, word) + (new_base - old_base));
    }
}
