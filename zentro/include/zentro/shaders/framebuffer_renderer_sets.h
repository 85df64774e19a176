// The descriptor sets of the raster pass, shared by the uber and specialised raster pipelines
// and the shader library's debug view: the common set (index 0) with the frame's draw-data
// buffers and the eighteen fixed samplers, the texture set (bound at 1 and 2: 2-D textures and
// raw TMEM share its slots), the per-framebuffer set (3), and the two compute sets of the RSP
// passes that run inside the raster pass. Each class builds its description in its constructor;
// given a device it also creates the set.
#pragma once

#include <cstdint>

#include <brevin/brevin.h>

#include "zentro/shaders/shader_library.h"

namespace Zentro {

struct FramebufferRendererDescriptorCommonSet : brevin::RenderDescriptorSetBase {
    FramebufferRendererDescriptorCommonSet(const SamplerLibrary& samplerLibrary, bool withAccelerationStructure,
                                           brevin::RenderDevice* device);

    // Descriptor indices of the bindings the raster pass writes.
    uint32_t frParams = 0;            // 1, FrameParams
    uint32_t instanceRDPParams = 0;   // 2
    uint32_t rdpTiles = 0;            // 3
    uint32_t gpuTiles = 0;            // 4
    uint32_t instanceRenderIndices = 0; // 5
    uint32_t dynamicRenderParams = 0; // 6
};

struct FramebufferRendererDescriptorTextureSet : brevin::RenderDescriptorSetBase {
    // Most textures one frame can bind; the texture map must evict before it needs more slots.
    static constexpr uint32_t kUpperBound = 8192;

    // `capacity` descriptors of the boundless range are allocated (0 builds the layout only).
    FramebufferRendererDescriptorTextureSet(brevin::RenderDevice* device, uint32_t capacity);

    uint32_t capacity = 0;
};

struct FramebufferRendererDescriptorFramebufferSet : brevin::RenderDescriptorSetBase {
    explicit FramebufferRendererDescriptorFramebufferSet(brevin::RenderDevice* device);

    uint32_t fbParams = 0;         // 0, FramebufferParams
    uint32_t colorTexture = 0;     // 1
    uint32_t backgroundDepth = 0;  // 2, gBackgroundDepth
};

struct RSPVertexTestZDescriptorSet : brevin::RenderDescriptorSetBase {
    explicit RSPVertexTestZDescriptorSet(brevin::RenderDevice* device);

    uint32_t screenPos = 0;       // 1
    uint32_t srcFaceIndices = 0;  // 2
    uint32_t dstFaceIndices = 0;  // 3
};

struct RSPSmoothNormalDescriptorSet : brevin::RenderDescriptorSetBase {
    explicit RSPSmoothNormalDescriptorSet(brevin::RenderDevice* device);

    uint32_t srcWorldPos = 0;     // 1
    uint32_t srcCol = 0;          // 2
    uint32_t srcFaceIndices = 0;  // 3
    uint32_t dstWorldNorm = 0;    // 4
};

// Constant-buffer layouts of the raster pass.
struct FrameParams {
    uint32_t frameCount = 0;
    uint32_t viewUbershaders = 0;
    float ditherNoiseStrength = 1.0f;
};
static_assert(sizeof(FrameParams) == 12);

struct FramebufferParams {
    float resolution[2]{};      // target size in console pixels
    float resolutionScale[2]{};
    float horizontalMisalignment = 0.0f;
    uint32_t ditherIntoColor = 0; // 1: the draws dither (a 16-bit image drawn for console RAM)
};
static_assert(sizeof(FramebufferParams) == 24);

struct RenderIndices {
    uint32_t instanceIndex = 0;
    uint32_t faceIndicesStart = 0;
    uint32_t rdpTileIndex = 0;
    uint32_t rdpTileCount = 0;
    uint32_t highlightColor = 0;
};
static_assert(sizeof(RenderIndices) == 20);

// The raster push constants, 44 bytes.
struct RasterParams {
    uint32_t renderIndex = 0;
    float mipLODBias = 0.0f;
    float zFightToleranceScale = 0.0f;
    float textureDetailAtDistance = 0.0f;
    float screenScale[2]{1.0f, 1.0f};
    float screenOffset[2]{};
    float skyDitherReduction = 0.0f;
    float skyRowOffset = 0.0f;
    uint32_t skyRectangle = 0;
};
static_assert(sizeof(RasterParams) == 44);

// The texture-set capacity for a frame that needs `needed` slots: half as much again, never
// above the set's upper bound.
uint32_t textureSetCapacity(uint32_t needed);

} // namespace Zentro
