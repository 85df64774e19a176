// Shared by the code-loading files of the mod loader.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "mivora/mod_code.h"

namespace mivora::mods {

// Translates every function of `context` into native code (the live translator). Hook maps:
// function index -> hook slot run at its entry / before its returns. `local_section_index_map`
// gives each context section's slot in the local section table (empty: the same index);
// `regenerated` marks game functions translated again, whose sections are the runtime's.
// Null or a handle that is not good when translation fails.
std::unique_ptr<ModCodeHandle> make_live_code_handle(const N64Mivora::Context& context, const ModCodeHandleInputs& inputs,
                                                     std::unordered_map<size_t, size_t> entry_hooks,
                                                     std::unordered_map<size_t, size_t> return_hooks,
                                                     std::vector<size_t> local_section_index_map, bool regenerated);

// "section: <hex> func offset: 0x<hex>", the param of an unresolved direct call.
std::string reference_symbol_location(uint16_t section, uint32_t offset);

// "section: 0x<rom hex> func: 0x<vram, 8 hex digits>".
std::string function_location(uint32_t section_rom, uint32_t vram);

} // namespace mivora::mods
