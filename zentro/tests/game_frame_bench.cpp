// Matching a game frame of 2,000 identified world transforms (three vertices each, all moving)
// against the previous one, next to the fairest baseline: sorting the 2,000 ids alone, which the
// identity pairing cannot beat. Goal: matching under 2 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "zentro/render/game_frame.h"

namespace {

using namespace Zentro;

// Each transform gets one triangle and a distinct identity, so a full match pairs all 2,000.
constexpr uint32_t kTransforms = 2000;

// Bitwise copy, so the two matrix types must share size and element layout.
interop::float4x4 toInterop(const float4x4& m) {
    interop::float4x4 out;
    std::memcpy(&out, &m, sizeof(out));
    return out;
}

// One workload of the ring: a camera and kTransforms transforms with shuffled identities.
void build(Workload& w, const std::vector<uint32_t>& ids, float step) {
    // The reset's seed transforms are cleared so that index 0 holds only the camera and each world
    // transform lines up with one transform group.
    w.reset();
    DrawData& d = w.drawData;
    for (auto* v : {&d.viewTransforms, &d.projTransforms, &d.viewProjTransforms, &d.worldTransforms}) v->clear();
    for (auto* v : {&d.worldTransformGroups, &d.viewProjTransformGroups, &d.worldVertexStarts}) v->clear();
    d.transformGroups.clear();
    w.fbPairCount = 1;
    Workload::adjustVector(w.fbPairs, 1);
    w.fbPairs[0].reset();
    w.fbPairs[0].changeProjection(0, Projection::Type::Perspective);
    d.viewTransforms.push_back(toInterop(float4x4::identity()));
    d.projTransforms.push_back(toInterop(float4x4::identity()));
    d.viewProjTransforms.push_back(toInterop(float4x4::identity()));
    TransformGroup camera;
    // The camera uses the same all-ones id that the tests use for unbound transforms.
    camera.matrixId = 0xFFFFFFFFu;
    d.transformGroups.push_back(camera);
    d.viewProjTransformGroups.push_back(0);
    for (uint32_t t = 0; t < kTransforms; t++) {
        TransformGroup g;
        g.matrixId = ids[t];
        g.decompose = 1;
        g.positionInterpolation = g.rotationInterpolation = 2;
        g.vertexInterpolation = 1;
        d.transformGroups.push_back(g);
        // The offset of one skips the camera group at index 0.
        d.worldTransformGroups.push_back(t + 1);
        // `step` differs per slot, so every transform moves between consecutive workloads. For
        // example, transform 3 sits at x = 3 in slot 0 and x = 4 in slot 1.
        d.worldTransforms.push_back(toInterop(matrixTranslation(float3(float(t) + step, step, 0))));
        d.worldVertexStarts.push_back(uint32_t(d.worldIndices.size()));
        GameCall call;
        // Each call references only its own world matrix; the uint16_t cast holds because
        // kTransforms is below 65,536.
        call.callDesc.minWorldMatrix = call.callDesc.maxWorldMatrix = uint16_t(t);
        call.callDesc.triangleCount = 1;
        call.indexStart = uint32_t(d.faceIndices.size());
        for (uint32_t v = 0; v < 3; v++) {
            d.faceIndices.push_back(uint32_t(d.worldIndices.size()));
            d.worldIndices.push_back(uint16_t(t));
            d.vertexPositions.insert(d.vertexPositions.end(), {float(v) + step, 0, 0});
            d.vertexVelocities.insert(d.vertexVelocities.end(), {0, 0, 0});
            d.vertexTexcoords.insert(d.vertexTexcoords.end(), {0, 0});
            d.vertexTexcoordVelocities.insert(d.vertexTexcoordVelocities.end(), {0, 0});
            d.lookAtIndices.push_back(0);
        }
        w.fbPairs[0].addGameCall(call);
    }
}

// The ids are 0x1000 + 7t, which are distinct and never zero. A fixed seed gives both benchmarks
// the same shuffled order, so matching cannot rely on sorted input.
std::vector<uint32_t> shuffledIds(uint32_t seed) {
    std::vector<uint32_t> ids(kTransforms);
    for (uint32_t t = 0; t < kTransforms; t++) ids[t] = 0x1000 + 7 * t;
    std::shuffle(ids.begin(), ids.end(), std::mt19937(seed));
    return ids;
}

void BM_MatchGameFrame(benchmark::State& state) {
    // The queue persists across runs; every run rebuilds all slots before timing.
    static WorkloadQueue queue;
    const std::vector<uint32_t> ids = shuffledIds(1);
    for (uint32_t i = 0; i < WorkloadQueue::kSlotCount; i++) build(queue.workloads[i], ids, float(i));
    GameFrame frames[2];
    uint32_t n = 0;
    uint64_t matchedTransforms = 0;
    for (auto _ : state) {
        // The slot cycles through the ring while the two frames alternate, so `previous` is always
        // the frame matched in the last iteration, or an empty one at first.
        const uint32_t index = n % WorkloadQueue::kSlotCount;
        GameFrame& current = frames[n % 2];
        const GameFrame& previous = frames[(n + 1) % 2];
        current.set(queue, &index, 1);
        bool uploaded = false, tilesMoved = false, lookAts = false;
        current.match(nullptr, queue, previous, nullptr, uploaded, tilesMoved, lookAts);
        // As the tests show, the first two frames pair nothing, so the per-frame average lands
        // slightly below kTransforms.
        for (const auto& m : current.workloadMaps[index].transformMaps) matchedTransforms += m.matched ? 1 : 0;
        n++;
    }
    state.counters["matched_per_frame"] = double(matchedTransforms) / double(state.iterations());
}
BENCHMARK(BM_MatchGameFrame)->Unit(benchmark::kMicrosecond);

void BM_SortIds(benchmark::State& state) {
    const std::vector<uint32_t> ids = shuffledIds(1);
    std::vector<uint32_t> work;
    for (auto _ : state) {
        // The copy restores the shuffled order on every iteration, so its cost is part of the
        // measured time.
        work = ids;
        std::sort(work.begin(), work.end());
        // Keeps the sorted result observable so the sort is not optimised away.
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_SortIds)->Unit(benchmark::kMicrosecond);

} // namespace
