// The console's pixels in console RAM, drawn by the renderer on a device from display lists
// written from the command encodings and read back through render to RAM. Every expected pixel
// is computed here from the command words and the display processor's rules: texture
// rectangles texel by texel, fills clipped to the scissor box, and the dithering the blender
// adds to what it writes into a 16-bit image while fills, copies and untouched pixels keep
// their bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../display_list_fixture.h"
#include "gpu_test_support.h"
#include "render_side.h"

namespace Zentro {
namespace {

using testing::GpuTest;
namespace dl = quorix_test::dl;
using namespace dl::rdpcmd;
namespace ex2 = dl::f3dex2;

constexpr uint32_t kWidth = 320, kHeight = 240;
constexpr uint32_t kColour = 0x100000, kDepth = 0x140000;
constexpr uint32_t kTexture = 0x180000, kPalette = 0x181000, kVertices = 0x2000;
constexpr uint32_t kList = 0x10000;

// Other-mode words.
constexpr uint32_t kOneCycle = 0x000000, kCopy = 0x200000, kFill = 0x300000;
constexpr uint32_t kDitherOff = 0xC0;       // RGB dither mode 3: none
constexpr uint32_t kPaletteRGBA16 = 0x8000;  // TLUT mode: RGBA16 entries
// Combiners (both cycles): the texel, the shade colour, the primitive colour.
constexpr uint32_t kCombineLow = 0xFFFFFF;
constexpr uint32_t kTexelCombine = 0xFFFCF279, kShadeCombine = 0xFFFE793C, kPrimCombine = 0xFFFDF6FB;

constexpr uint32_t kMagicSquare[4][4] = {{0, 6, 1, 7}, {4, 2, 5, 3}, {3, 5, 2, 4}, {7, 1, 6, 0}};

uint32_t widen5(uint32_t c) { return (c << 3) | (c >> 2); }

// An 8-bit colour with the blender's dither added, cut to 5 bits as the 16-bit image stores it.
uint32_t toFive(uint32_t c8, uint32_t dither) { return std::min(c8 + dither, 255u) >> 3; }

uint16_t rgba16(uint32_t r5, uint32_t g5, uint32_t b5, uint32_t a) {
    return uint16_t((r5 << 11) | (g5 << 6) | (b5 << 1) | (a & 1U));
}

// What lay in the colour image before the frame: a pattern no draw reproduces by chance.
uint16_t sentinel(uint32_t x, uint32_t y) { return uint16_t(((x * 2654435761U) ^ (y * 40503U)) >> 7); }

enum class Format { RGBA16, CI4, IA8 };

const char* name(Format f) { return f == Format::RGBA16 ? "RGBA16" : (f == Format::CI4 ? "CI4" : "IA8"); }

// The 16 x 16 test texture's texel (s, t) as the texture unit gives it, in RGBA16 words (IA8
// texels are full alpha, so their intensity in each channel is what shows). Neighbouring texels
// always differ.
uint16_t rgba16Texel(uint32_t s, uint32_t t) {
    return rgba16((s * 2 + 1) & 31, (t * 2 + 3) & 31, (s * 5 + t * 3) & 31, (s + t) & 1);
}
uint8_t ci4Index(uint32_t s, uint32_t t) { return uint8_t((s * 5 + t * 3) & 15); }
uint16_t paletteEntry(uint32_t i) { return rgba16((i * 2) & 31, 31 - i * 2, (i * 7 + 4) & 31, i & 1); }
uint8_t ia8Intensity(uint32_t s, uint32_t t) { return uint8_t((s * 5 + t * 3) & 15); }

// Colour channels (8-bit) and the stored alpha bit of texel (s, t).
struct Texel {
    uint32_t r, g, b, alphaBit;
};
Texel texel(Format f, uint32_t s, uint32_t t) {
    if (f == Format::IA8) {
        const uint32_t i = ia8Intensity(s, t) * 17U;
        return {i, i, i, 1};
    }
    const uint16_t w = f == Format::RGBA16 ? rgba16Texel(s, t) : paletteEntry(ci4Index(s, t));
    return {widen5((w >> 11) & 31U), widen5((w >> 6) & 31U), widen5((w >> 1) & 31U), w & 1U};
}

class ConsolePixelsTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(side.create(renderInterface.get(), device.get()));
        console = std::make_unique<zentro_test::Console>();
        console->state.setup(side.stateExternal(console->state.ext, device.get(), worker.get(), &user, &presents));
        console->state.setLiveRDRAM(live.data());
        console->queue.start();
        placeTextures();
        fillImage(kColour);
        fillImage(kDepth);
    }

