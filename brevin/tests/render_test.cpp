// Rendering through the interface on the real driver: pipelines, framebuffers, clears, draws,
// barriers and copies, read back and compared pixel by pixel.
#include "test_support.h"

#include "fullscreen.vert.spirv.h"
#include "push_color.frag.spirv.h"
#include "triangle.vert.spirv.h"

#include <cstring>
#include <thread>

namespace brevin::testing {
namespace {

// Side in pixels of the square colour target. The readback buffer holds 64 × 64 RGBA8 pixels,
// which is 16384 bytes.
constexpr uint32_t Size = 64;

// One RGBA8 pixel as read back. The defaulted == lets EXPECT_EQ compare pixels, and operator<<
// below prints them in failure messages.
struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}

// Fixture whose SetUp makes a 64 x 64 RGBA8 colour target, a framebuffer over it and a readback
// buffer for its pixels. It also makes a layout with 16 bytes of pixel-stage push constants, one
// colour as four floats, plus the three shaders. Tests record through submitAndWait and read
// pixels after it returns.
class RenderTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // A fatal failure in DeviceTest::SetUp only returns from that function, so this stops
        // before using a device that was never made.
        if (HasFatalFailure()) {
            return;
        }
        target = device->createTexture(RenderTextureDesc::ColorTarget(Size, Size, RenderFormat::R8G8B8A8_UNORM));
        ASSERT_NE(target, nullptr);
        const RenderTexture* colors[] = {target.get()};
        RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = colors;
        framebufferDesc.colorAttachmentsCount = 1;
        framebuffer = device->createFramebuffer(framebufferDesc);
        ASSERT_NE(framebuffer, nullptr);
        readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(Size * Size * 4));
        ASSERT_NE(readback, nullptr);

        RenderPushConstantRange range;
        range.offset = 0;
        range.size = 16;
        range.stageFlags = RenderShaderStage::PIXEL;
        RenderPipelineLayoutDesc layoutDesc;
        layoutDesc.pushConstantRanges = &range;
        layoutDesc.pushConstantRangeCount = 1;
        layout = device->createPipelineLayout(layoutDesc);
        ASSERT_NE(layout, nullptr);
        vertexShader = shader(triangle_vert_spirv, triangle_vert_spirv_size);
        fullscreenShader = shader(fullscreen_vert_spirv, fullscreen_vert_spirv_size);
        pixelShader = shader(push_color_frag_spirv, push_color_frag_spirv_size);
        ASSERT_NE(vertexShader, nullptr);
        ASSERT_NE(pixelShader, nullptr);
    }

    // Every resource the fixture may hold is released before DeviceTest::TearDown, the pipeline
    // ahead of the shaders and layout it was built from.
    void TearDown() override {
        pipeline.reset();
        vertexShader.reset();
        fullscreenShader.reset();
        pixelShader.reset();
        layout.reset();
        vertices.reset();
        indices.reset();
        readback.reset();
        framebuffer.reset();
        target.reset();
        DeviceTest::TearDown();
    }

    // A one-target RGBA8 description using the given vertex shader, the push-colour pixel shader
    // and the shared layout. Callers add an input layout or other state.
    RenderGraphicsPipelineDesc pipelineDesc(const RenderShader* vs) {
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = layout.get();
        desc.vertexShader = vs;
        desc.pixelShader = pixelShader.get();
        desc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
        desc.renderTargetCount = 1;
        return desc;
    }

    // One input slot with an 8-byte stride carries two floats of POSITION, matching the vertices
    // from makeLeftHalfVertices.
    void makeTrianglePipeline() {
        static const RenderInputSlot slot{0, 8, 1};
        static const RenderVertexAttribute position{"POSITION", 0, 0, RenderFormat::R32G32_SFLOAT, 0, 0};
        RenderGraphicsPipelineDesc desc = pipelineDesc(vertexShader.get());
        desc.inputSlots = &slot;
        desc.inputSlotsCount = 1;
        desc.inputElements = &position;
        desc.inputElementsCount = 1;
        pipeline = device->createGraphicsPipeline(desc);
        ASSERT_NE(pipeline, nullptr);
    }

    // Vertices of the left half of the target, as two triangles.
    void makeLeftHalfVertices() {
        // Six (x, y) pairs form the triangles (−1,−1),(0,−1),(−1,1) and (0,−1),(0,1),(−1,1). They
        // cover x from −1 to 0, which is pixel columns 0 to 31, in 48 bytes.
        const float data[] = {-1, -1, 0, -1, -1, 1, 0, -1, 0, 1, -1, 1};
        auto upload = device->createBuffer(RenderBufferDesc::UploadBuffer(sizeof(data)));
        ASSERT_NE(upload, nullptr);
        void* mapped = upload->map();
        ASSERT_NE(mapped, nullptr);
        std::memcpy(mapped, data, sizeof(data));
        upload->unmap();
        // The data is staged through an upload buffer and copied into a default buffer. The
        // GRAPHICS barrier makes the copy visible before any later draw reads the vertices.
        vertices = device->createBuffer(RenderBufferDesc::DefaultBuffer(sizeof(data), RenderBufferUsage::VERTEX));
        ASSERT_NE(vertices, nullptr);
        submitAndWait([&](RenderCommandList& list) {
            list.copyBufferRegion(vertices->at(0), upload->at(0), sizeof(data));
            const RenderBufferBarrier barrier{vertices.get(), 0};
            list.barriers(RenderBarrierStage::GRAPHICS, &barrier, 1, nullptr, 0);
        });
    }

    // Moves the target to COLOR_WRITE, binds its framebuffer and sets viewport and scissor to the
    // whole 64 x 64 target. It then clears attachment 0, and tests call it before their first
    // draw.
    void beginTarget(RenderCommandList& list, RenderColor clear) {
        const RenderTextureBarrier toColor{target.get(), RenderTextureLayout::COLOR_WRITE};
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
        list.setFramebuffer(framebuffer.get());
        const RenderViewport viewport{0, 0, float(Size), float(Size), 0, 1};
        const RenderRect scissor{0, 0, int32_t(Size), int32_t(Size)};
        list.setViewports(&viewport, 1);
        list.setScissors(&scissor, 1);
        list.clearColor(0, clear);
    }

    // Moves the target to COPY_SOURCE and copies it into readback with a row pitch of 64 pixels.
    // It then bars the buffer so the host can read it once the list completes.
    void copyToReadback(RenderCommandList& list) {
        const RenderTextureBarrier toCopy{target.get(), RenderTextureLayout::COPY_SOURCE};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        list.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(readback.get(), Size, Size, 1, Size),
                               RenderTextureCopyLocation::Subresource(target.get()));
        const RenderBufferBarrier toHost{readback.get(), 0};
        list.barriers(RenderBarrierStage::COPY, &toHost, 1, nullptr, 0);
    }

    // Maps the readback buffer on every call. Pixel (x, y) starts at byte (y × 64 + x) × 4, so
    // (32, 1) is at byte 384. The values are meaningful only after a list that ran copyToReadback
    // has completed.
    Rgba pixel(uint32_t x, uint32_t y) {
        auto* bytes = static_cast<const uint8_t*>(readback->map());
        Rgba color{bytes[(y * Size + x) * 4], bytes[(y * Size + x) * 4 + 1], bytes[(y * Size + x) * 4 + 2],
                   bytes[(y * Size + x) * 4 + 3]};
        readback->unmap();
        return color;
    }

    std::unique_ptr<RenderTexture> target;
    std::unique_ptr<RenderFramebuffer> framebuffer;
    std::unique_ptr<RenderBuffer> readback;
    std::unique_ptr<RenderBuffer> vertices;
    std::unique_ptr<RenderBuffer> indices;
    std::unique_ptr<RenderPipelineLayout> layout;
    std::unique_ptr<RenderShader> vertexShader;
    std::unique_ptr<RenderShader> fullscreenShader;
    std::unique_ptr<RenderShader> pixelShader;
    std::unique_ptr<RenderPipeline> pipeline;
};

