// Triangles of the geometry processor, the projections they are drawn under, and the
// operations on vertices already loaded (edits, conditional branches, the vertex depth test).
#include <cmath>
#include <cstring>

#include "zentro/rsp/rsp.h"
#include "zentro/state/state.h"

namespace Zentro {

namespace {

// A per-vertex list's entry n appended again at its end.
template <typename T> void duplicate(std::vector<T>& list, size_t width, size_t n) {
    if ((n + 1) * width > list.size()) {
        return;
    }
    for (size_t i = 0; i < width; ++i) {
        list.push_back(list[n * width + i]);
    }
}

} // namespace

Projection::Type RSP::getCurrentProjectionType() const {
    const hlslpp::float4x4& m = projectionStack[projectionStackSize - 1];
    return (m[3][3] == 0.0f && std::fabs(m[1][1]) > 1e-6f) ? Projection::Type::Perspective
                                                           : Projection::Type::Orthographic;
}

void RSP::addCurrentProjection(Projection::Type type) {
    Workload* work = state->workload();
    if (work == nullptr) {
        return;
    }
    DrawData& data = work->drawData;
    if (projectionGroupChanged) {
        projectionGroupIndex = static_cast<uint32_t>(data.transformGroups.size());
        data.transformGroups.push_back(projectionGroupStack[projectionGroupStackSize - 1]);
        projectionGroupChanged = false;
    }
    if (projectionChanged || viewportChanged) {
        const int32_t top = projectionStackSize - 1;
        curProjectionIndex = static_cast<uint16_t>(data.viewTransforms.size());
        work->transformIndicesByAddress.insert(
            {projectionPhysicalAddresses[top], static_cast<uint32_t>(data.viewProjTransformGroups.size())});
        data.viewTransforms.push_back(hlslpp::mul(invViewMatrixFloat, viewStack[top]));
        data.projTransforms.push_back(hlslpp::mul(invProjMatrixFloat, projectionStack[top]));
        data.viewProjTransforms.push_back(hlslpp::mul(invViewProjMatrixFloat, viewProjStack[top]));
        data.viewProjTransformGroups.push_back(projectionGroupIndex);
        data.rspViewports.push_back(viewportStack[viewportStackSize - 1]);
        data.rspViewportOrigins.push_back(viewportOrigins[viewportStackSize - 1]);
        data.rspClipRatios.insert(data.rspClipRatios.end(), clipRatios, clipRatios + 4);
        projectionChanged = false;
        viewportChanged = false;
    }
    FramebufferPair& pair = work->fbPairs[work->currentFramebufferPairIndex()];
    pairProjectionIndex = static_cast<int32_t>(pair.changeProjection(curProjectionIndex, type));
}

void RSP::drawIndexedTri(uint32_t a, uint32_t b, uint32_t c, bool rawIndices) {
    if (!rawIndices && (a > 255 || b > 255 || c > 255)) {
        return;
    }
    const uint32_t gm = geometryMode();
    if (cullBothMask != 0 && (gm & cullBothMask) == cullBothMask) {
        return;
    }
    Workload* work = state->workload();
    if (work == nullptr) {
        return;
    }
    state->rdp->checkFramebufferPair();
    const Projection::Type type = getCurrentProjectionType();
    if (!work->fbPairs[work->currentFramebufferPairIndex()].inProjection(curProjectionIndex, type)) {
        state->flush();
        addCurrentProjection(type);
    }
    DrawCall& call = state->drawCall;
    if (call.textureOn != textureOn || call.textureTile != textureTile || call.textureLevels != textureLevels) {
        call.textureOn = textureOn;
        call.textureTile = textureTile;
        call.textureLevels = textureLevels;
        state->updateDrawStatusAttribute(DrawAttribute::Texture);
    }
    if (state->checkDrawState()) {
        state->loadDrawState();
    }
    if ((gm & cullBothMask) == cullFrontMask && cullFrontMask != 0) {
        std::swap(a, c);
    }
    uint32_t indices[3] = {a, b, c};
    if (!rawIndices) {
        for (uint32_t& index : indices) {
            usedVertexMask[index >> 6] |= 1ULL << (index & 63U);
            index = vertexIndices[index];
        }
    }
    DrawData& data = work->drawData;
    for (uint32_t index : indices) {
        if (size_t(index) * 2 + 1 < data.vertexTexcoords.size()) {
            state->rdp->updateCallTexcoords(data.vertexTexcoords[size_t(index) * 2],
                                            data.vertexTexcoords[size_t(index) * 2 + 1]);
        }
        data.faceIndices.push_back(index);
        if (index < data.worldIndices.size()) {
            const uint16_t world = data.worldIndices[index];
            call.minWorldMatrix = std::min(call.minWorldMatrix, world);
            call.maxWorldMatrix = std::max(call.maxWorldMatrix, world);
        }
    }

    const FixedRect& scissor = state->rdp->scissor();
    auto screen = [&](uint32_t index, int axis) {
        const size_t at = size_t(index) * 3 + size_t(axis);
        return at < data.screenPositions.size() ? data.screenPositions[at] : 0.0f;
    };
    const float x0 = screen(indices[0], 0), y0 = screen(indices[0], 1);
    const float x1 = screen(indices[1], 0), y1 = screen(indices[1], 1);
    const float x2 = screen(indices[2], 0), y2 = screen(indices[2], 1);
    const bool facing = (x2 - x0) * (y1 - y0) - (x1 - x0) * (y2 - y0) >= 0.0f;
    if (((gm & cullBothMask) == 0 || facing) && !scissor.isNull()) {
        FramebufferPair& pair = work->fbPairs[work->currentFramebufferPairIndex()];
        pair.scissorRect.merge(scissor);
        FixedRect box;
        for (uint32_t index : indices) {
            const float x = screen(index, 0), y = screen(index, 1);
            box.merge(FixedRect(int32_t(std::trunc(4.0f * x)), int32_t(std::trunc(4.0f * y)),
                                int32_t(4.0f * std::ceil(x)), int32_t(4.0f * std::ceil(y))));
        }
        const FixedRect drawn = box.intersection(scissor);
        if (!drawn.isNull()) {
            pair.drawColorRect.merge(drawn);
            if ((otherMode().L & 0x20U) != 0) {
                pair.drawDepthRect.merge(drawn);
            }
        }
    }
    call.triangleCount++;
}

void RSP::modifyVertex(uint16_t slot, uint16_t what, uint32_t value) {
    if (slot > 255) {
        return;
    }
    Workload* work = state->workload();
    if (work == nullptr) {
        return;
    }
    DrawData& data = work->drawData;
    const uint64_t bit = 1ULL << (slot & 63U);
    if ((usedVertexMask[slot >> 6] & bit) != 0) {
        // Triangles already drawn keep the old vertex; only later ones see the edit.
        const size_t n = vertexIndices[slot];
        duplicate(data.vertexPositions, 3, n);
        duplicate(data.vertexVelocities, 3, n);
        duplicate(data.vertexColors, 4, n);
        duplicate(data.vertexTexcoords, 2, n);
        duplicate(data.vertexTexcoordVelocities, 2, n);
        duplicate(data.viewProjIndices, 1, n);
        duplicate(data.worldIndices, 1, n);
        duplicate(data.fogIndices, 1, n);
        duplicate(data.lightIndices, 1, n);
        duplicate(data.lightCounts, 1, n);
        duplicate(data.lookAtIndices, 1, n);
        duplicate(data.clipPositions, 4, n);
        duplicate(data.screenPositions, 3, n);
        vertexIndices[slot] = static_cast<uint32_t>(data.worldIndices.size() - 1);
        usedVertexMask[slot >> 6] &= ~bit;
    }
    const size_t n = vertexIndices[slot];
    if (n >= data.worldIndices.size()) {
        return;
    }
    const auto high = static_cast<int16_t>(value >> 16);
    const auto low = static_cast<int16_t>(value & 0xFFFFU);
    switch (what) {
    case 0x10:
        data.vertexColors[n * 4 + 0] = uint8_t(value >> 24);
        data.vertexColors[n * 4 + 1] = uint8_t(value >> 16);
        data.vertexColors[n * 4 + 2] = uint8_t(value >> 8);
        data.vertexColors[n * 4 + 3] = uint8_t(value);
        data.fogIndices[n] = 0;
        data.lightIndices[n] = 0;
        data.lightCounts[n] = 0;
        break;
    case 0x14:
        data.vertexTexcoords[n * 2 + 0] = float(high) / 32.0f;
        data.vertexTexcoords[n * 2 + 1] = float(low) / 32.0f;
        data.lookAtIndices[n] = 0;
        break;
    case 0x18:
        data.modifyPositions.insert(data.modifyPositions.end(), {uint32_t(2 * n), value});
        data.screenPositions[n * 3 + 0] = float(high) * 0.25f;
        data.screenPositions[n * 3 + 1] = float(low) * 0.25f;
        break;
    case 0x1C:
        data.modifyPositions.insert(data.modifyPositions.end(), {uint32_t(2 * n + 1), value});
        data.screenPositions[n * 3 + 2] = float(value) / 65536.0f;
        break;
    default:
        break;
    }
}

void RSP::branchZ(uint32_t address, uint16_t slot, uint32_t depth, DisplayList** dl) {
    if (slot > 255) {
        return;
    }
    bool taken = state->enhancementConfig().f3dexForceBranch || forceBranch;
    Workload* work = state->workload();
    if (!taken && work != nullptr) {
        const size_t at = size_t(vertexIndices[slot]) * 3 + 2;
        if (at < work->drawData.screenPositions.size()) {
            taken = 1024.0f * work->drawData.screenPositions[at] < float(depth) / 65536.0f;
        }
    }
    if (taken) {
        *dl = reinterpret_cast<DisplayList*>(state->fromRDRAM(fromSegmentedMasked(address))) - 1;
    }
}

void RSP::branchW(uint32_t address, uint16_t slot, uint32_t w, DisplayList** dl) {
    if (slot > 255) {
        return;
    }
    bool taken = state->enhancementConfig().f3dexForceBranch || forceBranch;
    Workload* work = state->workload();
    if (!taken && work != nullptr) {
        const size_t at = size_t(vertexIndices[slot]) * 4 + 3;
        if (at < work->drawData.clipPositions.size()) {
            taken = float(w) > work->drawData.clipPositions[at];
        }
    }
    if (taken) {
        *dl = reinterpret_cast<DisplayList*>(state->fromRDRAM(fromSegmentedMasked(address))) - 1;
    }
}

void RSP::vertexTestZ(uint8_t slot) {
    vertexTestZIndex = vertexIndices[slot];
    vertexTestZMode = 1;
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
    drawIndexedTri(slot, slot, slot, false);
    vertexTestZMode = 0;
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
}

void RSP::endVertexTestZ() {
    vertexTestZMode = 2;
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
    drawIndexedTri(vertexTestZIndex, vertexTestZIndex, vertexTestZIndex, true);
    vertexTestZMode = 0;
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
}

void RSP::setNoN(bool value) {
    if (value != noN) {
        state->flush();
        noN = value;
    }
}

} // namespace Zentro
