// The per-function translator: one algorithm for every generator. Function-wide parts of the
// delay-slot rules live in the driver; the per-instruction rules in process_instruction.
#include "n64mivora/translate.h"

#include <fmt/format.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <type_traits>
#include <unordered_set>

#include "n64mivora/cgenerator.h"
#include "n64mivora/live_generator.h"

namespace N64Mivora {
namespace {

using mips::InstrId;

// The live generator ignores text; skipping it keeps translation fast.
template <typename G>
constexpr bool kWritesText = !std::is_same_v<G, LiveGenerator>;

// Returns true for every generator that is not a LiveGenerator; for a LiveGenerator the answer
// comes from has_syscall_handler(), so a syscall is refused only on the live path without a
// handler.
bool generator_has_syscall(const Generator& g) {
    const auto* live = dynamic_cast<const LiveGenerator*>(&g);
    return live == nullptr || live->has_syscall_handler();
}

// Relocation facts for the current instruction; the defaults mean "no relocation". A
// reference_symbol of -1 means no symbol is attached, and a type of 0 leaves the instruction's
// immediate unrelocated.
struct RelocFacts {
    bool has_reloc = false;
    uint16_t section = 0;
    uint8_t type = 0;
    int64_t reference_symbol = -1;
    uint32_t target_offset = 0;
};

// Relies on the Operand enum placing every FP-register operand contiguously from FdSingle to
// FtWhole64.
bool names_fp_register(Operand o) {
    return o >= Operand::FdSingle && o <= Operand::FtWhole64;
}

// The FP operands come in groups of three in fd, fs, ft order, so the offset from FdSingle modulo
// 3 picks the field. For example, FdSingle+4 gives 4 % 3 = 1, which selects c.fs.
int fp_register_of(Operand o, const InstructionContext& c) {
    const int kind = (static_cast<int>(o) - static_cast<int>(Operand::FdSingle)) % 3;
    return kind == 0 ? c.fd : kind == 1 ? c.fs : c.ft;
}

// Both tests depend on enum order: single and double values lie between FdSingle and FtDouble, and
// the double group is its tail, starting at FdDouble.
bool is_float_value(Operand o) { return o >= Operand::FdSingle && o <= Operand::FtDouble; }
bool is_double_value(Operand o) { return o >= Operand::FdDouble && o <= Operand::FtDouble; }

// Holds the per-function state shared by every instruction. process() translates one instruction,
// and for branches and calls it re-enters itself through process_delay_slot to emit the following
// instruction in place.
template <typename G>
struct Translator {
    const G& gen;
    const Context& context;
    const Function& func;
    size_t func_index;
    const FunctionStats& stats;
    // Addresses of the jump-table loads found by analysis; process() rewrites those instructions
    // as addiu.
    const std::unordered_set<uint32_t>& table_loads;
    const std::vector<mips::Instruction>& instructions;
    std::ostream& out;
    bool tag_reference_relocs;
    // Per-section lists, indexed by section index, that collect static functions found at jal
    // targets. A span too short for the function's section means no list is available.
    std::span<std::vector<uint32_t>> static_funcs_out;
    // First address past the function; a branch target at or beyond it, or below func.vram, is
    // outside the function.
    uint32_t func_end;

    // Eight spaces for a body nested inside a branch block, four otherwise; for the live generator
    // this does nothing.
    void indent_text(bool indent) {
        if constexpr (kWritesText<G>) {
            out << (indent ? "        " : "    ");
        }
    }

    // Translates instruction index+1 as the delay slot of the instruction at index. It succeeds
    // without emitting anything when index is the last instruction. The driver's reloc_index may
    // still sit on the current instruction's relocation, so it steps one place when that
    // relocation lies before the slot's address. Example: relocations at 0x80001000 and 0x80001004
    // give the slot at 0x80001004 the second. The slot never places an after_ label, and its
    // link/likely outputs are discarded.
    bool process_delay_slot(size_t index, bool indent, int link_branch_index, size_t reloc_index) {
        if (index + 1 >= instructions.size()) {
            return true;
        }
        const auto& relocs = context.sections[func.section_index].relocs;
        size_t next_reloc = reloc_index;
        if (reloc_index + 1 < relocs.size() && relocs[reloc_index].address < instructions[index + 1].vram()) {
            next_reloc = reloc_index + 1;
        }
        bool unused_link = false, unused_likely = false;
        return process(index + 1, indent, false, link_branch_index, next_reloc, unused_link, unused_likely);
    }

