// Replacement images from texture packs: PNG files decoded to 8-bit RGBA, DDS files uploaded in
// their GPU formats with their mip chains, each through one upload buffer and one copy per mip.
// What a file's header declares is bounded before anything is decoded or allocated for it.
#include <algorithm>
#include <cstring>
#include <string>

#include <ddsheader/dds.h>
#include <stb_image.h>
#include <zlib.h>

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

uint32_t readBigWord(const uint8_t* data) {
    return (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | uint32_t(data[3]);
}

std::string mebibytes(uint64_t bytes) { return std::to_string(divideUp(bytes, 1ull << 20)) + " MiB"; }

std::string sizeText(uint64_t width, uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height) + " texels";
}

// The refusals of the size bounds, in words for the log line that names the file.
std::string sideRefusal(uint64_t width, uint64_t height) {
    return "it is " + sizeText(width, height) + ", and a replacement image may be at most " +
           std::to_string(kMaxReplacementImageSide) + " x " + std::to_string(kMaxReplacementImageSide) +
           "; scale it down";
}

std::string deviceLimitRefusal(brevin::RenderDevice* device, uint64_t width, uint64_t height) {
    const uint64_t limit = device->getCapabilities().maxTexture2DSize;
    return "it is " + sizeText(width, height) + ", more than this graphics device's " + std::to_string(limit) +
           " x " + std::to_string(limit) + "; scale it down";
}

// What a PNG file declares, read from its chunks before any pixel is decoded.
struct PNGLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitDepth = 0;
    uint32_t channels = 0;
    bool interlaced = false;
    bool rawDeflate = false;  // an Apple "CgBI" file: deflate data without the zlib wrapper
    uint64_t idatBytes = 0;   // the compressed pixel data, all IDAT chunks together
    uint64_t rawBytes = 0;    // what that data must unpack to: every row with its filter byte
    uint64_t decodeBytes = 0; // the most the decoder and the staging copy hold at once
};

uint32_t channelsOfColorType(uint32_t colorType) {
    switch (colorType) {
    case 0: return 1; // grey
    case 2: return 3; // RGB
    case 3: return 1; // palette indices
    case 4: return 2; // grey and alpha
    case 6: return 4; // RGBA
    default: return 0;
    }
}

// Filtered bytes of `rows` rows of `columns` pixels of `bits` bits each.
uint64_t filteredBytes(uint64_t columns, uint64_t rows, uint64_t bits) {
    return columns == 0 || rows == 0 ? 0 : rows * (1 + divideUp(columns * bits, 8));
}

