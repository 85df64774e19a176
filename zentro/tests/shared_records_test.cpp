/*
 * Checks the starting values of the renderer's shared graphics controls and of the debugger's
 * renderer and camera records. It also checks that a custom shader path set on another thread is
 * read back afterwards.
 */
#include "zentro/config/quorix_graphics_controls.h"
#include "zentro/render/debugger_inspector.h"
#include "zentro/tools/camera_controller.h"

#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace Zentro;

TEST(QuorixGraphicsControls, StartsFromTheValuesTheRendererExpects) {
    QuorixGraphicsControls& controls = quorixGraphicsControls();
    // Both calls return the same object, so every caller shares one set of controls.
    EXPECT_EQ(&controls, &quorixGraphicsControls());
    EXPECT_EQ(controls.fogScale.load(), 1.0f);
    EXPECT_EQ(controls.rasterDetailScale.load(), 1.0f);
    EXPECT_EQ(controls.viFilterOverride.load(), 0);
    EXPECT_EQ(controls.viParameter.load(), 0.0f);
    EXPECT_EQ(controls.skyDitherReduction.load(), 0.0f);
    EXPECT_EQ(controls.postProcessMode.load(), 0);
    EXPECT_EQ(controls.postProcessStrength.load(), 0.7f);
    EXPECT_EQ(controls.widescreen.load(), 0);
    EXPECT_EQ(controls.framebufferScale.load(), 1.0f);
    EXPECT_EQ(controls.framebufferInset.load(), 0.0f);
    EXPECT_EQ(controls.customShader(), "");

    // join finishes the write before the read, so the read must see the new path.
    std::thread writer([&] { controls.setCustomShader("/config/shaders/crt"); });
    writer.join();
    EXPECT_EQ(controls.customShader(), "/config/shaders/crt");
}

TEST(DebuggerRecords, StartWithNoLimitsAndTheCameraOff) {
    const DebuggerRenderer renderer;
    EXPECT_FALSE(renderer.framebufferDepth);
    EXPECT_EQ(renderer.framebufferIndex, -1);
    EXPECT_EQ(renderer.framebufferAddress, 0u);
    EXPECT_EQ(renderer.globalDrawCallIndex, -1);
    EXPECT_EQ(renderer.interpolationWeight, 1.0f);

    const DebuggerCamera camera;
    EXPECT_FALSE(camera.enabled);
    EXPECT_EQ(camera.sceneIndex, 0u);
    EXPECT_EQ(camera.viewMatrix, hlslpp::float4x4::identity());
    // Only the view matrix starts as identity; the inverse view and the projection start as
    // default-constructed matrices.
    EXPECT_EQ(camera.invViewMatrix, hlslpp::float4x4());
    EXPECT_EQ(camera.projMatrix, hlslpp::float4x4());
    EXPECT_EQ(camera.nearPlane, 1.0f);
    EXPECT_EQ(camera.farPlane, 1000.0f);
    EXPECT_EQ(camera.fovRadians, 0.75f);
}

} // namespace
