// The player's tongue in action state 8: the stick aims it (heading and pitch), a segment from
// the mouth along the upper body's facing finds the body it reaches, and the tongue latches onto
// that body with an effect on it and its line model's latched look.
#include "player/player_private.h"
#include "quorix_game/functions.h"
#include "quorix_game/sound.h"

namespace quorix::game::player_detail {

// Only one axis acts per frame: when the stick leans more sideways than forward only the heading
// turns, otherwise only the pitch changes. Each rate is a quadratic curve of the deflection,
// clamped to table limits, given the stick's sign and scaled by dt.
void aim_tongue(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t controller, float dt) {
    namespace T = player_data::tongue;
    const float x = read_f32(rdram, controller + ControllerState::kStickX);
    const float y = read_f32(rdram, controller + ControllerState::kStickY);
    if (std::fabs(x) > std::fabs(y)) {
        float k = kit::clamp_at(rdram, kit::quadratic_at(rdram, T::kYawCurve, std::fabs(x)), T::kYawLow, T::kYawHigh);
        if (x < 0.0f) {
            k = -k;
        }
        // A positive x lowers the heading by k times dt, and wrap brings the result back into its
        // range.
        write_f32(rdram, player + Player::kTargetHeading, wrap(rdram, ctx, read_f32(rdram, player + Player::kTargetHeading) - k * dt));
        return;
    }
    float k = kit::clamp_at(rdram, kit::quadratic_at(rdram, T::kPitchCurve, std::fabs(y)), T::kPitchRateLow, T::kPitchRateHigh);
    if (y < 0.0f) {
        k = -k;
    }
    float p = read_f32(rdram, player + Player::kDrivePitch) + k * dt;
    // The limits are read as doubles, and a pitch past either limit is replaced by its own table
    // value, so it is not simply clamped.
    if (static_cast<double>(p) < read_f64(rdram, T::kPitchLow)) {
        p = read_f32(rdram, T::kPitchAtLow);
    } else if (static_cast<double>(p) > read_f64(rdram, T::kPitchHigh)) {
        p = read_f32(rdram, T::kPitchAtHigh);
    }
    write_f32(rdram, player + Player::kDrivePitch, p);
}

} // namespace quorix::game::player_detail

using namespace quorix::game;
using namespace quorix::game::player_detail;

namespace {
namespace P = Player;

// Both the latch routine and the tongue step switch the line model between the latched look 3 and
// the free look 4 through this call.
void line_model_look(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t look) {
    call(rdram, ctx, func_80068E40, {word_at(rdram, player, P::kTongueLine), 0xFFFFFFFF, look, f32_bits(1.0f)});
}
constexpr uint32_t kLatchedLook = 3, kFreeLook = 4;
} // namespace

