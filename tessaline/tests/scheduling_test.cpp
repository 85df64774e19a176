// Which console thread runs when, observed through the trace the threads write.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <algorithm>
#include <stdexcept>

#include "console_fixture.h"
#include "tessaline/mesgqueue.h"
#include "tessaline/runtime_state.h"
#include "tessaline/scheduling.h"

namespace {

using namespace console_fixture;
using ::testing::ElementsAre;

// arg0 is the argument given to create_thread (1 or 2 here), logged so the two threads can be told
// apart in the trace.
void log_and_return(uint8_t*, mivora_context* ctx) { trace().add("thread " + std::to_string(arg0(ctx))); }

// Root thread (priority 20): queues two priority-10 threads one after the other, then drops
// below them.
void equal_priority_root(uint8_t* rdram, mivora_context*) {
    // One function is registered and shared by both threads; only their arguments differ.
    const int32_t entry = add_function(log_and_return);
    create_thread(1, 11, entry, 1, 10);
    create_thread(2, 12, entry, 2, 10);
    osStartThread(rdram, s32(thread_addr(1)));
    osStartThread(rdram, s32(thread_addr(2)));
    trace().add("root queued both");
    // Dropping the root to priority 1 lets both priority-10 threads run, and the expected trace
    // has thread 2, started second, ahead of thread 1.
    osSetThreadPri(rdram, 0, 1);
    trace().add("root resumed");
    // Done is signalled before the root pauses, so run_scenario sees the scenario end even though
    // the root never returns.
    done().signal();
    pause_self(rdram);
}

TEST(Scheduling, OfTwoEqualPriorityThreadsTheOneQueuedSecondRunsFirst) {
    register_test_game();
    ASSERT_TRUE(run_scenario(equal_priority_root));
    EXPECT_THAT(trace().events(), ElementsAre("root queued both", "thread 2", "thread 1", "root resumed"));
}

void receiver(uint8_t* rdram, mivora_context*) {
    trace().add("receiver waits");
    // The target word is cleared first, so the logged 7 can only come from osRecvMesg storing the
    // message there.
    ram().set_word(0x80120000, 0);
    // The queue is empty, so the receiver blocks and the scheduler hands over to the next thread.
    osRecvMesg(rdram, s32(queue_addr(0)), s32(0x80120000), OS_MESG_BLOCK);
    trace().add("receiver got " + std::to_string(ram().word(0x80120000)));
}

void sender(uint8_t* rdram, mivora_context*) {
    trace().add("sender sends");
    // The blocked receiver (priority 10) outranks the sender (5), so it runs inside this send,
    // before "sender continues" is logged.
    osSendMesg(rdram, s32(queue_addr(0)), 7, OS_MESG_NOBLOCK);
    trace().add("sender continues");
}

void send_preempts_root(uint8_t* rdram, mivora_context*) {
    // A four-slot queue at queue_addr(0), with its message slots at slots_addr(0).
    osCreateMesgQueue(rdram, s32(queue_addr(0)), s32(slots_addr(0)), 4);
    create_thread(1, 2, add_function(receiver), 0, 10);
    create_thread(2, 3, add_function(sender), 0, 5);
    osStartThread(rdram, s32(thread_addr(1)));
    osStartThread(rdram, s32(thread_addr(2)));
    // The root drops to 1, below both threads, so the receiver runs first and blocks, then the
    // sender runs.
    osSetThreadPri(rdram, 0, 1);
    trace().add("root resumed");
    done().signal();
    pause_self(rdram);
}

TEST(Scheduling, BlockedReceiverOfHigherPriorityRunsAtOnceWhenSentTo) {
    register_test_game();
    ASSERT_TRUE(run_scenario(send_preempts_root));
    EXPECT_THAT(trace().events(), ElementsAre("receiver waits", "sender sends", "receiver got 7", "sender continues",
                                              "root resumed"));
}

void high_priority_worker(uint8_t*, mivora_context*) { trace().add("priority 10 runs"); }

// The root lowers its record's priority behind the runtime's back (as game code may), so a
// queued thread outranks it; re-setting that same priority must not run the pre-emption test.
void same_priority_root(uint8_t* rdram, mivora_context*) {
    create_thread(1, 2, add_function(high_priority_worker), 0, 10);
    osStartThread(rdram, s32(thread_addr(1)));
    // This writes the record's priority field directly, with no scheduler call, so the root now
    // sits at 5 while a priority-10 worker is queued.
    tessaline::thread_record(rdram, s32(thread_addr(0)))->priority = 5;
    // The value equals what the record already holds, so no pre-emption check runs and the root
    // keeps running despite the higher worker.
    osSetThreadPri(rdram, 0, 5);
    trace().add("root kept running");
    // The value 4 differs from 5, so the check runs and the queued priority-10 worker runs before
    // "root resumed".
    osSetThreadPri(rdram, 0, 4);
    trace().add("root resumed");
    done().signal();
    pause_self(rdram);
}

TEST(Scheduling, SettingTheSamePriorityDoesNotPreempt) {
    register_test_game();
    ASSERT_TRUE(run_scenario(same_priority_root));
    EXPECT_THAT(trace().events(), ElementsAre("root kept running", "priority 10 runs", "root resumed"));
}

void raised_worker(uint8_t*, mivora_context* ctx) { trace().add("worker " + std::to_string(arg0(ctx))); }

void raise_root(uint8_t* rdram, mivora_context*) {
    const int32_t entry = add_function(raised_worker);
    // Workers at 5 and 6 sit below the root, so starting them does not switch threads.
    create_thread(1, 2, entry, 1, 5);
    create_thread(2, 3, entry, 2, 6);
    osStartThread(rdram, s32(thread_addr(1)));
    osStartThread(rdram, s32(thread_addr(2)));
    trace().add("root raises worker 1");
    // Raising worker 1 to 30 puts it above the root, so it runs inside this call; worker 2 (6)
    // waits until the root drops to 1.
    osSetThreadPri(rdram, s32(thread_addr(1)), 30);
    trace().add("root resumed");
    osSetThreadPri(rdram, 0, 1);
    done().signal();
    pause_self(rdram);
}

TEST(Scheduling, RaisingAQueuedThreadAboveTheCallerRunsItAtOnce) {
    register_test_game();
    ASSERT_TRUE(run_scenario(raise_root));
    EXPECT_THAT(trace().events(), ElementsAre("root raises worker 1", "worker 1", "root resumed", "worker 2"));
}

// A thread pre-empted by the check goes back ahead of its equals.
void preempted_peer(uint8_t*, mivora_context* ctx) { trace().add("peer " + std::to_string(arg0(ctx))); }
void urgent(uint8_t*, mivora_context*) { trace().add("urgent"); }
void preempted_main(uint8_t* rdram, mivora_context*) {
    trace().add("main starts urgent");
    // Urgent at 15 outranks main at 8, so starting it pre-empts main.
    create_thread(4, 5, add_function(urgent), 0, 15);
    osStartThread(rdram, s32(thread_addr(4)));
    trace().add("main resumed");
}
void preempt_root(uint8_t* rdram, mivora_context*) {
    create_thread(1, 2, add_function(preempted_peer), 1, 8);
    // Peer and main share priority 8; main is started second, so by the rule of the first test it
    // runs before the peer.
    create_thread(2, 3, add_function(preempted_main), 0, 8);
    osStartThread(rdram, s32(thread_addr(1)));
    osStartThread(rdram, s32(thread_addr(2)));
    // The expected trace puts "main resumed" before "peer 1", so the pre-empted main goes back
    // ahead of its equal.
    osSetThreadPri(rdram, 0, 1);
    done().signal();
    pause_self(rdram);
}

TEST(Scheduling, APreemptedThreadResumesBeforeItsEquals) {
    register_test_game();
    ASSERT_TRUE(run_scenario(preempt_root));
    EXPECT_THAT(trace().events(), ElementsAre("main starts urgent", "urgent", "main resumed", "peer 1"));
}

// Only the test body signals this gate, after adding its own trace event.
tessaline::Semaphore beside_gate;
void beside(uint8_t*, mivora_context*) {
    trace().add("started thread runs");
    // Only returns once the entry-point thread, still inside its own code, lets it.
    ASSERT_TRUE(beside_gate.wait_for(std::chrono::seconds(20)));
    trace().add("started thread saw the entry-point thread");
    done().signal();
    pause_self(nullptr);
}

TEST(Scheduling, StartThreadFromTheEntryPointThreadRunsItBeside) {
    register_test_game();
    // The caller becomes the entry-point thread, whose osStartThread starts the new thread beside
    // it instead of handing over.
    tessaline::set_entrypoint_thread();
    // Priority 1: it runs at once whatever its priority.
    create_thread(0, 1, add_function(beside), 0, 1);
    osStartThread(rdram(), s32(thread_addr(0)));
    // The record's state is already 1 when osStartThread returns to the entry-point thread.
    EXPECT_EQ(tessaline::thread_record(rdram(), s32(thread_addr(0)))->state, 1);
    // Spinning until the started thread's first event fixes the order of the first two trace
    // lines.
    while (trace().events().empty()) {
        std::this_thread::yield();
    }
    trace().add("entry-point thread continues");
    beside_gate.signal();
    ASSERT_TRUE(wait_done());
    EXPECT_THAT(trace().events(), ElementsAre("started thread runs", "entry-point thread continues",
                                              "started thread saw the entry-point thread"));
}

// Its destructor runs when the waiter's stack unwinds after it is destroyed, and its done signal
// is the second of the test's two waits.
struct UnwindProbe {
    ~UnwindProbe() {
        trace().add("waiter unwound");
        done().signal();
    }
};
void waiter(uint8_t* rdram, mivora_context*) {
    UnwindProbe probe;
    trace().add("waiter blocks");
    // The message pointer is 0 and the two-slot queue is empty, so the waiter blocks here and
    // never reaches "waiter received".
    osRecvMesg(rdram, s32(queue_addr(0)), 0, OS_MESG_BLOCK);
    trace().add("waiter received");
}
void destroy_root(uint8_t* rdram, mivora_context*) {
    osCreateMesgQueue(rdram, s32(queue_addr(0)), s32(slots_addr(0)), 2);
    create_thread(1, 2, add_function(waiter), 0, 10);
    osStartThread(rdram, s32(thread_addr(1)));
    // Let the waiter run and block.
    osSetThreadPri(rdram, 0, 5);
    const OSMesgQueue* q = tessaline::mesg_queue_record(rdram, s32(queue_addr(0)));
    // recv_waiters holds the address of the thread blocked on the queue.
    trace().add(q->recv_waiters == s32(thread_addr(1)) ? "waiter is linked" : "waiter is not linked");
    osDestroyThread(rdram, s32(thread_addr(1)));
    // q is read again after the destroy; recv_waiters must now be 0.
    trace().add(q->recv_waiters == 0 ? "queue unlinked" : "queue still linked");
    trace().add(tessaline::thread_context(rdram, s32(thread_addr(1))) == nullptr ? "context cleared" : "context kept");
    // A later message stays in the queue: no one waits for it any more.
    osSendMesg(rdram, s32(queue_addr(0)), 3, OS_MESG_NOBLOCK);
    // With no waiter left, the message stays in the queue and valid_count reads 1.
    trace().add("queue holds " + std::to_string(q->valid_count));
    done().signal();
    pause_self(rdram);
}

TEST(Scheduling, DestroyingAThreadThatWaitsInAQueueUnlinksIt) {
    register_test_game();
    // The cleaner started here is stopped at the end through set_exited and
    // join_thread_cleaner_thread.
    tessaline::init_thread_cleanup();
    tessaline::set_entrypoint_thread();
    create_thread(0, 1, add_function(destroy_root), 0, 20);
    osStartThread(rdram(), s32(thread_addr(0)));
    // One post from the root when it is done, one from the waiter's unwinding host thread; the
    // two run side by side once the waiter is destroyed.
    ASSERT_TRUE(wait_done());
    ASSERT_TRUE(wait_done());
    std::vector<std::string> events = trace().events();
    // The unwind event's place depends on timing, so it is only checked to come after at least two
    // events, then removed before the fixed order is compared.
    const auto unwound = std::find(events.begin(), events.end(), "waiter unwound");
    ASSERT_NE(unwound, events.end());
    EXPECT_GT(unwound - events.begin(), 1);
    events.erase(unwound);
    EXPECT_THAT(events, ElementsAre("waiter blocks", "waiter is linked", "queue unlinked", "context cleared",
                                    "queue holds 1"));
    // The cleaner stops at the exit flag.
    tessaline::set_exited();
    tessaline::join_thread_cleaner_thread();
}

void lonely(uint8_t* rdram, mivora_context*) {
    // A one-slot queue that nothing ever sends to.
    osCreateMesgQueue(rdram, s32(queue_addr(0)), s32(slots_addr(0)), 1);
    // Blocking with nothing else to run ends the program.
    osRecvMesg(rdram, s32(queue_addr(0)), 0, OS_MESG_BLOCK);
}

TEST(SchedulingDeathTest, HandOverWithNothingLeftToRunEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The only thread blocks with no other runnable thread, so the handover must abort with this
    // message.
    EXPECT_DEATH(
        {
            register_test_game();
            tessaline::set_entrypoint_thread();
            create_thread(0, 1, add_function(lonely), 0, 10);
            osStartThread(rdram(), s32(thread_addr(0)));
            wait_done();
        },
        "No threads left to run!");
}

// Thread queues as lists in console RAM.
TEST(ThreadQueue, InsertOrdersByPriorityAndRemoveKeepsTheRestInOrder) {
    uint8_t* r = rdram();
    const int32_t head = s32(queue_addr(5));
    ram().set_word(queue_addr(5), 0);
    // Threads 10 to 13 get priorities 5, 10, 5 and 7, giving two equal entries to check the tie
    // rule.
    const int priorities[] = {5, 10, 5, 7};
    for (int i = 0; i < 4; i++) {
        tessaline::thread_record(r, s32(thread_addr(10 + i)))->priority = priorities[i];
        // Each insert keeps the list in descending priority, with a new entry placed ahead of
        // existing equals.
        tessaline::thread_queue_insert(r, head, s32(thread_addr(10 + i)));
    }
    auto order = [&] {
        std::vector<int> out;
        for (int32_t t = tessaline::thread_queue_peek(r, head); t != 0; t = tessaline::thread_record(r, t)->next) {
            // Thread records are 0x200 bytes apart, so this maps an address back to 0 to 3, its
            // offset from thread 10.
            out.push_back(static_cast<int>((static_cast<uint32_t>(t) - thread_addr(10)) / 0x200));
        }
        return out;
    };
    // 10 first, then 7, then the two 5s with the later one (2) ahead of the earlier one (0).
    EXPECT_THAT(order(), ElementsAre(1, 3, 2, 0));
    // Insert also stores the head address in the record's queue field.
    EXPECT_EQ(tessaline::thread_record(r, s32(thread_addr(13)))->queue, head);

    EXPECT_TRUE(tessaline::thread_queue_remove(r, head, s32(thread_addr(13))));
    EXPECT_THAT(order(), ElementsAre(1, 2, 0));
    // Removing a thread already gone returns false, and so does removing from head 0; neither
    // changes the list.
    EXPECT_FALSE(tessaline::thread_queue_remove(r, head, s32(thread_addr(13))));
    EXPECT_FALSE(tessaline::thread_queue_remove(r, 0, s32(thread_addr(12))));
    EXPECT_THAT(order(), ElementsAre(1, 2, 0));

    // Pop takes the head, the highest-priority thread (11), and clears its queue field.
    EXPECT_EQ(tessaline::thread_queue_pop(r, head), s32(thread_addr(11)));
    EXPECT_EQ(tessaline::thread_record(r, s32(thread_addr(11)))->queue, 0);
    EXPECT_THAT(order(), ElementsAre(2, 0));
    EXPECT_FALSE(tessaline::thread_queue_empty(r, head));
}

} // namespace
