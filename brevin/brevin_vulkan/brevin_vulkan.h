// The Vulkan back end of the brevin interfaces: the one place of the project that speaks Vulkan.
// Fields are public so that the renderer's Vulkan-specific corners (its overlay) and the tests can
// reach the handles; everyone else goes through the brevin interfaces.
#pragma once

#include <volk.h>

#include <brevin/brevin.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "../memory/gpu_memory.h"

namespace brevin {

class VulkanDevice;
class VulkanCommandQueue;
class VulkanSwapChain;
class VulkanBuffer;
class VulkanTexture;

// One line on stderr for a failed Vulkan or allocator call: "<function> failed with error code 0x%X.\n".
// A lost device is not a line to print and go on from: it goes to handleDeviceLost instead.
void reportVulkanError(const char* function, VkResult result);
// The one check every call that can meet a lost device goes through. VK_ERROR_DEVICE_LOST ends the
// run through the fatal path, naming the call: "The graphics device stopped responding (<function>
// returned VK_ERROR_DEVICE_LOST).\n". Any thread may meet the loss first (a submission, a present,
// a fence wait), and none of them may carry on over it with a frozen picture. True when the result
// was a lost device (reached only when the fatal handler returns), false for any other result.
bool handleDeviceLost(const char* function, VkResult result);

VkFormat toVk(RenderFormat format);
VkImageLayout toImageLayout(RenderTextureLayout layout);
bool isDepthFormat(RenderFormat format);

extern const std::vector<const char*> RequiredInstanceExtensions;
extern const std::vector<const char*> OptionalInstanceExtensions;
extern const std::vector<const char*> RequiredDeviceExtensions;
extern const std::vector<const char*> OptionalDeviceExtensions;

// Validation for tests and developer runs: the product creates its instance without layers.
// With validation on, the Khronos validation layer is enabled and every message of error
// severity goes to onError.
struct VulkanDebugOptions {
    bool validation = false;
    std::function<void(const char* message)> onError;
};
std::unique_ptr<RenderInterface> CreateVulkanInterface(SDL_Window* window, const VulkanDebugOptions& debugOptions);

// What a lost device does: print and end the process. Replaceable for the runtime's own fatal path.
using VulkanFatalHandler = void (*)(const char* message);
void setVulkanFatalHandler(VulkanFatalHandler handler);
void vulkanFatal(const char* message);

// Device choice, split from the driver so that synthetic device lists can be checked.
struct VulkanPhysicalDeviceCandidate {
    std::string name;
    uint32_t deviceType = 0;  // VkPhysicalDeviceType
};
// Index of the chosen device, or -1 (after printing why) when none is acceptable.
int chooseVulkanPhysicalDevice(const std::vector<VulkanPhysicalDeviceCandidate>& candidates,
                               const std::string& preferredName);

struct VulkanQueueFamilyChoice {
    uint32_t graphics = 0;
    uint32_t compute = 0;
    uint32_t copy = 0;
    std::vector<bool> used;  // one per family: its queues are created
};
VulkanQueueFamilyChoice chooseVulkanQueueFamilies(const std::vector<VkQueueFamilyProperties>& families);
// The queue families a resource is shared between: the distinct families of the choice, in
// graphics, compute, copy order, or none when one family does everything. Buffers and images are
// created concurrent over these, so the copy queue's uploads need no ownership transfer.
std::vector<uint32_t> resourceSharingFamilies(uint32_t graphics, uint32_t compute, uint32_t copy);

// Whether pipeline cache data carries this device's header (Vulkan's header version one with the
// device's vendor, device and cache UUID). Drivers are asked to check the same, but data that
// only looks like theirs is better not handed to them at all.
bool vulkanPipelineCacheFits(const std::vector<uint8_t>& data, const VkPhysicalDeviceProperties& properties);

class VulkanInterface : public RenderInterface {
public:
    VkInstance handle = VK_NULL_HANDLE;
    VkApplicationInfo appInfo{};
    RenderInterfaceFeatures capabilities;
    std::vector<std::string> deviceNames;
    VkDebugUtilsMessengerEXT debugMessenger = VK_NULL_HANDLE;
    VulkanDebugOptions debugOptions;

    VulkanInterface(SDL_Window* window, const VulkanDebugOptions& debugOptions);
    ~VulkanInterface() override;
    std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName) override;
    const std::vector<std::string>& getDeviceNames() const override { return deviceNames; }
    const RenderInterfaceFeatures& getCapabilities() const override { return capabilities; }
    bool isValid() const { return handle != VK_NULL_HANDLE; }
};

