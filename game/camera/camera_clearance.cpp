// Keeping the camera's near plane clear of solid bodies: the clearance test sweeps the near-plane
// centre from the last clear pose to the new eye, stops it at the first surface of a part that
// stops the camera and gathers the contacts around the stop; the push-out moves the eye out along
// those contacts and turns the motion that survives back into the camera's rates and weights.
#include <cmath>

#include "quorix_game/behaviour_kit.h"
#include "quorix_game/camera.h"
#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/graphics.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

namespace CM = CameraMotion;
namespace PB = PhysicsBody;
namespace CN = ContactRecord;

using kit::add, kit::dot, kit::length, kit::load_vec3, kit::scale, kit::scale_add, kit::store_vec3, kit::sub, kit::Vec3;

float clamp_abs(float v, float limit) { return v > limit ? limit : (v < -limit ? -limit : v); }

// Hits a query may return into the stack buffer; the bounded query drops any beyond them.
constexpr uint32_t kHitCapacity = 32;
constexpr uint32_t kHitsOffset = 24, kCursorOffset = 16;
constexpr uint32_t kHitFrame = kHitsOffset + kHitCapacity * SegmentHit::kSize;

// The word of a body's model storage with its per-node data, or 0 when the body has none: such
// a body takes no part in the sweep or the contact search.
uint32_t node_data(const uint8_t* rdram, uint32_t body) {
    const uint32_t storage = read_u32(rdram, body + PB::kGeometryDescription);
    return storage != 0 ? read_u32(rdram, storage + ModelStorage::kNodeData) : 0;
}

bool stops_camera(const uint8_t* rdram, uint32_t body, uint32_t hit) {
    const int16_t part = read_s16(rdram, hit + SegmentHit::kSurface);
    if (part < 0) {
        return false;
    }
    const uint32_t parts = read_u32(rdram, body + PB::kMaterialRecords);
    return read_u8(rdram, parts + PB::kMaterialRecordSize * static_cast<uint32_t>(part) + PB::kMaterialNumber) != 0;
}

// Queries the segment from a to b against the body's tree into the frame's hit buffer; returns
// the number of hits.
uint32_t query(uint8_t* rdram, mivora_context* ctx, const StackFrame& frame, uint32_t body, uint32_t a, uint32_t b,
               uint32_t data) {
    const uint32_t hits = frame.at(kHitsOffset), cursor = frame.at(kCursorOffset);
    write_u32(rdram, cursor, hits);
    // Mended: the buffer's end goes with the query, so a body with many surfaces on the line
    // cannot write hits past the camera's stack buffer.
    call_with_stack(rdram, ctx, segment_query_bounded,
                    {read_u32(rdram, body + PB::kGeometryNodes), a, b, data, cursor, hits + kHitCapacity * SegmentHit::kSize});
    return (read_u32(rdram, cursor) - hits) / SegmentHit::kSize;
}

