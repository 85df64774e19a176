// The live generator's control operations: function entry and exit, labels, branches, calls,
// computed jumps, coprocessor state, traps, and the linking done by finish.
//
// Register use of generated code: S0 = console RAM base (offset 0 is console 0x80000000),
// S1 = the mivora_context, P0..P3 = up to four guest registers pinned for the function, the
// frame slot [SP] = the floating-point condition bit; hi and lo live in the context. The T
// registers and F0/F1 hold temporaries of one operation. Console addresses are reduced to 32
// bits before they index RAM, so every access of mod code stays inside the 4 GiB reservation.
#include "n64mivora/live_generator.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "live_generator_private.h"

namespace N64Mivora {

using jit::Cond;
using jit::Mem;
using jit::R;
using jit::W;

namespace {

// Returns the complementary condition, so that a jump taken on the result skips exactly when c
// would not hold. For example, LtS becomes GeS, and Parity becomes NoParity. The final return is
// reached only for a value outside the listed cases.
Cond negate(Cond c) {
    switch (c) {
        case Cond::Eq: return Cond::Ne;
        case Cond::Ne: return Cond::Eq;
        case Cond::LtS: return Cond::GeS;
        case Cond::LeS: return Cond::GtS;
        case Cond::GtS: return Cond::LeS;
        case Cond::GeS: return Cond::LtS;
        case Cond::LtU: return Cond::GeU;
        case Cond::LeU: return Cond::GtU;
        case Cond::GtU: return Cond::LeU;
        case Cond::GeU: return Cond::LtU;
        case Cond::Parity: return Cond::NoParity;
        case Cond::NoParity: return Cond::Parity;
    }
    return Cond::Eq;
}

// Maps a branch comparison to the condition under which the branch is not taken, signed or
// unsigned as chosen. For example, Less with is_signed false gives GeU. ok is cleared for any
// other comparison type, and the Eq returned then must not be used.
Cond opposite(BinaryOpType type, bool is_signed, bool& ok) {
    ok = true;
    switch (type) {
        case BinaryOpType::Equal: return Cond::Ne;
        case BinaryOpType::NotEqual: return Cond::Eq;
        case BinaryOpType::Less: return is_signed ? Cond::GeS : Cond::GeU;
        case BinaryOpType::LessEqual: return is_signed ? Cond::GtS : Cond::GtU;
        case BinaryOpType::Greater: return is_signed ? Cond::LeS : Cond::LeU;
        case BinaryOpType::GreaterEqual: return is_signed ? Cond::LtS : Cond::LtU;
        default: ok = false; return Cond::Eq;
    }
}

}  // namespace

LiveGeneratorOutput::~LiveGeneratorOutput() = default;

// Stores the linked function into the call slot recorded for reference jump i. at() throws for an
// index past the recorded jumps. Generated code loads the slot on every call, so the next call
// goes straight to the new target.
void LiveGeneratorOutput::set_reference_symbol_jump(size_t i, mivora_func_t* function) {
    *reference_symbol_jumps.at(i).second = function;
}

// Points every call slot recorded for this import at function. An import that no generated call
// uses has no entry and is ignored.
void LiveGeneratorOutput::populate_import_symbol_jumps(size_t import_index, mivora_func_t* function) {
    auto found = import_jumps_by_index.find(import_index);
    if (found == import_jumps_by_index.end()) {
        return;
    }
    for (CallSlot slot : found->second) {
        *slot = function;
    }
}

// A pin entry of -1 means the guest register is not held in a host register. The call slots and
// unlinked-call records are kept in deques behind unique_ptr: deque push_back never moves existing
// elements, and the pointer hand-off keeps their addresses unchanged when ownership passes to the
// output.
LiveGenerator::LiveGenerator(size_t num_funcs, const LiveGeneratorInputs& inputs_in)
    : inputs(inputs_in), compiler(std::make_unique<jit::Compiler>()), context(std::make_unique<LiveGeneratorContext>()) {
    context->pins.fill(-1);
    context->fpins.fill(-1);
    context->func_labels.resize(num_funcs);
    context->func_started.assign(num_funcs, false);
    context->call_slots = std::make_unique<std::deque<mivora_func_t*>>();
    context->unlinked_calls = std::make_unique<std::deque<UnlinkedCall>>();
}

LiveGenerator::~LiveGenerator() = default;

jit::Compiler& LiveGenerator::c() const { return *compiler; }

// Creates the entry label on first use, so a call may be emitted before the callee's body. An
// out-of-range index marks the generator failed and yields an invalid label, which callers check
// with valid().
jit::Label LiveGenerator::function_label(size_t index) const {
    if (index >= context->func_labels.size()) {
        errored = true;
        return {};
    }
    if (!context->func_labels[index].valid()) {
        context->func_labels[index] = c().new_label();
    }
    return context->func_labels[index];
}

// The same name always maps to the same label, so a goto emitted before its label target jumps to
// the place the label is bound later.
jit::Label LiveGenerator::named_label(const std::string& name) const {
    auto found = context->labels.find(name);
    if (found != context->labels.end()) {
        return found->second;
    }
    const jit::Label label = c().new_label();
    context->labels.emplace(name, label);
    return label;
}

// Every translated function receives the RAM base in A0 and the context in A1, matching the S0/S1
// roles inside it.
void LiveGenerator::set_call_args() const {
    c().mov(R::A0, R::S0);
    c().mov(R::A1, R::S1);
}

// A function index may be started only once; a second start or a bad index marks the generator
// failed. Clearing flags_reg stops a branch from reusing flags left by code of the previous
// function. The entry hook runs before the pinned registers are loaded from the context.
void LiveGenerator::emit_function_start(const std::string& function_name, size_t func_index) const {
    context->function_name = function_name;
    context->current_function = func_index;
    const jit::Label entry = function_label(func_index);
    if (!entry.valid() || context->func_started[func_index]) {
        errored = true;
        return;
    }
    context->func_started[func_index] = true;
    context->flags_reg = -1;
    c().bind(entry);
    c().enter();
    if (auto hook = inputs.entry_func_hooks.find(func_index); hook != inputs.entry_func_hooks.end()) {
        emit_hook_call(hook->second);
    }
    reload_pinned();
}

// Must run before the function's body is emitted, since loads, stores and compares consult the pin
// tables it fills.
void LiveGenerator::prepare_function(const std::vector<mips::Instruction>& instructions) const {
    // The most used guest registers of the function live in host registers; the context copy
    // is written back around everything that reads or changes the context (calls, returns).
    // Uses inside loops count more: each backward branch that spans an instruction multiplies
    // its weight by 8.
    std::vector<uint32_t> weight(instructions.size(), 1);
    if (!instructions.empty()) {
        const uint32_t start = instructions.front().vram();
        for (size_t i = 0; i < instructions.size(); i++) {
            const auto& insn = instructions[i];
            // Only branches and j whose target lies backward but inside this function count as
            // loops.
            if (!insn.is_branch() && insn.id() != mips::InstrId::j) continue;
            const uint32_t target = insn.branch_target();
            if (target >= insn.vram() || target < start) continue;
            // Weights run from the loop head through the delay slot at i + 1. A body inside two
            // nested loops weighs 1 * 8 * 8 = 64, and the cap of 1 << 15 (8^5) keeps deep nesting
            // from overflowing the sums.
            for (size_t k = (target - start) / 4; k <= i + 1 && k < instructions.size(); k++) {
                weight[k] = std::min<uint32_t>(weight[k] * 8, 1u << 15);
            }
        }
    }
    std::array<uint32_t, 32> uses{};
    // The rs and rt fields of every instruction are counted as uses, and rd only when the
    // instruction writes it.
    for (size_t i = 0; i < instructions.size(); i++) {
        const auto& insn = instructions[i];
        uses[insn.rs()] += weight[i];
        uses[insn.rt()] += weight[i];
        if (insn.modifies_rd()) uses[insn.rd()] += weight[i];
    }
    // Register 0 can never win a slot, and best starting at 0 makes the loop stop once no register
    // reaches 4 weighted uses.
    uses[0] = 0;
    const NarrowRegisters narrow = narrow_registers(instructions);
    context->narrow = narrow.narrow;
    context->whole = narrow.whole;
    context->pins.fill(-1);
    context->pin_count = 0;
    // Greedy choice: each slot takes the register with the highest remaining count, then zeroes
    // it, so no register is pinned twice.
    for (int slot = 0; slot < jit::kPinnedRegisters; slot++) {
        int best = 0;
        for (int r = 1; r < 32; r++) {
            if (uses[r] > uses[best]) best = r;
        }
        if (uses[best] < 4) break;
        context->pins[best] = static_cast<int8_t>(slot);
        context->pinned_guest[slot] = static_cast<int8_t>(best);
        context->pin_count++;
        uses[best] = 0;
    }

    // Floating-point registers: only even ones whose odd partner the function never names, so
    // that no access through the odd-register view can alias a pinned register.
    std::array<uint32_t, 32> fuses{};
    std::array<bool, 32> named{};
    for (size_t i = 0; i < instructions.size(); i++) {
        const auto& insn = instructions[i];
        const uint32_t word = insn.word();
        const uint32_t op = word >> 26;
        auto use = [&](int r) {
            fuses[r] += weight[i];
            named[r] = true;
        };
        // Opcode 17 is the MIPS coprocessor 1 group. Formats 8, 2 and 6 (the condition branch and
        // control-register moves) name no float register in fs and are skipped. Arithmetic
        // formats, 16 and above, also name ft and fd.
        if (op == 17) {
            const uint32_t fmt = (word >> 21) & 31;
            if (fmt == 8 || fmt == 2 || fmt == 6) continue;
            use(insn.fs());
            if (fmt >= 16) {
                use(insn.ft());
                use(insn.fd());
            }
        } else if (op == 49 || op == 53 || op == 57 || op == 61) {
            // These opcodes are the coprocessor 1 loads and stores (lwc1, ldc1, swc1, sdc1), whose
            // ft is a float register.
            use(insn.ft());
        }
    }
    // Which registers the function names in a 64-bit view (double, long, raw 64-bit), from
    // the operand kinds of the operation tables.
    std::array<bool, 32> wide{};
    auto mark = [&](Operand o, const mips::Instruction& insn) {
        const bool is_wide = (o >= Operand::FdDouble && o <= Operand::FtDouble) ||
                             (o >= Operand::FdHigh32 && o <= Operand::FtWhole64);
        if (!is_wide) return;
        // The operand kinds are taken to lie in fd, fs, ft triples starting at FdSingle, so the
        // remainder picks the field. For example, FdDouble sits 3 past FdSingle, giving kind 0,
        // which selects fd.
        const int kind = (static_cast<int>(o) - static_cast<int>(Operand::FdSingle)) % 3;
        wide[kind == 0 ? insn.fd() : kind == 1 ? insn.fs() : insn.ft()] = true;
    };
    for (const auto& insn : instructions) {
        if (auto u = unary_ops.find(insn.id()); u != unary_ops.end()) {
            mark(u->second.output, insn);
            mark(u->second.input, insn);
        } else if (auto b = binary_ops.find(insn.id()); b != binary_ops.end()) {
            mark(b->second.output, insn);
            mark(b->second.operands.operands[0], insn);
            mark(b->second.operands.operands[1], insn);
        } else if (auto st = store_ops.find(insn.id()); st != store_ops.end()) {
            mark(st->second.value_input, insn);
        }
    }
    context->fpins.fill(-1);
    context->fpin_count = 0;
    // A register never named in a 64-bit view is marked single-only for the float emitters.
    for (int r = 0; r < 32; r++) context->fsingle_only[r] = !wide[r];
    // Odd registers are never candidates. An even register whose odd partner is named anywhere in
    // the function is dropped as well.
    for (int r = 0; r < 32; r += 2) {
        if (named[r + 1]) fuses[r] = 0;
        fuses[r + 1] = 0;
    }
    for (int slot = 0; slot < jit::kPinnedFloatRegisters; slot++) {
        int best = 0;
        for (int r = 0; r < 32; r += 2) {
            if (fuses[r] > fuses[best]) best = r;
        }
        // Needs at least 2 weighted uses. best starts at register 0, so the loop ends once no even
        // register beats the remaining count of register 0.
        if (fuses[best] < 2) break;
        context->fpins[best] = static_cast<int8_t>(slot);
        context->fpinned_guest[slot] = static_cast<int8_t>(best);
        context->fpin_count++;
        fuses[best] = 0;
    }
}

// Passes the hook slot as the third argument after the usual RAM base and context.
void LiveGenerator::emit_hook_call(size_t slot) const {
    if (inputs.run_hook == nullptr) {
        errored = true;
        return;
    }
    set_call_args();
    c().mov_imm(R::A2, static_cast<int64_t>(slot));
    c().call_abs(reinterpret_cast<const void*>(inputs.run_hook));
}

// Runs the end-of-function checks and resets the per-function state. Jump tables are resolved
// here, before labels is cleared, because their entries name labels of this function only. Each
// table's addresses are filled in by finish, after code generation.
void LiveGenerator::emit_function_end() const {
    for (const auto& [name, label] : context->labels) {
        if (!c().is_bound(label)) {
            errored = true;  // a jump to a label that was never placed
        }
    }
    // A missing or unbound case label fails the generator but still takes a place in the table, so
    // entry positions stay aligned with the table's indices.
    for (size_t s = 0; s < context->switch_label_names.size(); s++) {
        UnlinkedJumpTable table;
        for (const std::string& name : context->switch_label_names[s]) {
            auto found = context->labels.find(name);
            if (found == context->labels.end() || !c().is_bound(found->second)) {
                errored = true;
                table.labels.push_back({});
            } else {
                table.labels.push_back(found->second);
            }
        }
        table.array = std::move(context->function_jump_tables[s]);
        context->unlinked_jump_tables.push_back(std::move(table));
    }
    context->switch_label_names.clear();
    context->function_jump_tables.clear();
    context->labels.clear();
    context->pins.fill(-1);
    context->pin_count = 0;
    context->narrow.fill(false);
    context->whole.fill(false);
    context->fpins.fill(-1);
    context->fpin_count = 0;
    // A branch still open at the end means an emit_branch_condition had no matching
    // emit_branch_close.
    if (context->current_branch_jump) {
        errored = true;
        context->current_branch_jump.reset();
    }
}

// The argument registers also hold pinned guest registers: every call writes the pinned
// registers back first and only then sets its arguments.
void LiveGenerator::emit_function_call_lookup(uint32_t addr) const {
    flush_pinned();
    c().mov_imm(R::A0, static_cast<int32_t>(addr));
    emit_lookup_and_call();
}

// Calls get_function with the console address already in A0, keeps the returned pointer in T1
// while set_call_args rewrites A0 and A1, then calls through it. Pinned registers are reloaded
// afterwards because the callee may have changed the context.
void LiveGenerator::emit_lookup_and_call() const {
    if (inputs.get_function == nullptr) {
        errored = true;
        return;
    }
    c().call_abs(reinterpret_cast<const void*>(inputs.get_function));
    c().mov(R::T1, R::T0);
    set_call_args();
    c().call_reg(R::T1);
    reload_pinned();
}

// The guest register is read as a 32-bit address into A0 after the pins are flushed, so the value
// read is current.
void LiveGenerator::emit_function_call_by_register(int reg) const {
    flush_pinned();
    load_gpr(R::A0, reg, W::B32, true);
    emit_lookup_and_call();
}

// Emits a call through a memory slot that initially holds the unlinked_call handler and is
// overwritten when the target is linked. The caller and target descriptions are copied into
// trap_names so the record's pointers stay valid; finish moves them into the output.
void LiveGenerator::emit_function_call_reference_symbol(const Context& mod, uint16_t section_index, size_t symbol_index,
                                                        uint32_t target_section_offset) const {
    if (inputs.unlinked_call == nullptr) {
        errored = true;
        return;
    }
    // The record the call passes while its slot is unlinked: who calls, and for what.
    char target[160];
    // Imports are described by name, game functions by their RAM address (section RAM address plus
    // offset), and any other section by offset and index.
    if (section_index == SectionImport) {
        const std::string name = symbol_index < mod.import_symbols.size() ? mod.import_symbols[symbol_index].base.name : "";
        std::snprintf(target, sizeof target, "the import \"%.100s\"", name.c_str());
    } else if (section_index < mod.reference_sections.size()) {
        std::snprintf(target, sizeof target, "the game function at 0x%08X",
                      mod.reference_sections[section_index].ram_addr + target_section_offset);
    } else {
        std::snprintf(target, sizeof target, "the function at offset 0x%X of section %u", target_section_offset,
                      static_cast<unsigned>(section_index));
    }
    const std::string caller = context->function_name.empty() ? "a mod function" : context->function_name;
    auto copy = [&](const std::string& text) {
        auto bytes = std::make_unique<char[]>(text.size() + 1);
        std::memcpy(bytes.get(), text.c_str(), text.size() + 1);
        const char* kept = bytes.get();
        context->trap_names.push_back(std::move(bytes));
        return kept;
    };
    const uint32_t caller_vram =
        context->current_function < mod.functions.size() ? mod.functions[context->current_function].vram : 0;
    const UnlinkedCall* record = &context->unlinked_calls->emplace_back(UnlinkedCall{copy(caller), caller_vram, copy(target)});

    auto& slots = *context->call_slots;
    // Held as a translated function until linked; only the generated call below reaches it, and
    // that call passes the third argument it takes.
    slots.push_back(reinterpret_cast<mivora_func_t*>(reinterpret_cast<void (*)()>(inputs.unlinked_call)));
    CallSlot slot = &slots.back();
    // Import slots are grouped by import symbol for populate_import_symbol_jumps. Other slots are
    // kept in order, so index i in set_reference_symbol_jump is the i-th such call emitted.
    if (section_index == SectionImport) {
        context->import_jumps[symbol_index].push_back(slot);
    } else {
        context->reference_symbol_jumps.push_back({ReferenceJumpDetails{section_index, target_section_offset}, slot});
    }
    flush_pinned();
    set_call_args();
    // The third argument is for the unlinked target only; a linked one takes two and never
    // reads it.
    c().mov_imm(R::A2, reinterpret_cast<int64_t>(record));
    // The slot's address is built into the code, which is why slots must never move.
    c().mov_imm(R::T0, reinterpret_cast<int64_t>(slot));
    c().call_mem(Mem{R::T0});
    reload_pinned();
}

// Records the callee so finish can check that it received a body. A bad index has already failed
// the generator through function_label.
void LiveGenerator::emit_function_call(const Context&, size_t function_index) const {
    const jit::Label target = function_label(function_index);
    if (!target.valid()) {
        return;
    }
    context->inner_calls.push_back(function_index);
    flush_pinned();
    set_call_args();
    c().call(target);
    reload_pinned();
}

// Calls by name are not supported by this generator, and any use fails it.
void LiveGenerator::emit_named_function_call(const std::string&) const { errored = true; }

void LiveGenerator::emit_goto(const std::string& target) const { c().jump(named_label(target)); }

void LiveGenerator::emit_label(const std::string& label_name) const {
    // Binding a name that is already bound leaves the first binding in place.
    context->flags_reg = -1;  // another path may arrive here with other flags
    const jit::Label label = named_label(label_name);
    if (!c().is_bound(label)) {
        c().bind(label);
    }
}

// The addend needs no declaration because emit_switch computes the table offset inline.
void LiveGenerator::emit_jtbl_addend_declaration(const JumpTable&, int) const {}

// Opens a conditional block: emits a compare and a jump to a new skip label taken when the branch
// condition is false. The label stays in current_branch_jump until emit_branch_close binds it.
// Only one block may be open at a time, and relocated operands are rejected.
void LiveGenerator::emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) const {
    const auto& ops = op.operands;
    if (context->current_branch_jump || ctx.reloc_type != 0) {
        errored = true;
        return;
    }
    // Registers hold 64-bit values already, so the conversions only choose signed or unsigned.
    const UnaryOpType first_op = ops.operand_operations[0], second_op = ops.operand_operations[1];
    if ((first_op != UnaryOpType::None && first_op != UnaryOpType::ToS64 && first_op != UnaryOpType::ToU64) ||
        (second_op != UnaryOpType::None && second_op != first_op)) {
        errored = true;
        return;
    }
    const bool is_signed = first_op == UnaryOpType::ToS64;
    bool ok = false;
    const Cond skip_if = opposite(op.comparison, is_signed, ok);
    if (!ok) {
        errored = true;
        return;
    }
    const Operand first = ops.operands[0];
    const int first_reg = first == Operand::Rs ? ctx.rs : first == Operand::Rt ? ctx.rt : first == Operand::Rd ? ctx.rd : -1;
    const Operand second_operand = ops.operands[1];
    const bool against_zero = second_operand == Operand::Zero ||
                              (second_operand == Operand::Rt && ctx.rt == 0) || (second_operand == Operand::Rs && ctx.rs == 0);
    // slt/sltu and a branch on its result: the flags of the compare decide, no second compare.
    if (first_reg > 0 && first_reg == context->flags_reg && c().offset() == context->flags_offset && against_zero &&
        (op.comparison == BinaryOpType::NotEqual || op.comparison == BinaryOpType::Equal)) {
        const jit::Label skip = c().new_label();
        c().jump_cond(op.comparison == BinaryOpType::NotEqual ? negate(context->flags_cond) : context->flags_cond, skip);
        context->current_branch_jump = skip;
        context->flags_reg = -1;
        return;
    }
    // A pinned first input is compared in place; inputs that both hold 32-bit results are
    // compared by their low halves.
    const bool narrow = compare_narrow(first, ops.operands[1], ctx);
    const W cw = narrow ? W::B32 : W::B64;
    R lhs = R::T0;
    if (first_reg > 0 && pinned(first_reg, lhs)) {
        if (!narrow) make_whole(first_reg);
    } else if (!load_int(R::T0, first, ctx)) {
        errored = true;
        return;
    }
    const Operand second = ops.operands[1];
    const int second_reg = second == Operand::Rs ? ctx.rs : second == Operand::Rt ? ctx.rt : second == Operand::Rd ? ctx.rd : -1;
    // A second operand of register 0 compares against the immediate 0.
    if (second == Operand::Zero || second_reg == 0) {
        c().alu_imm(jit::Alu::Cmp, lhs, 0, cw);
    } else if (second_reg > 0) {
        R host;
        if (narrow && pinned(second_reg, host)) {
            c().alu(jit::Alu::Cmp, lhs, host, W::B32);
        } else if (narrow) {
            c().alu_mem(jit::Alu::Cmp, lhs, gpr(second_reg), W::B32);
        } else {
            compare_gpr(lhs, second_reg);
        }
    } else {
        if (!load_int(R::T1, second, ctx)) {
            errored = true;
            return;
        }
        c().alu(jit::Alu::Cmp, lhs, R::T1, cw);
    }
    // The skip jump is taken when the branch should not be taken, so the code emitted until
    // emit_branch_close forms the taken path.
    const jit::Label skip = c().new_label();
    c().jump_cond(skip_if, skip);
    context->current_branch_jump = skip;
}

