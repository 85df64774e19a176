// Pipeline layouts, graphics and compute pipelines, render passes and framebuffers.
#include "brevin_vulkan.h"

#include <algorithm>

namespace brevin {

namespace {

// Maps a 1-based input value onto a Vulkan enum whose values run from 0 to count-1. For example,
// value 3 with count 8 gives the enumerator numbered 2. Zero and anything above count give
// maxEnum.
template <typename T>
T shiftedEnum(uint32_t value, uint32_t count, T maxEnum) {
    return (value >= 1 && value <= count) ? static_cast<T>(value - 1) : maxEnum;
}

// Looks up a 1-based blend factor code in the table, so value 1 gives ZERO and value 6 gives
// ONE_MINUS_SRC_ALPHA. The table's positions follow the input numbering rather than Vulkan's enum
// order, so a plain offset would not work. The constant-alpha factors have no entry, so no input
// yields them.
VkBlendFactor toBlendFactor(uint32_t value) {
    static constexpr VkBlendFactor table[17] = {
        VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_SRC_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR,
        VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_DST_ALPHA,
        VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR,
        VK_BLEND_FACTOR_SRC_ALPHA_SATURATE, VK_BLEND_FACTOR_CONSTANT_COLOR, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR,
        VK_BLEND_FACTOR_SRC1_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR, VK_BLEND_FACTOR_SRC1_ALPHA,
        VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA};
    // Zero or any value above 17 gives VK_BLEND_FACTOR_MAX_ENUM instead of indexing outside the
    // table.
    return (value >= 1 && value <= 17) ? table[value - 1] : VK_BLEND_FACTOR_MAX_ENUM;
}

// Same table scheme as toBlendFactor, with 16 logic ops in the input's own order. For example,
// value 2 gives VK_LOGIC_OP_SET, and 0 or anything above 16 gives VK_LOGIC_OP_MAX_ENUM.
VkLogicOp toLogicOp(uint32_t value) {
    static constexpr VkLogicOp table[16] = {
        VK_LOGIC_OP_CLEAR, VK_LOGIC_OP_SET, VK_LOGIC_OP_COPY, VK_LOGIC_OP_COPY_INVERTED, VK_LOGIC_OP_NO_OP,
        VK_LOGIC_OP_INVERT, VK_LOGIC_OP_AND, VK_LOGIC_OP_NAND, VK_LOGIC_OP_OR, VK_LOGIC_OP_NOR, VK_LOGIC_OP_XOR,
        VK_LOGIC_OP_EQUIVALENT, VK_LOGIC_OP_AND_REVERSE, VK_LOGIC_OP_AND_INVERTED, VK_LOGIC_OP_OR_REVERSE,
        VK_LOGIC_OP_OR_INVERTED};
    return (value >= 1 && value <= 16) ? table[value - 1] : VK_LOGIC_OP_MAX_ENUM;
}

// Compare ops numbered 1 to 8 map straight onto Vulkan's 0 to 7, so 1 becomes VK_COMPARE_OP_NEVER.
// Any other value becomes VK_COMPARE_OP_MAX_ENUM.
VkCompareOp toCompareOp(RenderCompareOp op) {
    return shiftedEnum(static_cast<uint32_t>(op), 8, VK_COMPARE_OP_MAX_ENUM);
}

// Owns the map entries and data that info points into, so the returned pointer stays valid only
// until the next build call or until this object is destroyed.
struct Specialization {
    std::vector<VkSpecializationMapEntry> entries;
    std::vector<uint32_t> data;
    VkSpecializationInfo info{};

