// Body-pair contact tests: sphere against sphere, a body's motion over one step through a face
// of the other, and a body's swept reference point against a sphere; with the support of a
// body along a direction and the closest point of a segment.
#include <cmath>

#include "quorix_game/behaviour_kit.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"

namespace quorix::game {
namespace {

using kit::dot, kit::length, kit::load_vec3, kit::scale, kit::scale_add, kit::store_vec3, kit::sub, kit::Vec3;

Vec3 position(const uint8_t* rdram, uint32_t body) { return load_vec3(rdram, body + GameObject::kWorldPosition); }
float radius(const uint8_t* rdram, uint32_t body) { return read_f32(rdram, body + PhysicsBody::kSphereRadius); }

// The support of a body along n: its lowest point in that direction, with n . point. A body
// without vertices is its sphere; otherwise the position, replaced by each vertex from the last
// to the first that lies strictly lower.
struct Support {
    float value;
    Vec3 point;
};
Support support(const uint8_t* rdram, uint32_t body, const Vec3& n, float k) {
    const Vec3 p = position(rdram, body);
    const auto count = read_s32(rdram, body + PhysicsBody::kVertexCount);
    if (count <= 0) {
        const float r = radius(rdram, body);
        return {dot(p, n) - r, scale_add(p, k, n, -r)};
    }
    Support best{dot(p, n), p};
    const uint32_t vertices = read_u32(rdram, body + PhysicsBody::kVertices);
    for (int32_t i = count - 1; i >= 0; i--) {
        const Vec3 v = load_vec3(rdram, vertices + 12u * static_cast<uint32_t>(i));
        const float value = dot(v, n);
        if (value < best.value) {
            best = {value, v};
        }
    }
    return best;
}

// Creates a contact through the game's creator; the point and normal go through a scratch frame.
uint32_t make_contact(uint8_t* rdram, mivora_context* ctx, uint32_t a, uint32_t b, const Vec3& point, const Vec3& normal,
                      float separation, int32_t kind, uint32_t head) {
    StackFrame frame(rdram, ctx, 56);
    const uint32_t p = frame.at(32), n = frame.at(44);
    store_vec3(rdram, p, point);
    store_vec3(rdram, n, normal);
    return call_with_stack(rdram, ctx, func_80052938,
                           {a, b, p, n, f32_bits(separation), static_cast<uint32_t>(kind), head});
}

void set_motion_contact_flag(uint8_t* rdram, uint32_t body) {
    write_u32(rdram, body + PhysicsBody::kSolverFlags,
              read_u32(rdram, body + PhysicsBody::kSolverFlags) | PhysicsBody::kFlagMotionContact);
}

} // namespace

// Sphere against sphere (kind 7) with the given normal scale and minimum squared distance.
void sphere_pair_contact(uint8_t* rdram, mivora_context* ctx, uint32_t a, uint32_t b, uint32_t head,
                         uint32_t normal_scale, uint32_t minimum_distance) {
    const Vec3 pa = position(rdram, a);
    const Vec3 d = sub(pa, position(rdram, b));
    const float dd = dot(d, d);
    if (dd < read_f32(rdram, minimum_distance)) {
        return;   // coincident centres give no direction
    }
    const float ra = radius(rdram, a), reach = ra + radius(rdram, b);
    if (dd > reach * reach) {
        return;
    }
    const float k = read_f32(rdram, normal_scale);
    const float distance = std::sqrt(dd);
    const Vec3 n = scale(d, k / distance);
    make_contact(rdram, ctx, a, b, scale_add(pa, k, n, -ra), n, distance - reach, ContactRecord::kSphereSphere, head);
}

} // namespace quorix::game

using namespace quorix::game;

// The stand-alone sphere test: at most one kind-7 contact between two sphere bodies.
GAME_FUNCTION(0x80054700, func_80054700) {
    const uint32_t a = a0(ctx);
    const uint32_t b = a1(ctx);
    const uint32_t head = a2(ctx);
    sphere_pair_contact(rdram, ctx, a, b, head, pair_data::kLoneSphereNormalScale, pair_data::kLoneSphereMinimumDistance);
}

