// The event interpreter of running timelines: one routine that carries out an event of any of the
// 43 kinds (sounds and music, messages, jumps and holds, world membership, camera requests, input
// lock, body states and modes, pacing rules, scene and screen requests, nested timelines, channel
// switches, HUD values, snaps, animation effects, rumble). Paired kinds swap their meaning when
// the record runs backwards, so a sequence played in reverse undoes what it did.
#include "animation_private.h"
#include "objects_private.h"
#include "quorix_game/hud.h"
#include "quorix_game/menu.h"
#include "quorix_game/camera.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

using namespace animation_detail;
using namespace objects_detail;

// Gathers what each event handler needs. forward comes from the record's rate, so a zero rate
// counts as forward.
struct Event {
    uint32_t record, definition, world, event, stop;
    bool forward;
    int32_t arg0(const uint8_t* rdram) const { return read_s32(rdram, event + TimelineEvent::kArg0); }
    int32_t arg1(const uint8_t* rdram) const { return read_s32(rdram, event + TimelineEvent::kArg1); }
    // at is a field offset inside the event. The half is read as signed 16 bits.
    int32_t half(const uint8_t* rdram, uint32_t at) const { return read_s16(rdram, event + at); }
    float time(const uint8_t* rdram) const { return read_f32(rdram, event + TimelineEvent::kTime); }
};

uint32_t object_of(const uint8_t* rdram, uint32_t instance) { return read_u32(rdram, instance + TrackInstance::kObject); }

// A motion track of the definition's track array, indexed by the instance's track index.
uint32_t track_of_instance(const uint8_t* rdram, const Event& e, uint32_t instance) {
    return read_u32(rdram, e.definition + TimelineDefinition::kTracks) +
           MotionTrack::kSize * read_u32(rdram, instance + TrackInstance::kTrackIndex);
}

void sound(uint8_t* rdram, mivora_context* ctx, const Event& e) {
    // The first half packs a hold bit and a sound id, split by kSoundHoldBit and kSoundIdMask.
    const uint32_t first = read_u16(rdram, e.event + TimelineEvent::kHalf0);
    const uint32_t hold = (first & timeline_data::kSoundHoldBit) != 0 ? 1 : 0;
    const uint32_t id = first & timeline_data::kSoundIdMask;
    // A held sound is not started while the record already keeps a held emitter. stop_held_sounds
    // (kind 1) clears it.
    if (hold != 0 && read_u32(rdram, e.record + TimelineRecord::kHeldEmitter) != 0) {
        return;
    }
    const int32_t source_id = e.half(rdram, TimelineEvent::kHalf1);
    // The source is the instance with the half-1 id if the record has one. Otherwise the id is
    // looked up through the world.
    const uint32_t instance = instance_by_id(rdram, ctx, e.record, source_id);
    const uint32_t source = instance != 0 ? object_of(rdram, instance)
                                          : call(rdram, ctx, func_8008BF70, {e.world, static_cast<uint32_t>(source_id), 1});
    // With no source object, the sound plays without position at fixed volume and pan. Its handle
    // is kept only for held sounds, so kind 1 can stop it.
    if (source == 0) {
        const uint32_t handle =
            call(rdram, ctx, play_sound, {id, hold, timeline_data::kSoundVolume, timeline_data::kSoundPan});
        if (hold != 0) {
            write_u32(rdram, e.record + TimelineRecord::kHeldSound, handle);
        }
        return;
    }
    const float k = read_f32(rdram, timeline_data::kSoundDistanceScale);
    // Both distances are stored as integers in the event and are divided by kSoundDistanceScale to
    // get floats.
    const float range = static_cast<float>(e.half(rdram, TimelineEvent::kHalf3)) / k;
    const float second = static_cast<float>(e.half(rdram, TimelineEvent::kHalf2)) / k;
    // Four arguments go in r4 to r7. The fifth to seventh go on the stack past the 16-byte
    // argument area, which is why the frame is 16 + 12 bytes.
    StackFrame frame(rdram, ctx, 16 + 12);
    frame.stack_out(4, f32_bits(range));
    frame.stack_out(5, f32_bits(second));
    frame.stack_out(6, read_u32(rdram, timeline_data::kSoundSeventh));
    ctx->r4 = sign_extend(e.world);
    ctx->r5 = sign_extend(id);
    ctx->r6 = sign_extend(hold);
    ctx->r7 = sign_extend(source);
    const uint32_t emitter = call(rdram, ctx, func_8009067C);
    if (emitter != 0) {
        // The source object is sent the new emitter through its message slot before the record
        // stores it.
        call_class_slot(rdram, ctx, source, ObjectClass::kMessage, {TimelineMessage::kEmitter, emitter});
        if (hold != 0) {
            write_u32(rdram, e.record + TimelineRecord::kHeldEmitter, emitter);
        }
    }
}

