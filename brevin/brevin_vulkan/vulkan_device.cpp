// The root of the Vulkan back end: the instance for a window, the choice of physical device,
// the logical device with its queues and memory allocator, and the device's feature record.
#include "brevin_vulkan.h"

#include <SDL2/SDL_vulkan.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace brevin {

// Sets up the Vulkan back end from an SDL window: VulkanInterface loads the loader through volk,
// checks instance extensions, creates the instance and optional debug messenger, and records the
// names of the physical devices. VulkanDevice, built through createDevice, picks a physical device
// and checks its extensions. It queries optional features through a pNext chain, then relinks into
// a creation chain only the features actually reported. It then creates the logical device with
// its queues, pipeline cache and memory allocator, and fills the capabilities record. Free helpers
// handle format and layout translation, device and queue-family choice, pipeline-cache validation
// and error reporting through a replaceable fatal handler.
const std::vector<const char*> RequiredInstanceExtensions = {VK_KHR_SURFACE_EXTENSION_NAME};
// Empty, so the instance constructor never adds an optional instance extension.
const std::vector<const char*> OptionalInstanceExtensions = {};
// Device creation stops with an error if the chosen physical device lacks any extension listed
// here.
const std::vector<const char*> RequiredDeviceExtensions = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
// Each of these that the device reports is enabled at device creation, whether or not its feature
// structure ends up in the creation chain.
const std::vector<const char*> OptionalDeviceExtensions = {
    "VK_EXT_descriptor_indexing", "VK_EXT_scalar_block_layout", "VK_EXT_robustness2",
    "VK_KHR_buffer_device_address", "VK_KHR_sampler_mirror_clamp_to_edge", "VK_KHR_acceleration_structure",
    "VK_KHR_ray_tracing_pipeline", "VK_KHR_pipeline_library", "VK_KHR_deferred_host_operations",
    "VK_EXT_sample_locations", "VK_EXT_load_store_op_none", "VK_KHR_present_id", "VK_KHR_present_wait",
    "VK_GOOGLE_display_timing", "VK_KHR_portability_subset",
    // 8-bit index buffers; without it they are refused.
    "VK_EXT_index_type_uint8"};

// Device loss goes to the fatal handler; any other failure is printed with the result as unsigned
// hex, so VK_ERROR_OUT_OF_HOST_MEMORY (-1) prints as 0xFFFFFFFF.
void reportVulkanError(const char* function, VkResult result) {
    // Returning here keeps a device-lost error from also being printed, in case an installed fatal
    // handler returns.
    if (handleDeviceLost(function, result)) {
        return;
    }
    std::fprintf(stderr, "%s failed with error code 0x%X.\n", function, static_cast<uint32_t>(result));
}

// Returns true only for VK_ERROR_DEVICE_LOST, after passing a message to vulkanFatal; callers use
// the result to skip their own reporting.
bool handleDeviceLost(const char* function, VkResult result) {
    if (result != VK_ERROR_DEVICE_LOST) {
        return false;
    }
    char message[192];
    // snprintf truncates the message to fit the 192-byte buffer if the function name is very long.
    std::snprintf(message, sizeof message,
                  "The graphics device stopped responding (%s returned VK_ERROR_DEVICE_LOST).\n", function);
    vulkanFatal(message);
    return true;
}

