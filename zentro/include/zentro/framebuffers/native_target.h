// A framebuffer's pixels on the GPU in the console's own format (the bytes console RAM holds, in
// console byte order), with the compute passes that convert both ways: RAM bytes are compared
// with the previous native contents on the GPU, decoded into a framebuffer change and counted;
// render targets are encoded into console pixels and copied into host-readable memory. Used by
// the thread that owns its framebuffer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <brevin/brevin.h>

#include "zentro/base/render_worker.h"
#include "zentro/framebuffers/framebuffer_changes.h"
#include "zentro/framebuffers/render_target.h"
#include "zentro/shaders/shader_library.h"

namespace Zentro {

struct NativeTarget {
    struct ReadBuffer {
        std::unique_ptr<brevin::RenderBuffer> buffer;
        std::unique_ptr<brevin::RenderBuffer> uploadBuffer;
        std::unique_ptr<brevin::RenderBufferFormattedView> view;
        std::unique_ptr<brevin::RenderBufferFormattedView> altView;
        std::unique_ptr<brevin::RenderBufferFormattedView> writeView;
        std::unique_ptr<brevin::RenderDescriptorSet> descriptorSet;
        uint32_t size = 0;
        uint8_t viewSiz = 0;
        uint8_t altViewSiz = 0;
        uint8_t writeViewSiz = 0;
    };

    struct WriteBuffer {
        std::unique_ptr<brevin::RenderDescriptorSet> descriptorSet;
        std::unique_ptr<brevin::RenderBuffer> readbackBuffer;
        uint32_t size = 0;
    };

    std::unique_ptr<brevin::RenderBuffer> counterBuffer;
    std::unique_ptr<brevin::RenderBuffer> counterReadback;
    std::unique_ptr<brevin::RenderDescriptorSet> counterDescSet;
    std::vector<ReadBuffer> readBuffers;
    std::vector<WriteBuffer> writeBuffers;
    uint32_t readBufferIndex = 0;
    uint32_t writeBufferIndex = 0;
    uint32_t ramCopyIndex = 0;
    // A depth target drawn above native resolution is written back through this colour copy of
    // its depth words (see copyToNative).
    std::unique_ptr<RenderTarget> depthAsColor;

    static uint32_t getNativeSize(uint32_t width, uint32_t height, uint32_t siz);
    static brevin::RenderFormat getBufferFormat(uint32_t siz);

    // Counts the pixels written into `change` as changed: every pixel without an earlier read
    // this frame or with fullRead, else those that differ (a compared read executes and waits
    // for the worker). 0, with one line, when a buffer cannot be created.
    uint32_t copyFromRAM(RenderWorker* worker, FramebufferChange* change, uint32_t width, uint32_t rowCount,
                         uint32_t rowStart, uint32_t siz, uint32_t fmt, const uint8_t* bytes, bool fullRead,
                         const ShaderLibrary* library);
    // Records the encoding of rows [rowStart, rowEnd) of the target and their copy into the next
    // write buffer. False, with one line, when a buffer cannot be created; nothing is recorded.
    bool copyToNative(RenderWorker* worker, RenderTarget* target, uint32_t width, uint32_t rowStart, uint32_t rowEnd,
                      uint32_t siz, uint32_t fmt, uint32_t ditherPattern, uint32_t ditherRandomSeed,
                      const ShaderLibrary* library);
    // After the worker finished: the n-th call of a frame reads the n-th copyToNative.
    void copyToRAM(uint32_t rowStart, uint32_t rowEnd, uint32_t width, uint32_t siz, uint8_t* dst);
    bool createReadBuffer(RenderWorker* worker, ReadBuffer& readBuffer, uint32_t size);
    // Keeps the latest native contents as the next frame's comparison base.
    void resetBufferHistory();
};

} // namespace Zentro
