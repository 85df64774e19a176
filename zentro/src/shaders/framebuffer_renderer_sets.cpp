/*
 * Builds the descriptor-set layouts that the framebuffer renderer's shaders bind: a large common
 * set, a bounded texture-array set, a per-framebuffer set, and two small sets for vertex depth
 * testing and smooth normals. Each constructor follows the same order: builder.begin(), add
 * bindings at fixed slot numbers while keeping handles to the named ones, then create.
 * textureSetCapacity picks a size for the texture set that never exceeds the bound its layout
 * declares.
 */
#include "zentro/shaders/framebuffer_renderer_sets.h"

#include <algorithm>

namespace Zentro {

// Slots 1 to 6 hold the renderer's own buffers, and their handles are kept in fields. Slots 7 to
// 24 are immutable samplers. Slots 25 and up are added without keeping handles, so shaders reach
// them only by slot number.
FramebufferRendererDescriptorCommonSet::FramebufferRendererDescriptorCommonSet(const SamplerLibrary& samplerLibrary,
                                                                               bool withAccelerationStructure,
                                                                               brevin::RenderDevice* device) {
    builder.begin();
    frParams = builder.addConstantBuffer(1);
    instanceRDPParams = builder.addStructuredBuffer(2);
    rdpTiles = builder.addStructuredBuffer(3);
    gpuTiles = builder.addStructuredBuffer(4);
    instanceRenderIndices = builder.addStructuredBuffer(5);
    dynamicRenderParams = builder.addStructuredBuffer(6);
    uint32_t binding = 7;
    // The linear group goes first, then the nearest group, with the same nine wrap pairs in each.
    // That takes binding from 7 to 24, so nearest clampClamp lands on 24 and the fixed block at 25
    // does not overlap.
    for (const SamplerSet* group : {&samplerLibrary.linear, &samplerLibrary.nearest}) {
        for (const brevin::RenderSampler* sampler :
             {group->wrapWrap.get(), group->wrapMirror.get(), group->wrapClamp.get(), group->mirrorWrap.get(),
              group->mirrorMirror.get(), group->mirrorClamp.get(), group->clampWrap.get(), group->clampMirror.get(),
              group->clampClamp.get()}) {
            builder.addImmutableSampler(binding++, sampler);
        }
    }
    // Bindings 25 and up keep the layout the debug view declares.
    builder.addConstantBuffer(25);
    // Slot 26 is left empty when there is no acceleration structure, so the slots after it keep
    // their numbers either way.
    if (withAccelerationStructure) {
        builder.addAccelerationStructure(26);
    }
    // These ranges are contiguous and inclusive: 9 byte-address buffers (27–35), 5 structured
    // buffers (36–40), 4 writable formatted buffers (41–44) and 22 writable textures (45–66).
    for (uint32_t b = 27; b <= 35; b++) builder.addByteAddressBuffer(b);
    for (uint32_t b = 36; b <= 40; b++) builder.addStructuredBuffer(b);
    for (uint32_t b = 41; b <= 44; b++) builder.addReadWriteFormattedBuffer(b);
    for (uint32_t b = 45; b <= 66; b++) builder.addReadWriteTexture(b);
    builder.addTexture(67);
    create(device);
}

FramebufferRendererDescriptorTextureSet::FramebufferRendererDescriptorTextureSet(brevin::RenderDevice* device,
                                                                                 uint32_t capacity)
    : capacity(capacity) {
    builder.begin();
    // A single binding 0 declared as a texture array up to kUpperBound. The create call then
    // passes true and the runtime capacity, so the set holds capacity textures under that bound.
    builder.addTexture(0, kUpperBound);
    create(device, true, capacity);
}

FramebufferRendererDescriptorFramebufferSet::FramebufferRendererDescriptorFramebufferSet(brevin::RenderDevice* device) {
    builder.begin();
    fbParams = builder.addConstantBuffer(0);
    colorTexture = builder.addTexture(1);
    backgroundDepth = builder.addTexture(2);
    create(device);
}

RSPVertexTestZDescriptorSet::RSPVertexTestZDescriptorSet(brevin::RenderDevice* device) {
    builder.begin();
    screenPos = builder.addStructuredBuffer(1);
    srcFaceIndices = builder.addStructuredBuffer(2);
    dstFaceIndices = builder.addReadWriteStructuredBuffer(3);
    create(device);
}

RSPSmoothNormalDescriptorSet::RSPSmoothNormalDescriptorSet(brevin::RenderDevice* device) {
    builder.begin();
    srcWorldPos = builder.addStructuredBuffer(1);
    srcCol = builder.addStructuredBuffer(2);
    srcFaceIndices = builder.addStructuredBuffer(3);
    dstWorldNorm = builder.addReadWriteStructuredBuffer(4);
    create(device);
}

// Returns 1.5 times the needed count, rounded down, capped at kUpperBound. For example, needed 100
// gives 150 and needed 7 gives 10. The multiply is done in 64 bits so a count near the 32-bit
// limit cannot wrap before the cap applies.
uint32_t textureSetCapacity(uint32_t needed) {
    // Growing by half again would pass the bound the layout declares; the set stops at it.
    const uint64_t grown = (uint64_t(needed) * 3) / 2;
    return uint32_t(std::min<uint64_t>(grown, FramebufferRendererDescriptorTextureSet::kUpperBound));
}

} // namespace Zentro
