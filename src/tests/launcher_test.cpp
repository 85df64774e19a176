// The launcher in a real window on a private X server: a screenshot of the window is kept in the
// build folder and must be of the window's size and not blank; closing the window ends the
// launcher with quit set.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "quorix/game_registration.h"
#include "quorix/mods_bridge.h"
#include "quorix/platform.h"
#include "quorix/ui.h"
#include "quorix_test/cartridge.h"
#include "quorix_test/scratch_folders.h"
#include "quorix_test/x11_window.h"
#include "x_session.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::atomic<bool> g_x_error{false};
std::atomic<Display*> g_grab_display{nullptr};
// The handler is process-wide; only errors of the screenshot's own connection count here.
int KeepGoing(Display* display, XErrorEvent* error) {
    if (display == g_grab_display.load()) g_x_error.store(true);
    return 0;
}

struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

Shot Grab(unsigned long window) {
    Shot shot;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return shot;
    g_grab_display.store(display);
    XSetErrorHandler(KeepGoing);
    // Read the window's area from the root window: its pixels as shown on the screen.
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image) {
        shot.width = attributes.width;
        shot.height = attributes.height;
        shot.rgb.resize(static_cast<size_t>(shot.width) * shot.height * 3);
        for (int y = 0; y < shot.height; ++y) {
            for (int x = 0; x < shot.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                uint8_t* out = &shot.rgb[(static_cast<size_t>(y) * shot.width + x) * 3];
                out[0] = static_cast<uint8_t>((p & image->red_mask) >> 16);
                out[1] = static_cast<uint8_t>((p & image->green_mask) >> 8);
                out[2] = static_cast<uint8_t>(p & image->blue_mask);
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return shot;
}

// Pixels that differ between two grabs inside the page panel (right of the sidebar, inside the
// launcher's margins), where nothing animates.
size_t PanelDifference(const Shot& a, const Shot& b) {
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return a.rgb.size();
    const float width = static_cast<float>(a.width);
    const int m = static_cast<int>(std::clamp(0.03f * width, 18.0f, 42.0f));
    const int left = m + static_cast<int>(std::clamp(0.23f * width, 220.0f, 330.0f)) + 20;
    size_t differ = 0;
    for (int y = m; y < a.height - m; ++y) {
        for (int x = left; x < a.width - m; ++x) {
            const size_t i = (static_cast<size_t>(y) * a.width + x) * 3;
            differ += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
        }
    }
    return differ;
}

} // namespace

TEST(FrontendLauncher, ScreenshotOfTheLauncherWindow) {
    // Screenshots are cut from the screen: on the X server the other tests share, their windows
    // can lie over this one.
    quorix_test::XSession x(1920, 1080);
    ASSERT_TRUE(x.ok()) << "Xvfb or the evilwm window manager could not be started";
    setenv("DISPLAY", x.name().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1); // the private server, whatever the caller's environment says
    const fs::path config = quorix_test::ScratchFolder("quorix-launcher-");
    fs::create_directories(config / "home"); // the font lookup's home: never the real one
    setenv("HOME", (config / "home").c_str(), 1);
    ASSERT_TRUE(quorix::platform::initialise());
    quorix::ui::configure(config);
    SDL_Window* window = quorix::platform::create_window();
    ASSERT_NE(window, nullptr) << "no window on the " << quorix_test::video_driver_name() << " video driver: " << SDL_GetError();
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);

    // The synthetic cartridge's digest is the registered one (read by the test fixture).
    const quorix_test::CartridgeImage cartridge;
    setenv("QUORIX_TEST_ROM_DIGEST", std::to_string(cartridge.digest()).c_str(), 1);
    std::string error;
    ASSERT_TRUE(quorix::register_game(config, error)) << error;
    // As at start-up: the mod library with the included camera mod, so the Mods page and the
    // home page's profile line show a real library.
    quorix::mods_bridge::open_library(config, "1.0.1", {});
    const fs::path rom = config / "dropped.z64";
    cartridge.write(rom, quorix_test::ByteOrder::ByteSwapped);
    // A folder given on the command line, remembered as the last ROM, and dropped on the window
    // is turned down with a text each time; the launcher stays (reading a folder used to abort
    // the program).
    const fs::path folder = config / "roms";
    fs::create_directories(folder);
    std::ofstream(config / "last-rom.txt") << folder.string() << "\n";

    Shot shot, shot_again;
    std::vector<Shot> pages;
    std::thread grabber([&] {
        // The X window is looked up at each grab: SDL may replace it when the renderer starts.
        auto grab = [&] {
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            return SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 ? Grab(info.info.x11.window) : Shot{};
        };
        // Until the launcher shows its first frame (a busy machine takes longer), then some more.
        for (int i = 0; i < 60; ++i) {
            std::this_thread::sleep_for(250ms);
            const Shot probe = grab();
            std::set<uint32_t> colours;
            for (size_t p = 0; p + 2 < probe.rgb.size(); p += 3 * 97) colours.insert(probe.rgb[p] << 16 | probe.rgb[p + 1] << 8 | probe.rgb[p + 2]);
            if (colours.size() > 8) break;
        }
        // A page has settled when two grabs 400 ms apart show the same panel; on a busy machine
        // the first frames (and a page just switched to) can take seconds to draw.
        auto settled = [&](const Shot* previous) {
            Shot now = grab();
            for (int i = 0; i < 60; ++i) {
                std::this_thread::sleep_for(400ms);
                Shot next = grab();
                const bool still = PanelDifference(now, next) == 0;
                now = std::move(next);
                if (still && (previous == nullptr || PanelDifference(now, *previous) > 500)) break;
            }
            return now;
        };
        shot = settled(nullptr);
        std::this_thread::sleep_for(400ms);
        shot_again = grab();
        // Each sidebar page in turn (buttons 58 high, 13 apart, below the logo block).
        for (int page = 1; page < 6; ++page) {
            const int x = 207, y = 324 + 71 * page;
            SDL_WarpMouseInWindow(window, x, y);
            for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
                SDL_Event click{};
                click.type = type;
                click.button.button = SDL_BUTTON_LEFT;
                click.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
                click.button.x = x;
                click.button.y = y;
                SDL_PushEvent(&click);
                std::this_thread::sleep_for(150ms);
            }
            pages.push_back(settled(pages.empty() ? &shot : &pages.back()));
        }
        SDL_Event folder_drop{};
        folder_drop.type = SDL_DROPFILE;
        folder_drop.drop.file = SDL_strdup(folder.c_str());
        SDL_PushEvent(&folder_drop);
        std::this_thread::sleep_for(500ms);
        // A ROM dropped on the window is checked and remembered.
        SDL_Event drop{};
        drop.type = SDL_DROPFILE;
        drop.drop.file = SDL_strdup(rom.c_str());
        SDL_PushEvent(&drop);
        // Until the launcher has checked and remembered it.
        for (int i = 0; i < 80; ++i) {
            std::this_thread::sleep_for(250ms);
            std::ifstream last(config / "last-rom.txt");
            std::string remembered;
            if (std::getline(last, remembered) && remembered == rom.string()) break;
        }
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    testing::internal::CaptureStderr();
    // The folder is also given as the command line's ROM.
    const quorix::ui::LauncherResult result = quorix::ui::run_launcher(window, folder);
    grabber.join();
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string folder_text = "[boot] ROM rejected: " + folder.string() + ": This is a folder.";
    size_t rejections = 0;
    for (size_t at = log.find(folder_text); at != std::string::npos; at = log.find(folder_text, at + 1)) ++rejections;
    EXPECT_EQ(rejections, 3u) << "command line, remembered and dropped folder\n" << log;
    // The launcher drew into the window it was given without taking its Vulkan flag away, so
    // the hand-over keeps that same window.
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_VULKAN, 0u);
    EXPECT_EQ(quorix::platform::prepare_window_for_game(), window);
    quorix::platform::shutdown();

    EXPECT_EQ(result.quit, 1);
    EXPECT_EQ(result.start, 0);
    ASSERT_FALSE(g_x_error.load()) << "the X server refused the screenshot (screen smaller than the window?)";
    ASSERT_EQ(shot.width, width);
    ASSERT_EQ(shot.height, height);
    const fs::path artifact = fs::path(QUORIX_TEST_ARTIFACT_DIR) / "launcher-screenshot.png";
    EXPECT_TRUE(stbi_write_png(artifact.c_str(), shot.width, shot.height, 3, shot.rgb.data(), shot.width * 3));
    std::set<uint32_t> colours;
    for (size_t i = 0; i < shot.rgb.size(); i += 3 * 7) {
        colours.insert(shot.rgb[i] << 16 | shot.rgb[i + 1] << 8 | shot.rgb[i + 2]);
    }
    EXPECT_GT(colours.size(), 20u) << "the launcher drew (almost) nothing";

    // The dropped ROM (a .v64 image of the registered cartridge) was accepted and stored.
    std::ifstream last(config / "last-rom.txt");
    std::string remembered;
    std::getline(last, remembered);
    EXPECT_EQ(remembered, rom.string());
    EXPECT_TRUE(fs::exists(config / "quorix.xbqa.us.z64"));

    // Every page drew something of its own. Only the page panel is compared: the sidebar's
    // turning logo changes between any two grabs, and so does the current page's button.
    ASSERT_EQ(pages.size(), 5u);
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i + 1);
        ASSERT_EQ(pages[i].rgb.size(), shot.rgb.size());
        const fs::path page_artifact = fs::path(QUORIX_TEST_ARTIFACT_DIR) / ("launcher-page-" + std::to_string(i + 1) + ".png");
        stbi_write_png(page_artifact.c_str(), pages[i].width, pages[i].height, 3, pages[i].rgb.data(), pages[i].width * 3);
        EXPECT_GT(PanelDifference(pages[i], i == 0 ? shot : pages[i - 1]), 500u);
    }
    // The comparison sees real differences only: the same page grabbed twice, with the logo
    // turning in between, has an identical panel.
    EXPECT_EQ(PanelDifference(shot, shot_again), 0u);
}
