// Touch plates and their counter. A plate starts its timeline when a toucher comes close enough
// and reports pressed (27) and, when the timeline ends, released (26) to itself; the counter,
// listening to two plates, clicks for each report and, when two are pressed at once, chimes and
// starts its own timeline (once per game run: the game's fired word is never cleared here).
#include "puzzles/puzzles_private.h"

using namespace quorix::game;
using namespace quorix::game::level_games;
namespace T = TouchPlate;
namespace C = PlateCounter;
namespace D = plate_data;

// Set-up of a linked object: the body's set-up, its binding, and it listens to its root.
GAME_FUNCTION(0x80068A40, func_80068A40) {
    const uint32_t object = a0(ctx);
    call(rdram, ctx, func_80083734, {object});
    bind(rdram, ctx, object, 1, D::kLinkedBindings);
    call(rdram, ctx, func_80050B78, {call(rdram, ctx, func_800508B4, {object}), object});
}

// Plate messages: an ended timeline releases the plate (motion stopped, 26 to itself, up); a
// contact in the up state presses it when the toucher's surface gap is at most its reach (27 to
// itself, the timeline started, pressed); then the body's handler.
GAME_FUNCTION(0x80068A94, func_80068A94) {
    const uint32_t plate = a0(ctx);
    const uint32_t message = a1(ctx), argument = a2(ctx);
    if (message == TimelineMessage::kStopped) {
        stop_timeline(rdram, ctx, argument, plate);
        stop_motion(rdram, ctx, plate);
        send_message(rdram, ctx, plate, T::kMessageReleased, 0);
        write_s32(rdram, plate + T::kState, T::kUp);
    } else if (message == T::kMessageContact && read_s32(rdram, plate + T::kState) == T::kUp) {
        const uint32_t toucher = read_u32(rdram, argument);
        call(rdram, ctx, vec3f_dist, {plate + GameObject::kWorldPosition, toucher + GameObject::kWorldPosition});
        float gap = f0(ctx) - (read_f32(rdram, plate + PhysicsBody::kSphereRadius) + read_f32(rdram, toucher + PhysicsBody::kBoundingRadius));
        if (gap < 0.0f) gap = 0.0f;
        if (gap <= read_f32(rdram, toucher + T::kToucherReach)) {
            start_timeline(rdram, ctx, read_u32(rdram, plate + T::kTimeline), plate, -1, 0.0f, read_f32(rdram, D::kPlateRate));
            send_message(rdram, ctx, plate, T::kMessagePressed, 0);
            write_s32(rdram, plate + T::kState, T::kPressed);
        }
    }
    call(rdram, ctx, func_80084704, {plate, message, argument});
}

// Counter set-up: binds its group and timeline, takes the group's first two plates (class 101 or
// derived), listens to each up to the first empty slot and leaves its world's hierarchy.
GAME_FUNCTION(0x80068C24, func_80068C24) {
    const uint32_t counter = a0(ctx);
    call(rdram, ctx, func_80083734, {counter});
    bind(rdram, ctx, counter, 2, D::kCounterBindings);
    if (const uint32_t group = read_u32(rdram, counter + C::kGroup); group != 0) {
        int32_t taken = 0;
        for (int32_t i = 0; i < read_s32(rdram, group + GameObject::kChildCount) && taken < C::kPlateSlots; i++) {
            const uint32_t child = read_u32(rdram, read_u32(rdram, group + GameObject::kChildren) + 4 * static_cast<uint32_t>(i));
            if (is_class(rdram, ctx, child, C::kPlateClass)) {
                write_u32(rdram, counter + C::kPlates + 4 * static_cast<uint32_t>(taken++), child);
            }
        }
    }
    for (int32_t k = 0; k < C::kPlateSlots; k++) {
        const uint32_t plate = read_u32(rdram, counter + C::kPlates + 4 * static_cast<uint32_t>(k));
        if (plate == 0) break;
        call(rdram, ctx, func_80050B78, {plate, counter});
    }
    call(rdram, ctx, func_8008C590, {world_of(rdram, counter), counter});
}

// Counter messages, after the body's handler: a release clicks (114, silent once any counter has
// fired) and counts down; a press counts up, and the press that makes two chimes (20), starts the
// counter's timeline and marks the counter fired; any other press clicks (18).
GAME_FUNCTION(0x80068D14, func_80068D14) {
    const uint32_t counter = a0(ctx);
    const uint32_t message = a1(ctx), argument = a2(ctx);
    call(rdram, ctx, func_80084704, {counter, message, argument});
    const int32_t n = read_s32(rdram, counter + C::kCount);
    if (message == T::kMessageReleased) {
        if (read_s32(rdram, D::kFired) == 0) sound(rdram, ctx, 114);
        write_s32(rdram, counter + C::kCount, n - 1);
    } else if (message == T::kMessagePressed) {
        write_s32(rdram, counter + C::kCount, n + 1);
        if (n == 1) {
            sound(rdram, ctx, 20);
            start_timeline(rdram, ctx, read_u32(rdram, counter + C::kTimeline), 0, -1, 0.0f, read_f32(rdram, D::kCounterRate));
            write_s32(rdram, D::kFired, 1);
        } else {
            sound(rdram, ctx, 18);
        }
    }
}

// Set-up of a free body: the body's set-up, out of the hierarchy, self-active.
GAME_FUNCTION(0x80068E00, func_80068E00) {
    const uint32_t object = a0(ctx);
    call(rdram, ctx, func_80083734, {object});
    call(rdram, ctx, func_8008C590, {world_of(rdram, object), object});
    write_u32(rdram, object + PhysicsBody::kSolverFlags, read_u32(rdram, object + PhysicsBody::kSolverFlags) | PhysicsBody::kFlagSelfActive);
}
