// The settings file "quorix-m-settings.ini" (key=value lines in a fixed order) and the other
// small files of the configuration folder: the last ROM and the UI asset lookup.
#include <SDL2/SDL.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>

#include "atomicfile/atomic_file.h"
#include "quorix/graphics.h"
#include "quorix/input.h"
#include "quorix/platform.h"
#include "quorix/ui.h"
#include "runtime_ui_private.h"
#include "tessaline/renderer_context.h"

namespace fs = std::filesystem;

namespace quorix::ui {
namespace {

constexpr const char* kSlotNames[4] = {"keyboard_primary", "keyboard_secondary", "controller_primary",
                                       "controller_secondary"};

// Set once by configure before any drawing thread runs.
fs::path g_config_directory;
// Saves come from the launcher (main thread) or the overlay (graphics thread).
std::mutex g_settings_file_mutex;

// Parses a base-10 integer that must fit in 32 bits; strtoll stops at the first non-digit, so
// "12abc" yields 12, while "abc" (end == begin) or "99999999999" (ERANGE or above INT32_MAX)
// return false and leave out unchanged.
bool ParseInt(const std::string& text, int& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

// Same contract for floats: leading text must parse, and values strtof flags with ERANGE (such as
// "1e50") are rejected, so the caller keeps whatever value it had.
bool ParseFloat(const std::string& text, float& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const float v = std::strtof(begin, &end);
    // "nan" and "inf" parse as numbers but no setting can use them: such a line is ignored.
    if (end == begin || errno == ERANGE || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// %g keeps six significant digits and drops trailing zeros, so 0.65f is written as "0.65" and
// 1234567.0f as "1.23457e+06"; ParseFloat reads both forms back.
std::string FormatFloat(float v) {
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%g", static_cast<double>(v));
    return buffer;
}

// Through the project's side-file rule: flushed to disk before it replaces `path`, so a crash
// leaves either the old or the new file whole.
bool ReplaceFile(const fs::path& path, const std::string& text) {
    // The error text is discarded; callers see only whether the replacement succeeded.
    std::string error;
    return quorix::files::write_file_atomically(path, text, error);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Configuration-folder files

void SetConfigDirectory(const fs::path& folder) { g_config_directory = folder; }
// All three paths are built from g_config_directory; until SetConfigDirectory runs it is empty and
// they resolve relative to the current directory.
fs::path SettingsPath() { return g_config_directory / "quorix-m-settings.ini"; }
fs::path LastRomPath() { return g_config_directory / "last-rom.txt"; }
fs::path LogsFolder() { return g_config_directory / "logs"; }
// Returns the path's native string unchanged.
std::string PathUtf8(const fs::path& p) { return p.native(); }

// Through the side file like the settings: a write cut short (a crash, a kill, a full disk) used
// to leave the launcher's remembered ROM empty or half a path.
void SaveLastRom(const fs::path& rom) { ReplaceFile(LastRomPath(), PathUtf8(rom)); }

// Only the first line counts; a missing file, an unreadable one or an empty first line gives an
// empty path, which callers can test with empty().
fs::path ReadLastRom() {
    std::ifstream in(LastRomPath());
    std::string line;
    if (!in || !std::getline(in, line) || line.empty()) return {};
    return fs::path(line);
}

// Finds a UI image by walking upward from the executable's folder and then from the current
// directory, up to eight ancestors each, so that runs from a build or source tree still find
// assets; an empty path means nothing matched.
fs::path RuntimeUiAssetPath(const char* name) {
    std::vector<fs::path> bases;
    // For /opt/q/bin this adds /opt/q/bin, /opt/q, /opt and /; the loop stops when parent_path
    // returns the same path (the root) or an empty one.
    auto add_with_parents = [&bases](fs::path base) {
        bases.push_back(base);
        for (int i = 0; i < 8; ++i) {
            fs::path parent = base.parent_path();
            if (parent.empty() || parent == base) break;
            bases.push_back(parent);
            base = parent;
        }
    };
    // SDL may return null here, in which case only the working-directory bases are searched; the
    // returned string is SDL-allocated and must be released with SDL_free.
    if (char* base = SDL_GetBasePath()) {
        fs::path p(base);
        SDL_free(base);
        // SDL's base path ends in a separator, so it has no filename; taking parent_path strips
        // just that separator, leaving the folder itself as the first base.
        if (p.has_filename() == false && p.has_parent_path()) p = p.parent_path(); // drop the trailing slash
        add_with_parents(p);
    }
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    // If the working directory cannot be read, only the executable-based candidates are searched.
    if (!ec) add_with_parents(cwd);
    // Bases are tried in insertion order and, within each base, the requested name before the
    // three fixed fallback images, so a nearer folder's fallback wins over a farther folder's
    // exact name.
    for (const fs::path& base : bases) {
        for (const fs::path& candidate : {base / name, base / "assets/ui/Quorix-M-green-full-resolution.png",
                                         base / "src/UI/Quorix-M-green-full-resolution.png",
                                         base / "Quorix-M-green-full-resolution.png"}) {
            std::error_code status_ec;
            const auto status = fs::status(candidate, status_ec);
            // Only regular files qualify; a directory with a matching name, or a status error,
            // skips the candidate.
            if (!status_ec && fs::is_regular_file(status)) return candidate;
        }
    }
    return {};
}

// Order matters: the folder must be set before LoadSettings, because SettingsPath reads it, and
// graphics must learn the folder before shader_directory is asked for.
void configure(const fs::path& folder) {
    SetConfigDirectory(folder);
    quorix::graphics::set_config_directory(folder);
    std::error_code ec;
    fs::create_directories(quorix::graphics::shader_directory(), ec);
    fs::create_directories(folder, ec);
    LoadSettings();
}

// Returns a copy, so callers do not hold a reference into the global.
fs::path config_directory() { return g_config_directory; }

// ---------------------------------------------------------------------------------------------
// Settings file

void LoadSettings() {
    using quorix::input::Action;
    using quorix::input::BindingSlot;
    using quorix::input::CameraAction;

    // Defaults used for any key the file lacks or whose value fails to parse.
    tessaline::renderer::GraphicsConfig config;
    config.window_mode = 0;
    config.graphics_api = tessaline::renderer::GraphicsApi::Auto;
    config.aspect_ratio = 0;
    config.resolution = 2;
    config.msaa = 0;
    config.refresh_rate = 0;
    config.refresh_manual = 60;
    config.downsample = 1;
    quorix::graphics::Settings settings;
    float volume = 0.65f;
    int audio_profile = 0;
    // Records whether the file named an aspect preset, so that older files carrying only
    // aspect_ratio can seed it after the loop.
    bool aspect_preset_seen = false;

    // A missing file leaves the stream failed, the loop never runs and every default is applied.
    std::ifstream in(SettingsPath(), std::ios::binary);
    std::string line;
    while (in && std::getline(in, line)) {
        const size_t eq = line.find('=');
        // The key is everything before the first '=' with no trimming, so "volume = 0.5" has the
        // key "volume " and is ignored; the value keeps any later '=' characters.
        if (line.empty() || eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        int i = 0;
        float f = 0.0f;
        // Each apply callback runs only when the value parses, so a malformed value keeps the
        // default or the value set by an earlier line.
        auto as_int = [&](const std::function<void(int)>& apply) {
            if (ParseInt(value, i)) apply(i);
        };
        auto as_float = [&](const std::function<void(float)>& apply) {
            if (ParseFloat(value, f)) apply(f);
        };

        bool matched = false;
        // rfind with position 0 is a prefix test; the key is compared against every action and
        // each of the four slot names until one matches.
        if (key.rfind("input.", 0) == 0) {
            for (int a = 0; a < quorix::input::action_count() && !matched; ++a) {
                for (int s = 0; s < 4 && !matched; ++s) {
                    // For each action the four slot names are tried, so the key is the action
                    // identifier followed by keyboard_primary, keyboard_secondary,
                    // controller_primary or controller_secondary, matching SaveSettings.
                    if (key == std::string("input.") + quorix::input::action_identifier(static_cast<Action>(a)) + "." + kSlotNames[s]) {
                        matched = true;
                        as_int([&](int v) { quorix::input::set_binding(static_cast<Action>(a), static_cast<BindingSlot>(s), v); });
                    }
                }
            }
        }
        // Camera binding keys end in .keyboard or .controller; anything with the camera prefix
        // that matches no action falls through to the plain keys below.
        if (!matched && key.rfind("camera.", 0) == 0) {
            for (int c = 0; c < quorix::input::camera_action_count() && !matched; ++c) {
                const std::string base = std::string("camera.") + quorix::input::camera_action_identifier(static_cast<CameraAction>(c));
                for (bool keyboard : {true, false}) {
                    if (!matched && key == base + (keyboard ? ".keyboard" : ".controller")) {
                        matched = true;
                        as_int([&](int v) { quorix::input::set_camera_binding(static_cast<CameraAction>(c), keyboard, v); });
                    }
                }
            }
        }
        // Binding lines are applied to input immediately during parsing, unlike the graphics and
        // audio values, which are only collected here.
        if (matched) continue;

        // Keys are applied in file order, so a repeated key takes its last parsable value; some
        // values are clamped into range, refresh_rate outside 0..2 is ignored, and others
        // (window_mode, resolution, msaa, anisotropy, most floats) are taken as given.
        if (key == "window_mode") as_int([&](int v) { config.window_mode = v; });
        else if (key == "graphics_api") as_int([&](int v) { config.graphics_api = static_cast<tessaline::renderer::GraphicsApi>(v); });
        else if (key == "aspect_ratio") as_int([&](int v) { config.aspect_ratio = v; });
        else if (key == "resolution") as_int([&](int v) { config.resolution = v; });
        else if (key == "msaa") as_int([&](int v) { config.msaa = v; });
        else if (key == "refresh_rate") as_int([&](int v) { if (v >= 0 && v <= 2) config.refresh_rate = v; });
        else if (key == "refresh_manual") as_int([&](int v) { config.refresh_manual = std::clamp(v, 30, 500); });
        else if (key == "downsample") as_int([&](int v) { config.downsample = std::clamp(v, 1, 4); });
        else if (key == "graphics_preset") as_int([&](int v) { settings.graphics_preset = static_cast<quorix::graphics::GraphicsPreset>(std::clamp(v, 0, 4)); });
        else if (key == "aspect_preset") as_int([&](int v) { settings.aspect_preset = std::clamp(v, 0, 5); aspect_preset_seen = true; });
        else if (key == "aspect_custom") as_float([&](float v) { settings.aspect_custom = v; });
        else if (key == "texture_filtering") as_int([&](int v) { settings.texture_filtering = std::clamp(v, 0, 2); });
        else if (key == "framebuffer_precision") as_int([&](int v) { settings.framebuffer_precision = std::clamp(v, 0, 2); });
        else if (key == "display_buffering") as_int([&](int v) { settings.display_buffering = std::clamp(v, 0, 1); });
        else if (key == "hardware_resolve") as_int([&](int v) { settings.hardware_resolve = std::clamp(v, 0, 2); });
        else if (key == "anisotropy") as_int([&](int v) { settings.anisotropy = v; });
        else if (key == "mip_lod_bias") as_float([&](float v) { settings.mip_lod_bias = v; });
        else if (key == "texture_detail_at_distance") as_float([&](float v) { settings.texture_detail_at_distance = v; });
        else if (key == "sky_dither_reduction") as_float([&](float v) { settings.sky_dither_reduction = v; });
        else if (key == "fov_offset") as_float([&](float v) { settings.fov_offset = v; });
        else if (key == "draw_distance") as_float([&](float v) { settings.draw_distance = v; });
        else if (key == "vsync") as_int([&](int v) { settings.vsync = v != 0; });
        else if (key == "post_process") as_int([&](int v) { settings.post_process = std::clamp(v, 0, 3); });
        else if (key == "post_process_strength") as_float([&](float v) { settings.post_process_strength = v; });
        else if (key == "custom_shader") settings.custom_shader = value;
        else if (key == "performance_overlay") as_int([&](int v) { settings.performance_overlay = v != 0; });
        else if (key == "interpolation_overlay") as_int([&](int v) { settings.interpolation_overlay = v != 0; });
        else if (key == "volume") as_float([&](float v) { volume = std::clamp(v, 0.0f, 1.0f); });
        else if (key == "audio_profile") as_int([&](int v) { audio_profile = std::max(v, 0); });
        else if (key == "rumble") as_int([&](int v) { quorix::platform::set_rumble_enabled(v != 0); });
        else if (key == "rumble_strength") as_float([&](float v) { quorix::platform::set_rumble_strength(v); });
        else if (key == "controller_device") quorix::platform::set_preferred_controller_key(value);
        else if (key == "background_input") as_int([&](int v) { quorix::input::set_background_input_enabled(v != 0); });
        else if (key == "stick_deadzone") as_float([&](float v) { quorix::input::set_stick_deadzone(v); });
        else if (key == "stick_anti_deadzone") as_float([&](float v) { quorix::input::set_stick_anti_deadzone(v); });
        else if (key == "stick_sensitivity") as_float([&](float v) { quorix::input::set_stick_sensitivity(v); });
        else if (key == "stick_curve") as_float([&](float v) { quorix::input::set_stick_curve(v); });
        else if (key == "stick_x_inverted") as_int([&](int v) { quorix::input::set_stick_x_inverted(v != 0); });
        else if (key == "stick_y_inverted") as_int([&](int v) { quorix::input::set_stick_y_inverted(v != 0); });
        else if (key == "trigger_threshold") as_float([&](float v) { quorix::input::set_trigger_threshold(v); });
        else if (key == "shortcut.overlay.keyboard") as_int([&](int v) { quorix::input::set_shortcut_keyboard_binding(quorix::input::ShortcutAction::overlay, v); });
        else if (key == "shortcut.overlay.controller") as_int([&](int v) { quorix::input::set_shortcut_controller_binding(quorix::input::ShortcutAction::overlay, v); });
        else if (key == "shortcut.fullscreen.keyboard") as_int([&](int v) { quorix::input::set_shortcut_keyboard_binding(quorix::input::ShortcutAction::fullscreen, v); });
        else if (key == "shortcut.fullscreen.controller") as_int([&](int v) { quorix::input::set_shortcut_controller_binding(quorix::input::ShortcutAction::fullscreen, v); });
        else if (key == "camera.mouse.enabled") as_int([&](int v) { quorix::input::set_camera_mouse_enabled(v != 0); });
        else if (key == "camera.mouse.sensitivity") as_float([&](float v) { quorix::input::set_camera_mouse_sensitivity(v); });
        else if (key == "camera.mouse.recenter") as_int([&](int v) { quorix::input::set_camera_mouse_recenter_button(v); });
        // fullscreen_style (older files) and unknown keys are ignored.
    }

    // SaveSettings always writes audio_profile=2, so only files without that line are capped:
    // volume=0.9 with no profile becomes 0.65, while a saved 0.9 stays 0.9.
    if (audio_profile < 2 && volume > 0.65f) volume = 0.65f;
    // An older file with aspect_ratio=2 and no aspect_preset gets preset 2; a file with
    // aspect_ratio=0 keeps the default preset.
    if (!aspect_preset_seen && (config.aspect_ratio == 1 || config.aspect_ratio == 2)) settings.aspect_preset = config.aspect_ratio;
    // Aspect presets 0 and 1 map straight through, and every higher preset (2 to 5) becomes
    // renderer aspect mode 2.
    config.aspect_ratio = settings.aspect_preset == 0 ? 0 : settings.aspect_preset == 1 ? 1 : 2;
    // Framebuffer precision is mapped onto the renderer option as 0→0, 1→2 and 2→1.
    config.tri_state_option = settings.framebuffer_precision == 1 ? 2 : settings.framebuffer_precision == 2 ? 1 : 0;

    // Settings, renderer configuration and volume are applied only after the whole file is read,
    // so each subsystem receives one complete set.
    quorix::graphics::set_settings(settings, false);
    tessaline::renderer::set_graphics_config(config);
    quorix::platform::set_master_volume(volume);
}

void SaveSettings() {
    using quorix::input::Action;
    using quorix::input::BindingSlot;
    using quorix::input::CameraAction;
    using quorix::input::ShortcutAction;

    // The whole file is built in memory first, so the lock below covers only the disk write.
    std::string text;
    // Each entry becomes one "key=value" line; strings such as custom_shader are written as they
    // are, and booleans go through put_int as 0 or 1.
    auto put = [&text](const std::string& key, const std::string& value) { text += key + "=" + value + "\n"; };
    auto put_int = [&put](const std::string& key, int v) { put(key, std::to_string(v)); };
    auto put_float = [&put](const std::string& key, float v) { put(key, FormatFloat(v)); };

    // Copies of the current renderer and graphics state; the written values are those at the
    // moment of these calls.
    const tessaline::renderer::GraphicsConfig config = tessaline::renderer::copy_graphics_config();
    put_int("window_mode", config.window_mode);
    put_int("graphics_api", static_cast<int>(config.graphics_api));
    put_int("aspect_ratio", config.aspect_ratio);
    put_int("resolution", config.resolution);
    put_int("msaa", config.msaa);
    put_int("refresh_rate", config.refresh_rate);
    // Written in the same 30..500 range that LoadSettings enforces when reading.
    put_int("refresh_manual", std::clamp(config.refresh_manual, 30, 500));
    put_int("downsample", config.downsample);

    const quorix::graphics::Settings s = quorix::graphics::settings();
    put_int("graphics_preset", s.graphics_preset);
    put_int("aspect_preset", s.aspect_preset);
    put_float("aspect_custom", s.aspect_custom);
    put_int("texture_filtering", s.texture_filtering);
    put_int("framebuffer_precision", s.framebuffer_precision);
    put_int("display_buffering", s.display_buffering);
    put_int("hardware_resolve", s.hardware_resolve);
    put_int("anisotropy", s.anisotropy);
    put_float("mip_lod_bias", s.mip_lod_bias);
    put_float("texture_detail_at_distance", s.texture_detail_at_distance);
    put_float("sky_dither_reduction", s.sky_dither_reduction);
    put_float("fov_offset", s.fov_offset);
    put_float("draw_distance", s.draw_distance);
    put_int("vsync", s.vsync);
    put_int("post_process", s.post_process);
    put_float("post_process_strength", s.post_process_strength);
    put("custom_shader", s.custom_shader);
    put_int("performance_overlay", s.performance_overlay);
    put_int("interpolation_overlay", s.interpolation_overlay);

    put_float("volume", quorix::platform::master_volume());
    // Always written as 2 so that the next load does not cap the volume at 0.65.
    put_int("audio_profile", 2);
    put_int("rumble", quorix::platform::rumble_enabled());
    put_float("rumble_strength", quorix::platform::rumble_strength());
    put("controller_device", quorix::platform::preferred_controller_key());
    put_int("background_input", quorix::input::background_input_enabled());
    put_float("stick_deadzone", quorix::input::stick_deadzone());
    put_float("stick_anti_deadzone", quorix::input::stick_anti_deadzone());
    put_float("stick_sensitivity", quorix::input::stick_sensitivity());
    put_float("stick_curve", quorix::input::stick_curve());
    put_int("stick_x_inverted", quorix::input::stick_x_inverted());
    put_int("stick_y_inverted", quorix::input::stick_y_inverted());
    put_float("trigger_threshold", quorix::input::trigger_threshold());
    // Same action × slot key scheme that LoadSettings matches, so every binding round-trips by
    // name.
    for (int a = 0; a < quorix::input::action_count(); ++a) {
        for (int slot = 0; slot < 4; ++slot) {
            put_int(std::string("input.") + quorix::input::action_identifier(static_cast<Action>(a)) + "." + kSlotNames[slot],
                    quorix::input::binding(static_cast<Action>(a), static_cast<BindingSlot>(slot)));
        }
    }
    for (int c = 0; c < quorix::input::camera_action_count(); ++c) {
        const auto action = static_cast<CameraAction>(c);
        const std::string base = std::string("camera.") + quorix::input::camera_action_identifier(action);
        put_int(base + ".keyboard", quorix::input::camera_binding(action, true));
        put_int(base + ".controller", quorix::input::camera_binding(action, false));
    }
    put_int("shortcut.overlay.keyboard", quorix::input::shortcut_keyboard_binding(ShortcutAction::overlay));
    put_int("camera.mouse.enabled", quorix::input::camera_mouse_enabled());
    put_float("camera.mouse.sensitivity", quorix::input::camera_mouse_sensitivity());
    put_int("camera.mouse.recenter", quorix::input::camera_mouse_recenter_button());
    put_int("shortcut.overlay.controller", quorix::input::shortcut_controller_binding(ShortcutAction::overlay));
    put_int("shortcut.fullscreen.keyboard", quorix::input::shortcut_keyboard_binding(ShortcutAction::fullscreen));
    put_int("shortcut.fullscreen.controller", quorix::input::shortcut_controller_binding(ShortcutAction::fullscreen));

    // Serializes saves from the launcher and the overlay; the folder is recreated first in case it
    // was removed while running.
    std::lock_guard lock(g_settings_file_mutex);
    std::error_code ec;
    fs::create_directories(g_config_directory, ec);
    ReplaceFile(SettingsPath(), text);
}

} // namespace quorix::ui