class VulkanQueue {
public:
    VkQueue handle = VK_NULL_HANDLE;
    std::unique_ptr<std::mutex> mutex;
    std::set<VulkanCommandQueue*> virtualQueues;
};

class VulkanQueueFamily {
public:
    std::vector<VulkanQueue> queues;
    // Maps the command queue onto the least-loaded Vulkan queue of the family.
    void add(VulkanCommandQueue* commandQueue);
    void remove(VulkanCommandQueue* commandQueue);
};

class VulkanDevice : public RenderDevice {
public:
    VkDevice handle = VK_NULL_HANDLE;
    VulkanInterface* renderInterface = nullptr;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties physicalDeviceProperties{};
    std::unique_ptr<memory::Allocator> allocator;
    uint32_t graphicsQueueFamilyIndex = 0;
    uint32_t computeQueueFamilyIndex = 0;
    uint32_t copyQueueFamilyIndex = 0;
    std::vector<uint32_t> sharingFamilies;  // resourceSharingFamilies of the three indices
    std::vector<VkQueueFlags> queueFamilyFlags;  // per Vulkan queue family
    std::vector<VulkanQueueFamily> queueFamilies;
    RenderDeviceFeatures capabilities;
    RenderDeviceInfo description;
    VkPhysicalDeviceRayTracingPipelinePropertiesKHR rayTracingPipelineProperties{};
    VkPhysicalDeviceSampleLocationsPropertiesEXT sampleLocationProperties{};
    std::unique_ptr<VulkanBuffer> nullBuffer;
    bool loadStoreOpNoneSupported = false;
    bool nullDescriptorSupported = false;
    // 8-bit indices: "VK_EXT_index_type_uint8" enabled with its feature; otherwise such index
    // buffers are refused.
    bool indexTypeUint8Supported = false;
    // Timeline semaphores (core in Vulkan 1.2, which every 1.2 device offers): work may wait on a
    // value the host signals after the submission, which a host-set event may not be used for.
    bool timelineSemaphoreSupported = false;
    // Every graphics and compute pipeline is made through this cache (the driver synchronises
    // its use from several threads); loadPipelineCache replaces it before pipelines are made.
    VkPipelineCache pipelineCache = VK_NULL_HANDLE;

    VulkanDevice(VulkanInterface* renderInterface, const std::string& preferredDeviceName);
    ~VulkanDevice() override;
    void release();
    bool isValid() const { return handle != VK_NULL_HANDLE; }
    // The sharing mode and families of every buffer and image this device makes.
    VkSharingMode resourceSharingMode() const {
        return sharingFamilies.empty() ? VK_SHARING_MODE_EXCLUSIVE : VK_SHARING_MODE_CONCURRENT;
    }

    std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) override;
    std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entryPointName,
                                               RenderShaderFormat format) override;
    std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc& desc) override;
    std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) override;
    std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                             const RenderPipeline* previousPipeline) override;
    std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
    std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
        const RenderAccelerationStructureDesc& desc) override;
    std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) override;
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) override;
    std::unique_ptr<RenderCommandFence> createCommandFence() override;
    std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
    std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) override;
    std::unique_ptr<RenderQueryPool> createQueryPool(uint32_t queryCount) override;
    void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo, const RenderBottomLevelASMesh* meshes,
                                   uint32_t meshCount, bool preferFastBuild, bool preferFastTrace) override;
    void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo, const RenderTopLevelASInstance* instances,
                                uint32_t instanceCount, bool preferFastBuild, bool preferFastTrace) override;
    void setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo, const RenderShaderBindingGroups& groups,
                                   const RenderPipeline* pipeline, RenderDescriptorSet** descriptorSets,
                                   uint32_t descriptorSetCount) override;
    const RenderDeviceFeatures& getCapabilities() const override { return capabilities; }
    const RenderDeviceInfo& getDescription() const override { return description; }
    uint32_t getSampleCountsSupported(RenderFormat format) const override;
    bool beginCapture() override { return false; }
    bool endCapture() override { return false; }
    bool loadPipelineCache(const std::vector<uint8_t>& data) override;
    std::vector<uint8_t> getPipelineCacheData() override;
};

class VulkanCommandQueue : public RenderCommandQueue {
public:
    VulkanQueue* queue = nullptr;
    VulkanDevice* device = nullptr;
    uint32_t familyIndex = 0;
    uint32_t queueIndex = 0;
    std::set<VulkanSwapChain*> swapChains;
    RenderCommandListType type = RenderCommandListType::UNKNOWN;