    // Each constant is packed as 4 bytes at offset i*4 in input order. For example, three
    // constants get offsets 0, 4 and 8 and a dataSize of 12. Duplicate indices are passed through
    // unchecked.
    const VkSpecializationInfo* build(const RenderSpecializationConstant* constants, uint32_t count) {
        // Clearing first lets a reused instance start empty instead of appending to the previous
        // pipeline's constants.
        entries.clear();
        data.clear();
        if (count == 0) {
            // With no constants, stages receive a null specialization pointer.
            return nullptr;
        }
        for (uint32_t i = 0; i < count; ++i) {
            entries.push_back({constants[i].index, i * 4u, 4u});
            data.push_back(constants[i].value);
        }
        info.mapEntryCount = count;
        info.pMapEntries = entries.data();
        info.dataSize = count * 4u;
        info.pData = data.data();
        return &info;
    }
};

}  // namespace

// Tests each engine stage bit on its own and ORs in the matching Vulkan bit, so VERTEX|PIXEL
// becomes VERTEX_BIT|FRAGMENT_BIT. Bits with no case here are dropped, and 0 gives 0.
VkShaderStageFlags toVkShaderStages(uint32_t stageBits) {
    VkShaderStageFlags flags = 0;
    if (stageBits & RenderShaderStage::VERTEX) flags |= VK_SHADER_STAGE_VERTEX_BIT;
    if (stageBits & RenderShaderStage::GEOMETRY) flags |= VK_SHADER_STAGE_GEOMETRY_BIT;
    if (stageBits & RenderShaderStage::PIXEL) flags |= VK_SHADER_STAGE_FRAGMENT_BIT;
    if (stageBits & RenderShaderStage::COMPUTE) flags |= VK_SHADER_STAGE_COMPUTE_BIT;
    if (stageBits & RenderShaderStage::RAY_GENERATION) flags |= VK_SHADER_STAGE_RAYGEN_BIT_KHR;
    if (stageBits & RenderShaderStage::ANY_HIT) flags |= VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
    if (stageBits & RenderShaderStage::CLOSEST_HIT) flags |= VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
    if (stageBits & RenderShaderStage::MISS) flags |= VK_SHADER_STAGE_MISS_BIT_KHR;
    if (stageBits & RenderShaderStage::CALLABLE) flags |= VK_SHADER_STAGE_CALLABLE_BIT_KHR;
    return flags;
}

// Pipeline layouts.

VulkanPipelineLayout::VulkanPipelineLayout(VulkanDevice* device, const RenderPipelineLayoutDesc& desc)
    : device(device) {
    // Per-thread scratch storage that is reused across constructions. It only needs to hold the
    // handles until vkCreatePipelineLayout returns.
    thread_local std::vector<VkDescriptorSetLayout> setLayoutHandles;
    setLayoutHandles.clear();
    for (uint32_t i = 0; i < desc.pushConstantRangeCount; ++i) {
        const RenderPushConstantRange& range = desc.pushConstantRanges[i];
        // The ranges are kept in the member vector, which is what the create info points to.
        pushConstantRanges.push_back({toVkShaderStages(range.stageFlags), range.offset, range.size});
    }
    for (uint32_t i = 0; i < desc.setDescCount; ++i) {
        // This layout owns each descriptor set layout. Their position in setDescs becomes the set
        // index in the pipeline layout.
        setLayouts.push_back(std::make_unique<VulkanDescriptorSetLayout>(device, desc.setDescs[i]));
        setLayoutHandles.push_back(setLayouts.back()->handle);
    }
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.setLayoutCount = static_cast<uint32_t>(setLayoutHandles.size());
    // Empty arrays are passed as null pointers together with a zero count.
    info.pSetLayouts = setLayoutHandles.empty() ? nullptr : setLayoutHandles.data();
    info.pushConstantRangeCount = static_cast<uint32_t>(pushConstantRanges.size());
    info.pPushConstantRanges = pushConstantRanges.empty() ? nullptr : pushConstantRanges.data();
    if (VkResult result = vkCreatePipelineLayout(device->handle, &info, nullptr, &handle); result != VK_SUCCESS) {
        reportVulkanError("vkCreatePipelineLayout", result);
        // A null handle marks the failure, and createPipelineLayout checks for it.
        handle = VK_NULL_HANDLE;
    }
}

// Destroys the pipeline layout first and only then releases the descriptor set layouts it was
// built from.
VulkanPipelineLayout::~VulkanPipelineLayout() {
    if (handle != VK_NULL_HANDLE) {
        vkDestroyPipelineLayout(device->handle, handle, nullptr);
    }
    setLayouts.clear();
}

std::unique_ptr<RenderPipelineLayout> VulkanDevice::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    auto layout = std::make_unique<VulkanPipelineLayout>(this, desc);
    // On failure the half-built layout is destroyed here and the caller receives nullptr.
    return layout->handle != VK_NULL_HANDLE ? std::move(layout) : nullptr;
}

// Render passes.

