// The two mounts that carry the player: a healing seat, which heals it one point at a time while
// it sits, and a hover craft, a controllable actor the player drives over the ground. Both keep a
// PlayerModeRecord inside the object for the mounting code.
#include "quorix_game/animation.h"
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/data.h"
#include "quorix_game/graphics.h"
#include "quorix_game/hud.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/matrix.h"
#include "quorix_game/menu.h"
#include "quorix_game/physics.h"
#include "quorix_game/props.h"
#include "quorix_game/rate_ramps.h"
#include "quorix_game/save.h"
#include "quorix_game/sound.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"

using namespace quorix::game;
using namespace quorix::game::kit;
namespace H = quorix::game::HoverCraft;
namespace Mount = quorix::game::neighbour::PlayerModeRecord;
namespace Player = quorix::game::neighbour::PlayerFields;

namespace {

constexpr uint32_t kBit31 = 0x80000000u;

void clear_bit31(uint8_t* rdram, uint32_t object) {
    write_u32(rdram, object + PhysicsBody::kSolverFlags, read_u32(rdram, object + PhysicsBody::kSolverFlags) & ~kBit31);
}
int32_t mount_mode(const uint8_t* rdram, uint32_t record) { return read_s32(rdram, record + Mount::kMode); }

// Mounting through the record: a0 becomes the record, a1 to a3 pass unchanged.
void forward_mounting(uint8_t* rdram, mivora_context* ctx, uint32_t record_offset) {
    ctx->r4 = sign_extend(a0(ctx) + record_offset);
    func_80085094(rdram, ctx);
}

float craft_heading(uint8_t* rdram, mivora_context* ctx, uint32_t craft) {
    return call_ff(rdram, ctx, func_8009990C, read_f32(rdram, craft + GameObject::kWorldRotation + 4),
                   read_f32(rdram, craft + GameObject::kWorldRotation));
}

// The craft's timeline for a state: mounting and dismounting have their own, the resting state
// none, the driving states the ordinary one. A missing mounting or dismounting timeline moves the
// state on (to driving, to resting).
uint32_t timeline_for(const uint8_t* rdram, uint32_t craft, int32_t& state) {
    if (state == H::kMounting) {
        const uint32_t t = read_u32(rdram, craft + H::kMountTimeline);
        if (t != 0) return t;
        state = H::kDriving;
    } else if (state == H::kDismounting) {
        const uint32_t t = read_u32(rdram, craft + H::kDismountTimeline);
        if (t != 0) return t;
        state = H::kResting;
    }
    return state == H::kResting ? 0 : read_u32(rdram, craft + H::kTimeline);
}

// A quadratic of three f32 at `coefficients`, clamped to the two f32 at `limits`.
float clamped(const uint8_t* rdram, uint32_t coefficients, uint32_t limits, float x) {
    return clamp(quadratic_at(rdram, coefficients, x), read_f32(rdram, limits), read_f32(rdram, limits + 4));
}

// The approach of func_80098AE0 from the current value to the target over dt with three rates.
float approach(uint8_t* rdram, mivora_context* ctx, float current, float target, float dt, uint32_t rates) {
    StackFrame frame(rdram, ctx, 0x18);
    write_u32(rdram, frame.at(0x10), read_u32(rdram, rates + 4));
    write_u32(rdram, frame.at(0x14), read_u32(rdram, rates + 8));
    ctx->r6 = sign_extend(f32_bits(dt));
    ctx->r7 = sign_extend(read_u32(rdram, rates));
    return call_ff(rdram, ctx, func_80098AE0, current, target);
}

} // namespace

// ---- Healing seat ----

