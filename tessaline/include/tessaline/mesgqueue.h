// Console message queues (records in console RAM, touched only by the running console thread)
// and the external messages through which host threads reach them.
#pragma once

#include <cstdint>

#include "tessaline/ultra.h"

namespace tessaline {

// Who posts an external message; decides whether a message to a full queue is retried.
enum class EventMessageSource : int { Timer = 0, SP = 1, SI = 2, AI = 3, VI = 4, PI = 5, DP = 6 };

// Per source: true = a message that finds its queue full is kept and tried again; false =
// dropped. Handed over in mivora::Configuration.
struct MessageQueueControl {
    bool requeue_timer = false;
    bool requeue_sp = false;
    bool requeue_si = false;
    bool requeue_ai = false;
    bool requeue_vi = false;
    bool requeue_pi = false;
    bool requeue_dp = false;
};

// An external message waiting for delivery.
struct QueuedMessage {
    PTR_OSMesgQueue mq;
    OSMesg mesg;
    bool jam;
    bool requeue_if_blocked;
};

// Sets the retry mask (bit n for source n); call once before any runtime thread starts.
void set_message_queue_control(const MessageQueueControl& control);

// Any thread: queue a message for delivery by the console threads. mq 0 is not queued.
void enqueue_external_message(PTR_OSMesgQueue mq, OSMesg mesg, bool jam, bool requeue_if_blocked);
// As above, the retry flag taken from the source's setting.
void enqueue_external_message_src(PTR_OSMesgQueue mq, OSMesg mesg, bool jam, EventMessageSource src);

// Console threads: deliver every queued external message without waiting (messages for full
// queues whose source retries go back to the tail). Throws thread_terminated after quit.
void dequeue_external_messages(uint8_t* rdram);
// Wait for one external message and deliver it (the idle loop). Throws thread_terminated after quit.
void wait_for_external_message(uint8_t* rdram);
// As above, returning when none arrives within ms milliseconds (monotonic clock).
void wait_for_external_message_timed(uint8_t* rdram, uint32_t ms);
// Queues one empty message (mq 0) so that a waiter wakes (quit uses it); it is never delivered.
void notify_external_message_waiters();

// The console queue operations behind osSendMesg/osJamMesg/osRecvMesg, without delivery of
// external messages and without the pre-emption test. With block, the caller waits in the
// queue's waiting list until it can finish.
bool do_send(uint8_t* rdram, PTR_OSMesgQueue mq, OSMesg mesg, bool jam, bool block);
bool do_recv(uint8_t* rdram, PTR_OSMesgQueue mq, int32_t mesg_out, bool block);

// Host view of a queue record.
OSMesgQueue* mesg_queue_record(uint8_t* rdram, PTR_OSMesgQueue mq);

} // namespace tessaline
