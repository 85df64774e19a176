// The frame end with render to RAM on a device: the synthetic task of the interpreter's tests
// (a depth clear, a lit textured cube with a CI4 texture, HUD rectangles, two sprite-microcode
// backgrounds) goes through microcode identification, the display lists and the full sync, and
// the game reads the picture back from its live console RAM after the task.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "../display_list_task.h"
#include "gpu_test_support.h"
#include "render_side.h"
#include "zentro/framebuffers/render_target.h"
#include "zentro/render/buffer_uploader.h"
#include "zentro/render/framebuffer_renderer.h"
#include "zentro/shaders/raster_shader_cache.h"
#include "zentro/shaders/shader_library.h"
#include "zentro/textures/texture_cache.h"

namespace Zentro {
namespace {

using testing::GpuTest;
using namespace zentro_test::task;

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;

class RenderToRAMTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(side.create(renderInterface.get(), device.get()));
        console = std::make_unique<zentro_test::Console>();
        console->state.setup(side.stateExternal(console->state.ext, device.get(), worker.get(), &user, &presents));
        console->state.setLiveRDRAM(live.data());
        console->queue.start();
        placeImages();
    }

    void TearDown() override {
        if (console != nullptr) {
            console->queue.stop();
        }
        console.reset();
        side.release();
        GpuTest::TearDown();
    }

    // The cube's CI4 texture (a diagonal ramp of indices), its palette (16 bright colours) and
    // the background's 16-bit image (vertical bars), so that every part of the frame shows.
    void placeImages() {
        std::vector<uint8_t>& ram = console->ram;
        for (uint32_t y = 0; y < 32; ++y) {
            for (uint32_t x = 0; x < 32; x += 2) {
                const uint8_t a = uint8_t(((x + y) / 2) & 15), b = uint8_t(((x + 1 + y) / 2) & 15);
                ram[(kTexture + y * 16 + x / 2) ^ 3U] = uint8_t((a << 4) | b);
            }
        }
        for (uint32_t i = 0; i < 16; ++i) {
            const uint16_t colour = uint16_t(((i * 2) << 11) | ((31 - i * 2) << 6) | (((i * 7) & 31) << 1) | 1);
            ram[(kPalette + i * 2) ^ 3U] = uint8_t(colour >> 8);
            ram[(kPalette + i * 2 + 1) ^ 3U] = uint8_t(colour);
        }
        for (uint32_t y = 0; y < 240; ++y) {
            for (uint32_t x = 0; x < 320; ++x) {
                const uint16_t colour = uint16_t((((x / 20) & 1) != 0 ? 0x7BDE : 0x2108) | 1);
                const uint32_t address = kBackground + (y * 320 + x) * 2;
                ram[address ^ 3U] = uint8_t(colour >> 8);
                ram[(address + 1) ^ 3U] = uint8_t(colour);
            }
        }
        // Live RAM starts as the task's copy, as the runtime copies it for each task.
        std::memcpy(live.data(), ram.data(), ram.size());
    }

    // One frame: the task, then the ring slot released as the render thread would.
    void runFrame() {
        writeTask(*console, 0xFF8040FF, true);
        std::memset(console->ram.data() + kColour, 0, kWidth * kHeight * 2); // a recycled copy would not keep it
        console->run(kList);
        ASSERT_TRUE(console->queue.threadNextWorkload(lastWorkload));
        console->queue.threadAdvanceBarrier();
    }

    // The colour image from live RAM as RGB.
    std::vector<uint8_t> livePicture() const {
        std::vector<uint8_t> rgb(kWidth * kHeight * 3);
        for (uint32_t i = 0; i < kWidth * kHeight; ++i) {
            const uint32_t address = kColour + i * 2;
            const uint16_t p = uint16_t((live[address ^ 3U] << 8) | live[(address + 1) ^ 3U]);
            auto widen = [](uint32_t c) { return uint8_t((c << 3) | (c >> 2)); };
            rgb[i * 3] = widen((p >> 11) & 31U);
            rgb[i * 3 + 1] = widen((p >> 6) & 31U);
            rgb[i * 3 + 2] = widen((p >> 1) & 31U);
        }
        return rgb;
    }

    testing::RenderSide side;
    std::unique_ptr<zentro_test::Console> console;
    std::vector<uint8_t> live = std::vector<uint8_t>(State::kRDRAMSize, 0);
    UserConfiguration user;
    PresentQueue presents;
    uint32_t lastWorkload = 0; // the ring slot of the last frame
};

