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
#include <vector>

#include "quorix_test/whole_game.h"

namespace quorix_test {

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

private:
    bool read(uint64_t host, void* out, size_t size) const;

    pid_t pid_;
    pid_t program_ = -1;
    uint64_t base_ = 0;
    std::vector<uint32_t> expected_; // the start-up function list as the image holds it
};

} // namespace quorix_test
