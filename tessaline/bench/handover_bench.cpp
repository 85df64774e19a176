// Console-thread hand-over: a blocking send/receive round trip between two console threads,
// against the fairest baselines: two plain threads ping-ponging on the runtime's own semaphore
// (the same hand-over without the console's queues and scheduling), and on POSIX semaphores.
// Each runs with the whole process pinned to 1 core, 2 cores and all cores (argument 1, 2, 0);
// goal: the console round trip at most 1.5x the fairest baseline in each setting.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "mivora/game_registry.h"
#include "mivora/overlays.h"
#include "quorix_test/console_ram.h"
#include "tessaline/scheduling.h"
#include "tessaline/semaphore.h"
#include "tessaline/threads.h"
#include "tessaline/ultra.h"

namespace {

// Each timed iteration runs this many round trips, so the cost of waking the batch and waiting for
// its end is spread over them; report_round_trips multiplies the iteration count by it.
constexpr int kRoundTripsPerBatch = 1000;
constexpr uint32_t kPing = 0x80100000, kPong = 0x80100200;
// Queue headers; each queue's message buffer sits 0x20 bytes after its header, as ping's
// osCreateMesgQueue calls pass.
constexpr uint32_t kToPong = 0x80110000, kToPing = 0x80110100;
constexpr uint32_t kPingEntry = 0x80010000, kPongEntry = 0x80010100;

// Reinterprets the address bits as the signed value the console calls take, e.g. 0x80100000
// becomes -2146435072.
int32_t s32(uint32_t v) { return static_cast<int32_t>(v); }

// Pins every thread of the process (the console threads were started earlier) to the first
// `cores` CPUs it may use, or frees them all with 0; new threads inherit the main thread's set.
void pin_process(benchmark::State& state, int cores) {
    // Captured once, on the first call and before any pinning, so a later call with 0 restores the
    // full original set rather than a narrowed one.
    static cpu_set_t all = [] {
        cpu_set_t set;
        sched_getaffinity(0, sizeof(set), &set);
        return set;
    }();
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    int taken = 0;
    // Takes the lowest-numbered allowed CPUs: with allowed CPUs {2, 3, 5} and cores 2, chosen is
    // {2, 3}; with cores 0 every allowed CPU is copied.
    for (int cpu = 0; cpu < CPU_SETSIZE && (cores == 0 || taken < cores); cpu++) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &chosen);
            taken++;
        }
    }
    if (cores != 0 && taken < cores) {
        state.SkipWithError("not enough cores");
        return;
    }
    // Each entry names a thread id; "." and ".." parse to 0 and are skipped. Pinning only the
    // calling thread would leave the already running console threads where they were.
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (tid > 0) {
                sched_setaffinity(tid, sizeof(chosen), &chosen);
            }
        }
        closedir(tasks);
    }
    state.counters["cores"] = taken;
}

void report_round_trips(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kRoundTripsPerBatch);
    // An inverted rate gives the time of one round trip: 1000 round trips in an iteration of 2 ms
    // reports 2 µs each.
    state.counters["ns_per_round_trip"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kRoundTripsPerBatch),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Set once by start_console_threads; the two semaphores link the benchmark thread to the ping
// console thread.
uint8_t* rdram = nullptr;
tessaline::Semaphore batch_go, batch_done;

// Answers every message on kToPong with one on kToPing, so each ping send is matched by exactly
// one reply.
void pong(uint8_t* ram, mivora_context*) {
    while (true) {
        osRecvMesg(ram, s32(kToPong), 0, OS_MESG_BLOCK);
        osSendMesg(ram, s32(kToPing), 2, OS_MESG_BLOCK);
    }
}

void ping(uint8_t* ram, mivora_context*) {
    // Both queues hold one message and are created before pong starts, since pong's first act is
    // to receive on kToPong.
    osCreateMesgQueue(ram, s32(kToPong), s32(kToPong + 0x20), 1);
    osCreateMesgQueue(ram, s32(kToPing), s32(kToPing + 0x20), 1);
    osCreateThread(ram, s32(kPong), 2, s32(kPongEntry), 0, s32(0x80408000), 11);
    osStartThread(ram, s32(kPong));
    while (true) {
        // Between batches only this thread runs; it parks on a host semaphore.
        batch_go.wait();
        // A blocking send and then a blocking receive; with one-slot queues ping cannot send again
        // until pong has replied.
        for (int i = 0; i < kRoundTripsPerBatch; i++) {
            osSendMesg(ram, s32(kToPong), 1, OS_MESG_BLOCK);
            osRecvMesg(ram, s32(kToPing), 0, OS_MESG_BLOCK);
        }
        batch_done.signal();
    }
}

void start_console_threads() {
    // The console threads are created once per process and reused by all three core settings;
    // pin_process re-pins them for each.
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
    // Pinning comes after the start so the console threads already exist and are pinned too.
    pin_process(state, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // One iteration is one batch: the benchmark thread blocks until ping signals that all
        // round trips are done.
        batch_go.signal();
        batch_done.wait();
    }
    report_round_trips(state);
}
BENCHMARK(BM_ConsoleThreadRoundTrip)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlainThreadsRuntimeSemaphore(benchmark::State& state) {
    pin_process(state, static_cast<int>(state.range(0)));
    tessaline::Semaphore to_pong, to_ping, go, done;
    bool stop = false;
    std::thread pong_thread([&] {
        while (true) {
            to_pong.wait();
            if (stop) {
                return;
            }
            to_ping.signal();
        }
    });
    std::thread ping_thread([&] {
        while (true) {
            go.wait();
            if (stop) {
                return;
            }
            for (int i = 0; i < kRoundTripsPerBatch; i++) {
                to_pong.signal();
                to_ping.wait();
            }
            done.signal();
        }
    });
    for (auto _ : state) {
        go.signal();
        done.wait();
    }
    // Shutdown: stop is set first, then each thread is woken once so it sees it; go wakes ping and
    // to_pong wakes pong.
    stop = true;
    go.signal();
    to_pong.signal();
    ping_thread.join();
    pong_thread.join();
    report_round_trips(state);
}
BENCHMARK(BM_PlainThreadsRuntimeSemaphore)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlainThreadsPosixSemaphore(benchmark::State& state) {
    pin_process(state, static_cast<int>(state.range(0)));
    // All four start at zero, so each wait blocks until its matching post.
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
    // Same shutdown order as the runtime-semaphore baseline: stop first, then one post each to
    // wake ping and pong.
    stop = true;
    sem_post(&go);
    sem_post(&to_pong);
    ping_thread.join();
    pong_thread.join();
    // Counters are set after the threads are joined, so the reported time covers only the timed
    // batches.
    report_round_trips(state);
}
BENCHMARK(BM_PlainThreadsPosixSemaphore)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
