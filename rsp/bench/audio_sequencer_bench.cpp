// One sequencer update of 52 busy channels: 48 effect channels with voices playing notes with
// vibrato, an envelope and continuous volume, and four master channels, against the
// synthesizer's event queues (reported; no goal).
#include <benchmark/benchmark.h>

#include <vector>

#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "quorix_game/audio.h"
#include "quorix_game/music.h"
#include "quorix_test/call.h"

// Fgoto_000059F8 is registered at console address 0x80090010 in the constructor, and entry 1 of
// the library's command table is set to that address.
DECLARE_GAME_FUNCTION(Fgoto_000059F8);

namespace {

using namespace quorix::game;
using quorix_test::Call;

namespace M = MusicChannel;
namespace L = MusicLibrary;

// Fixed console RAM areas. Events are 28 bytes each, so the 2000 built by restart() span 56000
// bytes (0xDAC0) from kEvents and stay below kChannels.
constexpr uint32_t kChannels = 0x80400000, kVoices = 0x80380000, kPVoices = 0x80390000, kEvents = 0x803A0000;
constexpr uint32_t kFxBank = 0x80370000, kPtrBank = 0x80371000, kStream = 0x80372000, kDriver = 0x800BECF0;
// There are 48 voices (kCount - 4), one for each effect channel; channels 0 to 3 get no effect.
constexpr int32_t kCount = 52;

// Its constructor writes the library, driver, heap, fifo and bank data once. restart() only
// rebuilds what an update consumes, and it can be called repeatedly.
struct SequencerFixture {
    uint8_t* rdram = mivora::reserve_console_ram();

    SequencerFixture() {
        auto w = [&](uint32_t a, uint32_t v) { mivora::write_u32(rdram, a, v); };
        w(L::kChannels, kChannels);
        w(L::kChannelCount, kCount);
        w(L::kVoices, kVoices);
        w(L::kRefresh, 60);
        w(L::kFramePeriod, 16667);
        w(L::kNextHandle, 1);
        mivora::write_u16(rdram, L::kEffectMasterVolume, 0x7FFF);
        w(SynthDriver::kAddressWord, kDriver);
        w(kDriver + SynthDriver::kOutputRate, 22500);
        mivora::write_f64(rdram, 0x80000B80, 1000000.0);
        mivora::write_f64(rdram, 0x80000550, 1.0 / 12.0);
        mivora::write_f64(rdram, 0x80000558, 4.0);
        mivora::write_f32(rdram, 0x80000570, 1.0f);
        Call(rdram).args({AudioHeap::kMusicHeap, 0x80200000, 0x10000}).run(alHeapInit);
        Call(rdram).args({64}).run(__MusIntFifoOpen_00006C90);
        // Each voice record, 28 bytes apart, points to its own physical voice block, 0x100 apart.
        for (uint32_t v = 0; v < kCount - 4; v++) w(kVoices + 28 * v + SynthVoice::kPhysicalVoice, kPVoices + 0x100 * v);
        // A sample bank of one wave; an effect bank of one effect whose stream loops notes
        // forever; a continuous-volume stream per channel.
        w(kPtrBank + PtrBank::kPitches, kPtrBank + 0x100);
        w(kPtrBank + PtrBank::kWaves, kPtrBank + 0x200);
        w(kPtrBank + 0x200, 0x80371800);
        const std::vector<uint8_t> stream = {60, 2, 64, 1, 67, 3, 72, 2, 0x81, 0, 0, 0, 0, 0, 0};
        for (uint32_t i = 0; i < stream.size(); i++) mivora::write_u8(rdram, kStream + i, stream[i]);
        w(kFxBank + FxBank::kPtrBank, kPtrBank);
        w(kFxBank + FxBank::kWaveMap, kFxBank + 0x100);
        w(kFxBank + FxBank::kEffects, kStream);
        w(kFxBank + FxBank::kEffects + 4, 5);
        mivora::overlays::add_loaded_function(static_cast<int32_t>(0x80090010), Fgoto_000059F8);
        // This table entry holds the address registered above, so command 1 reaches the registered
        // game function.
        w(L::kCommandTable + 4, 0x80090010);
    }

    // Fresh events and queues, then every channel started on the effect with its modulations.
    void restart() {
        auto w = [&](uint32_t a, uint32_t v) { mivora::write_u32(rdram, a, v); };
        // The free list is built front to back with each event's first word linking to the
        // previous one. The head ends at event 1999, and event 0 links to 0, which ends the list.
        uint32_t head = 0;
        for (uint32_t i = 0; i < 2000; i++) {
            w(kEvents + 28 * i, head);
            head = kEvents + 28 * i;
        }
        w(kDriver + SynthDriver::kFreeEvents, head);
        // Each physical voice's event queue is emptied, because the event pool was just rebuilt
        // from scratch.
        for (uint32_t v = 0; v < kCount - 4; v++) {
            w(kPVoices + 0x100 * v + PhysicalVoice::kFirstEvent, 0);
            w(kPVoices + 0x100 * v + PhysicalVoice::kLastEvent, 0);
        }
        // Only channels 4 to 51 start the effect, which leaves the four master channels as the
        // constructor set them.
        for (int32_t i = 4; i < kCount; i++) {
            const uint32_t c = kChannels + M::kSize * static_cast<uint32_t>(i);
            Call(rdram).args({c, kFxBank, 0, 128, 128, 5}).run(__MusIntStartEffect_00008540);
            w(c + M::kStreamStart, kStream);
            mivora::write_u8(rdram, c + M::kVibratoPeriod, 8);
            mivora::write_f32(rdram, c + M::kVibratoDepth, 0.1f);
            mivora::write_f32(rdram, c + M::kVibratoRate, 0.3f);
            w(c + M::kEnvelopeRate, 1024);
        }
    }
};

void BM_SequencerUpdate52Channels(benchmark::State& state) {
    // The fixture is static, so its constructor runs once for all benchmark runs.
    static SequencerFixture fixture;
    int updates = 0;
    for (auto _ : state) {
        // Iterations 0, 10, 20 and so on restart everything outside the timed region. Each timed
        // update therefore runs at most nine updates after a restart.
        if (updates++ % 10 == 0) {
            state.PauseTiming();
            fixture.restart();
            state.ResumeTiming();
        }
        // The returned register goes to DoNotOptimize so the call's result counts as used.
        benchmark::DoNotOptimize(Call(fixture.rdram).args({0x800BD2B0}).run(__MusIntMain_00006EC0).v0u());
    }
}
BENCHMARK(BM_SequencerUpdate52Channels)->Unit(benchmark::kMicrosecond);

} // namespace
