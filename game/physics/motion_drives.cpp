// Drives that steer a body through its acceleration accumulators rather than its velocities:
// to a position and to an orientation under a speed limit, an acceleration limit and a slow-down
// zone, and the response of a body to a fluid (buoyancy, drag towards the flow, a righting torque
// and a splash on entry). Each ends by deciding the body's resting flag anew.
#include <algorithm>
#include <cmath>

#include "physics/body_private.h"
#include "quorix_game/camera.h"
#include "quorix_game/effects.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"
#include "quorix_game/sound.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

namespace B = PhysicsBody;
namespace D = body_data;
using namespace body_detail;


void add_to(uint8_t* rdram, uint32_t at, const Vec3& v) {
    const Vec3 old = load_vec3(rdram, at);
    store_vec3(rdram, at, {old[0] + v[0], old[1] + v[1], old[2] + v[2]});
}

// Resting exactly when both accumulated accelerations are shorter than the threshold (squared).
void rest_rule(uint8_t* rdram, uint32_t body, uint32_t threshold_at) {
    const float t = read_f32(rdram, threshold_at);
    const bool resting = squared_length(load_vec3(rdram, body + B::kLinearAcceleration)) < t &&
                         squared_length(load_vec3(rdram, body + B::kAngularAcceleration)) < t;
    const uint32_t flags = solver_flags(rdram, body) & ~B::kFlagBodyResting;
    set_solver_flags(rdram, body, flags | (resting ? B::kFlagBodyResting : 0u));
}

float clamp_abs(uint8_t* rdram, mivora_context* ctx, float value, float limit) {
    ctx->f12.fl = value;
    ctx->f14.fl = limit;
    call(rdram, ctx, clampf_abs);
    return f0(ctx);
}

// Drag towards a flow (linear or angular): a quadratic strength in the speed difference, held to
// its limit over dt, pushed through the body's own accumulator routine.
void drag(uint8_t* rdram, mivora_context* ctx, mivora_func_t* push, uint32_t body, uint32_t flow, uint32_t velocity_field,
          const float (&k)[3], uint32_t threshold_at, uint32_t limit_at, float dt, uint32_t scratch) {
    const Vec3 d = sub(load_vec3(rdram, flow), load_vec3(rdram, body + velocity_field));
    const float x = length(d);
    if (x > read_f32(rdram, threshold_at)) {
        const float g = std::min(k[2] * x + k[1] + k[0] / x, read_f32(rdram, limit_at) / dt);
        store_vec3(rdram, scratch, scale(d, g));
        call(rdram, ctx, push, {body, scratch});
    }
}

} // namespace

// Accelerates a body towards a target position: the wanted velocity heads for the target at up
// to maxSpeed (less inside the slow-down zone, none once nearly there), and the acceleration that
// reaches it is held to maxAccel.
GAME_FUNCTION(0x80082DE0, func_80082DE0) {
    const uint32_t body = a0(ctx), target = a2(ctx);
    const float dt = bits_f32(a1(ctx)), slow = bits_f32(a3(ctx));
    float max_speed = bits_f32(stack_arg(rdram, ctx, 16));
    const float max_accel = bits_f32(stack_arg(rdram, ctx, 20));
    const Vec3 d = sub(load_vec3(rdram, target), load_vec3(rdram, body + GameObject::kLocalPosition));
    const float l = length(d);
    const float speed = std::min(l / dt, max_speed);
    Vec3 wanted;
    if (speed < read_f32(rdram, D::kDriveStopSpeed)) {
        wanted = load_vec3(rdram, math_data::kZeroVector);
    } else {
        if (l * slow < read_f32(rdram, D::kDriveSlowZone)) {
            max_speed = max_speed * (l * slow);
        }
        wanted = scale(d, std::min(speed, max_speed) / l);
    }
    Vec3 a = scale(sub(wanted, load_vec3(rdram, body + GameObject::kVelocity)), read_f32(rdram, D::kDriveGain) / dt);
    const float n = length(a);
    if (n > max_accel) {
        a = scale(a, max_accel / n);
    }
    add_to(rdram, body + B::kLinearAcceleration, a);
    rest_rule(rdram, body, D::kDriveRest);
}

