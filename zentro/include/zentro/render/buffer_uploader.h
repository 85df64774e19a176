// The one way CPU arrays reach GPU buffers. The caller submits a list of uploads; on the
// caller's thread the uploader makes sure every destination is large enough, then its own
// "Zentro Buffer" thread copies the bytes into host-visible staging buffers while the caller
// records the barriers and buffer copies on a worker's list. The caller waits for the thread
// before it executes the list, and must not touch the source arrays until then.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <brevin/brevin.h>

#include "zentro/base/render_worker.h"

namespace Zentro {

// An upload destination, kept by its owner across frames; its buffers only grow.
struct BufferPair {
    std::unique_ptr<brevin::RenderBuffer> uploadBuffer;
    std::unique_ptr<brevin::RenderBuffer> defaultBuffer;
    std::vector<std::unique_ptr<brevin::RenderBufferFormattedView>> formattedViews;
    uint64_t allocatedSize = 0;

    // Views first, then the two buffers.
    ~BufferPair() {
        formattedViews.clear();
        defaultBuffer.reset();
        uploadBuffer.reset();
    }
};

class BufferUploader {
public:
    struct Upload {
        const void* data = nullptr;      // element 0 of the source array
        uint64_t begin = 0;              // element range, end exclusive
        uint64_t end = 0;
        uint64_t stride = 0;             // bytes per element; offsets match in source and buffers
        uint32_t usageFlags = 0;         // brevin buffer usage of a new default buffer
        std::vector<brevin::RenderFormat> formats; // one formatted view each
        BufferPair* bufferPair = nullptr;

        bool valid() const { return data != nullptr && begin < end; }
    };

    explicit BufferUploader(brevin::RenderDevice* device);
    ~BufferUploader();
    BufferUploader(const BufferUploader&) = delete;
    BufferUploader& operator=(const BufferUploader&) = delete;

    // Blocks while the thread copies a previous list. Buffers are created with the worker's
    // device; a destination whose buffers cannot be created is skipped with one line.
    void submit(RenderWorker* worker, const std::vector<Upload>& uploads);
    // Recorded in this order, with every uploader of one list: all before-barriers, then all
    // copies, then all after-barriers.
    void commandListBeforeBarriers(RenderWorker* worker);
    void commandListCopyResources(RenderWorker* worker);
    void commandListAfterBarriers(RenderWorker* worker);
    // Returns once the copies of the last submit are done.
    void wait();

private:
    void threadLoop();
    void threadUpload(const Upload& upload);
    void updateResources(brevin::RenderDevice* device);
    // An upload the uploader will copy: valid and with both buffers present.
    static bool recordable(const Upload& upload);

    std::unique_ptr<std::thread> thread;
    std::atomic<bool> threadRunning{false};
    std::atomic<bool> uploadsPending{false};
    std::mutex uploadMutex;
    std::mutex idleMutex;
    std::condition_variable uploadCondition;
    std::condition_variable idleCondition;
    std::vector<Upload> uploads; // guarded by uploadMutex while the thread copies
};

} // namespace Zentro
