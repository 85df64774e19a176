// Reading "mod.json" and dependency strings.
#include <nlohmann/json.hpp>

#include "mivora/mod_manifest.h"
#include "mod_config_private.h"

namespace mivora::mods {
namespace {

using json = nlohmann::json;

// A string field: required, or optional with a default.
ModOpenError try_get(const json& object, const char* key, std::string& out, bool required, std::string& error_param) {
    auto it = object.find(key);
    if (it == object.end()) {
        if (required) {
            error_param = key;
            return ModOpenError::MissingManifestField;
        }
        // An absent optional field clears out instead of leaving it untouched, so the field always
        // reads back as empty. Only failures set error_param, and they always set it to the key.
        out.clear();
        return ModOpenError::Good;
    }
    if (!it->is_string()) {
        error_param = key;
        return ModOpenError::IncorrectManifestFieldType;
    }
    out = it->get<std::string>();
    return ModOpenError::Good;
}

// Clears `out`, then takes every element; the first element that is not a string empties it
// again and fails.
bool get_to_vec(const json& array, std::vector<std::string>& out) {
    out.clear();
    if (!array.is_array()) {
        return false;
    }
    for (const json& element : array) {
        if (!element.is_string()) {
            out.clear();
            return false;
        }
        out.push_back(element.get<std::string>());
    }
    return true;
}

// Follows the try_get pattern for an array of strings. A non-array value and an array with any
// non-string element both report IncorrectManifestFieldType under the key, and get_to_vec has
// already left out empty.
ModOpenError try_get_vec(const json& object, const char* key, std::vector<std::string>& out, bool required,
                         std::string& error_param) {
    auto it = object.find(key);
    if (it == object.end()) {
        if (required) {
            error_param = key;
            return ModOpenError::MissingManifestField;
        }
        out.clear();
        return ModOpenError::Good;
    }
    if (!get_to_vec(*it, out)) {
        error_param = key;
        return ModOpenError::IncorrectManifestFieldType;
    }
    return ModOpenError::Good;
}

// Versions are always required. A missing or non-string field reports the key. Text that
// Version::from_string rejects reports the text itself and the caller's own error code, so one
// helper serves both the mod version and the minimum version.
ModOpenError try_get_version(const json& object, const char* key, Version& out, ModOpenError bad_text,
                             std::string& error_param) {
    std::string text;
    if (ModOpenError error = try_get(object, key, text, true, error_param); error != ModOpenError::Good) {
        return error;
    }
    if (!Version::from_string(text, out)) {
        error_param = text;
        return bad_text;
    }
    return ModOpenError::Good;
}

// Accepts the two special ids "." and "*". Any other id must start with a letter or underscore,
// followed by letters, digits or underscores. For example, "my_mod2" passes, while "2mod" and
// "my-mod" fail.
bool is_dependency_id(const std::string& id) {
    if (id == "." || id == "*") {
        return true;
    }
    // The empty id is checked only after the special cases, because id[0] below needs at least one
    // character.
    if (id.empty()) {
        return false;
    }
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(id[0])) {
        return false;
    }
    // The first character is tested again here, but it already passed the stricter letter test, so
    // it cannot fail at this point.
    for (char c : id) {
        if (!letter(c) && !(c >= '0' && c <= '9')) {
            return false;
        }
    }
    return true;
}

// An absent key adds nothing and succeeds. The first bad entry stops the read, and any
// dependencies parsed before it stay in the manifest.
ModOpenError read_dependencies(const json& object, const char* key, bool optional, ModManifest& manifest,
                               std::string& error_param) {
    auto it = object.find(key);
    if (it == object.end()) {
        return ModOpenError::Good;
    }
    std::vector<std::string> texts;
    if (!get_to_vec(*it, texts)) {
        error_param = key;
        return ModOpenError::IncorrectManifestFieldType;
    }
    for (const std::string& text : texts) {
        Dependency dependency;
        if (!parse_dependency(text, dependency)) {
            error_param = text;
            return ModOpenError::InvalidDependencyString;
        }
        dependency.optional = optional;
        // The index is the vector size before push_back, which is the position the dependency is
        // about to take. Both "dependencies" and "optional_dependencies" append to this one
        // vector, told apart only by the optional flag.
        manifest.dependencies_by_id.emplace(dependency.mod_id, manifest.dependencies.size());
        manifest.dependencies.push_back(std::move(dependency));
    }
    return ModOpenError::Good;
}

} // namespace

