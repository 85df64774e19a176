// Helpers shared by the game tests: weak test-only definitions of small callees outside the
// unit under test (the real definitions replace them once the library has them).
#pragma once

#include "mivora/mivora.h"
#include "mivora/rdram.h"

#define QUORIX_TEST_WEAK extern "C" __attribute__((weak))

// Clears a1 bytes at a0 (the C library routine the game links).
#define QUORIX_TEST_WEAK_BZERO                                                            \
    QUORIX_TEST_WEAK void bzero_mivora(uint8_t* rdram, mivora_context* ctx) {             \
        const uint32_t address = static_cast<uint32_t>(ctx->r4);                          \
        const int32_t count = static_cast<int32_t>(ctx->r5);                              \
        for (int32_t i = 0; i < count; i++) {                                             \
            mivora::write_u8(rdram, address + static_cast<uint32_t>(i), 0);               \
        }                                                                                 \
    }
