// Replacement images and low-mip caches on a real device: the upload layout (256-byte row
// pitches, 512-byte mip offsets), the texels that arrive, and the files that are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <stb_image_write.h>

#include "gpu_test_support.h"
#include "zentro/textures/texture_cache.h"

namespace Zentro {
namespace {

using testing::GpuTest;

std::vector<uint8_t> encodePNG(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> out;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* bytes = static_cast<std::vector<uint8_t>*>(context);
            bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, int(width), int(height), 4, rgba.data(), int(width * 4));
    return out;
}

std::vector<uint8_t> pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; i++) out[i] = uint8_t(i * 13 + seed);
    return out;
}

void put32(std::vector<uint8_t>& out, size_t offset, uint32_t v) {
    if (out.size() < offset + 4) out.resize(offset + 4);
    std::memcpy(&out[offset], &v, 4);
}

// A DDS file with the DX10 extension.
std::vector<uint8_t> makeDDS(uint32_t dxgi, uint32_t width, uint32_t height, uint32_t mips, size_t dataBytes,
                             uint32_t dimension = 3, uint32_t misc = 0) {
    std::vector<uint8_t> out(148, 0);
    put32(out, 0, 0x20534444);
    put32(out, 4, 124);
    put32(out, 8, 0x1007);
    put32(out, 12, height);
    put32(out, 16, width);
    put32(out, 28, mips);
    put32(out, 76, 32);
    put32(out, 80, 4);
    put32(out, 84, 0x30315844); // "DX10"
    put32(out, 128, dxgi);
    put32(out, 132, dimension);
    put32(out, 136, misc);
    put32(out, 140, 1);
    const std::vector<uint8_t> data = pattern(dataBytes, 3);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

class ReplacementTextureTest : public GpuTest {
protected:
    void TearDown() override {
        upload.reset();
        GpuTest::TearDown();
    }

    // Runs one of the recording functions on the worker's list and waits for the copies.
    template <typename Record>
    auto recorded(Record&& record) {
        RenderWorkerExecution execution(worker.get());
        return record(worker->commandList.get());
    }

    std::vector<uint8_t> uploadBytes(uint64_t size) {
        const auto* bytes = static_cast<const uint8_t*>(upload->map());
        std::vector<uint8_t> out(bytes, bytes + size);
        upload->unmap();
        return out;
    }

    std::unique_ptr<brevin::RenderBuffer> upload;
};

TEST_F(ReplacementTextureTest, APNGBecomesRGBA8RowsAtA256BytePitch) {
    const std::vector<uint8_t> pixels = pattern(3 * 5 * 4, 1);
    std::unique_ptr<Texture> texture(recorded([&](brevin::RenderCommandList* list) {
        return TextureCache::loadTextureFromBytes(device.get(), list, encodePNG(3, 5, pixels), upload);
    }));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 3u);
    EXPECT_EQ(texture->height, 5u);
    EXPECT_EQ(texture->mipmaps, 1u);
    EXPECT_EQ(texture->format, brevin::RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(texture->memorySize, 1280u);
    const std::vector<uint8_t> staged = uploadBytes(1280);
    EXPECT_EQ(std::memcmp(staged.data() + 256, pixels.data() + 12, 12), 0); // row 1 at pitch 256
    EXPECT_EQ(readTexture(texture->texture.get(), 3, 5), pixels);

    const std::vector<uint8_t> square = pattern(64 * 64 * 4, 2);
    std::unique_ptr<Texture> large(recorded([&](brevin::RenderCommandList* list) {
        return TextureCache::loadTextureFromBytes(device.get(), list, encodePNG(64, 64, square), upload);
    }));
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->memorySize, 16384u);
    EXPECT_EQ(readTexture(large->texture.get(), 64, 64), square);
}

