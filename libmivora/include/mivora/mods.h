// The mod loader: the one mod context of the process, the packages it opens, the mods it loads
// into console RAM at game start (code, exports, events, hooks, replacements), and the locked
// API through which the runtime and the front end reach it.
//
// Lock order: mod_context_mutex, then the context's opened-mods mutex, then its
// configuration-storage mutex. Every wrapper below takes mod_context_mutex; the context never
// takes it itself.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "mivora/heap.h"
#include "mivora/mivora.h"
#include "mivora/mod_errors.h"
#include "mivora/mod_manifest.h"
#include "mivora/patches.h"
#include "mivora/version.h"

#include "n64mivora/context.h"


namespace mivora::mods {

// A native function handed between mods, exports, callbacks and hooks.
using GenericFunction = std::variant<mivora_func_t*>;

// Extended exports receive the index of the mod that imported them.
using ExtendedExport = void (*)(uint8_t* rdram, mivora_context* ctx, size_t mod_index);

struct ModContentTypeId {
    uint64_t value = 0;
    friend bool operator==(const ModContentTypeId&, const ModContentTypeId&) = default;
};

class ModContext;
class ModHandle;
class ModCodeHandle;

// A generated entry point with the translated-function signature that calls a host function
// with one fixed extra argument (the importing mod's index, say). The code lives in its own
// executable page for as long as the object does.
class ShimFunction {
public:
    using Target = void (*)(uint8_t* rdram, mivora_context* ctx, uint64_t bound);
    ShimFunction(Target target, uint64_t bound);
    ~ShimFunction();
    ShimFunction(const ShimFunction&) = delete;
    ShimFunction& operator=(const ShimFunction&) = delete;
    // Null when the code page could not be made.
    mivora_func_t* get_func() const { return func_; }

private:
    void* page_ = nullptr;
    mivora_func_t* func_ = nullptr;
};

struct ModContentType {
    std::string content_filename; // top-level file whose presence marks this content
    bool allow_runtime_toggle = false;
    void (*on_enabled)(ModContext&, const ModHandle&) = nullptr;
    void (*on_disabled)(ModContext&, const ModHandle&) = nullptr;
    void (*on_reordered)(ModContext&) = nullptr;
};

struct ModContainerType {
    std::vector<ModContentTypeId> supported_content_types; // empty: every content type
    bool requires_manifest = true;
};

struct ModOpenErrorDetails {
    std::filesystem::path mod_path;
    ModOpenError error = ModOpenError::Good;
    std::string error_param;
};

// A description of one opened mod for front ends and error reports.
struct ModDetails {
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    Version version;
    std::vector<std::string> authors;
    std::vector<Dependency> dependencies;
    bool runtime_toggleable = false;
    bool enabled_by_default = true;
};

// A hooked point of a game function: its section (by ROM address), its address, and whether
// the hook runs at the return instead of the entry.
struct HookDefinition {
    uint32_t section_rom = 0;
    uint32_t function_vram = 0;
    bool at_return = false;
    friend bool operator==(const HookDefinition&, const HookDefinition&) = default;
};
struct HookDefinitionHash {
    size_t operator()(const HookDefinition& d) const noexcept {
        return std::hash<uint64_t>()((static_cast<uint64_t>(d.section_rom) << 32) ^ d.function_vram ^
                                     (d.at_return ? 0x9E3779B97F4A7C15ull : 0));
    }
};

// The bytes a replacement jump overwrote at the start of a native game function.
inline constexpr size_t kPatchSize = 16;
struct PatchData {
    std::array<uint8_t, kPatchSize> replaced_bytes{};
    std::string mod_id;
};

// Requests to the settings-writing thread.
struct ModConfigQueueSaveMod {
    std::string mod_id;
};
struct ModConfigQueueSave {};
struct ModConfigQueueEnd {};
using ModConfigQueueEntry = std::variant<ModConfigQueueSaveMod, ModConfigQueueSave, ModConfigQueueEnd>;

// A multi-producer, single-consumer queue with an untimed and a monotonic timed wait.
class ModConfigQueue {
public:
    void enqueue(ModConfigQueueEntry entry);
    ModConfigQueueEntry wait_dequeue();
    // False when nothing arrived within `timeout` (measured on the monotonic clock).
    bool wait_dequeue_timed(ModConfigQueueEntry& out, std::chrono::steady_clock::duration timeout);

private:
    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<ModConfigQueueEntry> entries_;
};

// The game being started, as far as loading mods needs it.
struct ModLoadGame {
    std::string mod_game_id;
    bool has_compressed_code = false;
    std::function<std::vector<uint8_t>(std::span<const uint8_t>)> rom_decompressor;
};

// An opened shared library (an offline mod's code or a mod's native library).
struct DynamicLibrary {
    void* handle = nullptr;
    int32_t api_version = -1; // the library's "mivora_api_version", -1 when it has none

