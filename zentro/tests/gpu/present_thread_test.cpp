// The present thread on a real swap chain under the virtual X server: what reaches the screen
// is read back from inside the frame through the render hook.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <string>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "swap_chain_test_support.h"
#include "zentro/base/render_worker.h"
#include "zentro/render/present_queue.h"
#include "zentro/shaders/shader_library.h"

namespace Zentro {
namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr uint32_t kCardAddress = 0x100000;

// The test card of the video-interface tests: RGBA16 bars, gradient and checkerboard, as the
// State copies it out of console RAM (bytes in RAM order).
void cardScreen(VI& vi, std::vector<uint8_t>& bytes) {
    vi.status = 2;
    vi.origin = kCardAddress + 640;
    vi.width = 320;
    vi.hStart = (108u << 16) | 748u;
    vi.vStart = (37u << 16) | 511u;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    const uint16_t bars[8] = {0xFFFF, 0xFFC1, 0x07FF, 0x07C1, 0xF83F, 0xF801, 0x003F, 0x0001};
    const uint16_t frame = (15u << 11) | (15u << 6) | (15u << 1) | 1u;
    bytes.assign(320 * 240 * 2, 0);
    for (uint32_t y = 0; y < 240; y++) {
        for (uint32_t x = 0; x < 320; x++) {
            uint16_t c;
            if (x < 4 || y < 4 || x >= 316 || y >= 236) c = frame;
            else if (y < 120) c = bars[x / 40];
            else if (x < 160) {
                const uint32_t v = (x * 31) / 159;
                c = uint16_t((v << 11) | ((31 - v) << 1) | 1);
            } else c = ((x / 8 + y / 8) & 1) ? 0xFFFF : 0x0001;
            const uint32_t a = (y * 320 + x) * 2;
            bytes[a ^ 3] = uint8_t(c >> 8);
            bytes[(a + 1) ^ 3] = uint8_t(c);
        }
    }
}

class PresentThreadTest : public testing::SwapChainTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(openSwapChain("zentro present", kWidth, kHeight));
        library = std::make_unique<ShaderLibrary>(false, false);
        ASSERT_TRUE(library->setupCommonShaders(renderInterface.get(), device.get()));
        ASSERT_TRUE(library->setupMultisamplingShaders(renderInterface.get(), device.get(), brevin::RenderMultisampling()));
        readback = device->createBuffer(brevin::RenderBufferDesc::ReadbackBuffer(kWidth * kHeight * 4));
        shared.userConfig.filtering = UserConfiguration::Filtering::Nearest;
        shared.enhancementConfig.presentationRemoveBlackBorders = false;
        queue = std::make_unique<PresentQueue>();
    }

    // The card's framebuffer drawn by the render side, cleared, and one cleared extra target for
    // the frames between game frames; the caller keeps the extra target past the queue.
    std::unique_ptr<RenderTarget> renderedCardWithAnExtraTarget() {
        shared.framebufferManager.get(kCardAddress, 2, 320, 240);
        RenderTarget* rendered =
            shared.renderTargetManager.get(RenderTargetKey(kCardAddress, 320, 2, FramebufferType::Color));
        rendered->resize(worker.get(), 320, 240);
        auto extra =
            std::make_unique<RenderTarget>(kCardAddress, FramebufferType::Color, brevin::RenderMultisampling(), false);
        extra->resize(worker.get(), 320, 240);
        {
            RenderWorkerExecution execution(worker.get());
            rendered->clearColorTarget(worker.get());
            extra->clearColorTarget(worker.get());
        }
        shared.frameTargets.push_back(extra.get());
        return extra;
    }

    void start() {
        PresentQueue::External external;
        external.device = device.get();
        external.swapChain = swapChain.get();
        external.presentGraphicsWorker = worker.get();
        external.sharedQueueResources = &shared;
        external.shaderLibrary = library.get();
        // Copies every drawn image out before it goes to the screen.
        external.drawHook = [this](brevin::RenderCommandList* list, brevin::RenderFramebuffer* framebuffer) {
            for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
                if (queue->swapChainFramebuffer(i) != framebuffer) continue;
                brevin::RenderTexture* image = swapChain->getTexture(i);
                const brevin::RenderTextureBarrier toCopy{image, brevin::RenderTextureLayout::COPY_SOURCE};
                list->barriers(brevin::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
                list->copyTextureRegion(
                    brevin::RenderTextureCopyLocation::PlacedFootprint(readback.get(), kWidth, kHeight, 1, kWidth),
                    brevin::RenderTextureCopyLocation::Subresource(image));
                const brevin::RenderBufferBarrier toHost{readback.get(), 1};
                list->barriers(brevin::RenderBarrierStage::NONE, &toHost, 1, nullptr, 0);
                const brevin::RenderTextureBarrier back{image, brevin::RenderTextureLayout::COLOR_WRITE};
                list->barriers(brevin::RenderBarrierStage::GRAPHICS, nullptr, 0, &back, 1);
                std::lock_guard lock(drawnMutex);
                drawnImages++;
            }
        };
        external.presentTimingHook = timingHook;
        queue->setup(external);
    }

    void TearDown() override {
        queue.reset();
        // The RAM picture's render target holds device objects.
        shared.renderTargetManager.destroyAll();
        readback.reset();
        library.reset();
        swapChain.reset();
        closeSwapChain();
    }

    void publish(const VI& vi, const std::vector<uint8_t>& ram, uint64_t id) {
        Present& present = queue->writePresent();
        present.vi = vi;
        present.ramFramebuffer = ram;
        present.presentId = id;
        queue->advanceToNextPresent();
    }

    // Pixels of the last drawn image that are not `bgra`.
    size_t pixelsOtherThan(uint32_t bgra) {
        const brevin::RenderRange range{0, kWidth * kHeight * 4};
        const auto* pixels = static_cast<const uint32_t*>(readback->map(0, &range));
        size_t others = 0;
        for (size_t i = 0; i < kWidth * kHeight; i++) {
            others += pixels[i] != bgra ? 1 : 0;
        }
        readback->unmap(0);
        return others;
    }

    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<brevin::RenderBuffer> readback;
    SharedQueueResources shared;
    std::unique_ptr<PresentQueue> queue;
    std::mutex drawnMutex;
    uint32_t drawnImages = 0;
    std::function<void(const PresentTiming&)> timingHook; // handed to the queue by start()
};