// Both held slots are zeroed after stopping, so a later held sound can start again.
void stop_held_sounds(uint8_t* rdram, mivora_context* ctx, const Event& e) {
    const uint32_t handle = read_u32(rdram, e.record + TimelineRecord::kHeldSound);
    if (handle != 0) {
        call(rdram, ctx, func_80091AA8, {handle, 0});
        write_u32(rdram, e.record + TimelineRecord::kHeldSound, 0);
    }
    if (read_u32(rdram, e.record + TimelineRecord::kHeldEmitter) != 0) {
        call(rdram, ctx, func_800904E4, {e.record + TimelineRecord::kHeldEmitter});
        write_u32(rdram, e.record + TimelineRecord::kHeldEmitter, 0);
    }
}

// The event's time is clamped into [0, duration]. For example, -1 becomes 0, and 12 with a
// duration of 10 becomes 10.
void hold(uint8_t* rdram, mivora_context* ctx, const Event& e) {
    const float duration = read_f32(rdram, e.definition + TimelineDefinition::kDuration);
    float t = e.time(rdram);
    if (t < 0.0f) {
        t = 0.0f;
    } else if (t > duration) {
        t = duration;
    }
    write_f32(rdram, e.record + TimelineRecord::kTime, t);
    // A zero rate makes func_8002526C idle on later steps, until something sets a new rate.
    write_f32(rdram, e.record + TimelineRecord::kRate, 0.0f);
    evaluate_still(rdram, ctx, e.record);
}

void jump(uint8_t* rdram, mivora_context* ctx, const Event& e) {
    // The event's two arguments are copied as raw words: arg1 becomes the rate and arg0 the time.
    write_u32(rdram, e.record + TimelineRecord::kRate, read_u32(rdram, e.event + TimelineEvent::kArg1));
    write_u32(rdram, e.record + TimelineRecord::kTime, read_u32(rdram, e.event + TimelineEvent::kArg0));
    call(rdram, ctx, func_80023418, {e.record});
    evaluate_still(rdram, ctx, e.record);
}

// enter selects joining or leaving. Nothing happens when func_80050948 already reports the wanted
// state.
void membership(uint8_t* rdram, mivora_context* ctx, const Event& e, bool enter) {
    const uint32_t instance = instance_by_id(rdram, ctx, e.record, e.arg0(rdram));
    if (instance == 0) {
        return;
    }
    const uint32_t object = object_of(rdram, instance);
    const bool listed = call(rdram, ctx, func_80050948, {object}) != 0;
    if (listed == enter) {
        return;
    }
    const uint32_t world = read_u32(rdram, object + GameObject::kWorld);
    if (!enter) {
        call(rdram, ctx, func_8008C590, {world, object});
        return;
    }
    // Before rejoining, the object is placed at the pose of the instance currently driving it, for
    // each channel that instance drives.
    const uint32_t driving = read_u32(rdram, object + GameObject::kTrackInstance);
    const uint32_t flags = read_u32(rdram, driving + TrackInstance::kFlags);
    if ((flags & TrackInstance::kDrivePosition) != 0) {
        call_class_slot(rdram, ctx, object, ObjectClass::kSetPosition, {driving + TrackInstance::kPosition});
    }
    if ((flags & TrackInstance::kDriveRotation) != 0) {
        call_class_slot(rdram, ctx, object, ObjectClass::kSetRotation, {driving + TrackInstance::kRotation});
    }
    call(rdram, ctx, func_8008C148, {world, object});
}