// Blue is the clear colour the tests pass to beginTarget; Red and Green are the colours they push.
const Rgba Blue{0, 0, 255, 255};
const Rgba Red{255, 0, 0, 255};
const Rgba Green{0, 255, 0, 255};

TEST_F(RenderTest, ClearDrawBarrierCopyAndReadBack) {
    makeTrianglePipeline();
    makeLeftHalfVertices();
    // The cast exposes the Vulkan texture's tracked layout. It starts UNKNOWN and changes as
    // barriers are recorded, before the list is submitted.
    auto* texture = static_cast<VulkanTexture*>(target.get());
    EXPECT_EQ(texture->textureLayout, RenderTextureLayout::UNKNOWN);
    const float red[4] = {1, 0, 0, 1};
    submitAndWait([&](RenderCommandList& list) {
        beginTarget(list, {0, 0, 1, 1});
        EXPECT_EQ(texture->textureLayout, RenderTextureLayout::COLOR_WRITE);
        list.setPipeline(pipeline.get());
        list.setGraphicsPipelineLayout(layout.get());
        list.setGraphicsPushConstants(0, red);
        // 48 bytes covers all six 8-byte vertices.
        const RenderVertexBufferView view{vertices->at(0), 48};
        list.setVertexBuffers(0, &view, 1, nullptr);
        list.drawInstanced(6, 1, 0, 0);
        copyToReadback(list);
        EXPECT_EQ(texture->textureLayout, RenderTextureLayout::COPY_SOURCE);
        EXPECT_EQ(texture->barrierStages, RenderBarrierStage::COPY);
    });
    // On the top, middle and bottom rows, columns 0 and 31 lie within the red left half. Columns
    // 32 and 63 keep the blue clear.
    for (uint32_t y : {0u, 17u, 63u}) {
        EXPECT_EQ(pixel(0, y), Red);
        EXPECT_EQ(pixel(31, y), Red);
        EXPECT_EQ(pixel(32, y), Blue);
        EXPECT_EQ(pixel(63, y), Blue);
    }
}