// Accelerates a body's turn towards a target orientation: overspeed is braked first, then the
// wanted turn rate eases off inside the slow-down angle (by default the angle in which maxAccel
// stops maxSpeed), and the angular acceleration that reaches it is held to maxAccel.
GAME_FUNCTION(0x80082A78, func_80082A78) {
    const uint32_t body = a0(ctx), target = a2(ctx);
    const float dt = bits_f32(a1(ctx));
    float slow_angle = bits_f32(a3(ctx));
    const float max_speed = bits_f32(stack_arg(rdram, ctx, 16)), max_accel = bits_f32(stack_arg(rdram, ctx, 20));
    StackFrame frame(rdram, ctx, 24 + 36 + 4 + 12 + 12);
    const uint32_t relative = frame.at(24), angle_at = frame.at(60), axis_at = frame.at(64), p_at = frame.at(76);

    const Vec3 w = load_vec3(rdram, body + GameObject::kAngularVelocity);
    const float s = length(w);
    if (s > max_speed) {
        add_to(rdram, body + B::kAngularAcceleration, scale(w, (max_speed - s) * read_f32(rdram, D::kTurnOverspeedGain) / s));
        rest_rule(rdram, body, D::kTurnOverspeedRest);
    }
    call(rdram, ctx, func_800576E0, {body + GameObject::kLocalRotation, target, relative});
    call(rdram, ctx, func_800572D8, {relative, angle_at, axis_at});
    const float angle = read_f32(rdram, angle_at);
    const Vec3 axis = load_vec3(rdram, axis_at);
    if (slow_angle == 0.0f) {
        slow_angle = max_speed * max_speed / (2.0f * max_accel);
    }
    float want = clamp_abs(rdram, ctx, angle / slow_angle * max_speed, max_speed);
    const float rest = angle - (dot(w, axis) + want) * read_f32(rdram, D::kTurnLookahead) * dt;
    if (rest < slow_angle) {
        want = clamp_abs(rdram, ctx, rest / slow_angle * max_speed, max_speed);
    }
    const float gain = read_f32(rdram, D::kTurnGain);
    ctx->f12.fl = gain;
    call_with_stack(rdram, ctx, vec3f_scale_add,
                    {0, body + GameObject::kAngularVelocity, f32_bits(dt), body + B::kAngularAcceleration, p_at});
    Vec3 a = sub(scale(axis, want), load_vec3(rdram, p_at));
    const float n = length(a);
    a = max_accel * dt > n ? scale(a, gain / dt) : scale(a, max_accel / n);
    add_to(rdram, body + B::kAngularAcceleration, a);
    rest_rule(rdram, body, D::kTurnRest);
}

