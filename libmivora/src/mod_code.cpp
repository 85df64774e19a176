// Code handles (live-translated code and offline native libraries) and making a loaded mod's
// code handle: hooks compiled into replacements, native libraries, function registration.
#include "mivora/mod_code.h"

#include "mivora/overlays.h"
#include "mod_code_private.h"
#include "mod_runtime_links.h"

namespace mivora::mods {
namespace {

// An offline mod: a native library built from the mod ahead of time, beside its package.
class DynamicLibraryCodeHandle final : public ModCodeHandle {
public:
    // Loads the library, then looks up one symbol for every context function. A missing function
    // symbol stops construction at once with is_good_ false. After that it looks up the runtime
    // globals, and writes the runtime inputs into them only when every lookup succeeded.
    DynamicLibraryCodeHandle(const std::filesystem::path& library_path, const N64Mivora::Context& context,
                             const ModCodeHandleInputs& inputs) {
        dynamic_lib_ = std::make_unique<DynamicLibrary>(library_path);
        if (dynamic_lib_->handle == nullptr) {
            is_good_ = false;
            return;
        }
        functions_.resize(context.functions.size());
        for (size_t i = 0; i < context.functions.size(); i++) {
            const std::string& name = context.functions[i].name;
            // An unnamed function is looked up by its index: function 3 with an empty name becomes
            // "mod_func_3".
            const std::string symbol = name.empty() ? "mod_func_" + std::to_string(i) : name;
            functions_[i] = reinterpret_cast<mivora_func_t*>(dynamic_lib_->get_symbol(symbol.c_str()));
            if (functions_[i] == nullptr) {
                is_good_ = false;
                return;
            }
        }
        is_good_ = true;
        // A missed lookup clears is_good_ but still returns, so every remaining lookup runs before
        // the check below.
        auto find = [&](const char* name) {
            void* symbol = dynamic_lib_->get_symbol(name);
            if (symbol == nullptr) {
                is_good_ = false;
            }
            return symbol;
        };
        imported_funcs_ = static_cast<mivora_func_t**>(find("imported_funcs"));
        reference_symbol_funcs_ = static_cast<mivora_func_t**>(find("reference_symbol_funcs"));
        base_event_index_ = static_cast<uint32_t*>(find("base_event_index"));
        auto* trigger_event = static_cast<decltype(inputs.trigger_event)*>(find("mivora_trigger_event"));
        auto* get_function = static_cast<decltype(inputs.get_function)*>(find("get_function"));
        auto* cop0_write = static_cast<decltype(inputs.cop0_status_write)*>(find("cop0_status_write"));
        auto* cop0_read = static_cast<decltype(inputs.cop0_status_read)*>(find("cop0_status_read"));
        auto* switch_error = static_cast<decltype(inputs.switch_error)*>(find("switch_error"));
        auto* do_break = static_cast<decltype(inputs.do_break)*>(find("do_break"));
        auto* reference_sections = static_cast<int32_t**>(find("reference_section_addresses"));
        section_addresses_ = static_cast<int32_t*>(find("section_addresses"));
        // Nothing is written through the looked-up pointers unless all of them were found, because
        // a missing one is null.
        if (!is_good_) {
            return;
        }
        *base_event_index_ = inputs.base_event_index;
        *trigger_event = inputs.trigger_event;
        *get_function = inputs.get_function;
        *cop0_write = inputs.cop0_status_write;
        *cop0_read = inputs.cop0_status_read;
        *switch_error = inputs.switch_error;
        *do_break = inputs.do_break;
        *reference_sections = inputs.reference_section_addresses;
    }

    // Good only when the library opened, every function symbol resolved and every global was
    // found.
    bool good() override { return dynamic_lib_ && dynamic_lib_->handle != nullptr && is_good_; }
    uint32_t get_api_version() override { return static_cast<uint32_t>(dynamic_lib_->api_version); }
    // Stores into the library's imported_funcs table. func must hold the mivora_func_t*
    // alternative, or std::get throws std::bad_variant_access.
    void set_imported_function(size_t import_index, GenericFunction func) override {
        imported_funcs_[import_index] = std::get<mivora_func_t*>(func);
    }

