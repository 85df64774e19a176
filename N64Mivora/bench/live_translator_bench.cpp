// Speed of live-translated code against the same kernels compiled natively at -O2, and the
// translation speed in MIPS instructions per second.
#include <benchmark/benchmark.h>

#include <sstream>
#include <vector>

#include "live_harness.h"
#include "mivora/rdram.h"
#include "n64mivora/mod_symbols.h"
#include "native_programs.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {

using namespace n64mivora_test;
using quorix_test::Call;

// Times the crc32, insertion_sort, matmul4 and fir8 kernels twice: as native host code and as
// translated guest code. It also times how fast the live generator translates a large fixture.
// Translated runs share one lazily built Loaded, whose console RAM holds guest data and whose
// module returns function pointers by name. All translated kernels use the same region at kData
// and overwrite one another's buffers, so each benchmark writes its own input there before timing.
// Arguments go in r4..r7 as sign-extended guest addresses or counts.
constexpr uint32_t kData = 0x80400000u;
constexpr int kCrcBytes = 4096;
constexpr int kSortCount = 256;
constexpr int kMatrixRepeat = 256;

// Built once through loaded(). live_mivorailer_init runs before load_mod, the same order
// BM_TranslationSpeed uses before it creates a generator. A module that fails to translate aborts
// the process, so no benchmark runs against it.
struct Loaded {
    quorix_test::ConsoleRam ram;
    std::unique_ptr<TranslatedMod> mod;
    Loaded() {
        N64Mivora::live_mivorailer_init();
        mod = load_mod(ram, std::string(N64MIVORA_BENCH_FIXTURE_DIR) + "/programs");
        if (!mod->translated) std::abort();
    }
};

// The function-local static is built on first call, so a run that filters down to native
// benchmarks never loads the module.
Loaded& loaded() {
    static Loaded l;
    return l;
}

std::vector<uint8_t> crc_input() {
    std::vector<uint8_t> data(kCrcBytes);
    // Deterministic byte pattern i*131+7 truncated to eight bits; for example, i=2 gives 269,
    // which is stored as 13.
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 131 + 7);
    return data;
}

void BM_Crc32Native(benchmark::State& state) {
    const auto data = crc_input();
    for (auto _ : state) benchmark::DoNotOptimize(native_crc32(data.data(), kCrcBytes));
    state.SetBytesProcessed(state.iterations() * kCrcBytes);
}

void BM_Crc32Translated(benchmark::State& state) {
    auto& l = loaded();
    // Rewritten here because other translated benchmarks write over the same bytes at kData.
    l.ram.set_bytes(kData, crc_input());
    mivora_func_t* f = l.mod->function("crc32");
    Call call(l.ram);
    // Arguments are set again on every iteration because the MIPS calling convention lets the
    // callee overwrite argument registers. The checksum comes back in r2.
    for (auto _ : state) {
        call.ctx.r4 = quorix_test::sign_extend(kData);
        call.ctx.r5 = kCrcBytes;
        f(l.ram, &call.ctx);
        benchmark::DoNotOptimize(call.ctx.r2);
    }
    state.SetBytesProcessed(state.iterations() * kCrcBytes);
}

std::vector<int> sort_input() {
    std::vector<int> v(kSortCount);
    uint32_t x = 12345;
    for (auto& e : v) {
        // Linear congruential sequence seeded with 12345. x>>8 stays below 2^24, so the int is
        // never negative and % keeps every value in 0..9999.
        x = x * 1103515245u + 12345u;
        e = static_cast<int>(x >> 8) % 10000;
    }
    return v;
}

void BM_InsertionSortNative(benchmark::State& state) {
    const auto input = sort_input();
    std::vector<int> work(kSortCount);
    for (auto _ : state) {
        // The unsorted input is copied back inside the timed loop so every pass sorts the same
        // data. The translated version pays a matching refill of the guest words.
        work = input;
        native_insertion_sort(work.data(), kSortCount);
        benchmark::DoNotOptimize(work.data());
    }
}

void BM_InsertionSortTranslated(benchmark::State& state) {
    auto& l = loaded();
    const auto input = sort_input();
    mivora_func_t* f = l.mod->function("insertion_sort");
    Call call(l.ram);
    // Host view of the guest words at kData; the loop below writes through it directly instead of
    // calling set_bytes.
    uint32_t* words = mivora::host_ptr<uint32_t>(l.ram, kData);
    for (auto _ : state) {
        for (int i = 0; i < kSortCount; i++) words[i] = static_cast<uint32_t>(input[i]);
        call.ctx.r4 = quorix_test::sign_extend(kData);
        call.ctx.r5 = kSortCount;
        f(l.ram, &call.ctx);
    }
}

void BM_MatrixProductNative(benchmark::State& state) {
    float a[16], b[16], out[16];
    for (int i = 0; i < 16; i++) {
        a[i] = 0.5f * i;
        b[i] = 1.0f - 0.1f * i;
    }
    for (auto _ : state) {
        native_matmul4(a, b, out, kMatrixRepeat);
        benchmark::DoNotOptimize(out);
    }
}

