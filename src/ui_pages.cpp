// The graphics page with its diagnostics section and live log, the controls page with the
// camera controls block, and the controller studio (binding card, guided order, input test).
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <set>

#include "quorix/diagnostics.h"
#include "quorix/graphics.h"
#include "quorix/input.h"
#include "quorix/platform.h"
#include "quorix/ui.h"
#include "runtime_ui_private.h"
#include "tessaline/renderer_context.h"

namespace fs = std::filesystem;
using quorix::input::Action;
using quorix::input::BindingSlot;

namespace quorix::ui {
namespace {

// Colours this file uses: kWarm fills the selected section button and colours the controller
// warnings, kBackground is the text on that selected button, and kAccent marks a connected
// controller.
const ImVec4 kWarm(1.0f, 0.48f, 0.08f, 1.0f);
const ImVec4 kBackground(0.025f, 0.055f, 0.09f, 1.0f);
const ImVec4 kAccent(0.13f, 0.78f, 0.70f, 1.0f);
const ImVec4 kOrange(1.0f, 0.55f, 0.22f, 1.0f);
const ImVec4 kSelected(0.24f, 0.15f, 0.105f, 1.0f);
const ImVec4 kSurface(0.055f, 0.12f, 0.17f, 1.0f);
const ImVec4 kPressed(0.12f, 0.48f, 0.36f, 1.0f);

// Open section of each page, kept at file scope so it survives between frames and page switches;
// both start on the first section (0), and only a press returned by SectionButtons changes them.
int g_graphics_section = 0;
int g_controls_section = 0;

// Buttons laid out in rows of 4, 2 or 1 depending on the width; returns the pressed index.
int SectionButtons(const char* const* labels, int count, int current, float width, float widest_extra_label_width) {
    // The button width comes from the widest label (or the extra width the caller passes, if
    // larger) plus frame padding on both sides. Four per row are used when four buttons and three
    // gaps fit, else two, else one. Example: width 600, widest 150 and spacing 8 give 4*150+24 =
    // 624 > 600 but 2*150+8 <= 600, so n = 2 and each button is (600-8)/2 = 296 wide.
    const ImGuiStyle& style = ImGui::GetStyle();
    float w = widest_extra_label_width;
    for (int i = 0; i < count; ++i) w = std::max(w, ImGui::CalcTextSize(labels[i]).x);
    w += 2 * style.FramePadding.x;
    const float g = style.ItemSpacing.x;
    const int n = 4 * w + 3 * g <= width ? 4 : 2 * w + g <= width ? 2 : 1;
    // Buttons are stretched to fill the row evenly; the floor of 1 keeps the size positive when
    // the width is tiny or negative.
    const float bw = std::max(1.0f, (width - (n - 1) * g) / n);
    int pressed = -1;
    for (int i = 0; i < count; ++i) {
        const bool selected = i == current;
        // The selected section is drawn in the warm colour with dark text; the two pushed colours
        // are popped right after its button so no other button inherits them.
        if (selected) {
            ImGui::PushStyleColor(ImGuiCol_Button, kWarm);
            ImGui::PushStyleColor(ImGuiCol_Text, kBackground);
        }
        if (ImGui::Button(labels[i], ImVec2(bw, 42))) pressed = i;
        if (selected) ImGui::PopStyleColor(2);
        // Stays on the same line except after the last button of a row or of the list; with n = 1,
        // (i + 1) % 1 is always 0, so every button gets its own row.
        if ((i + 1) % n != 0 && i + 1 < count) ImGui::SameLine();
    }
    // Gap below the buttons. The result is -1 when nothing was pressed this frame, so callers only
    // act on values >= 0.
    ImGui::Dummy(ImVec2(1, 12));
    return pressed;
}

// Returns true only when a different value was picked; picking the current entry again rewrites
// the same value and returns false. The caller supplies the preview, so a value missing from
// `items` can still be shown.
bool Combo(const char* id, int& value, const std::vector<std::pair<int, const char*>>& items, const char* preview) {
    bool changed = false;
    if (ImGui::BeginCombo(id, preview)) {
        for (const auto& [v, label] : items) {
            if (ImGui::Selectable(label, v == value)) {
                changed = v != value;
                value = v;
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

// Label of the first entry with this value; any value not in the list gets `fallback`.
const char* Lookup(const std::vector<std::pair<int, const char*>>& items, int value, const char* fallback) {
    for (const auto& [v, label] : items) {
        if (v == value) return label;
    }
    return fallback;
}

} // namespace

// Stems of the regular files ending in .dxil or .spv in the shader folder. The set removes
// duplicates and sorts, so "crt.dxil" plus "crt.spv" yield a single "crt". The comparison is
// case-sensitive. Filesystem errors are reported through error codes, not exceptions, so a missing
// or unreadable folder gives an empty or partial list.
std::vector<std::string> ListCustomShaders() {
    std::set<std::string> names;
    std::error_code ec;
    const fs::path folder = quorix::graphics::shader_directory();
    if (fs::is_directory(folder, ec)) {
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            std::error_code status_ec;
            // Each entry gets its own error code, so an entry whose status cannot be read is
            // skipped while the scan goes on.
            if (!fs::is_regular_file(entry.path(), status_ec)) continue;
            const std::string ext = entry.path().extension().string();
            if (ext == ".dxil" || ext == ".spv") names.insert(entry.path().stem().string());
        }
    }
    return {names.begin(), names.end()};
}

namespace {

// Copies the two settings the renderer config mirrors. aspect_preset 0 and 1 pass through and
// every other preset (16:9, 16:10, 21:9, Custom) becomes 2. framebuffer_precision is swapped: 1
// (Standard) becomes 2, 2 (High precision) becomes 1, anything else 0. Example: 21:9 (4) with
// Standard gives aspect_ratio 2 and tri_state_option 2.
void MapSettingsToConfig(const quorix::graphics::Settings& s, tessaline::renderer::GraphicsConfig& c) {
    c.aspect_ratio = s.aspect_preset == 0 ? 0 : s.aspect_preset == 1 ? 1 : 2;
    c.tri_state_option = s.framebuffer_precision == 1 ? 2 : s.framebuffer_precision == 2 ? 1 : 0;
}

// Any API value other than the three named ones is shown as "Automatic".
const char* ApiName(tessaline::renderer::GraphicsApi api) {
    switch (api) {
    case tessaline::renderer::GraphicsApi::D3D12: return "Direct3D 12";
    case tessaline::renderer::GraphicsApi::Vulkan: return "Vulkan";
    case tessaline::renderer::GraphicsApi::Metal: return "Metal";
    default: return "Automatic";
    }
}

// The snapshot, pause flag, refresh time and follow flag are statics, so they persist across
// frames and pages. The snapshot is refreshed at most about every 0.1 s (99,999,999 ns). The
// default time point lies far in the past, so the first frame refreshes at once. While paused the
// snapshot is frozen, but logging itself goes on.
void DrawLiveLog() {
    static quorix::diagnostics::LogSnapshot snapshot;
    static bool paused = false;
    static std::chrono::steady_clock::time_point last_refresh{};
    static bool follow = true;
    const auto now = std::chrono::steady_clock::now();
    if (!paused && now - last_refresh > std::chrono::nanoseconds(99999999)) {
        quorix::diagnostics::refresh_log(snapshot);
        last_refresh = now;
    }
    ImGui::Spacing();
    ImGui::TextUnformatted("LIVE LOG");
    ImGui::Separator();
    // Toggling the pause resumes refreshing on the next frame that is more than the interval past
    // the last refresh.
    if (ImGui::Button(paused ? "RESUME LOG" : "PAUSE LOG")) paused = !paused;
    ImGui::SameLine();
    // Copies only the lines held in the snapshot, one per line, so lines already dropped are not
    // included.
    if (ImGui::Button("COPY LOG")) {
        std::string all;
        for (const auto& line : snapshot.lines) all += line + "\n";
        ImGui::SetClipboardText(all.c_str());
    }
    ImGui::SameLine();
    // Clears the stored log and the local view together; new messages appear at the next refresh.
    if (ImGui::Button("CLEAR VIEW")) {
        quorix::diagnostics::clear_log();
        snapshot = {};
    }
    ImGui::Checkbox("Auto-scroll", &follow);
    ImGui::SameLine();
    UiHint(paused ? "View paused. Logging continues." : "Live");
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.025f, 0.035f, 0.045f, 1.0f));
    // The log box is eleven lines tall and scrolls sideways for long lines instead of wrapping
    // them.
    ImGui::BeginChild("##live-debug-log", ImVec2(ImGui::GetContentRegionAvail().x, 11 * ImGui::GetTextLineHeightWithSpacing()),
                      true, ImGuiWindowFlags_HorizontalScrollbar);
    // Scrolling up with the wheel over the log turns following off; only the checkbox turns it
    // back on.
    if (ImGui::IsWindowHovered() && ImGui::GetIO().MouseWheel > 0) follow = false;
    // With zero item spacing each row is exactly one text line high, which is the height the
    // clipper is told. The clipper then submits only the rows in view, even for a long snapshot.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(snapshot.lines.size()), ImGui::GetTextLineHeight());
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const std::string& line = snapshot.lines[static_cast<size_t>(i)];
            // An empty line still takes a full line height, so rows stay aligned with the height
            // the clipper assumes.
            if (line.empty()) ImGui::Dummy(ImVec2(1, ImGui::GetTextLineHeight()));
            else ImGui::TextUnformatted(line.c_str());
        }
    }
    ImGui::PopStyleVar();
    if (snapshot.lines.empty()) UiHint("Waiting for messages...");
    // While following and not paused, the view is pinned to the bottom so new lines stay visible.
    if (follow && !paused) ImGui::SetScrollY(ImGui::GetScrollMaxY());
    ImGui::EndChild();
    ImGui::PopStyleColor();
    // `dropped` counts lines no longer in the snapshot; the notice appears only when some were
    // lost.
    if (snapshot.dropped > 0) {
        UiHint("Showing recent messages. %llu older lines are no longer displayed.", static_cast<unsigned long long>(snapshot.dropped));
    }
    if (!quorix::diagnostics::log_active()) ImGui::TextWrapped("Log capture is unavailable.");
    if (quorix::diagnostics::log_file_available()) {
        ImGui::TextWrapped("Log file: %s", PathUtf8(quorix::diagnostics::log_path()).c_str());
    } else {
        ImGui::TextWrapped("Could not save the log file. Messages are still shown here.");
    }
}

// The renderer's frame and interpolation counters (the game is running).
void DrawDetailedStatistics() {
    // Both counter sets are read once per call, so all lines shown in one frame come from the same
    // readings.
    const auto perf = quorix::graphics::performance_stats();
    const auto coverage = quorix::presentation::coverage_stats();
    ImGui::Separator();
    ImGui::Text("Frame rate: %.1f FPS (%.2f ms)", perf.fps, perf.frame_time_ms);
    ImGui::Text("Display: %d Hz  |  Target: %d Hz", perf.display_rate, perf.target_rate);
    ImGui::Text("Resolution scale: %.2fx", perf.resolution_scale);
    ImGui::Text("Frames presented: %llu  |  Interpolated: %llu", static_cast<unsigned long long>(perf.frames_presented),
                static_cast<unsigned long long>(perf.frames_interpolated));
    ImGui::Text("Identified interpolation bindings: %llu", static_cast<unsigned long long>(coverage.identified_bindings));
    ImGui::Text("Bindings without interpolation: %llu", static_cast<unsigned long long>(coverage.snapped_bindings));
    ImGui::Text("Dynamic-vertex bindings: %llu", static_cast<unsigned long long>(coverage.dynamic_vertex_bindings));
    ImGui::Text("Interpolation metadata mismatches: %llu", static_cast<unsigned long long>(coverage.sidecar_mismatches));
    UiHint("When a match between frames is uncertain, interpolation is skipped for that item.");
}

} // namespace