TEST_F(RenderToRAMTest, TheSyntheticFrameReachesLiveRAMAsTheGoldenPicture) {
    runFrame();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(console->miIntr & 0x20U, 0x20U);
    // The frame's pair reads as depth what the depth clear drew as colour: a second batch.
    EXPECT_EQ(console->state.lastFrameBatches, 2U);
    const std::vector<uint8_t> rgb = livePicture();
    const std::string golden = ZENTRO_GPU_TEST_DATA "/render_to_ram_frame.png";
    if (std::getenv("ZENTRO_UPDATE_GOLDEN") != nullptr) {
        ASSERT_TRUE(stbi_write_png(golden.c_str(), kWidth, kHeight, 3, rgb.data(), kWidth * 3));
        return;
    }
    int w = 0, h = 0, channels = 0;
    uint8_t* expected = stbi_load(golden.c_str(), &w, &h, &channels, 3);
    ASSERT_NE(expected, nullptr) << golden;
    ASSERT_EQ(w, int(kWidth));
    ASSERT_EQ(h, int(kHeight));
    // Within one step of a 5-bit channel, in all but a few edge pixels.
    size_t mismatches = 0;
    for (size_t i = 0; i < rgb.size(); ++i) {
        if (std::abs(int(rgb[i]) - int(expected[i])) > 8) mismatches++;
    }
    stbi_image_free(expected);
    EXPECT_LE(mismatches, 64U);

    // The task's copy holds the same rows as live RAM.
    EXPECT_EQ(std::memcmp(console->ram.data() + kColour, live.data() + kColour, kWidth * kHeight * 2), 0);
}

TEST_F(RenderToRAMTest, TenRepeatedFramesStayIdentical) {
    runFrame();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<uint8_t> first = livePicture();
    size_t lit = 0;
    for (uint8_t c : first) {
        lit += c != 0 ? 1 : 0;
    }
    EXPECT_GT(lit, first.size() / 4);
    for (int frame = 1; frame < 10; ++frame) {
        runFrame();
        ASSERT_FALSE(HasFatalFailure());
        const std::vector<uint8_t> picture = livePicture();
        size_t differing = 0, firstDifference = 0;
        for (size_t i = 0; i < picture.size(); ++i) {
            if (picture[i] != first[i] && differing++ == 0) {
                firstDifference = i;
            }
        }
        EXPECT_EQ(differing, 0U) << "frame " << frame << ", first at pixel (" << (firstDifference / 3) % kWidth
                                 << ", " << (firstDifference / 3) / kWidth << ")";
    }
}

// A pack whose database replaces the cube's CI4 texture (known by the TMEM hash the frame's
// draw calls carry) with a solid magenta image: after the next frame the cube in live console
// RAM is magenta lit by its shade, with no green; without the pack the picture is the original.
TEST_F(RenderToRAMTest, APackReplacingTheCubesTextureShowsInTheRAMPicture) {
    runFrame();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<uint8_t> original = livePicture();
    // The cube is the only draw with a palette; the HUD rectangle reads the same TMEM without one.
    uint64_t cubeHash = 0;
    for (const DrawCallTile& tile : console->queue.workloads[lastWorkload].drawData.callTiles) {
        if (tile.tlut != 0 && tile.tile.fmt == 2 && tile.tile.siz == 0 && tile.tmemHashOrID != 0) {
            ASSERT_TRUE(cubeHash == 0 || cubeHash == tile.tmemHashOrID);
            cubeHash = tile.tmemHashOrID;
        }
    }
    ASSERT_NE(cubeHash, 0U);

    namespace fs = std::filesystem;
    const fs::path pack = fs::temp_directory_path() / ("zentro_ram_pack_" + std::to_string(::getpid()));
    fs::remove_all(pack);
    fs::create_directories(pack / "textures");
    ReplacementDatabase database;
    database.configuration.defaultOperation = ReplacementOperation::Stall;
    ReplacementTexture cube;
    cube.path = "textures/cube";
    cube.hashes.zentro = ReplacementDatabase::hashToString(cubeHash);
    database.textures = {cube};
    nlohmann::json json;
    to_json(json, database);
    std::ofstream(pack / "zentro.json") << json.dump(4);
    std::vector<uint8_t> magenta(64 * 64 * 4);
    for (size_t i = 0; i < magenta.size(); i += 4) {
        magenta[i] = 255, magenta[i + 1] = 0, magenta[i + 2] = 255, magenta[i + 3] = 255;
    }
    ASSERT_TRUE(stbi_write_png((pack / "textures/cube.png").c_str(), 64, 64, 4, magenta.data(), 64 * 4));
    ASSERT_TRUE(side.textures->loadReplacementDirectory({pack, ""}));
    EXPECT_TRUE(side.textures->hasReplacement(cubeHash));
    // The load hands the cube's slot to the upload thread, which reads the image in a pass of its
    // own: the frame shows it only once that pass has put it in the map.
    side.textures->waitForReplacements();

    runFrame();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<uint8_t> replaced = livePicture();
    // Magenta under the warm light: no green, blue at least half the red. The original palette
    // has no green only where its blue is under a third of its red.
    auto isMagenta = [](const std::vector<uint8_t>& rgb, size_t p) {
        return rgb[p * 3 + 1] == 0 && rgb[p * 3] >= 64 && 2 * rgb[p * 3 + 2] >= rgb[p * 3];
    };
    size_t changed = 0, magentaChanged = 0, magentaBefore = 0, magentaAfter = 0;
    for (size_t p = 0; p < size_t(kWidth) * kHeight; ++p) {
        magentaBefore += isMagenta(original, p) ? 1 : 0;
        magentaAfter += isMagenta(replaced, p) ? 1 : 0;
        if (std::memcmp(&original[p * 3], &replaced[p * 3], 3) != 0) {
            changed++;
            magentaChanged += isMagenta(replaced, p) ? 1 : 0;
        }
    }
    // The cube covers over 10,000 pixels; every one of them turned magenta, and nothing else
    // changed.
    EXPECT_GT(changed, 10000U);
    EXPECT_EQ(magentaChanged, changed);
    EXPECT_EQ(magentaAfter, changed);
    EXPECT_EQ(magentaBefore, 0U);

    // The pack removed: the cube draws its own texture again.
    side.textures->clearReplacementDirectories();
    runFrame();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(livePicture(), original);
    fs::remove_all(pack);
}

