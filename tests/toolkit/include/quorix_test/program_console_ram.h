// Console RAM of a running program, read from outside as a debugger reads it: a test of the
// program users run (or a benchmark) learns where the game is (its level, its scene request)
// without any test code in the program.
//
// The runtime maps console RAM as the read-write start of a larger no-access reservation; the
// reader finds that mapping in /proc/<pid>/maps (of the process or of one below it, for a program
// started under a wrapper such as gdb), takes it once it holds the image's start-up function list
// where the game start copies the boot image, and reads through /proc/<pid>/mem, which the
// test's own user may read of its children.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quorix_test/whole_game.h"

namespace quorix_test {

// A copy of the console's 8 MiB as the runtime keeps them (words in host order at their own
// offset). The copy is not taken at one instant: a record the game rewrites meanwhile may be half
// old, half new, so a pointer read from it may lead anywhere; its readers give 0 for an address
// outside the console's RAM rather than read past the copy.
class ConsoleRamCopy {
public:
    ConsoleRamCopy() = default;
    explicit ConsoleRamCopy(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool empty() const { return bytes_.empty(); }
    uint32_t u32(uint32_t address) const;
    int32_t s32(uint32_t address) const { return static_cast<int32_t>(u32(address)); }
    float f32(uint32_t address) const;
    uint8_t u8(uint32_t address) const;

private:
    // Whether `size` bytes from `address` lie in the copy.
    bool holds(uint32_t address, uint32_t size) const;
    std::vector<uint8_t> bytes_;
};

class ProgramConsoleRam {
public:
    // `pid`: the program, or the wrapper it runs under.
    ProgramConsoleRam(pid_t pid, const WholeGameImage& image);

    // Whether the program's console RAM holds the boot image yet (looked for again on each call
    // until it is found).
    bool found();
    // A word of console RAM by console address; none while the console RAM is not found or the
    // program has ended.
    std::optional<uint32_t> u32(uint32_t address);
    std::optional<int32_t> s32(uint32_t address);
    // Writes a word of console RAM by console address, as a debugger would (a test plants a
    // value the game then meets); false while the console RAM is not found or the program ended.
    bool write_u32(uint32_t address, uint32_t value);
    // The whole console RAM at once (for records found through pointers); empty while the console
    // RAM is not found or the program has ended.
    ConsoleRamCopy copy();

private:
    bool read(uint64_t host, void* out, size_t size) const;
    bool write(uint64_t host, const void* in, size_t size) const;

    pid_t pid_;
    pid_t program_ = -1;
    uint64_t base_ = 0;
    std::vector<uint32_t> expected_; // the start-up function list as the image holds it
};

} // namespace quorix_test
