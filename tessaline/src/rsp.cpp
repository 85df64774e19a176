// Signal-processor task hand-over, the RSP task thread and the start and end of the three
// event threads.
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "events_private.h"
#include "mivora/rdram.h"
#include "signalstack/signal_stack.h"
#include "tessaline/callbacks.h"
#include "tessaline/error_handling.h"
#include "tessaline/renderer_context.h"
#include "tessaline/rsp.h"
#include "tessaline/threads.h"

namespace tessaline::events_detail {

std::atomic<int32_t>& renderer_setup_result() {
    static std::atomic<int32_t> value{0};
    return value;
}

std::atomic<int32_t>& renderer_chosen_api() {
    static std::atomic<int32_t> value{0};
    return value;
}

Semaphore& graphics_shutdown_ready() {
    static Semaphore semaphore{0};
    return semaphore;
}

namespace {

// At most this many idle copies are kept: the game has one task in flight and one queued.
constexpr size_t kPooledRamCopies = 3;

struct RamCopyPool {
    std::mutex mutex;
    std::vector<uint8_t*> idle;
};

// The copies are 2 MiB aligned and asked for as large pages where the system grants them: each
// first copy fills 8 MiB, and on machines where a first touch of a page is costly (virtual
// machines) its 2048 small pages held the first graphics task on page faults.
constexpr size_t kRamCopyAlignment = 2 * 1024 * 1024;
static_assert(kGraphicsRamCopySize % kRamCopyAlignment == 0);

uint8_t* new_ram_copy() {
    void* buffer = nullptr;
    if (posix_memalign(&buffer, kRamCopyAlignment, kGraphicsRamCopySize) != 0) return nullptr;
    madvise(buffer, kGraphicsRamCopySize, MADV_HUGEPAGE); // a refusal leaves ordinary pages
    return static_cast<uint8_t*>(buffer);
}

RamCopyPool& ram_copy_pool() {
    // Never destroyed: copies may be released while the process ends.
    static auto* pool = new RamCopyPool;
    return *pool;
}

} // namespace

void RamCopyRelease::operator()(uint8_t* buffer) const {
    auto& pool = ram_copy_pool();
    {
        std::lock_guard lock(pool.mutex);
        if (pool.idle.size() < kPooledRamCopies) {
            pool.idle.push_back(buffer);
            return;
        }
    }
    std::free(buffer);
}

RamCopy acquire_ram_copy() {
    auto& pool = ram_copy_pool();
    {
        std::lock_guard lock(pool.mutex);
        if (!pool.idle.empty()) {
            uint8_t* buffer = pool.idle.back();
            pool.idle.pop_back();
            return RamCopy(buffer);
        }
    }
    return RamCopy(new_ram_copy());
}

void task_thread_func(uint8_t* rdram, Semaphore* ready) {
    quorix::signal_stack::prepare_this_thread();
    set_native_thread_name("SP Task Thread");
    set_native_thread_priority(ThreadPriority::Level1);
    ready->signal();

    auto& ctx = events_context();
    while (true) {
        const OSTask* task = nullptr;
        ctx.task_queue.wait_dequeue(task);
        if (task == nullptr) {
            return;
        }
        if (!rsp::run_task(rdram, task)) {
            error_handling::fatal("Failed to execute task type: " + std::to_string(task->type));
        }
        std::lock_guard lock(ctx.mutex);
        post_registration(ctx.sp, EventMessageSource::SP);
    }
}

} // namespace tessaline::events_detail

namespace tessaline {

using namespace events_detail;

namespace {

std::string renderer_failure_reason(int32_t result) {
    const std::string api = renderer::get_graphics_api_name(
        static_cast<renderer::GraphicsApi>(renderer_chosen_api().load()));
    constexpr const char* kDriverHint = "\nPlease make sure your GPU drivers and your OS are up to date.";
    switch (result) {
    case 1: return "Failed to load dynamic libraries. Make sure the DLLs are next to the mivora executable.";
    case 2: return api + " is not supported on this platform. Please select a different graphics API.";
    case 3: return "Unable to initialize " + api + "." + kDriverHint;
    case 4: return std::string("Unable to find compatible graphics device.") + kDriverHint;
    default: return {};
    }
}

} // namespace

void submit_rsp_task(uint8_t* rdram, int32_t task_address) {
    auto& ctx = events_context();
    const OSTask* task = mivora::host_ptr<const OSTask>(rdram, static_cast<uint32_t>(task_address));
    if (task->type == M_GFXTASK) {
        // The renderer reads the display list from this copy, never from live console RAM, so
        // the game may go on changing its memory while the renderer works.
        SpTaskAction action{};
        std::memcpy(&action.task, task, sizeof(OSTask));
        action.ram = acquire_ram_copy();
        if (!action.ram) {
            return;
        }
        std::memcpy(action.ram.get(), rdram, kGraphicsRamCopySize);
        ctx.gfx_queue.enqueue(GraphicsAction{std::move(action)});
    } else {
        ctx.task_queue.enqueue(task);
    }
}

void init_events(uint8_t* rdram, SDL_Window* window) {
    auto& ctx = events_context();
    ctx.rdram = rdram;

    Semaphore gfx_ready{0};
    Semaphore task_ready{0};
    ctx.gfx_thread = std::thread(gfx_thread_func, rdram, &gfx_ready, window);
    ctx.task_thread = std::thread(task_thread_func, rdram, &task_ready);
    gfx_ready.wait();
    task_ready.wait();

    const int32_t result = renderer_setup_result().load();
    if (result != 0) {
        if (result >= 1 && result <= 4) {
            const std::string text = "An error has been encountered on startup: " + renderer_failure_reason(result);
            error_handling::message_box(text.c_str());
        }
        throw std::runtime_error("Failed to initialize the renderer");
    }

    ctx.vi_thread = std::thread(vi_thread_func);
}

void join_event_threads() {
    auto& ctx = events_context();
    if (ctx.gfx_thread.joinable()) {
        ctx.gfx_thread.join();
    }
    if (ctx.vi_thread.joinable()) {
        ctx.vi_thread.join();
    }
    ctx.task_queue.enqueue(nullptr);
    if (ctx.task_thread.joinable()) {
        ctx.task_thread.join();
    }
}

void signal_graphics_shutdown_ready() { graphics_shutdown_ready().signal(); }

void trigger_config_action() { events_context().gfx_queue.enqueue(GraphicsAction{UpdateConfigAction{}}); }

namespace rsp {

void init() {
    if (const auto callback = get_callbacks().init) {
        callback();
    }
}

// run_task is mandatory in the set (mivora::start supplies it), so it is called unchecked.
bool run_task(uint8_t* rdram, const OSTask* task) { return get_callbacks().run_task(rdram, task); }

} // namespace rsp

} // namespace tessaline
