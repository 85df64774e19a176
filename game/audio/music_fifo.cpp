// The music library's command FIFO: pause, unpause and effect-type changes from the game
// thread, drained by the sequencer at the start of its next update (one writer, one reader).
#include "quorix_game/audio.h"
#include "quorix_game/music.h"

namespace quorix::game {
namespace {

namespace L = MusicLibrary;
namespace F = FifoCommand;

constexpr int32_t kSmallestFifo = 64, kLargestFifo = 1024;
constexpr uint32_t kPausedFlag = 1;

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Allocates a FIFO of n entries (kept within 64..1024), empty.
GAME_FUNCTION(0x80006090, __MusIntFifoOpen_00006C90) {
    auto n = static_cast<int32_t>(a0(ctx));
    n = n < kSmallestFifo ? kSmallestFifo : (n > kLargestFifo ? kLargestFifo : n);
    write_u32(rdram, L::kFifoBuffer, call(rdram, ctx, __MusIntMemMalloc, {static_cast<uint32_t>(n) * F::kSize}));
    write_s32(rdram, L::kFifoRead, 0);
    write_s32(rdram, L::kFifoWrite, 0);
    write_s32(rdram, L::kFifoCapacity, n);
}

// Queues a command; refuses it (v0 0) when the FIFO holds capacity - 1 already.
GAME_FUNCTION(0x80006220, __MusIntFifoAddCommand_00006E20) {
    const uint32_t command = a0(ctx);
    const int32_t write = read_s32(rdram, L::kFifoWrite);
    const int32_t next = (write + 1) % read_s32(rdram, L::kFifoCapacity);
    if (next == read_s32(rdram, L::kFifoRead)) {
        set_v0(ctx, 0);
        return;
    }
    call(rdram, ctx, __MusIntMemMove, {read_u32(rdram, L::kFifoBuffer) + F::kSize * static_cast<uint32_t>(write), command, F::kSize});
    write_s32(rdram, L::kFifoWrite, next);
    set_v0(ctx, 1);
}

// Applies every queued command, oldest first.
GAME_FUNCTION(0x80006100, __MusIntFifoProcess_00006D00) {
    while (read_s32(rdram, L::kFifoRead) != read_s32(rdram, L::kFifoWrite)) {
        const int32_t read = read_s32(rdram, L::kFifoRead);
        call(rdram, ctx, __MusIntFifoProcessCommand_00006D98, {read_u32(rdram, L::kFifoBuffer) + F::kSize * static_cast<uint32_t>(read)});
        const int32_t next = read + 1;
        write_s32(rdram, L::kFifoRead, next == read_s32(rdram, L::kFifoCapacity) ? 0 : next);
    }
}

// Pause (kind 0 or negative), unpause (1) or effect type (2); other kinds are ignored.
GAME_FUNCTION(0x80006198, __MusIntFifoProcessCommand_00006D98) {
    const uint32_t command = a0(ctx);
    const int8_t kind = read_s8(rdram, command + F::kKind);
    const uint32_t argument = read_u32(rdram, command + F::kArgument);
    if (kind == F::kUnpause) {
        call(rdram, ctx, __MusIntHandleSetFlag_000088AC, {argument, ~kPausedFlag, 0});
    } else if (kind <= F::kPause) {
        call(rdram, ctx, __MusIntHandleSetFlag_000088AC, {argument, ~kPausedFlag, kPausedFlag});
    } else if (kind == F::kEffectType) {
        call(rdram, ctx, ChangeCustomEffect, {argument});
    }
}

// Sets the flags of every channel of a handle: (flags AND and) OR or.
GAME_FUNCTION(0x80007CAC, __MusIntHandleSetFlag_000088AC) {
    const uint32_t handle = a0(ctx);
    const uint32_t and_mask = a1(ctx);
    const uint32_t or_mask = a2(ctx);
    const uint32_t channels = read_u32(rdram, L::kChannels);
    for (int32_t i = 0; i < read_s32(rdram, L::kChannelCount); i++) {
        const uint32_t channel = channels + MusicChannel::kSize * static_cast<uint32_t>(i);
        if (read_u32(rdram, channel + MusicChannel::kHandle) == handle) {
            write_u32(rdram, channel + MusicChannel::kFlags, (read_u32(rdram, channel + MusicChannel::kFlags) & and_mask) | or_mask);
        }
    }
}
