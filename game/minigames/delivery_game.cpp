// The delivery game: a host calls one of four objects (never the same twice in a row) and
// watches its catch body; the called object landing there is accepted, any other is rejected
// and thrown back out later. A six-step gauge of timelines shows the progress; its deadline,
// which depends on the target step, lowers the target when the player is too slow. Past its last
// step the game ends and both leave the world. Nearly every step follows the end of a timeline
// (message 8, with the definition as argument) that the host or the gauge started with itself as
// scope.
#include "minigames/minigames_private.h"
#include "quorix_game/sound.h"

using namespace quorix::game;
using namespace quorix::game::level_games;
namespace H = DeliveryGameHost;
namespace K = DeliveryGameGauge;
namespace D = delivery_data;

namespace {

uint32_t word(const uint8_t* rdram, uint32_t object, uint32_t offset) { return read_u32(rdram, object + offset); }
void set_flags(uint8_t* rdram, uint32_t host, uint32_t set, uint32_t clear) {
    write_u32(rdram, host + H::kFlags, (word(rdram, host, H::kFlags) & ~clear) | set);
}
bool flag(const uint8_t* rdram, uint32_t host, uint32_t bit) { return (word(rdram, host, H::kFlags) & bit) != 0; }
void set_phase(uint8_t* rdram, uint32_t host, int32_t phase) { write_s32(rdram, host + H::kPhase, phase); }
int32_t phase_of(const uint8_t* rdram, uint32_t host) { return read_s32(rdram, host + H::kPhase); }

// The gauge's deadline for a count n: game time + base + (top - base) x n / divisor.
void set_deadline(uint8_t* rdram, uint32_t gauge, int32_t n, uint32_t divisor) {
    const float base = read_f32(rdram, gauge + K::kBase), top = read_f32(rdram, gauge + K::kTop);
    write_f32(rdram, gauge + K::kDeadline,
              game_time(rdram) + base + (top - base) * static_cast<float>(n) / read_f32(rdram, divisor));
}
// Raises the target: the deadline of the present target, then one step more.
void raise_target(uint8_t* rdram, uint32_t gauge, uint32_t divisor) {
    const int32_t target = read_s32(rdram, gauge + K::kTarget);
    set_deadline(rdram, gauge, target, divisor);
    write_s32(rdram, gauge + K::kTarget, target + 1);
}
// Lowers the target by one (not below 0), with its deadline, and tells the host it was late.
void lower_target(uint8_t* rdram, uint32_t gauge, uint32_t divisor) {
    int32_t target = read_s32(rdram, gauge + K::kTarget) - 1;
    if (target < 0) target = 0;
    write_s32(rdram, gauge + K::kTarget, target);
    set_deadline(rdram, gauge, target - 1, divisor);
    if (const uint32_t host = word(rdram, gauge, K::kHost); host != 0) set_flags(rdram, host, H::kFlagLate, 0);
}

void new_call(uint8_t* rdram, mivora_context* ctx, uint32_t host, int32_t row) {
    call(rdram, ctx, func_80095DF4, {host, static_cast<uint32_t>(row)});
}

// A turn with something accepted is won: the gauge's target rises and a new call is chosen.
// The accepted count clears either way.
void win_turn(uint8_t* rdram, mivora_context* ctx, uint32_t host, uint32_t divisor) {
    set_flags(rdram, host, 0, H::kFlagWon);
    if (read_s32(rdram, host + H::kAcceptedCount) > 0) {
        if (const uint32_t gauge = word(rdram, host, H::kGauge); gauge != 0) raise_target(rdram, gauge, divisor);
        new_call(rdram, ctx, host, H::kWonRow);
        set_flags(rdram, host, H::kFlagWon, 0);
    }
    write_s32(rdram, host + H::kAcceptedCount, 0);
}

int32_t gauge_step(const uint8_t* rdram, uint32_t host) {
    const uint32_t gauge = word(rdram, host, H::kGauge);
    return gauge == 0 ? 0 : read_s32(rdram, gauge + K::kStep);
}

bool listed(const uint8_t* rdram, uint32_t host, uint32_t list, int32_t count, uint32_t o) {
    for (int32_t i = 0; i < count; i++) {
        if (read_u32(rdram, host + list + 4 * static_cast<uint32_t>(i)) == o) return true;
    }
    return false;
}

// A binding entry {flags 0, object id, 0, field offset}.
void binding_entry(uint8_t* rdram, uint32_t at, int32_t id, uint32_t field) {
    write_u32(rdram, at, 0);
    write_s32(rdram, at + 4, id);
    write_u32(rdram, at + 8, 0);
    write_u32(rdram, at + 12, field);
}

} // namespace

