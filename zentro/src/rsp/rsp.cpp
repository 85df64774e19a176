/*
 * Holds RSP state: model-view and projection matrix stacks, viewport, clip ratios, lights, look-at
 * vectors, fog, texture settings, geometry and other-mode stacks, and segment bases for resolving
 * addresses. Commands read their data from RDRAM through state, write into the top entry of the
 * relevant stack and set a changed flag or call state->updateDrawStatusAttribute so the new values
 * are picked up. The projection side keeps view, projection and combined stacks in step, and
 * extended commands add float matrices and transform groups carrying interpolation modes.
 * Other-mode changes are forwarded to state->rdp immediately.
 */
#include "zentro/rsp/rsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zentro/base/common.h"
#include "zentro/base/matrix_math.h"
#include "zentro/config/quorix_graphics_controls.h"
#include "zentro/interpreter/gbi.h"
#include "zentro/state/state.h"
#include "rsp_private.h"

namespace Zentro {

namespace {

using hlslpp::float4x4;

const float4x4 kZero{};

} // namespace

// Cofactor inverse: inv holds the adjugate, det is expanded along the first row from it, and every
// entry is divided by det.
float4x4 inverse4x4(const float4x4& m) {
    float a[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            a[r * 4 + c] = m[r][c];
        }
    }
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    float4x4 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out[r][c] = inv[r * 4 + c] / det;
        }
    }
    return out;
}

// Arrays reset leaves alone are zeroed once here; every group-stack level is seeded, while reset
// reseeds only level 0 through clearExtended.
RSP::RSP(State* owner) : state(owner) {
    std::memset(modelViewSegmentedAddresses, 0, sizeof(modelViewSegmentedAddresses));
    std::memset(modelViewPhysicalAddresses, 0, sizeof(modelViewPhysicalAddresses));
    std::memset(projectionSegmentedAddresses, 0, sizeof(projectionSegmentedAddresses));
    std::memset(projectionPhysicalAddresses, 0, sizeof(projectionPhysicalAddresses));
    std::memset(objectBuffer, 0, sizeof(objectBuffer));
    std::memset(objectTextureStatus, 0, sizeof(objectTextureStatus));
    std::memset(viewportOrigins, 0, sizeof(viewportOrigins));
    for (int32_t i = 0; i < kGroupStackSize; ++i) {
        worldGroupStack[i] = TransformGroup::seed();
        projectionGroupStack[i] = TransformGroup::seed();
    }
    reset();
}

// Stacks drop to depth 1, and the fog, light and look-at flags start true so their first values
// count as new.
void RSP::reset() {
    for (int32_t i = 0; i < kModelViewStackSize; ++i) {
        modelViewStack[i] = kZero;
        modelViewSegmentedAddresses[i] = 0;
        modelViewPhysicalAddresses[i] = 0;
    }
    modelViewStackSize = 1;
    // Only level 0 of the projection-side stacks is cleared; pushProjectionMatrix rewrites deeper
    // levels before they become the top.
    viewStack[0] = kZero;
    projectionStack[0] = kZero;
    viewProjStack[0] = kZero;
    invViewProjStack[0] = kZero;
    projectionStackSize = 1;
    curProjectionIndex = curWorldIndex = curFogIndex = curLightIndex = curLookAtIndex = 0;
    curLightCount = 0;
    projectionChanged = invViewProjValid = viewportChanged = false;
    modelViewProj = kZero;
    modelViewProjChanged = modelViewProjInserted = false;
    pairProjectionIndex = -1;
    viewportStack[0] = interop::RSPViewport{};
    viewportStackSize = 1;
    clipRatios[0] = 1;
    clipRatios[1] = 1;
    clipRatios[2] = -1;
    clipRatios[3] = -1;
    std::memset(vertices, 0, sizeof(vertices));
    std::memset(vertexIndices, 0, sizeof(vertexIndices));
    std::memset(usedVertexMask, 0, sizeof(usedVertexMask));
    std::memset(lights, 0, sizeof(lights));
    lightCount = 0;
    fogIndex = lightsIndex = lightsCount = lookAtIndex = 0;
    vertexColorPDAddress = 0;
    fogChanged = lightsChanged = lookAtChanged = true;
    for (int i = 0; i < 3; ++i) {
        lookAtX[i] = 0.0f;
        lookAtY[i] = 0.0f;
    }
    otherModeStack[0] = {0, 0x00080CFFU};
    otherModeStackSize = 1;
    geometryModeStack[0] = 0x00800000U;
    geometryModeStackSize = 1;
    textureTile = textureLevels = textureOn = 0;
    textureScaleS = textureScaleT = 0;
    fog = interop::RSPFog{};
    std::memset(segments, 0, sizeof(segments));
    clearExtended();
}