// The tongue step: what the tongue reaches this frame, latched or let go, and the tip point.
GAME_FUNCTION(0x8005A7F8, func_8005A7F8) {
    namespace T = player_data::tongue;
    const uint32_t player = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    Locals locals(rdram, ctx, 24);
    const uint32_t mouth = locals.vec3(), reach_end = locals.vec3();

    anchor_point(rdram, ctx, word_at(rdram, player, P::kMouthAnchor), mouth);
    // The reach option picks the longer reach length.
    const float reach = read_f32(rdram, option(rdram, player_bits::kOptionReach) ? T::kReachLong : T::kReach);
    scale_add(rdram, ctx, reach_end, mouth, read_f32(rdram, T::kMouthScale),
              word_at(rdram, player, P::kUpperBody) + GameObject::kWorldRotation, reach);
    const uint32_t world = world_of(rdram, player);
    const uint32_t flags = 3;
    // The probe tests the segment against every world body with flags 3. It writes the hit point
    // into kTonguePoint and returns the body reached, or 0 for none.
    uint32_t hit = call_with_stack(rdram, ctx, func_80049130,
                                   {flags, mouth, reach_end, word_at(rdram, world, GameWorld::kBodies + ListRecord::kCount),
                                    word_at(rdram, world, GameWorld::kBodies + ListRecord::kArray), player + P::kTonguePoint,
                                    player + P::kTongueSecond});
    // A body in kStateOther is not a latch target, so the tongue climbs to its first parent in
    // another state. A chain with no such parent ends at 0 and counts as no hit.
    while (hit != 0 && s32_at(rdram, hit, PhysicsBody::kState) == PhysicsBody::kStateOther) {
        hit = word_at(rdram, hit, GameObject::kParent);
    }
    if (hit != 0) {
        // Reaching the body it already holds changes nothing.
        if (hit != word_at(rdram, player, P::kLatched)) {
            call(rdram, ctx, func_8005A70C, {player, hit});
        }
    } else if (word_at(rdram, player, P::kLatched) != 0) {
        call(rdram, ctx, func_800748F8, {word_at(rdram, player, P::kLatchEffect), PlayerEffect::kEnd});
        write_u32(rdram, player + P::kLatched, 0);
        line_model_look(rdram, ctx, player, kFreeLook);
    }
    float emitter_parameter = 0.0f;
    // While latched, the tip stays at the probe's hit point and the sound parameter stays 0. While
    // free, the tip is the segment's end and the sound uses the free value.
    if (word_at(rdram, player, P::kLatched) == 0) {
        copy_vec3(rdram, player + P::kTonguePoint, reach_end);
        emitter_parameter = read_f32(rdram, T::kFreeSound);
    }
    // Without an emitter (the pool was empty when the tongue came out) there is nothing to tune.
    const uint32_t emitter = word_at(rdram, player, P::kTongueSound);
    if (emitter != 0) {
        call(rdram, ctx, func_80091060, {emitter, f32_bits(emitter_parameter)});
    }
    const uint32_t line = word_at(rdram, player, P::kTongueLine);
    // The line model steps only when its class provides the slot.
    if (class_slot(rdram, line, player_slots::kModelStep) != 0) {
        call_class_slot(rdram, ctx, line, player_slots::kModelStep, {f32_bits(dt)});
    }
}

// Latches the tongue onto an object (a1), or lets go with 0.
GAME_FUNCTION(0x8005A70C, func_8005A70C) {
    const uint32_t player = a0(ctx), object = a1(ctx);
    // Repeating the current state does nothing, including a 0 when nothing is latched.
    if (object == word_at(rdram, player, P::kLatched)) {
        return;
    }
    // The old latch effect ends before any switch, so at most one latch effect runs at a time.
    if (word_at(rdram, player, P::kLatched) != 0) {
        call(rdram, ctx, func_800748F8, {word_at(rdram, player, P::kLatchEffect), PlayerEffect::kEnd});
    }
    if (object == 0) {
        write_u32(rdram, player + P::kLatched, 0);
        line_model_look(rdram, ctx, player, kFreeLook);
        return;
    }
    write_u32(rdram, player + P::kLatched, object);
    const uint32_t effect = word_at(rdram, player, P::kLatchEffect);
    // An existing effect that already targets this object is reused and only restarted. Otherwise
    // a new effect is made and set up at the object.
    if (effect == 0 || word_at(rdram, effect, PlayerEffect::kTarget) != object) {
        const uint32_t latch = call(rdram, ctx, func_80070A64, {world_of(rdram, player), PlayerEffect::kLatch});
        write_u32(rdram, player + P::kLatchEffect, latch);
        set_up_effect(rdram, ctx, latch, object + GameObject::kWorldPosition, f32_bits(0.4f), object);
        call(rdram, ctx, func_800710B8, {latch, function_address::func_8005FC44, player});
    }
    call(rdram, ctx, func_800748F8, {word_at(rdram, player, P::kLatchEffect), PlayerEffect::kRun});
    line_model_look(rdram, ctx, player, kLatchedLook);
}
