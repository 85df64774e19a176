/*
 * Wraps a command queue, its command list and a fence under one name. RenderWorkerExecution
 * brackets recording: it begins the list when made, and when destroyed it ends the list, submits
 * it with the fence and waits on that fence, so the work is waited for by the time the scope
 * closes.
 */
#include "zentro/base/render_worker.h"

#include <cstdio>

namespace Zentro {

RenderWorker::RenderWorker(brevin::RenderDevice* device_, const std::string& name_, brevin::RenderCommandListType type)
    : device(device_), name(name_) {
    commandQueue = device->createCommandQueue(type);
    commandList = commandQueue->createCommandList();
    commandFence = device->createCommandFence();
}

RenderWorker::~RenderWorker() {
    // Released in the reverse order of their creation in the constructor.
    commandFence.reset();
    commandList.reset();
    commandQueue.reset();
}

void RenderWorker::execute() {
    const brevin::RenderCommandList* lists[] = {commandList.get()};
    if (!commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, commandFence.get())) {
        std::fprintf(stderr, "[zentro] The render worker \"%s\" could not submit its commands.\n", name.c_str());
    }
}

void RenderWorker::wait() { commandQueue->waitForCommandFence(commandFence.get()); }

RenderWorkerExecution::RenderWorkerExecution(RenderWorker* worker_) : worker(worker_) { worker->commandList->begin(); }

RenderWorkerExecution::~RenderWorkerExecution() {
    worker->commandList->end();
    worker->execute();
    worker->wait();
}

} // namespace Zentro
