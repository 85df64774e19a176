// Command lists: one primary command buffer with its own pool. The list opens the framebuffer's
// render pass by itself before the first draw or clear and closes it before anything that must run
// outside one (barriers, copies, end). Resource state (layouts, last barrier stages) lives on the
// resources.
#include "brevin_vulkan.h"

#include <algorithm>

namespace brevin {

// Translates the backend's RenderBarrierStage bit set into Vulkan pipeline stages. Each requested
// group adds its fixed stages, and a zero or NONE input yields 0. For example, GRAPHICS|COPY on a
// device without geometry shaders gives the seven graphics bits plus TRANSFER and HOST.
VkPipelineStageFlags toStageFlags(const VulkanDevice* device, uint32_t stages) {
    VkPipelineStageFlags flags = 0;
    if (stages & RenderBarrierStage::GRAPHICS) {
        flags |= VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT |
                 VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                 VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
                 VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        // Vulkan forbids naming the geometry shader stage when that feature is not enabled, so the
        // bit is added only when the device reports it.
        if (device->capabilities.geometryShader) {
            flags |= VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT;
        }
    }
    if (stages & RenderBarrierStage::COMPUTE) {
        flags |= VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
        // The ray tracing and acceleration structure build stages are likewise valid only with the
        // ray tracing feature, so compute barriers name them only on devices that report it.
        if (device->capabilities.rayTracing) {
            flags |= VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR |
                     VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
        }
    }
    if (stages & RenderBarrierStage::COPY) {
        // HOST is part of the copy group, so a barrier naming COPY also orders host reads and
        // writes of mapped memory.
        flags |= VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
    }
    return flags;
}

// Builds the set of stages a queue of the given family may name in a barrier. Every family starts
// with TRANSFER and HOST, and the graphics and compute groups are added per capability bit. For
// example, a compute-only family yields TRANSFER|HOST|COMPUTE_SHADER, plus the ray tracing stages
// where supported.
VkPipelineStageFlags queueStageMask(const VulkanDevice* device, VkQueueFlags familyFlags) {
    VkPipelineStageFlags mask = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
    if (familyFlags & VK_QUEUE_GRAPHICS_BIT) {
        mask |= toStageFlags(device, RenderBarrierStage::GRAPHICS);
    }
    if (familyFlags & VK_QUEUE_COMPUTE_BIT) {
        mask |= toStageFlags(device, RenderBarrierStage::COMPUTE);
    }
    return mask;
}

// Picks the image aspect used in barrier ranges and copy subresources. A depth target gets DEPTH,
// and gets STENCIL as well only for the combined D32_SFLOAT_S8_UINT format. Any texture not
// flagged DEPTH_TARGET is treated as color.
VkImageAspectFlags textureAspect(const VulkanTexture* texture) {
    if (texture->desc.usage & RenderTextureUsage::DEPTH_TARGET) {
        return texture->desc.format == RenderFormat::D32_SFLOAT_S8_UINT
                   ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT
                   : VK_IMAGE_ASPECT_DEPTH_BIT;
    }
    return VK_IMAGE_ASPECT_COLOR_BIT;
}

namespace {

// Where a resource's previous accesses may lie. A resource that never had a barrier, or whose
// last one named no stage, may have been written by anything before (an upload copy, a clear, a
// dispatch), so all commands are waited for.
VkPipelineStageFlags sourceStages(const VulkanDevice* device, uint32_t lastBarrierStages) {
    // ALL_COMMANDS is the only choice when nothing is known about earlier accesses; any recorded
    // group is narrowed to its real stages.
    return lastBarrierStages == RenderBarrierStage::NONE ? VkPipelineStageFlags(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT)
                                                         : toStageFlags(device, lastBarrierStages);
}

// Narrows a stage mask to what this list's queue family can legally name. ALL_COMMANDS passes
// through untouched because it is valid on every queue. If nothing survives the mask, it falls
// back to ALL_COMMANDS instead of passing 0, which vkCmdPipelineBarrier does not accept. For
// example, graphics-only stages on a family whose mask is TRANSFER|HOST become ALL_COMMANDS.
VkPipelineStageFlags withinQueue(VkPipelineStageFlags stages, VkPipelineStageFlags queueStages) {
    if (stages & VK_PIPELINE_STAGE_ALL_COMMANDS_BIT) {
        return VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    }
    const VkPipelineStageFlags kept = stages & queueStages;
    return kept != 0 ? kept : VkPipelineStageFlags(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
}

// A format counts as block compressed exactly when its enum value lies in the inclusive range 54
// to 74. Copy code then pads row width and height to whole 4-texel blocks.
bool isBlockCompressed(RenderFormat format) {
    const auto value = static_cast<uint32_t>(format);
    return value >= 54 && value <= 74;
}

// Rounds up to the next multiple, which must be nonzero: roundUp(13, 4) = (13 + 3) / 4 * 4 = 16,
// while roundUp(8, 4) stays 8 and roundUp(x, 1) returns x.
uint32_t roundUp(uint32_t value, uint32_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// Unchecked downcast; the object must have been created by this Vulkan backend, since static_cast
// does no runtime check.
const VulkanBuffer* asBuffer(const RenderBuffer* buffer) {
    return static_cast<const VulkanBuffer*>(buffer);
}

const VulkanTexture* asTexture(const RenderTexture* texture) {
    return static_cast<const VulkanTexture*>(texture);
}

}  // namespace

// Creates one resettable pool on the queue family that matches the list type, with COMPUTE and
// COPY using their own families and every other type using graphics. The RESET_COMMAND_BUFFER flag
// is what allows begin() to call vkResetCommandBuffer on the single buffer; Vulkan forbids that
// call for buffers from pools created without it.
VulkanCommandList::VulkanCommandList(VulkanCommandQueue* commandQueue) : commandQueue(commandQueue) {
    VulkanDevice* device = commandQueue->device;
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    switch (commandQueue->type) {
        case RenderCommandListType::COMPUTE: poolInfo.queueFamilyIndex = device->computeQueueFamilyIndex; break;
        case RenderCommandListType::COPY: poolInfo.queueFamilyIndex = device->copyQueueFamilyIndex; break;
        default: poolInfo.queueFamilyIndex = device->graphicsQueueFamilyIndex; break;
    }
    // queueStages later clamps every barrier to this family's stages. If the family index is
    // outside the recorded flag table, the family is assumed to support both graphics and compute.
    queueStages = poolInfo.queueFamilyIndex < device->queueFamilyFlags.size()
                      ? queueStageMask(device, device->queueFamilyFlags[poolInfo.queueFamilyIndex])
                      : queueStageMask(device, VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT);
    if (VkResult result = vkCreateCommandPool(device->handle, &poolInfo, nullptr, &commandPool);
        result != VK_SUCCESS) {
        reportVulkanError("vkCreateCommandPool", result);
        // The pool is left null so the destructor skips it, and the early return skips buffer
        // allocation altogether.
        commandPool = VK_NULL_HANDLE;
        return;
    }
    VkCommandBufferAllocateInfo allocateInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocateInfo.commandPool = commandPool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    // A failed allocation leaves handle null, which createCommandList checks in order to discard
    // the list; the pool is still destroyed by the destructor.
    if (VkResult result = vkAllocateCommandBuffers(device->handle, &allocateInfo, &handle); result != VK_SUCCESS) {
        reportVulkanError("vkAllocateCommandBuffers", result);
        handle = VK_NULL_HANDLE;
    }
}

// Frees the buffer before destroying its pool. Each step is guarded by a null check so that a
// partly constructed list is torn down without touching handles it never got.
VulkanCommandList::~VulkanCommandList() {
    VulkanDevice* device = commandQueue->device;
    if (handle != VK_NULL_HANDLE) {
        vkFreeCommandBuffers(device->handle, commandPool, 1, &handle);
    }
    if (commandPool != VK_NULL_HANDLE) {
        vkDestroyCommandPool(device->handle, commandPool, nullptr);
    }
}

// Returns null when construction produced no command buffer, so callers must check the result
// before recording.
std::unique_ptr<RenderCommandList> VulkanCommandQueue::createCommandList() {
    auto list = std::make_unique<VulkanCommandList>(this);
    return list->handle != VK_NULL_HANDLE ? std::move(list) : nullptr;
}

// Starts a fresh recording. The reset discards any earlier contents, and ONE_TIME_SUBMIT means
// each recording is submitted once before the next begin. The pass counter and usedStages are
// zeroed even when vkBeginCommandBuffer fails, because both accumulate only over this one
// recording.
void VulkanCommandList::begin() {
    vkResetCommandBuffer(handle, 0);
    VkCommandBufferBeginInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (VkResult result = vkBeginCommandBuffer(handle, &info); result != VK_SUCCESS) {
        reportVulkanError("vkBeginCommandBuffer", result);
    }
    renderPassesBegun = 0;
    usedStages = 0;
}

// The open render pass must be closed first, since Vulkan cannot end a command buffer inside one.
// On success the framebuffer and the three layout pointers are cleared, so the next recording must
// set them again before drawing, pushing constants or binding sets. On failure they are kept.
void VulkanCommandList::end() {
    endActiveRenderPass();
    if (VkResult result = vkEndCommandBuffer(handle); result != VK_SUCCESS) {
        reportVulkanError("vkEndCommandBuffer", result);
        return;
    }
    targetFramebuffer = nullptr;
    activeComputePipelineLayout = nullptr;
    activeGraphicsPipelineLayout = nullptr;
    activeRaytracingPipelineLayout = nullptr;
}

// Opens the target framebuffer's render pass over the whole framebuffer, but only when no pass is
// open and a framebuffer is set; otherwise it returns without recording anything. Draws and clears
// call it, so consecutive draws share one pass until something closes it.
void VulkanCommandList::checkActiveRenderPass() {
    if (activeRenderPass != VK_NULL_HANDLE || targetFramebuffer == nullptr) {
        return;
    }
    VkRenderPassBeginInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    info.renderPass = targetFramebuffer->renderPass;
    info.framebuffer = targetFramebuffer->handle;
    info.renderArea = {{0, 0}, {targetFramebuffer->width, targetFramebuffer->height}};
    vkCmdBeginRenderPass(handle, &info, VK_SUBPASS_CONTENTS_INLINE);
    // Opening a pass marks every graphics stage as used, which is why draws themselves do not
    // touch usedStages.
    usedStages |= toStageFlags(commandQueue->device, RenderBarrierStage::GRAPHICS);
    activeRenderPass = targetFramebuffer->renderPass;
    ++renderPassesBegun;
}

// May be called any number of times; only the first call after a pass opens records
// vkCmdEndRenderPass. Barriers, copies, framebuffer changes and end() all rely on it to leave the
// pass.
void VulkanCommandList::endActiveRenderPass() {
    if (activeRenderPass != VK_NULL_HANDLE) {
        vkCmdEndRenderPass(handle);
        activeRenderPass = VK_NULL_HANDLE;
    }
}

// Records one vkCmdPipelineBarrier covering every non-null buffer and texture given, with full
// memory read and write access on both sides. The source stages come from each resource's
// barrierStages, and the destination stages come from the stages argument. Each resource then
// takes this barrier's stages and layout as its tracked state, so the next barrier waits exactly
// on what this one released.
void VulkanCommandList::barriers(uint32_t stages, const RenderBufferBarrier* bufferBarriers,
                                 uint32_t bufferBarriersCount, const RenderTextureBarrier* textureBarriers,
                                 uint32_t textureBarriersCount) {
    // With nothing to barrier, the call returns before closing the render pass, so an open pass
    // stays open.
    if (bufferBarriersCount == 0 && textureBarriersCount == 0) {
        return;
    }
    // These vectors are reused across calls on the same thread to avoid reallocating each time;
    // clearing them first drops the previous call's entries.
    thread_local std::vector<VkBufferMemoryBarrier> bufferMemoryBarriers;
    thread_local std::vector<VkImageMemoryBarrier> imageMemoryBarriers;
    bufferMemoryBarriers.clear();
    imageMemoryBarriers.clear();
    // The pipeline barrier is recorded outside any render pass; the next draw or clear reopens the
    // pass.
    endActiveRenderPass();
    VulkanDevice* device = commandQueue->device;
    // A barrier given no stage does not know what follows it, so everything after it waits.
    VkPipelineStageFlags dstStages =
        stages == RenderBarrierStage::NONE ? VkPipelineStageFlags(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT)
                                            : toStageFlags(device, stages);
    VkPipelineStageFlags srcStages = 0;
    constexpr VkAccessFlags access = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    // Every buffer barrier spans the whole buffer, from offset 0 to desc.size.
    for (uint32_t i = 0; i < bufferBarriersCount; ++i) {
        auto* buffer = static_cast<VulkanBuffer*>(bufferBarriers[i].buffer);
        // Null entries are skipped entirely: they add no source stages and have no tracked state
        // to update.
        if (buffer == nullptr) {
            continue;
        }
        VkBufferMemoryBarrier barrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
        barrier.srcAccessMask = access;
        barrier.dstAccessMask = access;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.buffer = buffer->handle;
        barrier.offset = 0;
        barrier.size = buffer->desc.size;
        bufferMemoryBarriers.push_back(barrier);
        // For example, a buffer last barriered with COMPUTE contributes the compute shader stage
        // (plus ray tracing stages where supported) as source, and then records the new stages for
        // the following barrier.
        srcStages |= sourceStages(device, buffer->barrierStages);
        buffer->barrierStages = stages;
    }
    for (uint32_t i = 0; i < textureBarriersCount; ++i) {
        auto* texture = static_cast<VulkanTexture*>(textureBarriers[i].texture);
        if (texture == nullptr) {
            continue;
        }
        VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        barrier.srcAccessMask = access;
        barrier.dstAccessMask = access;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        // The transition starts from the tracked layout. The range covers every mip level and
        // array layer, so a texture always has a single tracked layout for all its subresources.
        barrier.oldLayout = toImageLayout(texture->textureLayout);
        barrier.newLayout = toImageLayout(textureBarriers[i].layout);
        barrier.image = texture->handle;
        barrier.subresourceRange = {textureAspect(texture), 0, texture->desc.mipLevels, 0, texture->desc.arrayLayers};
        imageMemoryBarriers.push_back(barrier);
        srcStages |= sourceStages(device, texture->barrierStages);
        // Tracked layout and stages are updated at record time, not at execution time, so lists
        // touching the same texture must be submitted in the order they were recorded for this
        // state to match the GPU.
        texture->textureLayout = textureBarriers[i].layout;
        texture->barrierStages = stages;
    }
    if (srcStages == 0) {
        return;  // only null resources were given
    }
    // Stages of work another queue family did (a copy queue's list barriering a texture the
    // graphics queue drew to) are not this queue's to name: the wait covers all of its own work.
    srcStages = withinQueue(srcStages, queueStages);
    // The destination side is clamped the same way. For example, a COPY-queue list passing
    // GRAPHICS keeps no stage of its own family and so waits with ALL_COMMANDS.
    dstStages = withinQueue(dstStages, queueStages);
    // A semaphore wait before this list must reach the barrier's first scope too, or a layout
    // transition (of an acquired swap-chain image, say) could run before the wait is over.
    usedStages |= srcStages | dstStages;
    // No dependency flags or global memory barriers are used; only the per-resource barriers built
    // above are passed.
    vkCmdPipelineBarrier(handle, srcStages, dstStages, 0, 0, nullptr,
                         static_cast<uint32_t>(bufferMemoryBarriers.size()), bufferMemoryBarriers.data(),
                         static_cast<uint32_t>(imageMemoryBarriers.size()), imageMemoryBarriers.data());
}

// Marks the compute shader stage as used; dispatch does not open or close a render pass.
void VulkanCommandList::dispatch(uint32_t x, uint32_t y, uint32_t z) {
    vkCmdDispatch(handle, x, y, z);
    usedStages |= VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
}

// Opens the framebuffer's pass if needed. That opening has already added the graphics stages to
// usedStages, so the draw adds nothing itself.
void VulkanCommandList::drawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount,
                                      uint32_t startVertexLocation, uint32_t startInstanceLocation) {
    checkActiveRenderPass();
    vkCmdDraw(handle, vertexCountPerInstance, instanceCount, startVertexLocation, startInstanceLocation);
}

void VulkanCommandList::drawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount,
                                             uint32_t startIndexLocation, int32_t baseVertexLocation,
                                             uint32_t startInstanceLocation) {
    checkActiveRenderPass();
    vkCmdDrawIndexed(handle, indexCountPerInstance, instanceCount, startIndexLocation, baseVertexLocation,
                     startInstanceLocation);
}

// Binds at the bind point matching the pipeline's type, and any other type binds nothing. Binding
// does not change the active layout, which is set separately through the set*PipelineLayout calls.
void VulkanCommandList::setPipeline(const RenderPipeline* pipeline) {
    const auto* vulkanPipeline = static_cast<const VulkanPipeline*>(pipeline);
    switch (vulkanPipeline->type) {
        case VulkanPipeline::Type::Compute:
            vkCmdBindPipeline(handle, VK_PIPELINE_BIND_POINT_COMPUTE, vulkanPipeline->pipelineHandle());
            break;
        case VulkanPipeline::Type::Graphics:
            vkCmdBindPipeline(handle, VK_PIPELINE_BIND_POINT_GRAPHICS, vulkanPipeline->pipelineHandle());
            break;
        case VulkanPipeline::Type::Raytracing:
            vkCmdBindPipeline(handle, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, vulkanPipeline->pipelineHandle());
            break;
        default: break;
    }
}

// Stores a non-owning pointer only. Later compute push constants and descriptor binds use it, so
// it must be set in each recording before them, because end() clears it.
void VulkanCommandList::setComputePipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeComputePipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setGraphicsPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeGraphicsPipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

void VulkanCommandList::setRaytracingPipelineLayout(const RenderPipelineLayout* pipelineLayout) {
    activeRaytracingPipelineLayout = static_cast<const VulkanPipelineLayout*>(pipelineLayout);
}

// Resolves a push relative to one range. For example, with a range at offset 16 and size 32, an
// offset of 8 and size 0 give byteOffset 24 and byteSize 24, while an offset of 40 and size 0 give
// byteSize 0. A nonzero size is used as given, without clamping.
void VulkanCommandList::pushConstantSpan(const VkPushConstantRange& range, uint32_t offset, uint32_t size,
                                         uint32_t& byteOffset, uint32_t& byteSize) {
    byteOffset = range.offset + offset;
    // Size 0 pushes what is left of the range after the offset, never past the range's end.
    byteSize = size != 0 ? size : (offset < range.size ? range.size - offset : 0);
}

// rangeIndex indexes the layout's ranges without a bounds check, and data must hold at least
// byteSize bytes. The range's stages are intersected with the caller's mask, so a range declared
// for vertex and compute, pushed through the compute entry, names only the compute stage. A
// zero-size span records nothing.
void VulkanCommandList::pushConstants(const VulkanPipelineLayout* layout, VkShaderStageFlags stageMask,
                                      uint32_t rangeIndex, const void* data, uint32_t offset, uint32_t size) {
    const VkPushConstantRange& range = layout->pushConstantRanges[rangeIndex];
    uint32_t byteOffset = 0;
    uint32_t byteSize = 0;
    pushConstantSpan(range, offset, size, byteOffset, byteSize);
    if (byteSize == 0) {
        return;
    }
    vkCmdPushConstants(handle, layout->handle, range.stageFlags & stageMask, byteOffset, byteSize, data);
}

void VulkanCommandList::setComputePushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                uint32_t size) {
    pushConstants(activeComputePipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, rangeIndex, data, offset, size);
}

