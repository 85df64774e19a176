// The runtime's renderer context on the renderer: it builds `Zentro::Application` on the
// launcher's window, maps the runtime's graphics configuration and the product's graphics
// settings onto the renderer's configurations, hands it every display list and screen update,
// starts the game at the first screen update and feeds the overlay's statistics.
#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "quorix/graphics.h"
#include "tessaline/events.h"
#include "tessaline/renderer_context.h"
#include "zentro/config/user_configuration.h"

namespace Zentro {
class Application;
}

namespace quorix::renderer {

// The refresh rate of the display holding `window`, held to [30, 500]; 60 when there is no
// window, the display cannot be found, the query fails or it reports less than 1 Hz.
int32_t detect_display_rate(SDL_Window* window);
int32_t clamp_display_rate(int32_t reported_hz);

// The presentation target of the runtime's refresh-rate option: 0 the game's 30; 2 the manual
// rate held to [30, 500]; anything else the display's rate. A target of 30 keeps the original
// pacing.
struct RefreshChoice {
    int32_t target = 30;
    Zentro::UserConfiguration::RefreshRate mode = Zentro::UserConfiguration::RefreshRate::Original;
};
RefreshChoice refresh_choice(int32_t option, int32_t manual_rate, int32_t display_rate);

// Writes the runtime's configuration into the renderer's user configuration (the colour format
// included) and returns the refresh choice it applied.
RefreshChoice map_config(Zentro::UserConfiguration& user, const tessaline::renderer::GraphicsConfig& config,
                         int32_t display_rate);

// A 320-wide picture whose vertical start and Y-scale infer 244 or 248 lines: the console shows
// it as 240 lines, so the end line moves up to the first that infers 240.
struct CanonicalVStart {
    bool moved = false;
    uint32_t v_start = 0;       // the register value to present with
    uint32_t inferred = 0;      // lines the original end infers
    uint32_t inferred_new = 0;  // lines the moved end infers
};
CanonicalVStart canonical_v_start(uint32_t width, uint32_t v_start, uint32_t y_scale);

// Runs `update` with the canonical v-start in `registers` (when it moves) and puts the original
// register back afterwards, also when `update` throws. Prints the canonical-present line once per
// process.
void present_canonical(tessaline::ViRegisters& registers, const std::function<void()>& update);

class ZentroContext final : public tessaline::renderer::RendererContext {
public:
    ZentroContext(uint8_t* rdram, SDL_Window* window, bool developer_mode);
    ~ZentroContext() override;

    bool valid() override;
    bool update_config(const tessaline::renderer::GraphicsConfig& old_config,
                       const tessaline::renderer::GraphicsConfig& new_config) override;
    void enable_instant_present() override;
    void send_dl(const OSTask* task, uint8_t* ram_copy) override;
    void update_screen() override;
    void shutdown() override;
    // Any thread, without the context's mutex: both read values the graphics thread publishes
    // as atomics, so a shutdown destroying the application cannot pull them away mid-read.
    uint32_t get_display_framerate() override;
    float get_resolution_scale() override;

    // Graphics thread, with the mutex held.
    void apply_extra_graphics(bool force);
    void update_performance_stats();

    Zentro::Application* application() { return application_.get(); }

private:
    // Construction steps 5 to 9: builds and sets up the application; returns the result code.
    int32_t build_application(SDL_Window* window, bool developer_mode, bool log);
    void publish_display_values();
    void shutdown_locked();

    uint8_t* rdram_ = nullptr;
    std::unique_ptr<Zentro::Application> application_;
    std::mutex mutex_;
    tessaline::renderer::GraphicsConfig config_;
    uint64_t screen_updates_ = 0;
    bool game_task_drawn_ = false;  // a game graphics task has reached the renderer
    uint64_t interpolated_high_mark_ = 0;
    bool interpolation_confirmed_ = false;
    uint64_t applied_revision_ = 0;
    int32_t start_anisotropy_ = 16;
    int32_t start_display_buffering_ = 1;
    std::string start_custom_shader_;
    bool queued_notice_ = false;
    std::chrono::steady_clock::time_point stats_time_;
    uint64_t stats_presented_ = 0;
    std::atomic<uint32_t> display_framerate_{60};
    std::atomic<float> resolution_scale_{1.0f};
};

// The rates the configuration mapping last chose (graphics thread writes, statistics read).
int32_t detected_display_rate();
int32_t effective_presentation_rate();

} // namespace quorix::renderer
