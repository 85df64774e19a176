// A device for the renderer's benchmarks: the Vulkan interface without validation (its checks
// would dominate the timings), one graphics worker and the shader library.
#pragma once

#include <brevin_vulkan.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "zentro/base/render_worker.h"
#include "zentro/shaders/shader_library.h"

namespace Zentro::bench {

// Owns the objects every benchmark shares; members are declared in the order the constructor
// creates them.
struct BenchDevice {
    std::unique_ptr<brevin::RenderInterface> renderInterface;
    std::unique_ptr<brevin::RenderDevice> device;
    std::unique_ptr<RenderWorker> worker;
    std::unique_ptr<ShaderLibrary> library;

    BenchDevice() {
        brevin::VulkanDebugOptions options;
        options.validation = false;
        renderInterface = brevin::CreateVulkanInterface(nullptr, options);
        // The assignment sits inside the condition, so createDevice is only tried once an
        // interface exists; either failure ends the process with status 1.
        if (renderInterface == nullptr || (device = renderInterface->createDevice("")) == nullptr) {
            std::fprintf(stderr, "No Vulkan device for the benchmark.\n");
            std::exit(1);
        }
        worker = std::make_unique<RenderWorker>(device.get(), "Bench Graphics", brevin::RenderCommandListType::GRAPHICS);
        library = std::make_unique<ShaderLibrary>(false, false);
        library->setupCommonShaders(renderInterface.get(), device.get());
        library->setupMultisamplingShaders(renderInterface.get(), device.get(), brevin::RenderMultisampling());
    }
    // Releases in reverse creation order, so the library and worker go before the device they were
    // built with, and the device before its interface.
    ~BenchDevice() {
        library.reset();
        worker.reset();
        device.reset();
        renderInterface.reset();
    }
};

// Function-local static: built on the first call, shared by later calls and destroyed at program
// exit.
inline BenchDevice& benchDevice() {
    static BenchDevice device;
    return device;
}

} // namespace Zentro::bench
