// The video-interface thread: the console's video hardware. It wakes on a fixed 60 Hz grid of
// the monotonic clock anchored at the program's start, latches the state the game set through
// the osVi functions, asks the graphics thread for a screen update and posts the retrace and
// audio messages.
#include <atomic>
#include <chrono>
#include <mutex>

#include "events_private.h"
#include "signalstack/signal_stack.h"
#include "tessaline/callbacks.h"
#include "tessaline/runtime_state.h"
#include "tessaline/threads.h"
#include "tessaline/timer.h"

namespace tessaline {

namespace {
std::atomic<uint64_t> total_vis{0};
// Written only while the VI thread is not running; the VI thread reads it when it starts.
RetraceSleep retrace_sleep = nullptr;
} // namespace

uint64_t get_total_vis() { return total_vis.load(); }

void set_retrace_sleep(RetraceSleep sleep) { retrace_sleep = sleep; }

} // namespace tessaline

namespace tessaline::events_detail {

ViRegisters latch_registers(const ViState& state) {
    ViRegisters regs{};
    regs.status = state.control;
    const uint32_t physical = osVirtualToPhysical(state.framebuffer);
    if (state.mode == nullptr) {
        // No mode yet (a game that started before the first latch): show the framebuffer alone
        // rather than read through a null record.
        regs.origin = physical;
        return regs;
    }
    const OSViMode& mode = *state.mode;
    const OSViFieldRegs& field = mode.fields[0];
    regs.origin = (state.features & kFeatureRepeatLine) ? physical : physical + field.origin;
    regs.width = mode.width;
    regs.v_intr = field.v_intr;
    regs.burst = mode.burst;
    regs.v_sync = mode.v_sync;
    regs.h_sync = mode.h_sync;
    regs.leap = mode.leap;
    regs.h_start = (state.features & kFeatureBlack) ? 0 : mode.h_start;
    regs.v_start = field.v_start;
    regs.v_burst = field.v_burst;
    regs.x_scale = mode.x_scale;
    regs.y_scale = (state.features & kFeatureRepeatLine) ? 0 : field.y_scale;
    return regs;
}

void latch_next_state(EventsContext& ctx) {
    ctx.latched = latch_registers(next_vi(ctx));
    ctx.cur ^= 1;
    // Further osVi calls change a copy of what is now shown.
    next_vi(ctx) = current_vi(ctx);
}

namespace {

using namespace std::chrono;

// Grid point n: start + floor(n * 1e6 / (60 * speed)) microseconds.
ConsoleClock::time_point retrace_time(uint64_t index) {
    const uint64_t rate = 60ull * static_cast<uint64_t>(get_speed_multiplier());
    return get_start() + microseconds(index * 1'000'000ull / rate);
}

// The retrace index of the present moment: floor(ns since start * 60 * speed / 1e9) + 1.
uint64_t retraces_elapsed_plus_one() {
    const uint64_t rate = 60ull * static_cast<uint64_t>(get_speed_multiplier());
    const uint64_t ns = static_cast<uint64_t>(duration_cast<nanoseconds>(ConsoleClock::now() - get_start()).count());
    // 128-bit product: ns * 60 would overflow 64 bits only after ~9.7 years, but stay exact anyway.
    return static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * rate / 1'000'000'000ull) + 1;
}

} // namespace

void vi_thread_func() {
    quorix::signal_stack::prepare_this_thread();
    set_native_thread_name("VI Thread");
    set_native_thread_priority(ThreadPriority::Level4);

    auto& ctx = events_context();
    const RetraceSleep sleep_until_retrace = retrace_sleep != nullptr ? retrace_sleep : sleep_until;
    // The retrace countdown: the first retrace after the game starts posts at once.
    uint32_t countdown = 1;
    bool dummy_odd = false;

    while (!is_exited()) {
        // 1. Sleep to the next grid point. Late wake-ups skip missed retraces (step 2); they
        // are never made up in a burst.
        ConsoleClock::time_point target = retrace_time(total_vis.load());
        if (target - ConsoleClock::now() >= seconds(2)) {
            target = ConsoleClock::now();
        }
        sleep_until_retrace(target);

        // 2. Retraces since the start, on the grid.
        total_vis.store(retraces_elapsed_plus_one());

        // 3. Before the game: the dummy mode with an alternating framebuffer.
        const bool started = is_game_started();
        if (!started) {
            set_dummy_vi(dummy_odd);
            dummy_odd = !dummy_odd;
        }

        // 4. At most one screen update waits in the graphics queue; it carries the registers
        // of the previous latch.
        if (!screen_update_action_pending().exchange(true)) {
            ScreenUpdateAction action{};
            {
                std::lock_guard lock(ctx.mutex);
                action.regs = ctx.latched;
            }
            if (!ctx.gfx_queue.enqueue(GraphicsAction{action})) {
                screen_update_action_pending().store(false);
            }
        }

        {
            std::lock_guard lock(ctx.mutex);
            // 5. Latch the next state.
            latch_next_state(ctx);

            // 6. Retrace and audio messages, once the game runs.
            if (started) {
                const ViState& cur = current_vi(ctx);
                // Unsigned so that a retrace_count of 0 wraps (one message, then none for 2^32
                // retraces) without undefined behaviour, as the console's counter does.
                countdown -= 1;
                if (countdown == 0) {
                    if (cur.mq != 0) {
                        enqueue_external_message_src(cur.mq, cur.msg, false, EventMessageSource::VI);
                        countdown = static_cast<uint32_t>(cur.retrace_count);
                    } else {
                        // Nothing registered yet (the game starts before its scheduler calls
                        // osViSetEvent): keep looking every retrace. Reloading the unset count
                        // of 0 would wrap and withhold retraces for 2^32 of them.
                        countdown = 1;
                    }
                }
                post_registration(ctx.ai, EventMessageSource::AI);
            }
        }

        // 7. The front end's retrace callback.
        if (const auto callback = events::get_callbacks().vi_callback) {
            callback();
        }
    }
}

} // namespace tessaline::events_detail
