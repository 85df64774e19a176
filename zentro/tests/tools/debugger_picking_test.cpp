#include <gtest/gtest.h>

#include <array>
#include <set>

#include "zentro/render/workload.h"
#include "zentro/tools/debugger_inspector.h"

namespace {

using Zentro::DebuggerInspector;
using Zentro::Projection;
using CallIndices = DebuggerInspector::CallIndices;

// A workload built from projections: rectangle calls from 10.2 rectangles, triangle calls from
// screen-space triangles (x, y, z) through face indices.
struct PickFrame {
    Zentro::Workload workload;

    Projection& addProjection(uint32_t pair, Projection::Type type) {
        while (workload.fbPairs.size() <= pair) workload.fbPairs.emplace_back();
        workload.fbPairCount = static_cast<uint32_t>(workload.fbPairs.size());
        auto& p = workload.fbPairs[pair];
        p.projections.emplace_back();
        p.projectionCount = static_cast<uint32_t>(p.projections.size());
        p.projections.back().type = type;
        return p.projections.back();
    }
    void addRectangle(Projection& projection, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
        Zentro::GameCall call;
        call.callDesc.rect = Zentro::FixedRect(ulx, uly, lrx, lry);
        projection.addGameCall(call);
        ++workload.gameCallCount;
    }
    // Each triangle: three (x, y, z) vertices.
    void addTriangles(Projection& projection, const std::vector<std::array<float, 9>>& triangles) {
        auto& d = workload.drawData;
        Zentro::GameCall call;
        call.indexStart = static_cast<uint32_t>(d.faceIndices.size());
        call.callDesc.triangleCount = static_cast<uint32_t>(triangles.size());
        for (const auto& t : triangles) {
            for (int v = 0; v < 3; ++v) {
                d.faceIndices.push_back(static_cast<uint32_t>(d.screenPositions.size() / 3));
                d.screenPositions.insert(d.screenPositions.end(), {t[v * 3], t[v * 3 + 1], t[v * 3 + 2]});
            }
        }
        projection.addGameCall(call);
        ++workload.gameCallCount;
    }
};

TEST(DebuggerPicking, RectanglesUnderTheFixedPointCursorLastDrawnFirst) {
    PickFrame frame;
    Projection& rects = frame.addProjection(0, Projection::Type::Rectangle);
    frame.addRectangle(rects, 0, 0, 400, 400);     // (0,0)-(100,100) pixels
    frame.addRectangle(rects, 200, 200, 300, 300); // (50,50)-(75,75)
    frame.addRectangle(rects, 0, 0, 40, 40);       // (0,0)-(10,10)
    DebuggerInspector inspector;
    EXPECT_TRUE(inspector.rightClick(frame.workload, {60.1f, 60.2f}));
    EXPECT_TRUE(inspector.popupRequested);
    const std::vector<CallIndices> expected = {{0, 0, 1}, {0, 0, 0}};
    EXPECT_EQ(inspector.popupCalls, expected);
    // 10.2 rounding: 49.9 pixels is 199.6 -> 200, inside the second rectangle's edge.
    ASSERT_TRUE(inspector.rightClick(frame.workload, {49.9f, 49.9f}));
    EXPECT_EQ(inspector.popupCalls.front(), (CallIndices{0, 0, 1}));
    // A miss keeps the old candidates.
    inspector.popupRequested = false;
    EXPECT_FALSE(inspector.rightClick(frame.workload, {500, 500}));
    EXPECT_FALSE(inspector.popupRequested);
    EXPECT_EQ(inspector.popupCalls.size(), 2u);
}

TEST(DebuggerPicking, TrianglesByWeightsWithDepthBetweenZeroAndOne) {
    PickFrame frame;
    Projection& scene = frame.addProjection(0, Projection::Type::Perspective);
    // Call 0: two triangles covering the cursor (second nearer) -> hit at the first, skip the rest.
    frame.addTriangles(scene, {{0, 0, 0.5f, 100, 0, 0.5f, 0, 100, 0.5f}, {0, 0, 0.1f, 100, 0, 0.1f, 0, 100, 0.1f}});
    // Call 1: covers it at depth 0.25 -> listed before call 0.
    frame.addTriangles(scene, {{0, 0, 0.25f, 100, 0, 0.25f, 0, 100, 0.25f}});
    // Call 2: covers it but behind the far plane -> no hit.
    frame.addTriangles(scene, {{0, 0, 1.5f, 100, 0, 1.5f, 0, 100, 1.5f}});
    // Call 3: elsewhere.
    frame.addTriangles(scene, {{200, 200, 0.1f, 300, 200, 0.1f, 200, 300, 0.1f}});
    // Call 4: depth interpolated across the triangle: z = 0 + 0.2*1 at (20, 0+) ... cursor (20, 10).
    frame.addTriangles(scene, {{0, 0, 0.0f, 100, 0, 1.0f, 0, 100, 0.0f}});
    DebuggerInspector inspector;
    ASSERT_TRUE(inspector.rightClick(frame.workload, {20, 10}));
    const std::vector<CallIndices> expected = {{0, 0, 4}, {0, 0, 1}, {0, 0, 0}};
    EXPECT_EQ(inspector.popupCalls, expected); // call 4 at z 0.2, call 1 at 0.25, call 0 at 0.5
}

TEST(DebuggerPicking, EqualDepthsListedOnceEachAndCountsBoundTheWalk) {
    PickFrame frame;
    Projection& a = frame.addProjection(0, Projection::Type::Perspective);
    frame.addTriangles(a, {{0, 0, 0.5f, 100, 0, 0.5f, 0, 100, 0.5f}});
    Projection& b = frame.addProjection(1, Projection::Type::Orthographic);
    frame.addTriangles(b, {{0, 0, 0.5f, 100, 0, 0.5f, 0, 100, 0.5f}});
    frame.addTriangles(b, {{0, 0, 0.5f, 100, 0, 0.5f, 0, 100, 0.5f}});
    DebuggerInspector inspector;
    ASSERT_TRUE(inspector.rightClick(frame.workload, {10, 10}));
    ASSERT_EQ(inspector.popupCalls.size(), 3u);
    std::set<CallIndices> seen(inspector.popupCalls.begin(), inspector.popupCalls.end());
    EXPECT_EQ(seen.size(), 3u);
    // Entries beyond the live counts are skipped: the second call of pair 1 and then pair 1.
    frame.workload.fbPairs[1].projections[0].gameCallCount = 1;
    ASSERT_TRUE(inspector.rightClick(frame.workload, {10, 10}));
    EXPECT_EQ(inspector.popupCalls.size(), 2u);
    frame.workload.fbPairCount = 1;
    ASSERT_TRUE(inspector.rightClick(frame.workload, {10, 10}));
    EXPECT_EQ(inspector.popupCalls, (std::vector<CallIndices>{{0, 0, 0}}));
    // Ordering of call indices: pair, then projection, then call.
    EXPECT_TRUE((CallIndices{0, 5, 9} < CallIndices{1, 0, 0}));
    EXPECT_TRUE((CallIndices{1, 0, 9} < CallIndices{1, 1, 0}));
    EXPECT_FALSE((CallIndices{1, 1, 1} < CallIndices{1, 1, 1}));
}

TEST(DebuggerPicking, RectangleTrianglesComeFromTheirOwnVertexArray) {
    PickFrame frame;
    Projection& tris = frame.addProjection(0, Projection::Type::Triangle);
    Zentro::GameCall call;
    call.rawIndexStart = 0;
    call.callDesc.triangleCount = 1;
    frame.workload.drawData.rectPositions = {0, 0, 0.3f, 1, 50, 0, 0.3f, 1, 0, 50, 0.3f, 1};
    tris.addGameCall(call);
    ++frame.workload.gameCallCount;
    DebuggerInspector inspector;
    EXPECT_TRUE(inspector.rightClick(frame.workload, {5, 5}));
    EXPECT_FALSE(DebuggerInspector().rightClick(frame.workload, {45, 45}));
}

} // namespace
