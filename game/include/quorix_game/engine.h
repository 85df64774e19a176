// The engine core's boot chain, frame pacing, SDK scheduler and graphics frame: the fixed-address
// records they share (named offsets, described once here) and the game functions they offer.
#pragma once

#include <cstdint>

#include "quorix_game/functions.h"
#include "quorix_game/game_function.h"

namespace quorix::game {

// ---- Boot: thread records, stacks, queues (all at fixed console addresses) ----
namespace boot {
inline constexpr uint32_t kTvType = 0x80000300;           // u32 the console leaves in low memory: 0 PAL
inline constexpr uint32_t kIdleThread = kGameImageEnd;     // id 1, the first record of the BSS
inline constexpr uint32_t kPacerThread = 0x800AFA10;       // id 6
inline constexpr uint32_t kGameThread = 0x800AFBC0;        // id 7
inline constexpr uint32_t kIdleStackTop = 0x800B0D70;
inline constexpr uint32_t kPacerStackTop = 0x800B1D70;
inline constexpr uint32_t kGameStackTop = 0x800B9D70;
inline constexpr uint32_t kPacerQueueBuffer = 0x800B9D70;  // 8 messages
inline constexpr uint32_t kPiCommandBuffer = 0x800B9D90;   // 200 messages
inline constexpr uint32_t kPiCommandQueue = 0x800BA0B0;
inline constexpr uint32_t kDmaQueueBuffer = 0x800BA0C8;    // 1 message
inline constexpr uint32_t kFrameQueueBuffer = 0x800BA0CC;  // 1 message
inline constexpr uint32_t kSchedulerStackTop = 0x800BC0D0;
inline constexpr uint32_t kPacerClient = 0x800BC0D0;       // SchedulerClient of the pacer
inline constexpr uint32_t kPacerQueue = 0x80017DE4;        // retrace, task-done, pre-NMI, idle notices
inline constexpr uint32_t kDmaQueue = 0x80017DFC;          // cartridge-read completions
inline constexpr uint32_t kFrameQueue = 0x800180A0;        // frame messages to the game thread
inline constexpr uint32_t kSchedulerCommandQueueWord = 0x80017E14;
inline constexpr uint32_t kScheduler = 0x80017E18;
// Non-zero until the first framebuffer swap, which turns the display on.
inline constexpr uint32_t kFirstSwapWord = 0x8001879C;
// The SDK's video mode table in the game's data (80-byte OSViMode entries).
inline constexpr uint32_t kVideoModeTable = 0x80018900, kVideoModeSize = 80;
// Cleared by the entry (the range before it is cleared by the front end's initialisation).
inline constexpr uint32_t kEntryBssStart = 0x800C00A0;
inline constexpr uint32_t kEntryBssSize = 0x36A00;

inline constexpr int32_t kIdlePriority = 10, kPacerPriority = 9, kSchedulerPriority = 15, kGamePriority = 8;
inline constexpr int32_t kIdleId = 1, kPacerId = 6, kSchedulerId = 4, kGameId = 7;
// Console addresses of the thread entry functions (as registered beside their definitions).
inline constexpr uint32_t kIdleEntry = function_address::thread1_idle;
inline constexpr uint32_t kPacerEntry = function_address::thread6_unk;
inline constexpr uint32_t kSchedulerEntry = function_address::__scMain_00004388;
inline constexpr uint32_t kGameEntry = function_address::func_80001248;
} // namespace boot

// ---- Frame pacing: two words of the game's data ----
namespace frame_pacing {
inline constexpr uint32_t kMinimumRetraces = 0x80017DE0; // s32: retraces per frame at least
inline constexpr uint32_t kRetraceStep = 0x80000500;     // f32: seconds of one retrace
} // namespace frame_pacing

// ---- Start-up: the game's first call runs the functions listed in its data ----
namespace startup {
inline constexpr uint32_t kFunctionList = 0x8009F070; // console addresses, called in order
inline constexpr uint32_t kFunctionCount = 9;
} // namespace startup

// ---- Pacer notices: every message on the pacer queue points at a record whose first field is
// an s16 kind ----
namespace notice {
inline constexpr int16_t kRetrace = 1, kTaskDone = 2, kPreNmi = 4, kIdle = 255;
}

// FrameMessage: 12 bytes on the pacer's stack; the frame queue carries its address.
namespace FrameMessage {
inline constexpr uint32_t kKind = 0x0, kRetraces = 0x4, kSkip = 0x8, kSize = 0xC;
inline constexpr int32_t kRunFrame = 0, kLevelChange = 1;
} // namespace FrameMessage

// ---- SDK scheduler records ----
namespace SchedulerState {
inline constexpr uint32_t kRetraceRecord = 0x000, kPreNmiRecord = 0x020, kInterruptQueue = 0x040,
                          kInterruptBuffer = 0x058, kCommandQueue = 0x078, kCommandBuffer = 0x090,
                          kThread = 0x0B0, kClients = 0x260, kAudioHead = 0x264, kGfxHead = 0x268,
                          kAudioTail = 0x26C, kGfxTail = 0x270, kRspTask = 0x274, kRdpTask = 0x278,
                          kFrameCount = 0x27C, kAudioPending = 0x280, kSize = 0x284;
inline constexpr uint32_t kQueueMessages = 8;
} // namespace SchedulerState

namespace SchedulerClient {
inline constexpr uint32_t kNext = 0x0, kQueue = 0x4;
}

namespace SchedulerTask {
inline constexpr uint32_t kNext = 0x00, kState = 0x04, kFlags = 0x08, kFramebuffer = 0x0C, kTask = 0x10,
                          kDoneQueue = 0x50, kDoneMessage = 0x54, kSize = 0x58;
// flags
inline constexpr uint32_t kNeedsRdp = 0x01, kNeedsRsp = 0x02, kDramList = 0x04, kParallel = 0x10,
                          kLastTask = 0x20, kSwapBuffer = 0x40, kTypeMask = 0x07, kRcpMask = 0x03;
// state
inline constexpr uint32_t kYieldRequested = 0x10, kYielded = 0x20;
} // namespace SchedulerTask

// OSTask (64 bytes) offsets, relative to the task record itself.
namespace OSTaskRecord {
inline constexpr uint32_t kType = 0x00, kFlags = 0x04, kUcodeBoot = 0x08, kUcodeBootSize = 0x0C, kUcode = 0x10,
                          kUcodeSize = 0x14, kUcodeData = 0x18, kUcodeDataSize = 0x1C, kDramStack = 0x20,
                          kDramStackSize = 0x24, kOutputBuffer = 0x28, kOutputBufferEnd = 0x2C, kDataPtr = 0x30,
                          kDataSize = 0x34, kYieldData = 0x38, kYieldDataSize = 0x3C;
inline constexpr uint32_t kGraphics = 1, kAudio = 2;
// The boot microcode every task of the game starts with, and its size.
inline constexpr uint32_t kBootMicrocode = 0x80001490, kBootMicrocodeSize = 0xD0;
} // namespace OSTaskRecord

// Scheduler event messages on its interrupt queue.
namespace scheduler_event {
inline constexpr uint32_t kRetrace = 666, kRspDone = 667, kRdpDone = 668, kPreNmi = 669;
}

// ---- Graphics frame ----
namespace GraphicsContext {
inline constexpr uint32_t kContext0 = 0x800C1460, kContext1 = 0x800C15E8, kSize = 392;
inline constexpr uint32_t kFramebuffer = 0x000, kAreaSize = 0x004, kAreaStart = 0x008, kFirstWriteCursor = 0x00C,
                          kFirstMatrixCursor = 0x010, kListStart = 0x014, kViewData = 0x018, kIndex = 0x120,
                          kDoneRecord = 0x124, kDoneRecordSelf = 0x128, kTask = 0x130;
inline constexpr uint32_t kAreaBytes = 0x8000;
inline constexpr uint32_t kArea0 = 0x800C1770, kArea1 = 0x800C9770;
} // namespace GraphicsContext

namespace DisplayListHead {
inline constexpr uint32_t kAreaSize = 0x800A5DA8, kAreaStart = 0x800A5DAC, kWriteCursor = 0x800A5DB0,
                          kMatrixCursor = 0x800A5DB4, kRenderStateCache = 0x800A5DB8;
}

namespace graphics {
inline constexpr uint32_t kInitialList = 0x800A5CC0;     // display list of the game's data the first frame calls
inline constexpr uint32_t kCurrentContext = 0x800A5DBC;
inline constexpr uint32_t kLastTranslation = 0x800A5DC0; // Vec3f
inline constexpr uint32_t kDepthBufferWord = 0x800AAF68;
inline constexpr uint32_t kFramebuffer0Word = 0x800AAF6C;
inline constexpr uint32_t kFramebuffer1Word = 0x800AAF70;
inline constexpr uint32_t kSegmentTable = 0x800AAF78;    // entry 0
inline constexpr uint32_t kSegment1Base = 0x800AAF7C;    // entry 1
inline constexpr uint32_t kSegment1BytesUsed = 0x800AAF84;
inline constexpr uint32_t kFramebufferBytes = 0x25800;   // 320 x 240 16-bit pixels
// The geometry microcode every graphics task names: its text and data in the boot image.
inline constexpr uint32_t kMicrocodeText = 0x800021C0, kMicrocodeData = 0x80018370, kMicrocodeDataSize = 0x800;
} // namespace graphics

// The game's world pointer (null when no world exists) and the per-context segment table in it.
namespace world {
inline constexpr uint32_t kCurrentWorldWord = 0x8009F094;
inline constexpr uint32_t kSegmentPerContext = 0x128; // world + 0x128 + 4 x context index
} // namespace world

// The level code's pending-change word: -1 when no level change is pending.
inline constexpr uint32_t kLevelRequestWord = 0x800AF5F0;

} // namespace quorix::game

