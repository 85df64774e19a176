// What a sounding music channel sends its voice at each sequencer update: the pitch ratio (note
// pitch with portamento, bend, offsets, vibrato and wobble through a polynomial power of two),
// the volume (channel volume, envelope, velocity, scales, master volume and fade) and the pan
// (with its scale and sweep), plus the envelope, sweep, vibrato, wobble and the continuous
// volume and pitch-bend streams that feed them. Values go to the voice only when they change.
#include "quorix_game/audio.h"
#include "quorix_game/console_float.h"
#include "quorix_game/music.h"
#include "quorix_game/support.h"

namespace quorix::game {
namespace {

namespace M = MusicChannel;

// Game-data constants of the pitch conversion.
constexpr uint32_t kSemitonesToOctaves = 0x80000550; // f64
constexpr uint32_t kLargestRatio = 0x80000558;       // f64
constexpr uint32_t kRatioAboveLargest = 0x80000560;  // f32
constexpr uint32_t kBendCentre = 0x80000568;         // f64
constexpr uint32_t kTwoToZero = 0x80000570;          // f32
constexpr uint32_t kNegativeCoefficients = 0x80000578; // c1' .. c6', c0' (f64)
constexpr uint32_t kPositiveCoefficients = 0x800005B0; // c1 .. c6, c0 (f64)

constexpr int32_t kEndlessNote = 0x7FFF;
constexpr int32_t kNoRelease = 0x7FFFFFFF;
constexpr int32_t kTick = 256;
constexpr uint8_t kAttack = 1, kDecay = 2, kSustain = 3, kRelease = 4, kDone = 5;

// Seven coefficients (c1 .. c6, then c0) of one side of the power of two.
struct Polynomial {
    double c[7];
    Polynomial(const uint8_t* rdram, uint32_t at) {
        for (uint32_t i = 0; i < 7; i++) c[i] = read_f64(rdram, at + 8 * i);
    }
};

// The shared loop of the continuous streams: one step per tick while the stream's time is behind
// the channel's; a value byte with bit 7 set carries a duration (one byte, or two with bit 7 of
// the first), else it lasts one tick. `apply` takes the value (bit 7 cleared).
template <typename Apply>
void run_stream(uint8_t* rdram, uint32_t channel, uint32_t stream_field, uint32_t countdown_field, uint32_t time_field,
                Apply apply) {
    const int32_t time = read_s32(rdram, channel + M::kTime);
    while (read_s32(rdram, channel + time_field) < time) {
        const uint16_t count = read_u16(rdram, channel + countdown_field);
        write_u16(rdram, channel + countdown_field, static_cast<uint16_t>(count - 1));
        write_s32(rdram, channel + time_field, read_s32(rdram, channel + time_field) + kTick);
        if (count != 1) {
            continue;
        }
        uint32_t stream = read_u32(rdram, channel + stream_field);
        const uint8_t value = read_u8(rdram, stream++);
        apply(static_cast<uint8_t>(value & 0x7F));
        if ((value & 0x80) != 0) {
            const uint8_t duration = read_u8(rdram, stream++);
            uint32_t ticks = duration;
            if ((duration & 0x80) != 0) {
                ticks = (static_cast<uint32_t>(duration & 0x7F) << 8) | read_u8(rdram, stream++);
            }
            write_u16(rdram, channel + countdown_field, static_cast<uint16_t>(ticks + 2));
        } else {
            write_u16(rdram, channel + countdown_field, 1);
        }
        write_u32(rdram, channel + stream_field, stream);
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Sends the voice its pitch ratio when the channel's total pitch changed; a ratio beyond the
// largest the game allows silences the note instead of playing it at a clamped pitch.
GAME_FUNCTION(0x80006BB4, __MusIntSetPitch_000077B4) {
    const uint32_t channel = a0(ctx);
    const uint32_t voice = a1(ctx);
    const float offset = bits_f32(a2(ctx));

    float pitch = read_f32(rdram, channel + M::kNotePitch);
    if (const uint8_t length = read_u8(rdram, channel + M::kPortamentoLength); length != 0) {
        const uint16_t ticks = read_u16(rdram, channel + M::kTicksSinceNote);
        if (length >= ticks) {
            const float start = read_f32(rdram, channel + M::kPortamentoStart);
            pitch = (pitch - start) / static_cast<float>(length) * static_cast<float>(ticks) + start;
        }
        write_f32(rdram, channel + M::kPortamentoPitch, pitch);
    }
    const float total = (offset + read_f32(rdram, channel + M::kBend)) + pitch;
    if (total == read_f32(rdram, channel + M::kLastPitch)) {
        return;
    }
    write_f32(rdram, channel + M::kLastPitch, total);
    ctx->f12.fl = static_cast<float>(static_cast<double>(total) * read_f64(rdram, kSemitonesToOctaves));
    __MusIntPowerOf2_00007E6C(rdram, ctx);
    float ratio = f0(ctx);
    if (static_cast<double>(ratio) > read_f64(rdram, kLargestRatio)) {
        ratio = read_f32(rdram, kRatioAboveLargest);
        write_u8(rdram, channel + M::kVelocity, 0);
    }
    call(rdram, ctx, n_alSynSetPitch, {voice, f32_bits(ratio)});
}

// 2^x by the game's polynomials: one for positive exponents, the reciprocal of another for
// negative ones; powers in single precision, the sum in double precision.
GAME_FUNCTION(0x8000726C, __MusIntPowerOf2_00007E6C) {
    const float x = f12(ctx);

    if (x == 0.0f) {
        set_f0(ctx, read_f32(rdram, kTwoToZero));
        return;
    }
    const float x2 = x * x;
    const float x4 = x2 * x2;
    const float x6 = x2 * x4;
    if (x > 0.0f) {
        const Polynomial p(rdram, kPositiveCoefficients);
        const float x3 = x * x2;
        const float x5 = x * x4;
        const double sum = p.c[0] * x + p.c[6] + p.c[1] * x2 + p.c[2] * x3 + p.c[3] * x4 + p.c[4] * x5 + p.c[5] * x6;
        set_f0(ctx, static_cast<float>(sum));
        return;
    }
    const Polynomial p(rdram, kNegativeCoefficients);
    const float y = -x;
    const float y3 = y * x2;
    const float y5 = y * x4;
    const double sum = p.c[0] * y + p.c[6] + p.c[1] * x2 + p.c[2] * y3 + p.c[3] * x4 + p.c[4] * y5 + p.c[5] * x6;
    set_f0(ctx, static_cast<float>(p.c[6] / sum));
}

// Sends the voice its volume and pan when they changed: volume scale x volume x envelope level x
// velocity, the song's per-wave scale, the master volume and the fade; volume changes ramp over
// one frame period.
GAME_FUNCTION(0x800069FC, __MusIntSetVolumeAndPan_000075FC) {
    const uint32_t channel = a0(ctx);
    const uint32_t voice = a1(ctx);

    const int32_t product = read_u8(rdram, channel + M::kVolume) * read_u8(rdram, channel + M::kEnvelopeLevel) *
                            read_u8(rdram, channel + M::kVelocity);
    uint32_t v = static_cast<uint32_t>(read_s16(rdram, channel + M::kVolumeScale) * product) >> 13;
    if (const uint32_t song = read_u32(rdram, channel + M::kSong); song != 0) {
        const uint16_t wave = read_u16(rdram, read_u32(rdram, song + 0x20) + 2 * read_u16(rdram, channel + M::kWaveNumber));
        v = (v * read_u8(rdram, read_u32(rdram, MusicLibrary::kSampleVolumeTable) + wave)) >> 7;
    }
    if (v > 0x7FFF) {
        v = 0x7FFF;
    }
    const uint32_t master = read_u32(rdram, channel + M::kFxBank) != 0 ? read_u16(rdram, MusicLibrary::kEffectMasterVolume)
                                                                       : read_u16(rdram, MusicLibrary::kSongMasterVolume);
    v = (master * v) >> 15;
    if (const int32_t countdown = read_s32(rdram, channel + M::kFadeCountdown); countdown != -1) {
        const auto length = static_cast<uint32_t>(read_s32(rdram, channel + M::kFadeLength));
        if (length == 0) {
            // The compiler's zero-divisor trap; a fade always has a length.
            do_break(0);
        }
        v = (v * static_cast<uint32_t>(countdown)) / length;
    }
    if (v != read_u16(rdram, channel + M::kLastVolume)) {
        write_u16(rdram, channel + M::kLastVolume, static_cast<uint16_t>(v));
        call(rdram, ctx, n_alSynSetVol, {voice, v, read_u32(rdram, MusicLibrary::kFramePeriod)});
    }
    const uint8_t pan = read_u8(rdram, channel + M::kPan);
    // The scaled pan is what is remembered, so a pan scale other than 128 resends it each update.
    if (pan != read_u8(rdram, channel + M::kLastPan)) {
        const uint32_t scaled = static_cast<uint32_t>((read_s16(rdram, channel + M::kPanScale) * pan) >> 7) & 0x7F;
        write_u8(rdram, channel + M::kLastPan, static_cast<uint8_t>(scaled));
        call(rdram, ctx, n_alSynSetPan, {voice, scaled});
    }
}

// Starts a note's envelope in its attack and fixes when its release begins.
GAME_FUNCTION(0x80006CB8, __MusIntInitEnvelope_000078B8) {
    const uint32_t channel = a0(ctx);

    int32_t release = kNoRelease;
    if (read_u16(rdram, channel + M::kNoteLength) != kEndlessNote) {
        if (const uint16_t after = read_u16(rdram, channel + M::kReleaseAfter); after != 0) {
            release = read_s32(rdram, channel + M::kNoteStart) + after * kTick;
        } else {
            release = read_s32(rdram, channel + M::kNextEventTime) - read_u16(rdram, channel + M::kReleaseBefore) * kTick;
        }
    }
    write_s32(rdram, channel + M::kReleaseTime, release);
    write_u8(rdram, channel + M::kEnvelopePhase, kAttack);
    write_u8(rdram, channel + M::kEnvelopeLevel, read_u8(rdram, channel + M::kEnvelopeStart));
    write_u8(rdram, channel + M::kEnvelopeCounter, read_u8(rdram, channel + M::kEnvelopeInterval));
}

// One envelope step: moves into the release when its time has come, then every step interval
// recomputes the level of the attack, decay or release from the time since it began.
GAME_FUNCTION(0x80006D30, __MusIntProcessEnvelope_00007930) {
    const uint32_t channel = a0(ctx);

    const int32_t time = read_s32(rdram, channel + M::kTime);
    const int32_t release = read_s32(rdram, channel + M::kReleaseTime);
    uint8_t phase = read_u8(rdram, channel + M::kEnvelopePhase);
    uint8_t level = read_u8(rdram, channel + M::kEnvelopeLevel);
    if (static_cast<uint32_t>(time) >= static_cast<uint32_t>(release) && phase <= kSustain) {
        phase = kRelease;
        write_u8(rdram, channel + M::kEnvelopePhase, phase);
        write_u8(rdram, channel + M::kEnvelopeCounter, 1);
        write_u8(rdram, channel + M::kReleaseLevel, level);
    }
    const auto counter = static_cast<uint8_t>(read_u8(rdram, channel + M::kEnvelopeCounter) - 1);
    write_u8(rdram, channel + M::kEnvelopeCounter, counter);
    if (counter != 0) {
        return;
    }
    write_u8(rdram, channel + M::kEnvelopeCounter, read_u8(rdram, channel + M::kEnvelopeInterval));

    const int32_t rate = read_s32(rdram, channel + M::kEnvelopeRate);
    const int32_t since_start = (time - read_s32(rdram, channel + M::kNoteStart)) >> 8;
    const uint8_t attack_steps = read_u8(rdram, channel + M::kAttackSteps);
    const uint8_t peak = read_u8(rdram, channel + M::kEnvelopePeak);
    if (phase == kAttack) {
        const int32_t n = (rate * since_start) >> 10;
        if (n >= attack_steps) {
            phase = kDecay;
            level = peak;
        } else {
            level = static_cast<uint8_t>(trunc_w(static_cast<float>(n) * read_f32(rdram, channel + M::kAttackFactor)) +
                                         read_u8(rdram, channel + M::kEnvelopeStart));
        }
    } else if (phase == kDecay) {
        const uint32_t n = static_cast<uint32_t>((since_start - attack_steps) * rate) >> 10;
        if (n >= read_u8(rdram, channel + M::kDecaySteps)) {
            phase = kSustain;
            level = read_u8(rdram, channel + M::kEnvelopeSustain);
        } else {
            level = static_cast<uint8_t>(trunc_w(static_cast<float>(static_cast<int32_t>(n)) * read_f32(rdram, channel + M::kDecayFactor)) + peak);
        }
    } else if (phase == kRelease) {
        const int32_t n = (rate * ((time - release) >> 8)) >> 10;
        if (n < read_u8(rdram, channel + M::kReleaseSteps)) {
            const uint8_t from = read_u8(rdram, channel + M::kReleaseLevel);
            const float fall = static_cast<float>(from) * (static_cast<float>(n) * read_f32(rdram, channel + M::kReleaseFactor));
            level = static_cast<uint8_t>(from - trunc_w(fall));
        } else {
            phase = kDone;
            level = 0;
        }
    }
    write_u8(rdram, channel + M::kEnvelopePhase, phase);
    write_u8(rdram, channel + M::kEnvelopeLevel, level);
}

// Starts a note's pan sweep: a pan of 64 or more sweeps downwards first.
GAME_FUNCTION(0x80006F18, __MusIntInitSweep_00007B18) {
    const uint32_t channel = a0(ctx);
    write_s32(rdram, channel + M::kSweepTime, read_s32(rdram, channel + M::kNoteStart));
    write_u8(rdram, channel + M::kSweepAccumulator, 0);
    write_u8(rdram, channel + M::kSweepDirection, read_u8(rdram, channel + M::kPan) & 0x40);
}

// Moves the pan by the sweep speed per tick (in 1/64 steps) until the sweep time catches up,
// turning at the ends.
GAME_FUNCTION(0x80006F34, __MusIntProcessSweep_00007B34) {
    const uint32_t channel = a0(ctx);

    const int32_t time = read_s32(rdram, channel + M::kTime);
    while (read_s32(rdram, channel + M::kSweepTime) < time) {
        write_s32(rdram, channel + M::kSweepTime, read_s32(rdram, channel + M::kSweepTime) + kTick);
        const int32_t a = read_u8(rdram, channel + M::kSweepAccumulator) + read_u8(rdram, channel + M::kSweepSpeed);
        if (a < 64) {
            write_u8(rdram, channel + M::kSweepAccumulator, static_cast<uint8_t>(a));
            continue;
        }
        write_u8(rdram, channel + M::kSweepAccumulator, static_cast<uint8_t>(a & 0x3F));
        const auto step = static_cast<uint8_t>(a >> 6);
        auto pan = read_u8(rdram, channel + M::kPan);
        if (read_u8(rdram, channel + M::kSweepDirection) != 0) {
            pan = static_cast<uint8_t>(pan - step);
            if (static_cast<int8_t>(pan) <= 0) {
                pan = 0;
                write_u8(rdram, channel + M::kSweepDirection, 0);
            }
        } else {
            pan = static_cast<uint8_t>(pan + step);
            if ((pan & 0x80) != 0) {
                pan = 127;
                write_u8(rdram, channel + M::kSweepDirection, 1);
            }
        }
        write_u8(rdram, channel + M::kPan, pan);
    }
}

// The vibrato's pitch offset: a sine of the ticks since the note after its delay.
GAME_FUNCTION(0x8000703C, __MusIntProcessVibrato_00007C3C) {
    const uint32_t channel = a0(ctx);

    const uint16_t ticks = read_u16(rdram, channel + M::kTicksSinceNote);
    const uint8_t delay = read_u8(rdram, channel + M::kVibratoDelay);
    float offset = 0.0f;
    if (delay < ticks) {
        ctx->f12.fl = static_cast<float>(ticks - delay) * read_f32(rdram, channel + M::kVibratoRate);
        __sinf_mivora(rdram, ctx);
        offset = f0(ctx) * read_f32(rdram, channel + M::kVibratoDepth);
        write_f32(rdram, channel + M::kLastVibrato, offset);
    }
    set_f0(ctx, offset);
}

// The wobble's pitch offset: the amount for its on-time, nothing for its off-time, in turn.
GAME_FUNCTION(0x80006FE4, __MusIntProcessWobble_00007BE4) {
    const uint32_t channel = a0(ctx);

    const auto counter = static_cast<uint8_t>(read_u8(rdram, channel + M::kWobbleCounter) - 1);
    write_u8(rdram, channel + M::kWobbleCounter, counter);
    if (counter == 0) {
        if (read_s8(rdram, channel + M::kWobbleOffset) != 0) {
            write_u8(rdram, channel + M::kWobbleOffset, 0);
            write_u8(rdram, channel + M::kWobbleCounter, read_u8(rdram, channel + M::kWobbleOff));
        } else {
            write_u8(rdram, channel + M::kWobbleOffset, read_u8(rdram, channel + M::kWobbleAmount));
            write_u8(rdram, channel + M::kWobbleCounter, read_u8(rdram, channel + M::kWobbleOn));
        }
    }
    set_f0(ctx, static_cast<float>(read_s8(rdram, channel + M::kWobbleOffset)));
}

// The continuous-volume stream beside the notes: sets the channel volume.
GAME_FUNCTION(0x8000709C, __MusIntProcessContinuousVolume_00007C9C) {
    const uint32_t channel = a0(ctx);
    run_stream(rdram, channel, M::kVolumeStream, M::kVolumeCountdown, M::kVolumeStreamTime,
               [&](uint8_t value) { write_u8(rdram, channel + M::kVolume, value); });
}

// The continuous pitch-bend stream beside the notes: sets the bend around the centre value.
GAME_FUNCTION(0x80007160, __MusIntProcessContinuousPitchBend_00007D60) {
    const uint32_t channel = a0(ctx);
    run_stream(rdram, channel, M::kBendStream, M::kBendCountdown, M::kBendStreamTime, [&](uint8_t value) {
        const auto bend = static_cast<float>(static_cast<double>(value) - read_f64(rdram, kBendCentre));
        write_f32(rdram, channel + M::kBendValue, bend);
        write_f32(rdram, channel + M::kBend, bend * read_f32(rdram, channel + M::kBendRange));
    });
}