    explicit DynamicLibrary(const std::filesystem::path& path);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    void* get_symbol(const char* name) const;
};

// The record of one opened mod.
class ModHandle {
public:
    ModManifest manifest;
    ConfigStorage config_storage;
    std::unique_ptr<ModCodeHandle> code_handle;
    std::unique_ptr<N64Mivora::Context> translation_context;
    std::vector<uint32_t> section_load_addresses;
    std::vector<ModContentTypeId> content_types;
    std::vector<char> thumbnail;
    std::unordered_map<std::string, size_t> exports_by_name;
    std::unordered_map<std::string, mivora_func_t*> native_library_exports;
    std::unordered_map<std::string, size_t> events_by_name;
    std::vector<std::unique_ptr<DynamicLibrary>> native_library_handles;
    std::vector<size_t> game_indices;
    bool runtime_toggleable = true;

    ModHandle(const ModContext& context, ModManifest&& manifest, ConfigStorage&& config_storage,
              std::vector<size_t>&& game_indices, std::vector<ModContentTypeId>&& content_types,
              std::vector<char>&& thumbnail);
    ModHandle(ModHandle&&) noexcept;
    ModHandle& operator=(ModHandle&&) noexcept;
    ~ModHandle();

    bool get_export_function(const std::string& name, GenericFunction& out) const;
    bool get_global_event_index(const std::string& name, size_t& out) const;
    void populate_exports();
    void populate_events();
    size_t num_exports() const;
    size_t num_events() const;
    CodeModLoadError load_native_library(const NativeLibraryManifest& library, std::string& error_param);
};

class ModContext {
public:
    ModContext();
    ~ModContext();
    ModContext(const ModContext&) = delete;
    ModContext& operator=(const ModContext&) = delete;

    // Registries.
    ModContentTypeId register_content_type(const ModContentType& type);
    bool register_container_type(const std::string& extension, const std::vector<ModContentTypeId>& supported,
                                 bool requires_manifest);
    void register_game(const std::string& mod_game_id);
    void register_embedded_mod(const std::string& mod_id, std::span<const uint8_t> bytes);
    void set_mods_config_path(const std::filesystem::path& path);
    void set_mod_config_directory(const std::filesystem::path& path);

    // Opening packages.
    std::vector<ModOpenErrorDetails> scan_mod_folder(const std::filesystem::path& mod_folder);
    ModOpenError open_mod_from_path(const std::filesystem::path& mod_path, std::string& error_param,
                                    const std::vector<ModContentTypeId>& supported, bool requires_manifest);
    ModOpenError open_mod_from_memory(std::span<const uint8_t> bytes, std::string& error_param,
                                      const std::vector<ModContentTypeId>& supported, bool requires_manifest);
    ModOpenError open_mod_from_manifest(ModManifest& manifest, std::string& error_param,
                                        const std::vector<ModContentTypeId>& supported, bool requires_manifest);
    void add_opened_mod(ModManifest&& manifest, ConfigStorage&& config_storage, std::vector<size_t>&& game_indices,
                        std::vector<ModContentTypeId>&& content_types, std::vector<char>&& thumbnail);
    void close_mods();

