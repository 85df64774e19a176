// Identity matrices, composing a 4 x 4 transform from a rotation and a translation and taking
// it apart again, and the tolerance comparison of two rotations.
#include <cmath>

#include "matrix_private.h"

namespace quorix::game {
namespace {

float mtx3_unit(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA00); }
float mtx4_unit(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA04); }
float equality_tolerance(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA08); }
float compose_w(const uint8_t* rdram) { return read_f32(rdram, 0x8001BA1C); }

} // namespace
} // namespace quorix::game

using namespace quorix::game;
using namespace quorix::game::matrix;

// 3 x 3 identity with the game's unit value.
GAME_FUNCTION(0x80056BD0, func_80056BD0) {
    const uint32_t m = a0(ctx);
    diagonal3(rdram, m, mtx3_unit(rdram));
}

// 4 x 4 identity with the game's unit value.
GAME_FUNCTION(0x80056C10, func_80056C10) {
    const uint32_t m = a0(ctx);
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            set_m4(rdram, m, r, c, 0.0f);
        }
    }
    const float unit = mtx4_unit(rdram);
    for (int i = 0; i < 4; i++) {
        set_m4(rdram, m, i, i, unit);
    }
}

// 4 x 4 transform from a rotation R and a translation T.
GAME_FUNCTION_UNPLACED(mtx4f_compose) {
    const uint32_t t = a0(ctx);
    const uint32_t r = a1(ctx);
    const uint32_t out = a2(ctx);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            set_m4(rdram, out, i, j, m3(rdram, r, i, j));
        }
        set_m4(rdram, out, i, 3, 0.0f);
    }
    for (int j = 0; j < 3; j++) {
        set_m4(rdram, out, 3, j, vec(rdram, t, j));
    }
    set_m4(rdram, out, 3, 3, compose_w(rdram));
}

// Rotation and translation of a 4 x 4 transform, each only when its address is given.
GAME_FUNCTION_UNPLACED(mtx4f_decompose) {
    const uint32_t m = a0(ctx);
    const uint32_t t = a1(ctx);
    const uint32_t r = a2(ctx);
    if (r != 0) {
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) {
                set_m3(rdram, r, i, j, m4(rdram, m, i, j));
            }
        }
    }
    if (t != 0) {
        for (int j = 0; j < 3; j++) {
            set_vec(rdram, t, j, m4(rdram, m, 3, j));
        }
    }
}

// 1 when no element of A differs from B's by more than the game's tolerance. The test is
// "not (tolerance < difference)", so a NaN element passes.
GAME_FUNCTION(0x80056F50, func_80056F50) {
    const uint32_t a = a0(ctx);
    const uint32_t b = a1(ctx);
    const float tolerance = equality_tolerance(rdram);
    uint32_t equal = 1;
    for (uint32_t i = 0; i < 9 && equal != 0; i++) {
        const float difference = std::fabs(read_f32(rdram, a + 4 * i) - read_f32(rdram, b + 4 * i));
        if (tolerance < difference) {
            equal = 0;
        }
    }
    set_v0(ctx, equal);
}
