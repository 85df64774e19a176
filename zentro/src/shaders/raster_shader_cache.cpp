/*
 * Compiles specialised raster pipelines in the background and stores them by description hash.
 * submit queues each description only once. Compilation threads pop the queue, and each builds a
 * RasterShader, which specialises prebuilt SPIR-V modules with the description's words as
 * constants before making a pipeline. Pipelines that compile are published to shaderMap under
 * shaderMutex, and draws without one fall back to the uber pipelines that setup creates. busyCount
 * and idleCondition let callers wait until the workers go idle.
 */
#include "zentro/shaders/raster_shader_cache.h"

#include <cstdio>

#include "signalstack/signal_stack.h"
#include "zentro/base/thread.h"

#include "RasterPSSpecConstant.frag.spirv.h"
#include "RasterPSSpecConstantFlat.frag.spirv.h"
#include "RasterPSSpecConstantFlatMS.frag.spirv.h"
#include "RasterPSSpecConstantMS.frag.spirv.h"
#include "RasterVSSpecConstant.vert.spirv.h"
#include "RasterVSSpecConstantFlat.vert.spirv.h"

namespace Zentro {

void OptimizerCacheSPIRV::initialize() {
    // Six prebuilt modules are parsed: vertex smooth and flat, and pixel variants covering smooth
    // or flat, with or without multisampling. setup calls this only for SPIR-V, before
    // RasterShader reads any of them.
    vertex.parse(RasterVSSpecConstantBlobSPIRV, RasterVSSpecConstantBlobSPIRV_size);
    vertexFlat.parse(RasterVSSpecConstantFlatBlobSPIRV, RasterVSSpecConstantFlatBlobSPIRV_size);
    pixel.parse(RasterPSSpecConstantBlobSPIRV, RasterPSSpecConstantBlobSPIRV_size);
    pixelMS.parse(RasterPSSpecConstantMSBlobSPIRV, RasterPSSpecConstantMSBlobSPIRV_size);
    pixelFlat.parse(RasterPSSpecConstantFlatBlobSPIRV, RasterPSSpecConstantFlatBlobSPIRV_size);
    pixelFlatMS.parse(RasterPSSpecConstantFlatMSBlobSPIRV, RasterPSSpecConstantFlatMSBlobSPIRV_size);
}

RasterShader::RasterShader(brevin::RenderDevice* device, const ShaderDescription& description,
                           const brevin::RenderPipelineLayout* pipelineLayout, brevin::RenderShaderFormat shaderFormat,
                           const brevin::RenderMultisampling& multisampling, const OptimizerCacheSPIRV* optimizerCache)
    : description(description), device(device) {
    // On an early return, pipeline stays null, and compile treats that as a failed compilation.
    if (shaderFormat != brevin::RenderShaderFormat::SPIRV || optimizerCache == nullptr || pipelineLayout == nullptr) {
        return;
    }
    const bool smooth = (description.flags & RasterBits::kFlagSmoothShading) != 0;
    const bool multisampled = multisampling.sampleCount >= 2;
    const vorsk::Shader& vertexModule = smooth ? optimizerCache->vertex : optimizerCache->vertexFlat;
    const vorsk::Shader& pixelModule = smooth ? (multisampled ? optimizerCache->pixelMS : optimizerCache->pixel)
                                              : (multisampled ? optimizerCache->pixelFlatMS : optimizerCache->pixelFlat);

    // Per-thread scratch, reused by every compilation of the thread.
    thread_local std::vector<vorsk::SpecConstant> constants;
    thread_local std::vector<uint8_t> vertexBytes;
    thread_local std::vector<uint8_t> pixelBytes;
    // Set up once per thread with spec IDs 0–4. Each call then overwrites only the values, in the
    // order omL, omH, ccL, ccH, flags, which the shader modules read by those IDs.
    if (constants.empty()) {
        constants.resize(5);
        for (uint32_t id = 0; id < 5; id++) {
            constants[id].specId = id;
            constants[id].values.resize(1);
        }
    }
    constants[0].values[0] = description.omL;
    constants[1].values[0] = description.omH;
    constants[2].values[0] = description.ccL;
    constants[3].values[0] = description.ccH;
    constants[4].values[0] = description.flags;
    vorsk::Options options;
    options.removeDeadCode = true;
    // The description's values are baked into each module as constants, and dead code is removed.
    // If either stage fails, construction stops with no pipeline.
    if (!vorsk::Optimizer::run(vertexModule, constants.data(), 5, vertexBytes, options) ||
        !vorsk::Optimizer::run(pixelModule, constants.data(), 5, pixelBytes, options)) {
        return;
    }
    // The shader objects are locals of this constructor, and only the resulting pipeline is kept
    // in the member.
    auto vertexShader = device->createShader(vertexBytes.data(), vertexBytes.size(), "VSMain", shaderFormat);
    auto pixelShader = device->createShader(pixelBytes.data(), pixelBytes.size(), "PSMain", shaderFormat);
    if (vertexShader == nullptr || pixelShader == nullptr) {
        return;
    }
    PipelineCreation creation;
    setPipelineFlags(description, creation);
    creation.device = device;
    creation.pipelineLayout = pipelineLayout;
    creation.vertexShader = vertexShader.get();
    creation.pixelShader = pixelShader.get();
    creation.multisampling = multisampling;
    pipeline = createPipeline(creation);
}

RasterShader::~RasterShader() { pipeline.reset(); }

RasterShaderCache::CompilationThread::CompilationThread(RasterShaderCache* cache) : cache(cache) {
    // running is set before the thread starts, so loop sees true on its first check.
    running = true;
    thread = std::thread(&CompilationThread::loop, this);
}

RasterShaderCache::CompilationThread::~CompilationThread() {
    {
        // Under the pending mutex, so a thread between its check and its wait cannot miss it.
        std::lock_guard lock(cache->pendingMutex);
        running = false;
        cache->pendingCondition.notify_all();
    }
    thread.join();
}

void RasterShaderCache::CompilationThread::loop() {
    quorix::signal_stack::prepare_this_thread();
    Thread::setCurrentThreadName("Zentro Shader");
    Thread::setCurrentThreadPriority(Thread::Priority::Lowest);
    // busyCount counts threads that are not parked in the wait. It drops before waiting and rises
    // when work is taken or the thread exits. For example, with 2 threads both waiting it is 0,
    // and once one pops a description it is 1.
    while (running) {
        std::unique_lock lock(cache->pendingMutex);
        cache->busyCount--;
        cache->idleCondition.notify_all();
        cache->pendingCondition.wait(lock, [this] { return !cache->pendingQueue.empty() || !running; });
        // The thread exits only when the queue is empty. A stop request that arrives while items
        // are queued still lets this thread take one more item.
        if (cache->pendingQueue.empty()) {
            cache->busyCount++;
            return;
        }
        cache->busyCount++;
        const ShaderDescription description = cache->pendingQueue.front();
        cache->pendingQueue.pop_front();
        // The lock is released before compiling, so submit and other workers are not blocked
        // during a long compilation.
        lock.unlock();
        cache->compile(description);
    }
}

void RasterShaderCache::compile(const ShaderDescription& description) {
    const RasterShaderUber* uberSet = uber.get();
    auto shader = std::make_unique<RasterShader>(device, description,
                                                 uberSet != nullptr ? uberSet->pipelineLayout.get() : nullptr,
                                                 shaderFormat, multisampling, optimizerCache.get());
    // Counts every attempt, including ones that fail.
    compilations++;
    if (shader->pipeline == nullptr) {
        // A failed compilation is dropped: its draws stay on the uber pipeline, and the
        // description stays submitted so it is not retried every frame.
        std::fprintf(stderr, "[zentro] A specialised raster shader could not be created; its draws keep the uber "
                             "pipeline.\n");
        return;
    }
    std::lock_guard lock(shaderMutex);
    // A later description with the same hash replaces the stored shader.
    shaderMap[description.hash()] = std::move(shader);
}

RasterShaderCache::RasterShaderCache(uint32_t threadCount, uint32_t uberThreadCount)
    : threadCount(threadCount), uberThreadCount(uberThreadCount) {
    // Starts at the thread count because each thread decrements it once before its first wait.
    busyCount = int32_t(threadCount);
    optimizerCache = std::make_unique<OptimizerCacheSPIRV>();
    for (uint32_t i = 0; i < threadCount; i++) {
        compilationThreads.push_back(std::make_unique<CompilationThread>(this));
    }
}

RasterShaderCache::~RasterShaderCache() {
    // Clearing the threads joins each one first, so no compile is still running when the map,
    // optimizer cache and uber below are released.
    compilationThreads.clear();
    {
        std::lock_guard lock(shaderMutex);
        shaderMap.clear();
    }
    submittedSet.clear();
    pendingQueue.clear();
    optimizerCache.reset();
    uber.reset();
}

void RasterShaderCache::setup(brevin::RenderDevice* device_, brevin::RenderShaderFormat shaderFormat_,
                              const ShaderLibrary* shaderLibrary, const brevin::RenderMultisampling& multisampling_) {
    device = device_;
    shaderFormat = shaderFormat_;
    multisampling = multisampling_;
    // The old uber is destroyed first, which joins its pipeline threads, before a new one with the
    // new device and format is built.
    uber.reset();
    uber = std::make_unique<RasterShaderUber>(device, shaderFormat, multisampling, shaderLibrary,
                                              std::max(uberThreadCount, 1u), onUberPipelinesMade);
    usesHDR = shaderLibrary->usesHDR;
    if (shaderFormat == brevin::RenderShaderFormat::SPIRV) {
        optimizerCache->initialize();
    }
}

void RasterShaderCache::submit(const ShaderDescription& description) {
    if (((description.omH >> RasterBits::kCycleTypeShift) & 3u) == 3u) {
        // Fill-mode draws are clears; they never need a raster shader.
        return;
    }
    {
        std::lock_guard lock(submissionMutex);
        // operator[] inserts false for a new hash, so only the first submission of a description
        // goes to the queue. Later ones return here until destroyAll clears the set.
        bool& submitted = submittedSet[description.hash()];
        if (submitted) {
            return;
        }
        submitted = true;
    }
    {
        std::lock_guard lock(pendingMutex);
        pendingQueue.push_back(description);
    }
    // Notified after the pending lock is released, so a woken worker can take it right away.
    pendingCondition.notify_all();
}

RasterShader* RasterShaderCache::getGPUShader(const ShaderDescription& description) {
    std::lock_guard lock(shaderMutex);
    auto it = shaderMap.find(description.hash());
    // The returned pointer is owned by shaderMap and stays valid until destroyAll or the cache's
    // destructor clears the map.
    return it != shaderMap.end() ? it->second.get() : nullptr;
}

uint32_t RasterShaderCache::shaderCount() {
    std::lock_guard lock(shaderMutex);
    return uint32_t(shaderMap.size());
}

void RasterShaderCache::waitForAll() {
    std::unique_lock lock(pendingMutex);
    // Queued descriptions are dropped without being compiled, and they stay marked as submitted.
    // The call then waits only for compilations already running.
    std::deque<ShaderDescription>().swap(pendingQueue);
    idleCondition.wait(lock, [this] { return busyCount <= 0; });
}

void RasterShaderCache::waitForQueue() {
    std::unique_lock lock(pendingMutex);
    // Waits until every queued description has been taken and finished. Workers notify
    // idleCondition each time they return to waiting.
    idleCondition.wait(lock, [this] { return pendingQueue.empty() && busyCount <= 0; });
}

// Clears compiled shaders and the submitted marks, so the same descriptions can be submitted and
// compiled again. The queue and the threads are left as they are.
void RasterShaderCache::destroyAll() {
    {
        std::lock_guard lock(shaderMutex);
        shaderMap.clear();
    }
    std::lock_guard lock(submissionMutex);
    submittedSet.clear();
}

} // namespace Zentro
