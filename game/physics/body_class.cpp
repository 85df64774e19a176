// The base body class's small operations, reached through the object-property handlers and the
// class descriptors: flag and constraint setters, the spring and damper coefficient triples, the
// looping-sound record, the default message handler, notifications to attachment owners, the
// shape test, the supporting-contact query, removable children and the holder binding.
#include "physics/body_private.h"
#include "quorix_game/input.h"
#include "quorix_game/matrix.h"
#include "quorix_game/memory.h"
#include "quorix_game/object.h"
#include "quorix_game/physics.h"
#include "quorix_game/sound.h"
#include "quorix_game/transform.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

namespace B = PhysicsBody;
using namespace body_detail;

void set_bits(uint8_t* rdram, uint32_t body, uint32_t bits) { set_solver_flags(rdram, body, solver_flags(rdram, body) | bits); }
void clear_bits(uint8_t* rdram, uint32_t body, uint32_t bits) { set_solver_flags(rdram, body, solver_flags(rdram, body) & ~bits); }

void set_field(uint8_t* rdram, uint32_t body, uint32_t shift, uint32_t mask, uint32_t value) {
    set_solver_flags(rdram, body, (solver_flags(rdram, body) & ~(mask << shift)) | ((value & mask) << shift));
}

// One of the four coefficient triples: v scaled component by component by its scale triple,
// its block taken from the main pool on first use.
void set_triple(uint8_t* rdram, mivora_context* ctx, uint32_t body, int which, uint32_t v) {
    const uint32_t field = B::kPositionSpring + 4u * static_cast<uint32_t>(which);
    uint32_t triple = read_u32(rdram, body + field);
    if (triple == 0) {
        triple = call(rdram, ctx, main_alloc_nozero, {12});
        write_u32(rdram, body + field, triple);
    }
    const uint32_t scales = body_data::kCoefficientScales + body_data::kCoefficientScaleSize * static_cast<uint32_t>(which);
    for (uint32_t k = 0; k < 12; k += 4) {
        write_f32(rdram, triple + k, read_f32(rdram, v + k) * read_f32(rdram, scales + k));
    }
}

// The triple setter with (0, s, s).
void set_triple_scalar(uint8_t* rdram, mivora_context* ctx, uint32_t body, int which, float s) {
    StackFrame frame(rdram, ctx, 16 + 12);
    const uint32_t v = frame.at(16);
    store_vec3(rdram, v, {0.0f, s, s});
    set_triple(rdram, ctx, body, which, v);
}

// The table's constraint i: its mode, and its axis turned by the body's local rotation.
void set_constraint(uint8_t* rdram, mivora_context* ctx, uint32_t body, uint32_t index, uint32_t axis_field,
                    uint32_t mode_field) {
    const uint32_t entry = body_data::kConstraintTable + body_data::kConstraintEntrySize * index;
    write_u32(rdram, body + mode_field, read_u32(rdram, entry + 4));
    call(rdram, ctx, vec3f_rotate, {body + GameObject::kLocalRotation, read_u32(rdram, entry), body + axis_field});
}

// The body's sound record, made with the setter's defaults when it has none.
uint32_t sound_record(uint8_t* rdram, mivora_context* ctx, uint32_t body, uint32_t defaults) {
    uint32_t record = read_u32(rdram, body + B::kSoundRecord);
    if (record == 0) {
        record = call(rdram, ctx, main_alloc_nozero, {BodySoundRecord::kSize});
        write_u32(rdram, body + B::kSoundRecord, record);
        write_u16(rdram, record + BodySoundRecord::kId, static_cast<uint16_t>(BodySoundRecord::kNone));
        write_f32(rdram, record + BodySoundRecord::kSecond, read_f32(rdram, defaults));
        write_f32(rdram, record + BodySoundRecord::kThird, read_f32(rdram, defaults));
        write_f32(rdram, record + BodySoundRecord::kFirst, read_f32(rdram, defaults + 4));
    }
    return record;
}

} // namespace

