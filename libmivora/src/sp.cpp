// Native replacements of the console SDK's signal-processor calls: a started task goes to the
// runtime's task dispatch; loading, yielding and the program counter have no host meaning.
#include "console_args.h"
#include "tessaline/rsp.h"

using namespace mivora::args;

extern "C" {

void osSpTaskStartGo_mivora(uint8_t* rdram, mivora_context* ctx) { tessaline::submit_rsp_task(rdram, s(a0(ctx))); }
void osSpTaskLoad_mivora(uint8_t* rdram, mivora_context* ctx) {}
void osSpTaskYield_mivora(uint8_t* rdram, mivora_context* ctx) {}
void __osSpSetPc_mivora(uint8_t* rdram, mivora_context* ctx) {}
// Tasks are never interrupted, so none has yielded.
void osSpTaskYielded_mivora(uint8_t* rdram, mivora_context* ctx) { ctx->r2 = 0; }

} // extern "C"
