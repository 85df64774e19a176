/*
 * Connects a host emulator core to the renderer and owns every GPU-side part. The constructor
 * resolves user paths. `setup` loads the configuration, builds the interpreter and State, and
 * opens or adopts a window and a device. `setupOnDevice` then creates the workers, swap chain,
 * shaders and caches, plus the workload and present queues, and hands their pointers to the State
 * and game editor. Each frame, `processDisplayLists` and `updateScreen` feed the State. `end`
 * tears everything down in dependency order, first waiting out SDL event-filter calls counted
 * under a mutex, while a saver thread writes the pipeline cache once the uber pipelines exist.
 */
#include "zentro/application/application.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "signalstack/signal_stack.h"
#include "zentro/application/render_hooks.h"
#include "zentro/base/render_worker.h"
#include "zentro/base/timer.h"
#include "zentro/config/atomic_file.h"
#include "zentro/config/pipeline_cache_file.h"
#include "zentro/framebuffers/render_target.h"
#include "zentro/interpreter/interpreter.h"
#include "zentro/overlay/inspector.h"
#include "zentro/render/buffer_uploader.h"
#include "zentro/render/present_queue.h"
#include "zentro/render/shared_queue_resources.h"
#include "zentro/render/vi.h"
#include "zentro/render/workload_queue.h"
#include "zentro/shaders/raster_shader.h"
#include "zentro/shaders/raster_shader_cache.h"
#include "zentro/shaders/shader_library.h"
#include "zentro/state/state.h"
#include "zentro/textures/texture_cache.h"
#include "zentro/tools/file_dialog.h"
#include "zentro/tools/game_editor.h"

