/*
 * Runs the shader library's texture-decode compute pipeline on hand-made TMEM contents and checks
 * the RGBA8 texels it writes. decode uploads 4096 bytes through a staging buffer into a
 * one-dimensional R8_UINT texture and binds it beside a 4 x 2 storage output. It then dispatches
 * once with the given push constants and reads the 32 output bytes back. The test sets a few TMEM
 * bytes, compares the first two texels for several formats, and then checks an RGBA16 texel on an
 * odd row to see the word swap.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "gpu_test_support.h"
#include "zentro/shaders/shader_library.h"

namespace Zentro {
namespace {

using testing::GpuTest;

// The push constants for the decode pass, eight 32-bit words (32 bytes), filled in this order by
// the calls below: size, format, texel size, start address, row stride in bytes, then tlut and
// palette.
struct TextureDecodeCB {
    uint32_t resolution[2];
    uint32_t fmt, siz, address, stride, tlut, palette;
};

class TextureDecodeTest : public GpuTest {
protected:
    // Decodes a 4 x 2 texture from `tmem` and returns its RGBA8 pixels.
    std::vector<uint8_t> decode(const std::vector<uint8_t>& tmem, TextureDecodeCB constants) {
        // A fresh library is built on each call, so each decode stands alone.
        ShaderLibrary library(false, false);
        EXPECT_TRUE(library.setupCommonShaders(renderInterface.get(), device.get()));
        brevin::RenderTextureDesc tmemDesc;
        tmemDesc.imageType = brevin::RenderImageType::IMAGE_1D;
        tmemDesc.width = 4096;
        tmemDesc.height = 1;
        tmemDesc.depth = 1;
        tmemDesc.mipLevels = 1;
        tmemDesc.arrayLayers = 1;
        tmemDesc.format = brevin::RenderFormat::R8_UINT;
        auto tmemTexture = device->createTexture(tmemDesc);
        auto output = device->createTexture(brevin::RenderTextureDesc::Texture2D(
            4, 2, 1, brevin::RenderFormat::R8G8B8A8_UNORM, brevin::RenderTextureUsage::STORAGE));
        auto staging = device->createBuffer(brevin::RenderBufferDesc::UploadBuffer(4096));
        // Copies exactly 4096 bytes, so tmem must be at least that long.
        std::memcpy(staging->map(), tmem.data(), 4096);
        staging->unmap();
        auto readback = device->createBuffer(brevin::RenderBufferDesc::ReadbackBuffer(4 * 2 * 4));
        const brevin::RenderDescriptorRange ranges[] = {{brevin::RenderDescriptorRangeType::TEXTURE, 1, 1, nullptr},
                                                        {brevin::RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 2, nullptr}};
        brevin::RenderDescriptorSetDesc setDesc;
        setDesc.ranges = ranges;
        setDesc.rangeCount = 2;
        auto set = device->createDescriptorSet(setDesc);
        set->setTexture(0, tmemTexture.get(), brevin::RenderTextureLayout::SHADER_READ);
        set->setTexture(1, output.get(), brevin::RenderTextureLayout::GENERAL);
        {
            RenderWorkerExecution execution(worker.get());
            brevin::RenderCommandList* list = worker->commandList.get();
            // Each barrier comes just before the step that needs its layout: COPY_DEST for the
            // upload, SHADER_READ and GENERAL for the dispatch, then COPY_SOURCE for the readback
            // copy.
            const brevin::RenderTextureBarrier toCopy{tmemTexture.get(), brevin::RenderTextureLayout::COPY_DEST};
            list->barriers(brevin::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            auto source = brevin::RenderTextureCopyLocation::PlacedFootprint(staging.get(), 4096, 1, 1, 4096);
            source.placedFootprint.format = uint32_t(brevin::RenderFormat::R8_UINT);
            list->copyTextureRegion(brevin::RenderTextureCopyLocation::Subresource(tmemTexture.get()), source, 0, 0, 0);
            const brevin::RenderTextureBarrier toRun[] = {{tmemTexture.get(), brevin::RenderTextureLayout::SHADER_READ},
                                                          {output.get(), brevin::RenderTextureLayout::GENERAL}};
            list->barriers(brevin::RenderBarrierStage::COMPUTE, nullptr, 0, toRun, 2);
            list->setPipeline(library.textureDecode.pipeline.get());
            list->setComputePipelineLayout(library.textureDecode.pipelineLayout.get());
            list->setComputeDescriptorSet(set.get(), 0);
            list->setComputePushConstants(0, &constants, 0, sizeof(constants));
            list->dispatch(1, 1, 1);
            const brevin::RenderTextureBarrier toRead{output.get(), brevin::RenderTextureLayout::COPY_SOURCE};
            list->barriers(brevin::RenderBarrierStage::COPY, nullptr, 0, &toRead, 1);
            list->copyTextureRegion(brevin::RenderTextureCopyLocation::PlacedFootprint(readback.get(), 4, 2, 1, 4),
                                    brevin::RenderTextureCopyLocation::Subresource(output.get()));
            // Readies the copied bytes for the host before the buffer is mapped.
            const brevin::RenderBufferBarrier toHost{readback.get(), 1};
            list->barriers(brevin::RenderBarrierStage::NONE, &toHost, 1, nullptr, 0);
        }
        // 4 x 2 texels of 4 bytes each make 32 bytes, with pixel n of row 0 at byte 4n and row 1
        // starting at byte 16.
        const brevin::RenderRange range{0, 32};
        const auto* bytes = static_cast<const uint8_t*>(readback->map(0, &range));
        std::vector<uint8_t> out(bytes, bytes + 32);
        readback->unmap(0);
        return out;
    }
};

TEST_F(TextureDecodeTest, FormatsDecodeAsTheConsoleReadsThem) {
    std::vector<uint8_t> tmem(4096, 0);
    tmem[0] = 0xA5; // 4-bit texels 0xA and 0x5
    tmem[8] = 0xF8; // the odd row of an 8-byte stride starts with the second word swapped in
    tmem[9] = 0x01;
    struct Case {
        const char* name;
        uint32_t fmt, siz, stride;
        uint8_t pixel0[4];
        uint8_t pixel1[4];
    };
    // 4-bit intensity repeats the nibble, so 0xA becomes 0xAA. 8-bit intensity takes byte 0
    // (0xA5), and byte 1 is 0. 4-bit IA splits a nibble into 3 intensity bits and 1 alpha bit: 0xA
    // is 101 and 0, widened to 10110110 = 0xB6 with alpha 0; 0x5 is 010 and 1, giving 0x49 with
    // alpha 255.
    const Case cases[] = {
        {"4-bit intensity", 4, 0, 8, {0xAA, 0xAA, 0xAA, 0xAA}, {0x55, 0x55, 0x55, 0x55}},
        {"YUV is opaque black", 1, 2, 8, {0, 0, 0, 255}, {0, 0, 0, 255}},
        {"8-bit intensity", 4, 1, 8, {0xA5, 0xA5, 0xA5, 0xA5}, {0, 0, 0, 0}},
        {"4-bit IA", 3, 0, 8, {0xB6, 0xB6, 0xB6, 0}, {0x49, 0x49, 0x49, 255}},
    };
    for (const Case& c : cases) {
        // Start address, tlut and palette are 0 in every case; bytes 8 and 9 lie in row 1 and do
        // not touch the two texels compared.
        const std::vector<uint8_t> out = decode(tmem, {{4, 2}, c.fmt, c.siz, 0, c.stride, 0, 0});
        EXPECT_EQ(std::memcmp(out.data(), c.pixel0, 4), 0) << c.name << " pixel 0: " << int(out[0]) << " " << int(out[3]);
        EXPECT_EQ(std::memcmp(out.data() + 4, c.pixel1, 4), 0) << c.name << " pixel 1: " << int(out[4]) << " " << int(out[7]);
    }
    // An RGBA16 texel on an odd row reads its word from the swapped position: row 1 starts at
    // byte 8, whose first 32-bit word is read from bytes 12 to 15.
    tmem[12] = 0xF8;
    tmem[13] = 0x01;
    // Pixel 0 of row 1 is at output byte 16. 0xF801 read as RGBA16 splits into red 31, green 0,
    // blue 0 and alpha 1, which is opaque red.
    const std::vector<uint8_t> odd = decode(tmem, {{4, 2}, 0, 2, 0, 8, 0, 0});
    const uint8_t red[4] = {255, 0, 0, 255};
    EXPECT_EQ(std::memcmp(odd.data() + 16, red, 4), 0) << int(odd[16]) << " " << int(odd[19]);
}

} // namespace
} // namespace Zentro
