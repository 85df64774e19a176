// How a game function is written: the translated signature, its registration at the console
// address it has in the game, and the calling convention it keeps with the rest of the game.
//
// Registration: GAME_FUNCTION(0x80000F38, thread1_idle) { ... } declares and opens the
// definition. The build scans these lines and generates the section table and the function map
// from them (the generated lookup.cpp in the build folder), so nothing else lists a function;
// the generated quorix_game/functions.h declares every function and names each placed one's
// address (function_address::thread1_idle) for data that refers to it. Names carry no other
// address than their own: func_XXXXXXXX sits at 0xXXXXXXXX, and name_XXXXXXXX at ROM offset
// 0xXXXXXXXX, whose console address is 0xXXXXXXXX + 0x7FFFF400; the build refuses others.
// SDK_REPLACEMENT(address, name_mivora) places one of the runtime's SDK replacements at the
// console address where the game holds that SDK function. GAME_FUNCTION_UNPLACED(name) is for
// a game function reached only by direct calls whose console address this build does not know:
// it gets no table entry until its address is known. MOD_PROTECTED(name), on its own line
// beside a registered game function, puts it on the list of functions mods may neither replace
// nor hook (the build fails when a protected function has no address in the table).
//
// Convention (the console's): a0-a3 carry the first four word arguments, further words lie on
// the caller's stack from sp + 16; f12 and f14 carry float arguments; v0 (and v1) or f0 carry
// the result. Registers hold 32-bit values sign-extended to 64 bits. A function leaves sp as it
// found it. A function reads its arguments at its top into named locals and writes its result
// at its bottom. call() passes at most four words (more do not compile); call_with_stack()
// passes five or more, the rest on the stack.
#pragma once

#include <bit>
#include <cstdint>
#include <cstddef>

#include "mivora/mivora.h"
#include "mivora/rdram.h"

// The game's code and data occupy [0x80000400, kGameImageEnd); its BSS starts at the end.
namespace quorix::game {
inline constexpr uint32_t kGameImageStart = 0x80000400u, kGameImageEnd = 0x800AF860u;
}

#define QUORIX_GAME_ADDRESS_CHECK(address)                                                          \
    static_assert((address) >= ::quorix::game::kGameImageStart && (address) < ::quorix::game::kGameImageEnd && \
                      ((address) & 3u) == 0,                                                        \
                  "a game function lies in the game's code, word aligned")

#define GAME_FUNCTION(address, name) \
    QUORIX_GAME_ADDRESS_CHECK(address); \
    extern "C" void name(uint8_t* rdram, mivora_context* ctx)
#define GAME_FUNCTION_UNPLACED(name) extern "C" void name(uint8_t* rdram, mivora_context* ctx)
#define SDK_REPLACEMENT(address, name)  \
    QUORIX_GAME_ADDRESS_CHECK(address); \
    extern "C" void name(uint8_t* rdram, mivora_context* ctx)

// Declares a game function (or SDK replacement) defined elsewhere, for direct calls.
#define DECLARE_GAME_FUNCTION(name) extern "C" void name(uint8_t* rdram, mivora_context* ctx)
#define MOD_PROTECTED(name) DECLARE_GAME_FUNCTION(name)

