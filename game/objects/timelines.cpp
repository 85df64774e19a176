// Running timelines: the record a definition runs as, kept on its definition's list and on the
// world's list; start (binding every track to its object), find, stop, remove, rate changes,
// switching, finishing, seeking, pose pushes and the closest-time query that places an object
// on a definition's path.
#include <cstdio>

#include "animation_private.h"
#include "objects_private.h"
#include "quorix_game/camera.h"
#include "quorix_game/memory.h"
#include "quorix_game/support.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace animation_detail {

// Gives the index of the first event still due at time t when running in the direction of rate r.
// f is the count of leading start events the loader marked (negative times), which run when the
// record starts, so neither scan goes below f. Forward, it is the first event at or after t.
// Example: times {-1, 0.5, 1, 2}, f 1, t 1 gives 2, so the event at exactly 1 is still due.
int32_t event_index_for(const uint8_t* rdram, uint32_t definition, float t, float r) {
    const int32_t n = read_s32(rdram, definition + TimelineDefinition::kEventCount);
    const int32_t f = read_s32(rdram, definition + TimelineDefinition::kStartEventCount);
    const uint32_t events = read_u32(rdram, definition + TimelineDefinition::kEvents);
    auto time_of = [&](int32_t i) { return read_f32(rdram, events + TimelineEvent::kSize * static_cast<uint32_t>(i)); };
    if (r >= 0.0f) {
        int32_t i = f;
        while (i < n && time_of(i) < t) {
            i++;
        }
        return i;
    }
    // Backward with no events past the start ones (for example n 2, f 2), the index is n and
    // nothing is due.
    if (f > n - 1) {
        return n;
    }
    // Backward, the scan steps down past every event later than t and returns one above the last
    // event at or before t. With the times above and t 1, it stops at index 2 and returns 3, so
    // the event at 1 comes next when running backward.
    int32_t i = n - 1;
    while (i >= f && t < time_of(i)) {
        i--;
    }
    return i + 1;
}

// Finds the record's instance whose object has the given id, taking the first match on the
// instance list, or 0 if there is none. The controlled-actor id is swapped for the actor's own id
// only when func_8006C7F4 returns one. Otherwise the special id itself is searched for.
uint32_t instance_by_id(uint8_t* rdram, mivora_context* ctx, uint32_t record, int32_t id) {
    if (id == MotionTrack::kControlledActor) {
        const uint32_t actor = call(rdram, ctx, func_8006C7F4);
        if (actor != 0) {
            id = read_s32(rdram, actor + GameObject::kId);
        }
    }
    for (uint32_t i = read_u32(rdram, record + TimelineRecord::kInstances); i != 0;
         i = read_u32(rdram, i + TrackInstance::kNext)) {
        if (read_s32(rdram, read_u32(rdram, i + TrackInstance::kObject) + GameObject::kId) == id) {
            return i;
        }
    }
    return 0;
}

// Calls func_80023084 with a second argument of 0 on each instance of the record, then sets the
// record's still flag. Start and seek call this after placing the time.
void evaluate_still(uint8_t* rdram, mivora_context* ctx, uint32_t record) {
    for (uint32_t i = read_u32(rdram, record + TimelineRecord::kInstances); i != 0;
         i = read_u32(rdram, i + TrackInstance::kNext)) {
        call(rdram, ctx, func_80023084, {i, 0});
    }
    write_u8(rdram, record + TimelineRecord::kStill, 1);
}

// These ten kinds are the only ones a finishing seek carries out as it passes them. skip_events
// steps over every other kind without running it.
bool is_skippable(int32_t kind) {
    switch (kind) {
    case 5: case 10: case 11: case 15: case 16: case 17: case 18: case 19: case 26: case 28:
        return true;
    default:
        return false;
    }
}

// The message goes to the record's target when it has one, and to the definition itself otherwise.
// In both cases the definition is the second argument.
void send_timeline_message(uint8_t* rdram, mivora_context* ctx, uint32_t record, uint32_t message) {
    const uint32_t definition = read_u32(rdram, record + TimelineRecord::kDefinition);
    const uint32_t target = read_u32(rdram, record + TimelineRecord::kTarget);
    call_class_slot(rdram, ctx, target != 0 ? target : definition, ObjectClass::kMessage, {message, definition});
}

