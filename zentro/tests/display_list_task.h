// The synthetic graphics task of the interpreter's tests: a depth clear through a 16-bit colour
// image, a lit F3DEX2 cube with a CI4 texture and its palette, HUD rectangles, then the sprite
// microcode loaded from the list for an unscaled and a scaled background.
#pragma once

#include <cstring>

#include "display_list_fixture.h"

namespace zentro_test::task {

namespace dl = quorix_test::dl;

constexpr uint32_t kColour = 0x100000, kDepth = 0x140000;
constexpr uint32_t kTexture = 0x180000, kPalette = 0x181000, kBackground = 0x190000;
constexpr uint32_t kList = 0x10000;

// A 2x projection-less cube: eight corners at +-1 (scaled by the modelview).
inline void placeCube(Console& c, uint32_t address) {
    int i = 0;
    for (int16_t z : {-1, 1}) {
        for (int16_t y : {-1, 1}) {
            for (int16_t x : {-1, 1}) {
                const auto s = int16_t((x + 1) * 16 * 32), t = int16_t((y + 1) * 16 * 32);
                c.placeVertex(address + 16 * i, x, y, z, s, t, 0x007F0000U | uint32_t(uint8_t(x * 100)));
                ++i;
            }
        }
    }
}

inline void placeBackgroundRecord(Console& c, uint32_t address, int16_t imageH, int16_t frameH, uint16_t scaleOrTmemH) {
    c.placeHalves(address, {0, 320 << 2, 0, 320 << 2, 0, imageH, 0, frameH});
    const uint32_t image = kBackground;
    std::memcpy(c.ram.data() + address + 16, &image, 4);
    c.placeHalves(address + 20, {0});
    c.ram[(address + 22) ^ 3U] = 0;
    c.ram[(address + 23) ^ 3U] = 2;
    c.placeHalves(address + 24, {0, 0, 1024, int16_t(scaleOrTmemH)});
}

// Writes the task; `hudColour` is the primitive colour of the HUD's textured rectangle. With
// `endFrame` the list ends the frame with a full sync before its end.
inline void writeTask(Console& c, uint32_t hudColour, bool endFrame = false) {
    const float scale[4][4] = {{100, 0, 0, 0}, {0, 100, 0, 0}, {0, 0, 100, 0}, {0, 0, -400, 1}};
    const float projection[4][4] = {{1, 0, 0, 0}, {0, 1.333f, 0, 0}, {0, 0, -1, -1}, {0, 0, -20, 0}};
    dl::placeFixedMatrix(c.ram.data(), 0x1000, scale);
    dl::placeFixedMatrix(c.ram.data(), 0x1040, projection);
    c.placeHalves(0x1100, {640, 480, 511, 0, 640, 480, 511, 0});
    c.placeBytes(0x1200, {255, 240, 200, 0, 255, 240, 200, 0, 40, 80, 100, 0});
    c.placeBytes(0x1210, {40, 40, 60, 0, 40, 40, 60, 0, 0, 0, 0, 0});
    placeCube(c, 0x2000);
    placeBackgroundRecord(c, 0x3000, 64 << 2, 64 << 2, 16 << 2); // four strips of 16 rows
    placeBackgroundRecord(c, 0x3040, 240 << 2, 48 << 2, 1024);   // eight bands of 6 rows
    // The sprite microcode is loaded from the list: its segments are planted like the task's.
    c.identify("S2DEX2_FIFO_2_05");
    const uint32_t spriteText = c.interpreter.loadedTextAddress, spriteData = c.interpreter.loadedDataAddress;
    c.identify("F3DEX2_FIFO_2_08");

    using namespace dl::rdpcmd;
    namespace ex2 = dl::f3dex2;
    dl::Writer w = c.writer(kList);
    w.put({ex2::segment(1, 0x000000),
           // Depth clear: the depth buffer as a 16-bit colour image, filled in fill mode.
           setColorImage(0, 2, 320, kDepth), setOtherMode(0x300000, 0), setFillColor(0xFFFCFFFC),
           setScissor(0, 0, 0, 1280, 960), fillRect(0, 0, 1276, 956), pipeSync(),
           // The frame, cleared in fill mode: a one-cycle rectangle would write depth 0 and hide
           // everything drawn after it behind the screen.
           setColorImage(0, 2, 320, kColour), setDepthImage(kDepth), setOtherMode(0x300000, 0),
           setFillColor(0), fillRect(0, 0, 1276, 956),
           // The cube: CI4 texture with a 16-entry palette in the upper half of TMEM.
           setOtherMode(0x008000, 0x30), setCombine(0x127E24, 0xFFFFF3F9),
           setTextureImage(0, 2, 1, kPalette), setTile(0, 0, 0, 256, 7), loadTLUT(7, 16),
           setTextureImage(2, 2, 1, kTexture), setTile(2, 2, 0, 0, 7), loadBlock(7, 0, 0, 255, 0),
           setTile(2, 0, 2, 0, 0, 0, 0, 5, 0, 0, 5, 0), setTileSize(0, 0, 0, 31 << 2, 31 << 2),
           ex2::texture(0x8000, 0x8000, 0, 0, true), ex2::mtx(0x1040, 0x4 | 0x2), ex2::mtx(0x1000, 0x2 | 0x1),
           ex2::viewport(0x1100), ex2::numLights(1), ex2::light(0, 0x1200), ex2::light(1, 0x1210),
           ex2::geometryMode(0, 0x00020000 | 0x400), ex2::vtx(0x2000, 8, 0),
           ex2::tri2(0, 1, 3, 0, 3, 2), ex2::tri2(4, 6, 7, 4, 7, 5), ex2::tri2(0, 4, 5, 0, 5, 1),
           ex2::tri2(2, 3, 7, 2, 7, 6), ex2::tri2(0, 2, 6, 0, 6, 4), ex2::tri2(1, 5, 7, 1, 7, 3),
           ex2::popMatrix(1),
           // The HUD: a fill rectangle and a textured rectangle with its own colour.
           setOtherMode(0x300000, 0), setFillColor(0x07C107C1), fillRect(40, 40, 200, 80),
           setOtherMode(0x000000, 0), setPrimColor(0, 0, hudColour), setCombine(0xFCFFFF, 0xFFFCF279)});
    w.put(texRect(40, 100, 168, 228, 0, 0, 0, 1024, 1024));
    // Load the sprite microcode and draw the two backgrounds with it.
    w.put({setPrimColor(0, 0, 0xFFFFFFFF), ex2::rdpHalf1(spriteData), dl::op(0xDD, 0, spriteText),
           setOtherMode(0x200000, 0),
           dl::op(0x0A, 0, 0x3000), setOtherMode(0x000000, 0), dl::op(0x09, 0, 0x3040)});
    if (endFrame) {
        w.put({dl::op(0xE9)});
    }
    w.put({ex2::endDl()});
}

} // namespace zentro_test::task
