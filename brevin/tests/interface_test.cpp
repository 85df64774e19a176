// The interface pieces the renderer leans on: the format size table, the description builders and
// the descriptor-set base, the flags the Vulkan back end takes without using, buffer usage 512,
// discarding a texture, and how resources are shared between queue families.
#include "test_support.h"

#include <brevin/builders.h>

#include <string>

namespace brevin::testing {
namespace {

// Each case is an inclusive run of format values that must all report the same size. Values
// outside the listed runs, such as 0, 75 and 1000, must give 1 and not fail. The two
// static_asserts also require RenderFormatSize to be usable in constant expressions.
TEST(RenderFormatSize, GivesBytesPerTexelOrPerBlock) {
    struct Case {
        uint32_t first, last, size;
    };
    const Case cases[] = {
        {1, 4, 16},   {5, 8, 12},   {9, 18, 8},   {19, 32, 4},  {33, 33, 8},  {34, 36, 4},  {37, 48, 2},
        {49, 53, 1},  {54, 56, 8},  {57, 62, 16}, {63, 65, 8},  {66, 66, 1},  {67, 68, 16}, {69, 69, 1},
        {70, 71, 16}, {72, 72, 1},  {73, 74, 16}, {0, 0, 1},    {75, 75, 1},  {1000, 1000, 1},
    };
    for (const Case& c : cases) {
        // c.last is inclusive, and the largest is 1000, so the uint32_t counter cannot wrap here.
        for (uint32_t value = c.first; value <= c.last; ++value) {
            EXPECT_EQ(RenderFormatSize(static_cast<RenderFormat>(value)), c.size) << "format " << value;
        }
    }
    static_assert(RenderFormatSize(RenderFormat::R8G8B8A8_UNORM) == 4);
    static_assert(RenderFormatSize(RenderFormat::BC1_RGBA_UNORM) == 8);
}

TEST(RenderDescriptorSetBuilder, NumbersDescriptorsAcrossRangesAndOwnsItsSamplerArrays) {
    RenderDescriptorSetBuilder builder;
    builder.begin();
    // These pointers are only stored and compared by the builder calls in this test. Each must
    // come back unchanged from the range it was added to.
    const auto* samplerA = reinterpret_cast<const RenderSampler*>(0x1000);
    const auto* samplerB = reinterpret_cast<const RenderSampler*>(0x2000);
    struct Expected {
        uint32_t index;
        RenderDescriptorRangeType type;
        uint32_t count, binding;
    };
    // Braced initialization evaluates its elements left to right, so the add calls run in the
    // written order. Each returned index is then the sum of the counts before it. The constant
    // buffer gets 0, the three textures 1 to 3, sampler A 4 and sampler B 5. The two formatted
    // buffers get 7 and 8, and the 8192-texture range starts at 16.
    const Expected expected[] = {
        {builder.addConstantBuffer(0), RenderDescriptorRangeType::CONSTANT_BUFFER, 1, 0},
        {builder.addTexture(1, 3), RenderDescriptorRangeType::TEXTURE, 3, 1},
        {builder.addImmutableSampler(4, samplerA), RenderDescriptorRangeType::SAMPLER, 1, 4},
        {builder.addImmutableSampler(5, samplerB), RenderDescriptorRangeType::SAMPLER, 1, 5},
        {builder.addReadWriteTexture(6), RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 6},
        {builder.addFormattedBuffer(7, 2), RenderDescriptorRangeType::FORMATTED_BUFFER, 2, 7},
        {builder.addReadWriteFormattedBuffer(8), RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER, 1, 8},
        {builder.addSampler(9), RenderDescriptorRangeType::SAMPLER, 1, 9},
        {builder.addStructuredBuffer(10), RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 10},
        {builder.addReadWriteStructuredBuffer(11), RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 11},
        {builder.addByteAddressBuffer(12), RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER, 1, 12},
        {builder.addReadWriteByteAddressBuffer(13), RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER, 1,
         13},
        {builder.addAccelerationStructure(14), RenderDescriptorRangeType::ACCELERATION_STRUCTURE, 1, 14},
        {builder.addTexture(15, 8192), RenderDescriptorRangeType::TEXTURE, 8192, 15},
    };
    // The arguments mark the last range, the 8192 textures, as variable-sized with 300 as its
    // variable size. Both are checked in the description just below.
    builder.end(true, 300);
    const RenderDescriptorSetDesc& desc = builder.desc();
    ASSERT_EQ(desc.rangeCount, std::size(expected));
    EXPECT_TRUE(desc.lastRangeIsVariable);
    EXPECT_EQ(desc.variableRangeSize, 300u);
    // The loop keeps a running total of counts so each recorded index can be checked against the
    // descriptors before it. It ends at 16 + 8192 = 8208, which must equal descriptorCount().
    uint32_t running = 0;
    for (uint32_t i = 0; i < desc.rangeCount; ++i) {
        EXPECT_EQ(expected[i].index, running) << "range " << i;
        EXPECT_EQ(desc.ranges[i].type, expected[i].type) << "range " << i;
        EXPECT_EQ(desc.ranges[i].count, expected[i].count) << "range " << i;
        EXPECT_EQ(desc.ranges[i].binding, expected[i].binding) << "range " << i;
        running += expected[i].count;
    }
    EXPECT_EQ(builder.descriptorCount(), running);
    // Ranges 2 and 3 each point into a one-element sampler array that the builder keeps. If the
    // second add reallocated or overwrote the first array, range 2 would no longer read samplerA.
    // Ranges added without a sampler must keep a null pointer.
    ASSERT_NE(desc.ranges[2].immutableSamplers, nullptr);
    EXPECT_EQ(desc.ranges[2].immutableSamplers[0], samplerA);
    EXPECT_EQ(desc.ranges[3].immutableSamplers[0], samplerB) << "the first array survived the second add";
    EXPECT_EQ(desc.ranges[1].immutableSamplers, nullptr);

    // Moving keeps the description pointing at the builder's own storage.
    RenderDescriptorSetBuilder moved = std::move(builder);
    // After the move, the description must still resolve to sampler arrays owned by the moved-to
    // builder.
    EXPECT_EQ(moved.desc().ranges[3].immutableSamplers[0], samplerB);
    // Calling begin again clears the ranges and resets the index counter. So an end with no ranges
    // gives a count of 0, and the next add returns 0.
    moved.begin();
    moved.end();
    EXPECT_EQ(moved.desc().rangeCount, 0u);
    EXPECT_EQ(moved.addConstantBuffer(0), 0u) << "begin starts the numbering again";
}

// The layout builder must deep-copy each set description, including its ranges and immutable
// sampler arrays. Both sources are destroyed at the closing brace, and the later checks read only
// the layout's copies.
TEST(RenderPipelineLayoutBuilder, CopiesSetDescriptionsSoTheyMayDieFirst) {
    const auto* sampler = reinterpret_cast<const RenderSampler*>(0x3000);
    RenderPipelineLayoutBuilder layout;
    // The two flags come back as isLocal and allowInputLayout in the finished description. The
    // later begin() with no arguments leaves isLocal false.
    layout.begin(true, true);
    layout.addPushConstant(0, 0, 44, RenderShaderStage::VERTEX | RenderShaderStage::PIXEL);
    {
        RenderDescriptorSetBuilder set;
        set.begin();
        set.addConstantBuffer(0);
        set.addImmutableSampler(1, sampler);
        set.end();
        layout.addDescriptorSet(set);
        // A plain description in short-lived storage.
        std::vector<RenderDescriptorRange> ranges{{RenderDescriptorRangeType::TEXTURE, 8192, 0, nullptr}};
        // The fields are, in order: the range pointer, a range count of 1, the last range marked
        // variable, and a variable size of 64.
        RenderDescriptorSetDesc boundless{ranges.data(), 1, true, 64};
        layout.addDescriptorSet(boundless);
        ranges[0].count = 1;  // changing or freeing the original leaves the copy alone
    }
    layout.end();
    const RenderPipelineLayoutDesc& desc = layout.desc();
    EXPECT_TRUE(desc.isLocal);
    EXPECT_TRUE(desc.allowInputLayout);
    ASSERT_EQ(desc.pushConstantRangeCount, 1u);
    EXPECT_EQ(desc.pushConstantRanges[0].size, 44u);
    EXPECT_EQ(desc.pushConstantRanges[0].stageFlags, uint32_t(RenderShaderStage::VERTEX | RenderShaderStage::PIXEL));
    ASSERT_EQ(desc.setDescCount, 2u);
    ASSERT_EQ(desc.setDescs[0].rangeCount, 2u);
    EXPECT_EQ(desc.setDescs[0].ranges[1].type, RenderDescriptorRangeType::SAMPLER);
    ASSERT_NE(desc.setDescs[0].ranges[1].immutableSamplers, nullptr);
    EXPECT_EQ(desc.setDescs[0].ranges[1].immutableSamplers[0], sampler);
    ASSERT_EQ(desc.setDescs[1].rangeCount, 1u);
    EXPECT_EQ(desc.setDescs[1].ranges[0].count, 8192u);
    EXPECT_TRUE(desc.setDescs[1].lastRangeIsVariable);
    EXPECT_EQ(desc.setDescs[1].variableRangeSize, 64u);

    // A new begin drops every set and push constant from the previous build.
    layout.begin();
    layout.end();
    EXPECT_FALSE(layout.desc().isLocal);
    EXPECT_EQ(layout.desc().setDescCount, 0u);
    EXPECT_EQ(layout.desc().pushConstantRangeCount, 0u);
}

// The fixture provides the device, queue, fence, submitAndWait and vulkanDevice used by the tests
// below.
class InterfaceTest : public DeviceTest {};

// What the renderer's descriptor-set classes look like: one index per binding.
struct SamplerAndTextureSet : RenderDescriptorSetBase {
    // Each field holds the first descriptor index returned by the builder for its binding. Callers
    // pass these indices to setBuffer and setTexture.
    uint32_t constants = 0;
    uint32_t linearSampler = 0;
    uint32_t textures = 0;
    // With a null device, only the description is built, and get() stays null. The arguments to
    // create mark the 16-texture range as variable with size 4, which matches the four texture
    // slots written in the test.
    SamplerAndTextureSet(const RenderSampler* sampler, RenderDevice* device) {
        builder.begin();
        constants = builder.addConstantBuffer(0);
        linearSampler = builder.addImmutableSampler(1, sampler);
        textures = builder.addTexture(2, 16);
        create(device, true, 4);
    }
};

TEST_F(InterfaceTest, BuiltSetsAndLayoutsAreMadeAndUsedOnTheDevice) {
    // The sampler must outlive every set and layout that holds it as an immutable sampler. That is
    // why the set is reset before the function returns.
    auto sampler = device->createSampler(RenderSamplerDesc{});
    ASSERT_NE(sampler, nullptr);
    auto set = std::make_unique<SamplerAndTextureSet>(sampler.get(), device.get());
    ASSERT_NE(set->get(), nullptr);
    EXPECT_EQ(set->constants, 0u);
    EXPECT_EQ(set->linearSampler, 1u);
    EXPECT_EQ(set->textures, 2u);
    // A description-only set, as pipeline layouts are built without a device.
    SamplerAndTextureSet layoutOnly(sampler.get(), nullptr);
    EXPECT_EQ(layoutOnly.get(), nullptr);
    EXPECT_EQ(layoutOnly.desc().rangeCount, 3u);

    auto texture = device->createTexture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R8G8B8A8_UNORM));
    auto constants = device->createBuffer(RenderBufferDesc::UploadBuffer(256, RenderBufferUsage::UNIFORM));
    ASSERT_TRUE(texture && constants);
    set->get()->setBuffer(set->constants, constants.get());
    // The textures start at index 2, so this loop writes slots 2 to 5, the four variable-size
    // slots.
    for (uint32_t i = 0; i < 4; ++i) {
        set->get()->setTexture(set->textures + i, texture.get(), RenderTextureLayout::SHADER_READ);
    }

