/*
 * Finds console address literals, 0x80 followed by six more hex digits, in source text and reports
 * any value written in two or more files. collect_address_literals is called once per file into
 * one shared map, which keeps each place in scan order. read_allowed_literals parses the allow
 * list, and check_address_literals compares the full map with that list, so it must run after
 * every file is collected. address_at decides what counts as a literal, both in sources and on
 * allow-list lines.
 */
#include "address_literals.h"

#include <cctype>
#include <cstdio>
#include <set>

namespace quorix::tools::function_table {
namespace {

bool is_ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Returns -1 for any non-hex character, which address_at uses to reject short numbers such as
// 0x8000 followed by a space.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string hex8(uint32_t value) {
    char text[16];
    // Always eight upper-case digits: 0x800a6158 prints as "0x800A6158", ten characters plus the
    // terminator, within the 16-byte buffer.
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// A literal 0x80XXXXXX (exactly eight digits, an integer suffix allowed) starting at `pos`, which
// does not continue an identifier or number.
bool address_at(std::string_view text, size_t pos, uint32_t& value, size_t& length) {
    // A start inside an identifier is refused, so y0x80123456 is not a literal.
    if (pos > 0 && is_ident_char(text[pos - 1])) return false;
    // Needs ten characters, "0x" and eight digits, before any digit is read, so the loop never
    // reads past the end.
    if (text.size() < pos + 10 || text[pos] != '0' || (text[pos + 1] != 'x' && text[pos + 1] != 'X')) return false;
    uint32_t v = 0;
    // Exactly eight digits are read; a ninth digit is caught below as an identifier character, so
    // 0x800000001 is refused.
    for (size_t i = 0; i < 8; i++) {
        const int d = hex_value(text[pos + 2 + i]);
        if (d < 0) return false;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    size_t end = pos + 10;
    while (end < text.size() && (text[end] == 'u' || text[end] == 'U' || text[end] == 'l' || text[end] == 'L')) end++;
    // Only u/U/l/L suffixes may follow: 0x80000400ULL is accepted with length 13.
    if (end < text.size() && is_ident_char(text[end])) return false;
    // Only the top byte 0x80 counts: 0x00001000 is eight digits but refused here.
    if ((v >> 24) != 0x80) return false;
    value = v;
    // The length covers the suffix so the caller skips the whole token.
    length = end - pos;
    return true;
}

} // namespace

void collect_address_literals(std::string_view path, std::string_view text, AddressLiterals& literals) {
    // Lines count from 1 and rise at every newline, including those inside block comments.
    int line = 1;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == '\n') {
            line++;
            i++;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n') i++;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            i += 2;
            while (i < n && !(text[i] == '*' && i + 1 < n && text[i + 1] == '/')) {
                if (text[i] == '\n') line++;
                i++;
            }
            i += 2;
        } else if ((c == '"' || c == '\'') && !(i > 0 && is_ident_char(text[i - 1]) && c == '\'')) {
            // A string or character literal; a quote after a digit is a digit separator.
            i++;
            while (i < n && text[i] != c && text[i] != '\n') i += text[i] == '\\' ? 2 : 1;
            // Steps past the closing quote, or past the newline where an unclosed literal stops.
            i++;
        } else {
            uint32_t value = 0;
            size_t length = 0;
            if (address_at(text, i, value, length)) {
                // Every occurrence is appended, so a value written twice in one file gets two
                // places.
                literals[value].push_back(LiteralPlace{std::string(path), line});
                i += length;
            } else {
                // Advancing one character at a time relies on address_at's left check to refuse
                // starts in the middle of a word.
                i++;
            }
        }
    }
}

std::vector<AllowedLiteral> read_allowed_literals(std::string_view text, std::vector<std::string>& errors) {
    std::vector<AllowedLiteral> allowed;
    int number = 0;
    size_t start = 0;
    // The <= lets a last line without a newline be read; a trailing newline yields an empty line
    // that is skipped.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Blank and # lines are counted too, so error numbers match the file's own lines.
        number++;
        start = end + 1;
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        uint32_t value = 0;
        size_t length = 0;
        if (!address_at(line, 0, value, length)) {
            errors.push_back("allowed address literals, line " + std::to_string(number) + ": not an address: " + std::string(line));
            continue;
        }
        // The reason is whatever follows the literal and its suffix, with leading spaces removed.
        std::string_view reason = line.substr(length);
        while (!reason.empty() && std::isspace(static_cast<unsigned char>(reason.front()))) reason.remove_prefix(1);
        if (reason.empty()) {
            errors.push_back("allowed address literals, line " + std::to_string(number) + ": " + hex8(value) + " needs its reason");
            continue;
        }
        // Duplicate values are kept as separate entries, and each is checked on its own.
        allowed.push_back(AllowedLiteral{value, std::string(reason)});
    }
    return allowed;
}

std::vector<std::string> check_address_literals(const AddressLiterals& literals, const std::vector<AllowedLiteral>& allowed) {
    std::set<uint32_t> allowed_values;
    for (const AllowedLiteral& a : allowed) allowed_values.insert(a.value);
    std::vector<std::string> errors;
    std::set<uint32_t> needed;
    for (const auto& [value, places] : literals) {
        // Distinct files are counted, so repeats within one file never count toward two.
        std::set<std::string> files;
        for (const LiteralPlace& p : places) files.insert(p.file);
        if (files.size() < 2) continue;
        if (allowed_values.contains(value)) {
            // Marks the allowed value as still needed, so its entry is not reported as unused.
            needed.insert(value);
            continue;
        }
        std::string text = hex8(value) + " is written in " + std::to_string(files.size()) +
                           " files; name it once, in the header that names it, and use the name:";
        // Lists every place, repeats included, in the order the files were collected.
        for (const LiteralPlace& p : places) text += " " + p.file + ":" + std::to_string(p.line);
        errors.push_back(text);
    }
    // Each allow-list entry whose value is not written in two files yields its own error.
    for (const AllowedLiteral& a : allowed) {
        if (!needed.contains(a.value)) {
            errors.push_back("allowed address literal " + hex8(a.value) + " is no longer written in two files; drop it from the list");
        }
    }
    return errors;
}

} // namespace quorix::tools::function_table
