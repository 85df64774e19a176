// The SDK's matrix construction, conversion, product and transform routines. The display-list
// builder pushes translation and scale matrices through the fixed-point forms; the camera
// builds its projection from the identity.
#include "quorix_game/console_float.h"
#include "quorix_game/sdk_matrix.h"

namespace quorix::game {
namespace {

float element(const uint8_t* rdram, uint32_t m, int r, int c) { return read_f32(rdram, m + Mtx4f::at(r, c)); }
void set_element(uint8_t* rdram, uint32_t m, int r, int c, float v) { write_f32(rdram, m + Mtx4f::at(r, c), v); }

void identity(uint8_t* rdram, uint32_t m) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            set_element(rdram, m, r, c, r == c ? 1.0f : 0.0f);
        }
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Float identity matrix.
GAME_FUNCTION_UNPLACED(guMtxIdentF) {
    const uint32_t m = a0(ctx);
    identity(rdram, m);
}

// Fixed-point copy of a float matrix: each element times 65536 (f32), truncated toward zero,
// split into integer and fraction halves.
GAME_FUNCTION_UNPLACED(guMtxF2L) {
    const uint32_t source = a0(ctx);
    const uint32_t destination = a1(ctx);
    for (int r = 0; r < 4; r++) {
        for (int j = 0; j < 2; j++) {
            const uint32_t e1 = static_cast<uint32_t>(trunc_w(element(rdram, source, r, 2 * j) * 65536.0f));
            const uint32_t e2 = static_cast<uint32_t>(trunc_w(element(rdram, source, r, 2 * j + 1) * 65536.0f));
            const uint32_t word = FixedMtx::word_of(r, 2 * j);
            write_u32(rdram, destination + FixedMtx::kIntegerWords + word, (e1 & 0xFFFF0000u) | ((e2 >> 16) & 0xFFFFu));
            write_u32(rdram, destination + FixedMtx::kFractionWords + word, (e1 << 16) | (e2 & 0xFFFFu));
        }
    }
}

// Float copy of a fixed-point matrix.
GAME_FUNCTION_UNPLACED(guMtxL2F) {
    const uint32_t destination = a0(ctx);
    const uint32_t source = a1(ctx);
    for (int r = 0; r < 4; r++) {
        for (int j = 0; j < 2; j++) {
            const uint32_t word = FixedMtx::word_of(r, 2 * j);
            const uint32_t integer = read_u32(rdram, source + FixedMtx::kIntegerWords + word);
            const uint32_t fraction = read_u32(rdram, source + FixedMtx::kFractionWords + word);
            const int32_t e1 = static_cast<int32_t>((integer & 0xFFFF0000u) | (fraction >> 16));
            const int32_t e2 = static_cast<int32_t>((integer << 16) | (fraction & 0xFFFFu));
            set_element(rdram, destination, r, 2 * j, static_cast<float>(e1) * (1.0f / 65536.0f));
            set_element(rdram, destination, r, 2 * j + 1, static_cast<float>(e2) * (1.0f / 65536.0f));
        }
    }
}

// Fixed-point identity, built as a float identity on the stack and converted.
GAME_FUNCTION_UNPLACED(guMtxIdent) {
    const uint32_t m = a0(ctx);
    StackFrame frame(rdram, ctx, 0x10 + Mtx4f::kSize);
    const uint32_t f = frame.at(0x10);
    call(rdram, ctx, guMtxIdentF, {f});
    call(rdram, ctx, guMtxF2L, {f, m});
}

// result = m x n, accumulated in a stack matrix first, so result may be m or n.
GAME_FUNCTION_UNPLACED(guMtxCatF) {
    const uint32_t m = a0(ctx);
    const uint32_t n = a1(ctx);
    const uint32_t result = a2(ctx);
    StackFrame frame(rdram, ctx, 0x10 + Mtx4f::kSize);
    const uint32_t temp = frame.at(0x10);
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            float sum = 0.0f;
            for (int k = 0; k < 4; k++) {
                sum += element(rdram, m, i, k) * element(rdram, n, k, j);
            }
            set_element(rdram, temp, i, j, sum);
        }
    }
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            set_element(rdram, result, i, j, element(rdram, temp, i, j));
        }
    }
}

