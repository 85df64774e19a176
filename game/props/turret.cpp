// The aiming turret: keeps turning towards the controlled actor while it is in range, heading and
// elevation shaped by polynomials and held within limits, and back to its rest pose otherwise.
// The actor catapult runs the same turning step first in its update.
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/data.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/matrix.h"
#include "quorix_game/physics.h"
#include "quorix_game/props.h"
#include "quorix_game/rate_ramps.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"

using namespace quorix::game;
using namespace quorix::game::kit;
namespace T = quorix::game::Turret;

namespace {

float wrap(uint8_t* rdram, mivora_context* ctx, float angle) { return call_f(rdram, ctx, func_80098900, angle); }
float atan2_game(uint8_t* rdram, mivora_context* ctx, float y, float x) { return call_ff(rdram, ctx, func_8009990C, y, x); }

} // namespace

// Load slot (a0 object, a1, a2 for the model loader): range, polynomials, limits and the turn-rate
// parameters of the game's data, then the model.
GAME_FUNCTION(0x80028460, func_80028460) {
    const uint32_t object = a0(ctx), cursor = a1(ctx), record = a2(ctx);
    write_u32(rdram, object + T::kRange, read_u32(rdram, turret_data::kRange));
    copy_words(rdram, object + T::kHeadingPolynomial, turret_data::kLoadValues, turret_data::kLoadWords);
    call(rdram, ctx, func_800875E8, {object, cursor, record});
}

// Update (a0 object, a1 f32 dt): the body step, then one turn towards the actor's heading and
// elevation (or towards rest) at the rates the ramp step allows.
GAME_FUNCTION(0x8002853C, func_8002853C) {
    const uint32_t object = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    call(rdram, ctx, func_80080E80, {object, f32_bits(dt)});
    const uint32_t track = read_u32(rdram, object + GameObject::kTrackInstance);
    if (read_s32(rdram, object + T::kStill) != 0 ||
        (track != 0 && (read_u32(rdram, track + TrackInstance::kFlags) & T::kTrackStillFlag) != 0)) {
        return;
    }
    StackFrame frame(rdram, ctx, 0xC0);
    const uint32_t p = frame.at(0x30), rotation = frame.at(0x3C), relative = frame.at(0x60), axis = frame.at(0x84),
                   scalars = frame.at(0x90), rates = frame.at(0x98), spin = frame.at(0xA0);

    float heading = 0.0f, elevation = 0.0f;
    const uint32_t actor = call(rdram, ctx, func_8006C7F4);
    if (actor != 0) {
        call(rdram, ctx, func_8001FDB4, {0, read_u32(rdram, object + GameObject::kParent), actor + GameObject::kWorldPosition, p});
        const Vec3 d = sub(load_vec3(rdram, p), load_vec3(rdram, object + GameObject::kLocalPosition));
        if (length(d) <= read_f32(rdram, object + T::kRange)) {
            const float h = wrap(rdram, ctx, atan2_game(rdram, ctx, d[1], d[0]));
            const float e = wrap(rdram, ctx, atan2_game(rdram, ctx, d[2], horizontal_length(d)));
            heading = clamp(quadratic_at(rdram, object + T::kHeadingPolynomial, h), read_f32(rdram, object + T::kHeadingLimits),
                            read_f32(rdram, object + T::kHeadingLimits + 4));
            elevation = clamp(quadratic_at(rdram, object + T::kElevationPolynomial, e),
                              read_f32(rdram, object + T::kElevationLimits), read_f32(rdram, object + T::kElevationLimits + 4));
        }
    }
    call(rdram, ctx, func_80057B38, {object + GameObject::kLocalRotation, scalars, scalars + 4});
    const float h_now = read_f32(rdram, scalars), e_now = read_f32(rdram, scalars + 4);
    const float dh = wrap(rdram, ctx, heading - h_now), de = wrap(rdram, ctx, elevation - e_now);

    {
        // Two ramp groups {f64 error, rates, output}, the rates three words each of the block.
        StackFrame groups(rdram, ctx, 0x30);
        mivora::write_f64(rdram, groups.at(0x10), static_cast<double>(dh));
        write_u32(rdram, groups.at(0x18), object + T::kRateParameters);
        write_u32(rdram, groups.at(0x1C), rates);
        mivora::write_f64(rdram, groups.at(0x20), static_cast<double>(de));
        write_u32(rdram, groups.at(0x28), object + T::kRateParameters + 12);
        write_u32(rdram, groups.at(0x2C), rates + 4);
        call(rdram, ctx, func_80098C10, {2, f32_bits(dt), f32_bits(5.0f)});
    }
    const float r_h = read_f32(rdram, rates), r_e = read_f32(rdram, rates + 4);
    const float threshold = read_f32(rdram, turret_data::kTurnThreshold);
    if (r_h > threshold || r_e > threshold) {
        const float h_new = wrap(rdram, ctx, r_h * dh + h_now);
        const float e_new = wrap(rdram, ctx, r_e * de + e_now);
        call_ff(rdram, ctx, func_80057BAC, h_new, e_new, {rotation});
        call(rdram, ctx, func_800576E0, {object + GameObject::kLocalRotation, rotation, relative});
        call(rdram, ctx, func_800572D8, {relative, scalars, axis});
        const float angle = read_f32(rdram, scalars);
        store_vec3(rdram, spin, scale(load_vec3(rdram, axis), angle / dt));
        call_class_slot(rdram, ctx, object, ObjectClass::kSetAngularVelocity, {spin});
        copy_words(rdram, object + GameObject::kHomeRotation, rotation, 9);
    } else if ((read_u32(rdram, object + GameObject::kFlags) & GameObject::kFlagResting) == 0) {
        call_class_slot(rdram, ctx, object, ObjectClass::kSetAngularVelocity, {math_data::kZeroVector});
    }
}