TEST_F(PresentThreadTest, AnInvisibleScreenPresentsOpaqueBlack) {
    start();
    VI hidden; // no pixel type: the video interface shows nothing
    publish(hidden, {}, 1);
    queue->waitForPresentId(1);
    queue->waitForIdle();
    EXPECT_EQ(shared.presentedFrameCount.load(), 1u);
    EXPECT_EQ(drawnImages, 1u);
    EXPECT_EQ(pixelsOtherThan(0xFF000000u), 0u);
}

// No framebuffer was rendered at the address the video interface shows: the RAM bytes are shown,
// as exactly one frame even when the game frame was to be interpolated.
TEST_F(PresentThreadTest, WithoutARenderedFramebufferTheRAMBytesAreShownOnce) {
    shared.frameRecords[0].total = 3;
    start();
    VI vi;
    std::vector<uint8_t> ram;
    cardScreen(vi, ram);
    publish(vi, ram, 1);
    queue->waitForPresentId(1);
    queue->waitForIdle();
    EXPECT_EQ(shared.presentedFrameCount.load(), 1u);
    EXPECT_EQ(shared.interpolatedFrameCount.load(), 0u);
    EXPECT_EQ(drawnImages, 1u);
    {
        std::lock_guard lock(shared.frameMutex);
        EXPECT_EQ(shared.frameRecords[0].presented, 3u); // the whole game frame counts as shown
    }
    const brevin::RenderRange range{0, kWidth * kHeight * 4};
    const auto* bgra = static_cast<const uint8_t*>(readback->map(0, &range));
    int w = 0, h = 0, channels = 0;
    uint8_t* expected = stbi_load((std::string(ZENTRO_GPU_TEST_DATA) + "/vi_filtering_0.png").c_str(), &w, &h, &channels, 3);
    ASSERT_NE(expected, nullptr);
    ASSERT_EQ(uint32_t(w), kWidth);
    ASSERT_EQ(uint32_t(h), kHeight);
    size_t mismatches = 0;
    for (size_t i = 0; i < kWidth * kHeight; i++) {
        if (bgra[i * 4 + 2] != expected[i * 3] || bgra[i * 4 + 1] != expected[i * 3 + 1] ||
            bgra[i * 4] != expected[i * 3 + 2]) {
            mismatches++;
        }
    }
    readback->unmap(0);
    stbi_image_free(expected);
    EXPECT_EQ(mismatches, 0u);
}

