#include "n64mivora/function_extent.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "n64mivora/generator.h"

namespace N64Mivora {

std::optional<uint32_t> function_extent(const Context& context, uint16_t section_index, uint32_t vram, uint32_t rom,
                                        uint32_t limit) {
    if (section_index >= context.sections.size() || rom >= context.rom.size()) {
        return std::nullopt;
    }
    const uint32_t available = static_cast<uint32_t>(std::min<uint64_t>(limit, context.rom.size() - rom)) & ~3u;
    if (available < 8) {
        return std::nullopt;
    }
    Function function;
    function.vram = vram;
    function.rom = rom;
    function.section_index = section_index;
    std::vector<mips::Instruction> instructions;
    instructions.reserve(available / 4);
    for (uint32_t offset = 0; offset < available; offset += 4) {
        const uint8_t* p = context.rom.data() + rom + offset;
        const uint32_t word = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        function.words.push_back(__builtin_bswap32(word));
        instructions.emplace_back(word, vram + offset);
    }
    const uint32_t end = vram + available;

    // Jump tables over the whole room: their entries within it count as branch targets. The
    // analysis prints its reasons; a table it cannot size makes the function untranslatable.
    FunctionStats stats;
    if (!analyze_function(context, function, instructions, stats)) {
        return std::nullopt;
    }
    uint32_t reach = vram; // the furthest address inside the room a transfer of control names
    for (const JumpTable& table : stats.jump_tables) {
        for (uint32_t entry : table.entries) {
            reach = std::max(reach, entry);
        }
    }
    for (const mips::Instruction& insn : instructions) {
        const uint32_t at = insn.vram();
        if (at + 8 > end) {
            break; // no room left for a final jump and its delay slot
        }
        const mips::InstrId id = insn.id();
        const bool unconditional = id == mips::InstrId::b || id == mips::InstrId::j || id == mips::InstrId::jr;
        if (insn.is_branch() || id == mips::InstrId::j) {
            const uint32_t target = insn.branch_target();
            if (target >= vram && target < end) {
                reach = std::max(reach, target);
            } else if (id != mips::InstrId::j) {
                // A branch leaving the room: the room is smaller than the function, so its end
                // cannot be told (a jump leaving it is a tail call, which ends the function).
                return std::nullopt;
            }
        }
        // Jump tables and later labels may still lie ahead; then the code goes on.
        if (unconditional && reach <= at + 4) {
            return at + 8 - vram;
        }
    }
    return std::nullopt;
}

}  // namespace N64Mivora
