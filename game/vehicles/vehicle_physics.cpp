// The drivable vehicle's physics: each update steers the front wheels and spins the rear ones,
// each world step couples the wheels' momentum into the body, applies the changes the contact
// pass gathered, rights the body when it tilts and damps it; the contact pass takes the wheel spin
// from the ground and gathers skid forces; a callback gives the solver each wheel contact's
// friction. The wheel type registers with its vehicle, finds its suspension's rest point and draws
// itself spinning.
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/physics.h"
#include "quorix_game/rate_ramps.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/vehicles.h"
#include "quorix_game/world.h"

using namespace quorix::game;
using namespace quorix::game::kit;
namespace V = quorix::game::DrivableVehicle;
namespace W = quorix::game::VehicleWheel;

namespace {

constexpr uint32_t kWheelDrawSite = 0x80031ECC;
constexpr uint32_t kGravityZ = GameWorld::kGravity + Vec3f::kZ;
constexpr uint32_t kSecondRow = GameObject::kWorldRotation + 12, kThirdRow = GameObject::kWorldRotation + 24;

uint32_t wheel(const uint8_t* rdram, uint32_t vehicle, int32_t w) {
    return read_u32(rdram, vehicle + V::kWheels + 4u * static_cast<uint32_t>(w));
}
bool is_wheel(uint8_t* rdram, mivora_context* ctx, uint32_t body) {
    return body != 0 && call(rdram, ctx, func_80050840, {body, static_cast<uint32_t>(W::kClassId)}) != 0;
}

} // namespace

// Update (a0 vehicle, a1 f32 dt): the body update (and path driving), then the wheels: the front
// pair turned towards the steering at a limited rate, the rear pair spun by the thrust; the mount
// service last.
GAME_FUNCTION(0x80031340, func_80031340) {
    const uint32_t vehicle = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    call(rdram, ctx, func_80080E80, {vehicle, a1(ctx)});
    if (read_u32(rdram, vehicle + V::kPath) != 0) {
        call(rdram, ctx, func_80030F48, {vehicle, f32_bits(dt)});
    }
    StackFrame frame(rdram, ctx, 0x90);
    const uint32_t steer = frame.at(0x18), relative = frame.at(0x3C), axis = frame.at(0x60), angle_at = frame.at(0x6C),
                   spin = frame.at(0x70);
    call_f(rdram, ctx, mtx3f_rotate_axis, read_f32(rdram, vehicle + V::kSteering), {kUnitZ, steer});
    for (int32_t w = 0; w < V::kWheelCount; w++) {
        const uint32_t body = wheel(rdram, vehicle, w);
        if (body == 0) continue;
        write_f32(rdram, body + W::kAngle, read_f32(rdram, body + W::kAngle) + dt * read_f32(rdram, body + W::kSpin));
        if (w < 2) {
            call(rdram, ctx, func_800576E0, {body + GameObject::kLocalRotation, steer, relative});
            call(rdram, ctx, func_800572D8, {relative, angle_at, axis});
            const float angle = call_ff(rdram, ctx, clampf_abs, read_f32(rdram, angle_at), dt * read_f32(rdram, vehicle_data::kSteerRate));
            store_vec3(rdram, spin, scale(load_vec3(rdram, axis), angle / dt));
        } else {
            store_vec3(rdram, spin, scale(load_vec3(rdram, kUnitY), read_f32(rdram, vehicle + V::kThrust)));
        }
        call_class_slot(rdram, ctx, body, ObjectClass::kSetAngularVelocity, {spin});
    }
    call(rdram, ctx, func_80084E14, {vehicle + V::kMount, f32_bits(dt)});
}

