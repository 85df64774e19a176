// A Vulkan layer for tests of the program users run: it passes every call on to the driver, until
// the test says the device is lost. From then on, the one call the test named answers
// VK_ERROR_DEVICE_LOST without reaching the driver, as a GPU that stopped would answer it first
// from that call. It sits where the loader puts any layer, below everything of the program's own.
//
// QUORIX_TEST_LOSE_DEVICE_CALL: the call (vkQueueSubmit, vkQueuePresentKHR or
// vkAcquireNextImageKHR). QUORIX_TEST_LOSE_DEVICE_WHEN: a file; the device is lost once it
// exists. Without both, the layer changes nothing.
#include <vulkan/vk_layer.h>
#include <vulkan/vulkan.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

PFN_vkGetInstanceProcAddr next_instance_proc;
PFN_vkGetDeviceProcAddr next_device_proc;
PFN_vkQueueSubmit next_queue_submit;
PFN_vkQueuePresentKHR next_queue_present;
PFN_vkAcquireNextImageKHR next_acquire_next_image;

std::atomic<bool> gone{false};

// Whether `call` answers the loss now.
bool lost(const char* call) {
    const char* named = std::getenv("QUORIX_TEST_LOSE_DEVICE_CALL");
    const char* when = std::getenv("QUORIX_TEST_LOSE_DEVICE_WHEN");
    if (named == nullptr || when == nullptr || std::strcmp(named, call) != 0) return false;
    if (!gone.load() && access(when, F_OK) == 0) gone.store(true);
    return gone.load();
}

VKAPI_ATTR VkResult VKAPI_CALL QueueSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* submits, VkFence fence) {
    if (lost("vkQueueSubmit")) return VK_ERROR_DEVICE_LOST;
    return next_queue_submit(queue, count, submits, fence);
}

VKAPI_ATTR VkResult VKAPI_CALL QueuePresentKHR(VkQueue queue, const VkPresentInfoKHR* info) {
    if (lost("vkQueuePresentKHR")) return VK_ERROR_DEVICE_LOST;
    return next_queue_present(queue, info);
}

VKAPI_ATTR VkResult VKAPI_CALL AcquireNextImageKHR(VkDevice device, VkSwapchainKHR swapchain, uint64_t timeout,
                                                   VkSemaphore semaphore, VkFence fence, uint32_t* index) {
    if (lost("vkAcquireNextImageKHR")) return VK_ERROR_DEVICE_LOST;
    return next_acquire_next_image(device, swapchain, timeout, semaphore, fence, index);
}

// The loader's link to the next layer (or the driver) in a create call's chain.
template <typename Info, VkStructureType kType>
Info* chain_link(const void* next) {
    auto* info = static_cast<Info*>(const_cast<void*>(next));
    while (info != nullptr && !(info->sType == kType && info->function == VK_LAYER_LINK_INFO)) {
        info = static_cast<Info*>(const_cast<void*>(info->pNext));
    }
    return info;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo* create_info, const VkAllocationCallbacks* allocator,
                                              VkInstance* instance) {
    auto* link = chain_link<VkLayerInstanceCreateInfo, VK_STRUCTURE_TYPE_LOADER_INSTANCE_CREATE_INFO>(create_info->pNext);
    if (link == nullptr) return VK_ERROR_INITIALIZATION_FAILED;
    const PFN_vkGetInstanceProcAddr next = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
    link->u.pLayerInfo = link->u.pLayerInfo->pNext;
    const auto create = reinterpret_cast<PFN_vkCreateInstance>(next(VK_NULL_HANDLE, "vkCreateInstance"));
    const VkResult result = create(create_info, allocator, instance);
    if (result == VK_SUCCESS) next_instance_proc = next;
    return result;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice physical, const VkDeviceCreateInfo* create_info,
                                            const VkAllocationCallbacks* allocator, VkDevice* device) {
    auto* link = chain_link<VkLayerDeviceCreateInfo, VK_STRUCTURE_TYPE_LOADER_DEVICE_CREATE_INFO>(create_info->pNext);
    if (link == nullptr) return VK_ERROR_INITIALIZATION_FAILED;
    const PFN_vkGetInstanceProcAddr next_instance = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
    const PFN_vkGetDeviceProcAddr next_device = link->u.pLayerInfo->pfnNextGetDeviceProcAddr;
    link->u.pLayerInfo = link->u.pLayerInfo->pNext;
    const auto create = reinterpret_cast<PFN_vkCreateDevice>(next_instance(VK_NULL_HANDLE, "vkCreateDevice"));
    const VkResult result = create(physical, create_info, allocator, device);
    if (result != VK_SUCCESS) return result;
    next_device_proc = next_device;
    next_queue_submit = reinterpret_cast<PFN_vkQueueSubmit>(next_device(*device, "vkQueueSubmit"));
    next_queue_present = reinterpret_cast<PFN_vkQueuePresentKHR>(next_device(*device, "vkQueuePresentKHR"));
    next_acquire_next_image = reinterpret_cast<PFN_vkAcquireNextImageKHR>(next_device(*device, "vkAcquireNextImageKHR"));
    return result;
}

// This layer's own function for `name`, or null.
PFN_vkVoidFunction own(const char* name) {
    struct Entry {
        const char* name;
        PFN_vkVoidFunction function;
    };
    static const Entry entries[] = {
        {"vkCreateInstance", reinterpret_cast<PFN_vkVoidFunction>(CreateInstance)},
        {"vkCreateDevice", reinterpret_cast<PFN_vkVoidFunction>(CreateDevice)},
        {"vkQueueSubmit", reinterpret_cast<PFN_vkVoidFunction>(QueueSubmit)},
        {"vkQueuePresentKHR", reinterpret_cast<PFN_vkVoidFunction>(QueuePresentKHR)},
        {"vkAcquireNextImageKHR", reinterpret_cast<PFN_vkVoidFunction>(AcquireNextImageKHR)},
    };
    for (const Entry& entry : entries) {
        if (std::strcmp(entry.name, name) == 0) return entry.function;
    }
    return nullptr;
}

} // namespace

extern "C" {

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vkGetDeviceProcAddr(VkDevice device, const char* name);

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vkGetInstanceProcAddr(VkInstance instance, const char* name) {
    if (std::strcmp(name, "vkGetInstanceProcAddr") == 0) return reinterpret_cast<PFN_vkVoidFunction>(vkGetInstanceProcAddr);
    if (std::strcmp(name, "vkGetDeviceProcAddr") == 0) return reinterpret_cast<PFN_vkVoidFunction>(vkGetDeviceProcAddr);
    if (const PFN_vkVoidFunction function = own(name)) return function;
    return next_instance_proc != nullptr ? next_instance_proc(instance, name) : nullptr;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vkGetDeviceProcAddr(VkDevice device, const char* name) {
    if (std::strcmp(name, "vkGetDeviceProcAddr") == 0) return reinterpret_cast<PFN_vkVoidFunction>(vkGetDeviceProcAddr);
    if (std::strcmp(name, "vkCreateDevice") != 0 && std::strcmp(name, "vkCreateInstance") != 0) {
        if (const PFN_vkVoidFunction function = own(name)) return function;
    }
    return next_device_proc != nullptr ? next_device_proc(device, name) : nullptr;
}

} // extern "C"