// Returns true when either overlay checkbox was toggled; the graphics page folds this into its
// settings change so the toggles are applied and saved. The live log is drawn whether or not the
// game runs.
bool DrawDiagnosticsSection(bool& performance_overlay, bool& interpolation_overlay, bool in_game) {
    DrawLiveLog();
    ImGui::Spacing();
    bool changed = ImGui::Checkbox("Show performance stats", &performance_overlay);
    changed |= ImGui::Checkbox("Show interpolation stats", &interpolation_overlay);
    if (ImGui::CollapsingHeader("Detailed statistics")) {
        if (in_game) {
            DrawDetailedStatistics();
        } else {
            // The renderer and its counters exist only while the game runs.
            ImGui::Separator();
            UiHint("Statistics appear here while the game is running. Open this page from the in-game menu to see them.");
        }
    }
    return changed;
}


// Each frame starts from fresh copies of the renderer config and the graphics settings. Widgets
// edit only the copies, and nothing is written back unless a flag below is set. settings_changed
// sends both settings and config; config_changed alone sends only the config.
void DrawGraphicsPage(float width, bool in_game) {
    tessaline::renderer::GraphicsConfig config = tessaline::renderer::copy_graphics_config();
    quorix::graphics::Settings settings = quorix::graphics::settings();
    DrawPageHeader(kGraphicsPage);
    static constexpr const char* kSections[4] = {"DISPLAY", "IMAGE", "CAMERA & DISTANCE", "DIAGNOSTICS"};
    // The section changes only on a press; -1 leaves the current section open.
    if (int pressed = SectionButtons(kSections, 4, g_graphics_section, width, 0.0f); pressed >= 0) g_graphics_section = pressed;

    bool preset_chosen = false;
    static const std::vector<std::pair<int, const char*>> kPresets = {{0, "Original"}, {1, "Modern"}, {2, "High quality"}, {3, "Performance"}};
    ImGui::TextUnformatted("Preset");
    int preset = settings.graphics_preset;
    // Value 4 is not a choice in the list, so it gets its own "Custom" preview; any other unknown
    // value falls back to "Original".
    const char* preset_name = preset == 4 ? "Custom" : Lookup(kPresets, preset, "Original");
    // After applying the preset, the settings are re-read and mapped onto the config copy. The
    // preset's values then reach the renderer in this same frame, and both change flags are set
    // through preset_chosen.
    if (Combo("##graphics-preset", preset, kPresets, preset_name)) {
        quorix::graphics::apply_preset(static_cast<quorix::graphics::GraphicsPreset>(preset));
        settings = quorix::graphics::settings();
        MapSettingsToConfig(settings, config);
        preset_chosen = true;
    }
    UiHint("Changing a setting switches to Custom.");
    ImGui::Separator();
    // Sliders span the page but never more than 560 pixels.
    const float slider = std::min(width, 560.0f);
    bool settings_changed = preset_chosen, config_changed = preset_chosen;
    // The restart notice is shown only in the in-game menu; the launcher applies these settings at
    // start.
    auto restart_hint = [in_game] {
        if (in_game) UiHint("Restart the game to apply.");
    };

    if (g_graphics_section == 0) {
        ImGui::TextUnformatted("Graphics renderer");
        int api = static_cast<int>(config.graphics_api);
        // In game the API is read-only. In the launcher the list offers only Automatic and Vulkan,
        // while the preview names whatever the config holds.
        if (in_game) {
            UiHint("%s. Change this in the launcher before starting the game.", ApiName(config.graphics_api));
        } else if (Combo("##graphics-api", api, {{0, "Automatic"}, {2, "Vulkan"}}, ApiName(config.graphics_api))) {
            config.graphics_api = static_cast<tessaline::renderer::GraphicsApi>(api);
            config_changed = true;
        }
        ImGui::TextUnformatted("Window mode");
        config_changed |= Combo("##window-mode", config.window_mode, {{0, "Windowed"}, {1, "Borderless fullscreen"}},
                                config.window_mode == 1 ? "Borderless fullscreen" : "Windowed");
        settings_changed |= ImGui::Checkbox("VSync", &settings.vsync);
        UiHint("Matches frames to your display to reduce tearing.");
        UiHint("Press Alt+Enter to switch between windowed and fullscreen.");
        static const std::vector<std::pair<int, const char*>> kAspects = {
            {0, "Original 4:3"}, {1, "Fit window"}, {2, "16:9"}, {3, "16:10"}, {4, "21:9"}, {5, "Custom"}};
        ImGui::TextUnformatted("Aspect ratio");
        settings_changed |= Combo("##aspect-preset", settings.aspect_preset, kAspects, Lookup(kAspects, settings.aspect_preset, "Original 4:3"));
        // The ratio slider appears only for the Custom preset (5); AlwaysClamp keeps even typed
        // values between 1.0 and 3.5.
        if (settings.aspect_preset == 5) {
            ImGui::SetNextItemWidth(slider);
            settings_changed |= ImGui::SliderFloat("##aspect-custom", &settings.aspect_custom, 1.0f, 3.5f, "%.3f:1", ImGuiSliderFlags_AlwaysClamp);
        }
        UiHint("On wide screens, the HUD stays within the centre 16:9 area.");
        static const std::vector<std::pair<int, const char*>> kResolutions = {
            {2, "Match window (integer scaling)"}, {1, "2x N64"}, {0, "Original N64"}};
        ImGui::TextUnformatted("Render resolution");
        config_changed |= Combo("##resolution", config.resolution, kResolutions, Lookup(kResolutions, config.resolution, "Original N64"));
        ImGui::TextUnformatted("Downsampling");
        // The shown value is clamped to 1–4, so an out-of-range stored value appears in range. It
        // is written back only when the slider moves; the same pattern holds for the manual rate's
        // 30–500.
        int downsample = std::clamp(config.downsample, 1, 4);
        ImGui::SetNextItemWidth(slider);
        if (ImGui::SliderInt("##internal-scale", &downsample, 1, 4, "%dx")) {
            config.downsample = downsample;
            config_changed = true;
        }
        static const std::vector<std::pair<int, const char*>> kRates = {{0, "Original 30 FPS"}, {1, "Match display"}, {2, "Custom"}};
        ImGui::TextUnformatted("Frame rate");
        config_changed |= Combo("##refresh-rate", config.refresh_rate, kRates, Lookup(kRates, config.refresh_rate, "Original 30 FPS"));
        if (config.refresh_rate == 2) {
            int manual = std::clamp(config.refresh_manual, 30, 500);
            ImGui::SetNextItemWidth(slider);
            if (ImGui::SliderInt("##refresh-manual", &manual, 30, 500, "%d FPS")) {
                config.refresh_manual = manual;
                config_changed = true;
            }
        }
        UiHint(config.refresh_rate == 0 ? "Original 30 FPS, without frame interpolation." : "Smoother animation without changing the game's speed.");
        ImGui::TextUnformatted("Display buffering");
        settings_changed |= Combo("##buffering", settings.display_buffering, {{0, "Double buffering"}, {1, "Triple buffering"}},
                                  settings.display_buffering == 0 ? "Double buffering" : "Triple buffering");
        restart_hint();
        static const std::vector<std::pair<int, const char*>> kPrecision = {{0, "Automatic"}, {1, "Standard"}, {2, "High precision"}};
        ImGui::TextUnformatted("Framebuffer precision");
        settings_changed |= Combo("##fb-precision", settings.framebuffer_precision, kPrecision, Lookup(kPrecision, settings.framebuffer_precision, "Automatic"));
        restart_hint();
        static const std::vector<std::pair<int, const char*>> kResolve = {{0, "Automatic"}, {1, "Disabled"}, {2, "Enabled"}};
        ImGui::TextUnformatted("Hardware resolve");
        settings_changed |= Combo("##hardware-resolve", settings.hardware_resolve, kResolve, Lookup(kResolve, settings.hardware_resolve, "Automatic"));
    } else if (g_graphics_section == 1) {
        static const std::vector<std::pair<int, const char*>> kMsaa = {{0, "None"}, {1, "MSAA 2x"}, {2, "MSAA 4x"}, {3, "MSAA 8x"}};
        ImGui::TextUnformatted("Anti-aliasing");
        config_changed |= Combo("##msaa", config.msaa, kMsaa, Lookup(kMsaa, config.msaa, "None"));
        static const std::vector<std::pair<int, const char*>> kFilters = {{0, "Nearest"}, {1, "Linear"}, {2, "Anti-aliased pixel scaling"}};
        ImGui::TextUnformatted("Image scaling filter");
        settings_changed |= Combo("##texture-filter", settings.texture_filtering, kFilters, Lookup(kFilters, settings.texture_filtering, "Nearest"));
        ImGui::TextUnformatted("Anisotropic filtering");
        ImGui::SetNextItemWidth(slider);
        settings_changed |= ImGui::SliderInt("##anisotropy", &settings.anisotropy, 1, 16, "%dx");
        UiHint("Improves texture clarity at an angle.");
        restart_hint();
        ImGui::TextUnformatted("Distant texture detail");
        // The setting is stored as a fraction and edited as a percentage: 0.35 shows as 35, and a
        // move to 50 stores 0.5. Sky dithering below works the same way.
        float detail = settings.texture_detail_at_distance * 100.0f;
        ImGui::SetNextItemWidth(slider);
        if (ImGui::SliderFloat("##distance-detail", &detail, 0.0f, 100.0f, "%.0f%%")) {
            settings.texture_detail_at_distance = detail / 100.0f;
            settings_changed = true;
        }
        // "%%" prints a single percent sign because the hint text is used as a format string.
        UiHint("0%%: Original   |   100%%: Maximum detail");
        ImGui::TextWrapped("Higher values keep distant textures sharper, but may shimmer or reduce performance. Changes apply immediately.");
        ImGui::TextUnformatted("Sky dithering reduction");
        float dither = settings.sky_dither_reduction * 100.0f;
        ImGui::SetNextItemWidth(slider);
        if (ImGui::SliderFloat("##sky-dither-reduction", &dither, 0.0f, 100.0f, "%.0f%%")) {
            settings.sky_dither_reduction = dither / 100.0f;
            settings_changed = true;
        }
        UiHint("0%%: Original   |   100%%: Smoothest");
        ImGui::TextWrapped("Softens the patterned shading in the sky. Set to 0%% for the original look. Changes apply immediately.");
        ImGui::TextUnformatted("Replacement texture mip bias");
        ImGui::SetNextItemWidth(slider);
        settings_changed |= ImGui::SliderFloat("##mip-bias", &settings.mip_lod_bias, -2.0f, 2.0f, "%+.2f");
        UiHint("For replacement textures: lower values use sharper detail; higher values use softer detail.");
        static const std::vector<std::pair<int, const char*>> kEffects = {{0, "Off"}, {1, "Scanlines"}, {2, "CRT"}, {3, "Custom shader"}};
        ImGui::TextUnformatted("Screen effect");
        settings_changed |= Combo("##post-process", settings.post_process, kEffects, Lookup(kEffects, settings.post_process, "Off"));
        // The strength slider appears only while some effect is selected (not Off).
        if (settings.post_process != 0) {
            ImGui::TextUnformatted("Effect strength");
            ImGui::SetNextItemWidth(slider);
            settings_changed |= ImGui::SliderFloat("##post-strength", &settings.post_process_strength, 0.0f, 100.0f, "%.0f%%");
        }
        if (settings.post_process == 3) {
            // The shader folder is scanned every frame while Custom shader is chosen. A saved name
            // with no file still shows as the preview; it just is not in the list.
            const auto shaders = ListCustomShaders();
            if (ImGui::BeginCombo("##custom-shader", settings.custom_shader.empty() ? "No shader selected" : settings.custom_shader.c_str())) {
                for (const auto& name : shaders) {
                    if (ImGui::Selectable(name.c_str(), name == settings.custom_shader)) {
                        settings.custom_shader = name;
                        settings_changed = true;
                    }
                }
                ImGui::EndCombo();
            }
            if (shaders.empty()) UiHint("Add .dxil files for Direct3D 12 or .spv files for Vulkan to your config/shaders folder.");
            UiHint("Restart the game to apply your custom shader.");
        }
    } else if (g_graphics_section == 2) {
        ImGui::TextUnformatted("Field of view adjustment");
        ImGui::SetNextItemWidth(slider);
        settings_changed |= ImGui::SliderFloat("##fov-offset", &settings.fov_offset, -20.0f, 40.0f, "%+.1f deg");
        ImGui::TextUnformatted("Draw distance");
        // The stored float is rounded and clamped to 1–6 for display (2.6 shows as 3). A move of
        // the slider stores the whole number.
        int distance = std::clamp(static_cast<int>(std::lround(settings.draw_distance)), 1, 6);
        ImGui::SetNextItemWidth(slider);
        if (ImGui::SliderInt("##draw-distance", &distance, 1, 6, "%dx")) {
            settings.draw_distance = static_cast<float>(distance);
            settings_changed = true;
        }
        UiHint("1x is the original distance. Higher values show objects farther away.");
    } else {
        // The diagnostics section also owns the two overlay toggles, whose change counts as a
        // settings change.
        settings_changed |= DrawDiagnosticsSection(settings.performance_overlay, settings.interpolation_overlay, in_game);
    }

    ImGui::Separator();
    ImGui::Spacing();
    bool reset = false;
    // The reset restores the settings and sets render resolution to Match window (2),
    // anti-aliasing to None (0), frame rate to Original 30 FPS (0), a manual rate of 60 and
    // downsampling 1x. The graphics renderer and window mode are left as they are.
    if (ImGui::Button("RESET GRAPHICS", ImVec2(std::min(width, 330.0f), 54))) {
        quorix::graphics::reset_settings();
        settings = quorix::graphics::settings();
        config.resolution = 2;
        config.msaa = 0;
        config.refresh_rate = 0;
        config.refresh_manual = 60;
        config.downsample = 1;
        reset = true;
    }
    // Order matters: settings are mapped onto the config before either is sent, so the config
    // never carries stale aspect or precision values. The window's aspect is updated from the new
    // settings, then the config goes to the renderer and everything is saved. The second argument
    // is false after a preset choice or a reset and true for ordinary edits.
    if (settings_changed || reset) {
        MapSettingsToConfig(settings, config);
        quorix::graphics::set_settings(settings, !preset_chosen && !reset);
        quorix::widescreen::update_window_aspect(quorix::platform::sdl_window());
        tessaline::renderer::set_graphics_config(config);
        SaveSettings();
    } else if (config_changed) {
        tessaline::renderer::set_graphics_config(config);
        SaveSettings();
    }
}

