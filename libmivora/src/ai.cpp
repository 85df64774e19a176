// Native replacements of the console SDK's audio-interface calls.
#include "console_args.h"
#include "tessaline/audio.h"

using namespace mivora::args;

extern "C" {

void osAiSetFrequency_mivora(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t hz = a0(ctx);
    // Returns the requested rate unchanged, set before the host is told, so the game sees exactly
    // the value it passed.
    return_u32(ctx, hz);
    tessaline::set_audio_frequency(hz);
}
void osAiSetNextBuffer_mivora(uint8_t* rdram, mivora_context* ctx) {
    tessaline::queue_audio_buffer(rdram, s(a0(ctx)), a1(ctx));
    // r2 is the MIPS return register; this call always reports 0, whatever queue_audio_buffer
    // does.
    ctx->r2 = 0;
}
void osAiGetLength_mivora(uint8_t* rdram, mivora_context* ctx) { return_u32(ctx, tessaline::get_remaining_audio_bytes()); }
void osAiGetStatus_mivora(uint8_t* rdram, mivora_context* ctx) { return_u32(ctx, tessaline::get_audio_status()); }

} // extern "C"
