/*
 * Parses versions written as major.minor.patch, each part a decimal from 0 to 65535, with an
 * optional suffix that starts with '+' or '-', and prints them back in the same form.
 */
#include "mivora/version.h"

#include <charconv>

namespace mivora {
namespace {

// Reads one unsigned 16-bit decimal component of [first, last); returns where the digits
// ended, or null when there was no digit or the value is out of range.
const char* read_component(const char* first, const char* last, int32_t& out) {
    if (first == last || *first < '0' || *first > '9') {
        return nullptr;
    }
    uint16_t value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc()) {
        return nullptr;
    }
    out = value;
    return ptr;
}

} // namespace

bool Version::from_string(const std::string& text, Version& out) {
    const size_t first_dot = text.find('.');
    if (text.empty() || first_dot == std::string::npos || first_dot + 1 == text.size()) {
        return false;
    }
    const size_t second_dot = text.find('.', first_dot + 1);
    if (second_dot == std::string::npos) {
        return false;
    }
    const char* begin = text.data();
    const char* end = begin + text.size();
    Version parsed;
    // The returned end must reach the dot, so a part with other characters fails: in "1a.2.3"
    // reading stops at 'a'.
    if (read_component(begin, begin + first_dot, parsed.major) != begin + first_dot) {
        return false;
    }
    if (read_component(begin + first_dot + 1, begin + second_dot, parsed.minor) != begin + second_dot) {
        return false;
    }
    const char* patch_end = read_component(begin + second_dot + 1, end, parsed.patch);
    if (patch_end == nullptr) {
        return false;
    }
    if (patch_end != end) {
        if (*patch_end != '+' && *patch_end != '-') {
            return false;
        }
        parsed.suffix.assign(patch_end, end);
    }
    // out is only written on success; every failure leaves it as it was.
    out = std::move(parsed);
    return true;
}

std::string Version::to_string() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + suffix;
}

} // namespace mivora