    // Enabled mods and order.
    void load_mods_config();
    void enable_mod(const std::string& mod_id, bool enabled, bool trigger_save);
    // Moves the mod to `index` among the mods of `mod_game_id` (all mods when empty). A game id
    // the mod does not support is refused, so no mod is ever listed twice.
    void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, size_t index);
    void rebuild_mod_order_lookup();
    size_t get_mod_order_index(size_t mod_index) const;
    size_t get_mod_order_index(const std::string& mod_id) const;
    bool is_mod_enabled(const std::string& mod_id) const;
    bool is_mod_auto_enabled(const std::string& mod_id) const;
    std::optional<ModDetails> get_details_for_mod(const std::string& mod_id) const;
    std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id) const;

    // Queries (the caller holds mod_context_mutex).
    size_t num_opened_mods() const;
    // The record of an opened mod (index below num_opened_mods()).
    ModHandle& get_opened_mod(size_t index) { return opened_mods[index]; }
    std::string get_mod_id(size_t index) const;
    std::string get_mod_display_name(size_t index) const;
    Version get_mod_version(size_t index) const;
    std::filesystem::path get_mod_path(size_t index) const;
    std::pair<std::string, std::string> get_mod_import_info(size_t index, size_t import_index) const;
    std::string get_mod_id_from_filename(const std::filesystem::path& file_name) const;
    std::filesystem::path get_mod_filename(const std::string& mod_id) const;
    const ConfigSchema& get_mod_config_schema(const std::string& mod_id) const;
    const std::vector<char>& get_mod_thumbnail(const std::string& mod_id) const;
    bool is_content_runtime_toggleable(ModContentTypeId content_type) const;
    DependencyStatus is_dependency_met(size_t mod_index, const std::string& dependency_id) const;

    // Settings.
    ConfigValueVariant get_mod_config_value(size_t mod_index, const std::string& option_id) const;
    ConfigValueVariant get_mod_config_value(const std::string& mod_id, const std::string& option_id) const;
    void set_mod_config_value(size_t mod_index, const std::string& option_id, const ConfigValueVariant& value);
    void set_mod_config_value(const std::string& mod_id, const std::string& option_id, const ConfigValueVariant& value);

    // Loading at game start. `ram_used` receives the bytes the placed code mods occupy from
    // `load_address`. An empty result means success. Loading while mods are loaded reports an
    // error and changes nothing.
    std::vector<ModLoadErrorDetails> load_mods(const ModLoadGame& game, uint8_t* rdram, int32_t load_address,
                                               uint32_t& ram_used);
    // The runtime's game entry (any record with mod_game_id, has_compressed_code and
    // rom_decompressor).
    template <typename GameEntryT>
    std::vector<ModLoadErrorDetails> load_mods(const GameEntryT& game, uint8_t* rdram, int32_t load_address,
                                               uint32_t& ram_used) {
        ModLoadGame info;
        info.mod_game_id = game.mod_game_id;
        info.has_compressed_code = game.has_compressed_code;
        if (game.rom_decompressor) {
            auto decompressor = game.rom_decompressor;
            info.rom_decompressor = [decompressor](std::span<const uint8_t> rom) {
                auto bytes = decompressor(rom);
                return std::vector<uint8_t>(bytes.begin(), bytes.end());
            };
        }
        return load_mods(info, rdram, load_address, ram_used);
    }
    // Restores every patched game function and forgets the loaded state.
    void unload_mods();
    bool mods_loaded() const { return active_game != kNoGame; }

    static void on_code_mod_enabled(ModContext& context, const ModHandle& mod);
    void dirty_mod_configuration_thread_process();

    static constexpr size_t kNoGame = static_cast<size_t>(-1);

    // load_mods without its guard against running out of memory.
    std::vector<ModLoadErrorDetails> load_mods_unguarded(const ModLoadGame& game, uint8_t* rdram, int32_t load_address,
                                                         uint32_t& ram_used);
    // The steps of load_mods, in the order it runs them.
    ModLoadError load_mod(ModHandle& mod, std::string& error_param);
    void check_dependencies(ModHandle& mod, std::vector<std::pair<ModLoadError, std::string>>& errors);
    CodeModLoadError init_mod_code(uint8_t* rdram, const std::unordered_map<uint32_t, uint16_t>& sections_by_rom,
                                   ModHandle& mod, int32_t load_address, bool hooks_available, uint32_t& ram_used,
                                   std::string& error_param);
    CodeModLoadError load_mod_code(uint8_t* rdram, ModHandle& mod, uint32_t base_event_index, std::string& error_param);
    CodeModLoadError resolve_code_dependencies(
        ModHandle& mod, size_t mod_index,
        const std::unordered_map<mivora_func_t*, overlays::BasePatchedFunction>& base_patched_funcs,
        std::string& error_param);
    std::vector<ModLoadErrorDetails> regenerate_with_hooks(
        const std::vector<std::pair<HookDefinition, size_t>>& sorted_hooks,
        const std::unordered_map<uint32_t, uint16_t>& sections_by_rom,
        const std::unordered_map<mivora_func_t*, overlays::BasePatchedFunction>& base_patched_funcs,
        std::span<const uint8_t> code);
    CodeModLoadError apply_replacements(ModHandle& mod, const std::unordered_map<mivora_func_t*, overlays::BasePatchedFunction>& base_patched_funcs,
                                        std::string& error_param);
    void restore_hook_patches();