    VulkanCommandQueue(VulkanDevice* device, RenderCommandListType type);
    ~VulkanCommandQueue() override;
    std::unique_ptr<RenderCommandList> createCommandList() override;
    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) override;
    bool executeCommandLists(const RenderCommandList* const* commandLists, uint32_t commandListCount,
                             RenderCommandSemaphore* const* waitSemaphores, uint32_t waitSemaphoreCount,
                             RenderCommandSemaphore* const* signalSemaphores, uint32_t signalSemaphoreCount,
                             RenderCommandFence* signalFence) override;
    bool waitForCommandFence(RenderCommandFence* fence) override;
    void waitForIdle() override;
    // The stages a submission's semaphore waits block: those its command lists use.
    static VkPipelineStageFlags waitStageOf(const RenderCommandList* const* commandLists, uint32_t commandListCount);
};

class VulkanCommandFence : public RenderCommandFence {
public:
    VkFence handle = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    // A successful submission will signal it and no wait has consumed that yet.
    bool submitted = false;
    explicit VulkanCommandFence(VulkanDevice* device);
    ~VulkanCommandFence() override;
};

class VulkanCommandSemaphore : public RenderCommandSemaphore {
public:
    VkSemaphore handle = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    explicit VulkanCommandSemaphore(VulkanDevice* device);
    ~VulkanCommandSemaphore() override;
};

class VulkanPool : public RenderPool {
public:
    memory::Pool* handle = nullptr;
    VulkanDevice* device = nullptr;
    RenderPoolDesc desc;
    VulkanPool(VulkanDevice* device, const RenderPoolDesc& desc);
    ~VulkanPool() override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
};

class VulkanBuffer : public RenderBuffer {
public:
    VkBuffer handle = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    VulkanPool* pool = nullptr;
    memory::Allocation* allocation = nullptr;
    memory::AllocationInfo allocationInfo{};
    RenderBufferDesc desc;
    uint32_t barrierStages = 0;
    VkBufferUsageFlags usageFlags = 0;  // the Vulkan usage it was created with

    VulkanBuffer(VulkanDevice* device, VulkanPool* pool, const RenderBufferDesc& desc);
    ~VulkanBuffer() override;
    void* map(uint32_t subresource, const RenderRange* readRange) override;
    void unmap(uint32_t subresource, const RenderRange* writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string&) override {}
    uint64_t getDeviceAddress() const override;
};

class VulkanBufferFormattedView : public RenderBufferFormattedView {
public:
    VkBufferView handle = VK_NULL_HANDLE;
    VulkanBuffer* buffer = nullptr;
    VulkanBufferFormattedView(VulkanBuffer* buffer, RenderFormat format);
    ~VulkanBufferFormattedView() override;
};

class VulkanTexture : public RenderTexture {
public:
    VkImage handle = VK_NULL_HANDLE;
    VkImageView imageView = VK_NULL_HANDLE;
    VkFormat imageFormat = VK_FORMAT_UNDEFINED;
    VkImageSubresourceRange imageSubresourceRange{};
    VulkanDevice* device = nullptr;
    VulkanPool* pool = nullptr;
    memory::Allocation* allocation = nullptr;
    memory::AllocationInfo allocationInfo{};
    RenderTextureLayout textureLayout = RenderTextureLayout::UNKNOWN;
    uint32_t barrierStages = 0;
    bool ownsImage = false;
    RenderTextureDesc desc;

    VulkanTexture() = default;
    VulkanTexture(VulkanDevice* device, VulkanPool* pool, const RenderTextureDesc& desc);
    // Wraps an image it does not own (a swap-chain image).
    VulkanTexture(VulkanDevice* device, VkImage image);
    ~VulkanTexture() override;
    VulkanTexture(const VulkanTexture&) = delete;
    VulkanTexture& operator=(const VulkanTexture&) = delete;
    VulkanTexture(VulkanTexture&& other) noexcept;
    VulkanTexture& operator=(VulkanTexture&& other) noexcept;
    void createImageView(VkFormat format);
    void fillSubresourceRange();
    void releaseImageView();
    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) override;
    void setName(const std::string&) override {}
};

class VulkanTextureView : public RenderTextureView {
public:
    VkImageView handle = VK_NULL_HANDLE;
    VulkanTexture* texture = nullptr;
    RenderTextureViewDesc desc;
    VulkanTextureView(VulkanTexture* texture, const RenderTextureViewDesc& desc);
    ~VulkanTextureView() override;
};

