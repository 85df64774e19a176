// Two small caches between emulated framebuffers and the GPU: one render target per framebuffer
// (address, width, pixel size and kind), with temporary overrides, and one pair of device
// framebuffers per colour and depth target combination. No locks: each owner lets one thread
// use an instance at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include <brevin/brevin.h>

#include "zentro/framebuffers/render_target.h"

namespace Zentro {

struct RenderTargetKey {
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t siz = 0;
    uint32_t type = 0; // FramebufferType

    RenderTargetKey() = default;
    RenderTargetKey(uint32_t address, uint32_t width, uint32_t siz, FramebufferType type)
        : address(address), width(width), siz(siz), type(uint32_t(type)) {}
    uint64_t hash() const;
    bool isEmpty() const { return width == 0 || type == 0; }
};
static_assert(sizeof(RenderTargetKey) == 16);

class RenderTargetManager {
public:
    // Never null: an unseen key gets a new, empty target with the current settings.
    RenderTarget* get(const RenderTargetKey& key, bool ignoreOverrides = false);
    void setOverride(const RenderTargetKey& key, RenderTarget* target);
    void removeOverride(const RenderTargetKey& key);
    void setMultisampling(const brevin::RenderMultisampling& record) { multisampling = record; }
    void setUsesHDR(bool flag) { usesHDR = flag; }
    void destroyAll() { targets.clear(); }

    std::unordered_map<uint64_t, std::unique_ptr<RenderTarget>> targets;
    std::unordered_map<uint64_t, RenderTarget*> overrides;
    brevin::RenderMultisampling multisampling;
    bool usesHDR = false;
};

struct RenderFramebufferKey {
    RenderTargetKey colorTargetKey;
    RenderTargetKey depthTargetKey;
    uint32_t targetTag = 0;
    uint64_t hash() const;
};
static_assert(sizeof(RenderFramebufferKey) == 36);

struct RenderFramebufferStorage {
    RenderFramebufferKey key;
    RenderTarget* colorTarget = nullptr;
    RenderTarget* depthTarget = nullptr;
    std::unique_ptr<brevin::RenderFramebuffer> framebuffer;
    std::unique_ptr<brevin::RenderFramebuffer> depthReadFramebuffer; // only with a depth target

    void setup(brevin::RenderDevice* device, const RenderFramebufferKey& key, RenderTarget* colorTarget,
               RenderTarget* depthTarget);
};

class RenderFramebufferManager {
public:
    explicit RenderFramebufferManager(brevin::RenderDevice* device) : device(device) {}
    // A storage found by its hash is returned unchanged, even for other targets.
    RenderFramebufferStorage* get(const RenderFramebufferKey& key, RenderTarget* colorTarget, RenderTarget* depthTarget);
    void destroyAll() { storages.clear(); }
    // For every target whose resize rebuilt it, before the frame's pairs are drawn.
    void destroyAllWithRenderTarget(const RenderTarget* target);

    brevin::RenderDevice* device;
    std::unordered_map<uint64_t, RenderFramebufferStorage> storages;
};

} // namespace Zentro
