// One world step of a running timeline: time moved by the step, the rate and a pacing factor
// (an object lagging behind its track slows or stops the script), the events passed fired,
// the end handled by the definition's end mode (hold, wrap, reflect), the instances evaluated
// and the target told when the script stopped at its end or wrapped.
#include <cmath>

#include "animation_private.h"
#include "objects_private.h"
#include "quorix_game/console_float.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

using namespace animation_detail;
using namespace objects_detail;

// Constants of one pacing formula.
struct RuleConstants {
    // Each field is an rdram address of an f32 constant, not the constant itself. scale multiplies
    // the input before truncation, near and far are the factors used below and beyond the
    // thresholds, and slope and offset feed between().
    uint32_t scale, near, far, slope, offset;
};
// Used only by func_800251D8. The distance and turn rules read their own timeline_data constants
// instead.
constexpr RuleConstants kAloneRule{timeline_data::kRuleScale, timeline_data::kRuleNear, timeline_data::kRuleFar,
                                   timeline_data::kRuleSlope, timeline_data::kRuleOffset};

// The factor between a rule's thresholds.
float between(const uint8_t* rdram, int32_t m, int32_t near, int32_t far, uint32_t slope, uint32_t offset) {
    // A linear ramp: the ratio is 1 at m == near and 0 at m == far, so the result runs from
    // slope+offset down to offset. For example, near=10, far=30 and m=20 give a ratio of 0.5, so
    // the result is slope*0.5+offset. Callers call it only when near <= m < far.
    return (static_cast<float>(m - far) / static_cast<float>(near - far)) * read_f32(rdram, slope) + read_f32(rdram, offset);
}

// Called on each early exit of func_8002526C where time does not move. evaluate_still is skipped
// while the still byte is set, which happens when the last advancing step had dt below kStillStep.
void idle(uint8_t* rdram, mivora_context* ctx, uint32_t record) {
    if (read_u8(rdram, record + TimelineRecord::kStill) == 0) {
        evaluate_still(rdram, ctx, record);
    }
}

// The distance rule lowers the factor while the object lags behind the instance's position.
float distance_rule(uint8_t* rdram, mivora_context* ctx, uint32_t rule, uint32_t instance, float factor) {
    // The object's current local position is compared with the position the track instance last
    // computed for it.
    const uint32_t object = read_u32(rdram, instance + TrackInstance::kObject);
    const Vec3 p = load_vec3(rdram, object + GameObject::kLocalPosition);
    const Vec3 q = load_vec3(rdram, instance + TrackInstance::kPosition);
    Vec3 v = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
    // When the instance's drive field holds 1, the third component of the gap is dropped, so only
    // the other two axes count toward the lag.
    if ((read_u32(rdram, instance + TrackInstance::kFlags) & DriveField::kMask) == (1u << DriveField::kShift)) {
        v[2] = 0.0f;
    }
    // The vector is passed by address, so it needs stack room past the 16-byte argument area.
    StackFrame frame(rdram, ctx, 16 + Vec3f::kSize);
    store_vec3(rdram, frame.at(16), v);
    call(rdram, ctx, vec3f_magnitude, {frame.at(16)});
    // The length is converted to the rule's integer units by kDistanceScale and truncated toward
    // zero before it is compared with the s16 thresholds.
    const int32_t m = trunc_w(f0(ctx) * read_f32(rdram, timeline_data::kDistanceScale));
    // rule is the address of the event that enabled pacing (see pacing in timeline_events.cpp), so
    // the thresholds are that event's third and fourth halves.
    const int32_t near = read_s16(rdram, rule + TimelineEvent::kHalf2);
    const int32_t far = read_s16(rdram, rule + TimelineEvent::kHalf3);
    // Unlike the turn rule, a lag below near leaves the factor untouched instead of applying a
    // near constant.
    if (m < near) {
        return factor;
    }
    const float g = m < far ? between(rdram, m, near, far, timeline_data::kDistanceSlope, timeline_data::kDistanceOffset)
                            : read_f32(rdram, timeline_data::kDistanceFar);
    // Taking the minimum means a rule can only lower the factor. When both rules are active, the
    // slower one wins.
    return g < factor ? g : factor;
}