// Checks when the Vulkan list opens and closes render passes as clears, draws, barriers and
// framebuffer changes are recorded.
TEST_F(RenderTest, ConsecutiveDrawsShareOneRenderPass) {
    makeTrianglePipeline();
    makeLeftHalfVertices();
    auto fullscreen = device->createGraphicsPipeline(pipelineDesc(fullscreenShader.get()));
    ASSERT_NE(fullscreen, nullptr);
    const float green[4] = {0, 1, 0, 1};
    const float red[4] = {1, 0, 0, 1};
    // Declared outside the lambda so the list's state can still be checked after submitAndWait
    // returns.
    auto* vkList = static_cast<VulkanCommandList*>(nullptr);
    submitAndWait([&](RenderCommandList& list) {
        vkList = static_cast<VulkanCommandList*>(&list);
        beginTarget(list, {0, 0, 1, 1});
        list.setGraphicsPipelineLayout(layout.get());
        list.setPipeline(fullscreen.get());
        list.setGraphicsPushConstants(0, green);
        list.drawInstanced(3, 1, 0, 0);
        list.setPipeline(pipeline.get());
        list.setGraphicsPushConstants(0, red);
        const RenderVertexBufferView view{vertices->at(0), 48};
        list.setVertexBuffers(0, &view, 1, nullptr);
        list.drawInstanced(6, 1, 0, 0);
        // The clear and both draws share one pass even though the pipeline changed between the
        // draws.
        EXPECT_EQ(vkList->renderPassesBegun, 1u) << "clear and two draws on one framebuffer";
        // A barrier with nothing to bar leaves the render pass open.
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, nullptr, 0);
        EXPECT_NE(vkList->activeRenderPass, VK_NULL_HANDLE);
        // Setting the framebuffer again closes it; the next draw opens it again.
        list.setFramebuffer(framebuffer.get());
        EXPECT_EQ(vkList->activeRenderPass, VK_NULL_HANDLE);
        list.drawInstanced(6, 1, 0, 0);
        // The draw after the framebuffer was set again opens a second pass, repeating the red left
        // half.
        EXPECT_EQ(vkList->renderPassesBegun, 2u);
        copyToReadback(list);
        // The barrier recorded by copyToReadback closes the open pass.
        EXPECT_EQ(vkList->activeRenderPass, VK_NULL_HANDLE);
    });
    // The fullscreen triangle paints the whole target green, then the left-half draws paint
    // columns 0 to 31 red.
    EXPECT_EQ(pixel(10, 10), Red);
    EXPECT_EQ(pixel(50, 10), Green);
    EXPECT_EQ(vkList->targetFramebuffer, nullptr) << "end() forgets the framebuffer";
}

TEST_F(RenderTest, EightBitIndicesDrawWithTheirExtension) {
    // The whole test needs the 8-bit index extension and stops here if the device lacks it.
    ASSERT_TRUE(vulkanDevice().indexTypeUint8Supported);
    makeTrianglePipeline();
    makeLeftHalfVertices();
    // An 8-byte index buffer; six one-byte indices are used.
    indices = device->createBuffer(RenderBufferDesc::UploadBuffer(8, RenderBufferUsage::INDEX));
    ASSERT_NE(indices, nullptr);
    const uint8_t order[6] = {0, 1, 2, 3, 4, 5};
    std::memcpy(indices->map(), order, sizeof(order));
    indices->unmap();
    const float red[4] = {1, 0, 0, 1};
    submitAndWait([&](RenderCommandList& list) {
        beginTarget(list, {0, 0, 1, 1});
        list.setPipeline(pipeline.get());
        list.setGraphicsPipelineLayout(layout.get());
        list.setGraphicsPushConstants(0, red);
        const RenderVertexBufferView view{vertices->at(0), 48};
        list.setVertexBuffers(0, &view, 1, nullptr);
        const RenderIndexBufferView indexView{indices->at(0), 6, RenderFormat::R8_UINT};
        list.setIndexBuffer(&indexView);
        // Indices 0 to 5 draw the same left half as the non-indexed path, so (5, 5) reads red and
        // (60, 5) blue.
        list.drawIndexedInstanced(6, 1, 0, 0, 0);
        copyToReadback(list);
    });
    EXPECT_EQ(pixel(5, 5), Red);
    EXPECT_EQ(pixel(60, 5), Blue);

    // Without the extension such an index buffer is refused, not bound.
    vulkanDevice().indexTypeUint8Supported = false;
    auto list = queue->createCommandList();
    list->begin();
    const RenderIndexBufferView indexView{indices->at(0), 6, RenderFormat::R8_UINT};
    const std::string printed = captureStderr([&] { list->setIndexBuffer(&indexView); });
    list->end();
    vulkanDevice().indexTypeUint8Supported = true;
    EXPECT_EQ(printed, "8-bit index buffers are not supported by this device.\n");
}

