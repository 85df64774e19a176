// Reading display lists back for word-by-word comparisons: each two-word command named by its
// F3DEX2 opcode, and a readable difference between an expected and an actual list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quorix_test/console_ram.h"

namespace quorix_test {

struct GfxCommand {
    uint32_t w0, w1;
    bool operator==(const GfxCommand&) const = default;
};

// The F3DEX2 name of a command's opcode (the top byte of its first word), or "G_0x.." when the
// family has none.
std::string gfx_name(uint32_t w0);
// One line per command: "G_NAME 0xW0W0W0W0 0xW1W1W1W1".
std::string describe(const GfxCommand& command);
// The commands in console RAM from start up to (not including) end.
std::vector<GfxCommand> read_display_list(const ConsoleRam& ram, uint32_t start, uint32_t end);
// Empty when the lists are equal; otherwise a line per differing command ("#3 expected ...,
// got ...") and the lengths when they differ.
std::string display_list_diff(const std::vector<GfxCommand>& expected, const std::vector<GfxCommand>& actual);

} // namespace quorix_test
