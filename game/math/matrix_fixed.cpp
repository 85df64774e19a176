// Conversions between the game's float matrices and the console's fixed-point matrix, with the
// game's own scale factors (its world units differ from the display list's).
#include "matrix_private.h"

namespace quorix::game {
namespace {

float mtxf_to_mtx_factor(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA74); }
float rotation_factor(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA5C); }
float translation_factor(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA60); }
float translation_factor2(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA64); }
float rotation_divisor(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA68); }
float translation_back_factor(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA6C); }
float rotation_only_factor(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA70); }

// Rotation elements [r][c] = fixed(k x R[r][c]) and a zero column 3 for rows 0-2.
void rotation_rows(uint8_t* rdram, uint32_t out, uint32_t rotation, float k) {
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            matrix::set_fixed(rdram, out, r, c, matrix::to_fixed(k * matrix::m3(rdram, rotation, r, c)));
        }
        matrix::set_fixed(rdram, out, r, 3, 0);
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::matrix;

// A float 4 x 4 matrix to fixed point, as guMtxF2L but with the game's own factor.
GAME_FUNCTION_UNPLACED(mtxf_to_mtx) {
    const uint32_t m = a0(ctx);
    const uint32_t out = a1(ctx);
    const float k = mtxf_to_mtx_factor(rdram);
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            set_fixed(rdram, out, r, c, to_fixed(m4(rdram, m, r, c) * k));
        }
    }
}

// A fixed-point matrix to float, through a stack matrix (no caller in the game).
GAME_FUNCTION(0x80057AC0, func_80057AC0) {
    const uint32_t src = a0(ctx);
    const uint32_t out = a1(ctx);
    StackFrame frame(rdram, ctx, 0x10 + Mtx4f::kSize);
    const uint32_t temp = frame.at(0x10);
    call(rdram, ctx, guMtxL2F, {temp, src});
    for (uint32_t i = 0; i < 16; i++) {
        write_u32(rdram, out + 4 * i, read_u32(rdram, temp + 4 * i));
    }
}

// The display matrix of a part: rotation scaled by s, translation in display units (not
// scaled by s), [3][3] exactly 1.
GAME_FUNCTION(0x800577E8, func_800577E8) {
    const uint32_t t = a0(ctx);
    const uint32_t r = a1(ctx);
    const float s = bits_f32(a2(ctx));
    const uint32_t out = a3(ctx);
    rotation_rows(rdram, out, r, rotation_factor(rdram) * s);
    for (int c = 0; c < 3; c++) {
        set_fixed(rdram, out, 3, c, to_fixed((translation_factor(rdram) * vec(rdram, t, c)) * translation_factor2(rdram)));
    }
    set_fixed(rdram, out, 3, 3, 0x10000);
}

// The reverse of func_800577E8: rotation divided by the scale, translation back to world units.
GAME_FUNCTION(0x800578C0, func_800578C0) {
    const float s = f12(ctx);
    const uint32_t src = a1(ctx);
    const uint32_t t = a2(ctx);
    const uint32_t r = a3(ctx);
    const float d = s * rotation_divisor(rdram);
    for (int i = 0; i < 3; i++) {
        for (int c = 0; c < 3; c++) {
            set_m3(rdram, r, i, c, static_cast<float>(fixed_value(rdram, src, i, c)) / d);
        }
    }
    for (int c = 0; c < 3; c++) {
        set_vec(rdram, t, c, static_cast<float>(fixed_value(rdram, src, 3, c)) * translation_back_factor(rdram));
    }
}

// A rotation alone as a fixed-point matrix (row 3 = (0, 0, 0, 1)).
GAME_FUNCTION(0x80057970, func_80057970) {
    const uint32_t r = a0(ctx);
    const uint32_t out = a1(ctx);
    rotation_rows(rdram, out, r, rotation_only_factor(rdram));
    for (int c = 0; c < 3; c++) {
        set_fixed(rdram, out, 3, c, 0);
    }
    set_fixed(rdram, out, 3, 3, 0x10000);
}
