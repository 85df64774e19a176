// Shared set-up for tests that start console threads for real: console RAM mapped as the
// runtime maps it, a registered current game, test functions registered for lookup, and a
// trace that the threads write.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "mivora/game_registry.h"
#include "mivora/overlays.h"
#include "quorix_test/console_ram.h"
#include "tessaline/semaphore.h"
#include "tessaline/threads.h"
#include "tessaline/ultra.h"

namespace console_fixture {

// Console RAM for the whole process: console threads that outlive a test body may still touch
// their records, so it is never unmapped.
inline quorix_test::ConsoleRam& ram() {
    static auto* console_ram = new quorix_test::ConsoleRam();
    return *console_ram;
}
inline uint8_t* rdram() { return ram().rdram(); }

inline constexpr uint32_t kThreadRecords = 0x80100000u; // one record per 0x200 bytes
inline constexpr uint32_t kQueues = 0x80110000u;        // one OSMesgQueue per 0x100 bytes
inline constexpr uint32_t kFunctions = 0x80010000u;     // test functions, 0x100 apart

inline uint32_t thread_addr(int index) { return kThreadRecords + static_cast<uint32_t>(index) * 0x200u; }
inline uint32_t stack_top(int index) { return 0x80400000u + static_cast<uint32_t>(index + 1) * 0x4000u; }
inline uint32_t queue_addr(int index) { return kQueues + static_cast<uint32_t>(index) * 0x100u; }
inline uint32_t slots_addr(int index) { return queue_addr(index) + 0x20u; }
inline int32_t s32(uint32_t addr) { return static_cast<int32_t>(addr); }

// Registers a game whose entry functions are test functions and makes it current.
inline void register_test_game(mivora_func_t* thread_start_hook = nullptr) {
    mivora::GameEntry entry;
    entry.game_id = u8"quorix.test";
    entry.internal_name = "QUORIXTEST";
    entry.thread_start_hook = thread_start_hook;
    mivora::register_game(entry);
    auto lock = mivora::lock_current_game();
    mivora::current_game() = entry.game_id;
}

// Registers a test function at the next free console address and returns that address.
inline int32_t add_function(mivora_func_t* func) {
    static uint32_t next = kFunctions;
    const uint32_t addr = next;
    next += 0x100;
    mivora::overlays::add_loaded_function(s32(addr), func);
    return s32(addr);
}

// The order of events as the threads saw it.
class Trace {
public:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> events_;
};
inline Trace& trace() {
    static auto* t = new Trace();
    return *t;
}

// Posted by a scenario when it is over; the test body waits for it with a generous time-out.
inline tessaline::Semaphore& done() {
    static auto* s = new tessaline::Semaphore();
    return *s;
}
inline bool wait_done(std::chrono::seconds limit = std::chrono::seconds(20)) { return done().wait_for(limit); }

inline int32_t arg0(const mivora_context* ctx) { return static_cast<int32_t>(ctx->r4); }

// Creates console thread `index` with its record and stack from the fixture's layout.
inline void create_thread(int index, int32_t id, int32_t entry, int32_t arg, int32_t priority) {
    osCreateThread(rdram(), s32(thread_addr(index)), id, entry, arg, s32(stack_top(index)), priority);
}

// Runs `root` as the first console thread, started from the calling host thread acting as the
// game's entry-point thread, and waits for the scenario to post done().
inline bool run_scenario(mivora_func_t* root, int32_t priority = 20) {
    tessaline::set_entrypoint_thread();
    create_thread(0, 1, add_function(root), 0, priority);
    osStartThread(rdram(), s32(thread_addr(0)));
    return wait_done();
}

} // namespace console_fixture
