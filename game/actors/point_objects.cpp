// Point objects (a position in their parent's frame), moving one under another parent, the
// proximity test against the player or the actor he controls, and the state word whose first
// change takes a collectible out of its container's hierarchy.
#include "actors/actors_private.h"
#include "quorix_game/transform.h"
#include "quorix_game/world.h"

using namespace quorix::game;
using namespace quorix::game::actor_detail;

// The point object's world position (a1: Vec3f out).
GAME_FUNCTION(0x8006B430, func_8006B430) {
    const uint32_t object = a0(ctx), out = a1(ctx);
    const uint32_t parent = read_u32(rdram, object + GameObject::kParent);
    if (parent != 0) {
        call(rdram, ctx, func_8001FDB4, {parent, 0u, object + PointObject::kPoint, out});
    } else {
        copy_words(rdram, out, object + PointObject::kPoint, 3);
    }
}

// Set-parent slot of point objects: the point keeps its place in the world under the new parent
// (a1, 0 for the world).
GAME_FUNCTION(0x8006B460, func_8006B460) {
    const uint32_t object = a0(ctx), parent = a1(ctx);
    const uint32_t point = object + PointObject::kPoint;
    call(rdram, ctx, func_8001FDB4, {read_u32(rdram, object + GameObject::kParent), parent, point, point});
    call(rdram, ctx, func_800508FC, {object, parent});
}

// 1 when the player is near the point, or the actor he steers (not himself) is; 0 without a
// player and beyond the outer limit from him, whoever else is near.
GAME_FUNCTION(0x8006B4B0, func_8006B4B0) {
    const uint32_t point = a0(ctx);

    const uint32_t rider = player_object(rdram);
    uint32_t near = 0;
    if (rider != 0) {
        const float d2 = call_for_f0(rdram, ctx, vec3f_dist_sq, {point, rider + GameObject::kWorldPosition});
        if (d2 > read_f32(rdram, proximity_data::kOuterLimit)) {
            near = 0;
        } else if (d2 < read_f32(rdram, proximity_data::kPlayerNear)) {
            near = 1;
        } else {
            const uint32_t actor = call(rdram, ctx, func_8006C7F4);
            if (actor != 0 && actor != rider) {
                const float a2 = call_for_f0(rdram, ctx, vec3f_dist_sq, {point, actor + GameObject::kWorldPosition});
                near = a2 < read_f32(rdram, proximity_data::kActorNear) ? 1u : 0u;
            }
        }
    }
    set_v0(ctx, near);
}

// Stores a new state word (a1); leaving state 0 first takes the object out of its world's
// hierarchy. An equal state changes nothing.
GAME_FUNCTION(0x8006B76C, func_8006B76C) {
    const uint32_t object = a0(ctx);
    const int32_t state = static_cast<int32_t>(a1(ctx));
    const int32_t old = read_s32(rdram, object + PointObject::kState);
    if (old == state) {
        return;
    }
    if (old == 0) {
        call(rdram, ctx, func_8008C590, {read_u32(rdram, object + GameObject::kWorld), object});
    }
    write_s32(rdram, object + PointObject::kState, state);
}
