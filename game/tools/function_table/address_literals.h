// The build's check that an address of the game is written once: a console address literal
// (0x80XXXXXX) in two files of the game or of the front end (which reads and calls the game's
// records and functions) means two places to keep in step, so the build names both and fails.
// Each address gets one named constant in the header of its record kind (or, for a function, its
// registration line, whose address the declarations header names), used everywhere else.
// Comments and string literals do not count.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorix::tools::function_table {

struct LiteralPlace {
    std::string file;
    int line = 0;
};

// Every address literal, by value, with the places that write it (in scan order).
using AddressLiterals = std::map<uint32_t, std::vector<LiteralPlace>>;

// Adds the address literals of one file (its whole text) to `literals`.
void collect_address_literals(std::string_view path, std::string_view text, AddressLiterals& literals);

// A value allowed in several files, with the reason.
struct AllowedLiteral {
    uint32_t value = 0;
    std::string reason;
};

// Reads the allow list: one "0x80XXXXXX reason" a line; blank lines and lines starting with #
// are skipped. A line without a reason or with an unreadable value is an error.
std::vector<AllowedLiteral> read_allowed_literals(std::string_view text, std::vector<std::string>& errors);

// One error per address written in more than one file and not allowed, naming every place, and
// one per allowed value that no longer needs its entry.
std::vector<std::string> check_address_literals(const AddressLiterals& literals, const std::vector<AllowedLiteral>& allowed);

} // namespace quorix::tools::function_table