// Host constructor: a body with the throw armed and its throw speed.
GAME_FUNCTION(0x80095DB0, func_80095DB0) {
    const uint32_t host = a0(ctx);
    call(rdram, ctx, func_8007F580, {host, a1(ctx), a2(ctx)});
    write_u32(rdram, host + H::kFlags, H::kFlagThrowArmed);
    write_f32(rdram, host + H::kThrowSpeed, read_f32(rdram, D::kThrowSpeed));
}

// Gauge constructor: a body whose deadline base and top start equal.
GAME_FUNCTION(0x80095D78, func_80095D78) {
    const uint32_t gauge = a0(ctx);
    call(rdram, ctx, func_8007F580, {gauge, a1(ctx), a2(ctx)});
    write_f32(rdram, gauge + K::kBase, read_f32(rdram, D::kDeadlineStart));
    write_f32(rdram, gauge + K::kTop, read_f32(rdram, D::kDeadlineStart));
}

// Sets the host's phase.
GAME_FUNCTION(0x80095D70, func_80095D70) { set_phase(rdram, a0(ctx), static_cast<int32_t>(a1(ctx))); }

// New call: 340 + a random number modulo 4, drawn again until it differs from the current call;
// no call active yet, and the row of the next call's sound and text.
GAME_FUNCTION(0x80095DF4, func_80095DF4) {
    const uint32_t host = a0(ctx);
    const int32_t current = read_s32(rdram, host + H::kCall);
    int32_t next = current;
    while (next == current) next = H::kFirstCall + static_cast<int32_t>(random(rdram, ctx)) % H::kCalls;
    write_s32(rdram, host + H::kCall, next);
    write_s32(rdram, host + H::kActiveCall, H::kNoCall);
    write_s32(rdram, host + H::kRow, static_cast<int32_t>(a1(ctx)));
}

// Host set-up: the body's set-up; the bound pointers, sign timelines and gauge timelines; the
// catch body hidden and free; the throw-out point; the first call played and the gauge's level
// timeline started.
GAME_FUNCTION(0x80095E84, func_80095E84) {
    static bool logged = false;
    const uint32_t host = a0(ctx);
    call(rdram, ctx, func_80083734, {host});
    bind(rdram, ctx, host, H::kBindingCount, D::kBindings);
    const uint32_t gauge = word(rdram, host, H::kGauge);
    if (gauge == 0) {
        log_once(logged, "[minigames] Delivery game: the host has no gauge; the game does not start");
        return;
    }
    write_u32(rdram, gauge + K::kHost, host);
    StackFrame frame(rdram, ctx, 16 + 16 * 11);
    const uint32_t table = frame.at(16);
    for (int32_t k = 0; k < H::kCalls; k++) {
        binding_entry(rdram, table + 16 * static_cast<uint32_t>(k), H::kFirstSignId + k, H::kSignTimelines + 4 * static_cast<uint32_t>(k));
    }
    bind(rdram, ctx, host, H::kCalls, table);
    if (const uint32_t catcher = word(rdram, host, H::kCatch); catcher != 0) {
        write_u32(rdram, catcher + GameObject::kFlags, word(rdram, catcher, GameObject::kFlags) | GameObject::kFlagHidden);
        write_u32(rdram, catcher + PhysicsBody::kSolverFlags,
                  word(rdram, catcher, PhysicsBody::kSolverFlags) | PhysicsBody::kFlagNoRefresh);
        call_class_slot(rdram, ctx, catcher, level_slots::kReparent, {0});
    }
    if (const uint32_t marker = word(rdram, host, H::kThrowMarker); marker != 0) {
        call(rdram, ctx, func_8006B430, {marker, host + H::kThrowPoint});
    }
    uint32_t e = table;
    for (int32_t k = 0; k < K::kLevels; k++) {
        binding_entry(rdram, e, K::kFirstLevelId + k, K::kLevelTimelines + 4 * static_cast<uint32_t>(k));
        e += 16;
        if (k < K::kSteps) {
            binding_entry(rdram, e, K::kFirstStepId + k, K::kStepTimelines + 4 * static_cast<uint32_t>(k));
            e += 16;
        }
    }
    bind(rdram, ctx, gauge, K::kLevels + K::kSteps, table);
    new_call(rdram, ctx, host, H::kFirstRow);
    write_s32(rdram, host + H::kActiveCall, H::kNoCall);
    set_phase(rdram, host, H::kCalling);
    write_s32(rdram, host + H::kRow, H::kFirstRow);
    call(rdram, ctx, func_800966C8, {host});
    const int32_t step = read_s32(rdram, gauge + K::kStep);
    if (step >= 0 && step < K::kLevels) {
        if (const uint32_t level = word(rdram, gauge, K::kLevelTimelines + 4 * static_cast<uint32_t>(step)); level != 0) {
            start_timeline(rdram, ctx, level, gauge, -1, 0.0f, read_f32(rdram, D::kLevelStartRate));
        }
    }
}

