// The live generator's data operations: the table operations, multiply and divide, and the
// console memory forms (words in host order, halfwords at address ^ 2, bytes at address ^ 3,
// doublewords as two words with the high word first, so 64-bit accesses rotate by 32).
#include <cstddef>

#include "live_generator_private.h"
#include "n64mivora/live_generator.h"

namespace N64Mivora {

using jit::Alu;
using jit::Cond;
using jit::F;
using jit::FOp;
using jit::Mem;
using jit::R;
using jit::W;
using O = Operand;
using U = UnaryOpType;
using B = BinaryOpType;

namespace {

// Offsets of mivora_context fields, used as displacements from S1, which points at the context.
constexpr int32_t kGprBase = static_cast<int32_t>(offsetof(mivora_context, r0));
constexpr int32_t kFprBase = static_cast<int32_t>(offsetof(mivora_context, f0));
// The field at this offset holds a pointer, which low32 loads as 64 bits.
constexpr int32_t kFOdd = static_cast<int32_t>(offsetof(mivora_context, f_odd));
constexpr int32_t kHi = static_cast<int32_t>(offsetof(mivora_context, hi));
constexpr int32_t kLo = static_cast<int32_t>(offsetof(mivora_context, lo));
// Adding this to a console address (32-bit arithmetic) gives its offset in console RAM.
constexpr uint32_t kRamBias = 0x80000000u;

// Returns the register number for a GPR operand, or -1 for anything else. Callers treat r >= 0 as
// a GPR and r == 0 as the always-zero register.
int gpr_field(O o, const InstructionContext& c) {
    switch (o) {
        case O::Rd: return c.rd;
        case O::Rs: return c.rs;
        case O::Rt: return c.rt;
        default: return -1;
    }
}

// Relies on the float operands from FdSingle to FtWhole64 running in groups of three ordered fd,
// fs, ft. FdSingle is kind 0 (fd), the next enumerator is kind 1 (fs), the one after is kind 2
// (ft), and the fourth is fd again.
int fpr_field(O o, const InstructionContext& c) {
    if (o < O::FdSingle || o > O::FtWhole64) return -1;
    const int kind = (static_cast<int>(o) - static_cast<int>(O::FdSingle)) % 3;
    return kind == 0 ? c.fd : kind == 1 ? c.fs : c.ft;
}

bool is_low32(O o) { return o == O::FdLow32 || o == O::FsLow32 || o == O::FtLow32; }
bool is_high32(O o) { return o == O::FdHigh32 || o == O::FsHigh32 || o == O::FtHigh32; }
bool is_single(O o) { return o == O::FdSingle || o == O::FsSingle || o == O::FtSingle; }
bool is_double(O o) { return o == O::FdDouble || o == O::FsDouble || o == O::FtDouble; }
bool is_whole64(O o) { return o == O::FdWhole64 || o == O::FsWhole64 || o == O::FtWhole64; }
bool is_imm(O o) { return o == O::ImmSigned16 || o == O::ImmUnsigned16 || o == O::ShiftAmount || o == O::ShiftAmountPlus32; }

// ImmSigned16 sign-extends, so imm16 0xFFFF gives -1, while ImmUnsigned16 gives 65535.
// ShiftAmountPlus32 turns sa 4 into 36.
int64_t imm_value(O o, const InstructionContext& c) {
    switch (o) {
        case O::ImmSigned16: return static_cast<int16_t>(c.imm16);
        case O::ImmUnsigned16: return c.imm16;
        case O::ShiftAmount: return c.sa;
        case O::ShiftAmountPlus32: return c.sa + 32;
        default: return 0;
    }
}

// Relies on the load types being contiguous from LoadDoubleword to LoadWordRight.
bool is_load(B t) { return t >= B::LoadDoubleword && t <= B::LoadWordRight; }

}  // namespace

// Each guest GPR and FPR takes 8 bytes of the context, so register 5 is at base + 40.
Mem LiveGenerator::gpr(int reg) { return Mem{R::S1, kGprBase + 8 * reg}; }
Mem LiveGenerator::fpr(int reg) { return Mem{R::S1, kFprBase + 8 * reg}; }

// Register 0 is never pinned. Pin slot n maps to host P0 + n, which needs the P registers to be
// consecutive enumerators.
bool LiveGenerator::pinned(int reg, R& host) const {
    const int slot = reg > 0 && reg < 32 ? context->pins[reg] : -1;
    if (slot < 0) return false;
    host = static_cast<R>(static_cast<int>(R::P0) + slot);
    return true;
}

// A loose register is pinned and written by 32-bit results without being made whole. Its host bits
// above 31 may be stale, and its real value is the sign extension of its low 32 bits.
bool LiveGenerator::loose(int reg) const {
    return reg > 0 && reg < 32 && context->narrow[reg] && !context->whole[reg] && context->pins[reg] >= 0;
}

// No tracking state changes here, so loose still reports true afterwards. A second call just
// repeats the extension.
void LiveGenerator::make_whole(int reg) const {
    R host;
    if (loose(reg) && pinned(reg, host)) c().sext32(host, host);  // leaves the flags alone
}

// For a pinned register the whole host value is copied unchanged, stale upper bits included. Any
// other operand is loaded in full by load_int.
bool LiveGenerator::load_low_half(R dst, O o, const InstructionContext& ctx) const {
    R host;
    const int r = gpr_field(o, ctx);
    if (r > 0 && pinned(r, host)) {
        if (dst != host) c().mov(dst, host);  // a 32-bit operation follows: the upper half is not read
        return true;
    }
    return load_int(dst, o, ctx);
}

// True when both inputs are sign-extended 32-bit values and the first is a GPR. Such values are
// the zero register or operand, a 16-bit immediate, or a register marked narrow. They order the
// same by their low 32 bits as by all 64, signed or unsigned, so a 32-bit compare is enough.
bool LiveGenerator::compare_narrow(O a, O b, const InstructionContext& ctx) const {
    auto narrow_input = [&](O o) {
        const int r = gpr_field(o, ctx);
        if (r == 0 || o == O::Zero || o == O::ImmSigned16 || o == O::ImmUnsigned16) return true;
        return r > 0 && context->narrow[r];
    };
    return narrow_input(a) && narrow_input(b) && gpr_field(a, ctx) >= 0;
}

// Reads a guest GPR at width B32 or B64. For a pinned register, a 64-bit read of a loose one
// sign-extends its low half and a signed 32-bit read also sign-extends. An unsigned 32-bit read
// uses a 32-bit mov that zero-extends. An unpinned register loads from its context slot, whose low
// half comes first on the little-endian host.
void LiveGenerator::load_gpr(R dst, int reg, W w, bool sign_extend) const {
    R host;
    if (reg == 0) {
        c().mov_imm(dst, 0);
    } else if (pinned(reg, host)) {
        if (w == W::B64 && loose(reg)) {
            c().sext32(dst, host);  // the whole value of a register of 32-bit results
        } else if (w == W::B64) {
            if (dst != host) c().mov(dst, host);
        } else if (sign_extend) {
            c().sext32(dst, host);
        } else {
            c().mov(dst, host, W::B32);
        }
    } else {
        c().load(dst, gpr(reg), w, sign_extend);
    }
}

// Writes to the zero register are dropped. Any other write replaces all 64 bits, in the host
// register or in the context slot.
void LiveGenerator::store_gpr(int reg, R src) const {
    R host;
    if (reg == 0) return;
    if (pinned(reg, host)) {
        c().mov(host, src);
    } else {
        c().store(gpr(reg), src, W::B64);
    }
}

// The register is made whole first so the 64-bit compare sees its true value. value is the left
// operand of the comparison.
void LiveGenerator::compare_gpr(R value, int reg) const {
    R host;
    make_whole(reg);
    if (pinned(reg, host)) {
        c().alu(Alu::Cmp, value, host);
    } else {
        c().alu_mem(Alu::Cmp, value, gpr(reg));
    }
}

// Writes every pinned register back to its context slot so that code outside this block sees
// current values. GPRs are made whole first so the stored 64 bits are right. A single-only float
// stores 4 bytes and any other float 8. Pin slot n is P0 + n for GPRs and F2 + n for floats.
void LiveGenerator::flush_pinned() const {
    for (int slot = 0; slot < context->pin_count; slot++) {
        make_whole(context->pinned_guest[slot]);
        c().store(gpr(context->pinned_guest[slot]), static_cast<R>(static_cast<int>(R::P0) + slot), W::B64);
    }
    for (int slot = 0; slot < context->fpin_count; slot++) {
        const int guest = context->fpinned_guest[slot];
        c().fstore(fpr(guest), static_cast<F>(static_cast<int>(F::F2) + slot), !context->fsingle_only[guest]);
    }
}

// The inverse of flush_pinned: reloads every pin from the context after a call. The call may have
// changed the context or clobbered host registers, since r11 and the xmm registers are not
// preserved across System V calls. After a flush, each reloaded GPR holds its full value.
void LiveGenerator::reload_pinned() const {
    for (int slot = 0; slot < context->pin_count; slot++) {
        c().load(static_cast<R>(static_cast<int>(R::P0) + slot), gpr(context->pinned_guest[slot]), W::B64, false);
    }
    for (int slot = 0; slot < context->fpin_count; slot++) {
        const int guest = context->fpinned_guest[slot];
        c().fload(static_cast<F>(static_cast<int>(F::F2) + slot), fpr(guest), !context->fsingle_only[guest]);
    }
}

// Unlike pinned, this accepts register 0, since float register 0 is an ordinary register.
bool LiveGenerator::fpinned(int reg, F& host) const {
    const int slot = reg >= 0 && reg < 32 ? context->fpins[reg] : -1;
    if (slot < 0) return false;
    host = static_cast<F>(static_cast<int>(F::F2) + slot);
    return true;
}

// An unpinned register loads with movss or movsd from its slot, which zeroes dst's upper lanes.
void LiveGenerator::fload_fpr(F dst, int reg, bool dbl) const {
    F host;
    // A full copy: merging into the scratch register would chain every operation through it.
    fpinned(reg, host) ? c().fcopy(dst, host) : c().fload(dst, fpr(reg), dbl);
}

// The second operand comes from its host register or straight from its context slot.
void LiveGenerator::fop_fpr(FOp op, F dst, int reg, bool dbl) const {
    F host;
    fpinned(reg, host) ? c().fop(op, dst, host, dbl) : c().fop_mem(op, dst, fpr(reg), dbl);
}

// An unpinned register gets 4 or 8 bytes written to its slot. For a pinned register, a double
// write, or a single write to a register that is not single-only, merges only the low lane and
// keeps the bits above it.
void LiveGenerator::fstore_fpr(int reg, F src, bool dbl) const {
    F host;
    if (!fpinned(reg, host)) {
        c().fstore(fpr(reg), src, dbl);
    } else if (!dbl && context->fsingle_only[reg]) {
        c().fcopy(host, src);  // the upper lanes mean nothing: no merge, no wait on the old value
    } else {
        c().fmov(host, src, dbl);
    }
}

// Moves the raw bit pattern of a float register into a GPR. A 32-bit read zero-extends unless
// sign_extend is set, and a 64-bit read takes the whole value.
void LiveGenerator::load_slot_bits(R dst, int reg, W w, bool sign_extend) const {
    F host;
    if (fpinned(reg, host)) {
        c().gp_from_f(dst, host, w);
        if (w == W::B32 && sign_extend) c().sext32(dst, dst);
    } else {
        c().load(dst, fpr(reg), w, sign_extend);
    }
}

// Writes raw bits into a float register. A 32-bit write to a pinned register that is not
// single-only goes through F1 and merges into the low lane, so a double's upper 32 bits stay. F1
// is clobbered.
void LiveGenerator::store_slot_bits(int reg, R src, W w) const {
    F host;
    if (fpinned(reg, host)) {
        if (w == W::B64) {
            c().f_from_gp(host, src, W::B64);  // the upper half of the host register is unused
        } else if (context->fsingle_only[reg]) {
            c().f_from_gp(host, src, W::B32);
        } else {
            c().f_from_gp(F::F1, src, W::B32);
            c().fmov(host, F::F1, false);
        }
    } else {
        c().store(fpr(reg), src, w);
    }
}

// Odd registers keep their low 32 bits outside their own slot, reached through low32. An even
// register's low 32 bits are the first half of its slot.
void LiveGenerator::load_low32(R dst, int reg, bool sign_extend) const {
    if (reg & 1) {
        c().load(dst, low32(reg), W::B32, sign_extend);
    } else {
        load_slot_bits(dst, reg, W::B32, sign_extend);
    }
}

void LiveGenerator::store_low32(int reg, R src) const {
    if (reg & 1) {
        c().store(low32(reg), src, W::B32);
    } else {
        store_slot_bits(reg, src, W::B32);
    }
}

// For an odd register, loads the pointer stored at f_odd into T5 and steps 8 bytes per register
// pair from it: register 1 is at 0 and register 3 at 16. T5 is clobbered, and the returned Mem
// holds only until T5 is written again.
Mem LiveGenerator::low32(int reg) const {
    if ((reg & 1) == 0) {
        return fpr(reg);
    }
    c().load(R::T5, Mem{R::S1, kFOdd}, W::B64, false);
    return Mem{R::T5, (reg - 1) * 2 * 4};
}

// Loads a readable operand as a 64-bit integer in dst. A GPR comes in full, a float's low 32 bits
// sign-extended, a double or whole-64 view as raw 64 bits, and a single's 32 bits zero-extended.
// Immediates come as constants. Any other operand gives false, which callers treat as an error.
bool LiveGenerator::load_int(R dst, O o, const InstructionContext& ctx) const {
    if (const int r = gpr_field(o, ctx); r >= 0) {
        load_gpr(dst, r, W::B64, false);
        return true;
    }
    if (is_low32(o)) {
        load_low32(dst, fpr_field(o, ctx), true);
        return true;
    }
    if (is_whole64(o) || is_double(o)) {
        load_slot_bits(dst, fpr_field(o, ctx), W::B64, false);
        return true;
    }
    if (is_single(o)) {
        load_slot_bits(dst, fpr_field(o, ctx), W::B32, false);
        return true;
    }
    if (is_imm(o)) {
        c().mov_imm(dst, imm_value(o, ctx));
        return true;
    }
    switch (o) {
        // The float condition lives in the 8-byte slot that enter reserves at [rsp].
        case O::FpCondition: c().load(dst, Mem{R::SP}, W::B64, false); return true;
        case O::Hi: c().load(dst, Mem{R::S1, kHi}, W::B64, false); return true;
        case O::Lo: c().load(dst, Mem{R::S1, kLo}, W::B64, false); return true;
        case O::Zero: c().mov_imm(dst, 0); return true;
        default: return false;
    }
}

// Mirror of load_int for writable operands. Immediates and Zero cannot be written and give false.
bool LiveGenerator::store_int(O o, R src, const InstructionContext& ctx) const {
    if (const int r = gpr_field(o, ctx); r >= 0) {
        store_gpr(r, src);
        return true;
    }
    if (is_low32(o)) {
        store_low32(fpr_field(o, ctx), src);
        return true;
    }
    if (is_single(o)) {
        store_slot_bits(fpr_field(o, ctx), src, W::B32);
        return true;
    }
    if (is_whole64(o) || is_double(o)) {
        store_slot_bits(fpr_field(o, ctx), src, W::B64);
        return true;
    }
    switch (o) {
        case O::FpCondition: c().store(Mem{R::SP}, src, W::B64); return true;
        case O::Hi: c().store(Mem{R::S1, kHi}, src, W::B64); return true;
        case O::Lo: c().store(Mem{R::S1, kLo}, src, W::B64); return true;
        default: return false;
    }
}

// Puts in dst, zero-extended, the run-time base of the relocation's section plus its target
// offset. The table entry's host address is baked into the code as an immediate, so the table must
// stay at that address while the code exists. Local indices go through local_section_index_map
// when it is non-empty. An index past the map's end or a null table gives false. T5 is clobbered.
bool LiveGenerator::load_relocated_address(const InstructionContext& ctx, R dst) const {
    int32_t* table = ctx.reloc_tag_as_reference ? inputs.reference_section_addresses : inputs.local_section_addresses;
    size_t index = ctx.reloc_section_index;
    if (!ctx.reloc_tag_as_reference && !inputs.local_section_index_map.empty()) {
        if (index >= inputs.local_section_index_map.size()) return false;
        index = inputs.local_section_index_map[index];
    }
    if (table == nullptr) {
        return false;
    }
    c().mov_imm(R::T5, reinterpret_cast<int64_t>(table + index));
    c().load(dst, Mem{R::T5}, W::B32, false);
    c().alu_imm(Alu::Add, dst, static_cast<int32_t>(ctx.reloc_target_section_offset), W::B32);
    return true;
}

// Leaves in T0 the guest address plus kRamBias in 32 bits, which is the offset into console RAM
// based at S0. Only unrelocated accesses and low-half (type 6) relocations are handled; other
// types give false.
bool LiveGenerator::emit_address(const InstructionContext& ctx) const {
    if (ctx.reloc_type == 6) {
        if (!load_relocated_address(ctx, R::T1)) return false;
        // The sign-extended low 16 bits of the relocated address replace the instruction's
        // immediate as the displacement.
        c().sext16(R::T1, R::T1);
        load_gpr(R::T0, ctx.rs, W::B32, false);
        c().alu(Alu::Add, R::T0, R::T1, W::B32);
        c().alu_imm(Alu::Add, R::T0, static_cast<int32_t>(kRamBias), W::B32);
        return true;
    }
    if (ctx.reloc_type != 0) {
        return false;
    }
    // Folds the bias into the displacement. For example, imm16 0xFFF0 (-16) gives disp 0x7FFFFFF0.
    // With rs = 0x80001000 the 32-bit sum is 0x00000FF0, the offset of 0x80000FF0.
    const int32_t disp = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int16_t>(ctx.imm16)) + kRamBias);
    R host;
    if (ctx.rs == 0) {
        c().mov_imm(R::T0, static_cast<uint32_t>(disp));
    } else if (pinned(ctx.rs, host)) {
        // lea32 adds without touching the flags and zero-extends the 32-bit sum.
        c().lea32(R::T0, host, disp);
    } else {
        c().load(R::T0, gpr(ctx.rs), W::B32, false);
        c().lea32(R::T0, R::T0, disp);
    }
    return true;
}

