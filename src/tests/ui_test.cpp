// The overlay's state and event rules and the shared pages, drawn into a UI context without a
// renderer (the overlay host that shows them during play belongs to the renderer).
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "quorix/graphics.h"
#include "quorix/input.h"
#include "quorix/ui.h"
#include "runtime_ui_private.h"

namespace fs = std::filesystem;

namespace {

class FrontendOverlay : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1440, 900);
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        quorix::ui::ConfigureUiFont();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
        folder_ = fs::temp_directory_path() / ("quorix-ui-" + std::to_string(getpid()));
        fs::remove_all(folder_);
        quorix::ui::configure(folder_);
    }
    void TearDown() override {
        if (quorix::ui::overlay_visible()) quorix::ui::toggle_overlay();
        ImGui::DestroyContext();
    }
    // One overlay frame; returns the number of vertices drawn.
    int Frame() {
        ImGui::NewFrame();
        quorix::ui::ApplyStyle();
        quorix::ui::DrawOverlayWindow(1440, 900);
        ImGui::Render();
        return ImGui::GetDrawData()->TotalVtxCount;
    }
    static SDL_Event Escape(bool repeat) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
        e.key.repeat = repeat;
        return e;
    }
    fs::path folder_;
};

} // namespace

TEST_F(FrontendOverlay, EscapeTogglesAndRepeatsDoNot) {
    SDL_Event escape = Escape(false);
    SDL_Event repeat = Escape(true);
    EXPECT_TRUE(quorix::ui::handle_runtime_event(&escape));
    EXPECT_TRUE(quorix::ui::overlay_visible());
    EXPECT_EQ(quorix::ui::overlay_page(), 0);
    EXPECT_FALSE(quorix::ui::handle_runtime_event(&repeat));
    EXPECT_TRUE(quorix::ui::overlay_visible());
    EXPECT_TRUE(quorix::ui::handle_runtime_event(&escape));
    EXPECT_FALSE(quorix::ui::overlay_visible());
    EXPECT_FALSE(quorix::ui::handle_runtime_event(nullptr));
}

TEST_F(FrontendOverlay, EscapeDuringACaptureBelongsToTheCapture) {
    quorix::ui::toggle_overlay();
    quorix::ui::BeginBindingCapture(quorix::input::Action::a, quorix::input::BindingSlot::keyboard_primary);
    EXPECT_TRUE(quorix::ui::input_capture_active());
    SDL_Event escape = Escape(false);
    EXPECT_TRUE(quorix::ui::handle_runtime_event(&escape));
    EXPECT_TRUE(quorix::ui::overlay_visible());
    Frame(); // the popup sees the cancelled capture and closes
    EXPECT_FALSE(quorix::ui::input_capture_active());
    EXPECT_EQ(quorix::input::binding(quorix::input::Action::a, quorix::input::BindingSlot::keyboard_primary), 44);
}

TEST_F(FrontendOverlay, ClosingTheOverlayEndsTheInputTestAndCancelsCaptures) {
    quorix::ui::toggle_overlay();
    quorix::ui::controls::start_test();
    quorix::ui::BeginShortcutCapture(0, quorix::input::ShortcutAction::fullscreen);
    EXPECT_TRUE(quorix::ui::bindings_test_active());
    quorix::ui::toggle_overlay();
    EXPECT_FALSE(quorix::ui::bindings_test_active());
    EXPECT_FALSE(quorix::ui::input_capture_active());
    EXPECT_TRUE(quorix::ui::n64_dithering_enabled());
}

TEST_F(FrontendOverlay, HomePageDrawsAndLeavingControlsEndsTheTest) {
    quorix::ui::toggle_overlay();
    EXPECT_GT(Frame(), 100);
    quorix::ui::controls::start_test();
    Frame(); // the home page is not the controls page, so the test ends in this frame
    EXPECT_FALSE(quorix::ui::bindings_test_active());
}