    void TearDown() override {
        if (console != nullptr) console->queue.stop();
        console.reset();
        side.release();
        GpuTest::TearDown();
    }

    void put16(uint32_t address, uint16_t value) {
        for (std::vector<uint8_t>* ram : {&console->ram, &live}) {
            (*ram)[address ^ 3U] = uint8_t(value >> 8);
            (*ram)[(address + 1) ^ 3U] = uint8_t(value);
        }
    }
    uint16_t liveAt(uint32_t image, uint32_t x, uint32_t y) const {
        const uint32_t a = image + (y * kWidth + x) * 2;
        return uint16_t((live[a ^ 3U] << 8) | live[(a + 1) ^ 3U]);
    }
    void fillImage(uint32_t image) {
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) put16(image + (y * kWidth + x) * 2, sentinel(x, y));
        }
    }

    // The three textures (16 x 16 each): RGBA16 at kTexture, CI4 at + 0x200 with its palette at
    // kPalette, IA8 at + 0x400.
    void placeTextures() {
        std::vector<uint8_t>& ram = console->ram;
        for (uint32_t t = 0; t < 16; ++t) {
            for (uint32_t s = 0; s < 16; ++s) {
                put16(kTexture + (t * 16 + s) * 2, rgba16Texel(s, t));
                const uint32_t ci = kTexture + 0x200 + t * 8 + s / 2;
                ram[ci ^ 3U] = uint8_t((s & 1) != 0 ? (ram[ci ^ 3U] & 0xF0) | ci4Index(s, t)
                                                    : (ram[ci ^ 3U] & 0x0F) | (ci4Index(s, t) << 4));
                live[ci ^ 3U] = ram[ci ^ 3U];
                const uint32_t ia = kTexture + 0x400 + t * 16 + s;
                ram[ia ^ 3U] = uint8_t((ia8Intensity(s, t) << 4) | 15);
                live[ia ^ 3U] = ram[ia ^ 3U];
            }
        }
        for (uint32_t i = 0; i < 16; ++i) put16(kPalette + i * 2, paletteEntry(i));
    }

    // Loads a texture into TMEM and sets render tile 0 to it (16 x 16 texels).
    static std::vector<dl::Command> loadTexture(Format f) {
        switch (f) {
        case Format::RGBA16:
            return {setTextureImage(0, 2, 16, kTexture), setTile(0, 2, 4, 0, 7), loadSync(), loadTile(7, 0, 0, 15 << 2, 15 << 2),
                    pipeSync(), setTile(0, 2, 4, 0, 0), setTileSize(0, 0, 0, 15 << 2, 15 << 2)};
        case Format::CI4:
            // The palette in the upper half of TMEM; the indices as a block of 16-bit words, one
            // 8-byte row per word (dxt 2048), as games load 4-bit textures.
            return {setTextureImage(0, 2, 1, kPalette), setTile(0, 0, 0, 256, 7), loadSync(), loadTLUT(7, 16),
                    setTextureImage(2, 2, 1, kTexture + 0x200), setTile(2, 2, 0, 0, 7), loadBlock(7, 0, 0, 63, 2048),
                    pipeSync(), setTile(2, 0, 1, 0, 0), setTileSize(0, 0, 0, 15 << 2, 15 << 2)};
        case Format::IA8:
            return {setTextureImage(3, 1, 16, kTexture + 0x400), setTile(3, 1, 2, 0, 7), loadSync(),
                    loadTile(7, 0, 0, 15 << 2, 15 << 2), pipeSync(), setTile(3, 1, 2, 0, 0),
                    setTileSize(0, 0, 0, 15 << 2, 15 << 2)};
        }
        return {};
    }

    // One task: the commands after the colour image, then the full synchronisation, which draws
    // the frame into console RAM.
    void runFrame(const std::vector<dl::Command>& commands) {
        const float ortho[4][4] = {{1.0f / 160.0f, 0, 0, 0}, {0, -1.0f / 120.0f, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}};
        const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        dl::placeFixedMatrix(console->ram.data(), 0x1000, identity);
        dl::placeFixedMatrix(console->ram.data(), 0x1040, ortho);
        console->placeHalves(0x1100, {640, 480, 511, 0, 640, 480, 511, 0});
        console->identify("F3DEX2_FIFO_2_08");
        dl::Writer w = console->writer(kList);
        w.put({ex2::segment(1, 0), setColorImage(0, 2, kWidth, kColour), setScissor(0, 0, 0, kWidth << 2, kHeight << 2)});
        w.put(commands);
        w.put({dl::op(0xE9), ex2::endDl()});
        console->run(kList);
        uint32_t slot = 0;
        ASSERT_TRUE(console->queue.threadNextWorkload(slot));
        console->queue.threadAdvanceBarrier();
    }

    testing::RenderSide side;
    std::unique_ptr<zentro_test::Console> console;
    std::vector<uint8_t> live = std::vector<uint8_t>(State::kRDRAMSize, 0);
    UserConfiguration user;
    PresentQueue presents;
};

