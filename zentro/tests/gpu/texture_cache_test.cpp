// The texture cache on a real device: TMEM loads hashed by the texture manager, uploaded by the
// "Zentro Texture" thread and decoded by the texture-decode pass, checked texel by texel against
// a reference decoder written here from the console's TMEM layout.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gpu_test_support.h"
#include "zentro/shaders/shader_library.h"
#include "zentro/state/state.h"
#include "zentro/textures/texture_cache.h"
#include "zentro/textures/tmem_hasher.h"

namespace Zentro {
namespace {

using testing::GpuTest;

// Sets only the LoadTile fields the tests vary; every other field keeps its default.
LoadTile makeTile(uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette = 0) {
    LoadTile tile;
    tile.fmt = fmt;
    tile.siz = siz;
    tile.line = line;
    tile.tmem = tmem;
    tile.palette = palette;
    return tile;
}

// Reference decoder. Texel x of row y lies at byte (x << siz) >> 1 of the row; odd rows keep
// their 32-bit words swapped within each 64-bit word; 32-bit colour keeps red and green in the
// lower half and blue and alpha at +2048; palettes are 16-bit entries every 8 bytes from 2048.
struct Reference {
    // The TMEM being decoded; every read is masked into its 4096 bytes.
    const uint8_t* tmem;
    LoadTile tile;
    // 0 for a direct-colour tile; 0xC000 decodes palette entries as intensity-alpha, and any other
    // non-zero value as RGBA16.
    uint32_t tlut;

    uint8_t byteAt(uint32_t rowOffset, uint32_t y, uint32_t half, uint32_t mask) const {
        const uint32_t k = rowOffset ^ ((y & 1) ? 4u : 0u);
        return tmem[(((tile.tmem * 8u + y * tile.line * 8u + k) & mask) | half) & 4095u];
    }

    // Widens 5 bits to 8 by repeating the top bits at the bottom: 31 gives 248 | 7 = 255 and 16
    // gives 128 | 4 = 132, so full and empty map to 255 and 0.
    static uint8_t widen5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }

    // Reads a big-endian 16-bit entry. IA16 copies the high byte into red, green and blue and the
    // low byte into alpha; RGBA16 splits it 5-5-5-1, so 0xF801 gives (255, 0, 0, 255).
    std::array<uint8_t, 4> entry(uint32_t address) const {
        const uint32_t c = (uint32_t(tmem[address]) << 8) | tmem[address + 1];
        if (tlut == 0xC000) {
            return {uint8_t(c >> 8), uint8_t(c >> 8), uint8_t(c >> 8), uint8_t(c)};
        }
        return {widen5((c >> 11) & 31), widen5((c >> 6) & 31), widen5((c >> 1) & 31), uint8_t((c & 1) ? 255 : 0)};
    }

