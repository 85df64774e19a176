// The swap chain of an SDL window: its surface, the Vulkan swap chain re-created when the drawable
// size or the vertical-sync choice changes, the images wrapped as textures, and presenting under
// the Vulkan queue's mutex.
#include "brevin_vulkan.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <algorithm>
#include <cmath>

namespace brevin {

// Keeps the wanted count within the surface limits. With min 2 and max 8, a wanted 1 gives 2, 10
// gives 8 and 3 stays 3. Taking the larger limit as the upper bound keeps the result from falling
// below minImageCount.
uint32_t VulkanSwapChain::clampImageCount(uint32_t wanted, uint32_t minImageCount, uint32_t maxImageCount) {
    const uint32_t upper = std::max(maxImageCount, minImageCount);
    if (wanted < minImageCount) {
        return minImageCount;
    }
    return wanted > upper ? upper : wanted;
}

VulkanSwapChain::VulkanSwapChain(VulkanCommandQueue* commandQueue, const RenderSwapChainDesc& desc)
    : desc(desc), commandQueue(commandQueue) {
    // The constructor only prepares: it makes the surface and picks the alpha mode, image count,
    // format and present mode. The swap chain itself is created by the first resize.
    VulkanDevice* device = commandQueue->device;
    VulkanInterface* renderInterface = device->renderInterface;
    if (!SDL_Vulkan_CreateSurface(desc.window, renderInterface->handle, &surface)) {
        std::fprintf(stderr, "SDL_Vulkan_CreateSurface failed with error %s.\n", SDL_GetError());
        surface = VK_NULL_HANDLE;
        return;
    }
    VkBool32 presentSupported = VK_FALSE;
    // The queue must be able to present to this surface, because present() submits on that same
    // queue.
    if (VkResult result = vkGetPhysicalDeviceSurfaceSupportKHR(device->physicalDevice, commandQueue->familyIndex,
                                                               surface, &presentSupported);
        result != VK_SUCCESS) {
        reportVulkanError("vkGetPhysicalDeviceSurfaceSupportKHR", result);
        return;
    }
    if (!presentSupported) {
        std::fprintf(stderr, "Command queue does not support present.\n");
        return;
    }
    VkSurfaceCapabilitiesKHR capabilities{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &capabilities);
    // Opaque compositing is preferred and inherit is the fallback; with neither, the swap chain
    // stays unusable.
    if (capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) {
        pickedAlphaFlag = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    } else if (capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR) {
        pickedAlphaFlag = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    } else {
        std::fprintf(stderr, "No known supported alpha compositing mode\n");
        return;
    }
    // Reads the caller's count from the parameter and stores the clamped count in the member.
    this->desc.imageCount =
        clampImageCount(desc.imageCount, capabilities.minImageCount, capabilities.maxImageCount);

    uint32_t formatCount = 0;
    // Each surface query runs twice: first for the count, then to fill a vector of that size.
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &formatCount, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(formatCount);
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &formatCount, formats.data());
    uint32_t modeCount = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &modeCount, nullptr);
    std::vector<VkPresentModeKHR> modes(modeCount);
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &modeCount, modes.data());
    // Remembered so that setVsyncEnabled offers IMMEDIATE only when the surface lists it.
    immediatePresentModeSupported =
        std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_IMMEDIATE_KHR) != modes.end();

    const VkFormat wanted = toVk(desc.format);
    bool found = false;
    // Takes the first surface format whose VkFormat matches exactly, together with its colour
    // space. resize refuses to run while the picked format is VK_FORMAT_UNDEFINED.
    for (const VkSurfaceFormatKHR& format : formats) {
        if (format.format == wanted) {
            pickedSurfaceFormat = format;
            found = true;
            break;
        }
    }
    if (!found) {
        std::fprintf(stderr, "No compatible surface formats were found.\n");
        return;
    }
    // Starts in FIFO, which every Vulkan surface supports, so vsync is on until
    // setVsyncEnabled(false).
    requiredPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    // Only a fully prepared swap chain registers with its queue; any early return above leaves it
    // unregistered.
    commandQueue->swapChains.insert(this);
}

