// Buffers, textures and their views, memory pools, samplers, shader modules, timestamp query
// pools and acceleration-structure objects.
#include "brevin_vulkan.h"

#include <algorithm>

namespace brevin {

namespace {

// Translates the backend-neutral usage bits into Vulkan buffer usage. Each requested role adds its
// own bit, so a zero usage yields zero flags here; the caller then adds the transfer bits implied
// by the memory kind.
VkBufferUsageFlags toBufferUsage(const VulkanDevice* device, RenderBufferUsageFlags usage) {
    VkBufferUsageFlags flags = 0;
    if (usage & RenderBufferUsage::VERTEX) flags |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (usage & RenderBufferUsage::INDEX) flags |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    if (usage & RenderBufferUsage::STORAGE) flags |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (usage & RenderBufferUsage::UNIFORM) flags |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    // A texel buffer is always usable as a uniform texel buffer, and becomes a storage texel
    // buffer only when STORAGE is requested too. For example, TEXEL|STORAGE gives the uniform
    // texel, storage texel and storage buffer bits.
    if (usage & RenderBufferUsage::TEXEL) {
        flags |= VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
        if (usage & RenderBufferUsage::STORAGE) flags |= VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
    }
    if (usage & RenderBufferUsage::AS_STORAGE) flags |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR;
    if (usage & RenderBufferUsage::AS_BUILD_INPUT)
        flags |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR;
    // The device writes acceleration-structure build scratch memory, so it maps onto the plain
    // storage-buffer bit rather than an acceleration-structure bit.
    if (usage & RenderBufferUsage::AS_SCRATCH) flags |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (usage & RenderBufferUsage::SHADER_BINDING_TABLE) flags |= VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR;
    // The device-address bit is added only when the device reports buffer device addresses and the
    // usage hits a bit in the 0x1E8 mask. getDeviceAddress relies on this bit having been set at
    // creation.
    if (device->capabilities.bufferDeviceAddress && (usage & 0x1E8u)) {
        flags |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    }
    return flags;
}

// Memory kind -> allocation settings and the extra transfer usage it implies.
memory::AllocationCreateInfo memoryKindSettings(RenderMemoryKind kind, VkBufferUsageFlags* extraUsage) {
    memory::AllocationCreateInfo info;
    info.usage = memory::MemoryUsage::AUTO;
    VkBufferUsageFlags extra = 0;
    // DEVICE only prefers device-local memory, so the allocator may fall back to other memory.
    // UPLOAD and READBACK leave the choice to AUTO and steer it with host-access flags.
    // DEVICE_UPLOAD requires memory that is both device-local and host-visible, so it has no
    // fallback.
    switch (kind) {
        case RenderMemoryKind::DEVICE:
            info.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
            // Device buffers get both transfer bits so they can be the target of staging uploads
            // and the source of readback copies.
            extra = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
            break;
        case RenderMemoryKind::UPLOAD:
            info.flags = memory::AllocationCreateFlag::HOST_ACCESS_SEQUENTIAL_WRITE;
            extra = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
            break;
        case RenderMemoryKind::READBACK:
            info.flags = memory::AllocationCreateFlag::HOST_ACCESS_RANDOM;
            extra = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
            break;
        case RenderMemoryKind::DEVICE_UPLOAD:
            info.flags = memory::AllocationCreateFlag::HOST_ACCESS_SEQUENTIAL_WRITE;
            info.requiredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
            extra = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
            break;
        // Unknown kinds keep AUTO usage with no flags and add no transfer usage.
        default: break;
    }
    // extraUsage may be null when a caller wants only the allocation settings.
    if (extraUsage != nullptr) {
        *extraUsage = extra;
    }
    return info;
}

// Picks the view type that covers the whole image. A 1D or 2D image with two or more layers gets
// an array view, so a 2D image with 6 layers gives a 2D array view. 3D images ignore the layer
// count, and unknown types give MAX_ENUM.
VkImageViewType defaultViewType(RenderImageType type, uint32_t arrayLayers) {
    switch (type) {
        case RenderImageType::IMAGE_1D: return arrayLayers >= 2 ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_1D;
        case RenderImageType::IMAGE_2D: return arrayLayers >= 2 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
        case RenderImageType::IMAGE_3D: return VK_IMAGE_VIEW_TYPE_3D;
        default: return VK_IMAGE_VIEW_TYPE_MAX_ENUM;
    }
}

}  // namespace

// Buffers.

VulkanBuffer::VulkanBuffer(VulkanDevice* device, VulkanPool* pool, const RenderBufferDesc& desc)
    : device(device), pool(pool), desc(desc) {
    // Receives the transfer bits the memory kind implies, e.g. TRANSFER_SRC for an UPLOAD buffer.
    VkBufferUsageFlags extraUsage = 0;
    memory::AllocationCreateInfo allocationCreateInfo = memoryKindSettings(desc.memoryKind, &extraUsage);
    // A dedicated buffer gets a memory block of its own instead of a suballocation.
    if (desc.dedicated) {
        allocationCreateInfo.flags |= memory::AllocationCreateFlag::DEDICATED_MEMORY;
    }
    // A buffer made through a pool takes its memory from that pool's blocks.
    if (pool != nullptr) {
        allocationCreateInfo.pool = pool->handle;
    }
    // Combined flags: for example, VERTEX usage on DEVICE memory gives the vertex-buffer bit plus
    // the transfer source and destination bits.
    usageFlags = toBufferUsage(device, desc.usage) | extraUsage;
    VkBufferCreateInfo bufferInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bufferInfo.size = desc.size;
    bufferInfo.usage = usageFlags;
    bufferInfo.sharingMode = device->resourceSharingMode();
    // With sharing families the buffer can be used by several queue families. An empty list passes
    // null with a zero count.
    bufferInfo.queueFamilyIndexCount = static_cast<uint32_t>(device->sharingFamilies.size());
    bufferInfo.pQueueFamilyIndices = device->sharingFamilies.empty() ? nullptr : device->sharingFamilies.data();
    VkResult result;
    // Shader binding tables need their base aligned to shaderGroupBaseAlignment, which an ordinary
    // allocation does not promise. A zero alignment takes the ordinary path.
    if ((desc.usage & RenderBufferUsage::SHADER_BINDING_TABLE) &&
        device->rayTracingPipelineProperties.shaderGroupBaseAlignment != 0) {
        result = device->allocator->createBufferWithAlignment(
            bufferInfo, allocationCreateInfo, device->rayTracingPipelineProperties.shaderGroupBaseAlignment, &handle,
            &allocation, &allocationInfo);
        // The failure is only reported here; the factories below return null while handle is still
        // VK_NULL_HANDLE.
        if (result != VK_SUCCESS) {
            reportVulkanError("vmaCreateBufferWithAlignment", result);
        }
    } else {
        result = device->allocator->createBuffer(bufferInfo, allocationCreateInfo, &handle, &allocation,
                                                 &allocationInfo);
        if (result != VK_SUCCESS) {
            reportVulkanError("vmaCreateBuffer", result);
        }
    }
}

// Frees the buffer and its memory together; a buffer with a null handle frees nothing.
VulkanBuffer::~VulkanBuffer() {
    if (handle != VK_NULL_HANDLE) {
        device->allocator->destroyBuffer(handle, allocation);
    }
}

// Non-coherent memory needs the bytes the host reads invalidated after mapping and the bytes it
// wrote flushed before unmapping. No written range means the whole buffer; no read range means the
// whole of a readback buffer and nothing of the others (invalidating an upload buffer still mapped
// elsewhere could drop writes not yet flushed); an empty range means none.
void* VulkanBuffer::map(uint32_t, const RenderRange* readRange) {
    // Without an allocation there is nothing to map, and the caller gets null just as for a failed
    // vmaMapMemory.
    if (allocation == nullptr) {
        return nullptr;
    }
    void* data = nullptr;
    if (VkResult result = device->allocator->mapMemory(allocation, &data); result != VK_SUCCESS) {
        reportVulkanError("vmaMapMemory", result);
        return nullptr;
    }
    // For example, a null readRange on a 256-byte READBACK buffer invalidates bytes 0 to 256,
    // while the same call on a DEVICE_UPLOAD buffer invalidates nothing.
    const uint64_t begin = readRange != nullptr ? readRange->begin : 0;
    const uint64_t end = readRange != nullptr                           ? readRange->end
                         : desc.memoryKind == RenderMemoryKind::READBACK ? desc.size
                                                                         : 0;
    // A failed invalidation is reported, but the pointer is still returned because the mapping
    // itself succeeded.
    if (end > begin) {
        if (VkResult result = device->allocator->invalidateAllocation(allocation, begin, end - begin);
            result != VK_SUCCESS) {
            reportVulkanError("vmaInvalidateAllocation", result);
        }
    }
    return data;
}

// Each unmap pairs with one successful map. The flush must come before unmapMemory because it
// covers bytes written through the mapping.
void VulkanBuffer::unmap(uint32_t, const RenderRange* writtenRange) {
    if (allocation == nullptr) {
        return;
    }
    const uint64_t begin = writtenRange != nullptr ? writtenRange->begin : 0;
    // For example, writtenRange {16, 80} flushes 64 bytes starting at offset 16, and a null range
    // flushes all desc.size bytes.
    const uint64_t end = writtenRange != nullptr ? writtenRange->end : desc.size;
    if (end > begin) {
        if (VkResult result = device->allocator->flushAllocation(allocation, begin, end - begin);
            result != VK_SUCCESS) {
            reportVulkanError("vmaFlushAllocation", result);
        }
    }
    // Unmapping runs even when the flush failed, which keeps map and unmap calls paired.
    device->allocator->unmapMemory(allocation);
}

// Returns the device address of the start of the buffer. It depends on the device-address usage
// bit, which toBufferUsage adds only for the masked usages on capable devices.
uint64_t VulkanBuffer::getDeviceAddress() const {
    VkBufferDeviceAddressInfo info{VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO};
    info.buffer = handle;
    return vkGetBufferDeviceAddress(device->handle, &info);
}

// The view sees the whole buffer in the given format. If view creation fails, the caller gets null
// instead of an object with a null handle.
std::unique_ptr<RenderBufferFormattedView> VulkanBuffer::createBufferFormattedView(RenderFormat format) {
    auto view = std::make_unique<VulkanBufferFormattedView>(this, format);
    return view->handle != VK_NULL_HANDLE ? std::move(view) : nullptr;
}

// The view keeps a raw pointer to its buffer and uses buffer->device when it is destroyed, so it
// must be destroyed before the buffer.
VulkanBufferFormattedView::VulkanBufferFormattedView(VulkanBuffer* buffer, RenderFormat format) : buffer(buffer) {
    VkBufferViewCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO};
    info.buffer = buffer->handle;
    info.format = toVk(format);
    info.offset = 0;
    // Offset 0 and a range equal to the buffer size make the whole buffer visible as formatted
    // texels.
    info.range = buffer->desc.size;
    if (VkResult result = vkCreateBufferView(buffer->device->handle, &info, nullptr, &handle); result != VK_SUCCESS) {
        reportVulkanError("vkCreateBufferView", result);
        handle = VK_NULL_HANDLE;
    }
}

