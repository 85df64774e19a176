/*
 * Reads a microcode description of the form "<build>,text=<size>:<digest>,data=<size>:<digest>"
 * from the variable kVariable and registers its two segments with the renderer under that build
 * record. parse splits the value on commas and checks the build name against the renderer's
 * records and its GBI ucode kind. It then reads each segment with parse_segment and copies the
 * result out only when every field passed. register_segments must be given a Microcode that parse
 * accepted, because it looks the build up again by name. register_from_environment runs the two in
 * that order and does nothing when the variable is unset or empty.
 */
#include "quorix/microcode_setting.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "zentro/interpreter/gbi.h"

namespace quorix::microcode_setting {
namespace {

// Console RAM: no segment is larger.
constexpr uint64_t kConsoleRamSize = 8ULL * 1024 * 1024;

// Empty parts are kept and the count is always separators plus one: "a,,b" gives {"a","","b"},
// "a," gives {"a",""}, and "" gives {""}.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// A 0x-hexadecimal number of at most 64 bits, the whole text.
bool parse_hex(std::string_view text, uint64_t& value) {
    // Needs "0x" or "0X" and at least one digit. from_chars takes no sign for an unsigned value,
    // reports values above 64 bits as out of range, and stops at a non-hex character, so "0x1g"
    // fails the end check; "0x10" gives 16.
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    const char* first = text.data() + 2;
    const char* last = text.data() + text.size();
    const auto [end, fault] = std::from_chars(first, last, value, 16);
    return fault == std::errc() && end == last;
}

// "<name>=<size>:<digest>" for the segment called `name`.
bool parse_segment(std::string_view field, std::string_view name, Segment& segment, std::string& error) {
    const std::string prefix = std::string(name) + "=";
    // The prefix match is exact and case-sensitive, so "TEXT=0x10:0x1" is refused.
    if (field.substr(0, prefix.size()) != prefix) {
        error = "expected \"" + prefix + "<size>:<digest>\" but found \"" + std::string(field) + "\"";
        return false;
    }
    // Exactly two colon-separated numbers: "0x10:0x1:0x2" gives three parts and fails.
    const std::vector<std::string_view> numbers = split(field.substr(prefix.size()), ':');
    uint64_t size = 0, digest = 0;
    if (numbers.size() != 2 || !parse_hex(numbers[0], size) || !parse_hex(numbers[1], digest)) {
        error = "the " + std::string(name) + " segment \"" + std::string(field) +
                "\" is not <size>:<digest> in hexadecimal with 0x";
        return false;
    }
    // Sizes run from 1 to 0x800000, which keeps the uint32_t cast below exact; the digest may be
    // any 64-bit value.
    if (size == 0 || size > kConsoleRamSize) {
        error = "the " + std::string(name) + " segment's size " + std::string(numbers[0]) +
                " is not between 1 byte and the console's 8 MiB of RAM";
        return false;
    }
    segment = {static_cast<uint32_t>(size), digest};
    return true;
}

} // namespace

// The checks run in the order build, text, data, and error holds the first failure. A trailing
// comma makes four fields and fails here.
bool parse(std::string_view value, Microcode& microcode, std::string& error) {
    const std::vector<std::string_view> fields = split(value, ',');
    if (fields.size() != 3) {
        error = "expected \"<build record>,text=<size>:<digest>,data=<size>:<digest>\" but found \"" + std::string(value) + "\"";
        return false;
    }
    const Zentro::GBIInstance* build = Zentro::findGBIInstance(fields[0]);
    if (build == nullptr) {
        error = "the renderer knows no microcode build record \"" + std::string(fields[0]) + "\"";
        return false;
    }
    if (build->ucode == Zentro::GBIUCode::Unsupported) {
        error = "the microcode build " + std::string(fields[0]) + " is one the renderer cannot draw";
        return false;
    }
    // Built in a local so that `microcode` is left unchanged when a segment fails to parse.
    Microcode read;
    read.build = std::string(fields[0]);
    // Short-circuits: data is not read when text fails, so error names only the text segment.
    if (!parse_segment(fields[1], "text", read.text, error) || !parse_segment(fields[2], "data", read.data, error)) {
        return false;
    }
    microcode = std::move(read);
    return true;
}

void register_segments(const Microcode& microcode) {
    const Zentro::GBIInstance* build = Zentro::findGBIInstance(microcode.build);
    // Both segments are registered against the same single build record.
    Zentro::registerGBISegment(Zentro::GBISegmentKind::Text, microcode.text.size, microcode.text.digest, {build});
    Zentro::registerGBISegment(Zentro::GBISegmentKind::Data, microcode.data.size, microcode.data.digest, {build});
}

bool register_from_environment(std::string& error) {
    const char* value = std::getenv(kVariable);
    // Unset or empty means no override: nothing is registered and start-up continues.
    if (value == nullptr || value[0] == '\0') return true;
    Microcode microcode;
    std::string why;
    // parse writes its reason into `why`, so `error` is touched only on failure and then carries
    // the variable's name first.
    if (!parse(value, microcode, why)) {
        error = std::string(kVariable) + " is not a microcode this program can register: " + why;
        return false;
    }
    register_segments(microcode);
    std::fprintf(stderr,
                 "[boot] warning: %s is set (a test setting): microcode segments of text 0x%X and data 0x%X bytes are "
                 "registered as %s\n",
                 kVariable, microcode.text.size, microcode.data.size, microcode.build.c_str());
    return true;
}

} // namespace quorix::microcode_setting
