// The console SDK's task scheduler as the game carries it, on its own thread (id 4, priority
// 15). It takes graphics and audio tasks from its command queue at retraces, starts them when
// the coprocessors are free (audio first), reports each finished task on the task's queue,
// swaps the framebuffer after the last task of a frame and tells its clients of every retrace.
#include "quorix_game/engine.h"
#include "quorix_game/neighbours.h"
#include "quorix_game/sdk.h"

namespace quorix::game {
namespace {

namespace S = SchedulerState;
namespace T = SchedulerTask;

// Entry `index` of the SDK's video mode table.
uint32_t video_mode_record(uint32_t index) { return boot::kVideoModeTable + boot::kVideoModeSize * index; }
constexpr uint32_t kFirstSwapWord = boot::kFirstSwapWord;

// Availability bits of the coprocessors.
constexpr uint32_t kRspFree = 0x2, kRdpFree = 0x1;

// Event numbers of the console OS.
constexpr uint32_t kEventSp = 4, kEventDp = 9, kEventPreNmi = 14;

uint32_t field(const uint8_t* rdram, uint32_t record, uint32_t offset) { return read_u32(rdram, record + offset); }
void set_field(uint8_t* rdram, uint32_t record, uint32_t offset, uint32_t v) { write_u32(rdram, record + offset, v); }
uint32_t task_type(const uint8_t* rdram, uint32_t task) { return field(rdram, task, T::kTask + OSTaskRecord::kType); }

uint32_t availability(const uint8_t* rdram, uint32_t sc) {
    return (field(rdram, sc, S::kRspTask) == 0 ? kRspFree : 0) | (field(rdram, sc, S::kRdpTask) == 0 ? kRdpFree : 0);
}

// Sends `message` to every client's queue without blocking, most recently added client first.
void notify_clients(uint8_t* rdram, mivora_context* ctx, uint32_t sc, uint32_t message) {
    for (uint32_t client = field(rdram, sc, S::kClients); client != 0;
         client = field(rdram, client, SchedulerClient::kNext)) {
        call(rdram, ctx, osSendMesg_mivora, {field(rdram, client, SchedulerClient::kQueue), message, 0});
    }
}

// Chooses tasks for the free coprocessors and starts them when the choice changed anything.
void reschedule(uint8_t* rdram, mivora_context* ctx, uint32_t sc) {
    StackFrame frame(rdram, ctx, 0x20);
    const uint32_t rsp_slot = frame.at(0x18), rdp_slot = frame.at(0x1C);
    write_u32(rdram, rsp_slot, 0);
    write_u32(rdram, rdp_slot, 0);
    const uint32_t avail = availability(rdram, sc);
    if (call(rdram, ctx, __scSchedule_00004A98, {sc, rsp_slot, rdp_slot, avail}) != avail) {
        call(rdram, ctx, __scExec_0000492C, {sc, read_u32(rdram, rsp_slot), read_u32(rdram, rdp_slot)});
    }
}

void pop_gfx_head(uint8_t* rdram, uint32_t sc) {
    const uint32_t next = field(rdram, field(rdram, sc, S::kGfxHead), T::kNext);
    set_field(rdram, sc, S::kGfxHead, next);
    if (next == 0) {
        set_field(rdram, sc, S::kGfxTail, 0);
    }
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;
namespace S = quorix::game::SchedulerState;
namespace T = quorix::game::SchedulerTask;

// Sets up the scheduler record, the video interface and the event messages, then creates and
// starts the scheduler thread. a0 record, a1 stack top, a2 priority, a3 video mode index,
// fifth argument (low byte) retraces per retrace event.
GAME_FUNCTION_UNPLACED(osCreateScheduler) {
    const uint32_t sc = a0(ctx);
    const uint32_t stack_top = a1(ctx);
    const uint32_t priority = a2(ctx);
    const uint32_t mode = a3(ctx);
    const uint32_t retraces = stack_arg(rdram, ctx, 16) & 0xFF;

    write_u16(rdram, sc + S::kRetraceRecord, static_cast<uint16_t>(notice::kRetrace));
    write_u16(rdram, sc + S::kPreNmiRecord, static_cast<uint16_t>(notice::kPreNmi));
    for (uint32_t offset : {S::kClients, S::kAudioHead, S::kGfxHead, S::kAudioTail, S::kGfxTail, S::kRspTask, S::kRdpTask,
                            S::kFrameCount}) {
        set_field(rdram, sc, offset, 0);
    }
    call(rdram, ctx, osCreateMesgQueue_mivora, {sc + S::kInterruptQueue, sc + S::kInterruptBuffer, S::kQueueMessages});
    call(rdram, ctx, osCreateMesgQueue_mivora, {sc + S::kCommandQueue, sc + S::kCommandBuffer, S::kQueueMessages});
    call(rdram, ctx, osCreateViManager_mivora, {254});
    call(rdram, ctx, osViSetMode_mivora, {video_mode_record(mode)});
    call(rdram, ctx, osViBlack_mivora, {1});
    call(rdram, ctx, osSetEventMesg_mivora, {kEventSp, sc + S::kInterruptQueue, scheduler_event::kRspDone});
    call(rdram, ctx, osSetEventMesg_mivora, {kEventDp, sc + S::kInterruptQueue, scheduler_event::kRdpDone});
    call(rdram, ctx, osSetEventMesg_mivora, {kEventPreNmi, sc + S::kInterruptQueue, scheduler_event::kPreNmi});
    call(rdram, ctx, osViSetEvent_mivora, {sc + S::kInterruptQueue, scheduler_event::kRetrace, retraces});
    {
        StackFrame frame(rdram, ctx, 0x18);
        frame.stack_out(4, stack_top);
        frame.stack_out(5, priority);
        call(rdram, ctx, osCreateThread_mivora,
             {sc + S::kThread, static_cast<uint32_t>(boot::kSchedulerId), boot::kSchedulerEntry, sc});
    }
    call(rdram, ctx, osStartThread_mivora, {sc + S::kThread});
}

// Adds a client (a1 record, a2 queue) at the front of the client list.
GAME_FUNCTION_UNPLACED(osScAddClient) {
    const uint32_t sc = a0(ctx);
    const uint32_t client = a1(ctx);
    const uint32_t queue = a2(ctx);
    set_field(rdram, client, SchedulerClient::kQueue, queue);
    set_field(rdram, client, SchedulerClient::kNext, field(rdram, sc, S::kClients));
    set_field(rdram, sc, S::kClients, client);
}

// Unlinks a client if it is in the list (no caller in this game).
GAME_FUNCTION_UNPLACED(osScRemoveClient) {
    const uint32_t sc = a0(ctx);
    const uint32_t client = a1(ctx);
    uint32_t previous = 0;
    for (uint32_t c = field(rdram, sc, S::kClients); c != 0; previous = c, c = field(rdram, c, SchedulerClient::kNext)) {
        if (c == client) {
            const uint32_t next = field(rdram, c, SchedulerClient::kNext);
            if (previous == 0) {
                set_field(rdram, sc, S::kClients, next);
            } else {
                set_field(rdram, previous, SchedulerClient::kNext, next);
            }
            break;
        }
    }
}

// The command queue on which clients submit tasks.
GAME_FUNCTION_UNPLACED(osScGetCmdQ) {
    const uint32_t sc = a0(ctx);
    set_v0(ctx, sc + S::kCommandQueue);
}

// The task when no framebuffer swap is pending, else 0 (no caller in this game).
GAME_FUNCTION_UNPLACED(__scTaskReady) {
    const uint32_t task = a0(ctx);
    uint32_t result = 0;
    if (task != 0) {
        const uint32_t current = call(rdram, ctx, osViGetCurrentFramebuffer_mivora);
        const uint32_t next = call(rdram, ctx, osViGetNextFramebuffer_mivora);
        result = current == next ? task : 0;
    }
    set_v0(ctx, result);
}

// The scheduler thread: one event at a time, forever.
GAME_FUNCTION(0x80003788, __scMain_00004388) {
    const uint32_t sc = a0(ctx);
    StackFrame frame(rdram, ctx, 0x20);
    for (;;) {
        call(rdram, ctx, osRecvMesg_mivora, {sc + S::kInterruptQueue, frame.at(0x18), 1});
        switch (read_u32(rdram, frame.at(0x18))) {
        case scheduler_event::kRetrace: call(rdram, ctx, __scHandleRetrace_0000448C, {sc}); break;
        case scheduler_event::kRspDone: call(rdram, ctx, __scHandleRSP_0000458C, {sc}); break;
        case scheduler_event::kRdpDone: call(rdram, ctx, __scHandleRDP_0000469C, {sc}); break;
        case scheduler_event::kPreNmi: notify_clients(rdram, ctx, sc, sc + S::kPreNmiRecord); break;
        default: break;
        }
    }
}

// At every retrace: take the submitted tasks, start what can start (or ask a graphics task to
// yield to pending audio), then tell the clients.
GAME_FUNCTION(0x8000388C, __scHandleRetrace_0000448C) {
    const uint32_t sc = a0(ctx);
    set_field(rdram, sc, S::kFrameCount, field(rdram, sc, S::kFrameCount) + 1);
    {
        StackFrame frame(rdram, ctx, 0x20);
        while (static_cast<int32_t>(call(rdram, ctx, osRecvMesg_mivora, {sc + S::kCommandQueue, frame.at(0x18), 0})) != -1) {
            call(rdram, ctx, __scAppendList_00004880, {sc, read_u32(rdram, frame.at(0x18))});
        }
    }
    if (field(rdram, sc, S::kAudioPending) != 0 && field(rdram, sc, S::kRspTask) != 0) {
        call(rdram, ctx, __scYield_00004A60, {sc});
    } else {
        reschedule(rdram, ctx, sc);
    }
    notify_clients(rdram, ctx, sc, sc + S::kRetraceRecord);
}

// The RSP finished (or yielded) its task.
GAME_FUNCTION(0x8000398C, __scHandleRSP_0000458C) {
    const uint32_t sc = a0(ctx);
    const uint32_t task = field(rdram, sc, S::kRspTask);
    set_field(rdram, sc, S::kRspTask, 0);
    const uint32_t state = field(rdram, task, T::kState);
    bool yielded = false;
    if ((state & T::kYieldRequested) != 0) {
        yielded = call(rdram, ctx, osSpTaskYielded_mivora, {task + T::kTask}) != 0;
    }
    if (yielded) {
        set_field(rdram, task, T::kState, state | T::kYielded);
        if ((field(rdram, task, T::kFlags) & T::kTypeMask) == 3) {
            set_field(rdram, task, T::kNext, field(rdram, sc, S::kGfxHead));
            set_field(rdram, sc, S::kGfxHead, task);
            if (field(rdram, sc, S::kGfxTail) == 0) {
                set_field(rdram, sc, S::kGfxTail, task);
            }
        }
    } else {
        set_field(rdram, task, T::kState, state & ~T::kNeedsRsp);
        call(rdram, ctx, __scTaskComplete_000047D0, {sc, task});
    }
    reschedule(rdram, ctx, sc);
}

// The RDP finished its task.
GAME_FUNCTION(0x80003A9C, __scHandleRDP_0000469C) {
    const uint32_t sc = a0(ctx);
    const uint32_t task = field(rdram, sc, S::kRdpTask);
    set_field(rdram, sc, S::kRdpTask, 0);
    set_field(rdram, task, T::kState, field(rdram, task, T::kState) & ~T::kNeedsRdp);
    call(rdram, ctx, __scTaskComplete_000047D0, {sc, task});
    reschedule(rdram, ctx, sc);
}

// Once a task needs neither coprocessor: its done message, and for the last graphics task of a
// frame the framebuffer swap (the first swap also turns the display on).
GAME_FUNCTION(0x80003BD0, __scTaskComplete_000047D0) {
    const uint32_t task = a1(ctx);
    if ((field(rdram, task, T::kState) & T::kRcpMask) != 0) {
        return;
    }
    call(rdram, ctx, osSendMesg_mivora, {field(rdram, task, T::kDoneQueue), field(rdram, task, T::kDoneMessage), 1});
    const uint32_t flags = field(rdram, task, T::kFlags);
    if (task_type(rdram, task) == OSTaskRecord::kGraphics && (flags & T::kLastTask) != 0 && (flags & T::kSwapBuffer) != 0) {
        if (read_u32(rdram, kFirstSwapWord) != 0) {
            call(rdram, ctx, osViBlack_mivora, {0});
            write_u32(rdram, kFirstSwapWord, 0);
        }
        call(rdram, ctx, osViSwapBuffer_mivora, {field(rdram, task, T::kFramebuffer)});
    }
}

// Appends a submitted task to the audio or the graphics list.
GAME_FUNCTION(0x80003C80, __scAppendList_00004880) {
    const uint32_t sc = a0(ctx);
    const uint32_t task = a1(ctx);
    const bool audio = task_type(rdram, task) == OSTaskRecord::kAudio;
    const uint32_t head = audio ? S::kAudioHead : S::kGfxHead;
    const uint32_t tail = audio ? S::kAudioTail : S::kGfxTail;
    if (field(rdram, sc, tail) != 0) {
        set_field(rdram, field(rdram, sc, tail), T::kNext, task);
    } else {
        set_field(rdram, sc, head, task);
    }
    set_field(rdram, sc, tail, task);
    if (audio) {
        set_field(rdram, sc, S::kAudioPending, 1);
    }
    set_field(rdram, task, T::kNext, 0);
    set_field(rdram, task, T::kState, field(rdram, task, T::kFlags) & T::kRcpMask);
}

// Starts the chosen tasks: a1 on the RSP (and the RDP when it is also a2), a2 on the RDP.
GAME_FUNCTION(0x80003D2C, __scExec_0000492C) {
    const uint32_t sc = a0(ctx);
    const uint32_t rsp_task = a1(ctx);
    const uint32_t rdp_task = a2(ctx);
    if (rsp_task != 0) {
        if (task_type(rdram, rsp_task) == OSTaskRecord::kAudio) {
            call(rdram, ctx, osWritebackDCacheAll_mivora);
        }
        set_field(rdram, rsp_task, T::kState, field(rdram, rsp_task, T::kState) & ~(T::kYieldRequested | T::kYielded));
        call(rdram, ctx, osSpTaskLoad_mivora, {rsp_task + T::kTask});
        call(rdram, ctx, osSpTaskStartGo_mivora, {rsp_task + T::kTask});
        set_field(rdram, sc, S::kRspTask, rsp_task);
        if (rsp_task == rdp_task) {
            set_field(rdram, sc, S::kRdpTask, rdp_task);
            return;
        }
    }
    if (rdp_task != 0 && rdp_task != rsp_task) {
        const uint32_t buffer = field(rdram, rdp_task, T::kTask + OSTaskRecord::kOutputBuffer);
        const uint32_t end_pointer = field(rdram, rdp_task, T::kTask + OSTaskRecord::kOutputBufferEnd);
        const uint64_t end = end_pointer != 0 ? mivora::read_u64(rdram, end_pointer) : 0;
        call(rdram, ctx, osDpSetNextBuffer_mivora,
             {buffer, 0, static_cast<uint32_t>(end >> 32), static_cast<uint32_t>(end)});
        set_field(rdram, sc, S::kRdpTask, rdp_task);
    }
}

// Asks a running graphics task to yield the RSP (audio tasks never yield).
GAME_FUNCTION(0x80003E60, __scYield_00004A60) {
    const uint32_t sc = a0(ctx);
    const uint32_t task = field(rdram, sc, S::kRspTask);
    if (task_type(rdram, task) == OSTaskRecord::kGraphics) {
        set_field(rdram, task, T::kState, field(rdram, task, T::kState) | T::kYieldRequested);
        call(rdram, ctx, osSpTaskYield_mivora);
    }
}

// Chooses tasks for the free coprocessors (a3 availability) into the words at a1 (RSP) and a2
// (RDP); returns the availability left. Calls itself again while the choice changes it.
GAME_FUNCTION(0x80003E98, __scSchedule_00004A98) {
    const uint32_t sc = a0(ctx);
    const uint32_t rsp_out = a1(ctx);
    const uint32_t rdp_out = a2(ctx);
    const uint32_t avail_in = a3(ctx);
    uint32_t avail = avail_in;
    const uint32_t gfx = field(rdram, sc, S::kGfxHead);

    if (field(rdram, sc, S::kAudioPending) != 0 && (avail & kRspFree) != 0) {
        if (gfx != 0 && (field(rdram, gfx, T::kFlags) & T::kParallel) != 0) {
            write_u32(rdram, rsp_out, gfx);
        } else {
            const uint32_t audio = field(rdram, sc, S::kAudioHead);
            write_u32(rdram, rsp_out, audio);
            set_field(rdram, sc, S::kAudioPending, 0);
            const uint32_t next = field(rdram, audio, T::kNext);
            set_field(rdram, sc, S::kAudioHead, next);
            if (next == 0) {
                set_field(rdram, sc, S::kAudioTail, 0);
            }
        }
        avail &= ~kRspFree;
    } else if (gfx != 0 && call(rdram, ctx, __scTaskReady, {gfx}) != 0) {
        const uint32_t state = field(rdram, gfx, T::kState);
        switch (field(rdram, gfx, T::kFlags) & T::kTypeMask) {
        case 3:
            if ((state & T::kYielded) != 0) {
                if ((avail & kRspFree) != 0) {
                    write_u32(rdram, rsp_out, gfx);
                    avail &= ~kRspFree;
                    if ((state & T::kNeedsRdp) != 0) {
                        write_u32(rdram, rdp_out, gfx);
                        avail &= ~kRdpFree;
                    }
                    pop_gfx_head(rdram, sc);
                }
            } else if (avail == (kRspFree | kRdpFree)) {
                write_u32(rdram, rsp_out, gfx);
                write_u32(rdram, rdp_out, gfx);
                avail = 0;
                pop_gfx_head(rdram, sc);
            }
            break;
        case 2:
        case 6:
        case 7:
            if ((state & T::kNeedsRsp) != 0) {
                if ((avail & kRspFree) != 0) {
                    write_u32(rdram, rsp_out, gfx);
                    avail &= ~kRspFree;
                }
            } else if ((state & T::kNeedsRdp) != 0 && (avail & kRdpFree) != 0) {
                write_u32(rdram, rdp_out, gfx);
                avail &= ~kRdpFree;
                pop_gfx_head(rdram, sc);
            }
            break;
        default: break;
        }
    }
    if (avail != avail_in) {
        avail = call(rdram, ctx, __scSchedule_00004A98, {sc, rsp_out, rdp_out, avail});
    }
    set_v0(ctx, avail);
}
