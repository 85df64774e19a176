// Frame pacing and the game thread loop. The pacer (thread 6) counts the scheduler's retrace
// notices, the graphics tasks' done notices and the game thread's idle reports on one queue and
// decides when the next frame may start; the game thread (thread 7) runs one frame per frame
// message in a fixed order and reports idle again. At most two graphics tasks are in flight,
// one per graphics context.
#include "quorix_game/cartridge.h"
#include "quorix_game/engine.h"
#include "quorix_game/input.h"
#include "quorix_game/menu.h"
#include "quorix_game/neighbours.h"
#include "quorix_game/sdk.h"

namespace quorix::game {
void start_pacer_threads(uint8_t* rdram, mivora_context* ctx);

namespace {

// ---- the game's data ----
// Minimum retraces per frame.
int32_t minimum_retraces(const uint8_t* rdram) { return read_s32(rdram, frame_pacing::kMinimumRetraces); }
// The time step of one retrace, in seconds.
float time_step_per_retrace(const uint8_t* rdram) { return read_f32(rdram, frame_pacing::kRetraceStep); }
bool level_change_pending(const uint8_t* rdram) { return read_s32(rdram, kLevelRequestWord) != -1; }

// Records other subsystems keep and the engine hands them.
constexpr uint32_t kRumbleRecord = menu_words::kRumble;
constexpr uint32_t kFrameClock = FrameClock::kAddress;
constexpr uint32_t kHeldButtons = 0x800A638C; // ControllerState's held-buttons halfword
constexpr int32_t kRumbleMotorOff = 5;
constexpr uint32_t kMaxRetracesPerFrame = 3;

uint32_t receive(uint8_t* rdram, mivora_context* ctx, uint32_t queue, uint32_t slot) {
    call(rdram, ctx, osRecvMesg_mivora, {queue, slot, static_cast<uint32_t>(1)});
    return read_u32(rdram, slot);
}

// Pacer stack frame: the FrameMessage it reuses for every message and the receive slot.
constexpr uint32_t kPacerFrameMessage = 0x18;
constexpr uint32_t kPacerReceiveSlot = 0x28;
constexpr uint32_t kPacerFrameSize = 0x30;

// While halted and no task is in flight the pacer keeps both framebuffers black.
void blank_framebuffers(uint8_t* rdram, mivora_context* ctx) {
    for (uint32_t word : {graphics::kFramebuffer0Word, graphics::kFramebuffer1Word}) {
        const uint32_t framebuffer = read_u32(rdram, word);
        call(rdram, ctx, bzero_mivora, {framebuffer, graphics::kFramebufferBytes});
        call(rdram, ctx, osWritebackDCache_mivora, {framebuffer, graphics::kFramebufferBytes});
    }
    // The SDK call would report -1 to make the pacer stop the music; this system's never does.
    call(rdram, ctx, __osSpSetPc_mivora, {0});
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// The frame pacer: after creating the scheduler and the game thread, decides at every notice
// whether the game thread may run a frame (or the pending level change).
GAME_FUNCTION(0x80000FC4, thread6_unk) {
    start_pacer_threads(rdram, ctx);

    StackFrame frame(rdram, ctx, kPacerFrameSize);
    const uint32_t message = frame.at(kPacerFrameMessage);
    int32_t in_flight = 1; // the graphics initialisation's task, submitted before the first frame
    uint32_t retraces = 0;
    bool busy = true;
    bool halted = false;
    bool started = false;

    for (;;) {
        const uint32_t notice = receive(rdram, ctx, boot::kPacerQueue, frame.at(kPacerReceiveSlot));
        switch (read_s16(rdram, notice)) {
        case notice::kTaskDone: in_flight--; break;
        case notice::kRetrace: retraces++; break;
        case notice::kIdle: busy = false; break;
        case notice::kPreNmi:
            call(rdram, ctx, func_80074C88, {kRumbleRecord, static_cast<uint32_t>(kRumbleMotorOff)});
            call(rdram, ctx, MusStop, {3, 0});
            halted = true;
            break;
        default: break;
        }

        bool check_level = false;
        if (!started) {
            if (busy || in_flight != 0) {
                continue;
            }
            started = true;
            check_level = true;
        } else {
            check_level = in_flight == 0;
        }
        if (check_level) {
            if (halted) {
                blank_framebuffers(rdram, ctx);
            } else if (!busy && level_change_pending(rdram)) {
                // A level change waits for no task in flight and an idle game thread, not for retraces.
                write_s32(rdram, message + FrameMessage::kKind, FrameMessage::kLevelChange);
                call(rdram, ctx, osSendMesg_mivora, {boot::kFrameQueue, message, 0});
                busy = true;
                continue;
            }
        }

        if (static_cast<int32_t>(retraces) >= minimum_retraces(rdram) && in_flight <= 1 && !busy &&
            !level_change_pending(rdram)) {
            write_s32(rdram, message + FrameMessage::kKind, FrameMessage::kRunFrame);
            write_u32(rdram, message + FrameMessage::kRetraces, retraces < kMaxRetracesPerFrame ? retraces : kMaxRetracesPerFrame);
            write_s32(rdram, message + FrameMessage::kSkip, halted ? 1 : 0);
            call(rdram, ctx, osSendMesg_mivora, {boot::kFrameQueue, message, 0});
            retraces = 0;
            if (!halted) {
                in_flight++;
            }
            busy = true;
        }
    }
}

// The game thread: start-up, then one frame (or the level change) per frame message, each
// followed by an idle report to the pacer.
GAME_FUNCTION(0x80001248, func_80001248) {
    constexpr uint32_t kIdleRecord = 0x18;
    constexpr uint32_t kReceiveSlot = 0x1C;
    StackFrame frame(rdram, ctx, 0x20);
    const auto report_idle = [&] {
        write_u16(rdram, frame.at(kIdleRecord), static_cast<uint16_t>(notice::kIdle));
        call(rdram, ctx, osSendMesg_mivora, {boot::kPacerQueue, frame.at(kIdleRecord), 1});
    };

    call(rdram, ctx, func_8001DE00);
    call(rdram, ctx, func_80041908);
    call(rdram, ctx, func_800638EC, {0});
    report_idle();
    const float step = time_step_per_retrace(rdram);

    for (;;) {
        const uint32_t message = receive(rdram, ctx, boot::kFrameQueue, frame.at(kReceiveSlot));
        const int32_t kind = read_s32(rdram, message + FrameMessage::kKind);
        if (kind == FrameMessage::kRunFrame) {
            const int32_t retraces = read_s32(rdram, message + FrameMessage::kRetraces);
            const bool skip = read_s32(rdram, message + FrameMessage::kSkip) != 0;
            const float time_step = static_cast<float>(retraces) * step;

            call(rdram, ctx, func_8008FC1C);
            if (read_u16(rdram, kHeldButtons) != 0) {
                call(rdram, ctx, func_80099A34); // holding any button advances the generator once
            }
            call(rdram, ctx, func_80061C18);
            if (!skip) {
                call(rdram, ctx, read_controller_noblock);
                call(rdram, ctx, func_80046CBC);
                call(rdram, ctx, func_80037E60, {kFrameClock, static_cast<uint32_t>(retraces)});
                call(rdram, ctx, func_8007F22C, {world::kCurrentWorldWord});
            }
            ctx->f12.fl = time_step;
            call(rdram, ctx, func_80075100);
            call(rdram, ctx, func_80074ADC, {kRumbleRecord, f32_bits(time_step)});
            call(rdram, ctx, func_8004ED04);
            call(rdram, ctx, func_8004E60C);
        } else if (kind == FrameMessage::kLevelChange) {
            call(rdram, ctx, func_800954FC);
        }
        report_idle();
    }
}
