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
#include "zentro/base/draw_status.h"
#include "zentro/config/renderer_constants.h"
#include "zentro/framebuffers/framebuffer_manager.h"
#include "zentro/shaders/raster_shader.h"
#include "zentro/tools/debugger_inspector.h"
#include "zentro/tools/file_dialog.h"
#include "zentro/tools/frame_views.h"
#include "zentro/tools/replacement_editor.h"

namespace {

using namespace Zentro;
using zentro_test::ImGuiFrames;

// A frame recorded and handed over by its full sync.
struct Recorded : zentro_test::Console {
    UserConfiguration user;
    PresentQueue presents;

    Recorded() {
        State::External external = state.ext;
        external.userConfig = &user;
        external.presentQueue = &presents;
        state.setup(external);
    }
    Workload& handedOver() { return queue.workloads[state.lastFullSyncWorkload]; }
    void record(uint32_t list) {
        run(list);
        queue.threadAdvanceBarrier();
    }
};

// The synthetic graphics task.
struct Game : Recorded {
    Game() {
        zentro_test::task::writeTask(*this, 0xFF8040FF, true);
        record(zentro_test::task::kList);
    }
};

// A 64 x 32 image filled red, then a texture rectangle whose texture is loaded from columns 8 to
// 39 and rows 4 to 19 of that image.
struct CopyGame : Recorded {
    CopyGame() {
        using namespace quorix_test::dl::rdpcmd;
        namespace ex2 = quorix_test::dl::f3dex2;
        identify("F3DEX2_FIFO_2_08");
        quorix_test::dl::Writer w = writer(0x10000);
        w.put({ex2::segment(1, 0), setColorImage(0, 2, 64, 0x200000), setScissor(0, 0, 0, 256, 128),
               setOtherMode(0x300000, 0), setFillColor(0xF801F801), fillRect(0, 0, 252, 124), pipeSync(),
               setColorImage(0, 2, 320, 0x100000), setScissor(0, 0, 0, 1280, 960), setOtherMode(0x200000, 0),
               setCombine(0xFCFFFF, 0xFFFCF279), setTextureImage(0, 2, 64, 0x200000), setTile(0, 2, 8, 0, 7),
               loadTile(7, 8 << 2, 4 << 2, 39 << 2, 19 << 2), setTile(0, 2, 8, 0, 0),
               setTileSize(0, 8 << 2, 4 << 2, 39 << 2, 19 << 2)});
        w.put(texRect(40, 40, 164, 100, 0, 8 << 5, 4 << 5, 4096, 1024));
        w.put({quorix_test::dl::op(0xE9), ex2::endDl()});
        record(0x10000);
    }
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
template <typename Frame>
struct TabOf {
    static constexpr float kWidth = 1600.0f, kHeight = 16000.0f;
    Frame game;
    ImGuiFrames frames{kWidth, kHeight};
    DebuggerInspector inspector;
    VI vi;
    DrawCallKey key;
    bool createPreset = false;
    FramebufferManager framebuffers;
    const FramebufferManager* manager = &framebuffers; // the tile copies the tab looks up
    std::function<void()> draw = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
        ImGui::Begin("Game editor");
        ImGuiFrames::logWindow();
        inspector.inspect(vi, game.handedOver(), manager, nullptr, key, createPreset);
        ImGui::End();
    };

    TabOf() { frames.frame(draw); }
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
    // Moves the mouse down a column until ImGui reports the item hovered.
    bool hover(ImGuiID id, float x) {
        for (float y = 2.0f; y < kHeight; y += 4.0f) {
            frames.setMouse(x, y);
            frames.frame(draw);
            if (GImGui->HoveredId == id) return true;
        }
        return false;
    }
    // Clicks an item of the tab with the mouse, looking for it down a column.
    bool click(ImGuiID id, float x) {
        if (!hover(id, x)) return false;
        frames.setButton(0, true);
        frames.frame(draw);
        frames.setButton(0, false);
        frames.frame(draw);
        return true;
    }
};

using Tab = TabOf<Game>;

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

