// The launcher as a player meets it on screens of common sizes: the test build of the program
// runs on its own X server of that size with a window manager; the test resizes, maximises and
// fullscreens the window through the window-manager protocol and presses F11 and Alt+Enter,
// and after each step the program is alive, the window has the size asked for and on-screen
// contents, and it is still the one window the program opened (never recreated).
#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "quorix_test/scratch_folders.h"
#include "quorix_test/x11_window.h"
#include "x_session.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorix_test::Geometry;
using quorix_test::XSession;

namespace {

constexpr const char* kLauncherTitle = "Quorix-M - Launcher";

struct ScreenSize {
    int width, height;
};

std::string Describe(const ScreenSize& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class LauncherOnScreen : public ::testing::TestWithParam<ScreenSize> {};

// Points of the empty lower part of the page panel that are not the panel's own colour: a large
// fill that samples the wrong texels (the renderer's overflow at large sizes) misdraws them.
int PanelPointsOffColour(const quorix_test::Shot& shot) {
    const int m = static_cast<int>(std::clamp(0.03f * static_cast<float>(shot.width), 18.0f, 42.0f));
    const int panel_left = m + static_cast<int>(std::clamp(0.23f * static_cast<float>(shot.width), 220.0f, 330.0f)) + 20;
    int wrong = 0;
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column <= 8; ++column) {
            const int px = panel_left + 40 + (shot.width - m - 40 - panel_left - 40) * column / 8;
            const int py = shot.height - m - 40 - 50 * row;
            const uint8_t* p = &shot.rgb[(static_cast<size_t>(py) * shot.width + px) * 3];
            if (std::abs(p[0] - 10) > 2 || std::abs(p[1] - 24) > 2 || std::abs(p[2] - 36) > 2) ++wrong;
        }
    }
    return wrong;
}

} // namespace

TEST_P(LauncherOnScreen, SurvivesResizeMaximiseAndFullscreen) {
    const ScreenSize screen = GetParam();
    XSession x(screen.width, screen.height);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started (scripts/install-deps.sh installs them)";

    const fs::path dir = quorix_test::ScratchFolder("quorix-sizes-", Describe(screen));
    const fs::path output = dir / "output.txt";
    const pid_t program = quorix_test::Spawn({QUORIX_PROGRAM_UNDER_TEST},
                                             {"DISPLAY=" + x.name(), "XDG_CONFIG_HOME=" + (dir / "cfg").string(),
                                              "SDL_AUDIODRIVER=dummy", quorix_test::kX11VideoDriver,
                                              "HOME=" + (dir / "home").string()},
                                             output.string());
    auto alive = [&] {
        int status = 0;
        return waitpid(program, &status, WNOHANG) == 0;
    };

    // Limits for a machine busy with other work (twice as many runnable threads as cores): they
    // bound waiting for a program that has stopped, and are never a measure of speed.
    const Window window = x.WaitFor(kLauncherTitle, 120s);
    ASSERT_NE(window, 0u) << ReadAll(output);
    std::this_thread::sleep_for(700ms);

    // Opened at the launcher's size, or the largest that fits, and wholly on the screen.
    const Geometry opened = x.GeometryOf(window);
    EXPECT_EQ(opened.width, std::min(1440, screen.width));
    EXPECT_EQ(opened.height, std::min(900, screen.height));
    EXPECT_GE(opened.x, 0);
    EXPECT_GE(opened.y, 0);
    EXPECT_LE(opened.x + opened.width, screen.width);
    EXPECT_LE(opened.y + opened.height, screen.height);

    // Each step, and the size the window must have afterwards (0: the screen's size).
    struct Step {
        const char* name;
        std::function<void()> act;
        int width, height;
    };
    const int half_w = std::max(800, screen.width * 3 / 4), half_h = std::max(600, screen.height * 3 / 4);
    const std::vector<Step> steps = {
        {"resize to three quarters", [&] { x.Resize(window, half_w, half_h); }, half_w, half_h},
        // The window manager's border (one pixel) stays on the screen too.
        {"resize to the screen", [&] { x.MoveResize(window, 0, 0, screen.width - 2, screen.height - 2); }, screen.width - 2,
         screen.height - 2},
        {"back to three quarters", [&] { x.Resize(window, half_w, half_h); }, half_w, half_h},
        {"maximise", [&] { x.RequestState(window, true, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"); }, 0, 0},
        {"restore", [&] { x.RequestState(window, false, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"); }, half_w, half_h},
        {"F11", [&] { x.Press(window, XK_F11); }, 0, 0},
        {"F11 again", [&] { x.Press(window, XK_F11); }, half_w, half_h},
        {"Alt+Enter", [&] { x.Press(window, XK_Return, {XK_Alt_L}); }, 0, 0},
        {"Alt+Enter again", [&] { x.Press(window, XK_Return, {XK_Alt_L}); }, half_w, half_h},
        {"fullscreen request", [&] { x.RequestState(window, true, "_NET_WM_STATE_FULLSCREEN"); }, 0, 0},
        {"fullscreen removed", [&] { x.RequestState(window, false, "_NET_WM_STATE_FULLSCREEN"); }, half_w, half_h},
    };
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(Describe(screen) + ": " + step.name);
        step.act();
        const int want_w = step.width ? step.width : screen.width, want_h = step.height ? step.height : screen.height;
        Geometry g;
        for (const auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
            g = x.GeometryOf(window);
            if (g.width == want_w && g.height == want_h) break;
            std::this_thread::sleep_for(30ms);
        }
        EXPECT_EQ(g.width, want_w);
        EXPECT_EQ(g.height, want_h);
        // The picture once the launcher has drawn at the new size: the window's area holds a
        // drawn launcher whose page panel is the panel's colour. On a busy machine the launcher
        // may draw well after the window manager resized it; until then the server shows the
        // old picture, or none, in the new area. A launcher that misdraws never gets there.
        quorix_test::Shot shot;
        int wrong = -1;
        for (const auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until && alive();) {
            shot = x.Grab(window);
            if (shot.width == g.width && shot.height == g.height && shot.Colours() > 20 && (wrong = PanelPointsOffColour(shot)) == 0) {
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
        // Frames at the new size went by (the crash came with the first present at a large size).
        ASSERT_TRUE(alive()) << ReadAll(output);
        ASSERT_EQ(x.Find(kLauncherTitle), window) << "the launcher's window was replaced";
        ASSERT_EQ(shot.width, g.width);
        EXPECT_GT(shot.Colours(), 20u) << "the launcher drew (almost) nothing";
        EXPECT_EQ(wrong, 0) << "points of the page panel not in the panel's colour";
        const fs::path artifact = fs::path(QUORIX_TEST_ARTIFACT_DIR) /
                                  ("launcher-" + Describe(screen) + "-" + std::to_string(++index) + ".png");
        stbi_write_png(artifact.c_str(), shot.width, shot.height, 3, shot.rgb.data(), shot.width * 3);
    }

    // Closing the window ends the program normally.
    kill(program, SIGTERM);
    int status = 0;
    waitpid(program, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << ReadAll(output);
    EXPECT_EQ(ReadAll(output).find("recreating"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(CommonScreens, LauncherOnScreen,
                         ::testing::Values(ScreenSize{1280, 720}, ScreenSize{1600, 900}, ScreenSize{1680, 1050}, ScreenSize{1920, 1080},
                                           ScreenSize{2560, 1440}),
                         [](const ::testing::TestParamInfo<ScreenSize>& info) { return "Screen" + Describe(info.param); });