    std::array<uint8_t, 4> texel(uint32_t x, uint32_t y) const {
        const bool rgba32 = tile.fmt == 0 && tile.siz == 3;
        // RGBA32 and colour-indexed tiles read texels only from the lower 2048 bytes (mask 2047),
        // since the upper half holds blue-alpha or palettes.
        const uint32_t mask = (rgba32 || tlut != 0) ? 2047 : 4095;
        // The byte offset in the row is (x << siz) >> 1, so x = 3 lands on byte 1 for 4-bit texels
        // and byte 6 for 16-bit ones; RGBA32 uses shift 2 because each half stores 2 bytes per
        // texel, and x = 3 again gives byte 6.
        const uint32_t offset = (x << (rgba32 ? 2 : tile.siz)) >> 1;
        const uint8_t b0 = byteAt(offset, y, 0, mask);
        if (tlut != 0 && tile.siz == 0) {
            // Even x takes the high nibble; palette 3 with index 5 reads the entry at 2048 + 384 +
            // 40 = 2472.
            const uint32_t index = (x & 1) ? (b0 & 15) : (b0 >> 4);
            return entry(2048 + tile.palette * 128u + index * 8);
        }
        if (tlut != 0) {
            // The whole byte is the index, so index 255 reads the entry at 2048 + 2040 = 4088.
            return entry(2048 + b0 * 8u);
        }
        if (rgba32) {
            // Red and green come from the lower half, blue and alpha from the same offset with
            // 2048 ORed in.
            return {b0, byteAt(offset + 1, y, 0, mask), byteAt(offset, y, 2048, mask), byteAt(offset + 1, y, 2048, mask)};
        }
        const uint32_t c = (uint32_t(b0) << 8) | byteAt(offset + 1, y, 0, mask); // RGBA16
        return {widen5((c >> 11) & 31), widen5((c >> 6) & 31), widen5((c >> 1) & 31), uint8_t((c & 1) ? 255 : 0)};
    }
};

class TextureCacheTest : public GpuTest {
protected:
    // Returns early after a failed base SetUp, which leaves no device to build on; the cache takes
    // raw pointers to both workers and the library, so those are built first.
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        library = std::make_unique<ShaderLibrary>(false, false);
        ASSERT_TRUE(library->setupCommonShaders(renderInterface.get(), device.get()));
        direct = std::make_unique<RenderWorker>(device.get(), "Texture Direct", brevin::RenderCommandListType::GRAPHICS);
        copy = std::make_unique<RenderWorker>(device.get(), "Texture Copy", brevin::RenderCommandListType::COPY);
        cache = std::make_unique<TextureCache>(direct.get(), copy.get(), 1, library.get());
        State::External external;
        external.textureCache = cache.get();
        state.setup(external);
        // Fills TMEM with a xorshift sequence from a fixed seed, so every run decodes the same
        // bytes and neighbouring texels differ.
        uint32_t x = 0x9E3779B9u;
        for (uint8_t& b : state.rdp->TMEM) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = uint8_t(x);
        }
    }
    // The cache is released first because it holds raw pointers to the workers and the library.
    void TearDown() override {
        cache.reset();
        copy.reset();
        direct.reset();
        library.reset();
        GpuTest::TearDown();
    }

    // Marks the hash used in frame 1 and returns its slot's texture; an absent hash fails the
    // expectation and looks up slot 0.
    Texture* lookUp(uint64_t hash) {
        uint32_t index = 0;
        EXPECT_TRUE(cache->useTexture(hash, 1, index));
        return cache->getTexture(index);
    }

    // Copies a one-dimensional R8_UINT texture into a readback buffer as one row of size bytes,
    // then maps it; the map comes only after the execution block has closed.
    std::vector<uint8_t> readTMEMTexture(brevin::RenderTexture* texture, uint32_t size) {
        auto readback = device->createBuffer(brevin::RenderBufferDesc::ReadbackBuffer(size));
        {
            RenderWorkerExecution execution(worker.get());
            // The texture must be in COPY_SOURCE layout for the copy, and the buffer barrier after
            // it readies the readback for the host.
            const brevin::RenderTextureBarrier toCopy{texture, brevin::RenderTextureLayout::COPY_SOURCE};
            worker->commandList->barriers(brevin::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            auto destination = brevin::RenderTextureCopyLocation::PlacedFootprint(readback.get(), size, 1, 1, size);
            destination.placedFootprint.format = uint32_t(brevin::RenderFormat::R8_UINT);
            worker->commandList->copyTextureRegion(destination, brevin::RenderTextureCopyLocation::Subresource(texture));
            const brevin::RenderBufferBarrier toHost{readback.get(), 1};
            worker->commandList->barriers(brevin::RenderBarrierStage::NONE, &toHost, 1, nullptr, 0);
        }
        const brevin::RenderRange range{0, size};
        const auto* bytes = static_cast<const uint8_t*>(readback->map(0, &range));
        std::vector<uint8_t> out(bytes, bytes + size);
        readback->unmap(0);
        return out;
    }

    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RenderWorker> direct;
    std::unique_ptr<RenderWorker> copy;
    std::unique_ptr<TextureCache> cache;
    // ram and miIntr are declared before state, so they are built first and state receives
    // pointers to live storage.
    std::vector<uint8_t> ram = std::vector<uint8_t>(State::kRDRAMSize);
    uint32_t miIntr = 0;
    State state{ram.data(), &miIntr, nullptr};
};