// Two presents queued behind each other: the older one is skipped (its id published, its game
// frame marked shown), only the newer one is drawn.
TEST_F(PresentThreadTest, OfTwoQueuedPresentsOnlyTheNewerIsDrawn) {
    shared.frameRecords[0].total = 2;
    VI card;
    std::vector<uint8_t> ram;
    cardScreen(card, ram);
    publish(card, ram, 1);
    VI hidden;
    publish(hidden, {}, 2);
    start();
    queue->waitForPresentId(2);
    queue->waitForIdle();
    EXPECT_EQ(shared.presentedFrameCount.load(), 1u);
    EXPECT_EQ(drawnImages, 1u);
    EXPECT_EQ(pixelsOtherThan(0xFF000000u), 0u); // the hidden screen, not the card
}

// A game frame shown as an interpolated sequence: frame 0 is the rendered framebuffer itself,
// the next come from the extra targets as the render thread finishes them; a sequence the render
// thread ends early stops at the missing frame and still counts as fully shown.
struct SequenceCase {
    const char* name;
    uint32_t total;
    uint32_t rendered;
    bool finished;
    uint64_t presented;
    uint64_t interpolated;
    uint32_t recordPresented; // extra frames shown; the whole sequence once it was cut
};

TEST_F(PresentThreadTest, InterpolatedFramesFollowTheRenderThread) {
    const SequenceCase cases[] = {
        {"two frames", 2, 1, false, 2, 1, 1},
        {"cut after the second of three", 3, 1, true, 2, 2, 3},
    };
    VI card;
    std::vector<uint8_t> ram;
    cardScreen(card, ram);
    const std::unique_ptr<RenderTarget> extra = renderedCardWithAnExtraTarget();
    start();
    uint64_t id = 0;
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t presentedBefore = shared.presentedFrameCount.load();
        const uint64_t interpolatedBefore = shared.interpolatedFrameCount.load();
        const uint32_t drawnBefore = drawnImages;
        {
            std::lock_guard lock(shared.frameMutex);
            shared.frameRecords[shared.frameRecordIndex] = FrameRecord{0, 0, c.total, false};
        }
        Present& present = queue->writePresent();
        present.vi = card;
        present.ramFramebuffer = ram;
        present.presentCandidates = {kCardAddress};
        present.presentId = ++id;
        queue->advanceToNextPresent();
        queue->waitForPresentId(id); // the first frame is on its way
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        {
            // The render thread finishes its interpolated frames.
            std::lock_guard lock(shared.frameMutex);
            FrameRecord& record = shared.frameRecords[shared.frameRecordIndex];
            record.rendered = c.rendered;
            record.finished = c.finished;
        }
        shared.frameCondition.notify_all();
        {
            std::unique_lock lock(shared.frameMutex);
            const FrameRecord& record = shared.frameRecords[shared.frameRecordIndex];
            EXPECT_TRUE(shared.frameCondition.wait_for(lock, std::chrono::seconds(10),
                                                       [&] { return record.presented == c.recordPresented; }));
        }
        queue->waitForIdle();
        EXPECT_EQ(shared.presentedFrameCount.load() - presentedBefore, c.presented);
        EXPECT_EQ(shared.interpolatedFrameCount.load() - interpolatedBefore, c.interpolated);
        EXPECT_EQ(drawnImages - drawnBefore, uint32_t(c.presented));
    }
    queue.reset(); // before the extra target goes
    shared.frameTargets.clear();
}

