// The specialised raster shaders: every distinct shader description submitted at the end of a
// frame is compiled once, in the background on "Zentro Shader" threads, into a pipeline whose
// shaders have the description folded in as constants by the vorsk respecialiser. The
// framebuffer renderer asks for a draw's specialised pipeline and draws through the uber set
// while none exists; draws never wait for a compilation.
//
// Threads: the interpreter's thread submits, the render thread reads shaders, the compilation
// threads compile, the application's thread sets up and tears down. Locks are never nested:
// the submission mutex guards the submitted set, the pending mutex the queue, the busy count and
// the condition variable, the shader mutex the shader map.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <brevin/brevin.h>
#include <vorsk/vorsk.h>

#include "zentro/base/draw_call.h"
#include "zentro/shaders/raster_shader.h"
#include "zentro/shaders/shader_library.h"

namespace Zentro {

// The six specialisable raster modules, parsed once and only read afterwards.
class OptimizerCacheSPIRV {
public:
    void initialize();

    vorsk::Shader vertex;          // RasterVSSpecConstant: smooth shading
    vorsk::Shader vertexFlat;      // RasterVSSpecConstantFlat
    vorsk::Shader pixel;           // RasterPSSpecConstant
    vorsk::Shader pixelMS;         // RasterPSSpecConstantMS
    vorsk::Shader pixelFlat;       // RasterPSSpecConstantFlat
    vorsk::Shader pixelFlatMS;     // RasterPSSpecConstantFlatMS
};

class RasterShaderCache {
public:
    // Starts `threadCount` compilation threads at once; they sleep until the first submission.
    RasterShaderCache(uint32_t threadCount, uint32_t uberThreadCount);
    ~RasterShaderCache();
    RasterShaderCache(const RasterShaderCache&) = delete;
    RasterShaderCache& operator=(const RasterShaderCache&) = delete;

    // Builds a new uber set (destroying the previous one) and parses the specialisable modules.
    // Called after device creation and again, after waitForAll and destroyAll, when the
    // multisampling setting changes.
    void setup(brevin::RenderDevice* device, brevin::RenderShaderFormat shaderFormat, const ShaderLibrary* shaderLibrary,
               const brevin::RenderMultisampling& multisampling);
    // Runs once per uber set built by later setups, as RasterShaderUber's onPipelinesMade.
    std::function<void()> onUberPipelinesMade;
    // Queues a description once per hash until destroyAll. Fill-mode draws are never submitted.
    void submit(const ShaderDescription& description);
    // The finished specialised shader of a description, or null.
    RasterShader* getGPUShader(const ShaderDescription& description);
    RasterShaderUber* getGPUShaderUber() const { return uber.get(); }
    uint32_t shaderCount();
    // Drops every pending description (they stay marked as submitted), then waits until no
    // compilation thread is busy.
    void waitForAll();
    // Waits until every queued description has been compiled (nothing is dropped).
    void waitForQueue();
    void destroyAll();
    // Compilations run since construction, failed ones included.
    uint64_t compilationCount() const { return compilations.load(); }

private:
    struct CompilationThread {
        RasterShaderCache* cache = nullptr;
        std::thread thread;
        std::atomic<bool> running{false};

        explicit CompilationThread(RasterShaderCache* cache);
        ~CompilationThread();
        void loop();
    };

    void compile(const ShaderDescription& description);

    brevin::RenderDevice* device = nullptr;
    std::unique_ptr<RasterShaderUber> uber;
    std::unique_ptr<OptimizerCacheSPIRV> optimizerCache;
    std::mutex submissionMutex;
    std::unordered_map<uint64_t, bool> submittedSet;
    std::deque<ShaderDescription> pendingQueue;
    std::mutex pendingMutex;
    int32_t busyCount = 0;
    std::condition_variable pendingCondition;
    std::condition_variable idleCondition;
    std::mutex shaderMutex;
    std::unordered_map<uint64_t, std::unique_ptr<RasterShader>> shaderMap;
    std::vector<std::unique_ptr<CompilationThread>> compilationThreads;
    uint32_t threadCount = 0;
    uint32_t uberThreadCount = 0;
    brevin::RenderShaderFormat shaderFormat = brevin::RenderShaderFormat::UNKNOWN;
    brevin::RenderMultisampling multisampling;
    bool usesHDR = false;
    std::atomic<uint64_t> compilations{0};
};

} // namespace Zentro
