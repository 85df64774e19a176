// The envelope mixer of a physical voice: its queue of timed parameter events, applied at the
// sub-frame boundary nearest to their time, the volume ramps towards the pan-scaled targets,
// and the envelope commands of each sub-frame it pulls from the sample stages.
#include "audio_commands.h"
#include "quorix_game/audio.h"
#include "quorix_game/console_float.h"
#include "quorix_game/sdk.h"

namespace quorix::game {
namespace {

namespace C = audio_commands;
namespace E = ParamEvent;
namespace P = PhysicalVoice;

// The ramp-step constants of the game's data (f64).
constexpr uint32_t kRateOne = 0x80000C08, kRateScale = 0x80000C10, kRateFractionScale = 0x80000C18,
                   kRateFractionWrap = 0x80000C20;
constexpr int32_t kPanSteps = 127;
// Event times snap to the nearest sub-frame boundary (an exact half rounds up).
constexpr int32_t kHalfSubFrame = kSubFrameSamples / 2;

int16_t pan_gain(const uint8_t* rdram, int32_t index) { return read_s16(rdram, kPanGainTable + 2 * static_cast<uint32_t>(index)); }
int16_t scaled(int32_t gain, int32_t volume) { return static_cast<int16_t>((gain * volume) >> 15); }
int16_t half(const uint8_t* rdram, uint32_t pvoice, uint32_t field) { return read_s16(rdram, pvoice + field); }
void set_half(uint8_t* rdram, uint32_t pvoice, uint32_t field, int32_t value) {
    write_u16(rdram, pvoice + field, static_cast<uint16_t>(value));
}

// The pan-scaled targets of the voice's volume.
int16_t left_target(const uint8_t* rdram, uint32_t pvoice) {
    return scaled(pan_gain(rdram, half(rdram, pvoice, P::kPan)), half(rdram, pvoice, P::kVolume));
}
int16_t right_target(const uint8_t* rdram, uint32_t pvoice) {
    return scaled(pan_gain(rdram, kPanSteps - half(rdram, pvoice, P::kPan)), half(rdram, pvoice, P::kVolume));
}

// _getRate_00014B30 with f12, f14 and its two stack words; returns the step integer and writes
// the fraction at fraction_address.
int16_t ramp_step(uint8_t* rdram, mivora_context* ctx, int32_t from, int32_t to, int32_t count, uint32_t fraction_address) {
    ctx->f12.d = static_cast<double>(from);
    ctx->f14.d = static_cast<double>(to);
    StackFrame frame(rdram, ctx, 0x18);
    frame.stack_out(4, static_cast<uint32_t>(count));
    frame.stack_out(5, fraction_address);
    _getRate_00014B30(rdram, ctx);
    return static_cast<int16_t>(v0(ctx));
}

int16_t running_volume(uint8_t* rdram, mivora_context* ctx, int16_t volume, int32_t elapsed, int16_t step, uint16_t fraction) {
    return static_cast<int16_t>(call(rdram, ctx, _getVol_00014C70,
                                     {static_cast<uint32_t>(static_cast<int32_t>(volume)), static_cast<uint32_t>(elapsed),
                                      static_cast<uint32_t>(static_cast<int32_t>(step)), fraction}));
}

// A volume, pan or effect-mix event: the current volumes first reach the point the running
// ramp has (or jump to the targets when no samples were pulled before the event or the ramp has
// ended), never 0; then the event's parameter changes and the next sub-frame recalculates.
void apply_mix_event(uint8_t* rdram, mivora_context* ctx, uint32_t pvoice, uint32_t event, int32_t samples) {
    const int16_t kind = read_s16(rdram, event + E::kKind);
    const int32_t elapsed = read_s32(rdram, pvoice + P::kElapsed);
    const int32_t ramp = read_s32(rdram, pvoice + P::kRampLength);
    if (samples == 0 || elapsed >= ramp) {
        const int16_t left = left_target(rdram, pvoice);
        const int16_t right = right_target(rdram, pvoice);
        set_half(rdram, pvoice, P::kLeftTarget, left);
        set_half(rdram, pvoice, P::kRightTarget, right);
        write_s32(rdram, pvoice + P::kElapsed, ramp);
        set_half(rdram, pvoice, P::kCurrentLeft, left);
        set_half(rdram, pvoice, P::kCurrentRight, right);
    } else {
        set_half(rdram, pvoice, P::kCurrentLeft,
                 running_volume(rdram, ctx, half(rdram, pvoice, P::kCurrentLeft), elapsed, half(rdram, pvoice, P::kLeftStep),
                                read_u16(rdram, pvoice + P::kLeftStepFraction)));
        set_half(rdram, pvoice, P::kCurrentRight,
                 running_volume(rdram, ctx, half(rdram, pvoice, P::kCurrentRight), elapsed, half(rdram, pvoice, P::kRightStep),
                                read_u16(rdram, pvoice + P::kRightStepFraction)));
    }
    for (uint32_t side : {P::kCurrentLeft, P::kCurrentRight}) {
        if (half(rdram, pvoice, side) == 0) {
            set_half(rdram, pvoice, side, 1);
        }
    }
    const int32_t data = read_s32(rdram, event + E::kData);
    if (kind == E::kSetPan) {
        set_half(rdram, pvoice, P::kPan, data);
    } else if (kind == E::kSetVolume) {
        write_s32(rdram, pvoice + P::kElapsed, 0);
        const auto level = static_cast<int16_t>(data);
        set_half(rdram, pvoice, P::kVolume, (level * level) >> 15);
        const int32_t length = read_s32(rdram, event + E::kSecondData);
        write_s32(rdram, pvoice + P::kRampLength, ((length + kHalfSubFrame) / kSubFrameSamples) * kSubFrameSamples);
    } else {
        set_half(rdram, pvoice, P::kDryGain, pan_gain(rdram, data));
        set_half(rdram, pvoice, P::kWetGain, pan_gain(rdram, kPanSteps - data));
    }
    write_s32(rdram, pvoice + P::kRecalculate, 1);
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Takes a parameter for a physical voice: id 3 appends an event to its queue, 4 resets the
// voice (silent, volume 1, fresh ramp and resampler, decoder back to the first frame), 9 sets
// it playing; any other id goes to the sample stages.
GAME_FUNCTION_UNPLACED(n_alEnvmixerParam) {
    const uint32_t pvoice = a0(ctx);
    const uint32_t id = a1(ctx);
    const uint32_t value = a2(ctx);

    switch (id) {
    case VoiceParam::kQueueEvent:
        if (const uint32_t last = read_u32(rdram, pvoice + P::kLastEvent); last != 0) {
            write_u32(rdram, last + ParamEvent::kNext, value);
        } else {
            write_u32(rdram, pvoice + P::kFirstEvent, value);
        }
        write_u32(rdram, pvoice + P::kLastEvent, value);
        break;
    case VoiceParam::kReset:
        write_s32(rdram, pvoice + P::kRecalculate, 1);
        write_s32(rdram, pvoice + P::kPlaying, 0);
        write_u16(rdram, pvoice + P::kVolume, 1);
        write_s32(rdram, pvoice + P::kUnityPitch, 0);
        write_f32(rdram, pvoice + P::kResamplePosition, 0.0f);
        write_s32(rdram, pvoice + P::kResampleFirst, 1);
        call(rdram, ctx, n_alLoadParam, {pvoice, id, value});
        break;
    case VoiceParam::kStartPlaying:
        write_s32(rdram, pvoice + P::kPlaying, 1);
        break;
    default:
        call(rdram, ctx, n_alLoadParam, {pvoice, id, value});
        break;
    }
    set_v0(ctx, 0);
}

// One sub-frame of one physical voice: applies the queued events that fall in it (pulling the
// samples up to each one first), then pulls the rest of the sub-frame.
GAME_FUNCTION_UNPLACED(n_alEnvmixerPull) {
    const uint32_t pvoice = a0(ctx);
    const int64_t time = static_cast<int64_t>(mivora::arg_u64(ctx->r6, ctx->r7));
    uint32_t ptr = stack_arg(rdram, ctx, 16);

    StackFrame frame(rdram, ctx, 0x28);
    const uint32_t res_out = frame.at(0x20), spare = frame.at(0x22);
    write_u16(rdram, res_out, 0);
    write_u16(rdram, spare, 0);
    const auto pull_samples = [&](int32_t count) {
        ptr = call_with_stack(rdram, ctx, _pullSubFrame_00014910, {pvoice, res_out, spare, static_cast<uint32_t>(count), ptr});
    };

    int32_t left = kSubFrameSamples;
    int64_t last_time = time;
    for (uint32_t event = read_u32(rdram, pvoice + P::kFirstEvent); event != 0; event = read_u32(rdram, pvoice + P::kFirstEvent)) {
        const int64_t due = static_cast<int64_t>(mivora::read_u64(rdram, event + E::kDueTime)) + kHalfSubFrame;
        call(rdram, ctx, __divdi3_mivora,
             {static_cast<uint32_t>(static_cast<uint64_t>(due) >> 32), static_cast<uint32_t>(due), 0, kSubFrameSamples});
        const int64_t this_time = static_cast<int64_t>(mivora::arg_u64(ctx->r2, ctx->r3)) * kSubFrameSamples;
        const auto samples = static_cast<int32_t>(static_cast<uint32_t>(this_time - last_time));
        if (samples > left) {
            break;
        }
        // The game checks 0 <= samples here with an assertion that does nothing; it goes on.
        switch (read_s16(rdram, event + E::kKind)) {
        case E::kStart:
            if (read_s16(rdram, event + E::kUnityPitch) != 0) {
                write_s32(rdram, pvoice + P::kUnityPitch, 1);
            }
            call(rdram, ctx, n_alLoadParam, {pvoice, VoiceParam::kSetWaveTable, read_u32(rdram, event + E::kData)});
            write_s32(rdram, pvoice + P::kPlaying, 1);
            break;
        case E::kStop:
            pull_samples(samples);
            call(rdram, ctx, n_alEnvmixerParam, {pvoice, VoiceParam::kReset, 0});
            break;
        case E::kSetPitch:
            pull_samples(samples);
            write_u32(rdram, pvoice + P::kPitchRatio, read_u32(rdram, event + E::kData));
            break;
        case E::kSetVolume:
        case E::kSetPan:
        case E::kSetEffectMix:
            pull_samples(samples);
            apply_mix_event(rdram, ctx, pvoice, event, samples);
            break;
        default:
            break;
        }
        left -= samples;
        write_u16(rdram, spare, static_cast<uint16_t>(read_s16(rdram, spare) + 2 * samples));
        const uint32_t next = read_u32(rdram, event + E::kNext);
        write_u32(rdram, pvoice + P::kFirstEvent, next);
        if (next == 0) {
            write_u32(rdram, pvoice + P::kLastEvent, 0);
        }
        call(rdram, ctx, _n_freeParam, {event});
        last_time = this_time;
    }
    pull_samples(left);
    if (read_s32(rdram, pvoice + P::kRampLength) < read_s32(rdram, pvoice + P::kElapsed)) {
        write_s32(rdram, pvoice + P::kElapsed, read_s32(rdram, pvoice + P::kRampLength));
    }
    set_v0(ctx, ptr);
}

// Pulls count samples (0 or a whole sub-frame) of a playing voice through the resampler and
// emits its envelope commands: fresh targets and steps after a change, else the running ramp.
GAME_FUNCTION(0x80013D10, _pullSubFrame_00014910) {
    const uint32_t pvoice = a0(ctx);
    const uint32_t res_out = a1(ctx);
    const auto count = static_cast<int32_t>(a3(ctx));
    uint32_t ptr = stack_arg(rdram, ctx, 16);

    if (count == 0 || read_s32(rdram, pvoice + P::kPlaying) != 1) {
        set_v0(ctx, ptr);
        return;
    }
    ptr = call(rdram, ctx, n_alResamplePull, {pvoice, res_out, ptr});
    const uint32_t state = call(rdram, ctx, osVirtualToPhysical_mivora, {read_u32(rdram, pvoice + P::kEnvelopeState)});
    if (read_s32(rdram, pvoice + P::kRecalculate) != 0) {
        write_s32(rdram, pvoice + P::kRecalculate, 0);
        const int32_t ramp = read_s32(rdram, pvoice + P::kRampLength);
        const int16_t left = left_target(rdram, pvoice);
        set_half(rdram, pvoice, P::kLeftTarget, left);
        set_half(rdram, pvoice, P::kLeftStep,
                 ramp_step(rdram, ctx, half(rdram, pvoice, P::kCurrentLeft), left, ramp, pvoice + P::kLeftStepFraction));
        const int16_t right = right_target(rdram, pvoice);
        set_half(rdram, pvoice, P::kRightTarget, right);
        set_half(rdram, pvoice, P::kRightStep,
                 ramp_step(rdram, ctx, half(rdram, pvoice, P::kCurrentRight), right, ramp, pvoice + P::kRightStepFraction));

        const auto step_word = [&](uint32_t step, uint32_t fraction) {
            return (static_cast<uint32_t>(read_u16(rdram, pvoice + step)) << 16) | read_u16(rdram, pvoice + fraction);
        };
        ptr = C::emit(rdram, ptr, C::kSetGain + static_cast<uint16_t>(left), step_word(P::kLeftStep, P::kLeftStepFraction));
        ptr = C::emit(rdram, ptr, C::kSetGain + 0x60000 + read_u16(rdram, pvoice + P::kCurrentLeft),
                      step_word(P::kDryGain, P::kWetGain));
        ptr = C::emit(rdram, ptr, C::kSetGain + 0x40000 + static_cast<uint16_t>(right), step_word(P::kRightStep, P::kRightStepFraction));
        ptr = C::emit(rdram, ptr, C::kEnvMix + 0x10000 + read_u16(rdram, pvoice + P::kCurrentRight), state);
    } else {
        ptr = C::emit(rdram, ptr, C::kEnvMix, state);
    }
    write_u16(rdram, res_out, static_cast<uint16_t>(read_s16(rdram, res_out) + kSubFrameBytes));
    write_s32(rdram, pvoice + P::kElapsed, read_s32(rdram, pvoice + P::kElapsed) + kSubFrameSamples);
    set_v0(ctx, ptr);
}

// The per-8-sample step (integer and 16-bit fraction) that takes a volume to its target over
// count samples, computed with the game's constants; a count of 0 jumps at once.
GAME_FUNCTION(0x80013F30, _getRate_00014B30) {
    double volume = ctx->f12.d;
    double target = ctx->f14.d;
    const auto count = static_cast<int32_t>(stack_arg(rdram, ctx, 16));
    const uint32_t fraction_address = stack_arg(rdram, ctx, 20);

    if (count == 0) {
        const bool up = target >= volume;
        write_u16(rdram, fraction_address, up ? 0xFFFF : 0);
        set_v0(ctx, up ? 0x7FFF : 0);
        return;
    }
    const double one = mivora::read_f64(rdram, kRateOne);
    if (target < one) {
        target = one;
    }
    const double inverse = one / static_cast<double>(count);
    if (volume <= 0.0) {
        volume = one;
    }
    const double a = (target - volume) * inverse * mivora::read_f64(rdram, kRateScale);
    const int32_t whole = trunc_w(a);
    double f = a - static_cast<double>(static_cast<int16_t>(whole)) + one;
    const int32_t carry = trunc_w(f);
    f = (f - static_cast<double>(static_cast<int16_t>(carry))) * mivora::read_f64(rdram, kRateFractionScale);
    const double wrap = mivora::read_f64(rdram, kRateFractionWrap);
    write_u16(rdram, fraction_address, static_cast<uint16_t>(f >= wrap ? trunc_w(f - wrap) : trunc_w(f)));
    set_v0(ctx, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(whole - 1 + carry))));
}

// Where a ramp stands after `elapsed` samples: one step per whole 8 samples.
GAME_FUNCTION(0x80014070, _getVol_00014C70) {
    const auto volume = static_cast<int16_t>(a0(ctx));
    const auto elapsed = static_cast<int32_t>(a1(ctx));
    const auto step = static_cast<int16_t>(a2(ctx));
    const auto fraction = static_cast<uint16_t>(a3(ctx));

    const int32_t steps = elapsed >> 3;
    int32_t result = volume;
    if (steps != 0) {
        result = static_cast<int16_t>(volume + steps * step + ((steps * fraction) >> 16));
    }
    set_v0(ctx, static_cast<uint32_t>(result));
}