namespace {

// The default handler prints, flushes stderr so the text is not lost, and then aborts, so it never
// returns.
void defaultFatal(const char* message) {
    std::fprintf(stderr, "%s", message);
    std::fflush(stderr);
    std::abort();
}

// Shared by every caller of vulkanFatal; setVulkanFatalHandler swaps it.
VulkanFatalHandler fatalHandler = defaultFatal;

// Read only by toVk: RenderFormat value n maps to entry n - 1, so the table's 74 entries cover
// values 1 to 74.
constexpr VkFormat formatTable[74] = {
    VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_UINT,
    VK_FORMAT_R32G32B32A32_SINT, VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32B32_UINT,
    VK_FORMAT_R32G32B32_SINT, VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT,
    VK_FORMAT_R16G16B16A16_UNORM, VK_FORMAT_R16G16B16A16_UINT, VK_FORMAT_R16G16B16A16_SNORM,
    VK_FORMAT_R16G16B16A16_SINT, VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_UNDEFINED,
    VK_FORMAT_UNDEFINED, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UINT,
    VK_FORMAT_R8G8B8A8_SNORM, VK_FORMAT_R8G8B8A8_SINT, VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R16G16_SFLOAT,
    VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R16G16_UNORM, VK_FORMAT_R16G16_UINT, VK_FORMAT_R16G16_SNORM,
    VK_FORMAT_R16G16_SINT, VK_FORMAT_R32_SFLOAT, VK_FORMAT_D32_SFLOAT, VK_FORMAT_D32_SFLOAT_S8_UINT,
    VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32_UINT, VK_FORMAT_R32_SINT, VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8_UNORM,
    VK_FORMAT_R8G8_UINT, VK_FORMAT_R8G8_SNORM, VK_FORMAT_R8G8_SINT, VK_FORMAT_R16_SFLOAT, VK_FORMAT_R16_SFLOAT,
    VK_FORMAT_D16_UNORM, VK_FORMAT_R16_UNORM, VK_FORMAT_R16_UINT, VK_FORMAT_R16_SNORM, VK_FORMAT_R16_SINT,
    VK_FORMAT_R8_UNORM, VK_FORMAT_R8_UNORM, VK_FORMAT_R8_UINT, VK_FORMAT_R8_SNORM, VK_FORMAT_R8_SINT,
    VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_BC1_RGBA_SRGB_BLOCK,
    VK_FORMAT_BC2_UNORM_BLOCK, VK_FORMAT_BC2_UNORM_BLOCK, VK_FORMAT_BC2_SRGB_BLOCK, VK_FORMAT_BC3_UNORM_BLOCK,
    VK_FORMAT_BC3_UNORM_BLOCK, VK_FORMAT_BC3_SRGB_BLOCK, VK_FORMAT_BC4_UNORM_BLOCK, VK_FORMAT_BC4_UNORM_BLOCK,
    VK_FORMAT_BC4_SNORM_BLOCK, VK_FORMAT_BC5_UNORM_BLOCK, VK_FORMAT_BC5_UNORM_BLOCK, VK_FORMAT_BC5_SNORM_BLOCK,
    VK_FORMAT_BC6H_UFLOAT_BLOCK, VK_FORMAT_BC6H_UFLOAT_BLOCK, VK_FORMAT_BC6H_SFLOAT_BLOCK,
    VK_FORMAT_BC7_UNORM_BLOCK, VK_FORMAT_BC7_UNORM_BLOCK, VK_FORMAT_BC7_SRGB_BLOCK,
};

// Scores of the Vulkan device types (OTHER, INTEGRATED, DISCRETE, VIRTUAL, CPU).
constexpr uint32_t deviceTypeScore[5] = {0, 3, 4, 2, 1};

// Exact, case-sensitive match through std::string == const char*; an empty list gives false.
bool contains(const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The messenger created in the instance constructor also reports warnings, but only error-severity
// messages reach debugOptions.onError, and only when that callback is set.
VKAPI_ATTR VkBool32 VKAPI_CALL debugCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                             VkDebugUtilsMessageTypeFlagsEXT,
                                             const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
    // pUserData is the VulkanInterface passed at messenger creation, so this relies on the
    // interface outliving the messenger, which its destructor ensures.
    auto* renderInterface = static_cast<VulkanInterface*>(user);
    if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) && renderInterface->debugOptions.onError) {
        // A null pMessage is passed on as an empty string, so onError always gets a valid C
        // string.
        renderInterface->debugOptions.onError(data->pMessage != nullptr ? data->pMessage : "");
    }
    // VK_FALSE tells the validation layer not to abort the Vulkan call that raised the message.
    return VK_FALSE;
}

}  // namespace

void setVulkanFatalHandler(VulkanFatalHandler handler) {
    // Passing null restores the default print-and-abort handler, so fatalHandler is never null.
    fatalHandler = handler != nullptr ? handler : defaultFatal;
}

void vulkanFatal(const char* message) {
    fatalHandler(message);
}

// Example: value 1 gives formatTable[0], VK_FORMAT_R32G32B32A32_SFLOAT; value 0 and anything above
// 74 give VK_FORMAT_UNDEFINED without indexing the table.
VkFormat toVk(RenderFormat format) {
    const auto value = static_cast<uint32_t>(format);
    if (value == 0 || value > 74) {
        return VK_FORMAT_UNDEFINED;
    }
    return formatTable[value - 1];
}

// Copy and resolve share the transfer layouts, since both go through transfer operations; any
// value not listed maps to VK_IMAGE_LAYOUT_UNDEFINED.
VkImageLayout toImageLayout(RenderTextureLayout layout) {
    switch (layout) {
        case RenderTextureLayout::GENERAL: return VK_IMAGE_LAYOUT_GENERAL;
        case RenderTextureLayout::SHADER_READ: return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        case RenderTextureLayout::COLOR_WRITE: return VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        case RenderTextureLayout::DEPTH_WRITE: return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        case RenderTextureLayout::DEPTH_READ: return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
        case RenderTextureLayout::COPY_SOURCE:
        case RenderTextureLayout::RESOLVE_SOURCE: return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        case RenderTextureLayout::COPY_DEST:
        case RenderTextureLayout::RESOLVE_DEST: return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        case RenderTextureLayout::PRESENT: return VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        default: return VK_IMAGE_LAYOUT_UNDEFINED;
    }
}

// Only these three formats count as depth formats; getSampleCountsSupported uses this to choose
// the depth or the color sample-count limit.
bool isDepthFormat(RenderFormat format) {
    return format == RenderFormat::D32_SFLOAT || format == RenderFormat::D32_SFLOAT_S8_UINT ||
           format == RenderFormat::D16_UNORM;
}