private:
    friend class ModHandle;

    std::vector<ModContentType> content_types;
    std::unordered_map<std::string, ModContainerType> container_types;
    std::unordered_map<std::string, size_t> mod_game_ids;
    std::vector<std::pair<std::string, std::span<const uint8_t>>> embedded_mod_bytes; // in registration order
    std::vector<ModHandle> opened_mods;
    std::unordered_map<std::string, size_t> opened_mods_by_id;
    std::unordered_map<std::string, size_t> opened_mods_by_filename;
    std::vector<size_t> opened_mods_order;
    std::vector<size_t> mod_order_lookup;
    mutable std::mutex opened_mods_mutex;
    std::unordered_set<std::string> mod_ids;
    std::unordered_set<std::string> enabled_mods;
    std::unordered_set<std::string> auto_enabled_mods;
    std::unordered_map<mivora_func_t*, PatchData> patched_funcs;
    // Game functions sent to their hook-carrying translation; restored when a load fails so no
    // function jumps into code a failed load released.
    std::unordered_map<mivora_func_t*, std::array<uint8_t, kPatchSize>> hook_patched_funcs;
    std::unordered_map<std::string, size_t> loaded_mods_by_id;
    std::unique_ptr<std::thread> mod_configuration_thread;
    ModConfigQueue mod_configuration_thread_queue;
    std::filesystem::path mods_config_path;
    std::filesystem::path mod_config_directory;
    mutable std::mutex mod_config_storage_mutex;
    std::string project_version_text = "-1.-1.-1"; // guarded by mod_config_storage_mutex
    std::vector<size_t> loaded_code_mods;
    std::unique_ptr<ModCodeHandle> regenerated_code_handle;
    std::unique_ptr<ModCodeHandle> regenerated_patch_code_handle;
    std::unordered_map<HookDefinition, size_t, HookDefinitionHash> hook_slots;
    std::vector<bool> processed_hook_slots;
    std::vector<std::unique_ptr<ShimFunction>> shim_functions;
    ConfigSchema empty_schema;
    std::vector<char> empty_bytes;
    size_t num_events = 0;
    ModContentTypeId code_content_type_id;
    ModContentTypeId rom_patch_content_type_id;
    size_t active_game = kNoGame;
    // Set while a load_mods call runs, so a nested or repeated call is refused.
    bool loading = false;
    // Where mod code may live: from the load address of the running load_mods call to the end
    // of the console RAM window. A fixed-address section must lie inside it.
    uint32_t mod_region_start = 0x81000000u;
};

// Mod events: callbacks run in load order; every callback starts from the caller's registers.
extern "C" void mivora_trigger_event(uint8_t* rdram, mivora_context* ctx, uint32_t event_index);
void setup_events(size_t count);
void reset_events();
void register_event_callback(size_t event_index, size_t mod_index, GenericFunction func);
void finish_event_setup(const ModContext& context);
size_t num_event_entries();

