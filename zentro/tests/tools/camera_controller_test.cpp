/*
 * Tests CameraController and the free-camera helpers by driving them with simulated ImGui frames
 * and checking the resulting view and inverse-view matrices. The step helper sets ImGui's mouse
 * position and then calls moveCursor inside one frame. Drags therefore need a first step with no
 * button held, which records the previous cursor, before the middle button (index 2) and any
 * modifier keys are set for the next step. Other tests call lookAtPerspective, rotatePerspective
 * and movePerspective directly. They also cover enableFreeCamera taking matrices either from
 * explicit view and projection matrices or from a workload's framebuffer pairs.
 */
#include "zentro/tools/camera_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "imgui_frame.h"
#include "zentro/base/matrix_math.h"
#include "zentro/render/workload.h"

namespace {

using Zentro::CameraController;
using Zentro::DebuggerCamera;
using hlslpp::float3;
using hlslpp::float4;
using hlslpp::float4x4;
using hlslpp::int2;

// Viewport size passed to every moveCursor call. Drag amounts scale with the fraction of this size
// covered, so a 640-pixel horizontal drag is one full width.
constexpr int kWidth = 640, kHeight = 480;

// Checks all sixteen elements against an absolute tolerance and tags each failure with its row and
// column, so a mismatch names the element.
void expectMatrixNear(const float4x4& a, const float4x4& b, float tolerance = 1e-4f) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a[r][c], b[r][c], tolerance) << "row " << r << " column " << c;
    }
}

// Identity view and inverse view mean a drag's effect can be read straight off the translation row
// or the axis rows. All other fields keep their defaults.
DebuggerCamera enabledCamera() {
    DebuggerCamera camera;
    camera.enabled = true;
    camera.viewMatrix = float4x4::identity();
    camera.invViewMatrix = float4x4::identity();
    return camera;
}

// Runs one ImGui frame in which the controller sees the mouse at (x, y).
void step(zentro_test::ImGuiFrames& frames, CameraController& controller, DebuggerCamera& camera, int x, int y) {
    // The same point goes to ImGui before the frame and to moveCursor inside it, so ImGui's hover
    // and capture state agree with what the controller sees.
    frames.setMouse(static_cast<float>(x), static_cast<float>(y));
    frames.frame([&] { controller.moveCursor(camera, int2(x, y), int2(kWidth, kHeight)); });
}

// An eye at (0,0,5) looking at the origin already faces down -z. The axis rows come out as
// identity and the last row of the inverse holds the eye, so the view is a translation by -5 in z.
TEST(CameraController, LookAtFromFrontGivesAxisRowsAndEyePosition) {
    DebuggerCamera camera;
    CameraController controller;
    controller.lookAtPerspective(camera, float3(0, 0, 5), float3(0, 0, 0));
    expectMatrixNear(camera.invViewMatrix, float4x4(float4(1, 0, 0, 0), float4(0, 1, 0, 0), float4(0, 0, 1, 0),
                                                    float4(0, 0, 5, 1)));
    expectMatrixNear(camera.viewMatrix, Zentro::matrixTranslation(float3(0, 0, -5)));
}

TEST(CameraController, LookAtStraightDownKeepsThePreviousRightAxis) {
    DebuggerCamera camera;
    CameraController controller;
    controller.lookAtPerspective(camera, float3(0, 0, 5), float3(0, 0, 0));
    // Both eyes lie on the y axis directly above or below the target, so the forward direction is
    // vertical. The right axis must then come from the earlier look-at, giving (1,0,0), while the
    // z axis becomes plus or minus y.
    for (const float3 eye : {float3(0, 7, 0), float3(0, -3, 0)}) {
        controller.lookAtPerspective(camera, eye, float3(0, 0, 0));
        EXPECT_FALSE(Zentro::matrixIsNaN(camera.viewMatrix));
        EXPECT_FALSE(Zentro::matrixIsNaN(camera.invViewMatrix));
        EXPECT_NEAR(camera.invViewMatrix[0][0], 1.0f, 1e-5f);
        EXPECT_NEAR(std::fabs(camera.invViewMatrix[2][1]), 1.0f, 1e-5f);
        // View times inverse view gives identity, which shows the two matrices were built
        // consistently.
        expectMatrixNear(hlslpp::mul(camera.viewMatrix, camera.invViewMatrix), float4x4::identity());
    }
    // A camera never enabled has an all-zero inverse view: it still gets a usable axis.
    DebuggerCamera fresh;
    controller.lookAtPerspective(fresh, float3(0, 4, 0), float3(0, 0, 0));
    EXPECT_FALSE(Zentro::matrixIsNaN(fresh.viewMatrix));
}

