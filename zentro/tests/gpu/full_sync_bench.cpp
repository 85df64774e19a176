// The frame end on the software driver, with the interpreter's synthetic task (a depth clear, a
// lit textured cube, HUD rectangles, two sprite-microcode backgrounds):
// - the full sync with render to RAM (the frame drawn on the game side and written back into
//   console RAM) against the 33.3 ms of a 30 fps frame, beside the same full sync without render
//   to RAM (descriptions, TMEM replay and textures only) as the baseline of the same run;
// - the longest full sync while 50 new shader descriptions compile on the "Zentro Shader"
//   threads, against the longest with nothing compiling: a frame never waits for them;
// - render to RAM of a 320 x 240 16-bit frame whose every pixel the blender writes, with the
//   magic square against the same frame with dithering off: the cost of dithering in the draws.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "../display_list_task.h"
#include "bench_device.h"
#include "zentro/render/buffer_uploader.h"
#include "zentro/shaders/raster_shader_cache.h"
#include "zentro/textures/texture_cache.h"

namespace {

using namespace Zentro;
using namespace zentro_test::task;
using Clock = std::chrono::steady_clock;

struct Frame {
    bench::BenchDevice& gpu = bench::benchDevice();
    std::unique_ptr<RasterShaderCache> shaders;
    std::unique_ptr<RenderWorker> direct, copy;
    std::unique_ptr<TextureCache> textures;
    std::unique_ptr<BufferUploader> uploaders[3];
    std::unique_ptr<zentro_test::Console> console;
    std::vector<uint8_t> live = std::vector<uint8_t>(State::kRDRAMSize, 0);
    UserConfiguration user;
    PresentQueue presents;

    Frame() {
        shaders = std::make_unique<RasterShaderCache>(2, 2);
        shaders->setup(gpu.device.get(), brevin::RenderShaderFormat::SPIRV, gpu.library.get(), brevin::RenderMultisampling());
        direct = std::make_unique<RenderWorker>(gpu.device.get(), "Texture Direct", brevin::RenderCommandListType::GRAPHICS);
        copy = std::make_unique<RenderWorker>(gpu.device.get(), "Texture Copy", brevin::RenderCommandListType::COPY);
        textures = std::make_unique<TextureCache>(direct.get(), copy.get(), 1, gpu.library.get());
        for (auto& uploader : uploaders) {
            uploader = std::make_unique<BufferUploader>(gpu.device.get());
        }
        console = std::make_unique<zentro_test::Console>();
        State::External external = console->state.ext;
        external.userConfig = &user;
        external.presentQueue = &presents;
        external.device = gpu.device.get();
        external.framebufferWorker = gpu.worker.get();
        external.shaderLibrary = gpu.library.get();
        external.textureCache = textures.get();
        external.rasterShaderCache = shaders.get();
        external.drawDataUploader = uploaders[0].get();
        external.transformUploader = uploaders[1].get();
        external.tileUploader = uploaders[2].get();
        console->state.setup(external);
        console->state.setLiveRDRAM(live.data());
        console->queue.start();
    }
    ~Frame() {
        console->queue.stop();
        shaders->waitForAll();
        console.reset();
    }

