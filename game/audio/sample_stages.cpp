// The sample stages of a physical voice: the resampler, which turns the pitch ratio into a
// count of input samples and a resample command, and the ADPCM decoder, which fetches the
// compressed data through the music library's DMA routine, follows the wave's loop and fills
// with silence past its end; and the decoder's wave-table parameters.
#include "audio_commands.h"
#include "quorix_game/audio.h"
#include "quorix_game/console_float.h"
#include "quorix_game/sdk.h"

namespace quorix::game {
namespace {

namespace C = audio_commands;
namespace P = PhysicalVoice;
namespace W = WaveRecord;

// The resampler's ratio limit, and what a ratio above it becomes.
constexpr uint32_t kRatioLimit = kResampleRatioLimit;
constexpr uint32_t kClampedRatioBits = 0x3FFFFEB0; // 1.99996
constexpr float kPitchOne = 32768.0f;              // the microcode's 1.15 pitch
// Where the decoder starts writing its samples in the microcode's buffers.
constexpr int32_t kDecodeOffset = kSubFrameBytes;
// Each compressed frame decodes to 16 samples, and frames_for's shift by 4 relies on this value:
// 17 samples give (17 + 15) >> 4 = 2 frames.
constexpr int32_t kFrameSamples = 16;
// Keeps the low 29 bits of an address before it goes into a command word (the codebook and
// loop-state addresses).
constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;
// _decodeChunk flags.
constexpr uint32_t kLoopFlag = 2;

// Type byte of an uncompressed wave: n_alLoadParam takes its loop but reads no codebook and does
// not trim its length.
constexpr uint8_t kTypeRaw = 1;
// Bytes copied from a loop record's state into the voice's loop-state buffer when an ADPCM wave
// with a loop is set.
constexpr uint32_t kLoopStateBytes = 32;
// Compressed bytes per 16-sample frame; a wave's length is trimmed to a multiple of it, for
// example 100 becomes 99.
constexpr int32_t kFrameBytes = 9;
// Codebook bytes per order and predictor: 8 coefficients of 2 bytes.
constexpr int32_t kBookBytesPerEntry = 16;

// Copies start, end and count from the loop record, or zeroes all three when the wave has none, so
// a voice does not keep the previous wave's loop.
void copy_loop(uint8_t* rdram, uint32_t pvoice, uint32_t loop) {
    if (loop != 0) {
        write_u32(rdram, pvoice + P::kLoopStart, read_u32(rdram, loop + LoopRecord::kStart));
        write_u32(rdram, pvoice + P::kLoopEnd, read_u32(rdram, loop + LoopRecord::kEnd));
        write_s32(rdram, pvoice + P::kLoopCount, read_s32(rdram, loop + LoopRecord::kCount));
    } else {
        write_u32(rdram, pvoice + P::kLoopStart, 0);
        write_u32(rdram, pvoice + P::kLoopEnd, 0);
        write_s32(rdram, pvoice + P::kLoopCount, 0);
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Id 4 puts decoding back to the wave's first frame (and reloads a loop count); id 5 sets the
// wave table, trims an ADPCM wave's length to whole frames and takes its loop; others nothing.
GAME_FUNCTION_UNPLACED(n_alLoadParam) {
    const uint32_t pvoice = a0(ctx);
    const uint32_t id = a1(ctx);
    const uint32_t value = a2(ctx);

    if (id == VoiceParam::kReset) {
        // FirstBlock is passed to _decodeChunk as its flags and cleared there, so only the first
        // chunk after a reset carries it.
        write_s32(rdram, pvoice + P::kFirstBlock, 1);
        write_s32(rdram, pvoice + P::kConsumed, 0);
        write_u32(rdram, pvoice + P::kSample, 0);
        const uint32_t wave = read_u32(rdram, pvoice + P::kWaveTable);
        if (wave != 0) {
            write_u32(rdram, pvoice + P::kNextByte, read_u32(rdram, wave + W::kData));
            const uint8_t type = read_u8(rdram, wave + W::kType);
            const uint32_t loop = read_u32(rdram, wave + W::kLoop);
            // The loop count is reloaded only when the wave has a loop; otherwise the voice's
            // count stays as it was.
            if ((type == W::kTypeAdpcm || type == kTypeRaw) && loop != 0) {
                write_s32(rdram, pvoice + P::kLoopCount, read_s32(rdram, loop + LoopRecord::kCount));
            }
        }
    } else if (id == VoiceParam::kSetWaveTable) {
        const uint32_t wave = value;
        write_u32(rdram, pvoice + P::kWaveTable, wave);
        write_u32(rdram, pvoice + P::kSample, 0);
        write_u32(rdram, pvoice + P::kNextByte, read_u32(rdram, wave + W::kData));
        const uint8_t type = read_u8(rdram, wave + W::kType);
        const uint32_t loop = read_u32(rdram, wave + W::kLoop);
        if (type == W::kTypeAdpcm) {
            const int32_t length = read_s32(rdram, wave + W::kLength);
            // The wave record itself is rewritten; trimming an already trimmed length changes
            // nothing, so setting the same wave again is harmless.
            write_s32(rdram, wave + W::kLength, (length / kFrameBytes) * kFrameBytes);
            const uint32_t book = read_u32(rdram, wave + W::kBook);
            // Codebook size in bytes, which n_alAdpcmPull puts in its load-table command: order 2
            // with 4 predictors gives 2 * 4 * 16 = 128.
            write_s32(rdram, pvoice + P::kBookSize, read_s32(rdram, book + BookRecord::kOrder) *
                                                        read_s32(rdram, book + BookRecord::kPredictors) * kBookBytesPerEntry);
            copy_loop(rdram, pvoice, loop);
            if (loop != 0) {
                // alCopy takes source, destination and count, so the loop record's state is copied
                // into the buffer the voice points to.
                call(rdram, ctx, alCopy, {loop + LoopRecord::kState, read_u32(rdram, pvoice + P::kLoopState), kLoopStateBytes});
            }
        } else if (type == kTypeRaw) {
            copy_loop(rdram, pvoice, loop);
        }
    }
}

// Copies count bytes one by one; nothing when count is not positive.
GAME_FUNCTION_UNPLACED(alCopy) {
    const uint32_t source = a0(ctx);
    const uint32_t destination = a1(ctx);
    const auto count = static_cast<int32_t>(a2(ctx));
    for (int32_t i = 0; i < count; i++) {
        write_u8(rdram, destination + static_cast<uint32_t>(i), read_u8(rdram, source + static_cast<uint32_t>(i)));
    }
}

// One sub-frame of resampled samples for the envelope mixer at *resOut: a copy of 184 decoded
// samples at unity pitch, else the input samples the ratio needs and a resample command.
GAME_FUNCTION_UNPLACED(n_alResamplePull) {
    const uint32_t pvoice = a0(ctx);
    const uint32_t res_out = a1(ctx);
    uint32_t ptr = a2(ctx);

    // The stack slot is the 16-bit output offset that n_alAdpcmPull reads and moves to where its
    // decoded samples start.
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t decode_at = frame.at(0x18);
    write_u16(rdram, decode_at, static_cast<uint16_t>(kDecodeOffset));

    // At unity pitch nothing is resampled: one sub-frame is decoded and copied to *resOut, and the
    // ratio and resample position stay untouched.
    if (read_s32(rdram, pvoice + P::kUnityPitch) != 0) {
        ptr = call(rdram, ctx, n_alAdpcmPull, {pvoice, decode_at, static_cast<uint32_t>(kSubFrameSamples), ptr});
        const auto at = static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, decode_at)));
        ptr = C::emit(rdram, ptr, C::kCopy | (at & 0xFFFFFF),
                      (static_cast<uint32_t>(read_u16(rdram, res_out)) << 16) | static_cast<uint32_t>(kDecodeOffset));
        set_v0(ctx, ptr);
        return;
    }