namespace quorix::game {

using mivora::read_f32;
using mivora::read_f64;
using mivora::read_s16;
using mivora::read_s32;
using mivora::read_s8;
using mivora::read_u16;
using mivora::read_u32;
using mivora::read_u8;
using mivora::write_f32;
using mivora::write_s32;
using mivora::write_u16;
using mivora::write_u32;
using mivora::write_u8;

inline uint64_t sign_extend(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

// ---- arguments and results ----
inline uint32_t a0(const mivora_context* ctx) { return static_cast<uint32_t>(ctx->r4); }
inline uint32_t a1(const mivora_context* ctx) { return static_cast<uint32_t>(ctx->r5); }
inline uint32_t a2(const mivora_context* ctx) { return static_cast<uint32_t>(ctx->r6); }
inline uint32_t a3(const mivora_context* ctx) { return static_cast<uint32_t>(ctx->r7); }
inline float f12(const mivora_context* ctx) { return ctx->f12.fl; }
inline float f14(const mivora_context* ctx) { return ctx->f14.fl; }
// The word argument at the caller's sp + offset (offset 16 is the fifth argument).
inline uint32_t stack_arg(const uint8_t* rdram, const mivora_context* ctx, uint32_t offset) {
    return read_u32(rdram, static_cast<uint32_t>(ctx->r29) + offset);
}
inline void set_v0(mivora_context* ctx, uint32_t v) { ctx->r2 = sign_extend(v); }
inline void set_v1(mivora_context* ctx, uint32_t v) { ctx->r3 = sign_extend(v); }
inline void set_f0(mivora_context* ctx, float v) { ctx->f0.fl = v; }
inline uint32_t v0(const mivora_context* ctx) { return static_cast<uint32_t>(ctx->r2); }
inline uint32_t v1(const mivora_context* ctx) { return static_cast<uint32_t>(ctx->r3); }
inline float f0(const mivora_context* ctx) { return ctx->f0.fl; }

// A function's own stack frame: sp moves down by `size` (rounded up to 8) for the life of the
// object and back when it ends. The 16 bytes at the bottom are the callee's argument home
// area; outgoing fifth and later arguments go at +16 upward; locals above them.
class StackFrame {
public:
    StackFrame(uint8_t* rdram, mivora_context* ctx, uint32_t size)
        : rdram_(rdram), ctx_(ctx), saved_sp_(ctx->r29) {
        ctx->r29 = sign_extend(static_cast<uint32_t>(saved_sp_) - ((size + 7u) & ~7u));
    }
    ~StackFrame() { ctx_->r29 = saved_sp_; }
    StackFrame(const StackFrame&) = delete;
    StackFrame& operator=(const StackFrame&) = delete;

    // Console address of the frame byte at `offset` from the new sp.
    uint32_t at(uint32_t offset) const { return static_cast<uint32_t>(ctx_->r29) + offset; }
    // Outgoing argument n (n >= 4: the fifth argument is n = 4, at sp + 16).
    void stack_out(int n, uint32_t value) { write_u32(rdram_, at(16 + 4 * static_cast<uint32_t>(n - 4)), value); }

private:
    uint8_t* rdram_;
    mivora_context* ctx_;
    uint64_t saved_sp_;
};

// Word arguments into consecutive argument registers from FirstRegister (4 is a0, 5 is a1),
// sign-extended as the console's registers hold them; only a0..a3 carry arguments.
template <int FirstRegister = 4, size_t N>
void load_word_args(mivora_context* ctx, const uint32_t (&args)[N]) {
    static_assert(FirstRegister >= 4 && FirstRegister - 4 + N <= 4, "word arguments travel in registers a0-a3 only");
    uint64_t* regs[] = {&ctx->r4, &ctx->r5, &ctx->r6, &ctx->r7};
    for (size_t i = 0; i < N; i++) {
        *regs[FirstRegister - 4 + i] = sign_extend(args[i]);
    }
}

// Direct call; returns v0 as a 32-bit value.
inline uint32_t call(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func) {
    func(rdram, ctx);
    return v0(ctx);
}

// Direct call with word arguments in a0..a3. A fifth argument would not reach the callee in a
// register, so more than four do not compile: call_with_stack puts them where the callee reads
// them.
template <size_t N>
uint32_t call(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func, const uint32_t (&args)[N]) {
    static_assert(N <= 4, "call passes at most four word arguments in registers (a0-a3); use call_with_stack for more");
    load_word_args(ctx, args);
    func(rdram, ctx);
    return v0(ctx);
}

// Direct call with five or more word arguments, as the console's calling convention passes
// them: the first four in a0..a3, the rest in a frame of the caller at sp + 16, sp + 20, ...
// (the 16 bytes below are the callee's home area for a0..a3). sp is back when it returns.
template <size_t N>
uint32_t call_with_stack(uint8_t* rdram, mivora_context* ctx, mivora_func_t* func, const uint32_t (&args)[N]) {
    static_assert(N > 4, "four or fewer word arguments all travel in registers: use call");
    StackFrame frame(rdram, ctx, 16 + 4 * static_cast<uint32_t>(N - 4));
    for (size_t i = 4; i < N; i++) {
        frame.stack_out(static_cast<int>(i), args[i]);
    }
    uint64_t* regs[] = {&ctx->r4, &ctx->r5, &ctx->r6, &ctx->r7};
    for (size_t i = 0; i < 4; i++) {
        *regs[i] = sign_extend(args[i]);
    }
    func(rdram, ctx);
    return v0(ctx);
}

// Indirect call through a console function address (a function pointer in the game's data).
inline uint32_t call_address(uint8_t* rdram, mivora_context* ctx, uint32_t address) {
    return call(rdram, ctx, mivora_lookup_function(static_cast<int32_t>(address)));
}
template <size_t N>
uint32_t call_address(uint8_t* rdram, mivora_context* ctx, uint32_t address, const uint32_t (&args)[N]) {
    return call(rdram, ctx, mivora_lookup_function(static_cast<int32_t>(address)), args);
}

inline uint32_t f32_bits(float v) { return std::bit_cast<uint32_t>(v); }
inline float bits_f32(uint32_t v) { return std::bit_cast<float>(v); }

} // namespace quorix::game
