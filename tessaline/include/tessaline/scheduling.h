// Which console thread runs. Thread queues are priority-ordered lists linked through the
// thread records in console RAM (a thread inserted among equals goes before them, so the last
// queued runs first). Handing over = posting the next thread's `running` semaphore and then
// waiting on one's own; only the running console thread touches the queues.
#pragma once

#include <cstdint>

#include "tessaline/ultra.h"

namespace tessaline {

// queue: kRunningQueue (-1) or the console address of a head word (a message queue's waiting
// list). Insert keeps descending priority, last-inserted first among equals, and sets the
// thread's `next` and `queue`.
void thread_queue_insert(uint8_t* rdram, int32_t queue, PTR_OSThread t);
// Unlinks the head and clears its `queue`; the caller has checked the queue is not empty.
PTR_OSThread thread_queue_pop(uint8_t* rdram, int32_t queue);
// Unlinks t wherever it stands; false when queue is 0 or t is not in it.
bool thread_queue_remove(uint8_t* rdram, int32_t queue, PTR_OSThread t);
bool thread_queue_empty(uint8_t* rdram, int32_t queue);
PTR_OSThread thread_queue_peek(uint8_t* rdram, int32_t queue);

// Posts t's `running` semaphore.
void resume_thread(uint8_t* rdram, PTR_OSThread t);
// Pops the head of the running queue and resumes it; throws std::runtime_error
// "No threads left to run!\n" when the running queue is empty. Does not wait.
void run_next_thread(uint8_t* rdram);
// Waits on ctx's `running` semaphore; unwinds with thread_terminated when the caller's record
// no longer points at ctx (it was destroyed while it waited).
void wait_for_resumed(uint8_t* rdram, UltraThreadContext* ctx);
void resume_thread_and_wait(uint8_t* rdram, PTR_OSThread t);
void run_next_thread_and_wait(uint8_t* rdram);
// Inserts t into the running queue and sets its `state` to 1.
void schedule_running_thread(uint8_t* rdram, PTR_OSThread t);
// Schedules the caller, resumes t and waits.
void swap_to_thread(uint8_t* rdram, PTR_OSThread t);
// The pre-emption test: if the head of the running queue has a strictly higher priority than
// the caller, the caller is queued (ahead of its equals) and the head runs. No effect on a
// host thread without a thread record.
void check_running_queue(uint8_t* rdram);

} // namespace tessaline

// The idle loop and its single passes, callable by translated code (C linkage, declared in
// mivora/mivora.h): deliver external messages, and yield to a higher-priority queued thread.
extern "C" void pause_self(uint8_t* rdram);
extern "C" void yield_self(uint8_t* rdram);
extern "C" void yield_self_1ms(uint8_t* rdram);