// ---------------------------------------------------------------------------------------------
// Controls page

void draw_camera_mod_settings(float width) {
    // Every control here applies its change immediately and saves; the sensitivity and recenter
    // options are shown only while mouse look is enabled.
    ImGui::TextUnformatted("CAMERA CONTROLS");
    bool mouse = quorix::input::camera_mouse_enabled();
    if (ImGui::Checkbox("Enable mouse look", &mouse)) {
        quorix::input::set_camera_mouse_enabled(mouse);
        SaveSettings();
    }
    if (mouse) {
        float sensitivity = quorix::input::camera_mouse_sensitivity();
        ImGui::SetNextItemWidth(std::min(width, 420.0f));
        if (ImGui::SliderFloat("Mouse sensitivity", &sensitivity, 0.01f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp)) {
            quorix::input::set_camera_mouse_sensitivity(sensitivity);
            SaveSettings();
        }
        static const std::vector<std::pair<int, const char*>> kRecenter = {
            {0, "Not assigned"}, {1, "Left button"}, {2, "Middle button"}, {3, "Right button"}, {4, "Side button 1"}, {5, "Side button 2"}};
        int recenter = quorix::input::camera_mouse_recenter_button();
        if (Combo("Mouse recenter", recenter, kRecenter, Lookup(kRecenter, recenter, "Not assigned"))) {
            quorix::input::set_camera_mouse_recenter_button(recenter);
            SaveSettings();
        }
        UiHint("Move the mouse to look around. Escape opens settings and releases the cursor. Mouse look pauses when the window loses focus or the game uses a fixed camera.");
    }
    UiHint("Keyboard / mouse accepts keys, clicks and scrolling. Enable movement capture in the input prompt to bind a mouse direction.");
    UiHint("Cycle zoom uses the game's three camera distances. Toggle first person switches view; the right stick and mouse work in both views. Tap and release these buttons to switch modes.");
    UiHint("Bindings apply immediately and are saved on this device. While the mod controls the camera, these inputs take priority over N64 bindings. Settings shortcuts stay available.");
    // One block per camera action. PushID(i) keeps the table id and buttons of each action
    // distinct, and PushID(device) separates the two buttons, which can show the same text.
    for (int i = 0; i < quorix::input::camera_action_count(); ++i) {
        const auto action = static_cast<quorix::input::CameraAction>(i);
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::TextUnformatted(quorix::input::camera_action_label(action));
        ImGui::PushID(i);
        // From 660 pixels the two devices sit side by side, with a row of labels and then a row of
        // buttons. Narrower pages stack label and button per device in one column.
        const bool two = width >= 660;
        if (ImGui::BeginTable("camera-bindings", two ? 2 : 1)) {
            // Device 0 is keyboard/mouse (camera_binding(action, true)), device 1 the controller;
            // the same index is passed to BeginCameraCapture.
            for (int device = 0; device < 2; ++device) {
                if (two && device == 0) ImGui::TableNextRow();
                ImGui::TableNextColumn();
                UiHint(device == 0 ? "Keyboard / mouse" : "Controller");
                if (!two) {
                    const std::string name = device == 0 ? quorix::input::keyboard_binding_name(quorix::input::camera_binding(action, true))
                                                         : quorix::input::controller_binding_name(quorix::input::camera_binding(action, false));
                    ImGui::PushID(device);
                    if (ImGui::Button(name.c_str(), ImVec2(-1, 42))) BeginCameraCapture(action, device);
                    ImGui::PopID();
                }
            }
            if (two) {
                ImGui::TableNextRow();
                for (int device = 0; device < 2; ++device) {
                    ImGui::TableNextColumn();
                    const std::string name = device == 0 ? quorix::input::keyboard_binding_name(quorix::input::camera_binding(action, true))
                                                         : quorix::input::controller_binding_name(quorix::input::camera_binding(action, false));
                    ImGui::PushID(device);
                    if (ImGui::Button(name.c_str(), ImVec2(-1, 42))) BeginCameraCapture(action, device);
                    ImGui::PopID();
                }
            }
            ImGui::EndTable();
        }
        ImGui::PopID();
    }
    // Also restores the mouse options: look enabled, sensitivity 0.15 and recenter on the middle
    // button (2).
    if (ImGui::Button("RESET CAMERA BINDINGS", ImVec2(std::min(width, 420.0f), 44))) {
        quorix::input::reset_camera_bindings();
        quorix::input::set_camera_mouse_enabled(true);
        quorix::input::set_camera_mouse_sensitivity(0.15f);
        quorix::input::set_camera_mouse_recenter_button(2);
        SaveSettings();
    }
    UiHint("Android touch controls include LOOK, ZOOM and VIEW while the mod controls the camera.");
}