    // Interprets the task (the synthetic one unless `write` places another list at kList), then
    // times its full sync alone; the ring slot is released after.
    double fullSyncMilliseconds(const std::function<void()>& write = {}) {
        if (write) {
            write();
        } else {
            writeTask(*console, 0xFF8040FF, false);
        }
        console->run(kList);
        const Clock::time_point start = Clock::now();
        console->state.fullSync();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        uint32_t index = 0;
        console->queue.threadNextWorkload(index);
        console->queue.threadAdvanceBarrier();
        return ms;
    }
};

void runFullSync(benchmark::State& st, bool renderToRAM) {
    Frame frame;
    frame.console->emulator.framebufferRenderToRAM = renderToRAM;
    frame.fullSyncMilliseconds(); // the first frame makes the targets and uploads the textures
    frame.shaders->waitForQueue();
    double total = 0.0, longest = 0.0;
    uint64_t frames = 0;
    for (auto _ : st) {
        const double ms = frame.fullSyncMilliseconds();
        st.SetIterationTime(ms / 1000.0);
        total += ms;
        longest = std::max(longest, ms);
        ++frames;
    }
    st.counters["mean_ms"] = total / double(frames);
    st.counters["longest_ms"] = longest;
    st.counters["share_of_33ms_frame"] = total / double(frames) / 33.3;
}

void BM_FullSyncWithRenderToRAM(benchmark::State& st) { runFullSync(st, true); }
void BM_FullSyncTexturesOnlyBaseline(benchmark::State& st) { runFullSync(st, false); }

// Fifty descriptions the frame never uses: one-cycle combiners of primitive and environment
// colours with distinct blend-colour multipliers in the other-mode word.
std::vector<ShaderDescription> newDescriptions(uint32_t salt) {
    std::vector<ShaderDescription> out;
    for (uint32_t i = 0; i < 50; ++i) {
        ShaderDescription d;
        d.ccL = 0xFC000000u | ((3u + (i & 1u)) << 20) | (((i >> 1) & 15u) << 15) | (0x7u << 12) | (0x3u << 9);
        d.ccH = 0xFFFFF000u | ((i >> 5) & 7u) << 9;
        d.omL = ((salt + i) & 3u) << 30 | 0x30u;
        d.omH = 0x000000F0u | ((salt & 3u) << 12);
        d.flags = (1u << 1) | (1u << 3);
        out.push_back(d);
    }
    return out;
}

void BM_LongestFullSyncWhile50DescriptionsCompile(benchmark::State& st) {
    Frame frame;
    frame.fullSyncMilliseconds();
    frame.shaders->waitForQueue();
    uint32_t salt = 0;
    double longestIdle = 0.0, longestCompiling = 0.0;
    uint64_t compiledBefore = 0, compiledDuring = 0;
    for (auto _ : st) {
        // Baseline: five frames with nothing compiling.
        for (int i = 0; i < 5; ++i) {
            longestIdle = std::max(longestIdle, frame.fullSyncMilliseconds());
        }
        // Fifty new descriptions queued, then five frames while they compile.
        compiledBefore = frame.shaders->compilationCount();
        for (const ShaderDescription& d : newDescriptions(salt++)) {
            frame.shaders->submit(d);
        }
        double longest = 0.0;
        for (int i = 0; i < 5; ++i) {
            longest = std::max(longest, frame.fullSyncMilliseconds());
        }
        compiledDuring = frame.shaders->compilationCount() - compiledBefore;
        longestCompiling = std::max(longestCompiling, longest);
        st.SetIterationTime(longest / 1000.0);
        frame.shaders->waitForQueue();
    }
    st.counters["longest_idle_ms"] = longestIdle;
    st.counters["longest_compiling_ms"] = longestCompiling;
    st.counters["compiled_during_frames"] = double(compiledDuring);
}

// A 320 x 240 16-bit frame drawn for console RAM: a one-cycle rectangle of the primitive colour
// over the whole image, then a texture rectangle over most of it, so that the blender writes
// every pixel; the RGB dither mode is the magic square or off.
void runDitheredFrame(benchmark::State& st, bool dither) {
    Frame frame;
    using namespace dl::rdpcmd;
    const uint32_t mode = dither ? 0x000000u : 0x0000C0u;
    auto write = [&] {
        frame.console->identify("F3DEX2_FIFO_2_08");
        dl::Writer w = frame.console->writer(kList);
        w.put({setColorImage(0, 2, 320, kColour), setScissor(0, 0, 0, 1280, 960), setOtherMode(mode, 0),
               setPrimColor(0, 0, 0x8844CCFF), setCombine(0xFFFFFF, 0xFFFDF6FB), fillRect(0, 0, 1280, 960),
               pipeSync(), setTextureImage(0, 2, 32, kBackground), setTile(0, 2, 8, 0, 7), loadSync(),
               loadTile(7, 0, 0, 31 << 2, 31 << 2), pipeSync(), setTile(0, 2, 8, 0, 0, 0, 0, 5, 0, 0, 5, 0),
               setTileSize(0, 0, 0, 31 << 2, 31 << 2), setCombine(0xFFFFFF, 0xFFFCF279)});
        w.put(texRect(0, 0, 1280, 896, 0, 0, 0, 1024, 1024));
        w.put({dl::f3dex2::endDl()});
    };
    frame.fullSyncMilliseconds(write); // the first frame makes the targets and uploads the texture
    frame.shaders->waitForQueue();
    double total = 0.0;
    uint64_t frames = 0;
    for (auto _ : st) {
        const double ms = frame.fullSyncMilliseconds(write);
        st.SetIterationTime(ms / 1000.0);
        total += ms;
        ++frames;
    }
    st.counters["mean_ms"] = total / double(frames);
}

void BM_RenderToRAM320x240DitherMagicSquare(benchmark::State& st) { runDitheredFrame(st, true); }
void BM_RenderToRAM320x240DitherOff(benchmark::State& st) { runDitheredFrame(st, false); }

} // namespace

BENCHMARK(BM_RenderToRAM320x240DitherMagicSquare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_RenderToRAM320x240DitherOff)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_FullSyncWithRenderToRAM)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_FullSyncTexturesOnlyBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_LongestFullSyncWhile50DescriptionsCompile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