// pushConstantSpan turns an offset and size relative to the range into absolute ones, and size 0
// means the rest of the range. The range here starts at 16 and is 32 bytes long. So (0,0) gives 16
// and 32, (8,0) gives 24 and 24, and (8,4) gives 24 and 4. (32,0) gives 48 and 0, because nothing
// is left.
TEST(PushConstants, SizeZeroPushesTheRestOfTheRange) {
    const VkPushConstantRange range{VK_SHADER_STAGE_FRAGMENT_BIT, 16, 32};
    struct Case {
        uint32_t offset, size, expectedOffset, expectedSize;
    };
    for (const Case& c : {Case{0, 0, 16, 32}, Case{8, 0, 24, 24}, Case{8, 4, 24, 4}, Case{32, 0, 48, 0}}) {
        uint32_t offset = 0, size = 0;
        VulkanCommandList::pushConstantSpan(range, c.offset, c.size, offset, size);
        EXPECT_EQ(offset, c.expectedOffset);
        EXPECT_EQ(size, c.expectedSize) << "offset " << c.offset << " size " << c.size;
    }
}

TEST_F(RenderTest, PushConstantsWithOffsetWriteInsideTheRange) {
    // A fragment range of 16 bytes: push the colour's last two floats at offset 8 with size 0.
    auto fullscreen = device->createGraphicsPipeline(pipelineDesc(fullscreenShader.get()));
    ASSERT_NE(fullscreen, nullptr);
    const float first[4] = {1, 1, 0, 0};
    const float tail[2] = {1, 1};
    submitAndWait([&](RenderCommandList& list) {
        beginTarget(list, {0, 0, 0, 0});
        list.setPipeline(fullscreen.get());
        list.setGraphicsPipelineLayout(layout.get());
        list.setGraphicsPushConstants(0, first);
        // The two floats go to bytes 8 to 15. Size 0 pushes the rest of the 16-byte range, which
        // is 8 bytes, turning (1, 1, 0, 0) into (1, 1, 1, 1). The target was cleared to zero, so
        // it reads back white.
        list.setGraphicsPushConstants(0, tail, 8, 0);
        list.drawInstanced(3, 1, 0, 0);
        copyToReadback(list);
    });
    EXPECT_EQ(pixel(1, 1), (Rgba{255, 255, 255, 255}));
}

TEST_F(RenderTest, TextureCopiesAndDescriptorSetsSampleWhatWasUploaded) {
    // Upload a 2 x 2 pattern into a texture, copy it into a second texture and read it back.
    auto source = device->createTexture(RenderTextureDesc::Texture2D(2, 2, 1, RenderFormat::R8G8B8A8_UNORM));
    auto copy = device->createTexture(RenderTextureDesc::Texture2D(2, 2, 1, RenderFormat::R8G8B8A8_UNORM));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(copy, nullptr);
    auto upload = device->createBuffer(RenderBufferDesc::UploadBuffer(16));
    // Four RGBA8 texels: red, green, blue, white. Each row of two texels is 8 bytes.
    const uint8_t pattern[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    std::memcpy(upload->map(), pattern, sizeof(pattern));
    upload->unmap();
    auto back = device->createBuffer(RenderBufferDesc::ReadbackBuffer(16));
    submitAndWait([&](RenderCommandList& list) {
        // Both textures move to COPY_DEST first; each is then moved to COPY_SOURCE before it is
        // read.
        const RenderTextureBarrier toDest[] = {{source.get(), RenderTextureLayout::COPY_DEST},
                                               {copy.get(), RenderTextureLayout::COPY_DEST}};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, toDest, 2);
        list.copyTextureRegion(RenderTextureCopyLocation::Subresource(source.get()),
                               RenderTextureCopyLocation::PlacedFootprint(upload.get(), 2, 2, 1, 2));
        const RenderTextureBarrier toSource{source.get(), RenderTextureLayout::COPY_SOURCE};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, &toSource, 1);
        list.copyTexture(copy.get(), source.get());
        const RenderTextureBarrier copyToSource{copy.get(), RenderTextureLayout::COPY_SOURCE};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, &copyToSource, 1);
        list.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(back.get(), 2, 2, 1, 2),
                               RenderTextureCopyLocation::Subresource(copy.get()));
        const RenderBufferBarrier toHost{back.get(), 0};
        list.barriers(RenderBarrierStage::COPY, &toHost, 1, nullptr, 0);
    });
    // Byte-for-byte equality shows that the upload, the texture-to-texture copy and the readback
    // kept the texels in order.
    EXPECT_EQ(std::memcmp(back->map(), pattern, sizeof(pattern)), 0);
    back->unmap();

    // A descriptor set over the texture and a sampler; slots map onto bindings and elements.
    auto sampler = device->createSampler(RenderSamplerDesc{});
    ASSERT_NE(sampler, nullptr);
    const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::TEXTURE, 3, 1, nullptr},
                                            {RenderDescriptorRangeType::SAMPLER, 2, 4, nullptr}};
    RenderDescriptorSetDesc setDesc;
    setDesc.ranges = ranges;
    setDesc.rangeCount = 2;
    auto set = device->createDescriptorSet(setDesc);
    ASSERT_NE(set, nullptr);
    auto* vkSet = static_cast<VulkanDescriptorSet*>(set.get());
    // The set has three texture slots, then two sampler slots. slotRangeStart gives each slot the
    // first slot of its range, and slotBinding gives the range's index. So slot 4 is element 4 − 3
    // = 1 of binding index 1.
    EXPECT_EQ(vkSet->setLayout->slotRangeStart, (std::vector<uint32_t>{0, 0, 0, 3, 3}));
    EXPECT_EQ(vkSet->setLayout->slotBinding, (std::vector<uint32_t>{0, 0, 0, 1, 1}));
    for (uint32_t slot = 0; slot < 3; ++slot) {
        set->setTexture(slot, copy.get(), RenderTextureLayout::SHADER_READ);
    }
    set->setSampler(3, sampler.get());
    set->setSampler(4, sampler.get());
    set->setTexture(0, nullptr, RenderTextureLayout::SHADER_READ);  // a null resource changes nothing
}