// Test 8: T's motion over the step (previous to current position) through a face of S below the
// given node makes a kind-8 contact at T's support along that face's normal.
GAME_FUNCTION(0x8005498C, func_8005498C) {
    const uint32_t t = a0(ctx);
    const uint32_t s = a1(ctx);
    const uint32_t node = stack_arg(rdram, ctx, 16);
    const uint32_t head = stack_arg(rdram, ctx, 20);
    constexpr uint32_t kCursor = 0x18, kHits = 0x20;
    uint32_t face = 0;
    {
        StackFrame frame(rdram, ctx, kHits + pair_data::kMotionHits * SegmentHit::kSize);
        const uint32_t hits = frame.at(kHits);
        write_u32(rdram, frame.at(kCursor), hits);
        // The game's 32-record buffer had no bound; the query stops at its end.
        call_with_stack(rdram, ctx, segment_query_bounded,
                        {node, t + PhysicsBody::kPreviousPosition, t + GameObject::kWorldPosition, 0, frame.at(kCursor),
                         hits + pair_data::kMotionHits * SegmentHit::kSize});
        const uint32_t found = (read_u32(rdram, frame.at(kCursor)) - hits) / SegmentHit::kSize;
        if (found > 0) {
            face = read_u32(rdram, hits + SegmentHit::kEntryPlane);
            if (face == 0) {
                face = found > 1 ? read_u32(rdram, hits + SegmentHit::kSize + SegmentHit::kEntryPlane) : 0;
            }
        }
    }
    if (face == 0) {
        set_v0(ctx, 0);
        return;
    }
    const Vec3 n = load_vec3(rdram, face + CollisionFace::kNormal);
    const Support low = support(rdram, t, n, read_f32(rdram, pair_data::kMotionSupportScale));
    const float separation =
        low.value - (read_f32(rdram, face + CollisionFace::kOffset) - read_f32(rdram, pair_data::kMotionOffsetAdjustment));
    const uint32_t contact = make_contact(rdram, ctx, t, s, low.point, n, separation, ContactRecord::kMotionFace, head);
    if (contact == 0) {
        set_v0(ctx, 0);
        return;
    }
    write_s32(rdram, contact + ContactRecord::kFeature0,
              static_cast<int32_t>((face - read_u32(rdram, s + PhysicsBody::kFaces)) / CollisionFace::kSize));
    set_motion_contact_flag(rdram, t);
    set_v0(ctx, 1);
}

// Test 9: T's reference point, swept from its previous to its current position, reaching S's
// sphere makes a kind-9 contact at T's support along the sphere's normal at the hit.
GAME_FUNCTION(0x80054BBC, func_80054BBC) {
    const uint32_t t = a0(ctx);
    const uint32_t s = a1(ctx);
    const uint32_t head = a2(ctx);
    const Vec3 current = position(rdram, t), previous = load_vec3(rdram, t + PhysicsBody::kPreviousPosition);
    const Vec3 centre = position(rdram, s);
    const float rs = radius(rdram, s);
    const Vec3 m = sub(current, previous), w = sub(previous, centre);
    const float a = dot(m, m), b = 2.0f * dot(m, w), c = dot(w, w) - rs * rs;
    const float disc = b * b - a * read_f32(rdram, pair_data::kSweptDiscriminantFactor) * c;
    if (disc < read_f32(rdram, pair_data::kSweptDiscriminantThreshold)) {
        set_v0(ctx, 0);
        return;
    }
    const float u = read_f32(rdram, pair_data::kSweptUnit);
    const float at = (-b - std::sqrt(disc)) / (2.0f * a);
    // Written so that a body that did not move (0 / 0) also finds nothing.
    if (!(at >= 0.0f && at <= u)) {
        set_v0(ctx, 0);
        return;
    }
    const Vec3 hit = scale_add(current, at, previous, u - at);
    const Vec3 n = scale(sub(hit, centre), u / rs);
    const float plane = dot(n, centre) + rs;
    const Support low = support(rdram, t, n, u);
    const float separation = low.value - (plane - read_f32(rdram, pair_data::kSweptOffsetAdjustment));
    if (make_contact(rdram, ctx, t, s, low.point, n, separation, ContactRecord::kSweptSphere, head) == 0) {
        set_v0(ctx, 0);
        return;
    }
    set_motion_contact_flag(rdram, t);
    set_v0(ctx, 1);
}