    // Walks every section's relocs in order. Only type-4 relocs that refer to a symbol, and whose
    // target is neither the event nor the import section, are counted. Each one is resolved
    // through the overlay lookup and stored in the next slot, starting at 0. An unresolved reloc
    // at section 5, offset 0x40 fails with param "section: 5 func offset: 0x40".
    CodeModLoadError populate_reference_symbols(const N64Mivora::Context& context, std::string& error_param) override {
        size_t next = 0;
        for (const N64Mivora::Section& section : context.sections) {
            for (const N64Mivora::Reloc& reloc : section.relocs) {
                if (reloc.type != 4 || !reloc.reference_symbol || reloc.target_section == N64Mivora::SectionEvent ||
                    reloc.target_section == N64Mivora::SectionImport) {
                    continue;
                }
                mivora_func_t* func =
                    overlays::get_func_by_section_index_function_offset(reloc.target_section, reloc.target_section_offset);
                if (func == nullptr) {
                    error_param = reference_symbol_location(reloc.target_section, reloc.target_section_offset);
                    return CodeModLoadError::InvalidReferenceSymbol;
                }
                reference_symbol_funcs_[next++] = func;
            }
        }
        return CodeModLoadError::Good;
    }

    uint32_t get_base_event_index() override { return *base_event_index_; }
    void set_local_section_address(size_t section_index, int32_t address) override {
        section_addresses_[section_index] = address;
    }
    GenericFunction get_function_handle(size_t func_index) override { return functions_[func_index]; }

private:
    // The raw pointers point into the library's data and are used only while dynamic_lib_ keeps
    // the library loaded.
    bool is_good_ = false;
    std::unique_ptr<DynamicLibrary> dynamic_lib_;
    std::vector<mivora_func_t*> functions_;
    mivora_func_t** imported_funcs_ = nullptr;
    mivora_func_t** reference_symbol_funcs_ = nullptr;
    uint32_t* base_event_index_ = nullptr;
    int32_t* section_addresses_ = nullptr;
};

// "pack.offline.zvk" ends with ".offline.zvk". A suffix longer than the text never matches.
bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

// snprintf truncates anything past 63 characters. Section 0x1a at offset 0x40 gives "section: 1a
// func offset: 0x40".
std::string reference_symbol_location(uint16_t section, uint32_t offset) {
    char text[64];
    std::snprintf(text, sizeof(text), "section: %x func offset: 0x%x", section, offset);
    return text;
}

// Gathers the runtime entry points that each code handle stores. Only base_event_index differs
// from one mod to another.
ModCodeHandleInputs runtime_code_inputs(uint32_t base_event_index) {
    ModCodeHandleInputs inputs;
    inputs.base_event_index = base_event_index;
    inputs.trigger_event = &mivora_trigger_event;
    inputs.get_function = &get_function;
    inputs.cop0_status_write = &cop0_status_write;
    inputs.cop0_status_read = &cop0_status_read;
    inputs.switch_error = &switch_error;
    inputs.do_break = &do_break;
    inputs.trap = &trap_error;
    inputs.reference_section_addresses = section_addresses;
    return inputs;
}

// Maps each exported function's name to its function index. emplace keeps the first index when two
// exports share a name.
void ModHandle::populate_exports() {
    exports_by_name.clear();
    for (size_t func_index : translation_context->exported_funcs) {
        exports_by_name.emplace(translation_context->functions[func_index].name, func_index);
    }
}

// operator[] keeps the last index when two events share a name.
void ModHandle::populate_events() {
    events_by_name.clear();
    for (size_t i = 0; i < translation_context->event_symbols.size(); i++) {
        events_by_name[translation_context->event_symbols[i].base.name] = i;
    }
}

size_t ModHandle::num_exports() const { return translation_context->exported_funcs.size(); }
size_t ModHandle::num_events() const { return translation_context->event_symbols.size(); }

// An import_index out of range gives two empty strings. A dependency_index out of range gives an
// empty dependency id alongside the import's name.
std::pair<std::string, std::string> ModContext::get_mod_import_info(size_t index, size_t import_index) const {
    const N64Mivora::Context& context = *opened_mods[index].translation_context;
    if (import_index >= context.import_symbols.size()) {
        return {};
    }
    const N64Mivora::ImportSymbol& import = context.import_symbols[import_index];
    const std::string dependency =
        import.dependency_index < context.dependencies.size() ? context.dependencies[import.dependency_index] : std::string();
    return {dependency, import.base.name};
}

// Each replacement is matched against the hook slots twice, keyed by section vrom and vram: once
// as an entry hook (false) and once as a return hook (true). Every matched slot is marked
// processed. Offline packages then load their prebuilt library, and other packages are translated
// live. Native libraries load next, and last every function is registered at its placed address.
CodeModLoadError ModContext::load_mod_code(uint8_t* rdram, ModHandle& mod, uint32_t base_event_index,
                                           std::string& error_param) {
    N64Mivora::Context& context = *mod.translation_context;
    std::unordered_map<size_t, size_t> entry_hooks;
    std::unordered_map<size_t, size_t> return_hooks;
    for (const auto& replacement : context.replacements) {
        if (auto it = hook_slots.find(HookDefinition{replacement.section_vrom, replacement.vram, false}); it != hook_slots.end()) {
            entry_hooks[replacement.func_index] = it->second;
            processed_hook_slots[it->second] = true;
        }
        if (auto it = hook_slots.find(HookDefinition{replacement.section_vrom, replacement.vram, true}); it != hook_slots.end()) {
            return_hooks[replacement.func_index] = it->second;
            processed_hook_slots[it->second] = true;
        }
    }

    const ModCodeHandleInputs inputs = runtime_code_inputs(base_event_index);
    const std::string file_name = mod.manifest.mod_root_path.filename().string();
    // Offline packages cannot take hooks. Their library sits beside the package with the extension
    // swapped: "x.offline.zvk" becomes "x.offline.so".
    if (ends_with(file_name, ".offline.zvk")) {
        if (!entry_hooks.empty() || !return_hooks.empty()) {
            return CodeModLoadError::OfflineModHooked;
        }
        std::filesystem::path library_path = mod.manifest.mod_root_path;
        library_path.replace_extension(".so");
        auto handle = std::make_unique<DynamicLibraryCodeHandle>(library_path, context, inputs);
        if (!handle->good()) {
            error_param = library_path.string();
            return CodeModLoadError::FailedToLoadOfflineLibrary;
        }
        const uint32_t version = handle->get_api_version();
        // The handle is stored before the version checks, so mod.code_handle stays set even when
        // those checks fail.
        mod.code_handle = std::move(handle);
        // The all-ones value is reported as NoSpecifiedApiVersion. Any version other than 1 is
        // rejected with a param such as "x.offline.so:2".
        if (version == 0xFFFFFFFFu) {
            error_param = library_path.filename().string();
            return CodeModLoadError::NoSpecifiedApiVersion;
        }
        if (version != 1) {
            error_param = library_path.filename().string() + ":" + std::to_string(version);
            return CodeModLoadError::UnsupportedApiVersion;
        }
    } else {
        std::unique_ptr<ModCodeHandle> handle =
            make_live_code_handle(context, inputs, std::move(entry_hooks), std::move(return_hooks), {}, false);
        if (!handle || !handle->good()) {
            mod.code_handle.reset();
            error_param.clear();
            return CodeModLoadError::FailedToTranslate;
        }
        mod.code_handle = std::move(handle);
    }

    // Cleared first, so a second load does not keep exports from an earlier one.
    mod.native_library_exports.clear();
    for (const NativeLibraryManifest& library : mod.manifest.native_libraries) {
        if (CodeModLoadError error = mod.load_native_library(library, error_param); error != CodeModLoadError::Good) {
            return error;
        }
    }

    for (size_t i = 0; i < context.functions.size(); i++) {
        const N64Mivora::Function& function = context.functions[i];
        if (function.section_index >= context.sections.size()) {
            return CodeModLoadError::FailedToParseSyms;
        }
        const N64Mivora::Section& section = context.sections[function.section_index];
        // The address is the section's placed address plus the function's offset in its section.
        // Section ram 0x80000000 placed at 0x80400000 puts a function at vram 0x80000010 at
        // 0x80400010.
        const uint32_t address = mod.section_load_addresses[function.section_index] + (function.vram - section.ram_addr);
        // The handle must hold mivora_func_t*, or std::get throws std::bad_variant_access.
        overlays::add_loaded_function(static_cast<int32_t>(address), std::get<mivora_func_t*>(mod.code_handle->get_function_handle(i)));
    }
    (void)rdram;
    return CodeModLoadError::Good;
}

} // namespace mivora::mods