// The turn rule lowers the factor while the object's rotation lags behind the instance's.
float turn_rule(uint8_t* rdram, mivora_context* ctx, uint32_t rule, uint32_t instance, float factor) {
    const uint32_t object = read_u32(rdram, instance + TrackInstance::kObject);
    // The relative rotation is written to a Mtx3f on the stack, past the 16-byte argument area.
    StackFrame frame(rdram, ctx, 16 + Mtx3f::kSize);
    const uint32_t relative = frame.at(16);
    call(rdram, ctx, func_800576E0, {object + GameObject::kLocalRotation, instance + TrackInstance::kRotation, relative});
    call(rdram, ctx, func_80057280, {relative});
    ctx->f12.fl = f0(ctx);
    call(rdram, ctx, func_800995F8);
    // The angle-derived value is scaled by kTurnScale and truncated, as in distance_rule.
    const int32_t m = trunc_w(f0(ctx) * read_f32(rdram, timeline_data::kTurnScale));
    const int32_t near = read_s16(rdram, rule + TimelineEvent::kHalf2);
    const int32_t far = read_s16(rdram, rule + TimelineEvent::kHalf3);
    float g;
    // There are three bands: below near the factor is kTurnNear, between the thresholds it follows
    // the ramp, and at or beyond far it is kTurnFar.
    if (m < near) {
        g = read_f32(rdram, timeline_data::kTurnNear);
    } else if (m < far) {
        g = between(rdram, m, near, far, timeline_data::kTurnSlope, timeline_data::kTurnOffset);
    } else {
        g = read_f32(rdram, timeline_data::kTurnFar);
    }
    return g < factor ? g : factor;
}

// Fires the events the time has passed, forwards or backwards; true when one removed the record.
bool fire_due(uint8_t* rdram, mivora_context* ctx, uint32_t record, uint32_t definition, uint32_t stop) {
    // n is the total event count and f the start event count. Backward firing never moves the
    // index below f.
    const int32_t n = read_s32(rdram, definition + TimelineDefinition::kEventCount);
    const int32_t f = read_s32(rdram, definition + TimelineDefinition::kStartEventCount);
    const uint32_t events = read_u32(rdram, definition + TimelineDefinition::kEvents);
    auto event = [&](int32_t i) { return events + TimelineEvent::kSize * static_cast<uint32_t>(i); };
    // The index and time are reread on each pass because a fired event (hold, jump) can rewrite
    // both.
    for (;;) {
        const int32_t i = read_s32(rdram, record + TimelineRecord::kEventIndex);
        const float time = read_f32(rdram, record + TimelineRecord::kTime);
        int32_t fire;
        // Forward: event i fires once the time is strictly past it. For example, with events at 1,
        // 2 and 3, index 0 and time 2.5, events 0 and 1 fire and the index ends at 2.
        if (i < n && read_f32(rdram, event(i) + TimelineEvent::kTime) < time) {
            write_s32(rdram, record + TimelineRecord::kEventIndex, i + 1);
            fire = i;
        } else if (i > f && time < read_f32(rdram, event(i - 1) + TimelineEvent::kTime)) {
            write_s32(rdram, record + TimelineRecord::kEventIndex, i - 1);
            fire = i - 1;
        } else {
            return false;
        }
        call(rdram, ctx, func_800235DC, {record, event(fire), stop});
        // Only event kind 9 sets the stop word. Once it is set, firing ends at once and the caller
        // must not touch the record again.
        if (read_u32(rdram, stop) != 0) {
            return true;
        }
    }
}

