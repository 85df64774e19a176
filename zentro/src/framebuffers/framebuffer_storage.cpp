/*
 * Packs byte snapshots into a single growing buffer, with a handle for each that records the pair
 * index, address, offset and size. get returns the latest handle for an address at or before a
 * pair; reset rewinds without freeing any memory.
 */
#include "zentro/framebuffers/framebuffer_storage.h"

#include <cstring>

namespace Zentro {

void FramebufferStorage::store(uint32_t pairIndex, uint32_t address, const uint8_t* src, uint32_t size) {
    const uint32_t offset = usedBytes;
    usedBytes += size;
    if (bytes.size() < usedBytes) {
        // Growth is 1.5 times the used size: 1000 bytes in use reserves 1500.
        bytes.resize(size_t(usedBytes) * 3 / 2, 0);
    }
    if (size > 0) {
        std::memcpy(bytes.data() + offset, src, size);
    }
    handles.push_back({pairIndex, address, offset, size});
}

const FramebufferStorage::Handle* FramebufferStorage::get(uint32_t pairIndex, uint32_t address) const {
    const Handle* found = nullptr;
    for (const Handle& handle : handles) {
        // Later handles replace earlier matches, so the most recently stored one wins.
        if (handle.address == address && handle.pairIndex <= pairIndex) {
            found = &handle;
        }
    }
    return found;
}

void FramebufferStorage::reset() {
    usedBytes = 0;
    handles.clear();
}

} // namespace Zentro