// Set-up (a0 seat): the body set-up, the mount record with the parts 211 and 212, one link.
GAME_FUNCTION(0x8002B2F4, func_8002B2F4) {
    const uint32_t seat = a0(ctx);
    call(rdram, ctx, func_80083734, {seat});
    const uint32_t a = call_class_slot(rdram, ctx, seat, ObjectClass::kLookup, {static_cast<uint32_t>(Seat::kPartA)});
    const uint32_t b = call_class_slot(rdram, ctx, seat, ObjectClass::kLookup, {static_cast<uint32_t>(Seat::kPartB)});
    call_with_stack(rdram, ctx, func_80084A00, {seat + Seat::kMount, seat, a, b, math_data::kZeroVector});
    call(rdram, ctx, func_80050E24, {seat, 1, seat_data::kBinding});
}

// Update (a0 seat, a1 f32 dt): the body update, the mount service, and the seat's hint once per
// save when the player comes near.
GAME_FUNCTION(0x8002B384, func_8002B384) {
    const uint32_t seat = a0(ctx), dt = a1(ctx);
    call(rdram, ctx, func_80080E80, {seat, dt});
    call(rdram, ctx, func_80084E14, {seat + Seat::kMount, dt});
    if ((read_u32(rdram, prop_progress::kPackedWord) & seat_data::kHintBit) != 0) {
        return;
    }
    const uint32_t player = read_u32(rdram, menu_words::kPlayerObject);
    if (player != 0 && length(sub(load_vec3(rdram, player + GameObject::kWorldPosition),
                                  load_vec3(rdram, seat + GameObject::kLocalPosition))) < read_f32(rdram, seat_data::kHintDistance)) {
        call_with_stack(rdram, ctx, func_8007A2BC,
                        {hud::kMessageBox, static_cast<uint32_t>(seat_data::kHintMessage), 0, 0, f32_bits(0.0f)});
        write_u32(rdram, prop_progress::kPackedWord, read_u32(rdram, prop_progress::kPackedWord) | seat_data::kHintBit);
    }
}

// Mounting slots (a0 seat or craft, further arguments passed on to the record's mounting).
GAME_FUNCTION(0x8002B434, func_8002B434) { forward_mounting(rdram, ctx, Seat::kMount); }
GAME_FUNCTION(0x8002FB6C, func_8002FB6C) { forward_mounting(rdram, ctx, H::kMount); }

// Mode tests (a0 object, a1 other -> v0): the record's answer; the seat also lets a fixed pair
// interact.
GAME_FUNCTION(0x8002B454, func_8002B454) {
    const uint32_t seat = a0(ctx), other = a1(ctx);
    if (call(rdram, ctx, func_80084A88, {seat + Seat::kMount, other}) != 0) {
        set_v0(ctx, 1);
        return;
    }
    set_v0(ctx, call(rdram, ctx, func_800800F0, {seat, other}));
}
GAME_FUNCTION(0x8002FB8C, func_8002FB8C) {
    set_v0(ctx, call(rdram, ctx, func_80084A88, {a0(ctx) + H::kMount, a1(ctx)}));
}

// Seat messages (a0 seat, a1 message, a2 argument): the actor handler first; message 10 heals one
// point (the player gets up at full health); message 13 for the seated timeline restarts it while
// the player sits.
GAME_FUNCTION(0x8002B4A0, func_8002B4A0) {
    const uint32_t seat = a0(ctx), message = a1(ctx), argument = a2(ctx);
    call(rdram, ctx, func_8006C0E4, {seat, message, argument});
    const uint32_t record = seat + Seat::kMount;
    if (message == PropMessage::kHealed) {
        call(rdram, ctx, func_8002A86C, {1, 0});
        call(rdram, ctx, play_sound, {static_cast<uint32_t>(seat_data::kHealSound), 0, 128, 128});
        if (read_s32(rdram, progress::kHealth) == read_s32(rdram, progress::kMaxHealth) &&
            mount_mode(rdram, record) == Mount::kModeSeated) {
            call(rdram, ctx, func_80084AC4, {record, static_cast<uint32_t>(Mount::kModeGetUp)});
        }
    } else if (message == PropMessage::kTimelineStopped && read_s32(rdram, argument + 4) == 3) {
        const uint32_t timeline = read_u32(rdram, seat + Seat::kSeatedTimeline);
        call(rdram, ctx, func_80024BF8, {timeline, seat});
        if (mount_mode(rdram, record) == Mount::kModeSeated) {
            call(rdram, ctx, func_800249EC, {timeline, seat, static_cast<uint32_t>(-1), read_u32(rdram, seat_data::kSeatedRate)});
            call(rdram, ctx, func_8002A86C, {0, 0});
        }
    }
}

