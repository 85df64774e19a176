// The four-slot workload ring between the graphics thread, which records game frames, and the
// render thread, which draws them. Write, read and barrier cursors live under one mutex; the
// producer spins while its next slot is the barrier slot, so at most two published workloads
// wait behind the last released one while a third is filled.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "hlslpp/hlslpp.h"
#include "zentro/base/profiling_timer.h"
#include "zentro/framebuffers/framebuffer_changes.h"
#include "zentro/framebuffers/render_target_manager.h"
#include "zentro/render/shared_queue_resources.h"
#include "zentro/render/workload.h"

namespace Zentro {

class BufferUploader;
class FramebufferRenderer;
class LookAtProcessor;
class PresentQueue;
class ProjectionProcessor;
class RasterShaderCache;
class RenderFramebufferManager;
class RSPProcessor;
class ShaderLibrary;
class TextureCache;
class TileProcessor;
class TransformProcessor;
class VertexProcessor;
struct GameFrame;
struct RenderWorker;

class WorkloadQueue {
public:
    static constexpr uint32_t kSlotCount = 4;

    struct External {
        brevin::RenderDevice* device = nullptr;
        RenderWorker* workloadGraphicsWorker = nullptr;
        BufferUploader* workloadUploaders[3] = {};
        PresentQueue* presentQueue = nullptr;
        SharedQueueResources* sharedQueueResources = nullptr;
        RasterShaderCache* rasterShaderCache = nullptr;
        TextureCache* textureCache = nullptr;
        const ShaderLibrary* shaderLibrary = nullptr;
        uint32_t graphicsAPI = 4;
        // Microseconds on the clock a game frame's time budget is counted on; empty: the
        // monotonic clock. A test gives a clock of its own, so that which interpolated frames
        // are dropped does not depend on how fast the machine runs the render thread.
        std::function<int64_t()> frameBudgetClock;
    };

    // What one workload is drawn with: the render scale, the aspect ratios the picture is
    // widened between and the rate the game's frames are interpolated to (0: none).
    struct WorkloadConfiguration {
        hlslpp::float2 resolutionScale{1.0f, 1.0f};
        uint32_t downsampleMultiplier = 1;
        bool unsetFlag = false;
        float aspectRatioSource = 1.0f;
        float aspectRatioTarget = 1.0f;
        float aspectRatioScale = 1.0f;
        float extAspectPercentage = 1.0f;
        uint32_t targetRate = 0;
        uint8_t emulatorSwitches[2] = {};
    };

    // One output frame the render thread asks to be drawn: the workload slot, the two weights
    // between the previous and the current game frame, and where the frame goes (no extra
    // target: the game's own targets).
    struct FrameDraw {
        uint32_t slot = 0;
        const WorkloadConfiguration* configuration = nullptr;
        float curWeight = 1.0f;
        float prevWeight = 0.0f;
        float deltaTime = 0.0f;
        RenderTargetKey presentKey;
        int presentPairIndex = -1;
        RenderTarget* frameTarget = nullptr;
        uint32_t frameTargetNumber = 0;
        bool velocitiesUploaded = false;
        bool tilesMoved = false;
        bool lookAtsMatched = false;
    };
    using FrameDrawer = std::function<void(const FrameDraw&)>;

    // Each workload reset; cursors 0, 0 and barrier 3; not running.
    WorkloadQueue();
    ~WorkloadQueue();

    // Producer (graphics thread).
    void advanceToNextWorkload();
    // Rewinds the read cursor so the last written workload is processed once more (debugger
    // pause); such a workload does not advance the barrier.
    void repeatLastWorkload();
    uint32_t previousWriteCursor() const;
    Workload& writeWorkload() { return workloads[writeCursor]; }
    uint32_t getWriteCursor() const { return writeCursor; }
    // Blocks until `lastFinishedWorkloadId` reaches id; returns early once the queue stops.
    void waitForWorkloadId(uint64_t id);
    // Returns once the consumer is between workloads.
    void waitForIdle();
    // Only while no workload is in flight.
    void reset();

