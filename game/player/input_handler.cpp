// The player's input slot: once per frame the stick and buttons become a target heading and
// speed, a movement sound, the support test, the next action state (jumps, the tongue, seeking,
// hovering, throwing), the carry modes and the idle and hazard timers.
#include "player/player_private.h"
#include "quorix_game/camera.h"
#include "quorix_game/functions.h"
#include "quorix_game/sound.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"

using namespace quorix::game;
using namespace quorix::game::player_detail;

namespace {

namespace P = Player;
namespace S = PlayerState;
namespace D = player_data::input;
namespace B = PlayerButton;

// The controller's held and pressed halves as the routine reads them once.
struct Controls {
    // The controller's address, kept so that presses can be cleared once they are consumed.
    uint32_t controller;
    // held is the upper 16 bits of the controller's held word, pressed is the lower 16 bits, and
    // released is a separate 16-bit word.
    uint32_t held, pressed, released;
    bool pressed_any(uint32_t mask) const { return (pressed & mask) != 0; }
    // held_all needs every bit of the mask, while pressed_any needs just one.
    bool held_all(uint32_t mask) const { return (held & mask) == mask; }
};

struct Abilities {
    // Each flag is true only when its ability check and its button test both passed this frame.
    bool seek_request, tongue_request, throw_request, hover_request;
};

// The game time elapsed since a float stamp kept at the given offset inside the player.
float since(const uint8_t* rdram, uint32_t player, uint32_t stamp) { return game_time(rdram) - read_f32(rdram, player + stamp); }

void clear_pressed(uint8_t* rdram, mivora_context* ctx, uint32_t controller, uint32_t mask) {
    call(rdram, ctx, clear_buttons_pressed, {controller, mask});
}

// The request of this frame: a heading and a stick magnitude.
void request(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t controller, float& heading, float& magnitude) {
    const uint32_t surface_bits = 0xE0000000, special_surface = 0x60000000;
    // The defaults keep the current target heading and request no speed; the special state returns
    // with them.
    heading = read_f32(rdram, player + P::kTargetHeading);
    magnitude = 0.0f;
    if (state_of(rdram, player) == S::kSpecial) {
        return;
    }
    // On the special surface, the frame update's surface steering has already written the
    // requested speed, and it is reused here as the magnitude.
    if (word_at(rdram, player, GameObject::kTrackInstance) != 0 &&
        (context_flags(rdram, player) & surface_bits) == special_surface) {
        magnitude = read_f32(rdram, player + P::kRequestedSpeed);
        return;
    }
    // Aiming requests nothing. In first person the look yaw becomes the heading with zero
    // magnitude, so the player turns without moving.
    if (carry_mode(rdram, player) == CarryMode::kAiming) {
        return;
    }
    if (s32_at(rdram, player, P::kFirstPerson) != 0) {
        heading = read_f32(rdram, player + P::kLookYaw);
        return;
    }
    // With the stick deflected, func_8003C364 turns it into a camera-relative heading in a stack
    // word. With no deflection the old target heading stays.
    magnitude = read_f32(rdram, controller + ControllerState::kMagnitude);
    if (magnitude > 0.0f) {
        Locals locals(rdram, ctx, 4);
        const uint32_t out = locals.word();
        call(rdram, ctx, func_8003C364, {CameraRecord::kAddress, controller, out});
        heading = read_f32(rdram, out);
    }
}

// The movement loop follows the stick; standing still or hanging from a pole stops it.
void movement_sound(uint8_t* rdram, mivora_context* ctx, uint32_t player, float magnitude) {
    const uint32_t holder = player + P::kMoveSound;
    // The negated compare also treats a NaN magnitude as standing still.
    if (!(magnitude > 0.0f) || state_of(rdram, player) == S::kPole) {
        release_sound(rdram, ctx, holder);
        return;
    }
    // The emitter is created only when missing. A failed creation leaves 0, which skips pitch and
    // volume for this frame.
    if (word_at(rdram, player, P::kMoveSound) == 0) {
        write_u32(rdram, holder, positional_sound(rdram, ctx, world_of(rdram, player), 3, 1, player,
                                                  read_u32(rdram, D::kMoveSoundFar), read_u32(rdram, D::kMoveSoundNear),
                                                  read_u32(rdram, D::kMoveSoundNear)));
    }
    const uint32_t emitter = word_at(rdram, player, P::kMoveSound);
    if (emitter != 0) {
        // Frequency grows linearly with the magnitude. Volume is magnitude·scale + base, times a
        // factor, so even a tiny deflection keeps the base volume.
        call(rdram, ctx, func_80091060, {emitter, f32_bits(magnitude * read_f32(rdram, D::kMoveFrequency))});
        const float volume =
            (magnitude * read_f32(rdram, D::kMoveVolumeScale) + read_f32(rdram, D::kMoveVolumeBase));
        call(rdram, ctx, func_80091068,
             {emitter, f32_bits(static_cast<float>(static_cast<double>(volume) * read_f64(rdram, D::kMoveVolumeFactor)))});
    }
    // Moving the stick ends a running idle sequence.
    if (s32_at(rdram, player, P::kSequenceKind) == P::kIdle) {
        call(rdram, ctx, func_80058F68, {player});
    }
}

// The current heading, then the request taken over as the target (the stick steers the tongue
// in state 8 instead); a change of request wakes the body.
void headings(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t controller, float heading, float magnitude,
              float dt) {
    // The heading is recomputed every frame from the world rotation's second and first words
    // through atan2_of.
    write_f32(rdram, player + P::kHeading,
              atan2_of(rdram, ctx, read_f32(rdram, player + GameObject::kWorldRotation + 4), read_f32(rdram, player + GameObject::kWorldRotation)));
    const int32_t state = state_of(rdram, player);
    // While the tongue is aimed, the request is ignored, and the settled flag is cleared each
    // frame so the aiming takes effect.
    if (state == S::kTongue) {
        aim_tongue(rdram, ctx, player, controller, dt);
        clear_flags(rdram, player, PhysicsBody::kSolverFlags, PhysicsBody::kFlagSettled);
        return;
    }
    // After firing, both targets are left as they are.
    if (state == S::kTongueFired) {
        return;
    }
    // Each target is replaced only when it differs from the request by more than the tolerance, so
    // tiny stick changes neither rewrite it nor wake the body.
    const double tolerance = read_f64(rdram, D::kRequestTolerance);
    if (static_cast<double>(std::fabs(read_f32(rdram, player + P::kTargetHeading) - heading)) > tolerance) {
        write_f32(rdram, player + P::kTargetHeading, heading);
        clear_flags(rdram, player, PhysicsBody::kSolverFlags, PhysicsBody::kFlagSettled);
    }
    if (static_cast<double>(std::fabs(read_f32(rdram, player + P::kRequestedSpeed) - magnitude)) > tolerance) {
        write_f32(rdram, player + P::kRequestedSpeed, magnitude);
        clear_flags(rdram, player, PhysicsBody::kSolverFlags, PhysicsBody::kFlagSettled);
    }
    // At a near-zero speed outside first person, the target snaps to the current heading, so a
    // stopped player doesn't keep turning toward an old request.
    if (static_cast<double>(read_f32(rdram, player + P::kRequestedSpeed)) < tolerance && s32_at(rdram, player, P::kFirstPerson) == 0) {
        write_f32(rdram, player + P::kTargetHeading, read_f32(rdram, player + P::kHeading));
    }
}

Abilities abilities(const uint8_t* rdram, uint32_t player, const Controls& c) {
    const uint32_t progress = read_u32(rdram, player_words::kProgressFlags);
    const int32_t carry = carry_mode(rdram, player);
    const uint32_t ridden = word_at(rdram, player, P::kRidden), carried = word_at(rdram, player, P::kCarried);
    // Tongue and seek need their ability bit and a carry mode below holding.
    const bool tongue = (progress & player_bits::kTongueAbility) != 0 && carry < CarryMode::kHolding;
    const bool seek = (progress & player_bits::kSeekAbility) != 0 && carry < CarryMode::kHolding;
    const uint32_t hover_blocked = 0x400;
    // Hover also needs no hover used yet, the 0x400 object flag clear (the control hand-over
    // clears it), and nothing ridden.
    const bool hover = (progress & player_bits::kHoverAbility) != 0 && s32_at(rdram, player, P::kHoverUsed) == 0 &&
                       (word_at(rdram, player, GameObject::kFlags) & hover_blocked) == 0 && ridden == 0;
    // A throw needs the carrying mode, nothing ridden, and a carried body whose linear mode is not
    // locked.
    const bool throwable = (progress & player_bits::kThrowAbility) != 0 && carry == CarryMode::kCarrying && ridden == 0 &&
                           carried != 0 && word_at(rdram, carried, PhysicsBody::kLinearMode) != PhysicsBody::kModeLocked;
    // Seek and tongue need a fresh press with the button still held; throw and hover need only the
    // press.
    return {seek && c.pressed_any(B::kSeek) && c.held_all(B::kSeek), tongue && c.pressed_any(B::kTongue) && c.held_all(B::kTongue),
            c.pressed_any(B::kAction) && throwable, c.pressed_any(B::kJump) && hover};
}

// A jump: from the ground, or a bounce off the ridden object (the third in a row lets it go);
// the sub-bodies stop, a carried object rises with the player, one of three sounds plays.
int32_t jump(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t controller) {
    clear_pressed(rdram, ctx, controller, B::kJump);
    const uint32_t world = world_of(rdram, player);
    float speed;
    const uint32_t ridden = word_at(rdram, player, P::kRidden);
    if (ridden != 0) {
        // A bounce later than the window after the last state change starts the count again.
        if (since(rdram, player, P::kStateTime) > read_f32(rdram, D::kBounceWindow)) {
            write_s32(rdram, player + P::kBounces, 0);
        }
        const int32_t count = s32_at(rdram, player, P::kBounces);
        // The count indexes the speed table: 0, 1 and 2 take entries 0–2, and the third bounce
        // lifts the count to 3, which releases the ridden object below and resets it to 0, so no
        // further entry is read.
        speed = read_f32(rdram, D::kBounceSpeeds + 4 * static_cast<uint32_t>(count));
        write_s32(rdram, player + P::kBounces, count + 1);
        const uint32_t spring = ridden + D::kRiddenSpring;
        // Each bounce adds a fixed double to the ridden object's spring float.
        write_f32(rdram, spring, static_cast<float>(static_cast<double>(read_f32(rdram, spring)) + read_f64(rdram, D::kRiddenBounce)));
        if (s32_at(rdram, player, P::kBounces) > 2) {
            positional_sound(rdram, ctx, world, 102, 0, ridden, read_u32(rdram, D::kLastBounceFar),
                             read_u32(rdram, D::kLastBounceNear), read_u32(rdram, D::kLastBounceNear));
            // On release, the ridden object's holder slot gets 0, both its modes go free,
            // func_80055F14 gets 6, and the ridden link and count are cleared.
            call_class_slot(rdram, ctx, ridden, player_slots::kHolder, {0});
            set_modes(rdram, ctx, ridden, PhysicsBody::kModeFree, PhysicsBody::kModeFree);
            const uint32_t left = 6;
            call(rdram, ctx, func_80055F14, {ridden, left});
            write_u32(rdram, player + P::kRidden, 0);
            write_s32(rdram, player + P::kBounces, 0);
        } else {
            positional_sound(rdram, ctx, world, 101, 0, ridden, read_u32(rdram, D::kBounceFar), read_u32(rdram, D::kBounceNear),
                             read_u32(rdram, D::kBounceNear));
        }
    } else {
        // A ground jump takes its speed from the jump option.
        speed = read_f32(rdram, option(rdram, player_bits::kOptionJump) ? D::kJumpSpeedAlternative : D::kJumpSpeed);
    }
    // Only the vertical velocity is replaced; the two horizontal words pass through as raw bits.
    call(rdram, ctx, obj_set_velocity_xyz,
         {player, word_at(rdram, player, GameObject::kVelocity), word_at(rdram, player, GameObject::kVelocity + 4), f32_bits(speed)});
    set_velocity(rdram, ctx, word_at(rdram, player, P::kLowerBody), math_data::kZeroVector);
    set_velocity(rdram, ctx, word_at(rdram, player, P::kUpperBody), math_data::kZeroVector);
    // A carry mode above reaching has a carried body. It keeps its own velocity and gains the same
    // upward speed.
    if (carry_mode(rdram, player) > CarryMode::kReaching) {
        const uint32_t carried = word_at(rdram, player, P::kCarried);
        Locals locals(rdram, ctx, 12);
        const uint32_t v = locals.vec3();
        const Vec3 w = load_vec3(rdram, carried + GameObject::kVelocity);
        store_vec3(rdram, v, {w[0], w[1], w[2] + speed});
        set_velocity(rdram, ctx, carried, v);
    }
    // The same sound never plays twice in a row: a draw of 0 or 1, moved past the last one.
    const uint32_t r = call(rdram, ctx, func_80099A34);
    // Bit 8 of the draw gives 0 or 1, and anything at or above the last pick moves up one. With
    // last pick 1, a draw of 0 gives 0 and a draw of 1 gives 2, so picks stay in 0–2.
    int32_t pick = static_cast<int32_t>((r >> 8) & 1);
    if (pick >= s32_at(rdram, player, P::kJumpSound)) {
        pick += 1;
    }
    write_s32(rdram, player + P::kJumpSound, pick);
    play(rdram, ctx, read_u32(rdram, D::kJumpSounds + 4 * static_cast<uint32_t>(pick)));
    return S::kJump;
}

// Letting go of the jump button early: the take-off value from the rising speed.
void cut_jump(uint8_t* rdram, uint32_t player) {
    // The vertical speed over a divisor chosen by the jump option is fed through the quadratic at
    // kCutCurve. The result is clamped at 0 below and replaced past the bound.
    const float f = read_f32(rdram, option(rdram, player_bits::kOptionJump) ? D::kCutDivisorAlternative : D::kCutDivisor);
    const float z = read_f32(rdram, player + GameObject::kVelocity + 8) / f;
    const float u = kit::quadratic_at(rdram, D::kCutCurve, z);
    float take_off = u;
    if (u < 0.0f) {
        take_off = 0.0f;
    } else if (static_cast<double>(u) > read_f64(rdram, D::kCutBound)) {
        take_off = read_f32(rdram, D::kCutAboveBound);
    }
    write_f32(rdram, player + P::kTakeOff, take_off);
}

int32_t fire_tip(uint8_t* rdram, mivora_context* ctx, uint32_t player) {
    // Shared by a reach press and by letting go of the tongue button.
    call(rdram, ctx, func_80060EA8, {word_at(rdram, player, P::kTongueTip), 1});
    return S::kTongueFired;
}

bool within_grace(const uint8_t* rdram, uint32_t player, uint32_t grace) {
    // The grace argument is the address of a double. Support now, or support lost less than that
    // long ago, allows the jump.
    return s32_at(rdram, player, P::kSupported) != 0 ||
           static_cast<double>(since(rdram, player, P::kSupportTime)) < read_f64(rdram, grace);
}

// The next action state by the dispatch state; the first matching decision wins.
int32_t next_state(uint8_t* rdram, mivora_context* ctx, uint32_t player, int32_t dispatch, const Controls& c,
                   const Abilities& a, float dt) {
    // Support and vertical speed are read once, before any branch can jump and change the
    // velocity.
    const bool supported = s32_at(rdram, player, P::kSupported) != 0;
    const float vz = read_f32(rdram, player + GameObject::kVelocity + 8);
    // Ground and pole record the lower body's height before any decision.
    const auto lower_height = [&] {
        write_f32(rdram, player + P::kLowerHeight, read_f32(rdram, word_at(rdram, player, P::kLowerBody) + GameObject::kWorldPosition + 8));
    };
    switch (dispatch) {
    case S::kGround:
        lower_height();
        if (a.seek_request) {
            clear_pressed(rdram, ctx, c.controller, B::kSeek);
            return S::kSeek;
        }
        if (a.tongue_request) {
            clear_pressed(rdram, ctx, c.controller, B::kTongue);
            return S::kTongue;
        }
        // Losing support only leads to falling after the ground grace, so brief gaps in contact
        // still allow a jump.
        if (!supported && static_cast<double>(since(rdram, player, P::kSupportTime)) > read_f64(rdram, D::kGroundGrace)) {
            return S::kFalling;
        }
        if (c.pressed_any(B::kJump)) {
            return jump(rdram, ctx, player, c.controller);
        }
        return S::kGround;
    case S::kJump:
    case S::kRising:
    case S::kFalling:
    case S::kHover:
        if (a.seek_request) {
            clear_pressed(rdram, ctx, c.controller, B::kSeek);
            return S::kSeek;
        }
        if (a.throw_request) {
            clear_pressed(rdram, ctx, c.controller, B::kAction);
            return S::kThrow;
        }
        if (a.hover_request) {
            clear_pressed(rdram, ctx, c.controller, B::kJump);
            return S::kHover;
        }
        // A jump falls as soon as the vertical speed goes negative. Releasing the button while
        // still rising faster than the cut minimum records the take-off once and moves to rising,
        // which doesn't cut again.
        if (dispatch == S::kJump) {
            if (vz < 0.0f) {
                return S::kFalling;
            }
            if (!c.held_all(B::kJump) && vz > read_f32(rdram, D::kCutMinimum)) {
                cut_jump(rdram, player);
                return S::kRising;
            }
            return S::kJump;
        }
        if (dispatch == S::kRising) {
            return vz < 0.0f ? S::kFalling : S::kRising;
        }
        if (dispatch == S::kFalling) {
            return S::kFalling;
        }
        // Hover ends on release, rising or falling by the vertical speed, or after the hover time,
        // which is longer with the hover option.
        if (!c.held_all(B::kJump)) {
            return vz > 0.0f ? S::kRising : S::kFalling;
        }
        if (since(rdram, player, P::kStateTime) >
            read_f32(rdram, option(rdram, player_bits::kOptionHover) ? D::kHoverTimeLong : D::kHoverTime)) {
            return S::kFalling;
        }
        return S::kHover;
    case S::kPole:
        lower_height();
        if (a.seek_request) {
            clear_pressed(rdram, ctx, c.controller, B::kSeek);
            return S::kSeek;
        }
        if (c.pressed_any(B::kJump)) {
            clear_pressed(rdram, ctx, c.controller, B::kJump);
            // A pole jump uses its own speeds and drops any carry.
            const float speed = read_f32(rdram, option(rdram, player_bits::kOptionJump) ? D::kPoleJumpAlternative : D::kPoleJump);
            call(rdram, ctx, obj_set_velocity_xyz,
                 {player, word_at(rdram, player, GameObject::kVelocity), word_at(rdram, player, GameObject::kVelocity + 4),
                  f32_bits(speed)});
            set_carry(rdram, ctx, player, CarryMode::kEmpty, 0);
            return S::kJump;
        }
        return S::kPole;
    case S::kRecovery:
        // Recovery ends only with support and after the recovery time.
        if (supported && since(rdram, player, P::kStateTime) > read_f32(rdram, D::kRecoveryTime)) {
            return S::kGround;
        }
        return S::kRecovery;
    case S::kTongue:
        // A jump while the action button is held is not taken. Outside the grace, the state stays
        // as it is.
        if (c.pressed_any(B::kJump) && !c.held_all(B::kAction)) {
            return within_grace(rdram, player, D::kTongueGrace) ? jump(rdram, ctx, player, c.controller) : dispatch;
        }
        if (c.pressed_any(B::kDrop)) {
            clear_pressed(rdram, ctx, c.controller, B::kDrop);
            return S::kGround;
        }
        if (c.pressed_any(B::kReach)) {
            clear_pressed(rdram, ctx, c.controller, B::kReach);
            return fire_tip(rdram, ctx, player);
        }
        // Letting go of the tongue button fires only after the minimum time in the state.
        if ((c.released & B::kTongue) != 0 && since(rdram, player, P::kStateTime) > read_f32(rdram, D::kTongueMinimum)) {
            return fire_tip(rdram, ctx, player);
        }
        // Otherwise func_8005A7F8 runs with dt every frame the tongue stays out.
        call(rdram, ctx, func_8005A7F8, {player, f32_bits(dt)});
        return S::kTongue;
    case S::kTongueFired: {
        const uint32_t link = word_at(rdram, player, P::kChainLink);
        // The chain link's model step runs only if its class fills that slot.
        if (class_slot(rdram, link, player_slots::kModelStep) != 0) {
            call_class_slot(rdram, ctx, link, player_slots::kModelStep, {f32_bits(dt)});
        }
        return S::kTongueFired;
    }
    case S::kSeek:
        if (c.pressed_any(B::kJump) && !c.held_all(B::kAction)) {
            return within_grace(rdram, player, D::kSeekGrace) ? jump(rdram, ctx, player, c.controller) : dispatch;
        }
        call(rdram, ctx, func_8005A130, {player, f32_bits(dt)});
        return S::kSeek;
    default:
        // States the switch doesn't handle pass through unchanged.
        return dispatch;
    }
}

// While the player stands still under live play input, idle variations start after a while.
void idle_timer(uint8_t* rdram, mivora_context* ctx, uint32_t player) {
    // Idle needs almost no requested speed, the ground state, an empty carry, no first person,
    // live play input and the tongue flag clear.
    const bool idle = static_cast<double>(read_f32(rdram, player + P::kRequestedSpeed)) <= read_f64(rdram, D::kIdleSpeed) &&
                      state_of(rdram, player) == S::kGround && carry_mode(rdram, player) == CarryMode::kEmpty &&
                      s32_at(rdram, player, P::kFirstPerson) == 0 && play_input_live(rdram) &&
                      s32_at(rdram, player, P::kTongueHeld) == 0;
    if (!idle) {
        if (s32_at(rdram, player, P::kSequenceKind) == P::kIdle) {
            call(rdram, ctx, func_80058F68, {player});
        }
        // Any active frame ends an idle sequence and restamps the activity time, so the wait
        // counts from the last active frame.
        write_f32(rdram, player + P::kActivityTime, game_time(rdram));
    }
    // An idle variation starts only when no sequence runs and the wait has passed; after an active
    // frame the fresh stamp keeps this false.
    if (word_at(rdram, player, P::kSequence) == 0 && since(rdram, player, P::kActivityTime) > read_f32(rdram, D::kIdleWait)) {
        call(rdram, ctx, func_8005908C, {player});
    }
}

// One point of damage per interval while the player is in a hazard and rides nothing.
void hazard_timer(uint8_t* rdram, mivora_context* ctx, uint32_t player) {
    const uint32_t hazard = word_at(rdram, player, P::kHazard);
    if (hazard == 0) {
        return;
    }
    const float interval = read_f32(rdram, hazard + PlayerHazard::kInterval);
    // An interval not below the limit disables the timer, and so does a mode record on the player.
    if (!(interval < read_f32(rdram, D::kHazardIntervalLimit)) || has_mode_record(rdram, player)) {
        return;
    }
    // The stamp moves even if the health routine refuses the point, so the next attempt waits a
    // whole interval. 0xFFFFFFFF is the change -1.
    if (interval + read_f32(rdram, player + P::kHazardTime) < game_time(rdram)) {
        write_f32(rdram, player + P::kHazardTime, game_time(rdram));
        call(rdram, ctx, func_8002A86C, {0xFFFFFFFF, static_cast<uint32_t>(S::kHurtOther)});
    }
}

} // namespace

