// The SDK scheduler's decisions on console-RAM fixtures: appending submitted tasks, choosing
// tasks for free coprocessors (audio first, no graphics task while a swap is pending), task
// completion with the done message and the framebuffer swap, and the client list.
#include <gtest/gtest.h>

#include "game_test_support.h"
#include "quorix_game/engine.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"
#include "tessaline/events.h"
#include "tessaline/ultra.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;
namespace S = SchedulerState;
namespace T = SchedulerTask;

// kSc is the scheduler state's address. The other constants are free RAM for three task records,
// the two output words choose() reads, and the done queue with its message buffer.
constexpr uint32_t kSc = boot::kScheduler;
constexpr uint32_t kGfxA = 0x80200000, kGfxB = 0x80200100, kAudio = 0x80200200;
constexpr uint32_t kRspOut = 0x80210000, kRdpOut = 0x80210004;
constexpr uint32_t kDoneQueue = 0x80220000, kDoneBuffer = 0x80220020;

class Scheduler : public ::testing::Test {
protected:
    // Every test starts with three built but unappended tasks and an empty done queue of eight
    // slots. Each task's done message is its own address plus 0x124, so a received message shows
    // which task completed.
    void SetUp() override {
        // The two graphics tasks get different framebuffers so a swap's target shows which task
        // finished. The completion tests expect kGfxA's 0x803B5000.
        make_task(kGfxA, 0x63, OSTaskRecord::kGraphics, 0x803B5000);
        make_task(kGfxB, 0x63, OSTaskRecord::kGraphics, 0x803DA800);
        make_task(kAudio, T::kNeedsRsp, OSTaskRecord::kAudio, 0);
        osCreateMesgQueue(ram, static_cast<int32_t>(kDoneQueue), static_cast<int32_t>(kDoneBuffer), 8);
    }
    // make_task writes only the flags, type, framebuffer, done queue and done message words. The
    // task's state word is left to the append, which derives it from the flags.
    void make_task(uint32_t task, uint32_t flags, uint32_t type, uint32_t framebuffer) {
        ram.set_word(task + T::kFlags, flags);
        ram.set_word(task + T::kTask + OSTaskRecord::kType, type);
        ram.set_word(task + T::kFramebuffer, framebuffer);
        ram.set_word(task + T::kDoneQueue, kDoneQueue);
        ram.set_word(task + T::kDoneMessage, task + 0x124);
    }
    void append(uint32_t task) { Call(ram).args({kSc, task}).run(__scAppendList_00004880); }
    // Runs the choice with the given availability; returns {RSP task, RDP task, availability left}.
    std::tuple<uint32_t, uint32_t, uint32_t> choose(uint32_t avail) {
        // Clearing both outputs first means a 0 afterwards reads as "no task chosen" for that
        // coprocessor.
        ram.set_word(kRspOut, 0);
        ram.set_word(kRdpOut, 0);
        // In the availability argument, bit 0x2 marks the RSP free and bit 0x1 the RDP, as the
        // tests show. An audio task chosen from 0x3 leaves 0x1, and 0x2 alone starts no graphics
        // task because the RDP is busy.
        const uint32_t left = Call(ram).args({kSc, kRspOut, kRdpOut, avail}).run(__scSchedule_00004A98).v0u();
        return {ram.word(kRspOut), ram.word(kRdpOut), left};
    }
    std::vector<uint32_t> done_messages() {
        std::vector<uint32_t> out;
        // The queue is drained without blocking until osRecvMesg reports it empty, so a second
        // call returns only newer messages. kRspOut is reused as the receive slot, which
        // overwrites any choose() result stored there.
        while (osRecvMesg(ram, static_cast<int32_t>(kDoneQueue), static_cast<int32_t>(kRspOut), OS_MESG_NOBLOCK) == 0) {
            out.push_back(ram.word(kRspOut));
        }
        return out;
    }
    ConsoleRam ram;
};

TEST_F(Scheduler, AppendedTasksQueueInOrderAndAudioIsMarkedPending) {
    append(kGfxA);
    append(kAudio);
    append(kGfxB);
    EXPECT_EQ(ram.word(kSc + S::kGfxHead), kGfxA);
    EXPECT_EQ(ram.word(kGfxA + T::kNext), kGfxB);
    EXPECT_EQ(ram.word(kSc + S::kGfxTail), kGfxB);
    EXPECT_EQ(ram.word(kSc + S::kAudioHead), kAudio);
    EXPECT_EQ(ram.word(kSc + S::kAudioPending), 1u);
    // Graphics flags 0x63 become state 3 and the audio task's kNeedsRsp becomes state 2: one bit
    // for each coprocessor still owed.
    EXPECT_EQ(ram.word(kGfxA + T::kState), 3u) << "state = what the task still needs";
    EXPECT_EQ(ram.word(kAudio + T::kState), 2u);
}

TEST_F(Scheduler, AGraphicsTaskTakesBothCoprocessorsOnlyWhenBothAreFree) {
    append(kGfxA);
    append(kGfxB);
    // With only the RSP free, the graphics head is left queued and the availability comes back
    // unchanged.
    EXPECT_EQ(choose(0x2), std::make_tuple(0u, 0u, 0x2u)) << "the RDP is busy";
    // With both free, the head takes both coprocessors, the availability drops to 0 and the list
    // advances to kGfxB.
    EXPECT_EQ(choose(0x3), std::make_tuple(kGfxA, kGfxA, 0u));
    EXPECT_EQ(ram.word(kSc + S::kGfxHead), kGfxB);
}

