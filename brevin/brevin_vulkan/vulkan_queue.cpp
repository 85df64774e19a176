// Command queues: many interface queues share the device's few Vulkan queues, spread by load, and
// every Vulkan queue has one mutex held only around submission and present.
#include "brevin_vulkan.h"

#include <cstdio>

namespace brevin {

void VulkanQueueFamily::add(VulkanCommandQueue* commandQueue) {
    if (queues.empty()) {
        return;
    }
    uint32_t best = 0;
    for (uint32_t i = 1; i < queues.size(); ++i) {
        if (queues[i].virtualQueues.size() < queues[best].virtualQueues.size()) {
            best = i;
        }
    }
    VulkanQueue& queue = queues[best];
    if (!queue.mutex) {
        queue.mutex = std::make_unique<std::mutex>();
    }
    commandQueue->queue = &queue;
    commandQueue->queueIndex = best;
    queue.virtualQueues.insert(commandQueue);
}

void VulkanQueueFamily::remove(VulkanCommandQueue* commandQueue) {
    if (commandQueue->queueIndex < queues.size()) {
        queues[commandQueue->queueIndex].virtualQueues.erase(commandQueue);
    }
}

VulkanCommandQueue::VulkanCommandQueue(VulkanDevice* device, RenderCommandListType type)
    : device(device), type(type) {
    switch (type) {
        case RenderCommandListType::COMPUTE: familyIndex = device->computeQueueFamilyIndex; break;
        case RenderCommandListType::COPY: familyIndex = device->copyQueueFamilyIndex; break;
        default: familyIndex = device->graphicsQueueFamilyIndex; break;
    }
    device->queueFamilies[familyIndex].add(this);
}

VulkanCommandQueue::~VulkanCommandQueue() {
    device->queueFamilies[familyIndex].remove(this);
}

std::unique_ptr<RenderCommandQueue> VulkanDevice::createCommandQueue(RenderCommandListType type) {
    return std::make_unique<VulkanCommandQueue>(this, type);
}

VkPipelineStageFlags VulkanCommandQueue::waitStageOf(const RenderCommandList* const* commandLists,
                                                    uint32_t commandListCount) {
    // The waits block the stages the submitted work runs in (a compute decode waits at the compute
    // stage, a copy at transfer); a submission that records nothing waits with every stage.
    VkPipelineStageFlags stages = 0;
    for (uint32_t i = 0; i < commandListCount; ++i) {
        stages |= static_cast<const VulkanCommandList*>(commandLists[i])->usedStages;
    }
    // A copy barrier also opens the host stage for readbacks, which no command of a list waits in.
    stages &= ~VkPipelineStageFlags(VK_PIPELINE_STAGE_HOST_BIT);
    return stages != 0 ? stages : VkPipelineStageFlags(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
}

bool VulkanCommandQueue::executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                                             RenderCommandSemaphore* const* waitSemaphores,
                                             uint32_t waitSemaphoreCount,
                                             RenderCommandSemaphore* const* signalSemaphores,
                                             uint32_t signalSemaphoreCount, RenderCommandFence* signalFence) {
    thread_local std::vector<VkSemaphore> waitHandles;
    thread_local std::vector<VkSemaphore> signalHandles;
    thread_local std::vector<VkCommandBuffer> commandBuffers;
    thread_local std::vector<VkPipelineStageFlags> waitStages;
    waitHandles.clear();
    signalHandles.clear();
    commandBuffers.clear();
    waitStages.clear();
    for (uint32_t i = 0; i < commandListCount; ++i) {
        commandBuffers.push_back(static_cast<const VulkanCommandList*>(commandLists[i])->handle);
    }
    const VkPipelineStageFlags waitStage = waitStageOf(commandLists, commandListCount);
    for (uint32_t i = 0; i < waitSemaphoreCount; ++i) {
        waitHandles.push_back(static_cast<const VulkanCommandSemaphore*>(waitSemaphores[i])->handle);
        waitStages.push_back(waitStage);
    }
    for (uint32_t i = 0; i < signalSemaphoreCount; ++i) {
        signalHandles.push_back(static_cast<const VulkanCommandSemaphore*>(signalSemaphores[i])->handle);
    }
    VkSubmitInfo submitInfo{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submitInfo.waitSemaphoreCount = waitSemaphoreCount;
    submitInfo.pWaitSemaphores = waitHandles.empty() ? nullptr : waitHandles.data();
    submitInfo.pWaitDstStageMask = waitStages.empty() ? nullptr : waitStages.data();
    submitInfo.commandBufferCount = commandListCount;
    submitInfo.pCommandBuffers = commandBuffers.empty() ? nullptr : commandBuffers.data();
    submitInfo.signalSemaphoreCount = signalSemaphoreCount;
    submitInfo.pSignalSemaphores = signalHandles.empty() ? nullptr : signalHandles.data();
    const VkFence fence =
        signalFence != nullptr ? static_cast<const VulkanCommandFence*>(signalFence)->handle : VK_NULL_HANDLE;
    VkResult result;
    {
        std::lock_guard lock(*queue->mutex);
        result = vkQueueSubmit(queue->handle, 1, &submitInfo, fence);
    }
    if (result != VK_SUCCESS) {
        reportVulkanError("vkQueueSubmit", result);
        return false;
    }
    if (signalFence != nullptr) {
        static_cast<VulkanCommandFence*>(signalFence)->submitted = true;
    }
    return true;
}

void VulkanCommandQueue::waitForIdle() {
    std::lock_guard lock(*queue->mutex);
    if (VkResult result = vkQueueWaitIdle(queue->handle); result != VK_SUCCESS) {
        reportVulkanError("vkQueueWaitIdle", result);
    }
}

bool VulkanCommandQueue::waitForCommandFence(RenderCommandFence* fence) {
    auto* vulkanFence = static_cast<VulkanCommandFence*>(fence);
    // A fence no successful submission carries would never be signalled: waiting for it would hang
    // the caller for good over a failure the submission has already reported.
    if (!vulkanFence->submitted) {
        std::fprintf(stderr, "waitForCommandFence: no submission signals this fence.\n");
        return false;
    }
    vulkanFence->submitted = false;
    // No time limit: a slow device (a software driver on a busy machine, a long frame) is not a
    // lost one, and ending the run on a timer turned every such stall into a fatal error. A device
    // that is really gone is reported by the driver, and that ends the run (reportVulkanError).
    VkResult result = vkWaitForFences(device->handle, 1, &vulkanFence->handle, VK_TRUE, UINT64_MAX);
    if (result != VK_SUCCESS) {
        reportVulkanError("vkWaitForFences", result);
        return false;
    }
    vkResetFences(device->handle, 1, &vulkanFence->handle);
    return true;
}

VulkanCommandFence::VulkanCommandFence(VulkanDevice* device) : device(device) {
    VkFenceCreateInfo info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if (VkResult result = vkCreateFence(device->handle, &info, nullptr, &handle); result != VK_SUCCESS) {
        reportVulkanError("vkCreateFence", result);
        handle = VK_NULL_HANDLE;
    }
}

VulkanCommandFence::~VulkanCommandFence() {
    if (handle != VK_NULL_HANDLE) {
        vkDestroyFence(device->handle, handle, nullptr);
    }
}

VulkanCommandSemaphore::VulkanCommandSemaphore(VulkanDevice* device) : device(device) {
    VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    if (VkResult result = vkCreateSemaphore(device->handle, &info, nullptr, &handle); result != VK_SUCCESS) {
        reportVulkanError("vkCreateSemaphore", result);
        handle = VK_NULL_HANDLE;
    }
}

VulkanCommandSemaphore::~VulkanCommandSemaphore() {
    if (handle != VK_NULL_HANDLE) {
        vkDestroySemaphore(device->handle, handle, nullptr);
    }
}

std::unique_ptr<RenderCommandFence> VulkanDevice::createCommandFence() {
    auto fence = std::make_unique<VulkanCommandFence>(this);
    return fence->handle != VK_NULL_HANDLE ? std::move(fence) : nullptr;
}

std::unique_ptr<RenderCommandSemaphore> VulkanDevice::createCommandSemaphore() {
    auto semaphore = std::make_unique<VulkanCommandSemaphore>(this);
    return semaphore->handle != VK_NULL_HANDLE ? std::move(semaphore) : nullptr;
}

}  // namespace brevin