TEST_F(FrontendOverlay, LauncherAndOverlayPagesDrawInAnyWidth) {
    for (float width : {300.0f, 700.0f, 800.0f, 1200.0f}) {
        for (int page = 0; page < 6; ++page) {
            ImGui::NewFrame();
            ImGui::SetNextWindowSize(ImVec2(width + 44, 900));
            ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoSavedSettings);
            switch (page) {
            case 1: quorix::ui::DrawGraphicsPage(width, page % 2 == 0); break;
            case 2: quorix::ui::DrawSoundPage(width); break;
            case 3: quorix::ui::DrawControlsPage(width); break;
            case 5: quorix::ui::DrawAboutPage(); break;
            default: quorix::ui::DrawPageHeader(page); break;
            }
            quorix::ui::draw_camera_mod_settings(width);
            ImGui::End();
            ImGui::Render();
            EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);
        }
    }
}

TEST_F(FrontendOverlay, ShaderListTakesBothFormsOnce) {
    const fs::path shaders = folder_ / "shaders";
    fs::create_directories(shaders);
    for (const char* name : {"bloom.spv", "bloom.dxil", "notes.txt", "crt.spv"}) std::ofstream(shaders / name) << "x";
    fs::create_directories(shaders / "folder.spv");
    EXPECT_EQ(quorix::ui::ListCustomShaders(), (std::vector<std::string>{"bloom", "crt"}));
}

TEST_F(FrontendOverlay, PerformanceStatisticsSitInTheTopRightCorner) {
    quorix::graphics::PerformanceStats stats;
    stats.fps = 59.9f;
    stats.display_rate = 60;
    quorix::graphics::publish_performance(stats);
    ImGui::NewFrame();
    quorix::ui::DrawStatisticsWindow(1440, true, false);
    ImGui::Render();
    ImGui::NewFrame(); // auto-sized windows take their size on the second frame
    quorix::ui::DrawStatisticsWindow(1440, true, false);
    ImGuiWindow* window = ImGui::FindWindowByName("Quorix-M diagnostics");
    ASSERT_NE(window, nullptr);
    EXPECT_NEAR(window->Pos.x + window->Size.x, 1440 - 14, 1.0f);
    EXPECT_NEAR(window->Pos.y, 14, 1.0f);
    EXPECT_TRUE(window->Flags & ImGuiWindowFlags_NoMouseInputs);
    ImGui::Render();
}

// Large fills take the white texel; the software renderer overflows for large triangles that
// sample far from the atlas origin, so that texel must sit at the origin and be opaque white.
TEST_F(FrontendOverlay, SolidFillsSampleTheAtlasOrigin) {
    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_LT(io.Fonts->TexUvWhitePixel.x * static_cast<float>(w), 1.0f);
    EXPECT_LT(io.Fonts->TexUvWhitePixel.y * static_cast<float>(h), 1.0f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pixels[i], 255) << i;
    // Every frame's draw lists take the texel from the atlas.
    Frame();
    EXPECT_EQ(ImGui::GetDrawListSharedData()->TexUvWhitePixel.x, io.Fonts->TexUvWhitePixel.x);
}

TEST_F(FrontendOverlay, AcceptedRomSaysVerifiedOnlyWithADigest) {
    unsetenv("QUORIX_TEST_ROM_DIGEST");
    EXPECT_EQ(quorix::ui::AcceptedRomStatus(),
              "ROM accepted by its header name (this build cannot check its digest). Ready to play.");
    setenv("QUORIX_TEST_ROM_DIGEST", "0x1234", 1);
    EXPECT_EQ(quorix::ui::AcceptedRomStatus(), "ROM verified. Ready to play.");
    unsetenv("QUORIX_TEST_ROM_DIGEST");
}