// The present thread paces each frame from the moment the frame before it went to the swap
// chain, only when the game runs below the target rate. Checked on the thread's own record of
// each frame, so the test does not depend on how fast the machine is.
struct PacingCase {
    const char* name;
    uint32_t targetRate;
    uint32_t gameFrameRate;
    bool paced;
};

TEST_F(PresentThreadTest, EachFrameIsPacedFromTheLastPresent) {
    const PacingCase cases[] = {
        {"game at 30 shown at 60", 60, 30, true},
        {"game at the target rate", 60, 60, false},
        {"interpolation off", 0, 30, false},
    };
    VI card;
    std::vector<uint8_t> ram;
    cardScreen(card, ram);
    const std::unique_ptr<RenderTarget> extra = renderedCardWithAnExtraTarget();
    std::mutex timingMutex;
    std::vector<PresentTiming> timings;
    timingHook = [&](const PresentTiming& timing) {
        std::lock_guard lock(timingMutex);
        timings.push_back(timing);
    };
    start();
    uint64_t id = 0;
    for (const PacingCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(shared.configurationMutex);
            shared.targetRate = c.targetRate;
            shared.gameFrameRate = c.gameFrameRate;
        }
        size_t before = 0;
        {
            std::lock_guard lock(timingMutex);
            before = timings.size();
        }
        // Three game frames of two frames each, the second already rendered.
        for (int frame = 0; frame < 3; frame++) {
            {
                std::lock_guard lock(shared.frameMutex);
                shared.frameRecords[shared.frameRecordIndex] = FrameRecord{0, 1, 2, true};
            }
            Present& present = queue->writePresent();
            present.vi = card;
            present.ramFramebuffer = ram;
            present.presentCandidates = {kCardAddress};
            present.presentId = ++id;
            queue->advanceToNextPresent();
            queue->waitForPresentId(id);
            queue->waitForIdle();
        }
        std::lock_guard lock(timingMutex);
        ASSERT_EQ(timings.size() - before, 6u);
        for (size_t i = before; i < timings.size(); i++) {
            const PresentTiming& t = timings[i];
            SCOPED_TRACE(i - before);
            EXPECT_EQ(t.sequenceIndex, (i - before) % 2);
            EXPECT_EQ(t.sequenceLength, 2u);
            EXPECT_EQ(t.interpolated, t.sequenceIndex == 0);
            EXPECT_LE(t.taken, t.workload);
            EXPECT_LE(t.workload, t.ready);
            EXPECT_LE(t.ready, t.drawn);
            EXPECT_LE(t.drawn, t.issued);
            if (i == 0 || !c.paced) {
                // Nothing presented before it, or nothing to pace.
                EXPECT_EQ(t.deadline, Timer::TimePoint{});
                continue;
            }
            // One 60 Hz interval after the frame before went out, whatever kind either was, and
            // not before that deadline.
            EXPECT_EQ(t.deadline - timings[i - 1].issued, std::chrono::nanoseconds(1000000000u / 60u));
            EXPECT_GE(t.issued, t.deadline);
        }
    }
    queue.reset(); // before the extra target goes
    shared.frameTargets.clear();
}

} // namespace
} // namespace Zentro