// Resets only extended state: viewport alignment, both group stacks, the float matrices with their
// inverses, and vertex segment settings.
void RSP::clearExtended() {
    vertexTestZMode = 0;
    vertexTestZIndex = 0;
    viewportOrigin = 0x0800;
    viewportOffsetX = viewportOffsetY = 0;
    viewportOrigins[0] = 0x0800;
    worldGroupStack[0] = TransformGroup::seed();
    worldGroupStackSize = 1;
    worldGroupChanged = false;
    worldGroupIndex = 0;
    projectionGroupStack[0] = TransformGroup::seed();
    projectionGroupStackSize = 1;
    projectionGroupChanged = false;
    projectionGroupIndex = 0;
    const float4x4 identity = float4x4::identity();
    viewMatrixFloat = projMatrixFloat = viewProjMatrixFloat = identity;
    invViewMatrixFloat = invProjMatrixFloat = invViewProjMatrixFloat = identity;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            directionTransformFloat[r][c] = identity[r][c];
        }
    }
    for (int i = 0; i < 2; ++i) {
        vertexSegmentAddresses[i] = 0;
        vertexSegmentReferenceAddresses[i] = 0;
        vertexSegmentEnabled[i] = false;
    }
    forceBranch = false;
}

// A key missing from gbi->constants gives mask 0, which makes every later bit test false; a
// missing G_MTX_PUSH, for example, means matrix commands never push.
void RSP::setGBI(const GBI* gbi) {
    auto constant = [&](F3DENUM key) {
        auto it = gbi->constants.find(key);
        return it == gbi->constants.end() ? 0U : it->second;
    };
    noN = gbi->flags.noN != 0;
    cullBothMask = constant(F3DENUM::G_CULL_BOTH);
    cullFrontMask = constant(F3DENUM::G_CULL_FRONT);
    projectionMask = constant(F3DENUM::G_MTX_PROJECTION);
    loadMask = constant(F3DENUM::G_MTX_LOAD);
    pushMask = constant(F3DENUM::G_MTX_PUSH);
    shadingSmoothMask = constant(F3DENUM::G_SHADING_SMOOTH);
}

// Bits 24-27 pick a segment base added to the low 24 bits: with segments[6] = 0x100000, 0x06001234
// becomes 0x101234. With extended RDRAM, an address with bit 31 set is returned unchanged.
uint32_t RSP::fromSegmented(uint32_t address) const {
    if (state->extended.extendedRDRAM && (address & 0x80000000U) != 0) {
        return address;
    }
    return (address & 0xFFFFFFU) + segments[(address >> 24) & 0xFU];
}

// Like fromSegmented but aligned down to 8 bytes within 24 bits, so 0x10123F becomes 0x101238.
// With extended RDRAM, bit 31 on the input or on the sum instead yields that address minus bit 31,
// unaligned.
uint32_t RSP::fromSegmentedMasked(uint32_t address) const {
    const uint32_t resolved = (address & 0xFFFFFFU) + segments[(address >> 24) & 0xFU];
    if (!state->extended.extendedRDRAM) {
        return resolved & 0xFFFFF8U;
    }
    if ((address & 0x80000000U) != 0) {
        return address - 0x80000000U;
    }
    return (resolved & 0x80000000U) != 0 ? resolved - 0x80000000U : (resolved & 0xFFFFF8U);
}

// Same as fromSegmentedMasked with 4-byte alignment, so 0x10123F becomes 0x10123C.
uint32_t RSP::fromSegmentedMaskedPD(uint32_t address) const {
    const uint32_t resolved = (address & 0xFFFFFFU) + segments[(address >> 24) & 0xFU];
    if (!state->extended.extendedRDRAM) {
        return resolved & 0xFFFFFCU;
    }
    if ((address & 0x80000000U) != 0) {
        return address - 0x80000000U;
    }
    return (resolved & 0x80000000U) != 0 ? resolved - 0x80000000U : (resolved & 0xFFFFFCU);
}

