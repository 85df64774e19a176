// One emulated framebuffer of console RAM (a colour image or a depth buffer): where it lies,
// how it was last written, whether the CPU changed its bytes since, and the moves of its pixels
// between RAM and the GPU in the console's formats. No locking: used on the thread that owns its
// manager.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "zentro/base/common.h"
#include "zentro/base/render_worker.h"
#include "zentro/framebuffers/framebuffer_changes.h"
#include "zentro/framebuffers/framebuffer_storage.h"
#include "zentro/framebuffers/native_target.h"
#include "zentro/framebuffers/render_target.h"
#include "zentro/shaders/shader_library.h"

namespace Zentro {

// The console RAM image framebuffers live in; ranges past its end are clipped.
constexpr uint32_t kRDRAMSize = 8u * 1024 * 1024;

// Bytes of [address, address + size) that lie inside the RAM image.
uint32_t clipToRDRAM(uint32_t address, uint64_t size);

struct Framebuffer {
    using Type = FramebufferType;

    uint32_t addressStart = 0;
    uint32_t addressEnd = 0;
    uint8_t siz = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t drawnHeight = 0;
    uint32_t loadedHeight = 0;
    NativeTarget nativeTarget;
    std::vector<uint8_t> nativeStaging;
    FixedRect lastWriteRect;
    uint8_t lastWriteFmt = 0;
    Type lastWriteType = Type::None;
    uint64_t lastWriteTimestamp = 0;
    uint32_t modifiedBytes = 0;
    uint32_t maxWrittenBytes = 0;
    uint64_t ramHash = 0;
    uint32_t ditherPatterns[4]{};
    std::unordered_map<uint64_t, uint64_t> tileCopyIds;
    uint64_t tileCopyIdsUsedTimestamp = 0;
    uint64_t tileCopyIdsWriteTimestamp = 0;
    bool widthChanged = false;
    bool sizChanged = false;
    bool overwritten = false;
    bool displayed = false;
    bool usedAsDepth = false;

    Framebuffer() = default;
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    uint32_t imageRowBytes(uint32_t rowWidth) const { return (rowWidth << siz) >> 1; }
    bool contains(uint32_t start, uint32_t end) const { return addressStart <= start && end <= addressEnd; }
    bool overlaps(uint32_t start, uint32_t end) const { return addressStart < end && start < addressEnd; }
    void discardLastWrite();
    bool isLastWriteDifferent(Type type) const;
    void clearChanged();
    void addDitherPatterns(const uint32_t counts[4]);
    // Index of the largest count; the lowest index wins a tie.
    uint32_t bestDitherPattern() const;

    // Render to RAM: encodes the target's rows into console pixels without dithering, since the
    // draws themselves dithered where the blender wrote (fills, copies and untouched pixels are
    // not dithered on the console).
    bool copyRenderTargetToNative(RenderWorker* worker, RenderTarget* target, uint32_t rowWidth, uint32_t rowStart,
                                  uint32_t rowEnd, uint8_t fmt, const ShaderLibrary* library);
    // `ram` points at the framebuffer's first byte. Writes never reach past the RAM image; a
    // write of 1 to 3 bytes keeps the other bytes of its word.
    void copyNativeToRAM(uint8_t* ram, uint32_t rowWidth, uint32_t rowStart, uint32_t rowEnd);
    // `src` holds rowCount rows of RAM (host word order) from the framebuffer's row rowStart;
    // bytes past the RAM image read as zero.
    uint32_t copyRAMToNativeAndChanges(RenderWorker* worker, FramebufferChange* change, const uint8_t* src,
                                       uint32_t rowStart, uint32_t rowCount, uint8_t fmt, bool fullRead,
                                       const ShaderLibrary* library);
    FramebufferChange* readChangeFromStorage(RenderWorker* worker, const FramebufferStorage& storage,
                                             FramebufferChangePool& pool, Type type, uint8_t fmt, uint32_t pairIndex,
                                             uint32_t rowStart, uint32_t rowCount, const ShaderLibrary* library);
    FramebufferChange* readChangeFromBytes(RenderWorker* worker, FramebufferChangePool& pool, Type type, uint8_t fmt,
                                           const uint8_t* src, uint32_t rowStart, uint32_t rowCount,
                                           const ShaderLibrary* library);
};

} // namespace Zentro
