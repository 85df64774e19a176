// The power-on trace: with QUORIX_BOOT_TRACE set (to anything but "" or "0") the program writes
// one "[boot-trace]" line, with the milliseconds since it started, when the launcher has checked
// the ROM and starts the runtime, when the renderer is ready on the window, when the game is
// started, when each game thread comes up, when the first graphics task reaches the renderer (its
// display lists processed), when the first screen update after it presents a game frame, when
// the first audio buffer is queued and when the game's controller read first finds a button down.
// Off, it costs one flag test per event. It lets a run of the program users run be checked from
// outside, through its log, without any test code in it.
#pragma once

#include <cstdint>

namespace quorix::boot_trace {

bool enabled();
// A step of the start before the game runs ("ROM validated", "renderer ready", "game started"),
// written each time it happens.
void step(const char* name);
// A game thread's host thread is up (its console thread id).
void thread_up(int32_t id);
// A graphics task's display lists have been processed; only the first is written.
void graphics_task_drawn();
// The renderer updated the screen (a present of the video interface's picture); the first such
// update after the first graphics task was drawn is written: the first presented game frame.
void screen_updated();
// An audio buffer reached the audio device's queue; only the first is written.
void audio_buffer_queued(size_t frames);
// The game's controller read took controller 1's state from the front end; the first read with
// a button down is written, with its button word.
void controller_read(uint16_t buttons);

} // namespace quorix::boot_trace
