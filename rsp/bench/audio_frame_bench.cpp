// One audio frame of 48 voices with the delay-line effect: the synthesizer builds the command
// list (n_alAudioFrame with the library's DMA cache) and the audio microcode executes it. Goal:
// under 2% of a core, against the 24.5 ms of sound (552 samples at 22,500 Hz) the frame holds.
// Shares count the thread's CPU time, so a busy machine's other work is not counted; run it
// pinned to one core (taskset -c N). The halves on their own, and the microcode's time by
// command, say where the time goes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mivora/overlays.h"
#include "mivora/rdram.h"
#include "mivora/rom.h"
#include "mivora/rsp.h"
#include "quorix_game/audio.h"
#include "quorix_rsp/asp_main.h"
#include "quorix_test/call.h"
#include "quorix_test/cartridge.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;

constexpr uint32_t kGlobals = 0x800BECF0;
constexpr uint32_t kConfigRecord = 0x80380000, kVoiceConfig = 0x80380100, kVoices = 0x80380200;
constexpr uint32_t kWave = 0x80381000, kBook = 0x80381100, kLoop = 0x80381200, kPlayer = 0x80381800;
constexpr uint32_t kHeapBase = 0x80200000;
constexpr uint32_t kCommandList = 0x80400000, kCommandCount = 0x803FFFF0, kOutput = 0x80300000;
constexpr uint32_t kWaveDevice = 0xB0040000;
constexpr uint32_t kHandler = 0x80012500;
constexpr uint32_t kEffectA = 0x80390000, kInitialEffect = 0x800196D8;
constexpr int kVoiceCount = 48, kWaveFrames = 2000, kFrameSamples = 552;

uint8_t* g_rdram = nullptr;
bool g_started = false;

// The player: binds and starts 48 voices at different pitches, pans and effect mixes once.
extern "C" void bench_start_voices(uint8_t* rdram, mivora_context* ctx) {
    if (!g_started) {
        g_started = true;
        for (uint32_t v = 0; v < kVoiceCount; v++) {
            const uint32_t voice = kVoices + 32 * v;
            Call(rdram).args({voice, kVoiceConfig}).run(n_alSynAllocVoice);
            Call(rdram).args({voice, kWave}).run(n_alSynStartVoice);
            Call(rdram).args({voice, std::bit_cast<uint32_t>(0.6f + 0.02f * static_cast<float>(v))}).run(n_alSynSetPitch);
            Call(rdram).args({voice, (v * 5) % 128}).run(n_alSynSetPan);
            Call(rdram).args({voice, 0x3000 + 0x100 * v, 2000}).run(n_alSynSetVol);
            Call(rdram).args({voice, (v * 11) % 128}).run(n_alSynSetFXMix);
        }
    }
    ctx->r2 = quorix_test::sign_extend(5000);
}

void dm_set_s16(uint32_t a, int32_t v) {
    dmem[(a & 0xFFF) ^ 3] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> 8);
    dmem[((a + 1) & 0xFFF) ^ 3] = static_cast<uint8_t>(v);
}

// The audio task's data in console RAM: routine table and constant vectors.
void plant_task_data(uint8_t* rdram, uint32_t at) {
    std::memset(dmem, 0, sizeof dmem);
    const uint16_t table[16] = {0x10EC, 0x139C, 0x119C, 0x1A64, 0x11C8, 0x17EC, 0x1208, 0, 0,
                                0x127C, 0x1348, 0x1248, 0x1C84, 0x12D4, 0, 0x1384};
    for (uint32_t op = 0; op < 16; op++) dm_set_s16(2 * op, table[op]);
    const int16_t masks[4] = {static_cast<int16_t>(0xF000), 0x0F00, 0x00F0, 0x000F};
    const int16_t multipliers[4] = {1, 16, 256, 4096};
    const int16_t v050[8] = {0, 0x20, 2, 0x800, 8, 0x7FFF, 0, 0};
    for (uint32_t j = 0; j < 4; j++) {
        dm_set_s16(0x020 + 2 * j, masks[j]);
        dm_set_s16(0x028 + 2 * j, multipliers[j]);
    }
    std::mt19937 random(9);
    for (uint32_t i = 0; i < 8; i++) {
        dm_set_s16(0x030 + 2 * i, 2 * static_cast<int32_t>(i + 1));
        dm_set_s16(0x040 + 2 * i, 1);
        dm_set_s16(0x050 + 2 * i, v050[i]);
        for (uint32_t s = 0; s < 4; s++) dm_set_s16(0x060 + 16 * s + 2 * i, (i % 4) == s ? 1 : 0);
        dm_set_s16(0x0A0 + 2 * i, static_cast<int32_t>(0x2000 * i));
    }
    for (uint32_t e = 0; e < 64; e++)
        for (uint32_t k = 0; k < 4; k++) dm_set_s16(0x0B0 + 8 * e + 2 * k, static_cast<int32_t>(random() % 0x4000) - 0x1000);
    for (uint32_t a = 0; a < 0xF80; a++) rdram[mivora::ram_offset(at + a) ^ 3] = dmem[a ^ 3];
}

