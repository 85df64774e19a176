/*
 * Converts float colours to and from packed 16-bit and 32-bit RGBA words, decodes 16-bit depth
 * words to 0..1, names draw attributes, and builds printf-style warning text. Every packer sends
 * each float channel through channel(), which clamps and rounds it to 0..255 before the bits are
 * placed. The unpackers reverse the bit layout; the 16-bit form widens its 5-bit channels back to
 * 8 bits and keeps only one bit of alpha.
 */
#include "zentro/base/color_converter.h"

#include "zentro/base/draw_status.h"

namespace Zentro {

namespace {

// Channel to 0..255: saturate, then round with an exact half going down.
uint32_t channel(float value) {
    const float v = value * 255.0f;
    if (v > 255.0f) {
        return 255;
    }
    // Written as a negated comparison so NaN also lands here and yields 0.
    if (!(v >= 0.0f)) {
        return 0;
    }
    const auto whole = static_cast<uint32_t>(v);
    // The strict comparison sends an exact half down: 0.5 * 255 = 127.5 gives 127, while 127.6
    // gives 128.
    return (v - float(whole)) > 0.5f ? whole + 1 : whole;
}

} // namespace

std::string drawAttributeName(DrawAttribute attribute) {
    // Any value not listed, including one cast from an out-of-range integer, reads as "Unknown".
    switch (attribute) {
    case DrawAttribute::Zero: return "Zero";
    case DrawAttribute::UID: return "UID";
    case DrawAttribute::Tris: return "Tris";
    case DrawAttribute::Scissor: return "Scissor";
    case DrawAttribute::Combine: return "Combine";
    case DrawAttribute::Texture: return "Texture";
    case DrawAttribute::OtherMode: return "OtherMode";
    case DrawAttribute::GeometryMode: return "GeometryMode";
    case DrawAttribute::PrimColor: return "PrimColor";
    case DrawAttribute::EnvColor: return "EnvColor";
    case DrawAttribute::FogColor: return "FogColor";
    case DrawAttribute::FillColor: return "FillColor";
    case DrawAttribute::BlendColor: return "BlendColor";
    case DrawAttribute::Lights: return "Lights";
    case DrawAttribute::Extended: return "Extended";
    default: return "Unknown";
    }
}

namespace ColorConverter {

uint16_t RGBA16::toRGBA(const interop::float4& colour) {
    const uint32_t r = channel(colour.x), g = channel(colour.y), b = channel(colour.z), a = channel(colour.w);
    // Layout 5:5:5:1, with red in bits 15..11, green in 10..6, blue in 5..1 and one alpha bit in
    // bit 0. Alpha is set for any nonzero channel, so even 1/255 counts as opaque; red 255 becomes
    // 31 << 11.
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 3) << 6) | ((b >> 3) << 1) | (a != 0 ? 1U : 0U));
}

interop::float4 RGBA16::toRGBAF(uint16_t c) {
    // The 5-bit field is shifted up by 3 and its own top 3 bits fill the low bits, so 31 maps to
    // 248 | 7 = 255 and 0 stays 0.
    const uint32_t r = (((c >> 11) & 31U) << 3) | ((c >> 13) & 7U);
    const uint32_t g = (((c >> 6) & 31U) << 3) | ((c >> 8) & 7U);
    const uint32_t b = (((c >> 1) & 31U) << 3) | ((c >> 3) & 7U);
    return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, (c & 1U) != 0 ? 1.0f : 0.0f};
}

uint32_t RGBA32::toRGBA(const interop::float4& colour) {
    // Red goes in the top byte and alpha in the low byte; the unpacker below reads them back in
    // the same order.
    return (channel(colour.x) << 24) | (channel(colour.y) << 16) | (channel(colour.z) << 8) | channel(colour.w);
}

interop::float4 RGBA32::toRGBAF(uint32_t c) {
    return {float(c >> 24) / 255.0f, float((c >> 16) & 255U) / 255.0f, float((c >> 8) & 255U) / 255.0f,
            float(c & 255U) / 255.0f};
}

float D16::toF(uint16_t d) {
    const uint32_t e = (d >> 13) & 7U;
    const uint32_t m = (d >> 2) & 0x7FFU;
    // The 3-bit exponent sits in bits 15..13, the 11-bit mantissa in bits 12..2, and bits 1..0 are
    // ignored. The value is scaled to 18 bits: d = 0 gives 0 + 0x40000 - 0x40000 = 0.0, and d =
    // 0xFFFF gives e = 7 and m = 2047, so 2047 + 262144 - 2048 = 262143, which is 1.0.
    const uint32_t v = (e < 6 ? (m << (6 - e)) : m) + 0x40000U - (0x40000U >> e);
    return float(v) / 262143.0f;
}

} // namespace ColorConverter

} // namespace Zentro

#include <cstdarg>
#include <cstdio>

#include "zentro/base/draw_call.h"

namespace Zentro {

// vsnprintf consumes a va_list, so the length is measured on a copy and the original is used for
// the write. The write size is length + 1 because std::string keeps room for its terminator past
// size(). A zero or negative length, meaning an empty result or a format error, leaves the text
// empty.
CommandWarning CommandWarning::format(const char* format, ...) {
    CommandWarning warning;
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length > 0) {
        warning.text.resize(size_t(length));
        std::vsnprintf(warning.text.data(), size_t(length) + 1, format, arguments);
    }
    va_end(arguments);
    return warning;
}

} // namespace Zentro
