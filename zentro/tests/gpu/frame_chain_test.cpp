// The whole way of a frame on a real swap chain under the virtual X server: display lists
// through the State, "Zentro Workload" drawing each game frame and its interpolated frames,
// "Zentro Present" showing them at the target rate.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "../display_list_task.h"
#include "gpu_test_support.h"
#include "quorix_test/x11_window.h"
#include "render_side.h"
#include "zentro/render/buffer_uploader.h"
#include "zentro/render/present_queue.h"
#include "zentro/shaders/raster_shader_cache.h"
#include "zentro/shaders/shader_library.h"
#include "zentro/textures/texture_cache.h"

namespace Zentro {
namespace {

using namespace zentro_test::task;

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

class FrameChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(quorix_test::start_x11_video(), "");
        ASSERT_EQ(quorix_test::create_window("zentro frames", 640, 480, SDL_WINDOW_VULKAN, window), "");
        brevin::VulkanDebugOptions options;
        options.validation = true;
        auto log = validation;
        options.onError = [log](const char* message) { log->add(message); };
        renderInterface = brevin::CreateVulkanInterface(window, options);
        ASSERT_NE(renderInterface, nullptr);
        device = renderInterface->createDevice("");
        ASSERT_NE(device, nullptr);
        using brevin::RenderCommandListType;
        presentWorker = std::make_unique<RenderWorker>(device.get(), "Present Graphics", RenderCommandListType::GRAPHICS);
        workloadWorker = std::make_unique<RenderWorker>(device.get(), "Workload Graphics", RenderCommandListType::GRAPHICS);
        framebufferWorker =
            std::make_unique<RenderWorker>(device.get(), "Framebuffer Graphics", RenderCommandListType::GRAPHICS);
        brevin::RenderSwapChainDesc desc;
        desc.window = window;
        desc.format = brevin::RenderFormat::B8G8R8A8_UNORM;
        desc.imageCount = 2;
        swapChain = presentWorker->commandQueue->createSwapChain(desc);
        ASSERT_NE(swapChain, nullptr);
        ASSERT_TRUE(side.create(renderInterface.get(), device.get(), multisampling, hardwareResolve));

        shared.discardFramebuffersOnUserConfig = false;
        shared.userConfig.resolution = UserConfiguration::Resolution::Original;
        shared.userConfig.refreshRate = UserConfiguration::RefreshRate::Manual;
        shared.userConfig.refreshRateTarget = 60;
        shared.userConfig.filtering = UserConfiguration::Filtering::Nearest;

        console = std::make_unique<zentro_test::Console>();
        console->emulator.framebufferRenderToRAM = false;
        console->state.setup(side.stateExternal(console->state.ext, device.get(), framebufferWorker.get(), &user, &presents));
        // The State's descriptions carry the render side's sample count.
        console->state.renderTargets.setMultisampling(multisampling);
        console->state.updateRenderFlagSampleCount();
        shared.renderTargetManager.setMultisampling(multisampling);

        WorkloadQueue::External workloadExternal =
            side.workloadExternal(device.get(), workloadWorker.get(), &presents, &shared);
        workloadExternal.frameBudgetClock = frameBudgetClock;
        console->queue.setup(workloadExternal);

        PresentQueue::External presentExternal;
        presentExternal.device = device.get();
        presentExternal.swapChain = swapChain.get();
        presentExternal.presentGraphicsWorker = presentWorker.get();
        presentExternal.workloadQueue = &console->queue;
        presentExternal.sharedQueueResources = &shared;
        presentExternal.shaderLibrary = side.library.get();
        presents.setup(presentExternal);
    }

    void TearDown() override {
        // Both consumers stop before either is joined: each may wait on the other.
        presents.stop();
        if (console != nullptr) console->queue.stop();
        presents.shutdown();
        if (console != nullptr) console->queue.shutdown();
        console.reset();
        presentQueue.reset();
        sharedRecord.reset();
        side.release();
        swapChain.reset();
        framebufferWorker.reset();
        workloadWorker.reset();
        presentWorker.reset();
        device.reset();
        renderInterface.reset();
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
        for (const std::string& error : validation->take()) {
            ADD_FAILURE() << "Vulkan validation error: " << error;
        }
    }

    // The pixels of a single-sampled colour target, copied out on the framebuffer worker once
    // the threads have stopped.
    std::vector<uint8_t> readTarget(RenderTarget* target) {
        return testing::readTexturePixels(device.get(), framebufferWorker.get(), target->texture.get(), target->width,
                                          target->height);
    }

