// The JIT assembler on asmjit's x86-64 assembler.
#include <asmjit/x86.h>

#include <mutex>

#include "n64mivora/jit.h"

namespace N64Mivora::jit {
namespace {

namespace x86 = asmjit::x86;

// One runtime for the process: it owns the executable memory of every generated block. It is
// never destroyed, so code blocks held by objects that outlive static destruction stay valid.
asmjit::JitRuntime& runtime() {
    // A function-local static, so it is built on first use, and C++ runs that initialization once
    // even under concurrent first calls.
    static asmjit::JitRuntime* rt = new asmjit::JitRuntime();
    return *rt;
}

// Turns asmjit's error callback into a flag instead of an exception. Compiler also sets failed
// itself for operations it cannot encode, and generate refuses to produce code once the flag is
// set.
class RecordingErrorHandler : public asmjit::ErrorHandler {
public:
    void handleError(asmjit::Error, const char*, asmjit::BaseEmitter*) override { failed = true; }
    bool failed = false;
};

// Maps each R value to a host register. T0 is rax and T2 is rdx, where one-operand multiply and
// divide leave their results. T1 is rcx, so a count in T1 is in cl for shift_cl. A2 shares rdx
// with T2. S0 and S1 are rbx and r12, which enter fills from the first two System V arguments. P0
// to P3 are callee-saved; P4 (r11) is not.
x86::Gp gp64(R r) {
    switch (r) {
        case R::T0: return x86::rax;
        case R::T1: return x86::rcx;
        case R::T2: return x86::rdx;
        case R::T3: return x86::r8;
        case R::T4: return x86::r9;
        case R::T5: return x86::r10;
        case R::S0: return x86::rbx;
        case R::S1: return x86::r12;
        case R::P0: return x86::rbp;
        case R::P1: return x86::r13;
        case R::P2: return x86::r14;
        case R::P3: return x86::r15;
        case R::P4: return x86::r11;
        case R::A0: return x86::rdi;
        case R::A1: return x86::rsi;
        case R::A2: return x86::rdx;
        case R::SP: return x86::rsp;
    }
    // Reached only for a value outside the enumerators.
    return x86::rax;
}

// Narrows the 64-bit register to the requested width. On x86-64 a write to the 32-bit form zeroes
// bits 32 to 63, and load and set_cond rely on that.
x86::Gp gp(R r, W w) {
    const x86::Gp g = gp64(r);
    switch (w) {
        case W::B8: return g.r8();
        case W::B16: return g.r16();
        case W::B32: return g.r32();
        case W::B64: return g;
    }
    return g;
}

// The numeric value of F is the xmm index, so F0 is xmm0 and F1 is xmm1.
x86::Xmm xmm(F f) { return x86::xmm(static_cast<uint32_t>(f)); }

uint32_t bytes_of(W w) { return w == W::B8 ? 1 : w == W::B16 ? 2 : w == W::B32 ? 4 : 8; }

// Builds [base + (index << shift) + disp] or [base + disp]. The size is set because store_imm,
// movzx and movsx from memory need an explicit operand width.
x86::Mem mem(const Mem& m, W w) {
    x86::Mem out = m.index ? x86::ptr(gp64(m.base), gp64(*m.index), m.shift, m.disp) : x86::ptr(gp64(m.base), m.disp);
    out.setSize(bytes_of(w));
    return out;
}

// ucomiss and ucomisd set Parity only for an unordered (NaN) compare. The unsigned conditions map
// to below and above, which those compares also use.
x86::CondCode cc(Cond c) {
    switch (c) {
        case Cond::Eq: return x86::CondCode::kE;
        case Cond::Ne: return x86::CondCode::kNE;
        case Cond::LtS: return x86::CondCode::kL;
        case Cond::LeS: return x86::CondCode::kLE;
        case Cond::GtS: return x86::CondCode::kG;
        case Cond::GeS: return x86::CondCode::kGE;
        case Cond::LtU: return x86::CondCode::kB;
        case Cond::LeU: return x86::CondCode::kBE;
        case Cond::GtU: return x86::CondCode::kA;
        case Cond::GeU: return x86::CondCode::kAE;
        case Cond::Parity: return x86::CondCode::kP;
        case Cond::NoParity: return x86::CondCode::kNP;
    }
    return x86::CondCode::kE;
}

}  // namespace

// The holder is initialized for the runtime's environment and given the error handler before the
// assembler is attached. Every emit error therefore lands in errors.
struct Compiler::Impl {
    asmjit::CodeHolder code;
    RecordingErrorHandler errors;
    x86::Assembler a;
    Impl() {
        code.init(runtime().environment());
        code.setErrorHandler(&errors);
        code.attach(&a);
    }
};

// A Code owns one block of the shared runtime and hands it back when destroyed. A Code that never
// received a block frees nothing.
Code::~Code() {
    if (base_) {
        runtime().release(base_);
    }
}

Compiler::Compiler() : impl_(std::make_unique<Impl>()) {}
Compiler::~Compiler() = default;

// Labels are asmjit label ids and mean something only within this compiler's CodeHolder.
Label Compiler::new_label() { return Label{impl_->a.newLabel().id()}; }
void Compiler::bind(Label label) { impl_->a.bind(asmjit::Label(label.id)); }
size_t Compiler::offset() const { return impl_->a.offset(); }
bool Compiler::is_bound(Label label) const { return impl_->code.isLabelBound(label.id); }

// Saves the six callee-saved System V registers and reserves one 8-byte slot at [rsp]. On entry
// rsp is 8 mod 16 because of the return address. The six pushes leave it at 8 mod 16, and the sub
// brings it to 0, as calls need. The first two arguments move to S0 (rbx) and S1 (r12), which
// survive calls.
void Compiler::enter() {
    auto& a = impl_->a;
    a.push(x86::rbx);
    a.push(x86::rbp);
    a.push(x86::r12);
    a.push(x86::r13);
    a.push(x86::r14);
    a.push(x86::r15);
    a.sub(x86::rsp, 8);  // the local slot; keeps calls 16-byte aligned
    a.mov(x86::rbx, x86::rdi);
    a.mov(x86::r12, x86::rsi);
}

// Undoes enter in exact reverse. Code that returns through here must leave rsp where enter put it.
void Compiler::leave() {
    auto& a = impl_->a;
    a.add(x86::rsp, 8);
    a.pop(x86::r15);
    a.pop(x86::r14);
    a.pop(x86::r13);
    a.pop(x86::r12);
    a.pop(x86::rbp);
    a.pop(x86::rbx);
    a.ret();
}

void Compiler::mov(R dst, R src, W w) { impl_->a.mov(gp(dst, w), gp(src, w)); }
// Zero uses a 32-bit xor, which clears all 64 bits but overwrites the flags. A non-zero value uses
// a plain mov, which leaves the flags alone.
void Compiler::mov_imm(R dst, int64_t imm) {
    if (imm == 0) {
        impl_->a.xor_(gp(dst, W::B32), gp(dst, W::B32));
    } else {
        impl_->a.mov(gp64(dst), imm);
    }
}

// Zero extension writes a 32-bit destination (movzx or mov), and that write clears the upper half.
// Sign extension goes straight to the 64-bit register.
void Compiler::load(R dst, const Mem& m, W w, bool sign_extend) {
    auto& a = impl_->a;
    switch (w) {
        case W::B8:
            sign_extend ? a.movsx(gp64(dst), mem(m, w)) : a.movzx(gp(dst, W::B32), mem(m, w));
            break;
        case W::B16:
            sign_extend ? a.movsx(gp64(dst), mem(m, w)) : a.movzx(gp(dst, W::B32), mem(m, w));
            break;
        case W::B32:
            sign_extend ? a.movsxd(gp64(dst), mem(m, w)) : a.mov(gp(dst, W::B32), mem(m, w));
            break;
        case W::B64: a.mov(gp64(dst), mem(m, w)); break;
    }
}

void Compiler::store(const Mem& m, R src, W w) { impl_->a.mov(mem(m, w), gp(src, w)); }
// For an 8-byte store x86 sign-extends the 32-bit immediate, so -1 stores all ones.
void Compiler::store_imm(const Mem& m, int32_t imm, W w) { impl_->a.mov(mem(m, w), imm); }

// Register-register forms only. A shift or rotate has no such encoding here, so it marks the
// compiler failed and emits nothing. Imul keeps the low half of the product.
void Compiler::alu(Alu op, R dst, R src, W w) {
    auto& a = impl_->a;
    const x86::Gp d = gp(dst, w), s = gp(src, w);
    switch (op) {
        case Alu::Add: a.add(d, s); break;
        case Alu::Sub: a.sub(d, s); break;
        case Alu::And: a.and_(d, s); break;
        case Alu::Or: a.or_(d, s); break;
        case Alu::Xor: a.xor_(d, s); break;
        case Alu::Cmp: a.cmp(d, s); break;
        case Alu::Test: a.test(d, s); break;
        case Alu::Imul: a.imul(d, s); break;
        default: impl_->errors.failed = true; break;
    }
}

// Imul uses the three-operand form with dst as both source and result. Shifts and rotates take
// their count as an immediate.
void Compiler::alu_imm(Alu op, R dst, int32_t imm, W w) {
    auto& a = impl_->a;
    const x86::Gp d = gp(dst, w);
    switch (op) {
        case Alu::Add: a.add(d, imm); break;
        case Alu::Sub: a.sub(d, imm); break;
        case Alu::And: a.and_(d, imm); break;
        case Alu::Or: a.or_(d, imm); break;
        case Alu::Xor: a.xor_(d, imm); break;
        case Alu::Cmp: a.cmp(d, imm); break;
        case Alu::Test: a.test(d, imm); break;
        case Alu::Shl: a.shl(d, imm); break;
        case Alu::Shr: a.shr(d, imm); break;
        case Alu::Sar: a.sar(d, imm); break;
        case Alu::Rol: a.rol(d, imm); break;
        case Alu::Ror: a.ror(d, imm); break;
        case Alu::Imul: a.imul(d, d, imm); break;
    }
}

// Memory-source forms. Test, shifts and rotates are refused the same way as in alu.
void Compiler::alu_mem(Alu op, R dst, const Mem& m, W w) {
    auto& a = impl_->a;
    const x86::Gp d = gp(dst, w);
    const x86::Mem s = mem(m, w);
    switch (op) {
        case Alu::Add: a.add(d, s); break;
        case Alu::Sub: a.sub(d, s); break;
        case Alu::And: a.and_(d, s); break;
        case Alu::Or: a.or_(d, s); break;
        case Alu::Xor: a.xor_(d, s); break;
        case Alu::Cmp: a.cmp(d, s); break;
        case Alu::Imul: a.imul(d, s); break;
        default: impl_->errors.failed = true; break;
    }
}

// The count must already be in cl, that is, in T1. x86 uses only the count's low 5 bits for a
// 32-bit operand and its low 6 bits for a 64-bit one.
void Compiler::shift_cl(Alu op, R dst, W w) {
    auto& a = impl_->a;
    const x86::Gp d = gp(dst, w);
    switch (op) {
        case Alu::Shl: a.shl(d, x86::cl); break;
        case Alu::Shr: a.shr(d, x86::cl); break;
        case Alu::Sar: a.sar(d, x86::cl); break;
        case Alu::Rol: a.rol(d, x86::cl); break;
        case Alu::Ror: a.ror(d, x86::cl); break;
        default: impl_->errors.failed = true; break;
    }
}

void Compiler::sext32(R dst, R src) { impl_->a.movsxd(gp64(dst), gp(src, W::B32)); }
void Compiler::sext16(R dst, R src) { impl_->a.movsx(gp64(dst), gp(src, W::B16)); }
void Compiler::not_(R dst, W w) { impl_->a.not_(gp(dst, w)); }
// Computes base + disp in 32 bits without touching the flags. The 32-bit result is zero-extended
// into the full register.
void Compiler::lea32(R dst, R base, int32_t disp) {
    impl_->a.lea(gp(dst, W::B32), x86::ptr(gp64(base), disp));
}

// setcc writes only the low byte. The movzx clears the rest, so dst ends up exactly 0 or 1.
void Compiler::set_cond(Cond c, R dst) {
    auto& a = impl_->a;
    a.set(cc(c), gp(dst, W::B8));
    a.movzx(gp(dst, W::B32), gp(dst, W::B8));
}

void Compiler::cmov(Cond c, R dst, R src) { impl_->a.cmov(cc(c), gp64(dst), gp64(src)); }

// One-operand form: rdx:rax = rax * src. The product's low half ends up in T0 and its high half in
// T2.
void Compiler::mul_wide(bool is_signed, R src) {
    is_signed ? impl_->a.imul(gp64(src)) : impl_->a.mul(gp64(src));
}

// Divides rdx:rax (edx:eax for 32 bits) by src, leaving the quotient in T0 and the remainder in
// T2. The host traps on a zero divisor or an overflowing quotient, so callers test for both first.
void Compiler::div_wide(bool is_signed, R src, W w) {
    is_signed ? impl_->a.idiv(gp(src, w)) : impl_->a.div(gp(src, w));
}

// cqo or cdq copies the sign of rax or eax into rdx or edx. The unsigned case zeroes edx, which
// also clears rdx for a 64-bit divide.
void Compiler::extend_for_div(bool is_signed, W w) {
    auto& a = impl_->a;
    if (is_signed) {
        w == W::B64 ? a.cqo() : a.cdq();
    } else {
        a.xor_(x86::edx, x86::edx);
    }
}

void Compiler::jump(Label target) { impl_->a.jmp(asmjit::Label(target.id)); }
void Compiler::jump_cond(Cond c, Label target) { impl_->a.j(cc(c), asmjit::Label(target.id)); }
void Compiler::jump_indirect(const Mem& m) { impl_->a.jmp(mem(m, W::B64)); }
void Compiler::call(Label target) { impl_->a.call(asmjit::Label(target.id)); }
// Uses rax as the call register, so T0 is clobbered before the call as well as by the return
// value.
void Compiler::call_abs(const void* function) {
    impl_->a.mov(x86::rax, reinterpret_cast<uint64_t>(function));
    impl_->a.call(x86::rax);
}
void Compiler::call_mem(const Mem& m) { impl_->a.call(mem(m, W::B64)); }
void Compiler::call_reg(R reg) { impl_->a.call(gp64(reg)); }
// Jumps instead of calling, so the target returns to whatever return address is on the stack. rax
// (T0) is clobbered.
void Compiler::tail_call_abs(const void* function) {
    impl_->a.mov(x86::rax, reinterpret_cast<uint64_t>(function));
    impl_->a.jmp(x86::rax);
}

// movss and movsd loads from memory zero the rest of the xmm register.
void Compiler::fload(F dst, const Mem& m, bool dbl) {
    dbl ? impl_->a.movsd(xmm(dst), mem(m, W::B64)) : impl_->a.movss(xmm(dst), mem(m, W::B32));
}
void Compiler::fstore(const Mem& m, F src, bool dbl) {
    dbl ? impl_->a.movsd(mem(m, W::B64), xmm(src)) : impl_->a.movss(mem(m, W::B32), xmm(src));
}

// Scalar forms: only the low 32 or 64 bits of dst change.
void Compiler::fop(FOp op, F dst, F src, bool dbl) {
    auto& a = impl_->a;
    const x86::Xmm d = xmm(dst), s = xmm(src);
    switch (op) {
        case FOp::Add: dbl ? a.addsd(d, s) : a.addss(d, s); break;
        case FOp::Sub: dbl ? a.subsd(d, s) : a.subss(d, s); break;
        case FOp::Mul: dbl ? a.mulsd(d, s) : a.mulss(d, s); break;
        case FOp::Div: dbl ? a.divsd(d, s) : a.divss(d, s); break;
        case FOp::Sqrt: dbl ? a.sqrtsd(d, s) : a.sqrtss(d, s); break;
    }
}

void Compiler::fop_mem(FOp op, F dst, const Mem& m, bool dbl) {
    auto& a = impl_->a;
    const x86::Xmm d = xmm(dst);
    const x86::Mem s = mem(m, dbl ? W::B64 : W::B32);
    switch (op) {
        case FOp::Add: dbl ? a.addsd(d, s) : a.addss(d, s); break;
        case FOp::Sub: dbl ? a.subsd(d, s) : a.subss(d, s); break;
        case FOp::Mul: dbl ? a.mulsd(d, s) : a.mulss(d, s); break;
        case FOp::Div: dbl ? a.divsd(d, s) : a.divss(d, s); break;
        case FOp::Sqrt: dbl ? a.sqrtsd(d, s) : a.sqrtss(d, s); break;
    }
}

// ucomiss and ucomisd set ZF, PF and CF together when either input is NaN. An equal result sets ZF
// alone, and a less-than result sets CF alone.
void Compiler::fcompare(F a_reg, F b_reg, bool dbl) {
    dbl ? impl_->a.ucomisd(xmm(a_reg), xmm(b_reg)) : impl_->a.ucomiss(xmm(a_reg), xmm(b_reg));
}

void Compiler::cvt_int_to_float(F dst, const Mem& m, W w, bool dbl) {
    auto& a = impl_->a;
    // Clear the destination first so the conversion does not depend on its old contents.
    a.xorps(xmm(dst), xmm(dst));
    dbl ? a.cvtsi2sd(xmm(dst), mem(m, w)) : a.cvtsi2ss(xmm(dst), mem(m, w));
}

void Compiler::cvt_float_to_float(F dst, F src, bool to_double) {
    to_double ? impl_->a.cvtss2sd(xmm(dst), xmm(src)) : impl_->a.cvtsd2ss(xmm(dst), xmm(src));
}

// Rounds toward zero. A NaN or out-of-range input gives x86's integer indefinite value, the most
// negative integer of the width.
void Compiler::cvt_float_to_int_trunc(R dst, F src, W w, bool dbl) {
    dbl ? impl_->a.cvttsd2si(gp(dst, w), xmm(src)) : impl_->a.cvttss2si(gp(dst, w), xmm(src));
}

// The register forms of movss and movsd replace only the low lane and keep dst's upper bits. The
// result therefore depends on dst's old value.
void Compiler::fmov(F dst, F src, bool dbl) {
    dbl ? impl_->a.movsd(xmm(dst), xmm(src)) : impl_->a.movss(xmm(dst), xmm(src));
}

// Copies all 128 bits, with no dependence on dst's old contents.
void Compiler::fcopy(F dst, F src) { impl_->a.movaps(xmm(dst), xmm(src)); }

// Moves raw bits. movd into a 32-bit register zero-extends into 64 bits.
void Compiler::gp_from_f(R dst, F src, W w) {
    w == W::B64 ? impl_->a.movq(gp64(dst), xmm(src)) : impl_->a.movd(gp(dst, W::B32), xmm(src));
}

// movd and movq into an xmm register zero the bits above the moved value.
void Compiler::f_from_gp(F dst, R src, W w) {
    w == W::B64 ? impl_->a.movq(xmm(dst), gp64(src)) : impl_->a.movd(xmm(dst), gp(src, W::B32));
}

// The integer source is read as signed. The xorps removes the dependence on dst's old value, as in
// cvt_int_to_float.
void Compiler::cvt_int_reg_to_float(F dst, R src, W w, bool dbl) {
    auto& a = impl_->a;
    a.xorps(xmm(dst), xmm(dst));
    dbl ? a.cvtsi2sd(xmm(dst), gp(src, w)) : a.cvtsi2ss(xmm(dst), gp(src, w));
}

// Fails if any error was recorded while emitting. Otherwise the runtime copies the code into
// executable memory it owns, and out takes that block, which ~Code releases.
bool Compiler::generate(std::unique_ptr<Code>& out) {
    if (impl_->errors.failed) {
        return false;
    }
    void* base = nullptr;
    if (runtime()._add(&base, &impl_->code) != asmjit::kErrorOk || base == nullptr) {
        return false;
    }
    out = std::make_unique<Code>();
    out->base_ = base;
    out->size_ = impl_->code.codeSize();
    return true;
}

// The holder's base address is set when the runtime adds the code, so this gives a real address
// only after generate has succeeded.
uint64_t Compiler::label_address(Label label) const {
    return impl_->code.baseAddress() + impl_->code.labelOffsetFromBase(label.id);
}

bool Compiler::failed() const { return impl_->errors.failed; }

}  // namespace N64Mivora::jit
