// Captures during target seeking: the caught object is swapped for the next object of one of the
// player's two private pools (a bubble that encloses it and flies off, or a copy placed at the
// target point), and the effects aimed at it follow the new object. Also the player's
// context-record setter and its small forwarding slots.
#include "player/player_private.h"
#include "quorix_game/functions.h"
#include "quorix_game/sound.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"

using namespace quorix::game;
using namespace quorix::game::player_detail;

namespace {

namespace P = Player;
namespace D = player_data::tip;

constexpr uint32_t kClassSpecial = 0x80;

// The pool object under the cursor; the cursor moves on, from 3 back to 0.
uint32_t next_in_pool(uint8_t* rdram, uint32_t player, uint32_t pool, uint32_t cursor_field) {
    const int32_t cursor = s32_at(rdram, player, cursor_field);
    const uint32_t object = word_at(rdram, player, pool + 4 * static_cast<uint32_t>(cursor));
    write_s32(rdram, player + cursor_field, cursor + 1 > P::kPoolSize - 1 ? 0 : cursor + 1);
    return object;
}

// Adds a change, limited by a constraint record of the body, to one of its velocities.
void add_constrained(uint8_t* rdram, mivora_context* ctx, uint32_t body, const Vec3& change, uint32_t constraint,
                     uint32_t velocity_field, uint32_t setter) {
    Locals locals(rdram, ctx, 24);
    const uint32_t in = locals.vec3(), allowed = locals.vec3();
    store_vec3(rdram, in, change);
    call_with_stack(rdram, ctx, func_800834F4, {body, body + constraint, in, allowed, 0});
    store_vec3(rdram, allowed, add(load_vec3(rdram, body + velocity_field), load_vec3(rdram, allowed)));
    call_class_slot(rdram, ctx, body, setter, {allowed});
}

// A bubble takes the caught object in and flies from the mouth with it, spinning.
void capture_in_bubble(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t object, uint32_t mouth) {
    const uint32_t bubble = next_in_pool(rdram, player, P::kPoolA, P::kPoolACursor);
    if (call(rdram, ctx, func_800830C0, {bubble}) != 0) {
        write_f32(rdram, bubble + CaptureObject::kBurstTime, game_time(rdram));
        call_class_slot(rdram, ctx, bubble, CaptureObject::kReleaseSlot);
    }
    call(rdram, ctx, func_8008C148, {world_of(rdram, player), bubble});
    call(rdram, ctx, func_8002CCCC, {bubble, call(rdram, ctx, func_800508B4, {object})});
    const Vec3 d = sub(load_vec3(rdram, object + GameObject::kWorldPosition), load_vec3(rdram, mouth));
    const float size = length(d);
    if (!(size > read_f32(rdram, D::kCaptureDistance))) {
        return;
    }
    const float mass = read_f32(rdram, bubble + PhysicsBody::kMass);
    const float speed = kit::clamp_at(rdram, kit::quadratic_at(rdram, D::kCaptureSpeedCurve, mass), D::kCaptureSpeedLow, D::kCaptureSpeedHigh);
    add_constrained(rdram, ctx, bubble, scale(d, speed / size), PhysicsBody::kLinearAxis, GameObject::kVelocity, ObjectClass::kSetVelocity);
    const float spin = kit::clamp_at(rdram, kit::quadratic_at(rdram, D::kCaptureSpinCurve, mass), D::kCaptureSpinLow, D::kCaptureSpinHigh);
    Vec3 w{};
    for (size_t k = 0; k < 3; k++) {
        w[k] = random_between(rdram, ctx, -spin, spin);
    }
    add_constrained(rdram, ctx, bubble, w, PhysicsBody::kAngularAxis, GameObject::kAngularVelocity, ObjectClass::kSetAngularVelocity);
}

// A copy placed still at the target point, with its sound and timeline.
uint32_t capture_as_copy(uint8_t* rdram, mivora_context* ctx, uint32_t player) {
    const uint32_t copy = next_in_pool(rdram, player, P::kPoolB, P::kPoolBCursor);
    const uint32_t world = world_of(rdram, player);
    if (call(rdram, ctx, func_800830C0, {copy}) == 0) {
        call(rdram, ctx, func_8008C148, {world, copy});
    }
    call_class_slot(rdram, ctx, copy, ObjectClass::kSetPosition, {player + P::kTargetPoint});
    call(rdram, ctx, obj_set_rotation_axis_angle, {copy, math_data::kZeroVector});
    call_class_slot(rdram, ctx, copy, ObjectClass::kSetVelocity, {math_data::kZeroVector});
    call_class_slot(rdram, ctx, copy, ObjectClass::kSetAngularVelocity, {math_data::kZeroVector});
    positional_sound(rdram, ctx, world, 110, 0, copy,
                     read_u32(rdram, option(rdram, player_bits::kOptionCapture) ? D::kCaptureSoundFarAlternative : D::kCaptureSoundFar),
                     read_u32(rdram, D::kCaptureSoundNear), read_u32(rdram, D::kCaptureSoundNear));
    // The timeline starts at its beginning at the normal rate.
    call_with_stack(rdram, ctx, func_80024508,
                    {word_at(rdram, player, P::kCaptureTimeline), copy, 0xFFFFFFFF, f32_bits(0.0f), f32_bits(1.0f)});
    return copy;
}

} // namespace

