// The body record's own routines: the initialiser every physics class's constructor calls, the
// constraint-mode setter, the both-fixed test, mass and compound inertia, and the motion of a
// material point of a body through its parent chain.
#include <cmath>

#include "quorix_game/engine.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

namespace B = PhysicsBody;

void copy_words(uint8_t* rdram, uint32_t to, uint32_t from, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        write_u32(rdram, to + 4 * i, read_u32(rdram, from + 4 * i));
    }
}

bool fixed(const uint8_t* rdram, uint32_t body) {
    return read_u32(rdram, body + B::kLinearMode) == B::kModeLocked &&
           read_u32(rdram, body + B::kAngularMode) == B::kModeLocked;
}

void add_vec3(uint8_t* rdram, uint32_t to, uint32_t from) {
    for (uint32_t k = 0; k < 12; k += 4) {
        write_f32(rdram, to + k, read_f32(rdram, to + k) + read_f32(rdram, from + k));
    }
}

} // namespace

// Initialises a body: no geometry, resting, identity rotations, outside every list, room for 32
// children; a body created under a parent is fixed in both motions. The arguments go on to the
// common object initialiser (world, parent).
GAME_FUNCTION(0x8007F580, func_8007F580) {
    const uint32_t body = a0(ctx), world = a1(ctx), parent = a2(ctx);
    write_u32(rdram, body + B::kSoundRecord, 0);
    write_f32(rdram, body + B::kFluidFactor, read_f32(rdram, body_data::kInitialFluidFactor));
    for (const uint32_t rotation : {GameObject::kLocalRotation, GameObject::kWorldRotation, GameObject::kHomeRotation}) {
        call(rdram, ctx, func_80056BD0, {body + rotation});
    }
    call(rdram, ctx, func_80046A90, {body + B::kLocalGeometry});
    copy_words(rdram, body + B::kWorldGeometry, body + B::kLocalGeometry, B::kGeometrySize / 4);
    write_u32(rdram, body + B::kSolverFlags, read_u32(rdram, body + B::kSolverFlags) | B::kFlagBodyResting);
    // The constructors pass the parent here: a body hung under another is fixed to it.
    if (parent != 0) {
        write_u32(rdram, body + B::kLinearMode, B::kModeLocked);
        write_u32(rdram, body + B::kAngularMode, B::kModeLocked);
    }
    write_s32(rdram, body + B::kRootBodyIndex, B::kNoIndex);
    write_s32(rdram, body + B::kBodyIndex, B::kNoIndex);
    write_s32(rdram, body + GameObject::kChildCapacity, B::kInitialChildCapacity);
    call(rdram, ctx, func_8001DFD0, {body, world, parent});
}

// Sets both constraint modes (and their axes when given). A top-level body in the world whose
// fixedness changes tells the pair bookkeeping, which keeps no pairs between two fixed bodies.
GAME_FUNCTION(0x80081FB8, func_80081FB8) {
    const uint32_t body = a0(ctx), linear_mode = a1(ctx), linear_axis = a2(ctx), angular_mode = a3(ctx);
    const uint32_t angular_axis = stack_arg(rdram, ctx, 16);
    const bool top_level = read_u32(rdram, body + GameObject::kParent) == 0;
    const bool was_fixed = fixed(rdram, body);
    write_u32(rdram, body + B::kLinearMode, linear_mode);
    if (linear_axis != 0) {
        copy_words(rdram, body + B::kLinearAxis, linear_axis, 3);
    }
    write_u32(rdram, body + B::kAngularMode, angular_mode);
    if (angular_axis != 0) {
        copy_words(rdram, body + B::kAngularAxis, angular_axis, 3);
    }
    if (top_level && was_fixed != fixed(rdram, body) && call(rdram, ctx, func_800830C0, {body}) != 0) {
        call(rdram, ctx, func_80026FB4, {read_u32(rdram, body + GameObject::kWorld), body});
    }
}

// Whether a pair of bodies needs no contacts: A counts as fixed by its modes or its own flag
// (the flag is deliberately not consulted for B), B only by its modes.
GAME_FUNCTION(0x800800F0, func_800800F0) {
    const uint32_t a = a0(ctx), b = a1(ctx);
    const bool a_fixed = fixed(rdram, a) || (read_u32(rdram, a + B::kSolverFlags) & B::kFlagCountsFixed) != 0;
    set_v0(ctx, a_fixed && fixed(rdram, b) ? 1 : 0);
}

// Sets the mass and scales the moments of inertia by the same ratio. The stored mass must be
// non-zero (callers set one first).
GAME_FUNCTION(0x80081334, func_80081334) {
    const uint32_t body = a0(ctx);
    const float mass = bits_f32(a1(ctx));
    const float ratio = mass / read_f32(rdram, body + B::kMass);
    write_f32(rdram, body + B::kMass, ratio * read_f32(rdram, body + B::kMass));
    for (uint32_t k = 0; k < 12; k += 4) {
        write_f32(rdram, body + B::kInertia + k, read_f32(rdram, body + B::kInertia + k) * ratio);
    }
}

