// Small body services behaviours call directly: the body state word and its message, the
// per-frame body service, touch tests, the split of a vector by a motion constraint, completing
// a cloned body, the attachment list, a spawn placement record from a body, and the pose state
// the level carry-over saves and restores.
#include <cmath>

#include "physics/body_private.h"
#include "quorix_game/animation.h"
#include "quorix_game/data.h"
#include "quorix_game/engine.h"
#include "quorix_game/matrix.h"
#include "quorix_game/memory.h"
#include "quorix_game/menu.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/transform.h"
#include "quorix_game/vector_math.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

namespace B = PhysicsBody;
using namespace body_detail;

// The player object's word naming the body it carries: that body is never saved.
constexpr uint32_t kPlayerCarriedBody = 0x3A8;

uint32_t linear_mode(const uint8_t* rdram, uint32_t body) { return read_u32(rdram, body + B::kLinearMode); }

// The state of an unclassified body: a small free top-level body with a shape rests on its own
// (state 1, solver flag 0x4000 with it), a fixed chain is 2, anything else 4.
int32_t state_of(uint8_t* rdram, mivora_context* ctx, uint32_t body, float threshold) {
    if (read_f32(rdram, body + B::kBoundingRadius) >= threshold || child_count(rdram, body) != 0 ||
        call(rdram, ctx, func_800846D8, {body}) == 0) {
        return B::kStateOther;
    }
    switch (linear_mode(rdram, body)) {
    case B::kModeFree:
        if (read_u32(rdram, body + GameObject::kParent) != 0 || read_f32(rdram, body + B::kMass) >= threshold) {
            return B::kStateOther;
        }
        set_solver_flags(rdram, body, solver_flags(rdram, body) | B::kFlagStateOne);
        return B::kStateFreeResting;
    case B::kModeLocked:
        for (uint32_t a = read_u32(rdram, body + GameObject::kParent); a != 0; a = read_u32(rdram, a + GameObject::kParent)) {
            if (linear_mode(rdram, a) != B::kModeLocked) {
                return B::kStateOther;
            }
        }
        return B::kStateFixedChain;
    default:
        return B::kStateOther;
    }
}

// Classifies a body whose state is still 0; the state is written without a message.
void classify(uint8_t* rdram, mivora_context* ctx, uint32_t body, float threshold) {
    if (read_s32(rdram, body + B::kState) == B::kStateUnclassified) {
        write_s32(rdram, body + B::kState, state_of(rdram, ctx, body, threshold));
    }
}

// The split shared by both constraint routines, with the axis already in the frame of `in`.
void split(uint8_t* rdram, mivora_context* ctx, uint32_t mode, uint32_t axis, uint32_t in, uint32_t allowed, uint32_t removed) {
    switch (mode) {
    case B::kModeFree:
        if (allowed != in) {
            copy_words(rdram, allowed, in, 3);
        }
        break;
    case B::kModeAlong:
        call(rdram, ctx, func_8009AEC8, {in, axis, allowed});
        break;
    case B::kModeNormal:
        call(rdram, ctx, func_8009AF20, {in, axis, allowed});
        break;
    case B::kModeLocked:
        store_vec3(rdram, allowed, {0, 0, 0});
        break;
    default:
        break;   // other modes leave the allowed part as it was, as the game does
    }
    if (removed != 0) {
        const Vec3 v = load_vec3(rdram, in), a = load_vec3(rdram, allowed);
        store_vec3(rdram, removed, {v[0] - a[0], v[1] - a[1], v[2] - a[2]});
    }
}

void unsettle(uint8_t* rdram, uint32_t body) { set_solver_flags(rdram, body, solver_flags(rdram, body) & ~B::kFlagSettled); }

} // namespace

// Sets the body state; a change is announced to the body (message 29 with {body, old state}).
GAME_FUNCTION(0x800836F0, func_800836F0) {
    const uint32_t body = a0(ctx);
    const int32_t state = static_cast<int32_t>(a1(ctx));
    const int32_t previous = read_s32(rdram, body + B::kState);
    if (previous == state) {
        return;
    }
    write_s32(rdram, body + B::kState, state);
    StackFrame frame(rdram, ctx, 16 + 8);
    const uint32_t record = frame.at(16);
    write_u32(rdram, record, body);
    write_s32(rdram, record + 4, previous);
    call_class_slot(rdram, ctx, body, ObjectClass::kMessage, {ObjectMessage::kStateChanged, record});
}

