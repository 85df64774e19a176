// Helpers the matrix routines share: element access by row and column, fixed-point element
// stores, and calls to the float-returning vector services.
#pragma once

#include <cstddef>

#include "quorix_game/console_float.h"
#include "quorix_game/matrix.h"

namespace quorix::game::matrix {

inline float m3(const uint8_t* rdram, uint32_t m, int r, int c) { return read_f32(rdram, m + Mtx3f::at(r, c)); }
inline void set_m3(uint8_t* rdram, uint32_t m, int r, int c, float v) { write_f32(rdram, m + Mtx3f::at(r, c), v); }
inline float m4(const uint8_t* rdram, uint32_t m, int r, int c) { return read_f32(rdram, m + Mtx4f::at(r, c)); }
inline void set_m4(uint8_t* rdram, uint32_t m, int r, int c, float v) { write_f32(rdram, m + Mtx4f::at(r, c), v); }
inline float vec(const uint8_t* rdram, uint32_t v, int i) { return read_f32(rdram, v + 4 * static_cast<uint32_t>(i)); }
inline void set_vec(uint8_t* rdram, uint32_t v, int i, float x) { write_f32(rdram, v + 4 * static_cast<uint32_t>(i), x); }

// Stores the 16.16 value e as element [r][c] of a FixedMtx: integer half in the first 32
// bytes, fraction half in the last 32, the even column in the upper halfword of its word.
inline void set_fixed(uint8_t* rdram, uint32_t out, int r, int c, int32_t e) {
    const uint32_t half = FixedMtx::word_of(r, c) + (c % 2 == 0 ? 0u : 2u);
    write_u16(rdram, out + FixedMtx::kIntegerWords + half, static_cast<uint16_t>(static_cast<uint32_t>(e) >> 16));
    write_u16(rdram, out + FixedMtx::kFractionWords + half, static_cast<uint16_t>(static_cast<uint32_t>(e) & 0xFFFFu));
}
// Element [r][c] of a FixedMtx as a signed 16.16 integer.
inline int32_t fixed_value(const uint8_t* rdram, uint32_t src, int r, int c) {
    const uint32_t half = FixedMtx::word_of(r, c) + (c % 2 == 0 ? 0u : 2u);
    return static_cast<int32_t>((static_cast<uint32_t>(read_u16(rdram, src + FixedMtx::kIntegerWords + half)) << 16) |
                                read_u16(rdram, src + FixedMtx::kFractionWords + half));
}
// The game's float-to-fixed step: the f32 product truncated toward zero.
inline int32_t to_fixed(float product) { return trunc_w(product); }

// Zeroes a 3 x 3 matrix and sets its diagonal to `diagonal` (the game's identity form).
inline void diagonal3(uint8_t* rdram, uint32_t m, float diagonal) {
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            set_m3(rdram, m, r, c, 0.0f);
        }
    }
    for (int i = 0; i < 3; i++) {
        set_m3(rdram, m, i, i, diagonal);
    }
}

// A call whose first float argument travels in f12 (and a second in f14), with word arguments
// from a1 on (a0 unused: the float takes its slot) or from a0 on; returns f0.
inline float call_f(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func, float f12v) {
    ctx->f12.fl = f12v;
    func(rdram, ctx);
    return f0(ctx);
}
template <size_t N>
float call_f(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func, float f12v, const uint32_t (&words_from_a1)[N]) {
    static_assert(N <= 3, "after a float in f12 at most three word arguments travel in registers (a1-a3)");
    load_word_args<5>(ctx, words_from_a1);
    return call_f(rdram, ctx, func, f12v);
}
inline float call_ff(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func, float f12v, float f14v) {
    ctx->f12.fl = f12v;
    ctx->f14.fl = f14v;
    func(rdram, ctx);
    return f0(ctx);
}
// A call with word arguments from a0 on that returns f0.
template <size_t N>
float call_returning_f(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func, const uint32_t (&args)[N]) {
    call(rdram, ctx, func, args);
    return f0(ctx);
}

} // namespace quorix::game::matrix