// Merges part of an aligned word or doubleword into Rt, with T3 masking the bytes taken from
// memory. Take a word-left load at offset k = 1 of the word 0xAABBCCDD. The shift is 8, the memory
// part is 0xBBCCDD00 and the mask is 0xFFFFFF00, both sign-extended, so Rt keeps only its low
// byte. The shift goes in T1 because shift_cl reads cl.
bool LiveGenerator::emit_partial_load(B type, const InstructionContext& ctx) const {
    // T0 = offset, T1 = shift, T2 = memory value, T3 = mask, T4 = old register value.
    if (!emit_address(ctx)) return false;
    const bool word = type == B::LoadWordLeft || type == B::LoadWordRight;
    const bool left = type == B::LoadWordLeft || type == B::LoadDoublewordLeft;
    c().mov(R::T1, R::T0, W::B32);
    c().alu_imm(Alu::And, R::T1, word ? 3 : 7, W::B32);
    if (!left) {
        c().alu_imm(Alu::Xor, R::T1, word ? 3 : 7, W::B32);  // 3 - k (or 7 - k)
    }
    c().alu_imm(Alu::Shl, R::T1, 3, W::B32);
    c().alu_imm(Alu::And, R::T0, word ? ~3 : ~7, W::B32);
    c().mov_imm(R::T3, -1);
    if (word) {
        c().load(R::T2, Mem{R::S0, 0, R::T0}, W::B32, true);
        if (left) {
            c().shift_cl(Alu::Shl, R::T2, W::B32);
            c().sext32(R::T2, R::T2);
            c().shift_cl(Alu::Shl, R::T3, W::B32);
            c().sext32(R::T3, R::T3);
        } else {
            // The word was sign-extended to 64 bits, so a 64-bit logical shift still brings its
            // high bytes down. The mask, shifted as 32 bits and then sign-extended, has bit 31 set
            // only for shift 0. A full-word read therefore sign-extends, while a partial one keeps
            // Rt's bits above the loaded bytes.
            c().shift_cl(Alu::Shr, R::T2, W::B64);
            c().shift_cl(Alu::Shr, R::T3, W::B32);
            c().sext32(R::T3, R::T3);
        }
    } else {
        // The rotate puts the high word first, as the console stores it. Value and mask then shift
        // as 64 bits.
        c().load(R::T2, Mem{R::S0, 0, R::T0}, W::B64, false);
        c().alu_imm(Alu::Rol, R::T2, 32);
        c().shift_cl(left ? Alu::Shl : Alu::Shr, R::T2, W::B64);
        c().shift_cl(left ? Alu::Shl : Alu::Shr, R::T3, W::B64);
    }
    load_int(R::T4, O::Rt, ctx);
    // Bytes under the mask come from memory and the rest from Rt's old value.
    c().alu(Alu::And, R::T2, R::T3);
    c().not_(R::T3);
    c().alu(Alu::And, R::T4, R::T3);
    c().alu(Alu::Or, R::T2, R::T4);
    return store_int(O::Rt, R::T2, ctx);
}

