#include "zentro/tools/light_inspector.h"

#include <gtest/gtest.h>

#include <cmath>

#include "imgui_frame.h"
#include "zentro/base/matrix_math.h"

namespace {

using Zentro::Overlay3D;
using Zentro::PresetLights;
using Zentro::PresetLightsLibrary;
using Zentro::PresetLightsLibraryInspector;
using hlslpp::float2;
using hlslpp::float3;
using hlslpp::float4;
using hlslpp::float4x4;

constexpr float kWidth = 800, kHeight = 600;

std::map<std::string, PresetLights::Light> lightsNamed(std::initializer_list<const char*> names) {
    std::map<std::string, PresetLights::Light> lights;
    for (const char* name : names) lights[name] = {};
    return lights;
}

TEST(LightInspector, UniqueLightNames) {
    struct Case {
        const char* base;
        std::initializer_list<const char*> taken;
        const char* expected;
    };
    const Case cases[] = {
        {"point_00", {}, "point_01"},
        {"point_00", {"point_01"}, "point_02"},
        {"point_00", {"point_01", "point_03"}, "point_02"},
        {"point_09", {"point_09", "point_10"}, "point_11"},
        {"x99", {"x99"}, "x100"},
        {"9", {"9"}, "10"},
        {"99", {"99"}, "100"},
        {"point_01", {}, "point_02"}, // the base itself is never returned
        {"lamp", {"lamp"}, "lamp_000"},
        {"lamp_000", {"lamp", "lamp_000"}, "lamp_001"},
        {"lamp", {"lamp", "lamp_000", "lamp_001"}, "lamp_002"},
        {"", {}, "_000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PresetLightsLibraryInspector::uniqueLightName(c.base, lightsNamed(c.taken)), c.expected) << c.base;
    }
}

TEST(LightInspector, BlackLightDrawsWhiteAndOthersNormalised) {
    interop::PointLight light;
    light.diffuseColor = {0, 0, 0};
    const float3 white = PresetLightsLibraryInspector::markerColour(light);
    EXPECT_EQ(white.x, 1.0f);
    EXPECT_EQ(white.y, 1.0f);
    EXPECT_EQ(white.z, 1.0f);
    light.diffuseColor = {3, 0, 4};
    const float3 c = PresetLightsLibraryInspector::markerColour(light);
    EXPECT_FLOAT_EQ(c.x, 0.6f);
    EXPECT_FLOAT_EQ(c.z, 0.8f);
}

// One frame of the editor in a window at the top left, the overlay looking at the origin from z = 10.
struct Editor {
    zentro_test::ImGuiFrames frames{kWidth, kHeight};
    PresetLightsLibrary library;
    PresetLightsLibraryInspector inspector;
    Overlay3D overlay;
    bool clicked = false;
    bool down = false; // the left button held on the picture
    float2 cursor{0, 0};

    void frame(bool selection) {
        frames.setMouse(cursor.x, cursor.y);
        frames.frame([&] {
            overlay.beginFrame(Zentro::matrixTranslation(float3(0, 0, -10)),
                               float4x4(float4(1, 0, 0, 0), float4(0, 4.0f / 3.0f, 0, 0), float4(0, 0, -1.001f, -1),
                                        float4(0, 0, -1.001f, 0)),
                               float2(kWidth, kHeight), cursor, clicked, ImGui::GetBackgroundDrawList(),
                               float2(0, 0), down);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 500));
            ImGui::Begin("Game editor");
            if (selection) {
                inspector.inspectSelection(library, overlay);
            } else {
                inspector.inspectLibrary(library, overlay);
            }
            ImGui::End();
        });
    }
};

TEST(LightInspector, FalloffNeverPassesTheMaximumAndConesShowBelowZero) {
    Editor editor;
    interop::PointLight light;
    light.direction = {0, -2, 0};
    editor.library.presetMap["sky"].lights["sun"] = {light, true};
    editor.inspector.selectedPresetName = "sky";
    editor.inspector.selectedLightName = "sun";
    struct Case {
        float maxCos, falloff;
        float expectedFalloff;
        size_t directionLines; // line from the position to its tip
        size_t rings;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f, 0, 0},
        {0.5f, 0.5f, 0.5f, 1, 0},
        {0.2f, 0.9f, 0.2f, 1, 0},     // a falloff read above the maximum is pulled down
        {-0.5f, 0.3f, -0.5f, 1, 40},  // both cones
        {0.5f, -0.2f, -0.2f, 1, 20},  // the falloff cone only
    };
    for (const Case& c : cases) {
        auto& d = editor.library.presetMap["sky"].lights["sun"].description;
        d.spotMaxCosine = c.maxCos;
        d.spotFalloffCosine = c.falloff;
        editor.frame(true);
        EXPECT_FLOAT_EQ(d.spotFalloffCosine, c.expectedFalloff);
        size_t lines = 0, rings = 0;
        for (const Overlay3D::Primitive& p : editor.overlay.drawn) {
            if (p.kind == Overlay3D::Kind::Line && p.radius == 5.0f) ++lines;
            if (p.kind == Overlay3D::Kind::Circle) ++rings;
        }
        EXPECT_EQ(lines, c.directionLines) << c.maxCos << " " << c.falloff;
        EXPECT_EQ(rings, c.rings) << c.maxCos << " " << c.falloff;
    }
}