// Values outside the listed cases fall out of the switch to the numeric message below.
std::string error_to_string(ModOpenError error) {
    switch (error) {
    case ModOpenError::Good: return "Good";
    case ModOpenError::DoesNotExist: return "Mod does not exist";
    case ModOpenError::NotAFileOrFolder: return "Mod is not a file or folder";
    case ModOpenError::FileError: return "Error reading mod file(s)";
    case ModOpenError::InvalidZip: return "Mod is an invalid zip file";
    case ModOpenError::NoManifest: return "Mod is missing a mod.json";
    case ModOpenError::FailedToParseManifest: return "Failed to parse mod's mod.json";
    case ModOpenError::InvalidManifestSchema: return "Mod's mod.json has an invalid schema";
    case ModOpenError::IncorrectManifestFieldType: return "Incorrect type for field in mod.json";
    case ModOpenError::MissingConfigSchemaField: return "Missing required field in config schema in mod.json";
    case ModOpenError::IncorrectConfigSchemaType: return "Incorrect type for field in config schema in mod.json";
    case ModOpenError::InvalidConfigSchemaDefault: return "Invalid default for option in config schema in mod.json";
    case ModOpenError::InvalidVersionString: return "Invalid version string in mod.json";
    case ModOpenError::InvalidMinimumVersionString: return "Invalid minimum mivora version string in mod.json";
    case ModOpenError::InvalidDependencyString: return "Invalid dependency string in mod.json";
    case ModOpenError::MissingManifestField: return "Missing required field in mod.json";
    case ModOpenError::DuplicateMod: return "Duplicate mod found";
    case ModOpenError::WrongGame: return "Mod is for a different game";
    case ModOpenError::MissingCodeFiles: return "Code mod is missing its code or symbols.";
    case ModOpenError::NativePayload: return "Native executable payloads are not supported.";
    }
    return "Unknown mod opening error: " + std::to_string(static_cast<int32_t>(error));
}

