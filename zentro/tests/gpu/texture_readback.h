// Reading a colour texture back to the CPU, for GPU tests and benchmarks alike.
#pragma once

#include <cstdint>
#include <vector>

#include <brevin/brevin.h>

#include "zentro/base/render_worker.h"

namespace Zentro::testing {

// The pixels of a 4-byte-per-texel 2-D texture, row after row, copied out on `worker`.
inline std::vector<uint8_t> readTexturePixels(brevin::RenderDevice* device, RenderWorker* worker,
                                              brevin::RenderTexture* texture, uint32_t width, uint32_t height) {
    auto readback = device->createBuffer(brevin::RenderBufferDesc::ReadbackBuffer(uint64_t(width) * height * 4));
    {
        RenderWorkerExecution execution(worker);
        const brevin::RenderTextureBarrier toCopy{texture, brevin::RenderTextureLayout::COPY_SOURCE};
        worker->commandList->barriers(brevin::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        worker->commandList->copyTextureRegion(
            brevin::RenderTextureCopyLocation::PlacedFootprint(readback.get(), width, height, 1, width),
            brevin::RenderTextureCopyLocation::Subresource(texture));
        const brevin::RenderBufferBarrier toHost{readback.get(), 1};
        worker->commandList->barriers(brevin::RenderBarrierStage::NONE, &toHost, 1, nullptr, 0);
    }
    const brevin::RenderRange range{0, uint64_t(width) * height * 4};
    const auto* bytes = static_cast<const uint8_t*>(readback->map(0, &range));
    std::vector<uint8_t> out(bytes, bytes + size_t(width) * height * 4);
    readback->unmap(0);
    return out;
}

} // namespace Zentro::testing
