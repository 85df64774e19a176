#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "gpu_test_support.h"
#include "zentro/framebuffers/framebuffer.h"
#include "zentro/framebuffers/render_target.h"
#include "zentro/shaders/shader_library.h"

namespace Zentro {
namespace {

using testing::GpuTest;

constexpr uint32_t kAddress = 0x100000;
constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;

// A device, the shader library and console RAM as the runtime maps it (8 MiB, host word order).
class FramebufferRoundTripTest : public GpuTest {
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
        pool.reset();
        pool.changes.clear();
        library.reset();
        GpuTest::TearDown();
    }

    // Console-order bytes written into RAM the way the console's CPU sees them.
    void writeConsoleBytes(uint32_t address, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); i++) {
            const uint32_t a = address + uint32_t(i);
            ram[a ^ 3] = bytes[i];
        }
    }

    void setupFramebuffer(Framebuffer& fb, uint32_t address, uint32_t width, uint32_t height, uint8_t siz) {
        fb.addressStart = address;
        fb.width = width;
        fb.height = height;
        fb.siz = siz;
        fb.addressEnd = address + fb.imageRowBytes(width) * height;
    }

    // RAM rows into the target, drawn at the target's scale.
    void loadTarget(Framebuffer& fb, RenderTarget& target, uint8_t fmt) {
        RenderWorkerExecution execution(worker.get());
        if (target.type == FramebufferType::Depth) {
            target.clearDepthTarget(worker.get());
        } else {
            target.clearColorTarget(worker.get());
        }
        FramebufferChange* change = fb.readChangeFromBytes(worker.get(), pool, target.type, fmt, ram.data() + fb.addressStart,
                                                           0, fb.height, library.get());
        ASSERT_NE(change, nullptr);
        target.copyFromChanges(worker.get(), change, fb.width, fb.height, 0, library.get());
    }

    // The render-to-RAM write-back, which never dithers (the draws did).
    void writeBack(Framebuffer& fb, RenderTarget& target, uint8_t fmt, uint8_t* destination, uint32_t rowStart,
                   uint32_t rowEnd) {
        {
            RenderWorkerExecution execution(worker.get());
            ASSERT_TRUE(fb.copyRenderTargetToNative(worker.get(), &target, fb.width, rowStart, rowEnd, fmt, library.get()));
        }
        fb.copyNativeToRAM(destination, fb.width, rowStart, rowEnd);
        fb.nativeTarget.resetBufferHistory();
    }
    // The native target's encoding with a dither pattern (0 magic square, 1 Bayer, 2 noise, 3 none).
    void writeBackDithered(Framebuffer& fb, RenderTarget& target, uint8_t fmt, uint8_t* destination, uint32_t rowStart,
                           uint32_t rowEnd, uint32_t pattern, uint32_t seed = 0) {
        {
            RenderWorkerExecution execution(worker.get());
            ASSERT_TRUE(fb.nativeTarget.copyToNative(worker.get(), &target, fb.width, rowStart, rowEnd, fb.siz, fmt,
                                                     pattern, seed, library.get()));
        }
        fb.copyNativeToRAM(destination, fb.width, rowStart, rowEnd);
        fb.nativeTarget.resetBufferHistory();
    }

    std::unique_ptr<ShaderLibrary> library;
    FramebufferChangePool pool;
    std::vector<uint8_t> ram;
};

