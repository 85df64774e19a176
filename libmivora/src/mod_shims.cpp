// Bound-argument entry points for extended exports and unmet optional dependencies.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "mivora/mods.h"

namespace mivora::mods {

// x86-64 System V: rdi = rdram and rsi = ctx arrive untouched; the stub loads the bound value
// into rdx (the third argument) and jumps to the target, which returns to the stub's caller.
ShimFunction::ShimFunction(Target target, uint64_t bound) {
    const size_t page_size = static_cast<size_t>(getpagesize());
    void* page = mmap(nullptr, page_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        return;
    }
    uint8_t code[22];
    const uint64_t target_address = reinterpret_cast<uint64_t>(target);
    code[0] = 0x48; // movabs rdx, imm64
    code[1] = 0xBA;
    std::memcpy(code + 2, &bound, 8);
    code[10] = 0x48; // movabs rax, imm64
    code[11] = 0xB8;
    std::memcpy(code + 12, &target_address, 8);
    code[20] = 0xFF; // jmp rax
    code[21] = 0xE0;
    std::memcpy(page, code, sizeof(code));
    __builtin___clear_cache(static_cast<char*>(page), static_cast<char*>(page) + sizeof(code));
    // Writable while written, executable afterwards, never both.
    if (mprotect(page, page_size, PROT_READ | PROT_EXEC) != 0) {
        munmap(page, page_size);
        return;
    }
    page_ = page;
    func_ = reinterpret_cast<mivora_func_t*>(page);
}

ShimFunction::~ShimFunction() {
    if (page_ != nullptr) {
        munmap(page_, static_cast<size_t>(getpagesize()));
    }
}

} // namespace mivora::mods
