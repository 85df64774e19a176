// The raster processor's register state and stacks, the geometry processor's settings and the
// colour and depth conversions, driven directly on a State over a synthetic RAM image.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zentro/base/color_converter.h"
#include "zentro/config/quorix_graphics_controls.h"
#include "zentro/state/state.h"

namespace {

using namespace Zentro;

// Owns a zeroed RAM image of full RDRAM size and a State built on it, with references to that
// state's RDP and RSP. The constructor clears the marks a new state starts with, so each test sees
// only its own.
struct Fixture {
    std::vector<uint8_t> ram = std::vector<uint8_t>(State::kRDRAMSize, 0);
    uint32_t miIntr = 0;
    // Declared after ram and miIntr so that both exist when the state is constructed from their
    // addresses.
    State state{ram.data(), &miIntr, nullptr};
    RDP& rdp = *state.rdp;
    RSP& rsp = *state.rsp;

    Fixture() { state.drawStatus.clearChanges(); }
    bool marked(DrawAttribute a) const { return state.drawStatus.isChanged(a); }
    // A 16-byte console record from halfwords (placed at offset XOR 2).
    void placeHalves(uint32_t address, std::initializer_list<int16_t> halves) {
        uint32_t offset = 0;
        for (int16_t h : halves) {
            // Halfwords go to offset XOR 2, which swaps the two halves of each 32-bit word.
            std::memcpy(ram.data() + ((address + offset) ^ 2U), &h, 2);
            offset += 2;
        }
    }
    void placeBytes(uint32_t address, std::initializer_list<uint8_t> bytes) {
        uint32_t offset = 0;
        for (uint8_t b : bytes) {
            // Bytes go to offset XOR 3, which reverses each word's bytes, so byte 9 of a record is
            // found at index 9 ^ 3.
            ram[(address + offset++) ^ 3U] = b;
        }
    }
};

TEST(RDPState, ImagesChangeOnlyWhenTheirValuesDo) {
    Fixture f;
    f.rdp.setColorImage(0, 2, 320, 0x100000);
    EXPECT_TRUE(f.rdp.colorImageChanged);
    f.rdp.colorImageChanged = false;
    f.rdp.setColorImage(0, 2, 320, 0x100000);
    // Setting the same format, size, width and address again leaves the flag clear; only the width
    // change to 640 raises it again.
    EXPECT_FALSE(f.rdp.colorImageChanged);
    f.rdp.setColorImage(0, 2, 640, 0x100000);
    EXPECT_TRUE(f.rdp.colorImageChanged);
    f.rdp.setDepthImage(0x01200000); // top byte lost
    EXPECT_EQ(f.rdp.depthImageAddress, 0x200000U);
    EXPECT_TRUE(f.rdp.depthImageChanged);
    // Image changes use their own flags and mark no draw attribute.
    EXPECT_FALSE(f.state.drawStatus.isChanged());
}

TEST(RDPState, SettersMarkTheirAttributes) {
    Fixture f;
    f.rdp.setCombine(0x1234);
    EXPECT_TRUE(f.marked(DrawAttribute::Combine));
    f.state.drawStatus.clearChanges();
    f.rdp.setCombine(0x1234);
    // Repeating the same combine value marks nothing, whereas setEnvColor marks even an unchanged
    // colour.
    EXPECT_FALSE(f.marked(DrawAttribute::Combine));
    f.rdp.setOtherMode(0, 0);
    // Unlike the first setCombine, setOtherMode(0, 0) on a fresh fixture leaves OtherMode
    // unmarked.
    EXPECT_FALSE(f.marked(DrawAttribute::OtherMode));
    f.rdp.setEnvColor(0);
    f.rdp.setEnvColor(0); // the same colour still marks
    EXPECT_TRUE(f.marked(DrawAttribute::EnvColor));

    const struct {
        void (*call)(RDP&);
        DrawAttribute attribute;
    } cases[] = {
        {[](RDP& r) { r.setPrimColor(128, 16, 0xFF000080); }, DrawAttribute::PrimColor},
        {[](RDP& r) { r.setBlendColor(1); }, DrawAttribute::BlendColor},
        {[](RDP& r) { r.setFogColor(1); }, DrawAttribute::FogColor},
        {[](RDP& r) { r.setFillColor(1); }, DrawAttribute::FillColor},
        {[](RDP& r) { r.setTile(0, 0, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0); }, DrawAttribute::Texture},
        {[](RDP& r) { r.setTileSize(0, 0, 0, 124, 124); }, DrawAttribute::Texture},
        {[](RDP& r) { r.setTextureImage(0, 2, 32, 0x1000); }, DrawAttribute::Texture},
        {[](RDP& r) { r.setTileReplacementHash(3, 99); }, DrawAttribute::Texture},
        {[](RDP& r) { r.setPrimDepth(1, 1); }, DrawAttribute::PrimDepth},
        {[](RDP& r) { r.setConvert(1, 2, 3, 4, 5, 6); }, DrawAttribute::Convert},
        {[](RDP& r) { r.setKeyR(1, 2, 3); }, DrawAttribute::Key},
        {[](RDP& r) { r.setScissor(0, 0, 0, 100, 100); }, DrawAttribute::Scissor},
        {[](RDP& r) { r.forceTrueBilerp(2); }, DrawAttribute::ExtendedFlags},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        f.state.drawStatus.clearChanges();
        cases[i].call(f.rdp);
        // changed must equal exactly the one bit of the attribute, so a setter that also marks
        // others fails; the index names the case.
        EXPECT_EQ(f.state.drawStatus.changed, DrawStatus::bit(cases[i].attribute)) << i;
    }
    // After setPrimColor(128, 16, 0xFF000080), the top byte 0xFF gives red 1.0, the low byte 0x80
    // gives alpha 128/255, and both LOD components read 0.5.
    EXPECT_FLOAT_EQ(f.rdp.primColor().x, 1.0f);
    EXPECT_FLOAT_EQ(f.rdp.primColor().w, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(f.rdp.primLOD().x, 0.5f);
    EXPECT_FLOAT_EQ(f.rdp.primLOD().y, 0.5f);
    // forceTrueBilerp(2) leaves 4 in extendedFlags.
    EXPECT_EQ(f.rdp.extendedFlags, 4U);
}

TEST(RDPState, PrimDepthDropsBitFifteen) {
    Fixture f;
    f.rdp.setPrimDepth(0xFFFF, 0);
    // Bit 15 is dropped, so 0xFFFF reads as 32767 before scaling.
    EXPECT_FLOAT_EQ(f.rdp.primDepth().x, 32767.0f * 3.0518509e-05f);
    EXPECT_FLOAT_EQ(f.rdp.primDepth().y, 0.0f);
}

TEST(RDPState, StacksDropSurplusPushesAndPops) {
    Fixture f;
    f.rdp.setEnvColor(0xFF0000FF);
    for (int i = 0; i < 17; ++i) {
        f.rdp.pushEnvColor();
    }
    // Seventeen pushes leave the depth at 16, because the surplus push is dropped.
    EXPECT_EQ(f.rdp.depths[RDP::EnvColor], 16);
    EXPECT_FLOAT_EQ(f.rdp.envColor().x, 1.0f);
    f.rdp.setEnvColor(0x00FF00FF);
    for (int i = 0; i < 15; ++i) {
        f.rdp.popEnvColor();
    }
    // The pops bring back saved entries that hold red, so the green set in between is gone.
    EXPECT_FLOAT_EQ(f.rdp.envColor().x, 1.0f);
    f.state.drawStatus.clearChanges();
    f.rdp.popEnvColor();
    EXPECT_FALSE(f.marked(DrawAttribute::EnvColor));

    f.rdp.setScissor(1, 4, 8, 100, 200);
    f.rdp.pushScissor();
    ExtendedAlignment align;
    align.leftOrigin = 1024;
    f.rdp.setScissor(2, 0, 0, 40, 40, align);
    // scissorLeftOrigin reports the alignment's leftOrigin for the current entry.
    EXPECT_EQ(f.rdp.scissorLeftOrigin(), 1024);
    f.rdp.popScissor();
    // Popping restores the pushed entry: mode 1, corner (4, 8) to (100, 200), and origin 2048 from
    // the setScissor call that had no alignment.
    EXPECT_EQ(f.rdp.scissor().ulx, 4);
    EXPECT_EQ(f.rdp.scissor().lry, 200);
    EXPECT_EQ(f.rdp.scissorMode(), 1);
    EXPECT_EQ(f.rdp.scissorLeftOrigin(), 2048);
}

TEST(RDPState, OriginsBoundsAndAddressMasks) {
    Fixture f;
    f.rdp.setColorImage(0, 2, 320, 0x100000);
    // With a 320-wide colour image, origin 1024 moves x = 0 to 1280, origin 512 moves it to 640,
    // and origin 2048 leaves 40 unchanged.
    EXPECT_EQ(f.rdp.movedFromOrigin(0, 1024), 1280);
    EXPECT_EQ(f.rdp.movedFromOrigin(40, 2048), 40);
    EXPECT_EQ(f.rdp.movedFromOrigin(0, 512), 640);

    ExtendedAlignment align;
    align.leftOffset = -100;
    align.leftBound = 0;
    align.rightBound = 1000;
    f.rdp.setScissor(0, 10, 0, 2000, 40, align);
    // The bounds clamp ulx to 0 and lrx from 2000 down to 1000.
    EXPECT_EQ(f.rdp.scissor().ulx, 0);
    EXPECT_EQ(f.rdp.scissor().lrx, 1000);

    EXPECT_EQ(f.rdp.maskAddress(0x80123456), 0x00123456U);
    EXPECT_EQ(f.rdp.maskAddress(0x01234567), 0x00234567U);
    f.state.setExtendedRDRAM(true);
    // With extended RDRAM, the first two addresses give the same results, and 0x80923456 also
    // keeps bit 23.
    EXPECT_EQ(f.rdp.maskAddress(0x80123456), 0x00123456U);
    EXPECT_EQ(f.rdp.maskAddress(0x01234567), 0x00234567U);
    EXPECT_EQ(f.rdp.maskAddress(0x80923456), 0x00923456U);

    // Clearing the extended state resets only the bottom origin entries.
    f.rdp.pushScissor();
    f.rdp.pushScissor();
    f.rdp.setScissor(0, 0, 0, 8, 8, align);
    // leftOrigin is changed after setScissor, so the change does not reach the stack.
    align.leftOrigin = 100;
    f.rdp.scissorLeftOrigins[0] = 7;
    f.rdp.scissorLeftOrigins[2] = 9;
    f.rdp.clearExtended();
    EXPECT_EQ(f.rdp.scissorLeftOrigins[0], 2048);
    EXPECT_EQ(f.rdp.scissorLeftOrigins[2], 9);
}

TEST(RDPState, KeyWidthIsIgnored) {
    Fixture a, b;
    a.rdp.setKeyR(10, 20, 0);
    b.rdp.setKeyR(10, 20, 77);
    EXPECT_EQ(a.rdp.keyCenter, b.rdp.keyCenter);
    EXPECT_EQ(a.rdp.keyScale, b.rdp.keyScale);
}

TEST(RSPSettings, ViewportFollowsTheAlignment) {
    Fixture f;
    f.rdp.setColorImage(0, 2, 320, 0x100000);
    f.placeHalves(0x2000, {640, 480, 511, 0, 640, 480, 511, 0});
    f.rsp.setViewport(0x2000);
    // Scale x is the stored 640 divided by 4, giving 160, while z is divided by 1024.
    EXPECT_FLOAT_EQ(f.rsp.viewportStack[0].scale.x, 160.0f);
    EXPECT_FLOAT_EQ(f.rsp.viewportStack[0].scale.z, 511.0f / 1024.0f);
    EXPECT_FLOAT_EQ(f.rsp.viewportStack[0].translate.x, 160.0f);
    EXPECT_TRUE(f.rsp.viewportChanged);

    // Origin 0x100 and offset 8 move translate.x to (8 + 640 + 320) / 4 = 242. The 320 is what
    // origin 0x100 gives on a 320-wide image, in the same way that 1024 gives 1280.
    f.rsp.setViewportAlign(0x0100, 8, 0);
    f.rsp.setViewport(0x2000);
    EXPECT_FLOAT_EQ(f.rsp.viewportStack[0].translate.x, (8.0f + 640.0f + 320.0f) / 4.0f);
    EXPECT_EQ(f.rsp.viewportOrigins[0], 0x0100);
    f.rsp.clearExtended();
    // clearExtended drops the alignment, so the next setViewport gives 160 again.
    f.rsp.setViewport(0x2000);
    EXPECT_FLOAT_EQ(f.rsp.viewportStack[0].translate.x, 160.0f);

    f.rsp.viewportChanged = false;
    f.rsp.pushViewport();
    // Pushing leaves the flag alone, while popping raises it.
    EXPECT_FALSE(f.rsp.viewportChanged);
    f.rsp.popViewport();
    EXPECT_TRUE(f.rsp.viewportChanged);
}

TEST(RSPSettings, LightsLookAtAndFog) {
    Fixture f;
    // Twelve record bytes; byte 9 holds 127 and is read back below.
    f.placeBytes(0x3000, {10, 20, 30, 0, 11, 21, 31, 0, 0, 127, 0, 0});
    f.rsp.setLight(2, 0x3000);
    f.rsp.setLightColor(2, 0xAABBCCDD);
    uint32_t colour, copy;
    // setLightColor writes its value into both the first and the second word of the light's
    // record.
    std::memcpy(&colour, f.rsp.lights[2], 4);
    std::memcpy(&copy, f.rsp.lights[2] + 4, 4);
    EXPECT_EQ(colour, 0xAABBCCDDU);
    EXPECT_EQ(copy, 0xAABBCCDDU);
    // Index 9 ^ 3 is record byte 9 in the swapped layout, and the colour write leaves it at 127.
    EXPECT_EQ(static_cast<int8_t>(f.rsp.lights[2][9 ^ 3]), 127); // direction kept

    // Slots above 7 are refused: no record changes, nor what lies behind the last one.
    f.placeBytes(0x3100, {99, 98, 97, 0, 96, 95, 94, 0, 1, 2, 3, 0, 4, 5, 6, 7});
    uint8_t before[8][16];
    std::memcpy(before, f.rsp.lights, sizeof(before));
    const int32_t countBefore = f.rsp.lightCount;
    const uint32_t fogIndexBefore = f.rsp.fogIndex;
    // Each refused slot is tried with both setters, and lightCount and fogIndex are compared as
    // well.
    for (uint8_t slot : {8, 9, 200, 255}) {
        f.rsp.setLight(slot, 0x3100);
        f.rsp.setLightColor(slot, 0x01020304);
    }
    EXPECT_EQ(std::memcmp(before, f.rsp.lights, sizeof(before)), 0);
    EXPECT_EQ(f.rsp.lightCount, countBefore);
    EXPECT_EQ(f.rsp.fogIndex, fogIndexBefore);
    // Slot 7, the last, is written.
    f.rsp.setLight(7, 0x3100);
    // Byte 0 of the record at 0x3100 is 99, found at index 0 ^ 3.
    EXPECT_EQ(f.rsp.lights[7][0 ^ 3], 99);
    f.rsp.setLightColor(7, 0x01020304);
    std::memcpy(&colour, f.rsp.lights[7], 4);
    EXPECT_EQ(colour, 0x01020304U);
    // Counts above 7 are clamped.
    f.rsp.setLightCount(255);
    EXPECT_EQ(f.rsp.lightCount, 7);
    f.rsp.setLightCount(1);
    EXPECT_EQ(f.rsp.lightCount, 1);

    f.rsp.setLookAt(1, 0x3000);
    // setLookAt(1, ...) fills index 1 from the record at 0x3000, where it reads y = 1.0, and index
    // 0 stays 0.
    EXPECT_FLOAT_EQ(f.rsp.lookAtY[1], 1.0f);
    EXPECT_FLOAT_EQ(f.rsp.lookAtY[0], 0.0f);
    f.placeBytes(0x3010, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    f.rsp.setLookAt(0, 0x3010);
    // An all-zero record gives x = 0, and the x value at index 1 is also 0.
    EXPECT_FLOAT_EQ(f.rsp.lookAtX[0], 0.0f);
    EXPECT_FLOAT_EQ(f.rsp.lookAtX[1], 0.0f);

    f.rsp.setFog(256, 0);
    EXPECT_FLOAT_EQ(f.rsp.fog.mul, 256.0f);
    quorixGraphicsControls().fogScale = 0.0f;
    f.rsp.setFog(256, 7);
    // With fogScale at 0, setFog(256, 7) gives a zero multiplier and offset, whereas fogScale 1
    // gave mul 256 for setFog(256, 0).
    EXPECT_FLOAT_EQ(f.rsp.fog.mul, 0.0f);
    EXPECT_FLOAT_EQ(f.rsp.fog.offset, 0.0f);
    // The global control is put back so that later tests see 1.0.
    quorixGraphicsControls().fogScale = 1.0f;
}

TEST(RSPSettings, ModesForwardAndMark) {
    Fixture f;
    f.rsp.setOtherModeL(2, 4, 0x30);
    EXPECT_EQ(f.rsp.otherMode().L, 0x30U);
    f.rsp.setOtherModeL(2, 4, 0x101); // data outside the field is ORed in
    EXPECT_EQ(f.rsp.otherMode().L, 0x101U);
    EXPECT_EQ(f.rdp.otherModeL, 0x101U);
    // otherModeH reads 0x00080CFF after only the low word was set.
    EXPECT_EQ(f.rdp.otherModeH, 0x00080CFFU);
    EXPECT_TRUE(f.marked(DrawAttribute::OtherMode));

    f.rsp.pushOtherMode();
    f.rsp.setOtherMode(0x1, 0x2);
    f.rsp.popOtherMode();
    // Popping brings back the low word pushed before setOtherMode(1, 2).
    EXPECT_EQ(f.rdp.otherModeL, 0x101U);

    f.state.drawStatus.clearChanges();
    f.rsp.setGeometryMode(0x00020000);
    EXPECT_TRUE(f.marked(DrawAttribute::GeometryMode));
    f.rsp.modifyGeometryMode(0x00020000, 0x4);
    // With 0x00020000 as the first argument, the existing bit survives and 0x4 is added, giving
    // 0x00020004.
    EXPECT_EQ(f.rsp.geometryMode(), 0x00020004U);
    f.rsp.clearGeometryMode(0x4);
    EXPECT_EQ(f.rsp.geometryMode(), 0x00020000U);

    f.rsp.setTexture(1, 2, 1, 0x8000, 0x4000);
    // setTexture(1, 2, ...) reports 3 levels, one more than the 2 passed.
    EXPECT_EQ(f.rsp.textureLevels, 3);
    EXPECT_EQ(f.rsp.textureScaleS, 0x8000);

    f.rsp.setSegment(1, 0x1000);
    // With segment 1 at 0x1000, the address 0x01000004 resolves to 0x1004.
    f.rsp.setColorImage(0, 2, 320, 0x01000004);
    EXPECT_EQ(f.rdp.colorImage.address, 0x1004U); // no alignment for images
    f.state.setExtendedRDRAM(true);
    f.rsp.setDepthImage(0x80900000);
    // With extended RDRAM, 0x80900000 keeps bit 23 and becomes 0x00900000.
    EXPECT_EQ(f.rdp.depthImageAddress, 0x00900000U);
}

TEST(ColorConversion, PackedFormatsRoundAsTheConsoleDoes) {
    using namespace ColorConverter;
    // In the 5-5-5-1 word, red 1.0, green 0.5 and blue 0.25 give 0xFBD, and an alpha of 0.001
    // leaves the last bit clear while 0.002 sets it.
    EXPECT_EQ(RGBA16::toRGBA({1.0f, 0.5f, 0.25f, 0.001f}), 0xFBD0);
    EXPECT_EQ(RGBA16::toRGBA({1.0f, 0.5f, 0.25f, 0.002f}), 0xFBD1);
    // 0.25 gives 0x40 and 0.5 gives 0x7F, and the next line shows out-of-range channels clamped to
    // 0 and 0xFF.
    EXPECT_EQ(RGBA32::toRGBA({0.25f, 0.25f, 0.25f, 0.5f}), 0x4040407FU);
    EXPECT_EQ(RGBA32::toRGBA({-1.0f, 2.0f, 0.0f, 1.0f}), 0x00FF00FFU);
    EXPECT_EQ(RGBA16::toRGBAF(0xFFFF), (interop::float4{1, 1, 1, 1}));
    // 0x0001 holds only the alpha bit.
    EXPECT_EQ(RGBA16::toRGBAF(0x0001), (interop::float4{0, 0, 0, 1}));
    EXPECT_EQ(RGBA32::toRGBAF(0xFF00FF00), (interop::float4{1, 0, 1, 0}));
    EXPECT_FLOAT_EQ(D16::toF(0x7FFC), 245752.0f / 262143.0f);
    // 0x7FFC and 0x7FFF give the same depth, so the two low bits are ignored.
    EXPECT_FLOAT_EQ(D16::toF(0x7FFF), 245752.0f / 262143.0f);
    EXPECT_FLOAT_EQ(D16::toF(0), 0.0f);
    EXPECT_FLOAT_EQ(D16::toF(0x2000), 131072.0f / 262143.0f);
    EXPECT_FLOAT_EQ(D16::toF(0xFFFC), 1.0f);
}

TEST(DrawStatusSet, MarksAndNames) {
    DrawStatus status(0);
    EXPECT_FALSE(status.isChanged());
    status.setChanged(DrawAttribute::ExtendedFlags);
    EXPECT_TRUE(status.isChanged());
    EXPECT_TRUE(status.isChanged(DrawAttribute::ExtendedFlags));
    status.clearChange(DrawAttribute::ExtendedFlags);
    EXPECT_FALSE(status.isChanged());
    // FramebufferPair has no name here and reads as Unknown, as does the out-of-range value 40.
    EXPECT_EQ(drawAttributeName(DrawAttribute::FramebufferPair), "Unknown");
    EXPECT_EQ(drawAttributeName(static_cast<DrawAttribute>(40)), "Unknown");
    EXPECT_EQ(drawAttributeName(DrawAttribute::GeometryMode), "GeometryMode");
    // A new state has every attribute marked.
    std::vector<uint8_t> ram(64);
    uint32_t mi = 0;
    State state(ram.data(), &mi, nullptr);
    // A new state marks the 28 low bits, 0x0FFFFFFF.
    EXPECT_EQ(state.drawStatus.changed, 0x0FFFFFFFU);
    state.drawStatus.clearChanges();
    state.setN64DitheringEnabled(true);
    // Turning dithering on from a fresh state marks nothing, while turning it off again marks
    // OtherMode.
    EXPECT_FALSE(state.drawStatus.isChanged());
    state.setN64DitheringEnabled(false);
    EXPECT_TRUE(state.drawStatus.isChanged(DrawAttribute::OtherMode));
}

} // namespace
