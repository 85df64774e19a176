// Replacement images from texture packs: PNG files decoded to 8-bit RGBA, DDS files uploaded in
// their GPU formats with their mip chains, each through one upload buffer and one copy per mip.
#include <algorithm>
#include <cstring>

#include <ddsheader/dds.h>
#include <stb_image.h>

#include "zentro/textures/texture_cache.h"

namespace Zentro {

namespace {

using brevin::RenderFormat;
using brevin::RenderTextureLayout;
namespace Stage = brevin::RenderBarrierStage;

constexpr uint32_t kPNGMagic = 0x474E5089;
constexpr uint64_t kRowAlignment = 256;
constexpr uint64_t kMipAlignment = 512;

uint64_t alignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }
uint64_t divideUp(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }

std::unique_ptr<brevin::RenderBuffer> createUploadBuffer(brevin::RenderDevice* device, uint64_t size,
                                                         brevin::RenderPool* pool, std::mutex* lock) {
    const auto desc = brevin::RenderBufferDesc::UploadBuffer(size);
    if (pool == nullptr) {
        return device->createBuffer(desc);
    }
    if (lock != nullptr) {
        std::lock_guard<std::mutex> guard(*lock);
        return pool->createBuffer(desc);
    }
    return pool->createBuffer(desc);
}

// Larger than the device's 2-D limit (when it reports one).
bool beyondDeviceLimit(brevin::RenderDevice* device, uint64_t width, uint64_t height) {
    const uint64_t limit = device->getCapabilities().maxTexture2DSize;
    return limit != 0 && (width > limit || height > limit);
}

uint32_t readWord(const uint8_t* data) {
    return uint32_t(data[0]) | (uint32_t(data[1]) << 8) | (uint32_t(data[2]) << 16) | (uint32_t(data[3]) << 24);
}

} // namespace

RenderFormat textureFormatFromDXGI(uint32_t f) {
    // R32G32 uint and sint (DXGI 17 and 18) land on values the device has no format for.
    if (f >= 1 && f <= 16) return RenderFormat(f);
    if (f >= 27 && f <= 28) return RenderFormat(f - 8);
    if (f >= 30 && f <= 32) return RenderFormat(f - 9);
    if (f >= 33 && f <= 38) return RenderFormat(f - 8);
    switch (f) {
    case 39: return RenderFormat::R32_TYPELESS;
    case 40: return RenderFormat::D32_SFLOAT;
    case 41: return RenderFormat::R32_SFLOAT;
    case 42: return RenderFormat::R32_UINT;
    case 43: return RenderFormat::R32_SINT;
    case 87: return RenderFormat::B8G8R8A8_UNORM;
    default: break;
    }
    if (f >= 48 && f <= 52) return RenderFormat(f - 11);
    if (f >= 53 && f <= 59) return RenderFormat(f - 11);
    if (f >= 60 && f <= 64) return RenderFormat(f - 11);
    if (f >= 70 && f <= 84) return RenderFormat(f - 16);
    if (f >= 94 && f <= 99) return RenderFormat(f - 25);
    return RenderFormat::UNKNOWN;
}

Texture* TextureCache::loadTextureFromBytes(brevin::RenderDevice* device, brevin::RenderCommandList* list,
                                            const std::vector<uint8_t>& bytes,
                                            std::unique_ptr<brevin::RenderBuffer>& uploadBuffer,
                                            brevin::RenderPool* pool, std::mutex* lock) {
    if (bytes.size() < 4) {
        return nullptr;
    }
    auto texture = std::make_unique<Texture>();
    const uint32_t magic = readWord(bytes.data());
    if (magic == quorix::dds::kMagic) {
        if (!setDDS(texture.get(), device, list, bytes.data(), bytes.size(), uploadBuffer, pool, lock)) {
            return nullptr;
        }
        return texture.release();
    }
    if (magic != kPNGMagic || bytes.size() > size_t(INT32_MAX)) {
        return nullptr;
    }
    // The size is read from the header first, so an oversized image is refused before its
    // pixels are decoded.
    int width = 0, height = 0, channels = 0;
    if (stbi_info_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels) == 0 ||
        beyondDeviceLimit(device, uint32_t(width), uint32_t(height))) {
        return nullptr;
    }
    uint8_t* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, 4);
    if (pixels == nullptr) {
        return nullptr;
    }
    const size_t rowBytes = size_t(width) * 4;
    const bool stored = setRGBA32(texture.get(), device, list, pixels, rowBytes * size_t(height), uint32_t(width),
                                  uint32_t(height), uint32_t(rowBytes), uploadBuffer, pool, lock);
    stbi_image_free(pixels);
    return stored ? texture.release() : nullptr;
}

