// The settings file: defaults, reading rules and migrations, the written order, round trips and
// the crash-safe rewrite.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "atomicfile/atomic_file.h"
#include "quorix/graphics.h"
#include "quorix/input.h"
#include "quorix/platform.h"
#include "quorix/ui.h"
#include "runtime_ui_private.h"
#include "tessaline/renderer_context.h"
#include "quorix_test/scratch_folders.h"

namespace fs = std::filesystem;
using quorix::input::Action;
using quorix::input::BindingSlot;
using quorix::input::CameraAction;

namespace {

// Each call gives a fresh, empty folder named by the prefix and the name. It is registered for
// removal when the running test passes.
fs::path Folder(const std::string& name) {
    return quorix_test::ScratchFolder("quorix-settings-", name);
}

// Binary mode writes the text exactly as given, so "\r\n" reaches the reader. The unnamed stream
// closes at the end of the statement, before the file is read.
void WriteSettings(const fs::path& dir, const std::string& text) {
    std::ofstream(dir / "quorix-m-settings.ini", std::ios::binary) << text;
}

// Writes beyond a few bytes fail as on a full disk (EFBIG) while it lives.
class FullDisk {
public:
    FullDisk() {
        // By default SIGXFSZ ends the process when a write crosses the limit. Ignoring it makes
        // the write fail with EFBIG instead.
        signal(SIGXFSZ, SIG_IGN);
        // The original limits are kept for the destructor. Only the soft limit is lowered, so the
        // hard limit still allows raising it back.
        getrlimit(RLIMIT_FSIZE, &original_);
        rlimit small = original_;
        small.rlim_cur = 8;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FullDisk() { setrlimit(RLIMIT_FSIZE, &original_); }

private:
    rlimit original_{};
};

// The file is read in binary mode so a trailing "\r" stays in the line; getline drops only the
// "\n".
std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

} // namespace

// configure on an empty folder leaves every setting at its default, and the checks list a sample
// of those defaults.
TEST(FrontendSettings, DefaultsWithoutAFile) {
    quorix::ui::configure(Folder("defaults"));
    const auto config = tessaline::renderer::copy_graphics_config();
    EXPECT_EQ(config.window_mode, 0);
    EXPECT_EQ(config.resolution, 2);
    EXPECT_EQ(config.refresh_manual, 60);
    EXPECT_EQ(config.downsample, 1);
    const auto s = quorix::graphics::settings();
    EXPECT_EQ(s.graphics_preset, 0);
    EXPECT_FLOAT_EQ(s.aspect_custom, 16.0f / 9.0f);
    EXPECT_EQ(s.texture_filtering, 2);
    EXPECT_EQ(s.display_buffering, 1);
    EXPECT_EQ(s.anisotropy, 16);
    EXPECT_FLOAT_EQ(s.mip_lod_bias, -0.25f);
    EXPECT_FLOAT_EQ(s.draw_distance, 1.0f);
    EXPECT_TRUE(s.vsync);
    EXPECT_FLOAT_EQ(s.post_process_strength, 70.0f);
    EXPECT_FLOAT_EQ(quorix::platform::master_volume(), 0.65f);
    EXPECT_EQ(quorix::input::binding(Action::a, BindingSlot::keyboard_primary), 44);
    EXPECT_EQ(quorix::input::binding(Action::start, BindingSlot::controller_secondary), -1);
    EXPECT_FALSE(fs::exists(quorix::ui::SettingsPath())); // created only by the first change
}

TEST(FrontendSettings, ReadingRulesAndMigrations) {
    struct Case {
        const char* name;
        const char* text;
        std::function<void()> check;
    };
    // The cases run in order against one settings file in one folder. Before each load the loop
    // resets only the input and camera bindings.
    const std::vector<Case> cases = {
        {"volume above 0.65 without profile", "volume=0.9\n", [] { EXPECT_FLOAT_EQ(quorix::platform::master_volume(), 0.65f); }},
        {"volume with profile 2", "volume=0.9\naudio_profile=2\n", [] { EXPECT_FLOAT_EQ(quorix::platform::master_volume(), 0.9f); }},
        {"volume clamped", "volume=1.5\naudio_profile=2\n", [] { EXPECT_FLOAT_EQ(quorix::platform::master_volume(), 1.0f); }},
        {"aspect ratio without preset", "aspect_ratio=2\n", [] {
             // A bare aspect_ratio of 2 migrates into aspect_preset 2 and stays 2 in the renderer
             // config.
             EXPECT_EQ(quorix::graphics::settings().aspect_preset, 2);
             EXPECT_EQ(tessaline::renderer::copy_graphics_config().aspect_ratio, 2);
         }},
        {"aspect preset wins", "aspect_ratio=1\naspect_preset=4\n", [] { EXPECT_EQ(tessaline::renderer::copy_graphics_config().aspect_ratio, 2); }},
        {"aspect preset clamped", "aspect_preset=9\n", [] { EXPECT_EQ(quorix::graphics::settings().aspect_preset, 5); }},
        {"framebuffer precision", "framebuffer_precision=2\n", [] { EXPECT_EQ(tessaline::renderer::copy_graphics_config().tri_state_option, 1); }},
        {"limits", "graphics_preset=-3\nrefresh_rate=7\nrefresh_manual=1000\ndownsample=0\n", [] {
             // Out-of-range values are held differently per key. A negative preset becomes 0, and
             // refresh option 7 becomes 0 rather than being clamped to 2. A manual rate of 1000
             // becomes 500, and downsample 0 becomes 1.
             const auto c = tessaline::renderer::copy_graphics_config();
             EXPECT_EQ(quorix::graphics::settings().graphics_preset, 0);
             EXPECT_EQ(c.refresh_rate, 0);
             EXPECT_EQ(c.refresh_manual, 500);
             EXPECT_EQ(c.downsample, 1);
         }},
        {"trailing characters and empty values", "input.a.keyboard_primary=44abc\ninput.b.keyboard_primary=\ncamera.up.controller=25\n", [] {
             // "44abc" reads as 44: the characters after the digits are dropped.
             EXPECT_EQ(quorix::input::binding(Action::a, BindingSlot::keyboard_primary), 44);
             // An empty value is ignored, so the default 29 stays.
             EXPECT_EQ(quorix::input::binding(Action::b, BindingSlot::keyboard_primary), 29);
             // 25 is not a code a controller can have, so up keeps its default of 1006.
             EXPECT_EQ(quorix::input::camera_binding(CameraAction::up, false), 1006);
         }},
        {"only the first equals sign splits", "custom_shader=a=b\n", [] { EXPECT_EQ(quorix::graphics::settings().custom_shader, "a=b"); }},
        {"windows line ends keep the carriage return", "custom_shader=crt\r\ncontroller_device=abc#0\r\n", [] {
             // Only "\n" ends a line, so the "\r" stays part of each value.
             EXPECT_EQ(quorix::graphics::settings().custom_shader, "crt\r");
             EXPECT_EQ(quorix::platform::preferred_controller_key(), "abc#0\r");
         }},
        // msaa is stored as read and clamped nowhere later, so only the range rule keeps the
        // earlier value (a wrapped or saturated number would show).
        {"out of range int ignored", "msaa=3\nmsaa=99999999999\nmsaa=-99999999999\n", [] {
             EXPECT_EQ(tessaline::renderer::copy_graphics_config().msaa, 3);
         }},
        {"manual refresh rate", "refresh_rate=2\n", [] { EXPECT_EQ(tessaline::renderer::copy_graphics_config().refresh_rate, 2); }},
        {"volume with an older profile", "volume=0.9\naudio_profile=1\n", [] { EXPECT_FLOAT_EQ(quorix::platform::master_volume(), 0.65f); }},
        {"volume with a later profile", "volume=0.9\naudio_profile=3\n", [] { EXPECT_FLOAT_EQ(quorix::platform::master_volume(), 0.9f); }},
        {"aspect ratio 1 without preset", "aspect_ratio=1\n", [] {
             // aspect_ratio 1 migrates into preset 1.
             EXPECT_EQ(quorix::graphics::settings().aspect_preset, 1);
             EXPECT_EQ(tessaline::renderer::copy_graphics_config().aspect_ratio, 1);
         }},
        {"aspect ratio 3 is no preset", "aspect_ratio=3\n", [] {
             // 3 has no matching preset, so both the preset and the renderer's aspect ratio end up
             // at 0.
             EXPECT_EQ(quorix::graphics::settings().aspect_preset, 0);
             EXPECT_EQ(tessaline::renderer::copy_graphics_config().aspect_ratio, 0);
         }},
        // Camera lines are read for both devices; a code the device cannot have is ignored.
        {"camera lines", "camera.up.controller=1003\ncamera.cycle_zoom.keyboard=30\ncamera.down.controller=25\n", [] {
             EXPECT_EQ(quorix::input::camera_binding(CameraAction::up, false), 1003);
             EXPECT_EQ(quorix::input::camera_binding(CameraAction::cycle_zoom, true), 30);
             // 25 is refused for the controller, so down keeps its default of 1007 while the other
             // two lines are taken.
             EXPECT_EQ(quorix::input::camera_binding(CameraAction::down, false), 1007);
         }},
        {"every binding slot is read", "input.start.controller_secondary=9\ninput.l.keyboard_secondary=225\n", [] {
             EXPECT_EQ(quorix::input::binding(Action::start, BindingSlot::controller_secondary), 9);
             EXPECT_EQ(quorix::input::binding(Action::l, BindingSlot::keyboard_secondary), 225);
         }},
        {"nan and inf are not numbers here", "stick_deadzone=nan\nvolume=inf\naudio_profile=2\ntrigger_threshold=-nan\n", [] {
             // nan and inf are refused as values. The three keys keep their defaults, and even
             // with audio_profile 2 the volume stays 0.65.
             EXPECT_FLOAT_EQ(quorix::input::stick_deadzone(), 21.363f);
             EXPECT_FLOAT_EQ(quorix::platform::master_volume(), 0.65f);
             EXPECT_FLOAT_EQ(quorix::input::trigger_threshold(), 0.36624f);
         }},
        {"a key given twice takes the last value", "msaa=1\nmsaa=3\n", [] { EXPECT_EQ(tessaline::renderer::copy_graphics_config().msaa, 3); }},
    };
    const fs::path dir = Folder("table");
    quorix::ui::SetConfigDirectory(dir);
    for (const auto& c : cases) {
        // Failures raised inside check are labelled with the case name.
        SCOPED_TRACE(c.name);
        quorix::input::reset_bindings();
        quorix::input::reset_camera_bindings();
        WriteSettings(dir, c.text);
        // LoadSettings reads from the folder given to SetConfigDirectory, which is rewritten
        // before each case.
        quorix::ui::LoadSettings();
        c.check();
    }
}

TEST(FrontendSettings, SaveWritesEveryKeyInOrderThroughASideFile) {
    const fs::path dir = Folder("save");
    quorix::ui::configure(dir);
    quorix::ui::SaveSettings();
    const auto lines = Lines(quorix::ui::SettingsPath());
    // The 133 lines are counted as follows. Indices 40..111 hold the 72 input binding keys and
    // 112..125 the 14 camera keys. The last seven keys fill 126..132.
    ASSERT_EQ(lines.size(), 133u);
    // No side file remains after a successful save.
    EXPECT_TRUE(quorix::files::side_files_in(dir).empty());
    std::vector<std::string> keys;
    for (const auto& line : lines) keys.push_back(line.substr(0, line.find('=')));
    const std::vector<std::string> head = {"window_mode", "graphics_api", "aspect_ratio", "resolution", "msaa", "refresh_rate",
                                           "refresh_manual", "downsample", "graphics_preset", "aspect_preset"};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), keys.begin()));
    EXPECT_EQ(keys[27], "volume");
    // The line after volume is written as audio_profile=2, the profile under which a loaded volume
    // above 0.65 is kept.
    EXPECT_EQ(lines[28], "audio_profile=2");
    EXPECT_EQ(keys[40], "input.stick_up.keyboard_primary");
    EXPECT_EQ(keys[40 + 71], "input.c_right.controller_secondary");
    EXPECT_EQ(keys[112], "camera.up.keyboard");
    EXPECT_EQ(keys[125], "camera.first_person.controller");
    const std::vector<std::string> tail = {"shortcut.overlay.keyboard", "camera.mouse.enabled", "camera.mouse.sensitivity",
                                           "camera.mouse.recenter", "shortcut.overlay.controller", "shortcut.fullscreen.keyboard",
                                           "shortcut.fullscreen.controller"};
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), keys.end() - 7));
    // Floats are written with six significant digits: 16/9 = 1.777777… is written as 1.77778.
    EXPECT_EQ(lines[10], "aspect_custom=1.77778");
    EXPECT_EQ(lines[33], "stick_deadzone=21.363");
}

