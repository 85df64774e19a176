// The delay-line effect (reverb and chorus) on the aux bus: the voices' wet mix, folded to
// mono, enters a ring in console memory, and a chain of sections reads taps behind the input,
// mixes them with feed-forward and feedback gains, optionally filters and pitch-modulates the
// output tap, and adds the result to the aux buses. Everything is audio commands.
#include <utility>

#include "audio_commands.h"
#include "quorix_game/audio.h"
#include "quorix_game/console_float.h"
#include "quorix_game/sdk.h"

namespace quorix::game {
namespace {

namespace C = audio_commands;
namespace R = ReverbEffect;
namespace S = DelaySection;

// The game's constants (f64): the chorus's unity ratio, the modulation's wrap point, wrap step
// and triangle offset, and the filter's coefficient scale.
constexpr uint32_t kChorusUnity = kChorusUnityRatio;
constexpr uint32_t kModWrapAt = 0x80000AE8, kModWrapStep = 0x80000AF0, kModOffset = 0x80000AF8;
constexpr uint32_t kFilterScale = 0x80000A60;

constexpr uint32_t kAuxLeft = 0x7C0, kAuxRight = 0x930, kModulatedTap = 0x2E0;
constexpr uint32_t kSectionBufferA = 0, kSectionBufferB = kSubFrameBytes;
// Fold to mono: aux left keeps 0.7071 of itself (gain -0.2929 on top) and gains 0.7071 of the right.
constexpr uint32_t kFoldLeft = 0xDA83, kFoldRight = 0x5A82;
constexpr uint32_t kAuxLeftIntoItself = 0x07C007C0, kAuxRightIntoLeft = 0x093007C0;
constexpr uint32_t kAuxRightToLeft = 0x07C00170;
constexpr float kPitchOne = 32768.0f;

uint32_t effect_of_aux_bus(const uint8_t* rdram) {
    return read_u32(rdram, read_u32(rdram, read_u32(rdram, SynthDriver::kAddressWord) + SynthDriver::kAuxBus) + AuxBus::kEffect);
}
uint32_t physical(uint8_t* rdram, mivora_context* ctx, uint32_t address) {
    return call(rdram, ctx, osVirtualToPhysical_mivora, {address});
}
uint32_t mix(uint8_t* rdram, uint32_t ptr, int16_t gain, uint32_t from, uint32_t to) {
    return C::emit(rdram, ptr, C::kMix | static_cast<uint16_t>(gain), (from << 16) | to);
}
uint32_t load(uint8_t* rdram, mivora_context* ctx, uint32_t fx, uint32_t pos, uint32_t buffer, int32_t count, uint32_t ptr) {
    return call_with_stack(rdram, ctx, _n_loadBuffer, {fx, pos, buffer, static_cast<uint32_t>(count), ptr});
}
uint32_t save(uint8_t* rdram, mivora_context* ctx, uint32_t fx, uint32_t pos, uint32_t buffer, uint32_t ptr) {
    return call(rdram, ctx, _n_saveBuffer, {fx, pos, buffer, ptr});
}

// A transfer between the ring and dmem of `count` samples from `pos`, split in two at the end
// of the ring. Taps behind the base are brought into the ring once.
uint32_t ring_transfer(uint8_t* rdram, mivora_context* ctx, uint32_t command, uint32_t fx, uint32_t pos, uint32_t buffer,
                       int32_t count, uint32_t ptr) {
    const uint32_t base = read_u32(rdram, fx + R::kBase);
    const uint32_t ring = 2 * static_cast<uint32_t>(read_s32(rdram, fx + R::kLength));
    const uint32_t end = base + ring;
    if (pos < base) {
        pos += ring;
    }
    const uint32_t stop = pos + 2 * static_cast<uint32_t>(count);
    if (stop > end) {
        ptr = C::emit(rdram, ptr, command | (((end - pos) & 0xFFE) << 12) | (buffer & 0xFFF), physical(rdram, ctx, pos));
        return C::emit(rdram, ptr, command | ((((stop - end) >> 1) & 0x7FF) << 13) | ((buffer + ((end - pos) & ~1u)) & 0xFFF),
                       physical(rdram, ctx, base));
    }
    return C::emit(rdram, ptr, command | ((static_cast<uint32_t>(count) & 0x7FF) << 13) | (buffer & 0xFFF),
                   physical(rdram, ctx, pos));
}

} // namespace

const uint32_t kFxPullAddress = 0x80012690;

} // namespace quorix::game

using namespace quorix::game;