// Mass and moments of a body with its body children: each child adds its mass and its moments
// shifted to the parent's axes by its local position. Products of inertia are not formed.
GAME_FUNCTION(0x80081370, func_80081370) {
    const uint32_t body = a0(ctx), moments = a2(ctx);
    write_f32(rdram, body + B::kMass, bits_f32(a1(ctx)));
    copy_words(rdram, body + B::kInertia, moments, 3);
    for (int32_t i = 0; i < read_s32(rdram, body + GameObject::kChildCount); i++) {
        const uint32_t child = read_u32(rdram, read_u32(rdram, body + GameObject::kChildren) + 4u * static_cast<uint32_t>(i));
        const uint32_t child_class = read_u32(rdram, child + GameObject::kClass);
        if ((read_u32(rdram, child_class + ObjectClass::kFlags) & ObjectClass::kFlagBody) == 0) {
            continue;
        }
        const float x = read_f32(rdram, child + GameObject::kLocalPosition);
        const float y = read_f32(rdram, child + GameObject::kLocalPosition + 4);
        const float z = read_f32(rdram, child + GameObject::kLocalPosition + 8);
        const float mc = read_f32(rdram, child + B::kMass);
        write_f32(rdram, body + B::kMass, read_f32(rdram, body + B::kMass) + mc);
        const float shifts[3] = {y * y + z * z, x * x + z * z, x * x + y * y};
        for (uint32_t k = 0; k < 3; k++) {
            const uint32_t at = B::kInertia + 4 * k;
            write_f32(rdram, body + at, read_f32(rdram, body + at) + (shifts[k] * mc + read_f32(rdram, child + at)));
        }
    }
}

// The world velocity (and, when asked, acceleration) of the material point of a body at a world
// point: each link of the chain adds the motion of the point relative to its parent, turned
// into world axes by the parent's world rotation.
GAME_FUNCTION(0x8008208C, func_8008208C) {
    const uint32_t body = a0(ctx), point = a1(ctx), velocity_out = a2(ctx), acceleration_out = a3(ctx);
    // Scratch vectors in this function's frame: q, r, c, w, s, two temporaries.
    StackFrame frame(rdram, ctx, 16 + 7 * 12);
    const uint32_t q = frame.at(16), r = frame.at(28), c = frame.at(40), w = frame.at(52), s = frame.at(64),
                   t = frame.at(76), u = frame.at(88);
    call(rdram, ctx, set_vec3f_zero, {velocity_out});
    if (acceleration_out != 0) {
        call(rdram, ctx, set_vec3f_zero, {acceleration_out});
    }
    call(rdram, ctx, func_8001FDB4, {0, read_u32(rdram, body + GameObject::kParent), point, q});
    for (uint32_t link = body; link != 0;) {
        for (uint32_t k = 0; k < 12; k += 4) {
            write_f32(rdram, r + k, read_f32(rdram, q + k) - read_f32(rdram, link + GameObject::kLocalPosition + k));
        }
        call(rdram, ctx, vec3f_cross_product, {link + GameObject::kAngularVelocity, r, c});
        copy_words(rdram, w, c, 3);
        add_vec3(rdram, w, link + GameObject::kVelocity);
        if (acceleration_out != 0) {
            call(rdram, ctx, vec3f_cross_product, {link + GameObject::kAngularVelocity, c, s});
            call(rdram, ctx, vec3f_cross_product, {link + B::kAngularAcceleration, r, t});
            add_vec3(rdram, s, t);
            if (link == body && (read_u32(rdram, body + B::kSolverFlags) & B::kFlagSphere) != 0) {
                const float rx = read_f32(rdram, r), ry = read_f32(rdram, r + 4), rz = read_f32(rdram, r + 8);
                const float length = std::sqrt(rx * rx + ry * ry + rz * rz);
                if (length > read_f32(rdram, body_data::kSphereLeverThreshold)) {
                    const float scale = read_f32(rdram, body_data::kSphereLeverLength) / length;
                    write_f32(rdram, t, rx * scale);
                    write_f32(rdram, t + 4, ry * scale);
                    write_f32(rdram, t + 8, rz * scale);
                    call(rdram, ctx, func_8009AF20, {s, t, u});
                    copy_words(rdram, s, u, 3);
                }
            }
            add_vec3(rdram, s, link + B::kLinearAcceleration);
        }
        const uint32_t parent = read_u32(rdram, link + GameObject::kParent);
        if (parent == 0) {
            add_vec3(rdram, velocity_out, w);
            if (acceleration_out != 0) {
                add_vec3(rdram, acceleration_out, s);
            }
            break;
        }
        call(rdram, ctx, vec3f_rotate, {parent + GameObject::kWorldRotation, w, t});
        add_vec3(rdram, velocity_out, t);
        if (acceleration_out != 0) {
            call(rdram, ctx, vec3f_rotate, {parent + GameObject::kWorldRotation, s, t});
            add_vec3(rdram, acceleration_out, t);
        }
        call(rdram, ctx, vec3f_rotate, {parent + GameObject::kLocalRotation, q, t});
        for (uint32_t k = 0; k < 12; k += 4) {
            write_f32(rdram, q + k, read_f32(rdram, t + k) + read_f32(rdram, parent + GameObject::kLocalPosition + k));
        }
        link = parent;
    }
}

} // namespace quorix::game
