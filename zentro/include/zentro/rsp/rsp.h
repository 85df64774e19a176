// The emulated geometry processor (RSP) as display-list commands see it: segments, the matrix
// stacks and the combined model-view-projection, the transform groups that carry each game
// matrix's interpolation identity, and the raw vertex, light and mode state the vertex and
// triangle paths read. Owned by the State; graphics thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "hlslpp/hlslpp.h"
#include "zentro/base/draw_call.h"
#include "zentro/base/interop.h"
#include "zentro/framebuffers/projection.h"
#include "zentro/interpreter/display_list.h"

namespace Zentro {

struct GBI;
struct State;

struct RSP {
    static constexpr int32_t kModelViewStackSize = 32;
    static constexpr int32_t kProjectionStackSize = 16;
    static constexpr int32_t kGroupStackSize = 256;

    struct OtherMode {
        uint32_t L = 0;
        uint32_t H = 0;
    };

    explicit RSP(State* state);

    // Per-task reset, then clearExtended.
    void reset();
    // Resets what the extended commands change for one frame.
    void clearExtended();
    // Copies the family's no-near-clipping flag and matrix, culling and shading constants.
    void setGBI(const GBI* gbi);

    void setSegment(uint32_t index, uint32_t base) { segments[index & 0xFU] = base; }
    // Segment-resolved address; with extended RAM, an address with bit 31 passes unchanged.
    uint32_t fromSegmented(uint32_t address) const;
    // Resolved RAM offset, 8-byte aligned (4-byte for the packed vertex format). With extended
    // RAM, bit 31 (of the address or of the resolved sum) selects the offset minus 0x80000000.
    uint32_t fromSegmentedMasked(uint32_t address) const;
    uint32_t fromSegmentedMaskedPD(uint32_t address) const;

    void matrix(uint32_t address, uint8_t parameters);
    void matrixFloat(uint32_t address, uint8_t parameters);
    void matrixCommon(const hlslpp::float4x4& m, uint32_t address, uint8_t parameters);
    void popMatrix(uint32_t count);
    void pushProjectionMatrix();
    void popProjectionMatrix();
    // The microcode's word write into its matrix area; the offset is relative to the combined
    // matrix (negative offsets reach the two matrices stored before it).
    void insertMatrix(uint32_t offset, uint32_t value);
    void forceMatrix(uint32_t address);
    void setViewMatrixFloat(uint32_t address);
    void setProjectionMatrixFloat(uint32_t address);
    void computeModelViewProj();
    void specialComputeModelViewProj() { computeModelViewProj(); }
    void setModelViewProjChanged(bool changed) { modelViewProjChanged = changed; }

    // Sets (or, with editGroup and editByAddress, edits by matrix address) a transform group.
    // Modes in order: position, rotation, scale, skew, perspective, vertex, texcoord, tile,
    // look-at, order, aspect, editable.
    void matrixId(uint32_t id, bool push, bool proj, bool decompose, uint8_t positionMode, uint8_t rotationMode,
                  uint8_t scaleMode, uint8_t skewMode, uint8_t perspectiveMode, uint8_t vertexMode,
                  uint8_t texcoordMode, uint8_t tileMode, uint8_t lookAtMode, uint8_t orderMode, uint8_t aspectMode,
                  uint8_t editable, bool editGroup, bool editByAddress);
    void popMatrixId(uint8_t count, bool proj);

