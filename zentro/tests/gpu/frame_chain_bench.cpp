// The whole way of a frame on the software driver under the virtual X server: a game drawing 30
// frames per second into two buffers (a clear and a moving box), swapping them every second
// video interrupt, through the State, "Zentro Workload" and "Zentro Present" at a target of 60.
// Reported against the goals: presents per second (at least 59.4 of 60), the share of
// interpolated frames (near 50 %) and the 99th percentile of the interval between presents
// (against the 16.7 ms of a 60 Hz frame). Runs 60 s by default (QUORIX_FRAME_CHAIN_SECONDS).
//
// Every interval over 16.7 ms is put down to one cause, from the present thread's own timing of
// each frame: the frame was not drawn by its pacing deadline (split into the first frame of a
// game frame, which waits for the game, and its interpolated frames), the precise sleep
// overshot, or the swap chain's present call took longer than the one before (the interval is
// measured when the call returns). The bare present loops beside it show what the swap chain of
// the virtual X server on the software driver does on its own: nothing drawn, no game, paced
// from the last present as the present thread paces, and on a fixed grid.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <brevin_vulkan.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../display_list_task.h"
#include "quorix_test/x11_window.h"
#include "render_side.h"
#include "zentro/base/timer.h"
#include "zentro/render/buffer_uploader.h"
#include "zentro/render/present_queue.h"
#include "zentro/shaders/raster_shader_cache.h"
#include "zentro/shaders/shader_library.h"
#include "zentro/textures/texture_cache.h"

