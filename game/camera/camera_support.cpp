// Small operations the camera behaviours and the camera update share: placing the camera at
// once, re-aiming it without a jump, one step of the camera's spring, blending the target
// weights, listing the bodies that may block the view, and converting a vector to and from its
// parts across and along a look-at line.
#include "camera_private.h"
#include "quorix_game/camera.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/input.h"
#include "quorix_game/engine.h"
#include "quorix_game/functions.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

DECLARE_GAME_FUNCTION(func_8008CEF4);  // a0 count, a1 bodies, a2 box minimum, a3 maximum -> v0 kept (in place)

namespace quorix::game {
namespace {

struct V3 {
    float x, y, z;
};
V3 load(const uint8_t* rdram, uint32_t v) { return {read_f32(rdram, v), read_f32(rdram, v + 4), read_f32(rdram, v + 8)}; }
void store(uint8_t* rdram, uint32_t v, V3 value) {
    write_f32(rdram, v, value.x);
    write_f32(rdram, v + 4, value.y);
    write_f32(rdram, v + 8, value.z);
}

// The look-at frame of to - from (row 0 along the line) and the line's length, in a frame of
// the caller's stack: basis at +0, the difference at +36.
float look_at_frame(uint8_t* rdram, mivora_context* ctx, V3 from, V3 to, uint32_t basis, uint32_t scratch) {
    store(rdram, scratch, {to.x - from.x, to.y - from.y, to.z - from.z});
    call(rdram, ctx, func_80057C6C, {scratch, basis});
    call(rdram, ctx, vec3f_magnitude, {scratch});
    return f0(ctx);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
namespace CM = quorix::game::CameraMotion;

// Places the camera at once: a given position and orientation are taken as they are (and as the
// last clear pose), the view is rebuilt, the motion stops and the blend weights are reset.
GAME_FUNCTION(0x8003B544, func_8003B544) {
    const uint32_t camera = a0(ctx), position = a1(ctx), orientation = a2(ctx);
    if (position != 0) {
        store(rdram, camera + CameraRecord::kEye, load(rdram, position));
    }
    if (orientation != 0) {
        for (uint32_t i = 0; i < 36; i += 4) {
            write_u32(rdram, camera + CameraRecord::kForward + i, read_u32(rdram, orientation + i));
        }
    }
    call(rdram, ctx, func_8003B388, {camera});
    for (uint32_t rate : {CM::kYawRate, CM::kPitchRate, CM::kDistanceRate, CM::kHeadingRate, CM::kViewPitchRate}) {
        write_f32(rdram, camera + rate, 0.0f);
    }
    if (position != 0) {
        store(rdram, camera + CM::kClearEye, load(rdram, position));
    }
    if (orientation != 0) {
        for (uint32_t i = 0; i < 36; i += 4) {
            write_u32(rdram, camera + CM::kClearOrientation + i, read_u32(rdram, orientation + i));
        }
    }
    const float weight = read_f32(rdram, camera_data::kPlacedWeight);
    for (uint32_t i : {8u, 4u, 0u}) {
        write_f32(rdram, camera + camera_data::kWeights + i, weight);
    }
}

// Re-aims the camera at a new target point, carrying its world motion over from the old look-at
// line to the new one; a target point on top of the camera stops the motion.
GAME_FUNCTION(0x8003B89C, func_8003B89C) {
    const uint32_t camera = a0(ctx), point = a1(ctx);
    StackFrame frame(rdram, ctx, 16 + 36 + 12 + 12 + 12);
    const uint32_t basis = frame.at(16), scratch = frame.at(52), motion = frame.at(64), q = frame.at(76);
    const V3 eye = load(rdram, camera + CameraRecord::kEye);
    const float old_length = look_at_frame(rdram, ctx, load(rdram, camera + CM::kLastTarget), eye, basis, scratch);
    // The frame's d runs from the target point to the eye.
    store(rdram, scratch, {read_f32(rdram, camera + CM::kDistanceRate), old_length * read_f32(rdram, camera + CM::kYawRate),
                           old_length * read_f32(rdram, camera + CM::kPitchRate)});
    call(rdram, ctx, vec3f_rotate, {basis, scratch, motion});
    float length = look_at_frame(rdram, ctx, load(rdram, point), eye, basis, scratch);
    if (length < read_f32(rdram, camera_data::kReaimMinimumLength)) {
        write_f32(rdram, camera + CM::kYawRate, 0.0f);
        write_f32(rdram, camera + CM::kPitchRate, 0.0f);
        write_f32(rdram, camera + CM::kDistanceRate, 0.0f);
    } else {
        call(rdram, ctx, vec3f_transpose_rotate, {basis, motion, q});
        const float floor = read_f32(rdram, camera_data::kReaimLengthFloor);
        if (length < floor) {
            length = floor;
        }
        const V3 parts = load(rdram, q);
        write_f32(rdram, camera + CM::kDistanceRate, parts.x);
        write_f32(rdram, camera + CM::kYawRate, parts.y / length);
        write_f32(rdram, camera + CM::kPitchRate, parts.z / length);
    }
    store(rdram, camera + CM::kLastTarget, load(rdram, point));
}

// One step of the camera's damped spring on a vector: a cut jumps to the goal and stops.
GAME_FUNCTION(0x80039490, func_80039490) {
    const uint32_t camera = a0(ctx), value = a1(ctx), rate = a2(ctx), goal = a3(ctx);
    const float k = bits_f32(stack_arg(rdram, ctx, 16)), c = bits_f32(stack_arg(rdram, ctx, 20)),
                dt = bits_f32(stack_arg(rdram, ctx, 24));
    if (read_u32(rdram, camera + CameraRecord::kRequestFlag) != 0) {
        store(rdram, value, load(rdram, goal));
        store(rdram, rate, {0.0f, 0.0f, 0.0f});
        return;
    }
    const float m = read_f32(rdram, camera_data::kSpringDecay);
    for (uint32_t i = 0; i < 12; i += 4) {
        const float x = read_f32(rdram, value + i), w = read_f32(rdram, rate + i);
        const float a = k * (read_f32(rdram, goal + i) - x) + c * w;
        const float w2 = m * w + dt * a;
        write_f32(rdram, rate + i, w2);
        write_f32(rdram, value + i, m * x + dt * w2);
    }
}

// Moves the three blend weights towards new values at a rate; a weight that falls below the
// cut threshold asks for a cut.
GAME_FUNCTION(0x800392B0, func_800392B0) {
    const uint32_t camera = a0(ctx);
    const float goals[3] = {bits_f32(a1(ctx)), bits_f32(a2(ctx)), bits_f32(a3(ctx))};
    const float rate = bits_f32(stack_arg(rdram, ctx, 16));
    const float w = rate * read_f32(rdram, camera_data::kBlendRate);
    const float base = read_f32(rdram, camera_data::kBlendBase), cut_below = read_f32(rdram, camera_data::kBlendCutBelow);
    bool cut = false;
    for (uint32_t i = 0; i < 3; i++) {
        const uint32_t at = camera + camera_data::kWeights + 4 * i;
        const float blended = w * goals[i] + (base - w) * read_f32(rdram, at);
        write_f32(rdram, at, blended);
        cut = cut || blended < cut_below;
    }
    if (cut) {
        write_u32(rdram, camera + CameraRecord::kPendingCut, 1);
    }
}

// Lists the bodies of the current world that can block the camera (flagged, with a collision
// tree) within the box centre +- (r, r, h), leaving out the excluded object's hierarchy; returns
// the count.
GAME_FUNCTION(0x80039E28, func_80039E28) {
    const uint32_t exclude = a1(ctx), centre = a2(ctx);
    const float r = bits_f32(a3(ctx)), h = bits_f32(stack_arg(rdram, ctx, 16));
    const uint32_t list = stack_arg(rdram, ctx, 20);
    const uint32_t excluded_root = exclude != 0 ? call(rdram, ctx, func_800508B4, {exclude}) : 0;
    const uint32_t world = read_u32(rdram, world::kCurrentWorldWord);
    const int32_t count = read_s32(rdram, world + GameWorld::kBodies + ListRecord::kCount);
    const uint32_t bodies = read_u32(rdram, world + GameWorld::kBodies + ListRecord::kArray);
    // A parented body is judged by the latest parentless body before it. Mended: the running
    // root starts at 0 (the game left it unset), so a parented body before any root compares 0.
    uint32_t root = 0;
    int32_t listed = 0;
    for (int32_t i = 0; i < count; i++) {
        const uint32_t body = read_u32(rdram, bodies + 4u * static_cast<uint32_t>(i));
        if (read_u32(rdram, body + GameObject::kParent) == 0) {
            root = body;
        }
        if ((read_u32(rdram, body + PhysicsBody::kSolverFlags) & PhysicsBody::kFlagBlocksCamera) != 0 &&
            read_u32(rdram, body + PhysicsBody::kGeometryNodes) != 0 && root != excluded_root) {
            write_u32(rdram, list + 4u * static_cast<uint32_t>(listed++), body);
        }
    }
    StackFrame frame(rdram, ctx, 16 + 24);
    const V3 c = load(rdram, centre);
    store(rdram, frame.at(16), {c.x - r, c.y - r, c.z - h});
    store(rdram, frame.at(28), {c.x + r, c.y + r, c.z + h});
    set_v0(ctx, call(rdram, ctx, func_8008CEF4, {static_cast<uint32_t>(listed), list, frame.at(16), frame.at(28)}));
}

// A vector in the terms of the look-at line from a0 to a1: its part along the line, and its
// lateral and vertical parts as angular rates at the line's length. A line too short to have a
// direction gives zeros.
GAME_FUNCTION(0x8003B6BC, func_8003B6BC) {
    const uint32_t from = a0(ctx), to = a1(ctx), v = a2(ctx);
    const uint32_t lateral_out = a3(ctx), vertical_out = stack_arg(rdram, ctx, 16), along_out = stack_arg(rdram, ctx, 20);
    StackFrame frame(rdram, ctx, 16 + 36 + 12 + 12);
    const uint32_t basis = frame.at(16), scratch = frame.at(52), q = frame.at(64);
    float length = look_at_frame(rdram, ctx, load(rdram, from), load(rdram, to), basis, scratch);
    if (length < read_f32(rdram, camera_data::kTermsMinimumLength)) {
        write_f32(rdram, lateral_out, 0.0f);
        write_f32(rdram, vertical_out, 0.0f);
        write_f32(rdram, along_out, 0.0f);
        return;
    }
    call(rdram, ctx, vec3f_transpose_rotate, {basis, v, q});
    const float floor = read_f32(rdram, camera_data::kTermsLengthFloor);
    if (length < floor) {
        length = floor;
    }
    const V3 parts = load(rdram, q);
    write_f32(rdram, along_out, parts.x);
    write_f32(rdram, lateral_out, parts.y / length);
    write_f32(rdram, vertical_out, parts.z / length);
}

// The inverse of the look-at terms: the world vector with the given lateral, vertical and along
// parts (the length is used as it is).
GAME_FUNCTION(0x8003B7D0, func_8003B7D0) {
    const uint32_t from = a0(ctx), to = a1(ctx);
    const float lateral = bits_f32(a2(ctx)), vertical = bits_f32(a3(ctx)), along = bits_f32(stack_arg(rdram, ctx, 16));
    const uint32_t out = stack_arg(rdram, ctx, 20);
    StackFrame frame(rdram, ctx, 16 + 36 + 12);
    const uint32_t basis = frame.at(16), scratch = frame.at(52);
    const float length = look_at_frame(rdram, ctx, load(rdram, from), load(rdram, to), basis, scratch);
    store(rdram, scratch, {along, length * lateral, length * vertical});
    call(rdram, ctx, vec3f_rotate, {basis, scratch, out});
}

// The view settings of a target with its lead: the ones the tick stored for the target it
// followed last, or fresh ones from the target's class with the lead goal added unsmoothed. No
// smoothing state of the camera changes.
GAME_FUNCTION(0x80039A40, func_80039A40) {
    const uint32_t camera = a0(ctx), target = a1(ctx);
    const float dt = bits_f32(a2(ctx));
    const uint32_t out = a3(ctx);
    if (target == read_u32(rdram, camera + CM::kLastTargetObject)) {
        for (uint32_t i = 0; i < OrbitSettings::kSize; i += 4) {
            write_u32(rdram, out + i, read_u32(rdram, camera + CM::kLastSettings + i));
        }
        return;
    }
    call_class_slot(rdram, ctx, target, CM::kSettingsSlot, {f32_bits(dt), out});
    if ((read_u32(rdram, out + OrbitSettings::kFlags) & OrbitSettings::kFlagLead) != 0) {
        StackFrame frame(rdram, ctx, 16 + 12);
        camera_internal::lead_goal(rdram, ctx, target, out, camera_data::kSettingsLead, frame.at(16));
        const V3 t = load(rdram, out + OrbitSettings::kTarget), g = load(rdram, frame.at(16));
        store(rdram, out + OrbitSettings::kLedTarget, {t.x + g.x, t.y + g.y, t.z + g.z});
    } else {
        store(rdram, out + OrbitSettings::kLedTarget, load(rdram, out + OrbitSettings::kTarget));
    }
}

// The lead goal of a target (or none) for its settings (a1 target, a2 settings, a3 out).
GAME_FUNCTION(0x80039378, func_80039378) {
    const uint32_t target = a1(ctx), settings = a2(ctx), out = a3(ctx);
    camera_internal::lead_goal(rdram, ctx, target, settings, camera_data::kPlainLead, out);
}

// Sets the lead and the screen offset to their goals at once, with their rates stopped.
GAME_FUNCTION(0x800398E0, func_800398E0) {
    const uint32_t camera = a0(ctx), target = a1(ctx), settings = a2(ctx);
    const uint32_t flags = read_u32(rdram, settings + OrbitSettings::kFlags);
    if ((flags & OrbitSettings::kFlagLead) != 0) {
        camera_internal::lead_goal(rdram, ctx, target, settings, camera_data::kImmediateLead, camera + CM::kLead);
        store(rdram, camera + CM::kLeadRate, {0.0f, 0.0f, 0.0f});
    }
    if ((flags & OrbitSettings::kFlagScreenOffset) != 0) {
        store(rdram, camera + CM::kScreenOffset,
              {read_f32(rdram, settings + OrbitSettings::kScreenX), read_f32(rdram, settings + OrbitSettings::kScreenY), 0.0f});
        store(rdram, camera + CM::kScreenOffsetRate, {0.0f, 0.0f, 0.0f});
    }
}

// Object callback: parks the body (flag non-zero) or restores it; a restored object of the
// stamped kind records the game time.
GAME_FUNCTION(0x80039260, func_80039260) {
    const uint32_t object = a0(ctx), flag = a1(ctx);
    call(rdram, ctx, func_8009A674, {object, flag});
    if (flag == 0 && read_u32(rdram, object + camera_data::kStampKind) == camera_data::kStampedKind) {
        write_f32(rdram, object + camera_data::kStampTime, game_time(rdram));
    }
}
