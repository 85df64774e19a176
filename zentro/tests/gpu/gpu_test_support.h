// Shared fixture of the renderer's GPU tests: brevin's validated device plus render workers and
// read-back helpers.
#pragma once

#include <test_support.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "texture_readback.h"
#include "zentro/base/render_worker.h"

namespace Zentro::testing {

// Forwards to a real device but refuses the kinds of objects switched on, as a device out of
// memory or rejecting a pipeline would.
class RefusingDevice : public brevin::RenderDevice {
public:
    // Holds the real device without owning it, so the real device must outlive this one.
    explicit RefusingDevice(brevin::RenderDevice* real) : real(real) {}
    // Every creation other than graphics pipelines, buffers and textures goes straight to the real
    // device, as do the queries of capabilities, description and sample counts, and the capture
    // calls.
    std::unique_ptr<brevin::RenderDescriptorSet> createDescriptorSet(const brevin::RenderDescriptorSetDesc& d) override { return real->createDescriptorSet(d); }
    std::unique_ptr<brevin::RenderShader> createShader(const void* data, uint64_t size, const char* entry, brevin::RenderShaderFormat f) override { return real->createShader(data, size, entry, f); }
    std::unique_ptr<brevin::RenderSampler> createSampler(const brevin::RenderSamplerDesc& d) override { return real->createSampler(d); }
    std::unique_ptr<brevin::RenderPipeline> createComputePipeline(const brevin::RenderComputePipelineDesc& d) override { return real->createComputePipeline(d); }
    // A refused pipeline comes back as nullptr, just as a failing real device would answer; the
    // switch is read on each call, so a test can flip it between calls.
    std::unique_ptr<brevin::RenderPipeline> createGraphicsPipeline(const brevin::RenderGraphicsPipelineDesc& d) override { return refuseGraphicsPipelines ? nullptr : real->createGraphicsPipeline(d); }
    std::unique_ptr<brevin::RenderPipeline> createRaytracingPipeline(const brevin::RenderRaytracingPipelineDesc& d, const brevin::RenderPipeline* p) override { return real->createRaytracingPipeline(d, p); }
    std::unique_ptr<brevin::RenderCommandQueue> createCommandQueue(brevin::RenderCommandListType t) override { return real->createCommandQueue(t); }
    // While refuseBuffers is set, every buffer creation returns nullptr, the read-back buffers of
    // the helpers included.
    std::unique_ptr<brevin::RenderBuffer> createBuffer(const brevin::RenderBufferDesc& d) override { return refuseBuffers ? nullptr : real->createBuffer(d); }
    // While refuseTextures is set, every texture creation returns nullptr without reaching the
    // real device.
    std::unique_ptr<brevin::RenderTexture> createTexture(const brevin::RenderTextureDesc& d) override { return refuseTextures ? nullptr : real->createTexture(d); }
    std::unique_ptr<brevin::RenderAccelerationStructure> createAccelerationStructure(const brevin::RenderAccelerationStructureDesc& d) override { return real->createAccelerationStructure(d); }
    std::unique_ptr<brevin::RenderPool> createPool(const brevin::RenderPoolDesc& d) override { return real->createPool(d); }
    std::unique_ptr<brevin::RenderPipelineLayout> createPipelineLayout(const brevin::RenderPipelineLayoutDesc& d) override { return real->createPipelineLayout(d); }
    std::unique_ptr<brevin::RenderCommandFence> createCommandFence() override { return real->createCommandFence(); }
    std::unique_ptr<brevin::RenderCommandSemaphore> createCommandSemaphore() override { return real->createCommandSemaphore(); }
    std::unique_ptr<brevin::RenderFramebuffer> createFramebuffer(const brevin::RenderFramebufferDesc& d) override { return real->createFramebuffer(d); }
    std::unique_ptr<brevin::RenderQueryPool> createQueryPool(uint32_t n) override { return real->createQueryPool(n); }
    void setBottomLevelASBuildInfo(brevin::RenderBottomLevelASBuildInfo& b, const brevin::RenderBottomLevelASMesh* m, uint32_t c, bool f, bool t) override { real->setBottomLevelASBuildInfo(b, m, c, f, t); }
    void setTopLevelASBuildInfo(brevin::RenderTopLevelASBuildInfo& b, const brevin::RenderTopLevelASInstance* i, uint32_t c, bool f, bool t) override { real->setTopLevelASBuildInfo(b, i, c, f, t); }
    void setShaderBindingTableInfo(brevin::RenderShaderBindingTableInfo& t, const brevin::RenderShaderBindingGroups& g, const brevin::RenderPipeline* p, brevin::RenderDescriptorSet** s, uint32_t c) override { real->setShaderBindingTableInfo(t, g, p, s, c); }
    // Returns the real device's own reference, so feature checks see exactly what the real device
    // supports.
    const brevin::RenderDeviceFeatures& getCapabilities() const override { return real->getCapabilities(); }
    const brevin::RenderDeviceInfo& getDescription() const override { return real->getDescription(); }
    uint32_t getSampleCountsSupported(brevin::RenderFormat f) const override { return real->getSampleCountsSupported(f); }
    bool beginCapture() override { return real->beginCapture(); }
    bool endCapture() override { return real->endCapture(); }

    // All three switches start false, so a new RefusingDevice acts like the real device until a
    // test sets one.
    bool refuseGraphicsPipelines = false;
    bool refuseBuffers = false;
    bool refuseTextures = false;

private:
    brevin::RenderDevice* real;
};


// Extends brevin's device test with one graphics worker; SetUp creates it only when the device
// came up without a fatal failure, so a derived SetUp must check HasFatalFailure before using
// worker or device.
class GpuTest : public brevin::testing::DeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The bytes of a device-local buffer, copied through a read-back buffer on the worker.
    std::vector<uint8_t> readBuffer(brevin::RenderBuffer* buffer, uint64_t size);
    // The pixels of a 4-byte-per-texel 2-D texture, row after row, copied out on the worker.
    std::vector<uint8_t> readTexture(brevin::RenderTexture* texture, uint32_t width, uint32_t height);

    // Stays null when the device set-up failed; TearDown resets it before the device goes.
    std::unique_ptr<RenderWorker> worker;
};

} // namespace Zentro::testing
