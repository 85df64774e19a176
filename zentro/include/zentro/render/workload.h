// One recorded game frame. The interpreter fills the workload at the ring's write cursor on the
// graphics thread; the render thread reads it after the hand-over. Four exist for the life of
// the renderer and are reset and refilled, so arrays and GPU buffers keep their capacity.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include <brevin/brevin.h>

#include "hlslpp/hlslpp.h"
#include "zentro/base/draw_call.h"
#include "zentro/base/draw_data.h"
#include "zentro/base/interop.h"
#include "zentro/base/render_worker.h"
#include "zentro/framebuffers/framebuffer_changes.h"
#include "zentro/framebuffers/framebuffer_pair.h"
#include "zentro/framebuffers/framebuffer_storage.h"
#include "zentro/render/buffer_uploader.h"
#include "zentro/render/debugger_inspector.h"

namespace Zentro {

// Ranged slots of `drawRanges`: the arrays whose new elements are uploaded at the end of a frame.
enum DrawDataSlot : uint32_t {
    VertexPositionsSlot, VertexVelocitiesSlot, VertexTexcoordsSlot, VertexTexcoordVelocitiesSlot, VertexColorsSlot,
    ViewProjIndicesSlot, WorldIndicesSlot, FogIndicesSlot, LightIndicesSlot, LightCountsSlot, LookAtIndicesSlot,
    FaceIndicesSlot, ModifyPositionsSlot, RDPParamsSlot, ExtraParamsSlot, RenderParamsSlot, ViewProjTransformsSlot,
    WorldTransformsSlot, RDPTilesSlot, GPUTilesSlot, CallTilesSlot, RSPViewportsSlot, RSPFogSlot, RSPLightsSlot,
    RSPLookAtSlot, LoadOperationsSlot, RectPositionsSlot, RectTexcoordsSlot, RectColorsSlot, DrawDataSlotCount
};
static_assert(DrawDataSlotCount == 29);

struct DrawRange {
    uint64_t begin = 0;
    uint64_t end = 0;
};

// One GPU buffer pair per uploaded array; see the pair numbers in the workload's upload table.
struct DrawBuffers {
    enum : uint32_t {
        VertexPositions = 0, VertexVelocities = 1, VertexTexcoords = 2, VertexTexcoordVelocities = 3,
        VertexColors = 4, ViewProjIndices = 5, WorldIndices = 6, FogIndices = 7, LightIndices = 8, LightCounts = 9,
        LookAtIndices = 10, FaceIndices = 11, ModifyPositions = 12, RDPParams = 13, RenderParams = 16,
        RDPTiles = 17, GPUTiles = 18, RSPViewports = 19, RSPFog = 20, RSPLights = 21, RSPLookAt = 22,
        WorldTransforms = 23, ViewProjTransforms = 24, PrevWorldTransforms = 25, InvTWorldTransforms = 26,
        RectPositions = 27, RectTexcoords = 28, RectColors = 29, Count = 30
    };
    std::array<BufferPair, Count> pairs;
};

// A GPU buffer the RSP compute passes write.
struct ComputedBuffer {
    std::unique_ptr<brevin::RenderBuffer> buffer;
    uint64_t capacity = 0;
    uint64_t computedSize = 0;
};

struct OutputBuffers {
    enum : uint32_t {
        ScreenPositions = 0, GeneratedTexcoords = 1, ShadedColors = 2, WorldPositions = 3, WorldNormals = 4,
        WorldVelocities = 5, TestZIndices = 6, Count = 7
    };
    std::array<ComputedBuffer, Count> buffers;
};

struct Workload {
    uint64_t frameIndex = 0;
    DrawData drawData;
    std::array<DrawRange, DrawDataSlotCount> drawRanges{};
    DrawBuffers drawBuffers;
    OutputBuffers outputBuffers;
    std::vector<FramebufferPair> fbPairs;
    std::vector<CommandWarning> commandWarnings;
    std::vector<SpriteCommand> spriteCommands;
    std::vector<interop::PointLight> pointLights;
    uint32_t fbPairCount = 0;
    uint32_t fbPairSubmitted = 0; // pairs already closed with a flush reason
    uint32_t gameCallCount = 0;
    FramebufferChangePool fbChangePool;
    FramebufferStorage fbStorage;
    // The game-frame matcher's transform-id multimap (sorted by id, equal ids in transform order)
    // and its unidentified transforms, kept for the next frame's matching; the interpreter's
    // bookkeeping map.
    std::multimap<uint32_t, uint32_t> transformIdMap;
    std::vector<uint32_t> unidentifiedTransforms;
    std::unordered_multimap<uint32_t, uint32_t> transformIndicesByAddress;
    uint32_t gameRate = 0;
    hlslpp::uint2 viSize;
    DebuggerRenderer debuggerRenderer;
    DebuggerCamera debuggerCamera;
    uint64_t workloadId = 0;
    uint32_t presentAddress = 0;
    bool presentAddressFound = false;
    uint64_t presentId = 0;
    bool paused = false;
    uint32_t testZIndexCount = 0;
    float ditherNoiseStrength = 1.0f;
    float texcoordWrapSize[2]{8092.0f, 8092.0f};

    void begin(uint64_t frameIndex);
    void reset();
    void resetDrawData();
    void resetDrawDataRanges();
    void resetRSPOutputBuffers();
    void resetWorldOutputBuffers();
    void updateDrawDataRanges();
    void nextDrawDataRanges();
    // Whether every pair of the frame only fills (fills are clears, drawn without a raster
    // pipeline): such a frame need not wait for the uber pipelines to be built.
    bool drawsOnlyFills() const;
    // Submits the frame's new draw data (each slot's [begin, end)) in one call.
    void uploadDrawData(RenderWorker* worker, BufferUploader* uploader);
    // Grows the RSP output buffers to the vertex count; a buffer that cannot be created is
    // reported with one line and left empty.
    void updateOutputBuffers(RenderWorker* worker);
    uint32_t currentFramebufferPairIndex() const;
    // True when a new pair was started, false when the empty last pair was reused.
    bool addFramebufferPair(uint32_t colorAddress, uint8_t colorFormat, uint8_t colorSize, uint16_t colorWidth,
                            uint32_t depthAddress);
    static void adjustVector(std::vector<FramebufferPair>& pairs, size_t n);
    // Element count of a ranged slot's array.
    size_t slotElementCount(uint32_t slot) const;
};

} // namespace Zentro
