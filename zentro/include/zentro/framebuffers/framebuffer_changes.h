// GPU textures that hold console RAM pixels decoded to colour or depth values, with a per-pixel
// mask of the pixels the last read changed; a pool recycles them frame after frame. No locking:
// each pool belongs to one owner thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include <brevin/brevin.h>

#include "zentro/base/render_worker.h"

namespace Zentro {

struct FramebufferChange {
    enum class Type : uint32_t { Color = 0, Depth = 1 };

    uint64_t id = 0;
    Type type = Type::Color;
    uint32_t width = 0;  // requested size rounded up to a multiple of 32
    uint32_t height = 0;
    std::unique_ptr<brevin::RenderTexture> pixelTexture;
    std::unique_ptr<brevin::RenderTexture> booleanTexture; // R8 UINT: 1 where the read wrote
    // Bindings 1, 2 and 3 sample pixelTexture (colour reads 1, depth reads 2) and the mask.
    std::unique_ptr<brevin::RenderDescriptorSet> readSet;
    // Bindings 0, 1 and 2 write them from the RAM-reading compute passes.
    std::unique_ptr<brevin::RenderDescriptorSet> writeSet;
    bool used = false;

    // The layouts of the two sets, shared with the pipelines that bind them.
    static brevin::RenderDescriptorSetDesc readSetDesc();
    static brevin::RenderDescriptorSetDesc writeSetDesc();
};

struct FramebufferChangePool {
    std::map<uint64_t, FramebufferChange> changes; // ascending id
    uint64_t nextId = 1;

    // The first unused change of this type and rounded size, or a new one. Null (with one
    // line) when its textures or sets cannot be created.
    FramebufferChange* use(RenderWorker* worker, FramebufferChange::Type type, uint32_t width, uint32_t height,
                           bool usesHDR);
    FramebufferChange* get(uint64_t id);
    void release(uint64_t id);
    void reset();

    static uint32_t roundedSize(uint32_t size) { return ((size - 1) & ~31u) + 32; }
};

} // namespace Zentro