// Captures an object (a1) caught while seeking, unless it is the current capture, a capture
// object itself or the uncatchable id.
GAME_FUNCTION(0x8006096C, func_8006096C) {
    const uint32_t player = a0(ctx), object = a1(ctx);
    if (object == word_at(rdram, player, P::kTarget) ||
        call(rdram, ctx, func_80050840, {object, static_cast<uint32_t>(player_ids::kCaptureBubbleClass)}) != 0 ||
        s32_at(rdram, object, GameObject::kId) == player_ids::kUncatchableId) {
        return;
    }
    Locals locals(rdram, ctx, 12);
    const uint32_t mouth = locals.vec3();
    anchor_point(rdram, ctx, word_at(rdram, player, P::kMouthAnchor), mouth);
    uint32_t capture;
    if ((read_u32(rdram, word_at(rdram, object, GameObject::kClass) + ObjectClass::kFlags) & kClassSpecial) == 0) {
        capture = word_at(rdram, player, P::kPoolA + 4 * static_cast<uint32_t>(s32_at(rdram, player, P::kPoolACursor)));
        capture_in_bubble(rdram, ctx, player, object, mouth);
    } else {
        capture = capture_as_copy(rdram, ctx, player);
    }
    write_u32(rdram, player + P::kTarget, capture);
    const uint32_t world = world_of(rdram, player);
    for (uint32_t effect = word_at(rdram, world, GameWorld::kEffectHead); effect != 0;
         effect = word_at(rdram, effect, PlayerEffect::kNext)) {
        if (word_at(rdram, effect, PlayerEffect::kTarget) == object) {
            write_u32(rdram, effect + PlayerEffect::kTarget, capture);
        }
    }
}

// Sets the player's context record (a1, or 0); a new one ends the pole and the tongue.
GAME_FUNCTION(0x80060DE4, func_80060DE4) {
    const uint32_t player = a0(ctx), record = a1(ctx);
    const int32_t state = state_of(rdram, player);
    if (record != 0 && (state == PlayerState::kPole || state == PlayerState::kTongue || state == PlayerState::kTongueFired)) {
        call(rdram, ctx, func_800592B4, {player, static_cast<uint32_t>(PlayerState::kGround)});
    }
    call(rdram, ctx, func_80020730, {player, record});
}

// Forwarding slots: the carrying body's link callback and its grouping, the other arguments as
// they came.
GAME_FUNCTION(0x8005F26C, func_8005F26C) {
    ctx->r4 = sign_extend(a0(ctx) + Player::kBeam);
    func_8004BB64(rdram, ctx);
}
GAME_FUNCTION(0x80060794, func_80060794) {
    ctx->r4 = sign_extend(a0(ctx) + Player::kBeam);
    func_8004C44C(rdram, ctx);
}

// An empty slot.
GAME_FUNCTION(0x80060E5C, func_80060E5C) { (void)rdram, (void)ctx; }
