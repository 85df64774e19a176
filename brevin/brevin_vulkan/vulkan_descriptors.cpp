// Descriptor set layouts and descriptor sets. Resources are addressed by a flat slot number
// across the ranges of a set; each set owns a pool sized exactly for it.
#include "brevin_vulkan.h"

namespace brevin {

// Maps the engine's range types onto Vulkan descriptor types; the four structured and byte-address
// variants all collapse to a plain storage buffer, so the layout and the pool count them under one
// Vulkan type.
VkDescriptorType toVkDescriptorType(RenderDescriptorRangeType type) {
    switch (type) {
        case RenderDescriptorRangeType::CONSTANT_BUFFER: return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        case RenderDescriptorRangeType::FORMATTED_BUFFER: return VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
        case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER: return VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
        case RenderDescriptorRangeType::TEXTURE: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        case RenderDescriptorRangeType::READ_WRITE_TEXTURE: return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
        case RenderDescriptorRangeType::SAMPLER: return VK_DESCRIPTOR_TYPE_SAMPLER;
        case RenderDescriptorRangeType::STRUCTURED_BUFFER:
        case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
        case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
        case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER: return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        case RenderDescriptorRangeType::ACCELERATION_STRUCTURE:
            return VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
        // Any type not listed here yields VK_DESCRIPTOR_TYPE_MAX_ENUM, which then reaches both the
        // layout binding and the pool size unchanged.
        default: return VK_DESCRIPTOR_TYPE_MAX_ENUM;
    }
}

// Builds one layout binding per range, in range order, and records for every flat slot which
// binding it falls in and where that binding's slots begin.
VulkanDescriptorSetLayout::VulkanDescriptorSetLayout(VulkanDevice* device, const RenderDescriptorSetDesc& desc)
    : device(device) {
    // Both scratch lists are reused per thread so repeated layout creation does not reallocate;
    // they only need to live until vkCreateDescriptorSetLayout returns.
    thread_local std::vector<VkSampler> samplerHandles;
    thread_local std::vector<VkDescriptorBindingFlags> bindingFlags;
    samplerHandles.clear();
    // All immutable sampler handles are gathered before any pointer into the list is taken,
    // because a later push_back could reallocate and leave earlier pointers dangling.
    for (uint32_t i = 0; i < desc.rangeCount; ++i) {
        const RenderDescriptorRange& range = desc.ranges[i];
        if (range.immutableSamplers != nullptr) {
            for (uint32_t j = 0; j < range.count; ++j) {
                samplerHandles.push_back(static_cast<const VulkanSampler*>(range.immutableSamplers[j])->handle);
            }
        }
    }
    // Advances by each range's count only for ranges that supplied samplers, so each binding
    // points at its own run within the gathered list.
    uint32_t samplerOffset = 0;
    for (uint32_t i = 0; i < desc.rangeCount; ++i) {
        const RenderDescriptorRange& range = desc.ranges[i];
        const auto slotsBefore = static_cast<uint32_t>(slotRangeStart.size());
        const auto bindingIndex = static_cast<uint32_t>(bindings.size());
        // Example: ranges of 2 and 3 descriptors give slotRangeStart [0,0,2,2,2] and slotBinding
        // [0,0,1,1,1], so slot 3 is element 1 of binding 1.
        slotRangeStart.insert(slotRangeStart.end(), range.count, slotsBefore);
        slotBinding.insert(slotBinding.end(), range.count, bindingIndex);
        VkDescriptorSetLayoutBinding binding{};
        binding.binding = range.binding;
        binding.descriptorType = toVkDescriptorType(range.type);
        binding.descriptorCount = range.count;
        // Every binding is visible to all shader stages, so the layout never has to know which
        // stage reads it.
        binding.stageFlags = VK_SHADER_STAGE_ALL;
        if (range.immutableSamplers != nullptr) {
            binding.pImmutableSamplers = samplerHandles.data() + samplerOffset;
            samplerOffset += range.count;
        }
        bindings.push_back(binding);
    }
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = static_cast<uint32_t>(bindings.size());
    info.pBindings = bindings.empty() ? nullptr : bindings.data();
    VkDescriptorSetLayoutBindingFlagsCreateInfo flagsInfo{
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO};
    // Only the last binding gets the variable-count flags; the others stay 0, and the flags list
    // must match the binding count entry for entry.
    if (desc.lastRangeIsVariable && desc.rangeCount > 0) {
        bindingFlags.assign(bindings.size(), 0);
        bindingFlags.back() = VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT |
                              VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT |
                              VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT;
        flagsInfo.bindingCount = static_cast<uint32_t>(bindingFlags.size());
        flagsInfo.pBindingFlags = bindingFlags.data();
        info.pNext = &flagsInfo;
        // A layout with update-after-bind bindings must also carry this create flag, and its pool
        // must be created with the matching pool flag.
        info.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT;
    }
    if (VkResult result = vkCreateDescriptorSetLayout(device->handle, &info, nullptr, &handle); result != VK_SUCCESS) {
        reportVulkanError("vkCreateDescriptorSetLayout", result);
        // A failed layout keeps a null handle, which the descriptor set constructor checks before
        // allocating.
        handle = VK_NULL_HANDLE;
    }
    // The immutable-sampler pointers pointed into the scratch list; they are not needed after creation.
    for (auto& binding : bindings) {
        binding.pImmutableSamplers = nullptr;
    }
}

VulkanDescriptorSetLayout::~VulkanDescriptorSetLayout() {
    if (handle != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(device->handle, handle, nullptr);
    }
}

// Creates a pool that holds exactly one set, with one pool size per distinct descriptor type; the
// counts come from the set constructor's tally.
VkDescriptorPool VulkanDescriptorSet::createDescriptorPool(
    VulkanDevice* device, const std::unordered_map<VkDescriptorType, uint32_t>& typeCounts, bool lastRangeIsVariable) {
    thread_local std::vector<VkDescriptorPoolSize> poolSizes;
    poolSizes.clear();
    for (const auto& [type, count] : typeCounts) {
        poolSizes.push_back({type, count});
    }
    VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    info.maxSets = 1;
    info.poolSizeCount = static_cast<uint32_t>(poolSizes.size());
    info.pPoolSizes = poolSizes.empty() ? nullptr : poolSizes.data();
    // Matches the layout's update-after-bind flag; allocating that layout from a pool without this
    // flag is not allowed.
    info.flags = lastRangeIsVariable ? VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT : 0;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (VkResult result = vkCreateDescriptorPool(device->handle, &info, nullptr, &pool); result != VK_SUCCESS) {
        reportVulkanError("vkCreateDescriptorPool", result);
        return VK_NULL_HANDLE;
    }
    return pool;
}

// Tallies how many descriptors of each Vulkan type the set needs, then creates the layout, the
// pool and finally the set itself.
VulkanDescriptorSet::VulkanDescriptorSet(VulkanDevice* device, const RenderDescriptorSetDesc& desc) : device(device) {
    thread_local std::unordered_map<VkDescriptorType, uint32_t> typeCounts;
    typeCounts.clear();
    uint32_t summedRanges = desc.rangeCount;
    // A variable range with size 0 still reserves one descriptor, so the pool size and the
    // allocated count are never zero.
    const uint32_t variableSize = desc.variableRangeSize == 0 ? 1 : desc.variableRangeSize;
    if (desc.lastRangeIsVariable && desc.rangeCount > 0) {
        // Example: 4 textures followed by a variable texture range with size 0 gives SAMPLED_IMAGE
        // 4 + 1 = 5; the variable range's declared count is ignored here in favour of
        // variableSize.
        typeCounts[toVkDescriptorType(desc.ranges[desc.rangeCount - 1].type)] += variableSize;
        summedRanges = desc.rangeCount - 1;
    }
    for (uint32_t i = 0; i < summedRanges; ++i) {
        typeCounts[toVkDescriptorType(desc.ranges[i].type)] += desc.ranges[i].count;
    }
    // The layout is built from the same desc as the tally, so the pool sizes and the bindings
    // describe the same ranges.
    setLayout = std::make_unique<VulkanDescriptorSetLayout>(device, desc);
    descriptorPool = createDescriptorPool(device, typeCounts, desc.lastRangeIsVariable);
    // On either failure the set keeps its null handle, which createDescriptorSet turns into a null
    // result.
    if (descriptorPool == VK_NULL_HANDLE || setLayout->handle == VK_NULL_HANDLE) {
        return;
    }
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorPool = descriptorPool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &setLayout->handle;
    VkDescriptorSetVariableDescriptorCountAllocateInfo variableInfo{
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO};
    if (desc.lastRangeIsVariable) {
        variableInfo.descriptorSetCount = 1;
        // The allocated count of the variable binding is the same variableSize used to size the
        // pool, so the allocation fits exactly.
        variableInfo.pDescriptorCounts = &variableSize;
        info.pNext = &variableInfo;
    }
    if (VkResult result = vkAllocateDescriptorSets(device->handle, &info, &handle); result != VK_SUCCESS) {
        reportVulkanError("vkAllocateDescriptorSets", result);
        handle = VK_NULL_HANDLE;
    }
}

// Destroying the pool frees the set allocated from it; the layout is released afterwards.
VulkanDescriptorSet::~VulkanDescriptorSet() {
    if (descriptorPool != VK_NULL_HANDLE) {
        vkDestroyDescriptorPool(device->handle, descriptorPool, nullptr);
    }
    setLayout.reset();
}

// Writes one descriptor at a flat slot; slotBinding and slotRangeStart turn the slot into a
// binding number and an array element within it.
void VulkanDescriptorSet::setDescriptor(uint32_t descriptorIndex, const VkDescriptorBufferInfo* bufferInfo,
                                        const VkDescriptorImageInfo* imageInfo, const VkBufferView* texelBufferView,
                                        void* next) {
    const uint32_t bindingIndex = setLayout->slotBinding[descriptorIndex];
    const VkDescriptorSetLayoutBinding& binding = setLayout->bindings[bindingIndex];
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.pNext = next;
    write.dstSet = handle;
    write.dstBinding = binding.binding;
    // Subtracting the start of the slot's range gives its position inside the binding's array,
    // e.g. slot 3 minus start 2 is element 1.
    write.dstArrayElement = descriptorIndex - setLayout->slotRangeStart[descriptorIndex];
    write.descriptorCount = 1;
    write.descriptorType = binding.descriptorType;
    write.pBufferInfo = bufferInfo;
    write.pImageInfo = imageInfo;
    write.pTexelBufferView = texelBufferView;
    // Each call performs a single immediate write with no copies, so setting many slots means many
    // update calls.
    vkUpdateDescriptorSets(device->handle, 1, &write, 0, nullptr);
}

// A null buffer leaves the slot untouched.
void VulkanDescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                                    const RenderBufferStructuredView* structuredView,
                                    const RenderBufferFormattedView* formattedView) {
    if (buffer == nullptr) {
        return;
    }
    const auto* vulkanBuffer = static_cast<const VulkanBuffer*>(buffer);
    VkDescriptorBufferInfo bufferInfo{};
    bufferInfo.buffer = vulkanBuffer->handle;
    const VkBufferView* texelView = nullptr;
    if (formattedView != nullptr) {
        texelView = &static_cast<const VulkanBufferFormattedView*>(formattedView)->handle;
    } else if (structuredView != nullptr) {
        // For a structured view the descriptor starts at the first element's byte position, e.g.
        // element 10 with a 16-byte stride starts at byte 160.
        bufferInfo.offset = uint64_t(structuredView->firstElement) * structuredView->structureByteStride;
    }
    // "The whole buffer" seen from a first element past the start is the rest of it: the buffer's
    // size from there would run past its end.
    const uint64_t wholeSize = vulkanBuffer->desc.size;
    // Continuing the example, a 1000-byte buffer leaves 840 bytes; an offset at or past the end
    // leaves 0.
    const uint64_t available = wholeSize > bufferInfo.offset ? wholeSize - bufferInfo.offset : 0;
    // A nonzero bufferSize is used as given, regardless of the offset.
    bufferInfo.range = bufferSize != 0 ? bufferSize : available;
    // Pass only what the binding's type reads, so the write describes one resource.
    const VkDescriptorType type = setLayout->bindings[setLayout->slotBinding[descriptorIndex]].descriptorType;
    const bool texelType =
        type == VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER || type == VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
    // Texel types read only the buffer view and the others only the buffer info, so exactly one of
    // the two is passed.
    setDescriptor(descriptorIndex, texelType ? nullptr : &bufferInfo, nullptr, texelType ? texelView : nullptr,
                  nullptr);
}

void VulkanDescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture* texture,
                                     RenderTextureLayout textureLayout, const RenderTextureView* textureView) {
    if (texture == nullptr) {
        return;
    }
    VkDescriptorImageInfo imageInfo{};
    // An explicit view wins; otherwise the texture's own default view is bound.
    imageInfo.imageView = textureView != nullptr ? static_cast<const VulkanTextureView*>(textureView)->handle
                                                 : static_cast<const VulkanTexture*>(texture)->imageView;
    // The layout given must be the one the image is in when the set is used.
    imageInfo.imageLayout = toImageLayout(textureLayout);
    setDescriptor(descriptorIndex, nullptr, &imageInfo, nullptr, nullptr);
}

void VulkanDescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) {
    if (sampler == nullptr) {
        return;
    }
    VkDescriptorImageInfo imageInfo{};
    imageInfo.sampler = static_cast<const VulkanSampler*>(sampler)->handle;
    // For a sampler-only descriptor Vulkan ignores the image layout, so UNDEFINED is passed.
    imageInfo.imageLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    setDescriptor(descriptorIndex, nullptr, &imageInfo, nullptr, nullptr);
}

void VulkanDescriptorSet::setAccelerationStructure(uint32_t descriptorIndex,
                                                   const RenderAccelerationStructure* accelerationStructure) {
    if (accelerationStructure == nullptr) {
        return;
    }
    // Acceleration structures are written through this chained struct instead of the buffer or
    // image info; its single entry matches the write's descriptorCount of 1.
    VkWriteDescriptorSetAccelerationStructureKHR structureInfo{
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
    structureInfo.accelerationStructureCount = 1;
    structureInfo.pAccelerationStructures =
        &static_cast<const VulkanAccelerationStructure*>(accelerationStructure)->handle;
    setDescriptor(descriptorIndex, nullptr, nullptr, nullptr, &structureInfo);
}

std::unique_ptr<RenderDescriptorSet> VulkanDevice::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
    auto set = std::make_unique<VulkanDescriptorSet>(this, desc);
    // A set whose allocation failed is destroyed here, releasing any pool and layout it did
    // create, and the caller receives null.
    return set->handle != VK_NULL_HANDLE ? std::move(set) : nullptr;
}

}  // namespace brevin
