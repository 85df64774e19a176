// How game code moves objects: setters that go through the object's class so each kind can
// react, the stock implementations of those slots, the resting rule and the velocity clamp, the
// kinematic step of objects that move without the simulation, the world transform derived from
// the local one, and conversions of points, directions and rotations between two frames.
#include <cmath>

#include "objects_private.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

using namespace objects_detail;

// Calls a setter slot with a value built in a stack frame of the caller.
void set_through_slot(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t slot, const Vec3& value) {
    StackFrame frame(rdram, ctx, 16 + Vec3f::kSize);
    const uint32_t v = frame.at(16);
    store_vec3(rdram, v, value);
    call_class_slot(rdram, ctx, object, slot, {v});
}

// Calls the rotation slot with `rotation` (a console Mtx3f) after the local rotation: local x m.
void rotate_through_slot(uint8_t* rdram, mivora_context* ctx, uint32_t object, uint32_t m) {
    StackFrame frame(rdram, ctx, 16 + Mtx3f::kSize);
    const uint32_t product = frame.at(16);
    call(rdram, ctx, mtx3f_concat, {m, object + GameObject::kLocalRotation, product});
    call_class_slot(rdram, ctx, object, ObjectClass::kSetRotation, {product});
}

// Rotation about the rotation vector `v` (console Vec3f), then `then(matrix address)`.
template <typename Then>
void with_axis_angle(uint8_t* rdram, mivora_context* ctx, uint32_t v, Then then) {
    StackFrame frame(rdram, ctx, 16 + Mtx3f::kSize);
    const uint32_t m = frame.at(16);
    call(rdram, ctx, mtx3f_axis_angle, {v, m});
    then(m);
}

// The same for a rotation vector given as three floats.
template <typename Then>
void with_axis_angle_xyz(uint8_t* rdram, mivora_context* ctx, const Vec3& r, Then then) {
    StackFrame frame(rdram, ctx, 16 + Vec3f::kSize);
    const uint32_t v = frame.at(16);
    store_vec3(rdram, v, r);
    with_axis_angle(rdram, ctx, v, then);
}

Vec3 xyz_args(const mivora_context* ctx) { return {bits_f32(a1(ctx)), bits_f32(a2(ctx)), bits_f32(a3(ctx))}; }

// The course the three frame conversions share: from == to copies `in` to `out`; otherwise `in`
// (a record of `size` bytes) goes into a temporary t beside a second temporary u, the from step
// runs on (t, u) when `from` is an object, then the to step when `to` is one, and t is copied
// out. Every value goes through the temporaries, so `in` and `out` may be the same record.
template <typename FromStep, typename ToStep>
void convert_between_frames(uint8_t* rdram, mivora_context* ctx, uint32_t from, uint32_t to, uint32_t in, uint32_t out,
                            uint32_t size, FromStep from_step, ToStep to_step) {
    const uint32_t words = size / 4;
    if (from == to) {
        copy_words(rdram, out, in, words);
        return;
    }
    StackFrame frame(rdram, ctx, 16 + 2 * size);
    const uint32_t t = frame.at(16);
    const uint32_t u = frame.at(16 + size);
    copy_words(rdram, t, in, words);
    if (from != 0) {
        from_step(t, u);
    }
    if (to != 0) {
        to_step(t, u);
    }
    copy_words(rdram, out, t, words);
}

// t turned by the routine with the object's world rotation (into u, then back into t).
void turn_by(uint8_t* rdram, mivora_context* ctx, mivora_func_t* routine, uint32_t object, uint32_t t, uint32_t u,
             uint32_t size) {
    call(rdram, ctx, routine, {object + GameObject::kWorldRotation, t, u});
    copy_words(rdram, t, u, size / 4);
}