// Texture rectangles at 1:1, in copy and one-cycle mode, for three texel formats: starts at a
// whole texel and at half a texel, and steps that run backwards. Each pixel shows the texel of
// its own integer position: s = S + (x - xh) x dsdx, t = T + (y - yh) x dtdy, cut to the integer
// part (copy mode steps four pixels per dsdx and includes the lower-right pixel).
TEST_F(ConsolePixelsTest, TextureRectanglesDrawEachTexelOnItsOwnPixel) {
    struct Start {
        const char* name;
        int32_t s32, t32; // s10.5
        int32_t dsdx, dtdy; // texels per pixel, x 1024
    };
    const Start starts[] = {
        {"whole texel", 0, 0, 1024, 1024},
        {"half texel", 16, 16, 1024, 1024},
        {"s flipped", 15 * 32, 0, -1024, 1024},
        {"both flipped from half texels", 15 * 32 + 16, 15 * 32 + 16, -1024, -1024},
    };
    for (const bool copy : {true, false}) {
        for (const Format format : {Format::RGBA16, Format::CI4, Format::IA8}) {
            SCOPED_TRACE(std::string(copy ? "copy " : "one-cycle ") + name(format));
            fillImage(kColour);
            std::vector<dl::Command> list = loadTexture(format);
            const uint32_t mode = copy ? kCopy : kOneCycle | kDitherOff;
            const uint32_t tlut = format == Format::CI4 ? kPaletteRGBA16 : 0;
            list.insert(list.end(), {pipeSync(), setOtherMode(mode | tlut, 0), setCombine(kCombineLow, kTexelCombine)});
            for (size_t i = 0; i < std::size(starts); ++i) {
                const Start& st = starts[i];
                const uint32_t x0 = 20 + uint32_t(i) * 40, y0 = 30;
                // Copy mode steps 4.0 for 1:1 and its corners include the last pixel.
                const int32_t dsdx = copy ? st.dsdx * 4 : st.dsdx;
                const uint32_t lrx = copy ? ((x0 + 15) << 2) : ((x0 + 16) << 2);
                const uint32_t lry = copy ? ((y0 + 15) << 2) : ((y0 + 16) << 2);
                const auto rect = texRect(x0 << 2, y0 << 2, lrx, lry, 0, int16_t(st.s32), int16_t(st.t32), int16_t(dsdx),
                                          int16_t(st.dtdy));
                list.insert(list.end(), rect.begin(), rect.end());
            }
            runFrame(list);
            ASSERT_FALSE(HasFatalFailure());
            for (size_t i = 0; i < std::size(starts); ++i) {
                const Start& st = starts[i];
                const uint32_t x0 = 20 + uint32_t(i) * 40, y0 = 30;
                size_t wrong = 0;
                std::string first;
                for (uint32_t y = y0 - 1; y <= y0 + 16; ++y) {
                    for (uint32_t x = x0 - 1; x <= x0 + 16; ++x) {
                        uint16_t expected = sentinel(x, y);
                        if (x >= x0 && x < x0 + 16 && y >= y0 && y < y0 + 16) {
                            // In 1/1024 texel: S x 32 + n x step, then the integer texel.
                            const int32_t s = (st.s32 * 32 + int32_t(x - x0) * st.dsdx) >> 10;
                            const int32_t t = (st.t32 * 32 + int32_t(y - y0) * st.dtdy) >> 10;
                            const Texel tx = texel(format, uint32_t(s), uint32_t(t));
                            // Copy mode stores the texel; one cycle passes it through the blender,
                            // which writes full coverage as the alpha bit.
                            expected = rgba16(tx.r >> 3, tx.g >> 3, tx.b >> 3, copy ? tx.alphaBit : 1);
                        }
                        const uint16_t got = liveAt(kColour, x, y);
                        if (got != expected && wrong++ == 0) {
                            first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(got) +
                                    " instead of " + std::to_string(expected);
                        }
                    }
                }
                EXPECT_EQ(wrong, 0U) << st.name << ", first at " << first;
            }
        }
    }
}

