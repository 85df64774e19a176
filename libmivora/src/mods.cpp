// The mod context: its registries, the opened-mod records and the plain queries.
#include "mivora/mods.h"

#include <dlfcn.h>

#include "mivora/mod_code.h"
#include "signalstack/signal_stack.h"

namespace mivora::mods {

// The process's one context, created before main so its settings thread is ready for the
// first request.
std::unique_ptr<ModContext> mod_context = std::make_unique<ModContext>();
std::mutex mod_context_mutex;

// ---- settings queue -------------------------------------------------------------------------

void ModConfigQueue::enqueue(ModConfigQueueEntry entry) {
    {
        // The lock is released before notify_one, so the woken thread need not block on a mutex
        // still held here.
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    available_.notify_one();
}

// Blocks with no limit; entries come out in the order they were queued.
ModConfigQueueEntry ModConfigQueue::wait_dequeue() {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [this] { return !entries_.empty(); });
    ModConfigQueueEntry entry = std::move(entries_.front());
    entries_.pop_front();
    return entry;
}

bool ModConfigQueue::wait_dequeue_timed(ModConfigQueueEntry& out, std::chrono::steady_clock::duration timeout) {
    std::unique_lock lock(mutex_);
    // wait_until on the steady clock: a wall-clock change neither shortens nor stretches it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The predicate is rechecked on each wakeup; on timeout false is returned and out is left
    // unchanged.
    if (!available_.wait_until(lock, deadline, [this] { return !entries_.empty(); })) {
        return false;
    }
    out = std::move(entries_.front());
    entries_.pop_front();
    return true;
}

// ---- opened mods ----------------------------------------------------------------------------

DynamicLibrary::DynamicLibrary(const std::filesystem::path& path) {
    // RTLD_NOW resolves every symbol at open, so unresolved ones fail here rather than at first
    // call; RTLD_LOCAL keeps this library's symbols from resolving those of libraries opened
    // later.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) {
        // Without the symbol, api_version keeps its initial value.
        if (const auto* version = static_cast<const int32_t*>(dlsym(handle, "mivora_api_version"))) {
            api_version = *version;
        }
    }
}

DynamicLibrary::~DynamicLibrary() {
    if (handle != nullptr) {
        dlclose(handle);
    }
}

void* DynamicLibrary::get_symbol(const char* name) const {
    return handle == nullptr ? nullptr : dlsym(handle, name);
}

ModHandle::ModHandle(const ModContext& context, ModManifest&& manifest_, ConfigStorage&& config_storage_,
                     std::vector<size_t>&& game_indices_, std::vector<ModContentTypeId>&& content_types_,
                     std::vector<char>&& thumbnail_)
    : manifest(std::move(manifest_)),
      config_storage(std::move(config_storage_)),
      translation_context(std::make_unique<N64Mivora::Context>()),
      content_types(std::move(content_types_)),
      thumbnail(std::move(thumbnail_)),
      game_indices(std::move(game_indices_)) {
    // Only ever clears runtime_toggleable: one registered content type that disallows toggling
    // makes the mod fixed, and ids past the registry are ignored.
    for (const ModContentTypeId type : content_types) {
        if (type.value < context.content_types.size() && !context.content_types[type.value].allow_runtime_toggle) {
            runtime_toggleable = false;
        }
    }
}

ModHandle::ModHandle(ModHandle&&) noexcept = default;
ModHandle& ModHandle::operator=(ModHandle&&) noexcept = default;

ModHandle::~ModHandle() {
    // Native libraries close in manifest order, then the code that may point into them.
    for (auto& library : native_library_handles) {
        // Each library is reset in vector order before the vector is cleared, then code_handle
        // goes last.
        library.reset();
    }
    native_library_handles.clear();
    code_handle.reset();
}

// Code exports are searched first, so a name in both tables resolves to the code export; if it is
// a code export but no code is loaded, the result is false without trying native exports.
bool ModHandle::get_export_function(const std::string& name, GenericFunction& out) const {
    if (auto it = exports_by_name.find(name); it != exports_by_name.end()) {
        if (code_handle == nullptr) {
            return false;
        }
        out = code_handle->get_function_handle(it->second);
        return true;
    }
    if (auto it = native_library_exports.find(name); it != native_library_exports.end()) {
        out = it->second;
        return true;
    }
    return false;
}

bool ModHandle::get_global_event_index(const std::string& name, size_t& out) const {
    auto it = events_by_name.find(name);
    if (it == events_by_name.end() || code_handle == nullptr) {
        return false;
    }
    // The global index is the mod-local index plus the code's base; local event 2 with base 40
    // gives 42.
    out = it->second + code_handle->get_base_event_index();
    return true;
}