void BM_MatrixProductTranslated(benchmark::State& state) {
    auto& l = loaded();
    for (int i = 0; i < 16; i++) {
        l.ram.set_f32(kData + 4 * i, 0.5f * i);
        // Matrix a sits at kData and b at kData+64 (16 floats of 4 bytes each); the product goes
        // to kData+128, passed in r6.
        l.ram.set_f32(kData + 64 + 4 * i, 1.0f - 0.1f * i);
    }
    mivora_func_t* f = l.mod->function("matmul4");
    Call call(l.ram);
    for (auto _ : state) {
        call.ctx.r4 = quorix_test::sign_extend(kData);
        call.ctx.r5 = quorix_test::sign_extend(kData + 64);
        call.ctx.r6 = quorix_test::sign_extend(kData + 128);
        // The repeat count goes in the fourth argument register.
        call.ctx.r7 = kMatrixRepeat;
        f(l.ram, &call.ctx);
    }
}

// The FIR filter of the differential programs: read-only taps in their own section, a float
// accumulation chain.
constexpr int kFirSamples = 1024;

void BM_Fir8Native(benchmark::State& state) {
    std::vector<float> in(kFirSamples), out(kFirSamples);
    for (int i = 0; i < kFirSamples; i++) in[i] = 0.25f * static_cast<float>(i % 97) - 7.0f;
    for (auto _ : state) {
        native_fir8(in.data(), out.data(), kFirSamples);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFirSamples);
}

void BM_Fir8Translated(benchmark::State& state) {
    auto& l = loaded();
    // The 1024 input floats fill kData..kData+4095, and the output buffer starts at kData+4096
    // directly after them.
    for (int i = 0; i < kFirSamples; i++) l.ram.set_f32(kData + 4 * i, 0.25f * static_cast<float>(i % 97) - 7.0f);
    mivora_func_t* f = l.mod->function("fir8");
    Call call(l.ram);
    for (auto _ : state) {
        call.ctx.r4 = quorix_test::sign_extend(kData);
        call.ctx.r5 = quorix_test::sign_extend(kData + 4 * kFirSamples);
        call.ctx.r6 = kFirSamples;
        f(l.ram, &call.ctx);
    }
    state.SetItemsProcessed(state.iterations() * kFirSamples);
}

// Translation of the large fixture: every function through the live generator, then finish.
void BM_TranslationSpeed(benchmark::State& state) {
    const std::string dir = std::string(N64MIVORA_BENCH_FIXTURE_DIR) + "/large";
    const auto syms = read_file(dir + "/mod_syms.bin");
    const auto image = read_file(dir + "/mod_binary.bin");
    N64Mivora::Context context;
    // A fixture that fails to parse marks the benchmark as errored instead of aborting the whole
    // run. Parsing happens outside the timed loop, so only translation is measured.
    if (N64Mivora::parse_mod_symbols(syms, image, {}, context) != N64Mivora::ModSymbolsError::Good) {
        state.SkipWithError("cannot read the large fixture");
        return;
    }
    context.rom = image;
    context.keep_all_reference_relocs = true;
    size_t instructions = 0;
    // Word counts of all functions are summed once. Combined with SetItemsProcessed below, this
    // yields MIPS instructions translated per second.
    for (const auto& f : context.functions) instructions += f.words.size();
    N64Mivora::live_mivorailer_init();
    // One entry per section of the parsed context. The vector outlives the loop because inputs
    // keeps only its data pointer.
    std::vector<int32_t> sections(context.sections.size());
    auto inputs = default_inputs();
    inputs.local_section_addresses = sections.data();
    for (auto _ : state) {
        // A fresh generator on each iteration, so every pass translates the whole fixture from
        // scratch.
        N64Mivora::LiveGenerator generator(context.functions.size(), inputs);
        for (size_t i = 0; i < context.functions.size(); i++) {
            // The per-function text output is thrown away; only the code returned by finish is
            // kept alive.
            std::ostringstream discard;
            if (!N64Mivora::mivoraile_function_live(generator, context, i, discard, {}, true)) {
                state.SkipWithError("translation failed");
                return;
            }
        }
        auto output = generator.finish();
        if (!output.good) {
            state.SkipWithError("finish failed");
            return;
        }
        benchmark::DoNotOptimize(output.code);
    }
    state.counters["instructions"] = static_cast<double>(instructions);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * instructions));
}

BENCHMARK(BM_Crc32Native);
BENCHMARK(BM_Crc32Translated);
BENCHMARK(BM_InsertionSortNative);
BENCHMARK(BM_InsertionSortTranslated);
BENCHMARK(BM_MatrixProductNative);
BENCHMARK(BM_MatrixProductTranslated);
BENCHMARK(BM_Fir8Native);
BENCHMARK(BM_Fir8Translated);
// Reported in milliseconds because each iteration translates every function of the fixture.
BENCHMARK(BM_TranslationSpeed)->Unit(benchmark::kMillisecond);

}  // namespace
