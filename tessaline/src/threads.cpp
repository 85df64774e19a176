// Console threads and their host threads, from osCreateThread to the thread cleaner.
#include "tessaline/threads.h"

#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "mivora/rdram.h"
#include "signalstack/signal_stack.h"
#include "tessaline/blocking_queue.h"
#include "tessaline/callbacks.h"
#include "tessaline/error_handling.h"
#include "tessaline/mesgqueue.h"
#include "tessaline/runtime_state.h"
#include "tessaline/scheduling.h"
#include "console_memory_guard.h"
#include "threads_private.h"

namespace tessaline {
namespace {

thread_local bool is_game_thread_flag = false;
thread_local bool is_entrypoint_thread_flag = false;
thread_local PTR_OSThread thread_self = 0;
thread_local UltraThreadContext* self_context = nullptr;

// Contexts whose host thread has finished its console work; filled from any thread, emptied
// only by the cleaner. Never destroyed: host threads may still touch it while the process ends.
BlockingQueue<UltraThreadContext*>& deleted_threads() {
    static auto* queue = new BlockingQueue<UltraThreadContext*>(192);
    return *queue;
}
std::thread thread_cleaner_thread;

// Console threads whose host thread may still touch console RAM: added by osCreateThread,
// removed by the host thread itself after its last touch (before its context goes to the
// cleaner, so a context in the list is never freed). Guarded by live_mutex(); live_ended()
// is notified at each removal.
std::mutex& live_mutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}
std::condition_variable& live_ended() {
    static auto* ended = new std::condition_variable();
    return *ended;
}
std::vector<UltraThreadContext*>& live_threads() {
    static auto* threads = new std::vector<UltraThreadContext*>();
    return *threads;
}

void end_live(UltraThreadContext* ctx) {
    std::lock_guard lock(live_mutex());
    auto& live = live_threads();
    live.erase(std::remove(live.begin(), live.end(), ctx), live.end());
    live_ended().notify_all();
}

uint64_t sign_extend(int32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }

void thread_func(uint8_t* rdram, PTR_OSThread t, int32_t entry, int32_t arg, UltraThreadContext* ctx) {
    quorix::signal_stack::prepare_this_thread();
    is_game_thread_flag = true;
    thread_self = t;
    self_context = ctx;
    set_native_thread_name(threads::get_game_thread_name(thread_record(rdram, t)));
    ctx->initialized.signal();

    bool resumed = true;
    try {
        wait_for_resumed(rdram, ctx);
    } catch (const thread_terminated&) {
        resumed = false;
    }

    if (resumed && thread_context(rdram, t) == ctx) {
        try {
            detail::run_guarding_console_memory(rdram, thread_record(rdram, t)->id, [&] {
                run_thread_function(rdram, sign_extend(entry), sign_extend(thread_record(rdram, t)->sp), sign_extend(arg));
            });
        } catch (const thread_terminated&) {
        }
        if (thread_context(rdram, t) == ctx) {
            thread_record(rdram, t)->context = nullptr;
            if (!is_exited()) {
                run_next_thread(rdram);
            }
        }
    }
    end_live(ctx);
    cleanup_thread(ctx);
}

void thread_cleaner_func() {
    quorix::signal_stack::prepare_this_thread();
    set_native_thread_name("Thread Cleaner");
    while (!is_exited()) {
        UltraThreadContext* ctx = nullptr;
        if (deleted_threads().wait_dequeue_timed(ctx, std::chrono::milliseconds(10))) {
            ctx->thread.join();
            delete ctx;
        }
    }
}

} // namespace

namespace detail {
UltraThreadContext* own_context() { return self_context; }
UltraThreadContext* own_context_for_wait() {
    if (self_context == nullptr) {
        TESSALINE_FATAL("A host thread without a console thread record cannot wait for other console threads");
    }
    return self_context;
}
} // namespace detail

PTR_OSThread this_thread() { return thread_self; }
bool is_game_thread() { return is_game_thread_flag; }
void set_entrypoint_thread() {
    is_game_thread_flag = true;
    is_entrypoint_thread_flag = true;
}
bool is_entrypoint_thread() { return is_entrypoint_thread_flag; }