float4x4 RSP::readFixedMatrix(uint32_t offset) {
    FixedMatrix fixed;
    state->readRDRAM(offset, &fixed, sizeof(fixed));
    return fixed.toMatrix4x4();
}

// Sixteen floats fill the matrix row by row, so word 4 is row 1 column 0.
float4x4 RSP::readFloatMatrix(uint32_t offset) {
    float words[16];
    state->readRDRAM(offset, words, sizeof(words));
    float4x4 m;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            m[r][c] = words[r * 4 + c];
        }
    }
    return m;
}

void RSP::matrix(uint32_t address, uint8_t parameters) {
    matrixCommon(readFixedMatrix(fromSegmentedMasked(address)), address, parameters);
}

void RSP::matrixFloat(uint32_t address, uint8_t parameters) {
    matrixCommon(readFloatMatrix(fromSegmentedMasked(address)), address, parameters);
}

// The GBI masks choose projection side or model-view, and load or multiply; mul(m, top) puts m
// before the existing matrix in the product.
void RSP::matrixCommon(const float4x4& m, uint32_t address, uint8_t parameters) {
    if ((parameters & projectionMask) != 0) {
        const int32_t top = projectionStackSize - 1;
        if ((parameters & loadMask) != 0) {
            viewProjStack[top] = m;
            // A load that passes isMatrixViewProj is split into view and projection; otherwise it
            // all counts as projection over an identity view.
            if (isMatrixViewProj(m)) {
                matrixDecomposeViewProj(m, viewStack[top], projectionStack[top]);
            } else {
                projectionStack[top] = m;
                viewStack[top] = float4x4::identity();
            }
        } else {
            // The combined matrix takes the whole product, but only one part does: an affine
            // non-identity factor joins the view, anything else the projection.
            viewProjStack[top] = hlslpp::mul(m, viewProjStack[top]);
            if (isMatrixAffine(m) && !isMatrixIdentity(m)) {
                viewStack[top] = hlslpp::mul(m, viewStack[top]);
            } else {
                projectionStack[top] = hlslpp::mul(m, projectionStack[top]);
            }
        }
        projectionSegmentedAddresses[top] = address;
        projectionPhysicalAddresses[top] = fromSegmentedMasked(address);
        projectionChanged = true;
        invViewProjValid = false;
    } else {
        // A push on a full stack is dropped and the top is overwritten.
        if ((parameters & pushMask) != 0 && modelViewStackSize < kModelViewStackSize) {
            // Push duplicates the top so the load or multiply below edits the new level and a pop
            // restores the old one.
            modelViewStack[modelViewStackSize] = modelViewStack[modelViewStackSize - 1];
            ++modelViewStackSize;
        }
        const int32_t top = modelViewStackSize - 1;
        if ((parameters & loadMask) != 0) {
            modelViewStack[top] = m;
        } else {
            modelViewStack[top] = hlslpp::mul(m, modelViewStack[top]);
        }
        modelViewSegmentedAddresses[top] = address;
        modelViewPhysicalAddresses[top] = fromSegmentedMasked(address);
    }
    modelViewProjChanged = true;
}

// Never pops the last level: count 5 at depth 3 leaves depth 1.
void RSP::popMatrix(uint32_t count) {
    while (count > 0 && modelViewStackSize > 1) {
        --modelViewStackSize;
        modelViewProjChanged = true;
        --count;
    }
}

// Copies every parallel projection-side array; a full stack ignores the push, and no flag is set
// since the top is unchanged.
void RSP::pushProjectionMatrix() {
    if (projectionStackSize > kProjectionStackSize - 1) {
        return;
    }
    const int32_t n = projectionStackSize;
    viewStack[n] = viewStack[n - 1];
    projectionStack[n] = projectionStack[n - 1];
    viewProjStack[n] = viewProjStack[n - 1];
    invViewProjStack[n] = invViewProjStack[n - 1];
    projectionSegmentedAddresses[n] = projectionSegmentedAddresses[n - 1];
    projectionPhysicalAddresses[n] = projectionPhysicalAddresses[n - 1];
    ++projectionStackSize;
}

