// Device choice, queue mapping and the device's records, on the real driver and on synthetic
// device and queue-family lists; fences and what a device the driver reports lost ends, with the
// driver's answers given through volk's function pointers.
#include "test_support.h"

#include <SDL2/SDL.h>

#include "quorix_test/x11_window.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>

namespace brevin::testing {
namespace {

using Candidates = std::vector<VulkanPhysicalDeviceCandidate>;

struct ChoiceCase {
    const char* what;
    Candidates candidates;
    std::string preferred;
    int expected;
};

TEST(DeviceChoice, FollowsTheScoreAndThePreferredName) {
    const std::vector<ChoiceCase> cases = {
        {"two discrete GPUs: the first", {{"GPU A", 2}, {"GPU B", 2}}, "", 0},
        {"preferred integrated GPU after a discrete one", {{"Discrete", 2}, {"Integrated", 1}}, "Integrated", 1},
        {"preferred name matching nothing: best score", {{"Cpu", 4}, {"Integrated", 1}, {"Virtual", 3}}, "Nope", 1},
        {"discrete beats integrated listed first", {{"Integrated", 1}, {"Discrete", 2}}, "", 1},
        {"a device of type OTHER only by name", {{"Other", 0}, {"Cpu", 4}}, "Other", 0},
        {"unknown types are skipped, even by name", {{"Strange", 9}, {"Cpu", 4}}, "Strange", 1},
        {"name must match exactly", {{"GPU", 2}, {"GPU 2", 1}}, "GPU 2", 1},
    };
    for (const ChoiceCase& c : cases) {
        EXPECT_EQ(chooseVulkanPhysicalDevice(c.candidates, c.preferred), c.expected) << c.what;
    }
}

TEST(DeviceChoice, OnlyUnsuitableDevicesReportTheMissingDevice) {
    int chosen = 0;
    const std::string printed = captureStderr([&] { chosen = chooseVulkanPhysicalDevice({{"Other", 0}}, ""); });
    EXPECT_EQ(chosen, -1);
    EXPECT_EQ(printed, "Unable to find a device with the required features.\n");
}

VkQueueFamilyProperties family(VkQueueFlags flags, uint32_t count) {
    VkQueueFamilyProperties properties{};
    properties.queueFlags = flags;
    properties.queueCount = count;
    return properties;
}

TEST(QueueFamilyChoice, PrefersDedicatedFamiliesForEachRole) {
    constexpr VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT, C = VK_QUEUE_COMPUTE_BIT, T = VK_QUEUE_TRANSFER_BIT;
    const auto choice = chooseVulkanQueueFamilies({family(G | C | T, 16), family(C | T, 2), family(T, 1)});
    EXPECT_EQ(choice.graphics, 0u);
    EXPECT_EQ(choice.compute, 1u);
    EXPECT_EQ(choice.copy, 2u);
    EXPECT_EQ(choice.used, (std::vector<bool>{true, true, true}));

    // One family serves every role.
    const auto single = chooseVulkanQueueFamilies({family(G | C | T | VK_QUEUE_SPARSE_BINDING_BIT, 1)});
    EXPECT_EQ(single.graphics, 0u);
    EXPECT_EQ(single.compute, 0u);
    EXPECT_EQ(single.copy, 0u);

    // Equal flag counts: the later family wins with more queues, or when it is still unused.
    const auto ties = chooseVulkanQueueFamilies({family(G | C | T, 1), family(G | C | T, 4), family(C | T, 1)});
    EXPECT_EQ(ties.graphics, 1u);
    EXPECT_EQ(ties.compute, 2u);

    const auto none = chooseVulkanQueueFamilies({});
    EXPECT_EQ(none.graphics, 0u);
    EXPECT_TRUE(none.used[0]);
}

class VulkanDeviceTest : public DeviceTest {};

TEST_F(VulkanDeviceTest, CapabilitiesMatchWhatTheDriverOffers) {
    VulkanDevice& vk = vulkanDevice();
    const RenderDeviceInfo& info = device->getDescription();
    EXPECT_EQ(info.kind, RenderDeviceKind::CPU);
    EXPECT_NE(info.name.find("llvmpipe"), std::string::npos) << info.name;
    EXPECT_EQ(renderInterface->getCapabilities().shaderFormat, RenderShaderFormat::SPIRV);
    const auto& names = renderInterface->getDeviceNames();
    EXPECT_NE(std::find(names.begin(), names.end(), info.name), names.end());

    // Ask the driver directly.
    uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(vk.physicalDevice, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateDeviceExtensionProperties(vk.physicalDevice, nullptr, &count, extensions.data());
    auto has = [&](const char* name) {
        return std::any_of(extensions.begin(), extensions.end(),
                           [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
    };
    VkPhysicalDeviceDescriptorIndexingFeatures indexing{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES};
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rt{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR};
    VkPhysicalDeviceAccelerationStructureFeaturesKHR as{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    indexing.pNext = &rt;
    rt.pNext = &as;
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    features.pNext = &indexing;
    vkGetPhysicalDeviceFeatures2(vk.physicalDevice, &features);

    const RenderDeviceFeatures& caps = device->getCapabilities();
    EXPECT_EQ(caps.descriptorIndexing, has("VK_EXT_descriptor_indexing") && indexing.runtimeDescriptorArray &&
                                           indexing.descriptorBindingPartiallyBound &&
                                           indexing.descriptorBindingVariableDescriptorCount);
    EXPECT_TRUE(caps.descriptorIndexing) << "the backported lavapipe offers descriptor indexing";
    EXPECT_EQ(caps.presentWait, has("VK_KHR_present_wait") && has("VK_KHR_present_id"));
    EXPECT_FALSE(caps.presentWait) << "lavapipe has no present wait";
    EXPECT_EQ(caps.rayTracing, has("VK_KHR_ray_tracing_pipeline") && has("VK_KHR_acceleration_structure") &&
                                   rt.rayTracingPipeline && as.accelerationStructure);
    EXPECT_EQ(caps.geometryShader, bool(features.features.geometryShader));
    EXPECT_EQ(caps.samplerMirrorClampToEdge, has("VK_KHR_sampler_mirror_clamp_to_edge"));
    EXPECT_EQ(caps.displayTiming, has("VK_GOOGLE_display_timing"));
    EXPECT_TRUE(caps.resolveModes);
    EXPECT_EQ(caps.maxTexture2DSize, vk.physicalDeviceProperties.limits.maxImageDimension2D);
    EXPECT_FALSE(caps.unifiedMemory) << "a CPU device is not an integrated GPU";
    EXPECT_EQ(caps.unifiedMemory, caps.deviceUploadMemory);
    EXPECT_EQ(caps.largeVideoMemory, info.dedicatedVideoMemory > 0x20000000ull);
    // The two features the renderer's raster pipelines need from the core feature set.
    EXPECT_TRUE(features.features.dualSrcBlend);
    EXPECT_TRUE(features.features.depthClamp);
    // Null descriptors exist, so no placeholder vertex buffer is made.
    EXPECT_TRUE(vk.nullDescriptorSupported);
    EXPECT_EQ(vk.nullBuffer, nullptr);
    EXPECT_EQ(vk.loadStoreOpNoneSupported, has("VK_EXT_load_store_op_none"));
    EXPECT_FALSE(device->beginCapture());
    EXPECT_FALSE(device->endCapture());
}

TEST_F(VulkanDeviceTest, ValidationErrorsReachTheTest) {
    // A buffer of size 0 is invalid usage: the validation layer must report it to the fixture.
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = 0;
    info.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    if (vkCreateBuffer(vulkanDevice().handle, &info, nullptr, &buffer) == VK_SUCCESS && buffer != VK_NULL_HANDLE) {
        vkDestroyBuffer(vulkanDevice().handle, buffer, nullptr);
    }
    EXPECT_FALSE(validation->take().empty());
}

TEST_F(VulkanDeviceTest, PreferredNameSelectsTheNamedDevice) {
    const std::string name = renderInterface->getDeviceNames().front();
    auto named = renderInterface->createDevice(name);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->getDescription().name, name);
}

TEST_F(VulkanDeviceTest, SampleCountsFollowTheFormatKind) {
    const auto& limits = vulkanDevice().physicalDeviceProperties.limits;
    for (RenderFormat format : {RenderFormat::D32_SFLOAT, RenderFormat::D32_SFLOAT_S8_UINT, RenderFormat::D16_UNORM}) {
        EXPECT_EQ(device->getSampleCountsSupported(format), limits.framebufferDepthSampleCounts);
    }
    for (RenderFormat format : {RenderFormat::UNKNOWN, RenderFormat::R8G8B8A8_UNORM, RenderFormat::R32_SFLOAT}) {
        EXPECT_EQ(device->getSampleCountsSupported(format), limits.framebufferColorSampleCounts);
    }
}

TEST(FormatTable, TranslatesEveryValue) {
    EXPECT_EQ(toVk(RenderFormat::UNKNOWN), VK_FORMAT_UNDEFINED);
    EXPECT_EQ(toVk(RenderFormat::RESERVED_17), VK_FORMAT_UNDEFINED);
    EXPECT_EQ(toVk(RenderFormat::RESERVED_18), VK_FORMAT_UNDEFINED);
    EXPECT_EQ(toVk(static_cast<RenderFormat>(75)), VK_FORMAT_UNDEFINED);
    EXPECT_EQ(toVk(RenderFormat::R32G32B32A32_TYPELESS), VK_FORMAT_R32G32B32A32_SFLOAT);
    EXPECT_EQ(toVk(RenderFormat::B8G8R8A8_UNORM), VK_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(toVk(RenderFormat::D32_SFLOAT_S8_UINT), VK_FORMAT_D32_SFLOAT_S8_UINT);
    EXPECT_EQ(toVk(RenderFormat::R8_TYPELESS), VK_FORMAT_R8_UNORM);
    EXPECT_EQ(toVk(RenderFormat::BC6H_SFLOAT), VK_FORMAT_BC6H_SFLOAT_BLOCK);
    EXPECT_EQ(toVk(RenderFormat::BC7_SRGB), VK_FORMAT_BC7_SRGB_BLOCK);
    for (uint32_t value = 1; value <= 74; ++value) {
        if (value != 17 && value != 18) {
            EXPECT_NE(toVk(static_cast<RenderFormat>(value)), VK_FORMAT_UNDEFINED) << value;
        }
    }
    EXPECT_EQ(toImageLayout(RenderTextureLayout::RESOLVE_SOURCE), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    EXPECT_EQ(toImageLayout(static_cast<RenderTextureLayout>(11)), VK_IMAGE_LAYOUT_UNDEFINED);
}

TEST_F(VulkanDeviceTest, CommandQueuesSpreadOverTheFamilysQueuesAndWrap) {
    VulkanDevice& vk = vulkanDevice();
    VulkanQueueFamily& family = vk.queueFamilies[vk.graphicsQueueFamilyIndex];
    const size_t realQueues = family.queues.size();
    ASSERT_GE(realQueues, 1u);
    {
        // The real family (lavapipe has one queue): every command queue shares queue 0.
        std::vector<std::unique_ptr<RenderCommandQueue>> queues;
        for (int i = 0; i < 5; ++i) {
            queues.push_back(device->createCommandQueue(RenderCommandListType::GRAPHICS));
            const auto* q = static_cast<VulkanCommandQueue*>(queues.back().get());
            EXPECT_EQ(q->queueIndex, i % realQueues);
        }
        // The fixture's queue is mapped as well.
        if (realQueues == 1) {
            EXPECT_EQ(family.queues[0].virtualQueues.size(), 6u);
        }
    }
    // A family of four Vulkan queues: four command queues take queues 0 to 3, the fifth wraps to 0,
    // and a destroyed one frees its queue for the next.
    VulkanQueueFamily four;
    four.queues.resize(4);
    for (auto& q : four.queues) {
        q.handle = family.queues[0].handle;
    }
    VulkanQueueFamily saved = std::move(family);
    family = std::move(four);
    {
        std::vector<std::unique_ptr<RenderCommandQueue>> queues;
        std::vector<uint32_t> indices;
        for (int i = 0; i < 5; ++i) {
            queues.push_back(device->createCommandQueue(RenderCommandListType::GRAPHICS));
            indices.push_back(static_cast<VulkanCommandQueue*>(queues.back().get())->queueIndex);
        }
        EXPECT_EQ(indices, (std::vector<uint32_t>{0, 1, 2, 3, 0}));
        queues[2].reset();
        auto next = device->createCommandQueue(RenderCommandListType::COMPUTE);
        if (vk.computeQueueFamilyIndex == vk.graphicsQueueFamilyIndex) {
            EXPECT_EQ(static_cast<VulkanCommandQueue*>(next.get())->queueIndex, 2u);
        }
        EXPECT_NE(family.queues[2].mutex, nullptr);
    }
    // Put the fixture's own queue back on the real family.
    family = std::move(saved);
}

TEST_F(VulkanDeviceTest, AQueueFamilysListsStayWithinItsStages) {
    const VulkanDevice& vk = vulkanDevice();
    const VkPipelineStageFlags hostAndTransfer = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
    EXPECT_EQ(queueStageMask(&vk, VK_QUEUE_TRANSFER_BIT), hostAndTransfer) << "a copy family of its own";
    const VkPipelineStageFlags compute = queueStageMask(&vk, VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT);
    EXPECT_TRUE(compute & VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    EXPECT_FALSE(compute & VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    const VkPipelineStageFlags graphics = queueStageMask(&vk, VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT);
    EXPECT_EQ(graphics & toStageFlags(&vk, RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE),
              toStageFlags(&vk, RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE));
    // The lists of this device's copy queue know their family's stages.
    ASSERT_LT(vk.copyQueueFamilyIndex, vk.queueFamilyFlags.size());
    auto copyQueue = device->createCommandQueue(RenderCommandListType::COPY);
    auto list = copyQueue->createCommandList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(static_cast<VulkanCommandList*>(list.get())->queueStages,
              queueStageMask(&vk, vk.queueFamilyFlags[vk.copyQueueFamilyIndex]));
    // A texture drawn to on the graphics queue, then barriered on the copy queue: valid, since the
    // copy list names only stages its queue runs.
    auto texture = device->createTexture(RenderTextureDesc::ColorTarget(4, 4, RenderFormat::R8G8B8A8_UNORM));
    submitAndWait([&](RenderCommandList& graphicsList) {
        const RenderTextureBarrier toColor{texture.get(), RenderTextureLayout::COLOR_WRITE};
        graphicsList.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
    });
    list->begin();
    const RenderTextureBarrier toCopy{texture.get(), RenderTextureLayout::COPY_SOURCE};
    list->barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    list->end();
    const RenderCommandList* lists[] = {list.get()};
    ASSERT_TRUE(copyQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get()));
    ASSERT_TRUE(copyQueue->waitForCommandFence(fence.get()));
}

TEST_F(VulkanDeviceTest, EmptySubmissionSignalsTheFenceAndTheWaitResetsIt) {
    EXPECT_TRUE(queue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, fence.get()));
    EXPECT_TRUE(queue->waitForCommandFence(fence.get()));
    auto* vkFence = static_cast<VulkanCommandFence*>(fence.get());
    EXPECT_EQ(vkGetFenceStatus(vulkanDevice().handle, vkFence->handle), VK_NOT_READY);
    // The same fence serves the next submission.
    EXPECT_TRUE(queue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, fence.get()));
    EXPECT_TRUE(queue->waitForCommandFence(fence.get()));
}

TEST_F(VulkanDeviceTest, SemaphoresChainTwoSubmissions) {
    auto first = device->createCommandSemaphore();
    auto second = device->createCommandSemaphore();
    ASSERT_NE(first, nullptr);
    RenderCommandSemaphore* signal[] = {first.get(), second.get()};
    EXPECT_TRUE(queue->executeCommandLists(nullptr, 0, nullptr, 0, signal, 2, nullptr));
    // An empty submission waits for both with every stage.
    EXPECT_TRUE(queue->executeCommandLists(nullptr, 0, signal, 2, nullptr, 0, fence.get()));
    EXPECT_TRUE(queue->waitForCommandFence(fence.get()));
}

// The driver's fence wait, seen from below the back end (volk's function pointer). It stands for
// a device slower than any time limit: a wait that gives a limit times out, as such a device
// would once the limit passed; a wait without one goes to the driver. lostDevice makes it answer
// as a driver whose device is gone.
// With releaseDevice set, the device is one the test releases while the wait is under way: a wait
// without a limit goes to the driver in short waits, and the release once asked (releaseAsked) is
// made on the waiting thread between two of them. The synchronisation-validation layer holds its
// lock while it settles a fence wait that succeeded, until it has seen the work before the fence
// retired; a release it records on another thread at that moment would wait for that lock, and
// the layer would give up after ten seconds with an error of its own.
struct FenceWaitProbe {
    static inline PFN_vkWaitForFences driverWait = nullptr;
    static inline std::atomic<int> waitsBegun{0};
    static inline std::atomic<bool> lostDevice{false};
    static inline std::function<void()> releaseDevice;
    static inline std::atomic<bool> releaseAsked{false};
    static VkResult VKAPI_PTR wait(VkDevice device, uint32_t count, const VkFence* fences, VkBool32 all,
                                   uint64_t timeout) {
        waitsBegun++;
        if (lostDevice) {
            return VK_ERROR_DEVICE_LOST;
        }
        if (timeout != UINT64_MAX) {
            return VK_TIMEOUT;
        }
        if (!releaseDevice) {
            return driverWait(device, count, fences, all, timeout);
        }
        for (;;) {
            if (releaseAsked.exchange(false)) {
                releaseDevice();
            }
            const VkResult result = driverWait(device, count, fences, all, 1'000'000);
            if (result != VK_TIMEOUT) {
                return result;
            }
        }
    }
    FenceWaitProbe() {
        driverWait = vkWaitForFences;
        waitsBegun = 0;
        lostDevice = false;
        releaseDevice = nullptr;
        releaseAsked = false;
        vkWaitForFences = &FenceWaitProbe::wait;
    }
    ~FenceWaitProbe() {
        vkWaitForFences = driverWait;
        releaseDevice = nullptr;
    }
};

// A submission the device finishes long after the wait began is waited out, however long it
// takes: a slow device is not a lost one. The device's work waits on a timeline semaphore that the
// host signals only once the fence wait is under way (a host may signal a timeline semaphore after
// the submission that waits on it; an event the host sets must be set before).
TEST_F(VulkanDeviceTest, ASubmissionThatFinishesLateIsWaitedOutNotFatal) {
    static std::atomic<bool> fatalCalled;
    fatalCalled = false;
    VulkanDevice& vk = vulkanDevice();
    ASSERT_TRUE(vk.timelineSemaphoreSupported) << "lavapipe offers timeline semaphores";
    VkSemaphoreTypeCreateInfo typeInfo{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
    typeInfo.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
    typeInfo.initialValue = 0;
    VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    semaphoreInfo.pNext = &typeInfo;
    VkSemaphore release = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateSemaphore(vk.handle, &semaphoreInfo, nullptr, &release), VK_SUCCESS);

    // The late work: a copy over words that held something else, so that they tell whether it ran.
    constexpr uint32_t Words = 4;
    auto source = device->createBuffer(RenderBufferDesc::UploadBuffer(Words * 4));
    auto target = device->createBuffer(RenderBufferDesc::ReadbackBuffer(Words * 4));
    ASSERT_TRUE(source && target);
    auto* sourceWords = static_cast<uint32_t*>(source->map());
    auto* targetWords = static_cast<uint32_t*>(target->map());
    ASSERT_TRUE(sourceWords && targetWords);
    for (uint32_t i = 0; i < Words; ++i) {
        sourceWords[i] = 0x5EED0000u + 0x111u * i;
        targetWords[i] = 0xA5A5A5A5u;
    }
    source->unmap();
    target->unmap();
    // What the host sees of the target now; reading writes nothing back.
    auto targetWord = [&](uint32_t i) {
        const auto* words = static_cast<const uint32_t*>(target->map());
        const uint32_t value = words != nullptr ? words[i] : 0;
        const RenderRange nothingWritten{0, 0};
        target->unmap(0, &nothingWritten);
        return value;
    };
    auto list = queue->createCommandList();
    ASSERT_NE(list, nullptr);
    list->begin();
    list->copyBuffer(target.get(), source.get());
    const RenderBufferBarrier toHost{target.get(), 0};
    list->barriers(RenderBarrierStage::COPY, &toHost, 1, nullptr, 0);
    list->end();
    // Submitted past the interface, which has no timeline values: the work waits for value 1.
    const uint64_t releaseValue = 1;
    VkTimelineSemaphoreSubmitInfo timelineInfo{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
    timelineInfo.waitSemaphoreValueCount = 1;
    timelineInfo.pWaitSemaphoreValues = &releaseValue;
    const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    const VkCommandBuffer commandBuffer = static_cast<VulkanCommandList*>(list.get())->handle;
    VkSubmitInfo submitInfo{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submitInfo.pNext = &timelineInfo;
    submitInfo.waitSemaphoreCount = 1;
    submitInfo.pWaitSemaphores = &release;
    submitInfo.pWaitDstStageMask = &waitStage;
    submitInfo.commandBufferCount = 1;
    submitInfo.pCommandBuffers = &commandBuffer;
    VulkanQueue& vulkanQueue = *static_cast<VulkanCommandQueue*>(queue.get())->queue;
    {
        std::lock_guard lock(*vulkanQueue.mutex);
        ASSERT_EQ(vkQueueSubmit(vulkanQueue.handle, 1, &submitInfo, VK_NULL_HANDLE), VK_SUCCESS);
    }
    // The fence comes with the next submission, through the interface; its signal follows all
    // earlier work on the queue, the late copy included.
    ASSERT_TRUE(queue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, fence.get()));

    VkSemaphoreSignalInfo signalInfo{VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO};
    signalInfo.semaphore = release;
    signalInfo.value = releaseValue;
    std::atomic<bool> released{false};
    std::atomic<VkResult> signalled{VK_NOT_READY};
    setVulkanFatalHandler([](const char*) { fatalCalled = true; });
    std::atomic<bool> waited{false};
    bool result = false;
    {
        FenceWaitProbe probe;
        FenceWaitProbe::releaseDevice = [&] {
            signalled = vkSignalSemaphore(vk.handle, &signalInfo);
            released = true;
        };
        std::thread waiter([&] {
            result = queue->waitForCommandFence(fence.get());
            waited = true;
        });
        // The device finishes only once the wait is under way, and some time after.
        while (FenceWaitProbe::waitsBegun.load() == 0) {
            std::this_thread::yield();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_FALSE(waited.load()) << "the wait returned before the device finished";
        EXPECT_EQ(targetWord(0), 0xA5A5A5A5u) << "the copy ran before its semaphore was signalled";
        FenceWaitProbe::releaseAsked = true;
        waiter.join();
    }
    setVulkanFatalHandler(nullptr);
    EXPECT_TRUE(released.load()) << "the wait ended before the device was released";
    if (!released) {
        // The work must not wait for good on a release no wait made.
        signalled = vkSignalSemaphore(vk.handle, &signalInfo);
    }
    EXPECT_EQ(signalled.load(), VK_SUCCESS);
    EXPECT_TRUE(result);
    EXPECT_FALSE(fatalCalled.load());
    for (uint32_t i = 0; i < Words; ++i) {
        EXPECT_EQ(targetWord(i), 0x5EED0000u + 0x111u * i) << "word " << i << " of the late copy";
    }
    auto* vkFence = static_cast<VulkanCommandFence*>(fence.get());
    EXPECT_EQ(vkGetFenceStatus(vk.handle, vkFence->handle), VK_NOT_READY) << "the fence was not reset";
    // Also when the wait returned early: nothing may still use the semaphore or the buffers.
    queue->waitForIdle();
    list.reset();
    vkDestroySemaphore(vk.handle, release, nullptr);
}

// A device the driver reports lost still ends the run through the fatal path, with its message.
TEST_F(VulkanDeviceTest, ADeviceTheDriverReportsLostIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(queue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, fence.get()));
    EXPECT_DEATH(
        {
            FenceWaitProbe probe;
            FenceWaitProbe::lostDevice = true;
            queue->waitForCommandFence(fence.get());
        },
        "The graphics device stopped responding \\(vkWaitForFences returned VK_ERROR_DEVICE_LOST\\)");
    // In this process the device is still there: the submission's fence is waited for as usual.
    EXPECT_TRUE(queue->waitForCommandFence(fence.get()));
}

TEST_F(VulkanDeviceTest, WaitingForAFenceNoSubmissionCarriesFailsAtOnce) {
    // As after a failed submission: the submit reported it, and the wait must not turn it into a
    // time-out that reads as a lost device.
    static bool fatalCalled;
    fatalCalled = false;
    setVulkanFatalHandler([](const char*) { fatalCalled = true; });
    bool waited = true;
    const auto start = std::chrono::steady_clock::now();
    const std::string printed = captureStderr([&] { waited = queue->waitForCommandFence(fence.get()); });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    setVulkanFatalHandler(nullptr);
    EXPECT_FALSE(waited);
    EXPECT_FALSE(fatalCalled);
    EXPECT_EQ(printed, "waitForCommandFence: no submission signals this fence.\n");
    EXPECT_LT(elapsed, std::chrono::seconds(1));
    // A successful submission arms it again, and its wait consumes that.
    EXPECT_TRUE(queue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, fence.get()));
    EXPECT_TRUE(queue->waitForCommandFence(fence.get()));
    captureStderr([&] { EXPECT_FALSE(queue->waitForCommandFence(fence.get())); });
}

// One of volk's function pointers answered from below the back end, as a driver would answer:
// every call through it returns `answer` until the object goes, and is counted.
template <auto& pointer, typename = std::remove_reference_t<decltype(pointer)>>
class DriverAnswer;
template <auto& pointer, typename... Args>
class DriverAnswer<pointer, VkResult(VKAPI_PTR*)(Args...)> {
public:
    explicit DriverAnswer(VkResult answer) : saved(pointer) {
        result = answer;
        calls = 0;
        pointer = &DriverAnswer::call;
    }
    ~DriverAnswer() { pointer = saved; }
    DriverAnswer(const DriverAnswer&) = delete;
    DriverAnswer& operator=(const DriverAnswer&) = delete;
    static inline std::atomic<int> calls{0};

private:
    static VkResult VKAPI_PTR call(Args...) {
        calls++;
        return result;
    }
    static inline VkResult result = VK_SUCCESS;
    std::remove_reference_t<decltype(pointer)> saved;
};

// A window's swap chain on the queue, made and sized on the real driver, for the calls of
// presenting as well as those of submitting.
class LostDeviceTest : public DeviceTest {
public:
    void SetUp() override {
        ASSERT_EQ(quorix_test::start_x11_video(), "");
        ASSERT_EQ(quorix_test::create_window("brevin lost device", 160, 120, SDL_WINDOW_VULKAN, window), "");
        ASSERT_NO_FATAL_FAILURE(DeviceTest::SetUp());
        acquired = device->createCommandSemaphore();
        ASSERT_NE(acquired, nullptr);
        RenderSwapChainDesc desc;
        desc.window = window;
        desc.format = RenderFormat::B8G8R8A8_UNORM;
        desc.imageCount = 2;
        swapChain = queue->createSwapChain(desc);
        ASSERT_NE(swapChain, nullptr);
        ASSERT_TRUE(swapChain->resize());
    }

    void TearDown() override {
        if (queue != nullptr) {
            queue->waitForIdle();
        }
        swapChain.reset();
        acquired.reset();
        DeviceTest::TearDown();
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
    }

    VulkanSwapChain& vulkanSwapChain() { return *static_cast<VulkanSwapChain*>(swapChain.get()); }

    // The table's calls below reach the device's parts from outside the fixture.
    using DeviceTest::device;
    using DeviceTest::fence;
    using DeviceTest::queue;
    using DeviceTest::window;
    std::unique_ptr<RenderCommandSemaphore> acquired;
    std::unique_ptr<RenderSwapChain> swapChain;
};

// A call of a queue or swap chain that may be the first to meet a lost device. `use` makes the
// call through the interface with the driver's function answering `answer`; it gives the calls
// the driver saw. Any other failure than a lost device is handled as before: `otherFailure` and
// the line it prints ("" for none), and what the operation then returns.
struct LostDeviceCase {
    const char* call;
    int (*use)(LostDeviceTest& test, VkResult answer, bool& returned);
    VkResult otherFailure;
    const char* printed;
    bool returnedOnOtherFailure;
};

template <auto& pointer>
int answered(VkResult answer, const std::function<bool()>& operation, bool& returned) {
    DriverAnswer<pointer> driver(answer);
    returned = operation();
    return DriverAnswer<pointer>::calls.load();
}

const std::vector<LostDeviceCase>& lostDeviceCases() {
    static const std::vector<LostDeviceCase> cases = {
        {"vkQueueSubmit",
         [](LostDeviceTest& t, VkResult answer, bool& returned) {
             return answered<vkQueueSubmit>(answer, [&] {
                 return t.queue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, t.fence.get());
             }, returned);
         },
         VK_ERROR_OUT_OF_HOST_MEMORY, "vkQueueSubmit failed with error code 0xFFFFFFFF.\n", false},
        {"vkQueueWaitIdle",
         [](LostDeviceTest& t, VkResult answer, bool& returned) {
             return answered<vkQueueWaitIdle>(answer, [&] {
                 t.queue->waitForIdle();
                 return true;
             }, returned);
         },
         VK_ERROR_OUT_OF_DEVICE_MEMORY, "vkQueueWaitIdle failed with error code 0xFFFFFFFE.\n", true},
        {"vkWaitForFences",
         [](LostDeviceTest& t, VkResult answer, bool& returned) {
             // A real submission carries the fence; only the wait meets the answer.
             if (!t.queue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, t.fence.get())) {
                 return -1;
             }
             const int calls = answered<vkWaitForFences>(answer, [&] {
                 return t.queue->waitForCommandFence(t.fence.get());
             }, returned);
             // The fence the submission signalled serves the next one again.
             t.queue->waitForIdle();
             auto* vkFence = static_cast<VulkanCommandFence*>(t.fence.get());
             vkResetFences(static_cast<VulkanDevice*>(t.device.get())->handle, 1, &vkFence->handle);
             return calls;
         },
         VK_ERROR_OUT_OF_DEVICE_MEMORY, "vkWaitForFences failed with error code 0xFFFFFFFE.\n", false},
        {"vkAcquireNextImageKHR",
         [](LostDeviceTest& t, VkResult answer, bool& returned) {
             uint32_t index = 0;
             return answered<vkAcquireNextImageKHR>(answer, [&] {
                 return t.swapChain->acquireTexture(t.acquired.get(), &index);
             }, returned);
         },
         VK_ERROR_OUT_OF_DATE_KHR, "", false},
        {"vkQueuePresentKHR",
         [](LostDeviceTest& t, VkResult answer, bool& returned) {
             return answered<vkQueuePresentKHR>(answer, [&] { return t.swapChain->present(0, nullptr, 0); },
                                                returned);
         },
         VK_ERROR_OUT_OF_DATE_KHR, "", false},
        {"vkWaitForPresentKHR",
         [](LostDeviceTest& t, VkResult answer, bool& returned) {
             // Pacing by present identifiers with one present pending and one made, as a
             // device with present wait does (lavapipe has none: the answer stands in).
             VulkanSwapChain& chain = t.vulkanSwapChain();
             chain.desc.usePresentWait = true;
             chain.desc.maxPendingPresents = 1;
             chain.presentCount = 1;
             const int calls = answered<vkWaitForPresentKHR>(answer, [&] {
                 t.swapChain->wait();
                 return true;
             }, returned);
             chain.desc.usePresentWait = false;
             chain.desc.maxPendingPresents = 0;
             chain.presentCount = 0;
             return calls;
         },
         VK_TIMEOUT, "", true},
        {"vkCreateSwapchainKHR",
         [](LostDeviceTest& t, VkResult answer, bool& returned) {
             const int calls =
                 answered<vkCreateSwapchainKHR>(answer, [&] { return t.swapChain->resize(); }, returned);
             // Its images lost their views: the next creation makes new ones.
             EXPECT_TRUE(t.swapChain->resize());
             return calls;
         },
         VK_ERROR_SURFACE_LOST_KHR, "vkCreateSwapchainKHR failed with error code 0xC4653600.\n", false},
    };
    return cases;
}

// Whichever call meets a lost device first ends the run through the fatal path and names itself:
// a submission, a present or an acquire that failed and went on would leave a frozen picture.
TEST_F(LostDeviceTest, ALostDeviceMetByAnyQueueOrSwapChainCallIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const LostDeviceCase& c : lostDeviceCases()) {
        const std::string message =
            std::string("The graphics device stopped responding \\(") + c.call + " returned VK_ERROR_DEVICE_LOST\\)\\.";
        EXPECT_DEATH(
            {
                bool returned = false;
                c.use(*this, VK_ERROR_DEVICE_LOST, returned);
            },
            message)
            << c.call;
    }
}

// Every other failure of the same calls keeps its handling: its line on standard error where the
// call has one (submission, the queue and fence waits, swap-chain creation), a false result that
// asks for the swap chain's re-creation, nothing at all for the pacing wait; none ends the run.
TEST_F(LostDeviceTest, OtherFailuresOfTheSameCallsKeepTheirHandling) {
    static std::atomic<int> fatalCalls;
    setVulkanFatalHandler([](const char*) { fatalCalls++; });
    for (const LostDeviceCase& c : lostDeviceCases()) {
        fatalCalls = 0;
        bool returned = !c.returnedOnOtherFailure;
        int calls = 0;
        const std::string printed = captureStderr([&] { calls = c.use(*this, c.otherFailure, returned); });
        EXPECT_EQ(calls, 1) << c.call << ": the operation reaches the call once";
        EXPECT_EQ(printed, c.printed) << c.call;
        EXPECT_EQ(returned, c.returnedOnOtherFailure) << c.call;
        EXPECT_EQ(fatalCalls.load(), 0) << c.call;
    }
    setVulkanFatalHandler(nullptr);
}

}  // namespace
}  // namespace brevin::testing
