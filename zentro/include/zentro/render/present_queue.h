// The four-slot present ring between the graphics thread, which fills one present per screen
// update, and the present thread, which shows them. The barrier starts at slot 0, so the State
// can be at most three slots ahead of the one being shown; ids let other threads wait until a
// present's first frame is on its way.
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

#include <brevin/brevin.h>

#include "zentro/base/profiling_timer.h"
#include "zentro/base/timer.h"
#include "zentro/framebuffers/framebuffer.h"
#include "zentro/framebuffers/framebuffer_changes.h"
#include "zentro/framebuffers/framebuffer_operation.h"
#include "zentro/render/present_overlay.h"
#include "zentro/render/shared_queue_resources.h"
#include "zentro/render/vi.h"
#include "zentro/render/vi_renderer.h"

namespace Zentro {

class ShaderLibrary;
class WorkloadQueue;
struct RenderWorker;

struct Present {
    VI vi;
    std::vector<uint8_t> ramFramebuffer;
    std::vector<FramebufferOperation> framebufferOperations;
    std::vector<uint32_t> presentCandidates;
    uint32_t debuggerFramebufferAddress = 0;
    bool showDebuggerFramebuffer = false;
    bool paused = false;
    uint64_t presentId = 0;
    uint64_t workloadId = 0;
};

// Where the time of one swap-chain present went, on the present thread's clock. A frame goes
// out at the later of its pacing deadline and the end of its drawing, plus whatever the precise
// sleep overshot.
struct PresentTiming {
    uint32_t sequenceIndex = 0;  // 0 = the game frame itself, then its interpolated frames
    uint32_t sequenceLength = 1; // frames shown for this present (may shrink when cut short)
    bool interpolated = false;   // counted as an interpolated frame
    Timer::TimePoint taken{};    // the present left the ring
    Timer::TimePoint workload{}; // the render thread had finished the workload it shows
    Timer::TimePoint ready{};    // this frame could be drawn (its rendered target was there)
    Timer::TimePoint acquired{}; // the swap chain gave an image to draw into
    Timer::TimePoint submitted{}; // its commands were recorded (the targets' lock held) and submitted
    Timer::TimePoint drawn{};    // acquired, drawn, and its GPU work finished
    Timer::TimePoint deadline{}; // the pacing deadline it waited for; the epoch when not paced
    Timer::TimePoint issued{};   // handed to the swap chain; the next frame paces from here
};

class PresentQueue {
public:
    static constexpr uint32_t kSlotCount = 4;

    struct External {
        brevin::RenderDevice* device = nullptr;
        brevin::RenderSwapChain* swapChain = nullptr;
        RenderWorker* presentGraphicsWorker = nullptr;
        WorkloadQueue* workloadQueue = nullptr;
        SharedQueueResources* sharedQueueResources = nullptr;
        const ShaderLibrary* shaderLibrary = nullptr;
        uint32_t graphicsAPI = 4;
        // The application window: whether it moved (to another display), and its refresh rate
        // detected anew. Either may be empty: the window then never moves.
        std::function<bool()> detectWindowMoved;
        std::function<uint32_t()> detectRefreshRate;
        // The application's render hook, drawn over the picture of every frame.
        std::function<void(brevin::RenderCommandList*, brevin::RenderFramebuffer*)> drawHook;
        // Called on the present thread once everything of a frame is recorded, the inspector's
        // overlay included, before the image is handed over for presentation: what a test copies
        // here is the picture as shown. Leaves the framebuffer set. May be empty.
        std::function<void(brevin::RenderCommandList*, brevin::RenderFramebuffer*)> shownHook;
        // Called on the present thread after each frame the swap chain took, with whether it was
        // an interpolated one (statistics, benchmarks). May be empty.
        std::function<void(bool interpolated)> presentedHook;
        // Called right after presentedHook with where the time of that frame went, so a
        // benchmark can tell a late frame's cause (statistics only). May be empty.
        std::function<void(const PresentTiming&)> presentTimingHook;
    };
    PresentQueue() = default;
    ~PresentQueue();