// Must follow each emit_branch_condition exactly once; a close with none open fails the generator.
void LiveGenerator::emit_branch_close() const {
    if (!context->current_branch_jump) {
        errored = true;
        return;
    }
    c().bind(*context->current_branch_jump);
    context->current_branch_jump.reset();
    context->flags_reg = -1;  // the untaken path joins here
}

// Turns the guest register into a byte offset from the table start and jumps through a host array
// of label addresses, filled by finish. Each entry's name follows the L_%08X form used for labels
// of the function, so emit_function_end can resolve it.
void LiveGenerator::emit_switch(const Context& ctx, const JumpTable& jtbl, int reg) const {
    std::vector<std::string> names;
    names.reserve(jtbl.entries.size());
    for (uint32_t entry : jtbl.entries) {
        char buf[16];
        std::snprintf(buf, sizeof(buf), "L_%08X", entry);
        names.emplace_back(buf);
    }
    const size_t count = jtbl.entries.size();
    auto array = std::make_unique<uint64_t[]>(count);
    uint64_t* array_ptr = array.get();
    context->switch_label_names.push_back(std::move(names));
    context->function_jump_tables.push_back(std::move(array));

    load_gpr(R::T0, reg, W::B64, false);
    const Section* section = jtbl.section_index < ctx.sections.size() ? &ctx.sections[jtbl.section_index] : nullptr;
    // For a relocatable section, the table address is the section base read at run time plus the
    // table's offset within the section. Otherwise the link-time vram is used directly. An index
    // past a non-empty index map falls back to slot 0.
    if (section != nullptr && section->relocatable && inputs.local_section_addresses != nullptr) {
        size_t index = jtbl.section_index;
        if (!inputs.local_section_index_map.empty()) {
            index = index < inputs.local_section_index_map.size() ? inputs.local_section_index_map[index] : 0;
        }
        c().mov_imm(R::T5, reinterpret_cast<int64_t>(inputs.local_section_addresses + index));
        c().load(R::T1, Mem{R::T5}, W::B32, false);
        c().alu_imm(jit::Alu::Add, R::T1, static_cast<int32_t>(jtbl.vram - section->ram_addr), W::B32);
        c().sext32(R::T1, R::T1);
    } else {
        c().mov_imm(R::T1, static_cast<int32_t>(jtbl.vram));
    }
    c().alu(jit::Alu::Sub, R::T0, R::T1);
    // An index past the table (or below it), or one between two entries, traps instead of
    // reading past the target array or a target address from the middle of two.
    const jit::Label trap = c().new_label();
    // For a table at vram V with 3 entries, the register value V + 8 gives offset 8. That passes
    // the alignment test, is below 12, and selects entry 2. V + 6 and V + 12 both go to the trap.
    c().alu_imm(jit::Alu::Test, R::T0, 3);
    c().jump_cond(Cond::Ne, trap);
    c().alu_imm(jit::Alu::Cmp, R::T0, static_cast<int32_t>(4 * count));
    c().jump_cond(Cond::GeU, trap);
    // The trap label is bound by finish, which appends one error stub per switch after all
    // functions.
    context->switch_error_jumps.push_back({context->function_name, jtbl.jr_vram, jtbl.vram, trap});
    c().mov_imm(R::T1, reinterpret_cast<int64_t>(array_ptr));
    c().jump_indirect(Mem{R::T1, 0, R::T0, 1});
}