// World-step body pass (a0 vehicle, a1 f32 dt): the default force, the gathered velocity changes,
// the righting turn past the tilt limit, the damping, and each wheel's pull to its rest point with
// its momentum handed to the body.
GAME_FUNCTION(0x8003149C, func_8003149C) {
    const uint32_t vehicle = a0(ctx), dt = a1(ctx);
    call(rdram, ctx, func_8008080C, {vehicle, dt});
    call(rdram, ctx, func_80081E54, {vehicle, vehicle + V::kLinearChange});
    zero_words(rdram, vehicle + V::kLinearChange, 3);
    call(rdram, ctx, func_80081F04, {vehicle, vehicle + V::kAngularChange});
    zero_words(rdram, vehicle + V::kAngularChange, 3);
    StackFrame frame(rdram, ctx, 0x60);
    const uint32_t v = frame.at(0x18), r = frame.at(0x24), torque = frame.at(0x30), out = frame.at(0x3C),
                   j_at = frame.at(0x48);
    const bool jumping = read_s32(rdram, vehicle + V::kJump) != 0;
    const float tilt = call_f(rdram, ctx, func_800995F8, read_f32(rdram, vehicle + GameObject::kWorldRotation + Mtx3f::at(2, 2)));
    if (tilt > read_f32(rdram, vehicle_data::kTiltAngle)) {
        store_vec3(rdram, v, cross(load_vec3(rdram, vehicle + kThirdRow), load_vec3(rdram, kUnitZ)));
        call(rdram, ctx, vec3f_safe_normalize, {v, kUnitX});
        const float k = read_f32(rdram, jumping ? vehicle_data::kRightGainJumping : vehicle_data::kRightGain);
        store_vec3(rdram, v, scale(load_vec3(rdram, v), tilt * k));
        call(rdram, ctx, func_80081F04, {vehicle, v});
    }
    call_with_stack(rdram, ctx, func_80080684,
                    {vehicle, 0, 0, math_data::kZeroVector, jumping ? vehicle_data::kJumpDamping : vehicle_data::kDamping, dt});
    if (read_s32(rdram, vehicle + V::kDriveMode) == V::kCoasting) {
        call_with_stack(rdram, ctx, func_80080500, {vehicle, 0, 0, math_data::kZeroVector, vehicle_data::kCoastDamping, dt});
    }
    const float mass = read_f32(rdram, vehicle + PhysicsBody::kMass);
    for (int32_t w = 0; w < V::kWheelCount; w++) {
        const uint32_t body = wheel(rdram, vehicle, w);
        if (body == 0) continue;
        call_with_stack(rdram, ctx, func_80080500,
                        {body, body + GameObject::kHomePosition, read_u32(rdram, body + PhysicsBody::kPositionSpring),
                         math_data::kZeroVector, read_u32(rdram, body + PhysicsBody::kVelocityDamper), dt});
        store_vec3(rdram, v, scale(load_vec3(rdram, body + PhysicsBody::kLinearAcceleration), -read_f32(rdram, body + PhysicsBody::kMass)));
        call(rdram, ctx, vec3f_rotate, {vehicle + GameObject::kLocalRotation, v, j_at});
        const Vec3 j = load_vec3(rdram, j_at);
        const float coupling = read_f32(rdram, vehicle_data::kCoupling);
        store_vec3(rdram, out, {j[0] * coupling / mass, j[1] * coupling / mass, j[2] * coupling / mass});
        call(rdram, ctx, func_80081E54, {vehicle, out});
        call(rdram, ctx, vec3f_rotate, {vehicle + GameObject::kLocalRotation, body + GameObject::kHomePosition, r});
        store_vec3(rdram, torque, cross(load_vec3(rdram, r), j));
        call(rdram, ctx, func_80080144, {vehicle, torque, out});
        call(rdram, ctx, func_80081F04, {vehicle, out});
    }
}

