// The ray-tracing path of the interface: pipelines from shader libraries and hit groups,
// acceleration-structure build information and builds, shader binding tables and ray dispatch.
// The renderer does not use it; it keeps the interface whole on devices that support it.
#include "brevin_vulkan.h"

#include <cstring>

namespace brevin {

namespace {

// Rounds value up to the next multiple; with multiple 256, 1000 becomes (1000 + 255) / 256 * 256 =
// 1024, and an exact multiple such as 512 stays 512.
uint64_t roundUp(uint64_t value, uint64_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// Turns a buffer reference into a device address: an empty reference gives address 0, otherwise
// the buffer's device address plus the reference's byte offset.
VkDeviceAddress addressOf(VulkanDevice* device, const RenderBufferReference& reference) {
    if (reference.ref == nullptr) {
        return 0;
    }
    return static_cast<const VulkanBuffer*>(reference.ref)->getDeviceAddress() + reference.offset;
}

// Maps the index formats a mesh may use to Vulkan index types; any other format answers
// VK_INDEX_TYPE_MAX_ENUM.
VkIndexType indexTypeOf(RenderFormat format) {
    switch (format) {
        case RenderFormat::R32_UINT: return VK_INDEX_TYPE_UINT32;
        case RenderFormat::R16_UINT: return VK_INDEX_TYPE_UINT16;
        case RenderFormat::R8_UINT: return VK_INDEX_TYPE_UINT8_EXT;
        default: return VK_INDEX_TYPE_MAX_ENUM;
    }
}

// Both preferences may be set together, and then both bits go into the flags; the same helper
// serves the size queries and the recorded builds, so a build gets the same flags its sizes were
// computed with.
VkBuildAccelerationStructureFlagsKHR buildFlags(bool preferFastBuild, bool preferFastTrace) {
    VkBuildAccelerationStructureFlagsKHR flags = 0;
    if (preferFastTrace) flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    if (preferFastBuild) flags |= VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR;
    return flags;
}

}  // namespace

VulkanRaytracingPipeline::VulkanRaytracingPipeline(VulkanDevice* device, const RenderRaytracingPipelineDesc& desc,
                                                   const RenderPipeline*)
    : VulkanPipeline(device, Type::Raytracing) {
    // The stage infos hold pointers into specs and specData. Each spec pair lives on the heap, so
    // growing specs does not move it, and moving an inner specData vector keeps its storage, so
    // those pointers stay valid until vkCreateRayTracingPipelinesKHR has read them.
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    std::vector<VkRayTracingShaderGroupCreateInfoKHR> groups;
    std::vector<std::unique_ptr<std::pair<std::vector<VkSpecializationMapEntry>, VkSpecializationInfo>>> specs;
    std::vector<std::vector<uint32_t>> specData;
    std::unordered_map<std::string, uint32_t> stageIndices;
    auto generalGroup = [&](uint32_t stageIndex) {
        VkRayTracingShaderGroupCreateInfoKHR group{VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR};
        group.type = VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR;
        group.generalShader = stageIndex;
        group.closestHitShader = VK_SHADER_UNUSED_KHR;
        group.anyHitShader = VK_SHADER_UNUSED_KHR;
        group.intersectionShader = VK_SHADER_UNUSED_KHR;
        return group;
    };
    for (uint32_t l = 0; l < desc.librariesCount; ++l) {
        const RenderRaytracingPipelineLibrary& library = desc.libraries[l];
        const auto* shader = static_cast<const VulkanShader*>(library.shader);
        for (uint32_t s = 0; s < library.symbolsCount; ++s) {
            const RenderRaytracingPipelineLibrarySymbol& symbol = library.symbols[s];
            // Any symbol type outside the six handled cases keeps
            // VK_SHADER_STAGE_FLAG_BITS_MAX_ENUM as its stage.
            VkShaderStageFlagBits stage = VK_SHADER_STAGE_FLAG_BITS_MAX_ENUM;
            switch (symbol.type) {
                case RenderRaytracingPipelineLibrarySymbolType::RAYGEN: stage = VK_SHADER_STAGE_RAYGEN_BIT_KHR; break;
                case RenderRaytracingPipelineLibrarySymbolType::MISS: stage = VK_SHADER_STAGE_MISS_BIT_KHR; break;
                case RenderRaytracingPipelineLibrarySymbolType::CLOSEST_HIT:
                    stage = VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
                    break;
                case RenderRaytracingPipelineLibrarySymbolType::ANY_HIT: stage = VK_SHADER_STAGE_ANY_HIT_BIT_KHR; break;
                case RenderRaytracingPipelineLibrarySymbolType::INTERSECTION:
                    stage = VK_SHADER_STAGE_INTERSECTION_BIT_KHR;
                    break;
                case RenderRaytracingPipelineLibrarySymbolType::CALLABLE:
                    stage = VK_SHADER_STAGE_CALLABLE_BIT_KHR;
                    break;
                default: break;
            }
            VkPipelineShaderStageCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
            info.stage = stage;
            info.module = shader->handle;
            info.pName = symbol.importName;
            // Each specialization constant takes 4 bytes at offset c * 4; three constants map to
            // offsets 0, 4 and 8, with a data size of 12.
            if (symbol.specConstantsCount > 0) {
                auto spec = std::make_unique<std::pair<std::vector<VkSpecializationMapEntry>, VkSpecializationInfo>>();
                specData.emplace_back();
                for (uint32_t c = 0; c < symbol.specConstantsCount; ++c) {
                    spec->first.push_back({symbol.specConstants[c].index, c * 4u, 4u});
                    specData.back().push_back(symbol.specConstants[c].value);
                }
                spec->second = {symbol.specConstantsCount, spec->first.data(), symbol.specConstantsCount * 4u,
                                specData.back().data()};
                info.pSpecializationInfo = &spec->second;
                specs.push_back(std::move(spec));
            }
            const auto stageIndex = static_cast<uint32_t>(stages.size());
            stages.push_back(info);
            // Stages are found by export name, falling back to the import name; a later symbol
            // with the same name replaces the earlier entry in stageIndices and, for raygen and
            // miss, in programs.
            const std::string exportName = symbol.exportName != nullptr ? symbol.exportName : symbol.importName;
            stageIndices[exportName] = stageIndex;
            // Only raygen and miss stages get a general group of their own here; hit stages are
            // reached only through the hit groups below, by name, and callable stages get no
            // group.
            if (stage == VK_SHADER_STAGE_RAYGEN_BIT_KHR || stage == VK_SHADER_STAGE_MISS_BIT_KHR) {
                // The program of a name is its group index, which getProgram returns and
                // setShaderBindingTableInfo uses to pick a group's handle.
                programs[exportName] = {static_cast<uint32_t>(groups.size())};
                groups.push_back(generalGroup(stageIndex));
            }
        }
    }
    // A null name or a name no library exported leaves that slot of the hit group as
    // VK_SHADER_UNUSED_KHR.
    auto stageOf = [&](const char* name) {
        if (name == nullptr) {
            return VK_SHADER_UNUSED_KHR;
        }
        auto it = stageIndices.find(name);
        return it != stageIndices.end() ? it->second : VK_SHADER_UNUSED_KHR;
    };
    for (uint32_t h = 0; h < desc.hitGroupsCount; ++h) {
        const RenderRaytracingPipelineHitGroup& hitGroup = desc.hitGroups[h];
        VkRayTracingShaderGroupCreateInfoKHR group{VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR};
        // Every hit group is built as a triangles hit group, whatever shaders it names.
        group.type = VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR;
        group.generalShader = VK_SHADER_UNUSED_KHR;
        group.closestHitShader = stageOf(hitGroup.closestHitName);
        group.anyHitShader = stageOf(hitGroup.anyHitName);
        group.intersectionShader = stageOf(hitGroup.intersectionName);
        if (hitGroup.name != nullptr) {
            // Hit groups come after all raygen and miss groups, in the order given; with one
            // raygen and two miss symbols, the first hit group gets index 3. An unnamed hit group
            // is still created but no name reaches it.
            programs[hitGroup.name] = {static_cast<uint32_t>(groups.size())};
        }
        groups.push_back(group);
    }
    const auto* layout = static_cast<const VulkanPipelineLayout*>(desc.pipelineLayout);
    // The set count is taken from the layout before any creation check, so it is set even when no
    // Vulkan pipeline is made.
    descriptorSetCount = layout != nullptr ? static_cast<uint32_t>(layout->setLayouts.size()) : 0;
    if (!device->capabilities.rayTracing) {
        reportVulkanError("vkCreateRayTracingPipelinesKHR", VK_ERROR_FEATURE_NOT_PRESENT);
        return;
    }
    VkRayTracingPipelineCreateInfoKHR info{VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_CREATE_INFO_KHR};
    info.stageCount = static_cast<uint32_t>(stages.size());
    info.pStages = stages.data();
    info.groupCount = static_cast<uint32_t>(groups.size());
    info.pGroups = groups.data();
    info.maxPipelineRayRecursionDepth = desc.maxRecursionDepth;
    info.layout = layout != nullptr ? layout->handle : VK_NULL_HANDLE;
    // The pipeline is created without a deferred operation or a pipeline cache.
    if (VkResult result = vkCreateRayTracingPipelinesKHR(device->handle, VK_NULL_HANDLE, VK_NULL_HANDLE, 1, &info,
                                                         nullptr, &handle);
        result != VK_SUCCESS) {
        reportVulkanError("vkCreateRayTracingPipelinesKHR", result);
        handle = VK_NULL_HANDLE;
        return;
    }
    // groupCount is set only after a successful create; setShaderBindingTableInfo fetches exactly
    // this many group handles.
    groupCount = info.groupCount;
}

VulkanRaytracingPipeline::~VulkanRaytracingPipeline() {
    if (handle != VK_NULL_HANDLE) {
        vkDestroyPipeline(device->handle, handle, nullptr);
    }
}

RenderPipelineProgram VulkanRaytracingPipeline::getProgram(const std::string& name) const {
    auto it = programs.find(name);
    // An unknown name answers the invalid program index, never another program.
    return it != programs.end() ? it->second : RenderPipelineProgram{UINT32_MAX};
}

std::unique_ptr<RenderPipeline> VulkanDevice::createRaytracingPipeline(const RenderRaytracingPipelineDesc& desc,
                                                                       const RenderPipeline* previousPipeline) {
    // A constructor that leaves handle null, as it does after a failed create, makes this return
    // nullptr instead of the pipeline.
    auto pipeline = std::make_unique<VulkanRaytracingPipeline>(this, desc, previousPipeline);
    return pipeline->handle != VK_NULL_HANDLE ? std::move(pipeline) : nullptr;
}

void VulkanDevice::setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo& buildInfo,
                                             const RenderBottomLevelASMesh* meshes, uint32_t meshCount,
                                             bool preferFastBuild, bool preferFastTrace) {
    // buildData is a byte buffer holding one VkAccelerationStructureGeometryKHR per mesh;
    // buildBottomLevelAS reads it back as that array, so it must not be changed between this call
    // and the recorded build.
    buildInfo.buildData.resize(sizeof(VkAccelerationStructureGeometryKHR) * meshCount);
    buildInfo.meshPrimitiveCounts.assign(meshCount, 0);
    auto* geometries = reinterpret_cast<VkAccelerationStructureGeometryKHR*>(buildInfo.buildData.data());
    uint32_t primitiveCount = 0;
    for (uint32_t i = 0; i < meshCount; ++i) {
        const RenderBottomLevelASMesh& mesh = meshes[i];
        VkAccelerationStructureGeometryKHR geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
        geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
        geometry.flags = VK_GEOMETRY_NO_DUPLICATE_ANY_HIT_INVOCATION_BIT_KHR;
        if (mesh.isOpaque) geometry.flags |= VK_GEOMETRY_OPAQUE_BIT_KHR;
        auto& triangles = geometry.geometry.triangles;
        triangles = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR};
        triangles.vertexFormat = toVk(mesh.vertexFormat);
        triangles.vertexData.deviceAddress = addressOf(this, mesh.vertexBuffer);
        triangles.vertexStride = mesh.vertexStride;
        // maxVertex is the highest vertex index: 100 vertices give 99, and 0 vertices give 0.
        triangles.maxVertex = mesh.vertexCount > 0 ? mesh.vertexCount - 1 : 0;
        // A mesh with no index buffer is not indexed, and addressOf then also gives it index
        // address 0.
        const bool indexed = mesh.indexBuffer.ref != nullptr;
        triangles.indexType = indexed ? indexTypeOf(mesh.indexFormat) : VK_INDEX_TYPE_NONE_KHR;
        triangles.indexData.deviceAddress = addressOf(this, mesh.indexBuffer);
        geometries[i] = geometry;
        // Indexed meshes count triangles from indices, others from vertices, with any remainder
        // dropped: 300 indices give 100 triangles, 10 vertices give 3.
        buildInfo.meshPrimitiveCounts[i] = indexed ? mesh.indexCount / 3 : mesh.vertexCount / 3;
        primitiveCount += buildInfo.meshPrimitiveCounts[i];
    }
    buildInfo.meshCount = meshCount;
    buildInfo.primitiveCount = primitiveCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    // Without ray tracing, the geometry, counts and preferences are still stored, but scratchSize
    // and accelerationStructureSize are left as they were.
    if (!capabilities.rayTracing) {
        return;
    }
    VkAccelerationStructureBuildGeometryInfoKHR geometryInfo{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    geometryInfo.flags = buildFlags(preferFastBuild, preferFastTrace);
    geometryInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    geometryInfo.geometryCount = meshCount;
    geometryInfo.pGeometries = geometries;
    VkAccelerationStructureBuildSizesInfoKHR sizes{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    // The per-mesh primitive counts serve as the maximum counts for the size query, one entry per
    // geometry.
    vkGetAccelerationStructureBuildSizesKHR(handle, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &geometryInfo,
                                            buildInfo.meshPrimitiveCounts.data(), &sizes);
    // Both sizes are rounded up to 256 bytes, so a reported scratch size of 1000 is stored as
    // 1024.
    buildInfo.scratchSize = roundUp(sizes.buildScratchSize, 256);
    buildInfo.accelerationStructureSize = roundUp(sizes.accelerationStructureSize, 256);
}

void VulkanDevice::setTopLevelASBuildInfo(RenderTopLevelASBuildInfo& buildInfo,
                                          const RenderTopLevelASInstance* instances, uint32_t instanceCount,
                                          bool preferFastBuild, bool preferFastTrace) {
    // buildData holds the instance records in the layout the device reads; buildTopLevelAS reads
    // instances from instancesBuffer, not from buildData.
    buildInfo.buildData.resize(sizeof(VkAccelerationStructureInstanceKHR) * instanceCount);
    auto* records = reinterpret_cast<VkAccelerationStructureInstanceKHR*>(buildInfo.buildData.data());
    for (uint32_t i = 0; i < instanceCount; ++i) {
        const RenderTopLevelASInstance& instance = instances[i];
        VkAccelerationStructureInstanceKHR record{};
        // Copies the 3-by-4 row-major float matrix the Vulkan record holds, so instance.transform
        // must supply at least those twelve floats.
        std::memcpy(record.transform.matrix, instance.transform, sizeof(record.transform.matrix));
        // The custom index and the binding-table offset are 24-bit fields and the mask is 8 bits,
        // so higher bits are dropped: an instanceID of 0x1000005 is stored as 5.
        record.instanceCustomIndex = instance.instanceID & 0xFFFFFF;
        record.mask = instance.instanceMask & 0xFF;
        record.instanceShaderBindingTableRecordOffset = instance.instanceContributionToHitGroupIndex & 0xFFFFFF;
        record.flags = instance.cullDisable ? VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR : 0;
        record.accelerationStructureReference = addressOf(this, instance.bottomLevelAS);
        records[i] = record;
    }
    buildInfo.instanceCount = instanceCount;
    buildInfo.preferFastBuild = preferFastBuild;
    buildInfo.preferFastTrace = preferFastTrace;
    if (!capabilities.rayTracing) {
        return;
    }
    // The size query needs only the geometry type; the instance data address is filled in when the
    // build is recorded.
    VkAccelerationStructureGeometryKHR geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR};
    VkAccelerationStructureBuildGeometryInfoKHR geometryInfo{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    geometryInfo.flags = buildFlags(preferFastBuild, preferFastTrace);
    geometryInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    geometryInfo.geometryCount = 1;
    geometryInfo.pGeometries = &geometry;
    VkAccelerationStructureBuildSizesInfoKHR sizes{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR};
    // The instance count is the maximum primitive count of the single instances geometry.
    vkGetAccelerationStructureBuildSizesKHR(handle, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &geometryInfo,
                                            &instanceCount, &sizes);
    buildInfo.scratchSize = roundUp(sizes.buildScratchSize, 256);
    buildInfo.accelerationStructureSize = roundUp(sizes.accelerationStructureSize, 256);
}

void VulkanDevice::setShaderBindingTableInfo(RenderShaderBindingTableInfo& tableInfo,
                                             const RenderShaderBindingGroups& groups, const RenderPipeline* pipeline,
                                             RenderDescriptorSet**, uint32_t) {
    const auto* raytracingPipeline = static_cast<const VulkanRaytracingPipeline*>(pipeline);
    const uint32_t handleSize = rayTracingPipelineProperties.shaderGroupHandleSize;
    // Thread-local scratch for the group handles, reused across calls on the same thread; it is
    // sized to one handle per group of the pipeline.
    thread_local std::vector<uint8_t> groupHandles;
    groupHandles.resize(size_t(handleSize) * raytracingPipeline->groupCount);
    if (VkResult result = vkGetRayTracingShaderGroupHandlesKHR(handle, raytracingPipeline->handle, 0,
                                                               raytracingPipeline->groupCount, groupHandles.size(),
                                                               groupHandles.data());
        result != VK_SUCCESS) {
        reportVulkanError("vkGetRayTracingShaderGroupHandlesKHR", result);
        return;
    }
    // The record stride is the handle size rounded up to the handle alignment, then to the base
    // alignment; a 32-byte handle with alignments 32 and 64 gives a stride of 64. The max with 1
    // keeps a reported alignment of 0 from reaching a division by zero.
    const uint64_t stride =
        roundUp(roundUp(handleSize, std::max(rayTracingPipelineProperties.shaderGroupHandleAlignment, 1u)),
                std::max(rayTracingPipelineProperties.shaderGroupBaseAlignment, 1u));
    // The four regions are laid out back to back in this fixed order: raygen, miss, hit group,
    // callable.
    const RenderShaderBindingGroup* lists[4] = {&groups.rayGen, &groups.miss, &groups.hitGroup, &groups.callable};
    RenderShaderBindingGroupInfo* regions[4] = {&tableInfo.groups.rayGen, &tableInfo.groups.miss,
                                                &tableInfo.groups.hitGroup, &tableInfo.groups.callable};
    uint64_t offset = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t count = lists[i]->pipelineProgramsCount;
        *regions[i] = {offset, count > 0 ? stride * count : 0, count > 0 ? static_cast<uint32_t>(stride) : 0u, 0};
        offset += regions[i]->size;
    }
    // The table is zero-filled and rounded up to 256 bytes, so the example above takes 384 bytes
    // of records in a 512-byte buffer.
    tableInfo.tableBufferData.assign(roundUp(offset, 256), 0);
    for (int i = 0; i < 4; ++i) {
        for (uint32_t p = 0; p < lists[i]->pipelineProgramsCount; ++p) {
            const uint32_t group = lists[i]->pipelinePrograms[p].programIndex;
            // A program index outside the pipeline's groups, such as the UINT32_MAX getProgram
            // gives for an unknown name, leaves its record as zeros.
            if (group >= raytracingPipeline->groupCount) {
                continue;
            }
            // Record p of a region starts p strides past the region's offset and gets that group's
            // handle bytes; the bytes after the handle, up to the stride, stay zero.
            std::memcpy(tableInfo.tableBufferData.data() + regions[i]->offset + p * stride,
                        groupHandles.data() + size_t(group) * handleSize, handleSize);
        }
    }
}

void VulkanCommandList::traceRays(uint32_t width, uint32_t height, uint32_t depth,
                                  RenderBufferReference shaderBindingTable,
                                  const RenderShaderBindingGroupsInfo& groupsInfo) {
    // All regions are addresses inside the one table buffer, offset from its device address.
    const VkDeviceAddress base = addressOf(commandQueue->device, shaderBindingTable);
    auto region = [base](const RenderShaderBindingGroupInfo& info) {
        // An empty region is passed as a zeroed region, with address, stride and size all 0.
        if (info.size == 0) {
            return VkStridedDeviceAddressRegionKHR{};
        }
        // startIndex selects a record within the region; with stride 64 and startIndex 2, the
        // region starts 128 bytes past its offset.
        return VkStridedDeviceAddressRegionKHR{base + info.offset + uint64_t(info.startIndex) * info.stride,
                                               info.stride, info.size};
    };
    VkStridedDeviceAddressRegionKHR rayGen = region(groupsInfo.rayGen);
    // The raygen region is cut to a single record, because Vulkan requires its size to equal its
    // stride; with startIndex 1, only raygen record 1 runs.
    rayGen.size = rayGen.stride;
    const VkStridedDeviceAddressRegionKHR miss = region(groupsInfo.miss);
    const VkStridedDeviceAddressRegionKHR hit = region(groupsInfo.hitGroup);
    const VkStridedDeviceAddressRegionKHR callable = region(groupsInfo.callable);
    // usedStages feeds waitStageOf, which picks the stage that this submission's semaphore waits
    // block.
    usedStages |= VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR;
    vkCmdTraceRaysKHR(handle, &rayGen, &miss, &hit, &callable, width, height, depth);
}

void VulkanCommandList::buildBottomLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                           RenderBufferReference scratchBuffer,
                                           const RenderBottomLevelASBuildInfo& buildInfo) {
    // The type and flags match those setBottomLevelASBuildInfo used for its size query, so the
    // scratch and structure sizes it computed fit this build.
    VkAccelerationStructureBuildGeometryInfoKHR geometryInfo{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
    geometryInfo.flags = buildFlags(buildInfo.preferFastBuild, buildInfo.preferFastTrace);
    geometryInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    geometryInfo.dstAccelerationStructure =
        static_cast<const VulkanAccelerationStructure*>(dstAccelerationStructure)->handle;
    geometryInfo.scratchData.deviceAddress = addressOf(commandQueue->device, scratchBuffer);
    geometryInfo.geometryCount = buildInfo.meshCount;
    // The geometries are the ones setBottomLevelASBuildInfo wrote into buildData, so meshCount
    // must not exceed the number of meshes stored there.
    geometryInfo.pGeometries =
        reinterpret_cast<const VkAccelerationStructureGeometryKHR*>(buildInfo.buildData.data());
    // Each mesh builds with its own primitive count.
    thread_local std::vector<VkAccelerationStructureBuildRangeInfoKHR> ranges;
    ranges.clear();
    for (uint32_t i = 0; i < buildInfo.meshCount; ++i) {
        // A mesh with no stored primitive count falls back to the total primitiveCount.
        const uint32_t count =
            i < buildInfo.meshPrimitiveCounts.size() ? buildInfo.meshPrimitiveCounts[i] : buildInfo.primitiveCount;
        // Primitive offset, first vertex and transform offset are all 0, so each mesh is read from
        // the start of its buffers.
        ranges.push_back({count, 0, 0, 0});
    }
    // One build info takes one array of ranges, so a single pointer is passed.
    const VkAccelerationStructureBuildRangeInfoKHR* rangePointer = ranges.data();
    usedStages |= VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
    vkCmdBuildAccelerationStructuresKHR(handle, 1, &geometryInfo, &rangePointer);
}

void VulkanCommandList::buildTopLevelAS(const RenderAccelerationStructure* dstAccelerationStructure,
                                        RenderBufferReference scratchBuffer, RenderBufferReference instancesBuffer,
                                        const RenderTopLevelASBuildInfo& buildInfo) {
    VkAccelerationStructureGeometryKHR geometry{VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR};
    geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
    geometry.geometry.instances = {VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR};
    // The instances are read as a packed array of VkAccelerationStructureInstanceKHR records at
    // this address, since the zero-initialized geometry leaves arrayOfPointers off.
    geometry.geometry.instances.data.deviceAddress = addressOf(commandQueue->device, instancesBuffer);
    VkAccelerationStructureBuildGeometryInfoKHR geometryInfo{
        VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR};
    geometryInfo.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
    geometryInfo.flags = buildFlags(buildInfo.preferFastBuild, buildInfo.preferFastTrace);
    geometryInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
    geometryInfo.dstAccelerationStructure =
        static_cast<const VulkanAccelerationStructure*>(dstAccelerationStructure)->handle;
    geometryInfo.scratchData.deviceAddress = addressOf(commandQueue->device, scratchBuffer);
    geometryInfo.geometryCount = 1;
    geometryInfo.pGeometries = &geometry;
    // One range covers all instances, starting at the first record of instancesBuffer.
    const VkAccelerationStructureBuildRangeInfoKHR range{buildInfo.instanceCount, 0, 0, 0};
    const VkAccelerationStructureBuildRangeInfoKHR* rangePointer = &range;
    usedStages |= VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
    vkCmdBuildAccelerationStructuresKHR(handle, 1, &geometryInfo, &rangePointer);
}

}  // namespace brevin
