// Chain-aware body operations: the inverse inertia applied to a world torque, how an impulse at a
// point spreads over a body and the ancestors its constraints hand it on to (the response rows
// the contact solver builds on), and moving a body under another parent without changing its
// world pose or world motion. (The motion of a material point through the chain is kept with the
// body record.)
#include <cmath>

#include "physics/body_private.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

namespace B = PhysicsBody;
using namespace body_detail;

uint32_t parent_of(const uint8_t* rdram, uint32_t body) { return read_u32(rdram, body + GameObject::kParent); }

// Divides a vector in the body's axes by its principal moments, in place.
void divide_by_moments(uint8_t* rdram, uint32_t body, uint32_t v) {
    for (uint32_t k = 0; k < 12; k += 4) {
        write_f32(rdram, v + k, read_f32(rdram, v + k) / read_f32(rdram, body + B::kInertia + k));
    }
}

// out := the world inverse inertia of the body applied to t (t and out distinct from scratch).
void inverse_inertia(uint8_t* rdram, mivora_context* ctx, uint32_t body, uint32_t t, uint32_t out, uint32_t scratch) {
    call(rdram, ctx, vec3f_transpose_rotate, {body + GameObject::kWorldRotation, t, scratch});
    divide_by_moments(rdram, body, scratch);
    call(rdram, ctx, vec3f_rotate, {body + GameObject::kWorldRotation, scratch, out});
}

// The angular velocity summed up the chain from a body, each step turned by the link's world
// rotation before the link's own angular velocity is added (the game's accumulation).
void chain_spin(uint8_t* rdram, mivora_context* ctx, uint32_t from, uint32_t out, uint32_t scratch) {
    store_vec3(rdram, out, {0, 0, 0});
    for (uint32_t link = from; link != 0; link = parent_of(rdram, link)) {
        call(rdram, ctx, vec3f_rotate, {link + GameObject::kWorldRotation, out, scratch});
        const Vec3 r = load_vec3(rdram, scratch), w = load_vec3(rdram, link + GameObject::kAngularVelocity);
        store_vec3(rdram, out, {r[0] + w[0], r[1] + w[1], r[2] + w[2]});
    }
}

void subtract(uint8_t* rdram, uint32_t to, uint32_t from) {
    const Vec3 a = load_vec3(rdram, to), b = load_vec3(rdram, from);
    store_vec3(rdram, to, {a[0] - b[0], a[1] - b[1], a[2] - b[2]});
}

// A visibility or cell-mask mode "as the parent" (2) becomes 3 for a body without one.
uint32_t without_parent_modes(uint32_t flags) {
    for (const uint32_t shift : {GameObject::kVisibilityShift, GameObject::kCellMaskShift}) {
        if (((flags >> shift) & GameObject::kModeMask) == GameObject::kModeAsParent) {
            flags = (flags & ~(GameObject::kModeMask << shift)) | (GameObject::kModeByCells << shift);
        }
    }
    return flags;
}

} // namespace

// out := the body's world inverse inertia applied to a world torque.
GAME_FUNCTION(0x80080144, func_80080144) {
    const uint32_t body = a0(ctx), torque = a1(ctx), out = a2(ctx);
    StackFrame frame(rdram, ctx, 16 + 12);
    inverse_inertia(rdram, ctx, body, torque, out, frame.at(16));
}

// The body classes' response-rows slot: how a unit impulse along the direction at the side's
// contact point changes the velocities of the touched body and of the ancestors its constraints
// pass the blocked part of the direction on to. Fixed links get no row. Answers the rows written.
GAME_FUNCTION(0x800801C0, func_800801C0) {
    const uint32_t side = a1(ctx), direction = a2(ctx), out = a3(ctx);
    StackFrame frame(rdram, ctx, 24 + 5 * 12);
    const uint32_t d = frame.at(24), r = frame.at(36), c = frame.at(48), scratch = frame.at(60), a = frame.at(72);
    copy_words(rdram, d, direction, 3);
    const Vec3 point = load_vec3(rdram, side + ContactRecord::kPoint);
    uint32_t row = out;
    int32_t written = 0;
    for (uint32_t link = read_u32(rdram, side + ContactRecord::kBody); link != 0; link = parent_of(rdram, link)) {
        const uint32_t linear = read_u32(rdram, link + B::kLinearMode), angular = read_u32(rdram, link + B::kAngularMode);
        if (linear == B::kModeLocked && angular == B::kModeLocked) {
            continue;
        }
        write_u32(rdram, row + ResponseRow::kBody, link);
        if (angular == B::kModeLocked) {
            store_vec3(rdram, row + ResponseRow::kAngular, {0, 0, 0});
        } else {
            const Vec3 origin = load_vec3(rdram, link + GameObject::kWorldPosition);
            store_vec3(rdram, r, {point[0] - origin[0], point[1] - origin[1], point[2] - origin[2]});
            call(rdram, ctx, vec3f_cross_product, {r, d, c});
            inverse_inertia(rdram, ctx, link, c, r, scratch);
            call_with_stack(rdram, ctx, func_800833BC, {link, link + B::kAngularAxis, r, row + ResponseRow::kAngular, 0});
        }
        bool complete = false;
        if (linear == B::kModeLocked) {
            store_vec3(rdram, row + ResponseRow::kLinear, {0, 0, 0});
        } else {
            call_with_stack(rdram, ctx, func_800833BC, {link, link + B::kLinearAxis, d, a, d});
            const float k = read_f32(rdram, body_data::kResponseNumerator) / read_f32(rdram, link + B::kMass);
            const Vec3 allowed = load_vec3(rdram, a);
            store_vec3(rdram, row + ResponseRow::kLinear, {allowed[0] * k, allowed[1] * k, allowed[2] * k});
            const float none = read_f32(rdram, body_data::kDirectionNone);
            const Vec3 left = load_vec3(rdram, d);
            complete = std::fabs(left[0]) < none && std::fabs(left[1]) < none && std::fabs(left[2]) < none;
        }
        row += ResponseRow::kSize;
        written++;
        if (complete) {
            break;
        }
    }
    set_v0(ctx, static_cast<uint32_t>(written));
}

