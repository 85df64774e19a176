// Console message queues and the external messages of host threads.
#include "tessaline/mesgqueue.h"

#include <atomic>
#include <vector>

#include "mivora/rdram.h"
#include "tessaline/blocking_queue.h"
#include "tessaline/game_fault.h"
#include "tessaline/runtime_state.h"
#include "tessaline/scheduling.h"
#include "tessaline/threads.h"

namespace tessaline {
namespace {

// Any thread enqueues; only console threads dequeue. Never destroyed: console threads may be
// blocked on it while the process ends.
BlockingQueue<QueuedMessage>& external_messages() {
    static auto* queue = new BlockingQueue<QueuedMessage>(192);
    return *queue;
}

// Bit n set: messages of source n that find their queue full are retried. Set once at start.
std::atomic<uint32_t> requeue_enabled{0};

int32_t slot_address(const OSMesgQueue* q, int32_t index) { return q->slots + index * 4; }

// Returns false when the message must be retried later (its queue was full and it asks for it).
bool deliver(uint8_t* rdram, const QueuedMessage& msg) {
    if (msg.mq == 0) {
        // The wake-up message of quit: never delivered.
        return true;
    }
    return do_send(rdram, msg.mq, msg.mesg, msg.jam, false) || !msg.requeue_if_blocked;
}

} // namespace

OSMesgQueue* mesg_queue_record(uint8_t* rdram, PTR_OSMesgQueue mq) {
    return mivora::host_ptr<OSMesgQueue>(rdram, static_cast<uint32_t>(mq));
}

void set_message_queue_control(const MessageQueueControl& control) {
    const bool flags[] = {control.requeue_timer, control.requeue_sp, control.requeue_si, control.requeue_ai,
                          control.requeue_vi,    control.requeue_pi, control.requeue_dp};
    uint32_t mask = 0;
    for (uint32_t i = 0; i < 7; i++) {
        if (flags[i]) {
            mask |= 1u << i;
        }
    }
    requeue_enabled.store(mask);
}

void enqueue_external_message(PTR_OSMesgQueue mq, OSMesg mesg, bool jam, bool requeue_if_blocked) {
    if (mq == 0) {
        return;
    }
    external_messages().enqueue(QueuedMessage{mq, mesg, jam, requeue_if_blocked});
}

void enqueue_external_message_src(PTR_OSMesgQueue mq, OSMesg mesg, bool jam, EventMessageSource src) {
    const bool requeue = (requeue_enabled.load(std::memory_order_relaxed) >> static_cast<int>(src)) & 1u;
    enqueue_external_message(mq, mesg, jam, requeue);
}

void notify_external_message_waiters() { external_messages().enqueue(QueuedMessage{0, 0, false, false}); }

void dequeue_external_messages(uint8_t* rdram) {
    if (is_exited()) {
        throw thread_terminated();
    }
    // Retried messages go back only after the pass, so one pass tries each message once.
    std::vector<QueuedMessage> retry;
    QueuedMessage msg;
    while (external_messages().try_dequeue(msg)) {
        if (!deliver(rdram, msg)) {
            retry.push_back(msg);
        }
    }
    for (const QueuedMessage& m : retry) {
        external_messages().enqueue(m);
    }
}

void wait_for_external_message(uint8_t* rdram) {
    if (is_exited()) {
        throw thread_terminated();
    }
    QueuedMessage msg;
    external_messages().wait_dequeue(msg);
    if (is_exited()) {
        throw thread_terminated();
    }
    if (!deliver(rdram, msg)) {
        external_messages().enqueue(msg);
    }
}

void wait_for_external_message_timed(uint8_t* rdram, uint32_t ms) {
    if (is_exited()) {
        throw thread_terminated();
    }
    QueuedMessage msg;
    if (!external_messages().wait_dequeue_timed(msg, static_cast<int64_t>(ms) * 1000)) {
        return;
    }
    if (is_exited()) {
        throw thread_terminated();
    }
    if (!deliver(rdram, msg)) {
        external_messages().enqueue(msg);
    }
}

bool do_send(uint8_t* rdram, PTR_OSMesgQueue mq, OSMesg mesg, bool jam, bool block) {
    OSMesgQueue* q = mesg_queue_record(rdram, mq);
    while (q->valid_count >= q->capacity) {
        if (!block) {
            return false;
        }
        thread_queue_insert(rdram, mq + static_cast<int32_t>(OSMesgQueueOffsets::kSendWaiters), this_thread());
        run_next_thread_and_wait(rdram);
    }
    if (jam) {
        q->first = (q->first + q->capacity - 1) % q->capacity;
        mivora::write_u32(rdram, static_cast<uint32_t>(slot_address(q, q->first)), mesg);
    } else {
        const int32_t slot = (q->first + q->valid_count) % q->capacity;
        mivora::write_u32(rdram, static_cast<uint32_t>(slot_address(q, slot)), mesg);
    }
    q->valid_count += 1;
    const int32_t recv_queue = mq + static_cast<int32_t>(OSMesgQueueOffsets::kRecvWaiters);
    if (!thread_queue_empty(rdram, recv_queue)) {
        schedule_running_thread(rdram, thread_queue_pop(rdram, recv_queue));
    }
    return true;
}

bool do_recv(uint8_t* rdram, PTR_OSMesgQueue mq, int32_t mesg_out, bool block) {
    OSMesgQueue* q = mesg_queue_record(rdram, mq);
    while (q->valid_count == 0) {
        if (!block) {
            return false;
        }
        thread_queue_insert(rdram, mq + static_cast<int32_t>(OSMesgQueueOffsets::kRecvWaiters), this_thread());
        run_next_thread_and_wait(rdram);
    }
    if (mesg_out != 0) {
        mivora::write_u32(rdram, static_cast<uint32_t>(mesg_out),
                          mivora::read_u32(rdram, static_cast<uint32_t>(slot_address(q, q->first))));
    }
    q->valid_count -= 1;
    q->first = (q->first + 1) % q->capacity;
    const int32_t send_queue = mq + static_cast<int32_t>(OSMesgQueueOffsets::kSendWaiters);
    if (!thread_queue_empty(rdram, send_queue)) {
        schedule_running_thread(rdram, thread_queue_pop(rdram, send_queue));
    }
    return true;
}

} // namespace tessaline