// Views go before the swap chain that owns their images, and the swap chain goes before the
// surface. The wrapped textures do not own their images, so clearing them frees no image.
VulkanSwapChain::~VulkanSwapChain() {
    releaseImageViews();
    releaseSwapChain();
    if (surface != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(commandQueue->device->renderInterface->handle, surface, nullptr);
    }
    commandQueue->swapChains.erase(this);
    textures.clear();
}

std::unique_ptr<RenderSwapChain> VulkanCommandQueue::createSwapChain(const RenderSwapChainDesc& desc) {
    return std::make_unique<VulkanSwapChain>(this, desc);
}

void VulkanSwapChain::getWindowSize(uint32_t& windowWidth, uint32_t& windowHeight) const {
    int w = 0;
    int h = 0;
    // The drawable size is in pixels and can differ from the window size on high-density displays;
    // negative values read as zero.
    SDL_Vulkan_GetDrawableSize(desc.window, &w, &h);
    windowWidth = static_cast<uint32_t>(std::max(w, 0));
    windowHeight = static_cast<uint32_t>(std::max(h, 0));
}

void VulkanSwapChain::releaseImageViews() {
    for (VulkanTexture& texture : textures) {
        texture.releaseImageView();
    }
}

void VulkanSwapChain::releaseSwapChain() {
    if (handle != VK_NULL_HANDLE) {
        vkDestroySwapchainKHR(commandQueue->device->handle, handle, nullptr);
        handle = VK_NULL_HANDLE;
    }
}