class VulkanSampler : public RenderSampler {
public:
    VkSampler handle = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    VulkanSampler(VulkanDevice* device, const RenderSamplerDesc& desc);
    ~VulkanSampler() override;
    static VkSamplerCreateInfo translate(const RenderSamplerDesc& desc);
};

class VulkanShader : public RenderShader {
public:
    VkShaderModule handle = VK_NULL_HANDLE;
    std::string entryPointName;
    VulkanDevice* device = nullptr;
    RenderShaderFormat format = RenderShaderFormat::UNKNOWN;
    VulkanShader(VulkanDevice* device, const void* data, uint64_t size, const char* entryPointName,
                 RenderShaderFormat format);
    ~VulkanShader() override;
    void setName(const std::string&) override {}
};

class VulkanQueryPool : public RenderQueryPool {
public:
    VulkanDevice* device = nullptr;
    std::vector<uint64_t> results;
    VkQueryPool handle = VK_NULL_HANDLE;
    VulkanQueryPool(VulkanDevice* device, uint32_t queryCount);
    ~VulkanQueryPool() override;
    void queryResults() override;
    const uint64_t* getResults() const override { return results.data(); }
    uint32_t getCount() const override { return static_cast<uint32_t>(results.size()); }
    // Ticks to nanoseconds in 16.16 fixed point with a 128-bit product.
    static uint64_t ticksToNanoseconds(uint64_t ticks, float timestampPeriod);
};

class VulkanAccelerationStructure : public RenderAccelerationStructure {
public:
    VkAccelerationStructureKHR handle = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    RenderAccelerationStructureLevel level = RenderAccelerationStructureLevel::UNKNOWN;
    VulkanAccelerationStructure(VulkanDevice* device, const RenderAccelerationStructureDesc& desc);
    ~VulkanAccelerationStructure() override;
};

class VulkanDescriptorSetLayout {
public:
    VkDescriptorSetLayout handle = VK_NULL_HANDLE;
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    std::vector<uint32_t> slotRangeStart;
    std::vector<uint32_t> slotBinding;
    VulkanDevice* device = nullptr;
    VulkanDescriptorSetLayout(VulkanDevice* device, const RenderDescriptorSetDesc& desc);
    ~VulkanDescriptorSetLayout();
};

VkDescriptorType toVkDescriptorType(RenderDescriptorRangeType type);

class VulkanDescriptorSet : public RenderDescriptorSet {
public:
    VkDescriptorSet handle = VK_NULL_HANDLE;
    std::unique_ptr<VulkanDescriptorSetLayout> setLayout;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;

    VulkanDescriptorSet(VulkanDevice* device, const RenderDescriptorSetDesc& desc);
    ~VulkanDescriptorSet() override;
    void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                   const RenderBufferStructuredView* bufferStructuredView,
                   const RenderBufferFormattedView* bufferFormattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                    const RenderTextureView* textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex,
                                  const RenderAccelerationStructure* accelerationStructure) override;
    void setDescriptor(uint32_t descriptorIndex, const VkDescriptorBufferInfo* bufferInfo,
                       const VkDescriptorImageInfo* imageInfo, const VkBufferView* texelBufferView, void* next);
    static VkDescriptorPool createDescriptorPool(VulkanDevice* device,
                                                 const std::unordered_map<VkDescriptorType, uint32_t>& typeCounts,
                                                 bool lastRangeIsVariable);
};

class VulkanPipelineLayout : public RenderPipelineLayout {
public:
    VkPipelineLayout handle = VK_NULL_HANDLE;
    std::vector<VkPushConstantRange> pushConstantRanges;
    std::vector<std::unique_ptr<VulkanDescriptorSetLayout>> setLayouts;
    VulkanDevice* device = nullptr;
    VulkanPipelineLayout(VulkanDevice* device, const RenderPipelineLayoutDesc& desc);
    ~VulkanPipelineLayout() override;
};

VkShaderStageFlags toVkShaderStages(uint32_t stageBits);

class VulkanPipeline : public RenderPipeline {
public:
    enum class Type : uint32_t { Unknown = 0, Compute = 1, Graphics = 2, Raytracing = 3 };
    VulkanDevice* device = nullptr;
    Type type = Type::Unknown;
    VulkanPipeline(VulkanDevice* device, Type type) : device(device), type(type) {}
    void setName(const std::string&) const override {}
    RenderPipelineProgram getProgram(const std::string&) const override { return {}; }
    virtual VkPipeline pipelineHandle() const = 0;
};