    float ratio = read_f32(rdram, pvoice + P::kPitchRatio);
    // The ratio is compared as a double against the limit word; a larger one is replaced by the
    // clamped value and written back.
    if (static_cast<double>(ratio) > mivora::read_f64(rdram, kRatioLimit)) {
        ratio = bits_f32(kClampedRatioBits);
        write_f32(rdram, pvoice + P::kPitchRatio, ratio);
    }
    // The ratio in whole 1/32768 steps, kept in the voice.
    ratio = static_cast<float>(trunc_w(ratio * kPitchOne)) / kPitchOne;
    write_f32(rdram, pvoice + P::kPitchRatio, ratio);
    // The fraction left from the last sub-frame is added, so nothing drifts: ratio 1.5 over 184
    // samples with position 0.25 gives 276.25, so 276 samples are pulled and 0.25 is kept.
    const float wanted = ratio * static_cast<float>(kSubFrameSamples) + read_f32(rdram, pvoice + P::kResamplePosition);
    const int32_t samples = trunc_w(wanted);
    write_f32(rdram, pvoice + P::kResamplePosition, wanted - static_cast<float>(samples));

    ptr = call(rdram, ctx, n_alAdpcmPull, {pvoice, decode_at, static_cast<uint32_t>(samples), ptr});
    const uint32_t state = call(rdram, ctx, osVirtualToPhysical_mivora, {read_u32(rdram, pvoice + P::kResamplerState)});
    // Pitch in 1.15 format, kept to 16 bits: 1.5 gives 49152, and the clamped ratio gives 65535.
    const uint32_t pitch = static_cast<uint32_t>(trunc_w(kPitchOne * ratio)) & 0xFFFF;
    const uint32_t first = read_u32(rdram, pvoice + P::kResampleFirst);
    const auto at = static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, decode_at)));
    // The second word packs the first-call flag at bit 30, the pitch at bits 14 to 29 and the
    // decoded-sample offset, in 12 bits, at bit 2.
    ptr = C::emit(rdram, ptr, C::kResample | (state & 0xFFFFFF), (first << 30) | (pitch << 14) | ((at & 0xFFF) << 2));
    // Cleared here, so only the first resample command after it was set carries the flag.
    write_s32(rdram, pvoice + P::kResampleFirst, 0);
    set_v0(ctx, ptr);
}

