// The world step: advances every object, body, timeline, effect, sound and the camera of a world
// to a new game time through a fixed order of passes. Lists that callbacks may change are walked
// through the world's iteration cursors or with their count read again as the pass requires.
#include "quorix_game/animation.h"
#include "quorix_game/camera.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/frame.h"
#include "quorix_game/hud.h"
#include "quorix_game/input.h"
#include "quorix_game/object.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

uint32_t list_entry(const uint8_t* rdram, uint32_t world, uint32_t list, int32_t i) {
    return read_u32(rdram, read_u32(rdram, world + list + ListRecord::kArray) + 4 * static_cast<uint32_t>(i));
}
int32_t list_count(const uint8_t* rdram, uint32_t world, uint32_t list) {
    return read_s32(rdram, world + list + ListRecord::kCount);
}
bool frozen(const uint8_t* rdram, uint32_t object) {
    return (read_u32(rdram, object + GameObject::kFlags) & GameObject::kFlagFrozen) != 0;
}
uint32_t controller_for_actor(const uint8_t* rdram) {
    const uint32_t actor_bit = 2;
    return (read_u32(rdram, input::kInputModeWord) & actor_bit) ? input::kLiveController : input::kNeutralController;
}

// The update pass over a snapshot (when dt is above the minimum), then the post-update pass and
// the pair refresh.
void update_passes(uint8_t* rdram, mivora_context* ctx, uint32_t world, int32_t count, uint32_t objects, float dt,
                   uint32_t minimum) {
    const auto object_at = [&](int32_t i) { return read_u32(rdram, objects + 4 * static_cast<uint32_t>(i)); };
    if (dt > read_f32(rdram, minimum)) {
        for (int32_t i = 0; i < count; i++) {
            const uint32_t object = object_at(i);
            if (!frozen(rdram, object) && class_slot(rdram, object, ObjectClass::kUpdate) != 0) {
                call_class_slot(rdram, ctx, object, ObjectClass::kUpdate, {f32_bits(dt), 0});
            }
        }
    }
    bool changed = false;
    for (int32_t i = 0; i < count; i++) {
        const uint32_t object = object_at(i);
        if (!frozen(rdram, object) && call_class_slot(rdram, ctx, object, ObjectClass::kPostUpdate) != 0) {
            changed = true;
        }
    }
    if (changed) {
        call(rdram, ctx, func_80026B58, {world});
    }
    call(rdram, ctx, func_80026DD0, {world});
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// The pre-pass: message prompt, the controlled actor's input, area music, timelines, object
// ticks, effects and deferred calls.
GAME_FUNCTION(0x80099D78, func_80099D78) {
    const uint32_t world = a0(ctx);
    const float dt = bits_f32(a1(ctx));

    call(rdram, ctx, func_8007B7A0, {hud::kMessageBox, controller_for_actor(rdram)});
    const uint32_t actor = call(rdram, ctx, func_8006C7F4);
    if (actor != 0) {
        call_class_slot(rdram, ctx, actor, ObjectClass::kControlInput, {controller_for_actor(rdram), f32_bits(dt)});
    }
    call(rdram, ctx, func_8009099C, {world});

    // Timelines: a removal during the walk rewrites the cursor word through world +0x154.
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t cursor = frame.at(0x18), index = frame.at(0x1C);
    write_u32(rdram, world + GameWorld::kTimelineCursor, cursor);
    uint32_t record = read_u32(rdram, world + GameWorld::kTimelineHead);
    while (record != 0) {
        write_u32(rdram, cursor, read_u32(rdram, record + TimelineRecord::kNewer));
        call(rdram, ctx, func_8002526C, {record, f32_bits(dt)});
        record = read_u32(rdram, cursor);
    }
    write_u32(rdram, world + GameWorld::kTimelineCursor, 0);

    // Object ticks: insertions and removals adjust the registered index.
    write_s32(rdram, index, 0);
    call(rdram, ctx, func_8008CB60, {world, index});
    while (read_s32(rdram, index) < list_count(rdram, world, GameWorld::kObjects)) {
        const uint32_t object = list_entry(rdram, world, GameWorld::kObjects, read_s32(rdram, index));
        const uint32_t object_class = read_u32(rdram, object + GameObject::kClass);
        const bool body = (read_u32(rdram, object_class + ObjectClass::kFlags) & ObjectClass::kFlagBody) != 0;
        const uint32_t slot = body && frozen(rdram, object) ? ObjectClass::kFrozenTick : ObjectClass::kTick;
        if (class_slot(rdram, object, slot) != 0) {
            call_class_slot(rdram, ctx, object, slot, {f32_bits(dt)});
        }
        write_s32(rdram, index, read_s32(rdram, index) + 1);
    }
    call(rdram, ctx, func_8008CB68, {world});
    call(rdram, ctx, func_80071120, {world, f32_bits(dt)});
    call(rdram, ctx, func_8008CE0C, {world});
}

// Advances the world (a0) to the game time a1 (float bits). A step to the last step's time does
// nothing at all; any other, earlier ones included, runs every pass.
GAME_FUNCTION(0x80099F18, func_80099F18) {
    const uint32_t world = a0(ctx);
    const float time = bits_f32(a1(ctx));

    const float dt = time - read_f32(rdram, world + GameWorld::kLastStepTime);
    if (dt == 0.0f) {
        return;
    }
    call(rdram, ctx, func_8009A264, {world});
    call(rdram, ctx, func_80099D78, {world, f32_bits(dt)});

    // Post-update over a snapshot of the root bodies.
    {
        const int32_t count = list_count(rdram, world, GameWorld::kRootBodies);
        const uint32_t array = read_u32(rdram, world + GameWorld::kRootBodies + ListRecord::kArray);
        bool changed = false;
        for (int32_t i = 0; i < count; i++) {
            const uint32_t object = read_u32(rdram, array + 4 * static_cast<uint32_t>(i));
            if (!frozen(rdram, object) && call_class_slot(rdram, ctx, object, ObjectClass::kPostUpdate) != 0) {
                changed = true;
            }
        }
        if (changed) {
            call(rdram, ctx, func_80026B58, {world});
        }
        call(rdram, ctx, func_80026DD0, {world});
    }
    for (int32_t i = 0; i < list_count(rdram, world, GameWorld::kBodies); i++) {
        const uint32_t body = list_entry(rdram, world, GameWorld::kBodies, i);
        if (!(read_u32(rdram, body + PhysicsBody::kSolverFlags) & PhysicsBody::kFlagKeepPreviousPosition)) {
            for (uint32_t k = 0; k < 12; k += 4) {
                write_u32(rdram, body + PhysicsBody::kPreviousPosition + k, read_u32(rdram, body + GameObject::kWorldPosition + k));
            }
        }
    }
    const uint32_t resting_pass = 1, velocity_and_position_passes = 6;
    call(rdram, ctx, func_8008F690, {world, f32_bits(dt), resting_pass});
    for (int32_t i = 0; i < list_count(rdram, world, GameWorld::kRootBodies); i++) {
        const uint32_t object = list_entry(rdram, world, GameWorld::kRootBodies, i);
        if (class_slot(rdram, object, ObjectClass::kPreUpdate) != 0) {
            call_class_slot(rdram, ctx, object, ObjectClass::kPreUpdate, {f32_bits(dt)});
        }
    }
    update_passes(rdram, ctx, world, list_count(rdram, world, GameWorld::kRootBodies),
                  read_u32(rdram, world + GameWorld::kRootBodies + ListRecord::kArray), dt, frame_data::kUpdateMinStep);
    for (int32_t i = 0; i < list_count(rdram, world, GameWorld::kBodies); i++) {
        const uint32_t body = list_entry(rdram, world, GameWorld::kBodies, i);
        call(rdram, ctx, set_vec3f_zero, {body + PhysicsBody::kPositionCorrection});
        call(rdram, ctx, set_vec3f_zero, {body + PhysicsBody::kRotationCorrection});
    }
    call(rdram, ctx, func_8008F690, {world, f32_bits(dt), velocity_and_position_passes});
    call(rdram, ctx, func_800914DC, {world});
    for (int32_t i = 0; i < list_count(rdram, world, GameWorld::kRootBodies); i++) {
        const uint32_t object = list_entry(rdram, world, GameWorld::kRootBodies, i);
        call_class_slot(rdram, ctx, object, ObjectClass::kFinal);
    }
    call(rdram, ctx, func_8008CE0C, {world});
    call(rdram, ctx, func_8003AA04, {CameraRecord::kAddress, f32_bits(dt)});
    write_f32(rdram, world + GameWorld::kLastStepTime, time);
}

// The update and post-update passes over a given array (a1 count, a2 objects, a3 dt bits).
GAME_FUNCTION(0x80099C40, func_80099C40) {
    const uint32_t world = a0(ctx);
    const int32_t count = static_cast<int32_t>(a1(ctx));
    const uint32_t objects = a2(ctx);
    const float dt = bits_f32(a3(ctx));
    update_passes(rdram, ctx, world, count, objects, dt, frame_data::kArrayUpdateMinStep);
}