    RenderPipelineLayoutBuilder layoutBuilder;
    layoutBuilder.begin(false, false);
    layoutBuilder.addPushConstant(0, 0, 16, RenderShaderStage::PIXEL);
    // The layout takes the device-less set's description, so a pipeline layout can be created
    // without creating a descriptor set for it.
    layoutBuilder.addDescriptorSet(layoutOnly.desc());
    layoutBuilder.end();
    auto layout = layoutBuilder.create(device.get());
    EXPECT_NE(layout, nullptr);
    // The two flags of other back ends make no difference here.
    layoutBuilder.begin(true, true);
    layoutBuilder.end();
    EXPECT_NE(layoutBuilder.create(device.get()), nullptr);
    // Finishing and creating in one step.
    RenderDescriptorSetBuilder direct;
    direct.begin();
    direct.addImmutableSampler(0, sampler.get());
    direct.addTexture(1, 1024);
    // This overload ends the build and creates the set in one call. The variable size is 0, while
    // the last range is still reported as variable.
    auto directSet = direct.end(device.get(), true, 0);
    ASSERT_NE(directSet, nullptr);
    EXPECT_TRUE(direct.desc().lastRangeIsVariable);
    directSet->setTexture(1, texture.get(), RenderTextureLayout::SHADER_READ);
    set.reset();  // the set goes with its base, before the sampler it holds
}

