/*
 * Fills the command length table once at construction: most of the 256 ids get 1 word, 0x24 and
 * 0x25 get 2, and ids 0x08 to 0x0F get 4 plus 8 for bit 2, 8 for bit 1 and 2 for bit 0, so 0x08
 * gets 4 and 0x0F gets 22.
 */
#include "zentro/zentro_rdp.h"

namespace Zentro {

RDP::RDP(State* owner) : state(owner) {
    for (uint32_t id = 0; id < 256; ++id) {
        uint32_t words = 1;
        if (id >= 0x08 && id <= 0x0F) {
            const uint32_t shade = (id >> 2) & 1U;
            const uint32_t texture = (id >> 1) & 1U;
            const uint32_t depth = id & 1U;
            words = 4 + 8 * shade + 8 * texture + 2 * depth;
        } else if (id == 0x24 || id == 0x25) {
            words = 2;
        }
        // The largest length, 22, fits in a byte.
        commandWordLengths[id] = static_cast<uint8_t>(words);
    }
}

} // namespace Zentro
