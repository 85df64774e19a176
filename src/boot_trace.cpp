/*
 * Prints timed start-up milestones to stderr, only when the QUORIX_BOOT_TRACE environment variable
 * is set to something other than empty or "0". Each line shows the milliseconds since static
 * initialisation. The first graphics task, the first presented frame, the first audio buffer and
 * the first button press are each printed once, guarded by atomic flags. A presented frame counts
 * only after a graphics task has been seen.
 */
#include "quorix/boot_trace.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorix::boot_trace {
namespace {

// Set while static objects are made, before main: the start of the run for the trace's times.
const std::chrono::steady_clock::time_point g_start = std::chrono::steady_clock::now();

long long since_start_ms() {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_start).count());
}

bool read_enabled() {
    const char* value = std::getenv("QUORIX_BOOT_TRACE");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

std::atomic<bool> g_graphics_seen{false};
std::atomic<bool> g_audio_seen{false};
std::atomic<bool> g_presented_seen{false};
std::atomic<bool> g_button_seen{false};

} // namespace

bool enabled() {
    // Read once on the first call and then cached, so later changes to the environment have no
    // effect.
    static const bool on = read_enabled();
    return on;
}

void step(const char* name) {
    if (!enabled()) return;
    std::fprintf(stderr, "[boot-trace] +%lldms %s\n", since_start_ms(), name);
}

void thread_up(int32_t id) {
    if (!enabled()) return;
    std::fprintf(stderr, "[boot-trace] +%lldms game thread %d up\n", since_start_ms(), static_cast<int>(id));
}

void graphics_task_drawn() {
    if (!enabled() || g_graphics_seen.exchange(true)) return;
    std::fprintf(stderr, "[boot-trace] +%lldms first graphics task reached the renderer\n", since_start_ms());
}

void screen_updated() {
    // A frame presented before any graphics task is not reported and leaves the flag unset, so the
    // first frame after a graphics task is the one logged.
    if (!enabled() || !g_graphics_seen.load() || g_presented_seen.exchange(true)) return;
    std::fprintf(stderr, "[boot-trace] +%lldms first game frame presented\n", since_start_ms());
}

void audio_buffer_queued(size_t frames) {
    if (!enabled() || g_audio_seen.exchange(true)) return;
    std::fprintf(stderr, "[boot-trace] +%lldms first audio buffer queued (%zu frames)\n", since_start_ms(), frames);
}

void controller_read(uint16_t buttons) {
    // A read with no button held leaves the flag unset, so only a real press is logged.
    if (!enabled() || buttons == 0 || g_button_seen.exchange(true)) return;
    std::fprintf(stderr, "[boot-trace] +%lldms first button press read by the game (0x%04X)\n", since_start_ms(),
                 static_cast<unsigned>(buttons));
}

} // namespace quorix::boot_trace
