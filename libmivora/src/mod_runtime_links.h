// The runtime services the mod loader calls (ROM, version, configuration folder, saves, base
// exports and events, the fatal path). Declared weak: the loader links without them, and a
// missing service reads as "not available" instead of breaking every program that uses mods.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "mivora/mivora.h"
#include "mivora/overlays.h"
#include "mivora/version.h"

#define MIVORA_MODS_WEAK __attribute__((weak))

namespace mivora {
MIVORA_MODS_WEAK const std::filesystem::path& get_config_path();
MIVORA_MODS_WEAK const Version& get_project_version();
MIVORA_MODS_WEAK std::span<const uint8_t> get_rom();
MIVORA_MODS_WEAK void set_rom_contents(std::vector<uint8_t>&& new_rom);
} // namespace mivora

namespace mivora::overlays {
struct BasePatchedFunction {
    size_t patch_section_index;
    size_t function_index;
};
using ext_base_export_t = void (*)(uint8_t* rdram, mivora_context* ctx, size_t mod_index);
MIVORA_MODS_WEAK void register_base_export(const std::string& name, mivora_func_t* func);
MIVORA_MODS_WEAK void register_ext_base_export(const std::string& name, ext_base_export_t func);
MIVORA_MODS_WEAK mivora_func_t* get_base_export(const std::string& name);
MIVORA_MODS_WEAK ext_base_export_t get_ext_base_export(const std::string& name);
MIVORA_MODS_WEAK size_t get_base_event_index(const std::string& name);
MIVORA_MODS_WEAK size_t num_base_events();
MIVORA_MODS_WEAK std::unordered_map<mivora_func_t*, BasePatchedFunction> get_base_patched_funcs();
MIVORA_MODS_WEAK std::span<const uint8_t> get_patch_binary();
MIVORA_MODS_WEAK const std::unordered_map<uint32_t, uint16_t>& get_patch_vrom_to_section_map();
MIVORA_MODS_WEAK uint32_t get_patch_section_ram_addr(uint16_t index);
MIVORA_MODS_WEAK uint32_t get_patch_section_rom_addr(uint16_t index);
MIVORA_MODS_WEAK const FuncEntry* get_patch_function_entry(uint16_t section_index, size_t function_index);
MIVORA_MODS_WEAK bool get_patch_func_entry_by_section_index_function_offset(uint16_t index, uint32_t offset, FuncEntry& out);
MIVORA_MODS_WEAK std::span<const RelocEntry> get_patch_section_relocs(uint16_t index);
} // namespace mivora::overlays

namespace tessaline {
MIVORA_MODS_WEAK void change_save_file(const std::u8string& subfolder, const std::u8string& name);
MIVORA_MODS_WEAK std::filesystem::path get_save_file_path();
} // namespace tessaline

namespace mivora::mods {
// Shows `text` through the runtime's message box and ends the process with status 1.
[[noreturn]] void fatal_mod_error(const char* text);
} // namespace mivora::mods