namespace Zentro {
namespace {

constexpr uint64_t kMiB = 1024ULL * 1024ULL;
// Devices with more dedicated video memory than this prefer high-precision framebuffers.
constexpr uint64_t kHDRPreferenceMemory = 512ULL * kMiB;

} // namespace

// Splits the hardware threads among shader compilation, uber pipeline builds and texture
// streaming. For example, 8 threads give 4 shader, 6 uber and 2 stream threads; 1, 2 or 3 threads
// give one of each.
Application::ThreadBudget Application::threadBudget(uint32_t threadsAvailable) {
    // A count of 0 is treated as 1, so every share below comes out at least 1.
    const uint32_t n = std::max(threadsAvailable, 1U);
    ThreadBudget budget;
    budget.shaderThreads = std::max(n / 2, 1U);
    // Subtracting only when n > 2 keeps the unsigned result from wrapping below zero.
    budget.uberThreads = n > 2 ? n - 2 : 1;
    budget.streamThreads = std::max(n / 4, 1U);
    return budget;
}

// Pool size for replacement textures: two thirds of twice the dedicated video memory, with a floor
// of 512 MiB. For example, 4096 MiB doubles to 8192 MiB and gives about 2730 MiB. Anything below
// 768 MiB gets the floor, and 768 MiB itself lands exactly on it, so the two branches meet.
uint64_t Application::replacementPoolSize(uint64_t dedicatedVideoMemory) {
    const uint64_t doubled = 2 * dedicatedVideoMemory;
    if (doubled < 1536 * kMiB) return 512 * kMiB;
    return doubled / 3;
}

// Timer and file dialog start before anything else. Only these four fields of the host's
// application configuration are kept.
Application::Application(const Core& hostCore, const ApplicationConfiguration& hostAppConfig) {
    Timer::initialize();
    FileDialog::initialize();
    core = hostCore;
    appConfig.appId = hostAppConfig.appId;
    appConfig.dataPath = hostAppConfig.dataPath;
    appConfig.detectDataPath = hostAppConfig.detectDataPath;
    appConfig.useConfigurationFile = hostAppConfig.useConfigurationFile;
    // hardware_concurrency may report 0 when unknown, so the count is clamped to at least one
    // thread.
    threadsAvailable = std::max(std::thread::hardware_concurrency(), 1U);
    inspectorResetPending = false;
    // A detected data path replaces whatever path the host passed in.
    if (appConfig.detectDataPath) appConfig.dataPath = UserPaths::detectDataPath(appConfig.appId);
    userPaths.setupPaths(appConfig.dataPath);
    // Without user paths nothing is created; a directory that cannot be created is not treated as
    // an error here.
    if (!userPaths.isEmpty()) checkDirectoryCreated(userPaths.dataPath);
}

Application::~Application() {
    end();
    // The window's event filter calls into this object: it goes, and with it the filter (SDL
    // waits for a call under way), before the members the filter's turns use.
    appWindow.reset();
}

// The sample count comes from the user configuration; the device's sampleLocations capability
// decides the pattern the raster shaders generate for it.
brevin::RenderMultisampling Application::multisamplingFromConfig() const {
    return RasterShader::generateMultisamplingPattern(uint32_t(userConfig.msaaSampleCount()),
                                                      device->getCapabilities().sampleLocations);
}

// Returns SetupSuccess or one of the failure codes. On failure the parts created so far stay in
// place and are released by `end`.
uint32_t Application::setup(uint32_t threadId) {
    {
        // Re-arms the event filter, so a setup that follows an `end` accepts SDL events again.
        std::lock_guard lock(eventFilterMutex);
        eventFilterEnded = false;
    }
    // A configuration that cannot be loaded (disabled, absent or unparsable) is replaced on disk
    // by the current defaults. `saveConfiguration` itself does nothing when the file is disabled.
    if (!loadConfiguration()) saveConfiguration();

    interpreter = std::make_unique<Interpreter>();
    state = std::make_unique<State>(core.rdram, core.miInterruptRegister, core.checkInterrupts);
    interpreter->setup(state.get());

    appWindow = std::make_unique<ApplicationWindow>();
    // With a host window the renderer draws into it; otherwise it opens its own window titled
    // "Zentro".
    if (core.window != nullptr) {
        appWindow->setup(core.window, this, threadId);
    } else {
        appWindow->setup("Zentro", this);
        // A window that failed to open leaves nothing to draw into: going on would hand the
        // graphics interface a null window and report success for a renderer that shows nothing.
        if (appWindow->windowHandle == nullptr) {
            std::fprintf(stderr, "Unable to initialize graphics API.\n");
            return GraphicsAPIInitializationFailed;
        }
    }
    appWindow->detectRefreshRate();

    // Turns the configured choice into a concrete API. Only Vulkan is created on this platform;
    // every other choice ends setup with GraphicsAPINotSupported.
    chosenGraphicsAPI = UserConfiguration::resolveGraphicsAPI(userConfig.graphicsAPI);
    // A device that already exists is reused, but only together with its render interface.
    if (device == nullptr) {
        switch (chosenGraphicsAPI) {
        case UserConfiguration::GraphicsAPI::Vulkan:
            renderInterface = brevin::CreateVulkanInterface(appWindow->windowHandle);
            break;
        case UserConfiguration::GraphicsAPI::Metal:
            std::fprintf(stderr, "Metal is not supported on this platform. Please select a different Graphics API.\n");
            return GraphicsAPINotSupported;
        case UserConfiguration::GraphicsAPI::D3D12:
            std::fprintf(stderr, "D3D12 is not supported on this platform. Please select a different Graphics API.\n");
            return GraphicsAPINotSupported;
        default:
            std::fprintf(stderr, "Unknown Graphics API specified in configuration.\n");
            return GraphicsAPINotSupported;
        }
        if (renderInterface == nullptr) {
            std::fprintf(stderr, "Unable to initialize graphics API.\n");
            return GraphicsAPIInitializationFailed;
        }
        device = renderInterface->createDevice("");
        if (device == nullptr) {
            std::fprintf(stderr, "Unable to find compatible graphics device.\n");
            return NoCompatibleDevice;
        }
    } else if (renderInterface == nullptr) {
        std::fprintf(stderr, "Unable to initialize graphics API.\n");
        return GraphicsAPIInitializationFailed;
    }
    // Everything that needs the device is made in `setupOnDevice`, so the device-creation branches
    // above stay separate from it.
    return setupOnDevice();
}

uint32_t Application::setupOnDevice() {
    const brevin::RenderDeviceInfo& description = device->getDescription();
    std::printf("Device Name: %s\n", description.name.c_str());
    std::printf("Device Vendor: 0x%X\n", description.vendorId);
    std::printf("Driver Version: 0x%lx\n", static_cast<unsigned long>(description.driverVersion));

    // Any hardware-resolve setting other than Disabled turns it on.
    hardwareResolve = userConfig.hardwareResolve != UserConfiguration::HardwareResolve::Disabled;
    switch (userConfig.internalColorFormat) {
    case UserConfiguration::InternalColorFormat::High: usesHDR = true; break;
    case UserConfiguration::InternalColorFormat::Standard: usesHDR = false; break;
    // The automatic choice uses HDR only on devices with more than 512 MiB of dedicated video
    // memory.
    default: usesHDR = description.dedicatedVideoMemory > kHDRPreferenceMemory; break;
    }

    // The optional render hook sees the interface and device before any renderer object is created
    // on them.
    if (RenderHookInit init = GetRenderHookInit()) init(renderInterface.get(), device.get());

    // State uploaders serve the graphics thread and workload uploaders the render thread, so the
    // two threads never share an uploader.
    for (auto& uploader : stateUploaders) uploader = std::make_unique<BufferUploader>(device.get());
    for (auto& uploader : workloadUploaders) uploader = std::make_unique<BufferUploader>(device.get());

    using brevin::RenderCommandListType;
    framebufferGraphicsWorker =
        std::make_unique<RenderWorker>(device.get(), "Framebuffer Graphics", RenderCommandListType::GRAPHICS);
    textureDirectWorker = std::make_unique<RenderWorker>(device.get(), "Texture Direct", RenderCommandListType::GRAPHICS);
    textureCopyWorker = std::make_unique<RenderWorker>(device.get(), "Texture Copy", RenderCommandListType::COPY);
    workloadGraphicsWorker =
        std::make_unique<RenderWorker>(device.get(), "Workload Graphics", RenderCommandListType::GRAPHICS);
    presentGraphicsWorker =
        std::make_unique<RenderWorker>(device.get(), "Present Graphics", RenderCommandListType::GRAPHICS);

    brevin::RenderSwapChainDesc swapChainDesc;
    swapChainDesc.window = appWindow->windowHandle;
    swapChainDesc.format = brevin::RenderFormat::B8G8R8A8_UNORM;
    // A display buffering setting of 1 asks for triple buffering (three images); any other value
    // gives two.
    swapChainDesc.imageCount = userConfig.displayBuffering == 1 ? 3 : 2;
    if (device->getCapabilities().presentWait) {
        swapChainDesc.usePresentWait = true;
        // Present wait is used only when the device offers it; Vulkan then allows two pending
        // presents, other APIs one.
        swapChainDesc.maxPendingPresents = chosenGraphicsAPI == UserConfiguration::GraphicsAPI::Vulkan ? 2 : 1;
    }
    swapChain = presentGraphicsWorker->commandQueue->createSwapChain(swapChainDesc);
    if (swapChain == nullptr) {
        std::fprintf(stderr, "Unable to create the swap chain.\n");
        return NoCompatibleDevice;
    }

    const uint32_t sampleCount = uint32_t(userConfig.msaaSampleCount());
    // A sample count counts as supported only when both the color and the depth formats accept it.
    // It is tested as a bit of the returned mask.
    const uint32_t supported = device->getSampleCountsSupported(RenderTarget::colorBufferFormat(usesHDR)) &
                               device->getSampleCountsSupported(RenderTarget::depthBufferFormat());
    // An unsupported count turns antialiasing off in the user configuration itself. That happens
    // before the configuration is copied into the shared resources, so the render thread and the
    // game editor see the downgraded value.
    if ((supported & sampleCount) == 0) userConfig.antialiasing = UserConfiguration::Antialiasing::None;
    multisampling = multisamplingFromConfig();

    // Before the first pipeline: every pipeline from here on is looked up in the loaded data.
    loadPipelineCache();

    // The HDR and hardware-resolve choices made above are fixed into the shader library here.
    shaderLibrary = std::make_unique<ShaderLibrary>(usesHDR, hardwareResolve);
    // A device that cannot build the fixed pipelines could never draw a frame: reported as an
    // incompatible device instead of a renderer that starts and shows nothing.
    if (!shaderLibrary->setupCommonShaders(renderInterface.get(), device.get()) ||
        !shaderLibrary->setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling)) {
        std::fprintf(stderr, "Unable to create the renderer's shaders on this graphics device.\n");
        return NoCompatibleDevice;
    }

