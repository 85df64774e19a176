// The song command set: the routines a channel's stream reaches through the game's command
// table, each taking the channel and the address of its operands and returning where the
// stream goes on (0 ends the channel). They set the channel's wave, envelope, tempo, loops,
// modulation, velocity, pan, drums, jumps, randomness, effect and markers.
#include "quorix_game/audio.h"
#include "quorix_game/console_float.h"
#include "quorix_game/music.h"

namespace quorix::game {
namespace {

namespace M = MusicChannel;
namespace L = MusicLibrary;

// Constants of the game's data.
constexpr uint32_t kEnvelopeScale = 0x80000510;      // f64
constexpr uint32_t kVibUpDepthDivisor = 0x80000518, kVibUpRateNumerator = 0x80000520;
constexpr uint32_t kVibDownDepthDivisor = 0x80000528, kVibDownRateNumerator = 0x80000530;
constexpr uint32_t kDistortionDivisor = 0x80000538;  // f64
constexpr uint32_t kUnsignedThreshold = 0x80000540;  // f32
constexpr uint32_t kBendRangeFactor = 0x80000548;    // f64
constexpr uint32_t kRandomScale = 0x800005F0;        // f32

constexpr uint32_t kEnvelopeBytes = 7, kDrumBytes = 6;
constexpr uint8_t kEndlessLoop = 255;
constexpr uint32_t kTempoUnit = 0x6000;
constexpr int32_t kTempoReference = 120;

// The operand readers; each moves p past what it read.
uint32_t take_u8(const uint8_t* rdram, uint32_t& p) { return read_u8(rdram, p++); }
int32_t take_s8(const uint8_t* rdram, uint32_t& p) { return read_s8(rdram, p++); }
uint32_t take_u16(const uint8_t* rdram, uint32_t& p) {
    const uint32_t high = take_u8(rdram, p);
    return (high << 8) | take_u8(rdram, p);
}
// One byte below 0x80, else 15 bits in two.
uint32_t take_var(const uint8_t* rdram, uint32_t& p) {
    const uint32_t first = take_u8(rdram, p);
    if (first < 0x80) {
        return first;
    }
    return ((first & 0x7F) << 8) | take_u8(rdram, p);
}

struct Command {
    uint32_t channel;
    uint32_t p;
};
Command command_args(const mivora_context* ctx) { return {a0(ctx), a1(ctx)}; }

// A field set from one operand byte, the common shape of many commands.
void set_u8_from_stream(uint8_t* rdram, mivora_context* ctx, uint32_t field) {
    auto [channel, p] = command_args(ctx);
    write_u8(rdram, channel + field, static_cast<uint8_t>(take_u8(rdram, p)));
    set_v0(ctx, p);
}
void set_u8(uint8_t* rdram, mivora_context* ctx, uint32_t field, uint8_t value) {
    auto [channel, p] = command_args(ctx);
    write_u8(rdram, channel + field, value);
    set_v0(ctx, p);
}

// The bend value as the loop saves it: the compiler's float-to-unsigned conversion with the
// game's threshold, low 8 bits.
uint8_t bend_byte(const uint8_t* rdram, float value) {
    const float threshold = read_f32(rdram, kUnsignedThreshold);
    if (!(threshold > value)) {
        return static_cast<uint8_t>(static_cast<uint32_t>(trunc_w(value - threshold)) | 0x80000000u);
    }
    return static_cast<uint8_t>(trunc_w(value));
}

void set_vibrato(uint8_t* rdram, mivora_context* ctx, bool downward) {
    auto [channel, p] = command_args(ctx);
    const uint32_t delay = take_u8(rdram, p), period = take_u8(rdram, p), depth = take_u8(rdram, p);
    write_u8(rdram, channel + M::kVibratoDelay, static_cast<uint8_t>(delay));
    write_u8(rdram, channel + M::kVibratoPeriod, static_cast<uint8_t>(period));
    const double signed_depth = downward ? -static_cast<double>(depth) : static_cast<double>(depth);
    write_f32(rdram, channel + M::kVibratoDepth,
              static_cast<float>(signed_depth / read_f64(rdram, downward ? kVibDownDepthDivisor : kVibUpDepthDivisor)));
    write_f32(rdram, channel + M::kVibratoRate,
              static_cast<float>(read_f64(rdram, downward ? kVibDownRateNumerator : kVibUpRateNumerator) /
                                 static_cast<double>(static_cast<float>(period))));
    set_v0(ctx, p);
}

// base + random(range), low 8 bits, into a byte field.
void set_random(uint8_t* rdram, mivora_context* ctx, uint32_t field) {
    auto [channel, p] = command_args(ctx);
    const uint32_t range = take_u8(rdram, p), base = take_u8(rdram, p);
    const uint32_t random = call(rdram, ctx, __MusIntRandom_0000819C, {range});
    write_u8(rdram, channel + field, static_cast<uint8_t>(base + random));
    set_v0(ctx, p);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Ends the channel: clears what it plays and returns 0.
GAME_FUNCTION(0x800046F0, Fstop_000052F0) {
    const uint32_t channel = a0(ctx);
    for (uint32_t field : {M::kPendingWave, M::kBendStream, M::kVolumeStream, M::kHandle, M::kSong, M::kFxBank}) {
        write_u32(rdram, channel + field, 0);
    }
    set_v0(ctx, 0);
}

// The wave the next notes play.
GAME_FUNCTION(0x80004710, Fwave_00005310) {
    auto [channel, p] = command_args(ctx);
    write_u16(rdram, channel + M::kWaveNumber, static_cast<uint16_t>(take_var(rdram, p)));
    set_v0(ctx, p);
}

// Portamento over n ticks from the current note pitch; 0 turns it off.
GAME_FUNCTION(0x80004740, Fport_00005340) {
    auto [channel, p] = command_args(ctx);
    const uint32_t n = take_u8(rdram, p);
    write_u8(rdram, channel + M::kPortamentoLength, static_cast<uint8_t>(n));
    if (n != 0) {
        write_f32(rdram, channel + M::kPortamentoPitch, read_f32(rdram, channel + M::kNotePitch));
    }
    set_v0(ctx, p);
}

GAME_FUNCTION(0x80004760, Fportoff_00005360) { set_u8(rdram, ctx, M::kPortamentoLength, 0); }

// Sets the envelope from a 7-byte definition: step interval, start level, attack steps, peak,
// decay steps, sustain, release steps; the factors are level changes per step.
GAME_FUNCTION(0x8000476C, Fdefa_0000536C) {
    auto [channel, p] = command_args(ctx);
    uint8_t b[kEnvelopeBytes];
    for (uint32_t i = 0; i < kEnvelopeBytes; i++) b[i] = read_u8(rdram, p + i);

    const double k = read_f64(rdram, kEnvelopeScale);
    const uint8_t interval = b[0] != 0 ? b[0] : 1;
    write_u8(rdram, channel + M::kEnvelopeInterval, interval);
    write_s32(rdram, channel + M::kEnvelopeRate, 1024 / interval);
    write_u8(rdram, channel + M::kEnvelopeStart, b[1]);
    write_u8(rdram, channel + M::kAttackSteps, b[2]);
    write_u8(rdram, channel + M::kEnvelopePeak, b[3]);
    const auto factor = [&](uint8_t steps, int32_t change) {
        return static_cast<float>(k / static_cast<double>(static_cast<float>(steps)) *
                                  static_cast<double>(static_cast<float>(change)));
    };
    write_f32(rdram, channel + M::kAttackFactor, factor(b[2], b[3] - b[1]));
    write_u8(rdram, channel + M::kDecaySteps, b[4]);
    write_u8(rdram, channel + M::kEnvelopeSustain, b[5]);
    write_f32(rdram, channel + M::kDecayFactor, factor(b[4], b[5] - b[3]));
    write_u8(rdram, channel + M::kReleaseSteps, b[6]);
    write_f32(rdram, channel + M::kReleaseFactor, static_cast<float>(k / static_cast<double>(b[6])));
    set_v0(ctx, p + kEnvelopeBytes);
}

// Sets the tempo: an effect channel's own step, or the step of every channel of the song
// (scaled by the tempo scale of the channel that runs the command).
GAME_FUNCTION(0x80004888, Ftempo_00005488) {
    auto [channel, p] = command_args(ctx);
    const auto tempo = static_cast<int32_t>(take_u8(rdram, p));
    const int32_t refresh = read_s32(rdram, L::kRefresh);
    if (refresh == 0) {
        do_break(0); // the compiler's zero-divisor trap; the library always has a refresh rate
    }
    const int32_t step = (tempo * static_cast<int32_t>(kTempoUnit) / kTempoReference) / refresh;
    if (read_u32(rdram, channel + M::kFxBank) != 0) {
        write_u16(rdram, channel + M::kTempoStep, static_cast<uint16_t>(step));
    } else {
        const uint32_t song = read_u32(rdram, channel + M::kSong);
        const int32_t scale = read_s16(rdram, channel + M::kTempoScale);
        const uint32_t channels = read_u32(rdram, L::kChannels);
        for (int32_t i = 0; i < read_s32(rdram, L::kChannelCount); i++) {
            const uint32_t other = channels + M::kSize * static_cast<uint32_t>(i);
            if (read_u32(rdram, other + M::kSong) == song) {
                write_u16(rdram, other + M::kBaseTempoStep, static_cast<uint16_t>(step));
                write_u16(rdram, other + M::kTempoStep, static_cast<uint16_t>((step * scale) >> 7));
            }
        }
    }
    set_v0(ctx, p);
}

// Release n ticks before the note end.
GAME_FUNCTION(0x80004964, Fendit_00005564) {
    auto [channel, p] = command_args(ctx);
    write_u16(rdram, channel + M::kReleaseAfter, 0);
    write_u16(rdram, channel + M::kReleaseBefore, static_cast<uint16_t>(take_u8(rdram, p)));
    set_v0(ctx, p);
}

// Release n ticks after the note start.
GAME_FUNCTION(0x80004978, Fcutoff_00005578) {
    auto [channel, p] = command_args(ctx);
    write_u16(rdram, channel + M::kReleaseBefore, 0);
    write_u16(rdram, channel + M::kReleaseAfter, static_cast<uint16_t>(take_u16(rdram, p)));
    set_v0(ctx, p);
}

GAME_FUNCTION(0x8000499C, Fvibup_0000559C) { set_vibrato(rdram, ctx, false); }
GAME_FUNCTION(0x80004A04, Fvibdown_00005604) { set_vibrato(rdram, ctx, true); }

GAME_FUNCTION(0x80004A70, Fviboff_00005670) {
    auto [channel, p] = command_args(ctx);
    write_u8(rdram, channel + M::kVibratoPeriod, 0);
    write_f32(rdram, channel + M::kLastVibrato, 0.0f);
    set_v0(ctx, p);
}

// A fixed note length for the following notes.
GAME_FUNCTION(0x80004A80, Flength_00005680) {
    auto [channel, p] = command_args(ctx);
    write_u16(rdram, channel + M::kFixedLength, static_cast<uint16_t>(take_var(rdram, p)));
    set_v0(ctx, p);
}

// The next note reads its length from the stream even with a fixed length.
GAME_FUNCTION(0x80004AB0, Fignore_000056B0) { set_u8(rdram, ctx, M::kReadLength, 1); }

GAME_FUNCTION(0x80004AC0, Ftrans_000056C0) { set_u8_from_stream(rdram, ctx, M::kTranspose); }
GAME_FUNCTION(0x80004AD0, Fignore_trans_000056D0) { set_u8(rdram, ctx, M::kIgnoreTranspose, 1); }

// A distortion: replaces the previous one in the frequency offset.
GAME_FUNCTION(0x80004AE0, Fdistort_000056E0) {
    auto [channel, p] = command_args(ctx);
    const int32_t d = take_s8(rdram, p);
    const auto x = static_cast<float>(static_cast<double>(d) / read_f64(rdram, kDistortionDivisor));
    write_f32(rdram, channel + M::kFrequencyOffset,
              read_f32(rdram, channel + M::kFrequencyOffset) - read_f32(rdram, channel + M::kDistortion) + x);
    write_f32(rdram, channel + M::kDistortion, x);
    set_v0(ctx, p);
}

// An envelope from the song's envelope table.
GAME_FUNCTION(0x80004B34, Fenvelope_00005734) {
    auto [channel, p] = command_args(ctx);
    const uint32_t index = take_var(rdram, p);
    const uint32_t table = read_u32(rdram, read_u32(rdram, channel + M::kSong) + SongHeader::kEnvelopes);
    call(rdram, ctx, Fdefa_0000536C, {channel, table + kEnvelopeBytes * index});
    set_v0(ctx, p);
}

GAME_FUNCTION(0x80004B98, Fenvoff_00005798) { set_u8(rdram, ctx, M::kEnvelopeOff, 1); }
GAME_FUNCTION(0x80004BA8, Fenvon_000057A8) { set_u8(rdram, ctx, M::kEnvelopeOff, 0); }
GAME_FUNCTION(0x80004BB4, Ftroff_000057B4) { set_u8(rdram, ctx, M::kNoVoice, 1); }
GAME_FUNCTION(0x80004BC4, Ftron_000057C4) { set_u8(rdram, ctx, M::kNoVoice, 0); }

// Opens a loop of `count` passes (255: endless), saving what a repetition restores. A fifth
// nested loop is ignored: the channel has places for four (the game wrote past them).
GAME_FUNCTION(0x80004BD0, Ffor_000057D0) {
    auto [channel, p] = command_args(ctx);
    const uint32_t count = take_u8(rdram, p);
    const uint32_t d = read_u8(rdram, channel + M::kLoopDepth);
    if (d >= M::kLoopPlaces) {
        set_v0(ctx, p);
        return;
    }
    write_u8(rdram, channel + M::kLoopCounts + d, static_cast<uint8_t>(count));
    write_u32(rdram, channel + M::kLoopReturns + 4 * d, p);
    write_u32(rdram, channel + M::kSavedVolumeStreams + 4 * d, read_u32(rdram, channel + M::kVolumeStream));
    write_u32(rdram, channel + M::kSavedBendStreams + 4 * d, read_u32(rdram, channel + M::kBendStream));
    write_u8(rdram, channel + M::kSavedVolumes + d, read_u8(rdram, channel + M::kVolume));
    write_u8(rdram, channel + M::kSavedBends + d, bend_byte(rdram, read_f32(rdram, channel + M::kBendValue)));
    write_u16(rdram, channel + M::kSavedVolumeCountdowns + 2 * d, read_u16(rdram, channel + M::kVolumeCountdown));
    write_u16(rdram, channel + M::kSavedBendCountdowns + 2 * d, read_u16(rdram, channel + M::kBendCountdown));
    write_u8(rdram, channel + M::kLoopDepth, static_cast<uint8_t>(d + 1));
    set_v0(ctx, p);
}

// Closes the innermost loop: leaves it when its count runs out, else restores the loop start's
// volume and continuous streams and goes back.
GAME_FUNCTION(0x80004C7C, Fnext_0000587C) {
    auto [channel, p] = command_args(ctx);
    const uint32_t depth = read_u8(rdram, channel + M::kLoopDepth);
    if (depth == 0) {
        set_v0(ctx, p);
        return;
    }
    const uint32_t t = depth - 1;
    if (const uint8_t count = read_u8(rdram, channel + M::kLoopCounts + t); count != kEndlessLoop) {
        const auto left = static_cast<uint8_t>(count - 1);
        write_u8(rdram, channel + M::kLoopCounts + t, left);
        if (left == 0) {
            write_u8(rdram, channel + M::kLoopDepth, static_cast<uint8_t>(t));
            set_v0(ctx, p);
            return;
        }
    }
    write_u32(rdram, channel + M::kVolumeStream, read_u32(rdram, channel + M::kSavedVolumeStreams + 4 * t));
    write_u32(rdram, channel + M::kBendStream, read_u32(rdram, channel + M::kSavedBendStreams + 4 * t));
    write_u8(rdram, channel + M::kVolume, read_u8(rdram, channel + M::kSavedVolumes + t));
    write_u16(rdram, channel + M::kVolumeCountdown, read_u16(rdram, channel + M::kSavedVolumeCountdowns + 2 * t));
    write_u16(rdram, channel + M::kBendCountdown, read_u16(rdram, channel + M::kSavedBendCountdowns + 2 * t));
    const auto bend = static_cast<float>(read_u8(rdram, channel + M::kSavedBends + t));
    write_f32(rdram, channel + M::kBendValue, bend);
    write_f32(rdram, channel + M::kBend, bend * read_f32(rdram, channel + M::kBendRange));
    set_v0(ctx, read_u32(rdram, channel + M::kLoopReturns + 4 * t));
}

GAME_FUNCTION(0x80004D1C, Fwobble_0000591C) {
    auto [channel, p] = command_args(ctx);
    write_u8(rdram, channel + M::kWobbleAmount, static_cast<uint8_t>(take_u8(rdram, p)));
    write_u8(rdram, channel + M::kWobbleOn, static_cast<uint8_t>(take_u8(rdram, p)));
    write_u8(rdram, channel + M::kWobbleOff, static_cast<uint8_t>(take_u8(rdram, p)));
    set_v0(ctx, p);
}

GAME_FUNCTION(0x80004D44, Fwobbleoff_00005944) { set_u8(rdram, ctx, M::kWobbleOn, 0); }
GAME_FUNCTION(0x80004D50, Fvelon_00005950) { set_u8(rdram, ctx, M::kVelocityBytes, 1); }
GAME_FUNCTION(0x80004D60, Fveloff_00005960) { set_u8(rdram, ctx, M::kVelocityBytes, 0); }

// A default velocity for notes without a velocity byte.
GAME_FUNCTION(0x80004D6C, Fvelocity_0000596C) {
    auto [channel, p] = command_args(ctx);
    write_u8(rdram, channel + M::kVelocityBytes, 0);
    write_u8(rdram, channel + M::kDefaultVelocity, static_cast<uint8_t>(take_u8(rdram, p)));
    set_v0(ctx, p);
}

// The pan from a byte of 0..255.
GAME_FUNCTION(0x80004D80, Fpan_00005980) {
    auto [channel, p] = command_args(ctx);
    write_u8(rdram, channel + M::kPan, static_cast<uint8_t>(take_u8(rdram, p) >> 1));
    set_v0(ctx, p);
}

GAME_FUNCTION(0x80004D94, Fstereo_00005994) { set_v0(ctx, a1(ctx) + 2); }

// The drum map: an entry of the song's drum table.
GAME_FUNCTION(0x80004D9C, Fdrums_0000599C) {
    auto [channel, p] = command_args(ctx);
    const uint32_t index = take_var(rdram, p);
    const uint32_t table = read_u32(rdram, read_u32(rdram, channel + M::kSong) + SongHeader::kDrums);
    write_u32(rdram, channel + M::kDrumMap, table + kDrumBytes * index);
    set_v0(ctx, p);
}

GAME_FUNCTION(0x80004DE4, Fdrumsoff_000059E4) {
    auto [channel, p] = command_args(ctx);
    write_u32(rdram, channel + M::kDrumMap, 0);
    set_v0(ctx, p);
}

GAME_FUNCTION(0x80004DF0, Fprint_000059F0) { set_v0(ctx, a1(ctx) + 1); }

// Jumps within the stream and both continuous streams (offsets from their starts).
GAME_FUNCTION(0x80004DF8, Fgoto_000059F8) {
    auto [channel, p] = command_args(ctx);
    const uint32_t a = take_u16(rdram, p), b = take_u16(rdram, p), c = take_u16(rdram, p);
    write_u32(rdram, channel + M::kVolumeStream, read_u32(rdram, channel + M::kVolumeStreamStart) + b);
    write_u16(rdram, channel + M::kVolumeCountdown, 1);
    write_u32(rdram, channel + M::kBendStream, read_u32(rdram, channel + M::kBendStreamStart) + c);
    write_u16(rdram, channel + M::kBendCountdown, 1);
    set_v0(ctx, read_u32(rdram, channel + M::kStreamStart) + a);
}

GAME_FUNCTION(0x80004E68, Freverb_00005A68) { set_u8_from_stream(rdram, ctx, M::kEffectLevel); }
GAME_FUNCTION(0x80004E78, FrandNote_00005A78) { set_random(rdram, ctx, M::kTranspose); }
GAME_FUNCTION(0x80004ECC, FrandVolume_00005ACC) { set_random(rdram, ctx, M::kVolume); }
GAME_FUNCTION(0x80004F20, FrandPan_00005B20) { set_random(rdram, ctx, M::kPan); }
GAME_FUNCTION(0x80004F74, Fvolume_00005B74) { set_u8_from_stream(rdram, ctx, M::kVolume); }

// The pitch-bend range. The bend becomes the square of the bend value (not value x range) until
// the next bend-stream step or loop restores it: kept as the game has it.
GAME_FUNCTION(0x8000505C, Fbendrange_00005C5C) {
    auto [channel, p] = command_args(ctx);
    const uint32_t r = take_u8(rdram, p);
    write_f32(rdram, channel + M::kBendRange, static_cast<float>(r * read_f64(rdram, kBendRangeFactor)));
    const float value = read_f32(rdram, channel + M::kBendValue);
    write_f32(rdram, channel + M::kBend, value * value);
    set_v0(ctx, p);
}

GAME_FUNCTION(0x80005094, Fsweep_00005C94) { set_u8_from_stream(rdram, ctx, M::kSweepSpeed); }

// Switches the effect, when the library lets songs do so.
GAME_FUNCTION(0x800050A4, Fchangefx_00005CA4) {
    auto [channel, p] = command_args(ctx);
    const int32_t type = take_s8(rdram, p);
    if (read_s32(rdram, L::kSongEffectChange) == 1) {
        call(rdram, ctx, ChangeCustomEffect, {static_cast<uint32_t>(type)});
    }
    set_v0(ctx, p);
}

// Reports a marker to the game's callback, from a playing song's master channel only.
GAME_FUNCTION(0x800050EC, Fmarker_00005CEC) {
    auto [channel, p] = command_args(ctx);
    const uint32_t marker = take_u8(rdram, p);
    take_var(rdram, p);
    const uint32_t callback = read_u32(rdram, L::kMarkerCallback);
    if ((read_u32(rdram, channel + M::kFlags) & 3) == 2 && callback != 0) {
        call_address(rdram, ctx, callback, {read_u32(rdram, channel + M::kHandle), marker});
    }
    set_v0(ctx, p);
}

GAME_FUNCTION(0x80005160, Flength0_00005D60) {
    auto [channel, p] = command_args(ctx);
    write_u16(rdram, channel + M::kFixedLength, 0);
    set_v0(ctx, p);
}

// The library's pseudo-random numbers: eight shifts of a feedback register, then the state
// scaled into the range (negative when the state's sign bit is set).
GAME_FUNCTION(0x8000759C, __MusIntRandom_0000819C) {
    const auto range = static_cast<int32_t>(a0(ctx));

    auto state = static_cast<uint32_t>(read_s32(rdram, L::kRandomState));
    for (int i = 0; i < 8; i++) {
        const uint32_t m = state & 0x48000000;
        state <<= 1;
        if (m == 0x48000000 || m == 0x08000000) {
            state |= 1;
        }
    }
    write_s32(rdram, L::kRandomState, static_cast<int32_t>(state));
    const float c = read_f32(rdram, kRandomScale);
    set_v0(ctx, static_cast<uint32_t>(trunc_w(static_cast<float>(static_cast<int32_t>(state)) * c * c * static_cast<float>(range))));
}