float weight(const uint8_t* rdram, float part, float rate, const camera_data::PushWeight& k) {
    if (!(std::fabs(rate) > read_f32(rdram, k.minimum_rate))) {
        return read_f32(rdram, k.without_rate);
    }
    const float ratio = part / rate;
    if (static_cast<double>(ratio) < 0.0) {
        return 0.0f;
    }
    if (static_cast<double>(ratio) > mivora::read_f64(rdram, k.ratio_limit)) {
        return read_f32(rdram, k.above_limit);
    }
    return ratio;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// The clearance test: returns the contacts kept around the swept near-plane centre (0 for none)
// and writes how far the sweep pulled the centre back.
GAME_FUNCTION(0x80039F80, func_80039F80) {
    const uint32_t camera = a0(ctx), eye = a1(ctx), forward = a2(ctx), correction_out = a3(ctx);
    call(rdram, ctx, push_second_heap_state);
    const float c1 = read_f32(rdram, camera_data::kClearanceEyeScale), c2 = read_f32(rdram, camera_data::kClearanceMidScale);
    const float near = read_f32(rdram, camera + CameraRecord::kNear), radius = read_f32(rdram, camera + CameraRecord::kNearClearance);
    const Vec3 a = scale_add(load_vec3(rdram, eye), c1, load_vec3(rdram, forward), near);
    const Vec3 b = scale_add(load_vec3(rdram, camera + CM::kClearEye), c1, load_vec3(rdram, camera + CM::kClearOrientation), near);

    StackFrame frame(rdram, ctx, kHitFrame + 12 + 12 + 12 + 4);
    const uint32_t e_at = frame.at(kHitFrame), b_at = frame.at(kHitFrame + 12), centre = frame.at(kHitFrame + 24),
                   head = frame.at(kHitFrame + 36);
    store_vec3(rdram, e_at, a);
    store_vec3(rdram, b_at, b);
    store_vec3(rdram, centre, scale_add(a, c2, b, c2));
    const float half = length(sub(a, b)) + radius;

    const uint32_t world = read_u32(rdram, world::kCurrentWorldWord);
    const int32_t body_count = read_s32(rdram, world + GameWorld::kBodies + ListRecord::kCount);
    const uint32_t list = call(rdram, ctx, alloc_second_heap, {4u * static_cast<uint32_t>(body_count)});
    const auto candidates = static_cast<int32_t>(
        call_with_stack(rdram, ctx, func_80039E28, {camera, 0, centre, f32_bits(half), f32_bits(half), list}));
    const auto candidate = [&](int32_t i) { return read_u32(rdram, list + 4u * static_cast<uint32_t>(i)); };

    // The sweep: later candidates meet the segment as the earlier stops left it.
    for (int32_t i = candidates - 1; i >= 0; i--) {
        const uint32_t body = candidate(i), data = node_data(rdram, body);
        if (data == 0) {
            continue;
        }
        const uint32_t found = query(rdram, ctx, frame, body, b_at, e_at, data);
        const uint32_t hits = frame.at(kHitsOffset);
        uint32_t k = found > 0 && read_u32(rdram, hits + SegmentHit::kEntryPlane) == 0 ? 1 : 0;
        for (; k < found; k++) {
            const uint32_t hit = hits + k * SegmentHit::kSize;
            if (stops_camera(rdram, body, hit)) {
                store_vec3(rdram, e_at, load_vec3(rdram, hit + SegmentHit::kEntryPoint));
                break;
            }
        }
    }

    // The contacts of the candidates within the clearance radius of the stop.
    write_u32(rdram, head, 0);
    for (int32_t i = candidates - 1; i >= 0; i--) {
        const uint32_t body = candidate(i);
        if (node_data(rdram, body) == 0) {
            continue;
        }
        const uint32_t tree = read_u32(rdram, body + PB::kGeometryNodes);
        call_with_stack(rdram, ctx, func_80053F58,
                        {body, e_at, f32_bits(radius), body, read_u32(rdram, body + PB::kNodeCapacity),
                         read_u32(rdram, body + PB::kNodeCount), tree, tree, 1, head});
    }

    // Visibility: a contact whose line meets no camera-stopping part is set aside.
    const Vec3 e = load_vec3(rdram, e_at);
    const float visible_margin = read_f32(rdram, camera_data::kVisiblePlaneMargin);
    uint32_t set_aside = 0;
    uint32_t link = head;
    while (read_u32(rdram, link) != 0) {
        const uint32_t node = read_u32(rdram, link);
        const uint32_t body = read_u32(rdram, node + CN::kSideB + CN::kBody);
        const uint32_t data = node_data(rdram, body);
        const uint32_t found = data != 0 ? query(rdram, ctx, frame, body, node + CN::kSideB + CN::kPoint,
                                                 node + CN::kSideA + CN::kPoint, data)
                                         : 0;
        const uint32_t hits = frame.at(kHitsOffset);
        uint32_t k = 0;
        while (k < found && !stops_camera(rdram, body, hits + k * SegmentHit::kSize)) {
            k++;
        }
        if (k == found) {
            write_u32(rdram, link, read_u32(rdram, node + CN::kNext));
            write_u32(rdram, node + CN::kNext, set_aside);
            set_aside = node;
            continue;
        }
        const uint32_t plane = read_u32(rdram, hits + k * SegmentHit::kSize + SegmentHit::kEntryPlane);
        // A hit without a surface record has no plane to take: the node keeps the contact
        // search's normal and margin rather than reading a plane at address 0.
        if (k != 0 && plane != 0) {
            const Vec3 n = load_vec3(rdram, plane + 4);
            store_vec3(rdram, node + CN::kNormal, n);
            write_f32(rdram, node + CN::kSeparation, (dot(e, n) - read_f32(rdram, plane)) - radius + visible_margin);
        }
        link = node + CN::kNext;
    }

    if (set_aside != 0) {
        call(rdram, ctx, func_80052E3C, {world, set_aside});
    }
    store_vec3(rdram, correction_out, sub(e, a));
    const uint32_t kept = read_u32(rdram, head);
    call(rdram, ctx, pop_second_heap_state);
    set_v0(ctx, kept);
}

// The push-out: moves the eye clear of the contacts, replaces the rates with the motion that
// survives and writes how much of each was kept. Returns 0 when the eye did not have to change.
GAME_FUNCTION(0x8003A468, func_8003A468) {
    const uint32_t camera = a0(ctx), target = a1(ctx), eye = a2(ctx), orientation = a3(ctx);
    const float dt = bits_f32(stack_arg(rdram, ctx, 16));
    const uint32_t w0 = stack_arg(rdram, ctx, 20), w1 = stack_arg(rdram, ctx, 24), w2 = stack_arg(rdram, ctx, 28);
    StackFrame frame(rdram, ctx, 16 + 8 + 12 + 12 + 12 + 12);
    const uint32_t correction = frame.at(24), p_at = frame.at(36), v_at = frame.at(48), parts = frame.at(60);
    const uint32_t contacts = call(rdram, ctx, func_80039F80, {camera, eye, orientation, correction});
    const Vec3 c = load_vec3(rdram, correction);
    if (contacts == 0) {
        const float small = read_f32(rdram, camera_data::kNoCorrection);
        if (std::fabs(c[0]) < small && std::fabs(c[1]) < small && std::fabs(c[2]) < small) {
            set_v0(ctx, 0);
            return;
        }
        store_vec3(rdram, eye, add(load_vec3(rdram, eye), c));
        set_v0(ctx, 1);
        return;
    }

    call(rdram, ctx, push_second_heap_state);
    uint32_t n = 0;
    for (uint32_t node = contacts; node != 0; node = read_u32(rdram, node + CN::kNext)) {
        n++;
    }
    const uint32_t g = call(rdram, ctx, alloc_second_heap, {4 * n * n});
    const uint32_t rhs = call(rdram, ctx, alloc_second_heap, {4 * n});
    const uint32_t x = call(rdram, ctx, alloc_second_heap, {4 * n});
    const auto normal_of = [&](uint32_t node) { return load_vec3(rdram, node + CN::kNormal); };
    uint32_t i = 0;
    for (uint32_t ni = contacts; ni != 0; ni = read_u32(rdram, ni + CN::kNext), i++) {
        uint32_t j = 0;
        for (uint32_t nj = contacts; nj != 0; nj = read_u32(rdram, nj + CN::kNext), j++) {
            write_f32(rdram, g + 4 * (i * n + j), dot(normal_of(ni), normal_of(nj)));
        }
        write_f32(rdram, rhs + 4 * i, read_f32(rdram, ni + CN::kSeparation));
    }
    call_with_stack(rdram, ctx, func_8003F4C0, {n, g, rhs, 0, x});
    const Vec3 e = load_vec3(rdram, eye);
    Vec3 p = add(e, c);
    const float c3 = read_f32(rdram, camera_data::kPushKeep);
    i = 0;
    for (uint32_t ni = contacts; ni != 0; ni = read_u32(rdram, ni + CN::kNext), i++) {
        p = scale_add(p, c3, normal_of(ni), read_f32(rdram, x + 4 * i));
    }

    Vec3 m = sub(e, load_vec3(rdram, camera + CameraRecord::kEye));
    i = 0;
    for (uint32_t ni = contacts; ni != 0; ni = read_u32(rdram, ni + CN::kNext), i++) {
        write_f32(rdram, rhs + 4 * i, dot(m, normal_of(ni)));
    }
    call_with_stack(rdram, ctx, func_8003F4C0, {n, g, rhs, 0, x});
    const float c4 = read_f32(rdram, camera_data::kMotionKeep);
    i = 0;
    for (uint32_t ni = contacts; ni != 0; ni = read_u32(rdram, ni + CN::kNext), i++) {
        m = scale_add(m, c4, normal_of(ni), read_f32(rdram, x + 4 * i));
    }

    const Vec3 t = load_vec3(rdram, target), last = load_vec3(rdram, camera + CM::kLastTarget);
    const float s = read_f32(rdram, camera_data::kPushVelocityScale) / dt;
    store_vec3(rdram, v_at, scale(sub(m, sub(t, last)), s));
    store_vec3(rdram, p_at, p);
    call_with_stack(rdram, ctx, func_8003B6BC, {target, p_at, v_at, parts, parts + 4, parts + 8});
    const float l = read_f32(rdram, parts), u = read_f32(rdram, parts + 4), along = read_f32(rdram, parts + 8);

    write_f32(rdram, w0, weight(rdram, l, read_f32(rdram, camera + CM::kYawRate), camera_data::kYawWeight));
    write_f32(rdram, w1, weight(rdram, u, read_f32(rdram, camera + CM::kPitchRate), camera_data::kPitchWeight));
    write_f32(rdram, w2, weight(rdram, along, read_f32(rdram, camera + CM::kDistanceRate), camera_data::kDistanceWeight));
    const float angular = read_f32(rdram, camera_data::kPushAngularLimit);
    write_f32(rdram, camera + CM::kYawRate, clamp_abs(l, angular));
    write_f32(rdram, camera + CM::kPitchRate, clamp_abs(u, angular));
    write_f32(rdram, camera + CM::kDistanceRate, clamp_abs(along, read_f32(rdram, camera_data::kPushDistanceLimit)));

    call(rdram, ctx, func_80052E3C, {read_u32(rdram, world::kCurrentWorldWord), contacts});
    call(rdram, ctx, pop_second_heap_state);
    store_vec3(rdram, eye, p);
    set_v0(ctx, 1);
}