struct AudioFrameFixture {
    uint8_t* rdram = mivora::reserve_console_ram();
    uint32_t task_data = 0x80500000;

    AudioFrameFixture() {
        g_rdram = rdram;
        const std::pair<uint32_t, mivora_func_t*> routines[] = {
            {0x80014360u, __CallBackDmaNew_00014F60}, {0x8001436Cu, __CallBackDmaProcess_00014F6C},
            {0x80011490u, n_alAuxBusPull}, {0x80012690u, n_alFxPull}, {kHandler, bench_start_voices}};
        for (auto [address, function] : routines) mivora::overlays::add_loaded_function(static_cast<int32_t>(address), function);

        std::mt19937 random(48);
        quorix_test::CartridgeImage image("QUORIXVANTAGEONHULL", 0x200000);
        for (int f = 0; f < kWaveFrames; f++) {
            std::array<uint8_t, 9> frame{};
            frame[0] = static_cast<uint8_t>(((f % 10) << 4) | (f % 2));
            for (int b = 1; b < 9; b++) frame[b] = static_cast<uint8_t>(random());
            image.put_bytes(0x40000 + 9 * f, frame);
        }
        std::vector<uint8_t> bytes = image.bytes();
        mivora::set_rom_contents(std::move(bytes));
        auto w = [&](uint32_t a, uint32_t v) { mivora::write_u32(rdram, a, v); };
        w(kBook, 2);
        w(kBook + 4, 2);
        for (uint32_t k = 0; k < 32; k++) mivora::write_u16(rdram, kBook + 8 + 2 * k, static_cast<uint16_t>(random() % 0x1000));
        // An endless loop over most of the wave, so every voice sounds for good.
        w(kLoop, 160);
        w(kLoop + 4, 16 * (kWaveFrames - 2));
        w(kLoop + 8, 0xFFFFFFFF);
        w(kWave, kWaveDevice);
        w(kWave + 4, 9 * kWaveFrames);
        w(kWave + 8, 0);
        w(kWave + 12, kLoop);
        w(kWave + 16, kBook);
        mivora::write_f64(rdram, 0x80000B70, 22500.0);
        mivora::write_f64(rdram, 0x80000B80, 1000000.0);
        mivora::write_f64(rdram, 0x80000C08, 1.0);
        mivora::write_f64(rdram, 0x80000C10, 8.0);
        mivora::write_f64(rdram, 0x80000C18, 65536.0);
        mivora::write_f64(rdram, 0x80000C20, 32768.0);
        mivora::write_f64(rdram, 0x80000DC0, 1.99996);
        mivora::write_f64(rdram, 0x80000B60, 1.0);
        mivora::write_f64(rdram, 0x80000AE8, 1.0);
        mivora::write_f64(rdram, 0x80000AF0, 2.0);
        mivora::write_f64(rdram, 0x80000AF8, 0.5);
        mivora::write_f64(rdram, 0x80000A60, 16384.0);
        mivora::write_f32(rdram, 0x80000650, 1000.0f);
        mivora::write_f64(rdram, 0x80000658, 1000.0);
        mivora::write_f64(rdram, 0x80000660, 4294967296.0);
        for (uint32_t i = 0; i < 128; i++) mivora::write_u16(rdram, kPanGainTable + 2 * i, static_cast<uint16_t>(i * 258));
        // A reverb of three sections (one modulated); the initial definition is the table's.
        const uint32_t definition[] = {3, 6000, 400, 1200, 0x2000, 0x1800, 0x3000, 0, 0, 0,
                                       1200, 2600, 0x1800, 0x1000, 0x2800, 0, 0, 0,
                                       2600, 5000, 0x1000, 0x0800, 0x2000, 300, 200, 0};
        for (uint32_t i = 0; i < std::size(definition); i++) {
            w(kEffectA + 4 * i, definition[i]);
            w(kInitialEffect + 4 * i, definition[i]);
        }
        w(0x80019864, kEffectA);
        w(0x80019868, 0);
        w(0x80019860, 1);

        Call(rdram).args({AudioHeap::kMusicHeap, kHeapBase, 0x100000}).run(alHeapInit);
        const uint32_t dma_setup = Call(rdram).args({64, 2048}).run(__MusIntDmaInit).v0u();
        const uint32_t config[] = {kVoiceCount, kVoiceCount, 256, 0, dma_setup, AudioHeap::kMusicHeap, 22500, 0, 0};
        for (uint32_t i = 0; i < std::size(config); i++) w(kConfigRecord + 4 * i, config[i]);
        Call(rdram).args({kGlobals, kConfigRecord}).run(CustomInit);
        mivora::write_u16(rdram, kVoiceConfig, 5);
        w(kPlayer + SynthPlayer::kHandler, kHandler);
        Call(rdram).args({kPlayer}).run(n_alSynAddPlayer);
        plant_task_data(rdram, task_data);
    }

