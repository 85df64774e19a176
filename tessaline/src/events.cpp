// Event registrations, the osVi functions on the two video-interface states, and the display-
// list event extension.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "events_private.h"
#include "mivora/rdram.h"
#include "tessaline/events.h"
#include "tessaline/mesgqueue.h"
#include "tessaline/renderer_context.h"

namespace tessaline::events_detail {

EventsContext& events_context() {
    static EventsContext context;
    return context;
}

// cur ^ 1 picks the other of the two states: with cur 0 the next state is vi[1]. Callers hold
// ctx.mutex, since the VI thread flips cur at each retrace.
ViState& next_vi(EventsContext& ctx) { return ctx.vi[ctx.cur ^ 1]; }
ViState& current_vi(EventsContext& ctx) { return ctx.vi[ctx.cur]; }

void post_registration(const EventRegistration& reg, EventMessageSource source) {
    if (reg.mq != 0) {
        enqueue_external_message_src(reg.mq, reg.msg, false, source);
    }
}

// Only the graphics thread clears it, when it serves the update.
std::atomic<bool>& screen_update_action_pending() {
    static std::atomic<bool> pending{false};
    return pending;
}

namespace {
// Both stay 0 until the graphics thread finishes its first screen update and calls
// set_display_metrics.
std::atomic<uint32_t> display_refresh_rate{0};
std::atomic<float> resolution_scale{0.0f};
} // namespace

// The scale goes first: a reader that sees the new rate then also sees the scale that came with
// it, so the first screen update never shows a rate beside a scale of 0.
void set_display_metrics(uint32_t refresh_rate, float scale) {
    resolution_scale.store(scale);
    display_refresh_rate.store(refresh_rate);
}

} // namespace tessaline::events_detail

using namespace tessaline::events_detail;

namespace {

// The mode shown while no game runs (an NTSC low-resolution mode).
constexpr OSViMode kDummyMode = {
    .type = 2,
    .control = 0x311E,
    .width = 320,
    .burst = 0x03E52239,
    .v_sync = 525,
    .h_sync = 0x0C15,
    .leap = 0x0C150C15,
    .h_start = 0x006C02EC,
    .x_scale = 0x200,
    .v_current = 0,
    .fields = {{0x280, 0x400, 0x002501FF, 0x000E0204, 2}, {0x280, 0x400, 0x002501FF, 0x000E0204, 2}},
};

// stage is 0 for submitted, 1 for parsed and 2 for completed, as passed by the three extension
// hooks at the end of this file.
struct DLEvent {
    PTR_OSMesgQueue mq;
    OSMesg msg;
    uint32_t display_list;
    uint32_t stage;
};

struct ExtensionState {
    std::mutex mutex;
    std::vector<DLEvent> events;
};

ExtensionState& extension_state() {
    static ExtensionState state;
    return state;
}

// The posting and the erasing happen under one lock, so an event queued from another thread
// meanwhile waits. It is neither posted nor dropped in this round.
void dispatch_displaylist_events(uint32_t display_list, uint32_t stage) {
    auto& ext = extension_state();
    std::lock_guard lock(ext.mutex);
    // Post in the order queued, then drop what was posted.
    for (const DLEvent& e : ext.events) {
        if (e.display_list == display_list && e.stage == stage) {
            tessaline::enqueue_external_message_src(e.mq, e.msg, false, tessaline::EventMessageSource::SP);
        }
    }
    // Matching events fire exactly once. Events for other lists or stages keep their order for
    // later dispatches.
    std::erase_if(ext.events, [&](const DLEvent& e) { return e.display_list == display_list && e.stage == stage; });
}

} // namespace

void osSetEventMesg(uint8_t* rdram, int32_t event, PTR_OSMesgQueue mq, OSMesg msg) {
    auto& ctx = events_context();
    std::lock_guard lock(ctx.mutex);
    EventRegistration* reg = nullptr;
    // Unknown event numbers change nothing. A known one overwrites the earlier registration, so
    // only the last queue and message for each event are posted.
    switch (event) {
    case OS_EVENT_SP: reg = &ctx.sp; break;
    case OS_EVENT_SI: reg = &ctx.si; break;
    case OS_EVENT_AI: reg = &ctx.ai; break;
    case OS_EVENT_DP: reg = &ctx.dp; break;
    default: return;
    }
    *reg = {mq, msg};
}

// The registration goes on the next state, so it takes effect only when the VI thread latches that
// state at a retrace.
void osViSetEvent(uint8_t* rdram, PTR_OSMesgQueue mq, OSMesg msg, int32_t retrace_count) {
    auto& ctx = events_context();
    std::lock_guard lock(ctx.mutex);
    ViState& next = next_vi(ctx);
    next.mq = mq;
    next.msg = msg;
    next.retrace_count = retrace_count;
}

void osViSwapBuffer(uint8_t* rdram, int32_t framebuffer) {
    auto& ctx = events_context();
    std::lock_guard lock(ctx.mutex);
    next_vi(ctx).framebuffer = static_cast<uint32_t>(framebuffer);
}

void osViSetMode(uint8_t* rdram, int32_t mode) {
    auto& ctx = events_context();
    std::lock_guard lock(ctx.mutex);
    ViState& next = next_vi(ctx);
    // mode is a console address, translated into a host pointer into rdram. Copying its control
    // here drops any bits set earlier by osViSetSpecialFeatures.
    next.mode = mivora::host_ptr<const OSViMode>(rdram, static_cast<uint32_t>(mode));
    next.control = next.mode->control;
}