// ---- Game functions of the engine core offered to the rest of the game ----
DECLARE_GAME_FUNCTION(mivora_entrypoint);
DECLARE_GAME_FUNCTION(thread1_idle);
DECLARE_GAME_FUNCTION(thread6_unk);
DECLARE_GAME_FUNCTION(create_scheduler);
DECLARE_GAME_FUNCTION(func_80000DD0);
DECLARE_GAME_FUNCTION(func_80001248);
// SDK scheduler
DECLARE_GAME_FUNCTION(osCreateScheduler);
DECLARE_GAME_FUNCTION(osScAddClient);
DECLARE_GAME_FUNCTION(osScRemoveClient);
DECLARE_GAME_FUNCTION(osScGetCmdQ);
DECLARE_GAME_FUNCTION(__scTaskReady);
DECLARE_GAME_FUNCTION(__scMain_00004388);
DECLARE_GAME_FUNCTION(__scHandleRetrace_0000448C);
DECLARE_GAME_FUNCTION(__scHandleRSP_0000458C);
DECLARE_GAME_FUNCTION(__scHandleRDP_0000469C);
DECLARE_GAME_FUNCTION(__scTaskComplete_000047D0);
DECLARE_GAME_FUNCTION(__scAppendList_00004880);
DECLARE_GAME_FUNCTION(__scExec_0000492C);
DECLARE_GAME_FUNCTION(__scYield_00004A60);
DECLARE_GAME_FUNCTION(__scSchedule_00004A98);
// Graphics frame
DECLARE_GAME_FUNCTION(func_80046B40);
DECLARE_GAME_FUNCTION(func_80046CBC);
DECLARE_GAME_FUNCTION(update_gfx_context);
DECLARE_GAME_FUNCTION(func_80046D58);
DECLARE_GAME_FUNCTION(clear_depth_buffer);
DECLARE_GAME_FUNCTION(draw_rectangle);
DECLARE_GAME_FUNCTION(load_translation_mtx);
DECLARE_GAME_FUNCTION(pop_matrix);
DECLARE_GAME_FUNCTION(schedule_gfx_task);
DECLARE_GAME_FUNCTION(func_800477D8);
DECLARE_GAME_FUNCTION(func_80047844);
DECLARE_GAME_FUNCTION(func_80047908);
DECLARE_GAME_FUNCTION(func_800476A0);
DECLARE_GAME_FUNCTION(func_8004797C);
DECLARE_GAME_FUNCTION(func_80047B60);
DECLARE_GAME_FUNCTION(func_80046A90);
DECLARE_GAME_FUNCTION(func_80046AAC);
