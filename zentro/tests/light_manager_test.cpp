// Light estimation from the lights lit draw calls used: merged directionals, the sun estimate
// and the average ambient colour, fed by the draw-call flush.
#include <gtest/gtest.h>

#include <cmath>

#include "display_list_fixture.h"
#include "zentro/framebuffers/light_manager.h"

namespace {

using namespace Zentro;
using zentro_test::Console;
namespace dl = quorix_test::dl;

// setLight writes a light record straight into an RSP light slot, so LightManager can be fed
// without running a display list.
struct Lights : Console {
    // A light record in RSP slot `slot`: colour bytes, kc, direction bytes.
    void setLight(uint8_t slot, uint8_t r, uint8_t g, uint8_t b, int8_t x, int8_t y, int8_t z, uint8_t kc = 0) {
        uint8_t* record = state.rsp->lights[slot];
        // Only 11 bytes follow, so zeroing all 16 keeps bytes of an earlier record out of the
        // slot.
        std::memset(record, 0, 16);
        const uint8_t bytes[11] = {r, g, b, kc, r, g, b, 0, uint8_t(x), uint8_t(y), uint8_t(z)};
        for (uint32_t i = 0; i < 11; ++i) {
            // i ^ 3 reverses the byte order within each 4-byte word: r (i = 0) lands at 3 and x (i
            // = 8) at 11.
            record[i ^ 3U] = bytes[i];
        }
    }
};

TEST(LightEstimation, SameDirectionsMergeOthersStaySeparate) {
    Lights l;
    LightManager manager;
    l.setLight(0, 255, 0, 0, 0, 127, 0);
    l.setLight(1, 0, 255, 0, 0, 127, 0);
    // Direction 126 rather than 127 keeps blue separate; red and green share (0, 127, 0) and merge
    // with weight 2.
    l.setLight(2, 0, 0, 255, 0, 126, 0);
    for (uint8_t slot = 0; slot < 3; ++slot) {
        manager.processLight(l.state.rsp->lights, slot, false);
    }
    ASSERT_EQ(manager.directionals.size(), 2U);
    EXPECT_FLOAT_EQ(manager.directionals[0].weight, 2.0f);
    const interop::PointLight sun = manager.estimatedSunLight(1.0f, 25000.0f);
    // The weight-2 merged light gives the sun: its colour is the average of red and green, and its
    // position is up times the distance 25000.
    EXPECT_FLOAT_EQ(sun.diffuseColor.x, 0.5f);
    EXPECT_FLOAT_EQ(sun.diffuseColor.y, 0.5f);
    EXPECT_FLOAT_EQ(sun.diffuseColor.z, 0.0f);
    EXPECT_FLOAT_EQ(sun.position.y, 25000.0f);
    EXPECT_FLOAT_EQ(sun.pointRadius, 250.0f);
    EXPECT_FLOAT_EQ(sun.specularColor.x, 0.25f);
    EXPECT_EQ(sun.groupBits, 1U);
}

TEST(LightEstimation, DefaultsForMissingLights) {
    Lights l;
    LightManager manager;
    l.setLight(0, 0, 0, 0, 127, 0, 0);       // black: weight 0, never the sun
    l.setLight(1, 255, 255, 255, 0, 0, 127, 1); // a point light under point lighting: not collected
    manager.processLight(l.state.rsp->lights, 0, true);
    manager.processLight(l.state.rsp->lights, 1, true);
    EXPECT_EQ(manager.directionals.size(), 1U);
    const interop::PointLight sun = manager.estimatedSunLight(2.0f, 10.0f);
    // The only directional is black, with weight 0, so the sun falls back to direction x 0.5,
    // normalised by sqrt(1.25) for the position, and to diffuse 1.6 at intensity 2.
    EXPECT_FLOAT_EQ(sun.direction.x, 0.5f);
    EXPECT_FLOAT_EQ(sun.diffuseColor.x, 1.6f);
    EXPECT_FLOAT_EQ(sun.position.x, 0.5f / std::sqrt(1.25f) * 10.0f);
    // Without ambient light the estimate is black rather than a division by zero.
    const interop::float3 none = manager.estimatedAmbientLight(1.0f);
    EXPECT_EQ(none, (interop::float3{0.0f, 0.0f, 0.0f}));
    l.setLight(2, 51, 102, 0, 0, 0, 0);
    manager.processAmbientLight(l.state.rsp->lights, 2);
    l.setLight(3, 153, 0, 0, 0, 0, 0);
    manager.processAmbientLight(l.state.rsp->lights, 3);
    const interop::float3 ambient = manager.estimatedAmbientLight(2.0f);
    // The two records are averaged and scaled by intensity 2: x = (51 + 153) / 2 / 255 * 2 = 0.8,
    // and y = 102 / 2 / 255 * 2 = 0.4.
    EXPECT_FLOAT_EQ(ambient.x, 0.8f);
    EXPECT_FLOAT_EQ(ambient.y, 0.4f);
}

TEST(LightEstimation, LitDrawsFeedTheirProjection) {
    Lights l;
    l.identify("F3DEX2_FIFO_2_08");
    float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    dl::placeFixedMatrix(l.ram.data(), 0x1000, identity);
    for (int i = 0; i < 3; ++i) {
        l.placeVertex(0x2000 + 16 * i, int16_t(i), int16_t(i == 1), 0);
    }
    l.placeBytes(0x3000, {200, 100, 0, 0, 200, 100, 0, 0, 0, 127, 0, 0});
    l.placeBytes(0x3010, {30, 30, 30, 0, 30, 30, 30, 0, 0, 0, 0, 0});
    l.writer(0x10000).put({dl::rdpcmd::setColorImage(0, 2, 320, 0x100000), dl::f3dex2::mtx(0x1000, 0x4 | 0x2),
                           dl::f3dex2::mtx(0x1000, 0x2), dl::f3dex2::numLights(1), dl::f3dex2::light(0, 0x3000),
                           dl::f3dex2::light(1, 0x3010), dl::f3dex2::geometryMode(0, 0x00020000),
                           dl::f3dex2::vtx(0x2000, 3, 0), dl::f3dex2::tri1(0, 1, 2), dl::f3dex2::endDl()});
    l.run(0x10000);
    // LightManager is filled only by the flush of the pending lit draw, so the flush must run
    // before the manager is read.
    l.state.flush();
    // The lit draw belongs to the last recorded projection; light 1 after numLights(1) is its
    // ambient record.
    const LightManager& manager = l.pair().projections[l.pair().projectionCount - 1].lightManager;
    ASSERT_EQ(manager.directionals.size(), 1U);
    EXPECT_FLOAT_EQ(manager.directionals[0].direction.y, 1.0f);
    EXPECT_EQ(manager.ambientCount, 1U);
    EXPECT_FLOAT_EQ(manager.ambientSum.x, 30.0f / 255.0f);
    EXPECT_EQ(l.data().rspLights.size(), 2U);
}

} // namespace