// Values are set across several modules, saved, then reset by each module's reset function. The
// load must bring every value back from the file alone.
TEST(FrontendSettings, SavedValuesLoadBack) {
    const fs::path dir = Folder("roundtrip");
    quorix::ui::configure(dir);
    quorix::input::set_binding(Action::z, BindingSlot::keyboard_secondary, 2201);
    quorix::input::set_binding(Action::c_left, BindingSlot::controller_secondary, 1010);
    quorix::input::set_camera_binding(CameraAction::recenter, true, 2103);
    quorix::input::set_camera_binding(CameraAction::first_person, false, 1002);
    auto config = tessaline::renderer::copy_graphics_config();
    config.refresh_rate = 2;
    config.refresh_manual = 144;
    tessaline::renderer::set_graphics_config(config);
    quorix::input::set_stick_curve(1.75f);
    quorix::input::set_shortcut_controller_binding(quorix::input::ShortcutAction::fullscreen, 7);
    quorix::platform::set_master_volume(0.3f);
    quorix::platform::set_rumble_strength(0.25f);
    auto s = quorix::graphics::settings();
    s.custom_shader = "bloom";
    s.fov_offset = 12.5f;
    quorix::graphics::set_settings(s, true);
    quorix::ui::SaveSettings();

    quorix::input::reset_bindings();
    quorix::input::reset_camera_bindings();
    quorix::input::reset_stick_settings();
    quorix::input::reset_shortcuts();
    quorix::graphics::reset_settings();
    quorix::ui::LoadSettings();
    EXPECT_EQ(quorix::input::binding(Action::z, BindingSlot::keyboard_secondary), 2201);
    EXPECT_EQ(quorix::input::binding(Action::c_left, BindingSlot::controller_secondary), 1010);
    EXPECT_EQ(quorix::input::camera_binding(CameraAction::recenter, true), 2103);
    EXPECT_EQ(quorix::input::camera_binding(CameraAction::first_person, false), 1002);
    EXPECT_EQ(tessaline::renderer::copy_graphics_config().refresh_rate, 2);
    EXPECT_EQ(tessaline::renderer::copy_graphics_config().refresh_manual, 144);
    EXPECT_FLOAT_EQ(quorix::input::stick_curve(), 1.75f);
    EXPECT_EQ(quorix::input::shortcut_controller_binding(quorix::input::ShortcutAction::fullscreen), 7);
    EXPECT_FLOAT_EQ(quorix::platform::master_volume(), 0.3f);
    EXPECT_FLOAT_EQ(quorix::platform::rumble_strength(), 0.25f);
    EXPECT_EQ(quorix::graphics::settings().custom_shader, "bloom");
    EXPECT_FLOAT_EQ(quorix::graphics::settings().fov_offset, 12.5f);
    // After the settings change the preset reads back as Custom rather than the default 0.
    EXPECT_EQ(quorix::graphics::settings().graphics_preset, quorix::graphics::Custom);
}

