// Shared between the manifest reader, the settings files and the enabled-list file.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "mivora/mod_manifest.h"

namespace mivora::mods {

// Reads one element of "config_schema"."options" and appends it to the manifest's schema.
ModOpenError parse_manifest_config_schema_option(const nlohmann::json& option, ModManifest& manifest,
                                                 std::string& error_param);

// "mods.json": the explicitly enabled ids and the load order.
bool parse_mods_config(const std::filesystem::path& path, std::unordered_set<std::string>& enabled,
                       std::vector<std::string>& order);
bool save_mods_config(const std::filesystem::path& path, const std::unordered_set<std::string>& enabled,
                      const std::vector<std::string>& order);

// Reads a JSON file, falling back to its ".bak" copy when it is missing or does not parse.
// The result is discarded (is_discarded()) when neither is usable.
nlohmann::json read_json_with_backup(const std::filesystem::path& path);

// Writes `value` with four-space indentation through the flushed side file.
bool write_json_with_backup(const std::filesystem::path& path, const nlohmann::json& value);

// The settings file of a mod: directory / (id + ".json"). False for an id that is not a plain
// file name (it would leave the folder).
bool mod_settings_file_path(const std::filesystem::path& directory, const std::string& mod_id,
                            std::filesystem::path& out);

// The runtime's project version (-1.-1.-1 until the runtime stores it).
const Version& get_project_version_for_mods();

// The largest settings or enabled-list file read; anything bigger is treated as damaged.
inline constexpr uintmax_t kMaxSettingsFileSize = 4u * 1024u * 1024u;

} // namespace mivora::mods
