// The product's own graphics settings (the renderer's configuration file does not hold them),
// the window aspect, frame statistics, and the renderer-side services the front end calls.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace tessaline::renderer {
class RendererContext;
}

namespace quorix::graphics {

enum GraphicsPreset : int32_t { Original = 0, Modern = 1, HighQuality = 2, Performance = 3, Custom = 4 };

// Field names are the settings-file keys (graphics_preset is the preset field).
struct Settings {
    GraphicsPreset graphics_preset = Original;
    int32_t aspect_preset = 0;
    float aspect_custom = 16.0f / 9.0f;
    int32_t texture_filtering = 2;
    int32_t framebuffer_precision = 0;
    int32_t display_buffering = 1;
    int32_t hardware_resolve = 0;
    int32_t anisotropy = 16;
    float mip_lod_bias = -0.25f;
    float texture_detail_at_distance = 0.0f;
    float sky_dither_reduction = 0.0f;
    float fov_offset = 0.0f;
    float draw_distance = 1.0f;
    bool vsync = true;
    int32_t post_process = 0;
    float post_process_strength = 70.0f;
    std::string custom_shader;
    bool performance_overlay = false;
    bool interpolation_overlay = false;
};

struct PerformanceStats {
    float fps = 0.0f;
    float frame_time_ms = 0.0f;
    float resolution_scale = 0.0f;
    int32_t display_rate = 0;
    int32_t target_rate = 0;
    uint64_t frames_presented = 0;
    uint64_t frames_interpolated = 0;
};

Settings settings();
void set_settings(const Settings& settings, bool mark_custom);
void apply_preset(GraphicsPreset preset);
void reset_settings();
uint64_t revision();
void set_config_directory(const std::filesystem::path& folder);
std::filesystem::path shader_directory();
std::string custom_shader_base_path();
void set_window_aspect(float aspect);
float window_aspect();
// The aspect the chosen aspect preset asks for; never narrower than the game's own aspect.
float selected_aspect(float game_aspect);
bool widescreen_active(float game_aspect);
// A vertical field of view (radians) with the FOV offset applied, held to 25..120 degrees;
// values outside the range the game uses, or a negligible offset, pass unchanged.
float effective_fov_radians(float fov);
void publish_performance(const PerformanceStats& stats);
PerformanceStats performance_stats();

} // namespace quorix::graphics

namespace quorix::widescreen {
// Stores the window's width / height as the window aspect (nothing for a null window).
void update_window_aspect(SDL_Window* window);
} // namespace quorix::widescreen

namespace quorix::presentation {
// The interpolation coverage counters the pages show (kept by the presentation layer).
struct CoverageStats {
    uint64_t entries = 0;
    uint64_t matched = 0;
    uint64_t new_tracks = 0;
    uint64_t conflicts = 0;
    uint64_t ambiguous = 0;
    uint64_t shared = 0;
    uint64_t shared_matched = 0;
    uint64_t shared_rejected = 0;
    uint64_t task_matches = 0;
    uint64_t task_misses = 0;
    uint64_t sidecar_mismatches = 0;
    uint64_t identified_bindings = 0;
    uint64_t snapped_bindings = 0;
    uint64_t dynamic_vertex_bindings = 0;
};
CoverageStats coverage_stats();
} // namespace quorix::presentation

namespace quorix::renderer {
// Makes the renderer context on the graphics thread (the runtime's renderer callback).
std::unique_ptr<tessaline::renderer::RendererContext> create_zentro_context(uint8_t* rdram, SDL_Window* window,
                                                                           bool developer_mode);
} // namespace quorix::renderer