    // Producer (graphics thread): fill `writePresent()`, then advance; spins while the next
    // slot is still being shown.
    void advanceToNextPresent();
    void repeatLastPresent();
    uint32_t previousWriteCursor() const;
    Present& writePresent() { return presents[writeCursor]; }
    void waitForIdle();
    // Blocks until the present with this id reached the screen; returns early once stopped.
    void waitForPresentId(uint64_t id);
    // Marks the current game frame fully presented, so the render thread stops drawing for it.
    void skipInterpolation(SharedQueueResources& shared);
    void reset();

    // Consumer side. `threadNextPresent` blocks until a slot is published; `skip` tells whether
    // newer slots already wait behind it. Returns false once stopped.
    void start();
    void stop();
    bool threadNextPresent(uint32_t& index, bool& skip);
    void notifyPresentId(const Present& present);
    void threadAdvanceBarrier();
    bool isRunning() const { return running.load(std::memory_order_acquire); }

    // Copies `ext` and starts "Zentro Present".
    void setup(const External& external);
    // Stops and joins the present thread; the swap chain's next image is left acquired and in the
    // drawing layout. Safe to call more than once.
    void shutdown();

    // The framebuffer over swap-chain image `index` (null before the first present); lets the
    // render hook tell which image it draws into.
    brevin::RenderFramebuffer* swapChainFramebuffer(uint32_t index) const {
        return index < swapChainFramebuffers.size() ? swapChainFramebuffers[index].get() : nullptr;
    }

    // The present thread's timings ("Present"), read by the developer window.
    const ProfilingTimer& presentTimer() const { return presentProfiler; }

    External ext;
    std::array<Present, kSlotCount> presents;
    std::mutex presentMutex; // held by the consumer while it handles one slot
    // The developer's "show RAM" view: presents show RAM as it is, so nothing presents early.
    std::atomic<bool> showRAM{false};
    // The change pools below, shared by the graphics thread's uploads of screens the CPU drew and
    // the present thread's operations that perform and release them. The present thread takes it
    // inside the render side's target lock (see SharedQueueResources::targetMutex for the order);
    // the graphics thread takes it alone.
    std::mutex ramUploadMutex;
    FramebufferChangePool changePool;
    FramebufferChangePool secondChangePool;
    // The overlay, drawn over every presented frame; attached and detached by other threads
    // under inspectorMutex, which the present thread holds around drawing it.
    std::recursive_mutex inspectorMutex;
    std::unique_ptr<PresentOverlay> inspector;

private:
    uint32_t readCursor = 0;
    uint32_t writeCursor = 0; // written only by the producer
    uint32_t barrierCursor = 0;
    std::mutex cursorMutex;
    std::condition_variable cursorCondition;
    uint64_t presentId = 0;
    std::mutex presentIdMutex;
    std::condition_variable presentIdCondition;
    std::atomic<bool> running{false};

    void threadLoop();
    void threadPresent(const Present& present, bool& swapChainValid);
    void presentRAM(const Present& present, RenderTarget*& target, bool& targetLocked);

    std::thread presentThread;
    Framebuffer ramFramebufferRecord;
    FramebufferChangePool ramChangePool;
    std::vector<std::unique_ptr<brevin::RenderFramebuffer>> swapChainFramebuffers;
    std::unique_ptr<brevin::RenderCommandSemaphore> acquireSemaphore;
    std::vector<std::unique_ptr<brevin::RenderCommandSemaphore>> releaseSemaphores;
    std::unique_ptr<VIRenderer> viRenderer;
    ProfilingTimer presentProfiler{120};
    Timer::TimePoint lastPresentTime{};
    PresentTiming presentTiming; // the present thread's record of the frame in hand
    VIHistory viHistory;
    bool presentWaitSupported = false;
};

} // namespace Zentro