// Classifies a body whose state is still 0.
GAME_FUNCTION(0x800835FC, func_800835FC) {
    classify(rdram, ctx, a0(ctx), read_f32(rdram, body_data::kClassifyThreshold));
}

// The service behaviours run on their bodies every frame: home pose and rest, the state on first
// use, and the body's looping sound kept playing where it is.
GAME_FUNCTION(0x80083734, func_80083734) {
    const uint32_t body = a0(ctx);
    call(rdram, ctx, func_8001E198, {body});
    call(rdram, ctx, obj_update_sleeping, {body});
    classify(rdram, ctx, body, read_f32(rdram, body_data::kServiceClassifyThreshold));
    uint32_t sound = read_u32(rdram, body + B::kSoundRecord);
    if (sound != 0 && read_s16(rdram, sound + BodySoundRecord::kId) == BodySoundRecord::kNone) {
        write_u32(rdram, body + B::kSoundRecord, 0);
        sound = 0;
    }
    if (sound != 0) {
        const auto id = static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, sound + BodySoundRecord::kId)));
        call_with_stack(rdram, ctx, func_8009067C,
                        {read_u32(rdram, body + GameObject::kWorld), id, 1, body, read_u32(rdram, sound + BodySoundRecord::kFirst),
                         read_u32(rdram, sound + BodySoundRecord::kSecond), read_u32(rdram, sound + BodySoundRecord::kThird)});
    }
}

// Whether two bodies touch. Top-level bodies touch when their pair has a contact; bodies in
// hierarchies touch when a contact of their roots' pair joins a body of A's subtree to one of B's.
GAME_FUNCTION(0x800830D0, func_800830D0) {
    const uint32_t a = a0(ctx), b = a1(ctx);
    uint32_t contact = call(rdram, ctx, func_8002693C, {a, b});
    uint32_t touching = contact != 0 ? 1 : 0;
    if (read_u32(rdram, a + GameObject::kParent) != 0 || read_u32(rdram, b + GameObject::kParent) != 0) {
        touching = 0;
        const uint32_t root = call(rdram, ctx, func_800508B4, {a});
        for (; contact != 0; contact = read_u32(rdram, contact + ContactRecord::kNext)) {
            const bool a_first = read_u32(rdram, contact + ContactRecord::kSideA + ContactRecord::kRoot) == root;
            const uint32_t x = contact + (a_first ? ContactRecord::kSideA : ContactRecord::kSideB);
            const uint32_t y = contact + (a_first ? ContactRecord::kSideB : ContactRecord::kSideA);
            if (call(rdram, ctx, func_800508D8, {read_u32(rdram, x + ContactRecord::kBody), a}) != 0 &&
                call(rdram, ctx, func_800508D8, {read_u32(rdram, y + ContactRecord::kBody), b}) != 0) {
                touching = 1;
                break;
            }
        }
    }
    set_v0(ctx, touching);
}

// The owner on the other side of the first contact of the body's group, or 0. A body outside
// the world has no group slot and touches nothing.
GAME_FUNCTION(0x800831C8, func_800831C8) {
    const uint32_t body = a0(ctx);
    const uint32_t slot = read_u32(rdram, body + B::kGroupSlot);
    uint32_t partner = 0;
    for (uint32_t pair = slot != 0 ? read_u32(rdram, slot + BodyGroupSlot::kPairs) : 0u; pair != 0;
         pair = read_u32(rdram, pair + PairRecord::kNext)) {
        const uint32_t contact = read_u32(rdram, pair + PairRecord::kContact);
        if (contact != 0) {
            const uint32_t owner_a = read_u32(rdram, contact + ContactRecord::kSideA + ContactRecord::kRoot);
            partner = owner_a == body ? read_u32(rdram, contact + ContactRecord::kSideB + ContactRecord::kRoot) : owner_a;
            break;
        }
    }
    set_v0(ctx, partner);
}

// Splits a vector by a constraint record {axis, mode}: the part the constraint allows and, when
// asked, the part it removes (in - allowed).
GAME_FUNCTION(0x800834F4, func_800834F4) {
    const uint32_t constraint = a1(ctx), in = a2(ctx), allowed = a3(ctx);
    const uint32_t removed = stack_arg(rdram, ctx, 16);
    split(rdram, ctx, read_u32(rdram, constraint + B::kConstraintMode), constraint + B::kConstraintAxis, in, allowed, removed);
}