class VulkanComputePipeline : public VulkanPipeline {
public:
    VkPipeline handle = VK_NULL_HANDLE;
    VulkanComputePipeline(VulkanDevice* device, const RenderComputePipelineDesc& desc);
    ~VulkanComputePipeline() override;
    VkPipeline pipelineHandle() const override { return handle; }
};

class VulkanGraphicsPipeline : public VulkanPipeline {
public:
    VkPipeline handle = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    // What the pipeline was built with, kept for inspection.
    VkPipelineInputAssemblyStateCreateInfo inputAssembly{};
    VkPipelineRasterizationStateCreateInfo rasterization{};
    uint32_t viewportCount = 0;
    VulkanGraphicsPipeline(VulkanDevice* device, const RenderGraphicsPipelineDesc& desc);
    ~VulkanGraphicsPipeline() override;
    VkPipeline pipelineHandle() const override { return handle; }
    static VkRenderPass createRenderPass(VulkanDevice* device, const VkFormat* colorFormats,
                                         uint32_t colorFormatCount, VkFormat depthFormat,
                                         VkSampleCountFlagBits sampleCount);
    // A sample-location coordinate (-8 to 7) placed in the device's [min, max] range.
    static float sampleLocationCoordinate(int8_t coordinate, float minimum, float maximum);
};

class VulkanRaytracingPipeline : public VulkanPipeline {
public:
    VkPipeline handle = VK_NULL_HANDLE;
    std::unordered_map<std::string, RenderPipelineProgram> programs;
    uint32_t groupCount = 0;
    uint32_t descriptorSetCount = 0;
    VulkanRaytracingPipeline(VulkanDevice* device, const RenderRaytracingPipelineDesc& desc,
                             const RenderPipeline* previousPipeline);
    ~VulkanRaytracingPipeline() override;
    RenderPipelineProgram getProgram(const std::string& name) const override;
    VkPipeline pipelineHandle() const override { return handle; }
};

class VulkanFramebuffer : public RenderFramebuffer {
public:
    VulkanDevice* device = nullptr;
    VkFramebuffer handle = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    std::vector<const VulkanTexture*> colorAttachments;
    const VulkanTexture* depthAttachment = nullptr;
    std::unique_ptr<VulkanTextureView> depthView;
    bool depthAttachmentReadOnly = false;
    uint32_t width = 0;
    uint32_t height = 0;
    VkAttachmentLoadOp depthLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;  // kept for inspection
    uint32_t attachmentCount = 0;

    VulkanFramebuffer(VulkanDevice* device, const RenderFramebufferDesc& desc);
    ~VulkanFramebuffer() override;
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    bool contains(const RenderTexture* texture) const;
};

class VulkanCommandList : public RenderCommandList {
public:
    VkCommandBuffer handle = VK_NULL_HANDLE;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VulkanCommandQueue* commandQueue = nullptr;
    const VulkanFramebuffer* targetFramebuffer = nullptr;
    const VulkanPipelineLayout* activeComputePipelineLayout = nullptr;
    const VulkanPipelineLayout* activeGraphicsPipelineLayout = nullptr;
    const VulkanPipelineLayout* activeRaytracingPipelineLayout = nullptr;
    VkRenderPass activeRenderPass = VK_NULL_HANDLE;
    uint32_t renderPassesBegun = 0;  // since the last begin(), for inspection
    // The pipeline stages the recorded commands and barriers run in, since the last begin(): a
    // semaphore wait before this list blocks exactly these.
    VkPipelineStageFlags usedStages = 0;
    VkPipelineStageFlags queueStages = 0;  // queueStageMask of the queue's family