void VulkanCommandList::setGraphicsPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                 uint32_t size) {
    pushConstants(activeGraphicsPipelineLayout, VK_SHADER_STAGE_ALL_GRAPHICS, rangeIndex, data, offset, size);
}

void VulkanCommandList::setRaytracingPushConstants(uint32_t rangeIndex, const void* data, uint32_t offset,
                                                   uint32_t size) {
    // These are all six ray tracing shader stages; pushConstants keeps only those the chosen range
    // declares.
    constexpr VkShaderStageFlags rayTracingStages =
        VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_ANY_HIT_BIT_KHR | VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR |
        VK_SHADER_STAGE_MISS_BIT_KHR | VK_SHADER_STAGE_INTERSECTION_BIT_KHR | VK_SHADER_STAGE_CALLABLE_BIT_KHR;
    pushConstants(activeRaytracingPipelineLayout, rayTracingStages, rangeIndex, data, offset, size);
}

// Binds a single set at setIndex with no dynamic offsets, using whichever layout is active for
// that bind point; that layout must have been set in this recording.
void VulkanCommandList::bindDescriptorSet(VkPipelineBindPoint bindPoint, const VulkanPipelineLayout* layout,
                                          RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    const VkDescriptorSet set = static_cast<VulkanDescriptorSet*>(descriptorSet)->handle;
    vkCmdBindDescriptorSets(handle, bindPoint, layout->handle, setIndex, 1, &set, 0, nullptr);
}

