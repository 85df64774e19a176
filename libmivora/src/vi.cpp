// Native replacements of the console SDK's video-interface calls.
#include "console_args.h"
#include "tessaline/events.h"

using namespace mivora::args;

extern "C" {

void osViSetMode_mivora(uint8_t* rdram, mivora_context* ctx) { osViSetMode(rdram, s(a0(ctx))); }
void osViSwapBuffer_mivora(uint8_t* rdram, mivora_context* ctx) { osViSwapBuffer(rdram, s(a0(ctx))); }
// Only the low byte of a0 reaches osViBlack; osViRepeatLine below does the same.
void osViBlack_mivora(uint8_t* rdram, mivora_context* ctx) { osViBlack(static_cast<uint8_t>(a0(ctx))); }
void osViRepeatLine_mivora(uint8_t* rdram, mivora_context* ctx) { osViRepeatLine(static_cast<uint8_t>(a0(ctx))); }
void osViSetSpecialFeatures_mivora(uint8_t* rdram, mivora_context* ctx) { osViSetSpecialFeatures(a0(ctx)); }
// The scale is a float argument, so it is read from f12 instead of a0; osViSetYScale reads the
// same register.
void osViSetXScale_mivora(uint8_t* rdram, mivora_context* ctx) { osViSetXScale(ctx->f12.fl); }
void osViSetYScale_mivora(uint8_t* rdram, mivora_context* ctx) { osViSetYScale(ctx->f12.fl); }
// The framebuffer address comes back as a signed 32-bit value.
void osViGetCurrentFramebuffer_mivora(uint8_t* rdram, mivora_context* ctx) { return_s32(ctx, osViGetCurrentFramebuffer()); }
void osViGetNextFramebuffer_mivora(uint8_t* rdram, mivora_context* ctx) { return_s32(ctx, osViGetNextFramebuffer()); }
void osViSetEvent_mivora(uint8_t* rdram, mivora_context* ctx) {
    // The second argument is passed as it stands; the first and third go through s.
    osViSetEvent(rdram, s(a0(ctx)), a1(ctx), s(a2(ctx)));
}
// The video-interface manager is the runtime's own VI thread.
void osCreateViManager_mivora(uint8_t* rdram, mivora_context* ctx) {}

} // extern "C"
