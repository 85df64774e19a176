// Records shared with the GPU: their layout is the one the shaders read, word for word, so
// field order and widths must not change.
#pragma once

#include <cstdint>

namespace interop {

struct float3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct float4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

inline bool operator==(const float3& a, const float3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline bool operator==(const float4& a, const float4& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// One point light of the frame's light list (twenty words). The member initialisers are the
// values a light description read from a file takes for a missing key.
struct PointLight {
    float3 position{0.0f, 0.0f, 0.0f};
    float3 direction{0.0f, -10.0f, 0.0f};
    float3 diffuseColor{1.0f, 1.0f, 1.0f};
    float attenuationRadius = 500.0f;
    float pointRadius = 5.0f;
    float spotFalloffCosine = 1.0f;
    float spotMaxCosine = 1.0f;
    float3 specularColor{0.5f, 0.5f, 0.5f};
    float shadowOffset = 5.0f;
    float attenuationExponent = 1.0f;
    float flickerIntensity = 0.0f;
    uint32_t groupBits = 1;

    bool operator==(const PointLight&) const = default;
};
static_assert(sizeof(PointLight) == 20 * 4);

// Bits of ExtraParams::enabledAttributes: which parameters a material preset overrides.
enum ExtraAttribute : uint32_t {
    IgnoreNormalFactor = 0,
    UVDetailScale = 1,
    ReflectionFactor = 2,
    ReflectionFresnelFactor = 3,
    RoughnessFactor = 4,
    RefractionFactor = 5,
    ShadowCatcherFactor = 6,
    SpecularColor = 7,
    SpecularExponent = 8,
    SolidAlphaMultiplier = 9,
    ShadowAlphaMultiplier = 10,
    DepthOrderBias = 11,
    ShadowRayBias = 13,
    SelfLight = 14,
    LightGroupMaskBits = 15,
    DiffuseColorMix = 16,
    RSPLightDiffuseMix = 17,
    DepthDecalBias = 18,
};

// The per-draw-call shading parameters (twenty-seven words). Zero-initialised: a new material
// preset holds every word 0; the defaults of a description read from a file are applied by
// its reader.
struct ExtraParams {
    float rspLightDiffuseMix = 0.0f;
    float reservedParam = 0.0f;
    float ignoreNormalFactor = 0.0f;
    float uvDetailScale = 0.0f;
    float reflectionFactor = 0.0f;
    float reflectionFresnelFactor = 0.0f;
    float roughnessFactor = 0.0f;
    float refractionFactor = 0.0f;
    float shadowCatcherFactor = 0.0f;
    float3 specularColor{};
    float specularExponent = 0.0f;
    float solidAlphaMultiplier = 0.0f;
    float shadowAlphaMultiplier = 0.0f;
    float depthOrderBias = 0.0f;
    float depthDecalBias = 0.0f;
    float shadowRayBias = 0.0f;
    float3 selfLight{};
    uint32_t lightGroupMaskBits = 0;
    float4 diffuseColorMix{};
    uint32_t enabledAttributes = 0;

    bool operator==(const ExtraParams&) const = default;
};
static_assert(sizeof(ExtraParams) == 27 * 4);

} // namespace interop
