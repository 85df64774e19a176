// The grab beam's questions to the world's bodies: which bodies a query may meet, which body a
// segment runs into first (with the point and the surface normal), where a carried body is held
// (in front of the owner, never sunk into the ground), and the parabola a throw would follow.
#include "grab_beam/beam_private.h"
#include "quorix_game/functions.h"
#include "quorix_game/memory.h"
#include "quorix_game/physics.h"

namespace quorix::game {
namespace {

using namespace beam_detail;
namespace G = GrabBeam;
namespace B = PhysicsBody;

constexpr uint32_t kFlagBoxFilter = 1, kFlagSkipInsideStart = 2;
constexpr uint32_t kHitBytes = SegmentHit::kSize * hull_limits::kProbeHits;

uint32_t entry(const uint8_t* rdram, uint32_t list, int32_t i) { return read_u32(rdram, list + 4u * static_cast<uint32_t>(i)); }
uint32_t root_of(uint8_t* rdram, mivora_context* ctx, uint32_t object) {
    return object != 0 ? call(rdram, ctx, func_800508B4, {object}) : 0;
}

// (A - B) as a unit vector, the up axis when it has no length.
Vec3 reverse_direction(uint8_t* rdram, mivora_context* ctx, uint32_t a, uint32_t b, uint32_t scratch) {
    store_vec3(rdram, scratch, sub(load_vec3(rdram, a), load_vec3(rdram, b)));
    call(rdram, ctx, vec3f_safe_normalize, {scratch, beam_data::kUpAxis});
    return load_vec3(rdram, scratch);
}

// The candidates of a query box, on the second heap (the caller saves and restores its top).
void candidates(uint8_t* rdram, mivora_context* ctx, uint32_t beam, uint32_t low, uint32_t high, uint32_t count_out,
                uint32_t list_out) {
    call_with_stack(rdram, ctx, func_800494C0, {beam, low, high, count_out, list_out});
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::beam_detail;
namespace G = GrabBeam;
namespace B = PhysicsBody;

// The bodies a beam's query may meet inside a box (a1 minimum, a2 maximum): the world's bodies
// outside the owner's and the held body's hierarchies whose boxes overlap the box and that may
// collide with the held body. The list is taken from the second heap; the count goes to a3's
// word and the list's address to the fifth argument's.
GAME_FUNCTION(0x800494C0, func_800494C0) {
    const uint32_t beam = a0(ctx);
    const uint32_t low = a1(ctx);
    const uint32_t high = a2(ctx);
    const uint32_t count_out = a3(ctx);
    const uint32_t list_out = stack_arg(rdram, ctx, 0x10);

    const uint32_t owner = owner_of(rdram, beam), held = held_of(rdram, beam);
    const uint32_t world = read_u32(rdram, owner + GameObject::kWorld);
    const int32_t body_count = read_s32(rdram, world + GameWorld::kBodies + ListRecord::kCount);
    const uint32_t bodies = read_u32(rdram, world + GameWorld::kBodies + ListRecord::kArray);
    const uint32_t list = call(rdram, ctx, alloc_second_heap, {4u * static_cast<uint32_t>(body_count)});
    const uint32_t owner_root = root_of(rdram, ctx, owner), held_root = root_of(rdram, ctx, held);
    int32_t count = 0;
    uint32_t group_root = 0;
    for (int32_t i = 0; i < body_count; i++) {
        const uint32_t body = entry(rdram, bodies, i);
        if (read_u32(rdram, body + GameObject::kParent) == 0) group_root = body;
        if (group_root != owner_root && group_root != held_root) write_u32(rdram, list + 4u * static_cast<uint32_t>(count++), body);
    }
    count = static_cast<int32_t>(call(rdram, ctx, func_8008CEF4, {static_cast<uint32_t>(count), list, low, high}));
    // Without a held body the owner's own root decides what the query may meet.
    const uint32_t filter_root = held_root != 0 ? held_root : owner_root;
    count = static_cast<int32_t>(call(rdram, ctx, func_8008CFB4, {filter_root, static_cast<uint32_t>(count), list}));
    write_s32(rdram, count_out, count);
    write_u32(rdram, list_out, list);
}

// The body the segment A-B (a1, a2) runs into first among a3 bodies of the list (fifth
// argument), its entry point and surface normal written through the sixth and seventh arguments
// when they are not 0. Flag bit 0 first narrows a copy of the list to the segment's box; flag
// bit 1 skips a start inside a meshed body for its next entry. v0 = the body, 0 for none.
GAME_FUNCTION(0x80049130, func_80049130) {
    const uint32_t flags = a0(ctx);
    const uint32_t a = a1(ctx);
    const uint32_t b = a2(ctx);
    auto count = static_cast<int32_t>(a3(ctx));
    uint32_t list = stack_arg(rdram, ctx, 0x10);
    const uint32_t hit_out = stack_arg(rdram, ctx, 0x14);
    const uint32_t normal_out = stack_arg(rdram, ctx, 0x18);

    StackFrame frame(rdram, ctx, 0x60 + kHitBytes);
    const uint32_t segment = frame.at(0x18);     // A, B
    const uint32_t box = frame.at(0x30);         // minimum, maximum
    const uint32_t values = frame.at(0x48);      // t, r
    const uint32_t cursor = frame.at(0x50);
    const uint32_t scratch = frame.at(0x54);
    const uint32_t hits = frame.at(0x60);
    const float one = read_f32(rdram, beam_data::kProbeOne), normal_factor = read_f32(rdram, beam_data::kProbeNormalFactor);
    float best = read_f32(rdram, beam_data::kProbeStart);

    if (flags & kFlagBoxFilter) {
        call(rdram, ctx, push_second_heap_state);
        const uint32_t copy = call(rdram, ctx, alloc_second_heap, {4u * static_cast<uint32_t>(count)});
        copy_words(rdram, copy, list, static_cast<uint32_t>(count));
        list = copy;
        call(rdram, ctx, func_8008CE9C, {a, b, box, box + 12});
        count = static_cast<int32_t>(call(rdram, ctx, func_8008CEF4, {static_cast<uint32_t>(count), list, box, box + 12}));
    }
    const Vec3 pa = load_vec3(rdram, a), pb = load_vec3(rdram, b);
    copy_words(rdram, segment, a, 3);
    copy_words(rdram, segment + 12, b, 3);
    uint32_t result = 0;
    Vec3 hit{}, normal{};
    for (int32_t i = 0; i < count; i++) {
        const uint32_t body = entry(rdram, list, i);
        const uint32_t geometry = read_u32(rdram, body + B::kGeometryNodes);
        if (geometry == 0) {
            if ((read_u32(rdram, body + B::kSolverFlags) & B::kFlagSphere) == 0) continue;
            const uint32_t centre = body + GameObject::kWorldPosition;
            call(rdram, ctx, func_80052E84, {centre, segment, values, values + 4});
            const float t = read_f32(rdram, values), r = read_f32(rdram, values + 4);
            if (r > read_f32(rdram, body + B::kSphereRadius)) continue;
            const Vec3 p = add(scale(pa, one - t), scale(pb, t));
            const float along = length(sub(pb, pa)) * t;
            if (along < best) {
                hit = p;
                // A segment through the centre leaves no radius to divide by: the normal then
                // faces back along the segment.
                normal = r != 0.0f ? add(scale(p, one / r), scale(load_vec3(rdram, centre), normal_factor / r))
                                   : reverse_direction(rdram, ctx, a, b, scratch);
                result = body;
                best = along;
            }
            continue;
        }
        write_u32(rdram, cursor, hits);
        call_with_stack(rdram, ctx, segment_query_bounded, {geometry, a, b, 0, cursor, hits + kHitBytes});
        const uint32_t records = (read_u32(rdram, cursor) - hits) / SegmentHit::kSize;
        if (records == 0) continue;
        uint32_t record = hits;
        if ((flags & kFlagSkipInsideStart) && read_u32(rdram, record + SegmentHit::kEntryPlane) == 0) {
            if (records < 2) continue;
            record += SegmentHit::kSize;
        }
        const Vec3 point = load_vec3(rdram, record + SegmentHit::kEntryPoint);
        const float along = length(sub(point, pa));
        if (along < best) {
            hit = point;
            const uint32_t face = read_u32(rdram, record + SegmentHit::kEntryPlane);
            normal = face != 0 ? load_vec3(rdram, face + CollisionFace::kNormal) : reverse_direction(rdram, ctx, a, b, scratch);
            result = body;
            best = along;
        }
    }
    if (result != 0) {
        if (hit_out != 0) store_vec3(rdram, hit_out, hit);
        if (normal_out != 0) store_vec3(rdram, normal_out, normal);
    }
    if (flags & kFlagBoxFilter) call(rdram, ctx, pop_second_heap_state);
    set_v0(ctx, result);
}

// Where a carried body is held (a1 the offset, 0 for the default at +0x14; the point to a2): the
// offset, lengthened by the held body's radius, turned to the owner's heading and placed at the
// beam's anchor, then lifted clear of the ground below it.
GAME_FUNCTION(0x8004B8BC, func_8004B8BC) {
    const uint32_t beam = a0(ctx);
    const uint32_t offset_at = a1(ctx) != 0 ? a1(ctx) : beam + G::kDefaultOffset;
    const uint32_t out = a2(ctx);

    const uint32_t owner = owner_of(rdram, beam), held = held_of(rdram, beam);
    StackFrame frame(rdram, ctx, 0x60);
    const uint32_t v_at = frame.at(0x18), turned = frame.at(0x24), upper = frame.at(0x30), lower = frame.at(0x3C);
    const uint32_t count = frame.at(0x48), list = frame.at(0x4C), ground = frame.at(0x50);
    Vec3 v = load_vec3(rdram, offset_at);
    const float radius = held != 0 ? read_f32(rdram, held + B::kBoundingRadius) : 0.0f;
    if (held != 0) {
        // A zero offset has no direction to lengthen along: it stays as it is.
        const float l = length(v);
        if (l != 0.0f) v = {v[0] * (l + radius) / l, v[1] * (l + radius) / l, v[2] * (l + radius) / l};
    }
    store_vec3(rdram, v_at, v);
    uint32_t rotation = owner + GameObject::kWorldRotation;
    if (owner == read_u32(rdram, beam_data::kPlayerWord) &&
        read_s32(rdram, owner + beam_fields::kPlayerActionState) == beam_fields::kPlayerAimingState) {
        rotation = owner + beam_fields::kSecondRotation;
    }
    const float heading = call_ff(rdram, ctx, func_8009990C, read_f32(rdram, rotation + Mtx3f::at(0, 1)), read_f32(rdram, rotation + Mtx3f::at(0, 0)));
    call_f(rdram, ctx, func_8009AFB4, heading, {beam_data::kUpAxis, v_at, turned});
    Vec3 target = add(load_vec3(rdram, turned), load_vec3(rdram, anchor_object(rdram, beam) + GameObject::kWorldPosition));
    if (held != 0) {
        store_vec3(rdram, upper, {target[0], target[1], target[2] + read_f32(rdram, beam_data::kGroundUpper)});
        store_vec3(rdram, lower, {target[0], target[1], target[2] + read_f32(rdram, beam_data::kGroundLower)});
        call(rdram, ctx, push_second_heap_state);
        candidates(rdram, ctx, beam, lower, upper, count, list);
        const uint32_t body = call_with_stack(rdram, ctx, func_80049130,
                                              {kFlagSkipInsideStart, upper, lower, read_u32(rdram, count), read_u32(rdram, list), ground, 0});
        if (body != 0) {
            const float floor = read_f32(rdram, ground + 8) + read_f32(rdram, beam_data::kGroundClearance) + radius;
            if (target[2] < floor) target[2] = floor;
        }
        call(rdram, ctx, pop_second_heap_state);
    }
    store_vec3(rdram, out, target);
}

// The throw arc while aiming (mode 4): up to 20 points of the parabola the held body would fly
// with the launch velocity, ending where it first hits a body (+0x84, its normal at +0x88).
// Mode 5 keeps the last arc; the other modes clear it.
GAME_FUNCTION(0x800495D0, func_800495D0) {
    const uint32_t beam = a0(ctx);
    const int32_t mode = mode_of(rdram, beam);
    if (mode != G::kModeAim) {
        if (mode != G::kModeThrown) {
            write_u32(rdram, beam + G::kArcHitBody, 0);
            write_s32(rdram, beam + G::kArcPointCount, 0);
        }
        return;
    }
    const uint32_t held = held_of(rdram, beam);
    call(rdram, ctx, push_second_heap_state);
    StackFrame frame(rdram, ctx, 0x60);
    const uint32_t p0_at = frame.at(0x18), p1_at = frame.at(0x24), box = frame.at(0x30), count = frame.at(0x48),
                   list = frame.at(0x4C), hit = frame.at(0x50);
    const Vec3 start = load_vec3(rdram, held + GameObject::kWorldPosition);
    const Vec3 v = load_vec3(rdram, beam + G::kLaunchVelocity);
    const Vec3 g = load_vec3(rdram, read_u32(rdram, held + GameObject::kWorld) + GameWorld::kGravity);
    Vec3 p0 = start;
    // The box reaches up to the apex of a rising throw (no apex without gravity).
    if (v[2] > 0.0f && g[2] != 0.0f) {
        const float t = -(v[2] / g[2]);
        const double apex = mivora::read_f64(rdram, beam_data::kArcApexFactor);
        p0[2] = static_cast<float>(static_cast<double>(p0[2]) +
                                   static_cast<double>(t) * (static_cast<double>(v[2]) + apex * static_cast<double>(g[2]) * static_cast<double>(t)));
    }
    const float box_time = read_f32(rdram, beam_data::kArcBoxTime);
    store_vec3(rdram, p0_at, p0);
    store_vec3(rdram, p1_at, add(add(start, scale(v, box_time)), scale(g, box_time)));
    call(rdram, ctx, func_8008CE9C, {p0_at, p1_at, box, box + 12});
    candidates(rdram, ctx, beam, box, box + 12, count, list);

    write_u32(rdram, beam + G::kArcHitBody, 0);
    const uint32_t points = read_u32(rdram, beam + G::kArcPoints);
    store_vec3(rdram, points, start);
    const float half = read_f32(rdram, beam_data::kArcHalfFactor), step = read_f32(rdram, beam_data::kArcTimeStep);
    float time = read_f32(rdram, beam_data::kArcFirstTime);
    int32_t n = G::kMaxArcPoints;
    for (int32_t k = 1; k < G::kMaxArcPoints; k++) {
        const uint32_t point = points + 12u * static_cast<uint32_t>(k);
        store_vec3(rdram, point, add(add(start, scale(v, time)), scale(g, half * time * time)));
        const uint32_t body = call_with_stack(rdram, ctx, func_80049130,
                                              {0, point - 12, point, read_u32(rdram, count), read_u32(rdram, list), hit, beam + G::kArcHitNormal});
        if (body != 0) {
            copy_words(rdram, point, hit, 3);
            write_u32(rdram, beam + G::kArcHitBody, body);
            n = k + 1;
            break;
        }
        time += step;
    }
    write_s32(rdram, beam + G::kArcPointCount, n);
    call(rdram, ctx, pop_second_heap_state);
}
