// State shared by the event units (events, vi, gfx_thread, rsp): the one events_context of the
// runtime and the actions its threads exchange.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include "tessaline/blocking_queue.h"
#include "tessaline/events.h"
#include "tessaline/mesgqueue.h"
#include "tessaline/rsp.h"

namespace tessaline::events_detail {

// A registration: a console queue and the message it gets (mq 0 = not registered).
struct EventRegistration {
    PTR_OSMesgQueue mq = 0;
    OSMesg msg = 0;
};

// One video-interface state. The osVi setters change the next copy; the VI thread latches it.
struct ViState {
    const OSViMode* mode = nullptr; // host pointer: into console RAM, or the dummy mode
    uint32_t framebuffer = 0;
    PTR_OSMesgQueue mq = 0;
    OSMesg msg = 0;
    uint32_t features = 0;
    uint32_t control = 0;
    int32_t retrace_count = 0;
};

inline constexpr uint32_t kFeatureBlack = 0x20;
inline constexpr uint32_t kFeatureRepeatLine = 0x40;

// A console RAM copy of a graphics task. Released copies go back to a small pool, so that the
// next task reuses resident pages instead of faulting in 8 MiB of fresh memory on the console
// thread (freed on the graphics thread, a plain buffer would come back from the kernel each time).
struct RamCopyRelease {
    void operator()(uint8_t* buffer) const;
};
using RamCopy = std::unique_ptr<uint8_t[], RamCopyRelease>;
// A kGraphicsRamCopySize buffer from the pool, or a new one; null when memory runs out.
RamCopy acquire_ram_copy();

// A started graphics task: its record and the RAM copy taken at submission (owned).
struct SpTaskAction {
    OSTask task;
    RamCopy ram;
};
// A screen update: the latched registers of the retrace that asked for it.
struct ScreenUpdateAction {
    ViRegisters regs;
};
// The graphics configuration changed; the graphics thread re-reads it.
struct UpdateConfigAction {};

using GraphicsAction = std::variant<SpTaskAction, ScreenUpdateAction, UpdateConfigAction>;

struct EventsContext {
    uint8_t* rdram = nullptr;

    // Guards the registrations and both VI states. Writers are console threads (the osVi
    // setters, osSetEventMesg); the VI, graphics and RSP task threads read under it.
    std::mutex mutex;
    EventRegistration sp, si, ai, dp;
    ViState vi[2];
    int cur = 0; // index of the current state; vi[cur ^ 1] is the next

    // Written by the VI thread only (the latch), copied into screen-update actions.
    ViRegisters latched{};

    std::thread vi_thread;
    std::thread gfx_thread;
    std::thread task_thread;

    BlockingQueue<GraphicsAction> gfx_queue{192};
    // Host pointers to task records in console RAM; null ends the RSP task thread.
    BlockingQueue<const OSTask*> task_queue{192};
};

EventsContext& events_context();

ViState& next_vi(EventsContext& ctx);
ViState& current_vi(EventsContext& ctx);

// Posts a registration as an external message when it is registered. Caller holds the events
// mutex where the registration can change under it.
void post_registration(const EventRegistration& reg, EventMessageSource source);

// Set while a screen-update action waits in the graphics queue (at most one at a time).
std::atomic<bool>& screen_update_action_pending();

// The video-interface thread body; started by init_events.
void vi_thread_func();
// Computes the registers a latch of state shows (step 5 of a retrace), for the VI thread.
ViRegisters latch_registers(const ViState& state);
// One retrace's latch: registers from the next state, then the next state becomes current
// and a copy of it becomes the new next state. Caller holds the events mutex.
void latch_next_state(EventsContext& ctx);

void gfx_thread_func(uint8_t* rdram, Semaphore* ready, SDL_Window* window);
void task_thread_func(uint8_t* rdram, Semaphore* ready);

// Renderer results of the graphics thread's start-up, read by init_events.
std::atomic<int32_t>& renderer_setup_result();
std::atomic<int32_t>& renderer_chosen_api();

// Posted once at shutdown; the graphics thread waits for it before it shuts the renderer down.
Semaphore& graphics_shutdown_ready();

// Refreshed after every screen update.
void set_display_metrics(uint32_t refresh_rate, float resolution_scale);

} // namespace tessaline::events_detail