void VulkanCommandList::setComputeDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_COMPUTE, activeComputePipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setGraphicsDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_GRAPHICS, activeGraphicsPipelineLayout, descriptorSet, setIndex);
}

void VulkanCommandList::setRaytracingDescriptorSet(RenderDescriptorSet* descriptorSet, uint32_t setIndex) {
    bindDescriptorSet(VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, activeRaytracingPipelineLayout, descriptorSet,
                      setIndex);
}

void VulkanCommandList::setGraphicsRootDescriptor(RenderBufferReference, uint32_t) {}

// A null view is ignored. R32_UINT and R16_UINT map directly to their index types, R8_UINT maps
// only when the device reports support, and any other format prints a message to stderr and
// returns without binding, which leaves the previous index buffer bound.
void VulkanCommandList::setIndexBuffer(const RenderIndexBufferView* view) {
    if (view == nullptr) {
        return;
    }
    VkIndexType indexType;
    switch (view->format) {
        case RenderFormat::R32_UINT: indexType = VK_INDEX_TYPE_UINT32; break;
        case RenderFormat::R16_UINT: indexType = VK_INDEX_TYPE_UINT16; break;
        case RenderFormat::R8_UINT:
            // 8-bit indices need their extension; without it the binding is refused.
            if (!commandQueue->device->indexTypeUint8Supported) {
                std::fprintf(stderr, "8-bit index buffers are not supported by this device.\n");
                return;
            }
            indexType = VK_INDEX_TYPE_UINT8_EXT;
            break;
        default:
            std::fprintf(stderr, "Index buffer format %u is not an index format.\n",
                         static_cast<uint32_t>(view->format));
            return;
    }
    // A view with no buffer binds VK_NULL_HANDLE at the view's offset.
    const VkBuffer buffer = view->buffer.ref != nullptr ? asBuffer(view->buffer.ref)->handle : VK_NULL_HANDLE;
    vkCmdBindIndexBuffer(handle, buffer, view->buffer.offset, indexType);
}

