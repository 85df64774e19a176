// Loading arguments into a mivora_context the way the console calling convention has them,
// calling a translated function and reading its results.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "mivora/mivora.h"
#include "mivora/rdram.h"

namespace quorix_test {

// Default stack top for calls made by tests: high in the console's 8 MiB, clear of game data.
inline constexpr uint32_t kTestStackTop = 0x807F0000u;

inline uint64_t sign_extend(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

// A zero-filled context with FR mode off (f_odd at f0.u32h) and sp at kTestStackTop.
class Call {
public:
    explicit Call(uint8_t* rdram, uint32_t stack_top = kTestStackTop);

    // Integer or pointer arguments into a0..a3 (sign-extended), further ones onto the stack at
    // sp + 16, sp + 20, ...
    Call& args(std::initializer_list<uint32_t> words);
    Call& a(int index, uint32_t value);
    Call& f12(float v) { ctx.f12.fl = v; return *this; }
    Call& f14(float v) { ctx.f14.fl = v; return *this; }
    Call& f12d(double v) { ctx.f12.d = v; return *this; }
    Call& f14d(double v) { ctx.f14.d = v; return *this; }
    // A 32-bit word at sp + offset (offset 16 is the fifth argument).
    Call& stack_word(uint32_t offset, uint32_t value);

    Call& run(mivora_func_t* func);

    int32_t v0() const { return static_cast<int32_t>(ctx.r2); }
    uint32_t v0u() const { return static_cast<uint32_t>(ctx.r2); }
    int32_t v1() const { return static_cast<int32_t>(ctx.r3); }
    float f0() const { return ctx.f0.fl; }
    double f0d() const { return ctx.f0.d; }
    uint32_t sp() const { return static_cast<uint32_t>(ctx.r29); }

    uint8_t* rdram;
    mivora_context ctx;
};

} // namespace quorix_test