void RSP::popProjectionMatrix() {
    if (projectionStackSize > 1) {
        --projectionStackSize;
        modelViewProjChanged = true;
        projectionChanged = true;
        invViewProjValid = false;
    }
}

// offset + 0x80, kept to 16 bits, selects the target: 0x80-0xBF the model-view-projection,
// 0x40-0x7F the projection-side combined matrix, 0x00-0x3F the model-view top; higher is ignored.
// Each 64-byte block holds integer parts in its first 32 bytes and fractions after, two entries
// per word. Example: offset 0x08 gives o 0x88, then 8, so row 1 columns 0 and 1 get integer parts.
void RSP::insertMatrix(uint32_t offset, uint32_t value) {
    uint32_t o = (offset + 0x80U) & 0xFFFFU;
    if (o > 0xBF) {
        return;
    }
    float4x4* target;
    if (o >= 0x80) {
        target = &modelViewProj;
        o -= 0x80;
        modelViewProjInserted = true;
    } else if (o >= 0x40) {
        target = &viewProjStack[projectionStackSize - 1];
        o -= 0x40;
        projectionChanged = true;
        invViewProjValid = false;
    } else {
        target = &modelViewStack[modelViewStackSize - 1];
    }
    const auto high = static_cast<uint16_t>(value >> 16);
    const auto low = static_cast<uint16_t>(value & 0xFFFFU);
    if (o < 0x20) {
        const uint32_t row = o >> 3;
        const uint32_t column = (o >> 1) & 3U;
        FixedMatrix::modifyMatrix4x4Integer(*target, row, column, static_cast<int16_t>(high));
        FixedMatrix::modifyMatrix4x4Integer(*target, row, column + 1, static_cast<int16_t>(low));
    } else {
        o -= 0x20;
        const uint32_t row = o >> 3;
        const uint32_t column = (o >> 1) & 3U;
        FixedMatrix::modifyMatrix4x4Fraction(*target, row, column, high);
        FixedMatrix::modifyMatrix4x4Fraction(*target, row, column + 1, low);
    }
}

// Leaves modelViewProjInserted set and modelViewProjChanged clear, the reverse of what
// computeModelViewProj leaves.
void RSP::forceMatrix(uint32_t address) {
    modelViewProj = readFixedMatrix(fromSegmentedMasked(address));
    modelViewProjChanged = false;
    modelViewProjInserted = true;
}

// Whichever matrix changed, the combined view-projection, its inverse and its top three rows as
// direction transform are rebuilt from both float matrices, and lights and look-at are marked
// changed with them.
void RSP::setExtendedMatrixFloat(uint32_t address, float4x4& destination, float4x4& inverse) {
    destination = readFloatMatrix(fromSegmentedMasked(address));
    inverse = inverse4x4(destination);
    viewProjMatrixFloat = hlslpp::mul(viewMatrixFloat, projMatrixFloat);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            directionTransformFloat[r][c] = viewProjMatrixFloat[r][c];
        }
    }
    invViewProjMatrixFloat = inverse4x4(viewProjMatrixFloat);
    projectionChanged = modelViewProjChanged = lightsChanged = lookAtChanged = true;
}

void RSP::setViewMatrixFloat(uint32_t address) { setExtendedMatrixFloat(address, viewMatrixFloat, invViewMatrixFloat); }

void RSP::setProjectionMatrixFloat(uint32_t address) {
    setExtendedMatrixFloat(address, projMatrixFloat, invProjMatrixFloat);
}

void RSP::computeModelViewProj() {
    modelViewProj = hlslpp::mul(modelViewStack[modelViewStackSize - 1], viewProjStack[projectionStackSize - 1]);
    modelViewProjChanged = false;
    modelViewProjInserted = false;
}

