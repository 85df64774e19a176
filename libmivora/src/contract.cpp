// Traps and status-register emulation that translated code calls by name.
#include <cstdio>
#include <cstdlib>

#include "mivora/mivora.h"
#include "tessaline/error_handling.h"

// Only the FR bit may change. Setting it maps the odd float registers onto f1's low word; clearing
// it maps them onto f0's upper half. Any other changed bit is fatal before the status is stored:
// flipping bit 0x1 reports 0x00000001.
extern "C" void cop0_status_write(mivora_context* ctx, uint64_t value) {
    const uint32_t new_status = static_cast<uint32_t>(value);
    uint32_t changed = ctx->cop0_status ^ new_status;
    constexpr uint32_t kFrBit = 0x04000000u;
    if (changed & kFrBit) {
        if (new_status & kFrBit) {
            ctx->f_odd = &ctx->f1.u32l;
            ctx->fr_mode = 1;
        } else {
            ctx->f_odd = &ctx->f0.u32h;
            ctx->fr_mode = 0;
        }
        changed &= ~kFrBit;
    }
    if (changed != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "Unhandled status register bits changed: 0x%08X", changed);
        tessaline::error_handling::fatal(text);
    }
    ctx->cop0_status = new_status;
}

extern "C" uint64_t cop0_status_read(mivora_context* ctx) {
    // The 32-bit status is sign-extended, so 0x84000000 reads as 0xFFFFFFFF84000000.
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(ctx->cop0_status)));
}

// Never returns normally; the message names the function and both addresses.
extern "C" void switch_error(const char* func, uint32_t vram, uint32_t jtbl) {
    char text[512];
    std::snprintf(text, sizeof text, "Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X", func, vram, jtbl);
    tessaline::error_handling::fatal(text);
}

extern "C" void do_break(uint32_t vram) {
    char text[96];
    std::snprintf(text, sizeof text, "Encountered break at original vram 0x%08X", vram);
    tessaline::error_handling::fatal(text);
}

extern "C" void trap_error(const char* func, uint32_t vram) {
    char text[512];
    std::snprintf(text, sizeof(text), "Trap instruction fired in %s at 0x%08X", func, vram);
    tessaline::error_handling::fatal(text);
}

// Reports 0x800000 bytes (8 MiB) in v0 without looking at console RAM.
extern "C" void osGetMemSize_mivora(uint8_t* rdram, mivora_context* ctx) {
    ctx->r2 = 0x800000;
}
