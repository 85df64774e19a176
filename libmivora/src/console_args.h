// Reading console arguments from the register record and writing results, by the console
// calling convention: a0-a3 as 32-bit values, further words on the caller's stack from sp + 16,
// 64-bit values as high:low pairs. Shared by the SDK replacement files.
#pragma once

#include <cstdint>

#include "mivora/mivora.h"
#include "mivora/rdram.h"

namespace mivora::args {

inline uint32_t a0(const mivora_context* ctx) { return static_cast<uint32_t>(ctx->r4); }
inline uint32_t a1(const mivora_context* ctx) { return static_cast<uint32_t>(ctx->r5); }
inline uint32_t a2(const mivora_context* ctx) { return static_cast<uint32_t>(ctx->r6); }
inline uint32_t a3(const mivora_context* ctx) { return static_cast<uint32_t>(ctx->r7); }
inline int32_t s(uint32_t v) { return static_cast<int32_t>(v); }

// The 32-bit word at sp + offset (offset 16 is the fifth argument).
inline uint32_t stack_word(const uint8_t* rdram, const mivora_context* ctx, uint32_t offset) {
    return read_u32(rdram, static_cast<uint32_t>(ctx->r29) + offset);
}
inline uint64_t stack_u64(const uint8_t* rdram, const mivora_context* ctx, uint32_t offset) {
    return (static_cast<uint64_t>(stack_word(rdram, ctx, offset)) << 32) | stack_word(rdram, ctx, offset + 4);
}

inline void return_s32(mivora_context* ctx, int32_t v) {
    ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(v));
}
inline void return_u32(mivora_context* ctx, uint32_t v) { ctx->r2 = v; }
// v0 the high word, v1 the low word, each sign-extended.
inline void return_u64(mivora_context* ctx, uint64_t v) {
    ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v >> 32)));
    ctx->r3 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
}

} // namespace mivora::args