// The main bus's source when the synthesizer has an effect: the voices through the aux bus,
// then the effect's sections, leaving the mono wet output in both aux buses.
GAME_FUNCTION(0x80012690, n_alFxPull) {
    const int64_t time = static_cast<int64_t>(mivora::arg_u64(ctx->r4, ctx->r5));
    uint32_t ptr = a2(ctx);

    ptr = call(rdram, ctx, n_alAuxBusPull, {static_cast<uint32_t>(static_cast<uint64_t>(time) >> 32), static_cast<uint32_t>(time), ptr});
    const uint32_t fx = effect_of_aux_bus(rdram);
    ptr = C::emit(rdram, ptr, C::kMix | kFoldLeft, kAuxLeftIntoItself);
    ptr = C::emit(rdram, ptr, C::kMix | kFoldRight, kAuxRightIntoLeft);
    const uint32_t input = read_u32(rdram, fx + R::kInput);
    ptr = save(rdram, ctx, fx, input, kAuxLeft, ptr);
    ptr = C::emit(rdram, ptr, C::kZero | kAuxRight, static_cast<uint32_t>(kSubFrameBytes));

    uint32_t b1 = kSectionBufferA, b2 = kSectionBufferB;
    uint32_t previous_out = 0;
    for (uint32_t i = 0; i < read_u8(rdram, fx + R::kSectionCount); i++) {
        const uint32_t d = read_u32(rdram, fx + R::kSections) + S::kSize * i;
        const uint32_t in = input - 2 * read_u32(rdram, d + S::kInputTap);
        const uint32_t out = input - 2 * read_u32(rdram, d + S::kOutputTap);
        // The section before left this tap in its output buffer already.
        if (in == previous_out) {
            std::swap(b1, b2);
        } else {
            ptr = load(rdram, ctx, fx, in, b1, kSubFrameSamples, ptr);
        }
        ptr = call(rdram, ctx, _n_loadOutputBuffer, {fx, d, b2, ptr});
        const uint32_t filter = read_u32(rdram, d + S::kFilter);
        const uint32_t chorus = read_u32(rdram, d + S::kChorus);
        if (const int16_t gain = read_s16(rdram, d + S::kFeedForward); gain != 0) {
            ptr = mix(rdram, ptr, gain, b1, b2);
            if (filter == 0 && chorus == 0) {
                ptr = save(rdram, ctx, fx, out, b2, ptr);
            }
        }
        if (const int16_t gain = read_s16(rdram, d + S::kFeedback); gain != 0) {
            ptr = mix(rdram, ptr, gain, b2, b1);
            ptr = save(rdram, ctx, fx, in, b1, ptr);
        }
        if (filter != 0) {
            ptr = call(rdram, ctx, _n_filterBuffer, {filter, b2, ptr});
        }
        if (chorus == 0) {
            ptr = save(rdram, ctx, fx, out, b2, ptr);
        }
        if (const int16_t gain = read_s16(rdram, d + S::kOutputGain); gain != 0) {
            ptr = mix(rdram, ptr, gain, b2, kAuxRight);
        }
        previous_out = out;
    }

    const uint32_t base = read_u32(rdram, fx + R::kBase);
    const uint32_t ring = 2 * static_cast<uint32_t>(read_s32(rdram, fx + R::kLength));
    uint32_t next = input + static_cast<uint32_t>(kSubFrameBytes);
    if (next > base + ring) {
        next -= ring;
    }
    write_u32(rdram, fx + R::kInput, next);
    ptr = C::emit(rdram, ptr, C::kCopy | kAuxRight, kAuxRightToLeft);
    set_v0(ctx, ptr);
}

// Loads `count` samples of the ring from pos into a dmem buffer.
GAME_FUNCTION_UNPLACED(_n_loadBuffer) {
    const uint32_t fx = a0(ctx);
    const uint32_t pos = a1(ctx);
    const uint32_t buffer = a2(ctx);
    const auto count = static_cast<int32_t>(a3(ctx));
    const uint32_t ptr = stack_arg(rdram, ctx, 16);
    set_v0(ctx, ring_transfer(rdram, ctx, C::kDmaIn, fx, pos, buffer, count, ptr));
}

// Writes one sub-frame of a dmem buffer into the ring at pos.
GAME_FUNCTION_UNPLACED(_n_saveBuffer) {
    const uint32_t fx = a0(ctx);
    const uint32_t pos = a1(ctx);
    const uint32_t buffer = a2(ctx);
    const uint32_t ptr = a3(ctx);
    set_v0(ctx, ring_transfer(rdram, ctx, C::kDmaOut, fx, pos, buffer, kSubFrameSamples, ptr));
}

