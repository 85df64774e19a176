// The microcode a test cartridge brings, named from outside the program. The renderer knows a
// graphics microcode by the digests of its text and data segments as the cartridge loads them,
// and a synthetic cartridge cannot carry the real microcode's bytes; so a test names its own
// segments' sizes and digests, and the build record (family and flags) they stand for, in
// QUORIX_TEST_MICROCODE, and the program registers them at start, before the renderer starts.
// Like the ROM digest left unset in a test build, it is a test setting: a run that uses it says
// so on its log. No test code is linked into the program for it.
//
// The value: "<build record>,text=<size>:<digest>,data=<size>:<digest>", sizes and digests in
// hexadecimal with 0x, e.g. "F3DEX2_FIFO_2_08,text=0x1000:0x0123456789ABCDEF,data=0x800:0x...".
// Each digest is the XXH3-64 of the segment's first `size` bytes as they lie in console RAM.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorix::microcode_setting {

inline constexpr const char* kVariable = "QUORIX_TEST_MICROCODE";

struct Segment {
    uint32_t size = 0;
    uint64_t digest = 0;
};

struct Microcode {
    std::string build; // a build record the renderer knows, e.g. "F3DEX2_FIFO_2_08"
    Segment text, data;
};

// Reads a value in the form above. False, with why in `error`, on any fault: a missing or extra
// field, a number that is not 0x-hexadecimal or does not fit, a size of 0 or beyond console RAM,
// a build record the renderer does not know or whose family it cannot draw.
bool parse(std::string_view value, Microcode& microcode, std::string& error);

// Adds both segments to the renderer's microcode database. Call before the renderer starts.
void register_segments(const Microcode& microcode);

// Registers what QUORIX_TEST_MICROCODE names, if it is set, with a line on standard error that a
// test setting is in use. False, with a message naming the variable in `error`, on a bad value;
// true when it is unset or empty.
bool register_from_environment(std::string& error);

} // namespace quorix::microcode_setting