bool TextureCache::setRGBA32(Texture* texture, brevin::RenderDevice* device, brevin::RenderCommandList* list,
                             const uint8_t* pixels, size_t byteCount, uint32_t width, uint32_t height,
                             uint32_t rowPitch, std::unique_ptr<brevin::RenderBuffer>& uploadBuffer,
                             brevin::RenderPool* pool, std::mutex* lock) {
    if (width == 0 || height == 0 || rowPitch < uint64_t(width) * 4 || uint64_t(rowPitch) * height > byteCount) {
        return false;
    }
    texture->texture = device->createTexture(
        brevin::RenderTextureDesc::Texture2D(width, height, 1, RenderFormat::R8G8B8A8_UNORM));
    if (texture->texture == nullptr) {
        return false;
    }
    texture->format = RenderFormat::R8G8B8A8_UNORM;
    texture->width = width;
    texture->height = height;
    texture->mipmaps = 1;
    const uint64_t pitch = alignUp(rowPitch, kRowAlignment);
    uploadBuffer = createUploadBuffer(device, pitch * height, pool, lock);
    if (uploadBuffer == nullptr) {
        texture->texture.reset();
        return false;
    }
    texture->memorySize = pitch * height;
    auto* mapped = static_cast<uint8_t*>(uploadBuffer->map());
    if (rowPitch == pitch) {
        std::memcpy(mapped, pixels, size_t(pitch) * height);
    } else {
        for (uint32_t row = 0; row < height; row++) {
            std::memcpy(mapped + row * pitch, pixels + size_t(row) * rowPitch, rowPitch);
        }
    }
    uploadBuffer->unmap();
    const brevin::RenderTextureBarrier toCopy{texture->texture.get(), RenderTextureLayout::COPY_DEST};
    list->barriers(Stage::COPY, nullptr, 0, &toCopy, 1);
    auto source = brevin::RenderTextureCopyLocation::PlacedFootprint(uploadBuffer.get(), width, height, 1,
                                                                     uint32_t(pitch / 4), 0);
    source.placedFootprint.format = uint32_t(RenderFormat::R8G8B8A8_UNORM);
    list->copyTextureRegion(brevin::RenderTextureCopyLocation::Subresource(texture->texture.get()), source, 0, 0, 0);
    return true;
}