TEST_F(ReplacementTextureTest, ABC1DDSOf6By6BecomesAn8By8TextureWithPaddedRowsAndMips) {
    // Mip 0: 2 x 2 blocks, mip 1: 1 block (3 x 3 texels), mip 2: 1 block; 8 bytes a block.
    const std::vector<uint8_t> file = makeDDS(71, 6, 6, 3, (4 + 1 + 1) * 8);
    std::unique_ptr<Texture> texture(recorded([&](brevin::RenderCommandList* list) {
        return TextureCache::loadTextureFromBytes(device.get(), list, file, upload);
    }));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 8u);
    EXPECT_EQ(texture->height, 8u);
    EXPECT_EQ(texture->mipmaps, 3u);
    EXPECT_EQ(texture->format, brevin::RenderFormat::BC1_RGBA_UNORM);
    // Mip 0: two rows of 16 bytes at pitch 256; mip 1 at 512; mip 2 at 1024.
    EXPECT_EQ(texture->memorySize, 1024u + 256u);
    const std::vector<uint8_t> staged = uploadBytes(1280);
    EXPECT_EQ(std::memcmp(staged.data(), file.data() + 148, 16), 0);
    EXPECT_EQ(std::memcmp(staged.data() + 256, file.data() + 148 + 16, 16), 0);
    EXPECT_EQ(std::memcmp(staged.data() + 512, file.data() + 148 + 32, 8), 0);
    EXPECT_EQ(std::memcmp(staged.data() + 1024, file.data() + 148 + 40, 8), 0);
    EXPECT_EQ(staged[16], 0); // padding is zero

    // An uncompressed DDS arrives texel for texel.
    const std::vector<uint8_t> rgba = makeDDS(28, 4, 2, 1, 4 * 2 * 4);
    std::unique_ptr<Texture> plain(recorded([&](brevin::RenderCommandList* list) {
        return TextureCache::loadTextureFromBytes(device.get(), list, rgba, upload);
    }));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(readTexture(plain->texture.get(), 4, 2), std::vector<uint8_t>(rgba.begin() + 148, rgba.end()));
}

TEST_F(ReplacementTextureTest, RefusedFiles) {
    const uint8_t ddsWord[4] = {'D', 'D', 'S', ' '};
    std::vector<uint8_t> truncatedBC1 = makeDDS(71, 8, 8, 2, 4 * 8 + 8);
    truncatedBC1.resize(truncatedBC1.size() - 1);
    std::vector<uint8_t> hugePNG = encodePNG(1, 1, pattern(4, 0));
    // IHDR width at byte 16, big-endian: claim a width beyond any device's limit.
    hugePNG[16] = 0x00;
    hugePNG[17] = 0x10;
    hugePNG[18] = 0x00;
    hugePNG[19] = 0x00;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"a 4-byte \"DDS \" file", std::vector<uint8_t>(ddsWord, ddsWord + 4)},
        {"neither PNG nor DDS", pattern(64, 0)},
        {"a PNG that does not decode", {0x89, 'P', 'N', 'G', 0, 0, 0, 0}},
        {"a PNG above the device limit", hugePNG},
        {"a format without a texture format (sRGB RGBA8)", makeDDS(29, 4, 4, 1, 64)},
        {"typeless BC7", makeDDS(97, 4, 4, 1, 16)},
        {"typeless BC5", makeDDS(82, 4, 4, 1, 16)},
        {"a cube map", makeDDS(71, 4, 4, 1, 6 * 8, 3, 4)},
        {"a volume", makeDDS(28, 4, 4, 1, 64, 4)},
        {"mips running past the end of the file", truncatedBC1},
        {"more mips than the size has", makeDDS(28, 4, 4, 4, 4096)},
        {"a DDS above the device limit", makeDDS(28, 1u << 20, 1, 1, 64)},
    };
    for (const auto& c : cases) {
        Texture* texture = recorded([&](brevin::RenderCommandList* list) {
            return TextureCache::loadTextureFromBytes(device.get(), list, c.bytes, upload);
        });
        EXPECT_EQ(texture, nullptr) << c.name;
        delete texture;
    }
}

// One low-mip cache record; mip data at the first multiple of 512 (from the file's start) not
// below the end of what precedes it.
void appendRecord(std::vector<uint8_t>& file, uint32_t version, uint32_t width, uint32_t height, uint32_t dxgi,
                  const std::string& path, const std::vector<std::vector<uint8_t>>& mips,
                  const std::vector<uint32_t>& pitches, uint32_t magic = 0x434D4F4C) {
    const size_t start = file.size();
    put32(file, start, magic);
    put32(file, start + 4, version);
    put32(file, start + 8, width);
    put32(file, start + 12, height);
    put32(file, start + 16, dxgi);
    put32(file, start + 20, uint32_t(mips.size()));
    put32(file, start + 24, uint32_t(path.size()));
    for (size_t i = 0; i < mips.size(); i++) put32(file, start + 28 + 4 * i, uint32_t(mips[i].size()));
    for (size_t i = 0; i < mips.size(); i++) put32(file, start + 28 + 4 * mips.size() + 4 * i, pitches[i]);
    file.insert(file.end(), path.begin(), path.end());
    for (const auto& mip : mips) {
        file.resize((file.size() + 511) / 512 * 512);
        file.insert(file.end(), mip.begin(), mip.end());
    }
}

