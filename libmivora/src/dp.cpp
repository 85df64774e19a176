// Native replacements of the console SDK's display-processor calls. The status word only
// answers the game's own queries; the renderer does not read it.
#include "console_args.h"

using namespace mivora::args;

namespace {
// Touched by console threads only, one at a time.
uint32_t rdp_state = 0x80;
} // namespace

extern "C" {

void osDpSetNextBuffer_mivora(uint8_t* rdram, mivora_context* ctx) {}
void osDpGetStatus_mivora(uint8_t* rdram, mivora_context* ctx) { return_u32(ctx, rdp_state); }

// Three flag pairs (clear, set) act on status bits 0x1, 0x2 and 0x4; a pair given both or
// neither leaves its bit alone.
void osDpSetStatus_mivora(uint8_t* rdram, mivora_context* ctx) {
    const uint32_t flags = a0(ctx);
    for (uint32_t pair = 0; pair < 3; pair++) {
        const bool clear = flags & (1u << (2 * pair));
        const bool set = flags & (2u << (2 * pair));
        const uint32_t bit = 1u << pair;
        if (clear && !set) {
            rdp_state &= ~bit;
        } else if (set && !clear) {
            rdp_state |= bit;
        }
    }
}

} // extern "C"