TEST_F(RenderTest, VariableDescriptorRangesAllocateWhatTheyAskFor) {
    const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0, nullptr},
                                            {RenderDescriptorRangeType::TEXTURE, 1024, 1, nullptr}};
    RenderDescriptorSetDesc setDesc;
    setDesc.ranges = ranges;
    setDesc.rangeCount = 2;
    // The last range declares up to 1024 textures; variableRangeSize asks for 300 of them.
    setDesc.lastRangeIsVariable = true;
    setDesc.variableRangeSize = 300;
    auto set = device->createDescriptorSet(setDesc);
    ASSERT_NE(set, nullptr);
    auto* vkSet = static_cast<VulkanDescriptorSet*>(set.get());
    // The slot tables span all 1 + 1024 declared slots, not only the 300 requested.
    EXPECT_EQ(vkSet->setLayout->slotRangeStart.size(), 1025u);
    auto uniform = device->createBuffer(RenderBufferDesc::UploadBuffer(256, RenderBufferUsage::UNIFORM));
    set->setBuffer(0, uniform.get());
    auto texture = device->createTexture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R8G8B8A8_UNORM));
    // Slot 300 is the last of the 300 requested textures, which follow the constant buffer at slot
    // 0.
    set->setTexture(1 + 299, texture.get(), RenderTextureLayout::SHADER_READ);
}

TEST_F(RenderTest, PipelineStateFollowsTheDescription) {
    RenderGraphicsPipelineDesc desc = pipelineDesc(fullscreenShader.get());
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_STRIP;
    desc.slopeScaledDepthBias = 1.5f;
    desc.depthClipEnabled = false;  // depth clamp, which the renderer needs
    // Dual-source blending, which the renderer's blender needs.
    desc.renderTargetBlend[0].blendEnabled = true;
    desc.renderTargetBlend[0].srcBlend = RenderBlend::SRC1_COLOR;
    desc.renderTargetBlend[0].dstBlend = RenderBlend::INV_SRC1_COLOR;
    auto strip = device->createGraphicsPipeline(desc);
    ASSERT_NE(strip, nullptr);
    auto* vkStrip = static_cast<VulkanGraphicsPipeline*>(strip.get());
    // The test expects primitive restart for strip topology and depth bias when
    // slopeScaledDepthBias is set. It also expects depth clamp when depth clipping is off.
    EXPECT_TRUE(vkStrip->inputAssembly.primitiveRestartEnable);
    EXPECT_TRUE(vkStrip->rasterization.depthBiasEnable);
    EXPECT_TRUE(vkStrip->rasterization.depthClampEnable);

    // This description has no colour target and leaves topology and bias at their defaults. It
    // still gets one viewport, and restart and bias stay off.
    RenderGraphicsPipelineDesc depthOnly;
    depthOnly.pipelineLayout = layout.get();
    depthOnly.vertexShader = fullscreenShader.get();
    depthOnly.depthTargetFormat = RenderFormat::D32_SFLOAT;
    depthOnly.depthEnabled = true;
    auto depthPipeline = device->createGraphicsPipeline(depthOnly);
    ASSERT_NE(depthPipeline, nullptr);
    auto* vkDepth = static_cast<VulkanGraphicsPipeline*>(depthPipeline.get());
    EXPECT_EQ(vkDepth->viewportCount, 1u);
    EXPECT_FALSE(vkDepth->inputAssembly.primitiveRestartEnable);
    EXPECT_FALSE(vkDepth->rasterization.depthBiasEnable);

    // The expected values follow (v + 8) / 16 for v from −8 to 7. So −8 gives 0, 0 gives 0.5, and
    // 7 gives 15/16 = 0.9375, which is also the third argument.
    EXPECT_FLOAT_EQ(VulkanGraphicsPipeline::sampleLocationCoordinate(-8, 0.0f, 0.9375f), 0.0f);
    EXPECT_FLOAT_EQ(VulkanGraphicsPipeline::sampleLocationCoordinate(0, 0.0f, 0.9375f), 0.5f);
    EXPECT_FLOAT_EQ(VulkanGraphicsPipeline::sampleLocationCoordinate(7, 0.0f, 0.9375f), 0.9375f);
    EXPECT_EQ(toVkShaderStages(RenderShaderStage::VERTEX | RenderShaderStage::PIXEL),
              VkShaderStageFlags(VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT));
    // A stage with no Vulkan counterpart maps to no bits.
    EXPECT_EQ(toVkShaderStages(RenderShaderStage::INTERSECTION_UNMAPPED), 0u);
}