// Plays the phase: the call's sound, text and sign timeline; the waiting, won or after-turn
// timeline; or the throw timeline (run backward from its end while the throw is not armed).
GAME_FUNCTION(0x800966C8, func_800966C8) {
    const uint32_t host = a0(ctx);
    float start = 0.0f;
    float rate = read_f32(rdram, D::kPhaseRate);
    uint32_t definition = 0;
    switch (phase_of(rdram, host)) {
    case H::kCalling: {
        const int32_t index = read_s32(rdram, host + H::kCall) - H::kFirstCall;
        const int32_t row = read_s32(rdram, host + H::kRow);
        if (index < 0 || index >= H::kCalls) return;
        const uint32_t cell = D::kRowSize * static_cast<uint32_t>(row) + 4 * static_cast<uint32_t>(index);
        sound(rdram, ctx, read_u32(rdram, D::kCallSounds + cell));
        text(rdram, ctx, read_s32(rdram, D::kCallTexts + cell));
        definition = word(rdram, host, H::kSignTimelines + 4 * static_cast<uint32_t>(index));
        break;
    }
    case H::kWaiting: definition = word(rdram, host, H::kWaitingTimeline); break;
    case H::kAccepting: definition = word(rdram, host, H::kWonTimeline); break;
    case H::kAfterTurn: definition = word(rdram, host, H::kAfterTurnTimeline); break;
    case H::kThrowing:
        definition = word(rdram, host, H::kThrowTimeline);
        if (definition != 0 && !flag(rdram, host, H::kFlagThrowArmed)) {
            start = duration(rdram, definition);
            rate = read_f32(rdram, D::kThrowBackRate);
        }
        break;
    default: break;
    }
    if (definition != 0) start_timeline(rdram, ctx, definition, host, -1, start, rate);
}

// Host update: the body's update; while waiting or between turns, the bodies that came inside the
// catch body are judged against the active call (at most four accepted and four rejected); a
// wait that took something moves on to the won timeline or the throw.
GAME_FUNCTION(0x80096444, func_80096444) {
    const uint32_t host = a0(ctx);
    call(rdram, ctx, func_80080E80, {host, a1(ctx)});
    const int32_t phase = phase_of(rdram, host);
    if (phase != H::kWaiting && phase != H::kAccepting && phase != H::kAfterTurn) return;
    const uint32_t catcher = word(rdram, host, H::kCatch);
    const uint32_t gauge = word(rdram, host, H::kGauge);
    const uint32_t slot = catcher == 0 ? 0 : word(rdram, catcher, PhysicsBody::kGroupSlot);
    for (uint32_t pair = slot == 0 ? 0 : read_u32(rdram, slot + BodyGroupSlot::kPairs); pair != 0;
         pair = read_u32(rdram, pair + PairRecord::kNext)) {
        const int32_t accepted = read_s32(rdram, host + H::kAcceptedCount);
        const int32_t rejected = read_s32(rdram, host + H::kRejectedCount);
        if (accepted >= H::kListCapacity || rejected >= H::kListCapacity) break;
        const uint32_t o = read_u32(rdram, pair + PairRecord::kOther);
        if (o == 0 || listed(rdram, host, H::kAccepted, accepted, o) || listed(rdram, host, H::kRejected, rejected, o)) continue;
        if (call(rdram, ctx, func_8002D6AC, {o + GameObject::kWorldPosition, word(rdram, catcher, PhysicsBody::kGeometryNodes)}) == 0) {
            continue;
        }
        const int32_t active = read_s32(rdram, host + H::kActiveCall);
        if (active == H::kNoCall) continue;
        if (read_s32(rdram, o + GameObject::kId) != active) {
            write_u32(rdram, host + H::kRejected + 4 * static_cast<uint32_t>(rejected), o);
            write_s32(rdram, host + H::kRejectedCount, rejected + 1);
            sound(rdram, ctx, D::kRejectSound);
            text(rdram, ctx, read_s32(rdram, D::kRejectTexts + 4 * static_cast<uint32_t>(active)));
            if (gauge != 0) {
                call_class_slot(rdram, ctx, o, ObjectClass::kSetPosition, {gauge + GameObject::kWorldPosition});
                stop_motion(rdram, ctx, o);
                call_class_slot(rdram, ctx, o, level_slots::kReparent, {gauge});
            }
        } else {
            write_u32(rdram, host + H::kAccepted + 4 * static_cast<uint32_t>(accepted), o);
            write_s32(rdram, host + H::kAcceptedCount, accepted + 1);
            sound(rdram, ctx, gauge_step(rdram, host) == K::kLastStep ? D::kLastStepSound : D::kAcceptSound);
            leave_world(rdram, ctx, o);
        }
    }
    if (phase != H::kWaiting) return;
    if (read_s32(rdram, host + H::kAcceptedCount) > 0) {
        set_phase(rdram, host, H::kAccepting);
    } else if (read_s32(rdram, host + H::kRejectedCount) > 0) {
        set_phase(rdram, host, H::kThrowing);
    }
}

