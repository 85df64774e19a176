// Mod configuration options: reading them from the manifest, the per-mod settings files,
// reading and setting values, and the thread that writes settings after a quiet second.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

#include "mivora/files.h"
#include "mivora/mods.h"
#include "mod_config_private.h"

namespace mivora::mods {
namespace {

using json = nlohmann::json;

// Type names must match exactly and are case-sensitive. Any other name is rejected as an incorrect
// type.
const std::unordered_map<std::string, ConfigOptionType> config_option_map = {
    {"Enum", ConfigOptionType::Enum},
    {"Number", ConfigOptionType::Number},
    {"String", ConfigOptionType::String},
};

// A missing required key reports MissingConfigSchemaField with the key as the param. A missing
// optional key leaves `out` unchanged. A present key that is not a string is
// IncorrectConfigSchemaType.
ModOpenError schema_string(const json& option, const char* key, std::string& out, bool required,
                           std::string& error_param) {
    auto it = option.find(key);
    if (it == option.end()) {
        if (required) {
            error_param = key;
            return ModOpenError::MissingConfigSchemaField;
        }
        return ModOpenError::Good;
    }
    if (!it->is_string()) {
        error_param = key;
        return ModOpenError::IncorrectConfigSchemaType;
    }
    out = it->get<std::string>();
    return ModOpenError::Good;
}

// A missing key leaves `out` at its prior value, which is the option struct's default. Any JSON
// number, integer or float, is read as a double.
ModOpenError schema_number(const json& option, const char* key, double& out, std::string& error_param) {
    auto it = option.find(key);
    if (it == option.end()) {
        return ModOpenError::Good;
    }
    if (!it->is_number()) {
        error_param = key;
        return ModOpenError::IncorrectConfigSchemaType;
    }
    out = it->get<double>();
    return ModOpenError::Good;
}

// A mod id names its settings file; it must stay a plain file name inside the folder.
bool settings_file_for(const std::filesystem::path& directory, const std::string& mod_id, std::filesystem::path& out) {
    // Only a bare file name is accepted. "my_mod" gives <directory>/my_mod.json, while "", ".",
    // "..", and ids containing a slash, backslash or NUL are refused.
    if (mod_id.empty() || mod_id == "." || mod_id == ".." || mod_id.find('/') != std::string::npos ||
        mod_id.find('\\') != std::string::npos || mod_id.find('\0') != std::string::npos) {
        return false;
    }
    out = directory / (mod_id + ".json");
    return true;
}

// Reads in 16 KiB chunks; the gcount test keeps the final partial chunk. Input past
// kMaxSettingsFileSize, a stream that failed to open and text that does not parse all give a
// discarded value, because exceptions are turned off for the parse.
json parse_bounded_file(std::ifstream& stream) {
    if (!stream.is_open()) {
        return json(json::value_t::discarded);
    }
    std::string text;
    char buffer[16384];
    while (stream.read(buffer, sizeof(buffer)) || stream.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(stream.gcount()));
        if (text.size() > kMaxSettingsFileSize) {
            return json(json::value_t::discarded);
        }
    }
    return json::parse(text, nullptr, false);
}

} // namespace

// The backup is read only when the primary file is missing, too large or does not parse. Valid
// JSON of any type is returned, so callers check its shape themselves.
json read_json_with_backup(const std::filesystem::path& path) {
    std::ifstream primary(path, std::ios::binary);
    json value = parse_bounded_file(primary);
    if (!value.is_discarded()) {
        return value;
    }
    std::ifstream backup = open_input_backup_file(path, std::ios::binary);
    return parse_bounded_file(backup);
}

// Written with four-space indentation.
bool write_json_with_backup(const std::filesystem::path& path, const json& value) {
    return write_file_with_backup(path, value.dump(4));
}