// A sphere body: collides by this radius when it has no vertices.
GAME_FUNCTION(0x80084030, func_80084030) {
    const uint32_t body = a0(ctx);
    write_u32(rdram, body + B::kSphereRadius, a1(ctx));
    set_bits(rdram, body, B::kFlagSphere);
}
GAME_FUNCTION(0x80084048, func_80084048) { set_bits(rdram, a0(ctx), B::kFlagLinearHome); }
GAME_FUNCTION(0x800841C4, func_800841C4) { set_bits(rdram, a0(ctx), B::kFlagAngularHome); }
GAME_FUNCTION(0x80084410, func_80084410) { set_bits(rdram, a0(ctx), B::kFlagBlocksCamera); }
GAME_FUNCTION(0x80084424, func_80084424) { clear_bits(rdram, a0(ctx), B::kFlagBlocksCamera); }
GAME_FUNCTION(0x8008443C, func_8008443C) { set_bits(rdram, a0(ctx), B::kFlagCountsFixed); }
GAME_FUNCTION(0x8008444C, func_8008444C) { set_bits(rdram, a0(ctx), B::kFlagStateOne); }
GAME_FUNCTION(0x8008445C, func_8008445C) { clear_bits(rdram, a0(ctx), B::kFlagStateOne); }
GAME_FUNCTION(0x80084998, func_80084998) {
    set_field(rdram, a0(ctx), B::kSmallFieldBShift, B::kSmallFieldBMask, a1(ctx));
}
GAME_FUNCTION(0x800849BC, func_800849BC) {
    set_field(rdram, a0(ctx), B::kSmallFieldAShift, B::kSmallFieldAMask, a1(ctx));
}

// Fixes both motions directly (no fixedness report, unlike the constraint setter).
GAME_FUNCTION(0x80084340, func_80084340) {
    const uint32_t body = a0(ctx);
    write_u32(rdram, body + B::kLinearMode, B::kModeLocked);
    write_u32(rdram, body + B::kAngularMode, B::kModeLocked);
}
GAME_FUNCTION(0x80084350, func_80084350) {
    set_constraint(rdram, ctx, a0(ctx), a1(ctx), B::kLinearAxis, B::kLinearMode);
}
GAME_FUNCTION(0x800843B0, func_800843B0) {
    set_constraint(rdram, ctx, a0(ctx), a1(ctx), B::kAngularAxis, B::kAngularMode);
}

GAME_FUNCTION(0x8008408C, func_8008408C) { set_triple(rdram, ctx, a0(ctx), 0, a1(ctx)); }
GAME_FUNCTION(0x80084140, func_80084140) { set_triple(rdram, ctx, a0(ctx), 1, a1(ctx)); }
GAME_FUNCTION(0x80084208, func_80084208) { set_triple(rdram, ctx, a0(ctx), 2, a1(ctx)); }
GAME_FUNCTION(0x800842BC, func_800842BC) { set_triple(rdram, ctx, a0(ctx), 3, a1(ctx)); }
GAME_FUNCTION(0x8008405C, func_8008405C) { set_triple_scalar(rdram, ctx, a0(ctx), 0, bits_f32(a1(ctx))); }
GAME_FUNCTION(0x80084110, func_80084110) { set_triple_scalar(rdram, ctx, a0(ctx), 1, bits_f32(a1(ctx))); }
GAME_FUNCTION(0x800841D8, func_800841D8) { set_triple_scalar(rdram, ctx, a0(ctx), 2, bits_f32(a1(ctx))); }
GAME_FUNCTION(0x8008428C, func_8008428C) { set_triple_scalar(rdram, ctx, a0(ctx), 3, bits_f32(a1(ctx))); }