// The record's instances form a singly linked list ended by zero.
bool any_object_frozen(const uint8_t* rdram, uint32_t record) {
    for (uint32_t i = read_u32(rdram, record + TimelineRecord::kInstances); i != 0;
         i = read_u32(rdram, i + TrackInstance::kNext)) {
        if ((flags_of(rdram, read_u32(rdram, i + TrackInstance::kObject)) & GameObject::kFlagFrozen) != 0) {
            return true;
        }
    }
    return false;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::animation_detail;
using namespace quorix::game::objects_detail;

// Advances the record by one world step of dt.
GAME_FUNCTION(0x8002526C, func_8002526C) {
    const uint32_t record = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    const uint32_t definition = read_u32(rdram, record + TimelineRecord::kDefinition);
    // This byte is set by event kind 27. While it is set, the record neither moves nor idles.
    if (read_u8(rdram, record + TimelineRecord::kWaitingForCamera) != 0) {
        return;
    }
    float rate = read_f32(rdram, record + TimelineRecord::kRate);
    // A near-zero rate shows the still pose instead of advancing, so held records still get
    // evaluated.
    if (std::fabs(rate) < read_f32(rdram, timeline_data::kIdleRate)) {
        idle(rdram, ctx, record);
        return;
    }
    // A frozen object halts the whole record for this step without even the still evaluation.
    if (any_object_frozen(rdram, record)) {
        return;
    }
    const uint32_t mask = read_u32(rdram, definition + TimelineDefinition::kActivityMask);
    // A zero mask means always active. Otherwise the mask must share at least one bit with the
    // global activity word.
    if (mask != 0 && (mask & read_u32(rdram, timeline_data::kActivityWord)) == 0) {
        idle(rdram, ctx, record);
        return;
    }
    float factor = read_f32(rdram, timeline_data::kFreeFactor);
    const uint32_t paced = read_u32(rdram, record + TimelineRecord::kPacedInstance);
    if (paced != 0) {
        const uint32_t distance = read_u32(rdram, record + TimelineRecord::kDistanceRule);
        const uint32_t turn = read_u32(rdram, record + TimelineRecord::kTurnRule);
        // Both rules are applied to the same paced instance. Each one can only lower the factor.
        if (distance != 0) factor = distance_rule(rdram, ctx, distance, paced, factor);
        if (turn != 0) factor = turn_rule(rdram, ctx, turn, paced, factor);
    }
    // The factor is clamped: negatives become 0, and anything above the f64 bound is replaced by
    // kFactorAboveBound.
    if (static_cast<double>(factor) < 0.0) {
        factor = 0.0f;
    } else if (static_cast<double>(factor) > mivora::read_f64(rdram, timeline_data::kFactorBound)) {
        factor = read_f32(rdram, timeline_data::kFactorAboveBound);
    }
    // Pacing that drives the factor below kIdleFactor stops the script for this step while the
    // object catches up.
    if (factor < read_f32(rdram, timeline_data::kIdleFactor)) {
        idle(rdram, ctx, record);
        return;
    }

    const float t0 = read_f32(rdram, record + TimelineRecord::kTime);
    // For example, t0=1, dt=0.5, rate=2 and factor=0.5 give t = 1 + 1*0.5 = 1.5.
    float t = t0 + (dt * rate) * factor;
    const float length = read_f32(rdram, definition + TimelineDefinition::kDuration);
    // A time just short of the end is moved to length plus kEndSnap. A time just above zero
    // becomes 0, which lets the backward end test t <= 0 below see it.
    if (static_cast<double>(length) - mivora::read_f64(rdram, timeline_data::kEndWindow) < static_cast<double>(t) &&
        t < length) {
        t = length + read_f32(rdram, timeline_data::kEndSnap);
    } else if (0.0f < t && static_cast<double>(t) < mivora::read_f64(rdram, timeline_data::kStartWindow)) {
        t = 0.0f;
    }
    // The time is stored before firing because fire_due reads it from the record.
    write_f32(rdram, record + TimelineRecord::kTime, t);

    StackFrame frame(rdram, ctx, 24);
    const uint32_t stop = frame.at(16);
    // The stop word lives on this step's stack and starts at zero, so fire_due can tell when an
    // event removed the record.
    write_u32(rdram, stop, 0);
    const bool has_events = read_s32(rdram, definition + TimelineDefinition::kEventCount) != 0;
    // The first pass fires the events crossed by the move itself.
    if (has_events && fire_due(rdram, ctx, record, definition, stop)) {
        return;
    }

    // Time and rate are reread since fired events can have changed them.
    t = read_f32(rdram, record + TimelineRecord::kTime);
    rate = read_f32(rdram, record + TimelineRecord::kRate);
    const int32_t mode = read_s32(rdram, definition + TimelineDefinition::kEndMode);
    bool wrapped = false, stopped = false;
    const bool hold_mode = mode == TimelineDefinition::kEndHold || mode == TimelineDefinition::kEndHoldStill;
    // The end only counts while moving forward, and the start only while moving backward. A time
    // past the end with a negative rate is left alone.
    if (length <= t && rate > 0.0f) {
        if (mode == TimelineDefinition::kEndWrap) {
            // Wrapping carries the overshoot, so length 10 and t 10.3 give 0.3. The event index
            // returns to the start count so the events fire again.
            t = t - length;
            write_s32(rdram, record + TimelineRecord::kEventIndex,
                      read_s32(rdram, definition + TimelineDefinition::kStartEventCount));
            wrapped = true;
        } else if (hold_mode) {
            // Hold stops in two steps: the step that crosses the end clamps t and keeps the rate,
            // and the next step, starting at length, zeroes the rate and reports the stop.
            if (t0 < length) {
                t = length;
            } else {
                rate = 0.0f;
                t = length;
                stopped = true;
            }
        } else if (mode == TimelineDefinition::kEndReflect) {
            // Reflecting mirrors the overshoot: length 10 and t 10.3 give 9.7, and the record then
            // runs backwards.
            t = 2.0f * length - t;
            rate = -rate;
        }
    } else if (t <= 0.0f && rate < 0.0f) {
        if (mode == TimelineDefinition::kEndWrap) {
            t = t + length;
            // A backward wrap puts the index at the event count, so backward firing resumes from
            // the last event.
            write_s32(rdram, record + TimelineRecord::kEventIndex,
                      read_s32(rdram, definition + TimelineDefinition::kEventCount));
            wrapped = true;
        } else if (hold_mode) {
            if (t0 <= 0.0f) {
                rate = 0.0f;
                t = 0.0f;
                stopped = true;
            } else {
                t = 0.0f;
            }
        } else if (mode == TimelineDefinition::kEndReflect) {
            t = -t;
            rate = -rate;
        }
    }
    write_f32(rdram, record + TimelineRecord::kTime, t);
    write_f32(rdram, record + TimelineRecord::kRate, rate);
    // The second pass fires the events lying between the wrapped or reflected time and the new
    // index.
    if (has_events && fire_due(rdram, ctx, record, definition, stop)) {
        return;
    }

    for (uint32_t i = read_u32(rdram, record + TimelineRecord::kInstances); i != 0;
         i = read_u32(rdram, i + TrackInstance::kNext)) {
        // Each instance is evaluated with the raw dt, not dt scaled by rate or factor.
        call(rdram, ctx, func_80023084, {i, f32_bits(dt)});
    }
    // The still byte records that this step was too short to count, so idle() will evaluate the
    // still pose on later idle steps.
    write_u8(rdram, record + TimelineRecord::kStill, dt < read_f32(rdram, timeline_data::kStillStep) ? 1 : 0);

    // After a wrap, each channel whose track is open is pushed straight to the pose the instances
    // just evaluated, and the matching velocity is zeroed.
    if (wrapped) {
        const uint32_t tracks = read_u32(rdram, definition + TimelineDefinition::kTracks);
        for (uint32_t i = read_u32(rdram, record + TimelineRecord::kInstances); i != 0;
             i = read_u32(rdram, i + TrackInstance::kNext)) {
            const uint32_t object = read_u32(rdram, i + TrackInstance::kObject);
            const uint32_t track_flags =
                read_u32(rdram, tracks + MotionTrack::kSize * read_u32(rdram, i + TrackInstance::kTrackIndex) + MotionTrack::kFlags);
            if ((track_flags & MotionTrack::kOpenPosition) != 0) {
                call_class_slot(rdram, ctx, object, ObjectClass::kSetPosition, {i + TrackInstance::kPosition});
                call(rdram, ctx, set_vec3f_zero, {i + TrackInstance::kVelocity});
            }
            if ((track_flags & MotionTrack::kOpenRotation) != 0) {
                call_class_slot(rdram, ctx, object, ObjectClass::kSetRotation, {i + TrackInstance::kRotation});
                call(rdram, ctx, set_vec3f_zero, {i + TrackInstance::kAngularVelocity});
            }
        }
    }
    if (stopped || wrapped) {
        // At most one message is sent per step. A stop and a wrap cannot both happen in one step.
        send_timeline_message(rdram, ctx, record, stopped ? TimelineMessage::kStopped : TimelineMessage::kWrapped);
    }
}

// Exposes fire_due with the record, definition and stop-word address taken from the first three
// arguments.
GAME_FUNCTION(0x80024410, func_80024410) {
    const uint32_t record = a0(ctx);
    const uint32_t definition = a1(ctx);
    const uint32_t stop = a2(ctx);
    fire_due(rdram, ctx, record, definition, stop);
}

// A pacing factor by the rule formula with the routine's own constants.
GAME_FUNCTION(0x800251D8, func_800251D8) {
    const uint32_t rule = a0(ctx);
    const float x = bits_f32(a1(ctx));
    const int32_t m = trunc_w(x * read_f32(rdram, kAloneRule.scale));
    const int32_t near = read_s16(rdram, rule + TimelineEvent::kHalf2);
    const int32_t far = read_s16(rdram, rule + TimelineEvent::kHalf3);
    float g;
    if (m < near) {
        g = read_f32(rdram, kAloneRule.near);
    } else if (m < far) {
        g = between(rdram, m, near, far, kAloneRule.slope, kAloneRule.offset);
    } else {
        g = read_f32(rdram, kAloneRule.far);
    }
    set_f0(ctx, g);
}
