// Activation groups: which bodies the world step simulates. A body, its parent chain and the
// bodies game code merges with it for the step form one group, active as soon as one member is
// seen, drawn, controlled or marked; inactive bodies are frozen through their class. Also the
// room activation and parking a body (fixed, motionless, frozen) with its restore.
#include <vector>

#include "quorix_game/camera.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

namespace B = PhysicsBody;

// Object flags and solver flags that make a body a source of activity by themselves.
constexpr uint32_t kSeenOrDrawn = GameObject::kFlagCulledInReach | GameObject::kFlagDrawn;
constexpr uint32_t kActiveBySelf = B::kFlagSelfActive | B::kFlagPlayer;

uint32_t solver_flags(const uint8_t* rdram, uint32_t body) { return read_u32(rdram, body + B::kSolverFlags); }
void set_solver_flags(uint8_t* rdram, uint32_t body, uint32_t flags) { write_u32(rdram, body + B::kSolverFlags, flags); }

uint32_t group_root(uint8_t* rdram, mivora_context* ctx, uint32_t body) {
    return read_u32(rdram, body + B::kActivationLink) != 0 ? call(rdram, ctx, func_8009A7C0, {body}) : body;
}

// Links the roots of the listed bodies' groups under the first one's.
void merge(uint8_t* rdram, mivora_context* ctx, int32_t count, uint32_t bodies) {
    uint32_t first_root = 0;
    for (int32_t i = 0; i < count; i++) {
        const uint32_t root = group_root(rdram, ctx, read_u32(rdram, bodies + 4u * static_cast<uint32_t>(i)));
        if (i == 0) {
            first_root = root;
        } else if (root != first_root) {
            write_u32(rdram, root + B::kActivationLink, first_root);
        }
    }
}

} // namespace

// The activation pass, first of the world step: seeds every body's group from its parent, lets
// each object's class activate or merge for the step, activates the groups of every source of
// activity and freezes or unfreezes the bodies whose group changed state.
GAME_FUNCTION(0x8009A264, func_8009A264) {
    const uint32_t world = a0(ctx);
    const int32_t bodies = read_s32(rdram, world + GameWorld::kBodies + ListRecord::kCount);
    const uint32_t body_array = read_u32(rdram, world + GameWorld::kBodies + ListRecord::kArray);
    auto body_at = [&](int32_t i) { return read_u32(rdram, body_array + 4u * static_cast<uint32_t>(i)); };
    for (int32_t i = 0; i < bodies; i++) {
        const uint32_t b = body_at(i);
        set_solver_flags(rdram, b, solver_flags(rdram, b) | B::kFlagActivationMark);
        write_u32(rdram, b + B::kActivationLink, read_u32(rdram, b + GameObject::kParent));
    }
    // The count is read again: an object's activation code may change the list.
    for (int32_t i = 0; i < read_s32(rdram, world + GameWorld::kObjects + ListRecord::kCount); i++) {
        const uint32_t object =
            read_u32(rdram, read_u32(rdram, world + GameWorld::kObjects + ListRecord::kArray) + 4u * static_cast<uint32_t>(i));
        if (class_slot(rdram, object, ObjectClass::kActivate) != 0) {
            call_class_slot(rdram, ctx, object, ObjectClass::kActivate);
        }
    }
    for (int32_t i = 0; i < bodies; i++) {
        const uint32_t b = body_at(i);
        const bool source = (solver_flags(rdram, b) & B::kFlagActivationMark) == 0 ||
                            (read_u32(rdram, b + GameObject::kFlags) & kSeenOrDrawn) != 0 ||
                            (solver_flags(rdram, b) & kActiveBySelf) != 0;
        if (source) {
            const uint32_t root = group_root(rdram, ctx, b);
            set_solver_flags(rdram, root, solver_flags(rdram, root) & ~B::kFlagActivationMark);
        }
    }
    bool changed = false;
    for (int32_t i = 0; i < bodies; i++) {
        const uint32_t b = body_at(i);
        const uint32_t root = group_root(rdram, ctx, b);
        const uint32_t inactive = (solver_flags(rdram, root) & B::kFlagActivationMark) != 0 ? 1u : 0u;
        const uint32_t frozen = (read_u32(rdram, b + GameObject::kFlags) & GameObject::kFlagFrozen) != 0 ? 1u : 0u;
        if (inactive != frozen) {
            call_class_slot(rdram, ctx, b, ObjectClass::kUnfreeze, {inactive});
            changed = true;
        }
    }
    if (changed) {
        call(rdram, ctx, func_80026DD0, {world});
    }
}

// The root of a body's group. Only the body's own link is shortened to the root; the bodies
// between keep theirs.
GAME_FUNCTION(0x8009A7C0, func_8009A7C0) {
    const uint32_t body = a0(ctx);
    uint32_t root = body;
    for (uint32_t next = read_u32(rdram, root + B::kActivationLink); next != 0;
         next = read_u32(rdram, root + B::kActivationLink)) {
        root = next;
    }
    if (root != body) {
        write_u32(rdram, body + B::kActivationLink, root);
    }
    set_v0(ctx, root);
}