bool TextureCache::setDDS(Texture* texture, brevin::RenderDevice* device, brevin::RenderCommandList* list,
                          const uint8_t* data, size_t size, std::unique_ptr<brevin::RenderBuffer>& uploadBuffer,
                          brevin::RenderPool* pool, std::mutex* lock) {
    quorix::dds::Descriptor d;
    if (quorix::dds::decodeHeader(data, size, d) != quorix::dds::Result::Success) {
        return false;
    }
    // Cube maps and volumes would need layers and depth slices this upload does not lay out; the
    // typeless BC5, BC6H and BC7 have no block layout in the format table.
    const bool supportedType = d.type == quorix::dds::TextureType::Texture1D ||
                               d.type == quorix::dds::TextureType::Texture2D;
    const RenderFormat format = textureFormatFromDXGI(d.dxgiFormat);
    const bool typelessBlock = d.dxgiFormat == 82 || d.dxgiFormat == 94 || d.dxgiFormat == 97;
    if (!supportedType || format == RenderFormat::UNKNOWN || typelessBlock || d.width == 0 || d.height == 0 ||
        beyondDeviceLimit(device, d.width, d.height)) {
        return false;
    }
    uint32_t fullChain = 1;
    while ((std::max(d.width, d.height) >> fullChain) != 0) {
        fullChain++;
    }
    if (d.numMips > fullChain) {
        return false;
    }
    const uint32_t f = d.dxgiFormat;
    const uint32_t block = ((f >= 70 && f <= 81) || f == 83 || f == 84 || f == 95 || f == 96 || f == 98 || f == 99) ? 4 : 1;
    const uint32_t alignedWidth = uint32_t(alignUp(d.width, block));
    const uint32_t alignedHeight = uint32_t(alignUp(d.height, block));

    struct Mip {
        uint64_t offset, rowBytes, pitch, rows, source;
    };
    std::vector<Mip> mips(d.numMips);
    uint64_t total = 0;
    uint64_t sourceBits = 0;
    for (uint32_t i = 0; i < d.numMips; i++) {
        Mip& m = mips[i];
        m.offset = i > 0 ? alignUp(total, kMipAlignment) : total;
        const uint64_t w = std::max(d.width >> i, 1u);
        const uint64_t h = std::max(alignedHeight >> i, 1u);
        m.rowBytes = (divideUp(w, d.blockWidth) * d.bitsPerPixelOrBlock + 7) / 8;
        m.pitch = alignUp(m.rowBytes, kRowAlignment);
        m.rows = divideUp(h, block);
        total = m.offset + m.rows * m.pitch;
        m.source = d.headerSize + sourceBits / 8;
        sourceBits += divideUp(std::max(d.width >> i, 1u), d.blockWidth) *
                      divideUp(std::max(d.height >> i, 1u), d.blockHeight) * d.bitsPerPixelOrBlock;
        // The file must hold every byte read for this mip and every byte the header says it has.
        if (m.source + m.rows * m.rowBytes > size || d.headerSize + sourceBits / 8 > size) {
            return false;
        }
    }

    brevin::RenderTextureDesc desc = brevin::RenderTextureDesc::Texture2D(alignedWidth, alignedHeight, d.numMips, format);
    if (d.type == quorix::dds::TextureType::Texture1D) {
        desc.imageType = brevin::RenderImageType::IMAGE_1D;
    }
    texture->texture = device->createTexture(desc);
    if (texture->texture == nullptr) {
        return false;
    }
    uploadBuffer = createUploadBuffer(device, total, pool, lock);
    if (uploadBuffer == nullptr) {
        texture->texture.reset();
        return false;
    }
    texture->format = format;
    texture->width = alignedWidth;
    texture->height = alignedHeight;
    texture->mipmaps = d.numMips;
    texture->memorySize = total;
    auto* mapped = static_cast<uint8_t*>(uploadBuffer->map());
    std::memset(mapped, 0, size_t(total));
    for (const Mip& m : mips) {
        if (m.rowBytes % kRowAlignment == 0) {
            std::memcpy(mapped + m.offset, data + m.source, size_t(m.rows * m.rowBytes));
        } else {
            for (uint64_t row = 0; row < m.rows; row++) {
                std::memcpy(mapped + m.offset + row * m.pitch, data + m.source + row * m.rowBytes, size_t(m.rowBytes));
            }
        }
    }
    uploadBuffer->unmap();

    const brevin::RenderTextureBarrier toCopy{texture->texture.get(), RenderTextureLayout::COPY_DEST};
    list->barriers(Stage::COPY, nullptr, 0, &toCopy, 1);
    const uint32_t blockBytes = brevin::RenderFormatSize(format);
    for (uint32_t i = 0; i < d.numMips; i++) {
        const Mip& m = mips[i];
        auto source = brevin::RenderTextureCopyLocation::PlacedFootprint(
            uploadBuffer.get(), std::max(alignedWidth >> i, 1u), std::max(alignedHeight >> i, 1u), 1,
            uint32_t(divideUp(m.pitch, blockBytes) * block), m.offset);
        source.placedFootprint.format = uint32_t(format);
        list->copyTextureRegion(brevin::RenderTextureCopyLocation::Subresource(texture->texture.get(), i, 0), source,
                                0, 0, 0);
    }
    return true;
}

} // namespace Zentro
