// The game's music: one song at a time, the song of the topmost request of a small stack. A
// state machine stops the playing song, waits for its end, copies the new song from the
// cartridge and starts it (from a marker when the request has one). Also the song and master
// volumes and the per-wave fades that bring groups of a song's instruments in and out.
#include <cstdio>
#include <cstdlib>

#include "quorix_game/cartridge.h"
#include "quorix_game/console_float.h"
#include "quorix_game/menu.h"
#include "quorix_game/music.h"
#include "quorix_game/node_pool.h"
#include "quorix_game/save.h"
#include "quorix_game/sound.h"
#include "quorix_game/world.h"

namespace quorix::game {
namespace {

namespace R = MusicRequest;
namespace S = SongState;
namespace W = WaveMixRecord;

// Game data: the volume factors, the two wave lists of the mix modes and the mix record tag.
constexpr uint32_t kSongVolumeScale = 0x8001D808, kSongVolumeBase = 0x8001D80C;
constexpr uint32_t kEffectVolumeScale = 0x8001D810, kMasterVolumeScale = 0x8001D814;
constexpr uint32_t kFourWaves = 0x800AF44C, kThirtyThreeWaves = 0x800AF45C;
constexpr uint32_t kMixRecordTag = 0x800A3190;
constexpr int32_t kLevelWithAllWaves = 7;
constexpr int32_t kFullLevel = 128, kFadeStart = 4;
constexpr uint32_t kEffects = 1, kSongsAndEffects = 3;
// A level page of at most this many entries means the game is not in a level.
constexpr int32_t kShortLevelPage = 3;

int32_t count(const uint8_t* rdram) { return read_s32(rdram, S::kCount); }
uint32_t request(int32_t index) { return R::kStack + R::kSize * static_cast<uint32_t>(index); }
uint32_t top(const uint8_t* rdram) { return request(count(rdram) - 1); }
void set_state(uint8_t* rdram, int32_t state) { write_s32(rdram, S::kState, state); }
void state_machine(uint8_t* rdram, mivora_context* ctx, int32_t state) {
    call(rdram, ctx, func_800907B0, {static_cast<uint32_t>(state)});
}

// Queues the copy of the top request's song into the song buffer, or settles with no song.
void load(uint8_t* rdram, mivora_context* ctx) {
    if (count(rdram) == 0) {
        set_state(rdram, S::kStarted);
        return;
    }
    const uint32_t pair = SoundLayer::kRomRanges + 8 * static_cast<uint32_t>(read_s32(rdram, top(rdram) + R::kRomRange));
    const uint32_t start = read_u32(rdram, pair);
    call(rdram, ctx, func_80061B90, {start, S::kSongBuffer, read_u32(rdram, pair + 4) - start, S::kCopyDone});
    set_state(rdram, S::kLoading);
}

// Pushes a request; the stack has five places (a sixth wrote over the effect bank that follows
// it), so a sixth is refused with a log line and gets an id that names no request.
uint32_t push(uint8_t* rdram, mivora_context* ctx, int32_t song, int32_t marker) {
    const int32_t id = read_s32(rdram, S::kNextId);
    write_s32(rdram, S::kNextId, id + 1);
    const int32_t n = count(rdram);
    if (n >= static_cast<int32_t>(R::kPlaces)) {
        std::fprintf(stderr, "[audio] A sixth music request (song %d) is refused: the request stack holds five\n", song);
        return static_cast<uint32_t>(id);
    }
    const uint32_t e = request(n);
    write_s32(rdram, e + R::kId, id);
    write_s32(rdram, e + R::kRomRange, song + 2);
    write_s32(rdram, e + R::kMarker, marker);
    write_s32(rdram, S::kCount, n + 1);
    state_machine(rdram, ctx, S::kChange);
    return static_cast<uint32_t>(read_s32(rdram, top(rdram) + R::kId));
}

void send_wave_level(uint8_t* rdram, mivora_context* ctx, uint32_t wave, int32_t level) {
    call(rdram, ctx, func_8000516C, {wave, static_cast<uint32_t>(std::abs(level))});
}
uint32_t on_word(uint32_t wave) { return S::kWaveOn + 4 * wave; }
uint32_t level_word(uint32_t wave) { return S::kWaveLevel + 4 * wave; }

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Requests a song (from a marker, or from its beginning for a negative marker); v0 = the id.
GAME_FUNCTION(0x80091220, func_80091220) {
    set_v0(ctx, push(rdram, ctx, static_cast<int32_t>(a0(ctx)), static_cast<int32_t>(a1(ctx))));
}

GAME_FUNCTION(0x800912A4, func_800912A4) { push(rdram, ctx, static_cast<int32_t>(a0(ctx)), static_cast<int32_t>(a1(ctx))); }

// Removes a request (negative id: the top); when it was the top, the song below takes over.
GAME_FUNCTION(0x80091304, func_80091304) {
    const auto id = static_cast<int32_t>(a0(ctx));
    const int32_t n = count(rdram);
    int32_t found = -1;
    if (id < 0) {
        found = n - 1;
    } else {
        for (int32_t i = 0; i < n && found < 0; i++) {
            if (read_s32(rdram, request(i) + R::kId) == id) found = i;
        }
    }
    if (n == 0 || found < 0) {
        return;
    }
    for (int32_t i = found; i + 1 < n; i++) {
        for (uint32_t b = 0; b < R::kSize; b += 4) write_u32(rdram, request(i) + b, read_u32(rdram, request(i + 1) + b));
    }
    write_s32(rdram, S::kCount, n - 1);
    if (found == n - 1) {
        state_machine(rdram, ctx, S::kChange);
    }
}

GAME_FUNCTION(0x800913F0, func_800913F0) { call(rdram, ctx, func_80091304, {0xFFFFFFFF}); }

// The stack index of a request (negative id: the top); -1 when absent or the stack is empty.
GAME_FUNCTION(0x800911CC, func_800911CC) {
    const auto id = static_cast<int32_t>(a0(ctx));
    const int32_t n = count(rdram);
    int32_t index = -1;
    if (n != 0) {
        if (id < 0) {
            index = n - 1;
        } else {
            for (int32_t i = 0; i < n && index < 0; i++) {
                if (read_s32(rdram, request(i) + R::kId) == id) index = i;
            }
        }
    }
    set_v0(ctx, static_cast<uint32_t>(index));
}

// The song state machine: start (0), stop (1), load (2), change (4); a pending reload (3)
// loads whatever is asked.
GAME_FUNCTION(0x800907B0, func_800907B0) {
    auto wanted = static_cast<int32_t>(a0(ctx));
    const int32_t current = read_s32(rdram, S::kState);
    if (current == S::kReload) {
        load(rdram, ctx);
        return;
    }
    if (wanted == current) {
        return;
    }
    const int32_t n = count(rdram);
    if (wanted == S::kChange) {
        if (n != 0 && (current == S::kLoading || current == S::kReload)) {
            set_state(rdram, S::kReload);
            return;
        }
        if (n != 0 && current == S::kStopping) {
            return;
        }
        set_state(rdram, S::kChange);
        wanted = S::kStopping;
    }
    switch (wanted) {
    case S::kStarted:
        if (n == 0) {
            write_u32(rdram, S::kHandle, 0);
        } else {
            const int32_t marker = read_s32(rdram, top(rdram) + R::kMarker);
            const uint32_t handle = marker < 0 ? call(rdram, ctx, MusStartSong, {S::kSongBuffer})
                                               : call(rdram, ctx, MusStartSongFromMarker, {S::kSongBuffer, static_cast<uint32_t>(marker)});
            write_u32(rdram, S::kHandle, handle);
            write_u32(rdram, top(rdram) + R::kHandle, handle);
        }
        set_state(rdram, S::kStarted);
        break;
    case S::kLoading:
        load(rdram, ctx);
        break;
    case S::kStopping:
        if (const uint32_t handle = read_u32(rdram, S::kHandle); handle != 0) {
            call(rdram, ctx, MusHandleStop, {handle, 0});
            set_state(rdram, S::kStopping);
        } else {
            load(rdram, ctx);
        }
        break;
    default:
        set_state(rdram, wanted);
        break;
    }
}

// The playing song's volume from a fraction.
GAME_FUNCTION(0x80091410, func_80091410) {
    const float fraction = f12(ctx);
    if (count(rdram) != 0) {
        const float volume = fraction * read_f32(rdram, kSongVolumeScale) + read_f32(rdram, kSongVolumeBase);
        call(rdram, ctx, MusHandleSetVolume, {read_u32(rdram, top(rdram) + R::kHandle), static_cast<uint32_t>(trunc_w(volume))});
    }
}

GAME_FUNCTION(0x80091474, func_80091474) {
    const float fraction = f12(ctx);
    call(rdram, ctx, MusSetMasterVolume, {kEffects, static_cast<uint32_t>(trunc_w(fraction * read_f32(rdram, kEffectVolumeScale)))});
}

GAME_FUNCTION(0x800914A8, func_800914A8) {
    const float fraction = f12(ctx);
    call(rdram, ctx, MusSetMasterVolume,
         {kSongsAndEffects, static_cast<uint32_t>(trunc_w(fraction * read_f32(rdram, kMasterVolumeScale)))});
}

GAME_FUNCTION(0x80091C98, func_80091C98) {
    for (uint32_t i = 0; i < S::kWaves; i++) {
        call(rdram, ctx, func_8000516C, {i, static_cast<uint32_t>(kFullLevel)});
    }
}

// Starts the fades a mix record asks for: enabled waves that are off rise, disabled waves that
// are on fall (from where they are).
GAME_FUNCTION(0x80091BFC, func_80091BFC) {
    const uint32_t rec = a0(ctx);
    for (uint32_t i = 0; i < S::kWaves; i++) {
        const int32_t level = std::abs(read_s32(rdram, level_word(i)));
        if (read_s32(rdram, rec + W::kEnable + 4 * i) != 0 && read_s32(rdram, on_word(i)) == 0) {
            write_s32(rdram, on_word(i), 1);
            write_s32(rdram, level_word(i), level + kFadeStart);
        } else if (read_s32(rdram, rec + W::kDisable + 4 * i) != 0 && read_s32(rdram, on_word(i)) != 0) {
            write_s32(rdram, on_word(i), 0);
            write_s32(rdram, level_word(i), kFadeStart - level);
        }
    }
}

// One frame of the wave fades (the record's song requested when nothing is); with more or less
// than one request the fades jump to their ends.
GAME_FUNCTION(0x80091CD8, func_80091CD8) {
    const uint32_t rec = a0(ctx);
    if (count(rdram) == 0) {
        const int32_t id = read_s32(rdram, S::kNextId);
        write_s32(rdram, S::kNextId, id + 1);
        write_s32(rdram, request(0) + R::kRomRange, read_s32(rdram, rec + W::kSong) + 2);
        write_s32(rdram, request(0) + R::kId, id);
        write_s32(rdram, request(0) + R::kMarker, -1);
        write_s32(rdram, S::kCount, 1);
        state_machine(rdram, ctx, S::kChange);
    }
    const bool single = count(rdram) == 1;
    for (uint32_t i = 0; i < S::kWaves; i++) {
        const int32_t level = read_s32(rdram, level_word(i));
        if (level == 0 || level == kFullLevel) {
            continue;
        }
        int32_t next = level + 1;
        if (!single) {
            next = level < 0 ? 0 : kFullLevel;
        }
        write_s32(rdram, level_word(i), next);
        send_wave_level(rdram, ctx, i, next);
    }
}

// Sets a mix up: the record's song requested (unless it is the only request), waves muted or
// brought in from silence, the record remembered.
GAME_FUNCTION(0x80091DD8, func_80091DD8) {
    const uint32_t rec = a0(ctx);
    if (count(rdram) != 1) {
        push(rdram, ctx, read_s32(rdram, rec + W::kSong), -1);
    }
    if (read_s32(rdram, progress::kCurrentLevel) != kLevelWithAllWaves) {
        for (uint32_t k = 0; k < 4; k++) {
            write_s32(rdram, rec + W::kDisable + 4 * read_u32(rdram, kFourWaves + 4 * k), 1);
        }
    }
    for (uint32_t i = 0; i < S::kWaves; i++) {
        send_wave_level(rdram, ctx, i, 0);
        if (read_s32(rdram, rec + W::kDisable + 4 * i) != 0) {
            write_s32(rdram, on_word(i), 0);
            write_s32(rdram, level_word(i), 0);
        } else {
            write_s32(rdram, rec + W::kEnable + 4 * i, 1);
            write_s32(rdram, on_word(i), 1);
            write_s32(rdram, level_word(i), kFullLevel - 1);
        }
    }
    write_u32(rdram, S::kRememberedMix, rec);
}

GAME_FUNCTION(0x80091BD4, func_80091BD4) { write_s32(rdram, a0(ctx) + W::kEnable + 4 * a1(ctx), 1); }
GAME_FUNCTION(0x80091BE8, func_80091BE8) { write_s32(rdram, a0(ctx) + W::kDisable + 4 * a1(ctx), 1); }
GAME_FUNCTION(0x80091F2C, func_80091F2C) { write_s32(rdram, a0(ctx) + W::kEnable + 4 * a1(ctx), 1); }
GAME_FUNCTION(0x80091F40, func_80091F40) { write_s32(rdram, a0(ctx) + W::kDisable + 4 * a1(ctx), 1); }

// The scene's mix mode: a non-zero mode (with a single request) brings 4 waves in and mutes 33;
// mode 0 applies the remembered mix again.
GAME_FUNCTION(0x80091F54, func_80091F54) {
    const auto mode = static_cast<int32_t>(a0(ctx));
    const int32_t m = count(rdram) == 1 ? mode : 0;
    if (m == read_s32(rdram, world_data::kMusicSceneState)) {
        return;
    }
    if (const uint32_t remembered = read_u32(rdram, S::kRememberedMix); remembered != 0) {
        if (m != 0) {
            StackFrame frame(rdram, ctx, 0x20 + W::kSize + 4);
            const uint32_t rec = frame.at(0x20);
            for (uint32_t b = 0; b < W::kSize; b += 4) write_u32(rdram, rec + b, 0);
            write_u32(rdram, rec, kMixRecordTag);
            for (uint32_t k = 0; k < 4; k++) write_s32(rdram, rec + W::kEnable + 4 * read_u32(rdram, kFourWaves + 4 * k), 1);
            for (uint32_t k = 0; k < 33; k++) write_s32(rdram, rec + W::kDisable + 4 * read_u32(rdram, kThirtyThreeWaves + 4 * k), 1);
            call(rdram, ctx, func_80091BFC, {rec});
        } else {
            call(rdram, ctx, func_80091BFC, {remembered});
        }
    }
    write_s32(rdram, world_data::kMusicSceneState, m);
}

// The level-end stop: songs and their requests go when the game is leaving play (a group is
// current, the level page is short, or the level's flag 0 is set); the world's emitters and
// every held effect are released in any case, then the library stops what remains.
GAME_FUNCTION(0x80091070, func_80091070) {
    const uint32_t world = a0(ctx);

    bool songs_stop = read_s32(rdram, progress::kCurrentGroup) != 0;
    if (!songs_stop) {
        songs_stop = read_s32(rdram, menu_words::kLevelPageCount) <= kShortLevelPage;
    }
    if (!songs_stop) {
        songs_stop = call(rdram, ctx, func_80042A28, {0}) != 0;
    }
    if (songs_stop) {
        for (int32_t n = count(rdram); n > 0; n--) {
            call(rdram, ctx, MusHandleStop, {read_u32(rdram, request(n - 1) + R::kHandle), 0});
            write_s32(rdram, S::kCount, n - 1);
        }
    }
    if (world != 0) {
        for (uint32_t node = read_u32(rdram, world + SoundEmitter::kListHead); node != 0;) {
            const uint32_t next = read_u32(rdram, node + SoundEmitter::kNext);
            call(rdram, ctx, func_80091AA8, {read_u32(rdram, node + SoundEmitter::kHandle), 0});
            call(rdram, ctx, func_8007F55C, {world + GameWorld::kEmitterPool, node});
            node = next;
        }
        write_u32(rdram, world + SoundEmitter::kListHead, 0);
    }
    for (uint32_t i = 0; i < SoundHandle::kCount; i++) {
        const uint32_t e = SoundHandle::kTable + SoundHandle::kSize * i;
        if (read_s32(rdram, e + SoundHandle::kRelease) < 0) {
            write_s32(rdram, e + SoundHandle::kRelease, 0);
            write_s32(rdram, SoundLayer::kReleasedCount, read_s32(rdram, SoundLayer::kReleasedCount) + 1);
        }
    }
    call(rdram, ctx, MusStop, {songs_stop ? kSongsAndEffects : kEffects, 0});
}
