// Console message queues in console RAM and the external messages of host threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "console_fixture.h"
#include "tessaline/mesgqueue.h"
#include "tessaline/runtime_state.h"
#include "tessaline/scheduling.h"

namespace {

using namespace console_fixture;
using ::testing::ElementsAre;
using tessaline::EventMessageSource;

// Destination word for received messages.
constexpr uint32_t kOut = 0x80120000u;

// The six 32-bit words of a queue record, in memory order at offsets 0 to 20.
struct QueueWords {
    uint32_t recv_waiters, send_waiters, valid_count, first, capacity, slots;
};
QueueWords words_of(uint32_t mq) {
    return {ram().word(mq), ram().word(mq + 4), ram().word(mq + 8), ram().word(mq + 12), ram().word(mq + 16),
            ram().word(mq + 20)};
}

class MessageQueue : public ::testing::Test {
protected:
    void SetUp() override {
        // Registers the game before marking the calling thread as the entry-point thread.
        register_test_game();
        // The test body is the game's entry-point thread: a game thread without a record.
        tessaline::set_entrypoint_thread();
    }
};

TEST_F(MessageQueue, TheQueueIsTheRecordInConsoleRam) {
    const uint32_t mq = queue_addr(0);
    // Prefills the record with nonzero words so the test shows creation overwrites the waiter
    // lists, count and first index.
    ram().set_words(mq, {0xAAAA, 0xBBBB, 0xCCCC, 0xDDDD, 0, 0});
    osCreateMesgQueue(rdram(), s32(mq), s32(slots_addr(0)), 4);
    QueueWords w = words_of(mq);
    EXPECT_EQ(w.recv_waiters, 0u);
    EXPECT_EQ(w.send_waiters, 0u);
    EXPECT_EQ(w.valid_count, 0u);
    EXPECT_EQ(w.first, 0u);
    EXPECT_EQ(w.capacity, 4u);
    EXPECT_EQ(w.slots, slots_addr(0));

    EXPECT_EQ(osSendMesg(rdram(), s32(mq), 11, OS_MESG_NOBLOCK), 0);
    EXPECT_EQ(osSendMesg(rdram(), s32(mq), 22, OS_MESG_NOBLOCK), 0);
    // Sends append at (first + count) modulo capacity, so 11 and 22 land in slots 0 and 1.
    EXPECT_EQ(ram().word(slots_addr(0)), 11u);
    EXPECT_EQ(ram().word(slots_addr(0) + 4), 22u);
    EXPECT_EQ(words_of(mq).valid_count, 2u);

    // A receive reads slot first, then advances first and lowers the count: first 0 becomes 1,
    // count 2 becomes 1.
    EXPECT_EQ(osRecvMesg(rdram(), s32(mq), s32(kOut), OS_MESG_NOBLOCK), 0);
    EXPECT_EQ(ram().word(kOut), 11u);
    EXPECT_EQ(words_of(mq).first, 1u);
    EXPECT_EQ(words_of(mq).valid_count, 1u);

    // A jam goes in front of the oldest message.
    EXPECT_EQ(osJamMesg(rdram(), s32(mq), 33, OS_MESG_NOBLOCK), 0);
    // Jam steps first back one slot, from 1 to 0, and stores there, so it is received next.
    EXPECT_EQ(words_of(mq).first, 0u);
    EXPECT_EQ(ram().word(slots_addr(0)), 33u);
    EXPECT_EQ(osRecvMesg(rdram(), s32(mq), s32(kOut), OS_MESG_NOBLOCK), 0);
    EXPECT_EQ(ram().word(kOut), 33u);
}

TEST_F(MessageQueue, JamOnAFreshQueueStoresInTheLastSlot) {
    const uint32_t mq = queue_addr(0);
    osCreateMesgQueue(rdram(), s32(mq), s32(slots_addr(0)), 4);
    // A blocking jam with room does not wait.
    EXPECT_EQ(osJamMesg(rdram(), s32(mq), 0x1234, OS_MESG_BLOCK), 0);
    // First 0 wraps to (0 - 1 + 4) mod 4 = 3, the last slot at byte offset 12.
    EXPECT_EQ(words_of(mq).first, 3u);
    EXPECT_EQ(ram().word(slots_addr(0) + 12), 0x1234u);
}

TEST_F(MessageQueue, NonBlockingOperationsFailWithoutChangingTheQueue) {
    const uint32_t mq = queue_addr(0);
    // Capacity 1, so one send fills the queue.
    osCreateMesgQueue(rdram(), s32(mq), s32(slots_addr(0)), 1);
    // An empty queue without blocking returns -1.
    EXPECT_EQ(osRecvMesg(rdram(), s32(mq), s32(kOut), OS_MESG_NOBLOCK), -1);
    EXPECT_EQ(osSendMesg(rdram(), s32(mq), 5, OS_MESG_NOBLOCK), 0);
    // Any flag other than 1 does not block.
    EXPECT_EQ(osSendMesg(rdram(), s32(mq), 6, 7), -1);
    // A jam on the full queue fails as well and leaves slot 0 holding 5.
    EXPECT_EQ(osJamMesg(rdram(), s32(mq), 6, OS_MESG_NOBLOCK), -1);
    EXPECT_EQ(words_of(mq).valid_count, 1u);
    EXPECT_EQ(ram().word(slots_addr(0)), 5u);

    // A receive into 0 removes the message without writing it anywhere.
    ram().set_word(kOut, 0xFEEDu);
    // Address 0 as destination drops the message; the preset 0xFEED proves nothing was written.
    EXPECT_EQ(osRecvMesg(rdram(), s32(mq), 0, OS_MESG_NOBLOCK), 0);
    EXPECT_EQ(words_of(mq).valid_count, 0u);
    EXPECT_EQ(ram().word(kOut), 0xFEEDu);
}

// Runs on thread 1; blocks on the jam because root keeps the one-slot queue full.
void jammer(uint8_t* rdram, mivora_context*) {
    trace().add("jammer waits");
    osJamMesg(rdram, s32(queue_addr(0)), 2, OS_MESG_BLOCK);
    trace().add("jammer stored");
}

void jam_root(uint8_t* rdram, mivora_context*) {
    const int32_t mq = s32(queue_addr(0));
    osCreateMesgQueue(rdram, mq, s32(slots_addr(0)), 1);
    osSendMesg(rdram, mq, 1, OS_MESG_NOBLOCK);
    create_thread(1, 2, add_function(jammer), 0, 10);
    osStartThread(rdram, s32(thread_addr(1)));
    // Lowers root's own priority to 5, below the jammer's, so when a receive frees the slot the
    // jammer runs before root records its result.
    osSetThreadPri(rdram, 0, 5);
    // The comma expression receives first and only then reads the delivered word.
    trace().add("root takes " + std::to_string((osRecvMesg(rdram, mq, s32(kOut), OS_MESG_BLOCK), ram().word(kOut))));
    trace().add("root takes " + std::to_string((osRecvMesg(rdram, mq, s32(kOut), OS_MESG_BLOCK), ram().word(kOut))));
    done().signal();
    // Parks root so the scenario thread stays alive after signalling.
    pause_self(rdram);
}

TEST(MessageQueueThreads, BlockingJamOnAFullQueueWaitsForAReceiver) {
    register_test_game();
    ASSERT_TRUE(run_scenario(jam_root));
    // The jammed 2 goes in front once the slot frees, yet root reads 1 first because that receive
    // already took it.
    EXPECT_THAT(trace().events(), ElementsAre("jammer waits", "jammer stored", "root takes 1", "root takes 2"));
}

// The front end's setting: timer, SP, SI and DP messages are retried, AI, VI and PI dropped.
struct SourceCase {
    // Which interrupt source the external message claims to come from.
    EventMessageSource source;
    // Whether a message from this source that meets a full queue is kept and delivered later.
    bool retried;
};
class ExternalMessageSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(ExternalMessageSource, AMessageToAFullQueueIsRetriedOrDroppedBySource) {
    register_test_game();
    tessaline::set_entrypoint_thread();
    tessaline::MessageQueueControl control;
    // Only timer, SP, SI and DP are set to be retried; the other sources keep the default and are
    // dropped.
    control.requeue_timer = control.requeue_sp = control.requeue_si = control.requeue_dp = true;
    tessaline::set_message_queue_control(control);

