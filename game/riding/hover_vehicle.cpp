// The hover vehicle: a mountable actor held above the ground by four spring probes and driven
// toward the heading the stick asks. It rests while nobody steers it, powers up on gaining
// control and down on losing it; button C-up enters an aiming state that looks from an arm part,
// turns the vehicle and pitches the arm, and Z launches a separate controllable object from the
// arm's tip. A and B step a selector that two gauge parts show. Its parts are children found by
// id; a part the level lacks stays null and every use of it is skipped.
#include <cstdio>

#include "quorix/presentation.h"
#include "quorix_game/animation.h"
#include "quorix_game/graphics.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/world.h"
#include "riding/riding_private.h"

namespace quorix::game {
namespace {

using namespace riding_detail;
namespace H = HoverVehicle;
namespace D = hover_data;

int32_t state_of(const uint8_t* rdram, uint32_t vehicle) { return read_s32(rdram, vehicle + H::kState); }
uint32_t world_of(const uint8_t* rdram, uint32_t object) { return read_u32(rdram, object + GameObject::kWorld); }

void set_flag(uint8_t* rdram, uint32_t object, uint32_t bit, bool on) {
    if (object == 0) {
        return;
    }
    const uint32_t flags = read_u32(rdram, object + GameObject::kFlags);
    write_u32(rdram, object + GameObject::kFlags, on ? flags | bit : flags & ~bit);
}
void take_out(uint8_t* rdram, mivora_context* ctx, uint32_t vehicle, uint32_t object) {
    if (object != 0) {
        call(rdram, ctx, func_8008C590, {world_of(rdram, vehicle), object});
    }
}
void gauge(uint8_t* rdram, mivora_context* ctx, uint32_t gauge_part, uint32_t selector, uint32_t parameter_bits) {
    if (gauge_part != 0) {
        call(rdram, ctx, func_80068E40, {gauge_part, static_cast<uint32_t>(-1), selector, parameter_bits});
    }
}
void refresh_gauges(uint8_t* rdram, mivora_context* ctx, uint32_t vehicle, uint32_t parameter_bits) {
    const uint32_t selector = read_u32(rdram, vehicle + H::kSelector);
    gauge(rdram, ctx, read_u32(rdram, vehicle + H::kFirstGauge), selector, parameter_bits);
    gauge(rdram, ctx, read_u32(rdram, vehicle + H::kSecondGauge), selector, parameter_bits);
}

// A part by id through the class lookup; a missing one is named in the log.
uint32_t find_part(uint8_t* rdram, mivora_context* ctx, uint32_t vehicle, int32_t id) {
    const uint32_t found = part(rdram, ctx, vehicle, id);
    if (found == 0) {
        std::fprintf(stderr, "[riding] Hover vehicle 0x%08X has no part %d: its uses are skipped\n", vehicle, id);
    }
    return found;
}

void set_state(uint8_t* rdram, mivora_context* ctx, uint32_t vehicle, int32_t state) {
    call(rdram, ctx, func_8004CEB8, {vehicle, static_cast<uint32_t>(state)});
}

// The launch from the arm's tip: the launchable object takes control of itself, shows the
// selector and leaves along the arm.
void launch(uint8_t* rdram, mivora_context* ctx, uint32_t vehicle, uint32_t object) {
    const uint32_t selector = read_u32(rdram, vehicle + H::kSelector);
    call_class_slot(rdram, ctx, object, actor_slots::kControlNotice, {1u, 0u});
    call(rdram, ctx, func_80068E40, {object, static_cast<uint32_t>(-1), selector, f32_bits(1.0f)});
    write_u32(rdram, object + H::kLaunchedSelector, selector);
    const uint32_t arm = read_u32(rdram, vehicle + H::kArm);
    if (arm == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, 16 + 2 * Vec3f::kSize);
    const uint32_t p = frame.at(16), v = frame.at(28);
    call(rdram, ctx, func_8001FDB4, {arm, 0u, vehicle + H::kLaunchPoint, p});
    call_class_slot(rdram, ctx, object, ObjectClass::kSetPosition, {p});
    call_f(rdram, ctx, vec3f_scale, read_f32(rdram, D::kLaunchSpeed), {arm + body_rows::kForward, v});
    call_class_slot(rdram, ctx, object, ObjectClass::kSetVelocity, {v});
    call_class_slot(rdram, ctx, object, ObjectClass::kSetAngularVelocity, {math_data::kZeroVector});
}

void draw_spinner(uint8_t* rdram, mivora_context* ctx, uint32_t vehicle, uint32_t spinner, uint32_t camera,
                  uint32_t spin, uint32_t site) {
    if (spinner == 0) {
        return;
    }
    quorix_presentation_callsite(ctx, function_address::func_8001ECEC, site);
    call_with_stack(rdram, ctx, func_8001ECEC,
                    {spinner, spinner, camera, 0u, 0u, spin, read_u32(rdram, D::kDrawFactor),
                     read_u32(rdram, vehicle + GameObject::kDrawFactor)});
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::riding_detail;
namespace H = quorix::game::HoverVehicle;
namespace D = quorix::game::hover_data;

// Constructor: the actor's, at rest, the arm at its starting pitch.
GAME_FUNCTION(0x8004D0A4, func_8004D0A4) {
    const uint32_t vehicle = a0(ctx);
    call(rdram, ctx, func_8006C090, {vehicle, a1(ctx), a2(ctx)});
    write_s32(rdram, vehicle + H::kState, H::kRest);
    write_u32(rdram, vehicle + H::kArmPitch, read_u32(rdram, D::kStartPitch));
}

// Set-up: the probe points from the probe child (mirrored four ways), the parts by id, the mount
// record, the moments of inertia, the launchable object freed, and the selector at 4. A second
// probe child has no room in the table of four and is left as it is.
GAME_FUNCTION(0x8004C490, func_8004C490) {
    const uint32_t vehicle = a0(ctx);
    call(rdram, ctx, func_80083734, {vehicle});
    write_s32(rdram, vehicle + ControllableActor::kSeenMask, H::kSeenMask);
    write_s32(rdram, vehicle + H::kProbeCount, 0);

    for (int32_t i = read_s32(rdram, vehicle + GameObject::kChildCount) - 1; i >= 0; i--) {
        const uint32_t child =
            read_u32(rdram, read_u32(rdram, vehicle + GameObject::kChildren) + 4 * static_cast<uint32_t>(i));
        const int32_t id = read_s32(rdram, child + GameObject::kId);
        if (id == H::kArmId) {
            write_u32(rdram, vehicle + H::kArm, child);
        } else if (id == H::kProbeId) {
            if (read_s32(rdram, vehicle + H::kProbeCount) != 0) {
                std::fprintf(stderr, "[riding] Hover vehicle 0x%08X: a second probe child is ignored\n", vehicle);
                continue;
            }
            const Vec3 p = load_vec3(rdram, child + PointObject::kPoint);
            call(rdram, ctx, func_8008C590, {read_u32(rdram, vehicle + GameObject::kWorld), child});
            const Vec3 points[H::kMaxProbes] = {p, {-p[0], p[1], p[2]}, {p[0], -p[1], p[2]}, {-p[0], -p[1], p[2]}};
            for (const Vec3& point : points) {
                const int32_t n = read_s32(rdram, vehicle + H::kProbeCount);
                store_vec3(rdram, vehicle + H::kProbes + Vec3f::kSize * static_cast<uint32_t>(n), point);
                write_s32(rdram, vehicle + H::kProbeCount, n + 1);
            }
        }
    }
    const uint32_t approach = find_part(rdram, ctx, vehicle, H::kApproachId);
    const uint32_t seat = find_part(rdram, ctx, vehicle, H::kSeatId);
    const uint32_t frame_part = find_part(rdram, ctx, vehicle, H::kLaunchFrameId);
    const uint32_t launchable = find_part(rdram, ctx, vehicle, H::kLaunchableId);
    write_u32(rdram, vehicle + H::kLaunchable, launchable);
    if (frame_part != 0) {
        copy_words(rdram, vehicle + H::kLaunchPoint, frame_part + PointObject::kPoint, 3);
    }
    const uint32_t first_spinner = find_part(rdram, ctx, vehicle, H::kFirstSpinnerId);
    write_u32(rdram, vehicle + H::kFirstSpinner, first_spinner);
    set_flag(rdram, first_spinner, GameObject::kFlagHidden, true);
    const uint32_t second_spinner = find_part(rdram, ctx, vehicle, H::kSecondSpinnerId);
    write_u32(rdram, vehicle + H::kSecondSpinner, second_spinner);
    set_flag(rdram, second_spinner, GameObject::kFlagHidden, true);
    const uint32_t timeline = find_part(rdram, ctx, vehicle, H::kTimelineId);
    write_u32(rdram, vehicle + H::kTimeline, timeline);
    if (timeline != 0) {
        call(rdram, ctx, func_80050B78, {timeline, vehicle});
    }
    const uint32_t distant = find_part(rdram, ctx, vehicle, H::kDistantId);
    write_u32(rdram, vehicle + H::kDistantPart, distant);
    take_out(rdram, ctx, vehicle, distant);
    const uint32_t first_gauge = find_part(rdram, ctx, vehicle, H::kFirstGaugeId);
    write_u32(rdram, vehicle + H::kFirstGauge, first_gauge);
    take_out(rdram, ctx, vehicle, first_gauge);
    write_u32(rdram, vehicle + H::kSecondGauge, find_part(rdram, ctx, vehicle, H::kSecondGaugeId));

    if (approach != 0 && seat != 0) {
        call_with_stack(rdram, ctx, func_80084A00, {vehicle + H::kMount, vehicle, approach, seat, math_data::kZeroVector});
    }
    take_out(rdram, ctx, vehicle, frame_part);
    const float factor = read_f32(rdram, D::kInertiaFactor);
    write_f32(rdram, vehicle + PhysicsBody::kInertia, read_f32(rdram, vehicle + PhysicsBody::kInertia) * factor);
    write_f32(rdram, vehicle + PhysicsBody::kInertia + 4, read_f32(rdram, vehicle + PhysicsBody::kInertia + 4) * factor);
    if (launchable != 0) {
        call_class_slot(rdram, ctx, launchable, actor_slots::kReparent, {0u});
        call_with_stack(rdram, ctx, func_80081FB8, {launchable, 0u, 0u, 0u, 0u});
    }
    write_s32(rdram, vehicle + H::kSelector, H::kStartSelector);
    call(rdram, ctx, func_8004D294, {vehicle});
}

// Gauge refresh: both gauges show the selector with the set-up's parameter.
GAME_FUNCTION(0x8004D294, func_8004D294) {
    const uint32_t vehicle = a0(ctx);
    refresh_gauges(rdram, ctx, vehicle, read_u32(rdram, D::kGaugeStart));
}

// State setter (a1): leaving the aiming state takes its camera request off and hides its gauge;
// powering up or down sets the spinning parts' timeline rate; entering the aiming state puts the
// camera on the arm and shows its gauge. The same state changes nothing.
GAME_FUNCTION(0x8004CEB8, func_8004CEB8) {
    const uint32_t vehicle = a0(ctx);
    const int32_t next = static_cast<int32_t>(a1(ctx));

    const int32_t old = state_of(rdram, vehicle);
    if (next == old) {
        return;
    }
    const uint32_t arm = read_u32(rdram, vehicle + H::kArm);
    const uint32_t first_gauge = read_u32(rdram, vehicle + H::kFirstGauge), second_gauge = read_u32(rdram, vehicle + H::kSecondGauge);
    if (old == H::kAiming) {
        const uint32_t all_four = 15;
        call_with_stack(rdram, ctx, func_8003C584,
                        {CameraRecord::kAddress, all_four, static_cast<uint32_t>(H::kAimPriority), D::kAimView, arm, 0u});
        plain_sound(rdram, ctx, H::kAimSound);
        take_out(rdram, ctx, vehicle, first_gauge);
        write_u32(rdram, vehicle + H::kArmPitch, read_u32(rdram, D::kAimEndPitch));
        set_flag(rdram, second_gauge, GameObject::kFlagHidden, false);
    }
    write_s32(rdram, vehicle + H::kState, next);
    if (next == H::kPowerUp || next == H::kPowerDown) {
        const uint32_t rate = read_u32(rdram, next == H::kPowerUp ? D::kPowerUpRate : D::kPowerDownRate);
        const uint32_t timeline = read_u32(rdram, vehicle + H::kTimeline);
        for (uint32_t field : {H::kFirstSpinner, H::kSecondSpinner}) {
            const uint32_t spinner = read_u32(rdram, vehicle + field);
            if (timeline != 0 && spinner != 0) {
                call_with_stack(rdram, ctx, func_80024938, {timeline, spinner, 1u, 0u, rate});
            }
        }
    } else if (next == H::kAiming) {
        store_vec3(rdram, D::kAimOffset, {D::kAimOffsetX, 0.0f, 0.0f});
        call_with_stack(rdram, ctx, func_8003C434,
                        {CameraRecord::kAddress, static_cast<uint32_t>(H::kAimPriority), D::kAimView, arm, 0u});
        plain_sound(rdram, ctx, H::kAimSound);
        write_f32(rdram, vehicle + H::kDrive, 0.0f);
        if (first_gauge != 0) {
            call(rdram, ctx, func_8008C148, {world_of(rdram, vehicle), first_gauge});
        }
        set_flag(rdram, second_gauge, GameObject::kFlagHidden, true);
    }
}

// Control notice: the actor base; no drive, the wanted heading where it points; gaining powers
// up, losing lets the engine go, powers down and drops the arm.
GAME_FUNCTION(0x8004D1F8, func_8004D1F8) {
    const uint32_t vehicle = a0(ctx), gained = a1(ctx), other = a2(ctx);
    call(rdram, ctx, func_8006C1E4, {vehicle, gained, other});
    write_f32(rdram, vehicle + H::kDrive, 0.0f);
    write_f32(rdram, vehicle + H::kWantedHeading, heading_of(rdram, ctx, vehicle + body_rows::kForward));
    if (gained != 0) {
        set_state(rdram, ctx, vehicle, H::kPowerUp);
        return;
    }
    call(rdram, ctx, func_800904E4, {vehicle + H::kEngine});
    call(rdram, ctx, func_8006C1E4, {vehicle, 0u, other});
    set_state(rdram, ctx, vehicle, H::kPowerDown);
    write_u32(rdram, vehicle + H::kArmPitch, read_u32(rdram, D::kLostPitch));
}

// Messages: the actor base first; a set rotation (7) resets both headings; the spinning parts'
// timeline ending (8) completes powering up or down.
GAME_FUNCTION(0x8004D87C, func_8004D87C) {
    const uint32_t vehicle = a0(ctx), message = a1(ctx), argument = a2(ctx);
    call(rdram, ctx, func_8006C0E4, {vehicle, message, argument});
    if (message == ObjectMessage::kRotationSet) {
        const float heading = heading_of(rdram, ctx, vehicle + GameObject::kLocalRotation);
        write_f32(rdram, vehicle + H::kHeading, heading);
        write_f32(rdram, vehicle + H::kWantedHeading, heading);
    } else if (message == actor_messages::kTimelineEnded) {
        const int32_t state = state_of(rdram, vehicle);
        if (state == H::kPowerUp) {
            set_state(rdram, ctx, vehicle, H::kHovering);
        } else if (state == H::kPowerDown) {
            set_state(rdram, ctx, vehicle, H::kRest);
        }
    }
}

// Control input: aiming turns the vehicle and pitches the arm, otherwise the stick drives; the
// engine sound follows the speed; Z launches, the C buttons enter and leave aiming, A and B step
// the selector.
GAME_FUNCTION(0x8004D2F0, func_8004D2F0) {
    const uint32_t vehicle = a0(ctx), controller = a1(ctx), dt_bits = a2(ctx);
    const float dt = bits_f32(dt_bits);

    call(rdram, ctx, func_8006C39C, {vehicle, controller, dt_bits});
    const float h = heading_of(rdram, ctx, vehicle + body_rows::kForward);
    write_f32(rdram, vehicle + H::kHeading, h);
    const float x = read_f32(rdram, controller + ControllerState::kStickX);
    const float y = read_f32(rdram, controller + ControllerState::kStickY);
    if (state_of(rdram, vehicle) == H::kAiming) {
        write_f32(rdram, vehicle + H::kDrive, 0.0f);
        const float ax = x < 0.0f ? -x : x, ay = y < 0.0f ? -y : y;
        write_f32(rdram, vehicle + H::kWantedHeading, wrap(rdram, ctx, h - dt * x * ax * read_f32(rdram, D::kTurnGain)));
        float pitch = read_f32(rdram, vehicle + H::kArmPitch) + dt * y * ay * read_f32(rdram, D::kPitchGain);
        if (pitch > read_f32(rdram, D::kPitchHigh)) {
            pitch = read_f32(rdram, D::kPitchHigh);
        }
        if (pitch < read_f32(rdram, D::kPitchLow)) {
            pitch = read_f32(rdram, D::kPitchLow);
        }
        write_f32(rdram, vehicle + H::kArmPitch, pitch);
    } else {
        if (!follows_driver(rdram, vehicle)) {
            const float drive = read_f32(rdram, controller + ControllerState::kMagnitude) * read_f32(rdram, D::kDriveGain);
            write_f32(rdram, vehicle + H::kDrive, drive);
            if (drive > 0.0f) {
                call(rdram, ctx, func_8003C364, {CameraRecord::kAddress, controller, vehicle + H::kWantedHeading});
            }
        }
        set_state(rdram, ctx, vehicle, read_f32(rdram, vehicle + H::kDrive) > 0.0f ? H::kDriving : H::kHovering);
    }

    const Vec3 velocity = load_vec3(rdram, vehicle + GameObject::kVelocity);
    const float q = dot(velocity, velocity) / read_f32(rdram, D::kSoundDivisor);
    const uint32_t engine = read_u32(rdram, vehicle + H::kEngine);
    if (engine != 0) {
        const double volume = static_cast<double>(q) * read_f64(rdram, D::kVolumeScale) + read_f64(rdram, D::kVolumeBias);
        const double pitch = static_cast<double>(q) * static_cast<double>(read_f32(rdram, D::kPitchFactor)) -
                             read_f64(rdram, D::kPitchBias);
        call(rdram, ctx, func_80091068, {engine, f32_bits(static_cast<float>(volume))});
        call(rdram, ctx, func_80091060, {engine, f32_bits(static_cast<float>(pitch))});
    } else {
        write_u32(rdram, vehicle + H::kEngine,
                  positional_sound(rdram, ctx, read_u32(rdram, vehicle + GameObject::kWorld), H::kEngineSound, 1, vehicle,
                                   read_u32(rdram, D::kSoundFar), read_u32(rdram, D::kSoundNear), f32_bits(0.0f)));
    }
    clear_body_flags(rdram, vehicle, PhysicsBody::kFlagSettled);

    const uint32_t launchable = read_u32(rdram, vehicle + H::kLaunchable);
    if ((pressed(rdram, controller) & buttons::kZ) != 0 && launchable != 0 &&
        call(rdram, ctx, func_800830C0, {launchable}) == 0) {
        plain_sound(rdram, ctx, H::kLaunchSound);
        clear_pressed(rdram, ctx, controller, buttons::kZ);
        launch(rdram, ctx, vehicle, launchable);
    }
    if (state_of(rdram, vehicle) == H::kAiming) {
        if ((pressed(rdram, controller) & buttons::kAllC) != 0) {
            clear_pressed(rdram, ctx, controller, buttons::kAllC);
            set_state(rdram, ctx, vehicle, H::kHovering);
        }
    } else if ((pressed(rdram, controller) & buttons::kCUp) != 0) {
        clear_pressed(rdram, ctx, controller, buttons::kCUp);
        set_state(rdram, ctx, vehicle, H::kAiming);
    }
    int32_t selector = read_s32(rdram, vehicle + H::kSelector);
    bool stepped = false;
    if ((pressed(rdram, controller) & buttons::kA) != 0) {
        clear_pressed(rdram, ctx, controller, buttons::kA);
        selector = selector + 1 == H::kSelectorStates ? 0 : selector + 1;
        stepped = true;
    } else if ((pressed(rdram, controller) & buttons::kB) != 0) {
        clear_pressed(rdram, ctx, controller, buttons::kB);
        selector = selector - 1 < 0 ? H::kSelectorStates - 1 : selector - 1;
        stepped = true;
    }
    if (stepped) {
        write_s32(rdram, vehicle + H::kSelector, selector);
        refresh_gauges(rdram, ctx, vehicle, f32_bits(1.0f));
    }
}

MOD_PROTECTED(func_8004D0FC);
// Draw: the standard draw, and when drawn the two spinning parts turned against each other by
// the spin angle and the distance-drawn part.
GAME_FUNCTION(0x8004D0FC, func_8004D0FC) {
    const uint32_t vehicle = a0(ctx), camera = a1(ctx);
    call(rdram, ctx, func_800261D0, {vehicle, camera});
    if ((read_u32(rdram, vehicle + GameObject::kFlags) & GameObject::kFlagDrawn) == 0) {
        return;
    }
    StackFrame frame(rdram, ctx, 32 + 2 * Mtx3f::kSize);
    const uint32_t spin = frame.at(32), reversed = frame.at(68);
    rotation(rdram, ctx, kReferenceAxisB, read_f32(rdram, vehicle + H::kSpin), spin);
    draw_spinner(rdram, ctx, vehicle, read_u32(rdram, vehicle + H::kFirstSpinner), camera, spin, D::kFirstSpinnerSite);
    call(rdram, ctx, mtx3f_transpose, {spin, reversed});
    draw_spinner(rdram, ctx, vehicle, read_u32(rdram, vehicle + H::kSecondSpinner), camera, reversed, D::kSecondSpinnerSite);
    const uint32_t distant = read_u32(rdram, vehicle + H::kDistantPart);
    if (distant != 0) {
        call_with_stack(rdram, ctx, func_8007C3F4,
                        {camera, world_of(rdram, vehicle), vehicle, read_u32(rdram, D::kDrawFactor),
                         read_u32(rdram, D::kDistantFactor), distant});
    }
}

// Camera target: the actor's placement and the vehicle's camera block.
GAME_FUNCTION(0x8004D91C, func_8004D91C) {
    const uint32_t vehicle = a0(ctx), dt_bits = a1(ctx), record = a2(ctx);
    call(rdram, ctx, func_8006C518, {vehicle, dt_bits, record});
    camera_template(rdram, record, 2, D::kCameraBlock, D::kCameraBlockBytes, PlacementRecord::kKindBody);
    write_u32(rdram, record + CameraPlacement::kWord18, read_u32(rdram, D::kCameraFactor));
}

// Attachment force: the mount record's.
GAME_FUNCTION(0x8004D0DC, func_8004D0DC) {
    call(rdram, ctx, func_80085094, {a0(ctx) + H::kMount, a1(ctx), a2(ctx)});
}

// 1 while the mount pulls or pushes the body, or for the launchable object.
GAME_FUNCTION(0x8004D058, func_8004D058) {
    const uint32_t vehicle = a0(ctx), body = a1(ctx);
    const bool pulled = call(rdram, ctx, func_80084A88, {vehicle + H::kMount, body}) != 0;
    set_v0(ctx, pulled || body == read_u32(rdram, vehicle + H::kLaunchable) ? 1u : 0u);
}