TEST_F(TextureCacheTest, DecodedTexturesMatchTheReferenceTexelForTexel) {
    struct Case {
        const char* name;
        LoadTile tile;
        uint16_t width, height;
        uint32_t tlut;
    };
    // The names give where each palette starts in TMEM words: palette 3 of CI4 at byte 2048 + 3 ×
    // 128 = 2432, word 304, and the CI8 palette at byte 2048, word 256.
    const Case cases[] = {
        {"CI4 palette 3 (TMEM word 304) through RGBA16", makeTile(2, 0, 1, 0, 3), 16, 6, 0x8000},
        {"CI8 (TMEM word 256) through RGBA16", makeTile(2, 1, 2, 16), 16, 5, 0x8000},
        {"CI8 through IA16", makeTile(2, 1, 2, 40), 16, 4, 0xC000},
        {"CI4 palette 9 through IA16", makeTile(2, 0, 2, 8, 9), 24, 3, 0xC000},
        {"RGBA16 with odd rows", makeTile(0, 2, 4, 64), 16, 7, 0},
        {"RGBA32 in both halves", makeTile(0, 3, 2, 32), 8, 5, 0},
    };
    for (const Case& c : cases) {
        // The manager's hash must match what TMEMHasher gives at version 5 for the same TMEM,
        // tile, size and palette mode.
        const uint64_t hash = state.textureManager.uploadTexture(&state, c.tile, cache.get(), 1, c.width, c.height, c.tlut);
        EXPECT_EQ(hash, TMEMHasher::hash(state.rdp->TMEM, c.tile, c.width, c.height, c.tlut, 5)) << c.name;
        // Waits for the upload and decode so the lookup and the readback see the finished texture.
        cache->waitForGPUUploads();
        Texture* texture = lookUp(hash);
        ASSERT_NE(texture, nullptr) << c.name;
        ASSERT_NE(texture->texture, nullptr) << c.name;
        EXPECT_TRUE(texture->decodeTMEM);
        EXPECT_EQ(texture->format, brevin::RenderFormat::R8G8B8A8_UNORM);
        EXPECT_EQ(texture->width, c.width);
        EXPECT_EQ(texture->height, c.height);
        // The texture keeps a full 4096-byte copy of TMEM, whatever the tile's size.
        EXPECT_EQ(texture->bytesTMEM.size(), 4096u);
        const std::vector<uint8_t> pixels = readTexture(texture->texture.get(), c.width, c.height);
        const Reference reference{state.rdp->TMEM, c.tile, c.tlut};
        uint32_t mismatches = 0;
        for (uint32_t y = 0; y < c.height; y++) {
            for (uint32_t x = 0; x < c.width; x++) {
                const auto expected = reference.texel(x, y);
                const uint8_t* got = &pixels[(y * c.width + x) * 4];
                // The count grows on every mismatch, but only the first four are reported, so one
                // broken case cannot flood the log; the check after the loop still fails on the
                // total.
                if (std::memcmp(got, expected.data(), 4) != 0 && mismatches++ < 4) {
                    ADD_FAILURE() << c.name << " texel (" << x << ", " << y << "): got " << int(got[0]) << " "
                                  << int(got[1]) << " " << int(got[2]) << " " << int(got[3]) << ", expected "
                                  << int(expected[0]) << " " << int(expected[1]) << " " << int(expected[2]) << " "
                                  << int(expected[3]);
                }
            }
        }
        EXPECT_EQ(mismatches, 0u) << c.name;
    }
}

