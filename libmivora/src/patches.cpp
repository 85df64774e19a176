// The patch, manual-patch-symbol, base-export and base-event registries. Filled on the thread
// that starts the system before mods load; read by the mod loader under its own lock.
#include "mivora/patches.h"

#include <cstdio>
#include <vector>

#include "mivora/rdram.h"
#include "tessaline/error_handling.h"

// Mod code sees the number of patch sections under this name.
extern "C" {
// Exported with C linkage and left at zero until register_patches runs. init_overlays in
// overlays.cpp loops over this count to put patch functions into the function map, so
// register_patches must come first or no patch function gets mapped.
size_t num_patch_code_sections = 0;
}

namespace mivora::overlays {

// Points at the caller's array and does not own it. It stays null until register_patches runs, and
// patch_sections() treats null as empty.
SectionTableEntry* patch_code_sections = nullptr;

namespace {

// Owns a copy of the patch bytes, so the buffer given to register_patches may be freed after the
// call.
std::vector<uint8_t> patch_data;
// Maps each patch section's ROM address to its index. emplace keeps the first index when two
// sections share a ROM address.
std::unordered_map<uint32_t, uint16_t> patch_code_sections_by_rom;
std::unordered_map<std::string, mivora_func_t*> base_exports;
std::unordered_map<std::string, ext_base_export_t> ext_base_exports;
// Maps an event name to its index in the null-terminated list given to register_base_events.
std::unordered_map<std::string, size_t> base_events;

// Returns an empty span whenever the pointer is null, even if the count is not zero. Every
// accessor below checks its index against this span.
std::span<const SectionTableEntry> patch_sections() {
    return {patch_code_sections, patch_code_sections == nullptr ? 0 : num_patch_code_sections};
}

} // namespace

// A function-local static. get_func_by_section_index_function_offset in overlays.cpp searches it
// when the section position is 0xFFFE.
std::unordered_map<uint32_t, mivora_func_t*>& manual_patch_symbols_by_vram() {
    static std::unordered_map<uint32_t, mivora_func_t*> symbols;
    return symbols;
}

// Copies the bytes but only borrows sections, which must outlive every lookup. The ROM map is not
// cleared here, so entries from an earlier call stay.
void register_patches(const char* bytes, size_t size, SectionTableEntry* sections, size_t count) {
    patch_data.assign(reinterpret_cast<const uint8_t*>(bytes), reinterpret_cast<const uint8_t*>(bytes) + size);
    patch_code_sections = sections;
    num_patch_code_sections = count;
    patch_code_sections_by_rom.reserve(count);
    for (size_t i = 0; i < count; i++) {
        patch_code_sections_by_rom.emplace(sections[i].rom_addr, static_cast<uint16_t>(i));
    }
}

void read_patch_data(uint8_t* rdram, uint32_t ram_addr) { copy_to_console(rdram, ram_addr, patch_data); }

std::span<const uint8_t> get_patch_binary() { return patch_data; }

const std::unordered_map<uint32_t, uint16_t>& get_patch_vrom_to_section_map() { return patch_code_sections_by_rom; }

// 0xFFFFFFFF stands for an index past the registered sections, as it does in the ROM-address
// getter below.
uint32_t get_patch_section_ram_addr(uint16_t index) {
    return index < patch_sections().size() ? patch_sections()[index].ram_addr : 0xFFFFFFFFu;
}

uint32_t get_patch_section_rom_addr(uint16_t index) {
    return index < patch_sections().size() ? patch_sections()[index].rom_addr : 0xFFFFFFFFu;
}

// function_index is a position in the section's funcs array, not a byte offset. The next function
// searches by offset.
const FuncEntry* get_patch_function_entry(uint16_t section_index, size_t function_index) {
    if (section_index >= patch_sections().size()) {
        return nullptr;
    }
    const SectionTableEntry& section = patch_sections()[section_index];
    return function_index < section.num_funcs ? &section.funcs[function_index] : nullptr;
}

// Scans the functions in order. An offset at or past the section size is refused before the scan,
// so that case costs nothing.
bool get_patch_func_entry_by_section_index_function_offset(uint16_t index, uint32_t offset, FuncEntry& out) {
    if (index >= patch_sections().size() || offset >= patch_sections()[index].size) {
        return false;
    }
    const SectionTableEntry& section = patch_sections()[index];
    for (size_t i = 0; i < section.num_funcs; i++) {
        if (section.funcs[i].offset == offset) {
            out = section.funcs[i];
            return true;
        }
    }
    return false;
}

std::span<const RelocEntry> get_patch_section_relocs(uint16_t index) {
    if (index >= patch_sections().size() || patch_sections()[index].relocs == nullptr) {
        return {};
    }
    return {patch_sections()[index].relocs, patch_sections()[index].num_relocs};
}

// Reads entries until the first one whose func is null. A repeated vram is fatal. The address is
// printed and flushed first, so it shows on stdout before fatal reports.
void register_manual_patch_symbols(const ManualPatchSymbol* symbols) {
    for (const ManualPatchSymbol* s = symbols; s->func != nullptr; s++) {
        if (!manual_patch_symbols_by_vram().emplace(s->vram, s->func).second) {
            std::printf("Duplicate manual patch symbol address: %08X\n", s->vram);
            std::fflush(stdout);
            tessaline::error_handling::fatal("Duplicate manual patch symbol address (syms.ld)!");
        }
    }
}

// Builds a map from address to function over all patch sections, then resolves each export's
// ram_addr through it. Exports that miss are reported and skipped. If register_patches has not
// run, every export misses.
void register_base_exports(const FunctionExport* exports) {
    std::unordered_map<uint32_t, mivora_func_t*> patch_funcs_by_vram;
    for (const SectionTableEntry& section : patch_sections()) {
        for (size_t i = 0; i < section.num_funcs; i++) {
            patch_funcs_by_vram.emplace(section.ram_addr + section.funcs[i].offset, section.funcs[i].func);
        }
    }
    for (const FunctionExport* e = exports; e->name != nullptr; e++) {
        const auto found = patch_funcs_by_vram.find(e->ram_addr);
        if (found == patch_funcs_by_vram.end()) {
            // The export table and the patch sections come from the same build; a miss means
            // they are out of step, which nothing downstream could recover from.
            std::fprintf(stderr, "Base export %s at 0x%08X is not a patch function\n", e->name, e->ram_addr);
            continue;
        }
        base_exports.emplace(e->name, found->second);
    }
}

// emplace never replaces an existing name: the first registration wins. The same holds for ext
// exports.
void register_base_export(const std::string& name, mivora_func_t* func) { base_exports.emplace(name, func); }

void register_ext_base_export(const std::string& name, ext_base_export_t func) { ext_base_exports.emplace(name, func); }

mivora_func_t* get_base_export(const std::string& name) {
    const auto found = base_exports.find(name);
    return found == base_exports.end() ? nullptr : found->second;
}

ext_base_export_t get_ext_base_export(const std::string& name) {
    const auto found = ext_base_exports.find(name);
    return found == ext_base_exports.end() ? nullptr : found->second;
}

// Each index is the name's position in the array, and a repeated name keeps its first index. For
// example, {"a","a","b",null} gives a=0 and b=2, while num_base_events() returns 2.
void register_base_events(const char* const* event_names) {
    for (size_t i = 0; event_names[i] != nullptr; i++) {
        base_events.emplace(event_names[i], i);
    }
}

// Returns size_t(-1) for an unknown name.
size_t get_base_event_index(const std::string& name) {
    const auto found = base_events.find(name);
    return found == base_events.end() ? static_cast<size_t>(-1) : found->second;
}

size_t num_base_events() { return base_events.size(); }

// Indexes every patch function pointer by its (section, function) position. Then keeps only the
// pointers that also appear among the game's code-section functions, returning early when no patch
// functions exist.
std::unordered_map<mivora_func_t*, BasePatchedFunction> get_base_patched_funcs() {
    std::unordered_map<mivora_func_t*, BasePatchedFunction> patch_funcs;
    const std::span<const SectionTableEntry> sections = patch_sections();
    for (size_t s = 0; s < sections.size(); s++) {
        for (size_t f = 0; f < sections[s].num_funcs; f++) {
            patch_funcs.emplace(sections[s].funcs[f].func, BasePatchedFunction{s, f});
        }
    }
    std::unordered_map<mivora_func_t*, BasePatchedFunction> result;
    if (patch_funcs.empty()) {
        return result;
    }
    for (const SectionTableEntry& section : get_code_sections()) {
        for (size_t i = 0; i < section.num_funcs; i++) {
            const auto found = patch_funcs.find(section.funcs[i].func);
            if (found != patch_funcs.end()) {
                result.emplace(found->first, found->second);
            }
        }
    }
    return result;
}

} // namespace mivora::overlays