// Only acts for records with a camera track, and only when the held state differs from the one
// asked for.
void camera_request(uint8_t* rdram, mivora_context* ctx, const Event& e, bool on) {
    if (read_u32(rdram, e.record + TimelineRecord::kCameraTrack) == 0) {
        return;
    }
    if ((read_u8(rdram, e.record + TimelineRecord::kCameraHeld) != 0) == on) {
        return;
    }
    set_camera_request(rdram, ctx, e.record, on);
}

// The field changed is on the object's driving instance, which can be a different instance from
// the one found by id.
void drive_field(uint8_t* rdram, mivora_context* ctx, const Event& e, uint32_t value) {
    const uint32_t instance = instance_by_id(rdram, ctx, e.record, e.arg0(rdram));
    if (instance == 0) {
        return;
    }
    const uint32_t object = object_of(rdram, instance);
    const uint32_t driving = read_u32(rdram, object + GameObject::kTrackInstance);
    const uint32_t flags = read_u32(rdram, driving + TrackInstance::kFlags);
    // Writing the same value is skipped, so the object is notified only on real changes.
    if (((flags & DriveField::kMask) >> DriveField::kShift) == value) {
        return;
    }
    write_u32(rdram, driving + TrackInstance::kFlags, (flags & ~DriveField::kMask) | (value << DriveField::kShift));
    call_class_slot(rdram, ctx, object, ObjectClass::kAnimationNotice, {driving});
}

// Pacing rules: +0x20 the paced instance, +0x24 distance, +0x28 turn.
void pacing(uint8_t* rdram, mivora_context* ctx, const Event& e, uint32_t rule, uint32_t other, bool on) {
    const uint32_t instance = instance_by_id(rdram, ctx, e.record, e.arg0(rdram));
    if (instance == 0) {
        return;
    }
    if (on) {
        write_u32(rdram, e.record + TimelineRecord::kPacedInstance, instance);
        // The event's own address becomes the rule. distance_rule and turn_rule read their
        // thresholds from its halves 2 and 3.
        write_u32(rdram, e.record + rule, e.event);
        return;
    }
    // Clearing one rule keeps the paced instance while the other rule is still set. Only clearing
    // both forgets it.
    write_u32(rdram, e.record + rule, 0);
    if (read_u32(rdram, e.record + other) == 0) {
        write_u32(rdram, e.record + TimelineRecord::kPacedInstance, 0);
    }
}

// Channel switches 29 to 36: a flag of the instance's own, when its track has that channel.
void channel_switch(uint8_t* rdram, mivora_context* ctx, const Event& e, uint32_t bit, uint32_t track_word, bool set) {
    const uint32_t instance = instance_by_id(rdram, ctx, e.record, e.arg0(rdram));
    if (instance == 0) {
        return;
    }
    // The switch is ignored when the instance's track has no such channel, shown by a zero word at
    // track_word.
    if (read_u32(rdram, track_of_instance(rdram, e, instance) + track_word) == 0) {
        return;
    }
    const uint32_t flags = read_u32(rdram, instance + TrackInstance::kFlags);
    // Only this instance's flag changes, unlike drive_field, which edits the driving instance.
    write_u32(rdram, instance + TrackInstance::kFlags, set ? flags | bit : flags & ~bit);
}