// Destroys only the view; the buffer stays with its owner.
VulkanBufferFormattedView::~VulkanBufferFormattedView() {
    if (handle != VK_NULL_HANDLE) {
        vkDestroyBufferView(buffer->device->handle, handle, nullptr);
    }
}

// A device-level buffer takes no pool, so the allocator places it freely.
std::unique_ptr<RenderBuffer> VulkanDevice::createBuffer(const RenderBufferDesc& desc) {
    auto buffer = std::make_unique<VulkanBuffer>(this, nullptr, desc);
    return buffer->handle != VK_NULL_HANDLE ? std::move(buffer) : nullptr;
}

// Textures.

VulkanTexture::VulkanTexture(VulkanDevice* device, VulkanPool* pool, const RenderTextureDesc& desc)
    : device(device), pool(pool), ownsImage(true), desc(desc) {
    VkImageCreateInfo imageInfo{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    const auto imageType = static_cast<uint32_t>(desc.imageType);
    // Raw values 1 to 3 shift down by one onto VkImageType 0 to 2 (1D, 2D, 3D); any other value
    // becomes MAX_ENUM.
    imageInfo.imageType = (imageType >= 1 && imageType <= 3) ? static_cast<VkImageType>(imageType - 1)
                                                             : VK_IMAGE_TYPE_MAX_ENUM;
    imageInfo.format = toVk(desc.format);
    imageInfo.extent = {desc.width, desc.height, desc.depth};
    imageInfo.mipLevels = desc.mipLevels;
    imageInfo.arrayLayers = desc.arrayLayers;
    // sampleCount is used as the flag bit itself, so it must be a power of two such as 1, 4 or 8.
    imageInfo.samples = static_cast<VkSampleCountFlagBits>(desc.multisampling.sampleCount);
    switch (desc.tiling) {
        case RenderTiling::OPTIMAL: imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL; break;
        case RenderTiling::LINEAR: imageInfo.tiling = VK_IMAGE_TILING_LINEAR; break;
        default: imageInfo.tiling = VK_IMAGE_TILING_MAX_ENUM; break;
    }
    // Every owned texture can be copied to and from, and sampled, whatever usage was asked for;
    // the usage bits only add attachment and storage roles.
    imageInfo.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (desc.usage & RenderTextureUsage::COLOR_TARGET) imageInfo.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (desc.usage & RenderTextureUsage::DEPTH_TARGET) imageInfo.usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (desc.usage & RenderTextureUsage::STORAGE) imageInfo.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    if (desc.usage & RenderTextureUsage::CUBE_COMPATIBLE) imageInfo.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    // Custom sample locations are made compatible only for depth images, so this flag is set only
    // when both are requested.
    if (desc.multisampling.sampleLocationsEnabled && (desc.usage & RenderTextureUsage::DEPTH_TARGET)) {
        imageInfo.flags |= VK_IMAGE_CREATE_SAMPLE_LOCATIONS_COMPATIBLE_DEPTH_BIT_EXT;
    }
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    imageInfo.sharingMode = device->resourceSharingMode();
    imageInfo.queueFamilyIndexCount = static_cast<uint32_t>(device->sharingFamilies.size());
    imageInfo.pQueueFamilyIndices = device->sharingFamilies.empty() ? nullptr : device->sharingFamilies.data();
    // The format is recorded before creation so that the default view and later users see the same
    // Vulkan format.
    imageFormat = imageInfo.format;
    // The range must be filled before createImageView, which copies it into the view.
    fillSubresourceRange();

    memory::AllocationCreateInfo allocationCreateInfo;
    // Texture memory prefers device-local heaps but does not require them; a pool, when given,
    // decides which blocks the memory comes from.
    allocationCreateInfo.usage = memory::MemoryUsage::UNKNOWN;
    allocationCreateInfo.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    allocationCreateInfo.pool = pool != nullptr ? pool->handle : nullptr;
    if (desc.dedicated) {
        allocationCreateInfo.flags |= memory::AllocationCreateFlag::DEDICATED_MEMORY;
    }
    VkResult result = device->allocator->createImage(imageInfo, allocationCreateInfo, &handle, &allocation,
                                                     &allocationInfo);
    if (result != VK_SUCCESS) {
        reportVulkanError("vmaCreateImage", result);
        // The handle is forced to null so that the factories reject the texture and the destructor
        // frees no image.
        handle = VK_NULL_HANDLE;
        return;
    }
    // A failed view leaves imageView null, which the factories also treat as a failed texture.
    createImageView(imageFormat);
}

// Wraps an image owned elsewhere, such as a swap chain image. Because ownsImage is false,
// destroying the wrapper releases only its image view.
VulkanTexture::VulkanTexture(VulkanDevice* device, VkImage image) : handle(image), device(device), ownsImage(false) {}

VulkanTexture::VulkanTexture(VulkanTexture&& other) noexcept {
    *this = std::move(other);
}

// Members are swapped rather than copied, so the moved-from object ends up holding this object's
// former image and view and releases them when it is destroyed.
VulkanTexture& VulkanTexture::operator=(VulkanTexture&& other) noexcept {
    if (this != &other) {
        std::swap(handle, other.handle);
        std::swap(imageView, other.imageView);
        std::swap(imageFormat, other.imageFormat);
        std::swap(imageSubresourceRange, other.imageSubresourceRange);
        std::swap(device, other.device);
        std::swap(pool, other.pool);
        std::swap(allocation, other.allocation);
        std::swap(allocationInfo, other.allocationInfo);
        std::swap(textureLayout, other.textureLayout);
        std::swap(barrierStages, other.barrierStages);
        std::swap(ownsImage, other.ownsImage);
        std::swap(desc, other.desc);
    }
    return *this;
}

// The view is released first because it refers to the image; the image itself is freed only when
// this object created it.
VulkanTexture::~VulkanTexture() {
    releaseImageView();
    if (ownsImage && handle != VK_NULL_HANDLE) {
        device->allocator->destroyImage(handle, allocation);
    }
}

// imageView is set to null after destruction, so a second call, or the destructor after an
// explicit release, does nothing.
void VulkanTexture::releaseImageView() {
    if (imageView != VK_NULL_HANDLE) {
        vkDestroyImageView(device->handle, imageView, nullptr);
        imageView = VK_NULL_HANDLE;
    }
}

void VulkanTexture::fillSubresourceRange() {
    // Depth targets get the depth aspect and every other texture the colour aspect. The range
    // spans every mip and layer; for example, 5 mips and 6 layers give levelCount 5 and layerCount
    // 6.
    imageSubresourceRange.aspectMask = (desc.usage & RenderTextureUsage::DEPTH_TARGET) ? VK_IMAGE_ASPECT_DEPTH_BIT
                                                                                        : VK_IMAGE_ASPECT_COLOR_BIT;
    imageSubresourceRange.baseMipLevel = 0;
    imageSubresourceRange.levelCount = desc.mipLevels;
    imageSubresourceRange.baseArrayLayer = 0;
    imageSubresourceRange.layerCount = desc.arrayLayers;
}

void VulkanTexture::createImageView(VkFormat format) {
    VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    info.image = handle;
    // The default view type follows the image type and layer count, not the cube flag, so a
    // cube-compatible texture's own view is a 2D array.
    info.viewType = defaultViewType(desc.imageType, desc.arrayLayers);
    info.format = format;
    info.subresourceRange = imageSubresourceRange;
    if (VkResult result = vkCreateImageView(device->handle, &info, nullptr, &imageView); result != VK_SUCCESS) {
        reportVulkanError("vkCreateImageView", result);
        imageView = VK_NULL_HANDLE;
    }
}

std::unique_ptr<RenderTextureView> VulkanTexture::createTextureView(const RenderTextureViewDesc& viewDesc) {
    auto view = std::make_unique<VulkanTextureView>(this, viewDesc);
    return view->handle != VK_NULL_HANDLE ? std::move(view) : nullptr;
}

VulkanTextureView::VulkanTextureView(VulkanTexture* texture, const RenderTextureViewDesc& desc)
    : texture(texture), desc(desc) {
    const RenderTextureDesc& textureDesc = texture->desc;
    VkImageSubresourceRange range{};
    range.baseMipLevel = desc.firstMipLevel;
    // Counts are clipped to what remains after the first level or layer. For example, viewing a
    // 10-mip texture from mip 4 with a count of 100 gives 6 levels. The first level and layer are
    // expected to lie inside the texture.
    range.levelCount = std::min(desc.mipLevelCount, textureDesc.mipLevels - desc.firstMipLevel);
    range.baseArrayLayer = desc.firstArrayLayer;
    range.layerCount = std::min(desc.arrayLayerCount, textureDesc.arrayLayers - desc.firstArrayLayer);
    range.aspectMask = (textureDesc.usage & RenderTextureUsage::DEPTH_TARGET) ? VK_IMAGE_ASPECT_DEPTH_BIT
                                                                               : VK_IMAGE_ASPECT_COLOR_BIT;
    VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    info.image = texture->handle;
    switch (desc.viewType) {
        case RenderViewType::VIEW_1D:
            // The view type follows the clipped layer count, so more than one layer makes an array
            // view.
            info.viewType = range.layerCount > 1 ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_1D;
            break;
        case RenderViewType::VIEW_2D:
            info.viewType = range.layerCount > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
            break;
        case RenderViewType::VIEW_3D: info.viewType = VK_IMAGE_VIEW_TYPE_3D; break;
        case RenderViewType::VIEW_CUBE:
            // A cube view uses six layers; more than six make a cube array, so 12 layers give two
            // cubes.
            info.viewType = range.layerCount > 6 ? VK_IMAGE_VIEW_TYPE_CUBE_ARRAY : VK_IMAGE_VIEW_TYPE_CUBE;
            break;
        default: info.viewType = VK_IMAGE_VIEW_TYPE_MAX_ENUM; break;
    }
    info.format = toVk(desc.format);
    // Raw values 1 to 6 pass through unchanged as VkComponentSwizzle values; 0 and anything above
    // 6 fall back to identity.
    auto swizzle = [](RenderComponentSwizzle component) {
        const auto value = static_cast<uint32_t>(component);
        return (value >= 1 && value <= 6) ? static_cast<VkComponentSwizzle>(value) : VK_COMPONENT_SWIZZLE_IDENTITY;
    };
    info.components = {swizzle(desc.swizzle[0]), swizzle(desc.swizzle[1]), swizzle(desc.swizzle[2]),
                       swizzle(desc.swizzle[3])};
    info.subresourceRange = range;
    if (VkResult result = vkCreateImageView(texture->device->handle, &info, nullptr, &handle); result != VK_SUCCESS) {
        reportVulkanError("vkCreateImageView", result);
        handle = VK_NULL_HANDLE;
    }
}

// Destroys only the view; the texture it points into must outlive it.
VulkanTextureView::~VulkanTextureView() {
    if (handle != VK_NULL_HANDLE) {
        vkDestroyImageView(texture->device->handle, handle, nullptr);
    }
}

// Both the image and its default view must exist. Otherwise the half-built texture is destroyed
// when it goes out of scope here, and null is returned.
std::unique_ptr<RenderTexture> VulkanDevice::createTexture(const RenderTextureDesc& desc) {
    auto texture = std::make_unique<VulkanTexture>(this, nullptr, desc);
    if (texture->handle == VK_NULL_HANDLE || texture->imageView == VK_NULL_HANDLE) {
        return nullptr;
    }
    return texture;
}

// Pools.

VulkanPool::VulkanPool(VulkanDevice* device, const RenderPoolDesc& desc) : device(device), desc(desc) {
    // The pool picks a single memory type up front from a template allocation, and every buffer
    // and texture made through it then draws from that type.
    memory::AllocationCreateInfo info;
    info.usage = memory::MemoryUsage::UNKNOWN;
    switch (desc.memoryKind) {
        case RenderMemoryKind::UPLOAD:
            info.usage = memory::MemoryUsage::AUTO;
            info.flags = memory::AllocationCreateFlag::HOST_ACCESS_SEQUENTIAL_WRITE;
            break;
        case RenderMemoryKind::READBACK:
            info.usage = memory::MemoryUsage::AUTO;
            info.flags = memory::AllocationCreateFlag::HOST_ACCESS_RANDOM;
            break;
        // DEVICE only prefers device-local memory under UNKNOWN usage. Kinds not listed here,
        // DEVICE_UPLOAD among them, keep no preference at all.
        case RenderMemoryKind::DEVICE: info.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT; break;
        default: break;
    }
    uint32_t memoryType = 0;
    // UINT32_MAX allows every memory type bit, so the choice rests only on the usage and flags set
    // above.
    if (VkResult result = device->allocator->findMemoryTypeIndex(UINT32_MAX, info, &memoryType);
        result != VK_SUCCESS) {
        reportVulkanError("vmaFindMemoryTypeIndex", result);
        return;
    }
    memory::PoolCreateInfo poolInfo;
    poolInfo.memoryTypeIndex = memoryType;
    // These settings pass unchanged into the allocator's pool creation.
    poolInfo.linearAlgorithm = desc.linearAlgorithm;
    poolInfo.minBlockCount = desc.minBlockCount;
    poolInfo.maxBlockCount = desc.maxBlockCount;
    if (VkResult result = device->allocator->createPool(poolInfo, &handle); result != VK_SUCCESS) {
        reportVulkanError("vmaCreatePool", result);
        handle = nullptr;
    }
}

VulkanPool::~VulkanPool() {
    if (handle != nullptr) {
        device->allocator->destroyPool(handle);
    }
}

// Buffers and textures made here receive this pool, so their allocations come from its blocks; the
// pool must outlive them.
std::unique_ptr<RenderBuffer> VulkanPool::createBuffer(const RenderBufferDesc& bufferDesc) {
    auto buffer = std::make_unique<VulkanBuffer>(device, this, bufferDesc);
    return buffer->handle != VK_NULL_HANDLE ? std::move(buffer) : nullptr;
}

std::unique_ptr<RenderTexture> VulkanPool::createTexture(const RenderTextureDesc& textureDesc) {
    auto texture = std::make_unique<VulkanTexture>(device, this, textureDesc);
    if (texture->handle == VK_NULL_HANDLE || texture->imageView == VK_NULL_HANDLE) {
        return nullptr;
    }
    return texture;
}

// A pool whose allocator pool was never created has a null handle and is rejected here.
std::unique_ptr<RenderPool> VulkanDevice::createPool(const RenderPoolDesc& desc) {
    auto pool = std::make_unique<VulkanPool>(this, desc);
    return pool->handle != nullptr ? std::move(pool) : nullptr;
}

// Samplers.

VkSamplerCreateInfo VulkanSampler::translate(const RenderSamplerDesc& desc) {
    // Unknown enum values map to each Vulkan type's MAX_ENUM. The constructor checks for that
    // value before it calls the driver.
    auto filter = [](RenderFilter value) {
        switch (value) {
            case RenderFilter::NEAREST: return VK_FILTER_NEAREST;
            case RenderFilter::LINEAR: return VK_FILTER_LINEAR;
            default: return VK_FILTER_MAX_ENUM;
        }
    };
    auto address = [](RenderAddressMode value) {
        const auto raw = static_cast<uint32_t>(value);
        // Raw values 1 to 5 shift down onto VkSamplerAddressMode 0 to 4, from REPEAT to
        // MIRROR_CLAMP_TO_EDGE; for example, raw 3 gives CLAMP_TO_EDGE.
        return (raw >= 1 && raw <= 5) ? static_cast<VkSamplerAddressMode>(raw - 1) : VK_SAMPLER_ADDRESS_MODE_MAX_ENUM;
    };
    VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    info.magFilter = filter(desc.magFilter);
    info.minFilter = filter(desc.minFilter);
    switch (desc.mipFilter) {
        case RenderMipFilter::NEAREST: info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST; break;
        case RenderMipFilter::LINEAR: info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR; break;
        default: info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_MAX_ENUM; break;
    }
    info.addressModeU = address(desc.addressModeU);
    info.addressModeV = address(desc.addressModeV);
    info.addressModeW = address(desc.addressModeW);
    info.mipLodBias = desc.mipLodBias;
    info.anisotropyEnable = desc.anisotropyEnable;
    // Converted to float; the driver reads it only when anisotropyEnable is set.
    info.maxAnisotropy = static_cast<float>(desc.maxAnisotropy);
    info.compareEnable = desc.compareEnable;
    const auto compare = static_cast<uint32_t>(desc.compareOp);
    // Raw values 1 to 8 map onto VkCompareOp 0 to 7 (NEVER to ALWAYS); for example, raw 4 becomes
    // LESS_OR_EQUAL.
    info.compareOp = (compare >= 1 && compare <= 8) ? static_cast<VkCompareOp>(compare - 1) : VK_COMPARE_OP_MAX_ENUM;
    info.minLod = desc.minLod;
    info.maxLod = desc.maxLod;
    switch (desc.borderColor) {
        // Only the float border colours are chosen.
        case RenderSamplerBorder::TRANSPARENT_BLACK: info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK; break;
        case RenderSamplerBorder::OPAQUE_BLACK: info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK; break;
        case RenderSamplerBorder::OPAQUE_WHITE: info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE; break;
        default: info.borderColor = VK_BORDER_COLOR_MAX_ENUM; break;
    }
    // Sampler coordinates are always normalised.
    info.unnormalizedCoordinates = VK_FALSE;
    return info;
}

VulkanSampler::VulkanSampler(VulkanDevice* device, const RenderSamplerDesc& desc) : device(device) {
    const VkSamplerCreateInfo info = translate(desc);
    // Out-of-range values translate to MAX_ENUM, which no driver accepts: refuse them here.
    if (info.magFilter == VK_FILTER_MAX_ENUM || info.minFilter == VK_FILTER_MAX_ENUM ||
        info.mipmapMode == VK_SAMPLER_MIPMAP_MODE_MAX_ENUM || info.addressModeU == VK_SAMPLER_ADDRESS_MODE_MAX_ENUM ||
        info.addressModeV == VK_SAMPLER_ADDRESS_MODE_MAX_ENUM || info.addressModeW == VK_SAMPLER_ADDRESS_MODE_MAX_ENUM ||
        info.compareOp == VK_COMPARE_OP_MAX_ENUM || info.borderColor == VK_BORDER_COLOR_MAX_ENUM) {
        // A bad description is reported through the same path as a driver failure, so callers see
        // a single kind of error.
        reportVulkanError("vkCreateSampler", VK_ERROR_INITIALIZATION_FAILED);
        return;
    }
    if (VkResult result = vkCreateSampler(device->handle, &info, nullptr, &handle); result != VK_SUCCESS) {
        reportVulkanError("vkCreateSampler", result);
        handle = VK_NULL_HANDLE;
    }
}

VulkanSampler::~VulkanSampler() {
    if (handle != VK_NULL_HANDLE) {
        vkDestroySampler(device->handle, handle, nullptr);
    }
}

// Returns null both for a description the constructor refused and for a failed vkCreateSampler.
std::unique_ptr<RenderSampler> VulkanDevice::createSampler(const RenderSamplerDesc& desc) {
    auto sampler = std::make_unique<VulkanSampler>(this, desc);
    return sampler->handle != VK_NULL_HANDLE ? std::move(sampler) : nullptr;
}

// Shaders.

VulkanShader::VulkanShader(VulkanDevice* device, const void* data, uint64_t size, const char* entryPointName,
                           RenderShaderFormat format)
    : entryPointName(entryPointName != nullptr ? entryPointName : ""), device(device), format(format) {
    // A null entry point name is stored as an empty string. The module is built from the bytes as
    // given, with codeSize counted in bytes.
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    info.codeSize = size;
    info.pCode = static_cast<const uint32_t*>(data);
    if (VkResult result = vkCreateShaderModule(device->handle, &info, nullptr, &handle); result != VK_SUCCESS) {
        reportVulkanError("vkCreateShaderModule", result);
        handle = VK_NULL_HANDLE;
    }
}

VulkanShader::~VulkanShader() {
    if (handle != VK_NULL_HANDLE) {
        vkDestroyShaderModule(device->handle, handle, nullptr);
    }
}

std::unique_ptr<RenderShader> VulkanDevice::createShader(const void* data, uint64_t size, const char* entryPointName,
                                                         RenderShaderFormat format) {
    // SPIR-V is a stream of 32-bit words and codeSize must be a multiple of 4. Null data, zero
    // bytes or, for example, a 10-byte blob are therefore refused before reaching the driver.
    if (data == nullptr || size == 0 || (size % 4) != 0) {
        reportVulkanError("vkCreateShaderModule", VK_ERROR_INITIALIZATION_FAILED);
        return nullptr;
    }
    auto shader = std::make_unique<VulkanShader>(this, data, size, entryPointName, format);
    return shader->handle != VK_NULL_HANDLE ? std::move(shader) : nullptr;
}

// Query pools.

VulkanQueryPool::VulkanQueryPool(VulkanDevice* device, uint32_t queryCount) : device(device) {
    // Vulkan has no empty query pools: refuse instead of making an invalid call.
    if (queryCount == 0) {
        reportVulkanError("vkCreateQueryPool", VK_ERROR_INITIALIZATION_FAILED);
        return;
    }
    // The pool holds only timestamp queries. results holds one 64-bit value per query and is sized
    // only once the pool exists.
    VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = queryCount;
    if (VkResult result = vkCreateQueryPool(device->handle, &info, nullptr, &handle); result != VK_SUCCESS) {
        reportVulkanError("vkCreateQueryPool", result);
        handle = VK_NULL_HANDLE;
        return;
    }
    results.assign(queryCount, 0);
}

VulkanQueryPool::~VulkanQueryPool() {
    if (handle != VK_NULL_HANDLE) {
        vkDestroyQueryPool(device->handle, handle, nullptr);
    }
}

// Converts ticks to nanoseconds with a 16.16 fixed-point factor: timestampPeriod (nanoseconds per
// tick) times 65536, truncated. With period 1.0 the factor is 65536, so 1000 ticks give 65,536,000
// >> 16 = 1000 ns; period 0.5 gives 500 ns. The 128-bit product keeps large tick counts from
// overflowing before the shift, and periods are precise only to 1/65536.
uint64_t VulkanQueryPool::ticksToNanoseconds(uint64_t ticks, float timestampPeriod) {
    const auto factor = static_cast<uint64_t>(static_cast<double>(timestampPeriod) * 65536.0);
    const unsigned __int128 product = static_cast<unsigned __int128>(ticks) * factor;
    return static_cast<uint64_t>(product >> 16);
}

// An empty results vector means pool creation failed or was refused, so there is nothing to read.
void VulkanQueryPool::queryResults() {
    if (results.empty()) {
        return;
    }
    const auto count = static_cast<uint32_t>(results.size());
    // Reads every query in one call, tightly packed with an 8-byte stride. Without a wait flag, a
    // query not yet written makes the call return VK_NOT_READY, which is reported and skips the
    // conversion.
    VkResult result = vkGetQueryPoolResults(device->handle, handle, 0, count, count * sizeof(uint64_t),
                                            results.data(), sizeof(uint64_t), VK_QUERY_RESULT_64_BIT);
    if (result != VK_SUCCESS) {
        reportVulkanError("vkGetQueryPoolResults", result);
        return;
    }
    const float period = device->physicalDeviceProperties.limits.timestampPeriod;
    for (uint64_t& value : results) {
        // Values are converted in place, so after a successful call results holds nanoseconds; the
        // next call reads raw ticks from the pool again.
        value = ticksToNanoseconds(value, period);
    }
}

std::unique_ptr<RenderQueryPool> VulkanDevice::createQueryPool(uint32_t queryCount) {
    auto pool = std::make_unique<VulkanQueryPool>(this, queryCount);
    return pool->handle != VK_NULL_HANDLE ? std::move(pool) : nullptr;
}

// Acceleration structures.

VulkanAccelerationStructure::VulkanAccelerationStructure(VulkanDevice* device,
                                                         const RenderAccelerationStructureDesc& desc)
    : device(device), level(desc.level) {
    VkAccelerationStructureCreateInfoKHR info{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR};
    // A missing buffer reference gives a null buffer. The offset and size place the structure
    // inside the buffer's memory.
    info.buffer = desc.buffer.ref != nullptr ? static_cast<const VulkanBuffer*>(desc.buffer.ref)->handle
                                             : VK_NULL_HANDLE;
    info.offset = desc.buffer.offset;
    info.size = desc.size;
    switch (desc.level) {
        case RenderAccelerationStructureLevel::TOP: info.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR; break;
        case RenderAccelerationStructureLevel::BOTTOM:
            info.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
            break;
        default: info.type = VK_ACCELERATION_STRUCTURE_TYPE_MAX_ENUM_KHR; break;
    }
    // The create info is built first, but no structure is made when ray tracing is off or the
    // extension function was not loaded.
    if (!device->capabilities.rayTracing || vkCreateAccelerationStructureKHR == nullptr) {
        reportVulkanError("vkCreateAccelerationStructureKHR", VK_ERROR_FEATURE_NOT_PRESENT);
        return;
    }
    if (VkResult result = vkCreateAccelerationStructureKHR(device->handle, &info, nullptr, &handle);
        result != VK_SUCCESS) {
        reportVulkanError("vkCreateAccelerationStructureKHR", result);
        handle = VK_NULL_HANDLE;
    }
}

// Destroys only the structure object; the buffer holding its data stays with its owner.
VulkanAccelerationStructure::~VulkanAccelerationStructure() {
    if (handle != VK_NULL_HANDLE) {
        vkDestroyAccelerationStructureKHR(device->handle, handle, nullptr);
    }
}

std::unique_ptr<RenderAccelerationStructure> VulkanDevice::createAccelerationStructure(
    const RenderAccelerationStructureDesc& desc) {
    auto structure = std::make_unique<VulkanAccelerationStructure>(this, desc);
    return structure->handle != VK_NULL_HANDLE ? std::move(structure) : nullptr;
}

}  // namespace brevin
