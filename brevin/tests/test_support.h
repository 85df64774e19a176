// Shared fixture of the brevin tests: a real Vulkan device (lavapipe in CI) with the validation
// layer on; any validation error fails the test that caused it.
#pragma once

#include <brevin_vulkan.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brevin::testing {

struct ValidationLog {
    std::mutex mutex;
    std::vector<std::string> errors;
    void add(const char* message);
    std::vector<std::string> take();
};

// Interface and device with validation, or a failed assertion. The interface is made for
// `window` when a fixture has set one before SetUp (for a swap chain), else for no window.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    VulkanDevice& vulkanDevice() { return *static_cast<VulkanDevice*>(device.get()); }
    // Records, submits and waits for a one-off command list.
    template <typename Record>
    void submitAndWait(Record&& record) {
        auto list = queue->createCommandList();
        ASSERT_NE(list, nullptr);
        list->begin();
        record(*list);
        list->end();
        const RenderCommandList* lists[] = {list.get()};
        ASSERT_TRUE(queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get()));
        ASSERT_TRUE(queue->waitForCommandFence(fence.get()));
    }
    std::unique_ptr<RenderShader> shader(const unsigned char* data, size_t size);

    std::shared_ptr<ValidationLog> validation = std::make_shared<ValidationLog>();
    SDL_Window* window = nullptr;
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandFence> fence;
};

// Runs fn with stderr captured; returns what it printed.
template <typename Fn>
std::string captureStderr(Fn&& fn) {
    ::testing::internal::CaptureStderr();
    fn();
    return ::testing::internal::GetCapturedStderr();
}

}  // namespace brevin::testing
