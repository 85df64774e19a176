/*
 * Reads packed video-interface register words, most holding a 10- or 12-bit field in each 16-bit
 * half, and derives visibility, framebuffer format, address and size, gamma and scale factors from
 * them. VIHistory keeps rings of the last three states and factors, with the newest at the current
 * index.
 */
#include "zentro/render/vi.h"

#include <cmath>

namespace Zentro {

// Visible needs a nonzero pixel type and a nonzero horizontal begin field, bits 16–25 of hStart.
bool VI::visible() const { return pixelType() != 0 && ((hStart >> 16) & 0x3FF) != 0; }

uint32_t VI::fbSiz() const {
    switch (pixelType()) {
    case 2: return 2;
    case 3: return 3;
    default: return 0;
    }
}

// Types 2 and 3 step back one line at 2 or 4 bytes per pixel, or two lines for serrate with odd
// current; e.g. width 320 at type 2 is 640 bytes. An origin smaller than that is returned
// unchanged.
uint32_t VI::fbAddress() const {
    const uint32_t type = pixelType();
    if (type < 2) {
        return origin;
    }
    uint32_t lineBytes = width * (type == 2 ? 2 : 4);
    if (serrate() && (current & 1) != 0) {
        lineBytes *= 2;
    }
    return lineBytes <= origin ? origin - lineBytes : origin;
}

hlslpp::uint2 VI::fbSize() const {
    uint32_t w = width;
    // Serrate halves the width when width / 1.875 exceeds the horizontal span in pixels; e.g.
    // xScale 512 and a span of 640 give 320 pixels, so width 640 (641 / 1.875 ≈ 341.3) becomes
    // 320.
    if (serrate()) {
        const float scale = float(xScale & 0xFFF);
        const float hEnd = float(hStart & 0x3FF);
        const float hBegin = float((hStart >> 16) & 0x3FF);
        if (float(w) / 1.875f > (hEnd - hBegin) / (1024.0f / scale)) {
            w >>= 1;
        }
    }
    if (w == 0) {
        return {0, 0};
    }
    const float ratio = float(w) / float(width);
    const float yscale = float(yScale & 0xFFF);
    const int32_t vEnd = int32_t(vStart & 0x3FF);
    const int32_t vBegin = int32_t((vStart >> 16) & 0x3FF);
    // Mended: a vertical end before the start would give a negative height no target can use.
    if (vEnd <= vBegin) {
        return {0, 0};
    }
    // The vertical span is divided by 2048 / yscale, scaled by ratio; yscale 1024, span 480 and
    // ratio 1 give 240.
    const float h = std::round(float(vEnd - vBegin) / ((2048.0f / yscale) * ratio));
    if (!(h > 0.0f) || !std::isfinite(h)) {
        return {0, 0};
    }
    // Rounded to a multiple of 4 after adding 2: h = 237 gives 240.
    const uint32_t height = 4 * uint32_t(std::round((h + 2.0f) / 4.0f));
    return {w, height};
}

float VI::gamma() const { return (status & (1u << 3)) != 0 ? 1.0f / 2.2f : 1.0f; }

// Only width and the masked field pairs count, so origin, status and the other timing words may
// differ; operator!= does not allow this.
bool VI::compatibleWith(const VI& other) const {
    return width == other.width && (hStart & 0x03FF03FF) == (other.hStart & 0x03FF03FF) &&
           (vStart & 0x03FF03FF) == (other.vStart & 0x03FF03FF) &&
           (xScale & 0x0FFF0FFF) == (other.xScale & 0x0FFF0FFF) &&
           (yScale & 0x0FFF0FFF) == (other.yScale & 0x0FFF0FFF);
}

bool VI::operator!=(const VI& o) const {
    return status != o.status || origin != o.origin || width != o.width || intr != o.intr || current != o.current ||
           burst != o.burst || vSync != o.vSync || hSync != o.hSync || leap != o.leap || hStart != o.hStart ||
           vStart != o.vStart || vBurst != o.vBurst || xScale != o.xScale || yScale != o.yScale;
}

float VI::xScaleFloat() const { return 1024.0f / float(xScale & 0xFFF); }
float VI::xOffsetFloat() const { return float((xScale >> 16) & 0xFFF) / 1024.0f; }
float VI::yScaleFloat() const { return 1024.0f / float(yScale & 0xFFF); }
float VI::yOffsetFloat() const { return float((yScale >> 16) & 0xFFF) / 1024.0f; }

hlslpp::float4 VI::viewRectangle() {
    return {-18.0f / 284.0f, -14.0f / 212.0f, 320.0f / 284.0f, 240.0f / 212.0f};
}

hlslpp::float4 VI::cropRectangle() { return {0.0f, 0.0f, 1.0f, 1.0f}; }

void VIHistory::pushVI(const VI& vi, uint32_t framebufferWidth) {
    viIndex = (viIndex + 1) % 3;
    entries[viIndex] = {vi, framebufferWidth};
}

void VIHistory::pushFactor(uint32_t factor) {
    factorIndex = (factorIndex + 1) % 3;
    factors[factorIndex] = factor;
}

// Reads the three slots regardless of ring position: nonzero and all equal gives 60 / factor by
// integer division, e.g. 2, 2, 2 gives 30; anything else gives 0.
uint32_t VIHistory::logicalRateFromFactors() const {
    const uint32_t first = factors[0];
    if (first == 0) {
        return 0;
    }
    return (factors[1] == first && factors[2] == first) ? 60 / first : 0;
}

} // namespace Zentro