// Binds viewCount buffers to consecutive slots starting at startSlot. A view with no buffer is
// replaced by the device's nullBuffer when null descriptors are unsupported and that buffer
// exists; otherwise VK_NULL_HANDLE is bound, which the null descriptor feature allows.
void VulkanCommandList::setVertexBuffers(uint32_t startSlot, const RenderVertexBufferView* views, uint32_t viewCount,
                                         const RenderInputSlot*) {
    if (views == nullptr || viewCount == 0) {
        return;
    }
    // These are per-thread scratch arrays reused across calls and cleared before filling, so their
    // data pointers are only used within this call.
    thread_local std::vector<VkBuffer> bufferVector;
    thread_local std::vector<VkDeviceSize> offsetVector;
    bufferVector.clear();
    offsetVector.clear();
    VulkanDevice* device = commandQueue->device;
    for (uint32_t i = 0; i < viewCount; ++i) {
        const RenderVertexBufferView& view = views[i];
        VkBuffer buffer = VK_NULL_HANDLE;
        if (view.buffer.ref != nullptr) {
            buffer = asBuffer(view.buffer.ref)->handle;
        } else if (!device->nullDescriptorSupported && device->nullBuffer) {
            buffer = device->nullBuffer->handle;
        }
        bufferVector.push_back(buffer);
        offsetVector.push_back(view.buffer.offset);
    }
    vkCmdBindVertexBuffers(handle, startSlot, viewCount, bufferVector.data(), offsetVector.data());
}

