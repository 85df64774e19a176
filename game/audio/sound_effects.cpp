// The game's sound effects: every part of the game starts effects by id through play_sound; a
// held effect also takes an entry of a 144-entry table, which its owner releases with a fade
// speed and the per-frame service stops no earlier than its fourth pass, returning the entry to
// the free list (last freed, first reused). A mute word silences new effects.
#include "quorix_game/cartridge.h"
#include "quorix_game/engine.h"
#include "quorix_game/memory.h"
#include "quorix_game/music.h"
#include "quorix_game/sound.h"

namespace quorix::game {
namespace {

namespace H = SoundHandle;
namespace S = SoundLayer;

namespace C = MusicConfig;

constexpr int32_t kStartCountdown = 3;
// The music library's configuration as the game starts it.
constexpr uint32_t kVoices = 48, kAudioThreadPriority = 12, kWaveScales = 192,
                   kFifoEntries = 64, kEvents = 64, kOutputRate = 22500, kCommandCapacity = 4096, kRateMultiplier = 1,
                   kDmaBuffers = 64, kDmaBufferBytes = 2048;
constexpr uint32_t kSongs = 2, kEffects = 1, kSongMasterVolume = 0x5FFF, kEffectMasterVolume = 0x7FFF;
// A word of the game's that the start-up hands to a routine that ignores it.
constexpr uint32_t kStartupWord = 0x800AF4E4;
constexpr int32_t kHeld = -1;

uint32_t entry(uint32_t i) { return H::kTable + H::kSize * i; }
void add(uint8_t* rdram, uint32_t word, int32_t delta) { write_s32(rdram, word, read_s32(rdram, word) + delta); }

// Copies a cartridge range to the RAM address held in `destination_word`: at once, or queued
// with a done word.
uint32_t copy_range(uint8_t* rdram, mivora_context* ctx, uint32_t pair, uint32_t destination_word, uint32_t done) {
    const uint32_t start = read_u32(rdram, pair);
    const uint32_t size = read_u32(rdram, pair + 4) - start;
    const uint32_t destination = read_u32(rdram, destination_word);
    if (done == 0) {
        call(rdram, ctx, dma_read, {start, destination, size});
    } else {
        call(rdram, ctx, func_80061B90, {start, destination, size, done});
    }
    return size;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// The sound layer's start-up: chains the held-effect table, copies both banks from the
// cartridge, starts the music library with the game's configuration and registers the banks.
GAME_FUNCTION(0x8008FA88, func_8008FA88) {
    for (uint32_t i = 0; i < H::kCount; i++) {
        write_s32(rdram, entry(i) + H::kNextFree, i + 1 < H::kCount ? static_cast<int32_t>(i + 1) : -1);
    }
    StackFrame frame(rdram, ctx, 0x20 + C::kSize + 8);
    const uint32_t destination = frame.at(0x20 + C::kSize);
    write_u32(rdram, destination, S::kEffectBank);
    copy_range(rdram, ctx, S::kRomRanges, destination, 0);
    write_u32(rdram, destination, S::kPointerBank);
    copy_range(rdram, ctx, S::kRomRanges + 8, destination, 0);

    const uint32_t config = frame.at(0x20);
    for (uint32_t b = 0; b < C::kSize; b += 4) {
        write_u32(rdram, config + b, 0);
    }
    write_u32(rdram, config + C::kVoices, kVoices);
    write_u32(rdram, config + C::kScheduler, boot::kScheduler);
    write_u32(rdram, config + C::kThreadPriority, kAudioThreadPriority);
    write_u32(rdram, config + C::kHeapBase, read_u32(rdram, memory_map::kAudioHeapWord));
    write_u32(rdram, config + C::kHeapLength, memory_map::kAudioHeapBytes);
    write_u32(rdram, config + C::kVolumeTableLength, kWaveScales);
    write_u32(rdram, config + C::kFifoEntries, kFifoEntries);
    write_u32(rdram, config + C::kEvents, kEvents);
    write_u32(rdram, config + C::kOutputRate, kOutputRate);
    write_u32(rdram, config + C::kCommandCapacity, kCommandCapacity);
    write_u32(rdram, config + C::kRateMultiplier, kRateMultiplier);
    write_u32(rdram, config + C::kDmaBuffers, kDmaBuffers);
    write_u32(rdram, config + C::kDmaBufferBytes, kDmaBufferBytes);
    call(rdram, ctx, MusInitialize, {config});

    call(rdram, ctx, MusPtrBankInitialize, {S::kPointerBank, S::kSampleData});
    call(rdram, ctx, MusFxBankInitialize, {S::kEffectBank});
    call(rdram, ctx, MusFxBankSetPtrBank, {S::kEffectBank, S::kPointerBank});
    call(rdram, ctx, MusSetMasterVolume, {kSongs, kSongMasterVolume});
    call(rdram, ctx, MusSetMasterVolume, {kEffects, kEffectMasterVolume});
    call(rdram, ctx, MusFxBankSetSingle, {S::kEffectBank});
    call(rdram, ctx, func_8008FC14, {kStartupWord});
    call(rdram, ctx, func_80091C98);
}

// Starts effect `id` (0..161) with volume and pan scales (128 = unity, centred). Held effects
// (hold non-zero) take a table entry and give 0 when the table is full; fire-and-forget ones
// never do. 0 when muted, silent or refused by the library.
GAME_FUNCTION_UNPLACED(play_sound) {
    const uint32_t id = a0(ctx);
    const uint32_t hold = a1(ctx);
    const auto volume = static_cast<int32_t>(a2(ctx));
    const uint32_t pan = a3(ctx);

    if (id > S::kLastEffect || read_s32(rdram, S::kMute) != 0 || volume == 0) {
        set_v0(ctx, 0);
        return;
    }
    const auto start = [&] {
        return call_with_stack(rdram, ctx, MusStartEffect2, {id, static_cast<uint32_t>(volume), pan, 0, 0xFFFFFFFF});
    };
    if (hold == 0) {
        set_v0(ctx, start());
        return;
    }
    const int32_t head = read_s32(rdram, S::kFreeHead);
    if (head == -1) {
        set_v0(ctx, 0);
        return;
    }
    const uint32_t e = entry(static_cast<uint32_t>(head));
    const uint32_t handle = start();
    if (handle == 0) {
        write_u32(rdram, e + H::kHandle, 0);
        set_v0(ctx, 0);
        return;
    }
    write_u32(rdram, e + H::kHandle, handle);
    write_s32(rdram, e + H::kCountdown, kStartCountdown);
    write_s32(rdram, e + H::kRelease, kHeld);
    write_s32(rdram, S::kFreeHead, read_s32(rdram, e + H::kNextFree));
    add(rdram, S::kStartingCount, 1);
    set_v0(ctx, handle);
}

// Releases the held entries of a handle: the service stops them with this fade.
GAME_FUNCTION(0x80091AA8, func_80091AA8) {
    const uint32_t handle = a0(ctx);
    const auto speed = static_cast<int32_t>(a1(ctx));
    if (handle != 0) {
        for (uint32_t i = 0; i < H::kCount; i++) {
            const uint32_t e = entry(i);
            if (read_u32(rdram, e + H::kHandle) == handle && read_s32(rdram, e + H::kRelease) < 0) {
                write_s32(rdram, e + H::kRelease, speed);
                add(rdram, S::kReleasedCount, 1);
            }
        }
    }
    set_v0(ctx, 0);
}

// Once per frame: counts starting entries down and stops released ones whose count has run
// out, freeing their entries.
GAME_FUNCTION(0x8008FC1C, func_8008FC1C) {
    int32_t remaining = read_s32(rdram, S::kReleasedCount) + read_s32(rdram, S::kStartingCount);
    for (uint32_t i = 0; i < H::kCount && remaining != 0; i++) {
        const uint32_t e = entry(i);
        const uint32_t handle = read_u32(rdram, e + H::kHandle);
        if (handle == 0) {
            continue;
        }
        const int32_t countdown = read_s32(rdram, e + H::kCountdown);
        if (countdown > 0) {
            write_s32(rdram, e + H::kCountdown, countdown - 1);
            if (countdown - 1 == 0) {
                add(rdram, S::kStartingCount, -1);
            }
            remaining--;
        } else if (const int32_t speed = read_s32(rdram, e + H::kRelease); speed >= 0) {
            call(rdram, ctx, MusHandleStop, {handle, static_cast<uint32_t>(speed)});
            add(rdram, S::kReleasedCount, -1);
            write_u32(rdram, e + H::kHandle, 0);
            write_s32(rdram, e + H::kNextFree, read_s32(rdram, S::kFreeHead));
            write_s32(rdram, S::kFreeHead, static_cast<int32_t>(i));
            remaining--;
        }
    }
}

GAME_FUNCTION(0x8008FD0C, func_8008FD0C) { write_u32(rdram, S::kMute, a0(ctx)); }

// Called by the start-up with the address of a word of the game's; does nothing.
GAME_FUNCTION(0x8008FC14, func_8008FC14) {}

// Copies the cartridge range of a (start, end) pair; v0 = its length.
GAME_FUNCTION(0x8008F9D0, func_8008F9D0) {
    set_v0(ctx, copy_range(rdram, ctx, a0(ctx), a1(ctx), a3(ctx)));
}

// Copies range n of the game's ROM range table (0 effect bank, 1 sample bank, 2 + n song n).
GAME_FUNCTION(0x8008FA24, func_8008FA24) {
    set_v0(ctx, copy_range(rdram, ctx, S::kRomRanges + 8 * a0(ctx), a1(ctx), a3(ctx)));
}