TEST_F(ReplacementTextureTest, LowMipCachesBecomeResidentTexturesByPath) {
    const std::vector<uint8_t> rgbaMip = pattern(4 * 4 * 4, 5);
    for (uint32_t version = 0; version <= 3; version++) {
        std::vector<uint8_t> file;
        appendRecord(file, version, 8, 8, 71, "textures\\wall.png", {pattern(32, 1), pattern(8, 2)}, {16, 8});
        // This record's header ends exactly on a 512-byte boundary, so its data is not moved.
        const std::string path((512 - (file.size() + 36) % 512) % 512, 'p');
        appendRecord(file, version, 4, 4, 28, path, {rgbaMip}, {16});
        ASSERT_EQ((file.size() - rgbaMip.size()) % 512, 0u);
        appendRecord(file, version, 4, 4, 28, "sky.dds", {pattern(64, 7)}, {16});
        std::unordered_map<std::string, LowMipCacheTexture> textures;
        uint64_t memory = 0;
        ASSERT_TRUE(recorded([&](brevin::RenderCommandList* list) {
            return TextureCache::setLowMipCache(device.get(), list, file.data(), file.size(), upload, textures, memory);
        })) << "version " << version;
        ASSERT_EQ(textures.size(), 3u);
        ASSERT_EQ(textures.count("textures/wall.png"), 1u);
        const Texture* wall = textures["textures/wall.png"].texture.get();
        EXPECT_EQ(wall->format, brevin::RenderFormat::BC1_RGBA_UNORM);
        EXPECT_EQ(wall->mipmaps, 2u);
        EXPECT_EQ(wall->memorySize, 40u);
        EXPECT_FALSE(textures["textures/wall.png"].shaderReady);
        EXPECT_EQ(memory, 40u + 64u + 64u);
        EXPECT_EQ(readTexture(textures[path].texture->texture.get(), 4, 4), rgbaMip);
    }
}

TEST_F(ReplacementTextureTest, LowMipCachesKeepEarlierPacksAndRefuseBadFilesWhole) {
    std::unordered_map<std::string, LowMipCacheTexture> textures;
    uint64_t memory = 0;
    std::vector<uint8_t> first;
    appendRecord(first, 3, 4, 4, 28, "shared.png", {pattern(64, 1)}, {16});
    ASSERT_TRUE(recorded([&](brevin::RenderCommandList* list) {
        return TextureCache::setLowMipCache(device.get(), list, first.data(), first.size(), upload, textures, memory);
    }));
    const Texture* kept = textures["shared.png"].texture.get();
    std::vector<uint8_t> second;
    appendRecord(second, 3, 4, 4, 28, "shared.png", {pattern(64, 2)}, {16});
    appendRecord(second, 3, 4, 4, 28, "own.png", {pattern(64, 3)}, {16});
    std::unique_ptr<brevin::RenderBuffer> secondUpload;
    ASSERT_TRUE(recorded([&](brevin::RenderCommandList* list) {
        return TextureCache::setLowMipCache(device.get(), list, second.data(), second.size(), secondUpload, textures,
                                            memory);
    }));
    EXPECT_EQ(textures["shared.png"].texture.get(), kept);
    EXPECT_EQ(textures.size(), 2u);
    EXPECT_EQ(memory, 128u);

    std::vector<uint8_t> good;
    appendRecord(good, 3, 4, 4, 28, "a.png", {pattern(64, 1)}, {16});
    std::vector<uint8_t> version4 = good, badMagic = good, noFormat = good, truncated = good, shortRows = good;
    appendRecord(version4, 4, 4, 4, 28, "b.png", {pattern(64, 1)}, {16});
    appendRecord(badMagic, 3, 4, 4, 28, "b.png", {pattern(64, 1)}, {16}, 0x12345678);
    appendRecord(noFormat, 3, 4, 4, 29, "b.png", {pattern(64, 1)}, {16});
    appendRecord(truncated, 3, 4, 4, 28, "b.png", {pattern(64, 1)}, {16});
    truncated.resize(truncated.size() - 1);
    appendRecord(shortRows, 3, 4, 4, 28, "b.png", {pattern(48, 1)}, {16});
    for (const auto* file : {&version4, &badMagic, &noFormat, &truncated, &shortRows}) {
        std::unordered_map<std::string, LowMipCacheTexture> fresh;
        uint64_t bytes = 0;
        std::unique_ptr<brevin::RenderBuffer> buffer;
        EXPECT_FALSE(recorded([&](brevin::RenderCommandList* list) {
            return TextureCache::setLowMipCache(device.get(), list, file->data(), file->size(), buffer, fresh, bytes);
        }));
        EXPECT_TRUE(fresh.empty());
        EXPECT_EQ(bytes, 0u);
    }
    std::unique_ptr<brevin::RenderBuffer> none;
    EXPECT_TRUE(TextureCache::setLowMipCache(device.get(), worker->commandList.get(), nullptr, 0, none, textures, memory));
}

} // namespace
} // namespace Zentro