    const uint32_t mq = queue_addr(0);
    osCreateMesgQueue(rdram(), s32(mq), s32(slots_addr(0)), 1);
    ASSERT_EQ(osSendMesg(rdram(), s32(mq), 1, OS_MESG_NOBLOCK), 0);
    tessaline::enqueue_external_message_src(s32(mq), 2, false, GetParam().source);

    // Delivered first by the receive, into a full queue.
    ASSERT_EQ(osRecvMesg(rdram(), s32(mq), s32(kOut), OS_MESG_NOBLOCK), 0);
    // The receive returns the message that was already queued; the external one failed on the full
    // queue at that moment.
    EXPECT_EQ(ram().word(kOut), 1u);
    EXPECT_EQ(words_of(mq).valid_count, 0u);

    // A second delivery pass now finds room, so only a retried message lands.
    tessaline::dequeue_external_messages(rdram());
    if (GetParam().retried) {
        ASSERT_EQ(words_of(mq).valid_count, 1u);
        EXPECT_EQ(osRecvMesg(rdram(), s32(mq), s32(kOut), OS_MESG_NOBLOCK), 0);
        EXPECT_EQ(ram().word(kOut), 2u);
    } else {
        EXPECT_EQ(words_of(mq).valid_count, 0u);
    }
}

std::string source_name(const ::testing::TestParamInfo<SourceCase>& info) {
    // Indexed by the enum's value, so the order must match EventMessageSource.
    static const char* const names[] = {"Timer", "SP", "SI", "AI", "VI", "PI", "DP"};
    return names[static_cast<int>(info.param.source)];
}

INSTANTIATE_TEST_SUITE_P(Sources, ExternalMessageSource,
                         ::testing::Values(SourceCase{EventMessageSource::Timer, true},
                                           SourceCase{EventMessageSource::SP, true},
                                           SourceCase{EventMessageSource::SI, true},
                                           SourceCase{EventMessageSource::AI, false},
                                           SourceCase{EventMessageSource::VI, false},
                                           SourceCase{EventMessageSource::PI, false},
                                           SourceCase{EventMessageSource::DP, true}),
                         source_name);

TEST_F(MessageQueue, HostThreadsPostExternallyAndConsoleThreadsDeliver) {
    const uint32_t mq = queue_addr(0);
    osCreateMesgQueue(rdram(), s32(mq), s32(slots_addr(0)), 4);
    // A host thread is not a game thread, so its sends and jams are posted as external messages
    // and return 0 even when blocking.
    std::thread host([&] {
        EXPECT_FALSE(tessaline::is_game_thread());
        EXPECT_EQ(osSendMesg(rdram(), s32(mq), 10, OS_MESG_BLOCK), 0);
        EXPECT_EQ(osJamMesg(rdram(), s32(mq), 20, OS_MESG_BLOCK), 0);
        // A null queue is never posted.
        EXPECT_EQ(osSendMesg(rdram(), 0, 30, OS_MESG_BLOCK), 0);
    });
    // Joining makes every post finish before console RAM is checked.
    host.join();
    // Nothing touched console RAM yet.
    EXPECT_EQ(words_of(mq).valid_count, 0u);

    tessaline::dequeue_external_messages(rdram());
    // Delivery applies both posts: the jam put 20 in front of 10, and the post to a null queue
    // never arrived.
    EXPECT_EQ(words_of(mq).valid_count, 2u);
    osRecvMesg(rdram(), s32(mq), s32(kOut), OS_MESG_NOBLOCK);
    EXPECT_EQ(ram().word(kOut), 20u);
    osRecvMesg(rdram(), s32(mq), s32(kOut), OS_MESG_NOBLOCK);
    EXPECT_EQ(ram().word(kOut), 10u);
}

// Game code handing a console call a queue at address 0 (a record it never filled) ends the run
// through the fatal path naming the call and the address, never a host fault on a wild write.
TEST_F(MessageQueue, AGameThreadGivenAQueueAtAddressZeroEndsTheRunNamingTheCall) {
    const struct {
        const char* call;
        std::function<void()> run;
    } cases[] = {
        {"osCreateMesgQueue", [] { osCreateMesgQueue(rdram(), 0, s32(slots_addr(0)), 4); }},
        {"osSendMesg", [] { osSendMesg(rdram(), 0, 1, OS_MESG_NOBLOCK); }},
        {"osJamMesg", [] { osJamMesg(rdram(), 0, 1, OS_MESG_NOBLOCK); }},
        {"osRecvMesg", [] { osRecvMesg(rdram(), 0, s32(kOut), OS_MESG_NOBLOCK); }},
    };
    // Threadsafe death tests re-run the binary for each check, needed because the process may
    // already have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Each call must exit with status 1 and a message naming the call; the trailing dot is
        // escaped for the regex.
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(1),
                    std::string("The game stopped: a message queue outside console memory, on its console thread \"[^\"]*\" in ") +
                        c.call + " at 0x00000000\\.");
    }
}

