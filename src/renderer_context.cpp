/*
 * Builds and drives a Vulkan renderer over the game's console RAM. The constructor maps the front
 * end's graphics config and settings onto the renderer's user configuration and builds the
 * application, retrying once with automatic API choice if the requested API fails. It then hooks
 * present timings for the traces. Afterwards send_dl turns each graphics task's display lists into
 * draws from a RAM copy, and update_screen reapplies changed settings, starts the game on the
 * first update and presents with a vertical start that may be adjusted. A member mutex orders
 * these calls against shutdown, and process-wide atomics carry rates and boot-trace flags between
 * threads.
 */
#include "renderer_context.h"

#include <brevin_vulkan.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "mods/library.h"
#include "quorix/boot_trace.h"
#include "quorix/game_registration.h"
#include "quorix/launch_packs.h"
#include "quorix/present_trace.h"
#include "quorix/presentation.h"
#include "quorix/ui.h"
#include "tessaline/error_handling.h"
#include "tessaline/rsp.h"
#include "zentro/application/application.h"
#include "zentro/config/quorix_graphics_controls.h"
#include "zentro/interpreter/interpreter.h"
#include "zentro/render/present_queue.h"
#include "zentro/render/shared_queue_resources.h"
#include "zentro/rsp/rsp.h"
#include "zentro/shaders/shader_library.h"
#include "zentro/state/state.h"
#include "zentro/textures/replacement_map.h"
#include "zentro/textures/texture_cache.h"