// The support of a body along a direction and its value against an offset (nothing calls it).
GAME_FUNCTION(0x80054844, func_80054844) {
    const float offset = bits_f32(a2(ctx));
    const uint32_t out = a3(ctx);
    const auto body = static_cast<uint32_t>(ctx->r8);
    const auto direction = static_cast<uint32_t>(ctx->r9);
    const uint32_t value_out = stack_arg(rdram, ctx, 16);
    const Support low = support(rdram, body, load_vec3(rdram, direction), read_f32(rdram, pair_data::kSupportScale));
    store_vec3(rdram, out, low.point);
    write_f32(rdram, value_out, low.value - (offset - read_f32(rdram, pair_data::kSupportOffsetAdjustment)));
}

// The parameter of the point of segment A-B closest to Q, and its distance.
GAME_FUNCTION(0x80052E84, func_80052E84) {
    const Vec3 q = load_vec3(rdram, a0(ctx));
    const uint32_t segment = a1(ctx);
    const uint32_t parameter_out = a2(ctx);
    const uint32_t distance_out = a3(ctx);
    const Vec3 a = load_vec3(rdram, segment), b = load_vec3(rdram, segment + 12);
    const Vec3 e = sub(b, a);
    const float ee = dot(e, e);
    float t = 0.0f, distance = 0.0f;
    const float limit = read_f32(rdram, pair_data::kSegmentParameterLimit);
    if (ee < read_f32(rdram, pair_data::kSegmentDegenerate)) {
        distance = length(sub(q, a));
    } else {
        t = dot(sub(q, a), e) / ee;
        if (t < 0.0f) {
            t = 0.0f;
            distance = length(sub(q, a));
        } else if (t > limit) {
            t = limit;
            distance = length(sub(q, b));
        } else {
            distance = length(sub(q, scale_add(a, limit, e, t)));
        }
    }
    write_f32(rdram, parameter_out, t);
    write_f32(rdram, distance_out, distance);
}

namespace quorix::game {
namespace {

// The bodies of a hierarchy root in the world's body array: from its first body up to the next
// root's first, or to the body count for the last root.
struct BodyRange {
    uint32_t array;
    int32_t first, end;
    uint32_t at(int32_t i) const { return array + 4u * static_cast<uint32_t>(i); }
};
BodyRange bodies_of(const uint8_t* rdram, uint32_t world, uint32_t root) {
    const uint32_t roots = world + GameWorld::kRootBodies, bodies = world + GameWorld::kBodies;
    const int32_t index = read_s32(rdram, root + PhysicsBody::kRootBodyIndex);
    const int32_t first = read_s32(rdram, root + PhysicsBody::kBodyIndex);
    int32_t end = read_s32(rdram, bodies + ListRecord::kCount);
    if (index + 1 < read_s32(rdram, roots + ListRecord::kCount)) {
        const uint32_t next = read_u32(rdram, read_u32(rdram, roots + ListRecord::kArray) + 4u * static_cast<uint32_t>(index + 1));
        end = read_s32(rdram, next + PhysicsBody::kBodyIndex);
    }
    return {read_u32(rdram, bodies + ListRecord::kArray), first, end};
}

bool is_sphere(const uint8_t* rdram, uint32_t body) {
    return (read_u32(rdram, body + PhysicsBody::kSolverFlags) & PhysicsBody::kFlagSphere) != 0;
}
uint32_t mesh_root(const uint8_t* rdram, uint32_t body) { return read_u32(rdram, body + PhysicsBody::kGeometryNodes); }

uint32_t sphere_against_mesh(uint8_t* rdram, mivora_context* ctx, uint32_t sphere, uint32_t centre, float r, uint32_t mesh,
                             int32_t capacity, int32_t count, uint32_t list, uint32_t node, bool collect, uint32_t head) {
    return call_with_stack(rdram, ctx, func_80053F58,
                           {sphere, centre, f32_bits(r), mesh, static_cast<uint32_t>(capacity), static_cast<uint32_t>(count),
                            list, node, collect ? 1u : 0u, head});
}

} // namespace
} // namespace quorix::game