// Rebuilds the swap chain at the current drawable size and present mode. It returns true only when
// a new swap chain and its textures exist.
bool VulkanSwapChain::resize() {
    if (surface == VK_NULL_HANDLE || pickedSurfaceFormat.format == VK_FORMAT_UNDEFINED) {
        return false;
    }
    uint32_t newWidth = 0;
    uint32_t newHeight = 0;
    getWindowSize(newWidth, newHeight);
    // A minimised window keeps its old swap chain.
    if (newWidth == 0 || newHeight == 0) {
        return false;
    }
    width = newWidth;
    height = newHeight;
    VulkanDevice* device = commandQueue->device;
    releaseImageViews();
    VkSurfaceCapabilitiesKHR capabilities{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &capabilities);
    // For example, a 4000-pixel-wide drawable on a surface whose maxImageExtent.width is 3840 gets
    // 3840-wide images. The clamped values stay in width and height, so needsResize keeps
    // reporting a change while they differ from the window size.
    width = std::clamp(width, capabilities.minImageExtent.width, capabilities.maxImageExtent.width);
    height = std::clamp(height, capabilities.minImageExtent.height, capabilities.maxImageExtent.height);

    createInfo = {VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    createInfo.surface = surface;
    createInfo.minImageCount = desc.imageCount;
    createInfo.imageFormat = pickedSurfaceFormat.format;
    createInfo.imageColorSpace = pickedSurfaceFormat.colorSpace;
    createInfo.imageExtent = {width, height};
    createInfo.imageArrayLayers = 1;
    createInfo.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                            VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    // Reading a presented picture back (screenshots, tests) needs the images as copy sources.
    if (capabilities.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) {
        createInfo.imageUsage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    }
    createInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    createInfo.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    createInfo.compositeAlpha = pickedAlphaFlag;
    createInfo.presentMode = requiredPresentMode;
    createInfo.clipped = VK_TRUE;
    // Passing the old swap chain lets the driver hand its resources over. The old swap chain is
    // destroyed only after the new one exists, so on failure the old handle stays in use.
    createInfo.oldSwapchain = handle;
    VkSwapchainKHR newHandle = VK_NULL_HANDLE;
    if (VkResult result = vkCreateSwapchainKHR(device->handle, &createInfo, nullptr, &newHandle);
        result != VK_SUCCESS) {
        reportVulkanError("vkCreateSwapchainKHR", result);
        return false;
    }
    // Recorded so that needsResize treats a later vsync change as a reason to rebuild.
    createdPresentMode = requiredPresentMode;
    releaseSwapChain();
    handle = newHandle;

    uint32_t imageCount = 0;
    vkGetSwapchainImagesKHR(device->handle, handle, &imageCount, nullptr);
    // Fewer images than requested is treated as failure, and the new swap chain is dropped.
    if (imageCount < desc.imageCount) {
        releaseSwapChain();
        std::fprintf(stderr, "Image count differs from the texture count.\n");
        return false;
    }
    // Now holds the real count; for example, asking for 2 images and getting 3 makes it 3.
    desc.imageCount = imageCount;
    std::vector<VkImage> images(imageCount);
    if (VkResult result = vkGetSwapchainImagesKHR(device->handle, handle, &imageCount, images.data());
        result != VK_SUCCESS) {
        releaseSwapChain();
        reportVulkanError("vkGetSwapchainImagesKHR", result);
        return false;
    }
    // The old textures' views were released above; the wrappers are replaced by ones for the new
    // images.
    textures.clear();
    // Reserving keeps the vector from reallocating inside the loop, so the reference taken from
    // back() stays valid.
    textures.reserve(imageCount);
    for (uint32_t i = 0; i < imageCount; ++i) {
        textures.emplace_back(device, images[i]);
        VulkanTexture& texture = textures.back();
        texture.desc.imageType = RenderImageType::IMAGE_2D;
        texture.desc.width = width;
        texture.desc.height = height;
        texture.desc.depth = 1;
        texture.desc.mipLevels = 1;
        texture.desc.arrayLayers = 1;
        texture.desc.format = desc.format;
        texture.desc.usage = RenderTextureUsage::COLOR_TARGET;
        // Each image is seen through the colour aspect, with one mip and one layer.
        texture.imageSubresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        viewInfo.image = images[i];
        viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
        viewInfo.format = pickedSurfaceFormat.format;
        viewInfo.subresourceRange = texture.imageSubresourceRange;
        if (VkResult result = vkCreateImageView(device->handle, &viewInfo, nullptr, &texture.imageView);
            result != VK_SUCCESS) {
            reportVulkanError("vkCreateImageView", result);
            // A failed view is reported but the loop carries on, leaving that texture with a null
            // view.
            texture.imageView = VK_NULL_HANDLE;
        }
    }
    return true;
}

// True when no swap chain exists yet, the drawable size changed, or the requested present mode
// differs from the one in use.
bool VulkanSwapChain::needsResize() const {
    if (handle == VK_NULL_HANDLE) {
        return true;
    }
    uint32_t windowWidth = 0;
    uint32_t windowHeight = 0;
    getWindowSize(windowWidth, windowHeight);
    return windowWidth != width || windowHeight != height || createdPresentMode != requiredPresentMode;
}

void VulkanSwapChain::setVsyncEnabled(bool vsyncEnabled) {
    // Turning vsync off selects IMMEDIATE only where it is supported; otherwise FIFO stays. The
    // change takes effect at the next resize.
    requiredPresentMode = (vsyncEnabled || !immediatePresentModeSupported) ? VK_PRESENT_MODE_FIFO_KHR
                                                                           : VK_PRESENT_MODE_IMMEDIATE_KHR;
}

bool VulkanSwapChain::isVsyncEnabled() const {
    // Reports the mode in use, not the requested one; MAILBOX counts as vsync.
    return createdPresentMode == VK_PRESENT_MODE_MAILBOX_KHR || createdPresentMode == VK_PRESENT_MODE_FIFO_KHR;
}

bool VulkanSwapChain::isEmpty() const {
    return handle == VK_NULL_HANDLE || width == 0 || height == 0;
}

bool VulkanSwapChain::acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) {
    // UINT64_MAX waits without a timeout. The semaphore is signalled when the image is ready, and
    // no fence is used.
    const VkSemaphore semaphore = static_cast<VulkanCommandSemaphore*>(signalSemaphore)->handle;
    VkResult result = vkAcquireNextImageKHR(commandQueue->device->handle, handle, UINT64_MAX, semaphore,
                                            VK_NULL_HANDLE, textureIndex);
    // Any other failure (out of date, a lost surface) the caller mends by re-creating the swap
    // chain; a lost device no re-creation mends.
    handleDeviceLost("vkAcquireNextImageKHR", result);
    // A suboptimal image is still acquired and usable, so it counts as success.
    return result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR;
}

