// The swap chain of a real SDL window under the virtual X server: frames acquired, cleared and
// presented at two window sizes, resize detection and the vertical-sync choice.
#include "test_support.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include "quorix_test/x11_window.h"

#include <chrono>
#include <thread>

namespace brevin::testing {
namespace {

// Builds its own interface, device, graphics queue and swap chain for a 320x240 resizable Vulkan
// window instead of deriving from DeviceTest. The swap chain starts empty, as the first test
// checks, so each test calls resize() before rebuildPerImageObjects() and presentFrames().
class SwapChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These helpers return an empty string on success, so any other string is the error text
        // that the failed assertion prints.
        ASSERT_EQ(quorix_test::start_x11_video(), "");
        ASSERT_EQ(quorix_test::create_window("brevin swap chain", 320, 240, SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE, window), "");
        VulkanDebugOptions options;
        options.validation = true;
        // The callback holds its own copy of the shared pointer, so the log stays alive for as
        // long as the callback does, whatever order the members are destroyed in.
        auto log = validation;
        options.onError = [log](const char* message) { log->add(message); };
        renderInterface = CreateVulkanInterface(window, options);
        ASSERT_NE(renderInterface, nullptr);
        device = renderInterface->createDevice("");
        ASSERT_NE(device, nullptr);
        queue = device->createCommandQueue(RenderCommandListType::GRAPHICS);
        fence = device->createCommandFence();
        list = queue->createCommandList();
        // Three acquire semaphores, which presentFrames takes in turn by frame number.
        for (auto& semaphore : acquired) {
            semaphore = device->createCommandSemaphore();
        }
        RenderSwapChainDesc desc;
        desc.window = window;
        desc.format = RenderFormat::B8G8R8A8_UNORM;
        // The number of images actually created can differ from this request, so the first test
        // only checks for at least 2.
        desc.imageCount = 2;
        swapChain = queue->createSwapChain(desc);
        ASSERT_NE(swapChain, nullptr);
    }

    // Waits for the queue first, so no submitted work still uses what is released. Per-image
    // objects and the swap chain go before the semaphores, queue, device and interface. The window
    // is destroyed after the interface made for it. Validation messages are collected last, so
    // errors raised during destruction also fail the test.
    void TearDown() override {
        if (queue != nullptr) {
            // The queue is null when SetUp stopped at an earlier assertion.
            queue->waitForIdle();
        }
        framebuffers.clear();
        rendered.clear();
        swapChain.reset();
        for (auto& semaphore : acquired) {
            semaphore.reset();
        }
        list.reset();
        fence.reset();
        queue.reset();
        device.reset();
        renderInterface.reset();
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
        for (const std::string& error : validation->take()) {
            ADD_FAILURE() << "Vulkan validation error: " << error;
        }
    }

    // Framebuffers and render-done semaphores follow the swap chain's images.
    void rebuildPerImageObjects() {
        // The old framebuffers and semaphores may still be in use by queued work, so the queue
        // must be idle before they are destroyed.
        queue->waitForIdle();
        framebuffers.clear();
        rendered.clear();
        // One framebuffer and one render-done semaphore per swap chain image, indexed by the image
        // index that acquireTexture returns.
        for (uint32_t i = 0; i < swapChain->getTextureCount(); ++i) {
            const RenderTexture* colors[] = {swapChain->getTexture(i)};
            RenderFramebufferDesc desc;
            desc.colorAttachments = colors;
            desc.colorAttachmentsCount = 1;
            framebuffers.push_back(device->createFramebuffer(desc));
            ASSERT_NE(framebuffers.back(), nullptr);
            rendered.push_back(device->createCommandSemaphore());
        }
    }

