// A snapshot of the console's 14 video-interface registers with the decoders the renderer needs,
// and a short history of recent snapshots and screen-update factors. Value types; each history
// belongs to one thread.
#pragma once

#include <cstdint>

#include "hlslpp/hlslpp.h"

namespace Zentro {

struct VI {
    uint32_t status = 0;
    uint32_t origin = 0;
    uint32_t width = 0;
    uint32_t intr = 0;
    uint32_t current = 0;
    uint32_t burst = 0;
    uint32_t vSync = 0;
    uint32_t hSync = 0;
    uint32_t leap = 0;
    uint32_t hStart = 0;
    uint32_t vStart = 0;
    uint32_t vBurst = 0;
    uint32_t xScale = 0;
    uint32_t yScale = 0;

    bool visible() const;
    uint32_t fbSiz() const;
    // For an interlaced odd field the picture starts one line before the origin.
    uint32_t fbAddress() const;
    // (0, 0) when nothing can be shown, including a vertical end before the start.
    hlslpp::uint2 fbSize() const;
    float gamma() const;
    bool compatibleWith(const VI& other) const;
    bool operator!=(const VI& other) const;
    bool operator==(const VI& other) const { return !(*this != other); }
    float xScaleFloat() const;
    float xOffsetFloat() const;
    float yScaleFloat() const;
    float yOffsetFloat() const;
    // The whole 320 x 240 picture in units of its visible part (without 18 columns at each side
    // and 14 lines at top and bottom), and the visible part itself.
    static hlslpp::float4 viewRectangle();
    static hlslpp::float4 cropRectangle();

    uint32_t pixelType() const { return status & 3u; }
    bool serrate() const { return (status & (1u << 6)) != 0; }
};

struct VIHistory {
    struct Entry {
        VI vi;
        uint32_t framebufferWidth = 0;
    };

    Entry entries[3]{};
    uint32_t factors[3]{};
    int32_t viIndex = 0;
    int32_t factorIndex = 0;

    void pushVI(const VI& vi, uint32_t framebufferWidth);
    void pushFactor(uint32_t factor);
    const Entry& top() const { return entries[viIndex]; }
    // 60 / factor when the last three factors agree, else 0 (unknown).
    uint32_t logicalRateFromFactors() const;
};

} // namespace Zentro
