// Hand-overs between console threads: exactly one console thread is past its `running` wait at
// any time; a switch posts the next thread's semaphore and then waits on one's own.
#include "tessaline/scheduling.h"

#include <stdexcept>

#include "tessaline/mesgqueue.h"
#include "tessaline/runtime_state.h"
#include "tessaline/threads.h"
#include "threads_private.h"

namespace tessaline {

void resume_thread(uint8_t* rdram, PTR_OSThread t) {
    UltraThreadContext* ctx = thread_context(rdram, t);
    if (ctx != nullptr) {
        ctx->running.signal();
    }
}

void run_next_thread(uint8_t* rdram) {
    if (thread_queue_empty(rdram, kRunningQueue)) {
        throw std::runtime_error("No threads left to run!\n");
    }
    resume_thread(rdram, thread_queue_pop(rdram, kRunningQueue));
}

void wait_for_resumed(uint8_t* rdram, UltraThreadContext* ctx) {
    // Once the program quits a console thread unwinds instead of parking (nothing may wake it
    // any more) or of running game code when woken (by the end's wake or a hand-over during it).
    if (is_exited()) {
        throw thread_terminated();
    }
    ctx->running.wait();
    if (is_exited()) {
        throw thread_terminated();
    }
    if (thread_context(rdram, this_thread()) != ctx) {
        // Destroyed while it waited: unwind to the host thread's body.
        throw thread_terminated();
    }
}

void resume_thread_and_wait(uint8_t* rdram, PTR_OSThread t) {
    // Taken before the post: once t runs it may destroy us and clear our record's context.
    UltraThreadContext* own = detail::own_context_for_wait();
    resume_thread(rdram, t);
    wait_for_resumed(rdram, own);
}

void run_next_thread_and_wait(uint8_t* rdram) {
    UltraThreadContext* own = detail::own_context_for_wait();
    run_next_thread(rdram);
    wait_for_resumed(rdram, own);
}

void schedule_running_thread(uint8_t* rdram, PTR_OSThread t) {
    thread_queue_insert(rdram, kRunningQueue, t);
    thread_record(rdram, t)->state = 1;
}

void swap_to_thread(uint8_t* rdram, PTR_OSThread t) {
    schedule_running_thread(rdram, this_thread());
    resume_thread_and_wait(rdram, t);
}

void check_running_queue(uint8_t* rdram) {
    const PTR_OSThread self = this_thread();
    if (self == 0 || thread_queue_empty(rdram, kRunningQueue)) {
        return;
    }
    const PTR_OSThread head = thread_queue_peek(rdram, kRunningQueue);
    if (thread_record(rdram, head)->priority <= thread_record(rdram, self)->priority) {
        return;
    }
    thread_queue_pop(rdram, kRunningQueue);
    // The caller goes before the queued threads of its own priority, so it resumes first.
    schedule_running_thread(rdram, self);
    resume_thread_and_wait(rdram, head);
}

} // namespace tessaline

extern "C" void pause_self(uint8_t* rdram) {
    while (true) {
        yield_self(rdram);
    }
}

extern "C" void yield_self(uint8_t* rdram) {
    tessaline::wait_for_external_message(rdram);
    tessaline::check_running_queue(rdram);
}

extern "C" void yield_self_1ms(uint8_t* rdram) {
    tessaline::wait_for_external_message_timed(rdram, 1);
    tessaline::check_running_queue(rdram);
}
