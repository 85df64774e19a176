// Helpers the body routines share: vectors read and written field by field in console RAM,
// the children of a body, and calls whose first argument is a float.
#pragma once

#include <array>
#include <cmath>

#include "quorix_game/class_slots.h"
#include "quorix_game/object.h"

namespace quorix::game::body_detail {

using Vec3 = std::array<float, 3>;

inline Vec3 load_vec3(const uint8_t* rdram, uint32_t address) {
    return {read_f32(rdram, address), read_f32(rdram, address + 4), read_f32(rdram, address + 8)};
}
inline void store_vec3(uint8_t* rdram, uint32_t address, const Vec3& v) {
    for (uint32_t k = 0; k < 3; k++) {
        write_f32(rdram, address + 4 * k, v[k]);
    }
}
inline void copy_words(uint8_t* rdram, uint32_t to, uint32_t from, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        write_u32(rdram, to + 4 * i, read_u32(rdram, from + 4 * i));
    }
}
// x, y, z summed in order, as the game does.
inline float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float squared_length(const Vec3& v) { return dot(v, v); }

inline uint32_t solver_flags(const uint8_t* rdram, uint32_t body) { return read_u32(rdram, body + PhysicsBody::kSolverFlags); }
inline void set_solver_flags(uint8_t* rdram, uint32_t body, uint32_t flags) {
    write_u32(rdram, body + PhysicsBody::kSolverFlags, flags);
}

// Child i of an object; callers read the count again each iteration, as the game does.
inline int32_t child_count(const uint8_t* rdram, uint32_t object) { return read_s32(rdram, object + GameObject::kChildCount); }
inline uint32_t child(const uint8_t* rdram, uint32_t object, int32_t i) {
    return read_u32(rdram, read_u32(rdram, object + GameObject::kChildren) + 4u * static_cast<uint32_t>(i));
}

// A call whose first argument is a float (f12); word arguments follow from a1.
template <size_t N>
void call_f(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func, float first, const uint32_t (&words_from_a1)[N]) {
    static_assert(N <= 3, "after a float in f12 at most three word arguments travel in registers (a1-a3)");
    load_word_args<5>(ctx, words_from_a1);
    ctx->f12.fl = first;
    func(rdram, ctx);
}

} // namespace quorix::game::body_detail