// Loads a section's output tap into a buffer; a modulated (chorus) section reads around its
// drifting tap and resamples it by the modulation's pitch change.
GAME_FUNCTION_UNPLACED(_n_loadOutputBuffer) {
    const uint32_t fx = a0(ctx);
    const uint32_t d = a1(ctx);
    const uint32_t buffer = a2(ctx);
    uint32_t ptr = a3(ctx);

    const uint32_t input = read_u32(rdram, fx + R::kInput);
    const uint32_t output_tap = read_u32(rdram, d + S::kOutputTap);
    const uint32_t chorus = read_u32(rdram, d + S::kChorus);
    if (chorus == 0) {
        set_v0(ctx, load(rdram, ctx, fx, input - 2 * output_tap, buffer, kSubFrameSamples, ptr));
        return;
    }
    call(rdram, ctx, _doModFunc, {d, static_cast<uint32_t>(kSubFrameSamples)});
    const float offset = f0(ctx);
    const auto span = static_cast<int32_t>(output_tap - read_u32(rdram, d + S::kInputTap));
    const float change = static_cast<float>(trunc_w(offset / static_cast<float>(span) * kPitchOne)) / kPitchOne;
    const double ratio = mivora::read_f64(rdram, kChorusUnity) - static_cast<double>(change);
    const float wanted = static_cast<float>(kSubFrameSamples) * static_cast<float>(ratio) +
                         read_f32(rdram, chorus + ChorusResampler::kPosition);
    const int32_t samples = trunc_w(wanted);
    write_f32(rdram, chorus + ChorusResampler::kPosition, wanted - static_cast<float>(samples));

    const int32_t drift = read_s32(rdram, d + S::kModOffset);
    const uint32_t pos = input + 2 * (static_cast<uint32_t>(drift) - output_tap);
    const uint32_t a = pos & 6;
    ptr = load(rdram, ctx, fx, pos - a, kModulatedTap, samples + static_cast<int32_t>(a / 2), ptr);
    const uint32_t first = read_u32(rdram, chorus + ChorusResampler::kFirst);
    const uint32_t pitch = static_cast<uint32_t>(trunc_w(ratio * 32768.0)) & 0xFFFF;
    ptr = C::emit(rdram, ptr, C::kResample | (physical(rdram, ctx, read_u32(rdram, chorus + ChorusResampler::kState)) & 0xFFFFFF),
                  (first << 30) | (pitch << 14) | ((kModulatedTap | a) << 2) | ((buffer >> 8) & 3));
    write_s32(rdram, chorus + ChorusResampler::kFirst, 0);
    write_s32(rdram, d + S::kModOffset, drift + samples - kSubFrameSamples);
    set_v0(ctx, ptr);
}

// The low-pass filter of a section: its coefficients into the table area, then the pole-filter
// command (which the microcode consumes without a routine).
GAME_FUNCTION_UNPLACED(_n_filterBuffer) {
    const uint32_t lp = a0(ctx);
    const uint32_t buffer = a1(ctx);
    uint32_t ptr = a2(ctx);

    ptr = C::emit(rdram, ptr, C::kLoadTable | 32, physical(rdram, ctx, lp + LowPassFilter::kCoefficients));
    const uint32_t first = read_u32(rdram, lp + LowPassFilter::kFirst) & 0xFF;
    ptr = C::emit(rdram, ptr, 0x0E000000 | (first << 16) | read_u16(rdram, lp + LowPassFilter::kGain),
                  (((buffer >> 8) & 0xFF) << 24) | (physical(rdram, ctx, read_u32(rdram, lp + LowPassFilter::kState)) & 0xFFFFFF));
    write_s32(rdram, lp + LowPassFilter::kFirst, 0);
    set_v0(ctx, ptr);
}

// Advances a section's modulation by `count` samples: a sawtooth wrapping at the game's bound,
// whose magnitude, shifted and scaled by the depth, is the tap offset in samples.
GAME_FUNCTION_UNPLACED(_doModFunc) {
    const uint32_t d = a0(ctx);
    const auto count = static_cast<int32_t>(a1(ctx));

    float value = read_f32(rdram, d + S::kModValue) + read_f32(rdram, d + S::kModIncrement) * static_cast<float>(count);
    if (static_cast<double>(value) > mivora::read_f64(rdram, kModWrapAt)) {
        value = static_cast<float>(static_cast<double>(value) - mivora::read_f64(rdram, kModWrapStep));
    }
    write_f32(rdram, d + S::kModValue, value);
    const double magnitude = value < 0.0f ? -static_cast<double>(value) : static_cast<double>(value);
    set_f0(ctx, static_cast<float>(magnitude - mivora::read_f64(rdram, kModOffset)) * read_f32(rdram, d + S::kModDepth));
}

// Derives a low-pass filter's gain and coefficients from its cut-off.
GAME_FUNCTION_UNPLACED(_init_lpfilter) {
    const uint32_t lp = a0(ctx);

    const int32_t g = read_s16(rdram, lp + LowPassFilter::kCutOff) >> 1;
    write_u16(rdram, lp + LowPassFilter::kGain, static_cast<uint16_t>(0x4000 - g));
    write_s32(rdram, lp + LowPassFilter::kFirst, 1);
    const uint32_t coefficients = lp + LowPassFilter::kCoefficients;
    for (uint32_t k = 0; k < 8; k++) {
        write_u16(rdram, coefficients + 2 * k, 0);
    }
    write_u16(rdram, coefficients + 16, static_cast<uint16_t>(g));
    const double scale = mivora::read_f64(rdram, kFilterScale);
    const double a = static_cast<double>(g) / scale;
    double power = a;
    for (uint32_t k = 1; k < 8; k++) {
        power *= a;
        write_u16(rdram, coefficients + 16 + 2 * k, static_cast<uint16_t>(static_cast<int16_t>(trunc_w(scale * power))));
    }
}
