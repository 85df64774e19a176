// RSPProcessCS over 100,000 vertices on the device against the same per-vertex work on the CPU
// (world and view-projection transforms, velocity blend, viewport, vertex colour). Goal: at
// most 3x.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench_device.h"
#include "zentro/render/rsp_processor.h"

namespace {

using namespace Zentro;
// Vertex count shared by both benchmarks: it sizes the workload, the CPU output buffer (ten floats
// per vertex) and the items-processed figure, so the two rates compare directly.
constexpr uint32_t kVertices = 100000;

// Resets the workload, then adds one world transform (scale 2, translation (10, -5, 30)), one
// perspective view-projection and one viewport; every vertex uses index 1 for world and
// view-projection, and the CPU reference also uses that index to pick the viewport.
void fillWorkload(Workload& w) {
    w.reset();
    DrawData& d = w.drawData;
    d.worldTransforms.push_back(hlslpp::float4x4{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {10, -5, 30, 1}});
    d.viewProjTransforms.push_back(hlslpp::float4x4{{1.2f, 0, 0, 0}, {0, 1.6f, 0, 0}, {0, 0, 1.01f, 1}, {0, 0, -2, 0}});
    d.rspViewports.push_back({{160, 120, 511}, {160, 120, 511}});
    for (uint32_t v = 0; v < kVertices; v++) {
        // Positions repeat every 1000 vertices so values stay small; vertex 1234 gets k = 234,
        // position (234, -234, 117) and texcoords (234, 234).
        const float k = float(v % 1000);
        d.vertexPositions.insert(d.vertexPositions.end(), {k, -k, k * 0.5f});
        d.vertexVelocities.insert(d.vertexVelocities.end(), {1, 2, 3});
        d.vertexTexcoords.insert(d.vertexTexcoords.end(), {k, k});
        d.vertexTexcoordVelocities.insert(d.vertexTexcoordVelocities.end(), {0, 0});
        d.vertexColors.insert(d.vertexColors.end(), {10, 20, 30, 255});
        d.worldIndices.push_back(1);
        d.viewProjIndices.push_back(1);
        // Fog, light count and lookAt all 0 keep each vertex on the plain path: alpha from the
        // colour byte, unlit colour, and texcoords blended by velocity rather than generated.
        d.fogIndices.push_back(0);
        d.lightIndices.push_back(0);
        d.lightCounts.push_back(0);
        d.lookAtIndices.push_back(0);
    }
}

// Upload and buffer setup happen once, outside the timed loop, so only processing and command-list
// recording are measured; the Workload is static, so repeated runs reuse its storage and
// fillWorkload() resets it first.
void BM_RSPProcessOnDevice(benchmark::State& state) {
    bench::BenchDevice& d = bench::benchDevice();
    static Workload w;
    fillWorkload(w);
    BufferUploader uploader(d.device.get()), transforms(d.device.get());
    w.updateDrawDataRanges();
    w.updateOutputBuffers(d.worker.get());
    {
        RenderWorkerExecution execution(d.worker.get());
        w.uploadDrawData(d.worker.get(), &uploader);
        // World and view-projection matrices go through their own uploader: two entries from index
        // 0, 64 bytes each (a 4x4 float matrix).
        transforms.submit(d.worker.get(),
                          {{w.drawData.viewProjTransforms.data(), 0, 2, 64, brevin::RenderBufferUsage::STORAGE, {},
                            &w.drawBuffers.pairs[DrawBuffers::ViewProjTransforms]},
                           {w.drawData.worldTransforms.data(), 0, 2, 64, brevin::RenderBufferUsage::STORAGE, {},
                            &w.drawBuffers.pairs[DrawBuffers::WorldTransforms]}});
        // Each phase runs for both uploaders before the next begins, so all before-barriers
        // precede all copies and all after-barriers follow them.
        for (BufferUploader* u : {&uploader, &transforms}) u->commandListBeforeBarriers(d.worker.get());
        for (BufferUploader* u : {&uploader, &transforms}) u->commandListCopyResources(d.worker.get());
        for (BufferUploader* u : {&uploader, &transforms}) u->commandListAfterBarriers(d.worker.get());
        uploader.wait();
        transforms.wait();
    }
    RSPProcessor processor(d.device.get());
    for (auto _ : state) {
        // A second process() on the same output buffers finds no new vertices (the test sees
        // vertexCount 0), so resetting here makes every iteration handle all 100,000.
        w.resetRSPOutputBuffers();
        processor.process({d.worker.get(), &w.drawData, &w.drawBuffers, &w.outputBuffers, 0.0f, 0.5f});
        RenderWorkerExecution execution(d.worker.get());
        processor.recordCommandList(d.worker.get(), d.library.get(), &w.outputBuffers);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_RSPProcessOnDevice)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RSPProcessCpuReference(benchmark::State& state) {
    static Workload w;
    fillWorkload(w);
    const DrawData& d = w.drawData;
    std::vector<float> out(kVertices * 10);
    for (auto _ : state) {
        for (uint32_t v = 0; v < kVertices; v++) {
            const hlslpp::float4x4& W = d.worldTransforms[d.worldIndices[v]];
            const hlslpp::float4x4& VP = d.viewProjTransforms[d.viewProjIndices[v]];
            // The 0.5 velocity factor matches the 0.5 given to the device pass; position (234,
            // -234, 117) with velocity (1, 2, 3) becomes (233.5, -235, 115.5) before the
            // transforms.
            const hlslpp::float4 p{d.vertexPositions[3 * v] - d.vertexVelocities[3 * v] * 0.5f,
                                   d.vertexPositions[3 * v + 1] - d.vertexVelocities[3 * v + 1] * 0.5f,
                                   d.vertexPositions[3 * v + 2] - d.vertexVelocities[3 * v + 2] * 0.5f, 1.0f};
            hlslpp::float4 clip = hlslpp::mul(hlslpp::mul(p, W), VP);
            if (clip.w == 0.0f) clip.w = 0.000001f;
            const interop::RSPViewport& V = d.rspViewports[d.viewProjIndices[v]];
            float* o = &out[v * 10];
            o[0] = clip.x / clip.w * V.scale.x + V.translate.x;
            // y divides by -w, so a positive clip y maps to a screen y below translate.y (120
            // here).
            o[1] = clip.y / -clip.w * V.scale.y + V.translate.y;
            o[2] = clip.z / clip.w * V.scale.z + V.translate.z;
            o[3] = clip.w;
            o[4] = d.vertexTexcoords[2 * v] - d.vertexTexcoordVelocities[2 * v] * 0.5f;
            o[5] = d.vertexTexcoords[2 * v + 1] - d.vertexTexcoordVelocities[2 * v + 1] * 0.5f;
            for (int c = 0; c < 4; c++) o[6 + c] = d.vertexColors[4 * v + c] / 255.0f;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_RSPProcessCpuReference)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
