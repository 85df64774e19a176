// The music library's default scheduler hooks, through which its audio thread meets the
// console scheduler: becoming a client, waiting for a retrace, and running an audio task to its
// end.
#include "quorix_game/audio.h"
#include "quorix_game/engine.h"
#include "quorix_game/music.h"
#include "quorix_game/sdk.h"

namespace quorix::game {
namespace {

namespace A = AudioSchedState;
namespace L = MusicLibrary;
namespace T = SchedulerTask;
namespace O = OSTaskRecord;

// The sizes the audio task's record gives its microcode and data.
constexpr uint32_t kMicrocodeBytes = 4096, kMicrocodeDataBytes = 2048;
constexpr uint32_t kTaskNeedsRsp = 2;
// A scheduler message whose first halfword is this is a retrace.
constexpr int16_t kRetraceMessage = 1;
constexpr uint32_t kBlock = 1, kNoBlock = 0;

uint32_t state(const uint8_t* rdram) { return read_u32(rdram, L::kAudioSchedState); }

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// Allocates the hooks' state, creates its two queues and joins the scheduler's clients.
GAME_FUNCTION(0x8000CCAC, __OsSchedInstall_0000D8AC) {
    const uint32_t s = call(rdram, ctx, __MusIntMemMalloc, {A::kSize});
    write_u32(rdram, L::kAudioSchedState, s);
    call(rdram, ctx, osCreateMesgQueue_mivora, {s + A::kFrameQueue, s + A::kFrameMessages, A::kQueueMessages});
    call(rdram, ctx, osCreateMesgQueue_mivora, {s + A::kDoneQueue, s + A::kDoneMessages, A::kQueueMessages});
    call(rdram, ctx, osScAddClient, {read_u32(rdram, L::kScheduler), s + A::kClient, s + A::kFrameQueue});
}

// Waits for the next retrace message (other scheduler messages are passed over), dropping one
// more pending message after each one taken so that the thread does not fall behind.
GAME_FUNCTION(0x8000CD14, __OsSchedWaitFrame_0000D914) {
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t message = frame.at(0x18);
    const uint32_t queue = state(rdram) + A::kFrameQueue;
    do {
        call(rdram, ctx, osRecvMesg_mivora, {queue, message, kBlock});
        call(rdram, ctx, osRecvMesg_mivora, {queue, 0, kNoBlock});
    } while (read_s16(rdram, read_u32(rdram, message)) != kRetraceMessage);
}

// Hands the audio task to the scheduler and waits until it is done.
GAME_FUNCTION(0x8000CD7C, __OsSchedDoTask_0000D97C) {
    const uint32_t desc = a0(ctx);

    StackFrame frame(rdram, ctx, 0x20 + T::kSize + 8);
    const uint32_t task = frame.at(0x20);
    const uint32_t done_message = frame.at(0x20 + T::kSize);
    for (uint32_t b = 0; b < T::kSize; b += 4) {
        write_u32(rdram, task + b, 0);
    }
    write_u32(rdram, task + T::kFlags, kTaskNeedsRsp);
    const uint32_t os_task = task + T::kTask;
    write_u32(rdram, os_task + O::kType, O::kAudio);
    write_u32(rdram, os_task + O::kUcodeBoot, O::kBootMicrocode);
    write_u32(rdram, os_task + O::kUcodeBootSize, O::kBootMicrocodeSize);
    write_u32(rdram, os_task + O::kUcode, read_u32(rdram, desc + AudioTaskDesc::kMicrocode));
    write_u32(rdram, os_task + O::kUcodeSize, kMicrocodeBytes);
    write_u32(rdram, os_task + O::kUcodeData, read_u32(rdram, desc + AudioTaskDesc::kMicrocodeData));
    write_u32(rdram, os_task + O::kUcodeDataSize, kMicrocodeDataBytes);
    write_u32(rdram, os_task + O::kDataPtr, read_u32(rdram, desc + AudioTaskDesc::kCommandList));
    write_u32(rdram, os_task + O::kDataSize, read_u32(rdram, desc + AudioTaskDesc::kCommandBytes));
    write_u32(rdram, task + T::kDoneQueue, state(rdram) + A::kDoneQueue);
    write_u32(rdram, task + T::kDoneMessage, done_message);

    const uint32_t commands = call(rdram, ctx, osScGetCmdQ, {read_u32(rdram, L::kScheduler)});
    call(rdram, ctx, osSendMesg_mivora, {commands, task, kBlock});
    call(rdram, ctx, osRecvMesg_mivora, {state(rdram) + A::kDoneQueue, 0, kBlock});
}
