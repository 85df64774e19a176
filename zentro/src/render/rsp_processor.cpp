/*
 * Binds draw buffers and output buffers to compute descriptor sets and records the compute passes
 * that fill screen positions, generated texcoords and shaded colors (RSPProcessor) and world
 * positions, normals and velocities (VertexProcessor). Each class needs process() before
 * recordCommandList(): process() takes as its vertex range whatever lies beyond the bytes already
 * computed in its output buffers, advances those sizes, keeps the push constants in members and
 * writes the bindings. recordCommandList() then dispatches with those constants, preceding each
 * dispatch with a barrier that makes its outputs writable and following it with one that makes
 * them readable.
 */
#include "zentro/render/rsp_processor.h"

namespace Zentro {

namespace {

namespace Stage = brevin::RenderBarrierStage;
// Access flags for the buffer barriers: writable before a pass, readable after it.
constexpr uint32_t kReadable = 1;
constexpr uint32_t kWritable = 2;

// A formatted binding: the pair's default buffer through its n-th view, or no view when the pair
// has fewer views.
void setFormatted(brevin::RenderDescriptorSet* set, uint32_t index, const BufferPair& pair, size_t view) {
    // Offset 0 and no structured view; view 1 is used only for VertexColors.
    set->setBuffer(index, pair.defaultBuffer.get(), 0, nullptr,
                   view < pair.formattedViews.size() ? pair.formattedViews[view].get() : nullptr);
}

void setStructured(brevin::RenderDescriptorSet* set, uint32_t index, const brevin::RenderBuffer* buffer,
                   uint32_t stride) {
    const brevin::RenderBufferStructuredView view{stride, 0};
    set->setBuffer(index, buffer, 0, &view);
}

void barrierOn(brevin::RenderCommandList* list, uint32_t stage, const OutputBuffers* out,
               std::initializer_list<uint32_t> indices, uint32_t access) {
    // Room for three barriers; every call here passes one or three output indices.
    brevin::RenderBufferBarrier barriers[3];
    uint32_t count = 0;
    for (uint32_t i : indices) {
        barriers[count++] = {out->buffers[i].buffer.get(), access};
    }
    // Only buffer barriers are issued; the texture-barrier list is empty.
    list->barriers(stage, barriers, count, nullptr, 0);
}

} // namespace

RSPProcessDescriptorSet::RSPProcessDescriptorSet(brevin::RenderDevice* device) {
    builder.begin();
    // Slot numbers double as indices into binding, so binding[b] is the handle for shader slot b:
    // 1–12 formatted inputs, 13–18 structured inputs, 19–21 read-write outputs. process() fills
    // them by these same numbers.
    for (uint32_t b = 1; b <= 12; b++) binding[b] = builder.addFormattedBuffer(b);
    for (uint32_t b = 13; b <= 18; b++) binding[b] = builder.addStructuredBuffer(b);
    for (uint32_t b = 19; b <= 21; b++) binding[b] = builder.addReadWriteStructuredBuffer(b);
    create(device);
}

RSPModifyDescriptorSet::RSPModifyDescriptorSet(brevin::RenderDevice* device) {
    builder.begin();
    // One formatted input for the modify entries, plus the screen positions as the read-write
    // target that the modify pass rewrites.
    srcModifyPos = builder.addFormattedBuffer(1);
    screenPos = builder.addReadWriteStructuredBuffer(2);
    create(device);
}

RSPWorldDescriptorSet::RSPWorldDescriptorSet(brevin::RenderDevice* device) {
    builder.begin();
    // Same scheme as the process set: 1–4 formatted inputs, 5–7 structured transforms, 8–10
    // read-write outputs.
    for (uint32_t b = 1; b <= 4; b++) binding[b] = builder.addFormattedBuffer(b);
    for (uint32_t b = 5; b <= 7; b++) binding[b] = builder.addStructuredBuffer(b);
    for (uint32_t b = 8; b <= 10; b++) binding[b] = builder.addReadWriteStructuredBuffer(b);
    create(device);
}

RSPProcessor::RSPProcessor(brevin::RenderDevice* device)
    : processSet(std::make_unique<RSPProcessDescriptorSet>(device)),
      modifySet(std::make_unique<RSPModifyDescriptorSet>(device)) {}

RSPProcessor::~RSPProcessor() {
    modifySet.reset();
    processSet.reset();
}

void RSPProcessor::process(const ProcessParams& params) {
    const uint32_t vertices = uint32_t(params.drawData->worldIndices.size());
    OutputBuffers& out = *params.outputBuffers;
    // computedSize counts bytes already written, 16 per screen position, so this is the first new
    // vertex. E.g. 1600 bytes done and 250 world indices give start 100 and count 150, and the
    // three sizes grow by 2400, 1200 and 2400 bytes. The count needs worldIndices to hold at least
    // vertexStart entries, since the subtraction is unsigned.
    processConstants.vertexStart = uint32_t(out.buffers[OutputBuffers::ScreenPositions].computedSize / 16);
    processConstants.vertexCount = vertices - processConstants.vertexStart;
    processConstants.prevFrameWeight = params.prevFrameWeight;
    processConstants.curFrameWeight = params.curFrameWeight;
    // Per-vertex sizes match the strides bound below: 16 bytes for screen positions and shaded
    // colors, 8 for texcoords.
    out.buffers[OutputBuffers::ScreenPositions].computedSize += uint64_t(processConstants.vertexCount) * 16;
    out.buffers[OutputBuffers::GeneratedTexcoords].computedSize += uint64_t(processConstants.vertexCount) * 8;
    out.buffers[OutputBuffers::ShadedColors].computedSize += uint64_t(processConstants.vertexCount) * 16;
    // Entries are 8 bytes, two uint32 words each, and modifyCount counts whole entries; e.g. 10
    // words give 5 entries.
    modifyConstants.modifyCount = uint32_t(params.drawData->modifyPositions.size() * sizeof(uint32_t) / 8);

    brevin::RenderDescriptorSet* set = processSet->get();
    const auto& pairs = params.drawBuffers->pairs;
    // Without a set the constants and sizes above are still advanced; only the bindings are
    // skipped.
    if (set != nullptr) {
        const uint32_t* b = processSet->binding;
        setFormatted(set, b[1], pairs[DrawBuffers::VertexPositions], 0);
        setFormatted(set, b[2], pairs[DrawBuffers::VertexVelocities], 0);
        setFormatted(set, b[3], pairs[DrawBuffers::VertexTexcoords], 0);
        setFormatted(set, b[4], pairs[DrawBuffers::VertexTexcoordVelocities], 0);
        setFormatted(set, b[5], pairs[DrawBuffers::VertexColors], 0);
        // Slot 6 reads the same colour buffer through its second formatted view; slot 5 uses the
        // first.
        setFormatted(set, b[6], pairs[DrawBuffers::VertexColors], 1);
        setFormatted(set, b[7], pairs[DrawBuffers::ViewProjIndices], 0);
        setFormatted(set, b[8], pairs[DrawBuffers::WorldIndices], 0);
        setFormatted(set, b[9], pairs[DrawBuffers::FogIndices], 0);
        setFormatted(set, b[10], pairs[DrawBuffers::LightIndices], 0);
        setFormatted(set, b[11], pairs[DrawBuffers::LightCounts], 0);
        setFormatted(set, b[12], pairs[DrawBuffers::LookAtIndices], 0);
        setStructured(set, b[13], pairs[DrawBuffers::RSPViewports].defaultBuffer.get(), 24);
        setStructured(set, b[14], pairs[DrawBuffers::RSPFog].defaultBuffer.get(), 8);
        setStructured(set, b[15], pairs[DrawBuffers::RSPLights].defaultBuffer.get(), 48);
        setStructured(set, b[16], pairs[DrawBuffers::RSPLookAt].defaultBuffer.get(), 24);
        setStructured(set, b[17], pairs[DrawBuffers::ViewProjTransforms].defaultBuffer.get(), 64);
        setStructured(set, b[18], pairs[DrawBuffers::WorldTransforms].defaultBuffer.get(), 64);
        setStructured(set, b[19], out.buffers[OutputBuffers::ScreenPositions].buffer.get(), 16);
        setStructured(set, b[20], out.buffers[OutputBuffers::GeneratedTexcoords].buffer.get(), 8);
        setStructured(set, b[21], out.buffers[OutputBuffers::ShadedColors].buffer.get(), 16);
    }
    // The modify set binds the same ScreenPositions buffer so it can rewrite what the process pass
    // produced.
    if (brevin::RenderDescriptorSet* modify = modifySet->get()) {
        setFormatted(modify, modifySet->srcModifyPos, pairs[DrawBuffers::ModifyPositions], 0);
        setStructured(modify, modifySet->screenPos, out.buffers[OutputBuffers::ScreenPositions].buffer.get(), 16);
    }
}

void RSPProcessor::recordCommandList(RenderWorker* worker, const ShaderLibrary* library,
                                     const OutputBuffers* outputBuffers) {
    brevin::RenderCommandList* list = worker->commandList.get();
    using O = OutputBuffers;
    // With no new vertices, neither the barriers nor the dispatch are recorded.
    if (processConstants.vertexCount > 0) {
        barrierOn(list, Stage::COMPUTE, outputBuffers, {O::ScreenPositions, O::GeneratedTexcoords, O::ShadedColors},
                  kWritable);
        list->setPipeline(library->rspProcess.pipeline.get());
        list->setComputePipelineLayout(library->rspProcess.pipelineLayout.get());
        list->setComputePushConstants(0, &processConstants, 0, sizeof(processConstants));
        list->setComputeDescriptorSet(processSet->get(), 0);
        // Rounds up to whole groups of 64: 150 vertices give 3 groups.
        list->dispatch((processConstants.vertexCount + 63) / 64, 1, 1);
        barrierOn(list, Stage::GRAPHICS, outputBuffers, {O::ScreenPositions, O::GeneratedTexcoords, O::ShadedColors},
                  kReadable);
    }
    // Recorded after the process pass on the same list, so it works on the screen positions that
    // pass wrote; its writable barrier comes first.
    if (modifyConstants.modifyCount > 0) {
        barrierOn(list, Stage::COMPUTE, outputBuffers, {O::ScreenPositions}, kWritable);
        list->setPipeline(library->rspModify.pipeline.get());
        list->setComputePipelineLayout(library->rspModify.pipelineLayout.get());
        list->setComputePushConstants(0, &modifyConstants, 0, sizeof(modifyConstants));
        list->setComputeDescriptorSet(modifySet->get(), 0);
        list->dispatch((modifyConstants.modifyCount + 63) / 64, 1, 1);
        barrierOn(list, Stage::GRAPHICS, outputBuffers, {O::ScreenPositions}, kReadable);
    }
}

VertexProcessor::VertexProcessor(brevin::RenderDevice* device)
    : worldSet(std::make_unique<RSPWorldDescriptorSet>(device)) {}

VertexProcessor::~VertexProcessor() { worldSet.reset(); }

void VertexProcessor::process(const ProcessParams& params) {
    const uint32_t vertices = uint32_t(params.drawData->worldIndices.size());
    OutputBuffers& out = *params.outputBuffers;
    worldConstants.vertexStart = uint32_t(out.buffers[OutputBuffers::WorldPositions].computedSize / 16);
    worldConstants.vertexCount = vertices - worldConstants.vertexStart;
    worldConstants.prevFrameWeight = params.prevFrameWeight;
    worldConstants.curFrameWeight = params.curFrameWeight;
    for (uint32_t i : {OutputBuffers::WorldPositions, OutputBuffers::WorldNormals, OutputBuffers::WorldVelocities}) {
        // All three world outputs take 16 bytes per vertex, and vertexStart comes from
        // WorldPositions alone.
        out.buffers[i].computedSize += uint64_t(worldConstants.vertexCount) * 16;
    }
    brevin::RenderDescriptorSet* set = worldSet->get();
    // The sizes are already advanced, so a missing set still keeps the ranges of later calls in
    // step.
    if (set == nullptr) {
        return;
    }
    const auto& pairs = params.drawBuffers->pairs;
    const uint32_t* b = worldSet->binding;
    setFormatted(set, b[1], pairs[DrawBuffers::VertexPositions], 0);
    setFormatted(set, b[2], pairs[DrawBuffers::VertexVelocities], 0);
    setFormatted(set, b[3], pairs[DrawBuffers::VertexColors], 1);
    setFormatted(set, b[4], pairs[DrawBuffers::WorldIndices], 0);
    setStructured(set, b[5], pairs[DrawBuffers::WorldTransforms].defaultBuffer.get(), 64);
    setStructured(set, b[6], pairs[DrawBuffers::InvTWorldTransforms].defaultBuffer.get(), 64);
    setStructured(set, b[7], pairs[DrawBuffers::PrevWorldTransforms].defaultBuffer.get(), 64);
    setStructured(set, b[8], out.buffers[OutputBuffers::WorldPositions].buffer.get(), 16);
    setStructured(set, b[9], out.buffers[OutputBuffers::WorldNormals].buffer.get(), 16);
    setStructured(set, b[10], out.buffers[OutputBuffers::WorldVelocities].buffer.get(), 16);
}

void VertexProcessor::recordCommandList(RenderWorker* worker, const ShaderLibrary* library,
                                        const OutputBuffers* outputBuffers) {
    if (worldConstants.vertexCount == 0) {
        return;
    }
    using O = OutputBuffers;
    brevin::RenderCommandList* list = worker->commandList.get();
    barrierOn(list, Stage::COMPUTE, outputBuffers, {O::WorldPositions, O::WorldNormals, O::WorldVelocities}, kWritable);
    list->setPipeline(library->rspWorld.pipeline.get());
    list->setComputePipelineLayout(library->rspWorld.pipelineLayout.get());
    list->setComputePushConstants(0, &worldConstants, 0, sizeof(worldConstants));
    list->setComputeDescriptorSet(worldSet->get(), 0);
    list->dispatch((worldConstants.vertexCount + 63) / 64, 1, 1);
    // Unlike the RSP passes, the closing barrier targets the compute stage.
    barrierOn(list, Stage::COMPUTE, outputBuffers, {O::WorldPositions, O::WorldNormals, O::WorldVelocities}, kReadable);
}

} // namespace Zentro