// A single viewport skips the scratch vector, and a count of 0 records nothing. The fields are
// copied unchanged, in the order x, y, width, height, minDepth, maxDepth, with no axis flip.
void VulkanCommandList::setViewports(const RenderViewport* viewports, uint32_t count) {
    if (count == 1) {
        const VkViewport viewport{viewports[0].x,     viewports[0].y,        viewports[0].width,
                                  viewports[0].height, viewports[0].minDepth, viewports[0].maxDepth};
        vkCmdSetViewport(handle, 0, 1, &viewport);
        return;
    }
    thread_local std::vector<VkViewport> viewportVector;
    viewportVector.clear();
    for (uint32_t i = 0; i < count; ++i) {
        viewportVector.push_back({viewports[i].x, viewports[i].y, viewports[i].width, viewports[i].height,
                                  viewports[i].minDepth, viewports[i].maxDepth});
    }
    if (!viewportVector.empty()) {
        vkCmdSetViewport(handle, 0, count, viewportVector.data());
    }
}

void VulkanCommandList::setScissors(const RenderRect* scissorRects, uint32_t count) {
    // Converts edges to an origin and a size. For example, left 10, top 20, right 110, bottom 70
    // give offset (10, 20) and extent (100, 50).
    auto toScissor = [](const RenderRect& rect) {
        return VkRect2D{{rect.left, rect.top},
                        {static_cast<uint32_t>(rect.right - rect.left), static_cast<uint32_t>(rect.bottom - rect.top)}};
    };
    if (count == 1) {
        const VkRect2D scissor = toScissor(scissorRects[0]);
        vkCmdSetScissor(handle, 0, 1, &scissor);
        return;
    }
    thread_local std::vector<VkRect2D> scissorVector;
    scissorVector.clear();
    for (uint32_t i = 0; i < count; ++i) {
        scissorVector.push_back(toScissor(scissorRects[i]));
    }
    if (!scissorVector.empty()) {
        vkCmdSetScissor(handle, 0, count, scissorVector.data());
    }
}

