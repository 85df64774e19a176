// The launcher: a container body with ammunition objects of its own. It wakes when the controlled
// actor comes into range, turns its barrel towards the actor (leading a moving one), loads a ready
// round at its muzzle and fires it on a ballistic arc, and sleeps again when the actor leaves.
// Every step plays a timeline; the end of the timeline (message 8) moves it on.
#include <cstdio>

#include "props/props_private.h"
#include "quorix_game/animation.h"
#include "quorix_game/data.h"
#include "quorix_game/lower_object_services.h"
#include "quorix_game/matrix.h"
#include "quorix_game/physics.h"
#include "quorix_game/rate_ramps.h"
#include "quorix_game/sound.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"

using namespace quorix::game;
using namespace quorix::game::kit;
namespace L = quorix::game::Launcher;
namespace C = quorix::game::Container;

namespace {

constexpr uint32_t kGravityZ = GameWorld::kGravity + Vec3f::kZ;

int32_t state_of(const uint8_t* rdram, uint32_t launcher) { return read_s32(rdram, launcher + L::kState); }
uint32_t ammunition(const uint8_t* rdram, uint32_t launcher, int32_t i) {
    return read_u32(rdram, launcher + L::kAmmunition + 4u * static_cast<uint32_t>(i));
}
int32_t ammunition_count(const uint8_t* rdram, uint32_t launcher) {
    const auto n = read_s32(rdram, launcher + L::kAmmunitionCount);
    return n < 0 ? 0 : (n > L::kAmmunitionCapacity ? L::kAmmunitionCapacity : n);
}
bool in_world(uint8_t* rdram, mivora_context* ctx, uint32_t body) { return call(rdram, ctx, func_800830C0, {body}) != 0; }

// The ballistic launch speed: for x above the limit, sqrt(x g x / (2 (h - x t))) when that is real;
// h - x t is one fused multiply-add, as the game computes it.
bool ballistic(float x, float h, float t, float g, float limit, float fallback, float& speed) {
    if (x > limit) {
        const float r = x * g * x / (2.0f * std::fma(-x, t, h));
        if (r >= 0.0f) {
            speed = std::sqrt(r);
            return true;
        }
    }
    speed = fallback;
    return false;
}

// Loading (entering state 4): the first round out of the world comes to the muzzle, held there;
// false when every round is out.
bool load_round(uint8_t* rdram, mivora_context* ctx, uint32_t launcher) {
    uint32_t round = 0;
    for (int32_t i = 0; i < ammunition_count(rdram, launcher) && round == 0; i++) {
        if (!in_world(rdram, ctx, ammunition(rdram, launcher, i))) round = ammunition(rdram, launcher, i);
    }
    if (round == 0) {
        return false;
    }
    call(rdram, ctx, func_8008C148, {world_of(rdram, launcher), round});
    call_class_slot(rdram, ctx, round, prop_slots::kHolder, {launcher});
    call_with_stack(rdram, ctx, func_80081FB8, {round, 0, 0, 0, 0});
    call(rdram, ctx, func_800836F0, {round, 4});
    call_class_slot(rdram, ctx, round, ObjectClass::kSetPosition, {launcher + L::kMuzzlePosition});
    call_class_slot(rdram, ctx, round, ObjectClass::kSetRotation, {launcher + L::kMuzzleRotation});
    call_class_slot(rdram, ctx, round, ObjectClass::kSetVelocity, {math_data::kZeroVector});
    call_class_slot(rdram, ctx, round, ObjectClass::kSetAngularVelocity, {math_data::kZeroVector});
    write_u32(rdram, launcher + L::kLoaded, round);
    write_f32(rdram, launcher + L::kAimTime, game_time(rdram));
    if (call(rdram, ctx, func_80050840, {round, static_cast<uint32_t>(L::kLookAmmunitionClass)}) != 0) {
        const uint32_t look = call(rdram, ctx, func_80098E68, {0, static_cast<uint32_t>(L::kLooks)});
        call_class_slot(rdram, ctx, round, C::kActivationSlot, {look});
        call(rdram, ctx, func_80068E40, {round, static_cast<uint32_t>(-1), look, f32_bits(1.0f)});
        write_u32(rdram, round + L::kRoundLook, look);
    }
    return true;
}

// Firing (leaving state 4): the round is let go with its body state back and sent on the arc to
// the aim point.
void fire(uint8_t* rdram, mivora_context* ctx, uint32_t launcher) {
    const uint32_t round = read_u32(rdram, launcher + L::kLoaded);
    if (round == 0) {
        return;
    }
    call_class_slot(rdram, ctx, round, prop_slots::kHolder, {0});
    write_u32(rdram, launcher + L::kLoaded, 0);
    call_with_stack(rdram, ctx, func_80081FB8, {round, 0, 0, 0, 0});
    call(rdram, ctx, func_800836F0, {round, read_u32(rdram, launcher + L::kSavedState)});
    const uint32_t attachment = read_u32(rdram, round + GameObject::kTrackInstance);
    if (attachment != 0) {
        call_class_slot(rdram, ctx, attachment, 4, {7});
    }
    StackFrame frame(rdram, ctx, 0x30);
    const uint32_t target = frame.at(0x18), velocity = frame.at(0x24);
    call(rdram, ctx, func_8009A85C, {target, read_u32(rdram, launcher + L::kHeading), read_u32(rdram, launcher + L::kAimDistance),
                                     read_u32(rdram, launcher + L::kTargetHeight)});
    const uint32_t barrel = read_u32(rdram, launcher + L::kBarrel);
    const Vec3 o = sub(add(load_vec3(rdram, target), load_vec3(rdram, barrel + GameObject::kWorldPosition)),
                       load_vec3(rdram, round + GameObject::kWorldPosition));
    const float x = horizontal_length(o);
    const float slope = read_f32(rdram, launcher + L::kSlope);
    float s;
    ballistic(x, o[2], slope, read_f32(rdram, world_of(rdram, launcher) + kGravityZ), read_f32(rdram, launcher_data::kFireLimit),
              read_f32(rdram, launcher_data::kDefaultSpeed), s);
    store_vec3(rdram, velocity, {s * o[0] / x, s * o[1] / x, s * slope});
    call_class_slot(rdram, ctx, round, ObjectClass::kSetVelocity, {velocity});
    object_sound(rdram, ctx, launcher, static_cast<uint32_t>(launcher_data::kFireSound), 0, launcher_data::kFireFar,
                 launcher_data::kFireNear, launcher_data::kFireBase);
}

} // namespace