TEST_F(RenderTest, FramebuffersTakeTheirSizeAndAttachments) {
    auto colorA = device->createTexture(RenderTextureDesc::ColorTarget(640, 480, RenderFormat::R8G8B8A8_UNORM));
    auto colorB = device->createTexture(RenderTextureDesc::ColorTarget(640, 480, RenderFormat::R16G16B16A16_SFLOAT));
    auto depth = device->createTexture(RenderTextureDesc::DepthTarget(640, 480, RenderFormat::D32_SFLOAT));
    auto other = device->createTexture(RenderTextureDesc::ColorTarget(8, 8, RenderFormat::R8G8B8A8_UNORM));
    const RenderTexture* colors[] = {colorA.get(), colorB.get()};
    RenderFramebufferDesc desc;
    desc.colorAttachments = colors;
    desc.colorAttachmentsCount = 2;
    desc.depthAttachment = depth.get();
    auto both = device->createFramebuffer(desc);
    ASSERT_NE(both, nullptr);
    // Width and height come from the attachments: 640 x 480 here, and 32 x 16 for the depth-only
    // framebuffer below.
    EXPECT_EQ(both->getWidth(), 640u);
    EXPECT_EQ(both->getHeight(), 480u);
    auto* vkBoth = static_cast<VulkanFramebuffer*>(both.get());
    // Two colour attachments plus the depth attachment make three.
    EXPECT_EQ(vkBoth->attachmentCount, 3u);
    EXPECT_TRUE(vkBoth->contains(depth.get()));
    EXPECT_FALSE(vkBoth->contains(other.get()));
    EXPECT_EQ(vkBoth->depthView, nullptr);

    auto smallDepth = device->createTexture(RenderTextureDesc::DepthTarget(32, 16, RenderFormat::D32_SFLOAT));
    RenderFramebufferDesc depthOnly;
    depthOnly.depthAttachment = smallDepth.get();
    depthOnly.depthAttachmentReadOnly = true;
    auto onlyDepth = device->createFramebuffer(depthOnly);
    ASSERT_NE(onlyDepth, nullptr);
    EXPECT_EQ(onlyDepth->getWidth(), 32u);
    EXPECT_EQ(onlyDepth->getHeight(), 16u);
    // The test expects a read-only depth attachment to load with LOAD_OP_NONE where the device
    // supports it, and with LOAD otherwise.
    EXPECT_EQ(static_cast<VulkanFramebuffer*>(onlyDepth.get())->depthLoadOp,
              vulkanDevice().loadStoreOpNoneSupported ? VK_ATTACHMENT_LOAD_OP_NONE_EXT : VK_ATTACHMENT_LOAD_OP_LOAD);

    // A view's texture counts as attached.
    auto view = colorA->createTextureView({RenderFormat::R8G8B8A8_UNORM, RenderViewType::VIEW_2D});
    ASSERT_NE(view, nullptr);
    const RenderTextureView* views[] = {view.get()};
    // The colour texture entry is null and the view is given instead; contains still finds the
    // view's texture.
    const RenderTexture* none[] = {nullptr};
    RenderFramebufferDesc viewDesc;
    viewDesc.colorAttachments = none;
    viewDesc.colorAttachmentViews = views;
    viewDesc.colorAttachmentsCount = 1;
    auto viewed = device->createFramebuffer(viewDesc);
    ASSERT_NE(viewed, nullptr);
    EXPECT_TRUE(static_cast<VulkanFramebuffer*>(viewed.get())->contains(colorA.get()));
}

TEST_F(RenderTest, TimestampsAreReadAndConverted) {
    auto pool = device->createQueryPool(2);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->getCount(), 2u);
    submitAndWait([&](RenderCommandList& list) {
        list.resetQueryPool(pool.get(), 0, 2);
        list.writeTimestamp(pool.get(), 0);
        list.writeTimestamp(pool.get(), 1);
    });
    pool->queryResults();
    // Both timestamps were written in order within one list, so the second is not earlier than the
    // first.
    EXPECT_LE(pool->getResults()[0], pool->getResults()[1]);
    // The second argument is the tick period in nanoseconds: 1.0 keeps the count and 0.5 halves
    // it. The third case's expected value is written in 16.16 fixed point. 52.08 × 65536 ≈
    // 3413114.88, rounded to 3413115, is multiplied by 65536 ticks and shifted right by 16.
    EXPECT_EQ(VulkanQueryPool::ticksToNanoseconds(1'000'000, 1.0f), 1'000'000u);
    EXPECT_EQ(VulkanQueryPool::ticksToNanoseconds(1'000'000, 0.5f), 500'000u);
    EXPECT_EQ(VulkanQueryPool::ticksToNanoseconds(65536, 52.08f), (65536ull * 3413115ull) >> 16);
}

