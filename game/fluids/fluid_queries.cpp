// What bodies ask of a fluid volume: how deep they are (a vertical segment through the body's box
// against the geometry), and how the fluid moves at a point: a depth term without a flow mesh;
// with one, the volume's own motion, the flow interpolated over the mesh's triangle and the
// whirlpool terms of every anchor whose radius holds the point.
#include <cmath>

#include "fluids_private.h"
#include "quorix_game/matrix.h"
#include "quorix_game/physics.h"
#include "quorix_game/plane_tree.h"
#include "quorix_game/save.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"

namespace quorix::game {
namespace {

namespace data {
inline constexpr uint32_t kInterpolation = 0x8001DD38, kMeshCloseness = 0x8001DD3C, kSwirlCarry = 0x8001DD40,
                          kRadialCarry = 0x8001DD44, kVerticalCarry = 0x8001DD48, kPlainCloseness = 0x8001DD4C,
                          kAnchorRadius = 0x8001DDB0;
// The depth curve {c0, c1, c2, low, high} of volumes without a mesh, and the anchors' initial
// polynomials (15 words).
inline constexpr uint32_t kDepthCurve = 0x800AF7D0, kAnchorPolynomials = 0x800AF7FC;
} // namespace data

inline constexpr uint32_t kHitRecords = 16;

using namespace fluids_detail;

float clamped(const uint8_t* rdram, uint32_t bounds, float value) {
    const float low = read_f32(rdram, bounds), high = read_f32(rdram, bounds + 4);
    if (value < low) {
        return low;
    }
    return value > high ? high : value;
}
// An anchor's polynomial a0 + a1 x + a2 x^2, computed as (a2 x + a1) x + a0, then clamped.
float clamped_curve(const uint8_t* rdram, uint32_t coefficients, uint32_t bounds, float x) {
    const float a0 = read_f32(rdram, coefficients), a1 = read_f32(rdram, coefficients + 4), a2 = read_f32(rdram, coefficients + 8);
    return clamped(rdram, bounds, (a2 * x + a1) * x + a0);
}

// v x M into out (the volume-frame vector in world axes), added to the Vec3f at `sum`.
void add_rotated(uint8_t* rdram, mivora_context* ctx, uint32_t matrix, const Vec3& v, uint32_t scratch, uint32_t sum) {
    store_vec3(rdram, scratch, v);
    call(rdram, ctx, vec3f_rotate, {matrix, scratch, scratch + 12});
    const Vec3 r = load_vec3(rdram, scratch + 12), s = load_vec3(rdram, sum);
    store_vec3(rdram, sum, {s[0] + r[0], s[1] + r[1], s[2] + r[2]});
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::fluids_detail;

// Submersion of a body (a0 volume, a1 body, a2 surface point out, a3 surface word out or 0): the
// fraction of the vertical segment through the body's box that lies in the fluid, the point where
// it leaves the fluid and the surface it leaves through. Out of the fluid: 0, the point untouched.
GAME_FUNCTION(0x8009D764, func_8009D764) {
    const uint32_t volume = a0(ctx), body = a1(ctx), out = a2(ctx), word = a3(ctx);
    StackFrame frame(rdram, ctx, 0x40 + kHitRecords * SegmentHit::kSize);
    const uint32_t start = frame.at(0x10), end = frame.at(0x1C), cursor = frame.at(0x28), hits = frame.at(0x30);
    const float x = read_f32(rdram, body + GameObject::kWorldPosition), y = read_f32(rdram, body + GameObject::kWorldPosition + 4);
    store_vec3(rdram, start, {x, y, read_f32(rdram, body + PhysicsBody::kBoundsLow + 8)});
    store_vec3(rdram, end, {x, y, read_f32(rdram, body + PhysicsBody::kBoundsHigh + 8)});
    write_u32(rdram, cursor, hits);
    call_with_stack(rdram, ctx, segment_query_bounded,
                    {read_u32(rdram, volume + PhysicsBody::kGeometryNodes), start, end, 0, cursor,
                     hits + kHitRecords * SegmentHit::kSize});
    if (read_u32(rdram, cursor) == hits) {
        if (word != 0) {
            write_u32(rdram, word, 0);
        }
        set_f0(ctx, 0.0f);
        return;
    }
    for (uint32_t k = 0; k < 12; k += 4) {
        write_u32(rdram, out + k, read_u32(rdram, hits + SegmentHit::kExitPoint + k));
    }
    if (word != 0) {
        write_u32(rdram, word, read_u32(rdram, hits + SegmentHit::kExitPlane));
    }
    set_f0(ctx, read_f32(rdram, hits + SegmentHit::kExitParameter));
}

// Flow query (class slot +0xAC; a0 volume, a1 point, a2 k bits, a3 motion out, sp+16 turning out,
// sp+20 anchor word out, sp+24 closeness out). With a flow mesh the mesh query answers; without,
// no turning, no anchor, the plain closeness and a vertical motion from the depth below the
// volume's top (none when the volume exerts no force).
GAME_FUNCTION(0x8009CDBC, func_8009CDBC) {
    const uint32_t volume = a0(ctx), point = a1(ctx), k_bits = a2(ctx), motion = a3(ctx);
    const uint32_t turning = stack_arg(rdram, ctx, 16), anchor = stack_arg(rdram, ctx, 20), closeness = stack_arg(rdram, ctx, 24);
    if (read_u32(rdram, volume + FluidVolume::kFlowMesh) != 0) {
        call_with_stack(rdram, ctx, func_8009C8DC, {volume, point, k_bits, motion, turning, anchor, closeness});
        return;
    }
    store_vec3(rdram, turning, {0.0f, 0.0f, 0.0f});
    write_u32(rdram, anchor, 0);
    write_u32(rdram, closeness, read_u32(rdram, data::kPlainCloseness));
    if (read_u8(rdram, volume + FluidVolume::kNoForce) != 0) {
        store_vec3(rdram, motion, {0.0f, 0.0f, 0.0f});
        return;
    }
    const float depth = read_f32(rdram, volume + PhysicsBody::kBoundsHigh + 8) - read_f32(rdram, point + 8);
    const uint32_t c = data::kDepthCurve;
    const float f = clamped(rdram, c + 12, read_f32(rdram, c) + depth * (read_f32(rdram, c + 4) + depth * read_f32(rdram, c + 8)));
    store_vec3(rdram, motion, {0.0f, 0.0f, -f});
}

// Flow query with a flow mesh: the volume's turning and its velocity at the point, plus the flow
// of the mesh triangle holding the point (interpolated from its corners' flow records), plus for
// every anchor whose radius holds the point its lift, swirl, radial and vertical terms; the
// anchor nearest in proportion to its radius is answered (the earlier on ties) with that ratio.
GAME_FUNCTION(0x8009C8DC, func_8009C8DC) {
    const uint32_t volume = a0(ctx), point = a1(ctx), motion = a3(ctx);
    const float k = bits_f32(a2(ctx));
    const uint32_t turning = stack_arg(rdram, ctx, 16), anchor_out = stack_arg(rdram, ctx, 20), closeness = stack_arg(rdram, ctx, 24);
    const uint32_t rotation = volume + GameObject::kWorldRotation;
    StackFrame frame(rdram, ctx, 0x80);
    const uint32_t local = frame.at(0x10), weights = frame.at(0x1C), direction = frame.at(0x24), scratch = frame.at(0x30);
    call(rdram, ctx, func_8001FEA0, {read_u32(rdram, volume + GameObject::kParent), 0, volume + GameObject::kAngularVelocity, turning});
    call(rdram, ctx, func_8008208C, {volume, point, motion, 0});
    call(rdram, ctx, func_8001FDB4, {0, volume, point, local});
    write_f32(rdram, local + 8, 0.0f);
    const Vec3 l = load_vec3(rdram, local);

    const uint32_t mesh = read_u32(rdram, volume + FluidVolume::kFlowMesh);
    const uint32_t triangle = call(rdram, ctx, func_80052770, {mesh, local});
    if (triangle != 0) {
        const uint32_t points = read_u32(rdram, mesh + PlaneTree::kPoints);
        uint32_t corner[3], flow[3];
        for (uint32_t i = 0; i < 3; i++) {
            const uint32_t index = read_u32(rdram, triangle + 4 * i);
            corner[i] = points + 12 * index;
            flow[i] = call(rdram, ctx, func_80052810, {mesh, index});
        }
        call_with_stack(rdram, ctx, func_8009B3B4, {corner[0], corner[1], corner[2], local, weights, direction});
        const float u = read_f32(rdram, weights), s = read_f32(rdram, weights + 4);
        const float c = read_f32(rdram, data::kInterpolation);
        const Vec3 r0 = load_vec3(rdram, flow[0]), r1 = load_vec3(rdram, flow[1]), r2 = load_vec3(rdram, flow[2]);
        const float along = c / s;
        Vec3 f{};
        for (int i = 0; i < 3; i++) {
            const float f1 = r0[i] * (c - u) + r1[i] * u;
            f[i] = f1 * along + r2[i] * (c - along);
        }
        add_rotated(rdram, ctx, rotation, f, scratch, motion);
    }

    uint32_t nearest = 0;
    float best = read_f32(rdram, data::kMeshCloseness);
    const int32_t level = read_s32(rdram, progress::kCurrentLevel);
    const bool skipped = (level == special_levels::kFirst || level == special_levels::kSecond) && call(rdram, ctx, func_80042C04) == 0;
    const Vec3 up = load_vec3(rdram, kReferenceAxisA);
    for (uint32_t anchor = skipped ? 0 : read_u32(rdram, volume + FluidVolume::kAnchors); anchor != 0;
         anchor = read_u32(rdram, anchor + FlowAnchor::kNext)) {
        const Vec3 d{l[0] - read_f32(rdram, anchor + FlowAnchor::kCentre), l[1] - read_f32(rdram, anchor + FlowAnchor::kCentre + 4),
                     0.0f};
        const float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const float radius = read_f32(rdram, anchor + FlowAnchor::kRadius);
        if (dist > radius) {
            continue;
        }
        const float x = dist / radius;
        if (x < best) {
            nearest = anchor;
            best = x;
        }
        const float e = clamped_curve(rdram, anchor + FlowAnchor::kLift, anchor + FlowAnchor::kLiftClamp, x);
        const Vec3 uv{up[0] * e, up[1] * e, up[2] * e};
        const Vec3 c1 = cross(uv, d), c2 = cross(uv, c1);
        const float swirl = read_f32(rdram, data::kSwirlCarry);
        Vec3 s{};
        for (int i = 0; i < 3; i++) {
            s[i] = c1[i] * swirl + c2[i] * k;
        }
        // Mended: at the anchor's centre the radial term divided by a zero distance (NaN); it is 0.
        const float m = dist == 0.0f ? 0.0f
                                     : clamped_curve(rdram, anchor + FlowAnchor::kRadial, anchor + FlowAnchor::kRadialClamp, x) / dist;
        const float radial = read_f32(rdram, data::kRadialCarry);
        for (int i = 0; i < 3; i++) {
            s[i] = s[i] * radial + (dist == 0.0f ? 0.0f : d[i] * m);
        }
        const float w = clamped_curve(rdram, anchor + FlowAnchor::kVertical, anchor + FlowAnchor::kVerticalClamp, x);
        const float vertical = read_f32(rdram, data::kVerticalCarry);
        for (int i = 0; i < 3; i++) {
            s[i] = s[i] * vertical + up[i] * w;
        }
        add_rotated(rdram, ctx, rotation, s, scratch, motion);
        add_rotated(rdram, ctx, rotation, uv, scratch, turning);
    }
    write_u32(rdram, anchor_out, nearest);
    write_f32(rdram, closeness, best);
}

// Constructor of flow anchors: the small-object head, no gate, the default radius and the game
// data's polynomials.
GAME_FUNCTION(0x8009DD38, func_8009DD38) {
    const uint32_t anchor = a0(ctx);
    call(rdram, ctx, func_80050868, {anchor, a1(ctx), a2(ctx)});
    write_s32(rdram, anchor + FlowAnchor::kGateId, -1);
    write_u32(rdram, anchor + FlowAnchor::kRadius, read_u32(rdram, data::kAnchorRadius));
    for (uint32_t i = 0; i < FlowAnchor::kPolynomialWords; i++) {
        write_u32(rdram, anchor + FlowAnchor::kLift + 4 * i, read_u32(rdram, data::kAnchorPolynomials + 4 * i));
    }
}