// ---- Hover craft ----

// Load slot (a0 craft, a1, a2 for the model loader): the defaults, the model, five links, the
// mount record with the two mount points, then resting.
GAME_FUNCTION(0x8002F690, func_8002F690) {
    const uint32_t craft = a0(ctx), cursor = a1(ctx), record = a2(ctx);
    write_s32(rdram, craft + H::kWord244, 128);
    write_u32(rdram, craft + PhysicsBody::kSolverFlags,
              (read_u32(rdram, craft + PhysicsBody::kSolverFlags) & ~H::kLoadFlagsMask) | H::kLoadFlags);
    call(rdram, ctx, func_800875E8, {craft, cursor, record});
    call(rdram, ctx, func_80050E24, {craft, static_cast<uint32_t>(hover_data::kBindingEntries), hover_data::kBinding});
    call_with_stack(rdram, ctx, func_80084A00,
                    {craft + H::kMount, craft, read_u32(rdram, craft + H::kMountPointA), read_u32(rdram, craft + H::kMountPointB),
                     math_data::kZeroVector});
    write_s32(rdram, craft + H::kState, -1);
    call(rdram, ctx, func_8002FC9C, {craft, static_cast<uint32_t>(H::kResting)});
}

// State setter (a0 craft, a1 state -> v0 1 when it was the state already): the state value, the
// state's timeline started when it differs from the running one.
GAME_FUNCTION(0x8002FC9C, func_8002FC9C) {
    const uint32_t craft = a0(ctx);
    auto state = static_cast<int32_t>(a1(ctx));
    if (state == read_s32(rdram, craft + H::kState)) {
        set_v0(ctx, 1);
        return;
    }
    const uint32_t timeline = timeline_for(rdram, craft, state);
    float value = 0.0f;
    if (state == H::kBoost) value = read_f32(rdram, hover_data::kBoostValue);
    if (state == H::kReverse) value = read_f32(rdram, hover_data::kReverseValue);
    write_f32(rdram, craft + H::kStateValue, value);
    write_s32(rdram, craft + H::kState, state);
    write_f32(rdram, craft + H::kStateTime, game_time(rdram));
    if (timeline != read_u32(rdram, craft + H::kRunning)) {
        call_with_stack(rdram, ctx, func_80024C80,
                        {timeline, craft, static_cast<uint32_t>(-1), f32_bits(0.0f), read_u32(rdram, hover_data::kTimelineRate),
                         craft + H::kRunning});
    }
    clear_bit31(rdram, craft);
    set_v0(ctx, 0);
}

// Craft messages (a0 craft, a1 message, a2 argument): the end of the mounting or dismounting
// timeline moves on; then the actor handler.
GAME_FUNCTION(0x8002FBAC, func_8002FBAC) {
    const uint32_t craft = a0(ctx), message = a1(ctx), argument = a2(ctx);
    if (message == PropMessage::kTimelineEnded) {
        const auto state = read_s32(rdram, craft + H::kState);
        if (state == H::kMounting) call(rdram, ctx, func_8002FC9C, {craft, static_cast<uint32_t>(H::kDriving)});
        if (state == H::kDismounting) call(rdram, ctx, func_8002FC9C, {craft, static_cast<uint32_t>(H::kResting)});
    }
    call(rdram, ctx, func_8006C0E4, {craft, message, argument});
}