// Unless both editGroup and editByAddress are set, the id and modes go to the top of the world or
// projection group stack, pushing first when push is set and there is room; a full stack
// overwrites the top.
void RSP::matrixId(uint32_t id, bool push, bool proj, bool decompose, uint8_t positionMode, uint8_t rotationMode,
                   uint8_t scaleMode, uint8_t skewMode, uint8_t perspectiveMode, uint8_t vertexMode,
                   uint8_t texcoordMode, uint8_t tileMode, uint8_t lookAtMode, uint8_t orderMode, uint8_t aspectMode,
                   uint8_t editable, bool editGroup, bool editByAddress) {
    auto writeModes = [&](TransformGroup& group) {
        group.decompose = decompose ? 1 : 0;
        group.positionInterpolation = positionMode;
        group.rotationInterpolation = rotationMode;
        group.scaleInterpolation = scaleMode;
        group.skewInterpolation = skewMode;
        group.perspectiveInterpolation = perspectiveMode;
        group.vertexInterpolation = vertexMode;
        group.texcoordInterpolation = texcoordMode;
        group.tileInterpolation = tileMode;
        group.lookAtInterpolation = lookAtMode;
        group.ordering = orderMode;
        group.aspectRatio = aspectMode;
        group.editable = editable;
    };

    if (!(editGroup && editByAddress)) {
        TransformGroup* stack = proj ? projectionGroupStack : worldGroupStack;
        int32_t& size = proj ? projectionGroupStackSize : worldGroupStackSize;
        int32_t slot = size - 1;
        if (push && size < kGroupStackSize) {
            slot = size;
            ++size;
        }
        stack[slot].matrixId = id;
        writeModes(stack[slot]);
        (proj ? projectionGroupChanged : worldGroupChanged) = true;
        return;
    }

    // Edit the groups already recorded for the matrix at this address.
    Workload* workload = state->workload();
    if (workload == nullptr) {
        return;
    }
    DrawData& data = workload->drawData;
    const uint32_t offset = fromSegmentedMasked(id);
    auto range = workload->transformIndicesByAddress.equal_range(offset);
    for (auto it = range.first; it != range.second; ++it) {
        const uint32_t i = it->second;
        TransformGroup* group = nullptr;
        if (proj && i < data.viewProjTransformGroups.size()) {
            const uint32_t g = data.viewProjTransformGroups[i];
            group = g < data.transformGroups.size() ? &data.transformGroups[g] : nullptr;
        } else if (i < data.worldTransformGroups.size()) {
            const uint32_t g = data.worldTransformGroups[i];
            group = g < data.transformGroups.size() ? &data.transformGroups[g] : nullptr;
        }
        if (group != nullptr && group->editable == 1) {
            writeModes(*group);
        }
    }
}

// Never pops the last level; the flag is set only when a level goes.
void RSP::popMatrixId(uint8_t count, bool proj) {
    int32_t& size = proj ? projectionGroupStackSize : worldGroupStackSize;
    bool& changed = proj ? projectionGroupChanged : worldGroupChanged;
    while (count > 0 && size > 1) {
        --size;
        changed = true;
        --count;
    }
}

} // namespace Zentro