void scene_change(uint8_t* rdram, mivora_context* ctx, const Event& e, bool screen) {
    // Scene requests, but not screen requests, are refused while the player object is in one of
    // the blocking modes.
    if (!screen) {
        const uint32_t player = read_u32(rdram, menu_words::kPlayerObject);
        if (player != 0) {
            const int32_t mode = read_s32(rdram, player + timeline_data::kPlayerMode);
            for (int32_t blocked : timeline_data::kPlayerModesBlockingScenes) {
                if (mode == blocked) {
                    return;
                }
            }
        }
    }
    const float scale = read_f32(rdram, screen ? timeline_data::kScreenDurationScale : timeline_data::kSceneDurationScale);
    // The duration is stored as an integer in half 0 and is scaled down by the kind's own
    // constant.
    const float duration = static_cast<float>(e.half(rdram, TimelineEvent::kHalf0)) / scale;
    call(rdram, ctx, screen ? func_80077C6C : func_80077BF8,
         {SceneRequest::kAddress, read_u32(rdram, e.event + TimelineEvent::kArg1), f32_bits(duration),
          static_cast<uint32_t>(e.half(rdram, TimelineEvent::kHalf1))});
}

void start_nested(uint8_t* rdram, mivora_context* ctx, const Event& e) {
    // arg0 is the address of a start block, which holds ids and the start time and rate as words.
    const uint32_t start = read_u32(rdram, e.event + TimelineEvent::kArg0);
    const uint32_t definition = call(rdram, ctx, func_8008BE8C, {e.world, read_u32(rdram, start + TimelineStart::kDefinitionId)});
    // An unknown definition skips the start. The target lookup result is passed on without a
    // check.
    if (definition == 0) {
        return;
    }
    const uint32_t target = call(rdram, ctx, func_8008BE8C, {e.world, read_u32(rdram, start + TimelineStart::kTargetId)});
    call_with_stack(rdram, ctx, func_80024508,
                    {definition, target, static_cast<uint32_t>(-1), read_u32(rdram, start + TimelineStart::kTime),
                     read_u32(rdram, start + TimelineStart::kRate)});
}

void body_modes(uint8_t* rdram, mivora_context* ctx, const Event& e) {
    const uint32_t instance = instance_by_id(rdram, ctx, e.record, e.arg0(rdram));
    if (instance == 0) {
        return;
    }
    const uint32_t object = object_of(rdram, instance);
    int32_t first = e.half(rdram, TimelineEvent::kHalf2);
    int32_t second = e.half(rdram, TimelineEvent::kHalf3);
    // A negative half keeps the body's current linear or angular mode, so one event can change
    // just one of them.
    if (first < 0) first = read_s32(rdram, object + PhysicsBody::kLinearMode);
    if (second < 0) second = read_s32(rdram, object + PhysicsBody::kAngularMode);
    call_with_stack(rdram, ctx, func_80081FB8,
                    {object, static_cast<uint32_t>(first), 0, static_cast<uint32_t>(second), 0});
}

// Snaps 39 and 40: the channel keyed at the event's time, pushed with a zero velocity.
void snap(uint8_t* rdram, mivora_context* ctx, const Event& e, bool rotation) {
    const uint32_t instance = instance_by_id(rdram, ctx, e.record, e.arg0(rdram));
    if (instance == 0) {
        return;
    }
    const uint32_t object = object_of(rdram, instance);
    const uint32_t track = track_of_instance(rdram, e, instance);
    // The event's own time, not the record's current time, picks the keyed pose.
    const uint32_t t = f32_bits(e.time(rdram));
    if (!rotation) {
        // The position is read from the track into the instance, then pushed to the object with
        // zero velocity.
        call(rdram, ctx, func_800221F0, {track, t, instance + TrackInstance::kPosition});
        call_class_slot(rdram, ctx, object, ObjectClass::kSetPosition, {instance + TrackInstance::kPosition});
        call_class_slot(rdram, ctx, object, ObjectClass::kSetVelocity, {math_data::kZeroVector});
    } else {
        call(rdram, ctx, func_8002243C, {track, t, instance + TrackInstance::kRotation});
        call_class_slot(rdram, ctx, object, ObjectClass::kSetRotation, {instance + TrackInstance::kRotation});
        call_class_slot(rdram, ctx, object, ObjectClass::kSetAngularVelocity, {math_data::kZeroVector});
    }
}