    // Consumer side. `threadNextWorkload` blocks until a slot is published and returns false
    // once the queue stops; the consumer holds `renderMutex` while it processes the slot.
    void start();
    void stop();
    bool threadNextWorkload(uint32_t& index);
    void threadAdvanceWorkloadId(uint64_t id);
    void threadAdvanceBarrier();
    bool isRunning() const { return running.load(std::memory_order_acquire); }

    // Copies `ext`, creates the render side's processors and framebuffer renderer on the device,
    // and starts "Zentro Workload" and "Zentro Idle". Each output frame is drawn by
    // `threadRenderFrame`.
    void setup(const External& external);
    // The same with another drawer of output frames (the scheduling alone, without a device).
    void setup(const External& external, FrameDrawer drawer);
    // Drops what depends on the sample count; only while the render thread is idle.
    void updateMultisampling();
    // Stops and joins both threads; waiters are released. Safe to call more than once.
    void shutdown();
    void threadConfigurationUpdate(hlslpp::uint2 viSize, WorkloadConfiguration& c);
    void threadConfigurationValidate();
    // Draws one output frame of every workload of the current game frame.
    void threadRenderFrame(const FrameDraw& draw);

    External ext;
    std::array<Workload, kSlotCount> workloads;
    std::mutex renderMutex;
    std::atomic<bool> ubershadersOnly{false};
    std::atomic<bool> ubershadersVisible{false};
    std::atomic<bool> developerToggle{false}; // F2: nothing reads it
    // Empty dispatches "Zentro Idle" has run to keep the GPU awake; written by that thread only.
    std::atomic<uint64_t> idleDispatches{0};
    // CPU time per drawn frame, GPU time per drawn frame (from the two timestamps), time per
    // match and time per workload, in milliseconds, for the developer tools; written by the
    // render thread while it holds `renderMutex`.
    ProfilingTimer renderTimer{120};
    ProfilingTimer gpuTimer{120};
    ProfilingTimer matchTimer{120};
    ProfilingTimer workloadTimer{120};

private:
    uint32_t readCursor = 0;
    uint32_t writeCursor = 0; // written only by the producer
    uint32_t barrierCursor = 3;
    mutable std::mutex ringMutex;
    std::condition_variable ringCondition;
    uint64_t lastFinishedWorkloadId = 0;
    std::mutex idMutex;
    std::condition_variable idCondition;
    std::atomic<bool> running{false};

    void renderThreadLoop();
    void idleThreadLoop();
    // Finds the last early-present pair of the workload known to be displayed, and lists every
    // early-present address once, last pair first.
    int findPresentTarget(const Workload& workload, RenderTargetKey& key);

    FrameDrawer frameDrawer;
    std::unique_ptr<GameFrame> gameFrames[2];
    uint32_t prevGameFrameIndex = 1;
    uint32_t curGameFrameIndex = 0;
    std::unique_ptr<TileProcessor> tileProcessor;
    std::unique_ptr<LookAtProcessor> lookAtProcessor;
    std::unique_ptr<TransformProcessor> transformProcessor;
    std::unique_ptr<ProjectionProcessor> projectionProcessor;
    std::unique_ptr<FramebufferRenderer> framebufferRenderer;
    std::unique_ptr<RenderFramebufferManager> renderFramebufferManager;
    std::unique_ptr<RSPProcessor> rspProcessor;
    std::unique_ptr<VertexProcessor> vertexProcessor;
    std::unique_ptr<RenderTarget> dummyDepthTarget;
    std::unique_ptr<brevin::RenderQueryPool> timestampPool;
    FramebufferChangePool fbChangePool;
    uint64_t lastPresentId = 0;
    std::thread renderThread;
    std::thread idleThread;
    bool idleWorkActive = false;
    std::mutex idleMutex;
    std::condition_variable idleCondition;
    std::mutex workerMutex;
    // The extra targets interpolated frames are drawn into; `frameTargets` of the shared record
    // points at them.
    std::vector<std::unique_ptr<RenderTarget>> ownedFrameTargets;
};

} // namespace Zentro