bool VulkanSwapChain::present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores,
                              uint32_t waitSemaphoreCount) {
    // The thread-local vector keeps its capacity between calls, so a thread that presents every
    // frame does not allocate each time.
    thread_local std::vector<VkSemaphore> semaphores;
    semaphores.clear();
    for (uint32_t i = 0; i < waitSemaphoreCount; ++i) {
        semaphores.push_back(static_cast<VulkanCommandSemaphore*>(waitSemaphores[i])->handle);
    }
    VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    info.waitSemaphoreCount = waitSemaphoreCount;
    info.pWaitSemaphores = semaphores.empty() ? nullptr : semaphores.data();
    info.swapchainCount = 1;
    info.pSwapchains = &handle;
    info.pImageIndices = &textureIndex;
    VkPresentIdKHR presentId{VK_STRUCTURE_TYPE_PRESENT_ID_KHR};
    uint64_t identifier = 0;
    // With present wait, each present carries an id one higher than the last, so wait() can name
    // earlier presents; without it presentCount does not advance.
    if (desc.usePresentWait) {
        identifier = ++presentCount;
        presentId.swapchainCount = 1;
        presentId.pPresentIds = &identifier;
        info.pNext = &presentId;
    }
    VkResult result;
    {
        // vkQueuePresentKHR needs the shared queue externally synchronised, so the mutex is held
        // around that call only.
        std::lock_guard lock(*commandQueue->queue->mutex);
        result = vkQueuePresentKHR(commandQueue->queue->handle, &info);
    }
    handleDeviceLost("vkQueuePresentKHR", result);
    return result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR;
}

void VulkanSwapChain::wait() {
    // There is nothing to wait for when pacing is off, fewer presents than the limit have been
    // made, or the wait function was not loaded. Otherwise, for example, maxPendingPresents 2 with
    // presentCount 10 waits up to 100 ms for present 9, keeping at most two presents in flight.
    if (desc.maxPendingPresents == 0 || presentCount < desc.maxPendingPresents || vkWaitForPresentKHR == nullptr) {
        return;
    }
    // Pacing only: a present still on its way after the limit, or one the surface dropped, is no
    // reason to stop. A lost device is.
    handleDeviceLost("vkWaitForPresentKHR",
                     vkWaitForPresentKHR(commandQueue->device->handle, handle,
                                         presentCount - (desc.maxPendingPresents - 1), 100'000'000ull));
}

// Queries the refresh cycle duration through VK_GOOGLE_display_timing. For example, a refresh
// duration of 16,666,667 ns gives 1e9 / 16,666,667 ≈ 60.0, rounded to 60 Hz; a zero duration
// returns 0.
uint32_t VulkanSwapChain::getRefreshRate() const {
    VkRefreshCycleDurationGOOGLE duration{};
    if (vkGetRefreshCycleDurationGOOGLE == nullptr) {
        reportVulkanError("vkGetRefreshCycleDurationGOOGLE", VK_ERROR_EXTENSION_NOT_PRESENT);
        return 0;
    }
    if (VkResult result = vkGetRefreshCycleDurationGOOGLE(commandQueue->device->handle, handle, &duration);
        result != VK_SUCCESS) {
        reportVulkanError("vkGetRefreshCycleDurationGOOGLE", result);
        return 0;
    }
    if (duration.refreshDuration == 0) {
        return 0;
    }
    return static_cast<uint32_t>(std::llround(1e9 / static_cast<double>(duration.refreshDuration)));
}

}  // namespace brevin