namespace quorix::renderer {
namespace {

using Zentro::UserConfiguration;
using tessaline::renderer::GraphicsApi;
using tessaline::renderer::GraphicsConfig;

// The game's 4:3 shape, passed to the widescreen and aspect-target calculations.
constexpr float kGameAspect = 4.0f / 3.0f;
// Only printed in the ready line of the log.
constexpr int32_t kAuthoredRate = 30;

// Holds 60 until build_application detects the display. The present hook reads it from the present
// thread.
std::atomic<int32_t> g_detected_display_rate{60};
// Overwritten with map_config's target on every build and every config change.
std::atomic<int32_t> g_effective_rate{30};
// Cleared in the constructor and set by the first present whose vertical start is moved, so that
// line is logged once per context.
std::atomic<bool> g_canonical_logged{false}; // since the current renderer context was made
// For the boot trace: a screen update after the game's first graphics task has been handed to the
// renderer (graphics thread sets it), and its frame on the display (present thread sets it).
std::atomic<bool> g_game_frame_queued{false};
// Set by the present hook with an exchange, so the "first game frame shown" step fires only once
// in the process.
std::atomic<bool> g_game_frame_shown{false};

// The console-side registers the renderer reads besides console RAM; nothing here drives them.
uint8_t g_rom_header[64];
uint8_t g_dmem[4096];
uint8_t g_imem[4096];
uint32_t g_dpc_registers[8];
uint32_t g_mi_interrupt;

// Any mode other than Original, Manual included, prints as interpolated.
const char* mode_name(UserConfiguration::RefreshRate mode) {
    return mode == UserConfiguration::RefreshRate::Original ? "original" : "interpolated";
}

// Setting 1 and any unknown value give Linear.
UserConfiguration::Filtering filtering_from(int32_t setting) {
    switch (setting) {
    case 0: return UserConfiguration::Filtering::Nearest;
    case 2: return UserConfiguration::Filtering::AntiAliasedPixelScaling;
    default: return UserConfiguration::Filtering::Linear;
    }
}

// Setting 0 and any unknown value give Automatic.
UserConfiguration::HardwareResolve hardware_resolve_from(int32_t setting) {
    switch (setting) {
    case 1: return UserConfiguration::HardwareResolve::Disabled;
    case 2: return UserConfiguration::HardwareResolve::Enabled;
    default: return UserConfiguration::HardwareResolve::Automatic;
    }
}

// Option 0 and any unknown value give Original.
UserConfiguration::AspectRatio aspect_from(int32_t option) {
    switch (option) {
    case 1: return UserConfiguration::AspectRatio::Expand;
    case 2: return UserConfiguration::AspectRatio::Manual;
    default: return UserConfiguration::AspectRatio::Original;
    }
}

void publish_controls(const quorix::graphics::Settings& settings) {
    Zentro::QuorixGraphicsControls& controls = Zentro::quorixGraphicsControls();
    // A non-finite dither becomes 0 before clamping to [0, 1].
    const float dither = std::isfinite(settings.sky_dither_reduction) ? settings.sky_dither_reduction : 0.0f;
    controls.skyDitherReduction.store(std::clamp(dither, 0.0f, 1.0f));
    controls.fogScale.store(1.0f);
    controls.rasterDetailScale.store(1.0f);
    controls.viFilterOverride.store(0);
    controls.viParameter.store(0.0f);
    // Modes outside 0..3 become 3.
    controls.postProcessMode.store(settings.post_process >= 0 && settings.post_process <= 3 ? settings.post_process : 3);
    // The setting is a percentage: 50 gives 0.5, 150 clamps to 1.0, and NaN becomes 0.
    const float strength = settings.post_process_strength / 100.0f;
    controls.postProcessStrength.store(std::isnan(strength) ? 0.0f : std::clamp(strength, 0.0f, 1.0f));
    controls.widescreen.store(quorix::graphics::widescreen_active(kGameAspect) ? 1 : 0);
    controls.framebufferScale.store(1.0f);
    controls.framebufferInset.store(0.0f);
}

void apply_sampler_defaults(const quorix::graphics::Settings& settings, bool anisotropy) {
    // Anisotropy is applied only when asked for, which happens at build time; it is floored at 1,
    // so 0 becomes 1. Later changes are only reported by apply_extra_graphics.
    if (anisotropy) Zentro::setDefaultSamplerAnisotropy(uint32_t(std::max(settings.anisotropy, 1)));
    Zentro::setDefaultSamplerMipLODBias(settings.mip_lod_bias);
    Zentro::setTextureDetailAtDistance(settings.texture_detail_at_distance);
}

// 4 x round((round((e - start) x yscale / 2048) + 2) / 4), each round adding 0.5 and truncating.
uint32_t inferred_lines(uint32_t end, uint32_t start, uint32_t y_scale) {
    // With y_scale 2048 the first term is just end minus start. A difference of 242 gives (242 +
    // 2) / 4 = 61, rounded to 61, so 244 lines. A difference of 239 gives 241 / 4 = 60.25, rounded
    // to 60, so 240 lines.
    const double lines = std::floor(double(end - start) * double(y_scale) / 2048.0 + 0.5);
    return 4U * uint32_t(std::floor((lines + 2.0) / 4.0 + 0.5));
}

} // namespace

int32_t detected_display_rate() { return g_detected_display_rate.load(); }
int32_t effective_presentation_rate() { return g_effective_rate.load(); }

// Values below 1 (unknown or zero) give 60; others clamp to 30..500, so 144 stays 144 and 24
// becomes 30.
int32_t clamp_display_rate(int32_t reported_hz) { return reported_hz < 1 ? 60 : std::clamp(reported_hz, 30, 500); }

// Every failure along the way falls back to 60 Hz.
int32_t detect_display_rate(SDL_Window* window) {
    if (window == nullptr) return 60;
    const int index = SDL_GetWindowDisplayIndex(window);
    if (index < 0) return 60;
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(index, &mode) != 0) return 60;
    return clamp_display_rate(mode.refresh_rate);
}

// Option 0 returns the default RefreshChoice untouched. Option 2 clamps the manual rate, and any
// other option follows the display. A target of exactly 30 picks Original mode: a 60 Hz display
// gives Manual with target 60, and a manual 20 clamps to 30 and gives Original.
RefreshChoice refresh_choice(int32_t option, int32_t manual_rate, int32_t display_rate) {
    RefreshChoice choice;
    switch (option) {
    case 0: return choice;
    case 2: choice.target = std::clamp(manual_rate, 30, 500); break;
    default: choice.target = display_rate; break;
    }
    choice.mode = choice.target == 30 ? UserConfiguration::RefreshRate::Original : UserConfiguration::RefreshRate::Manual;
    return choice;
}