using namespace tessaline;

namespace {
// A queue the game names must lie in console memory: one at address 0 (a record the game never
// filled, or one a stray write cleared) ends the run naming the call, not with a host fault.
void check_queue(uint8_t*, PTR_OSMesgQueue mq, const char* function) {
    if (static_cast<uint32_t>(mq) < mivora::kRdramBase) {
        game_fault(function, "a message queue outside console memory", static_cast<uint32_t>(mq));
    }
}
} // namespace

void osCreateMesgQueue(uint8_t* rdram, PTR_OSMesgQueue mq, int32_t slots, int32_t capacity) {
    check_queue(rdram, mq, "osCreateMesgQueue");
    OSMesgQueue* q = mesg_queue_record(rdram, mq);
    q->recv_waiters = 0;
    q->send_waiters = 0;
    q->valid_count = 0;
    q->first = 0;
    q->capacity = capacity;
    q->slots = slots;
}

namespace {
int32_t send_or_jam(uint8_t* rdram, PTR_OSMesgQueue mq, OSMesg mesg, int32_t flag, bool jam) {
    if (!is_game_thread()) {
        // Host threads never touch console queues: the message is delivered by a console thread.
        enqueue_external_message(mq, mesg, jam, false);
        return 0;
    }
    check_queue(rdram, mq, jam ? "osJamMesg" : "osSendMesg");
    dequeue_external_messages(rdram);
    const bool stored = do_send(rdram, mq, mesg, jam, flag == OS_MESG_BLOCK);
    check_running_queue(rdram);
    return stored ? 0 : -1;
}
} // namespace

int32_t osSendMesg(uint8_t* rdram, PTR_OSMesgQueue mq, OSMesg mesg, int32_t flag) {
    return send_or_jam(rdram, mq, mesg, flag, false);
}

int32_t osJamMesg(uint8_t* rdram, PTR_OSMesgQueue mq, OSMesg mesg, int32_t flag) {
    return send_or_jam(rdram, mq, mesg, flag, true);
}

int32_t osRecvMesg(uint8_t* rdram, PTR_OSMesgQueue mq, int32_t mesg_out, int32_t flag) {
    check_queue(rdram, mq, "osRecvMesg");
    dequeue_external_messages(rdram);
    const bool taken = do_recv(rdram, mq, mesg_out, flag == OS_MESG_BLOCK);
    check_running_queue(rdram);
    return taken ? 0 : -1;
}