void set_native_thread_name(const std::string& name) {
    // The kernel keeps 15 characters and the terminator.
    prctl(PR_SET_NAME, name.substr(0, 15).c_str(), 0, 0, 0);
}

void set_native_thread_priority(ThreadPriority) {}

std::string threads::get_game_thread_name(const OSThread_t* t) {
    const auto& callbacks = threads::get_callbacks();
    if (callbacks.get_game_thread_name != nullptr) {
        return callbacks.get_game_thread_name(t);
    }
    return "Game Thread " + std::to_string(t->id);
}

void init_thread_cleanup() { thread_cleaner_thread = std::thread(thread_cleaner_func); }

void join_thread_cleaner_thread() {
    if (thread_cleaner_thread.joinable()) {
        thread_cleaner_thread.join();
    }
}

void cleanup_thread(UltraThreadContext* context) { deleted_threads().enqueue(context); }

bool end_console_threads(std::chrono::milliseconds bound) {
    notify_external_message_waiters();
    std::unique_lock lock(live_mutex());
    // A parked thread wakes, finds the program quitting and unwinds; a thread inside game code
    // finds its extra post at its next wait and unwinds there.
    for (UltraThreadContext* ctx : live_threads()) ctx->running.signal();
    return live_ended().wait_for(lock, bound, [] { return live_threads().empty(); });
}

} // namespace tessaline

using namespace tessaline;

void osCreateThread(uint8_t* rdram, PTR_OSThread t, int32_t id, int32_t entry, int32_t arg, int32_t sp,
                    int32_t priority) {
    OSThread_t* thread = thread_record(rdram, t);
    thread->next = 0;
    thread->priority = priority;
    thread->queue = 0;
    thread->state = 0;
    thread->id = id;
    thread->sp = sp - 16;
    auto* ctx = new UltraThreadContext();
    thread->context = ctx;
    {
        std::lock_guard lock(live_mutex());
        live_threads().push_back(ctx);
    }
    ctx->thread = std::thread(thread_func, rdram, t, entry, arg, ctx);
    ctx->initialized.wait();
}

void osStartThread(uint8_t* rdram, PTR_OSThread t) {
    if (this_thread() != 0) {
        schedule_running_thread(rdram, t);
        check_running_queue(rdram);
    } else {
        // The entry-point thread has no record to queue: the started thread runs beside it.
        thread_record(rdram, t)->state = 1;
        resume_thread(rdram, t);
    }
}

void osStopThread(uint8_t* rdram, PTR_OSThread t) {
    const PTR_OSThread self = this_thread();
    if (self == 0 || (t != 0 && t != self)) {
        return;
    }
    run_next_thread_and_wait(rdram);
}

void osDestroyThread(uint8_t* rdram, PTR_OSThread t) {
    if (t == 0 || t == this_thread()) {
        throw thread_terminated();
    }
    OSThread_t* thread = thread_record(rdram, t);
    if (thread->state != 0) {
        thread_queue_remove(rdram, thread->queue, t);
    }
    UltraThreadContext* ctx = thread->context;
    if (ctx != nullptr) {
        thread->context = nullptr;
        // Its host thread wakes, finds its context gone and unwinds.
        ctx->running.signal();
    }
}

void osSetThreadPri(uint8_t* rdram, PTR_OSThread t, int32_t priority) {
    const PTR_OSThread self = this_thread();
    if (t == 0) {
        t = self;
    }
    OSThread_t* thread = thread_record(rdram, t);
    if (thread->priority == priority) {
        return;
    }
    thread->priority = priority;
    if (t != self && thread->state != 0 && thread->queue != 0) {
        const int32_t queue = thread->queue;
        thread_queue_remove(rdram, queue, t);
        thread_queue_insert(rdram, queue, t);
    }
    check_running_queue(rdram);
}

int32_t osGetThreadPri(uint8_t* rdram, PTR_OSThread t) {
    return thread_record(rdram, t == 0 ? this_thread() : t)->priority;
}

int32_t osGetThreadId(uint8_t* rdram, PTR_OSThread t) {
    return thread_record(rdram, t == 0 ? this_thread() : t)->id;
}