// Fields are checked in order (id, name, description, type, then the type-specific keys), and the
// first failure is returned with the field's name as the param. A value that is not an object is
// reported as missing "id".
ModOpenError parse_manifest_config_schema_option(const json& option, ModManifest& manifest, std::string& error_param) {
    if (!option.is_object() || !option.contains("id")) {
        error_param = "id";
        return ModOpenError::MissingConfigSchemaField;
    }
    ConfigOption out;
    if (ModOpenError e = schema_string(option, "id", out.id, true, error_param); e != ModOpenError::Good) return e;
    if (ModOpenError e = schema_string(option, "name", out.name, true, error_param); e != ModOpenError::Good) return e;
    if (ModOpenError e = schema_string(option, "description", out.description, false, error_param); e != ModOpenError::Good) return e;

    auto type_it = option.find("type");
    if (type_it == option.end()) {
        error_param = "type";
        return ModOpenError::MissingConfigSchemaField;
    }
    // A type that is not a string is treated like an unknown type name.
    auto type_name = type_it->is_string() ? config_option_map.find(type_it->get<std::string>()) : config_option_map.end();
    if (type_name == config_option_map.end()) {
        error_param = "type";
        return ModOpenError::IncorrectConfigSchemaType;
    }
    out.type = type_name->second;

    switch (out.type) {
    case ConfigOptionType::Number: {
        ConfigOptionNumber number;
        if (ModOpenError e = schema_number(option, "min", number.min, error_param); e != ModOpenError::Good) return e;
        if (ModOpenError e = schema_number(option, "max", number.max, error_param); e != ModOpenError::Good) return e;
        if (ModOpenError e = schema_number(option, "step", number.step, error_param); e != ModOpenError::Good) return e;
        double precision = 0.0;
        if (ModOpenError e = schema_number(option, "precision", precision, error_param); e != ModOpenError::Good) return e;
        // Truncated toward zero and kept inside the 32-bit range (NaN reads as 0).
        number.precision = std::isnan(precision) ? 0
                           : precision >= 2147483647.0 ? 2147483647
                           : precision <= -2147483648.0 ? static_cast<int32_t>(-2147483647 - 1)
                                                        : static_cast<int32_t>(precision);
        // "percent" is optional but must be a boolean when present.
        if (auto it = option.find("percent"); it != option.end()) {
            if (!it->is_boolean()) {
                error_param = "percent";
                return ModOpenError::IncorrectConfigSchemaType;
            }
            number.percent = it->get<bool>();
        }
        if (ModOpenError e = schema_number(option, "default", number.default_value, error_param); e != ModOpenError::Good) return e;
        out.variant = number;
        break;
    }
    // "options" is optional. A default must equal one of the options exactly, and it is stored as
    // that option's index: with options ["Low","High"], "High" gives 1. A default given with no
    // options fails as InvalidConfigSchemaDefault.
    case ConfigOptionType::Enum: {
        ConfigOptionEnum choices;
        if (auto it = option.find("options"); it != option.end()) {
            if (!it->is_array()) {
                error_param = "options";
                return ModOpenError::IncorrectConfigSchemaType;
            }
            for (const json& element : *it) {
                if (!element.is_string()) {
                    error_param = "options";
                    return ModOpenError::IncorrectConfigSchemaType;
                }
                choices.options.push_back(element.get<std::string>());
            }
        }
        if (auto it = option.find("default"); it != option.end()) {
            if (!it->is_string()) {
                error_param = "default";
                return ModOpenError::IncorrectConfigSchemaType;
            }
            const std::string wanted = it->get<std::string>();
            auto found = std::find(choices.options.begin(), choices.options.end(), wanted);
            if (found == choices.options.end()) {
                error_param = "default";
                return ModOpenError::InvalidConfigSchemaDefault;
            }
            choices.default_value = static_cast<uint32_t>(found - choices.options.begin());
        }
        out.variant = std::move(choices);
        break;
    }
    case ConfigOptionType::String: {
        ConfigOptionString text;
        if (auto it = option.find("default"); it != option.end()) {
            if (!it->is_string()) {
                error_param = "default";
                return ModOpenError::IncorrectConfigSchemaType;
            }
            text.default_value = it->get<std::string>();
        }
        out.variant = std::move(text);
        break;
    }
    // The type map never yields None, so this case is not reached from parsing.
    case ConfigOptionType::None:
        break;
    }

    // For a duplicate id, emplace keeps the first option's index; the later option is still
    // appended to the list but cannot be found by id.
    ConfigSchema& schema = manifest.config_schema;
    schema.options_by_id.emplace(out.id, schema.options.size());
    schema.options.push_back(std::move(out));
    return ModOpenError::Good;
}

// Returns false when the file cannot be read, is not an object, names a different mod_id, or has
// no "storage" object. Only ids in the schema are read. Entries of the wrong type, and enum names
// that are not options, are skipped. Enum names are stored as indices. Values already in storage
// stay unless they are overwritten.
bool parse_mod_config_storage(const std::filesystem::path& file, const std::string& mod_id, ConfigStorage& storage,
                              const ConfigSchema& schema) {
    const json root = read_json_with_backup(file);
    if (root.is_discarded() || !root.is_object()) {
        return false;
    }
    auto id = root.find("mod_id");
    if (id == root.end() || !id->is_string() || id->get<std::string>() != mod_id) {
        return false;
    }
    auto values = root.find("storage");
    if (values == root.end() || !values->is_object()) {
        return false;
    }
    for (const ConfigOption& option : schema.options) {
        auto value = values->find(option.id);
        if (value == values->end()) {
            continue;
        }
        switch (option.type) {
        case ConfigOptionType::Number:
            if (value->is_number()) {
                storage.value_map[option.id] = value->get<double>();
            }
            break;
        case ConfigOptionType::String:
            if (value->is_string()) {
                storage.value_map[option.id] = value->get<std::string>();
            }
            break;
        case ConfigOptionType::Enum:
            if (value->is_string()) {
                const auto& choices = std::get<ConfigOptionEnum>(option.variant).options;
                auto found = std::find(choices.begin(), choices.end(), value->get<std::string>());
                if (found != choices.end()) {
                    storage.value_map[option.id] = static_cast<uint32_t>(found - choices.begin());
                }
            }
            break;
        case ConfigOptionType::None:
            break;
        }
    }
    return true;
}

