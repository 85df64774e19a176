// The twin roller: a roller body (class 120) a twin-roller vehicle rolls on. It registers in its
// vehicle's roller slot, hangs on a suspension anchor computed from the vehicle's load, shapes
// the friction of its contacts and is drawn turned by its spin angle.
#include <cstdio>

#include "quorix/presentation.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/rate_ramps.h"
#include "riding/riding_private.h"

using namespace quorix::game;
using namespace quorix::game::riding_detail;
namespace V = quorix::game::TwinRollerVehicle;
namespace W = quorix::game::TwinRoller;
namespace D = quorix::game::twin_roller_data;

// Set-up: registers in the vehicle's slot of its index and places the suspension anchor where
// the spring carries half the vehicle's weight. A roller of another index than 0 or 1 has no
// slot (the game wrote past the two) and is not registered.
GAME_FUNCTION(0x8003F39C, func_8003F39C) {
    const uint32_t roller = a0(ctx);
    call(rdram, ctx, func_80083734, {roller});

    const uint32_t vehicle = read_u32(rdram, roller + GameObject::kParent);
    const int32_t index = read_s32(rdram, roller + W::kIndex);
    if (index == 0 || index == 1) {
        write_u32(rdram, vehicle + V::kSteeredRoller + 4 * static_cast<uint32_t>(index), roller);
    } else {
        std::fprintf(stderr, "[riding] Twin roller 0x%08X has index %d: only rollers 0 and 1 are registered\n", roller,
                     index);
    }
    const uint32_t world = read_u32(rdram, roller + GameObject::kWorld);
    const float load = -(read_f32(rdram, world + GameWorld::kGravity + Vec3f::kZ) * read_f32(rdram, vehicle + PhysicsBody::kMass)) /
                       (2.0f * read_f32(rdram, roller + PhysicsBody::kMass));
    StackFrame frame(rdram, ctx, 24 + 8);
    const uint32_t roots = frame.at(24);
    // Without a root the length is 0 (the game read a local nothing had written).
    const uint32_t found = call(rdram, ctx, func_8009904C, {read_u32(rdram, roller + W::kSuspension), f32_bits(load), roots});
    const float x = found != 0 ? read_f32(rdram, roots) : 0.0f;
    frame.stack_out(4, roller + W::kAnchor);
    call_f(rdram, ctx, vec3f_scale_add, read_f32(rdram, D::kAnchorScale),
           {roller + GameObject::kLocalPosition, f32_bits(-x), kReferenceAxisA});
}

MOD_PROTECTED(func_8003F440);
// Draw: the model turned by the spin angle, when visible.
GAME_FUNCTION(0x8003F440, func_8003F440) {
    const uint32_t roller = a0(ctx), camera = a1(ctx);
    if (call(rdram, ctx, func_8001E824, {roller, camera}) == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, 32 + Mtx3f::kSize);
    const uint32_t spin = frame.at(32);
    rotation(rdram, ctx, kReferenceAxisB, read_f32(rdram, roller + W::kSpinAngle), spin);
    quorix_presentation_callsite(ctx, function_address::func_8001ECEC, D::kRollerDrawSite);
    call_with_stack(rdram, ctx, func_8001ECEC,
                    {roller, roller, camera, 0u, 0u, spin, read_u32(rdram, D::kRollerDrawScale),
                     read_u32(rdram, roller + GameObject::kDrawFactor)});
}

// Contact callback (a1 contact, a2 the roller's side, a3 flags; on the stack the friction value
// f, the direction in and out, the results s and m): full friction while the vehicle brakes,
// none against a class that gives none or for a contact that takes none, otherwise friction
// along the roller's rolling direction and the contact's speed along it.
GAME_FUNCTION(0x8003F214, func_8003F214) {
    const uint32_t contact = a1(ctx), side = a2(ctx), flags = a3(ctx);
    const float f = bits_f32(stack_arg(rdram, ctx, 0x14));
    const uint32_t direction = stack_arg(rdram, ctx, 0x18), s_out = stack_arg(rdram, ctx, 0x1C),
                   m_out = stack_arg(rdram, ctx, 0x20);

    const uint32_t mine = contact + ContactRecord::kSideB * side;
    const uint32_t roller = read_u32(rdram, mine + ContactRecord::kBody);
    if (class_id_of(rdram, roller) != W::kClassId) {
        return;
    }
    const uint32_t other = read_u32(rdram, contact + ContactRecord::kSideB * (1 - side) + ContactRecord::kRoot);
    const uint32_t other_class = read_u32(rdram, other + GameObject::kClass);
    if ((read_u32(rdram, other_class + ObjectClass::kFlags) & D::kNoFrictionClass) != 0) {
        write_f32(rdram, m_out, 0.0f);
        return;
    }
    const uint32_t vehicle = read_u32(rdram, roller + GameObject::kParent);
    if (read_s32(rdram, vehicle + V::kState) == V::kBrake) {
        write_f32(rdram, m_out, 2.0f * f);
        return;
    }
    if ((flags & D::kNoFrictionContact) != 0) {
        write_f32(rdram, m_out, 0.0f);
        return;
    }
    StackFrame frame(rdram, ctx, 24 + 2 * Vec3f::kSize);
    const uint32_t d = frame.at(24), projected = frame.at(36);
    call(rdram, ctx, func_8009AF20, {roller + body_rows::kAxle, contact + ContactRecord::kNormal, d});
    call(rdram, ctx, vec3f_safe_normalize, {d, kAxisX});
    call(rdram, ctx, func_8009AEC8, {direction, d, projected});
    copy_words(rdram, direction, projected, 3);
    call(rdram, ctx, vec3f_safe_normalize, {direction, math_data::kZeroVector});
    write_f32(rdram, s_out, dot(load_vec3(rdram, contact + riding_contact::kRelativeVelocity), load_vec3(rdram, direction)));
    write_f32(rdram, m_out, 2.0f * f);
}