    // One game frame drawn into `address`: two fills (a clear and a box), then the full sync.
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

    // Game frame `frame` of a game at 30 frames per second: drawn into one of two buffers, its box
    // two pixels right of the last one's, then two video interrupts, the first showing it. The
    // game goes on only once that screen went out with every frame drawn for it and both threads
    // are idle, so no present is skipped for a newer one and no game frame gives up a frame for a
    // presenter that fell behind, however slowly the machine draws.
    void playGameFrame(int frame, std::chrono::steady_clock::time_point& next) {
        const uint32_t address = kBuffers[frame & 1];
        drawFrame(address, 20 + uint32_t(frame) * 2);
        ASSERT_FALSE(HasFatalFailure());
        for (int vi = 0; vi < 2; vi++) {
            // A late interrupt (the first frames compile pipelines) moves the next ones on
            // instead of firing them back to back.
            next = std::max(next + std::chrono::microseconds(16667), std::chrono::steady_clock::now());
            std::this_thread::sleep_until(next);
            console->state.updateScreen(screenAt(address), false);
        }
        // The present thread holds the present until its last frame went out.
        presents.waitForPresentId(presents.presents[presents.previousWriteCursor()].presentId);
        presents.waitForIdle();
        console->queue.waitForIdle();
    }

    // Set by a derived fixture before SetUp: the render side's samples and how they are resolved,
    // and the clock a game frame's time budget is counted on (empty: the monotonic clock).
    brevin::RenderMultisampling multisampling;
    bool hardwareResolve = false;
    std::function<int64_t()> frameBudgetClock;
    std::shared_ptr<brevin::testing::ValidationLog> validation = std::make_shared<brevin::testing::ValidationLog>();
    SDL_Window* window = nullptr;
    std::unique_ptr<brevin::RenderInterface> renderInterface;
    std::unique_ptr<brevin::RenderDevice> device;
    std::unique_ptr<RenderWorker> presentWorker, workloadWorker, framebufferWorker;
    std::unique_ptr<brevin::RenderSwapChain> swapChain;
    testing::RenderSide side;
    // Both hold device objects: they go before the device.
    std::unique_ptr<SharedQueueResources> sharedRecord = std::make_unique<SharedQueueResources>();
    std::unique_ptr<PresentQueue> presentQueue = std::make_unique<PresentQueue>();
    SharedQueueResources& shared = *sharedRecord;
    PresentQueue& presents = *presentQueue;
    UserConfiguration user;
    std::unique_ptr<zentro_test::Console> console;
};

// A game that draws at 30 frames per second into two buffers and swaps them every second video
// interrupt, shown at 60: each game frame as a frame halfway from the one before, drawn into the
// game's own target, then the game frame itself in an extra target, which the render thread drops
// when it would end after the game frame's share of time. Where a frame's time goes is counted on
// a clock of the case's own, so what is shown follows from the rule, not from how fast the machine
// draws: on a clock that stands still every frame is within its budget, on one that runs past the
// budget at every reading every extra frame is dropped. On the software driver without a single
// validation message.
struct BudgetCase {
    const char* name;
    int64_t step;              // microseconds the budget's clock moves at each reading
    uint32_t shownPerGameFrame; // frames drawn and shown for each game frame
    uint32_t recordPresented;   // the last record's extra frames shown; the whole sequence once cut
    friend void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }
};

class ThirtyAtSixtyFrameChainTest : public FrameChainTest, public ::testing::WithParamInterface<BudgetCase> {
protected:
    void SetUp() override {
        // Read by the render thread alone.
        frameBudgetClock = [step = GetParam().step, now = int64_t(1000)]() mutable { return now += step; };
        FrameChainTest::SetUp();
    }
};