// Load slot (a0 launcher, a1, a2 for the model loader): the defaults, the model, the five links
// and the removable children taken away.
GAME_FUNCTION(0x8002E8A0, func_8002E8A0) {
    const uint32_t launcher = a0(ctx), cursor = a1(ctx), record = a2(ctx);
    write_s32(rdram, launcher + L::kAmmunitionClass, 1);
    write_s32(rdram, launcher + L::kAmmunitionCount, -1);
    write_u32(rdram, launcher + L::kLeadLimit, read_u32(rdram, launcher_data::kLeadLimit));
    copy_words(rdram, launcher + L::kAimRange, launcher_data::kAimRange, 2);
    copy_words(rdram, launcher + L::kWakeRange, launcher_data::kWakeRange, 2);
    copy_words(rdram, launcher + L::kActiveRange, launcher_data::kActiveRange, 2);
    write_u32(rdram, launcher + L::kTolerance, read_u32(rdram, launcher_data::kTolerance));
    write_u32(rdram, launcher + L::kSteadyTime, read_u32(rdram, launcher_data::kSteadyTime));
    copy_words(rdram, launcher + L::kSmoothing, launcher_data::kSmoothing, 3);
    call(rdram, ctx, func_800875E8, {launcher, cursor, record});
    call(rdram, ctx, func_80050E24, {launcher, 5, launcher_data::kBinding});
    call(rdram, ctx, func_80084820, {launcher});
}

// Set-up (a0 launcher): the container set-up, the rounds made (the first from the object the
// class id names, each further one a copy of the one before), out of the world and attached; the
// first round's body state and pose kept as the muzzle's; asleep.
GAME_FUNCTION(0x8002E980, func_8002E980) {
    const uint32_t launcher = a0(ctx);
    const uint32_t world = world_of(rdram, launcher);
    call(rdram, ctx, func_8002B604, {launcher});
    const auto wanted = read_s32(rdram, launcher + L::kAmmunitionCount);
    if (wanted > L::kAmmunitionCapacity) {
        std::fprintf(stderr, "A launcher holds at most %d rounds; %d asked for\n", L::kAmmunitionCapacity, wanted);
    }
    uint32_t previous = call_class_slot(rdram, ctx, launcher, ObjectClass::kLookup, {read_u32(rdram, launcher + L::kAmmunitionClass)});
    for (int32_t i = 0; i < ammunition_count(rdram, launcher) && previous != 0; i++) {
        const uint32_t round = call(rdram, ctx, func_80087374, {previous, world, 0});
        call(rdram, ctx, func_80050D5C, {round});
        call(rdram, ctx, func_80050B78, {round, launcher});
        write_u32(rdram, launcher + L::kAmmunition + 4u * static_cast<uint32_t>(i), round);
        previous = round;
    }
    if (ammunition_count(rdram, launcher) > 0 && ammunition(rdram, launcher, 0) != 0) {
        const uint32_t first = ammunition(rdram, launcher, 0);
        write_u32(rdram, launcher + L::kSavedState, read_u32(rdram, first + PhysicsBody::kState));
        copy_words(rdram, launcher + L::kMuzzlePosition, first + GameObject::kLocalPosition, 3);
        copy_words(rdram, launcher + L::kMuzzleRotation, first + GameObject::kLocalRotation, 9);
    }
    if (read_u32(rdram, launcher + L::kBarrel) == 0) {
        write_u32(rdram, launcher + L::kBarrel, launcher);
    }
    write_s32(rdram, launcher + L::kState, -1);
    call(rdram, ctx, func_8002F0C0, {launcher, static_cast<uint32_t>(L::kAsleep)});
}

