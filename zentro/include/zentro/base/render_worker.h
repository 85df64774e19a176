// One stream of GPU work: a command queue of one type, its single command list and a fence.
// Every submission is waited for before the list is begun again, so a worker never has more
// than one submission in flight; overlap comes from several workers on several threads. A
// worker belongs to one thread at a time.
#pragma once

#include <memory>
#include <string>

#include <brevin/brevin.h>

namespace Zentro {

struct RenderWorker {
    brevin::RenderDevice* device = nullptr;
    std::string name;
    std::unique_ptr<brevin::RenderCommandQueue> commandQueue;
    std::unique_ptr<brevin::RenderCommandList> commandList;
    std::unique_ptr<brevin::RenderCommandFence> commandFence;

    RenderWorker(brevin::RenderDevice* device, const std::string& name, brevin::RenderCommandListType type);
    // Fence first, then the list, then the queue.
    ~RenderWorker();
    RenderWorker(const RenderWorker&) = delete;
    RenderWorker& operator=(const RenderWorker&) = delete;

    // Submits the list with no semaphores, signalling the fence. A submission the device refuses
    // is reported here, and the following wait returns at once.
    void execute();
    void wait();
};

// Begins the worker's list on construction; ends, submits and waits on destruction.
struct RenderWorkerExecution {
    RenderWorker* worker;

    explicit RenderWorkerExecution(RenderWorker* worker);
    ~RenderWorkerExecution();
    RenderWorkerExecution(const RenderWorkerExecution&) = delete;
    RenderWorkerExecution& operator=(const RenderWorkerExecution&) = delete;
};

} // namespace Zentro
