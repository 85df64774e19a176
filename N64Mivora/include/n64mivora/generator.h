// The code generator interface the per-function translator drives: the live generator emits
// native code, the C text generator writes C source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mips/instruction.h"
#include "n64mivora/context.h"
#include "n64mivora/operations.h"

namespace N64Mivora {

// A recognised jump table of one function.
struct JumpTable {
    uint32_t vram = 0;        // console address of the table
    uint32_t addend_reg = 0;  // register holding the scaled index at the addu
    uint32_t rom = 0;         // position of the table in the code image
    uint32_t lw_vram = 0;
    uint32_t addu_vram = 0;
    uint32_t jr_vram = 0;
    uint16_t section_index = 0;
    std::optional<uint32_t> got_offset;
    std::vector<uint32_t> entries;
};

struct FunctionStats {
    std::vector<JumpTable> jump_tables;
};

// The decoded fields of the instruction handed to a table operation.
struct InstructionContext {
    int rd = 0, rs = 0, rt = 0, sa = 0;
    int fd = 0, fs = 0, ft = 0;
    int cop1_cs = 0;
    uint16_t imm16 = 0;
    bool reloc_tag_as_reference = false;
    uint8_t reloc_type = 0;
    uint16_t reloc_section_index = 0;
    uint32_t reloc_target_section_offset = 0;
};

class Generator {
public:
    virtual void process_binary_op(const BinaryOp& op, const InstructionContext& ctx) const = 0;
    virtual void process_unary_op(const UnaryOp& op, const InstructionContext& ctx) const = 0;
    virtual void process_store_op(const StoreOp& op, const InstructionContext& ctx) const = 0;
    virtual void emit_function_start(const std::string& function_name, size_t func_index) const = 0;
    virtual void emit_function_end() const = 0;
    virtual void emit_function_call_lookup(uint32_t addr) const = 0;
    virtual void emit_function_call_by_register(int reg) const = 0;
    virtual void emit_function_call_reference_symbol(const Context& context, uint16_t section_index,
                                                     size_t symbol_index, uint32_t target_section_offset) const = 0;
    virtual void emit_function_call(const Context& context, size_t function_index) const = 0;
    virtual void emit_named_function_call(const std::string& function_name) const = 0;
    virtual void emit_goto(const std::string& target) const = 0;
    virtual void emit_label(const std::string& label_name) const = 0;
    virtual void emit_jtbl_addend_declaration(const JumpTable& jtbl, int reg) const = 0;
    virtual void emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) const = 0;
    virtual void emit_branch_close() const = 0;
    virtual void emit_switch(const Context& context, const JumpTable& jtbl, int reg) const = 0;
    virtual void emit_case(int case_index, const std::string& target_label) const = 0;
    virtual void emit_switch_error(uint32_t instr_vram, uint32_t jtbl_vram) const = 0;
    virtual void emit_switch_close() const = 0;
    virtual void emit_return(const Context& context, size_t func_index) const = 0;
    virtual void emit_check_fr(int fpr) const = 0;
    virtual void emit_check_nan(int fpr, bool is_double) const = 0;
    virtual void emit_cop0_status_read(int reg) const = 0;
    virtual void emit_cop0_status_write(int reg) const = 0;
    virtual void emit_cop1_cs_read(int reg) const = 0;
    virtual void emit_cop1_cs_write(int reg) const = 0;
    virtual void emit_muldiv(mips::InstrId instr_id, int reg1, int reg2) const = 0;
    virtual void emit_syscall(uint32_t instr_vram) const = 0;
    virtual void emit_do_break(uint32_t instr_vram) const = 0;
    // A conditional trap that fired (emitted inside the block of emit_branch_condition): ends
    // the program naming the function and the trap's address.
    virtual void emit_trap(uint32_t instr_vram) const = 0;
    virtual void emit_pause_self() const = 0;
    virtual void emit_trigger_event(uint32_t event_index) const = 0;
    virtual void emit_comment(const std::string& comment) const = 0;
};

// Jump-table analysis of one function (false: the function cannot be translated; the reason
// is printed).
bool analyze_function(const Context& context, const Function& function,
                      const std::vector<mips::Instruction>& instructions, FunctionStats& stats);

}  // namespace N64Mivora