    void presentFrames(int count) {
        for (int frame = 0; frame < count; ++frame) {
            // Frame 0 uses semaphore 0, frame 3 uses it again; the fence wait at the end of each
            // frame has finished the submission that waited on it.
            RenderCommandSemaphore* acquire = acquired[frame % 3].get();
            uint32_t index = 0;
            ASSERT_TRUE(swapChain->acquireTexture(acquire, &index)) << "frame " << frame;
            ASSERT_LT(index, swapChain->getTextureCount());
            RenderTexture* texture = swapChain->getTexture(index);
            list->begin();
            // The image goes to COLOR_WRITE for the clear and back to PRESENT afterwards, so
            // present receives it in the layout it needs.
            const RenderTextureBarrier toColor{texture, RenderTextureLayout::COLOR_WRITE};
            list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
            list->setFramebuffer(framebuffers[index].get());
            // The red channel ramps with the frame: with count 100, frame 50 clears to 0.5 and the
            // last frame to 0.99.
            list->clearColor(0, {frame / float(count), 0.5f, 0.25f, 1.0f});
            const RenderTextureBarrier toPresent{texture, RenderTextureLayout::PRESENT};
            list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toPresent, 1);
            list->end();
            const RenderCommandList* lists[] = {list.get()};
            RenderCommandSemaphore* waits[] = {acquire};
            // The submission waits on the acquire semaphore and signals this image's semaphore,
            // which present waits on before showing the image.
            RenderCommandSemaphore* signals[] = {rendered[index].get()};
            ASSERT_TRUE(queue->executeCommandLists(lists, 1, waits, 1, signals, 1, fence.get()));
            ASSERT_TRUE(swapChain->present(index, signals, 1)) << "frame " << frame;
            // Waiting on the fence every frame lets the single command list be recorded again on
            // the next frame.
            ASSERT_TRUE(queue->waitForCommandFence(fence.get()));
            SDL_PumpEvents();
        }
    }

    // Polls for up to 5 seconds, pumping events every 10 ms, until the drawable reaches the
    // requested size; returns false on timeout.
    bool waitForDrawableSize(int width, int height) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            SDL_PumpEvents();
            int w = 0, h = 0;
            SDL_Vulkan_GetDrawableSize(window, &w, &h);
            if (w == width && h == height) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::shared_ptr<ValidationLog> validation = std::make_shared<ValidationLog>();
    SDL_Window* window = nullptr;
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandFence> fence;
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderCommandSemaphore> acquired[3];
    // Both vectors are indexed by image index and rebuilt after every resize.
    std::vector<std::unique_ptr<RenderCommandSemaphore>> rendered;
    std::vector<std::unique_ptr<RenderFramebuffer>> framebuffers;
    std::unique_ptr<RenderSwapChain> swapChain;
};

TEST_F(SwapChainTest, PresentsAHundredFramesAtTwoSizes) {
    EXPECT_TRUE(swapChain->isEmpty());
    EXPECT_TRUE(swapChain->needsResize());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isEmpty());
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_EQ(swapChain->getWidth(), 320u);
    EXPECT_EQ(swapChain->getHeight(), 240u);
    EXPECT_GE(swapChain->getTextureCount(), 2u);
    EXPECT_EQ(swapChain->getWindow(), window);
    EXPECT_TRUE(swapChain->isVsyncEnabled());
    rebuildPerImageObjects();
    presentFrames(100);
    EXPECT_EQ(static_cast<VulkanSwapChain*>(swapChain.get())->presentCount, 0u) << "no present identifiers asked";

    // The old images no longer match the window, so needsResize must report it, and the per-image
    // objects are rebuilt after resize().
    SDL_SetWindowSize(window, 640, 480);
    ASSERT_TRUE(waitForDrawableSize(640, 480));
    EXPECT_TRUE(swapChain->needsResize()) << "the window changed size";
    ASSERT_TRUE(swapChain->resize());
    EXPECT_EQ(swapChain->getWidth(), 640u);
    EXPECT_EQ(swapChain->getHeight(), 480u);
    EXPECT_FALSE(swapChain->needsResize());
    rebuildPerImageObjects();
    presentFrames(100);
}

// Turning vsync off asks for a resize only when the surface supports IMMEDIATE; turning it back on
// asks again. Without IMMEDIATE the request is ignored and vsync stays on.
TEST_F(SwapChainTest, VsyncOffUsesImmediateWhereTheSurfaceOffersIt) {
    ASSERT_TRUE(swapChain->resize());
    auto* vk = static_cast<VulkanSwapChain*>(swapChain.get());
    swapChain->setVsyncEnabled(false);
    if (vk->immediatePresentModeSupported) {
        EXPECT_TRUE(swapChain->needsResize());
        ASSERT_TRUE(swapChain->resize());
        EXPECT_FALSE(swapChain->isVsyncEnabled());
        EXPECT_EQ(vk->createdPresentMode, VK_PRESENT_MODE_IMMEDIATE_KHR);
        rebuildPerImageObjects();
        presentFrames(10);
        swapChain->setVsyncEnabled(true);
        EXPECT_TRUE(swapChain->needsResize());
    } else {
        EXPECT_FALSE(swapChain->needsResize()) << "FIFO stays without IMMEDIATE";
        EXPECT_TRUE(swapChain->isVsyncEnabled());
    }
}

TEST(SwapChainImageCount, StaysWithinTheSurfaceLimits) {
    // The cases cover a 0 third argument (3 gives 2), a first argument below the second (2 gives
    // 3), one within range (3 stays 3) and one above the third (9 gives 8).
    EXPECT_EQ(VulkanSwapChain::clampImageCount(3, 2, 0), 2u) << "a maximum of 0 makes the minimum the bound";
    EXPECT_EQ(VulkanSwapChain::clampImageCount(2, 3, 8), 3u);
    EXPECT_EQ(VulkanSwapChain::clampImageCount(3, 2, 8), 3u);
    EXPECT_EQ(VulkanSwapChain::clampImageCount(9, 2, 8), 8u);
}

}  // namespace
}  // namespace brevin::testing