// Controls page with four sections; all its settings are applied and saved as soon as a widget
// changes.
void DrawControlsPage(float width) {
    DrawPageHeader(kControlsPage);
    static constexpr const char* kSections[4] = {"CONTROLLER", "N64 CONTROLS", "STICK", "SHORTCUTS"};
    // Button width is at least that of the graphics page's "CAMERA & DISTANCE" label, so both
    // pages' section buttons switch layout at the same page widths.
    const int pressed = SectionButtons(kSections, 4, g_controls_section, width, ImGui::CalcTextSize("CAMERA & DISTANCE").x);
    // controls::end_test runs on every section press, the current section's included.
    if (pressed >= 0) {
        g_controls_section = pressed;
        controls::end_test();
    }
    if (g_controls_section == 0) {
        ImGui::TextUnformatted("ACTIVE CONTROLLER");
        ImGui::TextUnformatted("Controller");
        const std::string preferred = quorix::platform::preferred_controller_key();
        ImGui::SetNextItemWidth(std::min(width, 620.0f));
        // An empty preferred key means automatic selection; otherwise the preview shows
        // controller_name().
        const std::string preview = preferred.empty() ? "Automatic (first connected)" : quorix::platform::controller_name();
        if (ImGui::BeginCombo("##player1-controller", preview.c_str())) {
            // Choosing Automatic stores an empty key, the same value that marks it as selected
            // above.
            if (ImGui::Selectable("Automatic (first connected)", preferred.empty())) {
                quorix::platform::set_preferred_controller_key("");
                SaveSettings();
            }
            for (const auto& choice : quorix::platform::controller_choices()) {
                if (ImGui::Selectable(choice.name.c_str(), choice.key == preferred)) {
                    quorix::platform::set_preferred_controller_key(choice.key);
                    SaveSettings();
                }
            }
            ImGui::EndCombo();
        }
        // Three cases: a controller is connected; a chosen controller is missing; or none is
        // connected while set to automatic.
        if (quorix::platform::controller_connected()) {
            ImGui::TextColored(kAccent, "Connected: %s", quorix::platform::controller_name().c_str());
            UiHint("You can use a keyboard and controller together.");
        } else if (!preferred.empty()) {
            ImGui::TextColored(kWarm, "Selected controller disconnected.");
            UiHint("Reconnect your controller to use it again. Keyboard controls still work.");
        } else {
            ImGui::TextColored(kWarm, "No controller connected.");
            UiHint("Connect a controller, then select RESCAN CONTROLLERS. You can also use the keyboard.");
        }
        if (ImGui::Button("RESCAN CONTROLLERS", ImVec2(std::min(width, 320.0f), 44))) quorix::platform::rescan_controller();
        ImGui::Dummy(ImVec2(1, 8));
        bool background = quorix::input::background_input_enabled();
        if (ImGui::Checkbox("Allow background controller input", &background)) {
            quorix::input::set_background_input_enabled(background);
            SaveSettings();
        }
        UiHint("Allow controller input when the game window is inactive.");
        UiHint("Keyboard controls work only while the Quorix-M window is active.");
        ImGui::Dummy(ImVec2(1, 8));
        ImGui::TextUnformatted("RUMBLE PAK");
        bool rumble = quorix::platform::rumble_enabled();
        if (ImGui::Checkbox("Enable Rumble Pak", &rumble)) {
            quorix::platform::set_rumble_enabled(rumble);
            SaveSettings();
        }
        if (rumble) {
            ImGui::TextUnformatted("Rumble strength");
            float strength = quorix::platform::rumble_strength() * 100.0f;
            if (ImGui::SliderFloat("##rumble-strength", &strength, 0.0f, 100.0f, "%.0f%%")) {
                quorix::platform::set_rumble_strength(strength / 100.0f);
                SaveSettings();
            }
            const bool connected = quorix::platform::controller_connected();
            // `connected` is read once, so BeginDisabled and EndDisabled stay paired even if the
            // controller drops while the button is drawn.
            if (!connected) ImGui::BeginDisabled();
            if (ImGui::Button("TEST RUMBLE", ImVec2(220, 42))) quorix::platform::test_rumble();
            if (!connected) ImGui::EndDisabled();
        }
    } else if (g_controls_section == 1) {
        // Hands the binding card its capture start, the save on change, and a live input preview
        // that converts the platform's preview into an input State.
        controls::Callbacks callbacks;
        callbacks.begin_capture = BeginBindingCapture;
        callbacks.settings_changed = SaveSettings;
        callbacks.preview = [] {
            const auto p = quorix::platform::input_preview();
            return quorix::input::State{p.buttons, p.x, p.y};
        };
        controls::draw(width, callbacks, quorix::platform::controller_name(), quorix::platform::controller_connected());
    } else if (g_controls_section == 2) {
        ImGui::TextUnformatted("STICK SETTINGS");
        // Each slider starts from the getter's current value. Only a move calls the setter and
        // saves, and AlwaysClamp holds typed values to the given range (deadzone 0–35 %,
        // anti-deadzone 0–50 %, sensitivity 50–150 %).
        auto slider = [width](const char* label, const char* id, float value, float lo, float hi, const char* format, void (*set)(float)) {
            ImGui::TextUnformatted(label);
            ImGui::SetNextItemWidth(std::min(width, 700.0f));
            if (ImGui::SliderFloat(id, &value, lo, hi, format, ImGuiSliderFlags_AlwaysClamp)) {
                set(value);
                SaveSettings();
            }
        };
        slider("Stick deadzone", "##stick-deadzone", quorix::input::stick_deadzone(), 0, 35, "%.1f%%", quorix::input::set_stick_deadzone);
        UiHint("How far the stick must move before Quorix responds.");
        slider("Stick anti-deadzone", "##stick-antideadzone", quorix::input::stick_anti_deadzone(), 0, 50, "%.1f%%", quorix::input::set_stick_anti_deadzone);
        UiHint("Sets the minimum output once the stick leaves the deadzone.");
        slider("Stick sensitivity", "##stick-sensitivity", quorix::input::stick_sensitivity(), 50, 150, "%.0f%%", quorix::input::set_stick_sensitivity);
        slider("Response curve", "##stick-curve", quorix::input::stick_curve(), 0.5f, 2.5f, "%.2f", quorix::input::set_stick_curve);
        slider("Trigger threshold", "##trigger-threshold", quorix::input::trigger_threshold(), 0.05f, 0.95f, "%.2f", quorix::input::set_trigger_threshold);
        bool x = quorix::input::stick_x_inverted(), y = quorix::input::stick_y_inverted();
        if (ImGui::Checkbox("Invert horizontal movement", &x)) {
            quorix::input::set_stick_x_inverted(x);
            SaveSettings();
        }
        if (ImGui::Checkbox("Invert vertical movement", &y)) {
            quorix::input::set_stick_y_inverted(y);
            SaveSettings();
        }
        UiHint("Adjust how your sticks and triggers respond.");
        if (ImGui::Button("RESET STICK SETTINGS", ImVec2(std::min(width, 420.0f), 44))) {
            quorix::input::reset_stick_settings();
            SaveSettings();
        }
    } else {
        ImGui::TextUnformatted("IN-GAME SHORTCUTS");
        UiHint("Escape opens or closes settings. Alt+Enter switches fullscreen. These shortcuts always work during gameplay.");
        // Only the overlay and fullscreen shortcuts are listed. PushID keeps each action's two
        // buttons apart, and index 0 or 1 tells BeginShortcutCapture keyboard or controller.
        for (auto action : {quorix::input::ShortcutAction::overlay, quorix::input::ShortcutAction::fullscreen}) {
            ImGui::PushID(static_cast<int>(action));
            ImGui::TextUnformatted(quorix::input::shortcut_label(action));
            // Two buttons share the row: (width - spacing) / 2 each, so width 700 with spacing 8
            // gives 346; the floor of 1 keeps the size positive on very narrow pages.
            const float bw = std::max(1.0f, (width - ImGui::GetStyle().ItemSpacing.x) / 2);
            const std::string keyboard = "Keyboard: " + quorix::input::keyboard_binding_name(quorix::input::shortcut_keyboard_binding(action));
            const std::string controller = "Controller: " + quorix::input::controller_binding_name(quorix::input::shortcut_controller_binding(action));
            if (ImGui::Button(keyboard.c_str(), ImVec2(bw, 40))) BeginShortcutCapture(0, action);
            ImGui::SameLine();
            if (ImGui::Button(controller.c_str(), ImVec2(bw, 40))) BeginShortcutCapture(1, action);
            ImGui::PopID();
        }
        if (ImGui::Button("RESET SHORTCUTS", ImVec2(std::min(width, 420.0f), 44))) {
            quorix::input::reset_shortcuts();
            SaveSettings();
        }
    }
}

} // namespace quorix::ui
