// The device objects the State and the render thread draw with, made alike by the GPU tests and
// benchmarks that run display lists through both: the shader library, the raster shader cache,
// the texture cache with its two workers, and the State's and the render thread's uploaders.
#pragma once

#include <memory>

#include <brevin/brevin.h>

#include "zentro/base/render_worker.h"
#include "zentro/render/buffer_uploader.h"
#include "zentro/render/present_queue.h"
#include "zentro/render/shared_queue_resources.h"
#include "zentro/render/workload_queue.h"
#include "zentro/shaders/raster_shader_cache.h"
#include "zentro/shaders/shader_library.h"
#include "zentro/state/state.h"
#include "zentro/textures/texture_cache.h"

namespace Zentro::testing {

struct RenderSide {
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RasterShaderCache> shaders;
    std::unique_ptr<RenderWorker> direct, copy;
    std::unique_ptr<TextureCache> textures;
    std::unique_ptr<BufferUploader> stateUploaders[3];
    std::unique_ptr<BufferUploader> workloadUploaders[3];

    // False when the shader library cannot be set up on the device.
    bool create(brevin::RenderInterface* renderInterface, brevin::RenderDevice* device,
                const brevin::RenderMultisampling& multisampling = brevin::RenderMultisampling(),
                bool hardwareResolve = false) {
        library = std::make_unique<ShaderLibrary>(false, hardwareResolve);
        if (!library->setupCommonShaders(renderInterface, device) ||
            !library->setupMultisamplingShaders(renderInterface, device, multisampling)) {
            return false;
        }
        shaders = std::make_unique<RasterShaderCache>(2, 2);
        shaders->setup(device, brevin::RenderShaderFormat::SPIRV, library.get(), multisampling);
        direct = std::make_unique<RenderWorker>(device, "Texture Direct", brevin::RenderCommandListType::GRAPHICS);
        copy = std::make_unique<RenderWorker>(device, "Texture Copy", brevin::RenderCommandListType::COPY);
        textures = std::make_unique<TextureCache>(direct.get(), copy.get(), 1, library.get());
        for (auto& uploader : stateUploaders) uploader = std::make_unique<BufferUploader>(device);
        for (auto& uploader : workloadUploaders) uploader = std::make_unique<BufferUploader>(device);
        return true;
    }

    // The State's external objects: the console's `base` with these and the given ones.
    State::External stateExternal(State::External base, brevin::RenderDevice* device, RenderWorker* framebufferWorker,
                                  UserConfiguration* user, PresentQueue* presents) const {
        base.userConfig = user;
        base.presentQueue = presents;
        base.device = device;
        base.framebufferWorker = framebufferWorker;
        base.shaderLibrary = library.get();
        base.textureCache = textures.get();
        base.rasterShaderCache = shaders.get();
        base.drawDataUploader = stateUploaders[0].get();
        base.transformUploader = stateUploaders[1].get();
        base.tileUploader = stateUploaders[2].get();
        return base;
    }

    // The render thread's external objects for a Vulkan device.
    WorkloadQueue::External workloadExternal(brevin::RenderDevice* device, RenderWorker* workloadWorker,
                                             PresentQueue* presents, SharedQueueResources* shared) const {
        WorkloadQueue::External external;
        external.device = device;
        external.workloadGraphicsWorker = workloadWorker;
        for (int i = 0; i < 3; i++) external.workloadUploaders[i] = workloadUploaders[i].get();
        external.presentQueue = presents;
        external.sharedQueueResources = shared;
        external.rasterShaderCache = shaders.get();
        external.textureCache = textures.get();
        external.shaderLibrary = library.get();
        external.graphicsAPI = uint32_t(UserConfiguration::GraphicsAPI::Vulkan);
        return external;
    }

    // Once the State and the render thread that use them are gone.
    void release() {
        for (auto& uploader : stateUploaders) uploader.reset();
        for (auto& uploader : workloadUploaders) uploader.reset();
        textures.reset();
        shaders.reset();
        copy.reset();
        direct.reset();
        library.reset();
    }
};

} // namespace Zentro::testing
