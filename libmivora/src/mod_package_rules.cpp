// The package rules the loader and the mod library's inspection share: what counts as a native
// payload and when a package's code files are there.
#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "mivora/mod_manifest.h"

namespace mivora::mods {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// "libx.so.1.2" counts as "libx.so".
std::string without_so_version(std::string part) {
    while (part.find(".so.") != std::string::npos) {
        const size_t dot = part.find_last_of('.');
        if (dot == std::string::npos || dot + 1 == part.size() ||
            part.find_first_not_of("0123456789", dot + 1) != std::string::npos) {
            break;
        }
        part.resize(dot);
    }
    return part;
}

} // namespace

bool is_native_payload(std::string_view path) {
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string part = without_so_version(lower(path.substr(start, end - start)));
        for (std::string_view ext : {".dll", ".so", ".exe", ".dylib"}) {
            if (part.size() > ext.size() && part.compare(part.size() - ext.size(), ext.size(), ext) == 0) {
                return true;
            }
        }
        start = end + 1;
    }
    return false;
}

ModOpenError check_code_files(const std::vector<PackageEntry>& entries, bool& names_code) {
    names_code = false;
    // Per code file: an entry of its name that is a file, and one that is not.
    struct Seen {
        bool file = false;
        bool other = false;
    };
    std::unordered_map<std::string, Seen> code{{"mod_syms.bin", {}}, {"mod_binary.bin", {}}};
    for (const PackageEntry& entry : entries) {
        if (is_native_payload(entry.name)) {
            return ModOpenError::NativePayload;
        }
        if (auto it = code.find(entry.name); it != code.end()) {
            names_code = true;
            (entry.is_file ? it->second.file : it->second.other) = true;
        }
    }
    if (names_code) {
        for (const auto& [name, seen] : code) {
            if (!seen.file || seen.other) {
                return ModOpenError::MissingCodeFiles;
            }
        }
    }
    return ModOpenError::Good;
}

} // namespace mivora::mods
