// The console lights the draw calls of one projection were lit with, condensed into estimates:
// the strongest directional light as a distant sun, the ambient lights as one average colour.
// Each projection owns one; the draw-call flush feeds it, the end of the frame reads it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zentro/base/interop.h"

namespace Zentro {

struct LightManager {
    // The geometry processor's light records as console RAM holds them: 16 bytes a slot, each
    // word in host order. A slot past the end reads as zero bytes.
    using LightRecords = std::span<const uint8_t[16]>;

    struct Directional {
        interop::float3 direction; // signed bytes / 127, not normalised
        interop::float3 colorSum;  // colour x intensity, summed
        float weight = 0.0f;       // intensities summed
    };

    std::vector<Directional> directionals;
    std::vector<interop::PointLight> points; // point lights are not collected
    interop::float3 ambientSum;
    uint32_t ambientCount = 0;

    void reset();
    void processLight(LightRecords lights, uint8_t slot, bool pointLighting);
    void processDirLight(LightRecords lights, uint8_t slot);
    void processPointLight(LightRecords lights, uint8_t slot);
    void processAmbientLight(LightRecords lights, uint8_t slot);
    interop::PointLight estimatedSunLight(float intensity, float distance) const;
    // Black without any ambient light (there is nothing to average).
    interop::float3 estimatedAmbientLight(float intensity) const;
};

} // namespace Zentro