CodeModLoadError validate_api_version(uint32_t version, std::string& error_param) {
    // Only version 1 is supported; the all-ones value is reported as no version given.
    if (version == 1) {
        return CodeModLoadError::Good;
    }
    if (version == 0xFFFFFFFFu) {
        return CodeModLoadError::NoSpecifiedApiVersion;
    }
    error_param = std::to_string(version);
    return CodeModLoadError::UnsupportedApiVersion;
}

// A library name is a plain file name inside the mod's own folder: no separators, no "..".
static bool is_plain_library_name(const std::string& name) {
    // An embedded NUL is rejected too, since it would cut the path short once passed as a C
    // string.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

CodeModLoadError ModHandle::load_native_library(const NativeLibraryManifest& library, std::string& error_param) {
    const std::string file_name = library.name + ".so";
    if (!is_plain_library_name(library.name)) {
        // A manifest must not make the loader open a library outside the mod's folder.
        error_param = file_name;
        return CodeModLoadError::FailedToLoadNativeLibrary;
    }
    // The library is looked for beside the mod file itself, in mod_root_path's parent folder.
    const std::filesystem::path path = manifest.mod_root_path.parent_path() / file_name;
    // Stored before any check, so a library that fails a later check still stays open in
    // native_library_handles until the handle is destroyed.
    native_library_handles.push_back(std::make_unique<DynamicLibrary>(path));
    const DynamicLibrary& lib = *native_library_handles.back();
    if (lib.handle == nullptr) {
        error_param = file_name;
        return CodeModLoadError::FailedToLoadNativeLibrary;
    }
    if (lib.api_version == -1) {
        error_param = file_name;
        return CodeModLoadError::NoSpecifiedApiVersion;
    }
    if (lib.api_version != 1) {
        // A negative version is printed as its unsigned value.
        error_param = file_name + ":" + std::to_string(static_cast<uint32_t>(lib.api_version));
        return CodeModLoadError::UnsupportedApiVersion;
    }
    // Every library's exports stay reachable; a name offered twice, in one library or across
    // two, is a duplicate.
    for (const std::string& export_name : library.exports) {
        if (native_library_exports.contains(export_name)) {
            error_param = export_name;
            return CodeModLoadError::DuplicateExport;
        }
        void* symbol = lib.get_symbol(export_name.c_str());
        if (symbol == nullptr) {
            error_param = library.name + ":" + export_name;
            return CodeModLoadError::FailedToFindNativeExport;
        }
        // Exports added earlier in this loop stay registered if a later one fails.
        native_library_exports.emplace(export_name, reinterpret_cast<mivora_func_t*>(symbol));
    }
    return CodeModLoadError::Good;
}

// ---- context ----------------------------------------------------------------------------------

ModContext::ModContext() {
    // Registered first, so the code type gets id 0 and the ROM patch type id 1.
    ModContentType code_type;
    code_type.content_filename = "mod_syms.bin";
    code_type.allow_runtime_toggle = false;
    code_type.on_enabled = &ModContext::on_code_mod_enabled;
    code_content_type_id = register_content_type(code_type);

    ModContentType rom_patch_type;
    rom_patch_type.content_filename = "patch.bps";
    rom_patch_type.allow_runtime_toggle = false;
    rom_patch_content_type_id = register_content_type(rom_patch_type);

    // The ".zvk" container lists no supported content types and requires a manifest.
    register_container_type("zvk", {}, true);

    // Started last, after the registries are filled, so the thread sees a complete context.
    mod_configuration_thread = std::make_unique<std::thread>([this] {
        quorix::signal_stack::prepare_this_thread();
        dirty_mod_configuration_thread_process();
    });
}

ModContext::~ModContext() {
    // Queues ModConfigQueueEnd before joining, so the settings thread receives the end entry
    // before it is waited for.
    mod_configuration_thread_queue.enqueue(ModConfigQueueEnd{});
    if (mod_configuration_thread && mod_configuration_thread->joinable()) {
        mod_configuration_thread->join();
    }
}

ModContentTypeId ModContext::register_content_type(const ModContentType& type) {
    content_types.push_back(type);
    // The id is the type's position in content_types.
    return ModContentTypeId{content_types.size() - 1};
}

bool ModContext::register_container_type(const std::string& extension, const std::vector<ModContentTypeId>& supported,
                                         bool requires_manifest) {
    // On any false nothing is stored; extension "zvk" is stored under the key ".zvk", and an
    // extension containing a dot is refused.
    for (const ModContentTypeId id : supported) {
        if (id.value >= content_types.size()) {
            return false;
        }
    }
    if (extension.find('.') != std::string::npos) {
        return false;
    }
    const std::string key = "." + extension;
    if (container_types.contains(key)) {
        return false;
    }
    container_types.emplace(key, ModContainerType{supported, requires_manifest});
    return true;
}

void ModContext::register_game(const std::string& mod_game_id) {
    // emplace ignores a repeated id, so the first registration keeps its index; a new id gets the
    // current count, so the third distinct game gets 2.
    mod_game_ids.emplace(mod_game_id, mod_game_ids.size());
}

void ModContext::register_embedded_mod(const std::string& mod_id, std::span<const uint8_t> bytes) {
    // The first registration of an id wins; the span refers to the caller's bytes, which must
    // outlive the context's use of them.
    for (const auto& [id, existing] : embedded_mod_bytes) {
        if (id == mod_id) {
            return;
        }
    }
    embedded_mod_bytes.emplace_back(mod_id, bytes);
}

void ModContext::set_mods_config_path(const std::filesystem::path& path) { mods_config_path = path; }
void ModContext::set_mod_config_directory(const std::filesystem::path& path) { mod_config_directory = path; }

void ModContext::close_mods() {
    // All opened-mod tables and enabled sets are cleared together under opened_mods_mutex.
    std::lock_guard lock(opened_mods_mutex);
    opened_mods_by_id.clear();
    opened_mods_by_filename.clear();
    opened_mods.clear();
    opened_mods_order.clear();
    mod_order_lookup.clear();
    mod_ids.clear();
    enabled_mods.clear();
    auto_enabled_mods.clear();
}

size_t ModContext::num_opened_mods() const { return opened_mods.size(); }
// These accessors index opened_mods without checking, so index must be below num_opened_mods().
std::string ModContext::get_mod_id(size_t index) const { return opened_mods[index].manifest.mod_id; }
std::string ModContext::get_mod_display_name(size_t index) const { return opened_mods[index].manifest.display_name; }
Version ModContext::get_mod_version(size_t index) const { return opened_mods[index].manifest.version; }
std::filesystem::path ModContext::get_mod_path(size_t index) const { return opened_mods[index].manifest.mod_root_path; }

// Unknown file names give an empty id.
std::string ModContext::get_mod_id_from_filename(const std::filesystem::path& file_name) const {
    auto it = opened_mods_by_filename.find(file_name.string());
    if (it == opened_mods_by_filename.end()) {
        return {};
    }
    return opened_mods[it->second].manifest.mod_id;
}

std::filesystem::path ModContext::get_mod_filename(const std::string& mod_id) const {
    auto it = opened_mods_by_id.find(mod_id);
    if (it == opened_mods_by_id.end()) {
        return {};
    }
    return opened_mods[it->second].manifest.mod_root_path;
}

// The reference points into opened_mods, or at a shared empty schema when the id is not opened.
const ConfigSchema& ModContext::get_mod_config_schema(const std::string& mod_id) const {
    auto it = opened_mods_by_id.find(mod_id);
    return it == opened_mods_by_id.end() ? empty_schema : opened_mods[it->second].manifest.config_schema;
}

const std::vector<char>& ModContext::get_mod_thumbnail(const std::string& mod_id) const {
    auto it = opened_mods_by_id.find(mod_id);
    return it == opened_mods_by_id.end() ? empty_bytes : opened_mods[it->second].thumbnail;
}

// content_type must be an id returned by register_content_type; it is not range-checked.
bool ModContext::is_content_runtime_toggleable(ModContentTypeId content_type) const {
    return content_types[content_type.value].allow_runtime_toggle;
}

// InvalidDependency when the mod does not declare dependency_id, NotFound when that mod is not
// loaded, WrongVersion when the loaded version is older than required; an equal or newer version
// is Met.
DependencyStatus ModContext::is_dependency_met(size_t mod_index, const std::string& dependency_id) const {
    const ModHandle& mod = opened_mods[mod_index];
    auto dep = mod.manifest.dependencies_by_id.find(dependency_id);
    if (dep == mod.manifest.dependencies_by_id.end()) {
        return DependencyStatus::InvalidDependency;
    }
    auto loaded = loaded_mods_by_id.find(dependency_id);
    if (loaded == loaded_mods_by_id.end()) {
        return DependencyStatus::NotFound;
    }
    const Version& have = opened_mods[loaded->second].manifest.version;
    const Version& need = mod.manifest.dependencies[dep->second].version;
    return have < need ? DependencyStatus::WrongVersion : DependencyStatus::Met;
}

// Set as the code content type's on_enabled in the constructor; records the mod's index in
// loaded_code_mods only if the mod is loaded.
void ModContext::on_code_mod_enabled(ModContext& context, const ModHandle& mod) {
    auto it = context.loaded_mods_by_id.find(mod.manifest.mod_id);
    if (it != context.loaded_mods_by_id.end()) {
        context.loaded_code_mods.push_back(it->second);
    }
}

} // namespace mivora::mods