// Control change (a0 craft, a1 gained, a2 other): losing control stops the commands and the engine
// and dismounts; gaining it mounts.
GAME_FUNCTION(0x8002FC2C, func_8002FC2C) {
    const uint32_t craft = a0(ctx), gained = a1(ctx);
    call(rdram, ctx, func_8006C1E4, {craft, gained, a2(ctx)});
    if (gained == 0) {
        zero_words(rdram, craft + H::kTurn, 3);
        write_f32(rdram, craft + H::kStateValue, 0.0f);
        call(rdram, ctx, func_800904E4, {craft + H::kEngine});
        call(rdram, ctx, func_8002FC9C, {craft, static_cast<uint32_t>(H::kDismounting)});
    } else {
        call(rdram, ctx, func_8002FC9C, {craft, static_cast<uint32_t>(H::kMounting)});
    }
}

// Update (a0 craft, a1 f32 dt): the mount service, then the body update.
GAME_FUNCTION(0x8002FDB4, func_8002FDB4) {
    const uint32_t craft = a0(ctx), dt = a1(ctx);
    call(rdram, ctx, func_80084E14, {craft + H::kMount, dt});
    call(rdram, ctx, func_80080E80, {craft, dt});
}

// Hover physics (a0 craft, a1 f32 dt), each world step: the default force, a lift by the ground
// the probe below finds, the turn towards the commanded heading, pitch and roll, and the drag.
GAME_FUNCTION(0x8002F724, func_8002F724) {
    const uint32_t craft = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    call(rdram, ctx, func_8008080C, {craft, a1(ctx)});
    StackFrame frame(rdram, ctx, 0x1C0);
    const uint32_t end = frame.at(0x20), hit = frame.at(0x2C), normal = frame.at(0x38), target_v = frame.at(0x44),
                   damper = frame.at(0x50), p = frame.at(0x5C), q = frame.at(0x80), rotation = frame.at(0xA4),
                   spin = frame.at(0xC8), local = frame.at(0xD4), near = frame.at(0xE0);
    const Vec3 pos = load_vec3(rdram, craft + GameObject::kWorldPosition);
    const Vec3 up = load_vec3(rdram, kUnitZ);
    store_vec3(rdram, end, sub(scale(pos, read_f32(rdram, hover_data::kProbeScale)), scale(up, 2.0f)));
    const float end_z = read_f32(rdram, end + Vec3f::kZ);
    const uint32_t n = call(rdram, ctx, func_8007BA10, {craft, f32_bits(end_z), static_cast<uint32_t>(hover_data::kNearBodies), near});
    if (call_with_stack(rdram, ctx, func_80049130, {0, craft + GameObject::kWorldPosition, end, n, near, hit, normal}) != 0) {
        // The ratio measures the hit from the probe's lower end (the probe starts at the craft,
        // so measured from there its denominator would be 0).
        const float r = (read_f32(rdram, hit + Vec3f::kZ) - end_z) / (pos[2] - end_z);
        const float lift = clamp(quadratic_at(rdram, hover_data::kLiftPolynomial, r), read_f32(rdram, math_data::kDistanceValueLow),
                                 read_f32(rdram, math_data::kDistanceValueHigh));
        call(rdram, ctx, func_8009AF20, {craft + GameObject::kVelocity, normal, target_v});
        store_vec3(rdram, target_v, add(load_vec3(rdram, target_v), scale(load_vec3(rdram, hover_data::kLiftA), lift)));
        store_vec3(rdram, damper, scale(load_vec3(rdram, hover_data::kLiftB), lift));
        call_with_stack(rdram, ctx, func_80080500, {craft, 0, 0, target_v, damper, f32_bits(dt)});
    }
    call_ff(rdram, ctx, func_80057BAC, craft_heading(rdram, ctx, craft), read_f32(rdram, craft + H::kPitch), {p});
    call_f(rdram, ctx, mtx3f_rotate_axis, read_f32(rdram, craft + H::kRoll), {kUnitX, q});
    call(rdram, ctx, mtx3f_concat, {p, q, rotation});
    store_vec3(rdram, spin, scale(up, read_f32(rdram, craft + H::kTurn)));
    call_with_stack(rdram, ctx, func_80080684,
                    {craft, rotation, read_u32(rdram, craft + PhysicsBody::kRotationSpring), spin,
                     read_u32(rdram, craft + PhysicsBody::kAngularDamper), f32_bits(dt)});

    call(rdram, ctx, vec3f_transpose_rotate, {craft + GameObject::kWorldRotation, craft + GameObject::kVelocity, local});
    Vec3 v = load_vec3(rdram, local);
    const float value = read_f32(rdram, craft + H::kStateValue);
    v[0] = v[0] - value;
    const auto state = read_s32(rdram, craft + H::kState);
    uint32_t rows[3] = {hover_data::kDragRows, hover_data::kDragRows + 12, hover_data::kDragRows + 24};
    if (state == H::kBrake) rows[0] = hover_data::kDragBrake;
    if (state == H::kBoost || state == H::kReverse) rows[0] = hover_data::kDragBoost;
    for (int k = 0; k < 3; k++) v[k] = v[k] - quadratic_at(rdram, rows[k], v[k]) * dt;
    v[0] = v[0] + value;
    v[2] = v[2] + clamped(rdram, hover_data::kRiseTerm, hover_data::kRiseLimits, v[0]) * dt;
    store_vec3(rdram, local, v);
    call(rdram, ctx, vec3f_rotate, {craft + GameObject::kWorldRotation, local, target_v});
    call_class_slot(rdram, ctx, craft, ObjectClass::kSetVelocity, {target_v});
}

