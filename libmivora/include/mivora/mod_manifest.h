// What a mod package declares about itself: the manifest "mod.json", its dependency strings,
// its configuration options and the values the user stored for them, and the reader of the
// package's files. Opening a package (mods.h) fills these; nothing here touches the context.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "mivora/version.h"

namespace mivora::mods {

// Why a package could not be opened. The numbers are stable: front ends show them.
enum class ModOpenError : int32_t {
    Good = 0,
    DoesNotExist,
    NotAFileOrFolder,
    FileError,
    InvalidZip,
    NoManifest,
    FailedToParseManifest,
    InvalidManifestSchema,
    IncorrectManifestFieldType,
    MissingConfigSchemaField,
    IncorrectConfigSchemaType,
    InvalidConfigSchemaDefault,
    InvalidVersionString,
    InvalidMinimumVersionString,
    InvalidDependencyString,
    MissingManifestField,
    DuplicateMod,
    WrongGame,
    // The package names code ("mod_syms.bin" or "mod_binary.bin" in any form) but does not hold
    // both as files: a folder, or a zip entry flagged as one, is not the file of its name.
    MissingCodeFiles,
    // The package holds a native library or executable (see is_native_payload).
    NativePayload,
};
std::string error_to_string(ModOpenError error);

// The answer "mivora_is_dependency_met" passes to a mod unchanged.
enum class DependencyStatus : int32_t { Met = 0, InvalidDependency = 1, NotFound = 2, WrongVersion = 3 };

struct Dependency {
    std::string mod_id;
    Version version; // lowest accepted; 0.0.0 when the string named none
    bool optional = false;
};

// "id" or "id:version"; the id is "." or "*" or an identifier ([A-Za-z_][A-Za-z0-9_]*).
// Sets mod_id and version of `out` on success; the caller sets `optional`.
bool parse_dependency(const std::string& text, Dependency& out);

struct NativeLibraryManifest {
    std::string name;
    std::vector<std::string> exports;
};

enum class ConfigOptionType : int32_t { None = 0, Enum = 1, Number = 2, String = 3 };

struct ConfigOptionEnum {
    std::vector<std::string> options;
    uint32_t default_value = 0;
};
// The loader only stores these bounds; it never clamps or rounds a value to them.
struct ConfigOptionNumber {
    double min = 0.0;
    double max = 0.0;
    double step = 0.0;
    int32_t precision = 0;
    bool percent = false;
    double default_value = 0.0;
};
struct ConfigOptionString {
    std::string default_value;
};

struct ConfigOption {
    std::string id;
    std::string name;
    std::string description;
    ConfigOptionType type = ConfigOptionType::None;
    std::variant<ConfigOptionEnum, ConfigOptionNumber, ConfigOptionString> variant;
};

struct ConfigSchema {
    std::vector<ConfigOption> options;
    // A repeated id keeps its first index while both options stay listed.
    std::unordered_map<std::string, size_t> options_by_id;
};

// None, an Enum option's choice index, a Number option's value, a String option's text.
using ConfigValueVariant = std::variant<std::monostate, uint32_t, double, std::string>;

struct ConfigStorage {
    std::unordered_map<std::string, ConfigValueVariant> value_map;
};

// One entry of a package: its path inside the package (a folder's without the trailing slash)
// and whether it is a file the loader would read; a folder, a zip entry flagged as a folder
// and a link are not.
struct PackageEntry {
    std::string name;
    bool is_file = false;
};

// Reads the files of one package (a zip archive or a folder). Names are relative to the
// package's top level, forward slashes, case-sensitive.
class ModFileHandle {
public:
    virtual ~ModFileHandle() = default;
    // The whole file; `exists` is false (and the result empty) when it is missing, unreadable
    // or larger than the package limits allow.
    virtual std::vector<char> read_file(const std::string& name, bool& exists) = 0;
    virtual bool file_exists(const std::string& name) = 0;
    // Every entry of the package, at any depth, for the package rules below.
    virtual std::vector<PackageEntry> entries() = 0;
};

// A native library or executable anywhere in a path: any component ending in ".dll", ".so",
// ".exe" or ".dylib" (case-insensitive), versioned shared objects ("libx.so.1") included.
bool is_native_payload(std::string_view path);

// The rule for a package's code files, shared by the loader's open and the mod library's
// inspection so that both give one verdict before anything is loaded: a native payload
// anywhere is refused (NativePayload); a package with an entry named "mod_syms.bin" or
// "mod_binary.bin" at its top, in any form, names code and must hold both as files
// (MissingCodeFiles). Good otherwise; `names_code` tells whether it is a code package.
ModOpenError check_code_files(const std::vector<PackageEntry>& entries, bool& names_code);

struct ModManifest {
    std::filesystem::path mod_root_path; // empty for a package opened from memory
    std::vector<std::string> game_ids;
    std::string mod_id;
    std::string display_name;
    std::string description;
    std::string short_description;
    std::vector<std::string> authors;
    std::vector<Dependency> dependencies; // required first, then optional, each in file order
    std::unordered_map<std::string, size_t> dependencies_by_id; // first entry of a repeated id
    ConfigSchema config_schema;
    Version minimum_mivora_version;
    Version version;
    bool enabled_by_default = true;
    std::vector<NativeLibraryManifest> native_libraries; // in byte order of their names
    std::unique_ptr<ModFileHandle> file_handle;

    ModManifest() = default;
    ModManifest(ModManifest&&) = default;
    ModManifest& operator=(ModManifest&&) = default;
    ModManifest(const ModManifest&) = delete;
    ModManifest& operator=(const ModManifest&) = delete;
};

// The text with every control character (C0, DEL and C1; line breaks and tabs too unless
// keep_line_breaks) replaced by U+FFFD, so a name shown to the user cannot carry terminal
// escapes or rewrite the line it is shown on.
std::string printable_text(std::string_view text, bool keep_line_breaks = false);

// Fills every field but the root path and the file handle from the bytes of "mod.json".
// Display texts (name, authors, descriptions) are made printable.
// The first problem ends the reading; `error_param` names the key or text concerned.
ModOpenError parse_manifest(ModManifest& manifest, const std::vector<char>& bytes, std::string& error_param);

// Reads a mod's settings file (or its ".bak" copy when the file is missing or damaged) into
// `storage`, keeping only values that fit the schema. False when neither file is usable or
// the file belongs to another mod.
bool parse_mod_config_storage(const std::filesystem::path& file, const std::string& mod_id, ConfigStorage& storage,
                              const ConfigSchema& schema);

// Writes a mod's settings file through the flushed side file; true once it is on disk.
bool save_mod_config_storage(const std::filesystem::path& file, const std::string& mod_id, const Version& mod_version,
                             const ConfigStorage& storage, const ConfigSchema& schema);

} // namespace mivora::mods