// Each ON and OFF pair sets or clears one control bit. OFF is applied after ON, so it wins when
// both are given: with control 0x311E, GAMMA_ON|GAMMA_OFF leaves 0x3116.
void osViSetSpecialFeatures(uint32_t features) {
    auto& ctx = events_context();
    std::lock_guard lock(ctx.mutex);
    ViState& next = next_vi(ctx);
    uint32_t& control = next.control;
    if (features & OS_VI_GAMMA_ON) control |= 0x8;
    if (features & OS_VI_GAMMA_OFF) control &= ~0x8u;
    if (features & OS_VI_GAMMA_DITHER_ON) control |= 0x4;
    if (features & OS_VI_GAMMA_DITHER_OFF) control &= ~0x4u;
    if (features & OS_VI_DIVOT_ON) control |= 0x10;
    if (features & OS_VI_DIVOT_OFF) control &= ~0x10u;
    // With the dummy mode's control 0x311E, ON gives 0x1301E. OFF takes out 0x10000 and restores
    // the mode's 0x300 bits (0x100), giving 0x311E again. Without a mode, those bits stay cleared.
    if (features & OS_VI_DITHER_FILTER_ON) {
        control &= ~0x300u;
        control |= 0x10000;
    }
    if (features & OS_VI_DITHER_FILTER_OFF) {
        control &= ~0x10000u;
        if (next.mode != nullptr) {
            control |= next.mode->control & 0x300u;
        }
    }
}

// Only the next state's feature bit changes. It shows from the next latch on.
void osViBlack(uint8_t flag) {
    auto& ctx = events_context();
    std::lock_guard lock(ctx.mutex);
    uint32_t& features = next_vi(ctx).features;
    features = flag != 0 ? (features | kFeatureBlack) : (features & ~kFeatureBlack);
}

void osViRepeatLine(uint8_t flag) {
    auto& ctx = events_context();
    std::lock_guard lock(ctx.mutex);
    uint32_t& features = next_vi(ctx).features;
    features = flag != 0 ? (features | kFeatureRepeatLine) : (features & ~kFeatureRepeatLine);
}

// Both scale setters accept the call and change no state.
void osViSetXScale(float) {}
void osViSetYScale(float) {}

// Under the events mutex like every other access: the VI thread flips which state is current
// and copies one into the other at each retrace.
int32_t osViGetNextFramebuffer() {
    auto& ctx = events_context();
    std::lock_guard lock(ctx.mutex);
    return static_cast<int32_t>(next_vi(ctx).framebuffer);
}

int32_t osViGetCurrentFramebuffer() {
    auto& ctx = events_context();
    std::lock_guard lock(ctx.mutex);
    return static_cast<int32_t>(current_vi(ctx).framebuffer);
}

// The event waits in the list until the display list at that address reaches the given stage.
// Duplicates are kept, and each one is posted.
void osExQueueDisplaylistEvent(uint8_t* rdram, PTR_OSMesgQueue mq, OSMesg msg, uint32_t display_list,
                               uint32_t stage) {
    auto& ext = extension_state();
    std::lock_guard lock(ext.mutex);
    ext.events.push_back({mq, msg, display_list, stage});
}

// mode points at the constant above rather than into rdram. odd picks one of two fixed framebuffer
// addresses, so successive calls can alternate between them.
void set_dummy_vi(bool odd) {
    auto& ctx = events_context();
    std::lock_guard lock(ctx.mutex);
    ViState& next = next_vi(ctx);
    next.mode = &kDummyMode;
    next.control = kDummyMode.control;
    next.framebuffer = odd ? 0x80725800u : 0x80700000u;
}

// The lock keeps osSetEventMesg from rewriting ctx.sp while it is posted.
void sp_complete() {
    auto& ctx = events_context();
    std::lock_guard lock(ctx.mutex);
    post_registration(ctx.sp, tessaline::EventMessageSource::SP);
}

void dp_complete() {
    auto& ctx = events_context();
    std::lock_guard lock(ctx.mutex);
    post_registration(ctx.dp, tessaline::EventMessageSource::DP);
}

namespace tessaline {

void send_si_message() {
    // Console threads only; the registration is one pair of words written by osSetEventMesg
    // on a console thread, so no lock is needed here.
    auto& ctx = events_context();
    post_registration(ctx.si, EventMessageSource::SI);
}

uint32_t get_display_refresh_rate() { return events_detail::display_refresh_rate.load(); }
float get_resolution_scale() { return events_detail::resolution_scale.load(); }

// A refresh_rate setting of 1 follows the display, which returns 0 before the first screen update.
// A setting of 2 uses the manual value, and anything else keeps the game's own rate.
uint32_t get_target_framerate(uint32_t game_rate) {
    const renderer::GraphicsConfig& config = renderer::get_graphics_config();
    switch (config.refresh_rate) {
    case 1: return get_display_refresh_rate();
    case 2: return static_cast<uint32_t>(config.refresh_manual);
    default: return game_rate;
    }
}

namespace renderer {
// A single static set of registers. run_screen_update on the graphics thread overwrites it with
// each update's latched registers.
ViRegisters* get_vi_regs() {
    static ViRegisters regs{};
    return &regs;
}
} // namespace renderer

namespace extensions {
// The stage numbers here must match the ones given to osExQueueDisplaylistEvent for those events
// to ever be posted.
void on_displaylist_submitted(uint32_t display_list) { dispatch_displaylist_events(display_list, 0); }
void on_displaylist_parsed(uint32_t display_list) { dispatch_displaylist_events(display_list, 1); }
void on_displaylist_completed(uint32_t display_list) { dispatch_displaylist_events(display_list, 2); }
} // namespace extensions

} // namespace tessaline
