// The Debugger tab's details over the workload the interpreter records from the synthetic
// graphics task (a depth clear, a lit textured cube, HUD rectangles and two sprite
// backgrounds): Dear ImGui frames of the real `inspect`, its headers opened through ImGui's own
// open state, the texts read back from ImGui's log and the buttons clicked with the mouse.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "display_list_task.h"
#include "imgui_frame.h"
#include "zentro/framebuffers/framebuffer_manager.h"
#include "zentro/shaders/raster_shader.h"
#include "zentro/tools/debugger_inspector.h"
#include "zentro/tools/file_dialog.h"
#include "zentro/tools/frame_views.h"
#include "zentro/tools/replacement_editor.h"
#include "zentro/base/draw_status.h"

namespace {

using namespace Zentro;
using zentro_test::ImGuiFrames;

// The task recorded and handed over by its full sync.
struct Game : zentro_test::Console {
    UserConfiguration user;
    PresentQueue presents;

    Game() {
        State::External external = state.ext;
        external.userConfig = &user;
        external.presentQueue = &presents;
        state.setup(external);
        zentro_test::task::writeTask(*this, 0xFF8040FF, true);
        run(zentro_test::task::kList);
        queue.threadAdvanceBarrier();
    }
    Workload& handedOver() { return queue.workloads[state.lastFullSyncWorkload]; }
};

// Answers the save dialog from a script; an exhausted script is a cancelled dialog.
class ScriptedDialogs final : public FileDialogLayer {
public:
    std::string pickFolder() override { return next(); }
    std::string openFile(const std::vector<FileFilter>& filters) override { return next(filters); }
    std::string saveFile(const std::vector<FileFilter>& filters) override { return next(filters); }
    std::string next(const std::vector<FileFilter>& filters = {}) {
        filterLists.push_back(filters);
        if (answers.empty()) return "";
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<std::string> answers;
    std::vector<std::vector<FileFilter>> filterLists;
};

ImGuiID idOf(ImGuiID seed, int n) { return ImHashData(&n, sizeof(n), seed); }
ImGuiID idOf(ImGuiID seed, const char* label) { return ImHashStr(label, 0, seed); }

// The "Debugger" tab in a window tall enough that nothing is clipped or scrolled.
struct Tab {
    static constexpr float kWidth = 1600.0f, kHeight = 16000.0f;
    Game game;
    ImGuiFrames frames{kWidth, kHeight};
    DebuggerInspector inspector;
    VI vi;
    DrawCallKey key;
    bool createPreset = false;
    FramebufferManager framebuffers;
    std::function<void()> draw = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
        ImGui::Begin("Game editor");
        ImGuiFrames::logWindow();
        inspector.inspect(vi, game.handedOver(), &framebuffers, nullptr, key, createPreset);
        ImGui::End();
    };