    // The shader and uber thread shares go to the raster shader cache; the stream share goes to
    // the texture cache below.
    const ThreadBudget budget = threadBudget(threadsAvailable);
    rasterShaderCache = std::make_unique<RasterShaderCache>(budget.shaderThreads, budget.uberThreads);
    // With no user paths there is nowhere to write the cache: neither the saver thread nor the
    // callback is set up.
    if (!userPaths.isEmpty()) {
        // The uber pipelines are the costliest to make: the cache is worth writing once they exist,
        // away from the render thread, which may be joining the thread that reports them.
        pipelineCacheSaver = std::thread(&Application::pipelineCacheSaverLoop, this);
        rasterShaderCache->onUberPipelinesMade = [this] {
            {
                std::lock_guard lock(pipelineCacheMutex);
                pipelineCacheSaveWanted = true;
            }
            pipelineCacheCondition.notify_all();
        };
    }
    rasterShaderCache->setup(device.get(), renderInterface->getCapabilities().shaderFormat, shaderLibrary.get(),
                             multisampling);
    // The uber shader is what draws when no specialised pipeline is ready yet, so any missing
    // piece of it fails setup.
    const RasterShaderUber* uber = rasterShaderCache->getGPUShaderUber();
    if (uber == nullptr || uber->pipelineLayout == nullptr || uber->vertexShader == nullptr ||
        uber->pixelShader == nullptr) {
        std::fprintf(stderr, "Unable to create the renderer's raster shaders on this graphics device.\n");
        return NoCompatibleDevice;
    }

    textureCache = std::make_unique<TextureCache>(textureDirectWorker.get(), textureCopyWorker.get(),
                                                  budget.streamThreads, shaderLibrary.get());
    // Caps the replacement pool from the device's dedicated memory; see `replacementPoolSize`.
    textureCache->setReplacementPoolMaxSize(replacementPoolSize(description.dedicatedVideoMemory));

