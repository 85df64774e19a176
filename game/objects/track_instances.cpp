// Track instances: a motion track bound to its object for a running timeline. Creation from the
// world's pool, evaluation at the timeline's time (pose, the velocities of the change, shape and
// vertex blend), removal, the event-index search, lookups by object id and the timelines' shares
// of the scripted input lock.
#include <cmath>
#include <cstdio>

#include "animation_private.h"
#include "objects_private.h"
#include "quorix_game/input.h"
#include "quorix_game/memory.h"
#include "quorix_game/support.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

using namespace animation_detail;
using namespace objects_detail;

uint32_t track_of(const uint8_t* rdram, uint32_t instance) {
    const uint32_t record = read_u32(rdram, instance + TrackInstance::kRecord);
    const uint32_t definition = read_u32(rdram, record + TimelineRecord::kDefinition);
    return read_u32(rdram, definition + TimelineDefinition::kTracks) +
           MotionTrack::kSize * read_u32(rdram, instance + TrackInstance::kTrackIndex);
}

uint32_t definition_of_instance(const uint8_t* rdram, uint32_t instance) {
    return read_u32(rdram, read_u32(rdram, instance + TrackInstance::kRecord) + TimelineRecord::kDefinition);
}

float time_of_instance(const uint8_t* rdram, uint32_t instance) {
    return read_f32(rdram, read_u32(rdram, instance + TrackInstance::kRecord) + TimelineRecord::kTime);
}

// Position step: the keyed position (in the target's home frame when asked) and the velocity of
// the change, zero for a step not above the threshold.
void position_step(uint8_t* rdram, mivora_context* ctx, uint32_t instance, float dt, uint32_t step_threshold,
                   uint32_t scale) {
    const uint32_t object = read_u32(rdram, instance + TrackInstance::kObject);
    const uint32_t definition = definition_of_instance(rdram, instance);
    const uint32_t position = instance + TrackInstance::kPosition;
    StackFrame frame(rdram, ctx, 16 + 2 * Vec3f::kSize);
    const uint32_t old = frame.at(16), change = old + Vec3f::kSize;
    copy_vec3(rdram, old, position);
    call(rdram, ctx, func_800221F0, {track_of(rdram, instance), f32_bits(time_of_instance(rdram, instance)), position});
    call(rdram, ctx, func_80022928, {definition, object, position});
    if (dt > read_f32(rdram, step_threshold)) {
        const Vec3 p = load_vec3(rdram, position);
        const Vec3 o = load_vec3(rdram, old);
        store_vec3(rdram, change, {p[0] - o[0], p[1] - o[1], p[2] - o[2]});
        ctx->f12.fl = read_f32(rdram, scale) / dt;
        call(rdram, ctx, vec3f_scale, {0, change, instance + TrackInstance::kVelocity});
    } else {
        call(rdram, ctx, set_vec3f_zero, {instance + TrackInstance::kVelocity});
    }
}

// Rotation step: the keyed rotation (after the home rotation when asked) and the angular velocity
// of the turn, zero for a step not above the threshold.
void rotation_step(uint8_t* rdram, mivora_context* ctx, uint32_t instance, float dt, uint32_t step_threshold) {
    const uint32_t object = read_u32(rdram, instance + TrackInstance::kObject);
    const uint32_t definition = definition_of_instance(rdram, instance);
    const uint32_t rotation = instance + TrackInstance::kRotation;
    StackFrame frame(rdram, ctx, 16 + 2 * Mtx3f::kSize + Vec3f::kSize + 4);
    const uint32_t old = frame.at(16), turn = old + Mtx3f::kSize, axis = turn + Mtx3f::kSize, angle = axis + Vec3f::kSize;
    copy_mtx3(rdram, old, rotation);
    call(rdram, ctx, func_8002243C, {track_of(rdram, instance), f32_bits(time_of_instance(rdram, instance)), rotation});
    call(rdram, ctx, func_800229A0, {definition, object, rotation});
    if (dt > read_f32(rdram, step_threshold)) {
        call(rdram, ctx, func_800576E0, {old, rotation, turn});
        call(rdram, ctx, func_800572D8, {turn, angle, axis});
        ctx->f12.fl = read_f32(rdram, angle) / dt;
        call(rdram, ctx, vec3f_scale, {0, axis, instance + TrackInstance::kAngularVelocity});
    } else {
        call(rdram, ctx, set_vec3f_zero, {instance + TrackInstance::kAngularVelocity});
    }
}

void shape_step(uint8_t* rdram, mivora_context* ctx, uint32_t instance) {
    call(rdram, ctx, func_800227FC,
         {track_of(rdram, instance), f32_bits(time_of_instance(rdram, instance)), instance + TrackInstance::kShape});
}