// Returns a copy in which control bytes become kReplacement: C0 controls, DEL, and the two-byte
// sequences 0xC2 0x80 to 0xC2 0x9F. All other bytes are copied as they are. With keep_line_breaks,
// newline and tab survive, but carriage return is still replaced. Example: "a\x1B[1m" becomes "a",
// kReplacement, "[1m".
std::string printable_text(std::string_view text, bool keep_line_breaks) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (keep_line_breaks && (c == '\n' || c == '\t')) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c == 0x7F) {
            out += kReplacement;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += kReplacement;  // a C1 control such as CSI
            // Skips the second byte of the pair, so the whole sequence becomes a single
            // replacement.
            i++;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// Splits at the first colon. "core:1.2.0" gives the id "core" and the version parsed from "1.2.0".
// With no colon, "core" is taken whole and the version stays 0.0.0. out is written only on
// success.
bool parse_dependency(const std::string& text, Dependency& out) {
    const size_t colon = text.find(':');
    const std::string id = text.substr(0, colon);
    if (!is_dependency_id(id)) {
        return false;
    }
    Version version{0, 0, 0, {}};
    if (colon != std::string::npos && !Version::from_string(text.substr(colon + 1), version)) {
        return false;
    }
    out.mod_id = id;
    out.version = std::move(version);
    return true;
}

// Parses without exceptions, then reads fields in a fixed order and returns the first failure. At
// that point the manifest may be partly filled. error_param names the offending key or text for
// the caller's message.
ModOpenError parse_manifest(ModManifest& manifest, const std::vector<char>& bytes, std::string& error_param) {
    const json root = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (root.is_discarded()) {
        return ModOpenError::FailedToParseManifest;
    }
    if (!root.is_object()) {
        return ModOpenError::InvalidManifestSchema;
    }

    std::string game_id;
    if (ModOpenError e = try_get(root, "game_id", game_id, true, error_param); e != ModOpenError::Good) return e;
    // The file holds a single game id, stored here as a one-element list. A package without
    // mod.json gets a list of every registered game in open_mod_from_manifest.
    manifest.game_ids.push_back(game_id);
    if (ModOpenError e = try_get(root, "id", manifest.mod_id, true, error_param); e != ModOpenError::Good) return e;
    if (ModOpenError e = try_get(root, "display_name", manifest.display_name, true, error_param); e != ModOpenError::Good) return e;
    if (ModOpenError e = try_get(root, "description", manifest.description, false, error_param); e != ModOpenError::Good) return e;
    if (ModOpenError e = try_get(root, "short_description", manifest.short_description, false, error_param); e != ModOpenError::Good) return e;
    if (ModOpenError e = try_get_version(root, "version", manifest.version, ModOpenError::InvalidVersionString, error_param);
        e != ModOpenError::Good) return e;
    if (ModOpenError e = try_get_vec(root, "authors", manifest.authors, true, error_param); e != ModOpenError::Good) return e;
    if (ModOpenError e = try_get_version(root, "minimum_mivora_version", manifest.minimum_mivora_version,
                                         ModOpenError::InvalidMinimumVersionString, error_param);
        e != ModOpenError::Good) return e;

    // Text is cleaned only after every string field has been read and type-checked. The display
    // name and authors lose their line breaks, while both descriptions keep them.
    manifest.display_name = printable_text(manifest.display_name);
    manifest.description = printable_text(manifest.description, true);
    manifest.short_description = printable_text(manifest.short_description, true);
    for (std::string& author : manifest.authors) {
        author = printable_text(author);
    }

    // A missing value means enabled. Any value other than true or false is a type error.
    if (auto it = root.find("enabled_by_default"); it == root.end()) {
        manifest.enabled_by_default = true;
    } else if (it->is_boolean()) {
        manifest.enabled_by_default = it->get<bool>();
    } else {
        error_param = "enabled_by_default";
        return ModOpenError::IncorrectManifestFieldType;
    }

    if (ModOpenError e = read_dependencies(root, "dependencies", false, manifest, error_param); e != ModOpenError::Good) return e;
    if (ModOpenError e = read_dependencies(root, "optional_dependencies", true, manifest, error_param); e != ModOpenError::Good) return e;

    // Each key of the object names a library, and its value must be an array of strings. Any other
    // shape fails with "native_libraries" as error_param, not the library's name.
    if (auto it = root.find("native_libraries"); it != root.end()) {
        if (!it->is_object()) {
            error_param = "native_libraries";
            return ModOpenError::IncorrectManifestFieldType;
        }
        for (const auto& [name, exports] : it->items()) {
            NativeLibraryManifest library;
            library.name = name;
            if (!get_to_vec(exports, library.exports)) {
                error_param = "native_libraries";
                return ModOpenError::IncorrectManifestFieldType;
            }
            manifest.native_libraries.push_back(std::move(library));
        }
    }

    // A config schema must contain an "options" array. Each option is passed to
    // parse_manifest_config_schema_option in order, and the first error is returned.
    if (auto it = root.find("config_schema"); it != root.end()) {
        if (!it->is_object()) {
            error_param = "config_schema";
            return ModOpenError::IncorrectManifestFieldType;
        }
        auto options = it->find("options");
        if (options == it->end()) {
            error_param = "options";
            return ModOpenError::MissingConfigSchemaField;
        }
        if (!options->is_array()) {
            error_param = "options";
            return ModOpenError::IncorrectManifestFieldType;
        }
        for (const json& option : *options) {
            if (ModOpenError e = parse_manifest_config_schema_option(option, manifest, error_param); e != ModOpenError::Good) {
                return e;
            }
        }
    }
    return ModOpenError::Good;
}

} // namespace mivora::mods
