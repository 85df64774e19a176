// The render thread drawing real workloads on a device: display lists go through the State into
// the ring, "Zentro Workload" draws them into the render side's targets at the output scale.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <cstdlib>
#include <cstring>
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
        // The render side's framebuffers hold device objects too (a native target once RAM was
        // loaded into one), and so do its tile copies and changes.
        shared.framebufferManager.framebuffers.clear();
        shared.framebufferManager.destroyAllTileCopies();
        shared.framebufferManager.changePool.changes.clear();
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

// A framebuffer the CPU rewrote whole between two frames (as a level change does when it clears
// the screen) is discarded by the next frame's RAM check, and the pair that draws into it again
// carries the discard to the render thread. That frame draws into a live record of the image,
// which the render thread keeps: the CPU's pixels loaded from the frame's RAM snapshot where the
// pair does not draw (the right half), the pair's fill where it does (the left half). Frames go on
// over the same image after it.
TEST_F(RenderThreadDrawTest, AFramebufferTheCPURewroteIsDrawnAgainInTheFrameThatDiscardsIt) {
    using namespace dl::rdpcmd;
    constexpr uint32_t kBlue = 0x003F003Fu, kGreen = 0x07C107C1u; // two 16-bit pixels each
    console->emulator.framebufferRenderToRAM = true; // the frame end's write-back asks for the RAM check
    fillFrame(0xF801F801u);
    ASSERT_FALSE(HasFatalFailure());
    waitForRenderThread();
    ASSERT_NE(shared.framebufferManager.find(kImage), nullptr);

    for (uint32_t offset = 0; offset < 320 * 240 * 2; offset += 4) {
        std::memcpy(console->ram.data() + kImage + offset, &kBlue, 4);
    }
    console->identify("F3DEX2_FIFO_2_08");
    dl::Writer w = console->writer(kList);
    w.put({dl::f3dex2::segment(1, 0), setScissor(0, 0, 0, 1280, 960), setOtherMode(0x300000, 0),
           setColorImage(0, 2, 320, kImage), setFillColor(kGreen), fillRect(0, 0, 159 << 2, 239 << 2), dl::op(0xE9),
           dl::f3dex2::endDl()});
    console->run(kList);
    waitForRenderThread();

    const Workload& discarding = console->queue.workloads[console->queue.previousWriteCursor()];
    ASSERT_GE(discarding.fbPairCount, 1u);
    EXPECT_EQ(discarding.fbPairs[0].framebufferDiscards, std::vector<uint32_t>{kImage});
    const Framebuffer* redrawn = shared.framebufferManager.find(kImage);
    ASSERT_NE(redrawn, nullptr) << "the render thread lost the framebuffer its frame drew";
    EXPECT_EQ(redrawn->lastWriteType, FramebufferType::Color);
    EXPECT_EQ(redrawn->width, 320u);
    EXPECT_EQ(redrawn->loadedHeight, 240u);
    RenderTarget* target = shared.renderTargetManager.get(RenderTargetKey(kImage, 320, 2, FramebufferType::Color));
    ASSERT_EQ(target->width, 640u);
    const std::vector<uint8_t> pixels = readTexture(target->texture.get(), target->width, target->height);
    const auto at = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &pixels[(size_t(y) * target->width + x) * 4];
        return std::vector<uint8_t>(p, p + 4);
    };
    EXPECT_EQ(at(160, 240), (std::vector<uint8_t>{0, 255, 0, 255})) << "the pair's fill";
    EXPECT_EQ(at(480, 240), (std::vector<uint8_t>{0, 0, 255, 255})) << "the CPU's pixels";

    fillFrame(kGreen);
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