TEST(CameraController, PanAcrossTheFullWidthMovesAFifthOfTheDepthRange) {
    zentro_test::ImGuiFrames frames(kWidth, kHeight);
    DebuggerCamera camera = enabledCamera();
    CameraController controller;
    // No button is held yet, so this step only records (0,100) as the start of the drag.
    step(frames, controller, camera, 0, 100);
    frames.setButton(2, true);
    step(frames, controller, camera, kWidth, 100);
    // A full 640-pixel width pans 199.8 units, the same value as (1000 - 1) / 5 used for s below.
    // A rightward drag gives positive x in the translation row.
    EXPECT_NEAR(camera.viewMatrix[3][0], 199.8f, 1e-3f);
    EXPECT_NEAR(camera.viewMatrix[3][1], 0.0f, 1e-6f);
    // A downward drag moves the picture down: y goes negative.
    step(frames, controller, camera, kWidth, 100 + kHeight / 2);
    // Half the height (240 pixels) gives half that amount, 99.9, so vertical panning scales with
    // height the way horizontal panning scales with width.
    EXPECT_NEAR(camera.viewMatrix[3][1], -99.9f, 1e-3f);
    // The inverse carries the opposite translation, (-199.8, 99.9, 0).
    expectMatrixNear(camera.invViewMatrix, Zentro::matrixTranslation(float3(-199.8f, 99.9f, 0)), 1e-3f);
}

TEST(CameraController, CtrlDragDolliesAndAltDragRotatesOnlyWithTheLeftKeys) {
    struct Case {
        const char* name;
        SDL_Scancode key;
        float expectedZ;   // dolly along view z
        bool expectTurned; // the view's axes change
        float expectedX;   // pan along view x
    };
    // s is the full-width pan distance, 199.8. Every case drags half the width and half the
    // height.
    const float s = (1000.0f - 1.0f) / 5.0f;
    // Left Ctrl dollies by the sum of the two half fractions (z = s) and left Alt turns the axes.
    // The right-hand keys fall back to a plain pan, x = 0.5 * s.
    const Case cases[] = {
        {"left ctrl dollies", SDL_SCANCODE_LCTRL, (0.5f + 0.5f) * s, false, 0.0f},
        {"left alt rotates", SDL_SCANCODE_LALT, 0.0f, true, 0.0f},
        {"right ctrl pans", SDL_SCANCODE_RCTRL, 0.0f, false, 0.5f * s},
        {"right alt pans", SDL_SCANCODE_RALT, 0.0f, false, 0.5f * s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets new frames, a new camera and a new controller, so keys and buttons held
        // in one case cannot leak into the next.
        zentro_test::ImGuiFrames frames(kWidth, kHeight);
        DebuggerCamera camera = enabledCamera();
        CameraController controller;
        step(frames, controller, camera, 100, 100);
        frames.setButton(2, true);
        frames.setKey(c.key, true);
        step(frames, controller, camera, 100 + kWidth / 2, 100 + kHeight / 2);
        EXPECT_NEAR(camera.viewMatrix[3][2], c.expectedZ, 1e-3f);
        EXPECT_NEAR(camera.viewMatrix[3][0], c.expectedX, 1e-3f);
        // Rotation is detected by the first axis component moving away from 1.
        EXPECT_EQ(std::fabs(camera.viewMatrix[0][0] - 1.0f) > 1e-3f, c.expectTurned);
    }
    // Both held: Ctrl wins.
    zentro_test::ImGuiFrames frames(kWidth, kHeight);
    DebuggerCamera camera = enabledCamera();
    CameraController controller;
    step(frames, controller, camera, 0, 0);
    frames.setButton(2, true);
    frames.setKey(SDL_SCANCODE_LCTRL, true);
    frames.setKey(SDL_SCANCODE_LALT, true);
    // A purely horizontal full-width drag with both keys held dollies by exactly s. The [0][0]
    // element staying 1 shows that no rotation was mixed in.
    step(frames, controller, camera, kWidth, 0);
    EXPECT_NEAR(camera.viewMatrix[3][2], s, 1e-3f);
    EXPECT_NEAR(camera.viewMatrix[0][0], 1.0f, 1e-6f);
}

// One full width of horizontal drag with left Alt turns the camera 5 radians about the vertical
// axis.
TEST(CameraController, AltDragAcrossTheWidthTurnsFiveRadians) {
    zentro_test::ImGuiFrames frames(kWidth, kHeight);
    DebuggerCamera camera = enabledCamera();
    CameraController controller;
    step(frames, controller, camera, 0, 0);
    frames.setButton(2, true);
    frames.setKey(SDL_SCANCODE_LALT, true);
    step(frames, controller, camera, kWidth, 0);
    // Yaw only: the camera's x axis is (cos 5, 0, sin 5).
    EXPECT_NEAR(camera.invViewMatrix[0][0], std::cos(5.0f), 1e-5f);
    EXPECT_NEAR(camera.invViewMatrix[0][2], std::sin(5.0f), 1e-5f);
    // The y axis keeps its unit y component, which confirms that a zero vertical delta adds no
    // pitch.
    EXPECT_NEAR(camera.invViewMatrix[1][1], 1.0f, 1e-5f);
}

TEST(CameraController, NoJumpWhenTheDragStartsAfterTheMouseMoved) {
    zentro_test::ImGuiFrames frames(kWidth, kHeight);
    DebuggerCamera camera = enabledCamera();
    const DebuggerCamera before = camera;
    CameraController controller;
    step(frames, controller, camera, 10, 10);
    // Moving without a button leaves the camera untouched, yet prevCursor follows. The drag that
    // starts at (300,200) then sees a zero delta instead of jumping by (290,190).
    step(frames, controller, camera, 300, 200);
    EXPECT_EQ(camera, before);
    EXPECT_EQ(controller.prevCursor.x, 300);
    EXPECT_EQ(controller.prevCursor.y, 200);
    frames.setButton(2, true);
    step(frames, controller, camera, 300, 200);
    EXPECT_EQ(camera, before);
}

TEST(CameraController, NothingMovesWhileImGuiWantsTheMouseButTheCursorFollows) {
    zentro_test::ImGuiFrames frames(kWidth, kHeight);
    DebuggerCamera camera = enabledCamera();
    const DebuggerCamera before = camera;
    CameraController controller;
    // The window spans (0,0) to (400,400), and every mouse position used below lies inside it.
    const auto window = [] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 400));
        ImGui::Begin("Game editor");
        ImGui::End();
    };
    // The pointer over a window: ImGui takes the mouse from the next frame on.
    for (int i = 0; i < 3; ++i) {
        frames.setMouse(50, 50);
        frames.frame(window);
    }
    frames.setButton(2, true);
    for (const int x : {60, 120, 200}) {
        frames.setMouse(static_cast<float>(x), 50);
        frames.frame([&] {
            window();
            controller.moveCursor(camera, int2(x, 50), int2(kWidth, kHeight));
        });
        // Asserting capture first matters: without it, an unchanged camera would prove nothing.
        ASSERT_TRUE(ImGui::GetIO().WantCaptureMouse);
        // prevCursor keeps tracking while input is ignored, so the first drag after capture ends
        // starts from the current point.
        EXPECT_EQ(controller.prevCursor.x, x);
    }
    EXPECT_EQ(camera, before);
}

