// DDS headers: the DX10 extension, legacy four-character codes and bit masks, the dimension
// flags, and files too short or malformed to describe an image.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ddsheader/dds.h"

namespace {

using namespace quorix::dds;

// Defaults are 8 x 8 with one mip and the four-character pixel flag set with code 0. A spec left
// at its defaults therefore decodes as UnsupportedFormat. Dimension 3 means 2D when dx10 is set.
struct HeaderSpec {
    uint32_t width = 8, height = 8, depth = 0, mips = 1, flags = 0x1007;
    uint32_t pixelFlags = 0x4, fourCC = 0, bits = 0, masks[4] = {0, 0, 0, 0};
    uint32_t caps2 = 0;
    bool dx10 = false;
    uint32_t dxgi = 0, dimension = 3, misc = 0, arraySize = 1;
};

// Uses the same packing as the decoder's fourCC helper, so code("DX10") matches what the decoder
// compares against.
constexpr uint32_t code(const char* s) {
    return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
           (uint32_t(uint8_t(s[3])) << 24);
}

// Values are copied in host order, so the bytes match the decoder's little-endian reads only on a
// little-endian host. Fields not written here stay zero.
std::vector<uint8_t> header(const HeaderSpec& h) {
    std::vector<uint8_t> out(h.dx10 ? 148 : 128, 0);
    auto put = [&](size_t offset, uint32_t v) { std::memcpy(&out[offset], &v, 4); };
    put(0, kMagic);
    put(4, 124);
    put(8, h.flags);
    put(12, h.height);
    put(16, h.width);
    put(24, h.depth);
    put(28, h.mips);
    put(76, 32);
    put(80, h.pixelFlags);
    put(84, h.dx10 ? code("DX10") : h.fourCC);
    put(88, h.bits);
    // The four masks follow the bit count, at pixel-format offsets 16 to 28.
    for (int i = 0; i < 4; i++) put(92 + 4 * i, h.masks[i]);
    put(112, h.caps2);
    if (h.dx10) {
        put(128, h.dxgi);
        put(132, h.dimension);
        put(136, h.misc);
        put(140, h.arraySize);
    }
    return out;
}

TEST(DDSHeader, ReadsFormatsSizesAndDataOffsets) {
    struct Case {
        const char* name;
        HeaderSpec spec;
        uint32_t dxgi, bits, block, headerSize;
        TextureType type;
    };
    // A 6 x 6 image with 3 mips passes because the decoder copies the dimensions and mip count
    // without checking them against each other.
    HeaderSpec bc1;
    bc1.dx10 = true;
    bc1.dxgi = 71;
    bc1.width = 6;
    bc1.height = 6;
    bc1.mips = 3;
    HeaderSpec dxt5;
    dxt5.fourCC = code("DXT5");
    HeaderSpec ati2;
    ati2.fourCC = code("ATI2");
    HeaderSpec rgba;
    // Carries the RGB flag 0x40. The decoder ignores the other bit.
    rgba.pixelFlags = 0x41;
    rgba.bits = 32;
    rgba.masks[0] = 0xFF;
    rgba.masks[1] = 0xFF00;
    rgba.masks[2] = 0xFF0000;
    rgba.masks[3] = 0xFF000000u;
    HeaderSpec bgra = rgba;
    bgra.masks[0] = 0xFF0000;
    bgra.masks[2] = 0xFF;
    HeaderSpec luminance;
    luminance.pixelFlags = 0x20000;
    luminance.bits = 8;
    luminance.masks[0] = 0xFF;
    HeaderSpec half;
    // A plain numeric code rather than letters. It maps to 10, which the table sizes at 64 bits.
    half.fourCC = 113;
    HeaderSpec oneD = bc1;
    oneD.dimension = 2;
    oneD.dxgi = 28;
    HeaderSpec cubeDX10 = bc1;
    cubeDX10.misc = 4;
    HeaderSpec cubeLegacy = dxt5;
    // Adds bits the decoder never reads. Only 0x200 makes the type Cubemap.
    cubeLegacy.caps2 = 0x200 | 0xFC00;
    HeaderSpec volume = rgba;
    // Sets the depth flag, a depth of 4 and the volume cap, so the legacy path picks 3D from
    // either test.
    volume.flags |= 0x800000;
    volume.depth = 4;
    volume.caps2 = 0x200000;
    const Case cases[] = {
        {"DX10 BC1", bc1, 71, 64, 4, 148, TextureType::Texture2D},
        {"DXT5", dxt5, 77, 128, 4, 128, TextureType::Texture2D},
        {"ATI2", ati2, 83, 128, 4, 128, TextureType::Texture2D},
        {"RGBA masks", rgba, 28, 32, 1, 128, TextureType::Texture2D},
        {"BGRA masks", bgra, 87, 32, 1, 128, TextureType::Texture2D},
        {"8-bit luminance", luminance, 61, 8, 1, 128, TextureType::Texture2D},
        {"half-float RGBA", half, 10, 64, 1, 128, TextureType::Texture2D},
        {"DX10 1D", oneD, 28, 32, 1, 148, TextureType::Texture1D},
        {"DX10 cube", cubeDX10, 71, 64, 4, 148, TextureType::Cubemap},
        {"legacy cube", cubeLegacy, 77, 128, 4, 128, TextureType::Cubemap},
        {"volume", volume, 28, 32, 1, 128, TextureType::Texture3D},
    };
    // Width, height and mips are compared with the spec, which holds only because every case has a
    // nonzero mip count.
    for (const Case& c : cases) {
        const std::vector<uint8_t> file = header(c.spec);
        Descriptor d;
        ASSERT_EQ(decodeHeader(file.data(), file.size(), d), Result::Success) << c.name;
        EXPECT_EQ(d.dxgiFormat, c.dxgi) << c.name;
        EXPECT_EQ(d.bitsPerPixelOrBlock, c.bits) << c.name;
        EXPECT_EQ(d.blockWidth, c.block) << c.name;
        EXPECT_EQ(d.blockHeight, c.block) << c.name;
        EXPECT_EQ(d.headerSize, c.headerSize) << c.name;
        EXPECT_EQ(d.type, c.type) << c.name;
        EXPECT_EQ(d.width, c.spec.width) << c.name;
        EXPECT_EQ(d.height, c.spec.height) << c.name;
        EXPECT_EQ(d.numMips, c.spec.mips) << c.name;
    }
}

TEST(DDSHeader, RejectsShortMalformedAndUnknownFiles) {
    const uint8_t fourBytes[4] = {'D', 'D', 'S', ' '};
    Descriptor d;
    // The four-byte file passes the magic check and then fails the 128-byte check. Three bytes
    // fail before the magic is read.
    EXPECT_EQ(decodeHeader(fourBytes, 4, d), Result::TooSmall);
    EXPECT_EQ(decodeHeader(fourBytes, 3, d), Result::TooSmall);
    HeaderSpec plain;
    plain.fourCC = code("DXT1");
    std::vector<uint8_t> file = header(plain);
    // One byte short of the base header.
    EXPECT_EQ(decodeHeader(file.data(), 127, d), Result::TooSmall);
    file[0] = 'X';
    EXPECT_EQ(decodeHeader(file.data(), file.size(), d), Result::BadMagic);
    file = header(plain);
    // Changes the low byte of the header-size field, so 124 becomes 100.
    file[4] = 100;
    EXPECT_EQ(decodeHeader(file.data(), file.size(), d), Result::BadHeader);
    HeaderSpec dx10;
    dx10.dx10 = true;
    dx10.dxgi = 71;
    file = header(dx10);
    // The base header is whole, but the DX10 extension is cut 8 bytes short.
    EXPECT_EQ(decodeHeader(file.data(), 140, d), Result::TooSmall);
    HeaderSpec unknown;
    // Not in the code switch, so the format is 0 and the table rejects it.
    unknown.fourCC = code("ZZZZ");
    file = header(unknown);
    EXPECT_EQ(decodeHeader(file.data(), file.size(), d), Result::UnsupportedFormat);
    // A missing mip count means one mip.
    plain.mips = 0;
    file = header(plain);
    ASSERT_EQ(decodeHeader(file.data(), file.size(), d), Result::Success);
    EXPECT_EQ(d.numMips, 1u);
}

} // namespace