VkRenderPass VulkanGraphicsPipeline::createRenderPass(VulkanDevice* device, const VkFormat* colorFormats,
                                                      uint32_t colorFormatCount, VkFormat depthFormat,
                                                      VkSampleCountFlagBits sampleCount) {
    // Builds a one-subpass render pass that matches the pipeline's target formats. Every
    // attachment loads and stores, and its initial and final layouts are equal, so the pass keeps
    // contents and makes no layout transition.
    thread_local std::vector<VkAttachmentDescription> attachments;
    thread_local std::vector<VkAttachmentReference> colorReferences;
    attachments.clear();
    colorReferences.clear();
    for (uint32_t i = 0; i < colorFormatCount; ++i) {
        VkAttachmentDescription attachment{};
        attachment.format = colorFormats[i];
        attachment.samples = sampleCount;
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachments.push_back(attachment);
        // Color attachment i is referenced at index i, so the references line up with the
        // attachments vector.
        colorReferences.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
    }
    // The depth attachment is pushed right after the colors, so its index equals colorFormatCount.
    // For example, two colors plus depth put depth at index 2. The reference is built
    // unconditionally but used only when hasDepth is true.
    VkAttachmentReference depthReference{colorFormatCount, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    const bool hasDepth = depthFormat != VK_FORMAT_UNDEFINED;
    if (hasDepth) {
        VkAttachmentDescription attachment{};
        attachment.format = depthFormat;
        attachment.samples = sampleCount;
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        attachments.push_back(attachment);
    }
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = colorFormatCount;
    subpass.pColorAttachments = colorReferences.empty() ? nullptr : colorReferences.data();
    // Points at the local depthReference, which only has to live through the vkCreateRenderPass
    // call below.
    subpass.pDepthStencilAttachment = hasDepth ? &depthReference : nullptr;
    VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    info.attachmentCount = static_cast<uint32_t>(attachments.size());
    info.pAttachments = attachments.empty() ? nullptr : attachments.data();
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    if (VkResult result = vkCreateRenderPass(device->handle, &info, nullptr, &renderPass); result != VK_SUCCESS) {
        reportVulkanError("vkCreateRenderPass", result);
        // Callers treat a null render pass as failure.
        return VK_NULL_HANDLE;
    }
    return renderPass;
}

// Maps a signed coordinate from -8 to 7 linearly onto [minimum, maximum]: -8 gives minimum and 7
// gives maximum. For example, with a range of [0, 0.9375], coordinate 0 gives 8*0.9375/15 = 0.5.
float VulkanGraphicsPipeline::sampleLocationCoordinate(int8_t coordinate, float minimum, float maximum) {
    return minimum + float(coordinate + 8) * (maximum - minimum) / 15.0f;
}

// Graphics pipelines.

VulkanGraphicsPipeline::VulkanGraphicsPipeline(VulkanDevice* device, const RenderGraphicsPipelineDesc& desc)
    : VulkanPipeline(device, Type::Graphics) {
    // Per-thread scratch arrays that the create infos point into. They must stay unchanged until
    // vkCreateGraphicsPipelines returns, and each is cleared below before reuse.
    thread_local std::vector<VkPipelineShaderStageCreateInfo> stages;
    thread_local std::vector<VkVertexInputBindingDescription> vertexBindings;
    thread_local std::vector<VkVertexInputAttributeDescription> vertexAttributes;
    thread_local std::vector<VkPipelineColorBlendAttachmentState> colorBlendAttachments;
    thread_local std::vector<VkDynamicState> dynamicStates;
    thread_local std::vector<VkFormat> renderTargetFormats;
    thread_local std::vector<VkSampleLocationEXT> sampleLocationVector;
    thread_local Specialization specialization;
    stages.clear();
    vertexBindings.clear();
    vertexAttributes.clear();
    colorBlendAttachments.clear();
    dynamicStates.clear();
    renderTargetFormats.clear();
    sampleLocationVector.clear();

    // One specialization block is built and shared by every stage, so all stages see the same
    // constants.
    const VkSpecializationInfo* specializationInfo =
        specialization.build(desc.specConstants, desc.specConstantsCount);
    // Null shaders are skipped, so only the stages that are present get entries, in the order
    // vertex, geometry, pixel.
    auto addStage = [&](const RenderShader* shader, VkShaderStageFlagBits stage) {
        if (shader == nullptr) {
            return;
        }
        const auto* vulkanShader = static_cast<const VulkanShader*>(shader);
        VkPipelineShaderStageCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
        info.stage = stage;
        info.module = vulkanShader->handle;
        // pName points into the shader's own string, so the shader must outlive the pipeline
        // creation call.
        info.pName = vulkanShader->entryPointName.c_str();
        info.pSpecializationInfo = specializationInfo;
        stages.push_back(info);
    };
    addStage(desc.vertexShader, VK_SHADER_STAGE_VERTEX_BIT);
    addStage(desc.geometryShader, VK_SHADER_STAGE_GEOMETRY_BIT);
    addStage(desc.pixelShader, VK_SHADER_STAGE_FRAGMENT_BIT);

    for (uint32_t i = 0; i < desc.inputSlotsCount; ++i) {
        const RenderInputSlot& slot = desc.inputSlots[i];
        VkVertexInputRate rate = VK_VERTEX_INPUT_RATE_MAX_ENUM;
        // Classification 1 means per-vertex and 2 means per-instance. Any other value leaves the
        // rate at VK_VERTEX_INPUT_RATE_MAX_ENUM.
        if (slot.classification == 1) rate = VK_VERTEX_INPUT_RATE_VERTEX;
        if (slot.classification == 2) rate = VK_VERTEX_INPUT_RATE_INSTANCE;
        vertexBindings.push_back({slot.index, slot.stride, rate});
    }
    for (uint32_t i = 0; i < desc.inputElementsCount; ++i) {
        const RenderVertexAttribute& element = desc.inputElements[i];
        // Each attribute binds to the slot named by slotIndex, which has to match a slot index
        // given in inputSlots.
        vertexAttributes.push_back({element.location, element.slotIndex, toVk(element.format),
                                    element.alignedByteOffset});
    }
    VkPipelineVertexInputStateCreateInfo vertexInput{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vertexInput.vertexBindingDescriptionCount = static_cast<uint32_t>(vertexBindings.size());
    vertexInput.pVertexBindingDescriptions = vertexBindings.empty() ? nullptr : vertexBindings.data();
    vertexInput.vertexAttributeDescriptionCount = static_cast<uint32_t>(vertexAttributes.size());
    vertexInput.pVertexAttributeDescriptions = vertexAttributes.empty() ? nullptr : vertexAttributes.data();

    // The input assembly and rasterization states are stored in members of the pipeline rather
    // than in locals.
    inputAssembly = {VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    // Topology codes 1 to 6 map onto Vulkan's values 0 to 5, and anything else gives
    // VK_PRIMITIVE_TOPOLOGY_MAX_ENUM.
    inputAssembly.topology = shiftedEnum(desc.primitiveTopology, 6, VK_PRIMITIVE_TOPOLOGY_MAX_ENUM);
    // Primitive restart is turned on only for line and triangle strips and is off for every other
    // topology.
    inputAssembly.primitiveRestartEnable =
        desc.primitiveTopology == RenderPrimitiveTopology::LINE_STRIP ||
        desc.primitiveTopology == RenderPrimitiveTopology::TRIANGLE_STRIP;

    // At most 8 render targets are used. The format and blend arrays are read only up to this
    // count.
    const uint32_t renderTargetCount = std::min(desc.renderTargetCount, 8u);
    const VkFormat depthFormat = toVk(desc.depthTargetFormat);
    // One viewport and scissor per color target. A depth-only pipeline gets exactly one, and a
    // pipeline with neither gets zero. For example, 3 targets give 3, and 0 targets with a depth
    // format give 1.
    viewportCount = renderTargetCount > 0 ? renderTargetCount : (depthFormat != VK_FORMAT_UNDEFINED ? 1u : 0u);
    VkPipelineViewportStateCreateInfo viewportState{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewportState.viewportCount = viewportCount;
    // The state carries only counts because viewport and scissor are made dynamic below.
    viewportState.scissorCount = viewportCount;

    rasterization = {VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    // Depth clamping is the inverse of the requested depth clipping.
    rasterization.depthClampEnable = !desc.depthClipEnabled;
    rasterization.rasterizerDiscardEnable = VK_FALSE;
    rasterization.polygonMode = VK_POLYGON_MODE_FILL;
    rasterization.cullMode = shiftedEnum(desc.cullMode, 3, VK_CULL_MODE_FLAG_BITS_MAX_ENUM);
    rasterization.frontFace = desc.frontFace == RenderFrontFace::COUNTER_CLOCKWISE ? VK_FRONT_FACE_COUNTER_CLOCKWISE
                                                                                  : VK_FRONT_FACE_CLOCKWISE;
    rasterization.lineWidth = 1.0f;
    // With dynamic depth bias, bias is enabled but its factors stay zero here, since they are
    // supplied through VK_DYNAMIC_STATE_DEPTH_BIAS when commands are recorded.
    if (desc.dynamicDepthBiasEnabled) {
        rasterization.depthBiasEnable = VK_TRUE;
    } else {
        // Static bias is enabled only when at least one of the three values is nonzero.
        rasterization.depthBiasEnable =
            desc.depthBias != 0 || desc.depthBiasClamp != 0.0f || desc.slopeScaledDepthBias != 0.0f;
        rasterization.depthBiasConstantFactor = static_cast<float>(desc.depthBias);
        rasterization.depthBiasClamp = desc.depthBiasClamp;
        rasterization.depthBiasSlopeFactor = desc.slopeScaledDepthBias;
    }

    // The sample count is cast directly, which relies on it being a count such as 1, 2 or 4 equal
    // to the matching Vulkan bit. For example, 4 becomes VK_SAMPLE_COUNT_4_BIT.
    const auto sampleCount = static_cast<VkSampleCountFlagBits>(desc.multisampling.sampleCount);
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = sampleCount;
    multisample.alphaToCoverageEnable = desc.alphaToCoverageEnabled;
    VkPipelineSampleLocationsStateCreateInfoEXT sampleLocations{
        VK_STRUCTURE_TYPE_PIPELINE_SAMPLE_LOCATIONS_STATE_CREATE_INFO_EXT};
    if (desc.multisampling.sampleLocationsEnabled) {
        const float minimum = device->sampleLocationProperties.sampleLocationCoordinateRange[0];
        const float maximum = device->sampleLocationProperties.sampleLocationCoordinateRange[1];
        // One location per sample, capped at 16 entries, is converted from the signed grid into
        // the device's coordinate range.
        for (uint32_t i = 0; i < desc.multisampling.sampleCount && i < 16; ++i) {
            const RenderSampleLocation& location = desc.multisampling.sampleLocations[i];
            sampleLocationVector.push_back({sampleLocationCoordinate(location.x, minimum, maximum),
                                            sampleLocationCoordinate(location.y, minimum, maximum)});
        }
        sampleLocations.sampleLocationsEnable = VK_TRUE;
        sampleLocations.sampleLocationsInfo = {VK_STRUCTURE_TYPE_SAMPLE_LOCATIONS_INFO_EXT};
        sampleLocations.sampleLocationsInfo.sampleLocationsPerPixel = sampleCount;
        // A 1x1 grid means the same pattern applies to every pixel.
        sampleLocations.sampleLocationsInfo.sampleLocationGridSize = {1, 1};
        sampleLocations.sampleLocationsInfo.sampleLocationsCount = static_cast<uint32_t>(sampleLocationVector.size());
        sampleLocations.sampleLocationsInfo.pSampleLocations = sampleLocationVector.data();
        // Chains the sample-location state into the multisample state only when locations are
        // enabled.
        multisample.pNext = &sampleLocations;
    }

    VkPipelineDepthStencilStateCreateInfo depthStencil{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    depthStencil.depthTestEnable = desc.depthEnabled;
    depthStencil.depthWriteEnable = desc.depthWriteEnabled;
    depthStencil.depthCompareOp = toCompareOp(desc.depthFunction);
    depthStencil.depthBoundsTestEnable = VK_FALSE;
    depthStencil.minDepthBounds = 0.0f;
    depthStencil.maxDepthBounds = 1.0f;
    depthStencil.stencilTestEnable = desc.stencilEnabled;
    // Stencil op codes 1 to 8 map onto Vulkan's 0 to 7. Both faces share the read mask, write mask
    // and reference value taken from desc.
    auto stencilFace = [&](const RenderStencilFace& face) {
        VkStencilOpState state{};
        state.failOp = shiftedEnum(face.failOp, 8, VK_STENCIL_OP_MAX_ENUM);
        state.passOp = shiftedEnum(face.passOp, 8, VK_STENCIL_OP_MAX_ENUM);
        state.depthFailOp = shiftedEnum(face.depthFailOp, 8, VK_STENCIL_OP_MAX_ENUM);
        state.compareOp = toCompareOp(face.function);
        state.compareMask = desc.stencilReadMask;
        state.writeMask = desc.stencilWriteMask;
        state.reference = desc.stencilReference;
        return state;
    };
    depthStencil.front = stencilFace(desc.stencilFrontFace);
    depthStencil.back = stencilFace(desc.stencilBackFace);

    // The blend state and the format of target i are pushed together, so both lists index the same
    // targets.
    for (uint32_t i = 0; i < renderTargetCount; ++i) {
        const RenderTargetBlend& blend = desc.renderTargetBlend[i];
        VkPipelineColorBlendAttachmentState state{};
        state.blendEnable = blend.blendEnabled;
        state.srcColorBlendFactor = toBlendFactor(blend.srcBlend);
        state.dstColorBlendFactor = toBlendFactor(blend.dstBlend);
        state.colorBlendOp = shiftedEnum(blend.blendOp, 5, VK_BLEND_OP_MAX_ENUM);
        state.srcAlphaBlendFactor = toBlendFactor(blend.srcBlendAlpha);
        state.dstAlphaBlendFactor = toBlendFactor(blend.dstBlendAlpha);
        state.alphaBlendOp = shiftedEnum(blend.blendOpAlpha, 5, VK_BLEND_OP_MAX_ENUM);
        // The write mask is passed through as raw bits.
        state.colorWriteMask = blend.renderTargetWriteMask;
        colorBlendAttachments.push_back(state);
        renderTargetFormats.push_back(toVk(desc.renderTargetFormat[i]));
    }
    VkPipelineColorBlendStateCreateInfo colorBlend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    colorBlend.logicOpEnable = desc.logicOpEnabled;
    // The logic op is converted even when logic ops are disabled.
    colorBlend.logicOp = toLogicOp(desc.logicOp);
    colorBlend.attachmentCount = static_cast<uint32_t>(colorBlendAttachments.size());
    colorBlend.pAttachments = colorBlendAttachments.empty() ? nullptr : colorBlendAttachments.data();

    // Viewport and scissor are always dynamic, so they must be set at record time before drawing.
    dynamicStates.push_back(VK_DYNAMIC_STATE_VIEWPORT);
    dynamicStates.push_back(VK_DYNAMIC_STATE_SCISSOR);
    if (desc.dynamicDepthBiasEnabled) {
        dynamicStates.push_back(VK_DYNAMIC_STATE_DEPTH_BIAS);
    }
    VkPipelineDynamicStateCreateInfo dynamicState{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamicState.dynamicStateCount = static_cast<uint32_t>(dynamicStates.size());
    dynamicState.pDynamicStates = dynamicStates.data();

    // The pipeline owns a render pass with matching formats and sample count, and its destructor
    // frees it. If creating that pass fails, pipeline creation is skipped.
    renderPass = createRenderPass(device, renderTargetFormats.data(), renderTargetCount, depthFormat, sampleCount);
    if (renderPass == VK_NULL_HANDLE) {
        return;
    }
    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.stageCount = static_cast<uint32_t>(stages.size());
    info.pStages = stages.data();
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &inputAssembly;
    info.pViewportState = &viewportState;
    info.pRasterizationState = &rasterization;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depthStencil;
    info.pColorBlendState = &colorBlend;
    info.pDynamicState = &dynamicState;
    // A null pipeline layout is passed on as VK_NULL_HANDLE.
    info.layout = desc.pipelineLayout != nullptr
                      ? static_cast<const VulkanPipelineLayout*>(desc.pipelineLayout)->handle
                      : VK_NULL_HANDLE;
    info.renderPass = renderPass;
    info.subpass = 0;
    if (VkResult result = vkCreateGraphicsPipelines(device->handle, device->pipelineCache, 1, &info, nullptr, &handle);
        result != VK_SUCCESS) {
        reportVulkanError("vkCreateGraphicsPipelines", result);
        // A null handle makes createGraphicsPipeline return nullptr.
        handle = VK_NULL_HANDLE;
    }
}

// The pipeline is destroyed first, then the render pass it was created against.
VulkanGraphicsPipeline::~VulkanGraphicsPipeline() {
    if (handle != VK_NULL_HANDLE) {
        vkDestroyPipeline(device->handle, handle, nullptr);
    }
    if (renderPass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(device->handle, renderPass, nullptr);
    }
}

std::unique_ptr<RenderPipeline> VulkanDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) {
    auto pipeline = std::make_unique<VulkanGraphicsPipeline>(this, desc);
    // On failure the pipeline object is destroyed here and the caller receives nullptr.
    return pipeline->handle != VK_NULL_HANDLE ? std::move(pipeline) : nullptr;
}

// Compute pipelines.

VulkanComputePipeline::VulkanComputePipeline(VulkanDevice* device, const RenderComputePipelineDesc& desc)
    : VulkanPipeline(device, Type::Compute) {
    // A local block is enough here, since the single stage only needs it until
    // vkCreateComputePipelines returns.
    Specialization specialization;
    const auto* shader = static_cast<const VulkanShader*>(desc.computeShader);
    VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    // Without a shader the module is VK_NULL_HANDLE and the entry name falls back to "main".
    info.stage.module = shader != nullptr ? shader->handle : VK_NULL_HANDLE;
    info.stage.pName = shader != nullptr ? shader->entryPointName.c_str() : "main";
    info.stage.pSpecializationInfo = specialization.build(desc.specConstants, desc.specConstantsCount);
    info.layout = desc.pipelineLayout != nullptr
                      ? static_cast<const VulkanPipelineLayout*>(desc.pipelineLayout)->handle
                      : VK_NULL_HANDLE;
    if (VkResult result = vkCreateComputePipelines(device->handle, device->pipelineCache, 1, &info, nullptr, &handle);
        result != VK_SUCCESS) {
        reportVulkanError("vkCreateComputePipelines", result);
        // A null handle makes createComputePipeline return nullptr.
        handle = VK_NULL_HANDLE;
    }
}

VulkanComputePipeline::~VulkanComputePipeline() {
    if (handle != VK_NULL_HANDLE) {
        vkDestroyPipeline(device->handle, handle, nullptr);
    }
}

std::unique_ptr<RenderPipeline> VulkanDevice::createComputePipeline(const RenderComputePipelineDesc& desc) {
    auto pipeline = std::make_unique<VulkanComputePipeline>(this, desc);
    // On failure the pipeline object is destroyed here and the caller receives nullptr.
    return pipeline->handle != VK_NULL_HANDLE ? std::move(pipeline) : nullptr;
}

// Framebuffers.

VulkanFramebuffer::VulkanFramebuffer(VulkanDevice* device, const RenderFramebufferDesc& desc)
    : device(device), depthAttachmentReadOnly(desc.depthAttachmentReadOnly) {
    // Local vectors suffice because the create calls below consume them before the constructor
    // returns.
    std::vector<VkAttachmentDescription> attachments;
    std::vector<VkAttachmentReference> colorReferences;
    std::vector<VkImageView> imageViews;
    for (uint32_t i = 0; i < desc.colorAttachmentsCount; ++i) {
        const VulkanTexture* texture = nullptr;
        VkImageView view = VK_NULL_HANDLE;
        RenderFormat format = RenderFormat::UNKNOWN;
        // An explicit view takes priority. When the view array is absent or its entry is null, the
        // texture's default view and format are used.
        if (desc.colorAttachmentViews != nullptr && desc.colorAttachmentViews[i] != nullptr) {
            const auto* textureView = static_cast<const VulkanTextureView*>(desc.colorAttachmentViews[i]);
            texture = textureView->texture;
            view = textureView->handle;
            format = textureView->desc.format;
        } else {
            // This fallback dereferences colorAttachments[i], so that entry must be non-null
            // whenever no view is supplied for it.
            texture = static_cast<const VulkanTexture*>(desc.colorAttachments[i]);
            view = texture->imageView;
            format = texture->desc.format;
        }
        colorAttachments.push_back(texture);
        imageViews.push_back(view);
        // The framebuffer takes its size from the first color attachment. Depth sets the size only
        // when there are no color attachments.
        if (i == 0) {
            width = texture->desc.width;
            height = texture->desc.height;
        }
        // Each color attachment loads and stores in COLOR_ATTACHMENT_OPTIMAL and ignores stencil.
        VkAttachmentDescription attachment{};
        attachment.format = toVk(format);
        attachment.samples = static_cast<VkSampleCountFlagBits>(texture->desc.multisampling.sampleCount);
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachments.push_back(attachment);
        colorReferences.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
    }
    VkAttachmentReference depthReference{};
    // A depth attachment exists when either a texture or a view is given, and the view is
    // preferred.
    const bool hasDepth = desc.depthAttachment != nullptr || desc.depthAttachmentView != nullptr;
    if (hasDepth) {
        const VulkanTexture* texture = nullptr;
        VkImageView view = VK_NULL_HANDLE;
        RenderTextureViewDesc viewDesc;
        if (desc.depthAttachmentView != nullptr) {
            const auto* textureView = static_cast<const VulkanTextureView*>(desc.depthAttachmentView);
            texture = textureView->texture;
            view = textureView->handle;
            viewDesc = textureView->desc;
        } else {
            texture = static_cast<const VulkanTexture*>(desc.depthAttachment);
            view = texture->imageView;
            // Without a view, the description is built from the texture: image types 0 to 3 become
            // the view type of the same number, and higher values become UNKNOWN.
            viewDesc.format = texture->desc.format;
            const auto imageType = static_cast<uint32_t>(texture->desc.imageType);
            viewDesc.viewType = imageType <= 3 ? static_cast<RenderViewType>(imageType) : RenderViewType::UNKNOWN;
        }
        depthAttachment = texture;
        // A combined depth-stencil image is viewed through a view of its own.
        if (viewDesc.format == RenderFormat::D32_SFLOAT_S8_UINT) {
            // The new view is kept as a member so it outlives the framebuffer that uses it, and it
            // replaces the view passed to the framebuffer.
            depthView = std::make_unique<VulkanTextureView>(const_cast<VulkanTexture*>(texture), viewDesc);
            view = depthView->handle;
        }
        if (desc.colorAttachmentsCount == 0) {
            width = texture->desc.width;
            height = texture->desc.height;
        }
        VkAttachmentDescription attachment{};
        attachment.format = toVk(viewDesc.format);
        attachment.samples = static_cast<VkSampleCountFlagBits>(texture->desc.multisampling.sampleCount);
        VkImageLayout layout;
        // A read-only depth attachment uses the read-only layout. When the device supports NONE
        // ops, the pass neither loads nor stores its contents, and otherwise it falls back to LOAD
        // and STORE.
        if (depthAttachmentReadOnly) {
            layout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
            if (device->loadStoreOpNoneSupported) {
                attachment.loadOp = VK_ATTACHMENT_LOAD_OP_NONE_EXT;
                attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_NONE_EXT;
                attachment.storeOp = VK_ATTACHMENT_STORE_OP_NONE;
                attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_NONE;
            } else {
                attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
                attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
                attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
                attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
            }
        } else {
            layout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
            attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
            attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
            attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
            attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
        }
        attachment.initialLayout = layout;
        attachment.finalLayout = layout;
        // The chosen depth load op is saved in the object.
        depthLoadOp = attachment.loadOp;
        // Depth is placed right after the colors, so its index equals colorAttachmentsCount, and
        // it uses the same layout as its attachment description.
        depthReference = {desc.colorAttachmentsCount, layout};
        attachments.push_back(attachment);
        // imageViews follows the same order as attachments: colors first, then depth.
        imageViews.push_back(view);
    }
    attachmentCount = static_cast<uint32_t>(attachments.size());
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = static_cast<uint32_t>(colorReferences.size());
    subpass.pColorAttachments = colorReferences.empty() ? nullptr : colorReferences.data();
    subpass.pDepthStencilAttachment = hasDepth ? &depthReference : nullptr;
    VkRenderPassCreateInfo passInfo{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    passInfo.attachmentCount = attachmentCount;
    passInfo.pAttachments = attachments.empty() ? nullptr : attachments.data();
    passInfo.subpassCount = 1;
    passInfo.pSubpasses = &subpass;
    // If creating the render pass fails, the constructor returns without creating a framebuffer.
    if (VkResult result = vkCreateRenderPass(device->handle, &passInfo, nullptr, &renderPass); result != VK_SUCCESS) {
        reportVulkanError("vkCreateRenderPass", result);
        renderPass = VK_NULL_HANDLE;
        return;
    }
    VkFramebufferCreateInfo info{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    info.renderPass = renderPass;
    info.attachmentCount = static_cast<uint32_t>(imageViews.size());
    info.pAttachments = imageViews.empty() ? nullptr : imageViews.data();
    info.width = width;
    info.height = height;
    // The width and height come from the chosen attachment texture, and only a single layer is
    // used.
    info.layers = 1;
    if (VkResult result = vkCreateFramebuffer(device->handle, &info, nullptr, &handle); result != VK_SUCCESS) {
        reportVulkanError("vkCreateFramebuffer", result);
        handle = VK_NULL_HANDLE;
    }
}

// Destroys the framebuffer, then its render pass, and last the depth view the framebuffer
// referenced.
VulkanFramebuffer::~VulkanFramebuffer() {
    if (handle != VK_NULL_HANDLE) {
        vkDestroyFramebuffer(device->handle, handle, nullptr);
    }
    if (renderPass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(device->handle, renderPass, nullptr);
    }
    depthView.reset();
}

// Null never matches. Depth is checked first, then the color textures are searched in order.
// Attachments supplied as views are stored as their underlying texture, so the caller must pass
// that texture.
bool VulkanFramebuffer::contains(const RenderTexture* texture) const {
    if (texture == nullptr) {
        return false;
    }
    if (texture == depthAttachment) {
        return true;
    }
    return std::find(colorAttachments.begin(), colorAttachments.end(), texture) != colorAttachments.end();
}

std::unique_ptr<RenderFramebuffer> VulkanDevice::createFramebuffer(const RenderFramebufferDesc& desc) {
    auto framebuffer = std::make_unique<VulkanFramebuffer>(this, desc);
    // On failure the framebuffer object is destroyed here and the caller receives nullptr.
    return framebuffer->handle != VK_NULL_HANDLE ? std::move(framebuffer) : nullptr;
}

}  // namespace brevin