// Both values of allowOnlyBuffers must give a pool that can create an upload buffer.
TEST_F(InterfaceTest, APoolTakesItsSecondFlagWithoutEffect) {
    for (bool onlyBuffers : {false, true}) {
        RenderPoolDesc desc;
        desc.memoryKind = RenderMemoryKind::UPLOAD;
        desc.allowOnlyBuffers = onlyBuffers;
        auto pool = device->createPool(desc);
        ASSERT_NE(pool, nullptr) << onlyBuffers;
        auto buffer = pool->createBuffer(RenderBufferDesc::UploadBuffer(1024));
        EXPECT_NE(buffer, nullptr) << onlyBuffers;
    }
}

TEST_F(InterfaceTest, AComputeWrittenBufferGetsNoVulkanUsageOfItsOwn) {
    struct Case {
        RenderBufferUsageFlags usage;
        RenderBufferUsageFlags sameAs;
    };
    // UNORDERED_ACCESS must add no Vulkan usage bits of its own. Each buffer created with it must
    // have exactly the usageFlags of the same buffer without it. With UNORDERED_ACCESS alone, the
    // flags must match a buffer created with usage 0.
    const Case cases[] = {
        {RenderBufferUsage::STORAGE | RenderBufferUsage::UNORDERED_ACCESS, RenderBufferUsage::STORAGE},
        {RenderBufferUsage::UNORDERED_ACCESS, 0},
        {RenderBufferUsage::TEXEL | RenderBufferUsage::STORAGE | RenderBufferUsage::UNORDERED_ACCESS,
         RenderBufferUsage::TEXEL | RenderBufferUsage::STORAGE},
    };
    static_assert(RenderBufferUsage::UNORDERED_ACCESS == 512);
    for (const Case& c : cases) {
        auto with = device->createBuffer(RenderBufferDesc::DefaultBuffer(256, c.usage));
        auto without = device->createBuffer(RenderBufferDesc::DefaultBuffer(256, c.sameAs));
        ASSERT_TRUE(with && without) << c.usage;
        EXPECT_EQ(static_cast<VulkanBuffer*>(with.get())->usageFlags,
                  static_cast<VulkanBuffer*>(without.get())->usageFlags)
            << c.usage;
    }
}