TEST_F(Scheduler, PendingAudioTakesTheRspFirst) {
    append(kGfxA);
    append(kAudio);
    // Audio takes the RSP bit 0x2 out of 0x3, and its single-entry list is emptied along with the
    // pending flag.
    EXPECT_EQ(choose(0x3), std::make_tuple(kAudio, 0u, 0x1u)) << "the graphics task then waits for the RSP";
    EXPECT_EQ(ram.word(kSc + S::kAudioPending), 0u);
    EXPECT_EQ(ram.word(kSc + S::kAudioHead), 0u);
    EXPECT_EQ(ram.word(kSc + S::kAudioTail), 0u);
    EXPECT_EQ(ram.word(kSc + S::kGfxHead), kGfxA);
}

TEST_F(Scheduler, NoGraphicsTaskStartsWhileASwapIsPending) {
    append(kGfxA);
    osViSwapBuffer(ram, static_cast<int32_t>(0x803DA800u)); // shown only at the next retrace
    EXPECT_EQ(choose(0x3), std::make_tuple(0u, 0u, 0x3u));
    // __scTaskReady gives 0 while a next framebuffer is queued, which is why choose() above
    // started nothing.
    EXPECT_EQ(Call(ram).args({kGfxA}).run(__scTaskReady).v0u(), 0u);
}

TEST_F(Scheduler, CompletionSendsTheDoneMessageThenSwapsAndUnblanksOnce) {
    ram.set_word(0x8001879C, 1); // first swap still to come
    ram.set_word(kGfxA + T::kState, T::kNeedsRdp);
    // The task still owes the RDP here, so completion sends nothing and leaves the swap untouched.
    Call(ram).args({kSc, kGfxA}).run(__scTaskComplete_000047D0);
    EXPECT_TRUE(done_messages().empty()) << "a task that still needs the RDP is not complete";
    ram.set_word(kGfxA + T::kState, 0);
    Call(ram).args({kSc, kGfxA}).run(__scTaskComplete_000047D0);
    EXPECT_EQ(done_messages(), std::vector<uint32_t>{kGfxA + 0x124});
    EXPECT_EQ(ram.word(0x8001879C), 0u);
    // The swap takes the framebuffer word of the completed task.
    EXPECT_EQ(static_cast<uint32_t>(osViGetNextFramebuffer()), 0x803B5000u);

    Call(ram).args({kSc, kAudio}).run(__scTaskComplete_000047D0);
    EXPECT_EQ(done_messages(), std::vector<uint32_t>{kAudio + 0x124});
    EXPECT_EQ(static_cast<uint32_t>(osViGetNextFramebuffer()), 0x803B5000u) << "only graphics tasks swap";
}

// A graphics task needs both coprocessors: its done message and swap follow the RDP's end,
// not the RSP's.
TEST_F(Scheduler, TheDoneMessageFollowsTheRdpNotTheRsp) {
    ram.set_word(kGfxA + T::kState, 3);
    ram.set_word(kSc + S::kRspTask, kGfxA);
    ram.set_word(kSc + S::kRdpTask, kGfxA);
    // The RSP handler clears the RSP slot and removes only the RSP bit from the task's state, so
    // state 3 becomes kNeedsRdp.
    Call(ram).args({kSc}).run(__scHandleRSP_0000458C);
    EXPECT_EQ(ram.word(kSc + S::kRspTask), 0u);
    EXPECT_EQ(ram.word(kGfxA + T::kState), T::kNeedsRdp);
    EXPECT_TRUE(done_messages().empty());
    // The RDP handler takes the task to state 0, so it completes here: the done message is sent
    // and the swap made.
    Call(ram).args({kSc}).run(__scHandleRDP_0000469C);
    EXPECT_EQ(ram.word(kSc + S::kRdpTask), 0u);
    EXPECT_EQ(done_messages(), std::vector<uint32_t>{kGfxA + 0x124});
    EXPECT_EQ(static_cast<uint32_t>(osViGetNextFramebuffer()), 0x803B5000u);
}

TEST_F(Scheduler, ClientsAreAddedInFrontAndCanBeRemoved) {
    constexpr uint32_t kClientA = 0x80230000, kClientB = 0x80230008;
    // The arguments are the scheduler, the client record and the client's message queue.
    Call(ram).args({kSc, kClientA, 0x80240000}).run(osScAddClient);
    Call(ram).args({kSc, kClientB, 0x80240020}).run(osScAddClient);
    // Clients are pushed at the head, so the later one, kClientB, links to the earlier one.
    EXPECT_EQ(ram.word(kSc + S::kClients), kClientB);
    EXPECT_EQ(ram.word(kClientB + SchedulerClient::kNext), kClientA);
    Call(ram).args({kSc, kClientA}).run(osScRemoveClient);
    EXPECT_EQ(ram.word(kClientB + SchedulerClient::kNext), 0u);
    Call(ram).args({kSc, kClientB}).run(osScRemoveClient);
    EXPECT_EQ(ram.word(kSc + S::kClients), 0u);
    // The command queue is embedded in the state, and its address is returned rather than read
    // from memory.
    EXPECT_EQ(Call(ram).args({kSc}).run(osScGetCmdQ).v0u(), kSc + S::kCommandQueue);
}

} // namespace