// Cases, the error path and the close are already covered by emit_switch, so these emit nothing.
void LiveGenerator::emit_case(int, const std::string&) const {}
void LiveGenerator::emit_switch_error(uint32_t, uint32_t) const {}
void LiveGenerator::emit_switch_close() const {}

// The pinned values are written back before the return hook runs, so the hook and the caller see
// the final context.
void LiveGenerator::emit_return(const Context&, size_t func_index) const {
    flush_pinned();
    if (auto hook = inputs.return_func_hooks.find(func_index); hook != inputs.return_func_hooks.end()) {
        emit_hook_call(hook->second);
    }
    c().leave();
}

// These emit no check here.
void LiveGenerator::emit_check_fr(int) const {}
void LiveGenerator::emit_check_nan(int, bool) const {}

// Reading into register 0 emits nothing. The helper takes only the context. Its result comes back
// in T0 and is narrowed to 32 bits before the guest store.
void LiveGenerator::emit_cop0_status_read(int reg) const {
    if (reg == 0) {
        return;
    }
    if (inputs.cop0_status_read == nullptr) {
        errored = true;
        return;
    }
    flush_pinned();
    c().mov(R::A0, R::S1);
    c().call_abs(reinterpret_cast<const void*>(inputs.cop0_status_read));
    reload_pinned();
    c().mov(R::T0, R::T0, W::B32);
    store_gpr(reg, R::T0);
}