    workloadQueue = std::make_unique<WorkloadQueue>();
    presentQueue = std::make_unique<PresentQueue>();
    sharedQueueResources = std::make_unique<SharedQueueResources>();
    SharedQueueResources& shared = *sharedQueueResources;
    {
        // The first configuration is marked new but not validated, so a save request waits until
        // the render thread has accepted it; framebuffers are kept.
        std::lock_guard lock(shared.configurationMutex);
        shared.userConfig = userConfig;
        shared.newUserConfig = true;
        shared.discardFramebuffersOnUserConfig = false;
        shared.userConfigValidated = false;
    }
    updateEmulatorConfig();
    updateEnhancementConfig();
    const uint32_t width = swapChain->getWidth();
    const uint32_t height = swapChain->getHeight();
    {
        std::lock_guard lock(shared.configurationMutex);
        // A size change is flagged only when the swap chain differs from what the shared resources
        // already hold.
        if (width != shared.swapChainWidth || height != shared.swapChainHeight) {
            shared.swapChainWidth = width;
            shared.swapChainHeight = height;
            shared.swapChainSizeChanged = true;
        }
    }
    {
        std::lock_guard lock(shared.configurationMutex);
        shared.swapChainRate = appWindow->getRefreshRate();
    }
    shared.renderTargetManager.setMultisampling(multisampling);
    shared.renderTargetManager.setUsesHDR(usesHDR);

    WorkloadQueue::External workloadExternal;
    workloadExternal.device = device.get();
    workloadExternal.workloadGraphicsWorker = workloadGraphicsWorker.get();
    // The render thread's three uploaders, in the same order as `workloadUploaders`.
    for (uint32_t i = 0; i < 3; i++) workloadExternal.workloadUploaders[i] = workloadUploaders[i].get();
    workloadExternal.presentQueue = presentQueue.get();
    workloadExternal.sharedQueueResources = sharedQueueResources.get();
    workloadExternal.shaderLibrary = shaderLibrary.get();
    workloadExternal.rasterShaderCache = rasterShaderCache.get();
    workloadExternal.textureCache = textureCache.get();
    workloadExternal.graphicsAPI = uint32_t(chosenGraphicsAPI);
    // Starts the render and idle threads.
    workloadQueue->setup(workloadExternal);

    PresentQueue::External presentExternal;
    presentExternal.device = device.get();
    presentExternal.swapChain = swapChain.get();
    presentExternal.presentGraphicsWorker = presentGraphicsWorker.get();
    presentExternal.workloadQueue = workloadQueue.get();
    presentExternal.sharedQueueResources = sharedQueueResources.get();
    presentExternal.shaderLibrary = shaderLibrary.get();
    presentExternal.graphicsAPI = uint32_t(chosenGraphicsAPI);
    ApplicationWindow* window = appWindow.get();
    // These lambdas keep a raw pointer to the window. `end` shuts down and releases the present
    // queue before the destructor releases the window.
    presentExternal.detectWindowMoved = [window] { return window->detectWindowMoved(); };
    presentExternal.detectRefreshRate = [window] {
        window->detectRefreshRate();
        return window->getRefreshRate();
    };
    if (RenderHookDraw draw = GetRenderHookDraw()) presentExternal.drawHook = draw;
    presentQueue->setup(presentExternal);

    // State and game editor receive plain pointers to the parts created above; all of them stay
    // alive until `end`.
    State::External external;
    external.interpreter = interpreter.get();
    external.workloadQueue = workloadQueue.get();
    external.emulatorConfig = &emulatorConfig;
    external.enhancementConfig = &enhancementConfig;
    external.userConfig = &userConfig;
    external.framebufferWorker = framebufferGraphicsWorker.get();
    external.shaderLibrary = shaderLibrary.get();
    external.textureCache = textureCache.get();
    external.presentQueue = presentQueue.get();
    external.drawDataUploader = stateUploaders[0].get();
    external.transformUploader = stateUploaders[1].get();
    external.tileUploader = stateUploaders[2].get();
    external.device = device.get();
    external.rasterShaderCache = rasterShaderCache.get();
    external.graphicsAPI = uint32_t(chosenGraphicsAPI);
    GameEditor::External editor;
    editor.presentQueue = presentQueue.get();
    editor.workloadQueue = workloadQueue.get();
    editor.sharedQueueResources = sharedQueueResources.get();
    editor.userConfig = &userConfig;
    editor.emulatorConfig = &emulatorConfig;
    editor.enhancementConfig = &enhancementConfig;
    editor.textureCache = textureCache.get();
    editor.rasterShaderCache = rasterShaderCache.get();
    editor.shaderLibrary = shaderLibrary.get();
    editor.capabilities = &device->getCapabilities();
    editor.deviceInfo = &device->getDescription();
    // The game editor gets the mask of sample counts that passed both format checks, not the
    // configured count.
    editor.supportedSampleCounts = supported;
    editor.runningAPI = chosenGraphicsAPI;
    editor.updateMultisampling = [this] { updateMultisampling(); };
    // The editor reads the flag that the F1 shortcut sets when it opens a new inspector.
    editor.inspectorOpened = &inspectorResetPending;
    editor.displayListAPITimer = &displayListProfiler;
    editor.updateScreenAPITimer = &screenUpdateProfiler;
    editor.displayRefreshRate = [window] { return window->getRefreshRate(); };
    editor.swapChain = swapChain.get();
    // The same memory rule as the automatic HDR choice, computed whatever the user picked.
    editor.preferHDR = description.dedicatedVideoMemory > kHDRPreferenceMemory;
    editor.window = appWindow->sdlWindow;
    gameEditor = std::make_unique<GameEditor>(editor);
    external.inspection = gameEditor.get();