TEST_F(InterfaceTest, DiscardingATextureKeepsItsStateAndRecordsNothing) {
    auto texture = device->createTexture(RenderTextureDesc::ColorTarget(8, 8, RenderFormat::R8G8B8A8_UNORM));
    ASSERT_NE(texture, nullptr);
    auto* vkTexture = static_cast<VulkanTexture*>(texture.get());
    submitAndWait([&](RenderCommandList& list) {
        const RenderTextureBarrier toColor{texture.get(), RenderTextureLayout::COLOR_WRITE};
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
        // usedStages is saved after the barrier, so the check shows that discardTexture itself
        // adds no pipeline stages.
        const VkPipelineStageFlags stagesBefore = static_cast<VulkanCommandList&>(list).usedStages;
        list.discardTexture(texture.get());
        EXPECT_EQ(static_cast<VulkanCommandList&>(list).usedStages, stagesBefore);
        // The tracked layout and barrier stages must still be those set by the COLOR_WRITE
        // barrier. The next barrier then transitions from the image's real layout.
        EXPECT_EQ(vkTexture->textureLayout, RenderTextureLayout::COLOR_WRITE);
        EXPECT_EQ(vkTexture->barrierStages, RenderBarrierStage::GRAPHICS);
        // Later barriers still transition from the layout the texture really has.
        const RenderTextureBarrier toRead{texture.get(), RenderTextureLayout::SHADER_READ};
        list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
    });
    EXPECT_EQ(vkTexture->textureLayout, RenderTextureLayout::SHADER_READ);
}