TEST_F(FramebufferRoundTripTest, RamToRenderTargetToNativeToRamIsByteIdentical) {
    struct Format {
        const char* name;
        uint8_t siz;
        uint8_t fmt;
        FramebufferType type;
    };
    // Every format at every scale: colour comes back through the box-filtered copy, depth
    // through the colour its words show as.
    const Format formats[] = {
        {"RGBA16", 2, 0, FramebufferType::Color}, {"RGBA32", 3, 0, FramebufferType::Color},
        {"IA16", 2, 3, FramebufferType::Color},   {"CI8", 1, 2, FramebufferType::Color},
        {"depth", 2, 5, FramebufferType::Depth},
    };
    std::mt19937 random(17);
    for (const Format& format : formats) {
        for (uint32_t scale : {1u, 2u, 4u}) {
            SCOPED_TRACE(std::string(format.name) + " at scale " + std::to_string(scale));
            Framebuffer fb;
            setupFramebuffer(fb, kAddress, kWidth, kHeight, format.siz);
            std::vector<uint8_t> console(fb.imageRowBytes(kWidth) * kHeight);
            for (size_t i = 0; i < console.size(); i += 2) {
                uint16_t value = uint16_t(random());
                if (format.fmt == 5) value &= 0xFFFC; // the depth slope bits are not kept
                console[i] = uint8_t(value >> 8);
                console[i + 1] = uint8_t(value);
            }
            std::fill(ram.begin(), ram.end(), 0);
            writeConsoleBytes(kAddress, console);

            RenderTarget target(kAddress, format.type, brevin::RenderMultisampling(), false);
            target.resolutionScale = {float(scale), float(scale)};
            target.resize(worker.get(), kWidth * scale, kHeight * scale);
            loadTarget(fb, target, format.fmt);
            std::vector<uint8_t> out(kRDRAMSize, 0);
            writeBack(fb, target, format.fmt, out.data() + kAddress, 0, kHeight);
            const size_t bytes = console.size();
            EXPECT_EQ(std::memcmp(out.data() + kAddress, ram.data() + kAddress, bytes), 0);
            size_t firstDifference = 0;
            while (firstDifference < bytes && out[kAddress + firstDifference] == ram[kAddress + firstDifference]) {
                firstDifference++;
            }
            EXPECT_EQ(firstDifference, bytes);
        }
    }
}

// Reads the encoded halfword of column x from RAM written back by a 16-bit framebuffer.
uint16_t halfwordAt(const std::vector<uint8_t>& ram, uint32_t address) {
    return uint16_t((ram[address ^ 3] << 8) | ram[(address + 1) ^ 3]);
}