    // A call that changed no attribute has no "Draw Attributes Changed" list.
    const Projection& strips = t.work().fbPairs[1].projections[2];
    uint32_t unchanged = strips.gameCallCount;
    for (uint32_t k = 0; k < strips.gameCallCount; ++k) {
        if (strips.gameCalls[k].callDesc.changedAttributes == 0) unchanged = k;
    }
    ASSERT_LT(unchanged, strips.gameCallCount);
    t.select(1, 2, unchanged);
    const std::vector<std::string> quiet = t.lines();
    EXPECT_TRUE(has(quiet, "[ Create draw call mod ]"));
    EXPECT_FALSE(has(quiet, "Draw Attributes Changed"));
}

// The VI header over two register sets: every field decoded from its bits.
TEST(DebuggerDetails, TheVISectionDecodesEveryRegister) {
    struct Case {
        const char* name;
        VI vi;
        std::vector<std::string> expected;
    };
    VI sixteen;
    sixteen.status = 0x0000310E; // 16-bit, gamma dither and correction, fetch-if-needed, pixel advance 3
    sixteen.origin = 0x100280;
    sixteen.width = 320;
    sixteen.intr = 2;
    sixteen.current = 511;
    sixteen.burst = 0x03E52239;
    sixteen.vSync = 525;
    sixteen.hSync = (21u << 16) | 3093u;
    sixteen.leap = (3093u << 16) | 3093u;
    sixteen.hStart = (108u << 16) | 748u;
    sixteen.vStart = (37u << 16) | 511u;
    sixteen.vBurst = 0x000E0204;
    sixteen.xScale = 0x200;
    sixteen.yScale = 0x400;
    VI thirtyTwo;
    thirtyTwo.status = 0x0001F3F3; // 32-bit, every switch, anti-aliasing 3, pixel advance 15, dither filter
    thirtyTwo.xScale = (0x100u << 16) | 0x800u;
    thirtyTwo.yScale = (0x200u << 16) | 0x200u;
    const auto common = [](const VI& vi) {
        char origin[64];
        std::snprintf(origin, sizeof(origin), "Origin: %u / 0x%X", vi.origin, vi.origin);
        return std::string(origin);
    };
    const Case cases[] = {
        {"16-bit",
         sixteen,
         {"Status:", "Type: 16_BIT", "Gamma Dither Enable: 1", "Gamma Correction Enable: 1", "Divot Enable: 0",
          "V Bus Clock Enable: 0", "Serrate: 0", "Test Mode: 0", "Anti-Aliasing Mode: RESAMP_FETCH_IF_NEEDED",
          "Reserved: 0", "Diagnostics: 0", "Pixel Advance: 3", "Dither Filter: 0", common(sixteen), "Width: 320",
          "Intr: 2", "V Current Line: 511", "Burst:", "H Sync Width: 57", "Color Width: 34", "V Sync Width: 5",
          "Color Start: 62", "V Sync: 525", "H Sync:", "H Sync: 3093", "Leap: 21", "Leap:", "Leap A: 3093",
          "Leap B: 3093", "H Region:", "H Start: 108", "H End: 748", "V Region:", "V Start: 37", "V End: 511",
          "V Burst:", "H Sync Width: 4", "Color Width: 2", "V Sync Width: 14", "Color Start: 0", "X Transform:",
          "X Scale: " + std::to_string(sixteen.xScaleFloat()), "X Offset: " + std::to_string(sixteen.xOffsetFloat()),
          "Y Transform:", "Y Scale: " + std::to_string(sixteen.yScaleFloat()),
          "Y Offset: " + std::to_string(sixteen.yOffsetFloat())}},
        {"32-bit",
         thirtyTwo,
         {"Status:", "Type: TYPE_32_BIT", "Gamma Dither Enable: 0", "Gamma Correction Enable: 0", "Divot Enable: 1",
          "V Bus Clock Enable: 1", "Serrate: 1", "Test Mode: 1", "Anti-Aliasing Mode: Unknown", "Reserved: 0",
          "Diagnostics: 0", "Pixel Advance: 15", "Dither Filter: 1", common(thirtyTwo), "Width: 0", "Intr: 0",
          "V Current Line: 0", "Burst:", "H Sync Width: 0", "Color Width: 0", "V Sync Width: 0", "Color Start: 0",
          "V Sync: 0", "H Sync:", "H Sync: 0", "Leap: 0", "Leap:", "Leap A: 0", "Leap B: 0", "H Region:",
          "H Start: 0", "H End: 0", "V Region:", "V Start: 0", "V End: 0", "V Burst:", "H Sync Width: 0",
          "Color Width: 0", "V Sync Width: 0", "Color Start: 0", "X Transform:",
          "X Scale: " + std::to_string(thirtyTwo.xScaleFloat()),
          "X Offset: " + std::to_string(thirtyTwo.xOffsetFloat()), "Y Transform:",
          "Y Scale: " + std::to_string(thirtyTwo.yScaleFloat()),
          "Y Offset: " + std::to_string(thirtyTwo.yOffsetFloat())}},
    };
    Tab t;
    Tab::open(idOf(Tab::child()->ID, "VI"));
    for (const Case& c : cases) {
        t.vi = c.vi;
        EXPECT_EQ(after(t.lines(), "Status:", c.expected.size()), c.expected) << c.name;
    }
}