// Emits host code for one two-input operation. An unsupported operand form, conversion or
// relocation sets errored and emits nothing. A failure partway sets errored after whatever was
// already emitted.
void LiveGenerator::process_binary_op(const BinaryOp& op, const InstructionContext& ctx) const {
    // A write to the zero register is skipped entirely, including any memory read the operation
    // would do.
    if (const int r = gpr_field(op.output, ctx); r == 0) {
        return;
    }
    const O a = op.operands.operands[0], b = op.operands.operands[1];
    const U ua = op.operands.operand_operations[0], ub = op.operands.operand_operations[1];
    if (is_low32(a) || is_low32(b) || (is_low32(op.output) && op.type != B::LoadWord) || is_high32(a) ||
        is_high32(b) || is_high32(op.output)) {
        errored = true;
        return;
    }
    // A low-half relocation is accepted only on an add or a load whose second operand is the
    // immediate it replaces.
    const bool lo16 = ctx.reloc_type == 6;
    if (ctx.reloc_type != 0 && !(lo16 && (op.type == B::Add32 || op.type == B::Add64 || is_load(op.type)) && is_imm(b))) {
        errored = true;
        return;
    }
    // Mask5 and Mask6 need no code, because 32- and 64-bit shifts by cl use only the low 5 or 6
    // bits of the count.
    if (!(ua == U::None || ua == U::ToU32 || ua == U::ToS64 || ua == U::ToU64) ||
        !(ub == U::None || ub == U::ToS64 || ub == U::ToU64 || ub == U::Mask5 || ub == U::Mask6)) {
        errored = true;
        return;
    }
    // Compares use signed conditions only when the first operand is converted ToS64; every other
    // compare uses the unsigned conditions.
    const bool is_signed = ua == U::ToS64;

    // Second input: an immediate used directly, a relocated low half, or a register in T1.
    R second_reg = R::T1;  // where a register second input is
    // 32-bit operations and compares of two 32-bit results read only the low halves.
    const bool compare_low = (op.type == B::Equal || op.type == B::NotEqual || op.type == B::Less ||
                              op.type == B::LessEqual || op.type == B::Greater || op.type == B::GreaterEqual) &&
                             compare_narrow(a, b, ctx);
    // These operations read only the low 32 bits of their inputs, so a loose pinned input can be
    // used without making it whole.
    const bool low_half_only = op.type == B::Add32 || op.type == B::Sub32 || op.type == B::Shl32 ||
                               op.type == B::ShrLogical32 || op.type == B::ShrArith32 || compare_low;
    // Prepares the second input. A low-half relocation puts the sign-extended low 16 bits of the
    // relocated address in T1. An immediate, the zero operand or the zero register becomes an
    // immediate form. A pinned register is used in its host register, and anything else is loaded
    // into T1. Returns false when a load fails.
    auto second = [&](bool& imm_form, int32_t& imm) -> bool {
        imm_form = false;
        if (lo16) {
            if (!load_relocated_address(ctx, R::T1)) return false;
            c().sext16(R::T1, R::T1);
            return true;
        }
        // The zero register becomes immediate 0, since imm_value gives 0 for a register operand.
        if (is_imm(b) || b == O::Zero || gpr_field(b, ctx) == 0) {
            imm_form = true;
            imm = static_cast<int32_t>(imm_value(b, ctx));
            return true;
        }
        // A pinned register is used where it is (whole, unless only its low half is read).
        R host;
        if (pinned(gpr_field(b, ctx), host)) {
            if (!low_half_only) make_whole(gpr_field(b, ctx));
            second_reg = host;
            return true;
        }
        return load_int(R::T1, b, ctx);
    };

    bool ok = true;
    bool imm_form = false;
    int32_t imm = 0;
    switch (op.type) {
        case B::Add32:
        case B::Sub32:
        case B::Add64:
        case B::Sub64:
        case B::And64:
        case B::Or64:
        case B::Xor64:
        case B::Nor64: {
            const bool narrow = op.type == B::Add32 || op.type == B::Sub32;
            const W w = narrow ? W::B32 : W::B64;
            const Alu alu = (op.type == B::Add32 || op.type == B::Add64)   ? Alu::Add
                            : (op.type == B::Sub32 || op.type == B::Sub64) ? Alu::Sub
                            : op.type == B::And64                          ? Alu::And
                            : op.type == B::Xor64                          ? Alu::Xor
                                                                           : Alu::Or;
            // A pinned output is computed in place (the second input is read first, so an
            // output that is also an input is not overwritten early).
            R dst = R::T0;
            // direct means the output is pinned and dst is its host register, so no store is
            // needed at the end.
            const bool direct = pinned(gpr_field(op.output, ctx), dst);
            ok = second(imm_form, imm);
            // The second input may be the output's own pinned register: keep it safe before
            // the output is written.
            if (ok && !imm_form && second_reg == dst) {
                // Example: for subu $a, $b, $a with $a pinned, second_reg would be $a's host.
                // Without this copy, loading $b into that host below would destroy the subtrahend.
                c().mov(R::T1, second_reg);
                second_reg = R::T1;
            }
            // A move (or with zero) into a register of 32-bit results copies the value as it is.
            const bool move_low = op.type == B::Or64 && imm_form && imm == 0 && loose(gpr_field(op.output, ctx));
            // Narrow operations and such moves read only the first input's low half, so a pinned
            // source is copied as it is.
            ok = ok && (narrow || move_low ? load_low_half(dst, a, ctx) : load_int(dst, a, ctx));
            if (!ok) break;
            // Adding, subtracting, or-ing or xor-ing zero changes nothing, so no instruction is
            // emitted. And-ing with zero is not an identity. A nor with zero still gets its not
            // below.
            const bool identity = imm_form && imm == 0 && alu != Alu::And;
            if (!identity) imm_form ? c().alu_imm(alu, dst, imm, w) : c().alu(alu, dst, second_reg, w);
            if (op.type == B::Nor64) c().not_(dst);
            // A register of 32-bit results keeps its garbage above bit 31 until a 64-bit use.
            if (narrow && !loose(gpr_field(op.output, ctx))) c().sext32(dst, dst);
            if (!direct) ok = store_int(op.output, dst, ctx);
            break;
        }
        case B::Shl32:
        case B::ShrLogical32:
        case B::ShrArith32:
        case B::Shl64:
        case B::ShrLogical64:
        case B::ShrArith64: {
            // sra runs as a 64-bit arithmetic shift on the whole value with the count cut to
            // 0..31, and then the low half is sign-extended. For example, 0xFFFFFFFF80000000
            // shifted by 4 gives 0xFFFFFFFFF8000000.
            const bool arith32 = op.type == B::ShrArith32;
            const bool narrow = op.type == B::Shl32 || op.type == B::ShrLogical32;
            const W w = narrow ? W::B32 : W::B64;
            const Alu alu = (op.type == B::Shl32 || op.type == B::Shl64)                 ? Alu::Shl
                            : (op.type == B::ShrLogical32 || op.type == B::ShrLogical64) ? Alu::Shr
                                                                                         : Alu::Sar;
            R dst = R::T0;
            const bool direct = pinned(gpr_field(op.output, ctx), dst);
            ok = second(imm_form, imm);
            if (ok && !imm_form && second_reg != R::T1) c().mov(R::T1, second_reg);  // the count goes in cl
            ok = ok && (narrow ? load_low_half(dst, a, ctx) : load_int(dst, a, ctx));
            if (!ok) break;
            if (imm_form) {
                c().alu_imm(alu, dst, arith32 ? (imm & 31) : imm, w);
            } else {
                // A 64-bit shift by cl would use 6 count bits, so sra's count is cut to 5 bits
                // here.
                if (arith32) c().alu_imm(Alu::And, R::T1, 31, W::B32);
                c().shift_cl(alu, dst, w);
            }
            if (arith32 || (narrow && !loose(gpr_field(op.output, ctx)))) c().sext32(dst, dst);
            if (!direct) ok = store_int(op.output, dst, ctx);
            break;
        }
        case B::Equal:
        case B::NotEqual:
        case B::Less:
        case B::LessEqual:
        case B::Greater:
        case B::GreaterEqual: {
            // Compares the first input, read in place when pinned, against the second. The compare
            // is 32-bit when compare_low allows it and 64-bit otherwise, and the flags are then
            // turned into 0 or 1.
            R lhs = R::T0;
            const W cw = compare_low ? W::B32 : W::B64;
            ok = second(imm_form, imm);
            if (ok && pinned(gpr_field(a, ctx), lhs)) {
                if (!compare_low) make_whole(gpr_field(a, ctx));
            } else if (ok) {
                lhs = R::T0;
                ok = load_int(R::T0, a, ctx);
            }
            if (!ok) break;
            imm_form ? c().alu_imm(Alu::Cmp, lhs, imm, cw) : c().alu(Alu::Cmp, lhs, second_reg, cw);
            Cond cond = Cond::Eq;
            switch (op.type) {
                case B::Equal: cond = Cond::Eq; break;
                case B::NotEqual: cond = Cond::Ne; break;
                case B::Less: cond = is_signed ? Cond::LtS : Cond::LtU; break;
                case B::LessEqual: cond = is_signed ? Cond::LeS : Cond::LeU; break;
                case B::Greater: cond = is_signed ? Cond::GtS : Cond::GtU; break;
                default: cond = is_signed ? Cond::GeS : Cond::GeU; break;
            }
            R dst = R::T0;
            const bool direct = pinned(gpr_field(op.output, ctx), dst);
            c().set_cond(cond, dst);  // setcc and movzx leave the flags alone, as does the store
            if (!direct) ok = store_int(op.output, dst, ctx);
            // Records which guest register holds the result, its condition and the code offset
            // just after. The host flags still hold this comparison at that offset.
            context->flags_reg = gpr_field(op.output, ctx);
            context->flags_cond = cond;
            context->flags_offset = c().offset();
            break;
        }
        case B::AddSingle:
        case B::AddDouble:
        case B::SubSingle:
        case B::SubDouble:
        case B::MulSingle:
        case B::MulDouble:
        case B::DivSingle:
        case B::DivDouble: {
            const bool dbl = op.type == B::AddDouble || op.type == B::SubDouble || op.type == B::MulDouble ||
                             op.type == B::DivDouble;
            const FOp fop = (op.type == B::AddSingle || op.type == B::AddDouble)   ? FOp::Add
                            : (op.type == B::SubSingle || op.type == B::SubDouble) ? FOp::Sub
                            : (op.type == B::MulSingle || op.type == B::MulDouble) ? FOp::Mul
                                                                                   : FOp::Div;
            // Example: sub.s f2, f4, f2 with f2 pinned has fo == fb. Writing f4 into f2's host
            // first would lose the subtrahend, so that case goes through F0.
            const int fo = fpr_field(op.output, ctx), fa = fpr_field(a, ctx), fb = fpr_field(b, ctx);
            F out_host;
            // When the output is pinned and is not the second input, the result is built in its
            // host register. If fo == fa no load is needed. A single-only output takes a full copy
            // of a; any other output merges a in through F0.
            if (fpinned(fo, out_host) && fo != fb) {
                // Scalar operations change only the low 32 (or 64) bits, which is exactly a
                // write of the register's single (or double) view.
                if (fo != fa && !dbl && context->fsingle_only[fo]) {
                    fload_fpr(out_host, fa, false);  // replaces the whole register
                } else if (fo != fa) {
                    fload_fpr(F::F0, fa, dbl);
                    c().fmov(out_host, F::F0, dbl);
                }
                fop_fpr(fop, out_host, fb, dbl);
            } else {
                // Otherwise the result is built in F0 and written back by fstore_fpr.
                fload_fpr(F::F0, fa, dbl);
                fop_fpr(fop, F::F0, fb, dbl);
                fstore_fpr(fo, F::F0, dbl);
            }
            break;
        }
        case B::EqualSingle:
        case B::LessSingle:
        case B::LessEqualSingle:
        case B::EqualDouble:
        case B::LessDouble:
        case B::LessEqualDouble: {
            const bool dbl = op.type == B::EqualDouble || op.type == B::LessDouble || op.type == B::LessEqualDouble;
            fload_fpr(F::F0, fpr_field(a, ctx), dbl);
            fload_fpr(F::F1, fpr_field(b, ctx), dbl);
            if (op.type == B::EqualSingle || op.type == B::EqualDouble) {
                // Equal and ordered: a NaN operand gives 0.
                c().fcompare(F::F0, F::F1, dbl);
                // ucomis sets ZF for equal and for unordered, but PF only for unordered, so ZF
                // with PF clear means ordered equal.
                c().set_cond(Cond::Eq, R::T0);
                c().set_cond(Cond::NoParity, R::T1);
                c().alu(Alu::And, R::T0, R::T1);
            } else {
                // b > a (or >=) with the unordered case false.
                c().fcompare(F::F1, F::F0, dbl);
                c().set_cond(op.type == B::LessSingle || op.type == B::LessDouble ? Cond::GtU : Cond::GeU, R::T0);
            }
            ok = store_int(op.output, R::T0, ctx);
            break;
        }
        case B::UnorderedSingle:
        case B::UnorderedEqualSingle:
        case B::UnorderedLessSingle:
        case B::UnorderedLessEqualSingle:
        case B::UnorderedDouble:
        case B::UnorderedEqualDouble:
        case B::UnorderedLessDouble:
        case B::UnorderedLessEqualDouble: {
            // An unordered compare sets ZF, PF and CF together, so each of these is one
            // condition: parity alone, or the equal / below / below-or-equal that includes it.
            const bool dbl = op.type >= B::UnorderedDouble;
            // Relies on each double form sitting exactly four enumerators after its single form,
            // with all double forms following the single ones. For example, UnorderedLessDouble -
            // 4 is UnorderedLessSingle.
            const B form = dbl ? static_cast<B>(static_cast<int>(op.type) - 4) : op.type;
            fload_fpr(F::F0, fpr_field(a, ctx), dbl);
            fload_fpr(F::F1, fpr_field(b, ctx), dbl);
            c().fcompare(F::F0, F::F1, dbl);
            // Parity is true only when unordered. Eq (ZF) is true when equal or unordered. LtU
            // (CF) is true when less or unordered. LeU (CF or ZF) is true when less, equal or
            // unordered.
            const Cond cond = form == B::UnorderedSingle        ? Cond::Parity
                              : form == B::UnorderedEqualSingle ? Cond::Eq
                              : form == B::UnorderedLessSingle  ? Cond::LtU
                                                                : Cond::LeU;
            c().set_cond(cond, R::T0);
            ok = store_int(op.output, R::T0, ctx);
            break;
        }
        case B::LoadDoubleword:
        case B::LoadWord:
        case B::LoadWordUnsigned:
        case B::LoadHalf:
        case B::LoadHalfUnsigned:
        case B::LoadByte:
        case B::LoadByteUnsigned: {
            ok = emit_address(ctx);
            if (!ok) break;
            // Console memory is addressed as the host RAM base S0 plus the biased offset in T0.
            const Mem at{R::S0, 0, R::T0};
            // A word loaded into a pinned even float register goes straight to its low half.
            F out_float;
            if (op.type == B::LoadWord && is_low32(op.output) && fpinned(fpr_field(op.output, ctx), out_float) &&
                (fpr_field(op.output, ctx) & 1) == 0) {
                if (context->fsingle_only[fpr_field(op.output, ctx)]) {
                    c().fload(out_float, at, false);  // movss from memory clears the rest: no chain
                } else {
                    // Otherwise the word is loaded into F1 and merged into the low lane, keeping
                    // the upper 32 bits the register holds as part of a double.
                    c().fload(F::F1, at, false);
                    c().fmov(out_float, F::F1, false);
                }
                break;
            }
            // The result goes in T1 rather than T0, because T0 holds the offset the load uses.
            R dst = R::T1;
            const bool direct = pinned(gpr_field(op.output, ctx), dst);
            switch (op.type) {
                case B::LoadDoubleword:
                    c().load(dst, at, W::B64, false);
                    // Example: the words 0x11111111 (high) and 0x22222222 read as
                    // 0x2222222211111111, and rotating by 32 gives 0x1111111122222222.
                    c().alu_imm(Alu::Rol, dst, 32);
                    break;
                case B::LoadWord: c().load(dst, at, W::B32, true); break;
                case B::LoadWordUnsigned: c().load(dst, at, W::B32, false); break;
                case B::LoadHalf:
                case B::LoadHalfUnsigned:
                    // Example: a halfword at offset 0x100 is read from host offset 0x102.
                    c().alu_imm(Alu::Xor, R::T0, 2, W::B32);
                    c().load(dst, at, W::B16, op.type == B::LoadHalf);
                    break;
                default:
                    c().alu_imm(Alu::Xor, R::T0, 3, W::B32);
                    c().load(dst, at, W::B8, op.type == B::LoadByte);
                    break;
            }
            if (!direct) ok = store_int(op.output, dst, ctx);
            break;
        }
        case B::LoadDoublewordLeft:
        case B::LoadDoublewordRight:
        case B::LoadWordLeft:
        case B::LoadWordRight: ok = emit_partial_load(op.type, ctx); break;
        case B::False:
            c().mov_imm(R::T0, 0);
            ok = store_int(op.output, R::T0, ctx);
            break;
        // Any other binary type is left untranslated and marks the error.
        default: ok = false; break;
    }
    if (!ok) errored = true;
}