    Tab() { frames.frame(draw); }
    Workload& work() { return game.handedOver(); }
    static ImGuiWindow* child() { return ImGuiFrames::window("##debugger"); }
    // The ID stack of a pair, projection and call inside the tab.
    static ImGuiID pairId(int i) { return idOf(child()->ID, i); }
    static ImGuiID callId(int i, int j, int k) { return idOf(idOf(pairId(i), j), k); }
    // Opens the call's pair, projection and header through a pending selection.
    void select(uint32_t i, uint32_t j, uint32_t k) {
        inspector.selectedCall = {i, j, k};
        inspector.selectionPending = true;
        frames.frame(draw);
    }
    static void open(ImGuiID id) { child()->StateStorage.SetInt(id, 1); }
    std::vector<std::string> lines() { return frames.loggedFrame(draw); }
    // Clicks an item of the tab with the mouse, looking for it down a column.
    bool click(ImGuiID id, float x) {
        for (float y = 2.0f; y < kHeight; y += 4.0f) {
            frames.setMouse(x, y);
            frames.frame(draw);
            if (GImGui->HoveredId == id) {
                frames.setButton(0, true);
                frames.frame(draw);
                frames.setButton(0, false);
                frames.frame(draw);
                return true;
            }
        }
        return false;
    }
};

// The lines that follow `first` (itself included), `count` of them; empty when it is missing.
std::vector<std::string> after(const std::vector<std::string>& lines, const std::string& first, size_t count) {
    const auto at = std::find(lines.begin(), lines.end(), first);
    if (at == lines.end() || size_t(lines.end() - at) < count) return {};
    return {at, at + count};
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The cube's call: what the interpreter recorded for it, line by line.
TEST(DebuggerDetails, TheCubesCallShowsItsRecordedPairViewportVerticesMatricesLoadsTileAndModes) {
    Tab t;
    t.select(1, 1, 0);
    const ImGuiID call = Tab::callId(1, 1, 0);
    for (const char* node : {"Vertex contents", "Min/Max model matrix", "Combine", "Other mode low", "Other mode high",
                             "Geometry mode"}) {
        Tab::open(idOf(call, node));
    }
    Tab::open(idOf(idOf(call, 0), "Load operation"));
    Tab::open(idOf(idOf(call, 1), "Load operation"));
    Tab::open(idOf(idOf(call, 0), "Texture tile"));
    const std::vector<std::string> lines = t.lines();
    const DrawCall& d = t.work().fbPairs[1].projections[1].gameCalls[0].callDesc;

    // The pair: the frame's colour image (16-bit, 320 wide) over the cleared depth image.
    EXPECT_EQ(after(lines, "Flush Reason: All display lists were processed.", 12),
              (std::vector<std::string>{"Flush Reason: All display lists were processed.", "Color:",
                                        "Address: 1048576 / 0x100000", "Color format: G_IM_FMT_RGBA",
                                        "Pixel size: G_IM_SIZ_16b", "Width: 320", "Depth:",
                                        "Address: 1310720 / 0x140000", "Read: 1", "Write: 1",
                                        "Draw Color Area: 0 0 1280 960", "Draw Depth Area: 426 266 856 696"}));
    // The viewport of halves (640, 480, 511) twice: scale and translate 160, 120, 511/1024, clip
    // ratios 2, 2, -2, -2, so its sides lie at 160 -+ 320 and 120 -+ 240 pixels.
    EXPECT_EQ(after(lines, "Viewport Scale: 160.000000 120.000000 0.499023", 4),
              (std::vector<std::string>{"Viewport Scale: 160.000000 120.000000 0.499023",
                                        "Viewport Translate: 160.000000 120.000000 0.499023",
                                        "Viewport Clip Ratios: 2 2 -2 -2", "Viewport Rect: -640 -480 1920 1440"}));
    EXPECT_EQ(after(lines, "Merged projection (RSP):", 5),
              (std::vector<std::string>{"Merged projection (RSP):", "1.000000 0.000000 0.000000 0.000000",
                                        "0.000000 1.332993 0.000000 0.000000", "0.000000 0.000000 -1.000000 -1.000000",
                                        "0.000000 0.000000 -20.000000 0.000000"}));

    // The changed attributes in attribute order.
    std::vector<std::string> changed = {"Draw Attributes Changed"};
    for (uint32_t a = 0; a < 28; ++a) {
        if ((d.changedAttributes & (1u << a)) != 0) changed.push_back(drawAttributeName(DrawAttribute(a)));
    }
    ASSERT_GT(changed.size(), 1u);
    EXPECT_EQ(after(lines, "Draw Attributes Changed", changed.size()), changed);

    // Every face index of the twelve triangles: the list's vertex order, and each corner's place
    // and texture coordinate ((x + 1) x 16 texels at half scale).
    const int order[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                           2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    EXPECT_TRUE(has(lines, "Triangle count: 12"));
    const std::vector<std::string> vertices = after(lines, "> Vertex contents", 37);
    ASSERT_EQ(vertices.size(), 37u);
    for (int p = 0; p < 36; ++p) {
        const int v = order[p], x = (v & 1) ? 1 : -1, y = (v & 2) ? 1 : -1, z = (v & 4) ? 1 : -1;
        char prefix[128];
        std::snprintf(prefix, sizeof(prefix), "#%d: INDEX %d POS %0.2f %0.2f %0.2f TC %0.2f %0.2f NORM/COL ", p, v,
                      double(x), double(y), double(z), (x + 1) * 8.0, (y + 1) * 8.0);
        EXPECT_EQ(vertices[p + 1].rfind(prefix, 0), 0u) << vertices[p + 1];
        EXPECT_NE(vertices[p + 1].find(" VIEWPROJ 1 WORLD 1 FOG 0 LIGHT 0/2 LOOKAT 0 POS_TF "), std::string::npos);
    }
    EXPECT_TRUE(has(lines, "> Min/Max model matrix: 1/1"));
    EXPECT_EQ(after(lines, "Max matrix segmented address: 0x00001000", 9),
              (std::vector<std::string>{
                  "Max matrix segmented address: 0x00001000", "Max matrix physical address: 0x00001000",
                  "Max matrix group:",
                  "0xFFFFFFFF (POS 2 ROT 2 SCA 2 SKEW 2 PERSP 2 VERT 0 TC 0 TILE 2 LOOKAT 2 ORDER 1 ASPECT 0 EDIT 0)",
                  "Max matrix:", "100.000000 0.000000 0.000000 0.000000", "0.000000 100.000000 0.000000 0.000000",
                  "0.000000 0.000000 100.000000 0.000000", "0.000000 0.000000 -400.000000 1.000000"}));

    // The palette's TLUT load of 16 entries and the texture's block load of 256 texels.
    EXPECT_EQ(after(lines, "> Load operation #0:", 6),
              (std::vector<std::string>{"> Load operation #0:", "Texture", "Address: 0x00181000",
                                        "Color format: G_IM_FMT_RGBA", "Pixel size: G_IM_SIZ_16b", "Width: 1"}));
    EXPECT_EQ(after(lines, "Type: TLUT", 6),
              (std::vector<std::string>{"Type: TLUT", "Tile #7", "Upper left S 0 (0.00)", "Upper left T 0 (0.00)",
                                        "Lower right S 60 (15.00)", "Lower right T 0 (0.00)"}));
    EXPECT_EQ(after(lines, "> Load operation #1:", 4),
              (std::vector<std::string>{"> Load operation #1:", "Texture", "Address: 0x00180000",
                                        "Color format: G_IM_FMT_CI"}));
    EXPECT_EQ(after(lines, "Type: Block", 6),
              (std::vector<std::string>{"Type: Block", "Tile #7", "Upper left S 0 (0.00)", "Upper left T 0 (0.00)",
                                        "Lower right S 255 (63.75)", "DXT 0"}));
    // The drawn tile: CI4, 32 x 32 with masks 5, sampled from 0 to 16 at half scale.
    const DrawCallTile& tile = t.work().drawData.callTiles[d.tileIndex];
    EXPECT_EQ(after(lines, "> Texture tile #0:", 22),
              (std::vector<std::string>{"> Texture tile #0:", "Addressing S G_TX_WRAP", "Addressing T G_TX_WRAP",
                                        "Mask S 5", "Mask T 5", "Shift S 0", "Shift T 0", "Upper left S 0 (0.00)",
                                        "Upper left T 0 (0.00)", "Lower right S 124 (31.00)",
                                        "Lower right T 124 (31.00)", "Color format: G_IM_FMT_CI",
                                        "Pixel size: G_IM_SIZ_4b", "Line 2", "TMEM 0", "Palette 0",
                                        "Sample Width 32", "Sample Height 32", "Min Texcoord: 0 0",
                                        "Max Texcoord: 16 16",
                                        "Hash: 0x" + ReplacementEditor::hashText(tile.tmemHashOrID) +
                                            " [ Replace ] [ Copy hash ]",
                                        "[ Dump TMEM ]"}));

    // The modes: texture times shade, depth compared and written, an RGBA16 palette, lit and
    // back-face culled, flat shaded.
    EXPECT_TRUE(has(lines, "Color: (C_TEXEL0(1) - C_ZERO(15)) * C_SHADE(4) + C_ZERO(7)"));
    EXPECT_TRUE(has(lines, "Alpha: (A_ZERO(7) - A_ZERO(7)) * A_ZERO(7) + A_TEXEL0(1)"));
    EXPECT_EQ(after(lines, "> Other mode low: 48", 12),
              (std::vector<std::string>{"> Other mode low: 48", "Alpha compare: G_AC_NONE",
                                        "Coverage destination: CVG_DST_CLAMP", "Coverage multiply alpha: 0",
                                        "Alpha coverage select: 0", "Color on coverage: 0",
                                        "Anti-aliasing enabled: 0", "Z source: G_ZS_PIXEL", "Z compare: 1",
                                        "Z update: 1", "Z mode: ZMODE_OPA", "Force blender: 0"}));
    EXPECT_TRUE(has(lines, "Texture LUT: G_TT_RGBA16"));
    EXPECT_EQ(after(lines, "> Geometry mode: " + std::to_string(d.geometryMode), 9),
              (std::vector<std::string>{"> Geometry mode: " + std::to_string(d.geometryMode), "Lighting: 1",
                                        "Point lighting: 0", "Texture gen: 0", "Texture gen linear: 0", "Fog: 0",
                                        "Cull flags: 1024", "Shading: 0", "Shading smooth: 0"}));
    EXPECT_TRUE(has(lines, "Scissor: 0 0 1280 960"));
    EXPECT_TRUE(has(lines, "[ Dump Pixel Shader ]"));
    EXPECT_TRUE(has(lines, "[ Dump Vertex Shader ]"));
}

// The HUD's rectangles: the fill rectangle's colour from its 5-5-5-1 fill word, the textured
// one's rectangle and steps, and the rectangle-triangle vertices of each.
TEST(DebuggerDetails, RectangleCallsShowTheirRectangleStepsFillColourAndTriangles) {
    Tab t;
    t.select(1, 2, 0);
    Tab::open(idOf(Tab::callId(1, 2, 0), "Triangle contents"));
    const std::vector<std::string> fill = t.lines();
    const GameCall& fillCall = t.work().fbPairs[1].projections[2].gameCalls[0];
    EXPECT_TRUE(has(fill, "Rect: 40 40 203 83 (10.00 10.00 50.75 20.75)"));
    // 0x07C1: green 31, coverage 1.
    EXPECT_TRUE(has(fill, "Fill color: 0.000000 1.000000 0.000000 1.000000"));
    const std::vector<std::string> triangles = after(fill, "> Triangle contents", 7);
    ASSERT_EQ(triangles.size(), 7u);
    const DrawData& data = t.work().drawData;
    for (uint32_t v = 0; v < 6; ++v) {
        const uint32_t p = fillCall.rawIndexStart + v;
        char line[256];
        std::snprintf(line, sizeof(line), "#%u: POS %0.3f %0.3f %0.3f %0.3f TC %0.3f %0.3f COL %0.3f %0.3f %0.3f %0.3f",
                      p, data.rectPositions[p * 4], data.rectPositions[p * 4 + 1], data.rectPositions[p * 4 + 2],
                      data.rectPositions[p * 4 + 3], data.rectTexcoords[p * 2], data.rectTexcoords[p * 2 + 1],
                      data.rectColors[p * 4], data.rectColors[p * 4 + 1], data.rectColors[p * 4 + 2],
                      data.rectColors[p * 4 + 3]);
        EXPECT_EQ(triangles[v + 1], line);
    }
    EXPECT_FALSE(has(fill, "Face Indices Start: 0"));

    t.select(1, 2, 1);
    const std::vector<std::string> textured = t.lines();
    EXPECT_EQ(after(textured, "Rect: 40 100 168 228 (10.00 25.00 42.00 57.00)", 5),
              (std::vector<std::string>{"Rect: 40 100 168 228 (10.00 25.00 42.00 57.00)", "Dsdx: 1024 (1.000000)",
                                        "Dtdy: 1024 (1.000000)", "Triangle count: 2", "> Triangle contents"}));
}

} // namespace
