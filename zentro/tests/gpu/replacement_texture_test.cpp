// Replacement images and low-mip caches on a real device: the upload layout (256-byte row
// pitches, 512-byte mip offsets), the texels that arrive, and the files that are refused.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <stb_image_write.h>
#include <zlib.h>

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

// The same PNG with other header fields (the decoders do not check the header's checksum).
std::vector<uint8_t> withHeader(std::vector<uint8_t> png, uint32_t width, uint32_t height, uint8_t depth = 8,
                                uint8_t colorType = 6, uint8_t interlace = 0) {
    for (int i = 0; i < 4; i++) {
        png[16 + i] = uint8_t(width >> (24 - 8 * i));
        png[20 + i] = uint8_t(height >> (24 - 8 * i));
    }
    png[24] = depth;
    png[25] = colorType;
    png[28] = interlace;
    return png;
}

void appendChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& body) {
    const uint32_t length = uint32_t(body.size());
    for (int i = 0; i < 4; i++) png.push_back(uint8_t(length >> (24 - 8 * i)));
    const size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), body.begin(), body.end());
    const uint32_t crc = uint32_t(crc32(0, png.data() + typeAt, uInt(4 + body.size())));
    for (int i = 0; i < 4; i++) png.push_back(uint8_t(crc >> (24 - 8 * i)));
}