// Taking the request calls func_8003C434 with the timeline's priority and descriptor. Giving it
// back calls func_8003C584 with the match value and 0.0. kCameraHeld mirrors the state so that
// removal knows whether a request must be given back.
void set_camera_request(uint8_t* rdram, mivora_context* ctx, uint32_t record, bool on) {
    if (on) {
        call_with_stack(rdram, ctx, func_8003C434,
                        {CameraRecord::kAddress, timeline_data::kCameraPriority, timeline_data::kCameraDescriptor, record, 0});
    } else {
        call_with_stack(rdram, ctx, func_8003C584,
                        {CameraRecord::kAddress, timeline_data::kCameraMatch, timeline_data::kCameraPriority,
                         timeline_data::kCameraDescriptor, record, f32_bits(0.0f)});
    }
    write_u8(rdram, record + TimelineRecord::kCameraHeld, on ? 1 : 0);
}

} // namespace animation_detail
namespace {

using namespace animation_detail;
using namespace objects_detail;

// Records and instances are popped from, and returned to, the pools of this world.
uint32_t world_of_definition(const uint8_t* rdram, uint32_t definition) {
    return read_u32(rdram, definition + GameObject::kWorld);
}

// An empty pool means the level asks for more than the game's data ever does; the start then
// creates nothing rather than writing through the 0 the pop gave, and says so once per world.
uint32_t pop_or_log(uint8_t* rdram, mivora_context* ctx, uint32_t world, uint32_t pool_offset, const char* what) {
    // One remembered world per pool: slot 0 is the timeline pool and slot 1 any other pool. The
    // message repeats only when a different world is found empty than the one last logged for that
    // pool.
    static uint32_t logged_world[2] = {0, 0};
    const uint32_t node = call(rdram, ctx, func_8007F524, {world + pool_offset});
    const int which = pool_offset == GameWorld::kTimelinePool ? 0 : 1;
    if (node == 0 && logged_world[which] != world) {
        logged_world[which] = world;
        std::fprintf(stderr, "The %s is empty: a timeline start creates nothing\n", what);
    }
    return node;
}

// Calls the release slot of the instance's own descriptor with kReleaseAll. The caller must
// already have read any link it still needs from the instance.
void release_instance(uint8_t* rdram, mivora_context* ctx, uint32_t instance) {
    call_address(rdram, ctx,
                 read_u32(rdram, read_u32(rdram, instance + TrackInstance::kDescriptor) + InstanceDescriptor::kRelease),
                 {instance, InstanceDescriptor::kReleaseAll});
}

// Returns the first record on the definition's list with exactly this target, or 0. Target 0
// therefore finds a record started without a target. New records go on the list's head, so this is
// the newest such record.
uint32_t find_record(const uint8_t* rdram, uint32_t definition, uint32_t target) {
    for (uint32_t r = read_u32(rdram, definition + TimelineDefinition::kRecords); r != 0;
         r = read_u32(rdram, r + TimelineRecord::kNextOfDefinition)) {
        if (read_u32(rdram, r + TimelineRecord::kTarget) == target) {
            return r;
        }
    }
    return 0;
}

// Acts on the first record with the target, or with target 0 on every record of the definition
// (the next link taken before acting, so the action may remove the record).
template <typename Act>
void for_records(const uint8_t* rdram, uint32_t definition, uint32_t target, Act act) {
    // With a nonzero target, at most one record is acted on, even when several records share that
    // target.
    if (target != 0) {
        const uint32_t r = find_record(rdram, definition, target);
        if (r != 0) {
            act(r);
        }
        return;
    }
    for (uint32_t r = read_u32(rdram, definition + TimelineDefinition::kRecords); r != 0;) {
        const uint32_t next = read_u32(rdram, r + TimelineRecord::kNextOfDefinition);
        act(r);
        r = next;
    }
}

// The rate goes in the fifth argument, which func_80024508 reads from stack slot 16, so the call
// needs a stack frame.
void start(uint8_t* rdram, mivora_context* ctx, uint32_t definition, uint32_t target, int32_t alias, float t0, float r0) {
    call_with_stack(rdram, ctx, func_80024508,
                    {definition, target, static_cast<uint32_t>(alias), f32_bits(t0), f32_bits(r0)});
}

// mode 0 seeks to a time, 1 by an offset, and 2 and 3 from the duration, as func_80025AFC
// computes.
void seek(uint8_t* rdram, mivora_context* ctx, uint32_t record, uint32_t mode, float time, float rate) {
    call(rdram, ctx, func_80025AFC, {record, mode, f32_bits(time), f32_bits(rate)});
}

// Every instance's pose through its object's setters; velocities too when asked.
void push_pose(uint8_t* rdram, mivora_context* ctx, uint32_t record, bool velocities) {
    // Only the drive flags set at start decide what is pushed: an instance whose track has no
    // rotation keys never has its rotation set. Seek pushes without velocities; func_80025DDC and
    // func_80025E98 push with them.
    for (uint32_t i = read_u32(rdram, record + TimelineRecord::kInstances); i != 0;
         i = read_u32(rdram, i + TrackInstance::kNext)) {
        const uint32_t object = read_u32(rdram, i + TrackInstance::kObject);
        const uint32_t flags = read_u32(rdram, i + TrackInstance::kFlags);
        if ((flags & TrackInstance::kDrivePosition) != 0) {
            call_class_slot(rdram, ctx, object, ObjectClass::kSetPosition, {i + TrackInstance::kPosition});
            if (velocities) {
                call_class_slot(rdram, ctx, object, ObjectClass::kSetVelocity, {i + TrackInstance::kVelocity});
            }
        }
        if ((flags & TrackInstance::kDriveRotation) != 0) {
            call_class_slot(rdram, ctx, object, ObjectClass::kSetRotation, {i + TrackInstance::kRotation});
            if (velocities) {
                call_class_slot(rdram, ctx, object, ObjectClass::kSetAngularVelocity,
                                {i + TrackInstance::kAngularVelocity});
            }
        }
    }
}

// The skipping loop of a finishing seek: events due before `bound` pass; the skippable kinds run,
// an end event stops at its time.
void skip_events(uint8_t* rdram, mivora_context* ctx, uint32_t record, uint32_t definition, uint32_t stop, float bound) {
    const int32_t n = read_s32(rdram, definition + TimelineDefinition::kEventCount);
    const uint32_t events = read_u32(rdram, definition + TimelineDefinition::kEvents);
    for (;;) {
        // The index is reread from the record each pass and stored advanced before the event runs.
        // An event handler that moves it is therefore honoured on the next pass.
        const int32_t index = read_s32(rdram, record + TimelineRecord::kEventIndex);
        if (index >= n) {
            break;
        }
        const uint32_t event = events + TimelineEvent::kSize * static_cast<uint32_t>(index);
        // The negated test also stops on a NaN time. Events at or after the bound are left due.
        if (!(read_f32(rdram, event + TimelineEvent::kTime) < bound)) {
            break;
        }
        write_s32(rdram, record + TimelineRecord::kEventIndex, index + 1);
        const int32_t kind = read_s32(rdram, event + TimelineEvent::kKind);
        // An end event pins the record's time to the event's own time and raises the stop word.
        // The caller then removes the record.
        if (kind == 9) {
            write_u32(rdram, record + TimelineRecord::kTime, read_u32(rdram, event + TimelineEvent::kTime));
            write_u32(rdram, stop, 1);
            break;
        }
        if (is_skippable(kind)) {
            call(rdram, ctx, func_800235DC, {record, event, stop});
        }
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::animation_detail;
using namespace quorix::game::objects_detail;

// Starts the definition on the target: a new record on both lists, an instance for every track
// whose object is found, the input-lock share when the definition asks, the pose at the start
// time, then the start events.
GAME_FUNCTION(0x80024508, func_80024508) {
    const uint32_t definition = a0(ctx);
    const uint32_t target = a1(ctx);
    const auto alias = static_cast<int32_t>(a2(ctx));
    const uint32_t t0 = a3(ctx);
    const uint32_t r0 = stack_arg(rdram, ctx, 16);
    // The controlled actor is fetched once and used for every track of this start.
    const uint32_t actor = call(rdram, ctx, func_8006C7F4);
    const uint32_t world = world_of_definition(rdram, definition);
    const uint32_t record = pop_or_log(rdram, ctx, world, GameWorld::kTimelinePool, "timeline pool");
    // An empty timeline pool leaves nothing started; no record, instance or event is touched.
    if (record == 0) {
        return;
    }
    // Zeroing gives every flag, link, camera track and event index a start value of 0. An event
    // index of 0 stays when the definition has no events.
    call(rdram, ctx, bzero_mivora, {record, TimelineRecord::kSize});
    write_u32(rdram, record + TimelineRecord::kDefinition, definition);
    write_u32(rdram, record + TimelineRecord::kTarget, target);
    write_u32(rdram, record + TimelineRecord::kTime, t0);
    write_u32(rdram, record + TimelineRecord::kRate, r0);
    if (read_s32(rdram, definition + TimelineDefinition::kEventCount) != 0) {
        write_s32(rdram, record + TimelineRecord::kEventIndex,
                  event_index_for(rdram, definition, bits_f32(t0), bits_f32(r0)));
    }
    // The record is pushed on the head of the definition's list, so that list runs from newest to
    // oldest.
    write_u32(rdram, record + TimelineRecord::kNextOfDefinition, read_u32(rdram, definition + TimelineDefinition::kRecords));
    write_u32(rdram, definition + TimelineDefinition::kRecords, record);
    // The record is appended at the world's tail, so that list runs from oldest to newest. When
    // the list is empty, the head is set instead of a previous record's newer link.
    const uint32_t newest = read_u32(rdram, world + GameWorld::kTimelineTail);
    write_u32(rdram, record + TimelineRecord::kOlder, newest);
    write_u32(rdram, newest != 0 ? newest + TimelineRecord::kNewer : world + GameWorld::kTimelineHead, record);
    write_u32(rdram, world + GameWorld::kTimelineTail, record);

    const uint32_t tracks = read_u32(rdram, definition + TimelineDefinition::kTracks);
    for (int32_t k = 0; k < read_s32(rdram, definition + TimelineDefinition::kTrackCount); k++) {
        const uint32_t track = tracks + MotionTrack::kSize * static_cast<uint32_t>(k);
        int32_t id = read_s32(rdram, track + MotionTrack::kTargetId);
        // Camera-path and look-at tracks get no instance. The record only remembers them.
        if (id == MotionTrack::kCameraPath) {
            write_u32(rdram, record + TimelineRecord::kCameraTrack, track);
            continue;
        }
        if (id == MotionTrack::kCameraLookAt) {
            write_u32(rdram, record + TimelineRecord::kLookAtTrack, track);
            continue;
        }
        if (id == MotionTrack::kControlledActor && actor != 0) {
            id = read_s32(rdram, actor + GameObject::kId);
        }
        uint32_t object;
        // With a target, the alias id and the target's own id mean the target itself, and any
        // other id is resolved by the target's lookup slot. Without one, the id is looked up in
        // the whole world.
        if (target != 0) {
            object = id == alias || id == read_s32(rdram, target + GameObject::kId)
                         ? target
                         : call_class_slot(rdram, ctx, target, ObjectClass::kLookup, {static_cast<uint32_t>(id)});
        } else {
            object = call(rdram, ctx, func_8008BE8C, {world, static_cast<uint32_t>(id)});
        }
        // A track whose object cannot be found is skipped, so it drives nothing in this record.
        if (object == 0) {
            continue;
        }
        // An object already driven by another instance has that instance released before the new
        // one is made.
        const uint32_t driving = read_u32(rdram, object + GameObject::kTrackInstance);
        if (driving != 0) {
            release_instance(rdram, ctx, driving);
        }
        const uint32_t node = pop_or_log(rdram, ctx, world, GameWorld::kAnimationPool, "track-instance pool");
        if (node == 0) {
            continue;
        }
        // The node is zeroed and given the shared descriptor, and then its initialiser runs with
        // the object. The four drive bits are set only afterwards, so whatever the initialiser
        // leaves in them is replaced.
        call(rdram, ctx, bzero_mivora, {node, TrackInstance::kSize});
        write_u32(rdram, node + TrackInstance::kDescriptor, InstanceDescriptor::kAddress);
        call_address(rdram, ctx, read_u32(rdram, InstanceDescriptor::kAddress + InstanceDescriptor::kInitialiser),
                     {node, object});
        // Each drive bit follows its channel's key count. Example: 3 position keys, 0 rotation
        // keys, 1 shape key and no value channels give only kDrivePosition and kApplyShape.
        uint32_t flags = read_u32(rdram, node + TrackInstance::kFlags) &
                         ~(TrackInstance::kDrivePosition | TrackInstance::kDriveRotation | TrackInstance::kApplyShape |
                           TrackInstance::kBlendVertices);
        if (read_s32(rdram, track + MotionTrack::kPositionCount) >= 1) flags |= TrackInstance::kDrivePosition;
        if (read_s32(rdram, track + MotionTrack::kRotationCount) >= 1) flags |= TrackInstance::kDriveRotation;
        if (read_s32(rdram, track + MotionTrack::kShapeCount) >= 1) flags |= TrackInstance::kApplyShape;
        if (read_s32(rdram, track + MotionTrack::kValueCount) >= 1) flags |= TrackInstance::kBlendVertices;
        write_u32(rdram, node + TrackInstance::kFlags, flags);
        write_u32(rdram, node + TrackInstance::kRecord, record);
        write_s32(rdram, node + TrackInstance::kTrackIndex, k);
        // Instances are pushed on the head of the record's list, so the list runs in reverse track
        // order. kTrackIndex keeps the track each instance belongs to.
        write_u32(rdram, node + TrackInstance::kNext, read_u32(rdram, record + TimelineRecord::kInstances));
        write_u32(rdram, record + TimelineRecord::kInstances, node);
        call_class_slot(rdram, ctx, object, ObjectClass::kAnimationNotice, {node});
    }
    // The input-lock share is taken only when the definition asks for it. Removal gives it back
    // when kLockHeld is set.
    if (read_u8(rdram, definition + TimelineDefinition::kInputLock) != 0) {
        call(rdram, ctx, func_80021080, {record, 1});
    }
    // The pose at the start time is evaluated, but it is not pushed to the objects here.
    evaluate_still(rdram, ctx, record);

    StackFrame frame(rdram, ctx, 24);
    const uint32_t stop = frame.at(16);
    write_u32(rdram, stop, 0);
    const uint32_t events = read_u32(rdram, definition + TimelineDefinition::kEvents);
    // Start events run in order through func_800235DC. A raised stop word ends the loop early, but
    // nothing in this function removes the record because of it.
    for (int32_t i = 0; i < read_s32(rdram, definition + TimelineDefinition::kStartEventCount); i++) {
        call(rdram, ctx, func_800235DC, {record, events + TimelineEvent::kSize * static_cast<uint32_t>(i), stop});
        if (read_u32(rdram, stop) != 0) {
            break;
        }
    }
}

// Returns the newest record of the definition with this target, or 0.
GAME_FUNCTION(0x8002490C, func_8002490C) {
    const uint32_t definition = a0(ctx);
    const uint32_t target = a1(ctx);
    set_v0(ctx, find_record(rdram, definition, target));
}

// Removes the record with this target, or with target 0 every record of the definition.
GAME_FUNCTION(0x80024BF8, func_80024BF8) {
    const uint32_t definition = a0(ctx);
    const uint32_t target = a1(ctx);
    for_records(rdram, definition, target, [&](uint32_t r) { call(rdram, ctx, func_8002504C, {r}); });
}

// Removes a record: message 9, its lock share and camera request given back, its deferred calls
// cancelled, off both lists (the world's walk goes on with the next newer record), its
// instances released and the node back to the pool. Held sounds stay (event 1 stops them).
GAME_FUNCTION(0x8002504C, func_8002504C) {
    const uint32_t record = a0(ctx);
    const uint32_t definition = read_u32(rdram, record + TimelineRecord::kDefinition);
    const uint32_t world = world_of_definition(rdram, definition);
    send_timeline_message(rdram, ctx, record, TimelineMessage::kRemoved);
    if (read_u8(rdram, record + TimelineRecord::kLockHeld) != 0) {
        call(rdram, ctx, func_80021080, {record, 0});
    }
    if (read_u8(rdram, record + TimelineRecord::kCameraHeld) != 0) {
        set_camera_request(rdram, ctx, record, false);
    }
    // func_8008CD78 gets the world and the record. It runs before any unlinking, while the
    // record's links are still intact.
    call(rdram, ctx, func_8008CD78, {world, record});
    // link holds the address of the word that points at r. Unlinking the first record therefore
    // writes into the definition's own head word.
    for (uint32_t link = definition + TimelineDefinition::kRecords, r = read_u32(rdram, link); r != 0;
         link = r + TimelineRecord::kNextOfDefinition, r = read_u32(rdram, link)) {
        if (r == record) {
            write_u32(rdram, link, read_u32(rdram, r + TimelineRecord::kNextOfDefinition));
            break;
        }
    }
    const uint32_t older = read_u32(rdram, record + TimelineRecord::kOlder);
    const uint32_t newer = read_u32(rdram, record + TimelineRecord::kNewer);
    // The world's cursor is the address of a word naming the record being visited, or 0 when no
    // walk is running. If that word names this record, it is moved on to the newer one before the
    // unlink.
    const uint32_t cursor = read_u32(rdram, world + GameWorld::kTimelineCursor);
    if (cursor != 0 && read_u32(rdram, cursor) == record) {
        write_u32(rdram, cursor, newer);
    }
    // A record at either end of the world's list updates the list's head or tail instead of a
    // neighbour's link.
    write_u32(rdram, older != 0 ? older + TimelineRecord::kNewer : world + GameWorld::kTimelineHead, newer);
    write_u32(rdram, newer != 0 ? newer + TimelineRecord::kOlder : world + GameWorld::kTimelineTail, older);
    // The instance list is detached first and each next link is read before release, because
    // release may reuse the node.
    uint32_t instance = read_u32(rdram, record + TimelineRecord::kInstances);
    write_u32(rdram, record + TimelineRecord::kInstances, 0);
    while (instance != 0) {
        const uint32_t next = read_u32(rdram, instance + TrackInstance::kNext);
        release_instance(rdram, ctx, instance);
        instance = next;
    }
    // The record node goes back to the timeline pool last, after nothing reads it any more.
    call(rdram, ctx, func_8007F55C, {world + GameWorld::kTimelinePool, record});
}

// Sets the rate of a running record (its time and events untouched) or starts one at the end
// the rate runs from.
GAME_FUNCTION(0x800249EC, func_800249EC) {
    const uint32_t definition = a0(ctx);
    const uint32_t target = a1(ctx);
    const auto alias = static_cast<int32_t>(a2(ctx));
    const float rate = bits_f32(a3(ctx));
    // For a running record this is seek mode 1 with offset 0. The target time equals the current
    // time, so the seek stores the rate and returns before touching events or the pose.
    const uint32_t record = find_record(rdram, definition, target);
    if (record != 0) {
        seek(rdram, ctx, record, 1, 0.0f, rate);
    } else {
        // A new record runs forward from 0 for a rate of 0 or more, and backward from the duration
        // for a negative rate.
        start(rdram, ctx, definition, target, alias,
              rate >= 0.0f ? 0.0f : read_f32(rdram, definition + TimelineDefinition::kDuration), rate);
    }
}

// Switches the caller's current definition: stops the one the word names, stores the new one and
// starts it.
GAME_FUNCTION(0x80024C80, func_80024C80) {
    const uint32_t definition = a0(ctx);
    const uint32_t target = a1(ctx);
    const auto alias = static_cast<int32_t>(a2(ctx));
    const float time = bits_f32(a3(ctx));
    const float rate = bits_f32(stack_arg(rdram, ctx, 16));
    const uint32_t word = stack_arg(rdram, ctx, 20);
    // word is the caller's slot for its current definition. The old definition is stopped on the
    // same target; with target 0, that means every record of it.
    const uint32_t current = read_u32(rdram, word);
    if (current != 0) {
        call(rdram, ctx, func_80024BF8, {current, target});
    }
    // The slot takes the new definition even when it is 0. In that case the slot is cleared and
    // nothing starts.
    write_u32(rdram, word, definition);
    if (definition != 0) {
        start(rdram, ctx, definition, target, alias, time, rate);
    }
}

// Plays the definition to its end on the target, starting it first when it is not running.
GAME_FUNCTION(0x80024B0C, func_80024B0C) {
    const uint32_t definition = a0(ctx);
    const uint32_t target = a1(ctx);
    const auto alias = static_cast<int32_t>(a2(ctx));
    // A definition not yet running on this target starts at 0 with kPlayToEndRate. The finishing
    // seek then acts on the new record as well.
    if (find_record(rdram, definition, target) == 0) {
        start(rdram, ctx, definition, target, alias, 0.0f, read_f32(rdram, timeline_data::kPlayToEndRate));
    }
    // Mode 3 with offset 0 moves each record to its duration, runs the skippable events up to the
    // tolerance past it, and removes the record if an end event is passed. With target 0, this
    // applies to every record of the definition.
    for_records(rdram, definition, target, [&](uint32_t r) { seek(rdram, ctx, r, 3, 0.0f, 1.0f); });
}

// Finishes the running records like func_80024B0C, but starts none.
GAME_FUNCTION(0x80024A7C, func_80024A7C) {
    const uint32_t definition = a0(ctx);
    const uint32_t target = a1(ctx);
    for_records(rdram, definition, target, [&](uint32_t r) { seek(rdram, ctx, r, 3, 0.0f, 1.0f); });
}

GAME_FUNCTION(0x80024938, func_80024938) {
    const uint32_t definition = a0(ctx);
    const uint32_t target = a1(ctx);
    const uint32_t mode = a2(ctx);
    const float time = bits_f32(a3(ctx));
    const float rate = bits_f32(stack_arg(rdram, ctx, 16));
    // A seek with any mode, time and rate on the chosen records. With target 0, that means every
    // record of the definition.
    for_records(rdram, definition, target, [&](uint32_t r) { seek(rdram, ctx, r, mode, time, rate); });
}

// Seek: mode 0 to a time, 1 by an offset, 2 and 3 from the duration; mode 3 finishes, carrying out
// the skippable events it passes and stopping at an end event. The pose is pushed to the objects.
GAME_FUNCTION(0x80025AFC, func_80025AFC) {
    const uint32_t record = a0(ctx);
    const uint32_t mode = a1(ctx);
    const float x = bits_f32(a2(ctx));
    const float q = bits_f32(a3(ctx));
    const uint32_t definition = read_u32(rdram, record + TimelineRecord::kDefinition);
    const float now = read_f32(rdram, record + TimelineRecord::kTime);
    // Any mode other than 1, 2 or 3 treats x as an absolute time, as mode 0 does. Example:
    // duration 4, mode 3, x 0 gives 4; mode 1 from 2.5 with x -1 gives 1.5.
    float target_time = x;
    if (mode == 1) {
        target_time = now + x;
    } else if (mode == 2 || mode == 3) {
        target_time = read_f32(rdram, definition + TimelineDefinition::kDuration) + x;
    }
    // The rate is stored before the time check, so a seek to the current time still changes the
    // rate.
    write_f32(rdram, record + TimelineRecord::kRate, q);
    // Only an exactly equal time skips the event and pose work.
    if (target_time == now) {
        return;
    }
    StackFrame frame(rdram, ctx, 24);
    const uint32_t stop = frame.at(16);
    write_u32(rdram, stop, 0);
    write_f32(rdram, record + TimelineRecord::kTime, target_time);
    // Only the finishing mode runs events. Other modes reposition the event index for the new time
    // and rate, so the events jumped over never run.
    if (mode == 3) {
        skip_events(rdram, ctx, record, definition, stop, target_time + read_f32(rdram, timeline_data::kSeekTolerance));
    } else {
        write_s32(rdram, record + TimelineRecord::kEventIndex, event_index_for(rdram, definition, target_time, q));
    }
    // The pose is pushed without velocities. Removal for a raised stop word comes only after the
    // push, so objects still receive the final pose.
    evaluate_still(rdram, ctx, record);
    push_pose(rdram, ctx, record, false);
    if (read_u32(rdram, stop) != 0) {
        call(rdram, ctx, func_8002504C, {record});
    }
}

// Pushes one record's pose with velocities.
GAME_FUNCTION(0x80025DDC, func_80025DDC) {
    const uint32_t record = a0(ctx);
    push_pose(rdram, ctx, record, true);
}

// Pushes the pose with velocities for the chosen records. With target 0, that means every record
// of the definition.
GAME_FUNCTION(0x80025E98, func_80025E98) {
    const uint32_t definition = a0(ctx);
    const uint32_t target = a1(ctx);
    for_records(rdram, definition, target, [&](uint32_t r) { push_pose(rdram, ctx, r, true); });
}

// Returns 1 if any event of the definition has kind 24, or 0 otherwise. The scan stops at the
// first match.
GAME_FUNCTION(0x80024D74, func_80024D74) {
    const uint32_t definition = a0(ctx);
    const uint32_t events = read_u32(rdram, definition + TimelineDefinition::kEvents);
    uint32_t found = 0;
    for (int32_t i = 0; i < read_s32(rdram, definition + TimelineDefinition::kEventCount) && found == 0; i++) {
        found = read_s32(rdram, events + TimelineEvent::kSize * static_cast<uint32_t>(i) + TimelineEvent::kKind) == 24 ? 1 : 0;
    }
    set_v0(ctx, found);
}

// The time on the definition's first path whose point lies closest to p (a later segment within
// the tolerance of the best wins), and optionally the path's point at that time.
GAME_FUNCTION(0x80024DB8, func_80024DB8) {
    const uint32_t definition = a0(ctx);
    const uint32_t object = a1(ctx);
    const uint32_t p = a2(ctx);
    const uint32_t time_out = a3(ctx);
    const uint32_t point_out = stack_arg(rdram, ctx, 16);
    // Only the first track's position keys are searched. The key stride comes from the size table
    // for that track's key kind.
    const uint32_t track = read_u32(rdram, definition + TimelineDefinition::kTracks);
    const int32_t count = read_s32(rdram, track + MotionTrack::kPositionCount);
    const uint32_t stride =
        read_u32(rdram, animation_data::kPositionKeySizes + 4 * read_u32(rdram, track + MotionTrack::kPositionKind));
    const uint32_t keys = read_u32(rdram, track + MotionTrack::kPositionKeys);
    // The frame holds the two ends of a segment, the fraction along it and the distance that
    // func_80052E84 writes.
    StackFrame frame(rdram, ctx, 16 + 2 * Vec3f::kSize + 8);
    const uint32_t segment = frame.at(16), fraction = segment + 2 * Vec3f::kSize, distance = fraction + 4;
    float best_distance = read_f32(rdram, timeline_data::kClosestStart);
    float best_time = 0.0f;
    // With fewer than two keys there is no segment, so the time stays 0. With exactly one key, its
    // point is still transformed.
    if (count > 0) {
        // Each key's point passes through func_80022928 with the definition and object before it
        // is measured against p.
        copy_vec3(rdram, segment, keys + Key::kVector);
        call(rdram, ctx, func_80022928, {definition, object, segment});
    }
    for (int32_t i = 1; i < count; i++) {
        const uint32_t earlier = keys + stride * static_cast<uint32_t>(i - 1), later = earlier + stride;
        copy_vec3(rdram, segment + Vec3f::kSize, later + Key::kVector);
        call(rdram, ctx, func_80022928, {definition, object, segment + Vec3f::kSize});
        call(rdram, ctx, func_80052E84, {p, segment, fraction, distance});
        const float d = read_f32(rdram, distance);
        // The tolerance lets a later segment win even when it is slightly farther than the best,
        // and its distance becomes the new best. Example: best 2.0, tolerance 0.1 and d 2.05 are
        // accepted, raising the best to 2.05.
        if (d < best_distance + read_f32(rdram, timeline_data::kClosestTolerance)) {
            const double s = read_f32(rdram, fraction);
            best_distance = d;
            // The time is blended between the segment's two key times by the fraction s, with
            // weights (kClosestUnit − s) and s, computed in double precision.
            best_time = static_cast<float>((mivora::read_f64(rdram, timeline_data::kClosestUnit) - s) *
                                               read_f32(rdram, earlier + Key::kTime) +
                                           s * read_f32(rdram, later + Key::kTime));
        }
        // The later end becomes the next segment's earlier end, so each key is copied and
        // transformed only once.
        copy_vec3(rdram, segment, segment + Vec3f::kSize);
    }
    // Either output may be 0 to skip it.
    if (time_out != 0) {
        write_f32(rdram, time_out, best_time);
    }
    if (point_out != 0) {
        // The point is evaluated on the first track at the best time by func_800221F0, then
        // transformed the same way as the keys were.
        call(rdram, ctx, func_800221F0, {track, f32_bits(best_time), point_out});
        call(rdram, ctx, func_80022928, {definition, object, point_out});
    }
}

// The skippable events due up to the record's time (a finishing seek without moving the time).
GAME_FUNCTION(0x80024314, func_80024314) {
    const uint32_t record = a0(ctx);
    const uint32_t definition = a1(ctx);
    const uint32_t stop = a2(ctx);
    // Uses kSkipTolerance rather than the seek's tolerance, and the caller's own stop word. The
    // record's time is not moved, but an end event found on the way still overwrites it.
    skip_events(rdram, ctx, record, definition, stop,
                read_f32(rdram, record + TimelineRecord::kTime) + read_f32(rdram, timeline_data::kSkipTolerance));
}