// A normal save writes the file first. The save under FullDisk then fails partway, and the file
// must keep the earlier lines with no side file left behind.
TEST(FrontendSettings, AFailedSideFileWriteLeavesTheOldFileWhole) {
    const fs::path dir = Folder("crash");
    quorix::ui::configure(dir);
    quorix::ui::SaveSettings();
    const auto before = Lines(quorix::ui::SettingsPath());
    quorix::platform::set_master_volume(0.1f);
    {
        // The limit holds only inside this block, so the checks below read and compare with normal
        // limits.
        const FullDisk full;
        quorix::ui::SaveSettings();
    }
    EXPECT_EQ(Lines(quorix::ui::SettingsPath()), before);
    EXPECT_TRUE(quorix::files::side_files_in(dir).empty());
}

TEST(FrontendSettings, TheLastRomIsReplacedWholeOrNotAtAll) {
    const fs::path dir = Folder("lastrom-side");
    quorix::ui::SetConfigDirectory(dir);
    quorix::ui::SaveLastRom(dir / "first.z64");
    // A successful save leaves no side file behind.
    EXPECT_TRUE(quorix::files::side_files_in(dir).empty());
    {
        const FullDisk full;
        // The write fails under the small limit, so the earlier path must survive whole.
        quorix::ui::SaveLastRom(dir / "second.z64");
    }
    EXPECT_EQ(quorix::ui::ReadLastRom(), dir / "first.z64");
    EXPECT_TRUE(quorix::files::side_files_in(dir).empty());
    // A user's file named as the side file used to be is left alone.
    std::ofstream(dir / "last-rom.txt.new") << "mine";
    // The save goes through even though a user file already holds the old side-file name.
    quorix::ui::SaveLastRom(dir / "second.z64");
    EXPECT_EQ(quorix::ui::ReadLastRom(), dir / "second.z64");
    EXPECT_TRUE(quorix::files::side_files_in(dir).empty());
    std::ifstream mine(dir / "last-rom.txt.new");
    // The user's file still holds exactly "mine".
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine");
}

TEST(FrontendSettings, LastRomKeepsItsBytes) {
    const fs::path dir = Folder("lastrom");
    quorix::ui::SetConfigDirectory(dir);
    // A name with non-ASCII letters and a dash must come back byte for byte.
    const fs::path rom = dir / "Spiel ü – Quorix.z64";
    quorix::ui::SaveLastRom(rom);
    EXPECT_EQ(quorix::ui::ReadLastRom(), rom);
    std::ofstream(quorix::ui::LastRomPath(), std::ios::binary) << "/roms/game.z64\r\nsecond line";
    // Only the first line is read, up to "\n", so its "\r" is kept.
    EXPECT_EQ(quorix::ui::ReadLastRom().native(), "/roms/game.z64\r");
    fs::remove(quorix::ui::LastRomPath());
    // Without the file, ReadLastRom returns an empty path.
    EXPECT_TRUE(quorix::ui::ReadLastRom().empty());
}
