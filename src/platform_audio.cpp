// Audio output through an SDL queued device, and the virtual audio-interface clock that answers
// the game's questions (frames left, busy, full) in real time at the game's sample rate,
// independently of how much SDL holds.
#include "quorix/platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <mutex>
#include <vector>

#include "quorix/boot_trace.h"

namespace quorix::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Everything below is guarded by g_audio_mutex, held for the whole of every operation
// (game audio thread, runtime threads, main-thread shutdown).
std::mutex g_audio_mutex;
// 0 means no device is open; every entry point checks this and does nothing (or returns 0) then.
SDL_AudioDeviceID g_audio_device = 0;
uint32_t g_audio_frequency = 0;
// The device's granted buffer size, used to size the priming cushion.
uint32_t g_audio_callback_frames = 0;
bool g_audio_playback_started = false;
// Size of the first block after the device opened; together with the prime target it sets the
// queue trim limit.
uint64_t g_audio_nominal_block_frames = 0;
uint64_t g_audio_prime_target_frames = 0;
uint64_t g_audio_buffer_count = 0;
uint64_t g_audio_underrun_count = 0;
uint64_t g_audio_trim_count = 0;
// Reused output buffer for the converted samples, so a block of the same size needs no new
// allocation.
std::vector<int16_t> g_audio_swap;
// Frames still left in each block the game queued, oldest first; the virtual clock eats from the
// front at the game's rate whether or not SDL has played them.
std::deque<uint64_t> g_ai_fifo_frames;
bool g_ai_clock_running = false;
Clock::time_point g_ai_last_update;
// Sub-frame remainder carried between clock advances, so no time is lost to rounding.
double g_ai_fractional_frames = 0.0;

std::atomic<float> g_master_volume{0.65f};

// Leaves the device, frequency and callback size alone; callers clear those themselves.
void ResetAudioStateLocked() {
    g_audio_playback_started = false;
    g_ai_fifo_frames.clear();
    g_ai_clock_running = false;
    g_ai_fractional_frames = 0.0;
    g_audio_nominal_block_frames = 0;
    g_audio_prime_target_frames = 0;
    g_audio_buffer_count = 0;
    g_audio_underrun_count = 0;
    g_audio_trim_count = 0;
}

void advance_virtual_ai_locked() {
    if (!g_ai_clock_running || g_audio_frequency == 0 || g_ai_fifo_frames.empty()) return;
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - g_ai_last_update).count();
    g_ai_last_update = now;
    if (elapsed <= 0.0) return;
    // At 48000 Hz, 10 ms since the last update gives 480 frames plus the carried fraction; a FIFO
    // of [800, 800] becomes [320, 800].
    const double frames = g_audio_frequency * elapsed + g_ai_fractional_frames;
    uint64_t consume = static_cast<uint64_t>(frames);
    g_ai_fractional_frames = frames - static_cast<double>(consume);
    while (consume > 0 && !g_ai_fifo_frames.empty()) {
        uint64_t& front = g_ai_fifo_frames.front();
        if (front <= consume) {
            consume -= front;
            g_ai_fifo_frames.pop_front();
        } else {
            front -= consume;
            consume = 0;
        }
    }
    // Once every block is consumed the clock stops; the next queued block restarts it from that
    // moment rather than counting the idle gap.
    if (g_ai_fifo_frames.empty()) {
        g_ai_clock_running = false;
        g_ai_fractional_frames = 0.0;
    }
}

} // namespace

void set_frequency(uint32_t hz) {
    // Rates outside 8000..96000 Hz are ignored and the current device is kept.
    if (hz < 8000 || hz > 96000) return;
    std::lock_guard lock(g_audio_mutex);
    // Asking again for the open rate keeps the device and its queued audio.
    if (g_audio_device != 0 && g_audio_frequency == hz) return;
    if (g_audio_device != 0) {
        SDL_ClearQueuedAudio(g_audio_device);
        SDL_CloseAudioDevice(g_audio_device);
        g_audio_device = 0;
    }
    ResetAudioStateLocked();
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(hz);
    wanted.format = AUDIO_S16LSB;
    wanted.channels = 2;
    wanted.samples = 256;
    wanted.callback = nullptr;
    SDL_AudioSpec granted{};
    g_audio_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &granted, 0);
    if (g_audio_device != 0) {
        g_audio_frequency = hz;
        g_audio_callback_frames = granted.samples;
        // The device starts paused; queue_samples unpauses it once the priming cushion is reached.
        SDL_PauseAudioDevice(g_audio_device, 1);
        fprintf(stderr, "[audio] device opened requested=%u actual=%d Hz stereo S16 callback=%u; host paused for cushion prime\n",
                hz, granted.freq, static_cast<unsigned>(granted.samples));
    } else {
        g_audio_frequency = 0;
        g_audio_callback_frames = 0;
        fprintf(stderr, "[audio] SDL_OpenAudioDevice failed at %u Hz: %s\n", hz, SDL_GetError());
    }
}