// The input-lock share count and bit.
void take_lock_share(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t count = read_u32(rdram, input::kScriptedLockHolders);
    if (count == 0) {
        call(rdram, ctx, func_8004E548, {input::kScriptedLock});
    }
    write_u32(rdram, input::kScriptedLockHolders, count + 1);
}
void give_lock_share(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t count = read_u32(rdram, input::kScriptedLockHolders);
    if (count == 1) {
        write_u32(rdram, input::kScriptedLockHolders, 0);
        call(rdram, ctx, func_8004E574, {input::kScriptedLock});
    } else {
        write_u32(rdram, input::kScriptedLockHolders, count - 1);
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::animation_detail;
using namespace quorix::game::objects_detail;

// A cleared instance for the target from the pool, initialised through its descriptor. An empty
// pool creates nothing and answers 0 (the game wrote through the 0 the pop gave).
GAME_FUNCTION(0x800233B8, func_800233B8) {
    const uint32_t pool = a0(ctx);
    const uint32_t target = a1(ctx);
    const uint32_t node = call(rdram, ctx, func_8007F524, {pool});
    if (node != 0) {
        call(rdram, ctx, bzero_mivora, {node, TrackInstance::kSize});
        write_u32(rdram, node + TrackInstance::kDescriptor, InstanceDescriptor::kAddress);
        call_address(rdram, ctx, read_u32(rdram, InstanceDescriptor::kAddress + InstanceDescriptor::kInitialiser),
                     {node, target});
    }
    set_v0(ctx, node);
}

// Evaluates the instance at its timeline's time: the channels it drives, and shape and blend only
// for an object drawn last frame or a small step.
GAME_FUNCTION(0x80023084, func_80023084) {
    const uint32_t instance = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    const uint32_t flags = read_u32(rdram, instance + TrackInstance::kFlags);
    if ((flags & TrackInstance::kDrivePosition) != 0) {
        position_step(rdram, ctx, instance, dt, track_data::kVelocityStep, track_data::kVelocityScale);
    }
    if ((flags & TrackInstance::kDriveRotation) != 0) {
        rotation_step(rdram, ctx, instance, dt, track_data::kAngularStep);
    }
    const uint32_t object = read_u32(rdram, instance + TrackInstance::kObject);
    if ((flags_of(rdram, object) & GameObject::kFlagDrawn) != 0 || dt < read_f32(rdram, track_data::kUndrawnStep)) {
        const uint32_t track = track_of(rdram, instance);
        if (read_s32(rdram, track + MotionTrack::kShapeCount) > 0) {
            shape_step(rdram, ctx, instance);
        }
        if (read_s32(rdram, track + MotionTrack::kValueCount) > 0) {
            call(rdram, ctx, func_80022D38, {instance});
        }
    }
}

// Evaluates every instance of the record in list order; the record is still for a small step.
GAME_FUNCTION(0x80023008, func_80023008) {
    const uint32_t record = a0(ctx);
    const uint32_t dt_bits = a1(ctx);
    for (uint32_t i = read_u32(rdram, record + TimelineRecord::kInstances); i != 0;
         i = read_u32(rdram, i + TrackInstance::kNext)) {
        call(rdram, ctx, func_80023084, {i, dt_bits});
    }
    write_u8(rdram, record + TimelineRecord::kStill,
             bits_f32(dt_bits) < read_f32(rdram, track_data::kRecordStillStep) ? 1 : 0);
}

GAME_FUNCTION(0x80022A1C, func_80022A1C) {
    const uint32_t instance = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    position_step(rdram, ctx, instance, dt, track_data::kAloneVelocityStep, track_data::kAloneVelocityScale);
}

GAME_FUNCTION(0x80022B6C, func_80022B6C) {
    const uint32_t instance = a0(ctx);
    const float dt = bits_f32(a1(ctx));
    rotation_step(rdram, ctx, instance, dt, track_data::kAloneAngularStep);
}

GAME_FUNCTION(0x80022CE8, func_80022CE8) {
    const uint32_t instance = a0(ctx);
    shape_step(rdram, ctx, instance);
}

// The value channels' weights, those above the smallest weight, blended into the target.
GAME_FUNCTION(0x80022D38, func_80022D38) {
    const uint32_t instance = a0(ctx);
    const uint32_t track = track_of(rdram, instance);
    const float t = time_of_instance(rdram, instance);
    const int32_t count = read_s32(rdram, track + MotionTrack::kValueCount);
    call(rdram, ctx, push_second_heap_state);
    const uint32_t targets = call(rdram, ctx, alloc_second_heap, {4 * static_cast<uint32_t>(count)});
    const uint32_t weights = call(rdram, ctx, alloc_second_heap, {4 * static_cast<uint32_t>(count)});
    const uint32_t channels = read_u32(rdram, track + MotionTrack::kValueTracks);
    uint32_t used = 0;
    for (int32_t c = 0; c < count; c++) {
        const uint32_t channel = channels + ValueTrack::kSize * static_cast<uint32_t>(c);
        const int32_t kind = read_s32(rdram, channel + ValueTrack::kKind);
        // A kind without a formula computes no value and adds nothing.
        if (read_s32(rdram, channel + ValueTrack::kCount) == 0 || (kind != Key::kLinear && kind != Key::kCubic)) {
            continue;
        }
        const float v = value_at(rdram, channel, t, 0.0f);
        if (std::fabs(static_cast<double>(v)) > mivora::read_f64(rdram, track_data::kSmallestWeight)) {
            write_u32(rdram, targets + 4 * used, read_u32(rdram, channel + ValueTrack::kObject));
            write_f32(rdram, weights + 4 * used, v);
            used++;
        }
    }
    call(rdram, ctx, func_8001F518, {read_u32(rdram, instance + TrackInstance::kObject), used, targets, weights});
    call(rdram, ctx, pop_second_heap_state);
}

// The event index matching the record's time and rate.
GAME_FUNCTION(0x80023418, func_80023418) {
    const uint32_t record = a0(ctx);
    const uint32_t definition = read_u32(rdram, record + TimelineRecord::kDefinition);
    const int32_t n = read_s32(rdram, definition + TimelineDefinition::kEventCount);
    if (n == 0) {
        return;
    }
    write_s32(rdram, record + TimelineRecord::kEventIndex,
              event_index_for(rdram, definition, read_f32(rdram, record + TimelineRecord::kTime),
                              read_f32(rdram, record + TimelineRecord::kRate)));
}

GAME_FUNCTION(0x800234DC, func_800234DC) {
    const uint32_t record = a0(ctx);
    const auto id = static_cast<int32_t>(a1(ctx));
    set_v0(ctx, instance_by_id(rdram, ctx, record, id));
}

GAME_FUNCTION(0x80023554, func_80023554) {
    const uint32_t record = a0(ctx);
    const auto id = static_cast<int32_t>(a1(ctx));
    const uint32_t instance = instance_by_id(rdram, ctx, record, id);
    set_v0(ctx, instance != 0 ? read_u32(rdram, instance + TrackInstance::kObject) : 0);
}

// Removes an instance from its timeline; the timeline goes with its last instance.
GAME_FUNCTION(0x80021E48, func_80021E48) {
    const uint32_t instance = a0(ctx);
    const uint32_t mode = a1(ctx);
    const uint32_t object = read_u32(rdram, instance + TrackInstance::kObject);
    if ((mode & 4) != 0 && (read_u32(rdram, instance + TrackInstance::kFlags) & TrackInstance::kBlendVertices) != 0) {
        call(rdram, ctx, func_8001F518, {object, 0, 0, 0});
    }
    const uint32_t record = read_u32(rdram, instance + TrackInstance::kRecord);
    bool emptied = false;
    for (uint32_t link = record + TimelineRecord::kInstances, i = read_u32(rdram, link); i != 0;
         link = i + TrackInstance::kNext, i = read_u32(rdram, link)) {
        if (i == instance) {
            write_u32(rdram, link, read_u32(rdram, i + TrackInstance::kNext));
            emptied = read_u32(rdram, record + TimelineRecord::kInstances) == 0;
            break;
        }
    }
    call(rdram, ctx, func_8001DED0, {instance, mode});
    if (emptied) {
        call(rdram, ctx, func_8002504C, {record});
    }
}

// Takes (on) or gives back the record's share of the scripted input lock; the first holder sets
// the lock and the last to let go clears it.
GAME_FUNCTION(0x80021080, func_80021080) {
    const uint32_t record = a0(ctx);
    const uint32_t on = a1(ctx);
    const bool held = read_u8(rdram, record + TimelineRecord::kLockHeld) != 0;
    if (on != 0 && !held) {
        write_u8(rdram, record + TimelineRecord::kLockHeld, 1);
        take_lock_share(rdram, ctx);
    } else if (on == 0 && held) {
        write_u8(rdram, record + TimelineRecord::kLockHeld, 0);
        give_lock_share(rdram, ctx);
    }
}

// Level teardown: no holders, lock off.
GAME_FUNCTION(0x80021110, func_80021110) {
    write_u32(rdram, input::kScriptedLockHolders, 0);
    call(rdram, ctx, func_8004E574, {input::kScriptedLock});
}
