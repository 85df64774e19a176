// Compute work through the interface: a specialised compute pipeline writes a storage buffer bound
// through a descriptor set, and the values are read back.
#include "test_support.h"

#include "fill.comp.spirv.h"

namespace brevin::testing {
namespace {

class ComputeTest : public DeviceTest {};

TEST_F(ComputeTest, ASpecialisedDispatchFillsTheBoundBuffer) {
    constexpr uint32_t Count = 256;
    auto storage = device->createBuffer(RenderBufferDesc::DefaultBuffer(Count * 4 + 64, RenderBufferUsage::STORAGE));
    auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(Count * 4));
    ASSERT_NE(storage, nullptr);
    const RenderDescriptorRange range{RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0, nullptr};
    RenderDescriptorSetDesc setDesc;
    setDesc.ranges = &range;
    setDesc.rangeCount = 1;
    auto set = device->createDescriptorSet(setDesc);
    ASSERT_NE(set, nullptr);
    // The first 16 elements of stride 4 are skipped through a structured view.
    const RenderBufferStructuredView view{4, 16};
    set->setBuffer(0, storage.get(), Count * 4, &view);

    RenderPushConstantRange push;
    push.size = 4;
    push.stageFlags = RenderShaderStage::COMPUTE;
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &push;
    layoutDesc.pushConstantRangeCount = 1;
    layoutDesc.setDescs = &setDesc;
    layoutDesc.setDescCount = 1;
    auto layout = device->createPipelineLayout(layoutDesc);
    ASSERT_NE(layout, nullptr);
    auto computeShader = shader(fill_comp_spirv, fill_comp_spirv_size);
    ASSERT_NE(computeShader, nullptr);
    const RenderSpecializationConstant scale{0, 3};
    RenderComputePipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.computeShader = computeShader.get();
    pipelineDesc.specConstants = &scale;
    pipelineDesc.specConstantsCount = 1;
    auto pipeline = device->createComputePipeline(pipelineDesc);
    ASSERT_NE(pipeline, nullptr);

    const uint32_t base = 1000;
    submitAndWait([&](RenderCommandList& list) {
        list.setPipeline(pipeline.get());
        list.setComputePipelineLayout(layout.get());
        list.setComputeDescriptorSet(set.get(), 0);
        list.setComputePushConstants(0, &base);
        list.dispatch(Count / 64, 1, 1);
        const RenderBufferBarrier toCopy{storage.get(), 0};
        list.barriers(RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
        list.copyBufferRegion(readback->at(0), storage->at(64), Count * 4);
        const RenderBufferBarrier toHost{readback.get(), 0};
        list.barriers(RenderBarrierStage::COPY, &toHost, 1, nullptr, 0);
    });
    const auto* values = static_cast<const uint32_t*>(readback->map());
    ASSERT_NE(values, nullptr);
    for (uint32_t i = 0; i < Count; ++i) {
        ASSERT_EQ(values[i], base + i * 3) << i;
    }
    readback->unmap();
    EXPECT_EQ(static_cast<VulkanBuffer*>(storage.get())->barrierStages, RenderBarrierStage::COPY);
}

}  // namespace
}  // namespace brevin::testing