RefreshChoice map_config(UserConfiguration& user, const GraphicsConfig& config, int32_t display_rate) {
    const int32_t api = int32_t(config.graphics_api);
    // API settings 1..3 become enum values 0..2, and anything else becomes Automatic.
    // build_application reverses this when it reports the chosen API.
    user.graphicsAPI = api >= 1 && api <= 3 ? UserConfiguration::GraphicsAPI(api - 1) : UserConfiguration::GraphicsAPI::Automatic;
    user.aspectRatio = aspect_from(config.aspect_ratio);
    // MSAA settings 1..3 cast straight to the enum; others give None.
    user.antialiasing = config.msaa >= 1 && config.msaa <= 3 ? UserConfiguration::Antialiasing(config.msaa)
                                                             : UserConfiguration::Antialiasing::None;
    user.extAspectRatio = UserConfiguration::AspectRatio::Original;
    user.downsampleMultiplier = std::max(config.downsample, 1);
    // Resolution 0 keeps the original size with the downsample as multiplier, 1 is manual at a
    // fixed 2x, and any other value scales by whole multiples of the window.
    switch (config.resolution) {
    case 0:
        user.resolution = UserConfiguration::Resolution::Original;
        user.resolutionMultiplier = config.downsample;
        break;
    case 1:
        user.resolution = UserConfiguration::Resolution::Manual;
        user.resolutionMultiplier = 2.0;
        break;
    default:
        user.resolution = UserConfiguration::Resolution::WindowIntegerScale;
        user.resolutionMultiplier = config.downsample;
        break;
    }
    const RefreshChoice choice = refresh_choice(config.refresh_rate, config.refresh_manual, display_rate);
    user.refreshRate = choice.mode;
    user.refreshRateTarget = choice.target;
    switch (config.tri_state_option) {
    case 1: user.internalColorFormat = UserConfiguration::InternalColorFormat::High; break;
    case 2: user.internalColorFormat = UserConfiguration::InternalColorFormat::Standard; break;
    default: user.internalColorFormat = UserConfiguration::InternalColorFormat::Automatic; break;
    }
    return choice;
}

// v_start packs the end line in bits 0-9 and the start line in bits 16-25. Only 320-wide modes
// with a non-zero y scale are considered; anything else comes back unchanged.
CanonicalVStart canonical_v_start(uint32_t width, uint32_t v_start, uint32_t y_scale_register) {
    CanonicalVStart result;
    result.v_start = v_start;
    const uint32_t y_scale = y_scale_register & 0xFFFU;
    if (width != 320 || y_scale == 0) return result;
    const uint32_t end = v_start & 0x3FFU;
    const uint32_t start = (v_start >> 16) & 0x3FFU;
    if (start >= end) return result;
    result.inferred = inferred_lines(end, start, y_scale);
    // Only pictures inferred at 244 or 248 lines are moved.
    if (result.inferred != 244 && result.inferred != 248) return result;
    // Scans down from end-1 and stops at end-16 or at start, taking the first end that infers 240
    // lines. With y_scale 2048, start 0x25 and end 0x117 (242 lines, inferring 244): ends 0x116
    // and 0x115 still infer 244, and 0x114 infers 240, so the low bits become 0x114.
    for (uint32_t e = end - 1; e + 16 >= end && e > start; e--) {
        if (inferred_lines(e, start, y_scale) != 240) continue;
        const uint32_t moved = (v_start & ~0x3FFU) | e;
        if (moved == v_start) return result;
        result.moved = true;
        result.v_start = moved;
        result.inferred_new = 240;
        return result;
    }
    return result;
}

