// The live generator: translates a whole body of MIPS code (a mod, or hooked game functions)
// to native functions with the translated-function signature, through the JIT assembler.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "mivora/mivora.h"
#include "n64mivora/generator.h"
#include "n64mivora/jit.h"

namespace N64Mivora {

// What a call through a slot the loader never linked knows of itself, for its report: the mod
// function making it, that function's console address, and the target the call was made for
// ("the import "name"" or "the game function at 0x..."). Kept alive by the output.
struct UnlinkedCall {
    const char* function = nullptr;
    uint32_t function_vram = 0;
    const char* target = nullptr;
};

struct LiveGeneratorInputs {
    uint32_t base_event_index = 0;
    void (*cop0_status_write)(mivora_context* ctx, uint32_t value) = nullptr;
    uint32_t (*cop0_status_read)(mivora_context* ctx) = nullptr;
    void (*switch_error)(const char* func, uint32_t vram, uint32_t jtbl) = nullptr;
    void (*do_break)(uint32_t vram) = nullptr;
    // A conditional trap that fired (gcc's divide-by-zero check is one): must not return.
    void (*trap)(const char* func, uint32_t vram) = nullptr;
    // Where a call through a slot the loader never linked goes (the call's record is its third
    // argument); must not return. Mandatory for code that makes such calls: without it that
    // code is not translated (there is nowhere sound for the call to go).
    void (*unlinked_call)(uint8_t* rdram, mivora_context* ctx, const UnlinkedCall* call) = nullptr;
    mivora_func_t* (*get_function)(int32_t vram) = nullptr;
    // The mod loader gives none: a syscall in mod code is then refused when it is translated.
    void (*syscall_handler)(uint8_t* rdram, mivora_context* ctx, int32_t instruction_vram) = nullptr;
    void (*pause_self)(uint8_t* rdram) = nullptr;
    void (*trigger_event)(uint8_t* rdram, mivora_context* ctx, uint32_t event_index) = nullptr;
    // Read by the generated code when it runs (the loader may fill them after translation).
    int32_t* reference_section_addresses = nullptr;
    int32_t* local_section_addresses = nullptr;
    void (*run_hook)(uint8_t* rdram, mivora_context* ctx, size_t hook_slot) = nullptr;
    std::unordered_map<size_t, size_t> entry_func_hooks;
    std::unordered_map<size_t, size_t> return_func_hooks;
    std::vector<size_t> local_section_index_map;
};

struct ReferenceJumpDetails {
    uint16_t section = 0;
    uint32_t section_offset = 0;
};

// A call site whose target is set after generation: the generated call goes through this
// slot. Until it is set it holds the inputs' unlinked_call, which the call reaches with its
// record.
using CallSlot = mivora_func_t**;

class LiveGeneratorOutput {
public:
    LiveGeneratorOutput() = default;
    LiveGeneratorOutput(LiveGeneratorOutput&&) = default;
    LiveGeneratorOutput& operator=(LiveGeneratorOutput&&) = default;
    LiveGeneratorOutput(const LiveGeneratorOutput&) = delete;
    LiveGeneratorOutput& operator=(const LiveGeneratorOutput&) = delete;
    ~LiveGeneratorOutput();

    size_t num_reference_symbol_jumps() const { return reference_symbol_jumps.size(); }
    ReferenceJumpDetails get_reference_symbol_jump_details(size_t i) const { return reference_symbol_jumps[i].first; }
    void set_reference_symbol_jump(size_t i, mivora_func_t* function);
    // Points every call of the import at function; an import never called changes nothing.
    void populate_import_symbol_jumps(size_t import_index, mivora_func_t* function);

