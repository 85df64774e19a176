// The preset editors hosted by the "Game editor" window: the Debugger tab shows and hides their
// windows, the debugger's "Create draw call mod" on a recorded call opens the draw-call editor's
// name popup with that call's key, and what is made there is what the display-list state's next
// frame end applies. Real game frames run through the state's frame end, which draws the window;
// the mouse and keys go through ImGuiIO.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "game_editor_fixture.h"
#include "imgui_frame.h"
#include "zentro/base/matrix_math.h"
#include "zentro/render/vi_renderer.h"
#include "zentro/tools/camera_controller.h"
#include "zentro/tools/game_editor.h"

namespace {

using namespace Zentro;
using zentro_test::EditorFixture;
using zentro_test::ImGuiFrames;
namespace dl = quorix_test::dl;

constexpr uint32_t kList = 0x10000;
constexpr uint32_t kColour = 0x100000;
const char* const kLibraries[] = {"Draw call library", "Light library", "Material library", "Scene library"};

// The video interface showing the 320 x 240 colour image at kColour.
VI standardVI() {
    VI vi;
    vi.status = 2;
    vi.origin = kColour;
    vi.width = 320;
    vi.hStart = (108u << 16) | 748u;
    vi.vStart = (37u << 16) | 511u;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    return vi;
}

struct Host : EditorFixture {
    Host() {
        identify("F3DEX2_FIFO_2_08");
        state.lastVI = standardVI();
    }

    // One game frame: an untextured 32 x 32 square at (40, 40) of the colour image, ended by a
    // full sync whose frame end draws the window. Returns the call the frame end handed over.
    GameCall& frame() {
        using namespace dl::rdpcmd;
        dl::Writer w = writer(kList);
        w.put({dl::f3dex2::segment(1, 0), setColorImage(0, 2, 320, kColour), setScissor(0, 0, 0, 1280, 960),
               setOtherMode(0, 0), setCombine(0xFFFFFF, 0xFFFFFFFF)});
        w.put(texRect(160, 160, 288, 288, 0, 0, 0, 1024, 1024));
        w.put({dl::op(0xE9), dl::f3dex2::endDl()});
        run(kList);
        // Stands in for the render thread, which would release the slot once drawn.
        queue.threadAdvanceBarrier();
        Workload& work = handedOver();
        EXPECT_EQ(work.fbPairCount, 1u);
        EXPECT_EQ(work.fbPairs[0].projectionCount, 1u);
        EXPECT_EQ(work.fbPairs[0].projections[0].gameCallCount, 1u);
        return work.fbPairs[0].projections[0].gameCalls[0];
    }
    Workload& handedOver() { return queue.workloads[state.lastFullSyncWorkload]; }

