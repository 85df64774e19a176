// Helpers the matrix routines share: element access by row and column, fixed-point element
// stores, and the behaviour kit's calls to the float-returning vector services.
#pragma once

#include <cstddef>

#include "quorix_game/behaviour_kit.h"
#include "quorix_game/console_float.h"
#include "quorix_game/matrix.h"

namespace quorix::game::matrix {

// The behaviour kit's helpers these files call.
using kit::call_f, kit::call_ff, kit::call_for_f0;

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

} // namespace quorix::game::matrix