// The contacts of one overlapping pair of hierarchies: every body of the bigger root against
// every body of the smaller, by the kinds of their shapes. Answers the new list's head.
GAME_FUNCTION(0x80054F20, func_80054F20) {
    const uint32_t world = a0(ctx);
    const uint32_t pair = a1(ctx);
    const uint32_t first = read_u32(rdram, pair), second = read_u32(rdram, pair + 4);
    const bool second_smaller = read_f32(rdram, second + PhysicsBody::kBoundingRadius) < read_f32(rdram, first + PhysicsBody::kBoundingRadius);
    const uint32_t small = second_smaller ? second : first, big = second_smaller ? first : second;
    const BodyRange smalls = bodies_of(rdram, world, small), bigs = bodies_of(rdram, world, big);

    constexpr uint32_t kHead = 16, kCursor = 20;
    StackFrame frame(rdram, ctx, 24);
    const uint32_t head = frame.at(kHead), cursor = frame.at(kCursor);
    write_u32(rdram, head, 0);
    call(rdram, ctx, push_second_heap_state);
    int32_t capacity = 0;
    for (int32_t i = bigs.first; i < bigs.end; i++) {
        const auto c = read_s32(rdram, read_u32(rdram, bigs.at(i)) + PhysicsBody::kNodeCapacity);
        capacity = c > capacity ? c : capacity;
    }
    const uint32_t scratch = call(rdram, ctx, alloc_second_heap, {static_cast<uint32_t>(capacity) * CollisionNode::kSize});

    const Vec3 small_position = position(rdram, small);
    const float small_radius = read_f32(rdram, small + PhysicsBody::kBoundingRadius);
    for (int32_t i = bigs.first; i < bigs.end; i++) {
        const uint32_t s = read_u32(rdram, bigs.at(i));
        if (is_sphere(rdram, s)) {
            for (int32_t j = smalls.first; j < smalls.end; j++) {
                const uint32_t t = read_u32(rdram, smalls.at(j));
                if (mesh_root(rdram, t) != 0) {
                    if (call(rdram, ctx, func_80054BBC, {t, s, head}) == 0) {
                        sphere_against_mesh(rdram, ctx, s, s + GameObject::kWorldPosition, radius(rdram, s), t,
                                            read_s32(rdram, t + PhysicsBody::kNodeCapacity),
                                            read_s32(rdram, t + PhysicsBody::kNodeCount), 0, mesh_root(rdram, t), true, head);
                    }
                } else if (is_sphere(rdram, t)) {
                    if (call(rdram, ctx, func_80054BBC, {t, s, head}) == 0) {
                        sphere_pair_contact(rdram, ctx, t, s, head, pair_data::kSphereNormalScale, pair_data::kSphereMinimumDistance);
                    }
                }
            }
            continue;
        }
        const uint32_t s_root = mesh_root(rdram, s);
        if (s_root == 0) {
            continue;
        }
        write_u32(rdram, cursor, scratch);
        int32_t r = 0;
        {
            StackFrame centre(rdram, ctx, 32);
            store_vec3(rdram, centre.at(16), small_position);
            r = static_cast<int32_t>(call(rdram, ctx, func_8002D42C, {s_root, centre.at(16), f32_bits(small_radius), cursor}));
        }
        const uint32_t end = read_u32(rdram, cursor);
        const auto m = static_cast<int32_t>((end - scratch) / CollisionNode::kSize);
        const uint32_t last = end - CollisionNode::kSize;
        for (int32_t j = smalls.first; j < smalls.end; j++) {
            const uint32_t t = read_u32(rdram, smalls.at(j));
            const bool sphere = is_sphere(rdram, t), mesh = mesh_root(rdram, t) != 0;
            if (!sphere && !mesh) {
                continue;
            }
            uint32_t made = 0;
            const Vec3 away = sub(small_position, load_vec3(rdram, t + PhysicsBody::kPreviousPosition));
            if (dot(away, away) > small_radius * small_radius) {
                made = call_with_stack(rdram, ctx, func_8005498C, {t, s, 0, 0, s_root, head});
            } else if (r == 2) {
                made = call_with_stack(rdram, ctx, func_8005498C, {t, s, 0, 0, last, head});
            }
            if (made != 0 || r != 2) {
                continue;
            }
            if (mesh) {
                call_with_stack(rdram, ctx, func_800536D8, {t, s, static_cast<uint32_t>(m), scratch, last, head});
            } else {
                const bool reuse = t == small && read_f32(rdram, t + PhysicsBody::kSphereRadius) == small_radius;
                sphere_against_mesh(rdram, ctx, t, t + GameObject::kWorldPosition, radius(rdram, t), s, m, m, scratch, last,
                                    !reuse, head);
            }
        }
    }
    call(rdram, ctx, pop_second_heap_state);
    set_v0(ctx, read_u32(rdram, head));
}
