/*
 * Drives the framebuffer manager's operation list (tile copies, tile reinterpretations and
 * write-back of changes), the render target manager's keyed targets and overrides, and the cache
 * of framebuffer storages built over render targets. Most tests fill a zeroed RAM image with one
 * 16-bit pixel and register the framebuffer. They then either call setupOperations to size tile
 * copies, or call performOperations inside a worker execution to run them on the GPU, and read the
 * resulting textures back. A stub palette source returns a texture for one hash only, so the
 * palette path can be followed with a match and without one.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "gpu_test_support.h"
#include "zentro/framebuffers/framebuffer_manager.h"

namespace Zentro {
namespace {

using testing::GpuTest;

// Stands in for the texture cache: palettes by hash.
class TestPalettes : public PaletteTextureSource {
public:
    // The second argument is ignored; any hash other than hash gives null, which the palette test
    // uses to reach its placeholder.
    brevin::RenderTexture* getPaletteTexture(uint64_t tlutHash, uint64_t) override {
        return tlutHash == hash ? texture : nullptr;
    }
    uint64_t hash = 0;
    brevin::RenderTexture* texture = nullptr;
};

class FramebufferOperationsTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        library = std::make_unique<ShaderLibrary>(false, false);
        ASSERT_TRUE(library->setupCommonShaders(renderInterface.get(), device.get()));
        ASSERT_TRUE(library->setupMultisamplingShaders(renderInterface.get(), device.get(), brevin::RenderMultisampling()));
        ram.assign(kRDRAMSize, 0);
    }
    void TearDown() override {
        // Everything made from the device is destroyed here, managers and palette texture before
        // the shader library, and all of it before GpuTest::TearDown runs.
        manager.reset();
        rtManager.reset();
        paletteTexture.reset();
        library.reset();
        GpuTest::TearDown();
    }

    // A 16-bit framebuffer whose every pixel is `pixel`, snapshotted for pair 0.
    Framebuffer* framebufferOf(uint32_t address, uint32_t width, uint32_t height, uint16_t pixel) {
        // Console byte a lives at host index a ^ 3, so 0xF801 at 0x100000 puts 0xF8 at 0x100003
        // and 0x01 at 0x100002.
        for (uint32_t i = 0; i < width * height; i++) {
            const uint32_t a = address + i * 2;
            ram[a ^ 3] = uint8_t(pixel >> 8);
            ram[(a + 1) ^ 3] = uint8_t(pixel);
        }
        Framebuffer* fb = manager->get(address, 2, width, height);
        // Marks a colour write in format 0 covering all width * height * 2 bytes, so later
        // operations see a written colour framebuffer; the WriteChanges test clears lastWriteType
        // to try the opposite.
        fb->lastWriteFmt = 0;
        fb->lastWriteType = FramebufferType::Color;
        fb->maxWrittenBytes = width * height * 2;
        return fb;
    }

    // Builds a TMEM tile copy of a 16-bit tile of width x height at address, one tile row per
    // width pixels, under the given copy id.
    static FramebufferOperation tileCopy(uint64_t id, uint32_t address, uint32_t width, uint32_t height) {
        FramebufferTile tile;
        tile.address = address;
        tile.siz = 2;
        tile.right = width;
        tile.bottom = height;
        tile.lineWidth = width;
        tile.ditherPattern = 3; // no dither: the palette indices are the pixels' own bytes
        return FramebufferManager::makeTileCopyTMEM(id, tile);
    }

    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<FramebufferManager> manager = std::make_unique<FramebufferManager>();
    std::unique_ptr<RenderTargetManager> rtManager = std::make_unique<RenderTargetManager>();
    std::unique_ptr<brevin::RenderTexture> paletteTexture;
    std::vector<uint8_t> ram;
};

TEST_F(FramebufferOperationsTest, TileCopiesAreScaledAndReused) {
    framebufferOf(0x100000, 64, 32, 0xF801);
    std::vector<RenderTarget*> resized;
    // The same id is used by every set-up below, so each one updates the one TileCopy held in
    // tileCopies.
    const uint64_t id = manager->findTileCopyId(64, 32);
    // At scale 2 the 64 x 32 tile copies into a 128 x 64 texture, and making that texture adds one
    // entry to resized.
    manager->setupOperations(worker.get(), {tileCopy(id, 0x100000, 64, 32)}, {2.0f, 2.0f}, *rtManager, &resized);
    FramebufferManager::TileCopy& copy = manager->tileCopies[id];
    EXPECT_EQ(copy.width, 128u);
    EXPECT_EQ(copy.height, 64u);
    EXPECT_EQ(copy.textureWidth, 128u);
    EXPECT_EQ(copy.textureHeight, 64u);
    EXPECT_TRUE(copy.readColor);
    ASSERT_EQ(resized.size(), 1u);
    const brevin::RenderTexture* texture = copy.texture.get();
    resized.clear();
    // A smaller 60 x 30 copy at the same scale reuses the existing texture and adds nothing to
    // resized; only the copied size drops to 120 x 60.
    manager->setupOperations(worker.get(), {tileCopy(id, 0x100000, 60, 30)}, {2.0f, 2.0f}, *rtManager, &resized);
    EXPECT_EQ(copy.texture.get(), texture);
    EXPECT_EQ(copy.width, 120u);
    EXPECT_EQ(copy.height, 60u);
    EXPECT_TRUE(resized.empty());
    // A tile with no width still copies one pixel.
    manager->setupOperations(worker.get(), {tileCopy(id, 0x100000, 0, 30)}, {2.0f, 2.0f}, *rtManager, &resized);
    EXPECT_EQ(copy.width, 1u);
    // A framebuffer that does not exist makes the copy ignored.
    manager->setupOperations(worker.get(), {tileCopy(id, 0x300000, 8, 8)}, {1.0f, 1.0f}, *rtManager, &resized);
    EXPECT_TRUE(copy.ignore);
}

TEST_F(FramebufferOperationsTest, ReinterpretationsChangeWidthBySize) {
    framebufferOf(0x100000, 40, 8, 0xF801);
    const uint64_t src = manager->findTileCopyId(40, 8);
    // The source copy is set up first so the reinterpretations below have a texture to read.
    manager->setupOperations(worker.get(), {tileCopy(src, 0x100000, 40, 8)}, {1.0f, 1.0f}, *rtManager, nullptr);
    struct Case {
        uint8_t dstSiz;
        uint32_t width;
        float sampleScale;
    };
    // Row bytes stay the same: 40 16-bit pixels are 80 bytes, which is 80 8-bit pixels sampled at
    // 0.5 or 20 32-bit pixels sampled at 2.0, and 16-bit keeps 40 at 1.0.
    for (const Case& c : {Case{1, 80, 0.5f}, Case{3, 20, 2.0f}, Case{2, 40, 1.0f}}) {
        const uint64_t dst = manager->findTileCopyId(c.width, 8);
        manager->setupOperations(worker.get(),
                                 {FramebufferManager::makeTileReintepretation(src, 2, 0, dst, c.dstSiz, 2, false, {0, 0},
                                                                              {~0u, ~0u}, 0, 0)},
                                 {1.0f, 1.0f}, *rtManager, nullptr);
        EXPECT_EQ(manager->tileCopies[dst].width, c.width) << int(c.dstSiz);
        EXPECT_EQ(manager->tileCopies[dst].sampleScale, c.sampleScale) << int(c.dstSiz);
    }
    // A source without a texture is flagged at set-up.
    const uint64_t missing = manager->findTileCopyId(8, 8);
    // No copy was ever set up for missing, so its set-up marks that id as ignored.
    manager->setupOperations(worker.get(),
                             {FramebufferManager::makeTileReintepretation(missing, 2, 0, src + 50, 1, 2, false, {0, 0},
                                                                          {~0u, ~0u}, 0, 0)},
                             {1.0f, 1.0f}, *rtManager, nullptr);
    EXPECT_TRUE(manager->tileCopies[missing].ignore);
}

TEST_F(FramebufferOperationsTest, A16BitFramebufferReadThroughAPalette) {
    Framebuffer* fb = framebufferOf(0x100000, 64, 32, 0xA53C);
    FramebufferStorage storage;
    // The RAM holding the framebuffer goes into storage, which performOperations reads below.
    manager->storeRAM(storage, ram.data(), 0);

    // TMEM with the palette in its upper half: entry 0xA5 red, entry 0x3C green (RGBA16).
    std::vector<uint8_t> tmem(4096, 0);
    // Entry i sits at byte 2048 + 8 * i, wrapped to 4096, high byte first: 0xA5 lands at 2048 +
    // 1320 = 3368 and 0x3C at 2048 + 480 = 2528.
    auto setEntry = [&](uint32_t index, uint16_t color) {
        tmem[(2048 + 8 * index) & 4095] = uint8_t(color >> 8);
        tmem[(2049 + 8 * index) & 4095] = uint8_t(color);
    };
    setEntry(0xA5, 0xF801);
    setEntry(0x3C, 0x07C1);
    // A 4096 x 1 texture of unsigned bytes holds the raw TMEM; the staging buffer below fills it.
    brevin::RenderTextureDesc desc;
    desc.imageType = brevin::RenderImageType::IMAGE_1D;
    desc.width = 4096;
    desc.height = 1;
    desc.depth = 1;
    desc.mipLevels = 1;
    desc.arrayLayers = 1;
    desc.format = brevin::RenderFormat::R8_UINT;
    paletteTexture = device->createTexture(desc);
    auto staging = device->createBuffer(brevin::RenderBufferDesc::UploadBuffer(4096));
    std::memcpy(staging->map(), tmem.data(), 4096);
    staging->unmap();
    TestPalettes palettes;
    palettes.hash = 0x1234;
    palettes.texture = paletteTexture.get();

    const uint64_t src = manager->findTileCopyId(64, 32);
    // The destination is twice as wide because each 16-bit pixel read as 8-bit gives two indices.
    const uint64_t dst = manager->findTileCopyId(128, 32);
    // The copy comes first so the reinterpretations read its texture; hash 0x1234 is the one the
    // stub knows, 0x9999 is not.
    const std::vector<FramebufferOperation> operations = {
        tileCopy(src, 0x100000, 64, 32),
        FramebufferManager::makeTileReintepretation(src, 2, 0, dst, 1, 2, true, {0, 0}, {~0u, ~0u}, 0x1234, 0x8000),
        FramebufferManager::makeTileReintepretation(src, 2, 0, dst + 1, 1, 2, true, {0, 0}, {~0u, ~0u}, 0x9999, 0x8000),
    };
    {
        RenderWorkerExecution execution(worker.get());
        // The palette texture goes to COPY_DEST before the upload, then to SHADER_READ before the
        // compute passes sample it.
        const brevin::RenderTextureBarrier toCopy{paletteTexture.get(), brevin::RenderTextureLayout::COPY_DEST};
        worker->commandList->barriers(brevin::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        auto source = brevin::RenderTextureCopyLocation::PlacedFootprint(staging.get(), 4096, 1, 1, 4096);
        source.placedFootprint.format = uint32_t(brevin::RenderFormat::R8_UINT);
        worker->commandList->copyTextureRegion(brevin::RenderTextureCopyLocation::Subresource(paletteTexture.get()),
                                               source, 0, 0, 0);
        // The texture cache hands its TMEM textures over ready for sampling.
        const brevin::RenderTextureBarrier toRead{paletteTexture.get(), brevin::RenderTextureLayout::SHADER_READ};
        worker->commandList->barriers(brevin::RenderBarrierStage::COMPUTE, nullptr, 0, &toRead, 1);
        manager->performOperations(worker.get(), manager->changePool, &storage, library.get(), &palettes, operations,
                                   *rtManager, {1.0f, 1.0f}, 0, 1, nullptr);
    }
    EXPECT_EQ(manager->tileCopies[dst].width, 128u);
    const std::vector<uint8_t> pixels = readTexture(manager->tileCopies[dst].texture.get(), 128, 32);
    const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
    // Pixel 0xA53C read as bytes gives index 0xA5 then 0x3C, so over the first eight columns the
    // even ones are red and the odd ones green.
    for (uint32_t x = 0; x < 8; x++) {
        EXPECT_EQ(std::memcmp(pixels.data() + x * 4, (x & 1) ? green : red, 4), 0) << "x " << x;
    }
    // A palette the texture cache does not have reads the black placeholder.
    const std::vector<uint8_t> black = readTexture(manager->tileCopies[dst + 1].texture.get(), 128, 32);
    const uint8_t transparentBlack[4] = {0, 0, 0, 0};
    // The placeholder is expected to be fully transparent black, alpha 0.
    EXPECT_EQ(std::memcmp(black.data(), transparentBlack, 4), 0);
    // Reading the framebuffer through the operations leaves its last write type as colour.
    EXPECT_EQ(fb->lastWriteType, FramebufferType::Color);
}

TEST_F(FramebufferOperationsTest, WriteChangesNeedAWrittenFramebuffer) {
    Framebuffer* fb = framebufferOf(0x100000, 16, 16, 0xF801);
    // With no last write type, the WriteChanges operation below is expected to draw nothing.
    fb->lastWriteType = FramebufferType::None;
    // The colour target under the framebuffer's address, sized 16 x 16, is where the change should
    // land.
    RenderTarget* target = rtManager->get(RenderTargetKey(0x100000, 16, 2, FramebufferType::Color));
    target->resize(worker.get(), 16, 16);
    FramebufferChangePool pool;
    FramebufferChange* change = nullptr;
    {
        RenderWorkerExecution execution(worker.get());
        // All 16 rows go into a pooled change whose id the operation below names.
        change = fb->readChangeFromBytes(worker.get(), pool, FramebufferType::Color, 0, ram.data() + 0x100000, 0, 16,
                                         library.get());
        ASSERT_NE(change, nullptr);
    }
    FramebufferOperation operation;
    operation.type = FramebufferOperation::Type::WriteChanges;
    operation.writeChanges = {0x100000, change->id};
    // Clearing the flag lets the first run show whether anything was drawn.
    target->needsResolve = false;
    {
        RenderWorkerExecution execution(worker.get());
        manager->performOperations(worker.get(), pool, nullptr, library.get(), nullptr, {operation}, *rtManager,
                                   {1.0f, 1.0f}, 0, 0, nullptr);
    }
    EXPECT_FALSE(target->needsResolve); // nothing was drawn
    fb->lastWriteType = FramebufferType::Color;
    {
        RenderWorkerExecution execution(worker.get());
        // The clear comes first so the read-back shows only what the change drew.
        target->clearColorTarget(worker.get());
        manager->performOperations(worker.get(), pool, nullptr, library.get(), nullptr, {operation}, *rtManager,
                                   {1.0f, 1.0f}, 0, 0, nullptr);
    }
    const std::vector<uint8_t> pixels = readTexture(target->texture.get(), 16, 16);
    // Red 0xF801 drawn into the target gives 255 in the first byte and 0 in the second.
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[1], 0);
}

TEST(RenderTargetManager, OverridesAndKeys) {
    RenderTargetManager manager;
    const RenderTargetKey key(0x100000, 320, 2, FramebufferType::Color);
    RenderTarget* owned = manager.get(key);
    EXPECT_TRUE(owned->isEmpty());
    RenderTarget other(0, FramebufferType::Color, brevin::RenderMultisampling(), false);
    // The override replaces the owned target for this key until it is removed, while get with true
    // still returns the owned one.
    manager.setOverride(key, &other);
    EXPECT_EQ(manager.get(key), &other);
    EXPECT_EQ(manager.get(key, true), owned);
    manager.removeOverride(key);
    EXPECT_EQ(manager.get(key), owned);
    brevin::RenderMultisampling four;
    four.sampleCount = 4;
    // Both settings apply only to targets made afterwards: the existing target keeps one sample,
    // while the new depth target gets four samples and HDR.
    manager.setMultisampling(four);
    manager.setUsesHDR(true);
    EXPECT_EQ(owned->multisampling.sampleCount, 1u);
    RenderTarget* fresh = manager.get(RenderTargetKey(0x200000, 320, 2, FramebufferType::Depth));
    EXPECT_EQ(fresh->multisampling.sampleCount, 4u);
    EXPECT_TRUE(fresh->usesHDR);
    // A key with 0 where the others hold their width, or with type None, counts as empty.
    EXPECT_TRUE(RenderTargetKey(1, 0, 2, FramebufferType::Color).isEmpty());
    EXPECT_TRUE(RenderTargetKey(1, 4, 2, FramebufferType::None).isEmpty());
}

TEST_F(FramebufferOperationsTest, FramebufferStoragesFollowTheirTargets) {
    RenderTarget color(1, FramebufferType::Color, brevin::RenderMultisampling(), false);
    RenderTarget depth(2, FramebufferType::Depth, brevin::RenderMultisampling(), false);
    color.resize(worker.get(), 32, 32);
    depth.resize(worker.get(), 32, 32);
    RenderFramebufferManager framebuffers(device.get());
    // A default RenderTargetKey marks the missing half in the depth-only and colour-only keys.
    RenderFramebufferKey both{RenderTargetKey(1, 32, 2, FramebufferType::Color), RenderTargetKey(2, 32, 2, FramebufferType::Depth), 0};
    RenderFramebufferKey depthOnly{{}, RenderTargetKey(2, 32, 2, FramebufferType::Depth), 0};
    RenderFramebufferKey colorOnly{RenderTargetKey(1, 32, 2, FramebufferType::Color), {}, 0};
    // A depth read framebuffer is made for the two keys that have a depth target, and not for the
    // colour-only one.
    EXPECT_NE(framebuffers.get(both, &color, &depth)->depthReadFramebuffer, nullptr);
    EXPECT_NE(framebuffers.get(depthOnly, nullptr, &depth)->depthReadFramebuffer, nullptr);
    EXPECT_EQ(framebuffers.get(colorOnly, &color, nullptr)->depthReadFramebuffer, nullptr);
    // Both storages built over the depth target go, leaving only the colour-only one.
    framebuffers.destroyAllWithRenderTarget(&depth);
    EXPECT_EQ(framebuffers.storages.size(), 1u);
}

} // namespace
} // namespace Zentro
