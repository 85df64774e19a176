// The console lights the draw calls of one projection were lit with, condensed into estimates:
// the strongest directional light as a distant sun, the ambient lights as one average colour.
// Each projection owns one; the draw-call flush feeds it, the end of the frame reads it.
#pragma once

#include <cstdint>
#include <vector>

#include "zentro/base/interop.h"

namespace Zentro {

struct State;

struct LightManager {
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
    void processLight(State* state, uint8_t slot, bool pointLighting);
    void processDirLight(State* state, uint8_t slot);
    void processPointLight(State* state, uint8_t slot);
    void processAmbientLight(State* state, uint8_t slot);
    interop::PointLight estimatedSunLight(float intensity, float distance) const;
    // Black without any ambient light (there is nothing to average).
    interop::float3 estimatedAmbientLight(float intensity) const;
};

} // namespace Zentro
