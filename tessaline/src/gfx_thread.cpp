// The graphics thread: owns the renderer context and serves the three graphics actions (a
// graphics task, a screen update, a configuration change) in the order they were queued.
#include <sched.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include "events_private.h"
#include "signalstack/signal_stack.h"
#include "tessaline/callbacks.h"
#include "tessaline/input.h"
#include "tessaline/renderer_context.h"
#include "tessaline/runtime_state.h"
#include "tessaline/threads.h"

namespace tessaline::events_detail {

namespace {

struct GraphicsThreadState {
    renderer::RendererContext* context;
    renderer::GraphicsConfig applied;
    bool instant_present_enabled = false;
};

// Order per task: RSP done, the display list to the renderer, display processor done. The
// game's scheduler therefore sees its task finished as soon as the renderer has taken it.
void run_graphics_task(GraphicsThreadState& state, SpTaskAction& action) {
    auto& ctx = events_context();
    if (is_game_started() && !state.instant_present_enabled) {
        state.instant_present_enabled = true;
        state.context->enable_instant_present();
    }
    measure_input_latency();
    {
        std::lock_guard lock(ctx.mutex);
        post_registration(ctx.sp, EventMessageSource::SP);
    }
    sched_yield();
    extensions::on_displaylist_submitted(action.task.data_ptr);
    state.context->send_dl(&action.task, action.ram.get());
    {
        std::lock_guard lock(ctx.mutex);
        post_registration(ctx.dp, EventMessageSource::DP);
    }
    extensions::on_displaylist_parsed(action.task.data_ptr);
    extensions::on_displaylist_completed(action.task.data_ptr);
    action.ram.reset();
}

void run_screen_update(GraphicsThreadState& state, const ScreenUpdateAction& action) {
    *renderer::get_vi_regs() = action.regs;
    screen_update_action_pending().store(false);
    state.context->update_screen();
    set_display_metrics(state.context->get_display_framerate(), state.context->get_resolution_scale());
}

void run_config_update(GraphicsThreadState& state) {
    renderer::GraphicsConfig latest = renderer::copy_graphics_config();
    // When the context refuses, the applied copy stays, so the next change compares against
    // what the renderer really has.
    if (state.context->update_config(state.applied, latest)) {
        state.applied = latest;
    }
}

} // namespace

void gfx_thread_func(uint8_t* rdram, Semaphore* ready, SDL_Window* window) {
    quorix::signal_stack::prepare_this_thread();
    set_native_thread_name("Gfx Thread");
    set_native_thread_priority(ThreadPriority::Level1);

    GraphicsThreadState state{};
    state.applied = renderer::copy_graphics_config();

    std::unique_ptr<renderer::RendererContext> context =
        renderer::create_render_context(rdram, window, state.applied.developer_mode);
    renderer_chosen_api().store(static_cast<int32_t>(context->get_chosen_api()));
    if (!context->valid()) {
        renderer_setup_result().store(context->get_setup_result());
        ready->signal();
        return;
    }
    state.context = context.get();

    if (const auto callback = events::get_callbacks().gfx_init_callback) {
        callback();
    }
    rsp::init();
    ready->signal();

    auto& ctx = events_context();
    while (!is_exited()) {
        GraphicsAction action;
        if (!ctx.gfx_queue.wait_dequeue_timed(action, std::chrono::milliseconds(1))) {
            continue;
        }
        if (auto* task = std::get_if<SpTaskAction>(&action)) {
            run_graphics_task(state, *task);
        } else if (auto* update = std::get_if<ScreenUpdateAction>(&action)) {
            run_screen_update(state, *update);
        } else {
            run_config_update(state);
        }
    }

    graphics_shutdown_ready().wait();
    context->shutdown();
    context.reset();
}

} // namespace tessaline::events_detail