// The register is swapped only while update runs; Restore's destructor puts the game's value back
// even if update throws.
void present_canonical(tessaline::ViRegisters& registers, const std::function<void()>& update) {
    const CanonicalVStart canonical = canonical_v_start(registers.width, registers.v_start, registers.y_scale);
    if (!canonical.moved) {
        update();
        return;
    }
    const uint32_t original = registers.v_start;
    registers.v_start = canonical.v_start;
    // Keeps the message to the first moved present of this context.
    if (!g_canonical_logged.exchange(true)) {
        std::fprintf(stderr, "[zentro][vi] canonical present 320x240 v-start=%08X->%08X inferred=%u->%u\n", original,
                     canonical.v_start, canonical.inferred, canonical.inferred_new);
    }
    // The game keeps its own register value: the canonical one is shown for this update only.
    struct Restore {
        tessaline::ViRegisters& registers;
        uint32_t value;
        ~Restore() { registers.v_start = value; }
    } restore{registers, original};
    update();
}

ZentroContext::ZentroContext(uint8_t* rdram, SDL_Window* window, bool developer_mode) : rdram_(rdram) {
    // Each renderer says once in the log that it shows the canonical picture, a renderer made
    // again in the same process too.
    g_canonical_logged.store(false);
    // A copy of the runtime's config; the retry below may rewrite it and store it back.
    config_ = tessaline::renderer::copy_graphics_config();
    int32_t result = build_application(window, developer_mode, true);
    // The retry happens only when a specific API was asked for; a failure with Automatic already
    // chosen is final.
    if (result != 0 && config_.graphics_api != GraphicsApi::Auto) {
        std::fprintf(stderr, "[zentro] requested graphics API failed (%d); retrying Automatic\n", result);
        // Destroys the failed application before the second one is constructed.
        application_.reset();
        config_.graphics_api = GraphicsApi::Auto;
        // The choice persists: the runtime's configuration asks for Automatic from now on.
        tessaline::renderer::set_graphics_config(config_);
        result = build_application(window, developer_mode, false);
    }
    // On failure application_ stays null, valid() reports false and the methods that use the
    // application return early.
    if (result != 0) {
        std::fprintf(stderr, "[zentro] setup failed (%d)\n", result);
        application_.reset();
        return;
    }

    // The present trace reads the present thread's timings, and the boot trace the first present
    // that follows the game's first frame: the moment the start is over for the player. No present
    // is queued before the context exists, so the present thread meets the hook only once it is set.
    if ((quorix::present_trace::enabled() || quorix::boot_trace::enabled()) && application_->presentQueue != nullptr) {
        // Runs on the present thread and touches only atomics. The release store in update_screen
        // pairs with this acquire load.
        application_->presentQueue->ext.presentTimingHook = [](const Zentro::PresentTiming& timing) {
            if (g_game_frame_queued.load(std::memory_order_acquire) && !g_game_frame_shown.exchange(true)) {
                quorix::boot_trace::step("first game frame shown");
            }
            quorix::present_trace::presented({timing.ready, timing.drawn, timing.issued, timing.interpolated,
                                              timing.acquired, timing.submitted},
                                             g_detected_display_rate.load());
        };
    }

    // Writes the game must see (images rendered to RAM) reach live RAM behind each task's copy.
    application_->state->setLiveRDRAM(rdram_);
    load_launch_texture_packs(quorix::mods::library().snapshot().launch_record,
                              texture_cache_sink<Zentro::ReplacementDirectory>(*application_->textureCache));

    // Window mode 1 means full screen; every other value is windowed.
    application_->setFullScreen(config_.window_mode == 1);
    const quorix::graphics::Settings settings = quorix::graphics::settings();
    // Start values are kept so apply_extra_graphics can report which later changes wait for the
    // next game start.
    start_anisotropy_ = settings.anisotropy;
    start_display_buffering_ = settings.display_buffering;
    start_custom_shader_ = settings.custom_shader;
    if (application_->swapChain != nullptr) application_->swapChain->setVsyncEnabled(settings.vsync);
    // With revision 0 and force set, the first apply runs in full.
    applied_revision_ = 0;
    apply_extra_graphics(true);
    stats_time_ = std::chrono::steady_clock::now();
    // The baseline for the first frames-per-second sample.
    stats_presented_ = application_->sharedQueueResources->presentedFrameCount.load();
    publish_display_values();

    std::fprintf(stderr, "[zentro] renderer ready; game start deferred until first safe VI present\n");
    quorix::boot_trace::step("renderer ready");
    std::fprintf(stderr, "[zentro][interpolation] authored=%d target=%d display=%d mode=%s\n", kAuthoredRate,
                 g_effective_rate.load(), g_detected_display_rate.load(),
                 mode_name(application_->userConfig.refreshRate));
}

