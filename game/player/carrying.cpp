// Carrying with the player's carrying body: the buttons drive its mode every frame (reach, drop,
// aim with the stick, throw with a power that grows with the aim's length), and two class
// routines give where an object is held and with which velocity a throw sends it.
#include "player/player_private.h"
#include "quorix_game/camera.h"
#include "quorix_game/functions.h"
#include "quorix_game/vector_math.h"

namespace quorix::game::player_detail {
namespace {

namespace P = Player;
namespace D = player_data::carry;
namespace B = PlayerButton;

// A snapshot of the controller's held, pressed and released masks. It is taken once per step, so
// clear_pressed calls made during the step do not change what the later branches read.
struct Buttons {
    uint32_t controller;
    uint16_t held, pressed, released;
    bool pressed_any(uint16_t mask) const { return (pressed & mask) != 0; }
    bool held_all(uint16_t mask) const { return (held & mask) == mask; }
};

Buttons buttons_of(const uint8_t* rdram, uint32_t controller) {
    return {controller, read_u16(rdram, controller + ControllerState::kHeld), read_u16(rdram, controller + ControllerState::kPressed),
            read_u16(rdram, controller + ControllerState::kReleased)};
}
// Clears the given bits of the controller's pressed mask through clear_buttons_pressed.
void clear_pressed(uint8_t* rdram, mivora_context* ctx, uint32_t controller, uint32_t mask) {
    call(rdram, ctx, clear_buttons_pressed, {controller, mask});
}
// The drop button: pressed with the action button not held.
bool drop_pressed(const Buttons& b) { return b.pressed_any(B::kDrop) && !b.held_all(B::kAction); }

// The stick turns the aim: its velocity follows the stick with a limited change, the aim vector
// follows its velocity, and the throw power is the square root of the aim length's fraction.
void update_aim(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t controller, float dt) {
    Locals locals(rdram, ctx, 16);
    const uint32_t heading_at = locals.word(), v = locals.vec3();
    // The camera routine writes a heading for this controller into the local word, and the stick
    // pushes along that heading.
    call(rdram, ctx, func_8003C364, {CameraRecord::kAddress, controller, heading_at});
    const float h = read_f32(rdram, heading_at);
    const float m = read_f32(rdram, controller + ControllerState::kMagnitude);
    // At or below the dead zone, the aim velocity is zeroed at once. Above it, the wanted velocity
    // grows with the square of the stick magnitude, times kAimSpeed.
    if (m > read_f32(rdram, D::kStickDeadZone)) {
        polar(rdram, ctx, v, h, m * m * read_f32(rdram, D::kAimSpeed), 0.0f);
        Vec3 d = sub(load_vec3(rdram, v), load_vec3(rdram, player + P::kAimVelocity));
        const float limit = dt * read_f32(rdram, D::kAimAcceleration);
        const float size = length(d);
        // Caps the change per step at dt·kAimAcceleration. For example, with dt 0.5 and
        // acceleration 4 the limit is 2, so a change of length 5 is scaled by 0.4 to length 2.
        if (size > limit) {
            d = scale(d, limit / size);
        }
        store_vec3(rdram, player + P::kAimVelocity, add(load_vec3(rdram, player + P::kAimVelocity), d));
    } else {
        copy_vec3(rdram, player + P::kAimVelocity, math_data::kZeroVector);
    }
    // The new aim is the old aim damped by kAimKeep plus the velocity times dt, and its x,y angle
    // becomes the target heading.
    const Vec3 w = add(scale(load_vec3(rdram, player + P::kAimVector), read_f32(rdram, D::kAimKeep)),
                       scale(load_vec3(rdram, player + P::kAimVelocity), dt));
    const float heading = atan2_of(rdram, ctx, w[1], w[0]);
    write_f32(rdram, player + P::kTargetHeading, heading);
    const bool alternative = option(rdram, player_bits::kOptionThrow);
    const float low = read_f32(rdram, alternative ? D::kAimLowAlternative : D::kAimLow);
    const float high = read_f32(rdram, alternative ? D::kAimHighAlternative : D::kAimHigh);
    float aim = length(w);
    if (aim < low) {
        aim = low;
    } else if (aim > high) {
        aim = high;
    }
    // Power is the square root of where the clamped length sits in [low, high]. For example, low
    // 1, high 5 and aim 2 give sqrt(0.25) = 0.5. A length at low gives 0 and a length at high
    // gives 1.
    write_f32(rdram, player + P::kThrowPower, std::sqrt((aim - low) / (high - low)));
    // The aim vector is rebuilt from the new heading and the clamped length, so its length always
    // stays within [low, high].
    polar(rdram, ctx, player + P::kAimVector, heading, aim, 0.0f);
}

} // namespace

// A per-frame mode machine. Mode and object are edited as locals and written back once through
// set_carry at the end, even when nothing changed.
void carry_step(uint8_t* rdram, mivora_context* ctx, uint32_t player, uint32_t controller, float dt) {
    int32_t mode = carry_mode(rdram, player);
    uint32_t object = word_at(rdram, player, P::kCarried);
    // The settled flag is cleared in the aiming and thrown modes before the buttons are read.
    if (mode == CarryMode::kAiming || mode == CarryMode::kThrown) {
        clear_flags(rdram, player, PhysicsBody::kSolverFlags, PhysicsBody::kFlagSettled);
    }
    const Buttons b = buttons_of(rdram, controller);
    // Every drop ends in kEmpty with no object.
    const auto drop = [&] {
        mode = CarryMode::kEmpty;
        object = 0;
    };
    switch (mode) {
    case CarryMode::kEmpty:
        if (b.pressed_any(B::kReach)) {
            clear_pressed(rdram, ctx, controller, B::kReach);
            mode = CarryMode::kReaching;
        }
        break;
    case CarryMode::kReaching:
        // Reaching lasts only while the reach button stays held; releasing it drops.
        if (!b.held_all(B::kReach)) {
            drop();
        }
        break;
    case CarryMode::kHolding:
        if (b.pressed_any(B::kReach)) {
            clear_pressed(rdram, ctx, controller, B::kReach);
            drop();
        } else if (drop_pressed(b)) {
            clear_pressed(rdram, ctx, controller, B::kDrop);
            drop();
        }
        break;
    case CarryMode::kCarrying:
        if (drop_pressed(b)) {
            clear_pressed(rdram, ctx, controller, B::kDrop);
            drop();
        } else if (state_of(rdram, player) == PlayerState::kGround && b.pressed_any(B::kReach)) {
            clear_pressed(rdram, ctx, controller, B::kReach);
            polar(rdram, ctx, player + P::kAimVector, read_f32(rdram, player + P::kTargetHeading), 1.0f, 0.0f);
            write_f32(rdram, player + P::kThrowPower, 0.0f);
            copy_vec3(rdram, player + P::kAimVelocity, math_data::kZeroVector);
            if (word_at(rdram, object, PhysicsBody::kLinearMode) != PhysicsBody::kModeFree) {
                drop();
            } else {
                mode = CarryMode::kAiming;
            }
        }
        break;
    case CarryMode::kAiming:
        // Drop steps back to kCarrying instead of emptying. A reach press throws at once. A reach
        // release throws only once more than kReleaseDelay has passed since the mode began; an
        // earlier release keeps aiming.
        if (drop_pressed(b)) {
            clear_pressed(rdram, ctx, controller, B::kDrop);
            mode = CarryMode::kCarrying;
        } else if (b.pressed_any(B::kReach)) {
            clear_pressed(rdram, ctx, controller, B::kReach);
            mode = CarryMode::kThrown;
        } else if ((b.released & B::kReach) != 0 &&
                   game_time(rdram) - read_f32(rdram, player + P::kCarryModeTime) > read_f32(rdram, D::kReleaseDelay)) {
            clear_pressed(rdram, ctx, controller, B::kReach);
            mode = CarryMode::kThrown;
        } else {
            update_aim(rdram, ctx, player, controller, dt);
        }
        break;
    case CarryMode::kThrown:
        // The throw ends after power × kThrowTime. For example, power 0.5 and kThrowTime 2 drop
        // after 2 × 0.5 = 1. With power 0, any elapsed time above 0 drops.
        if (read_f32(rdram, player + P::kThrowPower) * read_f32(rdram, D::kThrowTime) <
            game_time(rdram) - read_f32(rdram, player + P::kCarryModeTime)) {
            drop();
        }
        break;
    default:
        break;
    }
    set_carry(rdram, ctx, player, mode, object);
}

} // namespace quorix::game::player_detail

