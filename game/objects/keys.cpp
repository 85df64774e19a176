// Interpolation of keyed channels: the search for the pair of keys around a time and the
// position, rotation and shape of a motion track at that time (linear or cubic with tangents),
// and the carrying of keys given in a target's home frame into the world.
#include <cmath>

#include "animation_private.h"
#include "objects_private.h"
#include "quorix_game/vector_math.h"

namespace quorix::game {
namespace animation_detail {

KeyPair find_key_pair(const uint8_t* rdram, uint32_t owner, const KeyChannel& channel, float t) {
    const int32_t count = read_s32(rdram, owner + channel.count);
    const uint32_t size = read_u32(rdram, channel.key_sizes + 4 * read_u32(rdram, owner + channel.kind));
    const uint32_t keys = read_u32(rdram, owner + channel.keys);
    // One stored key: the game paired it with the word past the keys; it pairs with itself.
    if (count == 1) {
        return {keys, keys};
    }
    int32_t i = 1;
    while (i < count - 1 && !(t < read_f32(rdram, keys + size * static_cast<uint32_t>(i) + Key::kTime))) {
        i++;
    }
    return {keys + size * static_cast<uint32_t>(i - 1), keys + size * static_cast<uint32_t>(i)};
}

Segment segment_of(const uint8_t* rdram, const KeyPair& pair, float t) {
    const float start = read_f32(rdram, pair.earlier + Key::kTime);
    const float span = read_f32(rdram, pair.later + Key::kTime) - start;
    return {(t - start) / span, span};
}

float value_at(const uint8_t* rdram, uint32_t value_track, float t, float unchanged) {
    const int32_t count = read_s32(rdram, value_track + ValueTrack::kCount);
    const int32_t kind = read_s32(rdram, value_track + ValueTrack::kKind);
    if (count == 0 || (kind != Key::kLinear && kind != Key::kCubic)) {
        return unchanged;
    }
    const KeyPair pair = find_key_pair(rdram, value_track, ValueTrack::kChannel, t);
    if (pair.earlier == pair.later) {
        return read_f32(rdram, pair.earlier + Key::kValue);
    }
    const Segment seg = segment_of(rdram, pair, t);
    const float s = seg.s;
    const float l = read_f32(rdram, animation_data::kValueUnit) - s;
    const float p = read_f32(rdram, pair.earlier + Key::kValue);
    const float n = read_f32(rdram, pair.later + Key::kValue);
    if (kind == Key::kLinear) {
        return l * p + s * n;
    }
    const float k = read_f32(rdram, animation_data::kValueCubic);
    const float ksl2 = k * s * l * l;
    const float ks2l = k * s * s * l;
    const float out_slope = read_f32(rdram, pair.earlier + Key::kValueOutgoing);
    const float in_slope = read_f32(rdram, pair.later + Key::kValueIncoming);
    float v = (ksl2 + l * l * l) * p;
    v = v + (seg.span * out_slope * ksl2) / k;
    v = v + (ks2l + s * s * s) * n;
    v = v + (seg.span * in_slope * ks2l) / k;
    return v;
}

} // namespace animation_detail
namespace {

using namespace animation_detail;
using namespace objects_detail;

// The search family: earlier and later key into the caller's words, the later in v0.
void search(uint8_t* rdram, mivora_context* ctx, const KeyChannel& channel) {
    const uint32_t owner = a0(ctx);
    const float t = bits_f32(a1(ctx));
    const uint32_t earlier_out = a2(ctx);
    const uint32_t later_out = a3(ctx);
    const KeyPair pair = find_key_pair(rdram, owner, channel, t);
    write_u32(rdram, earlier_out, pair.earlier);
    write_u32(rdram, later_out, pair.later);
    set_v0(ctx, pair.later);
}

// out = a x M1 + b x M2 for vectors in console RAM, through the game's routine.
void scale_add(uint8_t* rdram, mivora_context* ctx, float s1, uint32_t a, float s2, uint32_t b, uint32_t out) {
    ctx->f12.fl = s1;
    call_with_stack(rdram, ctx, vec3f_scale_add, {0, a, f32_bits(s2), b, out});
}

// A rotation about a unit axis by an angle.
void rotate_axis(uint8_t* rdram, mivora_context* ctx, uint32_t axis, float angle, uint32_t out) {
    ctx->f12.fl = angle;
    call(rdram, ctx, mtx3f_rotate_axis, {0, axis, out});
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::animation_detail;
using namespace quorix::game::objects_detail;

GAME_FUNCTION(0x80021F10, func_80021F10) { search(rdram, ctx, MotionTrack::kPosition); }
GAME_FUNCTION(0x80021FC8, func_80021FC8) { search(rdram, ctx, MotionTrack::kRotation); }
GAME_FUNCTION(0x80022080, func_80022080) { search(rdram, ctx, MotionTrack::kShape); }
GAME_FUNCTION(0x80022138, func_80022138) { search(rdram, ctx, ValueTrack::kChannel); }

// Position at t: linear for kinds 1 and 3 (kind 3's extra words are not read), cubic with the
// keys' tangents for kind 2; times outside the keys extrapolate along the end segments.
GAME_FUNCTION(0x800221F0, func_800221F0) {
    const uint32_t track = a0(ctx);
    const float t = bits_f32(a1(ctx));
    const uint32_t out = a2(ctx);
    if (read_s32(rdram, track + MotionTrack::kPositionCount) == 0) {
        return;
    }
    const int32_t kind = read_s32(rdram, track + MotionTrack::kPositionKind);
    if (kind != Key::kLinear && kind != Key::kCubic && kind != Key::kHeld) {
        return;
    }
    const KeyPair pair = find_key_pair(rdram, track, MotionTrack::kPosition, t);
    if (pair.earlier == pair.later) {
        copy_vec3(rdram, out, pair.earlier + Key::kVector);
        return;
    }
    const Segment seg = segment_of(rdram, pair, t);
    const float s = seg.s;
    const float l = read_f32(rdram, animation_data::kPositionUnit) - s;
    if (kind != Key::kCubic) {
        scale_add(rdram, ctx, l, pair.earlier + Key::kVector, s, pair.later + Key::kVector, out);
        return;
    }
    const float k = read_f32(rdram, animation_data::kPositionCubic);
    const float ksl2 = k * s * l * l;
    const float ks2l = k * s * s * l;
    const float w0 = l * l * l + ksl2;
    const float w1 = (seg.span * ksl2) / k;
    const float w2 = ks2l + s * s * s;
    const float w3 = (seg.span * ks2l) / k;
    StackFrame frame(rdram, ctx, 16 + 2 * Vec3f::kSize);
    const uint32_t a = frame.at(16);
    const uint32_t b = frame.at(16 + Vec3f::kSize);
    scale_add(rdram, ctx, w0, pair.earlier + Key::kVector, w1, pair.earlier + Key::kOutgoing, a);
    scale_add(rdram, ctx, w2, pair.later + Key::kVector, w3, pair.later + Key::kIncoming, b);
    const Vec3 va = load_vec3(rdram, a);
    const Vec3 vb = load_vec3(rdram, b);
    store_vec3(rdram, out, {va[0] + vb[0], va[1] + vb[1], va[2] + vb[2]});
}

// Rotation at t: kind 1 turns the earlier key's rotation by the stored step scaled by s; kind 2
// bends both keys' rotations along their tangents and turns from one to the other through the
// game's own angle-and-axis routines. Kind 3 (and any other) leaves the output.
GAME_FUNCTION(0x8002243C, func_8002243C) {
    const uint32_t track = a0(ctx);
    const float t = bits_f32(a1(ctx));
    const uint32_t out = a2(ctx);
    if (read_s32(rdram, track + MotionTrack::kRotationCount) == 0) {
        return;
    }
    const int32_t kind = read_s32(rdram, track + MotionTrack::kRotationKind);
    if (kind != Key::kLinear && kind != Key::kCubic) {
        return;
    }
    const KeyPair pair = find_key_pair(rdram, track, MotionTrack::kRotation, t);
    if (pair.earlier == pair.later) {
        call(rdram, ctx, mtx3f_axis_angle, {pair.earlier + Key::kVector, out});
        return;
    }
    const Segment seg = segment_of(rdram, pair, t);
    const float s = seg.s;
    const float l = read_f32(rdram, animation_data::kRotationUnit) - s;
    StackFrame frame(rdram, ctx, 16 + 5 * Mtx3f::kSize + 2 * Vec3f::kSize + 4);
    const uint32_t m0 = frame.at(16), m1 = m0 + Mtx3f::kSize, m2 = m1 + Mtx3f::kSize, m3 = m2 + Mtx3f::kSize,
                   m4 = m3 + Mtx3f::kSize;
    const uint32_t v = m4 + Mtx3f::kSize, axis = v + Vec3f::kSize, angle_at = axis + Vec3f::kSize;
    if (kind == Key::kLinear) {
        const Vec3 step = load_vec3(rdram, pair.earlier + Key::kStep);
        store_vec3(rdram, v, {s * step[0], s * step[1], s * step[2]});
        call(rdram, ctx, mtx3f_axis_angle, {v, m0});
        call(rdram, ctx, mtx3f_axis_angle, {pair.earlier + Key::kVector, m1});
        call(rdram, ctx, mtx3f_concat, {m0, m1, out});
        return;
    }
    const float k = read_f32(rdram, animation_data::kRotationCubic);
    const float ksl2 = k * s * l * l;
    const float ks2l = k * s * s * l;
    const float s3 = s * s * s;
    // A0 in m0, A1 in m1; B0 in m2, B1 in m3.
    call(rdram, ctx, mtx3f_axis_angle, {pair.earlier + Key::kVector, m0});
    call(rdram, ctx, mtx3f_axis_angle, {pair.later + Key::kVector, m1});
    const Vec3 outgoing = load_vec3(rdram, pair.earlier + Key::kOutgoing);
    const float out_length = std::sqrt(squared_length(outgoing));
    if (out_length > read_f32(rdram, animation_data::kOutgoingThreshold)) {
        const float u = read_f32(rdram, animation_data::kRotationUnit) / out_length;
        store_vec3(rdram, v, {outgoing[0] * u, outgoing[1] * u, outgoing[2] * u});
        rotate_axis(rdram, ctx, v, (out_length * ksl2) / k, m4);
        call(rdram, ctx, mtx3f_concat, {m4, m0, m2});
    } else {
        copy_mtx3(rdram, m2, m0);
    }
    const Vec3 incoming = load_vec3(rdram, pair.later + Key::kIncoming);
    const float in_length = std::sqrt(squared_length(incoming));
    if (in_length > read_f32(rdram, animation_data::kIncomingThreshold)) {
        const float u = read_f32(rdram, animation_data::kIncomingUnit) / in_length;
        store_vec3(rdram, v, {incoming[0] * u, incoming[1] * u, incoming[2] * u});
        rotate_axis(rdram, ctx, v, (-in_length * ks2l) / read_f32(rdram, animation_data::kIncomingDivisor), m4);
        call(rdram, ctx, mtx3f_concat, {m4, m1, m3});
    } else {
        copy_mtx3(rdram, m3, m1);
    }
    call(rdram, ctx, func_800576E0, {m2, m3, m4});
    call(rdram, ctx, func_800572D8, {m4, angle_at, axis});
    rotate_axis(rdram, ctx, axis, (ks2l + s3) * read_f32(rdram, angle_at), m0);
    call(rdram, ctx, mtx3f_concat, {m0, m2, out});
}

// Shape at t: the nine floats blended linearly, whatever the kind.
GAME_FUNCTION(0x800227FC, func_800227FC) {
    const uint32_t track = a0(ctx);
    const float t = bits_f32(a1(ctx));
    const uint32_t out = a2(ctx);
    if (read_s32(rdram, track + MotionTrack::kShapeCount) == 0) {
        return;
    }
    const KeyPair pair = find_key_pair(rdram, track, MotionTrack::kShape, t);
    if (pair.earlier == pair.later) {
        copy_mtx3(rdram, out, pair.earlier + Key::kMatrix);
        return;
    }
    const Segment seg = segment_of(rdram, pair, t);
    const float l = read_f32(rdram, animation_data::kShapeUnit) - seg.s;
    for (uint32_t j = 0; j < 9; j++) {
        write_f32(rdram, out + 4 * j,
                  l * read_f32(rdram, pair.earlier + Key::kMatrix + 4 * j) +
                      seg.s * read_f32(rdram, pair.later + Key::kMatrix + 4 * j));
    }
}

// A point keyed in the target's home frame, carried into the world when the definition says so.
GAME_FUNCTION(0x80022928, func_80022928) {
    const uint32_t definition = a0(ctx);
    const uint32_t object = a1(ctx);
    const uint32_t v = a2(ctx);
    if (read_u8(rdram, definition + TimelineDefinition::kHomeFrame) == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, 16 + Vec3f::kSize);
    const uint32_t turned = frame.at(16);
    call(rdram, ctx, vec3f_rotate, {object + GameObject::kHomeRotation, v, turned});
    const Vec3 home = load_vec3(rdram, object + GameObject::kHomePosition);
    const Vec3 r = load_vec3(rdram, turned);
    store_vec3(rdram, v, {home[0] + r[0], home[1] + r[1], home[2] + r[2]});
}

// A rotation keyed in the target's home frame, followed by the home rotation when asked.
GAME_FUNCTION(0x800229A0, func_800229A0) {
    const uint32_t definition = a0(ctx);
    const uint32_t object = a1(ctx);
    const uint32_t m = a2(ctx);
    if (read_u8(rdram, definition + TimelineDefinition::kHomeFrame) == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, 16 + Mtx3f::kSize);
    const uint32_t scratch = frame.at(16);
    call(rdram, ctx, mtx3f_concat, {object + GameObject::kHomeRotation, m, scratch});
    copy_mtx3(rdram, m, scratch);
}
