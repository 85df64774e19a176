// The x86-64 instructions the check of unwritten reads can run against a second view of console
// RAM instead of single-stepping them: one memory operand through ModRM (base, index, scale,
// displacement), no RIP-relative address, no string or stack operation, no control transfer.
// Only for the check's fault handler: decoding allocates nothing and calls nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorix_test::detail {

struct MemoryAccess {
    uint8_t length = 0;        // the instruction's bytes
    uint8_t size = 0;          // the bytes the operand spans: exact for a write, never fewer for a read
    bool writes = false;       // the instruction writes the operand (or may: a compare-and-exchange)
    int8_t base = -1;          // general registers by encoding number (0 rax .. 15 r15), -1 none
    int8_t index = -1;
    uint8_t scale = 1;
    int32_t displacement = 0;
    uint32_t other_registers = 0; // per general register: the instruction uses it besides the address
    int8_t loaded = -1;           // a general register the instruction only overwrites whole with a load
};

// Decodes the instruction at `code` (readable for 15 bytes); false for any form not described
// above or not known here, which the caller then single-steps.
bool decode_memory_access(const uint8_t* code, MemoryAccess& access);

// The register to move by the views' distance, so that the operand lands in the other view: the
// base, else an unscaled index; -1 when neither can move without changing what else the
// instruction computes (the register is also one of its operands, the stack pointer, or both
// base and index). `restore` says whether the move must be undone after the instruction (not
// when the instruction's load overwrites that register whole).
int rebasable_register(const MemoryAccess& access, bool& restore);

// Writes into `out` the instruction with its register `reg` moved by `delta` on entry (the caller
// moves it), then (with `restore`) the move undone (lea, which leaves the flags alone) and a jump
// to `resume`. Returns the bytes written (at most kMostRebasedBytes).
constexpr size_t kMostRebasedBytes = 15 + 8 + 14;
size_t emit_rebased(uint8_t* out, const uint8_t* code, const MemoryAccess& access, int reg, bool restore, int32_t delta,
                    uintptr_t resume);

} // namespace quorix_test::detail