// Closes any open pass and only records the target, so the next draw or clear begins the new
// framebuffer's pass. A null framebuffer leaves draws without a pass being opened.
void VulkanCommandList::setFramebuffer(const RenderFramebuffer* framebuffer) {
    endActiveRenderPass();
    targetFramebuffer = static_cast<const VulkanFramebuffer*>(framebuffer);
}

// The values are recorded as dynamic state and apply to later draws in this recording.
void VulkanCommandList::setDepthBias(float depthBias, float depthBiasClamp, float slopeScaledDepthBias) {
    vkCmdSetDepthBias(handle, depthBias, depthBiasClamp, slopeScaledDepthBias);
}

namespace {

// Builds the clear rectangles, all on layer 0 with one layer. No rectangles means one rectangle
// covering the whole width by height. The result refers to a per-thread vector that the next call
// on the same thread overwrites, so callers use it immediately.
const std::vector<VkClearRect>& clearCommonRectVector(uint32_t width, uint32_t height, const RenderRect* rects,
                                                      uint32_t rectCount) {
    thread_local std::vector<VkClearRect> rectVector;
    rectVector.clear();
    if (rectCount == 0) {
        rectVector.push_back({{{0, 0}, {width, height}}, 0, 1});
    }
    for (uint32_t i = 0; i < rectCount; ++i) {
        const RenderRect& rect = rects[i];
        rectVector.push_back({{{rect.left, rect.top},
                               {static_cast<uint32_t>(rect.right - rect.left),
                                static_cast<uint32_t>(rect.bottom - rect.top)}},
                              0,
                              1});
    }
    return rectVector;
}

}  // namespace

void VulkanCommandList::clearColor(uint32_t attachmentIndex, RenderColor colorValue, const RenderRect* clearRects,
                                   uint32_t clearRectsCount) {
    // vkCmdClearAttachments is only valid inside a render pass, so the pass is opened first; the
    // default rectangle then takes the framebuffer's size. attachmentIndex is the color
    // attachment's index within the render pass.
    checkActiveRenderPass();
    const auto& rects = clearCommonRectVector(targetFramebuffer->width, targetFramebuffer->height, clearRects,
                                              clearRectsCount);
    VkClearAttachment attachment{};
    attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    attachment.colorAttachment = attachmentIndex;
    attachment.clearValue.color = {{colorValue.r, colorValue.g, colorValue.b, colorValue.a}};
    vkCmdClearAttachments(handle, 1, &attachment, static_cast<uint32_t>(rects.size()), rects.data());
}

void VulkanCommandList::clearDepthStencil(bool clearDepth, bool clearStencil, float depthValue, uint32_t stencilValue,
                                          const RenderRect* clearRects, uint32_t clearRectsCount) {
    // Opens the pass for the same reason as clearColor. The depth and stencil aspects are added
    // independently from the two flags, and stencilValue is used only when STENCIL is set.
    checkActiveRenderPass();
    const auto& rects = clearCommonRectVector(targetFramebuffer->width, targetFramebuffer->height, clearRects,
                                              clearRectsCount);
    VkClearAttachment attachment{};
    if (clearDepth) attachment.aspectMask |= VK_IMAGE_ASPECT_DEPTH_BIT;
    if (clearStencil) attachment.aspectMask |= VK_IMAGE_ASPECT_STENCIL_BIT;
    attachment.clearValue.depthStencil = {depthValue, stencilValue};
    vkCmdClearAttachments(handle, 1, &attachment, static_cast<uint32_t>(rects.size()), rects.data());
}

void VulkanCommandList::copyBufferRegion(RenderBufferReference dstBuffer, RenderBufferReference srcBuffer,
                                         uint64_t size) {
    // Copies cannot run inside a render pass, so any open one is closed. The copy reads size bytes
    // from the source reference's offset and writes them at the destination reference's offset.
    endActiveRenderPass();
    const VkBufferCopy region{srcBuffer.offset, dstBuffer.offset, size};
    usedStages |= VK_PIPELINE_STAGE_TRANSFER_BIT;
    vkCmdCopyBuffer(handle, asBuffer(srcBuffer.ref)->handle, asBuffer(dstBuffer.ref)->handle, 1, &region);
}

