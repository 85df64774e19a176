// Triangles of the geometry processor, the projections they are drawn under, and the
// operations on vertices already loaded (edits, conditional branches, the vertex depth test).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "zentro/base/common.h"
#include "zentro/rsp/rsp.h"
#include "zentro/state/state.h"
#include "rsp_private.h"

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

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A triangle's corner: its clip position (x, y, z, w) and its screen point.
struct Corner {
    float clip[4];
    float screen[2];
};

// The screen area (in pixels) of the part of a triangle that shows, and whether that part faces
// the viewer; `any` is false when nothing of it shows.
struct ShownPart {
    bool any = false;
    bool facing = false;
    double left = kInfinity, top = kInfinity, right = -kInfinity, bottom = -kInfinity;

    void add(double x, double y) {
        any = true;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
};

// A convex polygon in homogeneous screen space (clip x, y and w), at most the triangle's three
// corners plus one for each of the five planes it is cut by.
struct Polygon {
    std::array<std::array<double, 3>, 8> points;
    int count = 0;

    // Keeps the part where a x + b y + c w + d >= 0.
    void cut(double a, double b, double c, double d) {
        Polygon kept;
        for (int i = 0; i < count; ++i) {
            const std::array<double, 3>& p = points[i];
            const std::array<double, 3>& q = points[(i + 1) % count];
            const double dp = a * p[0] + b * p[1] + c * p[2] + d, dq = a * q[0] + b * q[1] + c * q[2] + d;
            if (dp >= 0.0) {
                kept.points[kept.count++] = p;
            }
            if ((dp >= 0.0) != (dq >= 0.0)) {
                const double t = dp / (dp - dq);
                kept.points[kept.count++] = {p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1]), p[2] + t * (q[2] - p[2])};
            }
        }
        *this = kept;
    }
};

// A triangle whose corners all lie in front of the eye shows between its screen points. One with
// a corner behind the eye (or on its plane) does not: that corner's screen point is mirrored, and
// the part in front runs off toward infinity where its edges meet the eye's plane. That triangle is
// cut in homogeneous space at the eye's plane and at the scissor's edges, and the part left shows;
// it keeps the orientation the corners' homogeneous determinant gives (for corners all in front,
// the screen area is sx sy det(x, y, w) / (w0 w1 w2), so a part in front has the sign of
// sx sy det).
ShownPart shownPart(const Corner (&c)[3], const interop::RSPViewport& viewport, const FixedRect& scissor) {
    ShownPart part;
    bool allInFront = true;
    for (const Corner& corner : c) {
        allInFront = allInFront && corner.clip[3] > 0.0f;
    }
    if (allInFront) {
        part.facing = (c[2].screen[0] - c[0].screen[0]) * (c[1].screen[1] - c[0].screen[1]) -
                          (c[1].screen[0] - c[0].screen[0]) * (c[2].screen[1] - c[0].screen[1]) >=
                      0.0f;
        for (const Corner& corner : c) {
            part.add(corner.screen[0], corner.screen[1]);
        }
        return part;
    }
    const double sx = viewport.scale.x, sy = viewport.scale.y, tx = viewport.translate.x, ty = viewport.translate.y;
    Polygon polygon;
    for (const Corner& corner : c) {
        polygon.points[polygon.count++] = {corner.clip[0], corner.clip[1], corner.clip[3]};
    }
    // Screen x = sx x / w + tx and screen y = -sy y / w + ty, so for w > 0 each scissor edge is a
    // plane through the eye.
    const double left = scissor.ulx / 4.0, right = scissor.lrx / 4.0, top = scissor.uly / 4.0, bottom = scissor.lry / 4.0;
    polygon.cut(0.0, 0.0, 1.0, -double(kEyePlaneW));
    polygon.cut(sx, 0.0, tx - left, 0.0);
    polygon.cut(-sx, 0.0, right - tx, 0.0);
    polygon.cut(0.0, -sy, ty - top, 0.0);
    polygon.cut(0.0, sy, bottom - ty, 0.0);
    for (int i = 0; i < polygon.count; ++i) {
        const std::array<double, 3>& p = polygon.points[i];
        part.add(sx * p[0] / p[2] + tx, -sy * p[1] / p[2] + ty);
    }
    const auto det = [&](int p, int q, int r) {
        return double(c[p].clip[0]) * (double(c[q].clip[1]) * c[r].clip[3] - double(c[r].clip[1]) * c[q].clip[3]);
    };
    part.facing = sx * sy * (det(0, 1, 2) - det(1, 0, 2) + det(2, 0, 1)) >= 0.0;
    return part;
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
    Corner corners[3];
    for (int i = 0; i < 3; ++i) {
        const size_t index = indices[i];
        for (int k = 0; k < 4; ++k) {
            const size_t at = index * 4 + size_t(k);
            corners[i].clip[k] = at < data.clipPositions.size() ? data.clipPositions[at] : (k == 3 ? 1.0f : 0.0f);
        }
        for (int k = 0; k < 2; ++k) {
            const size_t at = index * 3 + size_t(k);
            corners[i].screen[k] = at < data.screenPositions.size() ? data.screenPositions[at] : 0.0f;
        }
    }
    const ShownPart shown = shownPart(corners, viewportStack[viewportStackSize - 1], scissor);
    if (!scissor.isNull() && shown.any && ((gm & cullBothMask) == 0 || shown.facing)) {
        FramebufferPair& pair = work->fbPairs[work->currentFramebufferPairIndex()];
        pair.scissorRect.merge(scissor);
        // Quarter pixels: the left and top edges toward zero, the right and bottom up to a whole
        // pixel (saturating: a corner far off screen is cut by the scissor).
        const FixedRect box(saturateToInt32(std::trunc(4.0 * shown.left)), saturateToInt32(std::trunc(4.0 * shown.top)),
                            saturateToInt32(4.0 * std::ceil(shown.right)), saturateToInt32(4.0 * std::ceil(shown.bottom)));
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
