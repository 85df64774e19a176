// Switches of the display-list emulation; kept in memory only.
#pragma once

namespace Zentro {

struct EmulatorConfiguration {
    bool ditherPostBlendNoise = true;
    bool ditherPostBlendNoiseNegative = false;
    bool framebufferRenderToRAM = true;
    bool framebufferCopyWithGPU = true;

    bool operator==(const EmulatorConfiguration&) const = default;
};

} // namespace Zentro
