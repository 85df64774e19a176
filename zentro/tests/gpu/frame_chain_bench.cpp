// The whole way of a frame on the software driver under the virtual X server: a game drawing 30
// frames per second into two buffers (a clear and a moving box), swapping them every second
// video interrupt, through the State, "Zentro Workload" and "Zentro Present" at a target of 60.
// Reported against the goals: presents per second (at least 59.4 of 60), the share of
// interpolated frames (near 50 %) and the 99th percentile of the interval between presents
// (against the 16.7 ms of a 60 Hz frame). Runs 60 s by default (QUORIX_FRAME_CHAIN_SECONDS).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <brevin_vulkan.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../display_list_task.h"
#include "zentro/zentro_buffer_uploader.h"
#include "zentro/zentro_present_queue.h"
#include "zentro/zentro_raster_shader_cache.h"
#include "zentro/zentro_shader_library.h"
#include "zentro/zentro_texture_cache.h"

namespace {

using namespace Zentro;
using namespace zentro_test::task;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kBuffers[2] = {0x200000, 0x240000};

VI screenAt(uint32_t address) {
    VI vi;
    vi.status = 2;
    vi.origin = address + 640;
    vi.width = 320;
    vi.hStart = (108u << 16) | 748u;
    vi.vStart = (37u << 16) | 511u;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    return vi;
}

struct Chain {
    SDL_Window* window = nullptr;
    std::unique_ptr<brevin::RenderInterface> renderInterface;
    std::unique_ptr<brevin::RenderDevice> device;
    std::unique_ptr<RenderWorker> presentWorker, workloadWorker, framebufferWorker, direct, copy;
    std::unique_ptr<brevin::RenderSwapChain> swapChain;
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RasterShaderCache> shaders;
    std::unique_ptr<TextureCache> textures;
    std::unique_ptr<BufferUploader> stateUploaders[3];
    std::unique_ptr<BufferUploader> workloadUploaders[3];
    std::unique_ptr<SharedQueueResources> shared = std::make_unique<SharedQueueResources>();
    std::unique_ptr<PresentQueue> presents = std::make_unique<PresentQueue>();
    UserConfiguration user;
    std::unique_ptr<zentro_test::Console> console;
    std::mutex timesMutex;
    std::vector<Clock::time_point> presentTimes;
    uint64_t interpolated = 0;

    bool setUp() {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
        window = SDL_CreateWindow("zentro frames", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480,
                                  SDL_WINDOW_VULKAN);
        if (window == nullptr) return false;
        brevin::VulkanDebugOptions options;
        options.validation = false;
        renderInterface = brevin::CreateVulkanInterface(window, options);
        if (renderInterface == nullptr || (device = renderInterface->createDevice("")) == nullptr) return false;
        using brevin::RenderCommandListType;
        presentWorker = std::make_unique<RenderWorker>(device.get(), "Present Graphics", RenderCommandListType::GRAPHICS);
        workloadWorker = std::make_unique<RenderWorker>(device.get(), "Workload Graphics", RenderCommandListType::GRAPHICS);
        framebufferWorker =
            std::make_unique<RenderWorker>(device.get(), "Framebuffer Graphics", RenderCommandListType::GRAPHICS);
        direct = std::make_unique<RenderWorker>(device.get(), "Texture Direct", RenderCommandListType::GRAPHICS);
        copy = std::make_unique<RenderWorker>(device.get(), "Texture Copy", RenderCommandListType::COPY);
        brevin::RenderSwapChainDesc desc;
        desc.window = window;
        desc.format = brevin::RenderFormat::B8G8R8A8_UNORM;
        desc.imageCount = 2;
        swapChain = presentWorker->commandQueue->createSwapChain(desc);
        if (swapChain == nullptr) return false;
        library = std::make_unique<ShaderLibrary>(false, false);
        if (!library->setupCommonShaders(renderInterface.get(), device.get()) ||
            !library->setupMultisamplingShaders(renderInterface.get(), device.get(), brevin::RenderMultisampling())) {
            return false;
        }
        shaders = std::make_unique<RasterShaderCache>(2, 2);
        shaders->setup(device.get(), brevin::RenderShaderFormat::SPIRV, library.get(), brevin::RenderMultisampling());
        textures = std::make_unique<TextureCache>(direct.get(), copy.get(), 1, library.get());
        for (auto& uploader : stateUploaders) uploader = std::make_unique<BufferUploader>(device.get());
        for (auto& uploader : workloadUploaders) uploader = std::make_unique<BufferUploader>(device.get());

        shared->discardFramebuffersOnUserConfig = false;
        shared->userConfig.resolution = UserConfiguration::Resolution::Original;
        shared->userConfig.refreshRate = UserConfiguration::RefreshRate::Manual;
        shared->userConfig.refreshRateTarget = 60;
        shared->userConfig.filtering = UserConfiguration::Filtering::Nearest;

        console = std::make_unique<zentro_test::Console>();
        console->emulator.framebufferRenderToRAM = false;
        State::External external = console->state.ext;
        external.userConfig = &user;
        external.presentQueue = presents.get();
        external.device = device.get();
        external.framebufferWorker = framebufferWorker.get();
        external.shaderLibrary = library.get();
        external.textureCache = textures.get();
        external.rasterShaderCache = shaders.get();
        external.drawDataUploader = stateUploaders[0].get();
        external.transformUploader = stateUploaders[1].get();
        external.tileUploader = stateUploaders[2].get();
        console->state.setup(external);

        WorkloadQueue::External workloadExternal;
        workloadExternal.device = device.get();
        workloadExternal.workloadGraphicsWorker = workloadWorker.get();
        for (int i = 0; i < 3; i++) workloadExternal.workloadUploaders[i] = workloadUploaders[i].get();
        workloadExternal.presentQueue = presents.get();
        workloadExternal.sharedQueueResources = shared.get();
        workloadExternal.rasterShaderCache = shaders.get();
        workloadExternal.textureCache = textures.get();
        workloadExternal.shaderLibrary = library.get();
        workloadExternal.graphicsAPI = uint32_t(UserConfiguration::GraphicsAPI::Vulkan);
        console->queue.setup(workloadExternal);

        PresentQueue::External presentExternal;
        presentExternal.device = device.get();
        presentExternal.swapChain = swapChain.get();
        presentExternal.presentGraphicsWorker = presentWorker.get();
        presentExternal.workloadQueue = &console->queue;
        presentExternal.sharedQueueResources = shared.get();
        presentExternal.shaderLibrary = library.get();
        presentExternal.presentedHook = [this](bool interpolatedFrame) {
            std::lock_guard lock(timesMutex);
            presentTimes.push_back(Clock::now());
            interpolated += interpolatedFrame ? 1 : 0;
        };
        presents->setup(presentExternal);
        return true;
    }