// The frame's lists: the recorded lights and sprite commands, and fog, look-at and vertex
// modifications added to the recorded draw data; each header only while its list has entries.
TEST(DebuggerDetails, TheFrameListsShowEveryEntry) {
    Tab t;
    const ImGuiID tab = Tab::child()->ID;
    {
        const std::vector<std::string> lines = t.lines();
        for (const char* empty : {"### Warnings ###", "### Fog ###", "### LookAt ###", "### Modify ###"}) {
            EXPECT_FALSE(has(lines, empty)) << empty;
        }
    }
    DrawData& data = t.work().drawData;
    data.rspFog.push_back({2.5f, -0.5f});
    data.rspFog.push_back({-1.0f, 128.0f});
    data.rspLookAt.push_back({{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, -1.0f}});
    data.modifyPositions.insert(data.modifyPositions.end(), {(3u << 1) | 1u, 77u, 5u << 1, 0x12345678u});
    for (const char* header : {"Lights", "Fog", "LookAt", "Modify", "S2D Commands"}) Tab::open(idOf(tab, header));
    Tab::open(idOf(idOf(tab, 1), "Command #1"));
    const std::vector<std::string> lines = t.lines();
    EXPECT_EQ(after(lines, "### Lights ###", 3),
              (std::vector<std::string>{
                  "### Lights ###",
                  "Light #0: DirPos 40.000000 80.000000 100.000000 COL 1.000000 0.941176 0.784314 COLC 1.000000 "
                  "0.941176 0.784314 KC 0 KL 0 KQ 0",
                  "Light #1: DirPos 0.000000 0.000000 0.000000 COL 0.156863 0.156863 0.235294 COLC 0.156863 0.156863 "
                  "0.235294 KC 0 KL 0 KQ 0"}));
    EXPECT_EQ(after(lines, "### Fog ###", 3),
              (std::vector<std::string>{"### Fog ###", "Fog #0: Mul 2.500000 Offset -0.500000",
                                        "Fog #1: Mul -1.000000 Offset 128.000000"}));
    EXPECT_EQ(after(lines, "### LookAt ###", 2),
              (std::vector<std::string>{"### LookAt ###",
                                        "LookAt #0: X 0.000000 1.000000 0.000000 Y 1.000000 0.000000 -1.000000"}));
    EXPECT_EQ(after(lines, "### Modify ###", 3),
              (std::vector<std::string>{"### Modify ###", "Modify Z #3: 77 (Raw value)",
                                        "Modify XY #5: 305419896 (Raw value)"}));
    // The two backgrounds; the second one's header is open on its texture's replacement editor.
    ASSERT_EQ(t.work().spriteCommands.size(), 2u);
    EXPECT_EQ(after(lines, "### S2D Commands ###", 4),
              (std::vector<std::string>{"### S2D Commands ###", "### Command #0 ###", "### Command #1 ###",
                                        "Hash: 0x" + ReplacementEditor::hashText(t.work().spriteCommands[1].id) +
                                            " [ Replace ] [ Copy hash ]"}));
    // Hovering a command's header highlights the calls it drew, and only those; hovering the
    // section's header highlights the calls of both.
    const auto highlighted = [&] {
        std::vector<uint32_t> calls;
        const Projection& projection = t.work().fbPairs[1].projections[2];
        for (uint32_t k = 0; k < projection.gameCallCount; ++k) {
            if (projection.gameCalls[k].fillColorOverride == HoverHighlightColor) calls.push_back(k);
        }
        return calls;
    };
    std::vector<uint32_t> expected;
    for (const SpriteCommand& command : t.work().spriteCommands) {
        ASSERT_EQ(command.fbPairIndex, 1u);
        ASSERT_EQ(command.projectionIndex, 2u);
        for (uint32_t c = 0; c < command.callCount; ++c) expected.push_back(command.gameCallIndex + c);
    }
    const SpriteCommand& second = t.work().spriteCommands[1];
    ASSERT_GT(second.callCount, 0u);
    ASSERT_TRUE(t.hover(idOf(idOf(tab, 1), "Command #1"), 60.0f));
    std::vector<uint32_t> secondCalls;
    for (uint32_t c = 0; c < second.callCount; ++c) secondCalls.push_back(second.gameCallIndex + c);
    EXPECT_EQ(highlighted(), secondCalls);
    ASSERT_TRUE(t.hover(idOf(tab, "S2D Commands"), 60.0f));
    EXPECT_EQ(highlighted(), expected);

    // Sections come in their order.
    const auto position = [&](const char* header) { return std::find(lines.begin(), lines.end(), header); };
    EXPECT_LT(position("### VI ###"), position("### S2D Commands ###"));
    EXPECT_LT(position("### S2D Commands ###"), position("### Fog ###"));
    EXPECT_LT(position("### Fog ###"), position("### Lights ###"));
    EXPECT_LT(position("### Lights ###"), position("### LookAt ###"));
    EXPECT_LT(position("### LookAt ###"), position("### Modify ###"));
    EXPECT_LT(position("### Modify ###"), position("### Framebuffers #0 ###"));
}

