// The watercraft: a mountable actor steered on a liquid. Its drive states are idle, a timed
// burst after a press of A, driving while A is held, and nose-down (input ignored until it is
// put somewhere new); a thrust value also pitches the hull and a turn value also banks it; each
// state has an animation and, driving, an engine sound. A driver record can steer it instead of
// the controller. Each frame it probes the liquid's surface below the hull.
#include "quorix_game/animation.h"
#include "quorix_game/transform.h"
#include "riding/riding_private.h"

namespace quorix::game {
namespace {

using namespace riding_detail;
namespace C = Watercraft;
namespace D = watercraft_data;

int32_t state_of(const uint8_t* rdram, uint32_t craft) { return read_s32(rdram, craft + C::kState); }

// The state animation and its engine sound, with the constants of the calling path: idle and
// nose-down only when forced; the burst when forced or not already running; driving when forced
// or when neither its own nor the burst's animation runs.
void animate(uint8_t* rdram, mivora_context* ctx, uint32_t craft, bool force, const WatercraftAnimationConstants& k) {
    const uint32_t running = read_u32(rdram, craft + C::kRunningAnimation);
    const uint32_t idle = read_u32(rdram, craft + C::kIdleAnimation), drive = read_u32(rdram, craft + C::kDriveAnimation),
                   burst = read_u32(rdram, craft + C::kBurstAnimation);
    uint32_t definition = 0;
    bool sound = false, start = false;
    switch (state_of(rdram, craft)) {
    case C::kIdle:
    case C::kNoseDown:
        definition = idle;
        start = force;
        break;
    case C::kBurst:
        definition = burst;
        sound = true;
        start = force || burst != running;
        break;
    case C::kDriving:
        definition = drive;
        sound = true;
        start = force || (drive != running && burst != running);
        break;
    default:
        return;
    }
    if (!start) {
        return;
    }
    if (sound) {
        const uint32_t near = read_u32(rdram, k.sound_near);
        positional_sound(rdram, ctx, read_u32(rdram, craft + GameObject::kWorld), C::kEngineSound, 0, craft,
                         read_u32(rdram, k.sound_far), near, near);
    }
    call_with_stack(rdram, ctx, func_80024C80,
                    {definition, craft, static_cast<uint32_t>(-1), f32_bits(0.0f), read_u32(rdram, k.rate),
                     craft + C::kRunningAnimation});
}

// The state change the setter and the inline changes share.
void change_state(uint8_t* rdram, mivora_context* ctx, uint32_t craft, int32_t next) {
    if (state_of(rdram, craft) == next) {
        return;
    }
    write_s32(rdram, craft + C::kState, next);
    write_f32(rdram, craft + C::kStateTime, game_time(rdram));
    clear_body_flags(rdram, craft, PhysicsBody::kFlagSettled);
    call(rdram, ctx, func_8006CF7C, {craft, 0u});
    if (next == C::kNoseDown) {
        write_f32(rdram, craft + C::kThrust, 0.0f);
        write_f32(rdram, craft + C::kTurn, 0.0f);
    }
}

// Stores a new thrust or turn unless it is near the one kept (then the body stays settled).
void steer_value(uint8_t* rdram, mivora_context* ctx, uint32_t craft, uint32_t field, float value) {
    call_ff(rdram, ctx, func_80098F28, value, read_f32(rdram, craft + field));
    if (v0(ctx) == 0) {
        write_f32(rdram, craft + field, value);
        clear_body_flags(rdram, craft, PhysicsBody::kFlagSettled);
    }
}

// The first link of the craft's attachment list whose owner reports a surface flow, or 0.
uint32_t liquid_of(const uint8_t* rdram, uint32_t craft) {
    for (uint32_t link = read_u32(rdram, craft + PhysicsBody::kAttachments); link != 0;
         link = read_u32(rdram, link + AttachmentRecord::kNext)) {
        const uint32_t owner = read_u32(rdram, link + AttachmentRecord::kOwner);
        const uint32_t owner_class = read_u32(rdram, owner + GameObject::kClass);
        if ((read_u32(rdram, owner_class + ObjectClass::kFlags) & kFlowSurfaceClass) != 0) {
            return owner;
        }
    }
    return 0;
}

// The surface probe: a vertical segment through the hull against the liquid's geometry.
void probe_surface(uint8_t* rdram, mivora_context* ctx, uint32_t craft) {
    const uint32_t liquid = liquid_of(rdram, craft);
    int32_t surface = C::kNoSurface;
    if (liquid != 0) {
        const uint32_t hits_bytes = SegmentHit::kSize * static_cast<uint32_t>(D::kProbeHits);
        StackFrame frame(rdram, ctx, 32 + 4 + hits_bytes + 2 * Vec3f::kSize);
        const uint32_t cursor = frame.at(32), hits = cursor + 4, a = hits + hits_bytes, b = a + Vec3f::kSize;
        const Vec3 p = load_vec3(rdram, craft + GameObject::kWorldPosition);
        const uint32_t start = D::kProbeStarts + 4 * static_cast<uint32_t>(read_s32(rdram, craft + C::kSurface));
        store_vec3(rdram, a, {p[0], p[1], p[2] + read_f32(rdram, start)});
        store_vec3(rdram, b, {p[0], p[1], p[2] - read_f32(rdram, D::kProbeDepth)});
        write_u32(rdram, cursor, hits);
        call_with_stack(rdram, ctx, segment_query_bounded,
                        {read_u32(rdram, liquid + PhysicsBody::kGeometryNodes), a, b, 0u, cursor, hits + hits_bytes});
        if (read_u32(rdram, cursor) != hits) {
            if (read_u32(rdram, hits + SegmentHit::kEntryPlane) == 0) {
                surface = C::kHitWithoutSurface;
            } else {
                surface = C::kSurfaceHit;
                write_u32(rdram, craft + C::kSurfaceHeight, read_u32(rdram, hits + SegmentHit::kEntryPoint + Vec3f::kZ));
            }
        }
    }
    write_s32(rdram, craft + C::kSurface, surface);
    write_u32(rdram, craft + C::kLiquid, liquid);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::riding_detail;
namespace C = quorix::game::Watercraft;
namespace D = quorix::game::watercraft_data;

// Load: the seen mask, the model, the bound animations.
GAME_FUNCTION(0x8006CB60, func_8006CB60) {
    const uint32_t craft = a0(ctx), record = a1(ctx);
    write_s32(rdram, craft + ControllableActor::kSeenMask, C::kSeenMask);
    call(rdram, ctx, func_800875E8, {craft, record});
    call(rdram, ctx, func_80050E24, {craft, static_cast<uint32_t>(D::kBindingCount), D::kBindings});
}

// Set-up: the body's own, the mount record over markers 211 and 212, the idle state.
GAME_FUNCTION(0x8006CBA4, func_8006CBA4) {
    const uint32_t craft = a0(ctx);
    call(rdram, ctx, func_80083734, {craft});
    const uint32_t approach = part(rdram, ctx, craft, C::kApproachMarkerId);
    const uint32_t seat = part(rdram, ctx, craft, C::kSeatMarkerId);
    call_with_stack(rdram, ctx, func_80084A00, {craft + C::kMount, craft, approach, seat, math_data::kZeroVector});
    write_s32(rdram, craft + C::kState, C::kUnset);
    call(rdram, ctx, func_8006CF0C, {craft, static_cast<uint32_t>(C::kIdle)});
}

// Update: the body's update, a pending dismount, the mount decision, the driver's steering when
// one drives, and the surface probe.
GAME_FUNCTION(0x8006CC34, func_8006CC34) {
    const uint32_t craft = a0(ctx), dt_bits = a1(ctx);

    call(rdram, ctx, func_80080E80, {craft, dt_bits});
    if (read_u32(rdram, craft + C::kDismount) != 0) {
        call(rdram, ctx, func_80084AC4, {craft + C::kMount, static_cast<uint32_t>(MountRecord::kGettingOff)});
        write_u32(rdram, craft + C::kDismount, 0);
    }
    call(rdram, ctx, func_80084E14, {craft + C::kMount, dt_bits});
    if (follows_driver(rdram, craft)) {
        const float h0 = heading_of(rdram, ctx, craft + body_rows::kForward);
        const float v = dot(load_vec3(rdram, craft + GameObject::kVelocity), load_vec3(rdram, craft + GameObject::kLocalRotation));
        StackFrame frame(rdram, ctx, 32 + 8);
        const uint32_t heading = frame.at(32), speed = frame.at(36);
        call_with_stack(rdram, ctx, func_8006C5A0, {craft, 0u, 0u, dt_bits, f32_bits(h0), heading, speed});
        write_f32(rdram, craft + C::kThrust, 0.0f);
        write_f32(rdram, craft + C::kTurn, kit::clamped_quadratic_at(rdram, D::kFollowCurve, wrap(rdram, ctx, read_f32(rdram, heading) - h0)));
        call(rdram, ctx, func_8006CF0C, {craft, static_cast<uint32_t>(v < read_f32(rdram, speed) ? C::kDriving : C::kIdle)});
    }
    probe_surface(rdram, ctx, craft);
}

// Control notice: the actor base; losing control stops thrust and turn, then idles.
GAME_FUNCTION(0x8006CEC0, func_8006CEC0) {
    const uint32_t craft = a0(ctx), gained = a1(ctx), other = a2(ctx);
    call(rdram, ctx, func_8006C1E4, {craft, gained, other});
    if (gained == 0) {
        write_f32(rdram, craft + C::kThrust, 0.0f);
        write_f32(rdram, craft + C::kTurn, 0.0f);
        call(rdram, ctx, func_8006CF0C, {craft, static_cast<uint32_t>(C::kIdle)});
    }
}

// Drive-state setter (a1): the time of the change, the state's animation; nose-down stops
// thrust and turn.
GAME_FUNCTION(0x8006CF0C, func_8006CF0C) { change_state(rdram, ctx, a0(ctx), static_cast<int32_t>(a1(ctx))); }

// State animation and sound (a1: force), with the update path's constants.
GAME_FUNCTION(0x8006CF7C, func_8006CF7C) { animate(rdram, ctx, a0(ctx), a1(ctx) != 0, D::kUpdatePath); }

// Messages: being put somewhere (6) resets the surface probe and ends nose-down; the state
// animation's end (8) restarts it with its sound; then the actor base.
GAME_FUNCTION(0x8006D090, func_8006D090) {
    const uint32_t craft = a0(ctx), message = a1(ctx), argument = a2(ctx);
    if (message == ObjectMessage::kPositionSet && read_u32(rdram, argument) == craft) {
        write_s32(rdram, craft + C::kSurface, C::kNoSurface);
        if (state_of(rdram, craft) == C::kNoseDown) {
            change_state(rdram, ctx, craft, C::kIdle);
        }
    } else if (message == actor_messages::kTimelineEnded && argument == read_u32(rdram, craft + C::kRunningAnimation)) {
        animate(rdram, ctx, craft, true, D::kMessagePath);
    }
    call(rdram, ctx, func_8006C0E4, {craft, message, argument});
}

// Control input: the actor base; nose-down ignores the rest. Thrust and turn from the stick (or
// from the player's look while he looks around), then the drive state from A.
GAME_FUNCTION(0x8006D22C, func_8006D22C) {
    const uint32_t craft = a0(ctx), controller = a1(ctx), dt_bits = a2(ctx);

    call(rdram, ctx, func_8006C39C, {craft, controller, dt_bits});
    const int32_t state = state_of(rdram, craft);
    if (state == C::kNoseDown) {
        return;
    }
    float thrust = 0.0f, turn = 0.0f;
    if (look_blocks(rdram)) {
        const uint32_t rider = player_object(rdram);
        thrust = -read_f32(rdram, rider + MountedPlayer::kLookPitch) * read_f32(rdram, D::kFirstPersonThrust);
        StackFrame frame(rdram, ctx, 24 + 8);
        const uint32_t heading = frame.at(24), elevation = frame.at(28);
        call(rdram, ctx, func_80057B38, {craft + body_rows::kForward, heading, elevation});
        turn = read_f32(rdram, D::kFirstPersonTurn) *
               wrap(rdram, ctx, read_f32(rdram, rider + MountedPlayer::kLookYaw) - read_f32(rdram, heading));
    } else {
        const float x = read_f32(rdram, controller + ControllerState::kStickX);
        thrust = read_f32(rdram, controller + ControllerState::kStickY) * read_f32(rdram, D::kStickThrust);
        turn = read_f32(rdram, D::kStickTurn) * (-x * (x < 0.0f ? -x : x));
    }
    steer_value(rdram, ctx, craft, C::kThrust, thrust);
    steer_value(rdram, ctx, craft, C::kTurn, turn);

    int32_t next = state;
    const bool a_held = (held(rdram, controller) & buttons::kA) != 0;
    if (state == C::kBurst) {
        if (game_time(rdram) - read_f32(rdram, craft + C::kStateTime) > read_f32(rdram, D::kBurstLength)) {
            next = a_held ? C::kDriving : C::kIdle;
        }
    } else if (state == C::kIdle || state == C::kDriving) {
        if ((pressed(rdram, controller) & buttons::kA) != 0) {
            clear_pressed(rdram, ctx, controller, buttons::kA);
            next = C::kBurst;
        } else {
            next = a_held ? C::kDriving : C::kIdle;
        }
    }
    change_state(rdram, ctx, craft, next);
}

// Attachment force: the mount record's.
GAME_FUNCTION(0x8006D438, func_8006D438) {
    call(rdram, ctx, func_80085094, {a0(ctx) + C::kMount, a1(ctx), a2(ctx)});
}

// 1 while the mount pulls or pushes the body.
GAME_FUNCTION(0x8006D458, func_8006D458) {
    set_v0(ctx, call(rdram, ctx, func_80084A88, {a0(ctx) + C::kMount, a1(ctx)}));
}

// Camera target: the actor's placement with the craft's first word and kind.
GAME_FUNCTION(0x8006DA84, func_8006DA84) {
    const uint32_t craft = a0(ctx), dt_bits = a1(ctx), record = a2(ctx);
    call(rdram, ctx, func_8006C518, {craft, dt_bits, record});
    const uint32_t first = 40;
    write_u32(rdram, record + CameraPlacement::kWord00, first);
    write_s32(rdram, record + CameraPlacement::kKind, CameraPlacement::kKindTemplate);
}