// Hooks: run_hook calls every hook of a slot (entry hooks in load order, return hooks in
// reverse) with the hooked function's registers as they were at that point.
void run_hook(uint8_t* rdram, mivora_context* ctx, size_t slot);
void setup_hooks(size_t count);
void reset_hooks();
void register_hook(size_t slot, size_t mod_index, GenericFunction func);
void set_hook_type(size_t slot, bool at_return);
void finish_hook_setup(const ModContext& context);
size_t num_hook_slots();
void register_hook_exports();

// Replacement and protection of native game functions.
bool patch_func(mivora_func_t* target, GenericFunction replacement);
bool unpatch_func(mivora_func_t* target, const std::array<uint8_t, kPatchSize>& saved);
std::array<uint8_t, kPatchSize> read_function_start(mivora_func_t* target);
void protect_game_function(uint32_t vram);
bool is_game_function_protected(uint32_t vram);
// Whether a protected game function starts in [start, end).
bool any_game_function_protected_in(uint32_t start, uint64_t end);

// Ends the process with the unmet-optional-dependency message (bound value: import index in
// the high 32 bits, mod index in the low).
[[noreturn]] void unmet_dependency_handler(uint8_t* rdram, mivora_context* ctx, uint64_t bound_value);

// The process's one context and its lock.
extern std::unique_ptr<ModContext> mod_context;
extern std::mutex mod_context_mutex;

// Profile paths and start-up. The mod base folder is the profile folder when one is set, else
// the runtime's configuration folder.
void configure_profile_paths(const std::filesystem::path& profile_path, const std::filesystem::path& profile_saves);
std::filesystem::path profile_save_directory();
std::filesystem::path get_mods_directory();
void initialize_mods();
void scan_mods();
// The version mods are checked against when the runtime's start has not stored one (tools and
// tests that load mods without starting the runtime).
void override_project_version(const Version& version);

// Locked wrappers.
void register_embedded_mod(const std::string& mod_id, std::span<const uint8_t> bytes);
void close_mods();
ModContentTypeId register_mod_content_type(const ModContentType& type);
bool register_mod_container_type(const std::string& extension, const std::vector<ModContentTypeId>& supported,
                                 bool requires_manifest);
std::string get_mod_display_name(size_t mod_index);
std::filesystem::path get_mod_path(size_t mod_index);
std::pair<std::string, std::string> get_mod_import_info(size_t mod_index, size_t import_index);
DependencyStatus is_dependency_met(size_t mod_index, const std::string& dependency_id);
void enable_mod(const std::string& mod_id, bool enabled);
bool is_mod_enabled(const std::string& mod_id);
bool is_mod_auto_enabled(const std::string& mod_id);
ConfigSchema get_mod_config_schema(const std::string& mod_id);
std::vector<char> get_mod_thumbnail(const std::string& mod_id);
void set_mod_config_value(size_t mod_index, const std::string& option_id, const ConfigValueVariant& value);
void set_mod_config_value(const std::string& mod_id, const std::string& option_id, const ConfigValueVariant& value);
ConfigValueVariant get_mod_config_value(size_t mod_index, const std::string& option_id);
ConfigValueVariant get_mod_config_value(const std::string& mod_id, const std::string& option_id);
std::string get_mod_id_from_filename(const std::filesystem::path& file_name);
std::filesystem::path get_mod_filename(const std::string& mod_id);
size_t get_mod_order_index(const std::string& mod_id);
size_t get_mod_order_index(size_t mod_index);
std::optional<ModDetails> get_details_for_mod(const std::string& mod_id);
std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id);
Version get_mod_version(size_t mod_index);
std::string get_mod_id(size_t mod_index);
void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, size_t index);

// Registers the settings, version, path, save and dependency exports.
void register_config_exports();

// The report the runtime shows for a failed load: "Error loading mods:\n\n" then one line per
// error. Takes mod_context_mutex for each name lookup.
std::string describe_load_errors(const std::vector<ModLoadErrorDetails>& errors);

} // namespace mivora::mods