// A warning of each kind; a click on one selects its call and opens it at the load or tile
// the warning names.
TEST(DebuggerDetails, WarningsOfEveryKindSelectTheirCall) {
    struct Case {
        CommandWarning::Kind kind;
        uint32_t indices[3];
        bool selects;
        DebuggerInspector::CallIndices call;
        int32_t load, tile;
    };
    // The HUD's sprite strips load one tile each: load 5 and tile 5 belong to pair 1,
    // projection 2, call 5; the cube's tile is tile 0. Earlier selections of the other index stay.
    const Case cases[] = {
        {CommandWarning::Kind::LoadOperation, {5, 0, 0}, true, {1, 2, 5}, 5, 9},
        {CommandWarning::Kind::TextureTile, {0, 0, 0}, true, {1, 1, 0}, 9, 0},
        {CommandWarning::Kind::DrawCall, {1, 2, 7}, true, {1, 2, 7}, -1, -1},
        {CommandWarning::Kind(3), {1, 2, 7}, false, {0, 0, 0}, 9, 9},
        {CommandWarning::Kind::LoadOperation, {999, 0, 0}, false, {0, 0, 0}, 9, 9},
    };
    Tab t;
    for (const Case& c : cases) {
        DebuggerInspector inspector;
        inspector.selectedLoadIndex = 9;
        inspector.selectedTileIndex = 9;
        CommandWarning warning;
        warning.kind = c.kind;
        std::copy(std::begin(c.indices), std::end(c.indices), warning.indices);
        inspector.selectWarning(t.work(), warning);
        EXPECT_EQ(inspector.selectionPending, c.selects) << int(c.kind);
        EXPECT_EQ(inspector.selectedCall, c.call) << int(c.kind);
        EXPECT_EQ(inspector.selectedLoadIndex, c.load) << int(c.kind);
        EXPECT_EQ(inspector.selectedTileIndex, c.tile) << int(c.kind);
    }

    // Through the window: the load warning clicked with the mouse opens its call and load.
    for (uint32_t kind = 0; kind < 3; ++kind) {
        CommandWarning warning = CommandWarning::format("Warning of kind %u", kind);
        warning.kind = CommandWarning::Kind(kind);
        warning.indices[0] = kind == 2 ? 1 : 5;
        t.work().commandWarnings.push_back(warning);
    }
    const ImGuiID tab = Tab::child()->ID;
    Tab::open(idOf(tab, "Warnings"));
    const std::vector<std::string> lines = t.lines();
    EXPECT_EQ(after(lines, "### Warnings ###", 4),
              (std::vector<std::string>{"### Warnings ###", "Warning of kind 0", "Warning of kind 1",
                                        "Warning of kind 2"}));
    ASSERT_TRUE(t.click(idOf(idOf(tab, 0), "Warning of kind 0"), 60.0f));
    EXPECT_EQ(t.inspector.selectedCall, (DebuggerInspector::CallIndices{1, 2, 5}));
    EXPECT_EQ(t.inspector.selectedLoadIndex, 5);
    const std::vector<std::string> opened = t.lines();
    const LoadOperation& load = t.work().drawData.loadOperations[5];
    char address[32];
    std::snprintf(address, sizeof(address), "Address: 0x%08X", load.texture.address);
    EXPECT_EQ(after(opened, "> Load operation #0:", 3),
              (std::vector<std::string>{"> Load operation #0:", "Texture", address}));
    EXPECT_TRUE(has(opened, "Type: Tile"));
}

