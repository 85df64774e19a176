// What the tests that present share: a window under the virtual X server, the Vulkan device on
// it with validation messages collected, a graphics worker and a two-image swap chain.
#pragma once

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <memory>
#include <string>

#include "gpu_test_support.h"
#include "quorix_test/x11_window.h"
#include "zentro/base/render_worker.h"

namespace Zentro::testing {

class SwapChainTest : public ::testing::Test {
protected:
    // Call from SetUp through ASSERT_NO_FATAL_FAILURE.
    void openSwapChain(const char* title, int width, int height) {
        ASSERT_EQ(quorix_test::start_x11_video(), "");
        ASSERT_EQ(quorix_test::create_window(title, width, height, SDL_WINDOW_VULKAN, window), "");
        brevin::VulkanDebugOptions options;
        options.validation = true;
        auto log = validation;
        options.onError = [log](const char* message) { log->add(message); };
        renderInterface = brevin::CreateVulkanInterface(window, options);
        ASSERT_NE(renderInterface, nullptr);
        device = renderInterface->createDevice("");
        ASSERT_NE(device, nullptr);
        worker = std::make_unique<RenderWorker>(device.get(), "Present Graphics", brevin::RenderCommandListType::GRAPHICS);
        brevin::RenderSwapChainDesc desc;
        desc.window = window;
        desc.format = brevin::RenderFormat::B8G8R8A8_UNORM;
        desc.imageCount = 2;
        swapChain = worker->commandQueue->createSwapChain(desc);
        ASSERT_NE(swapChain, nullptr);
    }

    // Call last from TearDown, once everything made on the device is released.
    void closeSwapChain() {
        swapChain.reset();
        worker.reset();
        device.reset();
        renderInterface.reset();
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
        for (const std::string& error : validation->take()) {
            ADD_FAILURE() << "Vulkan validation error: " << error;
        }
    }

    std::shared_ptr<brevin::testing::ValidationLog> validation = std::make_shared<brevin::testing::ValidationLog>();
    SDL_Window* window = nullptr;
    std::unique_ptr<brevin::RenderInterface> renderInterface;
    std::unique_ptr<brevin::RenderDevice> device;
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<brevin::RenderSwapChain> swapChain;
};

} // namespace Zentro::testing
