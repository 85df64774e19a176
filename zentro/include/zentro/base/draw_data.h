// The arrays of one recorded game frame: vertices, indices, transforms, tiles and the per-call
// records the display-list interpreter appends for every draw. They belong to a workload
// (render/workload.h), which uploads them; they are described here so that what only reads
// draw calls (the draw-call presets) needs nothing of the GPU side.
#pragma once

#include <cstdint>
#include <vector>

#include "zentro/base/draw_call.h"
#include "zentro/base/interop.h"

namespace Zentro {

// The frame's CPU arrays, in their fixed order (the order of the workload's ranged slots,
// `DrawDataSlot`). The interpreter fills them; the render side and the draw-call presets read
// them.
struct DrawData {
    std::vector<float> vertexPositions;             // 0, three per vertex
    std::vector<float> vertexVelocities;            // 1
    std::vector<float> vertexTexcoords;             // 2, two per vertex
    std::vector<float> vertexTexcoordVelocities;    // 3
    std::vector<uint8_t> vertexColors;              // 4, colour or normal bytes
    std::vector<uint16_t> viewProjIndices;          // 5
    std::vector<uint16_t> worldIndices;             // 6; its length is the vertex count
    std::vector<uint16_t> fogIndices;               // 7
    std::vector<uint16_t> lightIndices;             // 8
    std::vector<uint8_t> lightCounts;               // 9
    std::vector<uint16_t> lookAtIndices;            // 10
    std::vector<uint32_t> faceIndices;              // 11, three per triangle
    std::vector<uint32_t> modifyPositions;          // 12, two words per entry
    std::vector<float> clipPositions;               // 13, the interpreter's own
    std::vector<float> screenPositions;             // 14, the interpreter's own
    std::vector<interop::RDPParams> rdpParams;      // 15
    std::vector<interop::ExtraParams> extraParams;  // 16, CPU side only
    std::vector<interop::RenderParams> renderParams; // 17
    std::vector<interop::float4x4> viewTransforms;  // 18
    std::vector<interop::float4x4> projTransforms;  // 19
    std::vector<interop::float4x4> viewProjTransforms; // 20
    std::vector<interop::float4x4> interpViewTransforms;     // 21, at the current weight
    std::vector<interop::float4x4> interpProjTransforms;     // 22
    std::vector<interop::float4x4> interpViewProjTransforms; // 23
    std::vector<interop::float4x4> prevViewTransforms;       // 24, at the previous weight
    std::vector<interop::float4x4> prevProjTransforms;       // 25
    std::vector<interop::float4x4> prevViewProjTransforms;   // 26
    std::vector<interop::float4x4> worldTransforms;          // 27
    std::vector<interop::float4x4> prevWorldTransforms;      // 28
    std::vector<interop::float4x4> invTWorldTransforms;      // 29, inverses of 30
    std::vector<interop::float4x4> interpWorldTransforms;    // 30
    std::vector<interop::RDPTile> rdpTiles;          // 31
    std::vector<interop::RDPTile> interpRdpTiles;    // 32
    std::vector<interop::GPUTile> gpuTiles;          // 33
    std::vector<DrawCallTile> callTiles;             // 34
    std::vector<interop::RSPViewport> rspViewports;  // 35
    std::vector<int16_t> rspClipRatios;              // 36, four per viewport
    std::vector<uint16_t> rspViewportOrigins;        // 37
    std::vector<interop::RSPFog> rspFog;             // 38
    std::vector<interop::RSPLight> rspLights;        // 39
    std::vector<interop::RSPLookAt> rspLookAt;       // 40
    std::vector<interop::RSPLookAt> interpRspLookAt; // 41
    std::vector<LoadOperation> loadOperations;       // 42, CPU side only
    std::vector<float> rectPositions;                // 43
    std::vector<float> rectTexcoords;                // 44
    std::vector<float> rectColors;                   // 45
    std::vector<TransformGroup> transformGroups;     // 46
    std::vector<uint32_t> worldTransformGroups;      // 47
    std::vector<uint32_t> viewProjTransformGroups;   // 48
    std::vector<uint32_t> worldSegmentedAddresses;   // 49, the interpreter's own
    std::vector<uint32_t> worldPhysicalAddresses;    // 50, the interpreter's own
    std::vector<uint32_t> worldVertexStarts;         // 51
};

} // namespace Zentro