// Fixed-point product: both operands to float, the float product, back to fixed point.
GAME_FUNCTION_UNPLACED(guMtxCatL) {
    const uint32_t m = a0(ctx);
    const uint32_t n = a1(ctx);
    const uint32_t result = a2(ctx);
    StackFrame frame(rdram, ctx, 0x10 + 3 * Mtx4f::kSize);
    const uint32_t mf = frame.at(0x10), nf = frame.at(0x50), rf = frame.at(0x90);
    call(rdram, ctx, guMtxL2F, {mf, m});
    call(rdram, ctx, guMtxL2F, {nf, n});
    call(rdram, ctx, guMtxCatF, {mf, nf, rf});
    call(rdram, ctx, guMtxF2L, {rf, result});
}

// Transforms the point (x, y, z, 1) by a float matrix; the three results go through the three
// addresses on the stack.
GAME_FUNCTION_UNPLACED(guMtxXFMF) {
    const uint32_t m = a0(ctx);
    const float x = bits_f32(a1(ctx)), y = bits_f32(a2(ctx)), z = bits_f32(a3(ctx));
    const uint32_t out_x = stack_arg(rdram, ctx, 0x10);
    const uint32_t out_y = stack_arg(rdram, ctx, 0x14);
    const uint32_t out_z = stack_arg(rdram, ctx, 0x18);
    const uint32_t outs[3] = {out_x, out_y, out_z};
    for (int c = 0; c < 3; c++) {
        const float v = x * element(rdram, m, 0, c) + y * element(rdram, m, 1, c) + z * element(rdram, m, 2, c) +
                        element(rdram, m, 3, c);
        write_f32(rdram, outs[c], v);
    }
}

// The same with a fixed-point matrix, converted to float on the stack first.
GAME_FUNCTION_UNPLACED(guMtxXFML) {
    const uint32_t m = a0(ctx);
    const uint32_t x = a1(ctx), y = a2(ctx), z = a3(ctx);
    const uint32_t out_x = stack_arg(rdram, ctx, 0x10);
    const uint32_t out_y = stack_arg(rdram, ctx, 0x14);
    const uint32_t out_z = stack_arg(rdram, ctx, 0x18);
    StackFrame frame(rdram, ctx, 0x20 + Mtx4f::kSize);
    const uint32_t f = frame.at(0x20);
    call(rdram, ctx, guMtxL2F, {f, m});
    frame.stack_out(4, out_x);
    frame.stack_out(5, out_y);
    frame.stack_out(6, out_z);
    call(rdram, ctx, guMtxXFMF, {f, x, y, z});
}

// Translation matrix: identity with row 3 = (x, y, z, 1).
GAME_FUNCTION_UNPLACED(guTranslateF) {
    const uint32_t m = a0(ctx);
    const float x = bits_f32(a1(ctx)), y = bits_f32(a2(ctx)), z = bits_f32(a3(ctx));
    identity(rdram, m);
    set_element(rdram, m, 3, 0, x);
    set_element(rdram, m, 3, 1, y);
    set_element(rdram, m, 3, 2, z);
}

GAME_FUNCTION_UNPLACED(guTranslate) {
    const uint32_t m = a0(ctx);
    const uint32_t x = a1(ctx), y = a2(ctx), z = a3(ctx);
    StackFrame frame(rdram, ctx, 0x10 + Mtx4f::kSize);
    const uint32_t f = frame.at(0x10);
    call(rdram, ctx, guTranslateF, {f, x, y, z});
    call(rdram, ctx, guMtxF2L, {f, m});
}

// Scale matrix: identity with diagonal (x, y, z, 1).
GAME_FUNCTION_UNPLACED(guScaleF) {
    const uint32_t m = a0(ctx);
    const float x = bits_f32(a1(ctx)), y = bits_f32(a2(ctx)), z = bits_f32(a3(ctx));
    identity(rdram, m);
    set_element(rdram, m, 0, 0, x);
    set_element(rdram, m, 1, 1, y);
    set_element(rdram, m, 2, 2, z);
}

GAME_FUNCTION_UNPLACED(guScale) {
    const uint32_t m = a0(ctx);
    const uint32_t x = a1(ctx), y = a2(ctx), z = a3(ctx);
    StackFrame frame(rdram, ctx, 0x10 + Mtx4f::kSize);
    const uint32_t f = frame.at(0x10);
    call(rdram, ctx, guScaleF, {f, x, y, z});
    call(rdram, ctx, guMtxF2L, {f, m});
}
