// The graphics settings record behind one mutex with a revision counter: the overlay and the
// settings loader write it, the graphics thread and the game's hooks read copies.
#include "quorix/graphics.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace quorix::graphics {
namespace {

// Guards both g_settings and g_config_directory.
std::mutex g_settings_mutex;
Settings g_settings;
std::filesystem::path g_config_directory;
// Raised after each stored settings record and each real window-aspect change; readers compare it
// with a remembered value to know when to take a fresh copy.
std::atomic<uint64_t> g_revision{1};
// Read without the mutex.
std::atomic<float> g_window_aspect{1.6f};
// A separate lock, so publishing statistics never waits on a settings reader.
std::mutex g_stats_mutex;
PerformanceStats g_stats;

// NaN and infinities become 0.
float ClampFinite01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// std::clamp would turn NaN into a bound on some paths; NaN passes unchanged here.
float ClampKeepNan(float v, float lo, float hi) { return std::isnan(v) ? v : std::clamp(v, lo, hi); }

// draw_distance is rounded to a whole step from 1 to 6: 2.6 gives 3, NaN gives 1.
Settings Clamped(Settings s) {
    s.aspect_custom = ClampKeepNan(s.aspect_custom, 1.0f, 4.0f);
    s.anisotropy = std::clamp(s.anisotropy, 1, 16);
    s.mip_lod_bias = ClampKeepNan(s.mip_lod_bias, -2.0f, 2.0f);
    s.texture_detail_at_distance = ClampFinite01(s.texture_detail_at_distance);
    s.sky_dither_reduction = ClampFinite01(s.sky_dither_reduction);
    s.fov_offset = ClampKeepNan(s.fov_offset, -20.0f, 40.0f);
    s.draw_distance = std::isfinite(s.draw_distance) ? std::clamp(std::round(s.draw_distance), 1.0f, 6.0f) : 1.0f;
    s.post_process_strength = ClampKeepNan(s.post_process_strength, 0.0f, 100.0f);
    return s;
}

} // namespace

Settings settings() {
    std::lock_guard lock(g_settings_mutex);
    return g_settings;
}

void set_settings(const Settings& settings, bool mark_custom) {
    Settings s = Clamped(settings);
    // An edit marked as custom drops the named preset label.
    if (mark_custom && s.graphics_preset != Custom) s.graphics_preset = Custom;
    {
        std::lock_guard lock(g_settings_mutex);
        g_settings = s;
    }
    // Raised after the lock is released, so a reader that sees the new revision and then calls
    // settings() gets this record or a later one.
    g_revision.fetch_add(1, std::memory_order_acq_rel);
}

void apply_preset(GraphicsPreset preset) {
    // Custom keeps every current value and changes only the label, yet still raises the revision.
    if (preset == Custom) {
        Settings s = settings();
        s.graphics_preset = Custom;
        set_settings(s, false);
        return;
    }
    // Named presets start from default Settings, so any field a preset does not set returns to its
    // default; an unlisted preset gets pure defaults under its own label.
    Settings s;
    s.graphics_preset = preset;
    switch (preset) {
    case Modern:
        s.aspect_preset = 1, s.texture_filtering = 1, s.framebuffer_precision = 2, s.anisotropy = 8, s.draw_distance = 2;
        break;
    case HighQuality:
        s.aspect_preset = 1, s.framebuffer_precision = 2, s.mip_lod_bias = -0.65f, s.draw_distance = 2;
        break;
    case Performance:
        s.aspect_preset = 1, s.texture_filtering = 1, s.framebuffer_precision = 1, s.display_buffering = 0,
        s.hardware_resolve = 2, s.anisotropy = 4;
        break;
    default:
        break;
    }
    set_settings(s, false);
}

void reset_settings() { set_settings(Settings{}, false); }
uint64_t revision() { return g_revision.load(); }

void set_config_directory(const std::filesystem::path& folder) {
    std::lock_guard lock(g_settings_mutex);
    g_config_directory = folder;
}

std::filesystem::path shader_directory() {
    std::lock_guard lock(g_settings_mutex);
    return g_config_directory / "shaders";
}

std::string custom_shader_base_path() {
    std::lock_guard lock(g_settings_mutex);
    if (g_settings.custom_shader.empty()) return {};
    // filename() keeps only the last component, so a stored value with folders still resolves
    // inside shaders.
    return (g_config_directory / "shaders" / std::filesystem::path(g_settings.custom_shader).filename()).string();
}

void set_window_aspect(float aspect) {
    // Rejects sizes from degenerate windows, such as an aspect of 0.
    if (!std::isfinite(aspect) || aspect < 0.5f || aspect > 6.0f) return;
    const float previous = g_window_aspect.exchange(aspect);
    // Only a change beyond 0.0001 raises the revision, so repeated resize events of the same size
    // force no re-read.
    if (!std::isfinite(previous) || std::fabs(previous - aspect) > 0.0001f) g_revision.fetch_add(1);
}

float window_aspect() { return g_window_aspect.load(); }

float selected_aspect(float game_aspect) {
    int32_t preset;
    float custom;
    {
        std::lock_guard lock(g_settings_mutex);
        preset = g_settings.aspect_preset;
        custom = g_settings.aspect_custom;
    }
    switch (preset) {
    // Every preset only widens: std::max never returns less than the game's aspect. A NaN custom
    // value makes std::max return game_aspect.
    case 1: return std::max(game_aspect, window_aspect());
    case 2: return std::max(game_aspect, 1.7777778f);
    case 3: return std::max(game_aspect, 1.6f);
    case 4: return std::max(game_aspect, 2.3333333f);
    case 5: return std::max(game_aspect, custom);
    default: return game_aspect;
    }
}

// The 1.0001 factor absorbs float round-off, so an aspect equal to the game's is not reported as
// widescreen.
bool widescreen_active(float game_aspect) { return game_aspect * 1.0001f < selected_aspect(game_aspect); }

float effective_fov_radians(float fov) {
    const float offset = settings().fov_offset;
    // Returned unchanged when the angle is out of range or the offset is near zero or NaN.
    // Example: 1.0 rad is 57.3°, plus 10 gives 67.3°, returned as 1.1745 rad, clamped between 25°
    // and 120°.
    if (!std::isfinite(fov) || !(fov > 0.05f && fov < 3.0915928f) || !(std::fabs(offset) > 0.001f)) return fov;
    const float degrees = fov * 57.295776f + offset;
    if (degrees < 25.0f) return 0.43633232f;
    if (degrees > 120.0f) return 2.0943952f;
    return degrees * 0.017453292f;
}

void publish_performance(const PerformanceStats& stats) {
    std::lock_guard lock(g_stats_mutex);
    g_stats = stats;
}

PerformanceStats performance_stats() {
    std::lock_guard lock(g_stats_mutex);
    return g_stats;
}

} // namespace quorix::graphics

namespace quorix::widescreen {

void update_window_aspect(SDL_Window* window) {
    if (!window) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (w <= 0 || h <= 0) return;
    const float aspect = static_cast<float>(w) / static_cast<float>(h);
    if (std::isfinite(aspect) && aspect > 0.0f) quorix::graphics::set_window_aspect(aspect);
}

} // namespace quorix::widescreen
