/*
 * Moves CPU-side data into GPU buffers in three stages. submit replaces the upload list under
 * uploadMutex, creates or grows each upload and default buffer pair, and wakes a worker thread.
 * The worker copies each upload's element range into the mapped upload buffer and then clears
 * uploadsPending; wait blocks until that happens. The three commandList methods then record write
 * barriers, upload-to-default copies of the same ranges, and read barriers. The recorded copy
 * reads what the worker wrote, so wait must return before it runs. Uploads that are invalid or
 * lack either buffer are skipped at every stage.
 */
#include "zentro/render/buffer_uploader.h"

#include <cstdio>
#include <cstring>

#include "signalstack/signal_stack.h"
#include "zentro/base/thread.h"

namespace Zentro {

namespace {

// These are the barrier access flags: write before the copy, read after it.
constexpr uint32_t kAccessRead = 1;
constexpr uint32_t kAccessWrite = 2;

uint64_t grownSize(uint64_t required) {
    // Grows by half, with a floor of 256 below a required size of 171, then rounds up to a
    // multiple of 256. For example, 1000 gives 1500 and then 1536; 100 gives 256.
    uint64_t size = (3 * required > 511) ? required * 3 / 2 : 256;
    return (size + 255) & ~uint64_t(255);
}

} // namespace

BufferUploader::BufferUploader(brevin::RenderDevice*) {
    // Set before the thread starts, so a destructor that follows at once still stops it.
    threadRunning = true;
    thread = std::make_unique<std::thread>(&BufferUploader::threadLoop, this);
}

// Clearing the flag under uploadMutex means a worker blocked in wait sees it once woken. join
// waits for any batch already in progress.
BufferUploader::~BufferUploader() {
    {
        std::lock_guard lock(uploadMutex);
        threadRunning = false;
    }
    uploadCondition.notify_all();
    thread->join();
    thread.reset();
    uploads.clear();
}

void BufferUploader::submit(RenderWorker* worker, const std::vector<Upload>& newUploads) {
    {
        std::lock_guard lock(uploadMutex);
        // Buffers are rebuilt while the lock is still held, so the worker never starts a batch
        // against buffers that have not been resized. uploadsPending is set last.
        uploads = newUploads;
        updateResources(worker->device);
        uploadsPending = true;
    }
    uploadCondition.notify_all();
}

void BufferUploader::updateResources(brevin::RenderDevice* device) {
    for (Upload& upload : uploads) {
        BufferPair& pair = *upload.bufferPair;
        // The buffer must hold everything from element 0 to end, not just the changed range. For
        // example, end 100 with stride 16 requires 1600 bytes, which grows to 2560.
        const uint64_t required = upload.end * upload.stride;
        // An invalid upload keeps an existing buffer even if it is too small.
        const bool rebuild = pair.defaultBuffer == nullptr || (upload.valid() && pair.allocatedSize < required);
        if (!rebuild) {
            continue;
        }
        // The old views refer to the buffer being replaced.
        pair.formattedViews.clear();
        const uint64_t size = grownSize(required);
        pair.allocatedSize = size;
        pair.uploadBuffer = device->createBuffer(brevin::RenderBufferDesc::UploadBuffer(size));
        pair.defaultBuffer = device->createBuffer(brevin::RenderBufferDesc::DefaultBuffer(size, upload.usageFlags));
        if (pair.uploadBuffer == nullptr || pair.defaultBuffer == nullptr) {
            // Mended: an upload must never write through a buffer that does not exist.
            std::fprintf(stderr, "[zentro] A %llu-byte upload buffer could not be created; the upload is skipped.\n",
                         (unsigned long long)size);
            pair.uploadBuffer.reset();
            pair.defaultBuffer.reset();
            pair.allocatedSize = 0;
            continue;
        }
        pair.formattedViews.reserve(upload.formats.size());
        for (brevin::RenderFormat format : upload.formats) {
            pair.formattedViews.push_back(pair.defaultBuffer->createBufferFormattedView(format));
        }
        // New buffers have no earlier content.
        upload.begin = 0;
    }
}

bool BufferUploader::recordable(const Upload& upload) {
    return upload.valid() && upload.bufferPair->uploadBuffer != nullptr && upload.bufferPair->defaultBuffer != nullptr;
}

void BufferUploader::threadLoop() {
    quorix::signal_stack::prepare_this_thread();
    Thread::setCurrentThreadName("Zentro Buffer");
    while (threadRunning) {
        std::unique_lock lock(uploadMutex);
        // The predicate guards against spurious wakeups; the thread wakes only to stop or for a
        // new batch.
        uploadCondition.wait(lock, [this] { return !threadRunning || uploadsPending; });
        // When stopping, the uploads are skipped, but pending is still cleared and waiters are
        // notified so wait does not block forever.
        if (threadRunning) {
            for (const Upload& upload : uploads) {
                threadUpload(upload);
            }
        }
        {
            std::lock_guard idleLock(idleMutex);
            uploadsPending = false;
        }
        idleCondition.notify_all();
    }
}

void BufferUploader::threadUpload(const Upload& upload) {
    if (!recordable(upload)) {
        return;
    }
    const uint64_t offset = upload.begin * upload.stride;
    const uint64_t size = (upload.end - upload.begin) * upload.stride;
    brevin::RenderBuffer* buffer = upload.bufferPair->uploadBuffer.get();
    auto* mapped = static_cast<uint8_t*>(buffer->map());
    if (mapped == nullptr) {
        std::fprintf(stderr, "[zentro] An upload buffer could not be mapped; the upload is skipped.\n");
        return;
    }
    // Source and destination use the same byte offset because data is indexed from element 0.
    std::memcpy(mapped + offset, static_cast<const uint8_t*>(upload.data) + offset, size);
    const brevin::RenderRange written{offset, offset + size};
    // Passing the written range tells the device which bytes changed.
    buffer->unmap(0, &written);
}

void BufferUploader::commandListBeforeBarriers(RenderWorker* worker) {
    // The thread_local vector keeps its capacity between calls and is cleared each time.
    thread_local std::vector<brevin::RenderBufferBarrier> barriers;
    barriers.clear();
    for (const Upload& upload : uploads) {
        if (recordable(upload)) {
            barriers.push_back({upload.bufferPair->defaultBuffer.get(), kAccessWrite});
        }
    }
    if (!barriers.empty()) {
        worker->commandList->barriers(brevin::RenderBarrierStage::COPY, barriers.data(), uint32_t(barriers.size()),
                                      nullptr, 0);
    }
}

void BufferUploader::commandListCopyResources(RenderWorker* worker) {
    for (const Upload& upload : uploads) {
        if (!recordable(upload)) {
            continue;
        }
        const uint64_t offset = upload.begin * upload.stride;
        const uint64_t size = (upload.end - upload.begin) * upload.stride;
        // The copy goes into the default buffer from the upload buffer over the same byte range
        // the worker filled.
        worker->commandList->copyBufferRegion({upload.bufferPair->defaultBuffer.get(), offset},
                                              {upload.bufferPair->uploadBuffer.get(), offset}, size);
    }
}

void BufferUploader::commandListAfterBarriers(RenderWorker* worker) {
    thread_local std::vector<brevin::RenderBufferBarrier> barriers;
    barriers.clear();
    for (const Upload& upload : uploads) {
        if (recordable(upload)) {
            barriers.push_back({upload.bufferPair->defaultBuffer.get(), kAccessRead});
        }
    }
    if (!barriers.empty()) {
        // After the copy, the buffers are made readable to the graphics, compute and copy stages.
        worker->commandList->barriers(brevin::RenderBarrierStage::GRAPHICS | brevin::RenderBarrierStage::COMPUTE |
                                          brevin::RenderBarrierStage::COPY,
                                      barriers.data(), uint32_t(barriers.size()), nullptr, 0);
    }
}

// Returns at once if no batch is pending.
void BufferUploader::wait() {
    std::unique_lock lock(idleMutex);
    idleCondition.wait(lock, [this] { return !uploadsPending; });
}

} // namespace Zentro