// A fill larger than the scissor box writes only inside it, as every drawn area is the scissor's
// intersection with the primitive: in fill mode, in one-cycle mode, and for a depth clear, the
// depth buffer filled as a 16-bit colour image.
TEST_F(ConsolePixelsTest, FillsWriteOnlyInsideTheScissorBox) {
    const uint16_t fill = rgba16(17, 9, 26, 1);
    const uint32_t prim = 0x8844CCFFU;
    const uint16_t primWord = rgba16(0x88 >> 3, 0x44 >> 3, 0xCC >> 3, 1);
    const struct {
        const char* name;
        uint32_t image;
        std::vector<dl::Command> commands;
        uint16_t inside;
    } cases[] = {
        {"fill mode", kColour,
         {setOtherMode(kFill, 0), setFillColor(uint32_t(fill) << 16 | fill), setScissor(0, 40 << 2, 30 << 2, 120 << 2, 90 << 2),
          fillRect(0, 0, (kWidth - 1) << 2, (kHeight - 1) << 2)},
         fill},
        {"one-cycle mode", kColour,
         {setOtherMode(kOneCycle | kDitherOff, 0), setPrimColor(0, 0, prim), setCombine(kCombineLow, kPrimCombine),
          setScissor(0, 40 << 2, 30 << 2, 120 << 2, 90 << 2), fillRect(0, 0, kWidth << 2, kHeight << 2)},
         primWord},
        {"depth clear", kDepth,
         {setColorImage(0, 2, kWidth, kDepth), setOtherMode(kFill, 0), setFillColor(0xFFFCFFFC),
          setScissor(0, 40 << 2, 30 << 2, 120 << 2, 90 << 2), fillRect(0, 0, (kWidth - 1) << 2, (kHeight - 1) << 2)},
         0xFFFC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fillImage(kColour);
        fillImage(kDepth);
        runFrame(c.commands);
        ASSERT_FALSE(HasFatalFailure());
        size_t wrong = 0;
        std::string first;
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const bool inBox = x >= 40 && x < 120 && y >= 30 && y < 90;
                const uint16_t expected = inBox ? c.inside : sentinel(x, y);
                const uint16_t got = liveAt(c.image, x, y);
                if (got != expected && wrong++ == 0) {
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(got) +
                            " instead of " + std::to_string(expected);
                }
            }
        }
        EXPECT_EQ(wrong, 0U) << "first at " << first;
    }
}