TEST(CameraController, DisabledCameraIgnoresDrags) {
    zentro_test::ImGuiFrames frames(kWidth, kHeight);
    DebuggerCamera camera = enabledCamera();
    camera.enabled = false;
    const DebuggerCamera before = camera;
    CameraController controller;
    step(frames, controller, camera, 0, 0);
    frames.setButton(2, true);
    step(frames, controller, camera, 320, 240);
    EXPECT_EQ(camera, before);
    // The cursor is still recorded while the camera is disabled.
    EXPECT_EQ(controller.prevCursor.x, 320);
}

TEST(CameraController, RotateByZeroAndMoveThereAndBackKeepTheMatrices) {
    DebuggerCamera camera;
    CameraController controller;
    // An eye off every axis gives a view that is not axis-aligned, so the round trips below are
    // not trivially identity.
    controller.lookAtPerspective(camera, float3(3, 2, 5), float3(0, 1, 0));
    const DebuggerCamera start = camera;
    controller.rotatePerspective(camera, 0.0f, 0.0f);
    expectMatrixNear(camera.viewMatrix, start.viewMatrix);
    expectMatrixNear(camera.invViewMatrix, start.invViewMatrix);
    controller.movePerspective(camera, float3(4, -2, 7));
    controller.movePerspective(camera, float3(-4, 2, -7));
    // Two opposite moves cancel, and only the view matrix is compared afterwards.
    expectMatrixNear(camera.viewMatrix, start.viewMatrix);
}