namespace {

using namespace Zentro;
using namespace zentro_test::task;
using Clock = std::chrono::steady_clock;

// The two colour images the game alternates between: game frame n draws into kBuffers[n & 1], so
// consecutive game frames never share a buffer.
constexpr uint32_t kBuffers[2] = {0x200000, 0x240000};
// Both the breakdown and the bare loops count an interval as over the goal only when it is
// strictly longer than this.
constexpr double kGoalIntervalMs = 16.7;

// An unset variable gives `fallback`; a set one goes through atof, so text that is not a number
// gives 0 seconds.
double secondsFromEnvironment(const char* name, double fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::atof(value) : fallback;
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The q-quantile of `values` (sorted in place); 0 for none.
double quantile(std::vector<double>& values, double q) {
    // With no values there is nothing to index, so 0 stands for every quantile.
    if (values.empty()) return 0.0;
    // Sorting reorders the caller's vector in place, so later calls on the same vector sort data
    // that is already in order.
    std::sort(values.begin(), values.end());
    // The index is floor(size × q), clamped to the last element. For 200 values, q 0.99 picks
    // index 198 and q 1.0 picks 199, the maximum.
    return values[std::min(values.size() - 1, size_t(double(values.size()) * q))];
}

// One frame as the present thread timed it, with when its present call returned.
struct Shown {
    // The present thread's timestamps for this frame. The code reads taken, ready, drawn, deadline
    // and issued from it, plus its sequenceIndex within the game frame.
    PresentTiming timing;
    // The time the presented hook recorded last, which the timing hook pairs with this frame.
    Clock::time_point returned;
};

// Why an interval ending with `frame` is over the goal, from the present thread's timing.
enum class Cause { None, FirstFrameLate, InterpolatedFrameLate, SleepOvershoot, PresentCall };

// The checks run in a fixed order, and the first that applies wins. If the return-to-return
// interval is within the goal, the cause is None. If presents were issued within the goal but
// returned further apart, the call itself took the time: issued 16.6 ms apart and returned 20 ms
// apart gives PresentCall. Otherwise the frame was late, or was drawn in time but issued late.
Cause causeOf(const Shown& previous, const Shown& frame) {
    if (milliseconds(frame.returned - previous.returned) <= kGoalIntervalMs) return Cause::None;
    const PresentTiming& t = frame.timing;
    if (milliseconds(t.issued - previous.timing.issued) <= kGoalIntervalMs) return Cause::PresentCall;
    // A default TimePoint means the present thread set no deadline. Such a frame is counted as
    // late, never as overshoot.
    const bool paced = t.deadline != Timer::TimePoint{};
    if (!paced || t.drawn > t.deadline) {
        return t.sequenceIndex == 0 ? Cause::FirstFrameLate : Cause::InterpolatedFrameLate;
    }
    return Cause::SleepOvershoot;
}

// Video-interface registers for showing the buffer at `address`. Every field except origin is
// fixed, so successive calls differ only in which buffer is shown.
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

// Owns every part of the chain. The destructor tears it down in an explicit order, not in reverse
// declaration order.
struct Chain {
    SDL_Window* window = nullptr;
    std::unique_ptr<brevin::RenderInterface> renderInterface;
    std::unique_ptr<brevin::RenderDevice> device;
    std::unique_ptr<RenderWorker> presentWorker, workloadWorker, framebufferWorker;
    std::unique_ptr<brevin::RenderSwapChain> swapChain;
    testing::RenderSide side;
    std::unique_ptr<SharedQueueResources> shared = std::make_unique<SharedQueueResources>();
    std::unique_ptr<PresentQueue> presents = std::make_unique<PresentQueue>();
    UserConfiguration user;
    std::unique_ptr<zentro_test::Console> console;
    // The present thread's hooks append to the three records below while the benchmark thread
    // clears and copies them, so every access holds this lock.
    std::mutex timesMutex;
    std::vector<Clock::time_point> presentTimes;
    std::vector<Shown> shown;
    // Presents the hook flagged as interpolated. The benchmark divides this by the number of
    // presents, not by the number of intervals.
    uint64_t interpolated = 0;

    // Returns false at the first step that fails, and the benchmark then skips. The order matters:
    // the swap chain comes from the present worker's queue, the state and workload queue need the
    // render side, and the present queue needs the workload queue.
    bool setUp() {
        std::string error = quorix_test::start_x11_video();
        // The window is created only when the virtual X server started without an error.
        if (error.empty()) error = quorix_test::create_window("zentro frames", 640, 480, SDL_WINDOW_VULKAN, window);
        if (!error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        brevin::VulkanDebugOptions options;
        options.validation = false;
        renderInterface = brevin::CreateVulkanInterface(window, options);
        // The assignment inside the condition means createDevice runs only once an interface
        // exists.
        if (renderInterface == nullptr || (device = renderInterface->createDevice("")) == nullptr) return false;
        using brevin::RenderCommandListType;
        presentWorker = std::make_unique<RenderWorker>(device.get(), "Present Graphics", RenderCommandListType::GRAPHICS);
        workloadWorker = std::make_unique<RenderWorker>(device.get(), "Workload Graphics", RenderCommandListType::GRAPHICS);
        framebufferWorker =
            std::make_unique<RenderWorker>(device.get(), "Framebuffer Graphics", RenderCommandListType::GRAPHICS);
        brevin::RenderSwapChainDesc desc;
        desc.window = window;
        desc.format = brevin::RenderFormat::B8G8R8A8_UNORM;
        // Two images, the same count BM_BarePresents uses.
        desc.imageCount = 2;
        swapChain = presentWorker->commandQueue->createSwapChain(desc);
        if (swapChain == nullptr) return false;
        if (!side.create(renderInterface.get(), device.get())) return false;

        // The present thread targets a manual 60 Hz rate at original resolution with nearest
        // filtering.
        shared->discardFramebuffersOnUserConfig = false;
        shared->userConfig.resolution = UserConfiguration::Resolution::Original;
        shared->userConfig.refreshRate = UserConfiguration::RefreshRate::Manual;
        shared->userConfig.refreshRateTarget = 60;
        shared->userConfig.filtering = UserConfiguration::Filtering::Nearest;

        console = std::make_unique<zentro_test::Console>();
        console->emulator.framebufferRenderToRAM = false;
        console->state.setup(side.stateExternal(console->state.ext, device.get(), framebufferWorker.get(), &user, presents.get()));

        console->queue.setup(side.workloadExternal(device.get(), workloadWorker.get(), presents.get(), shared.get()));

        PresentQueue::External presentExternal;
        presentExternal.device = device.get();
        presentExternal.swapChain = swapChain.get();
        presentExternal.presentGraphicsWorker = presentWorker.get();
        presentExternal.workloadQueue = &console->queue;
        presentExternal.sharedQueueResources = shared.get();
        presentExternal.shaderLibrary = side.library.get();
        // Runs on the present thread after each present returns, so presentTimes holds one return
        // time per present, in order.
        presentExternal.presentedHook = [this](bool interpolatedFrame) {
            std::lock_guard lock(timesMutex);
            presentTimes.push_back(Clock::now());
            interpolated += interpolatedFrame ? 1 : 0;
        };
        presentExternal.presentTimingHook = [this](const PresentTiming& timing) {
            std::lock_guard lock(timesMutex);
            // Relies on presentedHook having already run for the same frame. back() is then that
            // frame's return time.
            shown.push_back({timing, presentTimes.back()});
        };
        presents->setup(presentExternal);
        return true;
    }

    // Both queues are stopped before either is shut down. After that, everything goes in
    // dependency order: the console and queues before the render side, the swap chain before its
    // worker, the workers before the device, the device before the interface, and the window
    // before SDL_Quit.
    ~Chain() {
        presents->stop();
        // console is still null when setUp failed before creating it.
        if (console != nullptr) console->queue.stop();
        presents->shutdown();
        if (console != nullptr) console->queue.shutdown();
        console.reset();
        presents.reset();
        shared.reset();
        side.release();
        swapChain.reset();
        framebufferWorker.reset();
        workloadWorker.reset();
        presentWorker.reset();
        device.reset();
        renderInterface.reset();
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    // Builds one display list and runs it through the console. The list sets the colour image at
    // `address`, fills the whole image with one colour, then fills a box whose left edge follows
    // boxX. The microcode is identified again before every list.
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

    // Game frames at 30 per second for `seconds`; two video interrupts each. The interrupts keep
    // the video-interface thread's steady 60 Hz grid: a late one moves on to the next grid point
    // and never shifts the ones after it, so the game runs at 30 frames per second exactly and
    // its own lateness does not drift against the present thread's pacing.
    void run(double seconds, uint32_t& frameNumber) {
        // frameNumber is passed by reference and keeps counting across calls. Buffer alternation
        // and the box position therefore carry on from the warm-up into the measured run.
        const auto start = Clock::now();
        const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        // Grid point n is start + n/60 s, computed in whole microseconds from n itself, so
        // rounding never accumulates. For example, n = 1 gives 16666 µs and n = 3 gives 50000 µs.
        const auto gridPoint = [&](uint64_t n) { return start + std::chrono::microseconds(n * 1000000ull / 60); };
        uint64_t n = 0;
        while (Clock::now() < end) {
            const uint32_t address = kBuffers[frameNumber & 1];
            // The box moves 2 to the right per game frame and wraps. Frame 0 puts it at 20, frame
            // 119 at 258, and frame 120 back at 20.
            drawFrame(address, 20 + (frameNumber * 2) % 240);
            frameNumber++;
            // Each game frame gets two interrupts, so 60 interrupts per second carry 30 game
            // frames.
            for (int vi = 0; vi < 2; vi++) {
                n++;
                const auto now = Clock::now();
                // When the next grid point has already passed, skip to the first point after now.
                // Being 40 ms into the run gives floor(0.04 × 60) + 1 = 3, the point at 50 ms.
                if (gridPoint(n) < now) {
                    n = uint64_t(std::chrono::duration<double>(now - start).count() * 60.0) + 1;
                }
                std::this_thread::sleep_until(gridPoint(n));
                // Called after the sleep, so each interrupt lands on a grid point and shows the
                // buffer just drawn.
                console->state.updateScreen(screenAt(address), false);
            }
        }
    }
};

// The intervals over the goal by cause, and where the time of the frames went.
void reportBreakdown(benchmark::State& state, const std::vector<Shown>& shown) {
    // One counter per Cause enumerator, indexed by its value.
    std::array<uint64_t, 5> causes{};
    std::vector<double> issueIntervals, callMs, overshootMs;
    std::array<std::vector<double>, 2> drawMs, slackMs; // [0] first frames, [1] interpolated ones
    std::vector<double> waitForGameMs;
    // Every measure compares a frame with the one before it. A vector with fewer than two entries
    // therefore yields no samples, and every quantile reports 0.
    for (size_t i = 1; i < shown.size(); i++) {
        const Shown& frame = shown[i];
        const PresentTiming& t = frame.timing;
        causes[size_t(causeOf(shown[i - 1], frame))]++;
        issueIntervals.push_back(milliseconds(t.issued - shown[i - 1].timing.issued));
        // The time from issuing the present call until it returned.
        callMs.push_back(milliseconds(frame.returned - t.issued));
        const size_t kind = t.sequenceIndex == 0 ? 0 : 1;
        // Draw time runs from when the frame was ready to when it was drawn.
        drawMs[kind].push_back(milliseconds(t.drawn - t.ready));
        // Only paced frames have a deadline, so only they give slack and overshoot samples.
        if (t.deadline != Timer::TimePoint{}) {
            slackMs[kind].push_back(milliseconds(t.deadline - t.drawn));
            // Overshoot is taken only for frames drawn in time, the same frames causeOf can blame
            // on the sleep.
            if (t.drawn <= t.deadline) overshootMs.push_back(milliseconds(t.issued - t.deadline));
        }
        // For the first frame of a game frame, this is how long after the previous present's issue
        // the frame was taken.
        if (kind == 0) waitForGameMs.push_back(milliseconds(t.taken - shown[i - 1].timing.issued));
    }
    // At least 1, so the shares below never divide by zero. Zero or one shown frames both give 1.
    const double intervals = double(std::max<size_t>(shown.size(), 2) - 1);
    state.counters["p99_issue_interval_ms"] = quantile(issueIntervals, 0.99);
    state.counters["over_goal_first_late"] = double(causes[size_t(Cause::FirstFrameLate)]) / intervals;
    state.counters["over_goal_interpolated_late"] = double(causes[size_t(Cause::InterpolatedFrameLate)]) / intervals;
    state.counters["over_goal_sleep_overshoot"] = double(causes[size_t(Cause::SleepOvershoot)]) / intervals;
    state.counters["over_goal_present_call"] = double(causes[size_t(Cause::PresentCall)]) / intervals;
    std::printf("intervals %zu, over %.1f ms: first frame late %llu, interpolated frame late %llu, sleep overshoot %llu, "
                "present call %llu\n",
                shown.size() > 0 ? shown.size() - 1 : 0, kGoalIntervalMs,
                (unsigned long long)causes[size_t(Cause::FirstFrameLate)],
                (unsigned long long)causes[size_t(Cause::InterpolatedFrameLate)],
                (unsigned long long)causes[size_t(Cause::SleepOvershoot)],
                (unsigned long long)causes[size_t(Cause::PresentCall)]);
    const char* kinds[2] = {"first", "interpolated"};
    for (size_t kind = 0; kind < 2; kind++) {
        size_t late = 0;
        // Negative slack means the frame was drawn after its deadline.
        for (double slack : slackMs[kind]) late += slack < 0.0 ? 1 : 0;
        std::printf("%-12s frames: draw p50 %.3f p99 %.3f ms; drawn after the deadline %zu of %zu; slack p1 %.3f p50 %.3f ms\n",
                    kinds[kind], quantile(drawMs[kind], 0.5), quantile(drawMs[kind], 0.99), late, slackMs[kind].size(),
                    quantile(slackMs[kind], 0.01), quantile(slackMs[kind], 0.5));
    }
    std::printf("game frame taken after the last present: p1 %.3f p50 %.3f p99 %.3f ms\n", quantile(waitForGameMs, 0.01),
                quantile(waitForGameMs, 0.5), quantile(waitForGameMs, 0.99));
    std::printf("sleep overshoot p50 %.3f p99 %.3f max %.3f ms; present call p50 %.3f p99 %.3f ms; issue interval p99 %.3f ms\n",
                quantile(overshootMs, 0.5), quantile(overshootMs, 0.99), quantile(overshootMs, 1.0), quantile(callMs, 0.5),
                quantile(callMs, 0.99), quantile(issueIntervals, 0.99));
}

void BM_ThirtyShownAtSixty(benchmark::State& state) {
    const double seconds = secondsFromEnvironment("QUORIX_FRAME_CHAIN_SECONDS", 60.0);
    Chain chain;
    if (!chain.setUp()) {
        state.SkipWithError("no window, device or swap chain");
        return;
    }
    uint32_t frameNumber = 0;
    // The one-second warm-up is not measured. Its records are cleared under the lock before the
    // measured run starts.
    chain.run(1.0, frameNumber); // pipelines compiled, the game's rate known
    // Game frames drawn during the warm-up are excluded from the shown share below.
    const uint32_t measuredFrom = frameNumber;
    {
        std::lock_guard lock(chain.timesMutex);
        chain.presentTimes.clear();
        chain.shown.clear();
        chain.interpolated = 0;
    }
    // Iterations(1) makes this a single measured run of `seconds`.
    for (auto _ : state) {
        const auto start = Clock::now();
        chain.run(seconds, frameNumber);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::vector<Clock::time_point> times;
    std::vector<Shown> shown;
    uint64_t interpolated = 0;
    {
        std::lock_guard lock(chain.timesMutex);
        times = chain.presentTimes;
        shown = chain.shown;
        interpolated = chain.interpolated;
    }
    std::vector<double> intervals;
    for (size_t i = 1; i < times.size(); i++) {
        intervals.push_back(std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
    }
    std::sort(intervals.begin(), intervals.end());
    // Uses the same index as quantile: 200 intervals gives 200 × 99 / 100 = 198.
    const double p99 = intervals.empty() ? 0.0 : intervals[std::min(intervals.size() - 1, intervals.size() * 99 / 100)];
    // With fewer than two presents, the span falls back to 1 s so the rate stays finite.
    const double span = times.size() > 1 ? std::chrono::duration<double>(times.back() - times.front()).count() : 1.0;
    // Counts intervals between presents, not presents. For example, 3601 presents over 60.0 s
    // gives 60.0 per second.
    state.counters["presents_per_s"] = double(times.size() > 1 ? times.size() - 1 : 0) / span;
    state.counters["goal_presents_per_s"] = 59.4;
    state.counters["interpolated_share"] = times.empty() ? 0.0 : double(interpolated) / double(times.size());
    state.counters["p99_interval_ms"] = p99;
    state.counters["frame_ms"] = 1000.0 / 60.0;
    // frameNumber includes the warm-up frames, so the divisor adds the warm-up's 1 s.
    state.counters["game_frames_per_s"] = double(frameNumber) / (seconds + 1.0);
    uint64_t gameFramesShown = 0;
    // A sequence index of 0 marks the first present of a game frame, so this counts the game
    // frames that reached the screen.
    for (const Shown& frame : shown) gameFramesShown += frame.timing.sequenceIndex == 0 ? 1 : 0;
    state.counters["game_frames_shown_share"] = double(gameFramesShown) / double(frameNumber - measuredFrom);
    reportBreakdown(state, shown);
}
// A single iteration timed by SetIterationTime and reported in seconds.
BENCHMARK(BM_ThirtyShownAtSixty)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The same window and swap chain with nothing drawn but a clear and no game behind it: presents
// paced from the last present (argument 0, as the present thread paces) or on a fixed grid
// (argument 1), so what remains over the goal is the swap chain's and the clock's.
// QUORIX_FRAME_CHAIN_BASELINE_SECONDS (20 s by default).
void BM_BarePresents(benchmark::State& state) {
    const double seconds = secondsFromEnvironment("QUORIX_FRAME_CHAIN_BASELINE_SECONDS", 20.0);
    // Argument 1 paces on a fixed grid; argument 0 paces from the last issue.
    const bool grid = state.range(0) == 1;
    std::string error = quorix_test::start_x11_video();
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    SDL_Window* window = nullptr;
    error = quorix_test::create_window("zentro bare presents", 640, 480, SDL_WINDOW_VULKAN, window);
    // A failed window is only printed here. The null window then yields no interface, device or
    // swap chain, and the benchmark skips below.
    if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
    brevin::VulkanDebugOptions options;
    options.validation = false;
    std::unique_ptr<brevin::RenderInterface> renderInterface =
        window != nullptr ? brevin::CreateVulkanInterface(window, options) : nullptr;
    std::unique_ptr<brevin::RenderDevice> device = renderInterface != nullptr ? renderInterface->createDevice("") : nullptr;
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<brevin::RenderSwapChain> swapChain;
    std::unique_ptr<brevin::RenderCommandSemaphore> acquired;
    std::vector<std::unique_ptr<brevin::RenderCommandSemaphore>> released;
    std::vector<std::unique_ptr<brevin::RenderFramebuffer>> framebuffers;
    if (device != nullptr) {
        worker = std::make_unique<RenderWorker>(device.get(), "Present Graphics", brevin::RenderCommandListType::GRAPHICS);
        brevin::RenderSwapChainDesc desc;
        desc.window = window;
        desc.format = brevin::RenderFormat::B8G8R8A8_UNORM;
        desc.imageCount = 2;
        swapChain = worker->commandQueue->createSwapChain(desc);
    }
    // Textures are queried only after a successful resize, so failing either step skips the
    // benchmark.
    if (swapChain == nullptr || !swapChain->resize()) {
        state.SkipWithError("no window, device or swap chain");
    } else {
        acquired = device->createCommandSemaphore();
        // One release semaphore and one framebuffer per swap-chain image, both indexed by the
        // acquired image index.
        for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
            released.push_back(device->createCommandSemaphore());
            const brevin::RenderTexture* attachments[] = {swapChain->getTexture(i)};
            brevin::RenderFramebufferDesc desc;
            desc.colorAttachments = attachments;
            desc.colorAttachmentsCount = 1;
            framebuffers.push_back(device->createFramebuffer(desc));
        }
        // Integer division gives 16666666 ns per frame.
        const auto interval = std::chrono::nanoseconds(1000000000u / 60u);
        std::vector<double> issueIntervals, returnIntervals, callMs, overshootMs;
        for (auto _ : state) {
            const auto start = Clock::now();
            const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
            // The first present is not slept for. The deadline is replaced as soon as a previous
            // issue exists.
            Timer::TimePoint deadline = start + interval;
            Timer::TimePoint lastIssued{}, lastReturned{};
            while (Clock::now() < end) {
                uint32_t index = 0;
                // A failed acquire or present ends the measured run early, and the counters cover
                // only what was presented.
                if (!swapChain->acquireTexture(acquired.get(), &index)) break;
                brevin::RenderCommandList* list = worker->commandList.get();
                brevin::RenderTexture* image = swapChain->getTexture(index);
                list->begin();
                const brevin::RenderTextureBarrier toWrite{image, brevin::RenderTextureLayout::COLOR_WRITE};
                list->barriers(brevin::RenderBarrierStage::GRAPHICS, nullptr, 0, &toWrite, 1);
                list->setFramebuffer(framebuffers[index].get());
                list->clearColor(0, brevin::RenderColor{0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
                const brevin::RenderTextureBarrier toPresent{image, brevin::RenderTextureLayout::PRESENT};
                list->barriers(brevin::RenderBarrierStage::NONE, nullptr, 0, &toPresent, 1);
                list->end();
                const brevin::RenderCommandList* lists[] = {list};
                brevin::RenderCommandSemaphore* waits[] = {acquired.get()};
                brevin::RenderCommandSemaphore* signals[] = {released[index].get()};
                worker->commandQueue->executeCommandLists(lists, 1, waits, 1, signals, 1, worker->commandFence.get());
                // Waiting for the fence on the CPU finishes the clear before the sleep, so the
                // sleep covers pacing alone.
                worker->wait();
                if (lastIssued != Timer::TimePoint{}) {
                    // On the grid, the deadline advances by one interval however late the last
                    // issue was. From the last issue, lateness carries forward. An issue at 18.7
                    // ms instead of 16.7 sets the next deadline to 33.3 ms on the grid but 35.4 ms
                    // otherwise.
                    deadline = grid ? deadline + interval : lastIssued + interval;
                    Timer::preciseSleepUntil(deadline);
                }
                const Timer::TimePoint issued = Timer::current();
                // Overshoot is how far the issue came after the deadline, so the very first
                // present gives no sample.
                if (lastIssued != Timer::TimePoint{}) overshootMs.push_back(milliseconds(issued - deadline));
                brevin::RenderCommandSemaphore* presentWaits[] = {released[index].get()};
                // The present waits on the semaphore the clear's submission signals for this
                // image.
                if (!swapChain->present(index, presentWaits, 1)) break;
                const Clock::time_point returned = Clock::now();
                callMs.push_back(milliseconds(returned - issued));
                // Intervals need a previous present, so the first present adds only its call time.
                if (lastIssued != Timer::TimePoint{}) {
                    issueIntervals.push_back(milliseconds(issued - lastIssued));
                    returnIntervals.push_back(milliseconds(returned - lastReturned));
                }
                lastIssued = issued;
                lastReturned = returned;
            }
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        }
        // The queue must be idle before the framebuffers and semaphores it may still use are
        // destroyed.
        worker->commandQueue->waitForIdle();
        size_t over = 0;
        for (double ms : returnIntervals) over += ms > kGoalIntervalMs ? 1 : 0;
        // Divides by the requested seconds, not by the measured time, and counts intervals rather
        // than presents.
        state.counters["presents_per_s"] = double(returnIntervals.size()) / seconds;
        state.counters["over_goal_share"] = returnIntervals.empty() ? 0.0 : double(over) / double(returnIntervals.size());
        state.counters["p99_interval_ms"] = quantile(returnIntervals, 0.99);
        state.counters["p99_issue_interval_ms"] = quantile(issueIntervals, 0.99);
        state.counters["p99_present_call_ms"] = quantile(callMs, 0.99);
        state.counters["p99_sleep_overshoot_ms"] = quantile(overshootMs, 0.99);
    }
    // Objects are released before the swap chain, worker and device that created them, and the
    // window before SDL_Quit.
    framebuffers.clear();
    released.clear();
    acquired.reset();
    swapChain.reset();
    worker.reset();
    device.reset();
    renderInterface.reset();
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_Quit();
}
BENCHMARK(BM_BarePresents)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
