// The music library's operations for the game's sound layer: starting songs (also from a
// marker) and sound effects, stopping and asking about them, per-handle volume, pan, pitch,
// tempo and effect level, pause and effect type through the command FIFO, the sample and
// effect banks, master volumes and the marker callback. All run on the game thread.
#include <cstdio>

#include "mivora/overlays.h"
#include "quorix_game/audio.h"
#include "quorix_game/music.h"

namespace quorix::game {
namespace {

namespace M = MusicChannel;
namespace L = MusicLibrary;

constexpr uint32_t kEffects = 1, kSongs = 2;
constexpr uint32_t kPaused = 1;
constexpr uint8_t kMarkerCommand = 0xAB;
// The scan ends a channel after this many commands without a note, or this many stream items
// in all (a loop that plays notes for ever).
constexpr int kMostCommandsWithoutNote = 4096;
constexpr int kMostItemsPerScan = 1 << 20;

uint32_t channel_at(const uint8_t* rdram, int32_t index) {
    return read_u32(rdram, L::kChannels) + M::kSize * static_cast<uint32_t>(index);
}
int32_t channel_count(const uint8_t* rdram) { return read_s32(rdram, L::kChannelCount); }

// Calls `change` for every channel of a handle; returns how many. Handle 0 changes nothing.
template <typename Change>
uint32_t for_handle(uint8_t* rdram, uint32_t handle, Change change) {
    if (handle == 0) {
        return 0;
    }
    uint32_t changed = 0;
    for (int32_t i = 0; i < channel_count(rdram); i++) {
        const uint32_t channel = channel_at(rdram, i);
        if (read_u32(rdram, channel + M::kHandle) == handle) {
            change(channel);
            changed++;
        }
    }
    return changed;
}

// The first channel of a handle, or 0.
uint32_t first_of(const uint8_t* rdram, uint32_t handle) {
    for (int32_t i = 0; i < channel_count(rdram); i++) {
        const uint32_t channel = channel_at(rdram, i);
        if (handle != 0 && read_u32(rdram, channel + M::kHandle) == handle) return channel;
    }
    return 0;
}

// Gives a channel its fade unless it is fading already; a paused channel ends at the next update.
bool fade(uint8_t* rdram, uint32_t channel, int32_t speed) {
    if (read_s32(rdram, channel + M::kFadeCountdown) != -1) {
        return false;
    }
    if ((read_u32(rdram, channel + M::kFlags) & kPaused) != 0) {
        write_s32(rdram, channel + M::kFadeLength, 1);
        write_s32(rdram, channel + M::kFadeCountdown, 0);
        write_u32(rdram, channel + M::kFlags, read_u32(rdram, channel + M::kFlags) & ~kPaused);
    } else {
        write_s32(rdram, channel + M::kFadeLength, speed == 0 ? 1 : speed);
        write_s32(rdram, channel + M::kFadeCountdown, speed);
    }
    return true;
}

bool of_kinds(const uint8_t* rdram, uint32_t channel, uint32_t kinds) {
    const bool effect = read_u32(rdram, channel + M::kFxBank) != 0;
    return ((kinds & kEffects) != 0 && effect) || ((kinds & kSongs) != 0 && !effect);
}

uint32_t queue(uint8_t* rdram, mivora_context* ctx, int8_t kind, uint32_t argument) {
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t command = frame.at(0x18);
    write_u32(rdram, command + FifoCommand::kKind, static_cast<uint32_t>(static_cast<uint8_t>(kind)) << 24);
    write_u32(rdram, command + FifoCommand::kArgument, argument);
    return call(rdram, ctx, __MusIntFifoAddCommand_00006E20, {command});
}

// The effect bank of an effect start: the one-shot bank (used once), else the current one; the
// bank's sample bank becomes the one-shot sample bank unless one is set. 0 when there is none.
uint32_t effect_bank(uint8_t* rdram) {
    uint32_t bank = read_u32(rdram, L::kOneShotFxBank);
    if (bank != 0) {
        write_u32(rdram, L::kOneShotFxBank, 0);
    } else {
        bank = read_u32(rdram, L::kCurrentFxBank);
        if (bank == 0) {
            write_u32(rdram, L::kOneShotPtrBank, 0);
            return 0;
        }
    }
    if (read_u32(rdram, L::kOneShotPtrBank) == 0) {
        write_u32(rdram, L::kOneShotPtrBank, read_u32(rdram, bank + FxBank::kPtrBank));
    }
    return bank;
}

uint32_t take_length(const uint8_t* rdram, uint32_t& p) {
    uint32_t value = read_u8(rdram, p++);
    if ((value & 0x80) != 0) {
        value = ((value & 0x7F) << 8) | read_u8(rdram, p++);
    }
    return value;
}

// Reads one channel's stream up to the marker without sound, as `MusStartSongFromMarker` does.
void scan_to_marker(uint8_t* rdram, mivora_context* ctx, uint32_t channel, uint32_t marker) {
    int commands = 0;
    int items = 0;
    while (true) {
        uint32_t p = read_u32(rdram, channel + M::kStream);
        ++items;
        const uint8_t byte = read_u8(rdram, p);
        if (byte >= 0x80) {
            if (byte == kMarkerCommand && read_u8(rdram, p + 1) == marker) {
                write_s32(rdram, channel + M::kNextEventTime, read_s32(rdram, channel + M::kTime));
                p += 2;
                const uint32_t value = take_length(rdram, p);
                write_u16(rdram, channel + M::kNoteLength, static_cast<uint16_t>(value));
                write_u16(rdram, channel + M::kTicksSinceNote, 0);
                write_u32(rdram, channel + M::kStream, p);
                write_s32(rdram, channel + M::kTime, read_s32(rdram, channel + M::kTime) - static_cast<int32_t>(value) * 256);
                break;
            }
            // The game scanned without end through a stream that loops back without reaching the
            // marker (and ended the program on a command without a routine); this build ends the
            // channel with a log line instead.
            const uint32_t routine = read_u32(rdram, L::kCommandTable + 4 * (byte & 0x7F));
            if (++commands > kMostCommandsWithoutNote || items > kMostItemsPerScan ||
                mivora::overlays::find_function(routine) == nullptr) {
                std::fprintf(stderr, "[audio] The marker search stopped a channel at song command 0x%02X\n", byte);
                write_u32(rdram, channel + M::kStream, 0);
                write_s32(rdram, channel + M::kNextEventTime, read_s32(rdram, channel + M::kTime));
                break;
            }
            const uint32_t next = call_address(rdram, ctx, routine, {channel, p + 1});
            write_u32(rdram, channel + M::kStream, next);
            if (next == 0) {
                write_s32(rdram, channel + M::kNextEventTime, read_s32(rdram, channel + M::kTime));
                break;
            }
            continue;
        }
        // A note, skipped without sound.
        commands = 0;
        if (items > kMostItemsPerScan) {
            std::fprintf(stderr, "[audio] The marker search stopped a channel that plays notes without end\n");
            write_u32(rdram, channel + M::kStream, 0);
            write_s32(rdram, channel + M::kNextEventTime, read_s32(rdram, channel + M::kTime));
            break;
        }
        p++;
        if (read_u8(rdram, channel + M::kVelocityBytes) != 0) {
            const uint8_t velocity = read_u8(rdram, p++);
            if ((velocity & 0x80) != 0) {
                write_u8(rdram, channel + M::kDefaultVelocity, velocity & 0x7F);
                write_u8(rdram, channel + M::kVelocity, velocity & 0x7F);
                write_u8(rdram, channel + M::kVelocityBytes, 0);
            } else {
                write_u8(rdram, channel + M::kVelocity, velocity);
            }
        } else {
            write_u8(rdram, channel + M::kVelocity, read_u8(rdram, channel + M::kDefaultVelocity));
        }
        uint32_t length = read_u16(rdram, channel + M::kFixedLength);
        if (length == 0 || read_u8(rdram, channel + M::kReadLength) != 0) {
            write_u8(rdram, channel + M::kReadLength, 0);
            length = take_length(rdram, p);
        }
        write_u16(rdram, channel + M::kNoteLength, static_cast<uint16_t>(length));
        write_u32(rdram, channel + M::kStream, p);
        write_s32(rdram, channel + M::kTime, read_s32(rdram, channel + M::kTime) + static_cast<int32_t>(length) * 256);
    }
    write_s32(rdram, channel + M::kNoteStart, read_s32(rdram, channel + M::kTime));
    if (read_u32(rdram, channel + M::kVolumeStream) != 0) {
        call(rdram, ctx, __MusIntProcessContinuousVolume_00007C9C, {channel});
    }
    if (read_u32(rdram, channel + M::kBendStream) != 0) {
        call(rdram, ctx, __MusIntProcessContinuousPitchBend_00007D60, {channel});
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Starts a song at the sequencer's next update.
GAME_FUNCTION_UNPLACED(MusStartSong) {
    const uint32_t song = a0(ctx);
    const uint32_t handle = call(rdram, ctx, __MusIntStartSong_000086C4, {song});
    call(rdram, ctx, MusHandleUnPause, {handle});
    set_v0(ctx, handle);
}

// Starts a song from a marker: every track is read silently up to it first.
GAME_FUNCTION_UNPLACED(MusStartSongFromMarker) {
    const uint32_t song = a0(ctx);
    const uint32_t marker = a1(ctx);
    const uint32_t handle = call(rdram, ctx, __MusIntStartSong_000086C4, {song});
    for (int32_t i = 0; i < channel_count(rdram); i++) {
        const uint32_t channel = channel_at(rdram, i);
        if (read_u32(rdram, channel + M::kHandle) == handle && read_u32(rdram, channel + M::kSong) == song &&
            read_u32(rdram, channel + M::kStream) != 0) {
            scan_to_marker(rdram, ctx, channel, marker);
        }
    }
    call(rdram, ctx, MusHandleUnPause, {handle});
    set_v0(ctx, handle);
}

// Starts an effect of the current (or one-shot) bank at its default priority.
GAME_FUNCTION_UNPLACED(MusStartEffect) {
    const uint32_t number = a0(ctx);
    const uint32_t bank = effect_bank(rdram);
    if (bank == 0) {
        set_v0(ctx, 0);
        return;
    }
    const uint32_t handle = call_with_stack(rdram, ctx, __MusIntFindChannelAndStart_000085F0, {bank, number, 0x80, 0x80, 0xFFFFFFFF});
    write_u32(rdram, L::kOneShotPtrBank, 0);
    set_v0(ctx, handle);
}

// Starts an effect with volume and pan scales and a priority (-1: the bank's default); with
// restart, an effect of the same number and bank already playing restarts in place.
GAME_FUNCTION_UNPLACED(MusStartEffect2) {
    const uint32_t number = a0(ctx);
    const uint32_t volume = a1(ctx);
    const uint32_t pan = a2(ctx);
    const uint32_t restart = a3(ctx);
    auto priority = static_cast<int32_t>(stack_arg(rdram, ctx, 16));

    const uint32_t bank = effect_bank(rdram);
    if (bank == 0) {
        set_v0(ctx, 0);
        return;
    }
    uint32_t handle = 0;
    bool restarted = false;
    if (restart != 0) {
        for (int32_t i = static_cast<int32_t>(L::kFirstVoiceChannel); i < channel_count(rdram); i++) {
            const uint32_t channel = channel_at(rdram, i);
            if (read_u16(rdram, channel + M::kEffectNumber) == number && read_u32(rdram, channel + M::kFxBank) == bank) {
                if (priority == -1) {
                    priority = read_s32(rdram, bank + FxBank::kEffects + FxBank::kEffectSize * number + 4);
                }
                handle = call_with_stack(rdram, ctx, __MusIntStartEffect_00008540,
                                         {channel, bank, number, volume, pan, static_cast<uint32_t>(priority)});
                restarted = true;
                break;
            }
        }
    }
    if (!restarted) {
        handle = call_with_stack(rdram, ctx, __MusIntFindChannelAndStart_000085F0,
                                 {bank, number, volume, pan, static_cast<uint32_t>(priority)});
    }
    write_u32(rdram, L::kOneShotPtrBank, 0);
    set_v0(ctx, handle);
}

// Fades out every active channel of the chosen kinds over `speed` updates (0: at once).
GAME_FUNCTION_UNPLACED(MusStop) {
    const uint32_t kinds = a0(ctx);
    const auto speed = static_cast<int32_t>(a1(ctx));
    for (int32_t i = 0; i < channel_count(rdram); i++) {
        const uint32_t channel = channel_at(rdram, i);
        if (read_u32(rdram, channel + M::kStream) != 0 && of_kinds(rdram, channel, kinds)) {
            fade(rdram, channel, speed);
        }
    }
}

// Fades out the channels of a handle; v0 = how many were given a fade.
GAME_FUNCTION_UNPLACED(MusHandleStop) {
    const uint32_t handle = a0(ctx);
    const auto speed = static_cast<int32_t>(a1(ctx));
    uint32_t faded = 0;
    if (handle != 0) {
        for (int32_t i = 0; i < channel_count(rdram); i++) {
            const uint32_t channel = channel_at(rdram, i);
            if (read_u32(rdram, channel + M::kHandle) == handle && fade(rdram, channel, speed)) {
                faded++;
            }
        }
    }
    set_v0(ctx, faded);
}

// How many active channels play the chosen kinds.
GAME_FUNCTION_UNPLACED(MusAsk) {
    const uint32_t kinds = a0(ctx);
    uint32_t active = 0;
    for (int32_t i = 0; i < channel_count(rdram); i++) {
        const uint32_t channel = channel_at(rdram, i);
        if (read_u32(rdram, channel + M::kStream) != 0 && of_kinds(rdram, channel, kinds)) active++;
    }
    set_v0(ctx, active);
}

// How many channels carry the handle (0 once it has ended).
GAME_FUNCTION_UNPLACED(MusHandleAsk) {
    set_v0(ctx, for_handle(rdram, a0(ctx), [](uint32_t) {}));
}

GAME_FUNCTION_UNPLACED(MusHandleSetVolume) {
    const auto scale = static_cast<uint16_t>(a1(ctx));
    set_v0(ctx, for_handle(rdram, a0(ctx), [&](uint32_t c) { write_u16(rdram, c + M::kVolumeScale, scale); }));
}

// A new pan scale; the pan is sent again at the next update.
GAME_FUNCTION_UNPLACED(MusHandleSetPan) {
    const auto scale = static_cast<uint16_t>(a1(ctx));
    set_v0(ctx, for_handle(rdram, a0(ctx), [&](uint32_t c) {
        write_u16(rdram, c + M::kPanScale, scale);
        write_u8(rdram, c + M::kLastPan, 255);
    }));
}

// A frequency offset in semitones, on top of the channel's distortion.
GAME_FUNCTION_UNPLACED(MusHandleSetFreqOffset) {
    const float offset = bits_f32(a1(ctx));
    set_v0(ctx, for_handle(rdram, a0(ctx), [&](uint32_t c) {
        write_f32(rdram, c + M::kFrequencyOffset, offset + read_f32(rdram, c + M::kDistortion));
    }));
}

// A tempo scale (1..256, 128 = unity).
GAME_FUNCTION_UNPLACED(MusHandleSetTempo) {
    auto scale = static_cast<int32_t>(a1(ctx));
    scale = scale <= 0 ? 1 : (scale > 256 ? 256 : scale);
    set_v0(ctx, for_handle(rdram, a0(ctx), [&](uint32_t c) {
        write_u16(rdram, c + M::kTempoScale, static_cast<uint16_t>(scale));
        write_u16(rdram, c + M::kTempoStep, static_cast<uint16_t>((scale * read_u16(rdram, c + M::kBaseTempoStep)) >> 7));
    }));
}

// A base effect level (0..127); the effect mix is sent again at the next note.
GAME_FUNCTION_UNPLACED(MusHandleSetReverb) {
    auto level = static_cast<int32_t>(a1(ctx));
    level = level < 0 ? 0 : (level > 127 ? 127 : level);
    set_v0(ctx, for_handle(rdram, a0(ctx), [&](uint32_t c) {
        write_u8(rdram, c + M::kBaseEffectLevel, static_cast<uint8_t>(level));
        write_u8(rdram, c + M::kLastEffectMix, 255);
    }));
}

GAME_FUNCTION_UNPLACED(MusHandlePause) { set_v0(ctx, queue(rdram, ctx, FifoCommand::kPause, a0(ctx))); }
GAME_FUNCTION_UNPLACED(MusHandleUnPause) { set_v0(ctx, queue(rdram, ctx, FifoCommand::kUnpause, a0(ctx))); }

// The configured effect type, applied at the next update.
GAME_FUNCTION_UNPLACED(MusSetFxType) {
    const uint32_t type = a0(ctx);
    write_u32(rdram, L::kConfiguredEffectType, type);
    set_v0(ctx, queue(rdram, ctx, FifoCommand::kEffectType, type));
}

// Lets songs change the effect (on), or brings the configured effect back and stops them.
GAME_FUNCTION_UNPLACED(MusSetSongFxChange) {
    const uint32_t on = a0(ctx);
    if (on != 0) {
        write_u32(rdram, L::kSongEffectChange, on);
        set_v0(ctx, 1);
        return;
    }
    const uint32_t queued = call(rdram, ctx, MusSetFxType, {read_u32(rdram, L::kConfiguredEffectType)});
    if (queued != 0) {
        write_u32(rdram, L::kSongEffectChange, 0);
    }
    set_v0(ctx, queued);
}

// Relocates a sample bank once; it becomes current when none is.
GAME_FUNCTION_UNPLACED(MusPtrBankInitialize) {
    const uint32_t bank = a0(ctx);
    const uint32_t wave_data = a1(ctx);
    call(rdram, ctx, __MusIntRemapPtrBank_00008008, {bank, wave_data});
    if (read_u32(rdram, L::kCurrentPtrBank) == 0) {
        write_u32(rdram, L::kCurrentPtrBank, bank);
    }
}

GAME_FUNCTION_UNPLACED(MusPtrBankSetSingle) {
    const uint32_t bank = a0(ctx);
    if (bank != 0 && (read_u32(rdram, bank + PtrBank::kFlags) & PtrBank::kRelocated) != 0) {
        write_u32(rdram, L::kOneShotPtrBank, bank);
    }
    set_v0(ctx, read_u32(rdram, L::kOneShotPtrBank));
}

GAME_FUNCTION_UNPLACED(MusPtrBankSetCurrent) {
    const uint32_t bank = a0(ctx);
    if (bank != 0 && (read_u32(rdram, bank + PtrBank::kFlags) & PtrBank::kRelocated) != 0) {
        write_u32(rdram, L::kCurrentPtrBank, bank);
    }
}

GAME_FUNCTION_UNPLACED(MusPtrBankGetCurrent) { set_v0(ctx, read_u32(rdram, L::kCurrentPtrBank)); }

GAME_FUNCTION_UNPLACED(MusHandleGetPtrBank) {
    const uint32_t channel = first_of(rdram, a0(ctx));
    set_v0(ctx, channel != 0 ? read_u32(rdram, channel + M::kPtrBank) : 0);
}

// Relocates an effect bank once (its wave map and effect streams); it becomes current when none is.
GAME_FUNCTION_UNPLACED(MusFxBankInitialize) {
    const uint32_t bank = a0(ctx);
    if ((read_u32(rdram, bank + FxBank::kInitialised) & 1) != 0) {
        return;
    }
    if (read_u32(rdram, L::kCurrentFxBank) == 0) {
        write_u32(rdram, L::kCurrentFxBank, bank);
    }
    write_u32(rdram, bank + FxBank::kInitialised, 1);
    write_u32(rdram, bank + FxBank::kPtrBank, 0);
    write_u32(rdram, bank + FxBank::kWaveMap, read_u32(rdram, bank + FxBank::kWaveMap) + bank);
    for (int32_t n = 0; n < read_s32(rdram, bank + FxBank::kRelocatedEffects); n++) {
        const uint32_t word = bank + FxBank::kEffects + FxBank::kEffectSize * static_cast<uint32_t>(n);
        write_u32(rdram, word, read_u32(rdram, word) + bank);
    }
}

GAME_FUNCTION_UNPLACED(MusFxBankNumberOfEffects) { set_v0(ctx, read_u32(rdram, a0(ctx) + FxBank::kEffectCount)); }
GAME_FUNCTION_UNPLACED(MusFxBankSetCurrent) { write_u32(rdram, L::kCurrentFxBank, a0(ctx)); }
GAME_FUNCTION_UNPLACED(MusFxBankSetSingle) { write_u32(rdram, L::kOneShotFxBank, a0(ctx)); }
GAME_FUNCTION_UNPLACED(MusFxBankGetCurrent) { set_v0(ctx, read_u32(rdram, L::kCurrentFxBank)); }
GAME_FUNCTION_UNPLACED(MusFxBankSetPtrBank) { write_u32(rdram, a0(ctx) + FxBank::kPtrBank, a1(ctx)); }
GAME_FUNCTION_UNPLACED(MusFxBankGetPtrBank) { set_v0(ctx, read_u32(rdram, a0(ctx) + FxBank::kPtrBank)); }

// The number of wave numbers of a handle's song or effect bank.
GAME_FUNCTION_UNPLACED(MusHandleWaveCount) {
    const uint32_t channel = first_of(rdram, a0(ctx));
    uint32_t count = 0;
    if (channel != 0) {
        const uint32_t song = read_u32(rdram, channel + M::kSong);
        count = song != 0 ? read_u32(rdram, song + 0x08) : read_u32(rdram, read_u32(rdram, channel + M::kFxBank) + FxBank::kWaveCount);
    }
    set_v0(ctx, count);
}

// The wave map of a handle's song or effect bank.
GAME_FUNCTION_UNPLACED(MusHandleWaveAddress) {
    const uint32_t channel = first_of(rdram, a0(ctx));
    uint32_t map = 0;
    if (channel != 0) {
        const uint32_t song = read_u32(rdram, channel + M::kSong);
        map = song != 0 ? read_u32(rdram, song + SongHeader::kWaveMap) : read_u32(rdram, read_u32(rdram, channel + M::kFxBank) + FxBank::kWaveMap);
    }
    set_v0(ctx, map);
}

// Master volumes: bit 0 the effects', bit 1 the songs'.
GAME_FUNCTION_UNPLACED(MusSetMasterVolume) {
    const uint32_t kinds = a0(ctx);
    const auto volume = static_cast<uint16_t>(a1(ctx));
    if ((kinds & kEffects) != 0) write_u16(rdram, L::kEffectMasterVolume, volume);
    if ((kinds & kSongs) != 0) write_u16(rdram, L::kSongMasterVolume, volume);
}

GAME_FUNCTION_UNPLACED(MusSetMarkerCallback) { write_u32(rdram, L::kMarkerCallback, a0(ctx)); }