    // After a linking call the delay slot has already been emitted before the call, and the driver
    // will emit it again as the next instruction. Jumping to after_N skips that second copy, and
    // the driver places after_N once that instruction is done.
    void link_jump(bool needs_link_branch, int link_branch_index) {
        if (needs_link_branch) {
            gen.emit_goto(fmt::format("after_{}", link_branch_index));
        }
    }

    // The call procedure: names the callee and emits the delay slot before the call.
    bool process_call(size_t index, uint32_t target, bool tail_call, const RelocFacts& reloc, int link_branch_index,
                      size_t reloc_index, bool& needs_link_branch) {
        // A relocation into the event section turns the call into an event trigger whose id is the
        // symbol index. A tail call sets no link branch because its caller emits the return.
        if (reloc.has_reloc && reloc.section == SectionEvent) {
            needs_link_branch = !tail_call;
            if (!process_delay_slot(index, false, link_branch_index, reloc_index)) {
                return false;
            }
            gen.emit_trigger_event(static_cast<uint32_t>(reloc.reference_symbol));
            link_jump(needs_link_branch, link_branch_index);
            return true;
        }
        // Selects the emitter used once the delay slot is out; it stays Lookup only for ambiguous
        // targets.
        enum class Form { Reference, Direct, Named, Lookup } form = Form::Lookup;
        size_t callee = 0;
        std::string name;
        // A symbol-relocated jal must use relocation type 4. Unless skipped, the symbol's own
        // section offset must equal the relocation's target offset, so any nonzero addend is
        // rejected. A symbol index outside every table bypasses that comparison.
        if (reloc.reference_symbol != -1) {
            if (reloc.type != 4) {
                std::fprintf(stderr, "Unsupported reloc type %d on jal instruction in %s\n", reloc.type,
                             func.name.c_str());
                return false;
            }
            if (!context.skip_jal_addend_check) {
                const size_t sym = static_cast<size_t>(reloc.reference_symbol);
                uint32_t offset = 0;
                bool found = false;
                if (reloc.section == SectionImport && sym < context.import_symbols.size()) {
                    offset = context.import_symbols[sym].base.section_offset;
                    found = true;
                } else if (reloc.section == SectionEvent && sym < context.event_symbols.size()) {
                    offset = context.event_symbols[sym].base.section_offset;
                    found = true;
                } else if (sym < context.reference_symbols.size()) {
                    offset = context.reference_symbols[sym].section_offset;
                    found = true;
                }
                if (found && offset != reloc.target_offset) {
                    std::fprintf(stderr, "Function %s uses a MIPS_R_26 addend, which is not supported yet\n",
                                 func.name.c_str());
                    return false;
                }
            }
            form = Form::Reference;
        } else {
            // A relocation into an ordinary section (below SectionSpecialStart) chooses where the
            // target is searched; otherwise the caller's own section is used.
            const size_t section =
                reloc.has_reloc && reloc.section < SectionSpecialStart ? reloc.section : func.section_index;
            switch (resolve_jal(context, section, target, callee)) {
                case JalResolution::NoMatch:
                    std::fprintf(stderr, "No function found for jal target: 0x%08X\n", target);
                    return false;
                case JalResolution::Match: form = Form::Direct; break;
                case JalResolution::CreateStatic:
                    // Without lists to collect static functions (the live path) nothing could
                    // ever define the callee: the function cannot be translated.
                    if (static_funcs_out.size() <= func.section_index) {
                        std::fprintf(stderr, "No function starts at jal target 0x%08X in %s\n", target,
                                     func.name.c_str());
                        return false;
                    }
                    // For example, section 2 with target 0x80123456 yields "static_2_80123456".
                    // The target is queued in that section's list, and a list entry is added for
                    // each call site.
                    name = fmt::format("static_{}_{:08X}", func.section_index, target);
                    static_funcs_out[func.section_index].push_back(target);
                    form = Form::Named;
                    break;
                case JalResolution::Ambiguous:
                    if (!context.use_lookup_for_all_calls) {
                        std::fprintf(stderr,
                                     "[Info] Ambiguous jal target 0x%08X in function %s, falling back to function "
                                     "lookup\n",
                                     target, func.name.c_str());
                    }
                    form = Form::Lookup;
                    break;
            }
        }
        // The delay slot is emitted before the call because it runs before control reaches the
        // callee.
        needs_link_branch = !tail_call;
        if (!process_delay_slot(index, false, link_branch_index, reloc_index)) {
            return false;
        }
        indent_text(false);
        switch (form) {
            case Form::Reference:
                gen.emit_function_call_reference_symbol(context, reloc.section,
                                                        static_cast<size_t>(reloc.reference_symbol),
                                                        reloc.target_offset);
                break;
            case Form::Direct: gen.emit_function_call(context, callee); break;
            case Form::Named: gen.emit_named_function_call(name); break;
            case Form::Lookup: gen.emit_function_call_lookup(target); break;
        }
        link_jump(needs_link_branch, link_branch_index);
        return true;
    }

