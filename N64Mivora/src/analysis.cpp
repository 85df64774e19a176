// Jump-table recognition: one linear pass that tracks how each register and stack slot was
// built, so the compiler's switch pattern (lui [addiu] / addu index / lw / jr) is found.
#include <algorithm>
#include <array>
#include <cstdio>

#include "n64mivora/generator.h"

namespace N64Mivora {
namespace {

using mips::InstrId;

// Holds, for one register or one saved stack slot, how its value was built toward a jump-table
// load. A default RegState means nothing is known. lui, addiu and addu fill the first group of
// fields. A lw through such a value moves the result into the loaded_* fields, which jr then turns
// into a JumpTable.
struct RegState {
    // Upper half set by lui: lui with immediate 0x8010 stores 0x80100000.
    uint32_t lui_value = 0;
    // Signed low half added by a single addiu after the lui; a second addiu discards the whole
    // state.
    int32_t addiu_offset = 0;
    // Address of the addu that added the index register; addend_reg names that index register.
    uint32_t addu_vram = 0;
    uint8_t addend_reg = 0;
    // Offset from the global pointer of the GOT slot this register was loaded from.
    uint32_t got_offset = 0;
    bool valid_lui = false;
    bool valid_addiu = false;
    bool valid_addend = false;
    bool valid_got_offset = false;
    // Filled by a lw through a built table address: the lw's address, the earlier addu's address,
    // the table address (for a GOT table only the lw's immediate, completed later) and the index
    // register.
    uint32_t loaded_lw_vram = 0;
    uint32_t loaded_addu_vram = 0;
    uint32_t loaded_address = 0;
    uint8_t loaded_addend_reg = 0;
    // valid_loaded marks a table address built from lui/addiu; valid_got_loaded marks one reached
    // through a GOT slot.
    bool valid_loaded = false;
    bool valid_got_loaded = false;
};

using RegStates = std::array<RegState, 32>;

// Big-endian word of the code image; false when it lies outside the image.
bool image_word(const Context& context, uint64_t position, uint32_t& out) {
    // Callers reject negative positions before calling, so only the upper end needs testing here.
    if (position + 4 > context.rom.size()) {
        return false;
    }
    const uint8_t* p = context.rom.data() + position;
    // Example: bytes 12 34 56 78 give 0x12345678.
    out = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    return true;
}

// Updates the register and stack-slot states for one instruction, and appends a JumpTable at an
// indirect jr whose register holds a loaded table entry. Returns false only when a stack access
// through register 29 has an unaligned or negative offset.
bool analyze_instruction(const mips::Instruction& insn, const Function& func, FunctionStats& stats,
                         RegStates& regs, std::vector<RegState>& stack, bool has_global_pointer) {
    const int rs = insn.rs(), rt = insn.rt(), rd = insn.rd();
    const uint16_t imm = insn.imm16();
    const int32_t simm = insn.simm16();
    const uint32_t addr = insn.vram();
    // Stack slots are tracked per 4-byte word, so the offset must be a non-negative multiple of 4,
    // and the vector grows until the slot exists. Example: 0x18(sp) is slot 6 and grows the vector
    // to 7 entries. An offset of -4 (0xFFFC) passes the alignment test and is caught by the sign
    // test.
    auto check_stack = [&](const char* what) {
        if (imm % 4 != 0) {
            std::fprintf(stderr, "Invalid alignment on offset for %s stack: %d\n", what, simm);
            return false;
        }
        if (simm < 0) {
            std::fprintf(stderr, "Negative offset for %s stack: %d\n", what, simm);
            return false;
        }
        if (stack.size() < static_cast<size_t>(imm / 4 + 1)) {
            stack.resize(imm / 4 + 1);
        }
        return true;
    };
    // MIPS writes to register 0 are dropped; so is any state for it.
    auto finish = [&]() { regs[0] = RegState{}; };

    switch (insn.id()) {
        case InstrId::addiu: {
            // The result takes rs's whole state, so lui r followed by addiu r, r keeps the lui
            // value beside the offset. An addiu on a value that already has an offset loses track.
            RegState state = regs[rs];
            if (state.valid_addiu) {
                state = RegState{};
            } else {
                state.addiu_offset = simm;
                state.valid_addiu = true;
            }
            regs[rt] = state;
            break;
        }
        case InstrId::lui:
            // lui starts a new chain and discards whatever the register held.
            regs[rt] = RegState{};
            regs[rt].lui_value = static_cast<uint32_t>(imm) << 16;
            regs[rt].valid_lui = true;
            break;
        case InstrId::lw: {
            // A reload from a stack slot restores the state that sw saved there, so a table base
            // spilled to the stack is still recognised.
            if (rs == 29) {
                if (!check_stack("lw from")) {
                    return false;
                }
                regs[rt] = stack[imm / 4];
                break;
            }
            const RegState base = regs[rs];
            // Base is a lui value plus an index. The table address is the lui value plus the lw
            // immediate, or plus the addiu offset when the immediate is zero. Example: lui 0x8010,
            // addiu -0x1000, addu, then lw with offset 0 gives 0x800FF000. Having both a nonzero
            // immediate and an addiu offset gives up.
            if (base.valid_lui && base.valid_addend) {
                if (imm != 0 && base.valid_addiu) {
                    regs[rt] = RegState{};
                } else {
                    RegState state;
                    state.valid_loaded = true;
                    state.loaded_address = base.lui_value + static_cast<uint32_t>(imm != 0 ? simm : base.addiu_offset);
                    state.loaded_lw_vram = addr;
                    state.loaded_addu_vram = base.addu_vram;
                    state.loaded_addend_reg = base.addend_reg;
                    regs[rt] = state;
                }
            } else if (base.valid_got_offset && base.valid_addend) {
                RegState state;
                state.valid_got_loaded = true;
                state.got_offset = base.got_offset;
                state.loaded_lw_vram = addr;
                state.loaded_addu_vram = base.addu_vram;
                state.loaded_addend_reg = base.addend_reg;
                state.loaded_address = imm;
                regs[rt] = state;
            } else {
                regs[rt] = RegState{};
                // In a section with a global pointer, a load relative to register 28 is a GOT slot
                // read, and its offset starts the GOT chain.
                if (has_global_pointer && rs == 28) {
                    regs[rt].valid_got_offset = true;
                    regs[rt].got_offset = imm;
                }
            }
            break;
        }
        case InstrId::sw:
            // Only stores to the stack are tracked; other stores change no register.
            if (rs == 29) {
                if (!check_stack("sw to")) {
                    return false;
                }
                stack[imm / 4] = regs[rt];
            }
            break;
        case InstrId::addu: {
            // When exactly one operand carries a GOT slot or a lui value, that operand is the base
            // and the other register is the index. The register 28 case passes a loaded GOT table
            // entry through its addu with the global pointer. Adding register 0 is a plain copy,
            // and anything else loses track.
            const RegState a = regs[rs], b = regs[rt];
            if (a.valid_got_offset != b.valid_got_offset) {
                RegState state = a.valid_got_offset ? a : b;
                state.addu_vram = addr;
                state.addend_reg = static_cast<uint8_t>(a.valid_got_offset ? rt : rs);
                state.valid_addend = true;
                regs[rd] = state;
            } else if ((rs == 28 || rt == 28) && a.valid_got_loaded != b.valid_got_loaded) {
                regs[rd] = a.valid_got_loaded ? a : b;
            } else if (a.valid_lui != b.valid_lui) {
                RegState state = a.valid_lui ? a : b;
                state.addu_vram = addr;
                state.addend_reg = static_cast<uint8_t>(a.valid_lui ? rt : rs);
                state.valid_addend = true;
                regs[rd] = state;
            } else if (rs == 0) {
                regs[rd] = b;
            } else if (rt == 0) {
                regs[rd] = a;
            } else {
                regs[rd] = RegState{};
            }
            break;
        }
        case InstrId::or_:
        // or and daddu with register 0 act as register moves, so the state moves with the value.
        case InstrId::daddu:
            if (rs == 0) {
                regs[rd] = regs[rt];
            } else if (rt == 0) {
                regs[rd] = regs[rs];
            } else {
                regs[rd] = RegState{};
            }
            break;
        case InstrId::jr: {
            // jr through register 31 is a return, not a switch.
            if (rs == 31) {
                break;
            }
            const RegState& state = regs[rs];
            // Only a register holding a value loaded from a tracked table address produces a jump
            // table.
            if (state.valid_loaded || state.valid_got_loaded) {
                JumpTable table;
                table.vram = state.loaded_address;
                table.addend_reg = state.loaded_addend_reg;
                table.lw_vram = state.loaded_lw_vram;
                table.addu_vram = state.loaded_addu_vram;
                table.jr_vram = addr;
                // got_offset is set only for GOT tables; analyze_function uses its presence to
                // resolve the table address.
                if (!state.valid_loaded) {
                    table.got_offset = state.got_offset;
                }
                stats.jump_tables.push_back(std::move(table));
            }
            break;
        }
        default:
            // Any other instruction that writes rd or rt leaves that register unknown.
            if (insn.modifies_rd()) {
                regs[rd] = RegState{};
            }
            if (insn.modifies_rt()) {
                regs[rt] = RegState{};
            }
            break;
    }
    (void)func;
    finish();
    return true;
}

}  // namespace

// Runs the register pass over the whole function, then resolves each found table's address and
// reads its entries from the code image. Returns false on a bad stack offset, or on a table whose
// GOT slot or entries cannot be read.
bool analyze_function(const Context& context, const Function& function,
                      const std::vector<mips::Instruction>& instructions, FunctionStats& stats) {
    const Section& section = context.sections.at(function.section_index);
    const bool has_gp = section.global_pointer.has_value();
    RegStates regs{};
    std::vector<RegState> stack;
    for (const auto& insn : instructions) {
        if (!analyze_instruction(insn, function, stats, regs, stack, has_gp)) {
            return false;
        }
    }
    // A table's words must lie inside the code image: positions are computed in 64 bits so a
    // table address below the function cannot wrap around to a valid-looking position.
    auto position_of = [&](uint32_t address) -> int64_t {
        // Example: for a function at vram 0x80001000 and rom 0x1000, address 0x80001200 maps to
        // position 0x1200.
        return static_cast<int64_t>(function.rom) + (static_cast<int64_t>(address) - function.vram);
    };
    if (has_gp) {
        for (auto& table : stats.jump_tables) {
            if (!table.got_offset) continue;
            uint32_t got_entry = 0;
            // The GOT slot's address is gp plus the offset, mapped to an image position relative
            // to the function. Example: rom 0x1000, vram 0x80001000, gp 0x80010000 and offset 0x20
            // give position 0x10020.
            const int64_t pos = static_cast<int64_t>(function.rom) + *section.global_pointer + *table.got_offset -
                                static_cast<int64_t>(function.vram);
            if (pos < 0 || !image_word(context, static_cast<uint64_t>(pos), got_entry)) {
                std::printf("Failed to determine size of jump table at 0x%08X for instruction at 0x%08X\n",
                            table.vram, table.jr_vram);
                return false;
            }
            // The table address becomes the lw immediate plus the section's RAM address plus the
            // GOT entry.
            table.vram += section.ram_addr + got_entry;
        }
    }
    // Sorting by address lets each table end where the next one begins.
    std::sort(stats.jump_tables.begin(), stats.jump_tables.end(),
              [](const JumpTable& a, const JumpTable& b) { return a.vram < b.vram; });
    const uint32_t end = Context::function_end(function);
    for (size_t i = 0; i < stats.jump_tables.size(); i++) {
        JumpTable& table = stats.jump_tables[i];
        // Defaults to the function's own section; a matching relocation below may override it.
        table.section_index = function.section_index;
        // Where the table's words lie: by default beside the function; when the table's load
        // is relocated into a section of this code (a table in read-only data), in that
        // section, whose own extent then bounds the table.
        int64_t table_pos = position_of(table.vram);
        uint64_t section_end = 0xFFFFFFFFull;
        // A relocation qualifies only if it lies from the function start up to the table's lw, has
        // type 5 (HI16) or 6 (LO16), is not a reference, and points into an existing section at
        // exactly the table address. The first one that qualifies wins.
        for (const Reloc& reloc : section.relocs) {
            // The relocation of the table's address: on the lui, addiu or lw that builds it.
            if (reloc.address < function.vram || reloc.address > table.lw_vram || reloc.reference_symbol ||
                (reloc.type != 5 && reloc.type != 6) || reloc.target_section >= context.sections.size()) {
                continue;
            }
            const Section& target = context.sections[reloc.target_section];
            if (target.ram_addr + reloc.target_section_offset != table.vram) {
                continue;
            }
            table.section_index = reloc.target_section;
            table_pos = static_cast<int64_t>(target.rom_addr) + reloc.target_section_offset;
            // section_end is a RAM address, like the table addresses it bounds.
            section_end = static_cast<uint64_t>(target.ram_addr) + target.size;
            break;
        }
        table.rom = static_cast<uint32_t>(table_pos);
        // The next table's start bounds this one. With no next table, only the image end, the
        // section end and the entry check below stop the scan.
        uint64_t bound = i + 1 < stats.jump_tables.size() ? stats.jump_tables[i + 1].vram : 0xFFFFFFFFull;
        if (bound <= table.vram) bound = 0xFFFFFFFFull;  // the next table lies in another section
        bound = std::min(bound, section_end);
        for (uint64_t a = table.vram; a < bound; a += 4) {
            const int64_t pos = table_pos + static_cast<int64_t>(a - table.vram);
            uint32_t value = 0;
            // The table runs out where the image ends: stop there instead of reading past it.
            if (pos < 0 || !image_word(context, static_cast<uint64_t>(pos), value)) {
                break;
            }
            // GOT table words are offsets from gp, so adding gp gives the target address.
            if (table.got_offset && has_gp) {
                value += *section.global_pointer;
            }
            // Each entry must point inside this function, and the first word that does not ends
            // the table. Example: for a function spanning 0x80001000 to 0x80001100, a word
            // 0x80002000 ends the table.
            if (value < function.vram || value >= end) {
                break;
            }
            table.entries.push_back(value);
        }
        // A table with no entries makes the whole function fail.
        if (table.entries.empty()) {
            std::printf("Failed to determine size of jump table at 0x%08X for instruction at 0x%08X\n", table.vram,
                        table.jr_vram);
            return false;
        }
    }
    return true;
}

}  // namespace N64Mivora