// Emits host code for one one-input operation. Writes to the zero register are skipped, and an
// unsupported form sets errored.
void LiveGenerator::process_unary_op(const UnaryOp& op, const InstructionContext& ctx) const {
    if (const int r = gpr_field(op.output, ctx); r == 0) {
        return;
    }
    if (is_high32(op.input) || is_high32(op.output)) {
        errored = true;
        return;
    }
    // Only a high-half relocation (type 5) on a load-upper of the unsigned immediate is accepted.
    const bool hi16 = ctx.reloc_type == 5;
    if (ctx.reloc_type != 0 && !(hi16 && op.operation == U::LoadUpper && op.input == O::ImmUnsigned16)) {
        errored = true;
        return;
    }
    const int fd = fpr_field(op.output, ctx);
    const int fs = fpr_field(op.input, ctx);
    bool ok = true;
    // Float-to-integer conversion through a helper: input in F0, result in T0.
    auto helper = [&](const void* fn, bool dbl, bool wide) {
        fload_fpr(F::F0, fs, dbl);
        // F0 is xmm0 and T0 is rax, the System V float argument and integer return registers. Pins
        // are flushed before the call and reloaded after it, so guest values survive the call and
        // pick up any change it makes to the context.
        flush_pinned();
        c().call_abs(fn);
        reload_pinned();
        if (wide) {
            store_slot_bits(fd, R::T0, W::B64);
        } else {
            store_low32(fd, R::T0);
        }
    };
    switch (op.operation) {
        // A plain copy of the raw bits through T0; both branches emit the same code.
        case U::None:
            if (is_single(op.output) || is_low32(op.output)) {
                ok = load_int(R::T0, op.input, ctx) && store_int(op.output, R::T0, ctx);
            } else {
                ok = load_int(R::T0, op.input, ctx) && store_int(op.output, R::T0, ctx);
            }
            break;
        case U::ToS32:
        case U::ToInt32:
            ok = load_int(R::T0, op.input, ctx);
            // Keeps only the low 32 bits, sign-extended, whatever the upper half held.
            c().sext32(R::T0, R::T0);
            ok = ok && store_int(op.output, R::T0, ctx);
            break;
        case U::LoadUpper:
            if (hi16) {
                // Adjusts for the sign of the low half that the matching low relocation adds. For
                // 0x80018000, sext16 gives -0x8000, so the upper part is 0x80020000, sign-extended
                // to 0xFFFFFFFF80020000. Adding -0x8000 later restores 0x80018000.
                ok = load_relocated_address(ctx, R::T0);
                c().sext16(R::T1, R::T0);
                c().alu(Alu::Sub, R::T0, R::T1, W::B32);
                c().sext32(R::T0, R::T0);
            } else if (is_imm(op.input)) {
                // lui: imm16 << 16 as a signed 32-bit value, sign-extended by mov_imm. imm16
                // 0x8000 gives 0xFFFFFFFF80000000.
                c().mov_imm(R::T0, static_cast<int32_t>(static_cast<uint32_t>(ctx.imm16) << 16));
            } else {
                ok = false;
            }
            ok = ok && store_int(op.output, R::T0, ctx);
            break;
        case U::NegSingle:
        case U::AbsSingle:
            load_slot_bits(R::T0, fs, W::B32, false);
            // Negation and absolute value work on the bit pattern: flip or clear bit 31. This
            // covers zero, infinities and NaN without any float instruction.
            op.operation == U::NegSingle ? c().alu_imm(Alu::Xor, R::T0, INT32_MIN, W::B32)
                                         : c().alu_imm(Alu::And, R::T0, INT32_MAX, W::B32);
            store_slot_bits(fd, R::T0, W::B32);
            break;
        case U::NegDouble:
        case U::AbsDouble:
            load_slot_bits(R::T0, fs, W::B64, false);
            // A 64-bit constant cannot be an x86 ALU immediate, so it goes through T1.
            c().mov_imm(R::T1, op.operation == U::NegDouble ? INT64_MIN : INT64_MAX);
            c().alu(op.operation == U::NegDouble ? Alu::Xor : Alu::And, R::T0, R::T1);
            store_slot_bits(fd, R::T0, W::B64);
            break;
        case U::SqrtSingle:
        case U::SqrtDouble: {
            const bool dbl = op.operation == U::SqrtDouble;
            fload_fpr(F::F0, fs, dbl);
            c().fop(FOp::Sqrt, F::F0, F::F0, dbl);
            fstore_fpr(fd, F::F0, dbl);
            break;
        }
        case U::CvtSingleFromWord:
        case U::CvtDoubleFromWord: {
            const bool dbl = op.operation == U::CvtDoubleFromWord;
            // A word source is the low 32 bits read as signed; a long source below is the whole
            // 64-bit slot.
            load_low32(R::T0, fs, true);
            c().cvt_int_reg_to_float(F::F0, R::T0, W::B32, dbl);
            fstore_fpr(fd, F::F0, dbl);
            break;
        }
        case U::CvtSingleFromLong:
        case U::CvtDoubleFromLong: {
            const bool dbl = op.operation == U::CvtDoubleFromLong;
            load_slot_bits(R::T0, fs, W::B64, false);
            c().cvt_int_reg_to_float(F::F0, R::T0, W::B64, dbl);
            fstore_fpr(fd, F::F0, dbl);
            break;
        }
        case U::CvtDoubleFromSingle:
        case U::CvtSingleFromDouble: {
            const bool to_double = op.operation == U::CvtDoubleFromSingle;
            // The source is read at the width opposite to the result: single when converting to
            // double, double otherwise.
            fload_fpr(F::F0, fs, !to_double);
            c().cvt_float_to_float(F::F0, F::F0, to_double);
            fstore_fpr(fd, F::F0, to_double);
            break;
        }
        case U::TruncWordFromSingle:
        case U::TruncWordFromDouble:
        case U::TruncLongFromSingle:
        case U::TruncLongFromDouble: {
            const bool dbl = op.operation == U::TruncWordFromDouble || op.operation == U::TruncLongFromDouble;
            const bool wide = op.operation == U::TruncLongFromSingle || op.operation == U::TruncLongFromDouble;
            // Truncation is done inline by cvttss2si or cvttsd2si; the other rounding modes call
            // helpers below.
            fload_fpr(F::F0, fs, dbl);
            c().cvt_float_to_int_trunc(R::T0, F::F0, wide ? W::B64 : W::B32, dbl);
            // A long result fills the whole slot; a word result goes to the low 32 bits.
            wide ? store_slot_bits(fd, R::T0, W::B64) : store_low32(fd, R::T0);
            break;
        }
        // These conversions go through helper functions, called with pins flushed.
        case U::CvtWordFromSingle: helper(reinterpret_cast<const void*>(&do_cvt_w_s), false, false); break;
        case U::CvtWordFromDouble: helper(reinterpret_cast<const void*>(&do_cvt_w_d), true, false); break;
        case U::CvtLongFromSingle: helper(reinterpret_cast<const void*>(&do_cvt_l_s), false, true); break;
        case U::CvtLongFromDouble: helper(reinterpret_cast<const void*>(&do_cvt_l_d), true, true); break;
        case U::RoundWordFromSingle: helper(reinterpret_cast<const void*>(&do_round_w_s), false, false); break;
        case U::RoundWordFromDouble: helper(reinterpret_cast<const void*>(&do_round_w_d), true, false); break;
        case U::RoundLongFromSingle: helper(reinterpret_cast<const void*>(&do_round_l_s), false, true); break;
        case U::RoundLongFromDouble: helper(reinterpret_cast<const void*>(&do_round_l_d), true, true); break;
        case U::CeilWordFromSingle: helper(reinterpret_cast<const void*>(&do_ceil_w_s), false, false); break;
        case U::CeilWordFromDouble: helper(reinterpret_cast<const void*>(&do_ceil_w_d), true, false); break;
        case U::CeilLongFromSingle: helper(reinterpret_cast<const void*>(&do_ceil_l_s), false, true); break;
        case U::CeilLongFromDouble: helper(reinterpret_cast<const void*>(&do_ceil_l_d), true, true); break;
        case U::FloorWordFromSingle: helper(reinterpret_cast<const void*>(&do_floor_w_s), false, false); break;
        case U::FloorWordFromDouble: helper(reinterpret_cast<const void*>(&do_floor_w_d), true, false); break;
        case U::FloorLongFromSingle: helper(reinterpret_cast<const void*>(&do_floor_l_s), false, true); break;
        case U::FloorLongFromDouble: helper(reinterpret_cast<const void*>(&do_floor_l_d), true, true); break;
        default: ok = false; break;
    }
    if (!ok) errored = true;
}

