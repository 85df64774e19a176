/*
 * Checks that Overlay3D turns world-space spheres into screen circles and picks the sphere under
 * the cursor. Both tests use a camera 10 units back from the origin with a 1-radian vertical field
 * of view on a 640 by 480 viewport. Each test calls beginFrame before it measures, draws or picks;
 * the first test wraps this in an ImGui frame so the markers can reach the background draw list.
 */
#include "zentro/tools/overlay3d.h"

#include <gtest/gtest.h>

#include <cmath>

#include "imgui_frame.h"
#include "zentro/base/matrix_math.h"

namespace {

using hlslpp::float2;
using hlslpp::float3;
using hlslpp::float4;
using hlslpp::float4x4;

// A perspective projection for row vectors looking down -z, vertical field `fov`.
float4x4 perspective(float fov, float aspect, float n, float f) {
    // y is the cotangent of half the field of view (for fov 1 about 1/0.5463, or 1.830); dividing
    // x by the aspect keeps pixels square.
    const float y = 1.0f / std::tan(fov / 2.0f);
    // With n 1 and f 1000, a point at z -n gets clip z 0 and a point at z -f gets clip z f over w
    // f, so depth runs from 0 at near to 1 at far.
    return {float4(y / aspect, 0, 0, 0), float4(0, y, 0, 0), float4(0, 0, f / (n - f), -1), float4(0, 0, n * f / (n - f), 0)};
}

constexpr float kWidth = 640, kHeight = 480;

TEST(Overlay3D, MarkerProjectsToItsCentreWithItsPixelRadius) {
    zentro_test::ImGuiFrames frames(kWidth, kHeight);
    frames.begin();
    Zentro::Overlay3D overlay;
    // Camera at (0, 0, 10) looking at the origin.
    const float4x4 view = Zentro::matrixTranslation(float3(0, 0, -10));
    overlay.beginFrame(view, perspective(1.0f, kWidth / kHeight, 1, 1000), float2(kWidth, kHeight), float2(320, 240),
                       false, ImGui::GetBackgroundDrawList());
    const float radius = overlay.pixelsToWorldSize(float3(0, 0, 0), 0.01f * kHeight);
    // The view is 2 tan(0.5) * 10, about 10.93 world units tall, over 480 pixels, so 4.8 pixels
    // come to about 0.109 world units at distance 10.
    EXPECT_NEAR(radius, 0.01f * kHeight * 2.0f * std::tan(0.5f) * 10.0f / kHeight, 1e-5f);
    overlay.drawFilledSphere(float3(0, 0, 0), radius);
    overlay.drawFilledSphere(float3(1, 1, 0), radius);
    ASSERT_EQ(overlay.drawn.size(), 2u);
    EXPECT_NEAR(overlay.drawn[0].screenCentre.x, 320.0f, 1e-3f);
    EXPECT_NEAR(overlay.drawn[0].screenCentre.y, 240.0f, 1e-3f);
    EXPECT_NEAR(overlay.drawn[0].screenRadius, 4.8f, 1e-3f);
    // One world unit up at distance 10 is above the centre (smaller y) by h / (2 tan(fov/2) 10).
    const float unitPixels = kHeight / (2.0f * std::tan(0.5f) * 10.0f);
    EXPECT_NEAR(overlay.drawn[1].screenCentre.x, 320.0f + unitPixels, 1e-2f);
    EXPECT_NEAR(overlay.drawn[1].screenCentre.y, 240.0f - unitPixels, 1e-2f);
    // The markers reached ImGui's draw list.
    EXPECT_GT(ImGui::GetBackgroundDrawList()->VtxBuffer.Size, 0);
    frames.end();
}

TEST(Overlay3D, CursorRayHitsTheSphereUnderIt) {
    Zentro::Overlay3D overlay;
    const float4x4 view = Zentro::matrixTranslation(float3(0, 0, -10));
    const float4x4 projection = perspective(1.0f, kWidth / kHeight, 1, 1000);
    struct Case {
        float2 cursor;
        bool hit;
    };
    // The radius is 4.8 pixels, so a cursor 4 pixels right of the centre hits and one 6 pixels
    // right misses.
    const Case cases[] = {{{320, 240}, true}, {{324, 240}, true}, {{326, 240}, false}, {{0, 0}, false}};
    for (const Case& c : cases) {
        overlay.beginFrame(view, projection, float2(kWidth, kHeight), c.cursor, false, nullptr);
        const float radius = overlay.pixelsToWorldSize(float3(0, 0, 0), 0.01f * kHeight); // 4.8 pixels
        EXPECT_EQ(overlay.cursorHitsSphere(float3(0, 0, 0), radius), c.hit) << c.cursor.x << "," << c.cursor.y;
    }
    // Behind the viewer nothing is hit.
    overlay.beginFrame(view, projection, float2(kWidth, kHeight), float2(320, 240), false, nullptr);
    // The camera sits at z 10 and looks down -z, so a sphere at z 20 is behind it.
    EXPECT_FALSE(overlay.cursorHitsSphere(float3(0, 0, 20), 1.0f));
}

} // namespace