uint32_t frames_remaining() {
    std::lock_guard lock(g_audio_mutex);
    if (g_audio_device == 0) return 0;
    advance_virtual_ai_locked();
    if (g_ai_fifo_frames.empty()) return 0;
    // Adds a small margin of about a quarter of a 60 Hz frame: at 48000 Hz (800 + 3) / 4 = 200, so
    // a front block with 320 frames left reports 520.
    const uint32_t margin = g_audio_frequency < 60 ? 1 : (g_audio_frequency / 60 + 3) / 4;
    return static_cast<uint32_t>(g_ai_fifo_frames.front()) + margin;
}

uint32_t audio_status() {
    std::lock_guard lock(g_audio_mutex);
    if (g_audio_device == 0) return 0;
    advance_virtual_ai_locked();
    uint32_t status = 0;
    // One bit is set while any block is pending and the other when more than one is queued.
    if (!g_ai_fifo_frames.empty()) status |= 0x40000000u;
    if (g_ai_fifo_frames.size() > 1) status |= 0x80000000u;
    return status;
}

void queue_samples(int16_t* samples, size_t count) {
    std::lock_guard lock(g_audio_mutex);
    if (g_audio_device == 0 || samples == nullptr || count == 0) return;
    // Samples are interleaved stereo pairs, so an odd count is refused before the clock or queue
    // is touched.
    if (count % 2 != 0) {
        fprintf(stderr, "[audio] rejected odd PCM sample count: %zu\n", count);
        return;
    }
    advance_virtual_ai_locked();
    const size_t block = count / 2;
    // The limit is the larger of 48000 and the rate: at 32000 Hz a block over 48000 frames is
    // refused.
    if (block > std::max<size_t>(48000, g_audio_frequency)) {
        fprintf(stderr, "[audio] rejected implausible PCM block: %zu frames\n", block);
        return;
    }
    if (g_audio_nominal_block_frames == 0) {
        g_audio_nominal_block_frames = block;
        // Set once, from the first accepted block: with a 256-frame callback and 1600 samples,
        // max(1024, 1600) = 1600.
        g_audio_prime_target_frames = std::max<uint64_t>(4ull * g_audio_callback_frames, count);
    }
    // Fewer than 4 bytes queued is less than one stereo 16-bit frame, counted as a host underrun;
    // logging is limited to the first four and every sixtieth.
    if (g_audio_playback_started && SDL_GetQueuedAudioSize(g_audio_device) < 4) {
        ++g_audio_underrun_count;
        if (g_audio_underrun_count <= 4 || g_audio_underrun_count % 60 == 0) {
            fprintf(stderr, "[audio] host underrun #%llu; guest AI timing remains continuous\n",
                    static_cast<unsigned long long>(g_audio_underrun_count));
        }
    }
    // Bound SDL's queue: when the host device plays slower than the game's clock, the queue
    // would grow without limit and so would the latency; whatever lies beyond the cushion plus
    // a few blocks is dropped before the new block goes in.
    if (g_audio_playback_started) {
        const uint64_t limit_frames = g_audio_prime_target_frames + 4 * g_audio_nominal_block_frames;
        // SDL reports bytes; 4 bytes per frame (two channels of 16 bits) gives frames.
        const uint64_t queued_frames = SDL_GetQueuedAudioSize(g_audio_device) / 4;
        if (queued_frames > limit_frames) {
            SDL_ClearQueuedAudio(g_audio_device);
            ++g_audio_trim_count;
            if (g_audio_trim_count <= 4 || g_audio_trim_count % 60 == 0) {
                fprintf(stderr, "[audio] host queue trimmed (%llu frames ahead of the guest clock)\n",
                        static_cast<unsigned long long>(queued_frames));
            }
        }
    }

    const float volume = std::clamp(g_master_volume.load(), 0.0f, 1.0f);
    // At the default volume 0.65 the gain is 0.455, so a sample of 10000 becomes 4550.
    const float gain = 0.7f * volume;
    g_audio_swap.resize(count);
    int peak = 0;
    auto convert = [gain](int16_t in) {
        const float v = std::round(static_cast<float>(in) * gain);
        return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
    };
    // The two channels of each frame are swapped on the way out, and the peak is taken from the
    // unscaled input.
    for (size_t i = 0; i < count; i += 2) {
        peak = std::max({peak, std::abs(static_cast<int>(samples[i])), std::abs(static_cast<int>(samples[i + 1]))});
        g_audio_swap[i] = convert(samples[i + 1]);
        g_audio_swap[i + 1] = convert(samples[i]);
    }
    // The byte count is count × 2 since each sample is 2 bytes; on failure the block is not added
    // to the FIFO, so the game's clock does not count it.
    if (SDL_QueueAudio(g_audio_device, g_audio_swap.data(), static_cast<Uint32>(count * 2)) != 0) {
        fprintf(stderr, "[audio] SDL_QueueAudio failed: %s\n", SDL_GetError());
        return;
    }
    g_ai_fifo_frames.push_back(block);
    ++g_audio_buffer_count;
    quorix::boot_trace::audio_buffer_queued(block);
    if (g_ai_fifo_frames.size() > 2) {
        fprintf(stderr, "[audio] warning: virtual AI FIFO exceeded two slots (%zu)\n", g_ai_fifo_frames.size());
    }
    // The clock starts with the first block after it was stopped.
    if (!g_ai_clock_running && !g_ai_fifo_frames.empty() && g_audio_frequency != 0) {
        g_ai_last_update = Clock::now();
        g_ai_fractional_frames = 0.0;
        g_ai_clock_running = true;
    }
    const size_t queued = SDL_GetQueuedAudioSize(g_audio_device) / 4;
    // Playback begins once the queue holds the prime target; from then on underruns and trimming
    // are checked.
    if (!g_audio_playback_started && queued >= g_audio_prime_target_frames) {
        SDL_PauseAudioDevice(g_audio_device, 0);
        g_audio_playback_started = true;
        fprintf(stderr, "[audio] host playback started: queued=%zu target=%zu callback=%u; guest AI clock is independent\n",
                queued, static_cast<size_t>(g_audio_prime_target_frames), g_audio_callback_frames);
    }
    // Logs the first eight blocks and then every hundred and twentieth.
    if (g_audio_buffer_count <= 8 || g_audio_buffer_count % 120 == 0) {
        fprintf(stderr, "[audio] block=%llu frames=%zu host=%zu/%zu fifo=%zu active=%zu peak=%d volume=%.2f gain=%.2f underruns=%llu\n",
                static_cast<unsigned long long>(g_audio_buffer_count), block, queued,
                static_cast<size_t>(g_audio_prime_target_frames), g_ai_fifo_frames.size(),
                g_ai_fifo_frames.empty() ? size_t{0} : static_cast<size_t>(g_ai_fifo_frames.front()), peak,
                volume, gain, static_cast<unsigned long long>(g_audio_underrun_count));
    }
}

float master_volume() { return g_master_volume.load(); }
void set_master_volume(float volume) {
    if (std::isnan(volume)) return; // a NaN gain would turn every sample into garbage
    g_master_volume.store(std::clamp(volume, 0.0f, 1.0f));
}

// Clears queued audio before closing and resets all state, so a later set_frequency opens a fresh
// device and primes again.
void close_audio() {
    std::lock_guard lock(g_audio_mutex);
    if (g_audio_device == 0) return;
    SDL_ClearQueuedAudio(g_audio_device);
    SDL_CloseAudioDevice(g_audio_device);
    g_audio_device = 0;
    g_audio_frequency = 0;
    g_audio_callback_frames = 0;
    ResetAudioStateLocked();
}

} // namespace quorix::platform

namespace quorix::platform {
// Frames SDL still holds for the device, 0 when none is open.
size_t host_queued_frames() {
    std::lock_guard lock(g_audio_mutex);
    return g_audio_device == 0 ? 0 : SDL_GetQueuedAudioSize(g_audio_device) / 4;
}
} // namespace quorix::platform