    ~Chain() {
        presents->stop();
        if (console != nullptr) console->queue.stop();
        presents->shutdown();
        if (console != nullptr) console->queue.shutdown();
        console.reset();
        presents.reset();
        shared.reset();
        for (auto& uploader : stateUploaders) uploader.reset();
        for (auto& uploader : workloadUploaders) uploader.reset();
        textures.reset();
        shaders.reset();
        library.reset();
        swapChain.reset();
        copy.reset();
        direct.reset();
        framebufferWorker.reset();
        workloadWorker.reset();
        presentWorker.reset();
        device.reset();
        renderInterface.reset();
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    void drawFrame(uint32_t address, uint32_t boxX) {
        using namespace dl::rdpcmd;
        console->identify("F3DEX2_FIFO_2_08");
        dl::Writer w = console->writer(kList);
        w.put({dl::f3dex2::segment(1, 0), setScissor(0, 0, 0, 1280, 960), setOtherMode(0x300000, 0),
               setColorImage(0, 2, 320, address), setFillColor(0x00010001u), fillRect(0, 0, 1276, 956),
               setFillColor(0xF801F801u), fillRect(boxX * 4, 400, boxX * 4 + 156, 556), dl::op(0xE9),
               dl::f3dex2::endDl()});
        console->run(kList);
    }

    // Game frames at 30 per second for `seconds`; two video interrupts each.
    void run(double seconds, uint32_t& frameNumber) {
        auto next = Clock::now();
        const auto end = next + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        while (Clock::now() < end) {
            const uint32_t address = kBuffers[frameNumber & 1];
            drawFrame(address, 20 + (frameNumber * 2) % 240);
            frameNumber++;
            for (int vi = 0; vi < 2; vi++) {
                next = std::max(next + std::chrono::microseconds(16667), Clock::now());
                std::this_thread::sleep_until(next);
                console->state.updateScreen(screenAt(address), false);
            }
        }
    }
};

void BM_ThirtyShownAtSixty(benchmark::State& state) {
    const char* env = std::getenv("QUORIX_FRAME_CHAIN_SECONDS");
    const double seconds = env != nullptr ? std::atof(env) : 60.0;
    Chain chain;
    if (!chain.setUp()) {
        state.SkipWithError("no window, device or swap chain");
        return;
    }
    uint32_t frameNumber = 0;
    chain.run(1.0, frameNumber); // pipelines compiled, the game's rate known
    {
        std::lock_guard lock(chain.timesMutex);
        chain.presentTimes.clear();
        chain.interpolated = 0;
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        chain.run(seconds, frameNumber);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::vector<Clock::time_point> times;
    uint64_t interpolated = 0;
    {
        std::lock_guard lock(chain.timesMutex);
        times = chain.presentTimes;
        interpolated = chain.interpolated;
    }
    std::vector<double> intervals;
    for (size_t i = 1; i < times.size(); i++) {
        intervals.push_back(std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
    }
    std::sort(intervals.begin(), intervals.end());
    const double p99 = intervals.empty() ? 0.0 : intervals[std::min(intervals.size() - 1, intervals.size() * 99 / 100)];
    const double span = times.size() > 1 ? std::chrono::duration<double>(times.back() - times.front()).count() : 1.0;
    state.counters["presents_per_s"] = double(times.size() > 1 ? times.size() - 1 : 0) / span;
    state.counters["goal_presents_per_s"] = 59.4;
    state.counters["interpolated_share"] = times.empty() ? 0.0 : double(interpolated) / double(times.size());
    state.counters["p99_interval_ms"] = p99;
    state.counters["frame_ms"] = 1000.0 / 60.0;
    state.counters["game_frames_per_s"] = double(frameNumber) / (seconds + 1.0);
}
BENCHMARK(BM_ThirtyShownAtSixty)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