TEST_F(MessageQueue, TheWakeUpMessageIsNeverDelivered) {
    // A wake-up first, so the wait returns at once; the later delivery pass must skip the second
    // wake-up rather than deliver it.
    tessaline::notify_external_message_waiters();
    // Delivering it would write through console address 0, outside the mapped window.
    tessaline::wait_for_external_message(rdram());
    tessaline::notify_external_message_waiters();
    tessaline::dequeue_external_messages(rdram());
    SUCCEED();
}

TEST_F(MessageQueue, TimedWaitReturnsWhenNothingArrives) {
    const auto start = std::chrono::steady_clock::now();
    // Waits 30 ms with nothing posted; the check allows 29 ms for clock granularity.
    tessaline::wait_for_external_message_timed(rdram(), 30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
}

// After quit, every message operation on a game thread unwinds.
struct QuitCase {
    const char* name;
    std::function<void()> operation;
};
class AfterQuit : public ::testing::TestWithParam<QuitCase> {};

TEST_P(AfterQuit, MessageOperationsOnGameThreadsUnwind) {
    register_test_game();
    tessaline::set_entrypoint_thread();
    osCreateMesgQueue(rdram(), s32(queue_addr(0)), s32(slots_addr(0)), 2);
    osSendMesg(rdram(), s32(queue_addr(0)), 1, OS_MESG_NOBLOCK);
    // What quit does first.
    tessaline::set_exited();
    tessaline::notify_external_message_waiters();
    // Each operation, even a non-blocking one on a queue with room, throws thread_terminated
    // instead of returning.
    EXPECT_THROW(GetParam().operation(), tessaline::thread_terminated);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, AfterQuit,
    ::testing::Values(
        QuitCase{"Send", [] { osSendMesg(rdram(), s32(queue_addr(0)), 2, OS_MESG_NOBLOCK); }},
        QuitCase{"Jam", [] { osJamMesg(rdram(), s32(queue_addr(0)), 2, OS_MESG_NOBLOCK); }},
        QuitCase{"Receive", [] { osRecvMesg(rdram(), s32(queue_addr(0)), 0, OS_MESG_NOBLOCK); }},
        QuitCase{"WaitForExternal", [] { tessaline::wait_for_external_message(rdram()); }},
        QuitCase{"TimedWaitForExternal", [] { tessaline::wait_for_external_message_timed(rdram(), 1000); }},
        QuitCase{"Deliver", [] { tessaline::dequeue_external_messages(rdram()); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Its destructor runs only when the thread unwinds, signalling done a second time.
struct IdleProbe {
    ~IdleProbe() {
        trace().add("idle unwound");
        done().signal();
    }
};
void idle_then_quit(uint8_t* rdram, mivora_context*) {
    IdleProbe probe;
    trace().add("idle loop");
    // First signal: the scenario has reached its idle loop.
    done().signal();
    pause_self(rdram);
}

TEST(MessageQueueThreads, QuitWakesTheIdleLoopAndEndsItsThread) {
    register_test_game();
    ASSERT_TRUE(run_scenario(idle_then_quit));
    tessaline::set_exited();
    tessaline::notify_external_message_waiters();
    // Waits for the second signal, from the destructor during unwinding.
    ASSERT_TRUE(wait_done());
    EXPECT_THAT(trace().events(), ElementsAre("idle loop", "idle unwound"));
}

void retry_idle(uint8_t* rdram, mivora_context*) {
    // Only the idle loop runs: it keeps delivering external messages and never hands over.
    osSetThreadPri(rdram, 0, 0);
    done().signal();
    pause_self(rdram);
}

TEST(MessageQueueThreads, TheIdleLoopDeliversARetriedTimerMessageOnceASlotFrees) {
    register_test_game();
    tessaline::MessageQueueControl control;
    control.requeue_timer = true;
    tessaline::set_message_queue_control(control);
    const uint32_t mq = queue_addr(1);
    osCreateMesgQueue(rdram(), s32(mq), s32(slots_addr(1)), 1);
    // Fills the one slot and sets the count to 1 directly, making the queue full without a sender.
    ram().set_word(slots_addr(1), 0x11);
    ram().set_word(mq + 8, 1); // full
    ASSERT_TRUE(run_scenario(retry_idle));
    tessaline::enqueue_external_message_src(s32(mq), 0x22, false, EventMessageSource::Timer);
    // Gives the idle loop time to attempt delivery; the timer message must be kept, not overwrite
    // slot 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(words_of(mq).valid_count, 1u);
    EXPECT_EQ(ram().word(slots_addr(1)), 0x11u);
    // Free the slot the way a receiver would (the idle loop is the only console thread).
    ram().set_word(mq + 8, 0);
    ram().set_word(mq + 12, 0);
    tessaline::notify_external_message_waiters();
    // Polls for up to about five seconds for the retried message to land.
    for (int i = 0; i < 5000 && words_of(mq).valid_count == 0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(words_of(mq).valid_count, 1u);
    EXPECT_EQ(ram().word(slots_addr(1)), 0x22u);
}

} // namespace
