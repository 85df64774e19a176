// The audio frame: runs the synthesizer's player up to the end of the frame, then builds the
// command list sub-frame by sub-frame by pulling the chain of stages: save (interleave and
// write out), main bus, aux bus (or the effect), and per physical voice the envelope mixer.
#include "audio_commands.h"
#include "quorix_game/audio.h"

namespace quorix::game {
namespace {

namespace C = audio_commands;
namespace D = SynthDriver;

// Main and aux buses as offsets of the microcode's sample buffers, both sides of each at once.
constexpr uint32_t kMainBuses = 0x4E0, kAuxBuses = 0x7C0, kBusPairBytes = 0x2E0;
constexpr uint32_t kAuxIntoMainLeft = 0x07C004E0, kAuxIntoMainRight = 0x09300650;
constexpr uint32_t kUnityGain = 0x7FFF;
// The interleaved stereo sub-frame: 736 bytes from offset 0.
constexpr uint32_t kStereoOut = 0x2E0000;

uint32_t driver(const uint8_t* rdram) { return read_u32(rdram, D::kAddressWord); }
int64_t read_s64(const uint8_t* rdram, uint32_t addr) { return static_cast<int64_t>(mivora::read_u64(rdram, addr)); }
void write_s64(uint8_t* rdram, uint32_t addr, int64_t v) { mivora::write_u64(rdram, addr, static_cast<uint64_t>(v)); }
uint32_t high(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32); }
uint32_t low(int64_t v) { return static_cast<uint32_t>(v); }

// Calls a pull stage with the sub-frame time in a0:a1 and the list pointer in a2.
uint32_t pull(uint8_t* rdram, mivora_context* ctx, mivora_func_t* stage, int64_t time, uint32_t ptr) {
    return call(rdram, ctx, stage, {high(time), low(time), ptr});
}

} // namespace

const uint32_t kAuxBusPullAddress = 0x80011490;

} // namespace quorix::game

using namespace quorix::game;

// Builds one frame of outLen samples (a multiple of 184) into the command list; the output
// goes to outBuf (physical) as interleaved stereo. With no player the list stays empty.
GAME_FUNCTION_UNPLACED(n_alAudioFrame) {
    const uint32_t list = a0(ctx);
    const uint32_t count_address = a1(ctx);
    const uint32_t out_buffer = a2(ctx);
    const auto out_length = static_cast<int32_t>(a3(ctx));

    const uint32_t d = driver(rdram);
    const uint32_t player = read_u32(rdram, d + D::kPlayers);
    if (player == 0) {
        write_s32(rdram, count_address, 0);
        set_v0(ctx, list);
        return;
    }
    // Only the first player is served: its handler runs until it is due beyond this frame.
    while (read_s64(rdram, player + SynthPlayer::kDueTime) - read_s64(rdram, d + D::kCurrentTime) < out_length) {
        write_s64(rdram, d + D::kParamTime, read_s64(rdram, player + SynthPlayer::kDueTime) & ~int64_t{15});
        const uint32_t wait = call_address(rdram, ctx, read_u32(rdram, player + SynthPlayer::kHandler), {player});
        const auto samples = static_cast<int32_t>(call(rdram, ctx, _n_timeToSamplesNoRound_000141BC, {wait}));
        write_s64(rdram, player + SynthPlayer::kDueTime, read_s64(rdram, player + SynthPlayer::kDueTime) + samples);
    }
    write_s64(rdram, d + D::kParamTime, read_s64(rdram, d + D::kParamTime) & ~int64_t{15});

    uint32_t ptr = list;
    uint32_t out = out_buffer;
    for (int32_t left = out_length; left > 0;) {
        const int32_t sub_frame = read_s32(rdram, d + D::kSubFrameLength);
        const int32_t n = left < sub_frame ? left : sub_frame;
        write_u32(rdram, d + D::kOutputAddress, out);
        ptr = pull(rdram, ctx, n_alSavePull, read_s64(rdram, d + D::kCurrentTime), ptr);
        write_s64(rdram, d + D::kCurrentTime, read_s64(rdram, d + D::kCurrentTime) + n);
        out += 4 * static_cast<uint32_t>(n);
        left -= n;
    }
    write_s32(rdram, count_address, static_cast<int32_t>(ptr - list) / 8);
    call(rdram, ctx, _n_collectPVoices);
    set_v0(ctx, ptr);
}

// The save stage: the main bus, then interleave and write the sub-frame to the output address.
GAME_FUNCTION_UNPLACED(n_alSavePull) {
    const int64_t time = static_cast<int64_t>(mivora::arg_u64(ctx->r4, ctx->r5));
    uint32_t ptr = a2(ctx);

    ptr = pull(rdram, ctx, n_alMainBusPull, time, ptr);
    // The interleave reads no fields; its second word is not written.
    write_u32(rdram, ptr, C::kInterleave);
    ptr = C::emit(rdram, ptr + 8, C::kDmaOut | kStereoOut, read_u32(rdram, driver(rdram) + D::kOutputAddress));
    set_v0(ctx, ptr);
}

// The main bus: clear it, pull its source (the voices through the aux bus, or the effect), then
// add the aux buses into the main ones.
GAME_FUNCTION_UNPLACED(n_alMainBusPull) {
    const int64_t time = static_cast<int64_t>(mivora::arg_u64(ctx->r4, ctx->r5));
    uint32_t ptr = a2(ctx);

    ptr = C::emit(rdram, ptr, C::kZero | kMainBuses, kBusPairBytes);
    const uint32_t main_bus = read_u32(rdram, driver(rdram) + D::kMainBus);
    ptr = call_address(rdram, ctx, read_u32(rdram, main_bus + MainBus::kSourcePull), {high(time), low(time), ptr});
    ptr = C::emit(rdram, ptr, C::kMix | kUnityGain, kAuxIntoMainLeft);
    ptr = C::emit(rdram, ptr, C::kMix | kUnityGain, kAuxIntoMainRight);
    set_v0(ctx, ptr);
}

// The aux bus: clear it and pull every source voice (the count is read again after each).
GAME_FUNCTION(0x80011490, n_alAuxBusPull) {
    const int64_t time = static_cast<int64_t>(mivora::arg_u64(ctx->r4, ctx->r5));
    uint32_t ptr = a2(ctx);

    ptr = C::emit(rdram, ptr, C::kZero | kAuxBuses, kBusPairBytes);
    const uint32_t aux_bus = read_u32(rdram, driver(rdram) + D::kAuxBus);
    for (int32_t i = 0; i < read_s32(rdram, aux_bus + AuxBus::kSourceCount); i++) {
        const uint32_t source = read_u32(rdram, read_u32(rdram, aux_bus + AuxBus::kSources) + 4 * static_cast<uint32_t>(i));
        ptr = call_with_stack(rdram, ctx, n_alEnvmixerPull, {source, 0, high(time), low(time), ptr});
    }
    set_v0(ctx, ptr);
}