TEST(CameraController, EnableTakesViewInverseProjectionAndPlanes) {
    const float n = 2.0f, f = 500.0f;
    // A perspective projection of the usual form, row vectors.
    const float4x4 projection(float4(1.5f, 0, 0, 0), float4(0, 2.0f, 0, 0), float4(0, 0, -(f + n) / (f - n), -1),
                              float4(0, 0, -2 * f * n / (f - n), 0));
    const float4x4 view = Zentro::matrixTranslation(float3(1, 2, 3));
    DebuggerCamera camera;
    Zentro::enableFreeCamera(camera, view, projection);
    EXPECT_TRUE(camera.enabled);
    EXPECT_EQ(camera.sceneIndex, 0u);
    EXPECT_EQ(camera.viewMatrix, view);
    // The inverse is computed from the view, so the translation appears negated.
    expectMatrixNear(camera.invViewMatrix, Zentro::matrixTranslation(float3(-1, -2, -3)));
    EXPECT_EQ(camera.projMatrix, projection);
    // Planes and field of view are checked against the extraction helpers rather than against n
    // and f directly.
    EXPECT_FLOAT_EQ(camera.nearPlane, Zentro::nearPlaneFromProj(projection));
    EXPECT_FLOAT_EQ(camera.farPlane, Zentro::farPlaneFromProj(projection));
    EXPECT_FLOAT_EQ(camera.fovRadians, Zentro::fovFromProj(projection));
}

TEST(CameraController, InverseOfSingularMatrixIsZero) {
    // A singular (all-zero) input yields an all-zero matrix, not NaN.
    EXPECT_EQ(Zentro::inverseMatrix(float4x4{}), float4x4{});
}

} // namespace

namespace {

// A frame of three pairs: pair 0 with a perspective projection (transform 1), pair 1 only a
// rectangle projection, pair 2 an orthographic then two perspective projections (transforms 3, 2).
TEST(CameraController, SwitchingOnTakesTheFirstPerspectiveOfTheLastPairThatHasOne) {
    using Zentro::Projection;
    Zentro::Workload workload;
    // Transform t has view x translation t and projection [2][2] = -1 - 0.01t, so either value
    // identifies the chosen index. For example, t = 3 gives x = 3 and -1.03.
    for (int t = 0; t < 4; ++t) {
        const float4x4 view = Zentro::matrixTranslation(float3(static_cast<float>(t), 0, -10));
        float4x4 proj(float4(1, 0, 0, 0), float4(0, 1, 0, 0), float4(0, 0, -1.0f - t * 0.01f, -1), float4(0, 0, -2, 0));
        interop::float4x4 v, p;
        // The workload stores interop::float4x4, so raw bytes are copied; this relies on both
        // types having the same size and layout.
        std::memcpy(&v, &view, sizeof(v));
        std::memcpy(&p, &proj, sizeof(p));
        workload.drawData.viewTransforms.push_back(v);
        workload.drawData.projTransforms.push_back(p);
    }
    const auto addPair = [&](std::initializer_list<std::pair<Projection::Type, uint32_t>> projections) {
        Zentro::FramebufferPair pair;
        for (const auto& [type, t] : projections) {
            Projection projection;
            projection.type = type;
            projection.transformIndex = t;
            pair.projections.push_back(projection);
        }
        // projectionCount is set by hand to match the vector's length.
        pair.projectionCount = static_cast<uint32_t>(pair.projections.size());
        workload.fbPairs.push_back(pair);
    };
    addPair({{Projection::Type::Perspective, 1}});
    addPair({{Projection::Type::Rectangle, 0}});
    addPair({{Projection::Type::Orthographic, 0}, {Projection::Type::Perspective, 3}, {Projection::Type::Perspective, 2}});
    workload.fbPairCount = 3;
    DebuggerCamera camera;
    Zentro::enableFreeCamera(camera, workload);
    EXPECT_TRUE(camera.enabled);
    // Pair 2 is the last pair that has a perspective projection. Its first one uses transform 3,
    // so the orthographic entry and the later perspective (transform 2) are passed over.
    EXPECT_FLOAT_EQ(camera.viewMatrix[3][0], 3.0f);
    EXPECT_FLOAT_EQ(camera.projMatrix[2][2], -1.03f);
    // Only pair 0 counted: its projection.
    workload.fbPairCount = 1;
    Zentro::enableFreeCamera(camera, workload);
    EXPECT_FLOAT_EQ(camera.viewMatrix[3][0], 1.0f);
    // No perspective projection: on, matrices kept.
    workload.fbPairs[0].projections[0].type = Projection::Type::Rectangle;
    // The camera is snapshotted and then switched off, to show that the call turns it back on
    // while leaving the view matrix as it was.
    const DebuggerCamera before = camera;
    camera.enabled = false;
    Zentro::enableFreeCamera(camera, workload);
    EXPECT_TRUE(camera.enabled);
    EXPECT_EQ(camera.viewMatrix, before.viewMatrix);
}

} // namespace
