// The player's action state: every change goes through one routine that runs the exit actions
// of the state left, the entry actions of the state entered, resets the carrying body where the
// new state needs it and records the state with the time.
#include "player/player_private.h"
#include "quorix_game/animation.h"
#include "quorix_game/camera.h"
#include "quorix_game/functions.h"
#include "quorix_game/sound.h"
#include "quorix_game/vector_math.h"

using namespace quorix::game;
using namespace quorix::game::player_detail;

namespace {

namespace P = Player;
namespace S = PlayerState;
namespace D = player_data::state;

// Multiplies the player body's inertia vector in place by the float stored at factor.
void scale_inertia(uint8_t* rdram, uint32_t player, uint32_t factor) {
    const float f = read_f32(rdram, factor);
    const uint32_t inertia = player + PhysicsBody::kInertia;
    store_vec3(rdram, inertia, scale(load_vec3(rdram, inertia), f));
}

// The draw-layer byte (the top byte of the flags word) of the upper body and of the player.
void set_layer(uint8_t* rdram, uint32_t player, uint8_t layer) {
    // Only the one byte at the flags address is written, so the other bits of each flags word are
    // left as they were.
    write_u8(rdram, word_at(rdram, player, P::kUpperBody) + GameObject::kFlags, layer);
    write_u8(rdram, player + GameObject::kFlags, layer);
}

// The take-off value when the ground is left: a quadratic in the vertical velocity.
void ground_take_off(uint8_t* rdram, uint32_t player) {
    // The divisor depends on the jump option.
    const float f = read_f32(rdram, option(rdram, player_bits::kOptionJump) ? D::kTakeOffDivisorJump : D::kTakeOffDivisor);
    // The vertical velocity is the component at offset 8 of the velocity.
    const float d = read_f32(rdram, player + GameObject::kVelocity + 8) / f;
    const float u = kit::quadratic_at(rdram, D::kTakeOffCurve, d);
    float take_off = u;
    // Negative values become 0. A value over the bound becomes the fixed kTakeOffAboveBound value,
    // not the bound itself; the comparison is done in double because the bound is stored as f64.
    if (u < 0.0f) {
        take_off = 0.0f;
    } else if (static_cast<double>(u) > read_f64(rdram, D::kTakeOffBound)) {
        take_off = read_f32(rdram, D::kTakeOffAboveBound);
    }
    write_f32(rdram, player + P::kTakeOff, take_off);
}

// Leaving state 7 with an object carried in mode 3: both get their throw velocities and the
// object a trail effect; the carrying body lets it go.
void throw_carried(uint8_t* rdram, mivora_context* ctx, uint32_t player) {
    const uint32_t object = word_at(rdram, player, P::kCarried);
    Locals locals(rdram, ctx, 12);
    // One vector slot serves both throws. It is filled with the throw velocity rotated by the
    // player's home rotation and applied to the object, then overwritten with the recoil and
    // applied to the player.
    const uint32_t v = locals.vec3();
    rotate(rdram, ctx, v, player + GameObject::kHomeRotation, D::kThrowVelocity);
    set_velocity(rdram, ctx, object, v);
    rotate(rdram, ctx, v, player + GameObject::kHomeRotation, D::kThrowRecoil);
    set_velocity(rdram, ctx, player, v);
    or_flags(rdram, object, GameObject::kFlags, PhysicsBody::kFlagTargetVelocity);
    const uint32_t effect = call(rdram, ctx, func_80070A64, {world_of(rdram, player), PlayerEffect::kThrowTrail});
    // The trail effect starts at the zero vector, is sized by the object's bounding radius and is
    // then set to follow the object.
    set_up_effect(rdram, ctx, effect, math_data::kZeroVector, word_at(rdram, object, PhysicsBody::kBoundingRadius), 0);
    call(rdram, ctx, func_80072AD8, {effect, PlayerEffect::kFollow, object});
    // The carry is cleared only after the object's velocity and effect are set, because until then
    // the object is read through the carried slot.
    set_carry(rdram, ctx, player, CarryMode::kEmpty, 0);
}

void remove_tongue_camera(uint8_t* rdram, mivora_context* ctx, uint32_t player) {
    // The arguments match the registration that entering the tongue state makes through
    // func_8003C434: the same priority, handler, player and tongue tip.
    call_with_stack(rdram, ctx, func_8003C584,
                    {CameraRecord::kAddress, player_words::kTongueCameraMatch,
                     static_cast<uint32_t>(player_words::kTongueCameraPriority), player_words::kTongueCameraHandler,
                     player, player + P::kTongueTip});
}

// Runs before enter_state and before the new state is stored, so state_of still returns the old
// state here. new_state is used only to decide whether the tongue camera stays.
void exit_state(uint8_t* rdram, mivora_context* ctx, uint32_t player, int32_t old_state, int32_t new_state) {
    switch (old_state) {
    case S::kGround:
        ground_take_off(rdram, player);
        break;
    case S::kPole:
        // Leaving the pole sets a fixed take-off value in place of the velocity curve used on the
        // ground.
        write_f32(rdram, player + P::kTakeOff, read_f32(rdram, D::kPoleTakeOff));
        break;
    case S::kRecovery:
        scale_inertia(rdram, player, D::kRecoveryExitInertia);
        // Layer 9 on leaving recovery; entering recovery sets layer 7.
        set_layer(rdram, player, 9);
        break;
    case S::kHover: {
        const uint32_t part = word_at(rdram, player, P::kHoverPart);
        call(rdram, ctx, func_80024BF8, {word_at(rdram, player, P::kHoverTimeline), part});
        // The hover part is hidden again, and entering hover clears the same flag.
        or_flags(rdram, part, GameObject::kFlags, GameObject::kFlagHidden);
        write_f32(rdram, player + P::kTakeOff, read_f32(rdram, D::kHoverTakeOff));
        write_s32(rdram, player + P::kSettled, 0);
        break;
    }
    case S::kThrow:
        if (word_at(rdram, player, P::kCarried) != 0 && carry_mode(rdram, player) == CarryMode::kCarrying) {
            throw_carried(rdram, ctx, player);
        }
        break;
    case S::kTongue:
        call(rdram, ctx, func_8005A70C, {player, 0});
        release_sound(rdram, ctx, player + P::kTongueSound);
        // Going from the tongue state straight to the fired state keeps the camera registered; it
        // is removed when the fired state is left.
        if (new_state != S::kTongueFired) {
            remove_tongue_camera(rdram, ctx, player);
        }
        break;
    case S::kTongueFired:
        if (new_state != S::kTongueFired) {
            remove_tongue_camera(rdram, ctx, player);
        }
        break;
    case S::kHurt:
    case S::kDying:
    case S::kHurtOther:
    case S::kDyingOther:
    case S::kSpecial:
        // All five of these states share one inertia scale on exit, which works against the scale
        // applied by enter_hurt.
        scale_inertia(rdram, player, D::kHurtExitInertia);
        break;
    default:
        break;
    }
}

// Entering state 4: the pole's axis and reference heading from its kind bits, flipped to face
// the way the player is heading where the kind asks.
void enter_pole(uint8_t* rdram, mivora_context* ctx, uint32_t player) {
    // While on a pole, the pole is held in the carried slot.
    const uint32_t pole = word_at(rdram, player, P::kCarried);
    const uint32_t flags = word_at(rdram, pole, PhysicsBody::kSolverFlags);
    const uint32_t kind = (flags >> PhysicsBody::kSmallFieldAShift) & PhysicsBody::kSmallFieldAMask;
    const uint32_t axis = player + P::kPoleAxis;
    const uint32_t axis_kind_bit = 0x08000000;

    // The pole sub-state starts still, with its previous and current values equal, its time stamp
    // set and its command vector zeroed.
    write_s32(rdram, player + P::kPolePrevious, P::kPoleStill);
    write_s32(rdram, player + P::kPoleState, P::kPoleStill);
    write_f32(rdram, player + P::kPoleStateTime, game_time(rdram));
    copy_vec3(rdram, player + P::kPoleCommand, math_data::kZeroVector);
    // Without the kind bit, the axis is the cross product of a reference axis and the pole
    // rotation's first row. With the bit and kind 4, it is the second row with z zeroed. With the
    // bit and any other kind, the axis keeps its earlier value. Normalizing falls back to
    // kUnitAxisX.
    if ((flags & axis_kind_bit) == 0) {
        cross_product(rdram, ctx, axis, kReferenceAxisA, pole + GameObject::kWorldRotation);
    } else if (kind == 4) {
        copy_vec3(rdram, axis, pole + GameObject::kWorldRotation + 12);
        write_f32(rdram, axis + 8, 0.0f);
    }
    safe_normalize(rdram, ctx, axis, kUnitAxisX);

    float heading;
    // A nonzero kind takes its heading from the axis direction in the xy plane minus an offset;
    // kind 0 keeps the player's target heading.
    if (kind != 0) {
        heading = wrap(rdram, ctx, atan2_of(rdram, ctx, read_f32(rdram, axis + 4), read_f32(rdram, axis + 0)) -
                                       read_f32(rdram, D::kPoleHeadingOffset));
    } else {
        heading = read_f32(rdram, player + P::kTargetHeading);
    }
    write_f32(rdram, player + P::kPoleHeading, heading);
    // Kinds 5 to 7 have no flip rule: they never flip.
    bool flip = kind == 2;
    if (kind == 3 || kind == 4) {
        flip = std::fabs(wrap(rdram, ctx, heading - read_f32(rdram, player + P::kTargetHeading))) > read_f32(rdram, D::kPoleFlipAngle);
    }
    if (flip) {
        // The heading is turned and the axis is reversed together, so the two stay paired.
        write_f32(rdram, player + P::kPoleHeading, wrap(rdram, ctx, read_f32(rdram, D::kPoleFlipTurn) + heading));
        store_vec3(rdram, axis, neg(load_vec3(rdram, axis)));
    }
    write_s32(rdram, player + P::kSettled, 0);
    write_s32(rdram, player + P::kHoverUsed, 0);
}

// Hurt, dying and the special state: the sub-bodies held upright, heavier turning, then the
// special animation or the hurt effect and its sequence.
void enter_hurt(uint8_t* rdram, mivora_context* ctx, uint32_t player, int32_t state) {
    const bool dying = state == S::kDying || state == S::kDyingOther || state == S::kSpecial;
    const uint32_t record = word_at(rdram, player, P::kModeRecord);
    // Without a mode record there is no player mode to change.
    if (word_at(rdram, player, GameObject::kParent) != 0 && dying && record != 0) {
        // The mode record goes to mode 4 only for a parented player entering a dying state (the
        // special state counts as dying here).
        call(rdram, ctx, func_80084AC4, {record, 4});
    }
    // Both sub-bodies get the same pair of modes that body_parts.cpp uses when it frees them.
    set_modes(rdram, ctx, word_at(rdram, player, P::kUpperBody), PhysicsBody::kModeAlong, PhysicsBody::kModeLocked);
    set_modes(rdram, ctx, word_at(rdram, player, P::kLowerBody), PhysicsBody::kModeAlong, PhysicsBody::kModeLocked);
    scale_inertia(rdram, player, D::kHurtInertia);
    // The special state plays its animation and stops here, with no hurt model, time or sequence.
    if (state == S::kSpecial) {
        const uint32_t animation = call(rdram, ctx, func_80020714, {0});
        call(rdram, ctx, func_80020050, {player, animation, 0});
        return;
    }
    const uint32_t world = world_of(rdram, player);
    const bool other = state == S::kHurtOther || state == S::kDyingOther;
    // The model depends on whether the state is one of the other variants; the sequence depends on
    // hurt versus dying.
    const uint32_t model = word_at(rdram, world, other ? PlayerWorld::kOtherHurtModel : PlayerWorld::kHurtModel);
    const uint32_t host = word_at(rdram, player, state == S::kHurt || state == S::kHurtOther ? P::kHurtSequence : P::kDyingSequence);
    write_u32(rdram, player + P::kHurtModel, model);
    write_f32(rdram, player + P::kHurtTime, game_time(rdram));
    call(rdram, ctx, func_80058F68, {player});
    // A sequence that is already running is not replaced.
    if (word_at(rdram, player, P::kSequence) == 0) {
        start_sequence(rdram, ctx, player, host, P::kScripted, read_f32(rdram, D::kHurtRate));
    }
}

// Runs after exit_state, while the stored state is still the old one.
void enter_state(uint8_t* rdram, mivora_context* ctx, uint32_t player, int32_t state) {
    const uint32_t world = world_of(rdram, player);
    switch (state) {
    case S::kPole:
        enter_pole(rdram, ctx, player);
        break;
    case S::kRecovery:
        scale_inertia(rdram, player, D::kRecoveryInertia);
        // Recovery stops both sub-bodies and moves the player to draw layer 7.
        set_velocity(rdram, ctx, word_at(rdram, player, P::kUpperBody), math_data::kZeroVector);
        set_velocity(rdram, ctx, word_at(rdram, player, P::kLowerBody), math_data::kZeroVector);
        set_layer(rdram, player, 7);
        break;
    case S::kHover: {
        const uint32_t part = word_at(rdram, player, P::kHoverPart);
        // Marks hover as used; enter_pole clears this mark.
        write_s32(rdram, player + P::kHoverUsed, 1);
        clear_flags(rdram, part, GameObject::kFlags, GameObject::kFlagHidden);
        const float rate = read_f32(rdram, option(rdram, player_bits::kOptionHover) ? D::kHoverRateLong : D::kHoverRate);
        call_with_stack(rdram, ctx, func_80024508,
                        {word_at(rdram, player, P::kHoverTimeline), part, 0xFFFFFFFF, f32_bits(0.0f), f32_bits(rate)});
        play(rdram, ctx, 15);
        break;
    }
    case S::kThrow:
        call(rdram, ctx, func_80058F68, {player});
        set_modes(rdram, ctx, player, PhysicsBody::kModeFree, PhysicsBody::kModeLocked);
        if (word_at(rdram, player, P::kSequence) == 0) {
            start_sequence(rdram, ctx, player, word_at(rdram, player, P::kThrowSequence), P::kScripted,
                           read_f32(rdram, D::kThrowRate));
        }
        play(rdram, ctx, 17);
        break;
    case S::kTongue: {
        // Registers the tongue camera that remove_tongue_camera later takes away.
        call_with_stack(rdram, ctx, func_8003C434,
                        {CameraRecord::kAddress, static_cast<uint32_t>(player_words::kTongueCameraPriority),
                         player_words::kTongueCameraHandler, player, player + P::kTongueTip});
        anchor_point(rdram, ctx, word_at(rdram, player, P::kMouthAnchor), player + P::kTonguePoint);
        const uint32_t emitter = positional_sound(rdram, ctx, world, 111, 1, player, read_u32(rdram, D::kTongueSoundFar),
                                                  read_u32(rdram, D::kTongueSoundNear), read_u32(rdram, D::kTongueSoundNear));
        // The emitter is kept so that leaving the tongue state can release it.
        write_u32(rdram, player + P::kTongueSound, emitter);
        // With the emitter pool empty there is no emitter to tune (the game wrote through 0).
        if (emitter != 0) {
            call(rdram, ctx, func_80091060, {emitter, f32_bits(-5.0f)});
        }
        break;
    }
    case S::kTongueFired:
        positional_sound(rdram, ctx, world, 112, 0, player, read_u32(rdram, D::kFireSoundFar), read_u32(rdram, D::kFireSoundNear),
                         read_u32(rdram, D::kFireSoundNear));
        write_s32(rdram, player + P::kChainCount, 0);
        break;
    case S::kSeek:
        call(rdram, ctx, func_80058F68, {player});
        if (word_at(rdram, player, P::kSequence) == 0) {
            start_sequence(rdram, ctx, player, word_at(rdram, player, P::kSeekSequence), P::kScripted,
                           read_f32(rdram, D::kSeekRate));
        }
        positional_sound(rdram, ctx, world, 109, 0, player, read_u32(rdram, D::kSeekSoundFar), read_u32(rdram, D::kSeekSoundNear),
                         read_u32(rdram, D::kSeekSoundNear));
        write_u32(rdram, player + P::kTarget, 0);
        write_s32(rdram, player + P::kIdleRow, IdleRow::kSeeking);
        break;
    case S::kHurt:
    case S::kDying:
        // Sound 104 plays only for the plain hurt and dying states, not for the other variants or
        // the special state.
        play(rdram, ctx, 104);
        enter_hurt(rdram, ctx, player, state);
        break;
    case S::kHurtOther:
    case S::kDyingOther:
    case S::kSpecial:
        enter_hurt(rdram, ctx, player, state);
        break;
    default:
        break;
    }
}

} // namespace

// Changes the player's action state (a1); the same state again changes nothing at all.
GAME_FUNCTION(0x800592B4, func_800592B4) {
    const uint32_t player = a0(ctx);
    const auto new_state = static_cast<int32_t>(a1(ctx));
    const int32_t old_state = state_of(rdram, player);
    // Re-entering the same state skips the exit actions, the entry actions and the time stamp.
    if (new_state == old_state) {
        return;
    }
    exit_state(rdram, ctx, player, old_state, new_state);
    enter_state(rdram, ctx, player, new_state);
    // The carry is cleared for recovery and for every state numbered from kTongue to kSpecial,
    // after the entry actions have run.
    if (new_state == S::kRecovery || (new_state >= S::kTongue && new_state <= S::kSpecial)) {
        set_carry(rdram, ctx, player, CarryMode::kEmpty, 0);
    }
    // The state and its time are written last, so the exit and entry actions above all see the old
    // state value.
    write_s32(rdram, player + P::kState, new_state);
    write_f32(rdram, player + P::kStateTime, game_time(rdram));
}
