// What a port may add to the game and what mods may link against: patch sections (native code
// and data with their own ROM and console addresses), manual patch symbols (functions at
// reserved console addresses), base exports (host functions mods import by name) and base
// events (named events the host raises). All are filled at start-up, before mods load, and
// never cleared; the mod loader reads them under its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

#include "mivora/mivora.h"
#include "mivora/overlays.h"

namespace mivora::overlays {

// A manual patch symbol; a registration list ends with an entry whose function is null.
struct ManualPatchSymbol {
    uint32_t vram;
    mivora_func_t* func;
};

// An export of a patch function by name; a list ends with a null name.
struct FunctionExport {
    const char* name;
    uint32_t ram_addr;
};

// A host function that also receives the index of the mod that imported it.
using ext_base_export_t = void (*)(uint8_t* rdram, mivora_context* ctx, size_t mod_index);

struct BasePatchedFunction {
    size_t patch_section_index;
    size_t function_index;
};

// Copies the patch bytes and borrows the sections (kept alive by the caller for the run).
void register_patches(const char* patch_data, size_t patch_size, SectionTableEntry* code_sections, size_t num_sections);
// Copies the patch bytes to console RAM from `ram_addr` (console byte order).
void read_patch_data(uint8_t* rdram, uint32_t ram_addr);
std::span<const uint8_t> get_patch_binary();
const std::unordered_map<uint32_t, uint16_t>& get_patch_vrom_to_section_map();
// 0xFFFFFFFF for an index past the registered sections.
uint32_t get_patch_section_ram_addr(uint16_t index);
uint32_t get_patch_section_rom_addr(uint16_t index);
// Null for an index out of range.
const FuncEntry* get_patch_function_entry(uint16_t section_index, size_t function_index);
bool get_patch_func_entry_by_section_index_function_offset(uint16_t index, uint32_t offset, FuncEntry& out);
std::span<const RelocEntry> get_patch_section_relocs(uint16_t index);

// A duplicate address is fatal ("Duplicate manual patch symbol address").
void register_manual_patch_symbols(const ManualPatchSymbol* symbols);

// Every listed address must be a patch function's address.
void register_base_exports(const FunctionExport* exports);
// The first registration of a name wins; later ones are dropped silently.
void register_base_export(const std::string& name, mivora_func_t* func);
void register_ext_base_export(const std::string& name, ext_base_export_t func);
mivora_func_t* get_base_export(const std::string& name);
ext_base_export_t get_ext_base_export(const std::string& name);

// Names in list order, null-terminated; a repeated name keeps its first index, and an index is
// always the name's position in the list (so a skipped duplicate leaves a gap).
void register_base_events(const char* const* event_names);
// -1 for an unknown name.
size_t get_base_event_index(const std::string& name);
size_t num_base_events();

// Game functions whose native code is a patch function: func -> where it lives among the
// patch sections. A new map each call; empty without patch sections.
std::unordered_map<mivora_func_t*, BasePatchedFunction> get_base_patched_funcs();

} // namespace mivora::overlays
