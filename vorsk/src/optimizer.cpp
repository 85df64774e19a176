// Respecialisation: patch the constants, evaluate, fold branches and switches, remove the blocks
// and values that become dead, compact phis and write the module out.
#include "vorsk_private.h"

#include <cstdio>
#include <cstring>

namespace vorsk {

namespace {

// Mutable copies of the shader's degree counts, one Resolution per result ID, and the two
// worklists the degree reductions drain; the Shader itself is only read.
struct Scratch {
    std::vector<uint32_t> instructionInDegrees;
    std::vector<uint32_t> instructionOutDegrees;
    std::vector<Resolution> resolutions;
    std::vector<uint32_t> labelStack;
    std::vector<uint32_t> resultStack;
};

// Per thread, reused from run to run: cleared, never shrunk.
thread_local Scratch scratch;

// Only the first word is checked. removeInstruction overwrites every word of an instruction, so a
// removed instruction's header reads RemovedWord.
bool isRemoved(const uint32_t* words, uint32_t wordIndex) {
    return words[wordIndex] == RemovedWord;
}

// The length comes from the header's high 16 bits, so this must run before anything else rewrites
// that header. Afterwards the same wordIndex no longer yields a length.
void removeInstruction(uint32_t* words, uint32_t wordIndex) {
    const uint32_t count = words[wordIndex] >> 16;
    for (uint32_t i = 0; i < count; ++i) {
        words[wordIndex + i] = RemovedWord;
    }
}

}  // namespace

// Drains a stack of IDs, each standing for one dropped use. The defining instruction's out-degree
// falls by one, and at zero the instruction is removed and its own operands pushed, so removal
// cascades. For example, %c = OpIAdd %a %b with one use: dropping that use removes %c and then
// drops one use each of %a and %b. IDs out of range, never defined, already removed or already at
// zero are skipped, so a degree never wraps.
void optimizerReduceResultDegrees(OptimizerContext& c, std::vector<uint32_t>& resultStack) {
    const Shader& shader = c.shader;
    while (!resultStack.empty()) {
        const uint32_t id = resultStack.back();
        resultStack.pop_back();
        if (id >= shader.results.size()) {
            continue;
        }
        const uint32_t index = shader.results[id].instructionIndex;
        if (index == NoIndex) {
            continue;
        }
        const uint32_t wordIndex = shader.instructions[index].wordIndex;
        if (isRemoved(c.words, wordIndex) || c.instructionOutDegrees[index] == 0) {
            continue;
        }
        if (--c.instructionOutDegrees[index] > 0) {
            continue;
        }
        const uint32_t* instruction = c.words + wordIndex;
        // Read before removeInstruction overwrites the header.
        const bool isFunction = (instruction[0] & 0xFFFFu) == SpvOpFunction;
        forEachOperand(instruction, instruction[0] >> 16, [&](uint32_t operand) { resultStack.push_back(operand); });
        removeInstruction(c.words, wordIndex);
        if (isFunction) {
            // A function nobody calls goes whole: a body left without its OpFunction is not a module.
            for (uint32_t bodyIndex = index + 1; bodyIndex < shader.instructions.size(); ++bodyIndex) {
                const uint32_t bodyWord = shader.instructions[bodyIndex].wordIndex;
                if (isRemoved(c.words, bodyWord)) {
                    continue;
                }
                const uint32_t* body = c.words + bodyWord;
                const bool isEnd = (body[0] & 0xFFFFu) == SpvOpFunctionEnd;
                forEachOperand(body, body[0] >> 16, [&](uint32_t operand) { resultStack.push_back(operand); });
                removeInstruction(c.words, bodyWord);
                if (isEnd) {
                    break;
                }
            }
        }
    }
}

// The block counterpart of the result reduction: a label's in-degree counts what reaches it. At
// zero the block is removed, and each label its instructions branch to loses one in-degree in
// turn. The operands of all removed instructions gather on the result stack, which is drained once
// at the end.
void optimizerReduceLabelDegree(uint32_t labelId, OptimizerContext& c) {
    const Shader& shader = c.shader;
    std::vector<uint32_t>& labelStack = scratch.labelStack;
    std::vector<uint32_t>& resultStack = scratch.resultStack;
    labelStack.push_back(labelId);
    while (!labelStack.empty()) {
        const uint32_t label = labelStack.back();
        labelStack.pop_back();
        if (label >= shader.results.size() || shader.results[label].instructionIndex == NoIndex) {
            continue;
        }
        const uint32_t labelIndex = shader.results[label].instructionIndex;
        if (c.instructionInDegrees[labelIndex] == 0) {
            continue;
        }
        if (--c.instructionInDegrees[labelIndex] > 0) {
            continue;
        }
        // Nothing reaches the block any more: remove it up to and including its terminator.
        for (uint32_t index = labelIndex; index < shader.instructions.size(); ++index) {
            const uint32_t wordIndex = shader.instructions[index].wordIndex;
            if (isRemoved(c.words, wordIndex)) {
                continue;
            }
            const uint32_t* instruction = c.words + wordIndex;
            const uint32_t count = instruction[0] >> 16;
            const uint32_t opcode = instruction[0] & 0xFFFFu;
            // Labels and operands are both gathered before the header is overwritten, since the
            // walkers need its word count.
            forEachLabel(instruction, count, [&](uint32_t target) { labelStack.push_back(target); });
            forEachOperand(instruction, count, [&](uint32_t operand) { resultStack.push_back(operand); });
            removeInstruction(c.words, wordIndex);
            if (isTerminator(opcode)) {
                break;
            }
        }
    }
    optimizerReduceResultDegrees(c, resultStack);
}

// Keeps only the phi pairs whose parent block still branches to the phi's own block, and drops one
// use of each discarded value. The phi's block is the nearest surviving OpLabel before it; without
// one the run fails with a message.
bool optimizerCompactPhi(uint32_t phiInstructionIndex, OptimizerContext& c) {
    const Shader& shader = c.shader;
    uint32_t blockLabel = NoIndex;
    for (uint32_t index = phiInstructionIndex; index-- > 0;) {
        const uint32_t wordIndex = shader.instructions[index].wordIndex;
        if (!isRemoved(c.words, wordIndex) && (c.words[wordIndex] & 0xFFFFu) == SpvOpLabel) {
            blockLabel = c.words[wordIndex + 1];
            break;
        }
    }
    if (blockLabel == NoIndex) {
        std::fprintf(stderr, "Unable to find a label before OpPhi.\n");
        return false;
    }
    uint32_t* phi = c.words + shader.instructions[phiInstructionIndex].wordIndex;
    const uint32_t count = phi[0] >> 16;
    std::vector<uint32_t>& resultStack = scratch.resultStack;
    uint32_t kept = 0;
    // Pairs run from word 3, value then parent label. The condition needs both words of a pair
    // inside the instruction.
    for (uint32_t word = 3; word + 1 < count; word += 2) {
        const uint32_t value = phi[word];
        const uint32_t parent = phi[word + 1];
        bool keep = false;
        // A parent that is undefined, or whose label has been removed, keeps nothing.
        const uint32_t parentIndex = parent < shader.results.size() ? shader.results[parent].instructionIndex : NoIndex;
        if (parentIndex != NoIndex && !isRemoved(c.words, shader.instructions[parentIndex].wordIndex)) {
            // Scans from the parent's label to its first surviving terminator. An OpBranch or
            // OpBranchConditional keeps the pair when it names the block. For an OpSwitch the
            // checked words are 2, 4, 6 and so on (the default and case labels), skipping the
            // literals between them. Any other terminator keeps nothing.
            for (uint32_t index = parentIndex; index < shader.instructions.size(); ++index) {
                const uint32_t wordIndex = shader.instructions[index].wordIndex;
                if (isRemoved(c.words, wordIndex)) {
                    continue;
                }
                const uint32_t* terminator = c.words + wordIndex;
                const uint32_t opcode = terminator[0] & 0xFFFFu;
                if (!isTerminator(opcode)) {
                    continue;
                }
                const uint32_t terminatorCount = terminator[0] >> 16;
                if (opcode == SpvOpBranch) {
                    keep = terminator[1] == blockLabel;
                } else if (opcode == SpvOpBranchConditional) {
                    keep = terminator[2] == blockLabel || terminator[3] == blockLabel;
                } else if (opcode == SpvOpSwitch) {
                    for (uint32_t target = 2; target < terminatorCount; target += 2) {
                        keep = keep || terminator[target] == blockLabel;
                    }
                }
                break;
            }
        }
        // Kept pairs slide down in place. The write never overtakes the read, since kept is at
        // most the number of pairs already read.
        if (keep) {
            phi[3 + 2 * kept] = value;
            phi[4 + 2 * kept] = parent;
            ++kept;
        } else {
            resultStack.push_back(value);
        }
    }
    // For example, a phi of three pairs (9 words) that keeps one becomes 5 words, and words 5 to 8
    // are marked removed. Compaction copies only the header's count, so those words vanish.
    const uint32_t newCount = 3 + 2 * kept;
    phi[0] = (newCount << 16) | SpvOpPhi;
    for (uint32_t word = newCount; word < count; ++word) {
        phi[word] = RemovedWord;
    }
    optimizerReduceResultDegrees(c, resultStack);
    return true;
}

namespace {

// A folded 32-bit value, or a boolean as 0 or 1.
Resolution constant(uint32_t value) {
    return {Resolution::Constant, value};
}

// A result whose value stays unknown after respecialisation.
Resolution variable() {
    return {Resolution::Variable, 0};
}

// Whether a result of this type is a value the evaluation can hold: a boolean or a 32-bit integer.
bool isScalarFoldable(uint32_t typeId, const OptimizerContext& c) {
    // Word 2 of an OpTypeInt is its width.
    if (typeId >= c.shader.results.size() || c.shader.results[typeId].instructionIndex == NoIndex) {
        return false;
    }
    const uint32_t* type = c.words + c.shader.instructions[c.shader.results[typeId].instructionIndex].wordIndex;
    const uint32_t opcode = type[0] & 0xFFFFu;
    return opcode == SpvOpTypeBool || (opcode == SpvOpTypeInt && type[2] == 32);
}

// One operation on resolved operands; `operands` are the IDs that follow the result ID (for an
// OpSpecConstantOp, those that follow its literal opcode).
Resolution evaluateOperation(uint32_t opcode, const uint32_t* operands, uint32_t operandCount, OptimizerContext& c) {
    // A position beyond the operands, or an ID beyond the table, reads as 0 instead of faulting.
    auto value = [&](uint32_t position) -> uint32_t {
        // Only the arithmetic opcodes read these as IDs; for others the words may be literals.
        return (position < operandCount && operands[position] < c.resolutions.size())
                   ? c.resolutions[operands[position]].value
                   : 0;
    };
    // Both are read for every opcode; unary operations ignore b.
    const uint32_t a = value(0);
    const uint32_t b = value(1);
    const auto sa = static_cast<int32_t>(a);
    const auto sb = static_cast<int32_t>(b);
    switch (opcode) {
        case SpvOpBitcast: return constant(a);
        case SpvOpSNegate: return constant(0u - a);
        case SpvOpIAdd: return constant(a + b);
        case SpvOpISub: return constant(a - b);
        case SpvOpIMul: return constant(a * b);
        // A zero divisor folds to 0 instead of trapping the optimiser.
        case SpvOpUDiv: return constant(b == 0 ? 0 : a / b);
        case SpvOpSDiv:
            if (b == 0) return constant(0);
            // In C++, INT32_MIN / -1 overflows, so the quotient is computed as an unsigned
            // negation instead. For example, 0x80000000 / -1 gives 0x80000000, and 6 / -1 gives
            // 0xFFFFFFFA.
            if (sb == -1) return constant(0u - a);  // wraps for the most negative value
            return constant(static_cast<uint32_t>(sa / sb));
        case SpvOpUMod: return constant(b == 0 ? 0 : a % b);
        case SpvOpSRem:
            // Any value modulo -1 is 0, and this path also avoids the overflow of INT32_MIN % -1.
            if (b == 0 || sb == -1) return constant(0);
            return constant(static_cast<uint32_t>(sa % sb));
        case SpvOpSMod: {
            // The sign follows the divisor.
            if (b == 0 || sb == -1) return constant(0);
            int32_t remainder = sa % sb;
            // C++ % follows the dividend's sign, so a nonzero remainder of the other sign gets the
            // divisor added. For example, -7 mod 3 is -1 + 3 = 2, and 7 mod -3 is 1 - 3 = -2.
            if (remainder != 0 && ((remainder < 0) != (sb < 0))) {
                remainder += sb;
            }
            return constant(static_cast<uint32_t>(remainder));
        }
        // Booleans are compared as zero or nonzero, and the results are 0 or 1.
        case SpvOpLogicalEqual: return constant((a != 0) == (b != 0) ? 1 : 0);
        case SpvOpLogicalNotEqual: return constant((a != 0) != (b != 0) ? 1 : 0);
        case SpvOpLogicalOr: return constant((a != 0 || b != 0) ? 1 : 0);
        case SpvOpLogicalAnd: return constant((a != 0 && b != 0) ? 1 : 0);
        case SpvOpLogicalNot: return constant(a == 0 ? 1 : 0);
        case SpvOpSelect:
            if (operandCount < 3) return variable();
            // Returns the picked ID's whole resolution, so a variable or still-unknown operand
            // passes through as it is.
            return a != 0 ? c.resolutions[operands[1]] : c.resolutions[operands[2]];
        case SpvOpIEqual: return constant(a == b);
        case SpvOpINotEqual: return constant(a != b);
        case SpvOpUGreaterThan: return constant(a > b);
        case SpvOpUGreaterThanEqual: return constant(a >= b);
        case SpvOpULessThan: return constant(a < b);
        case SpvOpULessThanEqual: return constant(a <= b);
        case SpvOpSGreaterThan: return constant(sa > sb);
        case SpvOpSGreaterThanEqual: return constant(sa >= sb);
        case SpvOpSLessThan: return constant(sa < sb);
        case SpvOpSLessThanEqual: return constant(sa <= sb);
        // The shift amount is masked to 0..31, since a C++ shift by 32 or more is undefined; a
        // shift by 33 therefore acts as a shift by 1.
        case SpvOpShiftRightLogical: return constant(a >> (b & 31));
        // A negative value shifts in sign bits.
        case SpvOpShiftRightArithmetic: return constant(static_cast<uint32_t>(sa >> (b & 31)));
        case SpvOpShiftLeftLogical: return constant(a << (b & 31));
        case SpvOpBitwiseOr: return constant(a | b);
        case SpvOpBitwiseXor: return constant(a ^ b);
        case SpvOpBitwiseAnd: return constant(a & b);
        case SpvOpNot: return constant(~a);
        default: return variable();
    }
}

// The resolution of one instruction whose operands are all constants, or unknown in the case of a
// phi.
Resolution evaluate(const uint32_t* instruction, uint32_t count, OptimizerContext& c) {
    const uint32_t opcode = instruction[0] & 0xFFFFu;
    switch (opcode) {
        case SpvOpConstantTrue: return constant(1);
        case SpvOpConstantFalse: return constant(0);
        case SpvOpConstant: {
            const uint32_t typeIndex = c.shader.results[instruction[1]].instructionIndex;
            const uint32_t* type = c.words + c.shader.instructions[typeIndex].wordIndex;
            // Word 1 is the result type. Only a 32-bit integer constant with its value word folds,
            // so floats, wider integers and other types become variable.
            if ((type[0] & 0xFFFFu) == SpvOpTypeInt && type[2] == 32 && count >= 4) {
                return constant(instruction[3]);
            }
            return variable();
        }
        case SpvOpSpecConstantOp:
            // glslc writes conditions on specialisation constants as these; once the constants are
            // patched they fold like the instructions they name.
            if (count < 4 || !isScalarFoldable(instruction[1], c)) {
                return variable();
            }
            // The operands start after the literal opcode in word 3.
            return evaluateOperation(instruction[3], instruction + 4, count - 4, c);
        case SpvOpPhi:
            // After compaction, a five-word phi has a single incoming pair, so it takes that
            // value's resolution.
            if (count == 5) {
                return c.resolutions[instruction[3]];
            }
            return variable();
        default:
            // Result type and result ID occupy words 1 and 2, so the operands begin at word 3.
            if (count < 3) {
                return variable();
            }
            return evaluateOperation(opcode, instruction + 3, count - 3, c);
    }
}

// Turns a conditional branch on a known condition into an OpBranch to the taken label. The other
// label loses one in-degree, which may remove its block.
void foldBranchConditional(uint32_t instructionIndex, uint32_t condition, OptimizerContext& c) {
    const uint32_t wordIndex = c.shader.instructions[instructionIndex].wordIndex;
    uint32_t* words = c.words;
    const uint32_t count = words[wordIndex] >> 16;
    const bool taken = condition != 0;
    const uint32_t takenLabel = taken ? words[wordIndex + 2] : words[wordIndex + 3];
    const uint32_t droppedLabel = taken ? words[wordIndex + 3] : words[wordIndex + 2];
    optimizerReduceLabelDegree(droppedLabel, c);
    uint32_t start = wordIndex;
    // The instruction just before, when it is the branch's selection merge (never a loop merge).
    const bool afterSelectionMerge = instructionIndex > 0 &&
                                     c.shader.instructions[instructionIndex - 1].wordIndex == wordIndex - 3 &&
                                     words[wordIndex - 3] == ((3u << 16) | SpvOpSelectionMerge);
    // The previous instruction must start exactly three words back and carry the three-word
    // OpSelectionMerge header; a loop merge has another opcode and length, so it never matches.
    // When it does match, the merge block loses one in-degree and the new OpBranch is written over
    // the merge's words, so no merge instruction remains.
    if (afterSelectionMerge) {
        optimizerReduceLabelDegree(words[wordIndex - 2], c);
        start = wordIndex - 3;
    }
    // Example: a merge at w-3..w-1 and a four-word branch at w..w+3 give an OpBranch at w-3 and
    // w-2, with words w-1 to w+3 marked removed. Compaction then skips the branch's removed header
    // and copies the merge's slot as a two-word OpBranch.
    const uint32_t end = wordIndex + count;
    words[start] = (2u << 16) | SpvOpBranch;
    words[start + 1] = takenLabel;
    for (uint32_t word = start + 2; word < end; ++word) {
        words[word] = RemovedWord;
    }
}

// Word 1 is the selector and word 2 the default label, followed by literal and label pairs from
// word 3, one literal word each. The first case whose literal equals the selector is taken. Every
// other case label loses one in-degree, and the default loses one only when some case matched.
void foldSwitch(uint32_t wordIndex, uint32_t selector, OptimizerContext& c) {
    uint32_t* words = c.words;
    const uint32_t count = words[wordIndex] >> 16;
    const uint32_t defaultLabel = words[wordIndex + 2];
    uint32_t takenLabel = defaultLabel;
    bool matched = false;
    for (uint32_t word = 3; word + 1 < count; word += 2) {
        if (!matched && words[wordIndex + word] == selector) {
            takenLabel = words[wordIndex + word + 1];
            matched = true;
        } else {
            optimizerReduceLabelDegree(words[wordIndex + word + 1], c);
        }
    }
    if (matched) {
        optimizerReduceLabelDegree(defaultLabel, c);
    }
    // Rewritten as a three-word switch with only a default, switching on the shader's replacement
    // constant instead of the selector.
    words[wordIndex] = (3u << 16) | SpvOpSwitch;
    words[wordIndex + 1] = c.shader.switchReplacementConstant;
    words[wordIndex + 2] = takenLabel;
    for (uint32_t word = 3; word < count; ++word) {
        words[wordIndex + word] = RemovedWord;
    }
    // The replacement constant gains a use, so a later cascade does not remove it while this
    // switch names it. run drops the old selector's use afterwards.
    const uint32_t replacement = c.shader.results[c.shader.switchReplacementConstant].instructionIndex;
    ++c.instructionOutDegrees[replacement];
}

}  // namespace

bool Optimizer::run(const Shader& shader, const SpecConstant* newSpecConstants, uint32_t newSpecConstantsCount,
                    std::vector<uint8_t>& optimizedData, Options options) {
    // Five words is the module header alone.
    if (shader.words == nullptr || shader.wordCount < 5) {
        std::fprintf(stderr, "Optimization error. The shader was not parsed.\n");
        return false;
    }
    // Every result starts Unknown and the degrees start from the parsed counts, so each run leaves
    // the Shader untouched.
    scratch.resolutions.assign(shader.results.size(), Resolution{});
    scratch.instructionInDegrees.assign(shader.instructionInDegrees.begin(), shader.instructionInDegrees.end());
    scratch.instructionOutDegrees.assign(shader.instructionOutDegrees.begin(), shader.instructionOutDegrees.end());
    scratch.labelStack.clear();
    scratch.resultStack.clear();
    // All rewriting happens in this copy; removed words are squeezed out at the end.
    optimizedData.resize(shader.wordCount * 4);
    std::memcpy(optimizedData.data(), shader.words, shader.wordCount * 4);
    uint32_t* words = reinterpret_cast<uint32_t*>(optimizedData.data());
    OptimizerContext context{shader, scratch.instructionInDegrees, scratch.instructionOutDegrees, scratch.resolutions,
                             words};

    // Patch the given constants.
    for (uint32_t i = 0; i < newSpecConstantsCount; ++i) {
        const SpecConstant& spec = newSpecConstants[i];
        // SpecIds that are out of range, or that have no constant, are ignored without a message.
        if (spec.specId >= shader.specializations.size() ||
            shader.specializations[spec.specId].constantInstructionIndex == NoIndex) {
            continue;
        }
        const Specialization& specialization = shader.specializations[spec.specId];
        const uint32_t wordIndex = shader.instructions[specialization.constantInstructionIndex].wordIndex;
        const uint32_t opcode = words[wordIndex] & 0xFFFFu;
        const uint32_t count = words[wordIndex] >> 16;
        if (opcode != SpvOpSpecConstant) {
            std::fprintf(stderr, "Optimization error. Can't patch opCode %u.\n", opcode);
            return false;
        }
        if (count < 4) {
            std::fprintf(stderr, "Optimization error. Specialization constant has less words than expected.\n");
            return false;
        }
        // The value words are those after the result type and result ID. For example, a 32-bit
        // constant has 4 words and needs exactly 1 value.
        if (spec.values.size() != count - 3) {
            std::fprintf(stderr, "Optimization error. Value count for specialization constant %u differs from the "
                                 "expected size.\n",
                         spec.specId);
            return false;
        }
        // The same length, now an ordinary OpConstant; its SpecId decoration goes too.
        words[wordIndex] = (count << 16) | SpvOpConstant;
        for (uint32_t v = 0; v < spec.values.size(); ++v) {
            words[wordIndex + 3 + v] = spec.values[v];
        }
        if (specialization.decorationInstructionIndex != NoIndex) {
            const uint32_t decorationWord = shader.instructions[specialization.decorationInstructionIndex].wordIndex;
            if (!isRemoved(words, decorationWord)) {
                removeInstruction(words, decorationWord);
            }
        }
    }

    // Without this option, only the constant patching, the final phi pass and compaction run.
    if (options.removeDeadCode) {
        std::vector<uint32_t>& resultStack = scratch.resultStack;
        // The dependency order resolves an instruction's operands before the instruction itself,
        // and branches are folded as they are reached.
        for (uint32_t index : shader.instructionOrder) {
            const uint32_t wordIndex = shader.instructions[index].wordIndex;
            if (isRemoved(words, wordIndex)) {
                continue;
            }
            const uint32_t opcode = words[wordIndex] & 0xFFFFu;
            bool hasResult = false, hasType = false;
            uint32_t resultId = NoIndex, typeId = NoIndex;
            resultOf(words + wordIndex, hasResult, hasType, resultId, typeId);
            if (hasResult) {
                // The phi is compacted first, so pairs from predecessors already removed neither
                // count nor make it variable.
                if (opcode == SpvOpPhi && !optimizerCompactPhi(index, context)) {
                    return false;
                }
                const uint32_t* instruction = words + wordIndex;
                const uint32_t count = instruction[0] >> 16;
                bool isVariable = false;
                uint32_t unsolved = NoIndex;
                // A variable operand makes the result variable. For anything but a phi, an unknown
                // operand is an error; a phi may name values not resolved yet.
                forEachOperand(instruction, count, [&](uint32_t operand) {
                    if (isVariable || unsolved != NoIndex) {
                        return;
                    }
                    const Resolution& resolution = scratch.resolutions[operand];
                    if (resolution.type == Resolution::Unknown) {
                        if (opcode != SpvOpPhi) {
                            unsolved = operand;
                        }
                    } else if (resolution.type == Resolution::Variable) {
                        isVariable = true;
                    }
                });
                if (unsolved != NoIndex) {
                    std::fprintf(stderr, "Error in resolution of the operations. Operand %u was not solved.\n",
                                 unsolved);
                    return false;
                }
                // An instruction without operands, such as OpConstant, reaches evaluate directly.
                scratch.resolutions[resultId] = isVariable ? variable() : evaluate(instruction, count, context);
            } else if (opcode == SpvOpBranchConditional || opcode == SpvOpSwitch) {
                const uint32_t condition = words[wordIndex + 1];
                const Resolution resolution = scratch.resolutions[condition];
                // A variable or unknown condition leaves the branch as it is.
                if (resolution.type != Resolution::Constant) {
                    continue;
                }
                if (opcode == SpvOpBranchConditional) {
                    foldBranchConditional(index, resolution.value, context);
                } else {
                    foldSwitch(wordIndex, resolution.value, context);
                }
                // The folded branch no longer uses its condition, so the condition loses that use
                // and may be removed along with whatever only it used.
                resultStack.push_back(condition);
                optimizerReduceResultDegrees(context, resultStack);
            }
        }
        // Decorations of removed values go with them.
        for (const Decoration& decoration : shader.decorations) {
            // A decoration whose target instruction has been removed is removed too; targets that
            // were never defined are kept.
            const uint32_t wordIndex = shader.instructions[decoration.instructionIndex].wordIndex;
            if (isRemoved(words, wordIndex)) {
                continue;
            }
            const uint32_t target = words[wordIndex + 1];
            const uint32_t targetIndex = shader.results[target].instructionIndex;
            if (targetIndex != NoIndex && isRemoved(words, shader.instructions[targetIndex].wordIndex)) {
                removeInstruction(words, wordIndex);
            }
        }
    }

    // Runs again after all folding, even when dead-code removal is off, since blocks removed after
    // a phi's own turn may leave pairs to drop.
    for (const Phi& phi : shader.phis) {
        if (!isRemoved(words, shader.instructions[phi.instructionIndex].wordIndex) &&
            !optimizerCompactPhi(phi.instructionIndex, context)) {
            return false;
        }
    }

    // Compact in place: every kept instruction moves towards the front.
    size_t written = 5;
    // Words 0 to 4, the header, stay in place. Each surviving instruction moves down to `written`,
    // using memmove because source and destination may overlap.
    for (const Instruction& instruction : shader.instructions) {
        const uint32_t first = words[instruction.wordIndex];
        if (first == RemovedWord) {
            continue;
        }
        const uint32_t count = first >> 16;
        const uint32_t opcode = first & 0xFFFFu;
        // A zero-length header would copy nothing, so it is skipped.
        if (count == 0) {
            continue;
        }
        // Debug names and source text are dropped only when dead code is removed.
        if (options.removeDeadCode && (opcode == SpvOpSource || opcode == SpvOpSourceExtension ||
                                       opcode == SpvOpName || opcode == SpvOpMemberName)) {
            continue;
        }
        std::memmove(words + written, words + instruction.wordIndex, size_t(count) * 4);
        written += count;
    }
    // Shrinks the output to the words kept.
    optimizedData.resize(written * 4);
    return true;
}

}  // namespace vorsk
