/*
 * Tests the debugger inspector's per-frame pass on one small shared frame built by
 * buildGroupFrame. The pass counts draw calls, triangles and framebuffer pairs, and writes a fill
 * colour override into each call; colourOf reads that word back. The tests cover the
 * transform-group colours, the native-sampler colours, keeping a hovered call's colour, and
 * tracking the viewed framebuffer's address. They also cover slider clamping, header names, and
 * the ImGui controls driven by simulated key and mouse frames.
 */
#include <gtest/gtest.h>

#include "zentro/base/color_converter.h"
#include "zentro/base/matrix_math.h"
#include "zentro/config/renderer_constants.h"
#include "zentro/render/workload.h"
#include "zentro/tools/debugger_inspector.h"

namespace {

using Zentro::DebuggerInspector;
using Zentro::Projection;

// Pair 0: a perspective projection with three calls whose minimum world matrices are 0, 1, 2;
// pair 1: a rectangle projection with one call. Transform groups: 0 -> id 0, 1 -> automatic,
// 2 -> id 77.
void buildGroupFrame(Zentro::Workload& w) {
    // Both the vector size and the live count are set, because the workload carries them
    // separately.
    w.fbPairs.resize(2);
    w.fbPairCount = 2;
    w.fbPairs[0].colorAddress = 0x100000;
    w.fbPairs[0].depthAddress = 0x200000;
    w.fbPairs[1].colorAddress = 0x300000;
    w.fbPairs[1].depthAddress = 0x400000;
    w.fbPairs[0].projections.resize(1);
    w.fbPairs[0].projectionCount = 1;
    w.fbPairs[0].projections[0].type = Projection::Type::Perspective;
    // Each call's triangle count is 2 + t, giving 2, 3 and 4, which sum to the 9 that the first
    // test expects. So the rectangle call's default adds no triangles.
    for (uint16_t t = 0; t < 3; ++t) {
        Zentro::GameCall call;
        call.callDesc.minWorldMatrix = t;
        call.callDesc.triangleCount = 2u + t;
        w.fbPairs[0].projections[0].addGameCall(call);
    }
    w.fbPairs[1].projections.resize(1);
    w.fbPairs[1].projectionCount = 1;
    w.fbPairs[1].projections[0].type = Projection::Type::Rectangle;
    w.fbPairs[1].projections[0].addGameCall(Zentro::GameCall{});
    // This is 3 perspective calls plus 1 rectangle call, and it is the value stats.drawCalls must
    // report.
    w.gameCallCount = 4;
    auto& d = w.drawData;
    d.transformGroups.resize(3);
    d.transformGroups[0].matrixId = 0;
    // An all-ones id is the automatic case, whose colour the test derives from the group index 1.
    d.transformGroups[1].matrixId = 0xFFFFFFFF;
    d.transformGroups[2].matrixId = 77;
    // Indexed by world matrix, so call t, with minWorldMatrix t, lands in group t.
    d.worldTransformGroups = {0, 1, 2};
}

// Only projection 0 is read, since every pair in this frame has a single projection.
uint32_t colourOf(const Zentro::Workload& w, uint32_t pair, uint32_t call) {
    return w.fbPairs[pair].projections[0].gameCalls[call].fillColorOverride;
}

TEST(DebuggerFramePass, TransformGroupColoursAreSeededAndStable) {
    Zentro::Workload w;
    buildGroupFrame(w);
    DebuggerInspector inspector;
    inspector.viewTransformGroups = true;
    const auto stats = inspector.framePass(w);
    EXPECT_EQ(stats.drawCalls, 4u);
    EXPECT_EQ(stats.triangles, 2u + 3u + 4u);
    EXPECT_EQ(stats.framebufferPairs, 2u);
    // Call 0 maps to group 0, whose id 0 gets the ignored colour.
    EXPECT_EQ(colourOf(w, 0, 0), Zentro::MatrixGroupIgnoredColor);
    // Automatic: seeded by the transform index 1.
    unsigned seed = 1;
    // The expected colour is rebuilt by drawing pseudoRandom twice from one seed, in order. For
    // the automatic group the first draw scales green and the second sets a blue of at least 0.25.
    const float a1 = Zentro::pseudoRandom(seed), a2 = Zentro::pseudoRandom(seed);
    EXPECT_EQ(colourOf(w, 0, 1), Zentro::ColorConverter::RGBA32::toRGBA({0.0f, 0.25f * a1, 0.25f + 0.75f * a2, 0.5f}));
    // An explicit id seeds with its id, 77, not with its group index 2, and the colour is
    // red-dominant instead.
    seed = 77;
    const float b1 = Zentro::pseudoRandom(seed), b2 = Zentro::pseudoRandom(seed);
    EXPECT_EQ(colourOf(w, 0, 2), Zentro::ColorConverter::RGBA32::toRGBA({0.25f + 0.75f * b1, 0.25f * b2, 0.0f, 0.5f}));
    // Rectangles get no group colour.
    EXPECT_EQ(colourOf(w, 1, 0), 0u);
    // Stable across frames.
    const uint32_t before = colourOf(w, 0, 2);
    // Recomputing from the same index or id must give the same word on every frame.
    inspector.framePass(w);
    EXPECT_EQ(colourOf(w, 0, 2), before);
    // Switched off: every word cleared.
    inspector.viewTransformGroups = false;
    // With the view off, the pass zeroes each override rather than leaving the old colour.
    inspector.framePass(w);
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(colourOf(w, 0, k), 0u);
}

TEST(DebuggerFramePass, NativeSamplerColoursForAllSomeNoneAndNoTiles) {
    Zentro::Workload w;
    buildGroupFrame(w);
    auto& calls = w.fbPairs[0].projections[0].gameCalls;
    // Tile 3 stays default and no call below covers it.
    w.drawData.rdpTiles.resize(4);
    w.drawData.rdpTiles[0].nativeSampler = 1;
    w.drawData.rdpTiles[1].nativeSampler = 1;
    w.drawData.rdpTiles[2].nativeSampler = 0;
    calls[0].callDesc.tileIndex = 0; // tiles 0, 1: all native
    calls[0].callDesc.tileCount = 2;
    calls[1].callDesc.tileIndex = 1; // tiles 1, 2: some
    calls[1].callDesc.tileCount = 2;
    calls[2].callDesc.tileIndex = 2; // tile 2: none
    calls[2].callDesc.tileCount = 1;
    DebuggerInspector inspector;
    inspector.viewNativeSamplers = true;
    // Both views are on, and the sampler colours are still expected, so the sampler view takes
    // precedence.
    inspector.viewTransformGroups = true; // native samplers win
    inspector.framePass(w);
    EXPECT_EQ(colourOf(w, 0, 0), Zentro::NativeSamplerAllColor);
    EXPECT_EQ(colourOf(w, 0, 1), Zentro::NativeSamplerAnyColor);
    EXPECT_EQ(colourOf(w, 0, 2), Zentro::NativeSamplerNoneColor);
    // The rectangle call has no tile range set and gets the ignored colour.
    EXPECT_EQ(colourOf(w, 1, 0), Zentro::NativeSamplerIgnoredColor);
}

TEST(DebuggerFramePass, HoveredCallKeepsThePopupColourAndViewedImageIsTracked) {
    Zentro::Workload w;
    buildGroupFrame(w);
    DebuggerInspector inspector;
    inspector.viewTransformGroups = true;
    // The hover colour is preset by hand, and the pass must not overwrite it with call 2's group
    // colour.
    w.fbPairs[0].projections[0].gameCalls[2].fillColorOverride = Zentro::HoverHighlightColor;
    inspector.hoveredCall = {0, 0, 2};
    inspector.hoverValid = true;
    // Index 1 selects pair 1, whose colour address is 0x300000. Once framebufferDepth is set, its
    // depth address 0x400000 is chosen instead.
    inspector.renderer.framebufferIndex = 1;
    inspector.framePass(w);
    EXPECT_EQ(colourOf(w, 0, 2), Zentro::HoverHighlightColor);
    EXPECT_EQ(inspector.renderer.framebufferAddress, 0x300000u);
    inspector.renderer.framebufferDepth = true;
    inspector.framePass(w);
    EXPECT_EQ(inspector.renderer.framebufferAddress, 0x400000u);
}

// The framebuffer index clamps to pairCount - 1, so 5 becomes 1. The draw call index clamps to the
// call count itself, so 9 becomes 4 rather than 3.
TEST(DebuggerFramePass, SlidersClampToPairCountMinusOneAndToTheCallCount) {
    Zentro::Workload w;
    buildGroupFrame(w);
    DebuggerInspector inspector;
    struct Case {
        int32_t framebuffer, drawCall;
        int32_t expectedFramebuffer, expectedDrawCall;
    };
    // -1 survives as the lowest value, and anything below it, such as -7 or -3, becomes -1.
    const Case cases[] = {{5, 9, 1, 4}, {1, 4, 1, 4}, {-1, -1, -1, -1}, {-7, -3, -1, -1}, {0, 3, 0, 3}};
    for (const Case& c : cases) {
        inspector.renderer.framebufferIndex = c.framebuffer;
        inspector.renderer.globalDrawCallIndex = c.drawCall;
        inspector.clampSliders(w);
        EXPECT_EQ(inspector.renderer.framebufferIndex, c.expectedFramebuffer);
        EXPECT_EQ(inspector.renderer.globalDrawCallIndex, c.expectedDrawCall);
    }
}

TEST(DebuggerFramePass, HeaderNames) {
    Zentro::Workload w;
    buildGroupFrame(w);
    EXPECT_EQ(DebuggerInspector::framebufferPairName(3), "Framebuffers #3");
    EXPECT_EQ(DebuggerInspector::projectionName(w, 0, 0), "Perspective #0");
    EXPECT_EQ(DebuggerInspector::projectionName(w, 1, 0), "Rectangle #0");
    // Pair 1 has one projection, so index 5 falls outside it and is named Unknown while keeping
    // its number.
    EXPECT_EQ(DebuggerInspector::projectionName(w, 1, 5), "Unknown #5");
}

} // namespace