// The pair's framebuffer operations of every kind, and a tile that samples a tile copy.
TEST(DebuggerDetails, FramebufferOperationsAndTileCopiesShowTheirRecords) {
    Tab t;
    FramebufferPair& pair = t.work().fbPairs[1];
    FramebufferOperation write;
    write.type = FramebufferOperation::Type::WriteChanges;
    write.writeChanges = {0x100000, 12};
    FramebufferTile tile;
    tile.address = 0x100280;
    tile.siz = 2;
    tile.fmt = 0;
    tile.left = 8;
    tile.top = 16;
    tile.right = 40;
    tile.bottom = 48;
    FramebufferOperation copy = FramebufferManager::makeTileCopyTMEM(34, tile);
    copy.copyTile.address = 0x100000;
    const FramebufferOperation reinterpret = FramebufferManager::makeTileReintepretation(
        34, 2, 0, 35, 1, 2, true, hlslpp::uint2(1, 2), hlslpp::uint2(0xFF, 0xF0), 0x1F, 0x8000);
    FramebufferOperation unknown;
    unknown.type = FramebufferOperation::Type::None;
    pair.startFbOperations = {write, copy, reinterpret, unknown};
    pair.endFbOperations.clear();
    // The cube's tile samples tile copy 34.
    DrawCallTile& sampled = t.work().drawData.callTiles[0];
    sampled.tileCopyUsed = 1;
    sampled.tmemHashOrID = 34;
    FramebufferManager::TileCopy& tileCopy = t.framebuffers.tileCopies[34];
    tileCopy.id = 34;
    tileCopy.address = 0x100000;
    tileCopy.left = 8;
    tileCopy.top = 16;
    tileCopy.width = 32;
    tileCopy.height = 24;

    t.select(1, 1, 0);
    const ImGuiID pairId = Tab::pairId(1);
    const ImGuiID operations = idOf(pairId, "Framebuffer Operations(Start)");
    Tab::open(operations);
    for (int n = 0; n < 4; ++n) Tab::open(idOf(operations, ("Operation #" + std::to_string(n)).c_str()));
    const ImGuiID tileNode = idOf(idOf(Tab::callId(1, 1, 0), 0), "Texture tile");
    Tab::open(tileNode);
    Tab::open(idOf(tileNode, "Tile Copy"));
    const std::vector<std::string> lines = t.lines();
    EXPECT_FALSE(has(lines, "> Framebuffer Operations(End)"));
    EXPECT_EQ(after(lines, "> Framebuffer Operations(Start)", 28),
              (std::vector<std::string>{
                  "> Framebuffer Operations(Start)", "> Operation #0 WriteChanges", "Address: 0x00100000",
                  "Tile ID: 12", "> Operation #1 CreateTileCopy", "Address (Operation): 0x00100000", "Tile ID: 34",
                  "Address (Tile): 0x00100280", "Left: 8", "Top: 16", "Right: 40", "Bottom: 48",
                  "Pixel Size: G_IM_SIZ_16b", "Pixel Format: G_IM_FMT_RGBA", "> Operation #2 ReinterpretTile",
                  "Source Tile ID: 34", "Source Pixel Size: G_IM_SIZ_16b", "Source Pixel Format: G_IM_FMT_RGBA",
                  "Destination Tile ID: 35", "Destination Pixel Size: G_IM_SIZ_8b",
                  "Destination Pixel Format: G_IM_FMT_CI", "UL Scale S: 1", "UL Scale T: 0", "Texel Shift: 1 2",
                  "Texel Mask: 0xFF 0xF0", "TLUT Hash: 0x000000000000001f", "> Operation #3 Unknown",
                  "### Rectangle #0 ###"}));
    // A tile copy shows the copy in place of the replacement editor.
    EXPECT_EQ(after(lines, "> Tile Copy ID 34", 7),
              (std::vector<std::string>{"> Tile Copy ID 34", "Address 1048576 / 0x100000", "Left 8", "Top 16",
                                        "Width 32", "Height 24", "[ Dump TMEM ]"}));
    // The copy is looked up by the tile's id: an unknown one shows no node.
    sampled.tmemHashOrID = 99;
    EXPECT_FALSE(has(t.lines(), "> Tile Copy ID 34"));
}