// Three colour images filled one after the other, then the frame's end; the ring slot released.
void runThreeFills(zentro_test::Console& c) {
    using namespace dl::rdpcmd;
    c.identify("F3DEX2_FIFO_2_08");
    dl::Writer w = c.writer(kList);
    w.put({dl::f3dex2::segment(1, 0), setScissor(0, 0, 0, 1280, 960), setOtherMode(0x300000, 0)});
    const uint32_t images[3] = {0x200000, 0x240000, 0x280000};
    for (uint32_t i = 0; i < 3; ++i) {
        w.put({setColorImage(0, 2, 320, images[i]), setFillColor(0x08420842U * (i + 1)), fillRect(0, 0, 1276, 956)});
    }
    w.put({dl::op(0xE9), dl::f3dex2::endDl()});
    c.run(kList);
    uint32_t index = 0;
    ASSERT_TRUE(c.queue.threadNextWorkload(index));
    c.queue.threadAdvanceBarrier();
}

TEST_F(RenderToRAMTest, PairsNeedingAnEarlierPairStartNewBatches) {
    // First frame: every image is new, so every pair after the first waits for the one before.
    runThreeFills(*console);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(console->state.lastFrameBatches, 3U);
    // Known images drawn again: one batch.
    runThreeFills(*console);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(console->state.lastFrameBatches, 1U);
    // Without "Copy with GPU" every pair after the first is its own batch.
    console->emulator.framebufferCopyWithGPU = false;
    runThreeFills(*console);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(console->state.lastFrameBatches, 3U);
    // Each image holds its own fill colour in live RAM.
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t address = 0x200000 + i * 0x40000 + 1000;
        const uint16_t pixel = uint16_t((live[address ^ 3U] << 8) | live[(address + 1) ^ 3U]);
        EXPECT_EQ(pixel, uint16_t(0x0842U * (i + 1))) << i;
    }
}

// Frames of fills only are drawn (each image holds its colour in live RAM) without waiting for
// the uber pipelines, which only the waiting thread marks as built; the first frame that draws
// triangles and textures waits for them.
TEST_F(RenderToRAMTest, FramesOfFillsOnlyDoNotWaitForTheUberPipelines) {
    const RasterShaderUber* uber = side.shaders->getGPUShaderUber();
    ASSERT_NE(uber, nullptr);
    runThreeFills(*console);
    ASSERT_FALSE(HasFatalFailure());
    const uint16_t first = uint16_t((live[(0x200000 + 1000) ^ 3U] << 8) | live[(0x200000 + 1001) ^ 3U]);
    EXPECT_EQ(first, 0x0842U);
    EXPECT_FALSE(uber->pipelinesCreated);
    runFrame();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(uber->pipelinesCreated);
}

TEST_F(RenderToRAMTest, APairWithoutDepthDrawsWithTheDepthOnlyTarget) {
    EXPECT_EQ(console->state.depthOnlyTarget, nullptr);
    runThreeFills(*console);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(console->state.depthOnlyTarget, nullptr);
    EXPECT_EQ(console->state.depthOnlyTarget->type, FramebufferType::Depth);
    EXPECT_GE(console->state.depthOnlyTarget->width, kWidth);
    EXPECT_GE(console->state.depthOnlyTarget->height, kHeight);
    // A change of antialiasing drops it with the other multisampled resources.
    console->state.updateMultisampling();
    EXPECT_EQ(console->state.depthOnlyTarget, nullptr);
}

TEST_F(RenderToRAMTest, WithoutRenderToRAMLiveRAMKeepsItsBytes) {
    console->emulator.framebufferRenderToRAM = false;
    runFrame();
    ASSERT_FALSE(HasFatalFailure());
    for (uint32_t i = 0; i < kWidth * kHeight * 2; i += 97) {
        ASSERT_EQ(live[kColour + i], 0) << i;
    }
}

} // namespace
} // namespace Zentro