// The ballistic launch speed (f12 horizontal distance, f14 launch height, a2 f32 slope, a3 f32
// gravity, sp+16 f32 default, sp+20 f32 result -> v0 1 when a speed exists).
GAME_FUNCTION(0x8002EAD8, func_8002EAD8) {
    const float x = f12(ctx), h = f14(ctx), t = bits_f32(a2(ctx)), g = bits_f32(a3(ctx));
    const float fallback = bits_f32(stack_arg(rdram, ctx, 16));
    const uint32_t out = stack_arg(rdram, ctx, 20);
    float speed;
    const bool found = ballistic(x, h, t, g, read_f32(rdram, launcher_data::kSpeedLimit), fallback, speed);
    write_f32(rdram, out, speed);
    set_v0(ctx, found ? 1 : 0);
}

// 1 when every round is in the world (a0 launcher), else 0 (0 too without rounds).
GAME_FUNCTION(0x8002F044, func_8002F044) {
    const uint32_t launcher = a0(ctx);
    const int32_t n = ammunition_count(rdram, launcher);
    bool all = n > 0;
    for (int32_t i = 0; i < n && all; i++) all = in_world(rdram, ctx, ammunition(rdram, launcher, i));
    set_v0(ctx, all ? 1 : 0);
}

// The state setter (a0 launcher, a1 state): the old state's exit (the barrel stops after aiming,
// the round goes when loading ends), the new state's timeline, or straight on to the next state
// when it has none.
GAME_FUNCTION(0x8002F0C0, func_8002F0C0) {
    const uint32_t launcher = a0(ctx);
    const auto state = static_cast<int32_t>(a1(ctx));
    const auto old = state_of(rdram, launcher);
    if (state == old) {
        return;
    }
    if (old == L::kAiming) {
        call_class_slot(rdram, ctx, read_u32(rdram, launcher + L::kBarrel), ObjectClass::kSetAngularVelocity,
                        {math_data::kZeroVector});
    } else if (old == L::kAsleep) {
        write_u32(rdram, launcher + C::kActivationFlags, C::kFlagMessage);
    } else if (old == L::kLoading) {
        fire(rdram, ctx, launcher);
    }
    write_s32(rdram, launcher + L::kState, state);
    write_f32(rdram, launcher + L::kStateTime, game_time(rdram));
    float rate = read_f32(rdram, launcher_data::kRate);
    uint32_t timeline = 0;
    int32_t next = state;
    const uint32_t wake = read_u32(rdram, launcher + L::kWakeTimeline);
    switch (state) {
    case L::kAsleep:
        write_u32(rdram, launcher + C::kActivationFlags, wake == 0 ? C::kFlagMessage : 0);
        break;
    case L::kWaking:
        if (wake != 0) {
            object_sound(rdram, ctx, launcher, static_cast<uint32_t>(launcher_data::kWakeSound), 0, launcher_data::kWakeFar,
                         launcher_data::kWakeNear, launcher_data::kWakeBase);
            timeline = wake;
        } else {
            next = L::kAiming;
        }
        break;
    case L::kSleeping:
        if (wake != 0) {
            object_sound(rdram, ctx, launcher, static_cast<uint32_t>(launcher_data::kSleepSound), 0, launcher_data::kWakeFar,
                         launcher_data::kWakeNear, launcher_data::kWakeBase);
            timeline = wake;
            rate = read_f32(rdram, launcher_data::kSleepRate);
        } else {
            next = L::kAsleep;
        }
        break;
    case L::kAiming: {
        const float low = read_f32(rdram, launcher + L::kDelayLow), high = read_f32(rdram, launcher + L::kDelayHigh);
        write_f32(rdram, launcher + L::kHeadingOffset, call_ff(rdram, ctx, func_80098ED4, low, high));
        write_f32(rdram, launcher + L::kAimOffset, call_ff(rdram, ctx, func_80098ED4, low, high));
        timeline = read_u32(rdram, launcher + L::kAimTimeline);
        break;
    }
    case L::kLoading:
        if (!load_round(rdram, ctx, launcher)) {
            next = L::kAiming;
        } else {
            timeline = read_u32(rdram, launcher + L::kLoadTimeline);
            if (timeline == 0) next = L::kFiring;
        }
        break;
    case L::kFiring:
        timeline = read_u32(rdram, launcher + L::kFireTimeline);
        if (timeline == 0) next = L::kAiming;
        break;
    default:
        break;
    }
    if (next != state) {
        call(rdram, ctx, func_8002F0C0, {launcher, static_cast<uint32_t>(next)});
        return;
    }
    if (timeline != 0 && timeline == read_u32(rdram, launcher + L::kTimeline)) {
        call_with_stack(rdram, ctx, func_80024938, {timeline, launcher, 1, f32_bits(0.0f), f32_bits(rate)});
        return;
    }
    const float start = rate > 0.0f || timeline == 0 ? 0.0f : read_f32(rdram, timeline + TimelineDefinition::kDuration);
    call_with_stack(rdram, ctx, func_80024C80,
                    {timeline, launcher, static_cast<uint32_t>(-1), f32_bits(start), f32_bits(rate), launcher + L::kTimeline});
}

