// The JIT assembler the live generator emits through: a small x86-64 instruction set over
// named registers, labels, direct/indirect/tail calls, code generation and release. It hides
// the assembler library behind one class so the generator reads in terms of its own needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace N64Mivora::jit {

// Registers. T are scratch (not kept across calls); S and P0..P3 are kept across calls, P4 is
// not (P hold pinned guest registers, which are written back and reloaded around every call
// anyway); A are the first three argument registers of a call (A2 is T2, so set it last); SP
// is the stack pointer, for the frame's one local slot. Pinned slots 5 and 6 are A0 and A1:
// they hold guest registers between calls, so a call sets them only after the write-back.
enum class R : uint8_t { T0, T1, T2, T3, T4, T5, S0, S1, P0, P1, P2, P3, P4, A0, A1, A2, SP };
inline constexpr int kPinnedRegisters = 7;
// Floating-point registers, none kept across calls; F0 is also the first float argument and
// float result, F0 and F1 are scratch, F2..F15 may hold pinned guest registers.
enum class F : uint8_t { F0, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15 };
inline constexpr int kPinnedFloatRegisters = 14;
enum class W : uint8_t { B8, B16, B32, B64 };

struct Mem {
    Mem(R base_reg, int32_t displacement = 0) : base(base_reg), disp(displacement) {}
    Mem(R base_reg, int32_t displacement, R index_reg, uint8_t index_shift = 0)
        : base(base_reg), disp(displacement), index(index_reg), shift(index_shift) {}
    R base;
    int32_t disp = 0;
    std::optional<R> index;
    uint8_t shift = 0;
};

enum class Alu : uint8_t { Add, Sub, And, Or, Xor, Cmp, Test, Shl, Shr, Sar, Rol, Ror, Imul };
enum class Cond : uint8_t { Eq, Ne, LtS, LeS, GtS, GeS, LtU, LeU, GtU, GeU, Parity, NoParity };
enum class FOp : uint8_t { Add, Sub, Mul, Div, Sqrt };

struct Label {
    uint32_t id = 0xFFFFFFFFu;
    bool valid() const { return id != 0xFFFFFFFFu; }
};

// Executable code made by Compiler::generate; frees it when destroyed.
class Code {
public:
    Code() = default;
    ~Code();
    Code(const Code&) = delete;
    Code& operator=(const Code&) = delete;
    void* base() const { return base_; }
    size_t size() const { return size_; }

private:
    friend class Compiler;
    void* base_ = nullptr;
    size_t size_ = 0;
};

class Compiler {
public:
    Compiler();
    ~Compiler();
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    Label new_label();
    void bind(Label label);
    // Bytes emitted so far: equal offsets mean nothing was emitted in between.
    size_t offset() const;
    bool is_bound(Label label) const;

    // Function entry with two pointer arguments kept in S0 and S1; S and P are saved and one
    // 8-byte local lies at [SP].
    void enter();
    void leave();  // restores the saved registers and returns

    // Integer operations; 32-bit results are zero-extended into the 64-bit register.
    void mov(R dst, R src, W w = W::B64);
    void mov_imm(R dst, int64_t imm);
    void load(R dst, const Mem& m, W w, bool sign_extend);
    void store(const Mem& m, R src, W w);
    void store_imm(const Mem& m, int32_t imm, W w);  // 64-bit stores sign-extend the immediate
    void alu(Alu op, R dst, R src, W w = W::B64);
    void alu_imm(Alu op, R dst, int32_t imm, W w = W::B64);
    void alu_mem(Alu op, R dst, const Mem& m, W w = W::B64);
    void shift_cl(Alu op, R dst, W w);  // count in T1
    void sext32(R dst, R src);          // 64 <- signed 32
    void sext16(R dst, R src);          // 64 <- signed 16
    void not_(R dst, W w = W::B64);
    void lea32(R dst, R base, int32_t disp);  // 32-bit address arithmetic, wraps modulo 2^32
    void set_cond(Cond c, R dst);             // dst = condition ? 1 : 0 (64-bit)
    void cmov(Cond c, R dst, R src);
    void mul_wide(bool is_signed, R src);         // T2:T0 = T0 * src (128-bit)
    void div_wide(bool is_signed, R src, W w);    // T0 = T2:T0 / src, T2 = remainder
    void extend_for_div(bool is_signed, W w);     // T2 = sign or zero of T0

    // Control flow.
    void jump(Label target);
    void jump_cond(Cond c, Label target);
    void jump_indirect(const Mem& m);
    void call(Label target);
    void call_abs(const void* function);
    void call_mem(const Mem& m);  // call through a pointer stored in memory
    void call_reg(R reg);
    void tail_call_abs(const void* function);

    // Floating point (scalar single or double).
    void fload(F dst, const Mem& m, bool dbl);
    void fstore(const Mem& m, F src, bool dbl);
    void fop(FOp op, F dst, F src, bool dbl);
    void fop_mem(FOp op, F dst, const Mem& m, bool dbl);
    void fcompare(F a, F b, bool dbl);                        // unordered compare, sets flags
    void cvt_int_to_float(F dst, const Mem& m, W w, bool dbl);
    void cvt_float_to_float(F dst, F src, bool to_double);
    void cvt_float_to_int_trunc(R dst, F src, W w, bool dbl);
    void fmov(F dst, F src, bool dbl);         // low 32 or 64 bits, the rest of dst kept
    void fcopy(F dst, F src);                  // the whole register (no dependency on dst)
    void gp_from_f(R dst, F src, W w);         // 32 or 64 raw bits
    void f_from_gp(F dst, R src, W w);         // 32 or 64 raw bits, the rest of dst cleared
    void cvt_int_reg_to_float(F dst, R src, W w, bool dbl);

    // Generates the code; false when assembling failed. Labels then have addresses.
    bool generate(std::unique_ptr<Code>& out);
    uint64_t label_address(Label label) const;
    bool failed() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace N64Mivora::jit