// Expected lists keep the order graphics, compute, copy and skip repeated families. For example,
// {2, 0, 2} yields {2, 0}. When all three families match, the list is empty, which means exclusive
// sharing.
TEST(ResourceSharing, ResourcesAreConcurrentOverEveryDistinctFamily) {
    struct Case {
        uint32_t graphics, compute, copy;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {0, 0, 0, {}},           // one family does everything: exclusive
        {0, 0, 1, {0, 1}},       // a copy family of its own
        {0, 1, 2, {0, 1, 2}},    // three families
        {0, 1, 1, {0, 1}},       // compute and copy share one
        {2, 0, 2, {2, 0}},       // copy on the graphics family
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resourceSharingFamilies(c.graphics, c.compute, c.copy), c.expected)
            << c.graphics << ", " << c.compute << ", " << c.copy;
    }
}

TEST_F(InterfaceTest, TheDevicesResourcesShareAsItsFamiliesRequire) {
    const VulkanDevice& vk = vulkanDevice();
    EXPECT_EQ(vk.sharingFamilies,
              resourceSharingFamilies(vk.graphicsQueueFamilyIndex, vk.computeQueueFamilyIndex,
                                      vk.copyQueueFamilyIndex));
    const bool separateCopy = vk.copyQueueFamilyIndex != vk.graphicsQueueFamilyIndex;
    // The mode is concurrent exactly when compute or copy uses a family other than graphics, which
    // matches a non-empty sharing list.
    EXPECT_EQ(vk.resourceSharingMode(), separateCopy || vk.computeQueueFamilyIndex != vk.graphicsQueueFamilyIndex
                                            ? VK_SHARING_MODE_CONCURRENT
                                            : VK_SHARING_MODE_EXCLUSIVE);
    // A buffer uploaded on the copy queue and read on the graphics queue, with the semaphore
    // between them: valid whether or not the copy queue has a family of its own.
    auto copyQueue = device->createCommandQueue(RenderCommandListType::COPY);
    auto upload = device->createBuffer(RenderBufferDesc::UploadBuffer(64));
    auto target = device->createBuffer(RenderBufferDesc::DefaultBuffer(64, RenderBufferUsage::STORAGE));
    auto readback = device->createBuffer(RenderBufferDesc::ReadbackBuffer(64));
    auto copied = device->createCommandSemaphore();
    ASSERT_TRUE(copyQueue && upload && target && readback && copied);
    // Each byte is set to i * 3, at most 189, so every value fits in a byte, and a misplaced byte
    // shows up in the readback.
    auto* bytes = static_cast<uint8_t*>(upload->map());
    for (int i = 0; i < 64; ++i) {
        bytes[i] = uint8_t(i * 3);
    }
    upload->unmap();
    auto copyList = copyQueue->createCommandList();
    copyList->begin();
    copyList->copyBuffer(target.get(), upload.get());
    copyList->end();
    const RenderCommandList* copyLists[] = {copyList.get()};
    RenderCommandSemaphore* signal[] = {copied.get()};
    // The copy submission signals copied. The graphics submission below takes the same array as
    // its wait list, so the read cannot start before the upload finishes.
    ASSERT_TRUE(copyQueue->executeCommandLists(copyLists, 1, nullptr, 0, signal, 1, nullptr));
    auto readList = queue->createCommandList();
    readList->begin();
    const RenderBufferBarrier toCopy{target.get(), 0};
    // The target is moved to the copy stage before it is read. The readback buffer gets the same
    // barrier after the copy, before the host maps it.
    readList->barriers(RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
    readList->copyBuffer(readback.get(), target.get());
    const RenderBufferBarrier toHost{readback.get(), 0};
    readList->barriers(RenderBarrierStage::COPY, &toHost, 1, nullptr, 0);
    readList->end();
    const RenderCommandList* readLists[] = {readList.get()};
    // The graphics submission also signals the fixture's fence. Waiting on it ensures the readback
    // holds the copied bytes before it is mapped.
    ASSERT_TRUE(queue->executeCommandLists(readLists, 1, signal, 1, nullptr, 0, fence.get()));
    ASSERT_TRUE(queue->waitForCommandFence(fence.get()));
    const auto* read = static_cast<const uint8_t*>(readback->map());
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(read[i], uint8_t(i * 3)) << i;
    }
    readback->unmap();
}

}  // namespace
}  // namespace brevin::testing