TEST(LightInspector, SpotConeIsTwentyRingsAlongTheDirection) {
    Overlay3D overlay;
    interop::PointLight light;
    light.position = {1, 2, 3};
    light.direction = {0, -4, 0};
    PresetLightsLibraryInspector inspector;
    inspector.drawSpotCone(light, -0.5f, overlay);
    ASSERT_EQ(overlay.drawn.size(), 20u);
    const float r = std::tan(std::acos(0.5f)) * 4.0f * 0.15f;
    for (int i = 0; i < 20; ++i) {
        const Overlay3D::Primitive& ring = overlay.drawn[i];
        EXPECT_NEAR(ring.centre.y, 2.0f - 4.0f * 0.15f * static_cast<float>(i), 1e-4f);
        EXPECT_NEAR(ring.radius, r * static_cast<float>(i), 1e-4f);
        EXPECT_FLOAT_EQ(ring.axis.y, -4.0f);
    }
}

TEST(LightInspector, LongNameIsShownCutAndNeverRenamed) {
    Editor editor;
    const std::string longName(300, 'n');
    editor.library.presetMap["sky"].lights[longName] = {};
    editor.inspector.selectedPresetName = "sky";
    editor.inspector.selectedLightName = longName;
    const auto lines = editor.frames.loggedLines([&] { editor.inspector.inspectSelection(editor.library, editor.overlay); });
    EXPECT_EQ(editor.library.presetMap["sky"].lights.count(longName), 1u);
    EXPECT_EQ(editor.inspector.selectedLightName, longName);
    for (const std::string& line : lines) EXPECT_EQ(line.find("Please enter"), std::string::npos);
}

TEST(LightInspector, TypingANameRenamesOrRefuses) {
    Editor editor;
    editor.library.presetMap["sky"].lights["sun"] = {};
    editor.library.presetMap["sky"].lights["moon"] = {};
    editor.inspector.selectedPresetName = "sky";
    editor.inspector.selectedLightName = "sun";
    editor.frame(true);
    // Click into the "Name" field (the window's first item), select all and type.
    ImGuiIO& io = ImGui::GetIO();
    const ImGuiStyle& style = ImGui::GetStyle();
    editor.cursor = float2(style.WindowPadding.x + 20, ImGui::GetFontSize() + style.FramePadding.y * 2 + style.WindowPadding.y + 8);
    editor.frames.setButton(0, true);
    editor.frame(true);
    editor.frames.setButton(0, false);
    editor.frame(true);
    const auto type = [&](const char* text) {
        io.KeyCtrl = true;
        io.KeysDown[io.KeyMap[ImGuiKey_A]] = true;
        editor.frame(true);
        io.KeyCtrl = false;
        io.KeysDown[io.KeyMap[ImGuiKey_A]] = false;
        io.AddInputCharactersUTF8(text);
        editor.frame(true);
    };
    type("moon");
    EXPECT_EQ(editor.inspector.selectedLightName, "sun");
    EXPECT_EQ(editor.library.presetMap["sky"].lights.size(), 2u);
    type("star");
    EXPECT_EQ(editor.inspector.selectedLightName, "star");
    EXPECT_EQ(editor.library.presetMap["sky"].lights.count("star"), 1u);
    EXPECT_EQ(editor.library.presetMap["sky"].lights.count("sun"), 0u);
}

// Drags the control of editor row `row` (0 is "Name") by `dx` pixels over a few frames.
void dragRow(Editor& editor, int row, float dx) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float titleBar = ImGui::GetFontSize() + style.FramePadding.y * 2;
    const float y = titleBar + style.WindowPadding.y + ImGui::GetFrameHeightWithSpacing() * static_cast<float>(row) +
                    ImGui::GetFrameHeight() / 2;
    editor.cursor = float2(60, y);
    // Half a second of frames first, so two drags on one row are no double click (which would
    // turn the drag into a text field).
    for (int idle = 0; idle < 30; ++idle) editor.frame(true);
    editor.frames.setButton(0, true);
    editor.frame(true);
    for (int step = 1; step <= 10; ++step) {
        editor.cursor = float2(60 + dx * static_cast<float>(step) / 10.0f, y);
        editor.frame(true);
    }
    editor.frames.setButton(0, false);
    editor.frame(true);
}

