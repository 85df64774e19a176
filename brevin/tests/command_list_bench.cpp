// Recording 10,000 draws through the command list against the raw Vulkan calls it makes.
#include <benchmark/benchmark.h>
#include <brevin_vulkan.h>

#include "fullscreen.vert.spirv.h"
#include "push_color.frag.spirv.h"

namespace {

using namespace brevin;

// Builds one Vulkan scene: a device and graphics queue, a 64 by 64 R8G8B8A8 colour target with its
// framebuffer, a layout with one 16-byte pixel push-constant range, and a pipeline of the two
// shaders. Both benchmarks record `Draws` draws per iteration into the same command list. One goes
// through the `RenderCommandList` interface; the other downcasts the scene's objects and issues
// the Vulkan commands itself. The scene is made once per benchmark, outside the timed loop.
struct Scene {
    std::unique_ptr<RenderInterface> renderInterface = CreateVulkanInterface(nullptr);
    // Members initialise in declaration order, so each default initialiser uses the members above
    // it; moving one up would dereference a still-empty pointer.
    std::unique_ptr<RenderDevice> device = renderInterface->createDevice("");
    std::unique_ptr<RenderCommandQueue> queue = device->createCommandQueue(RenderCommandListType::GRAPHICS);
    std::unique_ptr<RenderCommandList> list = queue->createCommandList();
    std::unique_ptr<RenderTexture> target =
        device->createTexture(RenderTextureDesc::ColorTarget(64, 64, RenderFormat::R8G8B8A8_UNORM));
    // Left empty here and built in the constructor, whose descriptions need the target, the
    // shaders and local arrays.
    std::unique_ptr<RenderFramebuffer> framebuffer;
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderShader> vertex =
        device->createShader(fullscreen_vert_spirv, fullscreen_vert_spirv_size, "main", RenderShaderFormat::SPIRV);
    std::unique_ptr<RenderShader> pixel =
        device->createShader(push_color_frag_spirv, push_color_frag_spirv_size, "main", RenderShaderFormat::SPIRV);
    std::unique_ptr<RenderPipeline> pipeline;

    Scene() {
        const RenderTexture* colors[] = {target.get()};
        RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = colors;
        framebufferDesc.colorAttachmentsCount = 1;
        framebuffer = device->createFramebuffer(framebufferDesc);
        RenderPushConstantRange range;
        // Four floats, the `color` pushed before every draw.
        range.size = 16;
        range.stageFlags = RenderShaderStage::PIXEL;
        RenderPipelineLayoutDesc layoutDesc;
        layoutDesc.pushConstantRanges = &range;
        layoutDesc.pushConstantRangeCount = 1;
        layout = device->createPipelineLayout(layoutDesc);
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = layout.get();
        desc.vertexShader = vertex.get();
        desc.pixelShader = pixel.get();
        // Matches the target's format, so the pipeline can render into the framebuffer.
        desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
        desc.renderTargetCount = 1;
        pipeline = device->createGraphicsPipeline(desc);
    }
};

// Each draw is one triangle of 3 vertices and 1 instance.
constexpr int Draws = 10000;

void BM_RecordDrawsThroughCommandList(benchmark::State& state) {
    // Built before the loop, so only the recording is timed.
    Scene scene;
    const float color[4] = {1, 0, 0, 1};
    const RenderViewport viewport{0, 0, 64, 64, 0, 1};
    const RenderRect scissor{0, 0, 64, 64};
    for (auto _ : state) {
        RenderCommandList& list = *scene.list;
        // Called on every iteration, so the same list is recorded again each time.
        list.begin();
        list.setFramebuffer(scene.framebuffer.get());
        list.setViewports(&viewport, 1);
        list.setScissors(&scissor, 1);
        list.setPipeline(scene.pipeline.get());
        list.setGraphicsPipelineLayout(scene.layout.get());
        // A push constant and a draw per iteration, so each path records two commands per draw:
        // 20,000 plus setup.
        for (int i = 0; i < Draws; ++i) {
            list.setGraphicsPushConstants(0, color);
            list.drawInstanced(3, 1, 0, 0);
        }
        list.end();
    }
    // Counted per draw: 5 iterations report 50,000 items, so the rate reads as draws per second.
    state.SetItemsProcessed(state.iterations() * Draws);
}
BENCHMARK(BM_RecordDrawsThroughCommandList)->Unit(benchmark::kMillisecond);

void BM_RecordDrawsRaw(benchmark::State& state) {
    Scene scene;
    // These downcasts hold because every object in the scene comes from the Vulkan interface.
    auto* list = static_cast<VulkanCommandList*>(scene.list.get());
    auto* framebuffer = static_cast<VulkanFramebuffer*>(scene.framebuffer.get());
    auto* pipeline = static_cast<VulkanGraphicsPipeline*>(scene.pipeline.get());
    auto* layout = static_cast<VulkanPipelineLayout*>(scene.layout.get());
    const float color[4] = {1, 0, 0, 1};
    const VkViewport viewport{0, 0, 64, 64, 0, 1};
    const VkRect2D scissor{{0, 0}, {64, 64}};
    for (auto _ : state) {
        VkCommandBuffer cb = list->handle;
        // Reset before begin, since the buffer still holds the previous iteration's recording.
        vkResetCommandBuffer(cb, 0);
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(cb, &begin);
        vkCmdSetViewport(cb, 0, 1, &viewport);
        vkCmdSetScissor(cb, 0, 1, &scissor);
        // Vulkan keeps the bound pipeline, viewport and scissor across vkCmdBeginRenderPass, so
        // the draws still see them.
        vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->handle);
        VkRenderPassBeginInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
        pass.renderPass = framebuffer->renderPass;
        pass.framebuffer = framebuffer->handle;
        // The whole 64 by 64 target.
        pass.renderArea = {{0, 0}, {64, 64}};
        vkCmdBeginRenderPass(cb, &pass, VK_SUBPASS_CONTENTS_INLINE);
        for (int i = 0; i < Draws; ++i) {
            // Offset 0, 16 bytes, fragment stage: the layout's single PIXEL range.
            vkCmdPushConstants(cb, layout->handle, VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16, color);
            vkCmdDraw(cb, 3, 1, 0, 0);
        }
        vkCmdEndRenderPass(cb);
        vkEndCommandBuffer(cb);
    }
    state.SetItemsProcessed(state.iterations() * Draws);
}
BENCHMARK(BM_RecordDrawsRaw)->Unit(benchmark::kMillisecond);

}  // namespace
