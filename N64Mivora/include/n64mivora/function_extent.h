// Where a function of a code image ends, found from its start by following its control flow.
// Used where only the ROM can tell a function's MIPS size: a game function hooked before every
// function of its section exists in the function table.
#pragma once

#include <cstdint>
#include <optional>

#include "n64mivora/context.h"

namespace N64Mivora {

// The size in bytes of the function at `vram`, whose first word lies at `rom` in context.rom,
// in section `section_index` of the context. The function ends with the delay slot of the first
// return or unconditional jump (`jr`, `j`, `b`) that no branch, jump or jump-table entry of the
// function reaches past; jump tables are found by the translator's own analysis. The function
// must end within `limit` bytes (the room up to the next known function): nullopt when it does
// not, or when its jump tables cannot be read.
std::optional<uint32_t> function_extent(const Context& context, uint16_t section_index, uint32_t vram, uint32_t rom,
                                        uint32_t limit);

}  // namespace N64Mivora