// Messages (a0 launcher, a1 message, a2 argument): the container pre-handler first; the end of the
// running timeline (message 8) moves the state on; message 20 from an explosive runs its trigger.
GAME_FUNCTION(0x8002EF54, func_8002EF54) {
    const uint32_t launcher = a0(ctx), message = a1(ctx), argument = a2(ctx);
    call(rdram, ctx, func_8002BFE4, {launcher, message, argument});
    if (message == PropMessage::kTimelineEnded && argument == read_u32(rdram, launcher + L::kTimeline)) {
        int32_t next = state_of(rdram, launcher);
        switch (next) {
        case L::kWaking: next = L::kAiming; break;
        case L::kSleeping: next = L::kAsleep; break;
        case L::kLoading: next = L::kFiring; break;
        case L::kFiring: next = L::kAiming; break;
        default: break;
        }
        call(rdram, ctx, func_8002F0C0, {launcher, static_cast<uint32_t>(next)});
    } else if (message == PropMessage::kLaunchTouch && (class_flags(rdram, read_u32(rdram, argument)) & kClassFlagExplosive) != 0) {
        call(rdram, ctx, func_80027308, {read_u32(rdram, argument), read_u32(rdram, argument + 4)});
    }
}

// Activation (a0 launcher): a waking or sleeping timeline runs to its end, asleep, then the
// container's activation.
GAME_FUNCTION(0x8002F60C, func_8002F60C) {
    const uint32_t launcher = a0(ctx);
    const auto state = state_of(rdram, launcher);
    if (state == L::kWaking || state == L::kSleeping) {
        call_with_stack(rdram, ctx, func_80024938, {read_u32(rdram, launcher + L::kTimeline), launcher, 2, f32_bits(0.0f), f32_bits(0.0f)});
    }
    call(rdram, ctx, func_8002F0C0, {launcher, static_cast<uint32_t>(L::kAsleep)});
    call(rdram, ctx, func_8002BB84, {launcher});
}

// List builder from level data (a0 launcher, a1 value).
GAME_FUNCTION(0x8002F674, func_8002F674) {
    const uint32_t launcher = a0(ctx);
    const int32_t n = read_s32(rdram, launcher + L::kListCount);
    if (n >= L::kListCapacity) {
        std::fprintf(stderr, "A launcher's list holds %d entries; %d is refused\n", L::kListCapacity, static_cast<int32_t>(a1(ctx)));
        return;
    }
    write_u32(rdram, launcher + L::kList + 4u * static_cast<uint32_t>(n), a1(ctx));
    write_s32(rdram, launcher + L::kListCount, n + 1);
}