    // The synthesizer's half of a frame as the audio thread makes it: age the cache, build.
    uint32_t synthesize() {
        Call(rdram).run(__MusIntDmaProcess);
        Call(rdram).args({kCommandList, kCommandCount, kOutput & 0x1FFFFFFF, kFrameSamples}).run(n_alAudioFrame);
        return mivora::read_u32(rdram, kCommandCount);
    }
    // The microcode's half: the task runner's load of the task data, then the command list.
    void render(uint32_t count) {
        load_task_data();
        run_list(kCommandList, count);
    }
    void load_task_data() {
        for (uint32_t a = 0; a < 0xF80; a++) dmem[a ^ 3] = rdram[mivora::ram_offset(task_data + a) ^ 3];
    }
    // Runs `count` commands from `list` on the data memory as it stands.
    void run_list(uint32_t list, uint32_t count) {
        std::memcpy(dmem + 0xFF0, &list, 4);
        const uint32_t size = 8 * count;
        std::memcpy(dmem + 0xFF4, &size, 4);
        quorixAspMain(rdram, 0x80001560);
    }
};

AudioFrameFixture& fixture() {
    static AudioFrameFixture f;
    return f;
}

// The calling thread's CPU time, in seconds: on a busy machine the wall clock also counts the
// time other work held the core.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Frame time as a share of the 24.5 ms of sound one frame holds.
void report_core_share(benchmark::State& state, double seconds) {
    state.counters["core_share_pct"] = 100.0 * seconds / static_cast<double>(state.iterations()) / (kFrameSamples / 22500.0);
}

void BM_AudioFrame48VoicesWithReverb(benchmark::State& state) {
    uint32_t commands = 0;
    const double start = thread_seconds();
    for (auto _ : state) {
        commands = fixture().synthesize();
        fixture().render(commands);
    }
    report_core_share(state, thread_seconds() - start);
    state.counters["commands"] = commands;
}
BENCHMARK(BM_AudioFrame48VoicesWithReverb)->Unit(benchmark::kMicrosecond);

// The two halves on their own: synthesis, and the microcode replaying one frame's list.
void BM_Synthesis48Voices(benchmark::State& state) {
    const double start = thread_seconds();
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture().synthesize());
    }
    report_core_share(state, thread_seconds() - start);
}
BENCHMARK(BM_Synthesis48Voices)->Unit(benchmark::kMicrosecond);

void BM_Microcode48Voices(benchmark::State& state) {
    const uint32_t commands = fixture().synthesize();
    const double start = thread_seconds();
    for (auto _ : state) {
        fixture().render(commands);
    }
    report_core_share(state, thread_seconds() - start);
}
BENCHMARK(BM_Microcode48Voices)->Unit(benchmark::kMicrosecond);

// Where the microcode's time goes: one frame's list run command by command (the task data
// loaded once, so the data memory carries over as in one task), each command timed and summed
// by opcode, the cost of running an empty list taken off each; reported as the share of a core
// each opcode takes, beside the load of the task data.
void BM_MicrocodeByCommand(benchmark::State& state) {
    auto& f = fixture();
    const uint32_t commands = f.synthesize();
    std::vector<uint32_t> opcodes(commands);
    for (uint32_t i = 0; i < commands; i++) opcodes[i] = (mivora::read_u32(f.rdram, kCommandList + 8 * i) >> 24) & 0x7F;
    double empty = 0.0;
    std::vector<double> per_opcode(128, 0.0);
    std::vector<int> count(128, 0);
    double load = 0.0;
    for (auto _ : state) {
        double t0 = thread_seconds();
        f.load_task_data();
        load += thread_seconds() - t0;
        t0 = thread_seconds();
        f.run_list(kCommandList, 0);
        empty += thread_seconds() - t0;
        for (uint32_t i = 0; i < commands; i++) {
            t0 = thread_seconds();
            f.run_list(kCommandList + 8 * i, 1);
            per_opcode[opcodes[i]] += thread_seconds() - t0;
            count[opcodes[i]]++;
        }
    }
    const double frames = static_cast<double>(state.iterations());
    const double frame_seconds = kFrameSamples / 22500.0;
    const double overhead = empty / frames;
    static const char* names[16] = {"nop", "adpcm", "zero", "envmix", "dma_in", "resample", "dma_out", "op7",
                                    "op8", "set_gain", "copy", "load_table", "mix", "interleave", "filter", "loop_state"};
    for (uint32_t op = 0; op < 16; op++) {
        if (count[op] == 0) continue;
        const double per_frame = per_opcode[op] / frames - overhead * count[op] / frames;
        state.counters[std::string(names[op]) + "_pct"] = 100.0 * per_frame / frame_seconds;
        state.counters[std::string(names[op]) + "_n"] = count[op] / frames;
    }
    state.counters["task_data_pct"] = 100.0 * load / frames / frame_seconds;
}
BENCHMARK(BM_MicrocodeByCommand)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace
