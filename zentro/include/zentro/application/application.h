// The renderer's root object. The host constructs it, calls `setup` once on its graphics thread
// and then drives it from that thread: one `processDisplayLists` per graphics task, one
// `updateScreen` per video-interface update, configuration updates, and `end` at shutdown. It
// owns every other part of the renderer: the interpreter and its State, the window, device and
// swap chain, the render workers and buffer uploaders, the shader library and caches, the two
// queues and the record their threads share.
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include <brevin/brevin.h>

#include "zentro/application/application_window.h"
#include "zentro/base/profiling_timer.h"
#include "zentro/config/emulator_configuration.h"
#include "zentro/config/enhancement_configuration.h"
#include "zentro/config/user_configuration.h"
#include "zentro/config/user_paths.h"
#include "zentro/render/vi.h"

namespace Zentro {

class BufferUploader;
class GameEditor;
class Interpreter;
class PresentQueue;
class RasterShaderCache;
class ShaderLibrary;
class TextureCache;
class WorkloadQueue;
struct RenderWorker;
struct SharedQueueResources;
struct State;

struct ApplicationConfiguration {
    std::filesystem::path appId = "zentro";
    std::filesystem::path dataPath;
    bool detectDataPath = true;
    bool useConfigurationFile = true;
};

class Application : public ApplicationWindow::Listener {
public:
    // What the host hands in. Every pointer is the host's and must outlive the application.
    struct Core {
        SDL_Window* window = nullptr; // null: the application opens a window of its own
        uint8_t* romHeader = nullptr; // 64 bytes
        uint8_t* rdram = nullptr;     // the host may repoint it per task
        uint8_t* dmem = nullptr;      // 4096 bytes
        uint8_t* imem = nullptr;      // 4096 bytes
        uint32_t* miInterruptRegister = nullptr;
        // Start, end, current, status, clock, buffer-busy, pipe-busy, TMEM.
        std::array<uint32_t*, 8> dpcRegisters{};
        // Status, origin, width, vertical interrupt, current line, burst, vertical sync,
        // horizontal sync, leap, horizontal start, vertical start, vertical burst, x scale, y scale.
        std::array<uint32_t*, 14> viRegisters{};
        void (*checkInterrupts)() = nullptr;

        // The video-interface registers as `updateScreen` hands them on: origin masked to 24
        // bits, width to 12, vertical interrupt, current line and vertical sync to 10.
        VI decodeVI() const;
    };

    enum class DeveloperShortcut : int32_t {
        ToggleInspector = 0,
        ToggleWorkloadQueueFlag = 1,
        ToggleRamFramebufferView = 2,
        ToggleReplacementsEnabled = 3,
    };

    // Result codes of `setup`; the host treats any other value as NoCompatibleDevice.
    enum SetupResult : uint32_t {
        SetupSuccess = 0,
        GraphicsAPINotSupported = 2,
        GraphicsAPIInitializationFailed = 3,
        NoCompatibleDevice = 4,
    };

    // How many threads each background part gets for a number of hardware threads: shader
    // compilation (half), the uber-pipeline builders (all but two), texture streaming (a
    // quarter); at least one each.
    struct ThreadBudget {
        uint32_t shaderThreads = 1;
        uint32_t uberThreads = 1;
        uint32_t streamThreads = 1;
    };
    static ThreadBudget threadBudget(uint32_t threadsAvailable);
    // The replacement-texture pool for a device's dedicated video memory: two thirds of it, but
    // 512 MiB on devices with less than 768 MiB.
    static uint64_t replacementPoolSize(uint64_t dedicatedVideoMemory);

    Application(const Core& core, const ApplicationConfiguration& appConfig);
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Builds every owned part; a part that already exists is replaced. Returns a SetupResult and
    // reports failures only through it and a line on standard error; parts made before a failure
    // stay until `end` or destruction.
    uint32_t setup(uint32_t threadId);
    // One graphics task: display lists from `dlStartAddress` (HLE) or raw RDP commands up to
    // `dlEndAddress` (0: none).
    void processDisplayLists(uint8_t* memory, uint32_t dlStartAddress, uint32_t dlEndAddress, bool isHLE);
    // Hands the current video-interface registers to the State (after installing the developer
    // event filter once it is wanted).
    void updateScreen();
    // Tears the renderer down: the State, then both queues (before anything their threads use),
    // the shutdown hook, then the uploaders, caches, workers, device and interface. First it
    // takes its turn with the event filter (`sdlEventFilter`): no filter call begun after that
    // reaches the parts taken apart here, and a call under way is waited for.
    void end();
    // Publish the configurations to the render thread (under the configuration mutex).
    void updateUserConfig(bool discardFramebuffers);
    void updateEmulatorConfig();
    void updateEnhancementConfig();
    // Rebuilds what depends on the anti-aliasing sample count once both queues are idle; nothing
    // on devices without programmable sample locations.
    void updateMultisampling();
    // Drops every specialised raster shader once both queues are idle.
    void destroyShaderCache();
    void setFullScreen(bool on);
    // The configuration file; both do nothing (false) with `useConfigurationFile` off.
    bool loadConfiguration();
    bool saveConfiguration();
    static bool checkDirectoryCreated(const std::filesystem::path& path);
    // The driver's pipeline cache in the data folder ("pipeline-cache.bin"): read at set-up before
    // the first pipeline, so a second start takes its pipelines from it; written once the shared
    // raster pipelines exist (on a thread of its own) and again at `end`. Writes only when the
    // driver's data changed since it was read or last written; true when the file is up to date.
    // Without a data folder nothing is read or written (false).
    bool savePipelineCache();
    std::filesystem::path pipelineCachePath() const;
    // Main thread (the SDL event pump).
    void processDeveloperShortcut(DeveloperShortcut shortcut);
    // Developer mode, until `end` has begun.
    bool usesWindowMessageFilter() override;
    // Developer keys: F1 the "Game editor", F2 the workload queue's developer switch, F3 the RAM
    // view, F4 texture replacements, except while the "Game editor" is open, where F4 is the
    // debugger's pause key alone (consumed here, read by the window).
    //
    // SDL runs the filter on the thread that queues the event: the host's event pump, or any
    // other thread that pushes one (a quit asked for on a signal's watcher thread), also while
    // the graphics thread ends the renderer. Once `end` has begun, a call acts on nothing and
    // lets the event through (false); `end` waits for the calls already under way.
    bool sdlEventFilter(SDL_Event* event) override;
    // Developer mode with the overlay inspector, which the "Game editor" is drawn into, open.
    bool gameEditorOpen();

    Core core;
    UserConfiguration userConfig;
    EmulatorConfiguration emulatorConfig;
    EnhancementConfiguration enhancementConfig;
    ApplicationConfiguration appConfig;
    UserConfiguration::GraphicsAPI chosenGraphicsAPI = UserConfiguration::GraphicsAPI::Automatic;
    bool inspectorResetPending = false;
    UserPaths userPaths;
    std::unique_ptr<Interpreter> interpreter;
    std::unique_ptr<State> state;
    // The developer window the State draws in developer mode (made with the State's set-up).
    std::unique_ptr<GameEditor> gameEditor;
    std::unique_ptr<ApplicationWindow> appWindow;
    std::unique_ptr<brevin::RenderDevice> device;
    std::unique_ptr<brevin::RenderSwapChain> swapChain;
    std::unique_ptr<RenderWorker> framebufferGraphicsWorker;
    std::array<std::unique_ptr<BufferUploader>, 3> stateUploaders;
    std::array<std::unique_ptr<BufferUploader>, 3> workloadUploaders;
    std::unique_ptr<RenderWorker> textureDirectWorker;
    std::unique_ptr<RenderWorker> textureCopyWorker;
    std::unique_ptr<RenderWorker> workloadGraphicsWorker;
    std::unique_ptr<RenderWorker> presentGraphicsWorker;
    std::unique_ptr<RasterShaderCache> rasterShaderCache;
    std::unique_ptr<TextureCache> textureCache;
    std::unique_ptr<ShaderLibrary> shaderLibrary;
    std::unique_ptr<WorkloadQueue> workloadQueue;
    std::unique_ptr<PresentQueue> presentQueue;
    std::unique_ptr<SharedQueueResources> sharedQueueResources;
    std::unique_ptr<brevin::RenderInterface> renderInterface;
    uint32_t threadsAvailable = 1;
    ProfilingTimer displayListProfiler{120};
    ProfilingTimer screenUpdateProfiler{120};

private:
    // Set-up steps from the device on; returns a SetupResult.
    uint32_t setupOnDevice();
    // Until both queues passed the State's last workload and present and went idle.
    void waitForQueues();
    // After a task: writes the configuration the State asked to save once the render thread has
    // validated it; until then the request stays for the next task.
    void saveRequestedConfiguration();
    brevin::RenderMultisampling multisamplingFromConfig() const;
    void loadPipelineCache();
    // The saver thread: writes the cache each time the uber pipelines report they are made.
    void pipelineCacheSaverLoop();
    void stopPipelineCacheSaver();
    // The developer shortcuts and the overlay's input, once the filter's turn is taken.
    bool filterEvent(SDL_Event* event);
    // The event filter's turns against `end` (see sdlEventFilter).
    std::mutex eventFilterMutex; // guards the two below
    std::condition_variable eventFilterIdle;
    uint32_t eventFilterCalls = 0; // under way
    bool eventFilterEnded = false; // `end` has begun; set-up opens the filter again
    std::thread pipelineCacheSaver;
    std::mutex pipelineCacheMutex; // guards the three below and the file's writes
    std::condition_variable pipelineCacheCondition;
    bool pipelineCacheSaveWanted = false;
    bool pipelineCacheSaverStopping = false;
    size_t pipelineCacheDigest = 0; // of the driver data last read or written; 0 for none
    bool usesHDR = false;
    bool hardwareResolve = true;
    brevin::RenderMultisampling multisampling;
};

} // namespace Zentro
