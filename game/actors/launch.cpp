// The launch-velocity solver that throws a body from one point onto another under the world's
// gravity, and the constructor of bodies that never move.
#include <cmath>

#include "actors/actors_private.h"
#include "quorix_game/engine.h"
#include "quorix_game/world.h"

using namespace quorix::game;
using namespace quorix::game::actor_detail;

// Launch velocity from A (a0) onto B (a1) with the launch angle blended by t (a2, f32 bits)
// between the line to B (not below the horizon) and the game's steep angle; v0 = 1 with V (a3)
// written when the speed lies in the accepted range (bounds included), else 0 with V untouched.
GAME_FUNCTION(0x8007B884, func_8007B884) {
    const uint32_t start = a0(ctx), target = a1(ctx), out = a3(ctx);
    const float blend = bits_f32(a2(ctx));

    StackFrame frame(rdram, ctx, 16 + Vec3f::kSize);
    const uint32_t offset = frame.at(16);
    const Vec3 a = load_vec3(rdram, start), b = load_vec3(rdram, target);
    store_vec3(rdram, offset, {b[0] - a[0], b[1] - a[1], 0.0f});
    const float h = call_for_f0(rdram, ctx, vec3f_magnitude, {offset});
    const float dz = b[2] - a[2];
    float line = call_ff(rdram, ctx, func_8009990C, dz, h);
    if (line < 0.0f) {
        line = 0.0f;
    }
    const float angle = line + (read_f32(rdram, launch_data::kSteepAngle) - line) * blend;
    const uint32_t world = read_u32(rdram, world::kCurrentWorldWord);
    const float g = call_for_f0(rdram, ctx, vec3f_magnitude, {world + GameWorld::kGravity});
    const float tangent = call_f(rdram, ctx, func_80099264, angle);
    const float k = -g / (2.0f * (dz - h * tangent));
    // A NaN passed both tests of the game (the target lies on or above the launch direction, or
    // the speed is out of range): no launch.
    if (!(k > 0.0f)) {
        set_v0(ctx, 0);
        return;
    }
    const float speed = std::sqrt(k) * h / call_f(rdram, ctx, func_8009913C, angle);
    if (!(speed >= read_f32(rdram, launch_data::kMinimumSpeed) && speed <= read_f32(rdram, launch_data::kMaximumSpeed))) {
        set_v0(ctx, 0);
        return;
    }
    write_f32(rdram, offset + Vec3f::kZ, h * tangent);
    call(rdram, ctx, vec3f_normalize, {offset});
    call_f(rdram, ctx, vec3f_scale, speed, {offset, out});
    set_v0(ctx, 1);
}

// Constructor of a body that never moves: the body initialiser, then both motions fixed.
GAME_FUNCTION(0x8007B850, func_8007B850) {
    const uint32_t body = a0(ctx), world = a1(ctx), parent = a2(ctx);
    call(rdram, ctx, func_8007F580, {body, world, parent});
    write_u32(rdram, body + PhysicsBody::kLinearMode, PhysicsBody::kModeLocked);
    write_u32(rdram, body + PhysicsBody::kAngularMode, PhysicsBody::kModeLocked);
}
