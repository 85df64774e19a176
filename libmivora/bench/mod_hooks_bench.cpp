// Cost of the mod dispatch paths against a direct call of the same native function: run_hook
// with one and with three hooks, and mivora_trigger_event with one callback.
#include <benchmark/benchmark.h>

#include "mivora/mods.h"
#include "mivora/rdram.h"

namespace {

using namespace mivora::mods;

__attribute__((noinline)) void work(uint8_t*, mivora_context* ctx) {
    ctx->r2 = ctx->r4 + 1;
    benchmark::DoNotOptimize(ctx->r2);
}

void BM_DirectNativeCall(benchmark::State& state) {
    mivora_context ctx{};
    mivora_func_t* volatile f = &work;
    for (auto _ : state) {
        f(nullptr, &ctx);
    }
}
BENCHMARK(BM_DirectNativeCall);

void BM_RunHook(benchmark::State& state) {
    setup_hooks(1);
    for (int64_t i = 0; i < state.range(0); i++) {
        register_hook(0, 0, &work);
    }
    mivora_context ctx{};
    for (auto _ : state) {
        run_hook(nullptr, &ctx, 0);
    }
    reset_hooks();
}
BENCHMARK(BM_RunHook)->Arg(1)->Arg(3);

void BM_TriggerEvent(benchmark::State& state) {
    setup_events(1);
    register_event_callback(0, 0, &work);
    mivora_context ctx{};
    for (auto _ : state) {
        mivora_trigger_event(nullptr, &ctx, 0);
    }
    reset_events();
}
BENCHMARK(BM_TriggerEvent);

// The mod heap: one allocation and its release, with 64 blocks of mixed sizes live around it.
void BM_HeapAllocFree(benchmark::State& state) {
    uint8_t* rdram = mivora::reserve_console_ram();
    mivora::init_heap(rdram, 0x81000000);
    std::vector<void*> live;
    for (size_t i = 0; i < 64; i++) {
        live.push_back(mivora::alloc(rdram, 16 + 24 * i));
    }
    for (auto _ : state) {
        void* block = mivora::alloc(rdram, static_cast<size_t>(state.range(0)));
        benchmark::DoNotOptimize(block);
        mivora::free(rdram, block);
    }
    mivora::release_console_ram(rdram);
}
BENCHMARK(BM_HeapAllocFree)->Arg(16)->Arg(4096);

} // namespace
