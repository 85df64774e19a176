// A per-workload store of framebuffer RAM snapshots, so the render thread can read a
// framebuffer's bytes as they were when a given framebuffer pair was recorded. Written on the
// graphics thread while the workload is recorded, read on the render thread after the hand-over.
#pragma once

#include <cstdint>
#include <vector>

namespace Zentro {

struct FramebufferStorage {
    struct Handle {
        uint32_t pairIndex = 0;
        uint32_t address = 0;
        uint32_t offset = 0; // into `bytes`
        uint32_t size = 0;
    };

    uint32_t usedBytes = 0;
    std::vector<uint8_t> bytes;
    std::vector<Handle> handles;

    // Appends a snapshot; the byte store grows by half again over what is needed and is reused.
    void store(uint32_t pairIndex, uint32_t address, const uint8_t* src, uint32_t size);
    // The latest snapshot of `address` stored for a pair index not above `pairIndex`, or null.
    const Handle* get(uint32_t pairIndex, uint32_t address) const;
    const uint8_t* getRDRAM(const Handle* handle) const { return bytes.data() + handle->offset; }
    // Keeps the byte store's capacity.
    void reset();
};

} // namespace Zentro