// Puts the listed bodies into one group for this step.
GAME_FUNCTION(0x8009A464, func_8009A464) {
    merge(rdram, ctx, static_cast<int32_t>(a0(ctx)), a1(ctx));
}

// Room activation: the bodies of each of the room's cells form one group, activated when the
// camera sees the room.
GAME_FUNCTION(0x8009A4F0, func_8009A4F0) {
    namespace R = ActivationRoom;
    const uint32_t room = a0(ctx);
    const int32_t entries = read_s32(rdram, room + R::kEntryCount);
    const bool visible =
        (read_u32(rdram, room + R::kRoomMask) & read_u32(rdram, CameraRecord::kAddress + CameraRecord::kRoomMask)) != 0;
    if (!visible && entries < 2) {
        return;
    }
    call(rdram, ctx, push_second_heap_state);
    const uint32_t scratch = call(rdram, ctx, alloc_second_heap, {4u * static_cast<uint32_t>(entries)});
    for (uint32_t cell = read_u32(rdram, room + R::kFirstCell); cell != 0; cell = read_u32(rdram, cell + R::kCellNext)) {
        int32_t collected = 0;
        for (uint32_t entry = read_u32(rdram, cell + R::kCellFirstEntry); entry != 0;
             entry = read_u32(rdram, entry + R::kEntryNext)) {
            const uint32_t object = read_u32(rdram, entry + R::kEntryObject);
            const uint32_t object_class = read_u32(rdram, object + GameObject::kClass);
            if ((read_u32(rdram, object_class + ObjectClass::kFlags) & ObjectClass::kFlagBody) == 0) {
                continue;
            }
            // The room's entry count bounds the scratch list; a cell never lists more.
            if (collected == entries) {
                break;
            }
            write_u32(rdram, scratch + 4u * static_cast<uint32_t>(collected), object);
            collected++;
        }
        if (collected >= 2) {
            merge(rdram, ctx, collected, scratch);
        }
        if (visible && collected >= 1) {
            const uint32_t first = read_u32(rdram, scratch);
            set_solver_flags(rdram, first, solver_flags(rdram, first) & ~B::kFlagActivationMark);
        }
    }
    call(rdram, ctx, pop_second_heap_state);
}

// Parks a body (keeps its modes and velocities, fixes it, stops it, freezes it when asked with
// 1) or restores it exactly as parked.
GAME_FUNCTION(0x8009A674, func_8009A674) {
    const uint32_t body = a0(ctx), park = a1(ctx);
    if (park != 0) {
        write_u32(rdram, body + B::kSavedLinearMode, read_u32(rdram, body + B::kLinearMode));
        write_u32(rdram, body + B::kSavedAngularMode, read_u32(rdram, body + B::kAngularMode));
        for (uint32_t k = 0; k < 12; k += 4) {
            write_u32(rdram, body + B::kParkedVelocity + k, read_u32(rdram, body + GameObject::kVelocity + k));
            write_u32(rdram, body + B::kParkedAngularVelocity + k, read_u32(rdram, body + GameObject::kAngularVelocity + k));
        }
        call_with_stack(rdram, ctx, func_80081FB8, {body, B::kModeLocked, 0, B::kModeLocked, 0});
        call_class_slot(rdram, ctx, body, ObjectClass::kSetVelocity, {math_data::kZeroVector});
        call_class_slot(rdram, ctx, body, ObjectClass::kSetAngularVelocity, {math_data::kZeroVector});
        for (uint32_t k = 0; k < 12; k += 4) {
            write_u32(rdram, body + B::kLinearAcceleration + k, read_u32(rdram, math_data::kZeroVector + k));
            write_u32(rdram, body + B::kAngularAcceleration + k, read_u32(rdram, math_data::kZeroVector + k));
        }
        set_solver_flags(rdram, body, solver_flags(rdram, body) | B::kFlagBodyResting);
        call(rdram, ctx, func_8007FB7C, {body});
        const uint32_t flags = read_u32(rdram, body + GameObject::kFlags) & ~GameObject::kFlagFrozen;
        write_u32(rdram, body + GameObject::kFlags, flags | ((park & 1u) != 0 ? GameObject::kFlagFrozen : 0u));
        return;
    }
    write_u32(rdram, body + GameObject::kFlags, read_u32(rdram, body + GameObject::kFlags) & ~GameObject::kFlagFrozen);
    call_with_stack(rdram, ctx, func_80081FB8,
                    {body, read_u32(rdram, body + B::kSavedLinearMode), 0, read_u32(rdram, body + B::kSavedAngularMode), 0});
    call_class_slot(rdram, ctx, body, ObjectClass::kSetVelocity, {body + B::kParkedVelocity});
    call_class_slot(rdram, ctx, body, ObjectClass::kSetAngularVelocity, {body + B::kParkedAngularVelocity});
}

} // namespace quorix::game
