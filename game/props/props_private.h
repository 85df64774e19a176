// What the prop types share inside their folder: the run of bodies an object owns in its world's
// body array, the container fields and the content table's bounded append.
#pragma once

#include <cstdint>

#include "quorix_game/behaviour_kit.h"
#include "quorix_game/props.h"
#include "quorix_game/world.h"

namespace quorix::game::props_detail {

// The bodies of an object's subtree in the world's body array: from its body index up to, not
// including, the first body after its subtree in tree order. For the world's last group that
// search gives 0 and the run ends at the body count (the walk does not run on into the array's
// null word and past it); an object outside the body lists has no run.
struct BodyRun {
    uint32_t array = 0;
    int32_t begin = 0, end = 0;
    uint32_t at(const uint8_t* rdram, int32_t i) const { return read_u32(rdram, array + 4u * static_cast<uint32_t>(i)); }
};
BodyRun body_run(uint8_t* rdram, mivora_context* ctx, uint32_t world, uint32_t object);

// Appends a content entry {kind, id, object}; a 17th is refused with a log (the table has 16).
bool append_content(uint8_t* rdram, uint32_t container, int32_t kind, int32_t id, uint32_t object);

} // namespace quorix::game::props_detail