// Sets process-wide sampler defaults and controls first, then gives the application pointers to
// console RAM, the static register arrays and the video registers. It returns the setup code and
// records it with the API actually chosen.
int32_t ZentroContext::build_application(SDL_Window* window, bool developer_mode, bool log) {
    const quorix::graphics::Settings settings = quorix::graphics::settings();
    apply_sampler_defaults(settings, true);
    Zentro::quorixGraphicsControls().setCustomShader(quorix::graphics::custom_shader_base_path());
    publish_controls(settings);

    Zentro::Application::Core core;
    core.window = window;
    core.romHeader = g_rom_header;
    core.rdram = rdram_;
    core.dmem = g_dmem;
    core.imem = g_imem;
    core.miInterruptRegister = &g_mi_interrupt;
    for (uint32_t i = 0; i < 8; i++) core.dpcRegisters[i] = &g_dpc_registers[i];
    // The video register block is read as 14 consecutive 32-bit words.
    uint32_t* vi = reinterpret_cast<uint32_t*>(tessaline::renderer::get_vi_regs());
    for (uint32_t i = 0; i < 14; i++) core.viRegisters[i] = vi + i;
    // Interrupt checks are a no-op here.
    core.checkInterrupts = [] {};

    Zentro::ApplicationConfiguration app_config;
    app_config.appId = "quorix-m";
    // The renderer keeps its files in the front end's configuration folder (--config, else the
    // XDG one) instead of finding a folder of its own, so a run writes nothing outside it.
    app_config.dataPath = quorix::ui::config_directory();
    app_config.detectDataPath = false;
    app_config.useConfigurationFile = false;

    application_ = std::make_unique<Zentro::Application>(core, app_config);
    Zentro::Application& app = *application_;
    g_detected_display_rate.store(detect_display_rate(window));
    // The detected rate is stored before map_config reads it as the display rate.
    g_effective_rate.store(map_config(app.userConfig, config_, g_detected_display_rate.load()).target);

    app.userConfig.filtering = filtering_from(settings.texture_filtering);
    app.userConfig.displayBuffering = settings.display_buffering != 0 ? 1 : 0;
    app.userConfig.upscale2D = UserConfiguration::Upscale2D::ScaledOnly;
    app.userConfig.threePointFiltering = true;
    app.userConfig.hardwareResolve = hardware_resolve_from(settings.hardware_resolve);
    app.userConfig.aspectTarget = quorix::graphics::selected_aspect(kGameAspect);
    app.userConfig.developerMode = developer_mode;
    app.enhancementConfig.presentationMode = Zentro::EnhancementConfiguration::PresentationMode::PresentEarly;
    app.enhancementConfig.presentationRemoveBlackBorders = true;
    app.enhancementConfig.rectFixLRWithScissor = true;
    app.enhancementConfig.f3dexForceBranch = true;

    if (log) std::fprintf(stderr, "[zentro][linux] beginning Zentro Vulkan setup on launcher-owned SDL window\n");
    const uint32_t code = app.setup(0);
    // Codes of 5 and above all become 4, so a code of 7 reports 4.
    const int32_t result = code >= 5 ? 4 : int32_t(code);
    const int32_t api = int32_t(app.chosenGraphicsAPI);
    if (log) std::fprintf(stderr, "[zentro][linux] Zentro setup result=%d api=%d\n", result, api);
    setup_result = result;
    // Chosen APIs 0..2 map to enum values 1..3; anything else reports Auto.
    chosen_api = api >= 0 && api < 3 ? GraphicsApi(api + 1) : GraphicsApi::Auto;
    return result;
}