// Read-modify-write of an aligned word or doubleword. The value shifts the opposite way from the
// matching partial load, and the mask picks the bytes it replaces. For a word-left store at offset
// k = 1 of 0xAABBCCDD, shift 8 gives value 0x00AABBCC and mask 0x00FFFFFF, so the memory word
// keeps its first byte. T3 must hold the value before the call; emit_address does not write it.
bool LiveGenerator::emit_partial_store(StoreOpType type, const InstructionContext& ctx) const {
    // T3 = value (loaded by the caller), T0 = offset, T1 = shift, T2 = memory, T4 = mask.
    const bool word = type == StoreOpType::SWL || type == StoreOpType::SWR;
    const bool left = type == StoreOpType::SWL || type == StoreOpType::SDL;
    if (!emit_address(ctx)) return false;
    c().mov(R::T1, R::T0, W::B32);
    c().alu_imm(Alu::And, R::T1, word ? 3 : 7, W::B32);
    if (!left) c().alu_imm(Alu::Xor, R::T1, word ? 3 : 7, W::B32);
    c().alu_imm(Alu::Shl, R::T1, 3, W::B32);
    c().alu_imm(Alu::And, R::T0, word ? ~3 : ~7, W::B32);
    const Mem at{R::S0, 0, R::T0};
    const W w = word ? W::B32 : W::B64;
    c().load(R::T2, at, w, false);
    // Doublewords are rotated into console order before the merge and back again after it.
    if (!word) c().alu_imm(Alu::Rol, R::T2, 32);
    c().mov_imm(R::T4, -1);
    const Alu dir = left ? Alu::Shr : Alu::Shl;
    c().shift_cl(dir, R::T3, w);
    c().shift_cl(dir, R::T4, w);
    c().alu(Alu::And, R::T3, R::T4, w);
    c().not_(R::T4, w);
    c().alu(Alu::And, R::T2, R::T4, w);
    c().alu(Alu::Or, R::T2, R::T3, w);
    if (!word) c().alu_imm(Alu::Rol, R::T2, 32);
    c().store(at, R::T2, w);
    return true;
}

