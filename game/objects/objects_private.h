// Small helpers the object and animation files share: the behaviour kit's vectors, copies of
// vectors and matrices in console RAM, and the slots and flags of an object.
#pragma once

#include "quorix_game/behaviour_kit.h"
#include "quorix_game/class_slots.h"
#include "quorix_game/matrix.h"
#include "quorix_game/object.h"

namespace quorix::game::objects_detail {

// The behaviour kit's helpers these files call.
using kit::copy_words, kit::cross, kit::load_vec3, kit::store_vec3, kit::Vec3;

// Squared magnitude, summed x, y, z as the game does.
inline float squared_length(const Vec3& v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

inline void copy_vec3(uint8_t* rdram, uint32_t to, uint32_t from) { copy_words(rdram, to, from, 3); }
inline void copy_mtx3(uint8_t* rdram, uint32_t to, uint32_t from) { copy_words(rdram, to, from, 9); }

inline uint32_t flags_of(const uint8_t* rdram, uint32_t object) { return read_u32(rdram, object + GameObject::kFlags); }
inline void set_flags(uint8_t* rdram, uint32_t object, uint32_t flags) { write_u32(rdram, object + GameObject::kFlags, flags); }

// The transform hook, when the class has one.
inline void call_transform_hook(uint8_t* rdram, mivora_context* ctx, uint32_t object) {
    if (class_slot(rdram, object, ObjectClass::kPlacementHook) != 0) {
        call_class_slot(rdram, ctx, object, ObjectClass::kPlacementHook);
    }
}

// The arguments a class callback received (a0 to a3), passed on unchanged to the stock routine
// it overrides.
struct Received {
    uint64_t r4, r5, r6, r7;
    explicit Received(const mivora_context* ctx) : r4(ctx->r4), r5(ctx->r5), r6(ctx->r6), r7(ctx->r7) {}
    void pass(uint8_t* rdram, mivora_context* ctx, mivora_func_t* stock) const {
        ctx->r4 = r4;
        ctx->r5 = r5;
        ctx->r6 = r6;
        ctx->r7 = r7;
        stock(rdram, ctx);
    }
};

} // namespace quorix::game::objects_detail