// The new status value is passed as the second argument, the context as the first.
void LiveGenerator::emit_cop0_status_write(int reg) const {
    if (inputs.cop0_status_write == nullptr) {
        errored = true;
        return;
    }
    flush_pinned();
    load_gpr(R::A1, reg, W::B32, false);
    c().mov(R::A0, R::S1);
    c().call_abs(reinterpret_cast<const void*>(inputs.cop0_status_write));
    reload_pinned();
}

// Returns the host rounding mode as a code from 0 to 3 through get_cop1_cs, sign-extended into the
// guest register.
void LiveGenerator::emit_cop1_cs_read(int reg) const {
    if (reg == 0) {
        return;
    }
    flush_pinned();
    c().call_abs(reinterpret_cast<const void*>(&get_cop1_cs));
    reload_pinned();
    c().sext32(R::T0, R::T0);
    store_gpr(reg, R::T0);
}

void LiveGenerator::emit_cop1_cs_write(int reg) const {
    flush_pinned();
    load_gpr(R::A0, reg, W::B32, false);
    c().call_abs(reinterpret_cast<const void*>(&set_cop1_cs));
    reload_pinned();
}

void LiveGenerator::emit_syscall(uint32_t instr_vram) const {
    if (inputs.syscall_handler == nullptr) {
        errored = true;
        return;
    }
    flush_pinned();
    set_call_args();
    c().mov_imm(R::A2, static_cast<int32_t>(instr_vram));
    c().call_abs(reinterpret_cast<const void*>(inputs.syscall_handler));
    reload_pinned();
}

