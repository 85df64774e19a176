// The geometry processor's vertex work on the GPU: the screen-space pass (positions, texture
// coordinates, shaded colours) and the screen-position patch pass. Each `process` covers only
// the vertices added since the output counts were last advanced; used by one thread at a time,
// and `process` must not run while a dispatch recorded with the same sets may still execute.
#pragma once

#include <cstdint>
#include <memory>

#include <brevin/brevin.h>
#include <brevin/builders.h>

#include "zentro/base/render_worker.h"
#include "zentro/render/workload.h"
#include "zentro/shaders/shader_library.h"

namespace Zentro {

struct RSPProcessCB {
    uint32_t vertexStart = 0;
    uint32_t vertexCount = 0;
    float prevFrameWeight = 0.0f;
    float curFrameWeight = 0.0f;
};

struct RSPModifyCB {
    uint32_t modifyCount = 0;
};

// The sets of the RSP passes, one descriptor index per binding in binding order.
struct RSPProcessDescriptorSet : brevin::RenderDescriptorSetBase {
    uint32_t binding[22]{}; // indices 1 to 21
    explicit RSPProcessDescriptorSet(brevin::RenderDevice* device);
};

struct RSPModifyDescriptorSet : brevin::RenderDescriptorSetBase {
    uint32_t srcModifyPos = 0;
    uint32_t screenPos = 0;
    explicit RSPModifyDescriptorSet(brevin::RenderDevice* device);
};

struct RSPWorldDescriptorSet : brevin::RenderDescriptorSetBase {
    uint32_t binding[11]{}; // indices 1 to 10
    explicit RSPWorldDescriptorSet(brevin::RenderDevice* device);
};

class RSPProcessor {
public:
    struct ProcessParams {
        RenderWorker* worker = nullptr;
        DrawData* drawData = nullptr;
        DrawBuffers* drawBuffers = nullptr;
        OutputBuffers* outputBuffers = nullptr;
        float prevFrameWeight = 0.0f;
        float curFrameWeight = 0.0f;
    };

    explicit RSPProcessor(brevin::RenderDevice* device);
    ~RSPProcessor();
    void process(const ProcessParams& params);
    // The process dispatch when there are vertices, then the modify dispatch when there are
    // modifications.
    void recordCommandList(RenderWorker* worker, const ShaderLibrary* library, const OutputBuffers* outputBuffers);

    RSPProcessCB processConstants;
    RSPModifyCB modifyConstants;
    std::unique_ptr<RSPProcessDescriptorSet> processSet;
    std::unique_ptr<RSPModifyDescriptorSet> modifySet;
};

class VertexProcessor {
public:
    struct ProcessParams {
        RenderWorker* worker = nullptr;
        DrawData* drawData = nullptr;
        DrawBuffers* drawBuffers = nullptr;
        OutputBuffers* outputBuffers = nullptr;
        float curFrameWeight = 0.0f;
        float prevFrameWeight = 0.0f;
    };

    explicit VertexProcessor(brevin::RenderDevice* device);
    ~VertexProcessor();
    void process(const ProcessParams& params);
    void recordCommandList(RenderWorker* worker, const ShaderLibrary* library, const OutputBuffers* outputBuffers);

    RSPProcessCB worldConstants;
    std::unique_ptr<RSPWorldDescriptorSet> worldSet;
};

} // namespace Zentro
