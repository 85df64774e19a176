// The music sequencer: channels for songs and sound effects, the update the synthesizer calls
// once per frame period (advance every channel, read its stream up to the current time, start
// notes, send pitch, volume and pan to its voice), and the note start.
#include <cstdio>

#include "mivora/overlays.h"
#include "quorix_game/audio.h"
#include "quorix_game/music.h"

namespace quorix::game {
namespace {

namespace M = MusicChannel;
namespace L = MusicLibrary;

// The channel defaults the game keeps as f32 words.
constexpr uint32_t kDefaultLastPitch = 0x800005F4, kDefaultBendRange = 0x800005F8, kDefaultAttack = 0x800005FC,
                   kDefaultDecay = 0x80000600, kDefaultRelease = 0x80000604;

constexpr uint32_t kTempoUnit = 0x6000;
constexpr uint16_t kEndlessNote = 0x7FFF;
constexpr uint8_t kRestNote = 96;
constexpr uint32_t kPaused = 1, kMasterChannel = 2;
constexpr uint8_t kReleasePhase = 4;
constexpr uint16_t kSilentWave = 0xFFFF;
// Commands a note read may pass before the channel is taken for stuck in a loop.
constexpr int kMostCommandsPerNote = 4096;

uint32_t channel_at(const uint8_t* rdram, int32_t index) {
    return read_u32(rdram, L::kChannels) + M::kSize * static_cast<uint32_t>(index);
}
int32_t channel_count(const uint8_t* rdram) { return read_s32(rdram, L::kChannelCount); }
bool is_free(const uint8_t* rdram, uint32_t channel) { return read_u32(rdram, channel + M::kStream) == 0; }
uint32_t voice_of(const uint8_t* rdram, int32_t voice_index) {
    return read_u32(rdram, L::kVoices) + L::kSynthVoiceSize * static_cast<uint32_t>(voice_index);
}
uint32_t take_handle(uint8_t* rdram) {
    const uint32_t handle = read_u32(rdram, L::kNextHandle);
    write_u32(rdram, L::kNextHandle, handle + 1);
    return handle;
}

// The stop path of a note read: the channel ends and its voice fades and stops.
void stop_channel(uint8_t* rdram, mivora_context* ctx, uint32_t channel, uint32_t voice) {
    write_u32(rdram, channel + M::kStream, 0);
    if (voice != 0 && read_u8(rdram, channel + M::kVoiceActive) != 0) {
        write_u8(rdram, channel + M::kVoiceActive, 0);
        call(rdram, ctx, n_alSynSetVol, {voice, 0, read_u32(rdram, L::kFramePeriod)});
        call(rdram, ctx, n_alSynStopVoice, {voice});
    }
}

// The wave map of the channel's data: the song's, or its effect bank's.
uint32_t wave_map(const uint8_t* rdram, uint32_t channel) {
    const uint32_t song = read_u32(rdram, channel + M::kSong);
    return song != 0 ? read_u32(rdram, song + SongHeader::kWaveMap) : read_u32(rdram, read_u32(rdram, channel + M::kFxBank) + FxBank::kWaveMap);
}

// The channel rule of `__MusIntFindChannel_00008344`, see its comment.
int32_t find_song_channel(const uint8_t* rdram, uint32_t song, int32_t track) {
    const int32_t count = channel_count(rdram);
    const auto first = static_cast<int32_t>(L::kFirstVoiceChannel);
    if (track < 0) {
        for (int32_t i = 0; i < first; i++) {
            if (is_free(rdram, channel_at(rdram, i))) return i;
        }
    }
    for (int32_t i = first; i < count; i++) {
        if (is_free(rdram, channel_at(rdram, i))) return i;
    }
    int32_t lowest = -1;
    for (int32_t i = first; i < count; i++) {
        const uint32_t channel = channel_at(rdram, i);
        if (read_u32(rdram, channel + M::kFxBank) != 0 &&
            (lowest < 0 || read_s32(rdram, channel + M::kPriority) <= read_s32(rdram, channel_at(rdram, lowest) + M::kPriority))) {
            lowest = i;
        }
    }
    if (lowest >= 0) return lowest;
    const uint32_t fourth = channel_at(rdram, first);
    if (read_u32(rdram, fourth + M::kFxBank) == 0 && read_u32(rdram, fourth + M::kSong) != song) return first;
    const uint32_t entry = read_u32(rdram, read_u32(rdram, song + SongHeader::kTrackList) + 4 * static_cast<uint32_t>(track));
    for (int32_t i = first; i < count; i++) {
        const uint32_t channel = channel_at(rdram, i);
        if (read_u32(rdram, channel + M::kSong) == song && read_u32(rdram, channel + M::kStreamStart) == entry) return i;
    }
    return first + track % (count - first);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Clears a channel to its defaults, keeping only whether its voice is active (so the next note
// stops the old voice first).
GAME_FUNCTION(0x80007618, __MusIntInitialiseChannel_00008218) {
    const uint32_t channel = a0(ctx);

    const uint8_t active = read_u8(rdram, channel + M::kVoiceActive);
    for (uint32_t b = 0; b < M::kSize; b += 4) {
        write_u32(rdram, channel + b, 0);
    }
    write_u8(rdram, channel + M::kVoiceActive, active);
    write_s32(rdram, channel + M::kFadeCountdown, -1);
    write_u32(rdram, channel + M::kLastPitch, read_u32(rdram, kDefaultLastPitch));
    write_u32(rdram, channel + M::kAttackFactor, read_u32(rdram, kDefaultAttack));
    write_u32(rdram, channel + M::kDecayFactor, read_u32(rdram, kDefaultDecay));
    write_u32(rdram, channel + M::kReleaseFactor, read_u32(rdram, kDefaultRelease));
    write_u32(rdram, channel + M::kBendRange, read_u32(rdram, kDefaultBendRange));
    const uint32_t one_shot = read_u32(rdram, L::kOneShotPtrBank);
    write_u32(rdram, channel + M::kPtrBank, one_shot != 0 ? one_shot : read_u32(rdram, L::kCurrentPtrBank));
    const int32_t refresh = read_s32(rdram, L::kRefresh);
    if (refresh == 0) {
        do_break(0); // the compiler's zero-divisor trap; the library always has a refresh rate
    }
    const auto step = static_cast<uint16_t>(static_cast<int32_t>(kTempoUnit) / refresh);
    write_u16(rdram, channel + M::kTempoStep, step);
    write_u16(rdram, channel + M::kBaseTempoStep, step);
    write_u16(rdram, channel + M::kTempoScale, 128);
    write_u16(rdram, channel + M::kNoteLength, 1);
    write_u16(rdram, channel + M::kVolumeScale, 128);
    write_u16(rdram, channel + M::kLastVolume, 0xFFFF);
    write_u16(rdram, channel + M::kVolumeCountdown, 1);
    write_u16(rdram, channel + M::kBendCountdown, 1);
    write_u16(rdram, channel + M::kPanScale, 128);
    const std::pair<uint32_t, uint8_t> bytes[] = {{M::kVolume, 127},       {M::kPan, 64},          {M::kLastPan, 255},
                                                  {M::kEnvelopeInterval, 1}, {M::kEnvelopePeak, 127}, {M::kEnvelopeSustain, 127},
                                                  {M::kAttackSteps, 1},    {M::kDecaySteps, 255},  {M::kReleaseSteps, 15},
                                                  {M::kLastEffectMix, 255},             {M::kDefaultVelocity, 127}};
    for (auto [field, value] : bytes) {
        write_u8(rdram, channel + field, value);
    }
}

// Starts a song (relocating it on its first start): its master track and every track get a
// channel, all paused until the game unpauses the handle.
GAME_FUNCTION(0x80007AC4, __MusIntStartSong_000086C4) {
    const uint32_t song = a0(ctx);

    const int32_t tracks = read_s32(rdram, song + SongHeader::kTracks);
    if (read_s32(rdram, song + SongHeader::kRelocated) == 0) {
        write_s32(rdram, song + SongHeader::kRelocated, 1);
        call(rdram, ctx, __MusIntRemapPtrs_00008510, {song + SongHeader::kTrackList, song, 7});
        for (uint32_t list : {SongHeader::kTrackList, SongHeader::kVolumeLists, SongHeader::kBendLists}) {
            call(rdram, ctx, __MusIntRemapPtrs_00008510, {read_u32(rdram, song + list), song, static_cast<uint32_t>(tracks)});
        }
    }
    const uint32_t handle = take_handle(rdram);
    const auto start = [&](int32_t track) {
        const uint32_t index = call(rdram, ctx, __MusIntFindChannel_00008344, {song, static_cast<uint32_t>(track)});
        const uint32_t channel = channel_at(rdram, static_cast<int32_t>(index));
        call(rdram, ctx, __MusIntInitialiseChannel_00008218, {channel});
        write_u8(rdram, channel + M::kVelocityBytes, 1);
        write_u32(rdram, channel + M::kSong, song);
        write_u32(rdram, channel + M::kHandle, handle);
        return channel;
    };
    const uint32_t master = start(-1);
    write_u32(rdram, master + M::kFlags, read_u32(rdram, master + M::kFlags) | kPaused | kMasterChannel);
    const uint32_t master_stream = read_u32(rdram, song + SongHeader::kMasterTrack);
    write_u32(rdram, master + M::kStream, master_stream);
    write_u32(rdram, master + M::kStreamStart, master_stream);
    for (int32_t t = 0; t < tracks; t++) {
        const uint32_t at = 4 * static_cast<uint32_t>(t);
        const uint32_t entry = read_u32(rdram, read_u32(rdram, song + SongHeader::kTrackList) + at);
        if (entry == 0) {
            continue;
        }
        const uint32_t channel = start(t);
        write_u32(rdram, channel + M::kFlags, read_u32(rdram, channel + M::kFlags) | kPaused);
        const uint32_t volume = read_u32(rdram, read_u32(rdram, song + SongHeader::kVolumeLists) + at);
        write_u32(rdram, channel + M::kVolumeStream, volume);
        write_u32(rdram, channel + M::kVolumeStreamStart, volume);
        const uint32_t bend = read_u32(rdram, read_u32(rdram, song + SongHeader::kBendLists) + at);
        write_u32(rdram, channel + M::kBendStream, bend);
        write_u32(rdram, channel + M::kBendStreamStart, bend);
        write_u32(rdram, channel + M::kStream, entry);
        write_u32(rdram, channel + M::kStreamStart, entry);
    }
    write_u32(rdram, L::kOneShotPtrBank, 0);
    set_v0(ctx, handle);
}

// A channel for a song's track (-1: its master track), by the first rule that gives one: a free
// master channel (0..3) for the master track; a free channel from 4; the effect channel of
// lowest priority (the later of equals); channel 4 when it plays neither an effect nor this
// song; the channel already playing this track; else one by the track number.
GAME_FUNCTION(0x80007744, __MusIntFindChannel_00008344) {
    const uint32_t song = a0(ctx);
    const auto track = static_cast<int32_t>(a1(ctx));
    set_v0(ctx, static_cast<uint32_t>(find_song_channel(rdram, song, track)));
}

// Starts effect `number` of a bank on a free channel from 4, or on the effect channel of the
// lowest priority below the request; never on a song channel. v0 = the handle, or 0.
GAME_FUNCTION(0x800079F0, __MusIntFindChannelAndStart_000085F0) {
    const uint32_t bank = a0(ctx);
    const uint32_t number = a1(ctx);
    const uint32_t volume = a2(ctx);
    const uint32_t pan = a3(ctx);
    auto priority = static_cast<int32_t>(stack_arg(rdram, ctx, 16));

    if (priority == -1) {
        priority = read_s32(rdram, bank + FxBank::kEffects + FxBank::kEffectSize * number + 4);
    }
    int32_t chosen = -1;
    int32_t lowest = priority + 1;
    int32_t lowest_channel = -1;
    for (int32_t i = static_cast<int32_t>(L::kFirstVoiceChannel); i < channel_count(rdram); i++) {
        const uint32_t channel = channel_at(rdram, i);
        if (is_free(rdram, channel)) {
            chosen = i;
            break;
        }
        if (read_u32(rdram, channel + M::kFxBank) != 0 && read_s32(rdram, channel + M::kPriority) < lowest) {
            lowest = read_s32(rdram, channel + M::kPriority);
            lowest_channel = i;
        }
    }
    if (chosen < 0) {
        if (lowest_channel < 0 || !(lowest < priority)) {
            set_v0(ctx, 0);
            return;
        }
        chosen = lowest_channel;
    }
    set_v0(ctx, call_with_stack(rdram, ctx, __MusIntStartEffect_00008540,
                                {channel_at(rdram, chosen), bank, number, volume, pan, static_cast<uint32_t>(priority)}));
}

// Starts an effect on a channel, unpaused, with its own handle. The handle is the counter's
// value, as for songs (the counter holds the next handle).
GAME_FUNCTION(0x80007940, __MusIntStartEffect_00008540) {
    const uint32_t channel = a0(ctx);
    const uint32_t bank = a1(ctx);
    const uint32_t number = a2(ctx);
    const uint32_t volume = a3(ctx);
    const uint32_t pan = stack_arg(rdram, ctx, 16);
    const uint32_t priority = stack_arg(rdram, ctx, 20);

    call(rdram, ctx, __MusIntInitialiseChannel_00008218, {channel});
    const uint32_t handle = take_handle(rdram);
    write_u32(rdram, channel + M::kHandle, handle);
    write_u16(rdram, channel + M::kEffectNumber, static_cast<uint16_t>(number));
    write_u32(rdram, channel + M::kFxBank, bank);
    write_u16(rdram, channel + M::kVolumeScale, static_cast<uint16_t>(volume));
    write_u16(rdram, channel + M::kPanScale, static_cast<uint16_t>(pan));
    write_u32(rdram, channel + M::kPriority, priority);
    if (const uint32_t ptr_bank = read_u32(rdram, bank + FxBank::kPtrBank); ptr_bank != 0) {
        write_u32(rdram, channel + M::kPtrBank, ptr_bank);
    }
    const uint32_t stream = read_u32(rdram, bank + FxBank::kEffects + FxBank::kEffectSize * number);
    write_u32(rdram, channel + M::kStream, stream);
    write_u32(rdram, channel + M::kStreamStart, stream);
    set_v0(ctx, handle);
}

// The player handler: one sequencer update. Applies the queued commands, then advances every
// running channel, reads its notes up to the current time and sends its voice what changed.
GAME_FUNCTION(0x800062C0, __MusIntMain_00006EC0) {
    call(rdram, ctx, __MusIntFifoProcess_00006D00);
    for (int32_t i = 0; i < channel_count(rdram); i++) {
        const uint32_t channel = channel_at(rdram, i);
        const int32_t voice_index = i - static_cast<int32_t>(L::kFirstVoiceChannel);
        const uint32_t voice = voice_index >= 0 ? voice_of(rdram, voice_index) : 0;
        if (is_free(rdram, channel) || (read_u32(rdram, channel + M::kFlags) & kPaused) != 0) {
            continue;
        }
        if (read_u32(rdram, channel + M::kPendingWave) != 0) {
            call(rdram, ctx, __MusIntFlushPending_0000757C, {channel, voice});
        }
        const int32_t time = read_s32(rdram, channel + M::kTime) + read_u16(rdram, channel + M::kTempoStep);
        write_s32(rdram, channel + M::kTime, time);
        if (read_u16(rdram, channel + M::kNoteLength) != kEndlessNote) {
            while (read_s32(rdram, channel + M::kNextEventTime) < time && !is_free(rdram, channel)) {
                call(rdram, ctx, __MusIntGetNewNote_00007144, {channel, static_cast<uint32_t>(voice_index)});
            }
            if (is_free(rdram, channel)) {
                continue;
            }
        }
        if (read_u32(rdram, channel + M::kVolumeStream) != 0 && read_s32(rdram, channel + M::kVolumeStreamTime) < time) {
            call(rdram, ctx, __MusIntProcessContinuousVolume_00007C9C, {channel});
        }
        if (read_u32(rdram, channel + M::kBendStream) != 0 && read_s32(rdram, channel + M::kBendStreamTime) < time) {
            call(rdram, ctx, __MusIntProcessContinuousPitchBend_00007D60, {channel});
        }
        bool faded_out = false;
        if (const int32_t countdown = read_s32(rdram, channel + M::kFadeCountdown); countdown != -1) {
            write_s32(rdram, channel + M::kFadeCountdown, countdown - 1);
            if (countdown - 1 == -1) {
                call(rdram, ctx, Fstop_000052F0, {channel, 0});
                write_u32(rdram, channel + M::kStream, 0);
                if (read_u8(rdram, channel + M::kVoiceActive) != 0) {
                    write_u8(rdram, channel + M::kVoiceActive, 0);
                    call(rdram, ctx, n_alSynStopVoice, {voice});
                }
                faded_out = true;
            }
        }
        if (!faded_out && read_u8(rdram, channel + M::kVoiceActive) != 0) {
            if (read_u8(rdram, channel + M::kEnvelopePhase) != 0) {
                call(rdram, ctx, __MusIntProcessEnvelope_00007930, {channel});
            }
            if (read_u8(rdram, channel + M::kSweepSpeed) != 0 && read_s32(rdram, channel + M::kSweepTime) < time) {
                call(rdram, ctx, __MusIntProcessSweep_00007B34, {channel});
            }
            float offset = read_f32(rdram, channel + M::kFrequencyOffset);
            if (read_u8(rdram, channel + M::kVibratoPeriod) != 0) {
                call(rdram, ctx, __MusIntProcessVibrato_00007C3C, {channel});
                offset += f0(ctx);
            }
            if (read_u8(rdram, channel + M::kWobbleOn) != 0) {
                call(rdram, ctx, __MusIntProcessWobble_00007BE4, {channel});
                offset += f0(ctx);
            }
            if (read_u32(rdram, channel + M::kPendingWave) == 0) {
                call(rdram, ctx, __MusIntSetPitch_000077B4, {channel, voice, f32_bits(offset)});
                call(rdram, ctx, __MusIntSetVolumeAndPan_000075FC, {channel, voice});
            }
        }
        write_u16(rdram, channel + M::kTicksSinceNote,
                  static_cast<uint16_t>((read_s32(rdram, channel + M::kTime) - read_s32(rdram, channel + M::kNoteStart)) >> 8));
    }
    set_v0(ctx, read_u32(rdram, L::kFramePeriod));
}

// Reads the channel's stream up to its next note (running the commands on the way) and starts
// it: velocity, length, rest or drum, envelope and sweep, the wave (now, or at the next update
// after the old note's fade), pitch and effect mix.
GAME_FUNCTION(0x80006544, __MusIntGetNewNote_00007144) {
    const uint32_t channel = a0(ctx);
    const auto voice_index = static_cast<int32_t>(a1(ctx));
    // A master track (channels 0..3) has no voice; nothing is started for it.
    const uint32_t voice = voice_index >= 0 ? voice_of(rdram, voice_index) : 0;

    uint32_t p = read_u32(rdram, channel + M::kStream);
    int commands = 0;
    while (p == 0 || read_u8(rdram, p) >= 0x80) {
        if (p == 0) {
            stop_channel(rdram, ctx, channel, voice);
            return;
        }
        const uint32_t command = read_u8(rdram, p) & 0x7F;
        const uint32_t routine = read_u32(rdram, L::kCommandTable + 4 * command);
        // The game's lookup ended the program for a command that names no routine, and a
        // stream looping through commands without a note hung the audio thread; this build stops
        // the channel with a log line instead.
        if (mivora::overlays::find_function(routine) == nullptr) {
            std::fprintf(stderr, "[audio] Song command 0x%02X names no routine (0x%08X); its channel stops\n", command | 0x80, routine);
            stop_channel(rdram, ctx, channel, voice);
            return;
        }
        if (++commands > kMostCommandsPerNote) {
            std::fprintf(stderr, "[audio] A channel read %d song commands without a note; it stops\n", kMostCommandsPerNote);
            stop_channel(rdram, ctx, channel, voice);
            return;
        }
        p = call_address(rdram, ctx, routine, {channel, p + 1});
    }
    uint8_t note = read_u8(rdram, p++);
    write_u32(rdram, channel + M::kPortamentoStart, read_u32(rdram, channel + M::kPortamentoPitch));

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
        length = read_u8(rdram, p++);
        if ((length & 0x80) != 0) {
            length = ((length & 0x7F) << 8) | read_u8(rdram, p++);
        }
    }
    write_u16(rdram, channel + M::kNoteLength, static_cast<uint16_t>(length));
    write_u32(rdram, channel + M::kStream, p);
    write_u16(rdram, channel + M::kTicksSinceNote, 0);
    write_u8(rdram, channel + M::kWobbleOffset, 0);
    write_u8(rdram, channel + M::kWobbleCounter, read_u8(rdram, channel + M::kWobbleOff));
    const int32_t start = read_s32(rdram, channel + M::kNextEventTime);
    write_s32(rdram, channel + M::kNoteStart, start);
    write_s32(rdram, channel + M::kNextEventTime, start + static_cast<int32_t>(length) * 256);

    const uint32_t song = read_u32(rdram, channel + M::kSong);
    const uint32_t drums = read_u32(rdram, channel + M::kDrumMap);
    const bool silent_wave = song != 0 && drums == 0 &&
                             read_u16(rdram, read_u32(rdram, song + SongHeader::kWaveMap) + 2 * read_u16(rdram, channel + M::kWaveNumber)) == kSilentWave;
    if (note == kRestNote || silent_wave) {
        if (read_u8(rdram, channel + M::kEnvelopePhase) < kReleasePhase) {
            write_u8(rdram, channel + M::kEnvelopePhase, kReleasePhase);
            write_u8(rdram, channel + M::kEnvelopeCounter, 1);
            write_s32(rdram, channel + M::kReleaseTime, read_s32(rdram, channel + M::kTime));
            write_u8(rdram, channel + M::kReleaseLevel, read_u8(rdram, channel + M::kEnvelopeLevel));
        }
        return;
    }
    if (drums != 0) {
        const uint32_t entry = drums + 6 * note;
        write_u16(rdram, channel + M::kWaveNumber, read_u16(rdram, entry));
        write_u8(rdram, channel + M::kPan, read_u8(rdram, entry + 4) >> 1);
        call(rdram, ctx, Fdefa_0000536C, {channel, read_u32(rdram, song + SongHeader::kEnvelopes) + 7u * read_u16(rdram, entry + 2)});
        note = read_u8(rdram, entry + 5);
    }
    if (read_u8(rdram, channel + M::kEnvelopeOff) == 0) {
        call(rdram, ctx, __MusIntInitEnvelope_000078B8, {channel});
    }
    if (read_u8(rdram, channel + M::kSweepSpeed) != 0) {
        call(rdram, ctx, __MusIntInitSweep_00007B18, {channel});
    }
    const uint32_t wave = read_u16(rdram, wave_map(rdram, channel) + 2 * read_u16(rdram, channel + M::kWaveNumber));
    const uint32_t ptr_bank = read_u32(rdram, channel + M::kPtrBank);
    if (read_u8(rdram, channel + M::kNoVoice) == 0 && voice != 0) {
        write_u32(rdram, channel + M::kPendingWave, read_u32(rdram, read_u32(rdram, ptr_bank + PtrBank::kWaves) + 4 * wave));
        if (read_u8(rdram, channel + M::kVoiceActive) != 0 && read_u16(rdram, channel + M::kLastVolume) != 0) {
            call(rdram, ctx, n_alSynSetVol, {voice, 0, read_u32(rdram, L::kFramePeriod)});
            write_u16(rdram, channel + M::kLastVolume, 0);
        } else {
            call(rdram, ctx, __MusIntFlushPending_0000757C, {channel, voice});
        }
    }
    float pitch = static_cast<float>(note) + read_f32(rdram, read_u32(rdram, ptr_bank + PtrBank::kPitches) + 4 * wave);
    if (read_u8(rdram, channel + M::kIgnoreTranspose) == 0) {
        pitch += static_cast<float>(read_s8(rdram, channel + M::kTranspose));
    }
    write_f32(rdram, channel + M::kNotePitch, pitch);

    const uint8_t level = read_u8(rdram, channel + M::kEffectLevel);
    if (level != read_u8(rdram, channel + M::kLastEffectMix) && voice != 0) {
        write_u8(rdram, channel + M::kLastEffectMix, level);
        const uint32_t base = read_u8(rdram, channel + M::kBaseEffectLevel);
        const uint32_t mix = (base + (((128 - base) * level) >> 7)) & 0xFF;
        call(rdram, ctx, n_alSynSetFXMix, {voice, mix});
    }
}

// Starts the channel's pending wave on its voice (stopping what the voice played).
GAME_FUNCTION(0x8000697C, __MusIntFlushPending_0000757C) {
    const uint32_t channel = a0(ctx);
    const uint32_t voice = a1(ctx);
    if (read_u8(rdram, channel + M::kVoiceActive) != 0) {
        call(rdram, ctx, n_alSynStopVoice, {voice});
    }
    write_u8(rdram, channel + M::kVoiceActive, 1);
    call(rdram, ctx, n_alSynStartVoice, {voice, read_u32(rdram, channel + M::kPendingWave)});
    write_u32(rdram, channel + M::kPendingWave, 0);
}

// Starts a sound effect of the channel's bank from an effect stream, one priority above the
// spawning effect; the spawned effect takes the spawning one's handle and sample bank. In a
// song stream (no effect bank) it starts nothing: songs carry no effects.
GAME_FUNCTION(0x80004F84, Fstartfx_00005B84) {
    const uint32_t channel = a0(ctx);
    uint32_t p = a1(ctx);
    uint32_t number = read_u8(rdram, p++);
    if (number >= 0x80) {
        number = ((number & 0x7F) << 8) | read_u8(rdram, p++);
    }
    const uint32_t bank = read_u32(rdram, channel + M::kFxBank);
    if (bank == 0) {
        set_v0(ctx, p);
        return;
    }
    write_s32(rdram, channel + M::kPriority, read_s32(rdram, channel + M::kPriority) + 1);
    const uint32_t handle = call_with_stack(
        rdram, ctx, __MusIntFindChannelAndStart_000085F0,
        {bank, number, read_u16(rdram, channel + M::kVolumeScale), read_u16(rdram, channel + M::kPanScale),
         read_u32(rdram, channel + M::kPriority)});
    write_s32(rdram, channel + M::kPriority, read_s32(rdram, channel + M::kPriority) - 1);
    if (handle != 0) {
        for (int32_t i = 0; i < channel_count(rdram); i++) {
            const uint32_t other = channel_at(rdram, i);
            if (read_u32(rdram, other + M::kHandle) == handle) {
                write_u32(rdram, other + M::kHandle, read_u32(rdram, channel + M::kHandle));
                write_u32(rdram, other + M::kPtrBank, read_u32(rdram, channel + M::kPtrBank));
            }
        }
    }
    set_v0(ctx, p);
}