    static ImGuiWindow* window(const std::string& fragment) {
        ImGuiWindow* w = ImGuiFrames::window(fragment);
        EXPECT_NE(w, nullptr) << fragment;
        return w;
    }
    // Points the mouse over the window, row by row, until ImGui reports the item hovered.
    bool point(ImGuiID id, ImGuiWindow* w) {
        if (w == nullptr) return false;
        for (int settle = 0; settle < 3; ++settle) inspect();
        const ImRect rect = w->Rect();
        for (float y = rect.Min.y + 2.0f; y < rect.Max.y; y += 4.0f) {
            for (float x = rect.Min.x + 2.0f; x < rect.Max.x; x += 8.0f) {
                frames.setMouse(x, y);
                inspect();
                if (ImGui::GetCurrentContext()->HoveredId == id) return true;
            }
        }
        return false;
    }
    // Points at the item, then a frame with the left button down and one with it up.
    bool press(ImGuiID id, ImGuiWindow* w) {
        if (!point(id, w)) return false;
        frames.setButton(0, true);
        inspect();
        frames.setButton(0, false);
        inspect();
        return true;
    }
    bool press(ImGuiWindow* w, std::initializer_list<std::string_view> path) {
        return w != nullptr && press(ImGuiFrames::itemId(w, path), w);
    }
    bool shown(const char* title) {
        const ImGuiWindow* w = ImGui::FindWindowByName(title);
        return w != nullptr && w->Active;
    }
    // The switch of the Debugger tab that shows a library's window.
    ImGuiID librarySwitch(const char* title) { return ImHashStr(title, 0, tabId("Debugger")); }
};

// The ID of an item inside the debugger's tree: the pair, projection and call indices are pushed
// as integers.
ImGuiID callItem(const ImGuiWindow* tree, int pair, int projection, int call, const char* label) {
    ImGuiID id = tree->ID;
    for (int index : {pair, projection, call}) id = ImHashData(&index, sizeof(index), id);
    return ImHashStr(label, 0, id);
}

TEST(GameEditorPresets, EachLibraryWindowOpensFromTheDebuggerTabAndClosesWithItsButton) {
    Host f;
    f.openTab("Debugger");
    for (const char* title : kLibraries) {
        SCOPED_TRACE(title);
        EXPECT_FALSE(f.shown(title));
        ASSERT_TRUE(f.press(f.librarySwitch(title), ImGui::FindWindowByName("Game editor")));
        f.inspect();
        ASSERT_TRUE(f.shown(title));
        // The window holds its library's list and bottom row: "New preset" can be pointed at.
        ImGuiWindow* library = Host::window(std::string(title) + "/##library");
        ASSERT_TRUE(f.point(ImGuiFrames::itemId(library, {"New preset"}), library));
    }
    const PresetEditors& presets = f.editor->presets;
    EXPECT_TRUE(presets.drawCallsShown && presets.lightsShown && presets.materialsShown && presets.scenesShown);

    // Each window's close button hides it and clears its switch; the others stay.
    for (const char* title : kLibraries) {
        SCOPED_TRACE(title);
        ImGuiWindow* w = ImGui::FindWindowByName(title);
        ASSERT_TRUE(f.press(ImHashStr("#CLOSE", 0, w->ID), w));
        f.inspect();
        EXPECT_FALSE(f.shown(title));
    }
    EXPECT_FALSE(presets.drawCallsShown || presets.lightsShown || presets.materialsShown || presets.scenesShown);

    // The switch shows a closed window again.
    ASSERT_TRUE(f.press(f.librarySwitch("Material library"), ImGui::FindWindowByName("Game editor")));
    f.inspect();
    EXPECT_TRUE(f.shown("Material library"));
    EXPECT_FALSE(f.shown("Light library"));
}

// The debugger's way to a new preset on a real recorded call: a right click on the square, its
// entry in the pick popup, "Create draw call mod" in the call's details, then "sky" in the
// draw-call editor's name popup. The preset lands in the state's own library with the call's
// key, and a material given to it there changes the call at the next frame end.
TEST(GameEditorPresets, CreateDrawCallModOnARecordedCallThenOkWithSkyMakesThePresetTheFrameEndApplies) {
    Host f;
    PresetMaterial shiny;
    shiny.description.enabledAttributes = 1u << interop::SpecularExponent;
    shiny.description.specularExponent = 40.0f;
    f.state.materialPresets.presetMap["shiny"] = shiny;

    const float startExponent = f.frame().callDesc.extraParams.specularExponent;
    ASSERT_NE(startExponent, 40.0f);
    const GameCall& recorded = f.frame();
    const DrawCallKey callKey = DrawCallKey::fromDrawCall(recorded.callDesc, f.handedOver().drawData, nullptr);
    EXPECT_FALSE(f.shown("Draw call library"));

    // The square covers framebuffer pixels 40 to 72; the 320 x 240 image fills the 1280 x 2400
    // display's width four times over, centred: pixel (56, 56) is at (224, 720 + 224).
    f.inspect();
    f.frames.setMouse(224.0f, 944.0f);
    f.frames.setButton(1, true);
    f.inspect();
    f.frames.setButton(1, false);
    f.inspect();
    ASSERT_EQ(f.editor->debugger.popupCalls.size(), 1u);
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_EQ(g.OpenPopupStack.Size, 1);
    const std::string popupName = g.OpenPopupStack[0].Window->Name;
    const ImGuiID entry = ImHashStr("Framebuffers #0 - Rectangle #0 - Call #0", 0, g.OpenPopupStack[0].Window->ID);
    ASSERT_TRUE(f.hover(entry, popupName.c_str()));
    f.frames.setButton(0, true);
    f.inspect();
    f.frames.setButton(0, false);
    f.inspect();
    f.inspect();
    EXPECT_EQ(f.tabBar()->SelectedTabId, f.tabId("Debugger"));

    ImGuiWindow* tree = Host::window("Game editor/##debugger");
    ASSERT_TRUE(f.press(callItem(tree, 0, 0, 0, "Create draw call mod"), tree));
    // The frame of the press already shows the draw-call editor with its name popup open.
    EXPECT_TRUE(f.editor->presets.drawCallsShown);
    EXPECT_TRUE(f.shown("Draw call library"));
    ImGuiWindow* popup = Host::window("New preset name");
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->Active);
    EXPECT_TRUE(f.editor->presets.drawCalls.selectedPresetName.empty());