// The break address is the only argument passed.
void LiveGenerator::emit_do_break(uint32_t instr_vram) const {
    if (inputs.do_break == nullptr) {
        errored = true;
        return;
    }
    c().mov_imm(R::A0, static_cast<int64_t>(instr_vram));
    c().call_abs(reinterpret_cast<const void*>(inputs.do_break));
}

// The function name is copied into a buffer owned by trap_names, so the pointer built into the
// code outlives this generator. finish moves it into the output.
void LiveGenerator::emit_trap(uint32_t instr_vram) const {
    if (inputs.trap == nullptr) {
        errored = true;
        return;
    }
    const std::string& name = context->function_name;
    auto text = std::make_unique<char[]>(name.size() + 1);
    std::memcpy(text.get(), name.c_str(), name.size() + 1);
    c().mov_imm(R::A0, reinterpret_cast<int64_t>(text.get()));
    c().mov_imm(R::A1, static_cast<int64_t>(instr_vram));
    c().call_abs(reinterpret_cast<const void*>(inputs.trap));
    context->trap_names.push_back(std::move(text));
}

void LiveGenerator::emit_pause_self() const {
    if (inputs.pause_self == nullptr) {
        errored = true;
        return;
    }
    flush_pinned();
    c().mov(R::A0, R::S0);
    c().call_abs(reinterpret_cast<const void*>(inputs.pause_self));
    reload_pinned();
}