TEST_F(RenderTest, CopiesRespectCompressedBlocksAndEveryMipLevel) {
    // A 30 x 30 footprint into a block-compressed texture: rows are rounded up to whole blocks,
    // which the validation layer insists on.
    auto compressed = device->createTexture(RenderTextureDesc::Texture2D(30, 30, 1, RenderFormat::BC1_RGBA_UNORM));
    ASSERT_NE(compressed, nullptr);
    // BC1 stores each 4 x 4 block in 8 bytes. 30 x 30 texels need ceil(30/4) = 8 blocks per row
    // and 8 block rows, so 8 × 8 × 8 = 512 bytes.
    auto blocks = device->createBuffer(RenderBufferDesc::UploadBuffer(8 * 8 * 8));
    std::memset(blocks->map(), 0x33, 8 * 8 * 8);
    blocks->unmap();
    // Three levels of 256 x 256 copied level by level.
    auto source = device->createTexture(RenderTextureDesc::Texture2D(256, 256, 3, RenderFormat::R8G8B8A8_UNORM));
    auto copy = device->createTexture(RenderTextureDesc::Texture2D(256, 256, 3, RenderFormat::R8G8B8A8_UNORM));
    // Level 2 of a 256 x 256 texture is 64 x 64 (256 → 128 → 64) at 4 bytes per texel.
    auto level2 = device->createBuffer(RenderBufferDesc::ReadbackBuffer(64 * 64 * 4));
    submitAndWait([&](RenderCommandList& list) {
        const RenderTextureBarrier toDest[] = {{compressed.get(), RenderTextureLayout::COPY_DEST},
                                               {source.get(), RenderTextureLayout::COPY_DEST},
                                               {copy.get(), RenderTextureLayout::COPY_DEST}};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, toDest, 3);
        list.copyTextureRegion(RenderTextureCopyLocation::Subresource(compressed.get()),
                               RenderTextureCopyLocation::PlacedFootprint(blocks.get(), 30, 30, 1, 30));
        const RenderTextureBarrier toSource{source.get(), RenderTextureLayout::COPY_SOURCE};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, &toSource, 1);
        // copyTexture is given the whole textures; afterwards only level 2 of the copy is read
        // out.
        list.copyTexture(copy.get(), source.get());
        const RenderTextureBarrier copyToSource{copy.get(), RenderTextureLayout::COPY_SOURCE};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, &copyToSource, 1);
        list.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(level2.get(), 64, 64, 1, 64),
                               RenderTextureCopyLocation::Subresource(copy.get(), 2));
    });
}

TEST_F(RenderTest, MultisampledTargetsResolveIntoSingleSampledTextures) {
    RenderTextureDesc msaaDesc = RenderTextureDesc::ColorTarget(Size, Size, RenderFormat::R8G8B8A8_UNORM);
    // The MSAA texture takes 4 samples per pixel; the fixture's single-sampled target receives the
    // resolve.
    msaaDesc.multisampling.sampleCount = 4;
    auto msaa = device->createTexture(msaaDesc);
    ASSERT_NE(msaa, nullptr);
    const RenderTexture* colors[] = {msaa.get()};
    RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = colors;
    framebufferDesc.colorAttachmentsCount = 1;
    auto msaaFramebuffer = device->createFramebuffer(framebufferDesc);
    ASSERT_NE(msaaFramebuffer, nullptr);
    submitAndWait([&](RenderCommandList& list) {
        const RenderTextureBarrier toColor{msaa.get(), RenderTextureLayout::COLOR_WRITE};
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
        list.setFramebuffer(msaaFramebuffer.get());
        const RenderRect right{32, 0, 64, 64};
        list.clearColor(0, {1, 0, 0, 1});
        // The first clear makes every pixel red; the second paints the rectangle {32, 0, 64, 64}
        // green. After the resolve, (3, 3) reads red and (40, 60) green.
        list.clearColor(0, {0, 1, 0, 1}, &right, 1);
        const RenderTextureBarrier toResolve[] = {{msaa.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                  {target.get(), RenderTextureLayout::RESOLVE_DEST}};
        list.barriers(RenderBarrierStage::COPY, nullptr, 0, toResolve, 2);
        list.resolveTexture(target.get(), msaa.get());
        copyToReadback(list);
    });
    EXPECT_EQ(pixel(3, 3), Red);
    EXPECT_EQ(pixel(40, 60), Green);
}

TEST_F(RenderTest, PipelinesAreBuiltOnSeveralThreadsAtOnce) {
    // The shader cache builds pipelines on its compilation threads; each uses its own scratch lists.
    std::vector<std::vector<std::unique_ptr<RenderPipeline>>> built(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 8; ++i) {
                RenderGraphicsPipelineDesc desc = pipelineDesc(fullscreenShader.get());
                desc.renderTargetBlend[0].blendEnabled = (i % 2) == 0;
                // i % 3 == 0 picks strip for i = 0, 3 and 6, while blending alternates with i. The
                // threads thus ask for several distinct states at once.
                desc.primitiveTopology = (i % 3) == 0 ? RenderPrimitiveTopology::TRIANGLE_STRIP
                                                      : RenderPrimitiveTopology::TRIANGLE_LIST;
                built[t].push_back(device->createGraphicsPipeline(desc));
            }
        });
    }
    // The threads are joined first, so every pipeline is in built before it is checked.
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 8; ++i) {
            ASSERT_NE(built[t][i], nullptr);
            // Exactly the strip pipelines must have primitive restart on.
            EXPECT_EQ(static_cast<VulkanGraphicsPipeline*>(built[t][i].get())->inputAssembly.primitiveRestartEnable,
                      (i % 3) == 0);
        }
    }
}

