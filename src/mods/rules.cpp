// The identifier and version rules shared by the whole mod library.
#include "library_private.h"

#include <chrono>
#include <stdexcept>

namespace quorix::mods {

namespace detail {

void fail(const std::string& message) { throw std::runtime_error(message); }

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return out;
}

std::string extension_of(const std::filesystem::path& path) { return path.extension().string(); }

std::string now_nanos() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

std::filesystem::path child(const std::filesystem::path& folder, const std::string& name) {
    // Every name the library puts into a path is an id, a hash or a fixed text; anything that
    // could name another folder is a bug or hostile data and must never reach the file system.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos ||
        name.find('\0') != std::string::npos) {
        fail("Unsafe file name: " + name);
    }
    return folder / name;
}

std::string dependency_id(const std::string& dependency) { return dependency.substr(0, dependency.find(':')); }

namespace {

// Reads one version component at `pos`: digits only, at most 65535 (the mod loader's bound,
// so every version the library accepts is one the loader reads), no leading zero.
uint32_t component(const std::string& text, size_t& pos) {
    const size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        if (pos - start == 8) {
            fail("Version component is too large.");
        }
        ++pos;
    }
    if (pos == start) {
        fail("Invalid version: " + text);
    }
    if (pos - start > 1 && text[start] == '0') {
        fail("Version has a leading zero.");
    }
    const uint32_t value = uint32_t(std::stoul(text.substr(start, pos - start)));
    if (value > 65535) {
        fail("Version component is too large.");
    }
    return value;
}

void check_label(const std::string& text, size_t pos) {
    // Parts of letters, digits and '-' separated by single '.' or '+'.
    bool need_part = true;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (word) {
            need_part = false;
        } else if ((c == '.' || c == '+') && !need_part) {
            need_part = true;
        } else {
            fail("Invalid version label.");
        }
    }
    if (need_part) {
        fail("Invalid version label.");
    }
}

} // namespace

std::array<uint32_t, 3> semver(const std::string& text) {
    std::array<uint32_t, 3> parts{};
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        parts[i] = component(text, pos);
        if (i < 2) {
            if (pos >= text.size() || text[pos] != '.') {
                fail("Invalid version: " + text);
            }
            ++pos;
        }
    }
    if (pos < text.size()) {
        if (text[pos] != '+' && text[pos] != '-') {
            fail("Invalid version: " + text);
        }
        check_label(text, pos + 1);
    }
    return parts;
}

} // namespace detail

bool valid_id(std::string_view text) {
    if (text.empty() || text.size() > 96) {
        return false;
    }
    for (char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) {
            return false;
        }
    }
    return true;
}

bool valid_mod_id(std::string_view text) {
    if (!valid_id(text) || text.find('-') != std::string_view::npos) {
        return false;
    }
    return (text[0] >= 'a' && text[0] <= 'z') || text[0] == '_';
}

void check_version(const std::string& text) { (void)detail::semver(text); }

int compare_versions(const std::string& a, const std::string& b) {
    const auto x = detail::semver(a);
    const auto y = detail::semver(b);
    return x < y ? -1 : (y < x ? 1 : 0);
}

} // namespace quorix::mods
