// Records shared with the GPU: their layout is the one the shaders read, word for word, so
// field order and widths must not change.
#pragma once

#include <cstdint>

#include "hlslpp/hlslpp.h"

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

using float4x4 = hlslpp::float4x4;
static_assert(sizeof(float4x4) == 64);

struct float2 {
    float x = 0.0f, y = 0.0f;
};

struct uint2 {
    uint32_t x = 0, y = 0;
};

// Per-draw-call raster-processor constants (32 words): the block of the draw call from the
// primitive colour through the colour-convert coefficients, copied as it is.
struct RDPParams {
    float4 primColor;
    float primLOD[2]{};         // LOD fraction, minimum level
    float primDepth[2]{};       // z, delta z
    float4 envColor;
    float4 fogColor;
    float4 blendColor;
    float keyCenter[3]{};
    float keyScale[3]{};
    int32_t convertK[6]{};
};
static_assert(sizeof(RDPParams) == 128);

// The five description words of a draw, as the uber shaders read them per draw.
struct RenderParams {
    uint32_t ccL = 0, ccH = 0, omL = 0, omH = 0, flags = 0;
};
static_assert(sizeof(RenderParams) == 20);

// The GPU's view of one tile descriptor (sixteen words).
struct RDPTile {
    uint32_t fmt = 0, siz = 0, stride = 0, address = 0, palette = 0;
    uint32_t masks = 0, maskt = 0;
    float shifts = 0.0f, shiftt = 0.0f;
    float uls = 0.0f, ult = 0.0f;
    float lrs = 0.0f, lrt = 0.0f;
    uint32_t cms = 0, cmt = 0;
    uint32_t nativeSampler = 0;
};
static_assert(sizeof(RDPTile) == 64);

// What the texture cache resolved for one draw tile (thirteen words).
struct GPUTile {
    float2 ulScale;
    float2 tcScale;
    uint2 texelShift;
    uint2 texelMask;
    uint32_t textureIndex = 0;
    float3 textureDimensions;
    uint32_t flags = 0;
};
static_assert(sizeof(GPUTile) == 52);

struct RSPViewport {
    float3 scale;
    float3 translate;
};
static_assert(sizeof(RSPViewport) == 24);

struct RSPFog {
    float mul = 0.0f;
    float offset = 0.0f;
};
static_assert(sizeof(RSPFog) == 8);

// A light of the geometry processor: direction (or position for a point light), colour, copy
// colour and the three attenuation factors as the console stores them (integers).
struct RSPLight {
    float3 posDir;
    float3 col;
    float3 colc;
    uint32_t kc = 0, kl = 0, kq = 0;
};
static_assert(sizeof(RSPLight) == 48);

struct RSPLookAt {
    float3 x;
    float3 y;
};
static_assert(sizeof(RSPLookAt) == 24);

} // namespace interop