namespace {

// Writes only values whose id is in the schema and whose alternative matches the option's type.
// Enums are written by name, and an index past the option list is skipped.
bool write_mod_config_storage(const std::filesystem::path& file, const std::string& mod_id, const Version& mod_version,
                              const std::string& runtime_version, const ConfigStorage& storage, const ConfigSchema& schema) {
    json root = json::object();
    root["mod_id"] = mod_id;
    root["mod_version"] = mod_version.to_string();
    root["mivora_version"] = runtime_version;
    json& values = root["storage"]; // stays null until the first value
    for (const auto& [option_id, value] : storage.value_map) {
        auto index = schema.options_by_id.find(option_id);
        if (index == schema.options_by_id.end()) {
            continue;
        }
        const ConfigOption& option = schema.options[index->second];
        switch (option.type) {
        case ConfigOptionType::Number:
            if (const double* number = std::get_if<double>(&value)) {
                values[option_id] = *number;
            }
            break;
        case ConfigOptionType::String:
            if (const std::string* text = std::get_if<std::string>(&value)) {
                values[option_id] = *text;
            }
            break;
        case ConfigOptionType::Enum:
            if (const uint32_t* choice = std::get_if<uint32_t>(&value)) {
                const auto& choices = std::get<ConfigOptionEnum>(option.variant).options;
                if (*choice < choices.size()) {
                    values[option_id] = choices[*choice];
                }
            }
            break;
        case ConfigOptionType::None:
            break;
        }
    }
    return write_json_with_backup(file, root);
}

} // namespace

// Uses the current project version, unlike the settings thread, which uses the copy taken in
// set_mod_config_value.
bool save_mod_config_storage(const std::filesystem::path& file, const std::string& mod_id, const Version& mod_version,
                             const ConfigStorage& storage, const ConfigSchema& schema) {
    return write_mod_config_storage(file, mod_id, mod_version, get_project_version_for_mods().to_string(), storage, schema);
}

// An index out of range, or an option id not in the schema, gives monostate. A stored value takes
// precedence; otherwise the schema default is returned.
ConfigValueVariant ModContext::get_mod_config_value(size_t mod_index, const std::string& option_id) const {
    if (mod_index >= opened_mods.size()) {
        return std::monostate{};
    }
    const ModHandle& mod = opened_mods[mod_index];
    std::lock_guard lock(mod_config_storage_mutex);
    if (auto it = mod.config_storage.value_map.find(option_id); it != mod.config_storage.value_map.end()) {
        return it->second;
    }
    const ConfigSchema& schema = mod.manifest.config_schema;
    auto option = schema.options_by_id.find(option_id);
    if (option == schema.options_by_id.end()) {
        return std::monostate{};
    }
    const ConfigOption& config = schema.options[option->second];
    switch (config.type) {
    case ConfigOptionType::Number: return std::get<ConfigOptionNumber>(config.variant).default_value;
    case ConfigOptionType::String: return std::get<ConfigOptionString>(config.variant).default_value;
    case ConfigOptionType::Enum: return std::get<ConfigOptionEnum>(config.variant).default_value;
    case ConfigOptionType::None: break;
    }
    return std::monostate{};
}

ConfigValueVariant ModContext::get_mod_config_value(const std::string& mod_id, const std::string& option_id) const {
    auto it = opened_mods_by_id.find(mod_id);
    if (it == opened_mods_by_id.end()) {
        return std::monostate{};
    }
    return get_mod_config_value(it->second, option_id);
}

// The value is kept only if its alternative matches the option type. An enum value must also be an
// index below the option count, so with two options, 2 is dropped. A save is queued even when the
// value was dropped or the option is unknown.
void ModContext::set_mod_config_value(size_t mod_index, const std::string& option_id, const ConfigValueVariant& value) {
    if (mod_index >= opened_mods.size()) {
        return;
    }
    ModHandle& mod = opened_mods[mod_index];
    {
        std::lock_guard lock(mod_config_storage_mutex);
        // Taken now, while the runtime's globals are alive: the last write may happen during
        // exit, after they are gone.
        project_version_text = get_project_version_for_mods().to_string();
        const ConfigSchema& schema = mod.manifest.config_schema;
        if (auto option = schema.options_by_id.find(option_id); option != schema.options_by_id.end()) {
            const ConfigOption& config = schema.options[option->second];
            bool fits = false;
            switch (config.type) {
            case ConfigOptionType::Number: fits = std::holds_alternative<double>(value); break;
            case ConfigOptionType::String: fits = std::holds_alternative<std::string>(value); break;
            case ConfigOptionType::Enum:
                fits = std::holds_alternative<uint32_t>(value) &&
                       std::get<uint32_t>(value) < std::get<ConfigOptionEnum>(config.variant).options.size();
                break;
            case ConfigOptionType::None: break;
            }
            if (fits) {
                mod.config_storage.value_map[option_id] = value;
            }
        }
    }
    mod_configuration_thread_queue.enqueue(ModConfigQueueSaveMod{mod.manifest.mod_id});
}

