// The runtime's version and the versions mods declare: three numbers and an optional suffix
// that starts with '+' or '-'. Comparisons look at the three numbers only.
#pragma once

#include <cstdint>
#include <string>

namespace mivora {

struct Version {
    int32_t major = -1;
    int32_t minor = -1;
    int32_t patch = -1;
    std::string suffix;

    // Reads "major.minor.patch[suffix]" with each number 0..65535 written in decimal digits
    // only. On failure `out` is left as it was.
    static bool from_string(const std::string& text, Version& out);

    // "1.2.3-rc1"; a version never assigned prints as "-1.-1.-1".
    std::string to_string() const;

    // Major, then minor, then patch; the suffix takes no part.
    friend bool operator<(const Version& a, const Version& b) {
        if (a.major != b.major) return a.major < b.major;
        if (a.minor != b.minor) return a.minor < b.minor;
        return a.patch < b.patch;
    }
};

} // namespace mivora
