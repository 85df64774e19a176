// Trails: chains of type-11 segments drawn stretched behind a moving leader (an effect record or
// a game object). The newest segment rides the leader and is handed over once the leader has
// moved far enough from it; segments let go when the leader dies, slows down or sends one of the
// detaching messages.
#include "effects_private.h"
#include "quorix_game/camera.h"
#include "quorix_game/object.h"
#include "quorix_game/object_draw.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

namespace data {
inline constexpr uint32_t kBase = 0x8001CC7C, kMinimumLeaderSpeed = 0x8001CC80, kHandOverDistance = 0x8001CC84,
                          kVisibility = 0x8001CC88;
} // namespace data

// An object that can no longer lead (GameObject::kFlags).
inline constexpr uint32_t kCannotLead = 0x400;

// Messages that detach a segment from its leader.
bool detaches(uint32_t message) {
    return message == 2 || message == 5 || message == 6 || message == 20 || message == 31 || message == kEffectDiedMessage;
}
inline constexpr uint32_t kPositionMessage = 6, kPositionArgument = 4;

int32_t mode_of(const uint8_t* rdram, uint32_t record) { return read_s32(rdram, record + EffectRecord::kAttachMode); }
uint32_t target_of(const uint8_t* rdram, uint32_t record) { return read_u32(rdram, record + EffectRecord::kAttachTarget); }

// The leader's position and velocity fields by mode (record leaders, object leaders).
uint32_t leader_position(const uint8_t* rdram, uint32_t record) {
    const uint32_t target = target_of(rdram, record);
    return mode_of(rdram, record) == TrailMode::kLedByRecord ? target + EffectRecord::kPosition : target + GameObject::kWorldPosition;
}
uint32_t leader_velocity(const uint8_t* rdram, uint32_t record) {
    const uint32_t target = target_of(rdram, record);
    return mode_of(rdram, record) == TrailMode::kLedByRecord ? target + EffectRecord::kVelocity : target + GameObject::kVelocity;
}

using namespace effects_detail;

