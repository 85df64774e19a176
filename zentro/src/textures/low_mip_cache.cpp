// A pack's low-mip cache file: small GPU-format stand-ins for its streamed replacements, read
// record by record into resident textures with one copy per mip.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "zentro/textures/texture_cache.h"

namespace Zentro {

namespace {

using brevin::RenderFormat;
using brevin::RenderTextureLayout;
namespace Stage = brevin::RenderBarrierStage;

constexpr uint64_t kMipAlignment = 512;
constexpr uint64_t kRecordHeaderBytes = 28;

uint64_t alignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }
uint64_t divideUp(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }

uint32_t readWord(const uint8_t* data, uint64_t offset) {
    return uint32_t(data[offset]) | (uint32_t(data[offset + 1]) << 8) | (uint32_t(data[offset + 2]) << 16) |
           (uint32_t(data[offset + 3]) << 24);
}

struct PendingCopy {
    Texture* texture;
    uint32_t mip;
    brevin::RenderTextureCopyLocation source;
};

} // namespace

bool TextureCache::setLowMipCache(brevin::RenderDevice* device, brevin::RenderCommandList* list, const uint8_t* data,
                                  size_t size, std::unique_ptr<brevin::RenderBuffer>& uploadBuffer,
                                  std::unordered_map<std::string, LowMipCacheTexture>& lowMipTextures,
                                  uint64_t& memory, std::string* refusal) {
    if (size == 0) {
        return true;
    }
    uploadBuffer = device->createBuffer(brevin::RenderBufferDesc::UploadBuffer(size));
    if (uploadBuffer == nullptr) {
        return false;
    }
    std::memcpy(uploadBuffer->map(), data, size);
    uploadBuffer->unmap();

    // Kept in file order; nothing reaches the map or the list until the whole file is read, so a
    // bad record anywhere leaves no trace.
    std::vector<std::pair<std::string, std::unique_ptr<Texture>>> kept;
    std::vector<PendingCopy> copies;
    uint64_t offset = 0;
    while (offset < size) {
        if (offset + kRecordHeaderBytes > size) {
            return false;
        }
        const uint32_t magic = readWord(data, offset);
        const uint32_t version = readWord(data, offset + 4);
        const uint32_t width = readWord(data, offset + 8);
        const uint32_t height = readWord(data, offset + 12);
        const uint32_t dxgi = readWord(data, offset + 16);
        const uint32_t mipCount = readWord(data, offset + 20);
        const uint32_t pathLength = readWord(data, offset + 24);
        if (magic != ReplacementMipmapCacheHeaderMagic || version > ReplacementMipmapCacheHeaderVersion) {
            return false;
        }
        const uint64_t sizesAt = offset + kRecordHeaderBytes;
        const uint64_t pitchesAt = sizesAt + 4ull * mipCount;
        const uint64_t pathAt = pitchesAt + 4ull * mipCount;
        uint64_t position = pathAt + pathLength;
        if (position > size) {
            return false;
        }
        std::string path(reinterpret_cast<const char*>(data + pathAt), pathLength);
        std::replace(path.begin(), path.end(), '\\', '/');

        if (lowMipTextures.count(path) != 0) {
            // An earlier-loaded pack, which wins, already provides it: step over the data.
            for (uint32_t i = 0; i < mipCount; i++) {
                position = alignUp(position, kMipAlignment) + readWord(data, sizesAt + 4ull * i);
                if (position > size) {
                    return false;
                }
            }
            offset = position;
            continue;
        }

        const RenderFormat format = textureFormatFromDXGI(dxgi);
        if (format == RenderFormat::UNKNOWN || width == 0 || height == 0 || mipCount == 0) {
            return false;
        }
        // A substitute is a small stand-in: a record declaring a huge one is refused before any
        // texture is made for it, and before its mip chain is counted (a side of 2^31 or more
        // would be shifted by 32 there, and the count would never end).
        if (width > kMaxReplacementImageSide || height > kMaxReplacementImageSide) {
            if (refusal != nullptr) {
                *refusal = "its image \"" + path + "\" is " + std::to_string(width) + " x " + std::to_string(height) +
                           " texels, and a low-mip image may be at most " + std::to_string(kMaxReplacementImageSide) +
                           " x " + std::to_string(kMaxReplacementImageSide) + "; build the cache again";
            }
            return false;
        }
        uint32_t fullChain = 1;
        while ((std::max(width, height) >> fullChain) != 0) {
            fullChain++;
        }
        if (mipCount > fullChain) {
            return false;
        }
        auto texture = std::make_unique<Texture>();
        texture->format = format;
        texture->width = width;
        texture->height = height;
        texture->mipmaps = mipCount;
        const uint32_t blockBytes = brevin::RenderFormatSize(format);
        const uint32_t value = uint32_t(format);
        const uint32_t block = (value >= 54 && value <= 74) ? 4 : 1;
        for (uint32_t i = 0; i < mipCount; i++) {
            const uint32_t mipSize = readWord(data, sizesAt + 4ull * i);
            const uint32_t pitch = readWord(data, pitchesAt + 4ull * i);
            position = alignUp(position, kMipAlignment);
            const uint32_t mipWidth = std::max(width >> i, 1u);
            const uint32_t mipHeight = std::max(height >> i, 1u);
            // The copy reads whole rows of blocks at the pitch; every byte of it must be in the
            // mip's data and in the file.
            const uint64_t rowBytes = divideUp(mipWidth, block) * blockBytes;
            const uint64_t rows = divideUp(mipHeight, block);
            if (pitch < rowBytes || (rows - 1) * pitch + rowBytes > mipSize || position + mipSize > size) {
                return false;
            }
            auto source = brevin::RenderTextureCopyLocation::PlacedFootprint(
                uploadBuffer.get(), mipWidth, mipHeight, 1, uint32_t(divideUp(pitch, blockBytes) * block), position);
            source.placedFootprint.format = value;
            copies.push_back({texture.get(), i, source});
            texture->memorySize += mipSize;
            position += mipSize;
        }
        // Every mip's data is in the file: only now is the texture made.
        texture->texture = device->createTexture(brevin::RenderTextureDesc::Texture2D(width, height, mipCount, format));
        if (texture->texture == nullptr) {
            return false;
        }
        kept.emplace_back(std::move(path), std::move(texture));
        offset = position;
    }

    // A later record of one path replaces an earlier one of this file; the earlier one's copies
    // are not recorded, as its texture goes away here.
    std::unordered_map<std::string, size_t> last;
    for (size_t i = 0; i < kept.size(); i++) {
        last[kept[i].first] = i;
    }
    std::unordered_set<const Texture*> survivors;
    std::vector<brevin::RenderTextureBarrier> barriers;
    for (size_t i = 0; i < kept.size(); i++) {
        if (last[kept[i].first] == i) {
            survivors.insert(kept[i].second.get());
            barriers.push_back({kept[i].second->texture.get(), RenderTextureLayout::COPY_DEST});
        }
    }
    if (!barriers.empty()) {
        list->barriers(Stage::COPY, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    }
    for (const PendingCopy& copy : copies) {
        if (survivors.count(copy.texture) != 0) {
            list->copyTextureRegion(brevin::RenderTextureCopyLocation::Subresource(copy.texture->texture.get(), copy.mip, 0),
                                    copy.source, 0, 0, 0);
        }
    }
    for (size_t i = 0; i < kept.size(); i++) {
        if (last[kept[i].first] != i) {
            continue;
        }
        memory += kept[i].second->memorySize;
        LowMipCacheTexture entry;
        entry.texture = std::move(kept[i].second);
        lowMipTextures[kept[i].first] = std::move(entry);
    }
    return true;
}

} // namespace Zentro
