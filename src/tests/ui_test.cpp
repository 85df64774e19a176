// The overlay's state and event rules and the shared pages, drawn into a UI context without a
// renderer (the overlay host that shows them during play belongs to the renderer).
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <fstream>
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