    ASSERT_TRUE(f.press(popup, {"##newPresetName"}));
    ImGui::GetIO().AddInputCharactersUTF8("sky");
    f.inspect();
    ASSERT_TRUE(f.press(popup, {"OK"}));
    ASSERT_EQ(f.state.drawCallPresets.presetMap.count("sky"), 1u);
    const PresetDrawCall& sky = f.state.drawCallPresets.presetMap.at("sky");
    EXPECT_EQ(sky.key, callKey);
    EXPECT_EQ(sky.mask, DrawCallMask::defaultAll());
    EXPECT_TRUE(sky.enabled);

    // Given "shiny" in the draw-call editor, the preset reaches the call at the next frame end.
    ASSERT_TRUE(f.press(Host::window("##drawCallPresets"), {"sky", "sky"}));
    ASSERT_TRUE(f.press(ImGui::FindWindowByName("Draw call library"), {"sky", "Material preset"}));
    f.inspect();
    ASSERT_TRUE(f.press(Host::window("##Combo_00"), {"shiny"}));
    EXPECT_EQ(f.state.drawCallPresets.presetMap.at("sky").materialPresetName, "shiny");
    EXPECT_EQ(f.frame().callDesc.extraParams.specularExponent, 40.0f);
}

TEST(GameEditorPresets, TheEditorsAreDrawnOnlyWhileTheGameEditorIsOpen) {
    Host f;
    PresetEditors& presets = f.editor->presets;
    presets.drawCallsShown = presets.lightsShown = presets.materialsShown = presets.scenesShown = true;
    f.frame();
    for (const char* title : kLibraries) EXPECT_TRUE(f.shown(title)) << title;

    // F1 closes the inspector: frames go on without the editors, the game's frame end draws
    // nothing, and a prompt for a new preset waits for the window.
    f.presents.inspector.reset();
    f.frames.frame();
    const int framesBefore = ImGui::GetFrameCount();
    const GameCall& recorded = f.frame();
    const DrawCallKey callKey = DrawCallKey::fromDrawCall(recorded.callDesc, f.handedOver().drawData, nullptr);
    f.editor->promptForNewPreset(callKey);
    f.editor->inspect(f.state);
    EXPECT_EQ(ImGui::GetFrameCount(), framesBefore);
    for (const char* title : kLibraries) EXPECT_FALSE(f.shown(title)) << title;
    EXPECT_EQ(ImGui::FindWindowByName("New preset name"), nullptr);

    // Opened again, the window's next frame shows the editors and the waiting name popup.
    f.presents.inspector = std::make_unique<zentro_test::LoggingOverlay>(f.events);
    f.inspect();
    for (const char* title : kLibraries) EXPECT_TRUE(f.shown(title)) << title;
    ImGuiWindow* popup = ImGui::FindWindowByName("New preset name");
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->Active);
    EXPECT_EQ(f.editor->presets.drawCalls.newPreset.key, callKey);
}