    // The State is set up last, once every part it points to exists; the RDP then gets the
    // interpreter's raw-stream table.
    state->setup(external);
    state->rdp->setGBI(interpreter->gbiManager.getGBIForRDP());
    return SetupSuccess;
}

// `isHLE` selects between walking a high-level display list and raw RDP command lists. Both paths
// end by writing a requested configuration, if it has been validated.
void Application::processDisplayLists(uint8_t* memory, uint32_t dlStartAddress, uint32_t dlEndAddress, bool isHLE) {
    // A paused debugger shows the last frame again; the console still gets its interrupts.
    if (state->debugger.paused) {
        state->dpInterrupt();
        if (isHLE) state->spInterrupt();
        // A paused game still runs tasks, and its inspector may still change settings.
        saveRequestedConfiguration();
        return;
    }
    if (!isHLE) {
        // An end address of 0 means no end is known, and the interpreter is given a null end
        // pointer.
        auto* start = reinterpret_cast<DisplayList*>(memory + dlStartAddress);
        auto* end = dlEndAddress != 0 ? reinterpret_cast<DisplayList*>(memory + dlEndAddress) : nullptr;
        interpreter->processRDPLists(dlStartAddress, start, end);
    } else {
        // Only high-level lists raise the SP interrupt here and feed the display-list profiler.
        displayListProfiler.logAndRestart();
        interpreter->processDisplayLists(dlStartAddress, reinterpret_cast<DisplayList*>(memory + dlStartAddress));
        state->spInterrupt();
    }
    saveRequestedConfiguration();
}

// Writes the configuration only after the render thread has validated the latest one. Until then
// the request stays set, and each later call to this method tries again.
void Application::saveRequestedConfiguration() {
    if (!state->configurationSaveRequested || sharedQueueResources == nullptr) return;
    bool validated = false;
    {
        std::lock_guard lock(sharedQueueResources->configurationMutex);
        validated = sharedQueueResources->userConfigValidated;
    }
    // A configuration the render thread has not accepted yet is not written: it may still be
    // one the device cannot run.
    if (!validated) return;
    saveConfiguration();
    state->configurationSaveRequested = false;
}

// Copies the fourteen VI registers in index order. The masks keep only the low 24, 12 and 10 bits
// of the registers that carry them.
VI Application::Core::decodeVI() const {
    VI vi;
    vi.status = *viRegisters[0];
    vi.origin = *viRegisters[1] & 0xFFFFFFU;
    vi.width = *viRegisters[2] & 0xFFFU;
    vi.intr = *viRegisters[3] & 0x3FFU;
    vi.current = *viRegisters[4] & 0x3FFU;
    vi.burst = *viRegisters[5];
    vi.vSync = *viRegisters[6] & 0x3FFU;
    vi.hSync = *viRegisters[7];
    vi.leap = *viRegisters[8];
    vi.hStart = *viRegisters[9];
    vi.vStart = *viRegisters[10];
    vi.vBurst = *viRegisters[11];
    vi.xScale = *viRegisters[12];
    vi.yScale = *viRegisters[13];
    return vi;
}

// Checks that the SDL event filter is installed before each screen update, then hands the decoded
// VI registers to the State.
void Application::updateScreen() {
    appWindow->sdlCheckFilterInstallation();
    screenUpdateProfiler.logAndRestart();
    state->updateScreen(core.decodeVI(), false);
}

// Also runs from the destructor. Every step tolerates parts that were never created or were
// already released, so a second call does nothing harmful.
void Application::end() {
    // The event filter reads the State, the present queue and the parts its shortcuts use on the
    // thread that pushed the event, which nothing else orders with this end: new calls are turned
    // away from here on, and the calls under way are waited for.
    {
        std::unique_lock lock(eventFilterMutex);
        eventFilterEnded = true;
        eventFilterIdle.wait(lock, [this] { return eventFilterCalls == 0; });
    }
    // The State, editor and interpreter go first, since they point into the queues and caches
    // released below.
    state.reset();
    gameEditor.reset();
    interpreter.reset();
    // Both consumers stop before either is joined: each may be waiting on the other.
    if (workloadQueue != nullptr) workloadQueue->stop();
    if (presentQueue != nullptr) presentQueue->stop();
    // The present thread may still show a frame drawn into the render thread's frame targets,
    // which the workload queue frees: it is woken from any wait for a frame that will not come
    // and joined first.
    if (sharedQueueResources != nullptr) {
        { std::lock_guard lock(sharedQueueResources->frameMutex); }
        sharedQueueResources->frameCondition.notify_all();
    }
    if (presentQueue != nullptr) presentQueue->shutdown();
    workloadQueue.reset();
    presentQueue.reset();
    // The deinit hook runs only if a device was created, matching the init hook in
    // `setupOnDevice`.
    if (RenderHookDeinit deinit = GetRenderHookDeinit(); deinit != nullptr && device != nullptr) deinit();
    // Render targets and framebuffer records hold device objects.
    sharedQueueResources.reset();
    for (auto& uploader : stateUploaders) uploader.reset();
    for (auto& uploader : workloadUploaders) uploader.reset();
    // The saver thread is joined first, so the final save below runs on this thread alone, while
    // the device still exists.
    stopPipelineCacheSaver();
    rasterShaderCache.reset();
    // What the run added (the specialised shaders it compiled) is kept for the next start.
    savePipelineCache();
    textureCache.reset();
    shaderLibrary.reset();
    swapChain.reset();
    framebufferGraphicsWorker.reset();
    textureDirectWorker.reset();
    textureCopyWorker.reset();
    workloadGraphicsWorker.reset();
    presentGraphicsWorker.reset();
    // The device outlives every object made on it, and the render interface outlives the device.
    device.reset();
    renderInterface.reset();
    FileDialog::finish();
}

// An empty path means no user paths are set; load and save both treat it as "no cache file".
std::filesystem::path Application::pipelineCachePath() const {
    return userPaths.isEmpty() ? std::filesystem::path() : userPaths.dataPath / PipelineCacheFile::FileName;
}

