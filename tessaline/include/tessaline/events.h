// The console's interrupt-driven events, rebuilt on host threads: event registrations
// (osSetEventMesg), the video interface the game drives through the osVi functions, the
// video-interface thread that plays the console's video hardware, and the display-list event
// extension. Every event reaches the game as an external message (mesgqueue.h).
#pragma once

#include <chrono>
#include <cstdint>

#include "tessaline/ultra.h"

// Event numbers osSetEventMesg keeps; every other number is ignored.
inline constexpr int32_t OS_EVENT_SP = 4;
inline constexpr int32_t OS_EVENT_SI = 5;
inline constexpr int32_t OS_EVENT_AI = 6;
inline constexpr int32_t OS_EVENT_DP = 9;

// osViSetSpecialFeatures bits.
inline constexpr uint32_t OS_VI_GAMMA_ON = 0x0001;
inline constexpr uint32_t OS_VI_GAMMA_OFF = 0x0002;
inline constexpr uint32_t OS_VI_GAMMA_DITHER_ON = 0x0004;
inline constexpr uint32_t OS_VI_GAMMA_DITHER_OFF = 0x0008;
inline constexpr uint32_t OS_VI_DIVOT_ON = 0x0010;
inline constexpr uint32_t OS_VI_DIVOT_OFF = 0x0020;
inline constexpr uint32_t OS_VI_DITHER_FILTER_ON = 0x0040;
inline constexpr uint32_t OS_VI_DITHER_FILTER_OFF = 0x0080;

// The console's video-mode record, read in place in console RAM (native words). Only the
// first field record feeds the registers.
struct OSViFieldRegs {
    uint32_t origin;
    uint32_t y_scale;
    uint32_t v_start;
    uint32_t v_burst;
    uint32_t v_intr;
};
struct OSViMode {
    uint32_t type;      // +0x00
    uint32_t control;   // +0x04
    uint32_t width;     // +0x08
    uint32_t burst;     // +0x0C
    uint32_t v_sync;    // +0x10
    uint32_t h_sync;    // +0x14
    uint32_t leap;      // +0x18
    uint32_t h_start;   // +0x1C
    uint32_t x_scale;   // +0x20
    uint32_t v_current; // +0x24
    OSViFieldRegs fields[2]; // +0x28, +0x3C
};
static_assert(sizeof(OSViMode) == 0x50);

void osSetEventMesg(uint8_t* rdram, int32_t event, PTR_OSMesgQueue mq, OSMesg msg);
// A retrace message every retrace_count retraces, once the game has started.
void osViSetEvent(uint8_t* rdram, PTR_OSMesgQueue mq, OSMesg msg, int32_t retrace_count);
// The osVi setters change the next state; the video-interface thread latches it at the next
// retrace and makes it current.
void osViSwapBuffer(uint8_t* rdram, int32_t framebuffer);
void osViSetMode(uint8_t* rdram, int32_t mode);
void osViSetSpecialFeatures(uint32_t features);
void osViBlack(uint8_t flag);
void osViRepeatLine(uint8_t flag);
void osViSetXScale(float scale);
void osViSetYScale(float scale);
// Read without the events lock (single words, console threads only).
int32_t osViGetNextFramebuffer();
int32_t osViGetCurrentFramebuffer();

// Display-list events: post {mq, msg} (source SP) when display_list reaches stage
// (0 submitted, 1 parsed, 2 completed). Each entry is posted once and removed.
void osExQueueDisplaylistEvent(uint8_t* rdram, PTR_OSMesgQueue mq, OSMesg msg, uint32_t display_list,
                               uint32_t stage);

// Makes the next state the picture shown before the game: the dummy mode with framebuffer
// 0x80725800 (odd) or 0x80700000; the VI thread alternates the two while no game runs.
void set_dummy_vi(bool odd);
// Post the RSP-done or display-processor-done registration (not used by this system's paths).
void sp_complete();
void dp_complete();

namespace tessaline {

// The fourteen video-interface registers in the console's order.
struct ViRegisters {
    uint32_t status;
    uint32_t origin;
    uint32_t width;
    uint32_t v_intr;
    uint32_t v_current; // never written: stays 0
    uint32_t burst;
    uint32_t v_sync;
    uint32_t h_sync;
    uint32_t leap;
    uint32_t h_start;
    uint32_t v_start;
    uint32_t v_burst;
    uint32_t x_scale;
    uint32_t y_scale;
};
static_assert(sizeof(ViRegisters) == 14 * 4);

// Posts the controller-done registration (source SI) without the events lock; the controller
// functions call it right after a query or read started, so the game's message comes at once.
void send_si_message();

// Retraces since the start (atomic); the video-interface thread advances it on a 60 Hz grid.
uint64_t get_total_vis();

// The sleep the video-interface thread takes before each retrace, until the retrace's grid point
// on the monotonic clock (the deadline it is given); it returns once the clock has reached the
// deadline or later, as sleep_until (timer.h) does, which is what null, the default, stands for.
// Only the video-interface thread calls it, once per retrace; it reads the setting when it
// starts, so set it only while that thread is not running (before init_events, or after
// join_event_threads). The program never sets it: a test gives its own to see the deadlines the
// thread aims at.
using RetraceSleep = void (*)(std::chrono::steady_clock::time_point deadline);
void set_retrace_sleep(RetraceSleep sleep);

// The display's rate and the renderer's resolution scale, refreshed after every screen update.
uint32_t get_display_refresh_rate();
float get_resolution_scale();
// By the graphics configuration's refresh-rate mode: 1 the display's rate, 2 the manual rate,
// anything else game_rate.
uint32_t get_target_framerate(uint32_t game_rate);

namespace renderer {
// The renderer's register block: written on the graphics thread right before update_screen,
// so the renderer reads one consistent set per screen update.
ViRegisters* get_vi_regs();
} // namespace renderer

namespace extensions {
void on_displaylist_submitted(uint32_t display_list);
void on_displaylist_parsed(uint32_t display_list);
void on_displaylist_completed(uint32_t display_list);
} // namespace extensions

} // namespace tessaline