GAME_FUNCTION(0x80084470, func_80084470) {
    set_v0(ctx, sound_record(rdram, ctx, a0(ctx), body_data::kSoundDefaultsRecord));
}
GAME_FUNCTION(0x800844DC, func_800844DC) {
    write_u32(rdram, sound_record(rdram, ctx, a0(ctx), body_data::kSoundDefaultsThird) + BodySoundRecord::kThird, a1(ctx));
}
GAME_FUNCTION(0x8008455C, func_8008455C) {
    const auto id = static_cast<uint16_t>(a1(ctx));
    write_u16(rdram, sound_record(rdram, ctx, a0(ctx), body_data::kSoundDefaultsId) + BodySoundRecord::kId, id);
}
GAME_FUNCTION(0x800845D8, func_800845D8) {
    write_u32(rdram, sound_record(rdram, ctx, a0(ctx), body_data::kSoundDefaultsFirst) + BodySoundRecord::kFirst, a1(ctx));
}
GAME_FUNCTION(0x80084658, func_80084658) {
    write_u32(rdram, sound_record(rdram, ctx, a0(ctx), body_data::kSoundDefaultsSecond) + BodySoundRecord::kSecond, a1(ctx));
}

// Default message handler: on joining the world a body with a sound record plays it once,
// unless the game time is still 0 (a level's set-up), so bodies made with the level stay silent.
GAME_FUNCTION(0x80084704, func_80084704) {
    const uint32_t body = a0(ctx), message = a1(ctx);
    if (message != ObjectMessage::kJoinedWorld) {
        return;
    }
    const uint32_t record = read_u32(rdram, body + B::kSoundRecord);
    if (record != 0 && game_time(rdram) != 0.0f) {
        call_with_stack(rdram, ctx, func_8009067C,
                        {read_u32(rdram, body + GameObject::kWorld),
                         static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, record + BodySoundRecord::kId))), 1, body,
                         read_u32(rdram, record + BodySoundRecord::kFirst), read_u32(rdram, record + BodySoundRecord::kSecond),
                         read_u32(rdram, record + BodySoundRecord::kThird)});
    }
    write_u32(rdram, body + GameObject::kFlags, read_u32(rdram, body + GameObject::kFlags) & ~B::kFlagTargetVelocity);
}

// Sends a notification to the body (its own event slot and listeners), then to the owner of
// each of its attachments other than itself.
GAME_FUNCTION(0x80084794, func_80084794) {
    const uint32_t body = a0(ctx), first = a1(ctx), second = a2(ctx);
    call(rdram, ctx, func_80050C58, {body, first, second});
    for (uint32_t node = read_u32(rdram, body + B::kAttachments); node != 0;) {
        const uint32_t next = read_u32(rdram, node + AttachmentRecord::kNext);
        const uint32_t owner = read_u32(rdram, node + AttachmentRecord::kOwner);
        if (owner != body && class_slot(rdram, owner, ObjectClass::kEvent) != 0) {
            call_class_slot(rdram, ctx, owner, ObjectClass::kEvent, {first, second});
        }
        node = next;
    }
}

// 1 when the body has a collision shape: vertices, or a sphere.
GAME_FUNCTION(0x800846D8, func_800846D8) {
    const uint32_t body = a0(ctx);
    set_v0(ctx, read_s32(rdram, body + B::kLocalVertexCount) > 0 || (solver_flags(rdram, body) & B::kFlagSphere) != 0 ? 1 : 0);
}