// Emits one store. The value is fetched before the address, since computing the address writes
// only T0, T1 and T5; a value in T3 or in a pinned host survives it. Relocations other than none
// and low-half are refused.
void LiveGenerator::process_store_op(const StoreOp& op, const InstructionContext& ctx) const {
    if (ctx.reloc_type != 0 && ctx.reloc_type != 6) {
        errored = true;
        return;
    }
    // Word, halfword and byte stores take a pinned value where it is.
    R value = R::T3;
    // Narrow stores write at most 32 bits, so a pinned register's possibly stale upper half does
    // not matter and its host register is stored directly.
    const bool narrow_store = op.type == StoreOpType::SW || op.type == StoreOpType::SH || op.type == StoreOpType::SB;
    if (!(narrow_store && pinned(gpr_field(op.value_input, ctx), value)) && !load_int(R::T3, op.value_input, ctx)) {
        errored = true;
        return;
    }
    bool ok = true;
    switch (op.type) {
        case StoreOpType::SD:
        case StoreOpType::SDC1:
            ok = emit_address(ctx);
            // Rotating puts the high word first, the console layout of doublewords.
            c().alu_imm(Alu::Rol, R::T3, 32);
            c().store(Mem{R::S0, 0, R::T0}, R::T3, W::B64);
            break;
        case StoreOpType::SW:
        case StoreOpType::SWC1:
            ok = emit_address(ctx);
            c().store(Mem{R::S0, 0, R::T0}, value, W::B32);
            break;
        case StoreOpType::SH:
            ok = emit_address(ctx);
            // Halfwords sit at address ^ 2 and bytes at address ^ 3 in host RAM.
            c().alu_imm(Alu::Xor, R::T0, 2, W::B32);
            c().store(Mem{R::S0, 0, R::T0}, value, W::B16);
            break;
        case StoreOpType::SB:
            ok = emit_address(ctx);
            c().alu_imm(Alu::Xor, R::T0, 3, W::B32);
            c().store(Mem{R::S0, 0, R::T0}, value, W::B8);
            break;
        default: ok = emit_partial_store(op.type, ctx); break;
    }
    if (!ok) errored = true;
}

