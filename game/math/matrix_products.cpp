// Products of the game's float matrices (plain and with a transposed factor), transposition and
// the vector transforms every object's orientation and the physics solver use.
#include "matrix_private.h"

using namespace quorix::game;
using namespace quorix::game::matrix;

// out = A x B for 3 x 3 matrices (B in a0, A in a1). Filled from the last element backward.
GAME_FUNCTION_UNPLACED(mtx3f_concat) {
    const uint32_t b = a0(ctx);
    const uint32_t a = a1(ctx);
    const uint32_t out = a2(ctx);
    for (int i = 2; i >= 0; i--) {
        for (int j = 2; j >= 0; j--) {
            set_m3(rdram, out, i, j,
                   m3(rdram, a, i, 0) * m3(rdram, b, 0, j) + m3(rdram, a, i, 1) * m3(rdram, b, 1, j) +
                       m3(rdram, a, i, 2) * m3(rdram, b, 2, j));
        }
    }
}

// out = A x B for 4 x 4 matrices (B in a0, A in a1). Filled from the last element backward.
GAME_FUNCTION_UNPLACED(mtx4f_concat) {
    const uint32_t b = a0(ctx);
    const uint32_t a = a1(ctx);
    const uint32_t out = a2(ctx);
    for (int i = 3; i >= 0; i--) {
        for (int j = 3; j >= 0; j--) {
            set_m4(rdram, out, i, j,
                   m4(rdram, a, i, 0) * m4(rdram, b, 0, j) + m4(rdram, a, i, 1) * m4(rdram, b, 1, j) +
                       m4(rdram, a, i, 2) * m4(rdram, b, 2, j) + m4(rdram, a, i, 3) * m4(rdram, b, 3, j));
        }
    }
}

// out = transpose(Q) x P: the relative rotation between two orientations.
GAME_FUNCTION(0x80057708, func_80057708) {
    const uint32_t p = a0(ctx);
    const uint32_t q = a1(ctx);
    const uint32_t out = a2(ctx);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            set_m3(rdram, out, i, j,
                   m3(rdram, q, 0, i) * m3(rdram, p, 0, j) + m3(rdram, q, 1, i) * m3(rdram, p, 1, j) +
                       m3(rdram, q, 2, i) * m3(rdram, p, 2, j));
        }
    }
}

// out = transpose(A) x B, through func_80057708 with the operands swapped.
GAME_FUNCTION(0x800576E0, func_800576E0) {
    const uint32_t a = a0(ctx);
    const uint32_t b = a1(ctx);
    const uint32_t out = a2(ctx);
    call(rdram, ctx, func_80057708, {b, a, out});
}

// out = B x transpose(A): out[i][j] is the dot product of row i of B and row j of A.
GAME_FUNCTION(0x80057778, func_80057778) {
    const uint32_t a = a0(ctx);
    const uint32_t b = a1(ctx);
    const uint32_t out = a2(ctx);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            set_m3(rdram, out, i, j,
                   m3(rdram, b, i, 0) * m3(rdram, a, j, 0) + m3(rdram, b, i, 1) * m3(rdram, a, j, 1) +
                       m3(rdram, b, i, 2) * m3(rdram, a, j, 2));
        }
    }
}

// Transposes a 3 x 3 matrix (the inverse of a rotation).
GAME_FUNCTION_UNPLACED(mtx3f_transpose) {
    const uint32_t m = a0(ctx);
    const uint32_t out = a1(ctx);
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) {
            set_m3(rdram, out, c, r, m3(rdram, m, r, c));
        }
    }
}

// Turns a vector by a rotation: out = v x M.
GAME_FUNCTION_UNPLACED(vec3f_rotate) {
    const uint32_t m = a0(ctx);
    const uint32_t v = a1(ctx);
    const uint32_t out = a2(ctx);
    for (int j = 0; j < 3; j++) {
        set_vec(rdram, out, j,
                vec(rdram, v, 0) * m3(rdram, m, 0, j) + vec(rdram, v, 1) * m3(rdram, m, 1, j) +
                    vec(rdram, v, 2) * m3(rdram, m, 2, j));
    }
}

// Turns a vector back by a rotation: out = v x transpose(M).
GAME_FUNCTION_UNPLACED(vec3f_transpose_rotate) {
    const uint32_t m = a0(ctx);
    const uint32_t v = a1(ctx);
    const uint32_t out = a2(ctx);
    for (int i = 0; i < 3; i++) {
        set_vec(rdram, out, i,
                m3(rdram, m, i, 0) * vec(rdram, v, 0) + m3(rdram, m, i, 1) * vec(rdram, v, 1) +
                    m3(rdram, m, i, 2) * vec(rdram, v, 2));
    }
}

// Transforms (v, w) by a 4 x 4 matrix: w = 1 moves a point, w = 0 only turns a direction.
GAME_FUNCTION_UNPLACED(vec3f_transform) {
    const uint32_t m = a0(ctx);
    const uint32_t v = a1(ctx);
    const float w = bits_f32(a2(ctx));
    const uint32_t out = a3(ctx);
    for (int j = 0; j < 3; j++) {
        set_vec(rdram, out, j,
                w * m4(rdram, m, 3, j) + vec(rdram, v, 0) * m4(rdram, m, 0, j) + vec(rdram, v, 1) * m4(rdram, m, 1, j) +
                    vec(rdram, v, 2) * m4(rdram, m, 2, j));
    }
}

// out = x x A for an n x n matrix (the physics solver's vector product): out is zeroed, then
// accumulated in place row by row of A.
GAME_FUNCTION(0x80056D44, func_80056D44) {
    const int32_t n = static_cast<int32_t>(a0(ctx));
    const uint32_t a = a1(ctx);
    const uint32_t x = a2(ctx);
    const uint32_t out = a3(ctx);
    for (int32_t j = 0; j < n; j++) {
        write_f32(rdram, out + 4 * static_cast<uint32_t>(j), 0.0f);
    }
    for (int32_t l = 0; l < n; l++) {
        const float xl = read_f32(rdram, x + 4 * static_cast<uint32_t>(l));
        for (int32_t j = 0; j < n; j++) {
            const uint32_t o = out + 4 * static_cast<uint32_t>(j);
            write_f32(rdram, o, read_f32(rdram, o) + xl * read_f32(rdram, a + 4 * static_cast<uint32_t>(l * n + j)));
        }
    }
}