using namespace quorix::game;
using namespace quorix::game::player_detail;

// Where an object (a1, or 0) is held: the hold base and direction of its kind, turned by the
// throw's angle while aiming, the direction scaled by the object's radius.
GAME_FUNCTION(0x8005BEF4, func_8005BEF4) {
    namespace D = player_data::carry;
    // The result goes to a2. Aiming is tested first, so while aiming even a fixed-chain object
    // uses the turned normal base and direction.
    const uint32_t player = a0(ctx), object = a1(ctx), out = a2(ctx);
    Locals locals(rdram, ctx, 24);
    uint32_t base = D::kHoldBase, direction = D::kHoldDirection;
    if (carry_mode(rdram, player) == CarryMode::kAiming) {
        normalize(rdram, ctx, D::kThrowAxis);
        const float angle = kit::quadratic_at(rdram, D::kThrowAngleCurve, read_f32(rdram, player + Player::kThrowPower));
        const uint32_t turned_base = locals.vec3(), turned_direction = locals.vec3();
        turn_about(rdram, ctx, turned_base, D::kHoldBase, D::kThrowAxis, angle);
        turn_about(rdram, ctx, turned_direction, D::kHoldDirection, D::kThrowAxis, angle);
        base = turned_base;
        direction = turned_direction;
    } else if (object != 0 && s32_at(rdram, object, PhysicsBody::kState) == PhysicsBody::kStateFixedChain) {
        base = D::kFixedHoldBase;
        direction = D::kFixedHoldDirection;
    }
    if (object != 0) {
        // Here the base is scaled by kHoldBaseScale, not by the stage's kStageHoldBaseScale.
        scale_add(rdram, ctx, out, base, read_f32(rdram, D::kHoldBaseScale), direction,
                  read_f32(rdram, object + PhysicsBody::kBoundingRadius));
    } else {
        copy_vec3(rdram, out, base);
    }
}

// The launch velocity of an object (a1, or 0) toward the aim point while aiming or throwing,
// else the zero vector.
GAME_FUNCTION(0x8005BE4C, func_8005BE4C) {
    namespace D = player_data::carry;
    const uint32_t player = a0(ctx), object = a1(ctx), out = a2(ctx);
    // Only modes numbered above kCarrying aim. The aim point is the player's position plus its aim
    // vector, and a zero result from func_8007B884 falls through to the zero vector.
    if (object != 0 && carry_mode(rdram, player) > CarryMode::kCarrying) {
        Locals locals(rdram, ctx, 12);
        const uint32_t aim = locals.vec3();
        store_vec3(rdram, aim, add(load_vec3(rdram, player + GameObject::kWorldPosition), load_vec3(rdram, player + Player::kAimVector)));
        const float blend = read_f32(rdram, option(rdram, player_bits::kOptionThrow) ? D::kLaunchBlendAlternative : D::kLaunchBlend);
        if (call(rdram, ctx, func_8007B884, {object + GameObject::kWorldPosition, aim, f32_bits(blend), out}) != 0) {
            return;
        }
    }
    copy_vec3(rdram, out, math_data::kZeroVector);
}