// Moves a body under another parent (0: to the top level) keeping its world pose, its world
// motion, its constraint axes and its home pose where they are in the world.
GAME_FUNCTION(0x800824A0, func_800824A0) {
    const uint32_t body = a0(ctx), np = a1(ctx);
    const uint32_t old = parent_of(rdram, body);
    if (np == old) {
        return;
    }
    const uint32_t world = read_u32(rdram, body + GameObject::kWorld);
    StackFrame frame(rdram, ctx, 16 + 2 * 36 + 8 * 12);
    const uint32_t rotation = frame.at(16), home_rotation = frame.at(52), position = frame.at(88), v = frame.at(100),
                   w = frame.at(112), t = frame.at(124), scratch = frame.at(136), linear_axis = frame.at(148),
                   angular_axis = frame.at(160), home_position = frame.at(172);
    copy_words(rdram, position, body + GameObject::kWorldPosition, 3);
    copy_words(rdram, rotation, body + GameObject::kWorldRotation, 9);
    call(rdram, ctx, func_8001FEA0, {old, 0, body + B::kLinearAxis, linear_axis});
    call(rdram, ctx, func_8001FEA0, {old, 0, body + B::kAngularAxis, angular_axis});
    if (old != 0) {
        call(rdram, ctx, func_8008208C, {body, body + GameObject::kWorldPosition, v, 0});
        chain_spin(rdram, ctx, body, w, scratch);
    } else {
        copy_words(rdram, v, body + GameObject::kVelocity, 3);
        copy_words(rdram, w, body + GameObject::kAngularVelocity, 3);
    }
    call(rdram, ctx, func_8008C590, {world, body});
    call(rdram, ctx, func_8001FDB4, {0, np, position, body + GameObject::kLocalPosition});
    call(rdram, ctx, func_8001FF38, {0, np, rotation, body + GameObject::kLocalRotation});
    if (np != 0) {
        call(rdram, ctx, func_8008208C, {np, body + GameObject::kWorldPosition, t, 0});
        subtract(rdram, v, t);
        chain_spin(rdram, ctx, np, t, scratch);
        subtract(rdram, w, t);
        call(rdram, ctx, func_8001FEA0, {0, np, v, t});
        copy_words(rdram, v, t, 3);
        call(rdram, ctx, func_8001FEA0, {0, np, w, t});
        copy_words(rdram, w, t, 3);
    }
    call_class_slot(rdram, ctx, body, ObjectClass::kSetVelocity, {v});
    call_class_slot(rdram, ctx, body, ObjectClass::kSetAngularVelocity, {w});
    call(rdram, ctx, func_8001FEA0, {0, np, linear_axis, body + B::kLinearAxis});
    call(rdram, ctx, func_8001FEA0, {0, np, angular_axis, body + B::kAngularAxis});
    if (np == 0) {
        write_u32(rdram, body + GameObject::kFlags, without_parent_modes(read_u32(rdram, body + GameObject::kFlags)));
    }
    call(rdram, ctx, func_8001FDB4, {old, np, body + GameObject::kHomePosition, home_position});
    copy_words(rdram, body + GameObject::kHomePosition, home_position, 3);
    call(rdram, ctx, func_8001FF38, {old, np, body + GameObject::kHomeRotation, home_rotation});
    copy_words(rdram, body + GameObject::kHomeRotation, home_rotation, 9);
    write_u32(rdram, body + GameObject::kParent, np);
    call(rdram, ctx, func_8008C148, {world, body});
}

} // namespace quorix::game