// Render to RAM changes only what was drawn. Around and under a fill-mode fill, a flat-shaded
// triangle, a one-cycle and a copy-mode texture rectangle, console RAM holds a sentinel pattern:
// pixels no command touched keep their bytes, the fill and the copy are not dithered, and the
// blender's pixels get the magic square with dithering at its default and nothing with it off.
TEST_F(ConsolePixelsTest, RenderToRAMChangesOnlyWhatWasDrawnAndDithersOnlyTheBlendersPixels) {
    const uint16_t fill = rgba16(17, 9, 26, 1);
    const uint32_t shade[3] = {133, 66, 201}; // the triangle's vertex colour
    for (const bool dither : {true, false}) {
        SCOPED_TRACE(dither ? "magic square" : "dither off");
        fillImage(kColour);
        const uint32_t ditherBits = dither ? 0 : kDitherOff;
        for (int i = 0; i < 3; ++i) {
            console->placeVertex(kVertices + 16 * i, int16_t(i == 1 ? 140 : 40), int16_t(i == 2 ? 200 : 100), 0, 0, 0,
                                 (shade[0] << 24) | (shade[1] << 16) | (shade[2] << 8) | 0xFF);
        }
        std::vector<dl::Command> list = {
            // The fill: (10, 10) to (59, 39), corners included in fill mode.
            setOtherMode(kFill, 0), setFillColor(uint32_t(fill) << 16 | fill), fillRect(10 << 2, 10 << 2, 59 << 2, 39 << 2),
            pipeSync(),
            // The triangle (40, 100), (140, 100), (40, 200) in screen pixels, one colour at every corner.
            setOtherMode(kOneCycle | ditherBits, 0), setCombine(kCombineLow, kShadeCombine),
            ex2::mtx(0x1040, 0x4 | 0x2), ex2::mtx(0x1000, 0x2), ex2::viewport(0x1100),
            ex2::geometryMode(0xFFFFFF, 0x4 | 0x200000), ex2::vtx(kVertices, 3, 0), ex2::tri1(0, 1, 2), pipeSync()};
        const auto texture = loadTexture(Format::RGBA16);
        list.insert(list.end(), texture.begin(), texture.end());
        list.insert(list.end(), {pipeSync(), setOtherMode(kOneCycle | ditherBits, 0), setCombine(kCombineLow, kTexelCombine)});
        const auto blended = texRect(200 << 2, 100 << 2, 216 << 2, 116 << 2, 0, 0, 0, 1024, 1024);
        list.insert(list.end(), blended.begin(), blended.end());
        list.insert(list.end(), {pipeSync(), setOtherMode(kCopy | ditherBits, 0)});
        const auto copied = texRect(240 << 2, 100 << 2, 255 << 2, 115 << 2, 0, 0, 0, 4096, 1024);
        list.insert(list.end(), copied.begin(), copied.end());
        runFrame(list);
        ASSERT_FALSE(HasFatalFailure());

        auto d = [&](uint32_t x, uint32_t y) { return dither ? kMagicSquare[y & 3][x & 3] : 0U; };
        size_t wrong = 0, checked = 0;
        std::string first;
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint16_t expected = sentinel(x, y);
                const int32_t tx = int32_t(x) - 40, ty = int32_t(y) - 100;
                const bool nearTriangle = tx >= -2 && ty >= -2 && tx + ty <= 102 && ty <= 102;
                const bool insideTriangle = tx >= 3 && ty >= 3 && tx + ty <= 96;
                if (nearTriangle && !insideTriangle) continue; // edge pixels follow the rasteriser
                if (x >= 10 && x <= 59 && y >= 10 && y <= 39) {
                    expected = fill;
                } else if (insideTriangle) {
                    expected = rgba16(toFive(shade[0], d(x, y)), toFive(shade[1], d(x, y)), toFive(shade[2], d(x, y)), 1);
                } else if (x >= 200 && x < 216 && y >= 100 && y < 116) {
                    const Texel t = texel(Format::RGBA16, x - 200, y - 100);
                    expected = rgba16(toFive(t.r, d(x, y)), toFive(t.g, d(x, y)), toFive(t.b, d(x, y)), 1);
                } else if (x >= 240 && x < 256 && y >= 100 && y < 116) {
                    expected = rgba16Texel(x - 240, y - 100);
                }
                ++checked;
                const uint16_t got = liveAt(kColour, x, y);
                if (got != expected && wrong++ == 0) {
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(got) +
                            " instead of " + std::to_string(expected);
                }
            }
        }
        EXPECT_GT(checked, kWidth * kHeight * 9 / 10);
        EXPECT_EQ(wrong, 0U) << "first at " << first;
        // The task's copy of RAM holds the same picture.
        EXPECT_EQ(std::memcmp(console->ram.data() + kColour, live.data() + kColour, kWidth * kHeight * 2), 0);
    }
}

} // namespace
} // namespace Zentro
