// The console's audio interface, served by the front end's audio callbacks (callbacks.h): the
// game's sample buffers go to queue_samples, and its questions about queued audio are answered
// from the front end's audio clock.
#pragma once

#include <cstdint>

namespace tessaline {

// 48000 Hz: tells the front end and remembers the rate.
void init_audio();
void set_audio_frequency(uint32_t hz);
// Hands bytes / 2 samples at the buffer's host address to queue_samples (when bytes >= 2).
void queue_audio_buffer(uint8_t* rdram, int32_t buffer, uint32_t bytes);
// Bytes still queued, one video frame's worth less than the front end reports (the game then
// submits a buffer one frame ahead); 0 when no more than that is queued.
uint32_t get_remaining_audio_bytes();
uint32_t get_audio_status();
// The rate last set (48000 after init_audio).
uint32_t get_audio_sample_rate();

} // namespace tessaline
