/*
 * Finds the emulated console RAM inside another running process and reads or writes it through
 * /proc/<pid>/mem. The constructor records the startup function-list words from the game image.
 * found() searches the given process and its descendants, checks each candidate window from its
 * maps, and caches the base of the first window whose function-list words match. u32, write_u32,
 * copy and s32 all call found() first, so each call keeps retrying the search until it succeeds.
 * ConsoleRamCopy holds one snapshot and answers out-of-range or misaligned reads with 0.
 */
#include "quorix_test/program_console_ram.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "mivora/rdram.h"
#include "quorix_game/engine.h"

namespace quorix_test {
namespace {

namespace qg = quorix::game;

// Console addresses become byte offsets into the window by subtracting this base.
constexpr uint32_t kRdramBase = 0x80000000u;

// The process and every process below it, parents first.
std::vector<pid_t> with_descendants(pid_t pid) {
    std::vector<pid_t> all{pid};
    // Indexes the vector rather than iterating it, because children are appended while the loop
    // runs. This gives a breadth-first walk that reads only each main thread's children file.
    for (size_t i = 0; i < all.size(); i++) {
        const std::string task = "/proc/" + std::to_string(all[i]) + "/task/" + std::to_string(all[i]) + "/children";
        std::ifstream in(task);
        for (pid_t child; in >> child;) all.push_back(child);
    }
    return all;
}

// Where console RAM may start: the last window's size of each read-write anonymous mapping at
// least that large that a no-access mapping (the reservation's rest) follows at once. (Not its
// start: the kernel merges the window with an anonymous read-write mapping placed right below it
// later, such as a large allocation, and /proc then shows the two as one.)
std::vector<uint64_t> console_ram_candidates(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::vector<uint64_t> found;
    uint64_t rw_start = 0, rw_end = 0;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields, path);
        const size_t dash = range.find('-');
        if (dash == std::string::npos) continue;
        const uint64_t start = std::stoull(range.substr(0, dash), nullptr, 16), end = std::stoull(range.substr(dash + 1), nullptr, 16);
        // A mapping with no path, or only blanks after the inode, counts as anonymous.
        const bool anonymous = path.find_first_not_of(' ') == std::string::npos;
        // For example, a read-write anonymous mapping at 0x1000–0x9000 followed directly by a
        // no-access mapping at 0x9000, with a 0x4000 window, yields candidate 0x5000.
        if (perms.rfind("---p", 0) == 0 && start == rw_end && rw_end - rw_start >= mivora::kRdramWindowSize) {
            found.push_back(rw_end - mivora::kRdramWindowSize);
        }
        if (perms.rfind("rw-p", 0) == 0 && anonymous) {
            rw_start = start;
            rw_end = end;
        } else {
            // Any other mapping breaks adjacency, so a no-access mapping only qualifies when it
            // comes directly after a read-write anonymous one.
            rw_start = rw_end = 0;
        }
    }
    return found;
}

} // namespace

bool ConsoleRamCopy::holds(uint32_t address, uint32_t size) const {
    // Compares by subtraction so that address + size cannot overflow. With 0x100 bytes held, a
    // 4-byte read at 0x800000FC fits (0x100 − 0xFC = 4) but one at 0x800000FD does not.
    return address >= kRdramBase && address - kRdramBase <= bytes_.size() && bytes_.size() - (address - kRdramBase) >= size;
}

uint32_t ConsoleRamCopy::u32(uint32_t address) const {
    return address % 4 == 0 && holds(address, 4) ? mivora::read_u32(bytes_.data(), address) : 0;
}

float ConsoleRamCopy::f32(uint32_t address) const { return std::bit_cast<float>(u32(address)); }

uint8_t ConsoleRamCopy::u8(uint32_t address) const { return holds(address, 1) ? mivora::read_u8(bytes_.data(), address) : 0; }

ProgramConsoleRam::ProgramConsoleRam(pid_t pid, const WholeGameImage& image) : pid_(pid) {
    // Each word is copied in host byte order, the same layout that raw reads from the other
    // process return.
    const std::vector<uint8_t> ram = image.console_ram();
    for (uint32_t i = 0; i < qg::startup::kFunctionCount; i++) {
        const uint32_t offset = qg::startup::kFunctionList + 4 * i - kRdramBase;
        uint32_t word = 0;
        std::copy_n(ram.begin() + offset, 4, reinterpret_cast<uint8_t*>(&word));
        expected_.push_back(word);
    }
}

bool ProgramConsoleRam::read(uint64_t host, void* out, size_t size) const {
    const int fd = open(("/proc/" + std::to_string(program_) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool whole = pread(fd, out, size, static_cast<off_t>(host)) == static_cast<ssize_t>(size);
    close(fd);
    return whole;
}

bool ProgramConsoleRam::write(uint64_t host, const void* in, size_t size) const {
    const int fd = open(("/proc/" + std::to_string(program_) + "/mem").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool whole = pwrite(fd, in, size, static_cast<off_t>(host)) == static_cast<ssize_t>(size);
    close(fd);
    return whole;
}

bool ProgramConsoleRam::found() {
    if (base_ != 0) return true;
    for (pid_t pid : with_descendants(pid_)) {
        for (uint64_t base : console_ram_candidates(pid)) {
            // read() uses program_, so it is set to the process being tried before its candidate
            // window is checked.
            program_ = pid;
            std::vector<uint32_t> words(expected_.size());
            if (read(base + (qg::startup::kFunctionList - kRdramBase), words.data(), 4 * words.size()) && words == expected_) {
                base_ = base;
                return true;
            }
        }
    }
    // On failure base_ stays 0, so the next accessor searches again.
    program_ = -1;
    return false;
}

std::optional<uint32_t> ProgramConsoleRam::u32(uint32_t address) {
    uint32_t word = 0;
    // Console RAM keeps each word in host order at its own offset.
    if (!found() || !read(base_ + (address - kRdramBase), &word, 4)) return std::nullopt;
    return word;
}

bool ProgramConsoleRam::write_u32(uint32_t address, uint32_t value) {
    // Console RAM keeps each word in host order at its own offset.
    return found() && write(base_ + (address - kRdramBase), &value, 4);
}

ConsoleRamCopy ProgramConsoleRam::copy() {
    std::vector<uint8_t> ram(mivora::kConsoleRamSize);
    // A failed search or a short read gives an empty copy, whose reads all return 0.
    if (!found() || !read(base_, ram.data(), ram.size())) return {};
    return ConsoleRamCopy(std::move(ram));
}

std::optional<int32_t> ProgramConsoleRam::s32(uint32_t address) {
    const auto word = u32(address);
    if (!word) return std::nullopt;
    return static_cast<int32_t>(*word);
}

} // namespace quorix_test
