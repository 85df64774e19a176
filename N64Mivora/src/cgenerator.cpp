// The C text generator: every operation as one C statement in the translated-code style.
#include "n64mivora/cgenerator.h"

#include <fmt/format.h>

#include <array>
#include <stdexcept>

namespace N64Mivora {
namespace {

using O = Operand;
using U = UnaryOpType;
using B = BinaryOpType;

// Text pieces for one two-input operation: a function or macro name, an infix operator, or both.
// Unused pieces are empty.
struct OpFields {
    const char* func;
    const char* infix;
};

// Function name and infix operator of every two-input operation type.
const std::array<OpFields, static_cast<size_t>(B::COUNT)> c_op_fields = [] {
    // Every BinaryOpType before COUNT gets an entry below. binary_expr picks the output form from
    // which of the two strings are empty.
    std::array<OpFields, static_cast<size_t>(B::COUNT)> t{};
    auto set = [&](B type, const char* f, const char* i) { t[static_cast<size_t>(type)] = {f, i}; };
    set(B::Add32, "ADD32", "");
    set(B::Sub32, "SUB32", "");
    set(B::Add64, "", "+");
    set(B::AddSingle, "", "+");
    set(B::AddDouble, "", "+");
    set(B::Sub64, "", "-");
    set(B::SubSingle, "", "-");
    set(B::SubDouble, "", "-");
    set(B::MulSingle, "MUL_S", "");
    set(B::MulDouble, "MUL_D", "");
    set(B::DivSingle, "DIV_S", "");
    set(B::DivDouble, "DIV_D", "");
    set(B::And64, "", "&");
    set(B::Or64, "", "|");
    set(B::Xor64, "", "^");
    set(B::Nor64, "~", "|");
    set(B::Shl32, "S32", "<<");
    set(B::ShrLogical32, "S32", ">>");
    set(B::ShrArith32, "S32", ">>");
    set(B::Shl64, "", "<<");
    set(B::ShrLogical64, "", ">>");
    set(B::ShrArith64, "", ">>");
    set(B::Equal, "", "==");
    set(B::EqualSingle, "", "==");
    set(B::EqualDouble, "", "==");
    set(B::NotEqual, "", "!=");
    set(B::Less, "", "<");
    set(B::LessSingle, "", "<");
    set(B::LessDouble, "", "<");
    set(B::LessEqual, "", "<=");
    set(B::LessEqualSingle, "", "<=");
    set(B::LessEqualDouble, "", "<=");
    set(B::Greater, "", ">");
    set(B::GreaterEqual, "", ">=");
    set(B::UnorderedSingle, "isunordered", "");
    set(B::UnorderedDouble, "isunordered", "");
    set(B::UnorderedEqualSingle, "!islessgreater", "");
    set(B::UnorderedEqualDouble, "!islessgreater", "");
    set(B::UnorderedLessSingle, "!isgreaterequal", "");
    set(B::UnorderedLessDouble, "!isgreaterequal", "");
    set(B::UnorderedLessEqualSingle, "!isgreater", "");
    set(B::UnorderedLessEqualDouble, "!isgreater", "");
    set(B::LoadDoubleword, "LD", "");
    set(B::LoadWord, "MEM_W", "");
    set(B::LoadWordUnsigned, "MEM_WU", "");
    set(B::LoadHalf, "MEM_H", "");
    set(B::LoadHalfUnsigned, "MEM_HU", "");
    set(B::LoadByte, "MEM_B", "");
    set(B::LoadByteUnsigned, "MEM_BU", "");
    set(B::LoadDoublewordLeft, "do_ldl", "");
    set(B::LoadDoublewordRight, "do_ldr", "");
    set(B::LoadWordLeft, "do_lwl", "");
    set(B::LoadWordRight, "do_lwr", "");
    set(B::True, "", "");
    set(B::False, "", "");
    return t;
}();

// Register 0 reads as the constant 0; every other register is a field of ctx.
std::string gpr_text(int reg) { return reg == 0 ? "0" : fmt::format("ctx->r{}", reg); }

// The Fd, Fs and Ft operands come in groups of three, in that order, starting at FdSingle, so the
// offset modulo 3 picks the register field. Example: FsLow32 is 7 places after FdSingle, and 7 % 3
// = 1 selects fs.
int fpr_of(O o, const InstructionContext& c) {
    const int kind = (static_cast<int>(o) - static_cast<int>(O::FdSingle)) % 3;
    return kind == 0 ? c.fd : kind == 1 ? c.fs : c.ft;
}

// Relocation type 5 becomes a HI16 macro and type 6 a LO16 macro, naming the target section index
// and the offset within it. Reference-tagged relocations get the REF_ prefix. Example: section 3
// at offset 0x1a0 gives RELOC_LO16(3, 0X1A0). Any other type throws.
std::string reloc_text(const InstructionContext& c) {
    const char* prefix = c.reloc_tag_as_reference ? "REF_" : "";
    if (c.reloc_type == 5) return fmt::format("{}RELOC_HI16({}, {:#X})", prefix, c.reloc_section_index, c.reloc_target_section_offset);
    if (c.reloc_type == 6) return fmt::format("{}RELOC_LO16({}, {:#X})", prefix, c.reloc_section_index, c.reloc_target_section_offset);
    throw std::runtime_error(fmt::format("Unexpected reloc type {}\n", c.reloc_type));
}

std::string operand_text(O o, const InstructionContext& c) {
    switch (o) {
        case O::Rd: return gpr_text(c.rd);
        case O::Rs: return gpr_text(c.rs);
        case O::Rt: return gpr_text(c.rt);
        case O::FdSingle:
        case O::FsSingle:
        case O::FtSingle: return fmt::format("ctx->f{}.fl", fpr_of(o, c));
        case O::FdDouble:
        case O::FsDouble:
        case O::FtDouble: return fmt::format("ctx->f{}.d", fpr_of(o, c));
        case O::FdLow32:
        case O::FsLow32:
        case O::FtLow32: {
            const int r = fpr_of(o, c);
            // Odd registers keep their low words in the f_odd array, and the index expression is
            // left for the C compiler to evaluate. Example: f3 gives ctx->f_odd[(3 - 1) * 2],
            // while f4 gives ctx->f4.u32l.
            return (r & 1) ? fmt::format("ctx->f_odd[({} - 1) * 2]", r) : fmt::format("ctx->f{}.u32l", r);
        }
        case O::FdHigh32:
        case O::FsHigh32:
        case O::FtHigh32: return fmt::format("ctx->f{}.u32h", fpr_of(o, c));
        case O::FdWhole64:
        case O::FsWhole64:
        case O::FtWhole64: return fmt::format("ctx->f{}.u64", fpr_of(o, c));
        // A relocated immediate is printed as the relocation macro instead of the raw value.
        case O::ImmUnsigned16: return c.reloc_type ? reloc_text(c) : fmt::format("{:#X}", c.imm16);
        case O::ImmSigned16:
            // The signed form prints the value as int16_t, so 0xFFF0 becomes -0X10.
            return c.reloc_type ? "(int16_t)" + reloc_text(c) : fmt::format("{:#X}", static_cast<int16_t>(c.imm16));
        case O::ShiftAmount: return fmt::format("{}", c.sa);
        // The addition is left to the C compiler: sa 4 gives (4 + 32).
        case O::ShiftAmountPlus32: return fmt::format("({} + 32)", c.sa);
        // These names are the locals that emit_function_start declares.
        case O::FpCondition: return "c1cs";
        case O::Hi: return "hi";
        case O::Lo: return "lo";
        case O::Zero: return "0";
        default: return "0";
    }
}

// Wraps an operand's text in the conversion its UnaryOpType asks for. Both tables follow the enum
// order: kCalls covers AbsSingle through RoundLongFromDouble (22 entries) and kRounding covers the
// eight Ceil and Floor types. Reordering the enum therefore breaks the index arithmetic.
std::string wrap(U op, const std::string& x) {
    static constexpr const char* kCalls[] = {
        "fabsf(", "fabs(", "sqrtf(", "sqrt(", "CVT_S_W(", "CVT_W_S(", "CVT_D_W(", "CVT_W_D(", "CVT_D_S(",
        "CVT_S_D(", "CVT_D_L(", "CVT_L_D(", "CVT_S_L(", "CVT_L_S(", "TRUNC_W_S(", "TRUNC_W_D(", "TRUNC_L_S(",
        "TRUNC_L_D(", "lroundf(", "lround(", "llroundf(", "llround("};
    static constexpr const char* kRounding[] = {"S32(ceilf(", "S32(ceil(", "S64(ceilf(", "S64(ceil(",
                                                "S32(floorf(", "S32(floor(", "S64(floorf(", "S64(floor("};
    switch (op) {
        case U::None: return x;
        case U::ToS32: return "S32(" + x + ")";
        case U::ToU32: return "U32(" + x + ")";
        case U::ToS64: return "SIGNED(" + x + ")";
        case U::ToU64: return x;
        // LoadUpper shifts the immediate into the upper half inside S32. Mask5 and Mask6 keep the
        // low 5 or 6 bits.
        case U::LoadUpper: return "S32(" + x + " << 16)";
        case U::Mask5: return "(" + x + " & 31)";
        case U::Mask6: return "(" + x + " & 63)";
        case U::ToInt32: return "(int32_t)" + x;
        case U::NegSingle:
        case U::NegDouble: return "-" + x;
        default: break;
    }
    const int i = static_cast<int>(op);
    if (op >= U::AbsSingle && op <= U::RoundLongFromDouble) {
        return std::string(kCalls[i - static_cast<int>(U::AbsSingle)]) + x + ")";
    }
    // Ceil and Floor types. Example: CeilLongFromDouble is index 3 and gives S64(ceil(x)).
    return std::string(kRounding[i - static_cast<int>(U::CeilWordFromSingle)]) + x + "))";
}

// True only for the floating-point value views, not for the raw 32- and 64-bit bit views.
bool is_float_view(O o) { return o >= O::FdSingle && o <= O::FtDouble; }

// Builds the C expression for a two-input operation. output is used only by the unaligned loads,
// which write into their output register, so branch conditions pass an empty string.
std::string binary_expr(B type, const BinaryOperands& ops, const InstructionContext& c, const std::string& output) {
    const std::string a = wrap(ops.operand_operations[0], operand_text(ops.operands[0], c));
    const std::string b = wrap(ops.operand_operations[1], operand_text(ops.operands[1], c));
    const OpFields f = c_op_fields[static_cast<size_t>(type)];
    const bool second_is_bare_zero = ops.operands[1] == O::Zero && ops.operand_operations[1] == U::None;
    // An integer Less against anything but a bare zero is written as a 0-or-1 value. A float
    // comparison or a test against zero stays a plain < so it can serve as a condition.
    if (type == B::Less && !second_is_bare_zero && !is_float_view(ops.operands[0])) {
        return fmt::format("{} {} {} ? 1 : 0", a, f.infix, b);
    }
    // Against a bare zero, equality becomes a logical not and inequality becomes the operand
    // itself. Example: Equal on ctx->r4 gives !ctx->r4.
    if (type == B::Equal && second_is_bare_zero) return "!" + a;
    if (type == B::NotEqual && second_is_bare_zero) return a;
    if (type >= B::LoadDoublewordLeft && type <= B::LoadWordRight) {
        // Unaligned loads call their helper with rdram, then the output register, then the second
        // operand before the first.
        return fmt::format("{}(rdram, {}, {}, {})", f.func, output, b, a);
    }
    const bool has_f = f.func[0] != '\0', has_i = f.infix[0] != '\0';
    // Otherwise the form depends on which strings are set. Both give func(a op b), such as S32(a
    // << b) or ~(a | b). A name alone gives func(a, b), such as ADD32 or MEM_W. An operator alone
    // gives a op b, and neither means True or False. ShrLogical32 and ShrArith32 print the same
    // text, so only their operand wraps tell them apart.
    if (has_f && has_i) return fmt::format("{}({} {} {})", f.func, a, f.infix, b);
    if (has_f) return fmt::format("{}({}, {})", f.func, a, b);
    if (has_i) return fmt::format("{} {} {}", a, f.infix, b);
    return type == B::True ? "1" : "0";
}

}  // namespace

// Example: an Add32 into Rd 4 from Rs 5 and Rt 6, with no operand wraps, writes ctx->r4 =
// ADD32(ctx->r5, ctx->r6);.
void CGenerator::process_binary_op(const BinaryOp& op, const InstructionContext& ctx) const {
    const std::string out = operand_text(op.output, ctx);
    output << fmt::format("{} = {};\n", out, binary_expr(op.type, op.operands, ctx, out));
}

// Example: a LoadUpper into Rt 8 from an unrelocated ImmUnsigned16 of 0x8010 writes ctx->r8 =
// S32(0X8010 << 16);.
void CGenerator::process_unary_op(const UnaryOp& op, const InstructionContext& ctx) const {
    output << fmt::format("{} = {};\n", operand_text(op.output, ctx), wrap(op.operation, operand_text(op.input, ctx)));
}

// The offset goes through ImmSigned16, so a relocated store offset appears as (int16_t) applied to
// the relocation macro. SD and SDC1 share the SD macro, and SW and SWC1 share MEM_W; each pair
// differs only in the value operand. The unaligned stores call helpers that take rdram. Values
// outside the ten StoreOpType members throw.
void CGenerator::process_store_op(const StoreOp& op, const InstructionContext& ctx) const {
    const std::string base = gpr_text(ctx.rs);
    const std::string offset = operand_text(O::ImmSigned16, ctx);
    const std::string value = operand_text(op.value_input, ctx);
    switch (op.type) {
        case StoreOpType::SD:
        case StoreOpType::SDC1: output << fmt::format("{}({}, {}, {});\n", "SD", value, offset, base); break;
        case StoreOpType::SW:
        case StoreOpType::SWC1: output << fmt::format("{}({}, {}) = {};\n", "MEM_W", offset, base, value); break;
        case StoreOpType::SH: output << fmt::format("{}({}, {}) = {};\n", "MEM_H", offset, base, value); break;
        case StoreOpType::SB: output << fmt::format("{}({}, {}) = {};\n", "MEM_B", offset, base, value); break;
        case StoreOpType::SDL: output << fmt::format("{}(rdram, {}, {}, {});\n", "do_sdl", offset, base, value); break;
        case StoreOpType::SDR: output << fmt::format("{}(rdram, {}, {}, {});\n", "do_sdr", offset, base, value); break;
        case StoreOpType::SWL: output << fmt::format("{}(rdram, {}, {}, {});\n", "do_swl", offset, base, value); break;
        case StoreOpType::SWR: output << fmt::format("{}(rdram, {}, {}, {});\n", "do_swr", offset, base, value); break;
        default: throw std::runtime_error("Unhandled store op");
    }
}

// Declares hi, lo, result and c1cs, the names that operand_text and emit_muldiv use in the body.
// The second parameter is not read.
void CGenerator::emit_function_start(const std::string& function_name, size_t) const {
    output << fmt::format(
        "MIVORA_FUNC void {}(uint8_t* rdram, mivora_context* ctx) {{\n    uint64_t hi = 0, lo = 0, result = 0;\n    "
        "int c1cs = 0;\n",
        function_name);
}

// The leading semicolon gives a label emitted just before the closing brace a statement to attach
// to, which C requires.
void CGenerator::emit_function_end() const { output << ";}\n"; }

// Calls through LOOKUP_FUNC when the target is known only as an address: a constant here, a
// register's value in the method below.
void CGenerator::emit_function_call_lookup(uint32_t addr) const {
    output << fmt::format("LOOKUP_FUNC(0x{:08X})(rdram, ctx);\n", addr);
}

void CGenerator::emit_function_call_by_register(int reg) const {
    output << fmt::format("LOOKUP_FUNC({})(rdram, ctx);\n", gpr_text(reg));
}

void CGenerator::emit_function_call_reference_symbol(const Context& context, uint16_t section_index,
                                                     size_t symbol_index, uint32_t) const {
    std::string name;
    // Import and event indices are looked up in their own tables; an index beyond its table falls
    // through to the reference-symbol check.
    if (section_index == SectionImport && symbol_index < context.import_symbols.size()) {
        name = context.import_symbols[symbol_index].base.name;
    } else if (section_index == SectionEvent && symbol_index < context.event_symbols.size()) {
        name = context.event_symbols[symbol_index].base.name;
    } else if (symbol_index < context.reference_symbols.size()) {
        name = context.reference_symbols[symbol_index].name;
    }
    output << fmt::format("{}(rdram, ctx);\n", name);
}

void CGenerator::emit_function_call(const Context& context, size_t function_index) const {
    // at throws on a function index outside the table.
    output << fmt::format("{}(rdram, ctx);\n", context.functions.at(function_index).name);
}

void CGenerator::emit_named_function_call(const std::string& function_name) const {
    output << fmt::format("{}(rdram, ctx);\n", function_name);
}

void CGenerator::emit_goto(const std::string& target) const { output << fmt::format("    goto {};\n", target); }
void CGenerator::emit_label(const std::string& label_name) const { output << fmt::format("{}:\n", label_name); }

// Copies the index register into a local named after the jr address; a jr at 0x80001234 gives
// jr_addend_80001234. emit_switch reads the same name, so this declaration must be emitted first.
void CGenerator::emit_jtbl_addend_declaration(const JumpTable& jtbl, int reg) const {
    output << fmt::format("gpr {} = {};\n", fmt::format("jr_addend_{:08X}", jtbl.jr_vram), gpr_text(reg));
}

void CGenerator::emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) const {
    output << fmt::format("if ({}) {{\n", binary_expr(op.comparison, op.operands, ctx, ""));
}