void message(uint8_t* rdram, mivora_context* ctx, int32_t id) {
    // An id of -1 is what kind 7 passes.
    call_with_stack(rdram, ctx, func_8007A2BC, {hud::kMessageBox, static_cast<uint32_t>(id), 0, 0, 0});
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::animation_detail;
using namespace quorix::game::objects_detail;

// Carries out one event of a running record; only kind 9 writes the stop word.
GAME_FUNCTION(0x800235DC, func_800235DC) {
    const uint32_t record = a0(ctx);
    const uint32_t event = a1(ctx);
    const uint32_t stop = a2(ctx);
    const uint32_t definition = read_u32(rdram, record + TimelineRecord::kDefinition);
    // The world comes from the definition's world field. The direction is fixed for the whole
    // event from the rate at this moment.
    const Event e{record, definition, read_u32(rdram, definition + GameObject::kWorld), event, stop,
                  read_f32(rdram, record + TimelineRecord::kRate) >= 0.0f};
    const bool fwd = e.forward;
    switch (read_s32(rdram, event + TimelineEvent::kKind)) {
    case 0: sound(rdram, ctx, e); break;
    case 1: stop_held_sounds(rdram, ctx, e); break;
    // The event's first argument is passed with -1.
    case 2: call(rdram, ctx, func_800912A4, {static_cast<uint32_t>(e.arg0(rdram)), static_cast<uint32_t>(-1)}); break;
    case 3:
        // The call with -1 comes before the hold itself.
        call(rdram, ctx, func_800913F0, {static_cast<uint32_t>(-1)});
        hold(rdram, ctx, e);
        break;
    case 4: jump(rdram, ctx, e); break;
    case 5: {
        const uint32_t instance = instance_by_id(rdram, ctx, record, e.arg0(rdram));
        if (instance != 0) {
            call(rdram, ctx, func_800836F0, {object_of(rdram, instance), static_cast<uint32_t>(e.arg1(rdram))});
        }
        break;
    }
    case 6: message(rdram, ctx, e.arg0(rdram)); break;
    case 7: message(rdram, ctx, -1); break;
    case 8:
        // Jumps only when the message box query returns nonzero. Otherwise the event has no
        // effect.
        if (call(rdram, ctx, func_8007A92C, {hud::kMessageBox}) != 0) {
            jump(rdram, ctx, e);
        }
        break;
    case 9:
        call(rdram, ctx, func_8002504C, {record});
        // The stop word makes fire_due return true, so func_8002526C returns without touching the
        // record further.
        write_u32(rdram, stop, 1);
        break;
    // Paired kinds swap with direction. For example, kind 10 joins when running forward and leaves
    // when running backward, and kind 11 does the reverse, so replaying backwards undoes the step.
    case 10: membership(rdram, ctx, e, fwd); break;
    case 11: membership(rdram, ctx, e, !fwd); break;
    case 12: hold(rdram, ctx, e); break;
    case 13: camera_request(rdram, ctx, e, fwd); break;
    case 14: camera_request(rdram, ctx, e, !fwd); break;
    case 15: call(rdram, ctx, func_80021080, {record, fwd ? 1u : 0u}); break;
    case 16: call(rdram, ctx, func_80021080, {record, fwd ? 0u : 1u}); break;
    case 17: body_modes(rdram, ctx, e); break;
    case 18: drive_field(rdram, ctx, e, fwd ? 1 : 0); break;
    case 19: drive_field(rdram, ctx, e, fwd ? 0 : 1); break;
    // Kinds 20 to 23 switch the distance and turn rules on and off. Each passes the other rule's
    // offset so the paced instance is kept while either rule remains.
    case 20: pacing(rdram, ctx, e, TimelineRecord::kDistanceRule, TimelineRecord::kTurnRule, true); break;
    case 21: pacing(rdram, ctx, e, TimelineRecord::kDistanceRule, TimelineRecord::kTurnRule, false); break;
    case 22: pacing(rdram, ctx, e, TimelineRecord::kTurnRule, TimelineRecord::kDistanceRule, true); break;
    case 23: pacing(rdram, ctx, e, TimelineRecord::kTurnRule, TimelineRecord::kDistanceRule, false); break;
    case 24: scene_change(rdram, ctx, e, false); break;
    case 25: scene_change(rdram, ctx, e, true); break;
    case 26: start_nested(rdram, ctx, e); break;
    case 27:
        // The wait flag is set only while the camera is held. func_8002526C returns early while
        // the flag is set.
        if (read_u8(rdram, record + TimelineRecord::kCameraHeld) != 0) {
            write_u8(rdram, record + TimelineRecord::kWaitingForCamera, 1);
        }
        break;
    case 28: call(rdram, ctx, func_8003CA8C, {CameraRecord::kAddress, 0}); break;
    case 29: channel_switch(rdram, ctx, e, TrackInstance::kDrivePosition, MotionTrack::kPositionKind, true); break;
    case 30: channel_switch(rdram, ctx, e, TrackInstance::kDrivePosition, MotionTrack::kPositionKind, false); break;
    case 31: channel_switch(rdram, ctx, e, TrackInstance::kDriveRotation, MotionTrack::kRotationKind, true); break;
    case 32: channel_switch(rdram, ctx, e, TrackInstance::kDriveRotation, MotionTrack::kRotationKind, false); break;
    case 33: channel_switch(rdram, ctx, e, TrackInstance::kApplyShape, MotionTrack::kShapeKind, true); break;
    case 34: channel_switch(rdram, ctx, e, TrackInstance::kApplyShape, MotionTrack::kShapeKind, false); break;
    // The blend switch is allowed only when the track's value count is nonzero.
    case 35: channel_switch(rdram, ctx, e, TrackInstance::kBlendVertices, MotionTrack::kValueCount, true); break;
    case 36: channel_switch(rdram, ctx, e, TrackInstance::kBlendVertices, MotionTrack::kValueCount, false); break;
    case 37:
        // The argument is handed to the HUD element's value slot before func_800766E8 is called on
        // that element.
        call_class_slot(rdram, ctx, hud::kElementDA8, timeline_data::kHudValueSlot, {static_cast<uint32_t>(e.arg0(rdram))});
        call(rdram, ctx, func_800766E8, {hud::kElementDA8});
        break;
    case 38: call(rdram, ctx, func_80076708, {hud::kElementDA8}); break;
    case 39: snap(rdram, ctx, e, false); break;
    case 40: snap(rdram, ctx, e, true); break;
    case 41: {
        const uint32_t object = call(rdram, ctx, func_8008BE8C,
                                     {e.world, static_cast<uint32_t>(e.half(rdram, TimelineEvent::kHalf1))});
        if (object != 0) {
            // The object is looked up by half 1 and the definition by half 0. arg1 is passed
            // unchanged.
            const uint32_t def = call(rdram, ctx, func_80020714, {static_cast<uint32_t>(e.half(rdram, TimelineEvent::kHalf0))});
            call(rdram, ctx, func_80020050, {object, def, read_u32(rdram, event + TimelineEvent::kArg1)});
        }
        break;
    }
    case 42: {
        // Half 0 holds the strength as an integer, scaled by kRumbleScale. Half 1 is passed
        // through.
        const float strength = static_cast<float>(e.half(rdram, TimelineEvent::kHalf0)) /
                               read_f32(rdram, timeline_data::kRumbleScale);
        call(rdram, ctx, func_80074C30,
             {menu_words::kRumble, static_cast<uint32_t>(e.half(rdram, TimelineEvent::kHalf1)), f32_bits(strength)});
        break;
    }
    // Unknown kinds are ignored, and the stop word stays zero.
    default:
        break;
    }
}
