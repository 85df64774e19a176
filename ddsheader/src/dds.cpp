/*
 * Turns the first bytes of a DDS file into a Descriptor. decodeHeader checks the length and magic
 * first, then the fixed header and pixel-format sizes, and reads dimensions with zero counts
 * defaulting to one. It then takes the format either from the DX10 extension or from the legacy
 * four-character code or bit masks, mapped to a DXGI number. The bits table then decides whether
 * that number is supported, and the block test sets the block size. All words are read byte by
 * byte as little-endian, so host order and alignment do not matter.
 */
#include "ddsheader/dds.h"

namespace quorix::dds {

namespace {

// Offsets in the file (after the 4-byte magic comes the 124-byte header, with its 32-byte
// pixel format at 76, then the optional 20-byte DX10 extension).
constexpr size_t kHeaderSizeOffset = 4;
constexpr size_t kFlagsOffset = 8;
constexpr size_t kHeightOffset = 12;
constexpr size_t kWidthOffset = 16;
constexpr size_t kDepthOffset = 24;
constexpr size_t kMipCountOffset = 28;
constexpr size_t kPixelFormatOffset = 76;
constexpr size_t kCaps2Offset = 112;
constexpr size_t kBaseHeaderEnd = 128;
constexpr size_t kDX10HeaderEnd = 148;

constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kPixelFormatSize = 32;
constexpr uint32_t kFlagDepth = 0x800000;
constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kPixelRGB = 0x40;
constexpr uint32_t kPixelLuminance = 0x20000;
constexpr uint32_t kPixelAlpha = 0x2;
constexpr uint32_t kCaps2Cubemap = 0x200;
constexpr uint32_t kCaps2Volume = 0x200000;
constexpr uint32_t kDX10MiscCube = 0x4;

// Packs the first character into the lowest byte, so a code built here equals the word read by
// word() from the file's four bytes in order.
constexpr uint32_t fourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

// The caller must ensure offset + 4 does not exceed the buffer; decodeHeader checks the size
// before every read.
uint32_t word(const uint8_t* data, size_t offset) {
    return uint32_t(data[offset]) | (uint32_t(data[offset + 1]) << 8) | (uint32_t(data[offset + 2]) << 16) |
           (uint32_t(data[offset + 3]) << 24);
}

// DXGI formats named by the legacy four-character codes and D3D format numbers.
uint32_t fromFourCC(uint32_t code) {
    // The four-character field holds either a letter code or a plain number, so both share one
    // switch. DXT2 and DXT3 give the same result, as do DXT4 and DXT5. Anything unlisted gives 0,
    // which decodeHeader later reports as UnsupportedFormat.
    switch (code) {
    case fourCC('D', 'X', 'T', '1'): return 71;
    case fourCC('D', 'X', 'T', '2'):
    case fourCC('D', 'X', 'T', '3'): return 74;
    case fourCC('D', 'X', 'T', '4'):
    case fourCC('D', 'X', 'T', '5'): return 77;
    case fourCC('A', 'T', 'I', '1'):
    case fourCC('B', 'C', '4', 'U'): return 80;
    case fourCC('B', 'C', '4', 'S'): return 81;
    case fourCC('A', 'T', 'I', '2'):
    case fourCC('B', 'C', '5', 'U'): return 83;
    case fourCC('B', 'C', '5', 'S'): return 84;
    case 36: return 11;  // A16B16G16R16
    case 110: return 13; // Q16W16V16U16
    case 111: return 54; // R16F
    case 112: return 34; // G16R16F
    case 113: return 10; // A16B16G16R16F
    case 114: return 41; // R32F
    case 115: return 16; // G32R32F
    case 116: return 2;  // A32B32G32R32F
    default: return 0;
    }
}

// DXGI formats of the uncompressed layouts described by bit masks.
uint32_t fromMasks(uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    // An RGB layout must match the bit count and all four masks exactly. Any other combination
    // gives 0, even with the RGB flag set.
    if ((flags & kPixelRGB) != 0) {
        if (bits == 32 && r == 0xFF && g == 0xFF00 && b == 0xFF0000 && a == 0xFF000000u) return 28;
        if (bits == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF && a == 0xFF000000u) return 87;
        if (bits == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF && a == 0) return 88;
        if (bits == 32 && r == 0xFFFF && g == 0xFFFF0000u && b == 0 && a == 0) return 35;
        if (bits == 32 && r == 0xFFFFFFFFu && g == 0 && b == 0 && a == 0) return 41;
        if (bits == 16 && r == 0xF800 && g == 0x7E0 && b == 0x1F && a == 0) return 85;
        if (bits == 16 && r == 0x7C00 && g == 0x3E0 && b == 0x1F && a == 0x8000) return 86;
        if (bits == 16 && r == 0xF00 && g == 0xF0 && b == 0xF && a == 0xF000) return 115;
        return 0;
    }
    // Luminance layouts test only the red mask and, for the two-channel case, the alpha mask. The
    // green and blue masks are not looked at.
    if ((flags & kPixelLuminance) != 0) {
        if (bits == 8 && r == 0xFF) return 61;
        if (bits == 16 && r == 0xFFFF) return 56;
        if (bits == 16 && r == 0xFF && a == 0xFF00) return 49;
        return 0;
    }
    // An alpha-only layout needs just the flag and 8 bits. It is tested only when neither the RGB
    // nor the luminance flag is set.
    if ((flags & kPixelAlpha) != 0 && bits == 8) {
        return 65;
    }
    return 0;
}

} // namespace

// Each range maps to one size. For example, 71 falls in 70..72 and gives 64 bits per block. Any
// number outside every range, including 0, gives 0, and decodeHeader uses that as its test for an
// unsupported format.
uint32_t bitsPerPixelOrBlock(uint32_t f) {
    if (f >= 1 && f <= 4) return 128;
    if (f >= 5 && f <= 8) return 96;
    if (f >= 9 && f <= 22) return 64;
    if (f >= 23 && f <= 47) return 32;
    if (f >= 48 && f <= 59) return 16;
    if (f >= 60 && f <= 65) return 8;
    if (f == 66) return 1;
    if (f >= 67 && f <= 69) return 32;
    if ((f >= 70 && f <= 72) || (f >= 79 && f <= 81)) return 64;
    if ((f >= 73 && f <= 78) || (f >= 82 && f <= 84) || (f >= 94 && f <= 99)) return 128;
    if (f == 85 || f == 86 || f == 115) return 16;
    if (f >= 87 && f <= 93) return 32;
    return 0;
}

// Every number in these ranges gets 64 or 128 bits from bitsPerPixelOrBlock, the size of one 4 x 4
// block.
bool isBlockCompressed(uint32_t f) { return (f >= 70 && f <= 84) || (f >= 94 && f <= 99); }

Result decodeHeader(const uint8_t* data, size_t size, Descriptor& d) {
    // Resets the descriptor so nothing carries over from an earlier call. A failure after the size
    // checks still leaves the fields it had already read.
    d = Descriptor();
    if (data == nullptr || size < 4) {
        return Result::TooSmall;
    }
    // The magic is checked before the full length. A four-byte file with the right magic is
    // TooSmall, while one with the wrong magic is BadMagic.
    if (word(data, 0) != kMagic) {
        return Result::BadMagic;
    }
    if (size < kBaseHeaderEnd) {
        return Result::TooSmall;
    }
    // Both size fields must be exact, 124 and 32, or the file is rejected before any dimension is
    // read.
    if (word(data, kHeaderSizeOffset) != kHeaderSize || word(data, kPixelFormatOffset) != kPixelFormatSize) {
        return Result::BadHeader;
    }
    const uint32_t flags = word(data, kFlagsOffset);
    d.height = word(data, kHeightOffset);
    d.width = word(data, kWidthOffset);
    // Depth is read only when the depth flag is set, and a stored 0 becomes 1. For example, flag
    // set with depth 0 gives 1, and flag clear with depth 9 also gives 1.
    d.depth = (flags & kFlagDepth) != 0 ? word(data, kDepthOffset) : 1;
    d.depth = d.depth == 0 ? 1 : d.depth;
    const uint32_t mips = word(data, kMipCountOffset);
    d.numMips = mips == 0 ? 1 : mips;
    d.arraySize = 1;
    const uint32_t pixelFlags = word(data, kPixelFormatOffset + 4);
    const uint32_t code = word(data, kPixelFormatOffset + 8);
    const uint32_t caps2 = word(data, kCaps2Offset);
    // 4 bytes of magic plus 124 of header. The DX10 path moves this to 148.
    d.headerSize = uint32_t(kBaseHeaderEnd);
    // The extension is used only when the four-character flag is set and the code is "DX10". Its
    // 20 bytes must be present, or the result is TooSmall.
    if ((pixelFlags & kPixelFourCC) != 0 && code == fourCC('D', 'X', '1', '0')) {
        if (size < kDX10HeaderEnd) {
            return Result::TooSmall;
        }
        // The format number is taken as stored. Only the bits table below decides whether it is
        // supported.
        d.dxgiFormat = word(data, kBaseHeaderEnd);
        const uint32_t dimension = word(data, kBaseHeaderEnd + 4);
        const uint32_t misc = word(data, kBaseHeaderEnd + 8);
        d.arraySize = word(data, kBaseHeaderEnd + 12);
        d.arraySize = d.arraySize == 0 ? 1 : d.arraySize;
        // Only dimensions 2, 3 and 4 are accepted. The cube bit applies only to 3, and caps2 is
        // not consulted in this path.
        switch (dimension) {
        case 2: d.type = TextureType::Texture1D; break;
        case 3: d.type = (misc & kDX10MiscCube) != 0 ? TextureType::Cubemap : TextureType::Texture2D; break;
        case 4: d.type = TextureType::Texture3D; break;
        default: return Result::BadHeader;
        }
        d.headerSize = uint32_t(kDX10HeaderEnd);
    } else {
        if ((pixelFlags & kPixelFourCC) != 0) {
            d.dxgiFormat = fromFourCC(code);
        } else {
            d.dxgiFormat = fromMasks(pixelFlags, word(data, kPixelFormatOffset + 12), word(data, kPixelFormatOffset + 16),
                                     word(data, kPixelFormatOffset + 20), word(data, kPixelFormatOffset + 24),
                                     word(data, kPixelFormatOffset + 28));
        }
        // The cubemap cap wins over the volume cap. A depth above 1 alone also makes a legacy file
        // 3D.
        if ((caps2 & kCaps2Cubemap) != 0) {
            d.type = TextureType::Cubemap;
        } else if ((caps2 & kCaps2Volume) != 0 || d.depth > 1) {
            d.type = TextureType::Texture3D;
        } else {
            d.type = TextureType::Texture2D;
        }
    }
    // This one check catches unknown formats from both paths, because the table returns 0 for
    // them.
    d.bitsPerPixelOrBlock = bitsPerPixelOrBlock(d.dxgiFormat);
    if (d.bitsPerPixelOrBlock == 0) {
        return Result::UnsupportedFormat;
    }
    if (isBlockCompressed(d.dxgiFormat)) {
        d.blockWidth = 4;
        d.blockHeight = 4;
    }
    return Result::Success;
}

} // namespace quorix::dds