TEST_P(ThirtyAtSixtyFrameChainTest, ThirtyIsShownAtSixtyWithInterpolatedFrames) {
    const BudgetCase& c = GetParam();
    constexpr int kGameFrames = 45;
    constexpr int kWarmUp = 15; // until the swap pattern tells the game's rate
    uint64_t presentedAtStart = 0, interpolatedAtStart = 0;
    uint32_t drawnAtStart = 0;
    auto next = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kGameFrames; frame++) {
        if (frame == kWarmUp) {
            presentedAtStart = shared.presentedFrameCount.load();
            interpolatedAtStart = shared.interpolatedFrameCount.load();
            drawnAtStart = console->queue.renderTimer.index();
        }
        playGameFrame(frame, next);
        ASSERT_FALSE(HasFatalFailure());
    }
    const Workload& last = console->queue.workloads[console->queue.previousWriteCursor()];
    EXPECT_EQ(last.gameRate, 30u);
    const uint64_t presented = shared.presentedFrameCount.load() - presentedAtStart;
    const uint64_t interpolated = shared.interpolatedFrameCount.load() - interpolatedAtStart;
    const uint32_t measured = kGameFrames - kWarmUp;
    EXPECT_EQ(shared.targetRate, 60u);
    // Every game frame reached the screen as its frames, the first of each (drawn halfway from
    // the game frame before) counted as interpolated; the last game frame's record says the same.
    EXPECT_EQ(presented, uint64_t(measured) * c.shownPerGameFrame) << "interpolated " << interpolated;
    EXPECT_EQ(interpolated, uint64_t(measured));
    EXPECT_EQ(console->queue.renderTimer.index() - drawnAtStart, measured * c.shownPerGameFrame);
    {
        std::lock_guard lock(shared.frameMutex);
        const FrameRecord& record = shared.frameRecords[shared.frameRecordIndex];
        EXPECT_EQ(record.total, 2u);
        EXPECT_EQ(record.rendered, c.shownPerGameFrame - 1);
        EXPECT_EQ(record.presented, c.recordPresented);
    }
    // Single-sampled, the first frame of each game frame is the game's own target: one extra.
    {
        std::lock_guard lock(shared.renderTargetMutex);
        EXPECT_EQ(shared.frameTargets.size(), 1u);
    }

    // The developer tools' timings: one sample per workload and per match, one CPU and one GPU
    // time per drawn frame (the rings hold 120, more than this run fills). A workload and a
    // drawn frame take a measurable time; the clock counts whole microseconds, so matching a
    // small frame and the GPU's share of one may read 0, but not throughout.
    console->queue.waitForIdle();
    const WorkloadQueue& queue = console->queue;
    EXPECT_EQ(queue.workloadTimer.index(), uint32_t(kGameFrames));
    EXPECT_EQ(queue.matchTimer.index(), uint32_t(kGameFrames));
    EXPECT_GE(queue.renderTimer.index(), uint32_t(kGameFrames));
    EXPECT_EQ(queue.gpuTimer.index(), queue.renderTimer.index());
    for (const ProfilingTimer* timer : {&queue.workloadTimer, &queue.matchTimer, &queue.renderTimer, &queue.gpuTimer}) {
        double sum = 0.0;
        for (uint32_t i = 0; i < timer->index(); i++) {
            const bool spansWork = timer == &queue.workloadTimer || timer == &queue.renderTimer;
            EXPECT_GT(timer->data()[i], spansWork ? 0.0 : -1e-9) << i;
            EXPECT_LT(timer->data()[i], 5000.0) << i;
            sum += timer->data()[i];
        }
        EXPECT_GT(sum, 0.0);
    }
    // A workload's time holds the times of the frames drawn for it.
    double workloads = 0.0, frames = 0.0;
    for (uint32_t i = 0; i < queue.workloadTimer.index(); i++) workloads += queue.workloadTimer.data()[i];
    for (uint32_t i = 0; i < queue.renderTimer.index(); i++) frames += queue.renderTimer.data()[i];
    EXPECT_GE(workloads, frames);
}

INSTANTIATE_TEST_SUITE_P(Budget, ThirtyAtSixtyFrameChainTest,
                         ::testing::Values(BudgetCase{"ClockStandsStill", 0, 2, 1},
                                           BudgetCase{"ClockRunsPastTheBudget", 1000000, 1, 2}),
                         [](const ::testing::TestParamInfo<BudgetCase>& info) { return info.param.name; });

// A level change: a game at 30 frames per second, shown at 120 with interpolated frames, whose
// CPU rewrites the buffer each game frame then draws into whole. The RAM check discards that
// buffer, so every output frame drawn for the game frame, the interpolated ones too, erases the
// buffer's record on the render side and makes a new one. Before each video interrupt the CPU
// also writes a line into the buffer shown, so the interrupt's present carries a write-changes
// operation, which the present thread performs on the render side's framebuffers while the render
// thread draws the interpolated frames of the game frame. The two take turns with the
// framebuffers: no turn of one begins while the other's is under way. The frames' budget is
// counted on a clock that stands still, so no interpolated frame is dropped however slowly the
// machine draws them.
class LevelChangeFrameChainTest : public FrameChainTest {
protected:
    void SetUp() override {
        frameBudgetClock = [] { return int64_t(0); };
        FrameChainTest::SetUp();
    }
};