// The response of a body to a fluid object it may be in: buoyancy against gravity by the
// submerged fraction (within the body's linear constraint), drag towards the fluid's flow, a
// torque turning the body's up axis upright, and a splash as it enters (or else its fluid
// sounds let go, for classes that own them).
GAME_FUNCTION(0x80083A80, func_80083A80) {
    const uint32_t body = a0(ctx), fluid = a1(ctx), dt_bits = a2(ctx);
    const float dt = bits_f32(dt_bits);
    StackFrame frame(rdram, ctx, 32 + 12 * 6 + 8);
    const uint32_t surface_point = frame.at(32), flow = frame.at(44), angular_flow = frame.at(56), scratch = frame.at(68),
                   axis_at = frame.at(80), buoyancy = frame.at(92), surface_hit = frame.at(104), special = frame.at(108);
    write_u32(rdram, surface_hit, 0);
    write_u32(rdram, special, 0);
    call(rdram, ctx, func_8009D764, {fluid, body, surface_point, surface_hit});
    const float f = f0(ctx);
    const float factor = read_f32(rdram, body + B::kFluidFactor);

    // Buoyancy.
    const uint32_t world = read_u32(rdram, body + GameObject::kWorld);
    store_vec3(rdram, buoyancy, scale(load_vec3(rdram, world + GameWorld::kGravity), -factor * f));
    switch (read_u32(rdram, body + B::kLinearMode)) {
    case B::kModeAlong:
        call(rdram, ctx, func_8009AEC8, {buoyancy, body + B::kLinearAxis, buoyancy});
        break;
    case B::kModeNormal:
        call(rdram, ctx, func_8009AF20, {buoyancy, body + B::kLinearAxis, buoyancy});
        break;
    case B::kModeLocked:
        store_vec3(rdram, buoyancy, {0, 0, 0});
        break;
    default:
        break;
    }
    add_to(rdram, body + B::kLinearAcceleration, load_vec3(rdram, buoyancy));
    rest_rule(rdram, body, D::kBuoyancyRest);

    // The fluid's flow at the body (its slot also writes whether this is its special case).
    write_u32(rdram, frame.at(16), angular_flow);
    write_u32(rdram, frame.at(20), special);
    write_u32(rdram, frame.at(24), scratch);   // the slot's extra output, not read here
    call_address(rdram, ctx, class_slot(rdram, fluid, ObjectClass::kFluidFlow), {fluid, body + GameObject::kWorldPosition, dt_bits, flow});

    const bool special_case = read_u32(rdram, special) != 0;
    const float h = special_case ? read_f32(rdram, D::kSpecialFluidScale) / factor : f;
    const uint32_t linear_table = special_case ? D::kSpecialFluidLinear : D::kFluidLinear;
    const uint32_t angular_table = special_case ? D::kSpecialFluidAngular : D::kFluidAngular;
    float kl[3], ka[3];
    for (uint32_t i = 0; i < 3; i++) {
        kl[i] = h * read_f32(rdram, linear_table + 4 * i) * factor;
        ka[i] = h * read_f32(rdram, angular_table + 4 * i) * factor;
    }
    drag(rdram, ctx, func_80081E54, body, flow, GameObject::kVelocity, kl, D::kLinearDragThreshold, D::kLinearDragLimit, dt, scratch);
    drag(rdram, ctx, func_80081F04, body, angular_flow, GameObject::kAngularVelocity, ka, D::kAngularDragThreshold,
         D::kAngularDragLimit, dt, scratch);

    // Righting torque: the up axis (third row of the rotation) towards the upright direction.
    const uint32_t up = body + GameObject::kLocalRotation + Mtx3f::at(2, 0);
    ctx->f12.fl = dot(load_vec3(rdram, up), load_vec3(rdram, body + B::kUprightDirection));
    call(rdram, ctx, func_800995F8);
    const float angle = f0(ctx);
    call(rdram, ctx, vec3f_cross_product, {up, body + B::kUprightDirection, axis_at});
    call(rdram, ctx, vec3f_safe_normalize, {axis_at, camera_data::kBillboardFallback});
    add_to(rdram, body + B::kAngularAcceleration, scale(load_vec3(rdram, axis_at), angle * read_f32(rdram, D::kRightingGain)));
    rest_rule(rdram, body, D::kRightingRest);

    // Entering: a splash sized by the body's box; otherwise the class's fluid sounds let go.
    const uint32_t hit = read_u32(rdram, surface_hit);
    if (f > 0.0f && f < read_f32(rdram, D::kSplashFraction) && hit != 0 &&
        static_cast<double>(read_f32(rdram, hit + FluidSurfaceHit::kSplashValue)) > mivora::read_f64(rdram, D::kSplashSpeed)) {
        const Vec3 lo = load_vec3(rdram, body + B::kBoundsLow), hi = load_vec3(rdram, body + B::kBoundsHigh);
        const auto size = static_cast<float>(static_cast<double>((hi[0] - lo[0]) + (hi[1] - lo[1])) *
                                             mivora::read_f64(rdram, D::kSplashSizeFactor));
        call_with_stack(rdram, ctx, func_80071518,
                        {body, fluid, dt_bits, flow, surface_point, read_u32(rdram, D::kSplashArgument), f32_bits(size)});
        return;
    }
    const uint32_t object_class = read_u32(rdram, body + GameObject::kClass);
    if ((read_u32(rdram, object_class + ObjectClass::kFlags) & ObjectClass::kFlagFluidSounds) != 0) {
        call(rdram, ctx, func_800904E4, {body + B::kFluidSounds});
    }
}

// An empty operation of the drive code.
GAME_FUNCTION(0x80082DD8, func_80082DD8) {}

} // namespace quorix::game