// Update (a0 launcher, a1 f32 dt): the container step; by the actor's distance the launcher wakes,
// goes to sleep, and while aiming leads the actor, turns its barrel and loads when steady.
GAME_FUNCTION(0x8002EB48, func_8002EB48) {
    const uint32_t launcher = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    call(rdram, ctx, func_8002B78C, {launcher, a1(ctx)});
    int32_t state = state_of(rdram, launcher);
    const uint32_t actor = call(rdram, ctx, func_8006C7F4);
    if (actor != 0) {
        const uint32_t barrel = read_u32(rdram, launcher + L::kBarrel);
        const Vec3 b = load_vec3(rdram, barrel + GameObject::kWorldPosition);
        const Vec3 o = sub(load_vec3(rdram, actor + GameObject::kWorldPosition), b);
        const float d = length(o);
        auto inside = [&](uint32_t range) { return call(rdram, ctx, func_80099BCC, {launcher + range, f32_bits(d)}) != 0; };
        if ((state == L::kAsleep && read_s32(rdram, launcher + C::kActivated) == 0) || state == L::kSleeping) {
            if (inside(L::kWakeRange)) state = L::kWaking;
        } else if (state == L::kWaking) {
            if (!inside(L::kActiveRange)) state = L::kSleeping;
        } else if (state == L::kAiming) {
            if (!inside(L::kActiveRange)) {
                state = L::kSleeping;
            } else if ((read_u32(rdram, input::kInputModeWord) & input::kModePlayer) != 0) {
                float theta = call_ff(rdram, ctx, func_8009990C, o[1], o[0]);
                float x = horizontal_length(o);
                const float c0 = read_f32(rdram, launcher_data::kLeadFrom);
                if (x > c0 && c0 < read_f32(rdram, launcher + L::kLeadLimit)) {
                    const float g = read_f32(rdram, world_of(rdram, launcher) + kGravityZ);
                    const float r = x * g * x /
                                    (2.0f * (read_f32(rdram, launcher + L::kTargetHeight) - x * read_f32(rdram, launcher + L::kSlope)));
                    const float v = std::sqrt(r);
                    const float tau = v > read_f32(rdram, launcher_data::kLeadSpeed) ? x / v : 0.0f;
                    const Vec3 u{o[0] / x, o[1] / x, 0.0f};
                    const Vec3 velocity = load_vec3(rdram, actor + GameObject::kVelocity);
                    x = x + tau * dot(u, velocity);
                    theta = theta + tau * (u[0] * velocity[1] - u[1] * velocity[0]) / x;
                }
                theta = call_f(rdram, ctx, func_80098900, theta + read_f32(rdram, launcher + L::kHeadingOffset));
                const float aim = call_for_f0(rdram, ctx, func_80099C00,
                                              {launcher + L::kAimRange, f32_bits(x + read_f32(rdram, launcher + L::kAimOffset))});
                const float turn = read_f32(rdram, launcher + L::kTurnLimit);
                if (turn > 0.0f) {
                    const float current = call_ff(rdram, ctx, func_8009990C, read_f32(rdram, barrel + GameObject::kHomeRotation + 4),
                                                  read_f32(rdram, barrel + GameObject::kHomeRotation));
                    theta = current + call_ff(rdram, ctx, clampf_abs, theta - current, turn);
                }
                write_f32(rdram, launcher + L::kHeading, theta);
                write_f32(rdram, launcher + L::kAimDistance, aim);
                StackFrame frame(rdram, ctx, 0x30);
                const uint32_t angles = frame.at(0x18), spin = frame.at(0x20);
                const uint32_t own = read_u32(rdram, barrel + GameObject::kParent) != 0 ? barrel + GameObject::kLocalRotation
                                                                                       : barrel + GameObject::kWorldRotation;
                call(rdram, ctx, func_80057B38, {own, angles, angles + 4});
                const float error = call_f(rdram, ctx, func_80098900, theta - read_f32(rdram, angles));
                ctx->r6 = sign_extend(read_u32(rdram, launcher + L::kSmoothing));
                ctx->r7 = sign_extend(read_u32(rdram, launcher + L::kSmoothing + 4));
                float smoothed;
                {
                    StackFrame args(rdram, ctx, 0x18);
                    write_u32(rdram, args.at(0x10), read_u32(rdram, launcher + L::kSmoothing + 8));
                    smoothed = call_ff(rdram, ctx, func_800989C0, error, dt);
                }
                if (std::fabs(error) < read_f32(rdram, launcher + L::kTolerance) &&
                    game_time(rdram) - read_f32(rdram, launcher + L::kAimTime) > read_f32(rdram, launcher + L::kSteadyTime)) {
                    state = L::kLoading;
                } else {
                    store_vec3(rdram, spin, scale(load_vec3(rdram, kUnitZ), (error - smoothed) / dt));
                    call_class_slot(rdram, ctx, barrel, ObjectClass::kSetAngularVelocity, {spin});
                }
            }
        }
    }
    call(rdram, ctx, func_8002F0C0, {launcher, static_cast<uint32_t>(state)});
}
