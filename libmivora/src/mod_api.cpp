// The public mods API: profile paths, start-up (folders and the scan) and one locked wrapper
// per context operation.
#include <cstdio>

#include "mivora/mods.h"
#include "mod_config_private.h"
#include "mod_runtime_links.h"
#include "n64mivora/live_generator.h"
#include "tessaline/error_handling.h"

namespace mivora::mods {
namespace {

// Set once by the front end before the runtime starts; read afterwards without a lock.
std::filesystem::path mod_profile_path;
std::filesystem::path mod_profile_saves;

std::filesystem::path runtime_config_path() {
    if (&mivora::get_config_path == nullptr) {
        return {};
    }
    return mivora::get_config_path();
}

// The profile path wins whenever it is set; otherwise the runtime's config path is used, and that
// is empty when get_config_path is not linked in.
std::filesystem::path mod_base_directory() {
    return mod_profile_path.empty() ? runtime_config_path() : mod_profile_path;
}

} // namespace

namespace {
// Never destroyed: the settings thread may still ask while other globals are being destroyed.
const Version* project_version_override = nullptr;
} // namespace

void override_project_version(const Version& version) { project_version_override = new Version(version); }

// Precedence: the override, then the runtime's get_project_version if it is linked in, then a
// default-constructed Version. `unknown` is kept on the heap and never deleted, for the same
// reason the override is.
const Version& get_project_version_for_mods() {
    static const Version* const unknown = new Version();
    if (project_version_override != nullptr) {
        return *project_version_override;
    }
    return &mivora::get_project_version == nullptr ? *unknown : mivora::get_project_version();
}

void fatal_mod_error(const char* text) {
    tessaline::error_handling::fatal(text);
}

// Stores both paths without a lock. The readers above rely on this happening before
// initialize_mods, scan_mods or any settings write.
void configure_profile_paths(const std::filesystem::path& profile_path, const std::filesystem::path& profile_saves) {
    mod_profile_path = profile_path;
    mod_profile_saves = profile_saves;
}

// With no saves path set and a config path of /cfg, this gives /cfg/saves. When get_config_path is
// not linked in, it gives the relative path "saves".
std::filesystem::path profile_save_directory() {
    return mod_profile_saves.empty() ? runtime_config_path() / "saves" : mod_profile_saves;
}

// The mods folder is always "mods" under the base directory, for example <profile>/mods.
std::filesystem::path get_mods_directory() { return mod_base_directory() / "mods"; }

// The live generator is initialised before any folder or path work. A folder that cannot be
// created is only reported on stderr, and start-up goes on. The same error_code is reused, which
// is fine because each create_directories call clears it on success.
void initialize_mods() {
    N64Mivora::live_mivorailer_init();
    const std::filesystem::path base = mod_base_directory();
    std::error_code ec;
    std::filesystem::create_directories(base / "mods", ec);
    if (ec) {
        std::fprintf(stderr, "Failed to create %s: %s\n", (base / "mods").string().c_str(), ec.message().c_str());
    }
    std::filesystem::create_directories(base / "mod_config", ec);
    if (ec) {
        std::fprintf(stderr, "Failed to create %s: %s\n", (base / "mod_config").string().c_str(), ec.message().c_str());
    }
    // The context's paths are set even when creating the folders failed, so later reads or writes
    // under them may fail on their own.
    mod_context->set_mods_config_path(base / "mods.json");
    mod_context->set_mod_config_directory(base / "mod_config");
}

// mod_context_mutex is held only for the folder scan. The open errors are printed after the lock
// is released, and the mods config is loaded last.
void scan_mods() {
    std::vector<ModOpenErrorDetails> errors;
    {
        std::lock_guard lock(mod_context_mutex);
        errors = mod_context->scan_mod_folder(get_mods_directory());
    }
    for (const ModOpenErrorDetails& error : errors) {
        std::printf("Error opening mod %s: %s (%s)\n", error.mod_path.string().c_str(), error_to_string(error.error).c_str(),
                    error.error_param.c_str());
    }
    mod_context->load_mods_config();
}

// Calls get_details_for_mod once per error, and that call takes mod_context_mutex itself. For an
// error on mod "foo" whose display name is "Foo" and whose param is "x", it appends "Foo: <error
// text> (x)" and a newline. The parenthesised part is left out when the param is empty, and the
// raw mod id is used when the mod has no details.
std::string describe_load_errors(const std::vector<ModLoadErrorDetails>& errors) {
    std::string text = "Error loading mods:\n\n";
    for (const ModLoadErrorDetails& error : errors) {
        std::optional<ModDetails> details = get_details_for_mod(error.mod_id);
        text += details ? details->display_name : error.mod_id;
        text += ": ";
        text += error_to_string(error.error);
        if (!error.error_param.empty()) {
            text += " (" + error.error_param + ")";
        }
        text += "\n";
    }
    return text;
}

// ---- locked wrappers --------------------------------------------------------------------------

void register_embedded_mod(const std::string& mod_id, std::span<const uint8_t> bytes) {
    // Each wrapper below holds mod_context_mutex for exactly one context call and returns its
    // result by value.
    std::lock_guard lock(mod_context_mutex);
    mod_context->register_embedded_mod(mod_id, bytes);
}

void close_mods() {
    std::lock_guard lock(mod_context_mutex);
    mod_context->close_mods();
}

ModContentTypeId register_mod_content_type(const ModContentType& type) {
    std::lock_guard lock(mod_context_mutex);
    return mod_context->register_content_type(type);
}

bool register_mod_container_type(const std::string& extension, const std::vector<ModContentTypeId>& supported,
                                 bool requires_manifest) {
    std::lock_guard lock(mod_context_mutex);
    return mod_context->register_container_type(extension, supported, requires_manifest);
}

std::string get_mod_display_name(size_t mod_index) {
    std::lock_guard lock(mod_context_mutex);
    return mod_context->get_mod_display_name(mod_index);
}

std::filesystem::path get_mod_path(size_t mod_index) {
    std::lock_guard lock(mod_context_mutex);
    return mod_context->get_mod_path(mod_index);
}

std::pair<std::string, std::string> get_mod_import_info(size_t mod_index, size_t import_index) {
    std::lock_guard lock(mod_context_mutex);
    return mod_context->get_mod_import_info(mod_index, import_index);
}

DependencyStatus is_dependency_met(size_t mod_index, const std::string& dependency_id) {
    std::lock_guard lock(mod_context_mutex);
    return mod_context->is_dependency_met(mod_index, dependency_id);
}

void enable_mod(const std::string& mod_id, bool enabled) {
    std::lock_guard lock(mod_context_mutex);
    mod_context->enable_mod(mod_id, enabled, true);
}

bool is_mod_enabled(const std::string& mod_id) {
    std::lock_guard lock(mod_context_mutex);
    return mod_context->is_mod_enabled(mod_id);
}

bool is_mod_auto_enabled(const std::string& mod_id) {
    std::lock_guard lock(mod_context_mutex);
    return mod_context->is_mod_auto_enabled(mod_id);
}

ConfigSchema get_mod_config_schema(const std::string& mod_id) {
    std::lock_guard lock(mod_context_mutex);
    return mod_context->get_mod_config_schema(mod_id);
}

std::vector<char> get_mod_thumbnail(const std::string& mod_id) {
    std::lock_guard lock(mod_context_mutex);
    return mod_context->get_mod_thumbnail(mod_id);
}

void set_mod_config_value(size_t mod_index, const std::string& option_id, const ConfigValueVariant& value) {
    std::lock_guard lock(mod_context_mutex);
    mod_context->set_mod_config_value(mod_index, option_id, value);
}

void set_mod_config_value(const std::string& mod_id, const std::string& option_id, const ConfigValueVariant& value) {
    std::lock_guard lock(mod_context_mutex);
    mod_context->set_mod_config_value(mod_id, option_id, value);
}

ConfigValueVariant get_mod_config_value(size_t mod_index, const std::string& option_id) {
    std::lock_guard lock(mod_context_mutex);
    return mod_context->get_mod_config_value(mod_index, option_id);
}

ConfigValueVariant get_mod_config_value(const std::string& mod_id, const std::string& option_id) {
    std::lock_guard lock(mod_context_mutex);
    return mod_context->get_mod_config_value(mod_id, option_id);
}

std::string get_mod_id_from_filename(const std::filesystem::path& file_name) {
    std::lock_guard lock(mod_context_mutex);
    return mod_context->get_mod_id_from_filename(file_name);
}

std::filesystem::path get_mod_filename(const std::string& mod_id) {
    std::lock_guard lock(mod_context_mutex);
    return mod_context->get_mod_filename(mod_id);
}

size_t get_mod_order_index(const std::string& mod_id) {
    std::lock_guard lock(mod_context_mutex);
    return mod_context->get_mod_order_index(mod_id);
}

size_t get_mod_order_index(size_t mod_index) {
    std::lock_guard lock(mod_context_mutex);
    return mod_context->get_mod_order_index(mod_index);
}

// Also used by describe_load_errors, which takes this lock once per error.
std::optional<ModDetails> get_details_for_mod(const std::string& mod_id) {
    std::lock_guard lock(mod_context_mutex);
    return mod_context->get_details_for_mod(mod_id);
}

std::vector<ModDetails> get_all_mod_details(const std::string& mod_game_id) {
    std::lock_guard lock(mod_context_mutex);
    return mod_context->get_all_mod_details(mod_game_id);
}

Version get_mod_version(size_t mod_index) {
    std::lock_guard lock(mod_context_mutex);
    return mod_context->get_mod_version(mod_index);
}

std::string get_mod_id(size_t mod_index) {
    std::lock_guard lock(mod_context_mutex);
    return mod_context->get_mod_id(mod_index);
}

void set_mod_index(const std::string& mod_game_id, const std::string& mod_id, size_t index) {
    std::lock_guard lock(mod_context_mutex);
    mod_context->set_mod_index(mod_game_id, mod_id, index);
}

} // namespace mivora::mods