void VulkanCommandList::copyBuffer(const RenderBuffer* dstBuffer, const RenderBuffer* srcBuffer) {
    endActiveRenderPass();
    // The copy length is taken from the destination's description, so the source must hold at
    // least that many bytes; both copies start at offset 0.
    const VkBufferCopy region{0, 0, asBuffer(dstBuffer)->desc.size};
    usedStages |= VK_PIPELINE_STAGE_TRANSFER_BIT;
    vkCmdCopyBuffer(handle, asBuffer(srcBuffer)->handle, asBuffer(dstBuffer)->handle, 1, &region);
}

// Handles three shapes: buffer footprint to texture, texture to buffer footprint, and texture to
// texture for any other combination. The image layouts come from the tracked state at record time,
// so textures should be barriered into a copy layout before this call.
void VulkanCommandList::copyTextureRegion(const RenderTextureCopyLocation& dstLocation,
                                          const RenderTextureCopyLocation& srcLocation, uint32_t dstX, uint32_t dstY,
                                          uint32_t dstZ, const RenderBox* srcBox) {
    endActiveRenderPass();
    if (dstLocation.type == RenderTextureCopyType::SUBRESOURCE &&
        srcLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT) {
        const VulkanTexture* dst = asTexture(dstLocation.texture);
        // For block-compressed textures, row length and image height are padded to whole 4-texel
        // blocks, as Vulkan requires buffer rows to hold complete blocks. For example, a rowWidth
        // of 30 becomes 32, while uncompressed formats round by 1 and stay unchanged.
        const uint32_t block = isBlockCompressed(dst->desc.format) ? 4 : 1;
        VkBufferImageCopy region{};
        region.bufferOffset = srcLocation.placedFootprint.offset;
        region.bufferRowLength = roundUp(srcLocation.placedFootprint.rowWidth, block);
        region.bufferImageHeight = roundUp(srcLocation.placedFootprint.height, block);
        region.imageSubresource = {textureAspect(dst), dstLocation.subresource.mipLevel,
                                   dstLocation.subresource.arrayIndex, 1};
        region.imageOffset = {static_cast<int32_t>(dstX), static_cast<int32_t>(dstY), static_cast<int32_t>(dstZ)};
        region.imageExtent = {srcLocation.placedFootprint.width, srcLocation.placedFootprint.height,
                              srcLocation.placedFootprint.depth};
        usedStages |= VK_PIPELINE_STAGE_TRANSFER_BIT;
        vkCmdCopyBufferToImage(handle, asBuffer(srcLocation.buffer)->handle, dst->handle,
                               toImageLayout(dst->textureLayout), 1, &region);
        return;
    }
    if (dstLocation.type == RenderTextureCopyType::PLACED_FOOTPRINT &&
        srcLocation.type == RenderTextureCopyType::SUBRESOURCE) {
        // Texture to buffer: the readback direction of the same footprint description.
        const VulkanTexture* src = asTexture(srcLocation.texture);
        const uint32_t block = isBlockCompressed(src->desc.format) ? 4 : 1;
        VkBufferImageCopy region{};
        region.bufferOffset = dstLocation.placedFootprint.offset;
        region.bufferRowLength = roundUp(dstLocation.placedFootprint.rowWidth, block);
        region.bufferImageHeight = roundUp(dstLocation.placedFootprint.height, block);
        region.imageSubresource = {textureAspect(src), srcLocation.subresource.mipLevel,
                                   srcLocation.subresource.arrayIndex, 1};
        // Only the box's origin is used, and the copied size comes from the footprint; without a
        // box the read starts at the texture origin.
        if (srcBox != nullptr) {
            region.imageOffset = {srcBox->left, srcBox->top, srcBox->front};
        }
        region.imageExtent = {dstLocation.placedFootprint.width, dstLocation.placedFootprint.height,
                              dstLocation.placedFootprint.depth};
        usedStages |= VK_PIPELINE_STAGE_TRANSFER_BIT;
        vkCmdCopyImageToBuffer(handle, src->handle, toImageLayout(src->textureLayout),
                               asBuffer(dstLocation.buffer)->handle, 1, &region);
        return;
    }
    // Any other pairing of location types is treated as a texture-to-texture copy between single
    // subresources.
    const VulkanTexture* dst = asTexture(dstLocation.texture);
    const VulkanTexture* src = asTexture(srcLocation.texture);
    VkImageCopy region{};
    region.srcSubresource = {textureAspect(src), srcLocation.subresource.mipLevel, srcLocation.subresource.arrayIndex,
                             1};
    region.dstSubresource = {textureAspect(dst), dstLocation.subresource.mipLevel, dstLocation.subresource.arrayIndex,
                             1};
    if (srcBox != nullptr) {
        region.srcOffset = {srcBox->left, srcBox->top, srcBox->front};
        region.extent = {static_cast<uint32_t>(srcBox->right - srcBox->left),
                         static_cast<uint32_t>(srcBox->bottom - srcBox->top),
                         static_cast<uint32_t>(srcBox->back - srcBox->front)};
    } else {
        // Without a box, the copy spans the whole source mip, with each axis halved per level and
        // never below 1. For example, a width of 100 at level 3 gives 12, and a width of 1 at
        // level 2 gives max(0, 1) = 1.
        const uint32_t level = srcLocation.subresource.mipLevel;
        region.extent = {std::max(src->desc.width >> level, 1u), std::max(src->desc.height >> level, 1u),
                         std::max(src->desc.depth >> level, 1u)};
    }
    region.dstOffset = {static_cast<int32_t>(dstX), static_cast<int32_t>(dstY), static_cast<int32_t>(dstZ)};
    usedStages |= VK_PIPELINE_STAGE_TRANSFER_BIT;
    vkCmdCopyImage(handle, src->handle, toImageLayout(src->textureLayout), dst->handle,
                   toImageLayout(dst->textureLayout), 1, &region);
}

