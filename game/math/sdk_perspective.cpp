// The SDK's perspective projection, float and fixed-point forms. The game carries each form as
// its own compiled copy with its own constants in the game's data.
#include "quorix_game/behaviour_kit.h"
#include "quorix_game/console_float.h"
#include "quorix_game/sdk_matrix.h"
#include "quorix_game/support.h"

namespace quorix::game {
namespace {

// The constants one copy of the routine reads: the degree-to-radian factor, the threshold on
// near + far below which the normalisation value saturates, the normalisation numerator and
// the compiler's 2^31 for unsigned conversion.
struct PerspectiveConstants {
    uint32_t degrees_to_radians, norm_threshold, norm_numerator, unsigned_bias;
};
constexpr PerspectiveConstants kFloatForm{0x800007D0, 0x800007D8, 0x800007E0, 0x800007E8};
constexpr PerspectiveConstants kFixedForm{0x800007F0, 0x800007F8, 0x80000800, 0x80000808};

struct PerspectiveArgs {
    uint32_t norm_address;
    float fovy, aspect, near, far, scale;
};

PerspectiveArgs read_args(const uint8_t* rdram, const mivora_context* ctx) {
    return {a1(ctx),
            bits_f32(a2(ctx)),
            bits_f32(a3(ctx)),
            bits_f32(stack_arg(rdram, ctx, 0x10)),
            bits_f32(stack_arg(rdram, ctx, 0x14)),
            bits_f32(stack_arg(rdram, ctx, 0x18))};
}

using kit::call_f;

// The compiler's double-to-unsigned conversion with the bias read from the routine's data.
uint32_t to_unsigned(double value, double bias) {
    if (value >= bias) {
        return static_cast<uint32_t>(trunc_w(value - bias)) | 0x80000000u;
    }
    return static_cast<uint32_t>(trunc_w(value));
}

// Builds the projection into the float matrix m and stores the normalisation value.
void perspective(uint8_t* rdram, mivora_context* ctx, uint32_t m, const PerspectiveArgs& a, const PerspectiveConstants& k) {
    call(rdram, ctx, guMtxIdentF, {m});
    const float fovy = static_cast<float>(static_cast<double>(a.fovy) * mivora::read_f64(rdram, k.degrees_to_radians));
    const float half_angle = fovy / 2.0f;
    const float cot = call_f(rdram, ctx, __cosf_mivora, half_angle) / call_f(rdram, ctx, __sinf_mivora, half_angle);
    auto set = [&](int r, int c, float v) { write_f32(rdram, m + Mtx4f::at(r, c), v); };
    set(0, 0, cot / a.aspect);
    set(1, 1, cot);
    set(2, 2, (a.near + a.far) / (a.near - a.far));
    set(2, 3, -1.0f);
    set(3, 2, a.near * 2.0f * a.far / (a.near - a.far));
    set(3, 3, 0.0f);
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            set(r, c, read_f32(rdram, m + Mtx4f::at(r, c)) * a.scale);
        }
    }
    if (a.norm_address != 0) {
        const float sum = a.near + a.far;
        uint16_t norm = 0xFFFF;
        if (!(static_cast<double>(sum) <= mivora::read_f64(rdram, k.norm_threshold))) {
            const double value = mivora::read_f64(rdram, k.norm_numerator) / static_cast<double>(sum);
            norm = static_cast<uint16_t>(to_unsigned(value, mivora::read_f64(rdram, k.unsigned_bias)));
            if (norm == 0) {
                norm = 1;
            }
        }
        write_u16(rdram, a.norm_address, norm);
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Perspective projection (vertical field of view in degrees, aspect, near, far, scale) into a
// float matrix, with the normalisation value the microcode's perspective step needs.
GAME_FUNCTION_UNPLACED(guPerspectiveF) {
    const uint32_t m = a0(ctx);
    const PerspectiveArgs args = read_args(rdram, ctx);
    perspective(rdram, ctx, m, args, kFloatForm);
}

// The same into a fixed-point matrix, through a stack matrix.
GAME_FUNCTION_UNPLACED(guPerspective) {
    const uint32_t m = a0(ctx);
    const PerspectiveArgs args = read_args(rdram, ctx);
    StackFrame frame(rdram, ctx, 0x10 + Mtx4f::kSize);
    const uint32_t f = frame.at(0x10);
    perspective(rdram, ctx, f, args, kFixedForm);
    call(rdram, ctx, guMtxF2L, {f, m});
}
