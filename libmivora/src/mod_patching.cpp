// Replacing native game functions: the first 16 bytes of the function become an absolute jump
// to the replacement, so direct callers and lookups alike reach the mod's code. Protection
// keeps mods off the functions the front end's own code depends on.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "mivora/mods.h"

namespace mivora::mods {
namespace {

// Written by the front end before mods load, read-only afterwards.
std::unordered_set<uint32_t> protected_game_functions;

// x86-64: jmp qword ptr [rip + 0] followed by the 64-bit target (14 bytes, no register
// clobbered; the arguments stay in rdi and rsi), padded with int3 to the saved 16 bytes.
std::array<uint8_t, kPatchSize> jump_to(const void* target) {
    std::array<uint8_t, kPatchSize> bytes{};
    bytes.fill(0xCC);
    bytes[0] = 0xFF;
    bytes[1] = 0x25;
    bytes[2] = bytes[3] = bytes[4] = bytes[5] = 0x00;
    const uint64_t address = reinterpret_cast<uint64_t>(target);
    std::memcpy(bytes.data() + 6, &address, sizeof(address));
    return bytes;
}

// Writes `bytes` over the start of `target`. Every page the 16 bytes touch is made writable
// and stays executable meanwhile (other code on the same page may run, the loader's own
// included), then goes back to read and execute. False when a protection change fails.
bool write_code(void* target, const std::array<uint8_t, kPatchSize>& bytes) {
    const uintptr_t page_size = static_cast<uintptr_t>(getpagesize());
    const uintptr_t start = reinterpret_cast<uintptr_t>(target);
    const uintptr_t first_page = start & ~(page_size - 1);
    const uintptr_t last_page = (start + kPatchSize - 1) & ~(page_size - 1);
    const size_t length = last_page - first_page + page_size;
    void* pages = reinterpret_cast<void*>(first_page);
    if (mprotect(pages, length, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) {
        std::fprintf(stderr, "Failed to make game code writable at %p: %s\n", target, std::strerror(errno));
        return false;
    }
    std::memcpy(target, bytes.data(), bytes.size());
    __builtin___clear_cache(static_cast<char*>(target), static_cast<char*>(target) + kPatchSize);
    if (mprotect(pages, length, PROT_READ | PROT_EXEC) != 0) {
        std::fprintf(stderr, "Failed to restore the protection of game code at %p: %s\n", target, std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

bool patch_func(mivora_func_t* target, GenericFunction replacement) {
    return write_code(reinterpret_cast<void*>(target),
                      jump_to(reinterpret_cast<const void*>(std::get<mivora_func_t*>(replacement))));
}

bool unpatch_func(mivora_func_t* target, const std::array<uint8_t, kPatchSize>& saved) {
    return write_code(reinterpret_cast<void*>(target), saved);
}

std::array<uint8_t, kPatchSize> read_function_start(mivora_func_t* target) {
    std::array<uint8_t, kPatchSize> bytes{};
    std::memcpy(bytes.data(), reinterpret_cast<const void*>(target), kPatchSize);
    return bytes;
}

void protect_game_function(uint32_t vram) { protected_game_functions.insert(vram); }
bool is_game_function_protected(uint32_t vram) { return protected_game_functions.contains(vram); }
bool any_game_function_protected_in(uint32_t start, uint64_t end) {
    for (uint32_t vram : protected_game_functions) {
        if (vram >= start && vram < end) return true;
    }
    return false;
}

} // namespace mivora::mods
