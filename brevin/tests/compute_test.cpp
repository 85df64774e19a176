// Compute work through the interface: a specialised compute pipeline writes a storage buffer bound
// through a descriptor set, and the values are read back.
#include "test_support.h"

#include "fill.comp.spirv.h"

namespace brevin::testing {
namespace {

constexpr uint32_t Count = 256;

// The fill shader's pipeline over one storage buffer; its elements become base + index * 3.
class ComputeTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        storage = device->createBuffer(RenderBufferDesc::DefaultBuffer(Count * 4 + 64, RenderBufferUsage::STORAGE));
        readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(Count * 4));
        ASSERT_TRUE(storage && readback);
        range = {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 0, nullptr};
        setDesc.ranges = &range;
        setDesc.rangeCount = 1;
        set = device->createDescriptorSet(setDesc);
        ASSERT_NE(set, nullptr);
        push.size = 4;
        push.stageFlags = RenderShaderStage::COMPUTE;
        RenderPipelineLayoutDesc layoutDesc;
        layoutDesc.pushConstantRanges = &push;
        layoutDesc.pushConstantRangeCount = 1;
        layoutDesc.setDescs = &setDesc;
        layoutDesc.setDescCount = 1;
        layout = device->createPipelineLayout(layoutDesc);
        ASSERT_NE(layout, nullptr);
        computeShader = shader(fill_comp_spirv, fill_comp_spirv_size);
        ASSERT_NE(computeShader, nullptr);
        const RenderSpecializationConstant scale{0, 3};
        RenderComputePipelineDesc pipelineDesc;
        pipelineDesc.pipelineLayout = layout.get();
        pipelineDesc.computeShader = computeShader.get();
        pipelineDesc.specConstants = &scale;
        pipelineDesc.specConstantsCount = 1;
        pipelineDesc.threadGroupSizeX = 64;
        pipeline = device->createComputePipeline(pipelineDesc);
        ASSERT_NE(pipeline, nullptr);
    }

    void TearDown() override {
        pipeline.reset();
        computeShader.reset();
        layout.reset();
        set.reset();
        readback.reset();
        storage.reset();
        DeviceTest::TearDown();
    }

    void recordFill(RenderCommandList& list, uint32_t base) {
        list.setPipeline(pipeline.get());
        list.setComputePipelineLayout(layout.get());
        list.setComputeDescriptorSet(set.get(), 0);
        list.setComputePushConstants(0, &base);
        list.dispatch(Count / 64, 1, 1);
    }

    // Copies the filled elements (from byte 64 on) to the readback buffer.
    void recordReadback(RenderCommandList& list) {
        const RenderBufferBarrier toCopy{storage.get(), 0};
        list.barriers(RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
        list.copyBufferRegion(readback->at(0), storage->at(64), Count * 4);
        const RenderBufferBarrier toHost{readback.get(), 0};
        list.barriers(RenderBarrierStage::COPY, &toHost, 1, nullptr, 0);
    }

    void expectFilled(uint32_t base) {
        const auto* values = static_cast<const uint32_t*>(readback->map());
        ASSERT_NE(values, nullptr);
        for (uint32_t i = 0; i < Count; ++i) {
            ASSERT_EQ(values[i], base + i * 3) << i;
        }
        readback->unmap();
    }

    std::unique_ptr<RenderBuffer> storage, readback;
    RenderDescriptorRange range;
    RenderDescriptorSetDesc setDesc;
    std::unique_ptr<RenderDescriptorSet> set;
    RenderPushConstantRange push;
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderShader> computeShader;
    std::unique_ptr<RenderPipeline> pipeline;
};

TEST_F(ComputeTest, ASpecialisedDispatchFillsTheBoundBuffer) {
    // The first 16 elements of stride 4 are skipped through a structured view.
    const RenderBufferStructuredView view{4, 16};
    set->setBuffer(0, storage.get(), Count * 4, &view);
    submitAndWait([&](RenderCommandList& list) {
        recordFill(list, 1000);
        recordReadback(list);
    });
    expectFilled(1000);
    EXPECT_EQ(static_cast<VulkanBuffer*>(storage.get())->barrierStages, RenderBarrierStage::COPY);
}

TEST_F(ComputeTest, AStructuredViewPastTheStartReachesTheEndOfTheBuffer) {
    // Size 0 means "to the end": from element 16 that is Count elements, not the whole buffer's
    // size again (which would run 64 bytes past the end).
    const RenderBufferStructuredView view{4, 16};
    set->setBuffer(0, storage.get(), 0, &view);
    submitAndWait([&](RenderCommandList& list) {
        recordFill(list, 7);
        recordReadback(list);
    });
    expectFilled(7);
}

TEST_F(ComputeTest, BarriersWithNoKnownPastOrFutureOrderEverything) {
    // A copy writes the buffer before its first barrier, and the barrier between it and the
    // dispatch names no stage: both must still order the copy's write before the dispatch's, and
    // the next barrier (after one with no stage) the dispatch's before the readback. The
    // synchronisation-validation run of this test reports any of these it misses.
    auto source = device->createBuffer(RenderBufferDesc::UploadBuffer(Count * 4 + 64));
    ASSERT_NE(source, nullptr);
    const RenderBufferStructuredView view{4, 16};
    set->setBuffer(0, storage.get(), Count * 4, &view);
    auto* vkStorage = static_cast<VulkanBuffer*>(storage.get());
    EXPECT_EQ(vkStorage->barrierStages, RenderBarrierStage::NONE);
    submitAndWait([&](RenderCommandList& list) {
        list.copyBuffer(storage.get(), source.get());
        const RenderBufferBarrier anything{storage.get(), 0};
        list.barriers(RenderBarrierStage::NONE, &anything, 1, nullptr, 0);
        EXPECT_EQ(vkStorage->barrierStages, RenderBarrierStage::NONE);
        recordFill(list, 9);
        recordReadback(list);
    });
    expectFilled(9);
    EXPECT_EQ(vkStorage->barrierStages, RenderBarrierStage::COPY);
}