// Flag 0x4000 from the resting test; no other bit changes.
void set_resting(uint8_t* rdram, uint32_t object, bool resting) {
    const uint32_t flags = flags_of(rdram, object);
    set_flags(rdram, object, resting ? flags | GameObject::kFlagResting : flags & ~GameObject::kFlagResting);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::objects_detail;

// ---- Setters through the class slots ----

GAME_FUNCTION_UNPLACED(obj_set_position_xyz) {
    const uint32_t object = a0(ctx);
    const Vec3 p = xyz_args(ctx);
    set_through_slot(rdram, ctx, object, ObjectClass::kSetPosition, p);
}

// Moves the object by d; a zero d still goes through the slot (hook and message run).
GAME_FUNCTION_UNPLACED(obj_translate) {
    const uint32_t object = a0(ctx);
    const uint32_t d = a1(ctx);
    const Vec3 p = load_vec3(rdram, object + GameObject::kLocalPosition);
    const Vec3 step = load_vec3(rdram, d);
    set_through_slot(rdram, ctx, object, ObjectClass::kSetPosition, {p[0] + step[0], p[1] + step[1], p[2] + step[2]});
}

GAME_FUNCTION_UNPLACED(obj_translate_xyz) {
    const uint32_t object = a0(ctx);
    const Vec3 step = xyz_args(ctx);
    const Vec3 p = load_vec3(rdram, object + GameObject::kLocalPosition);
    set_through_slot(rdram, ctx, object, ObjectClass::kSetPosition, {p[0] + step[0], p[1] + step[1], p[2] + step[2]});
}

GAME_FUNCTION_UNPLACED(obj_rotate_matrix) {
    const uint32_t object = a0(ctx);
    const uint32_t m = a1(ctx);
    rotate_through_slot(rdram, ctx, object, m);
}

GAME_FUNCTION_UNPLACED(obj_rotate_axis_angle) {
    const uint32_t object = a0(ctx);
    const uint32_t v = a1(ctx);
    with_axis_angle(rdram, ctx, v, [&](uint32_t m) { rotate_through_slot(rdram, ctx, object, m); });
}

GAME_FUNCTION_UNPLACED(obj_rotate_axis_angle_xyz) {
    const uint32_t object = a0(ctx);
    const Vec3 r = xyz_args(ctx);
    with_axis_angle_xyz(rdram, ctx, r, [&](uint32_t m) { rotate_through_slot(rdram, ctx, object, m); });
}

GAME_FUNCTION_UNPLACED(obj_set_rotation_axis_angle) {
    const uint32_t object = a0(ctx);
    const uint32_t v = a1(ctx);
    with_axis_angle(rdram, ctx, v,
                    [&](uint32_t m) { call_class_slot(rdram, ctx, object, ObjectClass::kSetRotation, {m}); });
}

GAME_FUNCTION_UNPLACED(obj_set_rotation_axis_angle_xyz) {
    const uint32_t object = a0(ctx);
    const Vec3 r = xyz_args(ctx);
    with_axis_angle_xyz(rdram, ctx, r,
                        [&](uint32_t m) { call_class_slot(rdram, ctx, object, ObjectClass::kSetRotation, {m}); });
}

GAME_FUNCTION_UNPLACED(obj_set_velocity_xyz) {
    const uint32_t object = a0(ctx);
    const Vec3 v = xyz_args(ctx);
    set_through_slot(rdram, ctx, object, ObjectClass::kSetVelocity, v);
}

GAME_FUNCTION_UNPLACED(obj_set_angular_velocity_xyz) {
    const uint32_t object = a0(ctx);
    const Vec3 w = xyz_args(ctx);
    set_through_slot(rdram, ctx, object, ObjectClass::kSetAngularVelocity, w);
}

// ---- Stock slot routines ----
// The game's descriptors name these in the class slots +0x58 to +0x64 (the velocity setters are
// also called directly); the start places them at the addresses those slots name
// (data_reached_functions.h).

// Stores the local position, runs the transform hook, then sends message 6 with the object and
// its world position from before the call (the hook may already have moved it).
GAME_FUNCTION_UNPLACED(obj_setter_position) {
    const uint32_t object = a0(ctx);
    const uint32_t p = a1(ctx);
    StackFrame frame(rdram, ctx, 16 + 16);
    const uint32_t message = frame.at(16);
    write_u32(rdram, message, object);
    copy_vec3(rdram, message + 4, object + GameObject::kWorldPosition);
    copy_vec3(rdram, object + GameObject::kLocalPosition, p);
    call_transform_hook(rdram, ctx, object);
    call_class_slot(rdram, ctx, object, ObjectClass::kMessage, {ObjectMessage::kPositionSet, message});
}

// Stores the local rotation, runs the transform hook, then sends message 7 with the object.
GAME_FUNCTION_UNPLACED(obj_setter_rotation) {
    const uint32_t object = a0(ctx);
    const uint32_t m = a1(ctx);
    copy_mtx3(rdram, object + GameObject::kLocalRotation, m);
    call_transform_hook(rdram, ctx, object);
    call_class_slot(rdram, ctx, object, ObjectClass::kMessage, {ObjectMessage::kRotationSet, object});
}

GAME_FUNCTION_UNPLACED(obj_setter_velocity) {
    const uint32_t object = a0(ctx);
    const uint32_t v = a1(ctx);
    copy_vec3(rdram, object + GameObject::kVelocity, v);
    call(rdram, ctx, obj_update_sleeping, {object});
}

GAME_FUNCTION_UNPLACED(obj_setter_angular_velocity) {
    const uint32_t object = a0(ctx);
    const uint32_t w = a1(ctx);
    copy_vec3(rdram, object + GameObject::kAngularVelocity, w);
    call(rdram, ctx, obj_update_sleeping, {object});
}

// ---- Resting, clamp, kinematic step ----

// Rests when both squared speeds are strictly below the threshold.
GAME_FUNCTION_UNPLACED(obj_update_sleeping) {
    const uint32_t object = a0(ctx);
    const float threshold = read_f32(rdram, object_data::kRestThreshold);
    const float a = squared_length(load_vec3(rdram, object + GameObject::kVelocity));
    const float b = squared_length(load_vec3(rdram, object + GameObject::kAngularVelocity));
    set_resting(rdram, object, a < threshold && b < threshold);
}

// Scales a velocity over the limit down to its target magnitude; the resting test that follows
// uses the magnitudes from before the clamp.
GAME_FUNCTION(0x8001FC1C, func_8001FC1C) {
    const uint32_t object = a0(ctx);
    const Vec3 v = load_vec3(rdram, object + GameObject::kVelocity);
    const Vec3 w = load_vec3(rdram, object + GameObject::kAngularVelocity);
    const float a = squared_length(v);
    const float b = squared_length(w);
    const float limit = read_f32(rdram, object_data::kClampLimit);
    if (a > limit) {
        const float k = read_f32(rdram, object_data::kClampVelocity) / std::sqrt(a);
        store_vec3(rdram, object + GameObject::kVelocity, {v[0] * k, v[1] * k, v[2] * k});
    }
    if (b > limit) {
        const float k = read_f32(rdram, object_data::kClampAngularVelocity) / std::sqrt(b);
        store_vec3(rdram, object + GameObject::kAngularVelocity, {w[0] * k, w[1] * k, w[2] * k});
    }
    const float threshold = read_f32(rdram, object_data::kClampRestThreshold);
    set_resting(rdram, object, a < threshold && b < threshold);
}

// Moves an object by its velocities over dt, then lets its driving track instance (if any)
// overwrite what it drives. Only objects seen in the last pass move, and never the children of
// a frozen object.
GAME_FUNCTION(0x8001E330, func_8001E330) {
    const uint32_t object = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    const uint32_t parent = read_u32(rdram, object + GameObject::kParent);
    if (parent == 0) {
        if ((flags_of(rdram, object) & (GameObject::kFlagCulledInReach | GameObject::kFlagDrawn)) == 0) {
            return;
        }
    } else if ((flags_of(rdram, parent) & GameObject::kFlagFrozen) != 0) {
        return;
    }
    if ((flags_of(rdram, object) & GameObject::kFlagResting) == 0) {
        const uint32_t position = object + GameObject::kLocalPosition;
        ctx->f12.fl = read_f32(rdram, object_data::kKinematicPositionFactor);
        call_with_stack(rdram, ctx, vec3f_scale_add, {0, position, f32_bits(dt), object + GameObject::kVelocity, position});
        const Vec3 w = load_vec3(rdram, object + GameObject::kAngularVelocity);
        with_axis_angle_xyz(rdram, ctx, {w[0] * dt, w[1] * dt, w[2] * dt}, [&](uint32_t m) {
            StackFrame frame(rdram, ctx, 16 + Mtx3f::kSize);
            const uint32_t product = frame.at(16);
            call(rdram, ctx, mtx3f_concat, {m, object + GameObject::kLocalRotation, product});
            copy_mtx3(rdram, object + GameObject::kLocalRotation, product);
        });
        call_transform_hook(rdram, ctx, object);
    }
    const uint32_t instance = read_u32(rdram, object + GameObject::kTrackInstance);
    if (instance != 0) {
        const uint32_t flags = read_u32(rdram, instance + TrackInstance::kFlags);
        if ((flags & (TrackInstance::kDrivePosition | TrackInstance::kDriveRotation)) != 0) {
            if ((flags & TrackInstance::kDrivePosition) != 0) {
                copy_vec3(rdram, object + GameObject::kLocalPosition, instance + TrackInstance::kPosition);
            }
            if ((flags & TrackInstance::kDriveRotation) != 0) {
                copy_mtx3(rdram, object + GameObject::kLocalRotation, instance + TrackInstance::kRotation);
            }
            call_transform_hook(rdram, ctx, object);
        }
    }
}

// ---- World transform ----

// Derives the world transform from the local one and brings the cell masks up to date by the
// object's cell-mask mode.
GAME_FUNCTION(0x8001E504, func_8001E504) {
    const uint32_t object = a0(ctx);
    const uint32_t parent = read_u32(rdram, object + GameObject::kParent);
    if (parent != 0) {
        call(rdram, ctx, func_8001FDB4, {parent, 0, object + GameObject::kLocalPosition, object + GameObject::kWorldPosition});
        call(rdram, ctx, mtx3f_concat,
             {parent + GameObject::kWorldRotation, object + GameObject::kLocalRotation, object + GameObject::kWorldRotation});
    } else {
        copy_vec3(rdram, object + GameObject::kWorldPosition, object + GameObject::kLocalPosition);
        copy_mtx3(rdram, object + GameObject::kWorldRotation, object + GameObject::kLocalRotation);
    }
    const uint32_t world = read_u32(rdram, object + GameObject::kWorld);
    switch ((flags_of(rdram, object) >> GameObject::kCellMaskShift) & GameObject::kModeMask) {
    case 0:
        break;
    case 1: {
        StackFrame frame(rdram, ctx, 16 + Vec3f::kSize);
        const uint32_t q = frame.at(16);
        const uint32_t entries = read_u32(rdram, object + GameObject::kDrawEntries);
        for (int32_t i = 0; i < read_s32(rdram, object + GameObject::kDrawEntryCount); i++) {
            const uint32_t e = entries + DrawEntry::kSize * static_cast<uint32_t>(i);
            call(rdram, ctx, func_8001FDB4, {object, 0, e + DrawEntry::kOffset, q});
            call(rdram, ctx, func_8009C5C8,
                 {read_u32(rdram, world + world_cells::kCellTree), q, read_u32(rdram, e + DrawEntry::kRadius),
                  e + DrawEntry::kCellMask});
        }
        break;
    }
    case 2:
        write_u32(rdram, object + GameObject::kCellMask, read_u32(rdram, parent + GameObject::kCellMask));
        break;
    default: {
        const uint32_t tree = read_u32(rdram, world + world_cells::kCellTree);
        if (tree != 0) {
            call(rdram, ctx, func_8009C5C8,
                 {tree, object + GameObject::kWorldPosition, read_u32(rdram, object + GameObject::kRadius),
                  object + GameObject::kCellMask});
        }
        break;
    }
    }
}

// The local rotation the object would have after dt under its angular velocity and the body's
// second-order term; the object is not changed.
GAME_FUNCTION(0x8001E69C, func_8001E69C) {
    const uint32_t object = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    const uint32_t out = a2(ctx);
    const float c0 = read_f32(rdram, object_data::kPredictionSecondOrder);
    const float c1 = read_f32(rdram, object_data::kPredictionAngularFactor);
    const Vec3 omega = load_vec3(rdram, object + GameObject::kAngularVelocity);
    const Vec3 term = load_vec3(rdram, object + PhysicsBody::kRotationTerm);
    const float k = dt * c0;
    const Vec3 w = {c1 * omega[0] + k * term[0], c1 * omega[1] + k * term[1], c1 * omega[2] + k * term[2]};
    const float m = std::sqrt(squared_length(w));
    if (!(m > read_f32(rdram, object_data::kPredictionMinimum))) {
        copy_mtx3(rdram, out, object + GameObject::kLocalRotation);
        return;
    }
    const float s = c1 / m;
    const Vec3 axis = {w[0] * s, w[1] * s, w[2] * s};
    const float along_omega = axis[0] * omega[0] + axis[1] * omega[1] + axis[2] * omega[2];
    const float along_term = axis[0] * term[0] + axis[1] * term[1] + axis[2] * term[2];
    const float angle = dt * along_omega + dt * (c0 * dt * along_term);
    StackFrame frame(rdram, ctx, 16 + Vec3f::kSize + Mtx3f::kSize);
    const uint32_t axis_at = frame.at(16);
    const uint32_t turn = frame.at(16 + Vec3f::kSize);
    store_vec3(rdram, axis_at, axis);
    ctx->f12.fl = angle;
    call(rdram, ctx, mtx3f_rotate_axis, {0, axis_at, turn});
    call(rdram, ctx, mtx3f_concat, {turn, object + GameObject::kLocalRotation, out});
}

// ---- Conversions between frames (a null object is the world) ----

// A point of `from`'s frame in `to`'s frame; in and out may be the same.
GAME_FUNCTION(0x8001FDB4, func_8001FDB4) {
    const uint32_t from = a0(ctx);
    const uint32_t to = a1(ctx);
    const uint32_t in = a2(ctx);
    const uint32_t out = a3(ctx);
    convert_between_frames(
        rdram, ctx, from, to, in, out, Vec3f::kSize,
        [&](uint32_t t, uint32_t u) {
            call(rdram, ctx, vec3f_rotate, {from + GameObject::kWorldRotation, in, u});
            const Vec3 r = load_vec3(rdram, u);
            const Vec3 p = load_vec3(rdram, from + GameObject::kWorldPosition);
            store_vec3(rdram, t, {r[0] + p[0], r[1] + p[1], r[2] + p[2]});
        },
        [&](uint32_t t, uint32_t u) {
            const Vec3 v = load_vec3(rdram, t);
            const Vec3 p = load_vec3(rdram, to + GameObject::kWorldPosition);
            store_vec3(rdram, u, {v[0] - p[0], v[1] - p[1], v[2] - p[2]});
            call(rdram, ctx, vec3f_transpose_rotate, {to + GameObject::kWorldRotation, u, t});
        });
}

// A direction of `from`'s frame in `to`'s frame (no translation); in and out may be the same.
GAME_FUNCTION(0x8001FEA0, func_8001FEA0) {
    const uint32_t from = a0(ctx);
    const uint32_t to = a1(ctx);
    const uint32_t in = a2(ctx);
    const uint32_t out = a3(ctx);
    convert_between_frames(
        rdram, ctx, from, to, in, out, Vec3f::kSize,
        [&](uint32_t t, uint32_t u) { turn_by(rdram, ctx, vec3f_rotate, from, t, u, Vec3f::kSize); },
        [&](uint32_t t, uint32_t u) { turn_by(rdram, ctx, vec3f_transpose_rotate, to, t, u, Vec3f::kSize); });
}

// A rotation of `from`'s frame in `to`'s frame; in and out may be the same.
GAME_FUNCTION(0x8001FF38, func_8001FF38) {
    const uint32_t from = a0(ctx);
    const uint32_t to = a1(ctx);
    const uint32_t in = a2(ctx);
    const uint32_t out = a3(ctx);
    convert_between_frames(
        rdram, ctx, from, to, in, out, Mtx3f::kSize,
        [&](uint32_t t, uint32_t u) { turn_by(rdram, ctx, mtx3f_concat, from, t, u, Mtx3f::kSize); },
        [&](uint32_t t, uint32_t u) { turn_by(rdram, ctx, func_80057778, to, t, u, Mtx3f::kSize); });
}