TEST_F(FramebufferRoundTripTest, EncodingsFollowTheConsoleFormats) {
    // RGBA32 pixels give exact colours in the target; a 16-bit record of the same image encodes them.
    Framebuffer source;
    setupFramebuffer(source, kAddress, 8, 2, 3);
    const uint32_t pixels[8] = {0xFF0000FF, 0xFF000003, 0xFF000004, 0x7A0000FF,
                                0x7A0000FF, 0x800000FF, 0x00000000, 0xFFFFFFFF};
    std::vector<uint8_t> console;
    for (int row = 0; row < 2; row++) {
        for (uint32_t p : pixels) {
            console.insert(console.end(), {uint8_t(p >> 24), uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
        }
    }
    writeConsoleBytes(kAddress, console);
    RenderTarget target(kAddress, FramebufferType::Color, brevin::RenderMultisampling(), false);
    target.resize(worker.get(), 8, 2);
    loadTarget(source, target, 0);

    Framebuffer encoded;
    setupFramebuffer(encoded, 0x200000, 8, 2, 2);
    writeBackDithered(encoded, target, 0, ram.data() + 0x200000, 0, 1, 0); // the magic square
    EXPECT_EQ(halfwordAt(ram, 0x200000 + 0), 0xF801);  // (1, 0, 0, 1)
    EXPECT_EQ(halfwordAt(ram, 0x200000 + 2), 0xF800);  // alpha 3 / 255: coverage 3, no bit
    EXPECT_EQ(halfwordAt(ram, 0x200000 + 4), 0xF801);  // alpha 4 / 255
    EXPECT_EQ(halfwordAt(ram, 0x200000 + 6) >> 11, 16); // red 122 at x = 3: dither 7 gives 129 >> 3
    // The render-to-RAM write-back cuts to 5 bits without dithering, whatever the framebuffer's
    // draws used most.
    writeBack(encoded, target, 0, ram.data() + 0x200000, 0, 1);
    EXPECT_EQ(halfwordAt(ram, 0x200000 + 6) >> 11, 15); // 122 >> 3
    EXPECT_EQ(halfwordAt(ram, 0x200000 + 8) >> 11, 15);
    EXPECT_EQ(halfwordAt(ram, 0x200000 + 10) >> 11, 16); // 0x80

    // Depth 1.0 encodes as 0xFFFC, and 0xFFFC reads back as 1.0 (it encodes the same again).
    RenderTarget depth(0x300000, FramebufferType::Depth, brevin::RenderMultisampling(), false);
    depth.resize(worker.get(), 4, 1);
    Framebuffer depthFb;
    setupFramebuffer(depthFb, 0x300000, 4, 1, 2);
    {
        RenderWorkerExecution execution(worker.get());
        depth.clearDepthTarget(worker.get());
    }
    writeBack(depthFb, depth, 5, ram.data() + 0x300000, 0, 1);
    EXPECT_EQ(halfwordAt(ram, 0x300000), 0xFFFC);
    loadTarget(depthFb, depth, 5);
    std::vector<uint8_t> again(kRDRAMSize, 0);
    writeBack(depthFb, depth, 5, again.data() + 0x300000, 0, 1);
    EXPECT_EQ(halfwordAt(again, 0x300000), 0xFFFC);

    // Two bytes written back keep the other two bytes of their word.
    Framebuffer narrow;
    setupFramebuffer(narrow, 0x400000, 1, 1, 2);
    uint32_t before = 0x11223344;
    std::memcpy(ram.data() + 0x400000, &before, 4);
    writeBack(narrow, target, 0, ram.data() + 0x400000, 0, 1);
    uint32_t after;
    std::memcpy(&after, ram.data() + 0x400000, 4);
    EXPECT_EQ(after & 0xFFFF, 0x3344u);
    EXPECT_EQ(after >> 16, 0xF801u);
}

TEST_F(FramebufferRoundTripTest, FramebuffersAtTheEndOfRamStayInsideTheImage) {
    // The image plus a guard area after it: nothing may reach the guard.
    std::vector<uint8_t> padded(kRDRAMSize + 0x10000, 0xAB);
    std::memset(padded.data(), 0, kRDRAMSize);
    // The image's last pixel, in console order inside its host-order word.
    padded[(kRDRAMSize - 2) ^ 3] = 0xF8;
    padded[(kRDRAMSize - 1) ^ 3] = 0x01;
    Framebuffer fb;
    setupFramebuffer(fb, 0x7F0000, kWidth, kHeight, 2);
    RenderTarget target(fb.addressStart, FramebufferType::Color, brevin::RenderMultisampling(), false);
    target.resize(worker.get(), kWidth, kHeight);
    {
        RenderWorkerExecution execution(worker.get());
        target.clearColorTarget(worker.get());
        FramebufferChange* change = fb.readChangeFromBytes(worker.get(), pool, FramebufferType::Color, 0,
                                                           padded.data() + fb.addressStart, 0, kHeight, library.get());
        ASSERT_NE(change, nullptr);
        target.copyFromChanges(worker.get(), change, kWidth, kHeight, 0, library.get());
    }
    writeBack(fb, target, 0, padded.data() + fb.addressStart, 0, kHeight);
    for (size_t i = kRDRAMSize; i < padded.size(); i++) {
        ASSERT_EQ(padded[i], 0xAB) << "byte " << i - kRDRAMSize << " past the image";
    }
    // Inside the image the pixels come back; the rows past it were read as zero.
    EXPECT_EQ(halfwordAt(padded, kRDRAMSize - 2), 0xF801);
    EXPECT_EQ(halfwordAt(padded, kRDRAMSize - 4), 0x0000);
    EXPECT_EQ(clipToRDRAM(0x7F0000, 153600), 0x10000u);
    EXPECT_EQ(clipToRDRAM(kRDRAMSize, 4), 0u);
}

TEST(RenderTargetSizes, ScaledSizesFollowTheRoundingRules) {
    uint32_t w = 0, h = 0, misalign = 0;
    RenderTarget::computeScaledSize(320, 240, {4.0f, 4.0f}, w, h, misalign);
    EXPECT_EQ(w, 1280u);
    EXPECT_EQ(h, 960u);
    EXPECT_EQ(misalign, 0u);
    RenderTarget::computeScaledSize(320, 240, {5.3333f, 4.0f}, w, h, misalign);
    EXPECT_EQ(w, 1707u);
    EXPECT_EQ(h, 960u);
    EXPECT_EQ(misalign, 3u);
    const hlslpp::float2 fixed = RenderTarget::computeFixedResolutionScale(320, {3.0f, 3.0f});
    EXPECT_EQ(fixed.x, 3.0f);
    EXPECT_EQ(fixed.y, 3.0f);
    const hlslpp::float2 odd = RenderTarget::computeFixedResolutionScale(320, {961.0f / 320.0f, 3.0f});
    EXPECT_EQ(odd.x, 962.0f / 320.0f);
    EXPECT_EQ(NativeTarget::getNativeSize(320, 240, 2), 153600u);
    EXPECT_EQ(NativeTarget::getNativeSize(320, 240, 0), 38400u);
}

} // namespace
} // namespace Zentro
