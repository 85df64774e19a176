// The compiler's and the console SDK's run-time support routines that game code calls by name:
// 64-bit integer arithmetic and conversions on register pairs, the SDK's single-precision sine
// and cosine, memory clearing and copying, and the SDK's assertion hook.
//
// 64-bit values travel high word first: the first in a0:a1, the second in a2:a3, a 64-bit
// result in v0:v1. A float argument comes in f12, a float result in f0, a double in f0/f1.
#pragma once

#include "quorix_game/game_function.h"

DECLARE_GAME_FUNCTION(__cmpdi2);            // a0:a1 a, a2:a3 b -> v0 0 (a<b), 1 (=), 2 (a>b)
DECLARE_GAME_FUNCTION(__udivdi3_mivora);    // a0:a1 n, a2:a3 d -> v0:v1 n / d
DECLARE_GAME_FUNCTION(__udivmoddi4);        // as __udivdi3_mivora, sp+0x10 remainder address or 0
DECLARE_GAME_FUNCTION(__floatdisf);         // a0:a1 signed -> f0 f32
DECLARE_GAME_FUNCTION(__floatdidf);         // a0:a1 signed -> f0/f1 f64
DECLARE_GAME_FUNCTION(__fixunssfdi);        // f12 -> v0:v1 unsigned (0 for negative values)
DECLARE_GAME_FUNCTION(__sinf_mivora);       // f12 radians -> f0
DECLARE_GAME_FUNCTION(__cosf_mivora);       // f12 radians -> f0
DECLARE_GAME_FUNCTION(bzero_mivora);        // a0 address, a1 count
DECLARE_GAME_FUNCTION(bcopy_mivora);        // a0 source, a1 destination, a2 count -> v0 destination
DECLARE_GAME_FUNCTION(__assert_mivora);     // no effect

namespace quorix::game::support {

// Where the game keeps the SDK sine's and cosine's constants (its own data, copied from ROM),
// in this order in each routine's 80 bytes: five polynomial coefficients (doubles P0..P4 of the
// SDK; P0 = 1.0 is not used), 1/pi, pi split into a high and a low double, the double 1/2 and
// the f32 zero (then padding). The order is inferred (the quiet NaN after both blocks comes
// last as well); a ROM with another order shows in the sine of 1.0 being off.
struct TrigConstants {
    uint32_t coefficients;  // P0..P4, five doubles
    uint32_t inverse_pi;
    uint32_t pi_high;
    uint32_t pi_low;
    uint32_t half;          // double
    uint32_t zero;          // f32
};
inline constexpr TrigConstants kSineConstants{0x80000818, 0x80000840, 0x80000848, 0x80000850, 0x80000858, 0x80000860};
inline constexpr TrigConstants kCosineConstants{0x800009A8, 0x800009D0, 0x800009D8, 0x800009E0, 0x800009E8, 0x800009F0};
inline constexpr uint32_t kQuietNanF32 = 0x80000A10;

} // namespace quorix::game::support
