// What a console thread that waits on a message queue costs while it waits: a host thread posts
// 240 messages a second (four times the retrace rate) for 10 seconds, a console thread takes
// each one and blocks again. Reported as shares of one core: "cpu_percent", the waiting threads
// themselves (for the console, the waiter and the idle thread that hands it each message; goal:
// under 1), and "process_cpu_percent", everything but the sender (the runtime's helper threads
// too). Baselines: a plain thread woken the same way through the runtime's semaphore, and
// through a POSIX semaphore.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "mivora/game_registry.h"
#include "mivora/overlays.h"
#include "quorix_test/console_ram.h"
#include "tessaline/mesgqueue.h"
#include "tessaline/scheduling.h"
#include "tessaline/semaphore.h"
#include "tessaline/threads.h"
#include "tessaline/ultra.h"

extern "C" void pause_self(uint8_t* rdram);

namespace {

constexpr int kMessagesPerSecond = 240;
constexpr auto kMeasuredTime = std::chrono::seconds(10);

constexpr uint32_t kWaiter = 0x80100000, kIdle = 0x80100200;
constexpr uint32_t kQueue = 0x80110000;
constexpr uint32_t kWaiterEntry = 0x80010000, kIdleEntry = 0x80010100;

int32_t s32(uint32_t v) { return static_cast<int32_t>(v); }

double cpu_seconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::atomic<int64_t> received{0};

// The CPU clocks of the threads that wait, registered by each of them when it starts.
std::mutex waiting_clocks_mutex;
std::vector<clockid_t> waiting_clocks;
void register_waiting_thread() {
    clockid_t clock{};
    pthread_getcpuclockid(pthread_self(), &clock);
    std::lock_guard lock(waiting_clocks_mutex);
    waiting_clocks.push_back(clock);
}
double waiting_threads_cpu_seconds() {
    std::lock_guard lock(waiting_clocks_mutex);
    double total = 0;
    for (const clockid_t clock : waiting_clocks) {
        total += cpu_seconds(clock);
    }
    return total;
}

// Posts kMessagesPerSecond messages a second for the measured time through `post`, and reports
// the CPU time the rest of the process spent meanwhile as a share of one core.
void measure(benchmark::State& state, const std::function<void()>& post) {
    for (auto _ : state) {
        const int64_t received_before = received.load();
        const double process_before = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
        const double sender_before = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        const double waiting_before = waiting_threads_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        const auto period = std::chrono::nanoseconds(1000000000 / kMessagesPerSecond);
        auto next = start;
        int64_t sent = 0;
        while (next - start < kMeasuredTime) {
            next += period;
            std::this_thread::sleep_until(next);
            post();
            sent++;
        }
        // Under a loaded machine the last messages may still be on their way.
        for (int i = 0; i < 100 && received.load() - received_before < sent; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double sender = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - sender_before;
        const double others = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_before - sender;
        state.counters["cpu_percent"] = 100.0 * (waiting_threads_cpu_seconds() - waiting_before) / wall;
        state.counters["process_cpu_percent"] = 100.0 * others / wall;
        state.counters["messages_sent"] = static_cast<double>(sent);
        state.counters["messages_taken"] = static_cast<double>(received.load() - received_before);
        if (received.load() - received_before < sent) {
            state.SkipWithError("the waiting thread did not take every message");
        }
    }
}

// The console side: the waiter takes messages at priority 10; the idle thread (priority 1)
// delivers the host's messages, as the game's own idle thread does.
void console_waiter(uint8_t* ram, mivora_context*) {
    register_waiting_thread();
    // Room for the messages of a long stall of a loaded machine: a full queue drops them.
    osCreateMesgQueue(ram, s32(kQueue), s32(kQueue + 0x20), 64);
    osCreateThread(ram, s32(kIdle), 1, s32(kIdleEntry), 0, s32(0x80408000), 1);
    osStartThread(ram, s32(kIdle));
    while (true) {
        osRecvMesg(ram, s32(kQueue), 0, OS_MESG_BLOCK);
        received.fetch_add(1);
    }
}

void console_idle(uint8_t* ram, mivora_context*) {
    register_waiting_thread();
    pause_self(ram);
}

uint8_t* start_console_threads() {
    static uint8_t* rdram = nullptr;
    if (rdram != nullptr) {
        return rdram;
    }
    static auto* ram = new quorix_test::ConsoleRam();
    rdram = ram->rdram();
    mivora::GameEntry entry;
    entry.game_id = u8"quorix.bench";
    mivora::register_game(entry);
    {
        auto lock = mivora::lock_current_game();
        mivora::current_game() = entry.game_id;
    }
    mivora::overlays::add_loaded_function(s32(kWaiterEntry), console_waiter);
    mivora::overlays::add_loaded_function(s32(kIdleEntry), console_idle);
    tessaline::set_entrypoint_thread();
    osCreateThread(rdram, s32(kWaiter), 2, s32(kWaiterEntry), 0, s32(0x80404000), 10);
    osStartThread(rdram, s32(kWaiter));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return rdram;
}

void BM_BlockedConsoleThread(benchmark::State& state) {
    start_console_threads();
    // What a host thread's osSendMesg does (this thread started the console threads, so it
    // counts as the entry thread and posts the way the VI thread does).
    measure(state, [] { tessaline::enqueue_external_message(s32(kQueue), 1, false, false); });
}
BENCHMARK(BM_BlockedConsoleThread)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Each plain baseline registers only its own waiter.
void BM_BlockedPlainThreadOnRuntimeSemaphore(benchmark::State& state) {
    {
        std::lock_guard lock(waiting_clocks_mutex);
        waiting_clocks.clear();
    }
    tessaline::Semaphore items;
    std::atomic<bool> stop{false};
    std::thread waiter([&] {
        register_waiting_thread();
        while (true) {
            items.wait();
            if (stop) {
                return;
            }
            received.fetch_add(1);
        }
    });
    measure(state, [&] { items.signal(); });
    stop = true;
    items.signal();
    waiter.join();
}
BENCHMARK(BM_BlockedPlainThreadOnRuntimeSemaphore)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_BlockedPlainThreadOnPosixSemaphore(benchmark::State& state) {
    {
        std::lock_guard lock(waiting_clocks_mutex);
        waiting_clocks.clear();
    }
    sem_t items;
    sem_init(&items, 0, 0);
    std::atomic<bool> stop{false};
    std::thread waiter([&] {
        register_waiting_thread();
        while (true) {
            sem_wait(&items);
            if (stop) {
                return;
            }
            received.fetch_add(1);
        }
    });
    measure(state, [&] { sem_post(&items); });
    stop = true;
    sem_post(&items);
    waiter.join();
    sem_destroy(&items);
}
BENCHMARK(BM_BlockedPlainThreadOnPosixSemaphore)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