float curve_of_leader(const uint8_t* rdram, uint32_t leader, float when) {
    const float t = (when - read_f32(rdram, leader + EffectRecord::kStart)) / read_f32(rdram, leader + EffectRecord::kLifetime);
    return curve_at(rdram, leader + EffectRecord::kScale, t);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::effects_detail;

// Attaches a segment (mode 1 to a leader record, 2 to a leader object, 0 free, 3 handed over to
// the newer segment). The old leader's listener is removed first; a freed segment's tail stays
// where the leader was (or at the given point). The current mode again does nothing.
GAME_FUNCTION(0x80072AD8, func_80072AD8) {
    const uint32_t record = a0(ctx);
    const auto mode = static_cast<int32_t>(a1(ctx));
    const uint32_t target = a2(ctx);
    const int32_t old_mode = mode_of(rdram, record);
    if (mode == old_mode) {
        return;
    }
    const uint32_t world = current_world(rdram);
    const uint32_t old = target_of(rdram, record);
    const uint32_t callback = function_address::func_800731CC;
    if (old_mode == TrailMode::kLedByRecord) {
        call(rdram, ctx, func_80050A44, {world, old + EffectRecord::kListeners, callback, record});
        if (mode == TrailMode::kFree) {
            copy_words(rdram, record + EffectRecord::kPrevious, old + EffectRecord::kPosition, 3);
        }
    } else if (old_mode == TrailMode::kLedByObject) {
        call(rdram, ctx, func_80050B08, {old, callback, record});
        if (mode == TrailMode::kFree) {
            copy_words(rdram, record + EffectRecord::kPrevious, target != 0 ? target : old + GameObject::kWorldPosition, 3);
        }
    }
    write_s32(rdram, record + EffectRecord::kAttachMode, mode);
    write_u32(rdram, record + EffectRecord::kAttachTarget, target);
    if (mode == TrailMode::kLedByRecord) {
        copy_words(rdram, record + EffectRecord::kPosition, target + EffectRecord::kPosition, 3);
        copy_words(rdram, record + EffectRecord::kVelocity, target + EffectRecord::kVelocity, 3);
        call(rdram, ctx, func_800509F0, {world, target + EffectRecord::kListeners, callback, record});
    } else if (mode == TrailMode::kLedByObject) {
        copy_words(rdram, record + EffectRecord::kPosition, target + GameObject::kWorldPosition, 3);
        copy_words(rdram, record + EffectRecord::kVelocity, target + GameObject::kVelocity, 3);
        call(rdram, ctx, func_80050AB0, {target, callback, record});
    } else if (mode == TrailMode::kFree) {
        store_vec3(rdram, record + EffectRecord::kVelocity, {0.0f, 0.0f, 0.0f});
    }
}

// Listener of a segment's leader: the detaching messages free the segment (message 6, a new
// position of a leader object, leaves the tail at the point the argument names).
GAME_FUNCTION(0x800731CC, func_800731CC) {
    const uint32_t record = a0(ctx);
    const uint32_t message = a1(ctx);
    const uint32_t argument = a2(ctx);
    if (detaches(message)) {
        call(rdram, ctx, func_80072AD8, {record, TrailMode::kFree, message == kPositionMessage ? argument + kPositionArgument : 0});
    }
}

// Kill slot: the segment lets go of its leader, then the segments it leads let go of it.
GAME_FUNCTION(0x80072A54, func_80072A54) {
    const uint32_t record = a0(ctx);
    call(rdram, ctx, func_80072AD8, {record, TrailMode::kFree, 0});
    call(rdram, ctx, func_80070BC4, {record});
}

// Hand-over: a fresh segment takes the old one's place at the leader with its model, damping,
// alpha curve and lifetime; its scale follows the leader's growth since the old segment was born
// and shrinks to nothing over its lifetime. The old segment stays behind, pointing at the new.
GAME_FUNCTION(0x80072CCC, func_80072CCC) {
    const uint32_t old = a0(ctx);
    const uint32_t fresh = spawn(rdram, ctx, current_world(rdram), effect_types::kTrailSegment, old + EffectRecord::kPosition, 0.0f, 0);
    copy_words(rdram, fresh + EffectRecord::kModel, old + EffectRecord::kModel, 1);
    copy_words(rdram, fresh + EffectRecord::kDamping, old + EffectRecord::kDamping, 1);
    copy_words(rdram, fresh + EffectRecord::kAlpha, old + EffectRecord::kAlpha, 3);
    copy_words(rdram, fresh + EffectRecord::kLifetime, old + EffectRecord::kLifetime, 1);
    const int32_t mode = mode_of(rdram, old);
    const uint32_t leader = target_of(rdram, old);
    if (mode == TrailMode::kLedByRecord) {
        const float old_c0 = read_f32(rdram, old + EffectRecord::kScale);
        const float at_birth = curve_of_leader(rdram, leader, read_f32(rdram, old + EffectRecord::kStart));
        // Mended: a leader of scale 0 when the old segment was born divided by 0; the old scale stays.
        const float c0 = at_birth == 0.0f ? old_c0 : old_c0 / at_birth * curve_of_leader(rdram, leader, game_time(rdram));
        write_f32(rdram, fresh + EffectRecord::kScale + EffectRecord::kCurveC0, c0);
        write_f32(rdram, fresh + EffectRecord::kScale + EffectRecord::kCurveC1, -c0);
    } else {
        copy_words(rdram, fresh + EffectRecord::kScale, old + EffectRecord::kScale, 3);
    }
    call(rdram, ctx, func_80072AD8, {fresh, static_cast<uint32_t>(mode), leader});
    call(rdram, ctx, func_80072AD8, {old, TrailMode::kHandedOver, fresh});
}

// Update slot: damped, accelerated flight; a led segment lets go of an object that can no longer
// lead or a leader slower than the minimum, and is handed over once far enough from its leader;
// a free segment's tail drifts with it.
GAME_FUNCTION(0x80072EA4, func_80072EA4) {
    const uint32_t record = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    const float base = read_f32(rdram, data::kBase);
    const float keep = read_f32(rdram, record + EffectRecord::kDamping) * dt + base;
    Vec3 v = load_vec3(rdram, record + EffectRecord::kVelocity);
    const Vec3 a = load_vec3(rdram, record + EffectRecord::kAcceleration);
    Vec3 p = load_vec3(rdram, record + EffectRecord::kPosition);
    for (int k = 0; k < 3; k++) {
        v[k] = v[k] * keep + a[k] * dt;
        p[k] = p[k] * base + v[k] * dt;
    }
    store_vec3(rdram, record + EffectRecord::kVelocity, v);
    store_vec3(rdram, record + EffectRecord::kPosition, p);
    const int32_t mode = mode_of(rdram, record);
    if (mode == TrailMode::kLedByRecord || mode == TrailMode::kLedByObject) {
        if (mode == TrailMode::kLedByObject &&
            (read_u32(rdram, target_of(rdram, record) + GameObject::kFlags) & kCannotLead) != 0) {
            call(rdram, ctx, func_80072AD8, {record, TrailMode::kFree, 0});
            return;
        }
        const Vec3 lv = load_vec3(rdram, leader_velocity(rdram, record));
        const Vec3 lp = load_vec3(rdram, leader_position(rdram, record));
        const float dx = p[0] - lp[0], dy = p[1] - lp[1], dz = p[2] - lp[2];
        if (lv[0] * lv[0] + lv[1] * lv[1] + lv[2] * lv[2] < read_f32(rdram, data::kMinimumLeaderSpeed)) {
            call(rdram, ctx, func_80072AD8, {record, TrailMode::kFree, 0});
        } else if (dx * dx + dy * dy + dz * dz > read_f32(rdram, data::kHandOverDistance)) {
            call(rdram, ctx, func_80072CCC, {record});
        }
    } else if (mode == TrailMode::kFree) {
        Vec3 tail = load_vec3(rdram, record + EffectRecord::kPrevious);
        for (int k = 0; k < 3; k++) {
            tail[k] = tail[k] * base + v[k] * dt;
        }
        store_vec3(rdram, record + EffectRecord::kPrevious, tail);
    }
}

// Draw slot: the segment stretched from its position to its tail (the leader record, its own
// tail point, the leader object or the newer segment, by mode), faded by its curves; outside the
// view it lives on undrawn; faded out (or without a model) it ends.
GAME_FUNCTION(0x80073020, func_80073020) {
    const uint32_t record = a0(ctx);
    const uint32_t view = a1(ctx);
    const uint32_t model = read_u32(rdram, record + EffectRecord::kModel);
    if (model == 0) {
        write_s32(rdram, record + EffectRecord::kKill, 1);
        return;
    }
    StackFrame frame(rdram, ctx, 0x38);
    const uint32_t depth = frame.at(0x28), fade = frame.at(0x2C);
    if (call_with_stack(rdram, ctx, frustum_test,
                        {view, record + EffectRecord::kPosition, read_u32(rdram, model + GameObject::kRadius),
                         read_u32(rdram, model + GameObject::kRenderDistance), depth, fade}) != frustum::kVisible) {
        return;
    }
    const float t = curve_time(rdram, record);
    const float alpha = clamp_to_bounds(rdram, curve_at(rdram, record + EffectRecord::kAlpha, t));
    const float scale = curve_at(rdram, record + EffectRecord::kScale, t);
    const float visible = read_f32(rdram, data::kVisibility);
    if (!(alpha > visible && scale > visible)) {
        write_s32(rdram, record + EffectRecord::kKill, 1);
        return;
    }
    const uint32_t target = target_of(rdram, record);
    uint32_t tail = record + EffectRecord::kPrevious;
    switch (mode_of(rdram, record)) {
    case TrailMode::kLedByRecord: tail = target + EffectRecord::kPosition; break;
    case TrailMode::kLedByObject: tail = target + GameObject::kWorldPosition; break;
    case TrailMode::kHandedOver: tail = target + EffectRecord::kPosition; break;
    default: break;
    }
    call_with_stack(rdram, ctx, func_8001F128,
                    {model, 0, view, record + EffectRecord::kPosition, tail, f32_bits(scale),
                     f32_bits(alpha * read_f32(rdram, fade))});
}