TEST_F(LevelChangeFrameChainTest, APresentsFramebufferOperationsAndTheFramesDiscardsTakeTurns) {
    constexpr int kGameFrames = 60;
    constexpr uint32_t kTargetRate = 120;
    constexpr uint32_t kLineRow = 200;
    {
        std::lock_guard lock(shared.configurationMutex);
        shared.userConfig.refreshRateTarget = kTargetRate;
        shared.newUserConfig = true;
    }
    console->emulator.framebufferRenderToRAM = true; // the frame end's write-back asks for the RAM check
    int discardingFrames = 0;
    uint16_t lastLine = 0;
    auto next = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kGameFrames; frame++) {
        const uint32_t address = kBuffers[frame & 1];
        const uint32_t screen = (frame & 2) != 0 ? 0x003F003Fu : 0x07C107C1u; // blue or green
        for (uint32_t offset = 0; offset < 320 * 240 * 2; offset += 4) {
            std::memcpy(console->ram.data() + address + offset, &screen, 4);
        }
        drawFrame(address, 20 + uint32_t(frame) * 4);
        ASSERT_FALSE(HasFatalFailure());
        const Workload& drawn = console->queue.workloads[console->queue.previousWriteCursor()];
        if (drawn.fbPairCount != 0 && drawn.fbPairs[0].framebufferDiscards == std::vector<uint32_t>{address}) {
            discardingFrames++;
        }
        for (int vi = 0; vi < 2; vi++) {
            // Yellow to red, another shade each time: every interrupt's screen differs from the last.
            lastLine = uint16_t(0xFFC1u - uint32_t((frame * 2 + vi) % 32) * 0x40u);
            const uint32_t pixels = uint32_t(lastLine) << 16 | lastLine;
            for (uint32_t offset = 0; offset < 320 * 2; offset += 4) {
                std::memcpy(console->ram.data() + address + kLineRow * 320 * 2 + offset, &pixels, 4);
            }
            next = std::max(next + std::chrono::microseconds(16667), std::chrono::steady_clock::now());
            std::this_thread::sleep_until(next);
            console->state.updateScreen(screenAt(address), false);
            // One present at a time: none is skipped for a newer one, so each performs its
            // operations, the first of a game frame's while the render thread draws its
            // interpolated frames.
            presents.waitForPresentId(presents.presents[presents.previousWriteCursor()].presentId);
        }
    }
    const Workload& last = console->queue.workloads[console->queue.previousWriteCursor()];
    EXPECT_EQ(last.gameRate, 30u);
    console->queue.waitForWorkloadId(last.workloadId);
    presents.stop();
    presents.shutdown();
    console->queue.waitForIdle();

    // Every game frame after the first of each buffer discarded its buffer, and the last was shown
    // as four frames: its own target, then the three drawn into the extra targets.
    EXPECT_GE(discardingFrames, kGameFrames - 2);
    {
        std::lock_guard lock(shared.frameMutex);
        const FrameRecord& record = shared.frameRecords[shared.frameRecordIndex];
        EXPECT_EQ(record.total, kTargetRate / 30);
        EXPECT_EQ(record.rendered, kTargetRate / 30 - 1);
    }
    EXPECT_EQ(shared.framebufferManager.overlappingUses(), 0u);
    // The last interrupt's present wrote the CPU's line into the shown buffer's target, where the
    // game frame had drawn its clear colour (interpolated frames draw into the extra targets).
    RenderTarget* shown = shared.renderTargetManager.get(
        RenderTargetKey(kBuffers[(kGameFrames - 1) & 1], 320, 2, FramebufferType::Color));
    ASSERT_FALSE(shown->isEmpty());
    ASSERT_EQ(shown->height % 240, 0u);
    const uint32_t scale = shown->height / 240;
    const std::vector<uint8_t> pixels = readTarget(shown);
    const auto at = [&](uint32_t x, uint32_t row) {
        const uint8_t* p = &pixels[(size_t(row * scale) * shown->width + x * scale) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const auto expand = [](uint32_t five) { return int((five << 3) | (five >> 2)); };
    const std::vector<int> line{expand(lastLine >> 11), expand((lastLine >> 6) & 31), expand((lastLine >> 1) & 31)};
    for (const uint32_t x : {8u, 160u, 312u}) {
        const std::vector<int> written = at(x, kLineRow);
        for (size_t c = 0; c < 3; c++) {
            EXPECT_NEAR(written[c], line[c], 8) << "x " << x << ", channel " << c;
        }
        EXPECT_EQ(at(x, kLineRow - 1), (std::vector<int>{0, 0, 0})) << "x " << x;
    }
}

// The same game with four samples per pixel (at the standard sample positions: the software
// driver has none of its own), resolved by a shader or by the device. The game's targets are
// multisampled; each frame shown, the game's own included, is resolved into a single-sampled
// extra target, which holds the picture. The frames' budget is counted on a clock that stands
// still, so neither frame of a game frame is dropped however slowly the machine draws them.
class MultisampledFrameChainTest : public FrameChainTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        multisampling.sampleCount = 4;
        hardwareResolve = GetParam();
        frameBudgetClock = [] { return int64_t(0); };
        FrameChainTest::SetUp();
    }
};

