// Thread queues: priority-ordered lists linked through the `next` fields of the thread records.
#include <cstring>

#include "mivora/rdram.h"
#include "tessaline/scheduling.h"
#include "tessaline/threads.h"

namespace tessaline {
namespace {
// Head word of the running queue. Touched only by the running console thread; the semaphore
// hand-over orders every access.
int32_t running_queue_impl = 0;

int32_t* head_word(uint8_t* rdram, int32_t queue) {
    if (queue == kRunningQueue) {
        return &running_queue_impl;
    }
    return mivora::host_ptr<int32_t>(rdram, static_cast<uint32_t>(queue));
}
} // namespace

OSThread_t* thread_record(uint8_t* rdram, PTR_OSThread t) {
    return mivora::host_ptr<OSThread_t>(rdram, static_cast<uint32_t>(t));
}

UltraThreadContext* thread_context(uint8_t* rdram, PTR_OSThread t) {
    UltraThreadContext* ctx;
    std::memcpy(&ctx, mivora::host_ptr(rdram, static_cast<uint32_t>(t) + OSThreadOffsets::kContext), sizeof(ctx));
    return ctx;
}

void thread_queue_insert(uint8_t* rdram, int32_t queue, PTR_OSThread t) {
    OSThread_t* thread = thread_record(rdram, t);
    int32_t* link = head_word(rdram, queue);
    // Stop at the first thread not of strictly higher priority: the newcomer goes before its
    // equals, so among equal priorities the one queued last runs first.
    while (*link != 0 && thread_record(rdram, *link)->priority > thread->priority) {
        link = &thread_record(rdram, *link)->next;
    }
    thread->next = *link;
    *link = t;
    thread->queue = queue;
}

PTR_OSThread thread_queue_pop(uint8_t* rdram, int32_t queue) {
    int32_t* head = head_word(rdram, queue);
    const PTR_OSThread t = *head;
    OSThread_t* thread = thread_record(rdram, t);
    *head = thread->next;
    thread->queue = 0;
    return t;
}

bool thread_queue_remove(uint8_t* rdram, int32_t queue, PTR_OSThread t) {
    if (queue == 0) {
        return false;
    }
    int32_t* link = head_word(rdram, queue);
    while (*link != 0) {
        if (*link == t) {
            OSThread_t* thread = thread_record(rdram, t);
            *link = thread->next;
            thread->queue = 0;
            return true;
        }
        link = &thread_record(rdram, *link)->next;
    }
    return false;
}

bool thread_queue_empty(uint8_t* rdram, int32_t queue) { return *head_word(rdram, queue) == 0; }

PTR_OSThread thread_queue_peek(uint8_t* rdram, int32_t queue) { return *head_word(rdram, queue); }

} // namespace tessaline
