// Picking the game calls under the cursor for the debugger's pick popup.
#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "zentro/render/workload.h"
#include "zentro/tools/debugger_inspector.h"

namespace Zentro {

namespace {

// A picked call and its sort key; after sorting, smaller depths come first in the popup.
struct Hit {
    DebuggerInspector::CallIndices call;
    float depth;
};

struct Vertex {
    float x, y, z;
};

// The cursor's weights in the triangle and the depth there; false outside it, for a degenerate
// triangle, or for a depth outside 0 to 1.
bool triangleHit(const Vertex& v0, const Vertex& v1, const Vertex& v2, float cx, float cy, float& depth) {
    // d is twice the signed area, and l1 and l2 are the weights of v1 and v2. Example: v0 (0,0,0),
    // v1 (4,0,0.2), v2 (0,4,0.6) and cursor (1,1) give d 16, l1 0.25, l2 0.25 and z 0.2. A
    // triangle with the opposite winding flips d and both numerators, so the weights keep their
    // sign.
    const float d = (v1.x - v0.x) * (v2.y - v0.y) - (v2.x - v0.x) * (v1.y - v0.y);
    if (d == 0.0f) return false;
    const float l1 = ((v2.y - v0.y) * (cx - v0.x) + (v0.x - v2.x) * (cy - v0.y)) / d;
    const float l2 = ((v0.y - v1.y) * (cx - v0.x) + (v1.x - v0.x) * (cy - v0.y)) / d;
    // The test is negated so that a NaN weight fails as well.
    if (!(l1 >= 0.0f && l2 >= 0.0f && l1 + l2 <= 1.0f)) return false;
    const float z = v0.z + l1 * (v1.z - v0.z) + l2 * (v2.z - v0.z);
    if (!(z >= 0.0f && z <= 1.0f)) return false;
    depth = z;
    return true;
}

} // namespace

// Orders by pair, then projection, then call, which std::set needs for the deduplication in
// rightClick.
bool DebuggerInspector::CallIndices::operator<(const CallIndices& other) const {
    return std::tie(framebufferPairIndex, projectionIndex, callIndex) <
           std::tie(other.framebufferPairIndex, other.projectionIndex, other.callIndex);
}

bool DebuggerInspector::rightClick(const Workload& workload, hlslpp::float2 cursor) {
    // Rectangles are held in quarter-pixel units, so the cursor is scaled by 4 and rounded; for
    // example, x 10.3 becomes 41.
    const int32_t fixedX = static_cast<int32_t>(std::lround(cursor.x * 4.0f));
    const int32_t fixedY = static_cast<int32_t>(std::lround(cursor.y * 4.0f));
    const DrawData& d = workload.drawData;
    const float totalCalls = static_cast<float>(workload.gameCallCount);
    std::vector<Hit> hits;
    uint32_t g = 0;
    // Each count is capped by its vector's size, so a count larger than its vector cannot index
    // past the end.
    const uint32_t pairCount = std::min<uint32_t>(workload.fbPairCount, static_cast<uint32_t>(workload.fbPairs.size()));
    for (uint32_t i = 0; i < pairCount; ++i) {
        const FramebufferPair& pair = workload.fbPairs[i];
        const uint32_t projectionCount = std::min<uint32_t>(pair.projectionCount, static_cast<uint32_t>(pair.projections.size()));
        for (uint32_t j = 0; j < projectionCount; ++j) {
            const Projection& projection = pair.projections[j];
            const uint32_t callCount = std::min<uint32_t>(projection.gameCallCount, static_cast<uint32_t>(projection.gameCalls.size()));
            if (projection.type == Projection::Type::Rectangle) {
                // Rectangles have no per-pixel depth, so their depth comes from the running call
                // number g. Later calls get smaller depths and are listed first: with 4 calls in
                // all, g 3 gives 0.25.
                for (uint32_t k = 0; k < callCount; ++k, ++g) {
                    if (projection.gameCalls[k].callDesc.rect.contains(fixedX, fixedY)) {
                        hits.push_back({{i, j, k}, 1.0f - static_cast<float>(g) / totalCalls});
                    }
                }
                continue;
            }
            // A viewport projection reads screenPositions through faceIndices. Any other
            // projection reads rectPositions from rawIndexStart, taking the first three of every
            // four floats.
            const bool viewport = projection.usesViewport();
            for (uint32_t k = 0; k < callCount; ++k) {
                const GameCall& call = projection.gameCalls[k];
                // Fetches the call's at-th vertex and returns false when an index falls outside
                // its array.
                const auto vertex = [&](uint32_t at, Vertex& v) {
                    if (viewport) {
                        if (call.indexStart + at >= d.faceIndices.size()) return false;
                        const size_t index = d.faceIndices[call.indexStart + at];
                        if (index * 3 + 2 >= d.screenPositions.size()) return false;
                        v = {d.screenPositions[index * 3], d.screenPositions[index * 3 + 1], d.screenPositions[index * 3 + 2]};
                        return true;
                    }
                    const size_t index = static_cast<size_t>(call.rawIndexStart) + at;
                    if (index * 4 + 2 >= d.rectPositions.size()) return false;
                    v = {d.rectPositions[index * 4], d.rectPositions[index * 4 + 1], d.rectPositions[index * 4 + 2]};
                    return true;
                };
                for (uint32_t t = 0; t < call.callDesc.triangleCount; ++t) {
                    Vertex v0, v1, v2;
                    // A missing vertex ends this call's triangles, and so does a hit. A call
                    // therefore adds at most one hit, at the first triangle that contains the
                    // cursor rather than the nearest one.
                    if (!vertex(3 * t, v0) || !vertex(3 * t + 1, v1) || !vertex(3 * t + 2, v2)) break;
                    float depth = 0.0f;
                    if (triangleHit(v0, v1, v2, cursor.x, cursor.y, depth)) {
                        hits.push_back({{i, j, k}, depth});
                        break;
                    }
                }
            }
            // g advances by the projection's declared count, not by the capped callCount.
            g += projection.gameCallCount;
        }
    }
    // When nothing is hit, the previous popup list and request are left as they were.
    if (hits.empty()) return false;
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.depth < b.depth; });
    popupCalls.clear();
    // Each call is kept at its first position after the sort, which is its smallest depth.
    std::set<CallIndices> listed;
    for (const Hit& hit : hits) {
        if (listed.insert(hit.call).second) popupCalls.push_back(hit.call);
    }
    popupRequested = true;
    return true;
}

} // namespace Zentro
