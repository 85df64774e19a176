// Reading the header of a DDS file: what the image is (its DXGI format, dimension, size, mip and
// array counts) and where its texel data begins. The data itself is the caller's to read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorix::dds {

enum class TextureType : uint32_t { Texture1D, Texture2D, Texture3D, Cubemap };

enum class Result : uint32_t { Success, TooSmall, BadMagic, BadHeader, UnsupportedFormat };

struct Descriptor {
    uint32_t dxgiFormat = 0; // 0: unknown
    TextureType type = TextureType::Texture2D;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t numMips = 0;
    uint32_t arraySize = 0;
    // Bits of one texel, or of one block for block-compressed formats.
    uint32_t bitsPerPixelOrBlock = 0;
    // 4 x 4 for block-compressed formats, 1 x 1 otherwise.
    uint32_t blockWidth = 1;
    uint32_t blockHeight = 1;
    // Offset of the first mip's data from the start of the file.
    uint32_t headerSize = 0;
};

// The four bytes "DDS " as a little-endian word.
constexpr uint32_t kMagic = 0x20534444;

// Reads the header from the first `size` bytes of a file. A file too short for its header, a
// wrong magic or header size, or a pixel format this reader does not know (no DXGI equivalent)
// is not a success.
Result decodeHeader(const uint8_t* data, size_t size, Descriptor& descriptor);

// Bits per texel (per block for block-compressed formats) of a DXGI format; 0 when unknown.
uint32_t bitsPerPixelOrBlock(uint32_t dxgiFormat);
bool isBlockCompressed(uint32_t dxgiFormat);

} // namespace quorix::dds
