// Helpers the parser and the optimiser share.
#pragma once

#define SPV_ENABLE_UTILITY_CODE
#include <spirv/unified1/spirv.h>

#include <vorsk/vorsk.h>


namespace vorsk {

constexpr uint32_t RemovedWord = 0xFFFFFFFFu;

bool isSupportedOpcode(uint32_t opcode);
// The operations an OpSpecConstantOp may name that the respecialiser folds: integer arithmetic,
// shifts, bitwise and logical operations, comparisons and select.
bool isSupportedSpecConstantOperation(uint32_t opcode);
bool isTerminator(uint32_t opcode);

// Visits the ID operands of one instruction (by the operand table), then the labels a merge or
// branch instruction names.
template <typename Visit>
inline void forEachOperand(const uint32_t* instruction, uint32_t wordCount, Visit&& visit) {
    const uint32_t opcode = instruction[0] & 0xFFFFu;
    uint32_t firstWord = 0, idCount = 0, idStride = 0, literalPosition = 0;
    bool literalIsString = false;
    if (!SpvHasOperands(opcode, firstWord, idCount, idStride, literalPosition, literalIsString)) {
        return;
    }
    uint32_t word = firstWord;
    for (uint32_t position = 0; (idCount == NoIndex || position < idCount) && word < wordCount; ++position) {
        if (position == literalPosition) {
            if (literalIsString) {
                // Step over the nul-terminated string: (length + 4) / 4 words.
                const char* text = reinterpret_cast<const char*>(instruction + word);
                const size_t maxBytes = size_t(wordCount - word) * 4;
                size_t length = 0;
                while (length < maxBytes && text[length] != '\0') {
                    ++length;
                }
                word += static_cast<uint32_t>((length + 4) / 4);
            } else {
                word += 1;
            }
            continue;
        }
        visit(instruction[word]);
        word += idStride;
    }
}

template <typename Visit>
inline void forEachLabel(const uint32_t* instruction, uint32_t wordCount, Visit&& visit) {
    switch (instruction[0] & 0xFFFFu) {
        case SpvOpLoopMerge:
            if (wordCount > 2) {
                visit(instruction[1]);
                visit(instruction[2]);
            }
            break;
        case SpvOpSelectionMerge:
        case SpvOpBranch:
            if (wordCount > 1) visit(instruction[1]);
            break;
        case SpvOpBranchConditional:
            if (wordCount > 3) {
                visit(instruction[2]);
                visit(instruction[3]);
            }
            break;
        case SpvOpSwitch:
            if (wordCount > 2) visit(instruction[2]);
            for (uint32_t word = 4; word < wordCount; word += 2) {
                visit(instruction[word]);
            }
            break;
        default: break;
    }
}


inline void resultOf(const uint32_t* instruction, bool& hasResult, bool& hasType, uint32_t& resultId,
                     uint32_t& typeId) {
    bool result = false;
    bool type = false;
    SpvHasResultAndType(static_cast<SpvOp>(instruction[0] & 0xFFFFu), &result, &type);
    hasResult = result;
    hasType = type;
    resultId = result ? (type ? instruction[2] : instruction[1]) : NoIndex;
    typeId = type ? instruction[1] : NoIndex;
}

}  // namespace vorsk

namespace vorsk {

// The passes of the optimiser (optimizer.cpp).
void optimizerReduceResultDegrees(OptimizerContext& context, std::vector<uint32_t>& resultStack);
void optimizerReduceLabelDegree(uint32_t labelId, OptimizerContext& context);
bool optimizerCompactPhi(uint32_t phiInstructionIndex, OptimizerContext& context);

}  // namespace vorsk