struct TempFolder {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("zentro_debugger_" + std::to_string(reinterpret_cast<uintptr_t>(this)) + "_" +
                                  std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    TempFolder() { std::filesystem::create_directories(path); }
    ~TempFolder() { std::filesystem::remove_all(path); }
    size_t files() const {
        size_t n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path)) ++n;
        return n;
    }
};

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// "Dump Pixel Shader" and "Dump Vertex Shader" write the call's shader texts to the path the
// save dialog gives, through the dump side file; a path that cannot be written is reported.
TEST(DebuggerDetails, ShaderDumpsWriteTheCallsShaderTextsThroughTheDumpSideFile) {
    ScriptedDialogs dialogs;
    FileDialog::setLayer(&dialogs);
    TempFolder folder;
    Tab t;
    t.select(1, 1, 0);
    const GameCall& call = t.work().fbPairs[1].projections[1].gameCalls[0];
    const std::pair<std::string, std::string> texts = RasterShader::generateShaderText(call.shaderDesc, true);
    ASSERT_FALSE(texts.first.empty());
    ASSERT_NE(texts.first, texts.second);
    const ImGuiID callId = Tab::callId(1, 1, 0);
    constexpr float kButtons = 110.0f;

    dialogs.answers = {(folder.path / "pixel.hlsl").string()};
    ASSERT_TRUE(t.click(idOf(callId, "Dump Pixel Shader"), kButtons));
    EXPECT_EQ(readAll(folder.path / "pixel.hlsl"), texts.second);
    ASSERT_EQ(dialogs.filterLists.size(), 1u);
    ASSERT_EQ(dialogs.filterLists[0].size(), 1u);
    EXPECT_EQ(dialogs.filterLists[0][0].description, "HLSL");
    EXPECT_EQ(dialogs.filterLists[0][0].extensions, "hlsl");

    dialogs.answers = {(folder.path / "vertex.hlsl").string()};
    ASSERT_TRUE(t.click(idOf(callId, "Dump Vertex Shader"), kButtons));
    EXPECT_EQ(readAll(folder.path / "vertex.hlsl"), texts.first);

    // A folder that does not exist: nothing is written and the log says so.
    const std::filesystem::path missing = folder.path / "missing" / "vertex.hlsl";
    dialogs.answers = {missing.string()};
    testing::internal::CaptureStderr();
    ASSERT_TRUE(t.click(idOf(callId, "Dump Vertex Shader"), kButtons));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Unable to write the dump to " + missing.string()), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(missing));

    // A cancelled dialog writes nothing.
    ASSERT_TRUE(t.click(idOf(callId, "Dump Pixel Shader"), kButtons));
    EXPECT_EQ(dialogs.filterLists.size(), 4u);
    EXPECT_EQ(folder.files(), 2u);

    // "Dump TMEM" of a hash no texture cache holds asks for no file.
    const ImGuiID tileNode = idOf(idOf(callId, 0), "Texture tile");
    Tab::open(tileNode);
    ASSERT_TRUE(t.click(idOf(tileNode, "Dump TMEM"), kButtons));
    EXPECT_EQ(dialogs.filterLists.size(), 4u);
    FileDialog::setLayer(nullptr);
}