// An 8-bit RGBA PNG of width x height whose pixel data unpacks to `unpacked` zero bytes: far more
// than its rows hold, from a file of a few hundred kilobytes.
std::vector<uint8_t> overfullPNG(uint32_t width, uint32_t height, uint64_t unpacked) {
    std::vector<uint8_t> data;
    z_stream stream{};
    deflateInit(&stream, 9);
    const std::vector<uint8_t> zeros(1 << 20, 0);
    std::vector<uint8_t> out(1 << 16);
    for (uint64_t left = unpacked; left > 0 || stream.avail_in > 0;) {
        if (stream.avail_in == 0) {
            const uint64_t take = std::min<uint64_t>(left, zeros.size());
            stream.next_in = const_cast<Bytef*>(zeros.data());
            stream.avail_in = uInt(take);
            left -= take;
        }
        stream.next_out = out.data();
        stream.avail_out = uInt(out.size());
        deflate(&stream, Z_NO_FLUSH);
        data.insert(data.end(), out.begin(), out.end() - stream.avail_out);
    }
    for (int result = Z_OK; result != Z_STREAM_END;) {
        stream.next_out = out.data();
        stream.avail_out = uInt(out.size());
        result = deflate(&stream, Z_FINISH);
        data.insert(data.end(), out.begin(), out.end() - stream.avail_out);
    }
    deflateEnd(&stream);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header(13, 0);
    for (int i = 0; i < 4; i++) {
        header[i] = uint8_t(width >> (24 - 8 * i));
        header[4 + i] = uint8_t(height >> (24 - 8 * i));
    }
    header[8] = 8;
    header[9] = 6;
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", data);
    appendChunk(png, "IEND", {});
    return png;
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

    // A side of the bound itself is taken.
    const std::vector<uint8_t> wide = pattern(4096 * 2 * 4, 3);
    ReplacementLoad load;
    std::unique_ptr<Texture> widest(recorded([&](brevin::RenderCommandList* list) {
        return TextureCache::loadTextureFromBytes(device.get(), list, encodePNG(4096, 2, wide), upload, nullptr,
                                                  nullptr, &load);
    }));
    ASSERT_NE(widest, nullptr) << load.refusal;
    EXPECT_EQ(widest->width, 4096u);
    EXPECT_EQ(load.refusal, "");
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

// Each file is refused; those a size bound leaves out say why in words a pack's author can act
// on, read from the header before any pixel is decoded. Damaged files are refused without words,
// but for those whose damage would make the decoder take more memory than their bytes can fill.
TEST_F(ReplacementTextureTest, RefusedFiles) {
    const uint8_t ddsWord[4] = {'D', 'D', 'S', ' '};
    std::vector<uint8_t> truncatedBC1 = makeDDS(71, 8, 8, 2, 4 * 8 + 8);
    truncatedBC1.resize(truncatedBC1.size() - 1);
    const std::vector<uint8_t> small = encodePNG(1, 1, pattern(4, 0));
    // 65 bytes: the signature, the header chunk, and a pixel data chunk declaring 2^31 - 1 bytes
    // of which the file holds 24.
    std::vector<uint8_t> cutShort(small.begin(), small.begin() + 33);
    const uint8_t chunk[8] = {0x7F, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T'};
    cutShort.insert(cutShort.end(), chunk, chunk + 8);
    cutShort.resize(65, 0x78);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason; // in the refusal; null: refused without one
    } cases[] = {
        {"a 4-byte \"DDS \" file", std::vector<uint8_t>(ddsWord, ddsWord + 4), nullptr},
        {"neither PNG nor DDS", pattern(64, 0), nullptr},
        {"a PNG that does not decode", {0x89, 'P', 'N', 'G', 0, 0, 0, 0}, nullptr},
        {"a PNG 1048576 texels wide", withHeader(small, 1u << 20, 1),
         "it is 1048576 x 1 texels, and a replacement image may be at most 4096 x 4096; scale it down"},
        {"a PNG whose header declares 16384 x 16384", withHeader(small, 16384, 16384), "it is 16384 x 16384 texels"},
        {"a PNG one texel taller than the bound", withHeader(small, 1, 4097), "it is 1 x 4097 texels"},
        {"a 4096 x 4096 PNG of interlaced 16-bit channels", withHeader(small, 4096, 4096, 16, 6, 1),
         " MiB, and a replacement image may take at most 384 MiB"},
        {"an 8 x 8 PNG whose pixels unpack to 1 MiB", overfullPNG(8, 8, 1 << 20),
         "its compressed pixels unpack to more than the 264 bytes its 8 x 8 texels hold"},
        {"a 65-byte PNG whose pixel data chunk runs 2 GiB past its end", cutShort,
         "a chunk of it declares 2147483647 bytes where the file holds 24 more; the file is cut short, copy or "
         "export it again"},
        {"a format without a texture format (sRGB RGBA8)", makeDDS(29, 4, 4, 1, 64), nullptr},
        {"typeless BC7", makeDDS(97, 4, 4, 1, 16), nullptr},
        {"typeless BC5", makeDDS(82, 4, 4, 1, 16), nullptr},
        {"a cube map", makeDDS(71, 4, 4, 1, 6 * 8, 3, 4), nullptr},
        {"a volume", makeDDS(28, 4, 4, 1, 64, 4), nullptr},
        {"mips running past the end of the file", truncatedBC1, nullptr},
        {"more mips than the size has", makeDDS(28, 4, 4, 4, 4096), nullptr},
        {"a DDS 1048576 texels wide", makeDDS(28, 1u << 20, 1, 1, 64), "it is 1048576 x 1 texels"},
        {"a DDS whose header declares 8192 x 8192", makeDDS(71, 8192, 8192, 1, 64), "it is 8192 x 8192 texels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplacementLoad load;
        Texture* texture = recorded([&](brevin::RenderCommandList* list) {
            return TextureCache::loadTextureFromBytes(device.get(), list, c.bytes, upload, nullptr, nullptr, &load);
        });
        EXPECT_EQ(texture, nullptr);
        delete texture;
        if (c.reason == nullptr) {
            EXPECT_EQ(load.refusal, "");
        } else {
            EXPECT_NE(load.refusal.find(c.reason), std::string::npos) << load.refusal;
        }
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
    std::vector<uint8_t> version4 = good, badMagic = good, noFormat = good, truncated = good, shortRows = good,
                         huge = good, wide = good, tall = good;
    appendRecord(version4, 4, 4, 4, 28, "b.png", {pattern(64, 1)}, {16});
    appendRecord(badMagic, 3, 4, 4, 28, "b.png", {pattern(64, 1)}, {16}, 0x12345678);
    appendRecord(noFormat, 3, 4, 4, 29, "b.png", {pattern(64, 1)}, {16});
    appendRecord(truncated, 3, 4, 4, 28, "b.png", {pattern(64, 1)}, {16});
    truncated.resize(truncated.size() - 1);
    appendRecord(shortRows, 3, 4, 4, 28, "b.png", {pattern(48, 1)}, {16});
    // A record declaring a side above the bound: refused, by name, before a texture is made.
    appendRecord(huge, 3, 8192, 8192, 28, "b.png", {pattern(64, 1)}, {16});
    // Sides of 2^31 and more, whose mip chain counted before the bound never ended.
    appendRecord(wide, 3, 1u << 31, 4, 28, "b.png", {pattern(64, 1)}, {16});
    appendRecord(tall, 3, 4, 0xFFFFFFFF, 28, "b.png", {pattern(64, 1)}, {16});
    const auto bound = [](const char* size) {
        return std::string("its image \"b.png\" is ") + size +
               " texels, and a low-mip image may be at most 4096 x 4096; build the cache again";
    };
    const struct {
        const char* name;
        const std::vector<uint8_t>& file;
        std::string refusal;
        bool onceHung = false; // read in a child under an alarm, so a reader that loops fails the row
    } rows[] = {
        {"a later version", version4, ""},
        {"another magic word", badMagic, ""},
        {"no texture format", noFormat, ""},
        {"cut short", truncated, ""},
        {"rows longer than the mip", shortRows, ""},
        {"8192 x 8192", huge, bound("8192 x 8192")},
        {"2^31 texels wide", wide, bound("2147483648 x 4"), true},
        {"2^32 - 1 texels tall", tall, bound("4 x 4294967295"), true},
    };
    // A file read into a fresh map; a file refused whole keeps nothing and counts no memory.
    struct Outcome {
        bool loaded;
        size_t kept;
        uint64_t bytes;
        std::string refusal;
    };
    const auto read = [&](const std::vector<uint8_t>& file) {
        std::unordered_map<std::string, LowMipCacheTexture> fresh;
        Outcome out{false, 0, 0, ""};
        std::unique_ptr<brevin::RenderBuffer> buffer;
        out.loaded = recorded([&](brevin::RenderCommandList* list) {
            return TextureCache::setLowMipCache(device.get(), list, file.data(), file.size(), buffer, fresh, out.bytes,
                                                &out.refusal);
        });
        out.kept = fresh.size();
        return out;
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.onceHung) {
            const auto readUnderAnAlarm = [&] {
                alarm(60);
                const Outcome o = read(row.file);
                std::fprintf(stderr, "[loaded %d, kept %zu, %llu bytes: %s]\n", int(o.loaded), o.kept,
                             static_cast<unsigned long long>(o.bytes), o.refusal.c_str());
                _exit(!o.loaded && o.kept == 0 && o.bytes == 0 && o.refusal == row.refusal ? 0 : 2);
            };
            EXPECT_EXIT(readUnderAnAlarm(), ::testing::ExitedWithCode(0), "");
            continue;
        }
        const Outcome o = read(row.file);
        EXPECT_FALSE(o.loaded);
        EXPECT_EQ(o.kept, 0u);
        EXPECT_EQ(o.bytes, 0u);
        EXPECT_EQ(o.refusal, row.refusal);
    }
    std::unique_ptr<brevin::RenderBuffer> none;
    EXPECT_TRUE(TextureCache::setLowMipCache(device.get(), worker->commandList.get(), nullptr, 0, none, textures, memory));
}

// The process's address space is capped a little above what it uses, far below what the hostile
// files would take: the gibibyte of pixels of a PNG declaring 16384 x 16384, the 256 MiB an 8 x 8
// PNG's data unpacks to, the gibibyte texture of a low-mip record declaring 16384 x 16384. Each
// is still refused with its bound's reason, as nothing was allocated for its pixels. The cap is
// set in a child process (a fresh run of this program), so the rest of the program keeps its
// memory.
TEST_F(ReplacementTextureTest, HostileFilesAreRefusedWithinAnAddressSpaceCap) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<uint8_t> declared = withHeader(encodePNG(1, 1, pattern(4, 0)), 16384, 16384);
    const std::vector<uint8_t> overfull = overfullPNG(8, 8, 256ull << 20);
    ASSERT_LT(overfull.size(), 1u << 20);
    std::vector<uint8_t> lowMip;
    appendRecord(lowMip, 3, 16384, 16384, 28, "sky.png", {pattern(64, 1)}, {16});
    const auto underTheCap = [&] {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t cap = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (64ull << 20);
        const rlimit limit{cap, cap};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        bool refused = true;
        for (const std::vector<uint8_t>* file : {&declared, &overfull}) {
            ReplacementLoad load;
            Texture* texture = TextureCache::loadTextureFromBytes(device.get(), worker->commandList.get(), *file, upload,
                                                                  nullptr, nullptr, &load);
            std::fprintf(stderr, "[%s]\n", load.refusal.c_str());
            refused = refused && texture == nullptr && !load.refusal.empty();
        }
        std::unordered_map<std::string, LowMipCacheTexture> textures;
        uint64_t memory = 0;
        std::string refusal;
        const bool loaded = TextureCache::setLowMipCache(device.get(), worker->commandList.get(), lowMip.data(),
                                                         lowMip.size(), upload, textures, memory, &refusal);
        std::fprintf(stderr, "[%s]\n", refusal.c_str());
        refused = refused && !loaded && textures.empty() && !refusal.empty();
        _exit(refused ? 0 : 2);
    };
    EXPECT_EXIT(underTheCap(), ::testing::ExitedWithCode(0),
                "16384 x 16384 texels.*unpack to more than the 264 bytes.*\"sky.png\" is 16384 x 16384 texels");
}

} // namespace
} // namespace Zentro
