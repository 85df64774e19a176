// The console SDK's single-precision sine and cosine, computed in double precision with the
// SDK's polynomial and range reduction. Every constant (coefficients, 1/pi, the two parts of pi,
// 1/2, zero, the quiet NaN) is read from the game's data, where the SDK's object code keeps it.
#include "quorix_game/console_float.h"
#include "quorix_game/support.h"

namespace quorix::game {
namespace {

using support::TrigConstants;

// x + x^3 p(x^2), p the SDK's polynomial of degree 3 in x^2 (Horner form, as the SDK evaluates it).
double polynomial(const uint8_t* rdram, const TrigConstants& k, double dx) {
    const double p1 = read_f64(rdram, k.coefficients + 8);
    const double p2 = read_f64(rdram, k.coefficients + 16);
    const double p3 = read_f64(rdram, k.coefficients + 24);
    const double p4 = read_f64(rdram, k.coefficients + 32);
    const double xsq = dx * dx;
    const double poly = ((p4 * xsq + p3) * xsq + p2) * xsq + p1;
    return dx + (dx * xsq) * poly;
}

// The exponent and top fraction bit of the argument, the SDK's range selector.
int32_t range_of(float x) { return static_cast<int32_t>((f32_bits(x) >> 22) & 0x1FF); }

// Arguments of 2^28 and beyond: NaN stays NaN, anything else gives the SDK's zero.
float out_of_range(const uint8_t* rdram, const TrigConstants& k, float x) {
    if (x != x) {
        return read_f32(rdram, support::kQuietNanF32);
    }
    return read_f32(rdram, k.zero);
}

float sine(const uint8_t* rdram, float x) {
    const TrigConstants& k = support::kSineConstants;
    const int32_t xpt = range_of(x);
    if (xpt < 255) {
        if (xpt >= 230) {
            return static_cast<float>(polynomial(rdram, k, static_cast<double>(x)));
        }
        return x;  // below 2^-12 the sine is the argument itself
    }
    if (xpt < 310) {
        const double half = read_f64(rdram, k.half);
        double dx = static_cast<double>(x);
        double dn = dx * read_f64(rdram, k.inverse_pi);
        // Nearest integer, halves away from zero.
        const int32_t n = trunc_w(dn >= 0.0 ? dn + half : dn - half);
        dn = static_cast<double>(n);
        dx -= dn * read_f64(rdram, k.pi_high);
        dx -= dn * read_f64(rdram, k.pi_low);
        const double result = polynomial(rdram, k, dx);
        return (n & 1) == 0 ? static_cast<float>(result) : -static_cast<float>(result);
    }
    return out_of_range(rdram, k, x);
}

float cosine(const uint8_t* rdram, float x) {
    const TrigConstants& k = support::kCosineConstants;
    if (range_of(x) < 310) {
        const double half = read_f64(rdram, k.half);
        const float zero = read_f32(rdram, k.zero);
        double dx = zero < x ? static_cast<double>(x) : -static_cast<double>(x);
        double dn = dx * read_f64(rdram, k.inverse_pi) + half;
        const int32_t n = trunc_w(dn >= 0.0 ? dn + half : dn - half);
        dn = static_cast<double>(n) - half;
        dx -= dn * read_f64(rdram, k.pi_high);
        dx -= dn * read_f64(rdram, k.pi_low);
        const double result = polynomial(rdram, k, dx);
        return (n & 1) == 0 ? static_cast<float>(result) : -static_cast<float>(result);
    }
    return out_of_range(rdram, k, x);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// The SDK's sinf: the game's sine for the projection, the vector math and the sound layer.
GAME_FUNCTION_UNPLACED(__sinf_mivora) {
    const float angle = f12(ctx);
    set_f0(ctx, sine(rdram, angle));
}

// The SDK's cosf.
GAME_FUNCTION_UNPLACED(__cosf_mivora) {
    const float angle = f12(ctx);
    set_f0(ctx, cosine(rdram, angle));
}