int chooseVulkanPhysicalDevice(const std::vector<VulkanPhysicalDeviceCandidate>& candidates,
                               const std::string& preferredName) {
    // Starting at 0 with a strict comparison means a type scoring 0 (OTHER) is never chosen by
    // score, only by matching the preferred name.
    uint32_t bestScore = 0;
    int chosen = -1;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const auto& candidate = candidates[i];
        // Types above 4 are unknown to deviceTypeScore and would index past it, so they are
        // skipped even if their name matches.
        if (candidate.deviceType > 4) {
            continue;
        }
        // An exact name match wins at once and ends the search, overriding any better-scored
        // device seen before or after it.
        if (!preferredName.empty() && candidate.name == preferredName) {
            chosen = static_cast<int>(i);
            break;
        }
        const uint32_t score = deviceTypeScore[candidate.deviceType];
        // On equal scores the earlier device is kept. Example: integrated "A" and discrete "B"
        // give 1 (scores 3 vs 4); with preferredName "A" the result is 0.
        if (score > bestScore) {
            bestScore = score;
            chosen = static_cast<int>(i);
        }
    }
    // -1 results from an empty list or when every candidate is OTHER or unknown with no name
    // match.
    if (chosen < 0) {
        std::fprintf(stderr, "Unable to find a device with the required features.\n");
    }
    return chosen;
}

// Each role gets the family whose flags hold all required bits and have the fewest bits set. Ties
// go to more queues or to a family not yet used. Example: families [G|C|T ×16, C|T ×8, T ×2] give
// graphics 0, compute 1, copy 2.
VulkanQueueFamilyChoice chooseVulkanQueueFamilies(const std::vector<VkQueueFamilyProperties>& families) {
    VulkanQueueFamilyChoice choice;
    // Sized at least 1 so the fallback index 0 can be marked even when the device reports no
    // families.
    choice.used.assign(std::max<size_t>(families.size(), 1), false);
    auto pick = [&](VkQueueFlags required) -> uint32_t {
        int best = -1;
        for (size_t i = 0; i < families.size(); ++i) {
            const VkQueueFlags flags = families[i].queueFlags;
            if ((flags & required) != required) {
                continue;
            }
            if (best < 0) {
                best = static_cast<int>(i);
                continue;
            }
            // Fewer set bits means a more specialized family. This counts every flag bit,
            // including ones not asked for, such as sparse binding.
            const int bits = std::popcount(flags);
            const int bestBits = std::popcount(families[best].queueFlags);
            if (bits < bestBits) {
                best = static_cast<int>(i);
            } else if (bits == bestBits) {
                const bool moreQueues = families[i].queueCount > families[best].queueCount;
                // A tie can move to a family not yet used by an earlier role, which spreads
                // graphics, compute and copy over separate families when possible.
                const bool lessUsed = !choice.used[i] && choice.used[best];
                if (moreQueues || lessUsed) {
                    best = static_cast<int>(i);
                }
            }
        }
        // With no matching family the role falls back to family 0, which is still marked used so a
        // queue is created for it.
        const uint32_t index = best < 0 ? 0 : static_cast<uint32_t>(best);
        choice.used[index] = true;
        return index;
    };
    // Order matters: graphics marks its family first, so compute and copy can prefer other
    // families through the not-yet-used tie-break.
    choice.graphics = pick(VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT);
    choice.compute = pick(VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT);
    choice.copy = pick(VK_QUEUE_TRANSFER_BIT);
    return choice;
}

// Lists the distinct families in graphics, compute, copy order. Example: (0, 1, 0) gives {0, 1},
// and (2, 2, 2) gives an empty list, because one family needs no sharing.
std::vector<uint32_t> resourceSharingFamilies(uint32_t graphics, uint32_t compute, uint32_t copy) {
    std::vector<uint32_t> families{graphics};
    for (uint32_t family : {compute, copy}) {
        if (std::find(families.begin(), families.end(), family) == families.end()) {
            families.push_back(family);
        }
    }
    if (families.size() == 1) {
        families.clear();
    }
    return families;
}

// Instance.