// The light editor draws into the window's 3D overlay, begun for every frame on the view the
// picture shows: the free camera's while it is on, else the frame's own perspective projection
// (the last pair's first), else none. A new light is placed 150 units behind that view's origin
// along its direction, so where "New##light" puts it tells which view the overlay was given.
TEST(GameEditorPresets, TheLightEditorsOverlayFollowsTheViewThePictureShows) {
    using hlslpp::float3;
    using hlslpp::float4;
    using hlslpp::float4x4;
    const float n = 2.0f, fa = 500.0f;
    const float4x4 projection(float4(1.5f, 0, 0, 0), float4(0, 2.0f, 0, 0), float4(0, 0, -(fa + n) / (fa - n), -1),
                              float4(0, 0, -2 * fa * n / (fa - n), 0));
    struct Case {
        const char* name;
        bool gamePerspective;
        bool freeCamera;
        float3 expected;
    };
    const Case cases[] = {
        {"no perspective projection: the identity view", false, false, float3(0, 0, 150)},
        {"the frame's perspective projection, seen from z = 10", true, false, float3(0, 0, 160)},
        {"the free camera, moved to x = -5, over the frame's", true, true, float3(-5, 0, 150)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host f;
        Workload& workload = f.handedOver();
        workload.drawData.viewTransforms = {Zentro::matrixTranslation(float3(0, 0, -10))};
        workload.drawData.projTransforms = {projection};
        workload.fbPairs.resize(1);
        workload.fbPairCount = 1;
        workload.fbPairs[0].projections.resize(1);
        workload.fbPairs[0].projectionCount = 1;
        workload.fbPairs[0].projections[0].type =
            c.gamePerspective ? Projection::Type::Perspective : Projection::Type::Rectangle;
        workload.fbPairs[0].projections[0].transformIndex = 0;
        if (c.freeCamera) Zentro::enableFreeCamera(f.editor->debugger.camera, Zentro::matrixTranslation(float3(5, 0, 0)), projection);
        f.state.lightsPresets.presetMap["room"] = PresetLights{};
        f.editor->presets.lightsShown = true;
        f.inspect();

        ImGuiWindow* list = Host::window("##lightPresets");
        ASSERT_TRUE(f.press(list, {"room", "room"})); // opens the preset's lights
        ASSERT_TRUE(f.press(list, {"room", "New##light"}));
        const auto& lights = f.state.lightsPresets.presetMap.at("room").lights;
        ASSERT_EQ(lights.count("point_01"), 1u);
        const interop::float3 at = lights.at("point_01").description.position;
        EXPECT_NEAR(at.x, float(c.expected.x), 1e-3f);
        EXPECT_NEAR(at.y, float(c.expected.y), 1e-3f);
        EXPECT_NEAR(at.z, float(c.expected.z), 1e-3f);
        // The overlay lies over the VI's image on the 1280 x 2400 display, where the right click
        // maps the mouse into the framebuffer, not over the whole display.
        brevin::RenderViewport picture;
        brevin::RenderRect scissor;
        VIRenderer::getViewportAndScissor(1280, 2400, standardVI(), hlslpp::float2(1.0f, 1.0f), 1, false, picture,
                                          scissor);
        ASSERT_LT(picture.height, 2400.0f);
        const Overlay3D& overlay = f.editor->overlay;
        EXPECT_EQ(float(overlay.viewportOrigin.x), picture.x);
        EXPECT_EQ(float(overlay.viewportOrigin.y), picture.y);
        EXPECT_EQ(float(overlay.viewportSize.x), picture.width);
        EXPECT_EQ(float(overlay.viewportSize.y), picture.height);
    }
}

// The overlay covers exactly the framebuffer as the right click sees it: its corners map to the
// framebuffer's corners, with and without the horizontal correction ratio k.
TEST(GameEditorPresets, TheOverlayCoversTheFramebufferTheRightClickMapsInto) {
    for (const float k : {1.0f, 4.0f / 3.0f}) {
        SCOPED_TRACE(k);
        Host f;
        f.shared.resolutionScale = hlslpp::float2(2.0f * k, 2.0f);
        f.inspect();
        brevin::RenderViewport picture;
        brevin::RenderRect scissor;
        VIRenderer::getViewportAndScissor(1280, 2400, standardVI(), f.shared.resolutionScale, 1, false, picture,
                                          scissor);
        const Overlay3D& overlay = f.editor->overlay;
        const hlslpp::uint2 fbSize = standardVI().fbSize();
        const hlslpp::float2 topLeft = GameEditor::framebufferCursor(overlay.viewportOrigin, picture, fbSize, k);
        const hlslpp::float2 bottomRight =
            GameEditor::framebufferCursor(overlay.viewportOrigin + overlay.viewportSize, picture, fbSize, k);
        EXPECT_NEAR(float(topLeft.x), 0.0f, 1e-2f);
        EXPECT_NEAR(float(topLeft.y), 0.0f, 1e-2f);
        EXPECT_NEAR(float(bottomRight.x), float(fbSize.x), 1e-2f);
        EXPECT_NEAR(float(bottomRight.y), float(fbSize.y), 1e-2f);
    }
}

// A left click on the picture over a light's marker picks that light; the same click on a window
// that lies over the marker is the window's and picks nothing; the picked light's handle then
// drags it across the picture. With no perspective projection in
// the frame the overlay's view is the identity, so a light at the origin sits at the middle of
// the framebuffer's image.
TEST(GameEditorPresets, AClickOnThePictureOverALightsMarkerPicksItAndItsHandleDragsIt) {
    Host f;
    PresetLights room;
    room.lights["lamp"] = PresetLights::Light{};
    f.state.lightsPresets.presetMap["room"] = room;
    f.editor->presets.lightsShown = true;
    f.inspect();
    ASSERT_TRUE(f.press(Host::window("##lightPresets"), {"room", "room"})); // opens the preset's lights
    const Overlay3D& overlay = f.editor->overlay;
    const ImVec2 middle(overlay.viewportOrigin.x + overlay.viewportSize.x / 2.0f,
                        overlay.viewportOrigin.y + overlay.viewportSize.y / 2.0f);
    const PresetLightsLibraryInspector& lights = f.editor->presets.lights;
    const auto clickAt = [&](ImVec2 at) {
        f.frames.setMouse(at.x, at.y);
        f.inspect();
        f.inspect();
        f.frames.setButton(0, true);
        f.inspect();
        f.frames.setButton(0, false);
        f.inspect();
    };

    // The "Game editor" moved over the marker (its title bar) takes the click.
    f.inspect();
    ImGui::SetWindowPos("Game editor", ImVec2(middle.x - 100.0f, middle.y - 8.0f));
    clickAt(middle);
    EXPECT_TRUE(lights.selectedLightName.empty());

    // Moved away, the click lands on the picture and picks the lamp.
    ImGui::SetWindowPos("Game editor", ImVec2(0.0f, 0.0f));
    clickAt(middle);
    EXPECT_EQ(lights.selectedPresetName, "room");
    EXPECT_EQ(lights.selectedLightName, "lamp");

    // The lamp's handle, drawn from the frame after the pick: its x arrow is a tenth of the
    // picture's height long (0.2 units in the identity view, a tenth of the width on screen).
    // Pressed at its tip and dragged 40 pixels right on the picture, the lamp moves 40 pixels'
    // worth along x (2 / width units each) and stays where it was in y and z.
    const ImVec2 tip(middle.x + overlay.viewportSize.x * 0.1f, middle.y);
    f.frames.setMouse(tip.x, tip.y);
    f.inspect();
    f.inspect();
    f.frames.setButton(0, true);
    f.inspect();
    for (int step = 1; step <= 4; ++step) {
        f.frames.setMouse(tip.x + 10.0f * float(step), tip.y);
        f.inspect();
    }
    f.frames.setButton(0, false);
    f.inspect();
    const interop::float3& at = f.state.lightsPresets.presetMap.at("room").lights.at("lamp").description.position;
    EXPECT_NEAR(at.x, 40.0f * 2.0f / float(overlay.viewportSize.x), 1e-4f);
    EXPECT_EQ(at.y, 0.0f);
    EXPECT_EQ(at.z, 0.0f);
}

} // namespace
