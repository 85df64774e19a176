// Native replacements of the console SDK's thread, message, event, time and system calls.
// Each unpacks the console arguments and calls the console-OS implementation of the same name.
#include <thread>

#include "console_args.h"
#include "tessaline/events.h"
#include "tessaline/ultra.h"

using namespace mivora::args;

extern "C" {

// Arguments past the fourth are not in a0–a3: the stack top and the priority are read as words at
// offsets 16 and 20 of the console stack, after the four argument slots.
void osCreateThread_mivora(uint8_t* rdram, mivora_context* ctx) {
    const int32_t stack_top = s(stack_word(rdram, ctx, 16));
    const int32_t priority = s(stack_word(rdram, ctx, 20));
    osCreateThread(rdram, s(a0(ctx)), s(a1(ctx)), s(a2(ctx)), s(a3(ctx)), stack_top, priority);
}

void osStartThread_mivora(uint8_t* rdram, mivora_context* ctx) { osStartThread(rdram, s(a0(ctx))); }
void osStopThread_mivora(uint8_t* rdram, mivora_context* ctx) { osStopThread(rdram, s(a0(ctx))); }
void osDestroyThread_mivora(uint8_t* rdram, mivora_context* ctx) { osDestroyThread(rdram, s(a0(ctx))); }
// Left empty, so the call returns at once without giving up the host thread.
void osYieldThread_mivora(uint8_t* rdram, mivora_context* ctx) {}
void osSetThreadPri_mivora(uint8_t* rdram, mivora_context* ctx) { osSetThreadPri(rdram, s(a0(ctx)), s(a1(ctx))); }
void osGetThreadPri_mivora(uint8_t* rdram, mivora_context* ctx) { return_s32(ctx, osGetThreadPri(rdram, s(a0(ctx)))); }
void osGetThreadId_mivora(uint8_t* rdram, mivora_context* ctx) { return_s32(ctx, osGetThreadId(rdram, s(a0(ctx)))); }

void osCreateMesgQueue_mivora(uint8_t* rdram, mivora_context* ctx) {
    osCreateMesgQueue(rdram, s(a0(ctx)), s(a1(ctx)), s(a2(ctx)));
}
void osSendMesg_mivora(uint8_t* rdram, mivora_context* ctx) {
    // The message in a1 is passed as it stands, not through s, unlike the two arguments around it.
    return_s32(ctx, osSendMesg(rdram, s(a0(ctx)), a1(ctx), s(a2(ctx))));
}
void osJamMesg_mivora(uint8_t* rdram, mivora_context* ctx) {
    return_s32(ctx, osJamMesg(rdram, s(a0(ctx)), a1(ctx), s(a2(ctx))));
}
void osRecvMesg_mivora(uint8_t* rdram, mivora_context* ctx) {
    return_s32(ctx, osRecvMesg(rdram, s(a0(ctx)), s(a1(ctx)), s(a2(ctx))));
}
void osSetEventMesg_mivora(uint8_t* rdram, mivora_context* ctx) {
    osSetEventMesg(rdram, s(a0(ctx)), s(a1(ctx)), a2(ctx));
}

void osGetCount_mivora(uint8_t* rdram, mivora_context* ctx) { return_u32(ctx, osGetCount()); }
void osSetCount_mivora(uint8_t* rdram, mivora_context* ctx) { osSetCount(a0(ctx)); }
void osGetTime_mivora(uint8_t* rdram, mivora_context* ctx) { return_u64(ctx, osGetTime()); }
void osSetTime_mivora(uint8_t* rdram, mivora_context* ctx) {
    // The 64-bit time arrives split over two registers, high word in a0 and low word in a1: a0 =
    // 0x1 and a1 = 0x2 set 0x0000000100000002.
    osSetTime((static_cast<uint64_t>(a0(ctx)) << 32) | a1(ctx));
}
void osSetTimer_mivora(uint8_t* rdram, mivora_context* ctx) {
    // The 64-bit countdown takes a2 (high) and a3 (low); a1 is not read, and the timer is in a0.
    const uint64_t countdown = (static_cast<uint64_t>(a2(ctx)) << 32) | a3(ctx);
    // The remaining arguments sit on the console stack: the 64-bit interval fills offsets 16 to
    // 23, so the queue and the message follow at 24 and 28.
    const uint64_t interval = stack_u64(rdram, ctx, 16);
    const int32_t mq = s(stack_word(rdram, ctx, 24));
    const OSMesg msg = stack_word(rdram, ctx, 28);
    return_s32(ctx, osSetTimer(rdram, s(a0(ctx)), countdown, interval, mq, msg));
}
void osStopTimer_mivora(uint8_t* rdram, mivora_context* ctx) { return_s32(ctx, osStopTimer(rdram, s(a0(ctx)))); }

void osInitialize_mivora(uint8_t* rdram, mivora_context* ctx) { osInitialize(); }
// Both initialisation entry points lead to the same host osInitialize.
void __osInitialize_common_mivora(uint8_t* rdram, mivora_context* ctx) { osInitialize(); }
void osVirtualToPhysical_mivora(uint8_t* rdram, mivora_context* ctx) { return_u32(ctx, osVirtualToPhysical(a0(ctx))); }
// Nothing is changed; the caller always gets 0 back in r2.
void __osSetFpcCsr_mivora(uint8_t* rdram, mivora_context* ctx) { ctx->r2 = 0; }

// Caches and interrupts have no meaning on the host.
void osWritebackDCache_mivora(uint8_t* rdram, mivora_context* ctx) {}
void osWritebackDCacheAll_mivora(uint8_t* rdram, mivora_context* ctx) {}
void osInvalDCache_mivora(uint8_t* rdram, mivora_context* ctx) {}
void osInvalICache_mivora(uint8_t* rdram, mivora_context* ctx) {}
void osSetIntMask_mivora(uint8_t* rdram, mivora_context* ctx) {}
void __osDisableInt_mivora(uint8_t* rdram, mivora_context* ctx) {}
void __osRestoreInt_mivora(uint8_t* rdram, mivora_context* ctx) {}

// Yields the host thread until the next retrace.
void wait_one_frame() {
    // The total is sampled once on entry, and the loop ends at the first change of it, by any
    // amount; it yields instead of sleeping, so it reacts as soon as the count moves.
    const uint64_t start = tessaline::get_total_vis();
    while (tessaline::get_total_vis() == start) {
        std::this_thread::yield();
    }
}

} // extern "C"
