// Conversions between the console's packed colour and depth formats and float colours.
#pragma once

#include <cstdint>

#include "zentro/base/interop.h"

namespace Zentro::ColorConverter {

// Red bits 11-15, green 6-10, blue 1-5, coverage bit 0.
namespace RGBA16 {
uint16_t toRGBA(const interop::float4& colour);
interop::float4 toRGBAF(uint16_t colour);
} // namespace RGBA16

// Red bits 24-31, green 16-23, blue 8-15, alpha 0-7.
namespace RGBA32 {
uint32_t toRGBA(const interop::float4& colour);
interop::float4 toRGBAF(uint32_t colour);
} // namespace RGBA32

// The console's floating-point 16-bit depth (exponent bits 13-15, mantissa bits 2-12),
// expanded to 18-bit linear depth and normalised to 0..1.
namespace D16 {
float toF(uint16_t depth);
} // namespace D16

} // namespace Zentro::ColorConverter
