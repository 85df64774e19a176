// Console-thread hand-over: a blocking send/receive round trip between two console threads,
// against two native threads ping-ponging on POSIX semaphores.
#include <benchmark/benchmark.h>
#include <semaphore.h>

#include <thread>

#include "mivora/game_registry.h"
#include "mivora/overlays.h"
#include "quorix_test/console_ram.h"
#include "tessaline/scheduling.h"
#include "tessaline/semaphore.h"
#include "tessaline/threads.h"
#include "tessaline/ultra.h"

namespace {

constexpr int kRoundTripsPerBatch = 1000;
constexpr uint32_t kPing = 0x80100000, kPong = 0x80100200;
constexpr uint32_t kToPong = 0x80110000, kToPing = 0x80110100;
constexpr uint32_t kPingEntry = 0x80010000, kPongEntry = 0x80010100;

int32_t s32(uint32_t v) { return static_cast<int32_t>(v); }

uint8_t* rdram = nullptr;
tessaline::Semaphore batch_go, batch_done;

void pong(uint8_t* ram, mivora_context*) {
    while (true) {
        osRecvMesg(ram, s32(kToPong), 0, OS_MESG_BLOCK);
        osSendMesg(ram, s32(kToPing), 2, OS_MESG_BLOCK);
    }
}

void ping(uint8_t* ram, mivora_context*) {
    osCreateMesgQueue(ram, s32(kToPong), s32(kToPong + 0x20), 1);
    osCreateMesgQueue(ram, s32(kToPing), s32(kToPing + 0x20), 1);
    osCreateThread(ram, s32(kPong), 2, s32(kPongEntry), 0, s32(0x80408000), 11);
    osStartThread(ram, s32(kPong));
    while (true) {
        // Between batches only this thread runs; it parks on a host semaphore.
        batch_go.wait();
        for (int i = 0; i < kRoundTripsPerBatch; i++) {
            osSendMesg(ram, s32(kToPong), 1, OS_MESG_BLOCK);
            osRecvMesg(ram, s32(kToPing), 0, OS_MESG_BLOCK);
        }
        batch_done.signal();
    }
}

void start_console_threads() {
    static bool started = false;
    if (started) {
        return;
    }
    started = true;
    static auto* ram = new quorix_test::ConsoleRam();
    rdram = ram->rdram();
    mivora::GameEntry entry;
    entry.game_id = u8"quorix.bench";
    mivora::register_game(entry);
    {
        auto lock = mivora::lock_current_game();
        mivora::current_game() = entry.game_id;
    }
    mivora::overlays::add_loaded_function(s32(kPingEntry), ping);
    mivora::overlays::add_loaded_function(s32(kPongEntry), pong);
    tessaline::set_entrypoint_thread();
    osCreateThread(rdram, s32(kPing), 1, s32(kPingEntry), 0, s32(0x80404000), 10);
    osStartThread(rdram, s32(kPing));
}

void BM_ConsoleThreadRoundTrip(benchmark::State& state) {
    start_console_threads();
    for (auto _ : state) {
        batch_go.signal();
        batch_done.wait();
    }
    state.SetItemsProcessed(state.iterations() * kRoundTripsPerBatch);
    state.counters["ns_per_round_trip"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kRoundTripsPerBatch),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ConsoleThreadRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_NativeSemaphorePingPong(benchmark::State& state) {
    sem_t to_pong, to_ping, go, done;
    sem_init(&to_pong, 0, 0);
    sem_init(&to_ping, 0, 0);
    sem_init(&go, 0, 0);
    sem_init(&done, 0, 0);
    bool stop = false;
    std::thread pong_thread([&] {
        while (true) {
            sem_wait(&to_pong);
            if (stop) {
                return;
            }
            sem_post(&to_ping);
        }
    });
    std::thread ping_thread([&] {
        while (true) {
            sem_wait(&go);
            if (stop) {
                return;
            }
            for (int i = 0; i < kRoundTripsPerBatch; i++) {
                sem_post(&to_pong);
                sem_wait(&to_ping);
            }
            sem_post(&done);
        }
    });
    for (auto _ : state) {
        sem_post(&go);
        sem_wait(&done);
    }
    stop = true;
    sem_post(&go);
    sem_post(&to_pong);
    ping_thread.join();
    pong_thread.join();
    state.SetItemsProcessed(state.iterations() * kRoundTripsPerBatch);
    state.counters["ns_per_round_trip"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kRoundTripsPerBatch),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NativeSemaphorePingPong)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