// Decodes `count` samples of the voice's wave to the offset at *outPos (moved to where they
// start), following the loop as often as its count allows and filling with silence past the
// end of a wave that does not loop.
GAME_FUNCTION_UNPLACED(n_alAdpcmPull) {
    const uint32_t pvoice = a0(ctx);
    const uint32_t out_pos = a1(ctx);
    auto count = static_cast<int32_t>(a2(ctx));
    uint32_t ptr = a3(ctx);

    // A zero count emits nothing at all, not even the codebook load.
    if (count == 0) {
        set_v0(ctx, ptr);
        return;
    }
    const uint32_t wave = read_u32(rdram, pvoice + P::kWaveTable);
    ptr = C::emit(rdram, ptr, C::kLoadTable | (read_u32(rdram, pvoice + P::kBookSize) & 0xFFFFFF),
                  (read_u32(rdram, wave + W::kBook) + BookRecord::kCoefficients) & kPhysicalMask);

    const auto decode_chunk = [&](int32_t samples, int32_t bytes, int32_t out_offset, uint32_t flags) {
        ptr = call_with_stack(rdram, ctx, _decodeChunk_000183C4,
                              {ptr, pvoice, static_cast<uint32_t>(samples), static_cast<uint32_t>(bytes),
                               static_cast<uint32_t>(out_offset), 0, flags});
    };
    const auto out = [&] { return static_cast<int32_t>(read_s16(rdram, out_pos)); };
    const auto set_out = [&](int32_t v) { write_u16(rdram, out_pos, static_cast<uint16_t>(v)); };
    const auto frames_for = [](int32_t samples) { return (samples + kFrameSamples - 1) >> 4; };

    // Samples already taken from the current partial frame. With 5 used and 184 wanted: carry 11,
    // to_decode 184 + 5 - 16 = 173, frames 11, bytes 99.
    int32_t used = read_s32(rdram, pvoice + P::kConsumed);
    uint32_t position = read_u32(rdram, pvoice + P::kSample);
    const uint32_t loop_start = read_u32(rdram, pvoice + P::kLoopStart);
    const uint32_t loop_end = read_u32(rdram, pvoice + P::kLoopEnd);
    int32_t loop_count = read_s32(rdram, pvoice + P::kLoopCount);
    const uint32_t data = read_u32(rdram, wave + W::kData);

    // The loop path runs only when the request reaches past the loop end and the count is not 0. A
    // count of -1 is never decremented, so that loop repeats for as long as the voice plays.
    const bool looped = loop_end < static_cast<uint32_t>(count) + position && loop_count != 0;
    int32_t run = looped ? static_cast<int32_t>(loop_end - position) : count;
    const int32_t carry = used != 0 ? kFrameSamples - used : 0;
    int32_t to_decode = used != 0 ? run + used - kFrameSamples : run;
    if (to_decode < 0) to_decode = 0;
    int32_t frames = frames_for(to_decode);
    int32_t bytes = kFrameBytes * frames;

    if (looped) {
        decode_chunk(to_decode, bytes, out(), read_u32(rdram, pvoice + P::kFirstBlock));
        // Output begins 2 * used bytes in when a frame was part-used, else 32 bytes (16 samples)
        // in.
        set_out(out() + (used != 0 ? 2 * used : 32));
        // Decoding resumes inside the loop: loop start 100 gives 4 samples used in its frame and
        // the next byte at data + 9 * (6 + 1) = data + 63.
        used = static_cast<int32_t>(loop_start & 15);
        position = loop_start;
        uint32_t next_byte = data + kFrameBytes * ((loop_start >> 4) + 1);
        int32_t dest = out();
        // Each pass takes one loop length (or what remains of the request), decodes it past the
        // previous decode area and copies its samples to dest.
        while (run < count) {
            count -= run;
            if (loop_count != -1 && loop_count != 0) {
                loop_count--;
            }
            // Rounded down to a 32-byte boundary: dest 32 with 11 frames gives (32 + 352 + 48) &
            // ~31 = 416.
            const int32_t decode_at = (dest + 32 * frames + 48) & ~31;
            dest += 2 * run;
            const uint32_t loop_length = loop_end - loop_start;
            run = static_cast<uint32_t>(count) < loop_length ? count : static_cast<int32_t>(loop_length);
            to_decode = used + run - kFrameSamples;
            if (to_decode < 0) to_decode = 0;
            frames = frames_for(to_decode);
            bytes = kFrameBytes * frames;
            write_u32(rdram, pvoice + P::kNextByte, next_byte);
            decode_chunk(to_decode, bytes, decode_at, read_u32(rdram, pvoice + P::kFirstBlock) | kLoopFlag);
            ptr = C::emit(rdram, ptr, C::kCopy | (static_cast<uint32_t>(decode_at + 2 * used) & 0xFFFFFF),
                          (static_cast<uint32_t>(dest) << 16) | (static_cast<uint32_t>(2 * run) & 0xFFFF));
        }
        write_s32(rdram, pvoice + P::kLoopCount, loop_count);
        // position was reset to the loop start, so the stored sample position is the loop start
        // plus what the last pass took.
        write_s32(rdram, pvoice + P::kConsumed, (count + used) & 15);
        write_u32(rdram, pvoice + P::kSample, position + static_cast<uint32_t>(count));
        write_u32(rdram, pvoice + P::kNextByte, next_byte + static_cast<uint32_t>(kFrameBytes * frames));
        set_v0(ctx, ptr);
        return;
    }

    run = kFrameSamples * frames;
    const uint32_t next_byte = read_u32(rdram, pvoice + P::kNextByte);
    // Computed in 64 bits, so a next byte near the top of the address space cannot wrap: the
    // result is the number of bytes this run would read past the wave's end.
    const int64_t past_end = static_cast<int64_t>(next_byte) + bytes -
                             (static_cast<int64_t>(data) + read_s32(rdram, wave + W::kLength));
    const int32_t excess = past_end > 0 ? static_cast<int32_t>(past_end) : 0;
    // Each whole frame past the end becomes 16 silent samples, but never more than the run plus
    // the carry: an excess of 20 bytes gives 2 frames, so 32 samples.
    int32_t silence = kFrameSamples * (excess / kFrameBytes);
    if (silence > carry + run) silence = carry + run;

    // If silence covers the whole request (counting only whole frames), nothing is decoded and
    // only the next byte advances; otherwise the frames before the end are decoded and the tail is
    // zeroed.
    if (silence - (silence & 15) < count) {
        decode_chunk(run - silence, bytes - excess, out(), read_u32(rdram, pvoice + P::kFirstBlock));
        set_out(out() + (used != 0 ? 2 * used : 32));
        write_u32(rdram, pvoice + P::kSample, position + static_cast<uint32_t>(count));
        used = (count + used) & 15;
        write_u32(rdram, pvoice + P::kNextByte, next_byte + static_cast<uint32_t>(kFrameBytes * frames));
        if (silence != 0) {
            used = 0;
            // The zeroing starts right after the decoded samples, at byte 2 * (carry + run -
            // silence) from the output offset.
            ptr = C::emit(rdram, ptr, C::kZero | (static_cast<uint32_t>(out() + 2 * (carry + run - silence)) & 0xFFFFFF),
                          static_cast<uint32_t>(2 * silence));
        }
    } else {
        used = 0;
        write_u32(rdram, pvoice + P::kNextByte, next_byte + static_cast<uint32_t>(kFrameBytes * frames));
        if (silence != 0) {
            ptr = C::emit(rdram, ptr, C::kZero | (static_cast<uint32_t>(out()) & 0xFFFFFF), static_cast<uint32_t>(2 * silence));
        }
    }
    write_s32(rdram, pvoice + P::kConsumed, used);
    set_v0(ctx, ptr);
}

