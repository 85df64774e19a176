/*
 * Checks the video interface renderer: the viewport and scissor placement and the register
 * decoding without drawing, then whole passes drawn with the shader library that VIRendererTest
 * sets up. Each pixel test fills a RenderTarget, either from a test card written into
 * byte-swizzled RAM or by clearing one lit row. It records barriers, a clear, VIRenderer::render
 * and a copy into a readback buffer inside one RenderWorkerExecution scope, and maps the buffer
 * only after that scope ends. The golden test compares each filter's output with PNGs under
 * ZENTRO_GPU_TEST_DATA, or rewrites them when ZENTRO_UPDATE_GOLDEN is set. Other tests check where
 * a single frame row lands, and that a zero-size picture leaves the output untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "gpu_test_support.h"
#include "zentro/config/quorix_graphics_controls.h"
#include "zentro/framebuffers/framebuffer.h"
#include "zentro/render/vi_renderer.h"

namespace Zentro {
namespace {

using testing::GpuTest;

// The registers of a 320 x 240 16-bit picture at 0x100000 as the console's standard mode sets them.
VI testCardVI() {
    // Every later test starts from these registers: the scene-area numbers (18, 14)-(302, 226) in
    // the lit-row test and the fbAddress of 0x100000 asserted by the golden test both depend on
    // them.
    VI vi;
    vi.status = 2;
    // The origin is 640 bytes past 0x100000, one line of 320 two-byte pixels; the golden test
    // asserts that fbAddress comes out at 0x100000.
    vi.origin = 0x100000 + 640;
    vi.width = 320;
    vi.hStart = (108u << 16) | 748u;
    vi.vStart = (37u << 16) | 511u;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    return vi;
}

TEST(VIRendererPlacement, FitsThePictureAndCropsTheBorders) {
    const VI vi = testCardVI();
    brevin::RenderViewport viewport;
    brevin::RenderRect scissor;
    // At 1280 x 960, a 4:3 window, the viewport overshoots the window on every side, with a
    // negative origin and a size larger than the window, while the scissor is the whole window.
    VIRenderer::getViewportAndScissor(1280, 960, vi, {1.0f, 1.0f}, 1, false, viewport, scissor);
    EXPECT_NEAR(viewport.x, -81.1f, 0.05f);
    EXPECT_NEAR(viewport.y, -63.4f, 0.05f);
    EXPECT_NEAR(viewport.width, 1442.3f, 0.05f);
    EXPECT_NEAR(viewport.height, 1086.8f, 0.05f);
    EXPECT_EQ(scissor.left, 0);
    EXPECT_EQ(scissor.top, 0);
    EXPECT_EQ(scissor.right, 1280);
    EXPECT_EQ(scissor.bottom, 960);

    // At 1920 x 1080 the scissor keeps a 4:3 area of the full height, centred: 1080 × 4 / 3 = 1440
    // wide, which leaves 240 on each side (240 to 1680).
    VIRenderer::getViewportAndScissor(1920, 1080, vi, {1.0f, 1.0f}, 1, false, viewport, scissor);
    EXPECT_EQ(scissor.left, 240);
    EXPECT_EQ(scissor.right, 1680);
    EXPECT_EQ(scissor.top, 0);
    EXPECT_EQ(scissor.bottom, 1080);

    // Only the aspect counts: a downsampled texture or a larger scale places the same.
    brevin::RenderViewport other;
    brevin::RenderRect otherScissor;
    // The scale here is 4 and the int argument 2, against 1 and 1 above; x, width and the scissor
    // must still equal the 1920 x 1080 results exactly.
    VIRenderer::getViewportAndScissor(1920, 1080, vi, {4.0f, 4.0f}, 2, false, other, otherScissor);
    EXPECT_FLOAT_EQ(other.x, viewport.x);
    EXPECT_FLOAT_EQ(other.width, viewport.width);
    EXPECT_EQ(otherScissor.left, scissor.left);
    EXPECT_EQ(otherScissor.bottom, scissor.bottom);
}

TEST(VIDecoding, InterlacedOddFieldAndLogicalRate) {
    VI vi = testCardVI();
    vi.status = 2 | 0x40;
    vi.width = 640;
    vi.current = 1;
    // With width 640 and current at 1, the expected address is 2560 bytes before the origin, twice
    // a 1280-byte line of 640 two-byte pixels.
    EXPECT_EQ(vi.fbAddress(), vi.origin - 2560);
    VIHistory history;
    // Three equal factors of 2 must give a logical rate of 30; once a factor of 3 follows, the
    // expected rate is 0.
    for (uint32_t f : {2u, 2u, 2u}) history.pushFactor(f);
    EXPECT_EQ(history.logicalRateFromFactors(), 30u);
    history.pushFactor(3);
    EXPECT_EQ(history.logicalRateFromFactors(), 0u);
}

// Grey (123, 123, 123), a colour found nowhere else on the card.
constexpr uint16_t kFrameColor = (15u << 11) | (15u << 6) | (15u << 1) | 1u;

// A test card in console RGBA16: colour bars, a gradient, a checkerboard and a grey frame.
std::vector<uint16_t> testCard() {
    // Eight bar colours, one for each 40-pixel band across the 320-pixel width (x / 40 runs from 0
    // to 7).
    const uint16_t bars[8] = {0xFFFF, 0xFFC1, 0x07FF, 0x07C1, 0xF83F, 0xF801, 0x003F, 0x0001};
    std::vector<uint16_t> pixels(320 * 240);
    for (uint32_t y = 0; y < 240; y++) {
        for (uint32_t x = 0; x < 320; x++) {
            uint16_t c;
            // The 4-pixel border on every side is tested first and takes the frame colour, so the
            // bars, the gradient and the checkerboard start at x = 4 and y = 4.
            if (x < 4 || y < 4 || x >= 316 || y >= 236) {
                c = kFrameColor;
            } else if (y < 120) {
                c = bars[x / 40];
            } else if (x < 160) {
                // v runs from 0 to 31 across the left half: x = 4 gives 124 / 159 = 0 and x = 159
                // gives 31. v goes into the top 5-bit field and 31 - v into the field at bit 1, so
                // one rises as the other falls.
                const uint32_t v = (x * 31) / 159;
                c = uint16_t((v << 11) | ((31 - v) << 1) | 1);
            } else {
                // 8 x 8 cells alternate between the two values by the parity of x / 8 + y / 8.
                c = ((x / 8 + y / 8) & 1) ? 0xFFFF : 0x0001;
            }
            pixels[y * 320 + x] = c;
        }
    }
    return pixels;
}

class VIRendererTest : public GpuTest {
protected:
    // Returns when the base fixture has already failed fatally, so no shader setup runs after that
    // failure.
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        library = std::make_unique<ShaderLibrary>(false, false);
        // Both shader sets must be ready before any test records a pass; a failure here aborts
        // SetUp and the test.
        ASSERT_TRUE(library->setupCommonShaders(renderInterface.get(), device.get()));
        ASSERT_TRUE(library->setupMultisamplingShaders(renderInterface.get(), device.get(), brevin::RenderMultisampling()));
    }
    void TearDown() override {
        // Releases the library before the base fixture's teardown runs, the reverse of SetUp's
        // order.
        library.reset();
        GpuTest::TearDown();
    }
    std::unique_ptr<ShaderLibrary> library;
};

TEST_F(VIRendererTest, TestCardMatchesTheGoldenPictures) {
    const VI vi = testCardVI();
    ASSERT_EQ(vi.fbAddress(), 0x100000u);
    std::vector<uint8_t> ram(kRDRAMSize, 0);
    const std::vector<uint16_t> card = testCard();
    for (size_t i = 0; i < card.size(); i++) {
        const uint32_t a = 0x100000 + uint32_t(i) * 2;
        // a ^ 3 reverses the byte order within each aligned 32-bit word. Pixel 0 at 0x100000 puts
        // its high byte at 0x100003 and its low byte at 0x100002; pixel 1 at 0x100002 puts them at
        // 0x100001 and 0x100000.
        ram[a ^ 3] = uint8_t(card[i] >> 8);
        ram[(a + 1) ^ 3] = uint8_t(card[i]);
    }
    Framebuffer fb;
    // The framebuffer takes its address, size and pixel size from the VI registers rather than
    // from fixed numbers.
    fb.addressStart = vi.fbAddress();
    fb.width = vi.fbSize().x;
    fb.height = vi.fbSize().y;
    fb.siz = uint8_t(vi.fbSiz());
    FramebufferChangePool pool;
    RenderTarget target(fb.addressStart, FramebufferType::Color, brevin::RenderMultisampling(), false);
    target.resize(worker.get(), fb.width, fb.height);
    {
        // The clear, the read of the RAM bytes as a change and the copy into the target are
        // recorded in one execution scope, so all of it has run before any pass samples the
        // target.
        RenderWorkerExecution execution(worker.get());
        target.clearColorTarget(worker.get());
        FramebufferChange* change = fb.readChangeFromBytes(worker.get(), pool, FramebufferType::Color, 0,
                                                           ram.data() + fb.addressStart, 0, fb.height, library.get());
        ASSERT_NE(change, nullptr);
        target.copyFromChanges(worker.get(), change, fb.width, fb.height, 0, library.get());
    }

    auto output = device->createTexture(
        brevin::RenderTextureDesc::ColorTarget(640, 480, brevin::RenderFormat::B8G8R8A8_UNORM));
    const brevin::RenderTexture* attachments[] = {output.get()};
    brevin::RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    auto framebuffer = device->createFramebuffer(framebufferDesc);
    // One readback buffer of 640 × 480 × 4 = 1,228,800 bytes serves all three filters; each
    // filter's mapping is unmapped before the next recording.
    auto readback = device->createBuffer(brevin::RenderBufferDesc::ReadbackBuffer(640 * 480 * 4));
    VIRenderer renderer;
    // When ZENTRO_UPDATE_GOLDEN is set to any value, the loop writes the goldens instead of
    // comparing, and the test checks no pixels.
    const bool update = std::getenv("ZENTRO_UPDATE_GOLDEN") != nullptr;

    for (uint32_t filtering : {0u, 1u, 2u}) {
        SCOPED_TRACE("filtering " + std::to_string(filtering));
        {
            RenderWorkerExecution execution(worker.get());
            brevin::RenderCommandList* list = worker->commandList.get();
            const brevin::RenderTextureBarrier barriers[] = {
                {output.get(), brevin::RenderTextureLayout::COLOR_WRITE},
                {target.getResolvedTexture(), brevin::RenderTextureLayout::SHADER_READ}};
            // The output becomes a colour target and the resolved texture a shader input before
            // anything draws. The output is cleared to opaque black, so any pixel the pass leaves
            // alone reads as 0.
            list->barriers(brevin::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, 2);
            list->setFramebuffer(framebuffer.get());
            list->clearColor(0, brevin::RenderColor{0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
            VIRenderer::RenderParams params;
            params.device = device.get();
            params.commandList = list;
            params.texture = target.getResolvedTexture();
            params.shaderLibrary = library.get();
            params.textureWidth = target.width;
            params.textureHeight = target.height;
            params.filtering = filtering;
            params.vi = &vi;
            params.outputWidth = 640;
            params.outputHeight = 480;
            renderer.render(params);
            const brevin::RenderTextureBarrier toCopy{output.get(), brevin::RenderTextureLayout::COPY_SOURCE};
            // The output moves to copy-source layout and is copied into the readback buffer at 640
            // texels a row. The buffer barrier then makes the copy visible to the CPU mapping
            // after the scope ends.
            list->barriers(brevin::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            list->copyTextureRegion(brevin::RenderTextureCopyLocation::PlacedFootprint(readback.get(), 640, 480, 1, 640),
                                    brevin::RenderTextureCopyLocation::Subresource(output.get()));
            const brevin::RenderBufferBarrier toHost{readback.get(), 1};
            list->barriers(brevin::RenderBarrierStage::NONE, &toHost, 1, nullptr, 0);
        }
        const brevin::RenderRange range{0, 640 * 480 * 4};
        const auto* bgra = static_cast<const uint8_t*>(readback->map(0, &range));
        std::vector<uint8_t> rgb(640 * 480 * 3);
        for (size_t i = 0; i < 640 * 480; i++) {
            // The output is B8G8R8A8, so byte 2 is red and byte 0 is blue; the swap gives the RGB
            // order that stb writes and reads with 3 channels.
            rgb[i * 3 + 0] = bgra[i * 4 + 2];
            rgb[i * 3 + 1] = bgra[i * 4 + 1];
            rgb[i * 3 + 2] = bgra[i * 4 + 0];
        }
        readback->unmap(0);

        const std::string golden = std::string(ZENTRO_GPU_TEST_DATA) + "/vi_filtering_" + std::to_string(filtering) + ".png";
        if (update) {
            ASSERT_TRUE(stbi_write_png(golden.c_str(), 640, 480, 3, rgb.data(), 640 * 3));
            continue;
        }
        int w = 0, h = 0, channels = 0;
        // Asking for 3 channels makes stbi_load return RGB whatever the file holds, laid out the
        // same way as rgb.
        uint8_t* expected = stbi_load(golden.c_str(), &w, &h, &channels, 3);
        ASSERT_NE(expected, nullptr) << golden;
        ASSERT_EQ(w, 640);
        ASSERT_EQ(h, 480);
        // Nearest filtering must match exactly; the other two filters may differ by up to 2 per
        // channel, and each channel beyond that counts as one mismatch.
        const int tolerance = filtering == 0 ? 0 : 2;
        size_t mismatches = 0;
        for (size_t i = 0; i < rgb.size(); i++) {
            if (std::abs(int(rgb[i]) - int(expected[i])) > tolerance) mismatches++;
        }
        stbi_image_free(expected);
        EXPECT_EQ(mismatches, 0u);
        // The frame lies in the console's black borders, which fall outside the visible area.
        if (filtering == 0) {
            // Counts output pixels that are exactly the frame's (123, 123, 123); with nearest
            // filtering none may appear.
            size_t framePixels = 0;
            for (size_t i = 0; i < 640 * 480; i++) {
                if (rgb[i * 3] == 123 && rgb[i * 3 + 1] == 123 && rgb[i * 3 + 2] == 123) framePixels++;
            }
            EXPECT_EQ(framePixels, 0u);
            // The top-left corner shows the picture's column 18 of row 14: the first bar (white).
            EXPECT_EQ(rgb[0], 255);
        }
    }
}

// Frame row `row` lit white on black in a target at `scale` times the frame's resolution (the
// lit texel rows are those whose middles fall inside the row), shown in a `width` x `height`
// window with the given filter; the window's red channel down its middle column.
std::vector<uint8_t> windowColumnOfALitRow(brevin::RenderDevice* device, RenderWorker* worker, const ShaderLibrary* library,
                                           uint32_t row, float scale, uint32_t filtering, uint32_t width, uint32_t height) {
    const VI vi = testCardVI();
    RenderTarget target(vi.fbAddress(), FramebufferType::Color, brevin::RenderMultisampling(), false);
    // The target is the frame's size scaled and rounded: scale 2.5 gives 800 x 600, and scale 10/3
    // gives 1067 x 800 (1066.67 rounded).
    const uint32_t tw = uint32_t(std::lround(320.0f * scale)), th = uint32_t(std::lround(240.0f * scale));
    target.resize(worker, tw, th);
    auto output = device->createTexture(brevin::RenderTextureDesc::ColorTarget(width, height, brevin::RenderFormat::B8G8R8A8_UNORM));
    const brevin::RenderTexture* attachments[] = {output.get()};
    brevin::RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    auto framebuffer = device->createFramebuffer(framebufferDesc);
    auto readback = device->createBuffer(brevin::RenderBufferDesc::ReadbackBuffer(uint64_t(width) * height * 4));
    // Made before the recording: the recorded commands refer to it until they have run, when the
    // recording's scope ends.
    const brevin::RenderTexture* targetAttachments[] = {target.texture.get()};
    brevin::RenderFramebufferDesc targetDesc;
    targetDesc.colorAttachments = targetAttachments;
    targetDesc.colorAttachmentsCount = 1;
    auto targetFramebuffer = device->createFramebuffer(targetDesc);
    VIRenderer renderer;
    {
        RenderWorkerExecution execution(worker);
        brevin::RenderCommandList* list = worker->commandList.get();
        target.clearColorTarget(worker);
        const brevin::RenderTextureBarrier toDraw{target.texture.get(), brevin::RenderTextureLayout::COLOR_WRITE};
        list->barriers(brevin::RenderBarrierStage::GRAPHICS, nullptr, 0, &toDraw, 1);
        list->setFramebuffer(targetFramebuffer.get());
        list->clearColor(0, brevin::RenderColor{0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
        // Rounding this way lights a texel row only when its middle lies inside the frame row. Row
        // 14 at scale 2.5 gives ceil(34.5) = 35 and ceil(37.0) = 37, so texel rows 35 and 36 are
        // lit; their middles, 35.5 and 36.5, map to frame rows 14.2 and 14.6.
        const int32_t top = int32_t(std::ceil(float(row) * scale - 0.5f)), bottom = int32_t(std::ceil(float(row + 1) * scale - 0.5f));
        const brevin::RenderRect lit{0, top, int32_t(tw), bottom};
        // The white clear is limited to that rectangle across the whole target width, on top of
        // the black clear above.
        list->clearColor(0, brevin::RenderColor{1.0f, 1.0f, 1.0f, 1.0f}, &lit, 1);
        const brevin::RenderTextureBarrier barriers[] = {{output.get(), brevin::RenderTextureLayout::COLOR_WRITE},
                                                         {target.texture.get(), brevin::RenderTextureLayout::SHADER_READ}};
        // Once the target is drawn, it turns to shader read and the output to colour write, before
        // the pass samples the one into the other.
        list->barriers(brevin::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, 2);
        list->setFramebuffer(framebuffer.get());
        list->clearColor(0, brevin::RenderColor{0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
        VIRenderer::RenderParams params;
        params.device = device;
        params.commandList = list;
        params.texture = target.texture.get();
        params.shaderLibrary = library;
        params.textureWidth = target.width;
        params.textureHeight = target.height;
        params.resolutionScale = {scale, scale};
        params.filtering = filtering;
        params.vi = &vi;
        params.outputWidth = width;
        params.outputHeight = height;
        renderer.render(params);
        const brevin::RenderTextureBarrier toCopy{output.get(), brevin::RenderTextureLayout::COPY_SOURCE};
        list->barriers(brevin::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        list->copyTextureRegion(brevin::RenderTextureCopyLocation::PlacedFootprint(readback.get(), width, height, 1, width),
                                brevin::RenderTextureCopyLocation::Subresource(output.get()));
        const brevin::RenderBufferBarrier toHost{readback.get(), 1};
        list->barriers(brevin::RenderBarrierStage::NONE, &toHost, 1, nullptr, 0);
    }
    const brevin::RenderRange range{0, uint64_t(width) * height * 4};
    const auto* bgra = static_cast<const uint8_t*>(readback->map(0, &range));
    std::vector<uint8_t> column(height);
    // Reads only the middle column (x = width / 2), taking byte 2 of each BGRA texel, the red
    // channel: white gives 255 and unlit black gives 0.
    for (uint32_t y = 0; y < height; y++) column[y] = bgra[(size_t(y) * width + width / 2) * 4 + 2];
    readback->unmap(0);
    return column;
}

// A one-row fill lands in the window where the scene area's mapping puts it: the frame's scene
// area (18, 14)-(302, 226) fills the window's 4:3 middle at its full height, so frame row r shows
// around window row ((r + 0.5) - 14) / 212 * height. The lit window rows' middle (weighted by
// their brightness, which the linear filter spreads over the row's edges) lies within half a
// frame row of that, for rows at the top, middle and bottom of the scene area, at the frame's own
// resolution and at non-integer scales of it, with the nearest and the linear filter.
TEST_F(VIRendererTest, AOneRowFillLandsInTheWindowWhereTheSceneAreaMapsIt) {
    constexpr uint32_t kWidth = 1280, kHeight = 800;
    for (float scale : {1.0f, 2.5f, 10.0f / 3.0f}) {
        for (uint32_t filtering : {0u, 1u}) {
            for (uint32_t row : {14u, 100u, 225u}) {
                SCOPED_TRACE("scale " + std::to_string(scale) + ", filtering " + std::to_string(filtering) + ", frame row " +
                             std::to_string(row));
                const std::vector<uint8_t> column =
                    windowColumnOfALitRow(device.get(), worker.get(), library.get(), row, scale, filtering, kWidth, kHeight);
                // The centroid of the column's light: each window row is weighted by its red value
                // and placed at its centre, y + 0.5.
                double weight = 0, moment = 0;
                for (uint32_t y = 0; y < kHeight; y++) {
                    weight += column[y];
                    moment += column[y] * (y + 0.5);
                }
                ASSERT_GT(weight, 0.0) << "the row is not in the window";
                // The scene area's 212 frame rows (14 to 226) fill the 800-row window at 800 / 212
                // ≈ 3.77 window rows each. Row 14 is expected at 0.5 × 3.77 ≈ 1.89, and row 225 at
                // 211.5 × 3.77 ≈ 798.1.
                const double rowHeight = kHeight / 212.0;
                const double expected = ((row + 0.5) - 14.0) * rowHeight;
                EXPECT_NEAR(moment / weight, expected, 0.5 * rowHeight)
                    << "the row shows " << (moment / weight - expected) / rowHeight << " frame rows off";
                // All of its light lies within a window row of the lit texels' edges (the fill
                // covers whole texel rows, so at a non-integer scale a little more than the frame
                // row), widened by half a texel each way for the linear filter.
                const double top = std::ceil(row * scale - 0.5f) / scale, bottom = std::ceil((row + 1) * scale - 0.5f) / scale;
                // The linear filter's half-texel spread, measured in frame rows: 0.5 at scale 1
                // and 0.2 at scale 2.5.
                const double spread = filtering != 0 ? 0.5 / scale : 0.0;
                // A lit window row fails when it ends above the band's top, or starts more than
                // one window row below its bottom; only the first such row is reported.
                for (uint32_t y = 0; y < kHeight; y++) {
                    if (column[y] != 0 &&
                        (y + 1 < (top - spread - 14.0) * rowHeight || y > (bottom + spread - 14.0) * rowHeight + 1)) {
                        ADD_FAILURE() << "window row " << y << " is lit (" << int(column[y]) << ")";
                        break;
                    }
                }
            }
        }
    }
}

TEST_F(VIRendererTest, APictureOfNoSizeDrawsNothing) {
    VI vi = testCardVI();
    vi.vStart = (511u << 16) | 37u; // the vertical end before its start
    ASSERT_EQ(vi.fbSize(), hlslpp::uint2(0, 0));
    RenderTarget target(0x100000, FramebufferType::Color, brevin::RenderMultisampling(), false);
    target.resize(worker.get(), 320, 240);
    auto output = device->createTexture(
        brevin::RenderTextureDesc::ColorTarget(64, 48, brevin::RenderFormat::B8G8R8A8_UNORM));
    const brevin::RenderTexture* attachments[] = {output.get()};
    brevin::RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = attachments;
    framebufferDesc.colorAttachmentsCount = 1;
    auto framebuffer = device->createFramebuffer(framebufferDesc);
    auto readback = device->createBuffer(brevin::RenderBufferDesc::ReadbackBuffer(64 * 48 * 4));
    VIRenderer renderer;
    {
        RenderWorkerExecution execution(worker.get());
        brevin::RenderCommandList* list = worker->commandList.get();
        target.clearColorTarget(worker.get());
        const brevin::RenderTextureBarrier barriers[] = {{output.get(), brevin::RenderTextureLayout::COLOR_WRITE},
                                                         {target.texture.get(), brevin::RenderTextureLayout::SHADER_READ}};
        list->barriers(brevin::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, 2);
        list->setFramebuffer(framebuffer.get());
        // The output is cleared to blue, so any pixel the pass draws in another colour counts
        // against untouched.
        list->clearColor(0, brevin::RenderColor{0.0f, 0.0f, 1.0f, 1.0f}, nullptr, 0);
        VIRenderer::RenderParams params;
        params.device = device.get();
        params.commandList = list;
        params.texture = target.texture.get();
        params.shaderLibrary = library.get();
        params.textureWidth = 320;
        params.textureHeight = 240;
        params.vi = &vi;
        params.outputWidth = 64;
        params.outputHeight = 48;
        // With a picture of zero size, this call must leave every output pixel as cleared.
        renderer.render(params);
        const brevin::RenderTextureBarrier toCopy{output.get(), brevin::RenderTextureLayout::COPY_SOURCE};
        list->barriers(brevin::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        list->copyTextureRegion(brevin::RenderTextureCopyLocation::PlacedFootprint(readback.get(), 64, 48, 1, 64),
                                brevin::RenderTextureCopyLocation::Subresource(output.get()));
        const brevin::RenderBufferBarrier toHost{readback.get(), 1};
        list->barriers(brevin::RenderBarrierStage::NONE, &toHost, 1, nullptr, 0);
    }
    const brevin::RenderRange range{0, 64 * 48 * 4};
    const auto* bgra = static_cast<const uint8_t*>(readback->map(0, &range));
    size_t untouched = 0;
    for (size_t i = 0; i < 64 * 48; i++) {
        // In BGRA order blue is 255, 0, 0 at bytes 0, 1 and 2; the bool adds 1 for each matching
        // pixel.
        untouched += bgra[i * 4] == 255 && bgra[i * 4 + 1] == 0 && bgra[i * 4 + 2] == 0;
    }
    readback->unmap(0);
    EXPECT_EQ(untouched, 64u * 48u); // still the blue clear everywhere
}

} // namespace
} // namespace Zentro