// Contact pass (a0 vehicle, a1 f32 dt): braking stops every wheel and does nothing more; otherwise
// the spin decays, each wheel contact sets its wheel's spin from the ground, and while thrusting or
// reversing the driven pair's sideways slip gathers a skid force and a turn for the next pass.
GAME_FUNCTION(0x8003177C, func_8003177C) {
    const uint32_t vehicle = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    const auto mode = read_s32(rdram, vehicle + V::kDriveMode);
    if (mode == V::kBraking) {
        for (int32_t w = 0; w < V::kWheelCount; w++) {
            if (wheel(rdram, vehicle, w) != 0) write_f32(rdram, wheel(rdram, vehicle, w) + W::kSpin, 0.0f);
        }
        return;
    }
    const float decay = read_f32(rdram, vehicle_data::kSpinDecayBase) - dt * read_f32(rdram, vehicle_data::kSpinDecayRate);
    for (int32_t w = 0; w < V::kWheelCount; w++) {
        const uint32_t body = wheel(rdram, vehicle, w);
        if (body != 0) write_f32(rdram, body + W::kSpin, read_f32(rdram, body + W::kSpin) * decay);
    }
    Vec3 skid{0.0f, 0.0f, 0.0f};
    write_s32(rdram, vehicle + V::kFreeRunning, 1);
    const bool driven = mode == V::kThrusting || mode == V::kReversing;
    StackFrame frame(rdram, ctx, 0x30);
    const uint32_t l_at = frame.at(0x18);
    const uint32_t slot = read_u32(rdram, vehicle + PhysicsBody::kGroupSlot);
    for (uint32_t pair = read_u32(rdram, slot + BodyGroupSlot::kPairs); pair != 0; pair = read_u32(rdram, pair + PairRecord::kNext)) {
        for (uint32_t c = read_u32(rdram, pair + PairRecord::kContact); c != 0; c = read_u32(rdram, c + ContactRecord::kNext)) {
            int32_t side = 0;
            uint32_t body = read_u32(rdram, c + ContactRecord::kSideA + ContactRecord::kBody);
            if (!is_wheel(rdram, ctx, body)) {
                side = 1;
                body = read_u32(rdram, c + ContactRecord::kSideB + ContactRecord::kBody);
                if (!is_wheel(rdram, ctx, body)) continue;
            }
            write_s32(rdram, vehicle + V::kFreeRunning, 0);
            const Vec3 axle = load_vec3(rdram, body + kSecondRow);
            const Vec3 rolling = cross(axle, load_vec3(rdram, c + ContactRecord::kNormal));
            const float f = dot(load_vec3(rdram, c + ContactRecord::kVelocityDifference), rolling);
            float s = f / read_f32(rdram, body + PhysicsBody::kSphereRadius);
            if (side == 1) s = -s;
            write_f32(rdram, body + W::kSpin, s);
            if (driven && read_s32(rdram, body + W::kIndex) > 1) {
                call(rdram, ctx, func_8009AF20, {body + kSecondRow, c + ContactRecord::kVelocityDifference, l_at});
                Vec3 l = load_vec3(rdram, l_at);
                if (side == 1) l = scale(l, -1.0f);
                const float ll = length(l);
                if (ll > read_f32(rdram, vehicle_data::kSkidMinimum)) {
                    const float push = 2.0f * -read_f32(rdram, c + ContactRecord::kRestingValue) / ll;
                    skid = add(scale(skid, read_f32(rdram, vehicle_data::kSkidDecay)), scale(l, push));
                }
            }
        }
    }
    if (!driven) {
        return;
    }
    const float mass = read_f32(rdram, vehicle + PhysicsBody::kMass);
    const float limit = -2.0f * mass * read_f32(rdram, world_of(rdram, vehicle) + kGravityZ);
    float size = length(skid);
    if (size > limit) {
        skid = scale(skid, limit / size);
        size = length(skid);
    }
    const float gain = read_f32(rdram, vehicle_data::kSkidGain);
    store_vec3(rdram, vehicle + V::kLinearChange, {skid[0] * gain / mass, skid[1] * gain / mass, skid[2] * gain / mass});
    const float k = std::fabs(dot(load_vec3(rdram, vehicle + GameObject::kVelocity), load_vec3(rdram, vehicle + GameObject::kWorldRotation)));
    const float p = clamp(quadratic_at(rdram, vehicle_data::kGripCurve, k), read_f32(rdram, vehicle_data::kGripLimits),
                          read_f32(rdram, vehicle_data::kGripLimits + 4));
    const float q = clamp(quadratic_at(rdram, vehicle_data::kSkidCurve, size), read_f32(rdram, math_data::kDistanceValueLow),
                          read_f32(rdram, math_data::kDistanceValueHigh));
    float g = p * q;
    if (mode == V::kReversing) g = g * read_f32(rdram, vehicle_data::kReverseGrip);
    store_vec3(rdram, vehicle + V::kAngularChange, scale(load_vec3(rdram, vehicle + kSecondRow), -g));
}