// The same split for one of a body's constraints, whose axis is kept in its parent's frame: for a
// body with a parent the axis is first turned by the parent's rotation.
GAME_FUNCTION(0x800833BC, func_800833BC) {
    const uint32_t body = a0(ctx), constraint = a1(ctx), in = a2(ctx), allowed = a3(ctx);
    const uint32_t removed = stack_arg(rdram, ctx, 16);
    const uint32_t mode = read_u32(rdram, constraint + B::kConstraintMode);
    const uint32_t parent = read_u32(rdram, body + GameObject::kParent);
    StackFrame frame(rdram, ctx, 16 + 12);
    uint32_t axis = constraint + B::kConstraintAxis;
    if ((mode == B::kModeAlong || mode == B::kModeNormal) && parent != 0) {
        call(rdram, ctx, vec3f_rotate, {parent + GameObject::kWorldRotation, axis, frame.at(16)});
        axis = frame.at(16);
    }
    split(rdram, ctx, mode, axis, in, allowed, removed);
}

// Completes a body whose bytes were copied from source: its own list places, per-instance items,
// geometry and collision tree (node words relocated to the copies), and copies of the source's
// children under it.
GAME_FUNCTION(0x80083224, func_80083224) {
    const uint32_t clone = a0(ctx), source = a1(ctx);
    const uint32_t root_index = read_u32(rdram, clone + B::kRootBodyIndex), index = read_u32(rdram, clone + B::kBodyIndex),
                   group = read_u32(rdram, clone + B::kGroupSlot);
    call(rdram, ctx, func_8001F36C, {clone, source});
    write_u32(rdram, clone + B::kRootBodyIndex, root_index);
    write_u32(rdram, clone + B::kBodyIndex, index);
    write_u32(rdram, clone + B::kGroupSlot, group);
    for (const uint32_t field : {B::kRowLink, B::kAttachments, B::kRefreshState, B::kMotionTarget}) {
        write_u32(rdram, clone + field, 0);
    }
    if (read_u32(rdram, clone + B::kWorldGeometry) != 0) {
        call(rdram, ctx, func_80046AAC, {clone + B::kWorldGeometry, source + B::kWorldGeometry});
    }
    if (read_u32(rdram, clone + B::kGeometryNodes) != 0) {
        const uint32_t count = read_u32(rdram, clone + B::kNodeCount);
        const uint32_t from = read_u32(rdram, source + B::kGeometryNodes);
        const uint32_t to = call(rdram, ctx, main_alloc_nozero, {count * CollisionNode::kSize});
        const uint32_t face_shift = read_u32(rdram, clone + B::kFaces) - read_u32(rdram, source + B::kFaces);
        const uint32_t node_shift = to - from;
        for (uint32_t i = 0; i < count; i++) {
            const uint32_t s = from + i * CollisionNode::kSize, d = to + i * CollisionNode::kSize;
            write_u32(rdram, d + CollisionNode::kPlane, read_u32(rdram, s + CollisionNode::kPlane) + face_shift);
            for (const uint32_t child_word : {CollisionNode::kBack, CollisionNode::kFront}) {
                const uint32_t w = read_u32(rdram, s + child_word);
                write_u32(rdram, d + child_word, w != 0 ? w + node_shift : 0u);
            }
        }
        write_u32(rdram, clone + B::kGeometryNodes, to);
    }
    set_solver_flags(rdram, clone, solver_flags(rdram, clone) | B::kFlagCloned);
    write_s32(rdram, clone + GameObject::kChildCount, 0);
    write_u32(rdram, clone + GameObject::kChildren, 0);
    for (int32_t i = 0; i < child_count(rdram, source); i++) {
        const uint32_t copy = call(rdram, ctx, func_80087374, {child(rdram, source, i), read_u32(rdram, clone + GameObject::kWorld), clone});
        // Joining the clone allocated its child array and listed the copy; the entry is written
        // again as the game does. Without an array there is nowhere to write.
        const uint32_t children = read_u32(rdram, clone + GameObject::kChildren);
        if (children != 0) {
            write_u32(rdram, children + 4u * static_cast<uint32_t>(i), copy);
        }
    }
}

// Pushes an attachment record on the body's list.
GAME_FUNCTION(0x80083A10, func_80083A10) {
    const uint32_t body = a0(ctx), record = a1(ctx);
    write_u32(rdram, record + AttachmentRecord::kNext, read_u32(rdram, body + B::kAttachments));
    write_u32(rdram, body + B::kAttachments, record);
    unsettle(rdram, body);
}