    // Geometry settings. Lights have eight slots: a slot above 7 is refused and a count above 7
    // is clamped, so the vertex path never reads past them.
    static constexpr uint32_t kLightSlots = 8;
    void setViewport(uint32_t address);
    void setViewport(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY);
    void setViewportAlign(uint16_t origin, int16_t offsetX, int16_t offsetY);
    void pushViewport();
    void popViewport();
    void setClipRatioEdge(uint8_t edge, int16_t value);
    void setClipRatioAll(int16_t value);
    void setLight(uint8_t slot, uint32_t address);
    void setLightColor(uint8_t slot, uint32_t colour);
    void setLightCount(uint8_t count);
    void setLookAt(uint8_t index, uint32_t address);
    void setLookAtVectors(const float (&x)[3], const float (&y)[3]);
    void setFog(int16_t multiplier, int16_t offset);
    void setPerspNorm(uint32_t) {}
    void setTexture(uint8_t tile, uint8_t levels, uint8_t on, uint16_t scaleS, uint16_t scaleT);
    void setGeometryMode(uint32_t bits);
    void clearGeometryMode(uint32_t bits);
    void modifyGeometryMode(uint32_t keepMask, uint32_t bits);
    void pushGeometryMode();
    void popGeometryMode();
    void setOtherMode(uint32_t high, uint32_t low);
    void setOtherModeL(uint32_t length, uint32_t shift, uint32_t data);
    void setOtherModeH(uint32_t length, uint32_t shift, uint32_t data);
    void pushOtherMode();
    void popOtherMode();
    void setObjRenderMode(uint32_t mode);
    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setDepthImage(uint32_t address);
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);

    // Vertex loads (ignored when they do not fit the 256 slots) into the buffer and the workload.
    void setVertex(uint32_t address, uint32_t count, uint32_t first);
    void setVertexPD(uint32_t address, uint32_t count, uint32_t first);
    void setVertexEXV1(uint32_t address, uint32_t count, uint32_t first);
    void setVertexColorPD(uint32_t address);
    void setVertexSegmentV1(bool enabled, uint32_t segment, uint32_t address, uint32_t reference);
    template <bool ZeroVelocities, uint32_t Stride> void setVertexCommon(uint32_t address, uint32_t start, uint32_t end);
    template <uint32_t Stride>
    void readExtendedVertexSegment(uint32_t address, uint32_t start, uint32_t end, uint32_t firstIndex,
                                   uint32_t segment, std::vector<float>& list);

    // Triangles and projections. Slots are 0..255; anything larger is refused.
    Projection::Type getCurrentProjectionType() const;
    void addCurrentProjection(Projection::Type type);
    void drawIndexedTri(uint32_t a, uint32_t b, uint32_t c, bool rawIndices = false);
    void modifyVertex(uint16_t slot, uint16_t what, uint32_t value);
    void branchZ(uint32_t address, uint16_t slot, uint32_t depth, DisplayList** dl);
    void branchW(uint32_t address, uint16_t slot, uint32_t w, DisplayList** dl);
    void setForceBranch(bool force) { forceBranch = force; }
    void vertexTestZ(uint8_t slot);
    void endVertexTestZ();
    void setNoN(bool value);

    uint32_t geometryMode() const { return geometryModeStack[geometryModeStackSize - 1]; }
    const OtherMode& otherMode() const { return otherModeStack[otherModeStackSize - 1]; }

    static constexpr uint32_t kGeometryFog = 0x00010000U;
    static constexpr uint32_t kGeometryLighting = 0x00020000U;
    static constexpr uint32_t kGeometryTextureGen = 0x00040000U;
    static constexpr uint32_t kGeometryTextureGenLinear = 0x00080000U;
    static constexpr uint32_t kGeometryPointLighting = 0x00400000U;

