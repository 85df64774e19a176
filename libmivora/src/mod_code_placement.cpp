// Reading a code mod's symbol file and image, placing its sections in console RAM from the
// load address, applying its data relocations and giving its hooks their slots.
#include <cstdio>

#include "mivora/mod_code.h"
#include "mivora/mods.h"
#include "mivora/rdram.h"
#include "n64mivora/mod_symbols.h"

namespace mivora::mods {
namespace {

// Gap left after every placed section (its bss included), after rounding up to 16 bytes.
constexpr uint32_t kSectionGap = 1024;

} // namespace

CodeModLoadError ModContext::init_mod_code(uint8_t* rdram, const std::unordered_map<uint32_t, uint16_t>& sections_by_rom,
                                           ModHandle& mod, int32_t load_address, bool hooks_available,
                                           uint32_t& ram_used, std::string& error_param) {
    ModFileHandle& files = *mod.manifest.file_handle;
    bool syms_exist = false;
    bool binary_exists = false;
    const std::vector<char> syms = files.read_file("mod_syms.bin", syms_exist);
    const std::vector<char> binary = files.read_file("mod_binary.bin", binary_exists);
    if (syms_exist && !binary_exists) {
        return CodeModLoadError::HasSymsButNoBinary;
    }
    if (binary_exists && !syms_exist) {
        return CodeModLoadError::HasBinaryButNoSyms;
    }

    N64Mivora::Context& context = *mod.translation_context;
    const std::span<const uint8_t> syms_span(reinterpret_cast<const uint8_t*>(syms.data()), syms.size());
    const std::span<const uint8_t> binary_span(reinterpret_cast<const uint8_t*>(binary.data()), binary.size());
    if (N64Mivora::parse_mod_symbols(syms_span, binary_span, sections_by_rom, context) != N64Mivora::ModSymbolsError::Good) {
        return CodeModLoadError::FailedToParseSyms;
    }

    // Indices the symbol-file reader does not check are checked here, before anything is used:
    // a bad index must fail the mod, not reach past the context's lists.
    const size_t num_functions = context.functions.size();
    const size_t num_sections = context.sections.size();
    for (const auto& replacement : context.replacements) {
        if (replacement.func_index >= num_functions) return CodeModLoadError::FailedToParseSyms;
    }
    for (const auto& hook : context.hooks) {
        if (hook.func_index >= num_functions) return CodeModLoadError::FailedToParseSyms;
    }
    for (const auto& callback : context.callbacks) {
        if (callback.function_index >= num_functions || callback.dependency_event_index >= context.dependency_events.size()) {
            return CodeModLoadError::FailedToParseSyms;
        }
    }
    for (const auto& import : context.import_symbols) {
        if (import.dependency_index >= context.dependencies.size()) return CodeModLoadError::FailedToParseSyms;
    }
    for (const auto& event : context.dependency_events) {
        if (event.dependency_index >= context.dependencies.size()) return CodeModLoadError::FailedToParseSyms;
    }
    for (size_t func_index : context.exported_funcs) {
        if (func_index >= num_functions) return CodeModLoadError::FailedToParseSyms;
    }
    for (const N64Mivora::Function& function : context.functions) {
        if (function.section_index >= num_sections) return CodeModLoadError::FailedToParseSyms;
    }
    // Sections are copied from the image and sized in console RAM: each must lie inside the
    // image, and the whole placement must stay inside the console RAM window.
    uint64_t planned = static_cast<uint32_t>(load_address);
    for (size_t i = 0; i < num_sections; i++) {
        const N64Mivora::Section& section = context.sections[i];
        if (section.fixed_address) {
            // A fixed-address section keeps its own address: it must lie in the mod region
            // (not over the game's memory or past console RAM, where its data relocations
            // would be written), and its functions must not take a protected game
            // function's address in the function lookup.
            const uint64_t start = section.ram_addr;
            const uint64_t end = start + section.size + section.bss_size;
            if (start < mod_region_start || end > kRdramBase + static_cast<uint64_t>(kRdramWindowSize)) {
                char text[128];
                std::snprintf(text, sizeof(text), "fixed-address section %zu at 0x%08X lies outside the mod region", i,
                              section.ram_addr);
                error_param = text;
                return CodeModLoadError::FailedToParseSyms;
            }
            if (any_game_function_protected_in(section.ram_addr, end)) {
                error_param = "Fixed-address section overlaps a protected game function. Use Quorix's public events.";
                return CodeModLoadError::BaseMivoraConflict;
            }
            continue;
        }
        if (static_cast<uint64_t>(section.rom_addr) + section.size > binary.size()) {
            return CodeModLoadError::FailedToParseSyms;
        }
        planned += static_cast<uint64_t>(section.size) + section.bss_size;
        planned = ((planned + 15) & ~uint64_t{15}) + kSectionGap;
    }
    if (static_cast<uint32_t>(load_address) < kRdramBase || planned > kRdramBase + static_cast<uint64_t>(kRdramWindowSize)) {
        return CodeModLoadError::FailedToParseSyms;
    }

    if (!hooks_available && !context.hooks.empty()) {
        return CodeModLoadError::HooksUnavailable;
    }
    context.keep_all_reference_relocs = true;
    context.skip_jal_addend_check = true;

    mod.exports_by_name.clear();
    for (size_t func_index : context.exported_funcs) {
        mod.exports_by_name.emplace(context.functions[func_index].name, func_index);
    }
    mod.events_by_name.clear();
    for (size_t i = 0; i < context.event_symbols.size(); i++) {
        mod.events_by_name[context.event_symbols[i].base.name] = i;
    }

    for (const auto& [dependency_id, index] : context.dependencies_by_name) {
        if (dependency_id != "*" && dependency_id != "." && !mod.manifest.dependencies_by_id.contains(dependency_id)) {
            return CodeModLoadError::MissingDependencyInManifest;
        }
    }

    // Placement.
    mod.section_load_addresses.assign(num_sections, 0);
    uint32_t address = static_cast<uint32_t>(load_address);
    for (size_t i = 0; i < num_sections; i++) {
        const N64Mivora::Section& section = context.sections[i];
        if (section.fixed_address) {
            mod.section_load_addresses[i] = section.ram_addr;
            continue;
        }
        copy_to_console(rdram, address,
                        std::span<const uint8_t>(binary_span.data() + section.rom_addr, section.size));
        mod.section_load_addresses[i] = address;
        const size_t bss_start = ram_offset(address + section.size);
        for (uint32_t b = 0; b < section.bss_size; b++) {
            rdram[(bss_start + b) ^ 3] = 0;
        }
        uint32_t end = address + section.size + section.bss_size;
        end = (end + 15) & ~uint32_t{15};
        address = end + kSectionGap;
    }

    // Data relocations: 32-bit words that point into another section of the mod move with it.
    for (size_t i = 0; i < num_sections; i++) {
        const N64Mivora::Section& section = context.sections[i];
        for (const N64Mivora::Reloc& reloc : section.relocs) {
            if (reloc.type != 2 || reloc.reference_symbol) {
                continue;
            }
            if (reloc.target_section >= num_sections) {
                return CodeModLoadError::FailedToParseSyms;
            }
            // The relocated word must itself lie inside the placed section.
            const uint32_t offset_in_section = reloc.address - section.ram_addr;
            if (reloc.address < section.ram_addr || static_cast<uint64_t>(offset_in_section) + 4 > section.size ||
                (offset_in_section & 3) != 0) {
                return CodeModLoadError::FailedToParseSyms;
            }
            const N64Mivora::Section& target = context.sections[reloc.target_section];
            const uint32_t delta = mod.section_load_addresses[reloc.target_section] - target.ram_addr;
            const uint32_t word_address = mod.section_load_addresses[i] + offset_in_section;
            write_u32(rdram, word_address, read_u32(rdram, word_address) + delta);
        }
    }

    ram_used = num_sections == 0 ? 0 : address - static_cast<uint32_t>(load_address);
    num_events += context.event_symbols.size();

    for (const auto& hook : context.hooks) {
        const HookDefinition definition{hook.section_vrom, hook.vram, (hook.flags & 1) != 0};
        hook_slots.emplace(definition, hook_slots.size());
    }

    context.rom.assign(binary_span.begin(), binary_span.end());
    return CodeModLoadError::Good;
}

} // namespace mivora::mods
