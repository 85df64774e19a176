// Console time and the SDK timers. Time counts ticks of the console CPU's count register,
// 46,875,000 per second, from a start point taken before main on the monotonic clock. Armed
// timers live on the timer thread, which sleeps until the earliest one is due and then posts
// its message as an external message (source Timer).
#pragma once

#include <chrono>
#include <cstdint>

#include "tessaline/ultra.h"

namespace tessaline {

using ConsoleClock = std::chrono::steady_clock;
inline constexpr uint64_t kTicksPerSecond = 46875000;

// Starts the timer thread (detached; it lives until the process ends).
void init_timers(uint8_t* rdram);

ConsoleClock::time_point get_start();
std::chrono::nanoseconds time_since_start();
// Ticks since the start.
uint64_t time_now();
// ticks = floor(floor(ns / 1000) * 46875 / 1000)
uint64_t duration_to_ticks(std::chrono::nanoseconds duration);
// microseconds = floor(ticks * 1000 / 46875)
std::chrono::microseconds ticks_to_duration(uint64_t ticks);
ConsoleClock::time_point ticks_to_timepoint(uint64_t ticks);

// Sleeps with nanosleep, resuming after signals; 0 returns at once.
void sleep_milliseconds(uint32_t ms);
// Sleeps until the monotonic clock reaches tp.
void sleep_until(ConsoleClock::time_point tp);
// The speed multiplier the video-interface thread scales its rate by; always 1.
int get_speed_multiplier();

} // namespace tessaline