// Driving (a0 craft, a1 ControllerState, a2 f32 dt) while the craft is the controlled actor: the
// engine sound by speed, the drive state by the buttons, and the turn, pitch and roll commands
// from the stick (or from the player's look while it looks around).
GAME_FUNCTION(0x8002FDF8, func_8002FDF8) {
    const uint32_t craft = a0(ctx), controller = a1(ctx);
    const float dt = bits_f32(a2(ctx));
    call(rdram, ctx, func_8006C39C, {craft, controller, a2(ctx)});
    const float v = dot(load_vec3(rdram, craft + GameObject::kVelocity), load_vec3(rdram, craft + GameObject::kWorldRotation));
    float e = std::fabs(v) / read_f32(rdram, hover_data::kEngineScale);
    if (static_cast<double>(e) > read_f64(rdram, hover_data::kEngineCap)) e = read_f32(rdram, hover_data::kEngineCapped);

    const uint32_t emitter = read_u32(rdram, craft + H::kEngine);
    if (emitter == 0) {
        write_u32(rdram, craft + H::kEngine,
                  call_with_stack(rdram, ctx, func_8009067C,
                                  {world_of(rdram, craft), static_cast<uint32_t>(hover_data::kEngineSound), 1, craft,
                                   read_u32(rdram, hover_data::kEngineFar), read_u32(rdram, hover_data::kEngineNear), 0}));
    } else {
        const auto volume = static_cast<float>(static_cast<double>(e) + read_f64(rdram, hover_data::kVolumeOffset));
        call(rdram, ctx, func_80091068, {emitter, f32_bits(volume)});
        const auto pitch = static_cast<float>(static_cast<double>(e * read_f32(rdram, hover_data::kPitchScale)) -
                                              read_f64(rdram, hover_data::kPitchOffset));
        call(rdram, ctx, func_80091060, {emitter, f32_bits(pitch)});
    }

    auto state = read_s32(rdram, craft + H::kState);
    if (state >= H::kResting && state <= H::kDriving) {
        const uint16_t held = read_u16(rdram, controller + ControllerState::kHeld);
        const uint16_t pressed = read_u16(rdram, controller + ControllerState::kPressed);
        int32_t next;
        if ((held & 0x8000) != 0) {
            next = H::kBoost;
        } else if ((held & 0x4000) != 0) {
            if (v < read_f32(rdram, hover_data::kReverseBelow)) {
                if (read_f32(rdram, controller + ControllerState::kStickY) < read_f32(rdram, hover_data::kPullBack) ||
                    (pressed & 0x4000) != 0 || state == H::kReverse) {
                    call(rdram, ctx, clear_buttons_pressed, {controller, 0x4000});
                    next = H::kReverse;
                } else {
                    next = H::kBrake;
                }
            } else {
                next = H::kBrake;
            }
        } else {
            next = H::kDriving;
        }
        if (next != state) {
            float value = 0.0f;
            if (next == H::kBoost) value = read_f32(rdram, hover_data::kBoostChoice);
            if (next == H::kReverse) value = read_f32(rdram, hover_data::kReverseChoice);
            write_f32(rdram, craft + H::kStateValue, value);
            const uint32_t timeline = timeline_for(rdram, craft, next);
            write_s32(rdram, craft + H::kState, next);
            write_f32(rdram, craft + H::kStateTime, game_time(rdram));
            call_with_stack(rdram, ctx, func_80024C80,
                            {timeline, craft, static_cast<uint32_t>(-1), f32_bits(0.0f), read_u32(rdram, hover_data::kChoiceRate),
                             craft + H::kRunning});
            state = next;
        }
    }

    float m;
    const uint32_t player = read_u32(rdram, menu_words::kPlayerObject);
    if (player != 0 && read_s32(rdram, player + Player::kFirstPerson) != 0) {
        write_f32(rdram, craft + H::kStickX, 0.0f);
        write_f32(rdram, craft + H::kStickY, 0.0f);
        write_f32(rdram, craft + H::kRoll, 0.0f);
        write_f32(rdram, craft + H::kPitch, -read_f32(rdram, player + Player::kLookPitch) * read_f32(rdram, hover_data::kLookPitch));
        write_f32(rdram, craft + H::kTurn,
                  call_f(rdram, ctx, func_80098900, read_f32(rdram, player + Player::kLookYaw) - craft_heading(rdram, ctx, craft)) *
                      read_f32(rdram, hover_data::kLookTurn));
        m = read_f32(rdram, hover_data::kLookRate);
    } else {
        const float x = read_f32(rdram, controller + ControllerState::kStickX);
        const float y = read_f32(rdram, controller + ControllerState::kStickY);
        write_f32(rdram, craft + H::kStickX, x);
        write_f32(rdram, craft + H::kStickY, y);
        if (static_cast<double>(e) < read_f64(rdram, hover_data::kSlowBelow)) {
            m = read_f32(rdram, hover_data::kSlowRate);
        } else {
            m = static_cast<double>(e) > read_f64(rdram, hover_data::kRateCap) ? read_f32(rdram, hover_data::kRateCapped) : e;
        }
        const float k1 = read_f32(rdram, hover_data::kTurnPolynomial), k2 = read_f32(rdram, hover_data::kTurnPolynomial + 4),
                    k3 = read_f32(rdram, hover_data::kTurnPolynomial + 8);
        float turn = ((e * k3 + k2) * e + k1) * (-std::fabs(x) * x * read_f32(rdram, hover_data::kTurnScale));
        if (state == H::kReverse) turn = -turn;
        write_f32(rdram, craft + H::kTurn, turn);
        const float x2 = std::fabs(x) * x;
        const float roll_target = e * clamped(rdram, hover_data::kRollPolynomial, hover_data::kRollLimits, x2);
        write_f32(rdram, craft + H::kRoll,
                  approach(rdram, ctx, read_f32(rdram, craft + H::kRoll), roll_target, dt, hover_data::kRollRates));
        const float y2 = state == H::kBrake || state == H::kReverse ? 0.0f : std::fabs(y) * y;
        const float pitch_target = e * clamped(rdram, hover_data::kPitchPolynomial, hover_data::kPitchLimits, y2);
        write_f32(rdram, craft + H::kPitch,
                  approach(rdram, ctx, read_f32(rdram, craft + H::kPitch), pitch_target, dt, hover_data::kPitchRates));
    }
    if ((state >= H::kBoost && state <= H::kDriving) || state > H::kDismounting) {
        const float rate = state == H::kReverse ? -m : m;
        call_with_stack(rdram, ctx, func_80024938,
                        {read_u32(rdram, craft + H::kTimeline), craft, 1, f32_bits(0.0f), f32_bits(rate)});
        clear_bit31(rdram, craft);
    }
}
