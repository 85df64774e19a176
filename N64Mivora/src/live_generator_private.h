// Working state of the live generator, shared by its control and data operation files.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "n64mivora/jit.h"
#include "n64mivora/live_generator.h"

namespace N64Mivora {

struct UnlinkedJumpTable {
    std::vector<jit::Label> labels;
    std::unique_ptr<uint64_t[]> array;
};

struct SwitchErrorJump {
    std::string function_name;
    uint32_t jr_vram;
    uint32_t table_vram;
    jit::Label trap;
};

// Guest registers of a function whose every value is a 32-bit result (see live_narrow.cpp),
// and those among them only ever written whole (loads, lui, set-on-compare, moves of these).
struct NarrowRegisters {
    std::array<bool, 32> narrow{};
    std::array<bool, 32> whole{};
};
NarrowRegisters narrow_registers(const std::vector<mips::Instruction>& instructions);

struct LiveGeneratorContext {
    std::string function_name;
    size_t current_function = 0;
    // Labels of the current function by name; a label referenced before it is placed exists
    // unbound until emit_label places it.
    std::unordered_map<std::string, jit::Label> labels;
    std::vector<jit::Label> func_labels;
    std::vector<bool> func_started;
    std::vector<size_t> inner_calls;
    std::vector<std::vector<std::string>> switch_label_names;
    std::vector<UnlinkedJumpTable> unlinked_jump_tables;
    std::vector<std::unique_ptr<uint64_t[]>> function_jump_tables;
    std::vector<std::pair<ReferenceJumpDetails, CallSlot>> reference_symbol_jumps;
    std::unordered_map<size_t, std::vector<CallSlot>> import_jumps;
    std::vector<SwitchErrorJump> switch_error_jumps;
    // Function names the trap calls pass; kept alive by the output.
    std::vector<std::unique_ptr<char[]>> trap_names;
    std::optional<jit::Label> current_branch_jump;
    std::unique_ptr<std::deque<mivora_func_t*>> call_slots;
    std::unique_ptr<std::deque<UnlinkedCall>> unlinked_calls;
    // Guest register -> pinned host register (index into P0..P3), -1 when it lives in the
    // context; chosen per function by prepare_function and cleared at its end.
    std::array<int8_t, 32> pins{};
    std::array<int8_t, jit::kPinnedRegisters> pinned_guest{};
    int pin_count = 0;
    // Registers holding only 32-bit results; a pinned one may carry garbage above bit 31,
    // which every 64-bit use removes first (a sign extension in place).
    std::array<bool, 32> narrow{};
    std::array<bool, 32> whole{};
    // Floating-point register -> pinned host register (F2 + index), -1 when in the context.
    std::array<int8_t, 32> fpins{};
    std::array<int8_t, jit::kPinnedFloatRegisters> fpinned_guest{};
    int fpin_count = 0;
    // A set-on-compare whose flags are still live: its guest output register, the condition it
    // stored, and the code offset right after it. A branch on that register against zero that
    // follows at once (no label between) jumps on the flags instead of comparing again.
    int flags_reg = -1;
    jit::Cond flags_cond = jit::Cond::Eq;
    size_t flags_offset = 0;
    // Floating-point registers the function names only in their single (32-bit) views: a
    // pinned one is kept and written back as 32 bits, so loads and results replace the whole
    // host register instead of merging into (and waiting on) its old value.
    std::array<bool, 32> fsingle_only{};
};

}  // namespace N64Mivora
