// Picking over 10,000 screen-space triangles (one call each, only the first under the cursor),
// the whole walk a right click makes.
#include <benchmark/benchmark.h>

#include "zentro/render/workload.h"
#include "zentro/tools/debugger_inspector.h"

namespace {

// The frame has one perspective projection whose calls hold 10 triangles each. The triangles are
// unit right triangles laid 300 to a row, so the cursor at (0.25, 0.25) lies inside only the one
// at (0, 0).
void BM_PickTenThousandTriangles(benchmark::State& state) {
    Zentro::Workload workload;
    workload.fbPairs.emplace_back();
    workload.fbPairCount = 1;
    auto& pair = workload.fbPairs[0];
    pair.projections.emplace_back();
    pair.projectionCount = 1;
    auto& projection = pair.projections[0];
    projection.type = Zentro::Projection::Type::Perspective;
    auto& d = workload.drawData;
    const int triangles = static_cast<int>(state.range(0));
    const int perCall = 10;
    // Integer division drops any remainder, so an argument of 10000 gives 1000 calls.
    for (int c = 0; c < triangles / perCall; ++c) {
        Zentro::GameCall call;
        // The call's start is taken before its indices are pushed, so it points at its own first
        // index.
        call.indexStart = static_cast<uint32_t>(d.faceIndices.size());
        call.callDesc.triangleCount = perCall;
        for (int t = 0; t < perCall; ++t) {
            const float x = static_cast<float>((c * perCall + t) % 300);
            const float y = static_cast<float>((c * perCall + t) / 300);
            const float verts[9] = {x, y, 0.5f, x + 1, y, 0.5f, x, y + 1, 0.5f};
            for (int v = 0; v < 3; ++v) {
                // Every vertex gets its own position, and its index is the number of positions
                // already stored divided by three.
                d.faceIndices.push_back(static_cast<uint32_t>(d.screenPositions.size() / 3));
                d.screenPositions.insert(d.screenPositions.end(), verts + v * 3, verts + v * 3 + 3);
            }
        }
        projection.addGameCall(call);
        ++workload.gameCallCount;
    }
    Zentro::DebuggerInspector inspector;
    for (auto _ : state) {
        // The result is kept alive so the pick isn't optimised away.
        benchmark::DoNotOptimize(inspector.rightClick(workload, {0.25f, 0.25f}));
    }
    // Throughput is reported per triangle, so each iteration counts the full argument.
    state.SetItemsProcessed(state.iterations() * triangles);
}
BENCHMARK(BM_PickTenThousandTriangles)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
