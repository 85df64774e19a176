// The music library's default scheduler hooks on a scheduler record and queues planted in
// console RAM, with messages posted before each hook runs (so nothing blocks): joining the
// scheduler, waiting for a retrace past other messages, and the audio task handed over.
#include <gtest/gtest.h>

#include "quorix_game/audio.h"
#include "quorix_game/engine.h"
#include "quorix_game/music.h"
#include "quorix_game/sdk.h"
#include "quorix_test/call.h"
#include "quorix_test/console_ram.h"

namespace {

using namespace quorix::game;
using quorix_test::Call;
using quorix_test::ConsoleRam;

namespace A = AudioSchedState;
namespace L = MusicLibrary;

constexpr uint32_t kScheduler = 0x80300000;
constexpr uint32_t kMessages = 0x80310000;

class AudioScheduling : public ::testing::Test {
protected:
    void SetUp() override {
        Call(ram).args({AudioHeap::kMusicHeap, 0x80200000, 0x1000}).run(alHeapInit);
        ram.set_word(L::kScheduler, kScheduler);
        Call(ram).args({kScheduler + SchedulerState::kCommandQueue, kScheduler + SchedulerState::kCommandBuffer, 8})
            .run(osCreateMesgQueue_mivora);
        Call(ram).run(__OsSchedInstall_0000D8AC);
        state = ram.word(L::kAudioSchedState);
    }
    void post(uint32_t queue, uint32_t message) { Call(ram).args({queue, message, 0}).run(osSendMesg_mivora); }
    // A scheduler message record whose first halfword is its kind.
    uint32_t message(uint32_t index, int16_t kind) {
        const uint32_t at = kMessages + 8 * index;
        ram.set_half(at, static_cast<uint16_t>(kind));
        return at;
    }
    uint32_t receive(uint32_t queue) {
        Call call(ram);
        call.args({queue, 0x80320000, 0}).run(osRecvMesg_mivora);
        return call.v0() == 0 ? ram.word(0x80320000) : 0;
    }
    ConsoleRam ram;
    uint32_t state = 0;
};

TEST_F(AudioScheduling, InstallJoinsTheSchedulersClients) {
    EXPECT_EQ(state, 0x80200000u) << "from the library's heap";
    EXPECT_EQ(ram.word(kScheduler + SchedulerState::kClients), state + A::kClient);
    EXPECT_EQ(ram.word(state + A::kClient + SchedulerClient::kQueue), state + A::kFrameQueue);
    EXPECT_EQ(ram.word(AudioHeap::kMusicHeap + AudioHeap::kNext), 0x80200060u);
}

TEST_F(AudioScheduling, WaitFrameReturnsAtARetracePassingOtherMessages) {
    // A pre-NMI message (kind 4), then a retrace: the wait takes the pre-NMI message, drops the
    // retrace behind it as the one extra pending message, and so waits on for the next retrace.
    post(state + A::kFrameQueue, message(0, 4));
    post(state + A::kFrameQueue, message(1, 1));
    post(state + A::kFrameQueue, message(2, 1));
    Call(ram).run(__OsSchedWaitFrame_0000D914);
    EXPECT_EQ(receive(state + A::kFrameQueue), 0u) << "all three taken";
}

TEST_F(AudioScheduling, DoTaskHandsTheAudioTaskToTheSchedulerAndWaitsForItsEnd) {
    const uint32_t desc = 0x80330000;
    ram.set_words(desc, {0x80400000, 8 * 37, 0x80001560, 0x800180C0});
    post(state + A::kDoneQueue, 0x1234); // the task's done message, already there
    Call(ram).args({desc}).run(__OsSchedDoTask_0000D97C);
    const uint32_t task = receive(kScheduler + SchedulerState::kCommandQueue);
    ASSERT_NE(task, 0u);
    const uint32_t os_task = task + SchedulerTask::kTask;
    EXPECT_EQ(ram.word(task + SchedulerTask::kFlags), 2u);
    EXPECT_EQ(ram.word(os_task + OSTaskRecord::kType), 2u);
    EXPECT_EQ(ram.word(os_task + OSTaskRecord::kUcodeBoot), 0x80001490u);
    EXPECT_EQ(ram.word(os_task + OSTaskRecord::kUcodeBootSize), 208u);
    EXPECT_EQ(ram.word(os_task + OSTaskRecord::kUcode), 0x80001560u);
    EXPECT_EQ(ram.word(os_task + OSTaskRecord::kUcodeSize), 4096u);
    EXPECT_EQ(ram.word(os_task + OSTaskRecord::kUcodeData), 0x800180C0u);
    EXPECT_EQ(ram.word(os_task + OSTaskRecord::kUcodeDataSize), 2048u);
    EXPECT_EQ(ram.word(os_task + OSTaskRecord::kDataPtr), 0x80400000u);
    EXPECT_EQ(ram.word(os_task + OSTaskRecord::kDataSize), 8u * 37);
    EXPECT_EQ(ram.word(task + SchedulerTask::kDoneQueue), state + A::kDoneQueue);
    EXPECT_EQ(receive(state + A::kDoneQueue), 0u) << "the done message was taken";
}

} // namespace
