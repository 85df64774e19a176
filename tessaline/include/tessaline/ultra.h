// The console operating system as translated game code sees it: the records it keeps in
// console RAM and the console-facing OS functions under their SDK names.
//
// Conventions of every function here: the console RAM base comes first, console addresses
// are signed 32-bit values, and a thread argument of 0 means the calling console thread. The
// `_mivora` replacements unpack the console registers and call these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

namespace tessaline {
struct UltraThreadContext;

// Thrown to unwind a console thread that must end (destroyed, or the program quits). Only
// the console thread's own host-thread body catches it.
class thread_terminated : public std::exception {
public:
    const char* what() const noexcept override { return "console thread terminated"; }
};
} // namespace tessaline

// A console message: an integer or a console address, one 32-bit word.
using OSMesg = uint32_t;
// Console addresses of OS records, as translated code passes them.
using PTR_OSThread = int32_t;
using PTR_OSMesgQueue = int32_t;
using PTR_OSTimer = int32_t;

// Records are viewed in place in console RAM (host pointer = rdram + offset); console records
// are only 4-byte aligned, hence the packing.
#pragma pack(push, 4)

// The console thread record. The runtime owns only the fields named here; the rest of the
// game's record (its saved registers and so on) is the game's.
struct OSThread_t {
    int32_t next;      // +0x00 next thread in the same thread queue; 0 ends it
    int32_t priority;  // +0x04 larger runs first
    int32_t queue;     // +0x08 -1 the running queue, 0 none, else the console address of a queue head
    int32_t tlnext;    // +0x0C the game's
    uint16_t flags;    // console +0x12 (halfwords swap within their word); the game's
    uint16_t state;    // console +0x10: 0 after creation, 1 once started or queued
    int32_t id;        // +0x14
    int32_t fp;        // +0x18 the game's
    int32_t unk1C;     // +0x1C the game's
    tessaline::UltraThreadContext* context; // +0x20 host pointer (8 bytes); null once ended
    int32_t sp;        // +0x28 initial stack pointer: stack top - 16
};

// The console message queue: six words.
struct OSMesgQueue {
    int32_t recv_waiters; // +0x00 thread queue head: threads waiting for a message
    int32_t send_waiters; // +0x04 thread queue head: threads waiting for a free slot
    int32_t valid_count;  // +0x08 messages held
    int32_t first;        // +0x0C slot of the oldest message
    int32_t capacity;     // +0x10 number of slots
    int32_t slots;        // +0x14 console address of `capacity` 32-bit slots
};

// The console timer. interval and value are native 64-bit values at their addresses (not two
// console words).
struct OSTimer {
    int32_t next;       // +0x00 the game's link
    int32_t prev;       // +0x04 the game's link
    uint64_t interval;  // +0x08 period in ticks; 0 = one-shot
    uint64_t value;     // +0x10 absolute due time in ticks since the start of the program
    int32_t mq;         // +0x18 queue that receives the message
    OSMesg msg;         // +0x1C
};

#pragma pack(pop)

// Named console offsets, for code that addresses fields through the accessors.
namespace OSThreadOffsets {
inline constexpr uint32_t kNext = 0x00, kPriority = 0x04, kQueue = 0x08, kState = 0x10, kId = 0x14,
                          kContext = 0x20, kSp = 0x28;
}
namespace OSMesgQueueOffsets {
inline constexpr uint32_t kRecvWaiters = 0x00, kSendWaiters = 0x04, kValidCount = 0x08, kFirst = 0x0C,
                          kCapacity = 0x10, kSlots = 0x14;
}
namespace OSTimerOffsets {
inline constexpr uint32_t kNext = 0x00, kPrev = 0x04, kInterval = 0x08, kValue = 0x10, kMq = 0x18, kMsg = 0x1C;
}
static_assert(offsetof(OSThread_t, state) == 0x12 && offsetof(OSThread_t, id) == OSThreadOffsets::kId &&
              offsetof(OSThread_t, context) == OSThreadOffsets::kContext && offsetof(OSThread_t, sp) == OSThreadOffsets::kSp);
static_assert(sizeof(OSMesgQueue) == 0x18 && offsetof(OSMesgQueue, slots) == OSMesgQueueOffsets::kSlots);
static_assert(offsetof(OSTimer, value) == OSTimerOffsets::kValue && offsetof(OSTimer, msg) == OSTimerOffsets::kMsg);

// Thread queue value of the running queue (its head word lives in host memory).
inline constexpr int32_t kRunningQueue = -1;
// Message-operation flags: 1 blocks, any other value does not.
inline constexpr int32_t OS_MESG_NOBLOCK = 0;
inline constexpr int32_t OS_MESG_BLOCK = 1;

#define MQ_GET_COUNT(mq) ((mq)->valid_count)
#define MQ_IS_EMPTY(mq) (MQ_GET_COUNT(mq) == 0)
#define MQ_IS_FULL(mq) (MQ_GET_COUNT(mq) >= (mq)->capacity)

// ---- Threads ----
// Fills the record, creates its host thread and returns once that thread has started (it runs
// no translated code until it is resumed).
void osCreateThread(uint8_t* rdram, PTR_OSThread t, int32_t id, int32_t entry, int32_t arg, int32_t sp,
                    int32_t priority);
// On a console thread: queues t and pre-empts if t has a higher priority. On the entry-point
// thread: t runs at once, beside the caller.
void osStartThread(uint8_t* rdram, PTR_OSThread t);
// Stops the calling thread (t 0 or the caller); another thread is left alone.
void osStopThread(uint8_t* rdram, PTR_OSThread t);
// Ends t; for the caller itself this unwinds with tessaline::thread_terminated.
void osDestroyThread(uint8_t* rdram, PTR_OSThread t);
void osSetThreadPri(uint8_t* rdram, PTR_OSThread t, int32_t priority);
int32_t osGetThreadPri(uint8_t* rdram, PTR_OSThread t);
int32_t osGetThreadId(uint8_t* rdram, PTR_OSThread t);

// ---- Message queues ----
void osCreateMesgQueue(uint8_t* rdram, PTR_OSMesgQueue mq, int32_t slots, int32_t capacity);
// 0 when stored (or, off the console threads, posted as an external message); -1 when the queue
// was full and flag did not block. Throws tessaline::thread_terminated once the program quits.
int32_t osSendMesg(uint8_t* rdram, PTR_OSMesgQueue mq, OSMesg mesg, int32_t flag);
int32_t osJamMesg(uint8_t* rdram, PTR_OSMesgQueue mq, OSMesg mesg, int32_t flag);
// 0 when a message was taken (written to mesg_out unless it is 0); -1 when empty and not blocking.
int32_t osRecvMesg(uint8_t* rdram, PTR_OSMesgQueue mq, int32_t mesg_out, int32_t flag);

// ---- Time and timers (46,875,000 ticks per second since the program started) ----
uint32_t osGetCount();
void osSetCount(uint32_t count);
uint64_t osGetTime();
void osSetTime(uint64_t time);
int32_t osSetTimer(uint8_t* rdram, PTR_OSTimer t, uint64_t countdown, uint64_t interval, PTR_OSMesgQueue mq,
                   OSMesg msg);
int32_t osStopTimer(uint8_t* rdram, PTR_OSTimer t);

// ---- Miscellaneous ----
void osInitialize();
// 0x80000000..0xBFFFFFFF give address & 0x1FFFFFFF; anything else is returned unchanged.
uint32_t osVirtualToPhysical(uint32_t address);