// A triangle of the geometry processor with a corner behind the eye draws only its part in front
// of it, as the processor's clipping leaves it: a floor triangle on the plane one unit below the
// eye, two corners ahead and one behind, seen through a perspective with a 90-degree vertical
// field, over a frame filled black. A target pixel below the horizon shows the floor where its
// ray meets the plane inside the triangle and stays black elsewhere; nothing above the horizon is
// drawn. (The corner behind the eye divides into a point mirrored through the screen's centre;
// only its negative w brings it back.)
TEST_F(RenderThreadDrawTest, ATriangleWithACornerBehindTheEyeDrawsOnlyItsPartInFront) {
    using namespace dl::rdpcmd;
    namespace ex2 = dl::f3dex2;
    constexpr float kNear = 1.0f, kFar = 100.0f, kAspect = 4.0f / 3.0f; // cot(45 degrees) = 1
    const float perspective[4][4] = {{1.0f / kAspect, 0, 0, 0},
                                     {0, 1, 0, 0},
                                     {0, 0, (kNear + kFar) / (kNear - kFar), -1},
                                     {0, 0, 2.0f * kNear * kFar / (kNear - kFar), 0}};
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    constexpr uint32_t kModel = 0x1000, kPerspective = 0x1040, kViewport = 0x1100, kVertices = 0x2000;
    dl::placeFixedMatrix(console->ram.data(), kModel, identity);
    dl::placeFixedMatrix(console->ram.data(), kPerspective, perspective);
    console->placeHalves(kViewport, {640, 480, 511, 0, 640, 480, 511, 0});
    // (x, z) of the corners on the plane y = -1: two ahead of the eye (z < 0), one behind it.
    const int16_t corners[3][2] = {{-50, -50}, {50, -50}, {10, 50}};
    const uint8_t shade[3] = {40, 200, 90};
    for (int i = 0; i < 3; ++i) {
        console->placeVertex(kVertices + 16 * i, corners[i][0], -1, corners[i][1], 0, 0,
                             uint32_t(shade[0]) << 24 | uint32_t(shade[1]) << 16 | uint32_t(shade[2]) << 8 | 0xFF);
    }
    console->identify("F3DEX2_FIFO_2_08");
    constexpr uint32_t kDitherOff = 0xC0, kShadeCombine = 0xFFFE793C;
    dl::Writer w = console->writer(kList);
    w.put({ex2::segment(1, 0), setColorImage(0, 2, 320, kImage), setScissor(0, 0, 0, 320 << 2, 240 << 2),
           setOtherMode(0x300000, 0), setFillColor(0x00010001), fillRect(0, 0, 319 << 2, 239 << 2), pipeSync(),
           setOtherMode(kDitherOff, 0), setCombine(0xFFFFFF, kShadeCombine), ex2::mtx(kPerspective, 0x4 | 0x2),
           ex2::mtx(kModel, 0x2), ex2::viewport(kViewport), ex2::geometryMode(0xFFFFFF, 0x4 | 0x200000),
           ex2::vtx(kVertices, 3, 0), ex2::tri1(0, 1, 2), dl::op(0xE9), ex2::endDl()});
    console->run(kList);
    waitForRenderThread();

    RenderTarget* target = shared.renderTargetManager.get(RenderTargetKey(kImage, 320, 2, FramebufferType::Color));
    ASSERT_EQ(target->width, 640u);
    ASSERT_EQ(target->height, 480u);
    const std::vector<uint8_t> pixels = readTexture(target->texture.get(), target->width, target->height);
    // Whether the ray through a console screen point meets the plane inside the triangle.
    const auto drawnAt = [&](float sx, float sy) {
        const float ndcX = (sx - 160.0f) / 160.0f, ndcY = (120.0f - sy) / 120.0f;
        if (ndcY >= 0.0f) return false; // at and above the horizon
        const float z = 1.0f / ndcY, x = ndcX * -z * kAspect; // y / -z = ndcY with y = -1
        bool negative = false, positive = false;
        for (int i = 0; i < 3; ++i) {
            const int16_t* a = corners[i];
            const int16_t* b = corners[(i + 1) % 3];
            const float cross = float(b[0] - a[0]) * (z - float(a[1])) - float(b[1] - a[1]) * (x - float(a[0]));
            negative = negative || cross < 0.0f;
            positive = positive || cross > 0.0f;
        }
        return !(negative && positive);
    };
    size_t wrong = 0, drawn = 0, checked = 0;
    std::string first;
    for (uint32_t y = 0; y < target->height; ++y) {
        for (uint32_t x = 0; x < target->width; ++x) {
            // In console pixels; target pixels within a console pixel of an edge follow the rasteriser.
            const float cx = (float(x) + 0.5f) / 2.0f, cy = (float(y) + 0.5f) / 2.0f;
            const bool centre = drawnAt(cx, cy);
            bool edge = false;
            for (const float dx : {-1.0f, 1.0f}) {
                for (const float dy : {-1.0f, 1.0f}) edge = edge || drawnAt(cx + dx, cy + dy) != centre;
            }
            if (edge) continue;
            ++checked;
            drawn += centre ? 1 : 0;
            const uint8_t* p = &pixels[(size_t(y) * target->width + x) * 4];
            bool right = true;
            for (int c = 0; c < 3; ++c) right = right && std::abs(int(p[c]) - int(centre ? shade[c] : 0)) <= 8;
            if (!right && wrong++ == 0) {
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(p[0]) + " " +
                        std::to_string(p[1]) + " " + std::to_string(p[2]) + (centre ? ", the floor's" : ", black");
            }
        }
    }
    EXPECT_GT(drawn, size_t(640) * 480 / 4) << "the floor covers most of the lower half";
    EXPECT_GT(checked, size_t(640) * 480 * 9 / 10);
    EXPECT_EQ(wrong, 0u) << "first at " << first;
}

} // namespace
} // namespace Zentro