// Emits the multiply and divide instructions, which write the context's hi and lo fields rather
// than a guest GPR. Other ids emit nothing.
void LiveGenerator::emit_muldiv(mips::InstrId id, int reg1, int reg2) const {
    using mips::InstrId;
    const Mem hi{R::S1, kHi}, lo{R::S1, kLo};
    switch (id) {
        case InstrId::mult:
        case InstrId::multu: {
            const bool sign = id == InstrId::mult;
            // mult and multu extend both 32-bit inputs to 64 bits and multiply them as 64 bits,
            // which gives the exact product. lo and hi are its halves, each sign-extended. For
            // example, multu 0xFFFFFFFF by 2 is 0x1FFFFFFFE, so lo = 0xFFFFFFFFFFFFFFFE and hi =
            // 1.
            load_gpr(R::T0, reg1, W::B32, sign);
            load_gpr(R::T1, reg2, W::B32, sign);
            c().alu(Alu::Imul, R::T0, R::T1);
            c().sext32(R::T2, R::T0);
            c().store(lo, R::T2, W::B64);
            if (sign) {
                c().alu_imm(Alu::Sar, R::T0, 32);
            } else {
                // For the unsigned form, a logical shift takes the high half as unsigned bits, and
                // sext32 then gives its console form.
                c().alu_imm(Alu::Shr, R::T0, 32);
                c().sext32(R::T0, R::T0);
            }
            c().store(hi, R::T0, W::B64);
            break;
        }
        case InstrId::dmult:
        case InstrId::dmultu:
            load_gpr(R::T0, reg1, W::B64, false);
            load_gpr(R::T1, reg2, W::B64, false);
            // T0 is rax and T1 the multiplier. The 128-bit product's high half lands in T2 (rdx).
            c().mul_wide(id == InstrId::dmult, R::T1);
            c().store(lo, R::T0, W::B64);
            c().store(hi, R::T2, W::B64);
            break;
        case InstrId::div:
        case InstrId::divu:
        case InstrId::ddiv:
        case InstrId::ddivu: {
            const bool sign = id == InstrId::div || id == InstrId::ddiv;
            const bool wide = id == InstrId::ddiv || id == InstrId::ddivu;
            // div takes sign-extended 32-bit values and divides them as 64-bit (so the
            // INT32_MIN / -1 case cannot fault); divu divides zero-extended 32-bit values.
            const W load_w = wide ? W::B64 : W::B32;
            // div divides sign-extended 32-bit values as 64 bits, divu divides 32-bit unsigned
            // values, and ddiv and ddivu divide 64-bit values.
            const W div_w = (wide || sign) ? W::B64 : W::B32;
            load_gpr(R::T0, reg1, load_w, sign && !wide);
            load_gpr(R::T1, reg2, load_w, sign && !wide);
            const jit::Label by_zero = c().new_label();
            const jit::Label done = c().new_label();
            // The divisor is tested for zero at the width the divide uses, before the host
            // division can trap.
            c().alu(Alu::Test, R::T1, R::T1, div_w);
            c().jump_cond(Cond::Eq, by_zero);
            if (id == InstrId::ddiv) {
                // 0x8000000000000000 / -1 overflows the host division: divide by 1 instead,
                // which gives the same quotient and remainder the console does.
                const jit::Label divide = c().new_label();
                c().alu_imm(Alu::Cmp, R::T1, -1);
                c().jump_cond(Cond::Ne, divide);
                c().mov_imm(R::T2, INT64_MIN);
                c().alu(Alu::Cmp, R::T0, R::T2);
                c().jump_cond(Cond::Ne, divide);
                c().mov_imm(R::T1, 1);
                c().bind(divide);
            }
            c().extend_for_div(sign, div_w);
            // The quotient in T0 goes to lo and the remainder in T2 to hi. The 32-bit forms
            // sign-extend both first.
            c().div_wide(sign, R::T1, div_w);
            if (!wide) {
                c().sext32(R::T0, R::T0);
                c().sext32(R::T2, R::T2);
            }
            c().store(lo, R::T0, W::B64);
            c().store(hi, R::T2, W::B64);
            c().jump(done);
            // Division by zero: hi = dividend, lo = -1 (or 1 for a negative signed dividend).
            c().bind(by_zero);
            if (!wide) c().sext32(R::T0, R::T0);
            c().store(hi, R::T0, W::B64);
            c().mov_imm(R::T2, -1);
            // Signed example: div -7 by 0 leaves hi = -7 and lo = 1. A non-negative dividend, or
            // any unsigned divide, gives lo = -1.
            if (sign) {
                c().mov_imm(R::T1, 1);
                c().alu_imm(Alu::Cmp, R::T0, 0);
                c().cmov(Cond::LtS, R::T2, R::T1);
            }
            c().store(lo, R::T2, W::B64);
            c().bind(done);
            break;
        }
        default: break;
    }
}

}  // namespace N64Mivora
