// The standard synthesizer's delay-line effect (nothing in the game starts it): the live
// effect's sections on blocks of up to 160 samples, in standard commands with set-buffer
// commands naming their buffers. It shares the modulation and the filter set-up with the live
// effect.
#include <utility>

#include "audio_commands.h"
#include "standard_chain_private.h"
#include "quorix_game/console_float.h"
#include "quorix_game/sdk.h"

namespace quorix::game {
namespace {

namespace C = audio_commands;
namespace S = audio_commands::standard;
namespace R = ReverbEffect;
namespace D = DelaySection;

// Fold to mono: aux left keeps 0.7071 of itself (gain -0.2929 on top) and gains 0.7071 of the right.
constexpr uint32_t kFoldLeft = 0xDA83, kFoldRight = 0x5A82;
constexpr uint32_t kSectionBufferA = S::kDecoderIn, kSectionBufferB = S::kDecoderOut, kModulatedTap = S::kScratch;
constexpr float kPitchOne = 32768.0f;

uint32_t physical(uint8_t* rdram, mivora_context* ctx, uint32_t address) {
    return call(rdram, ctx, osVirtualToPhysical_mivora, {address});
}
uint32_t mix(uint8_t* rdram, uint32_t ptr, int16_t gain, uint32_t from, uint32_t to) {
    return C::emit(rdram, ptr, S::kMix | static_cast<uint16_t>(gain), from << 16 | to);
}
uint32_t ring(uint8_t* rdram, mivora_context* ctx, mivora_func_t* routine, uint32_t fx, uint32_t pos, uint32_t buffer,
              int32_t count, uint32_t ptr) {
    return call_with_stack(rdram, ctx, routine, {fx, pos, buffer, static_cast<uint32_t>(count), ptr});
}

// A transfer between the ring and dmem of `count` samples from `pos`, split in two at the end
// of the ring: the set-buffer names the dmem side (the input of a load, the output of a save).
uint32_t ring_transfer(uint8_t* rdram, mivora_context* ctx, bool to_ring, uint32_t fx, uint32_t pos, uint32_t buffer,
                       int32_t count, uint32_t ptr) {
    const uint32_t base = read_u32(rdram, fx + R::kBase);
    const uint32_t ring_bytes = 2 * static_cast<uint32_t>(read_s32(rdram, fx + R::kLength));
    const uint32_t end = base + ring_bytes;
    if (pos < base) {
        pos += ring_bytes;
    }
    const auto piece = [&](uint32_t dmem, uint32_t bytes, uint32_t address) {
        ptr = to_ring ? C::set_buffer(rdram, ptr, 0, 0, dmem, bytes) : C::set_buffer(rdram, ptr, 0, dmem, 0, bytes);
        ptr = C::emit(rdram, ptr, to_ring ? S::kSaveBuffer : S::kLoadBuffer, physical(rdram, ctx, address));
    };
    const uint32_t bytes = 2 * static_cast<uint32_t>(count);
    if (pos + bytes > end) {
        const uint32_t first = (end - pos) & ~1u;
        piece(buffer, first, pos);
        piece(buffer + first, bytes - first, base);
    } else {
        piece(buffer, bytes, pos);
    }
    return ptr;
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
namespace C = quorix::game::audio_commands;
namespace S = quorix::game::audio_commands::standard;
namespace R = quorix::game::ReverbEffect;
namespace D = quorix::game::DelaySection;

// The effect as a filter: pulls its source (the aux bus with the voices' wet mix), folds it to
// mono into the ring, runs the sections into aux right and copies the wet output to aux left.
GAME_FUNCTION_UNPLACED(alFxPull) {
    const uint32_t fx = a0(ctx), out_offset = a1(ctx);
    const auto count = static_cast<int32_t>(a2(ctx));
    const auto time = static_cast<int32_t>(a3(ctx));
    uint32_t ptr = stack_arg(rdram, ctx, 16);
    const int32_t n = count > StandardDriver::kSubFrameSamples ? StandardDriver::kSubFrameSamples : count;
    const auto bytes = static_cast<uint32_t>(2 * n);

    ptr = standard_chain::pull(rdram, ctx, read_u32(rdram, fx + AudioFilter::kSource), out_offset, n, time, ptr);
    ptr = C::set_buffer(rdram, ptr, 0, 0, 0, bytes);
    ptr = mix(rdram, ptr, static_cast<int16_t>(kFoldLeft), S::kAuxLeft, S::kAuxLeft);
    ptr = mix(rdram, ptr, static_cast<int16_t>(kFoldRight), S::kAuxRight, S::kAuxLeft);
    const uint32_t input = read_u32(rdram, fx + R::kInput);
    ptr = ring(rdram, ctx, _saveBuffer, fx, input, S::kAuxLeft, n, ptr);
    ptr = C::emit(rdram, ptr, S::kClear | S::kAuxRight, bytes);

    uint32_t b1 = kSectionBufferA, b2 = kSectionBufferB;
    uint32_t previous_out = 0;
    for (uint32_t i = 0; i < read_u8(rdram, fx + R::kSectionCount); i++) {
        const uint32_t d = read_u32(rdram, fx + R::kSections) + D::kSize * i;
        const uint32_t in = input - 2 * read_u32(rdram, d + D::kInputTap);
        const uint32_t out = input - 2 * read_u32(rdram, d + D::kOutputTap);
        if (in == previous_out) {
            std::swap(b1, b2);
        } else {
            ptr = ring(rdram, ctx, _loadBuffer, fx, in, b1, n, ptr);
        }
        ptr = call_with_stack(rdram, ctx, _loadOutputBuffer, {fx, d, b2, static_cast<uint32_t>(n), ptr});
        const uint32_t filter = read_u32(rdram, d + D::kFilter);
        const uint32_t chorus = read_u32(rdram, d + D::kChorus);
        ptr = C::set_buffer(rdram, ptr, 0, 0, 0, bytes);
        if (const int16_t gain = read_s16(rdram, d + D::kFeedForward); gain != 0) {
            ptr = mix(rdram, ptr, gain, b1, b2);
            if (filter == 0 && chorus == 0) {
                ptr = ring(rdram, ctx, _saveBuffer, fx, out, b2, n, ptr);
            }
        }
        if (const int16_t gain = read_s16(rdram, d + D::kFeedback); gain != 0) {
            ptr = C::set_buffer(rdram, ptr, 0, 0, 0, bytes);
            ptr = mix(rdram, ptr, gain, b2, b1);
            ptr = ring(rdram, ctx, _saveBuffer, fx, in, b1, n, ptr);
        }
        if (filter != 0) {
            ptr = call(rdram, ctx, _filterBuffer, {filter, b2, static_cast<uint32_t>(n), ptr});
        }
        if (chorus == 0) {
            ptr = ring(rdram, ctx, _saveBuffer, fx, out, b2, n, ptr);
        }
        if (const int16_t gain = read_s16(rdram, d + D::kOutputGain); gain != 0) {
            ptr = C::set_buffer(rdram, ptr, 0, 0, 0, bytes);
            ptr = mix(rdram, ptr, gain, b2, S::kAuxRight);
        }
        previous_out = out;
    }

    const uint32_t base = read_u32(rdram, fx + R::kBase);
    const uint32_t ring_bytes = 2 * static_cast<uint32_t>(read_s32(rdram, fx + R::kLength));
    uint32_t next = input + bytes;
    if (next > base + ring_bytes) {
        next -= ring_bytes;
    }
    write_u32(rdram, fx + R::kInput, next);
    ptr = C::emit(rdram, ptr, S::kMove | S::kAuxRight, S::kAuxLeft << 16 | bytes);
    set_v0(ctx, ptr);
}

// Loads `count` samples of the ring from pos into a dmem buffer.
GAME_FUNCTION_UNPLACED(_loadBuffer) {
    set_v0(ctx, ring_transfer(rdram, ctx, false, a0(ctx), a1(ctx), a2(ctx), static_cast<int32_t>(a3(ctx)), stack_arg(rdram, ctx, 16)));
}

// Writes `count` samples of a dmem buffer into the ring at pos.
GAME_FUNCTION_UNPLACED(_saveBuffer) {
    set_v0(ctx, ring_transfer(rdram, ctx, true, a0(ctx), a1(ctx), a2(ctx), static_cast<int32_t>(a3(ctx)), stack_arg(rdram, ctx, 16)));
}

// Loads a section's output tap (`count` samples) into a buffer; a modulated section reads
// around its drifting tap and resamples it by the modulation's pitch change.
GAME_FUNCTION_UNPLACED(_loadOutputBuffer) {
    const uint32_t fx = a0(ctx), d = a1(ctx), buffer = a2(ctx);
    const auto count = static_cast<int32_t>(a3(ctx));
    uint32_t ptr = stack_arg(rdram, ctx, 16);
    const uint32_t input = read_u32(rdram, fx + R::kInput);
    const uint32_t output_tap = read_u32(rdram, d + D::kOutputTap);
    const uint32_t chorus = read_u32(rdram, d + D::kChorus);
    if (chorus == 0) {
        set_v0(ctx, ring(rdram, ctx, _loadBuffer, fx, input - 2 * output_tap, buffer, count, ptr));
        return;
    }
    call(rdram, ctx, _doModFunc, {d, static_cast<uint32_t>(count)});
    const float offset = f0(ctx);
    const auto span = static_cast<int32_t>(output_tap - read_u32(rdram, d + D::kInputTap));
    const float change = static_cast<float>(trunc_w(offset / static_cast<float>(span) * kPitchOne)) / kPitchOne;
    const double ratio = read_f64(rdram, kChorusUnityRatio) - static_cast<double>(change);
    const float wanted = static_cast<float>(count) * static_cast<float>(ratio) + read_f32(rdram, chorus + ChorusResampler::kPosition);
    const int32_t samples = trunc_w(wanted);
    write_f32(rdram, chorus + ChorusResampler::kPosition, wanted - static_cast<float>(samples));
    const int32_t drift = read_s32(rdram, d + D::kModOffset);
    const uint32_t pos = input + 2 * (static_cast<uint32_t>(drift) - output_tap);
    const uint32_t a = pos & 6;
    ptr = ring(rdram, ctx, _loadBuffer, fx, pos - a, kModulatedTap, samples + static_cast<int32_t>(a / 2), ptr);
    ptr = C::set_buffer(rdram, ptr, 0, kModulatedTap + a, buffer, static_cast<uint32_t>(2 * count));
    const uint32_t first = read_u32(rdram, chorus + ChorusResampler::kFirst) != 0 ? S::kInit : 0;
    const uint32_t pitch = static_cast<uint32_t>(trunc_w(ratio * 32768.0)) & 0xFFFF;
    ptr = C::emit(rdram, ptr, S::kResample | first << 16 | pitch,
                  physical(rdram, ctx, read_u32(rdram, chorus + ChorusResampler::kState)));
    write_s32(rdram, chorus + ChorusResampler::kFirst, 0);
    write_s32(rdram, d + D::kModOffset, drift + samples - count);
    set_v0(ctx, ptr);
}

// A section's low-pass filter over `count` samples of a buffer: its coefficients loaded, then
// the pole-filter command on the buffer in place.
GAME_FUNCTION_UNPLACED(_filterBuffer) {
    const uint32_t lp = a0(ctx), buffer = a1(ctx);
    const auto count = static_cast<int32_t>(a2(ctx));
    uint32_t ptr = a3(ctx);
    ptr = C::emit(rdram, ptr, S::kLoadAdpcm | 32, physical(rdram, ctx, lp + LowPassFilter::kCoefficients));
    ptr = C::set_buffer(rdram, ptr, 0, buffer, buffer, static_cast<uint32_t>(2 * count));
    const uint32_t first = read_u32(rdram, lp + LowPassFilter::kFirst) != 0 ? S::kInit : 0;
    ptr = C::emit(rdram, ptr, S::kPoleFilter | first << 16 | read_u16(rdram, lp + LowPassFilter::kGain),
                  physical(rdram, ctx, read_u32(rdram, lp + LowPassFilter::kState)));
    write_s32(rdram, lp + LowPassFilter::kFirst, 0);
    set_v0(ctx, ptr);
}
