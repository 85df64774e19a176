// Translating hooked game functions again, with calls of run_hook at their entry or before
// their returns, and sending the ahead-of-time native functions to the new code.
#include <algorithm>
#include <cstring>
#include <optional>

#include "mivora/mod_code.h"
#include "mivora/mods.h"
#include "mivora/overlays.h"
#include "mod_code_private.h"
#include "mod_runtime_links.h"
#include "n64mivora/function_extent.h"

namespace mivora::mods {
namespace {

// One per run of hooks that share a section rom address. first_function_index and
// first_reloc_index are the sizes of functions and relocs when the run began, and the next
// section's values (or the vectors' sizes, for the last section) end its share. relocatable is
// true when the section lists any relocation.
struct RegeneratedSection {
    uint32_t rom_addr;
    uint32_t ram_addr;
    uint16_t section_index;
    size_t first_function_index;
    size_t first_reloc_index;
    bool relocatable;
};

// section_offset is measured from both the section's ram and rom start; size is the MIPS size in
// bytes chosen by hooked_function_size.
struct RegeneratedFunction {
    uint32_t section_offset;
    uint32_t size;
};

// A copy of one section relocation that falls inside a regenerated function, still
// section-relative; context_from_regenerated_list turns section_offset into an absolute ram
// address.
struct RegeneratedReloc {
    uint32_t section_offset;
    uint16_t target_section;
    uint32_t target_section_offset;
    uint32_t type;
};

// func_ptrs runs parallel to functions: entry i is the ahead-of-time native function that gets
// redirected to regenerated function i. The hook maps key a function index to a hook slot, so a
// second hook of the same kind on one function replaces the first slot. patched_hooks holds hooks
// on base-patched functions, which regenerate_with_hooks moves onto the patch sections.
struct RegeneratedList {
    std::vector<RegeneratedSection> sections;
    std::vector<RegeneratedFunction> functions;
    std::vector<RegeneratedReloc> relocs;
    std::vector<mivora_func_t*> func_ptrs;
    std::unordered_map<size_t, size_t> entry_func_hooks;
    std::unordered_map<size_t, size_t> return_func_hooks;
    std::vector<std::pair<overlays::BasePatchedFunction, std::pair<HookDefinition, size_t>>> patched_hooks;
};

// The section queries of either the game's code sections or the runtime's patch sections.
struct SectionSource {
    // Maps a section's rom address to its section index; a hook whose section_rom is absent is an
    // InvalidHook.
    const std::unordered_map<uint32_t, uint16_t>* by_rom;
    // These three are queried with the section index that by_rom gives.
    uint32_t (*ram_addr)(uint16_t);
    std::span<const RelocEntry> (*relocs)(uint16_t);
    bool (*func_entry)(uint16_t, uint32_t, FuncEntry&);
    // Only when true are functions found in base_patched_funcs diverted into patched_hooks; the
    // patch-section pass sets it false so nothing is diverted twice.
    bool base_patched_counts;
    // The game's code image, when a function's rom_size is only the room up to the next
    // registered function of its section and its MIPS size comes from the code itself.
    const N64Mivora::Context* measure_in = nullptr;
};

// The MIPS size of a hooked game function: the game's function table lists only the room up to
// the next registered function (all that is known while functions of a section are missing),
// so the live translator's analysis finds where the function ends within that room.
std::optional<uint32_t> hooked_function_size(const SectionSource& source, uint32_t section_rom, uint32_t offset,
                                             uint32_t vram, const FuncEntry& entry) {
    // With no code image, as in the patch-section pass, the listed rom_size is taken as the exact
    // size.
    if (source.measure_in == nullptr) {
        return entry.rom_size;
    }
    // A nullopt here makes build_regen_list report CannotBeHooked for the hook.
    return N64Mivora::function_extent(*source.measure_in, 0, vram, section_rom + offset, entry.rom_size);
}

// Every regeneration failure is reported as FailedToLoadCode, with the specific cause in the text.
ModLoadErrorDetails regen_error(const std::string& text) { return ModLoadErrorDetails("", ModLoadError::FailedToLoadCode, text); }

// Expects hooks sorted by section rom, then by function vram: a section is opened only when the
// rom changes and the relocation cursor only moves forward, so unsorted hooks would open one
// section twice or skip relocations. Stops at the first error, leaving out partly filled.
std::vector<ModLoadErrorDetails> build_regen_list(
    const std::vector<std::pair<HookDefinition, size_t>>& hooks, const SectionSource& source,
    const std::unordered_map<mivora_func_t*, overlays::BasePatchedFunction>& base_patched_funcs, RegeneratedList& out) {
    std::optional<uint32_t> current_rom;
    uint16_t section_index = 0;
    uint32_t section_ram = 0;
    std::span<const RelocEntry> section_relocs;
    // Index into section_relocs; the forward-only walk relies on each section's relocations being
    // ordered by offset.
    size_t reloc_cursor = 0;
    std::optional<uint32_t> current_function;
    std::optional<overlays::BasePatchedFunction> current_base_patch;

    for (const auto& [definition, slot] : hooks) {
        const std::string location = function_location(definition.section_rom, definition.function_vram);
        // Checked before any lookup, so a hook on a protected function fails even when its section
        // is unknown.
        if (is_game_function_protected(definition.function_vram)) {
            return {regen_error("Hook targets a protected game function. Use Quorix's public events.")};
        }
        // Opening a new section resets both the relocation cursor and the current function.
        if (!current_rom || *current_rom != definition.section_rom) {
            auto it = source.by_rom->find(definition.section_rom);
            if (it == source.by_rom->end()) {
                return {regen_error(error_to_string(CodeModLoadError::InvalidHook) + ":" + location)};
            }
            section_index = it->second;
            section_ram = source.ram_addr(section_index);
            section_relocs = source.relocs(section_index);
            out.sections.push_back(RegeneratedSection{definition.section_rom, section_ram, section_index, out.functions.size(),
                                                      out.relocs.size(), !section_relocs.empty()});
            current_rom = definition.section_rom;
            reloc_cursor = 0;
            current_function.reset();
        }
        // Several hooks on one function share one regenerated function; an entry hook and a return
        // hook on the same vram add one RegeneratedFunction and fill both hook maps for its index.
        if (!current_function || *current_function != definition.function_vram) {
            FuncEntry entry{};
            // Unsigned subtraction wraps when vram is below section_ram, but the check below
            // rejects that case first, and short-circuiting keeps func_entry from seeing the
            // wrapped offset.
            const uint32_t offset = definition.function_vram - section_ram;
            if (definition.function_vram < section_ram || !source.func_entry(section_index, offset, entry)) {
                return {regen_error(error_to_string(CodeModLoadError::InvalidHook) + ":" + location)};
            }
            // A zero rom_size makes the function unhookable without measuring it.
            const std::optional<uint32_t> size =
                entry.rom_size == 0 ? std::nullopt
                                    : hooked_function_size(source, definition.section_rom, offset, definition.function_vram, entry);
            if (!size) {
                return {regen_error(error_to_string(CodeModLoadError::CannotBeHooked) + ":" + location)};
            }
            current_base_patch.reset();
            if (source.base_patched_counts) {
                if (auto patched = base_patched_funcs.find(entry.func); patched != base_patched_funcs.end()) {
                    current_base_patch = patched->second;
                }
            }
            // A base-patched function adds nothing to functions or func_ptrs; its hooks go to
            // patched_hooks below.
            if (!current_base_patch) {
                out.functions.push_back(RegeneratedFunction{offset, *size});
                out.func_ptrs.push_back(entry.func);
            }
            current_function = definition.function_vram;
            // Skips relocations before the function, then copies those in [offset, offset + size);
            // a function at offset 0x40 of size 0x20 takes relocations at 0x40 through 0x5F.
            while (reloc_cursor < section_relocs.size() && section_relocs[reloc_cursor].offset < offset) {
                reloc_cursor++;
            }
            while (reloc_cursor < section_relocs.size() && section_relocs[reloc_cursor].offset < offset + *size) {
                const RelocEntry& reloc = section_relocs[reloc_cursor];
                out.relocs.push_back(RegeneratedReloc{reloc.offset, reloc.target_section, reloc.target_section_offset, reloc.type});
                reloc_cursor++;
            }
        }
        if (current_base_patch) {
            out.patched_hooks.push_back({*current_base_patch, {definition, slot}});
        } else if (definition.at_return) {
            // functions.size() - 1 is this hook's function: either it was just pushed, or it was
            // pushed for an earlier hook on the same vram and nothing was pushed since.
            out.return_func_hooks[out.functions.size() - 1] = slot;
        } else {
            out.entry_func_hooks[out.functions.size() - 1] = slot;
        }
    }
    // An empty vector means success.
    return {};
}

} // namespace

// Exposed for tests: the translation context of a list's functions.
static N64Mivora::Context context_from_regenerated_list(const RegeneratedList& list, std::span<const uint8_t> code) {
    // The whole code image becomes the context's rom; list sections become Sections named by
    // position, each carrying only the copied relocations.
    N64Mivora::Context context;
    context.rom.assign(code.begin(), code.end());
    for (size_t i = 0; i < list.sections.size(); i++) {
        const RegeneratedSection& rs = list.sections[i];
        // Each section's functions and relocations end where the next section's begin.
        const size_t functions_end = i + 1 < list.sections.size() ? list.sections[i + 1].first_function_index : list.functions.size();
        const size_t relocs_end = i + 1 < list.sections.size() ? list.sections[i + 1].first_reloc_index : list.relocs.size();
        N64Mivora::Section section;
        section.rom_addr = rs.rom_addr;
        section.ram_addr = rs.ram_addr;
        section.name = "patch_section_" + std::to_string(i);
        section.relocatable = rs.relocatable;
        for (size_t r = rs.first_reloc_index; r < relocs_end; r++) {
            const RegeneratedReloc& reloc = list.relocs[r];
            N64Mivora::Reloc out;
            out.address = rs.ram_addr + reloc.section_offset;
            out.target_section = reloc.target_section;
            out.target_section_offset = reloc.target_section_offset;
            // Only the low byte of the relocation type is kept.
            out.type = static_cast<uint8_t>(reloc.type & 0xFF);
            // For event relocations the event number travels in target_section_offset and is
            // passed on as the symbol index; other relocations get 0.
            out.symbol_index = reloc.target_section == N64Mivora::SectionEvent ? reloc.target_section_offset : 0;
            out.reference_symbol = true;
            section.relocs.push_back(out);
        }
        context.sections.push_back(std::move(section));
        for (size_t f = rs.first_function_index; f < functions_end; f++) {
            const RegeneratedFunction& rf = list.functions[f];
            N64Mivora::Function function;
            function.vram = rs.ram_addr + rf.section_offset;
            function.rom = rs.rom_addr + rf.section_offset;
            function.name = "patch_function_" + std::to_string(f);
            // The local position i, not the game's section index; apply_regenlist maps local
            // positions back through local_section_index_map.
            function.section_index = static_cast<uint16_t>(i);
            const uint64_t end = static_cast<uint64_t>(function.rom) + rf.size;
            // A function reaching past the code keeps no words; apply_regenlist rejects such lists
            // before calling this.
            if (end <= code.size()) {
                // Size counts bytes of 4-byte MIPS words; a remainder below 4 bytes is not copied.
                function.words.resize(rf.size / 4);
                std::memcpy(function.words.data(), code.data() + function.rom, function.words.size() * 4);
            }
            // functions_by_vram lists indices, so two functions at one vram can both be found.
            context.functions_by_vram[function.vram].push_back(context.functions.size());
            context.functions.push_back(std::move(function));
        }
    }
    return context;
}

namespace {

// Translates the list's functions and sends each ahead-of-time native function to its new
// code; the overwritten bytes go to `saved` so a failed load can put them back.
std::unique_ptr<ModCodeHandle> apply_regenlist(RegeneratedList& list, std::span<const uint8_t> code,
                                               std::unordered_map<mivora_func_t*, std::array<uint8_t, kPatchSize>>& saved) {
    // Functions whose code lies outside the code source cannot be translated again.
    for (size_t i = 0; i < list.sections.size(); i++) {
        const RegeneratedSection& rs = list.sections[i];
        const size_t end = i + 1 < list.sections.size() ? list.sections[i + 1].first_function_index : list.functions.size();
        for (size_t f = rs.first_function_index; f < end; f++) {
            if (static_cast<uint64_t>(rs.rom_addr) + list.functions[f].section_offset + list.functions[f].size > code.size()) {
                return nullptr;
            }
        }
    }
    // The two flags are set on the built context before the code handle is made from it.
    N64Mivora::Context context = context_from_regenerated_list(list, code);
    context.keep_all_reference_relocs = true;
    context.use_lookup_for_all_calls = true;
    // Entry i is the game (or patch) section index of local section i.
    std::vector<size_t> local_section_index_map;
    for (const RegeneratedSection& rs : list.sections) {
        local_section_index_map.push_back(rs.section_index);
    }
    // The hook maps are moved out, so list's entry and return maps are empty afterwards.
    std::unique_ptr<ModCodeHandle> handle =
        make_live_code_handle(context, runtime_code_inputs(0), std::move(list.entry_func_hooks),
                              std::move(list.return_func_hooks), std::move(local_section_index_map), true);
    if (!handle || !handle->good()) {
        return nullptr;
    }
    std::string ignored;
    if (handle->populate_reference_symbols(context, ignored) != CodeModLoadError::Good) {
        return nullptr;
    }
    // func_ptrs[i] pairs with function handle i because both follow the order of list.functions.
    for (size_t i = 0; i < list.func_ptrs.size(); i++) {
        mivora_func_t* target = list.func_ptrs[i];
        // emplace keeps an existing entry, so a function redirected earlier keeps its first
        // recorded bytes rather than the jump written over them.
        saved.emplace(target, read_function_start(target));
        // On failure the functions already redirected stay redirected; their bytes remain in
        // saved.
        if (!patch_func(target, handle->get_function_handle(i))) {
            return nullptr;
        }
    }
    return handle;
}

// Adapters with the plain function-pointer shape SectionSource needs for the game's sections.
uint32_t game_section_ram_addr(uint16_t index) { return overlays::get_section_ram_addr(index); }
std::span<const RelocEntry> game_section_relocs(uint16_t index) { return overlays::get_section_relocs(index); }
bool game_func_entry(uint16_t index, uint32_t offset, FuncEntry& out) {
    return overlays::get_func_entry_by_section_index_function_offset(index, offset, out);
}

} // namespace

// Two passes: hooks on game sections first, then hooks whose targets were replaced by base
// patches, moved onto the patch functions and regenerated from the patch binary.
std::vector<ModLoadErrorDetails> ModContext::regenerate_with_hooks(
    const std::vector<std::pair<HookDefinition, size_t>>& sorted_hooks,
    const std::unordered_map<uint32_t, uint16_t>& sections_by_rom,
    const std::unordered_map<mivora_func_t*, overlays::BasePatchedFunction>& base_patched_funcs,
    std::span<const uint8_t> code) {
    RegeneratedList list;
    N64Mivora::Context game_image;
    game_image.rom.assign(code.begin(), code.end());
    // measure_in points at this image, so game function sizes come from the code itself rather
    // than the table's room.
    game_image.sections.emplace_back();
    const SectionSource game_source{&sections_by_rom, &game_section_ram_addr, &game_section_relocs, &game_func_entry, true,
                                    &game_image};
    if (auto errors = build_regen_list(sorted_hooks, game_source, base_patched_funcs, list); !errors.empty()) {
        return errors;
    }
    // When every hooked function was base-patched, no game handle is built.
    if (!list.functions.empty()) {
        regenerated_code_handle = apply_regenlist(list, code, hook_patched_funcs);
        if (!regenerated_code_handle) {
            return {regen_error(error_to_string(CodeModLoadError::InternalError))};
        }
    }
    if (!list.patched_hooks.empty()) {
        std::vector<std::pair<HookDefinition, size_t>> patch_hooks;
        for (const auto& [patched, hook] : list.patched_hooks) {
            // Each moved hook targets the patch function's own rom and ram address, keeping its
            // at_return choice and slot.
            const uint16_t section = static_cast<uint16_t>(patched.patch_section_index);
            const FuncEntry* entry = overlays::get_patch_function_entry(section, patched.function_index);
            if (entry == nullptr) {
                return {regen_error(error_to_string(CodeModLoadError::InvalidHook) +
                                    ":" + function_location(hook.first.section_rom, hook.first.function_vram))};
            }
            HookDefinition definition{overlays::get_patch_section_rom_addr(section),
                                      overlays::get_patch_section_ram_addr(section) + entry->offset, hook.first.at_return};
            patch_hooks.emplace_back(definition, hook.second);
        }
        // Re-sorted into the section-rom then vram order build_regen_list requires.
        std::sort(patch_hooks.begin(), patch_hooks.end(), [](const auto& a, const auto& b) {
            if (a.first.section_rom != b.first.section_rom) return a.first.section_rom < b.first.section_rom;
            return a.first.function_vram < b.first.function_vram;
        });
        RegeneratedList patch_list;
        // No measure_in: patch function sizes are taken as listed.
        const SectionSource patch_source{&overlays::get_patch_vrom_to_section_map(), &overlays::get_patch_section_ram_addr,
                                         &overlays::get_patch_section_relocs,
                                         &overlays::get_patch_func_entry_by_section_index_function_offset, false};
        if (auto errors = build_regen_list(patch_hooks, patch_source, base_patched_funcs, patch_list); !errors.empty()) {
            return errors;
        }
        regenerated_patch_code_handle = apply_regenlist(patch_list, overlays::get_patch_binary(), hook_patched_funcs);
        if (!regenerated_patch_code_handle) {
            // Both handles end empty on this path; bytes overwritten by either pass stay recorded
            // in hook_patched_funcs.
            regenerated_code_handle.reset();
            return {regen_error(error_to_string(CodeModLoadError::InternalError))};
        }
    }
    return {};
}

} // namespace mivora::mods
