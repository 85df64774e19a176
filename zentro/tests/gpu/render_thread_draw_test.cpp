// The render thread drawing real workloads on a device: display lists go through the State into
// the ring, "Zentro Workload" draws them into the render side's targets at the output scale.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <memory>
#include <vector>

#include "../display_list_task.h"
#include "gpu_test_support.h"
#include "render_side.h"
#include "zentro/framebuffers/render_target.h"
#include "zentro/render/buffer_uploader.h"
#include "zentro/render/present_queue.h"
#include "zentro/shaders/raster_shader_cache.h"
#include "zentro/shaders/shader_library.h"
#include "zentro/textures/texture_cache.h"

namespace Zentro {
namespace {

using testing::GpuTest;
using namespace zentro_test::task;

constexpr uint32_t kImage = 0x200000;

class RenderThreadDrawTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(side.create(renderInterface.get(), device.get()));
        workloadWorker =
            std::make_unique<RenderWorker>(device.get(), "Workload Graphics", brevin::RenderCommandListType::GRAPHICS);
        shared.discardFramebuffersOnUserConfig = false;
        shared.userConfig.resolution = UserConfiguration::Resolution::Manual;
        shared.userConfig.resolutionMultiplier = 2.0;

        console = std::make_unique<zentro_test::Console>();
        console->emulator.framebufferRenderToRAM = false;
        console->state.setup(side.stateExternal(console->state.ext, device.get(), worker.get(), &user, &presents));

        console->queue.setup(side.workloadExternal(device.get(), workloadWorker.get(), &presents, &shared));
    }

    void TearDown() override {
        if (console != nullptr) {
            console->queue.shutdown();
        }
        console.reset();
        shared.renderTargetManager.destroyAll();
        side.release();
        workloadWorker.reset();
        GpuTest::TearDown();
    }

    // One frame that fills a 320 x 240 16-bit image with one colour, handed to the render thread.
    void fillFrame(uint32_t fillColor) {
        using namespace dl::rdpcmd;
        console->identify("F3DEX2_FIFO_2_08");
        dl::Writer w = console->writer(kList);
        w.put({dl::f3dex2::segment(1, 0), setScissor(0, 0, 0, 1280, 960), setOtherMode(0x300000, 0),
               setColorImage(0, 2, 320, kImage), setFillColor(fillColor), fillRect(0, 0, 1276, 956), dl::op(0xE9),
               dl::f3dex2::endDl()});
        console->run(kList);
    }

    // Waits until the render thread drew the last handed-over workload and is idle again.
    void waitForRenderThread() {
        const Workload& last = console->queue.workloads[console->queue.previousWriteCursor()];
        console->queue.waitForWorkloadId(last.workloadId);
        console->queue.waitForIdle();
    }

    // The render-side target of the filled image is green in its centre.
    void expectGreenCentre() {
        RenderTarget* target = shared.renderTargetManager.get(RenderTargetKey(kImage, 320, 2, FramebufferType::Color));
        const std::vector<uint8_t> pixels = readTexture(target->texture.get(), target->width, target->height);
        const uint8_t* centre = &pixels[(size_t(240) * target->width + 320) * 4];
        EXPECT_LT(centre[0], 16);
        EXPECT_GT(centre[1], 240);
        EXPECT_LT(centre[2], 16);
    }

    testing::RenderSide side;
    std::unique_ptr<RenderWorker> workloadWorker;
    SharedQueueResources shared;
    UserConfiguration user;
    PresentQueue presents;
    std::unique_ptr<zentro_test::Console> console;
};

TEST_F(RenderThreadDrawTest, AFillReachesTheRenderSideTargetAtTheOutputScale) {
    fillFrame(0xF801F801u); // red, opaque
    ASSERT_FALSE(HasFatalFailure());
    waitForRenderThread();

    RenderTarget* target = shared.renderTargetManager.get(RenderTargetKey(kImage, 320, 2, FramebufferType::Color));
    ASSERT_FALSE(target->isEmpty());
    EXPECT_EQ(target->width, 640u);
    EXPECT_EQ(target->height, 480u);
    EXPECT_FLOAT_EQ(target->resolutionScale.y, 2.0f);
    const std::vector<uint8_t> pixels = readTexture(target->texture.get(), target->width, target->height);
    size_t red = 0;
    for (size_t i = 0; i < size_t(640) * 480; i++) {
        const uint8_t* p = &pixels[i * 4];
        red += (p[0] > 240 && p[1] < 16 && p[2] < 16) ? 1 : 0;
    }
    EXPECT_EQ(red, size_t(640) * 480);
    EXPECT_EQ(shared.gameFrameRate, console->queue.workloads[console->queue.previousWriteCursor()].gameRate);
    std::lock_guard lock(shared.frameMutex);
    EXPECT_EQ(shared.frameRecords[shared.frameRecordIndex].total, 1u); // no interpolation asked for
}

// A second frame of another colour redraws the same target.
TEST_F(RenderThreadDrawTest, EachWorkloadRedrawsTheTarget) {
    fillFrame(0xF801F801u);
    ASSERT_FALSE(HasFatalFailure());
    waitForRenderThread();
    fillFrame(0x07C107C1u); // green
    ASSERT_FALSE(HasFatalFailure());
    waitForRenderThread();
    expectGreenCentre();
}

// "Zentro Idle" keeps the GPU busy with an empty dispatch only while the configuration asks for
// it, sharing the workload worker with the render thread: frames drawn meanwhile are whole (the
// validation layer reports a list recorded from two threads at once), and the queue still stops
// with the idle work on.
TEST_F(RenderThreadDrawTest, IdleWorkRunsOnlyWhileAskedFor) {
    using namespace std::chrono_literals;
    const std::atomic<uint64_t>& dispatches = console->queue.idleDispatches;
    auto frameWithIdleWork = [&](bool on, uint32_t fillColor) {
        {
            std::lock_guard lock(shared.configurationMutex);
            shared.userConfig.idleWorkActive = on;
            shared.newUserConfig = true;
        }
        fillFrame(fillColor); // the render thread hands the setting on with this workload
        waitForRenderThread();
    };
    auto waitForDispatches = [&](uint64_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (dispatches.load() < count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        return dispatches.load() >= count;
    };

    frameWithIdleWork(false, 0xF801F801u);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(dispatches.load(), 0u);

    frameWithIdleWork(true, 0xF801F801u);
    EXPECT_TRUE(waitForDispatches(5));
    // Frames go on being drawn while the idle thread dispatches.
    const uint32_t colors[] = {0x07C107C1u, 0x003F003Fu, 0x07C107C1u};
    for (uint32_t color : colors) {
        fillFrame(color);
        ASSERT_FALSE(HasFatalFailure());
        waitForRenderThread();
    }
    expectGreenCentre();
    const uint64_t whileDrawing = dispatches.load();
    EXPECT_TRUE(waitForDispatches(whileDrawing + 5));

    // Switched off: at most the dispatch under way when the setting arrived completes.
    frameWithIdleWork(false, 0xF801F801u);
    const uint64_t stopped = dispatches.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_LE(dispatches.load(), stopped + 1);

    // On again; TearDown stops the queue while the idle thread works.
    frameWithIdleWork(true, 0xF801F801u);
    EXPECT_TRUE(waitForDispatches(stopped + 3));
}

} // namespace
} // namespace Zentro