void CGenerator::emit_branch_close() const { output << "}\n"; }

void CGenerator::emit_switch(const Context&, const JumpTable& jtbl, int) const {
    // Entries are 4-byte words, so the byte offset divided by 4 is the case number: an addend of 8
    // selects case 2.
    output << fmt::format("switch ({} >> 2) {{\n", fmt::format("jr_addend_{:08X}", jtbl.jr_vram));
}

void CGenerator::emit_case(int case_index, const std::string& target_label) const {
    // case_index is the entry's position in the table, and each case jumps to its target's label.
    output << fmt::format("case {}: goto {}; break;\n", case_index, target_label);
}

// Emitted as the default case, so an index past the table's entries reports the instruction and
// table addresses.
void CGenerator::emit_switch_error(uint32_t instr_vram, uint32_t jtbl_vram) const {
    output << fmt::format("default: switch_error(__func__, 0x{:08X}, 0x{:08X});\n", instr_vram, jtbl_vram);
}

void CGenerator::emit_switch_close() const { output << "}\n"; }

void CGenerator::emit_return(const Context& context, size_t) const {
    // In trace mode TRACE_RETURN comes first, followed by an indent for the return.
    if (context.trace_mode) {
        output << "TRACE_RETURN()\n    ";
    }
    output << "return;\n";
}

