/*
 * Collects one frame's draw data in CPU-side tables and turns it into GPU buffers for a render
 * worker. reset and begin clear everything and reseed index 0 of the shared tables;
 * updateDrawDataRanges then gives each table a [begin, end) window over what has been appended,
 * uploadDrawData hands those windows to a BufferUploader, and nextDrawDataRanges moves every begin
 * up to its end. Output buffers with storage and unordered-access usage are grown separately by
 * updateOutputBuffers. Framebuffer pairs live in a vector that only grows, with fbPairCount
 * marking how many are live.
 */
#include "zentro/render/workload.h"

#include <cstdio>

namespace Zentro {

namespace {

// Empty vectors yield a null pointer instead of whatever data() returns for them.
template <typename T>
const void* dataOf(const std::vector<T>& array) {
    return array.empty() ? nullptr : array.data();
}

// Output buffers grow to one and a half times the need, in 256-byte steps.
void updateOutputBuffer(RenderWorker* worker, ComputedBuffer& computed, uint64_t size, uint32_t usage) {
    if (computed.capacity >= size) {
        return;
    }
    // Example: size 1000 gives 1500 + 255 = 1755, masked down to 1536, the first multiple of 256
    // at or above 1500.
    const uint64_t capacity = (size * 3 / 2 + 255) & ~uint64_t(255);
    // The old buffer is dropped before the new one is requested, and its computed contents go with
    // it, so computedSize returns to 0.
    computed.buffer.reset();
    computed.buffer = worker->device->createBuffer(brevin::RenderBufferDesc::DefaultBuffer(
        capacity, usage | brevin::RenderBufferUsage::STORAGE | brevin::RenderBufferUsage::UNORDERED_ACCESS));
    computed.computedSize = 0;
    // Capacity 0 after a failure means the next call with any nonzero size tries again.
    if (computed.buffer == nullptr) {
        std::fprintf(stderr, "[zentro] A %llu-byte vertex output buffer could not be created.\n",
                     (unsigned long long)capacity);
        computed.capacity = 0;
        return;
    }
    computed.capacity = capacity;
}

} // namespace

// reset zeroes frameIndex, so the new index is assigned afterwards.
void Workload::begin(uint64_t frameIndex_) {
    reset();
    frameIndex = frameIndex_;
}

void Workload::reset() {
    frameIndex = 0;
    fbPairCount = 0;
    fbPairSubmitted = 0;
    gameCallCount = 0;
    gameRate = 0;
    workloadId = 0;
    presentAddress = 0;
    presentAddressFound = false;
    testZIndexCount = 0;
    ditherNoiseStrength = 1.0f;
    commandWarnings.clear();
    spriteCommands.clear();
    pointLights.clear();
    fbChangePool.reset();
    fbStorage.reset();
    transformIdMap.clear();
    unidentifiedTransforms.clear();
    transformIndicesByAddress.clear();
    // Keeps pair 0 allocated and clean even while fbPairCount is 0, which
    // currentFramebufferPairIndex relies on.
    adjustVector(fbPairs, 1);
    fbPairs[0].reset();
    // The ranges are zeroed after reseeding, so the first window of each seeded table starts at 0
    // and includes its seed entry.
    resetDrawData();
    resetDrawDataRanges();
    // Buffers and their capacity are kept; only the record of computed contents is dropped.
    for (uint32_t i = 0; i <= OutputBuffers::WorldVelocities; i++) {
        outputBuffers.buffers[i].computedSize = 0;
    }
}

void Workload::resetDrawData() {
    DrawData& d = drawData;
    d.vertexPositions.clear();
    d.vertexVelocities.clear();
    d.vertexTexcoords.clear();
    d.vertexTexcoordVelocities.clear();
    d.vertexColors.clear();
    d.viewProjIndices.clear();
    d.worldIndices.clear();
    d.fogIndices.clear();
    d.lightIndices.clear();
    d.lightCounts.clear();
    d.lookAtIndices.clear();
    d.faceIndices.clear();
    d.modifyPositions.clear();
    d.clipPositions.clear();
    d.screenPositions.clear();
    d.rdpParams.clear();
    d.extraParams.clear();
    d.renderParams.clear();
    d.viewTransforms.clear();
    d.projTransforms.clear();
    d.viewProjTransforms.clear();
    d.interpViewTransforms.clear();
    d.interpProjTransforms.clear();
    d.interpViewProjTransforms.clear();
    d.prevViewTransforms.clear();
    d.prevProjTransforms.clear();
    d.prevViewProjTransforms.clear();
    d.worldTransforms.clear();
    d.prevWorldTransforms.clear();
    d.invTWorldTransforms.clear();
    d.interpWorldTransforms.clear();
    d.rdpTiles.clear();
    d.interpRdpTiles.clear();
    d.gpuTiles.clear();
    d.callTiles.clear();
    d.rspViewports.clear();
    d.rspClipRatios.clear();
    d.rspViewportOrigins.clear();
    d.rspFog.clear();
    d.rspLights.clear();
    d.rspLookAt.clear();
    d.interpRspLookAt.clear();
    d.loadOperations.clear();
    d.rectPositions.clear();
    d.rectTexcoords.clear();
    d.rectColors.clear();
    d.transformGroups.clear();
    d.worldTransformGroups.clear();
    d.viewProjTransformGroups.clear();
    d.worldSegmentedAddresses.clear();
    d.worldPhysicalAddresses.clear();
    d.worldVertexStarts.clear();

    // Seeds that make index 0 of every per-vertex and per-viewport table meaningful.
    d.rspClipRatios.insert(d.rspClipRatios.end(), {1, 1, -1, -1});
    d.rspViewports.push_back({{1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}});
    // The group and address tables point transform 0 at group 0, itself a seed.
    const interop::float4x4 identity = hlslpp::float4x4::identity();
    d.viewTransforms.push_back(identity);
    d.projTransforms.push_back(identity);
    d.viewProjTransforms.push_back(identity);
    d.worldTransforms.push_back(identity);
    d.transformGroups.push_back(TransformGroup::seed());
    d.worldTransformGroups.push_back(0);
    d.viewProjTransformGroups.push_back(0);
    d.worldSegmentedAddresses.push_back(0);
    d.worldPhysicalAddresses.push_back(0);
    d.worldVertexStarts.push_back(0);
    d.rspViewportOrigins.push_back(0);
}

// The next updateDrawDataRanges window starts at element 0 in every slot.
void Workload::resetDrawDataRanges() { drawRanges.fill({}); }

// Covers only ScreenPositions through ShadedColors, leaving world-space outputs alone;
// resetWorldOutputBuffers below is the counterpart.
void Workload::resetRSPOutputBuffers() {
    for (uint32_t i = OutputBuffers::ScreenPositions; i <= OutputBuffers::ShadedColors; i++) {
        outputBuffers.buffers[i].computedSize = 0;
    }
}

void Workload::resetWorldOutputBuffers() {
    for (uint32_t i = OutputBuffers::WorldPositions; i <= OutputBuffers::WorldVelocities; i++) {
        outputBuffers.buffers[i].computedSize = 0;
    }
}

// Any slot without a case here reports 0, so its window stays empty.
size_t Workload::slotElementCount(uint32_t slot) const {
    const DrawData& d = drawData;
    switch (slot) {
    case VertexPositionsSlot: return d.vertexPositions.size();
    case VertexVelocitiesSlot: return d.vertexVelocities.size();
    case VertexTexcoordsSlot: return d.vertexTexcoords.size();
    case VertexTexcoordVelocitiesSlot: return d.vertexTexcoordVelocities.size();
    case VertexColorsSlot: return d.vertexColors.size();
    case ViewProjIndicesSlot: return d.viewProjIndices.size();
    case WorldIndicesSlot: return d.worldIndices.size();
    case FogIndicesSlot: return d.fogIndices.size();
    case LightIndicesSlot: return d.lightIndices.size();
    case LightCountsSlot: return d.lightCounts.size();
    case LookAtIndicesSlot: return d.lookAtIndices.size();
    case FaceIndicesSlot: return d.faceIndices.size();
    case ModifyPositionsSlot: return d.modifyPositions.size();
    case RDPParamsSlot: return d.rdpParams.size();
    case ExtraParamsSlot: return d.extraParams.size();
    case RenderParamsSlot: return d.renderParams.size();
    case ViewProjTransformsSlot: return d.viewProjTransforms.size();
    case WorldTransformsSlot: return d.worldTransforms.size();
    case RDPTilesSlot: return d.rdpTiles.size();
    case GPUTilesSlot: return d.gpuTiles.size();
    case CallTilesSlot: return d.callTiles.size();
    case RSPViewportsSlot: return d.rspViewports.size();
    case RSPFogSlot: return d.rspFog.size();
    case RSPLightsSlot: return d.rspLights.size();
    case RSPLookAtSlot: return d.rspLookAt.size();
    case LoadOperationsSlot: return d.loadOperations.size();
    case RectPositionsSlot: return d.rectPositions.size();
    case RectTexcoordsSlot: return d.rectTexcoords.size();
    case RectColorsSlot: return d.rectColors.size();
    default: return 0;
    }
}

// Each end becomes the table's current size while begin stays put; a slot at begin 40 with 100
// elements gets [40, 100).
void Workload::updateDrawDataRanges() {
    for (uint32_t slot = 0; slot < DrawDataSlotCount; slot++) {
        drawRanges[slot].end = slotElementCount(slot);
    }
}

// After this each begin equals its end, so a later updateDrawDataRanges spans only elements
// appended since.
void Workload::nextDrawDataRanges() {
    for (DrawRange& range : drawRanges) {
        range.begin = range.end;
    }
}

// With fbPairCount 0 the loop never runs and the answer is true.
bool Workload::drawsOnlyFills() const {
    for (uint32_t p = 0; p < fbPairCount; p++) {
        if (!fbPairs[p].fillOnly) {
            return false;
        }
    }
    return true;
}

// Each record carries the slot's window, element size in bytes, buffer usage, the typed views to
// create and a pointer to its target in drawBuffers.pairs; all records go to the uploader in one
// submit.
void Workload::uploadDrawData(RenderWorker* worker, BufferUploader* uploader) {
    using brevin::RenderFormat;
    namespace Usage = brevin::RenderBufferUsage;
    const DrawData& d = drawData;
    const uint32_t typedRead = Usage::TEXEL;
    const uint32_t typedReadWrite = Usage::TEXEL | Usage::STORAGE | Usage::UNORDERED_ACCESS;
    // On devices reporting ray tracing, face indices are also marked as acceleration-structure
    // build input.
    uint32_t faceUsage = Usage::INDEX | Usage::STORAGE;
    if (worker->device->getCapabilities().rayTracing) {
        faceUsage |= Usage::AS_BUILD_INPUT;
    }
    auto& pairs = drawBuffers.pairs;
    auto record = [&](const void* data, uint32_t slot, uint64_t stride, uint32_t usage,
                      std::vector<RenderFormat> formats, uint32_t pair) {
        return BufferUploader::Upload{data, drawRanges[slot].begin, drawRanges[slot].end, stride, usage,
                                      std::move(formats), &pairs[pair]};
    };
    // thread_local keeps this vector's storage between calls on the same thread; clear() drops the
    // previous call's records first.
    thread_local std::vector<BufferUploader::Upload> uploads;
    uploads.clear();
    uploads.push_back(record(dataOf(d.vertexPositions), VertexPositionsSlot, 4, typedRead, {RenderFormat::R32_SFLOAT}, 0));
    uploads.push_back(record(dataOf(d.vertexVelocities), VertexVelocitiesSlot, 4, typedRead, {RenderFormat::R32_SFLOAT}, 1));
    uploads.push_back(record(dataOf(d.vertexTexcoords), VertexTexcoordsSlot, 4, typedRead, {RenderFormat::R32_SFLOAT}, 2));
    uploads.push_back(record(dataOf(d.vertexTexcoordVelocities), VertexTexcoordVelocitiesSlot, 4, typedRead,
                             {RenderFormat::R32_SFLOAT}, 3));
    // Color bytes get two views over the same data, one unsigned and one signed.
    uploads.push_back(record(dataOf(d.vertexColors), VertexColorsSlot, 1, typedReadWrite,
                             {RenderFormat::R8_UINT, RenderFormat::R8_SINT}, 4));
    uploads.push_back(record(dataOf(d.viewProjIndices), ViewProjIndicesSlot, 2, typedReadWrite, {RenderFormat::R16_UINT}, 5));
    uploads.push_back(record(dataOf(d.worldIndices), WorldIndicesSlot, 2, typedReadWrite, {RenderFormat::R16_UINT}, 6));
    uploads.push_back(record(dataOf(d.fogIndices), FogIndicesSlot, 2, typedReadWrite, {RenderFormat::R16_UINT}, 7));
    uploads.push_back(record(dataOf(d.lightIndices), LightIndicesSlot, 2, typedReadWrite, {RenderFormat::R16_UINT}, 8));
    uploads.push_back(record(dataOf(d.lightCounts), LightCountsSlot, 1, typedReadWrite, {RenderFormat::R8_UINT}, 9));
    uploads.push_back(record(dataOf(d.lookAtIndices), LookAtIndicesSlot, 2, typedReadWrite, {RenderFormat::R16_UINT}, 10));
    uploads.push_back(record(dataOf(d.faceIndices), FaceIndicesSlot, 4, faceUsage, {}, 11));
    uploads.push_back(record(dataOf(d.modifyPositions), ModifyPositionsSlot, 4, typedRead, {RenderFormat::R32_UINT}, 12));
    uploads.push_back(record(dataOf(d.rdpParams), RDPParamsSlot, 128, Usage::STORAGE, {}, 13));
    uploads.push_back(record(dataOf(d.renderParams), RenderParamsSlot, 20, Usage::STORAGE, {}, 16));
    uploads.push_back(record(dataOf(d.rdpTiles), RDPTilesSlot, 64, Usage::STORAGE, {}, 17));
    uploads.push_back(record(dataOf(d.rspViewports), RSPViewportsSlot, 24, Usage::STORAGE, {}, 19));
    uploads.push_back(record(dataOf(d.rspFog), RSPFogSlot, 8, Usage::STORAGE, {}, 20));
    uploads.push_back(record(dataOf(d.rspLights), RSPLightsSlot, 48, Usage::STORAGE, {}, 21));
    uploads.push_back(record(dataOf(d.rspLookAt), RSPLookAtSlot, 24, Usage::STORAGE, {}, 22));
    uploads.push_back(record(dataOf(d.rectPositions), RectPositionsSlot, 4, Usage::VERTEX, {}, 27));
    uploads.push_back(record(dataOf(d.rectTexcoords), RectTexcoordsSlot, 4, Usage::VERTEX, {}, 28));
    uploads.push_back(record(dataOf(d.rectColors), RectColorsSlot, 4, Usage::VERTEX, {}, 29));
    uploader->submit(worker, uploads);
}

// Sizes come from the world index count n; for example n = 1000 asks ScreenPositions for 16000
// bytes, which updateOutputBuffer rounds up to 24064.
void Workload::updateOutputBuffers(RenderWorker* worker) {
    namespace Usage = brevin::RenderBufferUsage;
    const uint64_t n = drawData.worldIndices.size();
    auto& b = outputBuffers.buffers;
    // Acceleration-structure usage is added only on ray-tracing devices; updateOutputBuffer adds
    // the storage flags to every buffer regardless.
    const uint32_t worldPositionUsage = worker->device->getCapabilities().rayTracing ? uint32_t(Usage::AS_BUILD_INPUT) : 0u;
    updateOutputBuffer(worker, b[OutputBuffers::ScreenPositions], 16 * n, Usage::VERTEX);
    updateOutputBuffer(worker, b[OutputBuffers::GeneratedTexcoords], 8 * n, Usage::VERTEX);
    updateOutputBuffer(worker, b[OutputBuffers::ShadedColors], 16 * n, Usage::VERTEX);
    updateOutputBuffer(worker, b[OutputBuffers::WorldPositions], 16 * n, worldPositionUsage);
    updateOutputBuffer(worker, b[OutputBuffers::WorldNormals], 16 * n, 0);
    updateOutputBuffer(worker, b[OutputBuffers::WorldVelocities], 16 * n, 0);
    // Test-Z indices are sized by testZIndexCount, 4 bytes each, not by n.
    updateOutputBuffer(worker, b[OutputBuffers::TestZIndices], 4 * uint64_t(testZIndexCount), Usage::INDEX);
}

// Returns 0 when no pair is live, which is still a valid index because reset keeps pair 0
// allocated.
uint32_t Workload::currentFramebufferPairIndex() const { return fbPairCount > 0 ? fbPairCount - 1 : 0; }

// If the last live pair is still empty it is overwritten and false is returned, so image changes
// with no work between them do not add pairs; otherwise a pair is appended and true is returned.
bool Workload::addFramebufferPair(uint32_t colorAddress, uint8_t colorFormat, uint8_t colorSize, uint16_t colorWidth,
                                  uint32_t depthAddress) {
    auto fill = [&](FramebufferPair& pair) {
        // Slots past fbPairCount can hold an earlier frame's data because the vector never
        // shrinks, so each reused slot is reset first.
        pair.reset();
        pair.colorAddress = colorAddress;
        pair.colorFmt = colorFormat;
        pair.colorSiz = colorSize;
        pair.colorWidth = colorWidth;
        pair.depthAddress = depthAddress;
    };
    if (fbPairCount > 0 && fbPairs[fbPairCount - 1].isEmpty()) {
        fill(fbPairs[fbPairCount - 1]);
        return false;
    }
    fbPairCount++;
    adjustVector(fbPairs, fbPairCount);
    fill(fbPairs[fbPairCount - 1]);
    return true;
}

// Never shrinks; reserving twice n when capacity runs out keeps one-at-a-time growth from
// reallocating every call. Example: n = 5 with capacity 4 reserves 10.
void Workload::adjustVector(std::vector<FramebufferPair>& pairs, size_t n) {
    if (pairs.capacity() < n) {
        pairs.reserve(2 * n);
    }
    if (pairs.size() < n) {
        pairs.resize(n);
    }
}

} // namespace Zentro