TEST_F(TextureCacheTest, ARawTMEMTileUploads4096BytesUndecoded) {
    // A raw TMEM range gets no decoded image: only its 4096 bytes in the tmem texture, which must
    // read back equal to TMEM.
    const uint64_t hash = state.textureManager.uploadTMEM(&state, makeTile(0, 2, 4, 0), cache.get(), 3, 0, 4096, 32, 32, 0);
    cache->waitForGPUUploads();
    Texture* texture = lookUp(hash);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->texture, nullptr);
    EXPECT_FALSE(texture->decodeTMEM);
    EXPECT_EQ(texture->bytesTMEM.size(), 4096u);
    EXPECT_EQ(texture->tlut, 0u);
    ASSERT_NE(texture->tmem, nullptr);
    const std::vector<uint8_t> bytes = readTMEMTexture(texture->tmem.get(), 4096);
    EXPECT_EQ(std::memcmp(bytes.data(), state.rdp->TMEM, 4096), 0);
}

TEST_F(TextureCacheTest, TwoCallsOfOneHashQueueOneUploadUntilTheHashIsEvicted) {
    const LoadTile tile = makeTile(0, 2, 4, 0);
    // The same tile over the same TMEM in one frame gives one hash, and the second call queues
    // nothing, leaving one slot after the wait.
    const uint64_t first = state.textureManager.uploadTexture(&state, tile, cache.get(), 100, 16, 16, 0);
    const uint64_t second = state.textureManager.uploadTexture(&state, tile, cache.get(), 100, 16, 16, 0);
    EXPECT_EQ(first, second);
    cache->waitForGPUUploads();
    EXPECT_EQ(cache->textureMap.getMaxIndex(), 1u);

    // Unused since frame 100: gone at 108, and the manager forgets it, so it is queued again.
    std::vector<uint64_t> evicted;
    // Last used in frame 100, the texture survives eviction in frame 107 and goes in frame 108.
    EXPECT_FALSE(cache->evict(107, evicted));
    // The lock is taken before evicting, so the evicted texture is kept while the count stays
    // above zero.
    cache->incrementLock();
    EXPECT_TRUE(cache->evict(108, evicted));
    EXPECT_EQ(evicted, std::vector<uint64_t>{first});
    uint32_t index = 9;
    // The evicted hash is absent now: useTexture returns false and sets the index from 9 to 0.
    EXPECT_FALSE(cache->useTexture(first, 108, index));
    EXPECT_EQ(index, 0u);
    // The evicted texture lives on while a frame being recorded may still use it.
    EXPECT_EQ(cache->textureMap.evictedTextures.size(), 1u);
    // The count goes from 1 to 2 and back to 1, so the texture is still held; only the last
    // decrement, down to 0, frees it.
    cache->incrementLock();
    cache->decrementLock();
    EXPECT_EQ(cache->textureMap.evictedTextures.size(), 1u);
    cache->decrementLock();
    EXPECT_TRUE(cache->textureMap.evictedTextures.empty());

    // The manager remembers uploaded hashes, so forgetting the evicted one lets the same tile
    // queue an upload again.
    state.textureManager.removeHashes(evicted);
    state.textureManager.uploadTexture(&state, tile, cache.get(), 109, 16, 16, 0);
    cache->waitForGPUUploads();
    EXPECT_TRUE(cache->useTexture(first, 109, index));
    EXPECT_EQ(index, 0u); // the freed slot is taken again
}

