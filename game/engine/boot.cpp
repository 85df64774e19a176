// The game's boot chain: the entry the runtime calls once, the idle thread and the thread set-up
// that brings up the frame pacer, the SDK scheduler and the game thread. The start-up order
// follows from the thread priorities: each new thread first runs when its creator blocks or
// lowers itself.
#include "quorix_game/engine.h"
#include "quorix_game/neighbours.h"
#include "quorix_game/sdk.h"

namespace quorix::game {
namespace {

// The TV-type word the console leaves in low memory (the runtime writes 1, NTSC).
uint32_t tv_type(const uint8_t* rdram) { return read_u32(rdram, boot::kTvType); }

// Index into the SDK's video mode table: the low-resolution anti-aliased mode of the PAL, NTSC
// and MPAL sets.
uint32_t video_mode_for(uint32_t tv) {
    switch (tv) {
    case 0: return 16;
    case 1: return 2;
    default: return 30;
    }
}

// osCreateThread(thread, id, entry, argument, stack top, priority): two arguments on the stack.
void create_thread(uint8_t* rdram, mivora_context* ctx, uint32_t thread, int32_t id, uint32_t entry, uint32_t arg,
                   uint32_t stack_top, int32_t priority) {
    call_with_stack(rdram, ctx, osCreateThread_mivora,
                    {thread, static_cast<uint32_t>(id), entry, arg, stack_top, static_cast<uint32_t>(priority)});
}

} // namespace
} // namespace quorix::game

using namespace quorix::game;

// The game's entry: clears the second BSS range and starts the idle thread; everything else
// happens on the game threads.
GAME_FUNCTION(0x80000E64, mivora_entrypoint) {
    call(rdram, ctx, osInitialize_mivora);
    call(rdram, ctx, bzero_mivora, {boot::kEntryBssStart, boot::kEntryBssSize});
    create_thread(rdram, ctx, boot::kIdleThread, boot::kIdleId, boot::kIdleEntry, 0, boot::kIdleStackTop,
                  boot::kIdlePriority);
    call(rdram, ctx, osStartThread_mivora, {boot::kIdleThread});
}

// Clears the same BSS range as the entry and reports where the boot image ends. Nothing calls
// it in this game.
GAME_FUNCTION(0x80000DD0, func_80000DD0) {
    call(rdram, ctx, bzero_mivora, {boot::kEntryBssStart, boot::kEntryBssSize});
    set_v0(ctx, 0xB00B0460); // cartridge address of ROM offset 0xB0460
    set_v1(ctx, 0x80100000);
}

// The idle thread: starts the PI manager and the frame pacer, then drops to priority 0 and
// parks; from then on it runs only when every other thread is blocked.
GAME_FUNCTION(0x80000F38, thread1_idle) {
    call(rdram, ctx, osCreatePiManager_mivora, {150, boot::kPiCommandQueue, boot::kPiCommandBuffer, 200});
    create_thread(rdram, ctx, boot::kPacerThread, boot::kPacerId, boot::kPacerEntry, 0, boot::kPacerStackTop,
                  boot::kPacerPriority);
    call(rdram, ctx, osStartThread_mivora, {boot::kPacerThread});
    call(rdram, ctx, osSetThreadPri_mivora, {0, 0});
    pause_self(rdram);
}

// Creates the pacer's two queues, the SDK scheduler and the pacer's client record at it.
GAME_FUNCTION(0x800013C0, create_scheduler) {
    call(rdram, ctx, osCreateMesgQueue_mivora, {boot::kDmaQueue, boot::kDmaQueueBuffer, 1});
    call(rdram, ctx, osCreateMesgQueue_mivora, {boot::kPacerQueue, boot::kPacerQueueBuffer, 8});
    const uint32_t mode = video_mode_for(tv_type(rdram));
    constexpr uint32_t kRetracesPerNotice = 1;
    call_with_stack(rdram, ctx, osCreateScheduler,
                    {boot::kScheduler, boot::kSchedulerStackTop, static_cast<uint32_t>(boot::kSchedulerPriority), mode,
                     kRetracesPerNotice});
    call(rdram, ctx, osScAddClient, {boot::kScheduler, boot::kPacerClient, boot::kPacerQueue});
    const uint32_t command_queue = call(rdram, ctx, osScGetCmdQ, {boot::kScheduler});
    write_u32(rdram, boot::kSchedulerCommandQueueWord, command_queue);
}

namespace quorix::game {
// The pacer thread's start-up (its pacing loop is in frame_loop.cpp).
void start_pacer_threads(uint8_t* rdram, mivora_context* ctx) {
    call(rdram, ctx, create_scheduler);
    call(rdram, ctx, osCreateMesgQueue_mivora, {boot::kFrameQueue, boot::kFrameQueueBuffer, 1});
    create_thread(rdram, ctx, boot::kGameThread, boot::kGameId, boot::kGameEntry, 0, boot::kGameStackTop,
                  boot::kGamePriority);
    call(rdram, ctx, osStartThread_mivora, {boot::kGameThread});
}
} // namespace quorix::game
