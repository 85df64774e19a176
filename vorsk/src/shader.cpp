// Parsing a SPIR-V module into the instruction graph the optimiser works on.
#include "vorsk_private.h"

#include <algorithm>
#include <cstdio>

namespace vorsk {

namespace {

// The SPIR-V magic number; parse compares the first header word against it and rejects the module
// on any mismatch.
constexpr uint32_t MagicNumber = 0x07230203u;
// The version word (words[1]) is compared numerically, so any module whose version word is greater
// than this value is rejected.
constexpr uint32_t MaxVersion = 0x10600u;
// The SPIR-V header is five words long, so instruction parsing starts at word 5 and a module
// shorter than 20 bytes is refused.
constexpr uint32_t HeaderWords = 5;

}  // namespace

// The bool from parse is dropped here, so a failed parse is only visible afterwards as a cleared
// shader with no words.
Shader::Shader(const void* data, size_t size) {
    parse(data, size);
}

// Resets every table, including switchReplacementConstant, so a reparse starts from nothing and
// searches for its own replacement constant.
void Shader::clear() {
    words = nullptr;
    wordCount = 0;
    instructions.clear();
    instructionInDegrees.clear();
    instructionOutDegrees.clear();
    instructionOrder.clear();
    results.clear();
    specializations.clear();
    decorations.clear();
    phis.clear();
    listNodes.clear();
    switchReplacementConstant = NoIndex;
}

// Prepends a node to a singly linked list stored in listNodes and returns the new head. The new
// node's next index is the old head, so walking a list from its head visits items newest first.
uint32_t Shader::addToList(uint32_t instructionIndex, uint32_t listIndex) {
    listNodes.push_back({instructionIndex, listIndex});
    return static_cast<uint32_t>(listNodes.size() - 1);
}

// Records a directed edge from source to target by pushing target onto the front of the source's
// adjacency list. The same pair can be added more than once, and each copy is counted later in
// sort.
void Shader::addEdge(uint32_t sourceInstruction, uint32_t targetInstruction) {
    Instruction& source = instructions[sourceInstruction];
    source.adjacentListIndex = addToList(targetInstruction, source.adjacentListIndex);
}

// Order matters: the size check comes before any word is read, and wordCount is only set once the
// header passes. The caller's buffer is kept as a pointer, not copied, so it must stay alive while
// the shader is in use.
bool Shader::parse(const void* data, size_t size) {
    clear();
    if (!checkHeader(size)) {
        return false;
    }
    words = static_cast<const uint32_t*>(data);
    if (words[0] != MagicNumber) {
        std::fprintf(stderr, "Invalid SPIR-V Magic Number on header.\n");
        clear();
        return false;
    }
    if (words[1] > MaxVersion) {
        clear();
        std::fprintf(stderr, "SPIR-V Version is too new for the library. Max version for the library is 0x%X.\n",
                     MaxVersion);
        return false;
    }
    // Trailing bytes that do not fill a whole word are ignored; for example, a size of 22 gives 5
    // words.
    wordCount = size / 4;
    if (!parseWords() || !process() || !sort()) {
        // A half-built graph must not be respecialised: run refuses a shader without words.
        clear();
        return false;
    }
    return true;
}

bool Shader::checkHeader(size_t size) {
    if (size < HeaderWords * 4) {
        std::fprintf(stderr, "Not enough words in SPIR-V.\n");
        return false;
    }
    return true;
}

bool Shader::parseWords() {
    // Header word 3 is used as the ID bound. results gets one slot per ID, so a result ID maps
    // straight to the index of its defining instruction.
    const uint32_t bound = words[3];
    instructions.reserve(bound);
    listNodes.reserve(bound);
    results.assign(bound, Result{});
    size_t word = HeaderWords;
    while (word < wordCount) {
        // The high half of the first word is the instruction's length in words and the low half is
        // its opcode. For example, 0x00030005 gives count 3 and opcode 5.
        const uint32_t count = words[word] >> 16;
        // A zero word count would never advance: the module is malformed.
        if (count == 0) {
            std::fprintf(stderr, "SPIR-V Parsing error. Instruction at word %zu has a word count of 0.\n", word);
            return false;
        }
        if (word + count > wordCount) {
            std::fprintf(stderr, "SPIR-V Parsing error. Instruction at word %zu runs past the end of the module.\n",
                         word);
            return false;
        }
        const uint32_t opcode = words[word] & 0xFFFFu;
        const auto index = static_cast<uint32_t>(instructions.size());
        bool hasResult = false, hasType = false;
        uint32_t resultId = NoIndex, typeId = NoIndex;
        resultOf(words + word, hasResult, hasType, resultId, typeId);
        if (hasResult) {
            // An instruction with a result needs at least its opcode word plus the result word,
            // and one more word if it also has a type.
            if (count < (hasType ? 3u : 2u)) {
                std::fprintf(stderr, "SPIR-V Parsing error. Instruction at word %zu is too short.\n", word);
                return false;
            }
            if (resultId >= bound) {
                std::fprintf(stderr, "SPIR-V Parsing error. Invalid Result ID: %u.\n", resultId);
                return false;
            }
            // If an ID is defined twice, the later instruction's index replaces the earlier one.
            results[resultId].instructionIndex = index;
        }
        if (opcode == SpvOpDecorate || opcode == SpvOpMemberDecorate) {
            decorations.push_back({index});
        } else if (opcode == SpvOpPhi) {
            phis.push_back({index});
        }
        // Each instruction starts with an empty adjacency list, marked by NoIndex as the head.
        instructions.push_back({static_cast<uint32_t>(word), NoIndex});
        word += count;
    }
    return true;
}

bool Shader::process() {
    const uint32_t bound = static_cast<uint32_t>(results.size());
    bool hasSwitch = false;
    // Turns an ID into its defining instruction's index and prints the given message if the ID is
    // out of range. It fails if no instruction defines the ID.
    auto definer = [&](uint32_t id, const char* invalidMessage, uint32_t& instruction) {
        if (id >= bound) {
            std::fprintf(stderr, invalidMessage, id);
            return false;
        }
        instruction = results[id].instructionIndex;
        if (instruction == NoIndex) {
            std::fprintf(stderr, "SPIR-V Parsing error. Result %u is not valid.\n", id);
            return false;
        }
        return true;
    };
    for (uint32_t index = 0; index < instructions.size(); ++index) {
        const uint32_t* instruction = words + instructions[index].wordIndex;
        const uint32_t count = instruction[0] >> 16;
        const uint32_t opcode = instruction[0] & 0xFFFFu;
        if (!isSupportedOpcode(opcode)) {
            std::fprintf(stderr, "%s is not supported yet.\n", opcodeName(opcode));
            return false;
        }
        // Only the scalar forms are read as all-ID operations; the composite ones carry literals.
        if (opcode == SpvOpSpecConstantOp && (count < 4 || !isSupportedSpecConstantOperation(instruction[3]))) {
            std::fprintf(stderr, "OpSpecConstantOp %s is not supported yet.\n",
                         count < 4 ? "Unknown" : opcodeName(instruction[3]));
            return false;
        }
        bool hasResult = false, hasType = false;
        uint32_t resultId = NoIndex, typeId = NoIndex;
        resultOf(instruction, hasResult, hasType, resultId, typeId);
        if (hasType) {
            uint32_t typeInstruction = NoIndex;
            if (!definer(typeId, "SPIR-V Parsing error. Invalid Type ID: %u.\n", typeInstruction)) {
                return false;
            }
            addEdge(typeInstruction, index);
            // The first OpConstant whose type is OpTypeInt is remembered by its result ID, not its
            // instruction index. Later ones leave it unchanged.
            if (opcode == SpvOpConstant && switchReplacementConstant == NoIndex &&
                (words[instructions[typeInstruction].wordIndex] & 0xFFFFu) == SpvOpTypeInt) {
                switchReplacementConstant = resultId;
            }
        }
        bool ok = true;
        // The visitor cannot stop the walk early, so ok is set to false on the first bad operand
        // and every later operand is skipped.
        forEachOperand(instruction, count, [&](uint32_t id) {
            uint32_t source = NoIndex;
            if (ok && !definer(id, "SPIR-V Parsing error. Invalid Operand ID: %u.\n", source)) {
                ok = false;
            }
            if (ok) {
                addEdge(source, index);
            }
        });
        forEachLabel(instruction, count, [&](uint32_t label) {
            if (!ok) {
                return;
            }
            if (label >= bound || results[label].instructionIndex == NoIndex) {
                std::fprintf(stderr, "SPIR-V Parsing error. Invalid Operand ID: %u.\n", label);
                ok = false;
                return;
            }
            // Branch edges point at the block: a label's in-degree counts what can reach it.
            addEdge(index, results[label].instructionIndex);
        });
        if (!ok) {
            return false;
        }
        if (opcode == SpvOpSwitch) {
            hasSwitch = true;
        } else if (opcode == SpvOpPhi) {
            // In an OpPhi, pairs of value and parent words start at word 3, so the parent labels
            // sit at words 4, 6, 8 and so on. Each parent gets an edge into the phi.
            for (uint32_t word = 4; word < count; word += 2) {
                const uint32_t parent = instruction[word];
                if (parent >= bound || results[parent].instructionIndex == NoIndex) {
                    std::fprintf(stderr, "SPIR-V Parsing error. Invalid Parent ID: %u.\n", parent);
                    return false;
                }
                addEdge(results[parent].instructionIndex, index);
            }
        } else if (opcode == SpvOpDecorate && count >= 4 && instruction[2] == SpvDecorationSpecId) {
            const uint32_t target = instruction[1];
            if (target >= bound || results[target].instructionIndex == NoIndex) {
                std::fprintf(stderr, "SPIR-V Parsing error. Invalid Operand ID: %u.\n", target);
                return false;
            }
            const uint32_t specId = instruction[3];
            if (specId >= specializations.size()) {
                // The table grows to hold the largest spec ID seen. For example, spec ID 7 in an
                // empty table gives size 8, with slots 0 to 6 left default. A repeated spec ID
                // overwrites the earlier entry.
                specializations.resize(size_t(specId) + 1);
            }
            specializations[specId] = {results[target].instructionIndex, index};
        }
    }
    // A module that contains a switch must also provide an integer OpConstant, found above, to
    // stand in for it.
    if (hasSwitch && switchReplacementConstant == NoIndex) {
        std::fprintf(stderr,
                     "Unable to find an OpConstantInt to use as replacement for switches. Adding this instruction "
                     "automatically is not supported yet.\n");
        return false;
    }
    return true;
}

bool Shader::sort() {
    const auto count = static_cast<uint32_t>(instructions.size());
    instructionInDegrees.assign(count, 0);
    instructionOutDegrees.assign(count, 0);
    // Degrees are counted by walking every adjacency list, so duplicate edges add to both degrees.
    for (uint32_t index = 0; index < count; ++index) {
        for (uint32_t node = instructions[index].adjacentListIndex; node != NoIndex;
             node = listNodes[node].nextListIndex) {
            ++instructionOutDegrees[index];
            ++instructionInDegrees[listNodes[node].instructionIndex];
        }
    }
    // Kahn's algorithm with a stack.
    std::vector<uint32_t> remaining = instructionInDegrees;
    std::vector<uint32_t> stack;
    std::vector<uint32_t> order;
    order.reserve(count);
    for (uint32_t index = 0; index < count; ++index) {
        if (remaining[index] == 0) {
            stack.push_back(index);
        }
    }
    while (!stack.empty()) {
        const uint32_t index = stack.back();
        stack.pop_back();
        order.push_back(index);
        for (uint32_t node = instructions[index].adjacentListIndex; node != NoIndex;
             node = listNodes[node].nextListIndex) {
            const uint32_t target = listNodes[node].instructionIndex;
            if (--remaining[target] == 0) {
                stack.push_back(target);
            }
        }
    }
    // Any instruction on a cycle never reaches zero remaining in-degree, so it is never emitted
    // and the order comes out short.
    if (order.size() < count) {
        std::fprintf(stderr,
                     "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph (possibly "
                     "from loop operations).\n");
        return false;
    }
    // Each level is the longest path from an instruction with no incoming edges. It is correct
    // because the loop visits in topological order. For example, with edges A to B, A to C and B
    // to C, the levels are A 0, B 1 and C 2.
    std::vector<uint32_t> levels(count, 0);
    for (uint32_t index : order) {
        for (uint32_t node = instructions[index].adjacentListIndex; node != NoIndex;
             node = listNodes[node].nextListIndex) {
            const uint32_t target = listNodes[node].instructionIndex;
            levels[target] = std::max(levels[target], levels[index] + 1);
        }
    }
    std::vector<InstructionSort> sorted(count);
    for (uint32_t index = 0; index < count; ++index) {
        sorted[index] = {index, levels[index]};
    }
    // The instructions are arranged by InstructionSort's own comparison, and instructionOrder
    // keeps only their indices in that order.
    std::sort(sorted.begin(), sorted.end());
    instructionOrder.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        instructionOrder[i] = sorted[i].instructionIndex;
    }
    return true;
}

}  // namespace vorsk
