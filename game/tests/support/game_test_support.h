// Helpers shared by the game tests: test-only fakes of small callees outside the code under test.
// A fake is an ordinary definition: the test links only the game files it names, so the real
// function is not in the program, and the build refuses a fake that a linked library also holds.
#pragma once

#include "mivora/mivora.h"
#include "mivora/rdram.h"

#define QUORIX_TEST_FAKE extern "C"

// Clears a1 bytes at a0 (the C library routine the game links).
#define QUORIX_TEST_FAKE_BZERO                                                            \
    QUORIX_TEST_FAKE void bzero_mivora(uint8_t* rdram, mivora_context* ctx) {             \
        const uint32_t address = static_cast<uint32_t>(ctx->r4);                          \
        const int32_t count = static_cast<int32_t>(ctx->r5);                              \
        for (int32_t i = 0; i < count; i++) {                                             \
            mivora::write_u8(rdram, address + static_cast<uint32_t>(i), 0);               \
        }                                                                                 \
    }
