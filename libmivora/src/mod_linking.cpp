// Linking a placed code mod: the game functions it calls, its imports, the events its
// callbacks listen to, its hooks, its section addresses and finally its replacements.
#include <cstdio>

#include "mivora/mod_code.h"
#include "mivora/mods.h"
#include "mod_code_private.h"
#include "mod_runtime_links.h"

namespace mivora::mods {

// The section is printed in plain hex and the vram is padded to eight digits, so (0x1000,
// 0x80001234) gives "section: 0x1000 func: 0x80001234". This text is well under the 64-byte
// buffer.
std::string function_location(uint32_t section_rom, uint32_t vram) {
    char text[64];
    std::snprintf(text, sizeof(text), "section: 0x%x func: 0x%08x", section_rom, vram);
    return text;
}

// Links one placed mod in a fixed order: reference symbols, imports, callbacks, hooks, section
// addresses and then replacements. It stops at the first failure and returns that error, with the
// detail text in error_param. Shims, callbacks, hooks and patches made before the failure are not
// undone here; the caller's unload_mods() removes them.
CodeModLoadError ModContext::resolve_code_dependencies(
    ModHandle& mod, size_t mod_index,
    const std::unordered_map<mivora_func_t*, overlays::BasePatchedFunction>& base_patched_funcs, std::string& error_param) {
    const N64Mivora::Context& context = *mod.translation_context;
    ModCodeHandle& code = *mod.code_handle;

    std::string reference_error;
    // Reference symbols are bound before anything else, and error_param is written only when that
    // step fails.
    if (CodeModLoadError error = code.populate_reference_symbols(context, reference_error); error != CodeModLoadError::Good) {
        error_param = reference_error;
        return error;
    }

    const std::vector<std::string>& dependency_names = context.dependencies;

    // Imports.
    for (size_t i = 0; i < context.import_symbols.size(); i++) {
        const N64Mivora::ImportSymbol& import = context.import_symbols[i];
        const std::string& name = import.base.name;
        // The symbol file can name a dependency slot that does not exist. The ":" prefix leaves
        // the dependency part of the "dependency:name" detail empty.
        if (import.dependency_index >= dependency_names.size()) {
            error_param = ":" + name;
            return CodeModLoadError::InvalidImport;
        }
        const std::string& dependency = dependency_names[import.dependency_index];
        GenericFunction func{static_cast<mivora_func_t*>(nullptr)};
        bool found = false;
        // "*" means the base game. A plain base export is used directly; otherwise an extended
        // export is wrapped in a shim bound to mod_index, so its target also receives the
        // importing mod's index.
        if (dependency == "*") {
            mivora_func_t* base = overlays::get_base_export(name);
            if (base != nullptr) {
                func = base;
                found = true;
            } else if (overlays::ext_base_export_t ext = overlays::get_ext_base_export(name)) {
                {
                    auto shim = std::make_unique<ShimFunction>(reinterpret_cast<ShimFunction::Target>(ext), mod_index);
                    if (shim->get_func() == nullptr) {
                        error_param = "Failed to create a shim for " + name;
                        return CodeModLoadError::InternalError;
                    }
                    func = shim->get_func();
                    // The shim is stored in shim_functions so the native function it hands out
                    // stays valid until unload_mods clears that list.
                    shim_functions.push_back(std::move(shim));
                    found = true;
                }
            }
        } else if (dependency == ".") {
            // "." resolves against the mod's own exports.
            found = mod.get_export_function(name, func);
        } else if (auto it = loaded_mods_by_id.find(dependency); it != loaded_mods_by_id.end()) {
            // A dependency that is another selected mod resolves through that mod's exports.
            found = opened_mods[it->second].get_export_function(name, func);
        } else if (!mod.manifest.dependencies_by_id.contains(dependency)) {
            error_param = "Failed to find import dependency while loading code: " + dependency;
            return CodeModLoadError::InternalError;
        } else {
            // The import index goes in the high 32 bits and the mod index in the low 32 bits. For
            // import 3 of mod 5 this gives 0x0000000300000005, which unmet_dependency_handler
            // splits apart again.
            const uint64_t bound = (static_cast<uint64_t>(i) << 32) | static_cast<uint32_t>(mod_index);
            auto shim = std::make_unique<ShimFunction>(&unmet_dependency_handler, bound);
            if (shim->get_func() == nullptr) {
                error_param = "Failed to create a shim for " + name;
                return CodeModLoadError::InternalError;
            }
            func = shim->get_func();
            shim_functions.push_back(std::move(shim));
            found = true;
        }
        if (!found) {
            // The detail reads "dependency:name", for example "*:some_func" when the base game has
            // no such export.
            error_param = dependency + ":" + name;
            return CodeModLoadError::InvalidImport;
        }
        // The import slot is filled by position i, so slots match the order of
        // context.import_symbols.
        code.set_imported_function(i, func);
    }

    // Callbacks.
    for (const N64Mivora::Callback& callback : context.callbacks) {
        // Indices from the symbol file are checked before use, so a corrupt file fails as a parse
        // error rather than reading out of range.
        if (callback.dependency_event_index >= context.dependency_events.size() ||
            callback.function_index >= context.functions.size()) {
            return CodeModLoadError::FailedToParseSyms;
        }
        const N64Mivora::DependencyEvent& event = context.dependency_events[callback.dependency_event_index];
        if (event.dependency_index >= dependency_names.size()) {
            error_param = ":" + event.event_name;
            return CodeModLoadError::InvalidCallbackEvent;
        }
        const std::string& dependency = dependency_names[event.dependency_index];
        const GenericFunction func = code.get_function_handle(callback.function_index);
        size_t event_index = 0;
        bool found = false;
        if (dependency == "*") {
            event_index = overlays::get_base_event_index(event.event_name);
            // get_base_event_index reports an unknown name as size_t(-1).
            found = event_index != static_cast<size_t>(-1);
        } else if (dependency == ".") {
            found = mod.get_global_event_index(event.event_name, event_index);
        } else if (auto it = loaded_mods_by_id.find(dependency); it != loaded_mods_by_id.end()) {
            found = opened_mods[it->second].get_global_event_index(event.event_name, event_index);
        } else {
            auto declared = mod.manifest.dependencies_by_id.find(dependency);
            if (declared == mod.manifest.dependencies_by_id.end() || !mod.manifest.dependencies[declared->second].optional) {
                error_param = "Failed to find callback dependency while loading code: " + dependency;
                return CodeModLoadError::InternalError;
            }
            continue; // an optional dependency that is not loaded: its events never happen
        }
        // An index at or beyond num_event_entries() would lie outside the event table that
        // setup_events sized earlier.
        if (!found || event_index >= num_event_entries()) {
            error_param = dependency + ":" + event.event_name;
            return CodeModLoadError::InvalidCallbackEvent;
        }
        register_event_callback(event_index, mod_index, func);
    }

    // Hooks.
    for (const N64Mivora::FunctionHook& hook : context.hooks) {
        // Bit 0 of the hook's flags selects the at_return variant. The slot must already exist in
        // hook_slots, because this loop only looks slots up and never adds them.
        auto slot = hook_slots.find(HookDefinition{hook.section_vrom, hook.vram, (hook.flags & 1) != 0});
        if (slot == hook_slots.end() || slot->second >= num_hook_slots()) {
            error_param = "Failed to register hook";
            return CodeModLoadError::InternalError;
        }
        register_hook(slot->second, mod_index, code.get_function_handle(hook.func_index));
    }

    // Each local section gets the address it was placed at; the handle stores these for code that
    // refers to its own sections.
    for (size_t i = 0; i < context.sections.size(); i++) {
        code.set_local_section_address(i, static_cast<int32_t>(mod.section_load_addresses[i]));
    }

    // Replacements run last, so a mod that fails any earlier step never patches a game function.
    return apply_replacements(mod, base_patched_funcs, error_param);
}

CodeModLoadError ModContext::apply_replacements(
    ModHandle& mod, const std::unordered_map<mivora_func_t*, overlays::BasePatchedFunction>& base_patched_funcs,
    std::string& error_param) {
    const N64Mivora::Context& context = *mod.translation_context;
    for (const N64Mivora::FunctionReplacement& replacement : context.replacements) {
        // Protected game functions are refused before the lookup, even when they exist.
        if (is_game_function_protected(replacement.vram)) {
            error_param = "Replacement targets a protected game function. Use Quorix's public events.";
            return CodeModLoadError::BaseMivoraConflict;
        }
        mivora_func_t* target = overlays::get_func_by_section_rom_function_vram(replacement.section_vrom, replacement.vram);
        if (target == nullptr) {
            error_param = function_location(replacement.section_vrom, replacement.vram);
            return CodeModLoadError::InvalidFunctionReplacement;
        }
        // Bit 0 of the replacement's flags lets a mod replace a function that base_patched_funcs
        // lists; without it, such a target is a conflict.
        if ((replacement.flags & 1) == 0 && base_patched_funcs.contains(target)) {
            error_param = function_location(replacement.section_vrom, replacement.vram);
            return CodeModLoadError::BaseMivoraConflict;
        }
        // Only one replacement per game function is allowed. This also catches a second
        // replacement of the same function by the same mod, and error_param names whichever mod
        // holds it.
        if (auto existing = patched_funcs.find(target); existing != patched_funcs.end()) {
            error_param = existing->second.mod_id;
            return CodeModLoadError::ModConflict;
        }
        // Recorded before the write, so that even a half-finished patch is undone by unloading.
        patched_funcs.emplace(target, PatchData{read_function_start(target), mod.manifest.mod_id});
        // read_function_start captured the original bytes in the line above, and unload_mods
        // writes them back through unpatch_func.
        if (!patch_func(target, mod.code_handle->get_function_handle(replacement.func_index))) {
            error_param = "Failed to patch " + function_location(replacement.section_vrom, replacement.vram);
            return CodeModLoadError::InternalError;
        }
    }
    return CodeModLoadError::Good;
}

void unmet_dependency_handler(uint8_t* rdram, mivora_context* ctx, uint64_t bound_value) {
    // The low 32 bits give the mod index and the high 32 bits the import index, matching how
    // resolve_code_dependencies packed them.
    const size_t mod_index = static_cast<uint32_t>(bound_value);
    const size_t import_index = static_cast<size_t>(bound_value >> 32);
    const std::string display_name = get_mod_display_name(mod_index);
    const auto [dependency, import_name] = get_mod_import_info(mod_index, import_index);
    const std::string message = "Fatal error in mod \"" + display_name + "\": Called function \"" + import_name +
                                "\" in unmet optional dependency \"" + dependency + "\".\n";
    // The message names the mod, the function and the optional dependency that was not loaded.
    fatal_mod_error(message.c_str());
}

} // namespace mivora::mods