// A file that is unreadable, malformed or made by another device is reported and skipped, so the
// next save writes it again. An empty file is skipped silently.
void Application::loadPipelineCache() {
    const std::filesystem::path path = pipelineCachePath();
    if (path.empty() || device == nullptr) return;
    std::string problem;
    const std::vector<uint8_t> data = PipelineCacheFile::read(path, problem);
    if (!problem.empty()) {
        std::fprintf(stderr, "[zentro] The pipeline cache %s is %s; it is ignored and will be written again.\n",
                     path.c_str(), problem.c_str());
        return;
    }
    if (data.empty()) return;
    if (!device->loadPipelineCache(data)) {
        std::fprintf(stderr, "[zentro] The pipeline cache %s was made by another graphics device or driver; it is "
                             "ignored and will be written again.\n",
                     path.c_str());
        return;
    }
    // The digest of the loaded bytes lets `savePipelineCache` skip rewriting a cache that did not
    // change during the run.
    std::lock_guard lock(pipelineCacheMutex);
    pipelineCacheDigest = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// True when the data was written or already matches the file; false when there is nowhere to save,
// nothing to save, or the write failed.
bool Application::savePipelineCache() {
    const std::filesystem::path path = pipelineCachePath();
    if (path.empty() || device == nullptr) return false;
    const std::vector<uint8_t> data = device->getPipelineCacheData();
    if (data.empty()) return false;
    const size_t digest =
        std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    // The mutex is held through the write, so the saver thread and `end` never write the file at
    // the same time.
    std::lock_guard lock(pipelineCacheMutex);
    if (digest == pipelineCacheDigest) return true;
    std::string error;
    if (!checkDirectoryCreated(userPaths.dataPath) || !PipelineCacheFile::write(path, data, error)) {
        std::fprintf(stderr, "[zentro] The pipeline cache could not be saved: %s\n",
                     error.empty() ? "its folder could not be created" : error.c_str());
        return false;
    }
    pipelineCacheDigest = digest;
    return true;
}

// Sleeps until a save is wanted or the saver is stopping; a pending save is dropped on stop,
// because `end` saves afterwards anyway.
void Application::pipelineCacheSaverLoop() {
    quorix::signal_stack::prepare_this_thread();
    std::unique_lock lock(pipelineCacheMutex);
    while (true) {
        pipelineCacheCondition.wait(lock, [this] { return pipelineCacheSaveWanted || pipelineCacheSaverStopping; });
        if (pipelineCacheSaverStopping) return;
        pipelineCacheSaveWanted = false;
        // `savePipelineCache` takes this same non-recursive mutex, so it must be released around
        // the call or the thread would deadlock on itself.
        lock.unlock();
        savePipelineCache();
        lock.lock();
    }
}

// Does nothing when the saver was never started (no user paths) or has already been joined.
void Application::stopPipelineCacheSaver() {
    if (!pipelineCacheSaver.joinable()) return;
    {
        std::lock_guard lock(pipelineCacheMutex);
        pipelineCacheSaverStopping = true;
    }
    pipelineCacheCondition.notify_all();
    pipelineCacheSaver.join();
}

// Each change is marked new and not validated. `saveRequestedConfiguration` therefore holds off
// writing until the render thread accepts the new configuration.
void Application::updateUserConfig(bool discardFramebuffers) {
    if (sharedQueueResources == nullptr) return;
    std::lock_guard lock(sharedQueueResources->configurationMutex);
    sharedQueueResources->userConfig = userConfig;
    sharedQueueResources->newUserConfig = true;
    sharedQueueResources->discardFramebuffersOnUserConfig = discardFramebuffers;
    sharedQueueResources->userConfigValidated = false;
}

void Application::updateEmulatorConfig() {
    if (sharedQueueResources == nullptr) return;
    std::lock_guard lock(sharedQueueResources->configurationMutex);
    sharedQueueResources->emulatorConfig = emulatorConfig;
}

void Application::updateEnhancementConfig() {
    if (sharedQueueResources == nullptr) return;
    std::lock_guard lock(sharedQueueResources->configurationMutex);
    sharedQueueResources->enhancementConfig = enhancementConfig;
}

// Only devices with programmable sample locations rebuild anything. The queues drain and pending
// shader builds finish before the shaders and render targets are destroyed and made again for the
// new pattern.
void Application::updateMultisampling() {
    if (device == nullptr || !device->getCapabilities().sampleLocations) return;
    waitForQueues();
    rasterShaderCache->waitForAll();
    rasterShaderCache->destroyAll();
    multisampling = multisamplingFromConfig();
    shaderLibrary->setupMultisamplingShaders(renderInterface.get(), device.get(), multisampling);
    rasterShaderCache->setup(device.get(), renderInterface->getCapabilities().shaderFormat, shaderLibrary.get(),
                             multisampling);
    {
        // Marks the first two frame records finished and wakes their waiters, so nothing keeps
        // waiting on frames from render targets that are about to be destroyed.
        std::lock_guard lock(sharedQueueResources->frameMutex);
        sharedQueueResources->frameRecords[0].finished = true;
        sharedQueueResources->frameRecords[1].finished = true;
    }
    sharedQueueResources->frameCondition.notify_all();
    sharedQueueResources->renderTargetManager.destroyAll();
    sharedQueueResources->renderTargetManager.setMultisampling(multisampling);
    workloadQueue->updateMultisampling();
    state->updateMultisampling();
    // Returns only once the rebuilt uber pipelines exist, so the next frame has something to draw
    // with.
    if (RasterShaderUber* uber = rasterShaderCache->getGPUShaderUber()) uber->waitForPipelineCreation();
}

// First waits until the last workload and present the State issued have finished, then until both
// consumer threads are between items.
void Application::waitForQueues() {
    workloadQueue->waitForWorkloadId(state->workloadId);
    presentQueue->waitForPresentId(state->presentId);
    workloadQueue->waitForIdle();
    presentQueue->waitForIdle();
}

// Does nothing when the shader cache was never created; otherwise drains the queues before
// destroying pipelines that may still be in use.
void Application::destroyShaderCache() {
    if (rasterShaderCache == nullptr) return;
    waitForQueues();
    rasterShaderCache->waitForAll();
    rasterShaderCache->destroyAll();
}

void Application::setFullScreen(bool on) {
    if (appWindow != nullptr) appWindow->setFullScreen(on);
}

// False when the file is disabled, there are no user paths, the file cannot be opened or its
// contents cannot be read. A configuration that was read is validated before it is used.
bool Application::loadConfiguration() {
    if (!appConfig.useConfigurationFile || userPaths.isEmpty()) return false;
    std::ifstream stream(userPaths.configurationPath);
    if (!stream.is_open()) return false;
    if (!ConfigurationJSON::read(userConfig, stream)) return false;
    userConfig.validate();
    return true;
}

// The JSON is built in memory first, so a serialisation failure leaves the file on disk untouched.
bool Application::saveConfiguration() {
    if (!appConfig.useConfigurationFile || userPaths.isEmpty() || !checkDirectoryCreated(userPaths.dataPath)) {
        return false;
    }
    // Through the side-file rule like the user's other files: truncating in place lost every
    // setting when a write was cut short.
    std::ostringstream stream;
    if (!ConfigurationJSON::write(userConfig, stream)) return false;
    std::string error;
    if (!writeFileAtomically(userPaths.configurationPath, stream.str(), error)) {
        std::fprintf(stderr, "Unable to save the configuration: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Uses the error_code overloads, so filesystem failures come back as false instead of exceptions.
bool Application::checkDirectoryCreated(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return true;
    return std::filesystem::create_directories(path, error);
}

void Application::processDeveloperShortcut(DeveloperShortcut shortcut) {
    switch (shortcut) {
    // F1 without developer mode only prints a note. With an inspector open it closes it; otherwise
    // it opens a new one and flags the editor to reset.
    case DeveloperShortcut::ToggleInspector: {
        if (!userConfig.developerMode) {
            std::printf("Inspector is not available: developer mode is not enabled in the configuration.\n");
            break;
        }
        if (presentQueue == nullptr) break;
        std::lock_guard lock(presentQueue->inspectorMutex);
        if (presentQueue->inspector != nullptr) {
            presentQueue->inspector.reset();
            break;
        }
        presentQueue->inspector.reset();
        auto inspector = std::make_unique<Inspector>(device.get(), swapChain.get(), chosenGraphicsAPI, appWindow->sdlWindow);
        if (!userPaths.isEmpty()) inspector->setIniPath(userPaths.imguiPath);
        presentQueue->inspector = std::move(inspector);
        inspectorResetPending = true;
        break;
    }
    case DeveloperShortcut::ToggleWorkloadQueueFlag:
        if (workloadQueue != nullptr) workloadQueue->developerToggle.store(!workloadQueue->developerToggle.load());
        break;
    case DeveloperShortcut::ToggleRamFramebufferView:
        if (presentQueue != nullptr) presentQueue->showRAM.store(!presentQueue->showRAM.load());
        break;
    case DeveloperShortcut::ToggleReplacementsEnabled:
        if (textureCache != nullptr) textureCache->textureMap.replacementsEnabled = !textureCache->textureMap.replacementsEnabled;
        break;
    }
}

// False once `end` has begun, so the window stops routing messages here.
bool Application::usesWindowMessageFilter() {
    std::lock_guard lock(eventFilterMutex);
    return userConfig.developerMode && !eventFilterEnded;
}

// An open inspector counts as the game editor being open; without developer mode it never is.
bool Application::gameEditorOpen() {
    if (!userConfig.developerMode || presentQueue == nullptr) return false;
    std::lock_guard lock(presentQueue->inspectorMutex);
    return presentQueue->inspector != nullptr;
}

// Counts the call under the mutex, or refuses it once `end` has begun. The Turn guard lowers the
// count even if `filterEvent` throws, so `end` is never left waiting.
bool Application::sdlEventFilter(SDL_Event* event) {
    {
        std::lock_guard lock(eventFilterMutex);
        if (eventFilterEnded) return false;
        eventFilterCalls++;
    }
    // The turn ends however the call does; the last call out wakes a waiting end.
    struct Turn {
        Application& application;
        ~Turn() {
            std::lock_guard lock(application.eventFilterMutex);
            if (--application.eventFilterCalls == 0) application.eventFilterIdle.notify_all();
        }
    } turn{*this};
    return filterEvent(event);
}

// Returns true when the event is consumed. The inspector gets the first chance at every event;
// after that, only F1 to F4 key-downs are consumed, as developer shortcuts.
bool Application::filterEvent(SDL_Event* event) {
    // An open native dialog has the input: nothing reaches the inspector until it closes.
    if (userConfig.developerMode && presentQueue != nullptr && state != nullptr && !FileDialog::isOpen.load()) {
        std::lock_guard lock(presentQueue->inspectorMutex);
        if (presentQueue->inspector != nullptr && presentQueue->inspector->handleSdlEvent(event)) return true;
    }
    // Only key-downs can trigger shortcuts; every other event that the inspector did not take
    // passes on.
    if (event->type != SDL_KEYDOWN) return false;
    DeveloperShortcut shortcut;
    switch (event->key.keysym.scancode) {
    case SDL_SCANCODE_F1: shortcut = DeveloperShortcut::ToggleInspector; break;
    case SDL_SCANCODE_F2: shortcut = DeveloperShortcut::ToggleWorkloadQueueFlag; break;
    case SDL_SCANCODE_F3: shortcut = DeveloperShortcut::ToggleRamFramebufferView; break;
    case SDL_SCANCODE_F4:
        // While the "Game editor" is open, F4 is its debugger's pause key (the window reads it
        // from the overlay's key state) and nothing else; otherwise it toggles replacements.
        if (gameEditorOpen()) return true;
        shortcut = DeveloperShortcut::ToggleReplacementsEnabled;
        break;
    default: return false;
    }
    // A held key comes back as repeated key-downs: each shortcut acts once per press (a held F1
    // would open and close the window at the keyboard's repeat rate); the repeats stay consumed.
    if (event->key.repeat == 0) processDeveloperShortcut(shortcut);
    return true;
}

} // namespace Zentro
