// The video interface's picture drawn onto a real swap chain under the virtual X server and
// presented; the presented image reads back as the golden picture.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <string>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "swap_chain_test_support.h"
#include "zentro/framebuffers/framebuffer.h"
#include "zentro/render/vi_renderer.h"

namespace Zentro {
namespace {

// Opens a 640 x 480 swap chain, then sets up the same shader sets as the off-screen test. The
// semaphores are fields so that TearDown decides when they are released.
class VISwapChainTest : public testing::SwapChainTest {
protected:
    void SetUp() override {
        // ASSERT_NO_FATAL_FAILURE ends SetUp when opening the window or the swap chain failed,
        // before resize or the shader setup use them.
        ASSERT_NO_FATAL_FAILURE(openSwapChain("zentro video interface", 640, 480));
        ASSERT_TRUE(swapChain->resize());
        library = std::make_unique<ShaderLibrary>(false, false);
        ASSERT_TRUE(library->setupCommonShaders(renderInterface.get(), device.get()));
        ASSERT_TRUE(library->setupMultisamplingShaders(renderInterface.get(), device.get(), brevin::RenderMultisampling()));
    }

    // The library and the swap chain go first, then the semaphores, and closeSwapChain runs last.
    void TearDown() override {
        library.reset();
        swapChain.reset();
        // The present waited on these: they go only after the swap chain is gone.
        acquired.reset();
        rendered.reset();
        closeSwapChain();
    }

    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<brevin::RenderCommandSemaphore> acquired;
    std::unique_ptr<brevin::RenderCommandSemaphore> rendered;
};

TEST_F(VISwapChainTest, TestCardIsPresentedAsTheGoldenPicture) {
    // The picture is compared with a 640 x 480 golden, so the swap chain must have exactly that
    // size.
    ASSERT_EQ(swapChain->getWidth(), 640u);
    ASSERT_EQ(swapChain->getHeight(), 480u);
    // The same card as the off-screen test: RGBA16 bars, gradient and checkerboard.
    VI vi;
    vi.status = 2;
    vi.origin = 0x100000 + 640;
    vi.width = 320;
    vi.hStart = (108u << 16) | 748u;
    vi.vStart = (37u << 16) | 511u;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    const uint16_t bars[8] = {0xFFFF, 0xFFC1, 0x07FF, 0x07C1, 0xF83F, 0xF801, 0x003F, 0x0001};
    const uint16_t frame = (15u << 11) | (15u << 6) | (15u << 1) | 1u;
    std::vector<uint8_t> ram(kRDRAMSize, 0);
    for (uint32_t y = 0; y < 240; y++) {
        for (uint32_t x = 0; x < 320; x++) {
            uint16_t c;
            if (x < 4 || y < 4 || x >= 316 || y >= 236) c = frame;
            else if (y < 120) c = bars[x / 40];
            else if (x < 160) {
                const uint32_t v = (x * 31) / 159;
                c = uint16_t((v << 11) | ((31 - v) << 1) | 1);
            } else c = ((x / 8 + y / 8) & 1) ? 0xFFFF : 0x0001;
            // Pixels go straight into RAM through a ^ 3, which reverses the bytes within each
            // aligned 32-bit word: pixel 0's high byte lands at 0x100003.
            const uint32_t a = 0x100000 + (y * 320 + x) * 2;
            ram[a ^ 3] = uint8_t(c >> 8);
            ram[(a + 1) ^ 3] = uint8_t(c);
        }
    }
    Framebuffer fb;
    // Here the framebuffer's address, size and pixel size are fixed numbers, not read from the VI.
    fb.addressStart = 0x100000;
    fb.width = 320;
    fb.height = 240;
    fb.siz = 2;
    FramebufferChangePool pool;
    RenderTarget target(fb.addressStart, FramebufferType::Color, brevin::RenderMultisampling(), false);
    target.resize(worker.get(), 320, 240);
    {
        RenderWorkerExecution execution(worker.get());
        target.clearColorTarget(worker.get());
        FramebufferChange* change = fb.readChangeFromBytes(worker.get(), pool, FramebufferType::Color, 0,
                                                           ram.data() + fb.addressStart, 0, 240, library.get());
        ASSERT_NE(change, nullptr);
        target.copyFromChanges(worker.get(), change, 320, 240, 0, library.get());
    }

    // acquired is signalled when the swap chain image is ready. The submit waits on it and signals
    // rendered, and the present waits on rendered.
    acquired = device->createCommandSemaphore();
    rendered = device->createCommandSemaphore();
    uint32_t index = 0;
    ASSERT_TRUE(swapChain->acquireTexture(acquired.get(), &index));
    brevin::RenderTexture* image = swapChain->getTexture(index);
    const brevin::RenderTexture* attachments[] = {image};
    brevin::RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    auto framebuffer = device->createFramebuffer(framebufferDesc);
    auto readback = device->createBuffer(brevin::RenderBufferDesc::ReadbackBuffer(640 * 480 * 4));
    VIRenderer renderer;
    brevin::RenderCommandList* list = worker->commandList.get();
    // The list is begun and submitted by hand rather than in a RenderWorkerExecution scope,
    // because the submit has to carry the wait and signal semaphores.
    list->begin();
    const brevin::RenderTextureBarrier barriers[] = {{image, brevin::RenderTextureLayout::COLOR_WRITE},
                                                     {target.getResolvedTexture(), brevin::RenderTextureLayout::SHADER_READ}};
    list->barriers(brevin::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, 2);
    list->setFramebuffer(framebuffer.get());
    list->clearColor(0, brevin::RenderColor{0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
    VIRenderer::RenderParams params;
    params.device = device.get();
    params.commandList = list;
    params.texture = target.getResolvedTexture();
    params.swapChain = swapChain.get();
    params.shaderLibrary = library.get();
    params.textureWidth = 320;
    params.textureHeight = 240;
    params.filtering = 0;
    params.vi = &vi;
    renderer.render(params);
    // The copy into the readback buffer is recorded before the image turns to PRESENT, while it is
    // still in copy-source layout.
    const brevin::RenderTextureBarrier toCopy{image, brevin::RenderTextureLayout::COPY_SOURCE};
    list->barriers(brevin::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    list->copyTextureRegion(brevin::RenderTextureCopyLocation::PlacedFootprint(readback.get(), 640, 480, 1, 640),
                            brevin::RenderTextureCopyLocation::Subresource(image));
    const brevin::RenderBufferBarrier toHost{readback.get(), 1};
    list->barriers(brevin::RenderBarrierStage::NONE, &toHost, 1, nullptr, 0);
    const brevin::RenderTextureBarrier toPresent{image, brevin::RenderTextureLayout::PRESENT};
    list->barriers(brevin::RenderBarrierStage::NONE, nullptr, 0, &toPresent, 1);
    list->end();
    const brevin::RenderCommandList* lists[] = {list};
    brevin::RenderCommandSemaphore* waits[] = {acquired.get()};
    brevin::RenderCommandSemaphore* signals[] = {rendered.get()};
    // The submit also signals the worker's fence; worker->wait after the present keeps the map
    // below from reading before the copy has run.
    ASSERT_TRUE(worker->commandQueue->executeCommandLists(lists, 1, waits, 1, signals, 1, worker->commandFence.get()));
    EXPECT_TRUE(swapChain->present(index, signals, 1));
    worker->wait();

    const brevin::RenderRange range{0, 640 * 480 * 4};
    const auto* bgra = static_cast<const uint8_t*>(readback->map(0, &range));
    int w = 0, h = 0, channels = 0;
    // The comparison is against the nearest-filter golden from the off-screen test, with no
    // tolerance: every channel of every pixel must be equal.
    uint8_t* expected = stbi_load((std::string(ZENTRO_GPU_TEST_DATA) + "/vi_filtering_0.png").c_str(), &w, &h, &channels, 3);
    ASSERT_NE(expected, nullptr);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    size_t mismatches = 0;
    for (size_t i = 0; i < 640 * 480; i++) {
        // Readback bytes are BGRA and golden bytes are RGB, so readback byte 2 is checked against
        // golden byte 0, and readback byte 0 against golden byte 2.
        if (bgra[i * 4 + 2] != expected[i * 3] || bgra[i * 4 + 1] != expected[i * 3 + 1] ||
            bgra[i * 4] != expected[i * 3 + 2]) {
            mismatches++;
        }
    }
    readback->unmap(0);
    stbi_image_free(expected);
    EXPECT_EQ(mismatches, 0u);
}

} // namespace
} // namespace Zentro