// Takes an attachment record out of the body's list (a record not in it changes nothing there).
GAME_FUNCTION(0x80083A34, func_80083A34) {
    const uint32_t body = a0(ctx), record = a1(ctx);
    for (uint32_t link = body + B::kAttachments, node = read_u32(rdram, link); node != 0;
         link = node + AttachmentRecord::kNext, node = read_u32(rdram, link)) {
        if (node == record) {
            write_u32(rdram, link, read_u32(rdram, record + AttachmentRecord::kNext));
            write_u32(rdram, record + AttachmentRecord::kNext, 0);
            break;
        }
    }
    unsettle(rdram, body);
}

// Fills a spawn placement record from an object: its position, its heading (the rotation with
// the tilt taken out), kind 3 and the template's remaining fields.
GAME_FUNCTION(0x8008302C, func_8008302C) {
    const uint32_t object = a0(ctx), out = a2(ctx);
    StackFrame frame(rdram, ctx, 16 + 36);
    const uint32_t upright = frame.at(16);
    write_u32(rdram, out + PlacementRecord::kFirst, 0);
    copy_words(rdram, out + PlacementRecord::kPosition, object + GameObject::kWorldPosition, 3);
    call(rdram, ctx, func_80057D28, {object + GameObject::kWorldRotation, 0, upright});
    ctx->f12.fl = -read_f32(rdram, upright + 4);
    ctx->f14.fl = -read_f32(rdram, upright);
    call(rdram, ctx, func_8009990C);
    write_f32(rdram, out + PlacementRecord::kHeading, f0(ctx));
    write_u32(rdram, out + PlacementRecord::kSecond, 0);
    write_f32(rdram, out + PlacementRecord::kFactor, read_f32(rdram, body_data::kPlacementFactor));
    copy_words(rdram, out + PlacementRecord::kTemplateFields, body_data::kPlacementTemplate, PlacementRecord::kTemplateBytes / 4);
    write_s32(rdram, out + PlacementRecord::kKind, PlacementRecord::kKindBody);
}

// The carry-over's save: the requested position and the rotation vector of the requested
// rotation in 24 bytes of the second heap, or 0 for a body that is never carried.
GAME_FUNCTION(0x8008388C, func_8008388C) {
    const uint32_t body = a0(ctx), size = a1(ctx);
    const uint32_t player = read_u32(rdram, menu_words::kPlayerObject);
    if (read_s32(rdram, body + B::kCarrySelector) == B::kCarryNever || read_s32(rdram, body + GameObject::kInstance) < 0 ||
        (player != 0 && read_u32(rdram, player + kPlayerCarriedBody) == body)) {
        set_v0(ctx, 0);
        return;
    }
    write_s32(rdram, size, BodyPoseState::kSize);
    const uint32_t state = call(rdram, ctx, alloc_second_heap, {BodyPoseState::kSize});
    copy_words(rdram, state + BodyPoseState::kPosition, body + GameObject::kLocalPosition, 3);
    call(rdram, ctx, func_8005759C, {body + GameObject::kLocalRotation, state + BodyPoseState::kRotationVector});
    set_v0(ctx, state);
}

// The carry-over's restore: the pose goes through the body's setters, each only when it differs
// from the saved one.
GAME_FUNCTION(0x8008392C, func_8008392C) {
    const uint32_t body = a0(ctx), state = a1(ctx);
    StackFrame frame(rdram, ctx, 16 + 36);
    const uint32_t rotation = frame.at(16);
    call(rdram, ctx, mtx3f_axis_angle, {state + BodyPoseState::kRotationVector, rotation});
    const float tolerance = read_f32(rdram, body_data::kRestorePositionTolerance);
    const Vec3 now = load_vec3(rdram, body + GameObject::kLocalPosition), saved = load_vec3(rdram, state + BodyPoseState::kPosition);
    if (std::fabs(now[0] - saved[0]) >= tolerance || std::fabs(now[1] - saved[1]) >= tolerance ||
        std::fabs(now[2] - saved[2]) >= tolerance) {
        call_class_slot(rdram, ctx, body, ObjectClass::kSetPosition, {state + BodyPoseState::kPosition});
    }
    if (call(rdram, ctx, func_80056F50, {body + GameObject::kLocalRotation, rotation}) == 0) {
        call_class_slot(rdram, ctx, body, ObjectClass::kSetRotation, {rotation});
    }
}

} // namespace quorix::game