// Contact friction (a0 vehicle, a1 contact, a2 side, a3 flags; sp+20 f32 mu, sp+24 direction
// (read and written), sp+28 f32 speed out, sp+32 f32 friction out): wheels only. A slippery surface
// gives none, braking twice the coefficient, flag 0x2 none; otherwise along the wheel's rolling
// direction with a grip by how upright the axle stands on the contact.
GAME_FUNCTION(0x80031BAC, func_80031BAC) {
    const uint32_t owner = a0(ctx), contact = a1(ctx), side = a2(ctx), flags = a3(ctx);
    const float mu = bits_f32(stack_arg(rdram, ctx, 20));
    const uint32_t direction = stack_arg(rdram, ctx, 24), speed_out = stack_arg(rdram, ctx, 28),
                   friction_out = stack_arg(rdram, ctx, 32);
    const uint32_t own = contact + (side == 0 ? ContactRecord::kSideA : ContactRecord::kSideB);
    const uint32_t body = read_u32(rdram, own + ContactRecord::kBody);
    if (read_s32(rdram, read_u32(rdram, body + GameObject::kClass) + ObjectClass::kClassId) != W::kClassId) {
        return;
    }
    const uint32_t other = contact + (side == 0 ? ContactRecord::kSideB : ContactRecord::kSideA);
    const uint32_t surface = read_u32(rdram, read_u32(rdram, other + ContactRecord::kRoot));
    if ((read_u32(rdram, surface + W::kSurfaceFlags) & W::kSurfaceSlippery) != 0) {
        write_f32(rdram, friction_out, 0.0f);
        return;
    }
    const uint32_t vehicle = read_u32(rdram, body + GameObject::kParent);
    if (read_s32(rdram, vehicle + V::kDriveMode) == V::kBraking) {
        write_f32(rdram, friction_out, 2.0f * mu);
        return;
    }
    if ((flags & 0x2) != 0) {
        write_f32(rdram, friction_out, 0.0f);
        return;
    }
    StackFrame frame(rdram, ctx, 0x30);
    const uint32_t n = frame.at(0x18);
    call(rdram, ctx, func_8009AF20, {body + kSecondRow, contact + ContactRecord::kNormal, n});
    call(rdram, ctx, vec3f_safe_normalize, {n, kUnitX});
    call(rdram, ctx, func_8009AEC8, {direction, n, direction});
    call(rdram, ctx, vec3f_safe_normalize, {direction, math_data::kZeroVector});
    float k;
    if ((read_u32(rdram, owner + PhysicsBody::kSolverFlags) & PhysicsBody::kFlagPlayer) == 0) {
        k = read_f32(rdram, vehicle_data::kLooseFriction);
    } else {
        const float a = std::fabs(dot(load_vec3(rdram, body + kSecondRow), load_vec3(rdram, contact + ContactRecord::kNormal)));
        k = clamp(quadratic_at(rdram, vehicle_data::kFrictionCurve, a), read_f32(rdram, vehicle_data::kFrictionLimits),
                  read_f32(rdram, vehicle_data::kFrictionLimits + 4));
    }
    write_f32(rdram, speed_out, dot(load_vec3(rdram, contact + ContactRecord::kVelocityDifference), load_vec3(rdram, direction)));
    write_f32(rdram, friction_out, k * mu);
}

// Wheel set-up (a0 wheel): the body set-up, its place in its vehicle's wheel words (an index
// outside 0..3 registers nowhere: the words after them belong to other fields), and the rest point
// of its suspension under the vehicle's share of the weight.
GAME_FUNCTION(0x80031DC0, func_80031DC0) {
    const uint32_t body = a0(ctx);
    call(rdram, ctx, func_80083734, {body});
    const uint32_t vehicle = read_u32(rdram, body + GameObject::kParent);
    const auto index = read_s32(rdram, body + W::kIndex);
    if (index >= 0 && index < V::kWheelCount) {
        write_u32(rdram, vehicle + V::kWheels + 4u * static_cast<uint32_t>(index), body);
    }
    const float load = -read_f32(rdram, world_of(rdram, body) + kGravityZ) * read_f32(rdram, vehicle + PhysicsBody::kMass);
    const float share = read_f32(rdram, body + PhysicsBody::kMass) * read_f32(rdram, vehicle_data::kWheelMassScale);
    StackFrame frame(rdram, ctx, 0x28);
    const uint32_t roots = frame.at(0x18);
    write_f32(rdram, roots, 0.0f);
    call(rdram, ctx, func_8009904C, {read_u32(rdram, body + PhysicsBody::kPositionSpring), f32_bits(load / share), roots});
    const float c = read_f32(rdram, roots);
    store_vec3(rdram, body + GameObject::kHomePosition,
               sub(scale(load_vec3(rdram, body + GameObject::kLocalPosition), read_f32(rdram, vehicle_data::kRestScale)),
                   scale(load_vec3(rdram, kUnitZ), c)));
}

// Wheel draw (a0 wheel, a1 camera): the model turned by its spin angle.
MOD_PROTECTED(func_80031E6C);
GAME_FUNCTION(0x80031E6C, func_80031E6C) {
    const uint32_t body = a0(ctx), camera = a1(ctx);
    if (call(rdram, ctx, func_8001E824, {body, camera}) == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, 0x50);
    const uint32_t m = frame.at(0x28);
    call_f(rdram, ctx, mtx3f_rotate_axis, read_f32(rdram, body + W::kAngle), {kUnitY, m});
    quorix_presentation_callsite(ctx, function_address::func_8001ECEC, kWheelDrawSite);
    call_with_stack(rdram, ctx, func_8001ECEC,
                    {body, body, camera, 0, 0, m, read_u32(rdram, vehicle_data::kWheelDrawScale),
                     read_u32(rdram, body + GameObject::kDrawFactor)});
}
