// A library of presets of one kind under unique names, kept as one JSON file:
// {"presets": [{"name": ..., <the kind's keys>}, ...]} in name order, 4-space indentation and a
// final newline; an empty library is written as null. Used on the graphics thread only.
#pragma once

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "zentro/config/atomic_file.h"

namespace Zentro {

template <typename T>
class PresetLibrary {
public:
    virtual ~PresetLibrary() = default;

    // Appends every preset to "presets" in name order; an empty library leaves j untouched.
    void writeJson(nlohmann::json& j) const {
        for (const auto& [name, preset] : presetMap) {
            nlohmann::json entry;
            entry["name"] = name;
            preset.writeJson(entry);
            j["presets"].push_back(std::move(entry));
        }
    }

    // Adds or replaces presets from a library's JSON ("presets" as an array, or an object whose
    // member values are read); entries with an empty name are skipped, a later entry of a name
    // wins, and an entry whose reader declines is dropped. Throws the JSON library's errors.
    void readJson(const nlohmann::json& j) {
        for (const nlohmann::json& entry : j.at("presets")) {
            const std::string name = entry.at("name").template get<std::string>();
            if (name.empty()) continue;
            T preset;
            if (preset.readJson(entry)) presetMap[name] = std::move(preset);
        }
    }

    // Replaces the library with the file's presets. The file is parsed into a scratch library
    // first, so a file that cannot be opened or read leaves the library as it was, with one
    // line on stderr. A file holding null (a saved empty library) loads as empty.
    bool loadFile(const std::filesystem::path& path) {
        std::ifstream stream(path, std::ios::binary);
        if (!stream.is_open()) {
            fprintf(stderr, "Unable to open file at %s.\n", path.c_str());
            return false;
        }
        PresetLibrary<T> scratch;
        try {
            nlohmann::json j;
            stream >> j;
            if (!j.is_null()) scratch.readJson(j);
        } catch (const nlohmann::json::exception& e) {
            fprintf(stderr, "Unable to load the library at %s: %s\n", path.c_str(), e.what());
            return false;
        }
        presetMap = std::move(scratch.presetMap);
        libraryChanged();
        return true;
    }

    // Writes the library through a side file flushed to disk before it replaces the old file.
    // A failure leaves the old file as it was and prints "Error when saving file to <path>."
    // and, on the next line, what the system refused and why.
    bool saveFile(const std::filesystem::path& path) const {
        nlohmann::json j;
        writeJson(j);
        std::string error;
        if (!writeFileAtomically(path, j.dump(4) + "\n", error)) {
            fprintf(stderr, "Error when saving file to %s.\n%s\n", path.c_str(), error.c_str());
            return false;
        }
        return true;
    }

    std::map<std::string, T> presetMap; // byte-wise name order

protected:
    // Called after a load replaced the presets, for kinds that keep derived data.
    virtual void libraryChanged() {}
};

} // namespace Zentro
