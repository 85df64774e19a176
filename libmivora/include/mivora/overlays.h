// The table of the game's code sections and the function map behind get_function: console
// address -> native function, filled when sections are loaded, by the mod loader
// (add_loaded_function) and from the patch sections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>

#include "mivora/mivora.h"

// One translated function of a section.
struct FuncEntry {
    mivora_func_t* func;
    uint32_t offset;   // start relative to the section's start
    // For a game function: the room in bytes up to the next registered function of its section
    // (or the section's end), within which the mod loader finds the MIPS function's end when
    // it is hooked. 0: the function has no MIPS code of its own and cannot be hooked (an SDK
    // replacement). For a patch function: its size.
    uint32_t rom_size;
};

// A relocation record of a section (read only by the mod loader; this game's sections carry none).
struct RelocEntry {
    uint32_t offset;                // where the relocated instruction sits, relative to the section
    uint32_t target_section_offset; // target relative to the target section's start
    uint16_t target_section;        // position of the target section
    uint8_t type;                   // MIPS relocation type (R_MIPS_HI16, R_MIPS_LO16, R_MIPS_26, ...)
};

// One code section (also the record of a patch section).
struct SectionTableEntry {
    uint32_t rom_addr;
    uint32_t ram_addr;
    uint32_t size;
    FuncEntry* funcs;
    size_t num_funcs;
    const RelocEntry* relocs;
    size_t num_relocs;
    size_t index; // slot in section_addresses
};

// Current load address of every section slot (0 for slots that are no code section); handed
// to mod code by the mod loader.
extern "C" int32_t* section_addresses;

// Manual patch symbols live at 0x8F000000..0x8FFFFFFF and are reached through section
// position 0xFFFE.
inline bool is_manual_patch_symbol(uint32_t vram) { return vram >= 0x8F000000u && vram <= 0x8FFFFFFFu; }

extern "C" {
// Loads every section lying wholly inside ROM range [rom, rom + size], each at the same distance
// from ram as it has from rom.
void load_overlays(uint32_t rom, int32_t ram_addr, uint32_t size);
void load_overlay_by_id(uint32_t id, uint32_t ram_addr);
void unload_overlay_by_id(uint32_t id);
// Unloads every section inside [ram, ram + size); a section only partly inside is fatal.
void unload_overlays(int32_t ram_addr, uint32_t size);
// get_function is declared in mivora/mivora.h: never returns null; an unknown address prints
// "Failed to find function at 0x%08X\n" on stderr and exits with status 1.
}

namespace mivora::overlays {

struct overlay_section_table_data_t {
    SectionTableEntry* code_sections;
    size_t num_code_sections;
    size_t total_num_sections;
};

struct overlays_by_index_t {
    const int32_t* table; // overlay id -> position in code_sections
    size_t len;
};

// Stores both tables (borrowed for the whole run; nothing copied or sorted yet).
void register_overlays(const overlay_section_table_data_t& sections, const overlays_by_index_t& overlays);
// Game start: empties the function map, sorts the sections by ROM address, fills
// section_addresses and the ROM map, and maps every patch function.
void init_overlays();
void add_loaded_function(int32_t ram_addr, mivora_func_t* func);
// Places a game function whose console address only the game's data tells, after init_overlays
// (game start, before mods load): the function map holds it, and the section queries below list
// it among its code section's functions, with the room up to the next function of that section,
// so the mod loader finds it as a target of hooks and replacements as it finds a registered one.
// An address in no code section goes to the function map alone.
void place_function(uint32_t vram, mivora_func_t* func);
// The function the map holds at a console address, or null: unlike get_function, a miss is an
// answer, not the end of the program (for checks made before the game runs).
mivora_func_t* find_function(uint32_t vram);

const std::unordered_map<uint32_t, uint16_t>& get_vrom_to_section_map();
// The registered code sections (sorted by ROM address once init_overlays has run).
std::span<const SectionTableEntry> get_code_sections();
// position must be below the number of code sections.
uint32_t get_section_ram_addr(uint16_t position);
std::span<const RelocEntry> get_section_relocs(uint16_t position);
mivora_func_t* get_func_by_section_index_function_offset(uint16_t position, uint32_t offset);
bool get_func_entry_by_section_index_function_offset(uint16_t position, uint32_t offset, FuncEntry& out);
mivora_func_t* get_func_by_section_rom_function_vram(uint32_t rom, uint32_t vram);

// The patch-section and manual-patch-symbol registries, kept with the patch registration
// (mivora/patches.h); init_overlays and the section queries read them.
extern SectionTableEntry* patch_code_sections;
std::unordered_map<uint32_t, mivora_func_t*>& manual_patch_symbols_by_vram();

} // namespace mivora::overlays

// Number of registered patch sections (a global of this name that mod code can see).
extern "C" size_t num_patch_code_sections;