// One run of frames: the transfer of its compressed bytes (whole 8-byte units from the boundary
// below them), the loop state for a loop pass, and the decode command.
GAME_FUNCTION(0x800177C4, _decodeChunk_000183C4) {
    uint32_t ptr = a0(ctx);
    const uint32_t pvoice = a1(ctx);
    const auto samples = static_cast<int32_t>(a2(ctx));
    const auto bytes = static_cast<int32_t>(a3(ctx));
    const auto out_offset = static_cast<int16_t>(stack_arg(rdram, ctx, 16));
    const uint32_t in_offset = stack_arg(rdram, ctx, 20);
    const uint32_t flags = stack_arg(rdram, ctx, 24);

    uint32_t align = 0;
    // With no bytes to read there is no transfer and align stays 0.
    if (bytes > 0) {
        // The voice's DMA routine returns the address where its bytes now lie (the music library's
        // cache buffer, or the sample address itself).
        const uint32_t address = call_address(rdram, ctx, read_u32(rdram, pvoice + P::kDmaRoutine),
                                              {read_u32(rdram, pvoice + P::kNextByte), static_cast<uint32_t>(bytes),
                                               read_u32(rdram, pvoice + P::kDmaState)});
        align = address & 7;
        // The transfer is rounded to whole 8-byte units and starts at the boundary below: 99 bytes
        // at align 3 need 102, so (102 & ~7) + 8 = 104.
        const uint32_t units = (((static_cast<uint32_t>(bytes) + align) & ~7u) + 8) & 0xFF8;
        ptr = C::emit(rdram, ptr, C::kDmaIn | (units << 12) | (in_offset & 0xFFF), address - align);
    }
    if ((flags & kLoopFlag) != 0) {
        // Loop state is loaded only on a loop pass, before the decode command that uses it.
        ptr = C::emit(rdram, ptr, C::kSetLoopState, read_u32(rdram, pvoice + P::kLoopState) & kPhysicalMask);
    }
    // The same align goes into the decode command; the sample count keeps 11 bits and the output
    // offset 12.
    ptr = C::emit(rdram, ptr, C::kDecodeAdpcm | (read_u32(rdram, pvoice + P::kDecoderState) & 0xFFFFFF),
                  (flags << 28) | ((static_cast<uint32_t>(samples) & 0x7FF) << 17) | (align << 12) |
                      (static_cast<uint32_t>(out_offset) & 0xFFF));
    write_s32(rdram, pvoice + P::kFirstBlock, 0);
    set_v0(ctx, ptr);
}