// Event numbers are local to this mod, and base_event_index shifts them into the global range.
void LiveGenerator::emit_trigger_event(uint32_t event_index) const {
    if (inputs.trigger_event == nullptr) {
        errored = true;
        return;
    }
    flush_pinned();
    set_call_args();
    c().mov_imm(R::A2, static_cast<int64_t>(event_index + inputs.base_event_index));
    c().call_abs(reinterpret_cast<const void*>(inputs.trigger_event));
    reload_pinned();
}

// Comments leave no trace in machine code.
void LiveGenerator::emit_comment(const std::string&) const {}

// Any recorded error, or a called function that never got a body, yields an output with good left
// unset and no code. Otherwise the error stubs are appended, code is generated, and each started
// function's entry address, the jump tables, the call slots and all kept strings move into the
// output.
LiveGeneratorOutput LiveGenerator::finish() {
    LiveGeneratorOutput output;
    if (errored || !compiler) {
        compiler.reset();
        return output;
    }
    for (size_t index : context->inner_calls) {
        if (index >= context->func_started.size() || !context->func_started[index]) {
            compiler.reset();
            return output;
        }
    }
    if (!context->switch_error_jumps.empty()) {
        // Every switch error stub calls switch_error with the function name, jr address and table
        // address, then jumps to one shared exit that leaves the function.
        const jit::Label exit = c().new_label();
        for (auto& error : context->switch_error_jumps) {
            auto text = std::make_unique<char[]>(error.function_name.size() + 1);
            std::memcpy(text.get(), error.function_name.c_str(), error.function_name.size() + 1);
            c().bind(error.trap);
            c().mov_imm(R::A0, reinterpret_cast<int64_t>(text.get()));
            c().mov_imm(R::A1, static_cast<int64_t>(error.jr_vram));
            c().mov_imm(R::A2, static_cast<int64_t>(error.table_vram));
            c().call_abs(reinterpret_cast<const void*>(inputs.switch_error));
            c().jump(exit);
            output.string_literals.push_back(std::move(text));
        }
        c().bind(exit);
        c().leave();
    }
    std::unique_ptr<jit::Code> code;
    // If generation fails, the stub strings are dropped too, since no code refers to them.
    if (!c().generate(code)) {
        output.string_literals.clear();
        compiler.reset();
        return output;
    }
    output.code = code->base();
    output.code_size = code->size();
    // A function that was never started keeps a null entry.
    output.functions.resize(context->func_labels.size(), nullptr);
    for (size_t i = 0; i < context->func_labels.size(); i++) {
        if (context->func_started[i]) {
            output.functions[i] = reinterpret_cast<mivora_func_t*>(c().label_address(context->func_labels[i]));
        }
    }
    for (auto& name : context->trap_names) {
        output.string_literals.push_back(std::move(name));
    }
    context->trap_names.clear();
    output.reference_symbol_jumps = std::move(context->reference_symbol_jumps);
    for (auto& [index, slots] : context->import_jumps) {
        output.import_jumps_by_index[index] = std::move(slots);
    }
    for (auto& table : context->unlinked_jump_tables) {
        for (size_t i = 0; i < table.labels.size(); i++) {
            table.array[i] = c().label_address(table.labels[i]);
        }
        output.jump_tables.push_back(std::move(table.array));
    }
    output.code_block = std::move(code);
    output.call_slots = std::move(context->call_slots);
    output.unlinked_calls = std::move(context->unlinked_calls);
    context->unlinked_jump_tables.clear();
    context->switch_error_jumps.clear();
    context->inner_calls.clear();
    compiler.reset();
    output.good = true;
    return output;
}