    bool good = false;
    std::vector<std::unique_ptr<char[]>> string_literals;
    std::vector<std::unique_ptr<uint64_t[]>> jump_tables;
    std::unique_ptr<jit::Code> code_block;
    void* code = nullptr;
    size_t code_size = 0;
    std::vector<mivora_func_t*> functions;  // null for an index never started
    std::vector<std::pair<ReferenceJumpDetails, CallSlot>> reference_symbol_jumps;
    std::unordered_map<size_t, std::vector<CallSlot>> import_jumps_by_index;
    // Calls leaving the body go through slots that are rewritten instead of the code, so the
    // code never needs a writable view (the offset between the views is always 0).
    ptrdiff_t executable_offset = 0;
    std::unique_ptr<std::deque<mivora_func_t*>> call_slots;
    // The records the slots' calls pass while unlinked (their texts are among string_literals).
    std::unique_ptr<std::deque<UnlinkedCall>> unlinked_calls;
};

struct LiveGeneratorContext;

class LiveGenerator final : public Generator {
public:
    LiveGenerator(size_t num_funcs, const LiveGeneratorInputs& inputs);
    ~LiveGenerator();
    LiveGeneratorOutput finish();

    bool has_syscall_handler() const { return inputs.syscall_handler != nullptr; }
    // Chooses which guest registers of the next function live in host registers; called with
    // the function's instructions before emit_function_start (optional: without it, every
    // register lives in the context).
    void prepare_function(const std::vector<mips::Instruction>& instructions) const;
    bool is_errored() const { return errored; }

    void process_binary_op(const BinaryOp& op, const InstructionContext& ctx) const override;
    void process_unary_op(const UnaryOp& op, const InstructionContext& ctx) const override;
    void process_store_op(const StoreOp& op, const InstructionContext& ctx) const override;
    void emit_function_start(const std::string& function_name, size_t func_index) const override;
    void emit_function_end() const override;
    void emit_function_call_lookup(uint32_t addr) const override;
    void emit_function_call_by_register(int reg) const override;
    void emit_function_call_reference_symbol(const Context& context, uint16_t section_index, size_t symbol_index,
                                             uint32_t target_section_offset) const override;
    void emit_function_call(const Context& context, size_t function_index) const override;
    void emit_named_function_call(const std::string& function_name) const override;
    void emit_goto(const std::string& target) const override;
    void emit_label(const std::string& label_name) const override;
    void emit_jtbl_addend_declaration(const JumpTable& jtbl, int reg) const override;
    void emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) const override;
    void emit_branch_close() const override;
    void emit_switch(const Context& context, const JumpTable& jtbl, int reg) const override;
    void emit_case(int case_index, const std::string& target_label) const override;
    void emit_switch_error(uint32_t instr_vram, uint32_t jtbl_vram) const override;
    void emit_switch_close() const override;
    void emit_return(const Context& context, size_t func_index) const override;
    void emit_check_fr(int fpr) const override;
    void emit_check_nan(int fpr, bool is_double) const override;
    void emit_cop0_status_read(int reg) const override;
    void emit_cop0_status_write(int reg) const override;
    void emit_cop1_cs_read(int reg) const override;
    void emit_cop1_cs_write(int reg) const override;
    void emit_muldiv(mips::InstrId instr_id, int reg1, int reg2) const override;
    void emit_syscall(uint32_t instr_vram) const override;
    void emit_do_break(uint32_t instr_vram) const override;
    void emit_trap(uint32_t instr_vram) const override;
    void emit_pause_self() const override;
    void emit_trigger_event(uint32_t event_index) const override;
    void emit_comment(const std::string& comment) const override;

private:
    jit::Compiler& c() const;
    jit::Label function_label(size_t index) const;
    jit::Label named_label(const std::string& name) const;
    void set_call_args() const;
    void emit_hook_call(size_t slot) const;
    void emit_lookup_and_call() const;
    static jit::Mem gpr(int reg);
    // Guest register access through the pinned host register when it has one.
    void load_gpr(jit::R dst, int reg, jit::W w, bool sign_extend) const;
    void store_gpr(int reg, jit::R src) const;
    void compare_gpr(jit::R value, int reg) const;
    bool pinned(int reg, jit::R& host) const;
    // A pinned register that may carry garbage above bit 31, and the sign extension that
    // makes it whole before a 64-bit use.
    bool loose(int reg) const;
    void make_whole(int reg) const;
    // Both inputs hold 32-bit results (registers of narrow results, zero or an immediate), so
    // comparing their low halves decides as comparing the whole registers.
    bool compare_narrow(Operand a, Operand b, const InstructionContext& ctx) const;
    // The operand for a 32-bit operation: a pinned register as it is, upper half unread.
    bool load_low_half(jit::R dst, Operand o, const InstructionContext& ctx) const;
    // Floating-point register access through its pinned host register when it has one; the
    // slot is the 64-bit register, the low-32 view of an odd register goes through the
    // context's odd-register pointer (odd registers and their partners are never pinned).
    bool fpinned(int reg, jit::F& host) const;
    void fload_fpr(jit::F dst, int reg, bool dbl) const;
    void fop_fpr(jit::FOp op, jit::F dst, int reg, bool dbl) const;
    void fstore_fpr(int reg, jit::F src, bool dbl) const;
    void load_slot_bits(jit::R dst, int reg, jit::W w, bool sign_extend) const;
    void store_slot_bits(int reg, jit::R src, jit::W w) const;
    void load_low32(jit::R dst, int reg, bool sign_extend) const;
    void store_low32(int reg, jit::R src) const;
    void flush_pinned() const;   // pinned registers -> context (before code that reads it)
    void reload_pinned() const;  // context -> pinned registers (after code that may change it)
    static jit::Mem fpr(int reg);
    // The 32-bit view of a floating-point register (odd registers through the context's
    // odd-register pointer, loaded into T5).
    jit::Mem low32(int reg) const;
    bool load_int(jit::R dst, Operand o, const InstructionContext& ctx) const;
    bool store_int(Operand o, jit::R src, const InstructionContext& ctx) const;
    bool load_relocated_address(const InstructionContext& ctx, jit::R dst) const;
    // T0 = the RAM offset of console address rs + immediate (or + the low half of a
    // relocated address), reduced to 32 bits.
    bool emit_address(const InstructionContext& ctx) const;
    bool emit_partial_load(BinaryOpType type, const InstructionContext& ctx) const;
    bool emit_partial_store(StoreOpType type, const InstructionContext& ctx) const;

