// The music library recorded under the game's real sound layer (play_sound, the held-effect
// table, the world's sound emitters, the song requests): every effect the layer starts gets a
// handle that plays until the layer stops it, and the handle's last volume, pan and pitch are
// kept. Also the synthesizer's per-wave level, which the world's creation sets through the song
// mixer. Include it once per test program (the definitions are strong); call
// music_library::reset() (with console RAM, to chain the held-effect table as the sound layer's
// start-up does) before each case.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "game_test_support.h"
#include "mivora/mivora.h"
#include "mivora/rdram.h"
#include "quorix_game/sound.h"

namespace music_library {

// One effect the library was asked to start.
struct Started {
    uint32_t effect, handle;
    int32_t volume, pan;
};
// The settings a playing handle was given last.
struct Settings {
    int32_t volume = -1, pan = -1;
    uint32_t pitch_bits = 0;
};

inline std::vector<Started> started;
inline std::vector<uint32_t> stopped;               // handles, in the order they were stopped
inline std::map<uint32_t, Settings> playing;        // live handles
inline uint32_t next_handle = 1;

// The effect numbers started, in order.
inline std::vector<uint32_t> effects() {
    std::vector<uint32_t> out;
    for (const Started& s : started) out.push_back(s.effect);
    return out;
}
inline bool is_playing(uint32_t handle) { return playing.count(handle) != 0; }

// Clears the record and chains the sound layer's held-effect table, muting nothing.
inline void reset(uint8_t* rdram) {
    using namespace quorix::game;
    started.clear();
    stopped.clear();
    playing.clear();
    next_handle = 1;
    for (uint32_t i = 0; i < SoundHandle::kCount; i++) {
        const uint32_t e = SoundHandle::kTable + SoundHandle::kSize * i;
        mivora::write_u32(rdram, e + SoundHandle::kHandle, 0);
        mivora::write_u32(rdram, e + SoundHandle::kNextFree, i + 1 < SoundHandle::kCount ? i + 1 : 0xFFFFFFFFu);
    }
    mivora::write_u32(rdram, SoundLayer::kFreeHead, 0);
    mivora::write_u32(rdram, SoundLayer::kReleasedCount, 0);
    mivora::write_u32(rdram, SoundLayer::kStartingCount, 0);
    mivora::write_u32(rdram, SoundLayer::kMute, 0);
}

inline uint32_t reg(uint64_t r) { return static_cast<uint32_t>(r); }

} // namespace music_library

QUORIX_TEST_FAKE void MusStartEffect2(uint8_t*, mivora_context* ctx) {
    const uint32_t handle = music_library::next_handle++;
    music_library::started.push_back({music_library::reg(ctx->r4), handle, static_cast<int32_t>(ctx->r5), static_cast<int32_t>(ctx->r6)});
    music_library::playing[handle] = {static_cast<int32_t>(ctx->r5), static_cast<int32_t>(ctx->r6), 0};
    ctx->r2 = handle;
}
QUORIX_TEST_FAKE void MusHandleStop(uint8_t*, mivora_context* ctx) {
    const uint32_t handle = music_library::reg(ctx->r4);
    ctx->r2 = music_library::playing.erase(handle);
    if (ctx->r2 != 0) music_library::stopped.push_back(handle);
}
QUORIX_TEST_FAKE void MusHandleAsk(uint8_t*, mivora_context* ctx) { ctx->r2 = music_library::is_playing(music_library::reg(ctx->r4)) ? 1 : 0; }
QUORIX_TEST_FAKE void MusHandleSetVolume(uint8_t*, mivora_context* ctx) {
    const auto found = music_library::playing.find(music_library::reg(ctx->r4));
    if (found != music_library::playing.end()) found->second.volume = static_cast<int32_t>(ctx->r5);
    ctx->r2 = found != music_library::playing.end() ? 1 : 0;
}
QUORIX_TEST_FAKE void MusHandleSetPan(uint8_t*, mivora_context* ctx) {
    const auto found = music_library::playing.find(music_library::reg(ctx->r4));
    if (found != music_library::playing.end()) found->second.pan = static_cast<int32_t>(ctx->r5);
    ctx->r2 = found != music_library::playing.end() ? 1 : 0;
}
QUORIX_TEST_FAKE void MusHandleSetFreqOffset(uint8_t*, mivora_context* ctx) {
    const auto found = music_library::playing.find(music_library::reg(ctx->r4));
    if (found != music_library::playing.end()) found->second.pitch_bits = music_library::reg(ctx->r5);
    ctx->r2 = found != music_library::playing.end() ? 1 : 0;
}
// The synthesizer's per-wave level (the audio thread's); nothing here listens to it.
QUORIX_TEST_FAKE void func_8000516C(uint8_t*, mivora_context*) {}