    explicit VulkanCommandList(VulkanCommandQueue* commandQueue);
    ~VulkanCommandList() override;
    void begin() override;
    void end() override;
    void barriers(uint32_t stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                  const RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount) override;
    void dispatch(uint32_t x, uint32_t y, uint32_t z) override;
    void traceRays(uint32_t width, uint32_t height, uint32_t depth, RenderBufferReference shaderBindingTable,
                   const RenderShaderBindingGroupsInfo& shaderBindingGroupsInfo) override;
    void drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertexLocation,
                       uint32_t startInstanceLocation) override;
    void drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndexLocation,
                              int32_t baseVertexLocation, uint32_t startInstanceLocation) override;
    void setPipeline(const RenderPipeline* pipeline) override;
    void setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setGraphicsRootDescriptor(RenderBufferReference bufferReference, uint32_t rootDescriptorIndex) override;
    void setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) override;
    void setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) override;
    void setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) override;
    void setIndexBuffer(const RenderIndexBufferView* view) override;
    void setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                          const RenderInputSlot* inputSlots) override;
    void setViewports(const RenderViewport* viewports, uint32_t count) override;
    void setScissors(const RenderRect* scissorRects, uint32_t count) override;
    void setFramebuffer(const RenderFramebuffer* framebuffer) override;
    void setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) override;
    void clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects,
                    uint32_t clearRectsCount) override;
    void clearDepthStencil(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                           const RenderRect* clearRects, uint32_t clearRectsCount) override;
    void copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer, uint64_t size) override;
    void copyTextureRegion(const RenderTextureCopyLocation& dstLocation, const RenderTextureCopyLocation& srcLocation,
                           uint32_t dstX, uint32_t dstY, uint32_t dstZ, const RenderBox* srcBox) override;
    void copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) override;
    void copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) override;
    void resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                              const RenderTexture* srcTexture, const RenderRect* srcRect,
                              RenderResolveMode resolveMode) override;
    void buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                            RenderBufferReference scratchBuffer,
                            const RenderBottomLevelASBuildInfo& buildInfo) override;
    void buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                         RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                         const RenderTopLevelASBuildInfo& buildInfo) override;
    void setName(const std::string&) override {}
    void resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex, uint32_t queryCount) override;
    void writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) override;
    void discardTexture(const RenderTexture*) override {}

    void checkActiveRenderPass();
    void endActiveRenderPass();
    // The byte offset and size one push-constant call writes inside its range.
    static void pushConstantSpan(const VkPushConstantRange& range, uint32_t offset, uint32_t size,
                                 uint32_t& byteOffset, uint32_t& byteSize);

private:
    void pushConstants(const VulkanPipelineLayout* layout, VkShaderStageFlags stageMask, uint32_t rangeIndex,
                       const void* data, uint32_t offset, uint32_t size);
    void bindDescriptorSet(VkPipelineBindPoint bindPoint, const VulkanPipelineLayout* layout,
                           RenderDescriptorSet* descriptorSet, uint32_t setIndex);
};

// Barrier stage bits to Vulkan pipeline stages for this device.
VkPipelineStageFlags toStageFlags(const VulkanDevice* device, uint32_t stages);
// The pipeline stages a queue of a family with these flags runs (a transfer-only copy family runs
// transfer and host work only). Barriers and semaphore waits of its lists stay within them.
VkPipelineStageFlags queueStageMask(const VulkanDevice* device, VkQueueFlags familyFlags);
VkImageAspectFlags textureAspect(const VulkanTexture* texture);

class VulkanSwapChain : public RenderSwapChain {
public:
    RenderSwapChainDesc desc;
    VkSwapchainKHR handle = VK_NULL_HANDLE;
    VulkanCommandQueue* commandQueue = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    uint32_t width = 0;
    uint32_t height = 0;
    VkSwapchainCreateInfoKHR createInfo{};
    VkSurfaceFormatKHR pickedSurfaceFormat{};
    VkPresentModeKHR createdPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkPresentModeKHR requiredPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkCompositeAlphaFlagBitsKHR pickedAlphaFlag = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    std::vector<VulkanTexture> textures;
    uint64_t presentCount = 0;
    bool immediatePresentModeSupported = false;

    VulkanSwapChain(VulkanCommandQueue* commandQueue, const RenderSwapChainDesc& desc);
    ~VulkanSwapChain() override;
    bool present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores,
                 uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool resize() override;
    bool needsResize() const override;
    void setVsyncEnabled(bool vsyncEnabled) override;
    bool isVsyncEnabled() const override;
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    RenderTexture* getTexture(uint32_t textureIndex) override { return &textures[textureIndex]; }
    uint32_t getTextureCount() const override { return desc.imageCount; }
    bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) override;
    SDL_Window* getWindow() const override { return desc.window; }
    bool isEmpty() const override;
    uint32_t getRefreshRate() const override;
    void getWindowSize(uint32_t& width, uint32_t& height) const;
    void releaseImageViews();
    void releaseSwapChain();
    // The image count the surface allows for a wanted count.
    static uint32_t clampImageCount(uint32_t wanted, uint32_t minImageCount, uint32_t maxImageCount);
};

}  // namespace brevin
