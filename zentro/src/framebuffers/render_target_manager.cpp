/*
 * Caches render targets and framebuffers by hashing the raw bytes of their keys.
 * RenderTargetManager::get hands out one target per key, created lazily, unless an override
 * pointer is registered for that key. RenderFramebufferManager::get builds a framebuffer over the
 * given color and depth targets on a key's first request. It keeps that framebuffer until
 * destroyAllWithRenderTarget drops every storage that uses a given target.
 */
#include "zentro/framebuffers/render_target_manager.h"

#include <xxhash.h>

namespace Zentro {

uint64_t RenderTargetKey::hash() const { return XXH3_64bits(this, sizeof(RenderTargetKey)); }

uint64_t RenderFramebufferKey::hash() const { return XXH3_64bits(this, sizeof(RenderFramebufferKey)); }

// Overrides win over owned targets. Passing ignoreOverrides reaches the owned target even while an
// override for the same key is set.
RenderTarget* RenderTargetManager::get(const RenderTargetKey& key, bool ignoreOverrides) {
    const uint64_t hash = key.hash();
    if (!ignoreOverrides) {
        auto it = overrides.find(hash);
        if (it != overrides.end()) {
            return it->second;
        }
    }
    // operator[] inserts an empty slot on a miss, so each key's target is built once, using the
    // manager's multisampling and HDR settings at that moment.
    std::unique_ptr<RenderTarget>& target = targets[hash];
    if (target == nullptr) {
        target = std::make_unique<RenderTarget>(key.address, FramebufferType(key.type), multisampling, usesHDR);
    }
    return target.get();
}

void RenderTargetManager::setOverride(const RenderTargetKey& key, RenderTarget* target) { overrides[key.hash()] = target; }

void RenderTargetManager::removeOverride(const RenderTargetKey& key) { overrides.erase(key.hash()); }

void RenderFramebufferStorage::setup(brevin::RenderDevice* device, const RenderFramebufferKey& key_,
                                     RenderTarget* colorTarget_, RenderTarget* depthTarget_) {
    key = key_;
    colorTarget = colorTarget_;
    depthTarget = depthTarget_;
    const brevin::RenderTexture* colors[] = {colorTarget != nullptr ? colorTarget->texture.get() : nullptr};
    brevin::RenderFramebufferDesc desc;
    desc.colorAttachments = colors;
    desc.colorAttachmentsCount = colorTarget != nullptr ? 1 : 0;
    desc.depthAttachment = depthTarget != nullptr ? depthTarget->texture.get() : nullptr;
    desc.depthAttachmentReadOnly = false;
    framebuffer = device->createFramebuffer(desc);
    // The read-only-depth framebuffer exists only when a depth target was given; otherwise
    // depthReadFramebuffer is left untouched.
    if (desc.depthAttachment != nullptr) {
        desc.depthAttachmentReadOnly = true;
        depthReadFramebuffer = device->createFramebuffer(desc);
    }
}

RenderFramebufferStorage* RenderFramebufferManager::get(const RenderFramebufferKey& key, RenderTarget* colorTarget,
                                                        RenderTarget* depthTarget) {
    RenderFramebufferStorage& storage = storages[key.hash()];
    // Both targets null marks a storage freshly made by operator[], so setup runs on the first
    // request. Later calls with the same key return the stored framebuffer and ignore the targets
    // passed in.
    if (storage.colorTarget == nullptr && storage.depthTarget == nullptr) {
        storage.setup(device, key, colorTarget, depthTarget);
    }
    return &storage;
}

void RenderFramebufferManager::destroyAllWithRenderTarget(const RenderTarget* target) {
    // erase returns the element after the removed one, so the loop never steps through an erased
    // iterator. Pointers that get returned for erased storages must not be used afterwards.
    for (auto it = storages.begin(); it != storages.end();) {
        if (it->second.colorTarget == target || it->second.depthTarget == target) {
            it = storages.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace Zentro