void ModContext::set_mod_config_value(const std::string& mod_id, const std::string& option_id,
                                      const ConfigValueVariant& value) {
    auto it = opened_mods_by_id.find(mod_id);
    if (it == opened_mods_by_id.end()) {
        return;
    }
    set_mod_config_value(it->second, option_id, value);
}

// Blocks until the first queue entry, then keeps collecting entries until a full second passes
// with none or an end request arrives. Repeated saves of one mod collapse into one through the
// set. The data is copied under the locks, and the files are written after the locks are released.
void ModContext::dirty_mod_configuration_thread_process() {
    struct SavedMod {
        ConfigStorage storage;
        ConfigSchema schema;
        Version version;
    };
    std::map<std::string, SavedMod> saved; // copies from the last time each mod was seen open

    bool ending = false;
    while (!ending) {
        std::set<std::string> pending_mods;
        bool pending_mods_json = false;
        // A save-mod entry adds its id, a save entry asks for the enabled list and order, and any
        // other entry ends the loop.
        auto take = [&](ModConfigQueueEntry& entry) {
            if (auto* save_mod = std::get_if<ModConfigQueueSaveMod>(&entry)) {
                pending_mods.insert(std::move(save_mod->mod_id));
            } else if (std::holds_alternative<ModConfigQueueSave>(entry)) {
                pending_mods_json = true;
            } else {
                ending = true;
            }
        };

        ModConfigQueueEntry entry = mod_configuration_thread_queue.wait_dequeue();
        take(entry);
        while (!ending && mod_configuration_thread_queue.wait_dequeue_timed(entry, std::chrono::seconds(1))) {
            take(entry);
        }
        // On the end request, what was collected is still written: a setting changed less than
        // a second before exit must not be lost.

        std::filesystem::path config_directory;
        std::filesystem::path enabled_list_path;
        std::string runtime_version;
        std::unordered_set<std::string> enabled_copy;
        std::vector<std::string> order_copy;
        {
            // The lock order is opened_mods_mutex and then mod_config_storage_mutex.
            std::lock_guard opened_lock(opened_mods_mutex);
            config_directory = mod_config_directory;
            enabled_list_path = mods_config_path;
            {
                std::lock_guard storage_lock(mod_config_storage_mutex);
                runtime_version = project_version_text;
            }
            for (const std::string& id : pending_mods) {
                auto it = opened_mods_by_id.find(id);
                if (it == opened_mods_by_id.end()) {
                    continue;
                }
                const ModHandle& mod = opened_mods[it->second];
                std::lock_guard storage_lock(mod_config_storage_mutex);
                // Copies are taken only for mods that are still open. This keeps file writing away
                // from the live mod list.
                saved[id] = SavedMod{mod.config_storage, mod.manifest.config_schema, mod.manifest.version};
            }
            if (pending_mods_json) {
                enabled_copy = enabled_mods;
                for (size_t index : opened_mods_order) {
                    order_copy.push_back(opened_mods[index].manifest.mod_id);
                }
            }
        }

        for (const std::string& id : pending_mods) {
            std::filesystem::path file;
            // Ids that are not plain file names, or a missing config directory, are skipped
            // without a message.
            if (config_directory.empty() || !settings_file_for(config_directory, id, file)) {
                continue;
            }
            const SavedMod& copy = saved[id];
            if (!write_mod_config_storage(file, id, copy.version, runtime_version, copy.storage, copy.schema)) {
                std::fprintf(stderr, "Failed to write settings of mod %s\n", id.c_str());
            }
        }
        // The enabled set and the load order are written only when a save entry was seen in this
        // batch.
        if (pending_mods_json && !enabled_list_path.empty()) {
            if (!save_mods_config(enabled_list_path, enabled_copy, order_copy)) {
                std::fprintf(stderr, "Failed to write %s\n", enabled_list_path.string().c_str());
            }
        }
    }
}

bool mod_settings_file_path(const std::filesystem::path& directory, const std::string& mod_id, std::filesystem::path& out) {
    return settings_file_for(directory, mod_id, out);
}

} // namespace mivora::mods
