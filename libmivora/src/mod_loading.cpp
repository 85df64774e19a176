// Loading the enabled mods of the game being started: selection, version and dependency
// checks, the one ROM patch, placement of code from the load address, code handles, linking,
// hooks and replacements; and unloading, which undoes all of it. Loading is all or nothing.
#include <algorithm>
#include <cstdio>
#include <new>

#include "mivora/mod_code.h"
#include "mivora/mods.h"
#include "mivora/patcher.h"
#include "mod_config_private.h"
#include "mod_runtime_links.h"

namespace mivora::mods {
namespace {

// An empty parameter adds nothing, so the report never ends in a bare ":".
std::string code_error_text(CodeModLoadError error, const std::string& param) {
    std::string text = error_to_string(error);
    if (!param.empty()) {
        text += ":" + param;
    }
    return text;
}

std::string plain_version(const Version& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

} // namespace

// Out of memory anywhere in loading is turned into one FailedToLoadCode error for the game, and
// ram_used goes back to zero.
std::vector<ModLoadErrorDetails> ModContext::load_mods(const ModLoadGame& game, uint8_t* rdram, int32_t load_address,
                                                       uint32_t& ram_used) {
    // Running out of memory anywhere in loading (a huge package, a large translation) is a
    // load error like any other: what was loaded is unloaded and the game starts without mods.
    try {
        return load_mods_unguarded(game, rdram, load_address, ram_used);
    } catch (const std::bad_alloc&) {
        unload_mods();
        loading = false;
        ram_used = 0;
        std::vector<ModLoadErrorDetails> errors;
        errors.emplace_back(game.mod_game_id, ModLoadError::FailedToLoadCode, "Out of memory while loading mods");
        return errors;
    }
}

// The stages run in order: selection, ROM patch, dependencies, placement, code handles, linking,
// then hook regeneration. Each stage gathers errors for every mod before failing, so one report
// lists them all, and fail() then undoes everything.
std::vector<ModLoadErrorDetails> ModContext::load_mods_unguarded(const ModLoadGame& game, uint8_t* rdram,
                                                                 int32_t load_address, uint32_t& ram_used) {
    std::vector<ModLoadErrorDetails> errors;
    ram_used = 0;

    // A second load while mods are loaded would stack patches and tables on the first; it is
    // refused with an error instead of reporting success.
    if (loading || active_game != kNoGame) {
        std::printf("Mods already loaded!\n");
        errors.emplace_back(game.mod_game_id, ModLoadError::InvalidGame, "Mods already loaded");
        return errors;
    }

    // Event numbering starts after the base events. Each mod's first event index is the count
    // present just before that mod is placed.
    num_events = overlays::num_base_events();
    // loaded_code_mods starts empty. The placement, handle and linking stages walk whatever the
    // selection stage leaves in it.
    loaded_code_mods.clear();
    mod_region_start = static_cast<uint32_t>(load_address);

    std::unordered_map<mivora_func_t*, overlays::BasePatchedFunction> base_patched_funcs;
    base_patched_funcs = overlays::get_base_patched_funcs();
    static const std::unordered_map<uint32_t, uint16_t> no_sections;
    const std::unordered_map<uint32_t, uint16_t>& sections_by_rom = overlays::get_vrom_to_section_map();

    auto game_it = mod_game_ids.find(game.mod_game_id);
    if (game_it == mod_game_ids.end()) {
        errors.emplace_back(game.mod_game_id, ModLoadError::InvalidGame, "");
        return errors;
    }
    const size_t game_index = game_it->second;

    // This guard catches replacements left from an earlier run even when the flags say nothing is
    // loaded.
    if (!patched_funcs.empty()) {
        std::printf("Mods already loaded!\n");
        errors.emplace_back(game.mod_game_id, ModLoadError::InvalidGame, "Mods already loaded");
        return errors;
    }

    loading = true;
    // unload_mods does not reset loading, so every early failure path clears it here.
    auto fail = [&](std::vector<ModLoadErrorDetails>&& list) {
        unload_mods();
        loading = false;
        return std::move(list);
    };

    // Selection.
    std::vector<size_t> mods_to_load;
    for (size_t index = 0; index < opened_mods.size(); index++) {
        ModHandle& mod = opened_mods[index];
        const std::string& id = mod.manifest.mod_id;
        // A mod is selected only if it lists this game and is either enabled or auto-enabled.
        const bool for_game = std::find(mod.game_indices.begin(), mod.game_indices.end(), game_index) != mod.game_indices.end();
        if (!for_game || !(enabled_mods.contains(id) || auto_enabled_mods.contains(id))) {
            continue;
        }
        mods_to_load.push_back(index);
        // The id is registered before load_mod runs, so later dependency checks and linking see
        // every selected mod whatever its position in opened_mods.
        loaded_mods_by_id.emplace(id, index);
        std::printf("Loading mod %s\n", id.c_str());
        std::string param;
        if (ModLoadError error = load_mod(mod, param); error != ModLoadError::Good) {
            errors.emplace_back(id, error, param);
        }
    }
    if (!errors.empty()) {
        return fail(std::move(errors));
    }

    // The code source: the game's code as the ROM stores it, kept alive (copied) until hooked
    // functions have been translated again, even when the ROM patch below replaces the stored ROM.
    // Only mods use it: a start without mods copies nothing (the whole ROM's fresh pages were a
    // visible part of the start where a first touch of memory is slow).
    std::vector<uint8_t> code_source;
    if (!mods_to_load.empty()) {
        std::span<const uint8_t> rom = mivora::get_rom();
        if (!game.has_compressed_code) {
            code_source.assign(rom.begin(), rom.end());
        } else if (game.rom_decompressor) {
            code_source = game.rom_decompressor(rom);
        }
    }

    // At most one ROM patch.
    std::optional<size_t> rom_patch_mod;
    for (size_t index : mods_to_load) {
        const ModHandle& mod = opened_mods[index];
        if (std::find(mod.content_types.begin(), mod.content_types.end(), rom_patch_content_type_id) == mod.content_types.end()) {
            continue;
        }
        // The first ROM-patch mod in selection order takes the slot. Each later one gets a
        // conflict error that names the first.
        if (!rom_patch_mod) {
            rom_patch_mod = index;
        } else {
            errors.emplace_back(mod.manifest.mod_id, ModLoadError::RomPatchConflict,
                                "conflicts with " + opened_mods[*rom_patch_mod].manifest.display_name);
        }
    }
    if (!errors.empty()) {
        return fail(std::move(errors));
    }
    if (rom_patch_mod) {
        ModHandle& mod = opened_mods[*rom_patch_mod];
        bool exists = false;
        const std::vector<char> patch = mod.manifest.file_handle->read_file("patch.bps", exists);
        if (!exists) {
            errors.emplace_back(mod.manifest.mod_id, ModLoadError::FailedToLoadPatch, "Internal error");
            return fail(std::move(errors));
        }
        std::vector<uint8_t> patched;
        const std::span<const uint8_t> rom = mivora::get_rom();
        const std::span<const uint8_t> patch_bytes(reinterpret_cast<const uint8_t*>(patch.data()), patch.size());
        // The patch is applied to the current ROM, and only a successful result replaces it.
        if (const int result = patcher::patch_rom(rom, patch_bytes, patched); result != patcher::kPatchOk) {
            errors.emplace_back(mod.manifest.mod_id, ModLoadError::FailedToLoadPatch, patcher::patch_result_text(result));
            return fail(std::move(errors));
        }
        mivora::set_rom_contents(std::move(patched));
    }

    // Dependencies.
    for (size_t index : mods_to_load) {
        std::vector<std::pair<ModLoadError, std::string>> dependency_errors;
        // Dependencies are checked only after selection is complete, because loaded_mods_by_id
        // must then hold every selected mod.
        check_dependencies(opened_mods[index], dependency_errors);
        for (auto& [error, text] : dependency_errors) {
            errors.emplace_back(opened_mods[index].manifest.mod_id, error, text);
        }
    }
    if (!errors.empty()) {
        return fail(std::move(errors));
    }

    // Placement.
    std::vector<uint32_t> base_event_indices(opened_mods.size(), 0);
    const bool hooks_available = !code_source.empty();
    int32_t address = load_address;
    // A mod's code is placed right after the previous one. With load_address 0x80800000 and a
    // first mod using 0x2000 bytes, the second starts at 0x80802000 and ram_used becomes 0x2000
    // plus the second mod's share.
    for (size_t index : loaded_code_mods) {
        const size_t events_before = num_events;
        uint32_t used = 0;
        std::string param;
        const CodeModLoadError error =
            init_mod_code(rdram, sections_by_rom, opened_mods[index], address, hooks_available, used, param);
        if (error == CodeModLoadError::Good) {
            base_event_indices[index] = static_cast<uint32_t>(events_before);
            // The sum is done in uint32_t because addresses such as 0x80800000 are negative as
            // int32_t; signed addition could overflow.
            address = static_cast<int32_t>(static_cast<uint32_t>(address) + used);
            ram_used += used;
        } else {
            errors.emplace_back(opened_mods[index].manifest.mod_id, ModLoadError::FailedToLoadCode, code_error_text(error, param));
        }
    }
    if (!errors.empty()) {
        return fail(std::move(errors));
    }

    // The event and hook tables are sized only now, when placement has fixed the total event count
    // and the set of hook slots.
    setup_events(num_events);
    setup_hooks(hook_slots.size());
    processed_hook_slots.assign(hook_slots.size(), false);

    // Code handles.
    for (size_t index : loaded_code_mods) {
        std::string param;
        const CodeModLoadError error = load_mod_code(rdram, opened_mods[index], base_event_indices[index], param);
        if (error != CodeModLoadError::Good) {
            errors.emplace_back(opened_mods[index].manifest.mod_id, ModLoadError::FailedToLoadCode, code_error_text(error, param));
        }
    }
    if (!errors.empty()) {
        return fail(std::move(errors));
    }

    // Linking.
    for (size_t index : loaded_code_mods) {
        std::string param;
        const CodeModLoadError error = resolve_code_dependencies(opened_mods[index], index, base_patched_funcs, param);
        if (error != CodeModLoadError::Good) {
            errors.emplace_back(opened_mods[index].manifest.mod_id, ModLoadError::FailedToLoadCode, code_error_text(error, param));
        }
    }
    if (!errors.empty()) {
        return fail(std::move(errors));
    }

    // Hook types and the translation of hooked game functions.
    std::vector<std::pair<HookDefinition, size_t>> unprocessed;
    // Every slot gets its entry or return type. Only slots not yet marked processed need their
    // game function translated again.
    for (const auto& [definition, slot] : hook_slots) {
        if (!processed_hook_slots[slot]) {
            unprocessed.emplace_back(definition, slot);
        }
        set_hook_type(slot, definition.at_return);
    }
    if (!unprocessed.empty()) {
        // Sorting by section, function vram and then slot keeps all slots of one game function
        // together and makes regeneration order repeatable.
        std::sort(unprocessed.begin(), unprocessed.end(), [](const auto& a, const auto& b) {
            if (a.first.section_rom != b.first.section_rom) return a.first.section_rom < b.first.section_rom;
            if (a.first.function_vram != b.first.function_vram) return a.first.function_vram < b.first.function_vram;
            return a.second < b.second;
        });
        std::vector<ModLoadErrorDetails> regen_errors =
            regenerate_with_hooks(unprocessed, sections_by_rom, base_patched_funcs, code_source);
        if (!regen_errors.empty()) {
            return fail(std::move(regen_errors));
        }
    }

    finish_event_setup(*this);
    finish_hook_setup(*this);
    // active_game is set only after every stage has succeeded, which makes later load attempts
    // fail the already-loaded check.
    active_game = game_index;
    loading = false;
    (void)no_sections;
    return errors;
}

ModLoadError ModContext::load_mod(ModHandle& mod, std::string& error_param) {
    // Section addresses from an earlier load are cleared before this mod is placed again.
    mod.section_load_addresses.clear();
    const Version& project = get_project_version_for_mods();
    if (project < mod.manifest.minimum_mivora_version) {
        error_param = mod.manifest.minimum_mivora_version.to_string();
        return ModLoadError::RequiresNewerVersion;
    }
    for (const ModContentTypeId type : mod.content_types) {
        // Each content type of the mod may have an on_enabled handler, called with this context
        // and the mod.
        if (auto handler = content_types[type.value].on_enabled) {
            handler(*this, mod);
        }
    }
    return ModLoadError::Good;
}

void ModContext::check_dependencies(ModHandle& mod, std::vector<std::pair<ModLoadError, std::string>>& errors) {
    errors.clear();
    // Declaring any dependency, optional or not, makes the mod not toggleable at runtime.
    if (!mod.manifest.dependencies.empty()) {
        mod.runtime_toggleable = false;
    }
    for (const Dependency& dependency : mod.manifest.dependencies) {
        // Optional dependencies are neither required nor version-checked here; linking deals with
        // them when they are absent.
        if (dependency.optional) {
            continue;
        }
        auto it = loaded_mods_by_id.find(dependency.mod_id);
        if (it == loaded_mods_by_id.end()) {
            errors.emplace_back(ModLoadError::MissingDependency, dependency.mod_id);
            continue;
        }
        ModHandle& loaded = opened_mods[it->second];
        // Version comparison uses Version's ordering. Requiring 1.2.0 with 1.1.5 loaded gives
        // "requires mod \"x\" 1.2.0, got 1.1.5".
        if (loaded.manifest.version < dependency.version) {
            errors.emplace_back(ModLoadError::WrongDependencyVersion,
                                "requires mod \"" + dependency.mod_id + "\" " + plain_version(dependency.version) +
                                    ", got " + plain_version(loaded.manifest.version));
        }
        // A loaded required dependency becomes not toggleable at runtime too, so it cannot be
        // switched off beneath its dependent.
        loaded.runtime_toggleable = false;
    }
}

void ModContext::unload_mods() {
    // Each replaced game function gets back the bytes recorded before its patch.
    for (const auto& [func, patch] : patched_funcs) {
        unpatch_func(func, patch.replaced_bytes);
    }
    patched_funcs.clear();
    // Game functions sent to hook-carrying code get their own bytes back too, so none jumps
    // into code a failed or repeated load releases.
    restore_hook_patches();
    // The tables are cleared after all bytes are restored, and the event count returns to the base
    // count. loading is left for the caller to reset.
    loaded_mods_by_id.clear();
    hook_slots.clear();
    processed_hook_slots.clear();
    shim_functions.clear();
    reset_events();
    reset_hooks();
    num_events = overlays::num_base_events();
    active_game = kNoGame;
}

void ModContext::restore_hook_patches() {
    for (const auto& [func, bytes] : hook_patched_funcs) {
        unpatch_func(func, bytes);
    }
    hook_patched_funcs.clear();
}

} // namespace mivora::mods