// Builds one region per mip level of array layer 0 and records them in a single vkCmdCopyImage.
// The level count and sizes come from the destination's description, so the source must have at
// least as many levels with matching sizes.
void VulkanCommandList::copyTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    endActiveRenderPass();
    thread_local std::vector<VkImageCopy> imageCopies;
    imageCopies.clear();
    const VulkanTexture* dst = asTexture(dstTexture);
    const VulkanTexture* src = asTexture(srcTexture);
    for (uint32_t level = 0; level < dst->desc.mipLevels; ++level) {
        VkImageCopy region{};
        region.srcSubresource = {textureAspect(src), level, 0, 1};
        region.dstSubresource = {textureAspect(dst), level, 0, 1};
        region.extent = {std::max(dst->desc.width >> level, 1u), std::max(dst->desc.height >> level, 1u),
                         std::max(dst->desc.depth >> level, 1u)};
        imageCopies.push_back(region);
    }
    usedStages |= VK_PIPELINE_STAGE_TRANSFER_BIT;
    vkCmdCopyImage(handle, src->handle, toImageLayout(src->textureLayout), dst->handle,
                   toImageLayout(dst->textureLayout), static_cast<uint32_t>(imageCopies.size()), imageCopies.data());
}

// A whole-texture resolve is a region resolve placed at the origin with no rectangle, using
// AVERAGE.
void VulkanCommandList::resolveTexture(const RenderTexture* dstTexture, const RenderTexture* srcTexture) {
    resolveTextureRegion(dstTexture, 0, 0, srcTexture, nullptr, RenderResolveMode::AVERAGE);
}

// Builds one resolve region per destination mip level on array layer 0, all recorded in one call.
// With a rectangle, every level uses the same offset and size; without one, each level uses the
// destination's full width, height and depth.
void VulkanCommandList::resolveTextureRegion(const RenderTexture* dstTexture, uint32_t dstX, uint32_t dstY,
                                             const RenderTexture* srcTexture, const RenderRect* srcRect,
                                             RenderResolveMode) {
    thread_local std::vector<VkImageResolve> imageResolves;
    imageResolves.clear();
    const VulkanTexture* dst = asTexture(dstTexture);
    const VulkanTexture* src = asTexture(srcTexture);
    for (uint32_t level = 0; level < dst->desc.mipLevels; ++level) {
        VkImageResolve region{};
        region.srcSubresource = {textureAspect(src), level, 0, 1};
        region.dstSubresource = {textureAspect(dst), level, 0, 1};
        if (srcRect != nullptr) {
            region.srcOffset = {srcRect->left, srcRect->top, 0};
            region.extent = {static_cast<uint32_t>(srcRect->right - srcRect->left),
                             static_cast<uint32_t>(srcRect->bottom - srcRect->top), dst->desc.depth};
        } else {
            region.extent = {dst->desc.width, dst->desc.height, dst->desc.depth};
        }
        region.dstOffset = {static_cast<int32_t>(dstX), static_cast<int32_t>(dstY), 0};
        imageResolves.push_back(region);
    }
    usedStages |= VK_PIPELINE_STAGE_TRANSFER_BIT;
    vkCmdResolveImage(handle, src->handle, toImageLayout(src->textureLayout), dst->handle,
                      toImageLayout(dst->textureLayout), static_cast<uint32_t>(imageResolves.size()),
                      imageResolves.data());
}

// Resets queryCount queries starting at queryFirstIndex, and counts as transfer work in
// usedStages.
void VulkanCommandList::resetQueryPool(const RenderQueryPool* queryPool, uint32_t queryFirstIndex,
                                       uint32_t queryCount) {
    usedStages |= VK_PIPELINE_STAGE_TRANSFER_BIT;
    vkCmdResetQueryPool(handle, static_cast<const VulkanQueryPool*>(queryPool)->handle, queryFirstIndex, queryCount);
}

// BOTTOM_OF_PIPE means the timestamp is written once all earlier commands have finished; this call
// does not add to usedStages.
void VulkanCommandList::writeTimestamp(const RenderQueryPool* queryPool, uint32_t queryIndex) {
    vkCmdWriteTimestamp(handle, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
                        static_cast<const VulkanQueryPool*>(queryPool)->handle, queryIndex);
}

}  // namespace brevin
