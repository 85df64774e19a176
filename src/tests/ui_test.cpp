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
#include <string>
#include <unistd.h>

#include "mivora/rom.h"
#include "quorix/diagnostics.h"
#include "quorix/game_registration.h"
#include "quorix/graphics.h"
#include "quorix/input.h"
#include "quorix/ui.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/scratch_folders.h"
#include "runtime_ui_private.h"

namespace fs = std::filesystem;

namespace {

class FrontendOverlay : public ::testing::Test {
protected:
    void SetUp() override {
        // The UI looks for fonts in the home folder: a home of the test's own.
        home_ = quorix_test::ScratchFolder("quorix-ui-home-");
        setenv("HOME", home_.c_str(), 1);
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
        // The configuration folder is not there yet, as on a first start.
        folder_ = quorix_test::ScratchFolder("quorix-ui-") / "config";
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
    fs::path home_;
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

namespace {

// One launcher frame of the home page in the page panel of a launcher window of the given size,
// laid out as the launcher does: where the play button is, whether the panel scrolls, and the
// text drawn.
struct HomeFrame {
    ImRect play;
    float panel_scroll_max = 0.0f;
    ImRect panel;
    std::string text;
};

std::string* g_logged_text = nullptr;

HomeFrame DrawHome(quorix::ui::LauncherState& state, quorix::ui::LauncherResult& result, float width, float height) {
    HomeFrame out;
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, height);
    io.SetClipboardTextFn = [](void*, const char* text) { *g_logged_text += text; };
    g_logged_text = &out.text;
    ImGui::NewFrame();
    quorix::ui::ApplyStyle();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::Begin("Quorix-M Launcher", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    const float m = std::clamp(0.03f * width, 18.0f, 42.0f);
    const float w = std::clamp(0.23f * width, 220.0f, 330.0f);
    ImGui::SetCursorPos(ImVec2(m + w + 20, m));
    ImGui::BeginChild("launcher-content", ImVec2(width - (m + w + 20) - m, height - 2 * m), true);
    ImGui::LogToClipboard();
    quorix::ui::DrawHomePage(state, std::max(1.0f, ImGui::GetContentRegionAvail().x), result);
    out.play = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); // the play button comes last
    ImGui::LogFinish();
    ImGuiWindow* panel = ImGui::GetCurrentWindow();
    out.panel_scroll_max = panel->ScrollMax.y;
    out.panel = panel->InnerClipRect;
    ImGui::EndChild();
    ImGui::End();
    ImGui::Render();
    g_logged_text = nullptr;
    return out;
}

// A launcher state with every text the home page can show, each at its longest.
quorix::ui::LauncherState BusyHomeState() {
    quorix::ui::LauncherState state;
    state.rom_ok = true;
    state.status = "ROM accepted by its header name (this build cannot check its digest). Ready to play.";
    state.chosen = "/home/player/Games/Nintendo 64/Collection/Quorix - Vantage on Hull (USA) [dumped from my own cartridge]/"
                   "Quorix - Vantage on Hull (USA).z64";
    state.last_fatal = quorix::diagnostics::FatalRecord{
        "The game's data calls 3 functions this build does not have:\n0x80010020 (start-up function 3 at 0x8009F078)\n"
        "0x80020040 (callback of the button sequence at 0x800A61D8)\n"
        "0x80031014 (slot +0x14 of the class at 0x800A0100 of the HUD element at 0x800ABC90)",
        "/home/player/.config/quorix-m/logs/runtime-1700000000-123456.log"};
    return state;
}

} // namespace

// The play button stays in view without scrolling down to the smallest launcher window (800x600,
// the window's minimum), whatever the page holds above it: the longest status, path, the reason
// the last run ended and its log; the texts that do not fit scroll in their own area.
TEST_F(FrontendOverlay, TheHomePageShowsPlayWithoutScrollingAtEveryLauncherSize) {
    struct Case {
        float width, height;
        bool busy;
    };
    for (const Case c : {Case{800, 600, true}, Case{800, 600, false}, Case{1280, 720, true}, Case{1440, 900, true}}) {
        SCOPED_TRACE(std::to_string(int(c.width)) + "x" + std::to_string(int(c.height)) + (c.busy ? " busy" : " plain"));
        quorix::ui::LauncherState state = c.busy ? BusyHomeState() : quorix::ui::LauncherState{};
        quorix::ui::LauncherResult result;
        HomeFrame frame;
        for (int i = 0; i < 4; ++i) frame = DrawHome(state, result, c.width, c.height); // sizes settle over frames
        EXPECT_EQ(frame.panel_scroll_max, 0.0f) << "the page panel needs scrolling";
        EXPECT_FLOAT_EQ(frame.play.GetHeight(), 68.0f);
        EXPECT_GE(frame.play.Min.y, frame.panel.Min.y);
        EXPECT_LE(frame.play.Max.y, frame.panel.Max.y);
        EXPECT_NE(frame.text.find("PLAY QUORIX-M"), std::string::npos) << frame.text;
        if (c.busy) {
            // The reason the last run ended, and where its log is.
            EXPECT_NE(frame.text.find("Last time Quorix-M stopped with this error: The game's data calls 3 functions"),
                      std::string::npos) << frame.text;
            EXPECT_NE(frame.text.find("The log of that session: /home/player/.config/quorix-m/logs/runtime-1700000000-123456.log"),
                      std::string::npos) << frame.text;
        } else {
            EXPECT_EQ(frame.text.find("Last time"), std::string::npos) << frame.text;
        }
    }
}

// Play runs the game start's check of the cartridge's data first: a cartridge with the game's
// header name but not its data stays in the launcher with the reason as its status, and play is
// off until another ROM is chosen.
TEST_F(FrontendOverlay, PlayWithACartridgeWhoseDataIsNotTheGamesStaysInTheLauncher) {
    fs::create_directories(folder_);
    const quorix_test::CartridgeImage cartridge;
    setenv("QUORIX_TEST_ROM_DIGEST", std::to_string(cartridge.digest()).c_str(), 1);
    std::string error;
    ASSERT_TRUE(quorix::register_game(folder_, error)) << error;
    cartridge.write(folder_ / "game.z64");
    ASSERT_TRUE(quorix::select_rom(folder_ / "game.z64", error)) << error;
    unsetenv("QUORIX_TEST_ROM_DIGEST");

    quorix::ui::LauncherState state;
    state.rom_ok = true;
    state.chosen = folder_ / "game.z64";
    state.status = "ROM verified. Ready to play.";
    quorix::ui::LauncherResult result;
    HomeFrame frame;
    for (int i = 0; i < 2; ++i) frame = DrawHome(state, result, 1440, 900);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = frame.play.GetCenter();
    DrawHome(state, result, 1440, 900);
    io.MouseDown[0] = true;
    DrawHome(state, result, 1440, 900);
    io.MouseDown[0] = false;
    DrawHome(state, result, 1440, 900);

    EXPECT_EQ(result.start, 0);
    EXPECT_FALSE(state.rom_ok);
    EXPECT_EQ(state.status, "This ROM's contents do not match the game this build is for: start-up function 1 at 0x8009F070 "
                            "holds 0x00000000, which is not an address of the game's code. Choose an unmodified US ROM of "
                            "Quorix: Vantage on Hull.");
    frame = DrawHome(state, result, 1440, 900);
    EXPECT_NE(frame.text.find(state.status), std::string::npos) << frame.text;
}

// The check before play runs on the image the choice read, while the stored copy is the file the
// choice wrote; a stored copy replaced since is refused with the reason the launcher shows, so
// play never starts a file other than the one checked.
TEST_F(FrontendOverlay, TheCheckBeforePlayRefusesAStoredCopyReplacedAfterTheChoice) {
    fs::create_directories(folder_);
    const quorix_test::CartridgeImage cartridge;
    setenv("QUORIX_TEST_ROM_DIGEST", std::to_string(cartridge.digest()).c_str(), 1);
    std::string error;
    ASSERT_TRUE(quorix::register_game(folder_, error)) << error;
    cartridge.write(folder_ / "game.z64");
    ASSERT_TRUE(quorix::select_rom(folder_ / "game.z64", error)) << error;
    unsetenv("QUORIX_TEST_ROM_DIGEST");

    const fs::path stored = folder_ / "quorix.xbqa.us.z64";
    quorix_test::CartridgeImage other;
    other.fill_pattern(0x40, 0x2000, 5);
    ASSERT_TRUE(mivora::write_file(stored, other.bytes()));
    EXPECT_FALSE(quorix::check_cartridge_data(error));
    EXPECT_EQ(error, "The stored copy of the ROM (" + stored.string() +
                         ") was replaced or changed after the ROM was checked, so it was not used: another copy of the "
                         "program may have stored a different file there. Choose the ROM again.");
    EXPECT_TRUE(fs::exists(stored)) << "not damaged, only not the file that was checked";
}