// The contact that supports the body (touching it from below on its side, lowest point first),
// optionally only contacts with one other body; writes the body's side of it.
GAME_FUNCTION(0x800848A4, func_800848A4) {
    const uint32_t body = a0(ctx), other = a1(ctx), side_out = a2(ctx);
    const uint32_t slot = read_u32(rdram, body + B::kGroupSlot);
    uint32_t best = 0, best_side = 0;
    // A body outside the world (no group slot yet) touches nothing: no support, rather than a
    // walk of pair lists read through address 0.
    if (slot == 0) {
        write_u32(rdram, side_out, 0);
        set_v0(ctx, 0);
        return;
    }
    float best_height = read_f32(rdram, body_data::kSupportStartHeight);
    const double side_a_above = mivora::read_f64(rdram, body_data::kSupportSideA);
    const double side_b_below = mivora::read_f64(rdram, body_data::kSupportSideB);
    for (uint32_t pair = read_u32(rdram, slot + BodyGroupSlot::kPairs); pair != 0;
         pair = read_u32(rdram, pair + PairRecord::kNext)) {
        for (uint32_t contact = read_u32(rdram, pair + PairRecord::kContact); contact != 0;
             contact = read_u32(rdram, contact + ContactRecord::kNext)) {
            const uint32_t side = read_u32(rdram, contact + ContactRecord::kSideA + ContactRecord::kRoot) == body ? 0u : 1u;
            const uint32_t at = contact + (side == 0 ? ContactRecord::kSideA : ContactRecord::kSideB);
            if (other != 0 && read_u32(rdram, at + ContactRecord::kBody) != other) {
                continue;
            }
            const double nz = read_f32(rdram, contact + ContactRecord::kNormal + 8);
            const bool candidate = side == 0 ? nz > side_a_above : nz < side_b_below;
            if (!candidate) {
                continue;
            }
            const float height = read_f32(rdram, at + ContactRecord::kPoint + 8);
            if (height < best_height) {
                best = contact;
                best_side = side;
                best_height = height;
            }
        }
    }
    write_u32(rdram, side_out, best_side);
    set_v0(ctx, best);
}

// Removes the body's children of the removable-child class, last first.
GAME_FUNCTION(0x80084820, func_80084820) {
    const uint32_t body = a0(ctx);
    for (int32_t i = child_count(rdram, body) - 1; i >= 0; i--) {
        const uint32_t c = child(rdram, body, i);
        if (call(rdram, ctx, func_80050840, {c, static_cast<uint32_t>(stock_data::kRemovedChildClass)}) != 0) {
            call(rdram, ctx, func_80050D5C, {c});
        }
    }
}

// Binds a holder record to a body and its two captives, which leave the world.
GAME_FUNCTION(0x80084A00, func_80084A00) {
    namespace H = HolderRecord;
    const uint32_t holder = a0(ctx), body = a1(ctx), first = a2(ctx), second = a3(ctx);
    const uint32_t v = stack_arg(rdram, ctx, 16);
    write_u32(rdram, holder + H::kBound, 1);
    write_u32(rdram, holder + H::kKind, 0);
    write_u32(rdram, holder + H::kBody, body);
    write_u32(rdram, body + B::kHolder, holder);
    write_u32(rdram, holder + H::kBodyAgain, body);
    write_u32(rdram, holder + H::kFirstCaptive, first);
    write_u32(rdram, holder + H::kSecondCaptive, second);
    copy_words(rdram, holder + H::kVector, v, 3);
    const uint32_t world = read_u32(rdram, body + GameObject::kWorld);
    call(rdram, ctx, func_8008C590, {world, first});
    call(rdram, ctx, func_8008C590, {world, second});
}

// 1 when the holder is of kind 1, 2 or 4 and holds the id.
GAME_FUNCTION(0x80084A88, func_80084A88) {
    const uint32_t holder = a0(ctx);
    const int32_t kind = read_s32(rdram, holder + HolderRecord::kKind);
    const bool holds = (kind == 1 || kind == 2 || kind == 4) && read_s32(rdram, holder + HolderRecord::kId) == static_cast<int32_t>(a1(ctx));
    set_v0(ctx, holds ? 1 : 0);
}

// Class slots the base body class leaves empty; like the game's, they leave v0 as it was.
GAME_FUNCTION(0x80084894, func_80084894) {}
GAME_FUNCTION(0x8008489C, func_8008489C) {}
GAME_FUNCTION(0x800849E0, func_800849E0) {}
GAME_FUNCTION(0x800849E8, func_800849E8) {}
GAME_FUNCTION(0x800849F0, func_800849F0) {}

} // namespace quorix::game