VulkanInterface::VulkanInterface(SDL_Window* window, const VulkanDebugOptions& options) : debugOptions(options) {
    // volk must load the Vulkan loader before any vk* call; on failure the constructor returns
    // without an instance.
    if (VkResult result = volkInitialize(); result != VK_SUCCESS) {
        reportVulkanError("volkInitialize", result);
        return;
    }
    // Kept as a member because the device later reads apiVersion from it for the allocator.
    appInfo = {VK_STRUCTURE_TYPE_APPLICATION_INFO};
    appInfo.pApplicationName = "brevin";
    appInfo.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.pEngineName = "brevin";
    appInfo.engineVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.apiVersion = VK_API_VERSION_1_2;

    uint32_t extensionCount = 0;
    // The usual two-call pattern: first the count, then the filled array.
    vkEnumerateInstanceExtensionProperties(nullptr, &extensionCount, nullptr);
    std::vector<VkExtensionProperties> available(extensionCount);
    vkEnumerateInstanceExtensionProperties(nullptr, &extensionCount, available.data());

    std::vector<std::string> required(RequiredInstanceExtensions.begin(), RequiredInstanceExtensions.end());
    // A null window adds no SDL extensions, so only the surface extension is required.
    if (window != nullptr) {
        unsigned int sdlCount = 0;
        if (SDL_Vulkan_GetInstanceExtensions(window, &sdlCount, nullptr)) {
            std::vector<const char*> sdlNames(sdlCount);
            if (SDL_Vulkan_GetInstanceExtensions(window, &sdlCount, sdlNames.data())) {
                for (const char* name : sdlNames) {
                    // SDL's list often repeats VK_KHR_surface, which is already required, so
                    // duplicates are dropped.
                    if (!contains(required, name)) {
                        required.emplace_back(name);
                    }
                }
            }
        }
    }
    std::vector<std::string> missing = required;
    std::vector<std::string> optional;
    bool debugUtilsAvailable = false;
    for (const auto& extension : available) {
        // Each available extension is erased from missing, so whatever is left at the end was
        // never reported.
        missing.erase(std::remove(missing.begin(), missing.end(), extension.extensionName), missing.end());
        for (const char* name : OptionalInstanceExtensions) {
            if (std::strcmp(name, extension.extensionName) == 0) {
                optional.emplace_back(name);
            }
        }
        if (std::strcmp(extension.extensionName, VK_EXT_DEBUG_UTILS_EXTENSION_NAME) == 0) {
            debugUtilsAvailable = true;
        }
    }
    if (!missing.empty()) {
        for (const auto& name : missing) {
            std::fprintf(stderr, "Missing required extension: %s.\n", name.c_str());
        }
        std::fprintf(stderr, "Unable to create instance. Required extensions are missing.\n");
        return;
    }

    std::vector<const char*> names;
    // These pointers refer into required and optional, which must stay unmodified until
    // vkCreateInstance has returned.
    for (const auto& name : required) {
        names.push_back(name.c_str());
    }
    for (const auto& name : optional) {
        names.push_back(name.c_str());
    }
    const char* validationLayer = "VK_LAYER_KHRONOS_validation";
    // Debug utils is enabled only when validation is asked for and the extension exists; the
    // messenger below depends on it.
    const bool withValidation = debugOptions.validation && debugUtilsAvailable;
    if (withValidation) {
        names.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    }
    VkInstanceCreateInfo createInfo{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    createInfo.pApplicationInfo = &appInfo;
    createInfo.enabledExtensionCount = static_cast<uint32_t>(names.size());
    createInfo.ppEnabledExtensionNames = names.data();
    // The validation layer is requested whenever validation is asked for, even if debug utils is
    // unavailable and no messenger will be made.
    if (debugOptions.validation) {
        createInfo.enabledLayerCount = 1;
        createInfo.ppEnabledLayerNames = &validationLayer;
    }
    if (VkResult result = vkCreateInstance(&createInfo, nullptr, &handle); result != VK_SUCCESS) {
        reportVulkanError("vkCreateInstance", result);
        // Reset to null on failure so the destructor skips vkDestroyInstance.
        handle = VK_NULL_HANDLE;
        return;
    }
    // Loads instance-level entry points through volk, so this must come before
    // vkCreateDebugUtilsMessengerEXT and the device enumeration below.
    volkLoadInstance(handle);
    if (withValidation) {
        VkDebugUtilsMessengerCreateInfoEXT messengerInfo{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
        messengerInfo.messageSeverity =
            VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
        messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                    VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                    VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
        messengerInfo.pfnUserCallback = debugCallback;
        // Lets debugCallback reach debugOptions.onError through the user pointer.
        messengerInfo.pUserData = this;
        vkCreateDebugUtilsMessengerEXT(handle, &messengerInfo, nullptr, &debugMessenger);
    }
    capabilities.shaderFormat = RenderShaderFormat::SPIRV;

    uint32_t deviceCount = 0;
    vkEnumeratePhysicalDevices(handle, &deviceCount, nullptr);
    std::vector<VkPhysicalDevice> devices(deviceCount);
    vkEnumeratePhysicalDevices(handle, &deviceCount, devices.data());
    for (VkPhysicalDevice device : devices) {
        VkPhysicalDeviceProperties properties{};
        vkGetPhysicalDeviceProperties(device, &properties);
        // Only the five known device types (values 0 to 4) are named, matching the range
        // chooseVulkanPhysicalDevice accepts.
        if (properties.deviceType <= VK_PHYSICAL_DEVICE_TYPE_CPU) {
            deviceNames.emplace_back(properties.deviceName);
        }
    }
}

VulkanInterface::~VulkanInterface() {
    if (debugMessenger != VK_NULL_HANDLE) {
        // The messenger is a child of the instance, so it is destroyed first.
        vkDestroyDebugUtilsMessengerEXT(handle, debugMessenger, nullptr);
    }
    if (handle != VK_NULL_HANDLE) {
        vkDestroyInstance(handle, nullptr);
    }
}

// An invalid device is destroyed right away, and the caller gets null instead of a half-made
// device.
std::unique_ptr<RenderDevice> VulkanInterface::createDevice(const std::string& preferredDeviceName) {
    auto device = std::make_unique<VulkanDevice>(this, preferredDeviceName);
    if (!device->isValid()) {
        return nullptr;
    }
    return device;
}

// Returns null, destroying the interface, when it did not finish construction, for example when
// extensions are missing.
std::unique_ptr<RenderInterface> CreateVulkanInterface(SDL_Window* window, const VulkanDebugOptions& debugOptions) {
    auto renderInterface = std::make_unique<VulkanInterface>(window, debugOptions);
    if (!renderInterface->isValid()) {
        return nullptr;
    }
    return renderInterface;
}

std::unique_ptr<RenderInterface> CreateVulkanInterface(SDL_Window* window) {
    return CreateVulkanInterface(window, VulkanDebugOptions{});
}

// Device.

VulkanDevice::VulkanDevice(VulkanInterface* renderInterface, const std::string& preferredDeviceName)
    : renderInterface(renderInterface) {
    uint32_t deviceCount = 0;
    // Physical devices are enumerated again here rather than reusing the interface's deviceNames,
    // because handles are needed.
    vkEnumeratePhysicalDevices(renderInterface->handle, &deviceCount, nullptr);
    if (deviceCount == 0) {
        std::fprintf(stderr, "Unable to find devices that support Vulkan.\n");
        return;
    }
    std::vector<VkPhysicalDevice> devices(deviceCount);
    vkEnumeratePhysicalDevices(renderInterface->handle, &deviceCount, devices.data());
    std::vector<VulkanPhysicalDeviceCandidate> candidates;
    std::vector<VkPhysicalDeviceProperties> allProperties(deviceCount);
    for (uint32_t i = 0; i < deviceCount; ++i) {
        vkGetPhysicalDeviceProperties(devices[i], &allProperties[i]);
        // Candidates keep enumeration order, so the index from chooseVulkanPhysicalDevice also
        // indexes devices and allProperties.
        candidates.push_back({allProperties[i].deviceName, static_cast<uint32_t>(allProperties[i].deviceType)});
    }
    const int chosen = chooseVulkanPhysicalDevice(candidates, preferredDeviceName);
    if (chosen < 0) {
        return;
    }
    physicalDevice = devices[chosen];
    {
        const auto& properties = allProperties[chosen];
        description.name = properties.deviceName;
        const auto type = static_cast<uint32_t>(properties.deviceType);
        // The cast carries the Vulkan type numbers 1 to 4 across unchanged; OTHER (0) and anything
        // else become UNKNOWN.
        description.kind = (type >= 1 && type <= 4) ? static_cast<RenderDeviceKind>(type) : RenderDeviceKind::UNKNOWN;
        description.vendorId = properties.vendorID;
        description.driverVersion = properties.driverVersion;
    }

    uint32_t extensionCount = 0;
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, nullptr);
    std::vector<VkExtensionProperties> available(extensionCount);
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, available.data());
    std::vector<std::string> missing(RequiredDeviceExtensions.begin(), RequiredDeviceExtensions.end());
    std::vector<std::string> supported;
    for (const auto& extension : available) {
        // Same approach as for the instance: required names are erased when found, and optional
        // ones are collected in the order the device reports them.
        missing.erase(std::remove(missing.begin(), missing.end(), extension.extensionName), missing.end());
        for (const char* name : OptionalDeviceExtensions) {
            if (std::strcmp(name, extension.extensionName) == 0) {
                supported.emplace_back(name);
            }
        }
    }
    if (!missing.empty()) {
        for (const auto& name : missing) {
            std::fprintf(stderr, "Missing required extension: %s.\n", name.c_str());
        }
        std::fprintf(stderr, "Unable to create device. Required extensions are missing.\n");
        return;
    }
    auto has = [&](const char* name) { return contains(supported, name); };

    vkGetPhysicalDeviceProperties(physicalDevice, &physicalDeviceProperties);

    VkPhysicalDeviceDescriptorIndexingFeatures indexingFeatures{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DESCRIPTOR_INDEXING_FEATURES};
    VkPhysicalDeviceScalarBlockLayoutFeatures scalarFeatures{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SCALAR_BLOCK_LAYOUT_FEATURES};
    VkPhysicalDevicePresentIdFeaturesKHR presentIdFeatures{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_ID_FEATURES_KHR};
    VkPhysicalDevicePresentWaitFeaturesKHR presentWaitFeatures{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PRESENT_WAIT_FEATURES_KHR};
    VkPhysicalDeviceRobustness2FeaturesEXT robustnessFeatures{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT};
    VkPhysicalDeviceBufferDeviceAddressFeatures addressFeatures{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES};
    VkPhysicalDevicePortabilitySubsetFeaturesKHR portabilityFeatures{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PORTABILITY_SUBSET_FEATURES_KHR};
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rtPipelineFeatures{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR};
    VkPhysicalDeviceAccelerationStructureFeaturesKHR accelerationFeatures{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    VkPhysicalDeviceIndexTypeUint8FeaturesEXT uint8Features{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_INDEX_TYPE_UINT8_FEATURES_EXT};
    VkPhysicalDeviceTimelineSemaphoreFeatures timelineFeatures{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TIMELINE_SEMAPHORE_FEATURES};
    // Uses the physical device's own API version; the timeline-semaphore struct is only chained
    // when it is at least 1.2.
    const bool vulkan12 = physicalDeviceProperties.apiVersion >= VK_API_VERSION_1_2;

    const bool presentWaitPair = has("VK_KHR_present_id") && has("VK_KHR_present_wait");
    const bool rayTracingPair = has("VK_KHR_ray_tracing_pipeline") && has("VK_KHR_acceleration_structure");
    VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    // tail always points at the last pNext slot, so chain appends each structure in call order.
    void** tail = &features.pNext;
    auto chain = [&tail](auto& structure) {
        *tail = &structure;
        tail = &structure.pNext;
    };
    if (has("VK_EXT_descriptor_indexing")) chain(indexingFeatures);
    if (has("VK_EXT_scalar_block_layout")) chain(scalarFeatures);
    // Present id and present wait are chained as a pair, and only when both extensions exist.
    if (presentWaitPair) {
        chain(presentIdFeatures);
        chain(presentWaitFeatures);
    }
    if (has("VK_EXT_robustness2")) chain(robustnessFeatures);
    if (has("VK_KHR_buffer_device_address")) chain(addressFeatures);
    if (has("VK_KHR_portability_subset")) chain(portabilityFeatures);
    // The ray-tracing pipeline and acceleration-structure features are likewise queried only as a
    // pair.
    if (rayTracingPair) {
        chain(rtPipelineFeatures);
        chain(accelerationFeatures);
    }
    if (has("VK_EXT_index_type_uint8")) chain(uint8Features);
    if (vulkan12) chain(timelineFeatures);
    // Fills every chained structure in one call. The chain is still threaded through their pNext
    // fields, so it must be complete before link below rewrites them.
    vkGetPhysicalDeviceFeatures2(physicalDevice, &features);

    VkPhysicalDeviceProperties2 properties2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    // Assigning with only sType zeroes the other fields, so when the extension is absent
    // sampleLocationSampleCounts stays 0 and the capability reads false.
    rayTracingPipelineProperties = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR};
    sampleLocationProperties = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SAMPLE_LOCATIONS_PROPERTIES_EXT};
    if (rayTracingPair) {
        properties2.pNext = &rayTracingPipelineProperties;
        // Each query sets properties2.pNext to a single structure, so the ray-tracing and
        // sample-location properties are fetched by separate calls.
        vkGetPhysicalDeviceProperties2(physicalDevice, &properties2);
    }
    if (has("VK_EXT_sample_locations")) {
        properties2.pNext = &sampleLocationProperties;
        vkGetPhysicalDeviceProperties2(physicalDevice, &properties2);
    }
    // These are stored as members, so they are left pointing at nothing rather than at whatever
    // the query left there.
    rayTracingPipelineProperties.pNext = nullptr;
    sampleLocationProperties.pNext = nullptr;

    // The creation chain holds only features that are really there.
    void* createChain = nullptr;
    // Prepends: each linked structure points at the previous head. This overwrites the pNext used
    // in the query chain, which is why linking comes after vkGetPhysicalDeviceFeatures2.
    auto link = [&createChain](auto& structure) {
        structure.pNext = createChain;
        createChain = &structure;
    };
    // Ray tracing counts only when both extensions exist and both core feature bits came back
    // true.
    const bool rayTracing = rayTracingPair && rtPipelineFeatures.rayTracingPipeline &&
                            accelerationFeatures.accelerationStructure;
    // All three descriptor-indexing bits are needed; a device with only some of them does not get
    // indexingFeatures in the creation chain.
    const bool descriptorIndexing = has("VK_EXT_descriptor_indexing") &&
                                    indexingFeatures.descriptorBindingPartiallyBound &&
                                    indexingFeatures.descriptorBindingVariableDescriptorCount &&
                                    indexingFeatures.runtimeDescriptorArray;
    const bool scalarBlockLayout = has("VK_EXT_scalar_block_layout") && scalarFeatures.scalarBlockLayout;
    const bool presentWait = presentWaitPair && presentIdFeatures.presentId && presentWaitFeatures.presentWait;
    nullDescriptorSupported = has("VK_EXT_robustness2") && robustnessFeatures.nullDescriptor;
    const bool bufferDeviceAddress = has("VK_KHR_buffer_device_address") && addressFeatures.bufferDeviceAddress;
    indexTypeUint8Supported = has("VK_EXT_index_type_uint8") && uint8Features.indexTypeUint8;
    timelineSemaphoreSupported = vulkan12 && timelineFeatures.timelineSemaphore;
    if (rayTracing) {
        link(rtPipelineFeatures);
        link(accelerationFeatures);
    }
    if (descriptorIndexing) link(indexingFeatures);
    if (scalarBlockLayout) link(scalarFeatures);
    if (presentWait) {
        link(presentIdFeatures);
        link(presentWaitFeatures);
    }
    if (nullDescriptorSupported) link(robustnessFeatures);
    if (bufferDeviceAddress) link(addressFeatures);
    // The portability structure is linked whenever the extension exists, because the extension is
    // then enabled and its features must be passed along as reported.
    if (has("VK_KHR_portability_subset")) link(portabilityFeatures);
    if (indexTypeUint8Supported) link(uint8Features);
    if (timelineSemaphoreSupported) link(timelineFeatures);

    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, families.data());
    const VulkanQueueFamilyChoice choice = chooseVulkanQueueFamilies(families);
    // queueFamilyFlags records the flags of every family, used or not, in the device's order.
    queueFamilyFlags.clear();
    for (const VkQueueFamilyProperties& family : families) {
        queueFamilyFlags.push_back(family.queueFlags);
    }
    graphicsQueueFamilyIndex = choice.graphics;
    computeQueueFamilyIndex = choice.compute;
    copyQueueFamilyIndex = choice.copy;
    // Empty when all three roles share one family.
    sharingFamilies = resourceSharingFamilies(choice.graphics, choice.compute, choice.copy);
    queueFamilies.resize(familyCount);
    // Four priorities match the cap of four queues per family below.
    static const float priorities[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<VkDeviceQueueCreateInfo> queueInfos;
    for (uint32_t family = 0; family < familyCount; ++family) {
        if (!choice.used[family]) {
            continue;
        }
        VkDeviceQueueCreateInfo queueInfo{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        queueInfo.queueFamilyIndex = family;
        // Example: a family with 16 queues gets 4, and one with 2 gets 2;
        // queueFamilies[family].queues is sized to match.
        queueInfo.queueCount = std::min(families[family].queueCount, 4u);
        queueInfo.pQueuePriorities = priorities;
        queueInfos.push_back(queueInfo);
        queueFamilies[family].queues.resize(queueInfo.queueCount);
    }

    // Required names come first, then every optional extension found; the c_str pointers stay
    // valid because supported is not modified afterward.
    std::vector<const char*> enabled(RequiredDeviceExtensions.begin(), RequiredDeviceExtensions.end());
    for (const auto& name : supported) {
        enabled.push_back(name.c_str());
    }
    VkDeviceCreateInfo createInfo{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    createInfo.pNext = createChain;
    createInfo.queueCreateInfoCount = static_cast<uint32_t>(queueInfos.size());
    createInfo.pQueueCreateInfos = queueInfos.data();
    createInfo.enabledExtensionCount = static_cast<uint32_t>(enabled.size());
    createInfo.ppEnabledExtensionNames = enabled.data();
    // Every core feature the device reported is enabled as reported, next to the pNext creation
    // chain.
    createInfo.pEnabledFeatures = &features.features;
    if (VkResult result = vkCreateDevice(physicalDevice, &createInfo, nullptr, &handle); result != VK_SUCCESS) {
        reportVulkanError("vkCreateDevice", result);
        // Reset to null on failure so release skips vkDestroyDevice; the constructor stops before
        // the cache, queues and allocator.
        handle = VK_NULL_HANDLE;
        return;
    }

    // An empty cache until a run's saved data is loaded; without one, pipelines are simply made
    // without a cache.
    VkPipelineCacheCreateInfo cacheInfo{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    if (VkResult result = vkCreatePipelineCache(handle, &cacheInfo, nullptr, &pipelineCache); result != VK_SUCCESS) {
        reportVulkanError("vkCreatePipelineCache", result);
        // A failed cache is not fatal: getPipelineCacheData then returns empty data, and
        // loadPipelineCache can still replace it.
        pipelineCache = VK_NULL_HANDLE;
    }

    for (const auto& queueInfo : queueInfos) {
        auto& family = queueFamilies[queueInfo.queueFamilyIndex];
        for (uint32_t i = 0; i < queueInfo.queueCount; ++i) {
            // Queue handles go into the slots sized earlier, one per created queue index.
            vkGetDeviceQueue(handle, queueInfo.queueFamilyIndex, i, &family.queues[i].handle);
        }
    }

    memory::AllocatorCreateInfo allocatorInfo;
    allocatorInfo.physicalDevice = physicalDevice;
    allocatorInfo.device = handle;
    allocatorInfo.instance = renderInterface->handle;
    // The allocator gets the instance's requested API version (1.2), not the device's.
    allocatorInfo.vulkanApiVersion = renderInterface->appInfo.apiVersion;
    allocatorInfo.bufferDeviceAddress = bufferDeviceAddress;
    memory::Allocator::create(allocatorInfo, allocator);

    const auto& memoryProperties = allocator->memoryProperties();
    bool deviceLocalHostVisible = false;
    // dedicatedVideoMemory ends up as the largest device-local heap, not the sum of such heaps.
    for (uint32_t heap = 0; heap < memoryProperties.memoryHeapCount; ++heap) {
        if (memoryProperties.memoryHeaps[heap].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) {
            description.dedicatedVideoMemory =
                std::max<uint64_t>(description.dedicatedVideoMemory, memoryProperties.memoryHeaps[heap].size);
        }
    }
    // Any single memory type that is both device-local and host-visible counts toward unified
    // memory.
    for (uint32_t type = 0; type < memoryProperties.memoryTypeCount; ++type) {
        const VkMemoryPropertyFlags flags = memoryProperties.memoryTypes[type].propertyFlags;
        if ((flags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) && (flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)) {
            deviceLocalHostVisible = true;
        }
    }

    capabilities.geometryShader = features.features.geometryShader;
    capabilities.rayTracing = rayTracing;
    capabilities.descriptorIndexing = descriptorIndexing;
    capabilities.scalarBlockLayout = scalarBlockLayout;
    capabilities.bufferDeviceAddress = bufferDeviceAddress;
    capabilities.presentWait = presentWait;
    capabilities.sampleLocations = sampleLocationProperties.sampleLocationSampleCounts != 0;
    capabilities.samplerMirrorClampToEdge = has("VK_KHR_sampler_mirror_clamp_to_edge");
    capabilities.displayTiming = has("VK_GOOGLE_display_timing");
    capabilities.resolveModes = true;
    capabilities.maxTexture2DSize = physicalDeviceProperties.limits.maxImageDimension2D;
    // The threshold is 0x20000000 bytes (512 MiB): the largest device-local heap must exceed it.
    capabilities.largeVideoMemory = description.dedicatedVideoMemory > 0x20000000ull;
    // Unified memory needs both an integrated GPU and a device-local, host-visible memory type; a
    // discrete GPU with such a type does not qualify.
    capabilities.unifiedMemory = description.kind == RenderDeviceKind::INTEGRATED_GPU && deviceLocalHostVisible;
    capabilities.deviceUploadMemory = capabilities.unifiedMemory;
    loadStoreOpNoneSupported = has("VK_EXT_load_store_op_none");

    // nullBuffer exists only when robustness2 null descriptors are unavailable; with them it stays
    // empty.
    if (!nullDescriptorSupported) {
        nullBuffer = std::make_unique<VulkanBuffer>(
            this, nullptr, RenderBufferDesc{16, RenderMemoryKind::DEVICE, RenderBufferUsage::VERTEX, false});
    }
}

VulkanDevice::~VulkanDevice() {
    release();
}

// Children go before the device: the buffer, then the allocator, then the cache, and finally the
// device. Each handle is nulled, so a second call, as from the destructor, does nothing.
void VulkanDevice::release() {
    nullBuffer.reset();
    allocator.reset();
    if (pipelineCache != VK_NULL_HANDLE) {
        vkDestroyPipelineCache(handle, pipelineCache, nullptr);
        pipelineCache = VK_NULL_HANDLE;
    }
    if (handle != VK_NULL_HANDLE) {
        vkDestroyDevice(handle, nullptr);
        handle = VK_NULL_HANDLE;
    }
}

// Checks the standard version-one cache header against this device. Data shorter than the header,
// empty data included, fails, as does a mismatch in version, vendor, device ID or cache UUID.
bool vulkanPipelineCacheFits(const std::vector<uint8_t>& data, const VkPhysicalDeviceProperties& properties) {
    VkPipelineCacheHeaderVersionOne header{};
    if (data.size() < sizeof(header)) {
        return false;
    }
    // Copied out with memcpy because the byte vector gives no alignment guarantee for the header
    // struct.
    std::memcpy(&header, data.data(), sizeof(header));
    // headerSize must also lie between the struct size and the data length, so a corrupt size
    // field is refused.
    return header.headerSize >= sizeof(header) && header.headerSize <= data.size() &&
           header.headerVersion == VK_PIPELINE_CACHE_HEADER_VERSION_ONE && header.vendorID == properties.vendorID &&
           header.deviceID == properties.deviceID &&
           std::memcmp(header.pipelineCacheUUID, properties.pipelineCacheUUID, VK_UUID_SIZE) == 0;
}

bool VulkanDevice::loadPipelineCache(const std::vector<uint8_t>& data) {
    // Needs a live device; data from another device or driver is refused before Vulkan sees it.
    if (handle == VK_NULL_HANDLE || !vulkanPipelineCacheFits(data, physicalDeviceProperties)) {
        return false;
    }
    VkPipelineCacheCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    info.initialDataSize = data.size();
    info.pInitialData = data.data();
    VkPipelineCache loaded = VK_NULL_HANDLE;
    if (VkResult result = vkCreatePipelineCache(handle, &info, nullptr, &loaded); result != VK_SUCCESS) {
        reportVulkanError("vkCreatePipelineCache", result);
        return false;
    }
    // The old cache is destroyed only after the new one is created, so a failed load leaves the
    // current cache in place.
    if (pipelineCache != VK_NULL_HANDLE) {
        vkDestroyPipelineCache(handle, pipelineCache, nullptr);
    }
    pipelineCache = loaded;
    return true;
}

// Returns empty data when there is no cache, when the size query fails or reports 0, or when four
// attempts all come back VK_INCOMPLETE.
std::vector<uint8_t> VulkanDevice::getPipelineCacheData() {
    if (pipelineCache == VK_NULL_HANDLE) {
        return {};
    }
    // The size may grow between the two calls while other threads make pipelines: asked again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        size_t size = 0;
        if (vkGetPipelineCacheData(handle, pipelineCache, &size, nullptr) != VK_SUCCESS || size == 0) {
            return {};
        }
        std::vector<uint8_t> data(size);
        const VkResult result = vkGetPipelineCacheData(handle, pipelineCache, &size, data.data());
        if (result == VK_SUCCESS) {
            // The second call may write fewer bytes than first reported, so the vector is trimmed
            // to the size actually written.
            data.resize(size);
            return data;
        }
        // VK_INCOMPLETE means the buffer was too small for what the cache holds now; the loop then
        // queries the size again.
        if (result != VK_INCOMPLETE) {
            reportVulkanError("vkGetPipelineCacheData", result);
            return {};
        }
    }
    return {};
}

// Returns a VkSampleCountFlags bit mask from the device limits, for example 1|4 meaning 1 and 4
// samples, chosen by whether the format is one of the three depth formats.
uint32_t VulkanDevice::getSampleCountsSupported(RenderFormat format) const {
    if (isDepthFormat(format)) {
        return physicalDeviceProperties.limits.framebufferDepthSampleCounts;
    }
    return physicalDeviceProperties.limits.framebufferColorSampleCounts;
}

}  // namespace brevin
