// The game's one linear congruential generator (modulus, multiplier, increment and seed at
// fixed console addresses) and its integer and float ranges.
#include "quorix_game/vector_math.h"

using namespace quorix::game;
using namespace quorix::game::math_data;

// Steps the seed and returns a value below 32767 (for moduli up to 131077).
GAME_FUNCTION(0x80099A34, func_80099A34) {
    const uint32_t m = read_u32(rdram, kRandomModulus);
    const uint32_t t = read_u32(rdram, kRandomSeed) * read_u32(rdram, kRandomMultiplier) + read_u32(rdram, kRandomIncrement);
    const uint32_t s = t % m;
    write_u32(rdram, kRandomSeed, s);
    set_v0(ctx, (s * 32767u) / m);
}

// A value from lo to hi inclusive. The game divided by hi - lo + 1 unchecked, so hi < lo
// trapped on a zero divisor or answered outside the range; this build steps the seed all the
// same and answers lo.
GAME_FUNCTION(0x80098E68, func_80098E68) {
    const auto lo = static_cast<int32_t>(a0(ctx));
    const auto hi = static_cast<int32_t>(a1(ctx));
    const auto r = static_cast<int32_t>(call(rdram, ctx, func_80099A34));
    const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo) + 1u);
    int32_t result = lo;
    if (hi >= lo) {
        // n is 0 only for the full 32-bit range, where every r is in range.
        result = static_cast<int32_t>(static_cast<uint32_t>(lo) + static_cast<uint32_t>(n == 0 ? r : r % n));
    }
    set_v0(ctx, static_cast<uint32_t>(result));
}

// A float from lo toward hi: lo + ((hi - lo) * r) / D.
GAME_FUNCTION(0x80098ED4, func_80098ED4) {
    const float lo = f12(ctx);
    const float hi = f14(ctx);
    const auto r = static_cast<int32_t>(call(rdram, ctx, func_80099A34));
    set_f0(ctx, lo + ((hi - lo) * static_cast<float>(r)) / read_f32(rdram, kRandomFloatDivisor));
}