ZentroContext::~ZentroContext() {
    // A failure here (a mutex that cannot be locked) ends the process: the destructor is noexcept.
    std::lock_guard lock(mutex_);
    shutdown_locked();
}

bool ZentroContext::valid() {
    std::lock_guard lock(mutex_);
    return application_ != nullptr;
}

bool ZentroContext::update_config(const GraphicsConfig& old_config, const GraphicsConfig& new_config) {
    std::lock_guard lock(mutex_);
    if (application_ == nullptr) return false;
    // Identical configs change nothing and return false; true means new values were applied.
    if (old_config == new_config) return false;
    Zentro::Application& app = *application_;
    config_ = new_config;
    if (old_config.window_mode != new_config.window_mode) app.setFullScreen(new_config.window_mode == 1);
    const bool full_refresh = old_config.resolution != new_config.resolution ||
                              old_config.aspect_ratio != new_config.aspect_ratio ||
                              old_config.downsample != new_config.downsample;
    // Saved before map_config overwrites it, so it can be put back below.
    const UserConfiguration::InternalColorFormat color_format = app.userConfig.internalColorFormat;
    g_effective_rate.store(map_config(app.userConfig, new_config, g_detected_display_rate.load()).target);
    // The colour format takes effect only when the application is next built.
    if (old_config.tri_state_option != new_config.tri_state_option) app.userConfig.internalColorFormat = color_format;
    if (old_config.msaa != new_config.msaa) app.updateMultisampling();
    app.updateUserConfig(full_refresh);
    // Clears the interpolation confirmation, so the next update_screen logs the first interpolated
    // frame again.
    if (old_config.refresh_rate != new_config.refresh_rate || old_config.refresh_manual != new_config.refresh_manual) {
        interpolated_high_mark_ = 0;
        interpolation_confirmed_ = false;
        std::fprintf(stderr, "[zentro][interpolation] live target=%d display=%d mode=%s\n", g_effective_rate.load(),
                     g_detected_display_rate.load(), mode_name(app.userConfig.refreshRate));
    }
    apply_extra_graphics(true);
    return true;
}

void ZentroContext::enable_instant_present() {
    std::lock_guard lock(mutex_);
    if (application_ == nullptr) return;
    application_->enhancementConfig.presentationMode = Zentro::EnhancementConfiguration::PresentationMode::PresentEarly;
    application_->updateEnhancementConfig();
}

void ZentroContext::send_dl(const OSTask* task, uint8_t* ram_copy) {
    std::lock_guard lock(mutex_);
    // Without a renderer or task, the task is dropped without drawing.
    if (application_ == nullptr || application_->state == nullptr || task == nullptr || ram_copy == nullptr) return;
    Zentro::Application& app = *application_;
    // Both scopes close in reverse order on every way out, exceptions included.
    SnapshotScope snapshot(app.core.rdram, app.state->RDRAM, ram_copy);
    quorix::presentation::TaskIdentityScope identity(ram_copy, task->data_ptr);
    // Whenever interpolation is on, the renderer is told the game runs at 30.
    if (app.userConfig.refreshRate != UserConfiguration::RefreshRate::Original) app.state->setRefreshRate(30);
    app.state->setN64DitheringEnabled(quorix::ui::n64_dithering_enabled());
    app.state->rsp->reset();
    // Addresses are masked to 26 bits, which makes them offsets into RAM.
    app.interpreter->loadUCodeGBI(task->ucode & 0x3FFFFFFU, task->ucode_data & 0x3FFFFFFU, true);
    app.processDisplayLists(ram_copy, task->data_ptr & 0x3FFFFFFU, 0, true);
    quorix::boot_trace::graphics_task_drawn();
    // Lets the next update_screen mark the first game frame as queued.
    game_task_drawn_ = true;
}