TEST_F(ComputeTest, TheWorkgroupSizeComesFromTheShader) {
    // The description's thread-group size is what callers divide by; SPIR-V carries its own, and a
    // different number in the description changes nothing on Vulkan.
    const RenderSpecializationConstant scale{0, 3};
    RenderComputePipelineDesc desc;
    desc.pipelineLayout = layout.get();
    desc.computeShader = computeShader.get();
    desc.specConstants = &scale;
    desc.specConstantsCount = 1;
    desc.threadGroupSizeX = 1;
    desc.threadGroupSizeY = 2;
    desc.threadGroupSizeZ = 3;
    pipeline = device->createComputePipeline(desc);
    ASSERT_NE(pipeline, nullptr);
    const RenderBufferStructuredView view{4, 16};
    set->setBuffer(0, storage.get(), Count * 4, &view);
    submitAndWait([&](RenderCommandList& list) {
        recordFill(list, 5);  // Count / 64 groups of the shader's 64
        recordReadback(list);
    });
    expectFilled(5);
}

TEST_F(ComputeTest, SemaphoreWaitsBlockTheStagesTheWaitingWorkRuns) {
    auto source = device->createBuffer(RenderBufferDesc::UploadBuffer(Count * 4 + 64));
    ASSERT_NE(source, nullptr);
    auto recorded = [&](auto&& record) {
        auto list = queue->createCommandList();
        list->begin();
        record(*list);
        list->end();
        return list;
    };
    const RenderBufferStructuredView view{4, 16};
    set->setBuffer(0, storage.get(), Count * 4, &view);
    auto copyList = recorded([&](RenderCommandList& list) { list.copyBuffer(storage.get(), source.get()); });
    auto dispatchList = recorded([&](RenderCommandList& list) { recordFill(list, 40); });
    auto readList = recorded([&](RenderCommandList& list) { recordReadback(list); });
    auto emptyList = recorded([](RenderCommandList&) {});
    const RenderCommandList* copyOnly[] = {copyList.get()};
    const RenderCommandList* dispatchOnly[] = {dispatchList.get()};
    const RenderCommandList* both[] = {dispatchList.get(), copyList.get()};
    const RenderCommandList* empty[] = {emptyList.get()};
    EXPECT_EQ(VulkanCommandQueue::waitStageOf(dispatchOnly, 1),
              VkPipelineStageFlags(VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT))
        << "a compute decode waits at compute, not at colour output";
    EXPECT_EQ(VulkanCommandQueue::waitStageOf(copyOnly, 1), VkPipelineStageFlags(VK_PIPELINE_STAGE_TRANSFER_BIT));
    EXPECT_EQ(VulkanCommandQueue::waitStageOf(both, 2),
              VkPipelineStageFlags(VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT));
    EXPECT_EQ(VulkanCommandQueue::waitStageOf(empty, 1), VkPipelineStageFlags(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT));
    EXPECT_EQ(VulkanCommandQueue::waitStageOf(nullptr, 0), VkPipelineStageFlags(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT));
    // Barriers count as work of both their scopes: a storage buffer's first barrier waits for all
    // commands, so a wait before it blocks everything; once its last barrier is known (a copy),
    // the same readback waits at transfer only.
    const RenderCommandList* readOnly[] = {readList.get()};
    EXPECT_TRUE(VulkanCommandQueue::waitStageOf(readOnly, 1) & VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    auto secondRead = recorded([&](RenderCommandList& list) { recordReadback(list); });
    const RenderCommandList* secondReadOnly[] = {secondRead.get()};
    EXPECT_EQ(VulkanCommandQueue::waitStageOf(secondReadOnly, 1), VkPipelineStageFlags(VK_PIPELINE_STAGE_TRANSFER_BIT));

    // The chain on the GPU: copy, then (after a semaphore) the dispatch overwrites what the copy
    // wrote, then (after another) the readback. Synchronisation validation checks the ordering.
    auto copied = device->createCommandSemaphore();
    auto filled = device->createCommandSemaphore();
    ASSERT_TRUE(copied && filled);
    RenderCommandSemaphore* copiedSignal[] = {copied.get()};
    RenderCommandSemaphore* filledSignal[] = {filled.get()};
    ASSERT_TRUE(queue->executeCommandLists(copyOnly, 1, nullptr, 0, copiedSignal, 1, nullptr));
    ASSERT_TRUE(queue->executeCommandLists(dispatchOnly, 1, copiedSignal, 1, filledSignal, 1, nullptr));
    ASSERT_TRUE(queue->executeCommandLists(readOnly, 1, filledSignal, 1, nullptr, 0, fence.get()));
    ASSERT_TRUE(queue->waitForCommandFence(fence.get()));
    expectFilled(40);

    // begin() starts the record of stages again.
    dispatchList->begin();
    dispatchList->end();
    EXPECT_EQ(VulkanCommandQueue::waitStageOf(dispatchOnly, 1),
              VkPipelineStageFlags(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT));
}

}  // namespace
}  // namespace brevin::testing