// Builds a two-argument entry that loads value into the third argument register and tail-calls
// function, so one three-argument handler can serve many slots. If generation fails, func keeps
// its initial value.
ShimFunction::ShimFunction(void (*function)(uint8_t*, mivora_context*, uint64_t), uint64_t value) {
    jit::Compiler compiler;
    compiler.mov_imm(R::A2, static_cast<int64_t>(value));
    compiler.tail_call_abs(reinterpret_cast<const void*>(function));
    if (compiler.generate(code)) {
        func = reinterpret_cast<mivora_func_t*>(code->base());
    }
}

ShimFunction::~ShimFunction() = default;

// Turns off pseudo-instruction decoding so branches and moves keep their base instruction ids,
// which the emitters match against.
void live_mivorailer_init() {
    auto& config = mips::decoder_config();
    config.pseudo_beqz = false;
    config.pseudo_move = false;
    config.pseudo_bal = false;
}

// Encodes the host rounding mode as 0 (nearest), 1 (toward zero), 2 (upward) or 3 (downward), the
// order set_cop1_cs's table inverts.
extern "C" int32_t get_cop1_cs() {
    switch (std::fegetround()) {
        case FE_TOWARDZERO: return 1;
        case FE_UPWARD: return 2;
        case FE_DOWNWARD: return 3;
        default: return 0;
    }
}