// The player's input slot (a0 player, a1 ControllerState, a2 dt bits).
GAME_FUNCTION(0x8005AAE0, func_8005AAE0) {
    const uint32_t player = a0(ctx), controller = a1(ctx), dt_bits = a2(ctx);
    const float dt = bits_f32(dt_bits);

    // func_8006C39C gets the raw arguments before anything else is read.
    call(rdram, ctx, func_8006C39C, {player, controller, dt_bits});
    float heading, magnitude;
    request(rdram, ctx, player, controller, heading, magnitude);
    movement_sound(rdram, ctx, player, magnitude);
    headings(rdram, ctx, player, controller, heading, magnitude, dt);
    // Support is tested after the headings are written and before any state decision reads it.
    support_test(rdram, ctx, player);

    const bool supported = s32_at(rdram, player, P::kSupported) != 0;
    // A sequence waiting for the ground ends once the player is supported and play input is live.
    // If no other sequence took its place, it restarts as scripted at the pending rate.
    if (s32_at(rdram, player, P::kSequenceKind) == P::kWaitingForGround && supported && play_input_live(rdram)) {
        const uint32_t host = word_at(rdram, player, P::kSequence);
        call(rdram, ctx, func_80058F68, {player});
        if (word_at(rdram, player, P::kSequence) == 0) {
            start_sequence(rdram, ctx, player, host, P::kScripted, read_f32(rdram, D::kPendingRate));
        }
    }

    int32_t dispatch = state_of(rdram, player);
    // Jump-to-falling states count as ground for this frame's decision while supported; the stored
    // state changes only through func_800592B4 below.
    if (dispatch >= S::kJump && dispatch <= S::kFalling && supported) {
        dispatch = S::kGround;
    }
    const uint32_t word = read_u32(rdram, controller + ControllerState::kHeld);
    const Controls c{controller, word >> 16, word & 0xFFFF, read_u16(rdram, controller + ControllerState::kReleased)};
    const Abilities a = abilities(rdram, player, c);
    const uint32_t progress = read_u32(rdram, player_words::kProgressFlags);
    const bool tongue_ready = (progress & player_bits::kTongueAbility) != 0 && carry_mode(rdram, player) < CarryMode::kHolding;
    const bool seek_ready = (progress & player_bits::kSeekAbility) != 0 && carry_mode(rdram, player) < CarryMode::kHolding;
    // The flag is also set by simply holding action with tongue or seek ready, and the idle timer
    // reads it.
    const bool tongue_held = (c.held_all(B::kAction) && (tongue_ready || seek_ready)) || dispatch == S::kTongue || dispatch == S::kSeek;
    write_s32(rdram, player + P::kTongueHeld, tongue_held ? 1 : 0);

    // The unsigned compare sends negative values, as well as those past kLast, straight through
    // without a decision.
    const int32_t next = static_cast<uint32_t>(dispatch) > static_cast<uint32_t>(S::kLast)
                             ? dispatch
                             : next_state(rdram, ctx, player, dispatch, c, a, dt);
    // The state is set every frame, even when it doesn't change.
    call(rdram, ctx, func_800592B4, {player, static_cast<uint32_t>(next)});

    const int32_t state = state_of(rdram, player);
    // The carry step runs after the new state is set, for ground through pole, for hover, and for
    // states past kLast.
    if ((state >= S::kGround && state <= S::kPole) || state == S::kHover || state > S::kLast) {
        carry_step(rdram, ctx, player, controller, dt);
    }
    // The idle timer reads the tongue flag written above, and the hazard timer runs last.
    idle_timer(rdram, ctx, player);
    hazard_timer(rdram, ctx, player);
}
