// The sample stages of a physical voice: the ADPCM decoder's wave-table parameters (which wave
// plays, where its loop runs, where decoding stands).
#include "quorix_game/audio.h"

namespace quorix::game {
namespace {

namespace P = PhysicalVoice;
namespace W = WaveRecord;

constexpr uint8_t kTypeRaw = 1;
constexpr uint32_t kLoopStateBytes = 32;
constexpr int32_t kFrameBytes = 9;
// Codebook bytes per order and predictor: 8 coefficients of 2 bytes.
constexpr int32_t kBookBytesPerEntry = 16;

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
        write_s32(rdram, pvoice + P::kFirstBlock, 1);
        write_s32(rdram, pvoice + P::kConsumed, 0);
        write_u32(rdram, pvoice + P::kSample, 0);
        const uint32_t wave = read_u32(rdram, pvoice + P::kWaveTable);
        if (wave != 0) {
            write_u32(rdram, pvoice + P::kNextByte, read_u32(rdram, wave + W::kData));
            const uint8_t type = read_u8(rdram, wave + W::kType);
            const uint32_t loop = read_u32(rdram, wave + W::kLoop);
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
            write_s32(rdram, wave + W::kLength, (length / kFrameBytes) * kFrameBytes);
            const uint32_t book = read_u32(rdram, wave + W::kBook);
            write_s32(rdram, pvoice + P::kBookSize, read_s32(rdram, book + BookRecord::kOrder) *
                                                        read_s32(rdram, book + BookRecord::kPredictors) * kBookBytesPerEntry);
            copy_loop(rdram, pvoice, loop);
            if (loop != 0) {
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