void ZentroContext::update_screen() {
    std::lock_guard lock(mutex_);
    if (application_ == nullptr) return;
    Zentro::Application& app = *application_;
    apply_extra_graphics(false);
    if (app.sharedQueueResources != nullptr && app.userConfig.refreshRate != UserConfiguration::RefreshRate::Original) {
        const uint64_t interpolated = app.sharedQueueResources->interpolatedFrameCount.load();
        interpolated_high_mark_ = std::max(interpolated_high_mark_, interpolated);
        if (interpolated != 0 && !interpolation_confirmed_) {
            interpolation_confirmed_ = true;
            std::fprintf(stderr, "[zentro][interpolation] first interpolated presentation confirmed (target=%d)\n",
                         g_effective_rate.load());
        }
    }
    // Counts screen updates. The game starts on the first one, which comes only after the renderer
    // exists.
    if (++screen_updates_ == 1) quorix::start_game_once();
    present_canonical(*tessaline::renderer::get_vi_regs(), [&app] { app.updateScreen(); });
    quorix::boot_trace::screen_updated();
    // The release store pairs with the present hook's acquire load.
    if (game_task_drawn_) g_game_frame_queued.store(true, std::memory_order_release);
    publish_display_values();
    update_performance_stats();
    quorix::ui::draw(app);
}

// Without a renderer it publishes 60 Hz and scale 1. The rate and scale are read together under
// the shared configuration mutex. A zero rate falls back to 60, and a scale that isn't finite and
// positive falls back to the manual multiplier or 1.
void ZentroContext::publish_display_values() {
    if (application_ == nullptr || application_->sharedQueueResources == nullptr) {
        display_framerate_.store(60);
        resolution_scale_.store(1.0f);
        return;
    }
    Zentro::SharedQueueResources& shared = *application_->sharedQueueResources;
    uint32_t rate = 0;
    float scale = 0.0f;
    {
        std::lock_guard lock(shared.configurationMutex);
        rate = shared.swapChainRate;
        scale = shared.resolutionScale.y;
    }
    display_framerate_.store(rate != 0 ? rate : 60);
    if (!(std::isfinite(scale) && scale > 0.0f)) {
        const UserConfiguration& user = application_->userConfig;
        scale = user.resolution == UserConfiguration::Resolution::Manual ? float(user.resolutionMultiplier) : 1.0f;
    }
    resolution_scale_.store(scale);
}

void ZentroContext::shutdown() {
    std::lock_guard lock(mutex_);
    shutdown_locked();
}

// Callers hold mutex_. A second call does nothing, because application_ is already null.
void ZentroContext::shutdown_locked() {
    if (application_ == nullptr) return;
    quorix::ui::detach(*application_);
    application_->end();
    application_.reset();
    display_framerate_.store(60);
    resolution_scale_.store(1.0f);
}

uint32_t ZentroContext::get_display_framerate() { return display_framerate_.load(); }
float ZentroContext::get_resolution_scale() { return resolution_scale_.load(); }