TEST_F(TextureCacheTest, EmptyUploadsAndRefusedOnes) {
    // No bytes: a one-texel TMEM texture registering the hash and the sampled size.
    state.textureManager.uploadEmpty(&state, cache.get(), 1, 40, 20, 0x1234);
    // The second registration of the same hash adds no slot.
    state.textureManager.uploadEmpty(&state, cache.get(), 1, 40, 20, 0x1234);
    // Longer than TMEM would overrun the upload buffers.
    std::vector<uint8_t> tooLong(4097, 1);
    // Both sizes are refused before anything is queued: 4097 is one byte longer than TMEM, and -1
    // is refused as well.
    EXPECT_FALSE(cache->queueGPUUploadTMEM(0x99, 1, tooLong.data(), 4097, 8, 8, 0, LoadTile{}, true));
    EXPECT_FALSE(cache->queueGPUUploadTMEM(0x98, 1, tooLong.data(), -1, 8, 8, 0, LoadTile{}, true));
    cache->waitForGPUUploads();
    // Only the empty texture holds a slot; neither refused upload added one.
    EXPECT_EQ(cache->textureMap.getMaxIndex(), 1u);
    uint32_t index = 0;
    // The outputs start at values the call must overwrite: scale 5 and every flag true.
    interop::float2 scale{5, 5};
    interop::float3 dimensions{};
    bool replaced = true, mipmaps = true, shifted = true;
    ASSERT_TRUE(cache->useTexture(0x1234, 1, index, scale, dimensions, replaced, mipmaps, shifted));
    EXPECT_EQ(dimensions.x, 40.0f);
    EXPECT_EQ(dimensions.y, 20.0f);
    EXPECT_EQ(scale.x, 1.0f);
    EXPECT_FALSE(replaced);
    EXPECT_FALSE(mipmaps);
    EXPECT_FALSE(shifted);
    Texture* texture = cache->getTexture(index);
    EXPECT_TRUE(texture->bytesTMEM.empty());
    EXPECT_NE(texture->tmem, nullptr);
    EXPECT_EQ(texture->texture, nullptr);
    // An absent hash leaves the dimensions and the replaced flag alone.
    dimensions = {7, 7, 7};
    replaced = true;
    EXPECT_FALSE(cache->useTexture(0x4321, 1, index, scale, dimensions, replaced, mipmaps, shifted));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(dimensions.x, 7.0f);
    EXPECT_TRUE(replaced);
    // The reinterpretation pass reads palettes from the TMEM texture of their hash.
    EXPECT_EQ(cache->getPaletteTexture(0x1234, 2), texture->tmem.get());
    EXPECT_EQ(cache->getPaletteTexture(0x4321, 2), nullptr);
    // 0x1234 was only ever an empty upload, and no pack is loaded to replace it.
    EXPECT_FALSE(cache->hasReplacement(0x1234));
}

TEST_F(TextureCacheTest, DumpsFollowTheUploadsThatAskForThem) {
    namespace fs = std::filesystem;
    // A per-process folder, emptied first so leftovers from an earlier run cannot count as dumps.
    const fs::path dir = fs::temp_directory_path() / ("zentro_cache_dump_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    state.textureDumpDirectory = dir;
    // Counts the entries directly inside the dump folder.
    auto files = [&] { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); };
    // A raw range with width 0 writes nothing; a texture dumps whatever its size.
    state.textureManager.uploadTMEM(&state, makeTile(0, 2, 4, 0), cache.get(), 1, 2048, 128, 0, 16, 0);
    EXPECT_EQ(files(), 0);
    const uint64_t hash = state.textureManager.uploadTexture(&state, makeTile(0, 2, 4, 0), cache.get(), 1, 0, 0, 0);
    EXPECT_GT(files(), 0);
    EXPECT_EQ(state.textureManager.dumpedHashes.count(hash), 1u);
    // A known hash stands in for a replacement once; its second registration does nothing.
    state.textureManager.uploadEmpty(&state, cache.get(), 1, 8, 8, hash);
    cache->waitForGPUUploads();
    // Two slots, one for the raw range and one for the texture; the empty upload under the
    // texture's hash adds none.
    EXPECT_EQ(cache->textureMap.getMaxIndex(), 2u);
    fs::remove_all(dir);
}

TEST_F(TextureCacheTest, ManyUploadsInOneBatchAndWaitingOnAnEmptyQueue) {
    cache->waitForGPUUploads(); // returns at once
    for (uint32_t i = 0; i < 40; i++) {
        // Changing byte 0 before each upload gives each of the 40 tiles its own hash, which the
        // counts below rely on.
        state.rdp->TMEM[0] = uint8_t(i);
        state.textureManager.uploadTexture(&state, makeTile(4, 1, 1, 0), cache.get(), 1, 8, 2, 0);
    }
    cache->waitForGPUUploads();
    // All 40 uploads finish within one wait, each in its own slot, and the manager records 40
    // hashes.
    EXPECT_EQ(cache->textureMap.getMaxIndex(), 40u);
    EXPECT_EQ(state.textureManager.uploadedHashes.size(), 40u);
}

} // namespace
} // namespace Zentro
