// Level-start placement: the start marker that answers the requested entrance, and the placement
// of the player (or the mount he is seated in) at it: orientation, position snapped onto the
// ground, velocity, a dragged object, the marker's timelines, the reset of the level's gates, the
// carried health change and the camera heading.
#include <cstdio>

#include "flow_private.h"
#include "quorix_game/animation.h"
#include "quorix_game/camera.h"
#include "quorix_game/data.h"
#include "quorix_game/levels.h"
#include "quorix_game/matrix.h"
#include "quorix_game/memory.h"
#include "quorix_game/sound.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"

namespace quorix::game {
namespace {

using namespace flow_detail;

// The first object of the current world's array that is a start marker answering the entrance:
// a default marker for -1, the marker of that id otherwise.
uint32_t find_marker(uint8_t* rdram, mivora_context* ctx, int32_t entrance) {
    const uint32_t world = current_world(rdram);
    for (int32_t i = 0; i < object_count(rdram, world); i++) {
        const uint32_t object = object_at(rdram, world, i);
        if (!is_of_class(rdram, ctx, object, StartMarker::kClassId)) {
            continue;
        }
        if (entrance == StartMarker::kDefaultEntrance ? read_u8(rdram, object + StartMarker::kDefault) != 0
                                                      : entrance == read_s32(rdram, object + GameObject::kId)) {
            return object;
        }
    }
    return 0;
}

// Keeps the bodies near P that can collide with the object and answers the ground probe's hit
// fraction below P, from a scratch copy of the world's body array on the second heap.
float ground_fraction(uint8_t* rdram, mivora_context* ctx, uint32_t world, uint32_t object, const Vec3& p) {
    const int32_t count = read_s32(rdram, world + GameWorld::kBodies + ListRecord::kCount);
    const uint32_t scratch = call(rdram, ctx, alloc_second_heap, {4u * static_cast<uint32_t>(count)});
    call(rdram, ctx, custom_memcpy,
         {scratch, read_u32(rdram, world + GameWorld::kBodies + ListRecord::kArray), 4u * static_cast<uint32_t>(count)});
    StackFrame frame(rdram, ctx, 0x50);
    const uint32_t low = frame.at(0x10), high = frame.at(0x1C), start = frame.at(0x28), end = frame.at(0x34);
    const Vec3 h = load_vec3(rdram, placement_data::kProbeBox);
    store_vec3(rdram, low, {p[0] - h[0], p[1] - h[1], p[2] - h[2]});
    store_vec3(rdram, high, {p[0] + h[0], p[1] + h[1], p[2] + h[2]});
    uint32_t kept = call(rdram, ctx, func_8008CEF4, {static_cast<uint32_t>(count), scratch, low, high});
    kept = call(rdram, ctx, func_8008CFB4, {object, kept, scratch});
    const float top = p[2] - read_f32(rdram, placement_data::kProbeLift);
    store_vec3(rdram, start, {p[0], p[1], top});
    store_vec3(rdram, end, {p[0], p[1], top - read_f32(rdram, placement_data::kProbeDepth)});
    call(rdram, ctx, func_8003CAAC, {start, end, kept, scratch});
    return ctx->f0.fl;
}

} // namespace

namespace flow_detail {

void load_definitions(uint8_t* rdram, mivora_context* ctx, uint32_t owner, uint32_t rom_cursor, int32_t count,
                      uint32_t array) {
    const uint32_t world = read_u32(rdram, owner + GameObject::kWorld);
    for (int32_t i = 0; i < count; i++) {
        const uint32_t definition = call(rdram, ctx, func_80087418, {rom_cursor, world, read_u32(rdram, owner + GameObject::kParent)});
        write_u32(rdram, array + 4u * static_cast<uint32_t>(i), definition);
        call(rdram, ctx, func_8008C590, {world, definition});
    }
}

} // namespace flow_detail
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::flow_detail;

// Level start (a0 world, not read; a1 entrance, -1 the default; a2 object; a3 mount id, -1 none):
// places the object at the matching marker; without one the object stays where it was.
GAME_FUNCTION(0x8009E5EC, func_8009E5EC) {
    const auto entrance = static_cast<int32_t>(a1(ctx));
    const uint32_t object = a2(ctx);
    const uint32_t mount = a3(ctx);
    const uint32_t marker = find_marker(rdram, ctx, entrance);
    if (marker != 0) {
        call(rdram, ctx, func_8009E1B0, {marker, object, mount});
    }
}

// The marker answering the entrance in the current world, or 0 (the level change asks it whether
// a same-level request reloads).
GAME_FUNCTION(0x8009DF9C, func_8009DF9C) {
    const auto entrance = static_cast<int32_t>(a0(ctx));
    set_v0(ctx, find_marker(rdram, ctx, entrance));
}

// Places an object at a marker. The player is seated in the marker's mount (else the requested
// one) and the mount is placed instead; the player alone is snapped onto the ground below the
// marker unless it asks for its exact point.
GAME_FUNCTION(0x8009E1B0, func_8009E1B0) {
    const uint32_t marker = a0(ctx);
    uint32_t object = a1(ctx);
    auto mount_id = static_cast<int32_t>(a2(ctx));
    const uint32_t world = read_u32(rdram, marker + GameObject::kWorld);
    const uint32_t parent = read_u32(rdram, marker + GameObject::kParent);
    const uint32_t player = player_object(rdram);
    StackFrame frame(rdram, ctx, 0xA0);
    const uint32_t p = frame.at(0x10), r = frame.at(0x1C), local = frame.at(0x40), moved = frame.at(0x4C),
                   forward = frame.at(0x58), heading = frame.at(0x64);
    call(rdram, ctx, func_8001FDB4, {parent, 0, marker + StartMarker::kPoint, p});
    call(rdram, ctx, func_8001FF38, {parent, 0, marker + StartMarker::kOrientation, r});

    if (read_s32(rdram, marker + StartMarker::kMountId) != StartMarker::kNoMount) {
        mount_id = read_s32(rdram, marker + StartMarker::kMountId);
    }
    if (mount_id != StartMarker::kNoMount && object == player) {
        const uint32_t host = call(rdram, ctx, func_8008BE8C, {world, static_cast<uint32_t>(mount_id)});
        const uint32_t hold = host != 0 ? read_u32(rdram, host + PhysicsBody::kHolder) : 0;
        if (host != 0 && hold == 0) {
            // Mended: an object without a mount record was used through address 0; the player is
            // placed alone instead.
            std::fprintf(stderr, "Object %d named as the player's mount has no mount record: the player is placed alone\n",
                         mount_id);
        } else if (host != 0) {
            write_u32(rdram, player + FlowPlayer::kMount, hold);
            write_s32(rdram, hold + HolderRecord::kKind, 2);
            call(rdram, ctx, func_8008FD0C, {1});
            call(rdram, ctx, func_80084AC4, {hold, 3});
            call(rdram, ctx, func_8008FD0C, {0});
            call(rdram, ctx, obj_set_rotation_axis_angle, {player, hold + HolderRecord::kVector});
            object = host;
        }
    }

    uint32_t dragged = 0;
    for (uint32_t record = read_u32(rdram, world_data::kSegmentedObjects); record != 0;
         record = read_u32(rdram, record + SegmentedRecord::kNext)) {
        if (read_u32(rdram, record + SegmentedRecord::kOwner) == object) {
            dragged = read_u32(rdram, record + SegmentedRecord::kDragged);
            if (dragged != 0) {
                call(rdram, ctx, func_8001FDB4, {0, object, dragged + GameObject::kWorldPosition, local});
            }
            break;
        }
    }

    if (read_u8(rdram, marker + StartMarker::kNoGroundSnap) == 0 && object == player) {
        call(rdram, ctx, push_second_heap_state);
        Vec3 point = load_vec3(rdram, p);
        const float t = ground_fraction(rdram, ctx, world, object, point);
        if (static_cast<double>(t) < read_f64(rdram, placement_data::kSnapBelow)) {
            point[2] -= t + t;   // twice the fraction, not the fraction of the probe's length
            store_vec3(rdram, p, point);
        }
        call(rdram, ctx, pop_second_heap_state);
    }

    call_class_slot(rdram, ctx, object, ObjectClass::kSetRotation, {r});
    call(rdram, ctx, func_800819FC, {object, p, kReferenceAxisA});
    call_class_slot(rdram, ctx, object, ObjectClass::kSetVelocity, {marker + StartMarker::kVelocity});
    call_class_slot(rdram, ctx, object, ObjectClass::kSetAngularVelocity, {math_data::kZeroVector});
    if (dragged != 0) {
        call(rdram, ctx, func_8001FDB4, {object, 0, local, moved});
        call_class_slot(rdram, ctx, dragged, ObjectClass::kSetPosition, {moved});
    }

    for (int32_t i = 0; i < read_s32(rdram, marker + StartMarker::kDefinitionCount); i++) {
        const uint32_t definition = read_u32(rdram, read_u32(rdram, marker + StartMarker::kDefinitions) + 4u * static_cast<uint32_t>(i));
        call_with_stack(rdram, ctx, func_80024508,
                        {definition, 0, static_cast<uint32_t>(-1), f32_bits(0.0f), read_u32(rdram, placement_data::kTimelineRate)});
    }

    const int32_t count = object_count(rdram, world);
    for (int32_t i = 0; i < count; i++) {
        const uint32_t gate = object_at(rdram, world, i);
        if (is_of_class(rdram, ctx, gate, ExitGate::kClassId) && read_s32(rdram, gate + ExitGate::kState) != ExitGate::kClosed) {
            call(rdram, ctx, func_8009E84C, {gate, ExitGate::kWaiting});
        }
    }

    const uint32_t carried = read_u32(rdram, placement_data::kCarriedHealth);
    if (carried != 0 && player != 0) {
        write_u32(rdram, player + FlowPlayer::kPendingHealth, carried);
        write_u32(rdram, placement_data::kCarriedHealth, 0);
    }

    if ((read_u32(rdram, object + PhysicsBody::kSolverFlags) & PhysicsBody::kFlagPlayer) != 0) {
        call(rdram, ctx, func_8001FEA0, {parent, 0, marker + StartMarker::kForward, forward});
        ctx->f12.fl = read_f32(rdram, forward + 4);
        ctx->f14.fl = read_f32(rdram, forward);
        func_8009990C(rdram, ctx);
        ctx->f12.fl = ctx->f0.fl + read_f32(rdram, marker + StartMarker::kHeadingOffset);
        func_80098900(rdram, ctx);
        write_f32(rdram, heading, ctx->f0.fl);
        call(rdram, ctx, func_8003CA8C, {CameraRecord::kAddress, heading});
    }
}

// Load slot of start markers: the heading offset's default and no mount, the count of timeline
// definitions, the point and orientation, the property chunk; then the definitions, the next
// objects of the level data, kept only in the marker's array.
GAME_FUNCTION(0x8009E05C, func_8009E05C) {
    const uint32_t marker = a0(ctx);
    const uint32_t rom_cursor = a1(ctx);
    const uint32_t record = a2(ctx);
    write_u32(rdram, marker + StartMarker::kHeadingOffset, read_u32(rdram, placement_data::kDefaultHeadingOffset));
    write_s32(rdram, marker + StartMarker::kMountId, StartMarker::kNoMount);
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t cursor = frame.at(0x18);
    const int32_t count = read_s32(rdram, record);
    write_u32(rdram, cursor, record + 4);
    write_s32(rdram, marker + StartMarker::kDefinitionCount, count);
    const uint32_t array = call(rdram, ctx, main_alloc_nozero, {4u * static_cast<uint32_t>(count)});
    write_u32(rdram, marker + StartMarker::kDefinitions, array);
    call(rdram, ctx, func_80085D04, {cursor, marker + StartMarker::kPoint, marker + StartMarker::kOrientation});
    call(rdram, ctx, func_80085C68, {cursor, marker});
    call(rdram, ctx, pop_second_heap_state);
    load_definitions(rdram, ctx, marker, rom_cursor, count, array);
}

// Set-up notice of start markers: passed on to their timeline definitions.
GAME_FUNCTION(0x8009E13C, func_8009E13C) {
    const uint32_t marker = a0(ctx);
    notify_definitions(rdram, ctx, marker + StartMarker::kDefinitionCount, marker + StartMarker::kDefinitions);
}

// Load slot of placement points with a point and an orientation only.
GAME_FUNCTION(0x8009DEA0, func_8009DEA0) {
    const uint32_t object = a0(ctx);
    const uint32_t record = a2(ctx);
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t cursor = frame.at(0x18);
    write_u32(rdram, cursor, record);
    call(rdram, ctx, func_80085D04, {cursor, object + StartMarker::kPoint, object + StartMarker::kOrientation});
    call(rdram, ctx, func_80085C68, {cursor, object});
    call(rdram, ctx, pop_second_heap_state);
}

// A world point in a placement point's frame: turned back by its world orientation from its
// world point.
GAME_FUNCTION(0x8009DEF8, func_8009DEF8) {
    const uint32_t point_object = a0(ctx);
    const uint32_t world_point = a1(ctx);
    const uint32_t out = a2(ctx);
    const uint32_t parent = read_u32(rdram, point_object + GameObject::kParent);
    StackFrame frame(rdram, ctx, 0x60);
    const uint32_t r = frame.at(0x10), p = frame.at(0x34), d = frame.at(0x40);
    call(rdram, ctx, func_8001FF38, {parent, 0, point_object + StartMarker::kOrientation, r});
    call(rdram, ctx, func_8001FDB4, {parent, 0, point_object + StartMarker::kPoint, p});
    const Vec3 x = load_vec3(rdram, world_point), o = load_vec3(rdram, p);
    store_vec3(rdram, d, {x[0] - o[0], x[1] - o[1], x[2] - o[2]});
    call(rdram, ctx, vec3f_transpose_rotate, {r, d, out});
}
