// Which guest registers of a function only ever hold 32-bit results. Such a register may keep
// garbage above bit 31 in its host register: every 32-bit operation reads only the low half,
// so the sign extension after each 32-bit add or shift can wait until a 64-bit use needs it.
#include <array>
#include <cstdint>
#include <vector>

#include "live_generator_private.h"
#include "n64mivora/operations.h"

namespace N64Mivora {
namespace {

using mips::InstrId;
using Mask = uint32_t;

constexpr Mask bit(int reg) { return reg > 0 && reg < 32 ? Mask{1} << reg : 0; }

// Registers an instruction reads, from its operation-table row or its special rule; false for
// an instruction the analysis does not know (the function then gets no narrow registers).
bool reads_of(const mips::Instruction& insn, Mask& reads) {
    auto field = [&](Operand o) -> Mask {
        switch (o) {
            case Operand::Rs: return bit(insn.rs());
            case Operand::Rt: return bit(insn.rt());
            case Operand::Rd: return bit(insn.rd());
            default: return 0;
        }
    };
    reads = 0;
    const InstrId id = insn.id();
    if (auto b = binary_ops.find(id); b != binary_ops.end()) {
        reads = field(b->second.operands.operands[0]) | field(b->second.operands.operands[1]);
        const BinaryOpType t = b->second.type;
        if (t == BinaryOpType::LoadWordLeft || t == BinaryOpType::LoadWordRight ||
            t == BinaryOpType::LoadDoublewordLeft || t == BinaryOpType::LoadDoublewordRight) {
            reads |= bit(insn.rt());  // the part of the register the load keeps
        }
        return true;
    }
    if (auto u = unary_ops.find(id); u != unary_ops.end()) {
        reads = field(u->second.input);
        return true;
    }
    if (auto s = store_ops.find(id); s != store_ops.end()) {
        reads = field(s->second.value_input) | bit(insn.rs());
        return true;
    }
    if (auto c = conditional_branch_ops.find(id); c != conditional_branch_ops.end()) {
        reads = field(c->second.operands.operands[0]) | field(c->second.operands.operands[1]);
        return !c->second.link;  // a linking branch is a call
    }
    if (auto t = trap_ops.find(id); t != trap_ops.end()) {
        reads = field(t->second.operands.operands[0]) | field(t->second.operands.operands[1]);
        return true;
    }
    switch (id) {
        case InstrId::nop:
        case InstrId::j:
        case InstrId::b:
        case InstrId::break_: return true;
        case InstrId::jr: reads = bit(insn.rs()); return insn.rs() == 31;  // other jr: tables, tail calls
        case InstrId::mult:
        case InstrId::multu:
        case InstrId::div:
        case InstrId::divu:
        case InstrId::dmult:
        case InstrId::dmultu:
        case InstrId::ddiv:
        case InstrId::ddivu: reads = bit(insn.rs()) | bit(insn.rt()); return true;
        default: return false;  // calls, system calls, coprocessor moves: no narrow registers
    }
}

// Whether the instruction's result is right in its low 32 bits whatever lies above bit 31 of
// its inputs (a `move` through or/addu with zero is decided by its source).
bool narrow_result(const mips::Instruction& insn) {
    switch (insn.id()) {
        case InstrId::addu:
        case InstrId::addiu:
        case InstrId::add:
        case InstrId::addi:
        case InstrId::subu:
        case InstrId::sub:
        case InstrId::negu:
        case InstrId::sll:
        case InstrId::srl:
        case InstrId::sllv:
        case InstrId::srlv:
        case InstrId::lw:
        case InstrId::lh:
        case InstrId::lhu:
        case InstrId::lb:
        case InstrId::lbu:
        case InstrId::lui:
        case InstrId::slt:
        case InstrId::sltu:
        case InstrId::slti:
        case InstrId::sltiu: return true;
        default: return false;
    }
}

Mask writes_of(const mips::Instruction& insn) {
    Mask w = 0;
    if (insn.modifies_rd()) w |= bit(insn.rd());
    if (insn.modifies_rt()) w |= bit(insn.rt());
    return w;
}

}  // namespace

NarrowRegisters narrow_registers(const std::vector<mips::Instruction>& instructions) {
    NarrowRegisters result;
    std::array<bool, 32>& narrow = result.narrow;
    const size_t n = instructions.size();
    if (n == 0) return result;
    std::vector<Mask> reads(n), writes(n);
    for (size_t i = 0; i < n; i++) {
        if (!reads_of(instructions[i], reads[i])) return result;
        writes[i] = writes_of(instructions[i]);
    }
    const uint32_t start = instructions.front().vram();
    auto index_of = [&](uint32_t vram, size_t& out) {
        if (vram < start || (vram - start) / 4 >= n || (vram - start) % 4 != 0) return false;
        out = (vram - start) / 4;
        return true;
    };
    // Successors of each instruction, delay slots included: a branch goes to its delay slot
    // (a likely one also past it), the delay slot to the target and, for a conditional
    // branch, onwards.
    std::vector<std::vector<size_t>> next(n);
    for (size_t i = 0; i < n; i++) {
        const auto& insn = instructions[i];
        const bool control = insn.is_branch() || insn.id() == InstrId::j || insn.id() == InstrId::jr;
        if (control) {
            if (i + 1 < n) next[i].push_back(i + 1);
            if (insn.is_branch_likely() && i + 2 < n) next[i].push_back(i + 2);
            continue;
        }
        if (i > 0) {
            const auto& branch = instructions[i - 1];
            const bool after_control = branch.is_branch() || branch.id() == InstrId::j || branch.id() == InstrId::jr;
            if (after_control) {
                size_t target = 0;
                if (branch.id() != InstrId::jr && index_of(branch.branch_target(), target)) {
                    next[i].push_back(target);
                }
                const bool conditional = branch.is_branch() && branch.id() != InstrId::b && !branch.is_branch_likely();
                if (conditional && i + 1 < n) next[i].push_back(i + 1);
                continue;
            }
        }
        if (i + 1 < n) next[i].push_back(i + 1);
    }
    // Registers certainly written on every path from the entry to each instruction.
    std::vector<Mask> defined(n, ~Mask{0});
    defined[0] = 1;  // register 0
    std::vector<size_t> work{0};
    std::vector<bool> queued(n, false);
    queued[0] = true;
    while (!work.empty()) {
        const size_t i = work.back();
        work.pop_back();
        queued[i] = false;
        const Mask out = defined[i] | writes[i];
        for (size_t s : next[i]) {
            const Mask joined = defined[s] & out;
            if (joined == defined[s]) continue;
            defined[s] = joined;
            if (!queued[s]) {
                queued[s] = true;
                work.push_back(s);
            }
        }
    }
    Mask candidate = ~Mask{1};
    for (size_t i = 0; i < n; i++) {
        candidate &= ~(reads[i] & ~defined[i]);  // may hold a value from before the function
        if (!narrow_result(instructions[i]) && instructions[i].id() != InstrId::or_) {
            candidate &= ~writes[i];
        }
    }
    // A move through or with zero is narrow when its source is; decided to a fixed point.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < n; i++) {
            const auto& insn = instructions[i];
            if (insn.id() != InstrId::or_ || (writes[i] & candidate) == 0) continue;
            const int source = insn.rs() == 0 ? insn.rt() : insn.rt() == 0 ? insn.rs() : -1;
            if (source < 0 || (source != 0 && (candidate & bit(source)) == 0)) {
                candidate &= ~writes[i];
                changed = true;
            }
        }
    }
    // Registers written only by loads, lui and set-on-compare (or moves of such registers)
    // always hold whole values: they never need the sign extension.
    Mask whole = candidate;
    for (size_t i = 0; i < n; i++) {
        const InstrId id = instructions[i].id();
        const bool whole_result = id == InstrId::lw || id == InstrId::lh || id == InstrId::lhu || id == InstrId::lb ||
                                  id == InstrId::lbu || id == InstrId::lui || id == InstrId::slt || id == InstrId::sltu ||
                                  id == InstrId::slti || id == InstrId::sltiu || id == InstrId::or_;
        if (!whole_result) whole &= ~writes[i];
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < n; i++) {
            const auto& insn = instructions[i];
            if (insn.id() != InstrId::or_ || (writes[i] & whole) == 0) continue;
            const int source = insn.rs() == 0 ? insn.rt() : insn.rs();
            if (source != 0 && (whole & bit(source)) == 0) {
                whole &= ~writes[i];
                changed = true;
            }
        }
    }
    for (int r = 1; r < 32; r++) {
        narrow[r] = (candidate & bit(r)) != 0;
        result.whole[r] = (whole & bit(r)) != 0;
    }
    return result;
}

}  // namespace N64Mivora