#include "imgui_frame.h"

namespace {

TEST(DebuggerControls, F4AndTheButtonTogglePauseAndTheLabelsFollow) {
    Zentro::Workload w;
    buildGroupFrame(w);
    DebuggerInspector inspector;
    zentro_test::ImGuiFrames frames;
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(500, 400));
        ImGui::Begin("Game editor");
        inspector.drawControls(w);
        ImGui::End();
    };
    // Two frames are drawn before the first check.
    frames.frame(draw);
    frames.frame(draw);
    EXPECT_FALSE(inspector.paused);
    const auto firstLine = [&] {
        // The lines logged while drawing the controls; the first one is the pause button's label.
        const auto lines = frames.loggedLines([&] { inspector.drawControls(w); });
        return lines.empty() ? std::string() : lines.front();
    };
    EXPECT_EQ(firstLine(), "[ Pause (F4) ]");
    // F4 pressed for one frame, then released.
    frames.setKey(SDL_SCANCODE_F4, true);
    frames.frame(draw);
    frames.setKey(SDL_SCANCODE_F4, false);
    frames.frame(draw);
    EXPECT_TRUE(inspector.paused);
    EXPECT_EQ(firstLine(), "[ Resume (F4) ]");
    // A click on the button (the window's first item) resumes.
    const ImGuiStyle& style = ImGui::GetStyle();
    // The title bar (font size plus twice the frame padding) plus the window padding, plus half a
    // frame height, lands mid-way down the first item row.
    const float y = ImGui::GetFontSize() + style.FramePadding.y * 2 + style.WindowPadding.y + ImGui::GetFrameHeight() / 2;
    frames.setMouse(style.WindowPadding.x + 10, y);
    // The click spans three frames: the cursor arrives, the button goes down, then it comes up.
    frames.frame(draw);
    frames.setButton(0, true);
    frames.frame(draw);
    frames.setButton(0, false);
    frames.frame(draw);
    EXPECT_FALSE(inspector.paused);
    // The sliders' clamps hold through drawing.
    inspector.renderer.framebufferIndex = 9;
    inspector.renderer.globalDrawCallIndex = 9;
    frames.frame(draw);
    EXPECT_EQ(inspector.renderer.framebufferIndex, 1);
    EXPECT_EQ(inspector.renderer.globalDrawCallIndex, 4);
}

} // namespace