// The trailing newline and indent put the next statement on its own line. NAN_CHECK instead ends
// with a space and shares the next statement's line.
void CGenerator::emit_check_fr(int fpr) const { output << fmt::format("CHECK_FR(ctx, {});\n    ", fpr); }
void CGenerator::emit_check_nan(int fpr, bool is_double) const {
    output << fmt::format("NAN_CHECK(ctx->f{}.{}); ", fpr, is_double ? "d" : "fl");
}

void CGenerator::emit_cop0_status_read(int reg) const {
    output << fmt::format("{} = cop0_status_read(ctx);\n", gpr_text(reg));
}
void CGenerator::emit_cop0_status_write(int reg) const {
    output << fmt::format("cop0_status_write(ctx, {});", gpr_text(reg));
}
void CGenerator::emit_cop1_cs_read(int reg) const { output << fmt::format("{} = get_cop1_cs();\n", gpr_text(reg)); }
void CGenerator::emit_cop1_cs_write(int reg) const { output << fmt::format("set_cop1_cs({});\n", gpr_text(reg)); }

// Writes the C for one multiply or divide into lo and hi; any other id emits nothing.
void CGenerator::emit_muldiv(mips::InstrId id, int reg1, int reg2) const {
    using mips::InstrId;
    const std::string a = gpr_text(reg1), b = gpr_text(reg2);
    switch (id) {
        case InstrId::mult:
            // lo takes the product shifted by 0 and hi the product shifted by 32, each through
            // S32. The signed form goes through S64 and S32, and multu below goes through U64 and
            // U32.
            output << fmt::format("result = S64(S32({})) * S64(S32({})); lo = S32(result >> 0); hi = S32(result >> 32);\n", a, b);
            break;
        case InstrId::multu:
            output << fmt::format("result = U64(U32({})) * U64(U32({})); lo = S32(result >> 0); hi = S32(result >> 32);\n", a, b);
            break;
        // The 64-bit forms pass both outputs to helper macros as pointers to lo and hi.
        case InstrId::dmult: output << fmt::format("DMULT(S64({}), S64({}), &lo, &hi);\n", a, b); break;
        case InstrId::dmultu: output << fmt::format("DMULTU(U64({}), U64({}), &lo, &hi);\n", a, b); break;
        case InstrId::div:
            // The {0} and {1} placeholders repeat the operands, so the quotient goes to lo and the
            // remainder to hi, both from the same converted values.
            output << fmt::format("lo = S32(S64(S32({0})) / S64(S32({1}))); hi = S32(S64(S32({0})) % S64(S32({1})));\n", a, b);
            break;
        case InstrId::divu:
            output << fmt::format("lo = S32(U32({0}) / U32({1})); hi = S32(U32({0}) % U32({1}));\n", a, b);
            break;
        case InstrId::ddiv: output << fmt::format("DDIV(S64({}), S64({}), &lo, &hi);\n", a, b); break;
        case InstrId::ddivu: output << fmt::format("DDIVU(U64({}), U64({}), &lo, &hi);\n", a, b); break;
        default: break;
    }
}

// The instruction's address is passed to the runtime handler, as it is to trap_error below.
void CGenerator::emit_syscall(uint32_t instr_vram) const {
    output << fmt::format("mivora_syscall_handler(rdram, ctx, 0x{:08X});\n", instr_vram);
}
void CGenerator::emit_do_break(uint32_t instr_vram) const { output << fmt::format("do_break({});\n", instr_vram); }
// trap_error also receives __func__, the name of the generated C function.
void CGenerator::emit_trap(uint32_t instr_vram) const {
    output << fmt::format("    trap_error(__func__, 0x{:08X});\n", instr_vram);
}
void CGenerator::emit_pause_self() const { output << "pause_self(rdram);\n"; }
// Event numbers are relative: base_event_index, a name the generated code must have in scope, is
// added at run time.
void CGenerator::emit_trigger_event(uint32_t event_index) const {
    output << fmt::format("mivora_trigger_event(rdram, ctx, base_event_index + {});\n", event_index);
}
void CGenerator::emit_comment(const std::string& comment) const { output << fmt::format("// {}\n", comment); }

}  // namespace N64Mivora
