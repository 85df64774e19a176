// The audio interface: the game's buffers go straight to the front end's output.
#include "tessaline/audio.h"

#include <atomic>
#include <cmath>

#include "mivora/rdram.h"
#include "tessaline/callbacks.h"

namespace tessaline {

namespace {
// Written by console threads (one at a time) and init_audio; read by console threads.
std::atomic<uint32_t> sample_rate{48000};
// The game's view of the queue is shortened by this many video frames.
constexpr float kBufferOffsetFrames = 0.5f;
// What the game sees as queued when the front end has no audio clock.
constexpr uint32_t kQueuedBytesWithoutClock = 100;
} // namespace

void init_audio() { set_audio_frequency(48000); }

void set_audio_frequency(uint32_t hz) {
    if (const auto set_frequency = get_audio_callbacks().set_frequency) {
        set_frequency(hz);
    }
    sample_rate.store(hz);
}

void queue_audio_buffer(uint8_t* rdram, int32_t buffer, uint32_t bytes) {
    const auto queue_samples = get_audio_callbacks().queue_samples;
    if (bytes < 2 || queue_samples == nullptr) {
        return;
    }
    // A buffer reaching past the console RAM window would read unmapped memory; drop it.
    const size_t offset = mivora::ram_offset(buffer);
    if (offset >= mivora::kRdramWindowSize || bytes > mivora::kRdramWindowSize - offset) {
        return;
    }
    queue_samples(reinterpret_cast<int16_t*>(rdram + offset), bytes / 2);
}

uint32_t get_remaining_audio_bytes() {
    const auto frames_remaining = get_audio_callbacks().get_frames_remaining;
    const uint32_t queued = frames_remaining != nullptr ? 4 * frames_remaining() : kQueuedBytesWithoutClock;
    const float frame_samples = static_cast<float>(sample_rate.load() / 60);
    const uint32_t offset = static_cast<uint32_t>(std::floor(frame_samples * 2.0f * kBufferOffsetFrames));
    return queued > offset ? queued - offset : 0;
}

uint32_t get_audio_status() {
    const auto status = get_audio_callbacks().get_audio_status;
    return status != nullptr ? status() : 0;
}

uint32_t get_audio_sample_rate() { return sample_rate.load(); }

} // namespace tessaline