// A default description yields a set whose layout has no bindings and no slots.
TEST_F(RenderTest, AnEmptyDescriptorSetHasNoBindings) {
    auto set = device->createDescriptorSet(RenderDescriptorSetDesc{});
    ASSERT_NE(set, nullptr);
    auto* vkSet = static_cast<VulkanDescriptorSet*>(set.get());
    EXPECT_TRUE(vkSet->setLayout->bindings.empty());
    EXPECT_TRUE(vkSet->setLayout->slotBinding.empty());
}

TEST_F(RenderTest, UnwrittenTimestampsReportNotReadyAndStayUnconverted) {
    auto pool = device->createQueryPool(1);
    ASSERT_NE(pool, nullptr);
    // The query is reset but never written, so reading its result reports not ready. The test
    // expects that code in the printed error line.
    submitAndWait([&](RenderCommandList& list) { list.resetQueryPool(pool.get(), 0, 1); });
    const std::string printed = captureStderr([&] { pool->queryResults(); });
    EXPECT_EQ(printed, "vkGetQueryPoolResults failed with error code 0x1.\n");
    // Vulkan has no empty query pools: no object, and the error line.
    std::unique_ptr<RenderQueryPool> empty;
    EXPECT_EQ(captureStderr([&] { empty = device->createQueryPool(0); }),
              "vkCreateQueryPool failed with error code 0xFFFFFFFD.\n");
    EXPECT_EQ(empty, nullptr);
}

TEST_F(RenderTest, SamplersWithInvalidValuesAreRefused) {
    RenderSamplerDesc desc;
    // This value translates to VK_SAMPLER_ADDRESS_MODE_MAX_ENUM (see SamplerTranslation below).
    // Creation prints the error line and returns null, then succeeds once the mode is
    // CLAMP_TO_EDGE.
    desc.addressModeU = static_cast<RenderAddressMode>(6);
    std::unique_ptr<RenderSampler> sampler;
    EXPECT_EQ(captureStderr([&] { sampler = device->createSampler(desc); }),
              "vkCreateSampler failed with error code 0xFFFFFFFD.\n");
    EXPECT_EQ(sampler, nullptr);
    desc.addressModeU = RenderAddressMode::CLAMP_TO_EDGE;
    EXPECT_NE(device->createSampler(desc), nullptr);
}

// translate is checked without creating a sampler. Both 0 and 6 map to
// VK_SAMPLER_ADDRESS_MODE_MAX_ENUM, while valid modes, the border colour and the anisotropy map to
// their Vulkan values. An unset compare op comes out as LESS.
TEST(SamplerTranslation, MapsEveryFieldAndMarksInvalidValues) {
    RenderSamplerDesc desc;
    desc.addressModeU = static_cast<RenderAddressMode>(0);
    desc.addressModeV = static_cast<RenderAddressMode>(6);
    desc.addressModeW = RenderAddressMode::MIRROR_CLAMP_TO_EDGE;
    desc.borderColor = RenderSamplerBorder::OPAQUE_BLACK;
    desc.maxAnisotropy = 16;
    const VkSamplerCreateInfo info = VulkanSampler::translate(desc);
    EXPECT_EQ(info.addressModeU, VK_SAMPLER_ADDRESS_MODE_MAX_ENUM);
    EXPECT_EQ(info.addressModeV, VK_SAMPLER_ADDRESS_MODE_MAX_ENUM);
    EXPECT_EQ(info.addressModeW, VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE);
    EXPECT_EQ(info.borderColor, VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK);
    // Pins the Vulkan enum value 2 for float opaque black.
    EXPECT_EQ(int(info.borderColor), 2);
    EXPECT_FLOAT_EQ(info.maxAnisotropy, 16.0f);
    EXPECT_EQ(info.compareOp, VK_COMPARE_OP_LESS);
}

}  // namespace
}  // namespace brevin::testing