// Turn won: the gauge rises and a new call is chosen when something was accepted.
GAME_FUNCTION(0x80096820, func_80096820) { win_turn(rdram, ctx, a0(ctx), D::kWonDivisor); }

// Host message handler: the end of one of its timelines moves the game on (won turn, throw back,
// next call, active call, late replacement), then plays the phase; then the body's handler.
GAME_FUNCTION(0x800968FC, func_800968FC) {
    const uint32_t host = a0(ctx), message = a1(ctx), source = a2(ctx);
    if (message == RingSequence::kTimelineEnded) {
        stop_timeline(rdram, ctx, source, host);
        if (in_world(rdram, ctx, host)) {
            if (source == word(rdram, host, H::kWonTimeline)) {
                win_turn(rdram, ctx, host, D::kWonMessageDivisor);
                set_phase(rdram, host, H::kAfterTurn);
            } else if (source == word(rdram, host, H::kThrowTimeline)) {
                if (!flag(rdram, host, H::kFlagThrowArmed)) {
                    set_flags(rdram, host, H::kFlagThrowArmed, 0);
                    if (phase_of(rdram, host) == H::kThrowing) set_phase(rdram, host, H::kWaiting);
                } else {
                    const int32_t count = read_s32(rdram, host + H::kRejectedCount);
                    if (count > 0) {
                        const uint32_t r = word(rdram, host, H::kRejected + 4 * static_cast<uint32_t>(count - 1));
                        call_class_slot(rdram, ctx, r, level_slots::kReparent, {0});
                        call(rdram, ctx, func_800819FC, {r, host + H::kThrowPoint, math_data::kZeroVector});
                        StackFrame frame(rdram, ctx, 32);
                        const uint32_t velocity = frame.at(16);
                        const float speed = read_f32(rdram, host + H::kThrowSpeed);
                        const uint32_t catcher = word(rdram, host, H::kCatch);
                        for (uint32_t k = 0; k < 3; k++) {
                            write_f32(rdram, velocity + 4 * k, read_f32(rdram, catcher + GameObject::kWorldRotation + 4 * k) * speed);
                        }
                        call_class_slot(rdram, ctx, r, ObjectClass::kSetVelocity, {velocity});
                        write_s32(rdram, host + H::kRejectedCount, count - 1);
                        object_sound(rdram, ctx, host, D::kThrowSound, 0, D::kThrowFar, D::kThrowNear, D::kThrowNear);
                    }
                    set_phase(rdram, host, H::kThrowing);
                    set_flags(rdram, host, 0, H::kFlagThrowArmed);
                }
            } else if (source == word(rdram, host, H::kAfterTurnTimeline)) {
                if (gauge_step(rdram, host) < K::kLastStep) {
                    set_phase(rdram, host, H::kCalling);
                } else {
                    text(rdram, ctx, H::kEndText);
                    set_phase(rdram, host, H::kWaiting);
                }
            } else {
                for (int32_t k = 0; k < H::kCalls; k++) {
                    if (source == word(rdram, host, H::kSignTimelines + 4 * static_cast<uint32_t>(k))) {
                        write_s32(rdram, host + H::kActiveCall, read_s32(rdram, host + H::kCall));
                        set_phase(rdram, host, H::kWaiting);
                        break;
                    }
                }
                if (flag(rdram, host, H::kFlagLate) && phase_of(rdram, host) == H::kWaiting) {
                    new_call(rdram, ctx, host, H::kLateRow);
                    set_phase(rdram, host, H::kCalling);
                    set_flags(rdram, host, 0, H::kFlagLate);
                }
            }
            call(rdram, ctx, func_800966C8, {host});
        }
    }
    call(rdram, ctx, func_80084704, {host, message, source});
}

