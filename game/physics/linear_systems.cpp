// Dense linear systems: the Doolittle factorisation without row exchanges and the transposed
// substitution the game's contact, player and camera solvers use. A pivot below its tolerance
// becomes exactly zero instead of being divided by, and its variable comes out 0: degenerate
// and repeated rows give a zero component, never an overflow.
#include <cmath>

#include "quorix_game/physics.h"

namespace quorix::game {
namespace {

// Element (r, c) of a row-major n x n f32 matrix in console RAM.
uint32_t element(uint32_t matrix, int32_t n, int32_t r, int32_t c) {
    return matrix + 4u * static_cast<uint32_t>(r * n + c);
}

bool tiny(float pivot, float tolerance) { return std::fabs(pivot) < tolerance; }

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Factors A into unit-lower L (multipliers below the diagonal) and U (on and above it). Sums
// start at 0 and add their products in ascending index order, each product rounded first.
GAME_FUNCTION(0x8003D310, func_8003D310) {
    const auto n = static_cast<int32_t>(a0(ctx));
    const uint32_t a = a1(ctx);
    const uint32_t lu = a2(ctx);
    auto A = [&](int32_t r, int32_t c) { return read_f32(rdram, element(a, n, r, c)); };
    auto LU = [&](int32_t r, int32_t c) { return read_f32(rdram, element(lu, n, r, c)); };
    auto set = [&](int32_t r, int32_t c, float v) { write_f32(rdram, element(lu, n, r, c), v); };

    for (int32_t c = 0; c < n; c++) {
        set(0, c, A(0, c));
    }
    if (tiny(LU(0, 0), read_f32(rdram, solver_data::kFirstPivotTolerance))) {
        set(0, 0, 0.0f);
        for (int32_t r = 1; r < n; r++) {
            set(r, 0, 0.0f);
        }
    } else {
        const float pivot = LU(0, 0);
        for (int32_t r = 1; r < n; r++) {
            set(r, 0, A(r, 0) / pivot);
        }
    }
    for (int32_t k = 1; k <= n - 2; k++) {
        for (int32_t c = k; c < n; c++) {
            float sum = 0.0f;
            for (int32_t j = 0; j < k; j++) {
                sum += LU(k, j) * LU(j, c);
            }
            set(k, c, A(k, c) - sum);
        }
        if (tiny(LU(k, k), read_f32(rdram, solver_data::kInteriorPivotTolerance))) {
            // Row k right of the diagonal keeps its values; the column below is cleared.
            set(k, k, 0.0f);
            for (int32_t r = k + 1; r < n; r++) {
                set(r, k, 0.0f);
            }
            continue;
        }
        const float pivot = LU(k, k);
        for (int32_t r = k + 1; r < n; r++) {
            float sum = 0.0f;
            for (int32_t j = 0; j < k; j++) {
                sum += LU(r, j) * LU(j, k);
            }
            set(r, k, (A(r, k) - sum) / pivot);
        }
    }
    // The last pivot, which for n = 1 decides the first one's final value too.
    const int32_t last = n - 1;
    float sum = 0.0f;
    for (int32_t j = 0; j < last; j++) {
        sum += LU(last, j) * LU(j, last);
    }
    const float d = A(last, last) - sum;
    set(last, last, tiny(d, read_f32(rdram, solver_data::kLastPivotTolerance)) ? 0.0f : d);
}

// Solves (L U)^T x = b: forward down the columns of U, then back up the columns of L. For the
// symmetric Gram matrices the game builds this is A x = b. A zero pivot's variable stays 0.
GAME_FUNCTION(0x8003D604, func_8003D604) {
    const auto n = static_cast<int32_t>(a0(ctx));
    const uint32_t lu = a1(ctx);
    const uint32_t b = a2(ctx);
    const uint32_t x = a3(ctx);
    auto LU = [&](int32_t r, int32_t c) { return read_f32(rdram, element(lu, n, r, c)); };
    auto X = [&](int32_t i) { return read_f32(rdram, x + 4u * static_cast<uint32_t>(i)); };
    auto set_x = [&](int32_t i, float v) { write_f32(rdram, x + 4u * static_cast<uint32_t>(i), v); };

    for (int32_t i = 0; i < n; i++) {
        const float pivot = LU(i, i);
        if (pivot == 0.0f) {
            set_x(i, 0.0f);
            continue;
        }
        float sum = 0.0f;
        for (int32_t j = 0; j < i; j++) {
            sum += LU(j, i) * X(j);
        }
        set_x(i, (read_f32(rdram, b + 4u * static_cast<uint32_t>(i)) - sum) / pivot);
    }
    for (int32_t i = n - 2; i >= 0; i--) {
        if (LU(i, i) == 0.0f) {
            continue;
        }
        float sum = 0.0f;
        for (int32_t j = i + 1; j < n; j++) {
            sum += LU(j, i) * X(j);
        }
        set_x(i, X(i) - sum);
    }
}