// Only the two low bits of value are used; for example, 6 selects index 2, FE_UPWARD.
extern "C" void set_cop1_cs(int32_t value) {
    static constexpr int kModes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    std::fesetround(kModes[value & 3]);
}

namespace {

// Halves away from zero, as the console's round instruction does.
template <typename I, typename F>
I round_away(F v) {
    // std::round sends halves away from zero; for example, -2.5 becomes -3.
    return static_cast<I>(std::round(v));
}

// Saturating conversions for ceil and floor.
template <typename I, typename F>
I saturate(F v) {
    // NaN maps to the minimum. The bounds are compared after conversion to F. For int64_t, the
    // maximum converts to 2^63, so exactly 2^63 saturates instead of overflowing the cast.
    if (std::isnan(v)) return std::numeric_limits<I>::min();
    if (v >= static_cast<F>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
    if (v <= static_cast<F>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    return static_cast<I>(v);
}

}  // namespace

extern "C" {
// The cvt forms round by the current host mode, which set_cop1_cs controls.
int32_t do_cvt_w_s(float v) { return static_cast<int32_t>(std::lrintf(v)); }
int32_t do_cvt_w_d(double v) { return static_cast<int32_t>(std::lrint(v)); }
int64_t do_cvt_l_s(float v) { return std::llrintf(v); }
int64_t do_cvt_l_d(double v) { return std::llrint(v); }
int32_t do_round_w_s(float v) { return round_away<int32_t>(v); }
int32_t do_round_w_d(double v) { return round_away<int32_t>(v); }
// The 64-bit round forms use llround, which also sends halves away from zero.
int64_t do_round_l_s(float v) { return std::llroundf(v); }
int64_t do_round_l_d(double v) { return std::llround(v); }
// Ceil and floor round first, then clamp into the integer range through saturate.
int32_t do_ceil_w_s(float v) { return saturate<int32_t>(std::ceil(v)); }
int32_t do_ceil_w_d(double v) { return saturate<int32_t>(std::ceil(v)); }
int64_t do_ceil_l_s(float v) { return saturate<int64_t>(std::ceil(v)); }
int64_t do_ceil_l_d(double v) { return saturate<int64_t>(std::ceil(v)); }
int32_t do_floor_w_s(float v) { return saturate<int32_t>(std::floor(v)); }
int32_t do_floor_w_d(double v) { return saturate<int32_t>(std::floor(v)); }
int64_t do_floor_l_s(float v) { return saturate<int64_t>(std::floor(v)); }
int64_t do_floor_l_d(double v) { return saturate<int64_t>(std::floor(v)); }
}

}  // namespace N64Mivora