    State* state;
    hlslpp::float4x4 modelViewStack[kModelViewStackSize];
    uint32_t modelViewSegmentedAddresses[kModelViewStackSize];
    uint32_t modelViewPhysicalAddresses[kModelViewStackSize];
    int32_t modelViewStackSize = 1;
    hlslpp::float4x4 viewStack[kProjectionStackSize];
    hlslpp::float4x4 projectionStack[kProjectionStackSize];
    hlslpp::float4x4 viewProjStack[kProjectionStackSize];
    hlslpp::float4x4 invViewProjStack[kProjectionStackSize];
    uint32_t projectionSegmentedAddresses[kProjectionStackSize];
    uint32_t projectionPhysicalAddresses[kProjectionStackSize];
    int32_t projectionStackSize = 1;
    uint16_t curProjectionIndex = 0;
    uint16_t curWorldIndex = 0;
    uint16_t curFogIndex = 0;
    uint16_t curLightIndex = 0;
    uint16_t curLookAtIndex = 0;
    uint8_t curLightCount = 0;
    bool projectionChanged = false;
    bool invViewProjValid = false;
    bool viewportChanged = false;
    hlslpp::float4x4 modelViewProj;
    bool modelViewProjChanged = false;
    bool modelViewProjInserted = false;
    int32_t pairProjectionIndex = -1;
    interop::RSPViewport viewportStack[kProjectionStackSize];
    int32_t viewportStackSize = 1;
    int16_t clipRatios[4] = {1, 1, -1, -1};
    uint8_t vertices[256][16];
    uint32_t vertexIndices[256];
    uint64_t usedVertexMask[4];
    uint8_t lights[8][16];
    int32_t lightCount = 0;
    uint32_t fogIndex = 0;
    uint32_t lightsIndex = 0;
    uint32_t lightsCount = 0;
    uint32_t lookAtIndex = 0;
    uint32_t vertexColorPDAddress = 0;
    bool fogChanged = true;
    bool lightsChanged = true;
    bool lookAtChanged = true;
    float lookAtX[3];
    float lookAtY[3];
    OtherMode otherModeStack[kProjectionStackSize];
    int32_t otherModeStackSize = 1;
    uint32_t geometryModeStack[kProjectionStackSize];
    int32_t geometryModeStackSize = 1;
    uint8_t textureTile = 0;
    uint8_t textureLevels = 0;
    uint8_t textureOn = 0;
    uint16_t textureScaleS = 0;
    uint16_t textureScaleT = 0;
    uint32_t objRenderMode = 0;
    uint8_t objectBuffer[256];
    uint32_t objectTextureStatus[4];
    interop::RSPFog fog;
    bool noN = false;
    uint32_t cullBothMask = 0;
    uint32_t cullFrontMask = 0;
    uint32_t projectionMask = 0;
    uint32_t loadMask = 0;
    uint32_t pushMask = 0;
    uint32_t shadingSmoothMask = 0;
    uint32_t segments[16];
    uint16_t viewportOrigin = 0x0800;
    int16_t viewportOffsetX = 0;
    int16_t viewportOffsetY = 0;
    uint16_t viewportOrigins[kProjectionStackSize];
    uint8_t vertexTestZMode = 0;
    uint32_t vertexTestZIndex = 0;
    TransformGroup worldGroupStack[kGroupStackSize];
    int32_t worldGroupStackSize = 1;
    bool worldGroupChanged = false;
    uint32_t worldGroupIndex = 0;
    TransformGroup projectionGroupStack[kGroupStackSize];
    int32_t projectionGroupStackSize = 1;
    bool projectionGroupChanged = false;
    uint32_t projectionGroupIndex = 0;
    hlslpp::float4x4 viewMatrixFloat;
    hlslpp::float4x4 projMatrixFloat;
    hlslpp::float4x4 viewProjMatrixFloat;
    float directionTransformFloat[3][4];
    hlslpp::float4x4 invViewMatrixFloat;
    hlslpp::float4x4 invProjMatrixFloat;
    hlslpp::float4x4 invViewProjMatrixFloat;
    uint32_t vertexSegmentAddresses[2];
    uint32_t vertexSegmentReferenceAddresses[2];
    bool vertexSegmentEnabled[2];
    bool forceBranch = false;

private:
    // Reads the 64 bytes of a matrix at a resolved offset (zeros past the task's image).
    hlslpp::float4x4 readFixedMatrix(uint32_t offset);
    hlslpp::float4x4 readFloatMatrix(uint32_t offset);
    // The image address for the RDP: unaligned, unchanged with extended RAM and bit 31.
    uint32_t imageAddress(uint32_t address) const;
    void writeViewport(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY);
    void setExtendedMatrixFloat(uint32_t address, hlslpp::float4x4& destination, hlslpp::float4x4& inverse);
};

} // namespace Zentro