    LiveGeneratorInputs inputs;
    std::unique_ptr<jit::Compiler> compiler;
    std::unique_ptr<LiveGeneratorContext> context;
    mutable bool errored = false;
};

// A generated entry point with the translated-function signature that tail-calls
// function(rdram, ctx, value) with a value fixed at construction.
class ShimFunction {
public:
    ShimFunction(void (*function)(uint8_t* rdram, mivora_context* ctx, uint64_t value), uint64_t value);
    ~ShimFunction();
    mivora_func_t* get_func() const { return func; }

private:
    std::unique_ptr<jit::Code> code;
    mivora_func_t* func = nullptr;
};

// Switches the decoder's pseudo forms the translator must not see (beqz, move, bal); once,
// before any translation.
void live_mivorailer_init();

// Host rounding mode as the FCSR rounding field, and back.
extern "C" int32_t get_cop1_cs();
extern "C" void set_cop1_cs(int32_t value);

// Float-to-integer helpers the generated code calls.
extern "C" {
int32_t do_cvt_w_s(float v);
int32_t do_cvt_w_d(double v);
int64_t do_cvt_l_s(float v);
int64_t do_cvt_l_d(double v);
int32_t do_round_w_s(float v);
int32_t do_round_w_d(double v);
int64_t do_round_l_s(float v);
int64_t do_round_l_d(double v);
int32_t do_ceil_w_s(float v);
int32_t do_ceil_w_d(double v);
int64_t do_ceil_l_s(float v);
int64_t do_ceil_l_d(double v);
int32_t do_floor_w_s(float v);
int32_t do_floor_w_d(double v);
int64_t do_floor_l_s(float v);
int64_t do_floor_l_d(double v);
}

// The per-function translator (see translate.h) for this generator.
bool mivoraile_function_live(LiveGenerator& generator, const Context& context, size_t function_index,
                             std::ostream& output, std::span<std::vector<uint32_t>> static_funcs_out,
                             bool tag_reference_relocs);

}  // namespace N64Mivora