namespace Zentro {

namespace {

// Halfwords are swapped within each 32-bit word, so XOR 2 maps offset 0 to bytes 2-3 and offset 2
// to bytes 0-1.
int16_t consoleHalf(const uint8_t* record, uint32_t offset) {
    int16_t value;
    std::memcpy(&value, record + (offset ^ 2U), 2);
    return value;
}

// XOR 3 reverses bytes within each word, so offset 8 reads record[11].
int8_t consoleByte(const uint8_t* record, uint32_t offset) { return static_cast<int8_t>(record[offset ^ 3U]); }

} // namespace

// Same translation as fromSegmented, with no alignment, for color, depth and texture images.
uint32_t RSP::imageAddress(uint32_t address) const {
    if (state->extended.extendedRDRAM && (address & 0x80000000U) != 0) {
        return address;
    }
    return (address & 0xFFFFFFU) + segments[(address >> 24) & 0xFU];
}

// X and Y are divided by 4 and Z by 1024, so a stored X scale of 640 becomes 160.0. Translate X is
// moved relative to origin by state->rdp and offsetX is added; offsetY is added to Y before
// dividing.
void RSP::writeViewport(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY) {
    uint8_t record[16];
    state->readRDRAM(fromSegmentedMasked(address), record, sizeof(record));
    interop::RSPViewport& top = viewportStack[viewportStackSize - 1];
    top.scale = {float(consoleHalf(record, 0)) / 4.0f, float(consoleHalf(record, 2)) / 4.0f,
                 float(consoleHalf(record, 4)) / 1024.0f};
    const int32_t translateX = state->rdp->movedFromOrigin(consoleHalf(record, 8), origin);
    top.translate = {float(offsetX + translateX) / 4.0f, float(consoleHalf(record, 10) + offsetY) / 4.0f,
                     float(consoleHalf(record, 12)) / 1024.0f};
    // Stored per level, so a pop restores the origin matching its viewport.
    viewportOrigins[viewportStackSize - 1] = origin;
    viewportChanged = true;
}

void RSP::setViewport(uint32_t address) { writeViewport(address, viewportOrigin, viewportOffsetX, viewportOffsetY); }

void RSP::setViewport(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY) {
    writeViewport(address, origin, offsetX, offsetY);
}

// Only stores the alignment; viewports change at the next setViewport.
void RSP::setViewportAlign(uint16_t origin, int16_t offsetX, int16_t offsetY) {
    viewportOrigin = origin;
    viewportOffsetX = offsetX;
    viewportOffsetY = offsetY;
}

void RSP::pushViewport() {
    if (viewportStackSize <= kProjectionStackSize - 1) {
        viewportStack[viewportStackSize] = viewportStack[viewportStackSize - 1];
        viewportOrigins[viewportStackSize] = viewportOrigins[viewportStackSize - 1];
        ++viewportStackSize;
    }
}

void RSP::popViewport() {
    if (viewportStackSize > 1) {
        --viewportStackSize;
        viewportChanged = true;
    }
}

// Edges 4 and up are ignored, yet viewportChanged is still set.
void RSP::setClipRatioEdge(uint8_t edge, int16_t value) {
    if (edge < 4) {
        clipRatios[edge] = value;
    }
    viewportChanged = true;
}

// Value 2 yields {2, 2, -2, -2}, the shape of the reset defaults.
void RSP::setClipRatioAll(int16_t value) {
    clipRatios[0] = value;
    clipRatios[1] = value;
    clipRatios[2] = static_cast<int16_t>(-value);
    clipRatios[3] = static_cast<int16_t>(-value);
    viewportChanged = true;
}

void RSP::setLight(uint8_t slot, uint32_t address) {
    if (slot >= kLightSlots) {
        return;
    }
    state->readRDRAM(fromSegmentedMasked(address), lights[slot], 16);
    lightsChanged = true;
}

// The colour fills the slot's first two 4-byte words; the rest is untouched.
void RSP::setLightColor(uint8_t slot, uint32_t colour) {
    if (slot >= kLightSlots) {
        return;
    }
    std::memcpy(lights[slot], &colour, 4);
    std::memcpy(lights[slot] + 4, &colour, 4);
    lightsChanged = true;
}

void RSP::setLightCount(uint8_t count) {
    // The ambient light sits in the slot after the last directional one, so at most 7 of them.
    lightCount = std::min<int32_t>(count, kLightSlots - 1);
    lightsChanged = true;
}

// Three signed bytes are normalised: 3, 0, 4 has length 5 and becomes 0.6, 0, 0.8. A zero vector
// stays zero instead of dividing by zero. Index 1 selects lookAtY, any other lookAtX.
void RSP::setLookAt(uint8_t index, uint32_t address) {
    uint8_t record[16];
    state->readRDRAM(fromSegmentedMasked(address), record, sizeof(record));
    const float x = consoleByte(record, 8), y = consoleByte(record, 9), z = consoleByte(record, 10);
    float v[3] = {0.0f, 0.0f, 0.0f};
    if (x != 0.0f || y != 0.0f || z != 0.0f) {
        const float length = std::sqrt(x * x + y * y + z * z);
        v[0] = x / length;
        v[1] = y / length;
        v[2] = z / length;
    }
    float* target = index == 1 ? lookAtY : lookAtX;
    std::memcpy(target, v, sizeof(v));
    lookAtChanged = true;
}

void RSP::setLookAtVectors(const float (&x)[3], const float (&y)[3]) {
    std::memcpy(lookAtX, x, sizeof(lookAtX));
    std::memcpy(lookAtY, y, sizeof(lookAtY));
    lookAtChanged = true;
}

// A scale at or below 0.0001 zeroes fog rather than dividing by almost nothing; otherwise 1000
// with scale 2 gives mul 500.
void RSP::setFog(int16_t multiplier, int16_t offset) {
    const float scale = quorixGraphicsControls().fogScale.load();
    if (scale <= 0.0001f) {
        fog = {0.0f, 0.0f};
    } else {
        fog.mul = float(multiplier) / scale;
        fog.offset = float(offset);
    }
    fogChanged = true;
}

// Level count is levels + 1, so 0 means one level; 255 wraps to 0.
void RSP::setTexture(uint8_t tile, uint8_t levels, uint8_t on, uint16_t scaleS, uint16_t scaleT) {
    textureTile = tile;
    textureLevels = static_cast<uint8_t>(levels + 1);
    textureOn = on;
    textureScaleS = scaleS;
    textureScaleT = scaleT;
}

// Mode edits touch only the top and notify state; push does not notify since the top is unchanged.
void RSP::setGeometryMode(uint32_t bits) {
    geometryModeStack[geometryModeStackSize - 1] |= bits;
    state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
}

void RSP::clearGeometryMode(uint32_t bits) {
    geometryModeStack[geometryModeStackSize - 1] &= ~bits;
    state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
}

// Bits outside keepMask are cleared before bits is ORed in.
void RSP::modifyGeometryMode(uint32_t keepMask, uint32_t bits) {
    uint32_t& top = geometryModeStack[geometryModeStackSize - 1];
    top = (top & keepMask) | bits;
    state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
}

void RSP::pushGeometryMode() {
    if (geometryModeStackSize <= kProjectionStackSize - 1) {
        geometryModeStack[geometryModeStackSize] = geometryModeStack[geometryModeStackSize - 1];
        ++geometryModeStackSize;
    }
}

void RSP::popGeometryMode() {
    if (geometryModeStackSize > 1) {
        --geometryModeStackSize;
        state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
    }
}

// Stored low word first, then forwarded to state->rdp.
void RSP::setOtherMode(uint32_t high, uint32_t low) {
    otherModeStack[otherModeStackSize - 1] = {low, high};
    state->rdp->setOtherMode(high, low);
}

// Example: length 2, shift 20 gives mask 0x300000. data is ORed as given, so it must already be
// shifted into place and fit the field; length 32 or more covers all bits.
void RSP::setOtherModeL(uint32_t length, uint32_t shift, uint32_t data) {
    OtherMode& top = otherModeStack[otherModeStackSize - 1];
    const uint32_t mask = (length >= 32 ? 0xFFFFFFFFU : ((1U << length) - 1U)) << (shift & 31U);
    top.L = (top.L & ~mask) | data;
    state->rdp->setOtherMode(top.H, top.L);
}

void RSP::setOtherModeH(uint32_t length, uint32_t shift, uint32_t data) {
    OtherMode& top = otherModeStack[otherModeStackSize - 1];
    const uint32_t mask = (length >= 32 ? 0xFFFFFFFFU : ((1U << length) - 1U)) << (shift & 31U);
    top.H = (top.H & ~mask) | data;
    state->rdp->setOtherMode(top.H, top.L);
}

void RSP::pushOtherMode() {
    if (otherModeStackSize <= kProjectionStackSize - 1) {
        otherModeStack[otherModeStackSize] = otherModeStack[otherModeStackSize - 1];
        ++otherModeStackSize;
    }
}

// The restored top is resent to state->rdp; push needs no resend.
void RSP::popOtherMode() {
    if (otherModeStackSize > 1) {
        --otherModeStackSize;
        state->rdp->setOtherMode(otherMode().H, otherMode().L);
    }
}

void RSP::setObjRenderMode(uint32_t mode) {
    objRenderMode = mode;
    state->updateDrawStatusAttribute(DrawAttribute::ObjRenderMode);
}

// imageAddress applies no alignment, unlike the masked resolvers.
void RSP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    state->rdp->setColorImage(fmt, siz, width, imageAddress(address));
}

void RSP::setDepthImage(uint32_t address) { state->rdp->setDepthImage(imageAddress(address)); }

void RSP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    state->rdp->setTextureImage(fmt, siz, width, imageAddress(address));
}

} // namespace Zentro
