// The vector unit's lane arithmetic as the audio routines use it: a signed 48-bit accumulator
// per lane and the two ways a 16-bit result is taken from it.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace quorix::rsp {

// Clamps to the signed 16-bit range.
inline int32_t sat16(int64_t x) {
    return x > 32767 ? 32767 : (x < -32768 ? -32768 : static_cast<int32_t>(x));
}

// A lane accumulator keeps 48 bits: bits above 47 are lost, bit 47 is the sign.
inline int64_t wrap48(int64_t x) {
    return static_cast<int64_t>(static_cast<uint64_t>(x) << 16) >> 16;
}

// The accumulator's middle part (bits 16-31) clamped to 16 bits: the signed result.
inline int32_t acc_high(int64_t acc) { return sat16(wrap48(acc) >> 16); }

// The accumulator's low part (bits 0-15) as the vector unit returns it: unchanged while the
// middle part fits 16 bits, 0xFFFF above that range and 0 below it.
inline uint16_t acc_low(int64_t acc) {
    const int64_t a = wrap48(acc);
    const int64_t high = a >> 16;
    if (high > 32767) return 0xFFFF;
    if (high < -32768) return 0;
    return static_cast<uint16_t>(a);
}

// Multiply-fraction of two 16-bit values: (2ab + 0x8000) >> 16, clamped; only a = b = -32768
// clamps (to 32767). Computed as (ab + 0x4000) >> 15, the same value, which 32 bits hold: ab is
// at most 2^30.
inline int32_t vmulf(int32_t a, int32_t b) {
    const int32_t r = (a * b + 0x4000) >> 15;
    return r > 32767 ? 32767 : r;
}

// The bus rule shared by CMD_MIX and the envelope mixer: the bus keeps K of itself and gains
// the source scaled by the gain; the rounding constant goes in once, before the source term,
// and only the end result is clamped.
inline int16_t mix_sample(int32_t bus, int32_t bus_factor, int32_t source, int32_t gain) {
    const int64_t acc = 2 * static_cast<int64_t>(bus) * bus_factor + 0x8000 + 2 * static_cast<int64_t>(source) * gain;
    return static_cast<int16_t>(acc_high(acc));
}

// The bus rule for 16-bit operands with a bus factor other than -32768: then neither product
// reaches 2^30 together with the other, so bus x K + source x gain fits 32 bits and
// (2 x that + 0x8000) >> 16 is (that + 0x4000) >> 15.
inline int16_t mix_sample32(int32_t bus, int32_t bus_factor, int32_t source, int32_t gain) {
    const int32_t r = (bus * bus_factor + source * gain + 0x4000) >> 15;
    return static_cast<int16_t>(r > 32767 ? 32767 : (r < -32768 ? -32768 : r));
}
inline bool mix_fits_32_bits(int32_t bus_factor) { return bus_factor != -32768; }

// Eight lanes of the fractional multiply at once on SSE2: the 32-bit products, + 0x4000, >> 15,
// packed with the clamp that turns the one overflow (-32768 x -32768) into 32767.
inline __m128i multiply_fraction_eight(__m128i a, __m128i b) {
    const __m128i low = _mm_mullo_epi16(a, b);
    const __m128i high = _mm_mulhi_epi16(a, b);
    const __m128i round = _mm_set1_epi32(0x4000);
    const __m128i lo = _mm_add_epi32(_mm_unpacklo_epi16(low, high), round);
    const __m128i hi = _mm_add_epi32(_mm_unpackhi_epi16(low, high), round);
    return _mm_packs_epi32(_mm_srai_epi32(lo, 15), _mm_srai_epi32(hi, 15));
}

// Eight lanes of the bus rule at once on SSE2, with the operands as dmem holds them (a 16-byte
// step at a multiple of 4: lanes swapped in pairs, the same way in every operand, so gains must
// be given in that order too). bus x K + source x gain is one multiply-add of 16-bit pairs,
// exact in 32 bits for a bus factor other than -32768; the pack clamps to 16 bits.
inline __m128i mix_eight(__m128i bus, __m128i bus_factor, __m128i source, __m128i gain) {
    const __m128i round = _mm_set1_epi32(0x4000);
    const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(bus, source), _mm_unpacklo_epi16(bus_factor, gain));
    const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(bus, source), _mm_unpackhi_epi16(bus_factor, gain));
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, round), 15), _mm_srai_epi32(_mm_add_epi32(hi, round), 15));
}

} // namespace quorix::rsp
