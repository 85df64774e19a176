// The emulated raster processor (RDP): the raw command-stream side the interpreter walks, the
// command table of raw streams, its command lengths and the carry-over of a command that a
// stream split across two calls.
#pragma once

#include <cstdint>

#include "zentro/zentro_display_list.h"

namespace Zentro {

struct GBI;
struct State;

struct RDP {
    explicit RDP(State* state);

    // Stores the raw-stream table.
    void setGBI(GBI* gbi) { gbiTable = gbi; }

    // Command length in 64-bit words of a six-bit raw command id.
    uint32_t commandWordLength(uint32_t id) const { return commandWordLengths[id & 0xFFU]; }

    State* state;
    GBI* gbiTable = nullptr;
    // Ids 8-15 (triangles) take 4 + 8 x shade + 8 x texture + 2 x depth words (id bits 2, 1, 0);
    // the two textured rectangles 0x24 and 0x25 take 2; every other id 1.
    uint8_t commandWordLengths[256];
    // A raw command split by the end of one stream waits here until the next stream completes it.
    alignas(8) uint8_t carryOver[256]{};
    uint32_t carryOverFilled = 0;
    uint32_t carryOverMissing = 0;
};

} // namespace Zentro