TEST_P(MultisampledFrameChainTest, EveryShownFrameIsResolvedIntoAnExtraTarget) {
    constexpr int kGameFrames = 30;
    constexpr uint32_t kLastBox = 20 + (kGameFrames - 1) * 2;
    auto next = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kGameFrames; frame++) {
        playGameFrame(frame, next);
        ASSERT_FALSE(HasFatalFailure());
    }
    const Workload& last = console->queue.workloads[console->queue.previousWriteCursor()];
    EXPECT_EQ(last.gameRate, 30u);
    EXPECT_GT(shared.interpolatedFrameCount.load(), 0u);
    // The present thread stops showing the targets before they are read; the render thread,
    // which owns them, waits idle for a workload.
    presents.stop();
    presents.shutdown();
    console->queue.waitForIdle();

    RenderTarget* game = shared.renderTargetManager.get(RenderTargetKey(kBuffers[(kGameFrames - 1) & 1], 320, 2,
                                                                         FramebufferType::Color));
    ASSERT_FALSE(game->isEmpty());
    EXPECT_EQ(game->multisampling.sampleCount, 4u);
    EXPECT_TRUE(game->usesResolve());
    ASSERT_EQ(shared.frameTargets.size(), 2u);
    // The two extra targets hold the last game frame's two frames, each a 40-pixel box over the
    // clear colour: first the frame halfway from the game frame before, its box where the last
    // game frame drew it give or take the pixel an in-between frame moves it, then the game frame
    // itself, its box where the game drew it.
    for (uint32_t j = 0; j < 2; j++) {
        SCOPED_TRACE(j);
        RenderTarget* target = shared.frameTargets[j];
        ASSERT_FALSE(target->isEmpty());
        EXPECT_EQ(target->multisampling.sampleCount, 1u);
        EXPECT_EQ(target->width, game->width);
        const std::vector<uint8_t> pixels = readTarget(target);
        size_t red = 0, clear = 0, boxRed = 0;
        uint32_t leftmostRed = target->width;
        for (uint32_t y = 0; y < target->height; y++) {
            for (uint32_t x = 0; x < target->width; x++) {
                const uint8_t* p = &pixels[(size_t(y) * target->width + x) * 4];
                const bool isRed = p[0] > 200 && p[1] < 40 && p[2] < 40;
                red += isRed ? 1 : 0;
                clear += (p[0] < 16 && p[1] < 16 && p[2] < 16 && p[3] > 0) ? 1 : 0;
                const bool inBox = x >= kLastBox && x < kLastBox + 39 && y >= 100 && y < 139;
                boxRed += (isRed && inBox) ? 1 : 0;
                leftmostRed = isRed ? std::min(leftmostRed, x) : leftmostRed;
            }
        }
        EXPECT_GT(clear, size_t(target->width) * target->height / 2);
        EXPECT_GT(red, 39u * 30u);
        EXPECT_LT(red, 41u * 41u);
        EXPECT_GT(boxRed, 39u * 37u);
        if (j == 0) {
            EXPECT_LE(leftmostRed, kLastBox);
            EXPECT_GE(leftmostRed, kLastBox - 1);
        } else {
            EXPECT_EQ(leftmostRed, kLastBox);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Resolve, MultisampledFrameChainTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Hardware" : "Shader"; });

} // namespace
} // namespace Zentro