// Runs on every screen update but works only when the settings revision has changed or force is
// set. Aspect or upscale changes rebuild with updateUserConfig(true); changes to filtering alone
// use the lighter updateUserConfig(false).
void ZentroContext::apply_extra_graphics(bool force) {
    if (application_ == nullptr) return;
    const uint64_t revision = quorix::graphics::revision();
    if (!force && revision == applied_revision_) return;
    Zentro::Application& app = *application_;
    const quorix::graphics::Settings settings = quorix::graphics::settings();
    const UserConfiguration before = app.userConfig;

    app.userConfig.filtering = filtering_from(settings.texture_filtering);
    app.userConfig.hardwareResolve = hardware_resolve_from(settings.hardware_resolve);
    app.userConfig.upscale2D = UserConfiguration::Upscale2D::ScaledOnly;
    app.userConfig.threePointFiltering = true;
    app.userConfig.aspectRatio = aspect_from(tessaline::renderer::copy_graphics_config().aspect_ratio);
    app.userConfig.aspectTarget = quorix::graphics::selected_aspect(kGameAspect);

    apply_sampler_defaults(settings, false);
    publish_controls(settings);
    if (app.shaderLibrary != nullptr) {
        // Setting 0 (automatic) leaves the shader library's flag as it was.
        if (settings.hardware_resolve == 2) app.shaderLibrary->usesHardwareResolve = true;
        if (settings.hardware_resolve == 1) app.shaderLibrary->usesHardwareResolve = false;
    }
    if (app.swapChain != nullptr) app.swapChain->setVsyncEnabled(settings.vsync);

    if (app.sharedQueueResources != nullptr) {
        const UserConfiguration& after = app.userConfig;
        // The aspect targets count as equal within 0.0001, so float noise doesn't force a full
        // rebuild.
        if (before.aspectRatio != after.aspectRatio || std::fabs(before.aspectTarget - after.aspectTarget) > 0.0001 ||
            before.upscale2D != after.upscale2D) {
            app.updateUserConfig(true);
        } else if (before.filtering != after.filtering || before.threePointFiltering != after.threePointFiltering ||
                   before.hardwareResolve != after.hardwareResolve) {
            app.updateUserConfig(false);
        }
    }

    const bool differs = settings.anisotropy != start_anisotropy_ ||
                         settings.display_buffering != start_display_buffering_ ||
                         settings.custom_shader != start_custom_shader_;
    // Logs once while the settings differ from the start values. Returning to them re-arms the
    // notice, so a later change logs again.
    if (differs && !queued_notice_) {
        std::fprintf(stderr, "[zentro][graphics] one or more sampler/buffering/custom-shader changes are queued for "
                             "the next game start\n");
        queued_notice_ = true;
    } else if (!differs) {
        queued_notice_ = false;
    }
    applied_revision_ = revision;
}

// Samples at most every 0.4 s: 30 frames presented in 0.5 s give 60 fps and 16.67 ms. A presented
// count that went backwards gives a delta of 0.
void ZentroContext::update_performance_stats() {
    if (application_ == nullptr || application_->sharedQueueResources == nullptr) return;
    const Zentro::SharedQueueResources& shared = *application_->sharedQueueResources;
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - stats_time_).count();
    if (elapsed < 0.4) return;
    const uint64_t presented = shared.presentedFrameCount.load();
    const uint64_t delta = presented >= stats_presented_ ? presented - stats_presented_ : 0;
    quorix::graphics::PerformanceStats stats;
    stats.fps = elapsed > 0.0 ? float(double(delta) / elapsed) : 0.0f;
    stats.frame_time_ms = stats.fps > 0.01f ? 1000.0f / stats.fps : 0.0f;
    stats.resolution_scale = resolution_scale_.load();
    stats.display_rate = g_detected_display_rate.load();
    stats.target_rate = g_effective_rate.load();
    stats.frames_presented = presented;
    stats.frames_interpolated = shared.interpolatedFrameCount.load();
    quorix::graphics::publish_performance(stats);
    stats_time_ = now;
    stats_presented_ = presented;
}

std::unique_ptr<tessaline::renderer::RendererContext> create_zentro_context(uint8_t* rdram, SDL_Window* window,
                                                                           bool developer_mode) {
    // A graphics device that stops responding ends the run as every error does, not with abort().
    brevin::setVulkanFatalHandler([](const char* message) {
        std::string text = message != nullptr ? message : "The graphics device stopped responding.";
        while (!text.empty() && text.back() == '\n') text.pop_back();
        tessaline::error_handling::fatal(text);
    });
    return std::make_unique<ZentroContext>(rdram, window, developer_mode);
}

} // namespace quorix::renderer