// The sidebar in launcher windows of a 1280x720 and an 800x600 screen, and in a window shorter
// still: every page button fits (no scrolling) down to the smallest launcher window, and where
// the column must scroll its buttons stay clear of the scroll bar.
TEST_F(FrontendOverlay, SidebarEntriesStayReachableOnShortWindows) {
    struct Case {
        float width, height;
        bool fits;
    };
    for (const Case c : {Case{1280, 720, true}, Case{800, 600, true}, Case{800, 420, false}}) {
        SCOPED_TRACE(c.height);
        const float m = std::clamp(0.03f * c.width, 18.0f, 42.0f);
        const float w = std::clamp(0.23f * c.width, 220.0f, 330.0f);
        ImGuiWindow* child = nullptr;
        for (int frame = 0; frame < 3; ++frame) { // sizes and scroll bars settle over two frames
            ImGui::NewFrame();
            quorix::ui::ApplyStyle();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(c.width, c.height));
            ImGui::Begin("root", nullptr, ImGuiWindowFlags_NoSavedSettings);
            ImGui::SetCursorPos(ImVec2(m, m));
            ImGui::BeginChild("launcher-nav", ImVec2(w, c.height - 2 * m), true);
            int page = 0;
            quorix::ui::DrawSidebar(page, w - 32, false);
            child = ImGui::GetCurrentWindow();
            ImGui::EndChild();
            ImGui::End();
            ImGui::Render();
        }
        ASSERT_NE(child, nullptr);
        if (c.fits) {
            EXPECT_EQ(child->ScrollMax.y, 0.0f) << "the sidebar needs scrolling";
        } else {
            EXPECT_GT(child->ScrollMax.y, 0.0f);
        }
        // Nothing reaches under the scroll bar or past the column's right edge.
        EXPECT_LE(child->ContentSize.x, child->InnerRect.GetWidth() - 2 * ImGui::GetStyle().WindowPadding.x + 0.5f);
    }
}

// The current page's button and another page's button under the pointer are filled with
// different colours (both used to be the same orange), and the current one under the pointer
// still differs from another one under the pointer.
TEST_F(FrontendOverlay, CurrentAndHoveredSidebarPagesDifferInColour) {
    ImGuiIO& io = ImGui::GetIO();
    ImRect about;
    // The most frequent opaque vertex colour of the button other than its label's (light or
    // dark) and its border's: the fill (a rounded fill has its vertices along its edge).
    const ImU32 border = ImGui::ColorConvertFloat4ToU32(ImVec4(0.15f, 0.34f, 0.38f, 1.0f));
    const ImU32 light_text = ImGui::ColorConvertFloat4ToU32(ImVec4(0.96f, 0.97f, 0.94f, 1.0f));
    const ImU32 dark_text = ImGui::ColorConvertFloat4ToU32(ImVec4(0.025f, 0.055f, 0.09f, 1.0f));
    auto fill_of = [&](int current, bool hover) {
        ImU32 fill = 0;
        for (int frame = 0; frame < 3; ++frame) {
            io.MousePos = hover ? about.GetCenter() : ImVec2(1400, 880);
            ImGui::NewFrame();
            quorix::ui::ApplyStyle();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 900));
            ImGui::Begin("sidebar", nullptr, ImGuiWindowFlags_NoSavedSettings);
            int page = current;
            quorix::ui::DrawSidebar(page, 330, false);
            about = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); // the last button: ABOUT
            ImGui::End();
            ImGui::Render();
        }
        std::map<ImU32, int> counts;
        const ImRect inner(about.Min.x - 1, about.Min.y - 1, about.Max.x + 1, about.Max.y + 1);
        const ImDrawData* data = ImGui::GetDrawData();
        for (int n = 0; n < data->CmdListsCount; ++n) {
            for (const ImDrawVert& v : data->CmdLists[n]->VtxBuffer) {
                const bool opaque = (v.col >> IM_COL32_A_SHIFT) == 0xFF;
                if (inner.Contains(v.pos) && opaque && v.col != light_text && v.col != dark_text && v.col != border) ++counts[v.col];
            }
        }
        int best = 0;
        for (const auto& [colour, count] : counts) {
            if (count > best) {
                best = count;
                fill = colour;
            }
        }
        return fill;
    };
    fill_of(0, false); // places the buttons
    const ImU32 current = fill_of(5, false);
    const ImU32 other_hovered = fill_of(0, true);
    const ImU32 current_hovered = fill_of(5, true);
    const ImU32 other = fill_of(0, false);
    EXPECT_NE(current, other_hovered);
    EXPECT_NE(current_hovered, other_hovered);
    EXPECT_NE(other, other_hovered);
    EXPECT_NE(current, other);
}