// The replacement editor's hash line and "Copy hash"; relative paths to the pack folder.
TEST(DebuggerDetails, ReplacementEditorShowsAndCopiesSixteenLowerCaseDigits) {
    EXPECT_EQ(ReplacementEditor::hashText(0x0123456789ABCDEFull), "0123456789abcdef");
    EXPECT_EQ(ReplacementEditor::hashText(0x1Full), "000000000000001f");
    ImGuiFrames frames;
    const auto draw = [] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 300));
        ImGui::Begin("Editor");
        ImGuiFrames::logWindow();
        ReplacementEditor::draw(nullptr, 0x0123456789ABCDEFull, ReplacementShift::Auto);
        ImGui::End();
    };
    frames.frame(draw);
    EXPECT_EQ(frames.loggedFrame(draw),
              (std::vector<std::string>{"Hash: 0x0123456789abcdef [ Replace ] [ Copy hash ]"}));
    ImGuiWindow* window = ImGuiFrames::window("Editor");
    ASSERT_TRUE(frames.click(ImGuiFrames::itemId(window, {"Copy hash"}), window->Rect(), draw));
    EXPECT_STREQ(ImGui::GetClipboardText(), "0123456789abcdef");

    TempFolder folder;
    const std::filesystem::path pack = folder.path / "pack";
    std::filesystem::create_directories(pack / "textures");
    std::filesystem::create_directories(folder.path / "other");
    std::filesystem::create_symlink(pack, folder.path / "link");
    EXPECT_EQ(ReplacementEditor::relativeToPack(pack / "textures" / "a.png", pack), "textures/a.png");
    // A file outside the pack has no path the pack's database may hold.
    EXPECT_EQ(ReplacementEditor::relativeToPack(folder.path / "other" / "b.png", pack), "");
    EXPECT_EQ(ReplacementEditor::relativeToPack(pack, pack), "");
    // Links are resolved before the comparison.
    EXPECT_EQ(ReplacementEditor::relativeToPack(folder.path / "link" / "textures" / "a.png", pack), "textures/a.png");
}

