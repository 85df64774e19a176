/*
 * Implements the shared validation log and the DeviceTest fixture. SetUp creates an interface with
 * the validation layer, whose error callback appends to the log, then a device, a graphics queue
 * and a fence. TearDown releases them and turns each logged message into a test failure.
 */
#include "test_support.h"

namespace brevin::testing {

void ValidationLog::add(const char* message) {
    // add and take lock the same mutex, so a message cannot be appended while take moves the list
    // out.
    std::lock_guard lock(mutex);
    errors.emplace_back(message);
}

std::vector<std::string> ValidationLog::take() {
    std::lock_guard lock(mutex);
    return std::move(errors);
}

// A window set by a derived fixture before SetUp gives a window-capable interface; otherwise the
// window is null.
void DeviceTest::SetUp() {
    VulkanDebugOptions options;
    options.validation = true;
    auto log = validation;
    options.onError = [log](const char* message) { log->add(message); };
    renderInterface = CreateVulkanInterface(window, options);
    ASSERT_NE(renderInterface, nullptr);
    device = renderInterface->createDevice("");
    ASSERT_NE(device, nullptr);
    queue = device->createCommandQueue(RenderCommandListType::GRAPHICS);
    fence = device->createCommandFence();
    ASSERT_NE(fence, nullptr);
}

void DeviceTest::TearDown() {
    fence.reset();
    queue.reset();
    device.reset();
    renderInterface.reset();
    // Messages are collected only after the device and interface are destroyed, so errors reported
    // during destruction also fail the test.
    for (const std::string& error : validation->take()) {
        ADD_FAILURE() << "Vulkan validation error: " << error;
    }
}

// Takes SPIR-V bytes with entry point main.
std::unique_ptr<RenderShader> DeviceTest::shader(const unsigned char* data, size_t size) {
    return device->createShader(data, size, "main", RenderShaderFormat::SPIRV);
}

}  // namespace brevin::testing