TEST(LightInspector, DragsStopAtTheirRangesAndFalloffAtTheMaximum) {
    Editor editor;
    interop::PointLight light;
    light.spotMaxCosine = 0.5f;
    light.spotFalloffCosine = 0.2f;
    light.flickerIntensity = 0.5f;
    light.attenuationExponent = 1.0f;
    editor.library.presetMap["sky"].lights["sun"] = {light, true};
    editor.inspector.selectedPresetName = "sky";
    editor.inspector.selectedLightName = "sun";
    const auto& d = editor.library.presetMap["sky"].lights["sun"].description;
    editor.frame(true); // the window's first frames lay it out
    editor.frame(true);
    dragRow(editor, 11, 300.0f); // "Flicker intensity", 0.01 per pixel, 0 to 1
    EXPECT_FLOAT_EQ(d.flickerIntensity, 1.0f);
    dragRow(editor, 11, -300.0f);
    EXPECT_FLOAT_EQ(d.flickerIntensity, 0.0f);
    dragRow(editor, 7, 300.0f); // "Spot falloff cosine" stops at the maximum
    EXPECT_FLOAT_EQ(d.spotFalloffCosine, 0.5f);
    dragRow(editor, 6, -100.0f); // lowering "Spot maximum cosine" pulls the falloff down with it
    EXPECT_LT(d.spotMaxCosine, 0.5f);
    EXPECT_FLOAT_EQ(d.spotFalloffCosine, d.spotMaxCosine);
    dragRow(editor, 4, -700.0f); // "Attenuation radius", 1 per pixel, stops at 0
    EXPECT_FLOAT_EQ(d.attenuationRadius, 0.0f);
}

TEST(LightInspector, NewLightButtonsAndMarkerClickSkipTheHandleOnce) {
    Editor editor;
    editor.library.presetMap["sky"] = {};
    // Open the preset's header: click on it.
    editor.frame(false);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float headerY = ImGui::GetFontSize() + style.FramePadding.y * 2 + style.WindowPadding.y + 8;
    editor.cursor = float2(150, headerY);
    editor.frames.setButton(0, true);
    editor.frame(false);
    editor.frames.setButton(0, false);
    editor.frame(false);
    // Press "New##light" three times: it is the last row, found through the logged texts' order.
    auto& lights = editor.library.presetMap["sky"].lights;
    for (int i = 0; i < 3; ++i) {
        const std::string before = editor.inspector.selectedLightName;
        // The button follows the header and one row per light.
        const float rowHeight = ImGui::GetFrameHeightWithSpacing();
        editor.cursor = float2(style.WindowPadding.x + ImGui::GetStyle().IndentSpacing + 10,
                               headerY + rowHeight * static_cast<float>(1 + lights.size()));
        editor.frames.setButton(0, true);
        editor.frame(false);
        editor.frames.setButton(0, false);
        editor.frame(false);
    }
    ASSERT_EQ(lights.size(), 3u);
    EXPECT_EQ(lights.count("point_01") + lights.count("point_02") + lights.count("point_03"), 3u);
    EXPECT_EQ(editor.inspector.selectedLightName, "point_03");

    // A marker click: move point_02 in front of the camera and click where it projects.
    lights["point_02"].description.position = {0, 0, 0};
    lights["point_01"].description.position = {100, 100, 100};
    lights["point_03"].description.position = {-100, 100, 100};
    editor.cursor = float2(kWidth / 2, kHeight / 2);
    editor.clicked = true;
    editor.frame(false);
    editor.clicked = false;
    EXPECT_EQ(editor.inspector.selectedLightName, "point_02");
    EXPECT_TRUE(editor.inspector.skipGizmoOnce);
    const auto handleLines = [&] {
        size_t n = 0;
        for (const auto& p : editor.overlay.drawn) n += p.kind == Overlay3D::Kind::Line && p.radius == 3.0f;
        return n;
    };
    editor.frame(true);
    EXPECT_EQ(handleLines(), 0u);
    EXPECT_FALSE(editor.inspector.skipGizmoOnce);
    editor.frame(true);
    EXPECT_EQ(handleLines(), 3u);
}

