/*
 * Pools the GPU textures that hold a framebuffer's changed pixels. Each change pairs a pixel
 * texture, R32 float for depth or RGBA unorm for color, with an R8_UINT texture, and exposes them
 * through one descriptor set of three read-only slots and one of three read-write slots. use hands
 * out an unused change of matching type and rounded size or builds a new one, while release and
 * reset only clear the used flag and keep the GPU resources.
 */
#include "zentro/framebuffers/framebuffer_changes.h"

#include <cstdio>

#include <brevin/builders.h>

namespace Zentro {

namespace {

const brevin::RenderDescriptorRange kReadRanges[] = {
    {brevin::RenderDescriptorRangeType::TEXTURE, 1, 1, nullptr},
    {brevin::RenderDescriptorRangeType::TEXTURE, 1, 2, nullptr},
    {brevin::RenderDescriptorRangeType::TEXTURE, 1, 3, nullptr},
};

const brevin::RenderDescriptorRange kWriteRanges[] = {
    {brevin::RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 0, nullptr},
    {brevin::RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 1, nullptr},
    {brevin::RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 2, nullptr},
};

brevin::RenderFormat colorFormat(bool usesHDR) {
    return usesHDR ? brevin::RenderFormat::R16G16B16A16_UNORM : brevin::RenderFormat::R8G8B8A8_UNORM;
}

} // namespace

brevin::RenderDescriptorSetDesc FramebufferChange::readSetDesc() {
    brevin::RenderDescriptorSetDesc desc;
    desc.ranges = kReadRanges;
    // The count has to stay equal to the number of entries in the table.
    desc.rangeCount = 3;
    return desc;
}

brevin::RenderDescriptorSetDesc FramebufferChange::writeSetDesc() {
    brevin::RenderDescriptorSetDesc desc;
    desc.ranges = kWriteRanges;
    desc.rangeCount = 3;
    return desc;
}

FramebufferChange* FramebufferChangePool::use(RenderWorker* worker, FramebufferChange::Type type, uint32_t width,
                                              uint32_t height, bool usesHDR) {
    const uint32_t w = roundedSize(width);
    const uint32_t h = roundedSize(height);
    // Sizes are compared after rounding, and usesHDR is not compared, so a reused color change
    // keeps the format it was created with; an entry without a pixel texture is passed over.
    for (auto& [id, change] : changes) {
        if (!change.used && change.type == type && change.width == w && change.height == h &&
            change.pixelTexture != nullptr) {
            change.used = true;
            return &change;
        }
    }
    // Ids come from a running counter, so each new change lands in a fresh map entry.
    const uint64_t id = nextId++;
    FramebufferChange& change = changes[id];
    change.id = id;
    change.type = type;
    change.width = w;
    change.height = h;
    change.used = true;

    brevin::RenderDevice* device = worker->device;
    const brevin::RenderFormat pixelFormat =
        type == FramebufferChange::Type::Depth ? brevin::RenderFormat::R32_SFLOAT : colorFormat(usesHDR);
    change.readSet.reset();
    change.writeSet.reset();
    change.pixelTexture = device->createTexture(
        brevin::RenderTextureDesc::Texture2D(w, h, 1, pixelFormat, brevin::RenderTextureUsage::STORAGE));
    change.booleanTexture = device->createTexture(brevin::RenderTextureDesc::Texture2D(
        w, h, 1, brevin::RenderFormat::R8_UINT, brevin::RenderTextureUsage::STORAGE));
    change.readSet = device->createDescriptorSet(FramebufferChange::readSetDesc());
    change.writeSet = device->createDescriptorSet(FramebufferChange::writeSetDesc());
    // On failure the entry stays in the map, unused and without a pixel texture, so later calls
    // never pick it; callers receive null and skip that framebuffer.
    if (!change.pixelTexture || !change.booleanTexture || !change.readSet || !change.writeSet) {
        std::fprintf(stderr, "[zentro] A %ux%u framebuffer change could not be created.\n", w, h);
        change.pixelTexture.reset();
        change.booleanTexture.reset();
        change.used = false;
        return nullptr;
    }
    // Slots 0 and 1 of each set both hold the pixel texture and slot 2 the R8 texture; the read
    // set uses the shader-read layout and the write set the general layout.
    change.readSet->setTexture(0, change.pixelTexture.get(), brevin::RenderTextureLayout::SHADER_READ);
    change.readSet->setTexture(1, change.pixelTexture.get(), brevin::RenderTextureLayout::SHADER_READ);
    change.readSet->setTexture(2, change.booleanTexture.get(), brevin::RenderTextureLayout::SHADER_READ);
    change.writeSet->setTexture(0, change.pixelTexture.get(), brevin::RenderTextureLayout::GENERAL);
    change.writeSet->setTexture(1, change.pixelTexture.get(), brevin::RenderTextureLayout::GENERAL);
    change.writeSet->setTexture(2, change.booleanTexture.get(), brevin::RenderTextureLayout::GENERAL);
    return &change;
}

FramebufferChange* FramebufferChangePool::get(uint64_t id) {
    auto it = changes.find(id);
    return it != changes.end() ? &it->second : nullptr;
}

// An unknown id is ignored.
void FramebufferChangePool::release(uint64_t id) {
    if (FramebufferChange* change = get(id)) {
        change->used = false;
    }
}

// Marks every change free without destroying anything, so later use calls can hand out the same
// textures again.
void FramebufferChangePool::reset() {
    for (auto& [id, change] : changes) {
        change.used = false;
    }
}

} // namespace Zentro