    // Translates the instruction at index. It first writes the hook and disassembly text, then
    // gathers relocation facts and decoded fields. Next it dispatches special instructions in the
    // switch and the rest through the op tables. Returns false after printing to stderr when
    // anything cannot be translated. Through its out-parameters it tells the driver whether a
    // linking call needs an after_ label and whether a branch-likely needs a skip_ label.
    bool process(size_t index, bool indent, bool emit_link_branch, int link_branch_index, size_t reloc_index,
                 bool& needs_link_branch, bool& is_branch_likely) {
        needs_link_branch = false;
        is_branch_likely = false;
        const mips::Instruction& insn = instructions[index];
        const uint32_t vram = insn.vram();
        InstrId id = insn.id();

        if constexpr (kWritesText<G>) {
            // Hooks are keyed by instruction index within the function; key -1 is reserved for the
            // entry hook in the driver.
            auto hook = func.function_hooks.find(static_cast<int32_t>(index));
            if (hook != func.function_hooks.end()) {
                out << (indent ? "        " : "    ") << hook->second << "\n";
            }
            indent_text(indent);
            std::string text;
            // Branch and j targets are shown as the same L_XXXXXXXX names the driver emits as
            // labels, so the comment matches the goto.
            if (insn.is_branch() || id == InstrId::j) {
                text = insn.disassemble(fmt::format("L_{:08X}", insn.branch_target()));
            } else if (id == InstrId::jal) {
                text = insn.disassemble(fmt::format("0x{:08X}", insn.branch_target()));
            } else {
                text = insn.disassemble();
            }
            gen.emit_comment(fmt::format("0x{:08X}: {}", vram, text));
        }

        // A jump table's load computes the entry's address; the switch reads the target.
        if (table_loads.contains(vram)) {
            id = InstrId::addiu;
        }

        RelocFacts reloc;
        const Section& section = context.sections[func.section_index];
        // The relocation applies only if it sits exactly at this instruction; otherwise reloc
        // keeps its no-relocation defaults.
        if (reloc_index < section.relocs.size() && section.relocs[reloc_index].address == vram) {
            const Reloc& r = section.relocs[reloc_index];
            reloc.has_reloc = true;
            reloc.section = r.target_section;
            bool dropped = false;
            // A plain section relocation into the absolute section or a non-relocatable section is
            // dropped. Its type and offset are cleared, so the immediate is used as encoded.
            if (!r.reference_symbol) {
                if (r.target_section == SectionAbsolute ||
                    (r.target_section < context.sections.size() && !context.sections[r.target_section].relocatable)) {
                    dropped = true;
                } else {
                    reloc.type = r.type;
                    reloc.target_offset = r.target_section_offset;
                }
            } else {
                reloc.type = r.type;
                reloc.target_offset = r.target_section_offset;
                // Only types 4, 5 and 6 carry a symbol index; any other type keeps
                // reference_symbol at -1 while still recording type and offset.
                if (r.type == 4 || r.type == 5 || r.type == 6) {
                    reloc.reference_symbol = r.symbol_index;
                }
                // Unless every reference relocation is kept, types 5 and 6 that point at the
                // absolute section or a non-relocatable reference section are reduced to no
                // relocation. Imports and events are excluded from this reduction.
                if (!context.keep_all_reference_relocs && r.target_section != SectionImport &&
                    r.target_section != SectionEvent &&
                    (r.target_section == SectionAbsolute ||
                     (r.target_section < context.reference_sections.size() &&
                      !context.reference_sections[r.target_section].relocatable)) &&
                    (r.type == 5 || r.type == 6)) {
                    reloc.type = 0;
                    reloc.reference_symbol = -1;
                }
            }
            if (dropped) {
                reloc.type = 0;
                reloc.reference_symbol = -1;
                reloc.target_offset = 0;
            } else {
                // The remap is applied only to relocations that were kept, so dropped ones retain
                // their original section index.
                auto remap = context.section_remap.find(reloc.section);
                if (remap != context.section_remap.end()) {
                    reloc.section = remap->second;
                }
            }
        }

        InstructionContext ictx;
        ictx.rd = insn.rd();
        ictx.rs = insn.rs();
        ictx.rt = insn.rt();
        ictx.sa = insn.sa();
        ictx.fd = insn.fd();
        ictx.fs = insn.fs();
        ictx.ft = insn.ft();
        ictx.cop1_cs = insn.fp_control_reg();
        ictx.imm16 = insn.imm16();
        // The reference tag is set only when the caller asked for it and a symbol index survived
        // the filtering above.
        ictx.reloc_tag_as_reference = tag_reference_relocs && reloc.reference_symbol != -1;
        ictx.reloc_type = reloc.type;
        ictx.reloc_section_index = reloc.section;
        ictx.reloc_target_section_offset = reloc.target_offset;

        // Cleared by cases that want the op tables below to translate the instruction.
        bool handled = true;
        switch (id) {
            case InstrId::syscall:
                // No system-call handler exists for mod code: refuse the instruction here
                // rather than emit a call to nothing.
                if (!generator_has_syscall(gen)) {
                    std::fprintf(stderr, "Syscall at 0x%08X in %s cannot be translated: there is no system call handler\n",
                                 vram, func.name.c_str());
                    return false;
                }
                // A syscall is always followed by a return from the translated function.
                gen.emit_syscall(vram);
                indent_text(indent);
                gen.emit_return(context, func_index);
                break;
            case InstrId::break_: gen.emit_do_break(vram); break;
            case InstrId::mult:
            case InstrId::multu:
            case InstrId::dmult:
            case InstrId::dmultu:
            case InstrId::div:
            case InstrId::divu:
            case InstrId::ddiv:
            case InstrId::ddivu: gen.emit_muldiv(id, ictx.rs, ictx.rt); break;
            // Emits nothing for the live generator; in text it only ends the comment line.
            case InstrId::nop:
                if constexpr (kWritesText<G>) {
                    out << "\n";
                }
                break;
            case InstrId::mfc0:
                // Only cop0 register 12 is supported, read and written through the status
                // emitters; any other register fails the function.
                if (insn.cop0_rd() != 12) {
                    std::fprintf(stderr, "Unhandled cop0 register in mfc0: %d\n", insn.cop0_rd());
                    return false;
                }
                gen.emit_cop0_status_read(ictx.rt);
                break;
            case InstrId::mtc0:
                if (insn.cop0_rd() != 12) {
                    std::fprintf(stderr, "Unhandled cop0 register in mtc0: %d\n", insn.cop0_rd());
                    return false;
                }
                gen.emit_cop0_status_write(ictx.rt);
                break;
            case InstrId::cfc1:
                // Only FP control register 31 is accepted by cfc1 and ctc1.
                if (ictx.cop1_cs != 31) {
                    std::fprintf(stderr, "Invalid FP control register for cfc1: %d\n", ictx.cop1_cs);
                    return false;
                }
                gen.emit_cop1_cs_read(ictx.rt);
                break;
            case InstrId::ctc1:
                if (ictx.cop1_cs != 31) {
                    std::fprintf(stderr, "Invalid FP control register for ctc1: %d\n", ictx.cop1_cs);
                    return false;
                }
                gen.emit_cop1_cs_write(ictx.rt);
                break;
            case InstrId::add:
            case InstrId::addu:
                // Declares the jump-table addend at the add that feeds the table, then leaves
                // handled false so the add itself is still translated as a binary op.
                for (const JumpTable& table : stats.jump_tables) {
                    if (table.addu_vram == vram) {
                        gen.emit_jtbl_addend_declaration(table, static_cast<int>(table.addend_reg));
                    }
                }
                handled = false;
                break;
            case InstrId::jr: {
                // jr $ra is a return, emitted after its delay slot.
                if (ictx.rs == 31) {
                    if (process_delay_slot(index, indent, link_branch_index, reloc_index)) {
                        indent_text(indent);
                        gen.emit_return(context, func_index);
                    }
                    break;
                }
                const JumpTable* table = nullptr;
                // Matches the table by its jr address; if several share one address, the last one
                // wins.
                for (const JumpTable& t : stats.jump_tables) {
                    if (t.jr_vram == vram) table = &t;
                }
                if (table != nullptr) {
                    if (!process_delay_slot(index, indent, link_branch_index, reloc_index)) {
                        return false;
                    }
                    gen.emit_switch(context, *table, ictx.rs);
                    // Case i jumps to the label of entry i; the error arm reports the jr address
                    // and the table address when the index has no case.
                    for (size_t i = 0; i < table->entries.size(); i++) {
                        gen.emit_case(static_cast<int>(i), fmt::format("L_{:08X}", table->entries[i]));
                    }
                    gen.emit_switch_error(vram, table->vram);
                    gen.emit_switch_close();
                    break;
                }
                // Any other jr is treated as an indirect tail call through the register, followed
                // by a return.
                std::printf("[Info] Indirect tail call in %s\n", func.name.c_str());
                if (process_delay_slot(index, indent, link_branch_index, reloc_index)) {
                    gen.emit_function_call_by_register(ictx.rs);
                }
                gen.emit_return(context, func_index);
                break;
            }
            case InstrId::jalr:
                if (ictx.rd != 31) {
                    std::fprintf(stderr, "Invalid return address reg for jalr: f%d\n", ictx.rd);
                    return false;
                }
                // Forces an after_ label so the delay slot is not run twice after the call
                // returns.
                needs_link_branch = true;
                if (process_delay_slot(index, indent, link_branch_index, reloc_index)) {
                    gen.emit_function_call_by_register(ictx.rs);
                    link_jump(needs_link_branch, link_branch_index);
                }
                break;
            case InstrId::jal:
                if (!process_call(index, insn.branch_target(), false, reloc, link_branch_index, reloc_index,
                                  needs_link_branch)) {
                    return false;
                }
                break;
            case InstrId::j:
            case InstrId::b: {
                const uint32_t target = insn.branch_target();
                // A jump to itself is an idle loop and becomes a pause; no delay slot is emitted
                // for it.
                if (target == vram) {
                    gen.emit_pause_self();
                    break;
                }
                // A jump the symbol file relocates (an import, an event, a game function or a
                // function of this code) is a tail call whatever address the word holds.
                const bool relocated_call = reloc.has_reloc && (reloc.reference_symbol != -1 || reloc.type == 4);
                // A jump leaving [func.vram, func_end), or one carrying a call relocation, becomes
                // a tail call when the target is a known function. It then returns immediately;
                // otherwise the function fails.
                if (relocated_call || target < func.vram || target >= func_end) {
                    if (relocated_call || context.functions_by_vram.contains(target)) {
                        std::printf("[Info] Tail call in %s to 0x%08X\n", func.name.c_str(), target);
                        bool unused = false;
                        if (!process_call(index, target, true, reloc, link_branch_index, reloc_index, unused)) {
                            return false;
                        }
                        indent_text(indent);
                        gen.emit_return(context, func_index);
                        break;
                    }
                    std::fprintf(stderr, "Unhandled branch in %s at 0x%08X to 0x%08X\n", func.name.c_str(), vram,
                                 target);
                    return false;
                }
                if (process_delay_slot(index, indent, link_branch_index, reloc_index)) {
                    gen.emit_goto(fmt::format("L_{:08X}", target));
                }
                break;
            }
            default:
                // A trap instruction becomes a condition block containing the trap, using the same
                // condition emitter as branches.
                if (auto trap = trap_ops.find(id); trap != trap_ops.end()) {
                    gen.emit_branch_condition(trap->second, ictx);
                    indent_text(true);
                    gen.emit_trap(vram);
                    gen.emit_branch_close();
                    break;
                }
                handled = false;
                break;
        }

        if (!handled) {
            // Lookup order is binary, unary, conditional branch, then store. The first table
            // holding the id translates it.
            if (auto it = binary_ops.find(id); it != binary_ops.end()) {
                const BinaryOp& op = it->second;
                if (op.check_fr) {
                    // Every FP register named by the output or either operand gets an FR-mode
                    // check before the operation.
                    for (Operand o : {op.output, op.operands.operands[0], op.operands.operands[1]}) {
                        if (names_fp_register(o)) gen.emit_check_fr(fp_register_of(o, ictx));
                    }
                }
                if (op.check_nan) {
                    // NaN checks cover only float-valued inputs, with the double flag set for the
                    // double group; the output is not checked.
                    for (Operand o : op.operands.operands) {
                        if (is_float_value(o)) gen.emit_check_nan(fp_register_of(o, ictx), is_double_value(o));
                    }
                    if constexpr (kWritesText<G>) {
                        out << "\n";
                        indent_text(indent);
                    }
                }
                gen.process_binary_op(op, ictx);
                handled = true;
            } else if (auto it = unary_ops.find(id); it != unary_ops.end()) {
                const UnaryOp& op = it->second;
                if (op.check_fr) {
                    for (Operand o : {op.output, op.input}) {
                        if (names_fp_register(o)) gen.emit_check_fr(fp_register_of(o, ictx));
                    }
                }
                if (op.check_nan) {
                    if (is_float_value(op.input)) gen.emit_check_nan(fp_register_of(op.input, ictx), is_double_value(op.input));
                    if constexpr (kWritesText<G>) {
                        out << "\n";
                        indent_text(indent);
                    }
                }
                gen.process_unary_op(op, ictx);
                handled = true;
            } else if (auto it = conditional_branch_ops.find(id); it != conditional_branch_ops.end()) {
                const ConditionalBranchOp& op = it->second;
                const uint32_t target = insn.branch_target();
                // The body of the condition block holds the delay slot and the goto, so the delay
                // slot runs only on the taken path. The fall-through copy comes from the driver.
                gen.emit_branch_condition(op, ictx);
                if (!op.link) {
                    // A non-linking branch out of the function to a known function becomes a
                    // conditional tail call with its return inside the block. goto done skips the
                    // unhandled check. Other outside targets only warn and still emit a goto.
                    if (target < func.vram || target >= func_end) {
                        if (context.functions_by_vram.contains(target)) {
                            std::printf("Tail call in %s to 0x%08X\n", func.name.c_str(), target);
                            bool unused = false;
                            if (!process_call(index, target, true, reloc, link_branch_index, reloc_index, unused)) {
                                return false;
                            }
                            gen.emit_return(context, func_index);
                            gen.emit_branch_close();
                            is_branch_likely = op.likely;
                            goto done;
                        }
                        std::fprintf(stderr, "[Warn] Function %s is branching outside of the function (to 0x%08X)\n",
                                     func.name.c_str(), target);
                    }
                    if (!process_delay_slot(index, true, link_branch_index, reloc_index)) {
                        return false;
                    }
                    indent_text(true);
                    gen.emit_goto(fmt::format("L_{:08X}", target));
                } else {
                    // A linking conditional branch places the whole call, including its delay
                    // slot, inside the condition block.
                    if (!process_call(index, target, false, reloc, link_branch_index, reloc_index, needs_link_branch)) {
                        return false;
                    }
                }
                gen.emit_branch_close();
                // Reported so the driver can skip the fall-through copy of the delay slot when the
                // branch-likely is not taken.
                is_branch_likely = op.likely;
                handled = true;
            } else if (auto it = store_ops.find(id); it != store_ops.end()) {
                const StoreOp& op = it->second;
                // SDC1 stores a 64-bit FP register, so its ft is checked for FR mode first.
                if (op.type == StoreOpType::SDC1) {
                    gen.emit_check_fr(ictx.ft);
                }
                gen.process_store_op(op, ictx);
                handled = true;
            }
        }
        if (!handled) {
            std::fprintf(stderr, "Unhandled instruction: %s\n", std::string(insn.name()).c_str());
            return false;
        }
    done:
        // Set by the driver when this instruction is the delay slot of a linking call; the after_
        // label goes after it so link_jump lands past this copy.
        if (emit_link_branch) {
            gen.emit_label(fmt::format("after_{}", link_branch_index));
        }
        return true;
    }
};

// Per-thread scratch list reused by resolve_jal; it is cleared at each use, so separate threads
// never share candidates.
thread_local std::vector<size_t> jal_candidates;

// Decodes the words, emits the function start, and returns early for stubbed functions. Otherwise
// it runs analysis, gathers branch and jump-table labels, and then walks the instructions in
// order. Each instruction goes through the Translator, which carries relocation, link and likely
// state from one instruction to the next. Any failure prints the function name and returns false.
template <typename G>
bool mivoraile_function_impl(const G& generator, const Context& context, size_t function_index, std::ostream& output,
                             std::span<std::vector<uint32_t>> static_funcs_out, bool tag_reference_relocs) {
    const Function& func = context.functions.at(function_index);
    // Decoding comes first so that the live generator can choose its pinned registers before
    // the function's entry is emitted; nothing is emitted by decoding.
    std::vector<mips::Instruction> instructions;
    std::set<uint32_t> branch_labels;
    if (!func.stubbed) {
        instructions.reserve(func.words.size());
        for (size_t i = 0; i < func.words.size(); i++) {
            // Instruction i sits at func.vram + 4*i; for example, i = 3 lies 12 bytes past the
            // start. Each word is byte-swapped before decoding.
            const uint32_t vram = func.vram + 4 * static_cast<uint32_t>(i);
            const mips::Instruction& insn = instructions.emplace_back(__builtin_bswap32(func.words[i]), vram);
            if (insn.is_branch() || insn.id() == InstrId::j) {
                // An ordered set is used so the driver can emit labels in rising address order
                // with a single cursor.
                branch_labels.insert(insn.branch_target());
            }
        }
        if constexpr (std::is_same_v<G, LiveGenerator>) {
            generator.prepare_function(instructions);
        }
    }
    generator.emit_function_start(func.name, function_index);
    if (context.trace_mode) {
        output << "    TRACE_ENTRY()\n";
    }
    if (func.stubbed) {
        generator.emit_function_end();
        return true;
    }
    if constexpr (kWritesText<G>) {
        if (auto entry = func.function_hooks.find(-1); entry != func.function_hooks.end()) {
            output << "    " << entry->second << "\n";
        }
    }

    FunctionStats stats;
    // Analysis runs on the decoded instructions and fills stats, including the jump tables used
    // below.
    if (!analyze_function(context, func, instructions, stats)) {
        std::fprintf(stderr, "Failed to analyze %s\n", func.name.c_str());
        output.clear();
        return false;
    }
    std::unordered_set<uint32_t> table_loads;
    // Jump-table loads are rewritten by process(), and every table entry needs a label for its
    // case.
    for (const JumpTable& table : stats.jump_tables) {
        table_loads.insert(table.lw_vram);
        branch_labels.insert(table.entries.begin(), table.entries.end());
    }

    Translator<G> translator{generator, context, func, function_index, stats, table_loads, instructions, output,
                             tag_reference_relocs, static_funcs_out, Context::function_end(func)};
    const auto& relocs = context.sections.at(func.section_index).relocs;
    // reloc_index tracks the relocation for the current address. link_branch_index numbers the
    // after_ labels and skip_counter the skip_ labels. prev_link and prev_likely carry the
    // previous instruction's flags.
    size_t reloc_index = 0;
    int link_branch_index = 0;
    int skip_counter = 0;
    bool prev_link = false, prev_likely = false;
    auto next_label = branch_labels.begin();
    for (size_t i = 0; i < instructions.size(); i++) {
        const uint32_t vram = instructions[i].vram();
        // Emits every pending label at or below this address. A target lower than the function
        // start is therefore placed before the first instruction.
        while (next_label != branch_labels.end() && *next_label <= vram) {
            generator.emit_label(fmt::format("L_{:08X}", *next_label));
            ++next_label;
        }
        // Stops at the first relocation at or after this address, or at the last one.
        while (reloc_index + 1 < relocs.size() && relocs[reloc_index].address < vram) {
            reloc_index++;
        }
        bool needs_link = false, likely = false;
        // prev_link places after_N behind this instruction, which is the delay slot of the
        // preceding linking call.
        if (!translator.process(i, false, prev_link, link_branch_index, reloc_index, needs_link, likely)) {
            std::fprintf(stderr, "Error in mivorailing %s, clearing output file\n", func.name.c_str());
            output.clear();
            return false;
        }
        // The number advances only after its label was placed, so each after_N pairs with the goto
        // emitted by the previous instruction.
        if (prev_link) {
            link_branch_index++;
        }
        // The previous instruction was a branch-likely. The goto emitted after it jumps here when
        // the branch is not taken, so this copy of its delay slot is skipped. The first such pair
        // uses skip_0.
        if (prev_likely) {
            if constexpr (kWritesText<G>) {
                output << "    ";
            }
            generator.emit_label(fmt::format("skip_{}", skip_counter));
            skip_counter++;
        }
        // Nothing follows the last instruction, so no skip goto or link state is carried past it.
        if (i + 1 == instructions.size()) {
            break;
        }
        if (likely) {
            // Emitted before the delay slot's fall-through copy; the label with the same number is
            // placed right after that copy on the next iteration.
            generator.emit_goto(fmt::format("skip_{}", skip_counter));
        }
        prev_link = needs_link;
        prev_likely = likely;
    }
    generator.emit_function_end();
    return true;
}

}  // namespace

// Finds which function a jal target means. A forced lookup mode always answers Ambiguous. The
// section bound is computed in 64 bits so ram_addr + size cannot wrap: ram_addr 0xFFFFF000 with
// size 0x2000 gives 0x100001000. A target with no function inside the searched section becomes a
// static function; outside it, the target is NoMatch.
JalResolution resolve_jal(const Context& context, size_t section_index, uint32_t target, size_t& out_function_index) {
    if (context.use_lookup_for_all_calls) {
        return JalResolution::Ambiguous;
    }
    const Section* section = section_index < context.sections.size() ? &context.sections[section_index] : nullptr;
    const bool inside = section != nullptr && target >= section->ram_addr &&
                        static_cast<uint64_t>(target) < static_cast<uint64_t>(section->ram_addr) + section->size;
    auto found = context.functions_by_vram.find(target);
    if (found == context.functions_by_vram.end()) {
        return inside ? JalResolution::CreateStatic : JalResolution::NoMatch;
    }
    jal_candidates.clear();
    for (size_t index : found->second) {
        const Function& f = context.functions[index];
        // Functions without words are skipped unless their address lies in the
        // 0x8F000000–0x8FFFFFFF range.
        if (f.words.empty() && !(f.vram >= 0x8F000000u && f.vram <= 0x8FFFFFFFu)) {
            continue;
        }
        // A function in the searched section wins immediately; functions elsewhere count only if
        // their section is not relocatable.
        if (f.section_index == section_index) {
            out_function_index = index;
            return JalResolution::Match;
        }
        if (f.section_index < context.sections.size() && !context.sections[f.section_index].relocatable) {
            jal_candidates.push_back(index);
        }
    }
    // A target inside the searched section that matched no function there becomes a static
    // function, even when other sections hold candidates.
    if (inside) {
        return JalResolution::CreateStatic;
    }
    // Exactly one outside candidate is a match; none is NoMatch, and two or more are Ambiguous.
    if (jal_candidates.size() == 1) {
        out_function_index = jal_candidates[0];
        return JalResolution::Match;
    }
    return jal_candidates.empty() ? JalResolution::NoMatch : JalResolution::Ambiguous;
}

// Instantiates the translator for the base Generator type. Text is written, and
// LiveGenerator::prepare_function is not invoked even if a live generator is passed.
bool mivoraile_function_custom(const Generator& generator, const Context& context, size_t function_index,
                               std::ostream& output, std::span<std::vector<uint32_t>> static_funcs_out,
                               bool tag_reference_relocs) {
    return mivoraile_function_impl(generator, context, function_index, output, static_funcs_out, tag_reference_relocs);
}

// The LiveGenerator instantiation skips all text and lets the generator prepare its registers from
// the decoded instructions before the entry is emitted.
bool mivoraile_function_live(LiveGenerator& generator, const Context& context, size_t function_index,
                             std::ostream& output, std::span<std::vector<uint32_t>> static_funcs_out,
                             bool tag_reference_relocs) {
    return mivoraile_function_impl<LiveGenerator>(generator, context, function_index, output, static_funcs_out,
                                                  tag_reference_relocs);
}

// Translates to C text, with the C generator writing into the same stream the driver writes its
// hooks and trace lines to.
bool mivoraile_function(const Context& context, size_t function_index, std::ostream& output,
                        std::span<std::vector<uint32_t>> static_funcs_out, bool tag_reference_relocs) {
    CGenerator generator(output);
    return mivoraile_function_impl(generator, context, function_index, output, static_funcs_out, tag_reference_relocs);
}

}  // namespace N64Mivora