uint64_t rawBytesOf(const PNGLayout& png) {
    const uint64_t bits = uint64_t(png.channels) * png.bitDepth;
    if (!png.interlaced) {
        return filteredBytes(png.width, png.height, bits);
    }
    // The seven passes of the interlaced layout: first column and row, and their steps.
    static constexpr uint32_t kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                               {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    uint64_t total = 0;
    for (const auto& pass : kPasses) {
        const uint64_t columns = png.width > pass[0] ? divideUp(png.width - pass[0], pass[2]) : 0;
        const uint64_t rows = png.height > pass[1] ? divideUp(png.height - pass[1], pass[3]) : 0;
        total += filteredBytes(columns, rows, bits);
    }
    return total;
}

// The most stb_image holds at once while it decodes the file to 8-bit RGBA, by the order of its
// allocations, and then the pixels beside their staging copy. S is the image at four channels of
// the file's depth, D the 8-bit RGBA result.
uint64_t decodeBytesOf(const PNGLayout& png) {
    const uint64_t texels = uint64_t(png.width) * png.height;
    const uint64_t d = texels * 4;
    const uint64_t s = d * (png.bitDepth == 16 ? 2 : 1);
    // The unpacked rows: an interlaced file outgrows the decoder's first guess, which doubles.
    const uint64_t unpacked = png.interlaced ? 2 * png.rawBytes : png.rawBytes;
    const uint64_t gathering = 2 * png.idatBytes + unpacked;                     // compressed copy, grown by doubling
    const uint64_t building = unpacked + (png.interlaced ? s + s / 2 : s);       // rows beside the image (and a pass)
    const uint64_t converting = s + s / 2;                                       // channels added
    const uint64_t narrowing = png.bitDepth == 16 ? s + d : 0;                   // 16-bit channels to 8-bit
    const uint64_t staging = 2 * d;                                              // pixels beside the upload copy
    return std::max({gathering, building, converting, narrowing, staging});
}

// Reads a PNG file's header and chunks and checks what they declare against the bounds, without
// decoding: false for a file whose header does not read (left to no message) or, with `refusal`
// set, for an image over a bound or a chunk running past the end of the file. The compressed data is unpacked once into a small scratch
// buffer only to count its bytes: data that unpacks to more than the declared size holds (a
// file crafted to make the decoder grow its buffer without end) is refused.
bool scanPNG(const uint8_t* data, size_t size, PNGLayout& png, std::string& refusal) {
    constexpr size_t kSignature = 8;
    size_t at = kSignature;
    bool header = false;
    std::vector<std::pair<const uint8_t*, uint32_t>> idat;
    // A chunk is its length and type, its data, and a checksum the decoder reads but does not
    // check (a file may end where the last checksum would be).
    while (at + 8 <= size) {
        const uint32_t length = readBigWord(data + at);
        const uint32_t type = readBigWord(data + at + 4);
        if (length > size - at - 8) {
            // The decoder would grow its buffer to the declared length (up to 2 GiB from a file
            // of a few dozen bytes) before it found the data missing: past the image bound and
            // the shared decode budget, neither of which counts bytes the file does not have.
            refusal = "a chunk of it declares " + std::to_string(length) + " bytes where the file holds " +
                      std::to_string(size - at - 8) + " more; the file is cut short, copy or export it again";
            return false;
        }
        const uint8_t* body = data + at + 8;
        if (!header) {
            if (type == 0x43674249) { // "CgBI", before the header
                png.rawDeflate = true;
                at += 12 + size_t(length);
                continue;
            }
            if (type != 0x49484452 || length != 13) { // "IHDR" first
                return false;
            }
            png.width = readBigWord(body);
            png.height = readBigWord(body + 4);
            png.bitDepth = body[8];
            png.channels = channelsOfColorType(body[9]);
            png.interlaced = body[12] != 0;
            header = true;
            if (png.width == 0 || png.height == 0 || png.channels == 0 || png.bitDepth == 0 || png.bitDepth > 16) {
                return false;
            }
            if (png.width > kMaxReplacementImageSide || png.height > kMaxReplacementImageSide) {
                refusal = sideRefusal(png.width, png.height);
                return false;
            }
        } else if (type == 0x49444154) { // "IDAT"
            idat.emplace_back(body, length);
            png.idatBytes += length;
        } else if (type == 0x49454E44) { // "IEND"
            break;
        }
        at += 12 + size_t(length);
    }
    if (!header) {
        return false;
    }
    png.rawBytes = rawBytesOf(png);
    png.decodeBytes = decodeBytesOf(png);
    if (png.decodeBytes > kMaxReplacementDecodeBytes) {
        refusal = "decoding it would take " + mebibytes(png.decodeBytes) + ", and a replacement image may take at most " +
                  mebibytes(kMaxReplacementDecodeBytes) + "; save it with 8-bit channels, without interlacing, or smaller";
        return false;
    }

    z_stream stream{};
    if (inflateInit2(&stream, png.rawDeflate ? -MAX_WBITS : MAX_WBITS) != Z_OK) {
        return false;
    }
    static thread_local std::vector<uint8_t> scratch(64 * 1024);
    uint64_t unpacked = 0;
    bool over = false, ended = false;
    for (const auto& [chunk, length] : idat) {
        stream.next_in = const_cast<Bytef*>(chunk);
        stream.avail_in = length;
        do {
            stream.next_out = scratch.data();
            stream.avail_out = uInt(scratch.size());
            const int result = inflate(&stream, Z_NO_FLUSH);
            unpacked += scratch.size() - stream.avail_out;
            over = unpacked > png.rawBytes;
            // Damaged data is left to the decoder, which stops where it does.
            ended = result == Z_STREAM_END || (result != Z_OK && result != Z_BUF_ERROR);
        } while (!over && !ended && (stream.avail_in > 0 || stream.avail_out == 0));
        if (over || ended) {
            break;
        }
    }
    inflateEnd(&stream);
    if (over) {
        refusal = "its compressed pixels unpack to more than the " + std::to_string(png.rawBytes) + " bytes its " +
                  sizeText(png.width, png.height) + " hold; the file is damaged, export it again";
        return false;
    }
    return true;
}

// A DDS file's upload, planned from its header before anything is allocated.
struct DDSPlan {
    struct Mip {
        uint64_t offset, rowBytes, pitch, rows, source;
    };
    quorix::dds::Descriptor descriptor;
    RenderFormat format = RenderFormat::UNKNOWN;
    uint32_t block = 1;
    uint32_t alignedWidth = 0;
    uint32_t alignedHeight = 0;
    std::vector<Mip> mips;
    uint64_t total = 0; // the upload buffer's size and the texture's memory size
};

// False for a file this cache refuses; `refusal` is set when a size bound refused it.
bool planDDS(brevin::RenderDevice* device, const uint8_t* data, size_t size, DDSPlan& plan, std::string& refusal) {
    quorix::dds::Descriptor& d = plan.descriptor;
    if (quorix::dds::decodeHeader(data, size, d) != quorix::dds::Result::Success) {
        return false;
    }
    // Cube maps and volumes would need layers and depth slices this upload does not lay out; the
    // typeless BC5, BC6H and BC7 have no block layout in the format table.
    const bool supportedType = d.type == quorix::dds::TextureType::Texture1D ||
                               d.type == quorix::dds::TextureType::Texture2D;
    plan.format = textureFormatFromDXGI(d.dxgiFormat);
    const bool typelessBlock = d.dxgiFormat == 82 || d.dxgiFormat == 94 || d.dxgiFormat == 97;
    if (!supportedType || plan.format == RenderFormat::UNKNOWN || typelessBlock || d.width == 0 || d.height == 0) {
        return false;
    }
    if (d.width > kMaxReplacementImageSide || d.height > kMaxReplacementImageSide) {
        refusal = sideRefusal(d.width, d.height);
        return false;
    }
    if (beyondDeviceLimit(device, d.width, d.height)) {
        refusal = deviceLimitRefusal(device, d.width, d.height);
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
    plan.block = ((f >= 70 && f <= 81) || f == 83 || f == 84 || f == 95 || f == 96 || f == 98 || f == 99) ? 4 : 1;
    plan.alignedWidth = uint32_t(alignUp(d.width, plan.block));
    plan.alignedHeight = uint32_t(alignUp(d.height, plan.block));

    plan.mips.resize(d.numMips);
    uint64_t total = 0;
    uint64_t sourceBits = 0;
    for (uint32_t i = 0; i < d.numMips; i++) {
        DDSPlan::Mip& m = plan.mips[i];
        m.offset = i > 0 ? alignUp(total, kMipAlignment) : total;
        const uint64_t w = std::max(d.width >> i, 1u);
        const uint64_t h = std::max(plan.alignedHeight >> i, 1u);
        m.rowBytes = (divideUp(w, d.blockWidth) * d.bitsPerPixelOrBlock + 7) / 8;
        m.pitch = alignUp(m.rowBytes, kRowAlignment);
        m.rows = divideUp(h, plan.block);
        total = m.offset + m.rows * m.pitch;
        m.source = d.headerSize + sourceBits / 8;
        sourceBits += divideUp(std::max(d.width >> i, 1u), d.blockWidth) *
                      divideUp(std::max(d.height >> i, 1u), d.blockHeight) * d.bitsPerPixelOrBlock;
        // The file must hold every byte read for this mip and every byte the header says it has.
        if (m.source + m.rows * m.rowBytes > size || d.headerSize + sourceBits / 8 > size) {
            return false;
        }
    }
    plan.total = total;
    if (total > kMaxReplacementDecodeBytes) {
        refusal = "uploading it would take " + mebibytes(total) + ", and a replacement image may take at most " +
                  mebibytes(kMaxReplacementDecodeBytes) + "; use a compressed format or a smaller size";
        return false;
    }
    return true;
}

bool uploadDDS(Texture* texture, brevin::RenderDevice* device, brevin::RenderCommandList* list, const uint8_t* data,
               const DDSPlan& plan, std::unique_ptr<brevin::RenderBuffer>& uploadBuffer, brevin::RenderPool* pool,
               std::mutex* lock) {
    const quorix::dds::Descriptor& d = plan.descriptor;
    brevin::RenderTextureDesc desc =
        brevin::RenderTextureDesc::Texture2D(plan.alignedWidth, plan.alignedHeight, d.numMips, plan.format);
    if (d.type == quorix::dds::TextureType::Texture1D) {
        desc.imageType = brevin::RenderImageType::IMAGE_1D;
    }
    texture->texture = device->createTexture(desc);
    if (texture->texture == nullptr) {
        return false;
    }
    uploadBuffer = createUploadBuffer(device, plan.total, pool, lock);
    if (uploadBuffer == nullptr) {
        texture->texture.reset();
        return false;
    }
    texture->format = plan.format;
    texture->width = plan.alignedWidth;
    texture->height = plan.alignedHeight;
    texture->mipmaps = d.numMips;
    texture->memorySize = plan.total;
    auto* mapped = static_cast<uint8_t*>(uploadBuffer->map());
    std::memset(mapped, 0, size_t(plan.total));
    for (const DDSPlan::Mip& m : plan.mips) {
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
    const uint32_t blockBytes = brevin::RenderFormatSize(plan.format);
    for (uint32_t i = 0; i < d.numMips; i++) {
        const DDSPlan::Mip& m = plan.mips[i];
        auto source = brevin::RenderTextureCopyLocation::PlacedFootprint(
            uploadBuffer.get(), std::max(plan.alignedWidth >> i, 1u), std::max(plan.alignedHeight >> i, 1u), 1,
            uint32_t(divideUp(m.pitch, blockBytes) * plan.block), m.offset);
        source.placedFootprint.format = uint32_t(plan.format);
        list->copyTextureRegion(brevin::RenderTextureCopyLocation::Subresource(texture->texture.get(), i, 0), source,
                                0, 0, 0);
    }
    return true;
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
                                            brevin::RenderPool* pool, std::mutex* lock, ReplacementLoad* load) {
    ReplacementLoad local;
    ReplacementLoad& out = load != nullptr ? *load : local;
    out.refusal.clear();
    if (bytes.size() < 4) {
        return nullptr;
    }
    auto texture = std::make_unique<Texture>();
    const uint32_t magic = readWord(bytes.data());
    if (magic == quorix::dds::kMagic) {
        DDSPlan plan;
        if (!planDDS(device, bytes.data(), bytes.size(), plan, out.refusal)) {
            return nullptr;
        }
        if (out.gate != nullptr) {
            out.hold = out.gate->acquire(plan.total);
        }
        if (!uploadDDS(texture.get(), device, list, bytes.data(), plan, uploadBuffer, pool, lock)) {
            return nullptr;
        }
        return texture.release();
    }
    if (magic != kPNGMagic || bytes.size() > size_t(INT32_MAX)) {
        return nullptr;
    }
    // The header and the compressed data's unpacked size are checked before the decoder sees
    // the file, so an oversized image is refused before its pixels take any memory.
    PNGLayout layout;
    if (!scanPNG(bytes.data(), bytes.size(), layout, out.refusal)) {
        return nullptr;
    }
    if (beyondDeviceLimit(device, layout.width, layout.height)) {
        out.refusal = deviceLimitRefusal(device, layout.width, layout.height);
        return nullptr;
    }
    if (out.gate != nullptr) {
        out.hold = out.gate->acquire(layout.decodeBytes);
    }
    int width = 0, height = 0, channels = 0;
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
    DDSPlan plan;
    std::string refusal;
    return planDDS(device, data, size, plan, refusal) &&
           uploadDDS(texture, device, list, data, plan, uploadBuffer, pool, lock);
}

} // namespace Zentro