// A tile loaded from a drawn framebuffer samples a copy of it: the pair's operation that makes
// the copy and the copy the tile samples, both from the recorded frame.
TEST(DebuggerDetails, ATileLoadedFromAFramebufferShowsItsTileCopy) {
    TabOf<CopyGame> t;
    t.manager = &t.game.state.framebufferManager;
    const std::vector<FramebufferOperation>& operations = t.work().fbPairs[1].startFbOperations;
    ASSERT_EQ(operations.size(), 1u);
    ASSERT_EQ(operations[0].type, FramebufferOperation::Type::CopyTile);
    const uint64_t id = operations[0].copyTile.id;
    t.select(1, 0, 0);
    const ImGuiID list = idOf(decltype(t)::pairId(1), "Framebuffer Operations(Start)");
    decltype(t)::open(list);
    decltype(t)::open(idOf(list, "Operation #0"));
    const ImGuiID tile = idOf(idOf(decltype(t)::callId(1, 0, 0), 0), "Texture tile");
    decltype(t)::open(tile);
    decltype(t)::open(idOf(tile, "Tile Copy"));
    const std::vector<std::string> lines = t.lines();
    const std::string idText = std::to_string(id);
    // Columns 8 to 39 and rows 4 to 19 of the 64-pixel-wide image at 0x200000.
    EXPECT_EQ(after(lines, "> Operation #0 CreateTileCopy", 11),
              (std::vector<std::string>{"> Operation #0 CreateTileCopy", "Address (Operation): 0x00200000",
                                        "Tile ID: " + idText, "Address (Tile): 0x00200000", "Left: 8", "Top: 4",
                                        "Right: 40", "Bottom: 20", "Pixel Size: G_IM_SIZ_16b",
                                        "Pixel Format: G_IM_FMT_RGBA", "### Rectangle #0 ###"}));
    EXPECT_EQ(after(lines, "> Tile Copy ID " + idText, 7),
              (std::vector<std::string>{"> Tile Copy ID " + idText, "Address 2097152 / 0x200000", "Left 8", "Top 4",
                                        "Width 32", "Height 16", "[ Dump TMEM ]"}));
    // A copied tile has no replacement editor.
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Hash: 0x", 0) == 0; }));
}

// "Create draw call mod" keys the new preset on every tile the call reads, a framebuffer tile
// copy included: a call whose tile 0 reads copy 7 and whose tile 1 has TMEM hash h gives the
// slots {7, h, 0, ...}; the frame end's matching key of the same call leaves the copy's slot 0.
TEST(DebuggerDetails, CreateDrawCallModKeysTheCallWithItsTileCopies) {
    TabOf<CopyGame> t;
    t.manager = &t.game.state.framebufferManager;
    DrawData& data = t.work().drawData;
    DrawCall& call = t.work().fbPairs[1].projections[0].gameCalls[0].callDesc;
    ASSERT_EQ(call.tileCount, 1u);
    ASSERT_EQ(data.callTiles[call.tileIndex].tileCopyUsed, 1u); // the recorded call reads a copy
    constexpr uint64_t kHash = 0x0123456789ABCDEFull;
    DrawCallTile copy = data.callTiles[call.tileIndex];
    copy.tmemHashOrID = 7;
    DrawCallTile hashed = copy;
    hashed.tileCopyUsed = 0;
    hashed.tmemHashOrID = kHash;
    call.tileIndex = uint32_t(data.callTiles.size());
    call.tileCount = 2;
    data.callTiles.push_back(copy);
    data.callTiles.push_back(hashed);

    t.select(1, 0, 0);
    ASSERT_FALSE(t.createPreset);
    ASSERT_TRUE(t.click(idOf(decltype(t)::callId(1, 0, 0), "Create draw call mod"), 110.0f));
    EXPECT_TRUE(t.createPreset);
    const uint64_t expected[8] = {7, kHash, 0, 0, 0, 0, 0, 0};
    for (int slot = 0; slot < 8; ++slot) EXPECT_EQ(t.key.tmemHashes[slot], expected[slot]) << "slot " << slot;
    EXPECT_EQ(t.key.combineL, call.colorCombinerL);
    EXPECT_EQ(t.key.combineH, call.colorCombinerH);
    EXPECT_EQ(t.key.otherModeL, call.otherModeL);
    EXPECT_EQ(t.key.otherModeH, call.otherModeH);
    EXPECT_EQ(t.key.geometryMode, call.geometryMode);

    const DrawCallKey matching = DrawCallKey::fromDrawCall(call, data, nullptr);
    EXPECT_EQ(matching.tmemHashes[0], 0u);
    EXPECT_EQ(matching.tmemHashes[1], kHash);
}

} // namespace