// Gauge: restart the deadline for the present target.
GAME_FUNCTION(0x80096290, func_80096290) {
    const uint32_t gauge = a0(ctx);
    set_deadline(rdram, gauge, read_s32(rdram, gauge + K::kTarget) - 1, D::kRestartDivisor);
}
GAME_FUNCTION(0x80095E64, func_80095E64) { call(rdram, ctx, func_80096290, {a0(ctx)}); }
// Gauge: raise the target.
GAME_FUNCTION(0x800962D4, func_800962D4) { raise_target(rdram, a0(ctx), D::kRaiseDivisor); }
// Gauge: lower the target.
GAME_FUNCTION(0x8009631C, func_8009631C) { lower_target(rdram, a0(ctx), D::kLowerDivisor); }

// Gauge update: a deadline passed while the host waits lowers the target.
GAME_FUNCTION(0x80096388, func_80096388) {
    const uint32_t gauge = a0(ctx);
    call(rdram, ctx, func_80080E80, {gauge, a1(ctx)});
    const uint32_t host = word(rdram, gauge, K::kHost);
    if (host != 0 && game_time(rdram) > read_f32(rdram, gauge + K::kDeadline) && phase_of(rdram, host) == H::kWaiting) {
        lower_target(rdram, gauge, D::kLateDivisor);
    }
}

// Gauge message handler: each end of its timelines walks the step one animation toward the
// target; past the last step the game ends. Then the body's handler.
GAME_FUNCTION(0x80096058, func_80096058) {
    const uint32_t gauge = a0(ctx), message = a1(ctx), source = a2(ctx);
    if (message == RingSequence::kTimelineEnded) {
        stop_timeline(rdram, ctx, source, gauge);
        const int32_t s = read_s32(rdram, gauge + K::kStep), t = read_s32(rdram, gauge + K::kTarget);
        const uint32_t host = word(rdram, gauge, K::kHost);
        auto step_timeline = [&](int32_t k) {
            return k >= 0 && k < K::kSteps ? word(rdram, gauge, K::kStepTimelines + 4 * static_cast<uint32_t>(k)) : 0;
        };
        if (s > K::kLastStep) {
            call(rdram, ctx, func_800904E4, {gauge + K::kEmitter});
            object_sound(rdram, ctx, gauge, D::kEndSound, 0, D::kEndFar, D::kEndNear, D::kEndThird);
            if (host != 0) call(rdram, ctx, func_80096820, {host});
            leave_world(rdram, ctx, gauge);
            if (host != 0) leave_world(rdram, ctx, host);
            text(rdram, ctx, -1);
        } else if (s == t) {
            const uint32_t level = s >= 0 ? word(rdram, gauge, K::kLevelTimelines + 4 * static_cast<uint32_t>(s)) : 0;
            if (level != 0) start_timeline(rdram, ctx, level, gauge, -1, 0.0f, read_f32(rdram, D::kLevelRate));
        } else if (s < t && s == K::kLastStep) {
            if (const uint32_t last = host == 0 ? 0 : word(rdram, host, H::kStep5Timeline); last != 0) {
                start_timeline(rdram, ctx, last, gauge, -1, 0.0f, read_f32(rdram, D::kStep5Rate));
            }
            write_u32(rdram, gauge + K::kEmitter, object_sound(rdram, ctx, gauge, D::kLoopSound, 1, D::kLoopFar, D::kLoopNear,
                                                               D::kLoopThird));
            write_s32(rdram, gauge + K::kStep, s + 1);
        } else if (s < t) {
            if (const uint32_t d = step_timeline(s); d != 0) start_timeline(rdram, ctx, d, gauge, -1, 0.0f, read_f32(rdram, D::kStepRate));
            write_s32(rdram, gauge + K::kStep, s + 1);
        } else {
            write_s32(rdram, gauge + K::kStep, s - 1);
            if (const uint32_t d = step_timeline(s - 1); d != 0) {
                start_timeline(rdram, ctx, d, gauge, -1, duration(rdram, d), read_f32(rdram, D::kStepBackRate));
            }
        }
    }
    call(rdram, ctx, func_80084704, {gauge, message, source});
}