// The translation handle ("GizmoPosition", world axes) of a light right of the editor's window,
// 10 units in front of the camera. A press on the projected tip of an arrow and a drag of the
// cursor moves the light along that arrow's axis by the world size of the dragged pixels at the
// light's depth; a press without movement moves nothing; the other axes never change, even when
// the cursor strays off the axis; a press beside the arrows grabs nothing.
TEST(LightInspector, DraggingAnArrowOfTheHandleMovesTheLightAlongItsAxis) {
    struct Case {
        const char* name;
        int axis;      // the arrow pressed (0 x, 1 y), -1: a press beside them
        float2 drag;   // screen pixels, y down
        float pixels;  // the expected move along the axis, in screen pixels (up is +y)
        bool exact;    // the cursor stays on the axis' screen line
    };
    const Case cases[] = {
        {"x arrow, 40 px right", 0, {40, 0}, 40, true},
        {"x arrow, 40 px left", 0, {-40, 0}, -40, true},
        {"x arrow, no movement", 0, {0, 0}, 0, true},
        {"x arrow, 40 px right drifting 25 px down", 0, {40, 25}, 40, false},
        {"y arrow, 40 px up", 1, {0, -40}, 40, true},
        {"beside the arrows", -1, {40, 0}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor;
        interop::PointLight light;
        light.position = {5, 0, 0};
        editor.library.presetMap["sky"].lights["sun"] = {light, true};
        editor.inspector.selectedPresetName = "sky";
        editor.inspector.selectedLightName = "sun";
        const interop::float3& moved = editor.library.presetMap["sky"].lights["sun"].description.position;
        editor.frame(true);
        const float3 at(5, 0, 0);
        const float length = editor.overlay.pixelsToWorldSize(at, 0.1f * kHeight);
        float2 start;
        if (c.axis < 0) {
            ASSERT_TRUE(editor.overlay.project(at + float3(length, length, 0) * 0.7f, start));
        } else {
            ASSERT_TRUE(editor.overlay.project(at + (c.axis == 0 ? float3(length, 0, 0) : float3(0, length, 0)), start));
        }
        // Over the tip, then the press, five steps of the drag and the release.
        editor.cursor = start;
        editor.frame(true);
        editor.clicked = true;
        editor.down = true;
        editor.frame(true);
        editor.clicked = false;
        EXPECT_EQ(editor.overlay.heldHandle() != 0, c.axis >= 0);
        for (int step = 1; step <= 5; ++step) {
            editor.cursor = start + c.drag * (float(step) / 5.0f);
            editor.frame(true);
        }
        editor.down = false;
        editor.frame(true);
        EXPECT_EQ(editor.overlay.heldHandle(), 0u);
        // Moving the cursor after the release moves nothing.
        editor.cursor = start;
        editor.frame(true);

        const float expected = editor.overlay.pixelsToWorldSize(at, c.pixels);
        const float along = c.axis == 1 ? moved.y : moved.x;
        if (c.exact) {
            EXPECT_NEAR(along - (c.axis == 1 ? 0.0f : 5.0f), expected, 1e-4f);
        } else {
            EXPECT_GT(along - 5.0f, 0.5f * expected);
            EXPECT_LT(along - 5.0f, 1.5f * expected);
        }
        if (c.axis == 1) {
            EXPECT_EQ(moved.x, 5.0f);
        } else {
            EXPECT_EQ(moved.y, 0.0f);
        }
        EXPECT_EQ(moved.z, 0.0f);
        if (c.pixels == 0.0f) {
            EXPECT_EQ(moved.x, 5.0f);
            EXPECT_EQ(moved.y, 0.0f);
        }
    }
}

// While an arrow is held it is drawn highlighted; another arrow's lines keep their axis colour.
TEST(LightInspector, TheHeldArrowIsDrawnHighlighted) {
    Editor editor;
    editor.library.presetMap["sky"].lights["sun"] = {interop::PointLight{}, true};
    editor.inspector.selectedPresetName = "sky";
    editor.inspector.selectedLightName = "sun";
    editor.library.presetMap["sky"].lights["sun"].description.position = {5, 0, 0};
    editor.frame(true);
    float2 tip;
    ASSERT_TRUE(editor.overlay.project(float3(5, 0, 0) + float3(editor.overlay.pixelsToWorldSize(float3(5, 0, 0), 60), 0, 0), tip));
    editor.cursor = tip;
    editor.clicked = editor.down = true;
    editor.frame(true);
    editor.clicked = false;
    editor.frame(true);
    std::vector<float4> arrows;
    for (const Overlay3D::Primitive& p : editor.overlay.drawn) {
        if (p.kind == Overlay3D::Kind::Line && p.radius == Overlay3D::kHandleWidth) arrows.push_back(p.colour);
    }
    ASSERT_EQ(arrows.size(), 3u);
    EXPECT_EQ(editor.overlay.heldAxis(), 0);
    EXPECT_TRUE(arrows[0].x == 1.0f && arrows[0].y == 1.0f && arrows[0].z == 0.0f); // yellow
    EXPECT_TRUE(arrows[1].x == 0.0f && arrows[1].y == 1.0f && arrows[1].z == 0.0f);
    EXPECT_TRUE(arrows[2].x == 0.0f && arrows[2].y == 0.0f && arrows[2].z == 1.0f);
}

} // namespace
